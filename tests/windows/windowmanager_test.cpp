// Keys and activation under a real window manager (scripts/wmcheck.sh runs these under openbox
// on a virtual X server; elsewhere they skip): the keys are typed through the X server, which
// hands them to the window the window manager made active, and the windows are activated by
// the window manager. A question over a sheet, answered by its default button, leaves the keys
// in the window the sheets covered, also when another schematic window is open beside it.
#include "schwindows_env.h"

#include "app/windows/cirdocument.h"
#include "editors/qt/schematicview.h"
#include "editors/qt/schsheets.h"
#include "schematic/attributes.h"

#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>
#include <QWindow>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>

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
    ASCdocument* other = OpenSheet("other.asc", "Version 4\nSHEET 1 880 680\n", 20);
    ASCdocument* doc = OpenSheet("labels.asc", RCSheet(""), 660);
    ASSERT_TRUE(other && doc && Activate(other) && Activate(doc));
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
    ASCdocument* other = OpenSheet("other.asc", "Version 4\nSHEET 1 880 680\n", 20);
    ASCdocument* doc = OpenSheet("texts.asc", RCSheet(""), 660);
    ASSERT_TRUE(other && doc && Activate(other) && Activate(doc));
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
    ASCdocument* other = OpenSheet("other.asc", "Version 4\nSHEET 1 880 680\n", 20);
    ASCdocument* doc = OpenSheet("texts.asc", RCSheet(""), 660);
    ASSERT_TRUE(other && doc && Activate(other) && Activate(doc));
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
        struct Answer {  // a failed step leaves no run waiting for its answer
            CIRdocument* doc;
            ~Answer() {
                if (doc->m_theWarnMissingModel && doc->m_theWarnMissingModel->isRunning())
                    doc->m_theWarnMissingModel->OnCancel();
            }
        } answerLeft{doc};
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
