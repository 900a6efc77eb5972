// Raw data file writer: the header, the point-count field, records and UpdatePlot.
#include "spice/precision.h"

#include "spice/fte/compress.h"
#include "spice/fte/outplot.h"
#include "spice/fte/recordjob.h"
#include "spice/fte/slotclaim.h"
#include "spice/fte/wavefile.h"
#include "spice/ckt/steadystate.h"
#include "spice/dev/bsim3/bsim3defs.h"
#include "spice/dev/bsim4/bsim4defs.h"
#include "spice/dev/cap/capoutput.h"
#include "spice/dev/mos1/moscurrent.h"
#include "spice/dev/res/resdefs.h"
#include "spice/dev/res/resoutput.h"
#include "spice/dev/res/resstamps.h"

#include "foundation/miscutil.h"
#include "foundation/numlocale.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/run/message.h"
#include "spice/shared/run/runflags.h"
#include "spice/shared/run/settings.h"
#include "spice/spice/runstate.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <type_traits>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstring>
#include <vector>

namespace SPICE_NS {

const char* const kTranPlotName = "Transient Analysis";
const char* const kACPlotName = "AC Analysis";
const char* const kDCPlotName = "DC transfer characteristic";
const char* const kOPPlotName = "Operating Point";
const char* const kTFPlotName = "Transfer Function";
const char* const kNoisePlotName = "Noise Spectral Density - (V/Hz\xBD or A/Hz\xBD)";

Real ThisTime = 0.0;
Real LastTime = 0.0;
Real StartTime = 0.0;
uint64_t FirstPointThisStep = 0;
int SteppedOrdinate = 0;
uint8_t SkipFreq = 0;
int FRAinNode = 0;
int FRAoutNode = 0;
uint8_t ManualWaveClearCtrl = 0;
uint8_t FinalTranFlush = 0;
Real ClearHistorySince = 0.0;
sRunDesc* CurrentPlot = nullptr;

int64_t PointPos = 0, HeaderPos = 0, DataPos = 0, RelinPos = 0, LeftOffPos = 0;
uint64_t RelinPnts = 0, PointCount = 0;
int NumDataInFile = 0;
Real LastStepStartTime = 0.0;
uint8_t FirstRelinThisSubsequentStep = 0;

char** BackAnnoInfo = nullptr;
char* NoiseOutputName = nullptr;
char* NoiseOutputRefName = nullptr;
uint8_t NoiseInputIsCurrent = 0;
const char* StepQuantityName = nullptr;
const char* StepQuantityUnit = nullptr;
const char* DCsweepSourceName = nullptr;
const char* DCsweepUnitWord = nullptr;
int DCsweepDirection = 1;
int PlotFrequencyCount = 0;

// numdgt above 6: non-scale real columns as doubles. Set by the options of the first step.
int RawDouble = 0;

const char* RawCommandText() {
    if constexpr (Build::kExtended)
        return "Marivox Corporation Corvena IV -- Alternate Solver";
    else
        return "Marivox Corporation Corvena IV";
}

const char* pointCountStr(uint64_t count, double offset) {
    static char buffer[64];
    ScopedCNumericLocale c;
    std::snprintf(buffer, sizeof buffer, "%12ld\nOffset: %25.16e", long(count), offset);
    return buffer;
}

void UpdateRawFilePointCount(sRunDesc* plot, int64_t pos) {
    if (!plot || !plot->fp) return;
    FILE* fp = plot->fp;
    const double offset = (plot->flags & PLOT_COMPLEX) ? 0.0 : double(StartTime);
    const char* text = pointCountStr(plot->pointCount, offset);
    fseeko(fp, off_t(plot->pointPos), SEEK_SET);
    Fwrite(text, 1, std::strlen(text), fp);
    fseeko(fp, off_t(pos), SEEK_SET);
}

void UpdateRawFilePointCountQuiet(sRunDesc* plot, int64_t pos) {
    if (!plot || !plot->fp) return;
    const double offset = (plot->flags & PLOT_COMPLEX) ? 0.0 : double(StartTime);
    const char* text = pointCountStr(plot->pointCount, offset);
    fseeko(plot->fp, off_t(plot->pointPos), SEEK_SET);
    std::fwrite(text, 1, std::strlen(text), plot->fp);
    fseeko(plot->fp, off_t(pos), SEEK_SET);
}

void Fwrite(const void* data, size_t size, size_t count, FILE* fp) {
    if (count == 0 || size == 0) return;
    if (std::fwrite(data, size, count, fp) < count) RaiseShortWrite(fp, size * count);
}

void RaiseShortWrite(FILE* fp, size_t bytes) {
    // A write that would pass the limit stores what fits below it and fails with EFBIG (the
    // signal of that failure is ignored by the run's entry): the file then ends at the limit.
    struct rlimit limit {};
    struct stat st {};
    if (fp && getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        fstat(fileno(fp), &st) == 0 && uint64_t(st.st_size) >= uint64_t(limit.rlim_cur)) {
        const unsigned long long most = static_cast<unsigned long long>(limit.rlim_cur);
        if (fp == rawfileFp)
            SpiceError("The raw file \"%s\" reached the file-size limit of this process (%llu "
                       "bytes): the run ends here, with the points written before it.",
                       ft_rawfile, most);
        else
            SpiceError("An output file reached the file-size limit of this process (%llu bytes): "
                       "the run ends here.",
                       most);
        return;
    }
    if (bytes == 0)
        SpiceError("Trouble writing to the disk...\n   Full?  Permission problem?");
    else
        SpiceError("Trouble writing %lu more bytes to the disk...\n   Full?  Permission problem?",
                   static_cast<unsigned long>(bytes));
}

void RaiseUnreadableOutput(FILE* fp) {
    if (fp == rawfileFp)
        SpiceError("The raw file \"%s\" cannot be read back: the results are written there and "
                   "read again as the run goes on, which needs a regular file (not a device such "
                   "as /dev/null, a pipe or a link to one).",
                   ft_rawfile);
    else
        SpiceError("An output file cannot be read back: the results are written there and read "
                   "again as the run goes on, which needs a regular file (not a device such as "
                   "/dev/null, a pipe or a link to one).");
}

void fileAddDoubleValue(FILE* fp, bool binary, double value) {
    if (binary) {
        Fwrite(&value, sizeof value, 1, fp);
    } else {
        ScopedCNumericLocale c;
        std::fprintf(fp, "\t%.15e\n", value);
    }
}

void fileAddComplexValue(FILE* fp, bool binary, sIFcomplex value) {
    const double pair[2] = {double(value.real), double(value.imag)};
    if (binary) {
        Fwrite(pair, sizeof(double), 2, fp);
    } else {
        ScopedCNumericLocale c;
        std::fprintf(fp, "\t%.15e,%.15e\n", pair[0], pair[1]);
    }
}

bool IsGoodNumber(double value) { return std::isfinite(value); }

double LinearInterpolate(double x1, double y1, double x2, double y2, double x) {
    if (x2 == x1) return y1;
    return y1 + (y2 - y1) * (x - x1) / (x2 - x1);
}

uint64_t QuarterPhysicalMemory() { return uint64_t(PhysicalMemory()) / 4; }

std::string RawCompanionPath(const char* path, const char* suffix) {
    std::string out = path ? path : "";
    const size_t slash = out.find_last_of('/');
    const size_t dot = out.find_last_of('.');
    // A '.' of a directory name is not the file's.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) out.resize(dot);
    return out + suffix;
}

void RawCompanionName(char* out, size_t size, const char* path, const char* suffix) {
    if (!out || size == 0) return;
    const std::string full = RawCompanionPath(path, suffix);
    const size_t tail = std::strlen(suffix);
    size_t stem = full.size() - tail;
    if (stem + tail + 1 > size) stem = size > tail + 1 ? size - tail - 1 : 0;
    std::memcpy(out, full.data(), stem);
    std::snprintf(out + stem, size - stem, "%s", suffix);
}

int PlotColumns(const sRunDesc* plot) { return plot->numWritten + SteppedOrdinate; }

size_t PlotRecordSize(const sRunDesc* plot) {
    const size_t n = size_t(PlotColumns(plot));
    if (plot->flags & PLOT_COMPLEX) return 16 * n;
    const size_t w = RawDouble ? 8 : 4;
    return n ? 8 + w * (n - 1) : 0;
}

uint64_t MarchInit() {
    if (TheChartWindow) {
        NumberPoints = 0;
        SendMessage(TheChartWindow, kMsgMarchInit, 0, 0);
    }
    return NumberPoints;
}

namespace {

// A value for a narrower column. What the column cannot hold becomes the infinity of its
// sign, as the floating-point hardware gives, without leaving the conversion undefined.
template <typename T>
T Narrow(Real v) {
    constexpr T top = std::numeric_limits<T>::max();
    if (v > Real(top)) return std::numeric_limits<T>::infinity();
    if (v < -Real(top)) return -std::numeric_limits<T>::infinity();
    return T(v);
}

// Where each written column of a record comes from, in column order after the scale: made
// once per plot, so that a record is gathered without walking the descriptions. A device
// column keeps its family and port, whose current functions are looked up when needed.
struct ColumnSource {
    enum Kind : uint8_t { kVector, kDevice, kPort, kBadDevice } kind;
    int8_t devKind;                // kDevice, kBadDevice: the family (-1: none)
    int8_t terminal;               // kDevice, kBadDevice: the port
    int index;                     // kVector: the element of the value array
    union {
        sGENinstance* instance;          // kDevice, kBadDevice
        const sSubCircuitPinInfo* pin;   // kPort
    };

