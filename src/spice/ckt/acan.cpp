// AC analysis: parameters, frequency lists, the complex load and solve, and the sweep.
#include "spice/precision.h"

#include "spice/ckt/acan.h"
#include "spice/ckt/netan.h"

#include "spice/ckt/cktalloc.h"
#include "spice/ckt/cktextern.h"
#include "spice/ckt/cktop.h"
#include "spice/ckt/dcop.h"
#include "spice/ckt/devfamily.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/devshunt.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/fte/outplot.h"
#include "spice/fte/recordjob.h"
#include "spice/inp/inppas.h"
#include "spice/ni/nidefs.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/run/message.h"
#include "spice/shared/run/runflags.h"
#include "spice/sparse/spmatrix.h"
#include "spice/spice/profiling.h"
#include "spice/spice/runstate.h"

#include "foundation/engineering.h"
#include "foundation/numlocale.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace SPICE_NS {

Real CurrentAnalysisFreq = 0.0;
int CurrentAnalysisFreqStep = 0;
int NfreqSteps = 0;
int DoNotStampACsources = 0;
bool ACpairPoints = true;
uint64_t ACpairsSolved = 0;

namespace {

// The parameter table. "list" carries the point vector (read as reals up to the first
// non-number), so it is declared as a real vector, not a flag.
const sIFparm ACparms[] = {
    {"start", 4, IF_REAL},   {"stop", 5, IF_REAL}, {"numsteps", 6, IF_INTEGER},
    {"dec", 1, IF_FLAG},     {"oct", 2, IF_FLAG},  {"lin", 3, IF_FLAG},
    {"list", 7, IF_REALVEC},
};

// Heap sort of n Reals with a comparison of the qsort kind.
void HeapSort(Real* a, int n, int (*cmp)(const void*, const void*)) {
    auto sift = [&](int root, int end) {
        for (;;) {
            int child = 2 * root + 1;
            if (child >= end) return;
            if (child + 1 < end && cmp(&a[child], &a[child + 1]) < 0) child++;
            if (cmp(&a[root], &a[child]) >= 0) return;
            std::swap(a[root], a[child]);
            root = child;
        }
    };
    for (int i = n / 2 - 1; i >= 0; i--) sift(i, n);
    for (int end = n - 1; end > 0; end--) {
        std::swap(a[0], a[end]);
        sift(0, end);
    }
}

// Number of multiplications by r that take start to stop or beyond, at most limit.
int CountSteps(Real start, Real stop, Real r, int limit) {
    Real f = start;
    int k = 0;
    while (k < limit && f / stop < 1.0) {
        f *= r;
        k++;
    }
    return k;
}

}  // namespace

void ACregister() {
    ACinfo.parms = ACparms;
    ACinfo.numParms = int(sizeof ACparms / sizeof ACparms[0]);
    CKTregisterAnalysis(ANAL_AC, ACsetParmJob, ACaskQuestJob, nullptr, ACanJob, int(sizeof(sACAN)));
}

// ---- Parameters -----------------------------------------------------------------------------

int ACsetParm(sCKTcircuit* ckt, sACAN* job, int id, uIFvalue* value) {
    (void)ckt;
    switch (id) {
        case 1:
        case 2:
        case 3:
            job->ACstepType = id;
            return 0;
        case 4:
        case 5:
            if (!(value->rValue > 0.0)) {
                SpiceError("Frequency must be positive definite for AC analysis\n"
                           "Check .ac command syntax");
                return -1;
            }
            (id == 4 ? job->ACstartFreq : job->ACstopFreq) = value->rValue;
            return 0;
        case 6:
            job->ACnumberSteps = acdetail::CheckedPointCount(value->iValue);
            return 0;
        case 7:
            job->ACstepType = AC_LIST;
            acdetail::ReleaseFreqList(&job->ACfreqList);
            job->ACfreqList = value->v.vec.rVec;
            job->ACnumFreqs = value->v.numValue;
            value->v.vec.rVec = nullptr;
            acdetail::AdoptFreqList(job->ACfreqList);
            if (job->ACnumFreqs <= 0 || !job->ACfreqList) {
                acdetail::ReleaseFreqList(&job->ACfreqList);
                job->ACnumFreqs = 0;
                SpiceError("Missing frequency points after LIST in .AC statement.");
            }
            return 0;
        default:
            return -1;
    }
}

