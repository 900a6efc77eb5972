// Raw data file writer: the header, the point-count field, records and UpdatePlot.
#include "spice/precision.h"

#include "spice/fte/compress.h"
#include "spice/fte/outplot.h"
#include "spice/fte/wavefile.h"
#include "spice/ckt/steadystate.h"
#include "spice/dev/res/resdefs.h"
#include "spice/dev/res/resstamps.h"

#include "foundation/miscutil.h"
#include "foundation/numlocale.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/run/message.h"
#include "spice/shared/run/runflags.h"
#include "spice/shared/run/settings.h"
#include "spice/spice/runstate.h"

#include <sys/types.h>

#include <emmintrin.h>

#include <algorithm>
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
    if (std::fwrite(data, size, count, fp) < count)
        SpiceError("Trouble writing %lu more bytes to the disk...\n   Full?  Permission problem?",
                   static_cast<unsigned long>(size * count));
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
// once per plot, so that a record is gathered without walking the descriptions.
struct ColumnSource {
    enum Kind : uint8_t { kVector, kDevice, kPort, kBadDevice } kind;
    int index;                     // kVector: the element of the value array
    DEVcurrentFn accessor;         // kDevice (null: 0)
    DEVcplxCurrentFn cplxAccessor;
    sGENinstance* instance;
    const sSubCircuitPinInfo* pin; // kPort
};

