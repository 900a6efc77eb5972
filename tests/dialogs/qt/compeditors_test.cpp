// The component editors on a fixture sheet, opened as the schematic view opens them on a
// right-click: typed values, parts picked from the shipped databases, the attributes written,
// and Cancel leaving the sheet as it was.
#include "dialogs_env.h"

#include "dialogs/compother.h"
#include "dialogs/qt/compeditors.h"
#include "editors/qt/schematicview.h"
#include "foundation/engineering.h"
#include "platform/alerts.h"
#include "schematic/attributes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTableWidget>

using namespace dlgtest;

namespace {

class PartEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        sheet = LoadSheet("parts.asc");
        ASSERT_TRUE(sheet);
        view = std::make_unique<SchematicView>();
        view->resize(600, 400);
        view->setSchematic(sheet.get());
        InstallPartEditors(*view);
        view->show();
    }
    void TearDown() override {
        SetAlertHook(nullptr);
        view.reset();
    }
    int Index(const char* name) const {
        for (uint32_t i = 0; i < sheet->nComps; i++)
            if (strcmp(GetComponentName(&sheet->comp[i]), name) == 0) return int(i);
        return -1;
    }
    sComp* Comp(const char* name) { return &sheet->comp[Index(name)]; }
    std::string Attr(const char* name, int32_t id) {
        const char* s = GetAttributeStringByID(Comp(name), id);
        return s ? s : "";
    }
    // Opens the editor of the named part; the sheet that shows.
    QDialog* Open(const char* name) {
        const int i = Index(name);
        EXPECT_GE(i, 0) << name;
        EXPECT_TRUE(view->partEditor(i)) << name;
        QDialog* d = nullptr;
        WaitFor([&] { return (d = OpenPartEditor(*view)) != nullptr; });
        return d;
    }
    // The table of a picker that is showing over the editor.
    QDialog* Picker(QDialog* editor) {
        Click(editor, "m_PickNewButton");
        QDialog* p = nullptr;
        WaitFor([&] { return (p = OpenPartEditor(*view)) != nullptr && p != editor; });
        return p;
    }
    static int FindRow(QTableWidget* t, int column, const QString& text) {
        for (int r = 0; r < t->rowCount(); r++)
            if (t->item(r, column)->text().trimmed() == text) return r;
        return -1;
    }
    SheetPtr sheet;
    std::unique_ptr<SchematicView> view;
};

TEST_F(PartEditorTest, CancelLeavesTheSheetUnchangedForEveryKind) {
    const std::string before = AscBytes(sheet.get());
    for (const char* name :
         {"C1", "L1", "L2", "R1", "D1", "Q1", "M1", "M2", "J1", "V1", "I1", "E1", "U1"}) {
        QDialog* d = Open(name);
        ASSERT_NE(d, nullptr) << name;
        // The sheet of the kind, and its heading names the part.
        auto* title = Child<QLabel>(d, "title");
        if (title) {
            EXPECT_TRUE(title->text().endsWith(name)) << name << " " << title->text().toStdString();
        }
        Click(d, "m_CancelButton");
        EXPECT_TRUE(WaitFor([&] { return OpenPartEditor(*view) == nullptr; })) << name;
    }
    EXPECT_EQ(AscBytes(sheet.get()), before);
    EXPECT_FALSE(view->state().m_isModified);
}

TEST_F(PartEditorTest, EditorClassFollowsThePartsKind) {
    const std::pair<const char*, const char*> kinds[] = {
        {"C1", "CapacitorEditor"}, {"L1", "InductorEditor"}, {"L2", "BeadEditor"},
        {"R1", "ResistorEditor"},  {"D1", "DiodeEditor"},    {"Q1", "BJTeditor"},
        {"M1", "MOSeditor"},       {"M2", "MOS4editor"},     {"J1", "JFETeditor"},
        {"I1", "IndepSourceEditor"}, {"E1", "GenericComponentEditor"},
        {"U1", "QZnoEditDialog"}};  // its model linked in by its symbol: not edited
    for (const auto& [name, cls] : kinds) {
        QDialog* d = Open(name);
        ASSERT_NE(d, nullptr) << name;
        EXPECT_EQ(d->objectName().toStdString(), cls) << name;
        Click(d, "m_CancelButton");
        WaitFor([&] { return OpenPartEditor(*view) == nullptr; });
    }
}

