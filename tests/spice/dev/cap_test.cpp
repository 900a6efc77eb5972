// Capacitor: tables, DC and initial-condition stamps, the transient companion model of
// every method and order, the folded series chain, temperature, AC and outputs.
#include "devbench.h"

#include "spice/dev/cap/capdefs.h"
#include "spice/dev/devsup/devext.h"
#include "spice/inp/inp2.h"
#include "spice/ckt/noisean.h"
#include "spice/ni/nidefs.h"
#include "spice/spice/runstate.h"

#include <cmath>
#include <complex>

namespace SPICE_NS {
namespace {

struct CapBench : DevBench {
    sGENmodel* model = Model(DEV_CAP, "C");
    sCAPinstance* Add(const char* name, const char* a, const char* b, Real c = 0.0) {
        auto* i = static_cast<sCAPinstance*>(Inst(model, name, a, b));
        if (c != 0.0) {
            EXPECT_EQ(Set(i, "capacitance", c), OK);
        }
        return i;
    }
    Real* S(int k, const sCAPinstance* c) { return &states[k][size_t(c->GENstate)]; }
};

TEST(Capacitor, DescriptorIsTheFamilys) {
    DEVregister();
    ASSERT_EQ(DEVices[DEV_CAP], &CAPinfo);
    EXPECT_EQ(CAPinfo.numInstanceParms, 22);
    EXPECT_EQ(CAPinfo.numModelParms, 16);
    EXPECT_EQ(CAPinfo.load, CAPload);
    EXPECT_EQ(CAPinfo.trunc, CAPtrunc);
    EXPECT_EQ(CAPinfo.getic, CAPgetic);
    EXPECT_EQ(CAPinfo.instanceSize, int(sizeof(sCAPinstance)));
    EXPECT_EQ(CAPinfo.power[0].current, CAPiserLoss);
    EXPECT_EQ(CAPinfo.power[1].voltage, CAPvoltage);
    EXPECT_STREQ(CAPinfo.ports[0].currentLabel, "I(%s)");
}

TEST(Capacitor, TablesAndSetters) {
    struct Row { const char* keyword; int id; bool model; int type; };
    for (Row r : {Row{"capacitance", 1, false, IF_REAL}, {"ic", 2, false, IF_REAL},
                  {"rlshunt", 14, false, IF_REAL}, {"mfactor", 15, false, IF_REAL},
                  {"temp", 7, false, IF_REAL}, {"tc", 8, false, IF_REALVEC},
                  {"pppkg", 19, false, IF_REAL}, {"type", 22, false, IF_STRING},
                  {"noiseless", 23, false, IF_FLAG}, {"cap", 104, true, IF_FLAG},
                  {"t_measured", 107, true, IF_REAL}, {"scale", 115, true, IF_REAL}}) {
        EXPECT_EQ(DevBench::Id(DEV_CAP, r.keyword, r.model), r.id) << r.keyword;
        const sIFparm* rows = r.model ? CAPmPTable.data() : CAPpTable.data();
        const int n = r.model ? kCAPnumModParms : kCAPnumParms;
        for (int i = 0; i < n; i++)
            if (std::strcmp(rows[i].keyword, r.keyword) == 0) {
                EXPECT_EQ(rows[i].dataType, r.type) << r.keyword;
            }
    }
    CapBench b;
    auto* c = b.Add("c1", "a", "0", 1e-6);
    uIFvalue v{};
    for (int bad : {0, 5, 9, 24, 101}) EXPECT_EQ(CAPparam(bad, &v, c), E_BADPARM) << bad;
    for (int bad : {100, 116, 1}) EXPECT_EQ(CAPmParam(bad, &v, b.model), E_BADPARM) << bad;
    EXPECT_EQ(DevBench::Set(c, "temp", 50.0), OK);
    EXPECT_DOUBLE_EQ(c->CAPtemp, 323.15);
    EXPECT_EQ(DevBench::Set(c, "mfact", 2.0), OK);
    EXPECT_TRUE(CAPparms.Given(c, 15));
    v.sValue = strdup("X7R");
    EXPECT_EQ(CAPparam(22, &v, c), OK);  // taken and freed
    EXPECT_EQ(DevBench::Set(c, "irms", 1.0), OK);
    EXPECT_EQ(CAPask(c, 17, &v), E_BADPARM);

    EXPECT_TRUE(CAPvariableTypeIsValid("rser"));
    EXPECT_TRUE(CAPvariableTypeIsValid("mfactor"));
    EXPECT_FALSE(CAPvariableTypeIsValid("q"));
    EXPECT_FALSE(CAPvariableTypeIsValid("RSER"));  // exact keywords only
    EXPECT_FALSE(CAPvariableTypeIsValid("cj"));     // model keywords are not instance ones
}

TEST(Capacitor, DcIsOpenExceptLeakAndRpar) {
    CapBench b;
    b.ckt->CKTgfarad = 1e-12;
    auto* c1 = b.Add("c1", "a", "0", 1e-6);
    auto* c2 = b.Add("c2", "b", "0", 1e-6);
    DevBench::Set(c2, "rpar", 1e6);
    DevBench::Set(c2, "m", 2.0);
    auto* c3 = b.Add("c3", "a", "b", 1e-6);
    DevBench::Set(c3, "m", 0.0);
    b.Setup();
    b.Load();
    const int a = b.Node("a"), n = b.Node("b");
    EXPECT_NEAR(b.M(a, a), 1e-18, 1e-30);  // gfarad x C
    EXPECT_DOUBLE_EQ(b.M(n, n), 2e-6);       // m / Rpar, no leak with Rpar
    EXPECT_EQ(c3->CAPposPosPtr, nullptr);    // m 0: no elements ...
    EXPECT_EQ(b.numStates, 3 * CAPnumStates);   // ... but its states
    EXPECT_EQ(c1->GENstate, 2 * CAPnumStates);  // (instances run in reverse card order)
    for (Real x : b.rhs) EXPECT_EQ(x, 0.0);
}

TEST(Capacitor, InitialConditionAtDcIsAVoltageBehindRser) {
    struct Case { Real rser; Real g; };
    for (Case k : {Case{0.0, 1000.0}, Case{2.0, 0.5}}) {
        CapBench b;
        auto* c = b.Add("c1", "a", "0", 1e-6);
        DevBench::Set(c, "ic", 5.0);
        DevBench::Set(c, "rpar", 1e3);  // not stamped while the ic holds
        if (k.rser != 0.0) DevBench::Set(c, "rser", k.rser);
        b.Setup();
        b.Load();
        const int a = b.Node("a");
        EXPECT_DOUBLE_EQ(b.M(a, a), k.g);
        EXPECT_DOUBLE_EQ(b.rhs[a], 5.0 * k.g);
    }
}

// One transient step of C = 2 uF from history v1 (and v2) against the closed forms of the
// integration formulas with equal steps h.
TEST(Capacitor, TransientCompanionOfEveryMethodAndOrder) {
    const Real C = 2e-6, h = 1e-6, v1 = 1.5, v2 = 1.0, i1 = 0.3;
    struct Case { const char* what; int method, order; Real geq, ceq; };
    for (Case k : {Case{"backward Euler", 1, 1, C / h, -C * v1 / h},
                   Case{"trapezoidal", 1, 2, 2.0 * C / h, -2.0 * C * v1 / h - i1},
                   Case{"Gear 2", 2, 2, 1.5 * C / h, -2.0 * C * v1 / h + 0.5 * C * v2 / h}}) {
        CapBench b;
        auto* c = b.Add("c1", "a", "0", C);
        b.Setup();
        const int a = b.Node("a");
        b.S(1, c)[CAPqcap] = C * v1;
        b.S(1, c)[CAPccap] = i1;
        b.S(2, c)[CAPqcap] = C * v2;
        b.rhsOld[a] = 2.0;
        b.Step(h, k.method, k.order);
        b.Load();
        EXPECT_NEAR(b.M(a, a), k.geq, 1e-9 * k.geq) << k.what;
        EXPECT_NEAR(b.rhs[a], -k.ceq, 1e-9 * std::fabs(k.ceq)) << k.what;
        EXPECT_DOUBLE_EQ(b.S(0, c)[CAPqcap], C * 2.0) << k.what;
        // The current i = G v + I matches the integrated charge current.
        EXPECT_NEAR(CAPcurrentSense(b.ckt, c), b.S(0, c)[CAPccap], 1e-9) << k.what;
    }
}

// m identical capacitors with Rser each fold into one branch of m C behind Rser / m.
TEST(Capacitor, MultiplicityWithRserFoldsLikeOneBigCapacitor) {
    const Real h = 1e-6;
    auto run = [&](Real C, Real rser, Real m, Real* g, Real* i) {
        CapBench b;
        auto* c = b.Add("c1", "a", "0", C);
        DevBench::Set(c, "rser", rser);
        DevBench::Set(c, "m", m);
        b.Setup();
        b.S(1, c)[CAPqcap] = 3.0 * 1e-6 * 0.5;
        b.rhsOld[b.Node("a")] = 1.0;
        b.Step(h, 1, 1);
        b.Load();
        *g = b.M(b.Node("a"), b.Node("a"));
        *i = b.rhs[b.Node("a")];
    };
    Real g3, i3, g1, i1;
    run(1e-6, 3.0, 3.0, &g3, &i3);
    run(3e-6, 1.0, 1.0, &g1, &i1);
    EXPECT_NEAR(g3, g1, 1e-12 * g1);
    EXPECT_NEAR(i3, i1, 1e-12 * std::fabs(i1));
    const Real geq = 3e-6 / h;
    EXPECT_NEAR(g1, geq / (1.0 + geq), 1e-12);
}

TEST(Capacitor, SeriesInductanceMovesCparAndFoldsTheChain) {
    CapBench b;
    auto* c = b.Add("c1", "a", "0", 1e-6);
    DevBench::Set(c, "lser", 1e-9);
    DevBench::Set(c, "rser", 0.1);
    auto* given = b.Add("c2", "a", "0", 1e-6);
    DevBench::Set(given, "lser", 1e-9);
    DevBench::Set(given, "cpar", 1e-15);
    LogCapture log;
    b.Setup();
    EXPECT_EQ(log.Text(), "C1: Increased Cpar to 1e-12\n");
    EXPECT_NEAR(c->CAPcpar, 1e-12, 1e-24);
    EXPECT_NEAR(c->CAPcapac + c->CAPcpar, 1e-6, 1e-20);  // the total stays
    EXPECT_EQ(given->CAPcpar, 1e-15);                    // a given Cpar is left alone
    EXPECT_NEAR(c->CAPlserFloor, 2.0 * M_PI / 100.0 * std::sqrt(1e-9 * c->CAPcapac), 1e-20);

    // Backward Euler from rest: Zs = Rs + Ls/h, Gb = geqC / (1 + geqC Zs), plus Cpar.
    const Real h = 1e-9;
    b.Step(h, 1, 1);
    b.Load();
    const Real geqC = c->CAPcapac / h, zs = 0.1 + 1e-9 / h;
    EXPECT_NEAR(c->CAPg, geqC / (1.0 + geqC * zs) + c->CAPcpar / h, 1e-9);
    EXPECT_DOUBLE_EQ(b.S(0, c)[CAPzs], zs);
}

TEST(Capacitor, InitialTransientWithUicStartsFromTheIc) {
    CapBench b;
    auto* c = b.Add("c1", "a", "0", 1e-6);
    DevBench::Set(c, "ic", 3.0);
    b.Setup();
    b.rhsOld[b.Node("a")] = 0.0;  // the terminal voltage does not matter
    b.Step(1e-6, 1, 1, MODETRAN | INITTRAN | MODEUIC);
    b.Load();
    EXPECT_DOUBLE_EQ(b.S(0, c)[CAPqcap], 3e-6);
    EXPECT_DOUBLE_EQ(b.S(1, c)[CAPqcap], 3e-6);  // copied to the previous point
    EXPECT_DOUBLE_EQ(b.S(1, c)[CAPccap], b.S(0, c)[CAPccap]);
}

TEST(Capacitor, HugeCapacitorConductanceIsHeldAtOneOverGmin) {
    struct Case { Real C; Real h; bool held; };
    for (Case k : {Case{2000.0, 1e-9, true}, Case{999.0, 1e-15, false}}) {
        CapBench b;
        auto* c = b.Add("c1", "a", "0", k.C);
        b.Setup();
        b.rhsOld[b.Node("a")] = 2.0;
        b.Step(k.h, 1, 1);
        b.Load();
        const int a = b.Node("a");
        if (k.held) {
            EXPECT_DOUBLE_EQ(b.M(a, a), 1e12);
            EXPECT_EQ(b.S(0, c)[CAPccap], 0.0);
            EXPECT_DOUBLE_EQ(b.rhs[a], 2.0 * 1e12);  // ceq = -vC x geq
        } else {
            EXPECT_NEAR(b.M(a, a), k.C / k.h, 1e-6 * k.C / k.h);
        }
    }
}

TEST(Capacitor, TemperatureAndGeometry) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, Real>> model, inst;
        std::vector<Real> tc;
        Real value;  // 0: from geometry
        Real temp;   // circuit, Celsius
        Real expected;
    };
    const Real C = 1e-9;
    const std::vector<Case> cases = {
        {"no tempco", {}, {}, {}, C, 77.0, C},
        {"model tc1 tc2", {{"tc1", 1e-3}, {"tc2", 1e-5}}, {}, {}, C, 77.0,
         C * (1 + 0.05 + 0.025)},
        {"tc vector times model", {{"tc1", 1e-3}}, {}, {2e-3, 1e-6}, C, 127.0,
         C * (1 + 0.2 + 0.01) * 1.1},
        {"multiplier and scale", {{"c", 2.0}, {"scale", 3.0}}, {}, {}, C, 27.0, 6 * C},
        {"multiplier 0 counts as 1", {{"c", 0.0}}, {}, {}, C, 27.0, C},
        {"t_abs", {{"t_abs", 50.0}, {"t_rel_local", 5.0}, {"tc1", 1e-3}}, {}, {}, C, 27.0,
         C * 1.028},
        {"instance temp", {{"t_rel_gobal", 30.0}, {"tc1", 1e-3}}, {{"temp", 37.0}}, {}, C,
         27.0, C * 1.01},
        {"geometry", {{"cj", 1e-3}, {"cjsw", 1e-9}, {"narrow", 1e-6}}, {{"l", 11e-6}}, {}, 0.0,
         27.0, 1e-3 * 9e-6 * 10e-6 + 2e-9 * (10e-6 + 9e-6)},
        {"geometry with tempco on the area", {{"cj", 1e-3}, {"tc1", 1e-2}},
         {{"l", 1e-5}, {"w", 2e-5}}, {}, 0.0, 37.0, 1.1 * 1e-3 * 2e-10},
    };
    for (const Case& k : cases) {
        CapBench b;
        b.ckt->CKTtemp = k.temp + 273.15;
        auto* c = b.Add("c1", "a", "0", k.value);
        for (auto [key, v] : k.model) ASSERT_EQ(DevBench::SetModel(b.model, key, v), OK) << key;
        for (auto [key, v] : k.inst) ASSERT_EQ(DevBench::Set(c, key, v), OK) << key;
        if (!k.tc.empty()) {
            ASSERT_EQ(DevBench::SetVec(c, "tc", {k.tc[0], k.tc[1]}), OK);
        }
        b.Setup();
        EXPECT_NEAR(c->CAPcapac, k.expected, 1e-9 * k.expected) << k.what;
        b.Temp();  // a second temp at the same temperature changes nothing
        EXPECT_NEAR(c->CAPcapac, k.expected, 1e-9 * k.expected) << k.what;
    }
}

