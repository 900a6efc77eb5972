// The waveform window during and after the runs of its schematic or netlist: a plotted block
// pin current stays plotted run after run, the first trace list of a run names the block's
// pins, Halt ends a run whose window has a dialog open, a run brings its open window forward,
// and a halted or failed run leaves its window's running state. The checks of suites whose
// names begin with UnderWindowManager run under a real window manager (scripts/wmcheck.sh),
// with the clicks made through the X server; elsewhere they skip.
#include "runwindows_env.h"

#include "app/windows/cirdocument.h"
#include "app/windows/rawdocument.h"
#include "dialogs/qt/axisdialogs.h"
#include "dialogs/qt/plotexpreditor.h"
#include "dialogs/qt/plotmenu.h"
#include "dialogs/qt/tracedialog.h"
#include "platform/sheet.h"
#include "spice/shared/run/runflags.h"
#include "dialogs/qt/cursorreadout.h"
#include "viewer/cursor.h"
#include "viewer/paneengine.h"
#include "viewer/records.h"
#include "waveform/rawdataset.h"

#include <QGuiApplication>
#include <QAction>
#include <QFileDialog>
#include <QPointer>
#include <QTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QWindow>

namespace {

// Sorted.
const std::vector<std::string> kPlotted = {"Ix(U1:IN)", "V(out)"};

// Run after run (the window open, so each run restarts its live plot and reads the data again
// at its end), and after the window is closed and the data file opened again with the plot
// settings saved, the block's pin current stays plotted beside the node voltage.
TEST_F(RunWindows, APlottedBlockPinCurrentStaysPlotted) {
    ASCdocument* doc = OpenBlockSheet();
    ASSERT_TRUE(doc);
    Click(doc->window(), doc->m_runButton);
    WaitForRunEnd();
    RAWdocument* raw = WaveformWindow("lpfblock.raw");
    ASSERT_TRUE(raw);
    DismissAddTraces(raw);
    for (const std::string& t : kPlotted) raw->m_doc.m_view.Xprobe(t.c_str());
    ASSERT_EQ(Traces(raw), kPlotted);
    for (int run = 2; run <= 3; run++) {
        Click(doc->window(), doc->m_runButton);
        WaitForRunEnd();
        raw = WaveformWindow("lpfblock.raw");
        ASSERT_TRUE(raw) << run;
        EXPECT_EQ(Traces(raw), kPlotted) << "run " << run;
    }
    ASSERT_TRUE(raw->saveDocument());
    raw->close();
    QApplication::processEvents();
    std::string error;
    raw = dynamic_cast<RAWdocument*>(OpenCommandLineFile((dir / "lpfblock.raw").string(), &error));
    ASSERT_TRUE(raw) << error;
    EXPECT_EQ(Traces(raw), kPlotted);
    EXPECT_TRUE(alerts.empty()) << alerts.front();
}

// The first waveform window of a run asks what to plot: its list names the block's pin
// currents after the symbol's pins, and picking one plots it.
TEST_F(RunWindows, TheFirstTraceListOfARunNamesTheBlocksPins) {
    ASCdocument* doc = OpenBlockSheet();
    ASSERT_TRUE(doc);
    Click(doc->window(), doc->m_runButton);
    RAWdocument* raw = nullptr;
    ASSERT_TRUE(Until([&] {
        raw = WaveformWindow("lpfblock.raw");
        return raw && raw->m_dialogs->m_theAddTrace && raw->m_dialogs->m_theAddTrace->isRunning();
    }));
    AddTrace* add = raw->m_dialogs->m_theAddTrace;
    const std::vector<std::string> listed = add->m_collection->Content();
    for (const char* pin : {"Ix(U1:IN)", "Ix(U1:OUT)"})
        EXPECT_NE(std::find(listed.begin(), listed.end(), pin), listed.end()) << pin;
    for (const char* port : {"Ix(u1:A)", "Ix(u1:B)"})
        EXPECT_EQ(std::find(listed.begin(), listed.end(), port), listed.end()) << port;
    add->m_expressions->setText("Ix(U1:IN)");
    add->OnOK();
    WaitForRunEnd();
    EXPECT_EQ(Traces(raw), std::vector<std::string>{"Ix(U1:IN)"});
    EXPECT_FALSE(Has("Unknown current requested")) << alerts.front();
}

// A run of a hundred seconds in steps of a microsecond: far longer than any bound below.
const char* const kLongTran = ".tran 0 100 0 1u";
const char* const kLongNetlist =
    "* long\nV1 in 0 SINE(0 1 10k)\nR1 in out 1k\nC1 out 0 10n\n.tran 0 100 0 1u\n.end\n";

// The dialogs of the plot that hold the run's pause while they are open.
enum class Dialog { kHorizontal, kVertical, kExpression };

void OpenDialog(RAWdocument* raw, Dialog which) {
    sPane* pane = raw->m_doc.m_view.Pane(0);
    switch (which) {
        case Dialog::kHorizontal: raw->m_dialogs->OpenHorizontal(pane); break;
        case Dialog::kVertical: raw->m_dialogs->OpenVertical(pane, 0); break;
        case Dialog::kExpression: raw->m_dialogs->OpenExpressionEditor(pane, 0, "V(out)", 0); break;
    }
}

Sheet* OpenSheet(RAWdocument* raw) {
    PlotDialogs* d = raw->m_dialogs.get();
    for (Sheet* s : std::initializer_list<Sheet*>{d->m_theHorizontalPlotLimits, d->m_theVerticalPlotLimits,
                                                  d->m_thePlotExpressionEditor})
        if (s && s->isRunning()) return s;
    return nullptr;
}

// Halt from the schematic's and the netlist's Stop button while the waveform window has an axis
// or expression dialog open: the dialog closes and the run ends without waiting for it; the
// window then no longer counts as running and no longer fits the plot at the end.
TEST_F(RunWindows, HaltWithAPlotDialogOpenEndsTheRun) {
    ASCdocument* sheet = OpenBlockSheet(kLongTran);
    CIRdocument* netlist = OpenNetlist("long.cir", kLongNetlist);
    ASSERT_TRUE(sheet && netlist);
    const auto runs = SheetAndNetlistRuns(sheet, netlist);
    for (const auto& r : runs)
        for (Dialog which : {Dialog::kHorizontal, Dialog::kVertical, Dialog::kExpression}) {
            const std::string what = std::string(r.raw) + " dialog " + std::to_string(int(which));
            Click(r.window, r.run);
            ASSERT_TRUE(Following(r.raw)) << what;
            RAWdocument* raw = WaveformWindow(r.raw);
            ASSERT_TRUE(raw && SpiceIsInUse()) << what;
            const CloseWhenDone closing{raw};
            DismissAddTraces(raw);
            raw->m_doc.m_view.Xprobe("V(out)");
            OpenDialog(raw, which);
            Sheet* dialog = OpenSheet(raw);
            ASSERT_TRUE(dialog) << what;
            ASSERT_GT(GUIpause.load(), 0) << what;
            Click(r.window, r.stop);
            // Before, the run waited for the dialog to close: it never ended here.
            EXPECT_TRUE(Until([] { return !SpiceIsInUse(); }, 60000)) << what;
            EXPECT_FALSE(dialog->isRunning()) << what;
            EXPECT_EQ(GUIpause.load(), 0) << what;
            ASSERT_EQ(WaveformWindow(r.raw), raw) << what;
            EXPECT_FALSE(raw->m_doc.m_view.m_isRunning()) << what;
            EXPECT_FALSE(raw->m_doc.m_view.m_state & (kStateFitAtEnd | kStateLivePoints)) << what;
            EXPECT_TRUE(r.run->isEnabled()) << what;
            JoinSpiceThread();
        }
}

// A stepped run whose second step fails after the first has fed the window: the failure is
// shown and the window leaves its running state.
TEST_F(RunWindows, AFailedRunLeavesItsWindowsRunningState) {
    CIRdocument* doc = OpenNetlist("steps.cir",
                                   "* second step fails\nV1 in 0 SINE(0 1 1k)\nR1 in out {r}\n"
                                   "C1 out 0 100n\n.step param r list 1k 0\n.tran 0 1m 0 1u\n.end\n");
    ASSERT_TRUE(doc);
    Click(doc->window(), doc->m_runButton);
    WaitForRunEnd();
    ASSERT_TRUE(Until([&] { return !doc->m_amRunningSPICE; }, 20000));
    EXPECT_TRUE(Has("Resistance must not be zero"));
    RAWdocument* raw = WaveformWindow("steps.raw");
    ASSERT_TRUE(raw);
    EXPECT_FALSE(raw->m_doc.m_view.m_isRunning());
    EXPECT_FALSE(raw->m_doc.m_view.m_state & (kStateFitAtEnd | kStateLivePoints));
    // No pause is taken for a run that is over.
    raw->m_doc.m_view.PauseGUI();
    EXPECT_EQ(GUIpause.load(), 0);
    raw->m_doc.m_view.ReleaseGUI();
}

// A run of a schematic and of a netlist whose waveform window is open behind their own window
// brings that window forward.
TEST_F(RunWindows, ARunBringsItsOpenWaveformWindowForward) {
    ASCdocument* sheet = OpenBlockSheet();
    CIRdocument* netlist = OpenNetlist("rc.cir", "* rc\nV1 in 0 SINE(0 1 1k)\nR1 in out 1k\n"
                                                 "C1 out 0 100n\n.tran 0 1m 0 1u\n.end\n");
    ASSERT_TRUE(sheet && netlist);
    const struct {
        QWidget* window;
        QToolButton* run;
        const char* raw;
    } runs[] = {{sheet->window(), sheet->m_runButton, "lpfblock.raw"},
                {netlist->window(), netlist->m_runButton, "rc.raw"}};
    for (const auto& r : runs) {
        Click(r.window, r.run);
        WaitForRunEnd();
        RAWdocument* raw = WaveformWindow(r.raw);
        ASSERT_TRUE(raw) << r.raw;
        DismissAddTraces(raw);
        Click(r.window, r.run);
        EXPECT_TRUE(Until([&] { return raw->window()->isActiveWindow(); }, 60000)) << r.raw;
        WaitForRunEnd();
    }
}

// ---- Under a window manager -----------------------------------------------------------------

// The sheet run three times by clicks on its Run button, the waveform window with the block's
// pin current plotted: the current stays plotted, and each run brings the window forward.
TEST_F(UnderWindowManagerRuns, ThreeRunsKeepThePinCurrentAndBringTheWindowForward) {
    ASCdocument* doc = OpenBlockSheet();
    ASSERT_TRUE(doc);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(doc->window()));
    ClickThroughX(doc->window(), doc->m_runButton);
    WaitForRunEnd();
    RAWdocument* raw = nullptr;
    ASSERT_TRUE(Until([&] { return (raw = WaveformWindow("lpfblock.raw")) != nullptr; }, 20000));
    ASSERT_TRUE(Until([&] { return raw->m_dialogs->m_theAddTrace && raw->m_dialogs->m_theAddTrace->isRunning(); }, 20000));
    DismissAddTraces(raw);
    for (const std::string& t : kPlotted) raw->m_doc.m_view.Xprobe(t.c_str());
    for (int run = 2; run <= 3; run++) {
        ClickThroughX(doc->window(), doc->m_runButton);
        EXPECT_TRUE(Until([&] { return IsActive(raw->window()); }, 60000)) << "run " << run;
        WaitForRunEnd();
        ASSERT_EQ(WaveformWindow("lpfblock.raw"), raw);
        EXPECT_EQ(Traces(raw), kPlotted) << "run " << run;
    }
}