int ACaskQuest(sCKTcircuit* ckt, sACAN* job, int id, uIFvalue* value) {
    (void)ckt;
    switch (id) {
        case 1:
        case 2:
        case 3: value->iValue = job->ACstepType == id ? 1 : 0; return 0;
        case 4: value->rValue = job->ACstartFreq; return 0;
        case 5: value->rValue = job->ACstopFreq; return 0;
        case 6: value->iValue = job->ACnumberSteps; return 0;
        default: return -1;
    }
}

int ACsetParmJob(sCKTcircuit* ckt, sJOB* job, int id, uIFvalue* value) {
    return ACsetParm(ckt, static_cast<sACAN*>(job), id, value);
}

int ACaskQuestJob(sCKTcircuit* ckt, sJOB* job, int id, uIFvalue* value) {
    return ACaskQuest(ckt, static_cast<sACAN*>(job), id, value);
}

int ACanJob(sCKTcircuit* ckt, int restart) {
    (void)restart;
    return ACan(ckt);
}

// ---- Frequency lists ------------------------------------------------------------------------

int freqCmp(const void* a, const void* b) {
    const Real x = *static_cast<const Real*>(a), y = *static_cast<const Real*>(b);
    if (x > y) return 1;
    if (x < y) return -1;
    return 0;
}

void RemoveDuplicate(int i, Real* list, int* count) {
    for (int k = i + 1; k + 1 < *count; k++) list[k] = list[k + 1];
    (*count)--;
}

