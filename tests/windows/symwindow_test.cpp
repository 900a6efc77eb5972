// The symbol window driven by synthetic input under Qt's offscreen platform: a symbol drawn
// with the keys, the mouse and the editing sheets, saved and compared with the reviewed file;
// printing, pinch zoom, and the block symbol that a schematic sheet generates and opens.
#include "app/simserver.h"
#include "app/windows/ascdocument.h"
#include "app/windows/asydocument.h"
#include "app/windows/cirdocument.h"
#include "app/windows/program.h"
#include "app/windows/sheets.h"
#include "editors/qt/linestyle.h"
#include "editors/qt/pineditor.h"
#include "editors/qt/symbolview.h"
#include "editors/qt/symsheets.h"
#include "editors/symblock.h"
#include "platform/alerts.h"
#include "platform/document.h"
#include "schematic/attrdefs.h"
#include "schematic/attributes.h"
#include "schematic/symlib.h"
#include "settings/folders.h"
#include "testpaths.h"
#include "until.h"
#include "workfolder.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Clicks a radio button or check box on its mark (a click beside its label misses it).
void Check(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

class SymbolWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        InitSchematicAttributes();
        SetSymbolLibraryRoot(
            fs::canonical(std::string(testpaths::Fixtures()) + "/../../lib/sym").c_str());
    }
    void SetUp() override {
        char pattern[] = "/tmp/corvena-symwinXXXXXX";
        dir = mkdtemp(pattern);
        // Untitled symbols are saved in the user's document folder: this test's own.
        documents = UsrDocumentsDirectory.str();
        UsrDocumentsDirectory.Set(dir.c_str());
        fs::current_path(dir);
        SetAlertHook([this](const std::string& text) { alerts.push_back(text); });
        SetSaveQuestionHook([](const std::string&) { return SaveAnswer::kDontSave; });
        SetBeepHook([this] { ++beeps; });
    }
    void TearDown() override {
        UsrDocumentsDirectory.Set(documents.c_str());
        std::vector<Document*> open = DocumentController::shared().documents();
        for (Document* d : open) d->close();
        QApplication::processEvents();
        SetAlertHook(nullptr);
        SetSaveQuestionHook(nullptr);
        SetBeepHook(nullptr);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // An untitled symbol in its window, shown.
    ASYdocument* NewSymbol() {
        auto* doc = dynamic_cast<ASYdocument*>(
            DocumentController::shared().openUntitled("ASYdocument"));
        if (!doc) return nullptr;
        doc->window()->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(doc->window()));
        view = doc->m_view;
        view->repaint();
        return doc;
    }
    QPoint At(sPoint p) {
        SymbolEditor& e = view->editor();
        return QPoint(int(std::lround(e.MapX(p.x))),
                      int(std::lround(view->height() - e.MapY(p.y))));
    }
    void Move(sPoint p) { QTest::mouseMove(view, At(p)); }
    void Click(sPoint p, Qt::KeyboardModifiers mods = {}) {
        Move(p);
        QTest::mouseClick(view, Qt::LeftButton, mods, At(p));
    }
    void Drag(sPoint a, sPoint b) {
        Move(a);
        QTest::mousePress(view, Qt::LeftButton, {}, At(a));
        QTest::mouseMove(view, At(b));
        QTest::mouseRelease(view, Qt::LeftButton, {}, At(b));
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(view, key, mods); }
    // A line from (-32, 0) to (32, 0) drawn in the document's view, made the current one, and
    // then picked up at its middle in move mode.
    void DrawAndPickUpALine(ASYdocument* d) {
        view = d->m_view;
        Key(Qt::Key_L);
        Click({-32, 0});
        Click({32, 0});
        Key(Qt::Key_Escape);
        ASSERT_EQ(d->m_symbol.nLines, 1u);
        Key(Qt::Key_F7);
        Click({0, 0});
        ASSERT_EQ(view->editor().State(), kSymMove | kSymSprites);
    }
    static bool Activate(ASYdocument* d) {
        d->window()->activateWindow();
        return QTest::qWaitForWindowActive(d->window());
    }
    static void Press(QWidget* sheet, const char* text) {
        for (QPushButton* b : sheet->findChildren<QPushButton*>())
            if (b->text() == text) {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
        ADD_FAILURE() << "no button " << text;
    }
    static void Type(QLineEdit* field, const char* text) {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
    // A new pin through its sheet: named, its label on the left, dropped at p.
    void NewPin(const char* name, sPoint p) {
        Move(p);
        Key(Qt::Key_P);
        PinEditor* sheet = view->m_thePinEditor;
        ASSERT_TRUE(sheet && sheet->isRunning());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        Type(sheet->textName, name);
        Check(sheet->m_left);
        Press(sheet, "OK");
        ASSERT_EQ(view->editor().State(), kSymNewPin | kSymSprites);
        Click(p);
        ASSERT_EQ(view->editor().State(), 0u);
    }
    // Types a value into a row of the attribute table as a person does: a second click on
    // the row opens the cell's editor, Return ends it.
    static void TypeInRow(QTableWidget* table, int row, const char* text) {
        const QRect cell = table->visualItemRect(table->item(row, 1));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        QLineEdit* editor = nullptr;
        for (QLineEdit* e : table->viewport()->findChildren<QLineEdit*>())
            if (e->isVisible()) editor = e;
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
    }
    // Places the window of a row's attribute from the attribute table (a second click on its
    // visibility mark, the question confirmed) at p.
    void PlaceWindow(int row, sPoint p) {
        Move(p);
        Key(Qt::Key_F2);
        SymbolAttributeTable* table = view->m_theSymbolAttributeTable;
        ASSERT_TRUE(table && table->isRunning());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(table));
        const QRect mark = table->m_tableView->visualItemRect(table->m_tableView->item(row, 2));
        QTest::mouseClick(table->m_tableView->viewport(), Qt::LeftButton, {}, mark.center());
        QTest::mouseClick(table->m_tableView->viewport(), Qt::LeftButton, {}, mark.center());
        auto* confirm = table->findChild<ConfirmEditsSheet*>();
        ASSERT_TRUE(confirm && confirm->isRunning());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(confirm));
        Press(confirm, "OK");
        ASSERT_FALSE(table->isRunning());
        ASSERT_EQ(view->editor().State(), kSymMove | kSymSprites);
        Click(p);
        ASSERT_EQ(view->editor().State(), kSymMove);
    }

    testpaths::KeepWorkingFolder folder;
    fs::path dir;
    std::string documents;
    std::vector<std::string> alerts;
    int beeps = 0;
    SymbolView* view = nullptr;
};

