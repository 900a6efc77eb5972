// The junction field-effect transistor: records, tables and operations.
//
// Files: jfetparm.cpp (tables, setters), jfetsetup.cpp (setup, temperature), jfetload.cpp
// (the threaded load with its convergence test), jfetac.cpp (AC load, truncation, noise),
// jfetquery.cpp (currents and voltages, the "JFET Transistors" table, initial conditions,
// the "off" clearing, destroy), jfetinfo.cpp (the descriptor and the registration).
//
// Voltages and currents in the states are in the polarity frame (times the polarity); the
// records keep per-unit-area values and the load scales them by area and the multiplier m.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/devsup/devparm.h"

#include <array>
#include <cstdint>

namespace SPICE_NS {

// Instance flag byte.
enum : uint8_t {
    JFET_OFF = 0x1,
    JFET_AREA_GIVEN = 0x2,
    JFET_ICVDS_GIVEN = 0x4,
    JFET_ICVGS_GIVEN = 0x8,
    JFET_TEMP_GIVEN = 0x10,
    JFET_M_GIVEN = 0x20,
};

// Model given bits.
enum : uint32_t {
    JFET_MOD_VTO = 1u << 0,
    JFET_MOD_BETA = 1u << 1,
    JFET_MOD_LAMBDA = 1u << 2,
    JFET_MOD_RD = 1u << 3,
    JFET_MOD_RS = 1u << 4,
    JFET_MOD_CGS = 1u << 5,
    JFET_MOD_CGD = 1u << 6,
    JFET_MOD_PB = 1u << 7,
    JFET_MOD_IS = 1u << 8,
    JFET_MOD_FC = 1u << 9,
    JFET_MOD_B = 1u << 10,
    JFET_MOD_TNOM = 1u << 11,
    JFET_MOD_TABS = 1u << 12,
    JFET_MOD_TRELLOCAL = 1u << 13,
    JFET_MOD_TRELGLOBAL = 1u << 14,
    JFET_MOD_KF = 1u << 15,
    JFET_MOD_AF = 1u << 16,
    JFET_MOD_BETATCE = 1u << 17,
    JFET_MOD_VTOTC = 1u << 18,
    JFET_MOD_N = 1u << 19,
    JFET_MOD_ISR = 1u << 20,
    JFET_MOD_NR = 1u << 21,
    JFET_MOD_ALPHA = 1u << 22,
    JFET_MOD_VK = 1u << 23,
    JFET_MOD_M = 1u << 24,
    JFET_MOD_XTI = 1u << 25,
    JFET_MOD_NLEV = 1u << 26,
    JFET_MOD_GDSNOI = 1u << 27,
    JFET_MOD_NJF = 1u << 28,
    JFET_MOD_PJF = 1u << 29,
};

// State slots from GENstate.
enum : int {
    JFETvgs = 0,
    JFETvgd = 1,
    JFETcg = 2,
    JFETcd = 3,
    JFETgm = 4,
    JFETgds = 5,
    JFETggs = 6,
    JFETggd = 7,
    JFETqgs = 8,   // the gate-source charge; its capacitance after small-signal initialisation
    JFETcqgs = 9,
    JFETqgd = 10,  // likewise gate-drain
    JFETcqgd = 11,
    JFETnumStates = 12,
};

struct sJFETinstance : sGENinstance {
    int JFETdrainPrime;   // behind rd (the drain without rd)
    int JFETsourcePrime;  // behind rs
    Real* JFETdrainDrainPrimePtr;
    Real* JFETgateDrainPrimePtr;
    Real* JFETgateSourcePrimePtr;
    Real* JFETsourceSourcePrimePtr;
    Real* JFETdrainPrimeDrainPtr;
    Real* JFETdrainPrimeGatePtr;
    Real* JFETdrainPrimeSourcePrimePtr;
    Real* JFETsourcePrimeGatePtr;
    Real* JFETsourcePrimeSourcePtr;
    Real* JFETsourcePrimeDrainPrimePtr;
    Real* JFETdrainDrainPtr;
    Real* JFETgateGatePtr;
    Real* JFETsourceSourcePtr;
    Real* JFETdrainPrimeDrainPrimePtr;
    Real* JFETsourcePrimeSourcePrimePtr;
    uint8_t JFETflags;
    Real JFETarea;
    Real JFETicVDS;
    Real JFETicVGS;
    Real JFETtemp;  // K
    Real JFETtSatCur, JFETtSatCurR, JFETtGatePot, JFETtCGS, JFETtCGD, JFETcorDepCap;
    Real JFETvcrit, JFETvcritR, JFETf1;
    Real JFETm;
    Real JFETtBeta, JFETtThreshold;
    // Impact-ionisation currents of the last load (polarity frame, one device, area applied).
    Real JFETiiD, JFETiiS;
    // Their conductances (the small-signal part of the AC load): by the gate voltage against
    // the end the current leaves (source' when forward, drain' when reversed) and by vds; 0
    // without impact ionisation.
    Real JFETiiGgate, JFETiiGds;
    bool JFETiiForward;  // the current leaves drain' (vds >= 0), else source'
    // The junction voltages of the last load came from a solution (not a prediction or an
    // initial value).
    bool JFETsolved;

