/*
 * Checks the global table of attribute definitions, the lookups between ids, names and window
 * numbers, and the parser that turns text lines into definitions. The first three tests only read
 * the table and hold it to exact ids and names. The last one swaps in an empty table, so pointer,
 * count and capacity have to change together.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "schematic/attrdefs.h"
#include "schematic_env.h"

TEST(AttributeTable, BuiltInTableHasItsFinalShape) {
    ASSERT_EQ(NsymbolAttributeDefs, 187u);
    EXPECT_STREQ(SymbolAttributeDef[0].name, "InstName");
    EXPECT_STREQ(SymbolAttributeDef[NsymbolAttributeDefs - 1].name, "ModelFile");
    int withoutWindow = 0;
    for (uint32_t i = 0; i < NsymbolAttributeDefs; ++i) {
        // Strictly less, so this rules out duplicate ids as well as wrong order.
        if (i) { EXPECT_LT(SymbolAttributeDef[i - 1].id, SymbolAttributeDef[i].id); }
        if (SymbolAttributeDef[i].window < 0) ++withoutWindow;
        for (uint32_t j = 0; j < i; ++j)
            if (SymbolAttributeDef[i].window >= 0) {
                // A negative window means none and may repeat. Real numbers must be unique, or
                // AttrIDbyWindowNumber would have two answers.
                EXPECT_NE(SymbolAttributeDef[i].window, SymbolAttributeDef[j].window);
            }
    }
    EXPECT_EQ(withoutWindow, 95);
}

TEST(AttributeTable, RequiredIdsAndWindows) {
    EXPECT_EQ(ATTR_INSTNAME, 0);
    EXPECT_EQ(ATTR_VALUE, 3);
    EXPECT_EQ(ATTR_PREFIX, 8);
    EXPECT_EQ(ATTR_WIDTH, 35);
    EXPECT_EQ(ATTR_SPICELINE3, 150);
    EXPECT_EQ(ATTR_XDEF_TUB, 200);
    EXPECT_EQ(ATTR_DESCRIPTION, 10000);
    EXPECT_EQ(ATTR_MODEL_FILE, 10001);
    EXPECT_EQ(AttributeWindowByID(ATTR_WIDTH), 8);
    EXPECT_EQ(AttributeWindowByID(ATTR_PREFIX), -1);
    // Window numbers and ids are separate ranges: window 5 belongs to id 49, while id 5 is
    // something else.
    EXPECT_EQ(AttrIDbyWindowNumber(212), 200);
    EXPECT_EQ(AttrIDbyWindowNumber(5), 49);
    EXPECT_EQ(AttrIDbyWindowNumber(14), -1);
}

TEST(AttributeTable, NameLookups) {
    // Names match in any letter case. A plain decimal id works too, but "03" and "3 " do not, nor
    // does "14", an id that is not defined. "10000" is refused although Description has that id.
    struct Case {
        const char* name;
        int32_t id;
    } cases[] = {{"value", 3},  {"Value", 3},  {"VALUE", 3},  {"DefSubstrate", 47},
                 {"3", 3},      {"03", -1},    {"3 ", -1},    {"1024", -1},
                 {"10000", -1}, {"14", -1},    {"", -1},      {"NoSuchAttribute", -1},
                 {"-3", -1},    {"Nc", 171},   {"Ne", 173}};
    for (const Case& c : cases) EXPECT_EQ(AttributeIDbyName(c.name), c.id) << c.name;
    EXPECT_EQ(AttributeIDbyName(nullptr), -1);
    EXPECT_STREQ(AttributeNameByID(150), "SpiceLine3");
    EXPECT_STREQ(AttributeNameByID(49), "QArea");
    EXPECT_EQ(AttributeNameByID(-1), nullptr);
    EXPECT_EQ(AttributeNameByID(35 + 1000), nullptr);
    EXPECT_TRUE(IsDerived(ATTR_VALUE));
    EXPECT_TRUE(IsDerived(ATTR_PREFIX));
    EXPECT_FALSE(IsDerived(ATTR_INSTNAME));
    EXPECT_FALSE(IsDerived(AttributeIDbyName("GND")));
    EXPECT_FALSE(IsDerived(AttributeIDbyName("WEM")));
    EXPECT_FALSE(IsValidAttributeID(14));
    EXPECT_STREQ(RavlinIIIAttrDesc(ATTR_VALUE2),
                 "This is the third attribute to appear on the netlist line.");
    EXPECT_STREQ(RavlinIIIAttrDesc(ATTR_WIDTH), "");
}

TEST(AttributeTable, DefinitionLineParsing) {
    // Parsed on a table of its own so the process-wide table stays as built.
    sSymbolAttributeDef* saved = SymbolAttributeDef;
    const uint32_t savedCount = NsymbolAttributeDefs, savedMax = MaxNattributes;
    // The parser has to allocate the table itself on the first line.
    SymbolAttributeDef = nullptr;
    NsymbolAttributeDefs = MaxNattributes = 0;

    // Gives name Trial, id 7 and window 12. The flags value 12 comes from the characters before
    // the id, not from the window.
    char line[] = "Trial = x$* 7 , 12 ; a comment";
    ParseSymAttrIniLine(line);
    ASSERT_EQ(NsymbolAttributeDefs, 1u);
    EXPECT_STREQ(SymbolAttributeDef[0].name, "Trial");
    EXPECT_EQ(SymbolAttributeDef[0].flags, 12u);
    EXPECT_EQ(SymbolAttributeDef[0].id, 7);
    EXPECT_EQ(SymbolAttributeDef[0].window, 12);
    // Lines that end before an id add nothing, so the count stays 1.
    char afterEquals[] = "Other =";
    char afterFlags[] = "Other = $*";
    ParseSymAttrIniLine(afterEquals);
    ParseSymAttrIniLine(afterFlags);
    EXPECT_EQ(NsymbolAttributeDefs, 1u);
    char replace[] = "Second = 7";
    ParseSymAttrIniLine(replace);  // the same id replaces the first definition
    ASSERT_EQ(NsymbolAttributeDefs, 1u);
    EXPECT_STREQ(SymbolAttributeDef[0].name, "Second");
    // Without a comma there is no window, and the 12 of the replaced definition must not survive.
    EXPECT_EQ(SymbolAttributeDef[0].window, -1);

    while (NsymbolAttributeDefs) DeleteAttributeDefByReference(&SymbolAttributeDef[0]);
    // Deleting the entries leaves the array itself, which must be freed before the pointer is
    // overwritten.
    std::free(SymbolAttributeDef);
    SymbolAttributeDef = saved;
    NsymbolAttributeDefs = savedCount;
    MaxNattributes = savedMax;
}
