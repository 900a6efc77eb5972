// A schematic's and a netlist's runs and their waveform window, driven through the windows:
// the alert when live plotting cannot start, a block instance's pin currents under its
// symbol's pin names, the run that closing the waveform window halts, and the FFT and
// impulse-response files of the window that closing the sheet takes with its other companions.
#include "schwindows_env.h"

#include "app/windows/cirdocument.h"
#include "app/windows/rawdocument.h"
#include "dialogs/qt/fftdialogs.h"
#include "dialogs/qt/plotmenu.h"
#include "dialogs/qt/tracedialog.h"
#include "spice/shared/run/runflags.h"
#include "viewer/qt/plotwidget.h"
#include "waveform/rawdataset.h"

#include <QListWidget>
#include <QPushButton>
#include <QWindow>

namespace {

// A waveform viewer that cannot read the data file it is given.
class UnreadableWaveforms : public RAWdocument {
public:
    bool readFromFile(const std::string&, std::string* error) override {
        if (error) *error = "The data file cannot be read.";
        return false;
    }
};

// While it lives, the program's waveform windows cannot read their data.
struct ViewerCannotRead {
    ViewerCannotRead() {
        DocumentController::shared().registerType("RAWdocument", [] { return new UnreadableWaveforms; });
    }
    ~ViewerCannotRead() {
        DocumentController::shared().registerType("RAWdocument", [] { return new RAWdocument; });
    }
};

class SheetWaveforms : public Schematics {
protected:
    // The block sheet, its symbol beside it, with the transient given; opened.
    ASCdocument* OpenBlockSheet(const std::string& tran) {
        fs::copy(kFixtures + "/windows/lpf.asy", dir / "lpf.asy");
        std::string text = Read(kFixtures + "/windows/lpfblock.asc");
        const std::string fixed = "!.tran 0 1m 0 1u";
        text.replace(text.find(fixed), fixed.size(), "!" + tran);
        Write(dir / "lpf.asc", text);
        return Open(dir / "lpf.asc");
    }
    // The window activated as the window system does it, then a click on its Run button.
    static void ClickRun(QWidget* window, QToolButton* run) {
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        ASSERT_TRUE(run->isEnabled());
        QTest::mouseClick(run, Qt::LeftButton);
    }
    RAWdocument* WaveformWindow(const fs::path& raw) {
        return dynamic_cast<RAWdocument*>(FindOpenDoc(raw.string(), false));
    }
    static const sVariableProperties* Variable(const RAWdocument* raw, const char* shown) {
        const CRawSimDataSet* data = raw->m_doc.m_rawSimData;
        for (uint32_t v = 0; data && v < data->m_nVars; v++)
            if (data->m_vars[v].displayName && strcmp(data->m_vars[v].displayName, shown) == 0)
                return &data->m_vars[v];
        return nullptr;
    }
    // The pin currents of U1 are shown under the pins of its symbol, never under the ports
    // of the subcircuit it stands for, and plot by those names.
    static void ExpectPinNames(RAWdocument* raw) {
        ASSERT_TRUE(raw && raw->m_doc.m_rawSimData);
        for (const char* pin : {"Ix(U1:IN)", "Ix(U1:OUT)"}) {
            const sVariableProperties* v = Variable(raw, pin);
            ASSERT_TRUE(v) << pin;
            EXPECT_TRUE(v->annotated) << pin;
        }
        for (const char* port : {"Ix(u1:A)", "Ix(u1:B)"}) EXPECT_FALSE(Variable(raw, port)) << port;
        EXPECT_STREQ(Variable(raw, "Ix(U1:IN)")->lookupName, "u1:in");
        EXPECT_TRUE(raw->m_doc.IsPlotable("Ix(U1:IN)"));
    }
};

// A schematic's run and a netlist's run whose waveform window cannot open: each says that
// live plotting cannot start, once, and still runs to its end.
TEST_F(SheetWaveforms, LivePlottingThatCannotStartSaysSo) {
    ASCdocument* sheet = OpenRC("rc.asc", "TEXT 0 160 Left 2 !.tran 0 1m 0 1u\n");
    Write(dir / "rc2.cir", "* rc\nV1 in 0 SINE(0 1 1k)\nR1 in out 1k\nC1 out 0 100n\n.tran 0 1m 0 1u\n.end\n");
    auto* netlist = dynamic_cast<CIRdocument*>(OpenDocument((dir / "rc2.cir").string(), "CIRdocument", false));
    ASSERT_TRUE(sheet && netlist);
    ViewerCannotRead unreadable;
    const struct {
        QWidget* window;
        QToolButton* run;
        const char* log;
    } runs[] = {{sheet->window(), sheet->m_runButton, "rc.log"},
                {netlist->window(), netlist->m_runButton, "rc2.log"}};
    for (const auto& r : runs) {
        alerts.clear();
        ClickRun(r.window, r.run);
        WaitForRunEnd();
        EXPECT_EQ(std::count(alerts.begin(), alerts.end(), "Can't start marching waves"), 1) << r.log;
        EXPECT_EQ(DoMarchWaves.load(), 0) << r.log;
        EXPECT_NE(Read(dir / r.log).find("Total elapsed time"), std::string::npos) << r.log;
    }
}

// The pin currents of a block instance take its symbol's pin names in the window a run opens,
// after the run has read the data again at its end, and in a window the user opens on the
// data file while the sheet is open.
TEST_F(SheetWaveforms, ABlocksPinCurrentsShowUnderItsSymbolsPinNames) {
    ASCdocument* doc = OpenBlockSheet(".tran 0 1m 0 1u");
    ASSERT_TRUE(doc);
    ClickRun(doc->window(), doc->m_runButton);
    WaitForRunEnd();
    RAWdocument* raw = nullptr;
    ASSERT_TRUE(Until([&] { return (raw = WaveformWindow(dir / "lpf.raw")) != nullptr; }, 20000));
    EXPECT_EQ(raw->Circuit(), doc);
    ExpectPinNames(raw);
    // The raw file names the subcircuit's own ports.
    EXPECT_NE(Read(dir / "lpf.raw").find("Ix(u1:A)"), std::string::npos);

    raw->close();
    QApplication::processEvents();
    std::string error;
    raw = dynamic_cast<RAWdocument*>(OpenCommandLineFile((dir / "lpf.raw").string(), &error));
    ASSERT_TRUE(raw) << error;
    EXPECT_EQ(raw->Circuit(), doc);
    ExpectPinNames(raw);
    EXPECT_TRUE(alerts.empty()) << alerts.front();
}

// Closing the waveform window as the window system does, while the run feeds it, halts the
// run of its schematic and of its netlist. The schematic's block pins are named while it runs.
TEST_F(SheetWaveforms, ClosingTheWaveformWindowHaltsTheRun) {
    // A hundred seconds of a 10 kHz sine in steps of a microsecond: a run far longer than the
    // bound below on any machine.
    ASCdocument* sheet = OpenBlockSheet(".tran 0 100 0 1u");
    Write(dir / "long.cir", "* long\nV1 in 0 SINE(0 1 10k)\nR1 in out 1k\nC1 out 0 10n\n.tran 0 100 0 1u\n.end\n");
    auto* netlist = dynamic_cast<CIRdocument*>(OpenDocument((dir / "long.cir").string(), "CIRdocument", false));
    ASSERT_TRUE(sheet && netlist);
    const struct {
        Document* doc;
        QToolButton* run;
        const char* raw;
    } runs[] = {{sheet, sheet->m_runButton, "lpf.raw"}, {netlist, netlist->m_runButton, "long.raw"}};
    for (const auto& r : runs) {
        ClickRun(r.doc->window(), r.run);
        RAWdocument* raw = nullptr;
        ASSERT_TRUE(Until([&] {
            raw = WaveformWindow(dir / r.raw);
            return (raw && raw->m_doc.m_view.m_liveUpdates > 0) || !SpiceIsInUse();
        })) << r.raw;
        ASSERT_TRUE(raw && SpiceIsInUse()) << r.raw;
        EXPECT_EQ(raw->Circuit(), r.doc);
        // The window that follows the run already shows the block's pins by their names.
        if (r.doc == sheet) ExpectPinNames(raw);
        raw->window()->close();
        EXPECT_TRUE(Until([] { return !SpiceIsInUse(); }, 60000)) << r.raw;
        EXPECT_EQ(WaveformWindow(dir / r.raw), nullptr);
        JoinSpiceThread();
    }
    EXPECT_FALSE(netlist->m_amRunningSPICE);
    EXPECT_TRUE(sheet->m_runButton->isEnabled());
}

// The spectrum of a transient and the impulse response of an AC run, made with the waveform
// window's FFT command, go when their sheet closes, like the run's other files; a file of that
// kind that this program did not write stays.
TEST_F(SheetWaveforms, ClosingTheSheetTakesTheFilesItsWaveformWindowWrote) {
    const struct {
        const char* analysis;
        const char* made;
        const char* left;
    } cases[] = {{"!.tran 0 1m 0 1u", "rc.fft", "rc.imp"}, {"!.ac dec 20 10 1meg", "rc.imp", "rc.fft"}};
    for (const auto& c : cases) {
        Write(dir / c.left, "the user's own file\n");
        ASCdocument* doc = OpenRC("rc.asc", std::string("TEXT 0 160 Left 2 ") + c.analysis + "\n");
        ASSERT_TRUE(doc);
        ClickRun(doc->window(), doc->m_runButton);
        WaitForRunEnd();
        RAWdocument* raw = nullptr;
        ASSERT_TRUE(Until([&] { return (raw = WaveformWindow(dir / "rc.raw")) != nullptr; }, 20000));
        // The question a new window asks is answered first.
        if (AddTrace* add = raw->m_dialogs->m_theAddTrace; add && add->isRunning()) add->endSheet(0);
        raw->m_doc.m_view.Xprobe("V(out)");
        QWidget* w = raw->window();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        QAction* fft = nullptr;
        for (QAction* m : w->findChild<QMenuBar*>()->actions())
            if (m->menu() && m->text().remove('&') == "View")
                for (QAction* a : m->menu()->actions())
                    if (a->text() == "FFT") fft = a;
        ASSERT_TRUE(fft);
        raw->m_window->validateMenus();
        ASSERT_TRUE(fft->isEnabled()) << c.analysis;
        fft->trigger();
        FftSheet* sheet = raw->m_dialogs->m_theSelectDFFT;
        if (!sheet || !sheet->isRunning()) sheet = raw->m_dialogs->m_theSelectCplxDFFT;
        ASSERT_TRUE(sheet && sheet->isRunning()) << c.analysis;
        sheet->m_NpointsField->setText("1024");
        QTest::mouseClick(sheet->m_OKbutton, Qt::LeftButton);
        ASSERT_TRUE(Until([&] { return FindOpenDoc((dir / c.made).string(), false) != nullptr; }, 20000))
            << c.made;
        EXPECT_TRUE(fs::exists(dir / c.made));

        doc->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(doc->window()));
        doc->window()->close();
        QApplication::processEvents();
        for (const char* f : {"rc.raw", "rc.log", c.made}) EXPECT_FALSE(fs::exists(dir / f)) << f;
        EXPECT_EQ(FindOpenDoc((dir / c.made).string(), false), nullptr);
        EXPECT_EQ(Read(dir / c.left), "the user's own file\n");
        fs::remove(dir / c.left);
    }
    EXPECT_TRUE(alerts.empty()) << alerts.front();
}

}  // namespace
