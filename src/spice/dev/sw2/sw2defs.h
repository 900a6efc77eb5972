// The smooth voltage-controlled switch family (S cards with a level-2 sw/vswitch model):
// records, parameter tables and operations.
//
// The switch carries I = ilimit tanh(a Vsw) from n- through the switch to n+, with
// Vsw = V(n-) - V(n+) and a(u) = exp(K1 atan(u) + K0), u = (Vc - vt)/vh, running from
// 1/(roff ilimit) to 1/(ron ilimit): its small-signal conductance a ilimit runs from 1/roff
// to 1/ron as the control voltage rises through vt. It may conduct one way only (above
// vser) and start quadratically over a region epsilon; it has no state of its own.
//
// Files: sw2parm.cpp (tables, setters, queries), sw2setup.cpp (model defaults, elements),
// sw2load.cpp (the switch law, load, truncation, accept, AC load), sw2noise.cpp,
// sw2query.cpp (outputs, destroy), sw2info.cpp (the descriptor).
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/devsup/devparm.h"

#include <array>
#include <cstdint>

namespace SPICE_NS {

// Model given word (SW2mflags).
enum : uint16_t {
    SW2_MOD_VT = 0x1,
    SW2_MOD_VH = 0x2,
    SW2_MOD_RON = 0x4,
    SW2_MOD_ROFF = 0x8,
    SW2_MOD_VSER = 0x10,
    SW2_MOD_ILIMIT = 0x20,
    SW2_MOD_NOISELESS = 0x40,
    SW2_MOD_ONEWAY = 0x80,
    SW2_MOD_EPSILON = 0x100,
};

// Instance flag byte.
enum : uint8_t {
    SW2_OFF = 0x1,  // the initial-fix load starts from a control voltage far below vt
};

// State slots of an instance: the voltages of the last load.
enum {
    SW2vc = 0,
    SW2vsw = 1,
    SW2numStates = 2,
};

constexpr int kSW2stampEntries = 5;

struct sSW2instance : sGENinstance {
    Real* SW2posPosPtr;  // (n+,n+)
    Real* SW2negPosPtr;  // (n-,n+)
    Real* SW2posNegPtr;  // (n+,n-)
    Real* SW2negNegPtr;  // (n-,n-)
    Real SW2mtol;        // time-step tolerance factor; 0: no step control
    Real* SW2posCtrlPosPtr;  // (n+,nc+)
    Real* SW2posCtrlNegPtr;  // (n+,nc-)
    Real* SW2negCtrlPosPtr;  // (n-,nc+)
    Real* SW2negCtrlNegPtr;  // (n-,nc-)
    Real SW2g;           // S, dI/dVsw of the last load plus gmin
    Real SW2gm;          // S, dI/dVc of the last load
    Real SW2j;           // A, g Vsw + gm Vc - I of the last load (without gmin)
    Real SW2a;           // 1/V, the factor a of the last evaluation (0 while blocking)
    Real SW2aAccepted;   // a at the last accepted point
    Real SW2x0;          // V, offset of the tanh joined to the quadratic start
    uint8_t SW2flags;

    int posNode() const { return GENnode[0]; }
    int negNode() const { return GENnode[1]; }
    int ctrlPosNode() const { return GENnode[2]; }
    int ctrlNegNode() const { return GENnode[3]; }
};

struct sSW2model : sGENmodel {
    Real SW2ron;      // ohm
    Real SW2roff;     // ohm
    Real SW2vt;       // V
    Real SW2vh;       // V, width of the transition (made positive by setup)
    Real SW2vser;     // V
    Real SW2ilimit;   // A
    Real SW2epsilon;  // V
    Real SW2K1;       // ln a = K1 atan(u) + K0
    Real SW2K0;
    uint16_t SW2mflags;
};

constexpr int kSW2numParms = 2;
constexpr int kSW2numModParms = 10;
extern const std::array<sIFparm, kSW2numParms> SW2pTable;
extern const std::array<sIFparm, kSW2numModParms> SW2mPTable;
extern const sDEVparmTable<sSW2instance, uint8_t> SW2parms;
extern const sDEVparmTable<sSW2model, uint16_t> SW2mParms;

extern sDeviceInfo SW2info;

bool SW2nonlinear(sGENmodel* models);
int SW2param(int id, uIFvalue* value, sGENinstance* inst);
int SW2mParam(int id, uIFvalue* value, sGENmodel* model);
int SW2ask(sGENinstance* inst, int id, uIFvalue* value);
int SW2mAsk(sGENmodel* model, int id, uIFvalue* value);

void SW2setup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates);
void SW2load(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void SW2trunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void SW2accept(sCKTcircuit* ckt, sGENmodel* models);
void SW2acLoad(sGENmodel* models, sCKTcircuit* ckt);
int SW2noise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* totalDensity);
void SW2destroy(sGENmodel** models);

// The switch law: I from n- to n+ with gsw = dI/dVsw and gm = dI/dVc; updates the
// instance's a (and x0 of the quadratic start).
Real SW2eval(sCKTcircuit* ckt, const sSW2model* model, sSW2instance* inst, Real vc, Real vsw,
             Real* gsw, Real* gm);

// Current and voltage are reported from n- to n+.
Real SW2currentSense(sCKTcircuit* ckt, sGENinstance* inst);
Real SW2current(sCKTcircuit* ckt, sGENinstance* inst);
Real SW2voltage(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex SW2cplxCurrent(sCKTcircuit* ckt, sGENinstance* inst);

}  // namespace SPICE_NS
