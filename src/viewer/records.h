// The waveform viewer's records: a pane with its traces, axes, complex-plot and eye-diagram
// settings, step selection, layout, annotations and cursors. Everything here is plain data
// without widgets; the view (RawView, rawview.h) owns an array of panes and the dialogs write
// into a pane directly.
//
// Coordinates of the layout fields are view coordinates with the origin at the bottom left
// and y growing upward; a rectangle is {x, y, width, height} with (x, y) its bottom-left corner.
#pragma once

#include <cstdint>

#include "foundation/dstring.h"

class CRawSimDataSet;
class RawView;
struct sParseNode;

constexpr int kMaxYaxes = 16;       // vertical axes per pane, one per unit text
constexpr int kUnitTextSize = 32;   // unit texts: 31 characters and the terminator
constexpr int kWaveColors = 14;        // waveform colours 0..13; traces cycle through 2..13
constexpr uint32_t kColorMask = 0xFFFF;     // colour index in the low bits of sTrace::flags
constexpr uint32_t kUserColor = 0x10000;    // the user chose the colour: balancing keeps it
constexpr uint32_t kColorBits = 0x1FFFF;    // colour index and the user's-colour bit
constexpr uint32_t kQuantityBits = ~kColorBits;

// Cursor state bits (their full meaning belongs to the cursor engine).
constexpr uint32_t kCursorOn = 0x1;
constexpr uint32_t kCursorAttached = 0x10;
constexpr uint32_t kCursorLeftAxis = 0x20;

struct sPOINT {
    int32_t x = 0, y = 0;
};
struct ViewPoint {
    double x = 0.0, y = 0.0;
};
struct ViewSize {
    double width = 0.0, height = 0.0;
};
struct ViewRect {
    double x = 0.0, y = 0.0, width = 0.0, height = 0.0;
    double Left() const { return x; }
    double Right() const { return x + width; }
    double Bottom() const { return y; }
    double Top() const { return y + height; }
};

// One plotted trace. Its text is expression when set, else name; two traces are the same trace
// when their texts are equal ignoring case.
struct sTrace {
    uint32_t var = 0;     // data-set variable (1 .. count - 1); 0 for an expression trace
    uint32_t flags = 0;   // bits 0-15 colour, bit 16 user colour, bits 17-31 quantity bits
    char* name = nullptr;        // owned: the variable's name as the data set spells it
    char* expression = nullptr;  // owned: the expression as typed
    char* units = nullptr;       // owned: unit text of the last axis assignment, "??" on failure
    sParseNode* tree = nullptr;  // not owned; left null here
    int32_t axis = 0;            // vertical axis the trace is drawn against
};

// The text of a trace: its expression when set and not empty, else its name ("" for neither).
const char* TraceText(const sTrace& t);
// The data-set variable a trace draws: 0 when its expression is set, even on a trace that was
// added by a variable's name and whose text was edited into an expression.
uint32_t TraceVar(const sTrace& t);

struct sCursor {
    uint32_t m_state = 0;
    int32_t m_trace = 0;
    uint64_t m_cache = 0;
    ViewPoint m_point;
    double m_ordinate = 0, m_paramOrdinate = 0, m_coordinate = 0, m_mag = 0, m_phi = 0,
           m_delay = 0, m_phicache = 0, m_accumphase = 0, m_re = 0, m_im = 0;
};

// The remembered scaling of one vertical axis; units "uninitialized" marks an empty slot.
struct AxisInfo {
    char mult = ' ';
    int32_t log = 0;
    char narrow = 0;
    int32_t ndigits = 1;
    double low = 0.0;
    double high = 1.0;
    double grid = 0.1;
    char units[kUnitTextSize] = "uninitialized";
    void Clear() { *this = AxisInfo(); }
    bool Empty() const;
};

// Line, arrow, rectangle and circle annotations share one layout; points are in data
// coordinates (x in abscissa units, y in the units of the axis named by units).
struct sAnnoShape {
    uint8_t style = 0;   // 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot; others solid
    uint8_t color = 0;
    uint32_t hidden = 0; // non-zero while the object is being moved
    ViewPoint p1, p2;
    char units[kUnitTextSize] = {};
};
using sAnnoLine = sAnnoShape;
using sAnnoArrow = sAnnoShape;
using sAnnoRect = sAnnoShape;
using sAnnoCircle = sAnnoShape;

struct sAnnoText {
    uint8_t color = 0;
    int32_t justify = 0;
    uint32_t hidden = 0;
    char* text = nullptr;  // owned
    ViewPoint pos;
    char units[kUnitTextSize] = {};
};

struct sTraceSprite {
    ViewPoint pos;
    int color = 0;
    char* text = nullptr;
};

struct sColortable {
    uint32_t count = 0;
    char* expression = nullptr;  // owned
};

// A cursor attachment saved across a re-simulation.
struct sCursorConfig {
    int32_t m_paneIdx = 0;
    sTrace m_trace;
    sCursor m_cursor;
};

