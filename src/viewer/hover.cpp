// The status-line help and the pointer shape that follow the mouse over the plot.
#include <cmath>
#include <cstdio>

#include "foundation/engineering.h"
#include "viewer/annot.h"
#include "viewer/paneengine.h"
#include "viewer/plotobjects.h"
#include "viewer/rawview.h"
#include "waveform/rawdataset.h"

// The result is the index of the first pane whose left axis is hit, or -1; index 0 is a valid hit,
// so callers compare with >= 0.
int RawView::InALeftAxis(ViewPoint p) const {
    for (int i = 0; i < m_Npanes; i++)
        if (InLeftAxis(m_Pane[size_t(i)].get(), p)) return i;
    return -1;
}

int RawView::InARightAxis(ViewPoint p) const {
    // The test for a right axis is handed the data set, so without one no pane can match.
    if (!m_data) return -1;
    for (int i = 0; i < m_Npanes; i++)
        if (InRightAxis(m_Pane[size_t(i)].get(), p, m_data)) return i;
    return -1;
}

int RawView::InAHorizAxis(ViewPoint p) const {
    for (int i = 0; i < m_Npanes; i++)
        if (InHorizAxis(m_Pane[size_t(i)].get(), p)) return i;
    return -1;
}

bool RawView::gotSomethingToRotate() const {
    // Something must be held by the text, copy, move or drag tool, and the held set must contain
    // at least one text or shape.
    if (!(m_state & kStateHolding) || !(m_state & (kStatePlacingText | kStateCopyTool | kStateMoveTool | kStateDragTool)))
        return false;
    if (!m_objects.texts.empty()) return true;
    for (const auto& list : m_objects.shapes)
        if (!list.empty()) return true;
    return false;
}

// The tests run in order of priority and the first match decides the result: held objects, a
// selecting tool, trace labels and parametric titles, axes, annotations, and last the coordinates
// inside a pane. Moving a test changes which help appears where the areas overlap.
RawView::Hover RawView::MouseOverHelp(ViewPoint p) {
    Hover h;
    char text[1024];
    const bool complex = m_data && m_data->IsComplex();
    if (m_state & kStateHolding) {
        // The held objects follow the pointer.
        MouseMovedHolding(this, p);
        if (gotSomethingToRotate()) h.status = "Type Ctrl-R to rotate/Ctrl-E to mirror";
        h.pointer = Pointer::Unchanged;
        return h;
    }
    if (m_state & 0xF0) {
        h.status = "Either click on an item or drag a box about multiple items.";
        h.pointer = Pointer::Unchanged;
        return h;
    }
    // Label and title hits depend on text sizes, so they are skipped until the view has metrics.
    if (m_metrics) {
        for (int i = 0; i < m_Npanes; i++) {
            int index = -1;
            if (const char* label = LabelHit(m_Pane[size_t(i)].get(), p, *m_metrics, &index)) {
                // An overlong label is cut to the size of the buffer. The returned status makes
                // its own copy of the local text.
                std::snprintf(text, sizeof text,
                              "Click to attach cursor. Right click to edit %s.  Control-left click to integrate.",
                              label);
                return {text, Pointer::IBeam2};
            }
        }
        if (m_data)
            for (int i = 0; i < m_Npanes; i++)
                if (const char* title = ParametricExpressionHit(m_Pane[size_t(i)].get(), p, *m_metrics, m_data)) {
                    std::snprintf(text, sizeof text, "Right-Click to edit expression: \"%s\"", title);
                    return {text, Pointer::IBeam2};
                }
    }
    if (InALeftAxis(p) >= 0)
        return {complex ? "Right-Click to set up magnitude plotting parameters"
                        : "Right-Click to manually enter Left Vertical Axis Limits",
                Pointer::LeftAxis};
    if (InARightAxis(p) >= 0)
        return {complex ? "Right-Click to set up phase/group delay plotting parameters"
                        : "Right-Click to manually enter Right Vertical Axis Limits",
                Pointer::RightAxis};
    if (InAHorizAxis(p) >= 0) return {"Right-Click to manually enter Horizontal Axis Limits", Pointer::HorzAxis};
    AnnoHit hit;
    if (WhatAnnotationIsAtThisPosition(this, p, &hit)) {
        // The table is indexed by the annotation kind, so its entries must stay in the order of
        // that enumeration. Text annotations return before it is used, because their help quotes
        // the text itself.
        static const char* const kinds[] = {"", "Right click to edit this line's properties.",
                                            "Right click to edit this arrow's properties.",
                                            "Right click to edit this ellipse's properties.",
                                            "Right click to edit this rectangle's properties."};
        if (hit.kind == AnnoKind::Text) {
            std::snprintf(text, sizeof text, "Right click to edit \"%s\"", hit.pane->m_texts[hit.index].text);
            return {text, Pointer::IBeam};
        }
        return {kinds[int(hit.kind)], Pointer::PointingHand};
    }
    const int k = HitPane(p);
    // Outside every pane the default Hover is returned, without coordinates.
    if (k < 0) return h;
    // A cursor under the pointer changes only the shape; the coordinates are still worked out
    // below.
    if (HitCursor(this, p, nullptr, nullptr)) h.pointer = Pointer::ClosedHand;
    // The coordinates under the pointer.
    const sPane* pane = m_Pane[size_t(k)].get();
    // This inverts the mapping pixel = value * scale + offset. With offset 50 and scale 100, pixel
    // 250 gives 2, which on a logarithmic axis stands for 100.
    double x = (p.x - pane->m_Xoffset) / pane->m_Xscale;
    if (pane->m_LogX) x = std::pow(10.0, x);
    char value[kEngineeringFormatSize];
    if (complex)
        EngineeringFormat(x, pane->m_XUnitAbbrev, value, 0, 3);
    else
        EngineeringFormat(x, pane->m_XUnitAbbrev, value, pane->m_Xmult, pane->m_NdigitsX + 2);
    h.status = std::string("x = ") + value;
    bool first = true;
    for (int a = 0; a < std::min(pane->m_NYaxes, kMaxYaxes); a++) {
        // An axis with zero scale has no inverse mapping, and dividing by it would give no usable
        // value.
        if (pane->m_Yscale[a] == 0) continue;
        double y = (p.y - pane->m_Yoffset[a]) / pane->m_Yscale[a];
        if (pane->m_LogY[a]) y = std::pow(10.0, y);
        if (complex) {
            if (!PlotComplexAxis(pane, a)) continue;
            // The axis position is logarithmic in this mode too, so y has already been raised to a
            // plain magnitude above; the conversion to decibels affects only the text.
            if (a == 0 && pane->m_LogY[0] == 2)
                EngineeringFormat(db(y), pane->m_YUnitAbbrev[a], value, 0, 3);
            else
                EngineeringFormat(y, pane->m_YUnitAbbrev[a], value, 0, 3);
        } else {
            // Written this way round, the test also skips NaN, for which both comparisons are
            // false. Infinity can come from the power above: a logarithmic position of 400 exceeds
            // what a double holds.
            if (!(y > -1e308 && y < 1e308)) continue;
            EngineeringFormat(y, pane->m_YUnitAbbrev[a], value, pane->m_Ymult[a], pane->m_NdigitsY[a] + 2);
        }
        // Real data: axis 0 after "y = ", every other after a comma; complex data: the first
        // shown axis after "y = ".
        h.status += (complex ? first : a == 0) ? "    y = " : ", ";
        h.status += value;
        first = false;
    }
    return h;
}