// The whole drawing: a chain of lines, an arc, a rectangle, named pins, attribute values and
// windows from the table, pins copied, a line end dragged, the arc mirrored, a line's style,
// an undo and a redo; the file saved is the reviewed one.
TEST_F(SymbolWindow, ADrawnSymbolSavesAsTheReviewedFile) {
    ASYdocument* doc = NewSymbol();
    ASSERT_NE(doc, nullptr);
    const int32_t style = ASYlineType;
    sSymbol& sym = doc->m_symbol;
    Key(Qt::Key_L);
    for (sPoint p : {sPoint{-32, -48}, {32, -48}, {32, 48}, {-32, 48}}) Click(p);
    Key(Qt::Key_Escape);
    ASSERT_EQ(sym.nLines, 3u);
    Key(Qt::Key_A);
    for (sPoint p : {sPoint{-16, -16}, {16, 16}, {16, 0}, {-16, 0}}) Click(p);
    Key(Qt::Key_W);
    Drag({-24, -40}, {24, -24});
    Key(Qt::Key_Escape);
    ASSERT_EQ(sym.nArcs, 1u);
    ASSERT_EQ(sym.nRects, 1u);
    NewPin("A1", {-48, -16});
    NewPin("A2", {-48, 16});
    // Values typed into the attribute table, then the windows of two of them placed.
    Key(Qt::Key_F2);
    SymbolAttributeTable* table = view->m_theSymbolAttributeTable;
    ASSERT_TRUE(table && table->isRunning());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(table));
    TypeInRow(table->m_tableView, 0, "X");
    TypeInRow(table->m_tableView, 2, "sub");
    Press(table, "OK");
    EXPECT_EQ(sym.type, kSymCell);
    Key(Qt::Key_F2);
    ASSERT_TRUE(table->isRunning());
    TypeInRow(table->m_tableView, 4, "Rser=1");
    Press(table, "OK");
    PlaceWindow(4, {40, -60});
    PlaceWindow(2, {0, 56});
    // Copy pins A1 and A2 to the right side: they become A3 and A4.
    Key(Qt::Key_F6);
    Drag({-56, -24}, {-40, 24});
    ASSERT_EQ(view->editor().State(), kSymCopy | kSymSprites);
    Click({48, 0});
    ASSERT_EQ(sym.nPins, 4u);
    EXPECT_STREQ(sym.pin[2].name, "A3");
    EXPECT_STREQ(sym.pin[3].name, "A4");
    // Drag one end of the second line.
    Key(Qt::Key_F8);
    Drag({28, 44}, {36, 52});
    ASSERT_EQ(view->editor().State(), kSymDrag | kSymSprites);
    Click({36, 52});
    EXPECT_EQ(sym.line[1].pnt[1].x, 36);
    // Pick up the arc and mirror it.
    Key(Qt::Key_F7);
    Click({0, -16});
    ASSERT_EQ(view->editor().State(), kSymMove | kSymSprites);
    Key(Qt::Key_E, Qt::ControlModifier);
    Click({8, -16});
    Key(Qt::Key_Escape);
    // The top line dash-dotted through its sheet.
    QTest::mouseClick(view, Qt::RightButton, {}, At({-24, -48}));
    SymbolLineStyleEditor* lineStyle = view->m_theSymbolLineStyleEditor;
    ASSERT_TRUE(lineStyle && lineStyle->isRunning());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(lineStyle));
    EXPECT_EQ(lineStyle->m_combo->currentIndex(), 2);
    QTest::keyClick(lineStyle->m_combo, Qt::Key_Down);
    Press(lineStyle, "OK");
    EXPECT_EQ(sym.line[0].style, 3);
    // Undo and redo of the last step.
    Key(Qt::Key_F9);
    EXPECT_EQ(sym.line[0].style, 2);
    Key(Qt::Key_F9, Qt::ShiftModifier);
    EXPECT_EQ(sym.line[0].style, 3);
    EXPECT_TRUE(doc->isDocumentEdited());
    ASSERT_TRUE(doc->saveDocument());
    EXPECT_FALSE(doc->isDocumentEdited());
    EXPECT_EQ(fs::path(doc->path()).filename(), "Symbol1.asy");
    const std::string written = Read(dir / "Symbol1.asy");
    const std::string expected = Read(std::string(testpaths::Fixtures()) + "/windows/drawn.asy");
    EXPECT_EQ(written, expected);
    if (written != expected) std::fprintf(stderr, "%s", written.c_str());
    EXPECT_TRUE(alerts.empty());
    ASYlineType = style;
}

