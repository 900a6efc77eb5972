// Functions of behavioral expressions: guarded elementary functions, the derivative functions
// inserted by differentiation, the functions with history and the repeatable random ones.
#include "spice/precision.h"

#include "spice/inp/ptfuncs.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "foundation/miscutil.h"
#include "foundation/randpad.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/dctran.h"
#include "spice/shared/log/spicelog.h"
#include "spice/spice/runstate.h"

namespace SPICE_NS {

namespace {
thread_local bool LiveHistoryOn = false;
}  // namespace

sLiveHistorySwitch LiveHistory;
sLiveHistorySwitch::operator bool() const { return LiveHistoryOn; }
sLiveHistorySwitch& sLiveHistorySwitch::operator=(bool on) {
    LiveHistoryOn = on;
    return *this;
}

namespace {

constexpr Real kPi = 3.14159265358979323846;

}  // namespace

const unsigned char* const ThePadData = randpad::kPad.data();

// The result is null while there is no current circuit; the functions in this file that use it
// test for that and fall back to a neutral value.
sCKTcircuit* PTcircuit() { return ft_curckt ? ft_curckt->ci_ckt : nullptr; }

// ---- Pure functions ---------------------------------------------------------------------------

Real PTacos(Real x) {
    // An argument pushed just past the domain by rounding, such as 1.0000001, gets the end value
    // instead of NaN.
    if (x < -1.0) return kPi;
    if (x > 1.0) return 0.0;
    return std::acos(x);
}

Real PTasin(Real x) {
    if (x < -1.0) return -kPi / 2.0;
    if (x > 1.0) return kPi / 2.0;
    return std::asin(x);
}

// The argument has a floor of 1e-100, so zero, negative and NaN inputs all give about -230.26.
Real PTln(Real x) { return std::log(x > 1e-100 ? x : Real(1e-100)); }
// The extended build takes log10 in double: the argument narrowed, the result widened.
Real PTlog10(Real x) { return Real(std::log10(double(x > 1e-100 ? x : Real(1e-100)))); }
// Below the floor PTln is constant, hence slope 0; at 1e-100 itself the slope is 1e100.
Real PTlogDer(Real x) { return x < 1e-100 ? Real(0.0) : 1.0 / x; }
// The factor is 1/ln(10): for x = 10 the slope is about 0.0434.
Real PTlog10Der(Real x) { return x < 1e-100 ? Real(0.0) : 0.4342944819032518 / x; }

Real PTsign(Real x) {
    if (x > 0.0) return 1.0;
    if (x < 0.0) return -1.0;
    return 0.0;
}

Real PTsqrt(Real x) { return x > 0.0 ? std::sqrt(x) : Real(0.0); }
Real PTuminus(Real x) { return -x; }
Real PTuplus(Real x) { return x; }
Real PTsquare(Real x) { return x * x; }

// Through a 32-bit integer; values outside its range saturate instead of being undefined.
static int32_t ToInt32(Real x) {
    // NaN fails each range test below, so it has to be caught before the cast, where it would be
    // undefined.
    if (!(x == x)) return 0;
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(x);
}

static int64_t ToInt64(Real x) {
    if (!(x == x)) return 0;
    // The bound is 2^63, as INT64_MAX itself has no exact double; a value equal to it already
    // saturates.
    if (x >= 9.2233720368547758e18) return INT64_MAX;
    if (x <= -9.2233720368547758e18) return INT64_MIN;
    return static_cast<int64_t>(x);
}

// Truncates toward zero, so -2.7 gives -2, and saturates: 3e9 gives 2147483647.
Real PTint(Real x) { return Real(ToInt32(x)); }
// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
int64_t Round64(Real x) { return ToInt64(x < 0.0 ? x - 0.5 : x + 0.5); }
// The nearest integer through 64 bits in the double build, through 32 bits in the extended.
Real PTround(Real x) {
    if constexpr (Build::kExtended)
        return Real(ToInt32(x < 0.0 ? x - 0.5 : x + 0.5));
    else
        return Real(Round64(x));
}
Real PTmin(Real a, Real b) { return a < b ? a : b; }
Real PTmax(Real a, Real b) { return a > b ? a : b; }

// A base of zero or less needs an exponent that is integral within 32 bits: (-2)^3 is -8, while
// (-8)^0.5 gives 0 instead of NaN.
Real PTpow(Real x, Real y) {
    if (y == 0.0) return 1.0;
    if (x > 0.0 || y == Real(ToInt32(y))) return std::pow(x, y);
    return 0.0;
}

// The extended build raises the magnitude as pow does (0 to a non-integral power is 0);
// its signed power keeps the sign also for the exponent 0.
Real PTpwr(Real x, Real y) {
    if constexpr (Build::kExtended) return PTpow(std::fabs(x), y);
    if (y == 0.0) return 1.0;
    return std::pow(std::fabs(x), y);
}

Real PTpwrs(Real x, Real y) {
    // For x = -2 and y = 0 this build returns -1, while the double build returns 1 through the
    // test below.
    if constexpr (Build::kExtended) return x < 0.0 ? -PTpow(-x, y) : PTpow(x, y);
    if (y == 0.0) return 1.0;
    if (x < 0.0) return -std::pow(-x, y);
    return std::pow(x, y);
}

Real PThypot(Real x, Real y) { return std::sqrt(x * x + y * y); }
Real PTatan2(Real y, Real x) { return std::atan2(y, x); }

// The bounds may come in either order: x = 5 with a = 3 and b = 1 gives 3.
Real PTlimit(Real x, Real a, Real b) {
    Real lo = a < b ? a : b, hi = a > b ? a : b;
    if (x < lo) return lo;
    if (x > hi) return hi;
    return x;
}

Real PTif(Real c, Real a, Real b) { return c > 0.5 ? a : b; }

// Follows x up to max - w, then approaches max exponentially; value and slope both join smoothly
// there. With max = 5, w = 1 and x = 5 the result is 5 - exp(-1), about 4.63. The width w has to
// be positive for this shape.
Real PTuplim(Real x, Real max, Real w) {
    if (x <= max - w) return x;
    return max - w * std::exp((max - w - x) / w);
}

Real PTdnlim(Real x, Real min, Real w) {
    if (x >= min + w) return x;
    return min + w * std::exp((x - min - w) / w);
}

// Reduces x into 0 to m, both ends included, since x equal to m is not reduced. For x = 10.5 and m
// = 1 the first step removes 8, leaving 2.5, and the loop ends at 0.5. With m not positive, or x
// not finite, only the offset is added.
Real wrap(Real x, Real m, Real offset) {
    if (m > 0.0 && std::isfinite(x)) {
        // Most whole moduli first so that a far-off value does not loop for ever; the loops
        // below then finish the reduction.
        if (x > 4.0 * m) x -= (std::floor(x / m) - 2.0) * m;
        if (x < -4.0 * m) x += (std::floor(-x / m) - 2.0) * m;
        while (x > m) x -= m;
        while (x < 0.0) x += m;
    }
    return x + offset;
}

// ---- Derivative functions ---------------------------------------------------------------------

Real atan2Der(Real y, Real x, Real dy, Real dx) {
    // Equals (x*dy - y*dx) / (x^2 + y^2) written through the ratio y/x: for y = 1, x = 2, dy = 1,
    // dx = 0 it gives 1 / 1.25 / 2 = 0.4. At x = 0 the formula reduces to -dx/y, and the origin
    // gives 0.
    if (x == 0.0) return y == 0.0 ? Real(0.0) : -dx / y;
    Real r = y / x;
    return (dy - dx * r) / (r * r + 1.0) / x;
}

// The quotient rule without squaring b, which could overflow or underflow. With a = 6, b = 2 and
// da = db = 1 it gives (1 - 3) / 2 = -1.
Real divideDer(Real a, Real b, Real da, Real db) {
    if (b == 0.0) return 0.0;
    return (da - a * db / b) / b;
}

Real PTlimDer4(Real x, Real a, Real b, Real dx) {
    Real lo = a < b ? a : b, hi = a > b ? a : b;
    return (lo <= x && x <= hi) ? dx : Real(0.0);
}

// Outside the range the result follows whichever bound is active. For x = 5, a = 3, b = 1 the
// upper bound is a, so da is returned.
Real PTlimDer6(Real x, Real a, Real b, Real dx, Real da, Real db) {
    Real lo = a < b ? a : b, hi = a > b ? a : b;
    if (x < lo) return a < b ? da : db;
    if (x > hi) return a > b ? da : db;
    return dx;
}

// The slope of the difference quotient in PTddt with respect to its input: a step of 1e-9 gives
// 1e9, and no step gives 0, as there.
Real PTddtDer() {
    sCKTcircuit* ckt = PTcircuit();
    return ckt && ckt->CKTdelta > 0.0 ? 1.0 / ckt->CKTdelta : Real(0.0);
}

Real PTidtDer() {
    sCKTcircuit* ckt = PTcircuit();
    return ckt ? ckt->CKTdelta : Real(0.0);
}

// Uses the same conditions under which PTidt returns its initial value; the two must change
// together.
Real PTidtIsIC(Real assert_) { return (TransSimTime == 0.0 || std::fabs(assert_) > 0.5) ? 1.0 : 0.0; }

Real PTddelay(Real, Real) {
    sCKTcircuit* ckt = PTcircuit();
    if (!ckt || ckt->CKTtime <= 0.0 || ckt->CKTinPseudoTran) return 1.0;
    return 0.0;
}

// ---- Functions with history -------------------------------------------------------------------

Real PTddt(sHistoryInfo* h, Real x) {
    h->input = x;
    sCKTcircuit* ckt = PTcircuit();
    Real delta = ckt ? ckt->CKTdelta : Real(0.0);
    return delta > 0.0 ? (x - h->prevInput) / delta : Real(0.0);
}

Real PTidt(sHistoryInfo* h, Real x, Real ic, Real assert_) {
    h->input = x;
    // Cleared before any early return so that no increment from an earlier evaluation remains in
    // the record.
    h->increment = 0.0;
    if (std::fabs(assert_) > 0.5 || TransSimTime == 0.0) {
        h->atIC = 1;
        h->icValue = ic;
        return ic;
    }
    h->atIC = 0;
    if (LiveHistoryOn) return h->accumulated;
    sCKTcircuit* ckt = PTcircuit();
    Real delta = ckt ? ckt->CKTdelta : Real(0.0);
    // Trapezoidal rule: prevInput 1, x 3 and step 0.1 give 0.2. It is stored apart from
    // accumulated, so evaluating the same point again does not add it twice.
    h->increment = (x + h->prevInput) * 0.5 * delta;
    return h->accumulated + h->increment;
}

Real PTidtmod(sHistoryInfo* h, Real x, Real ic, Real modulus, Real offset) {
    h->input = x;
    h->increment = 0.0;
    if (TransSimTime == 0.0) {
        h->atIC = 1;
        h->icValue = ic;
        return wrap(ic, modulus, offset);
    }
    h->atIC = 0;
    h->modulus = modulus;
    h->offset = offset;
    Real v = h->accumulated;
    if (!LiveHistoryOn) {
        sCKTcircuit* ckt = PTcircuit();
        Real delta = ckt ? ckt->CKTdelta : Real(0.0);
        h->increment = (x + h->prevInput) * 0.5 * delta;
        v = h->accumulated + h->increment;
    }
    // Only the returned value is wrapped; the accumulated integral in the record is not changed
    // here.
    return wrap(v, modulus, offset);
}

namespace {
std::mutex StepLimitLock;
}  // namespace

Real PTdelay(sHistoryInfo* h, Real x, Real T) {
    sCKTcircuit* ckt = PTcircuit();
    Real Tp = T >= 0.0 ? T : Real(0.0);
    Real delta = 0.0;
    // Asks for steps of at most a twentieth of the delay, 50 ns for 1 us. A limit of 0 counts as
    // unset, and otherwise the smallest request wins.
    if (ckt) {
        Real want = 0.05 * Tp;
        {
            // Behavioral devices are loaded by several threads; the circuit's step request
            // is one field for all of them.
            std::lock_guard<std::mutex> hold(StepLimitLock);
            if (ckt->CKTstepLimit == 0.0 || (want > 0.0 && want < ckt->CKTstepLimit))
                ckt->CKTstepLimit = want;
        }
        delta = ckt->CKTdelta;
    }
    h->input = x;
    // Looks back at least two steps from the new time point, so the query lies at least one step
    // before the last accepted time.
    Real back = 2.0 * delta > Tp ? 2.0 * delta : Tp;
    Real tq = TransSimTime + delta - back;
    sDelayInfo* d = h->delayInfo;
    bool empty = !d || d->count <= 0 || !d->points;
    if (tq < 0.0 || empty) {
        // The empty test guards the access below it: without stored points the input itself is
        // returned.
        if (TransSimTime == 0.0 || empty) return x;
        return d->points[0].value;
    }
    // Starts from the segment found last time, since queries usually move little; the hint is
    // first forced into the present range of points.
    int64_t i = d->hint;
    if (i < 0) i = 0;
    if (i >= d->count) i = d->count - 1;
    while (i > 1 && d->points[i].time > tq) --i;
    while (i < d->count - 1 && tq > d->points[i].time) ++i;
    if (i == 0) return d->points[0].value;
    d->hint = i - 1;
    const sTVpoint& a = d->points[i - 1];
    const sTVpoint& b = d->points[i];
    // For two points at one time the later value is taken, which also avoids dividing by zero.
    if (b.time == a.time) return b.value;
    return a.value + (tq - a.time) * (b.value - a.value) / (b.time - a.time);
}

sDelayInfo* addhistory(sHistoryInfo* h) {
    sDelayInfo* d = nullptr;
    // Like the tree itself, its history records live on the step's trash list. A buffer that
    // is ever grown must be re-registered there (FreeTrashItem the old block, AddTrash the new).
    if (h->code == 53) {
        d = static_cast<sDelayInfo*>(AddTrash(tmalloc(sizeof(sDelayInfo))));
        d->capacity = 256;
        d->points = static_cast<sTVpoint*>(AddTrash(tmalloc(sizeof(sTVpoint) * 256)));
        h->delayInfo = d;
    }
    // The array grows by one entry for each record. Old entries are copied before the old block is
    // released, so pointers into the former array are invalid afterwards.
    if (TheTree) {
        auto** grown = static_cast<sHistoryInfo**>(
            AddTrash(tmalloc(sizeof(sHistoryInfo*) * (TheTree->numHistory + 1))));
        for (int i = 0; i < TheTree->numHistory; ++i) grown[i] = TheTree->histories[i];
        FreeTrashItem(TheTree->histories);
        TheTree->histories = grown;
        TheTree->histories[TheTree->numHistory++] = h;
    }
    return d;
}

// ---- Random and excitation functions ----------------------------------------------------------

unsigned char bitTwiddle(unsigned char b) { return randpad::Twiddle(b); }

unsigned char bitTwiddle2(unsigned char b) { return randpad::Twiddle2(b); }

Real PTrand(Real x) {
    // The value of the double build's routine: the extended build narrows its argument.
    if constexpr (Build::kExtended) x = Real(double(x));
    // The conversion truncates, so negative arguments are shifted to round to nearest while
    // positive ones drop their fraction: -2.7 selects -3 and 2.7 selects 2.
    if (x < 0.0) x -= 0.5;
    uint64_t n = static_cast<uint64_t>(ToInt64(x));
    if (n == 0) return 0.5;
    // The factor is 2^-32, so a folded value of 2147483648 gives 0.5.
    return Real(randpad::Fold(n)) * 2.3283064365386963e-10;
}

// Rounding and the base generator are passed in, so the shared routine follows the rounding rule
// of the present build.
Real PTwhite(Real x) {
    return randpad::White<Real>(
        x, [](Real v) { return PTround(v); }, [](Real v) { return PTrand(v); });
}

Real PTrandom(Real x) {
    return randpad::Random<Real>(
        x, [](Real v) { return PTround(v); }, [](Real v) { return PTrand(v); });
}

Real PTfra(Real x) {
    sCKTcircuit* ckt = PTcircuit();
    if (!ckt) return 0.0;
    // The argument matters only while no stimulus exists; once it is there, later calls ignore x.
    if (!ckt->CKT_fraStim) InitializeFRArandomNumbers(double(x));
    int N = ckt->CKT_NfraStim;
    if (!ckt->CKT_fraStim || N <= 0 || !(ckt->CKT_fraTbin > 0.0)) return 0.0;
    // Position in bins, shifted by a quarter bin: two bins after the start u is 2.25, so r is 2, f
    // is 0.25 and bins 2 and 3 are blended.
    Real u = (ckt->CKTtime - ckt->CKT_fraBinStart + 0.25 * ckt->CKT_fraTbin) / ckt->CKT_fraTbin;
    int32_t r = ToInt32(u < 0.0 ? u - 0.5 : u + 0.5);
    Real f = u - r;
    int d = f < 0.0 ? -1 : 1;
    int64_t i0 = r, i1 = int64_t(r) + d;
    // C++ keeps the sign of the dividend in %, so a negative index is raised by whole periods
    // first: with N = 8, -3 becomes 5.
    auto lift = [N](int64_t i) {
        if (i < 0) i += ((-i + N - 1) / N) * int64_t(N);
        return i;
    };
    int64_t j0 = lift(i0), j1 = lift(i1);
    const Real* v = ckt->CKT_fraStim;
    Real v0 = v[j0 % N], v1 = v[j1 % N];
    // With a single entry both indices can coincide, and the interpolation below would divide by
    // zero.
    if (j1 == j0) return v0 * ckt->CKT_fraCurrentAmp;
    return (v0 + f * (v1 - v0) / Real(j1 - j0)) * ckt->CKT_fraCurrentAmp;
}

}  // namespace SPICE_NS
