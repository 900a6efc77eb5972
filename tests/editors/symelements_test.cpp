// The symbol editor's element helpers and hit tests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "editors/symelements.h"
#include "foundation/miscutil.h"
#include "schematic/asyfile.h"
#include "schematic/attrdefs.h"
#include "schematic/attributes.h"
#include "schematic/orient.h"

namespace {

// A symbol built in code; destroyed with the object.
struct Sym {
    // Starts zeroed, so each array is null with a count of 0 and the first trealloc acts as an
    // allocation.
    sSymbol s{};
    ~Sym() { DestroyOneSymbol(&s); }
    // The array may move when it grows, so a returned reference holds just until the next pin is
    // added; the other Add helpers work alike. The new element is cleared before SetPinName, which
    // then starts from an empty pin.
    sPin& AddPin(const char* name, uint32_t order, sPoint p = {0, 0}, int32_t justify = 0) {
        s.pin = static_cast<sPin*>(trealloc(s.pin, (s.nPins + 1) * sizeof(sPin)));
        sPin& pin = s.pin[s.nPins++];
        pin = {};
        SetPinName(&pin, name);
        pin.spiceOrder = order;
        pin.pnt = p;
        pin.justify = justify;
        return pin;
    }
    sLine& AddLine(sPoint a, sPoint b) {
        s.line = static_cast<sLine*>(trealloc(s.line, (s.nLines + 1) * sizeof(sLine)));
        s.line[s.nLines] = {0, 0, {a, b}};
        return s.line[s.nLines++];
    }
    sText& AddText(const char* text, sPoint p, int32_t justify) {
        s.text = static_cast<sText*>(trealloc(s.text, (s.nTexts + 1) * sizeof(sText)));
        sText& t = s.text[s.nTexts++];
        t = {};
        // The text is copied because the symbol is destroyed with its strings, and a literal must
        // not be freed.
        t.text = copy(text);
        t.pnt = p;
        t.justify = justify;
        return t;
    }
    sRect& AddRect(sPoint a, sPoint b) {
        s.rect = static_cast<sRect*>(trealloc(s.rect, (s.nRects + 1) * sizeof(sRect)));
        s.rect[s.nRects] = {0, 0, {a, b}};
        return s.rect[s.nRects++];
    }
};

// The turns also agree with each other: code 1 under R90 gives 36, and 36 under R90 gives 2, which
// is what row 1 lists for R180.
TEST(SymElements, RotatedJustificationsFollowTheTable) {
    // Rows of the orientation table: code, then R0 R90 R180 R270 M0 M90 M180 M270.
    const int32_t table[10][9] = {
        {1, 1, 36, 2, 40, 2, 36, 1, 40},   {2, 2, 40, 1, 36, 1, 40, 2, 36},
        {4, 4, 34, 8, 33, 4, 33, 8, 34},   {8, 8, 33, 4, 34, 8, 34, 4, 33},
        {16, 16, 48, 16, 48, 16, 48, 16, 48}, {33, 33, 4, 34, 8, 34, 4, 33, 8},
        {34, 34, 8, 33, 4, 33, 8, 34, 4},  {36, 36, 2, 40, 1, 36, 1, 40, 2},
        {40, 40, 1, 36, 2, 40, 2, 36, 1},  {48, 48, 16, 48, 16, 48, 16, 48, 16}};
    // The matrices must stand in the order of the table's columns; column 0 is the code itself,
    // hence k + 1 below.
    const int32_t* m[8] = {XlationR0, XlationR90, XlationR180, XlationR270,
                           XlationM0, XlationM90, XlationM180, XlationM270};
    for (const auto& row : table)
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(RotatePinJustification(row[0], m[k]), row[k + 1]) << row[0] << " " << k;
    // A hidden window's -1 and the code 0 pass through unturned, and so does a code whose matrix
    // is none of the eight orientations.
    EXPECT_EQ(RotatePinJustification(-1, XlationR90), -1);
    EXPECT_EQ(RotatePinJustification(0, XlationR90), 0);
    const int32_t odd[4] = {2, 0, 0, 2};
    EXPECT_EQ(RotatePinJustification(1, odd), 1);
}

TEST(SymElements, FlagPointsWholeAndPartial) {
    const sPoint line[2] = {{0, 0}, {10, 10}};
    // The result is a flag, not a count of points: 2 when all points are inside, 0x40 when just
    // some are and partial hits are allowed, otherwise 0.
    EXPECT_EQ(FlagPoints(0, 0, 10, 10, line, 2, false), 2u);  // edges count
    EXPECT_EQ(FlagPoints(5, 5, 20, 20, line, 2, true), 0x40u);
    EXPECT_EQ(FlagPoints(5, 5, 20, 20, line, 2, false), 0u);
    EXPECT_EQ(FlagPoints(50, 50, 60, 60, line, 2, true), 0u);
    // With no points, none lies outside, so the answer is "whole" and the null array is not a
    // problem.
    EXPECT_EQ(FlagPoints(0, 0, 0, 0, nullptr, 0, false), 2u);
}

TEST(SymElements, PinOrdersAndNames) {
    Sym sym;
    EXPECT_EQ(LowestAvailableSpiceOrder(&sym.s), 1u);
    sym.AddPin("in", 1);
    sym.AddPin("IN2", 2);
    sym.AddPin("x", 4);
    // Orders 1, 2 and 4 are taken; the gap is filled before 5 is used.
    EXPECT_EQ(LowestAvailableSpiceOrder(&sym.s), 3u);
    // The name may occur once, as the pin that bears it is in the symbol too. Adding "In" makes it
    // two, because case is ignored.
    EXPECT_TRUE(PinNameIsUnique(&sym.s, "in"));
    sym.AddPin("In", 3);
    EXPECT_FALSE(PinNameIsUnique(&sym.s, "in"));

    // The trailing number goes up by one and loses leading zeros, so CLK07 gives CLK8. A name
    // without a number gets 1, and an empty name stays empty.
    const char* raised[][2] = {{"A", "A1"}, {"A9", "A10"}, {"CLK07", "CLK8"}, {"9", "10"},
                               {"", ""},    {"B99", "B100"}};
    for (const auto& r : raised) EXPECT_STREQ(UniquePinName(r[0]), r[1]) << r[0];
    // A raise that makes a name longer keeps all of it.
    const std::string long31 = std::string(30, 'p') + "9";
    const std::string up = UniquePinName(long31.c_str());
    // The 9 carries into a second digit, so 31 characters become 32.
    EXPECT_EQ(up, std::string(30, 'p') + "10");
    // A digit run longer than any integer is still raised exactly.
    EXPECT_STREQ(UniquePinName("N99999999999999999999"), "N100000000000000000000");
}

TEST(SymElements, CopiedPinGetsFreeOrderAndRaisedName) {
    Sym sym;
    sym.AddPin("A1", 1);
    sym.AddPin("A2", 2);
    sPin& copyOf = sym.AddPin("A1", 1);
    // Raising A1 gives A2, which is taken, so the name goes on to A3. Orders 1 and 2 are in use,
    // which leaves 3.
    MakePinUnique(&sym.s, &copyOf);
    EXPECT_STREQ(PinName(sym.s.pin[2]), "A3");
    EXPECT_EQ(sym.s.pin[2].spiceOrder, 3u);
}

TEST(SymElements, DeleteByMaskAndAddressKeepOrderAndFreeEmptyArrays) {
    Sym sym;
    // Removing the last element must also reset the pointer to null, so that a later add starts a
    // new array.
    sym.AddLine({0, 0}, {1, 1}).uflags = kFloating;
    DeleteByMask(&sym.s, kFloating);
    EXPECT_EQ(sym.s.nLines, 0u);
    EXPECT_EQ(sym.s.line, nullptr);

    sym.AddText("a", {0, 0}, 1);
    // The flag is set through the reference at once, before the next AddText can move the array.
    sym.AddText("b", {0, 0}, 1).uflags = kSelected;
    sym.AddText("c", {0, 0}, 1);
    DeleteByMask(&sym.s, kSelected);
    ASSERT_EQ(sym.s.nTexts, 2u);
    EXPECT_STREQ(sym.s.text[0].text, "a");
    EXPECT_STREQ(sym.s.text[1].text, "c");
    // The rest closes up, so the same address now holds "c".
    DeleteByAddress(&sym.s, &sym.s.text[0]);
    ASSERT_EQ(sym.s.nTexts, 1u);
    EXPECT_STREQ(sym.s.text[0].text, "c");
    int outside = 0;
    // An address that belongs to none of the symbol's arrays deletes nothing.
    DeleteByAddress(&sym.s, &outside);
    EXPECT_EQ(sym.s.nTexts, 1u);
}

TEST(SymElements, CloneIsDeepAndEmptinessCountsShownWindows) {
    Sym sym;
    EXPECT_TRUE(IsEmpty(&sym.s));
    SetSymbolAttribute(&sym.s, ATTR_VALUE, "1k");
    // A negative justification hides the window. A symbol with nothing but hidden attributes
    // counts as empty, while 0 is a shown window.
    sym.s.attribute[0].window.justify = -1;
    EXPECT_TRUE(IsEmpty(&sym.s));
    sym.s.attribute[0].window.justify = 0;
    EXPECT_FALSE(IsEmpty(&sym.s));
    sym.AddText("hello", {1, 2}, 1);
    sSymbol* c = CloneSymbol(&sym.s);
    ASSERT_NE(c->text[0].text, sym.s.text[0].text);
    EXPECT_STREQ(c->text[0].text, "hello");
    EXPECT_NE(c->attribute[0].value, sym.s.attribute[0].value);
    EXPECT_EQ(c->line, nullptr);
    // A clone is released in two steps: first what it owns, then the record itself.
    DestroyOneSymbol(c);
    std::free(c);
    EXPECT_EQ(CloneSymbol(nullptr), nullptr);
}

TEST(SymHitTests, PinsByPointAndLabel) {
    Sym sym;
    sym.AddPin("IN", 1, {0, 0}, 0);
    // The reach is a square of 4 units each way, not a circle: the corner (4, 4) hits although it
    // is more than 5 units away.
    EXPECT_NE(MousedPin(&sym.s, {4, 4}), nullptr);
    EXPECT_EQ(MousedPin(&sym.s, {5, 0}), nullptr);
    EXPECT_EQ(MousedPin(&sym.s, {0, -5}), nullptr);
    sym.s.pin[0].justify = 1;  // label to the right, 8 units away
    sym.s.pin[0].offset = 8;
    // The label's size is measured, so the probe lands in its middle whatever the font's metrics:
    // 8 units of offset plus half the width.
    const sPoint size = LineSize("IN", 2);
    EXPECT_NE(MousedPin(&sym.s, {8 + size.x / 2, 0}), nullptr);
    sym.s.pin[0].justify = 16;  // centred labels are never hit
    EXPECT_EQ(MousedPin(&sym.s, {8 + size.x / 2, 0}), nullptr);
}

TEST(SymHitTests, LinesTiesAndTolerance) {
    Sym sym;
    sym.AddLine({0, 0}, {100, 0});
    sym.AddLine({0, 4}, {100, 4});
    EXPECT_EQ(MousedLine(&sym.s, {50, 2}), &sym.s.line[0]);  // equal distance: the first
    EXPECT_EQ(MousedLine(&sym.s, {50, 4}), &sym.s.line[1]);
    Sym one;
    one.AddLine({0, 0}, {100, 0});
    // The notes at the line ends are squared distances: 2 units off is a hit, 3 units off a miss.
    EXPECT_NE(MousedLine(&one.s, {50, -2}), nullptr);  // 4
    EXPECT_EQ(MousedLine(&one.s, {50, -3}), nullptr);  // 9
}

TEST(SymHitTests, RectanglesEdgesAndInside) {
    Sym sym;
    sym.AddRect({0, 0}, {200, 200});
    // The inside counts for MousedRect, while the edge test reaches 3 units from a side: 3 and 197
    // hit on a side of 200, 4 does not.
    EXPECT_NE(MousedRect(&sym.s, {100, 100}), nullptr);
    EXPECT_EQ(MousedRectEdge(&sym.s, {100, 100}), nullptr);
    EXPECT_NE(MousedRectEdge(&sym.s, {3, 100}), nullptr);
    EXPECT_EQ(MousedRectEdge(&sym.s, {4, 100}), nullptr);
    EXPECT_NE(MousedRectEdge(&sym.s, {100, 197}), nullptr);
}

TEST(SymHitTests, AttributeWindowsAndTexts) {
    Sym sym;
    SetSymbolAttribute(&sym.s, ATTR_VALUE, "10k");
    sym.s.attribute[0].window = {0, {50, 50}, -1};
    EXPECT_EQ(MousedAttr(&sym.s, {50, 50}), nullptr);  // hidden: never
    sym.s.attribute[0].window.justify = 1;
    EXPECT_NE(MousedAttr(&sym.s, {52, 48}), nullptr);

    // The logo is hit within a box around its anchor, to the left of it as well: x = -29 and y =
    // 15 are inside, x = -30 and y = 16 outside.
    sym.AddText(kSymLogoText, {0, 0}, 1);
    EXPECT_NE(MousedText(&sym.s, {-29, 15}), nullptr);
    EXPECT_EQ(MousedText(&sym.s, {-30, 0}), nullptr);
    EXPECT_EQ(MousedText(&sym.s, {0, 16}), nullptr);
}

TEST(SymHitTests, ShownAttributeTexts) {
    Sym sym;
    // Unset attributes show a placeholder in angle brackets.
    EXPECT_STREQ(AttributeString(&sym.s, ATTR_INSTNAME), "<InstName>");
    EXPECT_STREQ(AttributeString(&sym.s, ATTR_VALUE), "<Value>");
    // The instance name is shown as the prefix followed by nnn. A prefix that starts with X in
    // either case is shown as U, whatever follows the letter.
    const char* prefixes[][2] = {{"R", "Rnnn"}, {"rb", "rbnnn"}, {"X1", "Unnn"}, {"x", "Unnn"}};
    for (const auto& p : prefixes) {
        SetSymbolAttribute(&sym.s, ATTR_PREFIX, p[0]);
        EXPECT_STREQ(AttributeString(&sym.s, ATTR_INSTNAME), p[1]) << p[0];
    }
    SetSymbolAttribute(&sym.s, ATTR_VALUE, "1u");
    EXPECT_STREQ(AttributeString(&sym.s, ATTR_VALUE), "1u");
}

TEST(SymWords, WriterVocabulary) {
    // Types outside the known range are written as CELL. Both centred codes, 16 and its upright
    // form 48, become NONE.
    EXPECT_STREQ(SymbolTypeStr(7), "CELL");
    EXPECT_STREQ(SymbolTypeStr(-1), "CELL");
    EXPECT_STREQ(SymbolTypeStr(0), "BLOCK");
    EXPECT_STREQ(SymbolTypeStr(6), "GRAPHIC");
    EXPECT_STREQ(pinJustifyName(16), "NONE");
    EXPECT_STREQ(pinJustifyName(48), "NONE");
    EXPECT_STREQ(pinJustifyName(40), "VLEFT");
}

}  // namespace
