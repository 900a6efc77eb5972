// The waveform window on large transients, drawn by the Qt canvas into a 1920 x 1080 picture:
//   1. a 1 GiB raw file (time and three traces; the size in MiB is the first argument) opened
//      as a new window opens it, and its first trace shown: wall time and peak memory of a
//      child process that does only that;
//   2. a 10-million-point trace redrawn at 1920 pixel columns: the time per full redraw and
//      the points that reach the painter (about two per pixel column, never one per point).
// The files go to a temporary folder and are removed. The page cache is warm after writing.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "viewer/qt/plotwidget.h"
#include "viewer/waveformdoc.h"
#include "waveform/rawdataset.h"

namespace {

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

long PeakKiB() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

// A transient of `vars` variables: a 1 ns step, traces of a ringing square wave.
bool WriteFile(const std::string& path, uint32_t vars, uint64_t points) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "Title: * plot bench\nDate: now\nPlotname: Transient Analysis\n"
                    "Flags: real forward\nNo. Variables: %u\nNo. Points: %12llu\n"
                    "Offset: %25.16e\nCommand: Marivox Corporation Corvena IV\nVariables:\n",
                 vars, (unsigned long long)points, 0.0);
    std::fprintf(f, "\t0\ttime\ttime\n");
    for (uint32_t v = 1; v < vars; v++) std::fprintf(f, "\t%u\tV(n%u)\tvoltage\n", v, v);
    std::fputs("Binary:\n", f);
    const size_t R = 8 + 4 * (vars - 1);
    std::vector<char> block(R * 65536);
    for (uint64_t p = 0; p < points;) {
        size_t k = 0;
        for (; k < 65536 && p < points; k++, p++) {
            const double t = double(p) * 1e-9;
            std::memcpy(block.data() + k * R, &t, 8);
            for (uint32_t v = 1; v < vars; v++) {
                const float x = float(((p / 5000) & 1) + 0.1 * std::sin(double(p % 5000) * 0.01 * v));
                std::memcpy(block.data() + k * R + 8 + 4 * (v - 1), &x, 4);
            }
        }
        if (std::fwrite(block.data(), R * k, 1, f) != 1) {
            std::fclose(f);
            return false;
        }
    }
    return std::fclose(f) == 0;
}

// Opens the file as a new window does and shows its first trace.
bool OpenAndShow(WaveformDocument& doc, const std::string& path, QImage* image) {
    if (!doc.OpenWaveFile(path.c_str())) return false;
    doc.ApplyInitialSettings();
    doc.m_view.Xprobe(doc.FirstTraceName());
    *image = RenderPlotImage(doc.m_view, 1920, 1080);
    return doc.m_view.Pane(0)->m_Ntraces == 1;
}

// Counts the points that would be stroked.
class CountingCanvas : public Canvas {
public:
    class Zero : public TextMetrics {
    public:
        double Width(const CanvasFont&, std::string_view) const override { return 0; }
        double Ascent(const CanvasFont&) const override { return 0; }
        double Descent(const CanvasFont&) const override { return 0; }
        double LineSpacing(const CanvasFont&) const override { return 0; }
    } metrics;
    size_t points = 0;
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
    void DrawPolyline(const CanvasPoint*, size_t n) override { points += n; }
    void DrawPolygon(const CanvasPoint*, size_t) override {}
    void DrawRect(double, double, double, double) override {}
    void FillRect(double, double, double, double, CanvasColor) override {}
    void DrawEllipse(double, double, double, double) override {}
    void DrawArc(double, double, double, double, double, double) override {}
    void DrawText(double, double, std::string_view) override {}
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("corvena-plotbench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string big = (dir / "big.raw").string(), long10 = (dir / "long.raw").string();
    const uint64_t bigPoints = (mib << 20) / 20;
    std::printf("writing %llu MiB (%llu points, 4 variables) ...\n", (unsigned long long)mib,
                (unsigned long long)bigPoints);
    if (!WriteFile(big, 4, bigPoints) || !WriteFile(long10, 2, 10000000)) {
        std::fprintf(stderr, "cannot write the files in %s\n", dir.c_str());
        return 1;
    }
    int status = 0;
    std::fflush(stdout);
    // 1. In a child of its own, so that its peak memory is its own.
    const pid_t child = fork();
    if (child == 0) {
        int qargc = 1;
        QGuiApplication app(qargc, argv);
        const long before = PeakKiB();
        const double start = Now();
        WaveformDocument doc;
        QImage image;
        const bool ok = OpenAndShow(doc, big, &image);
        const double seconds = Now() - start;
        std::printf("open %llu MiB and show its first trace: %.3f s, peak memory %.1f MiB (%.1f MiB before)%s\n",
                    (unsigned long long)mib, seconds, PeakKiB() / 1024.0, before / 1024.0, ok ? "" : " FAILED");
        std::fflush(stdout);
        _exit(ok ? 0 : 1);
    }
    waitpid(child, &status, 0);
    // 2. Redraws of a 10-million-point trace.
    {
        int qargc = 1;
        QGuiApplication app(qargc, argv);
        WaveformDocument doc;
        QImage image;
        if (!OpenAndShow(doc, long10, &image)) {
            std::fprintf(stderr, "cannot show %s\n", long10.c_str());
            return 1;
        }
        constexpr int kRedraws = 10;
        const double start = Now();
        for (int i = 0; i < kRedraws; i++) image = RenderPlotImage(doc.m_view, 1920, 1080);
        const double each = (Now() - start) / kRedraws;
        // The same drawing without a painter: what the view's own walk costs.
        CountingCanvas counting;
        doc.m_view.m_metrics = &counting.metrics;
        const double walkStart = Now();
        for (int i = 0; i < kRedraws; i++) {
            counting.points = 0;
            doc.m_view.DrawAll(counting, 1920, 1080, true);
        }
        const double walk = (Now() - walkStart) / kRedraws;
        std::printf("redraw a 10-million-point trace at 1920 x 1080: %.1f ms per redraw (%.1f ms without the "
                    "painter), %zu points stroked, peak memory %.1f MiB\n",
                    each * 1e3, walk * 1e3, counting.points, PeakKiB() / 1024.0);
    }
    std::filesystem::remove_all(dir);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
