// The card rewrites of deck assembly: cards in, cards out, byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "spice/shared/log/spiceerror.h"
#include "spice/shared/precond/precond.h"
#include "../step_trash.h"

namespace {

const char* const kNull = "<null>";

template <typename Fn>
std::string Rewrite(Fn fn, const char* text) {
    std::string in(text);
    char* out = fn(in.data());
    EXPECT_EQ(in, text) << "the input text must not change";
    if (!out) return kNull;
    std::string s(out);
    std::free(out);
    return s;
}

// Expect the rewrite to stop the run with the message.
template <typename Fn>
std::string Fatal(Fn fn, const char* text) {
    std::string in(text);
    ArmJmpBuf();
    SpiceErrMessage[0] = '\0';
    bool thrown = false;
    try {
        char* out = fn(in.data());
        std::free(out);
    } catch (const SpiceUnwind&) {
        thrown = true;
    }
    ClearJmpBuf();
    EXPECT_TRUE(thrown) << text;
    return SpiceErrMessage;
}

struct Case {
    const char* in;
    const char* out;
};

char* Asrc(char* t) { return PreconditionASRCs(t); }
char* Nlc(char* t) { return PreconditionNLCs(t); }
char* Res(char* t) { return PreconditionRs(t); }
char* Value(char* t) { return ValueTranslate(t); }
char* Table(char* t) { return TableTranslate(t); }

TEST(PreconditionASRCs, BracesTheExpressionOfTheVOrIKeyword) {
    const StepTrash trash;
    const Case cases[] = {
        {"b1 out 0 v=a*v(in)", "b1 out 0  v={a}*v(in)"},
        {"b1 out 0 v=v(in)*2", kNull},
        {"b2 a b i=i(vx)*k+time", "b2 a b  i=i(vx)*{k}+time"},
        // Keywords with values before the expression are passed over.
        {"b3 a b rpar=1k ic=0 v=g*v(x,y)", "b3 a b rpar=1k ic=0  v={g}*v(x,y)"},
        // The transfer function after the expression is braced with s as its only special.
        {"b4 a 0 v=v(in) laplace=1/(1+s*tau)", "b4 a 0  v=v(in) laplace = 1/(1+s*{tau})"},
        // Device currents inside a reference stay bare; function names stay bare.
        {"b5 a 0 v=ib(q1)*sin(w*time)", "b5 a 0  v=ib(q1)*sin({w}*time)"},
        // The lexer reads a brace as a parenthesis: a braced name is braced once more (the
        // substitution then reads the inner braces as parentheses).
        {"b6 a 0 v={a}*2", "b6 a 0  v={{a}}*2"},
        {"b7 a 0 bogus=1 v=a", kNull},  // not a behavioral-source keyword
        {"b8 a 0", kNull},
        {"b9 a 0 rpar=1", kNull},  // the text ends after a value
        {"r1 a b v=k", kNull},
    };
    for (const Case& c : cases) EXPECT_EQ(Rewrite(Asrc, c.in), c.out) << c.in;
}

TEST(PreconditionNLCs, BracesTheChargeExpression) {
    const StepTrash trash;
    const Case cases[] = {
        {"c1 a b q=c0*x", "c1 a b  q={c0}*x"},
        {"c1 a b ic=0 q=c0*x", kNull},  // a keyword with a value before q
        {"c2 a b noiseless q=k*x*x", "c2 a b noiseless  q={k}*x*x"},
        {"c3 a b q=1p*x", kNull},
        {"c4 a b 1p", kNull},
    };
    for (const Case& c : cases) EXPECT_EQ(Rewrite(Nlc, c.in), c.out) << c.in;
}

TEST(PreconditionRs, ExpressionResistorsBecomeBehavioralSources) {
    const StepTrash trash;
    const Case cases[] = {
        {"r1 a b r=v(a,b)*k", "b\xA7r1 a b  r=v(a,b)*{k}"},
        {"r1 a b r=v(a,b)", "b\xA7r1 a b r=v(a,b)"},
        {"r2 a b tripdv=1 r=k", "b\xA7r2 a b tripdv=1  r={k}"},
        {"r3 a b nojacob r=k", "b\xA7r3 a b nojacob  r={k}"},
        {"r1 a b 1k", kNull},
        {"r1 a b", kNull},
        {"r1 a b tc1=1 r=2", kNull},
    };
    for (const Case& c : cases) EXPECT_EQ(Rewrite(Res, c.in), c.out) << c.in;
}

TEST(ValueTranslate, ValueFormsBecomeBehavioralSources) {
    const StepTrash trash;
    const Case cases[] = {
        {"e1 out 0 value={v(in)*gain}", "b\xA7" "e1 out 0 v=v(in)*{gain}"},
        {"g1 a b value {v(c)/r1}", "b\xA7g1 a b i=v(c)/{r1}"},
        {"h1 a b value={i(vx)*2}", "b\xA7h1 a b v=i(vx)*2 "},
        {"f1 a b VALUE={i(vx)}", "b\xA7" "f1 a b i=i(vx) "},
        {"e1 out 0 value=v(in)", kNull},   // no brace
        {"e1 out 0 values={1}", kNull},    // another word
        {"e1 out 0 in 0 2", kNull},
        {"b1 out 0 value={1}", kNull},
    };
    for (const Case& c : cases) EXPECT_EQ(Rewrite(Value, c.in), c.out) << c.in;
}

TEST(TableTranslate, TableFormsCallTheTableFunction) {
    const StepTrash trash;
    const Case cases[] = {
        {"e1 out 0 table {v(in)} = (0,0) (1,2)", "b\xA7" "e1 out 0 v=table(v(in),0,0,1,2)"},
        {"g1 out 0 table {v(in)*k} (0, 0)\t(1, 2)", "b\xA7g1 out 0 i=table(v(in)*{k},0,0,1,2)"},
        {"e1 out 0 table={v(in)} (0,0) (1,2)", kNull},  // "table=" does not qualify
        {"e1 out 0 table v(in) (0,0)", kNull},
    };
    for (const Case& c : cases) EXPECT_EQ(Rewrite(Table, c.in), c.out) << c.in;
}

TEST(TableTranslate, MissingPointsStopTheRun) {
    const StepTrash trash;
    EXPECT_EQ(Fatal(Table, "e1 out 0 table {v(in)}"), "Missing table entry points in source e1");
    // Trailing blanks give no points either.
    EXPECT_EQ(Fatal(Table, "e2 out 0 table {v(in)}   "), "Missing table entry points in source e2");
    EXPECT_EQ(Fatal(Table, "e3 out 0 table {v(in) (0,0)"),
              "Missing closing '}' in \"{v(in) (0,0)\"");
}

TEST(LaplaceTranslate, InputAndTransferFunctionAreBraced) {
    const StepTrash trash;
    const Case cases[] = {
        {"e1 out 0 laplace {v(in)} = {1/(1+s*tau)}",
         "b\xA7" "e1 out 0 v=v(in) laplace=1/(1+s*{tau}) "},
        {"g1 out 0 laplace {v(in)*k} {1/s} window=hann",
         "b\xA7g1 out 0 i=v(in)*{k} laplace=1/s  window=hann"},
        {"e1 out 0 in 0 laplace={1/s}", kNull},
        {"f1 out 0 laplace {v(in)} {1/s}", kNull},
        {"e1 out 0 laplace v(in) {1/s}", kNull},
    };
    for (const Case& c : cases) EXPECT_EQ(Rewrite(LaplaceTranslate, c.in), c.out) << c.in;
    EXPECT_EQ(Fatal(LaplaceTranslate, "e1 out 0 laplace {v(in)} 1/(1+s)"),
              "Bad Laplace syntax in: e1 out 0 laplace {v(in)} 1/(1+s)");
}

TEST(FreqLookupTblTranslate, KeywordsAreCollectedAndPointsKept) {
    const StepTrash trash;
    const Case cases[] = {
        {"g1 out 0 freq {v(in)} = db deg (0,0,0) (1k,-3,-45)",
         "b\xA7g1 out 0 i=v(in)  db deg freq= (0,0,0) (1k,-3,-45)"},
        {"e1 out 0 freq {v(a)*k} (0,0,0) (1k,-3,-45)",
         "b\xA7" "e1 out 0 v=v(a)*{k}  freq=(0,0,0) (1k,-3,-45)"},
        {"e1 out 0 freq v(a) (0,0,0)", kNull},
        {"h1 out 0 freq {v(a)} (0,0,0)", kNull},
    };
    for (const Case& c : cases) EXPECT_EQ(Rewrite(FreqLookupTblTranslate, c.in), c.out) << c.in;
}

TEST(PreconditionLaplace, FourNodeSourcesKeepTheirCard) {
    const StepTrash trash;
    const Case cases[] = {
        {"e1 out 0 in 0 laplace={1/(1+s*tau)}", "e1 out 0 in 0  laplace=1/(1+s*{tau})"},
        {"g1 out 0 in 0 laplace=1/(1+s*tau)", "g1 out 0 in 0  laplace=1/(1+s*{tau})"},
        {"g1 out 0 in 0 laplace={1/(1+s)}", kNull},   // nothing to brace
        {"e1 out 0 in 0 gain laplace=k/s", "e1 out 0 in 0 gain  laplace={k}/s"},
        {"e1 out 0 in 0 gain=2 laplace=k/s", kNull},  // a value stops the scan
        {"e1 out 0 in 0 vto laplace=k/s", kNull},      // vto is a g keyword only
        {"e1 out 0 in 0 2", kNull},
    };
    for (const Case& c : cases) EXPECT_EQ(Rewrite(PreconditionLaplace, c.in), c.out) << c.in;
}

TEST(Precondition, ExpressionFaultsStopTheRun) {
    const StepTrash trash;
    EXPECT_EQ(Fatal(Asrc, "b1 out 0 v=a=b"), "Unexpected equal sign in behavioral expression");
    // Without a run to stop the card is left as it stands.
    EXPECT_EQ(Rewrite(Asrc, "b1 out 0 v=a=b"), kNull);
    EXPECT_EQ(Rewrite(Value, "e1 out 0 value={v(in)"), kNull);
}

// Broken cards give a text or nothing; none may read past the card or hang. No run is armed,
// so the fatal faults come back as null.
TEST(Precondition, BrokenCardsNeverFault) {
    const StepTrash trash;
    const char* cards[] = {
        "", "b", "c", "r", "e", "g", "e1", "b1 a", "b1 a b v", "b1 a b v=", "c1 a b q",
        "r1 a b r=", "e1 a b value", "e1 a b value=", "e1 a b value={", "e1 a b table {",
        "e1 a b table {v(a)} =", "e1 out 0 laplace {", "e1 out 0 laplace {v(in)}",
        "e1 out 0 laplace {v(in)} {1/s", "g1 out 0 freq {v(in)", "g1 out 0 freq {v(in)} db",
        "e1 out 0 in 0 laplace", "e1 out 0 in 0 laplace={1/s", "e1 out 0 in 0 laplace=}",
        "b1 a b v=((((", "b1 a b v=v(", "c1 a b q={x", "r1 a b r=v(a",
    };
    char* (*rewrites[])(char*) = {Asrc, Nlc, Res, Value, Table, LaplaceTranslate,
                                  FreqLookupTblTranslate, PreconditionLaplace};
    for (const char* card : cards)
        for (auto rewrite : rewrites) {
            std::string in(card);
            std::free(rewrite(in.data()));
            EXPECT_EQ(in, card);
        }
}

TEST(FieldReaders, GetEquFieldAndParseField) {
    const char* text = "  a=b = c  ";
    const char* p = text;
    EXPECT_STREQ(GetEquField(&p), "a");
    EXPECT_EQ(*p, '=');
    EXPECT_STREQ(GetEquField(&p), "b");
    EXPECT_STREQ(GetEquField(&p), "c");
    EXPECT_STREQ(GetEquField(&p), "");
    EXPECT_EQ(*p, '\0');
    EXPECT_STREQ(GetEquField(&p), "");

    const char* q = " (1k,-3) ,db";
    EXPECT_STREQ(ParseField(&q), "1k");
    EXPECT_STREQ(ParseField(&q), "-3");
    EXPECT_STREQ(ParseField(&q), "db");
    EXPECT_STREQ(ParseField(&q), "");
    EXPECT_EQ(*q, '\0');

    EXPECT_TRUE(iskeyword("r_i"));
    EXPECT_FALSE(iskeyword("DB"));
    EXPECT_TRUE(LaplaceExpressionIsPresent("gain laplace={1/s}"));
    EXPECT_FALSE(LaplaceExpressionIsPresent("gain=laplace2"));
}

TEST(FieldReaders, Commatize) {
    const Case cases[] = {
        {", (0,0) (1,2)", ",0,0,1,2"},
        {"a \t b,,c ", "a,b,c"},
        {"", ""},
        {"()", ""},
    };
    for (const Case& c : cases) {
        std::string s(c.in);
        Commatize(s.data());
        EXPECT_STREQ(s.c_str(), c.out) << c.in;
    }
}

TEST(CurlyBraceUnRecognizedStuff, BracesOnlyUnknownNames) {
    const StepTrash trash;
    const char* specials[] = {"time", "temp", nullptr};
    const Case cases[] = {
        {"a*v(out)+time", "{a}*v(out)+time"},
        {"sin(b)", "sin({b})"},
        {"v(a,b)*2+i(r1)", kNull},
        {"2x*3", "{2x}*3"},      // a name that begins with digits
        {"2e5*k", "2e5*{k}"},
        {"1k5*w", "1k5*{w}"},
        {"a b c", "{a}  b c"},   // the expression ends where two values meet; the rest follows
        {"x ? y : z", "{x}?{y}:{z}"},
        {"a ", "{a}"},             // a rest of blanks only is no rest
        {"{a}+b", "{{a}}+{b}"},    // a brace is a parenthesis to the lexer
        {"2ee5*k", "{2ee5}*{k}"},  // 2ee5 is a name, not a number
    };
    for (const Case& c : cases) {
        char* out = CurlyBraceUnRecognizedStuff(c.in, specials, 0);
        EXPECT_EQ(out ? std::string(out) : std::string(kNull), c.out) << c.in;
        std::free(out);
    }
}

TEST(CurlyBraceUnRecognizedStuff, MalformedExpressionsEndWithoutFault) {
    const StepTrash trash;
    const char* specials[] = {"time", nullptr};
    const Case cases[] = {
        {"v((a", kNull},
        {"v(a", kNull},
        {"((((", kNull},
        {"}}}", kNull},
        {"", kNull},
        {"v(a)(b", kNull},
        {"i(q1)", "i({q1})"},  // no plain current on a bipolar transistor
        {"ic(q1)*k", "ic(q1)*{k}"},
        {"\xff\x01#;", "{\xff\x01#;}"},
    };
    for (const Case& c : cases) {
        char* out = CurlyBraceUnRecognizedStuff(c.in, specials, 1);
        EXPECT_EQ(out ? std::string(out) : std::string(kNull), c.out) << c.in;
        std::free(out);
    }
}

}  // namespace
