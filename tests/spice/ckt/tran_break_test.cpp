// The breakpoint list and history, the truncation-error estimate and the transient job's
// parameters and time settings, on bare circuit records.
#include "spice/precision.h"

#include "spice/ckt/dctran.h"
#include "spice/ckt/cktterr.h"

#include "ckt_fixture.h"

#include "foundation/engineering.h"
#include "spice/shared/run/settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace SPICE_NS;
using ckttest::FatalText;
using ckttest::LogCapture;

class TranRecord : public ::testing::Test {
protected:
    void SetUp() override { ckt = CKTinit(); }
    void TearDown() override {
        CKTdestroy(ckt);
        FreeTrash();
    }

    void SetBreaks(std::vector<Real> times) {
        std::free(ckt->CKTbreaks);
        ckt->CKTbreaks = static_cast<Real*>(std::malloc(sizeof(Real) * times.size()));
        for (size_t i = 0; i < times.size(); i++) ckt->CKTbreaks[i] = times[i];
        ckt->CKTbreakSize = ckt->CKTbreakCapacity = int(times.size());
    }
    std::vector<Real> Breaks() const {
        return std::vector<Real>(ckt->CKTbreaks, ckt->CKTbreaks + ckt->CKTbreakSize);
    }

    sCKTcircuit* ckt = nullptr;
};

// ---- Breakpoints ---------------------------------------------------------------------------

TEST_F(TranRecord, SetBreakInsertsMergesAndAppends) {
    const Real stop = 1e-3, minBreak = 1e-9;
    struct Case {
        const char* what;
        std::vector<Real> before;
        Real time;
        std::vector<Real> after;
    };
    const Case cases[] = {
        {"middle of a fresh list", {0, stop}, stop / 2, {0, stop / 2, stop}},
        {"just after an entry: nothing", {0, stop / 2, stop}, stop / 2 + 0.5 * minBreak,
         {0, stop / 2, stop}},
        {"just before an entry: the entry moves earlier",
         {0, stop / 2, stop},
         stop / 2 - 0.5 * minBreak,
         {0, stop / 2 - 0.5 * minBreak, stop}},
        {"before every entry", {2e-4, stop}, 1e-4, {1e-4, 2e-4, stop}},
        {"after the last entry", {0, stop}, 2 * stop, {0, stop, 2 * stop}},
        {"close after the last entry", {0, stop}, stop + 0.5 * minBreak, {0, stop}},
        {"equal to an entry", {0, stop / 2, stop}, stop / 2, {0, stop / 2, stop}},
    };
    for (const Case& c : cases) {
        SetBreaks(c.before);
        ckt->CKTtime = 0.0;
        ckt->CKTminBreak = minBreak;
        EXPECT_EQ(0, CKTsetBreak(ckt, c.time)) << c.what;
        EXPECT_EQ(Breaks(), c.after) << c.what;
    }
}

TEST_F(TranRecord, SetBreakGrowsTheListAndKeepsItOrdered) {
    SetBreaks({0, 1.0});
    ckt->CKTminBreak = 1e-12;
    // Reverse order, so every one is an insertion in front of the ones set before.
    for (int i = 99; i >= 1; i--) CKTsetBreak(ckt, Real(i) / 100.0);
    ASSERT_EQ(ckt->CKTbreakSize, 101);
    EXPECT_GE(ckt->CKTbreakCapacity, 101);
    for (int i = 0; i <= 100; i++) EXPECT_DOUBLE_EQ(double(ckt->CKTbreaks[i]), i / 100.0);
}

TEST_F(TranRecord, BreakpointInThePastIsLoggedAndIgnored) {
    LogCapture log;
    SetBreaks({5e-4, 1e-3});
    ckt->CKTtime = 4e-4;
    ckt->CKTminBreak = 1e-12;
    CKTsetBreak(ckt, 3e-4);
    EXPECT_EQ(Breaks(), (std::vector<Real>{5e-4, 1e-3}));
    EXPECT_EQ(log.Text(), "Breakpoint in the past!\n");
}

