// Lossy-line loads: the DC load (a resistor r len between the ports, or the RG line's
// network), the transient load (the present point's coefficients and interpolation weights
// per model, the convolution of each instance's history into its branch sources) and the AC
// load (the exact line equations at the present frequency).
//
// The transient load is threaded by model: thread k takes the models k, k + N, ... and all
// their instances, so that each model's coefficient arrays have one writer.
#include "spice/precision.h"

#include "foundation/miscutil.h"
#include "spice/dev/ltra/ltradefs.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/run/threadcounts.h"

#include <algorithm>
#include <cmath>

namespace SPICE_NS {

namespace {

// The stamp cache is flushed before an instance when at most this many entries are free
// (an instance's stamps come in pairs, 28 entries at most).
constexpr int kLTRAflushAtFree = Build::kExtended ? 28 : 27;

inline void Stamp(sQZthreadState* ts, Real* a, Real v, Real* b, Real w) { QZstamp(ts, a, b, v, w); }

// An unpaired addition, paired with a zero addition to the same place.
inline void StampOne(sQZthreadState* ts, Real* a, Real v) { QZstamp(ts, a, a, v, 0.0); }

// The resistive-conductive line's real equations (every analysis).
void StampRg(sQZthreadState* ts, const sLTRAmodel* m, sLTRAinstance* h, Real gmin) {
    const Real cosh = m->LTRAcoshlrootGR;
    const Real rs = (1.0 + gmin) * m->LTRArRsLrGRorG;
    const Real gs = (1.0 + gmin) * m->LTRArGsLrGRorR;
    Stamp(ts, h->LTRAibr1Pos1Ptr, 1.0, h->LTRAibr1Neg1Ptr, -1.0);
    Stamp(ts, h->LTRAibr1Pos2Ptr, -cosh, h->LTRAibr1Neg2Ptr, cosh);
    Stamp(ts, h->LTRAibr1Ibr2Ptr, rs, h->LTRAibr2Ibr2Ptr, cosh);
    Stamp(ts, h->LTRAibr2Pos2Ptr, -gs, h->LTRAibr2Neg2Ptr, gs);
    Stamp(ts, h->LTRAibr2Ibr1Ptr, 1.0, h->LTRApos1Ibr1Ptr, 1.0);
    Stamp(ts, h->LTRAneg1Ibr1Ptr, -1.0, h->LTRApos2Ibr2Ptr, 1.0);
    StampOne(ts, h->LTRAneg2Ibr2Ptr, -1.0);
}

// The DC equations of the other kinds: i1 + i2 = 0 and V(pos1) - V(pos2) = r len i1.
void StampDc(sQZthreadState* ts, const sLTRAmodel* m, sLTRAinstance* h) {
    Stamp(ts, h->LTRApos1Ibr1Ptr, 1.0, h->LTRAneg1Ibr1Ptr, -1.0);
    Stamp(ts, h->LTRApos2Ibr2Ptr, 1.0, h->LTRAneg2Ibr2Ptr, -1.0);
    Stamp(ts, h->LTRAibr1Ibr1Ptr, 1.0, h->LTRAibr1Ibr2Ptr, 1.0);
    Stamp(ts, h->LTRAibr2Pos1Ptr, 1.0, h->LTRAibr2Pos2Ptr, -1.0);
    StampOne(ts, h->LTRAibr2Ibr1Ptr, -m->LTRAresist * m->LTRAlength);
}

// The branch equations' port terms of the RLC and LC lines, y1 the port admittance.
void StampLc(sQZthreadState* ts, sLTRAinstance* h, Real y1) {
    Stamp(ts, h->LTRAibr1Pos1Ptr, y1, h->LTRAibr1Neg1Ptr, -y1);
    Stamp(ts, h->LTRAibr2Pos2Ptr, y1, h->LTRAibr2Neg2Ptr, -y1);
    Stamp(ts, h->LTRAibr1Ibr1Ptr, -1.0, h->LTRAibr2Ibr2Ptr, -1.0);
    Stamp(ts, h->LTRApos1Ibr1Ptr, 1.0, h->LTRAneg1Ibr1Ptr, -1.0);
    Stamp(ts, h->LTRApos2Ibr2Ptr, 1.0, h->LTRAneg2Ibr2Ptr, -1.0);
}

void StampRc(sQZthreadState* ts, const sLTRAmodel* m, sLTRAinstance* h) {
    const Real a = m->LTRAh1dashFirstCoeff, b = m->LTRAh2FirstCoeff;
    const Real c = m->LTRAh3dashFirstCoeff;
    Stamp(ts, h->LTRAibr1Ibr1Ptr, -1.0, h->LTRAibr2Ibr2Ptr, -1.0);
    Stamp(ts, h->LTRApos1Ibr1Ptr, 1.0, h->LTRAneg1Ibr1Ptr, -1.0);
    Stamp(ts, h->LTRApos2Ibr2Ptr, 1.0, h->LTRAneg2Ibr2Ptr, -1.0);
    Stamp(ts, h->LTRAibr1Pos1Ptr, a, h->LTRAibr1Neg1Ptr, -a);
    Stamp(ts, h->LTRAibr2Pos2Ptr, a, h->LTRAibr2Neg2Ptr, -a);
    Stamp(ts, h->LTRAibr1Ibr2Ptr, -b, h->LTRAibr2Ibr1Ptr, -b);
    Stamp(ts, h->LTRAibr1Pos2Ptr, -c, h->LTRAibr1Neg2Ptr, c);
    Stamp(ts, h->LTRAibr2Pos1Ptr, -c, h->LTRAibr2Neg1Ptr, c);
}

// The RC line's present step taken as the quadratic through the two points before and the
// present one, in place of a straight line (LTRArcCurvedStep says where): its convolution
// then loses only the third order of the ports' bending, where the straight step loses the
// second (for a line that settles within a step, as a lumped capacitance, the backward
// Euler step against the second-order one).
void CurvePresentStep(sLTRAmodel* m, const sCKTcircuit* ckt, int from) {
    const int n = ckt->CKTtimeIndex - 1;
    m->LTRAcurved = false;
    if (n - 1 < std::max(from, 1) || !LTRArcCurvedStep(m, ckt)) return;
    const Real* times = ckt->CKTtimePoints;
    const Real h = ckt->CKTtime - times[n], hp = times[n] - times[n - 1];
    Real* w = m->LTRAcurveW;
    LTRArcCurvatureWeights(h, m->LTRAcByR, m->LTRArclsqr, w);
    m->LTRAcurved = true;
    Real* firsts[3] = {&m->LTRAh1dashFirstCoeff, &m->LTRAh2FirstCoeff,
                       &m->LTRAh3dashFirstCoeff};
    Real* coeffs[3] = {m->LTRAh1dashCoeffs, m->LTRAh2Coeffs, m->LTRAh3dashCoeffs};
    // -w times the second divided difference over t[n - 1], t[n] and the present time.
    for (int k = 0; k < 3; k++) {
        *firsts[k] -= w[k] / (h * (h + hp));
        coeffs[k][n] += w[k] / (h * hp);
        coeffs[k][n - 1] -= w[k] / (hp * (h + hp));
    }
}

// The present point's coefficients and, for the delayed lines, where t - td lies in the time
// list and its interpolation weights.
void PreparePoint(sLTRAmodel* m, const sCKTcircuit* ckt) {
    const Real t = ckt->CKTtime;
    const Real* times = ckt->CKTtimePoints;
    const int n = ckt->CKTtimeIndex - 1;
    const int kind = m->LTRAspecialCase;
    if (kind == LTRA_MOD_RLC || kind == LTRA_MOD_LC) m->LTRAtdOver = t > m->LTRAtd;

    if (kind == LTRA_MOD_RLC || kind == LTRA_MOD_RC) {
        if (m->LTRAmodelListSize <= n || !m->LTRAh1dashCoeffs) {
            int size = std::max(16, m->LTRAmodelListSize);
            while (size <= n) size *= 2;
            const size_t bytes = sizeof(Real) * size_t(size);
            m->LTRAh1dashCoeffs = static_cast<Real*>(trealloc(m->LTRAh1dashCoeffs, bytes));
            m->LTRAh2Coeffs = static_cast<Real*>(trealloc(m->LTRAh2Coeffs, bytes));
            m->LTRAh3dashCoeffs = static_cast<Real*>(trealloc(m->LTRAh3dashCoeffs, bytes));
            m->LTRAmodelListSize = size;
        }
        // The exact window starts after the far history's blocks, or where the history
        // further back than the responses reach is left out, when that lies later.
        const int farFrom = m->LTRAfarEnd + 1;
        const int from = std::max(LTRAwindowFrom(t, m->LTRAcutLag, times, n), farFrom);
        m->LTRAwindowFrom = from;
        if (kind == LTRA_MOD_RLC)
            LTRArlcCoeffsSetup(&m->LTRAh1dashFirstCoeff, &m->LTRAh2FirstCoeff,
                               &m->LTRAh3dashFirstCoeff, m->LTRAh1dashCoeffs, m->LTRAh2Coeffs,
                               m->LTRAh3dashCoeffs, m->LTRAmodelListSize, m->LTRAtd,
                               m->LTRAalpha, m->LTRAbeta, t, times, n, &m->LTRAauxIndex, from,
                               &m->LTRAedge);
        else
            LTRArcCoeffsSetup(&m->LTRAh1dashFirstCoeff, &m->LTRAh2FirstCoeff,
                              &m->LTRAh3dashFirstCoeff,
                              m->LTRAh1dashCoeffs, m->LTRAh2Coeffs, m->LTRAh3dashCoeffs,
                              m->LTRAmodelListSize, m->LTRAcByR, m->LTRArclsqr, t, times, n,
                              from, &m->LTRAedge);
        if (kind == LTRA_MOD_RC) CurvePresentStep(m, ckt, from);
        m->LTRApreparedAt = t;
        m->LTRAfarUsed = m->LTRAblockCount > 0 && from == farFrom && m->LTRAedge.reached;
        if (m->LTRAfarUsed) LTRAfarPrepare(m, t, m->LTRAedge.h2Step);
    }

    if ((kind == LTRA_MOD_RLC || kind == LTRA_MOD_LC) && m->LTRAtdOver) {
        // The last entry before t - td (the times increase); the one before the present
        // entry when that is it.
        const Real at = t - m->LTRAtd;
        int k = int(std::lower_bound(times, times + n + 1, at) - times) - 1;
        if (k == n) k--;
        k = std::max(k, 0);
        m->LTRAdelayIndex = k;
        m->LTRAquadOK = false;
        // Three entries that no corner lies between: from k - 1, or from k where a corner
        // lies at entry k; none where corners lie at both k and k + 1 (the linear weights
        // then stand in).
        int q = k - 1;
        const DelayCorners* c = &m->LTRAcorners;
        if (q >= 0 && c->count > 0 && DelayCornerWithin(c, times[q], times[q + 2]))
            q = k + 2 <= n && !DelayCornerWithin(c, times[k], times[k + 2]) ? k : -1;
        m->LTRAquadFrom = q;
        m->LTRAdelayFromTime = times[std::max(k - 1, 0)];
        if (q >= 0 && m->LTRAhowToInterp != LTRA_MOD_LININTERP)
            m->LTRAquadOK = LTRAquadInterp(at, times[q], times[q + 1], times[q + 2], &m->LTRAqf1,
                                           &m->LTRAqf2, &m->LTRAqf3);
        // The linear weights stand in wherever the quadratic ones do not apply; a point
        // with nothing after it holds its value.
        m->LTRAlf2 = 1.0, m->LTRAlf3 = 0.0;
        if (k + 1 <= n) LTRAlinInterp(at, times[k], times[k + 1], &m->LTRAlf2, &m->LTRAlf3);
    }
}

// The value of one port history at t - td.
inline Real Delayed(const sLTRAmodel* m, const Real* x, int n) {
    const int k = m->LTRAdelayIndex;
    const Real lin = k + 1 <= n ? m->LTRAlf2 * x[k] + m->LTRAlf3 * x[k + 1] : x[k];
    if (!m->LTRAquadOK) return lin;
    const int q = m->LTRAquadFrom;
    const Real quad = m->LTRAqf1 * x[q] + m->LTRAqf2 * x[q + 1] + m->LTRAqf3 * x[q + 2];
    if (m->LTRAhowToInterp == LTRA_MOD_QUADINTERP) return quad;
    const Real lo = std::min({x[q], x[q + 1], x[q + 2]});
    const Real hi = std::max({x[q], x[q + 1], x[q + 2]});
    return quad < lo || quad > hi ? lin : quad;
}

// Sum over j = from .. last of c[j] (x[j] - x0).
inline Real Convolve(const Real* c, const Real* x, Real x0, int from, int last) {
    Real s = 0.0;
    for (int j = from; j <= last; j++) s += c[j] * (x[j] - x0);
    return s;
}

// The currents the branches add at the present point to draw the instance's charge accounts
// back over the time `over` and kLTRAchargeSteps steps: half of what the accounts differ by
// once the step has begun (half the step at the last point's offsets) flows back into the
// two branches with opposite signs, and where `shared` what they share as well.
// The steps counted are the longer of the present one and the one before it (`last`): the
// current set at a point flows, in the accounts' trapezoid, over half the step after it as
// well, and a step cut short to an arrival is followed by one as long as the step it was cut
// from. Spread over a sliver's span alone, the current drew back many times what was owed
// over the long step after it, and the accounts rang up without bound on a short RLC line
// whose steps alternate with slivers (1e108 V on a 0-1 V drive).
void DrawCharge(sLTRAinstance* h, Real step, Real last, Real over, bool shared) {
    Real owed[2];
    for (int p = 0; p < 2; p++)
        owed[p] = h->LTRAchargeLeft[p] + 0.5 * step * h->LTRAcurrentOff[p];
    const Real span = over + kLTRAchargeSteps * std::max(step, last);
    if (shared) {
        for (int p = 0; p < 2; p++) h->LTRAchargeFeed[p] = -owed[p] / span;
        return;
    }
    const Real apart = 0.5 * (owed[0] - owed[1]) / span;
    h->LTRAchargeFeed[0] = -apart;
    h->LTRAchargeFeed[1] = apart;
}

// The branch sources of one instance at the present point, from its history; `step` is the
// present step, `last` the one before it.
void Sources(const sLTRAmodel* m, sLTRAinstance* h, int n, Real step, Real last) {
    const Real v1i = h->LTRAinitVolt1, i1i = h->LTRAinitCur1;
    const Real v2i = h->LTRAinitVolt2, i2i = h->LTRAinitCur2;
    const Real* v1 = h->LTRAv1;
    const Real* i1 = h->LTRAi1;
    const Real* v2 = h->LTRAv2;
    const Real* i2 = h->LTRAi2;
    const int kind = m->LTRAspecialCase;
    const int from = m->LTRAwindowFrom;
    Real in1 = 0.0, in2 = 0.0;

    // The far history's part of each convolution: its blocks and the step from the initial
    // value to the first entry, less what the window's first coefficient already counts of
    // the history before it.
    Real far[4][2] = {};
    if (m->LTRAfarUsed) LTRAfarSums(m, h, far);
    auto farPart = [&](int term, const Real* x, Real x0, Real blocks) {
        if (!m->LTRAfarUsed) return Real(0.0);
        return blocks + m->LTRAfarFirst[term] * (x[0] - x0) -
               m->LTRAedge.avg[term] * (x[from - 1] - x0);
    };
    // One response's whole convolution of a port history up to the present point: its
    // integral times the initial value, the window's sum less the first coefficient's share of
    // the initial value, and the far history's part.
    const Real* const coeffs[3] = {m->LTRAh1dashCoeffs, m->LTRAh2Coeffs, m->LTRAh3dashCoeffs};
    const Real firsts[3] = {m->LTRAh1dashFirstCoeff, m->LTRAh2FirstCoeff,
                            m->LTRAh3dashFirstCoeff};
    const Real integrals[3] = {m->LTRAintH1dash, m->LTRAintH2, m->LTRAintH3dash};
    auto Whole = [&](int term, const Real* x, Real x0, Real blocks) {
        return integrals[term] * x0 + Convolve(coeffs[term], x, x0, from, n) -
               firsts[term] * x0 + farPart(term, x, x0, blocks);
    };

    if (kind == LTRA_MOD_RC) {
        in1 = -Whole(0, v1, v1i, far[0][0]) + Whole(1, i2, i2i, far[3][0]) +
              Whole(2, v2, v2i, far[2][1]);
        in2 = -Whole(0, v2, v2i, far[2][0]) + Whole(1, i1, i1i, far[1][0]) +
              Whole(2, v1, v1i, far[0][1]);
        // Each step leaves its truncation error in the ports' charge accounts. Half of what
        // they will differ by once the step has begun (half the step at the last point's
        // offsets) flows back into the two branches with opposite signs, over the line's own
        // diffusion time r c len^2 and a few steps: that difference, kept, moves the line's
        // DC drop as the root of the run's length. What the accounts share acts as a current
        // into the ports, which drains, and is left alone (drawn back as well, it would
        // turn a short line's step towards the trapezoid's). The feedback is bounded as the
        // step shrinks, and draws at most a share of 1 / kLTRAchargeSteps back in a step.
        DrawCharge(h, step, last, m->LTRArclsqr, false);
        h->LTRAinput1 = in1 - h->LTRAchargeFeed[0];
        h->LTRAinput2 = in2 - h->LTRAchargeFeed[1];
        return;
    }

    const bool over = m->LTRAtdOver;
    const Real y0 = m->LTRAadmit;
    Real v1d = 0.0, i1d = 0.0, v2d = 0.0, i2d = 0.0;
    if (over) {
        v1d = Delayed(m, v1, n);
        i1d = Delayed(m, i1, n);
        v2d = Delayed(m, v2, n);
        i2d = Delayed(m, i2, n);
    }

    if (kind == LTRA_MOD_RLC) {
        in1 = -y0 * Whole(0, v1, v1i, far[0][0]);
        in2 = -y0 * Whole(0, v2, v2i, far[2][0]);
        if (over) {
            const Real* c2 = m->LTRAh2Coeffs;
            const Real* c3 = m->LTRAh3dashCoeffs;
            const Real f2 = m->LTRAh2FirstCoeff, f3 = m->LTRAh3dashFirstCoeff;
            const int a = m->LTRAauxIndex;
            in1 += m->LTRAintH2 * i2i + f2 * (i2d - i2i) + Convolve(c2, i2, i2i, from, a) +
                   farPart(1, i2, i2i, far[3][0]);
            in1 += y0 * (m->LTRAintH3dash * v2i + f3 * (v2d - v2i) +
                         Convolve(c3, v2, v2i, from, a) + farPart(2, v2, v2i, far[2][1]));
            in2 += m->LTRAintH2 * i1i + f2 * (i1d - i1i) + Convolve(c2, i1, i1i, from, a) +
                   farPart(1, i1, i1i, far[1][0]);
            in2 += y0 * (m->LTRAintH3dash * v1i + f3 * (v1d - v1i) +
                         Convolve(c3, v1, v1i, from, a) + farPart(2, v1, v1i, far[0][1]));
        } else {
            in1 += m->LTRAintH2 * i2i + y0 * m->LTRAintH3dash * v2i;
            in2 += m->LTRAintH2 * i1i + y0 * m->LTRAintH3dash * v1i;
        }
    }

    // The lossless part: the far end's outgoing wave, attenuated, td later.
    const Real att = m->LTRAattenuation;
    if (over) {
        in1 += att * (y0 * v2d + i2d);
        in2 += att * (y0 * v1d + i1d);
    } else {
        in1 += att * (i2i + y0 * v2i);
        in2 += att * (i1i + y0 * v1i);
    }
    // The RLC line's accounts flow back whole, over the line's diffusion time r c len^2 and a
    // few steps: drawn back only where they differ, as the RC line's, what they share still
    // held the far end's period mean 0.14 mV off its DC level (of a 0.86 V swing) on a pulse
    // train.
    if (kind == LTRA_MOD_RLC) {
        const Real len = m->LTRAlength;
        DrawCharge(h, step, last, m->LTRAresist * m->LTRAcapac * len * len, true);
        in1 -= h->LTRAchargeFeed[0];
        in2 -= h->LTRAchargeFeed[1];
    }
    h->LTRAinput1 = in1;
    h->LTRAinput2 = in2;
}

void LoadModel(sLTRAmodel* m, sCKTcircuit* ckt, sQZthreadState* ts) {
    const long mode = ckt->CKTmode;
    const int kind = m->LTRAspecialCase;
    if (kind == 0) return;
    const bool pseudo = ckt->CKTinPseudoTran != 0;
    if (kind == LTRA_MOD_RG) {
        if ((mode & MODEDC) || pseudo) LTRArgFactors(m);
        for (sGENinstance* g = m->GENinstances; g; g = g->GENnextInstance) {
            if (ts->size - ts->fill <= kLTRAflushAtFree) HandleCritialStamp(ts);
            StampRg(ts, m, static_cast<sLTRAinstance*>(g), ckt->CKTgmin);
        }
        return;
    }
    // The pseudo-transient operating-point search steps towards the DC solution, and it
    // takes the line as it stands at DC: with frozen branch sources it would settle on a
    // point where each port is only a Z0 termination.
    if ((mode & MODEDC) || pseudo) {
        for (sGENinstance* g = m->GENinstances; g; g = g->GENnextInstance) {
            auto* h = static_cast<sLTRAinstance*>(g);
            if (ts->size - ts->fill <= kLTRAflushAtFree) HandleCritialStamp(ts);
            StampDc(ts, m, h);
            h->LTRAinput1 = h->LTRAinput2 = 0.0;
        }
        return;
    }
    if (!(mode & MODETRAN)) return;

    // The first load of an accepted-time step computes the point's coefficients and
    // sources; later iterations stamp them again.
    const int n = ckt->CKTtimeIndex - 1;
    const bool first = (mode & (INITTRAN | INITPRED)) && n >= 0 && ckt->CKTtimePoints;
    if (first) PreparePoint(m, ckt);
    const Real* x = ckt->CKTrhsOld;
    Real* rhs = ckt->CKTrhs;
    for (sGENinstance* g = m->GENinstances; g; g = g->GENnextInstance) {
        auto* h = static_cast<sLTRAinstance*>(g);
        if (ts->size - ts->fill <= kLTRAflushAtFree) HandleCritialStamp(ts);
        if ((mode & INITTRAN) && !(mode & MODEUIC)) {
            // The initial state is the operating point: the accepted point at time 0 when
            // stored, else the present solution.
            if (h->LTRAlastStored >= 0) {
                h->LTRAinitVolt1 = h->LTRAv1[0];
                h->LTRAinitCur1 = h->LTRAi1[0];
                h->LTRAinitVolt2 = h->LTRAv2[0];
                h->LTRAinitCur2 = h->LTRAi2[0];
            } else {
                h->LTRAinitVolt1 = x[h->pos1()] - x[h->neg1()];
                h->LTRAinitCur1 = x[h->LTRAbrEq1];
                h->LTRAinitVolt2 = x[h->pos2()] - x[h->neg2()];
                h->LTRAinitCur2 = x[h->LTRAbrEq2];
            }
        }
        switch (kind) {
            case LTRA_MOD_RLC:
                StampLc(ts, h, m->LTRAadmit * (1.0 + m->LTRAh1dashFirstCoeff));
                break;
            case LTRA_MOD_LC: StampLc(ts, h, m->LTRAadmit); break;
            case LTRA_MOD_RC: StampRc(ts, m, h); break;
            default: SpiceInternalError(Build::ErrorNumber(30, 98)); return;
        }
        if (first && h->LTRAlastStored >= n)
            Sources(m, h, n, ckt->CKTtime - ckt->CKTtimePoints[n],
                    n > 0 ? ckt->CKTtimePoints[n] - ckt->CKTtimePoints[n - 1] : Real(0.0));
        const Real in1 = h->LTRAinput1, in2 = h->LTRAinput2;
        // An infinite source stamps nothing (a value that is not a number still does).
        if (in1 < -1e308 || in1 > 1e308 || in2 < -1e308 || in2 > 1e308) continue;
        Stamp(ts, &rhs[h->LTRAbrEq1], in1, &rhs[h->LTRAbrEq2], in2);
    }
}

}  // namespace

void LTRAload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    if (!ts) return;
    const int threads = QZstride(NloadThreads);
    const int mine = ts->index % threads;
    int k = 0;
    for (sGENmodel* g = models; g; g = g->GENnextModel, k++) {
        if (k % threads != mine) continue;
        if ((ts->fill > ts->threshold && Stamping == 0) ||
            ts->size - ts->fill <= kLTRAflushAtFree)
            HandleCritialStamp(ts);
        LoadModel(static_cast<sLTRAmodel*>(g), ckt, ts);
    }
}

