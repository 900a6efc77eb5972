// Net labels (their ground and common symbols, port outlines, global frames and unconnected
// marks) and data labels.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "editors/schdraw.h"
#include "editors/schhittest.h"
#include "foundation/engineering.h"
#include "waveform/rawdataset.h"
#include "waveform/realexpr.h"
#include "schematic/connectivity.h"
#include "schematic/netinfo.h"
#include "schematic/symlib.h"

// Draws a label as a ground or common symbol, or else as text with a frame for a global net and an
// outline for a port. The unconnected mark comes last and applies to both forms.
void SchDrawer::DrawFlag(const sFlag& flag) {
    const char* search = m_ctx.searchString.c_str();
    // The test for an empty search string keeps a label with an empty name from being highlighted
    // when nothing is searched.
    const bool highlight = *search && strcasecmp(search, flag.name) == 0;
    const CanvasColor stroke = TableColor(highlight ? kSchHighlight : kSchGraphicFlag);
    const CanvasPoint v{m_ctx.mx * flag.pnt.x + m_ctx.bx, m_ctx.my * flag.pnt.y + m_ctx.by};
    // A port is excluded here, so a port named like ground still shows its name and outline.
    const bool ground = !flag.port && IsDatumGround(flag.name);
    const bool common = !flag.port && strcasecmp(flag.name, "com") == 0;
    if (ground || common) {
        Stroke(&stroke, m_defaultWidth, 0);
        // wireDir is compared as a whole value, so zero or a combination of directions gets the
        // upright symbol.
        switch (flag.wireDir) {
        case 4: ground ? DrawLeftGround(flag.pnt) : DrawLeftCommon(flag.pnt); break;
        case 2: ground ? DrawInvertedGround(flag.pnt) : DrawInvertedCommon(flag.pnt); break;
        case 8: ground ? DrawRightGround(flag.pnt) : DrawRightCommon(flag.pnt); break;
        default: ground ? DrawGround(flag.pnt) : DrawCommon(flag.pnt); break;
        }
    } else {
        sPoint anchor;
        const int j = FindFlagJustification(&flag, &anchor);
        const CanvasPoint extent = GetTextExtent(flag.name);
        const double w = extent.x, H = extent.y;
        const double space = m_canvas.Metrics().Width(m_font, " ");
        if (!flag.port && IsGlobalNet(flag.name)) {
            const double W = w + 2 * space;
            // The frame starts as a horizontal box, the text plus a space at either end.
            // Justifications 34, 36 and 40 exchange width and height for text running vertically.
            // With case 1 the box runs from v.x to v.x + W and is centred on v.y.
            double ox = 0, oy = 0, fw = W, fh = H;
            bool framed = true;
            switch (j) {
            case 1: ox = v.x, oy = v.y - H / 2; break;
            case 9: ox = v.x, oy = v.y; break;
            case 2: ox = v.x - W, oy = v.y - H / 2; break;
            case 4: ox = v.x - W / 2, oy = v.y - H; break;
            case 8: ox = v.x - W / 2, oy = v.y; break;
            case 34: ox = v.x - H, oy = v.y - W / 2, fw = H, fh = W; break;
            case 36: ox = v.x - H / 2, oy = v.y - W, fw = H, fh = W; break;
            case 40: ox = v.x - H / 2, oy = v.y, fw = H, fh = W; break;
            default: framed = false; break;
            }
            if (framed && fw > 0 && fh > 0) {
                Stroke(&stroke, m_defaultWidth, 0);
                if (!m_brushKnown) m_canvas.SetNoBrush();
                m_brushKnown = true;
                m_canvas.DrawRect(ox, DeviceY(oy + fh), fw, fh);
            }
        }
        // The unit direction in which the label runs away from its point. Justifications not
        // listed leave it at zero, and the port outline is then skipped.
        double dx = 0, dy = 0;
        switch (j) {
        case 1: case 9: dx = 1; break;
        case 2: dx = -1; break;
        case 40: dy = 1; break;
        case 36: dy = -1; break;
        default: break;
        }
        if (flag.port >= 1 && flag.port <= 3 && (dx || dy)) {
            const double s = (FontSize / 2) * m_ctx.mx, W = w + space, h2 = H / 2;
            // With justification 9 the text box begins at v.y instead of being centred on it, so
            // the outline's axis moves by half the height.
            const double px = v.x, py = j == 9 ? v.y + h2 : v.y;
            // (a, c): a along the label from its point, c across it.
            const double in[][2] = {{0, 0}, {s, h2}, {s + W, h2}, {s + W, -h2}, {s, -h2}};
            // The tip shows the direction: "in" has it at the label's point, "out" at the far end,
            // and "both" at either end, which takes a sixth corner.
            const double out[][2] = {{0, h2}, {W, h2}, {W + s, 0}, {W, -h2}, {0, -h2}};
            const double both[][2] = {{0, 0},       {s, h2},      {s + W, h2},
                                      {W + 2 * s, 0}, {s + W, -h2}, {s, -h2}};
            const double(*shape)[2] = flag.port == 1 ? in : flag.port == 2 ? out : both;
            const size_t count = flag.port == 3 ? 6 : 5;
            CanvasPoint path[6];
            for (size_t i = 0; i < count; i++) {
                const double al = shape[i][0], c = shape[i][1];
                // Turns the shape into the label's direction. The corner (s, h2) lands at (px - s,
                // py - h2) for dx = -1, and at (px - h2, py + s) for dy = 1, before DeviceY.
                path[i] = {px + al * dx - c * dy, DeviceY(py + al * dy + c * dx)};
            }
            Stroke(&stroke, m_defaultWidth, 0);
            Outline(path, count, true);
        }
        const CanvasColor text = TableColor(highlight ? kSchHighlight : kSchFlagText);
        DrawText(anchor, flag.name, j, &text, 2);
    }
    if (flag.unconnected && MarkUnconnPins) {
        const CanvasColor white{255, 255, 255, 255};
        Square(flag.pnt, FontSize / 8, highlight ? stroke : TableColor(kSchUnconnectedPin),
               highlight ? stroke : white);
    }
}

