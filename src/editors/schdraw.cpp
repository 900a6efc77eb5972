/*
 * Turns a schematic into canvas calls and keeps the view through which it is seen. The view
 * functions edit just the sheet extents in the context; FitSchematicView then derives the scale
 * and offsets from them, so a zoom or pan shows up in the mapping at the next redraw.
 * RedrawSchematic runs that fit first, paints background and grid, and then hands the records to
 * one SchDrawer in a fixed order, with SheetFrame leaving out components, wires and flags that
 * cannot touch the band being painted. The drawer remembers the pen and colour it last set, so
 * shapes drawn without a colour inherit the previous one.
 */
#include "editors/schdraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "editors/schutil.h"
#include "foundation/miscutil.h"
#include "schematic/attrdefs.h"
#include "schematic/attributes.h"
#include "schematic/helpers.h"
#include "schematic/netinfo.h"
#include "schematic/netlist.h"
#include "schematic/orient.h"
#include "schematic/schutil.h"
#include "schematic/symlib.h"

// Red sits in the low byte and blue in the third: 0xFF8000 gives red 0, green 128, blue 255. The
// top byte is ignored and the result is opaque.
CanvasColor SchCanvasColor(uint32_t word) {
    return {uint8_t(word & 0xFF), uint8_t((word >> 8) & 0xFF), uint8_t((word >> 16) & 0xFF), 255};
}

SchDrawer::SchDrawer(Canvas& canvas, const SchDrawContext& context)
    : m_canvas(canvas), m_ctx(context) {}

// The linear part yields a y that grows upward, and DeviceY turns it into a canvas row. The view
// functions below work with the y before that turn.
CanvasPoint SchDrawer::Map(double x, double y) const {
    return {m_ctx.mx * x + m_ctx.bx, DeviceY(m_ctx.my * y + m_ctx.by)};
}

// ---- Shapes ---------------------------------------------------------------------------------

namespace {

// The five line styles; any other value draws solid.
CanvasPenStyle PenStyle(int style) {
    switch (style) {
    case 1: return CanvasPenStyle::Dash;
    case 2: return CanvasPenStyle::Dot;
    case 3: return CanvasPenStyle::DashDot;
    case 4: return CanvasPenStyle::DashDotDot;
    default: return CanvasPenStyle::Solid;
    }
}

// The half-size of the ground and common symbols, in sheet units.
int SymbolHalf() { return 2 * FontSize / 3; }

}  // namespace

// A null colour keeps m_color from the previous call, which is how grounds and commons take the
// current colour. The canvas is told about a pen when colour, width or style differs from the last
// one sent, so code that sets a pen on the canvas directly while a drawer is in use leaves this
// record stale.
void SchDrawer::Stroke(const CanvasColor* color, double width, int style) {
    if (color) m_color = *color;
    const CanvasPenStyle pen = PenStyle(style);
    if (m_penKnown && m_penColor == m_color && m_penWidth == width && m_penStyle == pen) return;
    m_canvas.SetPen(m_color, width, pen);
    m_penKnown = true;
    m_penColor = m_color;
    m_penWidth = width;
    m_penStyle = pen;
}

// A closed path would be filled by whatever brush is set, so the brush is cleared once per drawer
// and m_brushKnown saves repeating it. Open paths have no interior and leave the brush alone.
void SchDrawer::Outline(const CanvasPoint* points, size_t count, bool closed) {
    if (closed) {
        if (!m_brushKnown) m_canvas.SetNoBrush();
        m_brushKnown = true;
        m_canvas.DrawPolygon(points, count);
    } else {
        m_canvas.DrawPolyline(points, count);
    }
}

void SchDrawer::DrawLine(sPoint a, sPoint b, int style, const CanvasColor* color) {
    Stroke(color, m_defaultWidth, style);
    const CanvasPoint p = Map(a), q = Map(b);
    m_canvas.DrawLine(p.x, p.y, q.x, q.y);
}

void SchDrawer::DrawThickLine(sPoint a, sPoint b, const CanvasColor* color) {
    Stroke(color, 3.0, 0);
    const CanvasPoint p = Map(a), q = Map(b);
    m_canvas.DrawLine(p.x, p.y, q.x, q.y);
}