TEST_F(SymbolWindow, PrintsOnePageAndPinchZooms) {
    ASYdocument* doc = NewSymbol();
    ASSERT_NE(doc, nullptr);
    Key(Qt::Key_W);
    Drag({-32, -32}, {32, 32});
    Key(Qt::Key_Escape);
    view->repaint();
    SymbolEditor& e = view->editor();
    const double scale = e.Scale();
    const fs::path pdf = dir / "symbol.pdf";
    EXPECT_EQ(doc->PrintToPdf(pdf.string()), "");
    const std::string bytes = Read(pdf);
    ASSERT_GT(bytes.size(), 100u);
    EXPECT_EQ(bytes.substr(0, 5), "%PDF-");
    EXPECT_NE(bytes.find("/Count 1"), std::string::npos);  // one page
    view->repaint();
    EXPECT_DOUBLE_EQ(e.Scale(), scale);  // the window's own fit again
    EXPECT_NE(doc->PrintToPdf((dir / "missing" / "x.pdf").string()), "");
    // Spreading two fingers zooms in about the point between them.
    double x0, x1, y0, y1;
    e.ShownRange(&x0, &x1, &y0, &y1);
    const QPointF centre = At({0, 0});
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2,
                              centre, centre, view->mapToGlobal(centre), 0.1, QPointF());
    QApplication::sendEvent(view, &pinch);
    EXPECT_TRUE(pinch.isAccepted());
    double z0, z1, w0, w1;
    e.ShownRange(&z0, &z1, &w0, &w1);
    EXPECT_LT(z1 - z0, x1 - x0);
    EXPECT_GT(z0, x0);
    EXPECT_LT(z1, x1);
    EXPECT_FALSE(e.AutoScale());
}

