// The level-6 MOSFET: a four-terminal MOSFET whose drain current is a power of the gate
// overdrive (saturation current kc (vgs - von)^nc, saturation voltage kv (vgs - von)^nv),
// with Meyer gate charges and depletion charges of the bulk junctions. It has no small-signal
// or noise model: its setup stops an .ac or .noise run.
//
// Files: mos6parm.cpp (tables, setters), mos6setup.cpp (setup, temperature), mos6load.cpp
// (the threaded load, the convergence test), mos6query.cpp (truncation, initial conditions,
// currents and voltages, off-clearing, destroy), mos6info.cpp (descriptor, registration).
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

// Instance given bits (and the off flag).
enum : uint32_t {
    MOS6_OFF = 1u << 0,
    MOS6_TEMP_GIVEN = 1u << 1,
    MOS6_L_GIVEN = 1u << 2,
    MOS6_W_GIVEN = 1u << 3,
    MOS6_AD_GIVEN = 1u << 4,
    MOS6_AS_GIVEN = 1u << 5,
    MOS6_NRD_GIVEN = 1u << 6,
    MOS6_NRS_GIVEN = 1u << 7,
    MOS6_PD_GIVEN = 1u << 8,
    MOS6_PS_GIVEN = 1u << 9,
    MOS6_ICVBS_GIVEN = 1u << 10,
    MOS6_ICVDS_GIVEN = 1u << 11,
    MOS6_ICVGS_GIVEN = 1u << 12,
    MOS6_IC_EXCESS = 1u << 13,  // an ic with more than three values, refused at setup
};

// Model given bits.
enum : uint64_t {
    MOS6M_TYPE = 1ull << 0, MOS6M_LD = 1ull << 1, MOS6M_JS = 1ull << 2, MOS6M_IS = 1ull << 3,
    MOS6M_RD = 1ull << 4, MOS6M_RS = 1ull << 5, MOS6M_RSH = 1ull << 6, MOS6M_KV = 1ull << 7,
    MOS6M_NV = 1ull << 8, MOS6M_KC = 1ull << 9, MOS6M_NC = 1ull << 10,
    MOS6M_NVTH = 1ull << 11, MOS6M_PS = 1ull << 12, MOS6M_CGSO = 1ull << 13,
    MOS6M_CGDO = 1ull << 14, MOS6M_CGBO = 1ull << 15, MOS6M_VTO = 1ull << 16,
    MOS6M_CBD = 1ull << 17, MOS6M_CBS = 1ull << 18, MOS6M_CJ = 1ull << 19,
    MOS6M_CJSW = 1ull << 20, MOS6M_PB = 1ull << 21, MOS6M_MJ = 1ull << 22,
    MOS6M_MJSW = 1ull << 23, MOS6M_FC = 1ull << 24, MOS6M_PHI = 1ull << 25,
    MOS6M_GAMMA = 1ull << 26, MOS6M_GAMMA1 = 1ull << 27, MOS6M_SIGMA = 1ull << 28,
    MOS6M_LAMBDA = 1ull << 29, MOS6M_LAMBDA0 = 1ull << 30, MOS6M_LAMBDA1 = 1ull << 31,
    MOS6M_NSUB = 1ull << 32, MOS6M_TPG = 1ull << 33, MOS6M_NSS = 1ull << 34,
    MOS6M_TOX = 1ull << 35, MOS6M_U0 = 1ull << 36, MOS6M_TNOM = 1ull << 37,
    MOS6M_TABS = 1ull << 38, MOS6M_TRELLOCAL = 1ull << 39, MOS6M_TRELGLOBAL = 1ull << 40,
};

// State slots from GENstate: the junction and terminal voltages, then half-capacitance,
// charge and current of the three Meyer gate charges, then charge and current of the two
// bulk junctions.
enum : int {
    MOS6vbd = 0, MOS6vbs, MOS6vgs, MOS6vds,
    MOS6capgs, MOS6qgs, MOS6cqgs,
    MOS6capgd, MOS6qgd, MOS6cqgd,
    MOS6capgb, MOS6qgb, MOS6cqgb,
    MOS6qbd, MOS6cqbd, MOS6qbs, MOS6cqbs,
    MOS6numStates = 17,
};

struct sMOS6model : sGENmodel {
    int type;  // +1 n-channel, -1 p-channel
    Real tnom, t_abs, t_rel_local, t_rel_gobal;
    Real ld, js, is, rd, rs, rsh, kv, nv, kc, nc, nvth, ps, cgso, cgdo, cgbo;
    Real cox;  // oxide capacitance per area, F/m^2 (computed by the temperature pass)
    Real vto, cbd, cbs, cj, cjsw, pb, mj, mjsw, fc, phi, gamma, gamma1, sigma, lambda,
        lambda0, lambda1, nsub;
    int tpg;
    Real nss, tox, u0;
    uint64_t given;

    bool has(uint64_t bits) const { return (given & bits) != 0; }
};

struct sMOS6instance : sGENinstance {
    int dNodePrime, sNodePrime;
    Real l, w, ad, as, nrd, nrs, pd, ps;
    Real sourceConductance, drainConductance;
    Real temp;
    Real kcT, phiT, vtoT, isT, jsT, cbdT, cbsT, cjT, cjswT, pbT, depCapT, vbiT;
    Real icvbs, icvds, icvgs;
    Real von, vdsat;
    Real vcritS, vcritD;
    Real cd, cbs, cbd, gmbs, gm, gds, gbd, gbs;
    // The companion conductances of the junction charges that gbd and gbs hold after a
    // transient load (0 in every other mode); the convergence test leaves them out.
    Real gcbd, gcbs;
    Real capbd, capbs;
    Real czbd, czbdsw, czbs, czbssw, f2d, f3d, f4d, f2s, f3s, f4s;
    int mode;  // +1 conducting with d' as drain, -1 with source and drain exchanged
    uint32_t flags;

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
    bool off() const { return (flags & MOS6_OFF) != 0; }
};

constexpr int kMOS6numParms = 14;
constexpr int kMOS6numModParms = 53;
extern const std::array<sIFparm, kMOS6numParms> MOS6pTable;
extern const std::array<sIFparm, kMOS6numModParms> MOS6mPTable;

extern sDeviceInfo MOS6info;

int MOS6param(int id, uIFvalue* value, sGENinstance* inst);
int MOS6mParam(int id, uIFvalue* value, sGENmodel* model);
bool MOS6nonlinear(sGENmodel* models);

void MOS6setup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates);
void MOS6temp(sGENmodel* models, sCKTcircuit* ckt);
void MOS6load(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void MOS6convTest(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void MOS6trunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void MOS6getic(sGENmodel* models, sCKTcircuit* ckt);
void MOS6destroy(sGENmodel** models);
bool MOS6clearOffDirective(sCKTcircuit* ckt);

Real MOS6_id(sCKTcircuit* ckt, sGENinstance* inst);
Real MOS6_ig(sCKTcircuit* ckt, sGENinstance* inst);
Real MOS6_ib(sCKTcircuit* ckt, sGENinstance* inst);
Real MOS6_is(sCKTcircuit* ckt, sGENinstance* inst);
Real MOS6_vds(sCKTcircuit* ckt, sGENinstance* inst);
Real MOS6_vgs(sCKTcircuit* ckt, sGENinstance* inst);
Real MOS6_vbs(sCKTcircuit* ckt, sGENinstance* inst);

}  // namespace SPICE_NS
