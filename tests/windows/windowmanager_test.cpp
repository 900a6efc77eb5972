// Keys and activation under a real window manager (scripts/wmcheck.sh runs these under openbox
// on a virtual X server; elsewhere they skip): the keys are typed through the X server, which
// hands them to the window the window manager made active, and the windows are activated by
// the window manager. A question over a sheet, answered by its default button, leaves the keys
// in the window the sheets covered, also when another schematic window is open beside it.
#include "schwindows_env.h"

#include "app/windows/cirdocument.h"
#include "dialogs/qt/compeditors.h"
#include "editors/qt/schematicview.h"
#include "editors/qt/schsheets.h"
#include "schematic/attributes.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>

namespace {

class UnderWindowManager : public Schematics {
protected:
    void SetUp() override {
        Schematics::SetUp();
        if (qEnvironmentVariableIsEmpty("CORVENA_WINDOW_MANAGER"))
            GTEST_SKIP() << "needs a window manager (scripts/wmcheck.sh)";
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    }
    static std::string Xdo(const QStringList& args) { return windowtest::Xdo(args); }
    static QString Id(QWidget* w) { return windowtest::XId(w); }
    static std::string ActiveWindow() { return windowtest::ActiveWindow(); }
    static bool IsActive(QWidget* w) { return windowtest::IsActive(w); }
    // The window manager activates the document's window, as a click on its title bar does.
    static bool Activate(ASCdocument* doc) {
        Xdo({"windowactivate", "--sync", Id(doc->window())});
        return Until([&] { return IsActive(doc->window()); }, 10000);
    }
    static bool FocusedOn(QWidget* w) {
        return Until([&] { return QApplication::focusWidget() == w && IsActive(w); }, 10000);
    }
    static void Keys(const QString& keys) { Xdo({"key", "--clearmodifiers", keys}); }
    static void Type(const QString& text) { Xdo({"type", "--delay", "30", text}); }
    // The sheet opened in a window of its own at x, beside the others.
    ASCdocument* OpenSheet(const std::string& name, const std::string& text, int x) {
        Write(dir / name, text);
        ASCdocument* doc = Open(dir / name);
        if (!doc) return nullptr;
        doc->m_view->schematicView()->state().m_justCreated = false;
        EXPECT_TRUE(windowtest::Place(doc->window(), QRect(x, 60, 600, 440)));
        return doc;
    }
    // The empty sheet at the left and the one named at the right, each made the active window
    // in turn, the named one last; false when one did not open or become active.
    bool SideBySide(ASCdocument*& other, ASCdocument*& doc, const std::string& name,
                    const std::string& text) {
        other = OpenSheet("other.asc", "Version 4\nSHEET 1 880 680\n", 20);
        doc = OpenSheet(name, text, 660);
        return other && doc && Activate(other) && Activate(doc);
    }
    // The pointer over the middle of the document's sheet, through the X server.
    static void PointerInto(ASCdocument* doc) {
        PointerAt(doc->m_view->schematicView());
    }
    static void PointerAt(QWidget* v) {
        const QPoint at = v->mapToGlobal(v->rect().center());
        Xdo({"mousemove", QString::number(at.x()), QString::number(at.y())});
        Until([&] { return v->rect().contains(v->mapFromGlobal(QCursor::pos())); }, 5000);
    }
    static std::array<int32_t, 4> Turn(SchematicView* v) {
        const int32_t* r = v->state().m_spriteRot;
        return {r[0], r[1], r[2], r[3]};
    }
    // After the sheets have gone: the sheet's own window and the program both keep it the
    // active one, the next key turns what it places, and the other window got nothing.
    void KeysStayIn(ASCdocument* doc, ASCdocument* other) {
        SchematicView* v = doc->m_view->schematicView();
        ASSERT_TRUE(FocusedOn(v)) << "the active window: "
                                  << (IsActive(other->window()) ? "the other sheet's"
                                                                : ActiveWindow());
        ASSERT_EQ(v->state().m_state & kSchSprites, kSchSprites);
        const std::array<int32_t, 4> before = Turn(v);
        Keys("ctrl+r");
        EXPECT_TRUE(Until([&] { return Turn(v) != before; }, 10000)) << "Ctrl-R went elsewhere";
        EXPECT_TRUE(IsActive(v));
        EXPECT_EQ(other->m_view->schematicView()->state().m_state, 0u);
        Keys("Escape");
        EXPECT_TRUE(Until([&] { return v->state().m_state == 0u; }, 10000));
    }
};

// F4, a bus name, Return, and Return again on the bus question's Yes, ten times, the pointer
// moved over the other window before the answer in every second try: the label follows the
// pointer in its own sheet, and Ctrl-R turns it there.
TEST_F(UnderWindowManager, BusQuestionKeepsTheKeysInItsSheet) {
    ASCdocument *other = nullptr, *doc = nullptr;
    ASSERT_TRUE(SideBySide(other, doc, "labels.asc", RCSheet("")));
    SchematicView* v = doc->m_view->schematicView();
    for (int round = 0; round < 10; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        PointerInto(doc);
        Keys("F4");
        NetNameEditor* e = v->m_theNetNameEditor;
        ASSERT_TRUE(Until([&] { return e = v->m_theNetNameEditor, e && e->isRunning(); }, 10000));
        ASSERT_TRUE(FocusedOn(e->textField));
        Keys("ctrl+a");
        Type("D[0:1]");
        ASSERT_TRUE(Until([&] { return e->textField->text() == "D[0:1]"; }, 10000));
        Keys("Return");
        ASSERT_TRUE(Until([&] {
            return e->m_theVerifyWantBUSed && e->m_theVerifyWantBUSed->isRunning();
        }, 10000));
        ASSERT_TRUE(FocusedOn(e->m_theVerifyWantBUSed->m_yesButton));
        // The pointer left over the other window is no choice of it: no click went there.
        if (round % 2 == 1) PointerAt(other->m_view->schematicView());
        Keys("Return");
        ASSERT_TRUE(Until([&] { return !e->isRunning(); }, 10000));
        ASSERT_EQ(v->state().m_state, kSchSprites | kSchPlacingLabel);
        ASSERT_NO_FATAL_FAILURE(KeysStayIn(doc, other));
    }
}

// A comment typed in the text sheet, Return, and Return again on the question's OK, ten
// times, the pointer over the other window in every second try: the comment follows the pointer in its own sheet, and Ctrl-R turns it there.
TEST_F(UnderWindowManager, TextQuestionKeepsTheKeysInItsSheet) {
    ASCdocument *other = nullptr, *doc = nullptr;
    ASSERT_TRUE(SideBySide(other, doc, "texts.asc", RCSheet("")));
    SchematicView* v = doc->m_view->schematicView();
    for (int round = 0; round < 10; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        PointerInto(doc);
        Keys("t");
        SchTextEditor* e = v->m_theTextEditor;
        ASSERT_TRUE(Until([&] { return e = v->m_theTextEditor, e && e->isRunning(); }, 10000));
        ASSERT_TRUE(FocusedOn(e->text));
        Type("note");
        ASSERT_TRUE(Until([&] { return e->text->toPlainText() == "note"; }, 10000));
        Keys("Return");
        ASSERT_TRUE(Until([&] {
            return e->m_theOKorNewLine && e->m_theOKorNewLine->isRunning();
        }, 10000));
        ASSERT_TRUE(FocusedOn(e->m_theOKorNewLine->m_ok));
        if (round % 2 == 1) PointerAt(other->m_view->schematicView());
        Keys("Return");
        ASSERT_TRUE(Until([&] { return !e->isRunning(); }, 10000));
        ASSERT_NO_FATAL_FAILURE(KeysStayIn(doc, other));
    }
}

}  // namespace

