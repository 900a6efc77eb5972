// Sources defined by a transfer function, run through the program: step responses against
// their closed forms, AC against H(j omega), and the refusals.
#include "deck_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

using e2e::DeckRun;

namespace {

// Each test builds a netlist in place and lets DeckRun run it. Where a run should succeed, the
// exit status and the opened result file are asserted before a column is dereferenced, so a failed
// run shows its log. Expected curves are computed here from formulas whose constants repeat those
// in the netlist text, so both must change together. The refusal test needs no result columns,
// just the status and the log.
constexpr double kPi = 3.14159265358979323846;

// The input's 1 ns rise is ignored, being tiny beside tau = 1 ms. At t = tau this gives 1 -
// exp(-1) = 0.632.
double FirstOrderStep(double t, double tau) { return t <= 0 ? 0.0 : 1.0 - std::exp(-t / tau); }

// Unit-gain second-order low-pass w0^2 / (s^2 + 2 zeta w0 s + w0^2).
double SecondOrderStep(double t, double w0, double zeta) {
    if (t <= 0) return 0.0;
    // Holds for zeta below 1 only: at 1 the square root is zero and the division below fails. For
    // zeta = 0.3, wd is about 0.954 w0.
    const double wd = w0 * std::sqrt(1.0 - zeta * zeta);
    return 1.0 - std::exp(-zeta * w0 * t) *
                     (std::cos(wd * t) + zeta / std::sqrt(1.0 - zeta * zeta) * std::sin(wd * t));
}

TEST(LaplaceBatch, FirstOrderStepResponseOfEandG) {
    // G1 lists ground first, so its current flows into gout and the response is positive. Its tau
    // comes from a .param card placed after its use.
    DeckRun run("lp1",
                "* first-order laplace\n"
                "V1 in 0 PULSE(0 1 0 1n 1n 1 2)\n"
                "E1 out 0 in 0 laplace=1/(1+s*1m)\n"
                "R2 out 0 1k\n"
                "G1 0 gout in 0 laplace=1/(1+s*tau) \n"
                "R1 gout 0 2\n"
                ".param tau=1m\n"
                ".tran 10u 6m\n.end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    // The window line appears for the transform method; sources with method=2 log none.
    EXPECT_NE(run.log.find("Laplace(E1): Window="), std::string::npos) << run.log;
    auto t = run.raw.Real("time");
    auto e = run.raw.Real("V(out)");
    auto g = run.raw.Real("V(gout)");
    auto ig = run.raw.Real("I(G1)");
    ASSERT_TRUE(t && e && g && ig);
    // With few or no points the worst errors could stay near 0 and pass without testing anything.
    ASSERT_GT(t->size(), 10u);
    double worstE = 0, worstG = 0, worstI = 0;
    for (size_t i = 0; i < t->size(); i++) {
        // The sign of a stored time is a flag of the raw format, so the magnitude is used.
        const double want = FirstOrderStep(std::fabs((*t)[i]), 1e-3);
        worstE = std::max(worstE, std::fabs((*e)[i] - want));
        // R1 is 2 ohms, so 1 A gives 2 V; halving gets back the transfer function's value.
        worstG = std::max(worstG, std::fabs((*g)[i] / 2.0 - want));
        // The current the source reports is the current it drives through R1.
        worstI = std::max(worstI, std::fabs((*ig)[i] - (*g)[i] / 2.0));
    }
    EXPECT_LT(worstE, 3e-3);
    EXPECT_LT(worstG, 3e-3);
    // Tighter than the limits above because both quantities come from the same run, so the
    // response's own error cancels.
    EXPECT_LT(worstI, 1e-5);
    EXPECT_NEAR(e->back(), FirstOrderStep(6e-3, 1e-3), 2e-3);
}

TEST(LaplaceBatch, SecondOrderLowPassStepResponse) {
    const double w0 = 2 * kPi * 500, zeta = 0.3;
    DeckRun run("lp2",
                "* second-order laplace\n"
                "V1 in 0 PULSE(0 1 0 1n 1n 1 2)\n"
                "E1 out 0 in 0 laplace={w0*w0}/(s*s+{2*0.3*w0}*s+{w0*w0})\n"
                "R1 out 0 1k\n"
                ".param w0=3141.592653589793\n"
                ".tran 10u 8m\n.end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    auto t = run.raw.Real("time");
    auto v = run.raw.Real("V(out)");
    ASSERT_TRUE(t && v);
    double worst = 0, peak = 0;
    for (size_t i = 0; i < t->size(); i++) {
        worst = std::max(worst, std::fabs((*v)[i] - SecondOrderStep(std::fabs((*t)[i]), w0, zeta)));
        // The first maximum comes at pi / wd, about 1.05 ms, well inside the 8 ms run.
        peak = std::max(peak, (*v)[i]);
    }
    EXPECT_LT(worst, 1e-2);
    // The overshoot of zeta = 0.3: exp(-pi zeta / sqrt(1 - zeta^2)) = 37 %.
    EXPECT_NEAR(peak, 1.0 + std::exp(-kPi * zeta / std::sqrt(1 - zeta * zeta)), 1e-2);
}

TEST(LaplaceBatch, AcResponseIsHofJomega) {
    DeckRun run("lpac",
                "* laplace ac\n"
                "V1 in 0 AC 1\n"
                "E1 out 0 in 0 laplace=1/(1+s*1m)\n"
                "R3 out 0 1k\n"
                "G1 0 gout in 0 laplace=1/(1+s*1m)\n"
                "R1 gout 0 1\n"
                "E2 o2 0 in 0 laplace=1/(1+2*0.3*s/1k+(s/1k)**2)\n"
                "R2 o2 0 1k\n"
                ".ac dec 5 1 10k\n.end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    auto f = run.raw.Complex("frequency");
    auto e = run.raw.Complex("V(out)");
    auto g = run.raw.Complex("V(gout)");
    auto e2 = run.raw.Complex("V(o2)");
    auto ig = run.raw.Complex("I(G1)");
    ASSERT_TRUE(f && e && g && e2 && ig);
    // Four decades from 1 Hz to 10 kHz at 5 points each, plus the end point: 4 * 5 + 1 = 21.
    ASSERT_EQ(f->size(), 21u);
    for (size_t i = 0; i < f->size(); i++) {
        const std::complex<double> s(0.0, 2 * kPi * (*f)[i].real());
        const std::complex<double> h1 = 1.0 / (1.0 + s * 1e-3);
        const std::complex<double> h2 = 1.0 / (1.0 + 2 * 0.3 * s / 1e3 + (s / 1e3) * (s / 1e3));
        EXPECT_LT(std::abs((*e)[i] - h1), 1e-9 * std::abs(h1) + 1e-12) << (*f)[i].real();
        EXPECT_LT(std::abs((*g)[i] - h1), 1e-9 * std::abs(h1) + 1e-12) << (*f)[i].real();
        EXPECT_LT(std::abs((*ig)[i] - h1), 1e-9 * std::abs(h1) + 1e-12) << (*f)[i].real();
        // At 10 kHz |h2| is about 2.5e-4, so the relative part shrinks to 2.5e-13 and the 1e-12
        // floor sets the limit.
        EXPECT_LT(std::abs((*e2)[i] - h2), 1e-9 * std::abs(h2) + 1e-12) << (*f)[i].real();
    }
}

TEST(LaplaceBatch, WithoutTransientTheDcGainServes) {
    // The sweep replaces V1's value of 2 with 1 and then 2. At s = 0 the gain of E1 is 3, hence 3
    // V and 6 V.
    DeckRun run("lpop",
                "* laplace dc\n"
                "V1 in 0 2\n"
                "E1 out 0 in 0 laplace=3/(1+s)\n"
                "R1 out 0 1k\n"
                "E2 o2 0 in 0 laplace=1/s\n"
                "R2 o2 0 1k\n"
                ".dc V1 1 2 1\n.end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    auto v = run.raw.Real("V(out)");
    auto v2 = run.raw.Real("V(o2)");
    ASSERT_TRUE(v && v2);
    ASSERT_EQ(v->size(), 2u);
    EXPECT_NEAR((*v)[0], 3.0, 1e-9);
    EXPECT_NEAR((*v)[1], 6.0, 1e-9);
    // 1/s has no DC gain: logged, taken as 0, and the run goes on.
    EXPECT_NE(run.log.find("E2: Trouble evaluating Laplacian at DC."), std::string::npos)
        << run.log;
    EXPECT_NEAR((*v2)[1], 0.0, 1e-12);
}

TEST(LaplaceBatch, RefusedExpressionsEndTheRunWithAMessage) {
    // The same 1/s that a DC sweep tolerates is refused here, where the deck asks for a transient.
    // The tables hold a pair plus a stray number, a single pair, and two pairs plus a stray
    // number.
    struct Case {
        const char* card;
        const char* message;
    } cases[] = {
        {"E1 out 0 in 0 laplace=min(s,1)/(1+s)",
         "The function min() is not supported in Laplace expressions"},
        {"E1 out 0 in 0 laplace=1/s", "The Laplacian is singular at DC."},
        {"E1 out 0 in 0 table=(0 1 2)", "a table needs to be followed by pairs of numbers"},
        {"E1 out 0 in 0 table=(0 1)",
         "a table needs to be followed by at least two pairs of numbers"},
        {"G1 out 0 in 0 table=(0 1 2 3 4)", "a table needs to be followed by pairs of numbers"},
    };
    for (const Case& c : cases) {
        DeckRun run("bad", std::string("* bad\nV1 in 0 PULSE(0 1 0 1n)\n") + c.card +
                               "\nR1 out 0 1k\n.tran 1u 10u\n.end\n");
        // EXPECT rather than ASSERT lets the remaining cases run after one fails.
        EXPECT_NE(run.status, 0) << c.card;
        EXPECT_NE(run.log.find(c.message), std::string::npos) << c.card << "\n" << run.log;
    }
}

}  // namespace
