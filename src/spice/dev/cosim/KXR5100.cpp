// The KXR5100 controller: a full-bridge controller with a soft-start, an early-trip sense
// comparator, three modes set by its output and input voltages, and on-delayed gate drives.
#include "spice/precision.h"

#include "spice/dev/cosim/cosimdefs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace SPICE_NS {

namespace {

using State = sKXR5100state;

// Computes four gate drives from node voltages and the stored state. Evaluation copies that state,
// applies run reset, clock edge or comparator rules, then soft start, then on-delays, and finally
// picks the mode; later stages override earlier ones, so their order matters. It writes only the
// next state, which lets the step-control, convergence and accept walks share it. Edges and
// first-time events are found by comparing with the stored state. Commands 0 and 1 are never on
// together, nor are 2 and 3.
void Commands(State& s, int a, int b, int c, int d) {
    s.command[0] = uint8_t(a);
    s.command[1] = uint8_t(b);
    s.command[2] = uint8_t(c);
    s.command[3] = uint8_t(d);
}

// The reset of the run input and of a mode change: the times, the sense arming and the mode
// stay.
void Reset(State& s) {
    std::memset(s.drive, 0, sizeof s.drive);
    std::memset(s.command, 0, sizeof s.command);
    // With clockLevel cleared, a clock that is already high when operation resumes is taken as a
    // rising edge.
    s.clockLevel = s.phase = s.earlyTrip = s.runHigh = s.forceToggle = s.reverseSeen = 0;
    s.cycleCount = 0;
    s.lowHeadroom = 0;
}

}  // namespace

// The zeroed state means mode 0, phase 0 and no drive on.
void KXR5100init(sCOSIMinstance* inst) { inst->state = std::calloc(1, sizeof(State)); }

void KXR5100load(sCOSIMmodel* model, sCKTcircuit* ckt) {
    for (sGENinstance* g = model->GENinstances; g; g = g->GENnextInstance) {
        auto* c = static_cast<sCOSIMinstance*>(g);
        COSIMinjectDrives(ckt, c, static_cast<State*>(c->state)->drive);
    }
}