namespace {

// A click into the other window right after a sheet has ended is the user's choice: that
// window becomes the active one and stays so, and the comment being placed follows into it.
TEST_F(UnderWindowManager, AClickRightAfterTheSheetChoosesTheOtherWindow) {
    ASCdocument *other = nullptr, *doc = nullptr;
    ASSERT_TRUE(SideBySide(other, doc, "texts.asc", RCSheet("")));
    SchematicView* v = doc->m_view->schematicView();
    SchematicView* ov = other->m_view->schematicView();
    PointerInto(doc);
    Keys("t");
    SchTextEditor* e = nullptr;
    ASSERT_TRUE(Until([&] { return e = v->m_theTextEditor, e && e->isRunning(); }, 10000));
    ASSERT_TRUE(FocusedOn(e->text));
    Type("note");
    ASSERT_TRUE(Until([&] { return e->text->toPlainText() == "note"; }, 10000));
    Keys("Return");
    ASSERT_TRUE(Until([&] { return e->m_theOKorNewLine && e->m_theOKorNewLine->isRunning(); },
                      10000));
    ASSERT_TRUE(FocusedOn(e->m_theOKorNewLine->m_ok));
    Keys("Return");
    ASSERT_TRUE(Until([&] { return !e->isRunning(); }, 10000));
    ASSERT_EQ(v->state().m_state & kSchSprites, kSchSprites);
    PointerAt(ov);
    Xdo({"click", "1"});
    ASSERT_TRUE(FocusedOn(ov));
    EXPECT_EQ(ov->state().m_state & kSchSprites, kSchSprites);
    EXPECT_EQ(v->state().m_state, 0u);
    // Still so once the time in which the window manager's own choice is undone has passed.
    QTest::qWait(2000);
    EXPECT_TRUE(IsActive(ov));
    Keys("Escape");
    EXPECT_TRUE(Until([&] { return ov->state().m_state == 0u; }, 10000));
}

}  // namespace

