// Waveform compression: window read-back, line and parabola fits, the ringing filter and the
// hand-over of kept records to the live viewer.
#include "spice/precision.h"

#include "spice/fte/compress.h"

#include "foundation/miscutil.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/run/message.h"
#include "spice/shared/run/runflags.h"
#include "spice/shared/run/settings.h"

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace SPICE_NS {

void (*SetRawDataSetBusy)(void* dataSet, int busy) = nullptr;

namespace {

// Scratch state of one variant (float or double columns). Buffers grow and are kept
// between the windows of a plot; a reset releases them.
struct Scratch {
    unsigned char* buf = nullptr;   // window records
    size_t bufRecords = 0;
    char* keep = nullptr;           // '1' keep, '0' drop, one per record
    size_t keepSize = 0;
    std::vector<unsigned char> head;   // anti-ringing: first record of a later window
    std::vector<unsigned char> tailA;  // the last two unfiltered records of this window
    std::vector<unsigned char> tailB;  // ... and of the previous window
    bool haveTail = false;
    unsigned char* msg = nullptr;   // kept records handed to the viewer
    size_t msgSize = 0;
    unsigned char* ring = nullptr;  // the ringing filter's copy
    size_t ringSize = 0;

    void Release() {
        std::free(buf);
        std::free(keep);
        std::free(msg);
        std::free(ring);
        buf = nullptr;
        keep = nullptr;
        msg = nullptr;
        ring = nullptr;
        bufRecords = keepSize = msgSize = ringSize = 0;
        head.clear();
        tailA.clear();
        tailB.clear();
        haveTail = false;
    }
};

template <typename T>
Scratch& ScratchOf() {
    static Scratch s;
    return s;
}

void MarkBusy(int busy) {
    void* set = ActiveRawDataSet.load();
    if (set && SetRawDataSetBusy) SetRawDataSetBusy(set, busy);
}

template <typename T>
struct Window {
    unsigned char* buf;
    size_t R;
    double t(size_t i) const {
        double v;
        std::memcpy(&v, buf + i * R, sizeof v);
        return v;
    }
    void setT(size_t i, double v) { std::memcpy(buf + i * R, &v, sizeof v); }
    double y(size_t i, int j) const {
        T v;
        std::memcpy(&v, buf + i * R + 8 + size_t(j - 1) * sizeof(T), sizeof v);
        return double(v);
    }
    void setY(size_t i, int j, double v) {
        const T x = T(v);
        std::memcpy(buf + i * R + 8 + size_t(j - 1) * sizeof(T), &x, sizeof x);
    }
};

// Tolerances of the present plot, per column.
struct Tolerances {
    std::vector<double> abs;
    double rel = 0.0025;
    double printStep = 1e308;
};

Tolerances PlotTolerances(const sRunDesc* plot, int columns) {
    Tolerances tol;
    tol.abs.assign(size_t(columns), 1e-6);
    int col = (SteppedOrdinate || SkipFreq || plot->refIndex >= 0) ? 1 : 0;
    for (int i = 0; i < plot->numData; i++) {
        const sDataDesc* dd = &plot->data[i];
        if (dd->eqIndex == -1 || (dd->flags & DD_HIDDEN)) continue;
        if (col < columns) tol.abs[size_t(col)] = double(dd->absTol);
        col++;
    }
    if (const sCKTcircuit* ckt = plot->circuit) {
        tol.rel = double(ckt->CKTplotRelTol);
        // A print step that was never set (0) limits nothing.
        if (ckt->CKTprintStep > 0.0) tol.printStep = double(ckt->CKTprintStep);
    } else {
        tol.rel = RelinRelTol;
    }
    return tol;
}

template <typename T>
bool Parabola(Window<T>& w, const Tolerances& tol, int columns, size_t a, size_t q,
              int rewrite) {
    if (!(q > a + 4)) return false;
    const double T0 = w.t(q) - w.t(a);
    if (T0 > tol.printStep || !(T0 > 0.0)) return false;
    std::vector<double> mid;
    const double m = (w.t(a) + w.t(q)) / 2.0;
    const double h = m - w.t(a);
    if (rewrite) mid.resize(size_t(columns));
    for (int j = 1; j < columns; j++) {
        const double Y = w.y(q, j) - w.y(a, j);
        double S2 = 0.0, S3 = 0.0, S4 = 0.0, P1 = 0.0, P2 = 0.0;
        for (size_t p = a + 1; p < q; p++) {
            const double dt = w.t(p) - w.t(a);
            const double dy = w.y(p, j) - w.y(a, j);
            const double dt2 = dt * dt;
            S2 += dt2;
            S3 += dt2 * dt;
            S4 += dt2 * dt2;
            P1 += dy * dt;
            P2 += dy * dt2;
        }
        const double c = (P2 - T0 * P1 - (S3 / T0 - S2) * Y) / ((S2 * T0 - 2.0 * S3) * T0 + S4);
        const double b = Y / T0 - T0 * c;
        if (!std::isfinite(c) || !std::isfinite(b)) return false;
        if (rewrite) {
            mid[size_t(j)] = w.y(a, j) + b * h + c * h * h;
            continue;
        }
        for (size_t p = a + 1; p < q; p++) {
            const double dt = w.t(p) - w.t(a);
            const double dy = w.y(p, j) - w.y(a, j);
            const double yp = w.y(p, j);
            if (!(std::fabs(b * dt + c * dt * dt - dy) <= std::fabs(yp) * tol.rel + tol.abs[size_t(j)]))
                return false;
        }
    }
    if (rewrite) {
        for (int j = 1; j < columns; j++) w.setY(a + 1, j, mid[size_t(j)]);
        w.setT(a + 1, -m);  // the quadratic-segment marker
    }
    return true;
}

// Does the straight line from record a to record e reproduce every record between them?
template <typename T>
bool LineFits(const Window<T>& w, const Tolerances& tol, int columns, size_t a, size_t e) {
    const double ta = w.t(a), te = w.t(e);
    for (int j = 1; j < columns; j++) {
        const double ya = w.y(a, j);
        const double s = (w.y(e, j) - ya) / (te - ta);
        for (size_t p = a + 1; p < e; p++) {
            const double yp = w.y(p, j);
            const double dev = std::fabs(yp - s * w.t(p) - (ya - s * ta));
            // A deviation that is not a number (records at the same time) does not fit.
            if (!(dev <= std::fabs(yp) * tol.rel + tol.abs[size_t(j)])) return false;
        }
    }
    return true;
}

bool IsBreakpoint(const sCKTcircuit* ckt, double t) {
    auto near = [t](double bp) { return std::fabs(bp - t) <= 1e-12 * std::fmax(std::fabs(bp), 1e-9); };
    for (int i = 0; i < ckt->CKTbreakHistoryCount && ckt->CKTbreakHistory; i++)
        if (near(double(ckt->CKTbreakHistory[i]))) return true;
    for (int i = 0; i < ckt->CKTbreakSize && ckt->CKTbreaks; i++)
        if (near(double(ckt->CKTbreaks[i]))) return true;
    return false;
}

template <typename T>
void AntiTrapRing(sCKTcircuit* ckt, unsigned char* records, size_t bytes, int columns,
                  size_t n, size_t R) {
    Scratch& s = ScratchOf<T>();
    if (!ckt) {
        std::free(s.ring);
        s.ring = nullptr;
        s.ringSize = 0;
        return;
    }
    if (n == 0 || bytes < n * R) return;
    if (s.ringSize < n * R) {
        s.ring = static_cast<unsigned char*>(trealloc(s.ring, n * R));
        s.ringSize = n * R;
    }
    std::memcpy(s.ring, records, n * R);
    Window<T> in{records, R};
    Window<T> out{s.ring, R};
    for (size_t i = 1; i + 1 < n; i++) {
        const double ti = in.t(i);
        if (in.t(i - 1) > ti || IsBreakpoint(ckt, ti + double(StartTime))) continue;
        for (int j = 1; j < columns; j++) {
            const double sl = (in.y(i + 1, j) - in.y(i - 1, j)) / (in.t(i + 1) - in.t(i - 1));
            const double v = (sl * ti + in.y(i + 1, j) - sl * in.t(i + 1) + in.y(i, j)) / 2.0;
            if (!std::isnan(v)) out.setY(i, j, v);
        }
    }
    if (n >= 4 && columns > 1) {
        for (int j = 1; j < columns; j++) {
            const double y0 = in.y(n - 3, j), y1 = in.y(n - 2, j), y2 = in.y(n - 1, j);
            const double m = (y0 + y1 + y2) / 3.0;
            if ((y0 - m > 0 && y1 - m < 0 && y2 - m > 0) || (y0 - m < 0 && y1 - m > 0 && y2 - m < 0))
                out.setY(n - 1, j, (y1 + y2) / 2.0);
        }
    }
    std::memcpy(records, s.ring, n * R);
}

void WaitForReaders() {
    while (LockSpiceThreadData.load() != 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
}

// Hands the kept records of the window to the live viewer, and (re)starts it when needed.
template <typename T>
void HandOver(sRunDesc* plot, size_t kept, bool laterStepFirst) {
    Scratch& s = ScratchOf<T>();
    const size_t R = PlotRecordSize(plot);
    if (DoMarchWaves == 2 && kept > 1) {
        const size_t need = kept * R;
        if (s.msgSize < need) {
            s.msg = static_cast<unsigned char*>(trealloc(s.msg, need));
            s.msgSize = need;
        }
        size_t k = 0;
        for (size_t i = 0; k < kept && i < s.keepSize; i++)
            if (s.keep[i] == '1') std::memcpy(s.msg + R * k++, s.buf + R * i, R);
        WaitForReaders();
        ReadingForMarching++;
        const LRESULT reply = SendMessage(TheChartWindow, kMsgMarchUpdate, WPARAM(k - 1),
                                          LPARAM(reinterpret_cast<intptr_t>(s.msg + R)));
        ReadingForMarching--;
        WaitForReaders();
        const uint64_t count = plot->pointCount;
        const bool mismatch = laterStepFirst ? uint64_t(reply) < count - 1 : uint64_t(reply) != count;
        if (mismatch) MarchInit();
    }
    if (DoMarchWaves == 1 && plot->pointCount > 1) {
        timeb before, after;
        TimeNow(&before);
        if (MarchInit() != plot->pointCount) MarchInit();
        TimeNow(&after);
        int sec = 0, ms = 0;
        timediff(&after, &before, &sec, &ms);
        AdjustBeginTime(sec, ms);
    }
}

template <typename T>
void Relinearize(sRunDesc* plot) {
    Scratch& s = ScratchOf<T>();
    if (!plot || (plot->flags & PLOT_COMPLEX) || !plot->binary || !plot->fp) {
        s.Release();
        AntiTrapRing<T>(nullptr, nullptr, 0, 0, 0, 0);
        MarkBusy(0);
        return;
    }
    uint64_t n64 = plot->pointCount - plot->windowStart;
    if (plot->pointCount < plot->windowStart || n64 < 2) return;
    size_t n = size_t(n64);
    FILE* fp = plot->fp;
    const size_t R = PlotRecordSize(plot);
    const int columns = PlotColumns(plot);

    MarkBusy(1);
    if (s.bufRecords < n + 3) {
        s.buf = static_cast<unsigned char*>(trealloc(s.buf, (n + 3) * R));
        s.bufRecords = n + 3;
    }
    if (s.keepSize < n + 11) {
        s.keep = static_cast<char*>(trealloc(s.keep, n + 11));
        s.keepSize = n + 11;
    }
    std::fflush(fp);
    fseeko(fp, off_t(plot->windowPos), SEEK_SET);
    if (std::fread(s.buf, R, n, fp) != n) {
        MarkBusy(0);
        SpiceInternalError(43);
        return;
    }

    if (plot->antiRing) {
        if (!s.haveTail) {
            s.tailA.assign(s.buf + (n - 2) * R, s.buf + n * R);
        } else {
            s.head.assign(s.buf, s.buf + R);
            s.tailA.assign(s.buf + (n - 2) * R, s.buf + n * R);
            std::memmove(s.buf + R, s.buf, n * R);
            std::memcpy(s.buf, s.tailB.data(), 2 * R);
            n++;
            plot->pointCount++;
        }
        AntiTrapRing<T>(plot->circuit, s.buf, s.bufRecords * R, columns, n, R);
        plot->pointCount--;
        if (s.haveTail) std::memcpy(s.buf, s.head.data(), R);
        n--;  // the last filtered record is withheld until the next window
        s.tailB = s.tailA;
        s.haveTail = true;
    }

    std::memset(s.keep, '1', n);
    Window<T> w{s.buf, R};
    const Tolerances tol = PlotTolerances(plot, columns);
    size_t a = 0, e = 1;
    while (e < n && plot->compressMode != 0) {
        size_t lastLinear = e;
        while (e < n) {
            if (e - a > 1 && w.t(e) - w.t(a) > tol.printStep) break;
            if (!LineFits(w, tol, columns, a, e)) break;
            s.keep[e - 1] = '0';
            lastLinear = e;
            e++;
        }
        if (plot->compressMode == 2) {
            const size_t limit = plot->antiRing ? n - 1 : n;
            size_t q = e, lastParabola = 0;
            while (q < limit) {
                if (!Parabola(w, tol, columns, a, q, 0)) break;
                s.keep[q - 1] = '0';
                lastParabola = q;
                q++;
            }
            if (q >= limit && q > e) lastParabola = q - 1;
            e = q;
            if (lastParabola >= a + 4 && Parabola(w, tol, columns, a, lastParabola, 1)) {
                s.keep[a + 1] = '1';
            } else {
                for (size_t p = lastLinear + 1; p < e; p++) s.keep[p] = '1';
            }
        }
        s.keep[a] = '1';
        if (e < n) s.keep[e] = '1';
        a = e - 1;
    }
    s.keep[0] = '1';
    s.keep[n - 1] = '1';

    // A stepped ordinate (SkipFreq: a single-frequency stepped plot) has one record per step.
    const bool laterStepFirst = plot->laterStepFirstWindow && !SteppedOrdinate && !SkipFreq;
    if (laterStepFirst) {
        // Record 0 is the previous step's last record: it stays, and this step's first
        // record is written twice.
        s.keep[0] = s.keep[1] = '1';
        std::memcpy(s.buf, s.buf + R, R);
        plot->windowPos += int64_t(R);
        plot->pointCount++;
    }
    plot->laterStepFirstWindow = 0;

    fseeko(fp, off_t(plot->windowPos), SEEK_SET);
    uint64_t dropped = 0;
    size_t kept = 0;
    for (size_t i = 0; i < n; i++) {
        if (s.keep[i] == '1') {
            Fwrite(s.buf + i * R, R, 1, fp);
            kept++;
        } else {
            dropped++;
        }
    }
    if (FinalTranFlush && plot->antiRing) {
        Fwrite(s.buf + n * R, R, 1, fp);
        s.keep[n] = '1';
        kept++;
        plot->pointCount++;
    }
    const int64_t end = int64_t(ftello(fp));
    plot->windowPos = end - int64_t(R);
    plot->windowStart = plot->pointCount - dropped - 1;
    plot->pointCount -= dropped;
    UpdateRawFilePointCount(plot, end);
    LeftOffPos = end;
    std::fflush(fp);
    MarkBusy(0);

    HandOver<T>(plot, kept, laterStepFirst);
}

}  // namespace

void RelinearizeFloat(sRunDesc* plot) { Relinearize<float>(plot); }
void RelinearizeDouble(sRunDesc* plot) { Relinearize<double>(plot); }

void RelinearizePlot(sRunDesc* plot) {
    if (RawDouble)
        RelinearizeDouble(plot);
    else
        RelinearizeFloat(plot);
}

void ClearRunRelinearize() {
    if (RawDouble)
        RelinearizeDouble(nullptr);
    else
        RelinearizeFloat(nullptr);
}

void ResetCompressionState() {
    RelinearizeFloat(nullptr);
    RelinearizeDouble(nullptr);
}

bool AreSoManyParabolasFloat(sRunDesc* plot, size_t first, size_t end, int rewrite) {
    Scratch& s = ScratchOf<float>();
    if (!plot || !s.buf || end >= s.bufRecords) return false;
    Window<float> w{s.buf, PlotRecordSize(plot)};
    return Parabola(w, PlotTolerances(plot, PlotColumns(plot)), PlotColumns(plot), first, end,
                    rewrite);
}

bool AreSoManyParabolasDouble(sRunDesc* plot, size_t first, size_t end, int rewrite) {
    Scratch& s = ScratchOf<double>();
    if (!plot || !s.buf || end >= s.bufRecords) return false;
    Window<double> w{s.buf, PlotRecordSize(plot)};
    return Parabola(w, PlotTolerances(plot, PlotColumns(plot)), PlotColumns(plot), first, end,
                    rewrite);
}

void AntiTrapRingFloat(sCKTcircuit* ckt, unsigned char* records, size_t bytes, int columns,
                       size_t count, size_t recordSize) {
    AntiTrapRing<float>(ckt, records, bytes, columns, count, recordSize);
}

void AntiTrapRingDouble(sCKTcircuit* ckt, unsigned char* records, size_t bytes, int columns,
                        size_t count, size_t recordSize) {
    AntiTrapRing<double>(ckt, records, bytes, columns, count, recordSize);
}

void SetupPlotCompression(sRunDesc* plot) {
    sCKTcircuit* ckt = plot->circuit;
    const int winSize = ckt ? ckt->CKTplotWinSize : RelinearWindowPnts;
    int mode = (DoRelinearization && !plot->isNoise) ? 1 : 0;
    if (CompressTranOnly && !plot->isTran) mode = 0;
    uint64_t W = winSize == 0 ? 300 : uint64_t(winSize < 10 ? 10 : winSize);
    if (!(plot->flags & PLOT_COMPLEX)) {
        const uint64_t R = PlotRecordSize(plot);
        const double M = PhysicalMemory();
        const double limit = M < 4.0 ? 134217728.0 : M / 4.0;
        if (R > 0 && double(R) * double(W) > limit) {
            const uint64_t before = W;
            const uint64_t q = 268435456ull / R;
            W = q > 6 ? q + 1 : 8;
            if (W != before)
                QuietSpiceLog("Plotwinsize reduced from %d to %d\n", int(before), int(W));
        }
    }
    if (DoRelinearization && DoQuadraticWaves && plot->isTran && !(StepState & kStepStepped))
        mode = 2;
    if (winSize == 0) mode = 0;
    plot->compressMode = mode;
    plot->windowSize = W;
    plot->antiRing =
        (plot->isTran && ckt && ckt->CKTintegrateMethod == 1 && DoAntiTrapRinging) ? 1 : 0;
    if (ckt) ckt->CKTdoAntiTrap = plot->antiRing;
}

}  // namespace SPICE_NS
