// The .step record: point lists, the odometer, the step texts and applying a step to a deck.
#include "spice/precision.h"

#include "spice/ckt/stepdefs.h"

#include "ckt_fixture.h"

#include "foundation/miscutil.h"
#include "spice/fte/outplot.h"
#include "spice/fte/param.h"
#include "spice/inp/inpdot.h"
#include "spice/shared/reader/card.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace SPICE_NS;
using ckttest::FatalText;
using ckttest::LogCapture;

// A zeroed STEP record as the parser makes it.
STEP* NewStep() {
    // Zeroed memory means that a parameter left unset reads as null or 0, which the default cases
    // below depend on. The tests release the record with FreeSTEP.
    auto* s = static_cast<STEP*>(std::calloc(1, sizeof(STEP)));
    s->JOBtype = ANAL_STEP;
    // The name is a string literal, so nothing may write to it or free it.
    s->JOBname = const_cast<char*>(".STEP Command");
    return s;
}

// Hands the setter a fresh heap copy that is not freed here, so the record never points into the
// caller's literal. A failed ASSERT leaves only this helper; the test itself goes on.
void Text(STEP* s, int id, const char* text) {
    uIFvalue v;
    v.sValue = strdup(text);
    ASSERT_EQ(0, STEPsetParm(nullptr, s, id, &v));
}
void Number(STEP* s, int id, Real x) {
    uIFvalue v;
    v.rValue = x;
    ASSERT_EQ(0, STEPsetParm(nullptr, s, id, &v));
}
// Ids set this way are switches: choosing a sweep kind means sending 1 to the id of that kind.
void Flag(STEP* s, int id) {
    uIFvalue v;
    v.iValue = 1;
    ASSERT_EQ(0, STEPsetParm(nullptr, s, id, &v));
}
// Passes the length together with a malloc'ed array that is not freed here. An empty vector
// becomes length 0 with a null pointer, which is how the "empty list" case reaches STEPinit.
void List(STEP* s, int id, std::vector<Real> values) {
    uIFvalue v;
    v.v.numValue = int(values.size());
    v.v.vec.rVec = values.empty() ? nullptr
                                  : static_cast<Real*>(std::malloc(values.size() * sizeof(Real)));
    for (size_t i = 0; i < values.size(); ++i) v.v.vec.rVec[i] = values[i];
    ASSERT_EQ(0, STEPsetParm(nullptr, s, id, &v));
}

// Id offset of a sweep: 0, 11, 21.
int Base(int level) { return level == 0 ? 0 : (level == 1 ? 11 : 21); }

// A ".param r" sweep at the level: kind 0 none, else SWEEP_ kind; list for SWEEP_LIST.
void ParamSweep(STEP* s, int level, const char* param, int kind, Real start, Real stop,
                Real step, std::vector<Real> list = {}) {
    // Ids run in blocks of ten: 1 to 10 for the first sweep, 12 to 21 for the second and 22 to 31
    // for the third. Within a block +1 is the name, +2 the model, +3 the parameter, +4 start, +5
    // stop, +6 increment, +7 to +9 the kind and +10 the list. The start of the second sweep is
    // thus 11 + 4 = 15.
    const int b = Base(level);
    Text(s, b + 1, "param");
    Text(s, b + 3, param);
    // A list carries its own points, so start, stop and increment are left unset.
    if (kind == SWEEP_LIST) {
        List(s, b + 10, list);
        return;
    }
    // Kind 0 matches none of these lines, and neither does a value above SWEEP_LIST. The record
    // then keeps kind 0, and a test that wants a bad kind must write the field itself.
    if (kind == SWEEP_LIN) Flag(s, b + 7);
    if (kind == SWEEP_OCT) Flag(s, b + 8);
    if (kind == SWEEP_DEC) Flag(s, b + 9);
    Number(s, b + 4, start);
    Number(s, b + 5, stop);
    // A zero increment is not sent at all, so 0 in a test case means "no increment written" and
    // brings out the default spacing.
    if (step != 0.0) Number(s, b + 6, step);
}

