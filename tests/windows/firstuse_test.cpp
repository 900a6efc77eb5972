// The windows of runs as a new user meets them: Halt closes every window a waveform window
// opened for its plot (its dialogs, the cursor readouts, its settings panel) and leaves the
// keys in the window Halt was chosen in; every analysis that plots brings its open waveform
// window forward as it starts; Cancel on a question of the run opens nothing. The checks of
// suites whose names begin with UnderWindowManager run under a real window manager
// (scripts/wmcheck.sh), the keys typed through the X server; elsewhere they skip.
#include "runwindows_env.h"

#include "dialogs/qt/cursorreadout.h"
#include "dialogs/qt/plotexpreditor.h"
#include "dialogs/qt/settingspanel.h"
#include "platform/sheet.h"

#include <QPointer>

namespace {

// A run of a hundred seconds in steps of a microsecond: far longer than any bound below.
const char* const kLongRun = ".tran 0 100 0 1u";

// A resistor and a capacitor driven by a source with an AC magnitude, and the analysis given.
std::string RCNetlist(const std::string& analysis) {
    return "* rc\nV1 in 0 SINE(0 1 10k) AC 1\nR1 in out 1k\nC1 out 0 10n\n" + analysis + "\n.end\n";
}

class FirstUse : public RunWindows {
protected:
    CIRdocument* OpenRC(const std::string& name, const std::string& analysis) {
        return OpenNetlist(name, RCNetlist(analysis));
    }
    // The RC netlist run once from its Run button to its end, and its waveform window with the
    // trace list dismissed; null when no window came.
    RAWdocument* RunToItsWindow(CIRdocument* netlist) {
        Click(netlist->window(), netlist->m_runButton);
        WaitForRunEnd();
        RAWdocument* raw = nullptr;
        if (!Until([&] { return (raw = WaveformWindow("rc.raw")) != nullptr; }, 20000)) return nullptr;
        DismissAddTraces(raw);
        return raw;
    }
    // The run started by the window's Run button and followed by its waveform window, which
    // plots V(out) with a cursor on it.
    RAWdocument* RunAndFollow(QWidget* window, QToolButton* run, const std::string& rawName) {
        Click(window, run);
        if (!Following(rawName)) return nullptr;
        RAWdocument* raw = WaveformWindow(rawName);
        if (!raw) return nullptr;
        DismissAddTraces(raw);
        raw->m_doc.m_view.Xprobe("V(out)");
        return raw;
    }
};

// Stop clicked in the schematic and in the netlist window while the waveform window shows its
// cursor readout and its settings panel: both close with the dialogs, and the run ends.
TEST_F(FirstUse, HaltClosesTheReadoutsAndTheSettingsPanel) {
    ASCdocument* sheet = OpenBlockSheet(kLongRun);
    CIRdocument* netlist = OpenRC("long.cir", kLongRun);
    ASSERT_TRUE(sheet && netlist);
    const auto runs = SheetAndNetlistRuns(sheet, netlist);
    for (const auto& r : runs) {
        SCOPED_TRACE(r.raw);
        RAWdocument* raw = RunAndFollow(r.window, r.run, r.raw);
        ASSERT_TRUE(raw && SpiceIsInUse());
        const CloseWhenDone closing{raw};
        raw->m_readouts->ShowRealCursorReadout();
        raw->m_readouts->ShowCplxCursorReadout();
        OpenSettingsPanel(raw->window(), 0, nullptr, &raw->m_doc);
        Sheet* panel = SettingsPanelOf(raw->window());
        ASSERT_TRUE(panel && panel->isRunning());
        ASSERT_TRUE(raw->m_readouts->m_real->isVisible() && raw->m_readouts->m_cplx->isVisible());
        // The button pressed as the window gives it (its activation is not what is tested).
        StopReturningKeys();
        r.stop->click();
        EXPECT_TRUE(Until([] { return !SpiceIsInUse(); }, 60000));
        EXPECT_FALSE(panel->isRunning());
        EXPECT_FALSE(raw->m_readouts->m_real->isVisible());
        EXPECT_FALSE(raw->m_readouts->m_cplx->isVisible());
        JoinSpiceThread();
    }
}

// A run of every analysis that plots brings its waveform window, open behind the netlist's,
// forward as it starts: the frequency sweeps, the DC sweep and the transfer function as the
// transient does.
TEST_F(FirstUse, EveryAnalysisThatPlotsBringsItsWindowForward) {
    for (const char* analysis : {".ac dec 10 1 1meg", ".dc V1 0 1 0.1", ".noise V(out) V1 dec 10 1 1meg",
                                 ".tf V(out) V1", ".tran 0 1m 0 1u"}) {
        SCOPED_TRACE(analysis);
        CIRdocument* netlist = OpenRC("rc.cir", analysis);
        ASSERT_TRUE(netlist);
        RAWdocument* raw = RunToItsWindow(netlist);
        ASSERT_TRUE(raw);
        Click(netlist->window(), netlist->m_runButton);
        EXPECT_TRUE(Until([&] { return raw->window()->isActiveWindow(); }, 20000));
        WaitForRunEnd();
        raw->close();
        netlist->close();
        QApplication::processEvents();
    }
}

// An operating point plots nothing: its run leaves an open waveform window where it is.
TEST_F(FirstUse, AnOperatingPointLeavesTheWaveformWindowBehind) {
    CIRdocument* netlist = OpenRC("rc.cir", ".tran 0 1m 0 1u");
    ASSERT_TRUE(netlist);
    RAWdocument* raw = RunToItsWindow(netlist);
    ASSERT_TRUE(raw);
    Write(dir / "rc.cir", "* rc\nV1 in 0 1\nR1 in out 1k\nR2 out 0 1k\n.op\n.end\n");
    netlist->ReloadFile();
    Click(netlist->window(), netlist->m_runButton);
    WaitForRunEnd();
    QApplication::processEvents();
    EXPECT_TRUE(netlist->window()->isActiveWindow());
}

// Cancel on the missing-model question of a schematic's run stops the run and opens nothing:
// no log, no waveform window, no message.
TEST_F(FirstUse, CancelOnTheMissingModelQuestionOpensNothing) {
    Write(dir / "switch.asc", "Version 4\nSHEET 1 880 680\nFLAG 0 96 0\nSYMBOL voltage 0 0 R0\n"
                             "SYMATTR InstName V1\nSYMATTR Value 1\nTEXT 0 160 Left 2 !.op\n"
                             "TEXT 0 200 Left 2 !S1 0 N001 N001 0 mysw\n");
    ASCdocument* doc = Open(dir / "switch.asc");
    ASSERT_TRUE(doc);
    doc->RunSimulation();
    WarnMissingModel* q = nullptr;
    ASSERT_TRUE(Until([&] { return q = doc->m_theWarnMissingModel, q && q->isRunning(); }, 60000))
        << (alerts.empty() ? "" : alerts.front());
    q->OnCancel();
    WaitForRunEnd();
    ASSERT_TRUE(Until([&] { return !IamRunningSPICE(doc); }, 10000));
    QApplication::processEvents();
    EXPECT_EQ(FindOpenDoc((dir / "switch.log").string(), false), nullptr);
    EXPECT_EQ(FindOpenDoc((dir / "switch.raw").string(), false), nullptr);
    EXPECT_TRUE(alerts.empty()) << alerts.front();
}

}  // namespace

