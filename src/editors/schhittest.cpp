/*
 * Finds the sheet element under a point by testing the element kinds in a fixed order of
 * precedence, so that where elements overlap the earlier kind wins. WhatIsAtThisPosition tries
 * attribute texts, then hands over to WhatObjectIsAtThisPosition for flags, taps, pins, wires and
 * bodies, and falls back to free texts and drawn graphics. Texts and ground symbols are hit by a
 * box worked out from justification and size, while wires, lines, circles and arcs are hit by a
 * squared distance that must stay below a limit. The Moused functions each search one kind and can
 * be called alone. No state is kept between calls.
 */
#include "editors/schhittest.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editors/schviewstate.h"
#include "foundation/dstring.h"
#include "foundation/miscutil.h"
#include "schematic/attrdefs.h"
#include "schematic/attributes.h"
#include "schematic/helpers.h"
#include "schematic/netinfo.h"
#include "schematic/orient.h"
#include "schematic/schutil.h"
#include "schematic/symlib.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Limits the upper end only, which is enough because minDiff passes a value that is never
// negative.
int Clamp(int64_t v) { return v > INT32_MAX ? INT32_MAX : int(v); }
// Works in 64 bits, where the difference of two 32-bit coordinates cannot overflow; callers widen
// one operand before subtracting.
int64_t Abs(int64_t v) { return v < 0 ? -v : v; }
// Halves away from zero, kept in a double.
double RoundAway(double v) { return std::trunc(v + std::copysign(0.5, v)); }

// The ellipse and arc distances sample about 63 points per unit of radius; a radius beyond
// any real sheet (a damaged file) is sampled no finer than this, so a click never stalls.
constexpr int64_t kMaxEllipseSamples = int64_t(1) << 20;

// Sheet coordinates (32-bit) are exact in a double.
bool Between(double a, double v, double b) { return (a <= v && v <= b) || (b <= v && v <= a); }
// Accepts a and b in either order but excludes both, so a span of zero length holds no value.
bool StrictlyBetween(int64_t a, int64_t v, int64_t b) {
    return (a < v && v < b) || (b < v && v < a);
}

// The edges count as inside. The box must be ordered low to high, as JustifiedTextBox delivers it.
bool InBox(const int32_t* box, int64_t x, int64_t y) {
    return box[0] <= x && x <= box[2] && box[1] <= y && y <= box[3];
}
// The box of two corners grown by g on every side, in 64 bits (a damaged sheet may place a
// box at the ends of the integer range).
bool InGrownBox(const sPoint* corners, int64_t g, sPoint p) {
    // Corner 0 must be the low corner here; inBoundingBox, in contrast, sorts its corners first.
    return int64_t(corners[0].x) - g <= p.x && p.x <= int64_t(corners[1].x) + g &&
           int64_t(corners[0].y) - g <= p.y && p.y <= int64_t(corners[1].y) + g;
}

// Text of width w and height h at anchor a, justified: is p inside?
bool HitTextBox(sPoint a, int32_t w, int32_t h, int32_t justify, sPoint p) {
    // The box is relative to the anchor, so the point is moved into the anchor's frame, in 64
    // bits, rather than the box onto the sheet.
    int32_t box[4];
    JustifiedTextBox(w, h, justify, box);
    return InBox(box, int64_t(p.x) - a.x, int64_t(p.y) - a.y);
}