// Stop clicked in the schematic window while the waveform window has its axis dialog open:
// the run ends, the dialog is gone and the window leaves its running state.
TEST_F(UnderWindowManagerRuns, StopWithTheAxisDialogOpenEndsTheRun) {
    ASCdocument* doc = OpenBlockSheet(kLongTran);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(doc->window()));
    ClickThroughX(doc->window(), doc->m_runButton);
    ASSERT_TRUE(Following("lpfblock.raw"));
    RAWdocument* raw = WaveformWindow("lpfblock.raw");
    ASSERT_TRUE(raw && SpiceIsInUse());
    const CloseWhenDone closing{raw};
    DismissAddTraces(raw);
    raw->m_doc.m_view.Xprobe("V(out)");
    OpenDialog(raw, Dialog::kHorizontal);
    Sheet* dialog = OpenSheet(raw);
    ASSERT_TRUE(dialog);
    // The dialog is up when Stop is clicked (the window manager may or may not activate it).
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    Until([&] { return IsActive(dialog); }, 2000);
    ClickThroughX(doc->window(), doc->m_stopButton);
    EXPECT_TRUE(Until([] { return !SpiceIsInUse(); }, 60000));
    EXPECT_FALSE(dialog->isRunning());
    EXPECT_FALSE(raw->m_doc.m_view.m_isRunning());
    EXPECT_TRUE(doc->m_runButton->isEnabled());
}

}  // namespace

