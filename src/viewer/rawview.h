// The widget-free core of the plot view: the panes of one waveform window, the data set they
// show, the view history, the colour histogram, the polyline batch and the viewer's settings.
// The Qt view draws from it and forwards the user's commands to it; tests drive it directly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/canvas.h"
#include "settings/folders.h"
#include "settings/userdefaults.h"
#include "viewer/cursorattach.h"
#include "viewer/mouse.h"
#include "viewer/plotobjects.h"
#include "viewer/records.h"

class CRawSimDataSet;
class FlipCanvas;
class RawViewState;
struct sStepInfo;

// Settings of the viewer. The waveform colours (Color, Ncolors), GridColor, InActiveAxisColor
// and PlotLineThickness are the application's settings globals (settings/userdefaults.h).
extern const char* RawFontName;  // "Menlo"
extern int WaveFontSize;         // 14
extern int HistorySize;          // 500 undo steps
extern char GridStyle;           // 0: new panes start without their grid

// Mode bits of RawView::m_state used here.
constexpr uint32_t kStateFitAtEnd = 0x1;
constexpr uint32_t kStateLivePoints = 0x2;

constexpr int kBatchPoints = 512;

class RawView {
public:
    RawView();
    ~RawView();
    RawView(const RawView&) = delete;
    RawView& operator=(const RawView&) = delete;

    // The document's data set (not owned) and its file path; null when there is none.
    CRawSimDataSet* m_data = nullptr;
    std::string m_dataPath;
    // Text measurement of the plot font (not owned); null measures every text as empty.
    const TextMetrics* m_metrics = nullptr;
    // Shows a message the user dismisses; tests record it. Unset: nothing is shown.
    std::function<void(const char*)> m_alert;

    // Cursors and plot objects (cursor*.cpp, annot.cpp, plotobjects.cpp): the readout refresh,
    // whether the view's document is the one running the simulation, the cursor attachments
    // saved across a change of the trace lists, the pauses this view holds on a run, and the
    // objects the edit tools hold.
    std::function<void()> m_cursorReadout;
    SavedCursors m_cursorConfig;
    HeldObjects m_objects;
    // The mouse and its gestures (mouse.cpp).
    PlotMouse m_mouse;

    // Panes, from the bottom of the view upward.
    std::vector<std::unique_ptr<sPane>> m_Pane;
    int32_t m_Npanes = 0;  // always m_Pane.size()
    int32_t m_activePane = 0;
    char m_lockHorzAxis = 1;
    uint32_t m_state = 0;
    std::string m_LastPlotname;  // the plot name of the last autorange or adopted state

    // View history (viewhistory.cpp).
    RawViewState** m_history = nullptr;
    uint32_t m_historyMaxSize = 0;
    uint32_t m_histIdx = 0;
    // Raised by every change of the panes (a snapshot, a redo), lowered by an undo and by a
    // snapshot taken back: the document is edited while it differs from the count at its save.
    int64_t m_changeCount = 0;

    sColortable m_histogram[kWaveColors];

    // The polyline batch (polyline.cpp).
    ViewPoint m_Points[kBatchPoints];
    char m_LargePixel[kBatchPoints] = {};
    uint32_t m_NcfltPoints = 0;
    uint32_t m_maxNcfltPoints = kBatchPoints - 1;
    // Where the batch is stroked (not owned; null strokes nothing), with the trace's colour
    // and whether the polylines are dotted.
    Canvas* m_canvas = nullptr;
    CanvasColor m_penColor;
    int m_lineType = 0;
    uint32_t m_flushCount = 0;
    // Points of one pixel column collapse into its lowest and highest point, so that a trace
    // costs about two points per column however many points it has.
    struct ColumnRun {
        bool open = false;
        int64_t column = 0;
        int32_t count = 0;
        ViewPoint first, low, high;
        int32_t lowAt = 0, highAt = 0;  // which of the column's points they are
    } m_column;

    // Drawing (plotview.cpp). While a drawing runs, m_drawing is the canvas in view coordinates
    // (its target takes the texts) and m_canvas points at it.
    FlipCanvas* m_drawing = nullptr;
    double m_TickSize = 0, m_LargePixelRadius = 2;
    int32_t m_amDrawing = 0;
    char m_tooSmall = 0;
    char m_colorIsStep = 0;
    // The document's flag of an FFT or impulse-response file not plotted yet (not owned).
    bool* m_unInitialedFFTfile = nullptr;
    // Lays the panes out in the frame (view coordinates, y up).
    void LayoutPanes(ViewRect frame);
    // The full drawing of the view into a canvas of width w and height h (y down). A screen
    // drawing fills the background; a print keeps the paper.
    void DrawAll(Canvas& canvas, double w, double h, bool screen);
    // The traces of every pane drawn again from their last drawn point (live points).
    void DrawIncrement(Canvas& canvas, double h);
    void ZoomToFit();
    // Every vertical axis fitted to its traces; the horizontal axes stay.
    void ZoomVerticalToFit();

