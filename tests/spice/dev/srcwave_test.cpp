// Source waveforms: values against their formulas, setup conditioning, step limits,
// breakpoints and the .wav reader.
#include "devbench.h"

#include "spice/dev/vsrc/srcwave.h"
#include "spice/shared/reader/reader.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>

#include <unistd.h>

namespace SPICE_NS {
namespace {

constexpr Real kPi = std::numbers::pi_v<Real>;

// One waveform with the fields a family record keeps, on a circuit with a transient's
// quantities.
struct Wave {
    // Ref() hands out the addresses of these members, so conditioning can rewrite the list and its
    // count in place, and the tests then read the result back from coeffs, count and last.
    int kind = SRC_NONE, count = 0, channel = 0, cursor = 0;
    Real* coeffs = nullptr;
    char* file = nullptr;
    Real last[2] = {0.0, 0.0};
    sCKTcircuit ckt{};

    Wave(int k, std::initializer_list<Real> xs) : kind(k), count(int(xs.size())) {
        // The extra zeroed element keeps the allocation non-empty for a waveform given no values.
        // The list and the file name must come from malloc, calloc or strdup, because the
        // destructor releases both with free.
        coeffs = static_cast<Real*>(std::calloc(xs.size() + 1, sizeof(Real)));
        int i = 0;
        for (Real x : xs) coeffs[i++] = x;
        // Several expected values below rest on these quantities: a pulse with no edge times takes
        // its edges from CKTstep, and its on time from CKTfinalTime.
        ckt.CKTstep = 1e-6;
        ckt.CKTfinalTime = 1e-3;
        ckt.CKTdelmin = 1e-17;
        ckt.CKTminBreak = 1e-12;
    }
    ~Wave() {
        std::free(coeffs);
        std::free(file);
    }
    // The object owns two raw allocations, so a copy would free them twice.
    Wave(const Wave&) = delete;
    Wave& operator=(const Wave&) = delete;

