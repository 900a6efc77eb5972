// Opening and drawing a sheet of 5,000 components (resistors, capacitors and transistors in
// rows, each with its wire, a label on every tenth) offscreen: the drawing through a canvas
// that only counts (the drawing logic alone) and through the Qt canvas into an image, zoomed
// to fit and at one point per unit. Counters: the calls a redraw makes, the sheet's memory.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "editors/qt/schematicview.h"
#include "editors/schdraw.h"
#include "foundation/recordcanvas.h"
#include "platform/qtcanvas.h"
#include "schematic/ascfile.h"
#include "schematic/attrdefs.h"
#include "schematic/connectivity.h"
#include "schematic/symlib.h"
#include "testpaths.h"

namespace {

// At 100 to a row this gives 50 rows, so the symbol origins span 12,672 by 7,840 units. The shared
// sheet and BM_OpenSheet both use it.
constexpr int kComponents = 5000;

// Builds the sheet's text. Each wire runs from (16, 96) in its own cell to (16, 16) in the next
// one: for component 0 it ends at x = 144, which is 128 + 16, the same point of component 1.
std::string Sheet(int n) {
    std::string s = "Version 4\nSHEET 1 880 680\n";
    // The longest record, the three lines of a symbol, takes about 70 characters. A longer one
    // would be cut by snprintf and lose its newline, running into the next record.
    char line[200];
    // Resistors appear twice, so 5,000 components give 2,000 of them and 1,000 of each other kind.
    // As 100 is a multiple of 5, a column holds the same kind in every row.
    static const char* const kinds[] = {"res", "cap", "npn", "res", "diode"};
    for (int i = 0; i < n; ++i) {
        const int x = (i % 100) * 128, y = (i / 100) * 160;
        std::snprintf(line, sizeof line, "WIRE %d %d %d %d\n", x + 16, y + 96, x + 144, y + 16);
        s += line;
        // The label sits on the start of this component's wire, and its number is the index, so no
        // two labels share a name.
        if (i % 10 == 0) {
            std::snprintf(line, sizeof line, "FLAG %d %d n%d\n", x + 16, y + 96, i);
            s += line;
        }
        std::snprintf(line, sizeof line,
                      "SYMBOL %s %d %d R0\nSYMATTR InstName X%d\nSYMATTR Value %dk\n",
                      kinds[i % 5], x, y, i + 1, i % 97 + 1);
        s += line;
    }
    s += "TEXT 0 -64 Left 2 !.op\n";
    return s;
}

// Multiplies the second field of statm, the resident pages, by the page size. It returns 0 if the
// file can't be opened or parsed.
long ResidentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

// Sets up what every benchmark here needs, in order: the Qt application, the attributes and symbol
// library root, then the sheet. The application and the sheet are never freed and last until the
// process ends.
struct Fixture {
    sSchematic* sch = nullptr;
    long sheetBytes = 0;
    Fixture() {
        // Must come before the QApplication, which picks its platform plugin when constructed;
        // offscreen needs no display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps references to argc and argv, so they must outlive this constructor.
        static int argc = 1;
        static char name[] = "bench_schdraw";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        InitSchematicAttributes();
        SetSymbolLibraryRoot((std::string(testpaths::SourceDir()) + "/lib/sym").c_str());
        const std::string path = "/tmp/corvena_bench_schdraw.asc";
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before it is loaded.
        std::ofstream(path, std::ios::binary) << Sheet(kComponents);
        // Taken after the Qt and attribute setup, so sheetBytes covers the load and the first
        // update only.
        const long before = ResidentBytes();
        bool missing = false;
        sch = LoadSchematic("/tmp/", path.c_str(), &missing, false);
        VRKgrandUpdate(sch, false);
        sheetBytes = ResidentBytes() - before;
        std::remove(path.c_str());
    }
};

Fixture& Shared() {
    // Built on the first call, which each benchmark makes before its timed loop.
    static Fixture f;
    return f;
}

// Draws nothing and counts the calls.
class CountingCanvas : public Canvas {
public:
    // Every overridden call except Metrics adds one to calls; the other three count subsets of it.
    // A polyline adds one call whatever its number of points, and nothing to lines.
    long calls = 0, pens = 0, lines = 0, texts = 0;
    const TextMetrics& Metrics() const override { return m_metrics; }
    void SetPen(CanvasColor, double, CanvasPenStyle) override { calls++, pens++; }
    void SetBrush(CanvasColor) override { calls++; }
    void SetNoBrush() override { calls++; }
    void SetFont(const CanvasFont&) override { calls++; }
    void Save() override { calls++; }
    void Restore() override { calls++; }
    void Translate(double, double) override { calls++; }
    void Scale(double, double) override { calls++; }
    void Rotate(double) override { calls++; }
    void ClipRect(double, double, double, double) override { calls++; }
    void DrawLine(double, double, double, double) override { calls++, lines++; }
    void DrawPolyline(const CanvasPoint*, size_t) override { calls++; }
    void DrawPolygon(const CanvasPoint*, size_t) override { calls++; }
    void DrawRect(double, double, double, double) override { calls++; }
    void FillRect(double, double, double, double, CanvasColor) override { calls++; }
    void DrawEllipse(double, double, double, double) override { calls++; }
    void DrawArc(double, double, double, double, double, double) override { calls++; }
    void DrawText(double, double, std::string_view) override { calls++, texts++; }

private:
    FixedTextMetrics m_metrics;
};

void BM_OpenSheet(benchmark::State& state) {
    Shared();
    const std::string path = "/tmp/corvena_bench_schdraw_open.asc";
    std::ofstream(path, std::ios::binary) << Sheet(kComponents);
    for (auto _ : state) {
        bool missing = false;
        sSchematic* sch = LoadSchematic("/tmp/", path.c_str(), &missing, false);
        VRKgrandUpdate(sch, false);
        benchmark::DoNotOptimize(sch);
        // Destroying the sheet is part of the measured time; without it each iteration would leave
        // a whole sheet in memory.
        DestroySchematic(sch, true);
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_OpenSheet)->Unit(benchmark::kMillisecond);

void BM_RedrawLogicOnly(benchmark::State& state) {
    Fixture& f = Shared();
    SchDrawContext ctx = SchDrawContextFromSettings();
    CountingCanvas canvas;
    for (auto _ : state) {
        // Cleared for each redraw, so the counters reported below are those of one redraw and not
        // a sum over the iterations.
        canvas.calls = canvas.pens = canvas.lines = canvas.texts = 0;
        ctx.autoScale = true;
        RedrawSchematic(canvas, ctx, f.sch, 1600, 1000, false);
    }
    state.counters["calls"] = double(canvas.calls);
    state.counters["pens"] = double(canvas.pens);
    state.counters["lines"] = double(canvas.lines);
    state.counters["texts"] = double(canvas.texts);
    state.counters["sheet_MB"] = double(f.sheetBytes) / 1e6;
}
BENCHMARK(BM_RedrawLogicOnly)->Unit(benchmark::kMillisecond);

// range(0): 0 zoomed to fit, 1 one point per unit (a corner of the sheet in view); range(1):
// the bands drawn at once (1: one pass on this thread; 4: four threads; 0: as the view
// chooses).
void BM_RedrawQtOffscreen(benchmark::State& state) {
    Fixture& f = Shared();
    SchDrawContext ctx = SchDrawContextFromSettings();
    QImage image(1600, 1000, QImage::Format_ARGB32_Premultiplied);
    // 2835 dots per metre is 72 dots per inch (2835 x 0.0254 = 72.01), so one point covers one
    // pixel.
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    // The image's pixels are allocated but not yet written, so growth_MB can include its pages as
    // the drawing first touches them. The whole image is 1600 x 1000 x 4 bytes, 6.4 MB.
    const long before = ResidentBytes();
    for (auto _ : state) {
        if (state.range(0) == 0) {
            ctx.autoScale = true;
        } else {
            ctx.autoScale = false;
            // This window reaches 13 columns (1594 / 128 = 12.5) and 7 rows (994 / 160 = 6.2), so
            // about 91 of the 5,000 components have their origin in view.
            ctx.Xmin = 0, ctx.Xmax = 1594, ctx.Ymin = 0, ctx.Ymax = 994;
        }
        DrawSchematicInto(image, f.sch, ctx, 1600, 1000, int(state.range(1)));
    }
    state.counters["growth_MB"] = double(ResidentBytes() - before) / 1e6;
    state.counters["image_MB"] = double(image.sizeInBytes()) / 1e6;
}
// Wall-clock time is used because the main thread's processor time would leave out the work of
// other threads drawing bands.
BENCHMARK(BM_RedrawQtOffscreen)
    ->Args({0, 1})
    ->Args({0, 4})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 4})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