// Label text placement from the direction mask and the port direction.
int32_t LabelJustification(uint32_t mask, uint32_t port, sPoint* anchor) {
    // The shifts s and t move the text clear of what is drawn at the label point: half a font size
    // for ports 1 and 3, 3 or 5 units for port 2, and 0 or 5 without a port.
    const int32_t half = FontSize / 2;
    const bool inOrBi = port == 1 || port == 3;
    const int32_t s = inOrBi ? half : port == 2 ? 3 : 0;
    const int32_t t = inOrBi ? half : 5;
    sPoint a = anchor ? *anchor : sPoint{0, 0};
    int32_t j;
    // Each mask bit stands for a side from which a wire arrives: 1 above, 2 below, 4 right, 8
    // left. A single bit sends the text away from its wire, so mask 4 gives justification 2, text
    // ending left of the point. With several bits the text goes to a free side: mask 7 leaves only
    // the left open and also gives 2, while mask 12, a level wire passing through, gives 8 without
    // a port, text centred above.
    switch (mask) {
        case 1: j = 36; a.y += s; break;
        case 2: j = 40; a.y -= s; break;
        case 3:
            if (port == 0) { j = 34; a.x -= 3; }
            else { j = 1; if (inOrBi) a.x += half; }
            break;
        case 4: j = 2; a.x -= s; break;
        case 7: j = 2; a.x -= t; break;
        case 8: j = 1; a.x += s; break;
        case 11: j = 1; a.x += t; break;
        case 12:
            if (port == 0) j = 8;
            else { j = 40; if (inOrBi) a.y -= half; }
            break;
        case 5: case 9: case 13:
            if (port == 0) j = 4;
            else if (mask == 5) { j = 2; a.x -= t; }
            else if (mask == 9) { j = 1; a.x += t; }
            else { j = 36; a.y += t; }
            break;
        case 6: case 10: case 14:
            if (port == 0) j = 8;
            else if (mask == 6) { j = 2; a.x -= t; }
            else if (mask == 10) { j = 1; a.x += t; }
            else { j = 40; a.y -= t; }
            break;
        case 15: j = 9; a.x += inOrBi ? half : 2; break;
        default:
            if (port == 3) { j = 1; a.x += half; }
            else if (port == 2) { j = 1; a.x += 3; }
            else if (port == 1) { j = 2; a.x -= half; }
            else j = 8;
            break;
    }
    // The anchor is both input and output and is written once, at the end; with null the caller
    // gets the justification alone.
    if (anchor) *anchor = a;
    return j;
}

// A label's text measured at the normal size and placed as the drawing places it.
bool HitLabelText(const char* name, uint32_t mask, uint32_t port, sPoint at, sPoint p) {
    // The placement works on a copy of the label point, since the justification and the shifted
    // anchor belong together and the box is right only with both.
    sPoint a = at;
    const int32_t j = LabelJustification(mask, port, &a);
    const sPoint size = LineSize(name, 2);
    switch (j) {
        case 1: case 2: case 4: case 8: case 34: case 36: case 40:
            return HitTextBox(a, size.x, size.y, j, p);
        case 9: {
            // Justification 9, given for wires from four sides, has no case in JustifiedTextBox,
            // which would centre the text on the level wire. Here the box fills the quadrant right
            // of and above the anchor: a text of 30 by 10 is hit for dx 0 to 30 and dy -10 to 0.
            const int64_t dx = int64_t(p.x) - a.x, dy = int64_t(p.y) - a.y;
            return 0 <= dx && dx <= size.x && -size.y <= dy && dy <= 0;
        }
        default:
            return HitTextBox(a, size.x, size.y, 8, p);
    }
}

// The drawn ground (or COM) symbol of a label holds the point.
bool HitGroundSymbol(const sFlag& f, sPoint p, bool com) {
    // The box is 2r wide across the wire and r deep along it, on the side away from the wire. With
    // r = 10 and wireDir 2 it covers x -10 to 10 and y -10 to 0. A mask of several bits keeps the
    // box below the point.
    const int64_t r = 2 * FontSize / 3;
    const int64_t dx = int64_t(p.x) - f.pnt.x, dy = int64_t(p.y) - f.pnt.y;
    int64_t x0 = -r, x1 = r, y0 = 0, y1 = r;  // wire from above: the symbol hangs below
    switch (f.wireDir) {
        case 2: x0 = -r; x1 = r; y0 = -r; y1 = 0; break;
        case 4: x0 = -r; x1 = 0; y0 = -r; y1 = r; break;
        case 8: x0 = 0; x1 = r; y0 = -r; y1 = r; break;
        default: break;
    }
    if (com) {
        // The COM symbol lies on the opposite side.
        std::swap(x0, x1);
        // Swapping before negating keeps the low bound first, which the final test relies on: with
        // r = 10 and wireDir 4 the pair -10, 0 becomes 0, 10.
        x0 = -x0;
        x1 = -x1;
        std::swap(y0, y1);
        y0 = -y0;
        y1 = -y1;
    }
    return x0 <= dx && dx <= x1 && y0 <= dy && dy <= y1;
}

// A title box takes part in the attribute and body searches only while ShowTitleBox is set, so a
// hidden one does not catch clicks.
bool ComponentShown(const sComp& c) { return ShowTitleBox || !IsTitleBox(&c); }

