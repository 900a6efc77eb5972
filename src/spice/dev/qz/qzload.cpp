// Special-function blocks: the load. For each instance the frame prepares the time point
// (initialisation, the predicted point and its pending delayed edges), the function computes
// the output states x (pin 7) and xc (pin 6), and the output stage stamps the two Norton
// sources, their clamps and capacitors.
//
// Logic levels change only at accepted points or through the consistency rule: a decision
// taken earlier in the same time point is re-tested on later iterations, and a decision that
// no longer holds is reported as non-convergence (the level is inverted) rather than allowed
// to flip back and forth.
#include "spice/precision.h"

#include "spice/dev/qz/qzdefs.h"

#include "spice/ckt/cktop.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/devlimit.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/inp/inpptree.h"
#include "spice/inp/ptfuncs.h"
#include "spice/inp/pttreesetup.h"
#include "spice/ni/nidefs.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/run/threadcounts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace SPICE_NS {

// ---- Shared helpers ------------------------------------------------------------------------

bool TheseVoltagesAreDifferent(const sCKTcircuit* ckt, Real a, Real b) {
    // The limit grows with the larger magnitude, and equality counts as the same. With tolerances
    // of 1 uV and 0.001, 5 V and 5.004 V are the same, since 0.004 is below 0.005001.
    return std::fabs(a - b) > ckt->CKTvoltTol + ckt->CKTreltol * std::max(std::fabs(a), std::fabs(b));
}

// The pairs must rise in x, because the search relies on it. At or beyond either end the end value
// is returned with slope 0 and outside set, so an x equal to the first or last entry also counts
// as outside. For the pairs (0,0), (1,2), (3,3), x = 2 falls between the last two: slope 0.5,
// value 2.5.
Real QZtableLookup(const sQZinstance* q, Real x, Real* slope, bool* outside) {
    const Real* t = q->table;
    const int pairs = q->tableCount / 2;
    // Set before the first return, so that the early exits report a flat, outside result without
    // further code.
    if (slope) *slope = 0.0;
    if (outside) *outside = true;
    if (!t || pairs < 1) return 0.0;
    if (x <= t[0]) return t[1];
    if (x >= t[2 * (pairs - 1)]) return t[2 * (pairs - 1) + 1];
    if (outside) *outside = false;
    // Binary search for the pair that brackets x.
    int lo = 0, hi = pairs - 1;
    // The loop keeps t[2 * lo] <= x < t[2 * hi], which the end tests above establish. Where two
    // pairs share an x, the later one becomes lo, so a vertical step takes its new value exactly
    // at that x.
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (t[2 * mid] <= x) lo = mid;
        else hi = mid;
    }
    const Real x0 = t[2 * lo], y0 = t[2 * lo + 1], x1 = t[2 * hi], y1 = t[2 * hi + 1];
    if (x1 == x0) return y1;
    const Real k = (y1 - y0) / (x1 - x0);
    if (slope) *slope = k;
    return y0 + k * (x - x0);
}

namespace {

// The values of a tree's variables; the special quantities offered are time and temp, and
// freq (reading 0) in the small-signal pass. False after an error.
Real* GatherValues(sCKTcircuit* ckt, sQZinstance* q, sINPparseTree* tree, Real time,
                   bool freqAllowed, int site) {
    Real* vals = PTthreadValues(tree->numVars);
    // The expressions see temperature in degrees Celsius, while the circuit holds kelvins.
    const sPTspecials specials{time, ckt->CKTtemp - 273.15, 0.0, false};
    const int bad = PTgatherValues(ckt, tree, ckt->CKTrhsOld, specials, vals);
    // A negative result lets the values through at once. Otherwise the scan starts at the returned
    // index, passes over the kinds it accepts and stops at the first quantity that is not on
    // offer.
    if (bad < 0) return vals;
    for (int i = bad; i < tree->numVars; i++) {
        const int type = tree->varTypes[i];
        if (type == PT_VAR_VOLTAGE || type == PT_VAR_CURRENT || type == PT_VAR_ACCESSOR)
            continue;
        if (type != PT_VAR_SPECIAL) {
            SpiceInternalError(site);
            return nullptr;
        }
        const char* ref = static_cast<const char*>(tree->vars[i].ref);
        // The names are compared by address, not by spelling, so a reference matches only if it
        // points at the very entry of SpecSigList.
        if (ref == SpecSigList[0] || ref == SpecSigList[1]) continue;
        if (freqAllowed && ref == SpecSigList[4]) {
            vals[i] = 0.0;
            continue;
        }
        SpiceError("%s: Unknown quantity in expression: %s", Cap(q->GENname), ref ? ref : "");
        return nullptr;
    }
    return vals;
}

}  // namespace

// A null tree and a failed gathering both give 0. A caller for which 0 is the wrong default has to
// test the pointer itself, as Timer does for freqmult, where no expression means a factor of 1.
Real QZevaluate(sCKTcircuit* ckt, sQZinstance* q, sINPparseTree* tree, int site) {
    if (!tree) return 0.0;
    Real* vals = GatherValues(ckt, q, tree, ckt->CKTtime, false, site);
    if (!vals) return 0.0;
    CurrentDevice = q->GENname;
    PTevalShared(tree, vals);
    return PTeval(tree->tree, vals);
}

// Turns the undelayed level into the level shown td later. One edge can wait at a time: level[0]
// follows the input, level[1] is the level registered with edgeTime, and level[2] is what is
// returned. Example: last accepted point 10 ns, now 12 ns, td 5 ns. The edge is dated 11 ns and
// the old level is still shown; Prepare moves the new one to level[2] at the first point from 16
// ns on.
signed char HandleDelay(signed char level, sQZinstance* q, sCKTcircuit* ckt, long mode, Real td,
                        signed char old) {
    // Without a delay the level passes straight through. A change on a floating iteration asks for
    // another one, because the solution just computed still used the old output.
    if (td == 0.0) {
        if ((mode & INITFLOAT) && level != old) QZnonconverged(ckt, q);
        return level;
    }
    // A DC sweep has no time for a delay to pass in: it shows the level at once, as the
    // operating point does.
    if ((mode & INITJCT) || (mode & MODEDC)) {
        q->work.level[0] = q->work.level[1] = q->work.level[2] = level;
        q->work.edgeTime = -1.0;
        q->work.eventTime = -1.0;
        // Every record is overwritten, so no edge from an earlier analysis can fire when a
        // transient starts from here.
        q->backup = q->hist1 = q->hist2 = q->accepted = q->work;
        return level;
    }
    const Real t = ckt->CKTtime;
    if (level != q->work.level[0]) {
        if (q->delayPending) {
            // The input changed back within this time point: the earlier change is withdrawn.
            q->delayPending = 0;
            q->work = q->backup;
        } else {
            // The copy must be taken before the edge is entered: it is what the branch above puts
            // back if a later iteration at this time point sees the input return.
            q->backup = q->work;
            q->work.level[0] = level;
            if (q->work.edgeTime == -1.0) {
                q->work.level[1] = level;
                // The crossing lies somewhere between the accepted point and this one, so it is
                // dated at the midpoint.
                q->work.edgeTime = (q->accepted.time + t) / 2.0;
                // If the delay is shorter than half the step it has already run out. With points
                // at 10 and 14 ns and td 1 ns, the edge at 12 ns is due at 13 ns, so the output
                // switches now and the point is solved again.
                if (q->work.edgeTime + td - t <= 0.0) {
                    q->work.level[2] = level;
                    q->work.edgeTime = -1.0;
                    QZnonconverged(ckt, q);
                }
            } else {
                // A pulse shorter than the delay never reaches the outputs.
                q->work.edgeTime = -1.0;
            }
            // Set for a cancelled pulse as well, so that the cancellation can be withdrawn in the
            // same way as a new edge.
            q->delayPending = 1;
        }
    }
    q->work.level[0] = level;
    return q->work.level[2];
}

