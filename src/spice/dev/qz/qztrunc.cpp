// Special-function blocks: time-step control (switching bands, delayed edges, predicted
// threshold crossings, the capacitor's truncation error), the work at each accepted point and
// the convergence test that refuses a point in which a logic output switched over too long a
// step.
#include "spice/precision.h"

#include "spice/dev/qz/qzdefs.h"

#include "spice/ckt/cktextern.h"
#include "spice/ckt/dctran.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/shared/run/threadcounts.h"

#include <cmath>
#include <limits>

namespace SPICE_NS {

namespace {

constexpr Real kInf = std::numeric_limits<double>::infinity();

// Lowers the step to a candidate; a candidate that is not a number changes nothing.
inline void Limit(Real* step, Real candidate) {
    // Zero and negative candidates would be accepted, so callers that extrapolate a time check
    // that it is positive first.
    if (!std::isnan(candidate) && candidate < *step) *step = candidate;
}

// False for zero, negative, infinite and not-a-number values, which lets one test cover all forms
// of a time that was not set.
inline bool Finite(Real v) { return v > 0.0 && v < kInf; }

// The last three records agree in state (all on, for `on`).
bool ThreeAgree(const sQZinstance* q) {
    return q->hist1.state == q->hist2.state && q->hist2.state == q->accepted.state;
}

// The time from the last sample `vc` until the oscillator's timing capacitor reaches the
// threshold it ramps to, extrapolated along the ramp of the samples a (newer) and b; 0 when
// the ramp does not head for it (or is within vntol of it already).
Real ExtoscCrossing(const sQZinstance* q, const sQZevent& a, const sQZevent& b, Real vc,
                    Real vntol) {
    // This is time per volt, so multiplying by a voltage distance gives a time directly. Two equal
    // samples give an infinite slope; the result is then 0 or infinite, and neither caller acts on
    // it.
    const Real slope = (a.sampleTime - b.sampleTime) / (a.sampleValue - b.sampleValue);
    if (q->accepted.state && slope < 0.0) {
        const Real d = q->ctLow - vc;
        if (-d > vntol) return slope * d;
    } else if (!q->accepted.state && slope > 0.0) {
        // In the off state the capacitor rises to ctHigh. At 1.3 V with a slope of 1e-5 s/V and a
        // threshold of 1.7 V, the crossing is 4 us away.
        const Real d = q->ctHigh - vc;
        if (d > vntol) return slope * d;
    }
    return 0.0;
}

void CapacitorRule(sCKTcircuit* ckt, const sQZinstance* q, Real* step, Real reltol, Real abstol,
                   Real chgtol) {
    if (q->cout == 0.0) return;
    // The error estimates work on a copy, and the real step changes only if the result is smaller.
    // Pins 6 and 7 have separate charge states, each with its own estimate.
    Real limit = *step;
    if (q->connected(6)) QZ_CKTterr(q->GENstate + QZq6, ckt, &limit, reltol, abstol, chgtol);
    if (q->connected(7)) QZ_CKTterr(q->GENstate + QZq7, ckt, &limit, reltol, abstol, chgtol);
    Limit(step, limit);
}

void TruncOne(sCKTcircuit* ckt, sQZinstance* q, Real* step) {
    const int code = QZcode(q);
    const Real t = ckt->CKTtime;
    const Real* s0 = ckt->CKTstates[0];
    const int s = q->GENstate;
    const Real* V = ckt->CKTrhsOld;

    // The output's transition band.
    if ((code & QZ_DIGITAL) && q->tripdt < 1e308) {
        const int pin = q->connected(7) ? 7 : (q->connected(6) ? 6 : 0);
        if (pin) {
            const Real v = V[q->pin(pin)];
            const Real b = 0.1 * (q->vhigh - q->vlow);
            if (q->vlow + b < v && v < q->vhigh - b) Limit(step, q->tripdt);
        }
    }
    // A delayed edge lands on a time point.
    if ((code & QZ_DELAYED) && q->td != 0.0 && q->work.edgeTime > 0.0) {
        const Real dt = q->work.edgeTime + q->td - t;
        // Within the last thousandth of the delay the limit is dropped, which avoids vanishing
        // steps just before the edge. An edge at 10 us with td 1 us, seen from 10.4 us, allows 0.6
        // us.
        if (dt > 0.001 * q->td) Limit(step, dt);
    }

    switch (code) {
    case QZ_SRFLOP:
        if (q->given(QZF_ARESET) && s0[s + QZlevel] > 0.5 && q->connected(2) &&
            q->hist1.sampleTime != 0.0) {
            const Real dv = s0[s + QZsample] - q->hist1.sampleValue;
            const Real dt = s0[s + QZsampleTime] - q->hist1.sampleTime;
            if (dv > 1e-4 && dt > 1e-8) {
                // Extrapolates a rising sample to zero. A sample of -0.2 that rose by 0.1 in 1 us
                // gives r = -2 us, so the step is held to 2 us; a positive sample has already
                // crossed and sets no limit.
                const Real r = s0[s + QZsample] * dt / dv;
                if (r < -1e-9) Limit(step, -r);
            }
        }
        return;
    case QZ_AMP:
        if (q->cout != 0.0) {
            Real limit = *step;
            CKTterr(s + QZq7, ckt, &limit);
            Limit(step, limit);
        }
        return;
    case QZ_TIMER: {
        if (q->cout != 0.0 && q->connected(7)) {
            Real limit = *step;
            QZ_CKTterr(s + QZq7, ckt, &limit, 0.002, ckt->CKTabstol, ckt->CKTchgtol);
            Limit(step, limit);
        }
        const Real vntol = ckt->CKTvoltTol;
        if (s0[s + QZlevel] <= 0.5) {
            // The off time comes from pin 2 when it is connected and from minoff otherwise.
            Real T = q->connected(2) ? q->offTime : q->minoff;
            if (q->freqmult) T *= q->freqScale;
            // Without the inverting flag a go input at or below its threshold stops the timer;
            // with it, one above the threshold does. An unconnected pin 1 does not stop it.
            const bool stop = q->connected(1) &&
                              ((V[q->pin(1)] > V[q->pin(8)] + q->vtgo) == q->given(QZF_INVGO));
            const bool burstOff = q->connected(4) && s0[s + QZhystEnable] < 0.5;
            if (Finite(T) && !stop && !burstOff) {
                // At most a tenth of the off time per step, and a landing on its end. With T = 10
                // us and a switch at 100 us, at 103 us the candidates are 1 us and 7 us.
                Limit(step, 0.1 * T);
                const Real tn = T + q->accepted.eventTime - t;
                if (tn > 1e-9) Limit(step, tn);
            }
        } else {
            // Remaining minimum on time; it becomes negative once that time has passed. c below is
            // the earliest predicted reason to switch off.
            const Real m = Finite(q->minon) ? q->minon + q->accepted.eventTime - t : Real(0.0);
            Real c = kInf;
            const bool allOn = q->hist1.state && q->hist2.state && q->accepted.state;
            if (q->connected(3) && allOn && q->hist1.sampleTime != 0.0) {
                if (-s0[s + QZsample] > vntol) {
                    const Real slope = (s0[s + QZsampleTime] - q->hist1.sampleTime) /
                                       (s0[s + QZsample] - q->hist1.sampleValue);
                    if (slope > 0.0 && slope * -s0[s + QZsample] > 1e-9)
                        c = slope * -s0[s + QZsample];
                } else if (m > 1e-9) {
                    // The sample is already at its threshold, so the end of the minimum on time is
                    // the next moment at which the state can change.
                    Limit(step, m);
                }
            }
            if (Finite(q->maxon)) {
                Limit(step, 0.1 * q->maxon);
                const Real rest = q->maxon + q->accepted.eventTime - t;
                if (rest > 1e-9 && rest < c) c = rest;
            }
            // A predicted end inside the minimum on time is not a real switch: with 2 us of minon
            // left, a crossing expected in 1 us does not shorten the step.
            if (c < *step && c > m) *step = c;
        }
        if (q->connected(4) && ThreeAgree(q) && q->hist1.sampleTime != 0.0 &&
            s0[s + QZhystEnable] < 0.5) {
            // Predicts when a disabled burst input enables the timer again. The inverted input has
            // to fall to vt - vh, the normal one to rise to vt + vh; for vt 1 and vh 0.1 these are
            // 0.9 and 1.1.
            const Real slope = (s0[s + QZsampleTime] - q->hist1.sampleTime) /
                               (s0[s + QZburstIn] - q->hist1.sample2);
            Real d;
            bool ok;
            if (q->given(QZF_INVBURST)) {
                d = q->vt - q->vh - s0[s + QZburstIn];
                ok = -d > vntol && slope < 0.0;
            } else {
                d = q->vt + q->vh - s0[s + QZburstIn];
                ok = d > vntol && slope > 0.0;
            }
            if (ok && slope * d > 1e-9) Limit(step, slope * d);
        }
        return;
    }
    case QZ_EXTOSC: {
        const Real vntol = ckt->CKTvoltTol;
        if (ThreeAgree(q) && q->hist1.sampleTime != 0.0) {
            const Real dt = ExtoscCrossing(q, q->accepted, q->hist1, s0[s + QZsample], vntol);
            if (dt > 2e-10) Limit(step, dt);
        }
        CapacitorRule(ckt, q, step, 0.002, ckt->CKTabstol, ckt->CKTchgtol);
        return;
    }
    case QZ_MODULATOR: {
        if (q->omega == 0.0) return;
        const Real x = (t - q->accepted.time) * q->omega + q->accepted.phase;
        // A fifth of a radian per step, roughly 31 steps per cycle. With both outputs connected
        // one of the two is always changing quickly, so the step stays constant.
        const Real base = std::fabs(0.2 / q->omega);
        if (q->connected(6) && q->connected(7)) {
            if (base > 1e-10) Limit(step, base);
        } else {
            // One output: a step of (1 + 3 |cos|) 0.2 / omega in the double build, of
            // (1 + 4 |cos|) 0.15 / omega in the extended build (sine for pin 6).
            const Real k = Build::kExtended ? 4.0 : 3.0;
            const Real one = Build::kExtended ? std::fabs(0.15 / q->omega) : base;
            if (q->connected(7)) {
                const Real l = (k * std::fabs(std::cos(x)) + 1.0) * one;
                if (l > 1e-12) Limit(step, l);
            }
            if (q->connected(6)) {
                const Real l = (k * std::fabs(std::sin(x)) + 1.0) * one;
                if (l > 1e-12) Limit(step, l);
            }
        }
        return;
    }
    case QZ_SERFLOP: {
        // The off-going crossing matters after the minimum on time has run out; before that the
        // state is held and no landing is needed.
        const bool allOn = q->hist1.state && q->hist2.state && q->accepted.state;
        if (allOn && q->hist1.sampleTime != 0.0 && t - q->accepted.eventTime > q->minon &&
            s0[s + QZsample] < 0.0) {
            const Real slope = (q->hist1.sampleTime - q->accepted.sampleTime) /
                               (q->hist1.sampleValue - q->accepted.sampleValue);
            const Real r = slope * s0[s + QZsample];
            if (slope > 0.0 && r < -2e-10) Limit(step, -r);
        }
        CapacitorRule(ckt, q, step, 0.002, ckt->CKTabstol, ckt->CKTchgtol);
        return;
    }
    default:
        // The tolerances scale with the output's own swing rather than the circuit's settings: a 5
        // V swing gives 2e-5.
        CapacitorRule(ckt, q, step, 0.002, 4e-6 * q->vSwing, 4e-6 * q->qSwing);
        return;
    }
}

}  // namespace

void QZtrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    // Each thread lowers the limit in its own state, so no lock is needed. TruncOne never raises
    // the limit, so the caller has to start it from a usable step.
    QZforSlotInstances<sQZinstance>(models, ts, QZstride(NtruncThreads),
                                    [&](sQZinstance* q) { TruncOne(ckt, q, &ts->stepLimit); });
}