TEST_F(TranRecord, ClearBreakNeverLeavesFewerThanTwo) {
    ckt->CKTfinalTime = 1e-3;
    SetBreaks({0, 2e-4, 1e-3});
    CKTclrBreak(ckt);
    EXPECT_EQ(Breaks(), (std::vector<Real>{2e-4, 1e-3}));
    CKTclrBreak(ckt);
    EXPECT_EQ(Breaks(), (std::vector<Real>{1e-3, 1e-3}));
    CKTclrBreak(ckt);
    EXPECT_EQ(Breaks(), (std::vector<Real>{1e-3, 1e-3}));
}

TEST_F(TranRecord, BreakHistoryIsAskedWithIncreasingTimes) {
    ckt->CKTdelmin = 1e-12;
    SetBreaks({1e-6, 1.0});
    NoteBreakedPoint(ckt);
    NoteBreakedPoint(ckt);  // the same breakpoint is noted once
    for (Real t : {2e-6, 3e-6, 4e-6}) {
        ckt->CKTbreaks[0] = t;
        NoteBreakedPoint(ckt);
    }
    EXPECT_EQ(ckt->CKTbreakHistoryCount, 4);

    EXPECT_TRUE(IsBreakedPoint(ckt, 1e-6 + 1e-12));  // the first entry, within 2 delmin
    EXPECT_FALSE(IsBreakedPoint(ckt, 1.5e-6));       // drops 1e-6
    EXPECT_EQ(ckt->CKTbreakHistoryCount, 3);
    EXPECT_TRUE(IsBreakedPoint(ckt, 3e-6));          // found past 2e-6, which is dropped
    EXPECT_EQ(ckt->CKTbreakHistoryCount, 2);
    EXPECT_FALSE(IsBreakedPoint(ckt, 1.0));          // past everything: empties it
    EXPECT_EQ(ckt->CKTbreakHistoryCount, 0);
    EXPECT_FALSE(IsBreakedPoint(ckt, 2.0));
}

TEST_F(TranRecord, ArrivalsKeepTheirOwnOrderedListAndTheHistoryOrder) {
    // A delay line's corner arrivals: ordered and merged as breakpoints are, never in the
    // past, dropped up to a time; a step that ends on one short of a noted breakpoint notes
    // it in its place, so that the history stays in order for the output's questions.
    ckt->CKTminBreak = 1e-9;
    ckt->CKTdelmin = 1e-12;
    ckt->CKTtime = 1e-6;
    for (Real t : {5e-6, 2e-6, 3e-6, 3e-6 + 0.5e-9, 1e-7}) CKTsetArrival(ckt, t);
    ASSERT_EQ(ckt->CKTarrivalSize, 3);
    EXPECT_EQ(ckt->CKTarrivals[0], 2e-6);
    EXPECT_EQ(ckt->CKTarrivals[1], 3e-6);
    EXPECT_EQ(ckt->CKTarrivals[2], 5e-6);
    CKTclrArrivals(ckt, 3e-6);
    ASSERT_EQ(ckt->CKTarrivalSize, 1);
    EXPECT_EQ(ckt->CKTarrivals[0], 5e-6);

    SetBreaks({4e-6, 1.0});
    NoteBreakedPoint(ckt);
    NoteBreakedTime(ckt, 2e-6);
    NoteBreakedTime(ckt, 2e-6);  // noted once
    EXPECT_EQ(ckt->CKTbreakHistoryCount, 2);
    EXPECT_TRUE(IsBreakedPoint(ckt, 2e-6));
    EXPECT_FALSE(IsBreakedPoint(ckt, 3e-6));
    EXPECT_TRUE(IsBreakedPoint(ckt, 4e-6));
}