// A sheet without a symbol: the question, the generated file beside the sheet, the symbol
// document opened on it; the next time the file is found and opened without a question.
TEST_F(SymbolWindow, ASheetGeneratesAndOpensItsBlockSymbol) {
    fs::copy_file(std::string(testpaths::Fixtures()) + "/windows/ports.asc", dir / "ports.asc");
    std::string error;
    auto* sheet = dynamic_cast<ASCdocument*>(
        OpenCommandLineFile((dir / "ports.asc").string(), &error));
    ASSERT_NE(sheet, nullptr) << error;
    EXPECT_EQ(OpenBlockSymbolOfSheet(sheet), "");
    auto* ask = sheet->window()->findChild<AskToMakeSymbol*>();
    ASSERT_NE(ask, nullptr);
    ASSERT_TRUE(ask->isRunning());
    EXPECT_EQ(std::string(ask->m_createSymbolPath.str()), (dir / "ports.asy").string());
    Press(ask, "Cancel");
    EXPECT_FALSE(fs::exists(dir / "ports.asy"));
    EXPECT_EQ(OpenBlockSymbolOfSheet(sheet), "");
    Press(ask, "OK");
    ASSERT_TRUE(fs::exists(dir / "ports.asy"));
    // A and B in on the left; Y out and z/Z (in and out: bidirectional) on the right.
    EXPECT_EQ(Read(dir / "ports.asy"),
              "Version 4\nSymbolType BLOCK\nRECTANGLE Normal -32 -40 32 40\n"
              "WINDOW 0 0 -40 Bottom 2\n"
              "PIN -32 -16 LEFT 8\nPINATTR PinName A\nPINATTR SpiceOrder 1\n"
              "PIN -32 16 LEFT 8\nPINATTR PinName B\nPINATTR SpiceOrder 2\n"
              "PIN 32 -16 RIGHT 8\nPINATTR PinName Y\nPINATTR SpiceOrder 3\n"
              "PIN 32 16 RIGHT 8\nPINATTR PinName z\nPINATTR SpiceOrder 4\n");
    Document* opened = FindOpenDoc((dir / "ports.asy").string(), false);
    auto* symbol = dynamic_cast<ASYdocument*>(opened);
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->m_symbol.nPins, 4u);
    symbol->close();
    QApplication::processEvents();
    EXPECT_EQ(OpenBlockSymbolOfSheet(sheet), "");
    EXPECT_FALSE(ask->isRunning());
    EXPECT_NE(FindOpenDoc((dir / "ports.asy").string(), false), nullptr);
    EXPECT_TRUE(alerts.empty());
}