namespace acdetail {

int CheckedPointCount(int given) {
    // The magnitude counts; the most negative int has none that an int holds.
    return given == INT_MIN ? INT_MAX : given < 0 ? -given : given;
}

void AdoptFreqList(Real* list) { AddTrash(list); }

void ReleaseFreqList(Real** list) {
    if (!*list) return;
    // Registering first makes the release free it exactly once, on the list or not.
    AddTrash(*list);
    FreeTrashItem(*list);
    *list = nullptr;
}

int BuildFrequencyList(const FreqListRules& rules, Real* start, Real* stop, Real* ratio,
                       Real** list, int* count, int* stepType, int* scaleFlags, int* points) {
    // A negative count is taken as its size: counting toward a ratio below 1 would never
    // reach the stop frequency.
    int n = CheckedPointCount(*points);
    if (n == 0) n = 10;
    if (rules.maxPoints > 0 && n > rules.maxPoints) n = rules.maxPoints;
    *points = n;
    if (*stepType == 0) *stepType = AC_OCTAVE;
    *scaleFlags = (*stepType == AC_LINEAR || *stepType == AC_LIST) ? AC_SCALE_LINEAR
                                                                   : AC_SCALE_LOG;
    if (*start > *stop) std::swap(*start, *stop);
    // The setters refuse such values; a job whose start or stop was never set would count
    // from 0 forever.
    if (*stepType != AC_LIST && !(*start > 0.0 && *stop > 0.0)) {
        SpiceError("%s", rules.badFrequency);
        return 0;
    }

    auto allocate = [&](int entries) {
        ReleaseFreqList(list);
        *list = static_cast<Real*>(std::malloc(sizeof(Real) * size_t(entries)));
        if (!*list) SpiceFatal("Out of memory for the frequency list.");
        AdoptFreqList(*list);
    };
    auto single = [&](Real f) {
        allocate(1);
        (*list)[0] = f;
        *count = 1;
    };

    switch (*stepType) {
        case AC_DECADE:
        case AC_OCTAVE: {
            if (*start == *stop) {
                single(*start);
                break;
            }
            // The quotient is a double in both builds; the extended one takes its exponential
            // in extended precision.
            const double base = *stepType == AC_DECADE ? std::log(10.0) : std::log(2.0);
            const int given = n;
            Real r = std::exp(Real(base / n));
            int steps = CountSteps(*start, *stop, r, rules.maxSteps);
            while (rules.reducePerDecade && steps >= rules.maxSteps && n > 15) {
                n -= n / 16;
                r = std::exp(Real(base / n));
                steps = CountSteps(*start, *stop, r, rules.maxSteps);
            }
            if (n != given) {
                QuietSpiceLog("Number of points per %s reduced from %d to %d.\n",
                              *stepType == AC_DECADE ? "decade" : "octave", given, n);
                *points = n;
            }
            *ratio = r;
            allocate(steps + 1);
            Real* l = *list;
            int c = 0;
            Real f = *start;
            l[c++] = f;
            for (int k = 0; k < steps; k++) {
                f *= r;
                if (f >= *stop) {
                    l[c++] = *stop;
                    break;
                }
                l[c++] = f;
            }
            // A last step far shorter than a regular one replaces the point before it. The
            // start itself is always kept.
            if (c > 2 && std::fabs(1.0 - l[c - 1] / l[c - 2]) < 0.01 * std::fabs(1.0 - r)) {
                l[c - 2] = l[c - 1];
                c--;
            }
            l[c - 1] = *stop;
            *count = c;
            break;
        }
        case AC_LINEAR: {
            if (*start == *stop) {
                *points = 1;
                single(*start);
                break;
            }
            if (n == 1) {
                single(*start);
                break;
            }
            if (n > rules.maxSteps) {
                if (rules.logLinearLimit)
                    QuietSpiceLog("Number of points reduced from %d to %d.\n", n, rules.maxSteps);
                n = rules.maxSteps;
                *points = n;
            }
            const Real d = (*stop - *start) / Real(n - 1);
            // n - 1 steps reach stop; rounding may need one more, which min() clips.
            const int limit = n < rules.maxSteps ? n : rules.maxSteps;
            allocate(limit + 1);
            Real* l = *list;
            int c = 0;
            Real f = *start;
            l[c++] = f;
            for (int k = 0; k < limit && f < *stop; k++) {
                f += d;
                l[c++] = f < *stop ? f : *stop;
            }
            if (c > 2 && (l[c - 1] - l[c - 2]) < 0.001 * d) {
                l[c - 2] = l[c - 1];
                c--;
            }
            l[c - 1] = *stop;
            *count = c;
            break;
        }
        case AC_LIST: {
            Real* l = *list;
            int c = *count;
            if (!l || c <= 0) {
                *count = 0;
                return 0;
            }
            AdoptFreqList(l);
            HeapSort(l, c, freqCmp);
            for (int i = 0; i + 1 < c;) {
                if (freqCmp(&l[i], &l[i + 1]) == 0)
                    RemoveDuplicate(i, l, &c);
                else
                    i++;
            }
            *count = c;
            break;
        }
        default:
            if (rules.internalError) SpiceInternalError(rules.internalError);
            *count = 0;
            return 0;
    }
    *stepType = AC_LIST;
    *start = (*list)[0];
    *stop = (*list)[*count - 1];
    // The angular frequency of every point must be a number: above this bound 2 pi f
    // overflows a double and the point's solution is NaN. Both builds keep to it, as the raw
    // file holds doubles.
    constexpr double kLargestFrequency = std::numeric_limits<double>::max() / double(kTwoPi);
    if (!(double(*stop) <= kLargestFrequency)) {
        SpiceError("Frequency of %g Hz is too large: the frequencies of the sweep must stay below "
                   "%g Hz, where 2 pi f is still a finite number.",
                   double(*stop), kLargestFrequency);
        return 0;
    }
    return *count;
}

void SingleThreadedSmallSignal() {
    Nthreads2 = 0;
    NtruncThreads = 0;
    TruncProfile.state = 0;
}

void CheckTimeDomainModel(const char* command) {
    if (!TimeDomainModelUsed) return;
    LRESULT answer = SendMessage(TheChartWindow, kMsgAnalysisStart,
                                 WPARAM(reinterpret_cast<intptr_t>(TimeDomainModelUsed)),
                                 LPARAM(reinterpret_cast<intptr_t>(command)));
    if (answer == 2) SpiceError(nullptr);
}

void WriteSaveBiasAtOp(sCKTcircuit* ckt) {
    for (int i = 0; i < ckt->CKTnumSaveBias && ckt->CKTsaveBias; i++) {
        sSaveBiasCmd* c = &ckt->CKTsaveBias[i];
        if (c->flags & kSaveBiasWritten) continue;
        if (c->analysis != 0 && c->analysis != 3) continue;
        if ((c->flags & kSaveBiasTempGiven) && !(std::fabs(c->temperature - ckt->CKTtemp) <= 1e-6))
            continue;
        if ((c->flags & kSaveBiasStepGiven) && uint64_t(c->step) != CurrentStep) continue;
        DumpBiasFile(ckt, c, 3, 0);
        c->flags |= kSaveBiasWritten;
    }
}

void WriteCompanionOp(sCKTcircuit* ckt, bool nonlinear) {
    if (StepPastFirst()) return;
    if (!nonlinear) {
        const char* name = DotOpRawDataFile(ft_rawfile);
        if (*name) std::remove(name);
        return;
    }
    // The file holds the node and branch values only, so its names are those of CKTnames
    // (two-port names have no values at the operating point).
    char** names = nullptr;
    const int n = CKTnames(ckt, &names);
    const cktalloc::Owned<char*> ownedNames(names);  // also when the plot cannot begin
    const int size = CKTextEqCount(ckt);
    for (int i = 0; i <= size; i++) ckt->CKTrhs[i] = ckt->CKTrhsOld[i];
    BeginOpRawFile();
    sRunDesc* plot = BeginPlot(ckt, kOPPlotName, nullptr, n, names, PLOT_REAL, 0);
    if (plot) {
        CKTdump(ckt, 0.0, plot);
        EndPlot(plot);
    }
    EndOpRawFile();
}

}  // namespace acdetail