// The resistor, capacitor and source editors open titled for their part with the value's
// field taking the keys and its whole text chosen, so that typing replaces it; the source
// editor is filled before it shows, also the first time it opens.
TEST_F(PartEditorTest, TheValueOpensChosenForTypingOver) {
    const struct {
        const char* part;
        const char* field;
        const char* title;
    } cases[] = {{"I1", "textDCvalue", "Edit Current Source I1"},
                 {"R1", "textR", "Edit Resistor R1"},
                 {"C1", "textC", "Edit Capacitor C1"},
                 {"I1", "textDCvalue", "Edit Current Source I1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        QDialog* d = Open(c.part);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->windowTitle().toStdString(), c.title);
        auto* field = Child<QLineEdit>(d, c.field);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(d->focusWidget(), field);
        EXPECT_FALSE(field->text().isEmpty());
        EXPECT_EQ(field->selectedText(), field->text());
        Click(d, "m_CancelButton");
        WaitFor([&] { return OpenPartEditor(*view) == nullptr; });
    }
}

TEST_F(PartEditorTest, CapacitorShowsThePartUntilItsValueChanges) {
    QDialog* d = Open("C1");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Text(d, "textC"), QString::fromUtf8("10µ"));  // the sheet holds the byte 0xB5
    EXPECT_EQ(Text(d, "textPN"), "AE-10U-25V");
    Type(d, "textC", "22u");
    EXPECT_EQ(Text(d, "textPN"), "   ---");
    EXPECT_EQ(Text(d, "textType"), "   ---");
    Type(d, "textC", "10u");  // the same number again brings the part back
    EXPECT_EQ(Text(d, "textPN"), "AE-10U-25V");
    Type(d, "textC", "4.7u");
    Click(d, "m_OKbutton");
    EXPECT_DOUBLE_EQ(EngAtof(Attr("C1", ATTR_VALUE).c_str()), 4.7e-6);
    // The ratings travel unseen; the dropped part is written as typed.
    EXPECT_EQ(Attr("C1", ATTR_SPICELINE),
              "V=25 Irms=0.15 Rser=0.1781 mfg=\"   ---\" pn=\"   ---\" type=\"   ---\"");
    EXPECT_TRUE(view->state().m_isModified);
}

TEST_F(PartEditorTest, CapacitorPickerListsClosestFirstAndThePickCloses) {
    QDialog* d = Open("C1");
    QDialog* p = Picker(d);
    ASSERT_NE(p, nullptr);
    auto* t = Child<QTableWidget>(p, "m_tableView");
    ASSERT_NE(t, nullptr);
    ASSERT_GT(t->rowCount(), 0);
    // The search keeps values between 5 and 20 uF with at least 25 V, closest first.
    for (int r = 0; r < t->rowCount(); r++) {
        const double uf = t->item(r, 0)->text().toDouble();
        EXPECT_GE(uf, 5.0);
        EXPECT_LE(uf, 20.0);
        EXPECT_GE(t->item(r, 4)->text().toDouble(), 25.0);
    }
    EXPECT_DOUBLE_EQ(t->item(0, 0)->text().toDouble(), 10.0);
    // The component's own part is selected; another is picked.
    const int own = FindRow(t, 2, "AE-10U-25V");
    ASSERT_GE(own, 0);
    EXPECT_TRUE(t->selectionModel()->isRowSelected(own, {}));
    const int other = FindRow(t, 2, "AE-10U-63V");
    ASSERT_GE(other, 0);
    t->selectRow(other);
    Click(p, "m_OKbutton");
    EXPECT_TRUE(WaitFor([&] { return OpenPartEditor(*view) == nullptr; }));
    EXPECT_DOUBLE_EQ(EngAtof(Attr("C1", ATTR_VALUE).c_str()), 10e-6);
    EXPECT_NE(Attr("C1", ATTR_SPICELINE).find("pn=\"AE-10U-63V\""), std::string::npos);
    EXPECT_NE(Attr("C1", ATTR_SPICELINE).find("V=25 Irms=0.15"), std::string::npos);
}