// One pane. The fields follow the order in which a fresh pane's copy is taken: everything up
// to m_LargePixels is copied into a further pane (see CopyPaneSettings).
struct sPane {
    RawView* m_view = nullptr;
    int32_t m_Ntraces = 0;
    sTrace* m_traces = nullptr;  // owned, grown by one record per added trace
    char m_LogX = 0;
    char m_NarrowLogX = 0;
    char m_LogY[kMaxYaxes] = {};   // 0 linear, 1 logarithmic, 2 decibel
    char m_PltMag = 0, m_PltPhi = 0, m_PltDel = 0, m_PltReal = 0, m_PltImag = 0;
    char m_PltPhiWrapped = 0;
    char m_EyeDiagram = 0;
    char m_Xmult = 0;
    int32_t m_NeyeDiagPeriods = 0;
    int32_t m_Representation = 0;  // 0 Bode, 1 Nyquist, 2 Cartesian
    char* m_Parametric = nullptr;  // owned
    double m_Xlow = 0, m_Xhigh = 0, m_Xgrid = 0, m_Xtol = 0;
    double m_TeyeStart = 0, m_TeyeEnd = 0;
    int32_t m_NYaxes = 0;
    int32_t m_curAxis = 0;
    double m_Ylow[kMaxYaxes] = {}, m_Yhigh[kMaxYaxes] = {}, m_Ygrid[kMaxYaxes] = {};
    double m_Ytol[kMaxYaxes] = {};
    char m_Ymult[kMaxYaxes] = {};
    AxisInfo m_fixedAxis[kMaxYaxes];
    char m_XUnitAbbrev[kUnitTextSize] = {};
    char m_YUnitAbbrev[kMaxYaxes][kUnitTextSize] = {};
    char m_NarrowLogY[kMaxYaxes] = {};
    int32_t m_NdigitsY[kMaxYaxes] = {};
    double m_EyeDiagDelay = 0, m_EyeBaudRate = 0, m_EyeBitTime = 0;
    uint8_t* m_stepFlags = nullptr;  // owned; one flag per run, 1 = drawn
    uint64_t m_NstepFlags = 0;
    uint32_t m_allFlags = 0;
    int32_t m_NlabeledTraces = 0;
    double m_lastPhase = 0, m_phaseOffset = 0;
    int32_t m_NdigitsX = 0;
    ViewSize m_YlabelSize[kMaxYaxes];
    ViewSize m_XlabelSize;
    ViewSize m_traceLabelSize;
    char m_squeezeLabels = 0;
    char m_drawHorzAxis = 0;
    double m_labelStripHeight = 0;
    sPOINT m_labelGrid;
    char m_showXtitle = 0;
    ViewRect m_plotRect, m_paneRect;
    double m_Xscale = 0, m_Xoffset = 0;
    double m_Yscale[kMaxYaxes] = {}, m_Yoffset[kMaxYaxes] = {};
    char m_GridStyle = 0;
    char m_LargePixels = 0;
    DString m_lastProbed;
    int32_t m_Nlines = 0;
    sAnnoLine* m_lines = nullptr;
    int32_t m_Narrows = 0;
    sAnnoArrow* m_arrows = nullptr;
    int32_t m_Nrects = 0;
    sAnnoRect* m_rects = nullptr;
    int32_t m_Ncircles = 0;
    sAnnoCircle* m_circles = nullptr;
    int32_t m_Ntexts = 0;
    sAnnoText* m_texts = nullptr;
    sCursor m_cursors[2];

    sPane() = default;
    sPane(const sPane&) = delete;
    sPane& operator=(const sPane&) = delete;
    ~sPane() { FreeAll(); }
    // Frees everything the pane owns and sets every field to its zero value.
    void Reset();

private:
    void FreeAll();
};

// Frees the traces' texts and the array; a null pane does nothing.
void DestroyTraces(sPane* pane);
// Frees the annotation arrays and the texts of the text annotations.
void DestroyAnnotations(sPane* pane);
// A further pane as a copy of the last one: every field up to m_LargePixels and the two
// cursors, with m_lastProbed and m_Parametric duplicated; no traces, annotations or step flags.
void CopyPaneSettings(sPane* to, const sPane& from);

// The m_fixedAxis slot whose units equal the text ignoring case, or null.
AxisInfo* FindAxis(sPane* pane, const char* units);
// The axis whose unit text equals the text exactly, or -1 (also for a null text).
int FindDrawnAxis(const sPane* pane, const char* units);
// Whether the vertical axis is shown; PlotAxis asks about m_curAxis.
bool PlotComplexAxis(const sPane* pane, int axis);
bool PlotAxis(const sPane* pane, bool complex);
// 1 when there are no step flags or the run lies beyond them, else the run's flag.
int DrawThisStep(const sPane* pane, uint64_t run);
bool AlreadyOnlyPlottedTrace(const sPane* pane, const char* text);
bool HaveDiffHorzAxes(const sPane* a, const sPane* b);
int HaveDiffHorzAxisQuantities(const sPane* a, const sPane* b);
// Any vertical axis in use with equal or non-finite limits.
bool BadAxisSetup(const sPane* pane);

// Case-insensitive equality of two texts, null counting as "".
bool SameText(const char* a, const char* b);
// Copies at most 31 characters of the text into a unit field.
void SetUnitText(char (&field)[kUnitTextSize], const char* text);