int PreInitACan(sACAN* job) {
    static const acdetail::FreqListRules rules = {
        acdetail::kMaxPoints, acdetail::kMaxSteps, true, true,
        // The extended build raises no internal error for an unknown sweep kind.
        Build::ErrorNumber(1, 0),
        "Frequency must be positive definite for AC analysis\nCheck .ac command syntax"};
    return acdetail::BuildFrequencyList(rules, &job->ACstartFreq, &job->ACstopFreq,
                                        &job->ACfreqRatio, &job->ACfreqList, &job->ACnumFreqs,
                                        &job->ACstepType, &job->ACscaleFlags,
                                        &job->ACnumberSteps);
}

// ---- Texts ----------------------------------------------------------------------------------

const char* DotOpRawDataFile(const char* rawFileName) {
    static char buffer[1024];
    std::memset(buffer, 0, sizeof buffer);
    if (!rawFileName || !*rawFileName) return buffer;
    const char* dot = std::strrchr(rawFileName, '.');
    const char* slash = std::strrchr(rawFileName, '/');
    // A '.' of a folder name is not the file's suffix: cutting there would name (and, for a
    // linear circuit, delete) a file in another folder.
    if (dot && slash && dot < slash) dot = nullptr;
    const size_t keep = dot ? size_t(dot - rawFileName) : std::strlen(rawFileName);
    static const char suffix[] = ".op.raw";
    if (keep + sizeof suffix > sizeof buffer) return buffer;  // would not fit: no name
    std::memcpy(buffer, rawFileName, keep);
    std::memcpy(buffer + keep, suffix, sizeof suffix);
    return buffer;
}

char* NiceFreqString(Real f, char* buffer) {
    if (f == 0.0) {
        std::strcpy(buffer, "<DC>");
        return buffer;
    }
    struct Range {
        double below;
        double scale;
        const char* unit;
    };
    static const Range kRanges[] = {
        {1e-15, 1e18, "aHz"}, {1e-12, 1e15, "fHz"}, {1e-9, 1e12, "pHz"},
        {1e-6, 1e9, "nHz"},   {1e-3, 1e6, nullptr}, {1.0, 1e3, "mHz"},
        {1e3, 1.0, "Hz"},     {1e6, 1e-3, "KHz"},   {1e9, 1e-6, "MHz"},
        {1e12, 1e-9, "GHz"},  {1e15, 1e-12, "THz"}, {1e18, 1e-15, "PHz"},
    };
    const double x = double(f);
    double scale = 1e-18;
    const char* unit = "EHz";
    for (const Range& r : kRanges)
        if (x < r.below) {
            scale = r.scale;
            unit = r.unit ? r.unit : (NoGreekMus ? "uHz" : "\xB5Hz");
            break;
        }
    ScopedCNumericLocale cLocale;
    std::snprintf(buffer, 32, "%g %s", x * scale, unit);
    return buffer;
}

