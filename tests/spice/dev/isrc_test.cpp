// Current source: parameters, right-hand-side stamps, the resistor, load, table and step
// forms, gmin across the source, AC phasors and the setup checks.
#include "devbench.h"

#include "spice/dev/devsup/devext.h"
#include "spice/dev/isrc/isrcdefs.h"

#include <cmath>

namespace SPICE_NS {
namespace {

// Every source added to one bench shares the single "I" model made when the bench is constructed.
// The cast in Add holds because that model is created with DEV_ISRC.
struct IBench : DevBench {
    sGENmodel* model = Model(DEV_ISRC, "I");
    sISRCinstance* Add(const char* name, const char* a, const char* b) {
        return static_cast<sISRCinstance*>(Inst(model, name, a, b));
    }
};

TEST(CurrentSource, ParameterTable) {
    IBench b;
    auto* s = b.Add("i1", "a", "0");
    EXPECT_EQ(ISRCinfo.numInstanceParms, 19);
    EXPECT_EQ(DevBench::Set(s, "c", 1e-3), OK);  // alias of "dc"
    EXPECT_TRUE(ISRC_DCset(s));
    EXPECT_EQ(s->ISRCdcValue, 1e-3);
    EXPECT_EQ(DevBench::SetFlag(s, "load", 0), OK);  // sets the flag whatever the value
    EXPECT_TRUE(s->ISRCflags & ISRC_LOAD);
    // Vectors of fewer than two values are refused.
    for (const char* k : {"pulse", "sine", "exp", "pwl", "sffm", "step", "tbl"})
        EXPECT_EQ(DevBench::SetVec(s, k, {1.0}), E_BADPARM) << k;
    EXPECT_EQ(DevBench::SetVec(s, "ac", {1.0, 2.0, 3.0}), E_BADPARM);
    EXPECT_EQ(DevBench::SetVec(s, "table", {0.0, 0.0, 1.0, 1e-3}), OK);
    uIFvalue q{};
    ASSERT_EQ(ISRCask(s, 20, &q), OK);
    // The count is of numbers, not pairs: two (v, i) pairs read back as 4.
    EXPECT_EQ(q.v.numValue, 4);
    // An id that the setter does not take comes back as an error code. The odd-length table
    // further down raises a run error instead, with the name in upper case.
    EXPECT_EQ(ISRCparam(18, &q, s), E_BADPARM);
    EXPECT_EQ(ISRCparam(25, &q, s), E_BADPARM);
    // Three values make one full pair plus a voltage of 1.0 with no current. The error comes while
    // the parameter is being set, before any Setup.
    EXPECT_EQ(RunError([&] { DevBench::SetVec(s, "tbl", {0.0, 0.0, 1.0}); }),
              "Missing value for final voltage in I(v) table of I1");
}

TEST(CurrentSource, PlainSourceStampsOnlyTheRightHandSide) {
    IBench b;
    auto* s = b.Add("i1", "a", "b");
    DevBench::Set(s, "dc", 1e-3);
    b.Setup();
    // The current does not depend on the node voltages, so Setup leaves the matrix pointer null
    // for a plain source.
    EXPECT_EQ(s->ISRCposPosPtr, nullptr);
    b.Load();
    const int a = b.Node("a"), n = b.Node("b");
    EXPECT_EQ(b.rhs[a], -1e-3);  // out of n+
    EXPECT_EQ(b.rhs[n], 1e-3);   // into n-
    EXPECT_EQ(ISRCcurrent(b.ckt, s), 1e-3);
}

// A given DC value is taken as it is in the DC operating point; in the transient's operating
// point the source factor scales it, as it does in the transient (source stepping steps it
// there). A waveform gives the transient's operating point its value at time 0, and the
// start-up ramp starts the source at 0.
TEST(CurrentSource, SourceFactorAppliesOutsideTheDcOperatingPoint) {
    // The present field is the expected ISRCpresent with a dc of 1 mA and a source factor of 0.5.
    // A result of 1e-3 therefore means unscaled dc, 0.5e-3 scaled dc, and 2e-3 the unscaled start
    // of the pulse.
    struct Case {
        const char* what;
        long mode;
        bool wave;
        Real present;
    };
    const Case cases[] = {
        {"DC operating point", MODEDCOP | INITJCT, false, 1e-3},
        {"DC sweep", MODEDCTRANCURVE | INITJCT, false, 1e-3},
        {"transient operating point", MODETRANOP | INITJCT, false, 0.5e-3},
        {"transient", MODETRAN | INITFLOAT, false, 0.5e-3},
        {"transient operating point, start-up ramp", MODETRANOP | MODESTARTUP | INITJCT, false,
         0.0},
        {"DC operating point, waveform", MODEDCOP | INITJCT, true, 1e-3},
        {"transient operating point, waveform", MODETRANOP | INITJCT, true, 2e-3},
    };
    for (const Case& c : cases) {
        IBench b;
        auto* s = b.Add("i1", "a", "0");
        DevBench::Set(s, "dc", 1e-3);
        // The pulse goes from 2 mA to 5 mA after a delay of 1 us, so at time 0 it is still at 2
        // mA. That differs from the dc value, which shows which of the two was used.
        if (c.wave) DevBench::SetVec(s, "pulse", {2e-3, 5e-3, 1e-6});
        b.Setup();
        b.ckt->CKTsrcFact = 0.5;
        b.ckt->CKTmode = c.mode;
        b.Load();
        EXPECT_EQ(s->ISRCpresent, c.present) << c.what;
    }
}

TEST(CurrentSource, ResistanceForm) {
    IBench b;
    auto* s = b.Add("i1", "a", "0");
    // With r the source is a conductance of 1/1000 = 1e-3 S, so its whole stamp is in the matrix
    // and the right-hand side stays 0.
    DevBench::Set(s, "r", 1000.0);
    b.Setup();
    b.Load();
    const int a = b.Node("a");
    EXPECT_DOUBLE_EQ(b.M(a, a), 1e-3);
    EXPECT_EQ(b.rhs[a], 0.0);
    // The right-hand side vector also holds the solution after a solve. The test writes 2 V there
    // by hand, and ISRCcurrent gives 2 V / 1000 ohm = 2e-3 A.
    b.rhs[a] = 2.0;
    EXPECT_DOUBLE_EQ(ISRCcurrent(b.ckt, s), 2e-3);
}

// Each parameter must be accepted on its own; the conflicts between them, and what is missing, are
// found later by Setup. The text "(no error)" is what RunError gives when the call raises nothing.
TEST(CurrentSource, SetupErrors) {
    struct Case { const char* what; std::vector<std::pair<const char*, std::vector<Real>>> p;
                  const char* error; };
    const std::vector<Case> cases = {
        {"r with dc", {{"r", {1e3}}, {"dc", {1.0}}},
         "Current specified with a resistance for load current I1"},
        {"r 0 is ignored", {{"r", {0.0}}}, "Missing current value for \"I1\""},
        {"nothing", {}, "Missing current value for \"I1\""},
        {"table out of order", {{"tbl", {0.0, 0.0, 2.0, 1.0, 1.0, 2.0}}},
         "Load I(v) pairs out of voltage order in source I1\n    2 is not before 1"},
        {"one distinct step", {{"step", {1e-3, 1e-3}}},
         "I1: There must be at least two unique step currents in the step list"},
        {"ac alone is enough", {{"acmag", {1.0}}}, "(no error)"},
    };
    for (const Case& c : cases) {
        IBench b;
        auto* s = b.Add("i1", "a", "0");
        for (auto& [k, xs] : c.p) {
            // A list of two or more numbers is passed to ISRCparam as a vector with its count. A
            // single number goes through Set as a scalar, which suits r, dc and acmag.
            if (xs.size() > 1) {
                uIFvalue v{};
                v.v.numValue = int(xs.size());
                v.v.vec.rVec = static_cast<Real*>(std::calloc(xs.size(), sizeof(Real)));
                for (size_t i = 0; i < xs.size(); i++) v.v.vec.rVec[i] = xs[i];
                ASSERT_EQ(ISRCparam(DevBench::Id(DEV_ISRC, k), &v, s), OK) << c.what;
            } else {
                ASSERT_EQ(DevBench::Set(s, k, xs[0]), OK) << c.what;
            }
        }
        EXPECT_EQ(RunError([&] { b.Setup(); }), c.error) << c.what;
    }
}

TEST(CurrentSource, StepListDropsRepeatedValues) {
    IBench b;
    auto* s = b.Add("i1", "a", "0");
    DevBench::SetVec(s, "step", {1e-3, 1e-3, 1e-3, 2e-3});
    // The slew rate turns the largest jump into a ramp time: (2e-3 - 1e-3) A / 1e3 A/s = 1e-6 s,
    // checked below as CKTloadStepRampTime.
    b.ckt->CKTstepSlewRate = 1e3;  // A/s
    b.Setup();
    ASSERT_EQ(s->ISRCstepCount, 2);
    EXPECT_EQ(s->ISRCsteps[0], 1e-3);
    EXPECT_EQ(s->ISRCsteps[1], 2e-3);
    EXPECT_EQ(b.ckt->CKTnumLoadSteps, 2);
    EXPECT_DOUBLE_EQ(b.ckt->CKTloadStepRampTime, 1e-6);

    // Load stepping: step 1 ramps from the first current over the slew time.
    b.ckt->CKTmode = MODETRAN | MODESTEP;
    b.ckt->CKTloadStep = 1;
    b.ckt->CKTlastLoadStepTime = 1e-3;
    // Half of the 1 us ramp has passed since the step began, so the current is 1e-3 + 0.5 * 1e-3 =
    // 1.5e-3 A. The tolerance covers rounding in the time difference.
    b.ckt->CKTtime = 1e-3 + 0.5e-6;
    b.Load();
    EXPECT_NEAR(s->ISRCpresent, 1.5e-3, 1e-15);
    // This is 1 ms after the step began, far beyond the ramp, so the current rests at the step's
    // own value.
    b.ckt->CKTtime = 2e-3;
    b.Load();
    EXPECT_EQ(s->ISRCpresent, 2e-3);
    b.ckt->CKTloadStep = 7;  // beyond the list: the last
    b.Load();
    EXPECT_EQ(s->ISRCpresent, 2e-3);
}

TEST(CurrentSource, LoadFlagOnlyAbsorbsPower) {
    // Here g is the expected conductance. A 1 mA load takes its full current at 5 V, behaves as 1
    // mS at 0.5 V and so takes 0.5 mA, and takes nothing at -1 V, where it would have to deliver
    // power.
    struct Case { Real v, present, g; };
    for (Case c : {Case{5.0, 1e-3, 0.0}, Case{0.5, 0.5e-3, 1e-3}, Case{-1.0, 0.0, 0.0}}) {
        IBench b;
        auto* s = b.Add("i1", "a", "0");
        DevBench::Set(s, "dc", 1e-3);
        DevBench::SetFlag(s, "load");
        b.Setup();
        const int a = b.Node("a");
        // The load reads the node voltages from the previous solution, so the bias must be in
        // rhsOld before Load.
        b.rhsOld[a] = c.v;
        b.Load();
        EXPECT_DOUBLE_EQ(s->ISRCpresent, c.present) << c.v;
        EXPECT_DOUBLE_EQ(b.M(a, a), c.g) << c.v;
        // At |v| < 1 V the conductance carries it all: no right-hand side.
        EXPECT_NEAR(b.rhs[a], c.g != 0.0 ? 0.0 : -c.present, 1e-18) << c.v;
    }
}

TEST(CurrentSource, TableInterpolatesCurrentAndSlope) {
    // The table points are (0 V, 0), (1 V, 1 mA) and (2 V, 1.5 mA). At 1.5 V the slope is 0.5e-3 S
    // and the current 1e-3 + 0.5 * 0.5e-3 = 1.25e-3 A. Outside the table the end current is held
    // and the slope is 0.
    struct Case { Real v, i, slope; };
    for (Case c : {Case{-1.0, 0.0, 0.0}, Case{0.5, 0.5e-3, 1e-3}, Case{1.5, 1.25e-3, 0.5e-3},
                   Case{3.0, 1.5e-3, 0.0}}) {
        IBench b;
        auto* s = b.Add("i1", "a", "0");
        DevBench::SetVec(s, "tbl", {0.0, 0.0, 1.0, 1e-3, 2.0, 1.5e-3});
        b.Setup();
        const int a = b.Node("a");
        b.rhsOld[a] = c.v;
        b.Load();
        EXPECT_DOUBLE_EQ(s->ISRCpresent, c.i) << c.v;
        EXPECT_DOUBLE_EQ(s->ISRCslope, c.slope) << c.v;
        EXPECT_DOUBLE_EQ(b.M(a, a), c.slope) << c.v;
        // The stamp is the tangent at v: the slope goes in the matrix and the remainder on the
        // right. At 1.5 V this is -(1.25e-3 - 0.5e-3 * 1.5) = -0.5e-3 A.
        EXPECT_DOUBLE_EQ(b.rhs[a], -(c.i - c.slope * c.v)) << c.v;
        b.rhs[a] = c.v;  // the output reads the newest solution
        b.rhs[0] = 0.0;
        EXPECT_DOUBLE_EQ(ISRCcurrent(b.ckt, s), c.i) << c.v;
        // The AC load uses the slope left by the DC load, so Load has to run first. The element
        // equals one slope, not two, so the earlier DC stamp is no longer in the matrix.
        b.AcLoad();
        EXPECT_DOUBLE_EQ(b.M(a, a), c.slope) << c.v;
    }
}

TEST(CurrentSource, GminCurrentsShuntTheSource) {
    IBench b;
    // The flag is set before Setup because a plain source otherwise gets no matrix element to
    // stamp the shunt into.
    b.ckt->CKTflags |= CKTF_GMINCURRENTS;
    auto* s = b.Add("i1", "a", "0");
    DevBench::Set(s, "dc", 1e-3);
    b.Setup();
    const int a = b.Node("a");
    b.Load();
    EXPECT_EQ(b.M(a, a), 1e-12);
    b.rhs[a] = 2.0;
    b.rhs[0] = 0.0;
    // The 1e-12 S shunt at 2 V adds 2e-12 A to the source's 1 mA, and the reported current
    // includes it.
    EXPECT_DOUBLE_EQ(ISRCcurrent(b.ckt, s), 1e-3 + 2e-12);
    b.AcLoad();
    EXPECT_EQ(b.M(a, a), 1e-12);
}

TEST(CurrentSource, AcPhasorOnTheRightHandSide) {
    IBench b;
    auto* s = b.Add("i1", "a", "b");
    // Magnitude 2 at 90 degrees is 0 + 2j, so the stamps fall on the imaginary side. The cosine of
    // 90 degrees is not exactly 0 in floating point, hence the small tolerances.
    DevBench::SetVec(s, "ac", {2.0, 90.0});
    b.Setup();
    b.AcLoad();
    const int a = b.Node("a"), n = b.Node("b");
    EXPECT_NEAR(b.irhs[a], -2.0, 1e-15);
    EXPECT_NEAR(b.irhs[n], 2.0, 1e-15);
    EXPECT_NEAR(b.rhs[n], 0.0, 1e-15);
    EXPECT_NEAR(ISRCcplxCurrent(b.ckt, s).imag, 2.0, 1e-15);
    EXPECT_TRUE(ISRCacSourceFound(b.ckt));
    // This switch is global, so it is put back right after the load; otherwise it would silence
    // the AC sources of later tests.
    DoNotStampACsources = 1;
    b.AcLoad();
    DoNotStampACsources = 0;
    EXPECT_EQ(b.irhs[a], 0.0);
}

TEST(CurrentSource, DanglingSourceAndFlagLoads) {
    {
        IBench b;
        auto* s = b.Add("i1", "a", "0");
        DevBench::Set(s, "dc", 1e-3);
        b.Setup();
        // The source is the one device on node a, so its current has no other path.
        EXPECT_EQ(RunError([&] { CheckForDanglingISRCs(b.ckt); }),
                  "Dangling current source: I1\n");
    }
    IBench b;
    auto* top = b.Add("i1", "a", "0");
    auto* sub = b.Add("x1:i1", "a", "0");
    auto* floating = b.Add("i2", "a", "b");
    // Of the three, FlagLoads marks the grounded top-level source. It passes over the one with a
    // subcircuit prefix in its name and the one between two ungrounded nodes.
    FlagLoads(b.ckt);
    EXPECT_TRUE(top->ISRCflags & ISRC_LOAD);
    EXPECT_FALSE(sub->ISRCflags & ISRC_LOAD);
    EXPECT_FALSE(floating->ISRCflags & ISRC_LOAD);
    int x = -1, y = -1;
    ASSERT_EQ(FindIsrcNets(b.ckt, "i2", &x, &y), 1);
    EXPECT_EQ(x, b.Node("b"));  // n- first
    EXPECT_EQ(y, b.Node("a"));
}

TEST(CurrentSource, NotOkWithUic) {
    IBench b;
    auto* s = b.Add("i1", "a", "0");
    DevBench::Set(s, "dc", 1e-3);
    b.ckt->CKTmode = MODETRANOP;
    EXPECT_EQ(IsourcesNotOKwithUIC(b.model, b.ckt), 1);
    // The same source with the same dc value is accepted once it is marked as a load, so the check
    // depends on the flag.
    s->ISRCflags |= ISRC_LOAD;
    EXPECT_EQ(IsourcesNotOKwithUIC(b.model, b.ckt), 0);
}

}  // namespace
}  // namespace SPICE_NS
