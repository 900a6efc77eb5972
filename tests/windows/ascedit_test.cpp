// Editing a schematic in its window by synthetic input under Qt's offscreen platform: a
// resistor-capacitor low-pass drawn from an empty sheet (saved, reopened, run and compared
// with the batch run of the same circuit written by hand), the sheets a right click opens and
// their rules, a selection carried between two windows, the picture on the clipboard, and a
// block of a two-level hierarchy entered from its parent.
#include "schwindows_env.h"

#include "app/windows/asydocument.h"
#include "app/windows/cirdocument.h"

#include "dialogs/qt/browser.h"
#include "dialogs/qt/compeditors.h"
#include "editors/qt/schematicview.h"
#include "editors/qt/schsheets.h"
#include "editors/qt/symbolview.h"
#include "editors/schhittest.h"
#include "editors/schrightclick.h"
#include "schematic/attributes.h"
#include "schematic/connectivity.h"
#include "spice/shared/run/runflags.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QMimeData>
#include <QPointer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWindow>

#include <algorithm>
#include <array>

namespace {

class SchematicEditing : public Schematics {
protected:
    // The sheet at path opened, its view ready for clicks.
    ASCdocument* OpenReady(const fs::path& path) {
        ASCdocument* doc = Open(path);
        if (!doc) return nullptr;
        SchematicView* v = View(doc);
        v->state().m_justCreated = false;
        doc->window()->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(doc->window()));
        v->repaint();
        return doc;
    }
    // The top sheet of a two-level hierarchy (its block U1 stands for stage.asc, drawn by
    // stage.asy), copied into dir and opened.
    ASCdocument* OpenHierarchy() {
        for (const char* f : {"hier.asc", "stage.asc", "stage.asy"})
            fs::copy(kFixtures + "/schematic/netlist/" + f, dir / f);
        return OpenReady(dir / "hier.asc");
    }
    // The sheet dir/name written and opened.
    ASCdocument* OpenSheet(const std::string& name, const std::string& text) {
        Write(dir / name, text);
        return OpenReady(dir / name);
    }
    static SchematicView* View(ASCdocument* doc) { return doc->m_view->schematicView(); }
    // The part picked up in move mode in the document's window, made the active one first.
    static void PickUp(ASCdocument* doc, const sComp* part) {
        ASSERT_TRUE(part && Activate(doc));
        const sPoint c = BodyCentre(part);
        Key(View(doc), Qt::Key_F7);
        Box(View(doc), {c.x - 4, c.y - 4}, {c.x + 4, c.y + 4});
        ASSERT_EQ(View(doc)->state().m_compSprite.size(), 1u);
    }
    // The document's window made the active one, as a click on its title bar does.
    static bool Activate(ASCdocument* doc) {
        doc->window()->activateWindow();
        return QTest::qWaitForWindowActive(doc->window());
    }
    // The widget point of a sheet point under the view's present mapping.
    static QPoint At(SchematicView* v, sPoint p) {
        const SchDrawContext& c = v->context();
        return QPoint(int(std::lround(c.mx * p.x + c.bx)),
                      int(std::lround(v->height() - (c.my * p.y + c.by))));
    }
    static void Move(SchematicView* v, QPoint at, Qt::MouseButtons buttons = Qt::NoButton,
                     Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), v->mapToGlobal(QPointF(at)), Qt::NoButton,
                         buttons, mods);
        QApplication::sendEvent(v, &move);
    }
    static void Click(SchematicView* v, sPoint p, Qt::MouseButton button = Qt::LeftButton,
                      Qt::KeyboardModifiers mods = Qt::NoModifier) {
        const QPoint at = At(v, p);
        Move(v, at);
        QTest::mouseClick(v, button, mods, at);
    }
    static void Key(SchematicView* v, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(v, Qt::Key(key), mods);
    }
    // A box dragged over the sheet from a to b.
    static void Box(SchematicView* v, sPoint a, sPoint b) {
        QTest::mousePress(v, Qt::LeftButton, Qt::NoModifier, At(v, a));
        Move(v, At(v, b), Qt::LeftButton);
        QTest::mouseRelease(v, Qt::LeftButton, Qt::NoModifier, At(v, b));
    }
    // A point near p well inside what opens the editor: its neighbours two units away open
    // it too, so the rounding of the pointer to pixels does not miss it.
    static sPoint Inside(const sSchematic* sch, sPoint p, SchEditorKind editor) {
        auto opens = [&](sPoint q) {
            for (int dx = -2; dx <= 2; dx += 2)
                for (int dy = -2; dy <= 2; dy += 2)
                    if (ClassifyRightClick(sch, {q.x + dx, q.y + dy}).editor != editor) return false;
            return true;
        };
        for (int r = 0; r <= 48; r += 2)
            for (int dx = -r; dx <= r; dx += 2)
                for (int dy = -r; dy <= r; dy += 2)
                    if (opens({p.x + dx, p.y + dy})) return {p.x + dx, p.y + dy};
        ADD_FAILURE() << "nothing opens that editor near " << p.x << "," << p.y;
        return p;
    }
    static const sComp* Comp(const sSchematic* sch, const char* name) {
        for (uint32_t i = 0; i < sch->nComps; ++i)
            if (strcmp(GetComponentName(&sch->comp[i]), name) == 0) return &sch->comp[i];
        return nullptr;
    }
    static sPoint Pin(const sComp* c, uint32_t k) {
        const sSymbol* sym = ComponentSymbol(c);
        EXPECT_TRUE(sym && k < sym->nPins);
        return PinLocation(c, &sym->pin[k]);
    }
    static sPoint BodyCentre(const sComp* c) {
        return {(c->bodyBoundBox[0].x + c->bodyBoundBox[1].x) / 2,
                (c->bodyBoundBox[0].y + c->bodyBoundBox[1].y) / 2};
    }
    // The centre of the attribute's text on the sheet.
    static sPoint AttributeCentre(const sComp* c, int32_t id) {
        int32_t r[4] = {};
        const sAttribute* a = GetAttributeByID(c, id);
        EXPECT_TRUE(a && JustifiedAttributeWindow(r, c, a));
        return {(r[0] + r[2]) / 2, (r[1] + r[3]) / 2};
    }
    // The attribute sheet of a part's value opened by a right click on the value's text, the
    // value typed, OK.
    void SetValue(SchematicView* v, const char* name, const char* value) {
        const sComp* c = Comp(v->schematic(), name);
        ASSERT_TRUE(c) << name;
        Click(v, Inside(v->schematic(), AttributeCentre(c, ATTR_VALUE), SchEditorKind::Attribute),
              Qt::RightButton);
        ASSERT_TRUE(v->m_theAttributeEditor && v->m_theAttributeEditor->isRunning()) << name;
        v->m_theAttributeEditor->attribute->setText(value);
        QTest::mouseClick(v->m_theAttributeEditor->m_OKbutton, Qt::LeftButton);
        ASSERT_FALSE(v->m_theAttributeEditor->isRunning());
    }
    // A part chosen in the component browser that F2 opens (its name typed into the search
    // field, OK) and dropped at p; the view then idles.
    void PlacePart(SchematicView* v, const char* symbol, sPoint p, int turns = 0) {
        Key(v, Qt::Key_F2);
        QDialog* browser = ComponentBrowserOf(v);
        ASSERT_TRUE(browser && browser->isVisible());
        auto* search = browser->findChild<QLineEdit*>("m_searchField");
        ASSERT_TRUE(search);
        search->clear();
        QTest::keyClicks(search, symbol);
        QTest::mouseClick(browser->findChild<QPushButton*>("m_buttonOK"), Qt::LeftButton);
        ASSERT_FALSE(browser->isVisible());
        ASSERT_TRUE(v->state().m_state & kSchPlacingComponent) << symbol;
        for (int k = 0; k < turns; ++k) Key(v, Qt::Key_R, Qt::ControlModifier);
        Click(v, p);
        Key(v, Qt::Key_Escape);
        ASSERT_EQ(v->state().m_state, 0u);
    }
    static std::string Bytes(const ASCdocument* doc) { return SchematicFileBytes(doc->Schematic()); }
};