char* AC_StatusBar() {
    char freq[32];
    NiceFreqString(CurrentAnalysisFreq, freq);
    const double done = NfreqSteps > 0 ? 100.0 * CurrentAnalysisFreqStep / NfreqSteps : 0.0;
    ScopedCNumericLocale cLocale;
    std::snprintf(StatusBuffer, sizeof StatusBuffer, "Frequency = %s  %4.1f%% done", freq, done);
    return StatusBuffer;
}

// ---- One frequency --------------------------------------------------------------------------

namespace {

// The resistors' AC conductances do not depend on the frequency. When the resistors are the
// first additions into the real parts of a cleared matrix, the real parts as they leave them
// are kept per clear-list entry, and later clears write those sums (and zero imaginary
// parts) in place of the resistors' AC load. Only capacitors may load before them, and only
// while every admittance they add has a zero real part: the real part of a sum that starts
// at zero is unchanged by the addition of a zero, and the resistors add to no imaginary part.
struct sACresistorBase {
    MatrixFrame* matrix = nullptr;
    uint64_t lists = 0;
    const sGENmodel* head = nullptr;
    long epoch = -1;
    uint64_t changes = 0;
    bool skipDotNets = false;  // the two-port terminations were left out
    Real trash = 0.0;
    std::vector<Real> values;
};
sACresistorBase ACresistorBase;
bool ACloadKeptResistors = false;

// The state of the resistors' arrays (*a) when no family the AC load runs before them has
// instances but the capacitors (*capacitors tells whether those run); false otherwise.
bool ACresistorsFirst(sCKTcircuit* ckt, bool* capacitors, sDEVacFixed* a) {
    *capacitors = false;
    sGENmodel* head = ckt->CKThead[DEV_RES];
    const auto fixed = DEVfamilies[DEV_RES].acFixedArrays;
    if (!head || !fixed) return false;
    for (int type = 0; type < DEV_RES; type++) {
        if (!ckt->CKThead[type]) continue;
        const auto imaginary = DEVfamilies[type].acImaginaryOnly;
        if (type != DEV_CAP || !imaginary || !imaginary(false)) return false;
        *capacitors = true;
    }
    return fixed(head, true, a);
}

// The resistors' arrays as the AC load left them, when they describe the circuit's list.
bool ACresistorsLoaded(sCKTcircuit* ckt, sDEVacFixed* a) {
    return DEVfamilies[DEV_RES].acFixedArrays(ckt->CKThead[DEV_RES], false, a) &&
           a->head == ckt->CKThead[DEV_RES] && a->epoch == PartitionEpoch &&
           a->changes == a->changeCount;
}

bool SkipsDotNets(const sDEVacFixed& a) { return a.terminations && DoNotStampACsources; }

bool ACbaseHolds(const sACresistorBase& b, MatrixFrame* matrix, const sDEVacFixed& a) {
    return b.matrix == matrix && b.lists == spClearListEpoch() && b.head == a.head &&
           b.epoch == PartitionEpoch && b.changes == a.changeCount &&
           b.skipDotNets == SkipsDotNets(a) && matrix->ClearCount > 0 &&
           b.values.size() == size_t(matrix->ClearCount);
}

void KeepACbase(sACresistorBase& b, MatrixFrame* matrix, const sDEVacFixed& a) {
    b.matrix = matrix;
    b.lists = spClearListEpoch();
    b.head = a.head;
    b.epoch = PartitionEpoch;
    b.changes = a.changeCount;
    b.skipDotNets = SkipsDotNets(a);
    b.trash = matrix->TrashCan.Real;
    b.values.resize(size_t(matrix->ClearCount));
    spClearListValues(matrix, b.values.data());
}

}  // namespace

