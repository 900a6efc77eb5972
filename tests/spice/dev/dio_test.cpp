// The junction diode on the device test bench, and its laws checked against closed forms.
#include "deckrun.h"
#include "devcheck.h"

#include "spice/ckt/noisean.h"
#include "spice/dev/devsup/devlimit.h"
#include "spice/dev/dio/diodefs.h"
#include "spice/fte/power.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

namespace SPICE_NS {
namespace {

using devcheck::Bias;
using devcheck::Fixture;

constexpr long kDc = MODEDCOP | INITFLOAT;
constexpr Real kVt = 8.617342301212761e-05 * 300.15;

using devcheck::Parm;

// A diode model with the given parameters and `count` instances from a to k.
sGENmodel* DiodeModel(DevBench& b, const std::vector<Parm>& model) {
    sGENmodel* m = b.Model(DEV_DIO, "dmod");
    for (const Parm& p : model) EXPECT_EQ(OK, DevBench::SetModel(m, p.keyword, p.value)) << p.keyword;
    return m;
}

sGENinstance* DiodeInst(DevBench& b, sGENmodel* m, const char* name, const char* a, const char* k,
                        const std::vector<Parm>& inst = {}) {
    sGENinstance* d = b.Inst(m, name, a, k);
    for (const Parm& p : inst) EXPECT_EQ(OK, DevBench::Set(d, p.keyword, p.value)) << p.keyword;
    return d;
}

// Internal nodes sit between their terminals: the junctions take most of the voltage.
void DiodeInternals(DevBench& b, std::vector<Real>& x) {
    for (sGENmodel* m = b.ckt->CKThead[DEV_DIO]; m; m = m->GENnextModel)
        for (sGENinstance* gi = m->GENinstances; gi; gi = gi->GENnextInstance) {
            auto* d = static_cast<sDIOinstance*>(gi);
            const Real va = x[size_t(d->anode())], vk = x[size_t(d->cathode())];
            if (d->DIOanodeInt != d->anode()) x[size_t(d->DIOanodeInt)] = va - 0.02 * (va - vk);
            if (d->DIOsidewallInt != d->DIOanodeInt)
                x[size_t(d->DIOsidewallInt)] = va - 0.03 * (va - vk);
        }
}

Fixture DiodeFixture(const char* label, const std::vector<Parm>& model,
                     const std::vector<Parm>& inst = {}, int copies = 1) {
    const std::vector<Parm> mp(model), ip(inst);
    return {label,
            [mp, ip, copies](DevBench& b) {
                sGENmodel* m = b.Model(DEV_DIO, "dmod");
                for (const Parm& p : mp) EXPECT_EQ(OK, DevBench::SetModel(m, p.keyword, p.value));
                for (int c = 0; c < copies; c++) {
                    sGENinstance* d = b.Inst(m, ("d" + std::to_string(c)).c_str(), "a", "k");
                    for (const Parm& p : ip) EXPECT_EQ(OK, DevBench::Set(d, p.keyword, p.value));
                }
            },
            DiodeInternals};
}

Bias Across(Real v) { return {{"a", 0.3 + v}, {"k", 0.3}}; }

struct BenchCase {
    Fixture fixture;
    std::vector<Real> voltages;
};

std::vector<BenchCase> BenchCases() {
    return {
        {DiodeFixture("junction", {{"is", 1e-14}, {"cjo", 2e-12}, {"tt", 5e-9}, {"bv", 5.0},
                                   {"ibv", 1e-3}}),
         {0.3, 0.62, 0.75, -1.0, -4.9, -5.3}},
        {DiodeFixture("series resistance", {{"is", 1e-13}, {"rs", 10.0}, {"n", 1.5},
                                            {"cjo", 1e-12}, {"m", 0.33}}),
         {0.2, 0.7, 0.9, -3.0}},
        {DiodeFixture("recombination and knee", {{"is", 1e-15}, {"isr", 1e-12}, {"nr", 2.0},
                                                 {"ikf", 1e-3}, {"cjo", 1e-12}}),
         {0.3, 0.6, 0.85, -2.0}},
        {DiodeFixture("sidewall", {{"is", 1e-14}, {"isw", 1e-16}, {"perim", 10.0},
                                   {"cjsw", 1e-13}, {"rsw", 5.0}, {"rs", 2.0}, {"cjo", 1e-12}}),
         {0.4, 0.7, -2.0}},
        {DiodeFixture("series junctions, area, rpar, leakage",
                      {{"is", 1e-14}, {"bv", 20.0}, {"leakage", 1e-9}, {"cjo", 1e-12}},
                      {{"n", 2.0}, {"area", 3.0}, {"rpar", 1e4}}),
         {0.5, 1.3, -10.0, -41.0}},
        {DiodeFixture("series resistances with temperature coefficients",
                      {{"is", 1e-14}, {"rs", 10.0}, {"trs1", 5e-3}, {"trs2", 2e-5}, {"cjo", 1e-12},
                       {"isw", 1e-16}, {"perim", 10.0}, {"cjsw", 1e-13}, {"rsw", 5.0}}),
         {0.45, 0.8, -2.0}},
        {DiodeFixture("second breakdown", {{"is", 1e-14}, {"bv", 6.0}, {"ibv", 1e-4},
                                           {"ibvl", 1e-6}, {"nbvl", 3.0}}),
         {-3.0, -5.9, -6.2}},
        {DiodeFixture("ideal", {{"vfwd", 0.7}, {"ron", 0.5}, {"vrev", 4.0}, {"rrev", 2.0},
                                {"epsilon", 0.1}, {"ilimit", 1.0}, {"revepsilon", 0.2},
                                {"revilimit", 0.5}}),
         {0.3, 0.75, 0.85, 3.0, -4.1, -4.5, -8.0}},
    };
}

TEST(DiodeBench, StampsAreTheDerivativesOfTheCurrentsAndCharges) {
    for (const BenchCase& c : BenchCases()) {
        for (Real v : c.voltages) {
            const std::string where = c.fixture.label + " at " + std::to_string(double(v));
            DevBench b;
            c.fixture.build(b);
            b.Setup();
            const std::vector<Real> x = devcheck::BiasVector(b, c.fixture, Across(v));
            devcheck::CheckJacobian(b, x, kDc, 1e-6, where + " (dc)");
            devcheck::CheckKcl(b, x, kDc, where + " (dc)");
            // A transient step: the charges' capacitances join the conductances.
            devcheck::PrepareTransient(b, devcheck::BiasVector(b, c.fixture, Across(v - 0.05)),
                                       1e-9);
            devcheck::CheckJacobian(b, x, MODETRAN | INITFLOAT, 1e-6, where + " (tran)");
            devcheck::CheckKcl(b, x, MODETRAN | INITFLOAT, where + " (tran)");
        }
    }
}

// The AC load stamps the slopes of the DC currents and charges, at three temperatures (the
// series resistances with their temperature coefficients, the leakage conductance included).
TEST(DiodeBench, SmallSignalIsTheSlopeOfTheDcLoad) {
    for (const BenchCase& c : BenchCases())
        for (Real v : c.voltages)
            devcheck::CheckAcAtTemperatures(c.fixture, Across(v),
                                            c.fixture.label + " at " + std::to_string(double(v)) + " V",
                                            1e-6);
}

TEST(DiodeBench, SaturationCurrentAndCapacitanceGrowWithTemperature) {
    devcheck::CheckTemperatureDirection(
        DiodeFixture("junction", {{"is", 1e-14}, {"cjo", 2e-12}, {"isw", 1e-16}, {"perim", 10.0},
                                  {"cjsw", 1e-13}}),
        Across(-1.0), "a", "diode");
}

// The series resistance's thermal noise is that of its conductance at the device temperature.
TEST(DiodeBench, SeriesResistanceNoiseFollowsItsTemperatureCoefficients) {
    for (const Real celsius : {-40.0, 27.0, 125.0}) {
        DevBench b;
        b.ckt->CKTtemp = celsius + 273.15;
        const Fixture fx = DiodeFixture("rs", {{"is", 1e-14}, {"rs", 10.0}, {"trs1", 5e-3}, {"trs2", 2e-5}});
        fx.build(b);
        b.Setup();
        devcheck::Evaluate(b, devcheck::BiasVector(b, fx, Across(0.6)), kDc);
        const std::vector<Real> roots = devcheck::NoiseRoots(b, DEV_DIO, 4, "a", 1e3);
        const Real dT = celsius - 27.0;
        const Real g = 1.0 / (10.0 * (1.0 + 5e-3 * dT + 2e-5 * dT * dT));
        // A unit adjoint on the anode, none on the internal node: the transfer is 1.
        const Real want = NevalThermNoise(b.ckt, b.Node("a"), 0, g, celsius + 273.15);
        EXPECT_NEAR(double(roots[0] * roots[0]), double(want), 1e-9 * double(want)) << celsius;
    }
}

TEST(DiodeBench, MultiplicityTwoIsTwoInParallel) {
    const std::vector<std::string> nodes = {"a", "k"};
    const struct {
        std::vector<Parm> model;
        std::vector<Real> voltages;
    } cases[] = {
        {{{"is", 1e-14}, {"cjo", 1e-12}, {"tt", 1e-9}, {"bv", 5.0}}, {0.65, -5.2}},
        {{{"is", 1e-14}, {"rs", 3.0}, {"isw", 1e-16}, {"perim", 4.0}, {"cjsw", 1e-13}}, {0.7}},
        {{{"is", 1e-15}, {"isr", 1e-12}, {"ikf", 1e-3}}, {0.6, 0.9}},
        {{{"vfwd", 0.6}, {"ron", 1.0}, {"epsilon", 0.05}}, {0.62, 0.8}},
    };
    for (const auto& c : cases)
        for (Real v : c.voltages) {
            // gmin is added once per instance, so it stays out of the comparison.
            Fixture twice = DiodeFixture("m=2", c.model, {{"m", 2.0}});
            Fixture parallel = DiodeFixture("two", c.model, {}, 2);
            for (Fixture* f : {&twice, &parallel})
                f->build = [inner = f->build](DevBench& b) {
                    b.ckt->CKTgmin = 0.0;
                    inner(b);
                };
            devcheck::CheckMultiplicity(twice, parallel, Across(v), nodes, kDc);
        }
}

TEST(DiodeBench, EightThreadsLoadWhatOneLoads) {
    Fixture many{"forty diodes",
                 [](DevBench& b) {
                     sGENmodel* m = b.Model(DEV_DIO, "dmod");
                     DevBench::SetModel(m, "is", 1e-14);
                     DevBench::SetModel(m, "rs", 1.0);
                     DevBench::SetModel(m, "cjo", 1e-12);
                     for (int i = 0; i < 40; i++) {
                         const std::string a = "n" + std::to_string(i % 7);
                         const std::string k = "n" + std::to_string((i + 3) % 7);
                         b.Inst(m, ("d" + std::to_string(i)).c_str(), a.c_str(), k.c_str());
                     }
                 },
                 DiodeInternals};
    Bias bias;
    for (int i = 0; i < 7; i++) bias.push_back({"n" + std::to_string(i), 0.11 * i});
    devcheck::CheckThreads(many, bias, kDc);
}

// The diode's current and the port function agree with the current its stamps carry.
TEST(DiodeBench, PortCurrentIsTheCurrentIntoTheAnode) {
    for (const BenchCase& c : BenchCases())
        for (Real v : c.voltages) {
            DevBench b;
            c.fixture.build(b);
            b.Setup();
            const std::vector<Real> x = devcheck::BiasVector(b, c.fixture, Across(v));
            const devcheck::Eval e = devcheck::Evaluate(b, x, kDc);
            sGENinstance* d = b.ckt->CKThead[DEV_DIO]->GENinstances;
            const Real port = DIOCurrentSense(b.ckt, d);
            const Real fa = e.f[size_t(b.Node("a"))];
            EXPECT_NEAR(double(fa), double(port), 1e-9 * std::fabs(double(fa)) + 1e-18)
                << c.fixture.label << " at " << v;
        }
}

// The AC current function carries what the small-signal stamps carry.
TEST(DiodeBench, ComplexCurrentMatchesTheAcStamps) {
    for (const BenchCase& c : BenchCases()) {
        const Real v = c.voltages.front();
        DevBench b;
        c.fixture.build(b);
        b.Setup();
        const std::vector<Real> x = devcheck::BiasVector(b, c.fixture, Across(v));
        devcheck::Evaluate(b, x, kDc);
        devcheck::Evaluate(b, x, MODEDCOP | INITSMSIG);
        b.ckt->CKTomega = 2.0 * M_PI * 1e8;
        b.AcLoad();
        // Complex node voltages: the AC solution the current function reads.
        const int n = devcheck::Size(b);
        for (int i = 1; i <= n; i++) {
            b.rhsOld[size_t(i)] = 0.1 * i;
            b.irhs[size_t(i)] = -0.03 * i * i;
        }
        const int a = b.Node("a");
        Real re = 0.0, im = 0.0;
        for (int j = 1; j <= n; j++) {
            if (!b.Has(a, j)) continue;
            const Real g = b.M(a, j), bb = b.Mi(a, j);
            re += g * b.rhsOld[size_t(j)] - bb * b.irhs[size_t(j)];
            im += g * b.irhs[size_t(j)] + bb * b.rhsOld[size_t(j)];
        }
        const sIFcomplex I = DIOcplxCurrent(b.ckt, b.ckt->CKThead[DEV_DIO]->GENinstances);
        const Real scale = std::hypot(double(re), double(im));
        EXPECT_NEAR(double(re), double(I.real), 1e-9 * double(scale)) << c.fixture.label;
        EXPECT_NEAR(double(im), double(I.imag), 1e-9 * double(scale)) << c.fixture.label;
    }
}

// A load that only measures (another gmin, another point) stamps its point but leaves the
// instance as the iteration left it: the currents its convergence test compares and the
// linearization its outputs read.
TEST(DiodeBench, AMeasuringLoadLeavesTheInstanceAsItFoundIt) {
    DevBench b;
    sGENmodel* m = DiodeModel(b, {{"is", 1e-14}, {"cjo", 1e-12}, {"tt", 5e-6}});
    sGENinstance* d = DiodeInst(b, m, "d1", "a", "0");
    b.Setup();
    devcheck::Evaluate(b, {0.0, 0.6}, kDc);
    const auto* inst = static_cast<const sDIOinstance*>(d);
    const sDIOinstance before = *inst;
    b.ckt->CKTgmin = 1e-3;
    b.ckt->CKTmeasureLoad = true;
    const devcheck::Eval e = devcheck::Evaluate(b, {0.0, 0.65}, kDc);
    b.ckt->CKTmeasureLoad = false;
    EXPECT_EQ(0, std::memcmp(&before, inst, sizeof before));
    // The stamps are those of the measured point: its current, not the kept one.
    EXPECT_GT(std::fabs(double(e.f[size_t(b.Node("a"))])), 2.0 * std::fabs(double(before.DIOcdLast)));
}

TEST(DiodeBench, ConvergenceTestComparesTheCurrentsOfBothSolutions) {
    DevBench b;
    sGENmodel* m = DiodeModel(b, {{"is", 1e-14}, {"bv", 5.0}});
    sGENinstance* d = DiodeInst(b, m, "d1", "a", "0");
    b.Setup();
    std::vector<Real> x = {0.0, 0.65};
    devcheck::Evaluate(b, x, kDc);
    devcheck::Evaluate(b, x, kDc);  // cdPrev = cdLast
    // The new solution: ground stays at 0 (the load's stamps aimed at it land in slot 0).
    auto test = [&](Real newV) {
        b.rhs[0] = 0.0;
        b.rhs[1] = newV;
        b.ckt->CKTnoncon = 0;
        b.ckt->CKTtroubleElt = nullptr;
        DIOconvTest(m, b.ckt, &QZthreadState[0]);
        return int(b.ckt->CKTnoncon);
    };
    EXPECT_EQ(0, test(0.65));
    // The currents settled, so a new solution is not compared.
    EXPECT_EQ(0, test(0.70));
    // A load that moved the current: the port current on the new solution must agree.
    x[1] = 0.66;
    devcheck::Evaluate(b, x, kDc);
    EXPECT_EQ(0, test(0.66));
    EXPECT_EQ(1, test(0.70));
    EXPECT_EQ(d, b.ckt->CKTtroubleElt.load());
    // The breakdown voltage is compared on its own tolerance (1000 vntol absolute).
    DevBench c;
    sGENmodel* mz = DiodeModel(c, {{"is", 1e-14}, {"bv", 5.0}});
    DiodeInst(c, mz, "d1", "a", "0");
    c.Setup();
    std::vector<Real> xz = {0.0, -5.0};
    devcheck::Evaluate(c, xz, kDc);
    devcheck::Evaluate(c, xz, kDc);
    c.rhs[0] = 0.0;
    c.rhs[1] = -5.0 + 2e-3;
    c.ckt->CKTnoncon = 0;
    DIOconvTest(mz, c.ckt, &QZthreadState[0]);
    EXPECT_EQ(1, int(c.ckt->CKTnoncon));
}

// The truncation takes the same step from its packed list of charge states as from the
// records, and the list follows the diodes: a sidewall taken up, an instance switched off.
TEST(DiodeBench, TruncationListFollowsTheRecords) {
    DevBench b;
    QZforgetInstances();
    sGENmodel* m = DiodeModel(b, {{"is", 1e-14}, {"cjo", 1e-12}});
    sGENmodel* ideal = b.Model(DEV_DIO, "dideal");
    EXPECT_EQ(OK, DevBench::SetModel(ideal, "vfwd", 0.7));
    std::vector<sGENinstance*> ds;
    for (int i = 0; i < 5; i++)
        ds.push_back(DiodeInst(b, m, ("d" + std::to_string(i)).c_str(), "a", "k"));
    DiodeInst(b, ideal, "di", "a", "k");
    b.Setup();
    std::vector<Real> s3(b.states[0].size());
    b.ckt->CKTstates[3] = s3.data();
    // Charges with a history whose divided differences differ from state to state, the
    // sidewall charges steepest (small now, large two steps back), so that a state left out
    // moves the step.
    for (size_t i = 0; i < s3.size(); i++)
        for (int k = 0; k < 4; k++)
            b.ckt->CKTstates[k][i] =
                1e-12 * Real(int((i * 7 + size_t(k) * 3) % 11) - 5) *
                (i % DIOnumStates == DIOswCharge && k >= 2 ? 50.0 : 1.0);
    b.ckt->CKTintegrateMethod = 1;
    b.ckt->CKTorder = 2;
    b.ckt->CKTdelta = 1e-9;
    b.ckt->CKTtrtol = 7.0;
    b.ckt->CKTchgtol = 1e-14;
    for (int i = 0; i < 4; i++) b.ckt->CKTdeltaOld[i] = 1e-9 * (1.0 + 0.1 * i);
    const int threads = NtruncThreads;
    NtruncThreads = 1;
    auto step = [&](bool indexed) {
        if (indexed)
            QZindexInstances(b.ckt);
        else
            QZindexStale = true;  // no walk trusts the index: the records
        QZthreadState[0].stepLimit = 1.0;
        DIOtrunc(b.ckt->CKThead[DEV_DIO], b.ckt, &QZthreadState[0]);
        return QZthreadState[0].stepLimit;
    };
    auto expectAgree = [&](const char* what) {
        SCOPED_TRACE(what);
        const Real viaRecords = step(false);
        EXPECT_EQ(viaRecords, step(true));
        return viaRecords;
    };
    const Real plain = expectAgree("as set up");
    EXPECT_LT(plain, 1.0);
    EXPECT_EQ(plain, step(true)) << "the list made once, taken again";
    EXPECT_EQ(OK, DevBench::SetModel(m, "cjsw", 1e-13));
    for (sGENinstance* d : ds) EXPECT_EQ(OK, DevBench::Set(d, "perim", 10.0));
    b.Temp();
    EXPECT_LT(expectAgree("with sidewalls"), plain);
    for (sGENinstance* d : ds) EXPECT_EQ(OK, DevBench::Set(d, "m", 0.0));
    EXPECT_EQ(1.0, expectAgree("all switched off"));
    NtruncThreads = threads;
}

TEST(DiodeBench, DiffusionChargeRelaxationOnlyAdds) {
    DevBench b;
    sGENmodel* m = DiodeModel(b, {{"is", 1e-14}, {"tt", 1e-8}, {"vp", 1.0}});
    sGENinstance* d = DiodeInst(b, m, "d1", "a", "0");
    b.Setup();
    sCKTstat stat{};
    stat.STATaccepted = 10;
    b.ckt->CKTstat = &stat;
    const std::vector<Real> low = {0.0, 0.6}, high = {0.0, 0.7};
    devcheck::PrepareTransient(b, low, 1e-9);
    const devcheck::Eval e = devcheck::Evaluate(b, high, MODETRAN | INITFLOAT);
    EXPECT_TRUE(devcheck::AllFinite(e));
    const Real* s0 = b.ckt->CKTstates[0];
    const Real diffusion = s0[d->GENstate + DIOcapCharge] - s0[d->GENstate + DIOdepCharge];
    // The stored charge lags behind tt I when the current rises: the relaxation only ever
    // adds to it, and here it has nothing to add.
    EXPECT_LE(double(diffusion), double(1e-8 * s0[d->GENstate + DIOcurrent]) * 1.0000001);
    b.ckt->CKTstat = nullptr;
}

// A charge that falls lags its quasi-static value tt I by the relaxation, which an implicit
// step of the integration method solves for at each load: the stamped capacitance is that
// solution's derivative by the junction voltage (tt gD over the step's denominator, with the
// depletion capacitance), so that Newton's method converges as fast as without it. The
// history holds the charge of 0.75 V, and then also a relaxed point at 0.7 V after it; the
// junction is loaded below, at steps short and long against the time constant, by backward
// Euler, the trapezoidal rule and Gear's second order, each with its own relaxation step.
// The charge and its current keep the method's rule (the trapezoidal rule: q - q1 = h/2
// (i + i1)), and an error in the last point's current comes back damped by h / (h + 2 tau)
// under the trapezoidal rule (not at all by the others): a recursion on the currents would
// pass it on whole, with its sign turned, from step to step.
TEST(DiodeBench, RelaxedDiffusionChargeStampsItsDerivative) {
    const Real tt = 5e-9, vp = 0.7, tau = vp * tt;
    const Fixture fx = DiodeFixture("relaxation", {{"is", 1e-14}, {"rs", 3.0}, {"cjo", 1e-12},
                                                   {"tt", tt}, {"vp", vp}});
    struct Method {
        int method, order;
    };
    for (const Method mo : {Method{1, 1}, Method{1, 2}, Method{2, 2}})
        for (const bool relaxedHistory : {false, true})
            for (const Real h : {Real(1e-11), Real(1e-9), Real(2e-8)})
                for (const Real v : {Real(0.69), Real(0.6), Real(-1.0)}) {
                    char where[128];
                    std::snprintf(where, sizeof where,
                                  "method %d order %d, %s history, h %g at %g V", mo.method,
                                  mo.order, relaxedHistory ? "relaxed" : "plain", double(h),
                                  double(v));
                    DevBench b;
                    fx.build(b);
                    b.Setup();
                    sCKTstat stat{};
                    stat.STATaccepted = 10;
                    b.ckt->CKTstat = &stat;
                    devcheck::PrepareTransient(b, devcheck::BiasVector(b, fx, Across(0.75)), h);
                    b.Step(h, mo.method, mo.order);
                    if (relaxedHistory) {
                        devcheck::Evaluate(b, devcheck::BiasVector(b, fx, Across(0.7)),
                                           MODETRAN | INITFLOAT);
                        b.states[2] = b.states[1];
                        b.states[1] = b.states[0];
                    }
                    const std::vector<Real> x = devcheck::BiasVector(b, fx, Across(v));
                    devcheck::CheckJacobian(b, x, MODETRAN | INITFLOAT, 1e-6, where);
                    devcheck::CheckKcl(b, x, MODETRAN | INITFLOAT, where);
                    const auto* d =
                        static_cast<const sDIOinstance*>(b.ckt->CKThead[DEV_DIO]->GENinstances);
                    const int st = d->GENstate;
                    Real* s0 = b.ckt->CKTstates[0];
                    Real* s1 = b.ckt->CKTstates[1];
                    const Real* s2 = b.ckt->CKTstates[2];
                    // The relaxation is at work: the stored charge lies above tt I. After a
                    // relaxed point, a step longer than tau may pass below tt I, where the
                    // charge then follows tt I (the relaxation is over within such a step).
                    const Real junction = s0[st + DIOcurrent] - s0[st + DIOcapCurrent];
                    const bool relaxed =
                        s0[st + DIOcapCharge] - s0[st + DIOdepCharge] > tt * junction + 1e-18;
                    if (!relaxedHistory || h < tau) {
                        EXPECT_TRUE(relaxed) << where;
                    }
                    // The method's rule between the charge and its current (equal steps).
                    const Real q = s0[st + DIOcapCharge], q1 = s1[st + DIOcapCharge],
                               q2 = s2[st + DIOcapCharge];
                    const Real i = s0[st + DIOcapCurrent], i1 = s1[st + DIOcapCurrent];
                    const Real rule = mo.order == 1    ? (q - q1) / h
                                      : mo.method == 1 ? 2.0 * (q - q1) / h - i1
                                                       : (3.0 * q - 4.0 * q1 + q2) / (2.0 * h);
                    const Real scale = std::fabs(i) + std::fabs(i1) +
                                       (std::fabs(q) + std::fabs(q1) + std::fabs(q2)) / h;
                    EXPECT_NEAR(double(i), double(rule), 1e-10 * double(scale)) << where;
                    // An error in the last current, and what comes of it (a charge that
                    // follows tt I takes the trapezoidal rule's recursion, as a capacitor does).
                    const Real error = 1e-4;
                    s1[st + DIOcapCurrent] += error;
                    devcheck::Evaluate(b, x, MODETRAN | INITFLOAT);
                    const Real passed = s0[st + DIOcapCurrent] - i;
                    s1[st + DIOcapCurrent] -= error;
                    const bool trapezoidal = mo.method == 1 && mo.order == 2;
                    const Real damped = !relaxed      ? (trapezoidal ? -error : Real(0.0))
                                        : trapezoidal ? -error * h / (h + 2.0 * tau)
                                                      : Real(0.0);
                    EXPECT_NEAR(double(passed), double(damped), 1e-7 * double(error)) << where;
                    b.ckt->CKTstat = nullptr;
                }
}

// Where the falling charge meets tt I, the load switches between the relaxed charge and the
// quasi-static one: both carry the same current there (the step's own), so that the current
// is continuous in the junction voltage. A relaxed step that ignored the last point's current
// (as though the charge had just begun to relax) would jump by that current at the switch.
// The switch is found by bisection on which side the stored charge lies.
TEST(DiodeBench, RelaxedDiffusionChargeCurrentIsContinuousAtTheSwitch) {
    const Real tt = 5e-9;
    const Fixture fx = DiodeFixture("relaxation", {{"is", 1e-14}, {"cjo", 1e-12}, {"tt", tt},
                                                   {"vp", 0.7}});
    struct Method {
        int method, order;
    };
    for (const Method mo : {Method{1, 1}, Method{1, 2}, Method{2, 2}})
        for (const Real h : {Real(1e-11), Real(1e-10)}) {
            char where[96];
            std::snprintf(where, sizeof where, "method %d order %d, h %g", mo.method, mo.order,
                          double(h));
            DevBench b;
            fx.build(b);
            b.Setup();
            sCKTstat stat{};
            stat.STATaccepted = 10;
            b.ckt->CKTstat = &stat;
            devcheck::PrepareTransient(b, devcheck::BiasVector(b, fx, Across(0.75)), h);
            b.Step(h, mo.method, mo.order);
            devcheck::Evaluate(b, devcheck::BiasVector(b, fx, Across(0.7)), MODETRAN | INITFLOAT);
            b.states[2] = b.states[1];
            b.states[1] = b.states[0];
            const auto* d = static_cast<const sDIOinstance*>(b.ckt->CKThead[DEV_DIO]->GENinstances);
            const int st = d->GENstate;
            const Real* s0 = b.ckt->CKTstates[0];
            const Real lastCurrent = b.ckt->CKTstates[1][st + DIOcapCurrent];
            ASSERT_LT(double(lastCurrent), -1e-6) << where << ": the history relaxes";
            // The junction's current and the charge's current at v.
            struct Load {
                Real total, charge, conductance;
                bool relaxed;
            };
            auto load = [&](Real v) {
                devcheck::Evaluate(b, devcheck::BiasVector(b, fx, Across(v)), MODETRAN | INITFLOAT);
                const Real junction = s0[st + DIOcurrent] - s0[st + DIOcapCurrent];
                const Real stored = s0[st + DIOcapCharge] - s0[st + DIOdepCharge];
                return Load{s0[st + DIOcurrent], s0[st + DIOcapCurrent], s0[st + DIOconduct],
                            stored > tt * junction * (1.0 + 1e-12)};
            };
            Real lo = 0.6, hi = 0.75;
            ASSERT_TRUE(load(lo).relaxed) << where;
            ASSERT_FALSE(load(hi).relaxed) << where;
            for (int k = 0; k < 60 && hi - lo > 1e-12; k++) {
                const Real mid = 0.5 * (lo + hi);
                (load(mid).relaxed ? lo : hi) = mid;
            }
            const Load below = load(lo), above = load(hi);
            EXPECT_TRUE(below.relaxed && !above.relaxed) << where;
            // Within the bracket the current moves by no more than the steep side's slope
            // allows; the last current, which a jump would show, is many times that.
            const Real allowed = 4.0 * (hi - lo) * above.conductance + 1e-12;
            EXPECT_NEAR(double(above.total), double(below.total), double(allowed)) << where;
            EXPECT_LT(double(allowed), 1e-3 * std::fabs(double(lastCurrent))) << where;
            b.ckt->CKTstat = nullptr;
        }
}

// The averages of v(f) over each of `periods` periods of a transient run of `circuit`, at
// reltol 1e-3, vntol 1e-6, abstol 1e-12 and chgtol 1e-14, all `tighter` times smaller, with
// the step held to `maxStep` when that is given. Empty when the run does not reach its end.
std::vector<double> PeriodAverages(const std::string& circuit, double period, int periods,
                                   double tighter, double maxStep, std::string* log) {
    std::string deck = "relaxed diode\n" + circuit;
    char line[256];
    std::snprintf(line, sizeof line,
                  ".options reltol=%g vntol=%g abstol=%g chgtol=%g\n.tran %.6g %.6g 0 %.6g\n",
                  1e-3 / tighter, 1e-6 / tighter, 1e-12 / tighter, 1e-14 / tighter, period / 100,
                  (periods + 0.01) * period, maxStep > 0.0 ? maxStep : period / 100);
    deck += line;
    for (int k = 0; k < periods; k++) {
        std::snprintf(line, sizeof line, ".meas tran a%d avg v(f) from=%.9g to=%.9g\n", k,
                      k * period, (k + 1) * period);
        deck += line;
    }
    int status = 0;
    *log = RunDeckLog(deck + ".end\n", &status);
    std::vector<double> averages;
    if (status != 0) return averages;
    for (int k = 0; k < periods; k++) {
        const std::string key = "a" + std::to_string(k) + ": AVG(v(f))=";
        const size_t at = log->find(key);
        if (at == std::string::npos) return {};
        averages.push_back(std::strtod(log->c_str() + at + key.size(), nullptr));
    }
    return averages;
}

// The largest distance, over the amplitude, of the period averages of the deck run of
// `circuit` (its tolerances `tighter` times smaller) from those of a run a thousand times
// tighter whose step is held to a fiftieth of the deck's: that resolves the relaxation's
// implicit step too (of the first order after each breakpoint). A hundred, then ten times
// tighter where a thousand asks more than double precision holds at a sharp pulse edge
// (abstol 1e-15 beside half an ampere stops such a run with or without the relaxation).
// Fails the test when a run does not reach its end.
double DeviationFromTight(const std::string& circuit, double period, int periods,
                          double amplitude, double tighter) {
    std::string log;
    const std::vector<double> deck = PeriodAverages(circuit, period, periods, tighter, 0.0, &log);
    EXPECT_EQ(size_t(periods), deck.size()) << circuit << log;
    std::vector<double> tight;
    for (const double factor : {1000.0, 100.0, 10.0}) {
        tight = PeriodAverages(circuit, period, periods, factor, period / 5000, &log);
        if (!tight.empty()) break;
    }
    EXPECT_EQ(size_t(periods), tight.size()) << circuit << log;
    if (deck.size() != size_t(periods) || tight.size() != size_t(periods)) return NAN;
    double worst = 0.0;
    for (int k = 0; k < periods; k++)
        worst = std::max(worst, std::fabs(deck[size_t(k)] - tight[size_t(k)]) / amplitude);
    return worst;
}

// That the deck run of `relaxed` reaches its end and that its period averages of v(f) lie
// as near those of the tight run as the same circuit's without the relaxation (`plain`), to
// 3e-3 of the amplitude. The deck's own accuracy on these circuits reaches 2e-2 of the
// amplitude on a few cards without any relaxation; with it, the deviations measured exceed
// the plain circuit's by at most 1.7e-3 (mostly below 5e-4) over seeds 1 to 57 of the table
// below. Runs that ended with the load's former capacitance missed by up to 3e-2, and a
// relaxed current of the first order (backward Euler's under the trapezoidal rule) by 7e-3.
void ExpectRelaxedRunAsTight(const std::string& relaxed, const std::string& plain,
                             double period, int periods, double amplitude, double tighter = 1.0) {
    const double withRelaxation = DeviationFromTight(relaxed, period, periods, amplitude, tighter);
    const double without = DeviationFromTight(plain, period, periods, amplitude, tighter);
    if (std::getenv("DIORELAX_PRINT"))
        std::printf("DEV %.3e %.3e\n", withRelaxation, without);
    EXPECT_LE(withRelaxation, without + 3e-3) << relaxed;
}

// A peak detector whose junction goes forward at each crest and whose stored charge relaxes
// as it turns off: the run once stopped with "Time step too small" within a few periods, at
// the deck's tolerances and at tighter ones, since the load stamped a capacitance many times
// the relaxed charge's own and Newton's method crept towards each point.
TEST(DiodeRelaxation, PeakDetectorRunsToItsEnd) {
    const std::string drive = "v1 e 0 sin(0 5 100meg)\nd1 e f dd\nd2 0 f dd n=2\nrf f 0 1e9\n";
    struct Model {
        const char* junction;
        const char* relaxation;
    };
    for (const Model model : {Model{"is=1e-14 cjo=2p tt=2n", "vp=0.5"},
                              Model{"is=1e-14 cjo=1p tt=5n", "vp=2"},
                              Model{"is=1e-14 tt=1n", "vp=0.1"}})
        for (const double tighter : {1.0, 10.0}) {
            const std::string plain = drive + ".model dd d " + model.junction;
            ExpectRelaxedRunAsTight(plain + " " + model.relaxation + "\n", plain + "\n", 1e-8,
                                    20, 5.0, tighter);
        }
}

// Cards of the table below that once stopped with "Time step too small". Seed 6, card 11:
// the trapezoidal recursion on the currents of a relaxed charge rang from step to step at
// the second rising edge, where no depletion capacitance held node f. Seed 10, card 55: the
// junction of d1 turned on with its charge just at the switch from the relaxed charge to tt I,
// and Newton's steps from the relaxed side, where the current is almost flat, went far past
// it at every step, however short.
TEST(DiodeRelaxation, CardsThatStoppedRunToTheirEnd) {
    struct Card {
        const char* source;
        double period, amplitude;
        const char* rest;
        const char* relaxation;
    };
    for (const Card c :
         {Card{"pulse(-5.828 5.828 0 1.833e-10 1.833e-10 4.398e-09 9.163e-09)", 9.163e-09, 5.828,
               "d2 0 f dd n=1.5\nrf f 0 1.277e+08\n.model dd d is=1e-14 rs=3.63 cjo=0 tt=3.803e-09",
               " vp=5.877"},
          Card{"pulse(-6.448 6.448 0 9.781e-11 9.781e-11 2.347e-09 4.891e-09)", 4.891e-09, 6.448,
               "d2 0 f dd n=1\nrf f 0 1624\n.model dd d is=1e-14 rs=14.93 cjo=0 tt=6.044e-09",
               " vp=2.954"}}) {
        const std::string plain = std::string("v1 e 0 ") + c.source + "\nd1 e f dd\n" + c.rest;
        ExpectRelaxedRunAsTight(plain + c.relaxation + "\n", plain + "\n", c.period, 4,
                                c.amplitude);
    }
}

// Random diode cards with a relaxing diffusion charge (tt, vp, cjo, rs, the series count of
// the second junction), drives (a sine or a pulse train of random amplitude and frequency,
// loads from a kilohm to a gigohm) and both integration methods, drawn with a fixed seed:
// every run reaches its end as near the tight run as without the relaxation.
// DIORELAX_SEED and DIORELAX_COUNT draw other tables.
TEST(DiodeRelaxation, RandomCardsRunToTheirEndAsTightRuns) {
    const char* seedText = std::getenv("DIORELAX_SEED");
    const char* countText = std::getenv("DIORELAX_COUNT");
    const unsigned seed = seedText && *seedText ? unsigned(std::strtoul(seedText, nullptr, 10)) : 1;
    const int count = countText && *countText ? std::atoi(countText) : 30;
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    auto logUniform = [&](double lo, double hi) {
        return lo * std::pow(hi / lo, uniform(random));
    };
    for (int c = 0; c < count; c++) {
        const double tt = logUniform(1e-10, 1e-8), vp = logUniform(0.03, 10.0);
        const double cjo = uniform(random) < 0.3 ? 0.0 : logUniform(1e-13, 1e-11);
        const double rs = uniform(random) < 0.5 ? 0.0 : logUniform(1.0, 100.0);
        const double n2 = uniform(random) < 0.5 ? 1.0 : uniform(random) < 0.5 ? 1.5 : 2.0;
        const double f = logUniform(1e6, 3e8), amplitude = 0.5 + 7.5 * uniform(random);
        const double load = logUniform(1e3, 1e9);
        const bool pulse = uniform(random) < 0.4, gear = uniform(random) < 0.3;
        char source[160];
        if (pulse)
            std::snprintf(source, sizeof source, "pulse(%.4g %.4g 0 %.4g %.4g %.4g %.4g)",
                          -amplitude, amplitude, 0.02 / f, 0.02 / f, 0.48 / f, 1.0 / f);
        else
            std::snprintf(source, sizeof source, "sin(0 %.4g %.4g)", amplitude, f);
        auto card = [&](double relaxation) {
            char text[512];
            std::snprintf(text, sizeof text,
                          "v1 e 0 %s\nd1 e f dd\nd2 0 f dd n=%g\nrf f 0 %.4g\n"
                          ".model dd d is=1e-14 rs=%.4g cjo=%.4g tt=%.4g vp=%.4g\n%s",
                          source, n2, load, rs, cjo, tt, relaxation,
                          gear ? ".options method=gear\n" : "");
            return std::string(text);
        };
        SCOPED_TRACE("seed " + std::to_string(seed) + " card " + std::to_string(c));
        ExpectRelaxedRunAsTight(card(vp), card(0.0), 1.0 / f, 4, amplitude);
    }
}

// A junction without a sidewall (the transient iterations' own load) and one with it.
std::vector<Fixture> TimePointFixtures() {
    return {
        DiodeFixture("series resistance", {{"is", 1e-14}, {"rs", 5.0}, {"cjo", 2e-12}, {"tt", 2e-9},
                                           {"bv", 75.0}, {"ibv", 1e-6}}),
        DiodeFixture("sidewall", {{"is", 1e-14}, {"isw", 1e-16}, {"perim", 10.0}, {"cjsw", 1e-13},
                                  {"rsw", 5.0}, {"rs", 2.0}, {"cjo", 1e-12}}),
    };
}

// The fixture's first instance one step into a transient, biased at v across it.
sDIOinstance* InTransient(DevBench& b, const Fixture& fx, Real v) {
    fx.build(b);
    b.Setup();
    devcheck::PrepareTransient(b, devcheck::BiasVector(b, fx, Across(v)), 1e-9);
    return static_cast<sDIOinstance*>(b.ckt->CKThead[DEV_DIO]->GENinstances);
}

// The first load of a new time point starts each junction from the voltages of the last two
// points, extrapolated over the new step (twice the last one here): the area junction and
// the sidewall each from their own history. The values stay below the knees, so no limiting
// moves them, and the load's extrapolation is the same arithmetic as the shared one: equal to
// the last bit.
TEST(DiodeBench, NewTimePointStartsFromTheExtrapolatedVoltages) {
    for (const Fixture& fx : TimePointFixtures()) {
        DevBench b;
        const sDIOinstance* d = InTransient(b, fx, 0.3);
        const int st = d->GENstate;
        Real* s1 = b.ckt->CKTstates[1];
        Real* s2 = b.ckt->CKTstates[2];
        s1[st + DIOvoltage] = 0.3;
        s2[st + DIOvoltage] = 0.25;
        s1[st + DIOswVoltage] = 0.3;
        s2[st + DIOswVoltage] = 0.275;
        b.ckt->CKTdelta = 2e-9;
        NIcomCof(b.ckt);
        b.ckt->CKTmode = MODETRAN | INITPRED;
        b.Load();
        const Real* s0 = b.ckt->CKTstates[0];
        EXPECT_EQ(DEVpred(b.ckt, st + DIOvoltage), s0[st + DIOvoltage]) << fx.label;
        EXPECT_NEAR(0.4, double(s0[st + DIOvoltage]), 1e-15) << fx.label;
        if (!d->DIOnoSidewall) {
            EXPECT_EQ(DEVpred(b.ckt, st + DIOswVoltage), s0[st + DIOswVoltage]) << fx.label;
            EXPECT_NEAR(0.35, double(s0[st + DIOswVoltage]), 1e-15) << fx.label;
        }
    }
}

// The first load of a transient takes the junction voltages of state 1 (the operating point),
// not the solution, and starts the integration's history at the present: state 1's charges
// and their currents become state 0's. Copies, so equal to the last bit; state 1 holds other
// values before the load so that a copy left out shows.
TEST(DiodeBench, FirstTimePointStartsTheChargeHistoryAtThePresent) {
    for (const Fixture& fx : TimePointFixtures()) {
        DevBench b;
        const sDIOinstance* d = InTransient(b, fx, 0.6);
        const int st = d->GENstate;
        Real* s1 = b.ckt->CKTstates[1];
        for (int q = 0; q < DIOnumStates; q++) s1[st + q] = -1.0;
        s1[st + DIOvoltage] = 0.3;
        s1[st + DIOswVoltage] = 0.25;
        b.ckt->CKTmode = MODETRAN | INITTRAN;
        b.Load();
        const Real* s0 = b.ckt->CKTstates[0];
        EXPECT_EQ(0.3, s0[st + DIOvoltage]) << fx.label;
        for (const int q : {DIOcapCharge, DIOdepCharge, DIOcapCurrent})
            EXPECT_EQ(s0[st + q], s1[st + q]) << fx.label << " state " << q;
        EXPECT_GT(double(s0[st + DIOcapCharge]), 0.0) << fx.label;
        if (d->DIOcjswT > 0.0) {
            EXPECT_EQ(0.25, s0[st + DIOswVoltage]) << fx.label;
            for (const int q : {DIOswCharge, DIOswCapCurrent})
                EXPECT_EQ(s0[st + q], s1[st + q]) << fx.label << " state " << q;
            EXPECT_GT(double(s0[st + DIOswCharge]), 0.0) << fx.label;
        }
    }
}

// The accept-step carry: a load at x, then the accepted solution y a small final correction
// away. The carried charges and their currents are those of a fresh load at y to first order:
// what is left is the charges' curvature over the correction, here under 2 % of the change the
// history kept before (the correction of 1e-4 V per node, against the thermal voltage's 26 mV
// and the depletion's distance from vj); the change itself is what the carry must remove. Each
// formula the bench integrates with, each kind of junction: forward with a transit time,
// reverse graded, a separate sidewall node, series junctions with area and multiplicity. The
// depletion charge alone is carried where the model relaxes its diffusion charge (vp), the
// one reader of it (the relaxation itself is not started on the bench: no run's statistics).
TEST(DiodeBench, AcceptedPointCarriesTheChargesToTheSolution) {
    struct Case {
        Fixture fixture;
        Real v;
    };
    const std::vector<Case> cases = {
        {DiodeFixture("forward with transit time", {{"is", 1e-14}, {"cjo", 2e-12}, {"tt", 5e-9},
                                                    {"rs", 5.0}, {"vp", 1.0}}),
         0.65},
        {DiodeFixture("reverse graded", {{"cjo", 2e-12}, {"m", 0.33}, {"vj", 0.7}, {"tt", 1e-9}}),
         -3.0},
        {DiodeFixture("sidewall", {{"is", 1e-14}, {"isw", 1e-16}, {"perim", 10.0},
                                   {"cjsw", 1e-13}, {"rsw", 5.0}, {"rs", 2.0}, {"cjo", 1e-12},
                                   {"tt", 2e-9}, {"vp", 0.5}}),
         0.62},
        {DiodeFixture("series junctions, area, multiplicity",
                      {{"is", 1e-14}, {"cjo", 1e-12}, {"tt", 1e-9}, {"bv", 20.0}},
                      {{"n", 2.0}, {"area", 3.0}, {"m", 2.0}}),
         1.25},
    };
    const int methods[3][2] = {{1, 1}, {1, 2}, {2, 2}};
    const int slots[] = {DIOcapCharge, DIOcapCurrent, DIOdepCharge, DIOswCharge,
                         DIOswCapCurrent};
    for (const Case& c : cases)
        for (const auto& [method, order] : methods) {
            const std::string where = std::string(c.fixture.label) + ", method " +
                                      std::to_string(method) + " order " + std::to_string(order);
            // Two benches with the same history: one carried from x to y, one loaded at y.
            DevBench b, fresh;
            std::vector<Real> x, y;
            for (DevBench* d : {&b, &fresh}) {
                c.fixture.build(*d);
                d->Setup();
                x = devcheck::BiasVector(*d, c.fixture, Across(c.v));
                devcheck::PrepareTransient(*d, x, 1e-9);
                d->Step(1e-9, method, order);
            }
            y = x;
            for (size_t i = 1; i < y.size(); i++) y[i] += (i % 2 ? 1e-4 : -0.6e-4) * Real(i);
            devcheck::Evaluate(b, x, MODETRAN | INITFLOAT);
            devcheck::Evaluate(fresh, y, MODETRAN | INITFLOAT);
            const int st = b.ckt->CKThead[DEV_DIO]->GENinstances->GENstate;
            const Real* s0 = b.ckt->CKTstates[0];
            const Real* f0 = fresh.ckt->CKTstates[0];
            std::vector<Real> stale(std::size(slots));
            for (size_t k = 0; k < std::size(slots); k++) stale[k] = s0[st + slots[k]];
            for (size_t i = 0; i < y.size(); i++) b.rhs[i] = y[i];
            DIOaccept(b.ckt, b.ckt->CKThead[DEV_DIO]);
            const auto* d = static_cast<const sDIOinstance*>(b.ckt->CKThead[DEV_DIO]->GENinstances);
            const bool sidewall = d->DIOcjswT > 0.0;
            const bool relaxes = static_cast<const sDIOmodel*>(d->GENmodPtr)->DIOvp != 0.0;
            for (size_t k = 0; k < std::size(slots); k++) {
                if (!sidewall && slots[k] >= DIOswCharge) continue;
                if (!relaxes && slots[k] == DIOdepCharge) continue;
                const double want = double(f0[st + slots[k]]);
                const double moved = std::fabs(double(stale[k]) - want);
                EXPECT_GT(moved, 1e-6 * std::fabs(want)) << where << " state " << slots[k];
                EXPECT_LE(std::fabs(double(s0[st + slots[k]]) - want), 0.02 * moved)
                    << where << " state " << slots[k];
            }
        }
}

// The carry from the packed lists (the plain junctions in a loop of their own, the others with
// their depletion and sidewall charges) moves every state as the walk of the records does, bit
// for bit, with the instances of four models interleaved in the lists: plain ones of several
// series counts, area and multiplicity, one switched off, relaxing and sidewall ones, an ideal
// one. The lists follow the models: a plain model that takes up a relaxation and then a
// sidewall, an instance switched off. A junction sorted into the wrong list leaves its
// depletion or sidewall charge where it was, or moves a plain one by a capacitance not its own.
TEST(DiodeBench, CarryFromThePackedListsIsTheRecordsCarry) {
    DevBench b;
    QZforgetInstances();
    auto model = [&](const char* name, const std::vector<Parm>& parms) {
        sGENmodel* m = b.Model(DEV_DIO, name);
        for (const Parm& p : parms) EXPECT_EQ(OK, DevBench::SetModel(m, p.keyword, p.value)) << p.keyword;
        return m;
    };
    sGENmodel* plain = model("dplain", {{"is", 1e-14}, {"cjo", 2e-12}, {"tt", 2e-9}, {"rs", 5.0}});
    sGENmodel* relax = model("drelax", {{"is", 1e-14}, {"cjo", 1e-12}, {"tt", 5e-9}, {"vp", 1.0}});
    sGENmodel* side = model("dside", {{"is", 1e-14}, {"cjo", 1e-12}, {"tt", 1e-9}, {"isw", 1e-16},
                                      {"cjsw", 1e-13}, {"rsw", 5.0}});
    sGENmodel* ideal = model("dideal", {{"vfwd", 0.7}});
    std::vector<sGENinstance*> plains;
    const struct {
        sGENmodel* m;
        std::vector<Parm> inst;
    } instances[] = {
        {plain, {}},          {relax, {}},
        {plain, {{"n", 2.0}, {"area", 3.0}}},
        {side, {{"perim", 10.0}}},
        {plain, {{"m", 0.0}}}, {ideal, {}},
        {plain, {{"m", 2.0}}}, {side, {{"perim", 4.0}, {"n", 3.0}}},
        {relax, {{"n", 2.0}}}, {plain, {}},
    };
    int index = 0;
    for (const auto& in : instances) {
        const std::string a = "n" + std::to_string(index + 1), k = "n" + std::to_string(index / 2);
        sGENinstance* d = DiodeInst(b, in.m, ("d" + std::to_string(index)).c_str(), a.c_str(),
                                    index / 2 == 0 ? "0" : k.c_str(), in.inst);
        if (in.m == plain) plains.push_back(d);
        index++;
    }
    // More plain junctions, with several series counts: thirteen in all.
    for (int i = 0; i < 9; i++) {
        const std::string a = "n" + std::to_string(i % 5 + 1), name = "p" + std::to_string(i);
        plains.push_back(DiodeInst(b, plain, name.c_str(), a.c_str(), "0",
                                   {{"n", 1.0 + 0.5 * Real(i % 3)}}));
    }
    b.Setup();
    std::vector<Real> x(size_t(b.ckt->CKTmaxEqNum) + 1, 0.0);
    for (size_t i = 1; i < x.size(); i++) x[i] = 0.35 * Real(i % 4) - 0.2 * Real(i % 3);
    DiodeInternals(b, x);
    devcheck::PrepareTransient(b, x, 1e-9);
    b.Step(1e-9, 1, 2);
    std::vector<Real> y = x;
    for (size_t i = 1; i < y.size(); i++) y[i] += (i % 2 ? 1e-4 : -0.6e-4) * Real(i);
    // The states after a carry to y from the last load at x; the states are put back after it.
    auto carried = [&](bool indexed) {
        if (indexed)
            QZindexInstances(b.ckt);
        else
            QZindexStale = true;  // no walk trusts the index: the records
        for (size_t i = 0; i < y.size(); i++) b.rhs[i] = y[i];
        const std::vector<Real> before = b.states[0];
        DIOaccept(b.ckt, b.ckt->CKThead[DEV_DIO]);
        const std::vector<Real> after = b.states[0];
        std::copy(before.begin(), before.end(), b.states[0].begin());
        size_t moved = 0;
        for (size_t i = 0; i < after.size(); i++) moved += !devcheck::SameBits(after[i], before[i]);
        return std::make_pair(after, moved);
    };
    auto expectAgree = [&](const char* what, size_t atLeast) {
        SCOPED_TRACE(what);
        devcheck::Evaluate(b, x, MODETRAN | INITFLOAT);
        const auto [viaRecords, moved] = carried(false);
        const auto [viaLists, movedToo] = carried(true);
        EXPECT_EQ(viaRecords.size(), viaLists.size());
        for (size_t i = 0; i < std::min(viaLists.size(), viaRecords.size()); i++)
            EXPECT_TRUE(devcheck::SameBits(viaRecords[i], viaLists[i])) << "state " << i;
        // Two states of each carried junction at the least, four where it relaxes, four more
        // with a sidewall charge.
        EXPECT_GE(moved, atLeast);
        EXPECT_EQ(moved, movedToo);
        return moved;
    };
    // Seventeen carried instances: thirteen plain, two relaxing, two with sidewalls.
    const size_t first = expectAgree("as set up", 13 * 2 + 2 * 4 + 2 * 4);
    EXPECT_EQ(first, expectAgree("the lists made once, taken again", first));
    EXPECT_EQ(OK, DevBench::SetModel(plain, "vp", 0.8));
    b.Temp();
    EXPECT_GT(expectAgree("the plain model relaxing", first), first);
    EXPECT_EQ(OK, DevBench::SetModel(plain, "vp", 0.0));
    EXPECT_EQ(OK, DevBench::SetModel(plain, "cjsw", 2e-13));
    for (sGENinstance* d : plains) EXPECT_EQ(OK, DevBench::Set(d, "perim", 5.0));
    b.Temp();
    EXPECT_GT(expectAgree("the plain model with sidewalls", first), first);
    EXPECT_EQ(OK, DevBench::SetModel(plain, "cjsw", 0.0));
    b.Temp();
    EXPECT_EQ(OK, DevBench::Set(plains[0], "m", 0.0));
    EXPECT_LT(expectAgree("one more switched off", 12 * 2 + 2 * 4 + 2 * 4), first);
}

// A sidewall current or charge that comes after setup (the model's isw or cjsw, or the
// instance's perim, set afterwards and taken up by the temperature) is in the next load: the
// sidewall's states are then those of the same diode given it from the start, at the same
// bias (without rsw the sidewall's voltage is the area junction's), within rounding. A load
// that kept to the junction without a sidewall would leave them as they were: the current's
// slot at the capacitance that load keeps there, the charge's at zero. Then the sidewall goes
// again, and the carry from the packed lists is again the records' one.
TEST(DiodeBench, ASidewallGivenAfterSetupIsLoaded) {
    const std::vector<Parm> area = {{"is", 1e-14}, {"cjo", 1e-12}, {"tt", 1e-9}, {"rs", 5.0}};
    const struct {
        const char* label;
        std::vector<Parm> model, inst;  // in both benches from the start
        std::vector<Parm> laterModel, laterInst;  // after setup in one, from the start in the other
        bool current, charge;
    } cases[] = {
        {"isw", {}, {{"perim", 5.0}}, {{"isw", 1e-15}}, {}, true, false},
        {"cjsw", {}, {{"perim", 5.0}}, {{"cjsw", 1e-13}}, {}, false, true},
        {"perim", {{"isw", 1e-15}, {"cjsw", 1e-13}}, {}, {}, {{"perim", 5.0}}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto join = [](std::vector<Parm> a, const std::vector<Parm>& b) {
            a.insert(a.end(), b.begin(), b.end());
            return a;
        };
        const Fixture late = DiodeFixture("late", join(area, c.model), c.inst);
        const Fixture early =
            DiodeFixture("early", join(join(area, c.model), c.laterModel), join(c.inst, c.laterInst));
        QZforgetInstances();
        DevBench b, ref;
        auto start = [](DevBench& d, const Fixture& fx) {
            fx.build(d);
            d.Setup();
            const std::vector<Real> x = devcheck::BiasVector(d, fx, Across(0.5));
            devcheck::PrepareTransient(d, x, 1e-9);
            devcheck::Evaluate(d, x, MODETRAN | INITFLOAT);
            return x;
        };
        const std::vector<Real> x = start(b, late);
        start(ref, early);
        auto* d = static_cast<sDIOinstance*>(b.ckt->CKThead[DEV_DIO]->GENinstances);
        ASSERT_TRUE(d->DIOnoSidewall);
        for (const Parm& p : c.laterModel)
            EXPECT_EQ(OK, DevBench::SetModel(b.ckt->CKThead[DEV_DIO], p.keyword, p.value));
        for (const Parm& p : c.laterInst) EXPECT_EQ(OK, DevBench::Set(d, p.keyword, p.value));
        b.Temp();
        devcheck::Evaluate(b, x, MODETRAN | INITFLOAT);
        const int st = d->GENstate;
        const int rs = ref.ckt->CKThead[DEV_DIO]->GENinstances->GENstate;
        const Real* s0 = b.ckt->CKTstates[0];
        const Real* r0 = ref.ckt->CKTstates[0];
        for (const int q : {DIOswCurrent, DIOswCharge}) {
            if (!(q == DIOswCurrent ? c.current : c.charge)) continue;
            const double want = double(r0[rs + q]);
            EXPECT_GT(std::fabs(want), 0.0) << "state " << q;
            EXPECT_NEAR(want, double(s0[st + q]), 1e-12 * std::fabs(want)) << "state " << q;
        }
        EXPECT_NEAR(double(r0[rs + DIOcapCharge]), double(s0[st + DIOcapCharge]),
                    1e-12 * std::fabs(double(r0[rs + DIOcapCharge])));
        // The sidewall taken away again: the plain junction's carry from the packed lists.
        for (const Parm& p : c.laterModel)
            EXPECT_EQ(OK, DevBench::SetModel(b.ckt->CKThead[DEV_DIO], p.keyword, 0.0));
        for (const Parm& p : c.laterInst) EXPECT_EQ(OK, DevBench::Set(d, p.keyword, 0.0));
        b.Temp();
        std::vector<Real> y = x;
        for (size_t i = 1; i < y.size(); i++) y[i] += 1e-4 * Real(i);
        std::vector<Real> after[2];
        for (const bool indexed : {false, true}) {
            devcheck::Evaluate(b, x, MODETRAN | INITFLOAT);
            if (indexed)
                QZindexInstances(b.ckt);
            else
                QZindexStale = true;
            for (size_t i = 0; i < y.size(); i++) b.rhs[i] = y[i];
            DIOaccept(b.ckt, b.ckt->CKThead[DEV_DIO]);
            after[indexed] = b.states[0];
        }
        for (size_t i = 0; i < after[0].size(); i++)
            EXPECT_TRUE(devcheck::SameBits(after[0][i], after[1][i])) << "state " << i;
    }
}

// A node held only by diode junctions' charges (behind 1e9 ohm), the other side swung by a
// sine for twenty periods: each accepted step's history holds the charges the iteration
// balanced, so the node ends where a run a thousand times tighter puts it, within one
// tolerance. With the history at the last load's charges the divider of two reverse junctions
// ended 5.8 to 8.1 tolerances off, the peak detector (its junction forward at each crest,
// the diffusion charge in play) 17 to 40 tolerances off.
TEST(DiodeCharge, ANodeHeldOnlyByJunctionChargesKeepsItOverManyPeriods) {
    const std::string divider =
        "v1 e 0 sin(7.5 2.5 100meg)\nd1 f e dd n=2 m=2\nd2 f 0 dd\nrf f vb 1e9\nvb vb 0 -2\n";
    const std::string peak = "v1 e 0 sin(0 5 100meg)\nd1 e f dd\nd2 0 f dd n=2\nrf f 0 1e9\n";
    const char* models[] = {
        ".model dd d cjo=1p\n",
        ".model dd d cjo=1p m=0.33 vj=0.7 tt=0.1n\n",
        ".model dd d cjo=1p cjsw=2p perim=1 rsw=10 isw=1e-15 rs=5\n",
        ".model dd d cjo=1p tt=1n ikf=1m isr=1e-12\n",
    };
    for (const std::string& circuit : {divider, peak})
        for (const char* model : models) ExpectHeldNodeAsTight(circuit + model, "199.999n", "200n");
}

// One diode from a to ground biased at v in DC; returns the current into the anode.
Real DcCurrent(const std::vector<Parm>& model, Real v, Real temp = 300.15,
               const std::vector<Parm>& inst = {}) {
    DevBench b;
    b.ckt->CKTtemp = temp;
    sGENmodel* m = DiodeModel(b, model);
    DiodeInst(b, m, "d1", "a", "0", inst);
    b.Setup();
    std::vector<Real> x(size_t(b.ckt->CKTmaxEqNum) + 1, 0.0);
    x[size_t(b.Node("a"))] = v;
    const devcheck::Eval e = devcheck::Evaluate(b, x, kDc);
    return e.f[size_t(b.Node("a"))];
}

TEST(DiodeLaws, ShockleyWithGmin) {
    for (Real v = 0.2; v <= 0.751; v += 0.05) {
        const Real expected = 1e-14 * (std::exp(v / kVt) - 1.0) + 1e-12 * v;
        EXPECT_NEAR(1.0, double(DcCurrent({{"is", 1e-14}}, v) / expected), 1e-6) << v;
    }
}

TEST(DiodeLaws, BreakdownCurrentAtBv) {
    EXPECT_NEAR(-1e-3, double(DcCurrent({{"is", 1e-14}, {"bv", 5.0}, {"ibv", 1e-3}}, -5.0)),
                1e-3 * 1e-6);
}

TEST(DiodeLaws, SaturationCurrentFollowsTemperature) {
    const Real tnom = 300.15;
    for (Real T : {250.0, 300.15, 350.0, 400.0}) {
        const Real vt = 8.617342301212761e-05 * T;
        const Real r = T / tnom;
        const Real isT = 1e-14 * std::exp((r - 1.0) * 1.11 / vt + 3.0 * std::log(r));
        const Real v = 0.4;
        const Real expected = isT * (std::exp(v / vt) - 1.0) + 1e-12 * v;
        EXPECT_NEAR(1.0, double(DcCurrent({{"is", 1e-14}}, v, T) / expected), 1e-9) << T;
    }
    // A model's own t_rel_gobal moves the device 10 K above the circuit.
    DevBench b;
    sGENmodel* m = DiodeModel(b, {{"t_rel_gobal", 10.0}});
    auto* d = static_cast<sDIOinstance*>(DiodeInst(b, m, "d1", "a", "0"));
    b.Setup();
    EXPECT_DOUBLE_EQ(310.15, double(d->DIOtemp));
}

TEST(DiodeLaws, IdealModeLineAndSmoothBlends) {
    // Only vfwd: gon 1000 S, goff gmin, no reverse conduction, rs ignored.
    DevBench b;
    auto* m = static_cast<sDIOmodel*>(DiodeModel(b, {{"vfwd", 0.7}, {"rs", 5.0}}));
    DiodeInst(b, m, "d1", "a", "0");
    b.Setup();
    EXPECT_TRUE(m->DIOidealMode);
    EXPECT_DOUBLE_EQ(1000.0, double(m->DIOgon));
    EXPECT_DOUBLE_EQ(1e-12, double(m->DIOgoff));
    EXPECT_EQ(0.0, double(m->DIOrs));
    Real g;
    EXPECT_NEAR(double((1.0 - 0.7) * 1000.0 + 1e-12 * 0.7), double(IdealDiodeEval(m, 1.0, &g)),
                1e-12);
    EXPECT_NEAR(-5e-12, double(IdealDiodeEval(m, -5.0, &g)), 1e-20);

    // Blends meet the limited branches with equal value and slope.
    DevBench c;
    auto* mb = static_cast<sDIOmodel*>(DiodeModel(
        c, {{"vfwd", 0.7}, {"ron", 0.5}, {"ilimit", 1.0}, {"epsilon", 0.1}, {"vrev", 4.0},
            {"rrev", 2.0}, {"revilimit", 0.5}, {"revepsilon", 0.2}}));
    DiodeInst(c, mb, "d1", "a", "0");
    c.Setup();
    for (Real edge : {0.7 + 0.1, -4.0 - 0.2, 0.7, -4.0}) {
        const Real dv = 1e-9;
        Real gl, gh;
        const Real il = IdealDiodeEval(mb, edge - dv, &gl), ih = IdealDiodeEval(mb, edge + dv, &gh);
        EXPECT_NEAR(double(il), double(ih), 1e-8) << edge;
        EXPECT_NEAR(double(gl), double(gh), 1e-6 * std::max(1.0, std::fabs(double(gl)))) << edge;
    }
    // The forward current saturates at ilimit + goff vfwd.
    EXPECT_NEAR(1.0 + 1e-12 * 0.7, double(IdealDiodeEval(mb, 50.0, &g)), 1e-9);
}

TEST(DiodeLaws, SmallSignalConductanceAndJunctionCapacitance) {
    for (Real v : {0.5, 0.65}) {
        DevBench b;
        sGENmodel* m = DiodeModel(b, {{"is", 1e-14}, {"n", 1.2}, {"cjo", 3e-12}, {"vj", 0.8},
                                      {"m", 0.4}});
        auto* d = static_cast<sDIOinstance*>(DiodeInst(b, m, "d1", "a", "0"));
        b.Setup();
        std::vector<Real> x(size_t(b.ckt->CKTmaxEqNum) + 1, 0.0);
        const int a = b.Node("a");
        x[size_t(a)] = v;
        const devcheck::Eval e = devcheck::Evaluate(b, x, kDc);
        const Real I = e.f[size_t(a)];
        devcheck::Evaluate(b, x, MODEDCOP | INITSMSIG);
        b.ckt->CKTomega = 2.0 * M_PI * 1e3;
        b.AcLoad();
        EXPECT_NEAR(1.0, double(b.M(a, a) / (I / (1.2 * kVt))), 0.005) << v;
        (void)d;
    }
    for (Real vr : {0.0, 1.0, 3.0}) {
        DevBench b;
        sGENmodel* m = DiodeModel(b, {{"cjo", 3e-12}, {"vj", 0.8}, {"m", 0.4}});
        DiodeInst(b, m, "d1", "a", "0");
        b.Setup();
        std::vector<Real> x(size_t(b.ckt->CKTmaxEqNum) + 1, 0.0);
        x[size_t(b.Node("a"))] = -vr;
        devcheck::Evaluate(b, x, kDc);
        devcheck::Evaluate(b, x, MODEDCOP | INITSMSIG);
        sGENinstance* d = b.ckt->CKThead[DEV_DIO]->GENinstances;
        const Real C = b.ckt->CKTstates[0][d->GENstate + DIOcapCurrent];
        // The temperature rule leaves cjo and vj as given at the nominal temperature.
        EXPECT_NEAR(1.0, double(C / (3e-12 / std::pow(1.0 + vr / 0.8, 0.4))), 1e-9) << vr;
    }
}

TEST(DiodeLaws, KneeContinuesAsAStraightLine) {
    DevBench b;
    sGENmodel* m = DiodeModel(b, {{"is", 1e-14}, {"ikf", 1e-2}});
    auto* d = static_cast<sDIOinstance*>(DiodeInst(b, m, "d1", "a", "0"));
    b.Setup();
    ASSERT_GT(d->DIOvKnee, 0.0);
    Real i;
    EXPECT_NEAR(1.0, double(RecombinationCurrentGfwd(b.ckt, static_cast<sDIOmodel*>(m), d,
                                                     d->DIOvKnee, &i) / 1e12),
                1e-3);
    const Real above = d->DIOvKnee + 0.5;
    const Real I = DcCurrent({{"is", 1e-14}, {"ikf", 1e-2}}, above);
    EXPECT_NEAR(double(d->DIOiKnee + (d->DIOgKnee + 1e-12) * 0.5), double(I), 1e-6 * double(I));
}

TEST(DiodeLaws, ForwardOverdriveStaysFinite) {
    // Far above the point where the conductance reaches gmax the current goes on as a line.
    for (Real v : {5.0, 1000.0}) {
        const Real I = DcCurrent({{"is", 1e-14}}, v);
        EXPECT_TRUE(std::isfinite(double(I))) << v;
        EXPECT_GT(I, 0.0);
    }
    // An exponent that overflows in the series junctions and the breakdown branch too.
    EXPECT_TRUE(std::isfinite(double(DcCurrent({{"is", 1e-14}, {"bv", 5.0}}, -1000.0))));
}

TEST(DiodeModel, DefaultsAndClamps) {
    DevBench b;
    LogCapture log;
    auto* m = static_cast<sDIOmodel*>(DiodeModel(b, {{"eg", 0.05}, {"fc", 1.2}}));
    uIFvalue type{};
    type.sValue = strdup("RECTIFIER");
    EXPECT_EQ(OK, DIOmParam(140, &type, m));
    DiodeInst(b, m, "d1", "a", "0");
    b.Setup();
    EXPECT_EQ(DIO_KIND_SILICON, m->DIOtypeCode);
    EXPECT_DOUBLE_EQ(1e-14, double(m->DIOis));
    EXPECT_DOUBLE_EQ(0.1, double(m->DIOeg));
    EXPECT_DOUBLE_EQ(0.95, double(m->DIOfc));
    const std::string text = log.Text();
    EXPECT_NE(std::string::npos, text.find("dmod: Activation energy, Eg=0.05, too small, limited to 0.1"));
    EXPECT_NE(std::string::npos, text.find("dmod: coefficient Fc too large, limited to 0.95"));
    uIFvalue v{};
    EXPECT_EQ(E_BADPARM, DIOmParam(178, &v, m));
    EXPECT_EQ(E_BADPARM, DIOparam(99, &v, m->GENinstances));
    EXPECT_TRUE(IsSiliconDiode("fastrecovery"));
    EXPECT_FALSE(IsSiliconDiode(nullptr));
    EXPECT_FALSE(IsSiliconDiode("zener"));
}

TEST(DiodeModel, ForwardCoefficientAtOrAboveOneStaysFinite) {
    for (Real fc : {1.0, 1.2}) {
        DevBench b;
        LogCapture log;
        sGENmodel* m = DiodeModel(b, {{"cjo", 1e-12}, {"fc", fc}, {"isw", 1e-16}, {"perim", 2.0},
                                      {"cjsw", 1e-13}});
        DiodeInst(b, m, "d1", "a", "0");
        b.Setup();
        std::vector<Real> x(size_t(b.ckt->CKTmaxEqNum) + 1, 0.0);
        // Beyond fc vj the depletion charges take their linear extension.
        x[size_t(b.Node("a"))] = 1.25;
        devcheck::PrepareTransient(b, x, 1e-9);
        x[size_t(b.Node("a"))] = 1.3;
        EXPECT_TRUE(devcheck::AllFinite(devcheck::Evaluate(b, x, MODETRAN | INITFLOAT))) << fc;
        EXPECT_NE(std::string::npos, log.Text().find("coefficient Fc too large")) << fc;
    }
}

TEST(DiodeModel, BadValuesStopTheRunNamingTheCard) {
    const struct {
        std::vector<Parm> model;
        std::vector<Parm> inst;
        const char* message;
    } cases[] = {
        {{{"is", -1e-14}}, {}, "Diode model dmod: saturation current is=-1e-14 must not be negative"},
        {{{"n", 0.0}}, {}, "Diode model dmod: emission coefficient n=0 must be positive"},
        {{{"vj", -0.1}}, {}, "Diode model dmod: junction potential vj=-0.1 must be positive"},
        {{{"vp", -0.5}}, {}, "Diode model dmod: reverse-recovery factor vp=-0.5 must not be negative"},
        {{}, {{"area", -2.0}}, "D1: area=-2 must be positive"},
        {{}, {{"m", -1.0}}, "D1: multiplicity m=-1 must not be negative"},
        {{}, {{"n", 0.0}}, "D1: the number of series junctions n=0 must be positive"},
    };
    for (const auto& c : cases) {
        DevBench b;
        sGENmodel* m = DiodeModel(b, c.model);
        DiodeInst(b, m, "d1", "a", "0", c.inst);
        EXPECT_EQ(c.message, RunError([&] { b.Setup(); }));
    }
}

TEST(DiodeModel, SwitchedOffInstanceHasStatesButNoStamps) {
    DevBench b;
    sGENmodel* m = DiodeModel(b, {{"rs", 5.0}});
    auto* d = static_cast<sDIOinstance*>(DiodeInst(b, m, "d1", "a", "k", {{"m", 0.0}}));
    b.Setup();
    EXPECT_EQ(DIOnumStates, b.numStates);
    EXPECT_EQ(3, b.ckt->CKTmaxEqNum) << "no internal node";
    EXPECT_EQ(nullptr, d->DIOanodeAnodePtr);
    std::vector<Real> x = {0.0, 0.7, 0.0};
    const devcheck::Eval e = devcheck::Evaluate(b, x, kDc);
    EXPECT_EQ(0.0, double(e.f[1]));
    EXPECT_EQ(0.0, double(DIOCurrent(b.ckt, d)));
}

TEST(DiodeReports, TransitTimeAndRatings) {
    DevBench b;
    EXPECT_TRUE(std::isinf(double(MinNonZeroDiodeTransitTime(b.ckt))));
    sGENmodel* m1 = b.Model(DEV_DIO, "fast");
    DevBench::SetModel(m1, "tt", 2e-9);
    DevBench::SetModel(m1, "vpk", 10.0);
    DevBench::SetModel(m1, "iave", 1.0);
    sGENmodel* m2 = b.Model(DEV_DIO, "slow");
    DevBench::SetModel(m2, "tt", 5e-9);
    DevBench::SetModel(m2, "vpk", 10.0);
    uIFvalue zener{};
    zener.sValue = strdup("Zener");
    DIOmParam(140, &zener, m2);
    EXPECT_DOUBLE_EQ(2e-9, double(MinNonZeroDiodeTransitTime(b.ckt)));

    sGENinstance* d1 = b.Inst(m1, "d1", "a", "0");
    sGENinstance* d2 = b.Inst(m1, "d2", "a", "0");
    sGENinstance* d3 = b.Inst(m2, "d3", "a", "0");
    // At exactly 80 %: the reverse voltage is not reported, the average current is.
    PwrCalcOf(d1).port[0].voltage[3] = -8.0;
    PwrCalcOf(d1).port[0].current[1] = 0.8;
    PwrCalcOf(d2).port[0].voltage[3] = -9.0;
    PwrCalcOf(d2).port[0].current[1] = 0.1;
    PwrCalcOf(d3).port[0].voltage[3] = -9.5;  // a zener is never checked against vpk
    DestroyDeviceRatingIssues();
    DIOcheckRatings(b.ckt);
    char** list = nullptr;
    ASSERT_EQ(1, LookUpDeviceRatingIssues("D1", &list));
    EXPECT_STREQ("Average Current is 80% of 1A", list[0]);
    std::free(list[0]);
    std::free(list);
    ASSERT_EQ(1, LookUpDeviceRatingIssues("d2", &list));
    EXPECT_STREQ("Reverse Voltage is 90% of 10V", list[0]);
    std::free(list[0]);
    std::free(list);
    EXPECT_EQ(0, LookUpDeviceRatingIssues("d3", &list));
    DestroyDeviceRatingIssues();
}

}  // namespace
}  // namespace SPICE_NS