    const sDEVport* Port() const {
        if (devKind < 0 || devKind >= DEVmaxnum || !DEVices[devKind] || terminal < 0 ||
            terminal >= kDEVports)
            return nullptr;
        return &DEVices[devKind]->ports[terminal];
    }
    // kDevice: the current functions of real and complex records (null: 0).
    DEVcurrentFn accessor() const {
        const sDEVport* port = Port();
        return port ? port->current : nullptr;
    }
    DEVcplxCurrentFn cplxAccessor() const {
        const sDEVport* port = Port();
        return port ? port->cplxCurrent : nullptr;
    }
    bool SameFunctions(const ColumnSource& o) const {
        return accessor() == o.accessor() && cplxAccessor() == o.cplxAccessor();
    }
};
static_assert(sizeof(ColumnSource) == 16, "a column's source stays two words");

// A stretch of consecutive columns of one kind, gathered in one tight loop: node columns
// whose elements follow one another in the value array, the currents of one device
// function, or the port currents of instances one after the other, all of an instance's
// ports in their order (kPortSets: one call forms an instance's columns of a real record).
struct ColumnRun {
    enum Kind : uint8_t { kElements, kCurrents, kSingle, kPortSets } kind;
    // kCurrents: a family whose currents may be read from its output arrays.
    enum Family : uint8_t { kOther, kResistors, kCapacitors } family;
    uint32_t begin, end;  // columns
    int first;            // kElements: the element of column begin
    // The output arrays last looked at, and whether they held the run's instances one after
    // the other (from `start` on): while they stay the same, the run reads them without
    // looking again.
    struct Checked {
        const void* head = nullptr;
        long epoch = -1;
        uint64_t changes = 0;
        const void* data = nullptr;
        size_t size = 0;
        bool held = false;
        size_t start = 0;
        int reach = 0;         // when held: 1 + the highest node the run's entries read
        bool records = false;  // when held: some entry's current is read from its record
    };
    mutable Checked real;     // the transient entries (the resistors' one array)
    mutable Checked complex;  // the AC entries
};

struct ColumnPlan {
    const sRunDesc* plot = nullptr;
    const sDataDesc* data = nullptr;
    int numData = -1;
    std::vector<ColumnSource> columns;
    std::vector<ColumnRun> runs;
};

ColumnPlan& ThePlan() {
    static ColumnPlan plan;
    return plan;
}

// The families whose port currents one call forms for an instance, in the order of the ports.
struct sPortSet {
    DEVcurrentFn columns[4];
    int ports;
    void (*all)(sCKTcircuit* ckt, sGENinstance* inst, Real* out);
};
constexpr sPortSet kPortSets[] = {
    {{MOSport_id, MOSport_ig, MOSport_ib, MOSport_is}, 4, MOSportCurrents},
    {{B4_id, B4_ig, B4_ib, B4_is}, 4, B4portCurrents},
    {{B3_id, B3_ig, B3_ib, B3_is}, 4, B3portCurrents},
};

// The set whose ports are the columns from i on, all of one instance, or null.
const sPortSet* PortSetAt(const std::vector<ColumnSource>& cols, size_t i) {
    for (const sPortSet& set : kPortSets) {
        if (i + size_t(set.ports) > cols.size()) continue;
        bool all = true;
        for (int k = 0; k < set.ports && all; k++) {
            const ColumnSource& c = cols[i + size_t(k)];
            all = c.kind == ColumnSource::kDevice && c.accessor() == set.columns[k] &&
                  c.instance == cols[i].instance && c.instance;
        }
        if (all) return &set;
    }
    return nullptr;
}

// Cuts the columns into runs: a node column continues a run when its element follows the
// previous one's, a device current when it has the same functions as the previous one.
void MakeRuns(ColumnPlan& plan) {
    plan.runs.clear();
    const std::vector<ColumnSource>& cols = plan.columns;
    for (size_t i = 0; i < cols.size(); i++) {
        const ColumnSource& c = cols[i];
        if (const sPortSet* set = PortSetAt(cols, i)) {
            const uint32_t end = uint32_t(i + set->ports);
            if (!plan.runs.empty() && plan.runs.back().kind == ColumnRun::kPortSets &&
                plan.runs.back().end == i && cols[plan.runs.back().begin].accessor() == c.accessor())
                plan.runs.back().end = end;
            else
                plan.runs.push_back({ColumnRun::kPortSets, ColumnRun::kOther, uint32_t(i), end,
                                     c.index, {}, {}});
            i = end - 1;
            continue;
        }
        if (!plan.runs.empty()) {
            ColumnRun& r = plan.runs.back();
            const ColumnSource& p = cols[i - 1];
            if (r.kind == ColumnRun::kElements && c.kind == ColumnSource::kVector &&
                c.index == p.index + 1) {
                r.end = uint32_t(i + 1);
                continue;
            }
            if (r.kind == ColumnRun::kCurrents && c.kind == ColumnSource::kDevice &&
                c.SameFunctions(p)) {
                r.end = uint32_t(i + 1);
                continue;
            }
        }
        ColumnRun r{ColumnRun::kSingle, ColumnRun::kOther, uint32_t(i), uint32_t(i + 1), c.index, {}, {}};
        if (c.kind == ColumnSource::kVector && c.index >= 0)
            r.kind = ColumnRun::kElements;
        else if (c.kind == ColumnSource::kDevice)
            r.kind = ColumnRun::kCurrents;
        if (r.kind == ColumnRun::kCurrents) {
            if (c.accessor() == &REScurrent && c.cplxAccessor() == &REScplxCurrent)
                r.family = ColumnRun::kResistors;
            else if (c.accessor() == &CAPcurrent && c.cplxAccessor() == &CAPcplxCurrent)
                r.family = ColumnRun::kCapacitors;
        }
        plan.runs.push_back(r);
    }
}

ColumnPlan& PlanOf(const sRunDesc* plot) {
    ColumnPlan& plan = ThePlan();
    if (plan.plot != plot || plan.data != plot->data || plan.numData != plot->numData) {
        // The jobs in flight gathered the columns of the plan as it was.
        WaitForRecordJob();
        plan.plot = plot;
        plan.data = plot->data;
        plan.numData = plot->numData;
        // Exactly the plot's columns (a list of a hundred thousand grown by doubling would
        // hold a third more).
        std::vector<ColumnSource>().swap(plan.columns);
        plan.columns.reserve(size_t(plot->numData));
        for (int i = 0; i < plot->numData; i++) {
            const sDataDesc* dd = &plot->data[i];
            if (dd->eqIndex == -1 || (dd->flags & DD_HIDDEN)) continue;
            ColumnSource c{};
            c.kind = ColumnSource::kVector;
            c.devKind = c.terminal = -1;
            c.index = dd->eqIndex;
            c.instance = nullptr;
            if (dd->flags & DD_DEVICE) {
                // A device column is a terminal current; no other device quantity is written.
                c.kind = (dd->flags & DD_DEVCURRENT) ? ColumnSource::kDevice : ColumnSource::kBadDevice;
                c.devKind = dd->devKind;
                c.terminal = dd->terminal;
                c.instance = dd->instance;
            } else if (dd->flags & DD_PORTCURRENT) {
                c.kind = ColumnSource::kPort;
                c.pin = dd->pin;
            }
            plan.columns.push_back(c);
        }
        MakeRuns(plan);
    }
    return plan;
}

// How many columns ahead the gathering of a record fetches device records, and the head of
// a record that it fetches (the hot fields of the families follow the record head).
constexpr ptrdiff_t kAhead = 16;

inline void Prefetch(const sGENinstance* instance) {
    const char* at = reinterpret_cast<const char*>(instance);
    __builtin_prefetch(at);
    __builtin_prefetch(at + 64);
    __builtin_prefetch(at + 128);
}

// The value of one real column at the present point.
inline Real RealColumn(const ColumnSource& c, sCKTcircuit* ckt, const Real* vec, int count) {
    switch (c.kind) {
        case ColumnSource::kVector:
            // Columns beyond what the analysis handed in read as 0 rather than past the array.
            return c.index >= 0 && c.index < count ? vec[c.index] : Real(0.0);
        case ColumnSource::kDevice:
            if (const DEVcurrentFn fn = c.accessor()) return fn(ckt, c.instance);
            return Real(0.0);
        case ColumnSource::kPort:
            return PortCurrent(ckt, c.pin);
        case ColumnSource::kBadDevice:
            break;
    }
    SpiceInternalError(Build::ErrorNumber(47, 110));
    return 0.0;
}

// Stores a complex value as two doubles.
inline void StorePair(unsigned char* at, sIFcomplex v) {
    const double re = double(v.real), im = double(v.imag);
    std::memcpy(at, &re, sizeof re);
    std::memcpy(at + sizeof re, &im, sizeof im);
}

// The value of one complex column stored at `at`, straight from where it comes from.
inline void StoreComplexColumn(const ColumnSource& c, sCKTcircuit* ckt, const sIFcomplex* vec,
                               int count, unsigned char* at) {
    switch (c.kind) {
        case ColumnSource::kVector:
            StorePair(at, c.index >= 0 && c.index < count ? vec[c.index] : sIFcomplex{0.0, 0.0});
            return;
        case ColumnSource::kDevice:
            if (const DEVcplxCurrentFn fn = c.cplxAccessor())
                StorePair(at, fn(ckt, c.instance));
            else
                StorePair(at, {0.0, 0.0});
            return;
        case ColumnSource::kPort:
            StorePair(at, PortCurrentComplex(ckt, c.pin));
            return;
        case ColumnSource::kBadDevice:
            break;
    }
    SpiceInternalError(Build::ErrorNumber(47, 110));
    StorePair(at, {0.0, 0.0});
}

inline sIFcomplex ComplexColumn(const ColumnSource& c, sCKTcircuit* ckt, const sIFcomplex* vec,
                                int count) {
    switch (c.kind) {
        case ColumnSource::kVector:
            return c.index >= 0 && c.index < count ? vec[c.index] : sIFcomplex{0.0, 0.0};
        case ColumnSource::kDevice:
            if (const DEVcplxCurrentFn fn = c.cplxAccessor()) return fn(ckt, c.instance);
            return sIFcomplex{0.0, 0.0};
        case ColumnSource::kPort:
            return PortCurrentComplex(ckt, c.pin);
        case ColumnSource::kBadDevice:
            break;
    }
    SpiceInternalError(Build::ErrorNumber(47, 110));
    return {0.0, 0.0};
}

// Narrow, written without branches so that a run of conversions vectorises.
template <typename T>
inline T NarrowInRun(Real v) {
    constexpr Real top = Real(std::numeric_limits<T>::max());
    constexpr T inf = std::numeric_limits<T>::infinity();
    const Real held = v > top ? top : (v < -top ? -top : v);
    T x = T(held);
    x = v > top ? inf : x;
    x = v < -top ? -inf : x;
    return x;
}

// A value stored at `at`: with kStream past the caches (the record is read again only when
// its window is processed, long after), else as usual.
template <typename T, bool kStream>
inline void Put(unsigned char* at, T v) {
    static_assert(sizeof(T) == 4 || sizeof(T) == 8);
    if constexpr (kStream) {
        if constexpr (sizeof(T) == 4) {
            int bits;
            std::memcpy(&bits, &v, sizeof bits);
            _mm_stream_si32(reinterpret_cast<int*>(at), bits);
        } else {
            long long bits;
            std::memcpy(&bits, &v, sizeof bits);
            _mm_stream_si64(reinterpret_cast<long long*>(at), bits);
        }
    } else {
        std::memcpy(at, &v, sizeof v);
    }
}

template <bool kStream>
inline void PutPair(unsigned char* at, sIFcomplex v) {
    Put<double, kStream>(at, double(v.real));
    Put<double, kStream>(at + 8, double(v.imag));
}

// Doubles to floats two at a time, as Narrow gives them (beyond the float range the infinity
// of the sign, NaN as NaN); returns how many it stored.
template <bool kStream, typename D>
uint32_t NarrowPairs(const D* src, uint32_t len, unsigned char* at) {
    static_assert(std::is_same_v<D, double>);
    const __m128d top = _mm_set1_pd(double(std::numeric_limits<float>::max()));
    const __m128d bottom = _mm_set1_pd(-double(std::numeric_limits<float>::max()));
    const __m128d inf = _mm_set1_pd(std::numeric_limits<double>::infinity());
    const __m128d sign = _mm_set1_pd(-0.0);
    uint32_t k = 0;
    for (; k + 2 <= len; k += 2) {
        const __m128d v = _mm_loadu_pd(src + k);
        const __m128d above = _mm_cmpgt_pd(v, top);
        const __m128d below = _mm_cmplt_pd(v, bottom);
        const __m128d out = _mm_or_pd(above, below);
        // Out of range: the infinity with the value's sign.
        const __m128d big = _mm_or_pd(inf, _mm_and_pd(v, sign));
        const __m128d w = _mm_or_pd(_mm_and_pd(out, big), _mm_andnot_pd(out, v));
        const __m128 f = _mm_cvtpd_ps(w);
        if constexpr (kStream)
            _mm_stream_si64(reinterpret_cast<long long*>(at + 4 * k),
                            _mm_cvtsi128_si64(_mm_castps_si128(f)));
        else
            _mm_storel_pi(reinterpret_cast<__m64*>(at + 4 * k), f);
    }
    return k;
}

// A small fork-join pool for the records of many columns: the simulation thread cuts a
// record into pieces, wakes the workers and takes pieces itself, one by one, as the workers
// do. A worker that wakes late finds the pieces taken and sleeps again, so a record never
// waits for a sleeping worker. The pool is its own: the column workers of the window steps
// may be busy with the previous window meanwhile.
class PointPool : public SlotWorkers {
public:
    ~PointPool() { Stop(); }

