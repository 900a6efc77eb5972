// Lossy-line acceptance (the port histories of every accepted point, with the compaction of
// nearly straight stretches under the trytocompact option, each joined into a form that keeps
// its integral and first moment) and truncation (the delay and impulse-response step limits).
#include "spice/precision.h"

#include "foundation/miscutil.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/ltra/ltradefs.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/run/threadcounts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace SPICE_NS {

namespace {

// Coefficient arrays start with 16 entries and double; the instance histories start with 16
// entries in the double build, 10 in the extended build.
constexpr int kLTRAfirstListSize = 16;
constexpr int kLTRAfirstHistorySize = Build::kExtended ? 10 : 16;

template <class Fn>
void ForEachInstance(sGENmodel* models, Fn fn) {
    for (sGENmodel* m = models; m; m = m->GENnextModel)
        for (sGENinstance* i = m->GENinstances; i; i = i->GENnextInstance)
            fn(static_cast<sLTRAmodel*>(m), static_cast<sLTRAinstance*>(i));
}

// Capacity above n, doubling from `size` (at least `first`).
int GrownSize(int size, int n, int first) {
    size = std::max(size, first);
    while (size <= n) size *= 2;
    return size;
}

void Resize(Real** a, int size) {
    *a = static_cast<Real*>(trealloc(*a, sizeof(Real) * size_t(size)));
}

// Makes a model's coefficient arrays (anew at the first point of a run) hold index n.
void PrepareModel(sLTRAmodel* m, int n) {
    if (n == 0 || !m->LTRAh1dashCoeffs) LTRAfreeCoefficients(m);
    if (m->LTRAh1dashCoeffs && n < m->LTRAmodelListSize) return;
    const int size = GrownSize(m->LTRAmodelListSize, n, kLTRAfirstListSize);
    Resize(&m->LTRAh1dashCoeffs, size);
    Resize(&m->LTRAh2Coeffs, size);
    Resize(&m->LTRAh3dashCoeffs, size);
    m->LTRAmodelListSize = size;
}

// The same for an instance's histories.
void PrepareInstance(sLTRAinstance* h, int n) {
    if (n == 0 || !h->LTRAv1) LTRAfreeHistory(h);
    if (h->LTRAv1 && n < h->LTRAinstListSize) return;
    const int size = GrownSize(h->LTRAinstListSize, n, kLTRAfirstHistorySize);
    Resize(&h->LTRAv1, size);
    Resize(&h->LTRAi1, size);
    Resize(&h->LTRAv2, size);
    Resize(&h->LTRAi2, size);
    h->LTRAinstListSize = size;
}

// Stores the accepted solution at index n. Points the time list gained without an accept
// (a recovery pass that accepts nothing) are filled in linearly, so that every entry up to
// n holds a value.
void Store(sLTRAinstance* h, const sCKTcircuit* ckt, int n) {
    const Real* x = ckt->CKTrhsOld;
    Real* hist[4] = {h->LTRAv1, h->LTRAi1, h->LTRAv2, h->LTRAi2};
    const Real now[4] = {x[h->pos1()] - x[h->neg1()], x[h->LTRAbrEq1],
                         x[h->pos2()] - x[h->neg2()], x[h->LTRAbrEq2]};
    const int last = h->LTRAlastStored;
    const Real* t = ckt->CKTtimePoints;
    for (int q = 0; q < 4; q++) {
        for (int j = last + 1; j < n; j++) {
            if (last < 0) {
                hist[q][j] = now[q];
            } else {
                const Real f = (t[j] - t[last]) / (t[n] - t[last]);
                hist[q][j] = hist[q][last] + f * (now[q] - hist[q][last]);
            }
        }
        hist[q][n] = now[q];
    }
    h->LTRAlastStored = n;
}

// A joined stretch of the histories keeps, besides its ends, kLTRAjoinInterior entries at
// equal shares of its span (a third and two thirds), and joins at least kLTRAjoinFewest
// entries between its ends: a join that would take out a single entry saves little, and
// there the join lies most often on its tolerance, where the two builds' histories (which
// differ below the tolerances) would join differently and take different steps.
constexpr int kLTRAjoinInterior = 2;
constexpr int kLTRAjoinFewest = kLTRAjoinInterior + 2;

// One history's values over a joined stretch a .. b at the shares 0, 1/3, 2/3 and 1 of its
// span. The inner two keep the stretch's integral and first moment (the history taken as
// piecewise linear, as the convolutions take it). A chord keeps neither: the RC line's
// responses fade only as a power of the lag, so the charge a chord drops from each stretch
// stays in the line's convolutions for the rest of the run, and the line's DC level drifts
// as the root of the run's length. With both moments kept, a join reaches the responses
// beyond its stretch only through its second moment and their second derivatives, which fade
// fast enough that the joins of a long run do not add up.
struct LTRAjoin {
    Real at[4];
    // The joined history at the share s of the span.
    Real Value(Real s) const {
        const Real u = 3.0 * s;
        const int k = std::min(int(u), 2);
        return at[k] + (u - Real(k)) * (at[k + 1] - at[k]);
    }
};

LTRAjoin JoinKeepingMoments(const Real* t, const Real* x, int a, int b) {
    const Real span = t[b] - t[a];
    const Real slope = (x[b] - x[a]) / span;
    // The moments of the offsets from the chord, in shares s of the span.
    Real m0 = 0.0, m1 = 0.0, s0 = 0.0, d0 = 0.0;
    for (int k = a + 1; k <= b; k++) {
        const Real s1 = k == b ? Real(1.0) : (t[k] - t[a]) / span;
        const Real d1 = k == b ? Real(0.0) : x[k] - (x[a] + slope * (t[k] - t[a]));
        const Real w = s1 - s0;
        m0 += 0.5 * w * (d0 + d1);
        m1 += w * (d0 * (2.0 * s0 + s1) + d1 * (s0 + 2.0 * s1)) / 6.0;
        s0 = s1, d0 = d1;
    }
    // Hats of width 1/3 at 1/3 and 2/3: integrals 1/3 each, first moments 1/9 and 2/9.
    const Real q = 9.0 * m1 - 3.0 * m0, p = 3.0 * m0 - q;
    return {{x[a], x[a] + slope * (span / 3.0) + p, x[a] + slope * (2.0 * span / 3.0) + q, x[b]}};
}

// True when the join of the history x over a .. b holds every entry between within its own
// tolerance (reltol of the larger of the two values, and abs) and, for a port voltage on a
// line with an admittance y0 (the port's current i), within what the current is held to: the
// line's convolutions weigh v by y0 against the port's current, so on a line ended far above
// its impedance (a current much below y0 |v|) a join within reltol |v| would move the current
// by more than the current itself.
bool JoinHolds(const Real* t, const Real* x, const Real* i, int a, int b, Real abs, Real rel,
               Real y0, Real iabs) {
    const Real span = t[b] - t[a];
    if (!(span > 0.0)) return false;
    const LTRAjoin j = JoinKeepingMoments(t, x, a, b);
    for (int k = a + 1; k < b; k++) {
        const Real joined = j.Value((t[k] - t[a]) / span);
        const Real off = std::fabs(x[k] - joined);
        if (!(off <= std::max(std::fabs(x[k]), std::fabs(joined)) * rel + abs)) return false;
        if (y0 > 0.0 &&
            !(y0 * off <= std::max(std::fabs(i[k]), std::fabs(i[a])) * rel + iabs))
            return false;
    }
    return true;
}

// True when entries from..to of every history may be joined, and no corner of a wave
// entering a line lies between them (its arrival is a breakpoint, which the delayed values
// must turn on).
bool AllJoinable(sGENmodel* models, const sCKTcircuit* ckt, int from, int to) {
    const Real* t = ckt->CKTtimePoints;
    for (sGENmodel* m = models; m; m = m->GENnextModel) {
        const DelayCorners* c = &static_cast<sLTRAmodel*>(m)->LTRAcorners;
        if (c->count > 0 && DelayCornerWithin(c, t[from], t[to])) return false;
    }
    const Real rel = ckt->CKTreltol, vabs = ckt->CKTvoltTol, iabs = ckt->CKTabstol;
    for (sGENmodel* m = models; m; m = m->GENnextModel)
        for (sGENinstance* i = m->GENinstances; i; i = i->GENnextInstance) {
            auto* h = static_cast<sLTRAinstance*>(i);
            const Real y0 = static_cast<sLTRAmodel*>(m)->LTRAspecialCase == LTRA_MOD_RLC
                                ? static_cast<sLTRAmodel*>(m)->LTRAadmit
                                : Real(0.0);
            if (!JoinHolds(t, h->LTRAv1, h->LTRAi1, from, to, vabs, rel, y0, iabs) ||
                !JoinHolds(t, h->LTRAv2, h->LTRAi2, from, to, vabs, rel, y0, iabs) ||
                !JoinHolds(t, h->LTRAi1, nullptr, from, to, iabs, rel, 0.0, iabs) ||
                !JoinHolds(t, h->LTRAi2, nullptr, from, to, iabs, rel, 0.0, iabs))
                return false;
        }
    return true;
}

// The trapezoid errors of the RC line's ramp responses over the step to the accepted point n,
// for the slope changes at the points lo .. n - 1 (3 a point into e). The step starts from
// the ramp responses the account of the point before ended its step on, where the points
// are still those.
void TrapezoidErrors(sLTRAmodel* m, const Real* t, int n, int lo, Real* e) {
    const bool kept = n >= 1 && m->LTRAchargeN == n - 1 && m->LTRAchargeAt == t[n - 1];
    const Real cbyr = m->LTRAcByR, rclsqr = m->LTRArclsqr;
    const Real a = LTRArcH1dashTwiceIntFunc(1.0, cbyr), rlen = std::sqrt(rclsqr / cbyr);
    LTRArcRamp now[kLTRAchargeCorners];
    for (int j = lo; j < n; j++) {
        const Real u0 = t[n - 1] - t[j], u1 = t[n] - t[j];
        Real* ej = e + 3 * (j - lo);
        const int k = j - m->LTRAchargeLo;
        const bool start = kept && k >= 0 && k < n - 1 - m->LTRAchargeLo &&
                           m->LTRAchargeCorner[k] == t[j];
        LTRArcRamp* after = &now[j - lo];
        if (u0 >= kLTRAfarLags * rclsqr && u1 > u0) {
            *after = {};
            after->root = std::sqrt(u1);
            const Real s0 = start ? m->LTRAchargeRamps[k].root : std::sqrt(u0);
            LTRArcTrapezoidErrorsFar(u0, u1, s0, after->root, a, rlen, ej);
            continue;
        }
        LTRArcRamp before;
        if (start)
            before = m->LTRAchargeRamps[k];
        else
            LTRArcRampAt(u0, cbyr, rclsqr, &before);
        LTRArcRampAt(u1, cbyr, rclsqr, after);
        LTRArcTrapezoidErrors(u0, u1, before, *after, cbyr, ej);
    }
    for (int j = lo; j < n; j++) {
        m->LTRAchargeRamps[j - lo] = now[j - lo];
        m->LTRAchargeCorner[j - lo] = t[j];
    }
    m->LTRAchargeLo = lo;
    m->LTRAchargeN = n;
    m->LTRAchargeAt = t[n];
}

// Empties a line's charge accounts (at the first point of a run).
void ResetAccount(sLTRAinstance* h) {
    for (int p = 0; p < 2; p++)
        h->LTRAchargeLeft[p] = h->LTRAcurrentOff[p] = h->LTRAchargeFeed[p] = 0.0;
}

// Adds to err, per port, what the trapezoid misses over the present step of the charge the
// slope changes at the points lo .. hi give: e holds the ramp responses' errors (3 a point
// from lo: of the port's own voltage, of the other port's current and of its voltage),
// perStep[j - lo] 1 / (t[j] - t[j - 1]) for j = lo + 1 .. hi + 1 (0 for an empty step).
// The slope changes up to lo count as one there (the history is at rest before its first
// point): a pair of large and opposite ones, as at the ends of a fast edge, leaves only its
// small sum once either has aged out.
void AddTurnErrors(const sLTRAinstance* h, int lo, int hi, const Real* e, const Real* perStep,
                   Real err[2]) {
    const Real* x[4] = {h->LTRAv1, h->LTRAi1, h->LTRAv2, h->LTRAi2};
    auto slope = [&](const Real* y, int j) { return (y[j] - y[j - 1]) * perStep[j - lo]; };
    // Each slope serves the slope changes on both of its ends.
    Real before[4] = {0.0, 0.0, 0.0, 0.0};
    for (int j = lo; j <= hi; j++) {
        const Real* ej = e + 3 * (j - lo);
        Real turn[4];
        for (int q = 0; q < 4; q++) {
            const Real after = slope(x[q], j + 1);
            turn[q] = after - (j > lo ? before[q] : Real(0.0));
            before[q] = after;
        }
        err[0] += ej[0] * turn[0] - ej[1] * turn[3] - ej[2] * turn[2];
        err[1] += ej[0] * turn[2] - ej[1] * turn[1] - ej[2] * turn[0];
    }
}

// Carries a port's account over the step to the accepted point: the trapezoid of what the
// points added beyond the equations' value (`off` at the new point) and the trapezoid's
// errors.
void Accrue(sLTRAinstance* h, Real step, const Real off[2], const Real err[2]) {
    for (int p = 0; p < 2; p++) {
        h->LTRAchargeLeft[p] += 0.5 * step * (off[p] + h->LTRAcurrentOff[p]) + err[p];
        h->LTRAcurrentOff[p] = off[p];
    }
}

// 1 / (t[j] - t[j - 1]) for j = lo + 1 .. hi + 1 into perStep[j - lo] (0 for an empty step).
void StepReciprocals(const Real* t, int lo, int hi, Real* perStep) {
    for (int j = std::max(lo, 0) + 1; j <= hi + 1; j++) {
        const Real dt = t[j] - t[j - 1];
        perStep[j - lo] = dt > 0.0 ? 1.0 / dt : 0.0;
    }
}

// The RC line's charge account over the step to the accepted point n. The port histories,
// taken as piecewise linear, meet the line's exact equations but for a current the branch
// adds: the port current's line less the equations' value, which at each point is what the
// present step's quadratic and the account's feedback added there, and between the points
// what the trapezoid misses of the equations' value. The latter comes from the slope changes
// of the histories, each adding the slope change times a ramp response; the latest
// kLTRAchargeCorners of them count, those before bending too little over a step to matter
// (and counting as one at the oldest counted point).
// `e` holds the ramp responses' trapezoid errors over the step for the corners from `lo`,
// perStep[j - lo] 1 / (t[j] - t[j - 1]) (0 for an empty step).
// Left in the line, the added charge never drains through the ports: the line's DC, the drop
// r len i from end to end, rests on its responses' root-of-time tails cancelling, and each
// step's charge leaves a remainder that fades only as the root of its age.
void AccountCharge(const sLTRAmodel* m, sLTRAinstance* h, const Real* t, int n, const Real* e,
                   const Real* perStep, int lo) {
    if (n == 0) {
        ResetAccount(h);
        return;
    }
    const Real *v1 = h->LTRAv1, *i1 = h->LTRAi1, *v2 = h->LTRAv2, *i2 = h->LTRAi2;
    Real err[2] = {0.0, 0.0};
    AddTurnErrors(h, lo, n - 1, e, perStep, err);
    // What the quadratic added at the point: -w times the second divided difference of each
    // history the responses take.
    Real bent[2] = {0.0, 0.0};
    const Real step = t[n] - t[n - 1];
    if (m->LTRAcurved && n >= 2) {
        const Real hp = t[n - 1] - t[n - 2];
        auto c2 = [&](const Real* x) {
            return x[n] / (step * (step + hp)) - x[n - 1] / (step * hp) +
                   x[n - 2] / (hp * (step + hp));
        };
        const Real* w = m->LTRAcurveW;
        bent[0] = -w[0] * c2(v1) + w[1] * c2(i2) + w[2] * c2(v2);
        bent[1] = -w[0] * c2(v2) + w[1] * c2(i1) + w[2] * c2(v1);
    }
    const Real off[2] = {bent[0] + h->LTRAchargeFeed[0], bent[1] + h->LTRAchargeFeed[1]};
    Accrue(h, step, off, err);
}

// The RLC line's charge account over the step to the accepted point n, as the RC line's: its
// DC drop rests on the same root-of-time tails. The slope changes that count are the latest
// ones for h1', and for h2, h3' and the lossless part the ones up to the latest lying more
// than td back (the responses begin at td): in each group kLTRArlcChargeCorners of them and
// those within its reach, each group counting those before it as one at its oldest point. The errors are taken
// with the responses' weights in the branch equations: Y0 on h1' and h3', the attenuation on
// the lossless part's delta.
void AccountRlcCharges(const sLTRAmodel* m, const sCKTcircuit* ckt, int n) {
    if (n == 0) {
        for (sGENinstance* i = m->GENinstances; i; i = i->GENnextInstance)
            ResetAccount(static_cast<sLTRAinstance*>(i));
        return;
    }
    const Real* t = ckt->CKTtimePoints;
    const Real td = m->LTRAtd, alpha = m->LTRAalpha, beta = m->LTRAbeta;
    const Real y0 = m->LTRAadmit, att = m->LTRAattenuation;
    // The latest kLTRArlcChargeCorners slope changes, and past them those within the reach
    // (of the responses' bending, and of as many present steps), up to kLTRArlcChargeMost.
    const Real reach =
        std::min(kLTRArlcChargeReach / beta, kLTRArlcChargeCorners * (t[n] - t[n - 1]));
    auto from = [&](int last, Real oldest) {
        const int within = int(std::lower_bound(t, t + last + 1, oldest) - t);
        return std::max({0, last + 1 - kLTRArlcChargeMost,
                         std::min(last + 1 - kLTRArlcChargeCorners, within)});
    };
    const int nearLo = from(n - 1, t[n] - reach);
    // The latest point td or more before t[n], -1 when none is, a point td back to within the
    // times' rounding (a trillionth of the time; a corner's arrival lands on its corner's time
    // plus td, rounded) counting as td back: which group such a point falls in moves the
    // groups' oldest slope change, so the two builds' roundings of the times must not decide
    // it. The delayed responses begin at td, so that point's own share over the step is nil or
    // within that rounding of it.
    const Real back = t[n] - td + kLTRAtimeRounding * t[n];
    const int aux = int(std::lower_bound(t, t + n + 1, back) - t) - 1;
    const int delayLo = aux >= 0 ? from(aux, t[n] - td - reach) : 0;
    struct Group {
        int lo, hi;
        bool nearToo, delayedToo;
    };
    Group groups[2];
    int count = 0;
    if (aux >= 0 && aux + 1 >= nearLo) {
        groups[count++] = {std::min(delayLo, nearLo), n - 1, true, true};
    } else {
        groups[count++] = {nearLo, n - 1, true, false};
        if (aux >= 0) groups[count++] = {delayLo, aux, false, true};
    }
    constexpr int kMost = 2 * kLTRArlcChargeMost + 1;
    Real errors[2][3 * kMost];
    Real perStep[2][kMost + 1];
    const Real step = t[n] - t[n - 1];
    for (int g = 0; g < count; g++) {
        const Group& gr = groups[g];
        Real lags[kMost], e[4 * kMost];
        const int size = gr.hi - gr.lo + 1;
        for (int j = gr.lo; j <= gr.hi; j++) lags[j - gr.lo] = t[n] - t[j];
        LTRArlcTrapezoidErrors(step, lags, size, td, alpha, beta, gr.nearToo, gr.delayedToo, e);
        for (int k = 0; k < size; k++) {
            const Real* ek = e + 4 * k;
            Real* to = errors[g] + 3 * k;
            to[0] = y0 * ek[0];
            to[1] = ek[1] + att * ek[3];
            to[2] = y0 * (ek[2] + att * ek[3]);
        }
        StepReciprocals(t, gr.lo, gr.hi, perStep[g]);
    }
    for (sGENinstance* i = m->GENinstances; i; i = i->GENnextInstance) {
        auto* h = static_cast<sLTRAinstance*>(i);
        Real err[2] = {0.0, 0.0};
        for (int g = 0; g < count; g++)
            AddTurnErrors(h, groups[g].lo, groups[g].hi, errors[g], perStep[g], err);
        Accrue(h, step, h->LTRAchargeFeed, err);
    }
}

// The RC and RLC lines' charge accounts over the step to the accepted point n, before the
// compaction moves any point.
void AccountCharges(sGENmodel* models, const sCKTcircuit* ckt, int n) {
    const Real* t = ckt->CKTtimePoints;
    const int lo = std::max(0, n - kLTRAchargeCorners);
    for (sGENmodel* g = models; g; g = g->GENnextModel) {
        auto* m = static_cast<sLTRAmodel*>(g);
        if (!m->GENinstances) continue;
        if (m->LTRAspecialCase == LTRA_MOD_RLC) {
            AccountRlcCharges(m, ckt, n);
            continue;
        }
        if (m->LTRAspecialCase != LTRA_MOD_RC) continue;
        Real errors[3 * kLTRAchargeCorners];
        Real perStep[kLTRAchargeCorners + 1];
        TrapezoidErrors(m, t, n, lo, errors);
        StepReciprocals(t, lo, n - 1, perStep);
        for (sGENinstance* i = m->GENinstances; i; i = i->GENnextInstance)
            AccountCharge(m, static_cast<sLTRAinstance*>(i), t, n, errors, perStep, lo);
    }
}

// Joins the stretches from the compaction start on: each long run whose join holds every
// history keeps its ends and the join's two inner entries, in every history and in the time
// list.
void Compact(sGENmodel* models, sCKTcircuit* ckt) {
    int n = ckt->CKTtimeIndex - 1;
    int c0 = ckt->CKTtimeCompactFrom;
    if (n - c0 <= kLTRAcompactAfter) return;
    Real* t = ckt->CKTtimePoints;
    // An RC line's joins take out only entries kLTRArcJoinAge diffusion times or more behind
    // the present (a join's end may be the first younger one): its kernel bends most within
    // the first of them, where what a join leaves (its second moment) still reaches, and
    // those joins' shares drifted the line's DC level as the root of the run.
    Real young = 0.0;
    for (sGENmodel* g = models; g; g = g->GENnextModel) {
        const auto* m = static_cast<const sLTRAmodel*>(g);
        if (m->GENinstances && m->LTRAspecialCase == LTRA_MOD_RC)
            young = std::max(young, kLTRArcJoinAge * m->LTRArclsqr);
    }
    int top = n;
    if (young > 0.0) top = std::min(n, int(std::upper_bound(t, t + n + 1, t[n] - young) - t));
    constexpr int kept = kLTRAjoinInterior + 1;
    while (c0 < top - kept) {
        int end = c0 + kLTRAjoinFewest + 1;
        if (end > top || !AllJoinable(models, ckt, c0, end)) {
            c0++;
            continue;
        }
        // The run grows by doubling steps to the first end whose join fails, then halves
        // back to the last that holds, so that a run of m entries costs m log m, not m^2.
        int fails = top + 1;
        for (int grow = 1; end < top;) {
            const int next = std::min(end + grow, top);
            if (!AllJoinable(models, ckt, c0, next)) {
                fails = next;
                break;
            }
            end = next;
            grow *= 2;
        }
        while (fails - end > 1) {
            const int mid = end + (fails - end) / 2;
            if (AllJoinable(models, ckt, c0, mid))
                end = mid;
            else
                fails = mid;
        }
        const size_t count = size_t(n - end + 1);
        ForEachInstance(models, [&](sLTRAmodel*, sLTRAinstance* h) {
            for (Real* a : {h->LTRAv1, h->LTRAi1, h->LTRAv2, h->LTRAi2}) {
                const LTRAjoin j = JoinKeepingMoments(t, a, c0, end);
                a[c0 + 1] = j.at[1];
                a[c0 + 2] = j.at[2];
                std::memmove(a + c0 + kept, a + end, count * sizeof(Real));
            }
        });
        const Real span = t[end] - t[c0];
        t[c0 + 1] = t[c0] + span / 3.0;
        t[c0 + 2] = t[c0] + 2.0 * span / 3.0;
        std::memmove(t + c0 + kept, t + end, count * sizeof(Real));
        n -= end - (c0 + kept);
        top -= end - (c0 + kept);
        c0 += kept;
    }
    ckt->CKTtimeCompactFrom = c0;
    ckt->CKTtimeIndex = n + 1;
    ForEachInstance(models, [&](sLTRAmodel*, sLTRAinstance* h) { h->LTRAlastStored = n; });
}

// Every step of an RLC or RC line convolves its exact window point by point: the points
// younger than the line's delay (and than what a point needs to join the far history), or
// than the lag its responses reach. A line whose window has come to hold more than the most
// points a line may hold (whatever holds the steps so small: the line's delay, another
// device) stops the run, naming the line, with what it has written kept; one whose window
// stays smaller runs on, each step costing about the same.
void StopAtHistoryBound(sGENmodel* models, const sCKTcircuit* ckt) {
    const int points = ckt->CKTtimeIndex;
    if (points <= kLTRAmostHeldSteps) return;
    for (sGENmodel* g = models; g; g = g->GENnextModel) {
        const auto* m = static_cast<const sLTRAmodel*>(g);
        const int kind = m->LTRAspecialCase;
        if (!m->GENinstances || (kind != LTRA_MOD_RLC && kind != LTRA_MOD_RC)) continue;
        const int from = std::max(m->LTRAwindowFrom, m->LTRAfarEnd + 1);
        const int reach = points - from + 1;
        if (reach <= kLTRAmostHeldSteps) continue;
        const Real now = ckt->CKTtime;
        const char* name = Cap(m->GENinstances->GENname);
        const Real step = now / Real(points - 1);
        if (from <= 1)
            SpiceError("%s: the lossy line has stored %d time points by %g s of the transient to "
                       "%g s (%g s a step), each step convolving the line's whole history, more "
                       "than %d",
                       name, points, double(now), double(ckt->CKTfinalTime), double(step),
                       kLTRAmostHeldSteps);
        else
            SpiceError("%s: the lossy line has stored %d time points by %g s of the transient to "
                       "%g s (%g s a step), each step convolving the %d points within %g s "
                       "before it one by one, more than %d",
                       name, points, double(now), double(ckt->CKTfinalTime), double(step), reach,
                       double(now - ckt->CKTtimePoints[from - 1]), kLTRAmostHeldSteps);
        return;
    }
}

// The RLC line's h2 weights of a whole history sum to h2's integral from td to the lag of the
// history's first entry, the part of the line's DC that its convolution carries: at each
// accepted point whose convolutions take the whole history (its exact window from the first
// entry, or the far history's blocks before it), that sum is held against the integral in
// fine quadrature, carried from point to point, and a line whose weights stray beyond
// kLTRAh2WeightBound stops the run, naming the line and the figure.
void HoldH2Weights(sLTRAmodel* m, const sCKTcircuit* ckt, int n) {
    if (m->LTRAspecialCase != LTRA_MOD_RLC || !m->GENinstances) return;
    const Real* times = ckt->CKTtimePoints;
    const Real td = m->LTRAtd;
    if (n == 0) {
        m->LTRAh2Ref = 0.0;
        m->LTRAh2RefLag = td;
        return;
    }
    const Real now = times[n], lag = now - times[0];
    if (m->LTRApreparedAt != now || !(lag > td)) return;
    const Real from = std::max(m->LTRAh2RefLag, td);
    m->LTRAh2Ref += LTRArlcH2Integral(from, lag, td, m->LTRAalpha, m->LTRAbeta);
    m->LTRAh2RefLag = std::max(lag, from);
    // Until a point other than the first lies more than td back, the weights leave h2 out.
    if (m->LTRAauxIndex < 1) return;
    Real weights;
    if (m->LTRAfarUsed)
        weights = m->LTRAfarFirst[1];
    else if (m->LTRAwindowFrom <= 1 && m->LTRAedge.reached)
        weights = m->LTRAedge.h2Step;
    else
        return;
    Real off;
    if (LTRAh2WeightsHold(weights, m->LTRAh2Ref, &off)) return;
    SpiceError("%s: the lossy line's convolution weights its h2 response %.3g off its integral "
               "(%.6g) by %g s, beyond the bound of %g",
               Cap(m->GENinstances->GENname), double(off), double(m->LTRAh2Ref), double(now),
               double(kLTRAh2WeightBound));
}

}  // namespace