// A resistor-capacitor low-pass drawn from an empty sheet by keys and clicks: parts placed (the
// resistor turned twice by Control-R while it follows the pointer), their values set in the
// generic sheet, wires, grounds, an output label and a transient directive. The saved file
// reopens byte for byte, undoing every step and redoing them gives it back, and its run gives
// the raw file of the same circuit written by hand and run in batch mode.
TEST_F(SchematicEditing, DrawsALowPassFromAnEmptySheetAndRunsIt) {
    ASCdocument* doc = OpenSheet("lowpass.asc", "Version 4\nSHEET 1 880 680\n");
    ASSERT_TRUE(doc);
    SchematicView* v = View(doc);
    PlacePart(v, "voltage", {0, 48});
    PlacePart(v, "res", {128, 48}, 2);  // turned upside down while it follows the pointer
    PlacePart(v, "cap", {128, 176});
    const sComp* r1 = Comp(doc->Schematic(), "R1");
    ASSERT_TRUE(r1);
    EXPECT_STREQ(r1->mirRotStr, "R180");
    ASSERT_TRUE(Comp(doc->Schematic(), "V1") && Comp(doc->Schematic(), "C1"));
    SetValue(v, "V1", "PULSE(0 1 0 1n 1n 5u 10u)");
    SetValue(v, "R1", "1k");
    SetValue(v, "C1", "1n");
    // Pins: the source's + on top; the resistor's first pin below (it is turned); the
    // capacitor's first pin on top.
    const sSchematic* sch = doc->Schematic();
    const sPoint vTop = Pin(Comp(sch, "V1"), 0), vBottom = Pin(Comp(sch, "V1"), 1);
    const sPoint rTop = Pin(Comp(sch, "R1"), 1), rBottom = Pin(Comp(sch, "R1"), 0);
    const sPoint cTop = Pin(Comp(sch, "C1"), 0), cBottom = Pin(Comp(sch, "C1"), 1);
    ASSERT_LT(rTop.y, rBottom.y);
    ASSERT_LT(rBottom.y, cTop.y);

    Key(v, Qt::Key_F3);
    Click(v, vTop);
    Click(v, {rTop.x - 32, vTop.y});  // a dangling end: the next wire starts there
    EXPECT_FALSE(v->state().m_wireRat.empty());
    Click(v, {rTop.x - 32, rTop.y});
    Click(v, rTop);
    // A wire that ends on a pin ends there.
    EXPECT_TRUE(v->state().m_wireRat.empty());
    // A right click while a wire is drawn takes only that wire; a second ends wire mode.
    Click(v, rBottom);
    Move(v, At(v, {rBottom.x + 48, rBottom.y}));
    ASSERT_FALSE(v->state().m_wireRat.empty());
    // Shift pressed alone frees the rubber wire from the orthogonal snap at once.
    Move(v, At(v, {rBottom.x + 48, rBottom.y + 16}));
    QTest::keyPress(v, Qt::Key_Shift, Qt::ShiftModifier);
    v->repaint();
    EXPECT_FALSE(v->state().m_orthosnapped);
    QTest::keyRelease(v, Qt::Key_Shift, Qt::NoModifier);
    v->repaint();
    EXPECT_TRUE(v->state().m_orthosnapped);
    Click(v, {rBottom.x + 48, rBottom.y}, Qt::RightButton);
    EXPECT_TRUE(v->state().m_wireRat.empty());
    EXPECT_EQ(v->state().m_state, kSchDrawingWires);
    Click(v, {rBottom.x + 48, rBottom.y}, Qt::RightButton);
    EXPECT_EQ(v->state().m_state, 0u);
    Key(v, Qt::Key_F3);
    Click(v, rBottom);
    Click(v, cTop);
    EXPECT_TRUE(v->state().m_wireRat.empty());
    Key(v, Qt::Key_Escape);

    Key(v, Qt::Key_G);
    Click(v, vBottom);
    Click(v, cBottom);
    Key(v, Qt::Key_Escape);

    Key(v, Qt::Key_F4);
    ASSERT_TRUE(v->m_theNetNameEditor && v->m_theNetNameEditor->isRunning());
    QTest::keyClicks(v->m_theNetNameEditor->textField, "out");
    QTest::mouseClick(v->m_theNetNameEditor->m_OKbutton, Qt::LeftButton);
    ASSERT_TRUE(v->state().m_state & kSchPlacingLabel);
    Click(v, cTop);
    Key(v, Qt::Key_Escape);

    Key(v, Qt::Key_S);
    ASSERT_TRUE(v->m_theTextEditor && v->m_theTextEditor->isRunning());
    EXPECT_TRUE(v->m_theTextEditor->m_directive->isChecked());
    QTest::keyClicks(v->m_theTextEditor->text, ".tran 0 100u 0 100n");
    QTest::mouseClick(v->m_theTextEditor->m_OKbutton, Qt::LeftButton);
    ASSERT_TRUE(v->state().m_state & kSchPlacingText);
    Click(v, {0, 240});
    EXPECT_EQ(v->state().m_state, 0u);  // a placed text starts no next one

    EXPECT_EQ(sch->nComps, 3u);
    EXPECT_EQ(sch->nFlags, 3u);
    EXPECT_EQ(sch->nTexts, 1u);
    ASSERT_TRUE(doc->saveDocument());
    const std::string saved = Read(dir / "lowpass.asc");
    EXPECT_EQ(saved, Bytes(doc));
    std::string error;
    sSchematic* again = ReadSchematicDocument((dir / "lowpass.asc").string(), &error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(SchematicFileBytes(again), saved);
    DestroySchematic(again, true);

    // Every step undone and redone again gives the saved sheet back.
    int steps = 0;
    while (v->state().CanUndo()) {
        doc->HistoryUndoStep();
        steps++;
    }
    EXPECT_GE(steps, 10);
    EXPECT_EQ(doc->Schematic()->nComps, 0u);
    while (v->state().CanRedo()) doc->HistoryRedoStep();
    EXPECT_EQ(Bytes(doc), saved);

    doc->RunSimulation();
    WaitForRunEnd();
    ASSERT_TRUE(Until([&] { return fs::exists(dir / "lowpass.raw"); }));
    EXPECT_TRUE(alerts.empty()) << alerts.front();
    const std::string netlist = Read(dir / "lowpass.net");
    EXPECT_NE(netlist.find("R1 out N001 1k"), std::string::npos) << netlist;

    fs::create_directory(dir / "batch");
    Write(dir / "batch" / "lowpass.net",
          "* lowpass by hand\nV1 N001 0 PULSE(0 1 0 1n 1n 5u 10u)\nR1 out N001 1k\nC1 out 0 1n\n"
          ".tran 0 100u 0 100n\n.backanno\n.end\n");
    const auto batch = e2e::RunProgram(dir / "batch", {"-b", "lowpass.net"});
    ASSERT_EQ(batch.status, 0) << batch.stderrText;
    // The header's title (the netlist's first line) and date differ; the rest is equal.
    auto body = [](std::string text) {
        for (const char* key : {"Title: ", "Date: "}) {
            const size_t at = text.find(key);
            if (at != std::string::npos) text.erase(at, text.find('\n', at) - at);
        }
        return text;
    };
    const std::string raw = Read(dir / "lowpass.raw"), batchRaw = Read(dir / "batch" / "lowpass.raw");
    ASSERT_FALSE(raw.empty());
    EXPECT_TRUE(body(raw) == body(batchRaw)) << netlist;

    // With the results loaded a click on the output's wire plots its voltage.
    ASSERT_TRUE(Until([&] { return FindOpenDoc((dir / "lowpass.raw").string(), false) != nullptr; }));
    std::vector<std::string> probes;
    const auto plot = v->probe;
    v->probe = [&](const std::string& e, ProbeTrace t) {
        probes.push_back(e);
        plot(e, t);
    };
    Click(v, {cTop.x, (rBottom.y + cTop.y) / 2});
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0], "V(out)");
}

// The instance-name rules of the attribute sheet, in their order, on the name text of a part
// opened by a right click; a refused name leaves the sheet open and the part as it was,
// Cancel changes nothing, and OK renames it with one undo step.
TEST_F(SchematicEditing, InstanceNameSheetRefusesNamesWithTheirMessages) {
    ASCdocument* doc = OpenSheet("names.asc", RCSheet("TEXT 0 160 Left 2 !.op\n"));
    ASSERT_TRUE(doc);
    SchematicView* v = View(doc);
    const sComp* r1 = Comp(doc->Schematic(), "R1");
    ASSERT_TRUE(r1);
    const std::string before = Bytes(doc);
    // At rest over the name the status line says what a right click edits.
    Move(v, At(v, AttributeCentre(r1, ATTR_INSTNAME)));
    EXPECT_EQ(doc->m_statusText->text().toStdString(), "Right click to edit the Name of R1");
    Click(v, AttributeCentre(r1, ATTR_INSTNAME), Qt::RightButton);
    SchAttributeEditor* e = v->m_theAttributeEditor;
    ASSERT_TRUE(e && e->isRunning());
    EXPECT_EQ(e->title->text().toStdString(), "Enter a new reference designator for R1");
    const struct {
        const char* typed;
        const char* message;
    } refused[] = {
        {"( ", "Parenthesis characters are not allowed in an instance name."},
        {"   ", "An instance name can not be blank!"},
        {"*R2", "An instance name can not start with an asterisk."},
        {"R 2", "The space character, ' ', is not allowed in an instance name."},
        {"R:2", "The colon character, ':', is not allowed in an instance name unless it is a BUS'ed instance."},
        {"R}2", "The closing curly brace character, '}', is not allowed in an instance name unless it is a BUS'ed instance."},
        {"R{2", "The opening curly brace character, '{', is not allowed in an instance name unless it is a BUS'ed instance."},
    };
    for (const auto& c : refused) {
        alerts.clear();
        e->attribute->setText(c.typed);
        QTest::mouseClick(e->m_OKbutton, Qt::LeftButton);
        EXPECT_TRUE(e->isRunning()) << c.typed;
        ASSERT_EQ(alerts.size(), 1u) << c.typed;
        EXPECT_EQ(alerts[0].substr(0, alerts[0].find('\n')), c.message) << c.typed;
        EXPECT_EQ(Bytes(doc), before);
    }
    QTest::keyClick(e, Qt::Key_Escape);  // Cancel
    EXPECT_FALSE(e->isRunning());
    EXPECT_EQ(Bytes(doc), before);
    EXPECT_FALSE(v->state().CanUndo());

    // A bus name is confirmed first; OK then renames with one undo step.
    Click(v, AttributeCentre(r1, ATTR_INSTNAME), Qt::RightButton);
    ASSERT_TRUE(e->isRunning());
    e->attribute->setText("  R<1:3>  ");
    QTest::mouseClick(e->m_OKbutton, Qt::LeftButton);
    ASSERT_TRUE(e->m_theVerifyWantBUSed && e->m_theVerifyWantBUSed->isRunning());
    EXPECT_EQ(e->m_theVerifyWantBUSed->m_msg,
              "\"R<1:3>\" is an array of 3 parts:\n   R<1>, R<2>, and R<3>");
    QTest::mouseClick(e->m_theVerifyWantBUSed->m_yesButton, Qt::LeftButton);
    EXPECT_FALSE(e->isRunning());
    EXPECT_STREQ(GetComponentName(Comp(doc->Schematic(), "R<1:3>")), "R<1:3>");
    doc->HistoryUndoStep();
    EXPECT_EQ(Bytes(doc), before);
}