TEST_F(PartEditorTest, ResistorTypedAndPicked) {
    QDialog* d = Open("R1");
    Type(d, "textR", "2.2K");
    Click(d, "m_OKbutton");
    EXPECT_EQ(Attr("R1", ATTR_VALUE), "2.2K");
    EXPECT_EQ(Attr("R1", ATTR_SPICELINE), "");

    d = Open("R1");
    QDialog* p = Picker(d);
    ASSERT_NE(p, nullptr);
    auto* t = Child<QTableWidget>(p, "m_tableView");
    ASSERT_GT(t->rowCount(), 0);
    // 0.8 to 1.2 times 2.2K (1.76K to 2.64K), closest first: 2.2K itself.
    EXPECT_EQ(t->item(0, 0)->text(), "2.2K");
    for (int r = 0; r < t->rowCount(); r++) {
        const QString v = t->item(r, 0)->text();
        EXPECT_TRUE(v == "2.2K" || v == "1.8K") << v.toStdString();
    }
    const int row = FindRow(t, 0, "1.8K");
    ASSERT_GE(row, 0);
    t->selectRow(row);
    Click(p, "m_OKbutton");
    EXPECT_TRUE(WaitFor([&] { return OpenPartEditor(*view) == nullptr; }));
    EXPECT_EQ(Attr("R1", ATTR_VALUE), "1.8K");
}

TEST_F(PartEditorTest, UnchangedOkWritesNothing) {
    const std::string before = AscBytes(sheet.get());
    for (const char* name : {"C1", "L1", "R1", "D1", "M2", "V1", "E1"}) {
        QDialog* d = Open(name);
        ASSERT_NE(d, nullptr) << name;
        if (name[0] == 'V') {  // a PULSE source opens the advanced editor at once
            WaitFor([&] { return OpenPartEditor(*view) != d; });
            d = OpenPartEditor(*view);
        }
        Click(d, "m_OKbutton");
        EXPECT_TRUE(WaitFor([&] { return OpenPartEditor(*view) == nullptr; })) << name;
    }
    EXPECT_EQ(AscBytes(sheet.get()), before);
    EXPECT_FALSE(view->state().m_isModified);
}

TEST_F(PartEditorTest, InductorPickFillsTheDatabaseFields) {
    QDialog* d = Open("L1");
    EXPECT_TRUE(Child<QCheckBox>(d, "showPhasing")->isVisible());
    QDialog* p = Picker(d);
    ASSERT_NE(p, nullptr);
    auto* t = Child<QTableWidget>(p, "m_tableView");
    ASSERT_GT(t->rowCount(), 0);
    EXPECT_DOUBLE_EQ(t->item(0, 0)->text().toDouble(), 10.0);
    const QString pn = t->item(0, 2)->text();
    t->selectRow(0);
    Click(p, "m_OKbutton");
    EXPECT_TRUE(WaitFor([&] { return OpenPartEditor(*view) == nullptr; }));
    EXPECT_DOUBLE_EQ(EngAtof(Attr("L1", ATTR_VALUE).c_str()), 10e-6);
    const std::string line = Attr("L1", ATTR_SPICELINE);
    EXPECT_EQ(line.rfind("Ipk=", 0), 0u) << line;
    EXPECT_NE(line.find("mfg=\"Generic\" pn=\"" + pn.toStdString() + "\""), std::string::npos)
        << line;
}

