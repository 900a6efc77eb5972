// The canvas seam on a Qt painter: QPainter behind Canvas, QFontMetricsF behind TextMetrics.
// Texts are 8-bit (Latin-1). A font's pixel size is a size in device pixels of the painter's
// device, whatever its resolution.
#pragma once

#include "foundation/canvas.h"

#include <QFont>
#include <QFontMetricsF>

#include <memory>

class QPainter;
class QPaintDevice;

// The Qt font of a canvas font for a device.
QFont QtCanvasFont(const CanvasFont& font, const QPaintDevice* device);

class QtTextMetrics : public TextMetrics {
public:
    explicit QtTextMetrics(const QPaintDevice* device) : m_device(device) {}
    double Width(const CanvasFont& font, std::string_view text) const override;
    double Ascent(const CanvasFont& font) const override;
    double Descent(const CanvasFont& font) const override;
    double LineSpacing(const CanvasFont& font) const override;

private:
    const QFontMetricsF& For(const CanvasFont& font) const;
    const QPaintDevice* m_device;
    // The metrics of the font asked for last.
    mutable CanvasFont m_font;
    mutable std::unique_ptr<QFontMetricsF> m_metrics;
};

class QtCanvas : public Canvas {
public:
    // Draws with the painter, which must be active; antialiasing is turned on.
    explicit QtCanvas(QPainter& painter);
    const TextMetrics& Metrics() const override { return m_metrics; }
    void SetPen(CanvasColor color, double width, CanvasPenStyle style) override;
    void SetBrush(CanvasColor color) override;
    void SetNoBrush() override;
    void SetFont(const CanvasFont& font) override;
    void Save() override;
    void Restore() override;
    void Translate(double dx, double dy) override;
    void Scale(double sx, double sy) override;
    void Rotate(double degrees) override;
    void ClipRect(double x, double y, double w, double h) override;
    void DrawLine(double x1, double y1, double x2, double y2) override;
    void DrawPolyline(const CanvasPoint* points, size_t count) override;
    void DrawPolygon(const CanvasPoint* points, size_t count) override;
    void DrawRect(double x, double y, double w, double h) override;
    void FillRect(double x, double y, double w, double h, CanvasColor color) override;
    void DrawEllipse(double x, double y, double w, double h) override;
    void DrawArc(double x, double y, double w, double h, double startDegrees,
                 double spanDegrees) override;
    void DrawText(double x, double y, std::string_view text) override;

private:
    QPainter& m_painter;
    QtTextMetrics m_metrics;
};
