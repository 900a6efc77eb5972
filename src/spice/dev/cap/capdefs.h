// The capacitor family (C cards without a charge expression): records, tables, operations.
//
// Files: capparm.cpp (tables, setters, queries), capsetup.cpp (setup and temperature),
// capload.cpp (DC/transient load and truncation), capac.cpp (AC load and noise),
// capquery.cpp (outputs, initial conditions, destroy), capinfo.cpp (the descriptor).
//
// The parasitics add no node: Rser, Lser and RLshunt are folded into one Norton equivalent
// at every load (the chain is carried between loads in four state slots), Rpar and Cpar are
// stamped across the terminals.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/devsup/devparm.h"
#include "spice/shared/run/settings.h"

#include <array>
#include <cstdint>

namespace SPICE_NS {

// Instance given word (CAPflags).
enum : uint32_t {
    CAP_CAP_GIVEN = 0x1,
    CAP_IC_GIVEN = 0x2,
    CAP_WIDTH_GIVEN = 0x4,
    CAP_LENGTH_GIVEN = 0x8,
    CAP_RSER_GIVEN = 0x10,
    CAP_LSER_GIVEN = 0x20,
    CAP_RPAR_GIVEN = 0x40,
    CAP_CPAR_GIVEN = 0x80,  // also: a nonzero Cpar is present (setup may create one)
    CAP_RLSHUNT_GIVEN = 0x100,
    CAP_M_GIVEN = 0x200,
    CAP_TEMP_GIVEN = 0x400,
    CAP_TCVEC_GIVEN = 0x800,
    CAP_NOISELESS = 0x1000,
};

// Model given word (CAPmflags).
enum : uint32_t {
    CAP_MOD_CJ = 0x1,
    CAP_MOD_CJSW = 0x2,
    CAP_MOD_DEFW = 0x4,
    CAP_MOD_NARROW = 0x8,
    CAP_MOD_C = 0x10,
    CAP_MOD_TNOM = 0x20,
    CAP_MOD_TABS = 0x40,
    CAP_MOD_TRELLOCAL = 0x80,
    CAP_MOD_TRELGLOBAL = 0x100,
    CAP_MOD_TC1 = 0x200,
    CAP_MOD_TC2 = 0x400,
    CAP_MOD_VC1 = 0x800,
    CAP_MOD_VC2 = 0x1000,
    CAP_MOD_SCALE = 0x2000,
};

// State slots. Setup gives every capacitor a place in the state vectors, a second to one with
// Rser or Lser and a third to one with Cpar or Lser, each family's share of one kind after
// each other in list order, so that a pass over the capacitors reads every vector
// sequentially and only the slots it needs: the charge of C and its current from GENstate
// (the truncation reads these of four vectors), the folded chain from CAPchainState (-1
// without Rser and Lser: the chain of such a capacitor is 0, its voltage the terminal
// voltage), the charges of Cpar and Lser from CAPextraState (-1 for a capacitor with
// neither).
enum : int {
    CAPqcap = 0,   // from GENstate: charge of C, coulombs
    CAPccap = 1,   //   its current, amperes
    CAPchargeStates = 2,
    CAPes = 0,     // from CAPchainState: folded chain: series source, volts
    CAPzs = 1,     //   series impedance, ohms
    CAPgb = 2,     //   branch conductance, siemens
    CAPib = 3,     //   branch current, amperes
    CAPchainStates = 4,
    CAPqpar = 0,   // from CAPextraState: charge of Cpar
    CAPcpar = 1,   //   its current
    CAPflux = 2,   //   flux of Lser, webers (minus Ls x inductor current)
    CAPvflux = 3,  //   its derivative (minus the Lser voltage)
    CAPextraStates = 4,
    CAPnumStates = CAPchargeStates + CAPchainStates + CAPextraStates,
};

// Stamp cache entries one instance needs.
constexpr int kCAPstampEntries = 3;

struct sCAPinstance : sGENinstance {
    // What the passes read, in the lines after the head (the capacitor's walks fetch them
    // ahead): the load of a grounded capacitor reads CAPm to CAPg, of another one up to
    // CAPposNegPtr, the AC load up to CAPcpar, the complex current CAPacOmega to
    // CAPacYvalid, the truncation CAPm to CAPextraState.
    Real CAPm;          // multiplicity
    Real CAPcapac;      // F at the instance temperature (per device, before m)
    Real CAPrser;       // ohm, 0 = absent
    Real CAPlser;       // H, 0 = absent
    Real CAPgpar;       // S, m / Rpar
    Real CAPgleak;      // S, gfarad x C x m without Rpar
    uint32_t CAPflags;
    int CAPchainState;  // the folded chain's slots (GENstate holds those of the charge)
    int CAPextraState;  // the slots of the Cpar charge and the Lser flux
    int CAPtcCount;     // entries of CAPtcVec
    Real* CAPposPosPtr;  // (n+,n+)
    Real CAPi;          // A, companion current of the last load
    Real CAPg;          // S, companion conductance of the last load
    Real* CAPnegNegPtr;  // (n-,n-)
    Real* CAPnegPosPtr;  // (n-,n+)
    Real* CAPposNegPtr;  // (n+,n-)
    // The admittance of the last AC load and the angular frequency it was made for, so that
    // the output of that frequency's currents need not make it again (not valid when that
    // load skipped the instance).
    Real CAPacOmega;
    Real CAPacY[2];
    bool CAPacYvalid;
    Real CAPrpar;       // ohm, 0 = absent
    Real CAPcpar;       // F
    Real CAPgshunt;     // S, m / RLshunt
    Real CAPinitCond;   // V, "ic"
    Real CAPrlshunt;    // ohm across Lser, 0 = absent
    Real CAPlserFloor;  // s: the Lser flux never asks for a step below this
    Real CAPcapNom;     // F after setup's model factor and Cpar move; temp starts from it
    Real CAPwidth;      // m
    Real CAPlength;     // m
    Real CAPtemp;       // K
    Real* CAPtcVec;     // coefficients of dT, dT^2 ... (owned)
    Real CAPvCload;     // V, the capacitor voltage of the last transient load
                        //   of a capacitor with voltage coefficients

