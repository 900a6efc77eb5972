// The canvas seam on a Qt painter: QPainter behind Canvas, the font's own metrics behind
// TextMetrics. Texts are 8-bit (Latin-1) and set glyph by glyph without kerning or shaping, so
// that a text costs a table look-up per byte: each face at each size keeps the glyph and the
// advance of all 256 bytes. A font's pixel size is a size in device pixels of the painter's
// device, whatever its resolution.
//
// The measures of a face are made once per thread and outlive the canvases: every canvas and
// metrics object of a thread shares them, so that a redraw finds those of the one before. The
// glyphs are drawn with a font each canvas makes anew: Qt renders the glyphs of a font kept
// across redraws slightly otherwise once the thread has drawn other sizes in between, and a
// sheet must look the same whatever was drawn before it.
#pragma once

#include "foundation/canvas.h"

#include <QFont>
#include <QGlyphRun>
#include <QLineF>
#include <QPen>
#include <QRawFont>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

class QPainter;

// A face at one pixel size with the glyphs and advances of the 256 bytes.
struct QtCanvasFace {
    CanvasFont font;
    double ascent = 0, descent = 0, leading = 0;  // device pixels
    std::array<uint32_t, 256> glyph{};
    std::array<double, 256> advance{};
};

// Measures with the faces of the calling thread.
class QtTextMetrics : public TextMetrics {
public:
    double Width(const CanvasFont& font, std::string_view text) const override;
    double Ascent(const CanvasFont& font) const override;
    double Descent(const CanvasFont& font) const override;
    double LineSpacing(const CanvasFont& font) const override;
    // The calling thread's face of the font, valid until that thread asks for another font.
    const QtCanvasFace& Face(const CanvasFont& font) const;
};

class QtCanvas : public Canvas {
public:
    // Draws with the painter, which must be active; antialiasing is turned on.
    explicit QtCanvas(QPainter& painter);
    // Hands the last segments and texts to the painter.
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
    const QRawFont& RawFont(const CanvasFont& font);
    QPainter& m_painter;
    double m_ratio;  // device pixels per pixel of the canvas
    QtTextMetrics m_metrics;
    CanvasFont m_font;
    std::vector<QLineF> m_lines;
    std::vector<std::pair<CanvasFont, QRawFont>> m_rawFonts;  // the last one used first
    // The pens made so far, the last one used first: a redraw goes back and forth between a few.
    struct KeptPen {
        CanvasColor color;
        double width;
        CanvasPenStyle style;
        QPen pen;
    };
    std::vector<KeptPen> m_pens;
    // The glyphs of the texts not yet drawn, at their places on the canvas.
    std::vector<quint32> m_glyphs;
    std::vector<QPointF> m_positions;
    QGlyphRun m_run;
};
