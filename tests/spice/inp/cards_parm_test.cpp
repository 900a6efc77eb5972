// Instance parameters, named parameters, message joining and unique names.
#include "cards_fixture.h"

#include "spice/ckt/devdefs.h"
#include "spice/dev/bsim3/bsim3defs.h"
#include "spice/dev/res/resdefs.h"

namespace SPICE_NS {
namespace cardstest {
namespace {

// Runs the instance-parameter parser on the text that follows a device's nodes, then tests the
// helpers around it: setting a parameter by name, cutting dollar comments, joining messages and
// making unique names. SetUp creates one resistor model with one instance, and Parse feeds text to
// that instance and returns the parser's message as a string. The instance keeps its values from
// one parse to the next, so tests that loop over cases reset the fields they check.
class InstanceParms : public CardsTest {
protected:
    sRESinstance* r = nullptr;
    void SetUp() override {
        CardsTest::SetUp();
        sGENmodel* model = CKTmodCrt(ckt, DEV_RES, IFnewUid(nullptr, "R", 8, nullptr));
        r = static_cast<sRESinstance*>(CKTcrtElt(ckt, model, IFnewUid(nullptr, "r1", 32, nullptr)));
    }
    // Parses the text as the rest of a resistor card.
    std::string Parse(const char* text, Real* leading, signed char* given) {
        char* buffer = copy(text);
        // The parser moves this pointer along the text, so buffer keeps the start for the release.
        const char* line = buffer;
        char* message = INPdevParse(&line, ckt, DEV_RES, r, leading, given, tab, "r1");
        std::string result = message ? message : "";
        std::free(message);
        std::free(buffer);
        return result;
    }
};

TEST_F(InstanceParms, LeadingValueAndKeywords) {
    // A number at the front is the leading value, so 1k sets given and 1000. A dollar sign before
    // a blank starts a comment, which leaves tc1 at 0 in the fourth case, but $x is an ordinary
    // unknown keyword. Such a keyword ends the reading, and the message quotes what was skipped.
    struct {
        const char* rest;
        bool given;
        Real leading;
        Real tc1;
        const char* message;
    } cases[] = {
        {"1k tc1=0.001", true, 1000.0, 0.001, ""},
        {"tc1=0.002", false, 0.0, 0.002, ""},
        {"", false, 0.0, 0.0, ""},
        {"2 $ tc1=5", true, 2.0, 0.0, ""},
        {"2 $x=1 tc1=5", true, 2.0, 0.0,
         " Unknown parameter \"$x\"\n The rest of the card is not read: \"tc1=5\"\n"},
        {"tc1=0.003 bogus=1 tc2=4", false, 0.0, 0.003,
         " Unknown parameter \"bogus\"\n The rest of the card is not read: \"tc2=4\"\n"},
        {"3, tc1 = 0.004", true, 3.0, 0.004, ""},
    };
    for (auto& c : cases) {
        r->REStc1 = 0.0;
        r->REStc2 = 0.0;
        Real leading = 0.0;
        signed char given = 0;
        EXPECT_EQ(c.message, Parse(c.rest, &leading, &given)) << c.rest;
        EXPECT_EQ(c.given, given != 0) << c.rest;
        EXPECT_DOUBLE_EQ(c.leading, leading) << c.rest;
        EXPECT_DOUBLE_EQ(c.tc1, r->REStc1) << c.rest;
        EXPECT_EQ(0.0, r->REStc2) << c.rest << ": nothing after an unknown keyword is read";
    }
}

// An integer instance parameter beyond +-2147483647 is left out with a message, and the
// rest of the card is read on.
TEST_F(InstanceParms, IntegersBeyondTheRangeOfIntAreLeftOut) {
    sGENmodel* model = CKTmodCrt(ckt, DEV_B3, IFnewUid(nullptr, "n3", 8, nullptr));
    auto* m = static_cast<sBSIM3instance*>(
        CKTcrtElt(ckt, model, IFnewUid(nullptr, "m1", 32, nullptr)));
    const std::string range =
        " is out of the range of an integer (-2147483647 to 2147483647) -- ignored\n";
    struct {
        const char* rest;
        bool given;  // nqsmod
        std::string message;
    } cases[] = {
        {"nqsmod=1 w=2u", true, ""},
        {"nqsmod=1e20 w=2u", false, " parameter \"nqsmod\" = 1e+20" + range},
        {"nqsmod=-2147483648 w=2u", false, " parameter \"nqsmod\" = -2147483648" + range},
        {"acnqsmod=3e9 nqsmod=-1e300 w=2u", false,
         " parameter \"acnqsmod\" = 3000000000" + range + " parameter \"nqsmod\" = -1e+300" +
             range},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.rest);
        // All cases share one instance, so a flag left from the first case would make the refused
        // values look accepted.
        m->givenFlags.reset();
        m->w = 0.0;
        char* buffer = copy(c.rest);
        const char* line = buffer;
        // Null for the leading value and its flag means that the caller expects none on this card.
        char* message = INPdevParse(&line, ckt, DEV_B3, m, nullptr, nullptr, tab, "m1");
        EXPECT_EQ(c.message, message ? message : "");
        std::free(message);
        std::free(buffer);
        EXPECT_EQ(c.given, m->given(B3I_nqsmod));
        EXPECT_FALSE(m->given(B3I_acnqsmod));
        // w comes last on each card, so 2u arriving here proves that reading went on past the
        // refused number.
        EXPECT_DOUBLE_EQ(2e-6, double(m->w));
    }
}

TEST_F(InstanceParms, DollarEndsTheTextOnlyBeforeABlank) {
    // Writable arrays are needed, because the text is cut in place by a terminator. The result
    // points at the dollar sign: index 3 in "1k $ comment", and index 1 in "v$x=1", where nothing
    // is cut.
    char a[] = "1k $ comment";
    const char* p = a;
    EXPECT_EQ(a + 3, ProcessDollarComments(&p));
    EXPECT_STREQ("1k ", a);
    char b[] = "v$x=1";
    p = b;
    EXPECT_EQ(b + 1, ProcessDollarComments(&p));
    EXPECT_STREQ("v$x=1", b);
    char c[] = "1k$";
    p = c;
    ProcessDollarComments(&p);
    EXPECT_STREQ("1k", c);
}

TEST_F(InstanceParms, NamedParameters) {
    char* errors = nullptr;
    uIFvalue v;
    v.rValue = 47.0;
    EXPECT_EQ(nullptr, INPpName("resistance", &v, DEV_RES, r, &errors));
    EXPECT_DOUBLE_EQ(47.0, r->RESresist);
    EXPECT_EQ(nullptr, errors);
    // Failure gives a non-null result and adds to errors, so a second failure extends the text
    // with a line break and a star.
    ASSERT_NE(nullptr, INPpName("zork", &v, DEV_RES, r, &errors));
    EXPECT_STREQ("No such parameter on this device", errors);
    INPpName("zork", &v, DEV_RES, r, &errors);
    EXPECT_STREQ("No such parameter on this device\n* No such parameter on this device", errors);
    std::free(errors);

    errors = nullptr;
    EXPECT_NE(0, INPapName(ckt, ANAL_TRAN, nullptr, "tstop", &v, &errors));
    EXPECT_STREQ("No such parameter for this analysis.", errors);
    std::free(errors);
}

TEST_F(InstanceParms, JoiningMessages) {
    struct {
        const char* a;
        const char* b;
        const char* joined;
    } cases[] = {
        {nullptr, nullptr, nullptr}, {"a", nullptr, "a"},   {nullptr, "b", "b"},
        {"a", "b", "a\n* b"},        {"a", "*b", "a\n*b"},  {"a", "$b", "a\n$b"},
        {"a", ";b", "a\n;b"},        {"a\n* b", "c", "a\n* b\n* c"},
    };
    for (auto& c : cases) {
        // INPerrCat takes over both strings, so it gets copies and only the joined result is
        // freed. A star and blank go before the second message unless it already starts with a
        // star, dollar sign or semicolon.
        char* joined = INPerrCat(c.a ? copy(c.a) : nullptr, c.b ? copy(c.b) : nullptr);
        if (c.joined)
            EXPECT_STREQ(c.joined, joined);
        else
            EXPECT_EQ(nullptr, joined);
        std::free(joined);
    }
}

TEST_F(InstanceParms, UniqueNamesAreInterned) {
    char* a = IFnewUid("x1", "q1", 32, nullptr);
    // Parent and name are joined by a hash sign; without a parent the name stands alone.
    EXPECT_STREQ("x1#q1", a);
    EXPECT_EQ(a, IFnewUid("x1", "q1", 8, nullptr)) << "the same text is stored once";
    EXPECT_STREQ("plain", IFnewUid(nullptr, "plain", 1, nullptr));
    EXPECT_EQ(nullptr, IFnewUid("x1", "q1", 3, nullptr));

    sCKTnode* node = CKTmkVolt(ckt, "q1", "base");
    // With 16 the node is passed in, and its number is tied to the new name, so looking up that
    // name as a terminal finds the same node.
    sCKTnode* handed = node;
    char* stored = IFnewUid("q1", "internal", 16, &handed);
    EXPECT_STREQ("q1#internal", stored);
    char* lookup = copy("q1#internal");
    EXPECT_EQ(node, INPtermFind(ckt, &lookup, tab));
    // The lookup may swap the pointer for the stored text, which is not ours to free.
    if (lookup != stored) std::free(lookup);

    // Without a current circuit the name is still made (the core's own tests build
    // circuits that way).
    ft_curckt = nullptr;
    EXPECT_STREQ("a#b", IFnewUid("a", "b", 32, nullptr));
}

}  // namespace
}  // namespace cardstest
}  // namespace SPICE_NS
