// The less travelled paths of transfer-function sources, run through the program: the
// direct-integration method, the convolution cache and the impulse-response dump file.
#include "deck_run.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using e2e::DeckRun;

namespace {

double FirstOrderStep(double t, double tau) { return t <= 0 ? 0.0 : 1.0 - std::exp(-t / tau); }

// The largest distance of a column from the step response of 1/(1 + s tau).
double WorstFirstOrderError(DeckRun& run, const std::string& column, double tau) {
    const std::vector<double> t = e2e::Column(run.raw, "time");
    const std::vector<double> v = e2e::Column(run.raw, column);
    EXPECT_EQ(t.size(), v.size());
    EXPECT_GT(t.size(), 10u);
    double worst = 0;
    // The sign of a time value is a flag of the raw format.
    for (size_t i = 0; i < t.size() && i < v.size(); i++)
        worst = std::max(worst, std::fabs(v[i] - FirstOrderStep(std::fabs(t[i]), tau)));
    return worst;
}

// A count from the statistics at the end of the log ("tranpoints = 100"), or -1.
long LogCount(const std::string& log, const std::string& key) {
    const size_t at = log.find(key + " = ");
    return at == std::string::npos ? -1 : std::atol(log.c_str() + at + key.size() + 3);
}

struct Point {
    double t, v;
};

// The text dump: a blank line, the quoted title, then "time<TAB>value" lines.
struct TextDump {
    std::string title;
    std::vector<Point> points;
    bool ok = false;
};

TextDump ReadTextDump(const std::string& text) {
    TextDump d;
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || !line.empty()) return d;
    if (!std::getline(in, d.title)) return d;
    while (std::getline(in, line)) {
        Point p{};
        char tab = 0;
        std::istringstream fields(line);
        if (!(fields >> p.t) || !fields.get(tab) || tab != '\t' || !(fields >> p.v)) return d;
        d.points.push_back(p);
    }
    d.ok = true;
    return d;
}

// The points of a response: starting at 0, in increasing time, with an area near the DC gain
// (the trapezoids of the piecewise-linear h).
void ExpectResponseShape(const std::vector<Point>& p, double dcGain, double areaTol) {
    ASSERT_GE(p.size(), 3u);
    EXPECT_EQ(p[0].t, 0.0);
    double area = 0;
    for (size_t i = 1; i < p.size(); i++) {
        EXPECT_GT(p[i].t, p[i - 1].t) << i;
        area += (p[i].t - p[i - 1].t) * (p[i].v + p[i - 1].v) / 2;
    }
    EXPECT_NEAR(area, dcGain, areaTol);
}

// The text of a log or dump between a key and the next blank, read as a number with an
// engineering suffix ("50.371162ms", "50.3712 ms"), in seconds; NaN when absent.
double TimeAfter(const std::string& text, const std::string& key) {
    const size_t at = text.find(key);
    if (at == std::string::npos) return NAN;
    char* end = nullptr;
    const double x = std::strtod(text.c_str() + at + key.size(), &end);
    while (*end == ' ') end++;
    const std::string unit(end, std::min<size_t>(2, std::strlen(end)));
    if (unit == "ms") return x * 1e-3;
    if (unit == "us" || unit == "\xc2\xb5") return x * 1e-6;
    if (unit == "ks" || unit == "Ks") return x * 1e3;
    return x;
}