void LTRAaccept(sCKTcircuit* ckt, sGENmodel* models) {
    const int n = ckt->CKTtimeIndex - 1;
    if (n < 0 || !ckt->CKTtimePoints) return;
    const bool atBreak = DelayCornerAtBreakpoint(ckt);
    for (sGENmodel* g = models; g; g = g->GENnextModel) {
        auto* m = static_cast<sLTRAmodel*>(g);
        PrepareModel(m, n);
        const int kind = m->LTRAspecialCase;
        const bool delayed = kind == LTRA_MOD_RLC || kind == LTRA_MOD_LC;
        if (n == 0) {
            m->LTRAcorners.count = 0;
            m->LTRAdelayFromTime = 0.0;
        }
        if (atBreak) m->LTRAcornerTime = ckt->CKTtimePoints[n];
        HoldH2Weights(m, ckt, n);
        for (sGENinstance* i = m->GENinstances; i; i = i->GENnextInstance) {
            auto* h = static_cast<sLTRAinstance*>(i);
            PrepareInstance(h, n);
            Store(h, ckt, n);
            // The corners of the waves entering the ports reach the other port td later.
            if (!delayed) continue;
            const Real y0 = m->LTRAadmit;
            DelayCornerAccept(ckt, &h->LTRAwatch[0], &m->LTRAcorners,
                              y0 * h->LTRAv1[n] + h->LTRAi1[n], atBreak, m->LTRAtd,
                              ckt->CKTabstol);
            DelayCornerAccept(ckt, &h->LTRAwatch[1], &m->LTRAcorners,
                              y0 * h->LTRAv2[n] + h->LTRAi2[n], atBreak, m->LTRAtd,
                              ckt->CKTabstol);
        }
        if (delayed && n > 0) DelayCornerPrune(&m->LTRAcorners, m->LTRAdelayFromTime);
    }
    AccountCharges(models, ckt, n);
    if (n == 0) ckt->CKTtimeCompactFrom = 0;
    const bool compacting = (ckt->CKTflags & CKTF_TRYTOCOMPACT) != 0;
    if (compacting) Compact(models, ckt);
    // The compaction moves nothing up to where it resumes.
    const int stable = compacting ? ckt->CKTtimeCompactFrom : ckt->CKTtimeIndex - 1;
    for (sGENmodel* g = models; g; g = g->GENnextModel)
        LTRAfarAccept(static_cast<sLTRAmodel*>(g), ckt, stable);
    StopAtHistoryBound(models, ckt);
}