TEST_F(PartEditorTest, BeadShowsItsImpedancesAndPicks) {
    QDialog* d = Open("L2");
    ASSERT_NE(d, nullptr);
    // 1.5 uH with 1.1 pF peaks at 1/(2 pi sqrt(LC)) = 123.9 MHz (within the climb's steps).
    auto* freq = Child<QLabel>(d, "FreqZmax");
    EXPECT_NEAR(freq->text().toDouble(), 124, 1.0);
    EXPECT_EQ(Child<QLabel>(d, "FreqLabel")->text(), "Frequency of Zmax[MHz]:");
    QDialog* p = Picker(d);
    ASSERT_NE(p, nullptr);
    auto* t = Child<QTableWidget>(p, "m_tableView");
    const int row = FindRow(t, 2, "FB0603-120");
    ASSERT_GE(row, 0);
    t->selectRow(row);
    Click(p, "m_OKbutton");
    EXPECT_TRUE(WaitFor([&] { return OpenPartEditor(*view) == nullptr; }));
    EXPECT_DOUBLE_EQ(EngAtof(Attr("L2", ATTR_VALUE).c_str()), 250e-9);
    EXPECT_NE(Attr("L2", ATTR_SPICELINE).find("pn=\"FB0603-120\""), std::string::npos);
}

TEST_F(PartEditorTest, SemiconductorModelsPickedOrTyped) {
    // A diode picked: its name written and the symbol follows the type.
    QDialog* d = Open("D1");
    QDialog* p = Picker(d);
    ASSERT_NE(p, nullptr);
    auto* t = Child<QTableWidget>(p, "m_tableView");
    const int row = FindRow(t, 0, "CDZ5V1");
    ASSERT_GE(row, 0);
    t->selectRow(row);
    Click(p, "m_OKbutton");
    EXPECT_TRUE(WaitFor([&] { return OpenPartEditor(*view) == nullptr; }));
    EXPECT_EQ(Attr("D1", ATTR_VALUE), "CDZ5V1");
    EXPECT_NE(std::string(Comp("D1")->symbolName).find("zener"), std::string::npos);

    // The bipolar picker lists only NPN parts for a part whose prefix says NPN.
    d = Open("Q1");
    p = Picker(d);
    t = Child<QTableWidget>(p, "m_tableView");
    ASSERT_GT(t->rowCount(), 0);
    for (int r = 0; r < t->rowCount(); r++) EXPECT_EQ(t->item(r, 2)->text(), "npn");
    Click(p, "m_CancelButton");
    ASSERT_TRUE(WaitFor([&] { return OpenPartEditor(*view) == d; }));
    Type(d, "textName", "MYNPN");
    Click(d, "m_OKbutton");
    EXPECT_EQ(Attr("Q1", ATTR_VALUE), "MYNPN");
}

TEST_F(PartEditorTest, MonolithicMosfetKeepsItsOtherParameters) {
    QDialog* d = Open("M2");
    EXPECT_EQ(Text(d, "textModel"), "NMOS");
    EXPECT_EQ(Text(d, "textL"), "1u");
    Type(d, "textL", "2u");
    EXPECT_EQ(Text(d, "textResult"), "NMOS l=2u w=10u nrs=1");
    Click(d, "m_OKbutton");
    EXPECT_EQ(Attr("M2", ATTR_VALUE), "NMOS");
    EXPECT_EQ(Attr("M2", ATTR_VALUE2), "l=2u w=10u nrs=1");
}