// The net-name sheet on a label opened by a right click: its rules with their messages, the
// ground name, and a rename with one undo step; Cancel leaves the label alone.
TEST_F(SchematicEditing, NetNameSheetKeepsTheNetlistersRules) {
    ASCdocument* doc = OpenSheet("labels.asc", RCSheet("TEXT 0 160 Left 2 !.op\n"));
    ASSERT_TRUE(doc);
    SchematicView* v = View(doc);
    const std::string before = Bytes(doc);
    const sPoint out = Inside(doc->Schematic(), {256, 0}, SchEditorKind::NetLabel);
    Click(v, out, Qt::RightButton);
    NetNameEditor* e = v->m_theNetNameEditor;
    ASSERT_TRUE(e && e->isRunning());
    EXPECT_EQ(e->textField->text(), "out");
    const struct {
        const char* typed;
        const char* message;
    } refused[] = {
        {"NC_12", "\"NC_12\" is a reserved name."},
        {"n3[0]", "\"n3[0]\" is a reserved name."},
        {"A#collector", "A net name can not end in \"#collector\""},
        {"A#branch", "A net name can not end in \"#branch\""},
        {"a b", "Invalid character found in net name.  The space character is not allowed.\n   Please rename."},
        {"x=1", "Invalid character found in net name: \"=\"\n   Please rename."},
        {",A", "Invalid character found in net name: \",\"\n   Please rename."},
        {"A*", "Invalid character found in net name: \"*\"\n   Please rename."},
        {"$", "A node cannot be called \"$\".\n\n   Please rename."},
        {"BUS[0:3", "Invalid bus syntax in: \"BUS[0:3\"\n\n   Unmatched '[' charactor."},
        {"a:b", "Invalid character found in net name: \":\"\n   Please rename."},
        // The file holds Latin-1 text: a character beyond it is refused, not stored as '?'.
        {"Vout\u2192", "Invalid character found in net name: \"\u2192\" (U+2192)\n   A schematic "
                      "stores Latin-1 text only, which has no such character.\n   Please rename."},
    };
    for (const auto& c : refused) {
        alerts.clear();
        e->textField->setText(c.typed);
        QTest::mouseClick(e->m_OKbutton, Qt::LeftButton);
        EXPECT_TRUE(e->isRunning()) << c.typed;
        ASSERT_EQ(alerts.size(), 1u) << c.typed;
        EXPECT_EQ(alerts[0], c.message);
    }
    EXPECT_EQ(Bytes(doc), before);
    // Typing com lights the COM cell; a port type clears both cells.
    e->textField->clear();
    QTest::keyClicks(e->textField, "com");
    EXPECT_TRUE(e->m_com->isChecked());
    QTest::keyClick(e, Qt::Key_Escape);  // Cancel
    EXPECT_EQ(Bytes(doc), before);

    Click(v, out, Qt::RightButton);
    ASSERT_TRUE(e->isRunning());
    e->textField->setText("gnd");
    QTest::mouseClick(e->m_OKbutton, Qt::LeftButton);
    EXPECT_FALSE(e->isRunning());
    int grounds = 0;
    for (uint32_t i = 0; i < doc->Schematic()->nFlags; ++i)
        grounds += strcmp(doc->Schematic()->flag[i].name, "0") == 0;
    EXPECT_EQ(grounds, 3);  // gnd with no port type is the ground "0"
    doc->HistoryUndoStep();
    EXPECT_EQ(Bytes(doc), before);

    // A name of any length is kept whole, in the sheet and in the file; undo takes it back.
    const std::string longName = "long_" + std::string(1995, 'n');
    Click(v, out, Qt::RightButton);
    ASSERT_TRUE(e->isRunning());
    alerts.clear();
    e->textField->setText(QString::fromStdString(longName));
    QTest::mouseClick(e->m_OKbutton, Qt::LeftButton);
    EXPECT_FALSE(e->isRunning());
    EXPECT_TRUE(alerts.empty());
    const sSchematic* sch = doc->Schematic();
    int renamed = 0;
    for (uint32_t i = 0; i < sch->nFlags; ++i) renamed += sch->flag[i].name == longName;
    EXPECT_EQ(renamed, 1);
    EXPECT_NE(Bytes(doc).find(" " + longName + "\n"), std::string::npos);
    Click(v, out, Qt::RightButton);
    ASSERT_TRUE(e->isRunning());
    EXPECT_EQ(e->textField->text().toStdString(), longName);
    QTest::keyClick(e, Qt::Key_Escape);
    doc->HistoryUndoStep();
    EXPECT_EQ(Bytes(doc), before);

    // Latin-1 letters typed are stored as their bytes and come back into the sheet unchanged.
    Click(v, out, Qt::RightButton);
    ASSERT_TRUE(e->isRunning());
    alerts.clear();
    // Typed as key events that carry the text (QTest's key clicks know ASCII only).
    for (QChar c : QString::fromUtf8("_\u00B5\u00E9"))
        QTest::sendKeyEvent(QTest::Click, e->textField, Qt::Key_unknown, QString(c), Qt::NoModifier);
    QTest::mouseClick(e->m_OKbutton, Qt::LeftButton);
    EXPECT_FALSE(e->isRunning());
    EXPECT_TRUE(alerts.empty());
    EXPECT_NE(Bytes(doc).find(" out_\xB5\xE9\n"), std::string::npos);
    Click(v, out, Qt::RightButton);
    ASSERT_TRUE(e->isRunning());
    EXPECT_EQ(e->textField->text(), QString::fromUtf8("out_\u00B5\u00E9"));
    QTest::keyClick(e, Qt::Key_Escape);
    doc->HistoryUndoStep();
    EXPECT_EQ(Bytes(doc), before);
}

// A part whose model its symbol links in dynamically opens the no-edit dialog, not an editor:
// on a right click on its body (modifiers or not) and on any attribute text but its name. The
// dialog's only button closes it, and the sheet is left as it was.
TEST_F(SchematicEditing, ADynamicallyLinkedPartOpensTheNoEditDialog) {
    Write(dir / "dyn.asy", "Version 4\nSymbolType CELL\nRECTANGLE Normal -32 -32 32 32\n"
                           "WINDOW 0 0 -48 Bottom 2\nWINDOW 3 0 48 Top 2\nSYMATTR Prefix X\n"
                           "SYMATTR Value dynpart\nSYMATTR Value2 dynlib\n"
                           "PIN -32 0 LEFT 8\nPINATTR PinName A\nPINATTR SpiceOrder 1\n");
    ASCdocument* doc = OpenSheet("dyn.asc", "Version 4\nSHEET 1 880 680\nSYMBOL dyn 256 160 R0\n"
                                            "SYMATTR InstName U1\nTEXT 0 320 Left 2 !.op\n");
    ASSERT_TRUE(doc);
    SchematicView* v = View(doc);
    const std::string before = Bytes(doc);
    const sComp* u1 = Comp(doc->Schematic(), "U1");
    ASSERT_TRUE(u1);
    auto dialog = [&] { return v->findChild<QDialog*>("QZnoEditDialog"); };
    const struct {
        const char* what;
        sPoint at;
        Qt::KeyboardModifiers mods;
    } opens[] = {
        {"body", BodyCentre(u1), Qt::NoModifier},
        {"body with Control", BodyCentre(u1), Qt::ControlModifier},
        {"value text", AttributeCentre(u1, ATTR_VALUE), Qt::NoModifier},
    };
    for (const auto& o : opens) {
        Click(v, o.at, Qt::RightButton, o.mods);
        QDialog* d = dialog();
        ASSERT_TRUE(d && d->isVisible()) << o.what;
        EXPECT_FALSE(v->m_theAttributeEditor && v->m_theAttributeEditor->isRunning()) << o.what;
        auto* description = d->findChild<QLabel*>("description");
        ASSERT_TRUE(description);
        EXPECT_EQ(description->text(), "This symbol has been programmed to be not editable.");
        EXPECT_FALSE(d->findChild<QPushButton*>("buttonJig")->isVisible());
        EXPECT_FALSE(d->findChild<QPushButton*>("buttonWWW")->isVisible());
        QTest::mouseClick(d->findChild<QPushButton*>("m_CancelButton"), Qt::LeftButton);
        EXPECT_TRUE(Until([&] { return dialog() == nullptr; }, 5000)) << o.what;  // made anew each time
        EXPECT_EQ(Bytes(doc), before) << o.what;
    }
    // Its instance name stays editable.
    Click(v, AttributeCentre(u1, ATTR_INSTNAME), Qt::RightButton);
    EXPECT_EQ(dialog(), nullptr);
    ASSERT_TRUE(v->m_theAttributeEditor && v->m_theAttributeEditor->isRunning());
    QTest::keyClick(v->m_theAttributeEditor, Qt::Key_Escape);
    EXPECT_EQ(Bytes(doc), before);
}

