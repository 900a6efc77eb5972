// The gallium-arsenide MESFET (Statz model): records, tables and operations.
//
// Files: mesparm.cpp (tables, setters), messetup.cpp (setup, derived values), mesload.cpp
// (the threaded load with the Statz charge and the convergence test), mesac.cpp (AC load,
// truncation, noise), mesquery.cpp (currents and voltages, the "MESFETS" table, initial
// conditions, the "off" clearing, destroy), mesinfo.cpp (the descriptor and registration).
//
// The family has no temperature dependence: its thermal voltage is that of 300.15 K.
// Voltages and currents in the states are in the polarity frame.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/devsup/devparm.h"

#include <array>
#include <cstdint>

namespace SPICE_NS {

// Instance given bits.
enum : uint8_t {
    MES_AREA_GIVEN = 0x1,
    MES_ICVDS_GIVEN = 0x2,
    MES_ICVGS_GIVEN = 0x4,
    MES_M_GIVEN = 0x8,
};

// Model given bits, in the order of the parameters.
enum : uint16_t {
    MES_MOD_VTO = 1u << 0,
    MES_MOD_ALPHA = 1u << 1,
    MES_MOD_BETA = 1u << 2,
    MES_MOD_LAMBDA = 1u << 3,
    MES_MOD_B = 1u << 4,
    MES_MOD_RD = 1u << 5,
    MES_MOD_RS = 1u << 6,
    MES_MOD_CGS = 1u << 7,
    MES_MOD_CGD = 1u << 8,
    MES_MOD_PB = 1u << 9,
    MES_MOD_IS = 1u << 10,
    MES_MOD_FC = 1u << 11,
    MES_MOD_KF = 1u << 12,
    MES_MOD_AF = 1u << 13,
    MES_MOD_NMF = 1u << 14,
    MES_MOD_PMF = 1u << 15,
};

// State slots from GENstate.
enum : int {
    MESvgs = 0,
    MESvgd = 1,
    MEScg = 2,
    MEScd = 3,
    MESgm = 4,
    MESgds = 5,
    MESggs = 6,
    MESggd = 7,
    MESqgs = 8,  // the gate-source charge; its capacitance after small-signal initialisation
    MEScqgs = 9,
    MESqgd = 10,
    MEScqgd = 11,
    MESnumStates = 12,
};

// The thermal voltage of the family, (k/q) 300.15 K.
constexpr Real kMESvt0 = 0.025864952917090102;

struct sMESinstance : sGENinstance {
    int MESdrainPrime;
    int MESsourcePrime;
    Real MESarea, MESicVDS, MESicVGS, MESm;
    // The junction voltages of the last load came from a solution (not a prediction or an
    // initial value).
    bool MESsolved;
    Real* MESdrainDrainPrimePtr;
    Real* MESgateDrainPrimePtr;
    Real* MESgateSourcePrimePtr;
    Real* MESsourceSourcePrimePtr;
    Real* MESdrainPrimeDrainPtr;
    Real* MESdrainPrimeGatePtr;
    Real* MESdrainPrimeSourcePrimePtr;
    Real* MESsourcePrimeGatePtr;
    Real* MESsourcePrimeSourcePtr;
    Real* MESsourcePrimeDrainPrimePtr;
    Real* MESdrainDrainPtr;
    Real* MESgateGatePtr;
    Real* MESsourceSourcePtr;
    Real* MESdrainPrimeDrainPrimePtr;
    Real* MESsourcePrimeSourcePrimePtr;
    int MESoff;
    uint8_t MESgiven;

    int drain() const { return GENnode[0]; }
    int gate() const { return GENnode[1]; }
    int source() const { return GENnode[2]; }
};

struct sMESmodel : sGENmodel {
    int MEStype;  // +1 n-channel, -1 p-channel
    Real MESthreshold, MESalpha, MESbeta, MESlModulation, MESb, MESdrainResist,
        MESsourceResist, MEScapGS, MEScapGD, MESgatePot, MESgateSatCur, MESdepletionCapCoeff,
        MESfNcoef, MESfNexp;
    Real MESdrainConduct, MESsourceConduct, MESdepletionCap, MESvcrit;
    uint16_t MESgiven;

    bool given(uint16_t bits) const { return (MESgiven & bits) != 0; }
};

constexpr int kMESnumParms = 5;
constexpr int kMESnumModParms = 17;
extern const std::array<sIFparm, kMESnumParms> MESpTable;
extern const std::array<sIFparm, kMESnumModParms> MESmPTable;

extern sDeviceInfo MESinfo;

int MESparam(int id, uIFvalue* value, sGENinstance* inst);
int MESmParam(int id, uIFvalue* value, sGENmodel* model);
bool MESnonlinear(sGENmodel* models);

void MESsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates);
void MEStemp(sGENmodel* models, sCKTcircuit* ckt);
void MESload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void MEStrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void MESacLoad(sGENmodel* models, sCKTcircuit* ckt);
int MESnoise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* totalDensity);
void MESgetic(sGENmodel* models, sCKTcircuit* ckt);
void MESdestroy(sGENmodel** models);
bool MESclearOffDirective(sCKTcircuit* ckt);
void DumpMESopPoint(sCKTcircuit* ckt);

// The Statz gate charge at (vgs, vgd) with its derivatives by vgs and vgd.
Real MESqggnew(Real vgs, Real vgd, Real phib, Real vcap, Real vto, Real cgs, Real cgd,
               Real* capGS, Real* capGD);

Real MES_id(sCKTcircuit* ckt, sGENinstance* inst);
Real MES_ig(sCKTcircuit* ckt, sGENinstance* inst);
Real MES_is(sCKTcircuit* ckt, sGENinstance* inst);
Real MES_vds(sCKTcircuit* ckt, sGENinstance* inst);
Real MES_vgs(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex MES_cplxId(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex MES_cplxIg(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex MES_cplxIs(sCKTcircuit* ckt, sGENinstance* inst);

}  // namespace SPICE_NS
