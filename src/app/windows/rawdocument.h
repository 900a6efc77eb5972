// The waveform document of the windowed program: a data file (.raw, .fft, .imp) opened in a
// window with its plot view and a status line. The data file is never written; saving stores
// the plot settings.
#pragma once

#include "platform/document.h"
#include "spice/shared/run/message.h"
#include "viewer/probesink.h"
#include "viewer/waveformdoc.h"

#include <QPointer>

#include <memory>
#include <string>

class CursorReadouts;
class DismissibleAlert;
class DocumentWindow;
class PlotDialogs;
class PlotWidget;
class QLabel;

// What a waveform window asks of the schematic or netlist whose runs write its data file.
class WaveformCircuit {
public:
    virtual ~WaveformCircuit() = default;
    // The window is closing: the circuit's run halts and the circuit forgets the window.
    virtual void RemoveRawDoc() = 0;
    // The window wrote a data file of its own beside the circuit's (an FFT or impulse-response
    // file made by its tools).
    virtual void DataFileWritten(const std::string& path) {}
};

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
    // The settings or the palette changed: the plot is drawn again in full.
    void UpdateColors() override;
    // The panes changed since the window opened or its plot settings were last saved or read.
    bool isDocumentEdited() const override;
    void Xprobe(const std::string& expression, ProbeTrace trace) override { m_probeSink.Xprobe(expression, trace); }
    void close() override;

    // The schematic or netlist this window belongs to (null for none): it is told when the
    // window closes and when the window's tools write a data file.
    void SetCircuit(Document* circuit) { m_Circuit = circuit; }
    Document* Circuit() const { return m_Circuit.data(); }
    // The view's messages that the user dismisses, as a sheet on the window.
    void DismissibleAlert(const char* text);

    void SetStatusBar(const char* text);
    bool saveDocumentAs() override;
    // The plot as last drawn (without cursors) on the clipboard.
    void PasteBitmapToPasteboard();
    // Plot Settings > Open: a plot settings file chosen in a panel, its section of this plot
    // adopted (OpenPlotSettings).
    void OnOpenPlotSettings();
    // Applies the section of this plot from a plot settings file; false when it has none or
    // cannot be read (nothing changes; an alert says why).
    bool OpenPlotSettings(const std::string& path);
    // File > Open: any file chosen in a panel, opened by OpenChosenFile.
    void OnOpen();
    // A plot settings file (".plt") is applied to this window; any other file opens as the
    // program's other windows open it. False after an alert that says why it could not be.
    bool OpenChosenFile(const std::string& path);
    // Print: the plot laid out on a page, written as a PDF file chosen in a panel.
    void OnPrint();
    // The plot definitions file opened for editing.
    void OnPlotDefs();

    // Live points of a run into this window, for the simulator's messages 1 (the run starts
    // writing its data file: read again as far as written) and 2 (a window of new points). Both
    // answer the points the data set holds and stop the live feed (DoMarchWaves 0) when the
    // window cannot follow; a null window answers 0 and stops it, and at the start says so in
    // an alert. MarchInit is true when the window follows the run. tmax: the run's transient
    // stop time.
    // pins: the pin names of the schematic of the run, taken as the data are read again.
    static bool MarchInit(RAWdocument* raw, const std::string& rawPath, WindowsMessage* message,
                          const PinNameTables* pins = nullptr);
    static void MarchUpdate(RAWdocument* raw, WindowsMessage* message, double tmax);
    // Message 18, a new .step run begins: its description (the message's LPARAM text) joins the
    // window's step table. Message 33, the data file was converted to fast access: the data set
    // reads its flags again. A null window or text does nothing.
    static void DotStepUpdate(RAWdocument* raw, WindowsMessage* message);
    static void UpdateFastAccessStatus(RAWdocument* raw);
    // The run ended, whichever way: the window no longer follows it, and the plot is fitted
    // when it followed the data.
    void MarchFinish();
    // Halt: the plot's open dialogs end first (they hold the run's pause), and with them the
    // window's message, its cursor readouts and its settings panel. The readouts stay closed
    // until the user brings them forward again or the cursors go.
    void CloseModalSheets();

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
    void AddMenus();
    // The pin names of the schematic this window belongs to (none for a netlist's window).
    PinNameTables CircuitPinNames() const;
    // The change count of the view when its panes were last saved or read.
    int64_t m_savedChangeCount = 0;
    // Not owned; a circuit that goes away clears it.
    QPointer<Document> m_Circuit;
    ::DismissibleAlert* m_theDismissibleAlert = nullptr;
    // The readouts were closed with the dialogs and are not shown again on their own.
    bool m_readoutsClosed = false;
    std::string m_alertMsg;
};