    int drain() const { return GENnode[0]; }
    int gate() const { return GENnode[1]; }
    int source() const { return GENnode[2]; }
};

struct sJFETmodel : sGENmodel {
    int JFETtype;  // +1 n-channel, -1 p-channel
    int JFETnlev;
    Real JFETgdsnoi;
    Real JFETthreshold, JFETbeta, JFETlModulation, JFETdrainResist, JFETsourceResist;
    Real JFETcapGS, JFETcapGD, JFETgatePot, JFETgateSatCur, JFETdepletionCapCoeff;
    Real JFETfNcoef, JFETfNexp;
    Real JFETdrainConduct, JFETsourceConduct;
    Real JFETf2, JFETf3;
    Real JFETb, JFETbFac;
    Real JFETtnom, JFETtabs, JFETtrelLocal, JFETtrelGlobal;
    Real JFETbetaTce, JFETvtoTc;
    Real JFETisr, JFETn, JFETnr, JFETalpha, JFETvk, JFETmj, JFETxti;
    uint32_t JFETgiven;
    // Nominal-side constants of the temperature pass.
    Real JFETpbo, JFETcjfact, JFETxfc;

    bool given(uint32_t bits) const { return (JFETgiven & bits) != 0; }
};

constexpr int kJFETnumParms = 7;
constexpr int kJFETnumModParms = 34;
extern const std::array<sIFparm, kJFETnumParms> JFETpTable;
extern const std::array<sIFparm, kJFETnumModParms> JFETmPTable;

extern sDeviceInfo JFETinfo;

int JFETparam(int id, uIFvalue* value, sGENinstance* inst);
int JFETmParam(int id, uIFvalue* value, sGENmodel* model);
bool JFETnonlinear(sGENmodel* models);

void JFETsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates);
void JFETtemp(sGENmodel* models, sCKTcircuit* ckt);
void JFETload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void JFETtrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void JFETacLoad(sGENmodel* models, sCKTcircuit* ckt);
int JFETnoise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* totalDensity);
void JFETgetic(sGENmodel* models, sCKTcircuit* ckt);
void JFETdestroy(sGENmodel** models);
bool JFETclearOffDirective(sCKTcircuit* ckt);
void DumpJFETopPoint(sCKTcircuit* ckt);

Real JFET_id(sCKTcircuit* ckt, sGENinstance* inst);
Real JFET_ig(sCKTcircuit* ckt, sGENinstance* inst);
Real JFET_is(sCKTcircuit* ckt, sGENinstance* inst);
Real JFET_vds(sCKTcircuit* ckt, sGENinstance* inst);
Real JFET_vgs(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex JFET_cplxId(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex JFET_cplxIg(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex JFET_cplxIs(sCKTcircuit* ckt, sGENinstance* inst);

}  // namespace SPICE_NS
