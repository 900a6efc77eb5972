// The .step record: its setter, the point lists, the odometer over the combinations and the
// step descriptions.
#include "spice/precision.h"

#include "spice/ckt/stepdefs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "foundation/miscutil.h"
#include "spice/ckt/acan.h"
#include "spice/ckt/cktalloc.h"
#include "spice/fte/outplot.h"
#include "spice/fte/param.h"
#include "spice/inp/inppas.h"
#include "spice/shared/deck/decktext.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/reader/card.h"

namespace SPICE_NS {

// The model type words that make a .step sweep a model-parameter sweep.
extern const char* const ModelNames[kNumModelNames] = {
    "npn", "nmos", "nvdmos", "njf", "nmf", "vdmos", "csw", "urc", "vswitch",
    "res", "pnp", "pmos", "pvdmos", "pjf", "pmf", "ltra", "d", "sw",
    "iswitch", "cap", "ind", "lpnp", "lnpn", "nigbt", "pigbt",
};

// The result is the one-based place in ModelNames, so 0 is free to mean "no model type word";
// "npn" gives 1. The comparison is exact and case-sensitive, and a null word also gives 0.
int ModelNameEnumeration(const char* word) {
    if (!word) return 0;
    for (int i = 0; i < kNumModelNames; ++i)
        if (std::strcmp(ModelNames[i], word) == 0) return i + 1;
    return 0;
}

bool isModelName(const char* word) { return ModelNameEnumeration(word) > 0; }

// Heap text listing the sweep values of the present step, built up by AppendStepInfo. It is null
// until something is written and again after ClearStepInfo.
char* StepInfo = nullptr;
// Bytes allocated for StepInfo, not the length of its text; the two must change together.
size_t StepInfoSz = 0;

namespace {

// The most steps of a run, and the most points a sweep may ask for before its points are
// made: the bound of an AC or noise frequency list. Every step is a whole simulation.
constexpr int64_t kMaxSteps = acdetail::kMaxSteps;
// Increments taken at most when a sweep's points are generated.
constexpr int kMaxIncrements = 100000;

// (int)x == 0 without the conversion, which is undefined for intervals beyond the int range.
bool TruncatesToZero(Real x) { return x > -1.0 && x < 1.0; }

// The slot takes ownership of the text and frees the one it held. Storing the pointer it already
// holds must do nothing, or the text just stored would be freed.
void ReplaceText(char** slot, char* text) {
    if (*slot == text) return;
    std::free(*slot);
    *slot = text;
}

// Two nulls count as equal, but a null and an empty text do not.
bool SameText(const char* a, const char* b) {
    if (!a || !b) return a == b;
    return std::strcmp(a, b) == 0;
}

// Heap sort of a list, ascending or descending.
void HeapSort(Real* v, int n, bool descending) {
    // The heap keeps at its root the value that comes last in the wanted order: the largest when
    // ascending, the smallest when descending.
    auto before = [descending](Real a, Real b) { return descending ? a > b : a < b; };
    auto sift = [&](int root, int end) {
        for (;;) {
            int child = 2 * root + 1;
            if (child >= end) return;
            if (child + 1 < end && before(v[child], v[child + 1])) ++child;
            if (!before(v[root], v[child])) return;
            Real t = v[root];
            v[root] = v[child];
            v[child] = t;
            root = child;
        }
    };
    // Entries from n / 2 on have no children, so the heap is built from the last parent back to
    // the root.
    for (int i = n / 2 - 1; i >= 0; --i) sift(i, n);
    // Each round moves the root to its final place at the end and repairs the shorter heap.
    // Ascending 3, 1, 2 becomes 2, 1, 3 and then 1, 2, 3.
    for (int end = n - 1; end > 0; --end) {
        Real t = v[0];
        v[0] = v[end];
        v[end] = t;
        sift(0, end);
    }
}

// Sorts a list that rises and falls, then removes adjacent duplicates.
// False after a fatal error (SpiceError returns only when no run is armed to unwind).
bool NormaliseList(STEP* s, int k) {
    Real* v = s->values[k];
    int n = s->count[k];
    if (!v || n <= 0) {
        SpiceError("Missing points after LIST in .STEP statement.");
        return false;
    }
    // A list that runs one way only keeps the order given. A mixed one is sorted in the direction
    // of the majority of its steps, ascending on a tie: 1, 5, 3, 2 rises once and falls twice, so
    // it becomes 5, 3, 2, 1.
    int rising = 0, falling = 0;
    for (int i = 1; i < n; ++i) {
        if (v[i] > v[i - 1]) ++rising;
        if (v[i] < v[i - 1]) ++falling;
    }
    if (rising && falling) HeapSort(v, n, falling > rising);
    // Duplicates are squeezed out in place by comparing with the last value kept, which finds them
    // all because equal values are now neighbours: 5, 5, 7 becomes 5, 7.
    int kept = 1;
    for (int i = 1; i < n; ++i)
        if (v[i] != v[kept - 1]) v[kept++] = v[i];
    // A list of one value passes here, since nothing was removed from it; MakePoints turns it away
    // by its count.
    if (kept != n) {
        if (kept > 1)
            QuietSpiceLog("Removed duplicate values listed in .step statement\n");
        else {
            SpiceError("Only duplicate values listed in .step statement");
            return false;
        }
    }
    s->count[k] = kept;
    s->start[k] = v[0];
    s->stop[k] = v[kept - 1];
    return true;
}

// The points of a linear (log false) or logarithmic range; none when an increment leaves
// the value as it was.
std::vector<Real> RangePoints(Real start, Real stop, Real mult, bool log) {
    std::vector<Real> points{start};
    // A zero increment (start equal to stop, no increment given) has that one point.
    if (!log && mult == 0.0) return points;
    // Direction: a rising sweep passes stop from below.
    const bool rising = log ? mult > 1.0 : mult > 0.0;
    // The logarithmic test compares the ratio to stop with 1, so it also works for negative
    // ranges: from -1 to -100 the ratio climbs from 0.01 to 1.
    auto passed = [&](Real p) {
        if (log) return rising ? p / stop > 1.0 : p / stop < 1.0;
        return rising ? p > stop : p < stop;
    };
    // The points come from repeated addition or multiplication, so rounding builds up in them and
    // the last may land just short of stop.
    Real p = start;
    for (int i = 0; i < kMaxIncrements; ++i) {
        const Real previous = p;
        p = log ? p * mult : p + mult;
        // An increment lost in the rounding of the value would repeat one point to the cap.
        if (p == previous) return {};
        // A point beyond stop is replaced by stop itself, so the last interval may be shorter: 0
        // to 1 by 0.3 gives 0, 0.3, 0.6, 0.9 and 1.
        if (passed(p)) {
            points.push_back(stop);
            break;
        }
        points.push_back(p);
    }
    // The clamped end point is dropped when it all but repeats the one before it.
    const size_t n = points.size();
    if (n >= 2) {
        // In double arithmetic ten additions of 0.1 give 0.9999999999999999, which has not passed
        // 1, so the next round appends 1 as well. The gap is far below a thousandth of the
        // increment, and the exact stop is the one that goes, leaving 11 points.
        const Real last = points[n - 1], previous = points[n - 2];
        bool close = log ? std::fabs(1.0 - last / previous) < 0.01 * std::fabs(1.0 - mult)
                         : std::fabs(last - previous) < 0.001 * std::fabs(mult);
        if (close) points.pop_back();
    }
    return points;
}

// A sweep of that many increments from start to stop has one point more (counted as a .dc
// sweep level counts its points); a sweep of more points than a run may have stops the run
// before any point is made. A count that is not a number is left to the point generation.
bool PointsWithinBound(STEP* s, int k, Real increments) {
    // The small allowance keeps a quotient that rounding left just under a whole number from
    // losing a point: 0 to 1 by 0.1 asks for 10 increments and so 11 points.
    const double asked = std::floor(std::fabs(double(increments)) + 1e-6) + 1.0;
    // The comparison is negated because any comparison with "not a number" is false, which lets
    // such a count through.
    if (!(asked > double(kMaxSteps))) return true;
    SpiceError("Too many .step points (%g in the sweep of \"%s\", more than %d).", asked,
               StepDescription(s, k), int(kMaxSteps));
    return false;
}

// A value beyond the double range (infinite, or one the deck's texts could not hold) or one
// that is not a number; each point becomes a parameter's or a source's value in the deck.
bool Unsteppable(Real x) { return !std::isfinite(double(x)); }

// Stops the run for a sweep that names or reaches such a value; false when it did.
bool AllSteppable(STEP* s, int k, const Real* values, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (Unsteppable(values[i])) {
            SpiceError(".step \"%s\": the value %g is not a finite number.",
                       StepDescription(s, k), double(values[i]));
            return false;
        }
    return true;
}

// Turns the sweep of one level, whatever its kind, into a plain list of at least two points with
// its index at the first. The steps run in order: check the inputs, correct signs, fill in
// defaults, bound the count, generate. On failure the error has been reported, and fields
// corrected up to then stay changed.
bool MakePoints(STEP* s, int k) {
    // A kind of 0 means that none was set, and such a sweep is linear.
    if (s->kind[k] == 0) s->kind[k] = SWEEP_LIN;
    int kind = s->kind[k];
    if (kind != SWEEP_LIN && kind != SWEEP_OCT && kind != SWEEP_DEC && kind != SWEEP_LIST) {
        SpiceInternalError(Build::ErrorNumber(5, 83));
        return false;
    }
    // Neither a list nor a range is made from values beyond the number range: a range from
    // an infinite start would step "not a number" to the cap of its increments.
    if (kind == SWEEP_LIST) {
        if (s->values[k] && !AllSteppable(s, k, s->values[k], size_t(std::max(s->count[k], 0))))
            return false;
    } else {
        const Real ends[3] = {s->start[k], s->stop[k], s->step[k]};
        if (!AllSteppable(s, k, ends, 3)) return false;
    }
    // The product is negative when the increment leads away from stop: 5 to 1 by 1 gives 1 * -4,
    // and the increment becomes -1. Without this the first increment would already count as having
    // passed stop.
    if (kind == SWEEP_LIN && s->step[k] * (s->stop[k] - s->start[k]) < 0.0) {
        QuietSpiceLog(".STEP increment has wrong sign -- fixing...\n");
        s->step[k] = -s->step[k];
    }
    // In a logarithmic sweep the step is a number of points per octave or decade. The direction
    // comes from the ratio of the ends, so the sign carries nothing.
    if ((kind == SWEEP_OCT || kind == SWEEP_DEC) && s->step[k] < 0.0) {
        QuietSpiceLog(".STEP: number of steps per OCT/DEC was negative -- fixing...\n");
        s->step[k] = -s->step[k];
    }
    if (kind == SWEEP_LIST) {
        if (!NormaliseList(s, k)) return false;
    } else {
        std::vector<Real> points;
        if (kind == SWEEP_OCT || kind == SWEEP_DEC) {
            // No number given means five points per octave or decade. A logarithmic range cannot
            // touch zero, so a zero end is replaced by a fifth of the other: 0 to 10 runs from 2
            // to 10, and 10 to 0 from 10 to 2.
            if (s->step[k] == 0.0) s->step[k] = 5.0;
            if (s->stop[k] == 0.0)
                s->stop[k] = s->start[k] / 5.0;
            else if (s->start[k] == 0.0)
                s->start[k] = s->stop[k] / 5.0;
            // Both ends are still zero here only if both were zero before, since a fifth of zero
            // is zero. This must be ruled out before the divisions by start below.
            if (s->start[k] == 0.0 && s->stop[k] == 0.0) {
                SpiceError("Can't do log sweeps to/from zero.");
                return false;
            }
            // A negative ratio means ends of opposite sign, which no repeated multiplication by a
            // positive factor can join.
            if (s->stop[k] / s->start[k] < 0.0) {
                SpiceError("Can't do log sweeps through zero.");
                return false;
            }
            // ln 2 and ln 10 are double values in both builds (widened in the extended one).
            Real m = std::exp(Real(std::log(kind == SWEEP_OCT ? 2.0 : 10.0)) / s->step[k]);
            // A ratio below 1 means the magnitude shrinks, so the factor is inverted. With two
            // points per decade it is about 3.162 from 1 to 100 and about 0.316 from 100 to 1.
            if (s->stop[k] / s->start[k] < 1.0) m = 1.0 / m;
            s->mult[k] = m;
            // A ratio rounded to 1 is left to the point generation, as a zero increment is.
            const Real perIncrement = std::log(m);
            // The number of increments is the logarithm of the whole ratio over that of one
            // factor: 1 to 100 with two points per decade is 4.605 / 1.151, or 4 increments and 5
            // points. In a falling sweep both logarithms are negative and the quotient stays
            // positive.
            if (perIncrement != 0.0 &&
                !PointsWithinBound(s, k, std::log(s->stop[k] / s->start[k]) / perIncrement))
                return false;
            points = RangePoints(s->start[k], s->stop[k], m, true);
        } else {
            if (s->step[k] == 0.0) {
                // The default increment is a tenth of the range for the first sweep, giving 11
                // points, and a fifth for the others, giving 6. When start equals stop it remains
                // zero and leads to the one-point error further down.
                s->step[k] = (s->stop[k] - s->start[k]) * (k == 0 ? 0.1 : 0.2);
            } else if (TruncatesToZero((s->stop[k] - s->start[k]) / s->step[k] + 1e-6)) {
                // The range holds less than one whole increment: 0 to 1 by 2 gives 0.5 and ends
                // here, while 0 to 1 by 1 gives just over 1 and goes on with two points.
                SpiceError(".STEP increment so large that there's only one step.");
                return false;
            }
            s->mult[k] = s->step[k];
            // An increment that does not change the first value is left to the point
            // generation, which names that cause.
            if (s->start[k] + s->step[k] != s->start[k] &&
                !PointsWithinBound(s, k, (s->stop[k] - s->start[k]) / s->step[k]))
                return false;
            points = RangePoints(s->start[k], s->stop[k], s->step[k], false);
        }
        // An empty result is how RangePoints reports an increment lost in rounding, as when 1 is
        // added to a double near 1e20.
        if (points.empty()) {
            SpiceError(".step \"%s\": the increment does not change the value.",
                       StepDescription(s, k));
            return false;
        }
        if (!AllSteppable(s, k, points.data(), points.size())) return false;
        // The old array is released only once the new points have passed their checks, so a failed
        // sweep keeps what it had.
        std::free(s->values[k]);
        s->values[k] = cktalloc::Alloc<Real>(points.size());
        for (size_t i = 0; i < points.size(); ++i) s->values[k][i] = points[i];
        s->count[k] = int(points.size());
        // From here on the sweep is an ordinary list, so making its points again would go through
        // the list branch and reuse these values.
        s->kind[k] = SWEEP_LIST;
    }
    s->index[k] = 0;
    if (s->count[k] <= 0) {
        SpiceError(".step \"%s\" contains no data points.", StepDescription(s, k));
        return false;
    }
    // A single point comes from a one-value list or from a range whose start equals its stop with
    // no increment given.
    if (s->count[k] == 1) {
        SpiceError(".step \"%s\" has only one data point.", StepDescription(s, k));
        return false;
    }
    return true;
}

// The level must have points and an index within its count; nothing is checked here, so callers
// test for points first.
Real CurrentValue(const STEP* s, int k) { return s->values[k][s->index[k]]; }

bool Exists(const STEP* s, int k) { return s->count[k] > 0 && s->values[k]; }

// When either flag is set, the first sweep forms the plot's axis and its value is kept out of the
// step text.
bool OnPlotAxis() { return SkipFreq || SteppedOrdinate; }

// Empties StepInfo, keeping at least 64 bytes.
void EmptyStepInfo() {
    if (!StepInfo || StepInfoSz < 64) {
        std::free(StepInfo);
        StepInfo = static_cast<char*>(tmalloc(64));
        StepInfoSz = 64;
    }
    StepInfo[0] = '\0';
}

// Appends to StepInfo, allocating it if it is null. The buffer grows to twice the new length when
// it is too small: 60 characters plus 10 do not fit in 64 bytes, so it becomes 140.
void AppendStepInfo(const char* item) {
    size_t length = std::strlen(item);
    if (!StepInfo) {
        StepInfoSz = 2 * (length + 1);
        StepInfo = static_cast<char*>(tmalloc(StepInfoSz));
    }
    size_t total = std::strlen(StepInfo) + length;
    if (total + 1 > StepInfoSz) {
        StepInfoSz = 2 * total;
        StepInfo = static_cast<char*>(trealloc(StepInfo, StepInfoSz));
    }
    std::memcpy(StepInfo + std::strlen(StepInfo), item, length + 1);
}

void LogItem(const STEP* s, int k, Real value) {
    LogStep(s->name[k], s->model[k], s->param[k], value);
}

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
                              c == '\r'; }

// Nesting of subcircuit definitions, by the text prefix of the card.
void TrackNesting(const char* line, int* depth) {
    // Only lower-case cards count. A plain ".end" does not close a level, because all five
    // characters of ".ends" must match.
    if (std::strncmp(line, ".subckt", 7) == 0) ++*depth;
    if (std::strncmp(line, ".ends", 5) == 0) --*depth;
}

// Growing the line may move it, so a pointer into the old line must not be used after this call.
void AppendToCard(sCard* card, const char* text) {
    size_t old = std::strlen(card->line), extra = std::strlen(text);
    card->line = static_cast<char*>(trealloc(card->line, old + extra + 1));
    std::memcpy(card->line + old, text, extra + 1);
}

// The next blank-separated word of a card, and the text after it.
std::string NextWord(const char** p) {
    while (**p && IsWhite(**p)) ++*p;
    // The caller's pointer is left just behind the word, so repeated calls walk along the card. At
    // the end of the text the word is empty.
    const char* start = *p;
    while (**p && !IsWhite(**p)) ++*p;
    return std::string(start, size_t(*p - start));
}

}  // namespace