// The text sheet on a directive opened by a right click: Return asks OK or new line,
// Control-Return breaks the line at once, OK writes the text with one undo step, Cancel
// writes nothing.
TEST_F(SchematicEditing, TextSheetAsksAboutReturn) {
    ASCdocument* doc = OpenSheet("text.asc", RCSheet("TEXT 0 160 Left 2 !.op\n"));
    ASSERT_TRUE(doc);
    SchematicView* v = View(doc);
    const std::string before = Bytes(doc);
    const sPoint on = Inside(doc->Schematic(), {0, 160}, SchEditorKind::Text);
    Click(v, on, Qt::RightButton);
    SchTextEditor* e = v->m_theTextEditor;
    ASSERT_TRUE(e && e->isRunning());
    EXPECT_EQ(e->text->toPlainText(), ".op");
    EXPECT_TRUE(e->m_directive->isChecked());
    QTest::keyClick(e->text, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(e->text, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClicks(e->text, ".step param R 1 2 1");
    EXPECT_EQ(e->text->toPlainText(), ".op\n.step param R 1 2 1");
    QTest::keyClick(e->text, Qt::Key_Return);
    ASSERT_TRUE(e->m_theOKorNewLine && e->m_theOKorNewLine->isRunning());
    QTest::mouseClick(e->m_theOKorNewLine->m_newLine, Qt::LeftButton);
    EXPECT_EQ(e->text->toPlainText(), ".op\n.step param R 1 2 1\n");
    QTest::keyClick(e, Qt::Key_Escape);  // Cancel
    EXPECT_EQ(Bytes(doc), before);

    Click(v, on, Qt::RightButton);
    ASSERT_TRUE(e->isRunning());
    EXPECT_EQ(e->text->toPlainText(), ".op");  // refilled from the sheet
    e->text->setPlainText(".tran 1m");
    QTest::keyClick(e->text, Qt::Key_Return);
    QTest::mouseClick(e->m_theOKorNewLine->m_ok, Qt::LeftButton);
    EXPECT_FALSE(e->isRunning());
    EXPECT_STREQ(doc->Schematic()->text[0].text, ".tran 1m");
    // A character beyond Latin-1 is refused and the sheet stays open with the text as typed.
    Click(v, on, Qt::RightButton);
    ASSERT_TRUE(e->isRunning());
    alerts.clear();
    e->text->setPlainText(QString::fromUtf8("* 10 \u03A9 load"));
    QTest::mouseClick(e->m_OKbutton, Qt::LeftButton);
    EXPECT_TRUE(e->isRunning());
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].rfind("Invalid character found in text: \"\u03A9\" (U+03A9)\n", 0), 0u)
        << alerts[0];
    QTest::keyClick(e, Qt::Key_Escape);
    EXPECT_STREQ(doc->Schematic()->text[0].text, ".tran 1m");
    // A double click on the comment button makes it a comment and ends the sheet.
    Click(v, on, Qt::RightButton);
    ASSERT_TRUE(e->isRunning());
    QTest::mouseClick(e->m_comment, Qt::LeftButton);
    EXPECT_TRUE(e->isRunning());
    QTest::mouseClick(e->m_comment, Qt::LeftButton);
    EXPECT_FALSE(e->isRunning());
    EXPECT_EQ(doc->Schematic()->text[0].kind, 0);
    doc->HistoryUndoStep();
    doc->HistoryUndoStep();
    EXPECT_EQ(Bytes(doc), before);
}

// In move mode a part picked up in one window follows the pointer into the window activated
// next, with the lowest free name there; the first sheet loses it (and can undo that); the
// picture of a sheet goes to the clipboard as PNG. The windows are activated as the window
// system does it: it tells the two windows in an order of its own, and the way back to the
// first window and forth again sees both orders.
TEST_F(SchematicEditing, ASelectionMovesBetweenWindowsAndThePictureIsCopied) {
    ASCdocument* a = OpenSheet("a.asc", RCSheet("TEXT 0 160 Left 2 !.op\n"));
    ASCdocument* b = OpenSheet("b.asc", "Version 4\nSHEET 1 880 680\nSYMBOL res 400 400 R0\n"
                                        "SYMATTR InstName R1\nSYMATTR Value 1\n");
    ASSERT_TRUE(a && b);
    SchematicView* va = View(a);
    SchematicView* vb = View(b);
    const std::string aBefore = Bytes(a);
    ASSERT_NO_FATAL_FAILURE(PickUp(a, Comp(a->Schematic(), "R1")));
    ASSERT_TRUE(va->state().m_state & kSchSprites);
    // The status line says what the keys do with what follows the pointer, and only there.
    Move(va, At(va, {240, 240}));
    ASSERT_EQ(a->m_statusText->text().toStdString(), kRotateStatus);

    auto holds = [](SchematicView* v) {
        return (v->state().m_state & kSchSprites) && v->state().m_compSprite.size() == 1;
    };
    ASSERT_TRUE(Activate(b));
    ASSERT_TRUE(Until([&] { return holds(vb); }, 10000));
    EXPECT_EQ(va->state().m_state, 0u);
    EXPECT_EQ(a->m_statusText->text().toStdString(), "");
    EXPECT_EQ(b->m_statusText->text().toStdString(), kRotateStatus);
    EXPECT_EQ(Comp(a->Schematic(), "R1"), nullptr);  // moved out of the first sheet
    EXPECT_STREQ(GetComponentName(vb->state().m_compSprite[0]), "R2");
    // Back to the first window before dropping, and forth again.
    ASSERT_TRUE(Activate(a));
    ASSERT_TRUE(Until([&] { return holds(va); }, 10000));
    EXPECT_EQ(vb->state().m_state, 0u);
    EXPECT_STREQ(GetComponentName(va->state().m_compSprite[0]), "R1");
    ASSERT_TRUE(Activate(b));
    ASSERT_TRUE(Until([&] { return holds(vb); }, 10000));
    EXPECT_EQ(va->state().m_state, 0u);
    EXPECT_EQ(SourceASCdocument, nullptr);
    EXPECT_STREQ(GetComponentName(vb->state().m_compSprite[0]), "R2");
    Click(vb, {200, 200});
    EXPECT_TRUE(Comp(b->Schematic(), "R2"));
    EXPECT_EQ(vb->state().m_state & kSchSprites, 0u);
    // The first sheet undoes its losses: R1 is back.
    for (int k = 0; k < 4 && Bytes(a) != aBefore; ++k) a->HistoryUndoStep();
    EXPECT_EQ(Bytes(a), aBefore);
    // Escape in one schematic window ends the mode of every other one.
    Key(vb, Qt::Key_F3);
    Key(va, Qt::Key_Escape);
    EXPECT_EQ(vb->state().m_state, 0u);

    QApplication::clipboard()->clear();
    b->OnPasteToPasteboard();
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    const QByteArray png = data->data("image/png");
    ASSERT_GT(png.size(), 8);
    EXPECT_TRUE(png.startsWith("\x89PNG"));
    const QImage image = QImage::fromData(png, "PNG");
    EXPECT_EQ(image.size(), vb->completeBitmap().size());
}