// Copies the generated points. Call it only after STEPinit has succeeded, since it reads
// count[level] values through the pointer in the record.
std::vector<Real> Points(const STEP* s, int level) {
    return std::vector<Real>(s->values[level], s->values[level] + s->count[level]);
}

// Gives each test an empty record and resets the globals that the step code shares: SkipFreq,
// SteppedOrdinate and the StepInfo text. They are reset before and after, so neither an earlier
// test nor a failing one leaks its settings into the next. Tests must not free the member record,
// because TearDown does.
class StepTest : public ::testing::Test {
protected:
    void SetUp() override {
        SkipFreq = 0;
        SteppedOrdinate = 0;
        ClearStepInfo();
        FreeTrash();
    }
    void TearDown() override {
        FreeSTEP(step);
        ClearStepInfo();
        SkipFreq = 0;
        SteppedOrdinate = 0;
        FreeTrash();
    }
    // Made while the fixture is constructed, so it exists before SetUp runs. GoogleTest builds a
    // new fixture object for each test.
    STEP* step = NewStep();
};

// Ids 0 and 32 lie outside the range, and 11 falls in the gap between the first block (1 to 10)
// and the second (12 to 21). The refused ids leave lastLevel at 0, and after that it only rises:
// setting id 4 after id 15 still leaves 1.
TEST_F(StepTest, SetterRejectsUnknownIdsAndTracksTheLastSweep) {
    uIFvalue v;
    v.rValue = 1.0;
    EXPECT_EQ(-1, STEPsetParm(nullptr, step, 0, &v));
    EXPECT_EQ(-1, STEPsetParm(nullptr, step, 11, &v));
    EXPECT_EQ(-1, STEPsetParm(nullptr, step, 32, &v));
    EXPECT_EQ(0, step->lastLevel);
    Number(step, 15, 2.0);  // start2
    EXPECT_EQ(1, step->lastLevel);
    Number(step, 4, 3.0);  // start1 leaves it
    EXPECT_EQ(1, step->lastLevel);
    EXPECT_EQ(2.0, step->start[1]);
    EXPECT_EQ(3.0, step->start[0]);
}

// ---- Point lists --------------------------------------------------------------------------

struct StepCase {
    // One row of the table. A non-empty expected list means success, and then error is a note to
    // look for in the log, or "" for no check. With an empty expected list, error must equal the
    // fatal text exactly.
    const char* what;
    int level;
    int kind;
    Real start, stop, step;
    std::vector<Real> list;
    std::vector<Real> expected;  // empty: see error
    const char* error;           // fatal text, or a log note that must appear
};