// The ids form three blocks of ten, one per sweep level: 1 to 10, 12 to 21 and 22 to 31. Id 25 is
// level 2, sub 4, and so sets start[2]. Id 11 belongs to no block and is refused like any id
// outside them.
int STEPsetParm(sCKTcircuit* ckt, sJOB* job, int id, uIFvalue* value) {
    (void)ckt;
    auto* s = static_cast<STEP*>(job);
    int level, sub;
    if (id >= 1 && id <= 10) {
        level = 0;
        sub = id;
    } else if (id >= 12 && id <= 21) {
        level = 1;
        sub = id - 11;
    } else if (id >= 22 && id <= 31) {
        level = 2;
        sub = id - 21;
    } else {
        return -1;
    }
    switch (sub) {
        // The record takes over the texts handed in, and FreeSTEP releases them, so they must be
        // heap memory that nobody else frees.
        case 1: ReplaceText(&s->name[level], value->sValue); break;
        case 2: ReplaceText(&s->model[level], value->sValue); break;
        case 3: ReplaceText(&s->param[level], value->sValue); break;
        case 4: s->start[level] = value->rValue; break;
        case 5: s->stop[level] = value->rValue; break;
        case 6: s->step[level] = value->rValue; break;
        case 7: s->kind[level] = SWEEP_LIN; break;
        case 8: s->kind[level] = SWEEP_OCT; break;
        case 9: s->kind[level] = SWEEP_DEC; break;
        case 10:
            s->kind[level] = SWEEP_LIST;
            // The vector is taken over as well, without a copy. MakePoints later sorts and
            // shortens it in place.
            if (s->values[level] != value->v.vec.rVec) std::free(s->values[level]);
            s->values[level] = value->v.vec.rVec;
            s->count[level] = value->v.vec.rVec ? value->v.numValue : 0;
            break;
    }
    // The highest level set so far tells STEPinit how far to go. A lower level that was skipped is
    // still processed there.
    if (s->lastLevel < level) s->lastLevel = level;
    return 0;
}