TEST_F(TranRecord, PassedBreaksMakeRoomForLaterOnes) {
    // Questions with increasing times drop the passed entries; the entries noted afterwards
    // reuse their room, and every entry is still found at its own time.
    ckt->CKTdelmin = 1e-12;
    SetBreaks({0, 1e9});
    auto note = [&](int from, int to) {
        for (int i = from; i < to; i++) {
            ckt->CKTbreaks[0] = Real(i);
            NoteBreakedPoint(ckt);
        }
    };
    note(0, 200);
    const int capacity = ckt->CKTbreakHistoryCapacity;
    for (int i = 0; i < 150; i++) EXPECT_TRUE(IsBreakedPoint(ckt, Real(i))) << i;
    EXPECT_FALSE(IsBreakedPoint(ckt, 150.5));  // drops everything up to 150
    EXPECT_EQ(ckt->CKTbreakHistoryCount, 49);
    note(200, 200 + capacity - 60);  // more than the room behind the live entries
    EXPECT_EQ(ckt->CKTbreakHistoryCapacity, capacity) << "the passed room is used first";
    EXPECT_EQ(ckt->CKTbreakHistoryCount, 49 + capacity - 60);
    for (int i = 151; i < 200 + capacity - 60; i += 7) {
        EXPECT_FALSE(IsBreakedPoint(ckt, Real(i) - 0.5)) << i;
        EXPECT_TRUE(IsBreakedPoint(ckt, Real(i))) << i;
    }
    EXPECT_FALSE(IsBreakedPoint(ckt, 1e6));
    EXPECT_EQ(ckt->CKTbreakHistoryCount, 0);
}

TEST_F(TranRecord, BreakHistoryGrowsPastItsFirstCapacity) {
    SetBreaks({0, 1.0});
    for (int i = 0; i < 600; i++) {
        ckt->CKTbreaks[0] = Real(i);
        NoteBreakedPoint(ckt);
    }
    ASSERT_EQ(ckt->CKTbreakHistoryCount, 600);
    EXPECT_EQ(ckt->CKTbreakHistory[599], 599.0);
    EXPECT_EQ(ckt->CKTbreakHistory[256], 256.0);
}

// ---- Truncation error ----------------------------------------------------------------------

class Terr : public TranRecord {
protected:
    void SetUp() override {
        TranRecord::SetUp();
        for (int k = 0; k < 4; k++) {
            states[k].assign(2, 0.0);
            ckt->CKTstates[k] = states[k].data();
        }
        ckt->CKTreltol = 1e-3;
        ckt->CKTabstol = 1e-12;
        ckt->CKTchgtol = 1e-14;
        ckt->CKTtrtol = 7.0;
        ckt->CKTintegrateMethod = 1;
    }
    void TearDown() override {
        for (int k = 0; k < 4; k++) ckt->CKTstates[k] = nullptr;
        TranRecord::TearDown();
    }
    // Charges q0 (newest) .. q3 with steps h0, h1, h2 and the currents i0, i1.
    void History(std::vector<Real> q, std::vector<Real> h, Real i0, Real i1) {
        for (size_t k = 0; k < q.size(); k++) states[k][0] = q[k];
        states[0][1] = i0;
        states[1][1] = i1;
        for (size_t k = 0; k < h.size(); k++) ckt->CKTdeltaOld[k] = h[k];
        ckt->CKTdelta = h[0];
    }
    std::vector<Real> states[4];
};

