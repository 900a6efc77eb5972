// The small shared services of the schematic view: naming prefixes and their cache, the
// search token match, editor choices, matrices, the orthogonal snap and the transform.
#include <string>

#include "editors/schtransform.h"
#include "editors/schutil.h"
#include "editors_env.h"
#include "foundation/dstring.h"
#include "schematic/attrdefs.h"
#include "schematic/netinfo.h"

namespace {

// The prefix is the name with its trailing digits cut: "R12" gives "R", while "Vin" has none to
// cut and comes back whole.
TEST(SchUtil, NamingPrefixes) {
    struct Case {
        const char* prefix;  // the symbol's Prefix
        const char* name;
        const char* expected;
    };
    // A name made of digits alone falls back on the symbol's Prefix: "1" under R gives "R", but
    // "42" under X gives "U". The bytes of the accented name stay whole, and just the final 1
    // goes.
    const Case cases[] = {
        {"R", "R12", "R"}, {"V", "Vin", "Vin"}, {"Q", "Q$1", "Q$"}, {"X", "42", "U"},
        {"R", "1", "R"},   {"", "", "X"},       {"R", "\xC3\xA9t\xC3\xA9" "1", "\xC3\xA9t\xC3\xA9"},
    };
    for (const Case& c : cases) {
        edtest::Part part(c.prefix, c.name, {{"A", {0, 0}}, {"B", {0, 64}}});
        EXPECT_EQ(NamingPrefix(&part.comp), c.expected) << c.name;
    }
}

TEST(SchUtil, PrefixCacheKeepsTheLatestNumberPerPrefix) {
    // The cache outlives a test, so it is emptied first; null is the call for that.
    CachePrefix(nullptr);
    edtest::Part r5("R", "R5", {{"A", {0, 0}}, {"B", {0, 64}}});
    edtest::Part r2("R", "R2", {{"A", {0, 0}}, {"B", {0, 64}}});
    edtest::Part r7("R", "r7", {{"A", {0, 0}}, {"B", {0, 64}}});
    edtest::Part bare("R", "R", {{"A", {0, 0}}, {"B", {0, 64}}});
    CachePrefix(&r5.comp);
    CachePrefix(&r2.comp);
    // The latest number wins, not the greatest: 2 replaces 5.
    EXPECT_EQ(LookUpPrefixCache(&r5.comp), 2);
    // Case is ignored, so "r7" writes to the slot that "R2" reads.
    CachePrefix(&r7.comp);
    EXPECT_EQ(LookUpPrefixCache(&r2.comp), 7);
    CachePrefix(&bare.comp);  // a name that is only its prefix is not cached
    EXPECT_EQ(LookUpPrefixCache(&r2.comp), 7);
    // Beyond 24 prefixes nothing more is cached.
    std::vector<std::unique_ptr<edtest::Part>> many;
    // R holds the first slot. Names a to q fill slots 2 to 18, r reuses the first, s to x fill 19
    // to 24, and y is the first one refused.
    for (int i = 0; i < 30; ++i) {
        std::string name = std::string(1, char('a' + i % 26)) + (i >= 26 ? "z" : "") + "9";
        many.push_back(std::make_unique<edtest::Part>("R", name.c_str(),
                       std::vector<std::pair<const char*, sPoint>>{{"A", {0, 0}}, {"B", {0, 64}}}));
        CachePrefix(&many.back()->comp);
    }
    EXPECT_EQ(LookUpPrefixCache(&many[20]->comp), 9);    // "u": the 21st prefix ("r" shares the slot of R)
    EXPECT_EQ(LookUpPrefixCache(&many[25]->comp), -1);   // "z": too many
    CachePrefix(nullptr);
    EXPECT_EQ(LookUpPrefixCache(&r5.comp), -1);
}

TEST(SchUtil, SearchTokens) {
    struct Case {
        const char* text;
        const char* name;
        bool embedded;
    };
    const Case cases[] = {
        {"R1", "R1", true},       {"{R1*2}", "R1", true},  {"V(R1)", "R1", true},
        {"R10", "R1", false},     {"XR1", "R1", false},    {"R1x", "R1", false},
        {"a+R1", "r1", true},     {"1K", "1k", true},      {"4.7\xB5", "4.7u", true},
        {"", "R1", false},        {"R1", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsEmbeded(c.text, c.name), c.embedded) << c.text;
    // Unlike strncmp, false means no match: a text shorter than the count fails, and so does a
    // count of zero.
    EXPECT_FALSE(valuencmp("ab", "abc", 3));
    EXPECT_FALSE(valuencmp("ab", "ab", 0));

    edtest::Part part("R", "R1", {{"A", {0, 0}}, {"B", {0, 64}}});
    SetComponentAttribute(&part.comp, ATTR_DESCRIPTION, "a resistor");
    // The single letter is a word of the description and still is not found there; in the value
    // set below, it is.
    EXPECT_FALSE(IsEmbededAnywhere(&part.comp, "a"));
    EXPECT_TRUE(IsEmbededAnywhere(&part.comp, "resistor"));
    SetComponentAttribute(&part.comp, ATTR_VALUE, "{a*2}");
    EXPECT_TRUE(IsEmbededAnywhere(&part.comp, "A"));
    EXPECT_TRUE(NameConflicts(&part.comp, "r1"));
    EXPECT_FALSE(NameConflicts(&part.comp, ""));
}

TEST(SchUtil, TextsAndEditorChoices) {
    DString line;
    // The cursor moves past each line read, and the empty line between the two CR LF pairs is
    // skipped.
    const char* cursor = "one\r\n\r\ntwo";
    ASSERT_TRUE(GetLine(&line, &cursor));
    EXPECT_STREQ(line.str(), "one");
    ASSERT_TRUE(GetLine(&line, &cursor));
    EXPECT_STREQ(line.str(), "two");
    EXPECT_FALSE(GetLine(&line, &cursor));

    std::string text = "a\nb";
    ExcapeNewLines(text);
    EXPECT_EQ(text, "a\\nb");
    // The keyword counts when it follows PWL; a REPEAT in front of it does not.
    EXPECT_TRUE(UnsupportedPWL("pwl repeat for 3 (0 0 1 1) endrepeat"));
    EXPECT_TRUE(UnsupportedPWL("PWL(0 0 1 1) TIME_SCALE_FACTOR=2"));
    EXPECT_FALSE(UnsupportedPWL("REPEAT PWL(0 0 1 1)"));
    EXPECT_FALSE(UnsupportedPWL(nullptr));
    edtest::Part bead("L_Ferrite_Bead", "L1", {{"A", {0, 0}}, {"B", {0, 64}}});
    EXPECT_TRUE(IsFerriteBead(&bead.comp));
}

TEST(SchUtil, MatricesSnapAndJustifications) {
    const int32_t r90[4] = {0, -1, 1, 0}, mirror[4] = {-1, 0, 0, 1};
    const SchMatrix m = MatMult(r90, mirror);
    // The right factor acts first. Swapping the factors would give {0, 1, 1, 0}, so this pins the
    // order.
    EXPECT_EQ(m, (SchMatrix{0, -1, -1, 0}));
    const sPoint p = MatMult(r90, sPoint{3, 5});
    EXPECT_EQ(p.x, -5);
    EXPECT_EQ(p.y, 3);
    // The first point stays and the shorter extent is dropped. On a tie, 16 by 16, the wire
    // becomes vertical.
    sWire a{0, 0, nullptr, {{0, 0}, {16, 16}}}, b{0, 0, nullptr, {{0, 0}, {17, 16}}};
    OrthoSnapWire(&a);
    OrthoSnapWire(&b);
    EXPECT_EQ(a.pnt[1].x, 0);
    EXPECT_EQ(a.pnt[1].y, 16);
    EXPECT_EQ(b.pnt[1].x, 17);
    EXPECT_EQ(b.pnt[1].y, 0);
    EXPECT_EQ(LookUpJustificationToGetThis(0, "R90"), 0);
    // The lookup must invert the rotation for each of these codes.
    for (int32_t j : {1, 2, 4, 8, 16, 33, 34, 36, 40, 48})
        EXPECT_EQ(RotateJustification(LookUpJustificationToGetThis(j, "M270"), "M270"), j) << j;
}

TEST(SchUtil, TransformRoundTripsAndTruncatesTowardZero) {
    // The vertical scale is negative, so (16, -48) maps to 100 + 40 = 140 and 400 + 120 = 520.
    const SchTransform t{2.5, -2.5, 100.0, 400.0};
    for (sPoint p : {sPoint{0, 0}, sPoint{16, -48}, sPoint{-1000, 732}}) {
        const CanvasPoint v = t.Map(p);
        const sPoint back = t.InverseMap(v);
        EXPECT_EQ(back.x, p.x);
        EXPECT_EQ(back.y, p.y);
    }
    // 1.9 units right of the origin and 0.4 above it: truncated to (1, 0); to the left, -1.
    EXPECT_EQ(t.InverseMap(100.0 + 4.75, 400.0 - 1.0).x, 1);
    // -4.75 / 2.5 is -1.9; rounding down would give -2.
    EXPECT_EQ(t.InverseMap(100.0 - 4.75, 400.0).x, -1);
    // Values beyond the integer range are clamped, since a plain cast of them is undefined in C++.
    EXPECT_EQ(t.InverseMap(1e300, 0).x, INT32_MAX);
}

}  // namespace