TEST_F(StepTest, PointListsOfEveryKind) {
    const Real kInf = std::numeric_limits<Real>::infinity();
    const Real kNaN = std::numeric_limits<Real>::quiet_NaN();
    const std::vector<Real> none;
    // Each build numbers its internal error for a sweep kind that none of the four is.
    const std::string badKind =
        std::string("                       --- Internal Error ") + (Build::kExtended ? "83" : "5") +
        " ---\nPlease report this problem with all required files to duplicate the crash\n"
        "to the e-mail address on the Help=>About Corvena IV dialog box\n";
    // Five points per decade over the three decades from 1 to 1000 make 15 intervals and so 16
    // points, each 10^(i/5).
    std::vector<Real> dec5;
    for (int i = 0; i <= 15; ++i) dec5.push_back(std::pow(10.0, i / 5.0));
    // Some rows worked through. Steps of 0.3 reach 0.9, and the next, 1.2, is clamped to the stop
    // 1. A decade sweep from 0 to 100 starts at 100/5 = 20; its next point, 200, is clamped to
    // 100. The list {1, 3, 2, 0} has one rise and two falls and comes out descending, while {3, 1,
    // 2, 2} has one of each and comes out ascending. From 0 to 2147483648 in steps of 0.625 is
    // about 3.43597e+09 points, whichever sign the increment had.
    const StepCase cases[] = {
        {"lin by 0.3 ends on stop", 0, SWEEP_LIN, 0, 1, 0.3, none, {0, 0.3, 0.6, 0.9, 1}, ""},
        {"clamped end that repeats stop is dropped", 0, SWEEP_LIN, 0, 1, 0.5, none, {0, 0.5, 1},
         ""},
        {"no kind is linear", 0, 0, 2, 4, 1, none, {2, 3, 4}, ""},
        {"first sweep without increment: 10 intervals", 0, SWEEP_LIN, 0, 10, 0, none,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, ""},
        {"later sweep without increment: 5 intervals", 1, SWEEP_LIN, 0, 10, 0, none,
         {0, 2, 4, 6, 8, 10}, ""},
        {"wrong-sign increment", 0, SWEEP_LIN, 1, 0, 0.25, none, {1, 0.75, 0.5, 0.25, 0},
         ".STEP increment has wrong sign -- fixing...\n"},
        {"one point per decade", 0, SWEEP_DEC, 1, 1000, 1, none, {1, 10, 100, 1000}, ""},
        {"no points per decade uses 5", 0, SWEEP_DEC, 1, 1000, 0, none, dec5, ""},
        {"decade from 0 starts at stop/5", 0, SWEEP_DEC, 0, 100, 1, none, {20, 100}, ""},
        {"decade to 0 stops at start/5", 0, SWEEP_DEC, 100, 0, 1, none, {100, 20}, ""},
        {"octave downward", 0, SWEEP_OCT, 8, 1, 1, none, {8, 4, 2, 1}, ""},
        {"negative points per octave", 0, SWEEP_OCT, 1, 4, -1, none, {1, 2, 4},
         ".STEP: number of steps per OCT/DEC was negative -- fixing...\n"},
        {"log through zero", 0, SWEEP_DEC, -1, 1, 1, none, none,
         "Can't do log sweeps through zero."},
        {"log from and to zero", 0, SWEEP_DEC, 0, 0, 1, none, none,
         "Can't do log sweeps to/from zero."},
        {"increment beyond the range", 0, SWEEP_LIN, 0, 1, 2, none, none,
         ".STEP increment so large that there's only one step."},
        {"equal ends with an increment", 0, SWEEP_LIN, 1, 1, 0.5, none, none,
         ".STEP increment so large that there's only one step."},
        {"equal ends without increment", 0, SWEEP_LIN, 1, 1, 0, none, none,
         ".step \"param r\" has only one data point."},
        {"mixed list sorted ascending, duplicate removed", 0, SWEEP_LIST, 0, 0, 0, {3, 1, 2, 2},
         {1, 2, 3}, "Removed duplicate values listed in .step statement"},
        {"mostly falling list sorted descending", 0, SWEEP_LIST, 0, 0, 0, {1, 3, 2, 0},
         {3, 2, 1, 0}, ""},
        {"monotone list kept as written", 0, SWEEP_LIST, 0, 0, 0, {5, 4, 1}, {5, 4, 1}, ""},
        {"only duplicates", 0, SWEEP_LIST, 0, 0, 0, {5, 5}, none,
         "Only duplicate values listed in .step statement"},
        {"unknown sweep kind", 0, 9, 0, 1, 0.5, none, none, badKind.c_str()},
        {"single list value", 0, SWEEP_LIST, 0, 0, 0, {7}, none,
         ".step \"param r\" has only one data point."},
        {"empty list", 0, SWEEP_LIST, 0, 0, 0, {}, none,
         "Missing points after LIST in .STEP statement."},
        // A sweep that asks for more points than a run may have is refused before its points
        // are made (one of them would otherwise run 100,001 simulations).
        {"a billion points", 0, SWEEP_LIN, -1e9, 2, 1, none, none,
         "Too many .step points (1e+09 in the sweep of \"param r\", more than 262140)."},
        {"a wrong-sign increment beyond 2^31 steps", 1, SWEEP_LIN, 0, 2147483648.0, -0.625, none,
         none, "Too many .step points (3.43597e+09 in the sweep of \"param r\", more than 262140)."},
        {"one more point than the bound", 0, SWEEP_LIN, 0, 262140, 1, none, none,
         "Too many .step points (262141 in the sweep of \"param r\", more than 262140)."},
        {"a million points per decade", 0, SWEEP_DEC, 1, 10, 1e6, none, none,
         "Too many .step points (1e+06 in the sweep of \"param r\", more than 262140)."},
        {"a ratio rounded to 1", 0, SWEEP_DEC, 1, 10, 1e300, none, none,
         ".step \"param r\": the increment does not change the value."},
        {"an increment lost in the first value", 0, SWEEP_LIN, 1e308, 1.1e308, 1, none, none,
         ".step \"param r\": the increment does not change the value."},
        // From an infinite start the increment is -inf and every later point "not a number":
        // 100,001 runs. Neither a range nor a list holds a value beyond the number range.
        {"an infinite start", 0, SWEEP_LIN, kInf, -1, 0, none, none,
         ".step \"param r\": the value inf is not a finite number."},
        {"an infinite stop", 1, SWEEP_DEC, 1, kInf, 1, none, none,
         ".step \"param r\": the value inf is not a finite number."},
        {"an infinite increment", 0, SWEEP_LIN, -1e308, 1e308, kInf, none, none,
         ".step \"param r\": the value inf is not a finite number."},
        {"a list with not a number", 0, SWEEP_LIST, 0, 0, 0, {1, kNaN, 2}, none,
         ".step \"param r\": the value nan is not a finite number."},
        {"a list with minus infinity", 2, SWEEP_LIST, 0, 0, 0, {1, -kInf}, none,
         ".step \"param r\": the value -inf is not a finite number."},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.what);
        // STEPinit rewrites the record, so each case needs one of its own.
        STEP* s = NewStep();
        // Lower sweeps get a two-point list so that the case's level is the one tested.
        for (int k = 0; k < c.level; ++k) ParamSweep(s, k, k == 0 ? "a" : "b", SWEEP_LIST, 0, 0, 0, {1, 2});
        ParamSweep(s, c.level, "r", c.kind, c.start, c.stop, c.step, c.list);
        if (c.kind > SWEEP_LIST) s->kind[c.level] = c.kind;  // a kind that no card sets
        // Opened before STEPinit so that its notes are caught, and inside the loop so that a note
        // from one case cannot satisfy the next.
        LogCapture log;
        int steps = 0;
        // FatalText returns the fatal message, or "" when the call completes. After a fatal error
        // the assignment has not happened and steps is still 0, which is checked below.
        std::string fatal = FatalText([&] { steps = STEPinit(s); });
        if (c.expected.empty()) {
            EXPECT_EQ(c.error, fatal);
            EXPECT_EQ(0, steps);
        } else {
            EXPECT_EQ("", fatal);
            std::vector<Real> got = Points(s, c.level);
            // Must stop here on a mismatch, because the loop below indexes both vectors by the
            // length of one.
            ASSERT_EQ(c.expected.size(), got.size());
            for (size_t i = 0; i < got.size(); ++i)
                EXPECT_NEAR(c.expected[i], got[i],
                            1e-9 * std::max<Real>(1.0, std::fabs(c.expected[i])))
                    << "point " << i;
            // Whatever kind was asked for, a successful STEPinit leaves a plain list, and start
            // becomes its first point. For the decade sweep from 0 that is 20, not the 0 that was
            // written.
            EXPECT_EQ(SWEEP_LIST, s->kind[c.level]);
            EXPECT_EQ(got.front(), s->start[c.level]);
            // The log may hold other text too, so the note only has to occur somewhere in it.
            if (*c.error) {
                EXPECT_NE(std::string::npos, log.Text().find(c.error)) << log.Text();
            }
        }
        FreeSTEP(s);
    }
}

