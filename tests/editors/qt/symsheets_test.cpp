// The symbol view's editing sheets under Qt's offscreen platform, opened as the view opens
// them (right clicks and keys) and driven through their controls: every change shows in the
// symbol at once, Cancel puts it back, OK leaves one undo step that holds the starting state.
// The schematic's line-style sheet is opened through its exported call.
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "editors/qt/linestyle.h"
#include "editors/qt/pineditor.h"
#include "editors/qt/symbolview.h"
#include "editors/qt/symsheets.h"
#include "editors/symelements.h"
#include "schematic/asyfile.h"
#include "schematic/attrdefs.h"
#include "schematic/attributes.h"

extern int32_t ASClineType;

namespace {

// A symbol read from its file text, shown in a view of 400 x 300.
struct Shown {
    sSymbol sym{};
    SymbolView* view = nullptr;
    explicit Shown(const char* text) {
        FILE* f = fmemopen(const_cast<char*>(text), std::strlen(text), "rb");
        ReadSymbol(f, &sym, false);
        std::fclose(f);
        view = new SymbolView(&sym);
        view->resize(400, 300);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view));
        view->repaint();  // fitted
    }
    ~Shown() {
        delete view;
        DestroyOneSymbol(&sym);
    }
    SymbolEditor& e() { return view->editor(); }
    QPoint At(sPoint p) {
        return QPoint(int(std::lround(e().MapX(p.x))), int(std::lround(300 - e().MapY(p.y))));
    }
    void RightClick(sPoint p) { QTest::mouseClick(view, Qt::RightButton, {}, At(p)); }
    void Click(sPoint p) {
        QTest::mouseMove(view, At(p));
        QTest::mouseClick(view, Qt::LeftButton, {}, At(p));
    }
};

