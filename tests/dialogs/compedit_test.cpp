// The widget-free logic of the component editors: the bead's tank impedance and its peak, the
// picker sort lists, the source descriptions read and composed, the PWL point table, the
// monolithic MOSFET statement, the instance-name checks and the no-edit dialog's addresses.
#include "dialogs/compedit.h"
#include "dialogs/compother.h"
#include "dialogs/compsource.h"

#include "foundation/miscutil.h"
#include "schematic/attrdefs.h"
#include "schematic/attributes.h"
#include "schematic/records.h"
#include "schematic/symlib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

TEST(BeadTank, PeakWithoutSeriesResistanceIsTheResonanceAndRpar) {
    double f = 0;
    // Rser 0: the peak is Rpar as entered at 1/(2 pi sqrt(LC)).
    EXPECT_EQ(FindPeakZtank(0, 800, 1e-12, 1e-6, &f), 800);
    EXPECT_DOUBLE_EQ(f, 1 / (2 * M_PI * std::sqrt(1e-18)));
    // No capacitance: no peak frequency; the peak is Rpar, or nothing without it.
    EXPECT_EQ(FindPeakZtank(0.1, 800, 0, 1e-6, &f), 800);
    EXPECT_EQ(f, -1);
    EXPECT_EQ(FindPeakZtank(0.1, 0, 0, 1e-6, &f), -1);
    const BeadFigures none = BeadEditorFigures("1u", "0.1", "", "");
    EXPECT_EQ(none.freq, "--");
    EXPECT_EQ(none.zmax, "--");
}

TEST(BeadTank, ClimbFindsTheMaximumOfTheLossyTank) {
    const double Rser = 0.2, Rpar = 800, Cpar = 1.1e-12, L = 1.5e-6;
    double f = 0;
    const double z = FindPeakZtank(Rser, Rpar, Cpar, L, &f);
    // No neighbour 0.1 % away on either side is higher: a wrong step direction or an early
    // stop leaves the search off the peak by more than that.
    const double w = 2 * M_PI * f;
    EXPECT_GE(z, Ztank(w * 1.001, Rser, Rpar, Cpar, L));
    EXPECT_GE(z, Ztank(w / 1.001, Rser, Rpar, Cpar, L));
    EXPECT_LT(z, Rpar);  // the series loss lowers the peak below Rpar
}

TEST(BeadTank, FrequencyDisplayByRange) {
    struct Case {
        double f;
        const char *label, *text;
    } cases[] = {{150e6, "Frequency of Zmax[MHz]:", "150"},
                 {25e6, "Frequency of Zmax[MHz]:", "25"},
                 {500e3, "Frequency of Zmax[Hz]:", "500000"}};
    for (const Case& c : cases) {
        // Rser 0 puts the peak exactly at the resonance: L = 1/((2 pi f)^2 C) with C = 1p.
        const double L = 1 / (std::pow(2 * M_PI * c.f, 2) * 1e-12);
        char l[64];
        snprintf(l, sizeof l, "%.17g", L);
        const BeadFigures b = BeadEditorFigures(l, "0", "1k", "1p");
        EXPECT_EQ(b.freqLabel, c.label);
        EXPECT_EQ(b.freq, c.text);
    }
}

TEST(SortLists, BumpReversesTheFirstKeyAndMovesAnotherToTheFront) {
    int order[5] = {1, 2, 3, 4, 5};
    BumpSortOrder(order, 5, 1);
    EXPECT_EQ(order[0], -1);
    BumpSortOrder(order, 5, 1);
    EXPECT_EQ(order[0], 1);
    BumpSortOrder(order, 5, 4);
    const int expect[5] = {4, 1, 2, 3, 5};
    for (int i = 0; i < 5; i++) EXPECT_EQ(order[i], expect[i]);
}

