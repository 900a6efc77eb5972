// The JFET on the device test bench, and its laws checked against closed forms.
#include "devcheck.h"
#include "fetbench.h"

#include "spice/ckt/noisean.h"
#include "spice/ckt/opprint.h"
#include "spice/dev/jfet/jfetdefs.h"
#include "spice/shared/run/settings.h"

#include <cmath>

namespace SPICE_NS {
namespace {

using devcheck::Bias;
using devcheck::Fixture;

// INITFLOAT makes the load take the junction voltages from the given solution vector instead of
// from start-up guesses, which is what lets the tests choose the bias.
constexpr long kDc = MODEDCOP | INITFLOAT;
// The thermal voltage kT/q at 300.15 K (27 C), about 0.02586 V. The closed forms below hold at
// this temperature, so a fixture that changes it needs its own value.
constexpr Real kVt = 8.617342301212761e-05 * 300.15;

using fetbench::At;
using fetbench::Parm;

// Adds a model card and sets its polarity before its other parameters. Every parameter must be
// accepted, so a misspelt keyword fails here and not as a puzzling current later on.
sGENmodel* JfetModel(DevBench& b, bool pChannel, const std::vector<Parm>& parms,
                     const char* name = "jmod") {
    sGENmodel* m = b.Model(DEV_JFET, name);
    uIFvalue flag{};
    flag.iValue = 1;
    EXPECT_EQ(OK, JFETmParam(DevBench::Id(DEV_JFET, pChannel ? "pjf" : "njf", true), &flag, m));
    for (const Parm& p : parms) {
        // A Parm carries a Real, but nlev is read from the integer field, so it is converted and
        // passed to JFETmParam directly. The noise test can then write 3.0 like any other value.
        if (std::string(p.keyword) == "nlev") {  // the one integer parameter
            uIFvalue v{};
            v.iValue = int(p.value);
            EXPECT_EQ(OK, JFETmParam(DevBench::Id(DEV_JFET, "nlev", true), &v, m));
            continue;
        }
        EXPECT_EQ(OK, DevBench::SetModel(m, p.keyword, p.value)) << p.keyword;
    }
    return m;
}

sJFETinstance* JfetInst(DevBench& b, sGENmodel* m, const char* name, const std::vector<Parm>& parms = {},
                       const char* d = "d", const char* g = "g", const char* s = "s") {
    return fetbench::FetInst<sJFETinstance>(b, m, name, parms, d, g, s);
}

// Completes a solution vector whose terminal voltages are already set, by filling in the internal
// drain and source nodes. The two member pointers tell the shared helper where this device keeps
// those node numbers.
void JfetInternals(DevBench& b, std::vector<Real>& x) {
    using fetbench::FetInternals;
    FetInternals<sJFETinstance, &sJFETinstance::JFETdrainPrime, &sJFETinstance::JFETsourcePrime>(
        b, DEV_JFET, x);
}

// Describes a circuit without building it: the checks call the stored function on each bench they
// need. The lambda captures by value because the parameter lists are often temporaries that are
// gone by then. With copies above 1 the devices j0, j1 and so on sit in parallel on the same d, g
// and s nodes.
Fixture JfetFixture(const std::string& label, bool pChannel, const std::vector<Parm>& model,
                    const std::vector<Parm>& inst = {}, int copies = 1) {
    return {label,
            [=](DevBench& b) {
                sGENmodel* m = JfetModel(b, pChannel, model);
                for (int c = 0; c < copies; c++) JfetInst(b, m, ("j" + std::to_string(c)).c_str(), inst);
            },
            JfetInternals};
}

// The simple square-law device: it has no series resistances, so its internal nodes coincide with
// its terminals.
const std::vector<Parm> kPlain = {{"beta", 1e-3}, {"lambda", 0.02}, {"cgs", 2e-12}, {"cgd", 1e-12}};
// A value of b other than 1 brings in the doping-tail law, and rd and rs bring in internal drain
// and source nodes. The threshold is -1.5 V here, not the default -2 V.
const std::vector<Parm> kTail = {{"beta", 2e-3}, {"b", 0.7}, {"rd", 10.0}, {"rs", 5.0},
                                 {"lambda", 0.01}, {"cgs", 1e-12}, {"cgd", 1e-12}, {"vto", -1.5}};
// Turns on the recombination current (isr, nr) and impact ionisation (alpha, vk) together, along
// with emission and grading coefficients away from their defaults.
const std::vector<Parm> kIonise = {{"beta", 1e-3}, {"isr", 1e-12}, {"nr", 2.0}, {"alpha", 0.02},
                                   {"vk", 1.0}, {"lambda", 0.02}, {"n", 1.2}, {"m", 0.4},
                                   {"cgs", 1e-12}, {"cgd", 1e-12}, {"b", 0.8}};
// This m is the model's grading coefficient. At 1 the usual power-law charge divides by 1 - m = 0,
// so the charge has to follow a logarithm. The m given to instances elsewhere is the multiplicity.
const std::vector<Parm> kLogGrading = {{"m", 1.0}, {"cgs", 1e-12}, {"cgd", 2e-12}};

// (vds, vgs) in the n-channel frame: saturation, linear, cut-off, reverse linear, reverse
// saturation, forward gate.
const std::vector<std::pair<Real, Real>> kPoints = {{3.0, -1.0}, {0.5, -0.5}, {2.0, -3.0},
                                                    {-0.5, -1.0}, {-3.0, -3.5}, {2.0, 0.6}};

// The labels matter as well as the parameters: the stamp test below treats a label that starts
// with "p-" as a p-channel device and turns the bias round. A p-channel fixture with another label
// would be tested at the wrong polarity.
std::vector<Fixture> BenchFixtures() {
    return {
        JfetFixture("plain", false, kPlain),
        JfetFixture("tail and resistances", false, kTail, {{"area", 2.0}}),
        JfetFixture("recombination and ionisation", false, kIonise),
        JfetFixture("p-channel ionisation", true, kIonise),
        JfetFixture("logarithmic grading", false, kLogGrading, {{"m", 3.0}}),
    };
}

TEST(JfetBench, StampsAgainstDifferencesAndKirchhoff) {
    for (const Fixture& fx : BenchFixtures())
        for (auto [vds, vgs] : kPoints) {
            // Searching back from position 0 makes this a starts-with test. "plain" does not match
            // because the hyphen is part of the prefix.
            const Real sign = fx.label.rfind("p-", 0) == 0 ? -1.0 : 1.0;
            const std::string where = fx.label + " at vds=" + std::to_string(vds) +
                                      " vgs=" + std::to_string(vgs);
            DevBench b;
            fx.build(b);
            b.Setup();
            const std::vector<Real> x = devcheck::BiasVector(b, fx, At(sign * vds, sign * vgs));
            devcheck::CheckJacobian(b, x, kDc, 1e-6, where);
            devcheck::CheckKcl(b, x, kDc, where);
            // The earlier time point is set at 90% of the bias. The charges then differ between
            // the two points, so the capacitances carry a current in the transient checks instead
            // of dropping out.
            devcheck::PrepareTransient(
                b, devcheck::BiasVector(b, fx, At(sign * vds * 0.9, sign * vgs * 0.9)), 1e-9);
            devcheck::CheckJacobian(b, x, MODETRAN | INITFLOAT, 1e-6, where + " (tran)");
            devcheck::CheckKcl(b, x, MODETRAN | INITFLOAT, where + " (tran)");
        }
}

// The AC load stamps the slopes of the DC currents (impact ionisation included) and of the
// gate charges, at three temperatures.
TEST(JfetBench, SmallSignalIsTheSlopeOfTheDcLoad) {
    fetbench::CheckSmallSignal(BenchFixtures(), kPoints, 1e-6);
}

// The gate reverse-biased to both ends: its current and capacitance grow with the temperature.
TEST(JfetBench, SaturationCurrentAndCapacitanceGrowWithTemperature) {
    for (const bool p : {false, true})
        devcheck::CheckTemperatureDirection(JfetFixture("junctions", p, kPlain), At(0.0, p ? 1.0 : -1.0),
                                            "g", p ? "p-channel JFET" : "JFET");
}

TEST(JfetBench, MirrorMultiplicityThreads) {
    const std::vector<std::string> nodes = {"d", "g", "s"};
    for (const auto* parms : {&kPlain, &kTail, &kIonise})
        for (auto [vds, vgs] : kPoints)
            devcheck::CheckMirror(JfetFixture("n", false, *parms), JfetFixture("p", true, *parms),
                                  At(vds, vgs), nodes, kDc);
    // One device with m = 2 must match two devices in parallel. This set has rd and rs, so the
    // internal nodes take part in the comparison too.
    devcheck::CheckMultiplicity(JfetFixture("m=2", false, kTail, {{"m", 2.0}}),
                                JfetFixture("two", false, kTail, {}, 2), At(3.0, -0.5), nodes, kDc);
    // At vds = -4 V and vgs = -4.5 V the gate is 0.5 V below the drain, so the channel saturates
    // in reverse and the ionisation arises at the source end.
    devcheck::CheckMultiplicity(JfetFixture("m=2", false, kIonise, {{"m", 2.0}}),
                                JfetFixture("two", false, kIonise, {}, 2), At(-4.0, -4.5), nodes,
                                kDc);
    // Thirty devices sharing the same nodes give a threaded load many stamps on the same matrix
    // elements.
    devcheck::CheckThreads(JfetFixture("many", false, kIonise, {}, 30), At(4.0, -0.5), kDc);
}

// Drain and gate terminal currents of one device with the source on ground.
struct Currents {
    Real id, ig;
};

// Biases a single device and returns the terminal currents that the stamps imply. The internal
// nodes are not filled in, so the model must have neither rd nor rs. A caller that wants the
// instance through out must also pass bench, because the local bench and its device are destroyed
// on return.
Currents DcCurrents(bool pChannel, const std::vector<Parm>& model, Real vds, Real vgs,
                    sJFETinstance** out = nullptr, DevBench* bench = nullptr) {
    DevBench own;
    DevBench& b = bench ? *bench : own;
    sJFETinstance* j = JfetInst(b, JfetModel(b, pChannel, model), "j1", {}, "d", "g", "0");
    b.Setup();
    std::vector<Real> x(size_t(b.ckt->CKTmaxEqNum) + 1, 0.0);
    x[size_t(b.Node("d"))] = vds;
    x[size_t(b.Node("g"))] = vgs;
    const devcheck::Eval e = devcheck::Evaluate(b, x, kDc);
    if (out) *out = j;
    // The current read back by JFET_id must agree with the one found from the stamps. The 1e-20
    // floor keeps the check usable where the current is near 0.
    EXPECT_NEAR(double(e.f[size_t(b.Node("d"))]), double(JFET_id(b.ckt, j)),
                1e-12 * std::fabs(double(e.f[size_t(b.Node("d"))])) + 1e-20);
    return {e.f[size_t(b.Node("d"))], e.f[size_t(b.Node("g"))]};
}

// The current of one gate junction with the default is and n, plus a 1e-12 S shunt across it. In
// reverse the shunt dominates: at -5 V the result is -1e-14 - 5e-12 = -5.01e-12 A.
Real Junction(Real v) { return 1e-14 * (std::exp(v / kVt) - 1.0) + 1e-12 * v; }

TEST(JfetLaws, DrainCurrentRegionsAndGateJunctions) {
    const Real beta = 1e-3, lambda = 0.05, vto = -2.0;
    const std::vector<Parm> square = {{"beta", beta}, {"lambda", lambda}, {"vto", vto}};
    // Saturation: beta (vgs - vto)^2 (1 + lambda vds), less the reverse gate-drain junction.
    for (auto [vds, vgs] : std::vector<std::pair<Real, Real>>{{3.0, -1.0}, {5.0, -0.2}}) {
        const Real vgst = vgs - vto;
        // At vds = 3 and vgs = -1, vgst is 1 and the channel carries 1e-3 * 1.15 = 1.15e-3 A. The
        // gate-drain junction is at -4 V, so subtracting its negative current adds about 4e-12 A,
        // which the 1e-12 relative tolerance can see.
        const Real expected = beta * vgst * vgst * (1.0 + lambda * vds) - Junction(vgs - vds);
        EXPECT_NEAR(double(expected), double(DcCurrents(false, square, vds, vgs).id),
                    1e-12 * double(expected));
    }
    // Linear region: beta vds (2 vgst - vds) (1 + lambda vds).
    {
        const Real vds = 0.5, vgs = -0.5, vgst = vgs - vto;
        // Here vgst = 1.5 exceeds vds = 0.5, and the channel part is 1e-3 * 0.5 * (3 - 0.5) *
        // 1.025 = 1.28125e-3 A.
        const Real expected = beta * vds * (2.0 * vgst - vds) * (1.0 + lambda * vds) - Junction(vgs - vds);
        EXPECT_NEAR(double(expected), double(DcCurrents(false, square, vds, vgs).id),
                    1e-12 * double(expected));
    }
    // Cut-off: only the junctions.
    EXPECT_NEAR(double(-Junction(-3.0 - 2.0)), double(DcCurrents(false, square, 2.0, -3.0).id), 1e-24);
    // The doping tail: beta vgst^2 (b + (1 - b)/(pb - vto) vgst) in saturation, continuous
    // with the linear law at vds = vgst.
    const Real b = 0.6, pb = 0.8;
    const std::vector<Parm> cubic = {{"beta", beta}, {"lambda", lambda}, {"vto", vto}, {"b", b}, {"pb", pb}};
    // This slope makes the factor b + bFac * vgst reach 1 when vgs equals pb: with these numbers
    // bFac = 0.4 / 2.8, and vgst = 2.8 gives 0.6 + 0.4.
    const Real bFac = (1.0 - b) / (pb - vto);
    for (Real vgs : {-1.5, -0.5, 0.0}) {
        const Real vgst = vgs - vto, vds = 4.0;
        const Real expected = beta * vgst * vgst * (b + bFac * vgst) * (1.0 + lambda * vds) - Junction(vgs - vds);
        EXPECT_NEAR(double(expected), double(DcCurrents(false, cubic, vds, vgs).id), 1e-12 * double(expected));
        // The two evaluations lie a billionth either side of vds = vgst. The linear and saturation
        // laws must meet there; the looser 1e-7 allows for the small real change between the two
        // points.
        const Real below = DcCurrents(false, cubic, vgst * (1.0 - 1e-9), vgs).id;
        const Real above = DcCurrents(false, cubic, vgst * (1.0 + 1e-9), vgs).id;
        EXPECT_NEAR(double(below), double(above), 1e-7 * double(above)) << vgs;
    }
    // The gate junctions: both diodes conduct forward, with the emission coefficient n.
    for (Real vgs : {0.4, 0.65}) {
        const Currents c = DcCurrents(false, {{"n", 1.5}}, 0.0, vgs);
        // At vds = 0 the channel carries nothing and both junctions see the full vgs, so the gate
        // current is twice that of one diode. With n = 1.5 the exponent uses 1.5 * kVt.
        const Real one = 1e-14 * (std::exp(vgs / (1.5 * kVt)) - 1.0) + 1e-12 * vgs;
        EXPECT_NEAR(double(2.0 * one), double(c.ig), 1e-11 * double(one)) << vgs;
    }
    // The p-channel device carries the opposite currents at the opposite voltages.
    const Currents n = DcCurrents(false, cubic, 3.0, -1.0), p = DcCurrents(true, cubic, -3.0, 1.0);
    EXPECT_NEAR(double(n.id), -double(p.id), 1e-12 * double(n.id));
}

TEST(JfetLaws, ImpactIonisationFlowsFromDrainToGate) {
    const Real beta = 1e-3, alpha = 0.05, vk = 2.0;
    DevBench bench;
    sJFETinstance* j = nullptr;
    // The bench is passed in so that the device outlives the call: JFETiiD and the three terminal
    // current functions are read from it afterwards.
    const Currents c = DcCurrents(false, {{"beta", beta}, {"alpha", alpha}, {"vk", vk}}, 6.0, -1.0,
                                  &j, &bench);
    // With the default threshold of -2 V, vgst is 1, so the channel carries beta. Ionisation is
    // driven by the drain voltage beyond saturation, vds - vgst = 6 - 1 = 5 V.
    const Real cdrain = beta * 1.0, vdif = 6.0 - 1.0;
    // With the numbers put in: 0.05 * 1e-3 * 5 * exp(-2 / 5), about 1.68e-4 A.
    const Real ii = alpha * cdrain * vdif * std::exp(-vk / vdif);
    EXPECT_NEAR(double(ii), double(j->JFETiiD), 1e-12 * double(ii));
    EXPECT_NEAR(double(cdrain - Junction(-7.0) + ii), double(c.id), 1e-12 * double(cdrain));
    // The ionisation current enters at the drain and leaves at the gate, so it is added to id
    // above and subtracted from ig here. The source current does not contain it.
    EXPECT_NEAR(double(2.0 * 0.0 + Junction(-1.0) + Junction(-7.0) - ii), double(c.ig), 1e-12 * double(ii));
    EXPECT_NEAR(0.0, double(JFET_id(bench.ckt, j) + JFET_ig(bench.ckt, j) + JFET_is(bench.ckt, j)), 1e-18);
    // No ionisation in the linear region.
    EXPECT_EQ(0.0, double([&] {
        DevBench b2;
        sJFETinstance* k = nullptr;
        // The bias has vds = 0.5 below vgst = 1. The returned currents are not needed, and both
        // ionisation currents are read while b2 still exists.
        DcCurrents(false, {{"alpha", alpha}}, 0.5, -1.0, &k, &b2);
        return k->JFETiiD + k->JFETiiS;
    }()));
}

TEST(JfetLaws, SmallSignalAdmittancesAndComplexCurrents) {
    const Real beta = 1e-3, lambda = 0.02, cgs = 2e-12, cgd = 1e-12;
    // With rd = 0 the internal nodes are the terminals themselves. With rd = 20 and rs = 10 they
    // are separate, which moves the junction voltages and changes which matrix rows are the
    // terminals.
    for (Real rd : {0.0, 20.0}) {
        DevBench b;
        sGENmodel* m = JfetModel(b, false, {{"beta", beta}, {"lambda", lambda}, {"cgs", cgs},
                                            {"cgd", cgd}, {"rd", rd}, {"rs", rd / 2.0}});
        sJFETinstance* j = JfetInst(b, m, "j1", {}, "d", "g", "0");
        b.Setup();
        std::vector<Real> x(size_t(b.ckt->CKTmaxEqNum) + 1, 0.0);
        x[size_t(b.Node("d"))] = 3.0;
        x[size_t(b.Node("g"))] = -1.0;
        // This needs the terminal voltages set just above. The expected values below are worked
        // out from the internal node voltages, not from the terminal ones.
        JfetInternals(b, x);
        devcheck::Evaluate(b, x, kDc);
        // The first evaluation settles the DC point. The second, in small-signal mode at the same
        // bias, leaves the capacitances in the state vector for AcLoad to stamp.
        devcheck::Evaluate(b, x, MODEDCOP | INITSMSIG);
        const Real w = 2.0 * M_PI * 1e7;
        b.ckt->CKTomega = w;
        b.AcLoad();
        const Real* s0 = b.ckt->CKTstates[0] + j->GENstate;
        const Real vgs = x[size_t(b.Node("g"))] - x[size_t(j->JFETsourcePrime)];
        const Real vds = x[size_t(j->JFETdrainPrime)] - x[size_t(j->JFETsourcePrime)];
        // This is vgs minus the default threshold of -2 V, with vgs taken at the internal source.
        const Real vgst = vgs + 2.0;
        EXPECT_NEAR(double(2.0 * beta * vgst * (1.0 + lambda * vds)), double(s0[JFETgm]), 1e-12);
        // The default junction potential of 1 V and grading of 0.5 give cj0 / sqrt(1 - v). Without
        // series resistances vgs = -1 gives Cgs = 2e-12 / sqrt(2), and vgd = -4 gives Cgd = 1e-12
        // / sqrt(5).
        const Real Cgs = cgs / std::sqrt(1.0 - vgs), Cgd = cgd / std::sqrt(1.0 - (vgs - vds));
        const int g = b.Node("g"), dp = j->JFETdrainPrime;
        EXPECT_NEAR(double(w * (Cgs + Cgd)), double(b.Mi(g, g)), 1e-9 * double(w * Cgs));
        // The gate voltage acts on the internal drain in two ways: gm raises the current into the
        // channel, and the gate-drain junction feeds ggd back with the opposite sign.
        EXPECT_NEAR(double(s0[JFETgm] - s0[JFETggd]), double(b.M(dp, g)), 1e-15);
        // The complex currents are the rows of the AC stamps at the terminals.
        const int n = devcheck::Size(b);
        for (int i = 1; i <= n; i++) {
            // The solution is arbitrary and different at each node, so a current built from a
            // wrong node or a wrong sign does not cancel out. The real parts go in rhsOld and the
            // imaginary parts in irhs.
            b.rhsOld[size_t(i)] = 0.1 * i;
            b.irhs[size_t(i)] = -0.03 * i * i;
        }
        for (int node : {j->drain(), j->source()}) {
            // The source is grounded in this circuit and ground has no row, so the comparison runs
            // for the drain alone.
            if (node == 0) continue;
            Real re = 0.0, im = 0.0;
            for (int k = 1; k <= n; k++) {
                if (!b.Has(node, k)) continue;
                // Complex product of one row with the solution: (G + jB)(x + jy) has the real part
                // Gx - By and the imaginary part Gy + Bx.
                re += b.M(node, k) * b.rhsOld[size_t(k)] - b.Mi(node, k) * b.irhs[size_t(k)];
                im += b.M(node, k) * b.irhs[size_t(k)] + b.Mi(node, k) * b.rhsOld[size_t(k)];
            }
            const sIFcomplex I = JFET_cplxId(b.ckt, j);
            EXPECT_NEAR(double(re), double(I.real), 1e-12 * std::fabs(double(re)) + 1e-18) << rd;
            EXPECT_NEAR(double(im), double(I.imag), 1e-12 * std::fabs(double(im)) + 1e-18) << rd;
        }
        const sIFcomplex id = JFET_cplxId(b.ckt, j), is = JFET_cplxIs(b.ckt, j), ig = JFET_cplxIg(b.ckt, j);
        // The three terminal currents must add up to 0 whatever solution is used, because each
        // branch leaves one terminal and enters another.
        EXPECT_NEAR(0.0, double(id.real + is.real + ig.real), 1e-18);
    }
}

// The noise densities with the drain-source pair at unit gain to the output.
std::vector<Real> NoiseAt(const std::vector<Parm>& model, const std::vector<Parm>& inst, Real vds,
                          Real vgs, Real* gm = nullptr) {
    DevBench b;
    sJFETinstance* j = JfetInst(b, JfetModel(b, false, model), "j1", inst, "d", "g", "0");
    b.Setup();
    std::vector<Real> x(size_t(b.ckt->CKTmaxEqNum) + 1, 0.0);
    x[size_t(b.Node("d"))] = vds;
    x[size_t(b.Node("g"))] = vgs;
    devcheck::Evaluate(b, x, kDc);
    if (gm) *gm = b.ckt->CKTstates[0][j->GENstate + JFETgm];
    Real total = 0.0;
    // The five entries are, in order, rd, rs, channel, flicker and their total, as square roots of
    // densities at 1 kHz. The last one squared has to equal the total that the noise routine
    // reports separately.
    const std::vector<Real> roots = devcheck::NoiseRoots(b, DEV_JFET, 5, "d", 1e3, &total);
    EXPECT_NEAR(double(roots[4] * roots[4]), double(total), 1e-12 * double(total));
    std::vector<Real> densities;
    for (Real r : roots) densities.push_back(r * r);
    return densities;
}

TEST(JfetNoise, ChannelFlickerAndLevels) {
    const Real fourKT = 4.0 * 1.3806503e-23 * 300.15;
    const std::vector<Parm> model = {{"beta", 1e-3}, {"kf", 1e-15}, {"af", 1.2}};
    Real gm = 0.0;
    const std::vector<Real> one = NoiseAt(model, {}, 3.0, -1.0, &gm);
    // In saturation gm = 2 * beta * vgst = 2 * 1e-3 * 1.
    EXPECT_NEAR(2e-3, double(gm), 1e-9);
    EXPECT_EQ(0.0, double(one[0]));  // no rd
    EXPECT_EQ(0.0, double(one[1]));  // no rs
    EXPECT_NEAR(double(fourKT * 2.0 / 3.0 * gm), double(one[2]), 1e-12 * double(one[2]));
    // The flicker law takes the drain current with the gate-drain junction included, at vgd = -1 -
    // 3 = -4 V. The density then falls as 1/f, hence the division by 1e3.
    const Real id = 1e-3 - Junction(-4.0);
    EXPECT_NEAR(double(1e-15 * std::pow(id, 1.2) / 1e3), double(one[3]), 1e-9 * double(one[3]));
    // m = 2 doubles every density.
    const std::vector<Real> two = NoiseAt(model, {{"m", 2.0}}, 3.0, -1.0);
    // Flicker noise doubles too, by 2 and not by 2 to the power 1.2, since the multiplier acts as
    // two separate devices. The tiny floor covers the entries for rd and rs, which are 0.
    for (int k = 0; k < 5; k++) EXPECT_NEAR(double(2.0 * one[size_t(k)]), double(two[size_t(k)]), 1e-12 * double(two[size_t(k)]) + 1e-300);
    // kf = 0: no flicker noise.
    EXPECT_EQ(0.0, double(NoiseAt({{"beta", 1e-3}}, {}, 3.0, -1.0)[3]));
    // Level 3: betaT vgst (1 + a + a^2)/(1 + a) gdsnoi; a = 0 in saturation, nothing cut off.
    const std::vector<Parm> level3 = {{"beta", 1e-3}, {"nlev", 3.0}, {"gdsnoi", 1.5}};
    EXPECT_NEAR(double(fourKT * 2.0 / 3.0 * 1e-3 * 1.0 * 1.5), double(NoiseAt(level3, {}, 3.0, -1.0)[2]), 1e-30);
    // In the linear region a = 1 - vds / vgst. With vds = 0.5 and vgst = 1.5 that is 2/3, which
    // makes the factor (1 + a + a^2) / (1 + a) about 1.267.
    const Real a = 1.0 - 0.5 / 1.5;
    EXPECT_NEAR(double(fourKT * 2.0 / 3.0 * 1e-3 * 1.5 * (1.0 + a + a * a) / (1.0 + a) * 1.5),
                double(NoiseAt(level3, {}, 0.5, -0.5)[2]), 1e-30);
    // A vgs of -2.5 V is below the -2 V threshold, so the channel is off and its level 3 noise is
    // exactly 0.
    EXPECT_EQ(0.0, double(NoiseAt(level3, {}, 3.0, -2.5)[2]));
}

TEST(JfetModel, TemperatureDefaultsAndClamps) {
    DevBench b;
    LogCapture log;
    auto* m = static_cast<sJFETmodel*>(JfetModel(
        b, false, {{"fc", 0.99}, {"cgs", 1e-12}, {"isr", 1e-12}, {"betatce", 0.5}, {"vtotc", -2e-3}}));
    // 77 C is 350.15 K, exactly 50 K above the nominal 300.15 K, which keeps the expected values
    // easy to work out.
    sJFETinstance* j = JfetInst(b, m, "j1", {{"temp", 77.0}});
    b.Setup();
    EXPECT_EQ(1, m->JFETtype);
    EXPECT_DOUBLE_EQ(-2.0, double(m->JFETthreshold));
    EXPECT_DOUBLE_EQ(1e-4, double(m->JFETbeta));
    EXPECT_DOUBLE_EQ(0.95, double(m->JFETdepletionCapCoeff));
    EXPECT_NE(std::string::npos, log.Text().find("jmod: Depletion cap. coefficient too large, limited to .95"));
    const Real T = 77.0 + 273.15, tnom = 300.15;
    EXPECT_DOUBLE_EQ(double(T), double(j->JFETtemp));
    // The threshold moves linearly: -2 - 2e-3 * 50 = -2.1 V.
    EXPECT_NEAR(-2.0 - 2e-3 * (T - tnom), double(j->JFETtThreshold), 1e-12);
    // The betatce value is a percentage exponent: 1.01^(0.5 * 50) = 1.01^25, about 1.282 times the
    // nominal beta.
    EXPECT_NEAR(1e-4 * std::pow(1.01, (T - tnom) * 0.5), double(j->JFETtBeta), 1e-16);
    const Real vt = 8.617342301212761e-05 * T, r = T / tnom;
    EXPECT_NEAR(1.0, double(j->JFETtSatCur / (1e-14 * std::exp((r - 1.0) * 1.11 / vt) * std::pow(r, 3.0))), 1e-12);
    // For isr both the band-gap exponent and the power of the temperature ratio are divided by the
    // default nr of 2, so the power 3 becomes 1.5.
    EXPECT_NEAR(1.0, double(j->JFETtSatCurR / (1e-12 * std::exp((r - 1.0) * 1.11 / (2.0 * vt)) * std::pow(r, 1.5))),
                1e-12);
    // The setting keeps isr unadjusted.
    const uint8_t saved = NoJFETtempAdjIsr;
    // The setting is global and is read when the temperature values are computed, so Temp has to
    // run again while it is on. It is restored at once, before a failed check or a later test can
    // meet it.
    NoJFETtempAdjIsr = 1;
    b.Temp();
    NoJFETtempAdjIsr = saved;
    EXPECT_DOUBLE_EQ(1e-12, double(j->JFETtSatCurR));
    // At the nominal temperature the junction potential and capacitances are the card's.
    DevBench b2;
    sJFETinstance* k = JfetInst(b2, JfetModel(b2, false, {{"cgs", 1e-12}, {"pb", 0.7}}), "j2");
    b2.Setup();
    EXPECT_NEAR(0.7, double(k->JFETtGatePot), 1e-12);
    EXPECT_NEAR(1e-12, double(k->JFETtCGS), 1e-24);
}

TEST(JfetModel, ParametersAndBadValues) {
    DevBench b;
    sGENmodel* m = JfetModel(b, true, {});
    sJFETinstance* j = JfetInst(b, m, "j1");
    // One value sets vds and leaves vgs alone; a second value is vgs; a third is refused.
    EXPECT_EQ(OK, DevBench::SetVec(j, "ic", {1.5}));
    EXPECT_DOUBLE_EQ(1.5, double(j->JFETicVDS));
    EXPECT_EQ(OK, DevBench::SetVec(j, "ic", {2.5, -0.5}));
    EXPECT_DOUBLE_EQ(2.5, double(j->JFETicVDS));
    EXPECT_DOUBLE_EQ(-0.5, double(j->JFETicVGS));
    EXPECT_EQ(E_BADPARM, DevBench::SetVec(j, "ic", {1.0, 2.0, 3.0}));
    uIFvalue v{};
    EXPECT_EQ(E_BADPARM, JFETparam(99, &v, j));
    EXPECT_EQ(E_BADPARM, JFETmParam(140, &v, m));
    // The string is a heap copy because JFETmParam takes ownership of it and frees it; a literal
    // could not be freed.
    v.sValue = strdup("maker");
    EXPECT_EQ(OK, JFETmParam(131, &v, m));  // mfg: accepted and freed
    b.Setup();
    EXPECT_EQ(-1, static_cast<sJFETmodel*>(m)->JFETtype);
    // The three equations are the d, g and s nodes. An rd or rs would add a node of its own.
    EXPECT_EQ(3, b.ckt->CKTmaxEqNum - 1) << "no internal nodes without rd and rs";

    // Each case gives a card that Setup must reject, and the whole message is compared, down to
    // how the values are printed. The last one would divide by pb - vto = 0 in the doping-tail
    // slope.
    const struct {
        std::vector<Parm> model;
        const char* message;
    } cases[] = {
        {{{"pb", 0.0}}, "JFET model jmod: gate junction potential pb=0 must be positive"},
        {{{"pb", -0.5}}, "JFET model jmod: gate junction potential pb=-0.5 must be positive"},
        {{{"is", -1e-14}}, "JFET model jmod: saturation currents is and isr must not be negative"},
        {{{"n", 0.0}}, "JFET model jmod: emission coefficients n and nr must be positive"},
        {{{"b", 0.5}, {"pb", 1.0}, {"vto", 1.0}}, "JFET model jmod: with b=0.5, pb must differ from vto=1"},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh bench, since Setup stops partway when it raises the error.
        DevBench bad;
        JfetInst(bad, JfetModel(bad, false, c.model), "j1");
        EXPECT_EQ(c.message, RunError([&] { bad.Setup(); }));
    }
    // A negative beta and an fc at or above 1 are used as the model says, without NaN.
    for (const std::vector<Parm>& parms : {std::vector<Parm>{{"beta", -1e-3}, {"cgs", 1e-12}},
                                           std::vector<Parm>{{"fc", 1.0}, {"cgs", 1e-12}, {"cgd", 1e-12}}}) {
        DevBench odd;
        LogCapture log;
        JfetInst(odd, JfetModel(odd, false, parms), "j1");
        odd.Setup();
        for (auto [vds, vgs] : kPoints) {
            // The fixture passed here is empty, with no build or internals function. That works
            // because these models have neither rd nor rs, so the three terminal voltages are the
            // whole solution.
            std::vector<Real> x = devcheck::BiasVector(odd, {"", nullptr, nullptr}, At(vds, vgs));
            devcheck::PrepareTransient(odd, x, 1e-9);
            EXPECT_TRUE(devcheck::AllFinite(devcheck::Evaluate(odd, x, MODETRAN | INITFLOAT)));
        }
    }
}

TEST(JfetModel, InitialisationOffIcAndClearing) {
    DevBench b;
    sGENmodel* m = JfetModel(b, false, {});
    sJFETinstance* on = JfetInst(b, m, "j1");
    sJFETinstance* off = JfetInst(b, m, "j2", {}, "d2", "g2", "s2");
    EXPECT_EQ(OK, DevBench::SetFlag(off, "off"));
    b.Setup();
    std::vector<Real> x(size_t(b.ckt->CKTmaxEqNum) + 1, 0.0);
    devcheck::Evaluate(b, x, MODEDCOP | INITJCT);
    // In this mode the starting guess replaces the solution vector, which is all zeros: a normal
    // device starts at -1 V on both gate junctions, and one marked off starts at 0.
    EXPECT_EQ(-1.0, double(b.ckt->CKTstates[0][on->GENstate + JFETvgs]));
    EXPECT_EQ(-1.0, double(b.ckt->CKTstates[0][on->GENstate + JFETvgd]));
    EXPECT_EQ(0.0, double(b.ckt->CKTstates[0][off->GENstate + JFETvgs]));
    // The return value tells whether there was anything to clear. The first call finds j2 marked
    // off; the second finds none, which shows that the mark is really gone.
    EXPECT_TRUE(JFETclearOffDirective(b.ckt));
    EXPECT_FALSE(JFETclearOffDirective(b.ckt));
    // getic takes the node values the instance was not given.
    EXPECT_EQ(OK, DevBench::Set(on, "ic-vgs", -0.25));
    x[size_t(b.Node("d"))] = 4.0;
    x[size_t(b.Node("g"))] = -1.0;
    x[size_t(b.Node("s"))] = 1.0;
    // JFETgetic reads the node voltages from rhs, so the chosen values are copied there first.
    for (size_t i = 0; i < x.size() && i < b.rhs.size(); i++) b.rhs[i] = x[i];
    JFETgetic(m, b.ckt);
    EXPECT_DOUBLE_EQ(3.0, double(on->JFETicVDS));
    // The nodes would give vgs = -1 - 1 = -2 V, but the value given on the instance stays. Only
    // vds, which was not given, is taken from the nodes: 4 - 1 = 3 V.
    EXPECT_DOUBLE_EQ(-0.25, double(on->JFETicVGS));
}

TEST(JfetReports, OperatingPointTable) {
    {
        // A circuit without JFETs prints nothing, not even the heading. The block ends this
        // capture before the next one begins.
        DevBench none;
        LogCapture log;
        DumpJFETopPoint(none.ckt);
        EXPECT_EQ("", log.Text());
    }
    DevBench b;
    LogCapture log;
    sJFETinstance* j = JfetInst(b, JfetModel(b, false, {{"beta", 1e-3}}), "j1", {}, "d", "g", "0");
    b.Setup();
    std::vector<Real> x(size_t(b.ckt->CKTmaxEqNum) + 1, 0.0);
    x[size_t(b.Node("d"))] = 3.0;
    x[size_t(b.Node("g"))] = -1.0;
    devcheck::Evaluate(b, x, kDc);
    // The report and JFET_id take the terminal voltages from rhs, so the evaluated bias is copied
    // there.
    for (size_t i = 0; i < x.size(); i++) b.rhs[i] = x[i];
    DumpJFETopPoint(b.ckt);
    const std::string text = log.Text();
    for (const char* want : {"JFET Transistors", "Name:", "j1", "jmod", "Id:", "Vgs:", "Vds:", "Gm:",
                             "Gds:", "Cgs:", "Cgd:"})
        EXPECT_NE(std::string::npos, text.find(want)) << want << "\n" << text;
    // With vgst = 1 the channel carries beta = 1e-3 A. The junction adds about 4e-12 A, well
    // inside the tolerance.
    EXPECT_NEAR(1e-3, double(JFET_id(b.ckt, j)), 1e-8);
}

}  // namespace
}  // namespace SPICE_NS