TEST_F(PartEditorTest, GenericEditorRefusesABadNameAndWritesAValue) {
    std::string alert;
    SetAlertHook([&](const std::string& t) { alert = t; });
    QDialog* d = Open("E1");
    auto* t = Child<QTableWidget>(d, "m_tableView");
    ASSERT_NE(t, nullptr);
    // The schematic path, its button and the list-all button exist but stay hidden.
    for (const char* hidden : {"m_OpenSchematic", "m_schematicPath", "m_listAll"}) {
        auto* w = Child<QWidget>(d, hidden);
        ASSERT_NE(w, nullptr) << hidden;
        EXPECT_FALSE(w->isVisible()) << hidden;
    }
    EXPECT_TRUE(Child<QWidget>(d, "m_symbolPath")->isVisible());
    int nameRow = -1, valueRow = -1;
    for (int r = 0; r < t->rowCount(); r++) {
        if (t->item(r, 0)->text() == "InstName") nameRow = r;
        if (t->item(r, 0)->text() == "Value") valueRow = r;
    }
    ASSERT_GE(nameRow, 0);
    ASSERT_GE(valueRow, 0);
    t->item(nameRow, 1)->setText("E 2");
    Click(d, "m_OKbutton");
    EXPECT_NE(alert.find("The space character, ' ', is not allowed in an instance name."),
              std::string::npos);
    EXPECT_EQ(OpenPartEditor(*view), d);  // stays open for a correction
    t->item(nameRow, 1)->setText("E2");
    t->item(valueRow, 1)->setText("100");
    Click(d, "m_OKbutton");
    EXPECT_TRUE(WaitFor([&] { return OpenPartEditor(*view) == nullptr; }));
    EXPECT_EQ(Attr("E2", ATTR_VALUE), "100");
}

// Every waveform kind set in the advanced editor and written as the card the simulator reads.
TEST_F(PartEditorTest, SourceEditorWritesEveryWaveform) {
    struct Case {
        const char* source;
        int function;
        std::vector<const char*> fields;
        const char* value;
    };
    const Case cases[] = {
        {"V1", 1, {"0", "5", "", "1n", "1n", "1u", "2u"}, "PULSE(0 5 0 1n 1n 1u 2u)"},
        {"V1", 2, {"1", "2", "1k", "", "", "", ""}, "SINE(1 2 1k)"},
        {"V1", 3, {"0", "1", "1u", "10n", "5u", "20n"}, "EXP(0 1 1u 10n 5u 20n)"},
        {"V1", 4, {"0", "1", "1Meg", "5", "1k"}, "SFFM(0 1 1Meg 5 1k)"},
        {"V1", 5, {"0", "0", "1u", "5", "2u", "5", "3u", "0"}, "PWL(0 0 1u 5 2u 5 3u 0)"},
        {"I1", 7, {"0", "0", "1", "1m", "2", "4m", "", ""}, "TBL(0 0 1 1m 2 4m)"},
    };
    for (const Case& c : cases) {
        QDialog* d = Open(c.source);
        ASSERT_NE(d, nullptr);
        QDialog* adv = OpenPartEditor(*view);
        if (adv == d) {
            Click(d, "advanced");
            WaitFor([&] { return (adv = OpenPartEditor(*view)) != d; });
        }
        ASSERT_EQ(adv->objectName(), "AdvancedIndepSourceEditor");
        auto* style = Child<QComboBox>(adv, "style");
        style->setCurrentIndex(c.function);
        emit style->activated(c.function);
        for (size_t k = 0; k < 8; k++) {
            const std::string name = "textParam" + std::to_string(k + 1);
            auto* e = Child<QLineEdit>(adv, name.c_str());
            if (e->isHidden()) continue;
            e->setText(k < c.fields.size() ? c.fields[k] : "");
        }
        Click(adv, "m_OKbutton");
        EXPECT_TRUE(WaitFor([&] { return OpenPartEditor(*view) == nullptr; }));
        EXPECT_EQ(Attr(c.source, ATTR_VALUE), c.value);
    }
    // A PWL file, quoted, and an AC part with the parasitics on the voltage source.
    QDialog* d = Open("V1");
    QDialog* adv = nullptr;
    WaitFor([&] { return (adv = OpenPartEditor(*view)) != d; });
    auto* style = Child<QComboBox>(adv, "style");
    style->setCurrentIndex(6);
    emit style->activated(6);
    Child<QLineEdit>(adv, "path")->setText("\"points.txt\"");
    Child<QLineEdit>(adv, "textACamp")->setText("1");
    Child<QLineEdit>(adv, "textRser")->setText("1");
    Child<QLineEdit>(adv, "textCpar")->setText("1p");
    Click(adv, "m_OKbutton");
    EXPECT_EQ(Attr("V1", ATTR_VALUE), "PWL file=\"points.txt\"");
    EXPECT_EQ(Attr("V1", ATTR_VALUE2), "AC 1");
    EXPECT_EQ(Attr("V1", ATTR_SPICELINE), "Rser=1 Cpar=1p");
}