TEST(SemiRows, ColumnsSortByTheirKeysAndZeroShowsDashes) {
    std::vector<SemiRow> rows(3);
    rows[0].name = "B";
    rows[0].n[1] = 100;  // Vpk
    rows[1].name = "a";
    rows[1].n[1] = 40;
    rows[2].name = "C";
    rows[2].n[1] = 0;
    ResetSemiSortOrder(SemiKind::Diode);
    std::vector<int>& o = SemiSortOrder(SemiKind::Diode);
    BumpSortOrder(o.data(), o.size(), 3);  // BV ascending
    SortSemiRows(SemiKind::Diode, rows);
    EXPECT_EQ(rows[0].name, "C");
    EXPECT_EQ(rows[2].name, "B");
    EXPECT_EQ(SemiCell(SemiKind::Diode, rows[0], 3), "--");
    BumpSortOrder(o.data(), o.size(), 6);  // part name, case ignored
    SortSemiRows(SemiKind::Diode, rows);
    EXPECT_EQ(rows[0].name, "a");
    ResetSemiSortOrder(SemiKind::Diode);
}

TEST(SourceParse, FunctionsAndTheirCoefficients) {
    struct Case {
        const char* info;
        int type;
        std::vector<std::string> coeff;
    } cases[] = {
        {"DC 1 SINE(0 1 1k)", kSrcSine, {"0", "1", "1k"}},
        {"PULSE(0 {vh} 0 1n 1n 1u 2u) Rser=1", kSrcPulse, {"0", "{vh}", "0", "1n", "1n", "1u", "2u"}},
        {"pwl(0 0 1m 1)", kSrcPwl, {"0", "0", "1m", "1"}},
        {"tbl(0,0,1,1m)", kSrcTable, {"0", "0", "1", "1m"}},
        // A word is the value (a parameter's name, the placeholder of a source just placed);
        // a keyword or a named parameter is none.
        {"vdd", kSrcDC, {"vdd"}},
        {"V", kSrcDC, {"V"}},
        {"vdd AC 1 Rser=2", kSrcDC, {"vdd"}},
        {"AC 1", kSrcDC, {""}},
        {"Rser=1", kSrcDC, {""}},
        {"Rser = 1", kSrcDC, {""}},
        {"load", kSrcDC, {""}},
        {"5 AC 1", kSrcDC, {"5"}},
    };
    for (const Case& c : cases) {
        SourceData d;
        EXPECT_EQ(d.ParseFunction(c.info), c.type) << c.info;
        ASSERT_EQ(d.Ncoeff, c.coeff.size()) << c.info;
        for (unsigned i = 0; i < d.Ncoeff; i++) EXPECT_EQ(*d.Coeff(i), c.coeff[i]) << c.info;
    }
    SourceData file;
    EXPECT_EQ(file.ParseFunction("PWL FILE=\"my points.txt\""), kSrcPwlFile);
    EXPECT_EQ(file.pwlFile, "\"my points.txt\"");
    std::string amp, phase;
    ACvalue("SINE(0 1 1k) AC 2 x", amp, phase);
    EXPECT_EQ(amp, "2");
    EXPECT_EQ(phase, "");  // a phase that is no number is dropped
}

TEST(SourceCompose, GapsAreZeroTrailingBlanksDropped) {
    SourceEdit e;
    e.d.functionType = kSrcPulse;
    e.d.SetCoeffSize(6);
    const char* c[6] = {"0", "5", "", "1n", " ", ""};
    for (unsigned i = 0; i < 6; i++) e.d.SetCoeff(i, c[i]);
    EXPECT_EQ(e.ComposeValue(), "PULSE(0 5 0 1n)");
    e.d.ACphase = "90";
    EXPECT_EQ(e.ComposeValue2(), "");  // a phase without a magnitude is not written
    e.d.isVoltage = false;
    e.d.activeLoad = true;
    EXPECT_EQ(e.ComposeSpiceLine(), "load");
    e.d.functionType = kSrcTable;
    EXPECT_EQ(e.ComposeSpiceLine(), "");
    e.d.isVoltage = true;
    e.d.Cpar = "1p";
    EXPECT_EQ(e.ComposeSpiceLine(), "Cpar=1p");
}

