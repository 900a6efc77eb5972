// The EKV 2.6 MOSFET: the charge-based channel model (weak to strong inversion through one
// interpolation function, short- and narrow-channel charge sharing, reverse short-channel
// effect, velocity saturation, mobility reduction, impact ionisation) in the classic MOSFET
// frame (bulk junction diodes with depletion charges, series resistances, Meyer-style gate
// capacitance integration, limiting).
//
// Files: ekvparm.cpp (tables, setters, descriptor and registration), ekvsetup.cpp (setup,
// temperature), ekveval.cpp (the interpolation functions, the static evaluation and the
// charge model over dual numbers), ekvload.cpp (the threaded load, convergence test,
// truncation), ekvac.cpp (AC load, noise, currents and voltages, initial conditions, the
// off-clearing, destroy and the close of the "MOSFET Transistors" table).
//
// Voltages inside the load are type-normalised (multiplied by channelType), so a p-channel
// device is computed as an n-channel one; stored von and vdsat carry the real sign.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/devsup/devparm.h"

#include <array>
#include <cstdint>

namespace SPICE_NS {

// Instance flags: off, then the given bits.
enum : uint32_t {
    EKV_OFF = 1u << 0,
    EKV_TEMP_GIVEN = 1u << 1,
    EKV_L_GIVEN = 1u << 2,
    EKV_W_GIVEN = 1u << 3,
    EKV_AD_GIVEN = 1u << 4,
    EKV_AS_GIVEN = 1u << 5,
    EKV_NRD_GIVEN = 1u << 6,
    EKV_NRS_GIVEN = 1u << 7,
    EKV_PD_GIVEN = 1u << 8,
    EKV_PS_GIVEN = 1u << 9,
    EKV_ICVBS_GIVEN = 1u << 12,
    EKV_ICVDS_GIVEN = 1u << 13,
    EKV_ICVGS_GIVEN = 1u << 14,
    EKV_M_GIVEN = 1u << 18,
};

// Model given bits: the channel type, ekvint, tnom, then one per parameter from vto on in
// the order of the record.
enum : int {
    EKVbTYPE = 0, EKVbEKVINT, EKVbTNOM, EKVbVTO, EKVbKP, EKVbGAMMA, EKVbPHI, EKVbCOX, EKVbXJ,
    EKVbTHETA, EKVbUCRIT, EKVbDW, EKVbDL, EKVbLAMBDA, EKVbWETA, EKVbLETA, EKVbIBA, EKVbIBB,
    EKVbIBN, EKVbQ0, EKVbLK, EKVbTCV, EKVbBEX, EKVbUCEX, EKVbIBBT, EKVbNQS, EKVbSATLIM, EKVbKF,
    EKVbAF, EKVbIS, EKVbJS, EKVbJSW, EKVbN, EKVbCBD, EKVbCBS, EKVbCJ, EKVbCJSW, EKVbMJ,
    EKVbMJSW, EKVbFC, EKVbPB, EKVbPBSW, EKVbTT, EKVbCGSO, EKVbCGDO, EKVbCGBO, EKVbRD, EKVbRS,
    EKVbRSH, EKVbRSC, EKVbRDC, EKVbXTI, EKVbTR1, EKVbTR2, EKVbNLEVEL, EKVbE0,
};
constexpr uint64_t EKVbit(int b) { return uint64_t(1) << b; }

// State slots from GENstate.
enum : int {
    EKVvbd = 0, EKVvbs, EKVvgs, EKVvds, EKVcapgs, EKVqgs, EKVcqgs, EKVcapgd, EKVqgd, EKVcqgd,
    EKVcapgb, EKVqgb, EKVcqgb, EKVqbd, EKVcqbd, EKVqbs, EKVcqbs,
    EKVnumStates = 17,
};

struct sEKVmodel : sGENmodel {
    int channelType;  // +1 n-channel, -1 p-channel
    // Lengths in m, capacitances per area in F/m^2, tnom in K.
    Real tnom, ekvint, vto, kp, gamma, phi, cox, xj, theta, ucrit, dw, dl, lambda, weta, leta,
        iba, ibb, ibn, q0, lk, tcv, bex, ucex, ibbt, nqs, satlim, kf, af, is, js, jsw, n, cbd,
        cbs, cj, cjsw, mj, mjsw, fc, pb, pbsw, tt, cgso, cgdo, cgbo, rd, rs, rsh, rsc, rdc, xti,
        tr1, tr2, nlevel, e0;
    uint64_t given;
    bool tcvNegated;  // the setup has turned a given p-channel tcv round