void STEPregister() {
    CKTregisterAnalysis(ANAL_STEP, STEPsetParm, nullptr, nullptr, nullptr, int(sizeof(STEP)));
}

// Prepares all levels in use and returns the number of combinations to run, or 0 once an error has
// been reported. It must precede AdvanceSTEP, which relies on the counts and zeroed indexes made
// here.
int STEPinit(STEP* step) {
    if (!step) return 0;
    // The first level is processed even when nothing was set, so an empty record ends in an error
    // rather than in no steps.
    const int last = step->lastLevel < 0 ? 0 : (step->lastLevel > 2 ? 2 : step->lastLevel);
    for (int k = 0; k <= last; ++k)
        if (!MakePoints(step, k)) return 0;
    // Two levels clash when name, model and parameter all agree, since both would then set the
    // same quantity in each step.
    for (int i = 0; i <= last; ++i)
        for (int j = i + 1; j <= last; ++j)
            if (SameText(step->name[i], step->name[j]) &&
                SameText(step->model[i], step->model[j]) &&
                SameText(step->param[i], step->param[j]))
            {
                SpiceError("Duplicate  dimensions in .STEP: %s %s %s",
                           step->name[i] ? step->name[i] : "",
                           step->model[i] ? step->model[i] : "",
                           step->param[i] ? step->param[i] : "");
                return 0;
            }
    // The bound is tested after each factor, so the product is never multiplied again once it is
    // too large. Counts of 3, 4 and 5 give 60 steps.
    int64_t steps = 1;
    for (int k = 0; k <= last; ++k) {
        steps *= step->count[k];
        if (steps > kMaxSteps) {
            SpiceError("Too many .step combinations (more than %d).", int(kMaxSteps));
            return 0;
        }
    }
    return int(steps);
}

