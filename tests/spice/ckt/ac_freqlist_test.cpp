// Frequency lists of the AC and noise jobs, their parameters, and the texts of the AC
// analysis (frequency strings, status line, companion file name).
#include "ac_fixture.h"

#include <gmock/gmock.h>

#include <cmath>
#include <vector>

namespace ckttest {
namespace {

using ::testing::HasSubstr;

// One row of the table that the AC and the noise test both run. The kind goes unchanged into the
// job's step type, so its numbers have to stay equal to the AC_ constants.
struct Sweep {
    const char* what;
    int kind;  // 0 none given, 1 dec, 2 oct, 3 lin, 4 list
    int points;
    double start, stop;
    std::vector<double> list;      // the list of a list sweep
    std::vector<double> expected;  // empty: only the count and the ends are checked
    // The length PreInitACan and PreInitNOISE must return, counted after duplicates are dropped:
    // {3, 1, 2, 2} gives 3.
    int count;
};

const std::vector<Sweep>& Sweeps() {
    // Worked counts: 10 points per decade over the three decades 1..1k give 3 * 10 + 1 = 31, both
    // ends included. One point per octave up to 10 gives 1, 2, 4, 8 and then the stop itself. With
    // a stop of 8.05 the step from 8 would be tiny, so 8.05 takes the place of 8 and four points
    // remain.
    static const std::vector<Sweep> sweeps = {
        {"decade 10/dec 1..1k", 1, 10, 1, 1000, {}, {}, 31},
        {"octave 1/oct 1..10", 2, 1, 1, 10, {}, {1, 2, 4, 8, 10}, 5},
        {"octave short last step replaces 8", 2, 1, 1, 8.05, {}, {1, 2, 4, 8.05}, 4},
        {"octave is the default kind", 0, 1, 1, 8.05, {}, {1, 2, 4, 8.05}, 4},
        {"linear 5 points", 3, 5, 10, 20, {}, {10, 12.5, 15, 17.5, 20}, 5},
        {"linear 1 point", 3, 1, 10, 20, {}, {10}, 1},
        {"linear 0 points means 10", 3, 0, 1, 10, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 10},
        {"linear start = stop", 3, 7, 5, 5, {}, {5}, 1},
        {"decade start = stop", 1, 7, 5, 5, {}, {5}, 1},
        {"start above stop is exchanged", 3, 3, 20, 10, {}, {10, 15, 20}, 3},
        {"linear rounding never leaves a short last step", 3, 11, 0.1, 1.1, {}, {}, 11},
        {"list sorted, duplicates removed", 4, 0, 0, 0, {3, 1, 2, 2}, {1, 2, 3}, 3},
        {"list of equal points", 4, 0, 0, 0, {7, 7, 7}, {7}, 1},
    };
    return sweeps;
}

// The job's list ends in ReleaseFreqList, so the job gets its own heap block and not the data of
// the static table. An empty vector still gets room for one value, which keeps malloc from being
// asked for zero bytes.
Real* HeapCopy(const std::vector<double>& v) {
    Real* p = static_cast<Real*>(std::malloc(sizeof(Real) * (v.size() ? v.size() : 1)));
    for (size_t i = 0; i < v.size(); i++) p[i] = v[i];
    return p;
}

// Takes start and stop as the job holds them after the call, not as the row gave them. The row of
// one linear point from 10 to 20 has the list {10}, so its stop must have become 10 as well, and a
// list row takes both ends from its sorted values.
void CheckList(const Sweep& s, const Real* list, int count, Real start, Real stop) {
    // A wrong count ends this function before the loops index the list with it. It does not end
    // the calling test, which goes on to its own checks.
    ASSERT_EQ(s.count, count);
    if (!s.expected.empty()) {
        for (int i = 0; i < count; i++)
            EXPECT_NEAR(s.expected[i], list[i], 1e-12 * s.expected[i]) << i;
    }
    // Strictly less, so this one loop shows both the order and the absence of duplicates.
    for (int i = 1; i < count; i++) EXPECT_LT(list[i - 1], list[i]) << i;
    EXPECT_EQ(list[0], start);
    EXPECT_EQ(list[count - 1], stop);
}

TEST(FrequencyList, AcSweepsBecomeAscendingLists) {
    for (const Sweep& s : Sweeps()) {
        SCOPED_TRACE(s.what);
        // A fresh zeroed job for each row: the call rewrites the step type, the ends and the list,
        // and a reused job would enter the next row as a list sweep.
        sACAN job{};
        job.ACstepType = s.kind;
        job.ACnumberSteps = s.points;
        job.ACstartFreq = s.start;
        job.ACstopFreq = s.stop;
        if (s.kind == AC_LIST) {
            job.ACfreqList = HeapCopy(s.list);
            job.ACnumFreqs = int(s.list.size());
        }
        // Taken from the row because the job says AC_LIST for every kind once PreInitACan has run.
        // Rows of kind 0 expect the same flag as octave and decade.
        const int lin = s.kind == AC_LINEAR || s.kind == AC_LIST;
        EXPECT_EQ(s.count, PreInitACan(&job));
        CheckList(s, job.ACfreqList, job.ACnumFreqs, job.ACstartFreq, job.ACstopFreq);
        EXPECT_EQ(AC_LIST, job.ACstepType);
        EXPECT_EQ(lin ? 0x400 : 0x800, job.ACscaleFlags);
        acdetail::ReleaseFreqList(&job.ACfreqList);
    }
}

// Runs the rows of the AC test through PreInitNOISE and expects the same counts, points and ends,
// so a change to a row changes what both analyses must do.
TEST(FrequencyList, NoiseSweepsFollowTheSameRules) {
    for (const Sweep& s : Sweeps()) {
        SCOPED_TRACE(s.what);
        NOISEAN job{};
        job.JOBtype = ANAL_NOISE;
        job.NstepType = s.kind;
        job.NnumSteps = s.points;
        job.NstartFreq = s.start;
        job.NstopFreq = s.stop;
        if (s.kind == AC_LIST) {
            job.NfreqList = HeapCopy(s.list);
            job.NnumFreqs = int(s.list.size());
        }
        EXPECT_EQ(s.count, PreInitNOISE(&job));
        CheckList(s, job.NfreqList, job.NnumFreqs, job.NstartFreq, job.NstopFreq);
        EXPECT_EQ(AC_LIST, job.NstepType);
        acdetail::ReleaseFreqList(&job.NfreqList);
    }
}

TEST(FrequencyList, DecadeSweepPointsAreTheRatioPowers) {
    sACAN job{};
    job.ACstepType = AC_DECADE;
    job.ACnumberSteps = 10;
    job.ACstartFreq = 1;
    job.ACstopFreq = 1000;
    ASSERT_EQ(31, PreInitACan(&job));
    EXPECT_NEAR(std::pow(10.0, 0.1), job.ACfreqRatio, 1e-15);
    for (int i = 0; i < 31; i++) EXPECT_NEAR(std::pow(10.0, i / 10.0), job.ACfreqList[i], 1e-9);
    // The other points may carry rounding from the ratio, but the last must be exactly the stop
    // frequency.
    EXPECT_EQ(1000.0, job.ACfreqList[30]);
    acdetail::ReleaseFreqList(&job.ACfreqList);
}

TEST(FrequencyList, OversizedDecadeSweepIsThinnedOnceForAcAndNoise) {
    // Must exist before the first call that logs, since it redirects cp_out only while it lives.
    LogCapture log;
    sACAN ac{};
    ac.ACstepType = AC_DECADE;
    ac.ACnumberSteps = 100000;  // 300,001 points over 3 decades: above the AC limit
    ac.ACstartFreq = 1;
    ac.ACstopFreq = 1000;
    const int n = PreInitACan(&ac);
    // Each thinning step keeps 15/16 of the points per decade, rounded. At 87891 the sweep would
    // still have 3 * 87891 + 1 = 263674 points, above 262141; at 82398 it has 247195, which fits.
    EXPECT_LE(n, 262141);
    EXPECT_GT(n, 200000);
    EXPECT_EQ(1000.0, ac.ACfreqList[n - 1]);
    // 100000 -> 93750 -> 87891 -> 82398 points per decade.
    EXPECT_EQ(82398, ac.ACnumberSteps);
    const std::string text = log.Text();
    EXPECT_EQ(text, "Number of points per decade reduced from 100000 to 82398.\n");
    acdetail::ReleaseFreqList(&ac.ACfreqList);

    NOISEAN nz{};
    nz.JOBtype = ANAL_NOISE;
    nz.NstepType = AC_DECADE;
    nz.NnumSteps = 100000;
    nz.NstartFreq = 1;
    nz.NstopFreq = 1000;
    EXPECT_EQ(n, PreInitNOISE(&nz));
    EXPECT_EQ(82398, nz.NnumSteps);
    // Text returns the whole log from its beginning, so after the noise run the same line must
    // stand there twice.
    EXPECT_EQ(text + text, log.Text());
    acdetail::ReleaseFreqList(&nz.NfreqList);
}

// The setters store one checked count: the most negative one (a card's -3e9) is the largest,
// which both analyses thin to the same list instead of counting toward 0 Hz.
TEST(FrequencyList, MostNegativeCountIsTheLargestForAcAndNoise) {
    LogCapture log;
    sACAN ac{};
    uIFvalue v{};
    v.iValue = INT_MIN;
    // The size of INT_MIN does not fit an int, so the setter has to settle on INT_MAX; a plain
    // negation would overflow.
    ASSERT_EQ(0, ACsetParm(nullptr, &ac, 6, &v));
    EXPECT_EQ(INT_MAX, ac.ACnumberSteps);
    NOISEAN nz{};
    v.iValue = INT_MIN;
    ASSERT_EQ(0, NsetParm(nullptr, &nz, 6, &v));
    EXPECT_EQ(INT_MAX, nz.NnumSteps);
    ac.ACstepType = AC_DECADE;
    ac.ACstartFreq = 1e3;
    ac.ACstopFreq = 1e4;
    nz.NstepType = AC_DECADE;
    nz.NstartFreq = 1e3;
    nz.NstopFreq = 1e4;
    const int n = PreInitACan(&ac);
    EXPECT_LE(n, 262141);
    EXPECT_EQ(n, PreInitNOISE(&nz));
    EXPECT_EQ(ac.ACnumberSteps, nz.NnumSteps);
    EXPECT_EQ(1e4, nz.NfreqList[n - 1]);
    acdetail::ReleaseFreqList(&ac.ACfreqList);
    acdetail::ReleaseFreqList(&nz.NfreqList);
}

TEST(FrequencyList, OversizedAcLinearSweepIsCutAndLogged) {
    LogCapture log;
    sACAN ac{};
    ac.ACstepType = AC_LINEAR;
    ac.ACnumberSteps = 300000;
    ac.ACstartFreq = 1;
    ac.ACstopFreq = 300000;
    EXPECT_EQ(262140, PreInitACan(&ac));
    // The last point is still the stop frequency: the cut keeps the range and widens the spacing,
    // from 1 Hz to about 299999 / 262139 = 1.144 Hz when spread evenly.
    EXPECT_EQ(300000.0, ac.ACfreqList[262139]);
    EXPECT_EQ("Number of points reduced from 300000 to 262140.\n", log.Text());
    acdetail::ReleaseFreqList(&ac.ACfreqList);
}

TEST(FrequencyList, RemoveDuplicateDropsTheNextEntry) {
    Real list[] = {1, 2, 2, 3};
    int count = 4;
    // The array is closed up in place and the count lowered through the pointer: {1, 2, 2, 3} with
    // 4 becomes {1, 2, 3} with 3.
    RemoveDuplicate(1, list, &count);
    ASSERT_EQ(3, count);
    EXPECT_EQ(1, list[0]);
    EXPECT_EQ(2, list[1]);
    EXPECT_EQ(3, list[2]);
    const Real a = 1, b = 2;
    // A three-way comparison through pointers, the form qsort takes.
    EXPECT_EQ(-1, freqCmp(&a, &b));
    EXPECT_EQ(1, freqCmp(&b, &a));
    EXPECT_EQ(0, freqCmp(&a, &a));
}

TEST(FrequencyList, BadJobsEndTheRun) {
    sACAN ac{};
    ac.ACstepType = 9;
    ac.ACstartFreq = 1;
    ac.ACstopFreq = 2;
    // An internal error in the double build; the extended one builds no list.
    EXPECT_EQ(Build::kExtended, FatalText([&] { PreInitACan(&ac); }).empty());
    NOISEAN nz{};
    nz.NstepType = 9;
    nz.NstartFreq = 1;
    nz.NstopFreq = 2;
    // FatalText returns an empty string when the function returns normally, so any text at all
    // means the run was ended, here in both builds.
    EXPECT_NE("", FatalText([&] { PreInitNOISE(&nz); }));
    // A start that was never set would be counted from 0 without end.
    sACAN unset{};
    unset.ACstepType = AC_DECADE;
    unset.ACstopFreq = 1e3;
    EXPECT_EQ("Frequency must be positive definite for AC analysis\nCheck .ac command syntax",
              FatalText([&] { PreInitACan(&unset); }));
    NOISEAN nunset{};
    nunset.NstepType = AC_LINEAR;
    // The stop stays 0 from the zeroed job. It is refused, not exchanged with the start as the 20
    // to 10 row of the table is.
    nunset.NstartFreq = 1;
    EXPECT_EQ("Frequency of 0Hz is invalid", FatalText([&] { PreInitNOISE(&nunset); }));
}

TEST(FrequencyList, NegativeNoisePointCountIsItsSize) {
    NOISEAN nz{};
    nz.NstepType = AC_DECADE;
    // Written straight into the job, so PreInitNOISE itself has to take the size: 2 points per
    // decade over the two decades 1..100 make 2 * 2 + 1 = 5.
    nz.NnumSteps = -2;  // the noise setter stores the count as given
    nz.NstartFreq = 1;
    nz.NstopFreq = 100;
    EXPECT_EQ(5, PreInitNOISE(&nz));
    EXPECT_EQ(2, nz.NnumSteps);
    acdetail::ReleaseFreqList(&nz.NfreqList);
}

// ---- Parameters -----------------------------------------------------------------------------

TEST(AcParameters, SetAndAsk) {
    sACAN job{};
    uIFvalue v{};
    struct Row {
        int id;
        int kind;
    };
    // The id alone selects the kind. The value passed along is 0 at each of these calls, and the
    // three kinds exclude each other: asking gives 1 for the one set last and 0 for the others.
    for (Row r : {Row{1, AC_DECADE}, Row{2, AC_OCTAVE}, Row{3, AC_LINEAR}}) {
        EXPECT_EQ(0, ACsetParm(nullptr, &job, r.id, &v));
        EXPECT_EQ(r.kind, job.ACstepType);
        for (int ask = 1; ask <= 3; ask++) {
            ASSERT_EQ(0, ACaskQuest(nullptr, &job, ask, &v));
            EXPECT_EQ(ask == r.id ? 1 : 0, v.iValue);
        }
    }
    v.iValue = -25;
    EXPECT_EQ(0, ACsetParm(nullptr, &job, 6, &v));
    EXPECT_EQ(25, job.ACnumberSteps);
    v.rValue = 1e3;
    EXPECT_EQ(0, ACsetParm(nullptr, &job, 5, &v));
    ASSERT_EQ(0, ACaskQuest(nullptr, &job, 5, &v));
    EXPECT_EQ(1e3, v.rValue);
    EXPECT_EQ(-1, ACsetParm(nullptr, &job, 8, &v));
    EXPECT_EQ(-1, ACsetParm(nullptr, &job, 0, &v));
    // Id 7 sets the list but cannot be asked for.
    EXPECT_EQ(-1, ACaskQuest(nullptr, &job, 7, &v));
}

TEST(AcParameters, BadValuesEndTheRun) {
    sACAN job{};
    uIFvalue v{};
    for (double f : {0.0, -1.0}) {
        v.rValue = f;
        for (int id : {4, 5})
            EXPECT_EQ("Frequency must be positive definite for AC analysis\nCheck .ac command syntax",
                      FatalText([&] { ACsetParm(nullptr, &job, id, &v); }));
    }
    v.v.numValue = 0;
    // Comes from malloc because the setter takes over the vector and frees it even on the path
    // that ends in the fatal error.
    v.v.vec.rVec = static_cast<Real*>(std::malloc(sizeof(Real)));
    EXPECT_EQ("Missing frequency points after LIST in .AC statement.",
              FatalText([&] { ACsetParm(nullptr, &job, 7, &v); }));
    EXPECT_EQ(nullptr, job.ACfreqList);  // the empty vector was freed
}

TEST(NoiseParameters, SetAndAsk) {
    NOISEAN job{};
    uIFvalue v{};
    sCKTnode out{}, ref{};
    v.nValue = &out;
    EXPECT_EQ(0, NsetParm(nullptr, &job, 1, &v));
    v.nValue = &ref;
    EXPECT_EQ(0, NsetParm(nullptr, &job, 2, &v));
    char src[] = "v1";
    v.sValue = src;
    EXPECT_EQ(0, NsetParm(nullptr, &job, 3, &v));
    EXPECT_EQ(&out, job.NoutputNode);
    EXPECT_EQ(&ref, job.NoutputRef);
    // The setter keeps the pointers it was given, so the nodes and the name must outlive the use
    // of the job.
    EXPECT_EQ(src, job.NinputSrc);
    for (int id : {9, 10, 11}) {
        EXPECT_EQ(0, NsetParm(nullptr, &job, id, &v));
        for (int ask : {9, 10, 11}) {
            ASSERT_EQ(0, NaskQuest(nullptr, &job, ask, &v));
            EXPECT_EQ(ask == id ? 1 : 0, v.iValue);
        }
    }
    ASSERT_EQ(0, NaskQuest(nullptr, &job, 1, &v));
    EXPECT_EQ(&out, v.nValue);
    // The ids differ between the analyses: the list is 7 for AC but 8 for noise, where setting 7
    // is refused.
    EXPECT_EQ(-1, NsetParm(nullptr, &job, 7, &v));
    EXPECT_EQ(-1, NsetParm(nullptr, &job, 12, &v));
    EXPECT_EQ(Build::kExtended ? -1 : 1, NaskQuest(nullptr, &job, 7, &v));  // each build's answer
    EXPECT_EQ(Build::kExtended ? -1 : 1, NaskQuest(nullptr, &job, 8, &v));

    v.rValue = 0.0;
    EXPECT_EQ("Frequency of 0Hz is invalid", FatalText([&] { NsetParm(nullptr, &job, 4, &v); }));
    v.v.numValue = 0;
    // With a count of 0 the pointer may be null, so the count has to be tested before the vector
    // is read.
    v.v.vec.rVec = nullptr;
    EXPECT_EQ("Missing frequency points after LIST in .NOISE statement.",
              FatalText([&] { NsetParm(nullptr, &job, 8, &v); }));
}

TEST(AnalysisTables, ListAndNoiseNodesAreDeclaredAsWhatTheyCarry) {
    auto type = [](const sAnalysisInfo& a, const char* keyword) {
        for (int i = 0; i < a.numParms; i++)
            if (std::strcmp(a.parms[i].keyword, keyword) == 0) return int(a.parms[i].dataType);
        // A missing keyword gives -1, which then fails the comparison with the expected type.
        return -1;
    };
    // The setters read the list from the vector member of the value and the nodes from its node
    // member, so the declared type has to name the member that is filled.
    EXPECT_EQ(IF_REALVEC, type(ACinfo, "list"));
    EXPECT_EQ(IF_REALVEC, type(NOISEinfo, "list"));
    EXPECT_EQ(IF_NODE, type(NOISEinfo, "output"));
    EXPECT_EQ(IF_NODE, type(NOISEinfo, "outputref"));
    EXPECT_TRUE(ACinfo.setParm && ACinfo.an_func);
    EXPECT_TRUE(NOISEinfo.setParm && NOISEinfo.an_func);
    // A job block of the declared size must hold the whole struct, or its last fields would lie
    // outside it.
    EXPECT_GE(ACinfo.size, int(sizeof(sACAN)));
    EXPECT_GE(NOISEinfo.size, int(sizeof(NOISEAN)));
}

// ---- Texts ----------------------------------------------------------------------------------

TEST(AcTexts, NiceFreqString) {
    struct Row {
        double f;
        const char* text;
    };
    // Zero has a text of its own; other values are scaled by steps of 1000, so 999 stays in Hz
    // while 0.25 becomes 250 mHz. The micro sign is the single byte B5, and the comparison is by
    // bytes, so a UTF-8 sign would not match.
    const Row rows[] = {
        {0, "<DC>"},          {1500, "1.5 KHz"},       {1, "1 Hz"},
        {999, "999 Hz"},      {0.25, "250 mHz"},       {2.5e-4, "250 \xB5Hz"},
        {3e-8, "30 nHz"},     {4e-11, "40 pHz"},       {5e-14, "50 fHz"},
        {6e-17, "60 aHz"},    {2e6, "2 MHz"},          {3e9, "3 GHz"},
        {4e12, "4 THz"},      {5e15, "5 PHz"},         {6e18, "6 EHz"},
    };
    char buffer[32];
    for (const Row& r : rows) EXPECT_STREQ(r.text, NiceFreqString(r.f, buffer)) << r.f;
}

TEST(AcTexts, StatusBar) {
    // The status line takes no arguments and reads these globals, so they are set first: step 5 of
    // 20 gives 25.0%.
    CurrentAnalysisFreq = 1500;
    CurrentAnalysisFreqStep = 5;
    NfreqSteps = 20;
    EXPECT_STREQ("Frequency = 1.5 KHz  25.0% done", AC_StatusBar());
}

TEST(AcTexts, CompanionOperatingPointFileName) {
    struct Row {
        const char* raw;
        const char* op;
    };
    // A suffix is replaced, not extended, and only a dot after the last slash starts one. An empty
    // name stays empty.
    const Row rows[] = {
        {"run.raw", "run.op.raw"},
        {"/a.b/run.raw", "/a.b/run.op.raw"},
        {"/a.b/run", "/a.b/run.op.raw"},  // a folder's '.' is no suffix
        {"run", "run.op.raw"},
        {"", ""},
    };
    for (const Row& r : rows) EXPECT_STREQ(r.op, DotOpRawDataFile(r.raw)) << r.raw;
    EXPECT_STREQ("", DotOpRawDataFile(nullptr));
    const std::string fits(1016, 'x');  // 1016 + ".op.raw" = 1023 characters
    EXPECT_EQ(fits + ".op.raw", DotOpRawDataFile((fits + ".raw").c_str()));
    // One character more would make 1024 without the terminating zero. The answer is then an empty
    // name, not a shortened one that could point to another file.
    const std::string longer(1017, 'x');
    EXPECT_STREQ("", DotOpRawDataFile((longer + ".raw").c_str()));
}

}  // namespace
}  // namespace ckttest
