// The dialogs of one waveform window and what the plot does with their answers: the right
// click on the plot (an annotation opens its editor, a trace label its expression editor, an
// axis its limit dialog, a cursor tells its run, elsewhere the context menu), the context menu
// with its commands, the add-trace, step and FFT commands, and the integration displays. Each
// dialog is made on first use and kept.
#pragma once

#include <QPoint>

#include <functional>
#include <string>

#include "viewer/records.h"

class AddTrace;
class AnnoGraphicEditor;
class AnnoTextEditor;
class BandwidthIntegrationDisplay;
class DataExportTool;
class HorizontalPlotLimits;
class IntegratedNoiseDisplay;
class LeftCplxPlotLimits;
class PlotExpressionEditor;
class QMenu;
class QWidget;
class RawView;
class RightCplxPlotLimits;
class SelectCplxDFFT;
class SelectDFFT;
class SelectSteps;
class VerticalPlotLimits;
class WaveformDocument;
class WaveformIntegrationDisplay;
struct IntegrationResult;

class PlotDialogs {
public:
    // The document, the window the sheets run on, and how the plot is redrawn.
    PlotDialogs(WaveformDocument& doc, QWidget* window, std::function<void()> redraw);
    ~PlotDialogs();
    PlotDialogs(const PlotDialogs&) = delete;
    PlotDialogs& operator=(const PlotDialogs&) = delete;

    // The settings panel of the window (the "Control Panel" item); unset: the item is disabled.
    std::function<void()> m_controlPanel;
    // Opens a data file the FFT tools wrote as a waveform window (its first trace plotted);
    // unset: nothing is opened.
    std::function<void(const std::string& path)> m_openDataFile;

    // A right click at a point of the plot widget (y down) of height h; global is where the
    // context menu appears.
    void RightClick(QPoint local, QPoint global, int h);
    // The context menu prepared for the pane under the last right click (not shown).
    QMenu* BuildContextMenu();
    // What the right click opens on an axis or a trace label, filled from the pane.
    void OpenVertical(sPane* pane, int axis);
    void OpenHorizontal(sPane* pane);
    void OpenLeftCplx(sPane* pane);
    void OpenRightCplx(sPane* pane);
    void OpenExpressionEditor(sPane* pane, int paneIdx, const char* text, int trace);
    // The annotation editor of record index of the kind in the pane (after an undo snapshot).
    void OpenAnnotation(sPane* pane, int kind, int index);

    // Commands.
    void AddTraces();
    void OnSelectSteps();
    void OnFFT();
    void OnPlaceText();
    void OnExport();
    void ZoomToFit();
    void ZoomVerticalToFit();
    void AddPane();
    void DeletePane();
    void OnToggleGrid();
    void OnToggleDataPoints();
    void OnLockHorzPaneAxes();
    // Every pane's horizontal axis becomes that of the source pane.
    void CopyHorzAxis(sPane* source);
    // The runs of the cursors in the mask (1 cursor 0, 2 cursor 1) of a stepped data set.
    void ShowStepInfo(int mask);
    // The integration sheet for a result (or its message).
    void ShowIntegration(const IntegrationResult& result);
    // A control-click on a trace label: the trace integrated over the pane's displayed range
    // and its sheet shown.
    void IntegrateLabel(sPane* pane, int trace);
    // Ends every open sheet with code 0: the data set or the panes they were given are about to
    // be replaced (a new run, a halt), or the window closes. The keys stay where they are.
    void CloseModalSheets();
    // Points the sheets at the document's data set read anew, their lists made again from it
    // (every sheet ends when there is none).
    void DataReplaced();

    // The completions of the sheets.
    void endAddTraces(int code);
    void endPlotExpressionEditor(int code);
    void endHorizontalPlotLimits(int code);
    void endVerticalPlotLimits(int code);
    void endLeftCplxPlotLimits(int code);
    void endRightCplxPlotLimits(int code);
    void endAnnoGraphicEditor(int code);
    void endOnPlaceText(int code);
    void endSelectSteps(int code);

    // The last right click in view coordinates (y up).
    ViewPoint m_rightMouseDown;

    AddTrace* m_theAddTrace = nullptr;
    PlotExpressionEditor* m_thePlotExpressionEditor = nullptr;
    HorizontalPlotLimits* m_theHorizontalPlotLimits = nullptr;
    VerticalPlotLimits* m_theVerticalPlotLimits = nullptr;
    LeftCplxPlotLimits* m_theLeftCplxPlotLimits = nullptr;
    RightCplxPlotLimits* m_theRightCplxPlotLimits = nullptr;
    AnnoTextEditor* m_theAnnoTextEditor = nullptr;
    AnnoGraphicEditor* m_theAnnoGraphicEditor = nullptr;
    SelectSteps* m_theSelectSteps = nullptr;
    SelectDFFT* m_theSelectDFFT = nullptr;
    SelectCplxDFFT* m_theSelectCplxDFFT = nullptr;
    DataExportTool* m_theDataExportTool = nullptr;
    WaveformIntegrationDisplay* m_theWaveformIntegrationDisplay = nullptr;
    BandwidthIntegrationDisplay* m_theBandwidthIntegrationDisplay = nullptr;
    IntegratedNoiseDisplay* m_theIntegratedNoiseDisplay = nullptr;
    QMenu* m_contextMenu = nullptr;

private:
    WaveformDocument& m_doc;
    RawView& m_view;
    QWidget* m_window;
    std::function<void()> m_redraw;
    // The pane and the record an open editor was given, checked again at its completion.
    sPane* m_editPane = nullptr;
    int m_editIndex = -1;

    void Redraw() {
        if (m_redraw) m_redraw();
    }
    bool Alive(const sPane* pane) const;
    // Runs a sheet: a dialog made just now is filled after the sheet begins, a kept one before.
    template <class D>
    void Run(D* dialog, bool made, void (PlotDialogs::*completion)(int));
};
