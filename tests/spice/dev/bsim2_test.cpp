// BSIM2 on the device test bench: the parameter tables and defaults, the size-dependent
// records, stamps against the differences of the currents and charges over every region (DC
// and a transient step) at three temperatures, the AC load against them, Kirchhoff, the
// p-channel mirror, threads, the start values of junction initialisation, the region joins of
// the gate drive, the bias limits, the AC-run series resistances and the bad-input messages.
#include "bsimbench.h"
#include "deckrun.h"

#include "spice/dev/bsim2/b2defs.h"

#include <cmath>
#include <cstring>

namespace SPICE_NS {
namespace {

using devcheck::Bias;
using devcheck::Fixture;
using devcheck::Parm;

constexpr long kDc = MODEDCOP | INITFLOAT;

const bsimbench::Kit<sBSIM2instance> kB2{{DEV_B2, "n2", "p2"}};

using bsimbench::At;

// A card of an old 2 µm process, every binned group with sensitivities, the hot-electron
// factor on.
const std::vector<Parm> kCard = {
    {"vfb", -0.8},  {"lvfb", 0.04}, {"wvfb", -0.02}, {"phi", 0.8},    {"k1", 1.0},
    {"lk1", -0.08}, {"k2", 0.05},   {"wk2", 0.01},   {"eta0", 0.002}, {"etab", -0.001},
    {"leta0", 0.001}, {"dl", 0.2},  {"dw", 0.3},     {"mu0", 500.0},  {"mu0b", -5.0},
    {"lmu0b", 1.0}, {"mus0", 600.0}, {"lmus0", -20.0}, {"musb", -2.0}, {"mu20", 1.5},
    {"mu2b", 0.1},  {"mu2g", -0.05}, {"mu30", 8.0},  {"mu3b", -1.0},  {"mu3g", -0.5},
    {"lmu3g", 0.1}, {"mu40", -0.5}, {"mu4b", 0.05},  {"mu4g", 0.02},  {"ua0", 0.15},
    {"uab", -0.01}, {"ub0", 0.01},  {"ubb", 0.002},  {"u10", 0.1},    {"lu10", 0.05},
    {"u1b", -0.005}, {"u1d", 0.3},  {"n0", 1.4},     {"nb", 0.5},     {"nd", 0.02},
    {"vof0", 1.8},  {"vofb", -0.2}, {"vofd", 0.05},  {"ai0", 2.0},    {"aib", 0.1},
    {"bi0", 20.0},  {"bib", 0.5},   {"vghigh", 0.2}, {"vglow", -0.15}, {"tox", 0.025},
    {"vdd", 5.0},   {"vgg", 5.0},   {"vbb", -5.0},   {"js", 1e-4},    {"pb", 0.8},
    {"mj", 0.5},    {"pbsw", 0.9},  {"mjsw", 0.33},  {"cj", 4e-4},    {"cjsw", 4e-10},
    {"cgso", 2e-10}, {"cgdo", 3e-10}, {"cgbo", 1.5e-10}};
const std::vector<Parm> kGeometry = {{"l", 3e-6},   {"w", 20e-6}, {"ad", 1e-10},
                                     {"as", 1.2e-10}, {"pd", 4e-5}, {"ps", 5e-5}};

// One evaluation of the card's device, n-channel form.
sB1eval EvalAt(const std::vector<Parm>& card, Real vds, Real vgs, Real vbs, bool charges) {
    DevBench b;
    sBSIM2instance* h = kB2.Inst(b, kB2.Model(b, false, card), "m1", kGeometry);
    b.Setup();
    return B2evaluate(vds, vbs, vgs, h, static_cast<const sBSIM2model*>(h->GENmodPtr), charges);
}

// The gate voltage at overdrive vgst above the threshold at (vds, vbs).
Real GateAt(Real vds, Real vgst, Real vbs) { return EvalAt(kCard, vds, 0.0, vbs, false).von + vgst; }

// Biases over the regions of the current and of the charges: saturation with the hot-electron
// factor, triode, reverse, the exponential subthreshold form, the cubic between vglow and
// vghigh (below and beyond saturation), accumulation, depletion, a drain beyond the fit's
// range (2 vdd) and a forward bulk.
std::vector<Bias> Biases() {
    return {At(3.0, 3.0, -1.0),
            At(0.3, 3.0, -0.5),
            At(-1.5, 2.5, -0.5),
            At(1.0, GateAt(1.0, -0.4, -1.0), -1.0),
            At(0.02, GateAt(0.02, 0.05, -1.0), -1.0),
            At(1.0, GateAt(1.0, -0.05, -1.0), -1.0),
            At(2.0, -1.5, -0.2),
            At(1.5, 0.6, -2.0),
            At(11.0, 4.0, -0.3),
            At(-0.2, 0.8, 0.4)};
}

TEST(Bsim2Tables, ModelParametersDefaultsAndIds) {
    DevBench b;
    const sDeviceInfo& d = *DEVices[DEV_B2];
    ASSERT_EQ(13, d.numInstanceParms);
    EXPECT_STREQ("ic", d.instanceParms[12].keyword);
    ASSERT_EQ(139, d.numModelParms);
    for (int k = 0; k < 139; k++) EXPECT_EQ(101 + k, d.modelParms[k].id) << d.modelParms[k].keyword;
    const struct {
        int row;
        const char* keyword;
    } spots[] = {{0, "vfb"},     {18, "dl"},    {20, "mu0"},    {21, "mu0b"},  {57, "ua0"},
                 {78, "n0"},     {108, "vghigh"}, {113, "wvglow"}, {114, "tox"}, {115, "temp"},
                 {122, "xpart"}, {127, "pbsw"}, {131, "wdf"},   {132, "dell"}, {133, "nmos"},
                 {134, "pmos"},  {138, "wmax"}};
    for (const auto& s : spots) EXPECT_STREQ(s.keyword, d.modelParms[s.row].keyword) << s.row;
    EXPECT_EQ(IF_FLAG, d.modelParms[134].dataType & IF_FLAG);

    sGENmodel* m = kB2.Model(b, true, {{"lmin", 1e-6}, {"pb", 0.05}, {"mus0", 300.0}, {"n0", -1.0}});
    sBSIM2instance* h = kB2.Inst(b, m, "m1", {});
    uIFvalue v{};
    v.rValue = 1.0;
    EXPECT_EQ(E_BADPARM, d.mParam(100, &v, m));
    EXPECT_EQ(E_BADPARM, d.mParam(240, &v, m));
    EXPECT_EQ(E_BADPARM, d.param(14, &v, h));
    b.Setup();
    auto* mm = static_cast<sBSIM2model*>(m);
    EXPECT_EQ(-1, mm->type);
    const struct {
        Real sBSIM2model::*field;
        double value;
    } defaults[] = {{&sBSIM2model::vfb, -1.0},   {&sBSIM2model::phi, 0.75},
                    {&sBSIM2model::k1, 0.8},     {&sBSIM2model::mu0, 400.0},
                    {&sBSIM2model::mu20, 1.5},   {&sBSIM2model::mu30, 10.0},
                    {&sBSIM2model::ua0, 0.2},    {&sBSIM2model::u10, 0.1},
                    {&sBSIM2model::nb, 0.5},     {&sBSIM2model::vof0, 1.8},
                    {&sBSIM2model::vghigh, 0.2}, {&sBSIM2model::vglow, -0.15},
                    {&sBSIM2model::tox, 0.03},   {&sBSIM2model::temp, 27.0},
                    {&sBSIM2model::vdd, 5.0},    {&sBSIM2model::vgg, 5.0},
                    {&sBSIM2model::vbb, -5.0},   {&sBSIM2model::wdf, 10.0},
                    {&sBSIM2model::k2, 0.0},     {&sBSIM2model::rsh, 0.0},
                    {&sBSIM2model::pb, 0.1},     {&sBSIM2model::pbsw, 0.1},
                    {&sBSIM2model::vdd2, 10.0},  {&sBSIM2model::vgg2, 10.0},
                    {&sBSIM2model::vbb2, -10.0}};
    for (const auto& f : defaults) EXPECT_EQ(Real(f.value), mm->*f.field) << f.value;
    EXPECT_EQ(Real(8.625e-5) * Real(300.0), mm->Vtm);
    EXPECT_NEAR(double(mm->Cox), 3.453e-13 / 0.03e-4, 1e-20);
    // mus0 below 1.01 mu0 is raised to it before the gain factor; a negative n0 becomes 0.
    const Real f = mm->Cox * h->w / h->l;  // dl, dw 0
    EXPECT_NEAR(double(h->sp->mus0), double(404.0 * f), 1e-12 * double(404.0 * f));
    EXPECT_EQ(0.0, h->sp->n0);
    EXPECT_EQ(h->dNode(), h->dNodePrime);  // no AC run, rsh 0: no internal nodes
    EXPECT_EQ(h->sp->vt0, h->vt0);
    EXPECT_EQ(h->sp->vfb + h->sp->phi + h->sp->k1 * h->sp->sqrtPhi, h->vt0);
}

// Equal drawn sizes (bit for bit) share one record; a size one digit off gets its own, at the
// end of the model's list; the musb limit holds the gain at vdd above the one at vds = 0 over
// the substrate range.
TEST(Bsim2Tables, SizeDependentRecordsAreSharedPerDrawnSize) {
    DevBench b;
    sGENmodel* m = kB2.Model(b, false, With(kCard, {{"musb", 50.0}}));
    sBSIM2instance* a = kB2.Inst(b, m, "m1", kGeometry);
    sBSIM2instance* c = kB2.Inst(b, m, "m2", kGeometry);
    sBSIM2instance* e = kB2.Inst(b, m, "m3", With(kGeometry, {{"w", std::nextafter(20e-6, 1.0)}}));
    b.Setup();
    EXPECT_EQ(a->sp, c->sp);
    EXPECT_NE(a->sp, e->sp);
    const auto* mm = static_cast<const sBSIM2model*>(m);
    ASSERT_NE(nullptr, mm->sizeDeps);
    int records = 0;
    for (const sBSIM2sizeDep* r = mm->sizeDeps; r; r = r->next) records++;
    EXPECT_EQ(2, records);
    const Real leff = 3e-6 - 0.2e-6, weff = 20e-6 - 0.3e-6;
    const Real L = leff * 1e6, W = weff * 1e6;
    const Real f = mm->Cox * weff / leff;
    const sBSIM2sizeDep& p = *a->sp;
    EXPECT_NEAR(double(p.vfb), double(-0.8 + 0.04 / L - 0.02 / W), 1e-15);
    EXPECT_NEAR(double(p.mu0b), double((-5.0 + 1.0 / L) * f), 1e-12 * std::fabs(double(p.mu0b)));
    const Real room = (600.0 - 20.0 / L) - 500.0 - (-5.0 + 1.0 / L) * -5.0;
    EXPECT_NEAR(double(p.musb), double(room / 5.0 * f), 1e-12 * std::fabs(double(p.musb)));
    EXPECT_NEAR(double(p.coxWL), double(mm->Cox * leff * weff * 1e4), 1e-25);
    EXPECT_NEAR(double(p.gbOverlapCap), double(1.5e-10 * leff), 1e-25);
}

TEST(Bsim2Bench, StampsAreTheDerivativesOfTheCurrentsAndChargesAtThreeTemperatures) {
    const std::vector<Fixture> fixtures = {
        kB2.Make("card", false, kCard, kGeometry),
        kB2.Make("sheet resistance, no hot electrons", false,
                  With(kCard, {{"rsh", 20.0}, {"ai0", 0.0}}),
                  With(kGeometry, {{"nrd", 2.0}, {"nrs", 1.5}})),
    };
    const std::vector<Bias> biases = Biases();
    for (const Fixture& fx : fixtures)
        for (const double celsius : devcheck::kCelsius)
            for (size_t k = 0; k < biases.size(); k++) {
                const std::string where = fx.label + " at bias " + std::to_string(k) + ", " +
                                          std::to_string(int(celsius)) + " C";
                DevBench b;
                b.ckt->CKTtemp = celsius + 273.15;
                fx.build(b);
                b.Setup();
                const std::vector<Real> x = devcheck::BiasVector(b, fx, biases[k]);
                devcheck::CheckJacobian(b, x, kDc, 1e-5, where + " (dc)");
                devcheck::CheckKcl(b, x, kDc, where + " (dc)");
                devcheck::PrepareTransient(b, x, 1e-9);
                devcheck::CheckJacobian(b, x, MODETRAN | INITFLOAT, 1e-5, where + " (tran)");
                devcheck::CheckKcl(b, x, MODETRAN | INITFLOAT, where + " (tran)");
            }
}

TEST(Bsim2Bench, AcConductancesAndCapacitancesAreTheDcAndChargeDerivatives) {
    const Fixture fx = kB2.Make("ac", false, With(kCard, {{"rsh", 10.0}}), kGeometry);
    const std::vector<Bias> biases = Biases();
    for (size_t k = 0; k < biases.size(); k++)
        devcheck::CheckAcAtTemperatures(fx, biases[k], "bias " + std::to_string(k));
    // Junctions graded 1: the depletion charge takes its logarithmic limit.
    const Fixture graded =
        kB2.Make("graded", false, With(kCard, {{"mj", 1.0}, {"mjsw", 1.0}}), kGeometry);
    DevBench b;
    graded.build(b);
    b.Setup();
    devcheck::CheckAcAgainstDc(b, devcheck::BiasVector(b, graded, biases[0]), "graded 1");
}

// The model's `temp` sets the subthreshold thermal voltage; the circuit temperature changes
// nothing: the junction currents of the bench at -40 and 125 C are those at 27 C.
TEST(Bsim2Bench, OnlyTheModelTemperatureActs) {
    const Fixture fx = kB2.Make("t", false, kCard, kGeometry);
    const std::vector<std::string> nodes = {"d", "g", "s", "b"};
    const Bias sub = At(1.0, GateAt(1.0, -0.4, -1.0), -1.0);
    auto at = [&](const Fixture& f, double celsius) {
        DevBench b;
        b.ckt->CKTtemp = celsius + 273.15;
        f.build(b);
        b.Setup();
        const devcheck::Eval e = devcheck::Evaluate(b, devcheck::BiasVector(b, f, sub), kDc);
        std::vector<Real> out;
        for (const std::string& n : nodes) out.push_back(e.f[size_t(b.Node(n.c_str()))]);
        return out;
    };
    const std::vector<Real> room = at(fx, 27.0);
    for (const double celsius : devcheck::kCelsius) EXPECT_EQ(room, at(fx, celsius)) << celsius;
    DevBench b;
    sBSIM2instance* h = kB2.Inst(b, kB2.Model(b, false, With(kCard, {{"temp", 127.0}})), "m1", kGeometry);
    b.Setup();
    EXPECT_EQ(Real(8.625e-5) * Real(400.0), static_cast<const sBSIM2model*>(h->GENmodPtr)->Vtm);
    // A hotter model card carries more subthreshold current at the same gate voltage.
    const Fixture hot = kB2.Make("hot", false, With(kCard, {{"temp", 127.0}}), kGeometry);
    EXPECT_GT(std::fabs(at(hot, 27.0)[0]), 2.0 * std::fabs(room[0]));
}

TEST(Bsim2Bench, PchannelMirrorsAndThreads) {
    bsimbench::CheckMirrorAndThreads<sBSIM2instance>(kB2, kCard, kGeometry, Biases());
}

// Three devices on the same nodes, every terminal on ground in turn.
TEST(Bsim2Bench, ADirectLoadLeavesTheGroundTargetsOutAndStampsWhatTheCacheStamps) {
    bsimbench::CheckDirectLoad<sBSIM2instance>(kB2, kCard, kGeometry);
}

// Junction initialisation starts at vbs = -1, vgs = type vt0 (the record's, for BSIM2),
// vds = 0; zero initial conditions outside a DC or transient run stay zero; off starts at zero.
TEST(Bsim2Bench, JunctionInitialisationStartValues) {
    bsimbench::CheckJunctionStart<sBSIM2instance>(kB2, kCard, kGeometry);
}

// The operating-point search clears "off" on every BSIM2 instance once direct iteration fails.
TEST(Bsim2Bench, OffIsClearedOnRequest) {
    DevBench b;
    sGENmodel* m = kB2.Model(b, false, kCard);
    sBSIM2instance* h = kB2.Inst(b, m, "m1", kGeometry);
    kB2.Inst(b, m, "m2", kGeometry);
    h->flags |= B1_OFF;
    b.Setup();
    EXPECT_TRUE(BSIM2clearOffDirective(b.ckt));
    EXPECT_FALSE(h->off());
    EXPECT_FALSE(BSIM2clearOffDirective(b.ckt));
}

// The gate drive's three forms join at vghigh with equal current and transconductance, and at
// vglow within the factors 1 / (uvert Kk) that the strong-inversion current carries and the
// subthreshold current leaves out (0.6 % at the 30 mV of gate drive there); n0 = 0 switches
// the subthreshold forms off; the bias limits of the fit; xpart changes nothing.
// Where the processor has AVX2 the evaluation and the load run their AVX2 build: the
// evaluation gives the baseline build's bits with and without the hot-electron factor.
TEST(Bsim2Eval, TheAvx2EvaluationIsTheBaselineOneToTheBit) {
    if (!DualAvx2Form()) GTEST_SKIP() << "no AVX2 build here: both are the baseline one";
    const std::vector<std::vector<Parm>> cards = {kCard, With(kCard, {{"ai0", 0.0}})};
    for (size_t c = 0; c < cards.size(); c++) {
        SCOPED_TRACE("card " + std::to_string(c));
        DevBench b;
        sBSIM2instance* h = kB2.Inst(b, kB2.Model(b, false, cards[c]), "m1", kGeometry);
        b.Setup();
        bsimbench::CheckAvx2EvaluationIsTheBaseline(
            h, static_cast<const sBSIM2model*>(h->GENmodPtr), &B2evaluate, &B2evaluateBaseline);
    }
}

TEST(Bsim2Eval, RegionJoinsSwitchesAndLimits) {
    for (const Real vds : {0.05, 2.0}) {
        const Real vth = EvalAt(kCard, vds, 0.0, -1.0, false).von;
        for (const Real edge : {Real(0.2), Real(-0.15)}) {
            const sB1eval below = EvalAt(kCard, vds, vth + edge - 1e-9, -1.0, false);
            const sB1eval above = EvalAt(kCard, vds, vth + edge + 1e-9, -1.0, false);
            // 2e-9 V apart: the current moves by gm 2e-9, some 1e-7 of it in the subthreshold
            // slope; a step between the forms at vghigh would be far larger.
            const double rel = edge > 0.0 ? 1e-6 : 1e-2;
            EXPECT_NEAR(double(below.cdrain), double(above.cdrain), rel * double(above.cdrain))
                << vds << " at " << edge;
            EXPECT_NEAR(double(below.gm), double(above.gm), 10.0 * rel * double(above.gm))
                << vds << " at " << edge;
        }
    }
    std::vector<Parm> off = kCard;
    for (Parm& q : off)
        if (std::strcmp(q.keyword, "n0") == 0) q.value = 0.0;
    const Real vth = EvalAt(off, 2.0, 0.0, -1.0, false).von;
    const sB1eval cut = EvalAt(off, 2.0, vth - 0.1, -1.0, false);
    EXPECT_EQ(Real(1e-50), cut.cdrain);
    EXPECT_EQ(Real(1e-20), cut.gds);
    EXPECT_EQ(0.0, cut.gm);
    EXPECT_EQ(0.0, cut.gmbs);
    EXPECT_EQ(0.0, cut.vdsat);
    EXPECT_GT(EvalAt(kCard, 2.0, vth - 0.1, -1.0, false).cdrain, 1e-12);

    // vds beyond 2 vdd, vgs beyond 2 vgg and vbs below 2 vbb are evaluated at the limits.
    const sB1eval lim = EvalAt(kCard, 12.0, 11.0, -11.0, true);
    const sB1eval at = EvalAt(kCard, 10.0, 10.0, -10.0, true);
    EXPECT_EQ(at.cdrain, lim.cdrain);
    EXPECT_EQ(at.qgate, lim.qgate);
    EXPECT_EQ(at.von, lim.von);
    EXPECT_EQ(Real(1e-20), lim.gds);
    EXPECT_EQ(0.0, lim.gm);
    EXPECT_EQ(0.0, lim.gmbs);

    for (const Real vds : {0.2, 3.0}) {
        const sB1eval a = EvalAt(With(kCard, {{"xpart", 1.0}}), vds, 3.0, -1.0, true);
        const sB1eval c = EvalAt(With(kCard, {{"xpart", 0.0}}), vds, 3.0, -1.0, true);
        EXPECT_EQ(a.qdrain, c.qdrain);
        EXPECT_EQ(a.cddb, c.cddb);
    }
    // In saturation the drain takes 0.4 of the inversion charge.
    const sB1eval sat = EvalAt(kCard, 4.0, 3.0, -1.0, true);
    EXPECT_NEAR(double(sat.cdgb), double(-0.4 * sat.cggb), 1e-12 * std::fabs(double(sat.cdgb)));
}

// An AC or noise run gives every instance series resistances (rsh 0.001 Ω per square, a
// drain of 0 squares becoming 1); a transient run, or the noachack option, does not.
TEST(Bsim2Setup, AcRunSeriesResistances) {
    const struct {
        const char* command;
        bool noachack;
        bool internal;
    } cases[] = {{".ac dec 10 1 1meg", false, true},
                 {".noise v(d) vg dec 10 1 1meg", false, true},
                 {".tran 1n 10n", false, false},
                 {".ac dec 10 1 1meg", true, false}};
    for (const auto& c : cases) {
        DevBench b;
        std::string command = c.command;
        b.ckt->CKTanalysisCmd = command.data();
        if (c.noachack) b.ckt->CKTflags |= CKTF_NOACHACK;
        sGENmodel* m = kB2.Model(b, false, kCard);
        sBSIM2instance* h = kB2.Inst(b, m, "m1", With(kGeometry, {{"nrd", 0.0}}));
        b.Setup();
        b.ckt->CKTanalysisCmd = nullptr;
        EXPECT_EQ(c.internal, h->dNodePrime != h->dNode()) << c.command;
        EXPECT_EQ(c.internal, h->sNodePrime != h->sNode()) << c.command;
        // 1 / (0.001 Ω · 1 square): 1000 S in the double build.
        const Real g = c.internal ? 1.0 / Real(0.001) : 0.0;
        EXPECT_EQ(g, h->drainConductance) << c.command;
        EXPECT_EQ(g, h->sourceConductance) << c.command;
    }
}

TEST(Bsim2BadInput, GeometryOxideAndSurfacePotentialEndInAMessage) {
    const struct {
        std::vector<Parm> model;
        const char* message;
    } cases[] = {
        {{{"dl", 6.0}}, "MOSFET M1, model n2: Effective channel length <= 0"},
        {{{"dw", 6.0}}, "MOSFET M1, model n2: Effective channel width <= 0"},
        {{{"dl", 6.0}, {"dw", 6.0}}, "MOSFET M1, model n2: Effective channel length <= 0"},
        {{{"phi", -0.1}}, "MOSFET M1, model n2: Surface potential phi <= 0"},
        {{{"phi", 0.5}, {"lphi", -3.0}}, "MOSFET M1, model n2: Surface potential phi <= 0"},
        {{{"tox", 0.0}}, "MOSFET model n2: Oxide thickness tox <= 0"},
        {{{"temp", -300.0}}, "MOSFET model n2: Temperature temp <= -273"},
    };
    for (const auto& c : cases) {
        DevBench b;
        kB2.Inst(b, kB2.Model(b, false, c.model), "m1", {});
        EXPECT_EQ(c.message, RunError([&] { b.Setup(); }));
    }
    // A bare card (every default) and a vbb of 0 keep the stamps finite, also at vds = 0.
    for (const std::vector<Parm>& bare :
         {std::vector<Parm>{}, std::vector<Parm>{{"vbb", 0.0}, {"musb", -20.0}}}) {
        DevBench b;
        const Fixture fx = kB2.Make("bare", false, bare, {});
        fx.build(b);
        b.Setup();
        for (const Bias& bias : {At(0.0, 2.0, 0.0), At(1.0, 0.05, 0.0), At(0.0, -0.05, 0.0),
                                 At(0.0, 0.3, -1.0)}) {
            const std::vector<Real> x = devcheck::BiasVector(b, fx, bias);
            EXPECT_TRUE(devcheck::AllFinite(devcheck::Evaluate(b, x, kDc)));
            EXPECT_TRUE(devcheck::AllFinite(devcheck::Evaluate(b, x, MODETRANOP | MODEUIC | INITFLOAT)));
        }
    }
}

// A gate held only by its charges (1e9 ohm to a bias), the drain (or, reversed, the source)
// swung by a sine for twenty periods, in both families that share the load and its carry:
// each accepted step's history holds the charges the iteration balanced, not those of its
// last load, so the gate ends where a run a thousand times tighter puts it, within one
// tolerance. With the history at the last load's charges BSIM2 ended 20 tolerances off at a
// gate of 0.2 V, 11 at 1.5 V (either orientation) and 8.7 in the p-channel device; BSIM1
// 3.1 at 1.5 V.
TEST(BsimCharge, AGateHeldOnlyByChargeKeepsItOverManyPeriods) {
    const std::string caps = " cgdo=3e-10 cgso=3e-10 cgbo=2e-10 cj=3e-4 cjsw=3e-10\n";
    const std::string geometry = " l=3u w=20u ad=40p as=40p pd=24u ps=24u\n";
    struct Case {
        const char* wiring;  // the device's terminals, the gate f
        const char* type;
        const char* bias;
    };
    const Case cases[] = {{"e f 0 0", "nmos", "0.2"},
                          {"e f 0 0", "nmos", "1.5"},
                          {"0 f e 0", "nmos", "1.5"},
                          {"0 f e 0", "pmos", "-0.5"}};
    for (const char* level : {"5", "4"})
        for (const Case& c : cases)
            ExpectHeldNodeAsTight(std::string("v1 e 0 sin(1 0.5 100meg)\nm1 ") + c.wiring +
                                      " mm" + geometry + "rf f vb 1e9\nvb vb 0 " + c.bias +
                                      "\n.model mm " + c.type + " level=" + level +
                                      (std::string(level) == "4" ? " tox=0.02" : "") + caps,
                                  "199.999n", "200n");
}

}  // namespace
}  // namespace SPICE_NS