// A right click on empty space shows the context menu, its Undo and Redo enabled as the
// history allows.
TEST_F(SymbolWindow, ContextMenuFollowsTheHistory) {
    ASYdocument* doc = NewSymbol();
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(doc->m_contextMenu, nullptr);
    const QList<QAction*> items = doc->m_contextMenu->actions();
    ASSERT_GE(items.size(), 10);
    EXPECT_EQ(items[7]->text(), "Undo");
    EXPECT_EQ(items[8]->text(), "Redo");
    EXPECT_NE(items[6]->menu(), nullptr);  // Draw
    EXPECT_NE(items[9]->menu(), nullptr);  // Hierarchy
    // Messages go to the window's dismissible sheet.
    Key(Qt::Key_F9);
    ASSERT_FALSE(alerts.empty());
    EXPECT_EQ(alerts.back(), "Nothing to Undo");
    QTest::mouseClick(view, Qt::RightButton, {}, At({0, 0}));
    EXPECT_TRUE(doc->m_contextMenu->isVisible());
    EXPECT_FALSE(items[7]->isEnabled());
    EXPECT_FALSE(items[8]->isEnabled());
    doc->m_contextMenu->hide();
    Key(Qt::Key_L);
    Click({0, 0});
    Click({32, 0});
    Key(Qt::Key_Escape);
    doc->ConfigureMenu();
    EXPECT_TRUE(items[7]->isEnabled());
    items[7]->trigger();
    EXPECT_EQ(doc->m_symbol.nLines, 0u);
    doc->ConfigureMenu();
    EXPECT_FALSE(items[7]->isEnabled());
    EXPECT_TRUE(items[8]->isEnabled());
}

// Saving a symbol re-reads the library copy that an open schematic's part draws with.
TEST_F(SymbolWindow, SavingASymbolUpdatesTheOpenSchematicThatUsesIt) {
    std::ofstream(dir / "blk.asy", std::ios::binary)
        << "Version 4\r\nSymbolType CELL\r\nSYMATTR Prefix X\r\nPIN 0 0 NONE 0\r\n"
           "PINATTR PinName a\r\nPINATTR SpiceOrder 1\r\n";
    std::ofstream(dir / "top.asc", std::ios::binary)
        << "Version 4\nSHEET 1 880 680\nSYMBOL blk 0 0 R0\nSYMATTR InstName X1\n";
    std::string error;
    auto* top = dynamic_cast<ASCdocument*>(
        OpenCommandLineFile((dir / "top.asc").string(), &error));
    ASSERT_NE(top, nullptr) << error;
    ASSERT_EQ(top->Schematic()->nComps, 1u);
    const int32_t entry = top->Schematic()->comp[0].symIdx;
    ASSERT_GE(entry, 0);
    EXPECT_EQ(Symbol[entry].nPins, 1u);
    auto* doc = dynamic_cast<ASYdocument*>(OpenCommandLineFile((dir / "blk.asy").string(), &error));
    ASSERT_NE(doc, nullptr) << error;
    doc->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(doc->window()));
    view = doc->m_view;
    view->repaint();
    NewPin("b", {32, 0});
    ASSERT_TRUE(doc->saveDocument());
    EXPECT_EQ(Symbol[entry].nPins, 2u);
    EXPECT_EQ(top->Schematic()->comp[0].symIdx, entry);
}

TEST_F(SymbolWindow, ASheetWithoutPortLabelsGetsNoSymbol) {
    std::ofstream(dir / "plain.asc", std::ios::binary)
        << "Version 4\nSHEET 1 880 680\nFLAG 0 0 a\nFLAG 64 0 b\n";
    std::ofstream(dir / "empty.asc", std::ios::binary) << "Version 4\nSHEET 1 880 680\n";
    std::string error;
    auto* plain = dynamic_cast<ASCdocument*>(
        OpenCommandLineFile((dir / "plain.asc").string(), &error));
    ASSERT_NE(plain, nullptr) << error;
    EXPECT_EQ(OpenBlockSymbolOfSheet(plain), "");
    auto* ask = plain->window()->findChild<AskToMakeSymbol*>();
    ASSERT_TRUE(ask && ask->isRunning());
    Press(ask, "OK");
    EXPECT_FALSE(fs::exists(dir / "plain.asy"));
    ASSERT_FALSE(alerts.empty());
    EXPECT_EQ(alerts.back(), kNoPortLabels);
    auto* empty = dynamic_cast<ASCdocument*>(
        OpenCommandLineFile((dir / "empty.asc").string(), &error));
    ASSERT_NE(empty, nullptr) << error;
    EXPECT_EQ(OpenBlockSymbolOfSheet(empty), kNoSymbolNoLabels);
    EXPECT_EQ(empty->window()->findChild<AskToMakeSymbol*>(), nullptr);
    // An untitled sheet has no name for its symbol.
    auto* untitled =
        dynamic_cast<ASCdocument*>(DocumentController::shared().openUntitled("ASCdocument"));
    ASSERT_NE(untitled, nullptr);
    EXPECT_EQ(OpenBlockSymbolOfSheet(untitled), kSaveSheetFirst);
    EXPECT_FALSE(fs::exists(dir / ".asy"));
}

}  // namespace