// Shows the text already stored in the flag and computes nothing; EvaluateDataFlag has to have
// filled it.
void SchDrawer::DrawDataFlag(const sDataFlag& flag) {
    const char* search = m_ctx.searchString.c_str();
    const bool highlight = *search && flag.net && strcasecmp(search, flag.net) == 0;
    const CanvasColor color = TableColor(highlight ? kSchHighlight : kSchGraphicFlag);
    sPoint anchor;
    const int j = FindDataFlagJustification(&flag, &anchor);
    DrawText(anchor, flag.value[0] ? flag.value : "???", j, &color, 2);
    if (!flag.net || !flag.net[0]) {
        const CanvasColor white{255, 255, 255, 255};
        Square(flag.pnt, FontSize / 8, highlight ? color : TableColor(kSchUnconnectedPin),
               highlight ? color : white);
    }
}

// Compiles the flag's expression against the data set, evaluates it at the first point and stores
// the formatted number in flag.value.
void EvaluateDataFlag(sDataFlag& flag, CRawSimDataSet* op, const char* netName) {
    auto unknown = [&] { std::snprintf(flag.value, sizeof flag.value, "???"); };
    if (!op || !op->m_data) {
        if (!flag.value[0]) unknown();
        return;
    }
    unknown();
    // Column 0 supplies the point's own value to Execute further down, so it must be in memory.
    if (!op->ColumnLoaded(0)) return;
    std::string expression;
    // A flag without an expression shows its net's voltage: net "out" gives "V(out)".
    if (flag.expression && *flag.expression)
        expression = flag.expression;
    else
        expression = std::string("V(") + netName + ")";
    CRealExpression e;
    e.m_alias = netName;
    // A non-null result is an error message that the caller has to free; null means the expression
    // compiled.
    if (char* error = e.Compile(expression.c_str(), op, false, false, true)) {
        std::free(error);
        return;
    }
    // The columns the expression reads that are not in memory yet.
    if (!op->ReadMissingPaneTraces(false)) return;
    const double value = e.Execute(0, op->RealValue(0, 0));
    if (!std::isfinite(value)) return;
    char text[kEngineeringFormatSize];
    EngineeringFormat(value, e.m_units.str(), text, 0, -1);
    std::snprintf(flag.value, sizeof flag.value, "%s", text);
}

int EvaluateAllOpDataFlags(sSchematic* sch, CRawSimDataSet* op,
                           const std::function<std::string(const char*)>& netName) {
    if (!sch) return 0;
    for (uint32_t i = 0; i < sch->nDataFlags; i++) {
        sDataFlag& flag = sch->dataFlag[i];
        // The string from netName lives until this call ends, so EvaluateDataFlag must not keep
        // the pointer. A flag without a net passes an empty name.
        EvaluateDataFlag(flag, op, netName(flag.net ? flag.net : "").c_str());
    }
    if (sch->nDataFlags) VRKpetitUpdate(sch);
    return int(sch->nDataFlags);
}
