// The decisions of the schematic editor's sheets without any widget: anchor menus and their
// codes, reserved net names, bus syntax, the bus confirmation text and where it stops, and
// what the right-click write-backs do to a sheet (undoable, the old placement remembered).
#include <cstring>
#include <string>

#include "editors/schhittest.h"
#include "editors/schrightclick.h"
#include "editors/schsheets.h"
#include "editors_env.h"
#include "schematic/attrdefs.h"
#include "schematic/attributes.h"

namespace {

TEST(SchSheets, AnchorMenusAndCodes) {
    // index, vertical -> code; and back.
    const struct {
        int index;
        bool vertical;
        int code;
    } attribute[] = {{0, false, -1}, {0, true, -1}, {1, false, 1}, {1, true, 40},
                     {2, false, 2},  {2, true, 36}, {3, false, 16}, {3, true, 48},
                     {4, false, 4},  {4, true, 33}, {5, false, 8},  {5, true, 34}};
    for (const auto& c : attribute) {
        EXPECT_EQ(AttributeJustifyFromMenu(c.index, c.vertical, 7), c.code) << c.index;
        EXPECT_EQ(AttributeMenuFromJustify(c.code), c.index) << c.code;
    }
    EXPECT_EQ(AttributeJustifyFromMenu(6, false, 7), 7);  // outside the menu: unchanged
    EXPECT_EQ(AttributeMenuFromJustify(-999), 0);
    EXPECT_EQ(AttributeMenuFromJustify(0), 1);
    for (int index = 0; index < 5; ++index) {
        const int code = TextJustifyFromMenu(index, index % 2 == 1);
        EXPECT_EQ(TextMenuFromJustify(code), index);
    }
    EXPECT_EQ(TextJustifyFromMenu(9, false), 1);  // read as left
    EXPECT_EQ(TextFontMenuIndex(8), 2);
    EXPECT_EQ(TextFontMenuIndex(-1), 2);
    EXPECT_EQ(TextFontMenuIndex(7), 7);
}

TEST(SchSheets, ReservedNamesAndBusSyntax) {
    for (const char* name : {"NC_12", "nc_1", "MP_3", "N3[0]", "n12[7]"})
        EXPECT_TRUE(IsReservedNetName(name)) << name;
    for (const char* name : {"NC_", "N12", "NC_1a", "N3[]", "N[1]", "N3[1]x", "out"})
        EXPECT_FALSE(IsReservedNetName(name)) << name;
    EXPECT_EQ(BadBusSyntax("BUS[0:3"), '[');
    EXPECT_EQ(BadBusSyntax("A<1:2>"), 0);
    EXPECT_EQ(BadBusSyntax("A<1:2>,B{x"), '{');
    EXPECT_EQ(NormalizedLabelName("gnd", 0), "0");
    EXPECT_EQ(NormalizedLabelName("GND", 1), "GND");
    EXPECT_EQ(NetNameRefusal("A,B"), "");  // a bus name: confirmed, not refused
    EXPECT_EQ(NetNameRefusal("out"), "");
}

TEST(SchSheets, BusConfirmationListsTheMembers) {
    int n = 0;
    EXPECT_EQ(BusMemberList("D<0:4>", &n), " D<0>, D<1>, D<2>, D<3>, and D<4>");
    EXPECT_EQ(n, 5);
    EXPECT_EQ(BusMemberList("D<0:1>", &n), " D<0> and D<1>");
    EXPECT_EQ(NetBusQuestion("D<0:1>"),
              "\"D<0:1>\" is a the name of a BUS with 2 conductors:\n\n D<0> and D<1>\n\n Is this "
              "what you want?");
    // A long member list stops once the message holds more than 1023 characters.
    const std::string many = BusMemberList("D<0:999>", &n);
    EXPECT_EQ(n, 1000);
    EXPECT_LE(many.size(), 1023u + 16u);
    EXPECT_EQ(many.substr(many.size() - 5), "  ...");
    const std::string question = AttributeBusQuestion("D<0:999>");
    EXPECT_EQ(question.rfind("\"D<0:999>\" is an array of 1000 parts:\n  ", 0), 0u);
    EXPECT_EQ(question.substr(question.size() - 5), "  ...");
}

// The attribute write-back: hiding remembers the old placement as its negative; showing it
// again in another anchor keeps the text's centre; both are one undo step each.
TEST(SchSheets, AttributeWriteBackHidesAndKeepsTheTextCentred) {
    edtest::Sheet sheet = edtest::LoadSheet("edit.asc");
    ASSERT_TRUE(sheet);
    SchViewState view;
    view.m_sch = sheet.get();
    sComp* comp = &sheet->comp[0];
    sAttribute* value = GetAttributeByID(comp, ATTR_VALUE);
    ASSERT_TRUE(value);
    const std::string before = edtest::AscBytes(sheet.get());
    const int32_t shown = ShownAttributeJustify(comp, value);
    int32_t box[4];
    ASSERT_TRUE(JustifiedAttributeWindow(box, comp, value));
    const int32_t old = value->window.justify;

    // Another anchor, the same text: the text stays centred where it was (to a unit, the
    // halving of whole units); without the shift it would move by half its width.
    const std::string text = value->value;
    ApplyAttributeEdit(view, comp, value, text, shown == 16 ? 1 : 16);
    value = GetAttributeByID(comp, ATTR_VALUE);
    int32_t after[4];
    ASSERT_TRUE(JustifiedAttributeWindow(after, comp, value));
    EXPECT_NE(value->window.justify, old);
    EXPECT_NEAR((after[0] + after[2]) / 2.0, (box[0] + box[2]) / 2.0, 1.0);
    EXPECT_NEAR((after[1] + after[3]) / 2.0, (box[1] + box[3]) / 2.0, 1.0);
    EXPECT_GT(std::max(box[2] - box[0], box[3] - box[1]), 8);  // wide enough to tell

    const int32_t placed = value->window.justify;
    ApplyAttributeEdit(view, comp, value, "47k", -1);
    value = GetAttributeByID(comp, ATTR_VALUE);
    EXPECT_STREQ(value->value, "47k");
    EXPECT_EQ(value->window.justify, placed == 0 ? -1 : -std::abs(placed));
    view.HistoryUndoStep();
    view.HistoryUndoStep();
    EXPECT_EQ(edtest::AscBytes(sheet.get()), before);
}

}  // namespace