    // Runs job(ctx, piece) for the pieces 0 .. pieces-1 (at most 65535) on the calling
    // thread and up to `workers` others; returns when every piece is done.
    void Run(int pieces, void (*job)(void*, int), void* ctx, int workers) {
        if (pieces <= 0) return;
        if (pieces > 0xffff) pieces = 0xffff;
        // A worker that cannot be started leaves its pieces to the others and to the caller.
        StartUpTo(workers, [this] { Loop(); });
        job_.store(job, std::memory_order_relaxed);
        ctx_.store(ctx, std::memory_order_relaxed);
        done_.store(0, std::memory_order_relaxed);
        const uint64_t gen = claim_.Open(pieces, 0);
        // Two workers are woken here; each one that finds pieces left wakes two more, so
        // that the wakes are shared out, spread as a tree and stop once the pieces are taken.
        if (!threads_.empty()) {
            wake_.fetch_add(1);
            WakeSleepers(2);
        }
        int piece;
        while (claim_.Take(gen, &piece)) {
            job(ctx, piece);
            done_.fetch_add(1, std::memory_order_release);
        }
        // What is left is in the hands of workers that are running.
        for (int spin = 0; done_.load(std::memory_order_acquire) < pieces; spin++) {
            if (spin < 4096)
                _mm_pause();
            else
                std::this_thread::yield();
        }
    }

private:
    void Loop() {
        uint32_t seen = wake_.load(std::memory_order_acquire);
        for (;;) {
            Sleep(seen);
            seen = wake_.load(std::memory_order_acquire);
            if (stop_.load()) return;
            const uint64_t gen = claim_.Latest();
            int piece;
            bool first = true;
            while (claim_.Take(gen, &piece)) {
                if (first && claim_.Left(gen)) {
                    WakeSleepers(2);
                }
                first = false;
                // The job cannot change before this piece is counted done.
                job_.load(std::memory_order_relaxed)(ctx_.load(std::memory_order_relaxed), piece);
                done_.fetch_add(1, std::memory_order_release);
            }
        }
    }

    std::atomic<int> done_{0};
    std::atomic<void (*)(void*, int)> job_{nullptr};
    std::atomic<void*> ctx_{nullptr};
};

PointPool& Pool() {
    static PointPool pool;
    return pool;
}

// Records of at least this many columns are gathered on several threads.
constexpr size_t kPooledColumns = 4096;
// Columns per piece, at least.
constexpr uint32_t kPieceColumns = 1024;

int PoolWorkers() {
    static const int count = std::clamp(int(std::thread::hardware_concurrency()) / 2, 0, 7);
    return count;
}

// Where the previous run of a family was found among its entries: the next run usually
// starts right after it (columns in list order) or right before it (in reverse order).
struct EntryHint {
    size_t next = 0;
    size_t start = 0;
    bool any = false;
};

// Whether an output entry's current is read from its instance record (the companion of
// a capacitor that the plain load does not cover).
inline bool ReadsRecord(const sRESoutput&) { return false; }
inline bool ReadsRecord(const sCAPtranOutput& o) { return !o.own; }
inline bool ReadsRecord(const sCAPacOutput&) { return false; }

// The entries of the run's columns b .. end-1 among `entries` (arrays identified by head,
// epoch and changes) when they hold its instances one after the other; null otherwise.
template <class Entry>
const Entry* RunEntries(const ColumnRun& r, ColumnRun::Checked& k, uint32_t b,
                        const ColumnSource* cols, const std::vector<Entry>& entries,
                        const void* head, long epoch, uint64_t changes, EntryHint* hint) {
    const size_t len = r.end - r.begin, n = entries.size();
    if (!(k.head == head && k.epoch == epoch && k.changes == changes &&
          k.data == entries.data() && k.size == n)) {
        k = {head, epoch, changes, entries.data(), n, false, n, 0, false};
        const sGENinstance* first = cols[r.begin].instance;
        auto holds = [&](size_t i) { return i < n && entries[i].inst == first; };
        size_t s = 0;
        if (holds(hint->next))
            s = hint->next;
        else if (hint->any && hint->start >= len && holds(hint->start - len))
            s = hint->start - len;
        else
            while (s < n && entries[s].inst != first) s++;
        k.start = s;
        if (s + len <= n) {
            bool held = true;
            for (size_t i = 1; i < len && held; i++)
                held = entries[s + i].inst == cols[r.begin + i].instance;
            k.held = held;
            for (size_t i = 0; i < len && held; i++) {
                const Entry& e = entries[s + i];
                k.reach = std::max({k.reach, e.pos + 1, e.neg + 1});
                k.records = k.records || ReadsRecord(e);
            }
        }
    }
    if (k.start < n) *hint = {k.start + len, k.start, true};
    if (!k.held) return nullptr;
    return entries.data() + k.start + (b - r.begin);
}

// A stretch of a record that any thread may gather: node values, or currents read from
// output entries.
struct GatherTask {
    // kNodePairs (complex records): node values as the pairs of the solution's real and
    // imaginary vectors at the same index.
    enum Kind : uint8_t { kNodes, kResistors, kCapacitors, kNodePairs } kind;
    uint32_t len;
    uint32_t offset;  // the columns of the tasks before it
    const void* src;  // kNodes: the first value; kNodePairs: its real part; else the first entry
    unsigned char* at;
    // kCapacitors: the first entry's companion (real records) or admittance (complex ones)
    const void* companions = nullptr;
};

// What the tasks of one record read, and the tasks. A job gathered on the output thread
// reads private copies of the solution vectors (elements 0 .. reach-1), kept between records.
struct GatherJob {
    std::vector<GatherTask> tasks;
    uint32_t columns = 0;  // of all tasks
    int pieces = 1;
    bool stream = false;
    const Real* x = nullptr;   // the resistors' solution (real records: also the imaginary part)
    const Real* xc = nullptr;  // the capacitors' (real records)
    const Real* xi = nullptr;
    Real omega = 0.0;
    // The capacitors' set of admittances that complex records read (its first entry's).
    const sCAPacAdmittance* acY = nullptr;
    const uint8_t* acValid = nullptr;
    Real acOmega = 0.0;
    void (*piece)(void*, int) = nullptr;
    int xReach = 0, xcReach = 0, xiReach = 0;
    bool capacitors = false;  // a task reads the capacitors' output entries
    std::vector<Real> xCopy, xcCopy, xiCopy;
    // The capacitor entries the tasks read (capFirst .. capEnd of the arrays' entries) and
    // the copy of what the loads rewrite of real records, the companions (the entries stay
    // as they are until the arrays are made again). The admittances of complex records are
    // read in the arrays' set the job holds, which the loads leave alone.
    const void* capEntries = nullptr;
    const sCAPcompanion* capCompanions = nullptr;
    size_t capFirst = 0, capEnd = 0;
    std::vector<sCAPcompanion> companionCopy;
    // While the job is in flight: the capacitors' AC set it reads, or -1.
    int acSet = -1;

