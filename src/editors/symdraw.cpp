/*
 * Paints the symbol editor's view in two layers: RedrawSymbol draws the symbol at rest, and
 * DrawSymbolPointerLayer adds what follows the pointer and the selection rectangle. Both copy the
 * editor's mapping into a drawing context and draw through a SymDrawer, which sends lines,
 * rectangles, circles and text to the schematic primitives and draws arcs, anchors and the origin
 * itself. The two layers line up only while they use the same mapping.
 */
#include "editors/symdraw.h"

#include <cmath>
#include <cstring>

#include "editors/schdraw.h"
#include "editors/symelements.h"
#include "schematic/attributes.h"
#include "schematic/orient.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
const CanvasColor kRed{255, 0, 0, 255};
const CanvasColor kBlack{0, 0, 0, 255};
const CanvasColor kWhite{255, 255, 255, 255};

// The scale and offsets are copied, so a context is good for one drawing pass and must be built
// after anything that changes the editor's mapping. The y scale is the negated x scale.
SchDrawContext ContextOf(const SymbolEditor& e, const SymDrawSettings& s, double h) {
    SchDrawContext ctx;
    ctx.mx = e.Scale();
    ctx.my = -e.Scale();
    ctx.bx = e.MapX(0);
    ctx.by = e.MapY(0);
    ctx.frameHeight = h;
    ctx.penWidth = s.penWidth;
    ctx.fontFamily = s.fontFamily;
    std::memcpy(ctx.schColor, s.schColor, sizeof ctx.schColor);
    return ctx;
}

// Decided by the first letter of the prefix alone, in either case. Rectangles of such symbols are
// filled, others are only outlined.
bool IsBlockSymbol(const sSymbol* sym) {
    const char* prefix = GetPrefix(sym);
    return prefix[0] == 'X' || prefix[0] == 'x';
}

// The drawing calls of the symbol view on top of the schematic primitives.
class SymDrawer {
public:
    // The context is kept by reference and must outlive the drawer; the block test is made once
    // here, not for every rectangle.
    SymDrawer(Canvas& canvas, const SchDrawContext& ctx, const sSymbol* sym)
        : m_canvas(canvas), m_ctx(ctx), m_sym(sym) {
        m_block = IsBlockSymbol(sym);
    }
    // The schematic primitives. A drawer remembers the pen it set last, and this drawing also
    // sets pens of its own, so every call gets a drawer that knows nothing yet.
    SchDrawer D() const {
        SchDrawer d(m_canvas, m_ctx);
        d.SetDefaultWidth(m_ctx.penWidth);
        return d;
    }
    CanvasColor Color(int i) const { return SchCanvasColor(m_ctx.schColor[i]); }

    // A circle of 0.1 FontSize units about the point.
    void Anchor(sPoint p, const CanvasColor& color) {
        // The radius grows with the zoom because it is multiplied by the scale, while the pen
        // width stays the same.
        const double r = 0.1 * FontSize * m_ctx.mx;
        const CanvasPoint c = D().Map(p);
        m_canvas.SetPen(color, m_ctx.penWidth, CanvasPenStyle::Solid);
        m_canvas.SetNoBrush();
        m_canvas.DrawEllipse(c.x - r, c.y - r, 2 * r, 2 * r);
    }

    // The corners come apart from the record so that the pointer layer can pass moved and turned
    // points; from r itself only the style is read.
    void Rect(const sRect& r, const sPoint* p) {
        const CanvasColor body = Color(kSchComponentBody), fill = Color(kSchComponentFill);
        D().DrawRect(p[0], p[1], r.style, &body, m_block ? &fill : nullptr);
    }

