/*
 * Paints small pictures from code and hands them out by resource name. A request is looked up in a
 * fixed table of drawing functions; the one found paints in the coordinates of a 32 by 32 grid on
 * a transparent image, and the painter's scale turns grid units into the pixels asked for.
 * ResourcePixmap tries a file first and falls back on these drawings. Shapes are painted back to
 * front, so the order of the calls decides what covers what. Many drawings leave their pen and
 * brush changed; each image gets a painter of its own, so none of that reaches the next image.
 */
#include "platform/images.h"

#include "platform/cursors.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>

namespace {

// The drawings write their coordinates as plain numbers for a grid of this size; just Pencil,
// Probe and the scale in BuiltInImage read the constant. A larger value alone would make the
// drawings smaller within the image, not give them more detail.
constexpr int kSide = 32;

using Drawing = std::function<void(QPainter&)>;

const QColor kInk(20, 20, 20);
const QColor kPaper(255, 255, 255);

// Widths are in grid units and grow with the image, since the pen is not cosmetic: 1.5 becomes 3
// pixels in an image of side 64.
QPen Ink(double width = 1.5) {
    return QPen(kInk, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A white shape outlined in black, so that it shows on light and dark backgrounds alike.
void Outlined(QPainter& p, const QPainterPath& path, const QColor& fill = kPaper) {
    // The pen and brush stay set after the call, and callers build on that: Pencil changes only
    // the brush before it paints the lead, which so gets the same outline.
    p.setPen(Ink(1.5));
    p.setBrush(fill);
    p.drawPath(path);
}

// A line drawn white with a black border.
void HaloLine(QPainter& p, QPointF a, QPointF b, double width = 2) {
    // The black pass must come first: the white one then covers its middle and leaves one unit of
    // black on each side. With width 2 the line is 4 wide in black, then 2 wide in white. Where
    // two such lines meet, the border of the later one lies over the earlier one.
    p.setPen(QPen(kInk, width + 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(a, b);
    p.setPen(QPen(kPaper, width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(a, b);
}

// The tip lies exactly at the end point, and the head keeps its size whatever the length, so the
// two points should be well over 6 units apart for a shaft to show.
void Arrow(QPainter& p, QPointF from, QPointF to, const QColor& colour, double width = 2.5) {
    const double angle = std::atan2(to.y() - from.y(), to.x() - from.x());
    const double head = 6;
    // The two back corners of the head lie 6 units from the tip, each turned 0.5 radian off the
    // shaft. For an arrow from (2, 21.4) to (27, 21.4) the angle is 0, the corners are about
    // (21.7, 24.3) and (21.7, 18.5), and the base between them is (21.7, 21.4).
    QPointF l(to.x() - head * std::cos(angle - 0.5), to.y() - head * std::sin(angle - 0.5));
    QPointF r(to.x() - head * std::cos(angle + 0.5), to.y() - head * std::sin(angle + 0.5));
    QPointF base((l.x() + r.x()) / 2, (l.y() + r.y()) / 2);
    // The shaft ends at the base of the head with a flat cap; drawn on to the tip, its width would
    // show on both sides of the point.
    p.setPen(QPen(kInk, width + 2, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(from, base);
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(from, base);
    p.setPen(Ink(1));
    p.setBrush(colour);
    p.drawPolygon(QPolygonF({to, l, r}));
}

// A pencil whose tip lies at the lower-left corner.
void Pencil(QPainter& p) {
    p.save();
    // The origin moves to the tip before the turn, so that the pencil turns about its tip. After
    // the turn by -45 degrees the local x axis runs up and to the right: the far end at x = 33
    // comes out near (23.8, 8.2).
    p.translate(0.5, kSide - 0.5);
    p.rotate(-45);
    QPainterPath tip;
    tip.moveTo(0, 0);
    tip.lineTo(8, -3.5);
    tip.lineTo(8, 3.5);
    tip.closeSubpath();
    Outlined(p, tip, QColor(240, 210, 160));
    p.setBrush(kInk);
    p.drawPolygon(QPolygonF({QPointF(0, 0), QPointF(3, -1.3), QPointF(3, 1.3)}));
    QPainterPath body;
    body.addRect(8, -3.5, 20, 7);
    Outlined(p, body, QColor(250, 200, 40));
    QPainterPath end;
    end.addRect(28, -3.5, 5, 7);
    Outlined(p, end, QColor(230, 120, 140));
    p.restore();
}

// A small shape at the top left, beside a pencil, for the drawing tools.
void PencilWith(QPainter& p, const std::function<void(QPainter&)>& shape) {
    // The pencil goes first and restores the painter, so the shape is placed in plain grid
    // coordinates and lies over the pencil where they meet. The shape finds an ink pen and no
    // brush, and so is an open outline unless it sets its own.
    Pencil(p);
    p.setPen(Ink(1.5));
    p.setBrush(Qt::NoBrush);
    shape(p);
}

// A probe whose tip lies at the lower-left corner, its body in the given colour.
void Probe(QPainter& p, const QColor& body) {
    p.save();
    // The same placing as in Pencil: x is the distance from the tip along the probe. The needle
    // covers 0 to 10 and the handle 10 to 34, which ends near (24.5, 7.5) on the grid.
    p.translate(0.5, kSide - 0.5);
    p.rotate(-45);
    p.setPen(QPen(kInk, 2.5, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(0, 0), QPointF(10, 0));
    QPainterPath handle;
    handle.addRoundedRect(10, -4.5, 24, 9, 3, 3);
    Outlined(p, handle, body);
    p.setPen(Ink(1));
    p.drawLine(QPointF(14, -4.5), QPointF(14, 4.5));
    p.restore();
}

// The jaws of a current clamp around (cx, cy), the arrow showing the current's direction.
void Clamp(QPainter& p, QPointF centre, QPointF arrowFrom, QPointF arrowTo) {
    // The arrow is painted before the jaws, so that they close over its shaft.
    Arrow(p, arrowFrom, arrowTo, QColor(220, 30, 30));
    p.setPen(QPen(kInk, 4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QRectF jaws(centre.x() - 7, centre.y() - 7, 14, 14);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
    // Starting at 30 and running 300 degrees leaves an opening of 60 degrees on the right,
    // whichever way the arrow points. The grey pass below repeats the arc at half the width,
    // leaving a black edge of one unit.
    p.drawArc(jaws, 30 * 16, 300 * 16);
    p.setPen(QPen(QColor(160, 160, 160), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(jaws, 30 * 16, 300 * 16);
}

// A pointing hand: the index finger reaches the middle of the left edge.
void Manicule(QPainter& p) {
    QPainterPath hand;
    hand.moveTo(0.5, 16);
    hand.lineTo(4, 13);
    hand.lineTo(16, 12.5);
    hand.lineTo(17, 10);
    hand.lineTo(24, 10);
    hand.lineTo(30, 12);
    hand.lineTo(30.5, 24);
    hand.lineTo(18, 25);
    hand.lineTo(15, 22.5);
    hand.lineTo(15, 19);
    hand.lineTo(4, 19);
    hand.closeSubpath();
    Outlined(p, hand);
    // A thinner pen than the outline's, for the lines inside the hand; they must follow the white
    // fill, which would cover them.
    p.setPen(Ink(1));
    p.drawLine(QPointF(16, 19), QPointF(23, 19));
    p.drawLine(QPointF(16, 22.5), QPointF(23, 22.5));
    p.drawLine(QPointF(16, 15.5), QPointF(23, 15.5));
    p.drawLine(QPointF(24.5, 10.5), QPointF(24.5, 24.5));
}

void IBeam(QPainter& p, bool heavy) {
    const double w = heavy ? 3 : 2;
    // The stem comes first, so that the borders of the two end bars lie over its ends. The heavy
    // form has wider strokes and also a short bar across the middle, which tells the two apart at
    // small sizes.
    HaloLine(p, QPointF(16, 6), QPointF(16, 26), w);
    HaloLine(p, QPointF(11, 5), QPointF(21, 5), w);
    HaloLine(p, QPointF(11, 27), QPointF(21, 27), w);
    if (heavy) HaloLine(p, QPointF(12, 16), QPointF(20, 16), 2);
}

// An axis along one edge with its ticks, and the arrows of the drag it starts.
void Axis(QPainter& p, int edge) {
    // Each case paints the axis line, then five ticks at 4, 10, 16, 22 and 28, then two arrows
    // from one common point, which together read as a single arrow with two heads. Any value other
    // than 0 and 1 gives the horizontal axis; the table passes 2.
    if (edge == 0) {  // left axis: the line at the right edge, the ticks pointing left
        HaloLine(p, QPointF(31, 2), QPointF(31, 30));
        for (int y = 4; y <= 28; y += 6) HaloLine(p, QPointF(25, y), QPointF(31, y));
        Arrow(p, QPointF(14, 16), QPointF(14, 3), QColor(40, 90, 220), 2);
        Arrow(p, QPointF(14, 16), QPointF(14, 29), QColor(40, 90, 220), 2);
    } else if (edge == 1) {  // right axis: at the left edge, ticks pointing right
        HaloLine(p, QPointF(1, 2), QPointF(1, 30));
        for (int y = 4; y <= 28; y += 6) HaloLine(p, QPointF(1, y), QPointF(7, y));
        Arrow(p, QPointF(18, 16), QPointF(18, 3), QColor(40, 90, 220), 2);
        Arrow(p, QPointF(18, 16), QPointF(18, 29), QColor(40, 90, 220), 2);
    } else {  // horizontal axis: along the top edge, ticks pointing down
        HaloLine(p, QPointF(2, 1), QPointF(30, 1));
        for (int x = 4; x <= 28; x += 6) HaloLine(p, QPointF(x, 1), QPointF(x, 7));
        Arrow(p, QPointF(16, 19), QPointF(3, 19), QColor(40, 90, 220), 2);
        Arrow(p, QPointF(16, 19), QPointF(29, 19), QColor(40, 90, 220), 2);
    }
}

void Magnify(QPainter& p) {
    // The handle is painted before the lens, whose rim then covers the handle's upper end. The
    // brown line starts one unit further along than the black one, which keeps a dark end next to
    // the rim.
    p.setPen(QPen(kInk, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(17, 17), QPointF(29, 29));
    p.setPen(QPen(QColor(120, 80, 40), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(18, 18), QPointF(29, 29));
    p.setPen(Ink(2.5));
    p.setBrush(QColor(210, 235, 255, 200));
    p.drawEllipse(QPointF(10.5, 10.5), 8.5, 8.5);
    p.setPen(Ink(1.5));
    p.drawLine(QPointF(7, 10.5), QPointF(14, 10.5));
    p.drawLine(QPointF(10.5, 7), QPointF(10.5, 14));
}

void Thermometer(QPainter& p) {
    QPainterPath glass;
    glass.addRoundedRect(13, 2, 6, 22, 3, 3);
    glass.addEllipse(QPointF(16, 25), 5, 5);
    // The tube and the bulb overlap. With the winding rule the overlap counts as inside, and
    // simplified() merges both into one outline; otherwise the overlap would be a hole, and the
    // outlines would cross inside the glass.
    glass.setFillRule(Qt::WindingFill);
    Outlined(p, glass.simplified());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 30, 30));
    p.drawEllipse(QPointF(16, 25), 3.2, 3.2);
    // The column reaches down to y = 24, into the red bulb whose top is at 21.8, so that the two
    // join without a gap. No pen is set, as an outline would part them.
    p.drawRect(QRectF(14.8, 10, 2.4, 14));
    p.setPen(Ink(1));
    for (int y = 6; y <= 18; y += 4) p.drawLine(QPointF(19, y), QPointF(22, y));
}

void Scissors(QPainter& p, const QColor& handles) {
    // The blades cross at (14.4, 14.4), the hot spot.
    p.setPen(QPen(kInk, 3.5, Qt::SolidLine, Qt::RoundCap));
    // Both blades are painted in black before either is painted in grey, so that no black border
    // cuts across the other blade where they cross. Two HaloLine calls would leave such a border.
    p.drawLine(QPointF(3, 3), QPointF(21, 22));
    p.drawLine(QPointF(3, 25), QPointF(21, 7));
    p.setPen(QPen(QColor(200, 200, 210), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(3, 3), QPointF(21, 22));
    p.drawLine(QPointF(3, 25), QPointF(21, 7));
    p.setPen(Ink(2));
    p.setBrush(handles);
    QPainterPath rings;
    rings.addEllipse(QPointF(25, 25), 5, 5);
    rings.addEllipse(QPointF(25, 5), 5, 5);
    rings.addEllipse(QPointF(25, 25), 2, 2);
    rings.addEllipse(QPointF(25, 5), 2, 2);
    // With the odd-even rule the small circles inside the large ones become holes, so the
    // background shows through the finger rings; their order in the path does not matter.
    rings.setFillRule(Qt::OddEvenFill);
    p.drawPath(rings);
    p.setBrush(kInk);
    p.drawEllipse(QPointF(14.4, 14.4), 1.5, 1.5);
}

// A sheet of paper with a folded corner.
void Page(QPainter& p) {
    QPainterPath page;
    page.moveTo(5, 1.5);
    page.lineTo(20, 1.5);
    page.lineTo(27, 8.5);
    page.lineTo(27, 30.5);
    page.lineTo(5, 30.5);
    page.closeSubpath();
    Outlined(p, page);
    p.setPen(Ink(1));
    // The outline already cuts the corner from (20, 1.5) to (27, 8.5); these two strokes add the
    // flap folded inwards. The callers paint their contents after this, over the white sheet.
    p.drawPolyline(QPolygonF({QPointF(20, 1.5), QPointF(20, 8.5), QPointF(27, 8.5)}));
}

void Run(QPainter& p) {
    // A running figure: head, body, arms and legs in mid-stride.
    const QColor body(30, 140, 50);
    p.setPen(QPen(body, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(17, 10), QPointF(13, 19));                                   // trunk
    p.drawPolyline(QPolygonF({QPointF(8, 13), QPointF(12, 10), QPointF(17, 10),
                              QPointF(21, 15), QPointF(26, 14)}));                  // arms
    p.drawPolyline(QPolygonF({QPointF(13, 19), QPointF(19, 22), QPointF(18, 29)}));  // front leg
    p.drawPolyline(QPolygonF({QPointF(13, 19), QPointF(10, 25), QPointF(4, 26)}));   // back leg
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawEllipse(QPointF(20, 5), 3.5, 3.5);
}

void Stop(QPainter& p) {
    QPolygonF octagon;
    for (int i = 0; i < 8; i++) {
        // Starting half a step off, at 22.5 degrees, gives the octagon flat sides at the top,
        // bottom, left and right; starting at 0 would stand it on a corner. The first corner is
        // about (28.9, 21.4).
        const double a = (22.5 + 45 * i) * M_PI / 180;
        octagon << QPointF(16 + 14 * std::cos(a), 16 + 14 * std::sin(a));
    }
    p.setPen(QPen(kPaper, 2));
    p.setBrush(QColor(200, 20, 20));
    p.drawPolygon(octagon);
    // The square cap adds half the pen's width at each end, so the bar reaches from 8.5 to 23.5.
    p.setPen(QPen(kPaper, 3, Qt::SolidLine, Qt::SquareCap));
    p.drawLine(QPointF(10, 16), QPointF(22, 16));
}

void Tools(QPainter& p) {
    // A control panel: three sliders in a frame.
    p.setPen(Ink(1.5));
    p.setBrush(QColor(225, 225, 230));
    p.drawRoundedRect(QRectF(2, 4, 28, 24), 3, 3);
    // The heights of the knobs' centres, one for each slider: the first, 18, gives a knob from y =
    // 16 to 20 on the slider at x = 9. The sliders run from 8 to 24, so a knob needs a centre
    // between 10 and 22 to stay on its line.
    const double knobs[] = {18, 10, 22};
    for (int i = 0; i < 3; i++) {
        const double x = 9 + 7 * i;
        p.setPen(Ink(1.5));
        p.drawLine(QPointF(x, 8), QPointF(x, 24));
        p.setBrush(QColor(40, 90, 220));
        p.drawRect(QRectF(x - 3, knobs[i] - 2, 6, 4));
    }
}

void Waveform(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawRect(QRectF(1, 4, 30, 24));
    p.setPen(QPen(QColor(90, 90, 90), 1, Qt::DotLine));
    for (int x = 8; x < 31; x += 8) p.drawLine(QPointF(x, 5), QPointF(x, 27));
    p.drawLine(QPointF(2, 16), QPointF(30, 16));
    QPainterPath wave;
    for (int i = 0; i <= 28; i++) {
        // One point per grid unit, 20 units to a period, so the 28 units show 1.4 periods. The
        // sine is subtracted because y grows downwards: at i = 5 the curve is at its crest, (7,
        // 7).
        const double x = 2 + i, y = 16 - 9 * std::sin(i * 2 * M_PI / 20);
        if (i == 0)
            wave.moveTo(x, y);
        else
            wave.lineTo(x, y);
    }
    p.setPen(QPen(QColor(60, 230, 80), 2));
    // drawPath also fills, closing an open path with a straight line, so the brush set for the
    // screen has to go first.
    p.setBrush(Qt::NoBrush);
    p.drawPath(wave);
}

void NewSchematic(QPainter& p) {
    Page(p);
    // A resistor between two wires.
    p.setPen(QPen(QColor(30, 60, 180), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(8, 20), QPointF(11, 20), QPointF(12.5, 16),
                              QPointF(15, 24), QPointF(17.5, 16), QPointF(20, 24),
                              QPointF(21.5, 20), QPointF(24, 20)}));
    p.drawLine(QPointF(8, 12), QPointF(16, 12));
    p.drawLine(QPointF(16, 12), QPointF(16, 16));
}

void NewSymbol(QPainter& p) {
    Page(p);
    // An amplifier's triangle with its pins.
    p.setPen(QPen(QColor(30, 60, 180), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(255, 250, 200));
    // The corners fix where the pins must end: the two on the left meet the edge x = 10, the one
    // on the right meets the point at (23, 19).
    p.drawPolygon(QPolygonF({QPointF(10, 11), QPointF(23, 19), QPointF(10, 27)}));
    p.drawLine(QPointF(7, 15), QPointF(10, 15));
    p.drawLine(QPointF(7, 23), QPointF(10, 23));
    p.drawLine(QPointF(23, 19), QPointF(26, 19));
}

void NewDeck(QPainter& p) {
    Page(p);
    p.setPen(QPen(QColor(90, 90, 90), 1.5));
    const double lengths[] = {12, 16, 9, 14, 11};
    for (int i = 0; i < 5; i++) {
        const double y = 11 + 4 * i;
        p.drawLine(QPointF(8, y), QPointF(8 + lengths[i], y));
    }
    // Painted over the start of the first text line, which it recolours for two units; it has to
    // follow the loop.
    p.setPen(QPen(QColor(30, 60, 180), 1.5));
    p.drawLine(QPointF(8, 11), QPointF(10, 11));  // the dot command's dot
}

// The program's own icon: a waveform over a resistor on a dark tile.
void ProgramIcon(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(25, 45, 95));
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    p.setPen(QPen(QColor(235, 235, 240), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // This holds for the wave below as well, which drawPath would otherwise fill with the tile's
    // colour.
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(4, 24), QPointF(9, 24), QPointF(10.5, 21), QPointF(13, 27),
                              QPointF(15.5, 21), QPointF(18, 27), QPointF(20.5, 21),
                              QPointF(23, 27), QPointF(24.5, 24), QPointF(28, 24)}));
    QPainterPath wave;
    for (int i = 0; i <= 24; i++) {
        // 16 units to a period and a height of 6 about y = 11 keep the wave between 5 and 17,
        // clear of the resistor, which begins at 21.
        const double x = 4 + i, y = 11 - 6 * std::sin(i * 2 * M_PI / 16);
        if (i == 0)
            wave.moveTo(x, y);
        else
            wave.lineTo(x, y);
    }
    p.setPen(QPen(QColor(60, 230, 80), 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(wave);
}

const std::map<std::string, Drawing>& Drawings() {
    // Built once, on the first call, and not changed afterwards, so references and iterators into
    // it stay good. The keys are matched exactly, case and ending included; the ending is only
    // part of the name and does not choose a format. A new picture needs just an entry here.
    static const std::map<std::string, Drawing> drawings = {
        {"Manicule.ico", Manicule},
        {"IBeam.ico", [](QPainter& p) { IBeam(p, false); }},
        {"IBeam2.ico", [](QPainter& p) { IBeam(p, true); }},
        {"AxisLeft.ico", [](QPainter& p) { Axis(p, 0); }},
        {"AxisRight.ico", [](QPainter& p) { Axis(p, 1); }},
        {"AxisBottom.ico", [](QPainter& p) { Axis(p, 2); }},
        {"Magnify.ico", Magnify},
        {"Pencil.ico", Pencil},
        {"PencilRectangle.ico",
         [](QPainter& p) { PencilWith(p, [](QPainter& q) { q.drawRect(QRectF(2, 2, 11, 8)); }); }},
        {"PencilCircle.ico",
         [](QPainter& p) {
             PencilWith(p, [](QPainter& q) { q.drawEllipse(QPointF(7, 7), 5, 5); });
         }},
        {"PencilArc.ico",
         [](QPainter& p) {
             // The half turn from three o'clock counter-clockwise is the upper half of the circle.
             PencilWith(p, [](QPainter& q) { q.drawArc(QRectF(1, 2, 13, 13), 0, 180 * 16); });
         }},
        {"Xprobe.ico", [](QPainter& p) { Probe(p, QColor(220, 40, 40)); }},
        {"PassiveReference.ico", [](QPainter& p) { Probe(p, QColor(90, 90, 90)); }},
        {"ActiveReference.ico", [](QPainter& p) { Probe(p, QColor(40, 90, 220)); }},
        {"Thermometer.ico", Thermometer},
        {"CurrentLeft.ico",
         [](QPainter& p) { Clamp(p, QPointF(13.4, 21.4), QPointF(27, 21.4), QPointF(2, 21.4)); }},
        {"CurrentRight.ico",
         [](QPainter& p) { Clamp(p, QPointF(13.4, 21.4), QPointF(2, 21.4), QPointF(27, 21.4)); }},
        {"CurrentUp.ico",
         [](QPainter& p) { Clamp(p, QPointF(10.6, 21.4), QPointF(10.6, 31), QPointF(10.6, 3)); }},
        {"CurrentDown.ico",
         [](QPainter& p) { Clamp(p, QPointF(10.6, 21.4), QPointF(10.6, 3), QPointF(10.6, 31)); }},
        {"Current.ico",
         [](QPainter& p) { Clamp(p, QPointF(9, 23), QPointF(10, 22), QPointF(28, 4)); }},
        {"CurrentPin.ico",
         [](QPainter& p) {
             // The pin is painted before the clamp, since the jaws pass over this square.
             p.setPen(Qt::NoPen);
             p.setBrush(kInk);
             p.drawRect(QRectF(1, 25, 5, 5));  // the pin the current flows into
             Clamp(p, QPointF(9, 23), QPointF(10, 22), QPointF(28, 4));
         }},
        {"Scissors.ico", [](QPainter& p) { Scissors(p, QColor(60, 60, 70)); }},
        {"YellowScissors.ico", [](QPainter& p) { Scissors(p, QColor(250, 210, 30)); }},
        {"Run.icns", Run},
        {"Stop.icns", Stop},
        {"Tools.icns", Tools},
        {"Waveform.icns", Waveform},
        {"NewSchematic.icns", NewSchematic},
        {"NewSymbol.icns", NewSymbol},
        {"NewDeck.icns", NewDeck},
        {"QZ.icns", ProgramIcon},
    };
    return drawings;
}

}  // namespace

QImage BuiltInImage(const char* name, int side) {
    // A null name must be turned away before the look-up, which makes a std::string of it. A side
    // of zero or less has no image and would give a useless scale.
    if (!name || side <= 0) return {};
    auto it = Drawings().find(name);
    if (it == Drawings().end()) return {};
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // The memory of a new QImage is not initialised, so without this the parts no drawing touches
    // would hold arbitrary pixels.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Everything scales together, pen widths included: a side of 64 gives a factor of 2, a side of
    // 16 a factor of 0.5.
    painter.scale(double(side) / kSide, double(side) / kSide);
    it->second(painter);
    // Painting has to end before the image leaves the function, while the painter still refers to
    // it.
    painter.end();
    return image;
}

QPixmap ResourcePixmap(const char* name, int side) {
    std::string file = ResourceFile(name);
    QPixmap pixmap;
    // A file that is found but does not load falls through to the drawing. A loaded file keeps its
    // own size; the side applies to the drawing alone. As with any QPixmap, the GUI application
    // object must exist.
    if (!file.empty() && pixmap.load(QString::fromLocal8Bit(file.c_str()))) return pixmap;
    QImage image = BuiltInImage(name, side);
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

std::vector<std::string> BuiltInImageNames() {
    std::vector<std::string> names;
    // The map gives the names in byte order, so capitals sort before small letters, and
    // "IBeam.ico" comes before "IBeam2.ico" because the dot sorts before the digit.
    for (const auto& entry : Drawings()) names.push_back(entry.first);
    return names;
}