void KXR5100evaluate(sCOSIMinstance* inst, sCKTcircuit* ckt, State* next) {
    const State& A = *static_cast<const State*>(inst->state);
    State& S = *next;
    S = A;
    const Real te = COSIMeventTime(ckt);
    auto Vr = [&](int k) { return COSIMvr(ckt, inst, k); };
    auto el = [&](Real since) { return COSIMelapsed(ckt, since); };

    // Inputs.
    const Real run = Vr(1);
    const bool clock = Vr(2) > 0.5;
    const Real r3 = Vr(3);
    Real c = Vr(4);
    // Kept unclamped, because the 1.2, 1.1 and 1.05 thresholds below test the raw input rather
    // than the soft-start limit.
    const Real c4 = Vr(4);
    const Real soft = Vr(5);
    const Real out = Vr(6);
    const Real sense =
        10.8 * (ckt->CKTrhsOld[inst->Node(8)] - ckt->CKTrhsOld[inst->Node(7)]);
    const Real vin = Vr(10);
    // Soft start caps c in proportion to soft, with a floor of 0.8 on the cap: soft = 0.28 caps it
    // at 1.2, while soft = 0.1 would give 0.43 and so caps it at 0.8.
    if (soft < 0.56 && Vr(9) > 2.4) c = std::min(std::max(Real(2.4) * soft / 0.56, Real(0.8)), c);

    if (run < 0.5) {
        Reset(S);
    } else {
        S.clockLevel = clock;
        if (clock && !A.clockLevel) {
            // Rising clock edge.
            S.clockTime = te;
            // The phase changes only if the cycle before had an early trip; otherwise the same
            // phase repeats. This has to precede the commands, which depend on the phase.
            if (A.earlyTrip) {
                S.phase = !S.phase;
                S.earlyTrip = S.lowHeadroom = S.reverseSeen = 0;
            }
            if (S.phase) {
                if (S.mode == 1 && S.lowHeadroom) Commands(S, 0, 1, 0, 0);
                else Commands(S, 1, 0, 1, 0);
            } else {
                Commands(S, 0, 1, 0, 1);
            }
            S.senseArmed = S.reverseSeen = 0;
        } else if (!clock && A.clockLevel) {
            // Falling clock edge.
            S.clockTime = te;
            if (!S.phase) {
                // Reads reverseSeen from the high interval just ended, so the clearing below must
                // stay after it.
                if (S.mode == 1) Commands(S, S.reverseSeen ? 0 : 1, 0, 0, 1);
                else Commands(S, 1, 0, 0, 1);
            } else if (S.mode == 0) {
                Commands(S, 1, 0, 0, 1);
            } else if (S.mode == 1) {
                if (S.lowHeadroom) Commands(S, 0, 1, 0, 0);
                else if (S.command[2]) Commands(S, 1, 0, 0, 1);
                else Commands(S, 0, 1, 0, 0);
            }
            S.senseArmed = S.reverseSeen = 0;
            if (!(S.lowHeadroom && S.phase)) {
                const int was = S.cycleCount++;
                // The count before the increment is tested, so the tenth counted falling edge (was
                // = 9) swaps one pair and starts over. Edges in phase 1 with low headroom are not
                // counted.
                if (was >= 9) {
                    S.cycleCount = 0;
                    if (S.phase) {
                        S.command[0] = 0;
                        S.command[1] = 1;
                    } else {
                        S.command[2] = 1;
                        S.command[3] = 0;
                    }
                }
            }
        } else if (clock) {
            // Clock high without an edge: the sense comparator.
            const Real p = r3 > 0.0 ? Real(5.0 / 9.0) * r3 * r3 : Real(0.0);
            const Real e = el(S.clockTime);
            auto clearPhaseRule = [&](bool extra) {
                S.senseArmed = 1;
                // Trips when sense >= 0.7 - c - p: with c = 1.2 and p = 0.2, from -0.7 upward.
                const Real q = c + p + sense - 0.7;
                // An early trip means the threshold was already passed at the first comparison of
                // this clock-high interval. Testing the stored flag keeps repeated evaluations of
                // one time point consistent.
                if (!A.senseArmed && q >= 0.0) {
                    S.earlyTrip = 1;
                    if (extra && c4 < 1.2) S.command[3] = 0;
                }
                if (q >= 0.0) {
                    S.command[0] = 1;
                    S.command[1] = 0;
                }
                if (extra && sense > 0.05) S.command[1] = 0;
            };
            auto setPhaseRule = [&]() {
                S.senseArmed = 1;
                // Trips when sense >= c - p - 0.75: with c = 1.2 and p = 0.2, from 0.25 upward.
                const Real q = p + sense - c + 0.75;
                if (!A.senseArmed && q >= 0.0) S.earlyTrip = 1;
                if (q >= 0.0) {
                    S.command[2] = 0;
                    S.command[3] = S.mode == 2 ? uint8_t(c4 > 1.2) : uint8_t(1);
                }
            };
            if (!S.phase) {
                if (S.mode == 2) {
                    // The sense input is ignored for the first 260 ns after the edge.
                    if (e >= 2.6e-7) clearPhaseRule(true);
                } else if (S.mode == 0) {
                    if (e >= 2.6e-7) clearPhaseRule(false);
                } else {
                    if (e >= 1.8e-7) {
                        // Latched for the rest of the interval: command 1 stays off even if sense
                        // drops again, and the falling edge then leaves command 0 off too.
                        if (sense > -0.15) S.reverseSeen = 1;
                        if (S.reverseSeen) S.command[1] = 0;
                    }
                    if (e >= 4.4e-7) {
                        clearPhaseRule(false);
                        if (sense > 0.0) S.command[1] = 0;
                    }
                }
            } else if (S.mode != 1) {
                if (e >= 2.8e-7) setPhaseRule();
            } else {
                const uint8_t was = S.lowHeadroom;
                // Hysteresis: the flag sets below 1.05 and clears above 1.1, so at 1.07 it keeps
                // its value.
                if (was && c4 > 1.1) S.lowHeadroom = 0;
                else if (!was && c4 < 1.05) S.lowHeadroom = 1;
                if (S.lowHeadroom && !was) {
                    Commands(S, 0, 1, 0, 0);
                    S.cycleCount = 0;
                } else if (!S.lowHeadroom && !was && A.drive[2] && A.command[2] && e >= 2.8e-7) {
                    setPhaseRule();
                }
            }
        }

        // Soft start.
        S.runHigh = soft > 0.86;
        if (A.runHigh && !S.runHigh) {
            if (S.phase) {
                S.command[0] = 1;
                S.command[1] = 0;
            } else {
                S.command[2] = 0;
                S.command[3] = 1;
            }
        } else if (!A.runHigh && S.runHigh) {
            // Crossing 0.86 upward starts forced switching, which replaces the clock's commands
            // for as long as soft stays above that level.
            S.phase = 0;
            S.forceToggle = 0;
            Commands(S, 0, 1, 0, 1);
            S.toggleTime = te;
            S.lowHeadroom = 0;
        } else if (S.runHigh) {
            // At least 260 ns must pass between toggles, so a sense value staying above 1.3 cannot
            // flip the pairs at every evaluation.
            if (el(S.toggleTime) >= 2.6e-7 && sense >= 1.3) {
                S.forceToggle = !S.forceToggle;
                S.toggleTime = te;
            }
            if (S.forceToggle) Commands(S, 1, 0, 1, 0);
            else Commands(S, 0, 1, 0, 1);
            S.lowHeadroom = 0;
        }

        // Gate drives follow their commands after the on-delays; turn-off is immediate.
        for (int k = 0; k < 4; k++) {
            // Command 1 waits 260 ns in mode 1, phase 0; the other cases wait 80 ns.
            const Real delay = (k == 1 && S.mode == 1 && !S.phase) ? 2.6e-7 : 8e-8;
            // The time is stamped only on an off-to-on change against the stored state, so a
            // command that stays on does not restart its delay.
            if (S.command[k] && !A.command[k]) S.onTime[k] = te;
            S.drive[k] = S.command[k] && el(S.onTime[k]) >= delay;
        }
    }

    // The mode from the output and input voltages; a change resets.
    const int mode = out < 0.8 ? 0 : (vin - 0.8 > out ? 1 : 2);
    if (mode != A.mode) {
        // Comes last, so it also wipes the drives just computed. It runs with the run input low
        // too, which keeps the mode current.
        Reset(S);
        S.mode = mode;
    }
}