namespace {

// A line picked up in move mode in one symbol window follows the pointer into the symbol
// window activated next, at the first switch and whatever order the window system tells the
// two windows in (the way back and forth again sees both orders); the title of an edited
// symbol carries the unsaved-changes mark, and an untitled symbol is saved in the user's
// document folder, not in the folder the program happens to be in.
TEST_F(SymbolWindow, ASelectionMovesToTheWindowActivatedNext) {
    ASYdocument* a = NewSymbol();
    SymbolView* va = view;
    ASYdocument* b = NewSymbol();
    SymbolView* vb = view;
    ASSERT_TRUE(a && b);
    auto holds = [](SymbolView* v) {
        return QTest::qWaitFor([v] { return (v->editor().State() & kSymSprites) != 0; }, 10000);
    };
    ASSERT_TRUE(Activate(a));
    ASSERT_NO_FATAL_FAILURE(DrawAndPickUpALine(a));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return a->window()->windowHandle()->title().endsWith("*"); }, 5000));
    EXPECT_FALSE(b->window()->windowHandle()->title().endsWith("*"));

    ASSERT_TRUE(Activate(b));
    ASSERT_TRUE(holds(vb));
    EXPECT_EQ(a->m_symbol.nLines, 0u);  // moved out of the first symbol
    ASSERT_TRUE(Activate(a));
    ASSERT_TRUE(holds(va));
    EXPECT_EQ(vb->editor().State() & kSymSprites, 0u);
    ASSERT_TRUE(Activate(b));
    ASSERT_TRUE(holds(vb));
    view = vb;
    Click({0, 16});
    EXPECT_EQ(b->m_symbol.nLines, 1u);
    EXPECT_EQ(vb->editor().State(), kSymMove);

    const std::string saved = UsrDocumentsDirectory.str();
    fs::create_directory(dir / "documents");
    UsrDocumentsDirectory.Set((dir / "documents").c_str());
    ASSERT_TRUE(b->saveDocument());
    UsrDocumentsDirectory.Set(saved.c_str());
    EXPECT_EQ(b->path(), (dir / "documents" / "Symbol1.asy").string());
    EXPECT_FALSE(fs::exists(dir / "Symbol1.asy"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !b->window()->windowHandle()->title().endsWith("*"); }, 5000));
}

}  // namespace