namespace {

class UnderWindowManagerFirstUse : public UnderWindowManagerRuns {
protected:
    static void Keys(const QString& keys) { Xdo({"key", "--clearmodifiers", keys}); }
    // The window manager makes the window the active one, as a click on its title bar does.
    static bool Activate(QWidget* window) {
        for (int attempt = 0; attempt < 3 && !IsActive(window); attempt++) {
            Xdo({"windowactivate", "--sync", QString::fromStdString(Id(window))});
            Until([&] { return IsActive(window); }, 3000);
        }
        return IsActive(window);
    }
};

// Simulate > Halt chosen by keys in the schematic window while the waveform window has its
// expression editor open, ten times: the editor closes, the run ends, and the schematic window
// keeps the keys (the next key typed reaches it).
TEST_F(UnderWindowManagerFirstUse, HaltFromTheMenuKeepsTheKeysInTheSheet) {
    ASCdocument* doc = OpenBlockSheet(kLongRun);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(windowtest::Place(doc->window(), QRect(20, 60, 600, 440)));
    SchematicView* v = doc->m_view->schematicView();
    for (int round = 0; round < 10; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        ClickThroughX(doc->window(), doc->m_runButton);
        ASSERT_TRUE(Following("lpfblock.raw"));
        RAWdocument* raw = WaveformWindow("lpfblock.raw");
        ASSERT_TRUE(raw);
        DismissAddTraces(raw);
        raw->window()->setGeometry(660, 60, 600, 440);
        raw->m_doc.m_view.Xprobe("V(out)");
        raw->m_dialogs->OpenExpressionEditor(raw->m_doc.m_view.Pane(0), 0, "V(out)", 0);
        Sheet* editor = raw->m_dialogs->m_thePlotExpressionEditor;
        ASSERT_TRUE(editor && editor->isRunning());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
        Until([&] { return IsActive(editor); }, 2000);
        ASSERT_TRUE(Activate(doc->window()));
        v->state().m_justCreated = false;
        Keys("alt+s");
        QMenu* menu = nullptr;
        ASSERT_TRUE(Until([&] { return menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()); }, 10000));
        // Down to Halt, as the user goes, then Return.
        auto onHalt = [&] { return menu->activeAction() && menu->activeAction()->text() == "Halt"; };
        for (int down = 0; down < 4 && !onHalt(); down++) {
            QAction* was = menu->activeAction();
            Keys("Down");
            Until([&] { return menu->activeAction() != was; }, 5000);
        }
        ASSERT_TRUE(onHalt());
        Keys("Return");
        ASSERT_TRUE(Until([] { return !SpiceIsInUse(); }, 60000));
        EXPECT_FALSE(editor->isRunning());
        // The next key reaches the sheet: F3 starts a wire there.
        QTest::qWait(500);
        EXPECT_TRUE(IsActive(doc->window())) << "active " << windowtest::ActiveWindow();
        Keys("F3");
        EXPECT_TRUE(Until([&] { return v->state().m_state != 0u; }, 5000)) << "F3 went elsewhere";
        Keys("Escape");
        Until([&] { return v->state().m_state == 0u; }, 5000);
        JoinSpiceThread();
    }
}

}  // namespace