TEST_F(StepTest, TenthIncrementsStopAtTheEleventhSum) {
    ParamSweep(step, 0, "r", SWEEP_LIN, 0, 1, 0.1);
    EXPECT_EQ(11, STEPinit(step));
    // The expected value is built by the same repeated addition. In double precision ten additions
    // of 0.1 give 0.9999999999999999, while 10 * 0.1 rounds to 1, so a product would fail the
    // exact comparison.
    Real sum = 0.0;
    for (int i = 0; i < 10; ++i) sum += 0.1;
    // The last point is the accumulated sum, not stop: stop lies within 0.001 increments.
    EXPECT_EQ(double(sum), double(step->values[0][10]));
}

TEST_F(StepTest, StepCountIsTheProductAndDuplicatesAreRefused) {
    ParamSweep(step, 0, "r", SWEEP_LIST, 0, 0, 0, {1, 2});
    // The second and third sweeps name the same model, npn q1, and differ only in the parameter,
    // bf against is.
    Text(step, 12, "npn");
    Text(step, 13, "q1");
    Text(step, 14, "bf");
    List(step, 21, {10, 20, 30});
    Text(step, 22, "npn");
    Text(step, 23, "q1");
    Text(step, 24, "is");  // another parameter of the same model is a new dimension
    List(step, 31, {1e-15, 1e-14});
    // 2 resistances times 3 values of bf times 2 values of is.
    EXPECT_EQ(12, STEPinit(step));

    STEP* dup = NewStep();
    ParamSweep(dup, 0, "r", SWEEP_LIST, 0, 0, 0, {1, 2});
    // The points differ from those of the first sweep, yet the sweep is refused: what counts is
    // the swept quantity, not its values.
    ParamSweep(dup, 1, "r", SWEEP_LIST, 0, 0, 0, {3, 4});
    EXPECT_EQ("Duplicate  dimensions in .STEP: param  r", FatalText([&] { STEPinit(dup); }));
    FreeSTEP(dup);
    EXPECT_EQ(0, STEPinit(nullptr));

    // The sweeps' product is held to the same bound as one sweep: a hundred points in each of
    // three sweeps are a million simulations.
    STEP* cube = NewStep();
    std::vector<Real> hundred;
    // Each sweep alone, with 100 points, is far below the bound, so only the check on the product
    // can refuse this record.
    for (int i = 0; i < 100; ++i) hundred.push_back(i);
    for (int k = 0; k < 3; ++k)
        ParamSweep(cube, k, k == 0 ? "a" : (k == 1 ? "b" : "c"), SWEEP_LIST, 0, 0, 0, hundred);
    EXPECT_EQ("Too many .step combinations (more than 262140).",
              FatalText([&] { STEPinit(cube); }));
    FreeSTEP(cube);
}

