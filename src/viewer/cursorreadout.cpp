/*
 * Turns the cursors that are on into the texts and button states of the readout windows.
 * CursorReadoutKind tells which of the two readouts applies, and the matching update function
 * looks up both cursors through Find, formats each one's fields and then the differences, cursor 1
 * relative to cursor 0. The values come from the fields that the cursor engine left in the cursor
 * records, so those must be current before an update. The complex update also writes to the
 * cursors' state.
 */
#include "viewer/cursorreadout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/engineering.h"
#include "viewer/cursor.h"
#include "viewer/cursorattach.h"
#include "viewer/rawview.h"
#include "waveform/rawdataset.h"

const char* const kReadoutNA = "-- N/A --";

namespace {

constexpr double kDegrees = 57.29577951308232;

// A null unit is turned into an empty one before formatting.
std::string Eng(double v, const char* unit) {
    char buf[kEngineeringFormatSize];
    return EngineeringFormat(v, unit ? unit : "", buf, 0, -1);
}

ReadoutField Value(double v, const char* unit) { return {Eng(v, unit), true, true}; }
ReadoutField NA() { return {kReadoutNA, false, true}; }

// An enabled cursor with its pane and trace; the trace is null when its index is out of range.
struct Enabled {
    // These pointers lead into the view's panes and own nothing. When cursor is null, pane and
    // trace are null too, so test cursor before using pane; trace needs a test of its own.
    sCursor* cursor = nullptr;
    sPane* pane = nullptr;
    const sTrace* trace = nullptr;
};
Enabled Find(RawView* view, int c) {
    Enabled e;
    int idx = -1;
    e.cursor = FindEnabledCursor(view, c, &idx);
    if (!e.cursor) return e;
    e.pane = view->Pane(idx);
    if (e.cursor->m_trace >= 0 && e.cursor->m_trace < e.pane->m_Ntraces) e.trace = &e.pane->m_traces[e.cursor->m_trace];
    return e;
}

std::string Name(const Enabled& e) { return e.trace ? TraceText(*e.trace) : ""; }

}  // namespace

int CursorReadoutKind(RawView* view) {
    if (!view->m_data || (!FindEnabledCursor(view, 0, nullptr) && !FindEnabledCursor(view, 1, nullptr))) return 0;
    return view->m_data->IsComplex() ? 2 : 1;
}

RealReadout UpdateRealReadout(RawView* view) {
    RealReadout r;
    Enabled e[2] = {Find(view, 0), Find(view, 1)};
    double h[2] = {}, v[2] = {};
    const char* u[2] = {"", ""};
    // With a single data point the horizontal value is shown as N/A, while the vertical value is
    // still given.
    const bool onePoint = view->m_data && view->m_data->m_nPoints == 1;
    for (int i = 0; i < 2; i++) {
        if (!e[i].cursor) {
            r.name[i] = {"", true, true};
            r.horz[i] = r.vert[i] = NA();
            continue;
        }
        const sPane* p = e[i].pane;
        const sCursor& c = *e[i].cursor;
        // A parametric pane has its own horizontal quantity, so the value comes from
        // m_paramOrdinate there. In an eye diagram the diagram's delay is then taken off.
        h[i] = p->m_Parametric && *p->m_Parametric ? c.m_paramOrdinate : c.m_ordinate;
        if (p->m_EyeDiagram) h[i] -= p->m_EyeDiagDelay;
        // The trace's axis number counts only when the pane has at least two axes; otherwise, or
        // without a valid trace, the unit is that of axis 0.
        const int axis = p->m_NYaxes >= 2 && e[i].trace ? std::clamp(e[i].trace->axis, 0, kMaxYaxes - 1) : 0;
        u[i] = p->m_YUnitAbbrev[axis];
        v[i] = c.m_coordinate;
        r.name[i] = {Name(e[i]), true, true};
        r.horz[i] = onePoint ? NA() : Value(h[i], p->m_XUnitAbbrev);
        r.vert[i] = Value(v[i], u[i]);
    }
    if (e[0].cursor && e[1].cursor) {
        const double dH = h[1] - h[0], dV = v[1] - v[0];
        const bool sameX = SameText(e[0].pane->m_XUnitAbbrev, e[1].pane->m_XUnitAbbrev);
        // A difference carries a unit only if both cursors have the same one; volts minus amperes
        // is shown as a bare number.
        r.dHorz = Value(dH, sameX ? e[0].pane->m_XUnitAbbrev : "");
        r.dVert = Value(dV, SameText(u[0], u[1]) ? u[0] : "");
        // Equal positions would divide by zero below. For positions 1 ms and 3 ms with values 1
        // and 5, dH is 2 ms, the slope 2000 and the frequency 500 Hz. Swapping the cursors changes
        // neither, since both differences change sign and the frequency takes the absolute value.
        if (dH == 0) {
            r.slope = NA();
            r.freq = NA();
        } else {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%g", dV / dH);
            r.slope = {buf, true, true};
            r.freq = Value(std::fabs(1 / dH), "Hz");
        }
    } else {
        r.dHorz = r.dVert = r.slope = NA();
        r.freq = NA();
        r.freq.shown = false;
    }
    return r;
}

