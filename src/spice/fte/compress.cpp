// Waveform compression: window read-back, line and parabola fits, the ringing filter and the
// hand-over of kept records to the live viewer.
#include "spice/precision.h"

#include "foundation/cpufeatures.h"
#include "spice/fte/compress.h"
#include "spice/fte/recordjob.h"
#include "spice/fte/slotclaim.h"

#include "foundation/miscutil.h"
#include "foundation/missinglink.h"
#include "foundation/numlocale.h"
#include "foundation/rewrite.h"
#include "spice/ckt/dctran.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/run/message.h"
#include "spice/shared/run/runflags.h"
#include "spice/shared/run/settings.h"
#include "spice/shared/run/threadcounts.h"

#include <emmintrin.h>
#include <immintrin.h>
#include <malloc.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace SPICE_NS {

void (*SetRawDataSetBusy)(void* dataSet, int busy) = nullptr;

size_t StreamedWindowBytes = size_t(16) << 20;
size_t StreamedBlockBytes = size_t(256) << 10;
size_t StreamedColumnBytes = size_t(512) << 10;

namespace {

// Worker threads that check the columns of a window when a plot has many: started on first
// need, joined when the scratch state is released (and at exit). Slot 0 of every job runs on
// the calling thread; the other slots are claimed one by one by the workers and by the
// calling thread itself once it is done with its own. A window step asks for job after job
// in quick succession, so a worker that has finished one waits a little while for the next
// before it sleeps: most jobs then start without waking anybody. The jobs are plain
// arithmetic over the window and never throw.
class ColumnWorkers : public SlotWorkers {
public:
    ~ColumnWorkers() { Stop(); }

    // Runs job(slot) for the slots 0 .. slots-1 and returns when all of them are done. While
    // another thread's job has the workers, the caller runs all of its slots itself.
    void Run(int slots, const std::function<void(int)>& job) {
        if (slots <= 1) {
            job(0);
            return;
        }
        if (taken_.exchange(true, std::memory_order_acquire)) {
            for (int slot = 0; slot < slots; slot++) job(slot);
            return;
        }
        Share(std::min(slots, 0xffff), job);
        taken_.store(false, std::memory_order_release);
    }

private:
    void Share(int slots, const std::function<void(int)>& job) {
        // A worker that cannot be started leaves its slots to the others and to the caller.
        StartUpTo(slots - 1, [this] { Loop(); });
        job_.store(&job, std::memory_order_relaxed);
        done_.store(0, std::memory_order_relaxed);
        const uint64_t gen = claim_.Open(slots, 1);
        // Workers that wait for the next job take it up at once; of those asleep two are
        // woken, and each one that finds slots left wakes two more.
        wake_.fetch_add(1);
        WakeSleepers(2);
        job(0);
        Finished(slots);
        int slot;
        while (claim_.Take(gen, &slot)) {
            job(slot);
            Finished(slots);
        }
        // The slots left are running on workers.
        for (int spin = 0; spin < 2048; spin++) {
            if (done_.load(std::memory_order_acquire) >= slots) return;
            Pause();
        }
        for (;;) {
            const int d = done_.load(std::memory_order_acquire);
            if (d >= slots) return;
            done_.wait(d, std::memory_order_acquire);
        }
    }

    static void Pause() { __builtin_ia32_pause(); }

    void Finished(int slots) {
        if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 >= slots) done_.notify_all();
    }

    void Loop() {
        using Clock = std::chrono::steady_clock;
        uint32_t seen = wake_.load(std::memory_order_acquire);
        for (;;) {
            // The next job of a window step usually follows within microseconds.
            const Clock::time_point until = Clock::now() + std::chrono::microseconds(kSpinMicros);
            for (unsigned i = 1; wake_.load(std::memory_order_acquire) == seen && !stop_.load();
                 i++) {
                if ((i & 63) == 0 && Clock::now() > until) {
                    Sleep(seen);
                    break;
                }
                Pause();
            }
            seen = wake_.load(std::memory_order_acquire);
            if (stop_.load()) return;
            int slots;
            const uint64_t gen = claim_.Latest(&slots);
            int slot;
            bool first = true;
            while (claim_.Take(gen, &slot)) {
                if (first && claim_.Left(gen)) {
                    WakeSleepers(2);
                }
                first = false;
                // The job cannot change before this slot is counted done.
                (*job_.load(std::memory_order_relaxed))(slot);
                Finished(slots);
            }
        }
    }

    static constexpr int kSpinMicros = 50;

    std::atomic<bool> taken_{false};  // a thread's job has the workers
    std::atomic<int> done_{0};
    std::atomic<const std::function<void(int)>*> job_{nullptr};
};

ColumnWorkers& Workers() {
    static ColumnWorkers workers;
    return workers;
}

int Processors() {
    static const int count = std::max(1, int(std::thread::hardware_concurrency()));
    return count;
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
    // The filtered record the last window step withheld, as a final flush writes it.
    std::vector<unsigned char> withheld;
    unsigned char* msg = nullptr;   // kept records handed to the viewer
    size_t msgSize = 0;
    unsigned char* window = nullptr;  // the records of the last window step (not owned)
    size_t windowRecords = 0;

    // Forgets the plot's windows; the memory and the threads go back too unless the process
    // ends after its run, whose next plot (or end) needs neither handed back.
    void Release() {
        window = nullptr;
        windowRecords = 0;
        head.clear();
        tailA.clear();
        tailB.clear();
        haveTail = false;
        withheld.clear();
        hot = 0;
        if (ProcessEndsAfterRun) return;
        std::free(buf);
        std::free(keep);
        std::free(msg);
        buf = nullptr;
        keep = nullptr;
        msg = nullptr;
        bufRecords = keepSize = msgSize = 0;
        time = {};
        std::free(columns);
        columns = nullptr;
        columnsBytes = 0;
        Workers().Stop();
    }

    // The window scanned column by column: the times, and the data columns' values in
    // record order at the precision of the file (of a window in memory column j from
    // (j - 1) x records on; of a window in the file a stretch of the searched columns).
    std::vector<double> time;
    // Kept between windows; every window overwrites what it uses, so a larger one takes a
    // new block without copying or clearing the old contents.
    unsigned char* columns = nullptr;
    size_t columnsBytes = 0;
    int hot = 0;  // the column that ended the last segment: it is tried first
    std::vector<double> keys;  // of the window's data columns (see QuietKey)
};

// Room in the scratch's keep marks for a window of n records and the scan's extra marks.
void ReserveKeep(Scratch& s, size_t n) {
    if (s.keepSize < n + 11) {
        s.keep = static_cast<char*>(trealloc(s.keep, n + 11));
        s.keepSize = n + 11;
    }
}

// Room for `count` values of the column-major copy; with slack, for a window in memory,
// some more.
template <typename T>
T* ColumnsOf(Scratch& s, size_t count, bool slack = true) {
    const size_t bytes = count * sizeof(T);
    if (bytes && s.columnsBytes < bytes) {
        // Later windows hold a record or two more than the first (the anchor, the ringing
        // filter's records): room for them, so that the block is made (and its pages
        // faulted in) once. The stretches of a window in the file are bounded by the
        // held columns' stretch, which is asked for first.
        const size_t room = slack ? bytes + bytes / 8 : bytes;
        std::free(s.columns);
        s.columns = static_cast<unsigned char*>(std::malloc(room));
        if (!s.columns) OutOfMemory(room);
        s.columnsBytes = room;
    }
    return reinterpret_cast<T*>(s.columns);
}
template <typename T>
Scratch& ScratchOf() {
    static Scratch s;
    return s;
}
// The scratch state of a window scanned while the one before it is still in flight.
template <typename T>
Scratch& ClosingScratchOf() {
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

// Tolerances of the present plot. A column's absolute tolerance is one of three: that of
// currents, that of voltages, or 1e-6 (the scale, columns of a plot without a circuit); each
// column keeps which one.
struct Tolerances {
    enum : uint8_t { kDefault, kCurrent, kVoltage };
    std::vector<uint8_t> absKind;
    double absOf[3] = {1e-6, 1e-6, 1e-6};
    double rel = 0.0025;
    double printStep = 1e308;

    double Abs(size_t j) const { return absOf[absKind[j]]; }
};

// The tolerance |y| rel + abs of a value y that a line or parabola must meet. It is at most
// the largest finite double, so that an infinite deviation never fits: an infinite value
// (whose tolerance would be infinite too) stays in the file as a NaN does.
inline double FitTolerance(double y, double rel, double abs) {
    return std::min(std::fabs(y) * rel + abs, DBL_MAX);
}

Tolerances PlotTolerances(const sRunDesc* plot, int columns) {
    Tolerances tol;
    tol.absKind.assign(size_t(columns), Tolerances::kDefault);
    if (const sCKTcircuit* ckt = plot->circuit) {
        tol.absOf[Tolerances::kCurrent] = double(ckt->CKTplotAbsTol);
        tol.absOf[Tolerances::kVoltage] = double(ckt->CKTplotVnTol);
    }
    int col = (SteppedOrdinate || SkipFreq || plot->refIndex >= 0) ? 1 : 0;
    for (int i = 0; i < plot->numData && col < columns; i++) {
        const sDataDesc* dd = &plot->data[i];
        if (dd->eqIndex == -1 || (dd->flags & DD_HIDDEN)) continue;
        if (plot->circuit)
            tol.absKind[size_t(col)] = IsTypeOfCurrent(dd) ? Tolerances::kCurrent : Tolerances::kVoltage;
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
            // A midpoint that the column's precision cannot hold is not used either.
            mid[size_t(j)] = double(T(w.y(a, j) + b * h + c * h * h));
            if (!std::isfinite(mid[size_t(j)])) return false;
            continue;
        }
        for (size_t p = a + 1; p < q; p++) {
            const double dt = w.t(p) - w.t(a);
            const double dy = w.y(p, j) - w.y(a, j);
            const double yp = w.y(p, j);
            if (!(std::fabs(b * dt + c * dt * dt - dy) <= FitTolerance(yp, tol.rel, tol.Abs(size_t(j)))))
                return false;
        }
    }
    if (rewrite) {
        for (int j = 1; j < columns; j++) w.setY(a + 1, j, mid[size_t(j)]);
        w.setT(a + 1, -m);  // the quadratic-segment marker
    }
    return true;
}

// The SSE lanes of one value type for Measure: a register of `kWidth` values and its loads,
// stores and arithmetic.
template <class T>
struct Lanes;

template <>
struct Lanes<float> {
    using V = __m128;
    static constexpr size_t kWidth = 4;
    static V Set1(float x) { return _mm_set1_ps(x); }
    static V Load(const float* p) { return _mm_loadu_ps(p); }
    static void Store(float* p, V v) { _mm_storeu_ps(p, v); }
    static V AndNot(V a, V b) { return _mm_andnot_ps(a, b); }
    static V Min(V a, V b) { return _mm_min_ps(a, b); }
    static V Max(V a, V b) { return _mm_max_ps(a, b); }
    static V Or(V a, V b) { return _mm_or_ps(a, b); }
    static V Unordered(V a, V b) { return _mm_cmpunord_ps(a, b); }
};

template <>
struct Lanes<double> {
    using V = __m128d;
    static constexpr size_t kWidth = 2;
    static V Set1(double x) { return _mm_set1_pd(x); }
    static V Load(const double* p) { return _mm_loadu_pd(p); }
    static void Store(double* p, V v) { _mm_storeu_pd(p, v); }
    static V AndNot(V a, V b) { return _mm_andnot_pd(a, b); }
    static V Min(V a, V b) { return _mm_min_pd(a, b); }
    static V Max(V a, V b) { return _mm_max_pd(a, b); }
    static V Or(V a, V b) { return _mm_or_pd(a, b); }
    static V Unordered(V a, V b) { return _mm_cmpunord_pd(a, b); }
};

// The window passes and the shared cache. A window is far larger than the last-level cache,
// which is filled by what the cores' own caches evict: every line that a pass pulls through a
// worker's cache in the ordinary way pushes a line of the simulation thread's data out of the
// shared one. So the records, which each pass reads once from front to back, are fetched
// non-temporally a little ahead of their use, and what a pass writes into the records (read
// again only by later passes, from memory) goes around the caches.
//
// Each pass reads a block of columns from record after record: the prefetch runs kAhead
// bytes ahead of the reads in the block and on into the next record's block. A window that
// fits well in the shared cache is read and written in the ordinary way, so that its later
// passes find it there.
constexpr size_t kLine = 64;
constexpr size_t kAhead = 1024;

// The size of the last-level cache as the kernel describes it (the processor's own answer
// can be that of the host under a hypervisor); 32 MB when the kernel does not say.
size_t SharedCacheBytes() {
    size_t bytes = size_t(32) << 20;
    if (FILE* f = std::fopen("/sys/devices/system/cpu/cpu0/cache/index3/size", "r")) {
        long size = 0;
        char unit = 0;
        if (std::fscanf(f, "%ld%c", &size, &unit) >= 1 && size > 0)
            bytes = size_t(size) << (unit == 'K' ? 10 : unit == 'M' ? 20 : 0);
        std::fclose(f);
    }
    return bytes;
}

// Whether a window of `bytes` bytes goes around the caches: more than a quarter of the
// shared cache.
bool AroundCaches(size_t bytes) {
    static const size_t limit = SharedCacheBytes() / 4;
    return bytes > limit;
}

// The non-temporal prefetch of the line kAhead bytes past byte k of a block of `bytes` bytes
// at `row`, which continues at `next` (null: the last block).
inline void PrefetchAhead(const unsigned char* row, const unsigned char* next, size_t bytes,
                          size_t k) {
    const size_t at = k + kAhead;
    if (at < bytes)
        _mm_prefetch(reinterpret_cast<const char*>(row + at), _MM_HINT_NTA);
    else if (next && at - bytes < bytes)
        _mm_prefetch(reinterpret_cast<const char*>(next + at - bytes), _MM_HINT_NTA);
}

// Copies a block of `bytes` bytes out of a record into scratch that stays in the cache
// (fetch: prefetching as above).
inline void LoadBlock(void* to, const unsigned char* row, const unsigned char* next,
                      size_t bytes, bool fetch) {
    unsigned char* out = static_cast<unsigned char*>(to);
    size_t k = 0;
    for (; k + kLine <= bytes; k += kLine) {
        if (fetch) PrefetchAhead(row, next, bytes, k);
        for (size_t c = 0; c < kLine; c += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k + c),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + k + c)));
    }
    if (k < bytes) std::memcpy(out + k, row + k, bytes - k);
}