    bool Given(int b) const { return (given & EKVbit(b)) != 0; }
};

struct sEKVinstance : sGENinstance {
    Real l, w, ad, as, nrd, nrs, pd, ps;
    Real sourceConductance, drainConductance;  // siemens, 0 without a series resistance
    Real temp;                                 // K
    // Temperature-adjusted values (the model's at temp).
    Real kpT, phiT, vtoT, isT, jsT, jswT, cbdT, cbsT, cjT, cjswT, pbT, pbswT, ucritT, ibbT;
    Real tDepCap;  // junction voltage above which the depletion charge is continued
    Real rsT, rdT, rshT, rscT, rdcT;
    Real icvbs, icvds, icvgs;
    Real von, vdsat;  // of the last load, real sign
    // The last evaluation (type-normalised, in the frame of `mode`): effective gate voltage
    // after and before its smooth clamp, pinch-off voltage, normalised currents.
    Real vgPrimeSmooth, vgPrime, vp, ifwd, irev;
    Real sourceVcrit, drainVcrit;
    // cd: drain current (mode times channel plus impact-ionisation current, less cbd);
    // isub: impact-ionisation current; the conductances of the last load (gbd, gbs with
    // gmin); gms: source transconductance, kept for the noise.
    Real cd, isub, cbs, cbd, gmbs, gm, gms, gds, gbd, gbs, capbd, capbs;
    // The impact-ionisation current's derivatives against the evaluation's vds, vgs and vbs:
    // it leaves the device drain through the bulk, so they enter the bulk rows too.
    Real giiDs, giiGs, giiBs;
    Real czbd, czbdsw, czbs, czbssw, f2d, f3d, f4d, f2s, f3s, f4s;
    int mode;  // +1 normal, -1 drain and source exchanged
    uint32_t flags;

    Real *DdPtr, *GgPtr, *SsPtr, *BbPtr, *DPdpPtr, *SPspPtr, *DdpPtr, *GbPtr, *GdpPtr,
        *GspPtr, *SspPtr, *BdpPtr, *BspPtr, *DPspPtr, *DPdPtr, *BgPtr, *DPgPtr, *SPgPtr,
        *SPsPtr, *DPbPtr, *SPbPtr, *SPdpPtr;
    Real m;

    int dNode() const { return GENnode[0]; }
    int gNode() const { return GENnode[1]; }
    int sNode() const { return GENnode[2]; }
    int bNode() const { return GENnode[3]; }
    int dNodePrime() const { return GENnode[4]; }
    int sNodePrime() const { return GENnode[5]; }
    bool off() const { return (flags & EKV_OFF) != 0; }
};

constexpr int kEKVnumParms = 15;
constexpr int kEKVnumModParms = 65;
extern const std::array<sIFparm, kEKVnumParms> EKVpTable;
extern const std::array<sIFparm, kEKVnumModParms> EKVmPTable;
extern sDeviceInfo EKVinfo;
extern const char* const EKVnoises[5];

bool EKVnonlinear(sGENmodel* models);
int EKVparam(int id, uIFvalue* value, sGENinstance* inst);
int EKVmParam(int id, uIFvalue* value, sGENmodel* model);
void EKVsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates);
void EKVtemp(sGENmodel* models, sCKTcircuit* ckt);
void EKVload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts);
void EKVconvTest(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts);
void EKVtrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts);
void EKVacLoad(sGENmodel* models, sCKTcircuit* ckt);
int EKVnoise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* totalNoise);
void EKVgetic(sGENmodel* models, sCKTcircuit* ckt);
void EKVdestroy(sGENmodel** models);
bool EKVclearOffDirective(sCKTcircuit* ckt);
void DumpEKVopPoint(sCKTcircuit* ckt);