TEST_F(Terr, FirstAndSecondOrderAgainstTheDividedDifferences) {
    const Real q0 = 3e-9, q1 = 2e-9, q2 = 1.5e-9, q3 = 1.2e-9;
    const Real h0 = 1e-6, h1 = 2e-6, h2 = 1.5e-6;
    const Real i0 = 1e-3, i1 = 5e-4;
    History({q0, q1, q2, q3}, {h0, h1, h2}, i0, i1);
    const Real tol = std::max<Real>(1e-12 + 1e-3 * i0, 1e-3 * q0 / h0);

    // Order 1: the second divided difference of the charge.
    const Real d1a = (q0 - q1) / h0, d1b = (q1 - q2) / h1;
    const Real dd2 = (d1a - d1b) / (h0 + h1);
    ckt->CKTorder = 1;
    Real step = 1.0;
    CKTterr(0, ckt, &step);
    EXPECT_NEAR(step, 7.0 * tol / std::max<Real>(1e-12, 0.5 * std::fabs(dd2)), 1e-12 * step);

    // Order 2: the square root, with the third divided difference and the trapezoidal 1/12.
    const Real d1c = (q2 - q3) / h2;
    const Real dd2b = (d1b - d1c) / (h1 + h2);
    const Real dd3 = (dd2 - dd2b) / (h0 + h1 + h2);
    ckt->CKTorder = 2;
    step = 1.0;
    CKTterr(0, ckt, &step);
    const Real expected =
        std::sqrt(7.0 * tol / std::max<Real>(1e-12, 0.0833333333333333 * std::fabs(dd3)));
    EXPECT_NEAR(step, expected, 1e-12 * expected);

    // Gear at order 2 uses 2/9.
    ckt->CKTintegrateMethod = 2;
    step = 1.0;
    CKTterr(0, ckt, &step);
    EXPECT_NEAR(step, std::sqrt(7.0 * tol / (0.2222222222222222 * std::fabs(dd3))),
                1e-12 * step);
}

TEST_F(Terr, StepOnlyEverGoesDownAndTheFloorVariants) {
    History({3e-9, 2e-9, 1.5e-9}, {1e-6, 2e-6}, 1e-3, 5e-4);
    ckt->CKTorder = 1;
    Real allowed = 1.0;
    CKTterr(0, ckt, &allowed);

    Real step = allowed / 10.0;
    CKTterr(0, ckt, &step);
    EXPECT_EQ(step, allowed / 10.0);  // already below: unchanged

    step = 1.0;
    CKTterrII(0, ckt, &step, 10.0 * allowed);
    EXPECT_EQ(step, 10.0 * allowed);  // raised to the floor, still below the argument
    step = 1.0;
    CKTterrII(0, ckt, &step, allowed / 10.0);
    EXPECT_NEAR(step, allowed, 1e-12 * allowed);

    // Looser tolerances allow a longer step.
    step = 1.0;
    QZ_CKTterr(0, ckt, &step, 1e-2, 1e-12, 1e-14);
    EXPECT_GT(step, 5.0 * allowed);
}

TEST_F(Terr, FlatChargeAllowsAHugeStepWithoutDividingByZero) {
    History({1e-9, 1e-9, 1e-9}, {1e-6, 1e-6}, 0.0, 0.0);
    ckt->CKTorder = 1;
    Real step = 1e-3;
    CKTterr(0, ckt, &step);
    EXPECT_EQ(step, 1e-3);
}