// A netlist whose raw file is a link to /dev/null: the run ends with a message that names
// the file (its data cannot be read back), never with an internal error.
TEST_F(RunWindows, ARawFileThatCannotBeReadBackIsNamed) {
    CIRdocument* doc = OpenNetlist("null.cir", "* rc\nV1 in 0 SINE(0 1 1k)\nR1 in out 1k\n"
                                               "C1 out 0 100n\n.tran 0 1m 0 1u\n.end\n");
    ASSERT_TRUE(doc);
    fs::create_symlink("/dev/null", dir / "null.raw");
    Click(doc->window(), doc->m_runButton);
    WaitForRunEnd();
    ASSERT_TRUE(Until([&] { return !doc->m_amRunningSPICE; }, 20000));
    const std::string log = Read(dir / "null.log");
    EXPECT_EQ(log.find("Internal Error"), std::string::npos) << log;
    const std::string named = "The raw file \"" + (dir / "null.raw").string() + "\" cannot be read back";
    EXPECT_NE(log.find(named), std::string::npos) << log;
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].find(named), 0u) << alerts[0];
}

// Control-L typed in a new netlist window whose log does not exist yet says so, wherever the
// window has put the keyboard focus.
TEST_F(UnderWindowManagerRuns, ControlLWithoutALogSaysSo) {
    CIRdocument* doc = OpenNetlist("nolog.cir", "* rc\nV1 in 0 1\nR1 in 0 1k\n.op\n.end\n");
    ASSERT_TRUE(doc);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(doc->window()));
    Xdo({"windowactivate", "--sync", QString::fromStdString(Id(doc->window()))});
    ASSERT_TRUE(Until([&] { return IsActive(doc->window()); }, 10000));
    const std::string expected = "Could not find file\n\n\"" + (dir / "nolog.log").string() + "\"";
    for (QWidget* focus : {static_cast<QWidget*>(nullptr), static_cast<QWidget*>(doc->m_searchField)}) {
        alerts.clear();
        if (focus) focus->setFocus();
        QApplication::processEvents();
        Xdo({"key", "--clearmodifiers", "ctrl+l"});
        EXPECT_TRUE(Until([&] { return Has(expected); }, 10000)) << (focus ? "search field" : "as opened");
    }
}