// The component and the index (in the symbol's pin list) of the pin under the point.
sComp* PinUnderPoint(const sSchematic* sch, sPoint p, uint32_t* index) {
    if (!sch) return nullptr;
    for (uint32_t i = 0; i < sch->nComps; ++i) {
        sComp& c = sch->comp[i];
        if (!InGrownBox(c.bodyBoundBox, 4, p)) continue;
        // Only the first component whose grown body holds the point is examined.
        const sSymbol* sym = ComponentSymbol(&c);
        for (uint32_t k = 0; sym && k < sym->nPins; ++k) {
            const sPin& pin = sym->pin[k];
            // A pin whose name starts with a backslash is never reported; the search goes on with
            // the next pin.
            if (PinName(pin)[0] == '\\') continue;
            const sPoint at = MapPoint(c.rotation, pin.pnt);
            // A pin catches points up to 8 units away in x and y, half the wire grid: one at x =
            // 100 is hit from 92 to 108. At the midpoint between two pins on neighbouring grid
            // points both qualify and the first in the symbol's list wins.
            if (Abs(int64_t(p.x) - at.x) < 9 && Abs(int64_t(p.y) - at.y) < 9) {
                // This is the position in the pin list, which also indexes the component's net
                // array; it is not the SPICE order. Without a hit *index keeps its old value.
                if (index) *index = k;
                return &c;
            }
        }
        return nullptr;
    }
    return nullptr;
}

// Nearest element of one kind by a squared distance below the limit; first on a tie.
template <class T, class Distance>
T* Nearest(T* array, uint32_t n, sPoint p, int limit, Distance distance) {
    // The limit itself is excluded, so 17 admits squared distances up to 16, which is 4 units. An
    // element that answers kFarSquare can never win against such a limit.
    T* best = nullptr;
    int bestD = limit;
    for (uint32_t i = 0; i < n; ++i) {
        const int d = distance(&array[i], p);
        if (d < bestD) {
            bestD = d;
            best = &array[i];
        }
    }
    return best;
}

// The smallest squared distance to sampled points of the ellipse of the box between the
// angles.
int SampledEllipse(const sPoint* corners, sPoint p, double from, double span, int64_t n,
                   bool closed) {
    // The corners may come in any order, since the centre is their mean and the radii use absolute
    // differences.
    const double cx = (double(corners[0].x) + corners[1].x) / 2.0;
    const double cy = (double(corners[0].y) + corners[1].y) / 2.0;
    const double rx = std::fabs(double(corners[1].x) - corners[0].x) / 2.0;
    const double ry = std::fabs(double(corners[1].y) - corners[0].y) / 2.0;
    // Starting at kFarSquare caps the result, so the conversion to int at the end cannot overflow
    // however far the point is.
    double best = double(kFarSquare);
    // On a closed curve sample n would fall on sample 0 again and is dropped; an open arc needs
    // it, because it is the far end.
    const int64_t last = closed ? n - 1 : n;
    for (int64_t i = 0; i <= last; ++i) {
        const double a = from + span * double(i) / double(n);
        const double dx = cx + rx * std::cos(a) - p.x, dy = cy + ry * std::sin(a) - p.y;
        best = std::min(best, std::floor(dx * dx + dy * dy + 0.5));
    }
    return int(best);
}

// Half the longer side of the box. The sample count follows the larger radius so that a flat
// ellipse is still sampled closely along its long axis.
double LargerRadius(const sPoint* c) {
    return std::max(std::fabs(double(c[1].x) - c[0].x), std::fabs(double(c[1].y) - c[0].y)) / 2.0;
}

}  // namespace

// Codes of 33 and above are the vertical forms, in which w runs along y and h along x. For w = 30
// and h = 10, code 2 gives {-30, -5, 0, 5}, text ending at the anchor, and code 36 gives {-5, 0,
// 5, 30}, text running down from it. Halves are truncated, so h = 11 also spans -5 to 5.
void JustifiedTextBox(int32_t w, int32_t h, int32_t justify, int32_t* box) {
    const int32_t hw = w / 2, hh = h / 2;
    int32_t x0 = 0, x1 = w, y0 = -hh, y1 = hh;
    switch (justify) {
        case 2: x0 = -w; x1 = 0; break;
        case 4: x0 = -hw; x1 = hw; y0 = 0; y1 = h; break;
        case 8: x0 = -hw; x1 = hw; y0 = -h; y1 = 0; break;
        case 16: x0 = -hw; x1 = hw; break;
        case 33: x0 = 0; x1 = h; y0 = -hw; y1 = hw; break;
        case 34: x0 = -h; x1 = 0; y0 = -hw; y1 = hw; break;
        case 36: x0 = -hh; x1 = hh; y0 = 0; y1 = w; break;
        case 40: x0 = -hh; x1 = hh; y0 = -w; y1 = 0; break;
        case 48: x0 = -hh; x1 = hh; y0 = -hw; y1 = hw; break;
        default: break;
    }
    box[0] = x0;
    box[1] = y0;
    box[2] = x1;
    box[3] = y1;
}

