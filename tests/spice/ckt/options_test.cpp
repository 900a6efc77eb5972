// .options lines, read by the options lexer, into task fields, globals and error texts.
#include "ckt_fixture.h"

#include "spice/shared/cp/cpdefs.h"

#include <cmath>
#include <functional>

namespace ckttest {
namespace {

// Applies every variable of an options line to the task as the option handler does: the
// keyword's id and the value in the keyword's type.
void ApplyOptions(sCKTcircuit* ckt, sTSKtask* task, const char* line) {
    // The lookup is installed before the line is lexed because the type of a value depends on its
    // keyword. The hook is a global and stays installed after the return.
    cp_ExpectedDataType = ExpectedDataType;
    sWordlist* words = cp_lexer(line);
    variable* vars = cp_setparse(words);
    // The loop below runs after this free, so it relies on the variables not pointing into the
    // word list.
    wl_free(words);
    // A fatal option unwinds through here: the chain is freed on the way out.
    struct Guard {
        variable* vars;
        ~Guard() { DestroyVars(vars); }
    } guard{vars};
    for (variable* v = vars; v; v = v->va_next) {
        // The search does not stop at a match, so the last row with the keyword would win if the
        // table held it twice.
        const sIFparm* row = nullptr;
        for (const sIFparm& p : OPTtbl)
            if (std::strcmp(p.keyword, v->va_name) == 0) row = &p;
        // A failed ASSERT returns from this function only, which is why it must return void; the
        // guard still frees the chain, but the calling test goes on.
        ASSERT_NE(nullptr, row) << v->va_name;
        uIFvalue value{};
        switch (row->dataType) {
            // A bare keyword such as "noopiter" arrives as CP_BOOL, while "trytocompact=0" carries
            // a number, which is passed on unchanged: "gmincurrents=2" hands over 2, not 1.
            case IF_FLAG: value.iValue = v->va_type == CP_BOOL ? v->va_bool : v->va_num; break;
            case IF_INTEGER:
                // A real given to an integer option is cut towards zero, so 2.9 becomes 2.
                value.iValue = v->va_type == CP_REAL ? int(v->va_real) : v->va_num;
                break;
            case IF_REAL: value.rValue = v->va_type == CP_REAL ? v->va_real : v->va_num; break;
            // The string is only lent: it belongs to the chain the guard destroys, so a setter
            // that keeps it needs its own copy.
            case IF_STRING: value.sValue = v->va_string; break;
        }
        // The return code is dropped, so a keyword whose id has no setter passes silently here;
        // such ids are checked directly in IdsWithoutSetterAndKeywordTypes.
        CKTsetOpt(ckt, task, row->id, &value);
    }
}

// Gives each test a task of its own, created after the base class has set up the circuit and
// deleted before that circuit is torn down. Options that write globals reach beyond the task, and
// this class restores none of them, so tests reset those themselves.
class Options : public CircuitTest {
protected:
    void SetUp() override {
        CircuitTest::SetUp();
        task = CKTnewTask(ckt, Name("task"));
    }
    void TearDown() override {
        CKTdelTask(ckt, task);
        CircuitTest::TearDown();
    }
    sTSKtask* task = nullptr;
};

// One options line and what it must leave behind. The field is read through a function, so that a
// row can look at a task member or at a global alike. A row with a fatal text never has its
// expected value compared; that number is only a filler.
struct OptionCase {
    const char* line;
    std::function<double(sTSKtask*)> field;
    double expected;
    const char* fatal = "";
    const char* logged = "";
};

// All rows share one task and run in order, so a row may build on an earlier one:
// "option_angle=grad" is refused with a note and still reads 1 because the radian row set it.
// Several rows pin a clamp, such as threads1 0 to 1 and 99 to 32, or a conversion, such as tnom 50
// + 273.15 = 323.15. Note that srcstepmethod=1 turns ScaleGainWithSource off.
TEST_F(Options, LinesIntoTaskFieldsAndGlobals) {
    const OptionCase cases[] = {
        {"method=trapezoidal", [](sTSKtask* t) { return t->TSKintegrateMethod; }, 1},
        {"method=gear", [](sTSKtask* t) { return t->TSKintegrateMethod; }, 2},
        {"method=gear2", [](sTSKtask* t) { return t->TSKintegrateMethod; }, 1,
         "Unknown integration method"},
        {"maxord=0", [](sTSKtask* t) { return t->TSKmaxOrder; }, 1},
        {"maxord=5", [](sTSKtask* t) { return t->TSKmaxOrder; }, 2},
        {"threads1=0", [](sTSKtask*) { return Nthreads1; }, 1},
        {"threads1=99", [](sTSKtask*) { return Nthreads1; }, 32},
        {"threads4=7", [](sTSKtask*) { return Nthreads4; }, 7},
        {"cache=10", [](sTSKtask*) { return StampCacheSize; }, 144},
        {"cache=1000", [](sTSKtask*) { return StampCacheSize; }, 1000},
        {"cache=2147483647", [](sTSKtask*) { return StampCacheSize; }, 1 << 20},
        {"trapdamp=-1", [](sTSKtask* t) { return double(t->TSKtrapDamp); }, 0},
        {"trapdamp=0.5", [](sTSKtask* t) { return double(t->TSKtrapDamp); }, 0.1, "",
         "Limiting TrapDamp to .1\n"},
        {"dobbyfix=9", [](sTSKtask* t) { return t->TSKdobbyfix; }, 2},
        {"defad=1p defas=2p", [](sTSKtask* t) { return double(t->TSKdefaultMosAD); }, 1e-12},
        {"defad=1p defas=2p", [](sTSKtask* t) { return double(t->TSKdefaultMosAS); }, 2e-12},
        {"tnom=50", [](sTSKtask* t) { return double(t->TSKnomTemp); }, 323.15},
        {"temp=0", [](sTSKtask* t) { return double(t->TSKtemp); }, 273.15},
        {"gmin=1e-9", [](sTSKtask* t) { return double(t->TSKgmin); }, 1e-9},
        {"itl6=5", [](sTSKtask* t) { return t->TSKnumSrcSteps; }, 5},
        {"srcsteps=7", [](sTSKtask* t) { return t->TSKnumSrcSteps; }, 7},
        {"sstol=-2m", [](sTSKtask* t) { return double(t->TSKsstol); }, 2e-3},
        {"frastop=-10k", [](sTSKtask* t) { return double(t->TSKfraStop); }, 1e4},
        {"mindeltagmin=-1e-6", [](sTSKtask* t) { return double(t->TSKminDeltaGmin); }, 1e-6},
        {"noopiter", [](sTSKtask* t) { return t->TSKflags & TSKF_NOOPITER; }, TSKF_NOOPITER},
        {"trytocompact=0", [](sTSKtask* t) { return t->TSKflags & TSKF_TRYTOCOMPACT; }, 0},
        {"gmincurrents=2", [](sTSKtask* t) { return t->TSKflags & TSKF_GMINCURRENTS; },
         TSKF_GMINCURRENTS},
        {"flagloads", [](sTSKtask* t) { return t->TSKflags & TSKF_FLAGLOADS; }, TSKF_FLAGLOADS},
        {"noachack", [](sTSKtask* t) { return t->TSKflags & TSKF_NOACHACK; }, TSKF_NOACHACK},
        {"stepgmin", [](sTSKtask* t) { return t->TSKstepGmin; }, 1},
        {"topologycheck=2", [](sTSKtask*) { return DoTopologyChecking; }, 2},
        {"srcstepmethod=1", [](sTSKtask*) { return ScaleGainWithSource; }, 0},
        {"thevlim=10", [](sTSKtask*) { return double(TheveninLimit); }, 10},
        {"compilematrix1=7", [](sTSKtask*) { return CompileMatrix1; }, Build::kExtended ? 2 : 3},
        {"compilematrix2=-1", [](sTSKtask*) { return CompileMatrix2; }, 0},
        {"meascplxfmt=bode", [](sTSKtask*) { return DefaultComplexFormat; }, 3},
        {"meascplxfmt=xy", [](sTSKtask*) { return DefaultComplexFormat; }, 3,
         "Unknown complex number format, should be one of \"polar\", \"Cartesian\", or "
         "\"Bode\"."},
        {"option_angle=radian", [](sTSKtask*) { return RadianMeasure; }, 1},
        {"option_angle=grad", [](sTSKtask*) { return RadianMeasure; }, 1, "",
         ".option option_angle should be Degree or Raidan\n"},
        {"option_angle=degree", [](sTSKtask*) { return RadianMeasure; }, 0},
        {"numdgt=7", [](sTSKtask*) { return RawDouble; }, 1},
        {"numdgt=6", [](sTSKtask*) { return RawDouble; }, 0},
        {"debugop", [](sTSKtask*) { return DebugDotOp; }, 1},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.line);
        // A new capture for each row keeps the notes of one line out of the comparison for the
        // next.
        LogCapture log;
        EXPECT_EQ(c.fatal, FatalText([&] { ApplyOptions(ckt, task, c.line); }));
        if (!*c.fatal) {
            EXPECT_DOUBLE_EQ(c.expected, c.field(task));
        }
        // This is checked for fatal rows too, and an empty text demands silence, so an unexpected
        // note fails the row.
        EXPECT_EQ(c.logged, log.Text());
    }
    // These globals outlive the task and would carry over into later tests. RadianMeasure and
    // RawDouble need no line here, since their last rows already leave them at 0.
    DebugDotOp = 0;
    DoTopologyChecking = 1;
    ScaleGainWithSource = 1;
    TheveninLimit = 0;
}

// A tolerance of zero or less (or one that is no finite number) stops the run naming the
// option and its value, and leaves the task's field as it was; the values at the edges of
// each range are taken.
TEST_F(Options, TolerancesOutOfTheirRangeAreRefused) {
    struct Case {
        const char* line;
        // A pointer to member lets the one loop read, compare and restore whichever field the row
        // names.
        Real sTSKtask::*field;
        const char* refused;  // the option as the message shows it; null: taken
        const char* rule;
        // Read only when refused is null; the refused rows leave it out and it becomes 0.
        double taken;
    };
    // The three rules differ at their edges: zero is refused for abstol but taken for plotabstol,
    // and pivrel takes exactly 1 but not 1.5.
    const char* positive = "a tolerance must be a number greater than 0";
    const char* fraction = "it must be greater than 0 and at most 1";
    const char* compression = "a compression tolerance must be a number of 0 or more";
    const Case cases[] = {
        {"vntol=-1", &sTSKtask::TSKvoltTol, "vntol=-1", positive},
        {"vntol=0", &sTSKtask::TSKvoltTol, "vntol=0", positive},
        {"vntol=1e-300", &sTSKtask::TSKvoltTol, nullptr, nullptr, 1e-300},
        {"reltol=0", &sTSKtask::TSKreltol, "reltol=0", positive},
        {"reltol=-1m", &sTSKtask::TSKreltol, "reltol=-0.001", positive},
        {"reltol=1e999", &sTSKtask::TSKreltol, "reltol=inf", positive},
        {"abstol=-1p", &sTSKtask::TSKabstol, "abstol=-1e-12", positive},
        {"abstol=0", &sTSKtask::TSKabstol, "abstol=0", positive},
        {"chgtol=-1e-14", &sTSKtask::TSKchgtol, "chgtol=-1e-14", positive},
        {"trtol=0", &sTSKtask::TSKtrtol, "trtol=0", positive},
        {"trtol=7", &sTSKtask::TSKtrtol, nullptr, nullptr, 7},
        {"pivtol=0", &sTSKtask::TSKpivotAbsTol, "pivtol=0", positive},
        {"pivtol=-1e-13", &sTSKtask::TSKpivotAbsTol, "pivtol=-1e-13", positive},
        {"pivrel=0", &sTSKtask::TSKpivotRelTol, "pivrel=0", fraction},
        {"pivrel=1.5", &sTSKtask::TSKpivotRelTol, "pivrel=1.5", fraction},
        {"pivrel=1", &sTSKtask::TSKpivotRelTol, nullptr, nullptr, 1},
        {"plotreltol=-0.1", &sTSKtask::TSKplotRelTol, "plotreltol=-0.1", compression},
        {"plotvntol=-1u", &sTSKtask::TSKplotVnTol, "plotvntol=-1e-06", compression},
        {"plotabstol=-1n", &sTSKtask::TSKplotAbsTol, "plotabstol=-1e-09", compression},
        {"plotabstol=0", &sTSKtask::TSKplotAbsTol, nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Real before = task->*c.field;
        const std::string fatal = FatalText([&] { ApplyOptions(ckt, task, c.line); });
        if (!c.refused) {
            EXPECT_EQ("", fatal);
            EXPECT_EQ(c.taken, double(task->*c.field));
            // Puts the old value back, so that an accepted row does not change what later rows
            // start from.
            task->*c.field = before;
            continue;
        }
        // The message shows the parsed value, not the typed text: "reltol=-1m" is reported as
        // "reltol=-0.001", and "reltol=1e999" overflows to "reltol=inf".
        EXPECT_EQ(std::string(".option value out of range: ") + c.refused + " (" + c.rule + ")",
                  fatal);
        // An unchanged field shows that a refused value does not remain stored when the fatal
        // error unwinds.
        EXPECT_EQ(double(before), double(task->*c.field));
    }
}

// Only the outer v( ) is removed, so "v(a(b))" keeps its inner pair and gives "a(b)". A wrapper
// that is never closed is fatal, and the message quotes the name as given.
TEST_F(Options, FraNodeNamesLoseTheirVoltageWrapper) {
    const std::pair<const char*, const char*> cases[] = {
        {"v(out)", "out"}, {"out", "out"}, {"v(a(b))", "a(b)"}};
    for (auto [text, stored] : cases) {
        uIFvalue v;
        v.sValue = Name(text);
        EXPECT_EQ(0, CKTsetOpt(ckt, task, 50, &v));
        EXPECT_STREQ(stored, task->TSKfraIn) << text;
    }
    uIFvalue bad;
    bad.sValue = Name("v(out");
    EXPECT_EQ("Bad node name: v(out", FatalText([&] { CKTsetOpt(ckt, task, 51, &bad); }));
}

TEST_F(Options, FlatNetlistNameLosesParenthesesAndBackQuotes) {
    // Both nestings must give the same path, so the stripping may not depend on which wrapper is
    // outermost.
    for (const char* text : {"(`flat.net`)", "`(flat.net)`", "flat.net"}) {
        uIFvalue v;
        v.sValue = Name(text);
        EXPECT_EQ(0, CKTsetOpt(ckt, task, 67, &v));
        EXPECT_STREQ("flat.net", Flatnetlist) << text;
    }
    // The option's own copy of the name: freed here, so that the test leaves none behind.
    FreeFlatnetlist();
}

// The path outlives the emptying of the step's trash list, and freeing it frees it once.
TEST(FlatNetlistOption, ThePathOutlivesTheTrashList) {
    char text[] = "(flat.net)";
    uIFvalue v;
    v.sValue = text;
    // Id 67 works with neither circuit nor task, because its result goes to the global Flatnetlist
    // alone.
    ASSERT_EQ(0, CKTsetOpt(nullptr, nullptr, 67, &v));
    // If the path were on the trash list, the comparison below would read freed memory.
    FreeTrash();
    EXPECT_STREQ("flat.net", Flatnetlist);
    FreeFlatnetlist();
    EXPECT_EQ(nullptr, Flatnetlist);
}

TEST_F(Options, AngleOptionLeavesTheTaskAlone) {
    // Comparing the whole struct catches a stray write to any field without naming the fields.
    sTSKtask before = *task;
    ApplyOptions(ckt, task, "option_angle=radian");
    EXPECT_EQ(0, std::memcmp(&before, task, sizeof before));
    RadianMeasure = 0;
}

TEST_F(Options, NumberOfDigitsCannotChangeInALaterStep) {
    RawDouble = 0;
    // Without kStepFirst the step counts as a later one. There numdgt=8, which asks for RawDouble
    // 1, is refused with a note and the flag stays 0.
    StepState = kStepStepped;  // a later step
    LogCapture log;
    ApplyOptions(ckt, task, "numdgt=8");
    EXPECT_EQ(0, RawDouble);
    EXPECT_EQ("numdgt can not be changed within the same .raw file.\n", log.Text());
    // A value of 3 maps to RawDouble 0, which is already set. The capture still holds the first
    // note, so an equal text means that no second one was added.
    ApplyOptions(ckt, task, "numdgt=3");
    EXPECT_EQ("numdgt can not be changed within the same .raw file.\n", log.Text())
        << "no note when nothing would change";
    // With kStepFirst also set the change is allowed, even though the run is stepped.
    StepState = kStepStepped | kStepFirst;
    ApplyOptions(ckt, task, "numdgt=8");
    EXPECT_EQ(1, RawDouble);
    StepState = 0;
    RawDouble = 0;
}

TEST_F(Options, IdsWithoutSetterAndKeywordTypes) {
    uIFvalue v{};
    for (int id : {0, 19, 20, 21, 22, 23, 35, 42, 44, 45, 108, -3})
        EXPECT_EQ(-1, CKTsetOpt(ckt, task, id, &v)) << id;
    EXPECT_EQ(0, CKTsetOpt(ckt, task, 34, &v));  // oldlimit: accepted
    // Pins the size of the option table: adding or removing a row means changing this number too.
    EXPECT_EQ(135, int(sizeof(OPTtbl) / sizeof(OPTtbl[0])));
    char gmin[] = "gmin", method[] = "method", flag[] = "stepgmin", empty[] = "",
         unknown[] = "gminn", width[] = "width";
    EXPECT_EQ(IF_REAL, ExpectedDataType(gmin));
    EXPECT_EQ(IF_STRING, ExpectedDataType(method));
    EXPECT_EQ(IF_FLAG, ExpectedDataType(flag));
    // Zero means that no type is known. "gminn" shows that a keyword must match in full, not just
    // begin like "gmin".
    EXPECT_EQ(0, ExpectedDataType(empty));
    EXPECT_EQ(0, ExpectedDataType(unknown));
    EXPECT_EQ(0, ExpectedDataType(width));
    // The value to clamp is the middle argument, between the lower and the upper bound.
    EXPECT_EQ(1, limit(1, -5, 2));
    EXPECT_EQ(2, limit(1, 5, 2));
}

// The helpers edit the text in place, hence the writable arrays. What follows the closing mark is
// dropped, a missing closing parenthesis is tolerated, and text without a wrapper stays as it is.
TEST_F(Options, TextHelpers) {
    char a[] = "(abc)def", b[] = "(abc", c[] = "`x`y", d[] = "plain";
    UnParenthesize(a);
    UnParenthesize(b);
    UnBackQuote(c);
    UnParenthesize(d);
    EXPECT_STREQ("abc", a);
    EXPECT_STREQ("abc", b);
    EXPECT_STREQ("x", c);
    EXPECT_STREQ("plain", d);
}

}  // namespace
}  // namespace ckttest
