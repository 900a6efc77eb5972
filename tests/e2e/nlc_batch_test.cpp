// Capacitors defined by their charge ("q=") in batch runs: a linear charge against the plain
// capacitor, nonlinear charges against their closed forms, initial conditions, AC and the
// ignored parameters of the ordinary capacitor.
#include "deck_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>

using e2e::DeckRun;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Two columns of a transient agree at every time point.
void ExpectSameTrace(DeckRun& run, const char* got, const char* want, double tolerance) {
    auto t = run.raw.Scale();
    auto a = run.raw.Real(got);
    auto b = run.raw.Real(want);
    ASSERT_TRUE(t && a && b) << got << " " << want << ": " << run.raw.Error();
    ASSERT_EQ(a->size(), t->size()) << got;
    ASSERT_EQ(b->size(), t->size()) << want;
    for (size_t i = 0; i < t->size(); ++i)
        EXPECT_NEAR((*a)[i], (*b)[i], tolerance) << got << " at t=" << (*t)[i];
}

// Two RC circuits driven by the same pulse share every time point: one with C = 1u, one with
// the charge 1u*x. Their capacitor voltages must agree point by point.
TEST(NlcBatch, LinearChargeMatchesThePlainCapacitor) {
    DeckRun run("lin",
                "* linear charge\n"
                "V1 in 0 PULSE(0 1 10u 5u 5u 200u 500u)\n"
                "R1 in a 1k\nC1 a 0 1u\n"
                "R2 in b 1k\nC2 b 0 q=1u*x\n"
                ".options plotwinsize=0\n.tran 2u 1m\n.end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    auto a = run.raw.Real("V(a)");
    ASSERT_TRUE(a);
    ASSERT_GT(a->size(), 100u);
    ExpectSameTrace(run, "V(b)", "V(a)", 1e-6);
    // The pulse charged the capacitors well away from zero.
    EXPECT_GT(*std::max_element(a->begin(), a->end()), 0.15);
    // The device's current is its charge current: I(C2) equals I(C1).
    ExpectSameTrace(run, "I(C2)", "I(C1)", 1e-8);
}

// 1 mA into Q(V) = C0 (V + V^2/2) from V = 0: C0 (V + V^2/2) = I t, so
// V(t) = sqrt(1 + 2 I t / C0) - 1.
TEST(NlcBatch, NonlinearChargeFollowsItsClosedForm) {
    DeckRun run("quad",
                "* quadratic charge\n"
                "I1 0 a 1m\n"
                "C1 a 0 q=1u*(x+x*x/2) ic=0\n"
                "Rleak a 0 1e15\n"
                ".options plotwinsize=0\n.tran 1u 1m uic\n.end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    auto t = run.raw.Scale();
    auto v = run.raw.Real("V(a)");
    ASSERT_TRUE(t && v);
    ASSERT_GT(t->size(), 20u);
    for (size_t i = 0; i < t->size(); ++i) {
        const double expected = std::sqrt(1.0 + 2.0 * 1e-3 * (*t)[i] / 1e-6) - 1.0;
        EXPECT_NEAR((*v)[i], expected, 1e-3 * expected + 1e-6) << "t=" << (*t)[i];
    }
    EXPECT_NEAR(v->back(), std::sqrt(3.0) - 1.0, 1e-3);
}

// With uic the transient starts from "ic" and the capacitor discharges through R:
// V = exp(-t / RC), step for step like the plain capacitor with the same ic.
TEST(NlcBatch, InitialConditionStartsTheDischarge) {
    DeckRun run("ic",
                "* discharge\n"
                "R1 a 0 1k\nC1 a 0 q=1u*x ic=1\n"
                "R2 b 0 1k\nC2 b 0 1u ic=1\n"
                ".options plotwinsize=0\n.tran 1u 3m uic\n.end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    ExpectSameTrace(run, "V(a)", "V(b)", 1e-6);
    auto t = run.raw.Scale();
    auto a = run.raw.Real("V(a)");
    ASSERT_TRUE(t && a);
    ASSERT_GT(t->size(), 20u);
    for (size_t i = 0; i < t->size(); ++i)
        if ((*t)[i] > 1e-6) {
            EXPECT_NEAR((*a)[i], std::exp(-(*t)[i] / 1e-3), 5e-3) << "t=" << (*t)[i];
        }
}

// In AC the device is the capacitance dQ/dx of its operating point: 1u*x is 1 uF, and
// 1u*x*x at a 2 V bias is 4 uF.
TEST(NlcBatch, AcUsesTheCapacitanceOfTheOperatingPoint) {
    DeckRun run("ac",
                "* ac\n"
                "V1 in 0 dc 2 ac 1\n"
                "R1 in a 1k\nC1 a 0 q=1u*x\n"
                "R2 in b 1k\nC2 b 0 q=1u*x*x\n"
                ".ac dec 5 10 100k\n.end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    auto f = run.raw.Complex("frequency");
    auto a = run.raw.Complex("V(a)");
    auto b = run.raw.Complex("V(b)");
    ASSERT_TRUE(f && a && b);
    ASSERT_GT(f->size(), 10u);
    for (size_t i = 0; i < f->size(); ++i) {
        const double w = 2 * kPi * (*f)[i].real();
        const std::complex<double> ea = 1.0 / std::complex<double>(1.0, w * 1e-3);
        const std::complex<double> eb = 1.0 / std::complex<double>(1.0, w * 4e-3);
        EXPECT_NEAR(std::abs((*a)[i] - ea), 0.0, 1e-6) << (*f)[i].real();
        EXPECT_NEAR(std::abs((*b)[i] - eb), 0.0, 1e-6) << (*f)[i].real();
    }
}

// The parameters of the ordinary capacitor are named in the log and change nothing.
TEST(NlcBatch, CapacitorParametersAreIgnoredWithAWarning) {
    DeckRun run("warn",
                "* ignored\n"
                "V1 in 0 PULSE(0 1 10u 5u 5u 200u 500u)\n"
                "R1 in a 1k\nC1 a 0 1u\n"
                "R2 in b 1k\nC2 b 0 q=1u*x capacitance=1n Rser=10 Lser=1u Rpar=1k Cpar=1n\n"
                ".options plotwinsize=0\n.tran 2u 600u\n.end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    for (const char* name : {"capacitance", "Rser", "Lser", "Rpar", "Cpar"})
        EXPECT_NE(run.log.find(std::string("Ignoring ") + name +
                               " for arbitrary capacitance device."),
                  std::string::npos)
            << name << "\n" << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    ExpectSameTrace(run, "V(b)", "V(a)", 1e-6);
}

// A charge that moves with time alone keeps the step short enough to follow it.
TEST(NlcBatch, ChargeInTimeLimitsTheStep) {
    DeckRun run("time",
                "* time\n"
                "R1 a 0 1k\n"
                "C1 a 0 q=1n*sin(2*pi*1k*time)\n"
                ".options plotwinsize=0\n.tran 0 2m\n.end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    auto t = run.raw.Scale();
    auto v = run.raw.Real("V(a)");
    ASSERT_TRUE(t && v);
    // The current dQ/dt = 2 pi 1k x 1n cos(...) flows out through R: V = -R dQ/dt.
    double worst = 0.0;
    // After the first microsecond (the start-up of the integration).
    for (size_t i = 1; i < t->size(); ++i) {
        if ((*t)[i] < 1e-6) continue;
        const double expected = -1e3 * 2 * kPi * 1e3 * 1e-9 * std::cos(2 * kPi * 1e3 * (*t)[i]);
        worst = std::max(worst, std::fabs((*v)[i] - expected));
    }
    EXPECT_LT(worst, 2e-3 * 2 * kPi * 1e-3) << t->size() << " points";
    // The step after each point is at most 20 reltol (|Q| + chgtol) / |dQ/dt| there, where
    // that is above ten minimum steps and below the largest step (tstop/1024).
    const double w = 2 * kPi * 1e3;
    int limited = 0;
    for (size_t i = 1; i + 1 < t->size(); ++i) {
        const double ti = (*t)[i];
        const double q = 1e-9 * std::sin(w * ti), dq = 1e-9 * w * std::cos(w * ti);
        if (dq == 0.0) continue;
        const double bound = 20 * 1e-3 * (std::fabs(q) + 1e-14) / std::fabs(dq);
        if (bound < 1e-10 || bound > 1.9e-6) continue;
        ++limited;
        EXPECT_LE((*t)[i + 1] - ti, bound * 1.001) << "t=" << ti;
    }
    EXPECT_GT(limited, 1000);
}

// A charge written as a long sum runs like the capacitor it adds up to; one too deep for the
// evaluation is refused with a message instead of exhausting the stack.
TEST(NlcBatch, LongChargeExpressions) {
    auto sum = [](int n) {
        std::string q;
        for (int i = 0; i < n; ++i) q += i ? "+1n*x" : "1n*x";
        return q;
    };
    DeckRun run("long",
                "* long\nV1 in 0 PULSE(0 1 10u 5u 5u 200u 500u)\n"
                "R1 in a 1k\nC1 a 0 q=" + sum(4000) + "\nR2 in b 1k\nC2 b 0 4u\n"
                ".options plotwinsize=0\n.tran 2u 300u\n.end\n");
    ASSERT_EQ(run.status, 0) << run.log.substr(0, 2000);
    ASSERT_TRUE(run.opened) << run.raw.Error();
    ExpectSameTrace(run, "V(a)", "V(b)", 1e-6);

    DeckRun deep("deep",
                 "* deep\nV1 in 0 1\nR1 in a 1k\nC1 a 0 q=" + sum(100000) +
                     "\n.tran 2u 100u\n.end\n");
    EXPECT_NE(deep.status, 0);
    EXPECT_NE(deep.log.find("Fatal Error: C1: Behavioral expression nested too deeply (more "
                            "than 5000 levels)"),
              std::string::npos)
        << deep.log.substr(0, 2000);
}

// A charge expression that names a quantity the device cannot read ends the run.
TEST(NlcBatch, UnknownQuantityEndsTheRun) {
    DeckRun run("bad",
                "* bad\n"
                "R1 a 0 1k\nV1 a 0 1\n"
                "C1 a 0 q=1u*freq\n"
                ".tran 1u 10u\n.end\n");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.log.find("C1: Unknown quantity in non-linear capacitor: freq"),
              std::string::npos)
        << run.log;
}

}  // namespace
