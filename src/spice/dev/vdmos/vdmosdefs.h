// The vertical power MOSFET: a square-law channel with a triode scale, mobility reduction and
// an optional smooth subthreshold region, series resistances, a drain-source shunt, a
// constant gate-source and a bias-dependent gate-drain capacitance, and a body diode from
// source to drain with its own series resistance, charges and breakdown.
//
// Files: vdmosparm.cpp (tables, setters), vdmossetup.cpp (setup, temperature, the
// subthreshold fit), vdmosload.cpp (the threaded load), vdmosquery.cpp (convergence,
// truncation, AC load, currents, the "VDMOSFET Transistors" table, initial conditions,
// clearing of off, destroy), vdmosinfo.cpp (the descriptor and the registration).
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
    VDMOS_OFF = 0x1,
    VDMOS_L_GIVEN = 0x2,
    VDMOS_W_GIVEN = 0x4,
    VDMOS_M_GIVEN = 0x8,
    VDMOS_ICVDS_GIVEN = 0x10,
    VDMOS_ICVGS_GIVEN = 0x20,
    VDMOS_TEMP_GIVEN = 0x40,
};

// Model given bits.
enum : uint32_t {
    VDM_L = 1u << 0, VDM_W = 1u << 1, VDM_RG = 1u << 2, VDM_RDS = 1u << 3, VDM_VTO = 1u << 4,
    VDM_KP = 1u << 5, VDM_PHI = 1u << 6, VDM_LAMBDA = 1u << 7, VDM_RD = 1u << 8,
    VDM_RS = 1u << 9, VDM_CGS = 1u << 10, VDM_IS = 1u << 11, VDM_N = 1u << 12,
    VDM_FC = 1u << 13, VDM_M = 1u << 14, VDM_TNOM = 1u << 15, VDM_KF = 1u << 16,
    VDM_AF = 1u << 17, VDM_EG = 1u << 18, VDM_XTI = 1u << 19, VDM_A = 1u << 20,
    VDM_TYPE = 1u << 21, VDM_ONEWAY = 1u << 22, VDM_MTRIODE = 1u << 23, VDM_CJO = 1u << 24,
    VDM_VJ = 1u << 25, VDM_TT = 1u << 26, VDM_RB = 1u << 27, VDM_CGDMIN = 1u << 28,
    VDM_CGDMAX = 1u << 29, VDM_VDS = 1u << 30,
};

// State slots from GENstate.
enum : int {
    VDMOSvgs = 0,
    VDMOSvds = 1,
    VDMOSqgs = 2,
    VDMOScqgs = 3,
    VDMOSvbody = 4,   // V(source) - V(bodyInt)
    VDMOSibody = 5,   // body-diode current, m included
    VDMOSgbody = 6,
    VDMOSqbody = 7,
    VDMOScqbody = 8,  // its current; the capacitance in small-signal initialisation
    VDMOSvdg = 9,     // V(drainInt) - V(gateInt)
    VDMOSunused = 10,
    VDMOSgeqgd = 11,
    VDMOSqgd = 12,
    VDMOScqgd = 13,   // its current; the capacitance in small-signal initialisation
    VDMOSibodyOld = 14,  // the diode's own current of the load before
    VDMOSnumStates = 15,
};

struct sVDMOS1instance : sGENinstance {
    int gateInt, drainInt, sourceInt, bodyInt;
    int mosMode;
    unsigned char hasBodyCharge;
    Real gsr, gdr, ggr, gbr;
    Real temp, l, w, m, icvds, icvgs;
    Real kpT, vtoT, isBodyT, vjBodyT, cjBodyT, depVBody, f1Body, vcritBody, cgsT, betaT, ksub;
    Real vth, cdrain, gm, gds, capBody;
    // The body diode's own current of the last load (gmin part included, charge current
    // not): what the convergence test compares between loads.
    Real ibodyJunction;
    // The body-diode and gate-drain voltages of the last load came from a solution (not a
    // prediction or an initial value).
    bool bodySolved, gateDrainSolved;
    uint32_t flags;