// The minimum over a pass gives the bits of the state-by-state minimum of CKTterr, however
// its states come: one by one in any order and spacing (grouped four at a time where the
// processor allows), as runs of pairs, and mixed with the floored form, at orders 1 and 2 of
// both methods. Among the states are a flat charge, a copy of another state, a charge that is
// not a number and a current that is infinite, so that a group that took one of them out of
// its place would change the result.
TEST_F(Terr, PassMinimumMatchesTheStateByStateMinimum) {
    constexpr int kPairs = 37;
    for (int k = 0; k < 4; k++) {
        states[k].assign(2 * kPairs + 2, 0.0);
        ckt->CKTstates[k] = states[k].data();
    }
    for (int p = 0; p < kPairs; p++) {
        for (int k = 0; k < 4; k++)
            states[k][2 * p] = Real(1e-9) * std::sin(Real(0.7 * p + 1.3 * k)) * Real(1 + p % 5);
        states[0][2 * p + 1] = Real(1e-4) * std::cos(Real(0.3 * p));
        states[1][2 * p + 1] = Real(-2e-4) * std::sin(Real(0.9 * p));
    }
    // A flat charge (the floor of the tolerance decides), a copy of another state, a charge
    // that is not a number and one with an infinite current.
    for (int k = 0; k < 4; k++) states[k][2 * 5] = Real(2e-9);
    for (int k = 0; k < 4; k++) states[k][2 * 9] = states[k][2 * 3];
    states[0][2 * 9 + 1] = states[0][2 * 3 + 1];
    states[1][2 * 9 + 1] = states[1][2 * 3 + 1];
    states[2][2 * 14] = std::nan("");
    states[0][2 * 21 + 1] = INFINITY;
    ckt->CKTdeltaOld[0] = ckt->CKTdelta = 1e-9;
    ckt->CKTdeltaOld[1] = 1.5e-9;
    ckt->CKTdeltaOld[2] = 0.8e-9;

    // Which states are taken, in order, and which of them with a floor.
    std::vector<int> scattered;
    for (int p = kPairs - 1; p >= 0; p -= 3) scattered.push_back(2 * p);
    for (int p = 1; p < kPairs; p += 4) scattered.push_back(2 * p);
    struct Case {
        int method, order;
    };
    for (const Case c : {Case{1, 1}, Case{1, 2}, Case{2, 1}, Case{2, 2}}) {
        SCOPED_TRACE(::testing::Message() << "method " << c.method << " order " << c.order);
        ckt->CKTintegrateMethod = c.method;
        ckt->CKTorder = c.order;
        // One by one, a count that is no multiple of four.
        Real expected = 1.0, step = 1.0;
        for (int q : scattered) CKTterr(q, ckt, &expected);
        {
            const sCKTterrPass pass(ckt);
            sCKTterrMinimum least(pass, &step);
            for (int q : scattered) least.Add(q);
            least.Finish();
        }
        EXPECT_EQ(step, expected);
        EXPECT_EQ(std::signbit(step), std::signbit(expected));

        // Single states, a run of pairs and floored states in turn: the single ones that wait
        // are taken before the others.
        expected = step = 1.0;
        const Real floor = 1e-12;
        auto run = [&](auto single, auto pairs, auto floored) {
            for (int p = 0; p < 6; p++) single(2 * p);
            pairs(12, 17);
            single(2 * 30);
            floored(2 * 31);
            for (int p = 32; p < kPairs; p++) single(2 * p);
        };
        run([&](int q) { CKTterr(q, ckt, &expected); },
            [&](int first, int count) {
                for (int i = 0; i < count; i++) CKTterr(first + 2 * i, ckt, &expected);
            },
            [&](int q) { CKTterrII(q, ckt, &expected, floor); });
        {
            const sCKTterrPass pass(ckt);
            sCKTterrMinimum least(pass, &step);
            run([&](int q) { least.Add(q); },
                [&](int first, int count) { least.AddPairs(first, size_t(count)); },
                [&](int q) { least.AddWithFloor(q, floor); });
            least.Finish();
        }
        EXPECT_EQ(step, expected);

        // Short runs of pairs (three charges of an instance, as a transistor gives them),
        // which wait with the single states across runs, then a long run and a floored state
        // after what waits; the flat, copied, not-a-number and infinite states are among them.
        expected = step = 1.0;
        auto shortRuns = [&](auto pairs, auto floored) {
            for (int p = 0; p + 3 <= 24; p += 3) pairs(2 * p, 3);
            pairs(2 * 24, 1);
            floored(2 * 25);
            pairs(2 * 26, 2);
            pairs(2 * 28, kPairs - 28);
        };
        shortRuns(
            [&](int first, int count) {
                for (int i = 0; i < count; i++) CKTterr(first + 2 * i, ckt, &expected);
            },
            [&](int q) { CKTterrII(q, ckt, &expected, floor); });
        {
            const sCKTterrPass pass(ckt);
            sCKTterrMinimum least(pass, &step);
            shortRuns([&](int first, int count) { least.AddPairs(first, size_t(count)); },
                      [&](int q) { least.AddWithFloor(q, floor); });
            least.Finish();
        }
        EXPECT_EQ(step, expected);
        EXPECT_EQ(std::signbit(step), std::signbit(expected));
    }
}

