// Waveform compression: window read-back, line and parabola fits, the ringing filter and the
// hand-over of kept records to the live viewer.
#include "spice/precision.h"

#include "spice/fte/compress.h"

#include "foundation/miscutil.h"
#include "spice/ckt/dctran.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/run/message.h"
#include "spice/shared/run/runflags.h"
#include "spice/shared/run/settings.h"
#include "spice/shared/run/threadcounts.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace SPICE_NS {

void (*SetRawDataSetBusy)(void* dataSet, int busy) = nullptr;

namespace {

// Worker threads that check the columns of a window when a plot has many: started on first
// need, joined when the scratch state is released (and at exit). Slot 0 of every job runs on
// the calling thread. The jobs are plain arithmetic over the window and never throw.
class ColumnWorkers {
public:
    ~ColumnWorkers() { Stop(); }

    // Runs job(slot) for the slots 0 .. slots-1 and returns when all of them are done.
    void Run(int slots, const std::function<void(int)>& job) {
        if (slots <= 1) {
            job(0);
            return;
        }
        while (int(threads_.size()) < slots - 1) {
            // A new worker takes up only jobs published after it was made: the generation
            // of an earlier job (possibly finished, its pointer cleared) is not its own.
            const int index = int(threads_.size()) + 1;
            const uint64_t seen = generation_;
            threads_.emplace_back([this, index, seen] { Loop(index, seen); });
        }
        {
            std::lock_guard<std::mutex> lock(m_);
            job_ = &job;
            slots_ = slots;
            pending_ = slots - 1;
            generation_++;
        }
        wake_.notify_all();
        job(0);
        std::unique_lock<std::mutex> lock(m_);
        done_.wait(lock, [this] { return pending_ == 0; });
        job_ = nullptr;
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
        threads_.clear();
        stop_ = false;
    }

private:
    void Loop(int index, uint64_t seen) {
        for (;;) {
            const std::function<void(int)>* job;
            {
                std::unique_lock<std::mutex> lock(m_);
                wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
                if (stop_) return;
                seen = generation_;
                if (index >= slots_) continue;
                job = job_;
            }
            (*job)(index);
            {
                std::lock_guard<std::mutex> lock(m_);
                pending_--;
            }
            done_.notify_one();
        }
    }

    std::vector<std::thread> threads_;
    std::mutex m_;
    std::condition_variable wake_, done_;
    const std::function<void(int)>* job_ = nullptr;
    int slots_ = 0;
    int pending_ = 0;
    uint64_t generation_ = 0;
    bool stop_ = false;
};

ColumnWorkers& Workers() {
    static ColumnWorkers workers;
    return workers;
}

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
        time = {};
        columnsF = {};
        columnsD = {};
        hot = 0;
        Workers().Stop();
    }

    // The window scanned column by column: the times, and each data column's values in
    // record order (column j from (j - 1) x records on), at the precision of the file.
    std::vector<double> time;
    std::vector<float> columnsF;
    std::vector<double> columnsD;
    int hot = 0;  // the column that ended the last segment: it is tried first
};

template <typename T>
std::vector<T>& ColumnsOf(Scratch& s) {
    if constexpr (sizeof(T) == sizeof(float))
        return s.columnsF;
    else
        return s.columnsD;
}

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

// The segment scan over a column-major copy of the window. Every test of the scan is a
// conjunction over the data columns, so the first record at which an extension fails is the
// earliest first failure of any one column: each column is scanned alone (contiguous values,
// no re-summing), only up to the earliest failure found so far, and with many columns the
// columns are shared out among the worker threads. The result does not depend on the order
// in which the columns are taken nor on the thread count.
template <typename T>
class SegmentScan {
public:
    SegmentScan(Scratch& s, const Tolerances& tol, int columns, size_t n, size_t R)
        : s_(s), tol_(tol), columns_(columns), n_(n), data_(ColumnsOf<T>(s)) {
        s.time.resize(n);
        data_.resize(size_t(columns > 1 ? columns - 1 : 0) * n);
        dt_.resize(n);
        dt2_.resize(n);
        S2_.resize(n);
        S3_.resize(n);
        S4_.resize(n);
        maxDt_.resize(n);
        maxT_.resize(n);
        for (size_t i = 0; i < n; i++) std::memcpy(&s.time[i], s.buf + i * R, sizeof(double));
        t_ = s.time.data();
        const int data = columns - 1;
        slots_ = 1;
        if (data >= kThreadedColumns && MultiThreadedSolver)
            slots_ = std::clamp(std::min(Nthreads, data / (kThreadedColumns / 2)), 1, kMaxThreads);
        // Each slot copies its own block of columns out of the records, a few records at a
        // time, so that every column receives whole cache lines.
        Run([&](int j0, int j1) {
            constexpr size_t kRecords = 16;
            for (size_t i0 = 0; i0 < n; i0 += kRecords) {
                const size_t i1 = std::min(n, i0 + kRecords);
                for (int j = j0; j < j1; j++) {
                    T* column = &data_[size_t(j - 1) * n];
                    const unsigned char* value = s.buf + 8 + size_t(j - 1) * sizeof(T);
                    for (size_t i = i0; i < i1; i++)
                        std::memcpy(&column[i], value + i * R, sizeof(T));
                }
            }
        });
    }

