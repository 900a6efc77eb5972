// The VBIC transistor: its parameter tables, setup and temperature mapping, and its loads on
// the device test bench (stamps against finite differences, Kirchhoff's law, mirror,
// multiplicity, threads, AC against DC, capacitances against charge differences).
#include "deckrun.h"
#include "devcheck.h"
#include "spice/dev/vbic/vbicdefs.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>

namespace SPICE_NS {
namespace {

using devcheck::Bias;
using devcheck::Fixture;
using devcheck::Parm;

constexpr long kDc = MODEDCOP | INITFLOAT;

sGENmodel* VbicModel(DevBench& b, const std::vector<Parm>& parms, bool pnp = false) {
    sGENmodel* m = b.Model(DEV_VBIC, pnp ? "qp" : "qn");
    uIFvalue flag{};
    flag.iValue = 1;
    EXPECT_EQ(OK, VBICinfo.mParam(pnp ? 102 : 101, &flag, m));
    for (const Parm& p : parms)
        EXPECT_EQ(OK, DevBench::SetModel(m, p.keyword, p.value)) << p.keyword;
    return m;
}

const sVBICinstance* Q(const sGENinstance* i) { return static_cast<const sVBICinstance*>(i); }

// Internal nodes near their terminals (a bias of the bench need not be a solution).
void VbicInternals(DevBench& b, std::vector<Real>& x) {
    for (sGENmodel* m = b.ckt->CKThead[DEV_VBIC]; m; m = m->GENnextModel)
        for (sGENinstance* gi = m->GENinstances; gi; gi = gi->GENnextInstance) {
            const sVBICinstance* q = Q(gi);
            const Real vc = x[size_t(q->Node(VBIC_C))], vb = x[size_t(q->Node(VBIC_B))],
                       ve = x[size_t(q->Node(VBIC_E))], vs = x[size_t(q->Node(VBIC_S))];
            x[size_t(q->Node(VBIC_CX))] = vc - 0.01 * (vc - ve);
            x[size_t(q->Node(VBIC_CI))] = vc - 0.03 * (vc - vb);
            x[size_t(q->Node(VBIC_BX))] = vb - 0.002 * (vb - ve);
            x[size_t(q->Node(VBIC_BI))] = vb - 0.005 * (vb - ve);
            x[size_t(q->Node(VBIC_EI))] = ve + 0.001 * (vb - ve);
            x[size_t(q->Node(VBIC_BP))] = vc - 0.02 * (vc - vb);
            x[size_t(q->Node(VBIC_SI))] = vs + 0.003 * (vc - vs);
        }
}

Fixture VbicFixture(const std::string& label, const std::vector<Parm>& model,
                    const std::vector<Parm>& inst = {}, int copies = 1, bool pnp = false,
                    bool substrate = true) {
    const std::vector<Parm> mp(model), ip(inst);
    return {label,
            [mp, ip, copies, pnp, substrate](DevBench& b) {
                sGENmodel* m = VbicModel(b, mp, pnp);
                for (int k = 0; k < copies; k++) {
                    sGENinstance* q = b.InstOn(m, ("q" + std::to_string(k)).c_str(),
                                               {"c", "b", "e", substrate ? "s" : "0"});
                    for (const Parm& p : ip) EXPECT_EQ(OK, DevBench::Set(q, p.keyword, p.value));
                }
            },
            VbicInternals};
}

Bias At(Real vbe, Real vce, Real vse = -1.0) {
    return {{"e", 0.2}, {"b", 0.2 + vbe}, {"c", 0.2 + vce}, {"s", 0.2 + vse}};
}

// Every element of the model: epi region, avalanche, breakdown, parasitic transistor, split
// base-emitter junction, Early effect and knees, transit time, reach-through.
const std::vector<Parm> kFull = {
    {"is", 2e-17},  {"ibei", 1e-19}, {"iben", 1e-15}, {"nen", 1.8},  {"ibci", 5e-18},
    {"ibcn", 1e-15}, {"rcx", 15.0},  {"rbx", 40.0},   {"re", 3.0},   {"rci", 80.0},
    {"vo", 2.0},    {"gamm", 1e-11}, {"hrcf", 2.0},   {"rbi", 60.0}, {"rbp", 30.0},
    {"rs", 20.0},   {"vef", 60.0},   {"ver", 4.0},    {"ikf", 3e-3}, {"ikr", 1e-4},
    {"avc1", 2.5},  {"avc2", 12.0},  {"cje", 1e-13},  {"cjc", 5e-14}, {"cjep", 2e-14},
    {"cjcp", 4e-14}, {"tf", 2e-11},  {"qtf", 0.1},    {"xtf", 5.0},  {"vtf", 2.0},
    {"itf", 5e-3},  {"tr", 1e-9},    {"isp", 1e-18},  {"wsp", 0.8},  {"ibeip", 1e-20},
    {"ibenp", 1e-16}, {"ibcip", 1e-19}, {"ibcnp", 1e-16}, {"ikp", 1e-4}, {"qco", 1e-15},
    {"wbe", 0.8},   {"vbbe", 4.0},   {"nbbe", 1.2},   {"ibbe", 1e-7}, {"vrt", 3.0},
    {"art", 0.1},   {"ccso", 1e-15}, {"cbeo", 1e-14}, {"cbco", 5e-15}};

// Charges whose capacitances have no cross term (no Early effect or reverse knee in qb, no
// bias dependence of the transit time, the parasitic transport on vbep alone): the
// transient matrix, which leaves dQbe/dvbci and dQbep/dvbci out, is then the whole
// derivative.
const std::vector<Parm> kCharges = {
    {"is", 1e-16},  {"rcx", 10.0},  {"rbx", 20.0},  {"re", 2.0},     {"rci", 30.0},
    {"rbi", 50.0},  {"ikf", 5e-3},  {"cje", 1e-13}, {"cjc", 5e-14},  {"cjep", 2e-14},
    {"cjcp", 4e-14}, {"tf", 1e-11}, {"tr", 1e-9},   {"isp", 1e-18},  {"qco", 1e-15},
    {"gamm", 1e-11}, {"ajc", 0.1},  {"aje", -1.0},  {"cbeo", 1e-14}, {"cbco", 5e-15},
    {"ccso", 1e-15}, {"wbe", 0.7}};

// Forward, saturation, reverse, off, base-emitter breakdown and collector avalanche.
const std::vector<std::pair<Real, Real>> kPoints = {
    {0.75, 2.0}, {0.8, 0.1}, {0.3, 3.0}, {-0.5, 1.0}, {0.2, -0.6}, {-4.5, 1.0}, {0.7, 8.0}};

TEST(VbicTables, ParametersInTheirOrderWithIds) {
    const char* const kModel[] = {
        "npn", "pnp", "tnom", "rcx", "rci", "vo", "gamm", "hrcf", "rbx", "rbi", "re", "rs",
        "rbp", "is", "nf", "nr", "fc", "cbeo", "cje", "pe", "me", "aje", "cbco", "cjc", "qco",
        "cjep", "pc", "mc", "ajc", "cjcp", "ps", "ms", "ajs", "ibei", "wbe", "nei", "iben",
        "nen", "ibci", "nci", "ibcn", "ncn", "avc1", "avc2", "isp", "wsp", "nfp", "ibeip",
        "ibenp", "ibcip", "ncip", "ibcnp", "ncnp", "vef", "ver", "ikf", "ikr", "ikp", "tf",
        "qtf", "xtf", "vtf", "itf", "tr", "td", "kfn", "afn", "bfn", "xre", "xrbi", "xrci",
        "xrs", "xvo", "ea", "eaie", "eaic", "eais", "eane", "eanc", "eans", "xis", "xii", "xin",
        "tnf", "tavc", "rth", "cth", "vrt", "art", "ccso", "qbm", "nkf", "xikf", "xrcx", "xrbx",
        "xrbp", "isrr", "xisr", "dear", "eap", "vbbe", "nbbe", "ibbe", "tvbbe1", "tvbbe2",
        "tnbbe", "ebbe", "dtemp", "vers", "vref"};
    DEVregister();
    const sDeviceInfo* d = DEVices[DEV_VBIC];
    ASSERT_EQ(d, &VBICinfo);
    ASSERT_EQ(110, d->numModelParms);
    for (int k = 0; k < 110; k++) {
        EXPECT_STREQ(kModel[k], d->modelParms[k].keyword);
        EXPECT_EQ(101 + k, d->modelParms[k].id) << kModel[k];
        EXPECT_EQ(k < 2 ? IF_FLAG : IF_REAL, d->modelParms[k].dataType) << kModel[k];
    }
    const struct {
        const char* keyword;
        int id, type;
    } kInst[] = {{"area", 1, IF_REAL}, {"off", 2, IF_FLAG}, {"ic", 3, IF_REALVEC},
                 {"icvbe", 4, IF_REAL}, {"icvce", 5, IF_REAL}, {"temp", 6, IF_REAL},
                 {"m", 8, IF_REAL}};
    ASSERT_EQ(7, d->numInstanceParms);
    for (int k = 0; k < 7; k++) {
        EXPECT_STREQ(kInst[k].keyword, d->instanceParms[k].keyword);
        EXPECT_EQ(kInst[k].id, d->instanceParms[k].id);
        EXPECT_EQ(kInst[k].type, d->instanceParms[k].dataType);
    }
    EXPECT_EQ(4, d->terminals);
    EXPECT_STREQ("Ic(%s)", d->currentSense[0].label);
    EXPECT_STREQ("Ie(%s)", d->currentSense[3].label);
    EXPECT_EQ(nullptr, d->currentSense[4].current);
    EXPECT_STREQ("Vse(%s)", d->ports[2].voltageLabel);
}

TEST(VbicTables, SettersClampRefuseAndKeepTheLastValue) {
    DevBench b;
    sGENmodel* gm = b.Model(DEV_VBIC, "q");
    auto* m = static_cast<sVBICmodel*>(gm);
    struct {
        const char* keyword;
        Real value, stored;
    } rows[] = {{"rcx", 0.0, 0.1}, {"rcx", -5.0, 0.1}, {"rcx", 0.05, 0.1}, {"rcx", 2.0, 2.0},
                {"rbp", 0.01, 0.1}, {"rci", 0.09, 0.1}, {"vo", -3.0, -3.0}, {"tnom", 50.0, 50.0}};
    for (const auto& r : rows) {
        ASSERT_EQ(OK, DevBench::SetModel(gm, r.keyword, r.value));
        uIFvalue out{};
        const Real stored = std::strcmp(r.keyword, "rcx") == 0   ? m->rcx
                            : std::strcmp(r.keyword, "rbp") == 0 ? m->rbp
                            : std::strcmp(r.keyword, "rci") == 0 ? m->rci
                            : std::strcmp(r.keyword, "vo") == 0  ? m->vo
                                                                 : m->tnom;
        (void)out;
        EXPECT_EQ(r.stored, stored) << r.keyword << " " << double(r.value);
    }
    EXPECT_TRUE(m->Given(kVBIC_rcx));
    EXPECT_FALSE(m->Given(kVBIC_rbx));
    // "eaic" and "eais" are fields of their own.
    ASSERT_EQ(OK, DevBench::SetModel(gm, "eais", 1.3));
    EXPECT_EQ(Real(1.3), m->eais);
    EXPECT_EQ(Real(0.0), m->eaic);
    uIFvalue flag{};
    flag.iValue = 1;
    EXPECT_EQ(OK, VBICinfo.mParam(102, &flag, gm));
    EXPECT_EQ(-1, m->VBICtype);
    flag.iValue = 0;
    EXPECT_EQ(OK, VBICinfo.mParam(101, &flag, gm));  // a false flag changes nothing
    EXPECT_EQ(-1, m->VBICtype);
    uIFvalue v{};
    EXPECT_EQ(E_BADPARM, VBICinfo.mParam(100, &v, gm));
    EXPECT_EQ(E_BADPARM, VBICinfo.mParam(211, &v, gm));

    sGENinstance* gi = b.InstOn(gm, "q1", {"c", "b", "e"});
    auto* q = static_cast<sVBICinstance*>(gi);
    EXPECT_EQ(OK, DevBench::SetVec(gi, "ic", {0.7}));
    EXPECT_EQ(Real(0.7), q->VBICicVBE);
    EXPECT_FALSE(q->VBICflags & VBIC_ICVCE_GIVEN);
    EXPECT_EQ(OK, DevBench::SetVec(gi, "ic", {0.6, 5.0}));
    EXPECT_EQ(Real(0.6), q->VBICicVBE);
    EXPECT_EQ(Real(5.0), q->VBICicVCE);
    EXPECT_EQ(E_BADPARM, DevBench::SetVec(gi, "ic", {0.1, 0.2, 0.3}));
    EXPECT_EQ(Real(0.6), q->VBICicVBE);
    EXPECT_EQ(OK, DevBench::Set(gi, "temp", 27.0));
    EXPECT_NEAR(300.15, double(q->VBICtemp), 1e-12);
    EXPECT_EQ(E_BADPARM, VBICinfo.param(7, &v, gi));
}

TEST(VbicSetup, DefaultsNodesStatesAndTheAcPreparation) {
    for (const char* command : {".op", ".ac dec 1 1 10", ".noise v(c) vb dec 1 1 10"}) {
        for (bool noAcHack : {false, true}) {
            DevBench b;
            b.ckt->CKTanalysisCmd = const_cast<char*>(command);
            if (noAcHack) b.ckt->CKTflags |= CKTF_NOACHACK;
            sGENmodel* gm = b.Model(DEV_VBIC, "q");
            ASSERT_EQ(OK, DevBench::SetModel(gm, "rbx", 50.0));
            sGENinstance* gi = b.InstOn(gm, "q1", {"c", "b", "e"});
            b.Setup();
            b.ckt->CKTanalysisCmd = nullptr;
            const auto* m = static_cast<const sVBICmodel*>(gm);
            const auto* q = Q(gi);
            const bool ac = command[1] != 'o' && !noAcHack;
            EXPECT_EQ(1, m->VBICtype);
            EXPECT_EQ(Real(ac ? 0.001 : 0.1), m->rcx) << command;
            EXPECT_EQ(Real(ac ? 0.001 : 0.1), m->re) << command;
            EXPECT_EQ(Real(50.0), m->rbx);
            EXPECT_EQ(Real(0.1), m->rci);
            EXPECT_EQ(Real(0.1), m->rs);
            EXPECT_EQ(ac, m->Given(kVBIC_rcx));
            EXPECT_NEAR(ac ? 1000.0 : 0.0, double(m->gRCX), 1e-9);
            EXPECT_NEAR(0.02, double(m->gRBX), 1e-15);
            EXPECT_EQ(Real(0.0), m->gRS);
            // A sample of the defaults.
            EXPECT_EQ(Real(1e-16), m->is);
            EXPECT_EQ(Real(1e-18), m->ibei);
            EXPECT_EQ(Real(2.0), m->ncnp);
            EXPECT_EQ(Real(0.1), m->art);
            EXPECT_EQ(Real(0.5), m->nkf);
            EXPECT_EQ(Real(1.12), m->eap);
            EXPECT_EQ(Real(1e-6), m->ibbe);
            EXPECT_EQ(Real(1.2), m->vers);
            EXPECT_EQ(Real(-0.5), m->ajs);
            EXPECT_NEAR(27.0, double(m->tnom), 1e-12);
            EXPECT_EQ(62, b.numStates);
            EXPECT_EQ(Real(1.0), q->VBICarea);
            EXPECT_EQ(Real(1.0), q->VBICm);
            // Seven internal nodes named after the instance, the substrate on ground.
            for (const char* suffix : {"collector", "base", "emitter", "substrate", "collCI",
                                       "baseBP", "baseBI"})
                EXPECT_GT(b.FindNode((std::string("q1#") + suffix).c_str()), 0) << suffix;
            EXPECT_EQ(0, q->Node(VBIC_S));
            EXPECT_EQ(b.FindNode("q1#substrate"), q->Node(VBIC_SI));
        }
    }
}

TEST(VbicTemperature, NominalIdentityDtempAndActivationEnergies) {
    DevBench b;
    sGENmodel* gm = VbicModel(b, {{"cje", 1e-13}, {"cjc", 1e-13}, {"cjcp", 1e-13},
                                  {"rcx", 5.0}, {"ibeip", 1e-18}, {"ibcip", 1e-18},
                                  {"eais", 1.3}, {"vbbe", 5.0}, {"tvbbe1", 1e-3}});
    sGENinstance* gi = b.InstOn(gm, "q1", {"c", "b", "e"});
    b.Setup();
    const auto* m = static_cast<const sVBICmodel*>(gm);
    const auto* q = Q(gi);
    const double e = 1e-13;
    EXPECT_NEAR(double(m->is), double(q->tIS), e * double(m->is));
    EXPECT_NEAR(double(m->pe), double(q->tPE), e);
    EXPECT_NEAR(double(m->pc), double(q->tPC), e);
    EXPECT_NEAR(double(m->cje), double(q->tCJE), e * double(m->cje));
    EXPECT_NEAR(5.0, double(q->tRCX), e);
    EXPECT_NEAR(5.0, double(q->tVBBE), e);
    EXPECT_NEAR(27.0, double(q->VBICdevTemp), 1e-12);
    const Real vcrit = q->VBICvcrit, is300 = q->tIS, ibeip = q->tIBEIP, ibcip = q->tIBCIP;

    // dtemp raises every law by 10 K, the critical voltage stays at the instance's.
    ASSERT_EQ(OK, DevBench::SetModel(gm, "dtemp", 10.0));
    b.Temp();
    EXPECT_NEAR(37.0, double(q->VBICdevTemp), 1e-12);
    EXPECT_EQ(vcrit, q->VBICvcrit);
    EXPECT_GT(q->tIS, 2.0 * is300);
    EXPECT_LT(q->tPC, m->pc);
    EXPECT_NEAR(5.0 * (1.0 + 1e-3 * 10.0), double(q->tVBBE), 1e-12);
    // ibeip follows eaic (1.12), ibcip eais (1.3): the larger activation energy rises faster.
    EXPECT_GT(q->tIBCIP / ibcip, q->tIBEIP / ibeip);

    // An instance with its own temperature keeps it when the circuit's changes.
    ASSERT_EQ(OK, DevBench::Set(gi, "temp", 50.0));
    b.ckt->CKTtemp = 350.0;
    b.Temp();
    EXPECT_NEAR(323.15, double(q->VBICtemp), 1e-12);

    // A potential the mapping cannot take stops the run naming the model.
    ASSERT_EQ(OK, DevBench::SetModel(gm, "pc", -0.2));
    const std::string error = RunError([&] { b.Temp(); });
    EXPECT_NE(std::string::npos, error.find("VBIC model qn")) << error;
}

// The fixture on a bench with a large gmin: the operating-point strategies run with one
// (source stepping starts from the square root of gmin, 1e-6 S by default), and a gmin term
// that reaches the stamps but not the currents shows only there.
Fixture WithGmin(Fixture fx, Real gmin) {
    fx.build = [inner = fx.build, gmin](DevBench& b) {
        b.ckt->CKTgmin = gmin;
        inner(b);
    };
    return fx;
}

TEST(VbicBench, StampsAreTheDerivativesOfTheCurrents) {
    const std::vector<Fixture> fixtures = {
        WithGmin(VbicFixture("full, gmin 1e-3", kFull), 1e-3),
        VbicFixture("defaults", {}),
        VbicFixture("full", kFull),
        VbicFixture("full, qbm 1 and nkf 0.7", [] {
            std::vector<Parm> p = kFull;
            p.push_back({"qbm", 1.0});
            p.push_back({"nkf", 0.7});
            p.push_back({"ajc", -1.0});
            return p;
        }()),
        VbicFixture("full, area 2 m 3", kFull, {{"area", 2.0}, {"m", 3.0}}),
        VbicFixture("charges", kCharges),
    };
    for (const Fixture& fx : fixtures)
        for (auto [vbe, vce] : kPoints) {
            const std::string where = fx.label + " at vbe " + std::to_string(double(vbe)) +
                                      " vce " + std::to_string(double(vce));
            DevBench b;
            fx.build(b);
            b.Setup();
            const std::vector<Real> x = devcheck::BiasVector(b, fx, At(vbe, vce));
            devcheck::CheckJacobian(b, x, kDc, 1e-5, where + " (dc)");
            devcheck::CheckKcl(b, x, kDc, where + " (dc)");
            devcheck::PrepareTransient(b, devcheck::BiasVector(b, fx, At(vbe - 0.03, vce - 0.1)),
                                       1e-9);
            if (fx.label == "charges")
                devcheck::CheckJacobian(b, x, MODETRAN | INITFLOAT, 1e-5, where + " (tran)");
            devcheck::CheckKcl(b, x, MODETRAN | INITFLOAT, where + " (tran)");
        }
}

TEST(VbicBench, WithoutASubstrateNodeAndMirrorAndMultiplicityAndThreads) {
    const Fixture three = VbicFixture("three nodes", kFull, {}, 1, false, false);
    for (auto [vbe, vce] : kPoints) {
        DevBench b;
        three.build(b);
        b.Setup();
        const std::vector<Real> x = devcheck::BiasVector(b, three, At(vbe, vce));
        devcheck::CheckJacobian(b, x, kDc, 1e-5, "three nodes");
    }
    const std::vector<std::string> nodes = {"c", "b", "e", "s"};
    for (auto [vbe, vce] : kPoints)
        devcheck::CheckMirror(VbicFixture("npn", kFull), VbicFixture("pnp", kFull, {}, 1, true),
                              At(vbe, vce), nodes, kDc);
    const Fixture twice = devcheck::WithoutGmin(VbicFixture("m=2", kFull, {{"m", 2.0}}));
    const Fixture parallel = devcheck::WithoutGmin(VbicFixture("two", kFull, {}, 2));
    for (auto [vbe, vce] : kPoints)
        devcheck::CheckMultiplicity(twice, parallel, At(vbe, vce), nodes, kDc);

    Fixture many{"thirty transistors",
                 [](DevBench& b) {
                     sGENmodel* m = VbicModel(b, kFull);
                     for (int i = 0; i < 30; i++)
                         b.InstOn(m, ("q" + std::to_string(i)).c_str(),
                                  {("n" + std::to_string(i % 5)).c_str(),
                                   ("n" + std::to_string((i + 1) % 5)).c_str(),
                                   ("n" + std::to_string((i + 3) % 5)).c_str(), "s"});
                 },
                 VbicInternals};
    Bias bias = {{"s", -1.0}};
    for (int i = 0; i < 5; i++) bias.push_back({"n" + std::to_string(i), 0.17 * i});
    devcheck::CheckThreads(many, bias, kDc);
}

// The AC matrix: its real part is the DC Jacobian, its imaginary part over omega the
// capacitances, whose columns sum to zero; on the fixture without cross capacitances the
// capacitances are the transient matrix's charge part.
TEST(VbicBench, AcConductancesAreTheDcDerivativesAndCapacitancesTheChargeOnes) {
    for (const auto& [fx, params] : {std::pair{VbicFixture("full", kFull), kFull},
                                     std::pair{VbicFixture("charges", kCharges), kCharges}})
        for (auto [vbe, vce] : kPoints) {
            const std::string where = fx.label + " at vbe " + std::to_string(double(vbe));
            DevBench b;
            fx.build(b);
            b.Setup();
            const std::vector<Real> x = devcheck::BiasVector(b, fx, At(vbe, vce));
            const devcheck::Eval dc = devcheck::Evaluate(b, x, kDc);
            devcheck::Evaluate(b, x, MODEDCOP | INITSMSIG);
            const Real w = 2.0 * M_PI * 1e9;
            b.ckt->CKTomega = w;
            b.AcLoad();
            const int n = devcheck::Size(b);
            std::vector<std::vector<Real>> C(size_t(n) + 1, std::vector<Real>(size_t(n) + 1));
            Real gscale = 0.0, cscale = 0.0;
            for (int i = 1; i <= n; i++)
                for (int j = 1; j <= n; j++) {
                    C[size_t(i)][size_t(j)] = b.Has(i, j) ? b.Mi(i, j) / w : Real(0.0);
                    gscale = std::max(gscale, std::fabs(dc.G[size_t(i)][size_t(j)]));
                    cscale = std::max(cscale, std::fabs(C[size_t(i)][size_t(j)]));
                }
            ASSERT_GT(cscale, 0.0) << where;
            for (int i = 1; i <= n; i++)
                for (int j = 1; j <= n; j++) {
                    const Real g = b.Has(i, j) ? b.M(i, j) : Real(0.0);
                    // The same numbers summed in another order.
                    EXPECT_NEAR(double(dc.G[size_t(i)][size_t(j)]), double(g),
                                1e-12 * double(gscale))
                        << where << " (" << i << "," << j << ")";
                }
            for (int j = 1; j <= n; j++) {
                Real col = 0.0;
                for (int i = 1; i <= n; i++) col += C[size_t(i)][size_t(j)];
                EXPECT_NEAR(0.0, double(col), 1e-12 * double(cscale)) << where << " column " << j;
            }
            if (fx.label != "charges") continue;
            const Real h = 1e-9;
            devcheck::PrepareTransient(b, x, h);
            const devcheck::Eval tr = devcheck::Evaluate(b, x, MODETRAN | INITFLOAT);
            for (int i = 1; i <= n; i++)
                for (int j = 1; j <= n; j++)
                    EXPECT_NEAR(double(C[size_t(i)][size_t(j)]),
                                double((tr.G[size_t(i)][size_t(j)] - dc.G[size_t(i)][size_t(j)]) * h),
                                1e-9 * double(cscale))
                        << where << " (" << i << "," << j << ")";
        }
}

// The capacitances of the evaluation, cross terms included, against central differences of
// its charges by the branch voltages.
TEST(VbicBench, CapacitancesAreTheDerivativesOfTheCharges) {
    DevBench b;
    sGENmodel* gm = VbicModel(b, kFull);
    sGENinstance* gi = b.InstOn(gm, "q1", {"c", "b", "e", "s"});
    b.Setup();
    const auto* m = static_cast<const sVBICmodel*>(gm);
    for (auto [vbe, vce] : kPoints) {
        Real v[9] = {vbe, vbe - 0.01, vbe - vce, vbe - vce + 0.05, vbe - vce + 0.02,
                     0.05,  0.01,     -0.02,     -1.0 - (vbe - vce)};
        sVBICeval e;
        VBICevaluate(m, Q(gi), v, vbe, vbe - vce, 0.0, 1e12, true, &e);
        auto charge = [&](int k, Real dv, Real sVBICeval::*q) {
            Real w[9];
            std::copy(v, v + 9, w);
            w[k] += dv;
            sVBICeval f;
            VBICevaluate(m, Q(gi), w, vbe, vbe - vce, 0.0, 1e12, true, &f);
            return f.*q;
        };
        const struct {
            Real sVBICeval::*q;
            int by;
            Real sVBICeval::*cap;
            const char* name;
        } rows[] = {{&sVBICeval::qbe, VBICvbei, &sVBICeval::cbe, "dQbe/dvbei"},
                    {&sVBICeval::qbe, VBICvbci, &sVBICeval::cbeci, "dQbe/dvbci"},
                    {&sVBICeval::qbex, VBICvbex, &sVBICeval::cbex, "dQbex/dvbex"},
                    {&sVBICeval::qbc, VBICvbci, &sVBICeval::cbc, "dQbc/dvbci"},
                    {&sVBICeval::qbcx, VBICvbcx, &sVBICeval::cbcx, "dQbcx/dvbcx"},
                    {&sVBICeval::qbep, VBICvbep, &sVBICeval::cbep, "dQbep/dvbep"},
                    {&sVBICeval::qbep, VBICvbci, &sVBICeval::cbepci, "dQbep/dvbci"},
                    {&sVBICeval::qbcp, VBICvbcp, &sVBICeval::cbcp, "dQbcp/dvbcp"}};
        for (const auto& r : rows) {
            const Real h = 1e-6;
            const Real fd = (charge(r.by, h, r.q) - charge(r.by, -h, r.q)) / (2.0 * h);
            // The difference is good to about 1e-7 relative (the transit time's exponential
            // differentiates with 0.6944444 for 1/1.44), and to the charge's rounding over h.
            EXPECT_NEAR(double(fd), double(e.*r.cap),
                        1e-6 * std::fabs(double(fd)) + 1e-8 * std::fabs(double(e.*r.q)))
                << r.name << " at vbe " << double(vbe) << " vce " << double(vce);
        }
        EXPECT_EQ(Real(1e-14), e.cbeo);
        EXPECT_EQ(Real(1e-14) * vbe, e.qbeo);
    }
}

TEST(VbicLaws, EdgesOfTheElements) {
    DevBench b;
    sGENmodel* gm = VbicModel(b, {{"cje", 1e-13}, {"ibbe", 3e-6}, {"ebbe", 0.5}});
    sGENinstance* gi = b.InstOn(gm, "q1", {"c", "b", "e"});
    b.Setup();
    auto* m = static_cast<sVBICmodel*>(gm);
    Real v[9] = {0.7, 0.69, -1.0, -1.0, -0.9, 0.0, 0.0, 0.0, -1.0};
    sVBICeval e;
    // wbe 1: nothing on vbex; wbe 0: nothing on vbei; vbbe 0: no breakdown term.
    VBICevaluate(m, Q(gi), v, 0.7, -1.0, 0.0, 1e12, true, &e);
    EXPECT_EQ(Real(0.0), e.i[VBICibex - VBICibe]);
    EXPECT_EQ(Real(0.0), e.qbex);
    const Real vt = (27.0 + 273.15) * 1.380662e-23 / 1.602189e-19;
    EXPECT_NEAR(1.0, double(e.i[0] / (1e-18 * (std::exp(0.7 / vt) - 1.0))), 1e-12);
    // qco 0: no epi charge.
    EXPECT_EQ(Real(0.0), e.qbcx);
    EXPECT_EQ(Real(0.0), e.cbcx);
    m->wbe = 0.0;
    VBICevaluate(m, Q(gi), v, 0.7, -1.0, 0.0, 1e12, true, &e);
    EXPECT_EQ(Real(0.0), e.i[0]);
    EXPECT_EQ(Real(0.0), e.i[1]);
    EXPECT_GT(e.i[VBICibex - VBICibe], 0.0);
    // With vbbe the breakdown term at vbei = 0 is -ibbe (exp(-vbbe/(nbbe Vt)) - ebbe).
    m->wbe = 1.0;
    Q(gi);
    auto* q = static_cast<sVBICinstance*>(gi);
    q->tVBBE = 2.0;
    q->tNBBE = 1.0;
    Real z[9] = {};
    VBICevaluate(m, q, z, 0.0, 0.0, 0.0, 1e12, false, &e);
    EXPECT_NEAR(double(-3e-6 * (std::exp(-2.0 / vt) - 0.5)), double(e.i[0]), 1e-20);
    // Deep in breakdown the junction's conductance stops at gmax and the current continues
    // along that tangent.
    Real deep[9] = {-50.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}, deeper[9] = {-51.0};
    sVBICeval d50, d51;
    VBICevaluate(m, q, deep, -50.0, 0.0, 0.0, 1e12, false, &d50);
    VBICevaluate(m, q, deeper, -51.0, 0.0, 0.0, 1e12, false, &d51);
    EXPECT_EQ(Real(1e12), d50.i[VBICibe_Vbei - VBICibe]);
    EXPECT_NEAR(1e12, double(d50.i[0] - d51.i[0]), 0.1);  // rounding of currents near 5e13 A
    // gmin enters once, scaled by nothing; area and m scale the rest.
    q->VBICarea = 2.0;
    q->VBICm = 3.0;
    sVBICeval s6;
    VBICevaluate(m, q, v, 0.7, -1.0, 1e-9, 1e12, false, &s6);
    q->VBICarea = q->VBICm = 1.0;
    sVBICeval s1;
    VBICevaluate(m, q, v, 0.7, -1.0, 1e-9, 1e12, false, &s1);
    EXPECT_NEAR(double(6.0 * (s1.i[0] - 1e-9 * 0.7) + 1e-9 * 0.7), double(s6.i[0]),
                1e-12 * std::fabs(double(s6.i[0])));
    EXPECT_NEAR(double(6.0 * s1.i[VBICitzf - VBICibe]), double(s6.i[VBICitzf - VBICibe]),
                1e-12 * std::fabs(double(s6.i[VBICitzf - VBICibe])));
    // The epi current's gmin is a conductance across vrci: in its derivative by vrci only.
    EXPECT_NEAR(double(6.0 * (s1.i[VBICirci_Vrci - VBICibe] - 1e-9) + 1e-9),
                double(s6.i[VBICirci_Vrci - VBICibe]),
                1e-12 * std::fabs(double(s6.i[VBICirci_Vrci - VBICibe])));
    for (int d : {VBICirci_Vbci, VBICirci_Vbcx})
        EXPECT_NEAR(double(6.0 * s1.i[d - VBICibe]), double(s6.i[d - VBICibe]),
                    1e-12 * std::fabs(double(s6.i[d - VBICibe])) + 1e-24)
            << d;
    EXPECT_NEAR(double(6.0 * s1.gcx), double(s6.gcx), 1e-12);
}

TEST(VbicLoad, InitialisationOffAndTheSmallSignalPass) {
    for (bool off : {false, true}) {
        DevBench b;
        sGENmodel* gm = VbicModel(b, {{"cje", 1e-13}});
        sGENinstance* gi = b.InstOn(gm, "q1", {"c", "b", "e", "s"});
        if (off) {
            ASSERT_EQ(OK, DevBench::SetFlag(gi, "off"));
        }
        b.Setup();
        const auto* q = Q(gi);
        const int st = q->GENstate;
        b.ckt->CKTmode = MODEDCOP | INITJCT;
        b.ckt->CKTnoncon = 0;
        b.Load();
        const Real* s0 = b.ckt->CKTstates[0];
        EXPECT_EQ(off ? Real(0.0) : q->VBICvcrit, s0[st + VBICvbei]);
        EXPECT_EQ(off ? Real(0.0) : q->VBICvcrit, s0[st + VBICvbex]);
        EXPECT_EQ(off ? Real(0.0) : -q->VBICvcrit, s0[st + VBICvbcp]);
        EXPECT_EQ(Real(0.0), s0[st + VBICvbci]);
        // A limited fixed-initialisation pass counts an off device as converged.
        for (Real& x : b.rhsOld) x = 0.0;
        b.rhsOld[size_t(q->Node(VBIC_BI))] = 3.0;
        b.ckt->CKTmode = MODEDCOP | INITFIX;
        b.ckt->CKTnoncon = 0;
        b.Load();
        EXPECT_EQ(off ? 0 : 1, int(b.ckt->CKTnoncon));
        // The small-signal pass stores capacitances, stamps nothing and keeps the currents.
        const Real ibe = s0[st + VBICibe];
        b.ckt->CKTmode = MODEDCOP | INITSMSIG;
        b.Load();
        EXPECT_EQ(ibe, s0[st + VBICibe]);
        EXPECT_GT(s0[st + VBICcqbe], 0.0);
        for (Real r : b.rhs) EXPECT_EQ(Real(0.0), r);
    }
}


TEST(VbicLoad, BypassKeepsTheStateAndTheConvergenceTestFollowsTheNewestSolution) {
    const Fixture fx = VbicFixture("full", kFull);
    DevBench b;
    fx.build(b);
    b.Setup();
    const std::vector<Real> x = devcheck::BiasVector(b, fx, At(0.75, 2.0));
    devcheck::Evaluate(b, x, kDc);
    const auto* q = Q(b.ckt->CKThead[DEV_VBIC]->GENinstances);
    Real* s0 = b.ckt->CKTstates[0];
    const int st = q->GENstate;
    // A settled instance is not evaluated again: a stored current moved by less than abstol
    // stays as it is; without bypass, or in a predicting pass, it is evaluated anew.
    const Real ibe = s0[st + VBICibe];
    for (const auto& [bypass, mode, kept] :
         {std::tuple{1, kDc, true}, std::tuple{0, kDc, false},
          std::tuple{1, long(MODETRAN | INITPRED), false}}) {
        s0[st + VBICibe] = ibe + 1e-16;
        if (mode & INITPRED) {
            b.states[1] = b.states[0];
            b.states[2] = b.states[0];
            b.ckt->CKTstates[1] = b.states[1].data();
            b.ckt->CKTstates[2] = b.states[2].data();
            b.Step(1e-9, 1, 1, mode);
        }
        b.ckt->CKTbypass = bypass;
        b.ckt->CKTmode = mode;
        b.Load();
        EXPECT_EQ(kept, s0[st + VBICibe] == ibe + 1e-16) << bypass << " " << mode;
    }
    b.ckt->CKTbypass = 0;
    devcheck::Evaluate(b, x, kDc);

    // The convergence test: the solution the load used passes, one with the intrinsic base
    // 10 mV higher fails and names the instance; a pass that has already failed tests nothing.
    std::copy(b.rhsOld.begin(), b.rhsOld.end(), b.rhs.begin());
    b.ckt->CKTnoncon = 0;
    VBICconvTest(b.ckt->CKThead[DEV_VBIC], b.ckt, &QZthreadState[0]);
    EXPECT_EQ(0, int(b.ckt->CKTnoncon));
    b.rhs[size_t(q->Node(VBIC_BI))] += 0.01;
    b.ckt->CKTtroubleElt = nullptr;
    VBICconvTest(b.ckt->CKThead[DEV_VBIC], b.ckt, &QZthreadState[0]);
    EXPECT_EQ(1, int(b.ckt->CKTnoncon));
    EXPECT_EQ(q, b.ckt->CKTtroubleElt.load());
    b.ckt->CKTnoncon = 5;
    b.ckt->CKTtroubleElt = nullptr;
    VBICconvTest(b.ckt->CKThead[DEV_VBIC], b.ckt, &QZthreadState[0]);
    EXPECT_EQ(5, int(b.ckt->CKTnoncon));
    EXPECT_EQ(nullptr, b.ckt->CKTtroubleElt.load());
}


// The load takes its last evaluation again only for the same voltages to the bit: a changed
// parameter evaluates anew at the same bias. A transient iterate within the rounding of the
// node voltages holds the voltages where the last load had them; one moved by more evaluates
// anew.
TEST(VbicLoad, KeptEvaluationFollowsParametersAndRestsOnlyWithinRounding) {
    const Fixture fx = VbicFixture("charges", kCharges);
    DevBench b;
    fx.build(b);
    b.Setup();
    const std::vector<Real> x = devcheck::BiasVector(b, fx, At(0.75, 2.0));
    devcheck::Evaluate(b, x, kDc);
    sGENmodel* gm = b.ckt->CKThead[DEV_VBIC];
    const auto* q = Q(gm->GENinstances);
    const Real* s0 = b.ckt->CKTstates[0];
    const int st = q->GENstate;
    const Real itzf = s0[st + VBICitzf];
    ASSERT_EQ(OK, DevBench::SetModel(gm, "is", 2e-16));
    b.Temp();
    devcheck::Evaluate(b, x, kDc);
    EXPECT_GT(s0[st + VBICitzf], 1.5 * itzf);
    ASSERT_EQ(OK, DevBench::SetModel(gm, "is", 1e-16));
    b.Temp();
    devcheck::Evaluate(b, x, kDc);
    EXPECT_EQ(itzf, s0[st + VBICitzf]);

    devcheck::PrepareTransient(b, x, 1e-10);
    devcheck::Evaluate(b, x, MODETRAN | INITFLOAT);
    const Real vbei = s0[st + VBICvbei], ibc = s0[st + VBICibc];
    const int bi = q->Node(VBIC_BI);
    for (const auto& [shift, held] : {std::pair{1.0, true}, std::pair{1e6, false}}) {
        // First a load at x, so that the last load took its voltages from the solution.
        devcheck::Evaluate(b, x, MODETRAN | INITFLOAT);
        std::vector<Real> y = x;
        y[size_t(bi)] += shift * std::numeric_limits<Real>::epsilon() * std::fabs(y[size_t(bi)]);
        for (int i = 0; i < int(y.size()); i++) b.rhsOld[size_t(i)] = y[size_t(i)];
        b.ckt->CKTmode = MODETRAN | INITFLOAT;
        b.Load();
        EXPECT_EQ(held, s0[st + VBICvbei] == vbei) << shift;
        EXPECT_EQ(held, s0[st + VBICibc] == ibc) << shift;
    }

    // A load at the same voltages in the same pass adds what the last one added; a step of
    // another length changes the charges' companions, and the load follows it.
    const int ci = q->Node(VBIC_CI);
    auto stamps = [&] {
        devcheck::Evaluate(b, x, MODETRAN | INITFLOAT);
        return std::pair{b.M(bi, bi), b.rhs[size_t(ci)]};
    };
    const auto first = stamps();
    EXPECT_EQ(first, stamps());
    b.Step(2e-10, 1, 1, MODETRAN);
    const auto longer = stamps();
    b.ckt->CKTdelta = 1e-10;
    NIcomCof(b.ckt);
    b.ckt->CKTmode = MODETRAN | INITFLOAT;
    const auto again = stamps();
    EXPECT_LT(longer.first, first.first);
    EXPECT_EQ(first, again);
}

// A base held only by its junction charges (and 1e9 ohm to a reverse bias), the collector
// swung by a sine for twenty periods: each accepted step's history holds the charges the
// iteration balanced, not those of its last load, so the base ends where a run a thousand
// times tighter puts it, within one tolerance (with the history a step behind by C dv it
// ended 4.9 tolerances off).
TEST(VbicCharge, ABaseHeldOnlyByChargeKeepsItOverManyPeriods) {
    ExpectHeldNodeAsTight("v1 e 0 sin(7.5 2.5 100meg)\nq1 e f 0 qv\nrf f vb 1e9\nvb vb 0 -2\n"
                          ".model qv npn level=9 cje=1p cjc=1p\n",
                          "199.999n", "200n");
}

}  // namespace
}  // namespace SPICE_NS