// ---- Job parameters and time settings ------------------------------------------------------

TEST_F(TranRecord, ParametersSetAndAnswer) {
    sTRANan job{};
    job.JOBtype = ANAL_TRAN;
    uIFvalue v{};
    const Real values[] = {1e-4, 1e-3, 1e-6, 5e-6};
    for (int id = 1; id <= 4; id++) {
        v.rValue = values[id - 1];
        EXPECT_EQ(0, TRANsetParm(ckt, &job, id, &v));
    }
    EXPECT_EQ(job.TRANinitTime, 1e-4);
    EXPECT_EQ(job.TRANfinalTime, 1e-3);
    EXPECT_EQ(job.TRANstep, 1e-6);
    EXPECT_EQ(job.TRANmaxStep, 5e-6);
    const uint32_t bits[] = {MODEUIC, MODESTARTUP, MODESTEADY, MODENODISCARD, MODESTEP, MODEFRA};
    for (int id = 5; id <= 10; id++) {
        if (id != 6) {
            ASSERT_EQ(0, TRANaskQuest(ckt, &job, id, &v));
            EXPECT_EQ(v.iValue, 0) << id;
        }
        EXPECT_EQ(0, TRANsetParm(ckt, &job, id, &v));
        EXPECT_TRUE(job.TRANmode & bits[id - 5]) << id;
        const int r = TRANaskQuest(ckt, &job, id, &v);
        if (id == 6) {
            EXPECT_EQ(r, -1);
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(v.iValue, 1);
        }
    }
    EXPECT_EQ(TRANsetParm(ckt, &job, 11, &v), -1);
    EXPECT_EQ(TRANaskQuest(ckt, &job, 0, &v), -1);
    ASSERT_NE(TRANfinalTime(&job), nullptr);
    EXPECT_EQ(*TRANfinalTime(&job), 1e-3);
    *TRANmaxStep(&job) = 1e-7;
    EXPECT_EQ(job.TRANmaxStep, 1e-7);
    sJOB other{};
    other.JOBtype = ANAL_AC;
    EXPECT_EQ(TRANmaxStep(&other), nullptr);

    for (const char* w : {"uic", "skipbp", "startup", "steady", "fra", "nodiscard", "step"})
        EXPECT_TRUE(IsValidTranFlag(w)) << w;
    for (const char* w : {"tstop", "UIC", "uicx", "", "tmax"}) EXPECT_FALSE(IsValidTranFlag(w)) << w;
}

TEST_F(TranRecord, TimeSettingsFromTheJob) {
    struct Case {
        const char* what;
        Real tstop, tstep, tmax, option;
        Real maxStep, delmin, step;
    };
    const Case cases[] = {
        // No tmax: tstop/1024, delmin capped at 1e-18 in the end.
        {"defaults", 1e-3, 0, 0, 0, 1e-3 / 1024, 1e-18, 1e-3 / 1024 / 1000},
        {"tmax kept", 1e-3, 1e-9, 1e-6, 0, 1e-6, 1e-18, 1e-9},
        {"tstep above 1% of tmax", 1e-3, 1e-7, 1e-6, 0, 1e-6, 1e-18, 1e-9},
        {"first step capped at 100 ns", 10, 0, 0, 0, 10.0 / 1024, 1e-18, 1e-7},
        {"option caps a missing tmax", 1e-3, 0, 0, 2e-7, 2e-7, 1e-18, 2e-10},
        {"option caps a larger tmax", 1e-3, 0, 1e-6, 2e-7, 2e-7, 1e-18, 2e-10},
        {"option leaves a smaller tmax", 1e-3, 0, 1e-7, 2e-7, 1e-7, 1e-18, 1e-10},
    };
    for (const Case& c : cases) {
        sTRANan job{};
        job.JOBtype = ANAL_TRAN;
        job.TRANfinalTime = c.tstop;
        job.TRANstep = c.tstep;
        job.TRANmaxStep = c.tmax;
        job.TRANmode = MODEUIC;
        ckt->CKTmaxStepOption = c.option;
        EXPECT_EQ(FatalText([&] { TRANinit(ckt, &job); }), "") << c.what;
        EXPECT_DOUBLE_EQ(double(ckt->CKTmaxStep), double(c.maxStep)) << c.what;
        EXPECT_DOUBLE_EQ(double(ckt->CKTmaxSuggestedStep), double(c.maxStep)) << c.what;
        EXPECT_DOUBLE_EQ(double(ckt->CKTdelmin), double(c.delmin)) << c.what;
        EXPECT_DOUBLE_EQ(double(ckt->CKTstep), double(c.step)) << c.what;
        EXPECT_DOUBLE_EQ(double(ckt->CKTrampTime), 0.001 * double(c.maxStep)) << c.what;
        EXPECT_EQ(ckt->CKTmode, long(MODEUIC)) << c.what;
        EXPECT_EQ(ckt->CKT_NfraStim, 1);
    }
    TranCircuit = nullptr;
}