// Returns true when the states differ. A change in phase, earlyTrip, cycleCount or the times alone
// does not count.
bool KXR5100stateCompare(const State& s, const State& a) {
    return std::memcmp(s.drive, a.drive, sizeof s.drive) != 0 ||
           std::memcmp(s.command, a.command, sizeof s.command) != 0 ||
           s.clockLevel != a.clockLevel || s.senseArmed != a.senseArmed ||
           s.runHigh != a.runHigh || s.forceToggle != a.forceToggle ||
           s.reverseSeen != a.reverseSeen || s.mode != a.mode || s.lowHeadroom != a.lowHeadroom;
}

void KXR5100trunc(sCOSIMmodel* model, sCKTcircuit* ckt, Real* step) {
    COSIMtruncWalk<State>(model, ckt, step, KXR5100evaluate, KXR5100stateCompare);
}

void KXR5100convTest(sCOSIMmodel* model, sCKTcircuit* ckt, sQZthreadState* ts) {
    COSIMconvWalk<State>(model, ckt, ts, KXR5100evaluate, KXR5100stateCompare);
}

void KXR5100accept(sCKTcircuit* ckt, sCOSIMmodel* model) {
    COSIMacceptWalk<State>(model, ckt, KXR5100evaluate);
}

}  // namespace SPICE_NS
