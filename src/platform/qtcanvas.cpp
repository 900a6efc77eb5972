#include "platform/qtcanvas.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <QPolygonF>

#include <algorithm>
#include <vector>

namespace {

QColor ToQColor(CanvasColor c) { return QColor(c.r, c.g, c.b, c.a); }

QString Latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

std::vector<QPointF> ToQPoints(const CanvasPoint* points, size_t count) {
    std::vector<QPointF> q(count);
    for (size_t i = 0; i < count; i++) q[i] = QPointF(points[i].x, points[i].y);
    return q;
}

}  // namespace

QFont QtCanvasFont(const CanvasFont& font, const QPaintDevice* device) {
    QFont f(QString::fromLatin1(font.family.c_str()));
    const double dpi = device && device->logicalDpiY() > 0 ? device->logicalDpiY() : 72.0;
    // Qt refuses sizes that are not positive; a text too small to see keeps a trace of a size.
    f.setPointSizeF(std::max(font.pixelSize, 0.01) * 72.0 / dpi);
    f.setBold(font.bold);
    f.setItalic(font.italic);
    f.setKerning(false);
    return f;
}

const QFontMetricsF& QtTextMetrics::For(const CanvasFont& font) const {
    if (!m_metrics || !(m_font == font)) {
        m_font = font;
        m_metrics = std::make_unique<QFontMetricsF>(
            QtCanvasFont(font, m_device), const_cast<QPaintDevice*>(m_device));
    }
    return *m_metrics;
}

double QtTextMetrics::Width(const CanvasFont& font, std::string_view text) const {
    return For(font).horizontalAdvance(Latin1(text));
}
double QtTextMetrics::Ascent(const CanvasFont& font) const { return For(font).ascent(); }
double QtTextMetrics::Descent(const CanvasFont& font) const { return For(font).descent(); }
double QtTextMetrics::LineSpacing(const CanvasFont& font) const {
    return For(font).lineSpacing();
}

QtCanvas::QtCanvas(QPainter& painter) : m_painter(painter), m_metrics(painter.device()) {
    m_painter.setRenderHint(QPainter::Antialiasing, true);
    m_painter.setRenderHint(QPainter::TextAntialiasing, true);
}

void QtCanvas::SetPen(CanvasColor color, double width, CanvasPenStyle style) {
    QPen pen(ToQColor(color), width);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    // Qt measures dashes in pen widths; ours are device pixels.
    const double unit = std::max(width, 0.01);
    auto dashes = [&](std::initializer_list<double> pattern) {
        QList<qreal> p;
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
    m_painter.setPen(pen);
}

void QtCanvas::SetBrush(CanvasColor color) { m_painter.setBrush(ToQColor(color)); }
void QtCanvas::SetNoBrush() { m_painter.setBrush(Qt::NoBrush); }
void QtCanvas::SetFont(const CanvasFont& font) {
    m_painter.setFont(QtCanvasFont(font, m_painter.device()));
}
void QtCanvas::Save() { m_painter.save(); }
void QtCanvas::Restore() { m_painter.restore(); }
void QtCanvas::Translate(double dx, double dy) { m_painter.translate(dx, dy); }
void QtCanvas::Scale(double sx, double sy) { m_painter.scale(sx, sy); }
void QtCanvas::Rotate(double degrees) { m_painter.rotate(degrees); }
void QtCanvas::ClipRect(double x, double y, double w, double h) {
    m_painter.setClipRect(QRectF(x, y, w, h), Qt::IntersectClip);
}
void QtCanvas::DrawLine(double x1, double y1, double x2, double y2) {
    m_painter.drawLine(QPointF(x1, y1), QPointF(x2, y2));
}
void QtCanvas::DrawPolyline(const CanvasPoint* points, size_t count) {
    const std::vector<QPointF> q = ToQPoints(points, count);
    m_painter.drawPolyline(q.data(), int(q.size()));
}
void QtCanvas::DrawPolygon(const CanvasPoint* points, size_t count) {
    const std::vector<QPointF> q = ToQPoints(points, count);
    m_painter.drawPolygon(q.data(), int(q.size()));
}
void QtCanvas::DrawRect(double x, double y, double w, double h) {
    m_painter.drawRect(QRectF(x, y, w, h));
}
void QtCanvas::FillRect(double x, double y, double w, double h, CanvasColor color) {
    m_painter.fillRect(QRectF(x, y, w, h), ToQColor(color));
}
void QtCanvas::DrawEllipse(double x, double y, double w, double h) {
    m_painter.drawEllipse(QRectF(x, y, w, h));
}
void QtCanvas::DrawArc(double x, double y, double w, double h, double startDegrees,
                       double spanDegrees) {
    m_painter.drawArc(QRectF(x, y, w, h), int(startDegrees * 16), int(spanDegrees * 16));
}
void QtCanvas::DrawText(double x, double y, std::string_view text) {
    m_painter.drawText(QPointF(x, y), Latin1(text));
}
