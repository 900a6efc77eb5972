// Waveform compression: what is dropped, what is kept, the quadratic-segment markers and the
// file left behind.
#include "output_fixture.h"

#include <csignal>
#include <cfloat>
#include <cmath>

#include <sys/resource.h>

namespace SPICE_NS {
namespace {

struct Record {
    double t;  // as stored: negative for a quadratic-segment midpoint
    std::vector<double> y;
};

class CompressTest : public OutputTest {
protected:
    sRunDesc* BeginTran() {
        names = NodeNames();
        return BeginPlot(ckt, kTranPlotName, "time", int(names.size()), names.data(),
                         PLOT_REAL | PLOT_FORWARD, 0);
    }

    // The records after the header; the file must hold exactly the header's count.
    std::vector<Record> Records(int columns) {
        const std::string header = Header();
        const std::string bytes = Bytes();
        const size_t w = RawDouble ? 8 : 4;
        const size_t R = 8 + w * size_t(columns - 1);
        const size_t at = header.find("No. Points: ");
        const long count = std::strtol(header.c_str() + at + 12, nullptr, 10);
        EXPECT_EQ(bytes.size(), header.size() + size_t(count) * R) << "stale or missing bytes";
        std::vector<Record> out;
        for (long i = 0; i < count && header.size() + size_t(i + 1) * R <= bytes.size(); i++) {
            const char* p = bytes.data() + header.size() + size_t(i) * R;
            Record r;
            std::memcpy(&r.t, p, 8);
            for (int j = 1; j < columns; j++) {
                if (w == 4) {
                    float f;
                    std::memcpy(&f, p + 8 + 4 * (j - 1), 4);
                    r.y.push_back(f);
                } else {
                    double d;
                    std::memcpy(&d, p + 8 + 8 * (j - 1), 8);
                    r.y.push_back(d);
                }
            }
            out.push_back(r);
        }
        return out;
    }

    // Column j at time t read back from the records: linear between ordinary records,
    // quadratic through a midpoint marker.
    static double ValueAt(const std::vector<Record>& recs, double t, int j) {
        for (size_t i = 0; i + 1 < recs.size(); i++) {
            if (recs[i].t < 0) continue;
            size_t next = i + 1;
            const bool marked = recs[next].t < 0;
            if (marked) next++;
            if (next >= recs.size()) break;
            const double t0 = recs[i].t, t2 = recs[next].t;
            if (t < t0 || t > t2) continue;
            const double y0 = recs[i].y[size_t(j)], y2 = recs[next].y[size_t(j)];
            if (!marked) return t2 == t0 ? y0 : y0 + (y2 - y0) * (t - t0) / (t2 - t0);
            const double t1 = -recs[i + 1].t, y1 = recs[i + 1].y[size_t(j)];
            return y0 * (t - t1) * (t - t2) / ((t0 - t1) * (t0 - t2)) +
                   y1 * (t - t0) * (t - t2) / ((t1 - t0) * (t1 - t2)) +
                   y2 * (t - t0) * (t - t1) / ((t2 - t0) * (t2 - t1));
        }
        return NAN;
    }

    // Runs one window of n records over `nodes` more nodes with the ringing filter and
    // compares the file with the filter and the record-by-record scan written out.
    void FilteredWindowMatchesReference(int nodes, int n);

