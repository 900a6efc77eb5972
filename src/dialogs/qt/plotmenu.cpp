/*
 * Turns a right click in the waveform window into either an editor for the thing under the pointer
 * or a context menu, and runs the commands of that menu. An Open function copies pane settings
 * into a dialog and shows it through Run; the sheet ends later, and the matching end function
 * receives its code and writes the fields back to the pane. Dialogs are made on first use and then
 * kept, so their fields outlive a run and have to be filled again before the next. Since panes and
 * data can change while a sheet is open, completions check their pane with Alive before writing to
 * it. Most edits push an undo snapshot before the first change and finish with Redraw.
 */
#include "dialogs/qt/plotmenu.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dialogs/qt/annoteditors.h"
#include "dialogs/qt/axisdialogs.h"
#include "dialogs/qt/exportdialog.h"
#include "dialogs/qt/eyediagramdialog.h"
#include "dialogs/qt/fftdialogs.h"
#include "dialogs/qt/plotexpreditor.h"
#include "dialogs/qt/stepseldialog.h"
#include "dialogs/qt/tracedialog.h"
#include "dialogs/qt/traceintegration.h"
#include "dialogs/traceintegral.h"
#include "foundation/engineering.h"
#include "foundation/miscutil.h"
#include "platform/alerts.h"
#include "platform/images.h"
#include "viewer/mouse.h"
#include "viewer/annot.h"
#include "viewer/axislimits.h"
#include "viewer/cursor.h"
#include "viewer/cursorattach.h"
#include "viewer/paneengine.h"
#include "viewer/plotobjects.h"
#include "viewer/waveformdoc.h"
#include "waveform/rawdataset.h"
#include "waveform/stepinfo.h"

namespace {

// The text is copied into the returned string before the local buffer goes out of scope.
std::string Eng(double v, const char* unit) {
    char buffer[kEngineeringFormatSize];
    return EngineeringFormat(v, unit, buffer, 0, -1);
}

// An empty string becomes null, which OpenHorizontal reads as no parametric expression. Any other
// result comes from strdup, so its holder has to release it with std::free, as the pane's
// m_Parametric is.
char* Copy(const std::string& s) { return s.empty() ? nullptr : strdup(s.c_str()); }


}  // namespace

// Hooks this object into the view: both callbacks capture this, so they have to be cleared before
// the object goes, which the destructor does first.
PlotDialogs::PlotDialogs(WaveformDocument& doc, QWidget* window, std::function<void()> redraw)
    : m_doc(doc), m_view(doc.m_view), m_window(window), m_redraw(std::move(redraw)) {
    m_view.m_closeSheets = [this] { CloseModalSheets(); };
    m_view.m_dataReplaced = [this] { DataReplaced(); };
}

// The dialogs are children of the window; open ones end before this goes.
PlotDialogs::~PlotDialogs() {
    // The callbacks are cleared before the sheets are closed, so nothing the closing sets off can
    // call back through the view into an object being destroyed.
    m_view.m_closeSheets = nullptr;
    m_view.m_dataReplaced = nullptr;
    CloseModalSheets();
}

// Runs through the view's m_dataReplaced callback. The dialogs are kept between uses and several
// hold a plain pointer to the data set, so hidden ones get the new pointer too, while lists are
// rebuilt only in sheets that are running. The expression editor and the step dialog need nothing
// here: they hold the address of the document's own pointer and so see the new value by
// themselves.
void PlotDialogs::DataReplaced() {
    CRawSimDataSet* data = m_doc.m_rawSimData;
    if (!data) {
        CloseModalSheets();
        return;
    }
    // The lists of an open sheet are made again from the new set (the run may have added or
    // renamed traces); what was selected stays selected where it is still there.
    if (m_theAddTrace) {
        m_theAddTrace->m_rawSimData = data;
        if (m_theAddTrace->isRunning()) m_theAddTrace->UpdateCollection();
    }
    // Both FFT sheets are handled through their common base class; a sheet that was never opened
    // is null and is skipped.
    for (FftSheet* fft : {static_cast<FftSheet*>(m_theSelectDFFT), static_cast<FftSheet*>(m_theSelectCplxDFFT)})
        if (fft) {
            fft->m_rawSimData = data;
            if (fft->isRunning()) fft->UpdateCollection();
        }
    // The export sheet fetches its new state itself through FollowDocument, and only while it is
    // open. OnExport sets its pointers afresh on the next use.
    if (m_theDataExportTool && m_theDataExportTool->isRunning()) m_theDataExportTool->FollowDocument();
    if (m_theHorizontalPlotLimits) m_theHorizontalPlotLimits->m_rawSimData = data;
    if (m_theRightCplxPlotLimits) m_theRightCplxPlotLimits->m_rawSimData = data;
}

// Ends every open sheet with code 0, the code for cancel, for which the limit and expression
// completions change no pane settings. Dialogs not yet made are null and are skipped.
void PlotDialogs::CloseModalSheets() {
    // The eye diagram sheet belongs to the horizontal limits dialog and is absent from the list
    // below, so it is closed here, before its parent.
    if (m_theHorizontalPlotLimits && m_theHorizontalPlotLimits->m_theEyeDiagram)
        m_theHorizontalPlotLimits->m_theEyeDiagram->closeSheet(0);
    Sheet* const sheets[] = {m_theAddTrace, m_thePlotExpressionEditor, m_theHorizontalPlotLimits,
                             m_theVerticalPlotLimits, m_theLeftCplxPlotLimits, m_theRightCplxPlotLimits,
                             m_theAnnoTextEditor, m_theAnnoGraphicEditor, m_theSelectSteps, m_theSelectDFFT,
                             m_theSelectCplxDFFT, m_theDataExportTool, m_theWaveformIntegrationDisplay,
                             m_theBandwidthIntegrationDisplay, m_theIntegratedNoiseDisplay};
    for (Sheet* s : sheets)
        if (s && s->isRunning()) s->closeSheet(0);
}

// Tells whether a remembered pane is still one of the view's panes. It compares addresses only and
// never reads through the argument, so it may be given a pointer to a pane that has since been
// deleted. Null gives false.
bool PlotDialogs::Alive(const sPane* pane) const {
    for (const auto& p : m_view.m_Pane)
        if (p.get() == pane) return pane != nullptr;
    return false;
}

// Shows a dialog and routes its end code to a completion method. runSheet does not hand back a
// result: the code arrives through the lambda, so whatever the completion needs has to be in the
// dialog's fields or in members by then. A reused dialog gets its new values before it is shown, a
// newly made one right after runSheet.
template <class D>
void PlotDialogs::Run(D* dialog, bool made, void (PlotDialogs::*completion)(int)) {
    dialog->m_mouseAutoPositioned = false;
    if (!made) dialog->UpdateGUIfromData();
    dialog->runSheet([this, completion](int code) { (this->*completion)(code); });
    if (made) dialog->UpdateGUIfromData();
}

// ---- The right click -------------------------------------------------------------------------

