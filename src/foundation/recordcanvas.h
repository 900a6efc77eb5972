// A canvas that draws nothing and keeps every call as one line of text, and text metrics of a
// fixed-width face, so that what a view draws is checked without a display.
//
// Each call appends one line, numbers in %g form: "Pen 255,0,0,255 1 Solid", "Line 1 2 3 4",
// "Text 10 20 R1". The metrics give every byte the width pixelSize / 2, an ascent of
// 0.8 pixelSize, a descent of 0.2 pixelSize and a line spacing of 1.2 pixelSize.
#pragma once

#include "foundation/canvas.h"

#include <string>
#include <vector>

class FixedTextMetrics : public TextMetrics {
public:
    double Width(const CanvasFont& font, std::string_view text) const override;
    double Ascent(const CanvasFont& font) const override;
    double Descent(const CanvasFont& font) const override;
    double LineSpacing(const CanvasFont& font) const override;
};

class RecordingCanvas : public Canvas {
public:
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

    const std::vector<std::string>& Lines() const { return m_lines; }
    // The recorded lines that begin with the word, in order.
    std::vector<std::string> Calls(std::string_view word) const;
    void Clear() { m_lines.clear(); }

private:
    void Add(const char* word, const double* numbers, size_t count, std::string_view tail = {});
    void AddPoints(const char* word, const CanvasPoint* points, size_t count);
    FixedTextMetrics m_metrics;
    std::vector<std::string> m_lines;
};
