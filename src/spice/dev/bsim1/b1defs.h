// BSIM1: the first Berkeley short-channel MOSFET model (level 4 of the MOSFET card). Every
// electrical parameter is a triple (value, length and width sensitivity) combined per instance
// from the effective length and width; the charges follow the BSIM1 charge model with a 0/100
// or 40/60 drain/source partition. The device does not depend on temperature: its thermal
// voltage is that of 300.15 K.
//
// Files: b1parm.cpp (tables, setters), b1setup.cpp (setup, geometry and binning),
// b1eval.cpp (the model equations over dual numbers, the load), b1loadone.h (the threaded
// load both families share, the charge conductances), b1conv.cpp (the convergence test, the
// accept-step carry), b1query.cpp (truncation, AC load, initial conditions, currents and
// voltages, off-clearing, destroy), b1info.cpp (descriptor, registration).
//
// The instance and model records, the instance parameters, the load, convergence test, carry,
// truncation, AC load, initial conditions, terminal currents and voltages serve BSIM2 as well
// (src/spice/dev/bsim2), whose records extend the shared ones.
//
// Voltages inside the load are type-normalised (multiplied by the model's type), so a
// p-channel device is computed as an n-channel one.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/devsup/devparm.h"

#include <array>
#include <cstdint>

namespace SPICE_NS {

// Instance given bits (and the off flag), of both BSIM families.
enum : uint32_t {
    B1_OFF = 1u << 0,
    B1_L_GIVEN = 1u << 1,
    B1_W_GIVEN = 1u << 2,
    B1_AD_GIVEN = 1u << 3,
    B1_AS_GIVEN = 1u << 4,
    B1_NRD_GIVEN = 1u << 5,
    B1_NRS_GIVEN = 1u << 6,
    B1_PD_GIVEN = 1u << 7,
    B1_PS_GIVEN = 1u << 8,
    B1_VBS_GIVEN = 1u << 9,
    B1_VDS_GIVEN = 1u << 10,
    B1_VGS_GIVEN = 1u << 11,
};

// Model given bit of the channel type. Every real model parameter that is not given is 0,
// which the zero-filled record already holds.
enum : uint64_t { B1M_TYPE = 1ull << 0 };

// State slots from GENstate.
enum : int {
    B1vbd = 0, B1vbs, B1vgs, B1vds, B1cd, B1cbs, B1cbd, B1gm, B1gds, B1gmbs, B1gbd, B1gbs,
    B1qb, B1cqb, B1qg, B1cqg, B1qd, B1cqd,
    B1cggb, B1cgdb, B1cgsb, B1cbgb, B1cbdb, B1cbsb,
    B1capbd, B1reserved25, B1capbs, B1reserved27,
    B1cdgb, B1cddb, B1cdsb, B1reserved31, B1reserved32,
    B1qbs, B1qbd,
    B1numStates = 35,
};

// What the models of both BSIM families share: the channel type, the geometry reductions and
// the oxide, the overlap capacitances, the sheet resistance and the bulk junctions.
struct sBSIMmodel : sGENmodel {
    int type;  // +1 n-channel, -1 p-channel
    Real dl, dw;  // µm
    Real tox;     // µm
    Real Cox;     // F/cm², computed by the temperature pass
    Real cgso, cgdo, cgbo, rsh, js, pb, mj, mjsw, pbsw, cj, cjsw;
    uint64_t given;