TEST(LaplacePaths, DirectIntegrationStepResponse) {
    // A given maximum step keeps the error of the newest, not yet recorded step small, so
    // that the response itself is what is measured.
    DeckRun run("direct",
                "* direct integration\n"
                "V1 in 0 PULSE(0 1 0 1n 1n 1 2)\n"
                "E1 out 0 in 0 laplace=1/(1+s*1m) method=2 impulse=h.txt\n"
                "R1 out 0 1k\n"
                "G1 0 gout in 0 laplace=1/(1+s*1m) method=2\n"
                "R2 gout 0 1\n"
                "B1 bout 0 V=V(in) laplace=1/(1+s*1m) method=2\n"
                "R3 bout 0 1\n"
                ".tran 10u 6m 0 10u\n.end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    for (const char* column : {"V(out)", "V(gout)", "V(bout)"})
        EXPECT_LT(WorstFirstOrderError(run, column, 1e-3), 2e-3) << column;
    // This method settles its own window and size: no log line.
    EXPECT_EQ(run.log.find("Laplace("), std::string::npos) << run.log;

    // Its dump: nfft is the point count, the window the last point's time, which lies just
    // beyond the stop time (1000 logarithmic times from 1e-4 of it).
    const TextDump d = ReadTextDump(e2e::ReadFile(run.dir.path() / "h.txt"));
    ASSERT_TRUE(d.ok);
    ExpectResponseShape(d.points, 1.0, 0.01);
    char title[96];
    std::snprintf(title, sizeof title, "\"e1 Impulse nfft=%zu window=", d.points.size());
    EXPECT_EQ(d.title.rfind(title, 0), 0u) << d.title;
    EXPECT_NEAR(TimeAfter(d.title, "window="), d.points.back().t, 1e-3 * d.points.back().t);
    EXPECT_GT(d.points.back().t, 6e-3);
    EXPECT_LT(d.points.back().t, 6.2e-3);
    // h(0) of 1/(1 + s tau) is 1/tau, and h follows exp(-t/tau)/tau.
    for (const Point& p : d.points)
        EXPECT_NEAR(p.v, 1e3 * std::exp(-p.t / 1e-3), 5.0) << p.t;
}

TEST(LaplacePaths, DirectIntegrationOfAnUnderdampedPair) {
    // w0^2 / (s^2 + 2 zeta w0 s + w0^2), w0 = 2 pi 500, zeta = 0.3: the phase turns by pi, so
    // the group delay and the oscillating integrals of this method are all exercised.
    const double w0 = 2 * M_PI * 500, zeta = 0.3;
    DeckRun run("direct2",
                "* direct integration, second order\n"
                "V1 in 0 PULSE(0 1 0 1n 1n 1 2)\n"
                "E1 out 0 in 0 laplace=1/(1+2*0.3*s/3141.592653589793+(s/3141.592653589793)**2)"
                " method=2\n"
                "R1 out 0 1k\n"
                ".tran 10u 8m 0 10u\n.end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    const std::vector<double> t = e2e::Column(run.raw, "time");
    const std::vector<double> v = e2e::Column(run.raw, "V(out)");
    ASSERT_EQ(t.size(), v.size());
    const double wd = w0 * std::sqrt(1 - zeta * zeta);
    double worst = 0;
    for (size_t i = 0; i < t.size(); i++) {
        const double x = std::fabs(t[i]);
        const double want = 1 - std::exp(-zeta * w0 * x) *
                                    (std::cos(wd * x) + zeta / std::sqrt(1 - zeta * zeta) *
                                                            std::sin(wd * x));
        worst = std::max(worst, std::fabs(v[i] - want));
    }
    EXPECT_LT(worst, 1e-2);
}

TEST(LaplacePaths, CachedConvolutionStepResponse) {
    const char* deck =
        "* cached convolution\n"
        "V1 in 0 PULSE(0 1 0 1n 1n 1 2)\n"
        "E1 out 0 in 0 laplace=1/(1+s*1m) impulse=h.txt %s\n"
        "R1 out 0 1k\n"
        ".tran 10u 6m%s\n.end\n";
    auto Deck = [&](const char* extra, const char* tran) {
        char text[512];
        std::snprintf(text, sizeof text, deck, extra, tran);
        return std::string(text);
    };
    DeckRun plain("plain", Deck("", "")), cached("cached", Deck("cache=4", "")),
        negative("negative", Deck("cache=-3", "")),
        // The same steps as without the cache: only the interpolation differs.
        capped("capped", Deck("cache=4", " 0 24.5u"));
    for (DeckRun* r : {&plain, &cached, &negative, &capped}) {
        ASSERT_EQ(r->status, 0) << r->log;
        ASSERT_TRUE(r->opened) << r->raw.Error();
    }
    // The response's smallest spacing caps the step; the cache widens the cap fourfold.
    const TextDump d = ReadTextDump(e2e::ReadFile(plain.dir.path() / "h.txt"));
    ASSERT_TRUE(d.ok);
    double spacing = 1e308;
    for (size_t i = 1; i < d.points.size(); i++)
        spacing = std::min(spacing, d.points[i].t - d.points[i - 1].t);
    const long nPlain = LogCount(plain.log, "tranpoints");
    const long nCached = LogCount(cached.log, "tranpoints");
    EXPECT_GE(double(nPlain), 6e-3 / spacing * 0.99);
    EXPECT_GE(double(nCached), 6e-3 / (4 * spacing) * 0.99);
    EXPECT_LT(nCached, nPlain / 2);

    EXPECT_LT(WorstFirstOrderError(plain, "V(out)", 1e-3), 2e-3);
    // Interpolating over four spacings adds at most (4 spacing / tau)^2 / 8.
    EXPECT_LT(WorstFirstOrderError(capped, "V(out)", 1e-3), 3e-3);
    // Four times the step: the newest step, weighted by h(0) alone, errs by about
    // (step / tau)^2 / 2.
    EXPECT_LT(WorstFirstOrderError(cached, "V(out)", 1e-3), 1e-2);

    // A negative cache counts as none.
    EXPECT_EQ(LogCount(negative.log, "tranpoints"), nPlain);
    const std::vector<double> a = e2e::Column(plain.raw, "V(out)");
    const std::vector<double> b = e2e::Column(negative.raw, "V(out)");
    EXPECT_EQ(a, b);
}

TEST(LaplacePaths, TextDumpOfTheTransformMethod) {
    DeckRun run("textdump",
                "* impulse response dump\n"
                "V1 in 0 PULSE(0 1 0 1n 1n 1 2)\n"
                "E1 out 0 in 0 laplace=1/(1+s*1m) impulse=h.txt\n"
                "R1 out 0 1k\n"
                "E2 o2 0 in 0 laplace=1/(1+s*1m) impulse=\"\"\n"
                "R2 o2 0 1k\n"
                "E3 o3 0 in 0 laplace=1/(1+s*1m) nfft=3000 window=20m impulse=given.txt\n"
                "R3 o3 0 1k\n"
                ".tran 10u 6m\n.end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    // Beside the netlist; the empty name writes nothing.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(run.dir.path()))
        files += entry.path().extension() == ".txt";
    EXPECT_EQ(files, 2u);
    // A given window and size are used as they are (the size rounded up to a power of two):
    // no retry, no log line.
    const TextDump given = ReadTextDump(e2e::ReadFile(run.dir.path() / "given.txt"));
    ASSERT_TRUE(given.ok);
    EXPECT_EQ(given.title, "\"e3 Impulse nfft=4096 window=20 ms\"");
    EXPECT_EQ(run.log.find("Laplace(E3)"), std::string::npos) << run.log;
    const std::string text = e2e::ReadFile(run.dir.path() / "h.txt");
    const TextDump d = ReadTextDump(text);
    ASSERT_TRUE(d.ok) << text;
    // nfft and the window of the last pass, as the log line gives them.
    const size_t at = run.log.find("Laplace(E1): Window=");
    ASSERT_NE(at, std::string::npos) << run.log;
    const long nfft = std::atol(run.log.c_str() + run.log.find("Nfft=", at) + 5);
    char title[96];
    std::snprintf(title, sizeof title, "\"e1 Impulse nfft=%ld window=", nfft);
    EXPECT_EQ(d.title.rfind(title, 0), 0u) << d.title;
    EXPECT_EQ(d.title.back(), '"');
    const double window = TimeAfter(run.log.substr(at), "Window=");
    EXPECT_NEAR(TimeAfter(d.title, "window="), window, 1e-4 * window);
    ExpectResponseShape(d.points, 1.0, 2e-3);
    // A trimmed response ends with one zero sample, inside the window.
    EXPECT_EQ(d.points.back().v, 0.0);
    EXPECT_LE(d.points.back().t, window);
    for (const Point& p : d.points)
        EXPECT_NEAR(p.v, 1e3 * std::exp(-p.t / 1e-3), 5.0) << p.t;
}

// The raw form: the two-variable header and the points as binary numbers.
struct RawDump {
    std::string header;
    std::vector<Point> points;
};

RawDump ReadRawDump(const std::string& bytes, bool doubles) {
    RawDump r;
    const size_t body = bytes.find("Binary:\n");
    if (body == std::string::npos) return r;
    r.header = bytes.substr(0, body + 8);
    const size_t size = doubles ? 16 : 12;
    for (size_t at = body + 8; at + size <= bytes.size(); at += size) {
        Point p{};
        std::memcpy(&p.t, bytes.data() + at, 8);
        if (doubles) {
            std::memcpy(&p.v, bytes.data() + at + 8, 8);
        } else {
            float f;
            std::memcpy(&f, bytes.data() + at + 8, 4);
            p.v = f;
        }
        r.points.push_back(p);
    }
    EXPECT_EQ((bytes.size() - body - 8) % size, 0u);
    return r;
}

TEST(LaplacePaths, RawDumpInBothPrecisions) {
    for (const bool doubles : {false, true}) {
        DeckRun run("rawdump", std::string("* raw dump\n"
                                           "V1 in 0 PULSE(0 1 0 1n 1n 1 2)\n"
                                           "G1 0 out in 0 laplace=1/(1+s*1m) impulse=resp.raw\n"
                                           "R1 out 0 1\n") +
                                   (doubles ? ".options numdgt=7\n" : "") +
                                   ".tran 10u 6m\n.end\n");
        ASSERT_EQ(run.status, 0) << run.log;
        const RawDump r = ReadRawDump(e2e::ReadFile(run.dir.path() / "resp.raw"), doubles);
        ASSERT_FALSE(r.points.empty()) << doubles;
        char header[256];
        std::snprintf(header, sizeof header,
                      "Plotname: Transient Analysis\nFlags: real forward%s\nNo. Variables: 2\n"
                      "No. Points: %zu\nVariables:\n\t0\ttime\ttime\n\t1\tg1\tv\nBinary:\n",
                      doubles ? " double" : "", r.points.size());
        EXPECT_EQ(r.header, header);
        ExpectResponseShape(r.points, 1.0, 2e-3);
        for (const Point& p : r.points)
            EXPECT_NEAR(p.v, 1e3 * std::exp(-p.t / 1e-3), 5.0) << p.t;
    }
}

TEST(LaplacePaths, DumpBesideTheNetlistOrAtAnAbsolutePath) {
    // Netlist texts are read in lower case, so the absolute folder's name is too.
    const std::filesystem::path target =
        "/tmp/corvena-lapdump-" + std::to_string(long(getpid()));
    std::filesystem::create_directories(target);
    // Run from the folder above the netlist's: a relative name belongs to the netlist's.
    e2e::TempDir top;
    std::filesystem::create_directories(top.path() / "sub");
    std::ofstream(top.path() / "sub" / "dumps.cir")
        << "* dump paths\n"
           "V1 in 0 PULSE(0 1 0 1n 1n 1 2)\n"
           "E1 out 0 in 0 laplace=1/(1+s*1m) impulse="
        << (target / "h.txt").string()
        << "\n"
           "R1 out 0 1k\n"
           "E2 o2 0 in 0 laplace=1/(1+s*1m) impulse=rel.txt\n"
           "R2 o2 0 1k\n"
           // A file that cannot be made is skipped without a word.
           "E3 o3 0 in 0 laplace=1/(1+s*1m) impulse=/nonexistent-dir/h.txt\n"
           "R3 o3 0 1k\n"
           ".tran 10u 6m\n.end\n";
    const int status = e2e::RunProgram(top.path(), {"-b", "sub/dumps.cir"}).status;
    const std::string log = e2e::ReadFile(top.path() / "sub" / "dumps.log");
    const std::string text = e2e::ReadFile(target / "h.txt");
    std::error_code ignored;
    std::filesystem::remove_all(target, ignored);
    ASSERT_EQ(status, 0) << log;
    EXPECT_EQ(log.find("nonexistent"), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(top.path() / "h.txt"));
    EXPECT_FALSE(std::filesystem::exists(top.path() / "rel.txt"));
    const TextDump rel = ReadTextDump(e2e::ReadFile(top.path() / "sub" / "rel.txt"));
    EXPECT_TRUE(rel.ok);
    EXPECT_EQ(rel.title.rfind("\"e2 Impulse nfft=", 0), 0u) << rel.title;
    const TextDump d = ReadTextDump(text);
    ASSERT_TRUE(d.ok) << text;
    EXPECT_EQ(d.title.rfind("\"e1 Impulse nfft=", 0), 0u) << d.title;
    ExpectResponseShape(d.points, 1.0, 2e-3);
}

}  // namespace