// A null stroke here means no outline at all, unlike in Stroke, where null means the current
// colour.
void SchDrawer::DrawRect(sPoint a, sPoint b, int style, const CanvasColor* stroke,
                         const CanvasColor* fill) {
    // Rotation and the flip of y can exchange the corners, so the rectangle is rebuilt from
    // minimum and absolute difference after mapping. The fill goes first so that the outline lies
    // on top of it.
    const CanvasPoint p = Map(a), q = Map(b);
    const double x = std::min(p.x, q.x), y = std::min(p.y, q.y);
    const double w = std::fabs(q.x - p.x), h = std::fabs(q.y - p.y);
    if (fill) m_canvas.FillRect(x, y, w, h, *fill);
    if (!stroke) return;
    Stroke(stroke, m_defaultWidth, style);
    if (!m_brushKnown) m_canvas.SetNoBrush();
    m_brushKnown = true;
    m_canvas.DrawRect(x, y, w, h);
}

void SchDrawer::DrawCircle(sPoint a, sPoint b, int style, const CanvasColor* color) {
    Stroke(color, m_defaultWidth, style);
    if (!m_brushKnown) m_canvas.SetNoBrush();
    m_brushKnown = true;
    const CanvasPoint p = Map(a), q = Map(b);
    m_canvas.DrawEllipse(std::min(p.x, q.x), std::min(p.y, q.y), std::fabs(q.x - p.x),
                         std::fabs(q.y - p.y));
}

// Points 0 and 1 are opposite corners of the ellipse's box; the angles of points 3 and 2 about its
// centre give the start and the end. With box (0,0)-(32,32), p[3] = (32,16) and p[2] = (16,32),
// the sweep runs from 0 to a quarter turn.
void SchDrawer::DrawArc(const sPoint* p, int style, const CanvasColor* color, bool mirrored) {
    const double cx = (p[0].x + p[1].x) / 2.0, cy = (p[0].y + p[1].y) / 2.0;
    const double rx = std::abs(p[1].x - p[0].x) / 2.0, ry = std::abs(p[1].y - p[0].y) / 2.0;
    double s = std::atan2(p[3].y - cy, p[3].x - cx);
    double e = std::atan2(p[2].y - cy, p[2].x - cx);
    // A reflection reverses the direction of travel, so the ends change places to keep the same
    // piece of the ellipse; without the swap a mirrored symbol would show the complementary arc.
    if (mirrored) std::swap(s, e);
    // Makes the sweep positive. Coinciding ends give a sweep of 2 pi, a full ellipse, not an empty
    // arc.
    if (e <= s) e += 2 * M_PI;
    Stroke(color, m_defaultWidth, style);
    // 32 chords need 33 points. The points are computed in sheet units and mapped one by one, so
    // the arc follows the same transform as the lines.
    CanvasPoint path[33];
    for (int i = 0; i <= 32; i++) {
        const double a = s + i * (e - s) / 32;
        path[i] = Map(cx + rx * std::cos(a), cy + ry * std::sin(a));
    }
    Outline(path, 33, false);
}

void SchDrawer::DrawAnchor(sPoint p) { AnchorCircle(p, CanvasColor{0, 0, 0, 255}); }

void SchDrawer::DrawHighlightedAnchor(sPoint p) { AnchorCircle(p, TableColor(kSchHighlight)); }

void SchDrawer::AnchorCircle(sPoint p, CanvasColor color) {
    Stroke(&color, m_defaultWidth, 0);
    // The radius is scaled by mx because the ellipse is given in device units: the circle grows
    // with the zoom while its pen keeps its width.
    const double r = FontSize / 8.0 * m_ctx.mx;
    const CanvasPoint c = Map(p);
    if (!m_brushKnown) m_canvas.SetNoBrush();
    m_brushKnown = true;
    m_canvas.DrawEllipse(c.x - r, c.y - r, 2 * r, 2 * r);
}

// Grounds are closed triangles, commons open chevrons, in the current colour.
void SchDrawer::SymbolPath(sPoint p, const int (*corners)[2], bool closed) {
    // The corner tables hold -1, 0 or 1 and are scaled by this half-size around p. A 1 in the
    // second column lies toward larger sheet y.
    const int r = SymbolHalf();
    CanvasPoint path[3];
    for (int i = 0; i < 3; i++) path[i] = Map(p.x + corners[i][0] * r, p.y + corners[i][1] * r);
    Stroke(nullptr, m_defaultWidth, 0);
    Outline(path, 3, closed);
}