void LTRAacLoad(sGENmodel* models, sCKTcircuit* ckt) {
    const Real w = ckt->CKTomega;
    auto add = [](Real* e, Real re, Real im) {
        e[0] += re;
        e[1] += im;
    };
    for (sGENmodel* g = models; g; g = g->GENnextModel) {
        auto* m = static_cast<sLTRAmodel*>(g);
        const Real r = m->LTRAresist, l = m->LTRAinduct, c = m->LTRAcapac;
        Real y0r = 0.0, y0i = 0.0, alpha = 0.0, beta = 0.0;
        switch (m->LTRAspecialCase) {
            case LTRA_MOD_RLC: {
                const Real theta = std::atan(r / (w * l));
                const Real z = std::sqrt(w * w * l * l + r * r);
                const Real mag = std::sqrt(w * c / z);
                y0r = mag * std::cos(theta * 0.5);
                y0i = mag * std::sin(theta * 0.5);
                alpha = z * mag * std::cos(M_PI_2 - theta * 0.5);
                beta = z * mag * std::sin(M_PI_2 - theta * 0.5);
                break;
            }
            case LTRA_MOD_RC: {
                const Real y = std::sqrt(m->LTRAcByR * w * 0.5);
                y0r = y0i = y;
                alpha = beta = std::sqrt(w * 0.5 * r * c);
                break;
            }
            case LTRA_MOD_LC:
                y0r = std::sqrt(c / l);
                beta = l * w * y0r;
                break;
            case LTRA_MOD_RG: {
                LTRArgFactors(m);
                const Real cosh = m->LTRAcoshlrootGR;
                const Real gmin = ckt->CKTgmin;
                for (sGENinstance* gi = m->GENinstances; gi; gi = gi->GENnextInstance) {
                    auto* h = static_cast<sLTRAinstance*>(gi);
                    *h->LTRAibr1Pos1Ptr += 1.0;
                    *h->LTRAibr1Neg1Ptr -= 1.0;
                    *h->LTRAibr1Pos2Ptr -= cosh;
                    *h->LTRAibr1Neg2Ptr += cosh;
                    *h->LTRAibr1Ibr2Ptr += (1.0 + gmin) * m->LTRArRsLrGRorG;
                    *h->LTRAibr2Ibr2Ptr += cosh;
                    *h->LTRAibr2Pos2Ptr -= (1.0 + gmin) * m->LTRArGsLrGRorR;
                    *h->LTRAibr2Neg2Ptr += (1.0 + gmin) * m->LTRArGsLrGRorR;
                    *h->LTRAibr2Ibr1Ptr += 1.0;
                    *h->LTRApos1Ibr1Ptr += 1.0;
                    *h->LTRAneg1Ibr1Ptr -= 1.0;
                    *h->LTRApos2Ibr2Ptr += 1.0;
                    *h->LTRAneg2Ibr2Ptr -= 1.0;
                }
                continue;
            }
            default: SpiceInternalError(Build::ErrorNumber(25, 93)); return;
        }
        // E = exp(-gamma len): the attenuation and phase over the whole line.
        const Real len = m->LTRAlength;
        const Real ea = std::exp(-alpha * len);
        const Real er = ea * std::cos(beta * len), ei = -ea * std::sin(beta * len);
        const Real yer = y0r * er - y0i * ei, yei = y0r * ei + y0i * er;  // Y0 E
        for (sGENinstance* gi = m->GENinstances; gi; gi = gi->GENnextInstance) {
            auto* h = static_cast<sLTRAinstance*>(gi);
            add(h->LTRAibr1Pos1Ptr, y0r, y0i);
            add(h->LTRAibr1Neg1Ptr, -y0r, -y0i);
            add(h->LTRAibr1Ibr1Ptr, -1.0, 0.0);
            add(h->LTRAibr1Pos2Ptr, -yer, -yei);
            add(h->LTRAibr1Neg2Ptr, yer, yei);
            add(h->LTRAibr1Ibr2Ptr, -er, -ei);
            add(h->LTRAibr2Pos2Ptr, y0r, y0i);
            add(h->LTRAibr2Neg2Ptr, -y0r, -y0i);
            add(h->LTRAibr2Ibr2Ptr, -1.0, 0.0);
            add(h->LTRAibr2Pos1Ptr, -yer, -yei);
            add(h->LTRAibr2Neg1Ptr, yer, yei);
            add(h->LTRAibr2Ibr1Ptr, -er, -ei);
            add(h->LTRApos1Ibr1Ptr, 1.0, 0.0);
            add(h->LTRAneg1Ibr1Ptr, -1.0, 0.0);
            add(h->LTRApos2Ibr2Ptr, 1.0, 0.0);
            add(h->LTRAneg2Ibr2Ptr, -1.0, 0.0);
        }
    }
}

}  // namespace SPICE_NS