TEST(Capacitor, MissingCapacitanceStopsTheRun) {
    CapBench b;
    b.Add("c1", "a", "0");
    EXPECT_EQ(RunError([&] { b.Setup(); }), "Missing capacitance value for \"C1\"");
}

TEST(Capacitor, AcAdmittanceOfTheWholeInstance) {
    using Cplx = std::complex<double>;
    const double w = 2.0 * M_PI * 1e6, C = 1e-9;
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, double>> inst;
        Cplx y;
    };
    const Cplx jw(0.0, w);
    const std::vector<Case> cases = {
        {"plain", {}, jw * C},
        {"rser", {{"rser", 50.0}}, 1.0 / (50.0 + 1.0 / (jw * C))},
        {"m 3 and rser 3", {{"rser", 3.0}, {"m", 3.0}}, 3.0 / (3.0 + 1.0 / (jw * C))},
        {"lser with rlshunt, cpar, rpar",
         {{"lser", 1e-6}, {"rlshunt", 10.0}, {"cpar", 1e-12}, {"rpar", 1e4}},
         1.0 / (10.0 * jw * 1e-6 / (10.0 + jw * 1e-6) + 1.0 / (jw * C)) + jw * 1e-12 + 1e-4},
    };
    for (const Case& k : cases) {
        CapBench b;
        b.ckt->CKTgfarad = 1e-3;  // leak takes no part in AC
        MinShutToMainCapRatio = 0.0;
        auto* c = b.Add("c1", "a", "0", C);
        for (auto [key, v] : k.inst) DevBench::Set(c, key, v);
        b.Setup();
        MinShutToMainCapRatio = 1e-6;
        b.ckt->CKTomega = w;
        b.AcLoad();
        const int a = b.Node("a");
        EXPECT_NEAR(b.M(a, a), k.y.real(), 1e-9 * std::abs(k.y)) << k.what;
        EXPECT_NEAR(b.Mi(a, a), k.y.imag(), 1e-9 * std::abs(k.y)) << k.what;
        b.rhsOld[a] = 1.0;
        const sIFcomplex i = CAPcplxCurrent(b.ckt, c);
        EXPECT_NEAR(i.imag, k.y.imag(), 1e-9 * std::abs(k.y)) << k.what;
        // Asked at another frequency than the load's, the current is that frequency's.
        b.ckt->CKTomega = 2.0 * w;
        const sIFcomplex other = CAPcplxCurrent(b.ckt, c);
        const sIFcomplex y2 = CAPadmittance(c, 2.0 * w, false);
        EXPECT_EQ(other.imag, y2.imag) << k.what;
        EXPECT_EQ(other.real, y2.real) << k.what;
        EXPECT_NE(other.imag, i.imag) << k.what;
    }
}