    bool has(uint64_t bits) const { return (given & bits) != 0; }
};

struct sBSIM1model : sBSIMmodel {
    Real vfb, lvfb, wvfb, phi, lphi, wphi, k1, lk1, wk1, k2, lk2, wk2, eta, leta, weta, x2e,
        lx2e, wx2e, x3e, lx3e, wx3e;
    Real muz, x2mz, lx2mz, wx2mz, mus, lmus, wmus, x2ms, lx2ms, wx2ms, x3ms, lx3ms, wx3ms, u0,
        lu0, wu0, x2u0, lx2u0, wx2u0, u1, lu1, wu1, x2u1, lx2u1, wx2u1, x3u1, lx3u1, wx3u1;
    Real n0, ln0, wn0, nb, lnb, wnb, nd, lnd, wnd;
    Real temp, vdd, xpart, wdf, dell;
    Real invVdd, invVdd2;  // 1 / vdd and 1 / vdd² (computed)
};

// The binned values of one instance (after temperature betaZero .. betaVddD are gain factors
// in A/V²).
struct sBSIM1binned {
    Real vfb, phi, k1, k2, eta, x2e, x3e;
    Real betaZero, betaZeroB, betaVdd, betaVddB, betaVddD;
    Real u0, x2u0, u1, x2u1, x3u1, n0, nb, nd;
};

// kT/q at 300.15 K: the thermal voltage of both families' bulk junctions.
inline constexpr Real kBSIMvt = 0.025864952917090102;

// The depletion charge of one bulk junction as far as the geometry fixes it: the zero-bias
// capacitances of bottom and sidewall (F), each times its built-in potential, their sum, and
// the coefficients of v² in the charge and of v in the capacitance under forward bias.
struct sBSIMjunction {
    Real cz, czsw, pbcz, pbswczsw, czsum, qforward, cforward;
};

// What the load takes from the geometry alone, formed by the temperature pass: the
// junctions' saturation currents (A) and charges, and the overlap capacitances of the charges
// (drawn width, effective length; F).
struct sBSIMgeometry {
    Real isD, isS;
    Real gD, gS;  // isD and isS over the thermal voltage kBSIMvt: the reverse-bias conductances
    Real GS, GD, GB;
    sBSIMjunction source, drain;
};

// What the instances of both BSIM families share: nodes, geometry, initial conditions, the
// series conductances, the threshold the load starts from and the matrix elements.
struct sBSIMinstance : sGENinstance {
    int dNodePrime, sNodePrime;
    Real l, w, ad, as, nrd, nrs, pd, ps;
    Real sourceConductance, drainConductance;
    Real icVBS, icVDS, icVGS;
    Real von, vdsat;
    Real vt0;  // zero-bias threshold: the gate voltage junction initialisation starts from
    int mode;  // +1 d' acts as drain, -1 drain and source exchanged
    uint32_t flags;
    // The critical voltages of the source and drain junctions' limiting, kept by the load
    // with the circuit's zcrit they were formed from; forming the saturation currents
    // (BSIMloadGeometry) clears them.
    struct {
        bool valid;
        Real zcrit, vcritS, vcritD;
    } crit;

    sBSIMgeometry geo;

    Real *DdPtr, *GgPtr, *SsPtr, *BbPtr, *DPdpPtr, *SPspPtr, *DdpPtr, *GbPtr, *GdpPtr,
        *GspPtr, *SspPtr, *BdpPtr, *BspPtr, *DPspPtr, *DPdPtr, *BgPtr, *DPgPtr, *SPgPtr,
        *SPsPtr, *DPbPtr, *SPbPtr, *SPdpPtr;
    // The stamp targets in the ground row or column (MOSs bits, devsup/mosstamps.h), which
    // the direct load leaves out. Set at setup; 0 (every target stamped) until then.
    uint32_t groundStamps;

