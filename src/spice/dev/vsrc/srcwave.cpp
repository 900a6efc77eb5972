// The time functions shared by the independent V and I sources: setup conditioning, the value
// at a waveform time, the time-step limit, the breakpoints and the .wav reader.
#include "spice/precision.h"

#include "spice/dev/vsrc/srcwave.h"

#include "foundation/miscutil.h"
#include "spice/dev/devsup/devext.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/reader/reader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>

namespace SPICE_NS {

namespace {

constexpr Real kPi = std::numbers::pi_v<Real>;
// Stands in for "no bound": PulseStepLimit starts its minimum from it, and an EXP source without a
// burst period gets it, so the walk over pulses does not reach a second burst.
constexpr Real kHuge = 1e308;

// Position i of the list, or def when absent.
inline Real At(const Real* c, int n, int i, Real def) { return i < n ? c[i] : def; }
// Position i, or def when absent or 0.
inline Real AtNZ(const Real* c, int n, int i, Real def) {
    // A stored 0 counts as "not given" here, whereas At returns it unchanged. Which of the two a
    // parameter uses decides whether the user can really ask for 0.
    return i < n && c[i] != 0.0 ? c[i] : def;
}

// ---- PULSE ---------------------------------------------------------------------------------

struct sPulse {
    Real v1, v2, td, tr, tf, ton, per;
    Real ncyc;  // 0: unlimited
};

// The PULSE times with the defaults of the evaluation. A given Ton of 0 is replaced by the
// final time only for the evaluation, and only when no period is given.
sPulse PulseParams(const sCKTcircuit* ckt, const Real* c, int n, bool keepZeroTon) {
    // PulseValue passes keepZeroTon as false, while PulseStepLimit and PulseBreak pass true. With
    // Ton given as 0 and no period, the value therefore sees a pulse as long as the run, and the
    // corner searches see one of zero width.
    sPulse p;
    p.v1 = At(c, n, 0, 0.0);  // a voltage source may give fewer than two levels: they read 0
    p.v2 = At(c, n, 1, 0.0);
    p.td = At(c, n, 2, 0.0);
    p.tr = AtNZ(c, n, 3, ckt->CKTstep);
    p.tf = AtNZ(c, n, 4, ckt->CKTstep);
    p.ton = At(c, n, 5, ckt->CKTfinalTime);
    // A period written as 0 is treated as absent, matching the AtNZ default used for per below.
    const bool periodGiven = n > 6 && c[6] != 0.0;
    if (n > 5 && c[5] == 0.0 && !periodGiven && !keepZeroTon) p.ton = ckt->CKTfinalTime;
    p.per = AtNZ(c, n, 6, ckt->CKTfinalTime);
    p.ncyc = n > 7 && c[7] > 0.0 ? c[7] : 0.0;
    return p;
}

Real PulseValue(const sCKTcircuit* ckt, const Real* c, int n, Real t) {
    const sPulse p = PulseParams(ckt, c, n, false);
    Real u = t - p.td;
    if (u > p.per && p.per > 0.0) {
        // Must be tested before folding, while u still holds the whole elapsed time. With per=10
        // and ncyc=2, any u above 20 stays at v1.
        if (p.ncyc > 0.0 && u / p.per > p.ncyc) return p.v1;
        u -= p.per * std::floor(u / p.per);
    }
    if (u <= 0.0 || u >= p.tr + p.ton + p.tf) return p.v1;
    if (u >= p.tr && u <= p.tr + p.ton) return p.v2;
    if (u > 0.0 && u < p.tr) return p.v1 + (p.v2 - p.v1) * u / p.tr;
    // Reached only for u strictly between the end of the top and the end of the fall, so tf is
    // positive here and the division is defined.
    return p.v2 + (p.v1 - p.v2) * (u - p.tr - p.ton) / p.tf;
}

// Finds the distance D from t to the nearest corner still ahead and lowers *h to it. *h is never
// raised. Once the given number of cycles is over it returns without imposing a limit.
void PulseStepLimit(const sCKTcircuit* ckt, const Real* c, int n, Real t, Real* h) {
    const sPulse p = PulseParams(ckt, c, n, true);
    // A corner nearer than this counts as already reached. Without the margin, rounding in t could
    // leave a tiny positive distance to the corner the run is standing on. The second term grows
    // with the circuit time because the rounding does too.
    const Real eps = std::max(1e6 * ckt->CKTdelmin, 1e-9 * ckt->CKTtime);
    Real D = kHuge;
    auto candidate = [&](Real corner) {
        const Real d = corner - t;
        if (eps < d && d < kHuge) D = std::min(D, d);
    };
    if (p.td > t) {
        candidate(p.td);
    } else {
        // s is the absolute start of the current period and u the time within it. With td=1, tr=1,
        // ton=3, tf=1, per=10 and t=13.5, whole is 10, s is 11 and u is 2.5. The corners ahead are
        // then 15 and 16, so D becomes 1.5.
        Real u = t - p.td, s = p.td;
        if (u >= p.per && p.per > 0.0) {
            if (p.ncyc > 0.0 && u / p.per > p.ncyc) return;
            const Real whole = std::floor(u / p.per) * p.per;
            s += whole;
            u -= whole;
        }
        // Corners summed from the period start in one order, as the breakpoints are.
        const Real rise = s + p.tr, top = s + p.tr + p.ton, fall = s + p.tr + p.ton + p.tf;
        // This branch covers both u=0 and the rest after the fall, so it offers corners of this
        // period and the next. Those already passed give a negative distance, which candidate
        // drops.
        if (u <= 0.0 || u >= p.tr + p.ton + p.tf) {
            candidate(rise);
            candidate(s + p.per + p.tr);
            candidate(s + p.per);
            candidate(s);
        } else if (u >= p.tr && u <= p.tr + p.ton) {
            candidate(fall);
            candidate(top);
        } else if (u > 0.0 && u < p.tr) {
            candidate(rise);
            candidate(top);
            candidate(fall);
        } else {
            candidate(fall);
            candidate(s + p.per + p.tr);
            candidate(s + p.per);
        }
    }
    // A distance of ten minimum steps or less is ignored, so a close corner cannot push the step
    // down to the smallest size allowed.
    if (D > 10.0 * ckt->CKTdelmin && D < *h) *h = D;
}

// Gives the corner that follows T, but only if T lies before the delay or within CKTminBreak of a
// corner; otherwise it returns false and leaves *when alone. The corners form a chain. With td=1,
// tr=1, ton=3, tf=1, per=10, T=1 yields 2, then 5, 6, 11 and 12.
bool PulseBreak(const sCKTcircuit* ckt, const Real* c, int n, Real T, Real* when) {
    const sPulse p = PulseParams(ckt, c, n, true);
    const Real m = ckt->CKTminBreak;
    auto near = [m](Real a, Real b) { return std::fabs(a - b) <= m; };
    // A T just short of td, within the margin, counts as being at td. It falls through with a
    // slightly negative u and gets the end of the rise instead of td again.
    if (p.td > T && std::fabs(T - p.td) > m) {
        *when = p.td;
        return true;
    }
    Real u = T - p.td, base = 0.0;
    if (u >= p.per && p.per > 0.0) {
        if (p.ncyc > 0.0 && u / p.per > p.ncyc) return false;
        base = std::floor(u / p.per) * p.per;
        u -= base;
    }
    const Real s = p.td + base;
    const Real on = p.tr + p.ton, end = p.tr + p.ton + p.tf;
    const Real top = s + p.tr + p.ton, fall = s + p.tr + p.ton + p.tf;
    Real b;
    // If the end of the fall coincides with the end of the period, the start of the next period is
    // the point T is already at, so the end of the next rise is returned instead.
    if (u <= 0.0 || u >= end) {
        if (near(u, 0.0)) b = s + p.tr;
        else if (near(u, end)) b = near(u, p.per) ? s + p.per + p.tr : s + p.per;
        else if (near(p.td + u, 0.0)) b = s;
        else if (near(u, p.per)) b = s + p.per + p.tr;
        else return false;
    } else if (u >= p.tr && u <= on) {
        // The end of the top is tested before its start. With a ton of 0 both match, and this
        // order moves on to the end of the fall instead of returning the same time again.
        if (near(u, on)) b = fall;
        else if (near(u, p.tr)) b = top;
        else return false;
    } else if (u > 0.0 && u < p.tr) {
        // Here u is still just below tr. If ton is within the margin, the end of the top is too
        // close to T to count as a new point, so the end of the fall is taken.
        if (near(u, 0.0)) b = s + p.tr;
        else if (near(u, p.tr)) b = p.ton <= m ? fall : top;
        else return false;
    } else {
        // Handles a T that rounding has placed slightly after the end of the top or slightly
        // before the end of the fall.
        if (near(u, on)) b = fall;
        else if (near(u, end)) b = near(u, p.per) ? s + p.per + p.tr : s + p.per;
        else return false;
    }
    *when = b;
    return true;
}

// ---- SINE ----------------------------------------------------------------------------------

Real SineValue(const Real* c, int n, Real t) {
    // SRCwaveValue passes n as 0 for a null list, so this test also protects the direct read of
    // c[0] below.
    if (n <= 0) return 0.0;
    const Real voff = c[0], vamp = At(c, n, 1, 0.0), freq = At(c, n, 2, 0.0);
    const Real td = At(c, n, 3, 0.0);
    // The phase is given in degrees. It is applied before the delay as well, so the output waits
    // at the level from which the sine starts and does not jump at td.
    const Real phi = n >= 6 ? c[5] * kPi / 180.0 : 0.0;
    const Real u = t - td;
    Real v;
    if (u > 0.0) {
        v = vamp * std::sin(phi + 2.0 * kPi * freq * u);
        if (n >= 5) v *= std::exp(-c[4] * u);
        // After the given number of cycles only the offset is left. With freq=1000 and c[6]=2,
        // that happens from 2 ms after the delay. The offset is added later, so clearing v does
        // not remove it.
        if (n >= 7 && c[6] > 0.0 && u >= c[6] / freq) v = 0.0;
    } else {
        v = vamp * std::sin(phi);
    }
    return voff + v;
}

// The cosine is largest where the sine crosses its middle and 0 at the peaks, so steps shrink
// where the curve bends most. At 1 kHz the limit is 115 us at a crossing and 15 us at a peak; the
// 0.15 keeps it above 0.
void SineStepLimit(const Real* c, int n, Real t, Real* h) {
    const Real freq = At(c, n, 2, 0.0), td = At(c, n, 3, 0.0);
    const Real phi = n >= 6 ? c[5] * kPi / 180.0 : 0.0;
    const Real u = t - td;
    if (u < 0.0) return;
    if (n >= 7 && c[6] > 0.0 && u >= c[6] / freq) return;
    const Real af = std::fabs(freq);
    // A frequency of 0 makes this infinite, because the numerator is at least 0.015, and the final
    // min then leaves *h unchanged.
    Real limit = (std::fabs(std::cos(2.0 * kPi * freq * u + phi)) + 0.15) * 0.1 / af;
    if (n >= 5) {
        const Real a = c[4] * u;
        // a is the exponent of the damping. From 10 on, the amplitude is below 5e-5 of its start
        // and a fixed tenth of a cycle is enough. From 30 on, the sine no longer limits the step.
        if (a >= 30.0) return;
        if (a >= 10.0) limit = 0.1 / af;
    }
    *h = std::min(*h, limit);
}

// ---- EXP -----------------------------------------------------------------------------------

// Nrep as an unsigned pulse count: truncated, a negative value wrapping to 2^32 + Nrep (in
// effect unlimited), an absent one the largest count.
uint32_t PulseCount(const Real* c, int n) {
    if (n <= 7) return UINT32_MAX;
    const Real x = std::trunc(c[7]);
    // Written as a negated range test so that a NaN also ends up as the largest count.
    if (!(x > -4294967296.0 && x < 4294967296.0)) return UINT32_MAX;
    // Goes through a signed 64-bit integer because converting a negative floating value straight
    // to an unsigned type is undefined. The wrap itself is defined: -1 becomes 4294967295.
    return uint32_t(int64_t(x));
}

// burstRest is the time from the start of a burst's last pulse to the start of the next burst.
// ExpValue uses it as the step from one burst to the one before.
struct sExp {
    Real v1, v2, td1, tau1, td2, tau2;
    bool repeat;
    Real trep, burstRest;
    uint32_t npulses;
};

sExp ExpParams(const sCKTcircuit* ckt, const Real* c, int n) {
    sExp e;
    const Real step = ckt->CKTstep;
    e.v1 = At(c, n, 0, 0.0);
    e.v2 = At(c, n, 1, 0.0);
    e.td1 = At(c, n, 2, step);
    e.tau1 = AtNZ(c, n, 3, step);
    // Builds on e.td1, which must therefore be set first. A td2 that is absent or 0 puts the
    // second edge one print step after the first.
    e.td2 = AtNZ(c, n, 4, e.td1 + step);
    e.tau2 = AtNZ(c, n, 5, step);
    e.trep = At(c, n, 6, 0.0);
    e.repeat = n >= 7 && e.trep > 0.0 && !(n > 7 && c[7] == 0.0);
    // An absent count is the largest unsigned count; a negative one wraps to nearly as large.
    e.npulses = PulseCount(c, n);
    const Real burst = At(c, n, 8, kHuge);
    // With burst=10, three pulses and trep=2, the last pulse starts at 4 and burstRest is 6.
    e.burstRest = burst - Real(uint32_t(e.npulses - 1u)) * e.trep;
    // If the pulse starts alone fill the burst period, there is no forward step to the next burst,
    // and the source plays a single pulse.
    if (e.burstRest <= 0.0) e.repeat = false;
    return e;
}

// An edge's factor 1 - exp(x): formed in double in both builds (the extended build narrows
// x first and widens the result).
Real ExpEdge(Real x) { return Real(1.0 - std::exp(double(x))); }

// The second edge does not replace the first: it adds an opposite exponential while the first is
// still settling. The value is therefore continuous at td2 even if the first edge has not reached
// v2.
Real ExpPulse(const sExp& e, Real x) {
    if (x <= e.td1) return e.v1;
    Real v = e.v1 + (e.v2 - e.v1) * ExpEdge(-(x - e.td1) / e.tau1);
    if (x > e.td2) v += (e.v1 - e.v2) * ExpEdge(-(x - e.td2) / e.tau2);
    return v;
}

// x is t measured from the start of one pulse after another, and sum collects what each pulse adds
// above v1. With trep=2, three pulses, burst=10 and t=11, x takes the values 11, 9, 7 and 1, for
// pulses starting at 0, 2, 4 and 10.
Real ExpValue(const sCKTcircuit* ckt, const Real* c, int n, Real t) {
    const sExp e = ExpParams(ckt, c, n);
    if (!e.repeat) return ExpPulse(e, t);
    // Walk forward over the pulse starts, summing what each earlier pulse still adds.
    Real x = t, sum = 0.0;
    uint32_t count = 1;
    for (;;) {
        const Real v = ExpPulse(e, x);
        if (x > e.trep && count < e.npulses) {
            const Real next = x - e.trep;
            // Without this exit, a period too small to change x would keep the loop going until
            // the pulse count ran out, or forever.
            if (next == x) return v + sum;  // a period below the resolution of t
            sum += v - e.v1;
            count++;
            x = next;
            continue;
        }
        // The pulses of this burst are used up or lie beyond t, so counting starts afresh for the
        // next burst.
        count = 1;
        if (x > e.burstRest) {
            const Real next = x - e.burstRest;
            if (next == x) return v + sum;
            sum += v - e.v1;
            x = next;
            continue;
        }
        return v + sum;
    }
}

void ExpStepLimit(const sCKTcircuit* ckt, const Real* c, int n, Real t, Real* h) {
    const sExp e = ExpParams(ckt, c, n);
    if (t < e.td1) return;
    Real limit;
    if (t <= e.td2) {
        const Real r = (e.td1 - t) / e.tau1;
        limit = r > -5.0 ? e.tau1 / 10.0 : r > -30.0 ? e.tau1 / 5.0 : 10.0 * e.tau1;
    } else {
        const Real r = (e.td2 - t) / e.tau2;
        // A hundred time constants after the second edge the curve is flat to rounding, so no
        // limit is needed.
        if (r <= -100.0) return;
        limit = r > -10.0 ? e.tau2 / 5.0 : r > -30.0 ? e.tau2 : 30.0 * e.tau2;
    }
    *h = std::min(*h, limit);
}

// Returns the first edge after T, working from the list as given: the defaults of ExpParams are
// not applied, so an edge without a stored time yields no breakpoint.
bool ExpBreak(const sCKTcircuit* ckt, const Real* c, int n, Real T, Real* when) {
    if (n < 3) return false;
    const Real td1 = c[2];
    if (td1 > T) {
        *when = td1;
        return true;
    }
    if (n < 5) return false;
    const Real td2 = c[4];
    if (td2 > T) {
        *when = td2;
        return true;
    }
    const Real trep = At(c, n, 6, 0.0);
    if (n < 7 || !(trep > 0.0) || (n > 7 && c[7] == 0.0)) return false;
    const uint32_t npulses = PulseCount(c, n);
    const Real burst = At(c, n, 8, kHuge);
    // The same condition as burstRest > 0 in ExpParams, so breakpoints repeat only where the value
    // does.
    if (!(burst > Real(uint32_t(npulses - 1u)) * trep)) return false;
    // Repeated edges within CKTminBreak of T count as reached, which stops the search from
    // returning the present time again.
    const Real after = T + ckt->CKTminBreak;
    // k is the burst and j the pulse within it. With td1=1, td2=2, trep=4, three pulses and
    // burst=20, T=10 gives k=0 and j=2. Edges 9 and 10 are not after T, so j runs over to 0, k
    // becomes 1, and the result is 21.
    Real k = std::floor((T - td1) / burst);
    Real j = std::floor((T - td1 - k * burst) / trep);
    // The edges after T lie within the present or the next burst: a few rounds suffice.
    for (int round = 0; round < 64; round++) {
        if (j > Real(npulses) - 1.0) {
            j = 0.0;
            k += 1.0;
        }
        const Real rise = td1 + j * trep + k * burst;
        if (rise > after) {
            *when = rise;
            return true;
        }
        const Real fall = td2 + j * trep + k * burst;
        if (fall > after) {
            *when = fall;
            return true;
        }
        j += 1.0;
    }
    return false;
}

// ---- SFFM ----------------------------------------------------------------------------------

Real SffmPhase(const Real* c, int n, Real t) {
    // The phase is taken from t itself, with no delay. Value and step limit both use this
    // function, so they stay in step with each other.
    const Real fcar = At(c, n, 2, 0.0), mdi = At(c, n, 3, 0.0), fsig = At(c, n, 4, 0.0);
    return 2.0 * kPi * fcar * t + mdi * std::sin(2.0 * kPi * fsig * t);
}

Real SffmValue(const Real* c, int n, Real t) {
    return At(c, n, 0, 0.0) + At(c, n, 1, 0.0) * std::sin(SffmPhase(c, n, t));
}

// The same shape as the sine limit but half as long, based on the carrier frequency alone. A
// carrier of 0 gives an infinite limit, so *h stays as it was.
void SffmStepLimit(const Real* c, int n, Real t, Real* h) {
    const Real limit =
        (std::fabs(std::cos(SffmPhase(c, n, t))) + 0.15) * 0.05 / std::fabs(At(c, n, 2, 0.0));
    *h = std::min(*h, limit);
}

// ---- PWL -----------------------------------------------------------------------------------

Real PwlValue(const sSRCwaveRef& w, Real t) {
    // The list holds time and value in turn, so pair k is at 2k and 2k+1. Outside the listed times
    // the first or last value is held. The cursor can move both ways, so t may also be earlier
    // than in the previous call.
    const Real* c = *w.coeffs;
    const int pairs = *w.count / 2;
    if (pairs < 1 || !c) return 0.0;
    if (t <= c[0]) return c[1];
    if (t >= c[2 * (pairs - 1)]) return c[2 * pairs - 1];
    // Here pairs >= 2 and t0 < t < tlast. The cursor starts where the last call ended.
    int k = std::clamp(*w.pwlCursor, 0, pairs - 2);
    while (k > 0 && c[2 * k] > t) k--;
    while (k < pairs - 2 && c[2 * (k + 1)] < t) k++;
    *w.pwlCursor = k;
    const Real t0 = c[2 * k], v0 = c[2 * k + 1], t1 = c[2 * k + 2], v1 = c[2 * k + 3];
    // Two points at the same time have no slope; the later value is taken and the division by zero
    // avoided.
    if (t1 <= t0) return v1;
    return v0 + (v1 - v0) * (t - t0) / (t1 - t0);
}

void PwlStepLimit(const sCKTcircuit* ckt, const sSRCwaveRef& w, Real t, Real* h) {
    const int pairs = *w.count / 2;
    if (pairs < 1 || !*w.coeffs) return;
    const Real last = (*w.coeffs)[2 * (pairs - 1)];
    if (!(t > 0.0 && t < last)) return;
    // Limits a step to 3 percent of the last listed time, whatever the spacing of the points: a
    // list ending at 1 ms gives 30 us.
    const Real d = 0.03 * last;
    if (d > 10.0 * ckt->CKTdelmin && d < *h) *h = d;
}

// Finds the first listed time after T, starting at the cursor it shares with PwlValue. The cursor
// is stored no higher than pairs - 2, so that it names a segment with an end point.
bool PwlBreak(const sCKTcircuit* ckt, const sSRCwaveRef& w, Real T, Real* when) {
    const Real* c = *w.coeffs;
    const int pairs = *w.count / 2;
    if (pairs < 1 || !c) return false;
    if (c[0] > T) {
        *when = c[0];
        return true;
    }
    if (c[0] == T) {
        if (pairs < 2) return false;
        *when = c[2];
        return true;
    }
    if (!(c[2 * (pairs - 1)] > T)) return false;
    const Real m = ckt->CKTminBreak;
    // The forward walk passes points less than CKTminBreak after T, so these are treated as
    // reached and not returned.
    int k = std::clamp(*w.pwlCursor, 0, pairs - 1);
    if (c[2 * k] > T) {
        while (k > 0 && c[2 * k] > T) k--;
    } else {
        while (k < pairs - 1 && c[2 * (k + 1)] < T + m) k++;
    }
    *w.pwlCursor = std::min(k, std::max(pairs - 2, 0));
    // The second round matters when CKTminBreak is 0 and a point lies exactly at T. With times 0,
    // 1, 2, 3 and T=2, the walk stops at 1, the first round rejects 2, and the second returns 3.
    for (int step = 0; step < 2; step++) {
        if (k + 1 >= pairs) return false;
        if (c[2 * (k + 1)] > T) {
            *when = c[2 * (k + 1)];
            return true;
        }
        k++;
        *w.pwlCursor = std::min(k, std::max(pairs - 2, 0));
    }
    return false;
}

// ---- PWL checks ----------------------------------------------------------------------------

// False after the error when the list cannot be played; an odd count loses its last value.
bool CheckPwl(const char* name, const Real* c, int* count) {
    if (*count <= 0 || !c) {
        SpiceError("Missing time points in PWL source %s", Cap(name));
        *count = 0;
        return false;
    }
    if (*count % 2 != 0) {
        SpiceError("Missing value for final PWL time in source %s", Cap(name));
        *count -= 1;
        if (*count == 0) return false;
    }
    // Equal neighbouring times pass, since CompressPWLCoeff merges them afterwards; only a step
    // back in time is an error. In that case the count is left as it is.
    for (int i = 0; i + 2 < *count; i += 2)
        if (c[i] > c[i + 2]) {
            SpiceError("PWL time,value pairs out of chronological order in source %s\n    %g "
                       "is not before %g",
                       Cap(name), double(c[i]), double(c[i + 2]));
            return false;
        }
    return true;
}

// ---- .wav reader ---------------------------------------------------------------------------

uint32_t Le32(const unsigned char* b) {
    // Assembled byte by byte, so the result does not depend on the byte order or alignment rules
    // of the machine.
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
uint16_t Le16(const unsigned char* b) { return uint16_t(b[0] | b[1] << 8); }

bool ReadBytes(FILE* f, unsigned char* into, size_t n) { return std::fread(into, 1, n, f) == n; }

bool Skip(FILE* f, uint32_t n) {
    // Seeking alone cannot tell a truncated file; step over in pieces and check each.
    unsigned char buf[4096];
    while (n > 0) {
        const size_t part = std::min<size_t>(n, sizeof buf);
        if (!ReadBytes(f, buf, part)) return false;
        n -= uint32_t(part);
    }
    return true;
}

// Bytes left from the present position to the end of the file.
long Remaining(FILE* f) {
    // Puts the file back where it was, so the caller can read on. The result is -1 if the position
    // or the end cannot be found.
    const long here = std::ftell(f);
    if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(f);
    std::fseek(f, here, SEEK_SET);
    return end - here;
}

// One sample scaled to a full scale of 1.
Real Sample(const unsigned char* b, int bits) {
    // Samples of up to 8 bits are unsigned with 128 as silence: 255 becomes 1 and 128 becomes 0.
    // The wider formats are signed.
    if (bits <= 8) return (Real(b[0]) - 128.0) / 127.0;
    if (bits <= 16) return Real(int16_t(Le16(b))) * 3.0517578125e-5;
    if (bits <= 24) {
        // The three bytes go into the upper part of the word, so the sample's sign bit becomes the
        // sign bit of int32_t and the 32-bit scale fits. Bytes 00 00 40 give 2^30, which scales to
        // 0.5.
        const uint32_t word = uint32_t(b[0]) << 8 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 24;
        return Real(int32_t(word)) * 4.656612873077393e-10;
    }
    return Real(int32_t(Le32(b))) * 4.656612873077393e-10;
}

}  // namespace

// ---- Conditioning --------------------------------------------------------------------------

void ConditionPulseCoeff(const char* name, Real* c, int n) {
    if (!c) return;
    static const char* const kNegative[5] = {
        "WARNING: Negative Tdelay given for %s, setting to zero\n",
        "WARNING: Negative Trise given for %s, setting to zero\n",
        "WARNING: Negative Tfall given for %s, setting to zero\n",
        "WARNING: Negative Ton given for %s, setting to zero\n",
        "WARNING: Negative period given for %s, setting to zero\n",
    };
    // Starts at 2 because the two levels may be negative. The times must be cleaned before the
    // sums below use them.
    for (int i = 2; i <= 6 && i < n; i++)
        if (c[i] < 0.0) {
            c[i] = 0.0;
            SpiceLog(kNegative[i - 2], name);
        }
    Real tr = At(c, n, 3, 0.0), tf = At(c, n, 4, 0.0), ton = At(c, n, 5, 0.0);
    Real per = At(c, n, 6, 0.0);
    const Real busy = tr + tf + ton;
    // Keeps the period just longer than rise, top and fall together, so that folding cannot cut a
    // pulse short. With tr=1, tf=1, ton=3 and per=4, the period becomes slightly more than 5.
    if (n >= 7 && busy > 0.999999999999998 * per) {
        const Real old = per;
        per = busy * 1.000000000000002;
        c[6] = per;
        // Only a real change is reported; a period that equalled the sum and was nudged by
        // rounding stays silent.
        if (std::fabs(old - per) / (per + old) > 1e-6)
            QuietSpiceLog("WARNING: Specified period is not longer than the sum of Trise, "
                          "Tfall, and Ton for %s.  Increasing period to %g\n",
                          name, double(per));
    }
    const Real off = per - ton - tr - tf;
    Real eps = ton / 10.0;
    // A zero edge gets a tenth of the shorter of the top and the rest. With ton=3 and off=5, eps
    // is 0.3. If both are missing, the steps below fall back on the other edge, then the period,
    // then a fixed time.
    if (off > 0.0) eps = (ton == 0.0 || ton / 10.0 > off / 10.0) ? off / 10.0 : ton / 10.0;
    if (eps <= 0.0) {
        if (tr == 0.0) eps = tf / 10.0;
        else if (tf == 0.0) eps = tr / 10.0;
    }
    if (eps <= 0.0 && per > 0.0) eps = per / 100.0;
    if (eps <= 0.0) eps = 1e-8;
    // Writing a nonzero time here matters later: PulseParams would otherwise replace the 0 by the
    // print step. A list too short to hold the edge is left alone and gets that default.
    if (n >= 4 && tr == 0.0) {
        c[3] = eps;
        QuietSpiceLog("Limiting rise time of source %s to %g\n", name, double(eps));
    }
    if (n >= 5 && tf == 0.0) {
        c[4] = eps;
        QuietSpiceLog("Limiting fall time of source %s to %g\n", name, double(eps));
    }
}

void ConditionEXPcoeffs(Real* c, int n) {
    // Acts only when the second edge comes before the first. ExpPulse returns v1 up to td1, so an
    // earlier td2 would otherwise have no effect until then.
    if (!c || n < 5 || !(c[4] > 0.0) || !(c[2] > c[4])) return;
    std::swap(c[2], c[4]);
    if (n >= 6) std::swap(c[3], c[5]);
    // Mirrors v2 about v1, because the edge that now comes first moves the opposite way. With v1=0
    // and v2=5, v2 becomes -5: the source first heads to -5, and the later edge brings it back.
    c[1] = 2.0 * c[0] - c[1];
}

// Works in place in two passes. In both, the write position never passes the read position, so no
// pair is overwritten before it has been read.
void CompressPWLCoeff(const char* name, Real* c, int* count, bool fromWaveFile) {
    const int pairs = *count / 2;
    if (!c || pairs < 2) return;
    // Equal times: one pair with the mean value.
    int kept = 0;
    for (int i = 0; i < pairs;) {
        // Pairs (0,0), (1,2), (1,4), (2,5) become (0,0), (1,3), (2,5). Afterwards, times that were
        // in order are strictly increasing.
        int j = i + 1;
        Real sum = c[2 * i + 1];
        while (j < pairs && c[2 * j] == c[2 * i]) sum += c[2 * j++ + 1];
        const Real t = c[2 * i];
        c[2 * kept] = t;
        c[2 * kept + 1] = j - i > 1 ? sum / Real(j - i) : sum;
        kept++;
        i = j;
    }
    // Equal values: a run keeps its first and last pair.
    int out = 0;
    for (int i = 0; i < kept;) {
        // Values 0, 5, 5, 5, 0 at times 0 to 4 keep the points at 0, 1, 3 and 4. Interpolation
        // between equal values is flat, so the waveform does not change.
        int j = i + 1;
        while (j < kept && c[2 * j + 1] == c[2 * i + 1]) j++;
        const int run = j - i;
        // One message per run, naming the first point dropped even if more are. Sampled data would
        // flood the log, so it is left out there.
        if (run >= 3 && !fromWaveFile)
            QuietSpiceLog("%s: Removing PWL point (%g,%g)\n", Cap(name), double(c[2 * i + 2]),
                          double(c[2 * i + 3]));
        c[2 * out] = c[2 * i];
        c[2 * out + 1] = c[2 * i + 1];
        out++;
        if (run >= 2) {
            c[2 * out] = c[2 * (j - 1)];
            c[2 * out + 1] = c[2 * (j - 1) + 1];
            out++;
        }
        i = j;
    }
    *count = 2 * out;
}

// On success the caller owns *coeffs and releases it with free. On failure the count is 0 and the
// pointer null.
bool ReadWaveFile(const char* name, const char* waveFile, int channel, int* count,
                  Real** coeffs) {
    *count = 0;
    *coeffs = nullptr;
    if (!waveFile) waveFile = "";
    char path[1024];
    const char* joined = (waveFile[0] == '/' || waveFile[0] == '~')
                             ? waveFile
                             : PathConcatenate(TheNetlistDir, waveFile, nullptr);
    const size_t len = std::strlen(joined);
    FILE* f = nullptr;
    // A path too long for the buffer is not opened cut short (it would name another file).
    // Only a regular file is read: a FIFO or a device would block the run or never end.
    bool notRegular = false;
    if (len + 1 <= sizeof path && std::strlen(waveFile) + 1 < sizeof path) {
        std::memcpy(path, joined, len + 1);
        f = efopenRegular(path, "rb", &notRegular);
        // The name is tried as given first, then with the extension added. The 5 covers the four
        // characters and the terminator.
        if (!f && !notRegular && len + 5 <= sizeof path) {
            std::memcpy(path + len, ".wav", 5);
            f = efopenRegular(path, "rb", &notRegular);
        }
    }
    if (!f && notRegular) {
        SpiceError("%s: The wavefile \"%s\" is not a regular file\n", Cap(name), waveFile);
        return false;
    }
    if (!f) {
        SpiceError("%s: Could not open wavefile: %s\n", Cap(name), waveFile);
        return false;
    }

    // Closes the file, so it may be used only while f is open; the frame check after the close
    // reports its error itself.
    auto bad = [&]() {
        std::fclose(f);
        SpiceError("%s: Bad wavefile format found in %s\n", Cap(name), waveFile);
        return false;
    };
    unsigned char h[24];
    if (!ReadBytes(f, h, 12) || std::memcmp(h, "RIFF", 4) != 0 ||
        std::memcmp(h + 8, "WAVE", 4) != 0)
        return bad();
    // One read takes the 8-byte chunk header and the 16 bytes of fields every format chunk has.
    // The chunk must come directly after the file header.
    if (!ReadBytes(f, h, 24) || std::memcmp(h, "fmt ", 4) != 0) return bad();
    const uint32_t fmtSize = Le32(h + 4);
    const int format = Le16(h + 8);
    const int channels = Le16(h + 10);
    const uint32_t rate = Le32(h + 12);
    const int align = Le16(h + 20);
    const int bits = Le16(h + 22);
    // Without whole frames, channels or a rate no time list can be formed.
    if (format != 1 || fmtSize < 16 || channels == 0 || rate == 0 || align == 0) return bad();
    // fmtSize was checked to be at least 16, so this unsigned subtraction cannot wrap.
    if (!Skip(f, fmtSize - 16)) return bad();
    uint32_t dataSize = 0;
    for (;;) {
        if (!ReadBytes(f, h, 8)) return bad();
        const uint32_t size = Le32(h + 4);
        if (std::memcmp(h, "data", 4) == 0) {
            dataSize = size;
            break;
        }
        // Chunks other than the data are stepped over. One of odd length is followed by a padding
        // byte that its size does not include.
        if (!Skip(f, size) || ((size & 1u) && !Skip(f, 1))) return bad();
    }

    const long left = Remaining(f);
    // Compared before allocating, so a wrong size in the header cannot request memory for data the
    // file does not hold.
    if (left < 0 || uint64_t(left) < dataSize) {
        std::fclose(f);
        SpiceError("%s: Trouble reading data from wavefile %s", Cap(name), waveFile);
        return false;
    }
    // Asks for at least one byte, because malloc(0) may return null, which would look like a
    // failure.
    unsigned char* data = static_cast<unsigned char*>(std::malloc(dataSize ? dataSize : 1));
    if (!data || !ReadBytes(f, data, dataSize)) {
        std::free(data);
        std::fclose(f);
        SpiceError("%s: Trouble reading data from wavefile %s", Cap(name), waveFile);
        return false;
    }
    std::fclose(f);

    if (channel >= channels) {
        // The extended build names the source as it is stored, the double build the file.
        QuietSpiceLog("Wave file %s: channel %d requested, max is %d\n",
                      Build::kExtended ? name : waveFile, channel, channels - 1);
        channel = channels - 1;
    } else if (channel < 0) {
        // Negating the smallest int would overflow, so it is replaced by the largest.
        const int wanted = channel == INT32_MIN ? INT32_MAX : -channel;
        if (wanted >= channels) {
            QuietSpiceLog("%s: channel %d requested from wavefile %s, highest available "
                          "channel number is %d, using channel %d instead.\n",
                          // The extended build names the source as it is stored and gives
                          // the channel's magnitude; the double build the display name and
                          // the channel as written.
                          Build::kExtended ? name : Cap(name), Build::kExtended ? wanted : channel,
                          waveFile, channels - 1, wanted % channels);
            // A negative channel wraps round instead of stopping at the last one: -5 in a file
            // with two channels selects channel 1.
            channel = wanted % channels;
        } else {
            channel = wanted;
        }
    }

    const int bytes = bits <= 8 ? 1 : bits <= 16 ? 2 : bits <= 24 ? 3 : 4;
    if (bits <= 32 && (channel + 1) * bytes > align) {
        // The frame is too short for the channel's sample: the header does not fit the data.
        std::free(data);
        SpiceError("%s: Bad wavefile format found in %s\n", Cap(name), waveFile);
        return false;
    }
    // Bytes of an incomplete last frame are dropped by the division.
    const uint32_t frames = dataSize / uint32_t(align);
    // The list holds two numbers per frame and its length is returned as an int, so twice the
    // frame count must fit.
    if (frames > uint32_t(INT32_MAX / 2)) {
        std::free(data);
        SpiceError("%s: Trouble reading data from wavefile %s", Cap(name), waveFile);
        return false;
    }
    Real* list = static_cast<Real*>(std::calloc(size_t(frames) * 2 + 1, sizeof(Real)));
    if (bits <= 32)
        for (uint32_t k = 0; k < frames; k++) {
            // Turns frames into the pairs a PWL source uses: at 8000 frames per second, frame 4 is
            // at 0.5 ms.
            list[2 * k] = Real(k) / Real(rate);
            list[2 * k + 1] =
                Sample(data + size_t(k) * size_t(align) + size_t(channel) * size_t(bytes), bits);
        }
    std::free(data);
    *count = int(2 * frames);
    *coeffs = list;
    return true;
}

// ---- The operations the families call ------------------------------------------------------

void SRCreadWaveFile(sCKTcircuit*, const sSRCwaveRef& w) {
    int count = 0;
    Real* list = nullptr;
    const bool ok = ReadWaveFile(w.name, *w.waveFile, *w.channel, &count, &list);
    // The old list is released whether or not the read succeeded, so it must come from malloc or
    // calloc, and no one may keep a pointer to it. The cursor is reset because it indexed that
    // list.
    std::free(*w.coeffs);
    *w.coeffs = ok ? list : nullptr;
    *w.count = ok ? count : 0;
    *w.pwlCursor = 0;
}

// Changes the coefficients in place, so it has to run before values, limits or breakpoints are
// asked for. A wave file's samples must already be in the list, since they are compressed here
// too.
void SRCconditionWave(sCKTcircuit*, const sSRCwaveRef& w) {
    Real* c = *w.coeffs;
    switch (*w.kind) {
    case SRC_PULSE:
        ConditionPulseCoeff(w.name, c, *w.count);
        break;
    case SRC_EXP:
        ConditionEXPcoeffs(c, *w.count);
        break;
    case SRC_PWL:
        if (CheckPwl(w.name, c, w.count))
            CompressPWLCoeff(w.name, c, w.count, *w.waveFile != nullptr);
        // Read after compression, when the count is final. CheckPwl sets the count to 0 for a null
        // list, so this test also keeps c from being read when null.
        if (*w.count >= 2) {
            w.pwlLast[0] = c[*w.count - 2];
            w.pwlLast[1] = c[*w.count - 1];
        }
        break;
    default:
        break;
    }
    if (w.pwlCursor) *w.pwlCursor = 0;
}

Real SRCwaveValue(sCKTcircuit* ckt, const sSRCwaveRef& w, Real t) {
    const Real* c = *w.coeffs;
    // A null list counts as empty. The pulse, EXP and SFFM functions then use their defaults
    // without touching c, and PWL checks for null itself.
    const int n = c ? *w.count : 0;
    switch (*w.kind) {
    case SRC_PULSE: return PulseValue(ckt, c, n, t);
    case SRC_SINE: return SineValue(c, n, t);
    case SRC_EXP: return ExpValue(ckt, c, n, t);
    case SRC_SFFM: return SffmValue(c, n, t);
    case SRC_PWL: return PwlValue(w, t);
    default: return w.dcValue;
    }
}

void SRCwaveStepLimit(sCKTcircuit* ckt, const sSRCwaveRef& w, Real t, Real* step) {
    const Real* c = *w.coeffs;
    const int n = c ? *w.count : 0;
    // Without coefficients there is nothing to follow, so the caller's step stands.
    if (n == 0) return;
    switch (*w.kind) {
    case SRC_PULSE: PulseStepLimit(ckt, c, n, t, step); break;
    case SRC_SINE: SineStepLimit(c, n, t, step); break;
    case SRC_EXP: ExpStepLimit(ckt, c, n, t, step); break;
    case SRC_SFFM: SffmStepLimit(c, n, t, step); break;
    case SRC_PWL: PwlStepLimit(ckt, w, t, step); break;
    default: break;
    }
}

bool SRCwaveNextBreak(sCKTcircuit* ckt, const sSRCwaveRef& w, Real T, Real* when) {
    const Real* c = *w.coeffs;
    const int n = c ? *w.count : 0;
    if (n == 0) return false;
    switch (*w.kind) {
    case SRC_PULSE: return PulseBreak(ckt, c, n, T, when);
    case SRC_SINE:
        // The start after the delay is the only kink reported for a sine. An SFFM source has none
        // and takes the default branch.
        if (n >= 4 && c[3] > T) {
            *when = c[3];
            return true;
        }
        return false;
    case SRC_EXP: return ExpBreak(ckt, c, n, T, when);
    case SRC_PWL: return PwlBreak(ckt, w, T, when);
    default: return false;
    }
}

void SRCwaveBreakpoints(sCKTcircuit* ckt, const sSRCwaveRef& w, Real t) {
    // Sets at most one breakpoint per call. For a pulse, the following one is found only by
    // calling again when the run has reached this one, since PulseBreak needs T at a corner.
    Real when = 0.0;
    if (SRCwaveNextBreak(ckt, w, t, &when)) CKTsetBreak(ckt, when);
}

}  // namespace SPICE_NS
