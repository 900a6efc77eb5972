// One-time resolution of the device-current variables of an expression tree, and the
// values of a tree's variables at the present iterate.
//
// A variable of kind PT_VAR_CURRENT starts as the text of the reference ("i(v1)"). After
// OneTimeTreeSetupAndConversions it is one of:
//   - PT_VAR_CURRENT with the branch-equation number in `arg` (ref null): reads that entry
//     of the present solution;
//   - PT_VAR_ACCESSOR with the instance in `arg` and its terminal-current function in
//     `ref`: reads the device's current (ZeroCurrentForIngoredDevice for a device that the
//     parser dropped or the topology check removed).
#pragma once

#include "spice/precision.h"

#include "spice/ckt/devdefs.h"
#include "spice/inp/inpptree.h"

namespace SPICE_NS {

struct sCKTcircuit;
struct sGENinstance;

void OneTimeTreeSetupAndConversions(sINPparseTree* tree, const char* instName,
                                    sCKTcircuit* ckt);
void RemoveInstanceFromTree(sINPparseTree* tree, sGENinstance* inst);
void FreeParseTree(sINPparseTree* tree);

// The current of a device that is not in the circuit: always 0.
Real ZeroCurrentForIngoredDevice(sCKTcircuit* ckt, sGENinstance* inst);

// Branch number of a resolved branch-current variable.
int PTbranchOfVariable(const sPTvariable& var);
// Value of a resolved device-current variable.
Real PTdeviceCurrentOfVariable(sCKTcircuit* ckt, const sPTvariable& var);
// Value of a variable of the kind type (PT_VAR_VOLTAGE, PT_VAR_CURRENT or PT_VAR_ACCESSOR)
// that reads the solution sol: a node voltage (0 for a null node), a branch current (both 0
// without a solution) or a device's current.
Real PTsolutionVariable(sCKTcircuit* ckt, const sPTvariable& var, int type, const Real* sol);

// The special quantities one evaluation offers: "time" (seconds), "temp" (degrees Celsius)
// and, with hasX, "x" (the element's own controlling quantity).
struct sPTspecials {
    Real time;
    Real temp;
    Real x;
    bool hasX;
};

// Gathers the values of the tree's variables, in variable order, into vals (numVars reals):
// the solution variables from sol (PTsolutionVariable), the special quantities from
// specials, 0 for anything else. Returns the index of the first variable it could not give
// (a special quantity not offered, or a kind it does not know), else -1. With
// unresolvedCurrentsZero a branch current whose device was never found reads 0.
int PTgatherValues(sCKTcircuit* ckt, const sINPparseTree* tree, const Real* sol,
                   const sPTspecials& specials, Real* vals,
                   bool unresolvedCurrentsZero = false);
// A buffer of at least n reals (n < 1 counts as 1) that belongs to the calling thread, kept
// between evaluations; its contents are the caller's until the thread asks again.
Real* PTthreadValues(int n);

// Evaluates the tree's shared subexpressions, smallest first, so that the root and the
// derivative trees read them.
void PTevalShared(sINPparseTree* tree, Real* vals);

}  // namespace SPICE_NS