    // The arc from the angle of the fourth point to that of the third (swapped when mirrored);
    // equal angles draw the whole ellipse.
    void Arc(const sPoint* p, int style, bool mirrored) {
        // The first two points are opposite corners of the ellipse's bounding box, in either
        // order. Halving in double keeps odd sums exact: corners at 0 and 5 give centre 2.5 and
        // radius 2.5.
        const double cx = (double(p[0].x) + p[1].x) / 2, cy = (double(p[0].y) + p[1].y) / 2;
        const double rx = std::fabs(double(p[1].x) - p[0].x) / 2;
        const double ry = std::fabs(double(p[1].y) - p[0].y) / 2;
        double s = std::atan2(p[3].y - cy, p[3].x - cx), e = std::atan2(p[2].y - cy, p[2].x - cx);
        // Mirroring reverses the sense in which the arc runs, so its ends change places to keep
        // the same piece of the ellipse.
        if (mirrored) std::swap(s, e);
        // Makes the sweep positive. From 90 to 0 degrees the end becomes 360 and the arc covers
        // 270; equal angles become a full turn.
        if (e <= s) e += 2 * kPi;
        CanvasPoint path[33];
        // Both ends are included: 32 chords need 33 points.
        for (int i = 0; i <= 32; ++i) {
            const double a = s + i * (e - s) / 32;
            path[i] = D().Map(cx + rx * std::cos(a), cy + ry * std::sin(a));
        }
        const CanvasColor body = Color(kSchComponentBody);
        m_canvas.SetPen(body, m_ctx.penWidth, PenStyle(style));
        m_canvas.DrawPolyline(path, 33);
    }

    void Text(const sText& t, sPoint at, int32_t justify) {
        // The logo is stored as an ordinary text with a reserved content; it is drawn at the point
        // and ignores the justification.
        if (t.text && std::strcmp(t.text, kSymLogoText) == 0) {
            D().DrawLogo(at);
            return;
        }
        const CanvasColor ink = Color(kSchComponentText);
        D().DrawText(at, t.text, justify, &ink, 2);
    }

    void AttributeWindow(const sAttribute& a, sPoint at, int32_t justify) {
        const CanvasColor ink = Color(kSchComponentText);
        D().DrawText(at, AttributeString(m_sym, a.id), justify, &ink, 2);
    }

    void Pin(const sPin& pin) {
        const CanvasPoint c = D().Map(pin.pnt);
        m_canvas.SetPen(kWhite, m_ctx.penWidth, CanvasPenStyle::Solid);
        m_canvas.SetNoBrush();
        // This dot stays 2 canvas units wide at any zoom, whereas the square around it, 8 symbol
        // units wide, scales with the view.
        m_canvas.DrawEllipse(c.x - 1, c.y - 1, 2, 2);
        const CanvasColor square = Color(kSchUnconnectedPin);
        D().DrawRect({pin.pnt.x - 4, pin.pnt.y - 4}, {pin.pnt.x + 4, pin.pnt.y + 4}, 0, &square,
                     nullptr);
        // A justification of 0 means that the pin's name is not shown.
        if (pin.justify != 0) {
            const CanvasColor ink = Color(kSchComponentText);
            D().DrawText(AdjustPinLabelPoint(pin.pnt, pin.offset, pin.justify), PinName(pin),
                         pin.justify, &ink, 2);
        }
    }

    void Origin() {
        const CanvasPoint o = D().Map(0, 0);
        // The cross reaches 10 symbol units each way from the origin, and the circle has half that
        // radius.
        const double r = 10 * m_ctx.mx;
        m_canvas.SetPen(kBlack, m_ctx.penWidth, CanvasPenStyle::Solid);
        m_canvas.SetNoBrush();
        m_canvas.DrawLine(o.x - r, o.y, o.x + r, o.y);
        m_canvas.DrawLine(o.x, o.y - r, o.x, o.y + r);
        m_canvas.DrawEllipse(o.x - r / 2, o.y - r / 2, r, r);
    }

    static CanvasPenStyle PenStyle(int style) {
        switch (style) {
            case 1: return CanvasPenStyle::Dash;
            case 2: return CanvasPenStyle::Dot;
            case 3: return CanvasPenStyle::DashDot;
            case 4: return CanvasPenStyle::DashDotDot;
            default: return CanvasPenStyle::Solid;
        }
    }

private:
    Canvas& m_canvas;
    const SchDrawContext& m_ctx;
    const sSymbol* m_sym;
    bool m_block = false;
};

}  // namespace