void SchDrawer::DrawGround(sPoint p) {
    static const int c[3][2] = {{-1, 0}, {1, 0}, {0, 1}};
    SymbolPath(p, c, true);
}
void SchDrawer::DrawInvertedGround(sPoint p) {
    static const int c[3][2] = {{-1, 0}, {1, 0}, {0, -1}};
    SymbolPath(p, c, true);
}
void SchDrawer::DrawLeftGround(sPoint p) {
    static const int c[3][2] = {{0, -1}, {0, 1}, {-1, 0}};
    SymbolPath(p, c, true);
}
void SchDrawer::DrawRightGround(sPoint p) {
    static const int c[3][2] = {{0, -1}, {0, 1}, {1, 0}};
    SymbolPath(p, c, true);
}
void SchDrawer::DrawCommon(sPoint p) {
    static const int c[3][2] = {{-1, -1}, {0, 0}, {1, -1}};
    SymbolPath(p, c, false);
}
void SchDrawer::DrawInvertedCommon(sPoint p) {
    static const int c[3][2] = {{-1, 1}, {0, 0}, {1, 1}};
    SymbolPath(p, c, false);
}
void SchDrawer::DrawLeftCommon(sPoint p) {
    static const int c[3][2] = {{1, 1}, {0, 0}, {1, -1}};
    SymbolPath(p, c, false);
}
void SchDrawer::DrawRightCommon(sPoint p) {
    static const int c[3][2] = {{-1, 1}, {0, 0}, {-1, -1}};
    SymbolPath(p, c, false);
}

void SchDrawer::DrawTap(const sTap& tap) {
    const sPoint a = tap.pnt[0], b = tap.pnt[1];
    CanvasPoint path[3];
    // The tap is a triangle with its base centred on point 0 and its tip at point 1. Points (0,0)
    // and (0,16) give a base from (-4,0) to (4,0) and a tip at (0,16). With equal y the base
    // stands upright, since a flat one would collapse the triangle into a line.
    if (a.y != b.y) {
        path[0] = Map(a.x - 4, a.y);
        path[2] = Map(a.x + 4, a.y);
    } else {
        path[0] = Map(a.x, a.y + 4);
        path[2] = Map(a.x, a.y - 4);
    }
    path[1] = Map(b);
    const CanvasColor wires = TableColor(kSchWires);
    Stroke(&wires, m_defaultWidth, 0);
    Outline(path, 3, true);
}

void SchDrawer::DrawJunction(const sJunct& junction) {
    // The half-size follows the zoom but has a floor of 1.5 pens, which takes over below mx = 0.3.
    // With pen width 1, mx = 1 gives a 10 pixel square and mx = 0.1 one of 3 pixels. The colour is
    // m_fill, so SetFillColor has to come before.
    const double h = std::max(1.5 * m_ctx.penWidth, 5 * m_ctx.mx * m_ctx.penWidth);
    const CanvasPoint c = Map(junction.pnt);
    m_canvas.FillRect(c.x - h, c.y - h, 2 * h, 2 * h, m_fill);
}

namespace {

// The mark: a band that swings up and back down over the right half, in logo units (y up); the
// drawing adds its half turn about the anchor, so the whole mark is an S through the anchor.
struct LogoStrip {
    // Entries 2k and 2k+1 are the lower and upper edge at the same u, so 41 steps fill 82 slots.
    // The band is 0.28 thick throughout and u runs from 0.05 to 1.80.
    double u[82], v[82];
    LogoStrip() {
        for (int k = 0; k <= 40; k++) {
            const double t = k / 40.0, centre = 0.55 * std::sin(M_PI * t);
            u[2 * k] = u[2 * k + 1] = 0.05 + 1.75 * t;
            v[2 * k] = centre - 0.14;
            v[2 * k + 1] = centre + 0.14;
        }
    }
};

}  // namespace

void SchDrawer::DrawLogo(sPoint p) {
    static const LogoStrip strip;
    const CanvasColor red{255, 0, 0, 255};
    Stroke(&red, m_defaultWidth, 0);
    // Strokes per strip segment. A segment is 1.75 / 40 * 16 = 0.7 sheet units wide, or 0.7 * mx
    // pixels, and n is larger than mx, so neighbouring strokes stay less than 0.7 pixels apart and
    // the band looks solid at each zoom.
    const int n = std::max(1, int(m_ctx.mx + 1));
    for (int k = 0; k < 40; k++) {
        // A turn of -1 negates both coordinates, which is the half turn about the anchor.
        for (int turn = 1; turn >= -1; turn -= 2) {
            auto at = [&](int i) { return std::pair(strip.u[i] * 16 * turn, strip.v[i] * 16 * turn); };
            const auto a0 = at(2 * k + 2), a1 = at(2 * k), b0 = at(2 * k + 3), b1 = at(2 * k + 1);
            for (int i = 0; i <= n; i++) {
                const double t = double(i) / n;
                // The strokes cross the band from lower to upper edge, at points interpolated
                // between the two ends of the segment. The logo's y is subtracted because it grows
                // upward while sheet y grows downward.
                const CanvasPoint from = Map(p.x + (1 - t) * a0.first + t * a1.first,
                                             p.y - ((1 - t) * a0.second + t * a1.second));
                const CanvasPoint to = Map(p.x + (1 - t) * b0.first + t * b1.first,
                                           p.y - ((1 - t) * b0.second + t * b1.second));
                m_canvas.DrawLine(from.x, from.y, to.x, to.y);
            }
        }
    }
}