// A sheet destroyed without being closed, while it carries a selection in the active window
// and after a run: its window goes with it, the program lists it no more, and nothing
// process-wide names it, so the next window activated hands over nothing and reaches no
// destroyed document.
TEST_F(SchematicEditing, ASheetDestroyedWithoutClosingLeavesNoNameOfItself) {
    ASCdocument* a = OpenSheet("a.asc", RCSheet("TEXT 0 160 Left 2 !.op\n"));
    ASCdocument* b = OpenSheet("b.asc", "Version 4\nSHEET 1 880 680\n");
    ASSERT_TRUE(a && b);
    a->RunSimulation();
    WaitForRunEnd();
    QApplication::processEvents();
    const sComp* r1 = Comp(a->Schematic(), "R1");
    ASSERT_TRUE(r1);
    const sPoint c = BodyCentre(r1);
    ASSERT_TRUE(Activate(a));
    Key(View(a), Qt::Key_F7);
    Box(View(a), {c.x - 4, c.y - 4}, {c.x + 4, c.y + 4});
    ASSERT_TRUE(View(a)->state().m_state & kSchSprites);

    const QPointer<QWidget> window = a->window();
    const void* gone = a;
    delete a;
    EXPECT_TRUE(window.isNull());
    const std::vector<Document*>& open = DocumentController::shared().documents();
    EXPECT_TRUE(std::none_of(open.begin(), open.end(), [&](Document* d) { return d == gone; }));
    EXPECT_EQ(SourceASCdocument, nullptr);
    EXPECT_EQ(TheChartWindow.load(), nullptr);
    ASSERT_TRUE(Activate(b));
    QApplication::processEvents();
    EXPECT_EQ(View(b)->state().m_state & kSchSprites, 0u);
    EXPECT_TRUE(alerts.empty()) << alerts.front();
}

// A block of a two-level hierarchy: a double click descends into its sheet (once: a second
// descent brings the same window up), the block navigator edits the block's parameters, and
// the net menu's commands label a net, mark references and place a data flag.
TEST_F(SchematicEditing, DescendsIntoABlockAndUsesTheNetCommands) {
    ASCdocument* top = OpenHierarchy();
    ASSERT_TRUE(top);
    SchematicView* v = View(top);
    const sComp* u1 = Comp(top->Schematic(), "U1");
    ASSERT_TRUE(u1);
    const sPoint centre = BodyCentre(u1);
    const size_t before = DocumentController::shared().documents().size();
    QTest::mouseDClick(v, Qt::LeftButton, Qt::NoModifier, At(v, centre));
    auto* sub = dynamic_cast<ASCdocument*>(FindOpenDoc((dir / "stage.asc").string(), false));
    ASSERT_TRUE(sub);
    EXPECT_FALSE(sub->TopLevel());
    EXPECT_EQ(sub->window()->windowTitle().toStdString(), "stage.asc -- Instance U1[*]");
    QTest::mouseDClick(v, Qt::LeftButton, Qt::NoModifier, At(v, centre));
    EXPECT_EQ(DocumentController::shared().documents().size(), before + 1);
    // A double click on a plain part descends nowhere.
    QTest::mouseDClick(v, Qt::LeftButton, Qt::NoModifier, At(v, BodyCentre(Comp(top->Schematic(), "R3"))));
    EXPECT_EQ(DocumentController::shared().documents().size(), before + 1);
    sub->close();
    QApplication::processEvents();

    // The block navigator: unchanged OK takes no step; new parameters one.
    const std::string sheet = Bytes(top);
    Click(v, centre, Qt::RightButton);
    BlockNavigator* nav = v->m_theBlockNavigator;
    ASSERT_TRUE(nav && nav->isRunning());
    EXPECT_EQ(nav->m_referenceField->text(), "U1");
    EXPECT_EQ(nav->m_schematicField->text().toStdString(), (dir / "stage.asc").string());
    QTest::mouseClick(nav->m_OKbutton, Qt::LeftButton);
    EXPECT_FALSE(v->state().CanUndo());
    Click(v, centre, Qt::RightButton);
    nav->m_paramsField->setText("  R=5k ");
    QTest::mouseClick(nav->m_OKbutton, Qt::LeftButton);
    EXPECT_STREQ(GetAttributeStringByID(Comp(top->Schematic(), "U1"), ATTR_SPICELINE), "R=5k");
    top->HistoryUndoStep();
    EXPECT_EQ(Bytes(top), sheet);

    // The net menu on the wire between U1 and U2.
    const sPoint wire = Inside(top->Schematic(), {256, 0}, SchEditorKind::Net);
    Click(v, wire, Qt::RightButton);
    EXPECT_TRUE(top->m_netMenu->isVisible());
    top->m_netMenu->hide();
    const std::string net = v->state().m_rightMouseDownNode;
    ASSERT_FALSE(net.empty());
    top->m_netMenu->actions()[0]->trigger();  // highlight
    EXPECT_EQ(top->m_searchField->text().toStdString(), net);
    top->m_netMenu->actions()[2]->trigger();  // reference: no data, so none
    EXPECT_TRUE(v->state().m_ReferenceNode.empty());
    top->m_netMenu->actions()[3]->trigger();  // data flag
    EXPECT_EQ(top->Schematic()->nDataFlags, 1u);
    top->m_netMenu->actions()[1]->trigger();  // label
    ASSERT_TRUE(v->m_theNetNameEditor && v->m_theNetNameEditor->isRunning());
    EXPECT_EQ(v->m_theNetNameEditor->textField->text().toStdString(), net);
    v->m_theNetNameEditor->textField->setText("MID");
    QTest::mouseClick(v->m_theNetNameEditor->m_OKbutton, Qt::LeftButton);
    const sSchematic* sch = top->Schematic();
    ASSERT_EQ(std::string(sch->flag[sch->nFlags - 1].name), "MID");
    EXPECT_EQ(sch->flag[sch->nFlags - 1].pnt.x, 256);
    top->HistoryUndoStep();
    top->HistoryUndoStep();
    EXPECT_EQ(Bytes(top), sheet);
}

}  // namespace

namespace {

// The keys typed into a window that has just opened reach its view through the window's
// focus; each sheet a right click opens takes the keys in its field, and the bus question on
// its default button, each time they open (a button clicked before does not keep the focus).
TEST_F(SchematicEditing, KeysGoToTheViewAndToTheSheetsAsTheyOpen) {
    ASCdocument* doc = OpenSheet("keys.asc", RCSheet("TEXT 0 160 Left 2 !.op\n"));
    ASSERT_TRUE(doc && Activate(doc));
    SchematicView* v = View(doc);
    QWindow* window = doc->window()->windowHandle();
    QTest::keyClick(window, Qt::Key_G);
    EXPECT_EQ(v->state().m_state, kSchSprites | kSchPlacingLabel);
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(v->state().m_state, 0u);

    auto focused = [](QWidget* w) {
        return w && QTest::qWaitFor([w] { return QApplication::focusWidget() == w; }, 5000);
    };
    const sComp* r1 = Comp(doc->Schematic(), "R1");
    ASSERT_TRUE(r1);
    const sPoint value = Inside(doc->Schematic(), AttributeCentre(r1, ATTR_VALUE),
                                SchEditorKind::Attribute);
    const sPoint name = Inside(doc->Schematic(), AttributeCentre(r1, ATTR_INSTNAME),
                               SchEditorKind::Attribute);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Click(v, value, Qt::RightButton);
        SchAttributeEditor* e = v->m_theAttributeEditor;
        ASSERT_TRUE(e && e->isRunning());
        EXPECT_TRUE(focused(e->attribute));
        QTest::mouseClick(e->m_OKbutton, Qt::LeftButton);
        ASSERT_FALSE(e->isRunning());

        Click(v, BodyCentre(r1), Qt::RightButton);
        QDialog* resistor = OpenPartEditor(*v);
        ASSERT_TRUE(resistor);
        EXPECT_TRUE(focused(resistor->findChild<QLineEdit*>("textR")));
        QTest::mouseClick(resistor->findChild<QPushButton*>("m_CancelButton"), Qt::LeftButton);
        ASSERT_FALSE(resistor->isVisible());

        Click(v, name, Qt::RightButton);
        ASSERT_TRUE(e->isRunning());
        e->attribute->setText("R<1:2>");
        QTest::mouseClick(e->m_OKbutton, Qt::LeftButton);
        ASSERT_TRUE(e->m_theVerifyWantBUSed && e->m_theVerifyWantBUSed->isRunning());
        EXPECT_TRUE(focused(e->m_theVerifyWantBUSed->m_yesButton));
        QTest::mouseClick(e->m_theVerifyWantBUSed->m_noButton, Qt::LeftButton);
        ASSERT_TRUE(e->isRunning());
        QTest::keyClick(e, Qt::Key_Escape);
        ASSERT_FALSE(e->isRunning());
        ASSERT_TRUE(Comp(doc->Schematic(), "R1"));
    }
}