void PlotDialogs::RightClick(QPoint local, QPoint global, int h) {
    // The tests run from the smallest target to the largest, and the first hit wins: annotation,
    // trace label, left, right and horizontal axis, cursor, and last the context menu. A label
    // lying over an axis therefore opens the expression editor and not the limits.
    RawView& v = m_view;
    // Modes sit in the bits from 4 upward; values 0 to 3 mean that no mode is active, and the
    // click goes on to the hit tests. With a mode active the click only cancels and opens nothing.
    if (v.m_state >= 4) {
        // A line being drawn is dropped and the tool stays; any other mode ends.
        if ((v.m_state & kStateLineTool) && !v.m_objects.shapes[0].empty()) {
            v.m_objects.shapes[0].clear();
        } else {
            CancelHeldObjects(&v);
            v.m_state &= ~uint32_t(0x4);
        }
        Redraw();
        return;
    }
    CRawSimDataSet* data = m_doc.m_rawSimData;
    if (!data) return;
    // Qt counts y down from the top, the view counts it up from the bottom. In a window 600 high,
    // a click at y 100 becomes 500.
    const ViewPoint p{double(local.x()), double(h - local.y())};
    // Kept because the menu commands run after this function has returned; DeletePane,
    // OnToggleGrid, OnPlaceText and others find their pane from this point.
    m_rightMouseDown = p;
    AnnoHit hit;
    if (WhatAnnotationIsAtThisPosition(&v, p, &hit) && hit.pane) {
        OpenAnnotation(hit.pane, int(hit.kind), hit.index);
        return;
    }
    if (v.m_metrics)
        for (int i = 0; i < v.m_Npanes; i++) {
            int t = -1;
            if (const char* label = LabelHit(v.Pane(i), p, *v.m_metrics, &t)) {
                OpenExpressionEditor(v.Pane(i), i, label, t);
                return;
            }
        }
    // The axis tests give a pane index, negative for no hit. Complex data has its own left and
    // right dialogs; for real data a side can carry several axes, so the x position picks which
    // one is edited.
    if (const int i = v.InALeftAxis(p); i >= 0) {
        if (data->IsComplex()) OpenLeftCplx(v.Pane(i));
        else OpenVertical(v.Pane(i), WhichLeftAxis(v.Pane(i), p.x));
        return;
    }
    if (const int i = v.InARightAxis(p); i >= 0) {
        if (data->IsComplex()) OpenRightCplx(v.Pane(i));
        else OpenVertical(v.Pane(i), WhichRightAxis(v.Pane(i), p.x));
        return;
    }
    if (const int i = v.InAHorizAxis(p); i >= 0) {
        OpenHorizontal(v.Pane(i));
        return;
    }
    const int paneIdx = v.HitPane(p);
    if (sPane* pane = v.Pane(paneIdx)) {
        // Bit 0 stands for the first cursor and bit 1 for the second. A click counts when it is
        // within 3 units of either the vertical or the horizontal line of a cursor, not just near
        // the crossing; where both cursors are hit the mask is 3 and ShowStepInfo reports both.
        int mask = 0;
        for (int c = 0; c < 2; c++) {
            const sCursor& cur = pane->m_cursors[c];
            if ((cur.m_state & (kCursorOn | kCursorMirror)) &&
                (std::fabs(cur.m_point.x - p.x) <= 3 || std::fabs(cur.m_point.y - p.y) <= 3))
                mask |= 1 << c;
        }
        if (mask) {
            ShowStepInfo(mask);
            return;
        }
        // Reached only when no cursor was hit. OnFFT and OnSelectSteps work on the active pane, so
        // it has to follow the click before the menu opens.
        v.m_activePane = paneIdx;
    }
    QMenu* menu = BuildContextMenu();
    // popup returns at once and the chosen action fires later from the event loop, so the menu is
    // held in a member and not on the stack.
    menu->popup(global);
}

// Edits an existing annotation. The pane and index are kept in m_editPane and m_editIndex so that
// the completion can look the object up again, as the pointer given to the dialog is good only
// while the pane's arrays stay put.
void PlotDialogs::OpenAnnotation(sPane* pane, int kindNumber, int index) {
    const AnnoKind kind = AnnoKind(std::clamp(kindNumber, 1, 5));
    const int count = kind == AnnoKind::Text ? pane->m_Ntexts : ShapeCount(pane, kind);
    if (!Alive(pane) || index < 0 || index >= count) return;
    // The snapshot comes before the dialog opens, because the editor gets a pointer to the live
    // annotation and may change it while it is shown.
    m_view.HistorySnapShot();
    m_editPane = pane;
    m_editIndex = index;
    if (kind != AnnoKind::Text) {
        const bool made = !m_theAnnoGraphicEditor;
        if (made) m_theAnnoGraphicEditor = new AnnoGraphicEditor(m_window);
        AnnoGraphicEditor* d = m_theAnnoGraphicEditor;
        d->m_anno = &ShapeArray(pane, kind)[index];
        d->m_annoType = int(kind);
        d->m_pane = pane;
        d->m_owner = [this] { Redraw(); };
        d->m_UnitAbbrev = pane->m_YUnitAbbrev[0];
        Run(d, made, &PlotDialogs::endAnnoGraphicEditor);
    } else {
        const bool made = !m_theAnnoTextEditor;
        if (made) m_theAnnoTextEditor = new AnnoTextEditor(m_window);
        AnnoTextEditor* d = m_theAnnoTextEditor;
        d->m_annoText = &pane->m_texts[index];
        d->m_pane = pane;
        d->m_UnitAbbrev = pane->m_YUnitAbbrev[0];
        Run(d, made, &PlotDialogs::endOnPlaceText);
    }
}

// Opens the editor for one trace label. The GUI is paused here and released in
// endPlotExpressionEditor, whatever the answer. A trace index outside the pane gives colour 0 here
// and makes the completion leave the pane alone.
void PlotDialogs::OpenExpressionEditor(sPane* pane, int paneIdx, const char* text, int trace) {
    PauseGUI(&m_view);
    const bool made = !m_thePlotExpressionEditor;
    if (made) m_thePlotExpressionEditor = new PlotExpressionEditor(m_window);
    PlotExpressionEditor* d = m_thePlotExpressionEditor;
    // The address of the document's pointer is passed, not the pointer, so the editor follows a
    // data set that is replaced while it is open.
    d->m_rawSimData = &m_doc.m_rawSimData;
    d->m_expression = text ? text : "";
    d->m_paneIdx = paneIdx;
    d->m_traceIdx = trace;
    d->m_color = trace >= 0 && trace < pane->m_Ntraces ? pane->m_traces[trace].flags & kColorBits : 0;
    Run(d, made, &PlotDialogs::endPlotExpressionEditor);
}

