// The waveform document of the windowed program: a data file (.raw, .fft, .imp) opened in a
// window with its plot view and a status line. The data file is never written; saving stores
// the plot settings.
#pragma once

#include "platform/document.h"
#include "spice/shared/run/message.h"
#include "viewer/probesink.h"
#include "viewer/waveformdoc.h"

#include <memory>
#include <string>

class CursorReadouts;
class DocumentWindow;
class PlotDialogs;
class PlotWidget;
class QLabel;

// The schematic of the run probes through it: a probed name becomes a trace of the active pane.
class RAWdocument : public Document, public ProbeSink {
public:
    RAWdocument();
    ~RAWdocument() override;
    const char* typeName() const override { return "RAWdocument"; }
    bool readFromFile(const std::string& path, std::string* error) override;
    std::string writeToFile(const std::string& path) override;
    void makeWindow() override;
    QWidget* window() const override;
    void ClearGUIpauses() override { m_doc.m_view.ClearGUIpauses(); }
    void ReloadFile() override;
    void Xprobe(const std::string& expression, ProbeTrace trace) override { m_probeSink.Xprobe(expression, trace); }
    void close() override;

    void SetStatusBar(const char* text);
    bool saveDocumentAs() override;
    // The plot as last drawn (without cursors) on the clipboard.
    void PasteBitmapToPasteboard();

    // Live points of a run into this window, for the simulator's messages 1 (the run starts
    // writing its data file: read again as far as written) and 2 (a window of new points). Both
    // answer the points the data set holds and stop the live feed (DoMarchWaves 0) when the
    // window cannot follow; a null window answers 0 and stops it. tmax: the run's transient
    // stop time.
    static void MarchInit(RAWdocument* raw, const std::string& rawPath, WindowsMessage* message);
    static void MarchUpdate(RAWdocument* raw, WindowsMessage* message, double tmax);
    // The run ended: the data file read again (the window closes when it is gone) and the plot
    // fitted when it follows the data.
    void RunEnded();

    WaveformDocument m_doc;
    // Where the schematic of the run sends its probes.
    WaveformProbeSink m_probeSink{m_doc.m_view};
    // The plot's dialogs, its right click and context menu.
    std::unique_ptr<PlotDialogs> m_dialogs;
    // The cursor readout windows.
    std::unique_ptr<CursorReadouts> m_readouts;
    DocumentWindow* m_window = nullptr;
    PlotWidget* m_plot = nullptr;
    QLabel* m_statusText = nullptr;
    class QToolButton *m_ZoomToFitButton = nullptr, *m_ZoomVerticalToFitButton = nullptr,
                      *m_AddTracesButton = nullptr, *m_toolsButton = nullptr;

private:
    // Clears the view's calls into the readouts and the dialogs.
    void UnhookView();
};