namespace {

// The missing-model question of a run, ten times: a real click on Cancel (where the question
// puts the pointer) stops the run; the next time Return is OK and the run goes on.
TEST_F(UnderWindowManager, MissingModelQuestionTakesReturnAsOK) {
    const fs::path netlist = dir / "switch.cir";
    Write(netlist, "* switch\nV1 a 0 1\nR1 a b 1k\nS1 b 0 a 0 mysw\n.op\n.end\n");
    auto* doc = dynamic_cast<CIRdocument*>(OpenDocument(netlist.string(), "CIRdocument", true));
    ASSERT_TRUE(doc);
    ASSERT_TRUE(windowtest::Place(doc->window(), QRect(200, 60, 700, 500)));
    for (int round = 0; round < 10; round++) {
        const bool cancel = round % 2 == 0;
        SCOPED_TRACE("round " + std::to_string(round) + (cancel ? ", Cancel" : ", Return"));
        doc->RunSimulation();
        const CancelTheQuestionLeft answerLeft{doc};
        WarnMissingModel* q = nullptr;
        ASSERT_TRUE(Until([&] { return q = doc->m_theWarnMissingModel, q && q->isRunning(); },
                          60000));
        ASSERT_TRUE(FocusedOn(q->m_ok));
        if (cancel) {
            PointerAt(q->m_cancel);
            Xdo({"click", "1"});
        } else {
            Keys("Return");
        }
        ASSERT_TRUE(Until([&] { return !q->isRunning(); }, 10000));
        ASSERT_TRUE(Until([&] { return !doc->m_amRunningSPICE && !SpiceIsInUse(); }, 60000));
        EXPECT_EQ(FindOpenDoc((dir / "switch.raw").string(), false) != nullptr, !cancel);
        if (Document* raw = FindOpenDoc((dir / "switch.raw").string(), false)) raw->close();
    }
}

}  // namespace