void SchDrawer::Square(sPoint p, int half, CanvasColor outline, CanvasColor fill) {
    DrawRect({p.x - half, p.y - half}, {p.x + half, p.y + half}, 0, &outline, &fill);
}

// ---- Components -----------------------------------------------------------------------------

void SchDrawer::DrawComponent(const sComp* comp) {
    if (!comp) return;
    const sSymbol* sym = ComponentSymbol(comp);
    if (!sym) return;
    const int32_t* m = comp->rotation;
    const bool highlight = IsEmbededAnywhere(comp, m_ctx.searchString.c_str());
    const CanvasColor graphics = TableColor(highlight ? kSchHighlight : kSchComponentBody);
    const CanvasColor highlightColor = TableColor(kSchHighlight);

    // Rectangles are filled for a prefix starting with X when the symbol's name does not end in
    // ".sym", in either case of letters. The length test comes first because a name under four
    // characters has no such tail: "amp" counts as a sheet symbol without the pointer moving
    // before its start.
    const char* prefix = GetPrefix(comp);
    const size_t nameLength = std::strlen(sym->name);
    const bool sheetSymbol = nameLength < 4 || strcasecmp(sym->name + nameLength - 4, ".sym") != 0;
    const bool filled = (prefix[0] == 'X' || prefix[0] == 'x') && sheetSymbol;
    const CanvasColor fill = TableColor(kSchComponentFill);
    // Rectangles come first, since they are the shapes that may be filled and would otherwise
    // cover the lines, texts and pins.
    for (uint32_t i = 0; i < sym->nRects; i++) {
        const sRect& r = sym->rect[i];
        DrawRect(MapPoint(m, r.pnt[0]), MapPoint(m, r.pnt[1]), r.style, &graphics,
                 filled ? &fill : nullptr);
    }
    for (uint32_t i = 0; i < sym->nLines; i++) {
        const sLine& l = sym->line[i];
        DrawLine(MapPoint(m, l.pnt[0]), MapPoint(m, l.pnt[1]), l.style, &graphics);
    }
    for (uint32_t i = 0; i < sym->nCircles; i++) {
        const sCircle& c = sym->circle[i];
        DrawCircle(MapPoint(m, c.pnt[0]), MapPoint(m, c.pnt[1]), c.style, &graphics);
    }
    const bool mirrored = IsMirrored(m);
    for (uint32_t i = 0; i < sym->nArcs; i++) {
        const sArc& a = sym->arc[i];
        const sPoint p[4] = {MapPoint(m, a.pnt[0]), MapPoint(m, a.pnt[1]), MapPoint(m, a.pnt[2]),
                             MapPoint(m, a.pnt[3])};
        DrawArc(p, a.style, &graphics, mirrored);
    }
    for (uint32_t i = 0; i < sym->nTexts; i++) {
        const sText& t = sym->text[i];
        // A symbol text with bit 2 set is left out. The exact text "QZ" stands for the logo and is
        // replaced by it.
        if (t.uflags & 2) continue;
        const sPoint p = MapPoint(m, t.pnt);
        if (t.text && std::strcmp(t.text, "QZ") == 0)
            DrawLogo(p);
        else
            DrawText(p, t.text, RotateJustification(t.justify, comp->mirRotStr), nullptr, t.size);
    }
    const int half = FontSize / 8;
    for (uint32_t i = 0; i < sym->nPins; i++) {
        const sPin& pin = sym->pin[i];
        // A leading backslash in the name hides the pin completely, its unconnected mark as well
        // as its label.
        if (PinName(pin)[0] == '\\') continue;
        const sPoint p = MapPoint(m, pin.pnt);
        // comp->net runs parallel to the symbol's pins; a component without that array has all its
        // pins treated as unconnected.
        if (MarkUnconnPins && (!comp->net || IsUnconnectedPinNode(comp->net[i])))
            Square(p, half, TableColor(kSchUnconnectedPin), CanvasColor{255, 255, 255, 255});
        // A zero justification means the pin shows no label.
        const int32_t j = RotatePinJustification(pin.justify, comp->mirRotStr);
        if (j)
            DrawText(AdjustPinLabelPoint(p, pin.offset, j), PinName(pin), j,
                     highlight ? &highlightColor : nullptr, 2);
    }
    const CanvasColor text = TableColor(highlight ? kSchHighlight : kSchComponentText);
    for (int32_t i = 0; i < comp->nAttributes; i++) {
        const sAttribute& a = comp->attribute[i];
        // The attribute window being moved is left out here. It is recognised by its address, so a
        // must stay a reference into comp->attribute; a copy would never match.
        if ((comp->uflags & 0x10) && comp->spritedWindow == &a) continue;
        sTextWindow window = a.window;
        // The component's window may defer to the symbol's window of the same id, and without one
        // there the attribute is not shown. The test for a negative justification has to follow,
        // because the inherited window may itself be hidden.
        if (window.justify == kJustifyInherit) {
            const sTextWindow* own = GetSymbolWindow(sym, a.id);
            if (!own) continue;
            window = *own;
        }
        if (window.justify < 0) continue;
        const char* shown = GetDerivedComponentAttributeValue(comp, a.id);
        // In this mode a component that is not native shows nothing for an attribute whose own
        // value is empty, even if a derived value exists.
        if (VRK511 && !IsNativeCorvena(comp) && !*GetComponentAttributeValue(comp, a.id))
            shown = nullptr;
        if (!IsValidAttributeValue(shown)) continue;
        const sPoint w = MapPoint(m, window.pnt);
        if (MarkAnchors) {
            if (highlight)
                DrawHighlightedAnchor(w);
            else
                DrawAnchor(w);
        }
        DrawText(w, shown, RotateJustification(window.justify, comp->mirRotStr), &text, 2);
    }
}