void CKTacLoad(sCKTcircuit* ckt) {
    const int size = CKTextEqCount(ckt);
    for (int i = 0; i <= size; i++) {
        ckt->CKTrhs[i] = 0.0;
        ckt->CKTrhsSpare[i] = 0.0;
        // Some families add their imaginary excitation to CKTirhs; it is cleared here and
        // folded into CKTrhsSpare below, so either vector works. The previous point's
        // imaginary solution has been written by then.
        ckt->CKTirhs[i] = 0.0;
    }
    QZindexInstances(ckt);  // the families walk their instances through it
    MatrixFrame* matrix = ckt->CKTmatrix;
    bool capacitors = false;
    sDEVacFixed arrays{};
    bool resistors = ACresistorsFirst(ckt, &capacitors, &arrays);
    sACresistorBase& base = ACresistorBase;
    const int wasComplex = matrix->PreviousMatrixWasComplex;
    bool based = resistors && ACbaseHolds(base, matrix, arrays) &&
                 spClearToComplexValues(matrix, base.values.data(), base.trash);
    if (!based) {
        spClear(matrix);
        QZindexInstances(ckt);  // the clear may have made the thread slots, which forget it
    }
    for (int type = 0; type < DEVmaxnum; type++) {
        if (!ckt->CKThead[type] || !DEVices[type] || !DEVices[type]->acLoad) continue;
        if (type == DEV_RES && based) continue;
        DEVices[type]->acLoad(ckt->CKThead[type], ckt);
        if (type == DEV_CAP && capacitors && !DEVfamilies[type].acImaginaryOnly(true)) {
            if (based) {
                // An admittance with a real part: the plain clear and the capacitors again.
                base.matrix = nullptr;
                based = false;
                matrix->PreviousMatrixWasComplex = wasComplex;
                spClear(matrix);
                QZindexInstances(ckt);
                DEVices[type]->acLoad(ckt->CKThead[type], ckt);
            }
            resistors = false;  // nothing to keep of this load
        }
        // Kept only when the resistors were loaded through their arrays.
        if (type == DEV_RES && resistors && ACresistorsLoaded(ckt, &arrays))
            KeepACbase(base, matrix, arrays);
    }
    ACloadKeptResistors = based;
    SHUNTCAPacLoad(ckt);
    SHUNTRESload(ckt);
    // The imaginary excitation into CKTrhsSpare, CKTirhs cleared in the same pass.
    Real* spare = ckt->CKTrhsSpare;
    Real* imag = ckt->CKTirhs;
    int i = 0;
#if defined(__x86_64__) && !CORVENA_EXTENDED
    // The vectors are separate allocations: two equations at once.
    for (; i < size; i += 2) {
        _mm_storeu_pd(spare + i, _mm_add_pd(_mm_loadu_pd(spare + i), _mm_loadu_pd(imag + i)));
        _mm_storeu_pd(imag + i, _mm_setzero_pd());
    }
#endif
    for (; i <= size; i++) {
        spare[i] += imag[i];
        imag[i] = 0.0;
    }
}

bool CKTacLoadKeptResistors() { return ACloadKeptResistors; }

int NIacSolve(sCKTcircuit* ckt, const std::function<void()>& load) {
    MatrixFrame* matrix = ckt->CKTmatrix;
    for (;;) {
        load();
        matrix->Complex = 1;
        if (ckt->CKTniState & NIACSHOULDREORDER) {
            const int error = spOrderAndFactor(matrix, nullptr, ckt->CKTpivotRelTol,
                                               ckt->CKTpivotAbsTol, 1);
            ckt->CKTniState &= ~NIACSHOULDREORDER;
            if (error != 0) return error;
            SolveComplexMatrix(matrix, ckt->CKTrhs, ckt->CKTrhsSpare);
            break;
        }
        // The refactorisation and the solve in one pass.
        const int error = spFactorSolveComplex(matrix, ckt->CKTrhs, ckt->CKTrhsSpare);
        if (error == E_SINGULAR) {
            // Load everything again and reorder.
            ckt->CKTniState |= NIACSHOULDREORDER;
            continue;
        }
        if (error != 0) return error;
        break;
    }
    ckt->CKTrhs[0] = 0.0;
    ckt->CKTrhsOld[0] = 0.0;
    ckt->CKTrhsSpare[0] = 0.0;
    ckt->CKTirhs[0] = 0.0;
    std::swap(ckt->CKTrhs, ckt->CKTrhsOld);
    std::swap(ckt->CKTrhsSpare, ckt->CKTirhs);
    return 0;
}