// Writes `count` values into a record around the caches: streaming stores for the aligned
// middle, plain ones for the few values before and after it. The writer fences its
// streaming stores (StoresDone) before another thread may read what they wrote.
template <typename T>
inline void StreamBlock(unsigned char* to, const T* from, size_t count) {
    const size_t bytes = count * sizeof(T);
    size_t head = (16 - (reinterpret_cast<uintptr_t>(to) & 15)) & 15;
    if (head > bytes) head = bytes;
    std::memcpy(to, from, head);
    const unsigned char* src = reinterpret_cast<const unsigned char*>(from);
    size_t k = head;
    for (; k + 16 <= bytes; k += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + k),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k)));
    if (k < bytes) std::memcpy(to + k, src + k, bytes - k);
}

inline void StoresDone() { _mm_sfence(); }

// Takes one record's values of `width` columns into their smallest and largest values and
// magnitudes; `bad` stays zero while every value is finite. A record read from the window
// (fetch) is prefetched ahead, on into `next`, the block that is measured next (null: none).
template <class T>
inline void Measure(const unsigned char* record, size_t width, T* lo, T* hi, T* minY, T* maxY,
                    bool fetch = false, const unsigned char* next = nullptr) {
    using L = Lanes<T>;
    const typename L::V sign = L::Set1(T(-0.0));
    constexpr size_t kLineValues = kLine / sizeof(T);
    const size_t bytes = width * sizeof(T);
    size_t k = 0;
    for (; k + L::kWidth <= width; k += L::kWidth) {
        if (fetch && k % kLineValues == 0) PrefetchAhead(record, next, bytes, k * sizeof(T));
        const typename L::V v = L::Load(reinterpret_cast<const T*>(record) + k);
        const typename L::V m = L::AndNot(sign, v);
        L::Store(lo + k, L::Min(v, L::Load(lo + k)));
        L::Store(hi + k, L::Max(v, L::Load(hi + k)));
        L::Store(minY + k, L::Min(m, L::Load(minY + k)));
        // A NaN, which the minimum and maximum pass over, sets every bit of the largest
        // magnitude: a NaN that the maximum keeps (it returns its second operand when one
        // of them is a NaN).
        L::Store(maxY + k, L::Or(L::Max(m, L::Load(maxY + k)), L::Unordered(v, v)));
    }
    for (; k < width; k++) {
        T v;
        std::memcpy(&v, record + k * sizeof v, sizeof v);
        const T m = std::fabs(v);
        lo[k] = v < lo[k] ? v : lo[k];
        hi[k] = v > hi[k] ? v : hi[k];
        minY[k] = m < minY[k] ? m : minY[k];
        maxY[k] = m > maxY[k] || m != m ? m : maxY[k];
    }
}

// A column's key: its quick bounds stay within its smallest tolerance in every search whose
// factor (see SegmentScan::LineEnd and ParabolaEnd) is at most the key. With a range r, a
// largest magnitude M and a smallest tolerance tol over the window, every quick bound is at
// most X r + 2e-14 M for a factor X, and Within takes it when that, with room for the
// roundings, lies within tol. A value that is not finite makes the largest magnitude an
// infinity or a NaN, and so the key 0: the column is always searched.
template <class T>
double QuietKey(const Tolerances& tols, int j, T lo, T hi, T minY, T maxY) {
    const double tol = double(minY) * tols.rel + tols.Abs(size_t(j));
    const double room = (tol - 1e-280) / (1.0 + 1e-6) - 2e-14 * double(maxY);
    if (!(room > 0.0)) return 0.0;
    const double range = double(hi) - double(lo);
    if (range == 0.0) return HUGE_VAL;
    return room / range * (1.0 - 1e-9);
}

// The measure of a block of columns j0 .. j1-1 over the records of a window, taken record by
// record, and the keys of its columns.
template <class T>
class ColumnMeasure {
public:
    ColumnMeasure(int j0, int j1)
        : j0_(j0), width_(size_t(j1 - j0)), lo_(width_, T(HUGE_VAL)), hi_(width_, T(-HUGE_VAL)),
          minY_(width_, T(HUGE_VAL)), maxY_(width_, T(0)) {}

    // A record's values of the block (fetch: read from the window, see Measure).
    void Take(const unsigned char* values, bool fetch = false, const unsigned char* next = nullptr) {
        Measure(values, width_, lo_.data(), hi_.data(), minY_.data(), maxY_.data(), fetch, next);
    }

    // The keys of the block's columns into key[j - 1].
    void Keys(const Tolerances& tol, double* key) const {
        for (size_t k = 0; k < width_; k++) {
            const int j = j0_ + int(k);
            key[size_t(j - 1)] = QuietKey(tol, j, lo_[k], hi_[k], minY_[k], maxY_[k]);
        }
    }

private:
    int j0_;
    size_t width_;
    std::vector<T> lo_, hi_, minY_, maxY_;
};

// The anchor's values at k to k + 3 as two pairs of doubles: the anchor is kept as doubles in
// memory and as floats (as the file holds them) in the file; a float converts to a double exactly.
inline void AnchorPairs(const double* ya, size_t k, __m128d& lo, __m128d& hi) {
    lo = _mm_loadu_pd(ya + k);
    hi = _mm_loadu_pd(ya + k + 2);
}
inline void AnchorPairs(const float* ya, size_t k, __m128d& lo, __m128d& hi) {
    const __m128 a = _mm_loadu_ps(ya + k);
    lo = _mm_cvtps_pd(a);
    hi = _mm_cvtps_pd(_mm_movehl_ps(a, a));
}

// The running sums of a midpoint rewrite over one record's values of `width` columns:
// P1 += (y - ya) dt and P2 += (y - ya) dt2, two columns at a time.
// The records are read from the window: with fetch each is prefetched ahead, on into `next`,
// the block that is taken next (null: none).
template <class A>
inline void Accumulate(const float* record, size_t width, const A* ya, double dt, double dt2,
                       double* P1, double* P2, bool fetch, const unsigned char* next) {
    const __m128d vdt = _mm_set1_pd(dt), vdt2 = _mm_set1_pd(dt2);
    const unsigned char* row = reinterpret_cast<const unsigned char*>(record);
    const size_t bytes = width * sizeof(float);
    size_t k = 0;
    for (; k + 4 <= width; k += 4) {
        if (fetch && k % 16 == 0) PrefetchAhead(row, next, bytes, k * sizeof(float));
        const __m128 v = _mm_loadu_ps(record + k);
        __m128d a0, a1;
        AnchorPairs(ya, k, a0, a1);
        const __m128d dy0 = _mm_sub_pd(_mm_cvtps_pd(v), a0);
        const __m128d dy1 = _mm_sub_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), a1);
        _mm_storeu_pd(P1 + k, _mm_add_pd(_mm_loadu_pd(P1 + k), _mm_mul_pd(dy0, vdt)));
        _mm_storeu_pd(P1 + k + 2, _mm_add_pd(_mm_loadu_pd(P1 + k + 2), _mm_mul_pd(dy1, vdt)));
        _mm_storeu_pd(P2 + k, _mm_add_pd(_mm_loadu_pd(P2 + k), _mm_mul_pd(dy0, vdt2)));
        _mm_storeu_pd(P2 + k + 2, _mm_add_pd(_mm_loadu_pd(P2 + k + 2), _mm_mul_pd(dy1, vdt2)));
    }
    for (; k < width; k++) {
        float y;
        std::memcpy(&y, record + k, sizeof y);
        const double dy = double(y) - double(ya[k]);
        P1[k] += dy * dt;
        P2[k] += dy * dt2;
    }
}

inline void Accumulate(const double* record, size_t width, const double* ya, double dt,
                       double dt2, double* P1, double* P2, bool fetch,
                       const unsigned char* next) {
    const __m128d vdt = _mm_set1_pd(dt), vdt2 = _mm_set1_pd(dt2);
    const unsigned char* row = reinterpret_cast<const unsigned char*>(record);
    const size_t bytes = width * sizeof(double);
    size_t k = 0;
    for (; k + 2 <= width; k += 2) {
        if (fetch && k % 8 == 0) PrefetchAhead(row, next, bytes, k * sizeof(double));
        const __m128d dy = _mm_sub_pd(_mm_loadu_pd(record + k), _mm_loadu_pd(ya + k));
        _mm_storeu_pd(P1 + k, _mm_add_pd(_mm_loadu_pd(P1 + k), _mm_mul_pd(dy, vdt)));
        _mm_storeu_pd(P2 + k, _mm_add_pd(_mm_loadu_pd(P2 + k), _mm_mul_pd(dy, vdt2)));
    }
    for (; k < width; k++) {
        double y;
        std::memcpy(&y, record + k, sizeof y);
        const double dy = y - ya[k];
        P1[k] += dy * dt;
        P2[k] += dy * dt2;
    }
}

// The number of workers that share `values` values of a block read from the raw file: one
// for every 64 K values, at most `most`. A block wakes no more of them than its values pay
// for: a window goes through the file in many blocks, and each wake costs about as much as
// the block's share of a worker's work.
int SharesOf(double values, int most) {
    return std::clamp(int(values / 65536.0) + 1, 1, std::max(most, 1));
}

// The records of a window that stays in the raw file (see StreamsWindow): read and written
// in place, a block of records at a time, through the stream's descriptor (a write past the
// `extent` records the stream has written goes through the stream). A failed read leaves
// zeros and a failed write stops the writing; the step looks at both before it writes on.
class RecordFile {
public:
    RecordFile(FILE* fp, int64_t base, size_t R, size_t extent)
        : fp_(fp), fd_(StreamDescriptor(fp)), base_(base), R_(R), extent_(extent) {}

    size_t R() const { return R_; }
    // Records per block: about StreamedBlockBytes, at least one.
    size_t BlockRecords() const {
        return std::max<size_t>(1, StreamedBlockBytes / std::max<size_t>(R_, 1));
    }

    void Read(size_t i, size_t count, unsigned char* to) {
        if (count == 0) return;
        if (readFailed_ || !Transfer(i * R_, count * R_, to, false)) {
            std::memset(to, 0, count * R_);
            readFailed_ = true;
        }
    }
    void Write(size_t i, size_t count, const unsigned char* from) {
        if (count == 0 || readFailed_ || failedBytes_) return;
        if (!Transfer(i * R_, count * R_, const_cast<unsigned char*>(from), true,
                      i + count <= extent_))
            failedBytes_ = count * R_;
    }
    // `bytes` bytes of record i from byte `offset` on.
    void ReadPart(size_t i, size_t offset, size_t bytes, unsigned char* to) {
        if (readFailed_ || !Transfer(i * R_ + offset, bytes, to, false)) {
            std::memset(to, 0, bytes);
            readFailed_ = true;
        }
    }
    // The time of record i.
    double Time(size_t i) {
        unsigned char bytes[sizeof(double)] = {};
        if (readFailed_ || !Transfer(i * R_, sizeof bytes, bytes, false)) {
            std::memset(bytes, 0, sizeof bytes);
            readFailed_ = true;
        }
        double t;
        std::memcpy(&t, bytes, sizeof t);
        return t;
    }

    bool readFailed() const { return readFailed_; }
    size_t failedBytes() const { return failedBytes_; }

private:
    // Reads (or writes, `inside` the extent through the descriptor) `bytes` bytes at `at`
    // from the window's start.
    bool Transfer(size_t at, size_t bytes, unsigned char* data, bool write, bool inside = true) {
        off_t pos = off_t(base_ + int64_t(at));
        if (fd_ < 0 || !inside) {
            if (fseeko(fp_, pos, SEEK_SET) != 0) return false;
            return write ? std::fwrite(data, 1, bytes, fp_) == bytes
                         : std::fread(data, 1, bytes, fp_) == bytes;
        }
        while (bytes) {
            const ssize_t got = write ? ::pwrite(fd_, data, bytes, pos) : ::pread(fd_, data, bytes, pos);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            data += got;
            pos += off_t(got);
            bytes -= size_t(got);
        }
        return true;
    }

    FILE* fp_;
    int fd_;
    int64_t base_;
    size_t R_;
    size_t extent_;
    bool readFailed_ = false;
    size_t failedBytes_ = 0;
};

// The segment scan over a column-major copy of the window. Every test of the scan is a
// conjunction over the data columns, so the first record at which an extension fails is the
// earliest first failure of any one column: each column is scanned alone (contiguous values,
// no re-summing), only up to the earliest failure found so far, and with many columns the
// columns are shared out among the worker threads. The result does not depend on the order
// in which the columns are taken nor on the thread count.
template <typename T>
class SegmentScan {
public:
    // measured: the ringing filter has left the keys of the window's columns in s.keys.
    // With a record file the window's records are read from it (and the midpoint records
    // written to it) instead of buf, and `times` are the records' times.
    SegmentScan(Scratch& s, const Tolerances& tol, int columns, size_t n, size_t R,
                unsigned char* buf, bool measured, RecordFile* file = nullptr,
                const double* times = nullptr)
        : s_(s), tol_(tol), columns_(columns), n_(n),
          data_(file ? nullptr : ColumnsOf<T>(s, size_t(columns > 1 ? columns - 1 : 0) * n)),
          buf_(buf), R_(R), file_(file), key_(s.keys), around_(file ? false : AroundCaches(n * R)) {
        s.time.resize(n);
        dt_.resize(n);
        dt2_.resize(n);
        S2_.resize(n);
        S3_.resize(n);
        S4_.resize(n);
        maxDt_.resize(n);
        maxT_.resize(n);
        if (file_)
            std::copy(times, times + n, s.time.begin());
        else
            for (size_t i = 0; i < n; i++) std::memcpy(&s.time[i], buf + i * R, sizeof(double));
        t_ = s.time.data();
        // The column workers are not device-evaluation threads: they are sized by the
        // machine's processors. The result does not depend on their number.
        const int data = columns - 1;
        slots_ = 1;
        if (data >= kThreadedColumns)
            slots_ = std::clamp(std::min(Processors(), data / (kThreadedColumns / 2)), 1, kMaxThreads);
        const size_t data0 = size_t(data > 0 ? data : 0);
        key_.resize(data0);
        // Each slot takes the measure of its own block of columns, record by record.
        if (!measured && file_) {
            if (data0) {
                ColumnMeasure<T> measure(1, columns);
                EachBlock(0, n, [&](const unsigned char* rows, size_t, size_t count) {
                    for (size_t i = 0; i < count; i++) measure.Take(rows + i * R + 8);
                });
                measure.Keys(tol_, key_.data());
            }
        } else if (!measured) Run([&](int j0, int j1) {
            ColumnMeasure<T> measure(j0, j1);
            const unsigned char* block = buf + 8 + size_t(j0 - 1) * sizeof(T);
            for (size_t i = 0; i < n; i++)
                measure.Take(block + i * R, around_, i + 1 < n ? block + (i + 1) * R : nullptr);
            measure.Keys(tol_, key_.data());
        });
        // The columns in the order of their keys: those that a search must look at are the
        // first ones, and only those are copied out of the records (see Copied).
        order_.resize(data0);
        for (size_t k = 0; k < data0; k++) order_[k] = int(k + 1);
        std::sort(order_.begin(), order_.end(), [&](int x, int y) {
            return key_[size_t(x - 1)] < key_[size_t(y - 1)];
        });
        slot_.resize(size_t(columns > 1 ? columns : 1));
        // The columns that the usual searches look at (their factors are rarely above
        // kLikelyFactor) are copied now, shared out among the slots; a search that needs
        // more copies them when it comes.
        const size_t likely = Searched(kLikelyFactor);
        if (file_) {
            // A window in the file is copied a stretch of records at a time (see Held).
            Held(likely);
            return;
        }
        for (size_t j = 1; j < slot_.size(); j++) slot_[j] = int(j - 1);
        stride_ = n;
        groupCopied_.assign((data0 + kGroup - 1) / kGroup, 0);
        std::vector<size_t> groups;
        for (size_t k = 0; k < likely; k++) {
            const size_t g = size_t(order_[k] - 1) / kGroup;
            if (!groupCopied_[g]) groups.push_back(g);
            groupCopied_[g] = 1;
        }
        CopyGroups(groups);
        copiedUpTo_ = likely;
    }