    // The copies go back (the job is not in flight).
    void ReleaseCopies() {
        std::vector<Real>().swap(xCopy);
        std::vector<Real>().swap(xcCopy);
        std::vector<Real>().swap(xiCopy);
        std::vector<sCAPcompanion>().swap(companionCopy);
    }
    void Reset() {
        tasks.clear();
        columns = 0;
        xReach = xcReach = xiReach = 0;
        capacitors = false;
        capEntries = nullptr;
        capCompanions = nullptr;
        capFirst = capEnd = 0;
    }
    void Add(GatherTask::Kind kind, uint32_t len, const void* src, unsigned char* at,
             const void* companions) {
        if (len == 0) return;
        tasks.push_back({kind, len, columns, src, at, companions});
        columns += len;
    }
};

// Entries k0 .. k1-1 of a real task.
template <typename T, bool kStream>
void RealTask(const GatherJob& job, const GatherTask& t, uint32_t k0, uint32_t k1) {
    unsigned char* at = t.at + size_t(k0) * sizeof(T);
    switch (t.kind) {
        case GatherTask::kNodes: {
            const Real* src = static_cast<const Real*>(t.src) + k0;
            const uint32_t len = k1 - k0;
            uint32_t k = 0;
            if constexpr (std::is_same_v<Real, double> && std::is_same_v<T, float>)
                k = NarrowPairs<kStream>(src, len, at);
            for (; k < len; k++) Put<T, kStream>(at + k * sizeof(T), NarrowInRun<T>(src[k]));
            return;
        }
        case GatherTask::kResistors: {
            const sRESoutput* e = static_cast<const sRESoutput*>(t.src);
            for (uint32_t k = k0; k < k1; k++, at += sizeof(T))
                Put<T, kStream>(at, Narrow<T>(REStranCurrentOf(e[k], job.x)));
            return;
        }
        case GatherTask::kCapacitors: {
            const sCAPtranOutput* e = static_cast<const sCAPtranOutput*>(t.src);
            const sCAPcompanion* gi = static_cast<const sCAPcompanion*>(t.companions);
            for (uint32_t k = k0; k < k1; k++, at += sizeof(T))
                Put<T, kStream>(at, Narrow<T>(CAPtranCurrentOf(e[k], gi[k], job.xc)));
            return;
        }
        case GatherTask::kNodePairs: return;  // complex records only
    }
}

// Entries k0 .. k1-1 of a complex task.
template <bool kStream>
void ComplexTask(const GatherJob& job, const GatherTask& t, uint32_t k0, uint32_t k1) {
    unsigned char* at = t.at + 16 * size_t(k0);
    switch (t.kind) {
        case GatherTask::kNodes: {
            const sIFcomplex* src = static_cast<const sIFcomplex*>(t.src);
            for (uint32_t k = k0; k < k1; k++, at += 16) PutPair<kStream>(at, src[k]);
            return;
        }
        case GatherTask::kResistors: {
            const sRESoutput* e = static_cast<const sRESoutput*>(t.src);
            for (uint32_t k = k0; k < k1; k++, at += 16)
                PutPair<kStream>(at, RESacCurrentOf(e[k], job.x, job.xi));
            return;
        }
        case GatherTask::kCapacitors: {
            const sCAPacOutput* e = static_cast<const sCAPacOutput*>(t.src);
            const sCAPacAdmittance* y = static_cast<const sCAPacAdmittance*>(t.companions);
            const uint8_t* valid = job.acValid + (y - job.acY);
            for (uint32_t k = k0; k < k1; k++, at += 16)
                PutPair<kStream>(at, CAPacCurrentOf(e[k], y[k], valid[k] != 0, job.acOmega,
                                                    job.omega, job.x, job.xi));
            return;
        }
        case GatherTask::kNodePairs: {
            const Real* xr = static_cast<const Real*>(t.src);
            const Real* xi = job.xi + (xr - job.x);
            for (uint32_t k = k0; k < k1; k++, at += 16) PutPair<kStream>(at, {xr[k], xi[k]});
            return;
        }
    }
}

// One piece of the job: its share of the tasks' columns, in column order.
template <typename Kernel>
void RunPiece(const GatherJob& job, int piece, Kernel kernel) {
    const uint32_t lo = uint32_t(uint64_t(job.columns) * uint32_t(piece) / uint32_t(job.pieces));
    const uint32_t hi = uint32_t(uint64_t(job.columns) * uint32_t(piece + 1) / uint32_t(job.pieces));
    if (lo >= hi) return;
    auto t = std::upper_bound(job.tasks.begin(), job.tasks.end(), lo,
                              [](uint32_t v, const GatherTask& g) { return v < g.offset; });
    for (--t; t != job.tasks.end() && t->offset < hi; ++t) {
        const uint32_t k0 = lo > t->offset ? lo - t->offset : 0;
        const uint32_t k1 = std::min(t->len, hi - t->offset);
        kernel(*t, k0, k1);
    }
    if (job.stream) _mm_sfence();
}

template <typename T>
void RealPiece(void* ctx, int piece) {
    const GatherJob& job = *static_cast<const GatherJob*>(ctx);
    if (job.stream)
        RunPiece(job, piece, [&](const GatherTask& t, uint32_t a, uint32_t b) { RealTask<T, true>(job, t, a, b); });
    else
        RunPiece(job, piece, [&](const GatherTask& t, uint32_t a, uint32_t b) { RealTask<T, false>(job, t, a, b); });
}

void ComplexPiece(void* ctx, int piece) {
    const GatherJob& job = *static_cast<const GatherJob*>(ctx);
    if (job.stream)
        RunPiece(job, piece, [&](const GatherTask& t, uint32_t a, uint32_t b) { ComplexTask<true>(job, t, a, b); });
    else
        RunPiece(job, piece, [&](const GatherTask& t, uint32_t a, uint32_t b) { ComplexTask<false>(job, t, a, b); });
}

// Runs the job's tasks on the pool.
void RunJob(GatherJob& job, void (*piece)(void*, int)) {
    if (job.columns == 0) return;
    const int workers = PoolWorkers();
    job.pieces = int(std::clamp<uint32_t>(job.columns / kPieceColumns, 1, uint32_t(4 * (workers + 1))));
    Pool().Run(job.pieces, piece, &job, workers);
}

// Records of at least this many columns of deferred output are gathered on the output
// thread, and with the pool's help from this many on. A smaller record costs less to gather
// than the wake of the thread.
constexpr size_t kJobColumns = 4096;
constexpr uint32_t kJobPooledColumns = 65536;

bool recordJobs = true;

void RunRecordJob(GatherJob& job);

// The thread that gathers the records handed over, one at a time in the order they came.
// It sleeps between records, so that each costs the simulation thread one wake; a record
// that the thread has not taken yet when the simulation needs it done is gathered by the
// simulation thread itself. Records are numbered as they are posted (the numbers wrap: at
// most two are in flight, so that differences tell their order). A record is taken only once
// the one before it is done, so that no two are ever gathered at once (the largest ones use
// the pool).
class RecordThread {
public:
    ~RecordThread() { Stop(); }

