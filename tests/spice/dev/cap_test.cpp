// Capacitor: tables, DC and initial-condition stamps, the transient companion model of
// every method and order, the folded series chain, temperature, AC and outputs, and the
// accept-step carry of the charges.
#include "deckrun.h"
#include "devbench.h"

#include "spice/dev/cap/capdefs.h"
#include "spice/dev/cap/capstamps.h"
#include "spice/dev/devsup/devext.h"
#include "spice/inp/inp2.h"
#include "spice/ckt/noisean.h"
#include "spice/ni/nidefs.h"
#include "spice/spice/runstate.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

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
    Real* Chain(int k, const sCAPinstance* c) {
        return &states[k][size_t(c->CAPchainState)];
    }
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
    EXPECT_EQ(b.numStates, 3 * CAPchargeStates);  // ... but its states
    // Charges in list order (instances run in reverse card order); none of them has Rser,
    // Cpar or Lser, so none has a chain or the slots of those.
    EXPECT_EQ(c1->GENstate, 2 * CAPchargeStates);
    EXPECT_EQ(c1->CAPchainState, -1);
    EXPECT_EQ(c1->CAPextraState, -1);
    for (Real x : b.rhs) EXPECT_EQ(x, 0.0);
}

// After the charges, the chains of the capacitors with Rser or Lser, then the Cpar and Lser
// slots of those with either, each in list order (a Cpar or Rser given as 0 counts as none).
TEST(Capacitor, ChainAndCparSlotsOnlyWhereUsed) {
    CapBench b;
    auto* plain = b.Add("c1", "a", "0", 1e-6);
    auto* par = b.Add("c2", "a", "0", 1e-6);
    DevBench::Set(par, "cpar", 1e-9);
    auto* zero = b.Add("c3", "a", "0", 1e-6);
    DevBench::Set(zero, "cpar", 0.0);
    DevBench::Set(zero, "rser", 0.0);
    auto* lser = b.Add("c4", "a", "0", 1e-6);
    DevBench::Set(lser, "lser", 1e-6);
    auto* rser = b.Add("c5", "a", "0", 1e-6);
    DevBench::Set(rser, "rser", 2.0);
    b.Setup();
    const int chains = 5 * CAPchargeStates, extra = chains + 2 * CAPchainStates;
    for (const sCAPinstance* c : {plain, par, zero}) EXPECT_EQ(c->CAPchainState, -1);
    EXPECT_EQ(rser->CAPchainState, chains);  // first in list order
    EXPECT_EQ(lser->CAPchainState, chains + CAPchainStates);
    for (const sCAPinstance* c : {plain, zero, rser}) EXPECT_EQ(c->CAPextraState, -1);
    EXPECT_EQ(lser->CAPextraState, extra);
    EXPECT_EQ(par->CAPextraState, extra + CAPextraStates);
    EXPECT_EQ(b.numStates, extra + 2 * CAPextraStates);
}