namespace {

// The title the window manager shows for the sheet of a block: the top sheet's Run, clicked
// through the X server, saves the edited sheet, and the mark goes while its instance stays.
TEST_F(UnderWindowManager, ARunsSaveClearsTheMarkABlocksSheetShows) {
    for (const char* f : {"hier.asc", "stage.asc", "stage.asy"})
        fs::copy(kFixtures + "/schematic/netlist/" + f, dir / f);
    ASCdocument* top = Open(dir / "hier.asc");
    ASSERT_TRUE(top);
    SchematicView* v = top->m_view->schematicView();
    v->state().m_justCreated = false;
    ASSERT_TRUE(windowtest::Place(top->window(), QRect(20, 60, 600, 440)));
    ASSERT_TRUE(Activate(top));
    // The widget point of the middle of a part's body, on the screen.
    auto onScreen = [](SchematicView* view, const char* part) {
        const sSchematic* sch = view->state().m_sch;
        for (uint32_t i = 0; i < sch->nComps; ++i)
            if (strcmp(GetComponentName(&sch->comp[i]), part) == 0) {
                const sComp& c = sch->comp[i];
                const double x = (c.bodyBoundBox[0].x + c.bodyBoundBox[1].x) / 2.0;
                const double y = (c.bodyBoundBox[0].y + c.bodyBoundBox[1].y) / 2.0;
                const SchDrawContext& m = view->context();
                return view->mapToGlobal(QPoint(int(std::lround(m.mx * x + m.bx)),
                                                int(std::lround(view->height() - (m.my * y + m.by)))));
            }
        ADD_FAILURE() << "no part " << part;
        return QPoint();
    };
    // Clicks there once the pointer is at the point and the point stays where it was (the
    // view may still be fitting its sheet to the size the window manager has given).
    auto clickAt = [](const std::function<QPoint()>& where, int times) {
        for (int tries = 0; tries < 5; tries++) {
            const QPoint at = where();
            Xdo({"mousemove", QString::number(at.x()), QString::number(at.y())});
            if (Until([&] { return QCursor::pos() == at; }, 5000) && where() == at) break;
        }
        Xdo({"click", "--repeat", QString::number(times), "--delay", "60", "1"});
    };
    clickAt([&] { return onScreen(v, "U1"); }, 2);
    ASCdocument* sub = nullptr;
    ASSERT_TRUE(Until([&] {
        sub = dynamic_cast<ASCdocument*>(FindOpenDoc((dir / "stage.asc").string(), false));
        return sub && !sub->TopLevel();
    }, 10000));
    ASSERT_TRUE(windowtest::Place(sub->window(), QRect(660, 60, 600, 440)));
    const QString id = Id(sub->window());
    auto shown = [&] { return Xdo({"getwindowname", id}); };
    ASSERT_TRUE(Until([&] { return shown() == "stage.asc -- Instance U1"; }, 10000)) << shown();

    ASSERT_TRUE(Activate(sub));
    SchematicView* sv = sub->m_view->schematicView();
    sv->state().m_justCreated = false;
    QApplication::processEvents();
    PointerAt(sv);
    Keys("F5");
    ASSERT_TRUE(Until([&] { return sv->state().m_state == kSchDeleteMode; }, 10000));
    const uint32_t parts = sub->Schematic()->nComps;
    clickAt([&] { return onScreen(sv, "C1"); }, 1);
    ASSERT_TRUE(Until([&] { return sub->Schematic()->nComps == parts - 1; }, 10000));
    Keys("Escape");
    ASSERT_TRUE(Until([&] { return shown() == "stage.asc -- Instance U1*"; }, 10000)) << shown();

    ASSERT_TRUE(Activate(top));
    clickAt([&] { return top->m_runButton->mapToGlobal(top->m_runButton->rect().center()); }, 1);
    ASSERT_TRUE(Until([&] { return !sub->isDocumentEdited(); }, 10000));
    EXPECT_EQ(sub->window()->windowHandle()->title().toStdString(), "stage.asc -- Instance U1");
    EXPECT_TRUE(Until([&] { return shown() == "stage.asc -- Instance U1"; }, 10000)) << shown();
    WaitForRunEnd();
    EXPECT_EQ(shown(), "stage.asc -- Instance U1");
}

}  // namespace

