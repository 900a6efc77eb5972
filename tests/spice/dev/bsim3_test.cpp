// The BSIM3 MOSFET on the device test bench with the 0.18 um-like process of
// tests/fixtures/bsim3: the parameter tables row for row, setup defaults, temperature and
// binning, the checks' messages; stamps against differences of the currents over a bias grid
// in every region for every charge and mobility model, with and without the non-quasi-static
// charge, Kirchhoff's law, the p-channel mirror, m and threads; the AC admittances against
// the DC conductances and the charge derivatives; noise; bad input.
#include "deckrun.h"
#include "devcheck.h"

#include "spice/ckt/cktterr.h"
#include "spice/ckt/noisean.h"
#include "spice/dev/bsim3/bsim3defs.h"
#include "spice/dev/bsim3/bsim3eval.h"
#include "spice/dev/devsup/bsimversion.h"
#include "spice/shared/log/spiceerror.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <list>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace SPICE_NS {
namespace {

using devcheck::Bias;
using devcheck::Fixture;
using devcheck::Parm;

constexpr long kDc = MODEDCOP | INITFLOAT;
constexpr long kTran = MODETRAN | INITFLOAT;

bool IsSelector(const std::string& k) {
    return k == "capmod" || k == "mobmod" || k == "noimod" || k == "acnqsmod" ||
           k == "paramchk" || k == "binunit" || k == "nqsmod" || k == "nlev";
}

using devcheck::With;

std::vector<Parm> CardParms(const std::string& model) {
    return devcheck::CardParms("bsim3/cmos180.lib", model);
}

sGENmodel* B3Model(DevBench& b, bool pmos, const std::vector<Parm>& parms, const char* name) {
    sGENmodel* m = b.Model(DEV_B3, name);
    uIFvalue flag{};
    flag.iValue = 1;
    EXPECT_EQ(OK, B3info.mParam(DevBench::Id(DEV_B3, pmos ? "pmos" : "nmos", true), &flag, m));
    for (const Parm& p : parms) {
        const int id = DevBench::Id(DEV_B3, p.keyword, true);
        uIFvalue v{};
        if (IsSelector(p.keyword)) v.iValue = int(p.value);
        else v.rValue = p.value;
        EXPECT_EQ(OK, B3info.mParam(id, &v, m)) << p.keyword;
    }
    return m;
}

sGENinstance* B3Inst(DevBench& b, sGENmodel* m, const std::string& name,
                     const std::vector<Parm>& parms) {
    sGENinstance* h = b.InstOn(m, name.c_str(), {"d", "g", "s", "b"});
    for (const Parm& p : parms) {
        const int id = DevBench::Id(DEV_B3, p.keyword);
        uIFvalue v{};
        if (id == B3_NQSMOD || id == B3_ACNQSMOD) v.iValue = int(p.value);
        else v.rValue = p.value;
        EXPECT_EQ(OK, B3info.param(id, &v, h)) << p.keyword;
    }
    return h;
}

// Internal drain and source nodes a little inside their terminals; the charge node at 0.
void B3Internals(DevBench& b, std::vector<Real>& x) {
    for (sGENmodel* m = b.ckt->CKThead[DEV_B3]; m; m = m->GENnextModel)
        for (sGENinstance* gi = m->GENinstances; gi; gi = gi->GENnextInstance) {
            auto* h = static_cast<sBSIM3instance*>(gi);
            const Real vd = x[size_t(h->drainNode())], vs = x[size_t(h->sourceNode())];
            if (h->drainPrimeNode() != h->drainNode())
                x[size_t(h->drainPrimeNode())] = vd - 0.01 * (vd - vs);
            if (h->sourcePrimeNode() != h->sourceNode())
                x[size_t(h->sourcePrimeNode())] = vs + 0.01 * (vd - vs);
            // The charge node at its DC value: the relaxation conductance's bias dependence,
            // which multiplies the node's voltage, is left out of the stamps.
            if (h->chargeNode()) x[size_t(h->chargeNode())] = 0.0;
        }
}

const std::vector<Parm> kGeometry = {{"l", 0.18e-6}, {"w", 2e-6}, {"ad", 1e-12}, {"as", 1e-12},
                                     {"pd", 3e-6},   {"ps", 3e-6}};

Fixture B3Fixture(const std::string& label, bool pmos, const std::vector<Parm>& model,
                  const std::vector<Parm>& inst = kGeometry, int copies = 1) {
    return {label,
            [=](DevBench& b) {
                sGENmodel* m = B3Model(b, pmos, model, pmos ? "pch" : "nch");
                for (int c = 0; c < copies; c++) B3Inst(b, m, "m" + std::to_string(c), inst);
            },
            B3Internals};
}

// Terminal voltages (drain, gate, source, bulk) against the source, none on ground.
Bias At(Real vds, Real vgs, Real vbs) {
    return {{"d", 0.3 + vds}, {"g", 0.3 + vgs}, {"s", 0.3}, {"b", 0.3 + vbs}};
}

// Strong inversion in saturation and in the linear region, moderate and weak inversion,
// accumulation, reversed drain and source, a forward-biased body, and vds = 0. The body
// bias stays off 0 exactly: there the smoothed Vbseff meets Vbs and its slope changes by
// some 3e-4, so a central difference across it is no derivative.
std::vector<Bias> Grid(bool pmos) {
    std::vector<Bias> out;
    const Real s = pmos ? -1.0 : 1.0;
    for (Real vds : {1.8, 0.9, 0.05, -0.8})
        for (Real vgs : {1.8, 0.5, 0.15, -0.5})
            for (Real vbs : {-0.02, -0.7}) out.push_back(At(s * vds, s * vgs, s * vbs));
    out.push_back(At(0.0, s * 1.2, s * -0.1));
    out.push_back(At(s * 1.0, s * 1.2, s * 0.35));
    return out;
}

struct Variant {
    const char* label;
    std::vector<Parm> model, inst;
    // The capmod 0 charges take the body bias itself below Vbseff = 0 and phi - Phis above;
    // the two differ by the smoothing, so the charges step in slope at zero body bias.
    Real rel = 2e-6;
};

std::vector<Variant> Variants() {
    return {
        {"process card (capmod 3, xpart 0.5)", {}, {}},
        {"capmod 0 xpart 1", {{"capmod", 0}, {"xpart", 1.0}}, {}, 1e-3},
        {"capmod 0 xpart 0", {{"capmod", 0}, {"xpart", 0.0}}, {}, 1e-3},
        {"capmod 1 xpart 0", {{"capmod", 1}, {"xpart", 0.0}}, {}},
        {"capmod 2 xpart 1", {{"capmod", 2}, {"xpart", 1.0}}, {}},
        {"capmod 3 xpart 0 with dtoxcv", {{"xpart", 0.0}, {"dtoxcv", 3e-10}}, {}},
        {"mobmod 2", {{"mobmod", 2}, {"uc", -1e-11}}, {}},
        {"mobmod 3", {{"mobmod", 3}, {"uc", -0.04}}, {}},
        {"nqsmod", {}, {{"nqsmod", 1}}},
        {"series resistances from rsh and rd", {{"rd", 20.0}}, {{"nrs", 2.0}}},
        {"poly depletion, substrate current, transit time",
         {{"ngate", 5e19}, {"alpha0", 2e-6}, {"alpha1", 0.5}, {"beta0", 20.0}, {"tt", 1e-11}},
         {}},
        {"long wide device in its own bin", {}, {{"l", 5e-6}, {"w", 20e-6}}},
    };
}

// Kirchhoff's law on the currents and the matrix columns; the charge node's row is a
// charge balance and stays out of the sums.
void Kcl(DevBench& b, const std::vector<Real>& x, long mode, const std::string& where) {
    std::vector<bool> charge(size_t(devcheck::Size(b)) + 1, false);
    for (sGENmodel* m = b.ckt->CKThead[DEV_B3]; m; m = m->GENnextModel)
        for (sGENinstance* gi = m->GENinstances; gi; gi = gi->GENnextInstance)
            if (int q = static_cast<sBSIM3instance*>(gi)->chargeNode()) charge[size_t(q)] = true;
    devcheck::CheckKclExcept(b, x, mode, charge, where);
}

TEST(Bsim3Bench, StampsAreTheDerivativesOfTheCurrentsOverTheGrid) {
    for (bool pmos : {false, true}) {
        const std::vector<Parm> card = CardParms(pmos ? "pch" : "nch");
        for (const Variant& v : Variants()) {
            const Fixture fx = B3Fixture(std::string(pmos ? "p " : "n ") + v.label, pmos,
                                         With(card, v.model), With(kGeometry, v.inst));
            const std::vector<Bias> grid = Grid(pmos);
            for (size_t k = 0; k < grid.size(); k++) {
                const std::string where = fx.label + " at bias " + std::to_string(k);
                DevBench b;
                fx.build(b);
                b.Setup();
                const std::vector<Real> x = devcheck::BiasVector(b, fx, grid[k]);
                // At vds = 0 exactly the model sets the effective drain voltages and their
                // derivatives to 0 and changes orientation, so a central difference across
                // it is no derivative: only Kirchhoff's law is checked there.
                const bool vds0 = grid[k][0].second == grid[k][2].second;
                if (!vds0) devcheck::CheckJacobian(b, x, kDc, 2e-6, where + " (dc)");
                Kcl(b, x, kDc, where + " (dc)");
                devcheck::PrepareTransient(b, x, 1e-11);
                if (!vds0) devcheck::CheckJacobian(b, x, kTran, v.rel, where + " (tran)");
                Kcl(b, x, kTran, where + " (tran)");
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
}

// Where the processor has AVX2 the evaluation runs its AVX2 build: every field it writes and
// every result equal the baseline build's to the bit, over both orientations, the regions and
// the charge models (a fused multiply-add or a reordered sum would change the last bits).
TEST(Bsim3Bench, TheAvx2EvaluationIsTheBaselineOneToTheBit) {
    if (!DualAvx2Form()) GTEST_SKIP() << "no AVX2 build here: both are the baseline one";
    for (bool pmos : {false, true})
        for (int capmod : {0, 1, 2, 3}) {
            SCOPED_TRACE(std::string(pmos ? "p capmod " : "n capmod ") + std::to_string(capmod));
            DevBench bench;
            auto* m = static_cast<sBSIM3model*>(B3Model(
                bench, pmos, With(CardParms(pmos ? "pch" : "nch"), {{"capmod", Real(capmod)}}),
                "mod"));
            auto* h = static_cast<sBSIM3instance*>(B3Inst(bench, m, "m1", kGeometry));
            bench.Setup();
            for (Real vds : {0.0, 0.05, 0.6, 1.8})
                for (Real vgs : {-0.3, 0.2, 0.5, 1.2})
                    for (Real vbs : {-0.9, 0.0, 0.3})
                        for (bool charges : {false, true}) {
                            h->keptBody.valid = false;
                            sBSIM3instance base = *h;
                            sB3evalOut fast{}, slow{};
                            BSIM3evaluate(m, h, bench.ckt, vds, vgs, vbs, charges, &fast);
                            BSIM3evaluateBaseline(m, &base, bench.ckt, vds, vgs, vbs, charges, &slow);
                            EXPECT_TRUE(devcheck::SameBits(fast, slow))
                                << vds << " " << vgs << " " << vbs << " " << charges;
                            EXPECT_TRUE(devcheck::SameBits(*h, base))
                                << vds << " " << vgs << " " << vbs << " " << charges;
                        }
        }
}

TEST(Bsim3Bench, PchannelIsTheMirrorOfNchannel) {
    std::vector<Parm> n = CardParms("nch");
    std::vector<Parm> p = n;
    for (Parm& q : p) {
        const std::string k = q.keyword;
        if (k == "vth0" || k == "lvth0" || k == "wvth0" || k == "pvth0") q.value = -q.value;
    }
    const std::vector<std::string> nodes = {"d", "g", "s", "b"};
    for (const Variant& v : {Variant{"plain", {}, {}}, Variant{"nqsmod, rsh", {}, {{"nqsmod", 1}, {"nrd", 1.0}}}})
        for (const Bias& bias : Grid(false)) {
            for (long mode : {kDc, kTran})
                devcheck::CheckMirror(B3Fixture(v.label, false, n, With(kGeometry, v.inst)),
                                      B3Fixture(v.label, true, p, With(kGeometry, v.inst)), bias,
                                      nodes, mode);
        }
}

TEST(Bsim3Bench, MultiplicityTwoIsTwoInParallelAndEightThreadsLoadWhatOneLoads) {
    const std::vector<std::string> nodes = {"d", "g", "s", "b"};
    for (bool pmos : {false, true}) {
        const std::vector<Parm> card = CardParms(pmos ? "pch" : "nch");
        Fixture twice = B3Fixture("m=2", pmos, card, With(kGeometry, {{"m", 2.0}, {"nrd", 1.0}}));
        Fixture parallel = B3Fixture("two", pmos, card, With(kGeometry, {{"nrd", 1.0}}), 2);
        for (Fixture* f : {&twice, &parallel})
            f->build = [inner = f->build](DevBench& b) {
                b.ckt->CKTgmin = 0.0;
                inner(b);
            };
        for (const Bias& bias : Grid(pmos)) {
            devcheck::CheckMultiplicity(twice, parallel, bias, nodes, kDc);
            devcheck::CheckMultiplicity(twice, parallel, bias, nodes, kTran);
        }
        Fixture many = B3Fixture("forty", pmos, card, With(kGeometry, {{"nrd", 1.0}, {"nqsmod", 1}}), 40);
        const Real s = pmos ? -1.0 : 1.0;
        devcheck::CheckThreads(many, At(s * 1.0, s * 0.9, s * -0.2), kDc);
        devcheck::CheckThreads(many, At(s * 1.0, s * 0.9, s * -0.2), kTran);
    }
}

// The AC load's real parts are the DC conductances and its imaginary parts at omega = 1 the
// charge derivatives: the transient stamps of a backward-Euler step h less the DC ones, times
// h. Both sides are verified against differences of the currents by the test above.
TEST(Bsim3Bench, AcAdmittancesAreTheDcConductancesAndTheChargeDerivatives) {
    for (bool pmos : {false, true})
        for (const Variant& v : Variants()) {
            // The charge node's relaxation conductance takes the drift part only with charges
            // (transient, AC), so its DC and transient stamps do not separate as above.
            if (std::string(v.label) == "nqsmod") continue;
            const Fixture fx = B3Fixture(v.label, pmos, With(CardParms(pmos ? "pch" : "nch"), v.model),
                                         With(kGeometry, v.inst));
            for (const Bias& bias : Grid(pmos)) {
                DevBench b;
                fx.build(b);
                b.Setup();
                const std::vector<Real> x = devcheck::BiasVector(b, fx, bias);
                const devcheck::Eval dc = devcheck::Evaluate(b, x, kDc);
                const Real h = 1e-9;
                devcheck::PrepareTransient(b, x, h);
                const devcheck::Eval tr = devcheck::Evaluate(b, x, kTran);
                devcheck::Evaluate(b, x, MODEDCOP | INITSMSIG);
                b.ckt->CKTomega = 1.0;
                b.AcLoad();
                const int n = devcheck::Size(b);
                for (int i = 1; i <= n; i++) {
                    Real gscale = 0.0, cscale = 0.0;
                    for (int j = 1; j <= n; j++) {
                        gscale = std::max(gscale, std::fabs(dc.G[size_t(i)][size_t(j)]));
                        cscale = std::max(cscale, std::fabs(tr.G[size_t(i)][size_t(j)] -
                                                            dc.G[size_t(i)][size_t(j)]) * h);
                    }
                    for (int j = 1; j <= n; j++) {
                        const Real re = b.Has(i, j) ? b.M(i, j) : Real(0.0);
                        const Real im = b.Has(i, j) ? b.Mi(i, j) : Real(0.0);
                        const Real c = (tr.G[size_t(i)][size_t(j)] - dc.G[size_t(i)][size_t(j)]) * h;
                        EXPECT_NEAR(double(re), double(dc.G[size_t(i)][size_t(j)]), double(1e-12 * gscale))
                            << v.label << " conductance " << i << "," << j;
                        // The companion conductance is formed from h in the transient and the
                        // difference loses some digits of the DC part: 1e-9 of the row.
                        EXPECT_NEAR(double(im), double(c), double(1e-9 * cscale) + 1e-30)
                            << v.label << " capacitance " << i << "," << j;
                    }
                }
                if (::testing::Test::HasFailure()) return;
            }
        }
}

// ---- Tables -------------------------------------------------------------------------------

// The field of every plain model keyword by name, from the record's own lists.
std::map<std::string, Real sBSIM3model::*> RecordFields() {
    std::map<std::string, Real sBSIM3model::*> f;
#define B3T_R(n, id) f[#n] = &sBSIM3model::n;
#define B3T_LWP(n, id) f["l" #n] = &sBSIM3model::l##n; f["w" #n] = &sBSIM3model::w##n; f["p" #n] = &sBSIM3model::p##n;
    B3_REALS(B3T_R) B3_REALS2(B3T_R) B3_NOISE(B3T_R) B3_EXTRA(B3T_R) B3_BINNED(B3T_LWP)
#undef B3T_R
#undef B3T_LWP
    return f;
}

TEST(Bsim3Tables, EveryModelKeywordAliasAndBinningPrefix) {
    ASSERT_EQ(438, B3info.numModelParms);
    ASSERT_EQ(13, B3info.numInstanceParms);
    std::set<int> ids;
    std::map<std::string, int> byKey;
    int reals = 0, ints = 0, flags = 0, texts = 0;
    for (int k = 0; k < B3info.numModelParms; k++) {
        const sIFparm& p = BSIM3mPTable[k];
        ids.insert(p.id);
        EXPECT_TRUE(byKey.emplace(p.keyword, p.id).second) << p.keyword;
        EXPECT_GE(p.id, 101);
        EXPECT_LE(p.id, 724);
        switch (p.dataType) {
            case IF_REAL: reals++; break;
            case IF_INTEGER: ints++; break;
            case IF_FLAG: flags++; break;
            case IF_STRING: texts++; break;
            default: ADD_FAILURE() << p.keyword;
        }
    }
    EXPECT_EQ(427u, ids.size());
    EXPECT_EQ(420, reals);
    EXPECT_EQ(14, ints);
    EXPECT_EQ(2, flags);
    EXPECT_EQ(2, texts);
    // The table's order: selectors first, the binning blocks after the plain reals.
    EXPECT_STREQ("capmod", BSIM3mPTable[0].keyword);
    EXPECT_STREQ("version", BSIM3mPTable[6].keyword);
    EXPECT_STREQ("dtoxcv", BSIM3mPTable[437].keyword);
    const std::pair<const char*, const char*> aliases[] = {
        {"npeak", "nch"}, {"vtho", "vth0"}, {"lvtho", "lvth0"}, {"wvtho", "wvth0"},
        {"pvtho", "pvth0"}, {"t_measured", "tnom"}, {"php", "pbsw"}, {"ld", "lint"},
        {"wd", "wint"}, {"n", "nj"}, {"jssw", "jsw"}};
    for (const auto& [a, b] : aliases) EXPECT_EQ(byKey.at(a), byKey.at(b)) << a;
    // Ids that stored decks and the card parser's binning rely on.
    const std::pair<const char*, int> partIds[] = {
        {"capmod", 101}, {"mobmod", 103}, {"tox", 105}, {"nch", 118}, {"ngate", 120},
        {"version", 193}, {"dtoxcv", 214}, {"lnch", 263}, {"lvth0", 292}, {"wnch", 393},
        {"pnch", 523}, {"tnom", 651}, {"lmin", 675}, {"wmax", 684}, {"nmos", 664},
        {"pmos", 665}, {"alpha1", 199}, {"ijth", 198}, {"xl", 703}, {"cgson12a", 717},
        {"mfg", 724}, {"voffcv", 208}, {"pvoffcv", 606}, {"lintnoi", 209}, {"nqsmod", 211}};
    for (const auto& [k, id] : partIds) EXPECT_EQ(id, byKey.at(k)) << k;
    // Each binned base name has its l, w and p forms 130 apart.
    const std::map<std::string, Real sBSIM3model::*> fields = RecordFields();
    int binned = 0;
    for (const auto& [key, id] : byKey) {
        if (key[0] != 'l' || !byKey.count("w" + key.substr(1)) || !byKey.count("p" + key.substr(1)) ||
            id < 251 || id > 346)
            continue;
        binned++;
        EXPECT_EQ(id + 130, byKey.at("w" + key.substr(1))) << key;
        EXPECT_EQ(id + 260, byKey.at("p" + key.substr(1))) << key;
    }
    EXPECT_EQ(84, binned);

    // Every real keyword stores its value in the field of its name (an alias in its first
    // keyword's field) and sets that id's given flag; the doping and tnom conversions apply.
    const std::map<std::string, std::string> aliasOf(std::begin(aliases), std::end(aliases));
    const std::set<std::string> notStored = {"lmin", "lmax", "wmin", "wmax", "vds", "ron",
                                             "qg", "xl", "xw", "ldif", "hdif", "cta", "ctp",
                                             "pta", "ptp", "cgson12a"};
    int stored = 0;
    for (const auto& [key, id] : byKey) {
        const sIFparm* row = nullptr;
        for (int k = 0; k < B3info.numModelParms; k++)
            if (key == BSIM3mPTable[k].keyword) row = &BSIM3mPTable[k];
        if (row->dataType != IF_REAL) continue;
        DevBench b;
        auto* m = static_cast<sBSIM3model*>(b.Model(DEV_B3, "mod"));
        LogCapture log;
        uIFvalue v{};
        v.rValue = 0.625;
        ASSERT_EQ(OK, B3info.mParam(id, &v, m)) << key;
        if (notStored.count(key)) {
            const bool logged = log.Text().find("Ignoring BSIM parameter") != std::string::npos;
            EXPECT_EQ(key != "lmin" && key != "lmax" && key != "wmin" && key != "wmax" &&
                          key != "vds" && key != "ron" && key != "qg",
                      logged)
                << key;
            EXPECT_FALSE(m->given(id)) << key;
            continue;
        }
        const std::string field = aliasOf.count(key) ? aliasOf.at(key) : key;
        ASSERT_TRUE(fields.count(field)) << key;
        const Real expect = field == "tnom" ? 0.625 + 273.15 : 0.625;
        EXPECT_EQ(expect, m->*(fields.at(field))) << key;
        if (key != "dtoxcv") {
            EXPECT_TRUE(m->given(id)) << key;
        }
        stored++;
    }
    EXPECT_EQ(404, stored);
    // Converted doping, exactly at and above the limits.
    DevBench b;
    auto* m = static_cast<sBSIM3model*>(b.Model(DEV_B3, "mod"));
    auto set = [&](const char* k, Real x) {
        uIFvalue v{};
        v.rValue = x;
        EXPECT_EQ(OK, B3info.mParam(DevBench::Id(DEV_B3, k, true), &v, m));
    };
    set("nch", 1e20);
    EXPECT_EQ(1e20, m->nch);
    set("npeak", 2e20);
    EXPECT_DOUBLE_EQ(2e14, double(m->nch));
    set("lnch", 3e21);
    EXPECT_DOUBLE_EQ(3e15, double(m->lnch));
    set("ngate", 1e23);
    EXPECT_EQ(1e23, m->ngate);
    set("pngate", 5e23);
    EXPECT_DOUBLE_EQ(5e17, double(m->pngate));
    uIFvalue v{};
    EXPECT_EQ(E_BADPARM, B3info.mParam(102, &v, m));
    EXPECT_EQ(E_BADPARM, B3info.mParam(100, &v, m));
    EXPECT_EQ(E_BADPARM, B3info.mParam(725, &v, m));
    // The flags: a zero value leaves the type alone.
    v.iValue = 0;
    EXPECT_EQ(OK, B3info.mParam(B3M_pmos, &v, m));
    EXPECT_FALSE(m->given(B3M_type));
    v.iValue = 1;
    EXPECT_EQ(OK, B3info.mParam(B3M_pmos, &v, m));
    EXPECT_EQ(-1, m->type);
    LogCapture log;
    v.iValue = 2;
    EXPECT_EQ(OK, B3info.mParam(DevBench::Id(DEV_B3, "acm", true), &v, m));
    EXPECT_EQ(OK, B3info.mParam(DevBench::Id(DEV_B3, "sfvtflag", true), &v, m));
    EXPECT_EQ("Ignoring BSIM parameter ACM\nIgnoring BSIM parameter SFVTFLAGl\n", log.Text());
}

TEST(Bsim3Tables, InstanceParametersAndTheIcVector) {
    DevBench b;
    sGENmodel* m = b.Model(DEV_B3, "mod");
    auto* h = static_cast<sBSIM3instance*>(b.InstOn(m, "m1", {"d", "g", "s", "b"}));
    const std::pair<const char*, Real sBSIM3instance::*> reals[] = {
        {"l", &sBSIM3instance::l},   {"w", &sBSIM3instance::w},   {"ad", &sBSIM3instance::ad},
        {"as", &sBSIM3instance::as}, {"pd", &sBSIM3instance::pd}, {"ps", &sBSIM3instance::ps},
        {"nrd", &sBSIM3instance::nrd}, {"nrs", &sBSIM3instance::nrs}, {"m", &sBSIM3instance::m}};
    Real x = 1.0;
    for (const auto& [k, f] : reals) {
        EXPECT_EQ(OK, DevBench::Set(h, k, x));
        EXPECT_EQ(x, h->*f) << k;
        x += 1.0;
    }
    EXPECT_EQ(OK, DevBench::SetVec(h, "ic", {1.0, 2.0}));
    EXPECT_EQ(1.0, h->icVds);
    EXPECT_EQ(2.0, h->icVgs);
    EXPECT_FALSE(h->given(B3I_icVbs));
    EXPECT_THROW(DevBench::SetVec(h, "ic", {1.0, 2.0, 3.0, 4.0}), SpiceUnwind);
    EXPECT_EQ(OK, DevBench::SetVec(h, "ic", {4.0, 5.0, 6.0}));
    EXPECT_EQ(6.0, h->icVbs);
    EXPECT_TRUE(h->given(B3I_icVbs));
    uIFvalue v{};
    v.rValue = 0.5;
    EXPECT_EQ(OK, B3info.param(B3_IC_VGS, &v, h));
    EXPECT_EQ(0.5, h->icVgs);
    EXPECT_EQ(E_BADPARM, B3info.param(17, &v, h));
    EXPECT_EQ(OK, DevBench::SetFlag(h, "off"));
    EXPECT_EQ(1, h->off);
    EXPECT_TRUE(B3info.nonlinear(m));
}

// ---- Setup and temperature ----------------------------------------------------------------

struct One {
    DevBench b;
    sBSIM3model* m;
    sBSIM3instance* h;
    One(bool pmos, const std::vector<Parm>& model, const std::vector<Parm>& inst = kGeometry) {
        m = static_cast<sBSIM3model*>(B3Model(b, pmos, model, "mod"));
        h = static_cast<sBSIM3instance*>(B3Inst(b, m, "m1", inst));
    }
};

TEST(Bsim3Setup, DefaultsByChannelTypeMobilityModelAndOverlaps) {
    {
        One n(false, {{"tox", 1e-8}});
        n.b.Setup();
        EXPECT_EQ(0.7, n.m->vth0);
        EXPECT_EQ(0.067, n.m->u0);
        EXPECT_EQ(1.0e20, n.m->noia);
        EXPECT_EQ(-4.65e-11, n.m->uc);
        EXPECT_EQ(3, n.m->capmod);
        EXPECT_EQ(1, n.m->mobmod);
        EXPECT_EQ(1e-8, n.m->toxm);
        EXPECT_EQ(Real(3.453133e-11) / Real(1e-8), n.m->cox);
        EXPECT_EQ(Real(2.1983327441279408e-11) * std::log(Real(1.0) + Real(4.0e-7) / Real(1e-8)), n.m->cf);
        EXPECT_EQ(0.6 * n.m->xj * n.m->cox, n.m->cgdo);
        EXPECT_EQ(1.0, n.m->gdsnoi);
        EXPECT_EQ(300.15, n.m->tnom);
        EXPECT_EQ(BSIM3version, n.m->version);
        EXPECT_EQ(n.m->drout, n.m->dsub);
        EXPECT_EQ(0.0, n.m->lk1);  // no default for the body-effect coefficients
    }
    {
        One p(true, {{"mobmod", 3}, {"lint", 2e-8}});
        p.b.Setup();
        EXPECT_EQ(-0.7, p.m->vth0);
        EXPECT_EQ(0.025, p.m->u0);
        EXPECT_EQ(-0.0465, p.m->uc);
        EXPECT_EQ(-0.056, p.m->uc1);
        EXPECT_EQ(1.4e-12, p.m->noic);
        EXPECT_EQ(2e-8, p.m->dlc);
        EXPECT_EQ(0.6 * p.m->xj * p.m->cox, p.m->cgdo);  // dlc defaulted, not given
    }
    {
        One n(false, {{"dlc", 1e-8}, {"cgdl", 1e-11}});
        n.b.Setup();
        EXPECT_EQ(1e-8 * n.m->cox - 1e-11, n.m->cgdo);
    }
    {
        LogCapture log;
        One n(false, {{"acnqsmod", 2}}, With(kGeometry, {{"acnqsmod", 5}}));
        n.b.Setup();
        EXPECT_EQ(0, n.m->acnqsmod);
        EXPECT_EQ(0, n.h->acnqsmod);
        const std::string t = log.Text();
        EXPECT_NE(std::string::npos, t.find("Warning: acnqsMod has been set to its default value: 0.\n"));
        EXPECT_NE(std::string::npos, t.find("Warning: acnqsMod has been set to its global value 0.\n"));
    }
}

TEST(Bsim3Setup, InternalNodesStatesAndMultiplicity) {
    {
        One n(false, {{"rsh", 10.0}}, With(kGeometry, {{"nrs", 2.0}}));
        n.b.Setup();
        EXPECT_EQ(n.h->drainNode(), n.h->drainPrimeNode());  // rsh without nrd
        EXPECT_NE(n.h->sourceNode(), n.h->sourcePrimeNode());
        EXPECT_EQ(0, n.h->chargeNode());
        EXPECT_EQ(B3numStates, n.b.numStates);
    }
    {
        One n(false, {{"rd", 5.0}, {"nqsmod", 1}});
        n.b.Setup();
        EXPECT_NE(n.h->drainNode(), n.h->drainPrimeNode());
        EXPECT_EQ(n.h->sourceNode(), n.h->sourcePrimeNode());
        EXPECT_NE(0, n.h->chargeNode());
        EXPECT_EQ(Real(1.0) / Real(5.0), n.h->drainConductance);
        EXPECT_EQ(0.0, n.h->sourceConductance);
    }
    {
        One n(false, {}, With(kGeometry, {{"m", -1.0}}));
        EXPECT_EQ("M1: m=-1 mfactor must be positive definite.", RunError([&] { n.b.Setup(); }));
    }
}

TEST(Bsim3Temp, SizeRecordsBinningAndBodyEffect) {
    DevBench b;
    sGENmodel* gm = B3Model(b, false, CardParms("nch"), "nch");
    auto* a = static_cast<sBSIM3instance*>(B3Inst(b, gm, "ma", kGeometry));
    auto* c = static_cast<sBSIM3instance*>(B3Inst(b, gm, "mc", kGeometry));
    auto* d = static_cast<sBSIM3instance*>(
        B3Inst(b, gm, "md", With(kGeometry, {{"w", std::nextafter(2e-6, 1.0)}})));
    b.Setup();
    EXPECT_EQ(a->sizeParam, c->sizeParam);
    EXPECT_NE(a->sizeParam, d->sizeParam);
    const auto* m = static_cast<sBSIM3model*>(gm);
    const sBSIM3sizeParam* p = a->sizeParam;
    EXPECT_NEAR(double(p->vth0), double(m->vth0 + m->lvth0 * 1e-6 / p->leff +
                                        m->wvth0 * 1e-6 / p->weff +
                                        m->pvth0 * 1e-12 / (p->leff * p->weff)),
                1e-15);
    // u0 given in cm^2/Vs is binned, then taken in m^2/Vs.
    EXPECT_NEAR(double(p->u0), double((m->u0 + m->lu0 * 1e-6 / p->leff + m->wu0 * 1e-6 / p->weff) / 1e4),
                1e-15);
    EXPECT_EQ(p->cgdo, a->cgdo);
    {
        LogCapture log;
        One n(false, {{"k2", -0.02}, {"nsub", 1e17}, {"pb", 0.05}});
        n.b.Setup();
        EXPECT_EQ(0.53, n.h->sizeParam->k1);
        const std::string t = log.Text();
        EXPECT_NE(std::string::npos, t.find("Warning: k1 should be specified with k2.\n"));
        EXPECT_NE(std::string::npos, t.find("Warning: nsub is ignored because k1 or k2 is given.\n"));
        EXPECT_NE(std::string::npos, t.find("Given pb is less than 0.1. Pb is set to 0.1.\n"));
        EXPECT_EQ(0.1, n.m->pb);
    }
    {
        // Neither vth0 nor vfb: vfb = -1 and vth0 from it; vbsc between -30 and -3.
        DevBench b2;
        sGENmodel* m2 = b2.Model(DEV_B3, "mod");
        B3Inst(b2, m2, "m1", kGeometry);
        b2.Setup();
        const auto* h2 = static_cast<sBSIM3instance*>(m2->GENinstances);
        EXPECT_EQ(-1.0, h2->sizeParam->vfb);
        EXPECT_LE(h2->sizeParam->vbsc, -3.0);
        EXPECT_GE(h2->sizeParam->vbsc, -30.0);
    }
}

// Heating lowers the strong-inversion current (mobility) and the threshold, and raises the
// junction leakage; the temperature clamps of the junction parameters log their messages.
TEST(Bsim3Temp, TemperatureDirectionAndJunctionClamps) {
    auto at = [](Real T, Real* id, Real* von, Real* leak) {
        const Fixture fx = B3Fixture("temp", false, CardParms("nch"));
        DevBench b;
        fx.build(b);
        b.ckt->CKTtemp = T;
        b.Setup();
        const devcheck::Eval e = devcheck::Evaluate(b, devcheck::BiasVector(b, fx, At(1.5, 1.8, -0.5)), kDc);
        *id = e.f[size_t(b.Node("d"))];
        const auto* h = static_cast<const sBSIM3instance*>(b.ckt->CKThead[DEV_B3]->GENinstances);
        *von = h->von;
        *leak = h->cbs;
    };
    Real id1, v1, l1, id2, v2, l2;
    at(300.15, &id1, &v1, &l1);
    at(400.15, &id2, &v2, &l2);
    EXPECT_LT(std::fabs(id2), std::fabs(id1));
    EXPECT_LT(v2, v1);
    EXPECT_LT(l2, l1);  // the reverse current grows (more negative)
    {
        LogCapture log;
        One n(false, {{"tcj", -0.02}, {"tpbsw", 0.02}, {"tpb", 0.01}});
        n.b.ckt->CKTtemp = 400.15;
        n.b.Setup();
        EXPECT_EQ(0.0, n.m->unitAreaTempJctCap);
        EXPECT_EQ(0.01, n.m->phiBSW);
        EXPECT_EQ(0.01, n.m->phiB);
        const std::string t = log.Text();
        EXPECT_NE(std::string::npos, t.find("Temperature effect has caused cj to be negative. Cj is clamped to zero.\n"));
        EXPECT_NE(std::string::npos, t.find("Temperature effect has caused pbsw to be less than 0.01. Pbsw is clamped to 0.01.\n"));
        EXPECT_NE(std::string::npos, t.find("Temperature effect has caused pb to be less than 0.01. Pb is clamped to 0.01.\n"));
    }
}

// The instance keeps what its last load derived from the body bias and the junction voltages;
// a temperature pass between two loads at the same bias must give what a fresh instance at the
// new temperature gives, to the bit (the body at the source, so the kept values are reused).
TEST(Bsim3Temp, ATemperaturePassRenewsWhatTheLoadKeeps) {
    const Fixture fx = B3Fixture("kept", false, CardParms("nch"));
    auto fresh = [&](Real T) {
        DevBench b;
        fx.build(b);
        b.ckt->CKTtemp = T;
        b.Setup();
        return devcheck::Evaluate(b, devcheck::BiasVector(b, fx, At(1.2, 1.0, 0.0)), kTran);
    };
    DevBench b;
    fx.build(b);
    b.Setup();
    const std::vector<Real> x = devcheck::BiasVector(b, fx, At(1.2, 1.0, 0.0));
    const devcheck::Eval cold = devcheck::Evaluate(b, x, kTran);
    b.ckt->CKTtemp = 400.15;
    b.Temp();
    const devcheck::Eval hot = devcheck::Evaluate(b, x, kTran);
    const devcheck::Eval want = fresh(400.15);
    const size_t d = size_t(b.Node("d"));
    EXPECT_NE(cold.f[d], hot.f[d]);  // the temperature moves the drain current
    ASSERT_EQ(want.f.size(), hot.f.size());
    for (size_t i = 0; i < want.f.size(); i++) EXPECT_EQ(want.f[i], hot.f[i]) << "row " << i;
    ASSERT_EQ(want.G.size(), hot.G.size());
    for (size_t i = 0; i < want.G.size(); i++)
        for (size_t j = 0; j < want.G[i].size(); j++)
            EXPECT_EQ(want.G[i][j], hot.G[i][j]) << "entry " << i << ", " << j;
}

// ---- Checks --------------------------------------------------------------------------------

TEST(Bsim3Check, VersionsAcceptedForTheImplementedOne) {
    const std::pair<const char*, bool> rows[] = {
        {"", true},       {"3.3.0", true}, {"3.3", true},   {"3", true},    {"3.3.0.0", true},
        {" 3.3.0 ", true}, {"3.2.4", true}, {"3.1", true},   {"3.30", false}, {"3.24", false},
        {"3.3.1", false}, {"3.3.0.1", false}, {"4.0", false}, {"2.9", false}, {"v3", false}};
    for (const auto& [given, ok] : rows) EXPECT_EQ(ok, IsRecognizedBSIMversion(BSIM3version, given)) << given;
    EXPECT_TRUE(IsRecognizedBSIMversion(BSIM3version, nullptr));
}

// One out-of-range parameter each: the text the check writes and whether the run ends.
TEST(Bsim3Check, MessagesOfOutOfRangeValuesAsATable) {
    struct Row {
        std::vector<Parm> model, inst;
        const char* message;
        bool fatal;
    } rows[] = {
        {{{"toxm", -1e-9}}, {}, "Fatal: Toxm = -1e-09 is not positive.\n", true},
        {{{"nlx", -1e-6}}, {}, "Fatal: Nlx = -1e-06 is less than -Leff.\n", true},
        {{{"lintnoi", 1e-6}}, {}, "Fatal: Lintnoi = 1e-06 is too large - Leff for noise is negative.\n", true},
        {{{"nch", -1.0}}, {}, "Fatal: Nch = -1 is not positive.\n", true},
        {{{"ngate", -1.0}}, {}, "Fatal: Ngate = -1 is not positive.\n", true},
        {{{"ngate", 2e31}}, {}, "Fatal: Ngate = 2e+25 is too high.\n", true},
        {{{"xj", 0.0}}, {}, "Fatal: Xj = 0 is not positive.\n", true},
        {{{"dvt1w", -1.0}}, {}, "Fatal: Dvt1w = -1 is negative.\n", true},
        {{{"dsub", -1.0}}, {}, "Fatal: Dsub = -1 is negative.\n", true},
        {{{"u0", -0.01}}, {}, "Fatal: u0 at current temperature = -0.01 is not positive.\n", true},
        {{{"delta", -0.1}}, {}, "Fatal: Delta = -0.1 is less than zero.\n", true},
        {{{"vsat", -1.0}}, {}, "Fatal: Vsat at current temperature = -1 is not positive.\n", true},
        {{{"pclm", 0.0}}, {}, "Fatal: Pclm = 0 is not positive.\n", true},
        {{{"drout", -1.0}}, {}, "Fatal: Drout = -1 is negative.\n", true},
        {{{"ijth", -1.0}}, {}, "Fatal: Ijth = -1 cannot be negative.\n", true},
        {{{"clc", -1.0}}, {}, "Fatal: Clc = -1 is negative.\n", true},
        {{{"pscbe2", 0.0}}, {}, "Warning: Pscbe2 = 0 is not positive.\n", false},
        {{}, {{"pd", 1e-7}}, "Warning: Pd = 1e-07 is less than W.\n", false},
        {{{"noff", 5.0}}, {}, "Warning: Noff = 5 is too large.\n", false},
        {{{"voffcv", -0.6}}, {}, "Warning: Voffcv = -0.6 is too small.\n", false},
        {{{"moin", 3.0}}, {}, "Warning: Moin = 3 is too small.\n", false},
        {{{"acde", 0.01}}, {}, "Warning:  Acde = ", false},
        {{{"version", 3.31}}, {}, "Warning: Corvena supports BSIM3 version 3.3.0. Your model specified an unrecognized version: 3.31\n", false},
        {{{"paramchk", 1}, {"a2", 2.0}}, {}, "Warning: A2 = 2 is larger than 1. Setting A2 1 and A1 to 0.\n", false},
        {{{"paramchk", 1}, {"rdsw", -5.0}}, {}, "Warning: Rdsw = -5 is negative. Setting to zero.\n", false},
        {{{"paramchk", 1}, {"nch", 1e15}}, {}, "Warning: Nch = 1e+15 may be too small.\n", false},
        {{{"paramchk", 1}, {"tox", 5e-10}}, {}, "Warning: Tox = 5e-10 is less than 10\xC5.\n", false},
        {{{"paramchk", 1}, {"cgdo", -1e-10}}, {}, "Warning: cgdo = -1e-10 is negative. Setting to zero.\n", false},
        {{{"paramchk", 1}, {"dtoxcv", 2e-8}}, {}, "Error: tox - dtoxcv <= 0.  Setting dtoxcv equal to zero.\n", false},
    };
    for (const Row& r : rows) {
        DevBench b;
        sGENmodel* m = b.Model(DEV_B3, "mod");
        for (const Parm& p : r.model) {
            uIFvalue v{};
            const int id = DevBench::Id(DEV_B3, p.keyword, true);
            if (id == B3M_version) v.sValue = strdup("3.31");
            else if (IsSelector(p.keyword)) v.iValue = int(p.value);
            else v.rValue = p.value;
            ASSERT_EQ(OK, B3info.mParam(id, &v, m)) << p.keyword;
        }
        B3Inst(b, m, "m1", With(kGeometry, r.inst));
        LogCapture log;
        const std::string error = RunError([&] { b.Setup(); });
        const std::string text = log.Text();
        EXPECT_NE(std::string::npos, text.find(r.message)) << r.message << "\n--- log:\n" << text;
        EXPECT_EQ(r.fatal, error == "Fatal error(s) detected during BSIM3V3.2 parameter checking "
                                    "for M1 in model mod")
            << r.message << ": " << error;
    }
    // The paramchk resets reach the record: a2 and a1, and the model's cgdo.
    One n(false, {{"paramchk", 1}, {"a2", 2.0}, {"a1", 0.1}, {"cgdo", -1e-10}});
    LogCapture log;
    n.b.Setup();
    EXPECT_EQ(1.0, n.h->sizeParam->a2);
    EXPECT_EQ(0.0, n.h->sizeParam->a1);
    EXPECT_EQ(0.0, n.m->cgdo);
}

// Bad input ends in a message naming the card, never in a NaN in the matrix.
TEST(Bsim3BadInput, GeometryAndExtremesEndInAMessageOrFiniteStamps) {
    const std::pair<std::vector<Parm>, const char*> geometry[] = {
        {{{"l", 0.0}, {"w", 1e-6}}, "BSIM3: mosfet M1, model mod: Effective channel length <= 0"},
        {{{"l", -1e-6}, {"w", 1e-6}}, "BSIM3: mosfet M1, model mod: Effective channel length <= 0"},
        // The length reduction divides by the width too, so a zero width fails the length test.
        {{{"l", 1e-6}, {"w", 0.0}}, "BSIM3: mosfet M1, model mod: Effective channel length <= 0"},
        {{{"l", 1e-6}, {"w", -1e-6}}, "BSIM3: mosfet M1, model mod: Effective channel width <= 0"},
    };
    for (const auto& [inst, message] : geometry) {
        DevBench b;
        sGENmodel* m = b.Model(DEV_B3, "mod");
        B3Inst(b, m, "m1", inst);
        EXPECT_EQ(message, RunError([&] { b.Setup(); }));
    }
    {
        DevBench b;
        sGENmodel* m = b.Model(DEV_B3, "mod");
        B3Inst(b, m, "m1", {{"l", 1e-6}, {"w", 1e-6}});
        uIFvalue v{};
        v.rValue = 0.5e-6;
        ASSERT_EQ(OK, B3info.mParam(B3M_dlc, &v, m));
        EXPECT_EQ("BSIM3: mosfet M1, model mod: Effective channel length for C-V <= 0",
                  RunError([&] { b.Setup(); }));
    }
    const std::vector<Parm> card = CardParms("nch");
    const std::vector<std::vector<Parm>> extremes = {
        {{"vth0", 5.0}},    {{"vth0", -3.0}},  {{"u0", 1e-6}},     {{"u0", 5000.0}},
        {{"vsat", 1.0}},    {{"ua", 1e-5}},    {{"ua", -1e-6}},    {{"k1", 0.0}},
        {{"k2", 2.0}},      {{"eta0", 50.0}},  {{"eta0", -5.0}},   {{"nfactor", -50.0}},
        {{"voff", 20.0}},   {{"rdsw", 1e9}},   {{"a1", 50.0}},     {{"a2", 1e-3}},
        {{"keta", -5.0}},   {{"pvag", -50.0}}, {{"pclm", 1e-20}},  {{"delta", 1e-12}},
        {{"alpha0", 1.0}},  {{"beta0", 1e-3}}, {{"ngate", 1.1e18}}, {{"dvt0", 1e3}},
        {{"acde", 1e-6}},   {{"cj", 1e3}},     {{"mj", 0.98}},     {{"js", 1e3}},
        {{"dsub", 1e3}},    {{"dwg", 1e-6}},   {{"prwg", -50.0}},  {{"moin", 1e-6}},
    };
    for (const auto& e : extremes) {
        const Fixture fx = B3Fixture(std::string(e[0].keyword) + "=" + std::to_string(double(e[0].value)),
                                     false, With(card, e));
        DevBench b;
        fx.build(b);
        const std::string error = RunError([&] { b.Setup(); });
        if (error != "(no error)") {
            EXPECT_NE(std::string::npos, error.find("model nch")) << fx.label << ": " << error;
            continue;
        }
        for (const Bias& bias : Grid(false))
            for (long mode : {kDc, kTran}) {
                const devcheck::Eval ev = devcheck::Evaluate(b, devcheck::BiasVector(b, fx, bias), mode);
                EXPECT_TRUE(devcheck::AllFinite(ev)) << fx.label;
            }
    }
}

// ---- Noise and terminal currents -----------------------------------------------------------

// The five noise values of one instance at a DC bias with a unit adjoint at the drain.
std::vector<Real> NoiseAt(const std::vector<Parm>& model, const std::vector<Parm>& inst) {
    const Fixture fx = B3Fixture("noise", false, model, inst);
    DevBench b;
    fx.build(b);
    b.Setup();
    devcheck::Evaluate(b, devcheck::BiasVector(b, fx, At(1.0, 0.9, 0.0)), kDc);
    devcheck::Evaluate(b, devcheck::BiasVector(b, fx, At(1.0, 0.9, 0.0)), MODEDCOP | INITSMSIG);
    for (Real& r : b.rhs) r = 0.0;
    for (Real& r : b.spare) r = 0.0;
    // The adjoint: 1 at the drain, 0.8 inside its series resistance.
    b.rhs[size_t(b.Node("d"))] = 1.0;
    const auto* h = static_cast<const sBSIM3instance*>(b.ckt->CKThead[DEV_B3]->GENinstances);
    if (h->drainPrimeNode() != h->drainNode()) b.rhs[size_t(h->drainPrimeNode())] = 0.8;
    std::vector<Real> roots(5, -1.0);
    sNdata data{};
    data.freq = 1e3;
    data.numNames = 5;
    data.outpVector = roots.data();
    Real sum = 0.0;
    EXPECT_EQ(0, BSIM3noise(2, b.ckt->CKThead[DEV_B3], b.ckt, &data, &sum));
    EXPECT_EQ(5, data.outNumber);
    EXPECT_NEAR(double(roots[4] * roots[4]), double(sum), 1e-12 * double(sum));
    return roots;
}

TEST(Bsim3Noise, SourcesBySelectorAndMultiplicity) {
    const std::vector<Parm> card = With(CardParms("nch"), {{"kf", 1e-26}});
    const std::vector<Real> one = NoiseAt(card, kGeometry);
    EXPECT_EQ(0.0, one[0]);  // no series resistances
    EXPECT_EQ(0.0, one[1]);
    EXPECT_GT(one[2], 0.0);
    EXPECT_GT(one[3], 0.0);
    const std::vector<Real> four = NoiseAt(card, With(kGeometry, {{"m", 4.0}}));
    for (int k = 0; k < 5; k++)
        EXPECT_NEAR(double(2.0 * one[size_t(k)]), double(four[size_t(k)]), 1e-12 * double(four[size_t(k)]));
    for (int noimod = 1; noimod <= 6; noimod++)
        for (int nlev = 0; nlev <= 3; nlev++) {
            const std::vector<Real> r =
                NoiseAt(With(card, {{"noimod", Real(noimod)}, {"nlev", Real(nlev)}, {"rd", 50.0}}), kGeometry);
            EXPECT_GT(r[0], 0.0) << noimod << " " << nlev;
            EXPECT_GT(r[2], 0.0) << noimod << " " << nlev;
            EXPECT_GT(r[3], 0.0) << noimod << " " << nlev;
            for (Real v : r) EXPECT_TRUE(std::isfinite(double(v)));
        }
    // A selector without a flicker form gives no flicker noise.
    const std::vector<Real> none = NoiseAt(With(card, {{"noimod", 1}, {"nlev", 7}}), kGeometry);
    EXPECT_EQ(0.0, none[3]);
}

// The truncation pass over eleven instances (a whole group of eight charge states and more,
// with a remainder) allows, to the bit, the least of the steps the charge states allow one
// by one, at orders 1 and 2, over histories of charges and currents of either sign and of
// steps that differ.
TEST(Bsim3Trunc, TheStepIsTheLeastOfTheChargeStatesOwn) {
    const Fixture fx = B3Fixture("trunc", false, CardParms("nch"), kGeometry, 11);
    DevBench b;
    fx.build(b);
    b.Setup();
    std::vector<Real> s3(b.states[0].size(), 0.0);
    b.ckt->CKTstates[3] = s3.data();
    b.ckt->CKTtrtol = 7.0;
    b.ckt->CKTreltol = 1e-3;
    b.ckt->CKTabstol = 1e-12;
    b.ckt->CKTchgtol = 1e-14;
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return Real(seed >> 8) / Real(1 << 24);
    };
    for (int order : {1, 2})
        for (int trial = 0; trial < 40; trial++) {
            b.Step(1e-11 * (1.0 + next()), 1, order);
            b.ckt->CKTdeltaOld[1] = 1e-11 * (0.5 + next());
            b.ckt->CKTdeltaOld[2] = 1e-11 * (0.5 + next());
            for (std::vector<Real>* st : {&b.states[0], &b.states[1], &b.states[2], &s3})
                for (Real& v : *st) v = (next() - 0.5) * (trial % 2 ? 1e-14 : 1e-3);
            Real one = 1.0;
            for (sGENinstance* h = b.ckt->CKThead[DEV_B3]->GENinstances; h; h = h->GENnextInstance)
                for (int q : {B3qb, B3qg, B3qd}) CKTterr(h->GENstate + q, b.ckt, &one);
            QZthreadState[0].stepLimit = 1.0;
            BSIM3trunc(b.ckt->CKThead[DEV_B3], b.ckt, &QZthreadState[0]);
            EXPECT_TRUE(devcheck::SameBits(one, QZthreadState[0].stepLimit))
                << "order " << order << " trial " << trial << ": " << double(one) << " against "
                << double(QZthreadState[0].stepLimit);
            EXPECT_GT(one, 0.0);
            EXPECT_LT(one, 1.0);
        }
}

TEST(Bsim3Outputs, TerminalCurrentsSumToZeroAndTheTableHasItsRows) {
    const Fixture fx = B3Fixture("out", true, CardParms("pch"), With(kGeometry, {{"m", 2.0}, {"nrd", 1.0}}));
    DevBench b;
    fx.build(b);
    b.Setup();
    const std::vector<Real> x = devcheck::BiasVector(b, fx, At(-1.0, -1.2, 0.2));
    devcheck::PrepareTransient(b, x, 1e-11);
    devcheck::Evaluate(b, x, kTran);
    b.ckt->CKTcurrentAnalysis = 8;
    sGENinstance* h = b.ckt->CKThead[DEV_B3]->GENinstances;
    const Real id = B3_id(b.ckt, h), ig = B3_ig(b.ckt, h), ib = B3_ib(b.ckt, h), is = B3_is(b.ckt, h);
    EXPECT_LT(id, 0.0);  // p-channel: the drain current leaves the device
    EXPECT_NEAR(0.0, double(id + ig + ib + is), 1e-15 * double(std::fabs(id)));
    // The call that forms the four at once gives them to the bit, also in a DC analysis.
    for (int analysis : {8, 1}) {
        b.ckt->CKTcurrentAnalysis = analysis;
        Real all[4];
        B3portCurrents(b.ckt, h, all);
        const Real one[4] = {B3_id(b.ckt, h), B3_ig(b.ckt, h), B3_ib(b.ckt, h), B3_is(b.ckt, h)};
        for (int k = 0; k < 4; k++)
            EXPECT_TRUE(devcheck::SameBits(all[k], one[k])) << "port " << k << " analysis " << analysis;
    }
    b.ckt->CKTcurrentAnalysis = 1;
    EXPECT_EQ(0.0, B3_ig(b.ckt, h));
    LogCapture log;
    DumpBSIM3opPoint(b.ckt);
    const std::string t = log.Text();
    EXPECT_NE(std::string::npos, t.find("BSIM3 MOSFETS"));
    for (const char* label : BSIM3opPointLabels) EXPECT_NE(std::string::npos, t.find(label)) << label;
    EXPECT_TRUE(BSIM3clearOffDirective(b.ckt) == false);
}

// The accept-step carry with the charge node: a load at x, then the accepted solution y a
// small final correction away (1e-4 V a node, the charge node 1e-4 of its unit). The gate,
// bulk and drain charges, the node's relaxing charge and the quasi-static channel charge, and
// their currents, are those of a fresh load at y to first order: what is left is the charges'
// curvature over the correction, bound by 1 % of the change the history kept before (a
// correction of 1e-4 V against the thermal voltage's 26 mV). Both channel types, both
// orientations, each formula.
TEST(Bsim3Bench, AcceptedPointCarriesTheChargeNodesChargesToTheSolution) {
    const int methods[3][2] = {{1, 1}, {1, 2}, {2, 2}};
    const int slots[] = {B3qg, B3qb, B3qd, B3qcheq, B3qcdump};
    for (bool pmos : {false, true})
        for (Real vds : {0.9, -0.7})
            for (const auto& [method, order] : methods) {
                const Real sg = pmos ? -1.0 : 1.0;
                const std::string where = std::string(pmos ? "p" : "n") + " vds " +
                                          std::to_string(double(vds)) + " method " +
                                          std::to_string(method) + "/" + std::to_string(order);
                const Fixture fx = B3Fixture("nqsmod", pmos, CardParms(pmos ? "pch" : "nch"),
                                             With(kGeometry, {{"nqsmod", 1}}));
                DevBench b, fresh;
                std::vector<Real> x;
                for (DevBench* d : {&b, &fresh}) {
                    fx.build(*d);
                    d->Setup();
                    x = devcheck::BiasVector(*d, fx, At(sg * vds, sg * 0.9, sg * -0.3));
                    devcheck::PrepareTransient(*d, x, 1e-9);
                    d->Step(1e-9, method, order);
                }
                std::vector<Real> y = x;
                for (size_t i = 1; i < y.size(); i++)
                    y[i] += (i % 2 ? 1e-4 : -0.6e-4) * Real(1 + i % 5);
                devcheck::Evaluate(b, x, MODETRAN | INITFLOAT);
                devcheck::Evaluate(fresh, y, MODETRAN | INITFLOAT);
                const int st = b.ckt->CKThead[DEV_B3]->GENinstances->GENstate;
                const Real* s0 = b.ckt->CKTstates[0];
                const Real* f0 = fresh.ckt->CKTstates[0];
                std::vector<Real> stale;
                for (int q : slots) stale.insert(stale.end(), {s0[st + q], s0[st + q + 1]});
                for (size_t i = 0; i < y.size(); i++) b.rhs[i] = y[i];
                BSIM3accept(b.ckt, b.ckt->CKThead[DEV_B3]);
                for (size_t k = 0; k < std::size(slots); k++)
                    for (int c = 0; c < 2; c++) {
                        const int q = st + slots[k] + c;
                        const double want = double(f0[q]);
                        const double moved = std::fabs(double(stale[2 * k + c]) - want);
                        EXPECT_GT(moved, 1e-6 * std::fabs(want))
                            << where << " state " << slots[k] + c;
                        EXPECT_LE(std::fabs(double(s0[q]) - want), 0.01 * moved)
                            << where << " state " << slots[k] + c;
                    }
            }
}

// A gate or a bulk held only by charge (1e9 ohm to a bias), the drain (or, reversed, the
// source) swung by a sine for twenty periods: each accepted step's history holds the charges
// the iteration balanced, not those of its last load, so the held node ends where a run a
// thousand times tighter puts it, within one tolerance. With the history at the last load's
// charges the bulk ended 2.2 tolerances off in either orientation, the gate 1.1 at 0.2 V.
TEST(Bsim3Charge, AGateOrBulkHeldOnlyByChargeKeepsItOverManyPeriods) {
    const std::string model =
        ".model mm nmos level=49 version=3.3.0 tox=4.1e-9 nch=2.35e17 vth0=0.37 k1=0.58\n";
    const std::string geometry = " mm l=0.18u w=2u ad=1p as=1p pd=4u ps=4u\n";
    struct Case {
        const char* wiring;  // the device's terminals, the held node f
        const char* bias;
    };
    const Case cases[] = {{"e f 0 0", "0.2"},
                          {"0 f e 0", "-1"},
                          {"e g 0 f", "-0.5"},
                          {"0 g e f", "-0.5"}};
    for (const Case& c : cases)
        ExpectHeldNodeAsTight(std::string("v1 e 0 sin(1 0.5 100meg)\nvg g 0 0.5\nm1 ") +
                                  c.wiring + geometry + "rf f vb 1e9\nvb vb 0 " + c.bias +
                                  "\n" + model,
                              "199.999n", "200n");
}

// The same with the charge node (nqsmod): the overlap and junction charges, the node's
// relaxing charge and the quasi-static channel charge it relaxes to. With those left at their
// last load's values the gate ended 4.4 tolerances off at 0.5 V in either orientation, 5.3 in
// the p-channel device at -1.5 V, the bulk 2.4; carried, within 0.01.
TEST(Bsim3Charge, ANodeHeldWithTheChargeNodeKeepsItOverManyPeriods) {
    const std::string model =
        " level=49 version=3.3.0 tox=4.1e-9 nch=2.35e17 vth0=0.37 k1=0.58\n";
    const std::string geometry = " mm l=0.18u w=2u ad=1p as=1p pd=4u ps=4u nqsmod=1\n";
    struct Case {
        const char* wiring;  // the device's terminals, the held node f
        const char* type;
        const char* bias;
    };
    const Case cases[] = {{"e f 0 0", "nmos", "0.5"},
                          {"0 f e 0", "nmos", "0.5"},
                          {"e f 0 0", "pmos", "-1.5"},
                          {"e g 0 f", "nmos", "-0.5"},
                          {"0 g e f", "nmos", "-0.5"}};
    for (const Case& c : cases) {
        const bool p = std::string(c.type) == "pmos";
        ExpectHeldNodeAsTight(std::string("v1 e 0 sin(") + (p ? "-1" : "1") +
                                  " 0.5 100meg)\nvg g 0 0.5\nm1 " + c.wiring + geometry +
                                  "rf f vb 1e9\nvb vb 0 " + c.bias + "\n.model mm " + c.type +
                                  model,
                              "199.999n", "200n");
    }
}

}  // namespace
}  // namespace SPICE_NS