    // Starts gathering `job` after the records posted before it, of which the one posted
    // two before must be done, and sets *seq to its number; false when no thread can be
    // started (the caller gathers it).
    bool Post(GatherJob* job, uint32_t* seq) {
        if (!thread_.joinable()) {
            if (failed_) return false;
            try {
                thread_ = std::thread([this] { Loop(); });
            } catch (const std::system_error&) {
                failed_ = true;
                return false;
            }
        }
        *seq = posted_.load(std::memory_order_relaxed) + 1;
        jobs_[*seq & 1] = job;
        posted_.store(*seq, std::memory_order_release);
        posted_.notify_one();
        return true;
    }

    // Returns once record `seq` and those before it are gathered: here, those the thread
    // has not taken yet.
    void Wait(uint32_t seq) {
        for (;;) {
            const uint32_t d = done_.load(std::memory_order_acquire);
            if (int32_t(d - seq) >= 0) return;
            if (Take(d + 1))
                Gather(d + 1);
            else
                done_.wait(d, std::memory_order_acquire);
        }
    }

    bool Done(uint32_t seq) const {
        return int32_t(done_.load(std::memory_order_acquire) - seq) >= 0;
    }

    // While held, the thread takes no record: each is gathered where it is waited for.
    void Hold(bool on) { hold_.store(on, std::memory_order_relaxed); }

    void Stop() {
        if (!thread_.joinable()) return;
        Wait(posted_.load(std::memory_order_relaxed));
        stop_.store(true, std::memory_order_relaxed);
        posted_.store(posted_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        posted_.notify_one();
        thread_.join();
        stop_.store(false, std::memory_order_relaxed);
        // The number that woke the thread to stop counts as done.
        const uint32_t last = posted_.load(std::memory_order_relaxed);
        taken_.store(last, std::memory_order_relaxed);
        done_.store(last, std::memory_order_relaxed);
    }

private:
    // Takes record `seq` for the calling thread: false when it is taken, or when the one
    // before it is not done (the number taken is then not seq - 1, as done never passes it).
    bool Take(uint32_t seq) {
        uint32_t before = seq - 1;
        return taken_.compare_exchange_strong(before, seq, std::memory_order_acq_rel,
                                              std::memory_order_acquire);
    }

    void Gather(uint32_t seq) {
        RunRecordJob(*jobs_[seq & 1]);
        done_.store(seq, std::memory_order_release);
        done_.notify_all();
    }

    void Loop() {
        for (;;) {
            const uint32_t d = done_.load(std::memory_order_acquire);
            const uint32_t p = posted_.load(std::memory_order_acquire);
            if (stop_.load(std::memory_order_relaxed)) return;
            if (p == d || hold_.load(std::memory_order_relaxed))
                posted_.wait(p, std::memory_order_acquire);
            else if (Take(d + 1))
                Gather(d + 1);
            else
                done_.wait(d, std::memory_order_acquire);  // the simulation thread gathers it
        }
    }

    std::thread thread_;
    GatherJob* jobs_[2] = {nullptr, nullptr};
    // Records posted, taken by either thread and done: each count passes the next.
    std::atomic<uint32_t> posted_{0}, taken_{0}, done_{0};
    std::atomic<bool> stop_{false}, hold_{false};
    bool failed_ = false;
};

RecordThread& Records() {
    // The pool it may use is made first, so that it outlives the thread at exit.
    Pool();
    static RecordThread thread;
    return thread;
}

// A job's pieces: all at once, or for the largest records on the pool with this thread.
void RunRecordJob(GatherJob& job) {
    const int workers = job.columns >= kJobPooledColumns ? PoolWorkers() : 0;
    if (workers > 0) {
        job.pieces = int(std::clamp<uint32_t>(job.columns / kPieceColumns, 1, uint32_t(4 * (workers + 1))));
        Pool().Run(job.pieces, job.piece, &job, workers);
    } else {
        job.pieces = 1;
        job.piece(&job, 0);
    }
}

// The two jobs: a job posted is in flight (with its record's number) until it is waited
// for. The next record takes the job of the last one again once that one is gathered, so that
// the second job (and its copies of the solution) is made only while the output thread is
// behind.
struct RecordSlots {
    GatherJob jobs[2];
    uint32_t seq[2] = {0, 0};
    bool inFlight[2] = {false, false};
    int next = 0;       // the job the next record uses
    uint32_t last = 0;  // the record posted last
    uint32_t alone = 0; // records that took the job of the record before them, in a row
};

// After this many records in a row on one job the other one gives its copies back: the
// output thread keeps up again.
constexpr uint32_t kIdleJobRecords = 16;

RecordSlots& Slots() {
    static RecordSlots slots;
    return slots;
}

uint64_t recordsPosted = 0;
uint64_t recordsBehind = 0;  // posted while the other job was not done

// The job of the next record: the one of the last record when that is gathered, else the
// other one once its (older) record is; the job of the last record may still be in flight.
GatherJob& FreeJob() {
    RecordSlots& s = Slots();
    if (s.inFlight[s.next] && !Records().Done(s.seq[s.next])) {
        s.next ^= 1;
        s.alone = 0;
    } else if (++s.alone == kIdleJobRecords) {
        const int other = s.next ^ 1;
        if (s.inFlight[other]) {
            Records().Wait(s.seq[other]);
            s.inFlight[other] = false;
        }
        s.jobs[other].ReleaseCopies();
    }
    if (s.inFlight[s.next]) {
        Records().Wait(s.seq[s.next]);
        s.inFlight[s.next] = false;
    }
    return s.jobs[s.next];
}

// Copies elements 0 .. reach-1 of `from` into `copy` (keeping its memory); the copy's data.
// kStream: with stores past the caches.
template <bool kStream = false>
const Real* CopyOf(std::vector<Real>& copy, const Real* from, int reach) {
    if (reach <= 0 || !from) return nullptr;
    if (copy.size() < size_t(reach)) copy.resize(size_t(reach));
    if constexpr (kStream) {
        static_assert(sizeof(Real) % 8 == 0, "copied in 8-byte words");
        auto* to = reinterpret_cast<long long*>(copy.data());
        const auto* src = reinterpret_cast<const long long*>(from);
        const size_t words = size_t(reach) * sizeof(Real) / 8;
        size_t k = 0;
        // Up to a 16-byte boundary of the copy one word, then two words a store.
        if (reinterpret_cast<uintptr_t>(to) % 16 != 0 && words > 0) {
            _mm_stream_si64(to, src[0]);
            k = 1;
        }
        for (; k + 2 <= words; k += 2)
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + k),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k)));
        if (k < words) _mm_stream_si64(to + k, src[k]);
        _mm_sfence();
    } else {
        std::memcpy(copy.data(), from, size_t(reach) * sizeof(Real));
    }
    return copy.data();
}

// Copies the job's stretch of capacitor data (capFirst .. capEnd-1, starting at `from`) into
// `copy` (keeping its memory) and points the field `read` of the capacitor tasks, which
// pointed into `from`, at the copy.
// kStream: with stores past the caches.
template <class E, bool kStream = false>
void CopyForTasks(GatherJob& job, std::vector<E>& copy, const E* from,
                  const void* GatherTask::*read) {
    const size_t n = job.capEnd - job.capFirst;
    if (copy.size() < n) copy.resize(n);
    if constexpr (kStream) {
        static_assert(sizeof(E) % 8 == 0, "copied in 8-byte words");
        auto* to = reinterpret_cast<long long*>(copy.data());
        const auto* src = reinterpret_cast<const long long*>(from);
        for (size_t k = 0, words = n * sizeof(E) / 8; k < words; k++)
            _mm_stream_si64(to + k, src[k]);
        _mm_sfence();
    } else {
        std::memcpy(static_cast<void*>(copy.data()), from, n * sizeof(E));
    }
    for (GatherTask& t : job.tasks)
        if (t.kind == GatherTask::kCapacitors)
            t.*read = copy.data() + (static_cast<const E*>(t.*read) - from);
}

// What differs between a real record (the columns after the first as T) and a complex one
// (two doubles a column): the values, the current functions, the solution vectors, the
// capacitors' output entries and the tasks' kernels.
template <typename T>
struct RealRecord {
    using Value = Real;
    using Function = DEVcurrentFn;
    using CapEntry = sCAPtranOutput;
    static constexpr size_t kBytes = sizeof(T);