// Clicks a radio button or check box on its mark (a click beside its label misses it).
void Check(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

void Press(QWidget* sheet, const char* button) {
    auto* b = sheet->findChild<QPushButton*>(button);
    ASSERT_NE(b, nullptr) << button;
    QTest::mouseClick(b, Qt::LeftButton);
}

// The text of the message showing over the sheet, which is then closed; "" when none shows.
QString TakeMessage(QWidget* sheet) {
    auto* box = sheet->findChild<QMessageBox*>();
    if (!box) return "";
    const QString text = box->text();
    box->accept();
    delete box;
    return text;
}

// Replaces a field's text as typing does.
void Type(QLineEdit* field, const char* text) {
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

TEST(SymbolSheets, LineStyleSheetPreviewsCancelsAndTakesOneStep) {
    Shown s("Version 4\nSymbolType CELL\nLINE Normal 0 0 64 0\nCIRCLE Normal 0 32 32 64\n");
    const int32_t kept = ASYlineType;
    s.RightClick({32, 0});
    SymbolLineStyleEditor* sheet = s.view->m_theSymbolLineStyleEditor;
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->isRunning());
    EXPECT_EQ(sheet->m_line, &s.sym.line[0]);
    EXPECT_EQ(sheet->m_circle, nullptr);
    EXPECT_EQ(sheet->m_title->text(), "Choose this Line's Line Style");
    QTest::keyClick(sheet->m_combo, Qt::Key_Down);
    EXPECT_EQ(s.sym.line[0].style, 1);  // shown at once
    Press(sheet, "Cancel");
    EXPECT_FALSE(sheet->isRunning());
    EXPECT_EQ(s.sym.line[0].style, 0);
    EXPECT_FALSE(s.e().CanUndo());
    // OK unchanged takes no step and leaves the style of new shapes alone.
    s.RightClick({32, 0});
    Press(sheet, "OK");
    EXPECT_FALSE(s.e().CanUndo());
    EXPECT_EQ(ASYlineType, kept);
    // A changed style: one step holding the starting style; new shapes take the new one.
    s.RightClick({0, 48});
    EXPECT_EQ(sheet->m_circle, &s.sym.circle[0]);
    EXPECT_EQ(sheet->m_line, nullptr);
    QTest::keyClick(sheet->m_combo, Qt::Key_Down);
    QTest::keyClick(sheet->m_combo, Qt::Key_Down);
    Press(sheet, "OK");
    EXPECT_EQ(s.sym.circle[0].style, 2);
    EXPECT_EQ(ASYlineType, 2);
    ASSERT_TRUE(s.e().CanUndo());
    s.e().OnUndoStep();
    EXPECT_EQ(s.sym.circle[0].style, 0);
    EXPECT_FALSE(s.e().CanUndo());
    ASYlineType = kept;
}

TEST(SymbolSheets, SchematicLineStyleSheet) {
    QWidget parent;
    parent.show();
    int32_t style = 0;
    int snapshots = 0, removals = 0, redraws = 0, ends = 0;
    int32_t styleAtSnapshot = -1;
    auto owner = [&] {
        return LineStyleOwner{[&] { ++snapshots; styleAtSnapshot = style; },
                              [&] { ++removals; }, [&] { ++redraws; }};
    };
    auto done = [&](int code) { EXPECT_EQ(code, 1); ++ends; };
    ASSERT_TRUE(EditLineStyleSheet(&parent, 'L', &style, owner(), done));
    auto* sheet = parent.findChild<LineStyleEditor*>("LineStyleEditor");
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(EditLineStyleSheet(&parent, 'L', &style, owner(), done));  // already up
    EXPECT_EQ(sheet->deleteThis->text(), "Delete this Line");
    QTest::keyClick(sheet->combo, Qt::Key_Down);
    EXPECT_EQ(style, 1);
    Press(sheet, "Cancel");
    EXPECT_EQ(style, 0);
    EXPECT_EQ(snapshots, 0);
    // OK unchanged still takes a step and makes this style the default of new graphics.
    style = 3;
    const int32_t kept = ASClineType;
    ASSERT_TRUE(EditLineStyleSheet(&parent, 'R', &style, owner(), done));
    EXPECT_EQ(sheet->deleteThis->text(), "Delete this Rect");
    Press(sheet, "OK");
    EXPECT_EQ(snapshots, 1);
    EXPECT_EQ(ASClineType, 3);
    // A changed style: the snapshot sees the starting style.
    ASSERT_TRUE(EditLineStyleSheet(&parent, 'A', &style, owner(), done));
    QTest::keyClick(sheet->combo, Qt::Key_Up);
    Press(sheet, "OK");
    EXPECT_EQ(style, 2);
    EXPECT_EQ(styleAtSnapshot, 3);
    // Delete: the starting style back, a step, then the removal.
    ASSERT_TRUE(EditLineStyleSheet(&parent, 'C', &style, owner(), done));
    EXPECT_EQ(sheet->deleteThis->text(), "Delete this Circle");
    QTest::keyClick(sheet->combo, Qt::Key_Down);
    QTest::mouseClick(sheet->deleteThis, Qt::LeftButton);
    EXPECT_EQ(styleAtSnapshot, 2);
    EXPECT_EQ(removals, 1);
    EXPECT_EQ(snapshots, 3);
    EXPECT_EQ(ends, 4);
    EXPECT_GT(redraws, 0);
    ASSERT_TRUE(EditLineStyleSheet(&parent, '?', &style, owner()));
    EXPECT_EQ(sheet->deleteThis->text(), "Delete this Object");
    Press(sheet, "Cancel");
    EXPECT_FALSE(EditLineStyleSheet(&parent, 'L', nullptr, owner()));
    ASClineType = kept;
}

constexpr const char* kPins =
    "Version 4\nSymbolType CELL\nRECTANGLE Normal -32 -32 32 32\n"
    "PIN -32 0 LEFT 8\nPINATTR PinName A\nPINATTR SpiceOrder 1\n"
    "PIN 32 0 RIGHT 8\nPINATTR PinName B\nPINATTR SpiceOrder 2\n"
    "PIN 0 32 BOTTOM 8\nPINATTR PinName C\nPINATTR SpiceOrder 4\n";

TEST(SymbolSheets, PinEditorEditsInPlaceAndTakesOneStep) {
    Shown s(kPins);
    s.RightClick({-32, 0});
    PinEditor* sheet = s.view->m_thePinEditor;
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->isRunning());
    ASSERT_EQ(sheet->m_pin, &s.sym.pin[0]);
    EXPECT_EQ(sheet->textName->text(), "A");
    EXPECT_EQ(sheet->textSpiceOrder->text(), "1");
    EXPECT_EQ(sheet->textpinOffset->text(), "8");
    EXPECT_TRUE(sheet->m_left->isChecked());
    EXPECT_FALSE(sheet->m_vertical->isChecked());
    Type(sheet->textName, "  CLK ");
    EXPECT_STREQ(PinName(s.sym.pin[0]), "CLK");  // renamed in the drawing at once, trimmed
    Check(sheet->m_top);
    Check(sheet->m_vertical);
    EXPECT_EQ(s.sym.pin[0].justify, 36);
    EXPECT_FALSE(sheet->m_left->isChecked());
    Press(sheet, "Cancel");
    EXPECT_STREQ(PinName(s.sym.pin[0]), "A");
    EXPECT_EQ(s.sym.pin[0].justify, 1);
    EXPECT_FALSE(s.e().CanUndo());
    // Only the offset changed: one step, which brings the old offset back.
    s.RightClick({-32, 0});
    Type(sheet->textpinOffset, "12");
    EXPECT_EQ(s.sym.pin[0].offset, 12);
    Press(sheet, "OK");
    ASSERT_TRUE(s.e().CanUndo());
    s.e().OnUndoStep();
    EXPECT_EQ(s.sym.pin[0].offset, 8);
    EXPECT_FALSE(s.e().CanUndo());
    // A long name is kept whole; no label at all is code 0.
    s.RightClick({32, 0});
    ASSERT_EQ(sheet->m_pin, &s.sym.pin[1]);
    Type(sheet->textName, std::string(40, 'n').c_str());
    Check(sheet->m_invisible);
    Press(sheet, "OK");
    EXPECT_EQ(std::string(PinName(s.sym.pin[1])), std::string(40, 'n'));
    EXPECT_EQ(s.sym.pin[1].justify, 0);
    EXPECT_TRUE(sheet->m_invisible->isChecked());
    EXPECT_FALSE(sheet->m_right->isChecked());
    // Symbols store Latin-1: a character beyond it is refused and the sheet stays open.
    s.RightClick({32, 0});
    sheet->textName->setText(QString::fromUtf8("I\u2081"));  // QTest types ASCII only
    Press(sheet, "OK");
    EXPECT_TRUE(sheet->isRunning());
    EXPECT_TRUE(TakeMessage(sheet).startsWith(
        QString::fromUtf8("Invalid character found in pin name: \"\u2081\" (U+2081)\n")));
    Press(sheet, "Cancel");
    EXPECT_EQ(std::string(PinName(s.sym.pin[1])), std::string(40, 'n'));
}

