// The charge-expression capacitor family (C cards with "q="): the charge is an expression of
// the device voltage "x" and of other circuit quantities; dQ/dx is the small-signal
// capacitance.
//
// Files: nlcparm.cpp (table, setters, the warnings of the ordinary capacitor's parameters),
// nlcsetup.cpp (setup and the core's topology queries), nlcload.cpp (load and truncation),
// nlcac.cpp (AC load), nlcquery.cpp (outputs, initial conditions, destroy), nlcinfo.cpp (the
// descriptor).
//
// Every instance shares the one model "!NLC", which has no parameters.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/devsup/devparm.h"

#include <array>
#include <cstdint>

namespace SPICE_NS {

struct sINPparseTree;

// Instance given word (NLCflags).
enum : uint32_t {
    NLC_IC_GIVEN = 0x1,
    NLC_M_GIVEN = 0x2,
    NLC_Q_GIVEN = 0x4,
    NLC_PREPARED = 0x8,  // the expression has its derivatives and conversions
};

// State slots from GENstate.
enum : int {
    NLCvolt = 0,    // the device voltage x of the last load, volts
    NLCcharge = 1,  // the charge, coulombs
    NLCccap = 2,    // its current, amperes
    NLCnumStates = 3,
};

// Stamp cache entries one instance needs.
constexpr int kNLCstampEntries = 3;

struct sNLCinstance : sGENinstance {
    Real* NLCnegPosPtr;  // (n-,n+)
    Real* NLCposNegPtr;  // (n+,n-)
    Real* NLCposPosPtr;  // (n+,n+)
    Real* NLCnegNegPtr;  // (n-,n-)
    sINPparseTree* NLCtree;  // the charge expression (owned)
    Real NLCinitCond;        // V, "ic"
    Real NLCm;               // multiplicity
    Real NLCcap;             // F, dQ/dx of the last evaluation (per device)
    Real NLCi;               // A, companion current of the last load (per device)
    Real NLCg;               // S, companion conductance of the last load (per device)
    int NLCxIndex;           // position of "x" among the variables, -1 when absent
    int NLCposIndex;         // position of V(n+), -1 when absent
    int NLCnegIndex;         // position of V(n-), -1 when absent
    uint32_t NLCflags;

    int posNode() const { return GENnode[0]; }
    int negNode() const { return GENnode[1]; }
};

struct sNLCmodel : sGENmodel {};

constexpr int kNLCnumParms = 23;
extern const std::array<sIFparm, kNLCnumParms> NLCpTable;

extern sDeviceInfo NLCinfo;

bool NLCnonlinear(sGENmodel* models);
int NLCparam(int id, uIFvalue* value, sGENinstance* inst);
void NLCsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates);
void NLCload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void NLCtrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void NLCacLoad(sGENmodel* models, sCKTcircuit* ckt);
void NLCdestroy(sGENmodel** models);
void NLCgetic(sGENmodel* models, sCKTcircuit* ckt);

Real NLCCurrent(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex NLCcplxCurrent(sCKTcircuit* ckt, sGENinstance* inst);
Real NLCVoltage(sCKTcircuit* ckt, sGENinstance* inst);

// Logs that the named parameter of the ordinary capacitor has no effect here.
void NLCwarn(const char* name);

// Evaluation: the variable values of the expression (x given, node voltages and currents
// from the present solution) into vals, one per variable. A special quantity other than
// "time", "temp" and "x" ends the run.
void NLCvariableValues(sCKTcircuit* ckt, const sNLCinstance* c, Real x, Real* vals);

// Dangling-node services: false when an expression of an instance names the node; an
// instance about to be removed is forgotten by every expression that names it. True when the
// instance is not a charge-defined capacitor.
bool NotMentionedInNLC(sCKTcircuit* ckt, int node);
void RemoveInstanceFromNLC(sCKTcircuit* ckt, sGENinstance* inst);
bool IsNotNLC(sCKTcircuit* ckt, sGENinstance* inst);

}  // namespace SPICE_NS