// Gives the overshoot past the nearer end of a span: for a = 10, b = 20 and v = 25 the distances
// are 15 and 5, so the result is 5. The differences are taken in 64 bits and limited on return, as
// they can exceed an int.
int minDiff(int32_t a, int32_t v, int32_t b) {
    if (Between(a, v, b)) return 0;
    return Clamp(std::min(Abs(int64_t(a) - v), Abs(int64_t(b) - v)));
}

int dxSqrBetweenWireAndPoint(const sWire* wire, sPoint p) {
    const sPoint a = wire->pnt[0], b = wire->pnt[1];
    int64_t dx, dy;
    // A wire of zero length takes this branch and yields the plain distance to its point. It must
    // not reach the slanted case, where the slope would be 0 / 0.
    if (a.y == b.y) {
        dx = minDiff(a.x, p.x, b.x);
        dy = int64_t(p.y) - a.y;
    } else if (a.x == b.x) {
        dx = int64_t(p.x) - a.x;
        dy = minDiff(a.y, p.y, b.y);
    } else {
        // In doubles throughout: the foot of a far point may lie beyond any sheet coordinate.
        const double m = (double(b.y) - a.y) / (double(b.x) - a.x);
        const double c = a.y - m * a.x;
        const double fx = (p.x / m + p.y - c) / (1.0 / m + m);
        const double footX = RoundAway(fx), footY = RoundAway(m * fx + c);
        auto square = [&](double x, double y) {
            const double d = (p.x - x) * (p.x - x) + (p.y - y) * (p.y - y);
            return d >= double(INT32_MAX) ? INT32_MAX : int(d);
        };
        // When the foot lies beyond the wire's ends, the nearest point of the wire is one of its
        // end points.
        if (Between(a.x, footX, b.x) && Between(a.y, footY, b.y)) return square(footX, footY);
        return std::min(square(a.x, a.y), square(b.x, b.y));
    }
    // With both parts at most 10000 the sum of squares is at most 200000000 and fits an int;
    // larger parts are turned away before they are squared.
    if (Abs(dx) > 10000 || Abs(dy) > 10000) return 100000000;
    return int(dx * dx + dy * dy);
}

// The margin of 4 is what makes a level or plumb line clickable, as its own box has no thickness:
// a line from (0,0) to (100,0) accepts y from -4 to 4. It matches the limit of 17 used by the
// Moused searches, so the quick rejection loses no hit.
bool inBoundingBox(sPoint p, const sPoint* c) {
    const int64_t x0 = int64_t(std::min(c[0].x, c[1].x)) - 4, x1 = int64_t(std::max(c[0].x, c[1].x)) + 4;
    const int64_t y0 = int64_t(std::min(c[0].y, c[1].y)) - 4, y1 = int64_t(std::max(c[0].y, c[1].y)) + 4;
    return x0 <= p.x && p.x <= x1 && y0 <= p.y && p.y <= y1;
}

int dxSqrBetweenLineAndPoint(const sLine* line, sPoint p) {
    if (!inBoundingBox(p, line->pnt)) return kFarSquare;
    // Inside the widened box a line's distance is the wire distance.
    sWire w{};
    // The wire distance reads only the two points, so the temporary wire needs no net.
    w.pnt[0] = line->pnt[0];
    w.pnt[1] = line->pnt[1];
    return dxSqrBetweenWireAndPoint(&w, p);
}

int dxSqrBetweenCircleAndPoint(const sCircle* circle, sPoint p) {
    if (!inBoundingBox(p, circle->pnt)) return kFarSquare;
    // The count is ten samples per unit of circumference: radius 8 gives 502.65, rounded to 503.
    // The lower bound of 1 keeps a circle of zero size from dividing by zero.
    const int64_t n = std::clamp<int64_t>(int64_t(LargerRadius(circle->pnt) * 20.0 * M_PI + 0.5), 1,
                                          kMaxEllipseSamples);
    return SampledEllipse(circle->pnt, p, 0.0, kTwoPi, n, true);
}

