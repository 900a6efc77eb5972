/*
 * Checks how a data set read from a raw file is divided into runs, and how the parameters of those
 * runs are parsed from text. The fixture turns a list of abscissa values into a file, reads it
 * back and queries the resulting set. Queries on runs need the abscissa in memory, so it is loaded
 * first unless a test opts out. The last tests need no data set: they pass step lines to the
 * parser, directly or through a log file.
 */
#include <vector>

#include "rawtestfile.h"
#include "waveform/rawdataset.h"

namespace {

class RawSteps : public RawFileTest {
protected:
    // A real set whose abscissa is x, with the given flag words, abscissa loaded.
    std::unique_ptr<CRawSimDataSet> Set(const std::vector<double>& x, const char* flags,
                                        bool loadAbscissa = true) {
        TestRaw r;
        r.flags = flags;
        r.vars = TestVars(2);
        for (double v : x) r.rows.push_back({v, 2 * v});
        bool ok = false;
        // The counter gives each set of a test its own file. A set may return to its file later
        // for a column, so a shared name would change the data under an earlier set.
        auto set = Read(Write(r.Bytes(), "s" + std::to_string(++m_count)), &ok);
        EXPECT_TRUE(ok) << m_lastError;
        if (loadAbscissa) {
            EXPECT_TRUE(set->ReadMissingPaneTraces(false));
        }
        return set;
    }
    int m_count = 0;
};

// Runs count from 0 in GetStep and StartOfStep but from 1 in GetStepLimits. EndOfThisStep,
// RealEndOfStep and RealStartOfStep take a point instead: point 4 lies in the second run, so its
// start is 3.
TEST_F(RawSteps, TwoForwardRuns) {
    auto set = Set({0, 1, 2, 0, 1, 2}, " real forward stepped");
    EXPECT_TRUE(set->ForwardData());
    EXPECT_EQ(set->GetNsteps(), 2);
    EXPECT_EQ(set->GetStep(0), 0u);
    EXPECT_EQ(set->GetStep(2), 0u);
    EXPECT_EQ(set->GetStep(3), 1u);
    EXPECT_EQ(set->GetStep(5), 1u);
    EXPECT_EQ(set->GetStep(6), 0u);  // beyond the points
    EXPECT_EQ(set->StartOfStep(0), 0u);
    EXPECT_EQ(set->StartOfStep(1), 3u);
    EXPECT_EQ(set->StartOfStep(2), 5u);  // no such run: the last point
    EXPECT_EQ(set->EndOfThisStep(0), 2u);
    EXPECT_EQ(set->EndOfThisStep(3), 5u);
    EXPECT_EQ(set->RealEndOfStep(1), 2u);
    EXPECT_EQ(set->RealStartOfStep(4), 3u);
    EXPECT_EQ(set->RealStartOfStep(2), 0u);

    unsigned long first = 99, last = 99;
    EXPECT_EQ(set->GetStepLimits(1, &first, &last), 1);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(last, 2u);
    EXPECT_EQ(set->GetStepLimits(2, &first, &last), 2);
    EXPECT_EQ(first, 3u);
    EXPECT_EQ(last, 5u);
    // A run past the last one returns the run count, 2, and sets both limits to the last point.
    EXPECT_EQ(set->GetStepLimits(3, &first, &last), 2);
    EXPECT_EQ(first, 5u);
    EXPECT_EQ(last, 5u);
}

TEST_F(RawSteps, RepeatedFirstPointOfARun) {
    // The abscissa falls back at point 3 and repeats its 0 at point 4: the run starts at the later
    // one, and the repeat adds no run.
    auto set = Set({0, 1, 2, 0, 0, 1, 2}, " real forward stepped");
    EXPECT_EQ(set->StartOfStep(1), 4u);
    EXPECT_EQ(set->GetNsteps(), 2);
}

TEST_F(RawSteps, DirectionFromFlagsAndData) {
    auto reverse = Set({5, 4, 3, 5, 4, 3}, " real reverse stepped");
    EXPECT_FALSE(reverse->ForwardData());
    EXPECT_EQ(reverse->GetNsteps(), 2);
    EXPECT_EQ(reverse->StartOfStep(1), 3u);

    // No direction flag: the first change decides.
    auto falling = Set({5, 5, 4, 3, 5, 4, 3}, " real stepped");
    EXPECT_FALSE(falling->ForwardData());
    EXPECT_EQ(falling->GetNsteps(), 2);
    EXPECT_EQ(falling->EndOfThisStep(1), 3u);

    auto flat = Set({1, 1, 1}, " real stepped");
    EXPECT_TRUE(flat->ForwardData());
    EXPECT_EQ(flat->GetNsteps(), 1);

    auto monotonic = Set({0, 1, 2, 3, 4, 5, 6}, " real forward stepped");
    EXPECT_EQ(monotonic->GetNsteps(), 1);
}

TEST_F(RawSteps, FirstRunOfOnePoint) {
    // Falling from 3 to 0 ends a run in forward data, so point 0 is a run by itself.
    auto set = Set({3, 0, 1, 2}, " real forward stepped");
    EXPECT_EQ(set->RealStartOfStep(1), 1u);
    EXPECT_EQ(set->GetStep(1), 1u);
    EXPECT_EQ(set->GetNsteps(), 2);
}

TEST_F(RawSteps, SetThatIsNotStepped) {
    // Without the stepped word the fall at point 3 is ignored: the set has no runs and its end is
    // the last point, 5.
    auto set = Set({0, 1, 2, 0, 1, 2}, " real forward");
    EXPECT_EQ(set->GetNsteps(), 0);
    unsigned long first = 7, last = 7;
    EXPECT_EQ(set->GetStepLimits(2, &first, &last), 0);
    EXPECT_EQ(first, 7u);
    EXPECT_EQ(set->EndOfThisStep(1), 5u);
    EXPECT_EQ(set->StartOfStep(1), 0u);
    EXPECT_EQ(set->GetStep(4), 0u);
}

TEST_F(RawSteps, GetNstepsLoadsTheAbscissa) {
    auto set = Set({0, 1, 2, 0, 1, 2, 0, 1}, " real forward stepped", false);
    ASSERT_FALSE(set->ColumnLoaded(0));
    EXPECT_EQ(set->GetNsteps(), 3);
    EXPECT_TRUE(set->ColumnLoaded(0));
    EXPECT_TRUE(set->m_vars[0].flags & VAR_WANTED);

    // Queries without the abscissa give their fixed answers instead of reading nothing.
    auto bare = Set({0, 1, 2, 0, 1, 2, 0, 1}, " real forward stepped", false);
    EXPECT_EQ(bare->EndOfThisStep(2), 7u);
    EXPECT_EQ(bare->RealEndOfStep(2), 0u);
    EXPECT_EQ(bare->StartOfStep(1), 0u);
    EXPECT_EQ(bare->GetStep(3), 0u);
}

TEST_F(RawSteps, ComplexRuns) {
    TestRaw r;
    r.plot = "AC Analysis";
    r.flags = " complex forward log stepped";
    r.vars = TestVars(2);
    // The real part of the first column marks the runs; the final 10 makes a third run of the
    // single point 6.
    for (double f : {10.0, 100.0, 1000.0, 10.0, 100.0, 1000.0, 10.0})
        r.crows.push_back({{f, 0.0}, {1.0, -1.0}});
    bool ok = false;
    auto set = Read(Write(r.Bytes()), &ok);
    ASSERT_TRUE(ok) << m_lastError;
    EXPECT_EQ(set->GetNsteps(), 3);
    EXPECT_EQ(set->CplxEndOfStep(0), 2u);
    EXPECT_EQ(set->CplxEndOfStep(4), 5u);
    unsigned long first = 0, last = 0;
    EXPECT_EQ(set->GetStepLimits(3, &first, &last), 3);
    EXPECT_EQ(first, 6u);
    EXPECT_EQ(last, 6u);
    EXPECT_EQ(set->GetStep(4), 1u);
}

}  // namespace