// Answers the next file panel with the path, typed into its name field and accepted, as a user
// does; gives up after 10 s.
std::unique_ptr<QTimer> AnswerNextPanel(const fs::path& path) {
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(10);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    QTimer* t = timer.get();
    QObject::connect(t, &QTimer::timeout, [t, path, end] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            if (std::chrono::steady_clock::now() > end) t->stop();
            return;
        }
        t->stop();
        if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit"))
            name->setText(QString::fromLocal8Bit(path.c_str()));
        static_cast<QDialog*>(dialog)->accept();
    });
    timer->start();
    return timer;
}

// The waveform window's File > Open opens what the other windows open (a schematic, another
// data file), applies a plot settings file to its own plot, and says so when it cannot.
TEST_F(RunWindows, TheWaveformWindowsOpenOpensAnyFile) {
    fs::copy(kFixtures + "/viewer/flat5.raw", dir / "flat5.raw");
    fs::copy(kFixtures + "/viewer/lowpass.raw", dir / "lowpass.raw");
    std::string error;
    auto* raw = dynamic_cast<RAWdocument*>(OpenCommandLineFile((dir / "flat5.raw").string(), &error));
    ASSERT_TRUE(raw) << error;
    // The new window asks what to plot.
    ASSERT_TRUE(Until([&] { return raw->m_dialogs->m_theAddTrace && raw->m_dialogs->m_theAddTrace->isRunning(); }, 10000));
    DismissAddTraces(raw);
    raw->m_doc.m_view.Xprobe(raw->m_doc.FirstTraceName());
    ASSERT_TRUE(raw->saveDocument());
    const std::vector<std::string> plotted = Traces(raw);
    ASSERT_EQ(plotted.size(), 1u);
    Write(dir / "foreign.plt", "[AC Analysis]\n{\n   Npanes: 1\n}\n");
    Write(dir / "bad.raw", "no data here\n");
    Write(dir / "lpfblock.asc", Read(kFixtures + "/windows/lpfblock.asc"));
    fs::copy(kFixtures + "/windows/lpf.asy", dir / "lpf.asy");

    QAction* open = nullptr;
    for (QAction* a : raw->window()->findChild<QMenuBar*>()->actions().first()->menu()->actions())
        if (a->text() == "Open...") open = a;
    ASSERT_TRUE(open);
    const struct {
        const char* file;
        const char* opened;  // the type of the window it opens, or null
        const char* alert;   // the start of the alert, or null
    } cases[] = {{"lpfblock.asc", "ASCdocument", nullptr},
                 {"lowpass.raw", "RAWdocument", nullptr},
                 {"flat5.plt", nullptr, nullptr},
                 {"foreign.plt", nullptr, "The plot settings could not be read from"},
                 {"bad.raw", nullptr, "Trouble opening file"}};
    for (const auto& c : cases) {
        alerts.clear();
        DestroyTraces(raw->m_doc.m_view.Pane(0));
        const std::unique_ptr<QTimer> answer = AnswerNextPanel(dir / c.file);
        open->trigger();
        EXPECT_FALSE(answer->isActive()) << c.file << ": no file panel";
        Document* opened = FindOpenDoc((dir / c.file).string(), false);
        if (c.opened) {
            ASSERT_TRUE(opened) << c.file;
            EXPECT_STREQ(opened->typeName(), c.opened) << c.file;
            // A new waveform window asks what to plot; the window goes again.
            if (auto* other = dynamic_cast<RAWdocument*>(opened)) {
                ASSERT_TRUE(Until([&] { return other->m_dialogs->m_theAddTrace && other->m_dialogs->m_theAddTrace->isRunning(); }, 10000));
                DismissAddTraces(other);
            }
            opened->close();
        } else {
            EXPECT_FALSE(opened) << c.file;
        }
        if (c.alert) {
            ASSERT_EQ(alerts.size(), 1u) << c.file;
            EXPECT_EQ(alerts[0].find(c.alert), 0u) << alerts[0];
            // The file is named once.
            const size_t named = alerts[0].find(c.file);
            EXPECT_NE(named, std::string::npos) << alerts[0];
            EXPECT_EQ(alerts[0].find(c.file, named + 1), std::string::npos) << alerts[0];
        } else {
            EXPECT_TRUE(alerts.empty()) << c.file << ": " << alerts.front();
        }
        // Only a plot settings file that reads changes this window's plot.
        EXPECT_EQ(Traces(raw), std::string(c.file) == "flat5.plt" ? plotted : std::vector<std::string>{})
            << c.file;
    }
}