TEST_F(StepTest, ASweepAtTheBoundIsMade) {
    // 262,140 points asked: within the bound; the generation takes its 100,000 increments.
    ParamSweep(step, 0, "r", SWEEP_LIN, 1, 262140, 1);
    EXPECT_EQ(100001, STEPinit(step));
    // The start 1 plus 100,000 increments of 1 is 100,001, at index 100,000. The sweep therefore
    // ends well short of its stop.
    EXPECT_EQ(100001.0, double(step->values[0][100000]));
}

// The first sweep is the fastest digit: index[0] moves on each call, and index[1] moves when
// index[0] wraps to 0.
TEST_F(StepTest, AdvanceCountsLikeAnOdometer) {
    ParamSweep(step, 0, "a", SWEEP_LIST, 0, 0, 0, {1, 2});
    ParamSweep(step, 1, "b", SWEEP_LIST, 0, 0, 0, {1, 2, 3});
    ASSERT_EQ(6, STEPinit(step));
    std::vector<std::pair<int, int>> seen;
    int more;
    // The body runs before the first advance, so the combination {0, 0} is recorded too. The limit
    // of 10 ends the loop if AdvanceSTEP should never report the end; six combinations are
    // expected.
    do {
        seen.emplace_back(step->index[0], step->index[1]);
        more = AdvanceSTEP(step);
    } while (more && seen.size() < 10);
    const std::vector<std::pair<int, int>> expected = {{0, 0}, {1, 0}, {0, 1},
                                                       {1, 1}, {0, 2}, {1, 2}};
    EXPECT_EQ(expected, seen);
    // The call that returns 0 has also wrapped both indexes, so the record stands at its first
    // combination again.
    EXPECT_EQ(0, step->index[0]);
    EXPECT_EQ(0, step->index[1]);
    EXPECT_EQ(0, AdvanceSTEP(nullptr));
}

