// The canvas seam on a Qt painter: QPainter behind Canvas, the font's own metrics behind
// TextMetrics. Texts are 8-bit (Latin-1) and set glyph by glyph without kerning or shaping, so
// that a text costs a table look-up per byte: each face at each size keeps the glyph and the
// advance of all 256 bytes. A font's pixel size is a size in device pixels of the painter's
// device, whatever its resolution.
#pragma once

#include "foundation/canvas.h"

#include <QFont>
#include <QLineF>
#include <QRawFont>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class QPainter;

// A face at one pixel size with the glyphs and advances of the 256 bytes.
struct QtCanvasFace {
    CanvasFont font;
    QRawFont raw;
    std::array<uint32_t, 256> glyph{};
    std::array<double, 256> advance{};
};

class QtTextMetrics : public TextMetrics {
public:
    double Width(const CanvasFont& font, std::string_view text) const override;
    double Ascent(const CanvasFont& font) const override;
    double Descent(const CanvasFont& font) const override;
    double LineSpacing(const CanvasFont& font) const override;
    const QtCanvasFace& Face(const CanvasFont& font) const;

private:
    // The faces made so far, the last one used first; a few sizes per redraw.
    mutable std::vector<std::unique_ptr<QtCanvasFace>> m_faces;
};

class QtCanvas : public Canvas {
public:
    // Draws with the painter, which must be active; antialiasing is turned on.
    explicit QtCanvas(QPainter& painter);
    // Hands the last segments to the painter.
    ~QtCanvas() override;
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
    void Flush();
    QPainter& m_painter;
    double m_ratio;  // device pixels per pixel of the canvas
    QtTextMetrics m_metrics;
    CanvasFont m_font;
    std::vector<QLineF> m_lines;
};