    std::vector<char*> names;
};

TEST_F(CompressTest, OneOrTwoPointsAreWrittenAsTheyCame) {
    for (int points = 1; points <= 2; points++) {
        sRunDesc* plot = BeginTran();
        ASSERT_NE(plot, nullptr);
        for (int i = 0; i < points; i++) Point(plot, i * 1e-6, {0.5 * i, 1.0});
        Close(plot);
        const auto recs = Records(3);
        ASSERT_EQ(recs.size(), size_t(points));
        EXPECT_EQ(recs.back().y[0], 0.5 * (points - 1));
    }
}

TEST_F(CompressTest, StraightRampCollapsesToItsEnds) {
    sRunDesc* plot = BeginTran();
    ASSERT_NE(plot, nullptr);
    for (int i = 0; i < 1000; i++) Point(plot, i * 1e-6, {Real(i) * 1e-3, 2.0 - Real(i) * 1e-3});
    Close(plot);
    const auto recs = Records(3);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_DOUBLE_EQ(recs[1].t, 999e-6);
    EXPECT_FLOAT_EQ(float(recs[1].y[0]), 0.999f);
}

TEST_F(CompressTest, SineBecomesParabolasThatReproduceTheSamples) {
    sRunDesc* plot = BeginTran();
    ASSERT_NE(plot, nullptr);
    const int n = 3000;  // three windows
    const double dt = 1e-6, w = 2 * M_PI * 1e3;
    for (int i = 0; i < n; i++)
        Point(plot, i * dt, {std::sin(w * i * dt), 0.5 * std::cos(w * i * dt)});
    Close(plot);
    const auto recs = Records(3);
    ASSERT_LT(recs.size(), size_t(n) / 10);
    size_t markers = 0;
    for (const Record& r : recs) markers += r.t < 0;
    EXPECT_GT(markers, 0u);
    for (int i = 0; i < n; i += 7) {
        const double t = i * dt;
        const double want[2] = {std::sin(w * t), 0.5 * std::cos(w * t)};
        for (int j = 0; j < 2; j++) {
            // The tolerance of the fit plus the rounding of float columns.
            const double tol = 0.0025 * std::fabs(want[j]) + 1e-5 + 1e-6;
            EXPECT_NEAR(ValueAt(recs, t, j), want[j], tol) << "t=" << t << " column " << j;
        }
    }
}

TEST_F(CompressTest, StepChangeKeepsTheRecordsOnBothSides) {
    ckt->CKTplotWinSize = 50;  // several windows across the step
    sRunDesc* plot = BeginTran();
    ASSERT_NE(plot, nullptr);
    for (int i = 0; i < 200; i++) Point(plot, i * 1e-6, {i < 100 ? 0.0 : 1.0, 0.0});
    Close(plot);
    const auto recs = Records(3);
    for (int i = 0; i < 200; i++)
        EXPECT_NEAR(ValueAt(recs, i * 1e-6, 0), i < 100 ? 0.0 : 1.0, 1e-12) << i;
    EXPECT_LT(recs.size(), 20u);
}

TEST_F(CompressTest, PrintStepLimitsTheSpanOfASegment) {
    ckt->CKTprintStep = 10e-6;
    sRunDesc* plot = BeginTran();
    ASSERT_NE(plot, nullptr);
    for (int i = 0; i < 500; i++) Point(plot, i * 1e-6, {Real(i), 0.0});
    Close(plot);
    const auto recs = Records(3);
    ASSERT_GT(recs.size(), 2u);
    for (size_t i = 1; i < recs.size(); i++)
        EXPECT_LE(std::fabs(recs[i].t) - std::fabs(recs[i - 1].t), 10e-6 + 1e-12) << i;
}

TEST_F(CompressTest, NoCompressionStillKeepsEveryRecordAcrossWindows) {
    ckt->CKTplotWinSize = 0;
    sRunDesc* plot = BeginTran();
    ASSERT_NE(plot, nullptr);
    EXPECT_EQ(plot->windowSize, 300u);
    for (int i = 0; i < 1000; i++) Point(plot, i * 1e-6, {Real(i), 0.0});
    EXPECT_GT(plot->windowStart, 0u);  // windows were processed
    Close(plot);
    const auto recs = Records(3);
    ASSERT_EQ(recs.size(), 1000u);
    for (int i = 0; i < 1000; i += 99) EXPECT_EQ(recs[size_t(i)].y[0], float(i));
}

TEST_F(CompressTest, TextFilesAndComplexPlotsAreNeverCompressed) {
    AsciiRawFile = true;
    sRunDesc* plot = BeginTran();
    ASSERT_NE(plot, nullptr);
    for (int i = 0; i < 1500; i++) Point(plot, i * 1e-6, {Real(i), 0.0});
    Close(plot);
    RawFile raw;
    ASSERT_TRUE(raw.Open(path)) << raw.Error();
    EXPECT_EQ(raw.NumPoints(), 1500u);

    AsciiRawFile = false;
    names = NodeNames();
    sRunDesc* ac = BeginPlot(ckt, kACPlotName, "frequency", int(names.size()), names.data(),
                             PLOT_COMPLEX | PLOT_FORWARD | PLOT_LINEAR, 0);
    ASSERT_NE(ac, nullptr);
    for (int i = 0; i < 1500; i++) ComplexPoint(ac, 1.0 + i, {{1.0, 0.0}, {2.0, 0.0}});
    Close(ac);
    ASSERT_TRUE(raw.Open(path)) << raw.Error();
    EXPECT_EQ(raw.NumPoints(), 1500u);
}

TEST_F(CompressTest, DoubleColumnsCompressAndReadBack) {
    RawDouble = 1;
    ckt->CKTplotWinSize = 100;
    sRunDesc* plot = BeginTran();
    ASSERT_NE(plot, nullptr);
    for (int i = 0; i < 1000; i++) Point(plot, i * 1e-6, {std::exp(-i * 1e-3), 1.0});
    Close(plot);
    const auto recs = Records(3);
    ASSERT_LT(recs.size(), 100u);
    for (int i = 0; i < 1000; i += 13)
        EXPECT_NEAR(ValueAt(recs, i * 1e-6, 0), std::exp(-i * 1e-3),
                    0.0025 * std::exp(-i * 1e-3) + 1e-5);
}

// Trapezoidal integration: the ringing filter runs, withholding the last record of each
// window; the final flush writes it, and the file stays consistent across windows.
TEST_F(CompressTest, AntiRingingWindowsStayConsistent) {
    ckt->CKTintegrateMethod = 1;
    ckt->CKTplotWinSize = 64;
    sRunDesc* plot = BeginTran();
    ASSERT_NE(plot, nullptr);
    EXPECT_EQ(plot->antiRing, 1);
    EXPECT_EQ(ckt->CKTdoAntiTrap, 1);
    const int n = 1000;
    for (int i = 0; i < n; i++) {
        if (i == n - 1) FinalTranFlush = 1;
        Point(plot, i * 1e-6, {std::sin(i * 1e-2), 1.0});
    }
    Close(plot);
    FinalTranFlush = 0;
    const auto recs = Records(3);
    ASSERT_GE(recs.size(), 2u);
    EXPECT_DOUBLE_EQ(recs.back().t, (n - 1) * 1e-6);
    for (size_t i = 1; i < recs.size(); i++)
        EXPECT_GT(std::fabs(recs[i].t), std::fabs(recs[i - 1].t) - 1e-15) << i;
    for (int i = 0; i < n; i += 11)
        EXPECT_NEAR(ValueAt(recs, i * 1e-6, 0), std::sin(i * 1e-2), 3e-3) << i;
}

// The end's ringing rule in a window held in memory and in one processed in the file: the
// last three records zigzag (a ramp up to a peak, then one step down). Without a breakpoint
// the last takes the mean of the last two; where the peak is a breakpoint (a wave's arrival
// at a line's end), the last keeps its value.
TEST_F(CompressTest, AntiRingingKeepsTheLastPointAfterACorner) {
    const struct Restore {
        size_t windowBytes = StreamedWindowBytes;
        sCKTcircuit* c;
        ~Restore() {
            StreamedWindowBytes = windowBytes;
            c->CKTbreakHistory = nullptr;
            c->CKTbreakHistoryCount = 0;
            FinalTranFlush = 0;
        }
    } restore{StreamedWindowBytes, ckt};
    const int n = 100;
    Real corner[] = {(n - 2) * 1e-6};
    for (int inFile = 0; inFile < 2; inFile++)
        for (bool atCorner : {false, true}) {
            SCOPED_TRACE(std::to_string(inFile) + (atCorner ? " corner" : " no corner"));
            StreamedWindowBytes = inFile ? 0 : SIZE_MAX;
            ckt->CKTbreakHistory = atCorner ? corner : nullptr;
            ckt->CKTbreakHistoryCount = atCorner ? 1 : 0;
            ckt->CKTbreakHistoryFirst = 0;
            StartTime = 0.0;
            ckt->CKTintegrateMethod = 1;
            ckt->CKTplotWinSize = 64;
            sRunDesc* plot = BeginTran();
            ASSERT_NE(plot, nullptr);
            for (int i = 0; i < n; i++) {
                if (i == n - 1) FinalTranFlush = 1;
                Point(plot, i * 1e-6, {Real(i < n - 1 ? i : n - 3), 1.0});
            }
            Close(plot);
            FinalTranFlush = 0;
            const auto recs = Records(3);
            ASSERT_GE(recs.size(), 2u);
            EXPECT_DOUBLE_EQ(recs.back().t, (n - 1) * 1e-6);
            EXPECT_DOUBLE_EQ(recs.back().y[0], atCorner ? n - 3.0 : n - 2.5);
        }
}

// The transient raises the final flush only once its last point is written, as the plot
// ends. When that point fills a window, its window step withholds it like any other: the end
// of the plot still writes it. The file is then the one a final flush raised before the last
// point leaves, for every length of the last window, with the windows in memory or in the
// file, gathered or written as they come (a viewer looking at the file).
TEST_F(CompressTest, AntiRingingKeepsTheLastPointWhenItFillsAWindow) {
    const struct Restore {
        size_t windowBytes = StreamedWindowBytes;
        ~Restore() {
            StreamedWindowBytes = windowBytes;
            ActiveRawDataSet = nullptr;
            FinalTranFlush = 0;
            RawDouble = 0;
        }
    } restore;
    static int viewerSet;
    auto run = [&](int way, int n, bool flushBeforeLast) {
        StreamedWindowBytes = way & 1 ? 0 : SIZE_MAX;
        ActiveRawDataSet = way & 2 ? static_cast<void*>(&viewerSet) : nullptr;
        RawDouble = way & 4 ? 1 : 0;
        ckt->CKTintegrateMethod = 1;
        ckt->CKTplotWinSize = 10;
        sRunDesc* plot = BeginTran();
        EXPECT_EQ(plot->antiRing, 1);
        for (int i = 0; i < n; i++) {
            if (flushBeforeLast && i == n - 1) FinalTranFlush = 1;
            // A bend, then a sine: windows keep some records and drop others.
            Point(plot, i * 1e-6, {Real(i < 8 ? 0.0 : std::sin(i * 0.2)), Real(i % 4)});
        }
        FinalTranFlush = 1;
        Close(plot);
        FinalTranFlush = 0;
        ActiveRawDataSet = nullptr;
        std::string bytes = Bytes();
        const size_t date = bytes.find("Date: ");
        if (date != std::string::npos) bytes.erase(date, bytes.find('\n', date) - date);
        return bytes;
    };
    for (int way = 0; way < 8; way++) {
        for (int n = 9; n <= 32; n++) {
            SCOPED_TRACE("way " + std::to_string(way) + ", " + std::to_string(n) + " points");
            const std::string before = run(way, n, true);
            const std::string atEnd = run(way, n, false);
            const auto recs = Records(3);
            ASSERT_GE(recs.size(), 2u);
            EXPECT_DOUBLE_EQ(std::fabs(recs.back().t), (n - 1) * 1e-6);
            EXPECT_TRUE(atEnd == before);
        }
    }
}

TEST(OutputRinging, FilterSmoothsInteriorAndEndRingingButNotBreakpoints) {
    // Records: time, one double column; the value alternates around 1. A breakpoint at t=2,
    // then at t=4 instead: a corner there (a wave's arrival) leaves the end's zigzag alone,
    // where the mean of the last two put the final point of a line's run 1.5 % of the swing
    // off its peak.
    struct Case {
        Real breakpoint;
        double expected[6];
    };
    const Case cases[] = {
        // The first record is not interior; the line through 1 and 0 at t=1 is 0.5; t=2 is
        // a breakpoint; neighbours 0 and 0; neighbours 2 and 2; ringing at the end: the
        // mean of the last two.
        {2.0, {1.0, (0.5 + 2) / 2, 0.0, (0.0 + 2) / 2, (2.0 + 0) / 2, (0.0 + 2) / 2}},
        {4.0, {1.0, (0.5 + 2) / 2, (2.0 + 0) / 2, (0.0 + 2) / 2, 0.0, 2.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(double(c.breakpoint));
        sCKTcircuit ckt{};
        Real history[] = {c.breakpoint};
        ckt.CKTbreakHistory = history;
        ckt.CKTbreakHistoryCount = 1;
        StartTime = 0.0;
        const double t[] = {0, 1, 2, 3, 4, 5};
        const double y[] = {1, 2, 0, 2, 0, 2};
        unsigned char buf[6 * 16];
        for (int i = 0; i < 6; i++) {
            std::memcpy(buf + 16 * i, &t[i], 8);
            std::memcpy(buf + 16 * i + 8, &y[i], 8);
        }
        AntiTrapRingDouble(&ckt, buf, sizeof buf, 2, 6, 16);
        for (int i = 0; i < 6; i++) {
            double v;
            std::memcpy(&v, buf + 16 * i + 8, 8);
            EXPECT_DOUBLE_EQ(v, c.expected[i]) << i;
        }
    }
    AntiTrapRingDouble(nullptr, nullptr, 0, 0, 0, 0);
}

// The filter's interior records hold the bits of its formula taken one value at a time, in
// float and in double records, over a width that the vector passes do not divide (so that
// both they and the columns after them are seen); a value whose formula is not a number
// (an infinite neighbour) stays as it was.
template <typename T>
void FilterMatchesItsFormula(void (*filter)(sCKTcircuit*, unsigned char*, size_t, int, size_t,
                                            size_t)) {
    constexpr int kData = 11;
    constexpr size_t kRecords = 9, kSize = 8 + kData * sizeof(T);
    sCKTcircuit ckt{};
    StartTime = 0.0;
    std::vector<double> t(kRecords);
    std::vector<std::vector<T>> y(kRecords, std::vector<T>(kData));
    for (size_t i = 0; i < kRecords; i++) {
        t[i] = 1e-6 * double(i) + 1e-7 * double(i * i % 3);
        for (int j = 0; j < kData; j++)
            y[i][j] = T(std::sin(0.37 * double(i * kData + j)) * std::pow(10.0, j % 4 - 2));
    }
    y[2][3] = T(INFINITY);
    y[5][kData - 1] = T(-INFINITY);
    std::vector<unsigned char> buf(kRecords * kSize);
    for (size_t i = 0; i < kRecords; i++) {
        std::memcpy(&buf[i * kSize], &t[i], 8);
        std::memcpy(&buf[i * kSize + 8], y[i].data(), kData * sizeof(T));
    }
    filter(&ckt, buf.data(), buf.size(), kData + 1, kRecords, kSize);
    for (size_t i = 1; i + 1 < kRecords; i++)
        for (int j = 0; j < kData; j++) {
            const double y0 = double(y[i - 1][j]), y2 = double(y[i + 1][j]);
            const double sl = (y2 - y0) / (t[i + 1] - t[i - 1]);
            const double v = (sl * t[i] + y2 - sl * t[i + 1] + double(y[i][j])) / 2.0;
            const T expected = std::isnan(v) ? y[i][j] : T(v);
            T got;
            std::memcpy(&got, &buf[i * kSize + 8 + size_t(j) * sizeof(T)], sizeof(T));
            EXPECT_EQ(std::memcmp(&got, &expected, sizeof(T)), 0)
                << "record " << i << " column " << j << ": " << got << " vs " << expected;
        }
    filter(nullptr, nullptr, 0, 0, 0, 0);
}

TEST(OutputRinging, InteriorValuesAreTheFormulasBitsInFloatAndDoubleRecords) {
    FilterMatchesItsFormula<float>(AntiTrapRingFloat);
    FilterMatchesItsFormula<double>(AntiTrapRingDouble);
}

TEST_F(CompressTest, ScaleTurningBackClosesAWindow) {
    names = NodeNames();
    sRunDesc* plot = BeginPlot(ckt, kDCPlotName, "sweep", int(names.size()), names.data(),
                               PLOT_REAL | PLOT_FORWARD, 0);
    ASSERT_NE(plot, nullptr);
    EXPECT_EQ(plot->direction, 1);
    for (int i = 0; i < 5; i++) Point(plot, i, {Real(i), 0.0});
    EXPECT_EQ(plot->windowStart, 0u);
    Point(plot, 0.0, {0.0, 0.0});  // the sweep starts again
    EXPECT_EQ(plot->windowStart, 5u);
    Close(plot);
    EXPECT_EQ(Records(3).size(), 6u);
}

// The segment scan written out record by record, as the compression is defined: every line
// and parabola test sums and checks from the anchor for each end and each column. y holds
// the float columns as stored; the kept records are returned with the midpoint rewrites.
std::vector<Record> ReferenceScan(const std::vector<double>& t, std::vector<std::vector<float>> y,
                                  double rel, double abs, double printStep) {
    const size_t n = t.size();
    const size_t cols = y.size();
    std::vector<double> time = t;
    auto line = [&](size_t a, size_t e) {
        for (size_t j = 0; j < cols; j++) {
            const double ya = y[j][a], s = (double(y[j][e]) - ya) / (time[e] - time[a]);
            for (size_t p = a + 1; p < e; p++) {
                const double yp = y[j][p];
                if (!(std::fabs(yp - s * time[p] - (ya - s * time[a])) <= std::fabs(yp) * rel + abs))
                    return false;
            }
        }
        return true;
    };
    auto parabola = [&](size_t a, size_t q, bool rewrite) {
        if (!(q > a + 4)) return false;
        const double T0 = time[q] - time[a];
        if (T0 > printStep || !(T0 > 0.0)) return false;
        std::vector<double> mid(cols);
        const double m = (time[a] + time[q]) / 2.0, h = m - time[a];
        for (size_t j = 0; j < cols; j++) {
            const double ya = y[j][a], Y = double(y[j][q]) - ya;
            double S2 = 0, S3 = 0, S4 = 0, P1 = 0, P2 = 0;
            for (size_t p = a + 1; p < q; p++) {
                const double dt = time[p] - time[a], dy = double(y[j][p]) - ya, dt2 = dt * dt;
                S2 += dt2;
                S3 += dt2 * dt;
                S4 += dt2 * dt2;
                P1 += dy * dt;
                P2 += dy * dt2;
            }
            const double c = (P2 - T0 * P1 - (S3 / T0 - S2) * Y) / ((S2 * T0 - 2.0 * S3) * T0 + S4);
            const double b = Y / T0 - T0 * c;
            if (!std::isfinite(c) || !std::isfinite(b)) return false;
            mid[j] = ya + b * h + c * h * h;
            if (rewrite) continue;
            for (size_t p = a + 1; p < q; p++) {
                const double dt = time[p] - time[a], yp = y[j][p], dy = yp - ya;
                if (!(std::fabs(b * dt + c * dt * dt - dy) <= std::fabs(yp) * rel + abs)) return false;
            }
        }
        if (rewrite) {
            for (size_t j = 0; j < cols; j++) y[j][a + 1] = float(mid[j]);
            time[a + 1] = -m;
        }
        return true;
    };
    std::vector<char> keep(n, 1);
    size_t a = 0, e = 1;
    while (e < n) {
        size_t lastLinear = e;
        while (e < n) {
            if (e - a > 1 && time[e] - time[a] > printStep) break;
            if (!line(a, e)) break;
            keep[e - 1] = 0;
            lastLinear = e++;
        }
        size_t q = e, lastParabola = 0;
        while (q < n && parabola(a, q, false)) {
            keep[q - 1] = 0;
            lastParabola = q++;
        }
        if (q >= n && q > e) lastParabola = q - 1;
        e = q;
        if (lastParabola >= a + 4 && parabola(a, lastParabola, true))
            keep[a + 1] = 1;
        else
            for (size_t p = lastLinear + 1; p < e; p++) keep[p] = 1;
        keep[a] = 1;
        if (e < n) keep[e] = 1;
        a = e - 1;
    }
    keep[0] = keep[n - 1] = 1;
    std::vector<Record> out;
    for (size_t i = 0; i < n; i++) {
        if (!keep[i]) continue;
        Record r{time[i], {}};
        for (size_t j = 0; j < cols; j++) r.y.push_back(y[j][i]);
        out.push_back(r);
    }
    return out;
}

// The column-by-column scan (running sums, deviation bounds, margins against earlier fits,
// columns left out of a search whose bounds cannot fail) keeps exactly the records, markers
// and midpoint values of the record-by-record scan, on columns of every kind: curves, ramps,
// steps, noise, flat and large values, a value that is not a number, with and without an
// absolute tolerance and a print step, and small noise of every size around the tolerance.
TEST_F(CompressTest, ColumnScanKeepsWhatTheRecordByRecordScanKeeps) {
    struct Case {
        double vntol, printStep;
        bool edge;   // a column whose noise lies just inside the tolerance
        bool quiet;  // every column small noise or a small curve, from far inside the
                     // tolerance to just outside it
    };
    for (const Case& k : {Case{1e-5, 1e308, false, false}, Case{0.0, 1e308, false, false},
                          Case{1e-5, 37e-6, false, false}, Case{1e-5, 1e308, true, false},
                          Case{1e-5, 1e308, false, true}}) {
        SCOPED_TRACE(k.vntol);
        TearDown();
        SetUp();
        ckt->CKTplotVnTol = k.vntol;
        ckt->CKTprintStep = k.printStep;
        ckt->CKTplotWinSize = 5000;  // one window, processed when the plot ends
        for (int c = 0; c < 10; c++) CKTnewNode(ckt, strdup(("n" + std::to_string(c)).c_str()));
        sRunDesc* plot = BeginTran();
        ASSERT_NE(plot, nullptr);
        const int n = 1500, columns = 12;
        uint64_t seed = 99;
        auto noise = [&] {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            return double(seed >> 11) / double(1ull << 53) - 0.5;
        };
        std::vector<double> times;
        std::vector<std::vector<float>> cols(columns);
        for (int i = 0; i < n; i++) {
            const double t = i * 1e-6 + (i % 7) * 1e-8;  // uneven steps
            double v[columns] = {std::sin(2e3 * M_PI * t),
                                       std::exp(-t / 3e-4),
                                       i < 700 ? 0.0 : 1.0,
                                       4e-6 * noise(),
                                       k.edge ? 1e-4 * (t / 1.5e-3) * (t / 1.5e-3) +
                                                    9.7e-6 * double((i * 104729) % 3 - 1)
                                              : 0.0,
                                       1e3 + 1e-3 * noise(),
                                       t * 1e3,
                                       i == 901 ? NAN : std::cos(7e3 * t),
                                       (i / 50) % 2 ? 1e-6 : -1e-6,
                                       std::sin(2e3 * M_PI * t) * std::exp(-t / 1e-3),
                                       k.edge ? 9.9e-6 * double((i * 7919) % 3 - 1) : 1e-9 * i,
                                       t < 5e-4 ? t * 2e3 : 1.0};
            // The edge case alone: its fits are decided by the margins of the edge columns.
            if (k.edge)
                for (int j = 0; j < columns; j++)
                    if (j != 4 && j != 10) v[j] = 0.0;
            // Noise and curves whose ranges run from a tenth of the tolerance to about it.
            if (k.quiet)
                for (int j = 0; j < columns; j++) {
                    const double size = 1e-6 * std::pow(1.25, j);
                    v[j] = j % 3 == 2 ? size * std::sin(2e3 * M_PI * t) : size * noise();
                }
            times.push_back(t);
            for (int j = 0; j < columns; j++) cols[size_t(j)].push_back(float(v[j]));
            Point(plot, t, std::vector<Real>(v, v + columns));
        }
        Close(plot);
        const std::vector<Record> got = Records(columns + 1);
        const std::vector<Record> want =
            ReferenceScan(times, cols, 0.0025, k.vntol, k.printStep);
        ASSERT_EQ(got.size(), want.size());
        ASSERT_LT(got.size(), size_t(n));
        size_t markers = 0;
        for (size_t i = 0; i < got.size(); i++) {
            ASSERT_EQ(got[i].t, want[i].t) << "record " << i;
            markers += got[i].t < 0;
            for (int j = 0; j < columns; j++) {
                const float g = float(got[i].y[size_t(j)]), w = float(want[i].y[size_t(j)]);
                ASSERT_EQ(std::memcmp(&g, &w, sizeof g), 0) << "record " << i << " column " << j;
            }
        }
        // Without an absolute tolerance the noise keeps every record.
        if (k.vntol > 0.0 && !k.edge) {
            EXPECT_GT(markers, 0u);
        }
    }
}

// A column that is flat but for one value that is not finite (a NaN, +infinity or -infinity)
// is searched: the record holding that value stays, at its own time, as it came. The values sit
// in the full lanes of the measure and in its last, partial ones (seven columns), in float and
// double records, in a window held in memory and one processed in the file, with and without
// the ringing filter.
TEST_F(CompressTest, FlatColumnWithANonFiniteValueKeepsItsRecord) {
    const struct Restore {
        size_t windowBytes = StreamedWindowBytes;
        ~Restore() {
            StreamedWindowBytes = windowBytes;
            RawDouble = 0;
        }
    } restore;
    for (int c = 0; c < 5; c++) CKTnewNode(ckt, strdup(("n" + std::to_string(c)).c_str()));
    struct Bad {
        int column, record;
    };
    const Bad bads[] = {{1, 300}, {2, 500}, {5, 700}, {6, 900}};
    const double values[] = {NAN, HUGE_VAL, -HUGE_VAL};
    for (const double value : values)
        for (int rawDouble = 0; rawDouble < 2; rawDouble++)
            for (int method = 1; method <= 2; method++)
                for (int inFile = 0; inFile < 2; inFile++) {
                    SCOPED_TRACE(std::to_string(value) + " " + std::to_string(rawDouble) + " " +
                                 std::to_string(method) + " " + std::to_string(inFile));
                    RawDouble = rawDouble;
                    ckt->CKTintegrateMethod = method;
                    ckt->CKTplotWinSize = 5000;  // one window, processed when the plot ends
                    StreamedWindowBytes = inFile ? 0 : SIZE_MAX;
                    sRunDesc* plot = BeginTran();
                    ASSERT_NE(plot, nullptr);
                    const int columns = int(names.size());
                    ASSERT_EQ(columns, 7);
                    const int n = 1200;
                    for (int i = 0; i < n; i++) {
                        std::vector<Real> v(size_t(columns), Real(0.5));
                        for (const Bad& b : bads)
                            if (i == b.record) v[size_t(b.column)] = Real(value);
                        Point(plot, i * 1e-6, v);
                    }
                    Close(plot);
                    const std::vector<Record> got = Records(columns + 1);
                    ASSERT_LT(got.size(), size_t(n) / 2);
                    for (const Bad& b : bads) {
                        bool found = false;
                        for (const Record& r : got) {
                            const double y = r.y[size_t(b.column)];
                            found |= r.t == b.record * 1e-6 &&
                                     (std::isnan(value) ? std::isnan(y) : y == value);
                        }
                        EXPECT_TRUE(found) << "column " << b.column << " record " << b.record;
                    }
                }
}

// A float column that bends over at the largest float: the parabola through its records fits
// within the tolerance, but its midpoint lies above what a float holds. No infinity may appear
// in the file where the run wrote none: such a segment keeps its records.
TEST_F(CompressTest, MidpointBeyondTheColumnsPrecisionKeepsTheRecords) {
    const struct Restore {
        size_t windowBytes = StreamedWindowBytes;
        ~Restore() { StreamedWindowBytes = windowBytes; }
    } restore;
    for (int method = 1; method <= 2; method++)
        for (int inFile = 0; inFile < 2; inFile++) {
            SCOPED_TRACE(std::to_string(method) + " " + std::to_string(inFile));
            ckt->CKTintegrateMethod = method;
            ckt->CKTplotWinSize = 5000;
            StreamedWindowBytes = inFile ? 0 : SIZE_MAX;
            sRunDesc* plot = BeginTran();
            ASSERT_NE(plot, nullptr);
            const int columns = int(names.size());
            const int n = 1000;
            const double top = double(FLT_MAX);
            for (int i = 0; i < n; i++) {
                // A parabolic arc whose peak lies 0.2 % above the largest float, clipped to it.
                const double u = i * (2.0 / (n - 1)) - 1.0;
                const double y = std::min(top, top * (1.002 - 0.05 * u * u));
                Point(plot, i * 1e-6, std::vector<Real>(size_t(columns), Real(y)));
            }
            Close(plot);
            const std::vector<Record> got = Records(columns + 1);
            ASSERT_LT(got.size(), size_t(n));
            size_t infinite = 0;
            for (const Record& r : got)
                for (const double y : r.y) infinite += !std::isfinite(y);
            EXPECT_EQ(infinite, 0u);
        }
}

// With the ringing filter the window's columns are measured on the filter's way; the scan
// still keeps what the record-by-record scan keeps of the filtered records. Columns whose only
// bump lies in the first record, the second, the last one scanned or the withheld one, also
// at the edges of the workers' blocks, catch a measure that misses a record. The larger
// window (about 10 MB) goes around the caches where the shared cache is 32 MB or less.
TEST_F(CompressTest, FilteredWindowKeepsWhatTheRecordByRecordScanKeeps) {
    struct Case {
        int nodes;  // with in and out: more than a thousand columns, on the workers
        int n;
    };
    for (const Case c : {Case{1300, 240}, Case{4000, 640}}) {
        SCOPED_TRACE(c.nodes);
        TearDown();
        SetUp();
        FilteredWindowMatchesReference(c.nodes, c.n);
        if (HasFatalFailure()) return;
    }
}

void CompressTest::FilteredWindowMatchesReference(int nodes, int n) {
    for (int k = 0; k < nodes; k++) CKTnewNode(ckt, strdup(("m" + std::to_string(k)).c_str()));
    ckt->CKTintegrateMethod = 1;
    ckt->CKTplotWinSize = 5000;  // one window, processed when the plot ends
    sRunDesc* plot = BeginTran();
    ASSERT_NE(plot, nullptr);
    ASSERT_EQ(plot->antiRing, 1);
    const size_t cols = names.size();
    // The other columns settle before the end, so that the last segment is decided by the
    // bumps at the end alone.
    auto value = [&](int i, size_t k) {
        const int settled = std::min(i, n - 40);
        const double t = settled * 1e-6;
        switch (k % 8) {
        case 0: return std::sin(2e3 * t * double(1 + k % 5));
        case 1: return t * 1e3 * double(k % 3);
        case 2: return 0.5 + ((settled & 1) ? 1e-3 : -1e-3);  // ringing
        case 3: return i == 0 ? 0.2 : 0.0;
        case 4: return i == 1 ? 0.2 : 0.0;
        case 5: return i == n - 2 ? 0.2 : 0.0;
        case 6: return i == n - 1 ? 0.2 : 0.0;  // filtered: the last record scanned
        default: return settled > int(k % 180) ? 1.0 : 0.0;
        }
    };
    const size_t R = 8 + 4 * cols;
    std::vector<unsigned char> records(size_t(n) * R);
    std::vector<Real> values(cols);
    for (int i = 0; i < n; i++) {
        if (i == n - 1) FinalTranFlush = 1;
        const double t = i * 1e-6;
        std::memcpy(&records[size_t(i) * R], &t, 8);
        for (size_t k = 0; k < cols; k++) {
            values[k] = Real(value(i, k));
            const float f = float(values[k]);
            std::memcpy(&records[size_t(i) * R + 8 + 4 * k], &f, 4);
        }
        uIFvalue v{};
        v.v.numValue = int(cols);
        v.v.vec.rVec = values.data();
        ckt->CKTtime = t;
        UpdatePlot(plot, t, &v);
    }
    Close(plot);
    FinalTranFlush = 0;

    // The filter over the whole window, then the scan of all records but the withheld last
    // one, which the end of the plot writes as it is.
    sCKTcircuit plain{};
    AntiTrapRingFloat(&plain, records.data(), records.size(), int(cols) + 1, size_t(n), R);
    std::vector<double> times;
    std::vector<std::vector<float>> y(cols);
    for (int i = 0; i + 1 < n; i++) {
        double t;
        std::memcpy(&t, &records[size_t(i) * R], 8);
        times.push_back(t);
        for (size_t k = 0; k < cols; k++) {
            float f;
            std::memcpy(&f, &records[size_t(i) * R + 8 + 4 * k], 4);
            y[k].push_back(f);
        }
    }
    std::vector<Record> want = ReferenceScan(times, y, 0.0025, 1e-5, 1e308);
    Record last{(n - 1) * 1e-6, {}};
    for (size_t k = 0; k < cols; k++) {
        float f;
        std::memcpy(&f, &records[size_t(n - 1) * R + 8 + 4 * k], 4);
        last.y.push_back(f);
    }
    want.push_back(last);
    const std::vector<Record> got = Records(int(cols) + 1);
    ASSERT_EQ(got.size(), want.size());
    ASSERT_LT(got.size(), size_t(n));
    for (size_t i = 0; i < got.size(); i++) {
        ASSERT_EQ(got[i].t, want[i].t) << "record " << i;
        for (size_t k = 0; k < cols; k++) {
            const float g = float(got[i].y[k]), w = float(want[i].y[k]);
            ASSERT_EQ(std::memcmp(&g, &w, sizeof g), 0) << "record " << i << " column " << k;
        }
    }
}

}  // namespace
}  // namespace SPICE_NS

namespace SPICE_NS {
namespace {

// Steady state found at 1 ms: the file keeps the data from there on, with times starting at
// 0 and the offset raised by the same amount.
TEST_F(CompressTest, SteadyStateTrimKeepsTheDataFromTheSteadyStateOn) {
    ckt->CKTplotWinSize = 64;
    sRunDesc* plot = BeginTran();
    ASSERT_NE(plot, nullptr);
    const double t0 = 5e-6;  // the first point sets the offset
    for (int i = 0; i <= 200; i++) Point(plot, t0 + i * 1e-5, {std::sin(i * 0.1), 1.0});
    ClearHistorySince = t0 + 1e-3;
    Close(plot);
    ClearHistorySince = 0.0;

    RawFile raw;
    ASSERT_TRUE(raw.Open(path)) << raw.Error();
    const double offset = raw.Offset();
    EXPECT_GT(offset, t0 + 1e-3 - 1e-4);
    EXPECT_LE(offset, t0 + 1e-3 + 1e-12);
    auto t = raw.Real(0);
    ASSERT_TRUE(t);
    EXPECT_EQ((*t)[0], 0.0);
    EXPECT_NEAR(std::fabs(t->back()) + offset, t0 + 200e-5, 1e-12);  // the final record stays
    const auto recs = Records(3);  // and nothing stale remains after it
    EXPECT_EQ(recs.size(), raw.NumPoints());
    for (int i = 100; i <= 200; i += 9) {
        const double at = t0 + i * 1e-5 - offset;
        EXPECT_NEAR(ValueAt(recs, at, 0), std::sin(i * 0.1), 3e-3) << i;
    }
}

}  // namespace
}  // namespace SPICE_NS

namespace SPICE_NS {
namespace {

int clearAt = -1;
int dutyCalls = 0;
int ClearOnce(sRunDesc*, Real, uIFvalue*) {
    return dutyCalls++ == clearAt ? kClearPastAfterPoint : kKeepPast;
}

// Clearing the past in the first step: the variable list is written again at the same
// place and the data restart with the present point at time 0 of the new offset.
TEST_F(CompressTest, ClearingThePastRestartsTheDataWithThePresentPoint) {
    ckt->CKTplotWinSize = 16;
    clearAt = 50;
    dutyCalls = 0;
    auto* const savedDuties = TranSideDuties;
    TranSideDuties = ClearOnce;
    sRunDesc* plot = BeginTran();
    ASSERT_NE(plot, nullptr);
    for (int i = 0; i < 100; i++) Point(plot, i * 1e-6, {std::sin(i * 0.3), Real(i)});
    Close(plot);
    TranSideDuties = savedDuties;

    const std::string bytes = Bytes();
    EXPECT_EQ(bytes.find("Variables:\n"), bytes.rfind("Variables:\n"));
    EXPECT_EQ(bytes.find("Binary:\n"), bytes.rfind("Binary:\n"));
    RawFile raw;
    ASSERT_TRUE(raw.Open(path)) << raw.Error();
    EXPECT_NEAR(raw.Offset(), 50e-6, 1e-15);
    const auto recs = Records(3);  // no stale bytes from before the clearing
    ASSERT_FALSE(recs.empty());
    EXPECT_EQ(recs[0].t, 0.0);
    EXPECT_EQ(recs[0].y[1], 50.0f);
    EXPECT_NEAR(recs.back().t, 49e-6, 1e-15);
    EXPECT_EQ(recs.back().y[1], 99.0f);
}

}  // namespace
}  // namespace SPICE_NS

namespace SPICE_NS {
namespace {

// A frequency-response run of 64 bins, oversampled 4 times, through a gain of 0.5: the FRA
// file holds 8 points from frequency 0, each with the gain 0.5.
TEST_F(CompressTest, FrequencyResponseRunWritesTheTransferFunction) {
    const int n = 64;
    const double tb = 1e-6;
    ckt->CKTmode = MODETRAN | MODEFRA;
    ckt->CKT_NfraStim = n;
    ckt->CKT_fraTbin = tb;
    ckt->CKToversample = 4;
    ckt->CKTfraAmp = 0.1;
    ckt->CKTfraIn = strdup("in");
    ckt->CKTfraOut = strdup("out");
    std::vector<Real> binsIn(n), binsOut(n);
    ckt->CKT_fraBufIn = binsIn.data();
    ckt->CKT_fraBufOut = binsOut.data();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    std::ofstream(dir + "/xfer.xg") << "the user's own\n";  // not a name the run may take

    sRunDesc* plot = BeginTran();
    ASSERT_NE(plot, nullptr);
    auto vin = [&](double t) {
        double v = 1.0;  // every frequency up to 7 / (n tb) is present
        for (int k = 1; k <= 7; k++) v += 0.1 * std::sin(2 * M_PI * k * t / (n * tb) + k);
        return v;
    };
    const double dt = tb / 8;
    ckt->CKTfinalTime = 1.0;
    // The first point sets the final time; the last point lands on it, as a transient's does.
    for (double t = 0.0;; t = std::min(t + dt, double(ckt->CKTfinalTime))) {
        Point(plot, t, {vin(t), 0.5 * vin(t)});
        if (t >= double(ckt->CKTfinalTime)) break;
    }
    EXPECT_GE(FRAtbin, n);
    Close(plot);
    ckt->CKT_fraBufIn = ckt->CKT_fraBufOut = nullptr;
    ASSERT_EQ(chdir(cwd), 0);

    RawFile fraFile;
    ASSERT_TRUE(fraFile.Open(dir + "/out.fra")) << fraFile.Error();
    EXPECT_EQ(fraFile.PlotName(), "FRA Analysis");
    ASSERT_EQ(fraFile.NumPoints(), 8u);
    auto gain = fraFile.Complex("gain");
    auto freq = fraFile.Complex(0);
    ASSERT_TRUE(gain && freq);
    EXPECT_EQ((*freq)[0], std::complex<double>(0.0, 0.0));
    EXPECT_NEAR((*freq)[1].real(), 1.0 / (n * tb), 1e-3);
    for (const auto& g : *gain) {
        EXPECT_NEAR(g.real(), 0.5, 1e-9);
        EXPECT_NEAR(g.imag(), 0.0, 1e-9);
    }
    EXPECT_EQ(access((dir + "/out.fraTime.xg").c_str(), R_OK), 0);
    EXPECT_EQ(access((dir + "/out.xfer.xg").c_str(), R_OK), 0);
    {
        std::ifstream mine(dir + "/xfer.xg");
        std::string line;
        std::getline(mine, line);
        EXPECT_EQ(line, "the user's own");
    }

    // The past is cleared at every point of bin 56 (7/8 of the bins): the waveform keeps the
    // data from the last point of that bin on.
    RawFile raw;
    ASSERT_TRUE(raw.Open(path)) << raw.Error();
    const double t0 = n * 0.2 * tb;
    EXPECT_GE(raw.Offset(), t0 + (n - n / 8 + 1) * tb - dt - 1e-12);
    EXPECT_LT(raw.Offset(), t0 + (n - n / 8 + 1) * tb);
}

// A batch transient gathers its records in memory and compresses each full window on a
// thread of its own; the file must be the one that writing each record at once and reading
// the window back gives (a viewer's data set forces that path). Mid-run the gathered path
// has written no record yet, which shows that it was taken.
TEST_F(CompressTest, GatheredWindowsLeaveTheFileThatDirectWritesLeave) {
    struct Case {
        int method;  // 1: trapezoidal, with the ringing filter
        int rawDouble;
        int window;
    };
    static int viewerSet;
    for (const Case c : {Case{1, 0, 16}, Case{2, 0, 16}, Case{1, 1, 10}, Case{2, 1, 300}}) {
        std::string files[2];
        long midSizes[2] = {0, 0};
        for (int direct = 0; direct < 2; direct++) {
            ckt->CKTintegrateMethod = c.method;
            ckt->CKTplotWinSize = c.window;
            RawDouble = c.rawDouble;
            ActiveRawDataSet = direct ? static_cast<void*>(&viewerSet) : nullptr;
            sRunDesc* plot = BeginTran();
            ASSERT_NE(plot, nullptr);
            const int n = 400;
            for (int i = 0; i < n; i++) {
                if (i == n - 1) FinalTranFlush = 1;
                // A ramp, a step, a ringing stretch and a sine, so that windows drop records,
                // keep them and leave parabolas.
                const double t = i * 1e-6;
                const double a = i < 100 ? i * 1e-3 : i < 200 ? 1.0 + ((i & 1) ? 0.01 : -0.01)
                                                               : std::sin(i * 0.03);
                Point(plot, t, {Real(a), Real(i < 250 ? 0.0 : 2.0)});
                if (i == 3) {
                    std::fflush(rawfileFp);
                    midSizes[direct] = long(Bytes().size());
                }
            }
            Close(plot);
            FinalTranFlush = 0;
            ActiveRawDataSet = nullptr;
            std::string bytes = Bytes();
            const size_t date = bytes.find("Date: ");
            ASSERT_NE(date, std::string::npos);
            bytes.erase(date, bytes.find('\n', date) - date);
            files[direct] = bytes;
        }
        EXPECT_LT(midSizes[0], midSizes[1]) << "method " << c.method;
        EXPECT_EQ(files[0], files[1]) << "method " << c.method << " double " << c.rawDouble
                                      << " window " << c.window;
    }
    RawDouble = 0;
}

// With more than a thousand columns the column workers share out the copy, the filter and
// the searches of a window: the file is still the one of direct writes.
TEST_F(CompressTest, ManyColumnsOnTheWorkersLeaveTheFileOfDirectWrites) {
    const int nodes = 1500;
    for (int k = 0; k < nodes; k++) CKTnewNode(ckt, strdup(("m" + std::to_string(k)).c_str()));
    ckt->CKTintegrateMethod = 1;
    ckt->CKTplotWinSize = 128;
    static int viewerSet;
    std::string files[2];
    for (int direct = 0; direct < 2; direct++) {
        ActiveRawDataSet = direct ? static_cast<void*>(&viewerSet) : nullptr;
        sRunDesc* plot = BeginTran();
        ASSERT_NE(plot, nullptr);
        const int n = 300;
        std::vector<Real> values(names.size());
        for (int i = 0; i < n; i++) {
            if (i == n - 1) FinalTranFlush = 1;
            for (size_t k = 0; k < values.size(); k++) {
                // Columns that stay straight for long, ring, or bend at their own pace.
                const double t = i * 1e-3;
                values[k] = k % 3 == 0 ? Real(t * double(k % 7))
                            : k % 3 == 1 ? Real(std::sin(t * double(1 + k % 11)) + ((i & 1) ? 1e-3 : 0.0))
                                         : Real(i > int(k % 250) ? 1.0 : 0.0);
            }
            uIFvalue v{};
            v.v.numValue = int(values.size());
            v.v.vec.rVec = values.data();
            ckt->CKTtime = i * 1e-6;
            UpdatePlot(plot, i * 1e-6, &v);
        }
        Close(plot);
        FinalTranFlush = 0;
        ActiveRawDataSet = nullptr;
        files[direct] = Bytes();
        const size_t date = files[direct].find("Date: ");
        files[direct].erase(date, files[direct].find('\n', date) - date);
    }
    EXPECT_EQ(files[0].size(), files[1].size());
    EXPECT_TRUE(files[0] == files[1]);
}

// A window processed in the raw file (its records written as they come and read back a block
// at a time) leaves the file of a window held in memory: with and without the ringing filter
// (whose filtered records move one record on after the first window), float and double
// columns, blocks of one record, of a few and of the whole window (the filter's and the
// write-back's carries cross block ends), many columns on the workers (also blocks that
// wake fewer workers than the window has column ranges), the stream that writes over an
// older file, and a scan whose copy of the searched columns holds only a short stretch of
// records (searches that run past it are taken again in slices of columns). Both ways of
// writing the records are taken: gathered and appended in chunks, and written one by one
// while a viewer looks at the file.
TEST_F(CompressTest, WindowsProcessedInTheFileLeaveTheFileOfWindowsInMemory) {
    struct Case {
        int method;  // 1: trapezoidal, with the ringing filter
        int rawDouble;
        int window;
        size_t blockRecords;  // 0: the whole window
        int moreNodes;
        bool overwrite;       // a batch run writing over the file of the previous run
        size_t columnBytes = 0;  // the scan's copy of the columns (0: as it is)
    };
    const Case cases[] = {
        {1, 0, 16, 1, 0, false},   {1, 0, 16, 3, 0, false},   {2, 0, 16, 1, 0, false},
        {1, 1, 10, 2, 0, false},   {2, 1, 300, 0, 0, false},  {1, 0, 300, 7, 0, true},
        // The scan's copy holds the fewest records it can, or a few dozen: the stretch is
        // filled again as the anchor moves on, and long segments are searched in slices.
        {1, 0, 300, 7, 0, false, 1}, {2, 1, 300, 0, 0, false, 1}, {2, 0, 300, 3, 0, false, 256},
        {1, 1, 10, 2, 0, false, 1},
        {1, 0, 64, 5, 1500, false}, {2, 0, 40, 4, 1500, true},
        // Blocks of about 80 K values over more than three workers' columns: a block is
        // shared out among fewer workers than the window's column ranges.
        {1, 0, 64, 50, 1600, false}, {2, 0, 64, 50, 1600, false},
        {1, 0, 64, 5, 0, false, 1}, {2, 0, 128, 50, 0, false, 1}, {2, 0, 128, 9, 0, false, 1 << 18},
    };
    const struct Restore {
        size_t windowBytes = StreamedWindowBytes, blockBytes = StreamedBlockBytes;
        size_t columnBytes = StreamedColumnBytes;
        uint8_t batch = BatchMode;
        ~Restore() {
            StreamedWindowBytes = windowBytes;
            StreamedBlockBytes = blockBytes;
            StreamedColumnBytes = columnBytes;
            BatchMode = batch;
            RawDouble = 0;
        }
    } restore;
    static int viewerSet;
    int added = 0;
    for (const Case& c : cases) {
        for (; added < c.moreNodes; added++)
            CKTnewNode(ckt, strdup(("m" + std::to_string(added)).c_str()));
        ckt->CKTintegrateMethod = c.method;
        ckt->CKTplotWinSize = c.window;
        RawDouble = c.rawDouble;
        BatchMode = c.overwrite ? 1 : 0;
        StreamedColumnBytes = c.columnBytes ? c.columnBytes : restore.columnBytes;
        // 0: the window in memory; 1: in the file, records gathered; 2: in the file, records
        // written as they come.
        std::string files[3];
        for (int way = 0; way < 3; way++) {
            StreamedWindowBytes = way == 0 ? SIZE_MAX : 0;
            ActiveRawDataSet = way == 2 ? static_cast<void*>(&viewerSet) : nullptr;
            sRunDesc* plot = BeginTran();
            ASSERT_NE(plot, nullptr);
            const size_t R = PlotRecordSize(plot);
            StreamedBlockBytes = c.blockRecords ? c.blockRecords * R : size_t(1) << 30;
            const int n = 400;
            std::vector<Real> values(names.size());
            for (int i = 0; i < n; i++) {
                if (i == n - 1) FinalTranFlush = 1;
                // A ramp, a step, a ringing stretch and a sine, so that windows drop records,
                // keep them and leave parabolas; the other columns bend at their own pace.
                const double t = i * 1e-6;
                values[0] = Real(i < 100 ? i * 1e-3 : i < 200 ? 1.0 + ((i & 1) ? 0.01 : -0.01)
                                                             : std::sin(i * 0.03));
                values[1] = Real(i < 250 ? 0.0 : 2.0);
                for (size_t k = 2; k < values.size(); k++)
                    values[k] = k % 3 == 0 ? Real(t * double(k % 7) * 1e3)
                                : k % 3 == 1 ? Real(std::sin(i * 1e-3 * double(1 + k % 11)) +
                                                    ((i & 1) ? 1e-3 : 0.0))
                                             : Real(i > int(k % 250) ? 1.0 : 0.0);
                uIFvalue v{};
                v.v.numValue = int(values.size());
                v.v.vec.rVec = values.data();
                ckt->CKTtime = t;
                UpdatePlot(plot, t, &v);
            }
            Close(plot);
            FinalTranFlush = 0;
            ActiveRawDataSet = nullptr;
            files[way] = Bytes();
            const size_t date = files[way].find("Date: ");
            ASSERT_NE(date, std::string::npos);
            files[way].erase(date, files[way].find('\n', date) - date);
        }
        const std::string what = "method " + std::to_string(c.method) + " double " +
                                 std::to_string(c.rawDouble) + " window " +
                                 std::to_string(c.window) + " block " +
                                 std::to_string(c.blockRecords) + " columns " +
                                 std::to_string(names.size()) + " copy " +
                                 std::to_string(c.columnBytes);
        const size_t count = files[0].find("No. Points: ");
        ASSERT_NE(count, std::string::npos) << what;
        EXPECT_GT(std::strtol(files[0].c_str() + count + 12, nullptr, 10), 10) << what;
        EXPECT_TRUE(files[1] == files[0]) << what;
        EXPECT_TRUE(files[2] == files[0]) << what;
    }
}

// A window that cannot be written away from the simulation thread ends the run with the
// disk message at the next window (or at the end of the plot), as a direct write does. The
// file size limit stands in for a full disk.
// A window that cannot be written ends the run with the disk message, also when it is one
// of the last: the window in flight when the plot ends, or the one that closes the plot
// while that is in flight.
TEST_F(CompressTest, GatheredWindowThatCannotBeWrittenEndsTheRun) {
    auto points = [this](sRunDesc* plot) {
        for (int i = 0; i < 1000; i++) Point(plot, i * 1e-6, {Real(i % 3), Real(i % 5)});
    };
    ckt->CKTplotWinSize = 10;
    sRunDesc* whole = BeginTran();
    ASSERT_NE(whole, nullptr);
    points(whole);
    EndPlot(whole);
    // Nothing is dropped: the last windows lie in the file's last 16-byte records.
    const long full = long(Bytes().size());
    // Also with the windows processed in the file (their records appended as they come, or
    // written one by one while a viewer looks at the file), and with the windows read back
    // into memory from the file that a viewer looks at.
    const size_t windowBytes = StreamedWindowBytes;
    const struct Restore {
        size_t bytes;
        ~Restore() {
            StreamedWindowBytes = bytes;
            ActiveRawDataSet = nullptr;
        }
    } restore{windowBytes};
    static int viewerSet;
    const long limits[] = {4096L, full - 8, full - 8 - 160, full - 8 - 320};
    for (int k = 0; k < 4 * 4; k++) {
        const int way = k / 4;
        const long limit = limits[k % 4];
        SCOPED_TRACE(limit);
        SCOPED_TRACE(way);
        TearDown();
        SetUp();
        StreamedWindowBytes = way == 1 || way == 2 ? 0 : windowBytes;
        ActiveRawDataSet = way >= 2 ? static_cast<void*>(&viewerSet) : nullptr;
        ckt->CKTplotWinSize = 10;
        sRunDesc* plot = BeginTran();
        ASSERT_NE(plot, nullptr);
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        void (*savedSignal)(int) = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = rlim_t(limit);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        ArmJmpBuf();
        bool raised = false;
        try {
            points(plot);
            EndPlot(plot);
        } catch (const SpiceUnwind&) {
            raised = true;
        }
        ClearJmpBuf();
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, savedSignal);
        EXPECT_TRUE(raised);
        // The write failed at the process's file-size limit, which the message names.
        EXPECT_NE(std::string(SpiceErrMessage)
                      .find(" reached the file-size limit of this process (" +
                            std::to_string(limit) + " bytes)"),
                  std::string::npos)
            << SpiceErrMessage;
        EXPECT_EQ(CurrentPlot, nullptr);
        ActiveRawDataSet = nullptr;
    }
}

// A complex plot of a batch run is appended chunk by chunk away from the simulation thread:
// every record arrives in order, also when the run fails with records still gathered.
TEST_F(CompressTest, AppendedComplexRecordsArriveInOrder) {
    names = NodeNames();
    const int n = 60000;  // about three chunks of records
    for (int fail = 0; fail < 2; fail++) {
        sRunDesc* ac = BeginPlot(ckt, kACPlotName, "frequency", int(names.size()), names.data(),
                                 PLOT_COMPLEX | PLOT_FORWARD | PLOT_LINEAR, 0);
        ASSERT_NE(ac, nullptr);
        for (int i = 0; i < n; i++)
            ComplexPoint(ac, 1.0 + i, {{Real(i), -Real(i)}, {0.5 * i, 2.0}});
        if (fail) {
            ArmJmpBuf();
            EXPECT_THROW(SpiceError("Newton iteration failed"), SpiceUnwind);
            ClearJmpBuf();
            EXPECT_EQ(CurrentPlot, nullptr);
            std::fclose(rawfileFp);
            rawfileFp = nullptr;
        } else {
            Close(ac);
        }
        RawFile raw;
        ASSERT_TRUE(raw.Open(path)) << raw.Error();
        ASSERT_EQ(raw.NumPoints(), uint64_t(n)) << "fail " << fail;
        auto freq = raw.Complex(0);
        auto in = raw.Complex(1);
        ASSERT_TRUE(freq && in);
        for (int i = 0; i < n; i += 997) {
            EXPECT_EQ((*freq)[size_t(i)].real(), 1.0 + i) << i;
            EXPECT_EQ((*in)[size_t(i)], std::complex<double>(i, -i)) << i;
        }
        EXPECT_EQ((*in)[size_t(n - 1)], std::complex<double>(n - 1, -(n - 1)));
    }
}

}  // namespace
}  // namespace SPICE_NS