void PlotDialogs::OpenVertical(sPane* pane, int k) {
    PauseGUI(&m_view);
    // k indexes the per-axis arrays of the pane here and again in the completion, so an axis
    // number out of range is pulled to the nearest valid one.
    k = std::clamp(k, 0, kMaxYaxes - 1);
    const bool made = !m_theVerticalPlotLimits;
    if (made) m_theVerticalPlotLimits = new VerticalPlotLimits(m_window);
    VerticalPlotLimits* d = m_theVerticalPlotLimits;
    char low[kAxisTextSize] = "", high[kAxisTextSize] = "";
    InitializeAxisStrings(pane->m_LogY[k], pane->m_YUnitAbbrev[k], low, high, pane->m_Ylow[k], pane->m_Yhigh[k]);
    d->m_vertMin = low, d->m_vertMax = high;
    d->m_vertTick = Eng(pane->m_Ygrid[k], pane->m_YUnitAbbrev[k]);
    d->m_log = pane->m_LogY[k];
    d->m_UnitAbbrev = pane->m_YUnitAbbrev[k];
    d->m_pane = pane;
    d->m_axis = k;
    Run(d, made, &PlotDialogs::endVerticalPlotLimits);
}

// Edits the left axis of a pane with complex data. Representation 2 is Cartesian, with the real
// part on this side; otherwise the magnitude is used. Unlike the vertical and horizontal dialogs
// this one does not pause the GUI, and so its completion does not release it.
void PlotDialogs::OpenLeftCplx(sPane* pane) {
    const bool made = !m_theLeftCplxPlotLimits;
    if (made) m_theLeftCplxPlotLimits = new LeftCplxPlotLimits(m_window);
    LeftCplxPlotLimits* d = m_theLeftCplxPlotLimits;
    const bool cart = pane->m_Representation == 2;
    d->m_wasNotPlotted = !(cart ? pane->m_PltReal : pane->m_PltMag);
    d->m_pane = pane;
    d->m_Representation = pane->m_Representation;
    // The left curve may be switched off only while the curve on the other side is plotted, so
    // that the pane is not left with nothing to show.
    d->m_OKnotToPlot = cart ? pane->m_PltImag : (pane->m_PltPhi || pane->m_PltDel);
    d->m_vertTick = Eng(pane->m_Ygrid[0], pane->m_YUnitAbbrev[0]);
    char low[kAxisTextSize] = "", high[kAxisTextSize] = "";
    InitializeAxisStrings(pane->m_LogY[0], pane->m_YUnitAbbrev[0], low, high, pane->m_Ylow[0], pane->m_Yhigh[0]);
    d->m_vertMin = low, d->m_vertMax = high;
    if (pane->m_LogY[0] >= 0 && pane->m_LogY[0] <= 2) d->m_magScale = pane->m_LogY[0];
    Run(d, made, &PlotDialogs::endLeftCplxPlotLimits);
}

// Counterpart of OpenLeftCplx for axis 1: the imaginary part in representation 2, otherwise phase
// and m_PltDel. It reads the data set without a check, so the caller has to make sure there is
// one, as RightClick does.
void PlotDialogs::OpenRightCplx(sPane* pane) {
    const bool made = !m_theRightCplxPlotLimits;
    if (made) m_theRightCplxPlotLimits = new RightCplxPlotLimits(m_window);
    RightCplxPlotLimits* d = m_theRightCplxPlotLimits;
    CRawSimDataSet* data = m_doc.m_rawSimData;
    d->m_Representation = pane->m_Representation;
    // Without stepping the abscissa is taken to be frequency. A stepped set may have something
    // else along X, so there the unit has to be Hz.
    d->m_horzIsFreq = !(data->m_flags & RAW_STEPPED) || cieq(pane->m_XUnitAbbrev, "Hz");
    d->m_isCartesian = pane->m_Representation == 2;
    d->m_DonNotUnWrapPhase = pane->m_PltPhiWrapped;
    d->m_wasNotPlotted = !pane->m_PltMag;
    d->m_pane = pane;
    d->m_pltPhiOrig = pane->m_PltPhi;
    d->m_pltDel = pane->m_PltDel;
    // The same rule as on the left side, seen from the right: this curve may go only while the
    // left one is plotted.
    d->m_OKnotToPlot = pane->m_Representation == 2 ? pane->m_PltReal : pane->m_PltMag;
    d->m_vertTick = Eng(pane->m_Ygrid[1], pane->m_YUnitAbbrev[1]);
    char low[kAxisTextSize] = "", high[kAxisTextSize] = "";
    InitializeAxisStrings(pane->m_LogY[1], pane->m_YUnitAbbrev[1], low, high, pane->m_Ylow[1], pane->m_Yhigh[1]);
    d->m_vertMin = low, d->m_vertMax = high;
    d->m_rawSimData = data;
    Run(d, made, &PlotDialogs::endRightCplxPlotLimits);
}

// Edits the X axis, including the parametric expression and the eye diagram settings. The GUI
// stays paused until endHorizontalPlotLimits. A data set has to be present.
void PlotDialogs::OpenHorizontal(sPane* pane) {
    PauseGUI(&m_view);
    CRawSimDataSet* data = m_doc.m_rawSimData;
    const bool made = !m_theHorizontalPlotLimits;
    if (made) m_theHorizontalPlotLimits = new HorizontalPlotLimits(m_window);
    HorizontalPlotLimits* d = m_theHorizontalPlotLimits;
    double start = 0, end = 0;
    ClipToDataRange(pane, data, &start, &end, true);
    const char* abscissa = data->m_nVars && data->m_vars[0].displayName ? data->m_vars[0].displayName : "";
    // A pane without a parametric expression shows the name of variable 0, the natural abscissa.
    // m_lastOrdinate starts out equal to m_expression, and m_naturalOrdinate keeps the plain name
    // beside them.
    const std::string q = pane->m_Parametric && *pane->m_Parametric ? pane->m_Parametric : abscissa;
    d->m_expression = q;
    d->m_naturalOrdinate = abscissa;
    d->m_lastOrdinate = q;
    d->m_parametricAllowed = !data->IsComplex() && !pane->m_EyeDiagram;
    d->m_rawSimData = data;
    d->m_pane = pane;
    d->m_start = start, d->m_end = end;
    d->m_horzMin = Eng(pane->m_Xlow, pane->m_XUnitAbbrev);
    d->m_horzMax = Eng(pane->m_Xhigh, pane->m_XUnitAbbrev);
    // On a log axis spanning more than a decade a single tick step has no meaning, so the field
    // shows kTickNA: 1 to 1000 has a ratio of 1000 and gets it, while 100 to 500 has a ratio of 5
    // and shows the grid value. The zero test keeps the division valid.
    d->m_horzTick = pane->m_LogX && pane->m_Xlow != 0 && pane->m_Xhigh / pane->m_Xlow > 10
                        ? kTickNA
                        : Eng(pane->m_Xgrid, pane->m_XUnitAbbrev);
    d->m_log = pane->m_LogX;
    d->m_isComplex = data->IsComplex();
    d->m_Representation = pane->m_Representation;
    d->m_isEyeDiagram = pane->m_EyeDiagram;
    d->m_delay = pane->m_EyeDiagDelay;
    d->m_baudrate = pane->m_EyeBaudRate;
    d->m_NumberOfEyes = pane->m_NeyeDiagPeriods;
    d->m_TeyeStart = pane->m_TeyeStart, d->m_TeyeEnd = pane->m_TeyeEnd;
    PhysicalSimulationRange(data, &d->m_TeyeStartMin, &d->m_TeyeEndMax);
    Run(d, made, &PlotDialogs::endHorizontalPlotLimits);
}

