// The co-simulated controller chips: a clocked state machine computed from the circuit's
// node voltages, whose gate-drive outputs are current sources. Each chip is five operations
// (init, load, trunc, accept, convTest) found through COSIMtable by the card's chip name.
//
// The chip's state advances only at accepted time points: every Newton iteration sees the
// outputs that the last accepted state commands, and a state change inside a step longer
// than 2 ns is refused (the truncation cuts the next step, the convergence test refuses the
// point), so switching instants are resolved to 2 ns.
//
// A card has 32 nodes: nodes 1 to 8 are the head's terminals, node 9 sits in the head's
// state field (the kind keeps no states) and nodes 10 to 32 in `node`. Node 32 is the
// chip's reference.
#pragma once

#include "spice/precision.h"

#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"

#include <cstdint>

namespace SPICE_NS {

struct sCOSIMinstance : sGENinstance {
    int node[23];  // card nodes 10 to 32
    void* state;   // the chip's accepted state record (owned)

    // The equation number of card node k (1 to 32).
    int Node(int k) const {
        if (k <= 8) return GENnode[k - 1];
        if (k == 9) return GENstate;
        return node[k - 10];
    }
};

struct sCOSIMmodel;
using COSIMloadFn = void (*)(sCOSIMmodel* model, sCKTcircuit* ckt);
using COSIMtruncFn = void (*)(sCOSIMmodel* model, sCKTcircuit* ckt, Real* step);
using COSIMacceptFn = void (*)(sCKTcircuit* ckt, sCOSIMmodel* model);
using COSIMconvFn = void (*)(sCOSIMmodel* model, sCKTcircuit* ckt, sQZthreadState* ts);

struct sCOSIMmodel : sGENmodel {
    COSIMloadFn load;
    COSIMtruncFn trunc;
    COSIMacceptFn accept;
    COSIMconvFn convTest;
};

struct sCOSIMrow {
    const char* name;
    void (*init)(sCOSIMinstance* inst);
    COSIMloadFn load;
    COSIMtruncFn trunc;
    COSIMacceptFn accept;
    COSIMconvFn convTest;
};
extern const sCOSIMrow COSIMtable[2];

// The event instant of the present point (the middle of the last step) and the time elapsed
// since an event, measured to the middle of the present step.
inline Real COSIMeventTime(const sCKTcircuit* ckt) {
    return ckt->CKTtime - ckt->CKTdeltaOld[0] / 2.0;
}
inline Real COSIMelapsed(const sCKTcircuit* ckt, Real since) {
    return ckt->CKTtime - since + ckt->CKTdelta / 2.0;
}
// Vr(k): card node k against node 32.
inline Real COSIMvr(const sCKTcircuit* ckt, const sCOSIMinstance* c, int k) {
    return ckt->CKTrhsOld[c->Node(k)] - ckt->CKTrhsOld[c->Node(32)];
}
// Drive currents from the drive bytes: +1 mA into a set drive's node, -1 mA into a clear
// one's, the sum out of node 32.
void COSIMinjectDrives(sCKTcircuit* ckt, const sCOSIMinstance* c, const uint8_t drive[4]);
// The step above which a state change is refused.
constexpr Real kCOSIMresolution = 2e-9;

// KXR5100.
struct sKXR5100state {
    uint8_t drive[4];
    uint8_t command[4];
    uint8_t clockLevel, phase, senseArmed, earlyTrip, runHigh, forceToggle, reverseSeen;
    int cycleCount;
    int mode;
    uint8_t lowHeadroom;
    Real toggleTime;
    Real onTime[4];
    Real clockTime;
};
void KXR5100init(sCOSIMinstance* inst);
void KXR5100load(sCOSIMmodel* model, sCKTcircuit* ckt);
void KXR5100evaluate(sCOSIMinstance* inst, sCKTcircuit* ckt, sKXR5100state* next);
bool KXR5100stateCompare(const sKXR5100state& candidate, const sKXR5100state& accepted);
void KXR5100trunc(sCOSIMmodel* model, sCKTcircuit* ckt, Real* step);
void KXR5100convTest(sCOSIMmodel* model, sCKTcircuit* ckt, sQZthreadState* ts);
void KXR5100accept(sCKTcircuit* ckt, sCOSIMmodel* model);

// KXR5200.
struct sKXR5200state {
    uint8_t drive[4];
    uint8_t command[4];
    uint8_t clockLevel, phase, senseArmed, rampDone, skipNext, lightLoad, blanked, blankedPrev;
    int cycleCount;
    Real onTime[4];
    Real clockTime;
    Real rampValue;
};
void KXR5200init(sCOSIMinstance* inst);
void KXR5200load(sCOSIMmodel* model, sCKTcircuit* ckt);
void KXR5200evaluate(sCOSIMinstance* inst, sCKTcircuit* ckt, sKXR5200state* next);
bool KXR5200stateCompare(const sKXR5200state& candidate, const sKXR5200state& accepted);
void KXR5200trunc(sCOSIMmodel* model, sCKTcircuit* ckt, Real* step);
void KXR5200convTest(sCOSIMmodel* model, sCKTcircuit* ckt, sQZthreadState* ts);
void KXR5200accept(sCKTcircuit* ckt, sCOSIMmodel* model);

// The walks every chip shares: trunc, convTest and accept over a model's instances with the
// chip's evaluate and compare.
template <class State, class Evaluate, class Compare>
void COSIMtruncWalk(sCOSIMmodel* model, sCKTcircuit* ckt, Real* step, Evaluate evaluate,
                    Compare differs) {
    if (*step <= kCOSIMresolution) return;
    for (sGENinstance* g = model->GENinstances; g; g = g->GENnextInstance) {
        auto* c = static_cast<sCOSIMinstance*>(g);
        State next;
        evaluate(c, ckt, &next);
        if (differs(next, *static_cast<State*>(c->state))) {
            *step = kCOSIMresolution;
            return;
        }
    }
}

int COSIMstrideIndex(const sQZthreadState* ts);
int COSIMconvThreads();

template <class State, class Evaluate, class Compare>
void COSIMconvWalk(sCOSIMmodel* model, sCKTcircuit* ckt, sQZthreadState* ts, Evaluate evaluate,
                   Compare differs) {
    if (ckt->CKTdeltaOld[0] <= kCOSIMresolution) return;
    const int n = COSIMconvThreads(), k = COSIMstrideIndex(ts) % n;
    int pos = 0;
    for (sGENinstance* g = model->GENinstances; g; g = g->GENnextInstance, pos++) {
        if (pos % n != k) continue;
        if (ckt->CKTnoncon.load(std::memory_order_relaxed) != 0) return;
        auto* c = static_cast<sCOSIMinstance*>(g);
        State next;  // each evaluation keeps its own candidate
        evaluate(c, ckt, &next);
        if (differs(next, *static_cast<State*>(c->state))) {
            ckt->CKTnoncon.fetch_add(1, std::memory_order_relaxed);
            ckt->CKTtroubleElt.store(c, std::memory_order_relaxed);
            return;
        }
    }
}

template <class State, class Evaluate>
void COSIMacceptWalk(sCOSIMmodel* model, sCKTcircuit* ckt, Evaluate evaluate) {
    for (sGENinstance* g = model->GENinstances; g; g = g->GENnextInstance) {
        auto* c = static_cast<sCOSIMinstance*>(g);
        State next;
        evaluate(c, ckt, &next);
        *static_cast<State*>(c->state) = next;
    }
}

extern sDeviceInfo COSIMinfo;

}  // namespace SPICE_NS