TEST_F(PartEditorTest, PwlPointTableAddsPointsBeyondTheFields) {
    QDialog* d = Open("V1");
    QDialog* adv = nullptr;
    WaitFor([&] { return (adv = OpenPartEditor(*view)) != d; });
    auto* style = Child<QComboBox>(adv, "style");
    style->setCurrentIndex(5);
    emit style->activated(5);
    const char* f[8] = {"0", "0", "1u", "1", "2u", "2", "3u", "3"};
    for (int k = 0; k < 8; k++)
        Child<QLineEdit>(adv, ("textParam" + std::to_string(k + 1)).c_str())->setText(f[k]);
    Click(adv, "AddPWLpoints");
    QDialog* table = nullptr;
    WaitFor([&] { return (table = OpenPartEditor(*view)) != adv; });
    ASSERT_EQ(table->objectName(), "AdditionalPWLpointsEditor");
    auto* t = Child<QTableWidget>(table, "m_tableView");
    EXPECT_EQ(t->rowCount(), 5);  // four points and the empty row
    t->item(4, 0)->setText("4u");
    t->item(4, 1)->setText("4");
    EXPECT_EQ(t->rowCount(), 6);
    Click(table, "m_OKbutton");
    ASSERT_TRUE(WaitFor([&] { return OpenPartEditor(*view) == adv; }));
    Click(adv, "m_OKbutton");
    EXPECT_EQ(Attr("V1", ATTR_VALUE), "PWL(0 0 1u 1 2u 2 3u 3 4u 4)");
}

}  // namespace

namespace {

// The generic editor's write rules on a sheet's part: one snapshot covers every change, an
// emptied value that the symbol also defines stays, one the symbol lacks is cleared, and a
// hidden attribute gets justification -1.
TEST(GenericRowsOnASheet, EmptiedValuesAndVisibility) {
    SheetPtr sheet = LoadSheet("parts.asc");
    sComp* e1 = nullptr;
    for (uint32_t i = 0; i < sheet->nComps; i++)
        if (strcmp(GetComponentName(&sheet->comp[i]), "E1") == 0) e1 = &sheet->comp[i];
    ASSERT_NE(e1, nullptr);
    SetComponentAttribute(e1, ATTR_SPICELINE, "extra");
    std::vector<AttributeRow> rows = GenericRows(e1);
    int snapshots = 0;
    for (AttributeRow& r : rows) {
        if (r.id == ATTR_SPICELINE) r.value.clear();  // the symbol has no SpiceLine: cleared
        if (r.id == ATTR_VALUE) r.value.clear();      // the symbol's Value is "E": kept
        if (r.id == ATTR_INSTNAME) r.visible = false;
    }
    EXPECT_TRUE(ApplyGenericRows(e1, rows, [&] { snapshots++; }));
    EXPECT_EQ(snapshots, 1);
    const char* line = GetAttributeStringByID(e1, ATTR_SPICELINE);
    EXPECT_TRUE(!line || !*line);
    EXPECT_EQ(GetAttributeByID(e1, ATTR_INSTNAME)->window.justify, -1);
    EXPECT_STREQ(GetAttributeStringByID(e1, ATTR_VALUE), "10");
    // Nothing changed: nothing written, no snapshot.
    rows = GenericRows(e1);
    EXPECT_FALSE(ApplyGenericRows(e1, rows, [&] { snapshots++; }));
    EXPECT_EQ(snapshots, 1);
}

}  // namespace