TEST(SymbolSheets, NewPinOffersTheLowestFreeOrderAndFollowsThePointer) {
    Shown s(kPins);
    QTest::mouseMove(s.view, s.At({60, 44}));
    QTest::keyClick(s.view, Qt::Key_P);
    PinEditor* sheet = s.view->m_thePinEditor;
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->isRunning());
    EXPECT_EQ(sheet->m_pin, nullptr);
    EXPECT_EQ(sheet->textSpiceOrder->text(), "3");
    EXPECT_EQ(sheet->textName->text(), "3");  // an empty name becomes the order
    EXPECT_EQ(sheet->textpinOffset->text(), "8");
    EXPECT_TRUE(sheet->m_invisible->isChecked());  // a label code of 0 starts invisible
    // Cancel places nothing.
    Press(sheet, "Cancel");
    EXPECT_EQ(s.e().State(), 0u);
    EXPECT_EQ(s.sym.nPins, 3u);
    QTest::keyClick(s.view, Qt::Key_P);
    Type(sheet->textName, "IN");
    Check(sheet->m_right);
    Press(sheet, "OK");
    EXPECT_EQ(s.e().State(), kSymNewPin | kSymSprites);
    ASSERT_EQ(s.sym.nPins, 4u);
    // Dropped on the 16-unit grid, whatever the pointer's position.
    s.Click({70, 50});
    EXPECT_EQ(s.e().State(), 0u);
    const sPin& pin = s.sym.pin[3];
    EXPECT_STREQ(PinName(pin), "IN");
    EXPECT_EQ(pin.spiceOrder, 3u);
    EXPECT_EQ(pin.justify, 2);
    EXPECT_EQ(pin.pnt.x % 16, 0);
    EXPECT_EQ(pin.pnt.y % 16, 0);
    EXPECT_EQ(pin.uflags, 0u);
    // The next new pin starts from what this one left, with the next free order.
    QTest::keyClick(s.view, Qt::Key_P);
    EXPECT_EQ(sheet->textSpiceOrder->text(), "5");
    EXPECT_EQ(sheet->textName->text(), "IN");
    Press(sheet, "Cancel");
}