int NIacIter(sCKTcircuit* ckt) {
    return NIacSolve(ckt, [ckt] {
        ckt->CKTnoncon = 0;
        CKTacLoad(ckt);
    });
}

// ---- The sweep ------------------------------------------------------------------------------

namespace {

// Whether the sweep may load a second point before it writes the first: every family with
// instances has an AC load that depends on nothing but the frequency and the operating point,
// and outputs that read nothing of a load but the solution and the capacitors' admittances
// (whose sets keep each point's apart: see PairedCapacitors); no two-port nets, whose
// evaluation solves the matrix itself.
bool PairsQualify(sCKTcircuit* ckt) {
    if (NdotNets > 0 || ckt->CKTdotNetNames > 0 || DoNotStampACsources) return false;
    for (int type = 0; type < DEVmaxnum; type++) {
        if (!ckt->CKThead[type]) continue;
        if (!DEVices[type]) return false;
        const auto pairs = DEVfamilies[type].acLoadPairs;
        if (!pairs || !pairs()) return false;
    }
    return true;
}

// After a load: whether the capacitors (if any) went through their arrays, whose sets hold
// the admittances of each point apart (a load through the records keeps only its own).
bool PairedCapacitors(sCKTcircuit* ckt) {
    const sDEVacSets* sets = DEVfamilies[DEV_CAP].acSets;
    return !ckt->CKThead[DEV_CAP] || (sets && sets->current(ckt));
}

// The two right-hand side vectors that a pair of points uses besides the circuit's four: the
// six change places, and whichever two are not the circuit's at the end are freed.
struct sPairVectors {
    Real* re = nullptr;
    Real* im = nullptr;
    ~sPairVectors() {
        std::free(re);
        std::free(im);
    }
};

}  // namespace