// The word temp ends the list and opens a second sweep. With no kind word, 0 50 25 reads as start,
// stop and increment, giving 0, 25 and 50, so the count is 3 times 3 = 9.
TEST_F(StepTest, ParsedCardBecomesARecord) {
    sCard card{1, 0, strdup(".step param r list 1 2 3 temp 0 50 25"), nullptr, nullptr};
    auto* parsed = static_cast<STEP*>(ParseDotStep(&card));
    ASSERT_NE(nullptr, parsed);
    EXPECT_EQ(9, STEPinit(parsed));
    EXPECT_STREQ("param r", StepDescription(parsed, 0));
    EXPECT_STREQ("temp", StepDescription(parsed, 1));
    EXPECT_EQ(50.0, parsed->values[1][2]);
    FreeSTEP(parsed);
    // The card itself is on the stack, so only its strings are released. The error text may still
    // be null, which free accepts.
    std::free(card.line);
    std::free(card.error);
}

// ---- Texts --------------------------------------------------------------------------------

TEST_F(StepTest, DescriptionsAndNames) {
    // With a model given, the description joins the three texts as type, model and parameter in
    // parentheses, while StepName returns just the parameter and StepNameType the type.
    Text(step, 1, "npn");
    Text(step, 2, "q1");
    Text(step, 3, "bf");
    EXPECT_STREQ("npn q1(bf)", StepDescription(step, 0));
    EXPECT_STREQ("bf", StepName(step));
    EXPECT_STREQ("npn", StepNameType(step));
    EXPECT_STREQ("", StepDescription(nullptr, 0));

    // A null param means that id 3 is not set. StepName spells temp out as temperature, although
    // StepDescription keeps the short form, as the parsed card test shows.
    struct {
        const char* name;
        const char* param;
        const char* stepName;
        const char* type;
    } const rows[] = {
        {"temp", nullptr, "temperature", "temperature"},
        {"v1", nullptr, "v1", "voltage"},
        {"iload", nullptr, "iload", "current"},
        {"param", "r", "r", "param"},
    };
    for (const auto& r : rows) {
        STEP* s = NewStep();
        Text(s, 1, r.name);
        if (r.param) Text(s, 3, r.param);
        EXPECT_STREQ(r.stepName, StepName(s));
        EXPECT_STREQ(r.type, StepNameType(s));
        FreeSTEP(s);
    }
}

TEST_F(StepTest, StepInfoItems) {
    // Each text starts with a space, so that items can be joined without a separator. The degree
    // sign is split from the C because C is a hex digit and would otherwise be read as part of the
    // escape.
    struct Row {
        const char* name;
        const char* model;
        const char* param;
        Real value;
        const char* text;
    } const rows[] = {
        {"param", nullptr, "r", 4.7e3, " r=4700"},
        {"temp", nullptr, nullptr, 25, " temp=25\xB0" "C"},
        {"npn", "q1", "bf", 100, " q1(bf)=100"},
        {"v1", nullptr, nullptr, 1.5, " v1=1.5"},
        {"x1", nullptr, nullptr, 1, ""},
    };
    for (const Row& r : rows) {
        ClearStepInfo();
        LogStep(r.name, r.model, r.param, r.value);
        // The x1 row logs nothing, so StepInfo can still be null after the clear, and EXPECT_STREQ
        // treats null and "" as different.
        EXPECT_STREQ(r.text, StepInfo ? StepInfo : "") << r.name;
    }
    // Growing past the first capacity keeps every item.
    ClearStepInfo();
    std::string expected;
    // Ten items of 13 characters and thirty of 14 make 550 characters in all.
    for (int i = 0; i < 40; ++i) {
        LogStep("param", nullptr, "resistance", i);
        expected += " resistance=" + std::to_string(i);
    }
    EXPECT_EQ(expected, StepInfo);
    // The size must exceed the length, not just equal it, to leave room for the terminating null.
    EXPECT_GT(StepInfoSz, expected.size());
}

