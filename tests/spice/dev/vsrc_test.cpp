// Voltage source: parameters, branch and Norton stamps, the source factor, start-up ramp,
// AC phasors and loads, noise, outputs and the services of the analyses.
#include "devbench.h"

#include "spice/ckt/devfamily.h"
#include "spice/ckt/tskdefs.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/vsrc/vsrcdefs.h"

#include <cmath>

namespace SPICE_NS {
namespace {

// The base DevBench is constructed before the member initializer runs, so the circuit already
// exists when Model is called. Sources made by Add share this one model, which lets a test pass
// b.model to functions that walk a whole list. Add returns the VSRC type so that tests can read
// its fields; node "0" is ground.
struct VBench : DevBench {
    sGENmodel* model = Model(DEV_VSRC, "V");
    sVSRCinstance* Add(const char* name, const char* a, const char* b) {
        return static_cast<sVSRCinstance*>(Inst(model, name, a, b));
    }
};

TEST(VoltageSource, ParameterTable) {
    VBench b;
    auto* v = b.Add("v1", "a", "0");
    EXPECT_EQ(VSRCinfo.numInstanceParms, 20);
    EXPECT_FALSE(VSRC_DCset(v));
    EXPECT_EQ(DevBench::Set(v, "dc", 5.0), OK);
    EXPECT_TRUE(VSRC_DCset(v));
    EXPECT_EQ(DevBench::Set(v, "mfact", 3.0), OK);
    EXPECT_EQ(v->VSRCm, 3.0);
    EXPECT_TRUE(VSRCparms.Given(v, 22));
    EXPECT_EQ(DevBench::SetVec(v, "sin", {0.0, 1.0, 1e3}), OK);
    EXPECT_EQ(v->VSRCfunctionType, SRC_SINE);
    // The order is the number of coefficients given: {0, 1, 1e3} makes it 3, and asking for id 6
    // below returns the same three values, with 1e3 at index 2.
    EXPECT_EQ(v->VSRCfunctionOrder, 3);
    uIFvalue q{};
    ASSERT_EQ(VSRCask(v, 6, &q), OK);
    EXPECT_EQ(q.v.numValue, 3);
    EXPECT_EQ(q.v.vec.rVec[2], 1e3);
    EXPECT_EQ(VSRCask(v, 5, &q), E_BADPARM);  // not a PULSE
    EXPECT_EQ(DevBench::SetFlag(v, "nobrkpnts", 1), OK);
    EXPECT_TRUE(v->VSRCflags & VSRC_NOBRKPNTS);
    EXPECT_EQ(DevBench::SetFlag(v, "nobrkpnts", 2), OK);  // lowest bit clear: cleared
    EXPECT_FALSE(v->VSRCflags & VSRC_NOBRKPNTS);
    EXPECT_EQ(DevBench::SetFlag(v, "chan", 1), OK);
    EXPECT_EQ(v->VSRCchannel, 1);
    for (int id = 10; id <= 19; id++) EXPECT_EQ(VSRCparam(id, &q, v), E_BADPARM) << id;
    EXPECT_EQ(VSRCparam(27, &q, v), E_BADPARM);
}

// "ac" with none, one or two values; the phasor is made by temp.
TEST(VoltageSource, AcPhasor) {
    // The pairs in p are applied in order, then re and im are compared with magnitude times cos
    // and sin of the phase in degrees. A phase without a magnitude counts as magnitude 1, so 45
    // alone gives sqrt(0.5) twice; a magnitude without a phase has phase 0.
    struct Case { const char* what; std::vector<std::pair<const char*, std::vector<Real>>> p;
                  Real re, im; };
    const std::vector<Case> cases = {
        {"ac alone", {{"ac", {}}}, 1.0, 0.0},
        {"ac 2 90", {{"ac", {2.0, 90.0}}}, 0.0, 2.0},
        {"ac 3", {{"ac", {3.0}}}, 3.0, 0.0},
        {"acphase 45 alone", {{"acphase", {45.0}}}, std::sqrt(0.5), std::sqrt(0.5)},
        {"acmag 2 acphase 180", {{"acmag", {2.0}}, {"acphase", {180.0}}}, -2.0, 0.0},
        {"no ac", {{"dc", {1.0}}}, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        VBench b;
        auto* v = b.Add("v1", "a", "0");
        for (auto& [k, xs] : c.p) {
            // The "ac" keyword goes straight to VSRCparam as id 2, so that a vector of length zero
            // can be passed as well. The buffer has room for three values whatever the count, so
            // its pointer is valid even when numValue is 0.
            if (std::string(k) == "ac") {
                uIFvalue val{};
                val.v.numValue = int(xs.size());
                val.v.vec.rVec = static_cast<Real*>(std::calloc(3, sizeof(Real)));
                for (size_t i = 0; i < xs.size(); i++) val.v.vec.rVec[i] = xs[i];
                ASSERT_EQ(VSRCparam(2, &val, v), OK);
            } else {
                ASSERT_EQ(DevBench::Set(v, k, xs[0]), OK);
            }
        }
        b.Setup();
        // The tolerance is needed because cos of 90 degrees comes out near 6e-17 in double rather
        // than 0.
        EXPECT_NEAR(v->VSRCacReal, c.re, 1e-15) << c.what;
        EXPECT_NEAR(v->VSRCacImag, c.im, 1e-15) << c.what;
    }
    VBench b;
    auto* v = b.Add("v1", "a", "0");
    // Three values are refused, and the refusal must leave the source without its AC flag, so that
    // a bad card is not half applied.
    EXPECT_EQ(DevBench::SetVec(v, "ac", {1.0, 2.0, 3.0}), E_BADPARM);
    EXPECT_FALSE(v->VSRCflags & VSRC_AC_GIVEN);
}

// The noise analysis clears every excitation and sets its input's magnitude and phase after
// setup: the phasor follows each without another temperature pass.
TEST(VoltageSource, AcExcitationClearedAndSetAfterSetup) {
    VBench b;
    auto* v = b.Add("v1", "a", "0");
    auto* w = b.Add("v2", "b", "0");
    ASSERT_EQ(DevBench::SetVec(v, "ac", {2.0, 90.0}), OK);
    ASSERT_EQ(DevBench::SetVec(w, "ac", {3.0}), OK);
    b.Setup();
    VSRCclearAcExcitation(b.ckt);
    for (auto* x : {v, w}) {
        EXPECT_EQ(x->VSRCacMag, 0.0);
        EXPECT_EQ(x->VSRCacReal, 0.0);
        EXPECT_EQ(x->VSRCacImag, 0.0);
        // The given flags must go along with the numbers: VSRCacSourceFound has to report no
        // source afterwards, although both were set before setup.
        EXPECT_FALSE(x->VSRCflags & (VSRC_AC_GIVEN | VSRC_ACMAG_GIVEN | VSRC_ACPHASE_GIVEN));
    }
    EXPECT_FALSE(VSRCacSourceFound(b.ckt));
    ASSERT_EQ(DevBench::Set(v, "acmag", 1.0), OK);
    // The phase of 90 from before the clearing must not come back here. If it did, magnitude 1
    // would give a real part of 0 instead of 1.
    EXPECT_EQ(v->VSRCacReal, 1.0);  // exactly: the phase is 0
    EXPECT_EQ(v->VSRCacImag, 0.0);
    ASSERT_EQ(DevBench::Set(v, "acphase", 180.0), OK);
    EXPECT_EQ(v->VSRCacReal, -1.0);
    EXPECT_NEAR(v->VSRCacImag, 0.0, 1e-15);  // sin(pi) in the build's precision
    EXPECT_TRUE(VSRCacSourceFound(b.ckt));
    uIFvalue q{};
    ASSERT_EQ(VSRCask(v, DEVinstanceParmId(DEV_VSRC, "acphase"), &q), OK);
    EXPECT_EQ(q.rValue, 180.0);
}

TEST(VoltageSource, BranchFormStampsRowAndColumn) {
    VBench b;
    auto* v = b.Add("v1", "a", "b");
    DevBench::Set(v, "dc", 5.0);
    b.Setup();
    const int a = b.Node("a"), n = b.Node("b"), br = v->VSRCbranch;
    // The branch current is an unknown of its own, numbered after the nodes.
    ASSERT_GT(br, n);
    EXPECT_FALSE(v->norton());
    EXPECT_EQ(v->VSRCibrIbrPtr, nullptr);
    // Without a series resistance the branch row reads V(a) - V(b) = value, with no term in the
    // current, so the diagonal element is not even created.
    EXPECT_FALSE(b.Has(br, br));
    b.ckt->CKTsrcFact = 0.5;  // source stepping scales the value
    b.Load();
    EXPECT_EQ(b.M(a, br), 1.0);
    EXPECT_EQ(b.M(n, br), -1.0);
    EXPECT_EQ(b.M(br, a), 1.0);
    EXPECT_EQ(b.M(br, n), -1.0);
    EXPECT_EQ(b.rhs[br], 2.5);
    EXPECT_EQ(b.rhs[a], 0.0);
    EXPECT_EQ(v->VSRCvalue, 2.5);
    // No solve is run, so the branch current is written by hand where the solution would stand. In
    // the branch form VSRCcurrent just reads it back.
    b.rhs[br] = -0.25;
    EXPECT_EQ(VSRCcurrent(b.ckt, v), -0.25);
}

TEST(VoltageSource, NortonFormWithSeriesResistance) {
    VBench b;
    auto* v = b.Add("v1", "a", "0");
    DevBench::Set(v, "dc", 5.0);
    DevBench::Set(v, "rser", 1.0);
    // Multiplicity divides the resistance: 1 ohm / 2 = 0.5 ohm, hence a conductance of 2 S on the
    // diagonal and 2 x 5 = 10 A into the node.
    DevBench::Set(v, "m", 2.0);  // 0.5 ohm in effect
    b.Setup();
    const int a = b.Node("a");
    ASSERT_TRUE(v->norton());
    EXPECT_EQ(v->VSRCbranch, 0);
    b.Load();
    EXPECT_EQ(b.M(a, a), 2.0);
    EXPECT_EQ(b.rhs[a], 10.0);  // g x value into a
    b.rhsOld[a] = 4.0;
    // The Norton form has no current unknown, so the current is worked out from the node voltage
    // of the last solution: 2 S x 4 V - 10 A = -2 A.
    EXPECT_EQ(VSRCcurrent(b.ckt, v), 4.0 * 2.0 - 2.0 * 5.0);
    int p = -1, n = -1;
    Real r = 0.0;
    EXPECT_EQ(NortonEquivUsed(b.ckt, "v1", &p, &n, &r), 1);
    EXPECT_EQ(p, a);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(r, 0.5);
    EXPECT_TRUE(VoltageSourceHasRser(v));
}

TEST(VoltageSource, ABranchAskedForBeforeSetupKeepsTheBranchForm) {
    VBench b;
    auto* v = b.Add("v1", "a", "0");
    DevBench::Set(v, "dc", 5.0);
    DevBench::Set(v, "rser", 1.0);
    EXPECT_EQ(VSRCfindBr(b.ckt, b.model, "V1"), 0);  // case-sensitive
    // Asking for the branch number creates the unknown, and setup must then keep it: whoever holds
    // the number relies on that row, so the source may not turn into its Norton form despite rser.
    const int br = VSRCfindBr(b.ckt, b.model, "v1");
    ASSERT_GT(br, 0);
    EXPECT_EQ(VSRCfindBr(b.ckt, b.model, "v1"), br);  // made once
    b.Setup();
    EXPECT_FALSE(v->norton());
    b.Load();
    // The resistance now sits in the branch row, V(a) - 1 ohm x i = 5, which puts -1 on the
    // diagonal.
    EXPECT_EQ(b.M(br, br), -1.0);
    int p, n;
    Real r;
    EXPECT_EQ(NortonEquivUsed(b.ckt, "v1", &p, &n, &r), 0);
}

// A limit acts as a small series resistance, stamped negative on the branch diagonal. The floating
// limit applies only when neither terminal is ground, and with both limits set the floating source
// takes 2e-3. NaN in diag marks the case where no diagonal element may exist; it needs isnan,
// since NaN never compares equal.
TEST(VoltageSource, TheveninLimitsOnTheBranchDiagonal) {
    struct Case { Real thev, floatThev; const char* b; Real diag; };
    for (Case c : {Case{1e-3, 0.0, "0", -1e-3}, Case{0.0, 2e-3, "b", -2e-3},
                   Case{0.0, 2e-3, "0", std::numeric_limits<Real>::quiet_NaN()},
                   Case{1e-3, 2e-3, "b", -2e-3}}) {
        TheveninLimit = c.thev;
        FloatTheveninLimit = c.floatThev;
        VBench b;
        auto* v = b.Add("v1", "a", c.b);
        DevBench::Set(v, "dc", 1.0);
        b.Setup();
        b.Load();
        const int br = v->VSRCbranch;
        if (std::isnan(c.diag)) {
            EXPECT_FALSE(b.Has(br, br));
        } else {
            EXPECT_EQ(b.M(br, br), c.diag) << c.thev << " " << c.floatThev;
        }
    }
    // Both limits are globals of the process, so they go back to zero for the tests that follow.
    TheveninLimit = FloatTheveninLimit = 0.0;
}

TEST(VoltageSource, ShortedSourceNeedsASeriesResistance) {
    {
        VBench b;
        auto* v = b.Add("v1", "a", "a");
        DevBench::Set(v, "dc", 1.0);
        // With both terminals on one node the branch row would demand 0 = 1 V, which has no
        // solution. The Norton form below can be built, since its stamps on the single node
        // cancel.
        EXPECT_EQ(RunError([&] { b.Setup(); }), "Shorted voltage source: V1");
    }
    VBench b;
    auto* v = b.Add("v1", "a", "a");
    DevBench::Set(v, "dc", 1.0);
    DevBench::Set(v, "rser", 1.0);
    EXPECT_EQ(RunError([&] { b.Setup(); }), "(no error)");
    EXPECT_TRUE(v->norton());
}

TEST(VoltageSource, ZeroMultiplicityIsNotStamped) {
    VBench b;
    auto* v = b.Add("v1", "a", "0");
    DevBench::Set(v, "dc", 1.0);
    DevBench::Set(v, "m", 0.0);
    b.Setup();
    EXPECT_EQ(v->VSRCbranch, 0);
    // The state slots are counted even though the source has no branch and stamps nothing.
    EXPECT_EQ(b.numStates, 3);  // the slots are still taken
    b.Load();
    for (Real x : b.rhs) EXPECT_EQ(x, 0.0);
}

TEST(VoltageSource, MissingValueIsNotedAndIsZero) {
    VBench b;
    auto* v = b.Add("v1", "a", "0");
    LogCapture log;
    b.Setup();
    EXPECT_EQ(log.Text(), "V1: Missing value, assumed 0V @ DC\n");
    b.Load();
    EXPECT_EQ(b.rhs[v->VSRCbranch], 0.0);
}

// The ramp rises linearly over 20 us and then holds: at 10 us it gives 5 x 10/20 = 2.5 V. The
// "x1:" prefix marks a source inside a subcircuit, which keeps its full value from time zero.
TEST(VoltageSource, StartUpRampsTopLevelSourcesOnly) {
    VBench b;
    auto* top = b.Add("v1", "a", "0");
    auto* sub = b.Add("x1:v1", "b", "0");
    DevBench::Set(top, "dc", 5.0);
    DevBench::Set(sub, "dc", 5.0);
    b.Setup();
    b.ckt->CKTmode = MODETRAN | MODESTARTUP;
    struct Case { Real t, top; };
    for (Case c : {Case{0.0, 0.0}, Case{10e-6, 2.5}, Case{20e-6, 5.0}, Case{1e-3, 5.0}}) {
        b.ckt->CKTtime = c.t;
        b.Load();
        EXPECT_NEAR(top->VSRCvalue, c.top, 1e-12) << c.t;
        EXPECT_EQ(sub->VSRCvalue, 5.0) << c.t;
    }
    // The DC modes and the pseudo-transient take the DC value as it is.
    b.ckt->CKTtime = 10e-6;
    // The start-up mode is still set and the time is halfway up the ramp, so a ramp still in force
    // would show 2.5 here.
    b.ckt->CKTinPseudoTran = 1;
    b.Load();
    EXPECT_EQ(top->VSRCvalue, 5.0);
}

TEST(VoltageSource, AcLoadBranchAndNortonForms) {
    VBench b;
    auto* branch = b.Add("v1", "a", "0");
    DevBench::SetVec(branch, "ac", {2.0, 90.0});
    auto* norton = b.Add("v2", "c", "0");
    DevBench::SetVec(norton, "ac", {1.0});
    DevBench::Set(norton, "rser", 4.0);
    DevBench::Set(norton, "cpar", 1e-6);
    b.Setup();
    b.ckt->CKTomega = 1e3;
    b.AcLoad();
    const int a = b.Node("a"), c = b.Node("c"), br = branch->VSRCbranch;
    EXPECT_EQ(b.M(a, br), 1.0);
    EXPECT_EQ(b.M(br, a), 1.0);
    EXPECT_NEAR(b.rhs[br], 0.0, 1e-15);
    EXPECT_NEAR(b.irhs[br], 2.0, 1e-15);
    // The Norton source stamps G = 1/4 S and, for cpar, w C = 1e3 x 1e-6 = 1e-3 S in the imaginary
    // part. Its phasor of 1 becomes a current of 0.25 A.
    EXPECT_EQ(b.M(c, c), 0.25);
    EXPECT_DOUBLE_EQ(b.Mi(c, c), 1e-3);
    EXPECT_EQ(b.rhs[c], 0.25);
    // Complex current: (dV - phasor) G + j w C dV.
    b.rhsOld[c] = 0.5;
    // The solution is set by hand to 0.5 + 0j, its real part in rhsOld and its imaginary part in
    // irhs.
    b.irhs[c] = 0.0;
    const sIFcomplex i = VSRCcplxCurrent(b.ckt, norton);
    EXPECT_DOUBLE_EQ(i.real, (0.5 - 1.0) * 0.25);
    EXPECT_DOUBLE_EQ(i.imag, 1e-3 * 0.5);
    EXPECT_TRUE(VSRCacSourceFound(b.ckt));
}

TEST(VoltageSource, AcBranchSeesSeriesResistanceInParallelWithCpar) {
    VBench b;
    auto* v = b.Add("v1", "a", "0");
    DevBench::Set(v, "rser", 10.0);
    DevBench::Set(v, "cpar", 1e-3);
    const int br = VSRCfindBr(b.ckt, b.model, "v1");  // keeps the branch form
    b.Setup();
    b.ckt->CKTomega = 100.0;
    b.AcLoad();
    // X = -1/(w C) = -10: Z = (R X^2 + j R^2 X) / (R^2 + X^2) = 5 - 5j.
    EXPECT_DOUBLE_EQ(b.M(br, br), -5.0);
    // The diagonal takes -Z, so the reactive part of 5 - 5j appears as +5.
    EXPECT_DOUBLE_EQ(b.Mi(br, br), 5.0);
    b.ckt->CKTomega = 0.0;  // open capacitance: R alone, no NaN
    b.AcLoad();
    EXPECT_EQ(b.M(br, br), -10.0);
    EXPECT_EQ(b.Mi(br, br), 0.0);
}

TEST(VoltageSource, ParallelCapacitanceInTheTransient) {
    VBench b;
    auto* v = b.Add("v1", "a", "0");
    DevBench::Set(v, "dc", 2.0);
    DevBench::Set(v, "rser", 1.0);
    DevBench::Set(v, "cpar", 1e-6);
    b.Setup();
    const int a = b.Node("a");
    b.ckt->CKTmode = MODETRAN | INITTRAN;
    b.ckt->CKTintegrateMethod = 1;
    b.ckt->CKTorder = 1;
    // These are the backward Euler coefficients of a 1 us step, 1/h and -1/h, set by hand because
    // no analysis runs here.
    b.ckt->CKTag[0] = 1e6;  // 1 / (1 us)
    b.ckt->CKTag[1] = -1e6;
    b.rhsOld[a] = 1.5;
    b.Load();
    const int q = v->GENstate + VSRCqcap;
    EXPECT_DOUBLE_EQ(b.states[0][q], 1.5e-6);
    // The first transient load copies the new charge, 1e-6 F x 1.5 V, into the previous state too,
    // so the capacitor starts with no current.
    EXPECT_DOUBLE_EQ(b.states[1][q], 1.5e-6);
    // geq = C ag0 = 1 S on top of the 1 S of rser; backward Euler from an equal charge: ceq = -geq v.
    EXPECT_DOUBLE_EQ(b.M(a, a), 2.0);
    // The source gives 1 S x 2 V = 2 A. The companion current of 1.5 A cancels geq x 1.5 V, which
    // leaves the capacitor current at zero.
    EXPECT_DOUBLE_EQ(b.rhs[a], 2.0 + 1.5);
}

TEST(VoltageSource, SeriesResistanceNoise) {
    VBench b;
    auto* v = b.Add("v1", "a", "0");
    auto* ideal = b.Add("v2", "b", "0");
    DevBench::Set(v, "rser", 50.0);
    // A series resistance given as zero must add no noise and cause no division by zero, so the
    // total below comes from v1 alone.
    DevBench::Set(ideal, "rser", 0.0);
    b.Setup();
    // Adjoint solution: a transfer of 1 + 0.5j from node a to the output.
    b.rhs[size_t(b.Node("a"))] = 1.0;
    b.spare[size_t(b.Node("a"))] = 0.5;
    Real total = 0.0;
    VSRCnoise(2, b.model, b.ckt, nullptr, &total);
    EXPECT_NEAR(total,
                4.0 * 1.3806503e-23 * 300.15 / 50.0 * NTransconductance(b.ckt, b.Node("a"), 0),
                1e-30);
}

TEST(VoltageSource, NotOkWithUicForANonZeroValueAtTimeZero) {
    VBench b;
    auto* v = b.Add("v1", "a", "0");
    DevBench::Set(v, "dc", 0.0);
    b.Setup();
    b.ckt->CKTmode = MODETRANOP;
    EXPECT_EQ(VsourcesNotOKwithUIC(b.model, b.ckt), 0);
    // The value is changed directly in the instance, as the check reads it without another setup.
    v->VSRCdcValue = 1.0;
    EXPECT_EQ(VsourcesNotOKwithUIC(b.model, b.ckt), 1);
    b.ckt->CKTmode |= MODESTARTUP;  // a top-level source starts from 0
    EXPECT_EQ(VsourcesNotOKwithUIC(b.model, b.ckt), 0);
    v->VSRCm = 0.0;
    // Start-up mode is dropped again, so that only the zero multiplicity can account for the
    // result of 0.
    b.ckt->CKTmode = MODETRANOP;
    EXPECT_EQ(VsourcesNotOKwithUIC(b.model, b.ckt), 0);
}

TEST(VoltageSource, DestroyFreesEverything) {
    VBench b;
    auto* v = b.Add("v1", "a", "0");
    DevBench::SetVec(v, "pwl", {0.0, 0.0, 1.0, 1.0});
    uIFvalue s{};
    // The name is a heap copy, since a string literal could not be freed along with the source.
    s.sValue = strdup("in.wav");
    EXPECT_EQ(VSRCparam(23, &s, v), OK);
    // The list head is passed by address and must come back null, so that later walks over the
    // models find an empty list instead of freed memory.
    VSRCdestroy(&b.ckt->CKThead[DEV_VSRC]);
    EXPECT_EQ(b.ckt->CKThead[DEV_VSRC], nullptr);
}

}  // namespace
}  // namespace SPICE_NS