namespace {

// How the user makes a window whose sheet is up the active one again, after a click into
// another window: a click on it, Alt+Tab, or the window manager's own activation (a pager,
// a task bar: _NET_ACTIVE_WINDOW).
enum class BackBy { kClick, kAltTab, kWindowManager };
const char* Name(BackBy by) {
    switch (by) {
        case BackBy::kClick: return "a click";
        case BackBy::kAltTab: return "Alt+Tab";
        case BackBy::kWindowManager: return "the window manager";
    }
    return "";
}

// The keys a sheet's widgets receive, counted by key.
class KeysSeen : public QObject {
public:
    explicit KeysSeen(QWidget* sheet) : m_sheet(sheet) { qApp->installEventFilter(this); }
    ~KeysSeen() override { qApp->removeEventFilter(this); }
    int count(int key) const { return m_seen.count(key) ? m_seen.at(key) : 0; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        auto* w = qobject_cast<QWidget*>(o);
        if (e->type() == QEvent::KeyPress && w && w->window() == m_sheet)
            m_seen[static_cast<QKeyEvent*>(e)->key()]++;
        return false;
    }

private:
    QWidget* m_sheet;
    std::map<int, int> m_seen;
};

class UnderWindowManagerSheets : public UnderWindowManager {
protected:
    // A point of the owner's window that the sheet does not cover, on the screen.
    static QPoint Uncovered(QWidget* owner, QWidget* sheet) {
        const QRect r = owner->geometry().adjusted(30, 60, -30, -30);
        for (const QPoint& p : {r.bottomLeft(), r.bottomRight(), r.topLeft(), r.topRight()})
            if (!sheet->frameGeometry().contains(p)) return p;
        ADD_FAILURE() << "the sheet covers its window";
        return r.center();
    }
    static void ClickAt(const QPoint& at) {
        Xdo({"mousemove", QString::number(at.x()), QString::number(at.y())});
        Until([&] { return QCursor::pos() == at; }, 5000);
        Xdo({"click", "1"});
    }
    // The keys go to the sheet: the window manager and the program have made it the active
    // window and its focused widget has the keys.
    // The window manager and the program have the sheet active, and the X server sends the
    // keys to it: on a loaded machine the server's focus can follow the program's own by a
    // moment, and a key pressed before it does goes to the window the focus is leaving.
    static bool SheetHasTheKeys(QWidget* sheet) {
        return Until([&] { return IsActive(sheet) && QApplication::focusWidget() &&
                                  QApplication::focusWidget()->window() == sheet &&
                                  Xdo({"getwindowfocus", "-f"}) == Id(sheet).toStdString(); }, 10000);
    }
    // A click into the other window, which becomes the active one, or without one into the
    // desktop, which takes the keys from the program; then the owner is made the active one
    // again the way given, the pointer left where that leaves it. The keys reach the sheet
    // again: a Shift pressed arrives at it.
    static void AwayAndBack(QWidget* owner, QWidget* other, QWidget* sheet, BackBy by) {
        SCOPED_TRACE(std::string("back by ") + Name(by));
        if (other) {
            ClickAt(Uncovered(other, sheet));
            ASSERT_TRUE(Until([&] { return IsActive(other); }, 10000)) << "active " << ActiveWindow();
        } else {
            // The desktop below the windows: the keys leave the program.
            const QRect screen = QGuiApplication::primaryScreen()->geometry();
            ClickAt(QPoint(screen.center().x(), screen.bottom() - 24));
            ASSERT_TRUE(Until([&] { return !QGuiApplication::focusWindow(); }, 10000)) << "active " << ActiveWindow();
        }
        switch (by) {
            case BackBy::kClick: ClickAt(Uncovered(owner, sheet)); break;
            case BackBy::kAltTab: Keys("alt+Tab"); break;
            case BackBy::kWindowManager: Xdo({"windowactivate", Id(owner)}); break;
        }
        ASSERT_TRUE(SheetHasTheKeys(sheet))
            << "active " << ActiveWindow() << ", owner " << Id(owner).toStdString() << ", sheet "
            << Id(sheet).toStdString() << ", X focus " << Xdo({"getwindowfocus", "-f"}) << ", qt focus "
            << (QGuiApplication::focusWindow() ? QGuiApplication::focusWindow()->title().toStdString() : "none");
        KeysSeen seen(sheet);
        Keys("shift");
        EXPECT_TRUE(Until([&] { return seen.count(Qt::Key_Shift) > 0; }, 10000));
    }
    // Every way back, in turn, over the sheet.
    static void EveryWayBack(QWidget* owner, QWidget* other, QWidget* sheet) {
        for (BackBy by : {BackBy::kClick, BackBy::kAltTab, BackBy::kWindowManager})
            ASSERT_NO_FATAL_FAILURE(AwayAndBack(owner, other, sheet, by));
    }
    static QString TextOf(const QLineEdit* field) { return field->text(); }
    static QString TextOf(const QPlainTextEdit* field) { return field->toPlainText(); }
    // Ten times on a sheet beside another: the view's editor opened by the key, the text typed
    // into its field and Return, which asks the question; every way back over the question;
    // then its default button's Return (every second time; the editor ends and the view places
    // what it made) or Escape (back to the field, where Escape ends the editor).
    template <class Editor, class Field, class Question>
    void AskTenTimes(const char* key, const char* typed, Editor* SchematicView::*editor,
                     Field* Editor::*field, Question* Editor::*question,
                     QPushButton* Question::*answer) {
        ASCdocument *other = nullptr, *doc = nullptr;
        ASSERT_TRUE(SideBySide(other, doc, "asked.asc", RCSheet("")));
        SchematicView* v = doc->m_view->schematicView();
        for (int round = 0; round < 10; round++) {
            SCOPED_TRACE("round " + std::to_string(round));
            PointerInto(doc);
            Keys(key);
            Editor* e = nullptr;
            ASSERT_TRUE(Until([&] { return e = v->*editor, e && e->isRunning(); }, 10000));
            ASSERT_TRUE(FocusedOn(e->*field));
            Keys("ctrl+a");
            Type(typed);
            ASSERT_TRUE(Until([&] { return TextOf(e->*field) == typed; }, 10000));
            Keys("Return");
            Question* q = nullptr;
            ASSERT_TRUE(Until([&] { return q = e->*question, q && q->isRunning(); }, 10000));
            ASSERT_TRUE(FocusedOn(q->*answer));
            ASSERT_NO_FATAL_FAILURE(
                EveryWayBack(doc->window(), round % 4 < 2 ? other->window() : nullptr, q));
            const bool yes = round % 2 == 0;
            Keys(yes ? "Return" : "Escape");
            ASSERT_TRUE(Until([&] { return !q->isRunning(); }, 10000));
            if (yes) {
                ASSERT_TRUE(Until([&] { return !e->isRunning(); }, 10000));
                ASSERT_EQ(v->state().m_state & kSchSprites, kSchSprites);
                ASSERT_TRUE(FocusedOn(v)) << "the active window: " << ActiveWindow();
                Keys("Escape");
                ASSERT_TRUE(Until([&] { return v->state().m_state == 0u; }, 10000));
            } else {
                ASSERT_TRUE(FocusedOn(e->*field));
                Keys("Escape");
                ASSERT_TRUE(Until([&] { return !e->isRunning(); }, 10000));
            }
        }
    }
};

// The bus question after F4 and "B[0:2]", ten times: after a click into the other window (or
// into the desktop, every other two tries), the sheet's window made active again by a click,
// Alt+Tab and the window manager, its keys are the question's; the next Return answers it
// (Yes: the label follows the pointer) or Escape (No: back to the name).
TEST_F(UnderWindowManagerSheets, TheBusQuestionTakesTheKeysWhenItsWindowIsActiveAgain) {
    AskTenTimes("F4", "B[0:2]", &SchematicView::m_theNetNameEditor, &NetNameEditor::textField,
                &NetNameEditor::m_theVerifyWantBUSed, &VerifyWantBUSed::m_yesButton);
}

// The text question ("Did you mean OK or a new line?") after "t" and a comment, ten times, as
// the bus question: Return answers OK (the comment follows the pointer), Escape goes back to
// the text.
TEST_F(UnderWindowManagerSheets, TheTextQuestionTakesTheKeysWhenItsWindowIsActiveAgain) {
    AskTenTimes("t", "note", &SchematicView::m_theTextEditor, &SchTextEditor::text,
                &SchTextEditor::m_theOKorNewLine, &SchOKorNewLine::m_ok);
}

// The missing-model question of a netlist's run, ten times, as the bus question: Return is OK
// (the run goes on and its waveform window opens), Escape is Cancel (the run stops).
TEST_F(UnderWindowManagerSheets, TheMissingModelQuestionTakesTheKeysWhenItsWindowIsActiveAgain) {
    ASCdocument* other = OpenSheet("other.asc", "Version 4\nSHEET 1 880 680\n", 20);
    const fs::path netlist = dir / "switch.cir";
    Write(netlist, "* switch\nV1 a 0 1\nR1 a b 1k\nS1 b 0 a 0 mysw\n.op\n.end\n");
    auto* doc = dynamic_cast<CIRdocument*>(OpenDocument(netlist.string(), "CIRdocument", true));
    ASSERT_TRUE(other && doc);
    ASSERT_TRUE(windowtest::Place(doc->window(), QRect(560, 60, 700, 500)));
    for (int round = 0; round < 10; round++) {
        const bool ok = round % 2 == 0;
        SCOPED_TRACE("round " + std::to_string(round));
        doc->RunSimulation();
        const CancelTheQuestionLeft answerLeft{doc};
        WarnMissingModel* q = nullptr;
        ASSERT_TRUE(Until([&] { return q = doc->m_theWarnMissingModel, q && q->isRunning(); },
                          60000));
        ASSERT_TRUE(FocusedOn(q->m_ok));
        ASSERT_NO_FATAL_FAILURE(EveryWayBack(doc->window(), round % 4 < 2 ? other->window() : nullptr, q));
        Keys(ok ? "Return" : "Escape");
        ASSERT_TRUE(Until([&] { return !q->isRunning(); }, 10000));
        ASSERT_TRUE(Until([&] { return !doc->m_amRunningSPICE && !SpiceIsInUse(); }, 60000));
        EXPECT_EQ(FindOpenDoc((dir / "switch.raw").string(), false) != nullptr, ok);
        if (Document* raw = FindOpenDoc((dir / "switch.raw").string(), false)) raw->close();
    }
}

// The component editors (the voltage source's and the resistor's), ten times each, as the bus
// question: Return is OK and sets the value typed, Escape is Cancel and keeps the value.
TEST_F(UnderWindowManagerSheets, TheComponentEditorsTakeTheKeysWhenTheirWindowIsActiveAgain) {
    std::string text = RCSheet("");
    text.replace(text.find("PULSE(0 1 0 1n 1n 5u 10u)"), 25, "1");
    ASCdocument *other = nullptr, *doc = nullptr;
    ASSERT_TRUE(SideBySide(other, doc, "parts.asc", text));
    SchematicView* v = doc->m_view->schematicView();
    ASSERT_TRUE(v->partEditor);
    sSchematic* sch = doc->Schematic();
    for (const char* part : {"V1", "R1"}) {
        int index = -1;
        for (uint32_t i = 0; i < sch->nComps; i++)
            if (strcmp(GetComponentName(&sch->comp[i]), part) == 0) index = int(i);
        ASSERT_GE(index, 0) << part;
        for (int round = 0; round < 10; round++) {
            const bool ok = round % 2 == 0;
            SCOPED_TRACE(std::string(part) + ", round " + std::to_string(round));
            const std::string before = GetAttributeStringByID(&sch->comp[index], ATTR_VALUE);
            ASSERT_TRUE(v->partEditor(index));
            QDialog* editor = OpenPartEditor(*v);
            ASSERT_TRUE(editor && Until([&] { return editor->isVisible(); }, 10000));
            // The editor's value field has the keys.
            QLineEdit* field = nullptr;
            ASSERT_TRUE(Until([&] {
                field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
                return field && field->window() == editor && IsActive(editor);
            }, 10000));
            const std::string value = std::to_string(round + 2);
            Keys("ctrl+a");
            Type(QString::fromStdString(value));
            ASSERT_TRUE(Until([&] { return field->text().toStdString() == value; }, 10000));
            ASSERT_NO_FATAL_FAILURE(EveryWayBack(doc->window(), round % 4 < 2 ? other->window() : nullptr, editor));
            Keys(ok ? "Return" : "Escape");
            ASSERT_TRUE(Until([&] { return !editor->isVisible(); }, 10000));
            EXPECT_EQ(GetAttributeStringByID(&sch->comp[index], ATTR_VALUE), ok ? value : before);
            ASSERT_TRUE(FocusedOn(v));
        }
    }
}

}  // namespace

