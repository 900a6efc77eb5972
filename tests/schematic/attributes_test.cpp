/*
 * Checks how the attributes and text windows of a placed component are read, set, arranged and
 * saved. Most tests turn a short sheet text into a schematic, change a component through the
 * setters, then look at its attributes or at the text written back. A component's own text or
 * window overrides its symbol's, and saving leaves out what merely repeats the symbol. NoGreekMus
 * is a global switch, so a test that turns it on must turn it off again.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "foundation/dstring.h"
#include "foundation/engineering.h"
#include "foundation/miscutil.h"
#include "schematic/ascfile.h"
#include "schematic/attrdefs.h"
#include "schematic/attributes.h"
#include "schematic/compvalues.h"
#include "schematic/orient.h"
#include "schematic/schutil.h"
#include "schematic/symlib.h"
#include "schematic_env.h"

namespace {

// The caller owns the returned sheet and ends it with DestroySchematic. The temporary file
// disappears when it is closed.
sSchematic* ReadText(const std::string& text) {
    FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    sSchematic* sch = ReadSchematic(f, nullptr, nullptr, false);
    std::fclose(f);
    return sch;
}

// The component has both a name and a value of its own, the two texts that the arranging tests
// follow.
sSchematic* OneComponent(const char* symbol, const char* orientation) {
    return ReadText(std::string("Version 4\nSHEET 1 880 680\nSYMBOL ") + symbol + " 160 160 " +
                    orientation + "\nSYMATTR InstName X1\nSYMATTR Value 10k\n");
}

}  // namespace

TEST(ComponentAttributes, EffectiveValueRule) {
    sSchematic* sch = ReadText("Version 4\nSYMBOL res 0 0 R0\nSYMATTR InstName R1\n");
    ASSERT_NE(sch, nullptr);
    sComp* c = &sch->comp[0];
    EXPECT_STREQ(GetComponentAttributeValue(c, ATTR_VALUE), "R");  // the symbol's value
    // Blank text still counts as the component's own, so it hides the symbol's R and reads as
    // empty. Only removing the attribute brings the R back.
    SetComponentAttribute(c, ATTR_VALUE, "   ");
    EXPECT_STREQ(GetComponentAttributeValue(c, ATTR_VALUE), "");
    RemoveAttributeStringByID(c, ATTR_VALUE);
    EXPECT_STREQ(GetComponentAttributeValue(c, ATTR_VALUE), "R");
    // Reading trims both ends and turns each run of spaces and tabs into one space.
    SetComponentAttribute(c, ATTR_VALUE, " 4.7\xB5\t  x ");
    EXPECT_STREQ(GetComponentAttributeValue(c, ATTR_VALUE), "4.7\xB5 x");
    // The text was stored before the switch was set, so the u is put in on reading.
    NoGreekMus = true;
    EXPECT_STREQ(GetComponentAttributeValue(c, ATTR_VALUE), "4.7u x");
    NoGreekMus = false;
    sAttribute* v = GetAttributeByID(c, ATTR_VALUE);
    // A netValue takes precedence over the attribute's own text.
    v->netValue = copy("net");
    EXPECT_STREQ(GetComponentAttributeValue(c, ATTR_VALUE), "net");
    SetComponentAttribute(c, ATTR_PREFIX, "");
    EXPECT_STREQ(GetPrefix(c), "R");
    EXPECT_STREQ(GetComponentName(c), "R1");
    RemoveAttributeStringByID(c, ATTR_INSTNAME);
    EXPECT_STREQ(GetComponentName(c), "");
    EXPECT_EQ(DefaultWindowJustification(c, ATTR_VALUE), 1);
    EXPECT_EQ(DefaultWindowJustification(c, ATTR_SPICELINE), 1);
    EXPECT_TRUE(AttributeIsVisible(c, ATTR_VALUE));
    EXPECT_FALSE(AttributeIsVisible(c, ATTR_PREFIX));
    // Nothing was evaluated here, so there is no derived text, and this getter does not fall back
    // to the plain value.
    EXPECT_EQ(GetDerivedComponentAttributeValue(c, ATTR_PREFIX), nullptr);
    // The sheet gives no WINDOW line, so this position is the symbol's.
    EXPECT_EQ(GetComponentWindow(c, ATTR_INSTNAME)->pnt.x, 40);
    DestroySchematic(sch, true);
}

TEST(ComponentAttributes, QuarterTurnPutsNameAndValueOnEitherSide) {
    sSchematic* sch = OneComponent("res", "R90");
    sComp* c = &sch->comp[0];
    const sTextWindow w = {0, {0, 0}, 1};
    // The attribute needs a window to be placed at all. It starts at 0,0, so the checks below show
    // that arranging moved it.
    SetComponentWindow(c, ATTR_SPICELINE, &w);
    SetComponentAttribute(c, ATTR_SPICELINE, "tol=1");
    AutoArrangeComponentAttributes(c, false);
    const sTextWindow* name = GetComponentWindow(c, ATTR_INSTNAME);
    const sTextWindow* value = GetComponentWindow(c, ATTR_VALUE);
    const sTextWindow* line = GetComponentWindow(c, ATTR_SPICELINE);
    // Positions are in the symbol's own coordinates, before the turn. Name and value lie 12 to
    // either side of x = 16, at the same y.
    EXPECT_EQ(name->pnt.x, 4);
    EXPECT_EQ(name->pnt.y, 56);
    // The stored justification is relative to the symbol; RotateJustification gives the one seen
    // on the sheet after the turn.
    EXPECT_EQ(RotateJustification(name->justify, "R90"), 8);
    EXPECT_EQ(value->pnt.x, 28);
    EXPECT_EQ(RotateJustification(value->justify, "R90"), 4);
    // Further texts continue past the value in steps away from the name, here by 15.
    EXPECT_EQ(line->pnt.x, 28 + 15);
    EXPECT_EQ(line->pnt.y, 56);
    DestroySchematic(sch, true);
}

TEST(ComponentAttributes, HalfTurnExchangesNameAndValue) {
    sSchematic* sch = OneComponent("res", "R180");
    sComp* c = &sch->comp[0];
    const sTextWindow w = {0, {0, 0}, 1};
    SetComponentWindow(c, ATTR_SPICELINE, &w);
    SetComponentAttribute(c, ATTR_SPICELINE, "tol=1");
    AutoArrangeComponentAttributes(c, false);
    // Upright, the value is the lower text at 72. A half turn reverses y, so the name takes 72 and
    // the value 40, which keeps the name on top on the sheet.
    EXPECT_EQ(GetComponentWindow(c, ATTR_INSTNAME)->pnt.y, 72);
    EXPECT_EQ(GetComponentWindow(c, ATTR_VALUE)->pnt.y, 40);
    // For the same reason, a line below the value has a smaller y: 40 - 15 = 25.
    EXPECT_EQ(GetComponentWindow(c, ATTR_SPICELINE)->pnt.y, 40 - 15);
    DestroySchematic(sch, true);
    // Three pins are never rearranged.
    sSchematic* q = OneComponent("npn", "R90");
    // Copied by value, because a pointer would show the window as it is after the call.
    const sTextWindow before = *GetComponentWindow(&q->comp[0], ATTR_INSTNAME);
    AutoArrangeComponentAttributes(&q->comp[0], false);
    EXPECT_EQ(GetComponentWindow(&q->comp[0], ATTR_INSTNAME)->pnt.x, before.pnt.x);
    DestroySchematic(q, true);
}

TEST(ComponentAttributes, NewlyVisibleAttributeGoesBelowTheLowest) {
    sSchematic* sch = OneComponent("res", "R0");
    // The original serves as the state before the edit and the clone as the state after it. The
    // function compares the two to find what has become visible.
    sSchematic* copySheet = CloneSchematic(sch);
    sComp* after = &copySheet->comp[0];
    const sTextWindow w = {0, {0, 0}, 1};
    SetComponentWindow(after, ATTR_SPICELINE, &w);
    SetComponentAttribute(after, ATTR_SPICELINE, "tol=1");
    EXPECT_TRUE(AutoArrangeComponentAttributes2(&sch->comp[0], after));
    // The lowest text is the value at y = 72, so the new one goes 22 below it, at 94, in the same
    // column at x = 40.
    EXPECT_EQ(GetComponentWindow(after, ATTR_SPICELINE)->pnt.y, 72 + 22);
    EXPECT_EQ(GetComponentWindow(after, ATTR_SPICELINE)->pnt.x, 40);
    DestroySchematic(copySheet, false);
    DestroySchematic(sch, true);
}

TEST(ComponentValues, SettersAndReaders) {
    sSchematic* sch = ReadText("Version 4\nSYMBOL res 0 0 R0\nSYMBOL ind 0 0 R0\nSYMBOL cap 0 0 R0\n"
                               "SYMBOL diode 0 0 R0\n");
    // Components keep the order of the text, so the indexes 0 to 3 are res, ind, cap and diode.
    sComp* r = &sch->comp[0];
    sComp* l = &sch->comp[1];
    sComp* c = &sch->comp[2];
    // A null and an empty argument both leave their field out, so only the tolerance reaches
    // SpiceLine.
    SetResistorValues(r, "1k", "1%", nullptr, "", nullptr);
    EXPECT_STREQ(GetComponentAttributeValue(r, ATTR_SPICELINE), "tol=1%");
    // SpiceLine is rebuilt on each call, so passing no fields removes the earlier tol=1%.
    SetResistorValues(r, "\xA6\xCC", nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(GetAttributeStringByID(r, ATTR_SPICELINE), "");
    EXPECT_STREQ(GetAttributeStringByID(r, ATTR_VALUE), "\xA6\xCC");  // kept byte for byte
    // Between a number and a unit the byte pair becomes the single byte \xB5, unlike the bare pair
    // above.
    SetInductorValues(l, "10\xA6\xCCH", "1.5", "0.02", nullptr, nullptr, "Maker", nullptr);
    EXPECT_STREQ(GetAttributeStringByID(l, ATTR_VALUE), "10\xB5H");
    DString value, ipk, rser, rpar, cpar, mfg, pn;
    // Fields that were never set come back as empty strings.
    GetInductorValues(l, value, ipk, rser, rpar, cpar, mfg, pn);
    EXPECT_STREQ(ipk.str(), "1.5");
    EXPECT_STREQ(rser.str(), "0.02");
    EXPECT_STREQ(mfg.str(), "Maker");
    EXPECT_STREQ(rpar.str(), "");
    EXPECT_STREQ(pn.str(), "");
    // The type does two things: it is written in quotes to SpiceLine, and Tantalum also moves the
    // component to the polarised symbol.
    SetCapacitorValues(c, "10\xB5", "16", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, "Tantalum");
    EXPECT_STREQ(GetAttributeStringByID(c, ATTR_SPICELINE), "V=16 type=\"Tantalum\"");
    // The name and the index must change together, or the component would be saved under one
    // symbol and drawn from another.
    EXPECT_STREQ(BaseSymbolName(c->symbolName), "polcap");
    EXPECT_STREQ(BaseSymbolName(Symbol[c->symIdx].name), "polcap");
    // Another type moves it back to the plain symbol.
    SetCapacitorValues(c, "1n", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, "X5R");
    EXPECT_STREQ(BaseSymbolName(Symbol[c->symIdx].name), "cap");
    SetCapacitorValues(c, "1n", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, "Film");
    EXPECT_STREQ(BaseSymbolName(Symbol[c->symIdx].name), "cap");
    // A diode is not one of the capacitor symbols, so the setter must leave its symbol alone.
    const int32_t diodeSymbol = sch->comp[3].symIdx;
    SetCapacitorValues(&sch->comp[3], "1n", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, "Tantalum");
    EXPECT_EQ(sch->comp[3].symIdx, diodeSymbol);
    DString v, V, irms, lser, cp2, rp2, rs2, m2, p2, type;
    GetCapacitorValues(c, v, V, irms, rs2, lser, rp2, cp2, m2, p2, type);
    EXPECT_STREQ(type.str(), "Film");
    EXPECT_STREQ(v.str(), "1n");
    DestroySchematic(sch, true);
}

// Writes the sheet and returns the text.
std::string Saved(const sSchematic* sch) {
    return schtest::Capture([&](FILE* f) { WriteSchematic(f, sch); });
}

// A capacitor switched to the polarised symbol saves as a polarised capacitor: its texts sit
// where that symbol puts them, not where the plain one did.
TEST(ComponentValues, ASwitchedSymbolSavesWithTheNewSymbolsAttributes) {
    // C1 relies on the symbol for its windows. C2 has a moved name window and a description equal
    // to the plain symbol's, so the pair covers both inherited and own data.
    sSchematic* sch = ReadText("Version 4\nSHEET 1 880 680\nSYMBOL cap 0 0 R0\nSYMATTR InstName C1\n"
                               "SYMATTR Value 1u\nSYMBOL cap 200 0 R0\nWINDOW 0 60 0 Left 2\n"
                               "SYMATTR InstName C2\nSYMATTR Description Capacitor\n");
    ASSERT_NE(sch, nullptr);
    for (int i = 0; i < 2; ++i)
        SetCapacitorValues(&sch->comp[i], "1u", nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr, "Tantalum");
    const std::string text = Saved(sch);
    // C1 has no WINDOW lines, since its windows now match those of polcap. Windows left over from
    // cap would differ and show up here.
    EXPECT_NE(text.find("SYMBOL polcap 0 0 R0\nSYMATTR InstName C1\nSYMATTR Value 1u\n"
                        "SYMATTR SpiceLine type=\"Tantalum\"\nSYMBOL polcap 200 0 R0\n"),
              std::string::npos)
        << text;
    // The window the user moved stays; the description that repeated the plain symbol's is
    // the polarised one's now, so it is not saved.
    EXPECT_NE(text.find("SYMBOL polcap 200 0 R0\nWINDOW 0 60 0 Left 2\nSYMATTR InstName C2\n"
                        "SYMATTR Value 1u\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Description"), std::string::npos) << text;
    // With no description of its own, C2 now reads the one of its new symbol.
    EXPECT_STREQ(GetComponentAttributeValue(&sch->comp[1], ATTR_DESCRIPTION), "Polarized capacitor");
    // Read back, the texts are where the polarised symbol puts them.
    sSchematic* again = ReadText(text);
    ASSERT_NE(again, nullptr);
    const sTextWindow* name = GetComponentWindow(&again->comp[0], ATTR_INSTNAME);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->pnt.x, 40);
    EXPECT_EQ(name->pnt.y, 8);
    DestroySchematic(again, true);
    DestroySchematic(sch, true);
}

// An inductor that a K line names moves to the dotted symbol with that symbol's windows.
TEST(ComponentValues, ADottedInductorSavesWithTheDottedSymbolsWindows) {
    // A small library of its own makes the outcome depend only on the two symbols below. They
    // share pins, value and prefix but differ in window positions and description, so anything
    // left from ind would show in the saved text.
    schtest::TempDir lib;
    const std::string pins = "PIN 16 16 NONE 0\nPINATTR PinName A\nPINATTR SpiceOrder 1\n"
                             "PIN 16 96 NONE 0\nPINATTR PinName B\nPINATTR SpiceOrder 2\n";
    schtest::WriteBytes(lib / "ind.asy", "Version 4\nSymbolType CELL\nWINDOW 0 36 40 Left 2\n"
                                         "WINDOW 3 36 64 Left 2\nSYMATTR Value L\nSYMATTR Prefix L\n"
                                         "SYMATTR Description Inductor\n" + pins);
    schtest::WriteBytes(lib / "ind2.asy", "Version 4\nSymbolType CELL\nWINDOW 0 -4 40 Right 2\n"
                                          "WINDOW 3 -4 64 Right 2\nSYMATTR Value L\nSYMATTR Prefix L\n"
                                          "SYMATTR Description Coupled inductor\n" + pins);
    // Restores the library root even when an ASSERT returns early. It is declared after lib, so it
    // is destroyed first and the root no longer points to the temporary directory when that goes.
    struct Root {
        ~Root() { SetSymbolLibraryRoot(std::filesystem::canonical(schtest::LibraryDir()).c_str()); }
    } restore;
    SetSymbolLibraryRoot(lib.path().c_str());
    // L1 takes everything from the symbol. L2 has its own value window and a description that
    // repeats ind's. The K1 line names both, so both must change symbol.
    sSchematic* sch = ReadText("Version 4\nSHEET 1 880 680\nSYMBOL ind 0 0 R0\nSYMATTR InstName L1\n"
                               "SYMATTR Value 10n\nSYMBOL ind 200 0 R0\nWINDOW 3 10 10 Left 2\n"
                               "SYMATTR InstName L2\nSYMATTR Value 22n\nSYMATTR Description Inductor\n"
                               "TEXT 0 300 Left 2 !K1 L1 L2 1\n");
    ASSERT_NE(sch, nullptr);
    EXPECT_TRUE(DotMutualInductors(sch));
    const std::string text = Saved(sch);
    // L1 gets no WINDOW line and L2 keeps only its own one. The repeated description is dropped
    // instead of being saved against ind2.
    EXPECT_NE(text.find("SYMBOL ind2 0 0 R0\nSYMATTR InstName L1\nSYMATTR Value 10n\n"
                        "SYMBOL ind2 200 0 R0\nWINDOW 3 10 10 Left 2\nSYMATTR Value 22n\n"
                        "SYMATTR InstName L2\nTEXT"),
              std::string::npos)
        << text;
    DestroySchematic(sch, true);
}

TEST(ComponentValues, SuffixLettersAreTidiedWithTheBoxes) {
    // Tidying applies to resistors, capacitors and inductors, so 1N becomes 1n on a cap but stays
    // on a diode. SPICE reads M as milli, so 10M turns into 10m with the same value, while Meg
    // keeps its spelling. Anything that is not a number with a suffix, such as {x}, is left alone.
    struct Case {
        const char* symbol;
        const char* value;
        const char* tidy;
    } cases[] = {{"res", "10M", "10m"},      {"res", "10Meg", "10Meg"}, {"res", "10MEG", "10MEG"},
                 {"res", "4.7U", "4.7\xB5"}, {"cap", "1N", "1n"},       {"ind", "22P", "22p"},
                 {"res", "R=1k", "R=1k"},    {"res", "{x}", "{x}"},     {"diode", "1N", "1N"},
                 {"npn", "2N2222", "2N2222"}};
    for (const Case& c : cases) {
        // No setter is called: reading the sheet alone must tidy the stored value.
        sSchematic* sch = ReadText(std::string("Version 4\nSYMBOL ") + c.symbol +
                                   " 0 0 R0\nSYMATTR Value " + c.value + "\n");
        ASSERT_NE(sch, nullptr);
        EXPECT_STREQ(GetAttributeStringByID(&sch->comp[0], ATTR_VALUE), c.tidy) << c.value;
        DestroySchematic(sch, true);
    }
    // The switch has to be on while the sheet is read. It is off again before the check, so the u
    // must be in the stored text and not just put in by a getter.
    NoGreekMus = true;
    sSchematic* sch = ReadText("Version 4\nSYMBOL res 0 0 R0\nSYMATTR Value 4.7\xB5\n");
    NoGreekMus = false;
    EXPECT_STREQ(GetAttributeStringByID(&sch->comp[0], ATTR_VALUE), "4.7u");
    DestroySchematic(sch, true);
}