    // Live waveforms (live.cpp). The pauses this view holds on a run; whether the view's
    // document is the one being simulated (pauses apply only then, and not without it).
    int32_t m_IpausedGUI = 0;
    std::function<bool()> m_isRunning;
    // Asks the window for a full redraw, or for the live points drawn over the kept picture.
    std::function<void()> m_needsDisplay, m_drawIncrement;
    // Closes the view's open sheets (when the pauses they hold are cleared).
    std::function<void()> m_closeSheets;
    // Points the view's open sheets at the data set when it has been read anew (at a run's
    // end, or when its file changed): the set they were given is gone.
    std::function<void()> m_dataReplaced;
    void ReInitPanes(bool full);
    void MarchUpdate(double x, double tmax);
    // Live updates received since the view was made (each window of points the run handed on).
    uint64_t m_liveUpdates = 0;
    void MarchFinish(const std::function<void()>& reloadPlotSettings);
    void PauseGUI();
    void ReleaseGUI();
    void ClearGUIpauses();

    // Cross-probing (live.cpp).
    int32_t m_formerNYaxes = 0;
    std::string m_affectedUnits1, m_affectedUnits2;
    AxisInfo m_former[kMaxYaxes];
    void findUnits(const char* expr, std::string* units);
    void savePaneScaling(const sPane* pane, const char* u1, const char* u2);
    void RestoreValidScaling(sPane* pane);
    void AutorangePane(sPane* pane);
    void Xprobe(const char* expr);

    // Mouse-over help (hover.cpp): what a click at p (view coordinates) would do, and the
    // pointer shape for it.
    enum class Pointer { Unchanged, Arrow, IBeam, IBeam2, LeftAxis, RightAxis, HorzAxis, ClosedHand, PointingHand };
    struct Hover {
        std::string status;
        Pointer pointer = Pointer::Arrow;
    };
    Hover MouseOverHelp(ViewPoint p);
    int InALeftAxis(ViewPoint p) const;
    int InARightAxis(ViewPoint p) const;
    int InAHorizAxis(ViewPoint p) const;
    // The first pane whose rectangle spans p's height, or -1.
    int HitPane(ViewPoint p) const { return ::HitPane(this, p); }
    // Objects held by the text, copy, move or drag tool include a text or a graphic.
    bool gotSomethingToRotate() const;

    // Pane array: a fresh first pane, or a copy of the last one's settings.
    sPane* AddPane();
    // Replaces the panes by n fresh zeroed ones (cursor states 32, the view set).
    void ReplacePanes(int n);
    sPane* ActivePane();
    sPane* Pane(int i) { return i >= 0 && i < m_Npanes ? m_Pane[size_t(i)].get() : nullptr; }

    void DismissibleAlert(const char* msg);
    bool IsPlotable(const char* expr);
    bool ReadMissingTraces();

    // Colours (colors.cpp).
    uint32_t FindPreviouslyUsedColor(const char* text);
    sTrace* FirstTraceWithoutColor();
    sTrace* FirstTraceWiththisColor(unsigned c);
    void BuildColorHistogram();
    int LeastUsedColor();
    int MostUsedColor();
    void MapNewTraces();
    bool ColorMapIsOk();
    void ReducePeakColorUsage();
    void DivyUpColors();

    // Plot text (colors.cpp).
    CanvasFont PlotFont() const;
    ViewSize GetTextExtent(const char* text) const;
    // Where DrawText puts a text for a justification code: the start point, the typing
    // direction (1 left to right, 2 right to left, 3 upwards) or 0 when nothing is drawn.
    struct TextPlacement {
        int direction = 0;
        ViewPoint start;
    };
    TextPlacement PlaceText(ViewPoint p, const char* text, int justify) const;
    // Draws a plot text at p (view coordinates, y up; the canvas's y runs down from
    // viewHeight) by its justification code, one character at a time, with the overbars of
    // its marked characters; a null colour keeps the canvas's pen.
    void DrawText(Canvas& canvas, ViewPoint p, const char* text, int justify, const CanvasColor* color,
                  double viewHeight) const;

    // History (viewhistory.cpp).
    void HistorySnapShot();
    void PopHistorySnapShot();
    void undo();
    void redo();
    void AdoptCurrentHistory();
    void AdoptState(RawViewState* state, bool full);
    bool BadAxisSetup();

    // Autoranges every pane (a new kind of plot, by its plot name, gets the full reset).
    void Autorange();

    // Trace, step and FFT commands (commands.cpp). Each does nothing without a data set.
    // The texts the trace dialog handed back: a snapshot, then each added to the active pane,
    // then the autorange. n < 0 (nothing valid chosen) does nothing.
    void AddTraces(int n, const char* const* texts);
    // Whether the step selection applies: stepped data and a table of at least one parameter
    // and two runs.
    bool CanSelectSteps(const sStepInfo* steps) const;
    // The active pane's run flags for the step dialog, made (every run shown) when it has none.
    uint8_t* StepFlagsForDialog(const sStepInfo* steps);
    // After the step dialog's OK: a snapshot, and with allPanes 1 the flags of the dialog's pane
    // copied to every other pane, when that pane is still the one at its index.
    void ApplyStepSelection(const sStepInfo* steps, const sPane* dialogPane, int paneIdx, int allPanes);
    // The FFT needs more than 16 points.
    bool CanFFT() const;
    // The document's path without a final ".raw" (any case).
    std::string FFTBasePath() const;

private:
    bool m_haveLastPlotname = false;

    void ClearHistogram();
};
