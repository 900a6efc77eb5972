// Which vertical axis each trace is drawn against, and the remembered scaling of the axes.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/miscutil.h"
#include "viewer/paneengine.h"
#include "waveform/cplxexpr.h"
#include "waveform/rawdataset.h"
#include "waveform/realexpr.h"

// Returns the 1-based place of the unit in the list, or 0 for null and unlisted texts. UnitAfter
// uses that place as the sort rank, so reordering the list reorders the axes: "V" gives 1, "W"
// gives 3.
int IsSimpleUnit(const char* units) {
    static const char* const simple[] = {"V", "A", "W", "J", "ohm", "V/Hz\xBD", "A/Hz\xBD"};
    if (!units) return 0;
    for (int i = 0; i < 7; i++)
        if (std::strcmp(units, simple[i]) == 0) return i + 1;
    return 0;
}

namespace {

// Whether a sorts after b.
bool UnitAfter(const char* a, const char* b) {
    // An unlisted unit takes rank 99, which has to stay above the length of the list: "J" against
    // "dB" compares 4 with 99, so "J" comes first.
    int ra = IsSimpleUnit(a), rb = IsSimpleUnit(b);
    if (ra || rb) return (ra ? ra : 99) > (rb ? rb : 99);
    const bool qa = std::strcmp(a, "??") == 0, qb = std::strcmp(b, "??") == 0;
    if (qa != qb) return qa;
    const size_t la = std::strlen(a), lb = std::strlen(b);
    if (la != lb) return la > lb;
    return std::memcmp(a, b, la) > 0;
}

// True for a logarithmic axis that spans less than one and a half decades: 1 to 10 is narrow, 1 to
// 100 is not.
bool Narrow(char log, double low, double high) {
    return log == 1 && std::fabs(std::log10(high / low)) < 1.5;
}

// The unit text a real compile gives the text; false when it does not compile.
bool RealUnits(CRawSimDataSet* data, const char* text, char (&units)[kUnitTextSize]) {
    CRealExpression expr;
    char* err = expr.Compile(text, data, data->IsQuadratic(), data->IsNoiseAnal(), true);
    // Compile returns null on success or an error text to be freed here. The units are written
    // only on success, so the caller supplies the fallback.
    if (err) {
        std::free(err);
        return false;
    }
    SetUnitText(units, expr.m_units.str());
    return true;
}

}  // namespace

// A bubble sort that moves the unit texts alone, turning {"W", "V", "A"} into {"V", "A", "W"}.
// Limits and the axis numbers of the traces stay put, so those numbers have to be looked up after
// this call.
void SortAxisUnits(sPane* pane) {
    const int n = pane->m_NYaxes;
    for (int pass = 0; pass + 1 < n; pass++)
        for (int i = 0; i + 1 < n; i++)
            if (UnitAfter(pane->m_YUnitAbbrev[i], pane->m_YUnitAbbrev[i + 1])) {
                char t[kUnitTextSize];
                std::memcpy(t, pane->m_YUnitAbbrev[i], kUnitTextSize);
                std::memcpy(pane->m_YUnitAbbrev[i], pane->m_YUnitAbbrev[i + 1], kUnitTextSize);
                std::memcpy(pane->m_YUnitAbbrev[i + 1], t, kUnitTextSize);
            }
}

// Turns axis number i of n into its place counted from the left. Low numbers sit in the middle and
// later ones go outward on alternating sides: for n = 4, axes 0, 1, 2, 3 land at places 1, 2, 0,
// 3.
int InverseLeftRightAxisMap(int i, int n) {
    const int h = n / 2;
    if (n % 2) return i % 2 == 0 ? (n - 1 - i) / 2 : h + (i + 1) / 2;
    return i % 2 == 0 ? h - 1 - i / 2 : h + (i - 1) / 2;
}