void QZaccept(sCKTcircuit* ckt, sGENmodel* models) {
    const Real t = ckt->CKTtime;
    const Real* s0 = ckt->CKTstates[0];
    DEVforEach<sQZinstance>(models, [&](sQZinstance* q) {
        // When the timer has not switched, the old event time is restored before the records
        // shift; otherwise on and off times would be counted from the wrong moment.
        const int code = QZcode(q);
        if (code == QZ_TIMER && q->work.state == q->accepted.state)
            q->work.eventTime = q->accepted.eventTime;
        // The shift runs from the oldest record to the newest; another order would overwrite a
        // record before it was copied.
        q->hist1 = q->hist2;
        q->hist2 = q->accepted;
        q->accepted = q->work;
        q->accepted.time = t;
        if (code == QZ_SPIDAC || code == QZ_SMBUSDAC) QZsaveSerial(q);
        if (code == QZ_PHASEDET && (q->edge1 || q->edge2)) {
            q->pdState = int(s0[q->GENstate + QZlevel]);
            q->edge1 = q->edge2 = 0;
        }
        if (code == QZ_SWITCHYARD) {
            if (q->hist2.level[0] && !q->accepted.level[0]) q->accepted.aux1 = !q->accepted.aux1;
            // Leaves the work for this instance alone; the loop goes on with the next one.
            if (!q->hist2.level[0]) return;
        }
        if ((code == QZ_COUNTER || code == QZ_SERFLOP) && q->clockEdge) {
            const int before = q->count;
            q->count++;
            q->edgeTotal++;
            // The two wrap differently. With cycles at 4 the counter runs 1, 2, 3, 0, while the
            // other function runs 1, 2, 3, 4, 1.
            if (code == QZ_COUNTER && q->count >= q->cycles) q->count = 0;
            if (code == QZ_SERFLOP && q->cyclesExpr && before >= q->cycles) q->count = 1;
        }
        // Comes after the counting, so a reset at the same point as a clock edge wins. edgeTotal
        // is left running.
        if ((code == QZ_COUNTER || code == QZ_SERFLOP) && q->resetFlag) {
            q->resetFlag = 0;
            q->count = 0;
        }
        // The oscillator's current reverses at the threshold crossing: a breakpoint there,
        // once the crossing is due within about the next step, restarts the integration at
        // the switch (a trapezoid across it would carry the old current into the first step
        // of the new ramp and overshoot the threshold, each cycle some 1 % slow).
        if (code == QZ_EXTOSC && ThreeAgree(q) && q->hist2.sampleTime != 0.0) {
            const Real dt =
                ExtoscCrossing(q, q->accepted, q->hist2, q->accepted.sampleValue, ckt->CKTvoltTol);
            if (dt > 2e-10 && dt < 2.0 * ckt->CKTdelta) CKTsetBreak(ckt, t + dt);
        }
        if (code & QZ_DELAYED) {
            Real margin = 0.0;
            if (Finite(q->ttol)) margin = q->ttol + 0.05 * ckt->CKTdelta;
            else if (Finite(q->tripdt)) margin = 0.3 * q->tripdt;
            // Places the breakpoint slightly ahead of the delayed edge. For an edge at 10 us, td 1
            // us, ttol 10 ns and a step of 100 ns, the margin is 15 ns and the breakpoint falls at
            // 10.985 us.
            const Real b = q->work.edgeTime + q->td - margin;
            if (b > t + 1e-8) CKTsetBreak(ckt, b);
        }
    });
}