int dxSqrBetweenArcAndPoint(const sArc* arc, sPoint p) {
    if (!inBoundingBox(p, arc->pnt)) return kFarSquare;
    const double cx = (double(arc->pnt[0].x) + arc->pnt[1].x) / 2.0;
    const double cy = (double(arc->pnt[0].y) + arc->pnt[1].y) / 2.0;
    // Points 0 and 1 span the ellipse's box, while points 2 and 3 only give the directions of the
    // two ends as seen from its centre.
    double a3 = std::atan2(arc->pnt[2].y - cy, arc->pnt[2].x - cx);
    const double a4 = std::atan2(arc->pnt[3].y - cy, arc->pnt[3].x - cx);
    // The sweep runs from point 3 to point 2 with growing angle, so the end is raised by a full
    // turn when it is the smaller. With point 2 at -90 degrees and point 3 at 0, a3 becomes 270
    // and the arc covers three quarters of the ellipse.
    if (a4 > a3) a3 += kTwoPi;
    const double samples = LargerRadius(arc->pnt) * 20.0 * M_PI + 5.0;
    if (!(samples >= 1.0)) return kFarSquare;
    const int64_t n = std::min(int64_t(std::min(samples, 1e18)), kMaxEllipseSamples);
    return SampledEllipse(arc->pnt, p, a4, a3 - a4, n, false);
}

// The checks are in order of rank: the noedit attribute refuses any component, then in VRK511 mode
// one that is not native is accepted even if it is dynamically linked. The link decides only for
// the rest.
bool ComponentIsEditable(const sComp* comp) {
    if (!comp) return false;
    if (cieq(GetComponentAttributeValue(comp, ATTR_DEFSUBSTRATE), "noedit")) return false;
    if (VRK511 && !IsNativeCorvena(comp)) return true;
    return !IsDynamicallyLinkedComponent(comp);
}

// Never returns null. The box test and the text handed to the caller both come through here, so
// the measured text is the one reported.
const char* ShownAttributeText(const sComp* comp, const sAttribute* a) {
    if (!a) return "";
    if (VRK511 && !IsNativeCorvena(comp) && IsDerived(a->id) && a->derivedValue)
        return a->derivedValue;
    return a->value ? a->value : "";
}

// The attribute's window, the symbol's when the component's says to inherit it.
static const sTextWindow* WindowOf(const sComp* comp, const sAttribute* a) {
    // The result can be null, when the window is inherited and the symbol is missing or has no
    // window for this attribute.
    if (a->window.justify != kJustifyInherit) return &a->window;
    const sSymbol* sym = ComponentSymbol(comp);
    return sym ? GetSymbolWindow(sym, a->id) : nullptr;
}

bool JustifiedAttributeWindow(int32_t* rect, const sComp* comp, const sAttribute* a) {
    if (!comp || !a) return false;
    const sTextWindow* window = WindowOf(comp, a);
    // A negative justification means hidden. rect is written only on success, so callers must test
    // the result before reading it.
    if (!window || window->justify < 0) return false;
    const char* text = ShownAttributeText(comp, a);
    if (!*text) return false;
    // The window's point is relative to the component, so both the point and the justification
    // must go through the component's rotation; turning only one would put the box on the wrong
    // side of the anchor.
    const sPoint anchor = MapPoint(comp->rotation, window->pnt);
    const int32_t j = RotateJustification(window->justify, comp->mirRotStr);
    const sPoint size = LineSize(text, 2);
    int32_t box[4];
    JustifiedTextBox(size.x, size.y, j, box);
    rect[0] = anchor.x + box[0];
    rect[1] = anchor.y + box[1];
    rect[2] = anchor.x + box[2];
    rect[3] = anchor.y + box[3];
    return true;
}

bool HitAttributeTextTest(const sComp* comp, sPoint p, const sAttribute* a) {
    int32_t rect[4];
    // The order matters: rect is filled only when the first call returns true.
    return JustifiedAttributeWindow(rect, comp, a) && InBox(rect, p.x, p.y);
}

// The first hit in sheet order wins, by component and then by attribute, whatever the size of
// overlapping texts. *attribute is set only on a hit.
sComp* WhatAttributeWindowIsAtThisPosition(const sSchematic* sch, sPoint p, sAttribute** attribute) {
    for (uint32_t i = 0; sch && i < sch->nComps; ++i) {
        sComp& c = sch->comp[i];
        if (!ComponentShown(c)) continue;
        for (int32_t k = 0; k < c.nAttributes; ++k)
            if (HitAttributeTextTest(&c, p, &c.attribute[k])) {
                if (attribute) *attribute = &c.attribute[k];
                return &c;
            }
    }
    return nullptr;
}