TEST_F(StepTest, PrintStepInfoFollowsThePlotAxis) {
    ParamSweep(step, 0, "r", SWEEP_LIST, 0, 0, 0, {1, 2});
    Text(step, 12, "v1");
    List(step, 21, {5, 6});
    ASSERT_EQ(4, STEPinit(step));
    // Index 1 of the first sweep is r=2, and the second sweep is still at its first value, 5. The
    // faster sweep is printed first.
    step->index[0] = 1;
    PrintStepInfo(step);
    EXPECT_STREQ(" r=2 v1=5", StepInfo);
    EXPECT_TRUE(NeedStepInfo(step));

    // The first sweep on the plot axis: only the outer sweep is described, on the first
    // point of the inner one.
    SteppedOrdinate = 1;
    step->index[0] = 0;
    step->index[1] = 1;
    PrintStepInfo(step);
    EXPECT_STREQ(" v1=6", StepInfo);
    step->index[0] = 1;
    PrintStepInfo(step);
    // Past the first inner point the text is an empty string rather than null, and NeedStepInfo
    // still holds because there is an outer sweep.
    EXPECT_STREQ("", StepInfo);
    EXPECT_TRUE(NeedStepInfo(step));
    BuggeredPrintStepInfo(step);
    EXPECT_STREQ(" v1=5", StepInfo);

    // SteppedOrdinate is still 1 here, so the only sweep is on the plot axis and nothing remains
    // to describe: StepInfo stays null and NeedStepInfo is false. Setting the flag back to 0 makes
    // the same record need its text again.
    STEP* single = NewStep();
    ParamSweep(single, 0, "r", SWEEP_LIST, 0, 0, 0, {1, 2});
    ASSERT_EQ(2, STEPinit(single));
    PrintStepInfo(single);
    EXPECT_EQ(nullptr, StepInfo);
    EXPECT_FALSE(NeedStepInfo(single));
    SteppedOrdinate = 0;
    EXPECT_TRUE(NeedStepInfo(single));
    PrintStepInfo(nullptr);
    EXPECT_EQ(nullptr, StepInfo);
    EXPECT_FALSE(NeedStepInfo(nullptr));
    FreeSTEP(single);
}

// ---- Applying a step -----------------------------------------------------------------------

// A deck from lines, title first; freed with DestroyDeck.
sCard* Deck(std::initializer_list<const char*> lines) {
    // The tail pointer holds the address of the link to fill next, so the first card needs no
    // special case.
    sCard* head = nullptr;
    sCard** tail = &head;
    uint32_t n = 1;
    for (const char* l : lines) {
        // The nextcard link of the last card is never written here, so the end of the list depends
        // on tmalloc returning zeroed memory.
        auto* c = static_cast<sCard*>(tmalloc(sizeof(sCard)));
        c->linenum = n++;
        c->line = copy(l);
        *tail = c;
        tail = &c->nextcard;
    }
    return head;
}

// Copies the texts so that a test can compare the whole deck at once and also notice a change to a
// card that should have been left alone.
std::vector<std::string> Lines(const sCard* deck) {
    std::vector<std::string> out;
    for (; deck; deck = deck->nextcard) out.push_back(deck->line);
    return out;
}

