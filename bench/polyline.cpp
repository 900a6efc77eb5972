// Redrawing a long trace: every point of a 10-million-point transient goes through the
// polyline batch of the viewer at 1920 pixel columns, which keeps the lowest and highest point
// of each column. Reports the points stroked and the time per redraw.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "foundation/canvas.h"
#include "viewer/paneengine.h"
#include "viewer/rawview.h"

namespace {

// Counts what would be stroked.
class CountingCanvas : public Canvas {
public:
    class Metrics0 : public TextMetrics {
    public:
        double Width(const CanvasFont&, std::string_view) const override { return 0; }
        double Ascent(const CanvasFont&) const override { return 0; }
        double Descent(const CanvasFont&) const override { return 0; }
        double LineSpacing(const CanvasFont&) const override { return 0; }
    } metrics;
    size_t points = 0, strokes = 0;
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
    void DrawPolyline(const CanvasPoint*, size_t n) override {
        points += n;
        strokes++;
    }
    void DrawPolygon(const CanvasPoint*, size_t) override {}
    void DrawRect(double, double, double, double) override {}
    void FillRect(double, double, double, double, CanvasColor) override {}
    void DrawEllipse(double, double, double, double) override {}
    void DrawArc(double, double, double, double, double, double) override {}
    void DrawText(double, double, std::string_view) override {}
};

void BM_RedrawTenMillionPoints(benchmark::State& state) {
    const size_t n = size_t(state.range(0));
    const double columns = 1920;
    std::vector<double> t(n), v(n);
    for (size_t i = 0; i < n; i++) {
        t[i] = double(i) * 1e-9;
        v[i] = std::sin(double(i) * 1e-4) + 0.1 * std::sin(double(i) * 0.7);  // a carrier with ripple
    }
    CountingCanvas canvas;
    RawView view;
    view.m_canvas = &canvas;
    sPane pane;
    pane.m_view = &view;
    pane.m_Xscale = columns / t.back();
    pane.m_Yscale[0] = 400;
    pane.m_Yoffset[0] = 500;
    for (auto _ : state) {
        canvas.points = canvas.strokes = 0;
        MoveTo(&pane, {t[0], v[0]}, false);
        if (state.range(1))
            LineTo(&pane, t.data() + 1, v.data() + 1, n - 1);
        else
            for (size_t i = 1; i < n; i++) LineTo(&pane, {t[i], v[i]});
        Flush(&pane);
        benchmark::DoNotOptimize(canvas.points);
    }
    state.counters["points_stroked"] = double(canvas.points);
    state.counters["per_column"] = double(canvas.points) / columns;
    state.counters["strokes"] = double(canvas.strokes);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}
// Second argument: 0 one LineTo per point, 1 the points of the columns in one call.
BENCHMARK(BM_RedrawTenMillionPoints)
    ->Args({1000000, 0})
    ->Args({10000000, 0})
    ->Args({10000000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