TEST(Capacitor, InitialConditionsFromTheNodes) {
    CapBench b;
    auto* free = b.Add("c1", "a", "b", 1e-6);
    auto* fixed = b.Add("c2", "a", "0", 1e-6);
    DevBench::Set(fixed, "ic", 0.0);
    b.Setup();
    EXPECT_FALSE(GotNonZeroCapacitorIC(b.ckt));
    DevBench::Set(fixed, "ic", 2.0);
    EXPECT_TRUE(GotNonZeroCapacitorIC(b.ckt));
    b.rhs[b.Node("a")] = 4.0;
    b.rhs[b.Node("b")] = 1.0;
    CAPgetic(b.model, b.ckt);
    EXPECT_EQ(free->CAPinitCond, 3.0);
    EXPECT_FALSE(free->CAPflags & CAP_IC_GIVEN);
    EXPECT_EQ(fixed->CAPinitCond, 2.0);
}

// Noise at one frequency with a unit adjoint gain at node "a": the densities of every
// participating instance, in registration order.
std::vector<Real> NoiseAt(CapBench& b, Real f) {
    std::vector<Real> spare(b.rhs.size(), 0.0);
    b.ckt->CKTrhsSpare = spare.data();
    sNdata data{};
    data.freq = f;
    CAPnoise(1, b.model, b.ckt, &data, nullptr);
    std::vector<Real> out(size_t(data.numNames), -1.0);
    data.outpVector = out.data();
    for (Real& x : b.rhs) x = 0.0;
    b.rhs[size_t(b.Node("a"))] = 1.0;
    Real total = 0.0;
    CAPnoise(2, b.model, b.ckt, &data, &total);
    std::free(data.namelist);
    b.ckt->CKTrhsSpare = nullptr;
    Real sum = 0.0;
    for (Real& x : out) {
        x *= x;
        sum += x;
    }
    EXPECT_NEAR(total, sum, 1e-12 * sum);
    return out;
}