// ---- The view -------------------------------------------------------------------------------

void FitSchematicView(SchDrawContext& ctx, const sSchematic* sch, double x0, double y0,
                      double w, double h) {
    // While autoScale is on, each fit takes the extents from the drawing's bounding box. An empty
    // drawing shows its whole sheet and switches autoScale off, so the view does not jump when the
    // first item is placed.
    if (ctx.autoScale && sch) {
        if (IsEmpty(sch)) {
            ctx.autoScale = false;
            ctx.Xmin = 0;
            ctx.Ymin = 0;
            ctx.Xmax = sch->sheet.x;
            ctx.Ymax = sch->sheet.y;
        } else {
            ctx.Xmin = sch->boundBox[0].x;
            ctx.Ymin = sch->boundBox[0].y;
            ctx.Xmax = sch->boundBox[1].x;
            ctx.Ymax = sch->boundBox[1].y;
        }
    }
    // Each side spans at least 125 sheet units, widened about its centre: 100 to 150 becomes 62.5
    // to 187.5. This also keeps the divisions below from meeting a zero or reversed extent.
    if (ctx.Xmax - ctx.Xmin < 125) {
        const double c = (ctx.Xmax + ctx.Xmin) / 2;
        ctx.Xmin = c - 62.5;
        ctx.Xmax = c + 62.5;
    }
    if (ctx.Ymax - ctx.Ymin < 125) {
        const double c = (ctx.Ymax + ctx.Ymin) / 2;
        ctx.Ymin = c - 62.5;
        ctx.Ymax = c + 62.5;
    }
    // A frame too small to show anything still gets a positive scale.
    ctx.mx = std::min(std::max(w - 6, 1.0) / (ctx.Xmax - ctx.Xmin),
                      std::max(h - 6, 1.0) / (ctx.Ymax - ctx.Ymin));
    // One scale serves both axes, so shapes keep their proportions; the sign turns sheet y, which
    // grows downward, into the upward y of the view.
    ctx.my = -ctx.mx;
    // Places the middle of the extents at the middle of the frame plus 2. With x0 = 0, w = 206 and
    // x from 0 to 200, a scale of 1 gives bx = 5, so the extents cover 5 to 205.
    ctx.bx = x0 + w / 2 + 2 - ctx.mx * (ctx.Xmax + ctx.Xmin) / 2;
    ctx.by = y0 + h / 2 + 2 - ctx.my * (ctx.Ymax + ctx.Ymin) / 2;
    ctx.frameHeight = h;
}

sPoint InverseMap(const SchDrawContext& ctx, SchViewPoint p) {
    return ctx.Transform().InverseMap(p.x, p.y);
}