// Leaves in text the unit shared by the traces, or an empty text if two differ, one does not
// compile or there are none. Once emptied it stays empty, since a later unit either matches the
// empty text or clears it again.
char* AllSameCplxUnits(sPane* pane, CRawSimDataSet* data, char (&text)[kUnitTextSize]) {
    text[0] = 0;
    for (int i = 0; i < pane->m_Ntraces; i++) {
        CCplxExpression expr;
        char* err = expr.Compile(TraceText(pane->m_traces[i]), data, true);
        std::free(err);
        const char* u = err ? "" : expr.m_units.str();
        if (i == 0)
            SetUnitText(text, u);
        else if (!cieq(u, text))
            text[0] = 0;
    }
    return text;
}

// Real data gets one axis per distinct unit, while for complex data m_Representation fixes the
// axes. Null data or data without points leaves units and axes as they were, but the narrow flags
// are still refreshed from the current limits.
void AssignVariablesToAxes(sPane* pane, CRawSimDataSet* data) {
    if (data && data->m_nPoints) {
        pane->m_allFlags = data->m_flags;
        for (int i = 0; i < pane->m_Ntraces; i++) pane->m_allFlags |= pane->m_traces[i].flags;
        pane->m_NlabeledTraces = pane->m_Ntraces;
        if (!data->IsComplex()) {
            std::memset(pane->m_YUnitAbbrev, 0, sizeof pane->m_YUnitAbbrev);
            pane->m_NYaxes = 0;
            bool overflow = false;
            for (int i = 0; i < pane->m_Ntraces; i++) {
                sTrace& t = pane->m_traces[i];
                std::free(t.units);
                char u[kUnitTextSize];
                if (!RealUnits(data, TraceText(t), u)) SetUnitText(u, "??");
                t.units = copy(u);
                if (FindDrawnAxis(pane, u) < 0) {
                    if (pane->m_NYaxes < kMaxYaxes)
                        SetUnitText(pane->m_YUnitAbbrev[pane->m_NYaxes++], u);
                    else
                        overflow = true;
                }
            }
            if (overflow) {
                SetUnitText(pane->m_YUnitAbbrev[kMaxYaxes - 1], "??");
                for (int i = 0; i < pane->m_Ntraces; i++) {
                    sTrace& t = pane->m_traces[i];
                    if (FindDrawnAxis(pane, t.units) < 0) {
                        std::free(t.units);
                        t.units = copy("??");
                    }
                }
            }
            SortAxisUnits(pane);
            for (int i = 0; i < pane->m_Ntraces; i++) {
                const int a = FindDrawnAxis(pane, pane->m_traces[i].units);
                pane->m_traces[i].axis = a < 0 ? 0 : a;
            }
            // A stable exchange sort of the traces into left-to-right axis order; each cursor
            // moves with the trace it is on.
            const int n = pane->m_NYaxes;
            for (int pass = 0; pass + 1 < pane->m_Ntraces; pass++)
                for (int i = 0; i + 1 < pane->m_Ntraces; i++)
                    if (InverseLeftRightAxisMap(pane->m_traces[i].axis, n) >
                        InverseLeftRightAxisMap(pane->m_traces[i + 1].axis, n)) {
                        sTrace t = pane->m_traces[i];
                        pane->m_traces[i] = pane->m_traces[i + 1];
                        pane->m_traces[i + 1] = t;
                        // One chained test, so that a cursor just moved to i + 1 is not moved
                        // straight back.
                        for (sCursor& c : pane->m_cursors) {
                            if (c.m_trace == i)
                                c.m_trace = i + 1;
                            else if (c.m_trace == i + 1)
                                c.m_trace = i;
                        }
                    }
        } else {
            const bool any = pane->m_Ntraces > 0;
            char u[kUnitTextSize];
            switch (pane->m_Representation) {
            // Traces sharing "V" give axes "V" and "iV"; without a shared unit they read "r" and
            // "i".
            case 2:
                pane->m_NYaxes = any ? 2 : 0;
                SetUnitText(pane->m_YUnitAbbrev[1], "i");
                if (*AllSameCplxUnits(pane, data, u)) {
                    SetUnitText(pane->m_YUnitAbbrev[0], u);
                    char iu[kUnitTextSize + 1];
                    std::snprintf(iu, sizeof iu, "i%s", u);
                    SetUnitText(pane->m_YUnitAbbrev[1], iu);
                } else {
                    SetUnitText(pane->m_YUnitAbbrev[0], "r");
                }
                break;
            case 1:
                pane->m_YUnitAbbrev[1][0] = 0;
                pane->m_NYaxes = any ? 1 : 0;
                SetUnitText(pane->m_YUnitAbbrev[0], "i");
                if (*AllSameCplxUnits(pane, data, u)) {
                    SetUnitText(pane->m_XUnitAbbrev, u);
                    char iu[kUnitTextSize + 1];
                    std::snprintf(iu, sizeof iu, "i%s", u);
                    SetUnitText(pane->m_YUnitAbbrev[0], iu);
                } else {
                    pane->m_XUnitAbbrev[0] = 0;
                }
                break;
            case 0:
                pane->m_NYaxes = any ? 2 : 0;
                // Scaling 2 labels the axis in decibels, 0 shows the shared unit, and any other
                // value leaves it blank.
                if (pane->m_LogY[0] == 2)
                    SetUnitText(pane->m_YUnitAbbrev[0], "dB");
                else if (pane->m_LogY[0] == 0)
                    SetUnitText(pane->m_YUnitAbbrev[0], AllSameCplxUnits(pane, data, u));
                else
                    pane->m_YUnitAbbrev[0][0] = 0;
                SetUnitText(pane->m_YUnitAbbrev[1], pane->m_PltDel ? "s " : "\xB0");
                break;
            default: break;
            }
        }
    }
    const int n = pane->m_NYaxes < kMaxYaxes ? pane->m_NYaxes : kMaxYaxes;
    for (int k = 0; k < n; k++)
        pane->m_NarrowLogY[k] = Narrow(pane->m_LogY[k], pane->m_Ylow[k], pane->m_Yhigh[k]);
    pane->m_NarrowLogX = Narrow(pane->m_LogX, pane->m_Xlow, pane->m_Xhigh);
}