    int dNode() const { return GENnode[0]; }
    int gNode() const { return GENnode[1]; }
    int sNode() const { return GENnode[2]; }
    int bNode() const { return GENnode[3]; }
    bool off() const { return (flags & B1_OFF) != 0; }
};

struct sBSIM1instance : sBSIMinstance {
    sBSIM1binned p;
    Real GDoverlapCap, GSoverlapCap, GBoverlapCap;
    Real invLeff;  // 1 / the effective length in µm
    Real wlCox;    // the oxide capacitance of the effective channel, F
};

// What one evaluation gives in the orientation with vds >= 0: the drain current with its
// conductances, threshold and saturation voltage, the intrinsic charges and their nine
// derivatives against the bulk (0 when charges are not needed).
struct sB1eval {
    Real cdrain, gm, gds, gmbs, von, vdsat;
    Real qgate, qbulk, qdrain;
    Real cggb, cgdb, cgsb, cbgb, cbdb, cbsb, cdgb, cddb, cdsb;
};

// True when the mode of the circuit needs the charges (the start of a transient from initial
// conditions is the transient operating point with them).
inline bool B1chargesNeeded(long mode) {
    return (mode & (MODETRAN | MODEAC | INITSMSIG)) ||
           ((mode & MODETRANOP) && (mode & MODEUIC)) || CKTuicStart(mode);
}

sB1eval B1evaluate(Real vds, Real vbs, Real vgs, const sBSIM1instance* h,
                   const sBSIM1model* m, bool charges);
// The same evaluation compiled for the baseline instruction set, whatever the processor:
// the AVX2 form that B1evaluate and the load take where they can is held to it, to the bit.
sB1eval B1evaluateBaseline(Real vds, Real vbs, Real vgs, const sBSIM1instance* h,
                           const sBSIM1model* m, bool charges);

// Setup of one instance of either family: floating-node registration, states, the defaults,
// the internal nodes and the matrix elements; in an AC or noise run (`acRun`) a drain or
// source of 0 squares becomes 1 square.
void BSIMsetupInstance(MatrixFrame* matrix, const sBSIMmodel* m, sBSIMinstance* h,
                       sCKTcircuit* ckt, int* numStates, bool acRun);
// The effective channel length and width (m) of an instance; false, after the message naming
// instance and model that stops the run, when either is not positive.
bool BSIMeffectiveSize(const sBSIMmodel* m, const sBSIMinstance* h, Real* leff, Real* weff);
// The load's geometry of one instance (after the model's built-in potentials are bounded).
void BSIMloadGeometry(const sBSIMmodel* m, sBSIMinstance* h);
// Clears "off" on every instance of the family registered as `type` with descriptor `info`.
bool BSIMclearOffDirective(sCKTcircuit* ckt, int type, const sDeviceInfo* info);

// The nmos and pmos flags of both families' model tables.
template <class Model>
int BSIMsetN(Model* m, uIFvalue*) {
    m->type = 1;
    return OK;
}
template <class Model>
int BSIMsetP(Model* m, uIFvalue*) {
    m->type = -1;
    return OK;
}

constexpr int kB1numParms = 13;
constexpr int kB1numModParms = 83;
extern const std::array<sIFparm, kB1numParms> B1pTable;
extern const std::array<sIFparm, kB1numModParms> B1mPTable;

extern sDeviceInfo B1info;

// The descriptor of a BSIM family: the shared instance table and operations with the family's
// model table, setter, load, setup, temperature pass, destroy and complex port currents.
sDeviceInfo BSIMdescriptor(int numModelParms, const sIFparm* modelParms,
                           decltype(sDeviceInfo::mParam) mParam, decltype(sDeviceInfo::load) load,
                           decltype(sDeviceInfo::setup) setup, decltype(sDeviceInfo::temp) temp,
                           decltype(sDeviceInfo::destroy) destroy, DEVcplxCurrentFn cplxId,
                           DEVcplxCurrentFn cplxIs, int instanceSize, int modelSize);

int B1param(int id, uIFvalue* value, sGENinstance* inst);
int B1mParam(int id, uIFvalue* value, sGENmodel* model);
bool B1nonlinear(sGENmodel* models);

// The operations below from B1convTest on work on the shared records and serve both families.
void B1setup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates);
void B1temp(sGENmodel* models, sCKTcircuit* ckt);
void B1load(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void B1convTest(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void B1accept(sCKTcircuit* ckt, sGENmodel* models);
void B1trunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void B1acLoad(sGENmodel* models, sCKTcircuit* ckt);
void B1getic(sGENmodel* models, sCKTcircuit* ckt);
void B1destroy(sGENmodel** models);
bool BSIM1clearOffDirective(sCKTcircuit* ckt);

Real B1_id(sCKTcircuit* ckt, sGENinstance* inst);
Real B1_ig(sCKTcircuit* ckt, sGENinstance* inst);
Real B1_ib(sCKTcircuit* ckt, sGENinstance* inst);
Real B1_is(sCKTcircuit* ckt, sGENinstance* inst);
Real B1_vds(sCKTcircuit* ckt, sGENinstance* inst);
Real B1_vgs(sCKTcircuit* ckt, sGENinstance* inst);
Real B1_vbs(sCKTcircuit* ckt, sGENinstance* inst);

}  // namespace SPICE_NS