    sSRCwaveRef Ref() {
        return {"v1", &kind, &count, &coeffs, &channel, &file, &cursor, last, 0.0};
    }
    Real At(Real t) { return SRCwaveValue(&ckt, Ref(), t); }
    void Condition() { SRCconditionWave(&ckt, Ref()); }
    // The limiter may only shorten the step it is handed. Starting from 1 s, far longer than any
    // corner distance used here, a result of exactly 1.0 means that no limit was applied.
    Real Limit(Real t, Real h = 1.0) {
        SRCwaveStepLimit(&ckt, Ref(), t, &h);
        return h;
    }
    // The breakpoint asked for at the accepted time T, or -1 for none.
    Real Break(Real T) {
        // The time in when counts only if the function returns true, so a false return becomes -1,
        // which no real breakpoint can equal.
        Real when = -1.0;
        ckt.CKTtime = T;
        return SRCwaveNextBreak(&ckt, Ref(), T, &when) ? when : -1.0;
    }
};

TEST(SourceWave, PulseValues) {
    Wave w(SRC_PULSE, {0.0, 1.0, 1e-6, 1e-7, 2e-7, 5e-7, 2e-6});
    // The corners lie at 1, 1.1, 1.6 and 1.8 us and repeat every 2 us. For 7.7 us, removing the 1
    // us delay and three periods leaves 0.7 us, which is 0.1 us into the 0.2 us fall, hence 0.5.
    w.Condition();
    struct Case { Real t, v; };
    for (Case c : {Case{0.0, 0.0}, Case{1e-6, 0.0}, Case{1.05e-6, 0.5}, Case{1.1e-6, 1.0},
                   Case{1.6e-6, 1.0}, Case{1.7e-6, 0.5}, Case{1.8e-6, 0.0}, Case{2.9e-6, 0.0},
                   // second and fourth periods
                   Case{3.05e-6, 0.5}, Case{7.3e-6, 1.0}, Case{7.7e-6, 0.5}})
        EXPECT_NEAR(w.At(c.t), c.v, 1e-9) << c.t;

    // Ncycles 3: after three periods the level stays at V1.
    Wave n(SRC_PULSE, {0.0, 1.0, 0.0, 1e-9, 1e-9, 1e-6, 2e-6, 3.0});
    n.Condition();
    // 4.5 us is 0.5 us into the third period, so the pulse is on. 6.5 us would be the same place
    // in a fourth period, but the burst ended at 6 us.
    EXPECT_NEAR(n.At(4.5e-6), 1.0, 1e-12);
    EXPECT_EQ(n.At(6.5e-6), 0.0);

    // Three values: edges of the circuit step, Ton and the period the final time.
    Wave d(SRC_PULSE, {0.0, 1.0, 1e-3});
    // The period also follows the final time, so it has to be set before conditioning. With 1 us
    // edges the rise is half done 0.5 us after the delay, and the level is still high at 5 ms.
    d.ckt.CKTfinalTime = 10e-3;
    d.Condition();
    EXPECT_EQ(d.At(0.9e-3), 0.0);
    EXPECT_NEAR(d.At(1e-3 + 0.5e-6), 0.5, 1e-9);
    EXPECT_EQ(d.At(5e-3), 1.0);

    // A given Ton of 0 with a period: a 2 ns triangle every 2 us.
    Wave z(SRC_PULSE, {0.0, 1.0, 0.0, 1e-9, 1e-9, 0.0, 2e-6});
    // A Ton that is written as 0 must stay 0, unlike one left out, which becomes the final time.
    // The peak is then the single instant at 1 ns, and at 1.5 ns the fall is half done.
    z.Condition();
    EXPECT_NEAR(z.At(1e-9), 1.0, 1e-12);
    EXPECT_NEAR(z.At(1.5e-9), 0.5, 1e-6);
    EXPECT_EQ(z.At(1e-6), 0.0);
    EXPECT_NEAR(z.At(2e-6 + 0.5e-9), 0.5, 1e-6);

    // A voltage source may give a single level: the missing one reads 0.
    Wave one(SRC_PULSE, {3.0});
    EXPECT_EQ(one.At(0.0), 3.0);
}

TEST(SourceWave, PulseConditioning) {
    {
        LogCapture log;
        Wave w(SRC_PULSE, {0.0, 1.0, 0.0, 0.0, 0.0, 1e-6, 2e-6});
        w.Condition();
        // The pulse is on for 1 us of a 2 us period, which leaves 1 us off. A tenth of either is
        // 1e-7, and that replaces both zero edges.
        EXPECT_DOUBLE_EQ(w.coeffs[3], 1e-7);
        EXPECT_DOUBLE_EQ(w.coeffs[4], 1e-7);
        EXPECT_EQ(log.Text(), "Limiting rise time of source v1 to 1e-07\n"
                              "Limiting fall time of source v1 to 1e-07\n");
        EXPECT_NEAR(w.At(0.05e-6), 0.5, 1e-9);
        EXPECT_EQ(w.At(0.5e-6), 1.0);
        // The replaced edges shift the later corners: the rise ends at 0.1 us, the on time at 1.1
        // us and the fall at 1.2 us, so 1.15 us is the middle of the fall.
        EXPECT_NEAR(w.At(1.15e-6), 0.5, 1e-9);
        EXPECT_NEAR(w.At(2.05e-6), 0.5, 1e-9);
    }
    {
        LogCapture log;
        Wave w(SRC_PULSE, {0.0, 1.0, 0.0, 1e-9, 1e-9, 5e-6, 3e-6});
        w.Condition();
        // The edges and on time need 5.002 us, more than the 3 us given. The new period is a hair
        // above that sum, a margin too small to show in the message. Both sides are cast to double
        // because Real can be wider, and its extra digits would break an exact comparison.
        EXPECT_EQ(double(w.coeffs[6]), double((1e-9 + 1e-9 + 5e-6) * 1.000000000000002));
        EXPECT_EQ(log.Text(), "WARNING: Specified period is not longer than the sum of Trise, "
                              "Tfall, and Ton for v1.  Increasing period to 5.002e-06\n");
    }
    {
        // Period equal to the busy time: raised by a few ulps, silently.
        LogCapture log;
        Wave w(SRC_PULSE, {0.0, 1.0, 0.0, 1e-9, 1e-9, 1e-6, 1e-6 + 2e-9});
        w.Condition();
        EXPECT_GT(w.coeffs[6], 1e-6 + 2e-9);
        EXPECT_EQ(log.Text(), "");
    }
    {
        LogCapture log;
        Wave w(SRC_PULSE, {0.0, 1.0, -1.0, -1.0, 1e-9, -1.0, 1e-6});
        // Three fields are negative at once, and the negative rise passes through two steps: it is
        // first set to zero, then treated like any zero rise. With Ton also zeroed and a 1 ns
        // fall, 999 ns of the 1 us period are off, so the rise becomes 99.9 ns.
        w.Condition();
        EXPECT_EQ(w.coeffs[2], 0.0);
        EXPECT_EQ(w.coeffs[5], 0.0);
        const std::string text = log.Text();
        EXPECT_NE(text.find("WARNING: Negative Tdelay given for v1, setting to zero\n"),
                  std::string::npos);
        EXPECT_NE(text.find("WARNING: Negative Trise given for v1, setting to zero\n"),
                  std::string::npos);
        EXPECT_NE(text.find("WARNING: Negative Ton given for v1, setting to zero\n"),
                  std::string::npos);
        EXPECT_DOUBLE_EQ(w.coeffs[3], (1e-6 - 1e-9) / 10.0);  // the zeroed rise: off / 10
    }
}

TEST(SourceWave, SineExpSffmValues) {
    Wave s(SRC_SINE, {1.0, 2.0, 1e3});
    for (Real t : {0.0, 0.1e-3, 0.25e-3, 0.7e-3})
        EXPECT_NEAR(s.At(t), 1.0 + 2.0 * std::sin(2.0 * kPi * 1e3 * t), 1e-12) << t;

    Wave p(SRC_SINE, {0.0, 1.0, 1e3, 0.0, 0.0, 90.0});
    // The sixth value is a phase in degrees, so 90 starts the sine at its crest.
    EXPECT_NEAR(p.At(0.0), 1.0, 1e-15);

    Wave delayed(SRC_SINE, {0.5, 1.0, 1e3, 1e-3, 200.0, 30.0});
    EXPECT_NEAR(delayed.At(0.5e-3), 0.5 + std::sin(kPi / 6.0), 1e-12);  // held before Td
    // Phase and damping both count from the end of the delay, so u is the time since 1 ms and not
    // the circuit time.
    const Real u = 0.3e-3;
    EXPECT_NEAR(delayed.At(1e-3 + u),
                0.5 + std::sin(kPi / 6.0 + 2.0 * kPi * 1e3 * u) * std::exp(-200.0 * u), 1e-12);

    Wave cycles(SRC_SINE, {0.25, 1.0, 1e3, 0.0, 0.0, 0.0, 2.0});
    // Two cycles at 1 kHz end at 2 ms. 1.25 ms is the crest of the second cycle, 0.25 + 1. 3.25 ms
    // would be another crest, but the output has already returned to the offset exactly.
    EXPECT_NEAR(cycles.At(1.25e-3), 1.25, 1e-9);
    EXPECT_EQ(cycles.At(2e-3), 0.25);
    EXPECT_EQ(cycles.At(3.25e-3), 0.25);

    Wave empty(SRC_SINE, {});
    EXPECT_EQ(empty.At(1e-3), 0.0);

    Wave e(SRC_EXP, {0.0, 1.0, 1e-6, 2e-6, 5e-6, 1e-6});
    // The closed form is the sum of two settling terms, each absent until its own delay has
    // passed; the second one removes what the first built up.
    auto f = [](Real x) {
        Real v = 0.0;
        if (x > 1e-6) v += 1.0 - std::exp(-(x - 1e-6) / 2e-6);
        if (x > 5e-6) v -= 1.0 - std::exp(-(x - 5e-6) / 1e-6);
        return v;
    };
    for (Real t : {0.5e-6, 3e-6, 5e-6, 7e-6, 20e-6}) EXPECT_NEAR(e.At(t), f(t), 1e-12) << t;

    Wave m(SRC_SFFM, {0.5, 2.0, 1e4, 3.0, 1e3});
    for (Real t : {0.0, 13e-6, 0.4e-3})
        EXPECT_NEAR(m.At(t),
                    0.5 + 2.0 * std::sin(2.0 * kPi * 1e4 * t + 3.0 * std::sin(2.0 * kPi * 1e3 * t)),
                    1e-12);
}

TEST(SourceWave, ExpSwappedDelaysAndRepetition) {
    Wave w(SRC_EXP, {0.0, 1.0, 2e-6, 1e-6, 1e-6, 1e-6});
    w.Condition();
    // The fall delay of 1 us comes before the rise delay of 2 us. Conditioning puts the earlier
    // edge first by exchanging the delays and flipping the sign of the step. At 2 us only the
    // first edge has acted, for one time constant, which gives -(1 - 1/e).
    EXPECT_EQ(w.coeffs[1], -1.0);
    EXPECT_EQ(w.coeffs[2], 1e-6);
    EXPECT_EQ(w.coeffs[4], 2e-6);
    EXPECT_EQ(w.At(0.5e-6), 0.0);
    EXPECT_NEAR(w.At(2e-6), -(1.0 - std::exp(-1.0)), 1e-12);
    EXPECT_NEAR(w.At(30e-6), 0.0, 1e-9);  // the card's rise term brings it back to 0

    // Three pulses 10 us apart, the burst again every 100 us.
    Wave r(SRC_EXP, {0.0, 1.0, 0.0, 1e-6, 5e-6, 1e-6, 10e-6, 3.0, 100e-6});
    auto f = [](Real x) {
        Real v = 0.0;
        if (x > 0.0) v += 1.0 - std::exp(-x / 1e-6);
        if (x > 5e-6) v -= 1.0 - std::exp(-(x - 5e-6) / 1e-6);
        return v;
    };
    // Overlapping pulses add up: each start at or before t contributes its own response, including
    // the tails of pulses that began much earlier.
    auto sum = [&](Real t, std::initializer_list<Real> starts) {
        Real v = 0.0;
        for (Real s : starts)
            if (s <= t) v += f(t - s);
        return v;
    };
    for (Real t : {3e-6, 12e-6, 26e-6, 60e-6})
        EXPECT_NEAR(r.At(t), sum(t, {0.0, 10e-6, 20e-6}), 1e-12) << t;
    for (Real t : {101e-6, 115e-6, 123e-6})
        EXPECT_NEAR(r.At(t), sum(t, {0.0, 10e-6, 20e-6, 100e-6, 110e-6, 120e-6}), 1e-12) << t;

    // Nrep 0 switches repetition off; a negative one is in effect unlimited.
    Wave off(SRC_EXP, {0.0, 1.0, 0.0, 1e-6, 5e-6, 1e-6, 10e-6, 0.0});
    // With repetition on, a second pulse would have begun at 10 us and be visible at 12 us; only
    // the first may contribute here. The negative count below has to produce all five pulses
    // started by 42 us.
    EXPECT_NEAR(off.At(12e-6), f(12e-6), 1e-12);
    Wave neg(SRC_EXP, {0.0, 1.0, 0.0, 1e-6, 5e-6, 1e-6, 10e-6, -1.0});
    EXPECT_NEAR(neg.At(42e-6), sum(42e-6, {0.0, 10e-6, 20e-6, 30e-6, 40e-6}), 1e-12);
}

TEST(SourceWave, PwlValuesChecksAndCompression) {
    Wave w(SRC_PWL, {1e-3, 5.0, 2e-3, 6.0});
    w.Condition();
    // Outside the list the nearest end value holds: 5 before the first point and 6 after the last.
    // Conditioning also leaves the final point in last.
    EXPECT_EQ(w.At(0.0), 5.0);
    EXPECT_EQ(w.At(3e-3), 6.0);
    EXPECT_NEAR(w.At(1.25e-3), 5.25, 1e-12);
    EXPECT_EQ(w.last[0], 2e-3);
    EXPECT_EQ(w.last[1], 6.0);

    // The cursor follows the time both ways.
    Wave c(SRC_PWL, {0.0, 0.0, 1.0, 10.0, 2.0, 0.0, 3.0, 30.0});
    c.Condition();
    // The times are out of order on purpose, going from the third segment back to the first and
    // forward again. A cursor that could only advance would pick the wrong segment at 0.5. At 2.75
    // the value is three quarters of the way from 0 to 30, or 22.5.
    struct Case { Real t, v; };
    for (Case k : {Case{2.5, 15.0}, Case{0.5, 5.0}, Case{1.5, 5.0}, Case{2.75, 22.5}})
        EXPECT_NEAR(c.At(k.t), k.v, 1e-12) << k.t;

    {
        LogCapture log;
        Wave flat(SRC_PWL, {0.0, 0.0, 1e-3, 0.0, 2e-3, 0.0, 3e-3, 1.0});
        flat.Condition();
        // A point is redundant when both neighbours have the same value, so (1 ms, 0) goes. The
        // point at 2 ms stays because the ramp to 1 starts there. The count is in numbers, not
        // pairs, so it falls from 8 to 6.
        EXPECT_EQ(flat.count, 6);
        EXPECT_EQ(flat.coeffs[2], 2e-3);
        EXPECT_EQ(log.Text(), "V1: Removing PWL point (0.001,0)\n");
    }
    {
        Wave same(SRC_PWL, {0.0, 0.0, 1e-3, 1.0, 1e-3, 3.0});
        same.Condition();
        // No finite slope joins two points at the same time, so they become one point with the
        // mean value, (1 + 3) / 2 = 2.
        ASSERT_EQ(same.count, 4);
        EXPECT_EQ(same.coeffs[2], 1e-3);
        EXPECT_EQ(same.coeffs[3], 2.0);
    }
    {
        // A list from a wave file is thinned without a note.
        LogCapture log;
        Wave wav(SRC_PWL, {0.0, 0.0, 1.0, 0.0, 2.0, 0.0});
        // A file name that is set marks the list as coming from a wave file, which silences the
        // note while the middle point is still dropped.
        wav.file = strdup("x.wav");
        wav.Condition();
        EXPECT_EQ(wav.count, 4);
        EXPECT_EQ(log.Text(), "");
    }

    struct Bad { std::initializer_list<Real> list; const char* text; };
    for (const Bad& b :
         {Bad{{}, "Missing time points in PWL source V1"},
          Bad{{0.0, 1.0, 1e-3}, "Missing value for final PWL time in source V1"},
          Bad{{0.0, 1.0, 2e-3, 2.0, 1e-3, 3.0},
              "PWL time,value pairs out of chronological order in source V1\n    0.002 is not "
              "before 0.001"}}) {
        Wave bad(SRC_PWL, b.list);
        EXPECT_EQ(RunError([&] { bad.Condition(); }), b.text);
        // This second call works on the list as the failed first one left it.
        bad.Condition();  // without a run the list is left playable
        EXPECT_TRUE(std::isfinite(bad.At(0.5e-3)));
    }
}

TEST(SourceWave, StepLimits) {
    // PULSE between pulses: the next corner is the delay's end, then the rise's end.
    Wave p(SRC_PULSE, {0.0, 1.0, 10e-6, 1e-6, 1e-6, 3e-6, 10e-6});
    p.Condition();
    // The delay ends at 10 us, and each 10 us period has corners 1, 4 and 5 us after its start.
    // The limit is the distance to the next of them: 24.5 us is 4.5 us into the second period, so
    // 0.5 us remains.
    EXPECT_DOUBLE_EQ(p.Limit(4e-6), 6e-6);
    EXPECT_DOUBLE_EQ(p.Limit(10e-6), 1e-6);          // at the delay: the rise's end
    EXPECT_DOUBLE_EQ(p.Limit(11.5e-6), 2.5e-6);      // on: the fall's start
    EXPECT_NEAR(p.Limit(24.5e-6), 0.5e-6, 1e-18);    // second period, falling
    EXPECT_DOUBLE_EQ(p.Limit(11.5e-6, 1e-6), 1e-6);  // a shorter step stays

    Wave s(SRC_SINE, {0.0, 1.0, 1e3});
    // The base is a tenth of the 1 ms period. It is scaled by 1.15 at the zero crossing and by
    // 0.15 at the crest, so steps are shortest where the curve bends most.
    EXPECT_NEAR(s.Limit(0.0), 1.15 * 0.1e-3, 1e-15);
    EXPECT_NEAR(s.Limit(0.25e-3), 0.15 * 0.1e-3, 1e-15);
    Wave damped(SRC_SINE, {0.0, 1.0, 1e3, 0.0, 1e4});
    EXPECT_NEAR(damped.Limit(1.5e-3), 0.1e-3, 1e-15);  // 10 <= theta u < 30
    EXPECT_EQ(damped.Limit(4e-3), 1.0);                 // decayed: no limit
    Wave delayed(SRC_SINE, {0.0, 1.0, 1e3, 1e-3});
    EXPECT_EQ(delayed.Limit(0.5e-3), 1.0);

    Wave e(SRC_EXP, {0.0, 1.0, 1e-6, 1e-6, 100e-6, 2e-6});
    // The limit widens with the time since the latest edge, measured in that edge's time constant.
    // After the rise (1 us) the elapsed 1, 10 and 49 constants allow 0.1, 0.2 and 10 constants.
    // After the fall (2 us) the elapsed 5, 20 and 50 allow 0.2, 1 and 30, and by 150 there is no
    // limit.
    EXPECT_EQ(e.Limit(0.5e-6), 1.0);
    EXPECT_DOUBLE_EQ(e.Limit(2e-6), 1e-7);
    EXPECT_DOUBLE_EQ(e.Limit(11e-6), 2e-7);
    EXPECT_DOUBLE_EQ(e.Limit(50e-6), 1e-5);
    EXPECT_DOUBLE_EQ(e.Limit(110e-6), 4e-7);
    EXPECT_DOUBLE_EQ(e.Limit(140e-6), 2e-6);
    EXPECT_DOUBLE_EQ(e.Limit(200e-6), 60e-6);
    EXPECT_EQ(e.Limit(400e-6), 1.0);

    Wave m(SRC_SFFM, {0.0, 1.0, 1e4, 0.0, 1e3});
    // The base here is a twentieth of the carrier period, half the fraction used for the plain
    // sine.
    EXPECT_NEAR(m.Limit(0.0), 1.15 * 0.05e-4, 1e-15);

    Wave l(SRC_PWL, {0.0, 0.0, 1e-3, 1.0});
    l.Condition();
    // Inside a segment the limit is 3 % of its length. On a point, or past the last one, there is
    // none.
    EXPECT_DOUBLE_EQ(l.Limit(0.5e-3), 0.03e-3);
    EXPECT_EQ(l.Limit(0.0), 1.0);
    EXPECT_EQ(l.Limit(2e-3), 1.0);
}

TEST(SourceWave, PulseBreakpointsWalkTheCornersExactly) {
    const Real td = 1e-6, tr = 1e-7, tf = 2e-7, ton = 5e-7, per = 2e-6;
    Wave w(SRC_PULSE, {0.0, 1.0, td, tr, tf, ton, per});
    w.Condition();
    // Accepting each breakpoint in turn visits every corner of every period.
    std::vector<Real> expect = {td};
    // Each period adds four corners: the rise's end, the fall's start, the fall's end and the next
    // period's start.
    for (int k = 0; k < 3; k++) {
        const Real s = td + Real(k) * per;
        expect.push_back(s + tr);
        expect.push_back(s + tr + ton);
        expect.push_back(s + tr + ton + tf);
        expect.push_back(s + per);
    }
    Real T = 0.0;
    for (size_t i = 0; i < expect.size(); i++) {
        const Real next = w.Break(T);
        EXPECT_NEAR(next, expect[i], 1e-21) << i;  // within an ulp or two
        // The returned time is fed back rather than the ideal one, so rounding carries over as it
        // would in a run. A breakpoint that came back a little before its corner could be offered
        // again, and the walk would stall.
        T = next;
    }
    // After the last cycle there is none.
    Wave n(SRC_PULSE, {0.0, 1.0, 0.0, 1e-9, 1e-9, 1e-6, 2e-6, 2.0});
    n.Condition();
    // Both cycles are over by 4 us. Without that bound the on time of a third would end at 5.001
    // us and be returned here.
    EXPECT_EQ(n.Break(5e-6), -1.0);
}

TEST(SourceWave, OtherBreakpoints) {
    Wave s(SRC_SINE, {0.0, 1.0, 1e3, 2e-3});
    // The end of the delay is the sine's only breakpoint. It must lie strictly after T, so asking
    // at 2 ms itself gives none, and neither does a sine without a delay.
    EXPECT_EQ(s.Break(0.0), 2e-3);
    EXPECT_EQ(s.Break(2e-3), -1.0);
    Wave s3(SRC_SINE, {0.0, 1.0, 1e3});
    EXPECT_EQ(s3.Break(0.0), -1.0);

    Wave e(SRC_EXP, {0.0, 1.0, 1e-6, 1e-6, 5e-6, 1e-6, 10e-6, 2.0, 100e-6});
    struct Case { Real T, next; };
    // The two pulses of a burst have edges at 1, 5, 11 and 15 us. No third pulse starts at 21 us,
    // so the next edge after 15 us belongs to the burst that repeats at 100 us.
    for (Case c : {Case{0.0, 1e-6}, Case{1e-6, 5e-6}, Case{5e-6, 11e-6}, Case{11e-6, 15e-6},
                   Case{15e-6, 101e-6}, Case{101e-6, 105e-6}})
        EXPECT_DOUBLE_EQ(e.Break(c.T), c.next) << c.T;
    Wave e2(SRC_EXP, {0.0, 1.0});
    EXPECT_EQ(e2.Break(0.0), -1.0);

    Wave m(SRC_SFFM, {0.0, 1.0, 1e3});
    EXPECT_EQ(m.Break(0.0), -1.0);

    Wave l(SRC_PWL, {1e-3, 0.0, 2e-3, 1.0, 3e-3, 0.0, 4e-3, 2.0});
    l.Condition();
    // The next point must be strictly later than T, so standing on a point yields the following
    // one and the last point yields none.
    for (Case c : {Case{0.0, 1e-3}, Case{1e-3, 2e-3}, Case{2e-3, 3e-3}, Case{3e-3, 4e-3},
                   Case{2.5e-3, 3e-3}, Case{4e-3, -1.0}})
        EXPECT_EQ(l.Break(c.T), c.next) << c.T;
}

// ---- .wav files ---------------------------------------------------------------------------

void Put16(std::string& s, unsigned v) {
    // RIFF numbers are little-endian. Writing them byte by byte keeps the files the same on any
    // host.
    s += char(v & 0xff);
    s += char((v >> 8) & 0xff);
}
void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xffff);
    Put16(s, v >> 16);
}