CplxReadout UpdateCplxReadout(RawView* view) {
    CplxReadout r;
    CRawSimDataSet* data = view->m_data;
    if (!data) return r;
    Enabled e[2] = {Find(view, 0), Find(view, 1)};
    // The horizontal axis is frequency, unless the data is stepped or its horizontal variable
    // is something else (the swept value of stepped measurements): then only a pane whose
    // horizontal unit is Hz counts as one. A swept quantity is named by its variable, with
    // the pane's horizontal unit (or none).
    const sVariableProperties* scale = data->m_nVars ? &data->m_vars[0] : nullptr;
    const bool sweptQuantity = scale && !(scale->flags & VAR_FREQUENCY);
    std::string sweptLabel = "Horz:";
    if (sweptQuantity && scale->displayName && *scale->displayName)
        sweptLabel = std::string(scale->displayName) + ":";
    // On data that is neither stepped nor swept the flags stay true whatever the pane's unit. They
    // decide between Hz and another unit, and whether a delay is shown.
    bool F[2] = {true, true};
    for (int i = 0; i < 2; i++) {
        CplxCursorFields& o = r.cursor[i];
        if (((data->m_flags & RAW_STEPPED) || sweptQuantity) && e[i].pane)
            F[i] = SameText(e[i].pane->m_XUnitAbbrev, "Hz");
        if (!e[i].cursor) {
            o.magButton = o.phaseButton = o.delayButton = {false, false, true};
            o.name = {"", true, true};
            o.freq = o.mag = o.phase = o.delay = NA();
            // The row names the data's horizontal quantity until the cursor is attached.
            o.freqLabel = sweptQuantity ? sweptLabel : "Freq:";
            continue;
        }
        sPane* p = e[i].pane;
        sCursor& c = *e[i].cursor;
        o.freq = Value(c.m_ordinate, F[i] ? "Hz" : sweptQuantity ? p->m_XUnitAbbrev : "");
        const std::string horz = F[i] ? "Freq:" : sweptLabel;
        if (p->m_Representation == 2) {
            o.freqLabel = horz, o.magLabel = "Real:", o.phaseLabel = "Imag:";
            o.delayLabelShown = o.delay.shown = o.delayButton.shown = false;
            o.mag = Value(c.m_re, p->m_YUnitAbbrev[0]);
            o.phase = Value(c.m_im, p->m_YUnitAbbrev[1]);
        } else {
            o.freqLabel = p->m_Representation == 1 && !sweptQuantity ? "Freq:" : horz;
            o.magLabel = "Mag:", o.phaseLabel = "Phase:";
            if (p->m_Representation == 1) o.magButton.shown = o.phaseButton.shown = o.delayButton.shown = false;
            const char* magUnit = p->m_Representation == 1 ? p->m_XUnitAbbrev : p->m_YUnitAbbrev[0];
            // Only mode 2 of the vertical axis shows decibels here; any other mode shows the plain
            // magnitude.
            o.mag = Value(p->m_LogY[0] == 2 ? db(c.m_mag) : c.m_mag, magUnit);
            // The phase is held in radians, as the cosine and sine further down take it, so pi/2
            // is shown as 90.
            o.phase = Value(c.m_phi * kDegrees, "\xB0");
            // A group delay is a phase slope over frequency: none over another quantity.
            o.delay = F[i] ? Value(c.m_delay, "s") : NA();
        }
        o.delayLabel = "Delay:";
        o.name = {Name(e[i]), true, true};
        // The quantity the cursor follows, corrected to what the pane plots.
        bool left = c.m_state & kCursorLeftAxis;
        if (p->m_Representation == 2) {
            if (left && !p->m_PltReal) left = false;
            else if (!left && !p->m_PltImag) left = true;
            o.magButton.on = left;
            o.phaseButton.on = !left;
        } else if (p->m_Representation == 1) {
            left = true;
        } else {
            // A cursor on the magnitude moves to the right-axis quantity when only phase or delay
            // is plotted, and one on the right axis moves back when only the magnitude is.
            if (left && !p->m_PltMag) left = false;
            else if (!left && !p->m_PltPhi && !p->m_PltDel) left = true;
            o.magButton.on = left;
            // Phase and group delay share the right axis. If both are plotted, delay takes it, so
            // the phase button is neither on nor enabled.
            o.delayButton.on = !left && p->m_PltDel;
            o.phaseButton.on = !left && !p->m_PltDel;
            o.magButton.enabled = p->m_PltMag;
            o.phaseButton.enabled = p->m_PltPhi && !p->m_PltDel;
            o.delayButton.enabled = p->m_PltDel;
        }
        // The correction goes into the pane's own cursor record, so a readout update can change
        // which quantity the cursor follows from then on.
        c.m_state = left ? c.m_state | kCursorLeftAxis : c.m_state & ~kCursorLeftAxis;
    }
    // Everything below reads both cursors and both panes, so it must not be reached with one of
    // them missing.
    if (!(e[0].cursor && e[1].cursor)) {
        r.dFreq = r.dMag = r.dPhase = r.dDelay = NA();
        r.dFreqLabel = sweptQuantity ? sweptLabel : "Freq:";
        return r;
    }
    const sCursor &c0 = *e[0].cursor, &c1 = *e[1].cursor;
    const bool hz = F[0] && F[1];
    const bool sameX = SameText(e[0].pane->m_XUnitAbbrev, e[1].pane->m_XUnitAbbrev);
    r.dFreq = Value(c1.m_ordinate - c0.m_ordinate,
                    hz ? "Hz" : sweptQuantity && sameX ? e[0].pane->m_XUnitAbbrev : "");
    // q = z1 / z0 with z = magnitude * e^{j phase}.
    const double mq = c0.m_mag != 0 ? c1.m_mag / c0.m_mag : HUGE_VAL, pq = c1.m_phi - c0.m_phi;
    // The two points are compared by division, not subtraction. For magnitude 2 at 0 degrees and 4
    // at 90 degrees the quotient has magnitude 2, a real part of about 0 and an imaginary part of
    // 2.
    const double qre = mq * std::cos(pq), qim = mq * std::sin(pq);
    const std::string horz = hz ? "Freq:" : sweptLabel;
    // Cursor 0's pane decides the form of the differences, even if cursor 1 sits in a pane with
    // another representation.
    if (e[0].pane->m_Representation == 2) {
        r.dFreqLabel = horz, r.dMagLabel = "Real:", r.dPhaseLabel = "Imag:";
        r.dDelayLabelShown = r.dDelay.shown = false;
        r.dMag = Value(qre, " ");
        r.dPhase = Value(qim, " ");
        r.dDelay.text = kReadoutNA;
    } else {
        r.dMagLabel = "Mag:", r.dPhaseLabel = "Phase:";
        r.dFreqLabel = e[1].pane->m_Representation == 1 && !sweptQuantity ? "Freq:" : horz;
        const double aq = std::hypot(qre, qim);
        r.dMag = e[0].pane->m_LogY[0] ? Value(db(aq), "dB") : Value(aq, "");
        // Going through atan2 folds the difference into -180 to 180 degrees: from 170 to -170
        // degrees the raw difference is -340, and 20 is shown.
        r.dPhase = Value(std::atan2(qim, qre) * kDegrees, "\xB0");
        r.dDelay = hz ? Value(c1.m_delay - c0.m_delay, "s") : NA();
    }
    return r;
}