namespace {

// The application-modal alert and the question before closing an edited document, five times
// each, as the sheets (the other window of the program takes no keys while they are up: the
// user goes to the desktop): the keys are theirs when the window the user was in is active
// again; Return answers them (OK, Save).
TEST_F(UnderWindowManagerSheets, TheAlertsTakeTheKeysWhenAWindowIsActiveAgain) {
    ASCdocument* doc = OpenSheet("alerts.asc", RCSheet(""), 660);
    ASSERT_TRUE(doc && Activate(doc));
    SetAlertHook(nullptr);
    SetSaveQuestionHook(nullptr);
    for (int round = 0; round < 10; round++) {
        const bool alert = round % 2 == 0;
        SCOPED_TRACE("round " + std::to_string(round) + (alert ? ", alert" : ", save question"));
        bool answered = false;
        QTimer::singleShot(0, [&] {
            QPointer<QWidget> box;
            if (Until([&] { return box = QApplication::activeModalWidget(), box && IsActive(box); }, 10000)) {
                EveryWayBack(doc->window(), nullptr, box);
                Keys("Return");
            } else {
                ADD_FAILURE() << "no alert";
            }
            if (!Until([&] { return !box || !box->isVisible(); }, 10000)) {
                ADD_FAILURE() << "Return did not answer";
                box->close();
            }
            answered = true;
        });
        if (alert) {
            ShowAlert("An alert.");
        } else {
            EXPECT_EQ(AskSaveChanges("alerts.asc"), SaveAnswer::kSave);
        }
        EXPECT_TRUE(answered);
        ASSERT_FALSE(HasFatalFailure());
    }
    SetSaveQuestionHook([](const std::string&) { return SaveAnswer::kDontSave; });
}

}  // namespace
