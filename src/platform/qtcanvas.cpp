/*
 * Passes canvas calls on to a QPainter, gathering runs of line segments and of glyphs so that each
 * run costs one painter call. Segments and glyphs are never pending together: the start of one
 * kind flushes the other, and calls that change the painter's state or draw directly flush both.
 * Text is placed with the advances of the thread's measured faces but painted with raw fonts the
 * canvas owns. Anyone who draws on the same painter directly while a canvas lives must reckon with
 * output still pending in it.
 */
#include "platform/qtcanvas.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <QPolygonF>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

QColor ToQColor(CanvasColor c) { return QColor(c.r, c.g, c.b, c.a); }

std::vector<QPointF> ToQPoints(const CanvasPoint* points, size_t count) {
    std::vector<QPointF> q(count);
    for (size_t i = 0; i < count; i++) q[i] = QPointF(points[i].x, points[i].y);
    return q;
}

}  // namespace

namespace {

// QFont takes only whole pixel sizes, so the face is chosen at a fixed 32 and the raw font then
// gets the true size, fractions included. The choice of face thus does not vary with the size
// asked for.
QRawFont MakeRawFont(const CanvasFont& font) {
    QFont f(QString::fromLatin1(font.family.c_str()));
    f.setBold(font.bold);
    f.setItalic(font.italic);
    f.setPixelSize(32);
    QRawFont raw = QRawFont::fromFont(f);
    // Qt refuses sizes that are not positive; a text too small to see keeps a trace of a size.
    raw.setPixelSize(std::max(font.pixelSize, 0.01));
    return raw;
}

// The faces measured on one thread, the last one used first; a few sizes per redraw.
class FaceStore {
public:
    static FaceStore& ThisThread() {
        thread_local FaceStore store;
        return store;
    }
    const QtCanvasFace& Face(const CanvasFont& font);

private:
    // Held by pointer, so that reordering or growing the vector leaves the faces, and the
    // references handed out, where they are; only dropping a face ends its reference.
    std::vector<std::unique_ptr<QtCanvasFace>> m_faces;
};

const QtCanvasFace& FaceStore::Face(const CanvasFont& font) {
    for (size_t i = 0; i < m_faces.size(); i++)
        if (m_faces[i]->font == font) {
            // The face found trades places with the first, and the others stay where they are; a
            // repeated request then succeeds at the first comparison.
            if (i) std::swap(m_faces[0], m_faces[i]);
            return *m_faces[0];
        }
    auto face = std::make_unique<QtCanvasFace>();
    face->font = font;
    const QRawFont raw = MakeRawFont(font);
    face->ascent = raw.ascent();
    face->descent = raw.descent();
    face->leading = raw.leading();
    QString all(256, QChar(' '));
    // Latin-1 bytes equal the first 256 Unicode code points, so the byte serves as the character,
    // and each character yields one glyph index at the same position.
    for (int c = 0; c < 256; c++) all[c] = QChar(c);
    const QList<quint32> glyphs = raw.glyphIndexesForString(all);
    const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
    // If the font yields fewer glyphs, the remaining entries keep the zeros they were made with:
    // nothing to draw and no advance.
    for (int c = 0; c < 256 && c < glyphs.size(); c++) {
        // Control bytes make no text.
        const bool printable = c >= 32 && c != 127 && !(c >= 128 && c < 160);
        face->glyph[c] = printable ? glyphs[c] : 0;
        face->advance[c] = printable ? advances[c].x() : 0.0;
    }
    constexpr size_t kKept = 16;
    // Makes room before the insertion, so the store never exceeds 16 faces; the one at the end
    // goes, and references to it end here.
    if (m_faces.size() >= kKept) m_faces.pop_back();
    m_faces.insert(m_faces.begin(), std::move(face));
    return *m_faces[0];
}

}  // namespace

const QtCanvasFace& QtTextMetrics::Face(const CanvasFont& font) const {
    return FaceStore::ThisThread().Face(font);
}