    // The first candidate end in [e0, n) at which the straight line from anchor a stops
    // fitting (or the print step stops it); n when none does.
    size_t LineEnd(size_t a, size_t e0) {
        size_t stop = e0;
        while (stop < n_ && !(stop - a > 1 && t_[stop] - t_[a] > tol_.printStep)) stop++;
        // For the quick bound of a column's deviations: the largest |t[p] - t[a]| and the
        // largest |t[p]| over the records strictly between a and each end.
        double span = 0.0, top = std::fabs(t_[a]);
        for (size_t p = a + 1; p < stop; p++) {
            if (p >= e0) {
                maxDt_[p] = span;
                maxT_[p] = top;
            }
            span = std::max(span, std::fabs(t_[p] - t_[a]));
            top = std::max(top, std::fabs(t_[p]));
        }
        return Earliest(stop, [&](int j, size_t limit) { return LineFails(j, a, e0, limit); });
    }

    // The first end in [q0, limit) at which the parabola from anchor a stops fitting; limit
    // when none does.
    size_t ParabolaEnd(size_t a, size_t q0, size_t limit) {
        size_t stop = q0;
        while (stop < limit) {
            const double T0 = t_[stop] - t_[a];
            if (!(stop > a + 4) || T0 > tol_.printStep || !(T0 > 0.0)) break;
            stop++;
        }
        if (stop == q0) return q0;
        // The time sums are the same for every column: dt, dt^2 and the sums of dt^2, dt^3
        // and dt^4 over the records strictly between a and each end q.
        double S2 = 0.0, S3 = 0.0, S4 = 0.0, span = 0.0;
        for (size_t p = a + 1; p < stop; p++) {
            if (p >= q0) {
                S2_[p] = S2;
                S3_[p] = S3;
                S4_[p] = S4;
                maxDt_[p] = span;
            }
            const double dt = t_[p] - t_[a];
            const double dt2 = dt * dt;
            dt_[p] = dt;
            dt2_[p] = dt2;
            S2 += dt2;
            S3 += dt2 * dt;
            S4 += dt2 * dt2;
            span = std::max(span, std::fabs(dt));
        }
        return Earliest(stop,
                        [&](int j, size_t lim) { return ParabolaFails(j, a, q0, lim); });
    }

    // The midpoint rewrite of the parabola from a to q into record a + 1 of the window
    // buffer; false (and nothing written) when the segment does not qualify or a coefficient
    // is not finite.
    bool Rewrite(size_t a, size_t q, size_t R) {
        if (!(q > a + 4)) return false;
        const double T0 = t_[q] - t_[a];
        if (T0 > tol_.printStep || !(T0 > 0.0)) return false;
        const double m = (t_[a] + t_[q]) / 2.0;
        const double h = m - t_[a];
        mid_.assign(size_t(columns_ > 1 ? columns_ : 1), 0.0);
        std::atomic<bool> finite{true};
        Run([&](int j0, int j1) {
            for (int j = j0; j < j1; j++) {
                const T* y = Column(j);
                const double ya = double(y[a]);
                const double Y = double(y[q]) - ya;
                double S2 = 0.0, S3 = 0.0, S4 = 0.0, P1 = 0.0, P2 = 0.0;
                for (size_t p = a + 1; p < q; p++) {
                    const double dt = t_[p] - t_[a];
                    const double dy = double(y[p]) - ya;
                    const double dt2 = dt * dt;
                    S2 += dt2;
                    S3 += dt2 * dt;
                    S4 += dt2 * dt2;
                    P1 += dy * dt;
                    P2 += dy * dt2;
                }
                const double c =
                    (P2 - T0 * P1 - (S3 / T0 - S2) * Y) / ((S2 * T0 - 2.0 * S3) * T0 + S4);
                const double b = Y / T0 - T0 * c;
                if (!std::isfinite(c) || !std::isfinite(b)) finite = false;
                mid_[size_t(j)] = ya + b * h + c * h * h;
            }
        });
        if (!finite) return false;
        Window<T> w{s_.buf, R};
        for (int j = 1; j < columns_; j++) w.setY(a + 1, j, mid_[size_t(j)]);
        w.setT(a + 1, -m);  // the quadratic-segment marker
        return true;
    }

private:
    static constexpr int kThreadedColumns = 1024;