// The thermal-noise density of one source between node1 and node2: 4kT|H|^2 g at nlevel 1,
// the EKV form from ifwd, irev and gms otherwise.
Real NevalSrcEKV(Real T, const sEKVmodel* model, const sEKVinstance* inst, sCKTcircuit* ckt,
                 int node1, int node2, Real conductance);

// The interpolation functions: the normalised current F(v), its square root and dF/dv.
void F_v_simple(Real v, Real* i, Real* sqrtI, Real* dI);
void F_v_n(Real v, Real* i, Real* sqrtI, Real* q);

// The static model at (vds, vbs, vgs), type-normalised with vds >= 0: stores cd (channel
// plus impact-ionisation current), isub, gm, gds, gms, gmbs, vp, ifwd, irev, vgPrime and
// vgPrimeSmooth in the instance; von and vdsat through the pointers.
void EKVevaluate(Real vds, Real vbs, Real vgs, sEKVinstance* inst, const sEKVmodel* model,
                 Real* von, Real* vdsat);
// EKVevaluate and EKVcap of the same bias in one pass (what the load calls where it needs
// the charges).
void EKVevaluateWithCaps(Real vds, Real vbs, Real vgs, sEKVinstance* inst,
                         const sEKVmodel* model, Real* von, Real* vdsat, Real* capA, Real* capB,
                         Real* capGB);
// The intrinsic gate capacitance terms of the last evaluation's bias (same vds, vbs):
// gate-source, gate-drain and gate-bulk.
void EKVcap(const sEKVmodel* model, const sEKVinstance* inst, Real vds, Real vbs, Real* capA,
            Real* capB, Real* capGB);

// The linearised impact-ionisation current of the last evaluation, from the device drain to
// the bulk, as additions to the elements of its rows. The channel carries channel plus
// impact-ionisation current from drain to source (with `gmbs` of the channel alone, so the
// bulk derivative `giiBs` is added to it); this path takes the impact-ionisation current
// from the device source to the bulk.
struct sEKVimpactStamp {
    Real gmbsTotal;                  // bulk transconductance of the channel's current
    Real spdp, spg, spb, spsp;       // the s' row: against d', gate, bulk, s'
    Real dpsp, dpg, dpb, dpdp;       // the d' row: against s', gate, bulk, d'
    Real bdp, bg, bb, bsp;           // the bulk row: against d', gate, bulk, s'
};
// The device source row is s' in normal mode and d' in inverse mode, the device drain the
// other prime node; the row that is not the device source gets nothing.
inline sEKVimpactStamp EKVimpactStamp(const sEKVinstance* h, bool normal) {
    const Real a = h->giiDs, g = h->giiGs, b = h->giiBs;
    const Real srcD = a, srcG = g, srcB = b, srcS = -(a + g + b);
    const Real bulkD = -a, bulkS = a + g + b;
    const Real xnrm = normal ? 1.0 : 0.0, xrev = normal ? 0.0 : 1.0;
    return {h->gmbs + b,
            xnrm * srcD, xnrm * srcG, xnrm * srcB, xnrm * srcS,
            xrev * srcD, xrev * srcG, xrev * srcB, xrev * srcS,
            normal ? bulkD : bulkS, -g, -b, normal ? bulkS : bulkD};
}

Real EKV_id(sCKTcircuit* ckt, sGENinstance* inst);
Real EKV_ig(sCKTcircuit* ckt, sGENinstance* inst);
Real EKV_ib(sCKTcircuit* ckt, sGENinstance* inst);
Real EKV_is(sCKTcircuit* ckt, sGENinstance* inst);
Real EKV_vds(sCKTcircuit* ckt, sGENinstance* inst);
Real EKV_vgs(sCKTcircuit* ckt, sGENinstance* inst);
Real EKV_vbs(sCKTcircuit* ckt, sGENinstance* inst);

}  // namespace SPICE_NS