bool DoMagnify(SchDrawContext& ctx, double k, SchViewPoint p, double fx, double fy, double fw,
               double fh) {
    // A negative k zooms in, any other zooms out. A step is refused when both sides are at the
    // limit, so a long narrow view can still change. The lower limit sits a hair above 125, so a
    // view that the fit widened to 125 counts as fully zoomed in despite rounding.
    const double width = ctx.Xmax - ctx.Xmin, height = ctx.Ymax - ctx.Ymin;
    if (k < 0 && width < 125.00001250000001 && height < 125.00001250000001) return false;
    if (k >= 0 && width > 10000 && height > 10000) return false;
    k = std::clamp(k, -0.25, 0.25);
    // k is sheet units per view pixel, and each edge moves by its distance from p, so the spot
    // under the pointer stays roughly in place. With fw = 400, p.x 100 from the left and k = -0.1,
    // the right edge comes in by 30 and the left by 10. In y the bottom of the frame belongs to
    // Ymax, as view y grows upward.
    ctx.Xmax += (fx + fw - p.x) * k;
    ctx.Xmin -= (p.x - fx) * k;
    ctx.Ymax += (p.y - fy) * k;
    ctx.Ymin -= (fy + fh - p.y) * k;
    // A large step inward can carry the edges past each other; swapping restores the order, and
    // the next fit widens what is too small.
    if (ctx.Xmin > ctx.Xmax) std::swap(ctx.Xmin, ctx.Xmax);
    if (ctx.Ymin > ctx.Ymax) std::swap(ctx.Ymin, ctx.Ymax);
    ctx.autoScale = false;
    return true;
}

double ScrollWheelFactor(const SchDrawContext& ctx, double deltaY, bool reverse) {
    // Dividing by mx makes the step relative: the visible width is about fw / mx and changes by fw
    // * k, so one unit of deltaY is about one percent at any zoom, until DoMagnify clamps k.
    const double k = deltaY * 0.01 / ctx.mx;
    return reverse ? -k : k;
}

bool ZoomToBox(SchDrawContext& ctx, SchViewPoint a, SchViewPoint b) {
    // The box must be over 5 pixels in both directions, so a click or a thin drag does not zoom.
    // The corners may come in any order.
    if (!(std::fabs(a.x - b.x) > 5 && std::fabs(a.y - b.y) > 5)) return false;
    const sPoint p = InverseMap(ctx, a), q = InverseMap(ctx, b);
    ctx.autoScale = false;
    ctx.Xmin = std::min(p.x, q.x);
    ctx.Xmax = std::max(p.x, q.x);
    ctx.Ymin = std::min(p.y, q.y);
    ctx.Ymax = std::max(p.y, q.y);
    return true;
}

void PanView(SchDrawContext& ctx, SchViewPoint last, SchViewPoint now) {
    // The extents move against the pointer so that the drawing follows it: 10 pixels to the right
    // at mx = 2 shifts them by -5 units. my is negative, which gives y its proper direction.
    const double dx = (last.x - now.x) / ctx.mx, dy = (last.y - now.y) / ctx.my;
    ctx.Xmin += dx;
    ctx.Xmax += dx;
    ctx.Ymin += dy;
    ctx.Ymax += dy;
    ctx.autoScale = false;
}

namespace {

// Editor marks of selected and partly selected graphics.
constexpr uint32_t kMovingGraphics = 0x1e2;

// Graphics with any of these bits are left out of the redraw, while other bits do not hide them.
// Wires, taps and texts are stricter and are skipped for any flag at all.
template <class Shape>
bool Settled(const Shape& s) {
    return !(s.uflags & kMovingGraphics);
}

}  // namespace

// The dots of the frame w x h on device rows [top, bottom].
void DrawGrid(Canvas& canvas, const SchDrawContext& ctx, double w, double h, double top,
              double bottom) {
    // -bx / mx is the sheet x at the left edge, rounded up to a multiple of 16: with bx = -40 and
    // mx = 1 that is 40, so the first column is 48, at device x 8. The loop over x ends at the
    // right edge, which requires a positive mx.
    const double xFirst = std::ceil(-ctx.bx / ctx.mx / 16) * 16;
    // The band's rows are turned back into sheet y with one pixel to spare on each side, so dots
    // cut by the band's edge are drawn in both neighbouring bands. As my is negative yLow is the
    // larger value, hence the min and max below.
    const double yLow = (h - bottom - 1 - ctx.by) / ctx.my, yHigh = (h - top + 1 - ctx.by) / ctx.my;
    const double yFirst = std::ceil(std::min(yLow, yHigh) / 16) * 16;
    const double yLast = std::max(yLow, yHigh);
    for (double x = xFirst;; x += 16) {
        const double vx = ctx.mx * x + ctx.bx;
        if (vx >= w) break;
        if (vx <= 0) continue;
        for (double y = yFirst; y <= yLast; y += 16) {
            const double vy = ctx.my * y + ctx.by;
            if (vy <= 0 || vy >= h) continue;
            canvas.DrawRect(vx - 0.2, h - vy - 0.2, 0.4, 0.4);
        }
    }
}