// Works like an odometer with the first sweep turning fastest. Counts of 2 and 3 run through
// (0,0), (1,0), (0,1), (1,1), (0,2), (1,2); the next call returns 0 with both indexes back at
// zero. The first combination is already in place after STEPinit, so this is called between steps,
// not before the first.
int AdvanceSTEP(STEP* step) {
    if (!step || step->count[0] <= 0) return 0;
    for (int k = 0; k < 3; ++k) {
        if (++step->index[k] < step->count[k]) return 1;
        step->index[k] = 0;
        // A wrap carries into the next level only if that level has points; otherwise the
        // combinations are exhausted. A level behind an empty one is therefore never turned.
        if (k == 2 || step->count[k + 1] <= 0) return 0;
    }
    return 0;
}

void FreeSTEP(STEP* step) {
    if (!step) return;
    for (int k = 0; k < 3; ++k) {
        std::free(step->values[k]);
        std::free(step->name[k]);
        std::free(step->model[k]);
        std::free(step->param[k]);
    }
    std::free(step);
}

// The text lives in one static buffer that the next call overwrites or frees, so use or copy it
// before asking for another. With all three parts it reads like "npn q1(bf)".
const char* StepDescription(STEP* step, int level) {
    static char* buffer = nullptr;
    static size_t capacity = 0;
    if (!step || level < 0 || level > 2) return "";
    const char* name = step->name[level] ? step->name[level] : "";
    const char* model = step->model[level];
    const char* param = step->param[level];
    // The 32 spare bytes cover the blank, the parentheses and the terminator.
    size_t need = 32 + std::strlen(name) + (model ? std::strlen(model) : 0) +
                  (param ? std::strlen(param) : 0);
    if (need > capacity) {
        std::free(buffer);
        buffer = static_cast<char*>(tmalloc(need));
        capacity = need;
    }
    if (model && param)
        std::snprintf(buffer, capacity, "%s %s(%s)", name, model, param);
    else if (model)
        std::snprintf(buffer, capacity, "%s %s", name, model);
    else if (param)
        std::snprintf(buffer, capacity, "%s %s", name, param);
    else
        std::snprintf(buffer, capacity, "%s", name);
    return buffer;
}