// ---- The completions -------------------------------------------------------------------------

void PlotDialogs::endPlotExpressionEditor(int code) {
    // Takes over the expression and colour when the answer is 1 and the text is not empty. The
    // pane is looked up again by index, and the trace index is checked against the present count,
    // since either may have changed while the sheet was open.
    PlotExpressionEditor* d = m_thePlotExpressionEditor;
    RawView& v = m_view;
    v.m_affectedUnits1.clear();
    v.m_affectedUnits2.clear();
    CRawSimDataSet* data = m_doc.m_rawSimData;
    sPane* pane = v.Pane(d->m_paneIdx);
    const std::string& text = d->m_expression;
    if (code == 1 && !text.empty() && data && pane && d->m_traceIdx >= 0 && d->m_traceIdx < pane->m_Ntraces) {
        // u1 gets the units of the new expression and u2 those of the old one. The old ones have
        // to be read before t.expression is freed. When the trace had no expression, u2 stays
        // empty.
        std::string u1, u2;
        v.findUnits(text.c_str(), &u1);
        sTrace& t = pane->m_traces[d->m_traceIdx];
        bool changed = false, snapped = false;
        // Typing the trace's own name means plotting the plain variable, which is stored as a null
        // expression. If it is null already, nothing changes and no undo step is made.
        if (cieq(text.c_str(), t.name)) {
            if (t.expression) {
                v.HistorySnapShot();
                snapped = true;
                v.findUnits(t.expression, &u2);
                std::free(t.expression);
                t.expression = nullptr;
                changed = true;
            }
        } else if (!(t.expression && cieq(t.expression, text.c_str()))) {
            // Reached only when the text differs from both the name and the current expression, so
            // accepting unchanged text costs neither an undo step nor an autorange.
            if (t.expression) v.findUnits(t.expression, &u2);
            v.HistorySnapShot();
            snapped = true;
            std::free(t.expression);
            t.expression = strdup(text.c_str());
            changed = true;
        }
        const bool recolour = (d->m_color & kColorBits) != (t.flags & kColorBits);
        if (recolour) {
            // One answer makes one undo step: when the expression branch has already taken the
            // snapshot, the new colour belongs to the same step.
            if (!snapped) v.HistorySnapShot();
            // Only the colour bits are replaced; the other flags of the trace stay as they are.
            t.flags = (t.flags & ~kColorBits) | (d->m_color & kColorBits);
        }
        if (changed) {
            // For real data the scaling is saved along with the new and old units before the
            // autorange, and what is still valid is put back afterwards; the three calls depend on
            // this order. Complex and noise data are simply ranged anew.
            if (!data->IsComplex() && !data->IsNoiseAnal()) {
                v.savePaneScaling(pane, u1.c_str(), u2.c_str());
                v.AutorangePane(pane);
                v.RestoreValidScaling(pane);
            } else {
                v.AutorangePane(pane);
            }
        }
        if (changed || recolour) Redraw();
    }
    // Outside all the conditions, because OpenExpressionEditor paused the GUI and a cancel has to
    // release it as well.
    ReleaseGUI(&v);
}

// Writes the X settings back to the pane on answer 1. The limits come back as engineering text and
// are parsed here. The GUI is released on every path, also when the pane is gone.
void PlotDialogs::endHorizontalPlotLimits(int code) {
    HorizontalPlotLimits* d = m_theHorizontalPlotLimits;
    sPane* pane = d->m_pane;
    if (code == 1 && Alive(pane)) {
        m_view.HistorySnapShot();
        pane->m_Xlow = CaseEngAtof(d->m_horzMin.c_str());
        pane->m_Xhigh = CaseEngAtof(d->m_horzMax.c_str());
        pane->m_Xgrid = CaseEngAtof(d->m_horzTick.c_str());
        pane->m_LogX = d->m_log;
        pane->m_EyeDiagram = d->m_isEyeDiagram;
        pane->m_EyeDiagDelay = d->m_delay;
        pane->m_EyeBaudRate = d->m_baudrate;
        pane->m_NeyeDiagPeriods = d->m_NumberOfEyes;
        pane->m_TeyeStart = d->m_TeyeStart, pane->m_TeyeEnd = d->m_TeyeEnd;
        // The bit time follows from the baud rate: 1e9 gives 1e-9. A rate of zero or less gives 0
        // and avoids the division.
        pane->m_EyeBitTime = d->m_baudrate > 0 ? 1 / d->m_baudrate : 0;
        // For complex data or an eye diagram the dialog was opened without parametric editing, so
        // the pane keeps the string it has.
        if (d->m_parametricAllowed) {
            std::free(pane->m_Parametric);
            pane->m_Parametric = Copy(d->m_expression);
        }
        // With the axes locked the other panes take this axis over. It has to come after all the
        // fields above are set, since CopyHorzAxis reads them from the pane.
        if (m_view.m_lockHorzAxis) CopyHorzAxis(pane);
        // If only the range changed, the typed limits stand, and kStateFitAtEnd is cleared as it
        // is for typed Y limits. A new expression or a switch of the eye diagram gives X another
        // meaning, so the typed range is dropped for a full fit.
        if (!d->m_parametricModified && !d->m_eyeEnabledModified) {
            m_view.m_state &= ~kStateFitAtEnd;
            Redraw();
        } else {
            m_view.ZoomToFit();
            Redraw();
        }
    }
    ReleaseGUI(&m_view);
}

// Answer 1 stores the typed limits for one Y axis, answer 2 ranges that axis from the data, and
// anything else only releases the GUI.
void PlotDialogs::endVerticalPlotLimits(int code) {
    VerticalPlotLimits* d = m_theVerticalPlotLimits;
    sPane* P = d->m_pane;
    const int k = d->m_axis;
    CRawSimDataSet* data = m_doc.m_rawSimData;
    if (Alive(P) && k >= 0 && k < kMaxYaxes) {
        if (code == 1) {
            m_view.m_state &= ~kStateFitAtEnd;
            m_view.HistorySnapShot();
            P->m_Yhigh[k] = CaseEngAtof(d->m_vertMax.c_str());
            P->m_Ygrid[k] = CaseEngAtof(d->m_vertTick.c_str());
            P->m_Ylow[k] = CaseEngAtof(d->m_vertMin.c_str());
            P->m_LogY[k] = char(d->m_log);
            Redraw();
        } else if (code == 2 && data) {
            // The state before this answer becomes an undo step only when the axis changes.
            m_view.HistorySnapShot();
            // The old values are held here because AutoRangeOneAxisOnly overwrites them in the
            // pane. All four have to be equal for the snapshot to be taken back.
            const char log = P->m_LogY[k];
            const double low = P->m_Ylow[k], high = P->m_Yhigh[k], grid = P->m_Ygrid[k];
            P->m_LogY[k] = char(d->m_log);
            AutoRangeOneAxisOnly(P, k, data);
            if (log != P->m_LogY[k] || low != P->m_Ylow[k] || high != P->m_Yhigh[k] || grid != P->m_Ygrid[k])
                Redraw();
            else
                m_view.PopHistorySnapShot();
            // While a simulation runs, an autorange also sets kStateFitAtEnd; typed limits clear
            // it.
            if (m_view.m_isRunning && m_view.m_isRunning()) m_view.m_state |= kStateFitAtEnd;
        }
    }
    ReleaseGUI(&m_view);
}