SheetFrame::SheetFrame(const SchDrawContext& ctx, double w, double h, double bandTop,
                       double bandBottom) {
    // A negative bottom stands for the whole frame.
    if (bandBottom < 0) {
        bandTop = 0;
        bandBottom = h;
    }
    // The band limits y alone; in x the full width counts. m_top is the smaller sheet y.
    const double xa = -ctx.bx / ctx.mx, xb = (w - ctx.bx) / ctx.mx;
    const double ya = (h - bandBottom - ctx.by) / ctx.my, yb = (h - bandTop - ctx.by) / ctx.my;
    m_left = std::min(xa, xb), m_right = std::max(xa, xb);
    m_top = std::min(ya, yb), m_bottom = std::max(ya, yb);
    m_pixel = 1 / std::fabs(ctx.mx);
}

bool SheetFrame::Holds(sPoint a, sPoint b, double margin) const {
    // Overlap test for the box spanned by any two opposite corners. Touching counts, and so does a
    // box that crosses the frame with both corners outside, or a wire of no height.
    return std::max(a.x, b.x) + margin >= m_left && std::min(a.x, b.x) - margin <= m_right &&
           std::max(a.y, b.y) + margin >= m_top && std::min(a.y, b.y) - margin <= m_bottom;
}

// A component's box holds its texts as measured in the sheet font; the margin absorbs what the
// drawn face adds.
bool SheetFrame::HoldsComponent(const sComp& c) const {
    return Holds(c.boundBox[0], c.boundBox[1], 4.0 * FontSize);
}

bool SheetFrame::HoldsWire(const sWire& w) const { return Holds(w.pnt[0], w.pnt[1], 8); }

// A label's text is drawn at the normal size, whose em is FontSize units, from an anchor half
// an em from its point, in a frame or port outline a few ems longer: two ems a character and
// six more hold every face's widest glyphs, and a few pixels hold the pen and the rasteriser's
// edge however small the drawing is.
bool SheetFrame::HoldsLabel(sPoint p, const char* text) const {
    // "VCC" has three characters and so reaches 12 ems in all directions.
    const double ems = 2.0 * double(std::strlen(text)) + 6.0;
    return Holds(p, p, ems * FontSize + 4 * m_pixel);
}

bool SheetFrame::HoldsFlag(const sFlag& f) const { return HoldsLabel(f.pnt, f.name); }

bool SheetFrame::HoldsDataFlag(const sDataFlag& f) const {
    // An empty value is measured as the three question marks, not as zero characters.
    return HoldsLabel(f.pnt, f.value[0] ? f.value : "???");
}

size_t SheetFrame::Count(const sSchematic* sch) const {
    size_t n = 0;
    if (!sch) return 0;
    // The tests add 0 or 1 each. Flags and hidden title boxes are not considered here, so the
    // count can exceed what RedrawSchematic draws.
    for (uint32_t i = 0; i < sch->nComps; i++) n += HoldsComponent(sch->comp[i]);
    for (uint32_t i = 0; i < sch->nWires; i++) n += HoldsWire(sch->wire[i]);
    return n;
}

