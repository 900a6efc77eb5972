// The KXR5200 controller: a two-phase controller with a light-load mode, pulse skipping
// with blanking, a slope-compensation ramp and a ramp current output.
#include "spice/precision.h"

#include "spice/dev/cosim/cosimdefs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace SPICE_NS {

namespace {

using State = sKXR5200state;

// Drives two gate pairs, 0/1 and 2/3, from a clock, comparators and a quadratic ramp. Evaluation
// works on a copy of the stored state: a clock edge sets the commands, the levels between edges
// let the comparators change them, and a common on-delay turns them into drives. A comparator
// already tripped at its first check sets skipNext, which swaps the phase at the next rising edge
// unless it is cleared before. The walks for step control, convergence and acceptance share this
// evaluation, and load injects the stored result.
void On(State& s, int on, int off) {
    s.command[on] = 1;
    s.command[off] = 0;
}

}  // namespace

void KXR5200init(sCOSIMinstance* inst) { inst->state = std::calloc(1, sizeof(State)); }

void KXR5200load(sCOSIMmodel* model, sCKTcircuit* ckt) {
    for (sGENinstance* g = model->GENinstances; g; g = g->GENnextInstance) {
        auto* c = static_cast<sCOSIMinstance*>(g);
        const State& s = *static_cast<const State*>(c->state);
        COSIMinjectDrives(ckt, c, s.drive);
        // The ramp current out of node 11.
        const Real i = (s.phase ? s.rampValue + 2.6662 : 2.228 - s.rampValue) * 1e-3;
        ckt->CKTrhs[c->Node(11)] += i;
        ckt->CKTrhs[c->Node(32)] -= i;
    }
}