TEST_F(TranRecord, SteadyStateNeedsADetectorAndTextRawFilesGoBinary) {
    sTRANan job{};
    job.JOBtype = ANAL_TRAN;
    job.TRANfinalTime = 1e-3;
    job.TRANmode = MODESTEADY;
    EXPECT_EQ(FatalText([&] { TRANinit(ckt, &job); }),
              "Don't know how to detect this circuit's steady state.");
    TranCircuit = nullptr;

    LogCapture log;
    AsciiRawFile = true;
    ClearASCIIfileIfRequired(&job);
    EXPECT_FALSE(AsciiRawFile);
    EXPECT_EQ(log.Text().rfind("NOTE: ASCII .raw files aren't supported for steady steady-\n", 0),
              0u);
    AsciiRawFile = true;
    job.TRANmode |= MODENODISCARD;
    ClearASCIIfileIfRequired(&job);
    EXPECT_TRUE(AsciiRawFile);
    AsciiRawFile = false;
}

// ---- Texts and helpers ---------------------------------------------------------------------

TEST(TranTexts, NiceTimeStringAndRoundPower2) {
    struct Case {
        double t;
        bool noGreek;
        const char* text;
    };
    const Case cases[] = {
        {0.0, false, "0 s"},        {2e-15, false, "2 fs"},   {3.5e-12, false, "3.5 ps"},
        {-4e-9, false, "-4 ns"},    {10e-6, false, "10 \xB5s"}, {10e-6, true, "10 us"},
        {2.5e-3, false, "2.5 ms"},  {1.0, false, "1 s"},      {1234.0, false, "1234 s"},
    };
    char buffer[32];
    for (const Case& c : cases) {
        NoGreekMus = c.noGreek;
        EXPECT_STREQ(NiceTimeString(c.t, buffer), c.text) << c.t;
    }
    NoGreekMus = false;

    const unsigned in[] = {0, 3, 4, 5, 1000, 65536, 65537, 70000};
    const unsigned out[] = {4, 4, 4, 8, 1024, 65536, 32768, 32768};
    for (size_t i = 0; i < std::size(in); i++) EXPECT_EQ(RoundPower2(in[i]), out[i]) << in[i];
    EXPECT_EQ(ToFloat(0.1f), double(0.1f));
}

TEST(TranTexts, Ran1RestartsFromANegativeSeed) {
    std::vector<float> a, b;
    a.push_back(ran1(-7));
    for (int i = 0; i < 999; i++) a.push_back(ran1(1));
    b.push_back(ran1(-7));
    for (int i = 0; i < 999; i++) b.push_back(ran1(1));
    EXPECT_EQ(a, b);
    double mean = 0.0;
    for (float x : a) {
        ASSERT_GT(x, 0.0f);
        ASSERT_LT(x, 1.0f);
        mean += x / 1000.0;
    }
    EXPECT_NEAR(mean, 0.5, 0.05);
    EXPECT_NE(ran1(-8), a[0]);
}

}  // namespace
