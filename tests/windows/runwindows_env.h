// The fixture of the window tests of runs: a schematic with a block or a netlist opened in a
// fresh folder, their waveform windows found, clicks on Run and Stop, and the question a new
// waveform window asks answered.
#pragma once

#include "schwindows_env.h"

#include "app/windows/cirdocument.h"
#include "app/windows/rawdocument.h"
#include "dialogs/qt/plotmenu.h"
#include "dialogs/qt/tracedialog.h"
#include "viewer/paneengine.h"
#include "viewer/records.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

#include <algorithm>
#include <array>

namespace {

class RunWindows : public Schematics {
protected:
    // The block sheet with its symbol beside it, the transient given; opened and shown.
    ASCdocument* OpenBlockSheet(const std::string& tran = ".tran 0 1m 0 1u") {
        fs::copy(kFixtures + "/windows/lpf.asy", dir / "lpf.asy", fs::copy_options::overwrite_existing);
        std::string text = Read(kFixtures + "/windows/lpfblock.asc");
        const std::string fixed = "!.tran 0 1m 0 1u";
        text.replace(text.find(fixed), fixed.size(), "!" + tran);
        Write(dir / "lpfblock.asc", text);
        ASCdocument* doc = Open(dir / "lpfblock.asc");
        if (doc) doc->window()->show();
        return doc;
    }
    CIRdocument* OpenNetlist(const std::string& name, const std::string& text) {
        Write(dir / name, text);
        auto* doc = dynamic_cast<CIRdocument*>(OpenDocument((dir / name).string(), "CIRdocument", false));
        if (doc) doc->window()->show();
        return doc;
    }
    RAWdocument* WaveformWindow(const std::string& raw) {
        return dynamic_cast<RAWdocument*>(FindOpenDoc((dir / raw).string(), false));
    }
    // The window activated, then a click on its button (Run or Stop). A click into another
    // window is the user's choice, which ends a sheet's taking the keys back to the window it
    // covered; offscreen, where the windows lie on one another and the pointer cannot tell
    // which one was clicked, the test says so itself (under a window manager the pointer does).
    static void Click(QWidget* window, QToolButton* button) {
        StopReturningKeys();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        ASSERT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // The question a new waveform window asks (what to plot) is answered with Cancel.
    static void DismissAddTraces(RAWdocument* raw) {
        if (AddTrace* add = raw->m_dialogs->m_theAddTrace; add && add->isRunning()) add->endSheet(0);
    }
    // The traces of the first pane, sorted.
    static std::vector<std::string> Traces(RAWdocument* raw) {
        std::vector<std::string> names;
        const sPane* pane = raw->m_doc.m_view.m_Npanes ? raw->m_doc.m_view.Pane(0) : nullptr;
        for (int i = 0; pane && i < pane->m_Ntraces; i++) names.push_back(TraceText(pane->m_traces[i]));
        std::sort(names.begin(), names.end());
        return names;
    }
    // The run's window follows it: live points have arrived (false when the run ended first).
    bool Following(const std::string& raw) {
        return Until([&] {
            RAWdocument* w = WaveformWindow(raw);
            return (w && w->m_doc.m_view.m_isRunning() && w->m_doc.m_view.m_liveUpdates > 0) ||
                   !SpiceIsInUse();
        }) && SpiceIsInUse();
    }
};

// Closes the window when the check ends, however it ends: its open dialogs then release the
// run's pause, and the run can end.
struct CloseWhenDone {
    QPointer<RAWdocument> raw;
    ~CloseWhenDone() {
        if (raw && !raw->isClosed()) raw->close();
    }
};

// A run started and halted from a window's toolbar, and the raw file it writes: the
// block schematic's and the netlist's, as the halting tests take both.
struct ToolbarRun {
    QWidget* window;
    QToolButton *run, *stop;
    const char* raw;
};
inline std::array<ToolbarRun, 2> SheetAndNetlistRuns(ASCdocument* sheet, CIRdocument* netlist) {
    return {{{sheet->window(), sheet->m_runButton, sheet->m_stopButton, "lpfblock.raw"},
             {netlist->window(), netlist->m_runButton, netlist->m_stopButton, "long.raw"}}};
}

// Under a window manager (scripts/wmcheck.sh); elsewhere the checks skip.
class UnderWindowManagerRuns : public RunWindows {
protected:
    void SetUp() override {
        RunWindows::SetUp();
        if (qEnvironmentVariableIsEmpty("CORVENA_WINDOW_MANAGER"))
            GTEST_SKIP() << "needs a window manager (scripts/wmcheck.sh)";
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    }
    static std::string Xdo(const QStringList& args) { return windowtest::Xdo(args); }
    static std::string Id(QWidget* w) { return windowtest::XId(w).toStdString(); }
    static bool IsActive(QWidget* w) { return windowtest::IsActive(w); }
    // The window manager activates the window (a click on its title bar), then the pointer
    // clicks the button through the X server.
    static void ClickThroughX(QWidget* window, QToolButton* button) {
        // A window just mapped (a dialog) may take the activation back once: asked again then.
        for (int attempt = 0; attempt < 3 && !IsActive(window); attempt++) {
            Xdo({"windowactivate", "--sync", QString::fromStdString(Id(window))});
            Until([&] { return IsActive(window); }, 3000);
        }
        ASSERT_TRUE(IsActive(window))
            << "active " << windowtest::ActiveWindow() << " wanted " << Id(window) << " qt "
            << (QGuiApplication::focusWindow() ? QGuiApplication::focusWindow()->title().toStdString() : "none");
        ASSERT_TRUE(button->isEnabled());
        const QPoint at = button->mapToGlobal(button->rect().center());
        Xdo({"mousemove", QString::number(at.x()), QString::number(at.y())});
        ASSERT_TRUE(Until([&] { return QCursor::pos() == at; }, 10000));
        // The click has arrived once the button has answered it.
        int clicked = 0;
        const QMetaObject::Connection c =
            QObject::connect(button, &QToolButton::clicked, [&clicked] { clicked++; });
        Xdo({"click", "1"});
        const bool arrived = Until([&] { return clicked > 0; }, 10000);
        QObject::disconnect(c);
        ASSERT_TRUE(arrived);
    }
};

}  // namespace