namespace {

// In these modes an initial condition can take the place of the inputs; OpMode tests for them.
constexpr long kOpModes = MODEDCOP | MODETRANOP;

// One instance's evaluation.
struct Eval {
    sCKTcircuit* ckt;
    sQZinstance* q;
    sQZthreadState* ts;
    long mode;
    int code;
    // Every input test reads V0, the previous solution, while rhs is the right-hand side being
    // built for the next one. The two must not be mixed up.
    const Real* V0;
    Real* rhs;
    // s0 holds the states of the point being solved and s1 those of the point before it; s is the
    // offset of this instance's first slot in both.
    Real* s0;
    Real* s1;
    int s;
    Real t;
    // The threshold as an absolute node voltage, ref plus the voltage of pin 8, so V(k) is
    // compared with it directly and Vr(k) must not be.
    Real thr;
    // The undelayed level this evaluation starts from, set by Prepare. PhaseDet needs oldInt
    // instead, because its level can also be -1.
    signed char old;
    int oldInt;
    bool first;  // the first Newton iteration of the time point
    Real x = 0.0, xc = 0.0;
    // Tells Pin which clamps may act: both for an analog output, but for a logic output only the
    // upper one above state 0.5 and the lower one below it.
    bool analog = false;

    Real V(int k) const { return V0[q->pin(k)]; }
    Real Vr(int k) const { return V(k) - V(8); }
    // A pin exactly at the threshold is high. An unconnected pin is neither High nor Low, so
    // functions that switch off on Low(k) stay enabled when that pin is left open.
    bool High(int k) const { return q->connected(k) && V(k) >= thr; }
    bool Low(int k) const { return q->connected(k) && V(k) < thr; }
    bool OpMode() const { return (mode & kOpModes) != 0; }

    // The current enters pin k and leaves through pin 8, which keeps the sum over the device at
    // zero.
    void Inject(int k, Real I) {
        QZstamp(ts, &rhs[q->pin(k)], &rhs[q->pin(8)], I, -I);
    }
    // A conductance between pin p and pin 8 through its kept elements.
    void Conductance(Real* pp, Real* p8, Real* eightP, Real G) {
        QZstamp(ts, pp, q->p88, G, G);
        QZstamp(ts, eightP, p8, -G, -G);
    }
    void Noncon() { QZnonconverged(ckt, q); }

    // The consistency rule: a level decided earlier in this time point must still hold.
    template <class Holds>
    signed char Consistent(signed char level, int reason, Holds holds) {
        // The first decision of a time point is recorded with its reason; later iterations test
        // that reason, not the new one. Example: S rises, so the flip-flop goes from 0 to 1 with
        // reason 4. If S is low again on the next iteration, old is already 1, the reason fails,
        // and the inversion brings the level back to 0. Prepare clears changed for each new point.
        if (q->changed) {
            if (!holds(q->changeReason)) {
                Noncon();
                level = level ? 0 : 1;
            }
        } else if (level != old) {
            q->changed = 1;
            q->changeReason = reason;
        }
        return level;
    }

    // The logic output through the delay.
    void Logic(signed char level) {
        // The slot receives the undelayed level, because the next iteration reads its old from
        // here; only x and xc see the delay.
        s0[s + QZlevel] = level;
        x = HandleDelay(level, q, ckt, mode, q->td, old);
        xc = 1.0 - x;
        analog = false;
    }

    // An input with hysteresis around vt +- vh, stored in slot; inverted gives the low state.
    void Hysteresis(int slot, Real v, Real vt, Real vh, bool inverted) {
        // Between the two limits the slot is left alone, which is the hysteresis itself. With vt
        // 2.5 and vh 0.5 it changes at 2.0 and 3.0, and at 2.7 it keeps its value. Prepare must
        // therefore have copied the slot from the previous point.
        if (v <= vt - vh) s0[s + slot] = inverted ? 1.0 : 0.0;
        else if (v >= vt + vh) s0[s + slot] = inverted ? 0.0 : 1.0;
    }

    void Gates();
    void Schmitt();
    void SRflop();
    void Dflop();
    void Amp();
    void Ota();
    void Varistor();
    void Switchyard();
    void Modulator();
    void Dac5();
    void Counter();
    void SampleHold();
    void PhaseDet();
    void SpiDac();
    void SmbusDac();
    void Timer();
    void Extosc();
    void Serflop();