// Names the first sweep's quantity. The parameter goes first because the name then holds only a
// word such as "param" or a model type.
const char* StepName(STEP* step) {
    if (!step) return "";
    if (step->param[0]) return step->param[0];
    if (!step->name[0]) return "";
    if (std::strcmp(step->name[0], "temp") == 0) return "temperature";
    return step->name[0];
}

// The counterpart of StepName for the kind of quantity: with a parameter it is the sweep's name,
// otherwise it follows from "temp" or from a leading v or i.
const char* StepNameType(STEP* step) {
    if (!step) return "unknown";
    if (step->param[0]) return step->name[0] ? step->name[0] : "unknown";
    if (!step->name[0]) return "unknown";
    if (std::strcmp(step->name[0], "temp") == 0) return "temperature";
    if (step->name[0][0] == 'v') return "voltage";
    if (step->name[0][0] == 'i') return "current";
    return "unknown";
}

// Appends one "name=value" item to StepInfo, and nothing for a name it does not recognise. A
// source or a temperature uses its own name, a parameter its param text, and a model its name with
// the parameter in parentheses, as in " q1(bf)=100".
void LogStep(const char* name, const char* model, const char* param, Real value) {
    if (!name) return;
    const size_t size = 64 + std::strlen(name) + (model ? std::strlen(model) : 0) +
                        (param ? std::strlen(param) : 0);
    // The model is tested along with the first letter because type words such as "ind" and "vdmos"
    // also begin with i or v. In the temperature format the literal is split before the C, which
    // the hexadecimal escape would otherwise swallow as another digit.
    std::vector<char> item(size, '\0');
    if (!model && (name[0] == 'i' || name[0] == 'v'))
        std::snprintf(item.data(), size, " %s=%g", name, double(value));
    else if (model)
        std::snprintf(item.data(), size, " %s(%s)=%g", model, param ? param : "", double(value));
    else if (strcasecmp(name, "param") == 0)
        std::snprintf(item.data(), size, " %s=%g", param ? param : "", double(value));
    else if (strcasecmp(name, "temp") == 0)
        std::snprintf(item.data(), size, " temp=%g\xB0" "C", double(value));
    else
        return;
    AppendStepInfo(item.data());
}