void RedrawSymbol(Canvas& canvas, SymbolEditor& editor, const SymDrawSettings& settings,
                  double w, double h, bool printing) {
    const sSymbol* sym = editor.Symbol();
    if (!sym) return;
    // Fit comes before the context is built, since the context copies the mapping and would miss a
    // later change.
    editor.Fit(w, h);
    const SchDrawContext ctx = ContextOf(editor, settings, h);
    // On paper no background is painted.
    if (!printing) canvas.FillRect(0, 0, w, h, SchCanvasColor(ctx.schColor[kSchBackground]));
    SymDrawer d(canvas, ctx, sym);
    const CanvasColor body = d.Color(kSchComponentBody);
    // Rectangles go first because a block symbol's are filled: drawn later, they would cover the
    // grid, texts and pins.
    for (uint32_t i = 0; i < sym->nRects; ++i) {
        const sRect& r = sym->rect[i];
        // Objects with a flag set are left out here and in the loops below; the pointer layer
        // draws from the editor's sprite lists and reads the same flags to see which points move.
        if (r.uflags) continue;
        d.Rect(r, r.pnt);
        if (MarkObjectAnchors)
            for (const sPoint& p : r.pnt) d.Anchor(p, kBlack);
    }
    // Below half scale the grid is dropped.
    if (ctx.mx >= 0.5) {
        canvas.SetPen(d.Color(kSchGrid), ctx.penWidth, CanvasPenStyle::Solid);
        canvas.SetNoBrush();
        DrawGrid(canvas, ctx, w, h, 0, h);
    }
    for (uint32_t i = 0; i < sym->nAttributes; ++i) {
        const sAttribute& a = sym->attribute[i];
        // A negative justification hides the attribute's window.
        if (a.window.justify < 0 || a.window.uflags) continue;
        d.AttributeWindow(a, a.window.pnt, a.window.justify);
        if (MarkObjectAnchors) d.Anchor(a.window.pnt, kBlack);
    }
    for (uint32_t i = 0; i < sym->nLines; ++i) {
        const sLine& l = sym->line[i];
        if (l.uflags) continue;
        d.D().DrawLine(l.pnt[0], l.pnt[1], l.style, &body);
        if (MarkObjectAnchors)
            for (const sPoint& p : l.pnt) d.Anchor(p, kBlack);
    }
    for (uint32_t i = 0; i < sym->nCircles; ++i) {
        const sCircle& c = sym->circle[i];
        if (c.uflags) continue;
        d.D().DrawCircle(c.pnt[0], c.pnt[1], c.style, &body);
        if (MarkObjectAnchors)
            for (const sPoint& p : c.pnt) d.Anchor(p, kBlack);
    }
    for (uint32_t i = 0; i < sym->nArcs; ++i) {
        const sArc& a = sym->arc[i];
        if (a.uflags) continue;
        d.Arc(a.pnt, a.style, false);
        if (MarkObjectAnchors)
            for (const sPoint& p : a.pnt) d.Anchor(p, kBlack);
    }
    for (uint32_t i = 0; i < sym->nTexts; ++i) {
        const sText& t = sym->text[i];
        if (t.uflags) continue;
        d.Text(t, t.pnt, t.justify);
        if (MarkObjectAnchors) d.Anchor(t.pnt, kBlack);
    }
    for (uint32_t i = 0; i < sym->nPins; ++i)
        if (!sym->pin[i].uflags) d.Pin(sym->pin[i]);
    d.Origin();
}