// The anchor is first set to the label point because LabelJustification shifts whatever it is
// given.
int32_t FindFlagJustification(const sFlag* flag, sPoint* anchor) {
    if (anchor) *anchor = flag->pnt;
    return LabelJustification(flag->wireDir, flag->port, anchor);
}

// A data flag has no port, so it is placed like a plain label, with port 0.
int32_t FindDataFlagJustification(const sDataFlag* flag, sPoint* anchor) {
    if (anchor) *anchor = flag->pnt;
    return LabelJustification(flag->wireDir, 0, anchor);
}

bool HitFlagTextTest(const sSchematic*, sPoint p, const sFlag* flag) {
    return flag && HitLabelText(flag->name, flag->wireDir, flag->port, flag->pnt, p);
}

sFlag* MousedFlag(const sSchematic* sch, sPoint p) {
    for (uint32_t i = 0; sch && i < sch->nFlags; ++i) {
        sFlag& f = sch->flag[i];
        const bool ground = IsDatumGround(f.name), com = cieq(f.name, "COM");
        // A label named as ground or COM is tested by its drawn symbol only when it has no port;
        // with a port it is tested by its text like other labels.
        const bool hit = f.port || (!ground && !com) ? HitFlagTextTest(sch, p, &f)
                                                     : HitGroundSymbol(f, p, com);
        if (hit) return &f;
    }
    return nullptr;
}

sDataFlag* MousedDataFlag(const sSchematic* sch, sPoint p) {
    for (uint32_t i = 0; sch && i < sch->nDataFlags; ++i) {
        sDataFlag& d = sch->dataFlag[i];
        if (HitLabelText(d.value[0] ? d.value : "???", d.wireDir, 0, d.pnt, p)) return &d;
    }
    return nullptr;
}

sTap* MousedBusTap(const sSchematic* sch, sPoint p) {
    for (uint32_t i = 0; sch && i < sch->nTaps; ++i) {
        sTap& t = sch->tap[i];
        const sPoint a = t.pnt[0], b = t.pnt[1];
        // The strip reaches 1 unit to either side and leaves out both ends: a tap from (0,0) to
        // (0,16) is hit for x -1 to 1 and y 1 to 15. Taps are tried before pins and wires, so the
        // open ends let those be found where they meet the tap.
        const bool hit = a.y != b.y
                             ? Abs(int64_t(p.x) - a.x) < 2 && StrictlyBetween(a.y, p.y, b.y)
                             : Abs(int64_t(p.y) - a.y) < 2 && StrictlyBetween(a.x, p.x, b.x);
        if (hit) return &t;
    }
    return nullptr;
}

sComp* MousedComponentPin(const sSchematic* sch, sPoint p, uint32_t* spiceOrder) {
    uint32_t index = 0;
    sComp* c = PinUnderPoint(sch, p, &index);
    // The symbol cannot be null here, because PinUnderPoint returns a component only after finding
    // one of its symbol's pins.
    if (c && spiceOrder) *spiceOrder = ComponentSymbol(c)->pin[index].spiceOrder;
    return c;
}

sWire* MousedWire(const sSchematic* sch, sPoint p, int* count) {
    sWire* best = nullptr;
    // A squared distance of at most 64 qualifies, which is 8 units or half the wire grid.
    int bestD = 65, n = 0;
    for (uint32_t i = 0; sch && i < sch->nWires; ++i) {
        sWire& w = sch->wire[i];
        const int d = dxSqrBetweenWireAndPoint(&w, p);
        if (d < bestD) {
            best = &w;
            bestD = d;
            n = 1;
        } else if (d == bestD && best && w.net && *w.net && best->net && *best->net &&
                   !cieq(w.net, best->net)) {
            // On a tie between different nets, ground yields to a named net without raising the
            // count: ground and OUT equally near give OUT with count 1, whichever comes first. Two
            // named nets give 2 and keep the first wire. Wires without a net name never add to the
            // count.
            const bool bestGround = IsDatumGround(best->net), ground = IsDatumGround(w.net);
            if (bestGround && !ground)
                best = &w;  // a named net wins over ground
            else if (!ground || bestGround)
                ++n;
        }
    }
    if (count) *count = best ? n : 0;
    return best;
}