// A RIFF file with the given format, an optional extra chunk before "data", and the data.
std::string WavBytes(int format, int channels, uint32_t rate, int bits, const std::string& data,
                     const std::string& extra = "", int dataSizeBonus = 0) {
    const int bytes = (bits + 7) / 8;
    std::string s = "RIFF";
    // The overall RIFF size stays 0 in every file built here, so the tests that expect a
    // successful read also require the reader to accept that.
    Put32(s, 0);
    s += "WAVE";
    s += "fmt ";
    Put32(s, 16);
    Put16(s, unsigned(format));
    Put16(s, unsigned(channels));
    Put32(s, rate);
    Put32(s, rate * uint32_t(channels * bytes));
    Put16(s, unsigned(channels * bytes));
    Put16(s, unsigned(bits));
    s += extra;
    s += "data";
    // A positive dataSizeBonus makes the chunk promise more bytes than follow, which imitates a
    // file that was cut short.
    Put32(s, uint32_t(int(data.size()) + dataSizeBonus));
    s += data;
    return s;
}

class WaveFile : public ::testing::Test {
protected:
    std::filesystem::path dir;
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        dir = std::filesystem::path(::testing::TempDir()) /
              ("srcwave_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Write(const char* name, const std::string& bytes) {
        const std::string path = (dir / name).string();
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a test opens the path.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    struct Read {
        bool ok;
        std::vector<Real> list;
    };
    static Read Load(const std::string& path, int channel) {
        int count = -1;
        Real* c = nullptr;
        const bool ok = ReadWaveFile("v1", path.c_str(), channel, &count, &c);
        // The list is copied into a vector so that the C allocation can be freed here. A null list
        // becomes an empty vector, whatever the count says.
        Read r{ok, std::vector<Real>(c, c + (c ? count : 0))};
        std::free(c);
        return r;
    }
};

TEST_F(WaveFile, SixteenBitStereoChannels) {
    std::string data;
    const int left[3] = {100, -200, 300}, right[3] = {32767, -32768, 0};
    for (int k = 0; k < 3; k++) {
        // The mask keeps the low 16 bits of the two's complement form, so -200 is written as
        // 0xff38. The frames interleave left, then right.
        Put16(data, unsigned(left[k]) & 0xffff);
        Put16(data, unsigned(right[k]) & 0xffff);
    }
    // A LIST chunk of odd size before the data, with its pad byte.
    std::string list = "LIST";
    // The size field says 3 and does not count the pad byte. A reader that skipped exactly 3 bytes
    // would look for the next chunk one byte too early and miss "data".
    Put32(list, 3);
    list += "abc";
    list += '\0';
    const std::string path = Write("st.wav", WavBytes(1, 2, 44100, 16, data, list));

    const Read r1 = Load(path, 1);
    ASSERT_TRUE(r1.ok);
    // The result alternates time and value, so three frames give six numbers, with frame k at k /
    // 44100 s. Samples are divided by 32768, which makes -32768 exactly -1 and leaves 32767 just
    // short of 1.
    ASSERT_EQ(r1.list.size(), 6u);
    EXPECT_EQ(r1.list[0], 0.0);
    EXPECT_EQ(double(r1.list[2]), double(1.0 / 44100.0));
    EXPECT_EQ(double(r1.list[4]), double(2.0 / 44100.0));
    EXPECT_NEAR(r1.list[1], 0.99997, 1e-5);
    EXPECT_EQ(r1.list[3], -1.0);
    EXPECT_EQ(r1.list[5], 0.0);
    EXPECT_EQ(Load(path, 0).list[3], -200.0 * 3.0517578125e-5);

    {
        LogCapture log;
        EXPECT_EQ(Load(path, 5).list, r1.list);
        // The double build names the file, the extended build the source as stored.
        EXPECT_EQ(log.Text(), "Wave file " + (Build::kExtended ? std::string("v1") : path) +
                                  ": channel 5 requested, max is 1\n");
    }
    {
        LogCapture log;
        // A negative channel counts by its magnitude. -1 is therefore channel 1 and within range,
        // so nothing is logged, while -3 is too high and is reported.
        EXPECT_EQ(Load(path, -1).list, r1.list);
        EXPECT_EQ(log.Text(), "");
        EXPECT_EQ(Load(path, -3).list, r1.list);  // 3 mod 2
        // The extended build names the source as stored and gives the channel's magnitude,
        // the double build the display name and the channel as written.
        EXPECT_EQ(log.Text(), std::string(Build::kExtended ? "v1: channel 3" : "V1: channel -3") +
                                  " requested from wavefile " + path +
                                  ", highest available channel number is 1, using channel 1 "
                                  "instead.\n");
    }
}

TEST_F(WaveFile, BitDepths) {
    struct Case { int bits; std::string data; Real first, second; };
    // 8-bit samples are unsigned around 128, so 255 reads as (255 - 128) / 127 = 1. The wider
    // depths are signed: the 24-bit bytes 00 00 40 are 0x400000, half of 2^23, and ff ff ff is -1
    // / 2^23, the same as -256 / 2^31.
    std::string d8 = {char(255), char(128)};
    std::string d24 = {char(0), char(0), char(0x40), char(0xff), char(0xff), char(0xff)};
    std::string d32;
    Put32(d32, 0x40000000u);
    Put32(d32, 0x80000000u);
    for (const Case& c : {Case{8, d8, 1.0, 0.0}, Case{24, d24, 0.5, -256.0 / 2147483648.0},
                          Case{32, d32, 0.5, -1.0}}) {
        const Read r = Load(Write("d.wav", WavBytes(1, 1, 8000, c.bits, c.data)), 0);
        ASSERT_TRUE(r.ok) << c.bits;
        ASSERT_EQ(r.list.size(), 4u) << c.bits;
        EXPECT_EQ(r.list[1], c.first) << c.bits;
        EXPECT_EQ(r.list[3], c.second) << c.bits;
        EXPECT_EQ(double(r.list[2]), double(1.0 / 8000.0));
    }
}

TEST_F(WaveFile, BadFilesAndPaths) {
    const std::string fp = Write("float.wav", WavBytes(3, 1, 8000, 32, std::string(8, '\0')));
    EXPECT_EQ(RunError([&] { Load(fp, 0); }),
              "V1: Bad wavefile format found in " + fp + "\n");
    // The chunk claims 102 bytes and holds 2. The format itself is valid, so this gives the read
    // error and not the format error.
    const std::string cut = Write("cut.wav", WavBytes(1, 1, 8000, 16, "ab", "", 100));
    EXPECT_EQ(RunError([&] { Load(cut, 0); }), "V1: Trouble reading data from wavefile " + cut);
    // The first 36 bytes are the RIFF header and the whole fmt chunk, so the file ends just before
    // "data".
    const std::string noData = Write("nodata.wav", WavBytes(1, 1, 8000, 16, "").substr(0, 36));
    EXPECT_EQ(RunError([&] { Load(noData, 0); }),
              "V1: Bad wavefile format found in " + noData + "\n");
    const std::string zeroAlign = Write("za.wav", [] {
        std::string s = WavBytes(1, 1, 8000, 16, "abcd");
        // Bytes 32 and 33 hold the size of one frame. Dividing the data size by it would fail at
        // zero, so such a header has to be rejected.
        s[32] = s[33] = 0;  // block alignment
        return s;
    }());
    EXPECT_EQ(RunError([&] { Load(zeroAlign, 0); }),
              "V1: Bad wavefile format found in " + zeroAlign + "\n");
    EXPECT_EQ(RunError([&] { Load((dir / "none").string(), 0); }),
              "V1: Could not open wavefile: " + (dir / "none").string() + "\n");

    // A relative name is found in the netlist's directory, with ".wav" added when needed.
    Write("tone.wav", WavBytes(1, 1, 1000, 16, std::string(4, '\0')));
    char* saved = TheNetlistDir;
    TheNetlistDir = strdup(dir.string().c_str());
    const Read r = Load("tone", 0);
    std::free(TheNetlistDir);
    // The global is restored before the assertions because a failing ASSERT_TRUE returns from the
    // test at once and would leave later tests with a freed pointer.
    TheNetlistDir = saved;
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.list.size(), 4u);
}

}  // namespace
}  // namespace SPICE_NS