// A capacitor without a chain takes its voltage as the reconstruction through a chain of
// zeros gives it: a terminal voltage of -0 makes a charge of +0, in the record walk, the
// arrays' one at a time and four at a time (four capacitors to ground, one after the other).
TEST(Capacitor, ChainlessVoltageOfANegativeZeroIsPositive) {
    for (int walk = 0; walk < 3; walk++) {
        CapBench b;
        QZforgetInstances();
        std::vector<sCAPinstance*> caps;
        for (const char* name : {"c1", "c2", "c3", "c4"})
            caps.push_back(b.Add(name, "a", "0", 1e-6));
        b.Setup();
        b.rhsOld[size_t(b.Node("a"))] = -0.0;
        b.Step(1e-6, 1, 1, MODETRAN | INITFLOAT);
        if (walk == 0) QZindexStale = true;  // the records
        else QZindexInstances(b.ckt);
        CAPfourWide = walk == 2;
        b.Load();
        CAPfourWide = true;
        for (const sCAPinstance* c : caps) {
            EXPECT_EQ(c->CAPchainState, -1);
            EXPECT_EQ(b.S(0, c)[CAPqcap], 0.0) << walk;
            EXPECT_FALSE(std::signbit(b.S(0, c)[CAPqcap])) << walk << c->GENname;
        }
    }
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
    EXPECT_DOUBLE_EQ(b.Chain(0, c)[CAPzs], zs);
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

// Equal to the bit, the sign of a zero included.
bool Same(Real a, Real b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

// A capacitor to ground on either terminal, or between two nodes, stamps its G and I into
// the elements and the right-hand side of its nodes, with the signs of its orientation, in a
// transient step and at one frequency.
TEST(Capacitor, StampsOfEveryOrientation) {
    struct Case { const char* pos; const char* neg; };
    for (Case k : {Case{"a", "0"}, Case{"0", "a"}, Case{"a", "b"}}) {
        CapBench b;
        auto* c = b.Add("c1", k.pos, k.neg, 2e-6);
        DevBench::Set(c, "rser", 3.0);
        auto* other = b.Add("c2", "a", "b", 1e-9);  // every node has an element
        b.Setup();
        b.S(1, c)[CAPqcap] = 2e-6 * 0.7;
        b.S(1, c)[CAPccap] = 0.25;
        b.Chain(0, c)[CAPzs] = 3.0;
        b.Chain(0, c)[CAPgb] = 0.1;
        b.Chain(0, c)[CAPib] = -0.02;
        const int a = b.Node("a"), n = b.Node("b");
        b.rhsOld[a] = 1.5;
        b.rhsOld[n] = 0.5;
        b.Step(1e-6, 1, 2, MODETRAN | INITFLOAT);
        b.Load();
        const Real G = c->CAPg, I = c->CAPi;
        const Real Go = other->CAPg, Io = other->CAPi;
        EXPECT_GT(G, 0.0) << k.pos << k.neg;
        if (k.neg[0] == '0') {
            EXPECT_TRUE(Same(b.M(a, a), G + Go)) << k.pos << k.neg;
            EXPECT_TRUE(Same(b.rhs[a], -I - Io)) << k.pos << k.neg;
        } else if (k.pos[0] == '0') {
            EXPECT_TRUE(Same(b.M(a, a), G + Go)) << k.pos << k.neg;
            EXPECT_TRUE(Same(b.rhs[a], I - Io)) << k.pos << k.neg;
        } else {
            EXPECT_TRUE(Same(b.M(a, a), G + Go)) << k.pos << k.neg;
            EXPECT_TRUE(Same(b.M(n, n), G + Go)) << k.pos << k.neg;
            EXPECT_TRUE(Same(b.M(a, n), -G - Go)) << k.pos << k.neg;
            EXPECT_TRUE(Same(b.M(n, a), -G - Go)) << k.pos << k.neg;
            EXPECT_TRUE(Same(b.rhs[n], I + Io)) << k.pos << k.neg;
        }
        // The chain carried to the next load: Rser alone.
        EXPECT_EQ(b.Chain(0, c)[CAPzs], 3.0);
        EXPECT_EQ(b.Chain(0, c)[CAPes], 0.0);

        b.ckt->CKTomega = 1e5;
        b.AcLoad();
        const sIFcomplex y = CAPadmittance(c, 1e5, true), yo = CAPadmittance(other, 1e5, true);
        EXPECT_TRUE(Same(b.M(a, a), y.real + yo.real)) << k.pos << k.neg;
        EXPECT_TRUE(Same(b.Mi(a, a), y.imag + yo.imag)) << k.pos << k.neg;
        if (k.neg[0] != '0' && k.pos[0] != '0') {
            EXPECT_TRUE(Same(b.Mi(n, n), y.imag + yo.imag)) << k.pos << k.neg;
            EXPECT_TRUE(Same(b.Mi(a, n), -y.imag - yo.imag)) << k.pos << k.neg;
            EXPECT_TRUE(Same(b.Mi(n, a), -y.imag - yo.imag)) << k.pos << k.neg;
        }
    }
}

// The first iteration of a time point (prediction) takes the charge and the chain from the
// previous point; the chain shows in the current of a capacitor held at 1/gmin.
TEST(Capacitor, PredictionStartsFromThePreviousPoint) {
    CapBench b;
    auto* c = b.Add("c1", "a", "0", 1e7);
    DevBench::Set(c, "rser", 2.0);
    b.Setup();
    const int a = b.Node("a");
    b.rhsOld[a] = 3.0;
    b.S(1, c)[CAPqcap] = 1e7 * 0.4;
    b.Chain(1, c)[CAPzs] = 2.0;
    b.Chain(1, c)[CAPgb] = 0.1;
    b.Chain(1, c)[CAPib] = 0.05;
    std::fill(b.states[0].begin(), b.states[0].end(), Real(99.0));  // a rejected step's
    b.Step(1e-6, 1, 1, MODETRAN | INITPRED);
    b.Load();
    EXPECT_EQ(b.S(0, c)[CAPqcap], b.S(1, c)[CAPqcap]);
    EXPECT_EQ(b.S(0, c)[CAPccap], 0.0);  // held at 1/gmin
    const Real gmax = 1.0 / b.ckt->CKTgmin, vC = 3.0 - 2.0 * (0.1 * 3.0 + 0.05);
    EXPECT_DOUBLE_EQ(b.M(a, a), gmax / (1.0 + 2.0 * gmax) + c->CAPgleak);
    EXPECT_DOUBLE_EQ(b.rhs[a], vC * gmax / (1.0 + 2.0 * gmax));
    EXPECT_EQ(b.Chain(0, c)[CAPzs], 2.0);
}

// The admittance of a capacitor without Rser (and without RLshunt) is the complex division
// of the series impedance to the bit, at any magnitude.
TEST(Capacitor, AdmittanceWithoutRserIsTheComplexDivision) {
    using Cplx = std::complex<Real>;
    struct Case { Real C, w, lser, m, cpar; };
    const Case cases[] = {
        {1e-9, 2e4, 0.0, 1.0, 0.0},       {3.3e-12, 6.283185307179586e9, 0.0, 1.0, 0.0},
        {1e-300, 1e-10, 0.0, 2.0, 0.0},   {1e-15, 1e300, 0.0, 1.0, 1e-18},
        {1e-6, 1e3, 1e-3, 1.0, 0.0},      {1e-6, 1e4, 1e-2, 0.5, 1e-9},  // above resonance
        {1e-6, 1e3, 1e-3 + 1e-9, 3.0, 0.0}, {-1e-9, 7e5, 0.0, 1.0, 0.0},
        {1e-9, 1e6, 1e-3, -2.0, 0.0},     {1e-200, 1e-200, 0.0, 1.0, 0.0},
    };
    for (const Case& k : cases) {
        CapBench b;
        MinShutToMainCapRatio = 0.0;
        auto* c = b.Add("c1", "a", "0", k.C);
        if (k.lser != 0.0) DevBench::Set(c, "lser", k.lser);
        if (k.cpar != 0.0) DevBench::Set(c, "cpar", k.cpar);
        DevBench::Set(c, "m", k.m);
        b.Setup();
        MinShutToMainCapRatio = 1e-6;
        for (bool guard : {true, false}) {
            Cplx y(0.0, k.w * c->CAPcpar);
            if (!guard || k.w * c->CAPcapac != 0.0) {
                const Cplx zs = c->CAPrser + Cplx(0.0, k.w * c->CAPlser) +
                                Cplx(0.0, -1.0 / (k.w * c->CAPcapac));
                y += Real(1.0) / zs;
            }
            y *= c->CAPm;
            const sIFcomplex got = CAPadmittance(c, k.w, guard);
            EXPECT_TRUE(Same(got.real, y.real())) << k.C << " " << k.w << " " << got.real;
            EXPECT_TRUE(Same(got.imag, y.imag())) << k.C << " " << k.w << " " << got.imag;
        }
    }
}

// The truncation of a family is the least step that its charge states allow one by one
// (CKTterr on the charge and on Cpar's charge, CKTterrII with its floor on the flux of Lser),
// to the bit, at every method and order, also where a state allows no step at all.
TEST(Capacitor, TruncationIsTheLeastStepOfEveryChargeState) {
    struct Method { int method, order; };
    for (Method k : {Method{1, 1}, Method{1, 2}, Method{2, 1}, Method{2, 2}, Method{2, 3}}) {
        CapBench b;
        MinShutToMainCapRatio = 0.0;
        std::vector<sCAPinstance*> caps;
        for (int i = 0; i < 12; i++) {
            const std::string name = "c" + std::to_string(i);
            auto* c = b.Add(name.c_str(), i % 2 ? "a" : "b", "0", 1e-9 * (1 + i));
            if (i % 3 == 0) DevBench::Set(c, "cpar", 1e-12);
            if (i % 4 == 1) DevBench::Set(c, "lser", 1e-6);
            caps.push_back(c);
        }
        b.Setup();
        MinShutToMainCapRatio = 1e-6;
        std::vector<Real> more[kCKTmaxStates];
        for (int v = 3; v < kCKTmaxStates; v++) {
            more[v].assign(b.states[0].size(), 0.0);
            b.ckt->CKTstates[v] = more[v].data();
        }
        for (int v = 0; v < kCKTmaxStates; v++)
            for (size_t j = 0; j < b.states[0].size(); j++)
                b.ckt->CKTstates[v][j] = 1e-9 * std::sin(0.7 * Real(j) + 1.3 * v) *
                                         (1.0 + 0.01 * Real(j % 5));
        // One state with a flat history, one whose tolerance is 0 without abstol and chgtol
        // (no step at all), one that is not a number.
        for (int v = 0; v < kCKTmaxStates; v++)
            b.ckt->CKTstates[v][caps[2]->GENstate + CAPqcap] = 1e-9;
        for (int v = 0; v < 2; v++) {
            b.ckt->CKTstates[v][caps[5]->GENstate + CAPqcap] = 0.0;
            b.ckt->CKTstates[v][caps[5]->GENstate + CAPccap] = 0.0;
        }
        b.ckt->CKTstates[0][caps[7]->GENstate + CAPqcap] = std::nan("");
        b.Step(1e-6, k.method, k.order, MODETRAN | INITFLOAT);
        for (int i = 0; i < kCKTdeltaOld; i++) b.ckt->CKTdeltaOld[i] = 1e-6 * (1.0 + 0.3 * i);
        b.ckt->CKTtrtol = 7.0;
        for (Real abstol : {Real(1e-12), Real(0.0)}) {
            b.ckt->CKTabstol = abstol;
            b.ckt->CKTchgtol = abstol == 0.0 ? 0.0 : 1e-14;
            Real expected = 1.0;
            for (auto it = caps.rbegin(); it != caps.rend(); ++it) {  // the list order
                sCAPinstance* c = *it;
                CKTterr(c->GENstate + CAPqcap, b.ckt, &expected);
                if (c->CAPflags & CAP_CPAR_GIVEN) CKTterr(c->CAPextraState + CAPqpar, b.ckt, &expected);
                if (c->CAPlser != 0.0)
                    CKTterrII(c->CAPextraState + CAPflux, b.ckt, &expected, c->CAPlserFloor);
            }
            QZthreadState[0].stepLimit = 1.0;
            CAPtrunc(b.model, b.ckt, &QZthreadState[0]);
            EXPECT_TRUE(Same(QZthreadState[0].stepLimit, expected))
                << k.method << "/" << k.order << " abstol " << abstol << ": "
                << QZthreadState[0].stepLimit << " vs " << expected;
        }
    }
}

// The accept-step carry over random capacitors of every kind (fixed seed; CAPCARRY_SEED draws
// others), after a load at one set of voltages and with the solution a little away from it,
// in the record walk, the arrays' one at a time and four at a time: each linear charge (and
// the flux of Lser) and its current are where a load at the solution puts them (C v to the
// bit without a chain), the charge with voltage coefficients moves by the capacitance its load
// stamped times the change of its voltage, a conductance held at 1/gmin keeps its charge, and
// the operating point carries nothing.
TEST(CapacitorCarry, EachChargeGoesWhereALoadAtTheSolutionPutsIt) {
    const char* env = std::getenv("CAPCARRY_SEED");
    std::mt19937_64 rng(env ? std::strtoull(env, nullptr, 10) : 20270103u);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto sym = [&](double a) { return a * (2.0 * unit(rng) - 1.0); };
    enum Kind { kPlain, kPosGround, kBranch, kRser, kCpar, kLser, kVc, kHeld, kKinds };
    const char* nodes[] = {"a", "b", "c"};
    struct Cap { int kind; int pos, neg; double C, m, extra; };
    struct Method { int method, order; };
    const Method methods[] = {{1, 1}, {1, 2}, {2, 2}};
    for (int trial = 0; trial < 24; trial++) {
        const Method method = methods[trial % 3];
        const double h = std::pow(10.0, -9.0 + 3.0 * unit(rng));
        const double vc1 = sym(0.5), vc2 = sym(0.1);
        const bool op = trial == 23;
        std::vector<Cap> caps;
        for (int i = 0; i < 20; i++) {
            // The first four plain to ground, one after the other: a run of the arrays.
            const int kind = i < 4 ? kPlain : int(unit(rng) * int(kKinds)) % int(kKinds);
            const int pos = int(unit(rng) * 3) % 3, neg = (pos + 1 + int(unit(rng) * 2) % 2) % 3;
            caps.push_back({kind, pos, neg, kind == kHeld ? 2e6 : 1e-12 * (1.0 + 999.0 * unit(rng)),
                            1.0 + int(unit(rng) * 3) % 3, unit(rng)});
        }
        std::vector<double> vLoad(4, 0.0), x(4, 0.0);
        for (int k = 1; k < 4; k++) {
            vLoad[size_t(k)] = sym(3.0);
            x[size_t(k)] = vLoad[size_t(k)] + sym(1e-2);
        }
        const double r1 = unit(rng), r2 = unit(rng);
        for (int walk = 0; walk < 3; walk++) {
            SCOPED_TRACE(::testing::Message() << "trial " << trial << " walk " << walk);
            CapBench b;
            QZforgetInstances();
            sGENmodel* vcModel = b.Model(DEV_CAP, "cv");
            ASSERT_EQ(DevBench::SetModel(vcModel, "vc1", vc1), OK);
            ASSERT_EQ(DevBench::SetModel(vcModel, "vc2", vc2), OK);
            std::vector<sCAPinstance*> made;
            for (size_t i = 0; i < caps.size(); i++) {
                const Cap& k = caps[i];
                const std::string name = "c" + std::to_string(i);
                const char* p = k.kind == kPosGround ? "0" : nodes[k.pos];
                const char* n = k.kind == kBranch || k.kind == kPosGround ? nodes[k.neg] : "0";
                auto* c = static_cast<sCAPinstance*>(
                    b.Inst(k.kind == kVc ? vcModel : b.model, name.c_str(), p, n));
                EXPECT_EQ(DevBench::Set(c, "capacitance", k.C), OK);
                EXPECT_EQ(DevBench::Set(c, "m", k.m), OK);
                if (k.kind == kRser) DevBench::Set(c, "rser", 1.0 + 1e3 * k.extra);
                if (k.kind == kCpar) DevBench::Set(c, "cpar", 1e-12 * k.extra);
                if (k.kind == kLser) {
                    DevBench::Set(c, "lser", 1e-9 * (1.0 + k.extra));
                    if (k.extra > 0.5) DevBench::Set(c, "rser", 10.0 * k.extra);
                    if (k.extra < 0.3 || k.extra > 0.8) DevBench::Set(c, "rlshunt", 1e3 * k.extra);
                }
                made.push_back(c);
            }
            b.Setup();
            // The history: charges near C v, currents and chains of some size.
            std::mt19937_64 hist(uint64_t(trial) * 7919u + 17u);
            std::uniform_real_distribution<double> u(-1.0, 1.0);
            for (int v = 1; v < 3; v++)
                for (Real& y : b.states[size_t(v)]) y = 1e-10 * u(hist);
            for (const sCAPinstance* c : made) {
                const Real Ce = c->CAPm * c->CAPcapac;
                for (int v = 1; v < 3; v++) b.S(v, c)[CAPqcap] = Ce * 2.0 * u(hist);
                if (c->CAPchainState >= 0) {
                    b.Chain(1, c)[CAPes] = 1e-3 * u(hist);
                    b.Chain(1, c)[CAPzs] = c->CAPrser / c->CAPm + 0.5 * (1.0 + u(hist));
                    b.Chain(1, c)[CAPgb] = 1e-3 * (1.0 + u(hist));
                    b.Chain(1, c)[CAPib] = 1e-3 * u(hist);
                }
            }
            b.states[0] = b.states[1];
            b.Step(h * (1.0 + r1), method.method, method.order,
                   op ? MODETRANOP | INITFLOAT : MODETRAN | INITFLOAT);
            for (int i = 0; i < kCKTdeltaOld; i++) b.ckt->CKTdeltaOld[i] = h * (1.0 + r2 * i);
            NIcomCof(b.ckt);
            if (walk == 0) QZindexStale = true;  // the records
            else QZindexInstances(b.ckt);
            CAPfourWide = walk == 2;
            for (int k = 1; k < 4; k++) b.rhsOld[size_t(b.Node(nodes[k - 1]))] = vLoad[size_t(k)];
            const std::vector<Real> atLoad = b.rhsOld;
            b.Load();
            const std::vector<Real> loaded = b.states[0];
            for (int k = 1; k < 4; k++) b.rhs[size_t(b.Node(nodes[k - 1]))] = x[size_t(k)];
            const std::vector<Real> solution = b.rhs;
            CAPaccept(b.ckt, b.ckt->CKThead[DEV_CAP]);
            const std::vector<Real> carried = b.states[0];
            // The reference: a load at the solution from the same states.
            b.states[0] = loaded;
            b.rhsOld = solution;
            b.Load();
            CAPfourWide = true;
            const std::vector<Real>& fresh = b.states[0];
            const Real ag0 = b.ckt->CKTag[0];
            for (size_t i = 0; i < made.size(); i++) {
                const sCAPinstance* c = made[i];
                SCOPED_TRACE(::testing::Message() << c->GENname << " kind " << caps[i].kind);
                const size_t q = size_t(c->GENstate + CAPqcap), cur = q + 1;
                if (op) {
                    EXPECT_EQ(carried[q], loaded[q]);
                    EXPECT_EQ(carried[cur], loaded[cur]);
                    continue;
                }
                const Real Ce = c->CAPm * c->CAPcapac;
                const Real vNow = solution[size_t(c->posNode())] - solution[size_t(c->negNode())];
                const Real tolQ = 1e-13 * (std::fabs(fresh[q]) + Ce * 4.0);
                const Real tolI =
                    1e-12 * (std::fabs(fresh[cur]) + ag0 * (std::fabs(fresh[q]) + Ce * 4.0));
                switch (caps[i].kind) {
                case kHeld:
                    EXPECT_EQ(carried[q], loaded[q]);
                    EXPECT_EQ(carried[cur], loaded[cur]);
                    break;
                case kVc: {
                    const Real u0 = atLoad[size_t(c->posNode())] - atLoad[size_t(c->negNode())];
                    const Real dq = Ce * (1.0 + vc1 * u0 + vc2 * u0 * u0) * (vNow - u0);
                    EXPECT_NEAR(carried[q], loaded[q] + dq, tolQ);
                    EXPECT_NEAR(carried[cur], loaded[cur] + ag0 * dq, tolI);
                    // Second order away from the charge at the solution.
                    const Real d = vNow - u0;
                    const Real curvature =
                        std::fabs(vc1) + 3.0 * std::fabs(vc2) * (std::fabs(u0) + 1.0);
                    EXPECT_NEAR(carried[q], fresh[q], Ce * curvature * d * d + tolQ);
                    break;
                }
                default:
                    EXPECT_NEAR(carried[q], fresh[q], tolQ);
                    EXPECT_NEAR(carried[cur], fresh[cur], tolI);
                    if (c->CAPchainState < 0) {
                        EXPECT_EQ(carried[q], Ce * vNow);
                    }
                    EXPECT_NE(carried[q], loaded[q]);
                }
                if (c->CAPflags & CAP_CPAR_GIVEN) {
                    const size_t qp = size_t(c->CAPextraState + CAPqpar);
                    EXPECT_EQ(carried[qp], c->CAPm * c->CAPcpar * vNow);
                    EXPECT_NEAR(carried[qp + 1], fresh[qp + 1],
                                1e-12 * (std::fabs(fresh[qp + 1]) + ag0 * std::fabs(fresh[qp])));
                }
                if (c->CAPlser != 0.0) {
                    // The flux of Lser at the branch current through the chain.
                    const size_t f = size_t(c->CAPextraState + CAPflux);
                    EXPECT_NEAR(carried[f], fresh[f], 1e-13 * std::fabs(fresh[f]) + 1e-30);
                    EXPECT_NEAR(carried[f + 1], fresh[f + 1],
                                1e-12 * (std::fabs(fresh[f + 1]) + ag0 * std::fabs(fresh[f])));
                    EXPECT_NE(carried[f], loaded[f]);
                }
            }
        }
    }
}

// Nodes held only by charge, a capacitor's beside a transistor's: the gate of a vertical
// MOSFET switched for twenty periods and the base of a VBIC swung by a sine for forty, with a
// capacitor to ground (plain, behind an Rser, with a Cpar, with voltage coefficients). With
// each accepted step's history holding the charges the iteration balanced, the deck run ends
// where a run a thousand times tighter puts it, within one tolerance; with the capacitor's
// charge a step behind by C dv the plain gate ended 24 tolerances off, the one behind an Rser
// 1.6, the VBIC base 4.2, and with voltage coefficients, carried to the charge at the solution
// instead of by the capacitance the load stamped, 1.2.
TEST(CapacitorCarry, ANodeHeldByACapacitorAndATransistorKeepsItsCharge) {
    const std::string gate = "v1 e 0 pulse(10 5 1n 2n 2n 3n 10n)\nm1 e f 0 mv\nrf f 0 1e9\n"
                             ".model mv vdmos vto=2 kp=1 cgdmax=2e-12 cgdmin=2e-13 cgs=1e-12 "
                             "cjo=1e-12\n";
    for (const char* cap : {"cf f 0 1p\n", "cf f 0 1p rser=10\n", "cf f 0 0.5p cpar=0.5p\n",
                            "cf f g 1p\nvg g 0 1\n",
                            "cf f 0 cm 1p\n.model cm c vc1=0.2\n"})
        ExpectHeldNodeAsTight(gate + cap, "199n", "200n");
    ExpectHeldNodeAsTight("v1 e 0 sin(7.5 2.5 100meg)\nq1 e f 0 qv\ncf f 0 1p\nrf f vb 1e9\n"
                          "vb vb 0 -2\n.model qv npn level=9 cje=1p cjc=1p\n",
                          "399.999n", "400n");
}

}  // namespace
}  // namespace SPICE_NS