// Answer 3 hides the left curve, 1 takes the typed limits, and 2 takes the settings but ranges the
// axes from the data. R is the representation chosen in the dialog and R0 the one it started from;
// several steps below apply only when they differ.
void PlotDialogs::endLeftCplxPlotLimits(int code) {
    LeftCplxPlotLimits* d = m_theLeftCplxPlotLimits;
    sPane* P = d->m_pane;
    CRawSimDataSet* data = m_doc.m_rawSimData;
    if (!data || !Alive(P)) return;
    const int R = d->m_Representation, R0 = d->m_RepresentationOrig;
    if (code == 3) {
        m_view.HistorySnapShot();
        P->m_Representation = R;
        if (R == 2) {
            P->m_PltReal = 0;
            // When the representation has just changed, the curve on the other side may never have
            // been switched on, so it is turned on here to keep something visible in the pane.
            if (R != R0) P->m_PltImag = 1;
        } else if (R == 0) {
            P->m_PltMag = 0;
            if (R != R0) P->m_PltPhi = P->m_PltDel = 1;
        }
        Redraw();
    } else if (code == 1 || code == 2) {
        m_view.HistorySnapShot();
        P->m_PltMag = 1;
        P->m_Representation = R;
        P->m_Yhigh[0] = CaseEngAtof(d->m_vertMax.c_str());
        P->m_Ygrid[0] = CaseEngAtof(d->m_vertTick.c_str());
        P->m_Ylow[0] = CaseEngAtof(d->m_vertMin.c_str());
        if (R != R0) {
            if (R == 2) P->m_PltImag = 1;
            if (R == 0) P->m_PltPhi = 1;
        }
        // Scale 2 is in decibels in the dialog but the pane stores plain ratios, so the parsed
        // limits are converted: 20 becomes 10 and -40 becomes 0.01. The grid step stays as typed.
        // This has to follow the parsing above.
        if (d->m_magScale == 2) {
            P->m_Yhigh[0] = std::pow(10.0, P->m_Yhigh[0] * 0.05);
            P->m_Ylow[0] = std::pow(10.0, P->m_Ylow[0] * 0.05);
        }
        P->m_LogY[0] = char(d->m_magScale);
        // Representation 1 uses a linear X axis, the other two a logarithmic one.
        if (R == 1) {
            P->m_LogX = 0;
        } else {
            P->m_LogX = 1;
            if (R == 2) {
                P->m_PltReal = 1;
                if (R0 != 2) P->m_PltImag = 1;
            }
        }
        // Going into or out of representation 1 changes what X stands for, so the old X limits are
        // of no use and are rebuilt from the data. Going from 0 to 2 keeps the same X axis and
        // leaves them alone.
        if ((R == 1) != (R0 == 1)) {
            ClipToDataRange(P, data, &P->m_Xlow, &P->m_Xhigh, true);
            NiceXLimits(P, data, true);
        }
        // A changed representation makes the typed Y limits meaningless, so it is ranged even on
        // answer 1. It comes last, after the X range and the plotted curves are settled.
        if (R != R0 || code == 2) AutoRange(P, data, 0);
        Redraw();
    }
}

// Same answer codes as endLeftCplxPlotLimits, applied to axis 1. The representation is read from
// the pane, as this dialog does not change it.
void PlotDialogs::endRightCplxPlotLimits(int code) {
    RightCplxPlotLimits* d = m_theRightCplxPlotLimits;
    sPane* P = d->m_pane;
    CRawSimDataSet* data = m_doc.m_rawSimData;
    if (!data || !Alive(P)) return;
    if (code == 3) {
        m_view.HistorySnapShot();
        if (P->m_Representation == 2) P->m_PltImag = 0;
        else P->m_PltPhi = P->m_PltDel = 0;
        Redraw();
    } else if (code == 1 || code == 2) {
        m_view.HistorySnapShot();
        if (P->m_Representation == 2) {
            P->m_PltImag = 1;
        } else {
            // Switching m_PltDel or the phase wrapping changes the values drawn on this axis, so
            // limits typed for the old curve no longer fit and the answer is treated as an
            // autorange. The test has to come before the pane's own flags are overwritten below.
            if (d->m_pltDel != bool(P->m_PltDel) || d->m_DonNotUnWrapPhase != bool(P->m_PltPhiWrapped)) code = 2;
            P->m_PltPhi = 1;
            P->m_PltDel = d->m_pltDel;
        }
        P->m_PltPhiWrapped = d->m_DonNotUnWrapPhase;
        P->m_Yhigh[1] = CaseEngAtof(d->m_vertMax.c_str());
        P->m_Ygrid[1] = CaseEngAtof(d->m_vertTick.c_str());
        P->m_Ylow[1] = CaseEngAtof(d->m_vertMin.c_str());
        if (code == 2) AutoRange(P, data, 0);
        Redraw();
    }
}

// Finds the shape again by pane and index, not through the pointer the dialog holds. If the shape
// has gone, a cancel takes back the snapshot that OpenAnnotation pushed; otherwise EndEditGraphic
// gets the answer code and finishes the edit.
void PlotDialogs::endAnnoGraphicEditor(int code) {
    AnnoGraphicEditor* d = m_theAnnoGraphicEditor;
    sPane* pane = m_editPane;
    const AnnoKind kind = AnnoKind(std::clamp(d->m_annoType, 1, 4));
    if (!Alive(pane) || m_editIndex < 0 || m_editIndex >= ShapeCount(pane, kind)) {
        if (code == 0) m_view.PopHistorySnapShot();
        return;
    }
    EndEditGraphic(&m_view, pane, &ShapeArray(pane, kind)[m_editIndex], code, d->m_UnitAbbrev.c_str());
    Redraw();
}

// Serves two callers that share one dialog. OnPlaceText leaves m_annoText null for a text that
// does not exist yet; OpenAnnotation sets it for an existing text, which is then found again
// through m_editIndex.
void PlotDialogs::endOnPlaceText(int code) {
    AnnoTextEditor* d = m_theAnnoTextEditor;
    sPane* pane = d->m_pane;
    if (!d->m_annoText) {
        // A new text: held for placing.
        if (code == 1 && Alive(pane))
            HoldNewText(&m_view, pane, d->m_string.c_str(), d->m_color, d->m_justify, d->m_UnitAbbrev.c_str());
        Redraw();
        return;
    }
    if (!Alive(pane) || m_editIndex < 0 || m_editIndex >= pane->m_Ntexts) {
        m_view.PopHistorySnapShot();
        return;
    }
    sAnnoText* text = &pane->m_texts[m_editIndex];
    EndEditText(&m_view, text, code, d->m_string.c_str(), d->m_color, d->m_justify);
    Redraw();
}

