// Fixtures of the viewer tests: a fixed-width text measure, a canvas that records what the
// polyline batch strokes, and views over data sets built in memory.
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../waveform/plotexprdata.h"
#include "foundation/canvas.h"
#include "viewer/paneengine.h"
#include "viewer/rawview.h"

// Every character 8 pixels wide; ascent 10, descent 4.
class FixedMetrics : public TextMetrics {
public:
    double Width(const CanvasFont&, std::string_view text) const override { return 8.0 * double(text.size()); }
    double Ascent(const CanvasFont&) const override { return 10.0; }
    double Descent(const CanvasFont&) const override { return 4.0; }
    double LineSpacing(const CanvasFont&) const override { return 16.0; }
};

// Keeps the polylines and dots; everything else is ignored.
class StrokeRecorder : public Canvas {
public:
    FixedMetrics metrics;
    std::vector<std::vector<CanvasPoint>> polylines;
    std::vector<CanvasPoint> dots;  // centres
    const TextMetrics& Metrics() const override { return metrics; }
    void SetPen(CanvasColor, double, CanvasPenStyle) override {}
    void SetBrush(CanvasColor) override {}
    void SetNoBrush() override {}
    void SetFont(const CanvasFont&) override {}
    void Save() override {}
    void Restore() override {}
    void Translate(double, double) override {}
    void Scale(double, double) override {}
    void Rotate(double) override {}
    void ClipRect(double, double, double, double) override {}
    void DrawLine(double, double, double, double) override {}
    void DrawPolyline(const CanvasPoint* p, size_t n) override { polylines.emplace_back(p, p + n); }
    void DrawPolygon(const CanvasPoint*, size_t) override {}
    void DrawRect(double, double, double, double) override {}
    void FillRect(double, double, double, double, CanvasColor) override {}
    void DrawEllipse(double x, double y, double w, double h) override { dots.push_back({x + w / 2, y + h / 2}); }
    void DrawArc(double, double, double, double, double, double) override {}
    void DrawText(double, double, std::string_view) override {}
};

// A view over a data set (owned by the fixture), with one pane set up from it.
struct ViewFixture {
    std::unique_ptr<CRawSimDataSet> data;
    FixedMetrics metrics;
    RawView view;
    std::vector<std::string> alerts;

    explicit ViewFixture(std::unique_ptr<CRawSimDataSet> d, const char* abscissaType = "time") : data(std::move(d)) {
        if (data && data->m_nVars) {
            std::free(data->m_vars[0].type);
            data->m_vars[0].type = copy(abscissaType);
        }
        view.m_data = data.get();
        view.m_metrics = &metrics;
        view.m_alert = [this](const char* m) { alerts.push_back(m); };
        view.AddPane();
    }
    sPane* pane(int i = 0) { return view.Pane(i); }
};

// A transient with the given columns (column 0 the time), stored in doubles.
inline std::unique_ptr<CRawSimDataSet> Transient(const std::vector<PlotVar>& vars,
                                                 const std::vector<std::vector<double>>& cols,
                                                 uint32_t flags = RAW_FORWARD) {
    return MakeRealSet("Transient Analysis", vars, cols, true, flags);
}

inline std::vector<double> Ramp(int n, double from, double to) {
    std::vector<double> v(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) v[size_t(i)] = from + (to - from) * i / (n - 1);
    return v;
}