TEST(Capacitor, NoiseOfTheResistiveParts) {
    const Real f = 1e5, w = 2.0 * M_PI * f, C = 1e-9, T = 300.15, k4T = 4.0 * kDEVboltz * T;
    using Cplx = std::complex<Real>;
    {
        CapBench b;
        b.Add("c1", "a", "0", C);  // no resistive part: no output
        auto* p = b.Add("c2", "a", "0", C);
        DevBench::Set(p, "rpar", 1e4);
        b.Setup();
        const std::vector<Real> d = NoiseAt(b, f);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_NEAR(d[0], k4T / 1e4, 1e-9 * k4T / 1e4);
    }
    // Three in parallel, 3 Ohm each, as one of 3C behind 1 Ohm.
    Real d3 = 0.0;
    for (Real m : {3.0, 1.0}) {
        CapBench b;
        auto* c = b.Add("c1", "a", "0", m == 3.0 ? C : 3.0 * C);
        DevBench::Set(c, "rser", m == 3.0 ? 3.0 : 1.0);
        DevBench::Set(c, "m", m);
        b.Setup();
        const std::vector<Real> d = NoiseAt(b, f);
        ASSERT_EQ(d.size(), 1u);
        const Real expected = k4T * 1.0 / std::norm(Cplx(1.0, -1.0 / (w * Real(3.0) * C)));
        EXPECT_NEAR(d[0], expected, 1e-9 * expected) << m;
        if (m == 3.0) {
            d3 = d[0];
        } else {
            EXPECT_NEAR(d[0], d3, 1e-12 * d3);
        }
    }
    // A stepped run keeps the output of an Rser that is 0 in this step.
    CapBench b;
    auto* c = b.Add("c1", "a", "0", C);
    DevBench::Set(c, "rser", 0.0);
    b.Setup();
    EXPECT_EQ(NoiseAt(b, f).size(), 0u);
    STEP* saved = StepJob;
    StepJob = reinterpret_cast<STEP*>(&b);  // only its presence is read
    const std::vector<Real> d = NoiseAt(b, f);
    StepJob = saved;
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0], 0.0);
}

}  // namespace
}  // namespace SPICE_NS