// Control, Alt or Meta held on a right click opens the general component editor of a
// resistor, a capacitor or a source in place of its own sheet; without one the part's own
// sheet opens. The sheets are titled as the user reads them. The general editor shows the
// symbol's file as it is spelt on disk and opens it; a file that is not there gets a message.
TEST_F(SchematicEditing, AModifierOnARightClickOpensTheGeneralEditor) {
    // A symbol of the user's, beside the sheet, with capitals in its name.
    fs::copy(kFixtures + "/../../lib/sym/res.asy", dir / "BigRes.asy");
    const std::string symbol = (dir / "BigRes").string();
    ASCdocument* doc = OpenSheet("mods.asc", RCSheet("TEXT 0 160 Left 2 !.op\nSYMBOL BigRes "
                                                     "400 400 R0\nSYMATTR InstName R7\n"
                                                     "SYMATTR Value 2k\n"));
    ASSERT_TRUE(doc);
    SchematicView* v = View(doc);
    auto cancel = [](QDialog* d) {
        QTest::mouseClick(d->findChild<QPushButton*>("m_CancelButton"), Qt::LeftButton);
        EXPECT_FALSE(d->isVisible());
    };
    const struct {
        const char* part;
        const char* ownSheet;
        const char* ownTitle;
    } parts[] = {
        {"R1", "ResistorEditor", "Edit Resistor R1"},
        {"C1", "CapacitorEditor", "Edit Capacitor C1"},
        {"V1", "IndepSourceEditor", nullptr},
    };
    for (const auto& p : parts) {
        const sComp* c = Comp(doc->Schematic(), p.part);
        ASSERT_TRUE(c) << p.part;
        for (Qt::KeyboardModifier mod : {Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier}) {
            Click(v, BodyCentre(c), Qt::RightButton, mod);
            QDialog* d = OpenPartEditor(*v);
            ASSERT_TRUE(d) << p.part << " " << mod;
            EXPECT_EQ(d->objectName().toStdString(), "GenericComponentEditor") << p.part << " " << mod;
            EXPECT_EQ(d->windowTitle().toStdString(), std::string("Edit ") + p.part);
            cancel(d);
            EXPECT_FALSE(v->m_theAttributeEditor && v->m_theAttributeEditor->isRunning());
        }
        Click(v, BodyCentre(c), Qt::RightButton);
        QDialog* own = OpenPartEditor(*v);
        ASSERT_TRUE(own) << p.part;
        EXPECT_EQ(own->objectName().toStdString(), p.ownSheet);
        if (p.ownTitle) {
            EXPECT_EQ(own->windowTitle().toStdString(), p.ownTitle);
        }
        EXPECT_FALSE(own->windowTitle().contains("Editor"));
        cancel(own);
    }

    const sComp* r7 = Comp(doc->Schematic(), "R7");
    ASSERT_TRUE(r7);
    Click(v, BodyCentre(r7), Qt::RightButton, Qt::ControlModifier);
    QDialog* general = OpenPartEditor(*v);
    ASSERT_TRUE(general);
    auto* path = general->findChild<QLineEdit*>("m_symbolPath");
    ASSERT_TRUE(path);
    EXPECT_EQ(path->text().toStdString(), symbol + ".asy");
    QTest::mouseClick(general->findChild<QPushButton*>("m_OpenSymbol"), Qt::LeftButton);
    EXPECT_TRUE(FindOpenDoc(symbol + ".asy", false));
    cancel(general);
    fs::remove(symbol + ".asy");
    for (Document* d : DocumentController::shared().documents())
        if (d->path() == symbol + ".asy") d->close();
    Click(v, BodyCentre(r7), Qt::RightButton, Qt::ControlModifier);
    general = OpenPartEditor(*v);
    ASSERT_TRUE(general);
    alerts.clear();
    QTest::mouseClick(general->findChild<QPushButton*>("m_OpenSymbol"), Qt::LeftButton);
    EXPECT_TRUE(Has("Cannot find the symbol file"));
    cancel(general);
}

// The title of an edited sheet carries the unsaved-changes mark until it is saved.
TEST_F(SchematicEditing, TheTitleMarksUnsavedChanges) {
    ASCdocument* doc = OpenSheet("mark.asc", RCSheet("TEXT 0 160 Left 2 !.op\n"));
    ASSERT_TRUE(doc);
    SchematicView* v = View(doc);
    QWindow* window = doc->window()->windowHandle();
    EXPECT_EQ(window->title().toStdString(), "mark.asc");
    const sComp* r1 = Comp(doc->Schematic(), "R1");
    ASSERT_TRUE(r1);
    Key(v, Qt::Key_F5);  // delete mode
    Click(v, BodyCentre(r1));
    Key(v, Qt::Key_Escape);
    ASSERT_FALSE(Comp(doc->Schematic(), "R1"));
    EXPECT_TRUE(Until([&] { return window->title().toStdString() == "mark.asc*"; }, 5000))
        << window->title().toStdString();
    ASSERT_TRUE(doc->saveDocument());
    EXPECT_TRUE(Until([&] { return window->title().toStdString() == "mark.asc"; }, 5000));
}

// A Run saves the other edited sheets, and their titles lose the mark at once, unseen or not.
TEST_F(SchematicEditing, ARunsSavesClearTheOtherSheetsMarks) {
    ASCdocument* other = OpenSheet("edited.asc", RCSheet("TEXT 0 160 Left 2 !.op\n"));
    ASCdocument* doc = OpenSheet("runs.asc", RCSheet("TEXT 0 160 Left 2 !.op\n"));
    ASSERT_TRUE(other && doc);
    SchematicView* ov = View(other);
    const sComp* r1 = Comp(other->Schematic(), "R1");
    ASSERT_TRUE(r1 && Activate(other));
    Key(ov, Qt::Key_F5);
    Click(ov, BodyCentre(r1));
    Key(ov, Qt::Key_Escape);
    QWindow* title = other->window()->windowHandle();
    ASSERT_TRUE(Until([&] { return title->title().toStdString() == "edited.asc*"; }, 5000));
    // And an edited netlist.
    Write(dir / "deck.cir", "* deck\nR1 a 0 1k\nV1 a 0 1\n.op\n.end\n");
    auto* deck = dynamic_cast<CIRdocument*>(OpenDocument((dir / "deck.cir").string(), "CIRdocument", true));
    ASSERT_TRUE(deck);
    deck->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(deck->window()));
    deck->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(deck->window()));
    QTest::keyClick(deck->m_textView, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(deck->m_textView, "* more");
    ASSERT_TRUE(deck->isDocumentEdited());
    ASSERT_TRUE(Until([&] { return deck->window()->windowHandle()->title().toStdString() == "deck.cir*"; }, 5000));
    ASSERT_TRUE(Activate(doc));
    other->window()->hide();  // nothing of it is drawn again
    doc->RunSimulation();
    WaitForRunEnd();
    EXPECT_FALSE(deck->isDocumentEdited());
    EXPECT_EQ(deck->window()->windowHandle()->title().toStdString(), "deck.cir");
    EXPECT_FALSE(other->isDocumentEdited());
    EXPECT_NE(Read(dir / "edited.asc").find("SHEET"), std::string::npos);
    EXPECT_FALSE(other->window()->isWindowModified());
    EXPECT_EQ(title->title().toStdString(), "edited.asc");
}

// The top sheet's Run saves the edited sheet of a block and the block's edited symbol: both
// titles lose the mark at once, and the sheet's title still names its instance, after the
// Run's save and after a save of its own; a Save As makes it a top-level sheet, titled by its
// file alone.
TEST_F(SchematicEditing, ARunsSavesClearTheMarksOfABlocksSheetAndSymbol) {
    ASCdocument* top = OpenHierarchy();
    ASSERT_TRUE(top);
    SchematicView* v = View(top);
    QTest::mouseDClick(v, Qt::LeftButton, Qt::NoModifier, At(v, BodyCentre(Comp(top->Schematic(), "U1"))));
    auto* sub = dynamic_cast<ASCdocument*>(FindOpenDoc((dir / "stage.asc").string(), false));
    ASSERT_TRUE(sub && !sub->TopLevel());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sub->window()));
    SchematicView* sv = View(sub);
    sv->state().m_justCreated = false;
    sv->repaint();
    QWindow* sheetTitle = sub->window()->windowHandle();
    ASSERT_EQ(sheetTitle->title().toStdString(), "stage.asc -- Instance U1");
    ASSERT_TRUE(Activate(sub));
    Key(sv, Qt::Key_F5);
    Click(sv, BodyCentre(Comp(sub->Schematic(), "C1")));
    Key(sv, Qt::Key_Escape);
    ASSERT_TRUE(Until([&] { return sheetTitle->title().toStdString() == "stage.asc -- Instance U1*"; }, 5000))
        << sheetTitle->title().toStdString();

    // A line drawn into the block's symbol with the keys and the mouse.
    std::string error;
    auto* sym = dynamic_cast<ASYdocument*>(OpenCommandLineFile((dir / "stage.asy").string(), &error));
    ASSERT_TRUE(sym) << error;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sym->window()));
    SymbolView* yv = sym->m_view;
    yv->repaint();
    sym->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sym->window()));
    auto at = [yv](sPoint p) {
        const SymbolEditor& e = yv->editor();
        return QPoint(int(std::lround(e.MapX(p.x))), int(std::lround(yv->height() - e.MapY(p.y))));
    };
    QTest::keyClick(yv, Qt::Key_L);
    for (const sPoint p : {sPoint{-32, 16}, sPoint{32, 16}}) {
        QTest::mouseMove(yv, at(p));
        QTest::mouseClick(yv, Qt::LeftButton, {}, at(p));
    }
    QTest::keyClick(yv, Qt::Key_Escape);
    ASSERT_EQ(sym->m_symbol.nLines, 1u);
    QWindow* symbolTitle = sym->window()->windowHandle();
    ASSERT_TRUE(Until([&] { return symbolTitle->title().toStdString() == "stage.asy*"; }, 5000))
        << symbolTitle->title().toStdString();

    ASSERT_TRUE(Activate(top));
    QTest::mouseClick(top->m_runButton, Qt::LeftButton);
    // Saved before the run starts, and shown so before anything is drawn again.
    EXPECT_FALSE(sub->isDocumentEdited());
    EXPECT_FALSE(sym->isDocumentEdited());
    EXPECT_EQ(sheetTitle->title().toStdString(), "stage.asc -- Instance U1");
    EXPECT_EQ(symbolTitle->title().toStdString(), "stage.asy");
    EXPECT_EQ(Read(dir / "stage.asc").find("SYMBOL cap"), std::string::npos);
    EXPECT_NE(Read(dir / "stage.asy").find("LINE Normal -32 16 32 16"), std::string::npos);
    WaitForRunEnd();
    EXPECT_FALSE(sub->TopLevel());
    EXPECT_EQ(sheetTitle->title().toStdString(), "stage.asc -- Instance U1");
    EXPECT_EQ(symbolTitle->title().toStdString(), "stage.asy");

    // Its own save under the same name keeps the hierarchy; a Save As leaves it.
    ASSERT_TRUE(Activate(sub));
    Key(sv, Qt::Key_F5);
    Click(sv, BodyCentre(Comp(sub->Schematic(), "R1")));
    Key(sv, Qt::Key_Escape);
    ASSERT_TRUE(Until([&] { return sheetTitle->title().toStdString() == "stage.asc -- Instance U1*"; }, 5000));
    ASSERT_TRUE(sub->saveDocument());
    EXPECT_EQ(sheetTitle->title().toStdString(), "stage.asc -- Instance U1");
    EXPECT_EQ(sub->writeToFile((dir / "alone.asc").string()), "");
    EXPECT_TRUE(sub->TopLevel());
    EXPECT_EQ(sheetTitle->title().toStdString(), "alone.asc");
}

}  // namespace

