// The Fowler-Nordheim tunnelling diode: a field-emission current through a thin oxide in
// each direction and the oxide's constant capacitance.
//
// Files: fndparm.cpp (tables, setters), fndsetup.cpp (setup, temperature), fndload.cpp
// (threaded load, truncation, AC load, noise), fndquery.cpp (currents, the "F-N Diodes"
// table, initial conditions, destroy), fndinfo.cpp (the descriptor).
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/devsup/devparm.h"

#include <array>
#include <cstdint>

namespace SPICE_NS {

// Instance flag word.
enum : uint32_t {
    FND_OFF = 0x1,
    FND_TEMP_GIVEN = 0x2,
    FND_IC_GIVEN = 0x4,
    FND_W_GIVEN = 0x8,
    FND_L_GIVEN = 0x10,
    FND_M_GIVEN = 0x20,
    FND_N_GIVEN = 0x40,
};

// Model given bits.
enum : uint16_t {
    FND_MOD_EF = 0x1,
    FND_MOD_ER = 0x2,
    FND_MOD_JF = 0x4,
    FND_MOD_JR = 0x8,
    FND_MOD_L = 0x10,
    FND_MOD_TOX = 0x20,
    FND_MOD_W = 0x40,
    FND_MOD_XW = 0x80,
    FND_MOD_KF = 0x100,
    FND_MOD_AF = 0x200,
    FND_MOD_TNOM = 0x400,
    FND_MOD_TABS = 0x800,
    FND_MOD_TRELLOCAL = 0x1000,
    FND_MOD_TRELGLOBAL = 0x2000,
};

// State slots from GENstate.
enum : int { FNDcharge = 0, FNDchargeCurrent = 1, FNDnumStates = 2 };

struct sFNDinstance : sGENinstance {
    Real* FNDposPosPtr;
    Real* FNDnegNegPtr;
    Real* FNDposNegPtr;
    Real* FNDnegPosPtr;
    uint32_t FNDflags;
    Real FNDtemp;  // K
    Real FNDic;
    Real FNDw;
    Real FNDl;
    Real FNDm;
    Real FNDn;
    Real FNDkFN;   // m area / tox^2
    Real FNDcox;   // m area eps_ox / tox
    Real FNDiFN;   // the junction's last current and conductance
    Real FNDgFN;
    Real FNDgLin;  // the linearisation the current functions read
    Real FNDiLin;

    int posNode() const { return GENnode[0]; }
    int negNode() const { return GENnode[1]; }
};

struct sFNDmodel : sGENmodel {
    uint16_t FNDgiven;
    Real FNDef;   // V/m
    Real FNDer;   // V/m
    Real FNDjf;   // A/V^2
    Real FNDjr;
    Real FNDl;    // m
    Real FNDtox;  // m
    Real FNDw;    // m
    Real FNDxw;   // m
    Real FNDkf;
    Real FNDaf;
    Real FNDtnom;  // K
    Real FNDtabs;  // K
    Real FNDtrelLocal;
    Real FNDtrelGlobal;
};

constexpr int kFNDnumParms = 9;
constexpr int kFNDnumModParms = 16;
extern const std::array<sIFparm, kFNDnumParms> FNDpTable;
extern const std::array<sIFparm, kFNDnumModParms> FNDmPTable;

extern sDeviceInfo FNDinfo;

int FNDparam(int id, uIFvalue* value, sGENinstance* inst);
int FNDmParam(int id, uIFvalue* value, sGENmodel* model);
bool FNDnonlinear(sGENmodel* models);
void FNDsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates);
void FNDtemp(sGENmodel* models, sCKTcircuit* ckt);
void FNDload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void FNDtrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void FNDacLoad(sGENmodel* models, sCKTcircuit* ckt);
int FNDnoise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* totalDensity);
Real FNDCurrentSense(sCKTcircuit* ckt, sGENinstance* inst);
Real FNDCurrent(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex FNDcplxCurrent(sCKTcircuit* ckt, sGENinstance* inst);
Real FNDvoltage(sCKTcircuit* ckt, sGENinstance* inst);
void DumpFNDopPoint(sCKTcircuit* ckt);
void FNDgetic(sGENmodel* models, sCKTcircuit* ckt);
void FNDdestroy(sGENmodel** models);

// The tunnelling current of one element at voltage v, with its slope in *g.
Real FNDtunnelCurrent(const sFNDmodel* model, const sFNDinstance* inst, Real v, Real* g);

}  // namespace SPICE_NS
