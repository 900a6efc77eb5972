// The BSIM-SOI MOSFET's records, tables, setup, temperature pass and parameter check: the
// parameter tables row for row against their keyword lists and ids, the setters' conversions,
// model and instance defaults, the body configurations of four- to seven-node cards with
// self-heating and gate resistance, binned size-dependent sets and their sharing, the derived
// threshold quantities, the check's messages and the fatal geometry errors.

#include "deckrun.h"
#include "devcheck.h"

#include "spice/dev/bsimsoi/bsimsoidefs.h"
#include "spice/shared/log/spiceerror.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace SPICE_NS {
namespace {

struct Parm {
    const char* keyword;
    Real value;
};

using SoiBench = DevBench;

int ModelId(const char* keyword) {
    for (const sIFparm& r : B3SOImPTable)
        if (std::strcmp(r.keyword, keyword) == 0) return r.id;
    return -1;
}
int InstId(const char* keyword) {
    for (const sIFparm& r : B3SOIpTable)
        if (std::strcmp(r.keyword, keyword) == 0) return r.id;
    return -1;
}
int TypeOf(int id) {
    for (const sIFparm& r : B3SOImPTable)
        if (r.id == id) return r.dataType;
    return 0;
}

void SetModel(sB3SOImodel* m, const std::vector<Parm>& parms) {
    for (const Parm& p : parms) {
        const int id = ModelId(p.keyword);
        ASSERT_GT(id, 0) << p.keyword;
        uIFvalue v{};
        if (TypeOf(id) & (IF_INTEGER | IF_FLAG)) v.iValue = int(p.value);
        else v.rValue = p.value;
        ASSERT_EQ(OK, B3SOImParam(id, &v, m)) << p.keyword;
    }
}

sB3SOImodel* Model(DevBench& b, const std::vector<Parm>& parms, const char* name = "nch",
                   bool pmos = false) {
    auto* m = static_cast<sB3SOImodel*>(b.Model(DEV_B3SOI, name));
    uIFvalue flag{};
    flag.iValue = 1;
    EXPECT_EQ(OK, B3SOImParam(pmos ? SOIM_pmos : SOIM_nmos, &flag, m));
    SetModel(m, parms);
    return m;
}

// An instance on the named card nodes (four to seven); the terminals the card does not
// give are marked absent as the card parser marks them.
sB3SOIinstance* Inst(DevBench& b, sB3SOImodel* m, const char* name,
                     std::initializer_list<const char*> nodes,
                     const std::vector<Parm>& parms = {}) {
    auto* h = static_cast<sB3SOIinstance*>(b.InstOn(m, name, nodes));
    for (int t = int(nodes.size()) + 1; t <= 7; t++) h->GENnode[t - 1] = -1;
    for (const Parm& p : parms) {
        const int id = InstId(p.keyword);
        uIFvalue v{};
        if (id == SOI_SOIMOD || id == SOI_RGATEMOD || id == SOI_DEBUG || id == SOI_BJTOFF ||
            id == SOI_TNODEOUT || id == SOI_OFF)
            v.iValue = int(p.value);
        else v.rValue = p.value;
        EXPECT_EQ(OK, B3SOIparam(id, &v, h)) << p.keyword;
    }
    return h;
}

const std::initializer_list<const char*> kFour = {"d", "g", "s", "e"};

// ---- Tables ---------------------------------------------------------------------------------

TEST(BsimSoiTables, ModelTableRowsIdsAndTypes) {
    ASSERT_EQ(617, int(std::size(B3SOImPTable)));
    std::set<int> ids;
    int ints = 0, reals = 0, flags = 0;
    for (const sIFparm& r : B3SOImPTable) {
        ids.insert(r.id);
        ints += r.dataType == IF_INTEGER;
        reals += r.dataType == IF_REAL;
        flags += r.dataType == IF_FLAG;
        const bool inRange = (r.id >= 101 && r.id <= 1099) || (r.id >= 2000 && r.id <= 2046);
        EXPECT_TRUE(inRange) << r.keyword << " " << r.id;
        for (const char* c = r.keyword; *c; c++) EXPECT_FALSE(std::isupper(*c)) << r.keyword;
    }
    EXPECT_EQ(615u, ids.size());
    EXPECT_EQ(13, ints);
    EXPECT_EQ(602, reals);
    EXPECT_EQ(2, flags);
    // The base rows start and end as listed, the binned groups follow in three runs.
    EXPECT_STREQ("capmod", B3SOImPTable[0].keyword);
    EXPECT_STREQ("version", B3SOImPTable[4].keyword);
    EXPECT_STREQ("shmod", B3SOImPTable[73].keyword);
    EXPECT_STREQ("tbox", B3SOImPTable[75].keyword);
    EXPECT_STREQ("igmod", B3SOImPTable[192].keyword);
    EXPECT_STREQ("soimod", B3SOImPTable[221].keyword);
    EXPECT_STREQ("xgl", B3SOImPTable[239].keyword);
    EXPECT_STREQ("lxj", B3SOImPTable[240].keyword);
    EXPECT_STREQ("wxj", B3SOImPTable[365].keyword);
    EXPECT_STREQ("pxj", B3SOImPTable[490].keyword);
    EXPECT_STREQ("pxrcrg2", B3SOImPTable[614].keyword);
    EXPECT_STREQ("pmos", B3SOImPTable[616].keyword);
    for (int k = 0; k < 125; k++) {
        const std::string base = B3SOImPTable[240 + k].keyword + 1;
        EXPECT_EQ("w" + base, B3SOImPTable[365 + k].keyword);
        EXPECT_EQ("p" + base, B3SOImPTable[490 + k].keyword);
    }
    // Ids of the published numbering, a sample of each group.
    const std::pair<const char*, int> known[] = {
        {"capmod", 101}, {"mobmod", 103}, {"paramchk", 192}, {"binunit", 125},
        {"version", 193}, {"tox", 107},   {"vth0", 146},     {"vtho", 146},
        {"shmod", 105},  {"ddmod", 106},  {"tnom", 701},     {"fnoimod", 956},
        {"tnoimod", 957}, {"igmod", 291}, {"igbmod", 291},   {"igcmod", 294},
        {"soimod", 1001}, {"rgatemod", 295}, {"xgl", 393},   {"lxj", 1061},
        {"wxj", 1091},   {"pxj", 2021},   {"wxdif", 2000},   {"pprt", 2046},
        {"laigc", 1031}, {"wpoxedge", 1049}, {"ppoxedge", 1059}, {"lnch", 301},
        {"lmoin", 389},  {"lxrcrg1", 390}, {"lxrcrg2", 391}, {"wxrcrg2", 491},
        {"lnoff", 959},  {"wnoff", 960},  {"pnoff", 961},    {"noff", 958},
        {"nmos", 814},   {"pmos", 815}};
    for (const auto& [k, id] : known) EXPECT_EQ(id, ModelId(k)) << k;
    ASSERT_EQ(26, int(std::size(B3SOIpTable)));
    EXPECT_EQ(IF_REALVEC, B3SOIpTable[9].dataType);
    EXPECT_STREQ("rgatemod", B3SOIpTable[25].keyword);
}

// Every id with a field stores into a field of its own (none aliases another's), and each
// sets its given flag; ddmod has no field.
TEST(BsimSoiTables, EveryRealIdHasItsOwnFieldAndFlag) {
    std::map<ptrdiff_t, int> offsets;
    for (const sIFparm& r : B3SOImPTable) {
        if (r.dataType != IF_REAL) continue;
        sB3SOImodel m{};
        sB3SOImodel zero{};
        uIFvalue v{};
        v.rValue = 3.0;
        ASSERT_EQ(OK, B3SOImParam(r.id, &v, &m)) << r.keyword;
        EXPECT_TRUE(m.given(r.id)) << r.keyword;
        const char* a = reinterpret_cast<const char*>(&m);
        const char* z = reinterpret_cast<const char*>(&zero);
        const ptrdiff_t end = reinterpret_cast<const char*>(&m.Lmin) - a;
        ptrdiff_t at = -1;
        for (ptrdiff_t k = 0; k < end; k += ptrdiff_t(sizeof(Real)))
            if (std::memcmp(a + k, z + k, sizeof(Real)) != 0) at = k;
        ASSERT_GE(at, 0) << r.keyword;
        // tnom is given in degrees Celsius and kept in kelvin.
        EXPECT_EQ(r.id == SOIM_tnom ? 276.15 : 3.0, *reinterpret_cast<const Real*>(a + at))
            << r.keyword;
        const auto [it, fresh] = offsets.emplace(at, r.id);
        EXPECT_TRUE(fresh || it->second == r.id) << r.keyword << " shares a field";
    }
    EXPECT_EQ(601u, offsets.size());
    sB3SOImodel m{};
    uIFvalue v{};
    v.iValue = 1;
    EXPECT_EQ(E_BADPARM, B3SOImParam(SOIM_ddmod, &v, &m));
    EXPECT_EQ(E_BADPARM, B3SOImParam(100, &v, &m));
    EXPECT_EQ(E_BADPARM, B3SOImParam(1500, &v, &m));
}

TEST(BsimSoiTables, SetterConversionsAndAliases) {
    sB3SOImodel m{};
    auto set = [&m](const char* k, Real x) {
        uIFvalue v{};
        v.rValue = x;
        EXPECT_EQ(OK, B3SOImParam(ModelId(k), &v, &m));
    };
    set("nch", 1.7e23);
    EXPECT_DOUBLE_EQ(1.7e17, double(m.nch));
    set("nch", 1e20);
    EXPECT_EQ(1e20, m.nch);
    set("lnch", 2e20);  // binned forms are stored unchanged
    EXPECT_EQ(2e20, m.lnch);
    set("ngate", 5e23);
    EXPECT_DOUBLE_EQ(5e17, double(m.ngate));
    set("ngate", 1e23);
    EXPECT_EQ(1e23, m.ngate);
    set("tnom", 27.0);
    EXPECT_DOUBLE_EQ(300.15, double(m.tnom));
    set("vtho", 0.4);
    EXPECT_EQ(0.4, m.vth0);
    EXPECT_TRUE(m.given(SOIM_vth0));
    uIFvalue iv{};
    iv.iValue = 2;
    EXPECT_EQ(OK, B3SOImParam(ModelId("igbmod"), &iv, &m));
    EXPECT_EQ(2, m.igmod);
    iv.iValue = 1;
    EXPECT_EQ(OK, B3SOImParam(SOIM_pmos, &iv, &m));
    iv.iValue = 0;
    EXPECT_EQ(OK, B3SOImParam(SOIM_nmos, &iv, &m));  // a flag of 0 changes nothing
    EXPECT_EQ(-1, m.type);

    sB3SOIinstance h{};
    auto vec = [&h](std::initializer_list<Real> xs) {
        uIFvalue v{};
        v.v.numValue = int(xs.size());
        v.v.vec.rVec = static_cast<Real*>(std::calloc(xs.size() + 1, sizeof(Real)));
        int i = 0;
        for (Real x : xs) v.v.vec.rVec[i++] = x;
        const int rc = B3SOIparam(SOI_IC, &v, &h);
        std::free(v.v.vec.rVec);
        return rc;
    };
    EXPECT_EQ(OK, vec({0.5, 1.0, -0.2}));
    EXPECT_EQ(0.5, h.icVDS);
    EXPECT_EQ(1.0, h.icVGS);
    EXPECT_EQ(-0.2, h.icVBS);
    EXPECT_TRUE(h.given(SOII_icVBS));
    EXPECT_FALSE(h.given(SOII_icVES));
    // A sixth value stops the run naming the device (the setter frees the vector).
    {
        uIFvalue v{};
        v.v.numValue = 6;
        v.v.vec.rVec = static_cast<Real*>(std::calloc(7, sizeof(Real)));
        EXPECT_THROW(B3SOIparam(SOI_IC, &v, &h), SpiceUnwind);
        EXPECT_EQ(nullptr, v.v.vec.rVec);
    }
    EXPECT_EQ(E_BADPARM, vec({}));
    EXPECT_EQ(0.0, h.icVES);
    uIFvalue v{};
    v.rValue = 0.3;
    EXPECT_EQ(OK, B3SOIparam(SOI_IC_VPS, &v, &h));
    EXPECT_EQ(0.3, h.icVPS);
    EXPECT_EQ(E_BADPARM, B3SOIparam(20, &v, &h));
    EXPECT_EQ(E_BADPARM, B3SOIparam(33, &v, &h));
}

// ---- Setup ----------------------------------------------------------------------------------

TEST(BsimSoiSetup, ModelDefaultsByTypeAndMobilityModel) {
    SoiBench b;
    sB3SOImodel* p = Model(b, {}, "pch", true);
    sB3SOImodel* n3 = Model(b, {{"mobmod", 3}, {"tsi", 5e-8}, {"lint", 1e-8}}, "n3");
    sB3SOImodel* nd = Model(b, {{"dlc", 2e-8}, {"cgdl", 1e-10}, {"tox", 2e-9}}, "nd");
    b.Setup();
    EXPECT_EQ(-0.7, p->vth0);
    EXPECT_EQ(0.025, p->u0);
    EXPECT_EQ(0.31, p->aigc);
    EXPECT_EQ(6.188e40, p->noia);
    EXPECT_EQ(2, p->capmod);
    EXPECT_EQ(1, p->fnoimod);
    EXPECT_EQ(2.0, p->version);
    EXPECT_EQ(1e-8, p->tox);
    EXPECT_DOUBLE_EQ(3.453133e-3, double(p->cox));
    EXPECT_EQ(-4.65e-11, p->uc);
    EXPECT_EQ(-0.0465, n3->uc);
    EXPECT_EQ(-0.056, n3->uc1);
    EXPECT_EQ(5e-8, n3->xj);
    EXPECT_EQ(1e-8, n3->dlc);
    // dlc copied from lint is not a given dlc: the overlap comes from xj.
    EXPECT_DOUBLE_EQ(double(0.6 * 5e-8 * n3->cox), double(n3->cgdo));
    EXPECT_DOUBLE_EQ(double(2e-8 * nd->cox - 1e-10), double(nd->cgdo));
    EXPECT_EQ(2e-9, nd->toxm);
    EXPECT_EQ(2e-9, nd->toxqm);
    EXPECT_DOUBLE_EQ(double(2.1983327441279408e-11 * std::log(Real(201))), double(nd->cf));
    EXPECT_EQ(nd->drout, nd->dsub);
    EXPECT_EQ(nd->xbjt, nd->xdif);
    EXPECT_EQ(b.ckt->CKTnomTemp, nd->tnom);
}

TEST(BsimSoiSetup, OutOfRangeSelectorsTakeTheirDefaultsWithANote) {
    SoiBench b;
    sB3SOImodel* m = Model(b, {{"soimod", 4}, {"rgatemod", 7}, {"fnoimod", 2}, {"tnoimod", 5}});
    sB3SOImodel* neg = Model(b, {{"soimod", -1}, {"fnoimod", 0}}, "neg");
    LogCapture log;
    b.Setup();
    const std::string text = log.Text();
    EXPECT_EQ(0, m->soimod);
    EXPECT_EQ(0, m->rgatemod);
    EXPECT_EQ(1, m->fnoimod);
    EXPECT_EQ(0, m->tnoimod);
    EXPECT_EQ(0, neg->soimod);
    EXPECT_EQ(0, neg->fnoimod);
    for (const char* note : {"Warning: soiMod has been set to its default value: 0.\n",
                             "Warning: rgateMod has been set to its default value: 0.\n",
                             "Warning: fnoiMod has been set to default value:1.\n",
                             "Warning: tnoiMod has been set to default value:0.\n"})
        EXPECT_NE(std::string::npos, text.find(note)) << note;
}

// The body configurations of four- to seven-node cards.
TEST(BsimSoiSetup, BodyNodeBodyTieAndTemperatureNode) {
    SoiBench b;
    sB3SOImodel* tie = Model(b, {}, "tie");
    sB3SOImodel* res = Model(b, {{"rbody", 100.0}, {"shmod", 1}, {"rth0", 1e3}}, "res");
    sB3SOImodel* fd = Model(b, {{"soimod", 2}}, "fd");
    sB3SOImodel* r0 = Model(b, {}, "r0");
    sB3SOIinstance* floating = Inst(b, tie, "m1", kFour);
    sB3SOIinstance* tied = Inst(b, tie, "m2", {"d", "g", "s", "e", "p"});
    sB3SOIinstance* resistive = Inst(b, res, "m3", {"d", "g", "s", "e", "p"});
    sB3SOIinstance* tnode = Inst(b, tie, "m4", {"d", "g", "s", "e", "t4"}, {{"tnodeout", 1}});
    sB3SOIinstance* ideal = Inst(b, fd, "m5", {"d", "g", "s", "e", "p"});
    sB3SOIinstance* six1 = Inst(b, r0, "m6", {"d", "g", "s", "e", "p", "b6"});
    sB3SOIinstance* six2 = Inst(b, r0, "m7", {"d", "g", "s", "e", "p", "b7"});
    sB3SOIinstance* seven =
        Inst(b, res, "m8", {"d", "g", "s", "e", "p", "b8", "t8"}, {{"tnodeout", 1}});
    LogCapture log;
    b.Setup();
    const std::string text = log.Text();

    EXPECT_EQ(b.FindNode("m1#Body"), floating->bNode());
    EXPECT_EQ(0, floating->pNode());
    EXPECT_EQ(1, floating->floatBody);
    EXPECT_EQ(0, floating->bodyMod);
    EXPECT_EQ(0, floating->tempNode());
    EXPECT_EQ(nullptr, floating->BpPtr);

    EXPECT_EQ(b.FindNode("p"), tied->bNode());
    EXPECT_EQ(2, tied->bodyMod);
    EXPECT_EQ(-1, b.FindNode("m2#Body"));

    EXPECT_EQ(b.FindNode("m3#Body"), resistive->bNode());
    EXPECT_EQ(1, resistive->bodyMod);
    EXPECT_EQ(b.FindNode("m3#Temp"), resistive->tempNode());
    EXPECT_NE(nullptr, resistive->PtempPtr);
    EXPECT_TRUE(b.Has(resistive->pNode(), resistive->bNode()));

    EXPECT_EQ(b.FindNode("t4"), tnode->tempNode() == 0 ? b.FindNode("t4") : -2);
    EXPECT_EQ(b.FindNode("m4#Body"), tnode->bNode());
    EXPECT_EQ(0, tnode->pNode());
    EXPECT_EQ(1, tnode->floatBody);

    EXPECT_EQ(0, ideal->bNode());
    EXPECT_EQ(0, ideal->pNode());
    EXPECT_EQ(nullptr, ideal->BbPtr);

    // A body node on the card without a body resistance: the note once, rbody becomes 1.
    EXPECT_EQ(1, six1->bodyMod);
    EXPECT_EQ(1, six2->bodyMod);
    EXPECT_EQ(1.0, r0->rbody);
    const std::string note = "Warning: model parameter rbody=0!\n";
    EXPECT_EQ(text.find(note), text.rfind(note));
    EXPECT_NE(std::string::npos, text.find(note));

    EXPECT_EQ(b.FindNode("t8"), seven->tempNode());
    EXPECT_EQ(b.FindNode("b8"), seven->bNode());
    EXPECT_EQ(1, seven->bodyMod);
    // Every instance takes 31 state slots in list order.
    std::set<int> starts;
    for (sB3SOIinstance* h : {floating, tied, resistive, tnode, ideal, six1, six2, seven})
        starts.insert(h->GENstate);
    EXPECT_EQ(8u, starts.size());
    EXPECT_EQ(8 * kSOInumStates, b.numStates);
}

// A body contact that nothing else connects to carries no current through the body
// resistance: the body is tied to it, as without a body resistance. A contact that a second
// terminal shares keeps the body node behind the resistance.
TEST(BsimSoiSetup, AnOpenBodyContactIsTheBodyItself) {
    SoiBench b;
    sB3SOImodel* res = Model(b, {{"rbody", 100.0}}, "res");
    sB3SOIinstance* open = Inst(b, res, "m1", {"d", "g", "s", "e", "q"});
    sB3SOIinstance* shared1 = Inst(b, res, "m2", {"d", "g", "s", "e", "c"});
    sB3SOIinstance* shared2 = Inst(b, res, "m3", {"d", "g", "s", "e", "c"});
    sB3SOIinstance* onCard = Inst(b, res, "m4", {"d", "g", "s", "e", "q4", "b4"});
    b.Setup();
    EXPECT_EQ(b.FindNode("q"), open->bNode());
    EXPECT_EQ(2, open->bodyMod);
    EXPECT_EQ(-1, b.FindNode("m1#Body"));
    EXPECT_EQ(nullptr, open->BpPtr);
    for (sB3SOIinstance* h : {shared1, shared2}) {
        EXPECT_EQ(1, h->bodyMod) << h->GENname;
        EXPECT_EQ(b.FindNode("c"), h->pNode());
        EXPECT_NE(h->pNode(), h->bNode());
    }
    // A body node on the card stays a node of its own.
    EXPECT_EQ(1, onCard->bodyMod);
    EXPECT_EQ(b.FindNode("b4"), onCard->bNode());
}

TEST(BsimSoiSetup, AutomaticModeGateResistanceDebugAndSeriesNodes) {
    SoiBench b;
    // The zero-bias body potential estimate with the defaults is negative: mode 0; vbsa
    // raises it into [vbs0pd, vbs0fd] or above.
    sB3SOImodel* a0 = Model(b, {{"soimod", 3}}, "a0");
    sB3SOImodel* a1 = Model(b, {{"soimod", 3}, {"vbsa", 0.9}}, "a1");
    sB3SOImodel* a2 = Model(b, {{"soimod", 3}, {"vbsa", 2.0}}, "a2");
    sB3SOImodel* rg = Model(b, {{"rgatemod", 3}, {"rshg", 0.0}, {"rsh", 10.0}, {"soimod", 1}}, "rg");
    sB3SOImodel* sh0 = Model(b, {{"shmod", 1}}, "sh0");
    sB3SOIinstance* i0 = Inst(b, a0, "m0", kFour);
    sB3SOIinstance* i1 = Inst(b, a1, "m1", kFour);
    sB3SOIinstance* i2 = Inst(b, a2, "m2", kFour);
    sB3SOIinstance* g3 = Inst(b, rg, "g3", kFour, {{"debug", 1}, {"nrs", 0.0}});
    sB3SOIinstance* g5 = Inst(b, rg, "g5", kFour, {{"rgatemod", 5}, {"soimod", 5}});
    sB3SOIinstance* cool = Inst(b, sh0, "c0", kFour);
    LogCapture log;
    b.Setup();
    const std::string text = log.Text();
    EXPECT_EQ(0, i0->soiMod);
    EXPECT_EQ(1, i1->soiMod);
    EXPECT_EQ(2, i2->soiMod);
    EXPECT_EQ(0, i2->bNode());
    EXPECT_EQ(b.FindNode("g3#gate"), g3->gNode);
    EXPECT_EQ(b.FindNode("g3#midgate"), g3->gNodeMid);
    EXPECT_EQ(b.FindNode("g3#drain"), g3->dNodePrime());
    EXPECT_EQ(g3->sNode(), g3->sNodePrime);
    for (int k = 0; k < kSOInumDebugNodes; k++)
        EXPECT_EQ(b.FindNode((std::string("g3#") + B3SOIdebugSuffixes[k]).c_str()),
                  g3->debugNodes[k]);
    EXPECT_EQ(3, g5->rgateMod);
    EXPECT_EQ(1, g5->soiMod);
    EXPECT_NE(std::string::npos, text.find("Warning: rgateMod has been set to its global value 3.\n"));
    EXPECT_NE(std::string::npos, text.find("Warning: soiMod has been set to its global value 1.\n"));
    EXPECT_NE(std::string::npos, text.find("Warning: rshg should be positive for rgateMod = 3.\n"));
    // shmod 1 without a thermal resistance: no temperature node, no thermal elements.
    EXPECT_EQ(0, cool->tempNode());
    EXPECT_EQ(nullptr, cool->TemptempPtr);
    EXPECT_EQ(-1, b.FindNode("c0#Temp"));
}

// ---- Temperature and size-dependent sets ----------------------------------------------------

TEST(BsimSoiTemp, SetsAreSharedByLengthWidthAndThermalKey) {
    SoiBench b;
    sB3SOImodel* m = Model(b, {{"paramchk", 1}, {"a2", 2.0}});
    sB3SOIinstance* x = Inst(b, m, "x", kFour, {{"l", 1e-6}, {"w", 2e-6}, {"as", 1e-12}});
    sB3SOIinstance* y = Inst(b, m, "y", kFour, {{"l", 1e-6}, {"w", 2e-6}, {"as", 3e-12}});
    sB3SOIinstance* z = Inst(b, m, "z", kFour, {{"l", 1e-6}, {"w", 2e-6}, {"rth0", 1.0}});
    LogCapture log;
    b.Setup();
    const std::string text = log.Text();
    EXPECT_EQ(x->pParam, y->pParam);
    EXPECT_NE(x->pParam, z->pParam);
    EXPECT_NE(x->st2, y->st2);  // the area-dependent constants stay with the instance
    EXPECT_NE(x->st4, y->st4);
    // The check runs once per new set: the A2 note twice for two sets, corrected in both.
    const std::string note = "Warning: A2 = 2 is larger than 1.  Setting A2 to 1 and A1 to 0.\n";
    size_t count = 0;
    for (size_t at = text.find(note); at != std::string::npos; at = text.find(note, at + 1))
        count++;
    EXPECT_EQ(2u, count);
    EXPECT_EQ(1.0, x->pParam->a2);
    EXPECT_EQ(0.0, x->pParam->a1);
}

TEST(BsimSoiTemp, BinningUnitsMobilityUnitsAndDerivedThresholds) {
    SoiBench b;
    sB3SOImodel* um = Model(b, {{"lvth0", 0.1}, {"u0", 670.0}, {"vth0", 0.5}}, "um");
    sB3SOImodel* raw = Model(b, {{"lvth0", 0.1}, {"binunit", 0}, {"vth0", 0.5}}, "raw");
    sB3SOImodel* k1 = Model(b, {{"k1", 0.6}, {"xt", 1e-7}}, "k1");
    sB3SOImodel* rg = Model(b, {{"rgatemod", 1}, {"xgl", 2e-6}}, "rg");
    sB3SOIinstance* hu = Inst(b, um, "hu", kFour, {{"l", 1e-6}});
    sB3SOIinstance* hr = Inst(b, raw, "hr", kFour, {{"l", 1e-6}});
    sB3SOIinstance* hk = Inst(b, k1, "hk", kFour);
    sB3SOIinstance* hg = Inst(b, rg, "hg", kFour, {{"l", 1e-6}});
    LogCapture log;
    b.Setup();
    const std::string text = log.Text();
    EXPECT_NEAR(0.6, double(hu->pParam->vth0), 1e-12);
    EXPECT_NEAR(0.5 + 1e5, double(hr->pParam->vth0), 1e-6);
    EXPECT_DOUBLE_EQ(0.067, double(hu->pParam->u0));
    EXPECT_EQ(-0.0186 * k1->tox / k1->toxm, hk->pParam->k2);
    EXPECT_NE(std::string::npos, text.find("Warning: k2 should be specified with k1.\n"));
    EXPECT_NE(std::string::npos, text.find("Warning: xt is ignored because k1 or k2 is given.\n"));
    EXPECT_EQ(1000.0, hg->grgeltd);
    EXPECT_NE(std::string::npos, text.find("Warning: The gate conductance reset to 1.0e3 mho.\n"));
    // The defaults give vth0 from the doping: vfb -1 and vth0 = vfb + phi + k1eff sqrt(phi).
    const sB3SOIsizeDependParam* p = hk->pParam;
    EXPECT_NEAR(double(p->vfb), double(um->type * p->vth0 - p->phi - p->sqrtPhi * p->k1eff),
                1e-12);
    // phi = 2 vtm ln(nch/ni) at 300.15 K with the default doping, ni = 1.45e10 there to
    // within 0.1 %: 0.8420 V (a wrong vtm or ni moves it by more than the 1e-4).
    EXPECT_NEAR(0.8420, double(p->phi), 1e-4);
    EXPECT_LT(p->vbsc, -2.9);
    EXPECT_GE(p->vbsc, -30.0);
}

// Warmer: lower surface potential and mobility, higher junction saturation currents.
TEST(BsimSoiTemp, TemperatureDirection) {
    auto at = [](Real T) {
        SoiBench b;
        b.ckt->CKTtemp = T;
        sB3SOImodel* m = Model(b, {{"isdif", 1e-7}});
        sB3SOIinstance* h = Inst(b, m, "m1", kFour);
        b.Setup();
        return *h->pParam;
    };
    const sB3SOIsizeDependParam cold = at(300.15), warm = at(350.15);
    EXPECT_GT(cold.phi, warm.phi);
    EXPECT_GT(cold.u0temp, warm.u0temp);
    EXPECT_LT(cold.jbjt, warm.jbjt);
    EXPECT_LT(cold.jdif, warm.jdif);
    EXPECT_LT(cold.vsattemp, cold.vsat + 1.0);
    EXPECT_LT(warm.vsattemp, cold.vsattemp);
}

// ---- Parameter check and fatal geometry ------------------------------------------------------

TEST(BsimSoiCheck, MessagesOfOutOfRangeValuesAsATable) {
    struct Row {
        std::vector<Parm> model, inst;
        const char* message;
        bool fatal;
    } rows[] = {
        {{{"tox", -1e-9}}, {}, "Fatal: Tox = -1e-09 is not positive.\n", true},
        {{{"dtoxcv", 2e-8}}, {}, "Fatal: Tox - dtoxcv = -1e-08 is not positive.\n", true},
        {{{"tbox", 0.0}}, {}, "Fatal: Tbox = 0 is not positive.\n", true},
        {{{"tsi", 0.0}, {"xj", 1e-7}}, {}, "Fatal: Tsi = 0 is not positive.\n", true},
        {{{"nlx", -1e-5}}, {}, "Fatal: Nlx = -1e-05 is less than -Leff.\n", true},
        {{{"ngate", 2e31}}, {}, "Fatal: Ngate = 2e+25 is too high.\n", true},
        {{{"dvt1", -1.0}}, {}, "Fatal: Dvt1 = -1 is negative.\n", true},
        {{{"u0", -0.01}}, {}, "Fatal: u0 at current temperature = -0.01 is not positive.\n", true},
        {{{"pclm", 0.0}}, {}, "Fatal: Pclm = 0 is not positive.\n", true},
        {{{"clc", -1.0}}, {}, "Fatal: Clc = -1 is negative.\n", true},
        {{}, {{"pd", 1e-7}}, "M1: Warning: Pd = 1e-07 is less than W.\n", false},
        {{{"noff", 5.0}}, {}, "Warning: Noff = 5 is too large.\n", false},
        {{{"moinfd", 2.0}}, {}, "Warning: MoinFD = 2 is too small.\n", false},
        {{{"capmod", 3}, {"acde", 0.01}}, {}, "Warning: Acde = ", false},
        {{{"nigc", 0.0}}, {}, "", false},
        {{{"paramchk", 1}, {"nigc", 0.0}}, {}, "Fatal: nigc = 0 is non-positive.\n", true},
        {{{"paramchk", 1}, {"toxref", -1.0}}, {}, "Warning:  Toxref = -1 is negative.\n", true},
        {{{"paramchk", 1}, {"capmod", 1}}, {}, "Warning: capMod < 2 is not supported by BSIM3SOI.\n", false},
        {{{"paramchk", 1}, {"rdsw", -5.0}}, {}, "Warning: Rdsw = -5 is negative. Setting to zero.\n", false},
        {{{"paramchk", 1}, {"tox", 5e-10}}, {}, "Warning: Tox = 5e-10 is less than 10\xC5.\n", false},
        {{{"paramchk", 1}, {"xj", 2e-7}}, {}, "Warning: Xj = 2e-07 is thicker than Tsi = 1e-07.\n", false},
        {{{"paramchk", 1}, {"rbody", -1.0}, {"rbsh", 1.0}}, {}, "Warning:  Rbody = -1 is negative.\n", false},
        {{{"paramchk", 1}, {"sii2", -1.0}}, {}, "Warning:  Sii2 = -1 is negative.\n", false},
        {{{"paramchk", 1}, {"asd", -0.1}}, {}, "Warning: Asd = -0.1 should be within (0, 1).\n", false},
        {{{"paramchk", 1}, {"cgeo", -1e-10}}, {}, "Warning: cgeo = -1e-10 is negative. Set to zero.\n", false},
    };
    for (const Row& r : rows) {
        SoiBench b;
        sB3SOImodel* m = Model(b, r.model, "mod");
        Inst(b, m, "m1", kFour, r.inst.empty() ? std::vector<Parm>{{"pd", 1e-5}, {"ps", 1e-5}} : r.inst);
        LogCapture log;
        const std::string error = RunError([&] { b.Setup(); });
        const std::string text = log.Text();
        EXPECT_NE(std::string::npos, text.find(r.message)) << r.message << "\n--- log:\n" << text;
        EXPECT_EQ(r.fatal, error == "Fatal error(s) detected during B3SOIV3 parameter checking "
                                    "for M1 in model mod")
            << r.message << ": " << error;
    }
}

TEST(BsimSoiCheck, CorrectionsReachTheSetTheInstanceAndTheModel) {
    SoiBench b;
    sB3SOImodel* m = Model(b, {{"paramchk", 1}, {"a2", 0.001}, {"cgdo", -1e-10}, {"rdsw", 1e-4}});
    sB3SOIinstance* h = Inst(b, m, "m1", kFour, {{"pd", 1e-7}, {"ps", 1e-5}});
    LogCapture log;
    b.Setup();
    EXPECT_EQ(0.01, h->pParam->a2);
    EXPECT_EQ(0.0, m->cgdo);
    EXPECT_EQ(0.0, h->pParam->rds0);  // below 1 mohm at the temperature: set to zero
    EXPECT_EQ(h->pParam->weff, h->drainPerimeter);
    EXPECT_EQ(1e-5, h->sourcePerimeter);
    // The overlap uses the corrected model value.
    EXPECT_DOUBLE_EQ(double(h->pParam->cf * h->pParam->wdiodCV), double(h->pParam->cgdo));
}

TEST(BsimSoiBadInput, EffectiveDimensionsEndTheRunNamingCardAndModel) {
    const std::pair<std::vector<Parm>, const char*> rows[] = {
        {{{"l", 2e-7}}, "MOSFET M1, model mod: Effective channel length <= 0"},
        {{{"w", -1e-6}}, "MOSFET M1, model mod: Effective channel width <= 0"},
        // A zero width is named as the width, before its offsets (0/0) reach the length.
        {{{"w", 0.0}}, "MOSFET M1, model mod: Effective channel width <= 0"},
        {{{"l", 0.0}}, "MOSFET M1, model mod: Effective channel length <= 0"},
        {{{"nseg", 0.0}}, "MOSFET M1, model mod: the number of segments nseg=0 must be at least 1"},
        {{{"nbc", 2.0}}, ""},  // the body contacts take dwbc 0: no width lost
    };
    for (const auto& [inst, message] : rows) {
        SoiBench b;
        sB3SOImodel* m = Model(b, {{"lint", 1e-7}}, "mod");
        Inst(b, m, "m1", kFour, inst);
        const std::string error = RunError([&] { b.Setup(); });
        EXPECT_EQ(*message ? message : "(no error)", error);
    }
    const std::pair<std::vector<Parm>, const char*> cv[] = {
        {{{"dlc", 5e-7}}, "B3SOI: mosfet M1, model mod: Effective channel length for C-V <= 0"},
        {{{"dwc", 5e-7}}, "B3SOI: mosfet M1, model mod: Effective channel width for C-V <= 0"},
        {{{"dlcb", 2e-6}}, "B3SOI: mosfet M1, model mod: Effective channel length for C-V (body) <= 0"},
        {{{"dlbg", -2e-6}}, "B3SOI: mosfet M1, model mod: Effective channel length for C-V (backgate) <= 0"},
    };
    for (const auto& [model, message] : cv) {
        SoiBench b;
        sB3SOImodel* m = Model(b, model, "mod");
        Inst(b, m, "m1", kFour, {{"l", 1e-6}, {"w", 1e-6}});
        EXPECT_EQ(message, RunError([&] { b.Setup(); }));
    }
}

// ---- Limiting, off, initial conditions -------------------------------------------------------

TEST(BsimSoiLoadFrame, LimiterStepsNotANumberAndTheFlag) {
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    const struct {
        Real vnew, vold, limit, out;
        int check;
    } rows[] = {
        {5.0, 1.0, 3.0, 4.0, 1},   {-1.0, 1.0, 3.0, -1.0, 0}, {-4.0, 1.0, 3.0, -2.0, 1},
        {nan, 1.0, 3.0, 0.0, 1},   {nan, 5.0, 3.0, 2.0, 1},   {2.0, nan, 3.0, 0.0, 1},
        {0.3, 0.1, 0.2, 0.3, 0},
    };
    for (const auto& r : rows) {
        int check = 0;
        EXPECT_EQ(r.out, B3SOIlimit(r.vnew, r.vold, r.limit, &check)) << r.vnew << " " << r.vold;
        EXPECT_EQ(r.check, check) << r.vnew << " " << r.vold;
        check = 1;  // never cleared
        B3SOIlimit(0.0, 0.0, 1.0, &check);
        EXPECT_EQ(1, check);
    }
}

TEST(BsimSoiLoadFrame, ClearOffAndInitialConditionsFromNodeValues) {
    SoiBench b;
    sB3SOImodel* m = Model(b, {{"rbody", 10.0}});
    sB3SOIinstance* off = Inst(b, m, "m1", {"d", "g", "s", "e", "p", "b"}, {{"off", 1}});
    sB3SOIinstance* ic = Inst(b, m, "m2", {"d", "g", "s", "e", "p", "b"});
    EXPECT_EQ(OK, DevBench::SetVec(ic, "ic", {0.0}));
    b.Setup();
    EXPECT_TRUE(B3SOIclearOffDirective(b.ckt));
    EXPECT_EQ(0, off->off);
    EXPECT_FALSE(B3SOIclearOffDirective(b.ckt));
    const Real v[] = {0.0, 1.2, 0.9, 0.1, -2.0, 0.4, 0.35};  // ground, d, g, s, e, p, b
    const char* names[] = {"0", "d", "g", "s", "e", "p", "b"};
    for (int k = 1; k < 7; k++) b.rhs[size_t(b.FindNode(names[k]))] = v[k];
    B3SOIgetic(m, b.ckt);
    EXPECT_EQ(0.0, ic->icVDS);  // given on the card
    EXPECT_DOUBLE_EQ(0.8, double(ic->icVGS));
    EXPECT_DOUBLE_EQ(0.25, double(ic->icVBS));
    EXPECT_DOUBLE_EQ(-2.1, double(ic->icVES));
    EXPECT_DOUBLE_EQ(0.3, double(ic->icVPS));
    EXPECT_FALSE(ic->given(SOII_icVGS));
}

// ---- The device bench -------------------------------------------------------------------------

using devcheck::Bias;
using devcheck::Fixture;

// A 0.25 um-like partially depleted process with the body, bipolar, impact-ionisation,
// gate-induced leakage and gate tunnelling currents switched on.
const std::vector<Parm> kProcess = {
    {"tox", 5e-9},     {"tsi", 1e-7},    {"tbox", 4e-7},   {"nch", 6e17},    {"vth0", 0.45},
    {"u0", 0.04},      {"vsat", 9e4},    {"rdsw", 300.0},  {"k1", 0.55},     {"k2", 0.01},
    {"dvt0", 2.0},     {"dvt1", 0.5},    {"eta0", 0.05},   {"etab", -0.05},  {"pclm", 1.2},
    {"pdiblc1", 0.3},  {"pdiblc2", 0.01}, {"delta", 0.01}, {"a0", 1.0},      {"ags", 0.2},
    {"keta", -0.05},   {"nfactor", 1.1}, {"cdsc", 2e-4},   {"voff", -0.08},  {"ndiode", 1.0},
    {"isbjt", 1e-6},   {"isdif", 1e-7},  {"isrec", 1e-5},  {"istun", 1e-6},  {"ntun", 10.0},
    {"vtun0", 0.5},    {"vrec0", 0.5},   {"alpha0", 2e-8}, {"beta0", 0.0},   {"beta1", 0.05},
    {"beta2", 0.07},   {"agidl", 1e-11}, {"bgidl", 2e9},   {"ngidl", 0.5},   {"igmod", 1},
    {"igcmod", 1},     {"xrec", 1.0},    {"ahli", 1e-12},  {"ngate", 5e19},  {"rth0", 0.0},
};

std::vector<Parm> Plus(std::vector<Parm> a, const std::vector<Parm>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct SoiVariant {
    const char* label;
    std::vector<Parm> model, inst;
    std::vector<const char*> nodes;  // card nodes after d g s e
};

// Partially depleted with a floating body, a body contact through a resistance, a body tied
// to its contact, the unified and the ideal fully depleted models, self-heating, gate
// resistance and the other mobility models.
std::vector<SoiVariant> SoiVariants() {
    return {
        {"partially depleted, floating body", {}, {}, {}},
        {"body contact through rbody", {{"rbody", 500.0}, {"rbsh", 10.0}}, {}, {"p"}},
        {"body tied to its contact", {}, {}, {"p"}},
        {"body node and contact on the card", {{"rbody", 200.0}}, {}, {"p", "b"}},
        {"unified fully depleted (soimod 1)", {{"soimod", 1}, {"tsi", 4e-8}}, {}, {}},
        {"ideal fully depleted (soimod 2)", {{"soimod", 2}, {"tsi", 4e-8}}, {}, {}},
        {"self-heating", {{"shmod", 1}, {"rth0", 0.02}}, {}, {}},
        {"self-heating with a body contact", {{"shmod", 1}, {"rth0", 0.02}, {"rbody", 300.0}},
         {}, {"p"}},
        {"self-heating, fully depleted", {{"shmod", 1}, {"rth0", 0.02}, {"soimod", 1},
                                          {"tsi", 4e-8}}, {}, {}},
        {"gate resistance mode 1, series resistances", {{"rgatemod", 1}, {"rsh", 20.0}},
         {{"nrd", 1.0}, {"nrs", 1.0}}, {}},
        {"mobmod 2, nseg 2", {{"mobmod", 2}}, {{"nseg", 2.0}}, {}},
        {"mobmod 3", {{"mobmod", 3}, {"uc", -0.04}}, {}, {}},
        {"capmod 3, xpart 0.5", {{"capmod", 3}, {"xpart", 0.5}}, {}, {}},
        {"capmod 3 with self-heating, xpart 1", {{"capmod", 3}, {"xpart", 1.0}, {"shmod", 1},
                                                 {"rth0", 0.02}}, {}, {}},
        {"capmod 2, xpart 1, substrate charge curve", {{"xpart", 1.0}, {"csdmin", 1e-4}}, {}, {}},
        {"gate resistance mode 3", {{"rgatemod", 3}, {"rshg", 5.0}}, {}, {}},
        {"gate resistance mode 2", {{"rgatemod", 2}, {"rshg", 5.0}}, {}, {}},
    };
}

Fixture SoiFixture(const SoiVariant& v, bool pmos = false) {
    return {v.label,
            [v, pmos](DevBench& b) {
                // The threshold is type-signed on the card.
                sB3SOImodel* m = Model(b, Plus(Plus(kProcess, v.model),
                                               pmos ? std::vector<Parm>{{"vth0", -0.45}}
                                                    : std::vector<Parm>{}),
                                       "soi", pmos);
                std::vector<const char*> nodes = {"d", "g", "s", "e"};
                nodes.insert(nodes.end(), v.nodes.begin(), v.nodes.end());
                auto* h = static_cast<sB3SOIinstance*>(b.InstOn(m, "m1", {}));
                int k = 1;
                for (const char* n : nodes) b.Bind(h, k++, n);
                for (int t = int(nodes.size()) + 1; t <= 7; t++) h->GENnode[t - 1] = -1;
                for (const Parm& p : Plus({{"l", 0.35e-6}, {"w", 2e-6}, {"as", 1e-12},
                                           {"ad", 1e-12}}, v.inst)) {
                    uIFvalue val{};
                    val.rValue = p.value;
                    EXPECT_EQ(OK, B3SOIparam(InstId(p.keyword), &val, h)) << p.keyword;
                }
            },
            [](DevBench& b, std::vector<Real>& x) {
                // Internal nodes near their terminals; the floating body and the temperature
                // node at the values the bias names for them.
                auto set = [&](const char* node, Real v) {
                    const int n = b.FindNode(node);
                    if (n > 0) x[size_t(n)] = v;
                };
                const int d = b.FindNode("d"), s = b.FindNode("s"), g = b.FindNode("g");
                const Real vd = x[size_t(d)], vs = x[size_t(s)], vg = x[size_t(g)];
                set("m1#drain", vd - 0.002 * (vd - vs));
                set("m1#source", vs + 0.002 * (vd - vs));
                set("m1#gate", vg - 0.001 * (vg - vs));
            }};
}

// Terminal voltages against the source (at 0.2 V), the body and temperature rise.
Bias SoiAt(Real vds, Real vgs, Real vbs, Real ves, Real dT = 1.5, Real s = 1.0) {
    return {{"d", s * (0.2 + vds)},   {"g", s * (0.2 + vgs)},      {"s", s * 0.2},
            {"e", s * (0.2 + ves)},   {"p", s * (0.2 + vbs - 0.05)}, {"b", s * (0.2 + vbs)},
            {"m1#Body", s * (0.2 + vbs)}, {"m1#Temp", dT}};
}

// Strong inversion in saturation and the linear region, weak inversion, reversed drain and
// source, a forward-biased body (the floating-body kink region), accumulation, and a
// negative substrate.
std::vector<Bias> SoiGrid(Real s = 1.0) {
    std::vector<Bias> out;
    for (Real vds : {2.0, 0.6, 0.05, -0.9})
        for (Real vgs : {1.8, 0.3, -0.4})
            for (Real vbs : {0.35, -0.6}) out.push_back(SoiAt(vds, vgs, vbs, -1.0, 1.5, s));
    out.push_back(SoiAt(1.2, 1.2, 0.1, 2.0, 4.0, s));
    return out;
}

std::vector<bool> ThermalRows(DevBench& b) {
    std::vector<bool> skip(size_t(b.ckt->CKTmaxEqNum) + 1, false);
    const int t = b.FindNode("m1#Temp");
    if (t > 0) skip[size_t(t)] = true;
    return skip;
}

// The DC and transient stamps are the derivatives of the currents the load stamps, and the electrical
// currents and every electrical column obey Kirchhoff's law; the temperature row carries
// power, not current. The differences are central with steps of 1e-6 V: their truncation
// error on these exponentials stays below 1e-7 of the row's largest entry, a wrong term is
// of the order of the term itself.
TEST(BsimSoiBench, StampsAreTheDerivativesOfTheCurrentsOverTheGrid) {
    for (const SoiVariant& v : SoiVariants()) {
        const Fixture fx = SoiFixture(v);
        for (const Bias& bias : SoiGrid()) {
            DevBench b;
            fx.build(b);
            b.Setup();
            const std::vector<Real> x = devcheck::BiasVector(b, fx, bias);
            std::ostringstream where;
            where << v.label << " at vds " << bias[0].second - 0.2 << " vgs "
                  << bias[1].second - 0.2 << " vbs " << bias[5].second - 0.2;
            devcheck::CheckJacobian(b, x, MODEDCOP | INITFLOAT, 2e-6, where.str() + " (dc)");
            devcheck::CheckKclExcept(b, x, MODEDCOP | INITFLOAT, ThermalRows(b), where.str());
            // A backward-Euler step of 1 ns: the charges' derivatives are their capacitances.
            devcheck::PrepareTransient(b, x, 1e-9);
            devcheck::CheckJacobian(b, x, MODETRAN | INITFLOAT, 2e-6, where.str() + " (tran)");
            devcheck::CheckKclExcept(b, x, MODETRAN | INITFLOAT, ThermalRows(b),
                                     where.str() + " (tran)");
        }
    }
}

// The AC conductances are the DC derivatives and the capacitances the charge derivatives,
// over the variants at three biases (the AC load leaves out the load's 1e-6 gmin conductances,
// hence the floor of 1e-17 S).
TEST(BsimSoiBench, AcAdmittancesAreTheDcConductancesAndTheChargeDerivatives) {
    for (const SoiVariant& v : SoiVariants()) {
        const Fixture fx = SoiFixture(v);
        for (const Bias& bias : {SoiAt(1.5, 1.2, 0.3, -0.5), SoiAt(0.1, 0.6, -0.3, 1.0),
                                 SoiAt(-0.8, 1.0, 0.2, -1.0)}) {
            DevBench b;
            fx.build(b);
            b.Setup();
            const std::vector<Real> x = devcheck::BiasVector(b, fx, bias);
            devcheck::CheckAcAgainstDc(b, x, v.label, devcheck::kAcRel, 1e-17);
            // The gate capacitance is of the order of cox W L (6.9e-3 F/m2 x 2 um x 0.35 um
            // = 4.8 fF) plus the overlaps.
            const devcheck::AcStamps a = devcheck::EvaluateAc(b, x);
            const int g = b.FindNode(std::string(v.label).find("gate resistance") == 0
                                         ? "m1#gate" : "g");
            if (std::string(v.label).find("mode 3") == std::string::npos) {
                EXPECT_GT(a.C[size_t(g)][size_t(g)], 1e-15) << v.label;
                EXPECT_LT(a.C[size_t(g)][size_t(g)], 2e-14) << v.label;
            }
        }
    }
}

// The reverse current of the floating body's junctions grows with the temperature; their
// capacitance has no temperature law without tcjswg and tpbswg (and with them, grows).
TEST(BsimSoiBench, ReverseBodyCurrentAndCapacitanceByTemperature) {
    const Bias reverse = SoiAt(0.0, -0.5, -0.5, 0.0);
    devcheck::CheckTemperatureDirection(SoiFixture(SoiVariants()[0]), reverse, "m1#Body",
                                        "floating body", false);
    const SoiVariant graded = {"junction temperature law", {{"tcjswg", 1e-3}, {"tpbswg", 1e-3}},
                               {}, {}};
    devcheck::CheckTemperatureDirection(SoiFixture(graded), reverse, "m1#Body", graded.label);
}

// The convergence test holds the terminals' currents on the new solution: where it is the
// point the load linearised at, every variant converges; a gate 50 mV off on the new
// solution moves the channel current beyond ten reltol, and a body on the card 0.2 V further
// forward moves its junctions' currents (the test of the previous iterate alone passed both).
TEST(BsimSoiBench, ConvergenceTestHoldsTheTerminalCurrentsOnTheNewSolution) {
    for (const SoiVariant& v : SoiVariants()) {
        const bool bodyOnCard = v.nodes.size() == 2;
        for (const char* moved : {"none", "g", "b"}) {
            if (*moved == 'b' && !bodyOnCard) continue;
            SCOPED_TRACE(std::string(v.label) + ", moved " + moved);
            const Fixture fx = SoiFixture(v);
            DevBench b;
            fx.build(b);
            b.Setup();
            const std::vector<Real> x = devcheck::BiasVector(b, fx, SoiAt(1.2, 1.0, 0.3, -1.0));
            devcheck::Evaluate(b, x, MODEDCOP | INITFLOAT);
            std::copy(x.begin(), x.end(), b.rhs.begin());
            auto shift = [&](const char* node, Real by) {
                const int n = b.FindNode(node);
                if (n > 0) b.rhs[size_t(n)] += by;
            };
            if (*moved == 'g') {
                shift("g", 0.05);
                shift("m1#gate", 0.05);
            } else if (*moved == 'b') {
                shift("b", 0.2);
            }
            b.ckt->CKTnoncon = 0;
            B3SOIconvTest(b.ckt->CKThead[DEV_B3SOI], b.ckt, &QZthreadState[0]);
            EXPECT_EQ(std::string(moved) == "none" ? 0 : 1, b.ckt->CKTnoncon);
        }
    }
}

// A p-channel device at the mirrored bias carries the opposite currents; eight load threads
// stamp what one stamps.
TEST(BsimSoiBench, PchannelMirrorAndThreads) {
    for (SoiVariant v : SoiVariants()) {
        std::vector<std::string> nodes = {"d", "g", "s", "e"};
        nodes.insert(nodes.end(), v.nodes.begin(), v.nodes.end());
        // The temperature rise is not mirrored; the gate-to-channel tunnelling constants and
        // the film's body doping of the fully depleted models differ by channel type.
        const std::string label = v.label;
        if (label.find("self-heating") != std::string::npos ||
            label.find("fully depleted") != std::string::npos)
            continue;
        v.model.push_back({"igcmod", 0});
        const Fixture n = SoiFixture(v), p = SoiFixture(v, true);
        for (const Bias& bias : {SoiAt(1.5, 1.2, 0.3, -0.5), SoiAt(-0.7, 0.9, -0.2, 0.5)}) {
            Bias nb = bias, pb = bias;
            for (auto& [name, val] : nb)
                if (name == "m1#Temp") val = 0.0;
            devcheck::CheckMirror(n, p, nb, nodes, MODEDCOP | INITFLOAT);
        }
        devcheck::CheckThreads(n, SoiAt(1.5, 1.2, 0.3, -0.5), MODEDCOP | INITFLOAT);
    }
}

// A gate held only by charge (1e9 ohm to a bias), the drain (or, reversed, the source) swung
// by a sine for twenty periods: each accepted step's history holds the charges the iteration
// balanced, not those of its last load, so the gate ends where a run a thousand times tighter
// puts it, within one tolerance. With the history at the last load's charges it ended 1.9
// tolerances off at 0.2 V in either orientation, 1.1 in the p-channel device.
TEST(SoiCharge, AGateHeldOnlyByChargeKeepsItOverManyPeriods) {
    const std::string geometry = " l=0.35u w=2u ad=1p as=1p pd=4u ps=4u\n";
    struct Case {
        const char* wiring;  // the device's terminals, the gate f
        const char* type;
        const char* bias;
    };
    const Case cases[] = {{"e f 0 0", "nmos", "0.2"},
                          {"0 f e 0", "nmos", "0.2"},
                          {"e f 0 0", "pmos", "-0.2"},
                          {"e f 0 0", "nmos", "-1"}};
    for (const Case& c : cases)
        ExpectHeldNodeAsTight(std::string("v1 e 0 sin(1 0.5 100meg)\nm1 ") + c.wiring + " mm" +
                                  geometry + "rf f vb 1e9\nvb vb 0 " + c.bias + "\n.model mm " +
                                  c.type +
                                  " level=9 tox=5n tsi=100n tbox=400n nch=6e17 vth0=0.45 "
                                  "u0=0.04 rdsw=300\n",
                              "199.999n", "200n");
}

}  // namespace
}  // namespace SPICE_NS