    // The first candidate end in [e0, n) at which the straight line from anchor a stops
    // fitting (or the print step stops it); n when none does.
    size_t LineEnd(size_t a, size_t e0) {
        size_t stop = e0;
        while (stop < n_ && !(stop - a > 1 && t_[stop] - t_[a] > tol_.printStep)) stop++;
        // For the quick bound of a column's deviations: the largest |t[p] - t[a]| and the
        // largest |t[p]| over the records strictly between a and each end.
        // With them the quick bound of every end is at most (1 + L + 2e-14 K) times a
        // column's range plus 2e-14 times its largest magnitude, where L and K are the
        // largest D / (t[e] - t[a]) and max |t[p]| / (t[e] - t[a]).
        double span = 0.0, top = std::fabs(t_[a]);
        double L = 0.0, K = 0.0;
        for (size_t p = a + 1; p < stop; p++) {
            if (p >= e0) {
                maxDt_[p] = span;
                maxT_[p] = top;
                if (p > a + 1) {
                    const double width = t_[p] - t_[a];
                    if (!(width > 0.0)) {
                        L = HUGE_VAL;
                    } else {
                        L = std::max(L, span / width);
                        K = std::max(K, top / width);
                    }
                }
            }
            span = std::max(span, std::fabs(t_[p] - t_[a]));
            top = std::max(top, std::fabs(t_[p]));
        }
        // A line to the record right after the anchor has no record to miss.
        return Earliest(a, e0, stop, 1.0 + L + 2e-14 * K, std::max(e0, a + 2),
                        [&](int j, size_t limit) { return LineFails(j, a, e0, limit); });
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
        // With |y[p] - y[a]| at most a column's range r, the coefficients of every end are
        // |c| <= r A and |b| <= r (1 / T0 + T0 A), A = (S2 + T0 S1 + |S3 / T0 - S2|) / |den|
        // (S1 the sum of |dt|), so that the quick bound is at most r G with
        // G = 1 + D / T0 + A D (T0 + D); G is the largest over the ends. A denominator that
        // cancels down to little of its terms bounds nothing.
        double S2 = 0.0, S3 = 0.0, S4 = 0.0, S1 = 0.0, span = 0.0, G = 0.0;
        for (size_t p = a + 1; p < stop; p++) {
            if (p >= q0) {
                S2_[p] = S2;
                S3_[p] = S3;
                S4_[p] = S4;
                maxDt_[p] = span;
                const double T0 = t_[p] - t_[a];
                const double den = (S2 * T0 - 2.0 * S3) * T0 + S4;
                const double terms = std::fabs(S2 * T0 * T0) + 2.0 * std::fabs(S3 * T0) + S4;
                if (!(std::fabs(den) > 1e-6 * terms)) {
                    G = HUGE_VAL;
                } else {
                    const double A = (S2 + T0 * S1 + std::fabs(S3 / T0 - S2)) /
                                     (std::fabs(den) * (1.0 - 1e-8));
                    G = std::max(G, 1.0 + span / T0 + A * span * (T0 + span));
                }
            }
            const double dt = t_[p] - t_[a];
            const double dt2 = dt * dt;
            dt_[p] = dt;
            dt2_[p] = dt2;
            S2 += dt2;
            S3 += dt2 * dt;
            S4 += dt2 * dt2;
            S1 += std::fabs(dt);
            span = std::max(span, std::fabs(dt));
        }
        return Earliest(a, q0, stop, G, q0,
                        [&](int j, size_t lim) { return ParabolaFails(j, a, q0, lim); });
    }

    // The midpoint rewrite of the parabola from a to q into record a + 1 of the window
    // buffer; false (and nothing written) when the segment does not qualify, or a coefficient
    // or a midpoint value (at the column's precision) is not finite.
    bool Rewrite(size_t a, size_t q, size_t R) {
        if (!(q > a + 4)) return false;
        const double T0 = t_[q] - t_[a];
        if (T0 > tol_.printStep || !(T0 > 0.0)) return false;
        const double m = (t_[a] + t_[q]) / 2.0;
        const double h = m - t_[a];
        // The time sums are the same for every column; the sums of each column run record
        // by record over the window's records, which nothing has rewritten from a on.
        double S2 = 0.0, S3 = 0.0, S4 = 0.0;
        for (size_t p = a + 1; p < q; p++) {
            const double dt = t_[p] - t_[a];
            const double dt2 = dt * dt;
            S2 += dt2;
            S3 += dt2 * dt;
            S4 += dt2 * dt2;
        }
        if (file_) return RewriteInFile(a, q, T0, m, h, S2, S3, S4);
        const size_t cols = size_t(columns_ > 1 ? columns_ : 1);
        p1_.resize(cols);
        p2_.resize(cols);
        ya_.resize(cols);
        mid_.resize(cols - 1);
        std::atomic<bool> finite{true};
        const double values = double(q - a) * double(columns_ - 1);
        Run([&](int j0, int j1) {
            const size_t width = size_t(j1 - j0);
            const size_t offset = 8 + size_t(j0 - 1) * sizeof(T);
            std::vector<T> row(width);
            double* P1 = p1_.data() + j0;
            double* P2 = p2_.data() + j0;
            double* ya = ya_.data() + j0;
            const unsigned char* block = buf_ + offset;
            LoadBlock(row.data(), block + a * R_, block + (a + 1) * R_, width * sizeof(T), around_);
            for (size_t k = 0; k < width; k++) {
                ya[k] = double(row[k]);
                P1[k] = P2[k] = 0.0;
            }
            for (size_t p = a + 1; p < q; p++) {
                const double dt = t_[p] - t_[a];
                Accumulate(reinterpret_cast<const T*>(block + p * R_), width, ya, dt, dt * dt, P1,
                           P2, around_, block + (p + 1) * R_);
            }
            LoadBlock(row.data(), block + q * R_, nullptr, width * sizeof(T), around_);
            bool allFinite = true;
            for (size_t k = 0; k < width; k++) {
                const double Y = double(row[k]) - ya[k];
                const double c =
                    (P2[k] - T0 * P1[k] - (S3 / T0 - S2) * Y) / ((S2 * T0 - 2.0 * S3) * T0 + S4);
                const double b = Y / T0 - T0 * c;
                const T mid = T(ya[k] + b * h + c * h * h);
                // A midpoint that the column's precision cannot hold is not used either.
                if (!std::isfinite(c) || !std::isfinite(b) || !std::isfinite(mid)) allFinite = false;
                mid_[size_t(j0 - 1) + k] = mid;
            }
            if (!allFinite) finite = false;
        }, int(std::min(values / kValuesPerSlot, double(kMaxThreads))) + 1);
        if (!finite) return false;
        // The midpoint record is read again only when the window is written.
        unsigned char* midpoint = buf_ + (a + 1) * R + 8;
        if (around_) {
            StreamBlock(midpoint, mid_.data(), mid_.size());
            StoresDone();
        } else {
            std::memcpy(midpoint, mid_.data(), mid_.size() * sizeof(T));
        }
        Window<T> w{buf_, R};
        w.setT(a + 1, -m);  // the quadratic-segment marker
        return true;
    }

private:
    // Rewrite for a window in a record file: the same sums, taken block by block of records,
    // and the midpoint record written in place.
    bool RewriteInFile(size_t a, size_t q, double T0, double m, double h, double S2, double S3,
                       double S4) {
        const size_t cols = size_t(columns_ > 1 ? columns_ : 1);
        p1_.assign(cols, 0.0);
        p2_.assign(cols, 0.0);
        // The anchor's values as the file holds them (each one exact as a double), column j
        // at j - 1.
        // The anchor and the end record are read into the blocks' buffer, which the sums'
        // blocks have done with by the time the end record is read.
        anchor_.resize(cols - 1);
        if (rows_.size() < R_) rows_.resize(R_);
        file_->Read(a, 1, rows_.data());
        if (cols > 1) std::memcpy(anchor_.data(), rows_.data() + 8, (cols - 1) * sizeof(T));
        // Each block is shared out by its own size.
        EachBlock(a + 1, q, [&](const unsigned char* rows, size_t first, size_t count) {
            const int slots = SharesOf(double(count) * double(columns_ - 1), kMaxThreads);
            Run([&](int j0, int j1) {
                const size_t width = size_t(j1 - j0);
                const size_t offset = 8 + size_t(j0 - 1) * sizeof(T);
                for (size_t i = 0; i < count; i++) {
                    const double dt = t_[first + i] - t_[a];
                    Accumulate(reinterpret_cast<const T*>(rows + i * R_ + offset), width,
                               anchor_.data() + (j0 - 1), dt, dt * dt, p1_.data() + j0,
                               p2_.data() + j0, false, nullptr);
                }
            }, slots);
        });
        // The midpoint record takes the place of the end record's values, one by one.
        unsigned char* record = rows_.data();
        file_->Read(q, 1, record);
        auto value = [&](int j) {
            T v;
            std::memcpy(&v, record + 8 + size_t(j - 1) * sizeof(T), sizeof v);
            return v;
        };
        for (int j = 1; j < columns_; j++) {
            const size_t k = size_t(j);
            const double ya = double(anchor_[k - 1]);
            const double Y = double(value(j)) - ya;
            const double c = (p2_[k] - T0 * p1_[k] - (S3 / T0 - S2) * Y) /
                             ((S2 * T0 - 2.0 * S3) * T0 + S4);
            const double b = Y / T0 - T0 * c;
            if (!std::isfinite(c) || !std::isfinite(b)) return false;
            const T mid = T(ya + b * h + c * h * h);
            if (!std::isfinite(mid)) return false;
            std::memcpy(record + 8 + (k - 1) * sizeof(T), &mid, sizeof mid);
        }
        const double marker = -m;  // the quadratic-segment marker
        std::memcpy(record, &marker, sizeof marker);
        file_->Write(a + 1, 1, record);
        return true;
    }

    static constexpr int kThreadedColumns = 1024;
    // Candidate ends that the column of the last segment's end is searched alone.
    static constexpr size_t kHotHorizon = 24;
    // Candidate ends times columns that one more worker of a search gets at least.
    static constexpr double kTestsPerSlot = 2048.0;
    // Values of a midpoint rewrite or a copy that one more worker gets at least.
    static constexpr double kValuesPerSlot = 65536.0;
    // The search factor below which the columns are copied with the window's measure.
    static constexpr double kLikelyFactor = 64.0;

    // A column's copied values, indexed by record.
    struct ColumnView {
        const T* values;
        size_t lo;  // the record of values[0]
        T operator[](size_t i) const { return values[i - lo]; }
    };
    ColumnView Column(int j) const { return {data_ + size_t(slot_[size_t(j)]) * stride_, lo_}; }

    // Runs body(first column, end column) on every slot's block of the data columns.
    template <typename Body>
    void Run(Body body, int slots = 0) {
        const int data = columns_ - 1;
        if (data <= 0) return;
        if (slots <= 0 || slots > slots_) slots = slots_;
        if (slots <= 1) {
            body(1, columns_);
            return;
        }
        const std::function<void(int)> job = [&](int slot) {
            const int j0 = 1 + int(int64_t(data) * slot / slots);
            const int j1 = 1 + int(int64_t(data) * (slot + 1) / slots);
            body(j0, j1);
        };
        Workers().Run(slots, job);
    }

    // Copies the columns order_[0 .. count-1] out of the window's records (in groups of
    // neighbours that share cache lines) unless they are copied already. Later searches read
    // only the records from their anchor on, which no midpoint rewrite has touched.
    void Copied(size_t count) {
        if (count <= copiedUpTo_) return;
        std::vector<size_t> groups;
        for (size_t k = copiedUpTo_; k < count; k++) {
            const size_t g = size_t(order_[k] - 1) / kGroup;
            if (groupCopied_[g]) continue;
            groupCopied_[g] = 1;
            CopyGroup(g, buf_, 0, n_);
        }
        copiedUpTo_ = std::max(copiedUpTo_, count);
    }

    // Copies the columns of the groups out of the window's records, shared out among the
    // slots.
    void CopyGroups(const std::vector<size_t>& groups) {
        if (groups.empty()) return;
        const double values = double(groups.size()) * double(kGroup) * double(n_);
        const int slots = int(std::min(values / kValuesPerSlot, double(kMaxThreads))) + 1;
        RunOver(groups.size(), [&](size_t k0, size_t k1) {
            for (size_t k = k0; k < k1; k++) CopyGroup(groups[k], buf_, 0, n_);
        }, slots);
    }

    // ---- The copy of a window in a record file ----
    //
    // The copy holds the columns order_[0 .. held_-1] over a stretch of records from an
    // anchor on, as many records as StreamedColumnBytes has room for (at least
    // kBlockRecords): a window whose columns all move is never copied whole. A search that
    // runs on past the stretch is taken again over the columns in slices, each slice over
    // all the records the search may look at (see SliceSearch).