    int posNode() const { return GENnode[0]; }
    int negNode() const { return GENnode[1]; }
};

struct sCAPmodel : sGENmodel {
    Real CAPcj;          // F/m^2
    Real CAPcjsw;        // F/m
    Real CAPdefWidth;    // m
    Real CAPnarrow;      // m
    Real CAPc;           // multiplier of a given capacitance (times scale after setup)
    Real CAPtnom;        // K
    Real CAPtabs;        // K
    Real CAPtrelLocal;   // K
    Real CAPtrelGlobal;  // K
    Real CAPtc1;
    Real CAPtc2;
    Real CAPvc1;         // 1/V
    Real CAPvc2;         // 1/V^2
    Real CAPscale;
    int CAPhasVc;        // set by temp when vc1 or vc2 is nonzero
    uint32_t CAPmflags;
};

// Whether the capacitor has slots from CAPextraState: a Cpar (after setup's move) or an
// Lser.
inline bool CAPhasExtraStates(const sCAPinstance* c) {
    return (c->CAPflags & CAP_CPAR_GIVEN) || c->CAPlser != 0.0;
}
// Whether it has a chain in the state vectors (from CAPchainState): an Rser or an Lser.
inline bool CAPhasChain(const sCAPinstance* c) {
    return c->CAPrser != 0.0 || c->CAPlser != 0.0;
}

constexpr int kCAPnumParms = 22;
constexpr int kCAPnumModParms = 16;
extern const std::array<sIFparm, kCAPnumParms> CAPpTable;
extern const std::array<sIFparm, kCAPnumModParms> CAPmPTable;
extern const sDEVparmTable<sCAPinstance, uint32_t> CAPparms;
extern const sDEVparmTable<sCAPmodel, uint32_t> CAPmParms;

extern sDeviceInfo CAPinfo;

int CAPparam(int id, uIFvalue* value, sGENinstance* inst);
int CAPmParam(int id, uIFvalue* value, sGENmodel* model);
int CAPask(sGENinstance* inst, int id, uIFvalue* value);
int CAPmAsk(sGENmodel* model, int id, uIFvalue* value);

void CAPsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates);
void CAPtemp(sGENmodel* models, sCKTcircuit* ckt);
void CAPload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void CAPtrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void CAPaccept(sCKTcircuit* ckt, sGENmodel* models);
void CAPacLoad(sGENmodel* models, sCKTcircuit* ckt);
int CAPnoise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* totalDensity);
void CAPgetic(sGENmodel* models, sCKTcircuit* ckt);
void CAPdestroy(sGENmodel** models);

Real CAPcurrentSense(sCKTcircuit* ckt, sGENinstance* inst);
Real CAPcurrent(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex CAPcplxCurrent(sCKTcircuit* ckt, sGENinstance* inst);
Real CAPvoltage(sCKTcircuit* ckt, sGENinstance* inst);
Real CAPiserLoss(sCKTcircuit* ckt, sGENinstance* inst);
Real CAPvserLoss(sCKTcircuit* ckt, sGENinstance* inst);
Real CAPiparLoss(sCKTcircuit* ckt, sGENinstance* inst);
Real CAPenergy(sCKTcircuit* ckt, sGENinstance* inst);

// The small-signal admittance of the whole instance at angular frequency w; with guard the
// series branch counts 0 when w C is 0 (the AC load), without it not (the complex current).
sIFcomplex CAPadmittance(const sCAPinstance* c, Real w, bool guard);

// Moves on whenever a capacitor's or a capacitor model's parameters may have changed
// (setters, setup, temperature), so that arrays made of the records are made again.
extern uint64_t CAPchangeCount;
inline void CAPchanged() { CAPchangeCount++; }

// The companion conductance of a capacitor above 1000 F is held at 1/gmin; with a gmin
// that is not positive, 1e-12 S stands in for it.
Real CAPmaxCompanionConductance(const sCKTcircuit* ckt);

// CKTterr with a floor: never proposes a step below `floor` (the core's, cktterr.cpp).
void CKTterrII(int qcap, sCKTcircuit* ckt, Real* step, Real floor);

// True when a capacitor has a non-zero initial condition.
bool GotNonZeroCapacitorIC(sCKTcircuit* ckt);

}  // namespace SPICE_NS