TEST(SymbolSheets, PinTableSortsAndStoresOnOK) {
    Shown s("Version 4\nSymbolType CELL\n"
            "PIN 0 0 LEFT 8\nPINATTR PinName B1\nPINATTR SpiceOrder 1\n"
            "PIN 0 32 LEFT 8\nPINATTR PinName a2\nPINATTR SpiceOrder 3\n"
            "PIN 0 64 LEFT 8\nPINATTR PinName A2\nPINATTR SpiceOrder 2\n");
    QTest::keyClick(s.view, Qt::Key_F4);
    PinTableEditor* sheet = s.view->m_thePinTableEditor;
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->isRunning());
    QTableWidget* table = sheet->m_tableView;
    ASSERT_EQ(table->rowCount(), 3);
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(table->item(r, 0)->text(), PinName(s.sym.pin[r]));
        EXPECT_EQ(table->item(r, 1)->text(), QString::number(s.sym.pin[r].spiceOrder));
    }
    // By name ignoring case, equal names by order.
    QTest::mouseClick(table->horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(table->horizontalHeader()->sectionViewportPosition(0) + 5, 5));
    EXPECT_EQ(table->item(0, 0)->text(), "A2");
    EXPECT_EQ(table->item(1, 0)->text(), "a2");
    EXPECT_EQ(table->item(2, 0)->text(), "B1");
    // Edits go into the working copy only until OK.
    table->item(2, 0)->setText(QString(40, 'x'));
    table->item(2, 1)->setText("7");
    table->item(1, 0)->setText(QString::fromUtf8("a\u2082"));  // refused: the cell keeps a2
    EXPECT_TRUE(TakeMessage(sheet).startsWith("Invalid character found in pin name"));
    EXPECT_EQ(table->item(1, 0)->text(), "a2");
    EXPECT_STREQ(PinName(s.sym.pin[0]), "B1");
    Press(sheet, "OK");
    EXPECT_STREQ(PinName(s.sym.pin[0]), "A2");
    EXPECT_STREQ(PinName(s.sym.pin[1]), "a2");
    EXPECT_EQ(std::string(PinName(s.sym.pin[2])), std::string(40, 'x'));
    EXPECT_EQ(s.sym.pin[2].spiceOrder, 7u);
    EXPECT_TRUE(s.e().IsModified());  // saved with the document although no undo step
    EXPECT_FALSE(s.e().CanUndo());
    // Sorted by order, then cancelled: nothing changes.
    QTest::keyClick(s.view, Qt::Key_F4);
    sheet->SortBy(1);
    EXPECT_EQ(table->item(0, 0)->text(), "A2");
    EXPECT_EQ(table->item(2, 1)->text(), "7");
    table->item(0, 0)->setText("Z");
    Press(sheet, "Cancel");
    EXPECT_STREQ(PinName(s.sym.pin[0]), "A2");
}

TEST(SymbolSheets, PinTableOfASymbolWithoutPinsShowsNothing) {
    Shown s("Version 4\nSymbolType CELL\nLINE Normal 0 0 16 16\n");
    QTest::keyClick(s.view, Qt::Key_F4);
    ASSERT_NE(s.view->m_thePinTableEditor, nullptr);
    EXPECT_FALSE(s.view->m_thePinTableEditor->isRunning());
    EXPECT_FALSE(s.view->m_thePinTableEditor->isVisible());
}

constexpr const char* kAttributes =
    "Version 4\nSymbolType CELL\nLINE Normal -32 0 32 0\n"
    "WINDOW 0 0 -48 Left 2\nWINDOW 3 0 48 Left 2\n"
    "SYMATTR Prefix R\nSYMATTR Value 10k\nSYMATTR SpiceLine2 foo\n"
    "TEXT -16 96 Left 2 note\n";