    const T* Column(int j) const { return data_.data() + size_t(j - 1) * n_; }

    // Runs body(first column, end column) on every slot's block of the data columns.
    template <typename Body>
    void Run(Body body) {
        const int data = columns_ - 1;
        if (data <= 0) return;
        if (slots_ <= 1) {
            body(1, columns_);
            return;
        }
        const std::function<void(int)> job = [&](int slot) {
            const int j0 = 1 + int(int64_t(data) * slot / slots_);
            const int j1 = 1 + int(int64_t(data) * (slot + 1) / slots_);
            body(j0, j1);
        };
        Workers().Run(slots_, job);
    }

    // The smallest first failure over all columns, each column searched below the best
    // found so far; the column that gave it is tried first next time.
    template <typename Fails>
    size_t Earliest(size_t stop, Fails fails) {
        const int data = columns_ - 1;
        if (data <= 0) return stop;
        std::atomic<size_t> best{stop};
        std::atomic<int> bestColumn{0};
        auto visit = [&](int j, size_t& local) {
            const size_t limit = std::min(local, best.load(std::memory_order_relaxed));
            const size_t f = fails(j, limit);
            if (f < local) local = f;
            size_t seen = best.load(std::memory_order_relaxed);
            while (f < seen && !best.compare_exchange_weak(seen, f)) {
            }
            if (f < limit) bestColumn.store(j, std::memory_order_relaxed);
        };
        const int hot = s_.hot;
        Run([&](int j0, int j1) {
            size_t local = stop;
            if (hot >= j0 && hot < j1) visit(hot, local);
            for (int j = j0; j < j1; j++)
                if (j != hot) visit(j, local);
        });
        if (const int j = bestColumn.load()) s_.hot = j;
        return best.load();
    }