    void Prepare();
    void OutputStage();
    void Capacitor(int slot, Real* pp, Real* p8, Real* eightP, int pin, Real* geqOut, Real* ceqOut);
    void Pin(int pin, Real state, int clampSlot, Real* pp, Real* p8, Real* eightP, Real* gTotal);
};

// ---- Logic gates and flip-flops ------------------------------------------------------------

void Eval::Gates() {
    signed char level;
    // A given initial state overrides the inputs during an operating point.
    if (OpMode() && q->given(QZG_IC)) {
        level = q->icState > q->ref;
    } else if (code == QZ_AND) {
        // Unconnected pins are passed over, so an AND with no inputs is 1 and an OR with none is
        // 0.
        level = 1;
        for (int k = 1; k <= 5; k++)
            if (q->connected(k) && V(k) < thr) {
                level = 0;
                break;
            }
    } else if (code == QZ_OR) {
        level = 0;
        for (int k = 1; k <= 5; k++)
            if (High(k)) {
                level = 1;
                break;
            }
    } else {
        // True for exactly one high input, which is not parity: three high inputs give 0.
        int n = 0;
        for (int k = 1; k <= 5; k++) n += High(k);
        level = n == 1;
    }
    Logic(level);
}

// The input is the difference of pins 1 and 2, and the reason codes name its zone: 8 below the
// band, 4 above it, 2 inside. Inside the band the slot keeps the last decision.
void Eval::Schmitt() {
    const Real v = V(1) - V(2);
    int reason;
    if (v <= q->vt - q->vh) {
        s0[s + QZhystEnable] = 0.0;
        reason = 8;
    } else if (v >= q->vt + q->vh) {
        s0[s + QZhystEnable] = 1.0;
        reason = 4;
    } else {
        reason = 2;
    }
    if (OpMode() && q->given(QZG_IC)) s0[s + QZhystEnable] = q->icState;
    signed char level = s0[s + QZhystEnable] > 0.5;
    // A change stands only while the input stays in the zone that caused it. If a later iteration
    // finds another zone, the level is inverted and the point is solved again. A DC sweep skips
    // this and follows the input directly.
    if (!(mode & MODEDC)) {
        if (q->changed && q->changeReason != reason) {
            Noncon();
            level = level ? 0 : 1;
        } else if (level != old) {
            q->changed = 1;
            q->changeReason = reason;
        }
    }
    Logic(level);
}

void Eval::SRflop() {
    const bool S = High(1), R = High(2);
    if (q->connected(2)) {
        q->work.sampleValue = s0[s + QZsample] = V(2) - thr;
        q->work.sampleTime = s0[s + QZsampleTime] = t;
    }
    signed char level;
    int reason;
    // Reset wins when both inputs are high. The re-test of reason 4 also demands a low R, so a
    // reset that appears on a later iteration withdraws a set already taken.
    if (R) {
        level = 0;
        reason = 8;
    } else if (S) {
        level = 1;
        reason = 4;
    } else {
        level = old;
        reason = 2;
    }
    level = Consistent(level, reason, [&](int r) {
        if (r == 8) return R;
        if (r == 4) return S && !R;
        return true;
    });
    Logic(level);
}

void Eval::Dflop() {
    // An open data pin reads as 1.
    const bool D = q->connected(1) ? V(1) >= thr : true;
    const bool clock = High(3);
    // The clock is compared with its accepted level, not with that of the last iteration, so an
    // edge remains an edge for as long as this time point is being solved.
    const bool edge = clock && !q->accepted.aux2;
    q->work.aux2 = clock;
    const bool P = High(4), C = High(5);
    // With pin 1 on the node of pin 6 the flip-flop divides by two, and its data input changes as
    // soon as its output does. The value read at the edge is kept in toggleLevel and reused on
    // later iterations; reading the pin again would make the output chase itself.
    const bool toggling = q->pin(1) == q->pin(6);
    signed char level = old;
    int reason = 2;
    // With pins 4 and 5 both high no branch applies, and the old level stays.
    if (!P && !C) {
        if (edge) {
            if (toggling) {
                if (q->changed && q->changeReason == 256) {
                    level = q->toggleLevel;
                } else {
                    level = V(1) >= thr;
                    q->toggleLevel = level;
                }
                reason = 256;
            } else {
                level = D;
                reason = D ? 16 : 32;
            }
        }
    } else if (C && !P) {
        level = 0;
        reason = 64;
    } else if (P && !C) {
        level = 1;
        reason = 128;
    }
    level = Consistent(level, reason, [&](int r) {
        switch (r) {
        case 256: return edge;
        case 16: return edge && D;
        case 32: return edge && !D;
        case 64: return C;
        case 128: return P;
        default: return true;
        }
    });
    Logic(level);
}

// ---- Analog functions ----------------------------------------------------------------------

void Eval::Amp() {
    // A drive u of zero puts x at 0.5, and tanh takes it smoothly toward 0 or 1. The state of pin
    // 6 is held at 0.
    const Real u = V(2) - V(1) + thr;
    x = (std::tanh(q->gainK * u) + 1.0) / 2.0;
    xc = 0.0;
    analog = true;
}

void Eval::Ota() {
    Real in, mul;
    // The point of linearisation depends on the mode: stored values for the small-signal pass and
    // the first transient point, an extrapolation at a predicted point, zero at the very start,
    // and otherwise the last solution.
    if (mode & INITSMSIG) {
        in = s0[s + QZotaIn];
        mul = s0[s + QZotaMul];
    } else if (mode & INITTRAN) {
        in = s1[s + QZotaIn];
        mul = s1[s + QZotaMul];
    } else if (mode & INITPRED) {
        s0[s + QZotaIn] = s1[s + QZotaIn];
        s0[s + QZotaMul] = s1[s + QZotaMul];
        in = DEVpred(ckt, s + QZotaIn);
        mul = DEVpred(ckt, s + QZotaMul);
    } else if (mode & INITJCT) {
        in = mul = 0.0;
    } else {
        in = V(2) - V(1);
        mul = V(3) - V(4);
        if ((mode & INITFIX) && !q->given(QZF_TABLE) && !q->given(QZF_LINEAR)) {
            // Limit the step of the input so that the tanh is not jumped across.
            const Real k = q->given(QZF_ASYM) ? (q->gainK + q->gainKneg) / 2.0 : q->gainK;
            const Real prev = s0[s + QZotaIn];
            const Real delta = k * (in - prev);
            // The step is counted in units of the tanh argument. With k = 10 per volt, a jump from
            // 0 to 1 V gives delta 10, and the input moves by only 0.01 * ln 10, about 0.023 V.
            // The shortened step no longer matches the solution, hence the request for another
            // iteration.
            if (std::fabs(delta) > 0.5 && k != 0.0) {
                Real step = 0.1 / k;
                if (std::fabs(delta) > M_E) step *= std::log(std::fabs(delta));
                in = prev + (delta > 0.0 ? step : -step);
                Noncon();
            }
        }
    }
    s0[s + QZotaIn] = in;
    s0[s + QZotaMul] = mul;
    const Real u = q->ref + in;

    // Evaluated once per time point, so that the stage cannot switch on and off between
    // iterations.
    if (q->powerup && first) q->powered = QZevaluate(ckt, q, q->powerup, 12) > 0.5;

    // The multiplier.
    Real m;
    if (q->pin(3) == q->pin(4) || (mode & INITJCT)) {
        m = 1.0;
    } else if (q->reciprocal != 0.0) {
        // The divisor is kept at least 0.001 away from zero with its sign preserved. With
        // reciprocal 2 and no voltage between pins 3 and 4, m is 2000 and not infinite.
        Real d = mul;
        if (std::fabs(d) < 0.001) d = d < 0.0 ? -0.001 : 0.001;
        m = q->reciprocal / d;
    } else {
        m = mul;
    }
    q->gMuxUsed = 0.0;
    // With gMux set the multiplier becomes a switch: from 0.5 upward the stage is fully on and
    // loads pin 7 with gMux, below that its drive is multiplied by 0.
    if (q->gMux != 0.0) {
        if (m >= 0.5) {
            m = 1.0;
            if (q->p77) Conductance(q->p77, q->p78, q->p87, q->gMux);
            q->gMuxUsed = q->gMux;
        } else {
            m = 0.0;
        }
    }

    const Real K = GainStepFactor * q->gainK;
    Real gin = 0.0, gmul = 0.0;
    const bool table = q->given(QZF_TABLE);
    // A forced initial state leaves both slopes at zero, so the output does not react to the
    // inputs.
    if (q->given(QZG_IC) && OpMode()) {
        x = q->icState;
    } else if (q->given(QZF_LINEAR)) {
        x = m * u * q->gainK / 2.0 + 0.5;
        gin = m * q->g;
        gmul = q->reciprocal != 0.0 ? -q->g * u * m * m / q->reciprocal : q->g * u;
    } else if (table) {
        Real slope;
        const Real y = QZtableLookup(q, u, &slope);
        x = m * y;
        gin = m * slope;
        gmul = q->reciprocal != 0.0 ? -m * m * y / q->reciprocal : y;
    } else if (q->given(QZF_ASYM)) {
        const Real span = q->isource - q->isink;
        // x0 reduces to -isink / span, the state at zero drive, where both halves meet. With
        // isource 3 and isink -1, span is 4 and x0 is 0.25; full negative drive reaches 0 and full
        // positive drive reaches 1.
        const Real x0 = 0.5 - (q->isource + q->isink) / (2.0 * span);
        if (u < 0.0) {
            const Real k = GainStepFactor * q->gainKneg;
            const Real a = k * m * u;
            const Real th = std::tanh(a), sech2 = 1.0 - th * th;
            x = x0 - th * q->isink / span;
            gin = q->negSpan * k * m * sech2;
            gmul = q->negSpan * k * u * sech2;
        } else {
            const Real a = K * m * u;
            const Real th = std::tanh(a), sech2 = 1.0 - th * th;
            x = x0 + th * q->isource / span;
            gin = q->halfSpan * K * m * sech2;
            gmul = q->halfSpan * K * u * sech2;
        }
    } else {
        const Real a = K * m * u;
        const Real th = std::tanh(a), sech2 = 1.0 - th * th;
        x = (th + 1.0) / 2.0;
        gin = q->halfSpan * K * m * sech2;
        gmul = q->halfSpan * K * u * sech2;
    }

    // The tanh forms give the slope to m; with a reciprocal multiplier m = reciprocal/mul,
    // so the slope to mul takes the factor dm/dmul = -m^2/reciprocal (the linear and table
    // forms carry it already).
    const bool tanhForm = !(q->given(QZG_IC) && OpMode()) && !q->given(QZF_LINEAR) && !table;
    // With gMux the multiplier is 0 or 1 and no longer follows reciprocal / mul, so the factor
    // does not apply.
    if (tanhForm && q->reciprocal != 0.0 && q->gMux == 0.0) gmul *= -m * m / q->reciprocal;

    if (q->powered) {
        // OutputStage injects the current belonging to x. The slopes add how it changes with the
        // inputs, and ieq cancels their contribution at the linearisation point, so that the
        // current is not counted twice.
        const Real ieq = -gin * in - gmul * mul;
        QZstamp(ts, q->p71, q->p72, gin, -gin);
        QZstamp(ts, q->p81, q->p82, -gin, gin);
        if (q->pin(3) != q->pin(4)) {
            QZstamp(ts, q->p74, q->p73, gmul, -gmul);
            QZstamp(ts, q->p84, q->p83, -gmul, gmul);
        }
        Inject(7, ieq + q->ioffset);
    } else {
        // An unpowered stage rests at a fixed state, 0 with a table and 0.5 otherwise. With the
        // slopes at zero, its inputs have no effect on the output.
        x = table ? 0.0 : 0.5;
        gin = gmul = 0.0;
    }
    q->gmIn = gin;
    q->gmMul = gmul;

    if (mode & INITSMSIG) {
        // The noise expressions keep their variable values for the noise analysis.
        const Real time = ckt->CKTinPseudoTran ? Real(0.0) : t;
        for (sINPparseTree* tree : {q->en, q->in, q->incm}) {
            if (!tree) continue;
            Real* vals = GatherValues(ckt, q, tree, time, true, 13);
            if (vals) SoreDataInParseNode(tree, vals, q->GENname);
        }
    }
    xc = 0.0;
    analog = true;
}

void Eval::Varistor() {
    // The control voltage c sets a symmetric limit Vc for pin 7. This function only writes it to
    // vhigh and vlow; Pin does the clamping afterwards, with both clamps allowed because analog is
    // set. With g 2, ref 1, no reciprocal or table, and c = 1.5, Vc is 1 V.
    const Real c = V(2) - V(1);
    const Real vout = V(7) - V(8);
    Real Vc, slope;
    if (q->given(QZF_TABLE)) {
        Vc = QZtableLookup(q, c, &slope);
    } else {
        const Real d = c - q->ref;
        if (q->reciprocal != 0.0) {
            Vc = q->g * q->reciprocal / std::fabs(d);
            const Real k = q->g * q->reciprocal / (d * d);
            slope = d > 0.0 ? -k : (d < 0.0 ? k : Real(0.0));
        } else {
            Vc = q->g * std::fabs(d);
            slope = d > 0.0 ? q->g : (d < 0.0 ? -q->g : Real(0.0));
        }
    }
    // A control voltage smaller than vt brings both limits to zero, so the clamps pull pin 7
    // toward pin 8.
    if (q->vt != 0.0 && std::fabs(c) < q->vt) {
        Vc = 0.0;
        slope = 0.0;
    }
    q->vhigh = Vc;
    q->vlow = -Vc;
    x = xc = 0.0;
    analog = true;
    Real gm = 0.0;
    // Only an active clamp makes the output depend on the control, since its target voltage moves
    // with c. The injected -c * gm removes the part already contained in the clamp current.
    if (slope != 0.0) {
        if (vout > Vc) gm = q->gClamp * slope;
        else if (vout < -Vc) gm = -q->gClamp * slope;
    }
    if (gm != 0.0) {
        QZstamp(ts, q->p71, q->p72, gm, -gm);
        QZstamp(ts, q->p81, q->p82, -gm, gm);
        Inject(7, -c * gm);
    }
    q->gmIn = gm;
}

void Eval::Switchyard() {
    // aux1 steers the level of pin 1 to pin 7 or to pin 6, and the other output stays at 0, so the
    // two are never on together.
    const signed char in = High(1);
    x = q->work.aux1 ? in : 0;
    xc = q->work.aux1 ? 0 : in;
    analog = true;
    s0[s + QZlevel] = in;
    q->work.level[0] = in;
    if ((mode & INITFLOAT) && in != old) Noncon();
}

void Eval::Modulator() {
    if (Low(3)) {
        q->omega = 0.0;
        x = xc = 0.0;
        analog = true;
        return;
    }
    // An open pin 1 or 2 counts as 1, which means the mark frequency and full amplitude.
    const Real f = q->connected(1) ? Vr(1) : Real(1.0);
    const Real a = q->connected(2) ? Vr(2) : Real(1.0);
    // mark and space are stored with the factor 2 pi included, but table values are not, so only
    // the table branch multiplies.
    const Real w = q->given(QZF_TABLE) ? kQZtwoPi * QZtableLookup(q, f, nullptr)
                                       : q->space + f * (q->mark - q->space);
    q->omega = w;
    // The phase is advanced from the accepted point, so repeated iterations do not add up, and a
    // change of frequency bends the wave without a jump. At 1 MHz and amplitude 1, a step of 0.25
    // us from phase 0 gives pi/2: x is 1 and xc is 0.5.
    const Real phase = q->accepted.phase + w * (t - q->accepted.time);
    x = (a * std::sin(phase) + 1.0) / 2.0;
    xc = q->connected(6) ? (a * std::cos(phase) + 1.0) / 2.0 : Real(0.0);
    q->work.time = t;
    q->work.phase = phase;
    q->work.edgeTime = w;
    analog = true;
}

void Eval::Dac5() {
    // Pin k carries bit k - 1, so pins 1 and 3 high give code 5.
    int codeIn = 0;
    for (int k = 1; k <= 5; k++)
        if (High(k)) codeIn |= 1 << (k - 1);
    // With the span, the low current and the state all zero, the output stage reduces to the
    // conductance gLow, the chosen resistor to pin 8.
    q->gSpan = 0.0;
    q->iLow = 0.0;
    // Codes beyond a short table use its last entry: with eight resistances, code 12 reads index
    // 7.
    if (q->given(QZF_TABLE) && q->tableCount > 0)
        q->gLow = 1.0 / q->table[std::min(codeIn, q->tableCount - 1)];
    else
        q->gLow = 1.0 / Rbottom[codeIn % N_RBOTTOM];
    x = xc = 0.0;
    analog = true;
}

// Rounded half away from zero.
int RoundHalfAway(Real v) { return int(v < 0.0 ? v - 0.5 : v + 0.5); }
// Remainder in [0, n).
int Mod(int a, int n) {
    // The remainder in C++ takes the sign of the dividend, so -1 % 4 is -1 and becomes 3 here.
    // Counter needs this because a count minus its offset can be negative.
    const int r = a % n;
    return r < 0 ? r + n : r;
}

// The outputs are a function of count, which is not advanced here; clockEdge and resetFlag only
// record what this point saw. Counting during the load would count an edge once per iteration.
void Eval::Counter() {
    const bool clock = High(1);
    q->work.aux2 = clock;
    const bool reset = High(2);
    int e;
    bool edge;
    if (reset) {
        q->resetFlag = 1;
        e = 0;
        edge = false;
    } else {
        q->resetFlag = 0;
        e = 1;
        edge = clock && !q->accepted.aux2;
    }
    q->clockEdge = edge;
    // The expressions are read once per time point, since a modulus that changed between
    // iterations would move the outputs. Without an offset expression the second output lags by
    // half a cycle.
    if (first) {
        q->cycles = int(QZevaluate(ckt, q, q->cyclesExpr, 14) + 0.5);
        q->offsetCount = q->offset ? RoundHalfAway(QZevaluate(ckt, q, q->offset, 15))
                                   : q->cycles / 2;
        q->slopeValue = q->clkoffset ? Real(RoundHalfAway(QZevaluate(ckt, q, q->clkoffset, 16)))
                                     : Real(0.0);
    }
    const int N = q->cycles;
    analog = true;
    if (N <= 0) {
        x = xc = 0.0;
        return;
    }
    // Dividing by one with this flag passes the clock itself through, and reset forces x to 0.
    if (N == 1 && q->given(QZF_DIV1CLK)) {
        x = clock ? e : 0;
        xc = 1.0 - x;
        if (q->connected(5) && x != 0.0) Inject(5, 1e-3);
        return;
    }
    // H is the number of counts for which an output is high. For N = 5 it is 2 by default and 3
    // with a duty of 0.5. For N = 4 with offset 2, x is high at counts 0 and 1 and xc at 2 and 3.
    const int H = q->given(QZG_DUTY) ? int(N * q->duty + 0.5) : N / 2;
    x = Mod(q->count, N) < H;
    xc = Mod(q->count - q->offsetCount, N) < H;
    if (q->connected(5)) {
        // The integer division keeps the argument of PTrand constant for pseudo edges at a time:
        // with pseudo 4, edges 8 to 11 all use 2.
        if (q->pseudo != 0)
            Inject(5, PTrand(Real(q->edgeTotal / q->pseudo)) * q->iout);
        else if (Mod(q->count - int(q->slopeValue), N) < N / 2)
            Inject(5, 1e-3);
    }
    if (q->connected(4) && Mod(q->count - 2 * q->offsetCount, N) < H) Inject(4, 1e-3);
}

// Works out the voltage to hold and converts it into a state. Pin 3, if connected, samples on an
// edge; otherwise pin 4 tracks the input for as long as it is active. An operating point writes
// the initial value to all the records, so a later hold starts from it.
void Eval::SampleHold() {
    Real held;
    if (OpMode()) {
        held = q->icState;
        const signed char level = High(3);
        for (sQZevent* e : {&q->work, &q->accepted, &q->hist2, &q->hist1}) {
            e->sampleValue = held;
            e->aux2 = level;
        }
    } else {
        const Real in = V(1) - V(2);
        const bool invgo = q->given(QZF_INVGO);
        bool sampling;
        if (q->connected(3)) {
            const signed char level = High(3) != invgo;
            q->work.aux2 = level;
            sampling = level && !q->accepted.aux2;
        } else {
            sampling = High(4) != invgo;
        }
        if (sampling) {
            held = in;
            // Notes that the sample moved on this iteration. If a later iteration finds that it
            // should not be sampling after all, the hold branch reports non-convergence.
            q->changed = TheseVoltagesAreDifferent(ckt, q->work.sampleValue, in);
            q->work.sampleValue = in;
            q->work.sampleTime = t;
        } else {
            held = q->accepted.sampleValue;
            q->work.sampleValue = held;
            if (q->changed) Noncon();
            // The droop applies to the local value only; the record keeps the original sample, so
            // the decay is not applied twice. A sample of 4 V taken one tau ago reads about 1.47
            // V.
            if (q->tau > 0.0) held *= std::exp((q->accepted.sampleTime - t) / q->tau);
        }
    }
    // The output stage solved backwards: the x for which (iLow + x * iSpan) / (gLow + x * gSpan)
    // equals held. With gLow 1 mS, iSpan 5 mA, iLow and gSpan zero and held 2 V, x is 0.4, and 2
    // mA into 1 mS gives 2 V again.
    x = (q->iLow - q->gLow * held) / (held * q->gSpan - q->iSpan);
    xc = 0.0;
    analog = true;
}

// The level has three values, -1, 0 and 1. An edge on pin 1 moves it up and one on pin 2 moves it
// down, through 0 when pdState is at the opposite side; simultaneous edges give 0.
void Eval::PhaseDet() {
    analog = true;
    xc = 0.0;
    if (Low(3)) {
        x = 0.0;
        return;
    }
    const bool in1 = High(1), in2 = High(2);
    const bool e1 = in1 && !q->accepted.aux2;
    const bool e2 = in2 && !q->accepted.aux1;
    q->work.aux2 = in1;
    q->work.aux1 = in2;
    q->edge1 = e1;
    q->edge2 = e2;
    int value = oldInt, reason = 0;
    if (e1 && e2) {
        value = 0;
        reason = 0x20000;
    } else if (e1) {
        value = q->pdState == -1 ? 0 : 1;
        reason = 0x8000;
    } else if (e2) {
        value = q->pdState == 1 ? 0 : -1;
        reason = 0x10000;
    }
    // A decision already taken is kept while the same combination of edges is present. If that has
    // changed, a nonzero level falls back to 0, a zero level becomes 1, and the point is solved
    // again.
    if (q->changed) {
        int earlier = (e1 && e2) ? 0 : int(s0[s + QZlevel]);
        const int r = q->changeReason;
        const bool holds = (r == 0x20000 && e1 && e2) || (r == 0x10000 && e2 && !e1) ||
                           (r == 0x8000 && e1 && !e2);
        if (!holds) {
            Noncon();
            q->changed = 0;
            earlier = earlier == 0 ? 1 : 0;
        }
        value = earlier;
    }
    if (value != oldInt) {
        q->changed = 1;
        q->changeReason = reason;
    }
    s0[s + QZlevel] = value;
    x = value;
}

void Eval::SpiDac() {
    const bool disabled = Low(4);
    const bool clock = High(2);
    q->work.aux2 = clock;
    // The registers move on the first iteration only, so one clock edge shifts one bit. If the
    // point is tried again, Prepare first restores them from the accepted copy.
    if (first && t > 5e-6 && !disabled) {
        const bool csLow = q->connected(1) && V(1) < thr;
        if (csLow) q->csSeen = 1;
        if (q->connected(3) && V(3) < thr) q->sdiSeenLow = 1;
        const bool rising = clock && !q->accepted.aux2;
        const bool falling = !clock && q->accepted.aux2;
        // csSeen chooses the protocol and is not cleared here: once pin 1 has been low, the input
        // is serial, and until then clock edges step the code up or down.
        if (q->csSeen) {
            if (!csLow) {
                q->bitCount = q->fallCount = q->shiftReg = 0;
            } else {
                if (rising) {
                    q->shiftReg = (q->shiftReg << 1) | (High(3) ? 1 : 0);
                    // Bits arrive most significant first, and the eighth loads the code. The test
                    // is for equality, so further clocks load nothing until pin 1 goes high and
                    // clears the counters.
                    if (++q->bitCount == 8) {
                        q->dacCode = q->shiftReg & 0xff;
                        q->shiftReg = 0;
                    }
                }
                if (falling) q->fallCount++;
            }
            if (q->bitCount <= 7) {
                // The present code is read out from bit 7 downward, one bit further after each
                // falling edge.
                const int bit = 7 - q->fallCount;
                q->sdoBit = bit >= 0 && bit <= 7 ? (q->dacCode >> bit) & 1 : 0;
            }
        } else {
            if (rising) {
                // If pin 3 has never been low, the code climbs in steps of 4 and wraps from 252 to
                // 0. Otherwise pin 3 gives the direction and the code stops at 0 and 252.
                if (!q->sdiSeenLow) {
                    q->dacCode += 4;
                    if (q->dacCode > 252) q->dacCode = 0;
                } else if (High(3)) {
                    q->dacCode = std::min(q->dacCode + 4, 252);
                } else {
                    q->dacCode = std::max(q->dacCode - 4, 0);
                }
            }
            q->sdoBit = 0;
        }
    }
    if (!disabled) {
        // One code step is about 0.196 uA, so code 255 gives 50 uA.
        if (q->connected(5)) Inject(5, q->dacCode * 1.96078431372549e-7);
        x = q->sdoBit;
    } else {
        q->sdoBit = 0;
        x = 0.0;
    }
    s0[s + QZlevel] = x;
    xc = 0.0;
    analog = true;
}

void Eval::SmbusDac() {
    const bool disabled = Low(4);
    const bool data = High(1), clock = High(2);
    q->work.aux1 = data;
    q->work.aux2 = clock;
    // During the first 5 us the data register is preset from pin 3, which gives the output a
    // defined value before any transfer.
    if (t <= 5e-6) {
        q->smbData = High(3) ? 128 : 0;
        q->bitCount = 0;
        q->smbCommand = 0;
    } else if (first && !disabled) {
        // A start condition: the data line falls while the clock is high. It counts as 1, so
        // bitCount runs one ahead of the bits shifted in.
        if (clock && !data && q->accepted.aux1 && q->bitCount == 0) {
            q->bitCount = 1;
        } else if (q->bitCount != 0 && clock && !q->accepted.aux2) {
            const int before = q->shiftReg;
            q->shiftReg = (before << 1) | (data ? 1 : 0);
            q->bitCount++;
            if (q->bitCount >= 28) {
                const int address = High(3) ? 0x5A : 0x58;
                // At 28, before holds 26 bits: 7 of address, 2 skipped, 8 of command, 1 skipped
                // and 8 of data, which explains the shifts by 19 and 9. The count returns to 0
                // whether or not the address matches, so the next start is awaited.
                if (q->bitCount == 28 && ((before >> 19) & 0x7f) == address) {
                    q->dacCode = q->shiftReg;
                    q->shiftReg = 0;
                    q->smbCommand = (before >> 9) & 0xff;
                    q->smbData = before & 0xff;
                }
                q->bitCount = 0;
            }
        }
    }
    const int bit7 = (q->smbCommand >> 7) & 1;
    // Bit 7 of the command switches the current off. The two lowest data bits are ignored: 252
    // gives 100 uA, and so does 255.
    if (!disabled && !bit7 && q->connected(5))
        Inject(5, (q->smbData & ~3) * 3.96825396825397e-7);
    x = 1 - bit7;
    s0[s + QZlevel] = x;
    xc = 0.0;
    analog = true;
}

// ---- Timer, oscillator and latch -----------------------------------------------------------

void Eval::Timer() {
    // The factor divides times, so freqmult 2 halves the on and off times.
    if (first) q->freqScale = q->freqmult ? 1.0 / QZevaluate(ckt, q, q->freqmult, 17) : 1.0;
    const Real scale = q->freqmult ? q->freqScale : Real(1.0);
    const Real tm = (t + q->accepted.time) / 2.0;
    const Real elapsed = tm - q->accepted.eventTime;
    Real offTime;
    if (q->connected(2)) {
        if (first) {
            // A lower voltage on pin 2 stretches the off time. With minoff 1 us, 0.5 V gives 2 us;
            // the floor of 0.001 limits the stretch to a factor of 1000.
            const Real v = std::fabs(Vr(2));
            q->offTime = q->given(QZF_TABLE)
                             ? q->minoff * scale * QZtableLookup(q, v, nullptr)
                             : q->minoff * scale / std::max(v, Real(0.001));
        }
        offTime = q->offTime;
    } else {
        offTime = q->minoff * scale;
    }
    signed char state = q->accepted.state;
    const signed char start = state;
    q->work.sampleValue = s0[s + QZsample] = Vr(3) - q->ref;
    q->work.sampleTime = s0[s + QZsampleTime] = t;
    if (q->connected(4)) q->work.sample2 = s0[s + QZburstIn] = Vr(4);

    // An interval that ends within the step ends at this point: the step control lands a
    // point on its end (up to the rounding of the step), and a switch it allows is dated
    // there, not at the step's midpoint (which would date it, and every later interval, half
    // a step late and leave the switch to the next point).
    const Real duration = state ? q->minon * scale : offTime;
    const Real slack = 1e-12 * (std::fabs(t) + duration);
    const Real maxon = q->maxon * scale;
    // Both tests must say too early for the state to stay. With a duration of 1 us from time 0 and
    // points at 0.98 and 1.0 us, the midpoint 0.99 is short of the end but the point itself is on
    // it, so a switch is allowed and dated 1.0 us.
    if (elapsed < duration && t - q->accepted.eventTime < duration - slack) {
        // Within the minimum on or off time the state stays.
    } else if (state && q->maxon > 0.0 &&
               (elapsed > maxon || t - q->accepted.eventTime >= maxon - slack)) {
        // The longest on time ends the pulse whatever the inputs say.
        state = 0;
        q->work.eventTime = std::max(tm, q->accepted.eventTime + maxon);
    } else {
        bool go = true;
        if (q->connected(1)) {
            Hysteresis(QZhystGo, Vr(1), q->vtgo, q->vhgo, q->given(QZF_INVGO));
            go = s0[s + QZhystGo] > 0.5;
        }
        const bool trip = q->connected(3) && Vr(3) - q->ref > 0.0;
        bool burstOff = false;
        if (q->connected(4)) {
            Hysteresis(QZhystEnable, Vr(4), q->vt, q->vh, q->given(QZF_INVBURST));
            burstOff = s0[s + QZhystEnable] < 0.5;
        }
        // Pins 1 and 3 can end a pulse as well as prevent one. The burst input only blocks a new
        // start; a pulse that is already on continues.
        state = go && !trip && (!burstOff || state);
        if (state != start) q->work.eventTime = std::max(tm, q->accepted.eventTime + duration);
    }
    if ((mode & INITFLOAT) && state != old) Noncon();
    q->work.state = state;
    s0[s + QZlevel] = state;
    x = HandleDelay(state, q, ckt, mode, q->td, old);
    xc = 1.0 - x;
    if (q->connected(6) && q->maxon != 0.0 && offTime != 0.0) {
        // Pin 6 shows the progress of the interval as a ramp from -1 to 1 while on and back to -1
        // while off. With maxon 10 us and scale 1, 2.5 us into the pulse gives -0.5.
        const Real r = 2.0 * (t - q->work.eventTime);
        xc = state ? r / (scale * q->maxon) - 1.0 : 1.0 - r / offTime;
        xc = std::clamp(xc, Real(-1.0), Real(1.0));
    }
    analog = false;
}

void Eval::Extosc() {
    // In DC the timing pin may have nothing but a capacitor on it; this small conductance keeps
    // its node from floating.
    if (mode & MODEDC) {
        const Real g = 10.0 * ckt->CKTgmin;
        Conductance(q->p11, q->p18, q->p81, g);
    }
    // Enable and go inputs.
    if (!q->connected(4)) s0[s + QZhystEnable] = 1.0;
    else Hysteresis(QZhystEnable, Vr(4), q->vt, q->vh, q->given(QZF_INVBURST));
    if (q->connected(5)) {
        Hysteresis(QZhystGo, Vr(5), q->vtgo, q->vhgo, q->given(QZF_INVGO));
        // A low go input overrides the enable, so one slot is enough to tell whether the
        // oscillator runs.
        if (s0[s + QZhystGo] <= 0.5) s0[s + QZhystEnable] = 0.0;
    }
    const bool disabled = s0[s + QZhystEnable] < 0.5;
    if (first) q->foldValue = q->foldback ? QZevaluate(ckt, q, q->foldback, 18) : 1.0;
    // Frequency factor.
    if (q->freqmult) {
        if (first) q->freqScale = QZevaluate(ckt, q, q->freqmult, 19);
    } else if (!q->connected(3)) {
        q->freqScale = 1.0;
    } else if (first) {
        const Real v = Vr(3);
        if (q->given(QZF_TABLE)) {
            bool outside = false;
            q->freqScale = QZtableLookup(q, v, nullptr, &outside);
            if (outside) q->qzFlags |= QZF_TABLE_END;
            else q->qzFlags &= ~QZF_TABLE_END;
        } else {
            q->freqScale = v;
        }
    }
    const Real m = q->freqScale;
    // The resistor pin: vextres behind 100 ohms.
    Real iref = 1.0;
    if (q->connected(2)) {
        Conductance(q->p22, q->p28, q->p82, 0.01);
        Inject(2, q->vextres * 0.01);
        // The current drawn out of pin 2, in amperes. With vextres 2 V and 1.99 V on the pin it is
        // 100 uA, and it scales both capacitor currents below.
        iref = (q->vextres - Vr(2)) * 0.01;
    }
    const Real vc = Vr(1);
    Real I = 0.0;
    signed char state = old;
    if (OpMode()) {
        // The state is not evaluated here: it stays charging.
        state = 0;
    } else if (disabled) {
        // When disabled, the capacitor is discharged with a current proportional to its height
        // above ctLow: all of it at ctHigh, fading to zero at ctLow, so the voltage settles there.
        state = 1;
        I = vc > q->ctLow ? -(vc - q->ctLow) * std::fabs(m * iref) * q->idischarge /
                                (q->ctHigh - q->ctLow)
                          : Real(0.0);
    } else {
        // Between the limits the state keeps its old value, which makes the capacitor swing from
        // one limit to the other.
        if (vc >= q->ctHigh) state = 1;
        else if (vc <= q->ctLow) state = 0;
        I = state ? -std::fabs(m * iref) * q->idischarge : -std::fabs(m * iref) * q->icharge;
    }
    if (q->foldback) {
        // The sign of foldValue selects the phase it slows or speeds up: 0.5 halves the charging
        // current only, -0.5 the discharging current only.
        if (state && q->foldValue < 0.0) I = -I * q->foldValue;
        else if (!state && q->foldValue > 0.0) I = I * q->foldValue;
    }
    q->pin1Current = I;
    q->work.state = state;
    q->work.sampleValue = s0[s + QZsample] = vc;
    q->work.sampleTime = s0[s + QZsampleTime] = t;
    Inject(1, I);
    s0[s + QZlevel] = state;
    xc = state;
    x = 1.0 - state;
    analog = true;
}

void Eval::Serflop() {
    if (q->clkoffset) {
        if (first) q->slopeValue = QZevaluate(ckt, q, q->clkoffset, 20);
    }
    if (q->verr) {
        if (first) q->verrValue = QZevaluate(ckt, q, q->verr, 21);
    }
    const Real A = q->clkoffset ? q->slopeValue : Vr(4);
    const Real B = q->verr ? q->verrValue : Vr(5);
    // The trip quantity: sensed voltage plus slope, minus the error level and vt. The pulse starts
    // while it is at or below zero and ends when it reaches zero from below.
    const Real e = A + (V(2) - V(3)) - B - q->vt;
    const bool clock = High(1);
    q->work.aux2 = clock;
    const bool edge = clock && !q->accepted.aux2;
    const bool set = edge && (e <= 0.0 || q->given(QZF_FORCEON));
    q->work.sampleValue = s0[s + QZsample] = e;
    q->work.sampleTime = s0[s + QZsampleTime] = t;
    // What is left of the minimum on time; a positive value shields the pulse from a trip.
    const Real blank = q->accepted.state ? q->minon - (t - q->accepted.eventTime) : Real(0.0);
    q->resetFlag = e > 0.0;
    q->clockEdge = edge;

    bool armed = false;
    if (q->cyclesExpr) {
        if (first) q->cycles = int(QZevaluate(ckt, q, q->cyclesExpr, 22));
        // While armed, a low clock does not end the pulse. A cycles value of -1 keeps it armed for
        // good.
        armed = q->count < q->cycles || q->cycles == -1;
    }
    const bool lowPath = !clock && !armed && !(q->given(QZF_FULLDUTY) && e <= 0.0);
    signed char level;
    int reason;
    if (lowPath) {
        level = 0;
        reason = 8;
    } else {
        reason = 1024;
        // The order sets the priority: blanking first, then a new pulse, then the trip. An edge
        // with e exactly 0 therefore still starts a pulse.
        if (blank > 0.0) {
            level = q->accepted.state;
        } else if (set) {
            level = 1;
            s0[s + QZsetTime] = t;
            q->work.eventTime = t;
            reason = 16;
        } else if (e >= 0.0) {
            level = 0;
            reason = 32;
        } else {
            level = old;
            reason = 2;
        }
    }
    level = Consistent(level, reason, [&](int r) {
        switch (r) {
        case 8: return lowPath;
        case 16: return clock || armed;
        case 32: return e >= 0.0;
        case 1024: return blank > 0.0;
        default: return true;
        }
    });
    q->work.state = level;
    Logic(level);
}

// ---- Frame and output stage ----------------------------------------------------------------

void Eval::Prepare() {
    const bool init = (mode & (INITJCT | INITFIX | INITTRAN)) != 0;
    const bool gateWithoutIc =
        (code == QZ_AND || code == QZ_OR || code == QZ_XOR || code == QZ_SCHMITT) &&
        !q->given(QZG_IC);
    // A gate or Schmitt trigger without an initial condition finds its level from its inputs and
    // is left alone. The others get fresh records, with no edge waiting and the level taken from
    // icState.
    if (init && !gateWithoutIc) {
        sQZevent e{};
        e.time = t;
        e.edgeTime = -1.0;
        const signed char level = q->icState > thr;
        e.level[0] = e.level[1] = e.level[2] = level;
        e.state = level;
        e.eventTime = -1.0;
        e.aux1 = 0;
        // Keep what the functions hold in the records beyond the levels.
        e.aux2 = q->work.aux2;
        e.sampleTime = q->work.sampleTime;
        e.sampleValue = q->work.sampleValue;
        e.sample2 = q->work.sample2;
        e.phase = q->work.phase;
        q->accepted = q->work = e;
        for (Real* sv : {s0, s1}) {
            sv[s + QZlevel] = sv[s + QZx] = q->icState;
            sv[s + QZsetTime] = t;
            sv[s + QZhystEnable] = sv[s + QZhystGo] = 0.0;
        }
    }
    // On the first iteration of a time point the level comes from the previous point, afterwards
    // from what the last iteration stored. Consistent depends on this to tell a new change from
    // one already made.
    const Real* prev = (mode & (INITTRAN | INITPRED)) ? s1 : s0;
    old = prev[s + QZlevel] > 0.5;
    oldInt = int(prev[s + QZlevel]);

    if ((mode & INITPRED) && (mode & (MODETRAN | MODEAC))) {
        // A new attempt forgets what the last one decided: work starts again from the accepted
        // record, so a rejected step leaves no trace in it.
        q->delayPending = 0;
        q->changed = 0;
        q->work = q->accepted;
        if (code == QZ_SPIDAC || code == QZ_SMBUSDAC) QZrestoreSerial(q);
        const Real td = q->td;
        if ((code & QZ_DELAYED) && td != 0.0) {
            sQZevent& w = q->work;
            // The waiting edge is due. It reaches the output only if the input still has the
            // registered level; an edge at 11 ns with td 5 ns is shown at 16 ns.
            if (w.edgeTime >= 0.0 && w.edgeTime + td - t <= 0.0) {
                if (w.level[0] == w.level[1]) w.level[2] = w.level[0];
                w.edgeTime = -1.0;
            } else if (w.edgeTime < 0.0 && w.level[0] != w.level[2]) {
                w.edgeTime = (w.time + t) / 2.0;
                w.level[1] = w.level[0];
                if (w.edgeTime + td - t <= 0.0) {
                    w.level[2] = w.level[0];
                    w.edgeTime = -1.0;
                }
            }
        }
        // Copies the levels and hysteresis slots forward, since a function writes them only when
        // its input leaves the band.
        for (int k = QZlevel; k <= QZx; k++) s0[s + k] = s1[s + k];
    }
}

void Eval::Capacitor(int slot, Real* pp, Real* p8, Real* eightP, int pin, Real* geqOut,
                     Real* ceqOut) {
    if (geqOut) *geqOut = 0.0;
    if (ceqOut) *ceqOut = 0.0;
    if (q->cout == 0.0 || !(mode & (MODETRAN | MODEAC | MODETRANOP))) return;
    // When the start is to use the initial condition, icState stands in for the pin voltage.
    const bool useIc = ((mode & INITJCT) && (mode & MODEDC)) ||
                       ((mode & INITTRAN) && (mode & MODEUIC));
    const Real v = useIc ? q->icState : Vr(pin);
    if (!(mode & (MODETRAN | MODEAC))) {
        s0[s + slot] = q->cout * v;
        return;
    }
    if (mode & INITPRED) s0[s + slot] = s1[s + slot];
    else s0[s + slot] = q->cout * v;
    // At the first transient point the earlier charge is set equal to the present one, so the
    // integration does not see a jump.
    if (mode & INITTRAN) s1[s + slot] = s0[s + slot];
    Real geq = 0.0, ceq = 0.0;
    NIintegrate(ckt, &geq, &ceq, q->cout, s + slot);
    if (mode & INITTRAN) s1[s + slot + 1] = s0[s + slot + 1];
    Conductance(pp, p8, eightP, geq);
    Inject(pin, -ceq);
    if (geqOut) *geqOut = geq;
    if (ceqOut) *ceqOut = ceq;
}

void Eval::Pin(int pin, Real state, int clampSlot, Real* pp, Real* p8, Real* eightP,
               Real* gTotal) {
    *gTotal = 0.0;
    // An active clamp is a source at the limit behind gClamp: with vhigh 5 V and 10 S, a pin at
    // 5.1 V has 1 A drawn from it.
    if (q->gClamp != 0.0) {
        const Real v = Vr(pin);
        if ((analog || state > 0.5) && v >= q->vhigh) {
            Inject(pin, q->vhigh * q->gClamp);
            Conductance(pp, p8, eightP, q->gClamp);
            s0[s + clampSlot] = 1.0;
            *gTotal += q->gClamp;
        } else if ((analog || state < 0.5) && v <= q->vlow) {
            Inject(pin, q->vlow * q->gClamp);
            Conductance(pp, p8, eightP, q->gClamp);
            s0[s + clampSlot] = -1.0;
            *gTotal += q->gClamp;
        } else {
            s0[s + clampSlot] = 0.0;
        }
    }
    // The state need not lie between 0 and 1: the timer's ramp sends -1 to pin 6, which gives iLow
    // - iSpan.
    const Real I = q->iLow + state * q->iSpan;
    const Real G = q->gLow + state * q->gSpan;
    Inject(pin, I);
    Conductance(pp, p8, eightP, G);
    *gTotal += G;
}

void Eval::OutputStage() {
    s0[s + QZxc] = xc;
    s0[s + QZx] = x;
    if (q->connected(6)) {
        Pin(6, xc, QZclamp6, q->p66, q->p68, q->p86, &q->gPin6);
        Capacitor(QZq6, q->p66, q->p68, q->p86, 6, nullptr, nullptr);
    }
    if (q->connected(7)) {
        Pin(7, x, QZclamp7, q->p77, q->p78, q->p87, &q->gPin7);
        Capacitor(QZq7, q->p77, q->p78, q->p87, 7, &q->geq7, &q->ceq7);
    }
}

// The functions that start an operating point from their initial state.
constexpr int kFixedAtOp = QZ_SRFLOP | QZ_DFLOP | QZ_AMP | QZ_TIMER | QZ_SERFLOP | QZ_PHASEDET |
                           QZ_SPIDAC | QZ_SMBUSDAC;

void LoadOne(sCKTcircuit* ckt, sQZinstance* q, sQZthreadState* ts) {
    QZmakeRoom(ts, 48);
    Eval ev{ckt, q, ts, ckt->CKTmode, QZcode(q), ckt->CKTrhsOld, ckt->CKTrhs,
            ckt->CKTstates[0], ckt->CKTstates[1], q->GENstate, ckt->CKTtime};
    ev.thr = q->ref + ev.V(8);
    ev.first = NIiterationNumber == 0;

    // These functions take no part in finding the operating point: their outputs come straight
    // from icState, and neither Prepare nor the function runs. For the timer, pin 6 starts at -1,
    // the bottom of its ramp.
    if (ev.OpMode() && (ev.code & kFixedAtOp)) {
        ev.x = q->icState;
        ev.s0[ev.s + QZlevel] = q->icState;
        ev.s0[ev.s + QZsetTime] = 0.0;
        ev.xc = q->icState > ev.thr ? 0.0 : 1.0;
        if (ev.code == QZ_TIMER && q->connected(6) && q->maxon != 0.0 && q->minoff != 0.0)
            ev.xc = -1.0;
        ev.analog = true;
        ev.OutputStage();
        return;
    }
    // Must come before the function, which relies on old, oldInt and the slots copied forward.
    ev.Prepare();
    switch (ev.code) {
    case QZ_AND: case QZ_OR: case QZ_XOR: ev.Gates(); break;
    case QZ_SCHMITT: ev.Schmitt(); break;
    case QZ_SRFLOP: ev.SRflop(); break;
    case QZ_DFLOP: ev.Dflop(); break;
    case QZ_AMP: ev.Amp(); break;
    case QZ_OTA: ev.Ota(); break;
    case QZ_VARISTOR: ev.Varistor(); break;
    case QZ_SWITCHYARD: ev.Switchyard(); break;
    case QZ_MODULATOR: ev.Modulator(); break;
    case QZ_DAC5: ev.Dac5(); break;
    case QZ_COUNTER: ev.Counter(); break;
    case QZ_SAMPLEHOLD: ev.SampleHold(); break;
    case QZ_PHASEDET: ev.PhaseDet(); break;
    case QZ_SPIDAC: ev.SpiDac(); break;
    case QZ_SMBUSDAC: ev.SmbusDac(); break;
    case QZ_TIMER: ev.Timer(); break;
    case QZ_EXTOSC: ev.Extosc(); break;
    case QZ_SERFLOP: ev.Serflop(); break;
    default: break;
    }
    ev.OutputStage();
}

}  // namespace

void QZload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    QZforSlotInstances<sQZinstance>(models, ts, QZstride(NloadThreads),
                                    [&](sQZinstance* q) { LoadOne(ckt, q, ts); });
}

}  // namespace SPICE_NS