    static Function FunctionOf(const ColumnSource& c) { return c.accessor(); }
    static void Store(unsigned char* at, Real v) {
        const T t = Narrow<T>(v);
        std::memcpy(at, &t, sizeof t);
    }
    static Real Column(const ColumnSource& c, sCKTcircuit* ckt, const Real* vec, int count) {
        return RealColumn(c, ckt, vec, count);
    }
    static void Solution(GatherJob& job, const sCKTcircuit* ckt) {
        job.x = ckt->CKTrhsOld;
        job.xc = ckt->CKTrhs;
        job.xi = nullptr;
    }
    static bool ResistorsReadable(const GatherJob& job) { return job.x; }
    static bool CapacitorsReadable(const GatherJob& job) { return job.xc; }
    static const CapEntry* Capacitors(const sCKTcircuit* ckt) { return CAPtranOutputs(ckt); }
    static const std::vector<CapEntry>& CapEntries(const sCAParrays& a) { return a.tranOut; }
    static ColumnRun::Checked& CapChecked(const ColumnRun& r) { return r.real; }
    // The node values a job may read from its copy of the solution: those of the analyses'
    // dump, which hands in the solution itself.
    static const Real* NodesInSolution(const sCKTcircuit* ckt, const Real* vec) {
        return ckt->CKTrhsOld && vec == ckt->CKTrhsOld + 1 ? vec : nullptr;
    }
    // The kind, count and first value in the solution of node values that a job reads there.
    static constexpr GatherTask::Kind kSolutionNodes = GatherTask::kNodes;
    static long SolutionValues(const sCKTcircuit*) { return std::numeric_limits<long>::max(); }
    static const void* InSolution(const sCKTcircuit*, const Real*, const Real* src) {
        return src;
    }
    static void Reach(GatherJob& job, GatherTask::Kind kind, int reach) {
        int& r = kind == GatherTask::kCapacitors ? job.xcReach : job.xReach;
        r = std::max(r, reach);
    }
    static void Copy(GatherJob& job, const sCKTcircuit* ckt) {
        job.x = CopyOf(job.xCopy, ckt->CKTrhsOld, job.xReach);
        job.xc = CopyOf(job.xcCopy, ckt->CKTrhs, job.xcReach);
    }
    // The companions of the run's entries from e on.
    static const void* Companions(const sCAParrays& a, const CapEntry* e) {
        return a.tranCompanions.data() + (e - a.tranOut.data());
    }
    // The job reads a copy of the companions, the entries as they are.
    static void CopyCapacitors(GatherJob& job) {
        CopyForTasks(job, job.companionCopy, job.capCompanions + job.capFirst,
                     &GatherTask::companions);
    }
    template <bool kStream>
    static void Task(const GatherJob& job, const GatherTask& t, uint32_t k0, uint32_t k1) {
        RealTask<T, kStream>(job, t, k0, k1);
    }
    static void Piece(void* ctx, int piece) { RealPiece<T>(ctx, piece); }
};

struct ComplexRecord {
    using Value = sIFcomplex;
    using Function = DEVcplxCurrentFn;
    using CapEntry = sCAPacOutput;
    static constexpr size_t kBytes = 16;

    static Function FunctionOf(const ColumnSource& c) { return c.cplxAccessor(); }
    static void Store(unsigned char* at, sIFcomplex v) { StorePair(at, v); }
    static sIFcomplex Column(const ColumnSource& c, sCKTcircuit* ckt, const sIFcomplex* vec,
                             int count) {
        return ComplexColumn(c, ckt, vec, count);
    }
    static void Solution(GatherJob& job, const sCKTcircuit* ckt) {
        job.x = ckt->CKTrhsOld;
        job.xc = nullptr;
        job.xi = ckt->CKTirhs;
        job.omega = ckt->CKTomega;
        const sCAPacSet& set = CAParrays.acSets[CAParrays.acRead];
        job.acY = set.y.data();
        job.acValid = set.valid.data();
        job.acOmega = set.omega;
    }
    static bool ResistorsReadable(const GatherJob& job) { return job.x && job.xi; }
    static bool CapacitorsReadable(const GatherJob& job) { return job.x && job.xi; }
    static const CapEntry* Capacitors(const sCKTcircuit* ckt) { return CAPacOutputs(ckt); }
    static const std::vector<CapEntry>& CapEntries(const sCAParrays& a) { return a.acOut; }
    static ColumnRun::Checked& CapChecked(const ColumnRun& r) { return r.complex; }
    // The AC dump hands in its pairs of the solution vectors' node values (before those of
    // the two-port nets): a job reads them in its copies of the vectors. The values of other
    // analyses are read as they come.
    static const sIFcomplex* NodesInSolution(const sCKTcircuit* ckt, const sIFcomplex* vec) {
        return vec && vec == CKTacDumpValues() && ckt->CKTrhsOld && ckt->CKTirhs ? vec : nullptr;
    }
    static constexpr GatherTask::Kind kSolutionNodes = GatherTask::kNodePairs;
    static long SolutionValues(const sCKTcircuit* ckt) { return long(ckt->CKTmaxEqNum) - 1; }
    static const void* InSolution(const sCKTcircuit* ckt, const sIFcomplex* values,
                                  const sIFcomplex* src) {
        return ckt->CKTrhsOld + 1 + (src - values);
    }
    static void Reach(GatherJob& job, GatherTask::Kind, int reach) {
        job.xReach = std::max(job.xReach, reach);
        job.xiReach = std::max(job.xiReach, reach);
    }
    // Past the caches, as the entries' copy.
    static void Copy(GatherJob& job, const sCKTcircuit* ckt) {
        job.x = CopyOf<true>(job.xCopy, ckt->CKTrhsOld, job.xReach);
        job.xi = CopyOf<true>(job.xiCopy, ckt->CKTirhs, job.xiReach);
    }
    // The admittances of the run's entries from e on, in the set of the last AC load.
    static const void* Companions(const sCAParrays& a, const CapEntry* e) {
        return a.acSets[a.acRead].y.data() + (e - a.acOut.data());
    }
    // The AC load rewrites only the admittances: the job keeps reading the set of the last
    // load, and the loads until it is done write sets that no job in flight holds.
    static void CopyCapacitors(GatherJob& job) {
        job.acSet = CAParrays.acRead;
        CAParrays.acNext = CAPacSetOutside(CAPacSetBit(job.acSet) | RecordJobAcSets());
    }
    template <bool kStream>
    static void Task(const GatherJob& job, const GatherTask& t, uint32_t k0, uint32_t k1) {
        ComplexTask<kStream>(job, t, k0, k1);
    }
    static void Piece(void* ctx, int piece) { ComplexPiece(ctx, piece); }
};

// How a record is gathered: each stretch as its run comes (small records), on the pool once
// all stretches are known (large records written at once), or on the output thread while
// the simulation goes on (large records of deferred output).
enum class GatherMode : uint8_t { kHere, kPool, kJob };

// The job's stretches go to the output thread: it reads copies of the parts of the solution
// vectors and of what the loads rewrite of the capacitors' output entries that they read
// (node values from the copy of the solution they lie in).
template <class Rec>
void HandOver(GatherJob& job, const sCKTcircuit* ckt) {
    const Real* const solution = job.x;
    Rec::Copy(job, ckt);
    for (GatherTask& t : job.tasks)
        if (t.kind == GatherTask::kNodes || t.kind == GatherTask::kNodePairs)
            t.src = job.x + (static_cast<const Real*>(t.src) - solution);
    // The loads of the next point rewrite the capacitors' companions (AC: admittances).
    job.acSet = -1;
    if (job.capacitors) Rec::CopyCapacitors(job);
    job.piece = &Rec::Piece;
    RecordSlots& s = Slots();
    const int other = s.next ^ 1;
    const bool behind = s.inFlight[other] && !Records().Done(s.seq[other]);
    uint32_t seq = 0;
    if (Records().Post(&job, &seq)) {
        s.seq[s.next] = s.last = seq;
        s.inFlight[s.next] = true;
        recordsPosted++;
        recordsBehind += behind;
    } else {
        RunRecordJob(job);
    }
}