namespace {

// The RC line's step limit. Its convolution takes the ports' voltages as straight across the
// present step, or as the quadratic through the two points before where those lie on the
// present side of the latest corner (LTRArcCurvedStep). What the ports bend beyond that,
// the next divided difference d (over points that reach no further back than the corner
// either; the step straight from a corner takes the point before it, as a capacitor's
// truncation error does), costs the port currents about C d h (h + h') for the quadratic, C d h for the
// straight step, where C is the capacitance the step reaches: the whole line's c len once
// the step outlasts the line's diffusion time r c len^2, else sqrt(c / r) sqrt(h). As a
// capacitor's truncation error, that error is held to trtol times the larger of
// reltol |i| + abstol and reltol max(C |v|, chgtol) / h, so that a line that no other element
// holds to its own time scale (a short line charging through its source within a few
// steps) is not run past it.
Real LTRArcStepLimit(const sLTRAmodel* m, const sCKTcircuit* ckt, Real v1, Real v2, Real i,
                     const Real* h1, const Real* h2) {
    const Real* t = ckt->CKTtimePoints;
    const int n = ckt->CKTtimeIndex - 1;
    const Real now = ckt->CKTtime;
    const Real corner = m->LTRAcornerTime;
    // Unchecked, the step straight from a corner (the tenth of a step the transient takes
    // after a breakpoint) put 1.2 % of the swing on a short line that its source charges in
    // half a nanosecond.
    if (n < 1) return kLTRAnoLimit;
    const Real d = now - t[n], dp = t[n] - t[n - 1];
    if (!(d > 0.0) || !(dp > 0.0)) return kLTRAnoLimit;
    // The quadratic's error needs the third difference, over a point before the two; where
    // that lies before the corner (the second step after it), the straight step's error
    // stands in, which bounds it.
    const bool curved = LTRArcCurvedStep(m, ckt) && n >= 2 && t[n - 2] >= corner;
    const Real dpp = curved ? t[n - 1] - t[n - 2] : 0.0;
    if (curved && !(dpp > 0.0)) return kLTRAnoLimit;
    auto bend = [&](Real present, const Real* v) {
        const Real s0 = (present - v[n]) / d, s1 = (v[n] - v[n - 1]) / dp;
        const Real c0 = (s0 - s1) / (d + dp);
        if (!curved) return std::fabs(c0);
        const Real s2 = (v[n - 1] - v[n - 2]) / dpp;
        const Real c1 = (s1 - s2) / (dp + dpp);
        return std::fabs((c0 - c1) / (d + dp + dpp));
    };
    const Real b = std::max(bend(v1, h1), bend(v2, h2));
    const Real cap = std::sqrt(m->LTRAcByR) * std::sqrt(std::min(m->LTRArclsqr, d));
    const Real err = cap * b * d * (curved ? d + dp : Real(1.0));
    // As for a capacitor, the tolerance is the larger of the current's and the charge's
    // (the charge the step reaches over the step).
    const Real v = std::max({std::fabs(v1), std::fabs(v2), std::fabs(h1[n]), std::fabs(h2[n])});
    const Real tol = ckt->CKTtrtol * std::max(ckt->CKTreltol * i + ckt->CKTabstol,
                                              ckt->CKTreltol * std::max(cap * v, ckt->CKTchgtol) / d);
    // Without a tolerance (all of them set to 0) there is nothing to hold the step to.
    if (!(err > tol) || !(tol > 0.0)) return kLTRAnoLimit;
    // The error grows as h^2 (h^1.5 where the step reaches only part of the line) for the
    // quadratic, as h for the straight step. The ratio is taken down to a quarter octave:
    // the divided differences keep only some digits of a port that hardly bends, and a
    // limit that followed their rounding would put the two builds' points apart.
    const Real ratio = curved ? std::sqrt(tol / err) : tol / err;
    return d * std::exp2(std::floor(4.0 * std::log2(ratio)) / 4.0);
}

}  // namespace

void LTRAtrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    if (ckt->CKTinPseudoTran) return;
    const Real* x = ckt->CKTrhsOld;
    const Real* t = ckt->CKTtimePoints;
    const int n = ckt->CKTtimeIndex - 1;
    const Real now = ckt->CKTtime;
    QZforSlotInstances<sLTRAinstance>(models, ts, QZstride(NtruncThreads), [&](sLTRAinstance* h) {
        const auto* m = static_cast<const sLTRAmodel*>(h->GENmodPtr);
        const int kind = m->LTRAspecialCase;
        if (kind == LTRA_MOD_RC) {
            if (t && h->LTRAlastStored >= n) {
                const Real v1 = x[h->pos1()] - x[h->neg1()], v2 = x[h->pos2()] - x[h->neg2()];
                const Real i = std::max({std::fabs(x[h->LTRAbrEq1]), std::fabs(x[h->LTRAbrEq2]),
                                         std::fabs(h->LTRAi1[n]), std::fabs(h->LTRAi2[n])});
                ts->stepLimit = std::min(ts->stepLimit,
                                         LTRArcStepLimit(m, ckt, v1, v2, i, h->LTRAv1, h->LTRAv2));
            }
            return;
        }
        if (kind != LTRA_MOD_RLC && kind != LTRA_MOD_LC) return;
        Real limit = ts->stepLimit;
        bool delayLimit = true;
        if (m->LTRAstepLimit == LTRA_MOD_NOSTEPLIMIT && n >= 1 && t &&
            h->LTRAlastStored >= n) {
            // The incoming waves w = attenuation (i + Y0 v) of both ports: no limit while
            // each keeps its slope from the stored points n - 1 and n to the present
            // solution.
            const Real y0 = m->LTRAadmit, att = m->LTRAattenuation;
            const Real d1 = now - t[n], d2 = t[n] - t[n - 1];
            auto straight = [&](Real present, const Real* i, const Real* v) {
                const Real wn = att * (i[n] + y0 * v[n]), wp = att * (i[n - 1] + y0 * v[n - 1]);
                const Real s1 = (present - wn) / d1, s2 = (wn - wp) / d2;
                return std::fabs(s1 - s2) <
                       m->LTRAreltol * std::max(std::fabs(s1), std::fabs(s2)) + m->LTRAabstol;
            };
            const Real p2 = att * (x[h->LTRAbrEq2] + y0 * (x[h->pos2()] - x[h->neg2()]));
            const Real p1 = att * (x[h->LTRAbrEq1] + y0 * (x[h->pos1()] - x[h->neg1()]));
            delayLimit =
                !(straight(p2, h->LTRAi2, h->LTRAv2) && straight(p1, h->LTRAi1, h->LTRAv1));
        }
        if (delayLimit) limit = std::min(limit, m->LTRAtd);
        if (kind == LTRA_MOD_RLC && !(m->LTRAflags & LTRA_TRUNCDONTCUT))
            limit = std::min(limit, m->LTRAmaxSafeStep);
        ts->stepLimit = limit;
    });
}

}  // namespace SPICE_NS