void ClearStepInfo() {
    std::free(StepInfo);
    StepInfo = nullptr;
    StepInfoSz = 0;
}

void PrintStepInfo(STEP* step) {
    if (!step || step->count[0] <= 0 || !step->values[0]) {
        ClearStepInfo();
        return;
    }
    const bool axis = OnPlotAxis();
    // With the only sweep on the axis there is nothing left to say, so the text is dropped
    // altogether.
    if (axis && step->count[1] <= 0) {
        ClearStepInfo();
        return;
    }
    // The text is emptied before the index test below. Along an axis sweep, only its first point
    // lists the outer values; the later points leave an empty, non-null text.
    EmptyStepInfo();
    if (!axis)
        LogItem(step, 0, CurrentValue(step, 0));
    else if (step->index[0] != 0)
        return;
    if (Exists(step, 1)) LogItem(step, 1, CurrentValue(step, 1));
    if (Exists(step, 2)) LogItem(step, 2, CurrentValue(step, 2));
}

// Lists the second and third sweeps at their first points, whatever their indexes are, and leaves
// out the first sweep. Without a step the text is emptied but stays allocated.
void BuggeredPrintStepInfo(STEP* step) {
    EmptyStepInfo();
    if (!step) return;
    if (Exists(step, 1)) LogItem(step, 1, step->values[1][0]);
    if (Exists(step, 2)) LogItem(step, 2, step->values[2][0]);
}