void KXR5200evaluate(sCOSIMinstance* inst, sCKTcircuit* ckt, State* next) {
    const State& A = *static_cast<const State*>(inst->state);
    State& S = *next;
    S = A;
    auto Vr = [&](int k) { return COSIMvr(ckt, inst, k); };
    if (Vr(1) < 0.5) {
        // Everything is cleared, times and phase included, so a clock that is high when run
        // returns is seen as a rising edge.
        std::memset(&S, 0, sizeof S);
        return;
    }
    const Real te = COSIMeventTime(ckt);
    const bool clock = Vr(2) > 0.5;
    S.clockLevel = clock;
    Real a = Vr(4);
    const Real b = Vr(18);
    const Real s = Vr(8);
    const Real r9 = Vr(9);
    const Real f = Vr(7);
    const Real e = std::max(Vr(5), Real(0.0));
    // Only rising edges set clockTime, so this is the time since the last one, during the low half
    // of the clock as well.
    const Real el = COSIMelapsed(ckt, A.clockTime);
    const Real k = 333333.0 * r9;
    // The ramp grows with the square of time: r9 = 1 and el = 1 us give k x el = 0.333 and w =
    // 0.133.
    const Real w = 1.2 * (k * el) * (k * el);

    if (clock && !A.clockLevel) {
        // Rising clock edge.
        S.clockTime = te;
        // The phase must change before the commands and the light-load choice below, which both
        // depend on it.
        if (A.skipNext) {
            S.phase = !S.phase;
            S.skipNext = 0;
        }
        const Real g = Vr(6), p16 = Vr(16), p17 = Vr(17);
        uint8_t L = 1;
        if (b >= 0.8) {
            // The light-load flag needs one input below 85 percent of the other: in phase 1 with
            // p17 = 10, p16 must be under 8.5.
            if (g <= 0.5) L = 0;
            else L = S.phase ? uint8_t(0.85 * p17 > p16) : uint8_t(0.85 * p16 > p17);
        }
        S.lightLoad = L;
        if (S.phase) {
            // With input 3 at or below 3.6, a count of 0 turns command 1 on instead of 0. The
            // count then runs 1, 2, 3, 0, so this happens in one of four such cycles.
            if (S.cycleCount != 0 || Vr(3) > 3.6) {
                On(S, 0, 1);
                S.cycleCount = (S.cycleCount + 1) % 4;
            } else {
                On(S, 1, 0);
                S.cycleCount = 1;
            }
            if (!L || a - 1.5 > 8.33 * s) On(S, 2, 3);
        } else {
            if (S.cycleCount == 0 && Vr(10) <= 3.6) {
                On(S, 2, 3);
                S.cycleCount = 1;
            } else {
                On(S, 3, 2);
                S.cycleCount = (S.cycleCount + 1) % 4;
            }
            // Under light load command 1 turns on only if command 0 was still on.
            if (S.command[0] || !L) On(S, 1, 0);
        }
        // Must be saved before the next statement clears blanked.
        S.blankedPrev = S.blanked;
        S.senseArmed = S.rampDone = S.skipNext = S.blanked = 0;
    } else if (!clock && A.clockLevel) {
        // Falling clock edge.
        if (S.phase) {
            // Still on here means the comparator did not end the pulse, so the clock does, and the
            // ramp reached so far is kept for the output current.
            if (S.command[2]) {
                S.rampValue = w;
                On(S, 3, 2);
            }
        } else {
            if (S.command[1]) {
                S.rampValue = w;
                S.command[1] = 0;
            }
            // Under light load command 0 is left for the comparator to turn on.
            if (!S.lightLoad) S.command[0] = 1;
        }
    } else if (clock) {
        // Clock high without an edge.
        const Real T = 1.0 / (3999996.0 * r9);
        const Real blank = 1e-6 / r9;
        // Ends the substitute pulse begun at count 0 after T, which is 250 ns at r9 = 1. A normal
        // cycle at count 1 already has these commands.
        if (S.cycleCount == 1 && el >= T) {
            if (S.phase) On(S, 0, 1);
            else On(S, 3, 2);
        }
        const bool hi = b > 0.8;
        if (S.phase) {
            // Lowers a while e is small, fading linearly to nothing at 0.55: e = 0 takes off 0.83
            // and e = 0.275 takes off 0.415.
            if (hi && e < 0.55) a += -0.83 * (1.0 - 1.8181818181818181 * e);
            if (S.skipNext) {
                if (el >= blank) {
                    // Two stages: the first pass beyond the blanking time switches to command 1,
                    // and a further T + 45 ns later the comparison below may switch back.
                    if (!S.blanked) {
                        S.blanked = 1;
                        On(S, 1, 0);
                    } else if (el >= T + 4.5e-8 + blank) {
                        S.rampDone = 1;
                        const Real u = -1.2 * (k * (el - 1e-6)) * (k * (el - 1e-6));
                        const bool q = a - 1.4 >= -9.2 * s + u;
                        // A trip at the first check cancels the pending phase change; a later one
                        // only switches the pair.
                        if (!A.rampDone && q) S.skipNext = 0;
                        if (q) On(S, 0, 1);
                    }
                }
            } else if (el >= T + 4.5e-8) {
                S.senseArmed = 1;
                const bool q = 8.33 * s + w >= a - 1.5;
                // The stored flag marks the first comparison of this interval, so a trip found
                // there means the threshold was already passed.
                if (!A.senseArmed && q) S.skipNext = 1;
                else if (S.blankedPrev && q && S.command[2] && 3.0 * T + 4.5e-8 >= el)
                    S.skipNext = 1;
                if (S.command[2] && q) {
                    S.rampValue = w;
                    On(S, 3, 2);
                    // With b above 0.8, light load cancels the phase change just requested.
                    if (S.lightLoad && hi) S.skipNext = 0;
                } else if (!S.command[2] && S.lightLoad && f < 0.0) {
                    S.command[3] = 0;
                    if (S.lightLoad && hi) S.skipNext = 0;
                }
            }
        } else {
            // Same fade as in phase 1 but ending at e = 0.25: e = 0.125 takes off 0.207.
            if (hi && e < 0.25) a += -0.414 * (1.0 - 4.0 * e);
            if (!S.skipNext) {
                if (el >= T + 4.5e-8) {
                    S.senseArmed = 1;
                    const Real v = -9.2 * s - w;
                    const bool q = a - 1.4 >= v;
                    if (!A.senseArmed && q) S.skipNext = 1;
                    else if (S.blankedPrev && q && S.command[0] && 3.0 * T + 4.5e-8 >= el)
                        S.skipNext = 1;
                    if (S.lightLoad) {
                        if (q) S.command[0] = 1;
                        if (q || s > 0.0) {
                            // The ramp is captured only while command 1 is still on; later passes
                            // would otherwise overwrite it with a larger value.
                            if (S.command[1]) S.rampValue = w;
                            S.command[1] = 0;
                        }
                    } else if (S.command[1] && q) {
                        S.rampValue = w;
                        On(S, 0, 1);
                    }
                }
            } else if (el >= blank) {
                if (S.blanked) {
                    if (el >= T + 4.5e-8 + blank) {
                        S.rampDone = 1;
                        const bool q =
                            8.33 * s + 1.2 * (k * (el - 1e-6)) * (k * (el - 1e-6)) >= a - 1.5;
                        // Mirrors phase 1: a trip at the first check after blanking keeps the
                        // present phase.
                        if (!A.rampDone && q) S.skipNext = 0;
                        if (q) On(S, 3, 2);
                    }
                } else {
                    S.blanked = 1;
                    On(S, 2, 3);
                }
            }
        }
    } else if (S.lightLoad) {
        // Clock low without an edge, light load.
        if (!S.phase) {
            // Skipped once command 0 is on and command 1 is off, since nothing is left to switch.
            if (S.command[1] || !S.command[0]) {
                const bool q = a - 1.4 >= w;
                if (q) S.command[0] = 1;
                if (q || s > 0.0) S.command[1] = 0;
            }
        } else if (f < 0.0) {
            S.command[3] = 0;
        }
    }

    // Gate drives after their on-delays.
    for (int j = 0; j < 4; j++) {
        // Runs after all the rules, so the delay starts only for a command that ends the
        // evaluation on and was off in the stored state.
        if (S.command[j] && !A.command[j]) S.onTime[j] = te;
        S.drive[j] = S.command[j] && COSIMelapsed(ckt, S.onTime[j]) >= 4.5e-8;
    }
}

// Returns true on a difference. Changes in rampValue, cycleCount, blankedPrev or the times alone
// are not counted.
bool KXR5200stateCompare(const State& s, const State& a) {
    return std::memcmp(s.drive, a.drive, sizeof s.drive) != 0 ||
           std::memcmp(s.command, a.command, sizeof s.command) != 0 ||
           s.clockLevel != a.clockLevel || s.phase != a.phase || s.senseArmed != a.senseArmed ||
           s.rampDone != a.rampDone || s.skipNext != a.skipNext || s.lightLoad != a.lightLoad ||
           s.blanked != a.blanked;
}

void KXR5200trunc(sCOSIMmodel* model, sCKTcircuit* ckt, Real* step) {
    COSIMtruncWalk<State>(model, ckt, step, KXR5200evaluate, KXR5200stateCompare);
}

void KXR5200convTest(sCOSIMmodel* model, sCKTcircuit* ckt, sQZthreadState* ts) {
    COSIMconvWalk<State>(model, ckt, ts, KXR5200evaluate, KXR5200stateCompare);
}

void KXR5200accept(sCKTcircuit* ckt, sCOSIMmodel* model) {
    COSIMacceptWalk<State>(model, ckt, KXR5200evaluate);
}

}  // namespace SPICE_NS