#include "waveform/stepinfo.h"

namespace {

TEST(StepInfo, DescriptionOfARun) {
    sStepInfo* info = nullptr;
    // The first call allocates the table through the null pointer, and the later ones add a run to
    // it.
    ParseOneStep(&info, "r=1000 cload=1e-11");
    ParseOneStep(&info, "r=2000 cload=2e-11");
    ParseOneStep(&info, "r=3000");  // an absent value is 0
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->nParams, 2);
    EXPECT_EQ(info->nRuns, 3);
    EXPECT_STREQ(StepInfoStr(info, 0), "R=1K Cload=10p  (Run: 1/3)");
    EXPECT_STREQ(StepInfoStr(info, 2), "R=3K Cload=0  (Run: 3/3)");
    EXPECT_STREQ(StepInfoStr(info, 3), "  (Run: 4/3)");  // no such run: no values
    DestroyStepInfo(info);
    DestroyStepInfo(nullptr);

    info = nullptr;
    // A value without a name at the start of the line creates no table, although b=2 follows.
    ParseOneStep(&info, " = 5 b=2");
    EXPECT_EQ(info, nullptr);
    // At most six parameters are kept, so g is dropped.
    ParseOneStep(&info, "a=1 b=2 c=3 d=4 e=5 f=6 g=7");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->nParams, 6);
    EXPECT_STREQ(info->names[5], "f");
    EXPECT_EQ(info->values[5], 6.0);
    DestroyStepInfo(info);
}

class StepLog : public RawFileTest {};

// Two of the four step lines count: the word must be lowercase and start the line, which rules out
// r=9 and r=8. Other lines in between do not end the search.
TEST_F(StepLog, ReadStepsFromALog) {
    std::string log = Write("Circuit: * test\r\n.step r=1\r\n.STEP r=9\n  .step r=8\n"
                            "Date: today\n.step r=2k\n", "a.log");
    sStepInfo* info = ReadSteps(log.c_str());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->nParams, 1);
    EXPECT_EQ(info->nRuns, 2);
    EXPECT_EQ(info->values[0], 1.0);
    EXPECT_EQ(info->values[1], 2.0);  // no engineering suffixes
    DestroyStepInfo(info);

    EXPECT_EQ(ReadSteps(Write("Circuit: x\n.stepped\n", "b.log").c_str()), nullptr);
    EXPECT_EQ(ReadSteps(PathFor("missing.log").c_str()), nullptr);
}

}  // namespace