// True in the cases where PrintStepInfo has something to list: the first sweep when it is off the
// axis, or else a second one.
bool NeedStepInfo(STEP* step) {
    if (!step || step->count[0] <= 0) return false;
    if (!OnPlotAxis()) return true;
    return step->count[1] > 0;
}

// ---- Applying a step ------------------------------------------------------------------

sParamTable* FindParam(sParamTable* table, const char* name) {
    if (!table || !name) return nullptr;
    for (sParamTable* e = table; e->name; ++e)
        if (std::strcmp(e->name, name) == 0) return e;
    return nullptr;
}

// Sets an existing entry or appends a new one. Appending may move the table, so the caller must go
// on with the returned pointer.
sParamTable* SetParam(sParamTable* table, const char* name, Real value) {
    if (!name) return table;
    char text[64];
    // The text carries 15 significant digits, while the value field keeps the full precision.
    std::snprintf(text, sizeof text, "%.15g", double(value));
    if (sParamTable* e = FindParam(table, name)) {
        AddTrash(e->text);
        e->text = copy(text);
        e->value = value;
        e->nargs = -1;
        e->args = nullptr;
        return table;
    }
    size_t n = 0;
    while (table && table[n].name) ++n;
    // Room is made for the new entry and for a fresh end entry behind it. The new entry overwrites
    // the old end mark, and FindParam would run past the table without another.
    table = static_cast<sParamTable*>(trealloc(table, (n + 2) * sizeof(sParamTable)));
    sParamTable* e = &table[n];
    e->name = copy(name);
    e->text = copy(text);
    e->value = value;
    e->nargs = -1;
    e->args = nullptr;
    std::memset(&table[n + 1], 0, sizeof(sParamTable));
    table[n + 1].nargs = -1;
    return table;
}

// The table is passed through SetParam once for each swept parameter, and the last pointer is
// returned because any of those calls may have moved it.
sParamTable* AssignSteppedParams(STEP* step, sParamTable* table) {
    if (!step) return table;
    for (int k = 0; k < 3; ++k)
        if (Exists(step, k) && step->name[k] && std::strcmp(step->name[k], "param") == 0)
            table = SetParam(table, step->param[k], CurrentValue(step, k));
    return table;
}