void PlotDialogs::endSelectSteps(int code) {
    SelectSteps* d = m_theSelectSteps;
    // The selection belongs to the step information the dialog was opened with. If the document
    // has since got another one, the choice no longer matches its steps and is ignored.
    if (code == 1 && m_doc.m_stepinfo && m_doc.m_stepinfo == d->m_infoOrig)
        m_view.ApplyStepSelection(m_doc.m_stepinfo, d->m_pane, d->m_paneIdx, d->m_allPanes);
    Redraw();
}

void PlotDialogs::endAddTraces(int code) {
    AddTrace* d = m_theAddTrace;
    if (code == 1 && d->m_N >= 0 && m_doc.m_rawSimData) {
        // These are pointers into d->m_results, not copies, so they hold only until the dialog's
        // data is destroyed at the end.
        std::vector<const char*> texts;
        for (const std::string& s : d->m_results) texts.push_back(s.c_str());
        m_view.AddTraces(int(texts.size()), texts.data());
        Redraw();
    }
    // Done for every answer, a cancel included, so the dialog does not keep its lists while
    // hidden.
    d->DestroyData();
}

// ---- Commands --------------------------------------------------------------------------------

void PlotDialogs::AddTraces() {
    if (!m_doc.m_rawSimData) return;
    const bool made = !m_theAddTrace;
    if (made) m_theAddTrace = new AddTrace(m_window);
    m_theAddTrace->m_rawSimData = m_doc.m_rawSimData;
    Run(m_theAddTrace, made, &PlotDialogs::endAddTraces);
}

// Needs selectable steps and at least one pane. The second condition also keeps the upper bound of
// the clamp below from going negative.
void PlotDialogs::OnSelectSteps() {
    if (!m_view.CanSelectSteps(m_doc.m_stepinfo) || !m_view.m_Npanes) return;
    const bool made = !m_theSelectSteps;
    if (made) m_theSelectSteps = new SelectSteps(m_window);
    SelectSteps* d = m_theSelectSteps;
    // The address of the document's pointer is given, so the dialog can notice a replaced step
    // set; endSelectSteps compares against the one it began with.
    d->m_info = &m_doc.m_stepinfo;
    // The choice for all panes is offered as 1 when there is more than one pane; -1 marks a single
    // pane, where it makes no difference.
    d->m_allPanes = m_view.m_Npanes > 1 ? 1 : -1;
    m_view.m_activePane = std::clamp(m_view.m_activePane, 0, m_view.m_Npanes - 1);
    d->m_pane = m_view.ActivePane();
    d->m_paneIdx = m_view.m_activePane;
    d->m_flag = m_view.StepFlagsForDialog(m_doc.m_stepinfo);
    d->m_Nflag = d->m_pane->m_NstepFlags;
    Run(d, made, &PlotDialogs::endSelectSteps);
}

// Opens the FFT sheet that fits the data, one for real and one for complex sets. Both run without
// a completion and get a function that opens a data file by path; it does nothing when the owner
// has not set m_openDataFile.
void PlotDialogs::OnFFT() {
    CRawSimDataSet* data = m_doc.m_rawSimData;
    if (!m_view.CanFFT() || !m_view.m_Npanes) return;
    m_view.m_activePane = std::clamp(m_view.m_activePane, 0, m_view.m_Npanes - 1);
    sPane* pane = m_view.ActivePane();
    auto open = [this](const std::string& path) {
        if (m_openDataFile) m_openDataFile(path);
    };
    if (!data->IsComplex()) {
        const bool made = !m_theSelectDFFT;
        if (made) m_theSelectDFFT = new SelectDFFT(m_window);
        SelectDFFT* d = m_theSelectDFFT;
        d->m_rawSimData = data;
        FFTTimeRange(data, &d->m_TsimStart, &d->m_TsimEnd);
        // The sheet gets two time spans: the whole simulated range and the part the pane shows
        // now.
        d->m_TzoomStart = pane->m_Xlow, d->m_TzoomEnd = pane->m_Xhigh;
        d->m_pane = pane;
        d->m_basePathName = m_view.FFTBasePath();
        d->m_open = open;
        d->m_mouseAutoPositioned = false;
        if (!made) d->UpdateGUIfromData();
        d->runSheet(nullptr);
        if (made) d->UpdateGUIfromData();
    } else {
        const bool made = !m_theSelectCplxDFFT;
        if (made) m_theSelectCplxDFFT = new SelectCplxDFFT(m_window);
        SelectCplxDFFT* d = m_theSelectCplxDFFT;
        // Variable 0 is the abscissa, so the real part of its last point is the end of the
        // frequency range.
        d->m_Fend = data->ComplexValue(0, data->m_nPoints - 1).re;
        d->m_rawSimData = data;
        d->m_pane = pane;
        d->m_basePathName = m_view.FFTBasePath();
        d->m_open = open;
        d->m_mouseAutoPositioned = false;
        if (!made) d->UpdateGUIfromData();
        d->runSheet(nullptr);
        if (made) d->UpdateGUIfromData();
    }
}

// Gives the export sheet the view, data, steps and document afresh on each use, since the dialog
// is kept between runs. There is no completion.
void PlotDialogs::OnExport() {
    if (!m_doc.m_rawSimData) return;
    const bool made = !m_theDataExportTool;
    if (made) m_theDataExportTool = new DataExportTool(m_window);
    DataExportTool* d = m_theDataExportTool;
    d->m_rawView = &m_view;
    d->m_rawSimData = m_doc.m_rawSimData;
    d->m_docSteps = m_doc.m_stepinfo;
    d->m_document = &m_doc;
    d->m_mouseAutoPositioned = false;
    if (!made) d->UpdateGUIfromData();
    d->runSheet(nullptr);
    if (made) d->UpdateGUIfromData();
}

void PlotDialogs::OnPlaceText() {
    sPane* pane = PaneForNewText(&m_view, m_rightMouseDown);
    if (!pane) return;
    const bool made = !m_theAnnoTextEditor;
    if (made) m_theAnnoTextEditor = new AnnoTextEditor(m_window);
    AnnoTextEditor* d = m_theAnnoTextEditor;
    // The dialog is shared with OpenAnnotation and may still point to the text edited last. Null
    // tells endOnPlaceText that this is a new text, and the old string is cleared for the same
    // reason.
    d->m_annoText = nullptr;
    d->m_justify = 16;
    d->m_string.clear();
    d->m_pane = pane;
    d->m_UnitAbbrev = pane->m_YUnitAbbrev[0];
    Run(d, made, &PlotDialogs::endOnPlaceText);
}

// The snapshot has to be taken before the view changes, or undo would bring back the new limits.
// ZoomVerticalToFit and AddPane keep the same order.
void PlotDialogs::ZoomToFit() {
    m_view.HistorySnapShot();
    m_view.ZoomToFit();
    Redraw();
}

void PlotDialogs::ZoomVerticalToFit() {
    m_view.HistorySnapShot();
    m_view.ZoomVerticalToFit();
    Redraw();
}

void PlotDialogs::AddPane() {
    m_view.HistorySnapShot();
    m_view.AddPane();
    Redraw();
}