TEST(SymbolSheets, AttributeWindowSheetEditsValueAndAnchor) {
    Shown s(kAttributes);
    sAttribute* value = LookUpSymbolAttribute(&s.sym, ATTR_VALUE);
    ASSERT_NE(value, nullptr);
    s.RightClick({2, 48});
    SymbolAttributeEditor* sheet = s.view->m_theSymbolAttributeEditor;
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->isRunning());
    EXPECT_EQ(sheet->m_attr, value);
    EXPECT_EQ(sheet->m_attrName->text(), "<Value>");
    EXPECT_FALSE(sheet->m_string->isReadOnly());
    EXPECT_EQ(sheet->m_combo->currentIndex(), 1);
    Type(sheet->m_string, "22k ");
    EXPECT_STREQ(value->value, "22k");
    Press(sheet, "Cancel");
    EXPECT_STREQ(value->value, "10k");
    EXPECT_FALSE(s.e().CanUndo());
    s.RightClick({2, 48});
    Type(sheet->m_string, "22k");
    Check(sheet->m_vertical);
    EXPECT_EQ(value->window.justify, 40);
    Press(sheet, "OK");
    EXPECT_STREQ(value->value, "22k");
    ASSERT_TRUE(s.e().CanUndo());
    s.e().OnUndoStep();
    value = LookUpSymbolAttribute(&s.sym, ATTR_VALUE);
    EXPECT_STREQ(value->value, "10k");
    EXPECT_EQ(value->window.justify, 1);
    EXPECT_FALSE(s.e().CanUndo());
    // The instance name shows its text read-only; only its anchor changes.
    s.RightClick({2, -48});
    EXPECT_EQ(sheet->m_attrName->text(), "<InstName>");
    EXPECT_TRUE(sheet->m_string->isReadOnly());
    EXPECT_EQ(sheet->m_string->text(), "Rnnn");
    Press(sheet, "OK");
    EXPECT_FALSE(s.e().CanUndo());  // nothing changed
    s.RightClick({2, -48});
    QTest::keyClick(sheet->m_combo, Qt::Key_Down);  // Right
    Press(sheet, "OK");
    EXPECT_EQ(LookUpSymbolAttribute(&s.sym, ATTR_INSTNAME)->window.justify, 2);
    EXPECT_TRUE(s.e().CanUndo());
    // Invisible hides the window.
    s.RightClick({2, 48});
    QTest::keyClick(sheet->m_combo, Qt::Key_Home);
    EXPECT_EQ(LookUpSymbolAttribute(&s.sym, ATTR_VALUE)->window.justify, -1);
    Press(sheet, "Cancel");
    EXPECT_EQ(LookUpSymbolAttribute(&s.sym, ATTR_VALUE)->window.justify, 1);
}

TEST(SymbolSheets, TextSheetEditsAndSetsUpNewTexts) {
    Shown s(kAttributes);
    // A new text confirmed empty places nothing.
    QTest::mouseMove(s.view, s.At({-40, -20}));
    QTest::keyClick(s.view, Qt::Key_T);
    SymbolTextEditor* sheet = s.view->m_theSymbolTextEditor;
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->isRunning());
    EXPECT_EQ(sheet->m_combo->currentIndex(), 2);
    Press(sheet, "OK");
    EXPECT_FALSE(sheet->isRunning());
    EXPECT_EQ(s.sym.nTexts, 1u);
    EXPECT_EQ(s.e().State(), 0u);
    // A new text follows the pointer once confirmed, with the chosen justification.
    QTest::keyClick(s.view, Qt::Key_T);
    QTest::keyClicks(sheet->m_string, "hello");
    QTest::keyClick(sheet->m_combo, Qt::Key_Home);  // Left
    Press(sheet, "OK");
    EXPECT_EQ(s.e().State(), kSymNewText | kSymSprites);
    ASSERT_EQ(s.sym.nTexts, 2u);
    EXPECT_STREQ(s.sym.text[1].text, "hello");
    EXPECT_EQ(s.sym.text[1].justify, 1);
    EXPECT_EQ(s.sym.text[1].uflags, 4u);
    s.Click({-40, -20});
    EXPECT_EQ(s.e().State(), 0u);
    EXPECT_EQ(s.sym.text[1].uflags, 0u);
    EXPECT_EQ(s.sym.text[1].pnt.x, -40);
    EXPECT_EQ(s.sym.text[1].pnt.y, -20);
    // Editing a text: live, Cancel back, OK one step holding the old text.
    s.e().SetModified(false);
    s.RightClick({-16, 96});
    ASSERT_EQ(sheet->m_text, &s.sym.text[0]);
    EXPECT_EQ(sheet->m_string->text(), "note");
    EXPECT_EQ(sheet->m_combo->currentIndex(), 0);
    Type(sheet->m_string, "remark");
    EXPECT_STREQ(s.sym.text[0].text, "remark");
    Press(sheet, "Cancel");
    EXPECT_STREQ(s.sym.text[0].text, "note");
    s.RightClick({-16, 96});
    Type(sheet->m_string, "remark");
    Check(sheet->m_vertical);
    Press(sheet, "OK");
    EXPECT_STREQ(s.sym.text[0].text, "remark");
    EXPECT_EQ(s.sym.text[0].justify, 40);
    s.e().OnUndoStep();
    EXPECT_STREQ(s.sym.text[0].text, "note");
    EXPECT_EQ(s.sym.text[0].justify, 1);
}