double QtTextMetrics::Width(const CanvasFont& font, std::string_view text) const {
    const QtCanvasFace& face = Face(font);
    double w = 0;
    // The cast matters where char is signed: byte 0xE9 would otherwise index at -23 instead of
    // 233.
    for (char c : text) w += face.advance[static_cast<unsigned char>(c)];
    return w;
}
double QtTextMetrics::Ascent(const CanvasFont& font) const { return Face(font).ascent; }
double QtTextMetrics::Descent(const CanvasFont& font) const { return Face(font).descent; }
double QtTextMetrics::LineSpacing(const CanvasFont& font) const {
    const QtCanvasFace& face = Face(font);
    return face.ascent + face.descent + face.leading;
}

QtCanvas::QtCanvas(QPainter& painter)
    : m_painter(painter),
      m_ratio(painter.device() ? painter.device()->devicePixelRatioF() : 1.0) {
    m_painter.setRenderHint(QPainter::Antialiasing, true);
    m_painter.setRenderHint(QPainter::TextAntialiasing, true);
}

void QtCanvas::SetPen(CanvasColor color, double width, CanvasPenStyle style) {
    // Pending segments and texts take their colour from the painter's pen, so they must be drawn
    // before it changes.
    Flush();
    for (size_t i = 0; i < m_pens.size(); i++) {
        const KeptPen& k = m_pens[i];
        if (k.color == color && k.width == width && k.style == style) {
            if (i) std::swap(m_pens[0], m_pens[i]);
            // The pen is set even when it is already first in the list, because Restore may have
            // given the painter another one in the meantime.
            m_painter.setPen(m_pens[0].pen);
            return;
        }
    }
    // Widths do not follow the canvas's own transform; such a pen is also drawn by the
    // rasteriser's fast path. On a high-resolution device a pixel of the canvas is several.
    QPen pen(ToQColor(color), width * m_ratio);
    pen.setCosmetic(true);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    // Qt measures dashes in pen widths; ours are device pixels.
    const double unit = std::max(width, 0.01);
    auto dashes = [&](std::initializer_list<double> pattern) {
        QList<qreal> p;
        // Dividing by the width cancels Qt's multiplication by it. A dash of 8 at width 2 is
        // stored as 4 pen widths; with a ratio of 2 the pen is 4 device pixels wide and the dash
        // 16, which is 8 pixels of the canvas.
        for (double d : pattern) p.append(d / unit);
        pen.setDashPattern(p);
    };
    switch (style) {
    case CanvasPenStyle::Solid: break;
    case CanvasPenStyle::Dash: dashes({8, 3}); break;
    case CanvasPenStyle::Dot: dashes({3, 3}); break;
    case CanvasPenStyle::DashDot: dashes({8, 3, 3, 3}); break;
    case CanvasPenStyle::DashDotDot: dashes({8, 3, 3, 3, 3, 3}); break;
    case CanvasPenStyle::None: pen.setStyle(Qt::NoPen); break;
    }
    constexpr size_t kKept = 8;
    if (m_pens.size() >= kKept) m_pens.pop_back();
    m_pens.insert(m_pens.begin(), KeptPen{color, width, style, pen});
    m_painter.setPen(pen);
}

void QtCanvas::SetBrush(CanvasColor color) {
    Flush();
    m_painter.setBrush(ToQColor(color));
}
void QtCanvas::SetNoBrush() {
    Flush();
    m_painter.setBrush(Qt::NoBrush);
}
void QtCanvas::SetFont(const CanvasFont& font) {
    // Flush draws pending glyphs with m_font, so they must go before it is replaced. Setting the
    // same font again keeps the run together, and pending segments do not depend on the font.
    if (!m_glyphs.empty() && !(font == m_font)) Flush();
    m_font = font;
}
void QtCanvas::Save() {
    Flush();
    // The painter saves its pen, brush, transform and clip; m_font belongs to the canvas and is
    // not saved, so a font set after Save stays in force after Restore.
    m_painter.save();
}
void QtCanvas::Restore() {
    Flush();
    m_painter.restore();
}
void QtCanvas::Translate(double dx, double dy) {
    // Pending coordinates are meant in the transform in force when they were given, so they are
    // drawn before it changes; Scale and Rotate do the same.
    Flush();
    m_painter.translate(dx, dy);
}
void QtCanvas::Scale(double sx, double sy) {
    Flush();
    m_painter.scale(sx, sy);
}
void QtCanvas::Rotate(double degrees) {
    Flush();
    m_painter.rotate(degrees);
}
void QtCanvas::ClipRect(double x, double y, double w, double h) {
    Flush();
    // The rectangle is intersected with the present clip, so calls can only narrow it; a wider
    // clip comes back through Restore.
    m_painter.setClipRect(QRectF(x, y, w, h), Qt::IntersectClip);
}
// Segments in a row with one pen go to the painter together, and so do texts in a row with
// one pen and one font; every other call hands them over first, so that the order of drawing
// stays.
void QtCanvas::DrawLine(double x1, double y1, double x2, double y2) {
    if (!m_glyphs.empty()) Flush();
    m_lines.emplace_back(x1, y1, x2, y2);
}

