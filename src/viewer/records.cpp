/*
 * Works on the pane and trace records: finds a trace's text, frees and resets what a pane owns,
 * copies settings between panes, and answers questions about axes and steps. Texts and arrays are
 * malloc memory owned by their pane. The freeing functions leave null pointers and zero counts
 * behind, so a pane can be freed again or filled anew.
 */
#include "viewer/records.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/miscutil.h"

// An expression goes before the name, and an empty expression counts as none. The result is never
// null.
const char* TraceText(const sTrace& t) {
    if (t.expression && *t.expression) return t.expression;
    return t.name ? t.name : "";
}

// 0 tells the caller that the trace has to be evaluated from its text.
uint32_t TraceVar(const sTrace& t) { return t.expression && *t.expression ? 0 : t.var; }

// An unused axis is marked by this word; an axis with an empty unit text is not Empty().
bool AxisInfo::Empty() const { return std::strcmp(units, "uninitialized") == 0; }

// A null text equals an empty one.
bool SameText(const char* a, const char* b) { return cieq(a ? a : "", b ? b : ""); }

// A text that is too long is cut to kUnitTextSize - 1 characters and still ends in a zero.
void SetUnitText(char (&field)[kUnitTextSize], const char* text) {
    std::snprintf(field, kUnitTextSize, "%s", text ? text : "");
}

void DestroyTraces(sPane* pane) {
    if (!pane) return;
    for (int i = 0; i < pane->m_Ntraces; i++) {
        std::free(pane->m_traces[i].name);
        std::free(pane->m_traces[i].expression);
        std::free(pane->m_traces[i].units);
    }
    std::free(pane->m_traces);
    pane->m_traces = nullptr;
    pane->m_Ntraces = 0;
}

// Each text annotation owns a string that must go before its array; the other kinds are freed as
// plain arrays.
void DestroyAnnotations(sPane* pane) {
    if (!pane) return;
    for (int i = 0; i < pane->m_Ntexts; i++) std::free(pane->m_texts[i].text);
    std::free(pane->m_texts);
    std::free(pane->m_lines);
    std::free(pane->m_arrows);
    std::free(pane->m_rects);
    std::free(pane->m_circles);
    pane->m_texts = nullptr;
    pane->m_lines = pane->m_arrows = pane->m_rects = pane->m_circles = nullptr;
    pane->m_Ntexts = pane->m_Nlines = pane->m_Narrows = pane->m_Nrects = pane->m_Ncircles = 0;
}

void sPane::FreeAll() {
    DestroyTraces(this);
    DestroyAnnotations(this);
    std::free(m_Parametric);
    m_Parametric = nullptr;
    std::free(m_stepFlags);
    m_stepFlags = nullptr;
    m_NstepFlags = 0;
    m_lastProbed.Set(nullptr);
}

// The owned memory must be freed first, since the new object starts with fresh pointers. The pane
// keeps its address, so pointers to it stay good, but m_view and all settings return to their
// defaults.
void sPane::Reset() {
    FreeAll();
    this->~sPane();
    new (this) sPane();
}

// The two panes must differ, because the target is reset before anything is read from the source.
// Traces, annotations and step flags are not carried over. A new setting of sPane has to be added
// here, or new panes get its default.
void CopyPaneSettings(sPane* to, const sPane& from) {
    to->Reset();
    to->m_view = from.m_view;
    to->m_LogX = from.m_LogX;
    to->m_NarrowLogX = from.m_NarrowLogX;
    std::memcpy(to->m_LogY, from.m_LogY, sizeof to->m_LogY);
    to->m_PltMag = from.m_PltMag;
    to->m_PltPhi = from.m_PltPhi;
    to->m_PltDel = from.m_PltDel;
    to->m_PltReal = from.m_PltReal;
    to->m_PltImag = from.m_PltImag;
    to->m_PltPhiWrapped = from.m_PltPhiWrapped;
    to->m_EyeDiagram = from.m_EyeDiagram;
    to->m_Xmult = from.m_Xmult;
    to->m_NeyeDiagPeriods = from.m_NeyeDiagPeriods;
    to->m_Representation = from.m_Representation;
    // The target needs its own text, since each pane frees its m_Parametric.
    to->m_Parametric = copy(from.m_Parametric);
    to->m_Xlow = from.m_Xlow;
    to->m_Xhigh = from.m_Xhigh;
    to->m_Xgrid = from.m_Xgrid;
    to->m_Xtol = from.m_Xtol;
    to->m_TeyeStart = from.m_TeyeStart;
    to->m_TeyeEnd = from.m_TeyeEnd;
    to->m_NYaxes = from.m_NYaxes;
    to->m_curAxis = from.m_curAxis;
    std::memcpy(to->m_Ylow, from.m_Ylow, sizeof to->m_Ylow);
    std::memcpy(to->m_Yhigh, from.m_Yhigh, sizeof to->m_Yhigh);
    std::memcpy(to->m_Ygrid, from.m_Ygrid, sizeof to->m_Ygrid);
    std::memcpy(to->m_Ytol, from.m_Ytol, sizeof to->m_Ytol);
    std::memcpy(to->m_Ymult, from.m_Ymult, sizeof to->m_Ymult);
    for (int k = 0; k < kMaxYaxes; k++) to->m_fixedAxis[k] = from.m_fixedAxis[k];
    std::memcpy(to->m_XUnitAbbrev, from.m_XUnitAbbrev, sizeof to->m_XUnitAbbrev);
    std::memcpy(to->m_YUnitAbbrev, from.m_YUnitAbbrev, sizeof to->m_YUnitAbbrev);
    std::memcpy(to->m_NarrowLogY, from.m_NarrowLogY, sizeof to->m_NarrowLogY);
    std::memcpy(to->m_NdigitsY, from.m_NdigitsY, sizeof to->m_NdigitsY);
    to->m_EyeDiagDelay = from.m_EyeDiagDelay;
    to->m_EyeBaudRate = from.m_EyeBaudRate;
    to->m_EyeBitTime = from.m_EyeBitTime;
    to->m_allFlags = from.m_allFlags;
    to->m_NlabeledTraces = from.m_NlabeledTraces;
    to->m_lastPhase = from.m_lastPhase;
    to->m_phaseOffset = from.m_phaseOffset;
    to->m_NdigitsX = from.m_NdigitsX;
    for (int k = 0; k < kMaxYaxes; k++) to->m_YlabelSize[k] = from.m_YlabelSize[k];
    to->m_XlabelSize = from.m_XlabelSize;
    to->m_traceLabelSize = from.m_traceLabelSize;
    to->m_squeezeLabels = from.m_squeezeLabels;
    to->m_drawHorzAxis = from.m_drawHorzAxis;
    to->m_labelStripHeight = from.m_labelStripHeight;
    to->m_labelGrid = from.m_labelGrid;
    to->m_showXtitle = from.m_showXtitle;
    to->m_plotRect = from.m_plotRect;
    to->m_paneRect = from.m_paneRect;
    to->m_Xscale = from.m_Xscale;
    to->m_Xoffset = from.m_Xoffset;
    std::memcpy(to->m_Yscale, from.m_Yscale, sizeof to->m_Yscale);
    std::memcpy(to->m_Yoffset, from.m_Yoffset, sizeof to->m_Yoffset);
    to->m_GridStyle = from.m_GridStyle;
    to->m_LargePixels = from.m_LargePixels;
    to->m_lastProbed.Set(from.m_lastProbed.m_str);
    to->m_cursors[0] = from.m_cursors[0];
    to->m_cursors[1] = from.m_cursors[1];
}