// A confirmation that the test answers.
class Confirm : public Sheet {
public:
    explicit Confirm(QWidget* owner) : Sheet(owner) {}
};

TEST(SymbolSheets, AttributeTableEditsValuesVisibilityAndPlacesWindows) {
    Shown s(kAttributes);
    Confirm* confirm = nullptr;
    s.view->makeConfirmEditsSheet = [&](QWidget* owner) {
        confirm = new Confirm(owner);
        return confirm;
    };
    QTest::keyClick(s.view, Qt::Key_F2);
    SymbolAttributeTable* sheet = s.view->m_theSymbolAttributeTable;
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->isRunning());
    QTableWidget* table = sheet->m_tableView;
    ASSERT_EQ(table->rowCount(), 8);
    const char* const names[] = {"Prefix", "SpiceModel", "Value", "Value2",
                                 "SpiceLine", "SpiceLine2", "Description", "ModelFile"};
    for (int r = 0; r < 8; ++r) EXPECT_EQ(table->item(r, 0)->text(), names[r]) << r;
    EXPECT_EQ(table->item(0, 1)->text(), "R");
    EXPECT_EQ(table->item(2, 1)->text(), "10k");
    EXPECT_EQ(table->item(2, 2)->text(), "X");
    EXPECT_EQ(table->item(5, 2)->text(), "");
    table->setCurrentCell(2, 1);
    EXPECT_FALSE(sheet->m_description->text().isEmpty());
    // A hidden attribute without a value leaves the symbol; a value brings it back.
    table->item(5, 1)->setText("");
    EXPECT_EQ(LookUpSymbolAttribute(&s.sym, ATTR_SPICELINE2), nullptr);
    table->item(5, 1)->setText("bar");
    ASSERT_NE(LookUpSymbolAttribute(&s.sym, ATTR_SPICELINE2), nullptr);
    EXPECT_STREQ(LookUpSymbolAttribute(&s.sym, ATTR_SPICELINE2)->value, "bar");
    // An empty prefix makes a block on OK.
    table->item(0, 1)->setText("");
    Press(sheet, "OK");
    EXPECT_EQ(s.sym.type, kSymBlock);
    EXPECT_TRUE(s.e().IsModified());
    EXPECT_FALSE(s.e().CanUndo());
    // With a prefix a cell; Cancel gives the symbol its attributes back.
    QTest::keyClick(s.view, Qt::Key_F2);
    table->item(0, 1)->setText("X");
    table->item(2, 1)->setText("");
    Press(sheet, "Cancel");
    EXPECT_EQ(LookUpSymbolAttribute(&s.sym, ATTR_PREFIX), nullptr);
    EXPECT_STREQ(LookUpSymbolAttribute(&s.sym, ATTR_VALUE)->value, "10k");
    QTest::keyClick(s.view, Qt::Key_F2);
    table->item(0, 1)->setText("X");
    Press(sheet, "OK");
    EXPECT_EQ(s.sym.type, kSymCell);
    // A second click on the visibility mark of a shown window hides it.
    QTest::keyClick(s.view, Qt::Key_F2);
    sheet->OnTableView(2, 2);
    sheet->OnTableView(2, 2);
    EXPECT_EQ(LookUpSymbolAttribute(&s.sym, ATTR_VALUE)->window.justify, -1);
    EXPECT_EQ(table->item(2, 2)->text(), "");
    // ... and on one without a window asks first, then lets the new window follow.
    auto rect = table->visualItemRect(table->item(3, 2));
    table->item(3, 1)->setText("5");
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rect.center());
    ASSERT_NE(confirm, nullptr);
    ASSERT_TRUE(confirm->isRunning());
    EXPECT_TRUE(sheet->isRunning());
    confirm->endSheet(1);
    EXPECT_FALSE(sheet->isRunning());
    EXPECT_EQ(s.e().State(), kSymMove | kSymSprites);
    sAttribute* value2 = LookUpSymbolAttribute(&s.sym, ATTR_VALUE2);
    ASSERT_NE(value2, nullptr);
    EXPECT_STREQ(value2->value, "5");
    EXPECT_EQ(value2->window.justify, 16);
    s.Click({0, 80});
    EXPECT_EQ(s.e().State(), kSymMove);
    value2 = LookUpSymbolAttribute(&s.sym, ATTR_VALUE2);
    EXPECT_EQ(value2->window.pnt.x, 0);
    EXPECT_EQ(value2->window.pnt.y, 80);
    EXPECT_EQ(value2->window.uflags, 0u);
}

}  // namespace