namespace {

// The context menu's Edit submenu holds the four modes and the history; View > Show Grid and
// Mark Text Anchors of the main menu are checked as the settings stand; the shipped
// capacitor's name and value are drawn apart.
TEST_F(SchematicEditing, MenusHoldTheirItemsAndCheckTheSettings) {
    ASCdocument* doc = OpenSheet("menus.asc", RCSheet("TEXT 0 160 Left 2 !.op\n"));
    ASSERT_TRUE(doc);
    SchematicView* v = View(doc);
    QMenu* edit = doc->m_contextMenu->actions()[3]->menu();
    ASSERT_TRUE(edit);
    std::vector<std::string> titles;
    for (QAction* a : edit->actions()) titles.push_back(a->text().toStdString());
    ASSERT_EQ(titles, (std::vector<std::string>{"Move", "Drag", "Delete", "Duplicate", "Undo",
                                                 "Redo"}));
    const struct {
        int item;
        uint32_t mode;
    } modes[] = {{0, kSchMoveMode}, {1, kSchDragMode}, {2, kSchDeleteMode}, {3, kSchDuplicateMode}};
    for (const auto& m : modes) {
        edit->actions()[m.item]->trigger();
        EXPECT_EQ(v->state().m_state, m.mode) << m.item;
        Key(v, Qt::Key_Escape);
    }
    doc->ConfigureMenu();
    EXPECT_FALSE(edit->actions()[4]->isEnabled());  // nothing to undo yet
    EXPECT_FALSE(edit->actions()[5]->isEnabled());

    QMenu* viewMenu = nullptr;
    for (QAction* menu : doc->m_window->menuBar()->actions())
        if (menu->menu() && menu->text() == "&View") viewMenu = menu->menu();
    ASSERT_TRUE(viewMenu);
    for (const char* title : {"Show Grid", "Mark Text Anchors"}) {
        QAction* item = nullptr;
        for (QAction* a : viewMenu->actions())
            if (a->text() == title) item = a;
        ASSERT_TRUE(item) << title;
        EXPECT_TRUE(item->isCheckable()) << title;
        const bool grid = DrawSchematicGrid, anchors = MarkAnchors;
        item->trigger();
        EXPECT_NE(std::string(title) == "Show Grid" ? DrawSchematicGrid : MarkAnchors,
                  std::string(title) == "Show Grid" ? grid : anchors);
        viewMenu->popup(QPoint(0, 0));
        EXPECT_EQ(item->isChecked(),
                  std::string(title) == "Show Grid" ? DrawSchematicGrid : MarkAnchors);
        viewMenu->hide();
        item->trigger();
        EXPECT_EQ(DrawSchematicGrid, grid);
        EXPECT_EQ(MarkAnchors, anchors);
    }

    const sComp* c1 = Comp(doc->Schematic(), "C1");
    ASSERT_TRUE(c1);
    int32_t name[4] = {}, value[4] = {};
    ASSERT_TRUE(JustifiedAttributeWindow(name, c1, GetAttributeByID(c1, ATTR_INSTNAME)));
    ASSERT_TRUE(JustifiedAttributeWindow(value, c1, GetAttributeByID(c1, ATTR_VALUE)));
    const bool apart = std::max(name[1], name[3]) <= std::min(value[1], value[3]) ||
                       std::max(value[1], value[3]) <= std::min(name[1], name[3]);
    EXPECT_TRUE(apart) << name[1] << ".." << name[3] << " and " << value[1] << ".." << value[3];
}

}  // namespace

namespace {

// The Edit menu's "Place .op Data Label" starts placing data flags: each click drops one
// showing "$" until it is evaluated and the next follows the pointer, until Escape. The
// context menu's Place submenu starts the same mode.
TEST_F(SchematicEditing, DataFlagsArePlacedFromTheMenus) {
    ASCdocument* doc = OpenSheet("flags.asc", RCSheet("TEXT 0 160 Left 2 !.op\n"));
    ASSERT_TRUE(doc);
    SchematicView* v = View(doc);
    QAction* item = nullptr;
    for (QAction* menu : doc->m_window->menuBar()->actions())
        if (menu->menu() && menu->text() == "&Edit")
            for (QAction* a : menu->menu()->actions())
                if (a->text() == "Place .op Data Label") item = a;
    ASSERT_TRUE(item);
    item->trigger();
    EXPECT_EQ(v->state().m_state, kSchSprites | kSchPlacingDataFlag);
    Click(v, {256, 0});
    Click(v, {96, 0});
    EXPECT_EQ(v->state().m_state, kSchSprites | kSchPlacingDataFlag);
    Key(v, Qt::Key_Escape);
    EXPECT_EQ(v->state().m_state, 0u);
    const sSchematic* sch = doc->Schematic();
    ASSERT_EQ(sch->nDataFlags, 2u);
    EXPECT_EQ(sch->dataFlag[0].pnt.x, 256);
    EXPECT_EQ(sch->dataFlag[1].pnt.x, 96);
    EXPECT_STREQ(sch->dataFlag[0].expression, "$");
    EXPECT_EQ(sch->dataFlag[0].uflags, 0u);
    doc->HistoryUndoStep();
    EXPECT_EQ(doc->Schematic()->nDataFlags, 1u);

    QMenu* place = doc->m_contextMenu->actions()[4]->menu();
    ASSERT_TRUE(place);
    QAction* flag = nullptr;
    for (QAction* a : place->actions())
        if (a->text() == ".op Data Label") flag = a;
    ASSERT_TRUE(flag);
    flag->trigger();
    EXPECT_EQ(v->state().m_state, kSchSprites | kSchPlacingDataFlag);
    Key(v, Qt::Key_Escape);
    EXPECT_EQ(doc->Schematic()->nDataFlags, 1u);
}

}  // namespace

namespace {

// A click into the other window carries the picked-up part along: the click makes the window
// the active one, and the part follows the pointer there until the next click drops it. The
// window system may hand the click over after the activation (a window manager that activates
// on the press) or before it; both orders keep the part following the pointer.
TEST_F(SchematicEditing, TheClickThatActivatesAWindowKeepsTheSelectionFollowing) {
    for (const bool activationFirst : {true, false}) {
        SCOPED_TRACE(activationFirst ? "activated, then the press" : "the press, then activated");
        ASCdocument* a = OpenSheet("a.asc", RCSheet(""));
        ASCdocument* b = OpenSheet("b.asc", "Version 4\nSHEET 1 880 680\n");
        ASSERT_TRUE(a && b);
        SchematicView* vb = View(b);
        ASSERT_NO_FATAL_FAILURE(PickUp(a, Comp(a->Schematic(), "R1")));

        QWindow* wb = b->window()->windowHandle();
        auto inWindow = [&](sPoint p) { return vb->mapTo(b->window(), At(vb, p)); };
        ASSERT_TRUE(windowtest::ClickIntoInactiveWindow(wb, inWindow({200, 200}), activationFirst));
        ASSERT_TRUE(Until([&] { return vb->state().m_compSprite.size() == 1; }, 10000));
        EXPECT_TRUE(vb->state().m_state & kSchSprites);
        EXPECT_EQ(b->Schematic()->nComps, 1u);  // the copy, not yet placed
        EXPECT_NE(vb->state().m_compSprite[0]->uflags & 4, 0u);

        // The next click, where the pointer has gone, drops it.
        windowtest::ClickAt(wb, inWindow({320, 240}));
        EXPECT_EQ(vb->state().m_state & kSchSprites, 0u);
        ASSERT_EQ(b->Schematic()->nComps, 1u);
        EXPECT_EQ(b->Schematic()->comp[0].uflags, 0u);
        a->close();
        b->close();
        QApplication::processEvents();
    }
}

}  // namespace