sComp* MousedComponent(const sSchematic* sch, sPoint p) {
    sComp* best = nullptr;
    int64_t bestSize = 0;
    for (uint32_t i = 0; sch && i < sch->nComps; ++i) {
        sComp& c = sch->comp[i];
        if (!ComponentShown(c)) continue;
        if (!InGrownBox(c.bodyBoundBox, 0, p)) continue;
        const sPoint* b = c.bodyBoundBox;
        // Width plus height ranks the bodies, so a small part lying inside a larger one stays
        // reachable: 32 by 16 scores 48 against 200 for 100 by 100. On a tie the first stays.
        const int64_t size = int64_t(b[1].x) - b[0].x + int64_t(b[1].y) - b[0].y;
        if (!best || size < bestSize) {
            best = &c;
            bestSize = size;
        }
    }
    return best;
}

sText* WhatTextIsAtThisPosition(const sSchematic* sch, sPoint p) {
    DString line;
    for (uint32_t i = 0; sch && i < sch->nTexts; ++i) {
        sText& t = sch->text[i];
        if (t.justify == -1 || !t.text || !*t.text) continue;
        // A size outside the font table is treated as 2, the normal size, which keeps the table
        // access in range.
        const int32_t size = t.size >= 0 && t.size < NumberFontSizes ? t.size : 2;
        const double lineHeight = FontSizes[size] * 2.0 / 3.0 * FontSize;
        int lines = 0;
        // The lines are counted first because the start of bottom-anchored text depends on their
        // number.
        for (const char* cursor = t.text; GetLine(&line, &cursor);) ++lines;
        const bool vertical = (t.justify & 32) != 0;
        // For justifications 8 and 34 the last line sits at the anchor and the others are stacked
        // before it: three lines with a height of 10 start at -20 and lie at -20, -10 and 0.
        const double start = t.justify == 8 || t.justify == 34 ? -(lines - 1) * lineHeight : 0.0;
        int k = 0;
        for (const char* cursor = t.text; GetLine(&line, &cursor); ++k) {
            // Each step is rounded from the full product rather than added up, so rounding errors
            // do not grow with the number of lines. Lines of vertical text follow each other in x,
            // not in y.
            const int32_t step = Round(start + k * lineHeight);
            const sPoint anchor = vertical ? sPoint{t.pnt.x + step, t.pnt.y}
                                           : sPoint{t.pnt.x, t.pnt.y + step};
            const sPoint extent = LineSize(line.str(), size);
            if (HitTextBox(anchor, extent.x, extent.y, t.justify, p)) return &t;
        }
    }
    return nullptr;
}

// Lines, circles and arcs share the limit of 17, so the point must be within 4 units of the drawn
// curve.
sLine* MousedLine(const sSchematic* sch, sPoint p) {
    return sch ? Nearest(sch->line, sch->nLines, p, 17, dxSqrBetweenLineAndPoint) : nullptr;
}

sCircle* MousedCircle(const sSchematic* sch, sPoint p) {
    return sch ? Nearest(sch->circle, sch->nCircles, p, 17, dxSqrBetweenCircleAndPoint) : nullptr;
}

sArc* MousedArc(const sSchematic* sch, sPoint p) {
    return sch ? Nearest(sch->arc, sch->nArcs, p, 17, dxSqrBetweenArcAndPoint) : nullptr;
}

sRect* MousedRect(const sSchematic* sch, sPoint p) {
    for (uint32_t i = 0; sch && i < sch->nRects; ++i) {
        sRect& r = sch->rect[i];
        const sPoint a = r.pnt[0], b = r.pnt[1];
        // Only the outline is hit, within 7 units of a side, so a click in the middle passes
        // through to what is tested later. For corners (0,0) and (100,50), the point (5,25) hits
        // and (50,25) does not.
        const bool nearVertical = (Abs(int64_t(p.x) - a.x) <= 7 || Abs(int64_t(p.x) - b.x) <= 7) &&
                                  StrictlyBetween(a.y, p.y, b.y);
        const bool nearLevel = (Abs(int64_t(p.y) - a.y) <= 7 || Abs(int64_t(p.y) - b.y) <= 7) &&
                               StrictlyBetween(a.x, p.x, b.x);
        if (nearVertical || nearLevel) return &r;
    }
    return nullptr;
}