// The blocks of a top-level schematic that stand for sheets name their pin currents after
// their symbol's pins as a subcircuit block does: Ix(U1:IN), never the simulator's Ix(u1:IN).
TEST_F(RunWindows, ASheetBlocksPinCurrentsTakeTheSymbolsPinNames) {
    for (const char* f : {"hier.asc", "stage.asc", "stage.asy"})
        fs::copy(kFixtures + "/schematic/netlist/" + f, dir / f);
    std::string text = Read(dir / "hier.asc");
    text.replace(text.find("!.op"), 4, "!.tran 0 10u 0 10n");
    Write(dir / "hier.asc", text);
    ASCdocument* top = Open(dir / "hier.asc");
    ASSERT_TRUE(top);
    top->window()->show();
    Click(top->window(), top->m_runButton);
    WaitForRunEnd();
    RAWdocument* raw = WaveformWindow("hier.raw");
    ASSERT_TRUE(raw && raw->m_doc.m_rawSimData);
    const CRawSimDataSet* data = raw->m_doc.m_rawSimData;
    std::vector<std::string> currents;
    for (uint32_t v = 1; v < data->m_nVars; v++)
        if (strncmp(data->m_vars[v].displayName, "Ix(", 3) == 0) currents.push_back(data->m_vars[v].displayName);
    std::sort(currents.begin(), currents.end());
    EXPECT_EQ(currents, (std::vector<std::string>{"Ix(U1:IN)", "Ix(U1:OUT)", "Ix(U2:IN)", "Ix(U2:OUT)"}));
    for (const char* c : {"Ix(U1:IN)", "Ix(U2:OUT)"}) EXPECT_TRUE(raw->m_doc.IsPlotable(c)) << c;
}