    // The first end e in [e0, limit) at which the line from a to e misses a record of column
    // j; limit when it misses none.
    size_t LineFails(int j, size_t a, size_t e0, size_t limit) const {
        const T* y = Column(j);
        const double ta = t_[a], ya = double(y[a]);
        const double rel = tol_.rel, abs = tol_.abs[size_t(j)];
        // Running over the records strictly between a and the end: the largest |y[p] - y[a]|,
        // the largest and the smallest |y[p]|.
        double maxDy = 0.0, maxY = 0.0, minY = HUGE_VAL;
        bool haveReference = false;
        double s0 = 0.0, offset0 = 0.0, margin = 0.0;
        for (size_t p = a + 1; p < e0; p++) Extend(double(y[p]), ya, &maxDy, &maxY, &minY);
        for (size_t e = e0; e < limit; e++) {
            if (e > e0) Extend(double(y[e - 1]), ya, &maxDy, &maxY, &minY);
            const double s = (double(y[e]) - ya) / (t_[e] - ta);
            const double offset = ya - s * ta;
            // Every deviation is at most |y[p] - y[a]| + |s| |t[p] - t[a]| plus the rounding
            // of the terms; when that bound is within the smallest tolerance of the records,
            // all of them fit.
            if (e > a + 1) {
                const double as = std::fabs(s);
                const double D = maxDt_[e];
                const double bound =
                    maxDy + as * D + 1e-14 * (maxY + std::fabs(ya) + 2.0 * as * maxT_[e]);
                if (Within(bound, minY * rel + abs)) {
                    // The newest record joins the margin of the reference slope.
                    if (haveReference) {
                        const double yp = double(y[e - 1]);
                        margin = std::min(margin, std::fabs(yp) * rel + abs -
                                                      std::fabs(yp - s0 * t_[e - 1] - offset0));
                    }
                    continue;
                }
                // Against the last slope tested record by record, no deviation has grown by
                // more than |s - s0| D (plus roundings): within the smallest margin left then,
                // only the newest record needs its test.
                if (haveReference) {
                    const double slack = 1e-13 * (maxY + std::fabs(ya) +
                                                  (as + std::fabs(s0)) * maxT_[e] + maxY * rel + abs);
                    const double drift =
                        (std::fabs(s - s0) * D + slack) * (1.0 + 1e-12) + 1e-290;
                    if (drift <= margin) {
                        const size_t p = e - 1;
                        const double yp = double(y[p]);
                        const double tol = std::fabs(yp) * rel + abs;
                        if (!(std::fabs(yp - s * t_[p] - offset) <= tol)) return e;
                        margin = std::min(margin, tol - std::fabs(yp - s0 * t_[p] - offset0));
                        continue;
                    }
                }
            }
            // The newest record is the likeliest to miss: the records are tried backwards.
            margin = HUGE_VAL;
            for (size_t p = e - 1; p > a; p--) {
                const double yp = double(y[p]);
                const double dev = std::fabs(yp - s * t_[p] - offset);
                const double tol = std::fabs(yp) * rel + abs;
                // A deviation that is not a number (records at the same time) does not fit.
                if (!(dev <= tol)) return e;
                margin = std::min(margin, tol - dev);
            }
            s0 = s;
            offset0 = offset;
            haveReference = e > a + 1;
        }
        return limit;
    }

    // The first end q in [q0, limit) at which the constrained least-squares parabola from a
    // to q misses a record of column j (or has a coefficient that is not finite); limit when
    // none does. The sums of the column run on from one end to the next.
    size_t ParabolaFails(int j, size_t a, size_t q0, size_t limit) const {
        const T* y = Column(j);
        const double ya = double(y[a]);
        const double rel = tol_.rel, abs = tol_.abs[size_t(j)];
        double P1 = 0.0, P2 = 0.0;
        double maxDy = 0.0, maxY = 0.0, minY = HUGE_VAL;
        bool haveReference = false;
        double b0 = 0.0, c0 = 0.0, margin = 0.0;
        for (size_t p = a + 1; p < q0; p++) {
            const double dy = double(y[p]) - ya;
            P1 += dy * dt_[p];
            P2 += dy * dt2_[p];
            Extend(double(y[p]), ya, &maxDy, &maxY, &minY);
        }
        for (size_t q = q0; q < limit; q++) {
            const double T0 = t_[q] - t_[a];
            const double Y = double(y[q]) - ya;
            const double S2 = S2_[q], S3 = S3_[q], S4 = S4_[q];
            const double c = (P2 - T0 * P1 - (S3 / T0 - S2) * Y) / ((S2 * T0 - 2.0 * S3) * T0 + S4);
            const double b = Y / T0 - T0 * c;
            if (!std::isfinite(c) || !std::isfinite(b)) return q;
            // Every deviation is at most |b| D + |c| D^2 + |dy| (D the largest |dt|) up to a
            // few roundings; when that bound is within the smallest tolerance, all fit.
            const double D = maxDt_[q];
            const double bound = std::fabs(b) * D + std::fabs(c) * D * D + maxDy;
            if (!Within(bound, minY * rel + abs)) {
                // Against the last coefficients that were tested record by record, no
                // deviation has grown by more than |b - b0| D + |c - c0| D^2 (plus roundings):
                // within the smallest margin left then, only the newest record needs its test.
                bool tested = false;
                if (haveReference) {
                    const double slack =
                        1e-13 * ((std::fabs(b) + std::fabs(b0)) * D +
                                 (std::fabs(c) + std::fabs(c0)) * D * D + 2.0 * maxDy +
                                 maxY * rel + abs);
                    const double drift =
                        (std::fabs(b - b0) * D + std::fabs(c - c0) * D * D + slack) *
                            (1.0 + 1e-12) + 1e-290;
                    if (drift <= margin) {
                        const size_t p = q - 1;
                        const double dt = dt_[p];
                        const double yp = double(y[p]);
                        const double dy = yp - ya;
                        const double tol = std::fabs(yp) * rel + abs;
                        if (!(std::fabs(b * dt + c * dt * dt - dy) <= tol)) return q;
                        margin = std::min(margin, tol - std::fabs(b0 * dt + c0 * dt * dt - dy));
                        tested = true;
                    }
                }
                if (!tested) {
                    margin = HUGE_VAL;
                    for (size_t p = q - 1; p > a; p--) {
                        const double dt = dt_[p];
                        const double yp = double(y[p]);
                        const double dy = yp - ya;
                        const double dev = std::fabs(b * dt + c * dt * dt - dy);
                        const double tol = std::fabs(yp) * rel + abs;
                        if (!(dev <= tol)) return q;
                        margin = std::min(margin, tol - dev);
                    }
                    b0 = b;
                    c0 = c;
                    haveReference = true;
                }
            } else if (haveReference) {
                // The newest record joins the margin of the reference coefficients.
                const size_t p = q - 1;
                const double dt = dt_[p];
                const double yp = double(y[p]);
                margin = std::min(margin, std::fabs(yp) * rel + abs -
                                              std::fabs(b0 * dt + c0 * dt * dt - (yp - ya)));
            }
            P1 += Y * dt_[q];
            P2 += Y * dt2_[q];
            Extend(double(y[q]), ya, &maxDy, &maxY, &minY);
        }
        return limit;
    }