    // The held columns become at least order_[0 .. count-1] (at least twice as many as
    // before, so that they are rarely widened); the stretch is then refilled.
    void Held(size_t count) {
        if (count <= held_) return;
        held_ = std::min(order_.size(), std::max(count, 2 * held_));
        heldColumns_.assign(order_.begin(), order_.begin() + ptrdiff_t(held_));
        std::sort(heldColumns_.begin(), heldColumns_.end());
        const size_t perRecord = held_ * sizeof(T);
        const size_t fits = StreamedColumnBytes / std::max<size_t>(perRecord, 1);
        room_ = std::min(std::max(fits, kBlockRecords), std::max<size_t>(n_, 1));
        filled_ = false;
    }

    // Copies the columns cols (ascending) of the records r0 .. r1-1 of the record file, column
    // k from data_ + k x stride on, shared out among the slots block by block of records.
    void Fill(const std::vector<int>& cols, size_t r0, size_t r1, size_t stride) {
        data_ = ColumnsOf<T>(s_, std::max(cols.size() * stride, held_ * room_), false);
        for (size_t k = 0; k < cols.size(); k++) slot_[size_t(cols[k])] = int(k);
        stride_ = stride;
        lo_ = r0;
        hi_ = r1;
        if (cols.empty() || r1 <= r0) return;
        // The columns' bytes of a record, in spans (neighbours closer than a page joined).
        std::vector<std::pair<size_t, size_t>> spans;
        size_t spanBytes = 0;
        for (const int j : cols) {
            const size_t b0 = 8 + size_t(j - 1) * sizeof(T), b1 = b0 + sizeof(T);
            if (!spans.empty() && b0 <= spans.back().second + 4096) {
                spanBytes += b1 - spans.back().second;
                spans.back().second = b1;
            } else {
                spans.emplace_back(b0, b1);
                spanBytes += b1 - b0;
            }
        }
        // Whole records, unless the spans are a small part of them (a read costs about as
        // much as copying 8 KB).
        const bool whole = spanBytes + spans.size() * 8192 >= R_;
        const size_t block = file_->BlockRecords();
        if (rows_.size() < block * R_) rows_.resize(block * R_);
        for (size_t i = r0; i < r1; i += block) {
            const size_t count = std::min(block, r1 - i);
            if (whole) {
                file_->Read(i, count, rows_.data());
            } else {
                for (size_t k = 0; k < count; k++)
                    for (const auto& span : spans)
                        file_->ReadPart(i + k, span.first, span.second - span.first,
                                        rows_.data() + k * R_ + span.first);
            }
            // Each block is shared out by its own size.
            const double values = double(cols.size()) * double(count);
            RunOver(cols.size(), [&](size_t k0, size_t k1) {
                T* out = data_ + (i - r0);
                for (size_t r = 0; r < count; r++) {
                    const unsigned char* row = rows_.data() + r * R_ + 8;
                    for (size_t k = k0; k < k1; k++)
                        std::memcpy(out + k * stride + r, row + size_t(cols[k] - 1) * sizeof(T),
                                    sizeof(T));
                }
            }, SharesOf(values, kMaxThreads));
        }
    }

    // The held columns from record a on, as far as the room goes.
    void FillFrom(size_t a) {
        Fill(heldColumns_, a, std::min(n_, a + room_), room_);
        filled_ = true;
    }

    // Runs body(records, index of the first, count) over the window's records first .. end-1
    // of the record file, a block at a time.
    template <typename Body>
    void EachBlock(size_t first, size_t end, Body body) {
        const size_t block = file_->BlockRecords();
        if (rows_.size() < block * R_) rows_.resize(block * R_);
        for (size_t i = first; i < end; i += block) {
            const size_t count = std::min(block, end - i);
            file_->Read(i, count, rows_.data());
            body(rows_.data(), i, count);
        }
    }