void QtCanvas::Flush() {
    if (!m_lines.empty()) {
        m_painter.drawLines(m_lines.data(), int(m_lines.size()));
        m_lines.clear();
    }
    if (!m_glyphs.empty()) {
        // The run points into the kept arrays, which stay until it is drawn.
        m_run.setRawFont(RawFont(m_font));
        m_run.setRawData(m_glyphs.data(), m_positions.data(), int(m_glyphs.size()));
        // The positions are already places on the canvas, hence the origin at zero. The two arrays
        // run in parallel and have to be cleared together.
        m_painter.drawGlyphRun(QPointF(0, 0), m_run);
        m_glyphs.clear();
        m_positions.clear();
    }
}

// The canvas only refers to the painter, which must therefore still exist and be active when the
// canvas is destroyed.
QtCanvas::~QtCanvas() { Flush(); }

// The reference holds only until the next call, which may swap or move the entries, as they are
// stored by value. Flush uses it at once.
const QRawFont& QtCanvas::RawFont(const CanvasFont& font) {
    for (size_t i = 0; i < m_rawFonts.size(); i++)
        if (m_rawFonts[i].first == font) {
            if (i) std::swap(m_rawFonts[0], m_rawFonts[i]);
            return m_rawFonts[0].second;
        }
    m_rawFonts.insert(m_rawFonts.begin(), {font, MakeRawFont(font)});
    return m_rawFonts[0].second;
}
void QtCanvas::DrawPolyline(const CanvasPoint* points, size_t count) {
    Flush();
    const std::vector<QPointF> q = ToQPoints(points, count);
    m_painter.drawPolyline(q.data(), int(q.size()));
}
void QtCanvas::DrawPolygon(const CanvasPoint* points, size_t count) {
    Flush();
    const std::vector<QPointF> q = ToQPoints(points, count);
    m_painter.drawPolygon(q.data(), int(q.size()));
}
void QtCanvas::DrawRect(double x, double y, double w, double h) {
    Flush();
    m_painter.drawRect(QRectF(x, y, w, h));
}
void QtCanvas::FillRect(double x, double y, double w, double h, CanvasColor color) {
    Flush();
    m_painter.fillRect(QRectF(x, y, w, h), ToQColor(color));
}
void QtCanvas::DrawEllipse(double x, double y, double w, double h) {
    Flush();
    m_painter.drawEllipse(QRectF(x, y, w, h));
}
void QtCanvas::DrawArc(double x, double y, double w, double h, double startDegrees,
                       double spanDegrees) {
    Flush();
    // Qt takes whole sixteenths of a degree, and the cast drops the rest: 10.55 degrees gives
    // 168.8, hence 168, which is 10.5 degrees. Positive spans run counter-clockwise.
    m_painter.drawArc(QRectF(x, y, w, h), int(startDegrees * 16), int(spanDegrees * 16));
}
void QtCanvas::DrawText(double x, double y, std::string_view text) {
    if (!m_lines.empty()) Flush();
    // The point (x, y) is the start of the baseline, not the top of the text. With advances of 7
    // and 8, two glyphs at x = 100 are placed at 100 and 107.
    const QtCanvasFace& face = m_metrics.Face(m_font);
    double along = 0;
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Glyph 0 marks control bytes and characters the font lacks. Neither is drawn, but the
        // advance below still counts: zero for control bytes, the font's own value for a missing
        // character, which leaves a gap as Width measures it.
        if (face.glyph[u]) {
            m_glyphs.push_back(face.glyph[u]);
            m_positions.emplace_back(x + along, y);
        }
        along += face.advance[u];
    }
}