    Real *DdPtr, *GiGiPtr, *SsPtr, *DiDiPtr, *SiSiPtr, *GgPtr, *BiBiPtr, *DDiPtr, *DiDPtr,
        *GiDiPtr, *DiGiPtr, *GiSiPtr, *SiGiPtr, *SSiPtr, *SiSPtr, *DiSiPtr, *SiDiPtr, *GGiPtr,
        *GiGPtr, *BiDPtr, *DBiPtr, *BiSPtr, *SBiPtr;

    int drain() const { return GENnode[0]; }
    int gate() const { return GENnode[1]; }
    int source() const { return GENnode[2]; }
};

struct sVDMOS1model : sGENmodel {
    int type;
    uint32_t given;
    Real l, w, rg, rds, vto, kp, phi, lambda, rd, rs, cgso, cgdmin, cgdmax, a, is, rb, n, cjo,
        vj, mj, fc, tt, eg, xti, tnom, kf, af, vds, mtriode, subthres, ksubthres, bv, ibv, nbv,
        theta;
    Real gdsr, f2, f3;

    bool has(uint32_t bits) const { return (given & bits) != 0; }
};

constexpr int kVDMOS1numParms = 8;
constexpr int kVDMOS1numModParms = 53;
extern const std::array<sIFparm, kVDMOS1numParms> VDMOS1pTable;
extern const std::array<sIFparm, kVDMOS1numModParms> VDMOS1mPTable;

extern sDeviceInfo VDMOS1info;

int VDMOS1param(int id, uIFvalue* value, sGENinstance* inst);
int VDMOS1mParam(int id, uIFvalue* value, sGENmodel* model);
bool VDMOS1nonlinear(sGENmodel* models);

void VDMOS1setup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates);
void VDMOS1temp(sGENmodel* models, sCKTcircuit* ckt);
void VDMOS1load(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void VDMOS1convTest(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void VDMOS1accept(sCKTcircuit* ckt, sGENmodel* models);
void VDMOS1trunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void VDMOS1acLoad(sGENmodel* models, sCKTcircuit* ckt);
void VDMOS1getic(sGENmodel* models, sCKTcircuit* ckt);
void VDMOS1destroy(sGENmodel** models);
bool VDMOS1clearOffDirective(sCKTcircuit* ckt);
void DumpVDMOS1opPoint(sCKTcircuit* ckt);

// The current 1 V below threshold of an exponential tail meeting the square law at i0.
Real IsubOld(Real beta, Real lambda, Real i0);
// The smoothing voltage k of the subthreshold region that carries current i at threshold.
Real SubThresConstant(Real beta, Real lambda, Real i);

// The gate-drain charge law: charge and capacitance at x = type * V(drainInt, gateInt).
void VDMOS1gateDrain(const sVDMOS1model* m, Real x, Real* q, Real* c);

// The conductance the load sets across the inner drain and source (the model's gdsr times the
// multiplicity, and the circuit's gmin), which the terminal currents carry too.
Real VDMOS1shuntConductance(const sCKTcircuit* ckt, const sVDMOS1model* m,
                            const sVDMOS1instance* h);
Real VDMOS1_id(sCKTcircuit* ckt, sGENinstance* inst);
Real VDMOS1_ig(sCKTcircuit* ckt, sGENinstance* inst);
Real VDMOS1_is(sCKTcircuit* ckt, sGENinstance* inst);
Real VDMOS1_vds(sCKTcircuit* ckt, sGENinstance* inst);
Real VDMOS1_vgs(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex VDMOS1_cplxId(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex VDMOS1_cplxIg(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex VDMOS1_cplxIs(sCKTcircuit* ckt, sGENinstance* inst);

}  // namespace SPICE_NS