bool InstanceHasVisibleAttributeWindowsNotInSymbol(const sComp* comp) {
    // Without a symbol no window can be found, so any visible attribute makes the answer true; a
    // null component gives false.
    const sSymbol* sym = comp ? ComponentSymbol(comp) : nullptr;
    for (int32_t i = 0; comp && i < comp->nAttributes; ++i) {
        const sAttribute& a = comp->attribute[i];
        if (a.window.justify < 0) continue;
        const sTextWindow* w = sym ? GetSymbolWindow(sym, a.id) : nullptr;
        if (!w || w->justify < 0) return true;
    }
    return false;
}

const char* WhatObjectIsAtThisPosition(const sSchematic* sch, sPoint p, int* kind,
                                       bool* editable, void** object, uint32_t* pin) {
    if (!sch) return nullptr;
    auto found = [&](int k, void* o, const char* text) {
        if (kind) *kind = k;
        if (object) *object = o;
        return text;
    };
    // Flags come before pins and wires because they sit on them; tried later, they would be hidden
    // by the wire below.
    if (sDataFlag* d = MousedDataFlag(sch, p)) return found(kHitDataFlag, d, d->value);
    if (sFlag* f = MousedFlag(sch, p)) return found(kHitLabel, f, f->name);
    if (sTap* t = MousedBusTap(sch, p)) return found(kHitBusTap, t, "");
    uint32_t index = 0;
    if (sComp* c = PinUnderPoint(sch, p, &index)) {
        const sSymbol* sym = ComponentSymbol(c);
        // *pin and *editable are written only when a component is found, so a caller must set them
        // beforehand or look at the kind first.
        if (pin) *pin = sym->pin[index].spiceOrder;
        if (editable) *editable = ComponentIsEditable(c);
        const char* net = c->net ? c->net[index] : nullptr;
        // A named net on a two-pin part is reported as a net, but the object is still the
        // component. Code that handles kinds of 1 and above must therefore not assume that the
        // object is a wire.
        if (sym->nPins == 2 && GetSpiceType(c) != 'X' && net && *net)
            return found(kHitNet, c, net);
        return found(kHitComponent, c, GetComponentName(c));
    }
    int count = 0;
    // The count serves as the kind and is at least 1 whenever a wire is returned, so it cannot be
    // mistaken for kHitComponent, which is 0.
    if (sWire* w = MousedWire(sch, p, &count)) return found(count, w, w->net ? w->net : "");
    if (sComp* c = MousedComponent(sch, p)) {
        // A hit on the body sets *pin to 0, so no pin number from an earlier call is left behind.
        if (pin) *pin = 0;
        if (editable) *editable = ComponentIsEditable(c);
        return found(kHitComponent, c, GetComponentName(c));
    }
    return nullptr;
}

const char* WhatIsAtThisPosition(const sSchematic* sch, sPoint p, int* kind, bool* editable,
                                 void** object, sAttribute** attribute, uint32_t* pin) {
    if (!sch) return nullptr;
    sAttribute* a = nullptr;
    if (sComp* c = WhatAttributeWindowIsAtThisPosition(sch, p, &a)) {
        if (kind) *kind = kHitAttribute;
        if (editable) *editable = ComponentIsEditable(c);
        if (object) *object = c;
        if (attribute) *attribute = a;
        return ShownAttributeText(c, a);
    }
    // Only null continues the search; an empty text, as for a bus tap or an unnamed wire, is a
    // hit.
    if (const char* text = WhatObjectIsAtThisPosition(sch, p, kind, editable, object, pin))
        return text;
    auto found = [&](int k, void* o, const char* text) {
        if (kind) *kind = k;
        if (object) *object = o;
        return text;
    };
    if (sText* t = WhatTextIsAtThisPosition(sch, p)) {
        if (editable) *editable = true;
        return found(kHitText, t, t->text);
    }
    // Graphics are reported by a bare letter, which says nothing without the kind and the record,
    // so they are searched only for callers that take both.
    if (!object || !kind) return nullptr;
    if (sLine* l = MousedLine(sch, p)) return found(kHitGraphic, l, "L");
    if (sRect* r = MousedRect(sch, p)) return found(kHitGraphic, r, "R");
    if (sCircle* c = MousedCircle(sch, p)) return found(kHitGraphic, c, "C");
    if (sArc* a2 = MousedArc(sch, p)) return found(kHitGraphic, a2, "A");
    return nullptr;
}