TEST(SourceAdvanced, ShownFieldsOnlyAndPwlKeepsItsPoints) {
    SourceData d;
    d.ParseFunction("PULSE(0 5 0 1n 1n 1u 2u 3)");
    std::string f[8] = {"0", "5", "0", "1n", "1n", "1u", "2u", "3"};
    bool shown[8] = {true, true, true, true, true, true, true, false};  // SINE hides field 8
    CopyFieldsToCoefficients(d, f, shown);
    EXPECT_EQ(d.Ncoeff, 7u);
    f[5] = f[6] = "";
    CopyFieldsToCoefficients(d, f, shown);
    EXPECT_EQ(d.Ncoeff, 5u);

    SourceData pwl;
    pwl.ParseFunction("PWL(0 0 1 1 2 2 3 3 4 4 5 5 6 6 7 7 8 8 9 9 10 10 11 11)");
    pwl.functionType = kSrcPwl;
    std::string g[8] = {"0", "9", "1", "1", "2", "2", "3", "3"};
    bool all[8] = {true, true, true, true, true, true, true, true};
    CopyFieldsToCoefficients(pwl, g, all);
    EXPECT_EQ(pwl.Ncoeff, 24u);
    EXPECT_EQ(*pwl.Coeff(1), "9");
    EXPECT_EQ(*pwl.Coeff(23), "11");
    EXPECT_EQ(FunctionMenuItems(true).size(), 7u);
    EXPECT_EQ(FunctionMenuItems(false).size(), 8u);
    EXPECT_EQ(NormalisedFunction(true, 7), 6);
}

TEST(PwlTable, InsertDeleteAndCancelRestores) {
    SourceData d;
    d.ParseFunction("PWL(0 0 1 1 2 2)");
    PwlTable t(d);
    t.Open();
    EXPECT_EQ(t.Rows(), 4);
    t.InsertPoint(1);
    EXPECT_EQ(d.Ncoeff, 8u);
    EXPECT_EQ(t.Cell(1, 0), "");
    EXPECT_EQ(t.Cell(2, 0), "1");
    t.DeletePoint(0);
    EXPECT_EQ(t.Cell(0, 0), "");
    EXPECT_TRUE(t.Changed());
    t.Restore();
    EXPECT_EQ(d.Ncoeff, 6u);
    EXPECT_FALSE(t.Changed());
    EXPECT_EQ(t.Cell(1, 1), "1");
    // An edit in the empty row grows the list; the row count changes once the point is whole.
    EXPECT_FALSE(t.SetCell(3, 0, "3"));
    EXPECT_EQ(d.Ncoeff, 7u);
    EXPECT_TRUE(t.SetCell(3, 1, "3"));
    EXPECT_EQ(t.Rows(), 5);
}

TEST(Mos4, StatementAndFieldsStayInStep) {
    Mos4Edit m;
    m.StatementChanged("NMOS l=1u w=10u nrd=2 off\n+ m=2 ; comment");
    EXPECT_EQ(m.model, "NMOS");
    EXPECT_EQ(m.params[0], "1u");
    EXPECT_EQ(m.params[6], "2");
    EXPECT_EQ(m.params[7], "2");
    EXPECT_TRUE(m.off);
    std::string f[7] = {"2u", "10u", "", "", "", "", ""};
    m.FieldsChanged("NMOS", f);
    EXPECT_EQ(m.value, "NMOS l=2u w=10u nrd=2 off");
    EXPECT_FALSE(ParseOutFlag("off", "NMOS l={offset}"));
    EXPECT_TRUE(ParseOutFlag("off", "NMOS OFF"));
}