// A stretch of consecutive columns of one kind, gathered in one tight loop: node columns
// whose elements follow one another in the value array, or the currents of one device
// function.
struct ColumnRun {
    enum Kind : uint8_t { kElements, kCurrents, kSingle } kind;
    uint32_t begin, end;  // columns
    int first;            // kElements: the element of column begin
    bool resistors;       // kCurrents: the resistor's current, read from its output array
    // The resistors' output arrays last found to hold the run's instances one after the
    // other from `start` on: while they stay the same, the run reads them without checking.
    struct Checked {
        const sGENmodel* head = nullptr;
        long epoch = -1;
        uint64_t changes = 0;
        const sRESoutput* data = nullptr;
        size_t size = 0;
        size_t start = 0;
    };
    mutable Checked checked;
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

// Cuts the columns into runs: a node column continues a run when its element follows the
// previous one's, a device current when it has the same functions as the previous one.
void MakeRuns(ColumnPlan& plan) {
    plan.runs.clear();
    const std::vector<ColumnSource>& cols = plan.columns;
    for (size_t i = 0; i < cols.size(); i++) {
        const ColumnSource& c = cols[i];
        if (!plan.runs.empty()) {
            ColumnRun& r = plan.runs.back();
            const ColumnSource& p = cols[i - 1];
            if (r.kind == ColumnRun::kElements && c.kind == ColumnSource::kVector &&
                c.index == p.index + 1) {
                r.end = uint32_t(i + 1);
                continue;
            }
            if (r.kind == ColumnRun::kCurrents && c.kind == ColumnSource::kDevice &&
                c.accessor == p.accessor && c.cplxAccessor == p.cplxAccessor) {
                r.end = uint32_t(i + 1);
                continue;
            }
        }
        ColumnRun r{ColumnRun::kSingle, uint32_t(i), uint32_t(i + 1), c.index, false, {}};
        if (c.kind == ColumnSource::kVector && c.index >= 0)
            r.kind = ColumnRun::kElements;
        else if (c.kind == ColumnSource::kDevice)
            r.kind = ColumnRun::kCurrents;
        r.resistors = r.kind == ColumnRun::kCurrents && c.accessor == &REScurrent &&
                      c.cplxAccessor == &REScplxCurrent;
        plan.runs.push_back(r);
    }
}

ColumnPlan& PlanOf(const sRunDesc* plot) {
    ColumnPlan& plan = ThePlan();
    if (plan.plot != plot || plan.data != plot->data || plan.numData != plot->numData) {
        plan.plot = plot;
        plan.data = plot->data;
        plan.numData = plot->numData;
        plan.columns.clear();
        for (int i = 0; i < plot->numData; i++) {
            const sDataDesc* dd = &plot->data[i];
            if (dd->eqIndex == -1 || (dd->flags & DD_HIDDEN)) continue;
            ColumnSource c{ColumnSource::kVector, dd->eqIndex, nullptr, nullptr, nullptr, nullptr};
            if (dd->flags & DD_DEVICE) {
                // A device column is a terminal current; no other device quantity is written.
                c.kind = (dd->flags & DD_DEVCURRENT) ? ColumnSource::kDevice : ColumnSource::kBadDevice;
                c.accessor = dd->accessor;
                c.cplxAccessor = dd->cplxAccessor;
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
            return c.accessor ? c.accessor(ckt, c.instance) : Real(0.0);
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
            if (c.cplxAccessor)
                StorePair(at, c.cplxAccessor(ckt, c.instance));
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
            return c.cplxAccessor ? c.cplxAccessor(ckt, c.instance) : sIFcomplex{0.0, 0.0};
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

// Doubles to floats two at a time, as Narrow gives them (beyond the float range the infinity
// of the sign, NaN as NaN); returns how many it stored.
template <typename D>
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
        _mm_storel_pi(reinterpret_cast<__m64*>(at + 4 * k), _mm_cvtpd_ps(w));
    }
    return k;
}

// The output entries of the resistor columns b .. r.end-1 when they follow one another in
// the output array, null when they do not; what was found is kept with the run.
const sRESoutput* ResistorEntries(const ColumnRun& r, uint32_t b, const ColumnSource* cols,
                                  sCKTcircuit* ckt) {
    const sRESoutput* first = RESoutputOf(ckt, cols[b].instance);
    if (!first) return nullptr;
    const sRESarrays& a = RESarrays;
    const sRESoutput* const base = a.outputs.data();
    const size_t at = size_t(first - base);
    ColumnRun::Checked& k = r.checked;
    const size_t start = at - (b - r.begin);
    if (at >= b - r.begin && k.head == a.head && k.epoch == a.epoch && k.changes == a.changes &&
        k.data == base && k.size == a.outputs.size() && k.start == start)
        return first;
    if (at < b - r.begin || start + (r.end - r.begin) > a.outputs.size()) return nullptr;
    for (uint32_t i = r.begin; i < r.end; i++)
        if (base[start + (i - r.begin)].inst != cols[i].instance) return nullptr;
    k = {a.head, a.epoch, a.changes, base, a.outputs.size(), start};
    return first;
}

// The columns from `from` on of a real record, stored as T from `at` on, run by run.
template <typename T>
void GatherReal(const ColumnPlan& plan, uint32_t from, sCKTcircuit* ckt, const Real* vec,
                int count, unsigned char* at) {
    const ColumnSource* const cols = plan.columns.data();
    const ColumnSource* const last = cols + plan.columns.size();
    for (const ColumnRun& r : plan.runs) {
        const uint32_t b = std::max(r.begin, from);
        if (b >= r.end) continue;
        const uint32_t len = r.end - b;
        switch (r.kind) {
            case ColumnRun::kElements: {
                const long first = long(r.first) + long(b - r.begin);
                if (first + long(len) <= long(count)) {
                    const Real* src = vec + first;
                    uint32_t k = 0;
                    if constexpr (std::is_same_v<Real, double> && std::is_same_v<T, float>)
                        k = NarrowPairs(src, len, at);
                    for (; k < len; k++) {
                        const T x = NarrowInRun<T>(src[k]);
                        std::memcpy(at + k * sizeof(T), &x, sizeof x);
                    }
                    at += len * sizeof(T);
                    continue;
                }
                break;
            }
            case ColumnRun::kCurrents: {
                const DEVcurrentFn fn = cols[b].accessor;
                if (!fn) break;
                if (r.resistors) {
                    // Where the resistors' output array holds them in the order of the columns
                    // the run reads it; otherwise each column asks the current function.
                    const Real* x = ckt->CKTrhsOld;
                    if (const sRESoutput* e = ResistorEntries(r, b, cols, ckt)) {
                        for (uint32_t k = 0; k < len; k++) {
                            const T t = Narrow<T>((x[e[k].pos] - x[e[k].neg]) * e[k].g);
                            std::memcpy(at + k * sizeof(T), &t, sizeof t);
                        }
                        at += len * sizeof(T);
                        RESarrays.cursor = size_t(e + len - 1 - RESarrays.outputs.data());
                        continue;
                    }
                }
                for (const ColumnSource* c = cols + b; c < cols + r.end; c++) {
                    // The device records of the columns ahead are fetched while this one is read.
                    if (c + kAhead < last && c[kAhead].instance) Prefetch(c[kAhead].instance);
                    const T t = Narrow<T>(fn(ckt, c->instance));
                    std::memcpy(at, &t, sizeof t);
                    at += sizeof t;
                }
                continue;
            }
            case ColumnRun::kSingle:
                break;
        }
        for (const ColumnSource* c = cols + b; c < cols + r.end; c++) {
            if (c + kAhead < last && c[kAhead].instance) Prefetch(c[kAhead].instance);
            const T t = Narrow<T>(RealColumn(*c, ckt, vec, count));
            std::memcpy(at, &t, sizeof t);
            at += sizeof t;
        }
    }
}

// The columns of a complex record, two doubles each from `at` on, run by run.
void GatherComplex(const ColumnPlan& plan, sCKTcircuit* ckt, const sIFcomplex* vec, int count,
                   unsigned char* at) {
    const ColumnSource* const cols = plan.columns.data();
    const ColumnSource* const last = cols + plan.columns.size();
    for (const ColumnRun& r : plan.runs) {
        const uint32_t len = r.end - r.begin;
        switch (r.kind) {
            case ColumnRun::kElements:
                if (long(r.first) + long(len) <= long(count)) {
                    const sIFcomplex* src = vec + r.first;
                    for (uint32_t k = 0; k < len; k++) StorePair(at + 16 * k, src[k]);
                    at += 16 * size_t(len);
                    continue;
                }
                break;
            case ColumnRun::kCurrents: {
                const DEVcplxCurrentFn fn = cols[r.begin].cplxAccessor;
                if (!fn) break;
                if (r.resistors) {
                    const Real* xr = ckt->CKTrhsOld;
                    const Real* xi = ckt->CKTirhs;
                    if (const sRESoutput* e = ResistorEntries(r, r.begin, cols, ckt)) {
                        for (uint32_t k = 0; k < len; k++) {
                            const int p = e[k].pos, n = e[k].neg;
                            const Real g = e[k].gac;
                            StorePair(at + 16 * size_t(k), {(xr[p] - xr[n]) * g, (xi[p] - xi[n]) * g});
                        }
                        at += 16 * size_t(len);
                        RESarrays.cursor = size_t(e + len - 1 - RESarrays.outputs.data());
                        continue;
                    }
                }
                for (const ColumnSource* c = cols + r.begin; c < cols + r.end; c++) {
                    if (c + kAhead < last && c[kAhead].instance) Prefetch(c[kAhead].instance);
                    StorePair(at, fn(ckt, c->instance));
                    at += 16;
                }
                continue;
            }
            case ColumnRun::kSingle:
                break;
        }
        for (const ColumnSource* c = cols + r.begin; c < cols + r.end; c++) {
            if (c + kAhead < last && c[kAhead].instance) Prefetch(c[kAhead].instance);
            StoreComplexColumn(*c, ckt, vec, count, at);
            at += 16;
        }
    }
}

// A binary real record: column 0 as a double, the others as T, gathered in place (in the
// deferred window, or in a kept buffer written with one call).
template <typename T>
void WriteRealRecord(sRunDesc* plot, uIFvalue* values) {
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
    GatherReal<T>(plan, uint32_t(c - plan.columns.data()), ckt, vec, count, at);
    if (out == record.data()) Fwrite(out, 1, used, plot->fp);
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
        GatherComplex(plan, ckt, values ? values->v.vec.cVec : nullptr, count, at);
        if (out == record.data()) Fwrite(out, 1, bytes, fp);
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

void ForgetColumnPlan(const sRunDesc* plot) {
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

    const uint64_t n = plot->pointCount - plot->windowStart;
    const bool turned = (plot->direction == 1 && d < 0.0) || (plot->direction == -1 && d > 0.0);
    if ((n > plot->windowSize || (n >= 2 && turned)) && !WindowStepDeferred(plot))
        RelinearizePlot(plot);
}

}  // namespace SPICE_NS