Real SetSteppedTemp(STEP* step, sCard* deck) {
    int sweep = -1;
    for (int k = 0; step && k < 3; ++k)
        if (Exists(step, k) && step->name[k] && std::strcmp(step->name[k], "temp") == 0)
            sweep = k;
    // Without a temperature sweep the deck's own temperature is returned and no card is added.
    if (sweep < 0 || !deck) return Real(FindTemp(deck));
    const Real temp = CurrentValue(step, sweep);
    char text[64];
    std::snprintf(text, sizeof text, ".options temp=%.15g", double(temp));
    auto* card = static_cast<sCard*>(tmalloc(sizeof(sCard)));
    card->linenum = uint32_t(-1);
    card->line = copy(text);
    // The new card goes directly behind the head card. It must take over the rest of the chain
    // before the head points to it, or the remaining cards would be lost.
    card->nextcard = deck->nextcard;
    deck->nextcard = card;
    return temp;
}

// Appends a dc value to the source's card and returns whether one was found. The head card is not
// searched, nor are cards inside subcircuit definitions.
bool SetSourceStep(sCard* deck, const char* name, Real value) {
    if (!deck || !name || !*name) return false;
    const size_t n = std::strlen(name);
    int depth = 0;
    for (sCard* c = deck->nextcard; c; c = c->nextcard) {
        if (!c->line) continue;
        TrackNesting(c->line, &depth);
        // The blank after the name keeps "v1" from matching a card for "v10". Reading that
        // character is within the line because the first n characters have already matched.
        if (depth == 0 && std::strncmp(c->line, name, n) == 0 && IsWhite(c->line[n])) {
            char text[64];
            std::snprintf(text, sizeof text, " dc=%.15g", double(value));
            AppendToCard(c, text);
            return true;
        }
    }
    return false;
}

void SetSteppedSources(STEP* step, sCard* deck) {
    for (int k = 0; step && k < 3; ++k) {
        const char* name = step->name[k];
        // A sweep is a source only if it has no model; otherwise a type word such as "ind" would
        // be searched for as a source.
        if (!Exists(step, k) || step->model[k] || !name || (name[0] != 'i' && name[0] != 'v'))
            continue;
        if (!SetSourceStep(deck, name, CurrentValue(step, k))) {
            SpiceError("Couldn't find .STEP source: %s", name);
            return;
        }
    }
}

bool SetSteppedModelParameters(sCard* deck, const char* type, const char* model,
                               const char* param, Real value) {
    if (!deck || !type || !model || !param) return false;
    bool changed = false;
    int depth = 0;
    for (sCard* c = deck->nextcard; c; c = c->nextcard) {
        if (!c->line) continue;
        TrackNesting(c->line, &depth);
        if (depth != 0 || std::strncmp(c->line, ".model", 6) != 0 || !IsWhite(c->line[6]))
            continue;
        const char* p = c->line + 6;
        if (NextWord(&p) != model) continue;
        std::string word = NextWord(&p);
        // A card may name a base model before its type, as in "ako:base npn"; that word is skipped
        // to reach the type.
        if (word.compare(0, 4, "ako:") == 0) word = NextWord(&p);
        // The type may be joined to its parameter list: "npn(bf=100" is cut to "npn" before the
        // comparison.
        size_t paren = word.find('(');
        if (paren != std::string::npos) word.resize(paren);
        if (word != type) continue;
        std::vector<char> text(std::strlen(param) + 48, '\0');
        std::snprintf(text.data(), text.size(), " %s=%.15g", param, double(value));
        AppendToCard(c, text.data());
        // The search goes on after a match, so every top-level card with this name and type
        // receives the value.
        changed = true;
    }
    return changed;
}

void SetSteppedModelParameters(STEP* step, sCard* deck) {
    for (int k = 0; step && k < 3; ++k) {
        // A model sweep needs all three texts: the type in name, the model, and its parameter.
        // Source, temperature and plain parameter sweeps are handled by the other functions.
        if (!Exists(step, k) || !step->name[k] || !step->model[k] || !step->param[k]) continue;
        if (!SetSteppedModelParameters(deck, step->name[k], step->model[k], step->param[k],
                                       CurrentValue(step, k)))
        {
            SpiceError("Couldn't .STEP \".model %s %s(%s)\"\n   No such model.", step->name[k],
                       step->model[k], step->param[k]);
            return;
        }
    }
}

}  // namespace SPICE_NS