// The columns from `from` on of a record, stored from `at` on, run by run: the stretches
// that read values or output entries become tasks of the job (gathered as `mode` says); the
// others are gathered here, in column order.
template <class Rec>
void Gather(const ColumnPlan& plan, uint32_t from, sCKTcircuit* ckt,
            const typename Rec::Value* vec, int count, unsigned char* at, GatherMode mode,
            bool stream) {
    const ColumnSource* const cols = plan.columns.data();
    const ColumnSource* const last = cols + plan.columns.size();
    // The pool gathers one record at a time: a job in flight may be using it.
    if (mode == GatherMode::kPool) WaitForRecordJob();
    GatherJob& job = FreeJob();
    job.Reset();
    job.stream = stream;
    Rec::Solution(job, ckt);
    const sRESoutput* const resistors = Rec::ResistorsReadable(job) ? RESoutputs(ckt) : nullptr;
    const typename Rec::CapEntry* const capacitors =
        Rec::CapacitorsReadable(job) ? Rec::Capacitors(ckt) : nullptr;
    const bool async = mode == GatherMode::kJob;
    const typename Rec::Value* const inSolution = async ? Rec::NodesInSolution(ckt, vec) : nullptr;
    EntryHint resHint, capHint;
    auto here = [&](GatherTask::Kind kind, uint32_t len, const void* src, unsigned char* to,
                    const void* companions = nullptr) {
        const GatherTask t{kind, len, 0, src, to, companions};
        if (async && stream)
            Rec::template Task<true>(job, t, 0, len);
        else
            Rec::template Task<false>(job, t, 0, len);
    };
    auto add = [&](GatherTask::Kind kind, uint32_t len, const void* src, unsigned char* to,
                   const void* companions = nullptr) {
        if (mode == GatherMode::kHere)
            here(kind, len, src, to, companions);
        else
            job.Add(kind, len, src, to, companions);
    };
    for (const ColumnRun& r : plan.runs) {
        const uint32_t b = std::max(r.begin, from);
        if (b >= r.end) continue;
        const uint32_t len = r.end - b;
        unsigned char* const to = at;
        at += len * Rec::kBytes;
        switch (r.kind) {
            case ColumnRun::kElements: {
                const long first = long(r.first) + long(b - r.begin);
                if (first + long(len) <= long(count)) {
                    const typename Rec::Value* src = vec + first;
                    if (!async) {
                        add(GatherTask::kNodes, len, src, to);
                    } else if (inSolution && first + long(len) <= Rec::SolutionValues(ckt)) {
                        // Element 0 of the solution comes before the node values.
                        Rec::Reach(job, GatherTask::kNodes, int(first + long(len)) + 1);
                        job.Add(Rec::kSolutionNodes, len, Rec::InSolution(ckt, inSolution, src),
                                to, nullptr);
                    } else {
                        here(GatherTask::kNodes, len, src, to);
                    }
                    continue;
                }
                break;
            }
            case ColumnRun::kCurrents: {
                const typename Rec::Function fn = Rec::FunctionOf(cols[b]);
                if (!fn) break;
                // Where the output arrays hold the run's instances one after the other they
                // are read; otherwise each column asks the current function.
                if (r.family == ColumnRun::kResistors && resistors) {
                    const sRESarrays& a = RESarrays;
                    if (const sRESoutput* e = RunEntries(r, r.real, b, cols, a.outputs, a.head,
                                                         a.epoch, a.changes, &resHint)) {
                        Rec::Reach(job, GatherTask::kResistors, r.real.reach);
                        add(GatherTask::kResistors, len, e, to);
                        continue;
                    }
                } else if (r.family == ColumnRun::kCapacitors && capacitors) {
                    const sCAParrays& a = CAParrays;
                    ColumnRun::Checked& k = Rec::CapChecked(r);
                    const std::vector<typename Rec::CapEntry>& entries = Rec::CapEntries(a);
                    if (const typename Rec::CapEntry* e = RunEntries(
                            r, k, b, cols, entries, a.head, a.epoch, a.changes, &capHint)) {
                        const void* const companions = Rec::Companions(a, e);
                        if (async && k.records) {
                            // Entries whose companions are in their records, which the
                            // loads rewrite: read here.
                            here(GatherTask::kCapacitors, len, e, to, companions);
                            continue;
                        }
                        if (async) {
                            const size_t first = size_t(e - entries.data());
                            job.capEntries = entries.data();
                            job.capCompanions = a.tranCompanions.data();
                            job.capFirst = job.capacitors ? std::min(job.capFirst, first) : first;
                            job.capEnd = std::max(job.capEnd, first + len);
                            job.capacitors = true;
                        }
                        Rec::Reach(job, GatherTask::kCapacitors, k.reach);
                        add(GatherTask::kCapacitors, len, e, to, companions);
                        continue;
                    }
                }
                unsigned char* put = to;
                for (const ColumnSource* c = cols + b; c < cols + r.end; c++) {
                    // The device records of the columns ahead are fetched while this one is read.
                    if (c + kAhead < last && c[kAhead].instance) Prefetch(c[kAhead].instance);
                    Rec::Store(put, fn(ckt, c->instance));
                    put += Rec::kBytes;
                }
                continue;
            }
            case ColumnRun::kPortSets: {
                // A real record from the run's first column on: one call for each instance.
                if constexpr (std::is_same_v<typename Rec::Value, Real>) {
                    if (b != r.begin) break;
                    const sPortSet* set = PortSetAt(plan.columns, b);
                    const uint32_t n = uint32_t(set->ports);
                    unsigned char* put = to;
                    Real v[4];
                    for (const ColumnSource* c = cols + b; c < cols + r.end; c += n) {
                        if (c + kAhead < last && c[kAhead].instance) Prefetch(c[kAhead].instance);
                        set->all(ckt, c->instance, v);
                        uint32_t k = 0;
                        if constexpr (std::is_same_v<Real, double> && Rec::kBytes == 4)
                            k = NarrowPairs<false>(v, n, put);
                        for (; k < n; k++) Rec::Store(put + k * Rec::kBytes, v[k]);
                        put += n * Rec::kBytes;
                    }
                    continue;
                }
                break;
            }
            case ColumnRun::kSingle:
                break;
        }
        unsigned char* put = to;
        for (const ColumnSource* c = cols + b; c < cols + r.end; c++) {
            if (c + kAhead < last && c[kAhead].instance) Prefetch(c[kAhead].instance);
            Rec::Store(put, Rec::Column(*c, ckt, vec, count));
            put += Rec::kBytes;
        }
    }
    if (mode == GatherMode::kPool) {
        RunJob(job, &Rec::Piece);
    } else if (async) {
        if (stream) _mm_sfence();
        if (job.columns) HandOver<Rec>(job, ckt);
    }
}

// How a record of `columns` columns is gathered, and whether its values go past the caches
// (a large record in a deferred buffer is read again only when its window is processed).
GatherMode ModeOf(size_t columns, bool deferred, bool* stream) {
    const bool large = columns >= kPooledColumns;
    *stream = deferred && large;
    if (deferred && recordJobs && columns >= kJobColumns) return GatherMode::kJob;
    return large && PoolWorkers() > 0 ? GatherMode::kPool : GatherMode::kHere;
}

// Records of at most this many columns are read column by column.
constexpr size_t kDirectColumns = 16;

// A binary real record: column 0 as a double, the others as T, gathered in place (in the
// deferred window, or in a kept buffer written with one call).
template <typename T>
void WriteRealRecord(sRunDesc* plot, uIFvalue* values) {
    // Jobs gather only into deferred windows, never into this buffer: its record is written
    // before the call returns.
    static std::vector<unsigned char> record;
    const ColumnPlan& plan = PlanOf(plot);
    const size_t R = PlotRecordSize(plot);
    const bool lead = SteppedOrdinate || SkipFreq || plot->refIndex >= 0;
    const size_t columns = (lead ? 1 : 0) + plan.columns.size();
    const size_t used = columns ? 8 + sizeof(T) * (columns - 1) : 0;
    unsigned char* out = used == R ? DeferredRecord(plot) : nullptr;
    if (!out) {
        if (record.size() < used) record.resize(used);
        out = record.data();
    }
    sCKTcircuit* ckt = plot->circuit;
    const int count = values ? values->v.numValue : 0;
    const Real* vec = values ? values->v.vec.rVec : nullptr;
    const ColumnSource* c = plan.columns.data();
    const ColumnSource* const last = c + plan.columns.size();
    unsigned char* at = out;
    // The first column of a real record is always a double.
    Real head;
    if (SteppedOrdinate || SkipFreq)
        head = StepValue;
    else if (plot->refIndex >= 0)
        head = ThisTime - StartTime;
    else
        head = c < last ? RealColumn(*c++, ckt, vec, count) : Real(0.0);
    if (used) {
        const double d = Narrow<double>(head);
        std::memcpy(at, &d, sizeof d);
        at += sizeof d;
    }
    const bool deferred = out != record.data();
    if (plan.columns.size() <= kDirectColumns) {
        // A few columns: each is read where it is, without the runs' bookkeeping.
        for (; c < last; c++, at += sizeof(T))
            RealRecord<T>::Store(at, RealColumn(*c, ckt, vec, count));
    } else {
        bool stream = false;
        const GatherMode mode = ModeOf(plan.columns.size(), deferred, &stream);
        Gather<RealRecord<T>>(plan, uint32_t(c - plan.columns.data()), ckt, vec, count, at,
                              mode, stream);
    }
    if (!deferred) Fwrite(out, 1, used, plot->fp);
}

// Writes one record; T is the type of the non-scale real columns.
template <typename T>
void WritePoint(sRunDesc* plot, Real scale, uIFvalue* values) {
    FILE* fp = plot->fp;
    const bool binary = plot->binary != 0;
    const bool cplx = (plot->flags & PLOT_COMPLEX) != 0;
    if (binary && !cplx) {
        WriteRealRecord<T>(plot, values);
        return;
    }
    sCKTcircuit* ckt = plot->circuit;
    const ColumnPlan& plan = PlanOf(plot);
    const int count = values ? values->v.numValue : 0;

    if (binary) {
        // A complex record: every column as two doubles, gathered in place (in the chunk
        // being appended, or in a kept buffer written with one call).
        static std::vector<unsigned char> record;
        const size_t lead = (SteppedOrdinate || SkipFreq || plot->refIndex >= 0) ? 1 : 0;
        const size_t bytes = 16 * (lead + plan.columns.size());
        unsigned char* out = DeferredAppend(plot, bytes);
        if (!out) {
            if (record.size() < bytes) record.resize(bytes);
            out = record.data();
        }
        unsigned char* at = out;
        if (SteppedOrdinate || SkipFreq) {
            StorePair(at, {StepValue, 0.0});
            at += 16;
        } else if (plot->refIndex >= 0) {
            StorePair(at, {scale, 0.0});
            at += 16;
        }
        const bool deferred = out != record.data();
        bool stream = false;
        const GatherMode mode = ModeOf(plan.columns.size(), deferred, &stream);
        Gather<ComplexRecord>(plan, 0, ckt, values ? values->v.vec.cVec : nullptr, count, at,
                              mode, stream);
        if (!deferred) Fwrite(out, 1, bytes, fp);
        return;
    }

    // A text record: the index, then one line per column.
    ScopedCNumericLocale cl;
    std::fprintf(fp, "%ld\t", long(plot->pointCount - 1));
    if (SteppedOrdinate || SkipFreq) {
        if (cplx) {
            std::fprintf(fp, "\t%.15e,", double(StepValue));
            std::fprintf(fp, "\t%.15e\n", 0.0);
        } else {
            std::fprintf(fp, "\t%.15e\n", double(Narrow<double>(StepValue)));
        }
    } else if (plot->refIndex >= 0) {
        if (cplx)
            fileAddComplexValue(fp, false, {scale, 0.0});
        else
            std::fprintf(fp, "\t%.15e\n", double(Narrow<double>(ThisTime - StartTime)));
    }
    for (const ColumnSource& c : plan.columns) {
        if (cplx)
            fileAddComplexValue(fp, false, ComplexColumn(c, ckt, values ? values->v.vec.cVec : nullptr, count));
        else
            std::fprintf(fp, "\t%.15e\n",
                         double(Narrow<double>(RealColumn(c, ckt, values ? values->v.vec.rVec : nullptr, count))));
    }
}