// Saves the scaling of each drawn axis with its unit text, which AssignVariablesToAxes has to have
// filled in first.
void NoteFixedAxis(sPane* pane, CRawSimDataSet* data) {
    if (!data || data->IsComplex() || !data->m_data) return;
    for (int k = 0; k < kMaxYaxes; k++) {
        AxisInfo& a = pane->m_fixedAxis[k];
        // Clearing the slots past the drawn axes keeps the scaling of an axis that is gone from
        // being found later.
        if (k >= pane->m_NYaxes) {
            a.Clear();
            continue;
        }
        SetUnitText(a.units, pane->m_YUnitAbbrev[k]);
        a.mult = pane->m_Ymult[k];
        a.log = pane->m_LogY[k];
        a.narrow = pane->m_NarrowLogY[k];
        a.ndigits = pane->m_NdigitsY[k];
        a.low = pane->m_Ylow[k];
        a.high = pane->m_Yhigh[k];
        a.grid = pane->m_Ygrid[k];
    }
}

// Matches by unit, not by slot: if "V" and "A" were noted in slots 0 and 1 and the pane now draws
// only "A", its slot 0 takes the scaling noted in slot 1. An axis without a match keeps its
// scaling.
void JustRestoredFixedAxis(sPane* pane, CRawSimDataSet* data) {
    if (!data || data->IsComplex() || !data->m_data) return;
    const int n = pane->m_NYaxes < kMaxYaxes ? pane->m_NYaxes : kMaxYaxes;
    for (int k = 0; k < n; k++) {
        const AxisInfo* a = FindAxis(pane, pane->m_YUnitAbbrev[k]);
        if (!a) continue;
        pane->m_Ymult[k] = a->mult;
        pane->m_LogY[k] = char(a->log);
        pane->m_NarrowLogY[k] = a->narrow;
        pane->m_NdigitsY[k] = a->ndigits;
        pane->m_Ylow[k] = a->low;
        pane->m_Yhigh[k] = a->high;
        pane->m_Ygrid[k] = a->grid;
    }
}