namespace {

// The window manager's list of the windows it manages holds the window, or the X server
// shows it mapped.
bool ManagedOrMapped(QWidget* w) {
    const QString id = windowtest::XId(w);
    QProcess list;
    list.start("xprop", {"-root", "_NET_CLIENT_LIST"});
    list.waitForFinished(10000);
    bool listed = false;
    for (const QString& item : QString::fromLatin1(list.readAllStandardOutput()).split(QRegularExpression("[,#\\s]+")))
        if (item.startsWith("0x") && item.mid(2).toULongLong(nullptr, 16) == id.toULongLong()) listed = true;
    QProcess info;
    info.start("xwininfo", {"-id", id});
    info.waitForFinished(10000);
    return listed || QString::fromLatin1(info.readAllStandardOutput()).contains("IsViewable");
}

// Halt by the Stop button and by Simulate > Halt, five times each from the schematic's and the
// netlist's window, with the cursor readout of the running waveform window open: the readout
// goes and stays gone: for a second after the run's end neither the window manager lists it
// nor is it mapped. A click on a trace label (which attaches the cursors and brings their
// readout forward) shows it again.
TEST_F(UnderWindowManagerRuns, HaltWithdrawsTheCursorReadoutForGood) {
    ASCdocument* sheet = OpenBlockSheet(kLongTran);
    CIRdocument* netlist = OpenNetlist("long.cir", kLongNetlist);
    ASSERT_TRUE(sheet && netlist);
    ASSERT_TRUE(windowtest::Place(sheet->window(), QRect(20, 60, 600, 440)));
    ASSERT_TRUE(windowtest::Place(netlist->window(), QRect(660, 60, 600, 440)));
    const auto runs = SheetAndNetlistRuns(sheet, netlist);
    for (int round = 0; round < 20; round++) {
        const ToolbarRun& r = runs[round % 2];
        const bool button = round / 2 % 2 == 0;
        SCOPED_TRACE(std::string(r.raw) + ", round " + std::to_string(round) +
                     (button ? ", Stop" : ", Simulate > Halt"));
        ClickThroughX(r.window, r.run);
        ASSERT_TRUE(Following(r.raw));
        RAWdocument* raw = WaveformWindow(r.raw);
        ASSERT_TRUE(raw);
        DismissAddTraces(raw);
        RawView& view = raw->m_doc.m_view;
        if (!view.Pane(0)->m_Ntraces) view.Xprobe("V(out)");
        // The trace drawn with the points that have come so far, then the label's click: the
        // cursor attached, the readout brought forward.
        const uint64_t updates = view.m_liveUpdates;
        ASSERT_TRUE(Until([&] { return view.m_liveUpdates > updates + 2; }, 60000));
        ChangeCursorActivation(view.Pane(0), 0, 0);
        view.m_mouse.m_readoutsToFront();
        QWidget* readout = raw->m_readouts->m_real.data();
        ASSERT_TRUE(readout && Until([&] { return readout->isVisible() && ManagedOrMapped(readout); }, 10000));
        const uint64_t shown = view.m_liveUpdates;
        ASSERT_TRUE(Until([&] { return view.m_liveUpdates > shown + 2; }, 60000));
        ASSERT_TRUE(view.Pane(0)->m_cursors[0].m_state & kCursorOn);
        if (button) {
            ClickThroughX(r.window, r.stop);
        } else {
            auto* halt = r.window->findChild<QAction*>("HaltSimulation:");
            ASSERT_TRUE(halt && halt->isEnabled());
            halt->trigger();
        }
        WaitForRunEnd();
        ASSERT_EQ(WaveformWindow(r.raw), raw);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < end) {
            ASSERT_FALSE(readout->isVisible());
            ASSERT_FALSE(ManagedOrMapped(readout));
            Until([] { return false; }, 50);
        }
        EXPECT_TRUE(view.Pane(0)->m_cursors[0].m_state & kCursorOn) << "the cursor stays";
    }
}

}  // namespace