    // A bound of the deviations, with room for their roundings, within a positive tolerance.
    static bool Within(double bound, double tolerance) {
        return tolerance > 0.0 && bound * (1.0 + 1e-12) + 1e-290 <= tolerance;
    }

    // A value that is not a number makes the bound not a number for good, so that the
    // records are then tested one by one (and fail as they must).
    static void Extend(double yp, double ya, double* maxDy, double* maxY, double* minY) {
        const double ay = std::fabs(yp);
        const double dy = std::fabs(yp - ya);
        *maxDy = std::isnan(dy) ? dy : std::max(*maxDy, dy);
        *maxY = std::max(*maxY, ay);
        *minY = std::min(*minY, ay);
    }

    Scratch& s_;
    const Tolerances& tol_;
    int columns_;
    size_t n_;
    std::vector<T>& data_;
    const double* t_ = nullptr;
    int slots_ = 1;
    std::vector<double> dt_, dt2_, S2_, S3_, S4_, maxDt_, maxT_, mid_;
};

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
        if (in.t(i - 1) > ti || IsBreakedPoint(ckt, Real(ti + double(StartTime)))) continue;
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
        SpiceInternalError(Build::ErrorNumber(43, 107));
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
    const Tolerances tol = PlotTolerances(plot, columns);
    if (plot->compressMode != 0 && n > 1) {
        SegmentScan<T> scan(s, tol, columns, n, R);
        size_t a = 0, e = 1;
        while (e < n) {
            const size_t e0 = e;
            e = scan.LineEnd(a, e0);
            for (size_t k = e0; k < e; k++) s.keep[k - 1] = '0';
            const size_t lastLinear = e > e0 ? e - 1 : e0;
            if (plot->compressMode == 2) {
                const size_t limit = plot->antiRing ? n - 1 : n;
                const size_t q0 = e;
                const size_t q = q0 < limit ? scan.ParabolaEnd(a, q0, limit) : q0;
                for (size_t k = q0; k < q; k++) s.keep[k - 1] = '0';
                const size_t lastParabola = q > q0 ? q - 1 : 0;
                e = q;
                if (lastParabola >= a + 4 && scan.Rewrite(a, lastParabola, R)) {
                    s.keep[a + 1] = '1';
                } else {
                    for (size_t p = lastLinear + 1; p < e; p++) s.keep[p] = '1';
                }
            }
            s.keep[a] = '1';
            if (e < n) s.keep[e] = '1';
            a = e - 1;
        }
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
    // Each run of kept records goes out with one write.
    for (size_t i = 0; i < n;) {
        if (s.keep[i] != '1') {
            dropped++;
            i++;
            continue;
        }
        size_t end = i + 1;
        while (end < n && s.keep[end] == '1') end++;
        Fwrite(s.buf + i * R, R, end - i, fp);
        kept += end - i;
        i = end;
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