namespace {

// A label named in its sheet follows the pointer, and the keys the window system hands to
// the active window reach the sheet's view at once: Ctrl-R turns it. So also after the bus
// question, a second sheet over the first, is answered by its default button; the window
// that was active before the sheet's doesn't get them.
TEST_F(SchematicEditing, ALabelNamedInItsSheetTakesTheKeysAfterwards) {
    ASCdocument* other = OpenSheet("other.asc", "Version 4\nSHEET 1 880 680\n");
    ASCdocument* doc = OpenSheet("labels.asc", RCSheet(""));
    ASSERT_TRUE(other && doc && Activate(other) && Activate(doc));
    SchematicView* v = View(doc);
    auto focusWindow = [] { return QGuiApplication::focusWindow(); };
    auto focusedOn = [&](QWidget* w) {
        return Until([&] { return QApplication::focusWidget() == w && w->window()->isActiveWindow() &&
                                  focusWindow() == w->window()->windowHandle(); }, 5000);
    };
    for (const char* name : {"n1", "D[0:1]"}) {
        SCOPED_TRACE(name);
        Move(v, At(v, {400, 320}));
        QTest::keyClick(focusWindow(), Qt::Key_F4);
        NetNameEditor* e = v->m_theNetNameEditor;
        ASSERT_TRUE(e && e->isRunning());
        ASSERT_TRUE(focusedOn(e->textField));
        QTest::keyClick(focusWindow(), Qt::Key_A, Qt::ControlModifier);
        for (const char* c = name; *c; ++c) QTest::keyClick(focusWindow(), *c);
        QTest::keyClick(focusWindow(), Qt::Key_Return);
        if (e->m_theVerifyWantBUSed && e->m_theVerifyWantBUSed->isRunning()) {
            ASSERT_TRUE(focusedOn(e->m_theVerifyWantBUSed->m_yesButton));
            QTest::keyClick(focusWindow(), Qt::Key_Return);
        }
        ASSERT_FALSE(e->isRunning());
        ASSERT_EQ(v->state().m_state, kSchSprites | kSchPlacingLabel);
        ASSERT_TRUE(focusedOn(v));
        const std::array<int32_t, 4> before = {v->state().m_spriteRot[0], v->state().m_spriteRot[1],
                                                v->state().m_spriteRot[2], v->state().m_spriteRot[3]};
        QTest::keyClick(focusWindow(), Qt::Key_R, Qt::ControlModifier);
        const std::array<int32_t, 4> after = {v->state().m_spriteRot[0], v->state().m_spriteRot[1],
                                               v->state().m_spriteRot[2], v->state().m_spriteRot[3]};
        EXPECT_NE(after, before);
        QTest::keyClick(focusWindow(), Qt::Key_Escape);
        EXPECT_EQ(v->state().m_state, 0u);
    }
    EXPECT_EQ(View(other)->state().m_state, 0u);
}

// What still follows the pointer (a duplicate, or a copy carried in from another window) is
// not on the sheet: neither Ctrl-S, nor another window's Run that saves the edited sheet, nor
// the sheet's own Run writes it. Once a click has placed it, both write it.
TEST_F(SchematicEditing, ACopyFollowingThePointerIsNeitherSavedNorNetlisted) {
    auto parts = [](const std::string& text, const char* start) {
        int n = 0;
        for (size_t at = 0; (at = text.find(start, at)) != std::string::npos; at += 1) ++n;
        return n;
    };
    auto keys = [](int key, Qt::KeyboardModifiers mods) {
        ASSERT_TRUE(QGuiApplication::focusWindow());
        QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key(key), mods);
    };
    ASCdocument* doc = OpenSheet("carry.asc", RCSheet("TEXT 0 160 Left 2 !.op\n"));
    ASSERT_TRUE(doc);
    SchematicView* v = View(doc);
    const fs::path file = dir / "carry.asc";
    const fs::path netlist = dir / "carry.net";
    // Edited, so that a Run elsewhere saves it: the capacitor goes.
    ASSERT_TRUE(Activate(doc));
    Key(v, Qt::Key_F5);
    Click(v, BodyCentre(Comp(doc->Schematic(), "C1")));
    Key(v, Qt::Key_Escape);
    ASSERT_TRUE(doc->isDocumentEdited());

    // R1 duplicated with its key; the copy follows the pointer.
    const sComp* r1 = Comp(doc->Schematic(), "R1");
    ASSERT_TRUE(r1);
    const sPoint c = BodyCentre(r1);
    Key(v, Qt::Key_F6);
    Box(v, {c.x - 4, c.y - 4}, {c.x + 4, c.y + 4});
    ASSERT_EQ(v->state().m_compSprite.size(), 1u);
    Move(v, At(v, {400, 320}));
    ASSERT_EQ(doc->Schematic()->nComps, 3u);
    auto carrying = [&] { return (v->state().m_state & kSchSprites) && doc->Schematic()->nComps == 3; };

    // Another window's Run saves the edited sheet.
    Write(dir / "deck.cir", "* deck\nR1 a 0 1k\nV1 a 0 1\n.op\n.end\n");
    auto* deck = dynamic_cast<CIRdocument*>(OpenDocument((dir / "deck.cir").string(), "CIRdocument", true));
    ASSERT_TRUE(deck);
    deck->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(deck->window()));
    deck->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(deck->window()));
    ASSERT_NO_FATAL_FAILURE(keys(Qt::Key_R, Qt::ControlModifier));
    WaitForRunEnd();
    EXPECT_FALSE(doc->isDocumentEdited());
    EXPECT_EQ(parts(Read(file), "\nSYMBOL res "), 1) << Read(file);
    EXPECT_EQ(parts(Read(file), "\nSYMBOL "), 2);
    ASSERT_TRUE(carrying());

    // Ctrl-S in the sheet's own window, and its Run.
    ASSERT_TRUE(Activate(doc));
    ASSERT_TRUE(carrying());
    fs::remove(file);
    ASSERT_NO_FATAL_FAILURE(keys(Qt::Key_S, Qt::ControlModifier));
    EXPECT_EQ(parts(Read(file), "\nSYMBOL res "), 1) << Read(file);
    ASSERT_TRUE(carrying());
    doc->RunSimulation();
    WaitForRunEnd();
    EXPECT_EQ(parts(Read(netlist), "\nR"), 1) << Read(netlist);
    EXPECT_EQ(parts(Read(netlist), "\nV"), 1) << Read(netlist);
    ASSERT_TRUE(carrying());

    // A click places the copy (the run's waveform window took the focus): now the file and
    // the netlist hold both.
    ASSERT_TRUE(Activate(doc));
    ASSERT_TRUE(carrying());
    Click(v, {400, 320});
    ASSERT_EQ(v->state().m_state & kSchSprites, 0u);
    ASSERT_EQ(doc->Schematic()->nComps, 3u);
    ASSERT_NO_FATAL_FAILURE(keys(Qt::Key_S, Qt::ControlModifier));
    EXPECT_EQ(parts(Read(file), "\nSYMBOL res "), 2) << Read(file);
    EXPECT_EQ(Read(file), Bytes(doc));
    doc->RunSimulation();
    WaitForRunEnd();
    EXPECT_EQ(parts(Read(netlist), "\nR"), 2) << Read(netlist);

    // A copy carried in from another window is not saved with the sheet that holds it.
    ASCdocument* other = OpenSheet("into.asc", "Version 4\nSHEET 1 880 680\n");
    ASSERT_TRUE(other);
    SchematicView* ov = View(other);
    ASSERT_NO_FATAL_FAILURE(PickUp(doc, Comp(doc->Schematic(), "R1")));
    ASSERT_TRUE(Activate(other));
    ASSERT_TRUE(Until([&] { return ov->state().m_compSprite.size() == 1; }, 10000));
    ASSERT_EQ(other->Schematic()->nComps, 1u);
    fs::remove(dir / "into.asc");
    ASSERT_NO_FATAL_FAILURE(keys(Qt::Key_S, Qt::ControlModifier));
    ASSERT_TRUE(fs::exists(dir / "into.asc"));
    EXPECT_EQ(parts(Read(dir / "into.asc"), "\nSYMBOL "), 0) << Read(dir / "into.asc");
    EXPECT_TRUE(ov->state().m_state & kSchSprites);
}

}  // namespace