// Fit is not called here, so the layer uses the mapping as it stands. Nothing is erased either:
// the layer only adds to what the canvas already shows.
void DrawSymbolPointerLayer(Canvas& canvas, const SymbolEditor& editor,
                            const SymDrawSettings& settings, double h) {
    const sSymbol* sym = editor.Symbol();
    if (!sym) return;
    const SchDrawContext ctx = ContextOf(editor, settings, h);
    SymDrawer d(canvas, ctx, sym);
    const sPoint P = editor.SpritePoint();
    const int32_t* R = editor.SpriteRot();
    const bool mirrored = IsMirrored(R);
    // Gives the place of a stored point for the current pointer position and turn; the symbol
    // itself is not changed until the editor does so.
    auto at = [&](sPoint q) { return editor.CalcSpritedCoords(q, P); };
    const SymbolEditor::Lists& l = editor.Sprites();
    const CanvasColor body = d.Color(kSchComponentBody);
    const uint32_t state = editor.State();
    if (state & kSymSprites) {
        for (uint32_t i : l.rect) {
            const sPoint p[2] = {at(sym->rect[i].pnt[0]), at(sym->rect[i].pnt[1])};
            d.Rect(sym->rect[i], p);
        }
        for (uint32_t i : l.pin) {
            // Works on a copy, so turning the pin and its justification for display leaves the
            // symbol's own record alone.
            sPin pin = sym->pin[i];
            pin.pnt = at(pin.pnt);
            pin.justify = RotatePinJustification(pin.justify, R);
            d.Pin(pin);
        }
        for (uint32_t i : l.text) {
            const sText& t = sym->text[i];
            d.Text(t, at(t.pnt), RotatePinJustification(t.justify, R));
            d.Anchor(at(t.pnt), kRed);
        }
        for (uint32_t i : l.attr) {
            const sAttribute& a = sym->attribute[i];
            const int32_t j = RotatePinJustification(a.window.justify, R);
            if (j < 0) continue;
            d.AttributeWindow(a, at(a.window.pnt), j);
            d.Anchor(at(a.window.pnt), kRed);
        }
        for (uint32_t i : l.line) {
            const sPoint a = at(sym->line[i].pnt[0]), b = at(sym->line[i].pnt[1]);
            d.D().DrawLine(a, b, sym->line[i].style, &body);
            d.Anchor(a, kRed);
            d.Anchor(b, kRed);
        }
        for (uint32_t i : l.circ) {
            const sPoint a = at(sym->circle[i].pnt[0]), b = at(sym->circle[i].pnt[1]);
            d.D().DrawCircle(a, b, sym->circle[i].style, &body);
            d.Anchor(a, kRed);
            d.Anchor(b, kRed);
        }
        for (uint32_t i : l.arc) {
            sPoint p[4];
            for (int k = 0; k < 4; ++k) p[k] = at(sym->arc[i].pnt[k]);
            d.Arc(p, sym->arc[i].style, mirrored);
            for (const sPoint& q : p) d.Anchor(q, kRed);
        }
    }
    // Separate from the sprite test above, so sprites and rubber bands can show in the same pass.
    if (state & (kSymDrag | kSymDrawing)) {
        // Rubber bands: only the flagged points follow the pointer.
        auto two = [&](const sPoint* pnt, uint32_t flags, sPoint* out) {
            // Exactly one end moves: the first if bit 0x20 is set, otherwise the second, also when
            // no flag is set at all.
            out[0] = pnt[0];
            out[1] = pnt[1];
            out[(flags & 0x20) ? 0 : 1] = at(pnt[(flags & 0x20) ? 0 : 1]);
        };
        sPoint p[4];
        for (uint32_t i : l.lineRat) {
            two(sym->line[i].pnt, sym->line[i].uflags, p);
            d.D().DrawLine(p[0], p[1], sym->line[i].style, &body);
            d.Anchor(p[0], kRed);
            d.Anchor(p[1], kRed);
        }
        for (uint32_t i : l.rectRat) {
            two(sym->rect[i].pnt, sym->rect[i].uflags, p);
            // No fill, even for a block symbol, so the symbol stays visible beneath the rectangle
            // being stretched.
            d.D().DrawRect(p[0], p[1], sym->rect[i].style, &body, nullptr);
            d.Anchor(p[0], kRed);
            d.Anchor(p[1], kRed);
        }
        for (uint32_t i : l.circRat) {
            two(sym->circle[i].pnt, sym->circle[i].uflags, p);
            d.D().DrawCircle(p[0], p[1], sym->circle[i].style, &body);
            d.Anchor(p[0], kRed);
            d.Anchor(p[1], kRed);
        }
        for (uint32_t i : l.arcRat) {
            // Each of the four points has its own bit, from 0x20 for the first to 0x100 for the
            // last. Flags of 0x60 move both corners of the box and leave the two points that set
            // the angles.
            for (int k = 0; k < 4; ++k)
                p[k] = (sym->arc[i].uflags & (0x20u << k)) ? at(sym->arc[i].pnt[k])
                                                            : sym->arc[i].pnt[k];
            d.Arc(p, sym->arc[i].style, mirrored);
            for (const sPoint& q : p) d.Anchor(q, kRed);
        }
    }
    if (state & kSymSelecting) {
        const sPoint* box = editor.SelectionBox();
        const CanvasPoint a = d.D().Map(box[0]), b = d.D().Map(box[1]);
        canvas.SetPen(d.Color(kSchComponentText), ctx.penWidth, CanvasPenStyle::Dot);
        canvas.SetNoBrush();
        // The box may have been dragged in any direction, so its corners are put in order first:
        // (50, 20) and (10, 80) on the canvas give a rectangle at (10, 20), 40 wide and 60 high.
        canvas.DrawRect(std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x),
                        std::fabs(b.y - a.y));
    }
}
