/*
 * Checks the geometry of the schematic: orientation names and matrices, text justification, and
 * the bounding boxes of text, components, arcs and whole sheets. Most expected values are written
 * out as numbers, while turns and names are also tested by going there and back. The component
 * test builds on the earlier ones, since it uses the justification and text box functions to work
 * out what it expects. Symbols and sheets are filled by hand with tmalloc and copy, and released
 * through the library's own destroy functions.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "foundation/miscutil.h"
#include "schematic/attributes.h"
#include "schematic/messages.h"
#include "schematic/orient.h"
#include "schematic/records.h"
#include "schematic_env.h"

namespace {
// The exact spellings matter: the matrix lookup must give these strings back, and
// RotateJustification compares them by case.
const char* const kNames[8] = {"R0", "R90", "R180", "R270", "M0", "M90", "M180", "M270"};
}

TEST(Orientation, TranslationMatrixNames) {
    MessageCollector messages;
    // The first four entries hold the turn and mirror, the last two the offset. Lower case is
    // accepted, and so is the blank in "M 180" below.
    const int32_t* m = translationMatrix("r90", 10, 20);
    EXPECT_TRUE(firstFourAgree(m, XlationR90));
    EXPECT_EQ(m[4], 10);
    EXPECT_EQ(m[5], 20);
    EXPECT_TRUE(messages.messages().empty());
    EXPECT_TRUE(firstFourAgree(translationMatrix("M 180", 0, 0), XlationM180));
    // An unknown angle falls back to no rotation with one message. A wrong letter, as in X90,
    // gives a different message but keeps the angle, so the result is R90.
    EXPECT_TRUE(firstFourAgree(translationMatrix("R45", 0, 0), XlationR0));
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.messages()[0], "Internal Error:  Unknown mirror/rotation -- using unrotated");
    EXPECT_TRUE(firstFourAgree(translationMatrix("X90", 0, 0), XlationR90));
    ASSERT_EQ(messages.messages().size(), 2u);
    EXPECT_EQ(messages.messages()[1], "Internal Error:  Bad mirror/rotation specified");
    for (const char* n : kNames)
        EXPECT_STREQ(MirRotStringLookUp(translationMatrix(n, 0, 0)), n);
    EXPECT_TRUE(IsMirrored(XlationM90));
    EXPECT_FALSE(IsMirrored(XlationR270));
    // Turning and turning back must return the point unchanged. Unequal coordinates make a swapped
    // axis or a lost sign visible.
    const sPoint p = InverseRotatePoint(MapPoint(XlationR90, {3, 7}), XlationR90);
    EXPECT_EQ(p.x, 3);
    EXPECT_EQ(p.y, 7);
}

TEST(Orientation, JustificationNamesAndTurns) {
    EXPECT_EQ(justifyCode("Invisible"), -1);
    EXPECT_EQ(justifyCode("NONE"), 0);
    // Vertical text adds 32 to the plain code: 32 + 16 = 48 for the centre, 32 + 4 = 36 for the
    // right, 32 + 2 = 34 for the bottom name below.
    EXPECT_EQ(justifyCode("vcenter"), 48);
    EXPECT_EQ(justifyCode("VRIGHT"), 36);
    // The two lookups are not exact inverses: NONE reads as 0, but 0 is named Left.
    EXPECT_STREQ(justifyName(-5), "Invisible");
    EXPECT_STREQ(justifyName(0), "Left");
    EXPECT_STREQ(justifyName(34), "VBottom");
    // Includes -1 and 0, so hidden and absent justifications must survive the round trip in each
    // orientation as well.
    const int32_t codes[] = {0, -1, 1, 2, 4, 8, 16, 33, 34, 36, 40, 48};
    for (const char* o : kNames)
        for (int32_t j : codes)
            EXPECT_EQ(DeRotateJustification(RotateJustification(j, o), o), j) << o << " " << j;
    EXPECT_EQ(RotateJustification(1, "R90"), 36);
    EXPECT_EQ(RotateJustification(4, "M270"), 34);
    EXPECT_EQ(RotateJustification(1, "r90"), 1);  // names are compared exactly
    EXPECT_EQ(RotatePinJustification(16, "R90"), 16);
    // The label moves away from the pin by the given distance, 8: along x for code 34 and along y
    // for code 36.
    EXPECT_EQ(AdjustPinLabelPoint({0, 0}, 8, 34).x, -8);
    EXPECT_EQ(AdjustPinLabelPoint({0, 0}, 8, 36).y, 8);
}

TEST(Orientation, JustifiedTextBoxes) {
    // The anchor is (100, 200) and the text 40 by 10. Code 1 starts at the anchor and is centred
    // in height: x 100 to 140, y 195 to 205. Code 33 swaps the sides, giving 10 by 40. The last
    // case, 7, combines several bits and gets a box reaching 40 to every side.
    struct Case {
        int32_t j;
        sPoint min, max;
    } cases[] = {
        {1, {100, 195}, {140, 205}},  {2, {60, 195}, {100, 205}},  {4, {80, 200}, {120, 210}},
        {8, {80, 190}, {120, 200}},   {16, {80, 195}, {120, 205}}, {33, {100, 180}, {110, 220}},
        {34, {90, 180}, {100, 220}},  {36, {95, 200}, {105, 240}}, {40, {95, 160}, {105, 200}},
        {48, {95, 180}, {105, 220}},  {7, {60, 160}, {140, 240}},
    };
    for (const Case& c : cases) {
        // The box starts inside out, so the first text added sets both corners and no earlier
        // extent mixes in.
        sPoint box[2] = {{kEmptyBoxMin, kEmptyBoxMin}, {-kEmptyBoxMin, -kEmptyBoxMin}};
        AddJustifiedTextBox(box, 100, 200, 40, 10, c.j);
        EXPECT_EQ(box[0].x, c.min.x) << c.j;
        EXPECT_EQ(box[0].y, c.min.y) << c.j;
        EXPECT_EQ(box[1].x, c.max.x) << c.j;
        EXPECT_EQ(box[1].y, c.max.y) << c.j;
    }
    // The second text has an empty line between two filled ones. It adds no height, and the width
    // is that of the widest line, not a sum.
    const sPoint one = LineSize("ab", 2), two = LineSize("ab\r\n\r\nab", 2);
    EXPECT_EQ(one.y, FontSize);
    EXPECT_EQ(two.y, 2 * FontSize);
    EXPECT_EQ(two.x, one.x);
    // A leading underscore takes no width.
    EXPECT_EQ(LineSize("_RESET", 2).x, LineSize("RESET", 2).x);
}

TEST(Orientation, ComponentBoxesInTheEightOrientations) {
    sSymbol sym = {};
    sym.nRects = 1;
    sym.rect = static_cast<sRect*>(tmalloc(sizeof(sRect)));
    sym.rect[0].pnt[0] = {0, 0};
    sym.rect[0].pnt[1] = {32, 64};
    // The rectangle is 32 by 64 and placed at (100, 200). In R90 a point (x, y) lands on (100 - y,
    // 200 + x), so the corner (32, 64) goes to (36, 232) and the box is (36, 200) to (100, 232).
    struct Case {
        const char* name;
        sPoint min, max;
    } cases[] = {
        {"R0", {100, 200}, {132, 264}},   {"R90", {36, 200}, {100, 232}},
        {"R180", {68, 136}, {100, 200}},  {"R270", {100, 168}, {164, 200}},
        {"M0", {68, 200}, {100, 264}},    {"M90", {100, 200}, {164, 232}},
        {"M180", {100, 136}, {132, 200}}, {"M270", {36, 168}, {100, 200}},
    };
    for (const Case& c : cases) {
        sComp comp = {};
        // With index -1 the component takes its shape from tmpSym, so the test needs no entry in
        // the symbol table.
        comp.symIdx = -1;
        comp.tmpSym = &sym;
        SetUptranslationMatrix(&comp, 100, 200, c.name);
        CalcComponentBoundingBox(&comp, false);
        EXPECT_EQ(comp.bodyBoundBox[0].x, c.min.x) << c.name;
        EXPECT_EQ(comp.bodyBoundBox[0].y, c.min.y) << c.name;
        EXPECT_EQ(comp.bodyBoundBox[1].x, c.max.x) << c.name;
        EXPECT_EQ(comp.bodyBoundBox[1].y, c.max.y) << c.name;
        // A visible attribute text turns its justification with the component.
        const sTextWindow w = {0, {40, 8}, 1};
        SetComponentWindow(&comp, 0, &w);
        SetComponentAttribute(&comp, 0, "R1");
        CalcComponentBoundingBox(&comp, false);
        // The full box is the body box grown by the attribute text, so the expected one starts
        // from the body and adds the text at its turned anchor.
        sPoint expected[2] = {comp.bodyBoundBox[0], comp.bodyBoundBox[1]};
        const sPoint anchor = MapPoint(comp.rotation, {40, 8});
        const sPoint size = LineSize("R1", 2);
        AddJustifiedTextBox(expected, anchor.x, anchor.y, size.x, size.y,
                            RotateJustification(1, c.name));
        EXPECT_EQ(comp.boundBox[0].x, expected[0].x) << c.name;
        EXPECT_EQ(comp.boundBox[1].y, expected[1].y) << c.name;
        // The attributes belong to this round's component. The symbol is shared by all rounds and
        // must live until the loop is over.
        DestroyAttributes(&comp);
    }
    DestroyOneSymbol(&sym);
}

TEST(Orientation, ArcAndDegenerateBoxes) {
    // The first two points span the circle's box, the others are the ends. The arc is the half
    // from y 16 to 32, so the box must leave out the other half.
    const sPoint arc[4] = {{0, 0}, {32, 32}, {0, 16}, {32, 16}};
    sPoint box[2] = {{kEmptyBoxMin, kEmptyBoxMin}, {-kEmptyBoxMin, -kEmptyBoxMin}};
    CalcArcBoundingBox(arc, box, false);
    EXPECT_EQ(box[0].x, 0);
    EXPECT_EQ(box[0].y, 16);
    EXPECT_EQ(box[1].x, 32);
    EXPECT_EQ(box[1].y, 32);

    // The name begins with a backslash and the pin adds nothing to the box. With nothing else to
    // measure, the box shrinks to the component's origin, (48, 80).
    sSymbol hidden = {};
    hidden.nPins = 1;
    hidden.pin = static_cast<sPin*>(tmalloc(sizeof(sPin)));
    SetPinName(&hidden.pin[0], "\\hidden");
    sComp comp = {};
    comp.symIdx = -1;
    comp.tmpSym = &hidden;
    SetUptranslationMatrix(&comp, 48, 80, "R90");
    CalcComponentBoundingBox(&comp, false);
    EXPECT_EQ(comp.boundBox[0].x, 48);
    EXPECT_EQ(comp.boundBox[0].y, 80);
    EXPECT_EQ(comp.boundBox[1].x, 48);
    EXPECT_EQ(comp.boundBox[1].y, 80);
    DestroyOneSymbol(&hidden);
}

TEST(Orientation, SheetBoxes) {
    sSchematic* sch = NewBlankSchematic();
    EXPECT_EQ(sch->boundBox[0].x, -1);
    EXPECT_EQ(sch->boundBox[0].y, -1);
    EXPECT_EQ(sch->boundBox[1].x, 441);
    EXPECT_EQ(sch->boundBox[1].y, 346);
    EXPECT_EQ(sch->sheet.x, 880);
    EXPECT_EQ(sch->sheet.y, 680);

    sch->nTexts = 1;
    sch->text = static_cast<sText*>(tmalloc(sizeof(sText)));
    // Code 8 places the text above its anchor, so three lines reach from 900 - 3 * FontSize to
    // 900. One unit of margin on each side gives the values below.
    sch->text[0] = {0, 0, {100, 900}, 8, 2, copy("a\nb\nc"), nullptr};
    CalcSchematicBoundingBoxes(sch);
    EXPECT_EQ(sch->boundBox[1].y, 901);  // the last line's bottom sits on the anchor
    EXPECT_EQ(sch->boundBox[0].y, 900 - 3 * FontSize - 1);
    EXPECT_EQ(sch->sheet.y, 904);  // the sheet grows to hold the box
    DestroySchematic(sch, true);
}
