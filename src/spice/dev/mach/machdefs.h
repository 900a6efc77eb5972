// The state-machine family (.mach ... .endmach blocks): records and operations.
//
// A machine has no card letter and no terminals. Every block with at least one output becomes
// an instance named "Machine" of the deck's single model "Machine". The state changes only at
// accepted time points; truncation and the convergence test look ahead and shorten the step
// so that a pending transition is taken close to the moment its rule turns true.
//
// Files: machload.cpp (rules, load, acceptance, truncation, convergence test, destroy),
// machinfo.cpp (the descriptor).
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"

namespace SPICE_NS {

struct sINPparseTree;

// Most states, rules and outputs one machine holds.
constexpr int kMachineMaxEntries = 511;

struct sMachineState {
    char* name;  // owned by the instance
    Real value;
};

struct sMachineRule {
    sINPparseTree* expression;  // on the trash list
    sMachineState* oldState;    // null for "*": any state
    sMachineState* newState;
};

struct sMachineOutput {
    int node;    // current flows into this node
    int node2;   // and out of this one; 0 for ground
    sINPparseTree* expression;  // on the trash list
    Real value;  // A, the present output current
};

struct sMachineInstance : sGENinstance {
    // The present state: an index into MACHstates. It lives where other families keep their
    // state-vector index (GENstate); MACHpresent names it.
    int& MACHpresent() { return GENstate; }
    int MACHstateCount;
    int MACHruleCount;
    int MACHoutputCount;
    sMachineState* MACHstates;   // in written order; the first is the initial state
    sMachineRule* MACHrules;     // in evaluation order
    sMachineOutput* MACHoutputs;
    Real MACHtimeTol;            // s
};

struct sMachineModel : sGENmodel {};

extern sDeviceInfo MachineInfo;

// The state of this exact name (first match), or null for "*". An empty, null or unknown
// name stops the run.
sMachineState* LookUpState(sMachineInstance* inst, const char* name);
// Moves every "*" rule ahead of the rules with a named old state, keeping the written order
// within both groups.
void BubbleSortRules(sMachineInstance* inst);
// The index of the state the rules lead to from the present state (the present one when no
// rule fires).
int EvaluateRules(sMachineInstance* inst, sCKTcircuit* ckt);

bool MachineNonlinear(sGENmodel* models);
void MachineLoad(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void MachineTrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void MachineAccept(sCKTcircuit* ckt, sGENmodel* models);
void MachineDestroy(sGENmodel** models);
void MachineConvTest(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);

}  // namespace SPICE_NS