// Searches every axis slot, drawn or not; the pointer returned leads into the pane.
AxisInfo* FindAxis(sPane* pane, const char* units) {
    if (!pane || !units) return nullptr;
    for (auto& a : pane->m_fixedAxis)
        if (cieq(a.units, units)) return &a;
    return nullptr;
}

// Unlike FindAxis, looks only at the axes now drawn and compares the unit text exactly. The count
// is capped so that it cannot run past the arrays.
int FindDrawnAxis(const sPane* pane, const char* units) {
    if (!pane || !units) return -1;
    const int n = pane->m_NYaxes < kMaxYaxes ? pane->m_NYaxes : kMaxYaxes;
    for (int k = 0; k < n; k++)
        if (std::strcmp(pane->m_YUnitAbbrev[k], units) == 0) return k;
    return -1;
}

// Says whether a complex plot uses axis 0 or 1. Representation 2 puts the real part on 0 and the
// imaginary part on 1, 1 uses axis 0 alone, and 0 puts magnitude on 0 and phase or delay on 1.
bool PlotComplexAxis(const sPane* pane, int axis) {
    if (axis > 1) return false;
    switch (pane->m_Representation) {
    case 2: return axis == 0 ? pane->m_PltReal : pane->m_PltImag;
    case 1: return axis == 0;
    case 0: return axis == 0 ? pane->m_PltMag != 0 : (pane->m_PltPhi || pane->m_PltDel);
    default: return false;
    }
}

bool PlotAxis(const sPane* pane, bool complex) {
    if (!complex) return true;
    return PlotComplexAxis(pane, pane->m_curAxis);
}

// A run without a flag is drawn: with three flags, runs 0 to 2 follow the table and run 3 gives 1.
int DrawThisStep(const sPane* pane, uint64_t run) {
    if (!pane->m_stepFlags || run >= pane->m_NstepFlags) return 1;
    return pane->m_stepFlags[run];
}

bool AlreadyOnlyPlottedTrace(const sPane* pane, const char* text) {
    if (!pane || !text || pane->m_Ntraces != 1) return false;
    return cieq(TraceText(pane->m_traces[0]), text);
}

bool HaveDiffHorzAxes(const sPane* a, const sPane* b) {
    if (a->m_Xlow != b->m_Xlow || a->m_Xhigh != b->m_Xhigh || a->m_LogX != b->m_LogX) return true;
    // One pane with a parametric text and one without differ at once; past this line both have one
    // or neither has.
    if (!a->m_Parametric != !b->m_Parametric) return true;
    return a->m_Parametric && !cieq(a->m_Parametric, b->m_Parametric);
}

// Compares only what is plotted along the axis, not its range or scale; null and empty texts count
// as the same.
int HaveDiffHorzAxisQuantities(const sPane* a, const sPane* b) { return !SameText(a->m_Parametric, b->m_Parametric); }

bool BadAxisSetup(const sPane* pane) {
    const int n = pane->m_NYaxes < kMaxYaxes ? pane->m_NYaxes : kMaxYaxes;
    for (int k = 0; k < n; k++) {
        if (pane->m_Ylow[k] == pane->m_Yhigh[k]) return true;
        // A NaN limit passes the equality test above, so it has to be caught here. Limits in
        // reversed order are accepted, and a pane with no axes is not bad.
        if (!std::isfinite(pane->m_Ylow[k]) || !std::isfinite(pane->m_Yhigh[k])) return true;
    }
    return false;
}