// Deletes the pane under the remembered right click, which need not be the active one. The last
// pane is never removed, and a click outside the panes does nothing.
void PlotDialogs::DeletePane() {
    RawView& v = m_view;
    const int i = v.HitPane(m_rightMouseDown);
    if (v.m_Npanes < 2 || i < 0) return;
    v.HistorySnapShot();
    // Nothing held may point into the pane that goes.
    CancelHeldObjects(&v);
    // Erasing destroys the pane, so the snapshot and the release of held objects have to come
    // first. m_Npanes has to match the vector's size, and the active index is pulled back into
    // range: with three panes and index 2 active, deleting one leaves index 1.
    v.m_Pane.erase(v.m_Pane.begin() + i);
    v.m_Npanes = int32_t(v.m_Pane.size());
    v.m_activePane = std::clamp(v.m_activePane, 0, v.m_Npanes - 1);
    Redraw();
}

void PlotDialogs::OnToggleGrid() {
    sPane* pane = m_view.Pane(m_view.HitPane(m_rightMouseDown));
    if (!pane) return;
    pane->m_GridStyle = !pane->m_GridStyle;
    // Limits are rounded to the grid only when it is switched on; switching it off leaves them as
    // they are.
    if (pane->m_GridStyle && m_doc.m_rawSimData) {
        NiceXLimits(pane, m_doc.m_rawSimData, true);
        NiceYLimits(pane, m_doc.m_rawSimData);
    }
    Redraw();
}

void PlotDialogs::OnToggleDataPoints() {
    sPane* pane = m_view.Pane(m_view.HitPane(m_rightMouseDown));
    if (!pane) return;
    pane->m_LargePixels = !pane->m_LargePixels;
    Redraw();
}

// Turning the lock on brings the panes into line at once. The active pane is the model if it has
// traces, otherwise the first pane that does. With no traces anywhere the lock is still set, but
// nothing is copied. Turning it off changes no axis.
void PlotDialogs::OnLockHorzPaneAxes() {
    RawView& v = m_view;
    v.m_lockHorzAxis = !v.m_lockHorzAxis;
    if (!v.m_lockHorzAxis) return;
    sPane* source = v.ActivePane();
    if (!source || !source->m_Ntraces) {
        source = nullptr;
        for (auto& p : v.m_Pane)
            if (p->m_Ntraces) {
                source = p.get();
                break;
            }
    }
    if (!source) return;
    CopyHorzAxis(source);
    Redraw();
}

// Gives every other pane the X axis of S. S itself is skipped for the copying.
void PlotDialogs::CopyHorzAxis(sPane* S) {
    for (auto& own : m_view.m_Pane) {
        sPane* P = own.get();
        ConsistentRepresentation(P);
        if (P == S) continue;
        if (P->m_Parametric != S->m_Parametric) {
            std::free(P->m_Parametric);
            // Each pane gets its own copy because each one frees its own string; sharing the
            // pointer would lead to a double free.
            P->m_Parametric = S->m_Parametric ? strdup(S->m_Parametric) : nullptr;
        }
        P->m_LogX = S->m_LogX, P->m_NarrowLogX = S->m_NarrowLogX;
        P->m_Xgrid = S->m_Xgrid, P->m_Xtol = S->m_Xtol;
        P->m_Xscale = S->m_Xscale, P->m_Xoffset = S->m_Xoffset;
        P->m_Xlow = S->m_Xlow, P->m_Xhigh = S->m_Xhigh;
        P->m_NeyeDiagPeriods = S->m_NeyeDiagPeriods, P->m_EyeDiagram = S->m_EyeDiagram;
        P->m_EyeBitTime = S->m_EyeBitTime, P->m_EyeDiagDelay = S->m_EyeDiagDelay;
        P->m_EyeBaudRate = S->m_EyeBaudRate;
        // Representation 1 has a different kind of X axis from the other two, so a pane on the
        // other side of that divide has to switch as well and takes the curve flags along. A pane
        // in 0 and one in 2 can share the axis and keep their own curves.
        if ((S->m_Representation == 1) != (P->m_Representation == 1)) {
            P->m_Representation = S->m_Representation;
            P->m_PltMag = S->m_PltMag, P->m_PltPhi = S->m_PltPhi, P->m_PltDel = S->m_PltDel;
            P->m_PltReal = S->m_PltReal, P->m_PltImag = S->m_PltImag;
        }
        // Repeated because the representation and its flags may just have been changed.
        ConsistentRepresentation(P);
    }
}

// Shows the step each cursor in the mask lies on, one line per cursor. A cursor that is not
// enabled or has no step text is left out, and with no text at all no alert appears. Data without
// steps is ignored.
void PlotDialogs::ShowStepInfo(int mask) {
    CRawSimDataSet* data = m_doc.m_rawSimData;
    if (!data || !(data->m_flags & RAW_STEPPED) || !m_doc.m_stepinfo) return;
    std::string text;
    for (int c = 0; c < 2; c++) {
        if (!(mask & (1 << c))) continue;
        sCursor* cur = FindEnabledCursor(&m_view, c, nullptr);
        if (!cur) continue;
        const char* info = StepInfoStr(m_doc.m_stepinfo, long(data->GetStep(cur->m_cache)));
        if (!info || !*info) continue;
        if (!text.empty()) text += "\n";
        text += (c == 0 ? "Cursor 1: " : "Cursor 2: ");
        text += info;
    }
    if (text.empty()) return;
    if (m_view.m_alert) m_view.DismissibleAlert(text.c_str());
    else ShowAlert(text.c_str());
}

// Collects the visible X range, the units and the trace into plain structures for IntegrateTrace,
// which then needs no pane. An axis number out of range falls back to the unit of axis 0.
void PlotDialogs::IntegrateLabel(sPane* pane, int trace) {
    if (!m_view.m_data || !Alive(pane) || trace < 0 || trace >= pane->m_Ntraces) return;
    const sTrace& t = pane->m_traces[trace];
    IntegrationView v;
    v.xl = pane->m_Xlow;
    v.xh = pane->m_Xhigh;
    v.parametric = pane->m_Parametric && *pane->m_Parametric;
    v.representation = pane->m_Representation;
    v.eyeDiagram = pane->m_EyeDiagram;
    v.xUnit = pane->m_XUnitAbbrev;
    v.yUnit = pane->m_YUnitAbbrev[t.axis >= 0 && t.axis < kMaxYaxes ? t.axis : 0];
    IntegrationTrace it;
    it.var = int(t.var);
    it.name = t.name ? t.name : "";
    it.expression = t.expression ? t.expression : "";
    ShowIntegration(IntegrateTrace(m_view.m_data, v, it));
}