void QZconvTest(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    const long mode = ckt->CKTmode;
    // The test compares with the previous time point, which has no meaning in these modes.
    if ((mode & INITJCT) || (mode & MODEDC)) return;
    const Real h = ckt->CKTdeltaOld[0];
    const Real* s0 = ckt->CKTstates[0];
    const Real* s1 = ckt->CKTstates[1];
    QZforSlotInstances<sQZinstance>(models, ts, QZstride(NconvThreads), [&](sQZinstance* q) {
        // One refusal rejects the whole point, so further checks are pointless. Relaxed order
        // suffices, because no other data is passed through the flag.
        if (ckt->CKTnoncon.load(std::memory_order_relaxed) != 0) return;
        const int code = QZcode(q);
        const int s = q->GENstate;
        bool refuse = false;
        if (code == QZ_PHASEDET) {
            // Levels are compared exactly here, whereas the other functions reduce theirs to on or
            // off at 0.5.
            refuse = s0[s + QZlevel] != s1[s + QZlevel] && h > q->tripdt;
        } else {
            const bool flipped = (s0[s + QZlevel] > 0.5) != (s1[s + QZlevel] > 0.5);
            if (code == QZ_TIMER && flipped &&
                std::fabs(s0[s + QZsampleTime] - s1[s + QZsampleTime]) > q->ttol)
                refuse = true;
            // A flip is refused if the step is much longer than the delay or exceeds tripdt. With
            // td 1 us, a step of 2 us is refused and one of 1.5 us passes this check.
            if (!refuse && (code & (QZ_DELAYED | QZ_EXTOSC | QZ_SERFLOP)) && flipped &&
                ((q->td != 0.0 && h > 1.8 * q->td) || h > q->tripdt))
                refuse = true;
        }
        if (refuse) {
            ckt->CKTnoncon.store(1, std::memory_order_relaxed);
            ckt->CKTtroubleElt.store(q, std::memory_order_relaxed);
        }
    });
}

}  // namespace SPICE_NS
