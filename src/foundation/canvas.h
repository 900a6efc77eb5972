// The seam between what a view draws and what draws it. The schematic, symbol and waveform views
// lay out and draw through these two interfaces only: on screen a painter stands behind them, in
// tests a recorder that keeps every call as a line of text, so that layout and drawing are checked
// without a display. Coordinates are device pixels (y down) after the canvas's own transform.
// Texts are 8-bit (Latin-1), as everywhere in the program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct CanvasColor {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const CanvasColor&) const = default;
};

struct CanvasFont {
    std::string family;   // empty: the windows' font
    double pixelSize = 12.0;
    bool bold = false;
    bool italic = false;
    bool operator==(const CanvasFont&) const = default;
};

// The dashes, in device pixels from phase 0: Dash 8 on 3 off, Dot 3 on 3 off, DashDot 8 3 3 3,
// DashDotDot 8 3 3 3 3 3.
enum class CanvasPenStyle { Solid, Dash, Dot, DashDot, DashDotDot, None };

struct CanvasPoint {
    double x = 0.0, y = 0.0;
};

// Widths and heights of texts in a font.
class TextMetrics {
public:
    virtual ~TextMetrics() = default;
    virtual double Width(const CanvasFont& font, std::string_view text) const = 0;
    virtual double Ascent(const CanvasFont& font) const = 0;
    virtual double Descent(const CanvasFont& font) const = 0;
    // Ascent plus descent plus the font's leading: the distance between two lines of text.
    virtual double LineSpacing(const CanvasFont& font) const = 0;
};

class Canvas {
public:
    virtual ~Canvas() = default;
    virtual const TextMetrics& Metrics() const = 0;

    // The state that the drawing calls use; Save and Restore nest.
    virtual void SetPen(CanvasColor color, double width, CanvasPenStyle style) = 0;
    virtual void SetBrush(CanvasColor color) = 0;  // fill of the closed shapes
    virtual void SetNoBrush() = 0;
    virtual void SetFont(const CanvasFont& font) = 0;
    virtual void Save() = 0;
    virtual void Restore() = 0;
    virtual void Translate(double dx, double dy) = 0;
    virtual void Scale(double sx, double sy) = 0;
    virtual void Rotate(double degrees) = 0;  // clockwise on screen, as y points down
    virtual void ClipRect(double x, double y, double w, double h) = 0;

    virtual void DrawLine(double x1, double y1, double x2, double y2) = 0;
    virtual void DrawPolyline(const CanvasPoint* points, size_t count) = 0;
    virtual void DrawPolygon(const CanvasPoint* points, size_t count) = 0;  // closed, filled
    virtual void DrawRect(double x, double y, double w, double h) = 0;
    virtual void FillRect(double x, double y, double w, double h, CanvasColor color) = 0;
    virtual void DrawEllipse(double x, double y, double w, double h) = 0;  // in the box
    // An arc of the ellipse in the box, from startDegrees (0 at three o'clock, counter-clockwise)
    // over spanDegrees.
    virtual void DrawArc(double x, double y, double w, double h, double startDegrees,
                         double spanDegrees) = 0;
    // A text whose baseline starts at (x, y).
    virtual void DrawText(double x, double y, std::string_view text) = 0;
};
