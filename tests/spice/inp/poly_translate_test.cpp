// POLY controlled sources rewritten into behavioral sources, and the card rewrites as deck
// assembly and pass 0 apply them.
#include "spice/precision.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/miscutil.h"
#include "spice/fte/inpdeck.h"
#include "spice/inp/inppas.h"
#include "spice/inp/inppoly.h"
#include "spice/shared/cp/cpdefs.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/reader/card.h"
#include "testpaths.h"
#include "../step_trash.h"

using namespace SPICE_NS;

namespace {

// Stands for a null return, so that declined and rewritten cards go through the same string
// comparison.
const char* const kNull = "<null>";

// PolyTranslate takes a writable char*, so it gets a copy, which is then compared with the
// original. A non-null result belongs to the caller and is released with free.
std::string Poly(const char* text) {
    std::string in(text);
    char* out = PolyTranslate(in.data());
    EXPECT_EQ(in, text) << "the card text must not change";
    if (!out) return kNull;
    std::string s(out);
    std::free(out);
    return s;
}

// Points the log at a temporary file while it lives.
class LogCapture {
public:
    LogCapture() : saved_(cp_out), file_(std::tmpfile()) {
        cp_out = file_;
        StepState = 0;
    }
    // cp_out is put back before the file closes, so the log never points at a closed stream.
    ~LogCapture() {
        cp_out = saved_;
        std::fclose(file_);
    }
    // ch is an int so that EOF stays distinct from a byte of 0xFF.
    std::string Text() {
        std::fflush(file_);
        std::rewind(file_);
        std::string s;
        for (int ch; (ch = std::fgetc(file_)) != EOF;) s += char(ch);
        return s;
    }

private:
    FILE* saved_;
    FILE* file_;
};

struct Case {
    const char* in;
    const char* out;
};

TEST(PolyTranslate, WritesThePolynomialTermByTerm) {
    // Coefficients run constant, first order, second order: "1 1 0 0.5" over (a,0) (b,c) is 1,
    // 1*v(a), 0 times the second control, 0.5*v(a)*v(a). Zero terms and unit factors are dropped.
    // The expected strings are split after \xA7 where the name starts with e, f or b, because a
    // hex escape swallows every hex digit that follows it; g, h and r need no split.
    const Case cases[] = {
        {"e1 out 0 poly(1) (in,0) 0 2", "b\xA7" "e1 out 0 v=2*v(in)"},
        {"g1 out 0 poly(2) (a,0) (b,c) 1 1 0 0.5", "b\xA7g1 out 0 i=1+v(a)+0.5*v(a)*v(a)"},
        {"f1 a b poly(2) vx vy 0 0 0 0 1", "b\xA7" "f1 a b i=i(vx)*i(vy)"},
        {"h1 a b poly(1) vx 0 0 0 3", "b\xA7h1 a b v=3*i(vx)*i(vx)*i(vx)"},
        // Second order after the squares: x1*x1, x1*x2, x2*x2; third order starts x1*x1*x1.
        {"e1 o 0 poly(2) a 0 b 0 0 0 0 1 2 3 4",
         "b\xA7" "e1 o 0 v=v(a)*v(a)+2*v(a)*v(b)+3*v(b)*v(b)+4*v(a)*v(a)*v(a)"},
        {"e1 o 0 poly(2) a 0 b 0 0 0 0 0 0 0 0 0 0 5",
         "b\xA7" "e1 o 0 v=5*v(b)*v(b)*v(b)"},
        {"e1 o 0 poly(1) in 0 0 0", "b\xA7" "e1 o 0 v=0."},
        {"e1 o 0 poly(1) in 0 0", "b\xA7" "e1 o 0 v=0"},
        {"e1 o 0 poly(1) in 0 0.0 1.0", "b\xA7" "e1 o 0 v=v(in)"},
        {"e1 o 0 poly(1) in 0 0 1k", "b\xA7" "e1 o 0 v=1k*v(in)"},
        // A parameter coefficient is no zero, whatever its text reads as.
        {"e1 o 0 poly(1) in 0 0 {k}", "b\xA7" "e1 o 0 v={k}*v(in)"},
        {"e1 o 0 poly(1) (in gnd) -1 2", "b\xA7" "e1 o 0 v=-1+2*v(in)"},
        {"f1 a b poly(1) i(vx) 0 1", "b\xA7" "f1 a b i=i(vx)"},
        {"f1 a b poly(1) (v x) 0 1", "b\xA7" "f1 a b i=i(vx)"},
        // A bare dimension is read when a coefficient list follows.
        {"g1 out 0 poly 2 (a,0) (b,c) 1 1 0 0.5", "b\xA7g1 out 0 i=1+v(a)+0.5*v(a)*v(a)"},
        {"e1 out 0 poly 1 in 0 0 2", "b\xA7" "e1 out 0 v=2*v(in)"},
        // A node named poly, and cards that are no POLY cards.
        {"e1 out 0 poly 2 3", kNull},
        {"e1 out 0 polynode 0 2", kNull},
        {"e1 out 0 in 0 2", kNull},
        {"e1 out 0 poly() in 0 1", kNull},
    };
    for (const Case& c : cases) EXPECT_EQ(Poly(c.in), c.out) << c.in;
}

TEST(PolyTranslate, MissingControlIsANoteAndLeavesTheCard) {
    LogCapture log;
    // Two pairs fill two of the three controls, so the note names the third.
    EXPECT_EQ(Poly("e1 out 0 poly(3) (a,0) (b,0)"), kNull);
    EXPECT_EQ(Poly("f2 out 0 poly(2) vx"), kNull);
    EXPECT_EQ(log.Text(),
              "WARNING: Missing the third variable in the POLY() statement for element e1 -- "
              "assuming poly is node name\n"
              "WARNING: Missing the second variable in the POLY() statement for element f2 -- "
              "assuming poly is node name\n");
}

TEST(PolyTranslate, MalformedGroupsAndBracesStopTheRun) {
    // Arming the jump buffer makes a fatal error arrive as SpiceUnwind. The message is emptied
    // first so that old text cannot satisfy a comparison, and the buffer is disarmed on both paths
    // because later tests rely on running without it.
    auto fatal = [](const char* text) {
        std::string in(text);
        SpiceErrMessage[0] = '\0';
        ArmJmpBuf();
        bool thrown = false;
        try {
            std::free(PolyTranslate(in.data()));
        } catch (const SpiceUnwind&) {
            thrown = true;
        }
        ClearJmpBuf();
        EXPECT_TRUE(thrown) << text;
        return std::string(SpiceErrMessage);
    };
    // The message quotes the card from the unclosed parenthesis on. The inner (a,0) closes itself,
    // so the group opened before the 1 is the one reported.
    EXPECT_EQ(fatal("e1 o 0 poly(1 (a,0) 1"), "Missing closing ')' in \"(1 (a,0) 1\"");
    EXPECT_EQ(fatal("e1 o 0 poly(1) (a,0 1 2"), "Missing closing ')' in \"(a,0 1 2\"");
    EXPECT_EQ(fatal("e1 o 0 poly(1) (a,0) 1 k} 2"), "Miss-matched curly braces");
}

// Without a run to stop, broken cards come back untranslated.
TEST(PolyTranslate, BrokenCardsAreLeftAlone) {
    LogCapture log;
    // The cards break off at successive points of the syntax; the last has a dimension too large
    // for a 32-bit int. An unclosed poly(1 throws in the test above but returns null here, since
    // no jump buffer is armed.
    const char* cards[] = {"", "e", "e1 poly(1)", "e1 a b poly", "e1 a b poly(", "e1 a b poly(1",
                           "e1 a b poly(1) (", "e1 a b poly(1) (a,b,c) 1", "f1 a b poly(1)",
                           "e1 a b poly(1) a 0 1 }", "e1 a b poly(99999999999) a 0 1"};
    for (const char* card : cards) EXPECT_EQ(Poly(card), kNull) << card;
}

TEST(PolyTranslate, ControlReaders) {
    // Each call advances the pointer past one control and drops a ground reference, as in (c,0).
    // The end of the line gives an empty string, while a malformed group gives null, so a caller
    // can tell the two apart.
    const char* line = " (a, b) (c,0)(d)  e gnd";
    EXPECT_STREQ(GetVoltage(&line), "v(a,b)");
    EXPECT_STREQ(GetVoltage(&line), "v(c)");
    EXPECT_STREQ(GetVoltage(&line), "v(d)");
    EXPECT_STREQ(GetVoltage(&line), "v(e)");
    EXPECT_STREQ(GetVoltage(&line), "");
    const char* bad = "(a,b,c)";
    EXPECT_EQ(GetVoltage(&bad), nullptr);

    // A name already written as I(vz) keeps its case, and blanks inside a group are removed.
    const char* currents = "vx (vy) I(vz) i( w 1 )";
    EXPECT_STREQ(GetCurrent(&currents), "i(vx)");
    EXPECT_STREQ(GetCurrent(&currents), "i(vy)");
    EXPECT_STREQ(GetCurrent(&currents), "I(vz)");
    EXPECT_STREQ(GetCurrent(&currents), "i(w1)");
    EXPECT_STREQ(GetCurrent(&currents), "");
    EXPECT_EQ(GetVoltage(nullptr), nullptr);  // releases the buffer
    EXPECT_EQ(GetCurrent(nullptr), nullptr);

    EXPECT_TRUE(IsPureTerm("v(a)", "v(a)*v(a) v(a)"));
    EXPECT_FALSE(IsPureTerm("v(a)", "v(a)*v(b)"));
    EXPECT_FALSE(IsPureTerm("v(a)", "v(a)x"));
    // The count of 3 includes the closing null entry, so the search for v(c) must cope with
    // reaching it. t0 mixes two controls, which leaves index 1 as the first pure v(b) term.
    char t0[] = "v(b)*v(a)", t1[] = "v(b)*v(b)";
    char* list[] = {t0, t1, nullptr};
    EXPECT_EQ(FirstPureTerm("v(b)", list, 3), 1);
    EXPECT_EQ(FirstPureTerm("v(c)", list, 3), -1);

    // Delimiters become blanks in place, so the length stays the same; text inside braces keeps
    // its parentheses and commas.
    std::string s = "(1,2) <3> {f(a,b)}";
    RemoveParenthesisAndCommas(s.data());
    EXPECT_EQ(s, " 1 2   3  {f(a,b)}");
}

TEST(CardRewrites, DeckAssemblyAndPassZeroRewriteSources) {
    const StepTrash trash;
    std::string path = std::string(testpaths::Fixtures()) + "/precond/sources.cir";
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr) << path;
    sCard *params = nullptr, *funcs = nullptr, *aliases = nullptr, *steps = nullptr;
    LogCapture log;
    sCard* deck = InputDeck(f, path.c_str(), &params, &funcs, &aliases, &steps);
    std::fclose(f);
    ASSERT_NE(deck, nullptr);
    INPpas0(deck);
    std::vector<std::string> texts;
    // The head card is skipped and not compared.
    for (sCard* c = deck->nextcard; c; c = c->nextcard) texts.push_back(c->line);
    // {gain} and {k} are still in the text, so parameters must survive both stages unreplaced.
    // Blanks count too, as in the two before r=.
    const std::vector<std::string> expected = {
        "b\xA7" "e1 out 0 v=v(in)*{gain}",
        "b\xA7g1 a b i=table(v(c),0,0,1,2)",
        "b\xA7" "e2 out2 0 v=2*v(in)",
        "b\xA7r1 a b  r=v(a,b)*{k}",
        "r2 a b 1k",
        "b1 x 0 v=v(in)*2",
    };
    EXPECT_EQ(texts, expected);
    for (sCard* d : {deck, params, funcs, aliases, steps}) DestroyDeck(d);
}

}  // namespace