    // Copies the columns of group g out of `count` records (from the window's record
    // `first` on, at `rows`).
    void CopyGroup(size_t g, const unsigned char* rows, size_t first, size_t count) {
        const int j0 = 1 + int(g * kGroup);
        const int j1 = std::min(columns_, j0 + int(kGroup));
        const size_t width = size_t(j1 - j0);
        T* column = data_ + size_t(j0 - 1) * n_ + first;
        const unsigned char* value = rows + 8 + size_t(j0 - 1) * sizeof(T);
        // A group is a line or two of each record: they are fetched some records ahead.
        constexpr size_t kRowsAhead = 8;
        for (size_t i = 0; i < count; i++) {
            if (around_ && i + kRowsAhead < count) {
                const unsigned char* ahead = value + (i + kRowsAhead) * R_;
                _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_NTA);
                _mm_prefetch(reinterpret_cast<const char*>(ahead + width * sizeof(T) - 1), _MM_HINT_NTA);
            }
            T row[kGroup];
            std::memcpy(row, value + i * R_, width * sizeof(T));
            for (size_t c = 0; c < width; c++) column[c * n_ + i] = row[c];
        }
    }

    // The number of columns, first in order_, that a search of factor X must look at.
    size_t Searched(double X) const {
        if (!std::isfinite(X)) return order_.size();
        // A column whose key is at least X cannot fail anywhere in the search.
        return size_t(std::lower_bound(order_.begin(), order_.end(), X,
                                       [&](int j, double x) { return key_[size_t(j - 1)] < x; }) -
                      order_.begin());
    }

    // Runs body(first, end) on every slot's share of the positions 0 .. count-1.
    template <typename Body>
    void RunOver(size_t count, Body body, int slots) {
        if (count == 0) return;
        if (slots > slots_) slots = slots_;
        if (size_t(slots) > count) slots = int(count);
        if (slots <= 1) {
            body(size_t(0), count);
            return;
        }
        const std::function<void(int)> job = [&](int slot) {
            body(size_t(uint64_t(count) * uint64_t(slot) / uint64_t(slots)),
                 size_t(uint64_t(count) * uint64_t(slot + 1) / uint64_t(slots)));
        };
        Workers().Run(slots, job);
    }

    // The smallest first failure over all columns, each column searched below the best
    // found so far; the column that gave it is tried first next time. Columns whose key
    // is at least X cannot fail before `stop` and are not searched. No column fails before
    // `first`: a failure there ends the search.
    template <typename Fails>
    size_t Earliest(size_t a, size_t from, size_t stop, double X, size_t first, Fails fails) {
        const int data = columns_ - 1;
        if (data <= 0) return stop;
        const size_t searched = Searched(X);
        if (searched == 0) return stop;
        if (!file_) {
            Copied(searched);
            return Search(order_.data(), searched, from, stop, X, first, true, fails);
        }
        // A search looks at the records from its anchor on. The stretch is filled again
        // from the anchor when it does not hold the anchor and the first end, or when it
        // ends short of the search's end with less than half its room left.
        Held(searched);
        const size_t reach = std::min(n_, a + room_);
        bool usable = filled_ && lo_ <= a && from < hi_;
        if ((!usable || (hi_ < std::min(stop, reach) && hi_ - a < room_ / 2)) && from < reach) {
            FillFrom(a);
            usable = true;
        }
        if (usable) {
            // A failure within the stretch is the earliest one of the whole search.
            size_t end = std::min(stop, hi_);
            size_t f = Search(order_.data(), searched, from, end, X, first, true, fails);
            if (f < end || end == stop) return f;
            if (hi_ < reach) {
                FillFrom(a);
                end = std::min(stop, hi_);
                f = Search(order_.data(), searched, from, end, X, first, true, fails);
                if (f < end || end == stop) return f;
            }
        }
        return SliceSearch(a, from, stop, X, searched, first, fails);
    }

    // Earliest over the columns order_[0 .. searched-1] of a window in a record file whose
    // search runs on past the stretch: the columns are taken in slices (neighbours in the
    // records together), each copied over the records from a up to the earliest failure
    // found so far. The column that ended the last segment usually ends this one: it is
    // searched alone first, so that the slices of the others copy only the records up to
    // its failure and are the wider for it.
    template <typename Fails>
    size_t SliceSearch(size_t a, size_t from, size_t stop, double X, size_t searched,
                       size_t first, Fails fails) {
        std::vector<int> columns(order_.begin(), order_.begin() + ptrdiff_t(searched));
        std::sort(columns.begin(), columns.end());
        size_t best = stop;
        std::vector<int> slice;
        const int hot = s_.hot;
        const bool hotFirst = hot >= 1 && std::binary_search(columns.begin(), columns.end(), hot);
        if (hotFirst) {
            slice.assign(1, hot);
            Fill(slice, a, best, best - a);
            best = Search(slice.data(), 1, from, best, X, first, false, fails);
        }
        for (size_t k = 0; k < columns.size() && best > first;) {
            const size_t width = std::max<size_t>(1, held_ * room_ / (best - a));
            slice.clear();
            for (; k < columns.size() && slice.size() < width; k++)
                if (!hotFirst || columns[k] != hot) slice.push_back(columns[k]);
            if (slice.empty()) break;
            Fill(slice, a, best, best - a);
            best = Search(slice.data(), slice.size(), from, best, X, first, false, fails);
        }
        // The stretch of the held columns is filled again by the next search.
        filled_ = false;
        for (size_t k = 0; k < heldColumns_.size(); k++) slot_[size_t(heldColumns_[k])] = int(k);
        return best;
    }

    // The smallest first failure over the columns cols[0 .. count-1] below `stop`; with
    // hotFirst (cols: the columns whose keys are below X) the column that ended the last
    // segment is searched first.
    template <typename Fails>
    size_t Search(const int* cols, size_t count, size_t from, size_t stop, double X,
                  size_t first, bool hotFirst, Fails fails) {
        const size_t searched = count;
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
        // The column that ended the last segment usually ends this one: it is searched
        // first and alone, so that the others are searched only up to its failure. With
        // workers to share the others it is searched alone only a little way, and again
        // with the others when it does not fail there: alone it could run on far past where
        // another column fails, with every worker waiting.
        int hot = hotFirst && s_.hot >= 1 && s_.hot < columns_ ? s_.hot : 0;
        if (hot && !(key_[size_t(hot - 1)] < X)) hot = 0;
        if (hot) {
            const size_t horizon = slots_ > 1 ? std::min(stop, from + kHotHorizon) : stop;
            const size_t f = fails(hot, horizon);
            if (f < horizon) {
                best.store(f);
                bestColumn.store(hot);
            } else if (horizon < stop) {
                hot = 0;
            }
        }
        // The others could not fail earlier than the hot column did.
        if (hot && best.load() <= first) {
            s_.hot = hot;
            return best.load();
        }
        auto rest = [&](size_t k0, size_t k1) {
            size_t local = best.load(std::memory_order_relaxed);
            for (size_t k = k0; k < k1; k++) {
                const int j = cols[k];
                if (j != hot) visit(j, local);
            }
        };
        // A short search is shared out among fewer workers (or none): each gets enough
        // candidate ends times columns to be worth its waking.
        const size_t ends = best.load() > from ? best.load() - from : 0;
        const double tests = double(ends + 1) * double(searched);
        RunOver(searched, rest, int(std::min(tests / kTestsPerSlot, double(kMaxThreads))) + 1);
        if (const int j = bestColumn.load()) s_.hot = j;
        return best.load();
    }

    // The first end e in [e0, limit) at which the line from a to e misses a record of column
    // j; limit when it misses none.
    size_t LineFails(int j, size_t a, size_t e0, size_t limit) const {
        const ColumnView y = Column(j);
        const double ta = t_[a], ya = double(y[a]);
        const double rel = tol_.rel, abs = tol_.Abs(size_t(j));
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
                if (Within(bound, FitTolerance(minY, rel, abs))) {
                    // The newest record joins the margin of the reference slope.
                    if (haveReference) {
                        const double yp = double(y[e - 1]);
                        margin = std::min(margin, FitTolerance(yp, rel, abs) -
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
                        const double tol = FitTolerance(yp, rel, abs);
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
                const double tol = FitTolerance(yp, rel, abs);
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
        const ColumnView y = Column(j);
        const double ya = double(y[a]);
        const double rel = tol_.rel, abs = tol_.Abs(size_t(j));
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
            if (!Within(bound, FitTolerance(minY, rel, abs))) {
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
                        const double tol = FitTolerance(yp, rel, abs);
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
                        const double tol = FitTolerance(yp, rel, abs);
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
                margin = std::min(margin, FitTolerance(yp, rel, abs) -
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
    T* data_;
    unsigned char* buf_;
    size_t R_;
    RecordFile* file_;                // null: the records are in buf_
    std::vector<unsigned char> rows_;  // a block of records read from file_
    const double* t_ = nullptr;
    int slots_ = 1;
    std::vector<double> dt_, dt2_, S2_, S3_, S4_, maxDt_, maxT_;
    std::vector<T> mid_;  // the values of a midpoint record, column j at j - 1
    std::vector<double>& key_;  // per data column (j - 1), see QuietKey
    bool around_;               // the window goes around the caches
    std::vector<int> order_;   // the data columns by key
    // Columns are copied in groups of neighbours (a cache line of values).
    static constexpr size_t kGroup = 64 / sizeof(T);
    std::vector<char> groupCopied_;
    size_t copiedUpTo_ = 0;    // order_[0 .. copiedUpTo_-1] are copied
    // Where column j's copied values lie: from data_ + slot_[j] x stride_ on, record lo_ first
    // (a window in memory: all of its records, lo_ = 0).
    std::vector<int> slot_;
    size_t stride_ = 0;
    size_t lo_ = 0;
    // A window in a record file: the held columns (ascending), the records of the stretch
    // they are copied over (lo_ .. hi_-1, while filled_) and its room in records.
    std::vector<int> heldColumns_;
    size_t held_ = 0;
    size_t hi_ = 0;
    size_t room_ = 0;
    bool filled_ = false;
    // The fewest records a stretch has room for: the anchor and the records of the shortest
    // line.
    static constexpr size_t kBlockRecords = 3;
    std::vector<double> p1_, p2_, ya_;
    std::vector<T> anchor_;  // a rewrite in a record file: the anchor's values
};

// The records 1 .. n-2 that the ringing filter leaves alone: a time that runs backwards, or
// a breakpoint of the circuit. The breakpoint test keeps a cursor in the circuit, so it is
// asked in record order on the simulation thread.
template <typename Time>
void RingingStill(sCKTcircuit* ckt, size_t n, Time time, std::vector<char>* still) {
    still->assign(n, 0);
    for (size_t i = 1; i + 1 < n; i++) {
        const double ti = time(i);
        (*still)[i] = time(i - 1) > ti || IsBreakedPoint(ckt, Real(ti + double(StartTime)));
    }
}

// The filter's formula for one record, from the unfiltered values of it and its neighbours;
// a result that is not a number leaves the value as it was. The vector forms do the same
// operations in the same order, two columns at a time.
template <typename T>
void FilterOne(const T* before, const T* here, const T* next, T* out, size_t k, double ti,
               double t2, double span) {
    const double y2 = double(next[k]);
    const double sl = (y2 - double(before[k])) / span;
    const double v = (sl * ti + y2 - sl * t2 + double(here[k])) / 2.0;
    out[k] = std::isnan(v) ? here[k] : T(v);
}

// (sl ti + y2 - sl t2 + y) / 2 with sl = (y2 - y0) / span, for two columns.
inline __m128d FilterPair(__m128d y0, __m128d y, __m128d y2, __m128d ti, __m128d t2,
                          __m128d span) {
    const __m128d sl = _mm_div_pd(_mm_sub_pd(y2, y0), span);
    const __m128d sum = _mm_add_pd(_mm_sub_pd(_mm_add_pd(_mm_mul_pd(sl, ti), y2), _mm_mul_pd(sl, t2)), y);
    // Halving by a multiplication is exact as the division is.
    return _mm_mul_pd(sum, _mm_set1_pd(0.5));
}

// FilterPair four columns wide, where the processor has the lanes: each lane's operations
// are those of a pair's, so the bits are the same.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256d FilterQuad(__m256d y0, __m256d y,
                                                                     __m256d y2, __m256d ti,
                                                                     __m256d t2, __m256d span) {
    const __m256d sl = _mm256_div_pd(_mm256_sub_pd(y2, y0), span);
    const __m256d sum = _mm256_add_pd(
        _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(sl, ti), y2), _mm256_mul_pd(sl, t2)), y);
    return _mm256_mul_pd(sum, _mm256_set1_pd(0.5));
}

// The columns k, k + 1, ... of FilterRecord four at a time; returns the first column left.
[[gnu::target("avx2")]] size_t FilterQuads(const float* before, const float* here,
                                           const float* next, float* out, size_t width,
                                           double ti, double t2, double span) {
    const __m256d vti = _mm256_set1_pd(ti), vt2 = _mm256_set1_pd(t2);
    const __m256d vspan = _mm256_set1_pd(span);
    size_t k = 0;
    for (; k + 4 <= width; k += 4) {
        const __m128 h = _mm_loadu_ps(here + k);
        const __m128 f = _mm256_cvtpd_ps(FilterQuad(
            _mm256_cvtps_pd(_mm_loadu_ps(before + k)), _mm256_cvtps_pd(h),
            _mm256_cvtps_pd(_mm_loadu_ps(next + k)), vti, vt2, vspan));
        const __m128 nan = _mm_cmpunord_ps(f, f);
        _mm_storeu_ps(out + k, _mm_or_ps(_mm_and_ps(nan, h), _mm_andnot_ps(nan, f)));
    }
    return k;
}

[[gnu::target("avx2")]] size_t FilterQuads(const double* before, const double* here,
                                           const double* next, double* out, size_t width,
                                           double ti, double t2, double span) {
    const __m256d vti = _mm256_set1_pd(ti), vt2 = _mm256_set1_pd(t2);
    const __m256d vspan = _mm256_set1_pd(span);
    size_t k = 0;
    for (; k + 4 <= width; k += 4) {
        const __m256d h = _mm256_loadu_pd(here + k);
        const __m256d v = FilterQuad(_mm256_loadu_pd(before + k), h, _mm256_loadu_pd(next + k),
                                     vti, vt2, vspan);
        const __m256d nan = _mm256_cmp_pd(v, v, _CMP_UNORD_Q);
        _mm256_storeu_pd(out + k, _mm256_blendv_pd(v, h, nan));
    }
    return k;
}

const bool kFilterQuads = ProcessorHasAvx2();

void FilterRecord(const float* before, const float* here, const float* next, float* out,
                  size_t width, double ti, double t2, double span) {
    if (kFilterQuads) {
        const size_t k = FilterQuads(before, here, next, out, width, ti, t2, span);
        for (size_t i = k; i < width; i++) FilterOne(before, here, next, out, i, ti, t2, span);
        return;
    }
    const __m128d vti = _mm_set1_pd(ti), vt2 = _mm_set1_pd(t2), vspan = _mm_set1_pd(span);
    size_t k = 0;
    for (; k + 4 <= width; k += 4) {
        const __m128 b = _mm_loadu_ps(before + k), h = _mm_loadu_ps(here + k), n = _mm_loadu_ps(next + k);
        const __m128 lo = _mm_cvtpd_ps(
            FilterPair(_mm_cvtps_pd(b), _mm_cvtps_pd(h), _mm_cvtps_pd(n), vti, vt2, vspan));
        const __m128 hi = _mm_cvtpd_ps(FilterPair(_mm_cvtps_pd(_mm_movehl_ps(b, b)),
                                                  _mm_cvtps_pd(_mm_movehl_ps(h, h)),
                                                  _mm_cvtps_pd(_mm_movehl_ps(n, n)), vti, vt2, vspan));
        const __m128 f = _mm_movelh_ps(lo, hi);
        // A double that is not a number stays one as a float, and only then.
        const __m128 nan = _mm_cmpunord_ps(f, f);
        _mm_storeu_ps(out + k, _mm_or_ps(_mm_and_ps(nan, h), _mm_andnot_ps(nan, f)));
    }
    for (; k < width; k++) FilterOne(before, here, next, out, k, ti, t2, span);
}

void FilterRecord(const double* before, const double* here, const double* next, double* out,
                  size_t width, double ti, double t2, double span) {
    const __m128d vti = _mm_set1_pd(ti), vt2 = _mm_set1_pd(t2), vspan = _mm_set1_pd(span);
    size_t k = kFilterQuads ? FilterQuads(before, here, next, out, width, ti, t2, span) : 0;
    for (; k + 2 <= width; k += 2) {
        const __m128d h = _mm_loadu_pd(here + k);
        const __m128d v = FilterPair(_mm_loadu_pd(before + k), h, _mm_loadu_pd(next + k), vti, vt2, vspan);
        const __m128d nan = _mm_cmpunord_pd(v, v);
        _mm_storeu_pd(out + k, _mm_or_pd(_mm_and_pd(nan, h), _mm_andnot_pd(nan, v)));
    }
    for (; k < width; k++) FilterOne(before, here, next, out, k, ti, t2, span);
}

// The ringing filter in place over the columns j0 .. j1-1: each record's unfiltered values
// are kept in a ring of three, so that every formula reads what the window held before the
// filter. The columns are independent of one another; the times are never changed.
//
// With a measure, the same pass takes the measure of the block over the records that the
// segment scan sees afterwards: `first` (the scan's record 0) and the filtered records 1 ..
// n-2; the last record is withheld from the scan.
template <typename T>
void FilterRinging(unsigned char* records, size_t n, size_t R, const char* still, int j0,
                   int j1, const unsigned char* first = nullptr,
                   ColumnMeasure<T>* measure = nullptr) {
    if (n == 0 || j1 <= j0) return;
    const size_t width = size_t(j1 - j0);
    const size_t bytes = width * sizeof(T);
    const size_t offset = 8 + size_t(j0 - 1) * sizeof(T);
    std::vector<T> ring(3 * width), out(width);
    auto original = [&](size_t i) { return ring.data() + (i % 3) * width; };
    auto block = [&](size_t i) { return records + i * R + offset; };
    const bool around = AroundCaches(n * R);
    auto load = [&](size_t i) {
        LoadBlock(original(i), block(i), i + 1 < n ? block(i + 1) : nullptr, bytes, around);
    };
    Window<T> w{records, R};
    load(0);
    if (n >= 2) load(1);
    if (measure) measure->Take(first + offset);
    for (size_t i = 1; i + 1 < n; i++) {
        // Record i + 1 takes the place of record i - 2, which no formula reads any more.
        load(i + 1);
        if (still[i]) {
            if (measure) measure->Take(reinterpret_cast<const unsigned char*>(original(i)));
            continue;
        }
        const T* before = original(i - 1);
        const T* here = original(i);
        const T* next = original(i + 1);
        const double ti = w.t(i), t0 = w.t(i - 1), t2 = w.t(i + 1);
        const double span = t2 - t0;
        FilterRecord(before, here, next, out.data(), width, ti, t2, span);
        // The filtered values are read again only by later passes.
        if (around)
            StreamBlock(block(i), out.data(), width);
        else
            std::memcpy(block(i), out.data(), bytes);
        if (measure) measure->Take(reinterpret_cast<const unsigned char*>(out.data()));
    }
    // The end's ringing: the last record takes the mean of the last two where the last three
    // zigzag, unless the middle one is a breakpoint or a wave's arrival, where a corner is
    // the solution's own (a wave arriving at a line's open end peaks there).
    if (n >= 4 && !still[n - 2]) {
        const T* first3 = original(n - 3);
        const T* second = original(n - 2);
        // The last record is not changed by the loop above.
        const T* last = original(n - 1);
        for (size_t k = 0; k < width; k++) {
            const int j = j0 + int(k);
            const double y0 = double(first3[k]), y1 = double(second[k]), y2 = double(last[k]);
            const double m = (y0 + y1 + y2) / 3.0;
            if ((y0 - m > 0 && y1 - m < 0 && y2 - m > 0) || (y0 - m < 0 && y1 - m > 0 && y2 - m < 0))
                w.setY(n - 1, j, (y1 + y2) / 2.0);
        }
    }
    StoresDone();
}

// The filter over all data columns, shared out among the column workers when there are
// many. With keys (and the scan's record 0, `first`), the keys of the columns for the segment
// scan are taken on the way (see FilterRinging).
template <typename T>
void FilterRingingWindow(unsigned char* records, int columns, size_t n, size_t R,
                         const char* still, const unsigned char* first = nullptr,
                         const Tolerances* tol = nullptr, double* keys = nullptr) {
    const int data = columns - 1;
    if (data <= 0) return;
    auto body = [&](int j0, int j1) {
        if (!keys) {
            FilterRinging<T>(records, n, R, still, j0, j1);
            return;
        }
        ColumnMeasure<T> measure(j0, j1);
        FilterRinging<T>(records, n, R, still, j0, j1, first, &measure);
        measure.Keys(*tol, keys);
    };
    const int slots = data >= 1024 ? std::clamp(std::min(Processors(), data / 512), 1, kMaxThreads) : 1;
    if (slots <= 1) {
        body(1, columns);
        return;
    }
    const std::function<void(int)> job = [&](int slot) {
        const int j0 = 1 + int(int64_t(data) * slot / slots);
        const int j1 = 1 + int(int64_t(data) * (slot + 1) / slots);
        body(j0, j1);
    };
    Workers().Run(slots, job);
}

template <typename T>
void AntiTrapRing(sCKTcircuit* ckt, unsigned char* records, size_t bytes, int columns,
                  size_t n, size_t R) {
    // The filter keeps no copy of the window between calls: a null circuit has nothing to
    // release.
    if (!ckt || n == 0 || bytes < n * R) return;
    const Window<T> in{records, R};
    std::vector<char> still;
    RingingStill(ckt, n, [&](size_t i) { return in.t(i); }, &still);
    FilterRinging<T>(records, n, R, still.data(), 1, columns);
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
            if (s.keep[i] == '1') std::memcpy(s.msg + R * k++, s.window + R * i, R);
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

// One window step, apart from the plot: what it needs of the plot and of the writer's
// globals is copied in, what it changes comes out, so that it may run away from the
// simulation thread.
struct WindowStep {
    unsigned char* buf = nullptr;  // the window's n records, room for n + 3
    bool frontFree = false;        // a free record lies in front of buf
    size_t n = 0;
    size_t R = 0;
    int columns = 0;
    FILE* fp = nullptr;
    int64_t windowPos = 0;         // the file position of record 0
    int64_t pointPos = 0;          // the point-count field
    uint64_t pointCount = 0;
    int compressMode = 0;
    bool antiRing = false;
    bool laterStepFirst = false;
    bool finalFlush = false;
    double offset = 0.0;           // written with the count
    bool quietWrites = false;      // a short write is noted, not raised
    Tolerances tol;
    std::vector<char> still;       // anti-ringing: the records the filter leaves alone
    // Raised to 1 (and notified) once the window's last record to be written is final.
    std::atomic<int>* stage = nullptr;
    const unsigned char* lastRecord = nullptr;  // that record, from then on
    // Between the scan and the write-back: the records, their number and how much the
    // count changes besides the dropped records.
    unsigned char* scanned = nullptr;
    size_t scannedRecords = 0;
    uint64_t countChange = 0;      // modulo 2^64
    bool skipFirst = false;        // record 0 stays in the file as it is
    // Results.
    unsigned char* window = nullptr;  // where the window's records ended up
    uint64_t newPointCount = 0;
    int64_t newWindowPos = 0;
    int64_t end = 0;
    size_t kept = 0;
    size_t failedBytes = 0;        // the size of a short write (0: none)
};

// Writes size x count bytes: a short write raises the disk message, or, for a step away
// from the simulation thread, is noted for it and stops the step's writing.
bool StepWrite(WindowStep& w, const void* data, size_t size, size_t count) {
    if (count == 0 || size == 0) return true;
    if (!w.quietWrites) {
        Fwrite(data, size, count, w.fp);
        return true;
    }
    if (w.failedBytes) return false;
    if (std::fwrite(data, size, count, w.fp) < count) {
        w.failedBytes = size * count;
        return false;
    }
    return true;
}

// Marks the records of the window that its segments keep (s.keep) and rewrites the midpoint
// records of its parabolic segments.
template <typename T>
void ScanSegments(const WindowStep& w, Scratch& s, SegmentScan<T>& scan, size_t n) {
    const size_t R = w.R;
    size_t a = 0, e = 1;
    while (e < n) {
        const size_t e0 = e;
        e = scan.LineEnd(a, e0);
        for (size_t k = e0; k < e; k++) s.keep[k - 1] = '0';
        const size_t lastLinear = e > e0 ? e - 1 : e0;
        if (w.compressMode == 2) {
            const size_t limit = w.antiRing ? n - 1 : n;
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

// The window step's work in memory: the ringing filter and the segment scan. Nothing of it
// depends on where the window lies in the file or on the plot's counts.
template <typename T>
void ScanWindow(WindowStep& w, Scratch& s) {
    const size_t R = w.R;
    const int columns = w.columns;
    size_t n = w.n;
    unsigned char* buf = w.buf;
    uint64_t pointCount = 0;
    ReserveKeep(s, n);

    bool measured = false;
    if (w.antiRing) {
        if (!s.haveTail) {
            s.tailA.assign(buf + (n - 2) * R, buf + n * R);
        } else {
            s.head.assign(buf, buf + R);
            s.tailA.assign(buf + (n - 2) * R, buf + n * R);
            // The previous window's last two unfiltered records go in front of the rest.
            if (w.frontFree) {
                buf -= R;
            } else {
                std::memmove(buf + R, buf, n * R);
            }
            std::memcpy(buf, s.tailB.data(), 2 * R);
            n++;
            pointCount++;
        }
        // The segment scan sees record 0 as it is once the head is back, and the filtered
        // records up to the withheld one: the filter takes their measure on its way.
        measured = w.compressMode != 0 && n > 2 && columns > 1;
        if (measured) s.keys.resize(size_t(columns - 1));
        FilterRingingWindow<T>(buf, columns, n, R, w.still.data(),
                               s.haveTail ? s.head.data() : buf, &w.tol,
                               measured ? s.keys.data() : nullptr);
        pointCount--;
        if (s.haveTail) std::memcpy(buf, s.head.data(), R);
        n--;  // the last filtered record is withheld until the next window
        s.withheld.assign(buf + n * R, buf + (n + 1) * R);
        s.tailB.swap(s.tailA);
        s.haveTail = true;
    }
    // The last record to be written is final now (no midpoint rewrite reaches it), and the
    // tails are left for the next window.
    w.lastRecord = buf + (n - 1) * R;
    if (w.stage) {
        w.stage->store(1, std::memory_order_release);
        w.stage->notify_all();
    }
    s.window = buf;
    s.windowRecords = n + 1;

    std::memset(s.keep, '1', n);
    if (w.compressMode != 0 && n > 1) {
        SegmentScan<T> scan(s, w.tol, columns, n, R, buf, measured);
        ScanSegments<T>(w, s, scan, n);
    }
    s.keep[0] = '1';
    s.keep[n - 1] = '1';

    w.skipFirst = false;
    if (w.laterStepFirst) {
        // Record 0 is the previous step's last record: it stays, and this step's first
        // record is written twice.
        s.keep[0] = s.keep[1] = '1';
        std::memcpy(buf, buf + R, R);
        w.skipFirst = true;
        pointCount++;
    }
    w.scanned = buf;
    w.scannedRecords = n;
    w.countChange = pointCount;
}

void FinishWrite(WindowStep& w, int64_t end, size_t kept, uint64_t newPointCount);

// Calls run(first, end) for each run of kept records among the first n of a window, in order,
// counting the dropped records between them; false as soon as a call returns false.
template <typename Run>
bool ForEachKeptRun(const char* keep, size_t n, uint64_t& dropped, Run run) {
    for (size_t i = 0; i < n;) {
        if (keep[i] != '1') {
            dropped++;
            i++;
            continue;
        }
        size_t end = i + 1;
        while (end < n && keep[end] == '1') end++;
        if (!run(i, end)) return false;
        i = end;
    }
    return true;
}

// The write-back of a scanned window: the kept records and the new count on disk.
template <typename T>
void WriteWindow(WindowStep& w, Scratch& s) {
    const size_t R = w.R;
    const size_t n = w.scannedRecords;
    unsigned char* buf = w.scanned;
    uint64_t pointCount = w.pointCount + w.countChange;
    const int64_t windowPos = w.windowPos + (w.skipFirst ? int64_t(R) : 0);

    FILE* fp = w.fp;
    fseeko(fp, off_t(windowPos), SEEK_SET);
    uint64_t dropped = 0;
    size_t kept = 0;
    // Each run of kept records goes out with one write.
    const bool written = ForEachKeptRun(s.keep, n, dropped, [&](size_t i, size_t end) {
        if (!StepWrite(w, buf + i * R, R, end - i)) return false;
        kept += end - i;
        return true;
    });
    if (!written) return;
    if (w.finalFlush && w.antiRing) {
        if (!StepWrite(w, buf + n * R, R, 1)) return;
        s.keep[n] = '1';
        s.withheld.clear();  // written: nothing is left for the end of the plot
        kept++;
        pointCount++;
    }
    w.window = buf;
    FinishWrite(w, int64_t(ftello(fp)), kept, pointCount - dropped);
}

// The step's results once its records are written up to `end`, and the new count on disk.
void FinishWrite(WindowStep& w, int64_t end, size_t kept, uint64_t newPointCount) {
    FILE* fp = w.fp;
    w.newWindowPos = end - int64_t(w.R);
    w.newPointCount = newPointCount;
    w.end = end;
    w.kept = kept;
    // The new count, at its fixed place in the header.
    char text[64];
    {
        ScopedCNumericLocale c;
        std::snprintf(text, sizeof text, "%12ld\nOffset: %25.16e", long(w.newPointCount), w.offset);
    }
    fseeko(fp, off_t(w.pointPos), SEEK_SET);
    if (!StepWrite(w, text, 1, std::strlen(text))) return;
    fseeko(fp, off_t(end), SEEK_SET);
    // A failing flush (also one inside a seek) is raised, or noted away from the simulation
    // thread, like a short write: nothing else would see it.
    if ((std::fflush(fp) != 0 || std::ferror(fp)) && !w.failedBytes) {
        if (w.quietWrites)
            w.failedBytes = kept * w.R;
        else
            RaiseShortWrite(fp, kept * w.R);
    }
}

// The window step proper, from the ringing filter to the new count on disk.
template <typename T>
void ProcessWindow(WindowStep& w, Scratch& s) {
    ScanWindow<T>(w, s);
    WriteWindow<T>(w, s);
}

// The step's copy of the plot and of the writer's globals.
void PrepareStep(sRunDesc* plot, WindowStep* w, size_t n) {
    w->n = n;
    w->R = PlotRecordSize(plot);
    w->columns = PlotColumns(plot);
    w->fp = plot->fp;
    w->windowPos = plot->windowPos;
    w->pointPos = plot->pointPos;
    w->pointCount = plot->pointCount;
    w->compressMode = plot->compressMode;
    w->antiRing = plot->antiRing != 0;
    // A stepped ordinate (SkipFreq: a single-frequency stepped plot) has one record per step.
    w->laterStepFirst = plot->laterStepFirstWindow && !SteppedOrdinate && !SkipFreq;
    plot->laterStepFirstWindow = 0;
    w->finalFlush = FinalTranFlush != 0;
    w->offset = (plot->flags & PLOT_COMPLEX) ? 0.0 : double(StartTime);
    w->tol = PlotTolerances(plot, w->columns);
    w->failedBytes = 0;
}

// The anti-ringing filter's still records of a window, on the simulation thread: the
// window as the filter will see it (after a first window, the previous window's last two
// unfiltered records take the place of the window's first).
template <typename T>
void PrepareRinging(sRunDesc* plot, WindowStep* w, const Scratch& s) {
    if (!w->antiRing) return;
    const size_t R = w->R;
    const unsigned char* buf = w->buf;
    auto at = [](const unsigned char* record) {
        double t;
        std::memcpy(&t, record, sizeof t);
        return t;
    };
    if (!s.haveTail) {
        RingingStill(plot->circuit, w->n, [&](size_t i) { return at(buf + i * R); }, &w->still);
    } else {
        const unsigned char* tail = s.tailB.data();
        RingingStill(plot->circuit, w->n + 1, [&](size_t i) {
            return i < 2 ? at(tail + i * R) : at(buf + (i - 1) * R);
        }, &w->still);
    }
}

// The plot takes in the results of a finished step.
void ApplyStep(sRunDesc* plot, const WindowStep& w) {
    plot->pointCount = plot->pointCount - w.pointCount + w.newPointCount;
    plot->windowStart = w.newPointCount - 1;
    plot->windowPos = w.newWindowPos;
    LeftOffPos = w.end;
}

template <typename T>
void Relinearize(sRunDesc* plot);

}  // namespace

// ---- Deferred output ----------------------------------------------------------------------
//
// While nothing else looks at the raw file during a transient (a batch run: no live viewer,
// no steady-state or frequency-response bookkeeping), the records of a window are gathered
// in memory instead of being written and read back, and a full window is processed on a
// thread of its own while the next one fills. At most one window is in flight besides the
// one filling. Whatever reads the file or the plot's counts first settles the output: the
// window in flight is finished and the gathered records are written where they belong, so
// that the file is then exactly what the direct path leaves.

namespace {

// The thread that runs the window steps away from the simulation thread.
class StepThread {
public:
    ~StepThread() { Stop(); }

    // Joins the thread (after its job); the next job starts it again.
    void Stop() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
        stop_ = false;
    }

    void Start(std::function<void()> job) {
        if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
        {
            std::lock_guard<std::mutex> lock(m_);
            job_ = std::move(job);
            busy_ = true;
        }
        wake_.notify_all();
    }

    void Wait() {
        std::unique_lock<std::mutex> lock(m_);
        done_.wait(lock, [this] { return !busy_; });
    }

private:
    void Loop() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(m_);
                wake_.wait(lock, [this] { return stop_ || job_; });
                if (stop_ && !job_) return;
                job = std::move(job_);
                job_ = nullptr;
            }
            job();
            {
                std::lock_guard<std::mutex> lock(m_);
                busy_ = false;
            }
            done_.notify_all();
        }
    }

    std::thread thread_;
    std::mutex m_;
    std::condition_variable wake_, done_;
    std::function<void()> job_;
    bool busy_ = false;
    bool stop_ = false;
};

StepThread& Stepper() {
    // The column workers that a step uses are made first, so that they outlive the thread
    // at exit.
    Workers();
    static StepThread thread;
    return thread;
}

// Two record buffers, each with two free records in front: the one filling and the one of
// the window in flight.
struct Deferred {
    sRunDesc* plot = nullptr;   // the plot whose records are gathered; null: direct output
    size_t R = 0;
    bool wide = false;          // double columns
    unsigned char* fill = nullptr;
    size_t fillRoom = 0;        // records
    unsigned char* spare = nullptr;
    size_t spareRoom = 0;
    size_t fileHead = 0;        // the window's first records that are in the file (0 or 1)
    size_t pending = 0;         // records gathered, from the third record of fill on
    bool append = false;        // records without windows, appended chunk by chunk
    bool inFlight = false;
    WindowStep step;
    std::atomic<int> stage{0};  // of the window in flight (see WindowStep::stage)

    // The buffers go back while no plot's records are gathered in them.
    void ReleaseIdle() {
        if (plot || inFlight) return;
        std::free(fill);
        std::free(spare);
        fill = spare = nullptr;
        fillRoom = spareRoom = 0;
    }

    // Forgets the plot; the buffers go back unless the process ends after its run.
    void Free() {
        plot = nullptr;
        pending = fileHead = 0;
        append = false;
        step = WindowStep{};
        if (ProcessEndsAfterRun) return;
        std::free(fill);
        std::free(spare);
        fill = spare = nullptr;
        fillRoom = spareRoom = 0;
    }
};

Deferred& Gathered() {
    static Deferred d;
    return d;
}

// The plot's full windows are processed in the file (see StreamsWindow): its records go to
// the file as they come.
bool LargeWindows(const sRunDesc* plot);

// Nothing but the writer looks at the file or the plot's counts while the run goes on.
bool NothingElseLooks(const sRunDesc* plot) {
    const sCKTcircuit* ckt = plot->circuit;
    return plot->fp && plot->binary && !(plot->flags & PLOT_COMPLEX) && plot->isTran && ckt &&
           !(ckt->CKTmode & (MODESTEADY | MODEFRA)) && DoMarchWaves == 0 &&
           !ActiveRawDataSet.load() && PlotRecordSize(plot) > 0;
}

// The records of a window are gathered in memory.
bool MayDefer(const sRunDesc* plot) { return NothingElseLooks(plot) && !LargeWindows(plot); }

// A complex binary plot is written as it comes, without windows: its records are appended
// chunk by chunk. So are those of a real plot whose windows are processed in the file.
bool MayAppend(const sRunDesc* plot) {
    if (!(plot->flags & PLOT_COMPLEX)) return NothingElseLooks(plot) && LargeWindows(plot);
    return plot->fp && plot->binary && DoMarchWaves == 0 && !ActiveRawDataSet.load();
}

bool StillQualifies(const Deferred& d, const sRunDesc* plot) {
    return d.plot == plot && (d.append ? MayAppend(plot) : MayDefer(plot));
}

// Waits for the window in flight and hands its results to the plot; a short write then
// raises the disk message (quiet: it is dropped, for the error path).
void FinishStep(Deferred& d, bool quiet) {
    if (!d.inFlight) return;
    Stepper().Wait();
    d.inFlight = false;
    sRunDesc* plot = d.plot;
    if (d.append && d.step.failedBytes) {
        // What the file holds is counted by the error path.
        const size_t bytes = d.step.failedBytes;
        d.pending = 0;
        d.plot = nullptr;
        if (!quiet) RaiseShortWrite(d.step.fp, bytes);
        return;
    }
    if (d.append) return;
    if (d.step.failedBytes) {
        const size_t bytes = d.step.failedBytes;
        // The plot keeps the window's start as it was; what the file holds is counted by
        // the error path. The gathered records are not written after a failed one.
        plot->windowStart = d.step.pointCount - d.step.n;
        plot->pointCount = d.step.pointCount;
        d.pending = 0;
        d.fileHead = 0;
        d.plot = nullptr;
        if (!quiet) RaiseShortWrite(d.step.fp, bytes);
        return;
    }
    ApplyStep(plot, d.step);
    d.fileHead = 1;
}

// Writes the gathered records (the window in flight first) and returns to direct output.
void SettleOutput(bool quiet) {
    WaitForRecordJob();
    Deferred& d = Gathered();
    if (!d.plot) return;
    FinishStep(d, quiet);
    sRunDesc* plot = d.plot;
    if (plot && d.pending) {
        FILE* fp = plot->fp;
        const size_t count = d.pending;
        d.pending = 0;
        d.plot = nullptr;
        // Appended records follow the last chunk written.
        if (!d.append) fseeko(fp, off_t(plot->windowPos + int64_t(d.fileHead * d.R)), SEEK_SET);
        const unsigned char* first = d.fill + 2 * d.R;
        if (quiet) {
            if (std::fwrite(first, d.R, count, fp) != count) {}
        } else {
            Fwrite(first, d.R, count, fp);
        }
    }
    d.pending = 0;
    d.plot = nullptr;
}

// Hands the full window to the step thread (wait: and waits for it). The previous window
// has been finished first: its last written record is the anchor of this one.
template <typename T>
bool CloseWhileInFlight(sRunDesc* plot);

template <typename T>
void LaunchStep(sRunDesc* plot, bool wait) {
    WaitForRecordJob();
    Deferred& d = Gathered();
    if (wait && CloseWhileInFlight<T>(plot)) return;
    FinishStep(d, false);
    if (d.plot != plot) return;  // the step failed: the error path has the plot
    const size_t R = d.R;
    const uint64_t n64 = plot->pointCount - plot->windowStart;
    if (plot->pointCount < plot->windowStart || n64 != d.fileHead + d.pending || d.fileHead > 1) {
        // Not the window this buffer holds: the direct path takes over.
        SettleOutput(false);
        Relinearize<T>(plot);
        return;
    }
    const size_t n = size_t(n64);
    if (n < 2) return;
    unsigned char* buf = d.fill + (2 - d.fileHead) * R;
    if (d.fileHead) {
        // The anchor is the last record written by the previous window step.
        FILE* fp = plot->fp;
        std::fflush(fp);
        fseeko(fp, off_t(plot->windowPos), SEEK_SET);
        if (std::fread(buf, R, 1, fp) != 1) {
            RaiseUnreadableOutput(fp);
            return;
        }
    }
    WindowStep& w = d.step;
    w.buf = buf;
    w.frontFree = true;
    w.quietWrites = !wait;
    PrepareStep(plot, &w, n);
    PrepareRinging<T>(plot, &w, ScratchOf<T>());
    // The next window fills the other buffer; its first record is this window's last
    // written one, in the file.
    std::swap(d.fill, d.spare);
    std::swap(d.fillRoom, d.spareRoom);
    d.pending = 0;
    d.fileHead = 1;
    // Until the step is finished the plot counts the window as if nothing were dropped.
    plot->windowStart = plot->pointCount - 1;
    if (wait) {
        w.stage = nullptr;
        ProcessWindow<T>(w, ScratchOf<T>());
        ApplyStep(plot, w);
        // Nothing is in flight: the next window fills this buffer again, and the other one
        // is never made while windows are taken this way.
        std::swap(d.fill, d.spare);
        std::swap(d.fillRoom, d.spareRoom);
        return;
    }
    d.inFlight = true;
    d.stage.store(0, std::memory_order_relaxed);
    w.stage = &d.stage;
    Stepper().Start([&w] { ProcessWindow<T>(w, ScratchOf<T>()); });
}

// The window that closes the gathering while another is in flight (wait = true): its anchor
// is the last record the window in flight writes, which is final as soon as that window's
// ringing filter is done, and so are the tails the ringing filter of this window needs. So
// this window is filtered and scanned meanwhile, on this thread, with scratch state of its
// own (and with the column workers whenever the window in flight leaves them); only its
// write-back waits for the window in flight. False when the window is not one of that kind
// (the plain path takes it).
template <typename T>
bool CloseWhileInFlight(sRunDesc* plot) {
    Deferred& d = Gathered();
    const WindowStep& previous = d.step;
    if (!d.inFlight || d.append || d.plot != plot || d.fileHead != 1 || previous.laterStepFirst)
        return false;
    if (plot->pointCount < plot->windowStart) return false;
    // The window's records count the same before and after the step in flight is applied.
    const uint64_t n64 = plot->pointCount - plot->windowStart;
    if (n64 != d.fileHead + d.pending || n64 < 2) return false;
    const size_t n = size_t(n64);
    const size_t R = d.R;
    for (int stage = d.stage.load(std::memory_order_acquire); stage < 1;
         stage = d.stage.load(std::memory_order_acquire))
        d.stage.wait(stage, std::memory_order_acquire);

    Scratch& present = ScratchOf<T>();
    Scratch& own = ClosingScratchOf<T>();
    // The window in flight no longer touches its tails (its scan still runs).
    own.haveTail = present.haveTail;
    own.tailB = present.tailB;
    unsigned char* buf = d.fill + R;
    std::memcpy(buf, previous.lastRecord, R);
    WindowStep w;
    w.buf = buf;
    w.frontFree = true;
    w.quietWrites = false;
    // The place in the file and the counts are taken again once the window in flight is in.
    PrepareStep(plot, &w, n);
    PrepareRinging<T>(plot, &w, own);
    ScanWindow<T>(w, own);

    FinishStep(d, false);
    if (d.plot != plot) return true;  // the step failed: the error path has the plot
    w.windowPos = plot->windowPos;
    w.pointCount = plot->pointCount;
    std::swap(d.fill, d.spare);
    std::swap(d.fillRoom, d.spareRoom);
    d.pending = 0;
    d.fileHead = 1;
    plot->windowStart = plot->pointCount - 1;
    WriteWindow<T>(w, own);
    ApplyStep(plot, w);
    // The state of the last window is the present one.
    std::swap(present, own);
    return true;
}

}  // namespace

// The records of the jobs in flight are gathered into the buffer being filled: whatever
// moves it, hands it on or starts another plot in it waits for them first. A record that
// only takes the next place in it does not.
unsigned char* DeferredRecord(sRunDesc* plot) {
    if (LargeWindows(plot)) return DeferredAppend(plot, PlotRecordSize(plot));
    Deferred& d = Gathered();
    if (d.plot == plot && d.append) SettleOutput(false);
    if (d.plot != plot) {
        WaitForRecordJob();
        if (d.plot) SettleOutput(false);
        if (!MayDefer(plot)) return nullptr;
        // Gathering starts with a window: at its first record, or right after its anchor.
        const uint64_t index = plot->pointCount - 1;
        if (plot->pointCount == 0 || index < plot->windowStart || index - plot->windowStart > 1)
            return nullptr;
        const size_t R = PlotRecordSize(plot);
        const size_t head = size_t(index - plot->windowStart);
        if (int64_t(ftello(plot->fp)) != plot->windowPos + int64_t(head * R)) return nullptr;
        if (d.R != R) {
            std::free(d.fill);
            std::free(d.spare);
            d.fill = d.spare = nullptr;
            d.fillRoom = d.spareRoom = 0;
        }
        d.plot = plot;
        d.append = false;
        d.R = R;
        d.wide = RawDouble != 0;
        d.fileHead = head;
        d.pending = 0;
    }
    // Room for the two free records, the records, the withheld one and the filter's shift.
    const size_t need = 2 + d.pending + 1 + 4;
    if (d.fillRoom < need) {
        WaitForRecordJob();
        const size_t room = std::max<size_t>(need, std::max<size_t>(
            2 * d.fillRoom, size_t(std::min<uint64_t>(plot->windowSize, 1u << 20)) + 8));
        d.fill = static_cast<unsigned char*>(trealloc(d.fill, room * d.R));
        d.fillRoom = room;
    }
    return d.fill + (2 + d.pending++) * d.R;
}

unsigned char* DeferredAppend(sRunDesc* plot, size_t bytes) {
    Deferred& d = Gathered();
    if (d.plot == plot && (!d.append || d.R != bytes)) SettleOutput(false);
    if (d.plot != plot) {
        WaitForRecordJob();
        if (d.plot) SettleOutput(false);
        if (!MayAppend(plot) || bytes == 0) return nullptr;
        d.plot = plot;
        d.append = true;
        d.R = bytes;
        d.fileHead = 0;
        d.pending = 0;
    }
    // A full chunk goes to the step thread, once the previous one is written.
    constexpr size_t kChunkBytes = size_t(256) << 10;
    if (d.pending > 0 && (d.pending + 1) * d.R > kChunkBytes) {
        FinishStep(d, false);
        if (d.plot != plot) return nullptr;  // the previous chunk failed
        WindowStep& w = d.step;
        w.buf = d.fill + 2 * d.R;
        w.n = d.pending;
        w.R = d.R;
        w.fp = plot->fp;
        w.failedBytes = 0;
        w.quietWrites = true;
        std::swap(d.fill, d.spare);
        std::swap(d.fillRoom, d.spareRoom);
        d.pending = 0;
        d.inFlight = true;
        // The chunk's last records may still be gathered on the output thread.
        const RecordJobMark gathered = RecordJobsHandedOver();
        Stepper().Start([&w, gathered] {
            AwaitRecordJobs(gathered);
            if (StepWrite(w, w.buf, w.R, w.n) && (std::fflush(w.fp) != 0 || std::ferror(w.fp)))
                w.failedBytes = w.R * w.n;
        });
    }
    const size_t need = 2 + d.pending + 1;
    if (d.fillRoom < need) {
        WaitForRecordJob();
        const size_t room = std::max<size_t>(need, std::max<size_t>(2 * d.fillRoom,
                                                                    2 + kChunkBytes / d.R + 1));
        d.fill = static_cast<unsigned char*>(trealloc(d.fill, room * d.R));
        d.fillRoom = room;
    }
    return d.fill + (2 + d.pending++) * d.R;
}

void SettleDeferredOutput(sRunDesc* plot) {
    Deferred& d = Gathered();
    if (d.plot && !StillQualifies(d, plot)) SettleOutput(false);
}

bool WindowStepDeferred(sRunDesc* plot) {
    Deferred& d = Gathered();
    if (d.plot != plot) return false;
    // A complex plot's appended records have no windows (its window step only resets); a
    // real plot's window is processed in the file, once its records are there.
    if (d.append) {
        if (plot->flags & PLOT_COMPLEX) return true;
        SettleOutput(false);
        return false;
    }
    // A window of more than kOverlapBytes is taken on this thread: a second buffer of its
    // size, for the records that arrive while it is in flight, would cost more memory than
    // the overlap saves time (a 10000-section RC ladder, 59 MB windows: 166 -> 104 MB at the
    // peak, its run as long).
    constexpr size_t kOverlapBytes = size_t(16) << 20;
    const bool wait = !d.inFlight && (d.pending + 3) * d.R > kOverlapBytes;
    if (d.wide)
        LaunchStep<double>(plot, wait);
    else
        LaunchStep<float>(plot, wait);
    return true;
}

void SettleDeferredOutputQuietly() { SettleOutput(true); }

void DropDeferredOutput(sRunDesc* plot) {
    WaitForRecordJob();
    Deferred& d = Gathered();
    if (d.plot != plot) return;
    FinishStep(d, true);
    d.pending = 0;
    d.plot = nullptr;
}

namespace {

// ---- Windows processed in the raw file --------------------------------------------------
//
// A window of many large records is not held in memory: its records are written to the raw
// file as they come, and its step reads them from there a block at a time. The ringing filter
// writes the filtered records back in place (one record further on, where the previous
// window's withheld record goes in front), the segment scan copies out only the columns it
// searches, over a stretch of records at a time, and writes the midpoint records in place,
// and the write-back moves the kept records down. The file ends up exactly as with the
// window in memory.

// A window of n records is processed in the file: a large one, or any window of a plot
// whose full windows are large (the last one of the plot too, which is short), whose kept
// records no viewer is handed, and not the first window of a later .step step (whose first
// record is written twice, one record beyond its place).
bool LargeWindows(const sRunDesc* plot) {
    return double(plot->windowSize + 5) * double(PlotRecordSize(plot)) > double(StreamedWindowBytes);
}

bool StreamsWindow(const sRunDesc* plot, uint64_t n) {
    return DoMarchWaves == 0 &&
           (LargeWindows(plot) ||
            double(n + 4) * double(PlotRecordSize(plot)) > double(StreamedWindowBytes)) &&
           !(plot->laterStepFirstWindow && !SteppedOrdinate && !SkipFreq);
}

// The ringing filter over the Ln records of the window as it sees them (`tail`: the previous
// window's two unfiltered last records, then the file's records from its second on; else the
// file's records), `times` theirs. Each filtered record i goes to the file's record i; the
// last one, withheld from the scan, is left in *last. With keys, the keys of the columns for
// the segment scan are taken on the way, over the file's first record and the filtered ones.
// With tailOut (room for two records, at least three records in the window) the last two
// unfiltered records go there at the end; it may be tailRecords, which is read only first.
template <typename T>
void FilterRingingInFile(RecordFile& file, size_t Ln, bool tail, const unsigned char* tailRecords,
                         const double* times, const char* still, int columns,
                         const Tolerances* tol, double* keys, std::vector<unsigned char>* last,
                         unsigned char* tailOut = nullptr) {
    const size_t R = file.R();
    auto readLogical = [&](size_t i, size_t count, unsigned char* to) {
        if (tail) {
            for (; count && i < 2; i++, count--, to += R) std::memcpy(to, tailRecords + i * R, R);
            if (count) file.Read(i - 1, count, to);
        } else {
            file.Read(i, count, to);
        }
    };
    const int data = columns - 1;
    const int slots =
        data >= 1024 ? std::clamp(std::min(Processors(), data / 512), 1, kMaxThreads) : 1;
    auto j0Of = [&](int slot) { return 1 + int(int64_t(data) * slot / slots); };
    std::vector<ColumnMeasure<T>> measures;
    if (keys && data > 0) {
        std::vector<unsigned char> first(R);
        file.Read(0, 1, first.data());
        for (int slot = 0; slot < slots; slot++) {
            measures.emplace_back(j0Of(slot), j0Of(slot + 1));
            measures.back().Take(first.data() + 8 + size_t(j0Of(slot) - 1) * sizeof(T));
        }
    }
    last->resize(R);
    if (Ln < 3) {
        readLogical(Ln - 1, 1, last->data());
    } else {
        const size_t K = file.BlockRecords();
        // The window's records c0 - 1 .. c1 unfiltered; each filtered record c0 + i goes over
        // record i, its "before", which no later record reads.
        std::vector<unsigned char> orig((K + 2) * R);
        size_t c0 = 1, c1 = std::min(c0 + K, Ln - 1);
        readLogical(0, c1 - c0 + 2, orig.data());
        for (;;) {
            const size_t count = c1 - c0;
            // The last block's third last unfiltered record, which its filtered record goes
            // over, is kept for the zigzag test of the last record.
            if (c1 == Ln - 1) std::memcpy(last->data(), &orig[(count - 1) * R], R);
            for (size_t i = 0; i < count; i++) std::memcpy(&orig[i * R], &orig[(i + 1) * R], 8);
            auto job = [&](int slot) {
                const int j0 = j0Of(slot), j1 = j0Of(slot + 1);
                const size_t width = size_t(j1 - j0);
                const size_t offset = 8 + size_t(j0 - 1) * sizeof(T);
                for (size_t i = 0; i < count; i++) {
                    const size_t L = c0 + i;
                    const T* before = reinterpret_cast<const T*>(&orig[i * R + offset]);
                    const T* here = reinterpret_cast<const T*>(&orig[(i + 1) * R + offset]);
                    const T* next = reinterpret_cast<const T*>(&orig[(i + 2) * R + offset]);
                    unsigned char* to = &orig[i * R + offset];
                    if (still[L]) {
                        std::memcpy(to, here, width * sizeof(T));
                    } else {
                        FilterRecord(before, here, next, reinterpret_cast<T*>(to), width, times[L],
                                     times[L + 1], times[L + 1] - times[L - 1]);
                    }
                    if (!measures.empty()) measures[size_t(slot)].Take(to);
                }
            };
            // The block's records are shared out by their size: each worker takes a run of
            // the slots' column ranges, so that a small block wakes few of them.
            const int shares = SharesOf(double(count) * double(data), slots);
            if (data > 0) {
                if (shares <= 1) {
                    for (int slot = 0; slot < slots; slot++) job(slot);
                } else {
                    const std::function<void(int)> run = [&](int share) {
                        for (int slot = slots * share / shares; slot < slots * (share + 1) / shares;
                             slot++)
                            job(slot);
                    };
                    Workers().Run(shares, run);
                }
            }
            file.Write(c0, count, orig.data());
            if (c1 == Ln - 1) break;
            // The two last unfiltered records go in front of the next block's.
            std::memmove(orig.data(), &orig[count * R], 2 * R);
            const size_t next = std::min(c1 + K, Ln - 1);
            readLogical(c1 + 1, next - c1, &orig[2 * R]);
            c0 = c1;
            c1 = next;
        }
        // The last record: with at least four, a value that zigzags over the last three
        // takes the mean of the last two.
        // *last holds the third last record so far, read column by column before the last
        // record's value takes its place.
        const size_t count = c1 - c0;
        const unsigned char* second = &orig[count * R];
        const unsigned char* final = &orig[(count + 1) * R];
        if (tailOut) {
            std::memcpy(tailOut, second, R);
            std::memcpy(tailOut + R, final, R);
        }
        unsigned char* to = last->data();
        // The end's rule as in FilterRinging: a corner in the middle leaves the last alone.
        if (Ln >= 4 && !still[Ln - 2]) {
            std::memcpy(to, final, 8);
            auto y = [&](const unsigned char* record, int j) {
                T v;
                std::memcpy(&v, record + 8 + size_t(j - 1) * sizeof(T), sizeof v);
                return double(v);
            };
            for (int j = 1; j < columns; j++) {
                const size_t at = 8 + size_t(j - 1) * sizeof(T);
                const double y0 = y(to, j), y1 = y(second, j), y2 = y(final, j);
                const double m = (y0 + y1 + y2) / 3.0;
                if ((y0 - m > 0 && y1 - m < 0 && y2 - m > 0) ||
                    (y0 - m < 0 && y1 - m > 0 && y2 - m < 0)) {
                    const T v = T((y1 + y2) / 2.0);
                    std::memcpy(to + at, &v, sizeof v);
                } else {
                    std::memcpy(to + at, final + at, sizeof(T));
                }
            }
        } else {
            std::memcpy(to, final, R);
        }
    }
    for (auto& m : measures) m.Keys(*tol, keys);
}

// ScanWindow for a window in the record file; `times` are the times of the file's records
// (those of the window as the filter sees it with a tail) and become those of the scanned
// records. The withheld record goes to *withheld.
template <typename T>
void ScanWindowInFile(WindowStep& w, Scratch& s, RecordFile& file, std::vector<double>* times,
                      std::vector<unsigned char>* withheld) {
    const size_t R = w.R;
    const int columns = w.columns;
    size_t n = w.n;
    uint64_t pointCount = 0;
    ReserveKeep(s, n);
    bool measured = false;
    if (w.antiRing) {
        const bool tail = s.haveTail;
        const size_t Ln = tail ? n + 1 : n;
        // The file's last two records before the filter are the next window's tails. With
        // at least three records the filter has them at its end, unfiltered, and leaves them
        // in place of the previous window's tails once it has read those: no third pair of
        // records is held through the filter. (With a tail and two records, the filter's
        // second last record is the previous tail's, not the file's first.)
        const bool tailsFromFilter = n >= 3;
        std::vector<unsigned char> tailA;
        if (tailsFromFilter) {
            s.tailB.resize(2 * R);
        } else {
            tailA.resize(2 * R);
            file.Read(n - 2, 2, tailA.data());
        }
        if (tail) pointCount++;
        measured = w.compressMode != 0 && Ln > 2 && columns > 1;
        if (measured) s.keys.resize(size_t(columns - 1));
        FilterRingingInFile<T>(file, Ln, tail, s.tailB.data(), times->data(), w.still.data(),
                               columns, &w.tol, measured ? s.keys.data() : nullptr, withheld,
                               tailsFromFilter ? s.tailB.data() : nullptr);
        pointCount--;
        n = Ln - 1;
        s.withheld = *withheld;
        // The scan's record 0 is the file's first record.
        if (tail) (*times)[0] = file.Time(0);
        times->resize(n);
        if (!tailsFromFilter) s.tailB.swap(tailA);
        // The previous window's tails are done with: they do not stay through the scan.
        std::vector<unsigned char>().swap(tailA);
        // The withheld record is written only at the plot's end; else it does not stay
        // through the scan either.
        if (!w.finalFlush) std::vector<unsigned char>().swap(*withheld);
        s.haveTail = true;
    }
    s.window = nullptr;
    s.windowRecords = 0;
    std::memset(s.keep, '1', n);
    if (w.compressMode != 0 && n > 1) {
        SegmentScan<T> scan(s, w.tol, columns, n, R, nullptr, measured, &file, times->data());
        ScanSegments<T>(w, s, scan, n);
    }
    s.keep[0] = '1';
    s.keep[n - 1] = '1';
    w.skipFirst = false;
    w.scanned = nullptr;
    w.scannedRecords = n;
    w.countChange = pointCount;
}

// WriteWindow for a window in the record file: the runs of kept records that lie after a
// dropped one move down, block by block.
template <typename T>
void WriteWindowInFile(WindowStep& w, Scratch& s, RecordFile& file,
                       const std::vector<unsigned char>& withheld) {
    const size_t R = w.R;
    const size_t n = w.scannedRecords;
    uint64_t pointCount = w.pointCount + w.countChange;
    const size_t K = file.BlockRecords();
    std::vector<unsigned char> rows;
    uint64_t dropped = 0;
    size_t kept = 0;
    ForEachKeptRun(s.keep, n, dropped, [&](size_t i, size_t end) {
        if (kept != i) {
            if (rows.empty()) rows.resize(K * R);
            for (size_t k = i; k < end; k += K) {
                const size_t count = std::min(K, end - k);
                file.Read(k, count, rows.data());
                file.Write(kept + (k - i), count, rows.data());
            }
        }
        kept += end - i;
        return true;
    });
    if (w.finalFlush && w.antiRing) {
        file.Write(kept, 1, withheld.data());
        s.keep[n] = '1';
        s.withheld.clear();
        kept++;
        pointCount++;
    }
    if (file.failedBytes()) {
        RaiseShortWrite(w.fp, file.failedBytes());
        return;
    }
    w.window = nullptr;
    FinishWrite(w, w.windowPos + int64_t(kept * R), kept, pointCount - dropped);
}

// The window step of a window in the file (see StreamsWindow), on the simulation thread.
template <typename T>
void StreamedStep(sRunDesc* plot, size_t n) {
    // The appended records are in the file: their chunks' buffers go back while the window
    // is processed, and the next record takes new ones.
    Gathered().ReleaseIdle();
    Scratch& s = ScratchOf<T>();
    FILE* fp = plot->fp;
    const size_t R = PlotRecordSize(plot);
    // The window's last records may still be in the stream's buffer: a failing flush is a
    // failed write of them.
    if (std::fflush(fp) != 0 || std::ferror(fp)) {
        RaiseShortWrite(fp, 0);
        return;
    }
    MarkBusy(1);
    RecordFile file(fp, plot->windowPos, R, n);
    WindowStep w;
    PrepareStep(plot, &w, n);
    // The times of the window as the ringing filter sees it.
    std::vector<double> times;
    const bool tail = w.antiRing && s.haveTail;
    if (tail) {
        for (size_t i = 0; i < 2; i++) {
            double t;
            std::memcpy(&t, s.tailB.data() + i * R, sizeof t);
            times.push_back(t);
        }
    }
    for (size_t i = tail ? 1 : 0; i < n; i++) times.push_back(file.Time(i));
    if (w.antiRing)
        RingingStill(plot->circuit, times.size(), [&](size_t i) { return times[i]; }, &w.still);
    std::vector<unsigned char> withheld;
    ScanWindowInFile<T>(w, s, file, &times, &withheld);
    // The copied columns go back: the next window copies its own.
    std::free(s.columns);
    s.columns = nullptr;
    s.columnsBytes = 0;
    if (file.readFailed()) {
        MarkBusy(0);
        RaiseUnreadableOutput(fp);
        return;
    }
    WriteWindowInFile<T>(w, s, file, withheld);
    ApplyStep(plot, w);
    MarkBusy(0);
    malloc_trim(0);
}

template <typename T>
void Relinearize(sRunDesc* plot) {
    WaitForRecordJob();
    Scratch& s = ScratchOf<T>();
    if (!plot || (plot->flags & PLOT_COMPLEX) || !plot->binary || !plot->fp) {
        SettleOutput(false);
        if (!ProcessEndsAfterRun) Stepper().Stop();
        Gathered().Free();
        s.Release();
        ClosingScratchOf<T>().Release();
        AntiTrapRing<T>(nullptr, nullptr, 0, 0, 0, 0);
        MarkBusy(0);
        return;
    }
    if (Gathered().plot == plot) {
        if (!Gathered().append) {
            LaunchStep<T>(plot, true);
            return;
        }
        // The appended records go to the file first.
        SettleOutput(false);
    }
    uint64_t n64 = plot->pointCount - plot->windowStart;
    if (plot->pointCount < plot->windowStart || n64 < 2) return;
    size_t n = size_t(n64);
    if (StreamsWindow(plot, n64)) {
        StreamedStep<T>(plot, n);
        return;
    }
    FILE* fp = plot->fp;
    const size_t R = PlotRecordSize(plot);

    MarkBusy(1);
    // One free record in front of the window, for the anti-ringing filter's records of the
    // previous window.
    if (s.bufRecords < n + 4) {
        s.buf = static_cast<unsigned char*>(trealloc(s.buf, (n + 4) * R));
        s.bufRecords = n + 4;
    }
    // The window's last records may still be in the stream's buffer: a failing flush is a
    // failed write of them, not a window that cannot be read.
    if (std::fflush(fp) != 0 || std::ferror(fp)) {
        MarkBusy(0);
        RaiseShortWrite(fp, 0);
        return;
    }
    fseeko(fp, off_t(plot->windowPos), SEEK_SET);
    if (std::fread(s.buf + R, R, n, fp) != n) {
        MarkBusy(0);
        RaiseUnreadableOutput(fp);
        return;
    }

    WindowStep w;
    w.buf = s.buf + R;
    w.frontFree = true;
    PrepareStep(plot, &w, n);
    const bool laterStepFirst = w.laterStepFirst;
    PrepareRinging<T>(plot, &w, s);
    ProcessWindow<T>(w, s);
    ApplyStep(plot, w);
    MarkBusy(0);

    HandOver<T>(plot, w.kept, laterStepFirst);
}

// The record withheld by the last window step goes after the window's anchor, as a final
// flush of that window would have written it: the plot's last point is not lost when it
// filled a window just before the plot ends.
template <typename T>
void FlushWithheld(sRunDesc* plot) {
    if (!plot || !plot->fp || !plot->binary || (plot->flags & PLOT_COMPLEX) || !plot->antiRing ||
        !FinalTranFlush)
        return;
    WaitForRecordJob();
    // The window in flight is finished first: its step may be the one that withheld it.
    if (Gathered().plot == plot) SettleOutput(false);
    Scratch& s = ScratchOf<T>();
    const size_t R = PlotRecordSize(plot);
    if (plot->pointCount != plot->windowStart + 1 || !s.haveTail || s.withheld.size() != R)
        return;
    FILE* fp = plot->fp;
    MarkBusy(1);
    WindowStep w;
    PrepareStep(plot, &w, 1);
    // The anchor, read back for the live viewer, which is handed the records after it.
    ReserveKeep(s, 2);
    if (s.bufRecords < 2) {
        s.buf = static_cast<unsigned char*>(trealloc(s.buf, 2 * R));
        s.bufRecords = 2;
    }
    if (std::fflush(fp) != 0 || std::ferror(fp)) {
        MarkBusy(0);
        RaiseShortWrite(fp, 0);
        return;
    }
    fseeko(fp, off_t(plot->windowPos), SEEK_SET);
    if (std::fread(s.buf, R, 1, fp) != 1) {
        MarkBusy(0);
        RaiseUnreadableOutput(fp);
        return;
    }
    std::memcpy(s.buf + R, s.withheld.data(), R);
    fseeko(fp, off_t(plot->windowPos + int64_t(R)), SEEK_SET);
    StepWrite(w, s.buf + R, R, 1);
    FinishWrite(w, plot->windowPos + int64_t(2 * R), 2, plot->pointCount + 1);
    ApplyStep(plot, w);
    s.withheld.clear();
    MarkBusy(0);
    s.window = s.buf;
    s.windowRecords = 2;
    s.keep[0] = s.keep[1] = '1';
    HandOver<T>(plot, 2, false);
}

}  // namespace

void FlushWithheldRecord(sRunDesc* plot) {
    if (RawDouble)
        FlushWithheld<double>(plot);
    else
        FlushWithheld<float>(plot);
}

void RelinearizeFloat(sRunDesc* plot) { Relinearize<float>(plot); }
void RelinearizeDouble(sRunDesc* plot) { Relinearize<double>(plot); }

void RelinearizePlot(sRunDesc* plot) {
    if (RawDouble)
        RelinearizeDouble(plot);
    else
        RelinearizeFloat(plot);
}

void ClearRunRelinearize() {
    SettleOutput(true);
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
    if (!plot || !s.window || end >= s.windowRecords) return false;
    Window<float> w{s.window, PlotRecordSize(plot)};
    return Parabola(w, PlotTolerances(plot, PlotColumns(plot)), PlotColumns(plot), first, end,
                    rewrite);
}

bool AreSoManyParabolasDouble(sRunDesc* plot, size_t first, size_t end, int rewrite) {
    Scratch& s = ScratchOf<double>();
    if (!plot || !s.window || end >= s.windowRecords) return false;
    Window<double> w{s.window, PlotRecordSize(plot)};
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