void RedrawSchematic(Canvas& canvas, SchDrawContext& ctx, const sSchematic* sch, double w,
                     double h, bool printing, double bandTop, double bandBottom) {
    if (bandBottom < 0) {
        bandTop = 0;
        bandBottom = h;
    }
    // When printing, the background is left untouched.
    if (!printing) canvas.FillRect(0, 0, w, h, SchCanvasColor(ctx.schColor[kSchBackground]));
    if (!sch) return;
    // The fit writes the scale and offsets into ctx, so it must precede the grid, the drawer and
    // the frame, which all read them.
    FitSchematicView(ctx, sch, 0, 0, w, h);
    // At this scale the dots, 16 units apart, are at least 4 pixels from each other.
    if (DrawSchematicGrid && ctx.mx >= 0.25) {
        canvas.SetPen(SchCanvasColor(ctx.schColor[kSchGrid]), ctx.penWidth, CanvasPenStyle::Solid);
        canvas.SetNoBrush();
        DrawGrid(canvas, ctx, w, h, bandTop, bandBottom);
    }
    // Created after the grid, which sets its pen on the canvas directly and would upset the
    // drawer's record of the current pen.
    SchDrawer d(canvas, ctx);
    d.SetDefaultWidth(ctx.penWidth);

    const CanvasColor body = d.TableColor(kSchComponentBody);
    for (uint32_t i = 0; i < sch->nLines; i++) {
        const sLine& l = sch->line[i];
        if (!Settled(l)) continue;
        d.DrawLine(l.pnt[0], l.pnt[1], l.style, &body);
        if (MarkAnchors) for (const sPoint& p : l.pnt) d.DrawAnchor(p);
    }
    for (uint32_t i = 0; i < sch->nRects; i++) {
        const sRect& r = sch->rect[i];
        if (!Settled(r)) continue;
        d.DrawRect(r.pnt[0], r.pnt[1], r.style, &body, nullptr);
        if (MarkAnchors) for (const sPoint& p : r.pnt) d.DrawAnchor(p);
    }
    for (uint32_t i = 0; i < sch->nCircles; i++) {
        const sCircle& c = sch->circle[i];
        if (!Settled(c)) continue;
        d.DrawCircle(c.pnt[0], c.pnt[1], c.style, &body);
        if (MarkAnchors) for (const sPoint& p : c.pnt) d.DrawAnchor(p);
    }
    for (uint32_t i = 0; i < sch->nArcs; i++) {
        const sArc& a = sch->arc[i];
        if (!Settled(a)) continue;
        d.DrawArc(a.pnt, a.style, &body, false);
        if (MarkAnchors) for (const sPoint& p : a.pnt) d.DrawAnchor(p);
    }

    const SheetFrame frame(ctx, w, h, bandTop, bandBottom);
    auto componentShown = [&](const sComp& c) {
        // Bit 0x10 marks a component with one attribute window in motion: the component stays on
        // the sheet and DrawComponent omits that window. Any other flag without this bit hides it.
        return (c.uflags == 0 || (c.uflags & 0x10)) && (ShowTitleBox || !IsTitleBox(&c)) &&
               frame.HoldsComponent(c);
    };
    for (uint32_t i = 0; i < sch->nComps; i++)
        if (componentShown(sch->comp[i])) d.DrawComponent(&sch->comp[i]);
    for (uint32_t i = 0; i < sch->nFlags; i++)
        if (!sch->flag[i].uflags && frame.HoldsFlag(sch->flag[i])) d.DrawFlag(sch->flag[i]);
    const char* search = ctx.searchString.c_str();
    for (uint32_t i = 0; i < sch->nTexts; i++) {
        const sText& t = sch->text[i];
        if (t.uflags || !t.text || t.justify == -1) continue;
        if (MarkAnchors) {
            if (*search && stristr(t.text, search))
                d.DrawHighlightedAnchor(t.pnt);
            else
                d.DrawAnchor(t.pnt);
        }
        d.DrawTextBlock(t);
    }
    const CanvasColor wires = d.TableColor(kSchWires), highlight = d.TableColor(kSchHighlight);
    for (uint32_t i = 0; i < sch->nWires; i++) {
        const sWire& wire = sch->wire[i];
        if (wire.uflags || !frame.HoldsWire(wire)) continue;
        // A net lights up when its whole name equals the search string, ignoring case: "vcc" finds
        // "VCC" but not "VCC2".
        const bool lit = *search && wire.net && strcasecmp(wire.net, search) == 0;
        if (wire.isBus)
            d.DrawThickLine(wire.pnt[0], wire.pnt[1], lit ? &highlight : &wires);
        else
            d.DrawLine(wire.pnt[0], wire.pnt[1], 0, lit ? &highlight : &wires);
    }
    for (uint32_t i = 0; i < sch->nTaps; i++)
        if (!sch->tap[i].uflags) d.DrawTap(sch->tap[i]);
    for (uint32_t i = 0; i < sch->nDataFlags; i++)
        if (!sch->dataFlag[i].uflags && frame.HoldsDataFlag(sch->dataFlag[i]))
            d.DrawDataFlag(sch->dataFlag[i]);
    // DrawJunction takes no colour of its own, so the fill is set before the loop.
    d.SetFillColor(d.TableColor(kSchJunctions));
    for (uint32_t i = 0; i < sch->nJuncts; i++)
        if (!sch->junct[i].uflags) d.DrawJunction(sch->junct[i]);
    // Matching components are drawn a second time so that their highlight lies above the wires and
    // flags painted since.
    if (*search)
        for (uint32_t i = 0; i < sch->nComps; i++) {
            const sComp& c = sch->comp[i];
            if (componentShown(c) && IsEmbededAnywhere(&c, search)) d.DrawComponent(&c);
        }
}