int ACan(sCKTcircuit* ckt) {
    auto* job = static_cast<sACAN*>(ckt->CKTcurJob);
    Nthreads = 1;
    acdetail::SingleThreadedSmallSignal();
    acdetail::CheckTimeDomainModel(".ac");

    if (!DEVhasAcStimulus(ckt))
        SpiceLog("No AC stimulus found:\n"
                 "     Set the value of a current or voltage source to \"AC 1.\"\n"
                 "     to make it behave as a signal generator for AC analysis.\n");

    if (!job->ACfreqList || job->ACnumFreqs <= 0) PreInitACan(job);
    NfreqSteps = job->ACnumFreqs;
    PlotFrequencyCount = job->ACnumFreqs;
    InstallStatusBar(AC_StatusBar);

    const long uic = ckt->CKTmode & MODEUIC;
    const bool nonlinear = IsNonlinear(ckt);
    if (nonlinear) {
        const int error = CKTop(ckt, uic | MODEDCOP | INITJCT, uic | MODEDCOP | INITFLOAT,
                                ckt->CKTdcMaxIter);
        ckt->CKTnodeSetCond = 0.0;
        if (error) SpiceFatal("Failed to find DC finding operating point for AC analysis.");
    }

    ckt->CKTmode = uic | MODEDCOP | INITSMSIG;
    CKTload(ckt);

    if (DumpOpInfo) {
        const int size = CKTextEqCount(ckt);
        for (int i = 0; i <= size; i++) ckt->CKTrhs[i] = ckt->CKTrhsOld[i];
        DumpDeviceInfo(ckt);
    }
    acdetail::WriteSaveBiasAtOp(ckt);
    acdetail::WriteCompanionOp(ckt, nonlinear);

    char** names = nullptr;
    const int numNames = CKTnamesWithDotNet(ckt, &names);
    AddTrash(names);
    char* scale = IFnewUid(nullptr, "frequency", 32, nullptr);
    sRunDesc* plot = BeginPlot(ckt, job->JOBname, scale, numNames, names,
                               unsigned(job->ACscaleFlags) | PLOT_COMPLEX | PLOT_FORWARD, 1);

    // Point i as the sweep's state: what the status bar, the loads and the dump read.
    auto enter = [&](int i) {
        job->ACfreqIndex = i;
        CurrentAnalysisFreqStep = i;
        CurrentAnalysisFreq = job->ACfreqList[i];
        ckt->CKTomega = kTwoPi * job->ACfreqList[i];
        ckt->CKTmode = uic | MODEAC;
    };
    auto load = [&](int i) {
        enter(i);
        EvaluateDotNets(ckt);
        ckt->CKTnoncon = 0;
        CKTacLoad(ckt);
        ckt->CKTmatrix->Complex = 1;
    };
    // Point i's write, then the cancel and pause checks: true when the sweep ends there.
    auto dump = [&](int i) {
        if (plot) CKTacDump(ckt, job->ACfreqList[i], plot);
        if (CancelSpiceRun.load()) return true;
        PauseSpiceThread();
        return false;
    };
    // Points i and i + 1 loaded one after the other and factored and solved together, then
    // written in turn, each with the state the one-point sweep gives it. False when the pair
    // could not be solved (nothing written); *end when the sweep ends after a write.
    MatrixFrame* const matrix = ckt->CKTmatrix;
    sPairVectors kept;
    const bool capacitors = ckt->CKThead[DEV_CAP] != nullptr;
    const sDEVacSets* sets = DEVfamilies[DEV_CAP].acSets;
    auto pair = [&](int i, bool* end) {
        load(i);
        if (!sets || !PairedCapacitors(ckt) || !spKeepComplexValues(matrix)) return false;
        // Point i's right-hand side moves aside; the circuit's vectors take the pair's.
        std::swap(ckt->CKTrhs, kept.re);
        std::swap(ckt->CKTrhsSpare, kept.im);
        // Point i's admittances stay in their set until its write: point i + 1's load writes
        // one that neither holds them nor is read by a record job still in flight.
        const int first = sets->read();
        if (capacitors) sets->writeOutside(sets->bit(first) | RecordJobAcSets());
        load(i + 1);
        const int second = sets->read();
        int failed = -1;
        if (spFactorSolveComplexPair(matrix, kept.re, kept.im, ckt->CKTrhs, ckt->CKTrhsSpare,
                                     &failed) != 0)
            return false;
        ACpairsSolved++;
        // Point i's solution where NIacSolve leaves it, point i + 1's where the swaps of
        // NIacSolve put it once point i has been written.
        std::swap(ckt->CKTrhsOld, kept.re);
        std::swap(ckt->CKTirhs, kept.im);
        ckt->CKTrhs[0] = ckt->CKTrhsOld[0] = ckt->CKTrhsSpare[0] = ckt->CKTirhs[0] = 0.0;
        enter(i);
        if (capacitors) sets->setRead(first);
        *end = dump(i);
        if (*end) return true;
        std::swap(ckt->CKTrhs, ckt->CKTrhsOld);
        std::swap(ckt->CKTrhsSpare, ckt->CKTirhs);
        enter(i + 1);
        if (capacitors) sets->setRead(second);
        *end = dump(i + 1);
        return true;
    };
    bool pairs = ACpairPoints && job->ACnumFreqs > 1 && PairsQualify(ckt);
    if (pairs) {
        const size_t n = size_t(CKTextEqCount(ckt)) + 1;
        kept.re = cktalloc::Alloc<Real>(n);
        kept.im = cktalloc::Alloc<Real>(n);
    }
    bool end = false;
    for (int i = 0; i < job->ACnumFreqs && !end;) {
        int alone = 1;  // points of this turn on the ordinary path
        if (pairs && i + 1 < job->ACnumFreqs && !(ckt->CKTniState & NIACSHOULDREORDER) &&
            spFactorSolveComplexPairReady(matrix)) {
            if (pair(i, &end)) {
                i += 2;
                continue;
            }
            // Both points again on the ordinary path (their loads give the same values); a
            // singular pivot reorders there. A pair that could not start is not tried again.
            if (matrix->Error == 0) pairs = false;
            alone = 2;
        }
        for (; alone > 0 && !end; alone--, i++) {
            enter(i);
            EvaluateDotNets(ckt);
            const int error = NIacIter(ckt);
            if (error) {
                // The plot stays open for the run control's report.
                acdetail::ReleaseFreqList(&job->ACfreqList);
                job->ACnumFreqs = 0;
                return error;
            }
            end = dump(i);
        }
    }

    if (plot) EndPlot(plot);
    acdetail::ReleaseFreqList(&job->ACfreqList);
    job->ACnumFreqs = 0;
    return 0;
}

}  // namespace SPICE_NS