TEST_F(StepTest, SourcesAndModelsAreSteppedOutsideSubcircuits) {
    // v1 and q1 each occur both inside the subcircuit and outside it, and only the outer cards may
    // change. v10 would catch a match by prefix, and q2 has its type behind an ako reference.
    sCard* deck = Deck({"* title", ".subckt amp a b", "v1 a b 1", ".model q1 npn(bf=10)",
                        ".ends", "v1 in 0 2", "v10 x 0 1", ".model q1 npn(bf=50)",
                        ".model q2 ako:q1 npn(is=1e-15)", ".model q3 pnp"});
    // The new value is appended to the card and the old text stays in front of it, as the expected
    // lines show.
    EXPECT_TRUE(SetSourceStep(deck, "v1", 1.5));
    EXPECT_TRUE(SetSteppedModelParameters(deck, "npn", "q1", "bf", 100));
    EXPECT_TRUE(SetSteppedModelParameters(deck, "npn", "q2", "is", 2e-15));
    // q3 exists but is a pnp, so the type has to match as well as the name, and the card stays as
    // it was.
    EXPECT_FALSE(SetSteppedModelParameters(deck, "npn", "q3", "bf", 1));
    const std::vector<std::string> expected = {
        "* title", ".subckt amp a b", "v1 a b 1", ".model q1 npn(bf=10)", ".ends",
        "v1 in 0 2 dc=1.5", "v10 x 0 1", ".model q1 npn(bf=50) bf=100",
        ".model q2 ako:q1 npn(is=1e-15) is=2e-15", ".model q3 pnp"};
    EXPECT_EQ(expected, Lines(deck));
    DestroyDeck(deck);

    // The sweep forms, and their errors.
    sCard* inner = Deck({"* t", ".subckt s a", "v5 a 0 1", ".ends", "r1 a 0 1"});
    Text(step, 1, "v5");
    List(step, 10, {1, 2});
    Text(step, 12, "npn");
    Text(step, 13, "qx");
    Text(step, 14, "bf");
    List(step, 21, {1, 2});
    ASSERT_EQ(4, STEPinit(step));
    EXPECT_EQ("Couldn't find .STEP source: v5",
              FatalText([&] { SetSteppedSources(step, inner); }));
    EXPECT_EQ("Couldn't .STEP \".model npn qx(bf)\"\n   No such model.",
              FatalText([&] { SetSteppedModelParameters(step, inner); }));
    DestroyDeck(inner);
}

TEST_F(StepTest, TemperatureCardAndParameters) {
    sCard* deck = Deck({"* title", "r1 a 0 1", ".options temp=40"});
    EXPECT_EQ(40.0, SetSteppedTemp(step, deck));  // no temperature sweep: the deck's own
    Text(step, 1, "temp");
    List(step, 10, {25, 75});
    ParamSweep(step, 1, "r", SWEEP_LIST, 0, 0, 0, {1.5, 2});
    ParamSweep(step, 2, "c", SWEEP_LIST, 0, 0, 0, {3, 4});
    ASSERT_EQ(8, STEPinit(step));
    // The indexes now select 75 for temp, 1.5 for r and 3 for c, the values expected below.
    step->index[0] = 1;
    EXPECT_EQ(75.0, SetSteppedTemp(step, deck));
    // The new card goes directly after the title, which has to remain the first line of the deck.
    EXPECT_EQ(".options temp=75", Lines(deck)[1]);
    DestroyDeck(deck);

    // r exists and is replaced; c is appended before the terminator.
    auto* table = static_cast<sParamTable*>(tmalloc(2 * sizeof(sParamTable)));
    // r starts as an expression with nargs 2, so the test can see that a stepped value replaces
    // the text and the argument count too.
    table[0] = {copy("r"), copy("a*2"), 0.0, 2, nullptr};
    // The terminator is an entry with a null name and nargs -1. The null comes from tmalloc, as
    // nothing sets it here.
    table[1].nargs = -1;
    // Adding c takes a third slot in a table allocated for two, so the old pointer must be
    // replaced by the returned one.
    table = AssignSteppedParams(step, table);
    ASSERT_NE(nullptr, FindParam(table, "r"));
    EXPECT_STREQ("1.5", FindParam(table, "r")->text);
    EXPECT_EQ(-1, FindParam(table, "r")->nargs);
    sParamTable* c = FindParam(table, "c");
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(3.0, c->value);
    // The terminator has moved from index 1 to index 2 to make room for c.
    EXPECT_EQ(nullptr, table[2].name);
    EXPECT_EQ(-1, table[2].nargs);
    // The lookup respects case: c is in the table and C is not.
    EXPECT_EQ(nullptr, FindParam(table, "C"));
    // Stops at the null name of the terminator, so a table without one would be read past its end.
    for (int i = 0; table[i].name; ++i) {
        std::free(table[i].name);
        std::free(table[i].text);
    }
    std::free(table);
}

}  // namespace