namespace {

// An AC run of a netlist whose waveform window lies open over it, ten times, with 101 and with
// about 250 000 frequencies in turn: the window comes forward as the run starts, and the next
// key typed ("a", Add Traces) reaches it.
TEST_F(UnderWindowManagerFirstUse, AnACRunBringsItsWindowForwardAtItsStart) {
    CIRdocument* netlist = OpenNetlist("ac.cir", RCNetlist(".ac dec 20 1 100k"));
    ASSERT_TRUE(netlist);
    ASSERT_TRUE(windowtest::Place(netlist->window(), QRect(20, 60, 700, 500)));
    ClickThroughX(netlist->window(), netlist->m_runButton);
    WaitForRunEnd();
    RAWdocument* raw = nullptr;
    ASSERT_TRUE(Until([&] { return (raw = WaveformWindow("ac.raw")) != nullptr; }, 20000));
    ASSERT_TRUE(Until([&] { return raw->m_dialogs->m_theAddTrace && raw->m_dialogs->m_theAddTrace->isRunning(); }, 20000));
    DismissAddTraces(raw);
    raw->m_doc.m_view.Xprobe("V(out)");
    raw->window()->setGeometry(300, 200, 700, 500);
    for (int round = 0; round < 10; round++) {
        const bool large = round % 2 == 1;
        SCOPED_TRACE("round " + std::to_string(round) + (large ? ", 246231 points" : ", 101 points"));
        Write(dir / "ac.cir", RCNetlist(large ? ".ac dec 30779 1 1e8" : ".ac dec 20 1 100k"));
        netlist->ReloadFile();
        ASSERT_TRUE(Activate(netlist->window()));
        ClickThroughX(netlist->window(), netlist->m_runButton);
        EXPECT_TRUE(Until([&] { return IsActive(raw->window()); }, 10000)) << "active " << windowtest::ActiveWindow();
        Keys("a");
        AddTrace* add = nullptr;
        EXPECT_TRUE(Until([&] { return add = raw->m_dialogs->m_theAddTrace, add && add->isRunning(); }, 10000))
            << "the key went elsewhere";
        WaitForRunEnd();
        DismissAddTraces(raw);
        ASSERT_EQ(WaveformWindow("ac.raw"), raw);
    }
}

}  // namespace