template <typename T>
void ResetPointCount(sRunDesc* plot, Real scale, uIFvalue* values) {
    static Real previousPeriod = 0.0;
    const Real period = ThisTime - StartTime;

    WritePoint<T>(plot, scale, values);
    RelinearizePlot(plot);

    if (DoMarchWaves != 0) {
        SendMessage(TheChartWindow, kMsgPointsReset,
                    period < 0.75 * previousPeriod ? 1 : 0, 0);
        if (MarkStartOfEff == 0 && plot->circuit && (plot->circuit->CKTmode & MODESTEP))
            SendMessage(TheChartWindow, kMsgPastCleared,
                        WPARAM(reinterpret_cast<intptr_t>(
                            "Waveform Past cleared to conserve memory\nSimulation time reset")),
                        2000);
        DoMarchWaves = 1;
    }
    previousPeriod = period;

    plot->pointCount = FirstPointThisStep + 1;
    if (FirstPointThisStep == 0) {
        // First step: the variable lines and the data restart after "Variables:".
        UpdateRawFilePointCount(plot, plot->varsPos);
    } else {
        // A later step restarts at its own first record.
        UpdateRawFilePointCount(plot, plot->dataPos);
        plot->windowPos = plot->dataPos;
        plot->windowStart = FirstPointThisStep;
    }
    if (plot->isTran) StartTime = ThisTime;
    ResetCompressionState();
}

}  // namespace

void WaitForRecordJob() {
    RecordSlots& s = Slots();
    if (!s.inFlight[0] && !s.inFlight[1]) return;
    Records().Wait(s.last);
    s.inFlight[0] = s.inFlight[1] = false;
}

void SetRecordJobs(bool on) {
    WaitForRecordJob();
    recordJobs = on;
}

uint64_t RecordJobsPosted() { return recordsPosted; }

uint64_t RecordJobsPostedBehind() { return recordsBehind; }

void HoldRecordJobs(bool on) {
    WaitForRecordJob();
    Records().Hold(on);
}

RecordJobMark RecordJobsHandedOver() {
    const RecordSlots& s = Slots();
    return {s.last, s.inFlight[0] || s.inFlight[1]};
}

void AwaitRecordJobs(RecordJobMark mark) {
    if (mark.any) Records().Wait(mark.seq);
}

unsigned RecordJobAcSets() {
    const RecordSlots& s = Slots();
    unsigned held = 0;
    for (int k = 0; k < 2; k++)
        if (s.inFlight[k]) held |= CAPacSetBit(s.jobs[k].acSet);
    return held;
}

void ForgetColumnPlan(const sRunDesc* plot) {
    WaitForRecordJob();
    ColumnPlan& plan = ThePlan();
    if (plan.plot == plot) plan = ColumnPlan{};
}

void WritePlotDataPointFloat(sRunDesc* plot, Real scale, uIFvalue* values) {
    WritePoint<float>(plot, scale, values);
}

void WritePlotDataPointDouble(sRunDesc* plot, Real scale, uIFvalue* values) {
    WritePoint<double>(plot, scale, values);
}

void ResetPointCountFloat(sRunDesc* plot, Real scale, uIFvalue* values) {
    ResetPointCount<float>(plot, scale, values);
}

void ResetPointCountDouble(sRunDesc* plot, Real scale, uIFvalue* values) {
    ResetPointCount<double>(plot, scale, values);
}

int (*TranSideDuties)(sRunDesc* plot, Real d, uIFvalue* values) = SteadyStateSideDuties;

namespace {

void WriteRecord(sRunDesc* plot, Real scale, uIFvalue* values) {
    if (RawDouble)
        WritePlotDataPointDouble(plot, scale, values);
    else
        WritePlotDataPointFloat(plot, scale, values);
}

}  // namespace

void WriteRawHeader(sRunDesc* plot) {
    FILE* fp = plot->fp;
    ScopedCNumericLocale c;
    std::fprintf(fp, "Title: %s\n", plot->title ? plot->title : "");
    std::fprintf(fp, "Date: %s\n", datestring());
    std::fprintf(fp, "Plotname: %s\n", plot->plotName ? plot->plotName : "");
    if (plot->isNoise) {
        if (NoiseOutputName && *NoiseOutputName) std::fprintf(fp, "Output: %s\n", NoiseOutputName);
        if (NoiseOutputRefName && *NoiseOutputRefName)
            std::fprintf(fp, "Output Reference: %s\n", NoiseOutputRefName);
    }
    const uint32_t f = plot->flags;
    std::fputs("Flags:", fp);
    if (f & PLOT_REAL) std::fputs(" real", fp);
    if (f & PLOT_COMPLEX) std::fputs(" complex", fp);
    if (f & PLOT_DOUBLE) std::fputs(" double", fp);
    if (f & PLOT_FORWARD) std::fputs(" forward", fp);
    if (f & PLOT_REVERSE) std::fputs(" reverse", fp);
    if (f & PLOT_LINEAR) std::fputs(" linear", fp);
    if (f & PLOT_LOG) std::fputs(" log", fp);
    if (f & PLOT_NOCOMPRESS) std::fputs(" nocompression", fp);
    if ((f & PLOT_STEPPED) || (StepState & kStepStepped)) std::fputs(" stepped", fp);
    std::fputs("\n", fp);
    std::fprintf(fp, "No. Variables: %d\n", PlotColumns(plot));
    std::fputs("No. Points: ", fp);
    plot->pointPos = int64_t(ftello(fp));
    std::fprintf(fp, "%s\n", pointCountStr(0, 0.0));
    std::fprintf(fp, "Command: %s\n", RawCommandText());
    sCKTcircuit* ckt = plot->circuit;
    if (ckt && ckt->CKTbaudRate != 0.0) {
        std::fprintf(fp, "Baudrate: %g\n", double(ckt->CKTbaudRate));
        std::fprintf(fp, "Eye Diagram delay: %g\n", double(ckt->CKTeyeDelay));
    }
    for (char** b = BackAnnoInfo; b && b[0]; b += 2)
        std::fprintf(fp, "Backannotation: %s %s\n", b[0], b[1] ? b[1] : "");
    std::fputs("Variables:\n", fp);
    plot->varsPos = int64_t(ftello(fp));
}

void UpdatePlot(sRunDesc* plot, Real scale, uIFvalue* values) {
    if (!plot || !plot->fp) return;
    // Gathered records go to the file before anything else may look at it.
    SettleDeferredOutput(plot);
    if (plot->isTran && WaveFilesAreOpen()) UpdateWaveFiles(plot->circuit);
    const bool firstStep = !(StepState & kStepStepped) || (StepState & kStepFirst);

    const bool firstPoint = firstStep && plot->pointCount == 0;
    const Real d = scale - LastTime;
    if (FirstUpdatePlot && plot->circuit) StartTime = plot->circuit->CKTtime;
    ThisTime = scale;
    if (plot->direction == 0) plot->direction = d > 0.0 ? 1 : (d < 0.0 ? -1 : 0);
    plot->pointCount++;

    // The transient's side duties; the power integration hooks in here as well.
    if (plot->isTran && (TranSideDuties || (plot->circuit && (plot->circuit->CKTmode & MODEFRA)))) {
        int past = TranSideDuties ? TranSideDuties(plot, d, values) : kKeepPast;
        if (plot->circuit && (plot->circuit->CKTmode & MODEFRA) &&
            !(plot->circuit->CKTmode & MODESTEADY)) {
            const int fraPast = FRAUpdate(plot, scale);
            if (past == kKeepPast) past = fraPast;
        }
        if (past != kKeepPast) {
            if (past == kClearPastAfterPoint && plot->pointCount >= plot->windowStart + 2) {
                WriteRecord(plot, scale, values);
                RelinearizePlot(plot);
            }
            ResetCompressionState();
            if (RawDouble)
                ResetPointCountDouble(plot, scale, values);
            else
                ResetPointCountFloat(plot, scale, values);
        }
    }

    // Power integration.
    if (plot->isTran && plot->circuit && plot->circuit->CKTdoPwrCalc &&
        !firstPoint)
        UpdatePwrCalcReq(plot, double(d));

    if (firstStep && plot->pointCount == 1) {
        WriteVariableLines(plot);
        plot->dataPos = plot->windowPos = int64_t(ftello(plot->fp));
        plot->windowStart = 0;
        if (plot->isTran) StartTime = ThisTime;
    }
    LastTime = ThisTime;

    WriteRecord(plot, scale, values);
    // A text record is printed without a check of its own: a failed write shows in the
    // stream's error flag.
    if (!plot->binary && std::ferror(plot->fp)) RaiseShortWrite(plot->fp, 0);

    const uint64_t n = plot->pointCount - plot->windowStart;
    const bool turned = (plot->direction == 1 && d < 0.0) || (plot->direction == -1 && d > 0.0);
    if ((n > plot->windowSize || (n >= 2 && turned)) && !WindowStepDeferred(plot))
        RelinearizePlot(plot);
}

}  // namespace SPICE_NS
