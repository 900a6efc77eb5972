// Drawing one pane: its frame, axes, ticks and grid, then its traces (real, parametric, eye
// diagram and complex). Everything goes through the view's canvas: lines and polylines in view
// coordinates (y up) through the flipping canvas below, texts through the view's DrawText.
#pragma once

#include "foundation/canvas.h"
#include "viewer/records.h"

class CRawSimDataSet;

// Forwards to another canvas with y turned over a frame of the given height, so that view
// coordinates (y growing upward, origin bottom left) reach a device whose y runs down.
class FlipCanvas : public Canvas {
public:
    FlipCanvas(Canvas& target, double height) : m_t(target), m_h(height) {}
    const TextMetrics& Metrics() const override { return m_t.Metrics(); }
    void SetPen(CanvasColor c, double w, CanvasPenStyle s) override { m_t.SetPen(c, w, s); }
    void SetBrush(CanvasColor c) override { m_t.SetBrush(c); }
    void SetNoBrush() override { m_t.SetNoBrush(); }
    void SetFont(const CanvasFont& f) override { m_t.SetFont(f); }
    void Save() override { m_t.Save(); }
    void Restore() override { m_t.Restore(); }
    void Translate(double dx, double dy) override { m_t.Translate(dx, -dy); }
    void Scale(double sx, double sy) override { m_t.Scale(sx, sy); }
    void Rotate(double degrees) override { m_t.Rotate(-degrees); }
    void ClipRect(double x, double y, double w, double h) override { m_t.ClipRect(x, m_h - y - h, w, h); }
    void DrawLine(double x1, double y1, double x2, double y2) override { m_t.DrawLine(x1, m_h - y1, x2, m_h - y2); }
    void DrawPolyline(const CanvasPoint* p, size_t n) override;
    void DrawPolygon(const CanvasPoint* p, size_t n) override;
    void DrawRect(double x, double y, double w, double h) override { m_t.DrawRect(x, m_h - y - h, w, h); }
    void FillRect(double x, double y, double w, double h, CanvasColor c) override {
        m_t.FillRect(x, m_h - y - h, w, h, c);
    }
    void DrawEllipse(double x, double y, double w, double h) override { m_t.DrawEllipse(x, m_h - y - h, w, h); }
    void DrawArc(double x, double y, double w, double h, double a, double s) override {
        m_t.DrawArc(x, m_h - y - h, w, h, -a, -s);
    }
    void DrawText(double x, double y, std::string_view text) override { m_t.DrawText(x, m_h - y, text); }
    Canvas& Target() { return m_t; }
    double Height() const { return m_h; }

private:
    Canvas& m_t;
    double m_h;
};

// Fixes the pane's pixel maps and, unless computeOnly, draws its ticks, labels, grid and frame.
void DrawTicksAndAxes(sPane* pane, CRawSimDataSet* data, int computeOnly, double tickSize, bool active);
// Draws the traces of the pane; live draws only the points appended since the last update.
// 1 when nothing can be drawn (the caller stops), else 0.
signed char DrawTraces(sPane* pane, CRawSimDataSet* data, bool colorIsStep, bool live);
