/*
 * Feeds short texts to the lexer, the number parser and the option parser, and compares the words,
 * values and variable chains that come back. Text normally passes through cp_lexer into a word
 * list, which cp_setparse turns into a chain of variables and cp_varwl turns back into words. The
 * tests share global state, namely the output stream, the option lookup hook, the step state and
 * the armed unwind buffer, so a test that sets the hook, the step state or the buffer resets it
 * before it ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "spice/shared/cp/cpdefs.h"
#include "spice/shared/log/spicelog.h"

namespace {

// Copies the text, so the result stays valid after the list is freed. A node without text becomes
// "<null>", which tells it apart from a null list, whose result is empty.
std::vector<std::string> Words(sWordlist* list) {
    std::vector<std::string> out;
    for (sWordlist* w = list; w; w = w->wl_next) out.emplace_back(w->wl_word ? w->wl_word : "<null>");
    return out;
}

std::vector<std::string> Lex(const char* text) {
    sWordlist* w = cp_lexer(text);
    std::vector<std::string> out = Words(w);
    // The back links mirror the forward ones.
    for (sWordlist* p = w; p && p->wl_next; p = p->wl_next) EXPECT_EQ(p->wl_next->wl_prev, p);
    // Safe to free only here: the words are already copied and the link check above has finished
    // walking the nodes.
    wl_free(w);
    return out;
}

using V = std::vector<std::string>;

// Quotes stay in the word, and a quoted part may sit inside a longer one, as in x='p q'r. A comma
// splits words except inside parentheses or at the start, and a newline ends the input. Blank
// input still gives one node, with a null word.
TEST(Lexer, Words) {
    struct Case {
        const char* text;
        V words;
    } cases[] = {
        {"reltol=1e-4 gmin = 1e-12", {"reltol=1e-4", "gmin", "=", "1e-12"}},
        {"a \"b c\" d", {"a", "\"b c\"", "d"}},
        {"x='p q'r `s t`", {"x='p q'r", "`s t`"}},
        {"a,b(c,d)", {"a", "b(c,d)"}},
        {",a", {",a"}},
        {"a&b;c<d>e", {"a", "&", "b", ";", "c", "<", "d", ">", "e"}},
        {"$<x", {"$<x"}},
        {"a\tb\nc d", {"a", "b"}},
        {"\"open", {"\"open"}},
        {"", {"<null>"}},
        {"   ", {"<null>"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Lex(c.text), c.words) << c.text;
    // Called directly because Lex would turn the null list into an empty vector and hide the
    // difference from blank input.
    EXPECT_EQ(cp_lexer("# comment"), nullptr);
}

TEST(Lexer, LongWordsAndLines) {
    cp_out = nullptr;  // warnings go to the log, which is off here
    std::string word(1500, 'w');
    V words = Lex(word.c_str());
    // Stops the test on a wrong count, since the next check indexes the first word.
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].size(), 1023u);  // the word is ended and the rest of the line dropped
    std::string line;
    // 400 times three characters is 1200, more than the 1024 that the sum below may reach.
    for (int i = 0; i < 400; ++i) line += "ab ";
    size_t total = 0;
    // Counts one extra character per word for its terminator: each "ab" costs 3, so at most 341 of
    // the 400 words can pass.
    for (const std::string& w : Lex(line.c_str())) total += w.size() + 1;
    EXPECT_LE(total, 1024u);
}

TEST(WordLists, AppendAndUnquote) {
    sWordlist* a = cp_lexer("one two");
    sWordlist* b = cp_lexer("three");
    EXPECT_EQ(wl_append(nullptr, b), b);
    // Appending links the nodes themselves rather than copies: b stays valid as the third node,
    // and the single wl_free of the joined list releases both parts.
    sWordlist* all = wl_append(a, b);
    EXPECT_EQ(Words(all), (V{"one", "two", "three"}));
    EXPECT_EQ(b->wl_prev->wl_word, std::string("two"));
    wl_free(all);
    wl_free(nullptr);

    char q[] = "\"quoted\"";
    EXPECT_STREQ(cp_unquote(q), "quoted");
    char half[] = "\"half";
    EXPECT_STREQ(cp_unquote(half), "half");
    char none[] = "plain";
    EXPECT_STREQ(cp_unquote(none), "plain");
    // One character is both the first and the last quote here, so it must be removed once and
    // leave an empty string.
    char lone[] = "\"";
    EXPECT_STREQ(cp_unquote(lone), "");
}

// A scale suffix multiplies the number and the letters after it are swallowed: 3.3kohm is 3300.
// "meg" is 1e6, but "me" is only milli followed by a letter. A fractional exponent counts, so
// 1e2.5 is 10 to the power 2.5, about 316.23.
TEST(Numbers, FtNumparse) {
    struct Case {
        const char* text;
        // When set, the number must take up the whole text: "5k,x" then fails, while without it
        // the result is 5000 with ",x" left over.
        bool whole;
        bool number;
        double value;
        // The text expected at the cursor afterwards; null for failing cases, which leave the loop
        // before it is read.
        const char* rest;
    } cases[] = {
        {"10meg", false, true, 1e7, ""},
        {"1mil", false, true, 2.54e-5, ""},
        {"3.3kohm", false, true, 3300, ""},
        {".5", false, true, 0.5, ""},
        {"-2.5e-3x", false, true, -2.5e-3, ""},
        {"+4u", false, true, 4e-6, ""},
        {"1e2.5", false, true, 316.22776601683796, ""},
        {"2m", false, true, 2e-3, ""},
        {"2me", false, true, 2e-3, ""},
        {"7\xB5s", false, true, 7e-6, ""},
        {"1e-12", false, true, 1e-12, ""},
        {"5 rest", false, true, 5, " rest"},
        {"5k,x", false, true, 5000, ",x"},
        {"5k,x", true, false, 0, nullptr},
        {"5kohm", true, true, 5000, ""},
        {"abc", false, false, 0, nullptr},
        {"-", false, false, 0, nullptr},
        {".", false, false, 0, nullptr},
    };
    for (const Case& c : cases) {
        // Every case text must fit here with its terminator, as strcpy checks no length.
        char buffer[64];
        strcpy(buffer, c.text);
        char* cursor = buffer;
        double* d = ft_numparse(&cursor, c.whole);
        // A failed parse must return null and leave the cursor where it was.
        if (!c.number) {
            EXPECT_EQ(d, nullptr) << c.text;
            EXPECT_EQ(cursor, buffer) << c.text;
            continue;
        }
        ASSERT_NE(d, nullptr) << c.text;
        EXPECT_DOUBLE_EQ(*d, c.value) << c.text;
        EXPECT_STREQ(cursor, c.rest) << c.text;
    }
    // Exactly the double that the decimal text names.
    char text[] = "1e-3";
    char* cursor = text;
    // Compared exactly, unlike the table above, where EXPECT_DOUBLE_EQ tolerates a few units in
    // the last place.
    EXPECT_EQ(*ft_numparse(&cursor, false), 0.001);
}

// A small option table: the run installs the solver's own.
int FakeOptionType(char* keyword) {
    // As the tests below show, type 0x1 needs no value and yields a CP_BOOL, 0x20 yields a
    // CP_STRING, and 0x2 and 0x4 both yield a CP_REAL.
    struct {
        const char* name;
        int type;
    } table[] = {{"abstol", 0x4}, {"gmin", 0x4}, {"maxstep", 0x4}, {"itl1", 0x2},
                 {"noopiter", 0x1}, {"method", 0x20}, {"plotwinsize", 0x2}};
    for (auto& row : table)
        if (strcmp(row.name, keyword) == 0) return row.type;
    // Zero marks an unknown keyword, which the Errors test expects to be reported as an
    // unrecognized option.
    return 0;
}

// Installs the fake option table around each test and clears the unwind buffer on both sides, so
// neither leaks into another test.
class SetParse : public testing::Test {
protected:
    void SetUp() override {
        cp_ExpectedDataType = FakeOptionType;
        ClearJmpBuf();
    }
    void TearDown() override {
        cp_ExpectedDataType = nullptr;
        ClearJmpBuf();
    }
    // Parses text; the error message when it unwinds ("" for none).
    std::string Parse(const char* text, variable** out) {
        sWordlist* w = cp_lexer(text);
        std::string error;
        *out = nullptr;
        // While armed, an error throws SpiceUnwind; the output was set to null beforehand and
        // stays so when that happens.
        ArmJmpBuf();
        try {
            *out = cp_setparse(w);
        } catch (const SpiceUnwind&) {
            error = SpiceErrMessage;
        }
        ClearJmpBuf();
        // Freed on both paths. Callers read the chain after this, so it must not point into the
        // words; they release it with DestroyVars.
        wl_free(w);
        return error;
    }
};

TEST_F(SetParse, Assignments) {
    variable* v;
    ASSERT_EQ(Parse("abstol=1k", &v), "");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->va_type, CP_REAL);
    EXPECT_STREQ(v->va_name, "abstol");
    EXPECT_EQ(v->va_real, 1000.0);
    EXPECT_EQ(v->va_next, nullptr);
    DestroyVars(v);

    // Every spelling of an assignment; the chain lists the last first.
    ASSERT_EQ(Parse("gmin= 1p abstol = 2 itl1 =30 method=\"gear\" noopiter maxstep=3", &v), "");
    std::vector<std::string> names;
    for (variable* p = v; p; p = p->va_next) names.push_back(p->va_name);
    EXPECT_EQ(names, (V{"maxstep", "noopiter", "method", "itl1", "abstol", "gmin"}));
    EXPECT_EQ(v->va_next->va_type, CP_BOOL);
    EXPECT_TRUE(v->va_next->va_bool);
    EXPECT_EQ(v->va_next->va_next->va_type, CP_STRING);
    EXPECT_STREQ(v->va_next->va_next->va_string, "gear");
    EXPECT_EQ(v->va_next->va_next->va_next->va_type, CP_REAL);  // integers arrive as reals
    EXPECT_EQ(v->va_next->va_next->va_next->va_real, 30.0);
    // Five links on from maxstep, the head, is gmin, the first one written.
    EXPECT_DOUBLE_EQ(v->va_next->va_next->va_next->va_next->va_next->va_real, 1e-12);
    DestroyVars(v);

    // The same option twice: the first one written comes last, so it is applied last.
    ASSERT_EQ(Parse("gmin=1 gmin=2", &v), "");
    EXPECT_EQ(v->va_real, 2.0);
    EXPECT_EQ(v->va_next->va_real, 1.0);
    DestroyVars(v);
}

// The outer parentheses delimit the list, while inner ones are kept as plain string elements, so
// nesting is flattened. The name need not be in the option table.
TEST_F(SetParse, Lists) {
    variable* v;
    ASSERT_EQ(Parse("anything = ( 1k abc ( 2 ) )", &v), "");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->va_type, CP_LIST);
    std::vector<std::string> elements;
    for (variable* e = v->va_vlist; e; e = e->va_next)
        elements.push_back(e->va_type == CP_REAL ? std::to_string(int(e->va_real)) : e->va_string);
    EXPECT_EQ(elements, (V{"1000", "abc", "(", "2", ")"}));
    sWordlist* w = cp_varwl(v);
    EXPECT_EQ(Words(w), (V{"1000", "abc", "(", "2", ")"}));
    wl_free(w);
    DestroyVars(v);
}

// A known option without its value, such as a bare abstol, is reported as unrecognized too.
// "abstol=" and "abstol =" give different messages because the lexer splits off a detached equals
// sign.
TEST_F(SetParse, Errors) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"bogus", ".option syntax error, unrecognized option: \"bogus\""},
        {"abstol", ".option syntax error, unrecognized option: \"abstol\""},
        {"bogus=1", ".option syntax error, unrecognized option: \"bogus\""},
        {"abstol=", ".option syntax error: \"abstol\" = ???"},
        {"abstol =", ".option syntax error: bad assignment"},
        {"=5", ".option syntax error: bad assignment"},
        {"x = ( 1 2", ".option syntax error: bad assignment"},
        {"abstol=abc", ".option syntax error: expected numeric value for \"abstol\""},
        {"gmin=1 bogus", ".option syntax error, unrecognized option: \"bogus\""},
    };
    for (const Case& c : cases) {
        variable* v;
        EXPECT_EQ(Parse(c.text, &v), c.message) << c.text;
        // Holds also for "gmin=1 bogus": the valid assignment before the error is not handed out.
        EXPECT_EQ(v, nullptr);
    }
    // Outside a run the error does not unwind: the result is null.
    sWordlist* w = cp_lexer("bogus");
    EXPECT_EQ(cp_setparse(w), nullptr);
    wl_free(w);
}

// The variable lives on the stack and its string in a local array, so only the word lists are
// freed.
TEST(VarWords, Values) {
    variable v{};
    v.va_type = CP_REAL;
    v.va_real = 1e-12;
    sWordlist* w = cp_varwl(&v);
    EXPECT_EQ(Words(w), V{"1e-12"});
    wl_free(w);
    v.va_type = CP_BOOL;
    v.va_bool = false;
    w = cp_varwl(&v);
    EXPECT_EQ(Words(w), V{"false"});
    wl_free(w);
    v.va_type = CP_NUM;
    v.va_num = -42;
    w = cp_varwl(&v);
    EXPECT_EQ(Words(w), V{"-42"});
    wl_free(w);
    char text[] = "\"a b\"";
    v.va_type = CP_STRING;
    v.va_string = text;
    w = cp_varwl(&v);
    EXPECT_EQ(Words(w), V{"a b"});
    wl_free(w);
    v.va_type = CP_LIST;
    v.va_vlist = nullptr;
    // An empty list gives no words at all, not a node with a null word.
    EXPECT_EQ(cp_varwl(&v), nullptr);
}

TEST(VarWords, UnknownTypeIsAnInternalError) {
    variable v{};
    v.va_type = 9;
    ArmJmpBuf();
    bool unwound = false;
    try {
        cp_varwl(&v);
    } catch (const SpiceUnwind&) {
        unwound = true;
    }
    ClearJmpBuf();
    EXPECT_TRUE(unwound);
    EXPECT_NE(std::string(SpiceErrMessage).find("Internal Error 6"), std::string::npos);
    EXPECT_EQ(cp_varwl(&v), nullptr);  // outside a run: null
}

// One node has a subcircuit name and the other has null there from calloc, so both forms are
// freed.
TEST(ModelNames, FreeChain) {
    sModelNameList* a = static_cast<sModelNameList*>(calloc(1, sizeof(sModelNameList)));
    sModelNameList* b = static_cast<sModelNameList*>(calloc(1, sizeof(sModelNameList)));
    a->next = b;
    b->prev = a;
    a->modelName = strdup("m1");
    b->modelName = strdup("m2");
    b->subcktName = strdup("sub");
    mnl_free(a);  // checked by the sanitizer build
    mnl_free(nullptr);
}

}  // namespace

namespace {

// Points cp_out at a temporary file, prints the list and reads the file back, up to 255 bytes.
std::string Printed(sWordlist* w) {
    FILE* f = tmpfile();
    cp_out = f;
    wl_print(w);
    fflush(f);
    rewind(f);
    char buffer[256] = {};
    size_t n = fread(buffer, 1, sizeof buffer - 1, f);
    // Reset before the file is closed, so the global never refers to a closed stream.
    cp_out = nullptr;
    fclose(f);
    return std::string(buffer, n);
}

TEST(WordLists, PrintToTheLog) {
    sWordlist* w = cp_lexer("a bb ccc");
    StepState = 0;
    EXPECT_EQ(Printed(w), "a bb ccc");
    StepState = kStepStepped | kStepFirst;  // stepped, not the last step: nothing
    EXPECT_EQ(Printed(w), "");
    StepState = kStepStepped | kStepLast;
    EXPECT_EQ(Printed(w), "a bb ccc");
    StepState = 0;
    wl_free(w);
}

}  // namespace