TEST(InstanceNames, FirstFailingTestGivesTheMessage) {
    struct Case {
        const char* name;
        const char* message;
    } cases[] = {
        {"R(1)", "Parenthesis characters are not allowed in an instance name."},
        {"", "An instance name can not be blank!"},
        {"*R1", "An instance name can not start with an asterisk."},
        {"R 1", "The space character, ' ', is not allowed in an instance name."},
        {"R\xA7", "The chapter character, '\xA7', is not allowed in an instance name."},
        {"R:1", "The colon character, ':', is not allowed in an instance name unless it is a "
                "BUS'ed instance."},
        {"R}", "The closing curly brace character, '}', is not allowed in an instance name "
               "unless it is a BUS'ed instance."},
        {"R{", "The opening curly brace character, '{', is not allowed in an instance name "
               "unless it is a BUS'ed instance."},
        {"R[0:3]", ""},
        {"R1", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ProblemWithName(c.name).message, c.message) << c.name;
}

TEST(NoEdit, ProductJigAndSearchAddress) {
    EXPECT_EQ(ProductNumber("KXR1234"), "1234");
    EXPECT_EQ(ProductNumber("KXRM"), "");
    EXPECT_EQ(JigPath("/home/u/Corvena/", "1234"), "/home/u/Corvena/examples/jigs/1234.asc");
    // Characters special to a URL or a shell reach the page as one query value.
    EXPECT_EQ(PartSearchURL("parts.example", "a&b \"c\";rm"),
              "https://parts.example/search/searchResults.do?siteSearch=Search&siteCriteria="
              "a%26b%20%22c%22%3Brm");
    EXPECT_EQ(ProcessEscapes("a\\\\b\\nc", false), "a\\b\r\nc");
}

// A dynamically linked part as the no-edit dialog sees it: one of the maker's own (its symbol
// under the library root) shows its description with the jig and web buttons; any other part
// only the fixed text; a component without a symbol closes the dialog at once.
TEST(NoEdit, DialogContentsFollowThePart) {
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/corvena-noeditXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path docs = pattern;
    struct Part {
        sSymbol sym{};
        sComp comp{};
        Part(const std::string& path, const char* value) {
            std::snprintf(sym.name, sizeof sym.name, "%s", path.c_str());
            SetSymbolAttribute(&sym, ATTR_PREFIX, "X");
            SetSymbolAttribute(&sym, ATTR_VALUE, value);
            SetSymbolAttribute(&sym, ATTR_VALUE2, "lib");
            SetSymbolAttribute(&sym, ATTR_DESCRIPTION, "Buck regulator\\nwith a \\\\ sign");
            comp.symIdx = -1;
            comp.tmpSym = &sym;
        }
        ~Part() {
            DestroyAttributes(&comp);
            DestroyOneSymbol(&sym);
        }
    };
    ASSERT_TRUE(VRKsymbolPath[0]);
    Part native(std::string(VRKsymbolPath) + "/PowerProducts/KXR1234.asy", "KXR1234");
    const std::string jig = (docs / "examples/jigs/1234.asc").string();

    NoEditContents c = NoEditDialogContents(&native.comp, "/x/top.asc", docs.string());
    EXPECT_FALSE(c.closeAtOnce);
    EXPECT_TRUE(c.setDescription);
    EXPECT_EQ(c.description, "Buck regulator\r\nwith a \\ sign");
    EXPECT_EQ(c.product, "1234");
    EXPECT_EQ(c.jig, jig);
    EXPECT_FALSE(c.jigShown);  // no such file: the jig button is hidden
    EXPECT_TRUE(c.webShown);
    fs::create_directories(docs / "examples/jigs");
    std::ofstream(jig) << "Version 4\n";
    c = NoEditDialogContents(&native.comp, "/x/top.asc", docs.string());
    EXPECT_TRUE(c.jigShown && c.jigEnabled);
    // Opened from inside the jig itself (the path compared without case): shown, disabled.
    std::string upper = jig;
    for (char& ch : upper) ch = char(std::toupper((unsigned char)ch));
    c = NoEditDialogContents(&native.comp, upper, docs.string());
    EXPECT_TRUE(c.jigShown);
    EXPECT_FALSE(c.jigEnabled);

    Part foreign((docs / "KXR1234.asy").string(), "KXR1234");
    c = NoEditDialogContents(&foreign.comp, "/x/top.asc", docs.string());
    EXPECT_TRUE(c.setDescription);
    EXPECT_EQ(c.description, kNotEditableMessage);
    EXPECT_FALSE(c.jigShown || c.webShown);

    sComp orphan{};
    orphan.symIdx = -1;
    EXPECT_TRUE(NoEditDialogContents(&orphan, "", docs.string()).closeAtOnce);
    EXPECT_TRUE(NoEditDialogContents(nullptr, "", docs.string()).closeAtOnce);
    fs::remove_all(docs);
}

}  // namespace