namespace {

// A click into the other symbol window carries the picked-up line along: the click makes the
// window the active one, and the line follows the pointer there until the next click drops
// it, whether the window system hands the press over after the activation or before it.
TEST_F(SymbolWindow, TheClickThatActivatesAWindowKeepsTheSelectionFollowing) {
    for (const bool activationFirst : {true, false}) {
        SCOPED_TRACE(activationFirst ? "activated, then the press" : "the press, then activated");
        ASYdocument* a = NewSymbol();
        ASYdocument* b = NewSymbol();
        SymbolView* vb = view;
        ASSERT_TRUE(a && b);
        ASSERT_TRUE(Activate(a));
        ASSERT_NO_FATAL_FAILURE(DrawAndPickUpALine(a));

        view = vb;
        QWindow* wb = b->window()->windowHandle();
        auto inWindow = [&](sPoint p) { return vb->mapTo(b->window(), At(p)); };
        ASSERT_TRUE(windowtest::ClickIntoInactiveWindow(wb, inWindow({0, 16}), activationFirst));
        ASSERT_TRUE(QTest::qWaitFor([&] { return a->m_symbol.nLines == 0; }, 10000));
        EXPECT_EQ(vb->editor().State(), kSymMove | kSymSprites);
        ASSERT_EQ(b->m_symbol.nLines, 1u);
        EXPECT_NE(b->m_symbol.line[0].uflags & 4, 0u);  // the copy, not yet placed

        // The next click, where the pointer has gone, drops it.
        windowtest::ClickAt(wb, inWindow({16, 32}));
        EXPECT_EQ(vb->editor().State(), kSymMove);
        ASSERT_EQ(b->m_symbol.nLines, 1u);
        EXPECT_EQ(b->m_symbol.line[0].uflags & 4, 0u);
        a->close();
        b->close();
        QApplication::processEvents();
    }
}

// A copy that still follows the pointer is not in the symbol: neither Ctrl-S nor another
// window's Run that saves the edited symbol writes it. Once a click has placed it, both do.
TEST_F(SymbolWindow, ACopyFollowingThePointerIsNotSaved) {
    auto lines = [](const fs::path& p) {
        const std::string text = Read(p);
        int n = 0;
        for (size_t at = 0; (at = text.find("\nLINE ", at)) != std::string::npos; ++at) ++n;
        return n;
    };
    auto keys = [](int key, Qt::KeyboardModifiers mods) {
        ASSERT_TRUE(QGuiApplication::focusWindow());
        QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key(key), mods);
    };
    const fs::path file = dir / "copy.asy";
    std::ofstream(file, std::ios::binary) << "Version 4\nSymbolType CELL\n";
    std::string error;
    auto* doc = dynamic_cast<ASYdocument*>(OpenCommandLineFile(file.string(), &error));
    ASSERT_NE(doc, nullptr) << error;
    doc->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(doc->window()));
    ASSERT_TRUE(Activate(doc));
    view = doc->m_view;
    view->repaint();
    Key(Qt::Key_L);
    Click({-32, 0});
    Click({32, 0});
    Key(Qt::Key_Escape);
    ASSERT_EQ(doc->m_symbol.nLines, 1u);
    ASSERT_TRUE(doc->isDocumentEdited());
    // The line duplicated with its key; the copy follows the pointer.
    Key(Qt::Key_F6);
    Drag({-40, -8}, {40, 8});
    ASSERT_EQ(view->editor().State(), kSymCopy | kSymSprites);
    Move({0, 48});
    ASSERT_EQ(doc->m_symbol.nLines, 2u);
    auto carrying = [&] {
        return view->editor().State() == (kSymCopy | kSymSprites) && doc->m_symbol.nLines == 2;
    };

    // Another window's Run saves the edited symbol.
    std::ofstream(dir / "deck.cir", std::ios::binary) << "* deck\nR1 a 0 1k\nV1 a 0 1\n.op\n.end\n";
    auto* deck = dynamic_cast<CIRdocument*>(OpenDocument((dir / "deck.cir").string(), "CIRdocument", true));
    ASSERT_TRUE(deck);
    deck->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(deck->window()));
    deck->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(deck->window()));
    ASSERT_NO_FATAL_FAILURE(keys(Qt::Key_R, Qt::ControlModifier));
    ASSERT_TRUE(windowtest::ServeUntil([] { return !SpiceIsInUse(); }, 300000));
    // The run's end is told to its windows on the main thread after the simulation stops.
    JoinSpiceThread();
    QApplication::processEvents();
    EXPECT_FALSE(doc->isDocumentEdited());
    EXPECT_EQ(lines(file), 1) << Read(file);
    ASSERT_TRUE(carrying());

    // Ctrl-S in the symbol's own window.
    ASSERT_TRUE(Activate(doc));
    ASSERT_TRUE(carrying());
    fs::remove(file);
    ASSERT_NO_FATAL_FAILURE(keys(Qt::Key_S, Qt::ControlModifier));
    EXPECT_EQ(lines(file), 1) << Read(file);
    ASSERT_TRUE(carrying());

    // A click places the copy: now the file holds both.
    Click({0, 48});
    ASSERT_EQ(view->editor().State() & kSymSprites, 0u);
    ASSERT_EQ(doc->m_symbol.nLines, 2u);
    ASSERT_NO_FATAL_FAILURE(keys(Qt::Key_S, Qt::ControlModifier));
    EXPECT_EQ(lines(file), 2) << Read(file);
}

}  // namespace