void PlotDialogs::ShowIntegration(const IntegrationResult& r) {
    // Shows and fills in the same order as Run, but without a completion, as these displays have
    // no result to bring back. It is generic because the three display classes are different
    // types.
    auto run = [this](auto* d, bool made) {
        d->m_mouseAutoPositioned = false;
        if (!made) d->UpdateGUIfromData();
        d->runSheet(nullptr);
        if (made) d->UpdateGUIfromData();
    };
    // The kind of the result decides which fields are used: each case copies only those its
    // display shows. Nothing ends silently, and a message goes to the view's own alert if there is
    // one.
    switch (r.kind) {
        case IntegrationResult::Nothing: return;
        case IntegrationResult::Message:
            if (m_view.m_alert) m_view.DismissibleAlert(r.message.c_str());
            else ShowAlert(r.message.c_str());
            return;
        case IntegrationResult::Waveform: {
            const bool made = !m_theWaveformIntegrationDisplay;
            if (made) m_theWaveformIntegrationDisplay = new WaveformIntegrationDisplay(m_window);
            auto* d = m_theWaveformIntegrationDisplay;
            d->m_title = r.title, d->m_start = r.start, d->m_end = r.end;
            d->m_ave = r.ave, d->m_rms = r.rms, d->m_NoRMS = r.noRMS, d->m_Energy = r.energy;
            run(d, made);
            return;
        }
        case IntegrationResult::Bandwidth: {
            const bool made = !m_theBandwidthIntegrationDisplay;
            if (made) m_theBandwidthIntegrationDisplay = new BandwidthIntegrationDisplay(m_window);
            auto* d = m_theBandwidthIntegrationDisplay;
            d->m_title = r.title, d->m_start = r.start, d->m_end = r.end;
            d->m_reference = r.reference, d->m_BW = r.bw, d->m_powerBW = r.powerBW;
            run(d, made);
            return;
        }
        case IntegrationResult::Noise: {
            const bool made = !m_theIntegratedNoiseDisplay;
            if (made) m_theIntegratedNoiseDisplay = new IntegratedNoiseDisplay(m_window);
            auto* d = m_theIntegratedNoiseDisplay;
            d->m_title = r.title, d->m_start = r.start, d->m_end = r.end;
            d->m_total = r.total;
            run(d, made);
            return;
        }
    }
}

// ---- The context menu ------------------------------------------------------------------------

QMenu* PlotDialogs::BuildContextMenu() {
    // One menu is made and used again. It is emptied and rebuilt for each click, so check marks
    // and enabled entries always come from the present state and old entries do not pile up.
    if (!m_contextMenu) m_contextMenu = new QMenu(m_window);
    QMenu* menu = m_contextMenu;
    menu->clear();
    const int paneIdx = m_view.HitPane(m_rightMouseDown);
    const sPane* pane = m_view.Pane(paneIdx);
    const WaveformDocument::MenuState state = m_doc.ConfigureMenu(pane);
    auto item = [](QMenu* m, const char* title, const char* image, bool enabled, std::function<void()> action) {
        QAction* a = m->addAction(title);
        if (image) a->setIcon(QIcon(ResourcePixmap(image, 16)));
        // An entry without a handler is shown but disabled, whatever the caller asked for. Control
        // Panel relies on this when its owner has set no function.
        a->setEnabled(enabled && action);
        // The action itself is the context of the connection, so the handler goes when the action
        // is deleted. The function is copied into the lambda because the parameter ends with this
        // call.
        if (action) QObject::connect(a, &QAction::triggered, a, [action] { action(); });
        return a;
    };
    auto check = [&](QMenu* m, const char* title, bool on, bool enabled, std::function<void()> action) {
        QAction* a = item(m, title, nullptr, enabled, std::move(action));
        // Qt flips the mark when the entry is clicked, but the handler changes the real setting,
        // and the next build sets the mark from that.
        a->setCheckable(true);
        a->setChecked(on);
        return a;
    };
    item(menu, "Zoom to Fit", "NoZoom.icns", true, [this] { ZoomToFit(); });
    item(menu, "Autorange Y-Axis", "Autorange.icns", true, [this] { ZoomVerticalToFit(); });
    QMenu* view = menu->addMenu("View");
    // The pane pointer serves as the enabled flag: outside any pane it is null and the entry is
    // grey.
    check(view, "Grid", state.gridChecked, pane, [this] { OnToggleGrid(); });
    check(view, "Mark Data Points", state.dataPointsChecked, pane, [this] { OnToggleDataPoints(); });
    item(view, "Select Steps", "Steps.icns", state.selectSteps, [this] { OnSelectSteps(); });
    item(view, "FFT", "FFT.icns", state.fft, [this] { OnFFT(); });
    view->addSeparator();
    item(view, "Reload Plot Settings", nullptr, true, [this] {
        m_doc.ReloadPlotSettings();
        Redraw();
    });
    // The settings panel belongs to the window: its owner sets m_controlPanel.
    item(view, "Control Panel", "SLR.icns", bool(m_controlPanel), m_controlPanel);
    item(menu, "Add Traces", "AddTrace.icns", true, [this] { AddTraces(); });
    item(menu, "Add Plot Pane", "AddPane.icns", true, [this] { AddPane(); });
    item(menu, "Delete Pane", "DeletePane.icns", state.deletePane, [this] { DeletePane(); });
    check(menu, "Sync Horizontal Axes", state.lockHorzChecked, true, [this] { OnLockHorzPaneAxes(); });
    // A single ampersand would mark a shortcut letter in Qt, so it is doubled to show one.
    QMenu* draw = menu->addMenu(QIcon(ResourcePixmap("Draw.icns", 16)), "Notes && Annotations");
    // Copied into the drawing handlers by value, so a tool starts at the point where this menu was
    // opened, whatever m_rightMouseDown holds later.
    const ViewPoint at = m_rightMouseDown;
    item(draw, "Text", "Text.icns", state.drawing, [this] { OnPlaceText(); });
    item(draw, "Arrow", "Arrow.icns", state.drawing, [this, at] {
        OnDrawTool(&m_view, AnnoKind::Arrow, at);
    });
    item(draw, "Line", "Line.icns", state.drawing, [this, at] { OnDrawTool(&m_view, AnnoKind::Line, at); });
    item(draw, "Rectangle", "Rectangle.icns", state.drawing, [this, at] {
        OnDrawTool(&m_view, AnnoKind::Rect, at);
    });
    item(draw, "Circle", "Circle.icns", state.drawing, [this, at] {
        OnDrawTool(&m_view, AnnoKind::Circle, at);
    });
    item(draw, "Cursor Position", "CursorPosition.icns", state.drawing, [this] {
        // A redraw is needed only when a cursor note was really made, which the return value
        // tells.
        if (OnDrawCursorPosition(&m_view)) Redraw();
    });
    QMenu* edit = menu->addMenu("Edit");
    // Move, Drag, Delete and Duplicate hand over to the view's edit functions without a redraw
    // here, while Undo and Redo replace the state at once and so have to redraw.
    item(edit, "Move", "Move.icns", true, [this] { OnMoveStuff(&m_view); });
    item(edit, "Drag", "Drag.icns", true, [this] { OnDragStuff(&m_view); });
    item(edit, "Delete", "Scissors.icns", true, [this] { OnDeleteStuff(&m_view); });
    item(edit, "Duplicate", "Duplicate.icns", true, [this] { OnCopyStuff(&m_view); });
    item(edit, "Undo", "UnDo.icns", true, [this] {
        m_view.undo();
        Redraw();
    });
    item(edit, "Redo", "ReDo.icns", true, [this] {
        m_view.redo();
        Redraw();
    });
    return menu;
}
