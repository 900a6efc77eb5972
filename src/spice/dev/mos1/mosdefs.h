// The classic MOSFET, levels 1, 2 and 3: one record layout, one load framework, one charge
// model and one operating-point table for the three device kinds; each level has its own
// descriptor, parameter tables and drain-current law.
//
// Files: mos1/mosparm.cpp (tables, setters), mos1/mossetup.cpp (setup, temperature),
// mos1/mosload.cpp (the threaded load in its two encodings, the pass itself and the level-1
// drain current in mos1/mospass.inc), mos1/moscharge.h (the Yang-Chatterjee charges,
// inline) and mos1/moscharge.cpp (their callable forms),
// mos1/mosdual.h (the dual number of the level-2 and level-3 currents),
// mos1/mosconv.cpp (convergence test, truncation), mos1/mosac.cpp
// (AC load, complex currents, noise), mos1/mosquery.cpp (currents, voltages, the
// "MOSFET Transistors" table, initial conditions, destroy, off-clearing), mos1/mos1info.cpp,
// mos2/ (the level-2 drain current and descriptor), mos3/ (the level-3 ones; the current
// inline in mos3/mos3current.h).
//
// Voltages inside the load are type-normalised (multiplied by the model's type), so a
// p-channel device is computed as an n-channel one.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/devsup/devparm.h"
#include "spice/dev/devsup/mosstamps.h"

#include <array>
#include <cstdint>
#include <limits>

namespace SPICE_NS {

// Instance given bits (and the off flag).
enum : uint32_t {
    MOS_W_GIVEN = 1u << 0,
    MOS_L_GIVEN = 1u << 1,
    MOS_AS_GIVEN = 1u << 2,
    MOS_AD_GIVEN = 1u << 3,
    MOS_PS_GIVEN = 1u << 4,
    MOS_PD_GIVEN = 1u << 5,
    MOS_NRS_GIVEN = 1u << 6,
    MOS_NRD_GIVEN = 1u << 7,
    MOS_NRG_GIVEN = 1u << 8,
    MOS_NRB_GIVEN = 1u << 9,
    MOS_M_GIVEN = 1u << 10,
    MOS_OFF = 1u << 11,
    MOS_ICVBS_GIVEN = 1u << 12,
    MOS_ICVDS_GIVEN = 1u << 13,
    MOS_ICVGS_GIVEN = 1u << 14,
    MOS_TEMP_GIVEN = 1u << 15,
    MOS_IC_EXCESS = 1u << 16,  // an ic with more than three values, refused at setup
};

// Model given bits.
enum : uint64_t {
    MOSM_TYPE = 1ull << 0, MOSM_VTO = 1ull << 1, MOSM_KP = 1ull << 2, MOSM_GAMMA = 1ull << 3,
    MOSM_K1 = 1ull << 4, MOSM_PHI = 1ull << 5, MOSM_LAMBDA = 1ull << 6, MOSM_RD = 1ull << 7,
    MOSM_RS = 1ull << 8, MOSM_CBD = 1ull << 9, MOSM_CBS = 1ull << 10, MOSM_IS = 1ull << 11,
    MOSM_PB = 1ull << 12, MOSM_CGSO = 1ull << 13, MOSM_CGDO = 1ull << 14,
    MOSM_CGBO = 1ull << 15, MOSM_RSH = 1ull << 16, MOSM_CJ = 1ull << 17, MOSM_MJ = 1ull << 18,
    MOSM_CJSW = 1ull << 19, MOSM_MJSW = 1ull << 20, MOSM_JS = 1ull << 21,
    MOSM_TOX = 1ull << 22, MOSM_LD = 1ull << 23, MOSM_WD = 1ull << 24, MOSM_U0 = 1ull << 25,
    MOSM_FC = 1ull << 26, MOSM_NSUB = 1ull << 27, MOSM_TPG = 1ull << 28,
    MOSM_NSS = 1ull << 29, MOSM_TNOM = 1ull << 30, MOSM_TABS = 1ull << 31,
    MOSM_TRELLOCAL = 1ull << 32, MOSM_TRELGLOBAL = 1ull << 33, MOSM_KF = 1ull << 34,
    MOSM_AF = 1ull << 35, MOSM_NLEV = 1ull << 36, MOSM_GDSNOI = 1ull << 37,
    MOSM_JSSW = 1ull << 38, MOSM_RG = 1ull << 39, MOSM_RB = 1ull << 40,
    MOSM_RDS = 1ull << 41, MOSM_N = 1ull << 42, MOSM_TT = 1ull << 43,
    MOSM_L = 1ull << 44, MOSM_W = 1ull << 45, MOSM_AD = 1ull << 46, MOSM_AS = 1ull << 47,
    MOSM_PD = 1ull << 48, MOSM_PS = 1ull << 49, MOSM_NRD = 1ull << 50,
    MOSM_NRS = 1ull << 51, MOSM_NRG = 1ull << 52, MOSM_NRB = 1ull << 53,
    // Levels 2 and 3.
    MOSM_PBSW = 1ull << 54, MOSM_DELTA = 1ull << 55, MOSM_UEXP = 1ull << 56,
    MOSM_UCRIT = 1ull << 57, MOSM_VMAX = 1ull << 58, MOSM_XJ = 1ull << 59,
    MOSM_NEFF = 1ull << 60, MOSM_NFS = 1ull << 61, MOSM_ETA = 1ull << 62,
    MOSM_THETA = 1ull << 63,
};

// State slots from GENstate.
enum : int {
    MOSvbd = 0, MOSvbs, MOSvgs, MOSvds, MOSqbd, MOSqbs, MOSqb, MOSiqb, MOSqg, MOSiqg, MOSqd,
    MOSiqd, MOScggb, MOScgdb, MOScgsb, MOScbgb, MOScbdb, MOScbsb, MOScdgb, MOScddb, MOScdsb,
    MOScsgb, MOScssb, MOScsdb, MOScapbs, MOScapbd,
    MOSnumStates = 26,
};

struct sMOSmodel : sGENmodel {
    int MOSlevel;  // 1, 2 or 3 (from the device type)
    int MOStype;   // +1 n-channel, -1 p-channel
    int MOSnlev;
    int MOStpg;
    uint64_t MOSgiven;
    bool MOSkappaGiven, MOSxqcGiven;
    Real MOSjssw, MOSgdsnoi, MOStnom, MOStabs, MOStrelLocal, MOStrelGlobal;
    Real MOSld, MOSwd, MOSjs, MOSis, MOSrd, MOSrs, MOSrg, MOSrb, MOSrsh, MOSkp;
    Real MOScgso, MOScgdo, MOScgbo, MOScox, MOSvto, MOScbd, MOScbs, MOScj, MOScjsw, MOSpb,
        MOSpbsw, MOSmj, MOSmjsw, MOSfc, MOSphi, MOSgamma, MOSk1, MOSlambda, MOSnsub, MOSnss,
        MOStox, MOSu0, MOSkf, MOSaf;
    Real MOSl, MOSw, MOSad, MOSas, MOSpd, MOSps, MOSnrd, MOSnrs, MOSnrg, MOSnrb;
    Real MOSn, MOSrds, MOSrdsConductance, MOStt;
    // Levels 2 and 3.
    Real MOSdelta, MOSuexp, MOSucrit, MOSvmax, MOSxd, MOSxj, MOSneff, MOSnfs;
    Real MOSeta, MOStheta, MOSkappa, MOSalpha, MOSnarrowFactor;

    bool given(uint64_t bits) const { return (MOSgiven & bits) != 0; }
};

// What the Yang-Chatterjee charges above threshold take from the bulk voltage alone (vpb,
// the surface potential less the bulk voltage, floored at the surface potential): the root
// of vpb, the threshold, the bulk-charge factor and the derivatives of the last two, with
// the key they were formed for, and the terms of the charges' formulas that these alone
// make. A NaN vpb, equal to none, marks an empty set.
struct sYCbulkTerms {
    Real K = 0.0, Phi = 0.0, vpb = std::numeric_limits<Real>::quiet_NaN();
    Real sv = 0.0, Vth = 0.0, g = 0.0, A = 0.0, dVth = 0.0, dA = 0.0;
    Real base = 0.0;                                        // Vfb + Phi - Vth
    Real s1 = 0.0, oneMinusS1 = 0.0, s1MinusThird = 0.0;    // 1 / (3 A), 1 - s1, s1 - 1/3
    Real s1TwoThirdsdVth = 0.0;                             // (s1 + 2/3) dVth
    Real oneMinusA = 0.0, oneMinus2AdA = 0.0, aOneMinusA = 0.0;  // 1 - A, (1 - 2A) dA, A (1 - A)
    Real halfA = 0.0, quarterA = 0.0, threeQuartersA = 0.0;
    Real negdVth = 0.0, halfdVth = 0.0;
};

// The last results of a bulk junction's exponential and depletion powers, with the arguments
// they were formed for: a junction whose voltage stays put (an idle stage of a circuit) forms
// them once. A NaN argument, equal to none, marks an empty set. The gradings are the
// model's, which change only with a temperature pass, and that pass empties the set: the
// argument alone is the key.
struct sMOSjunctionTerms {
    Real x = 0.0, e = 1.0;  // exp(x) of the current, exp(0) exactly 1
    Real arg = std::numeric_limits<Real>::quiet_NaN();  // the key of the depletion powers
    Real sarg = 0.0, sargsw = 0.0;          // arg^-mj, arg^-mjsw
    // The depletion charge factors of the bottom and the sidewall, (1 - arg^(1-m)) / (1 - m)
    // (-log(arg) for a grading of 1), per unit of the barrier potential and the zero-bias
    // capacitance: they too depend on the key alone.
    Real qf = 0.0, qfsw = 0.0;
};

// What the level-3 drain current takes from the geometry and the model alone, formed at
// temperature time by the operations the current would repeat on every load.
struct sMOS3geometry {
    Real etaS;        // the barrier-lowering factor
    Real ldOverXj;    // the lateral diffusion over the junction depth
    Real invXj;       // 1 / xj
    Real xjOverLeff;  // xj / Leff
    Real nfOverW;     // the narrow-width factor over the drawn width
    Real invW;        // 1 / w
    Real invLeff;     // 1 / Leff
    Real xnBase;      // 1 plus the fast-surface-state term of the subthreshold slope
    Real vbi;         // the built-in voltage times the type
    Real vt;          // the thermal voltage (without the emission coefficient)
    Real vmaxLeff;    // Leff vmax
    Real u0m;         // the temperature's u0 in m^2/Vs
    Real kappaAlpha;  // kappa alpha
    Real halfLeff;    // Leff / 2
    Real leffSq;      // Leff^2
};

// The level-1 body terms of the last drain-current evaluation, which depend on the bulk
// voltage alone (with the temperature terms): the threshold and the body factor gamma over
// twice the depletion root. A device whose bulk voltage stays put (a source tied to the
// bulk) forms them once; the temperature pass empties them.
struct sMOS1bodyTerms {
    bool valid = false;
    Real vbs = 0.0;  // the key
    Real von = 0.0, arg = 0.0;
};

// The level-3 body terms of the last drain-current evaluation, which depend on the bulk
// voltage alone (with the geometry and temperature terms): the body factor, the bulk charge
// over the oxide capacitance and the subthreshold slope factor, each with its derivatives in
// gate, drain and bulk voltage. A device whose bulk voltage stays put (a source tied to the
// bulk) forms them once; the temperature pass empties them.
struct sMOS3bodyTerms {
    bool valid = false;
    Real vbs = 0.0;  // the key
    Real fbody[4] = {}, qbonco[4] = {}, xn[4] = {};
};

// What the level-2 drain current takes from the geometry, the model and the temperature
// alone, formed at temperature time by the operations the current would repeat on every load
// (a division of a dual number by one of them is the product with its inverse).
struct sMOS2geometry {
    Real sphi, sphi3;  // the root of the surface potential, and phi times it
    Real factor, eta;  // the narrow-width factor, and 1 plus it
    Real invEta;       // 1 / eta
    Real hh;           // half the junction depth over Leff
    Real invXj;        // 1 / xj
    Real xnBase;       // 1 plus the fast-surface-state term of the subthreshold slope
    Real ucf;          // the critical field's gate voltage of the mobility
    Real xwb;          // the depletion width at the barrier potential
    Real vbi;          // the built-in voltage times the type
    Real u0m;          // the model's u0 in m^2/Vs
    Real vmaxLeff;     // vmax Leff
    Real xdv;          // xd / sqrt(neff)
    Real vmaxXdv;      // vmax xd / sqrt(neff)
    Real twoXd, halfXd;  // 2 xd and xd / 2
    // The level-2 body terms of the last drain-current evaluation, which depend on the bulk
    // voltage alone (with the terms above): the depletion root, its slope in vbs and its
    // cube, and the source's share of the short-channel body factor and of its slope in vbs,
    // each a value with its derivatives in gate, drain and bulk voltage. A device whose bulk
    // voltage stays put (a source tied to the bulk) forms them once; forming the terms above
    // empties them.
    struct {
        bool valid;
        Real vbs;  // the key
        Real sarg[4], dsrgdb[4], sarg3[4], gamasdS[4], dgddvbS[4];
    } body;
    // The bias of the last evaluation (with vtj) and its result; emptied with the above.
    struct {
        bool valid;
        Real vgs, vds, vbs, vtj;  // the key
        Real cdrain, gm, gds, gmbs, von, vdsat;
    } last;
};

// The stamp targets of the load, one bit each: those of every four-terminal MOSFET
// (devsup/mosstamps.h) and the elements of the gate and bulk resistors.
enum : uint32_t {
    MOSsGTgt = 1u << 22, MOSsGTg = 1u << 23, MOSsGgt = 1u << 24, MOSsBTbt = 1u << 25,
    MOSsBTb = 1u << 26, MOSsBbt = 1u << 27,
};

// How an instance's stamp targets coincide (bits): no series resistances (the drain and the
// source are their own internal nodes), and the source tied to the bulk. The direct load of
// such an instance sums the targets that are one matrix element (or one right-hand-side
// entry) in a register, in the order of the general load, and stores each once.
enum : uint8_t { MOSshapeGeneral = 0, MOSshapeNoSeries = 1, MOSshapeTied = 2, MOSshapeBoth = 3 };
constexpr int kMOSshapeGroups = 8;  // group 0: a target of its own

// The group of target t (a MOSs bit) in a shape: the targets of one group are one element.
constexpr int MOSstampGroup(int shape, uint32_t t) {
    const bool nor = shape & MOSshapeNoSeries, tied = shape & MOSshapeTied;
    if (nor && (t == MOSsDd || t == MOSsDdp || t == MOSsDPd || t == MOSsDPdp)) return 1;
    if ((t == MOSsSPsp && (nor || tied)) ||
        (nor && (t == MOSsSs || t == MOSsSsp || t == MOSsSPs)) ||
        (tied && (t == MOSsBb || t == MOSsBsp || t == MOSsSPb)))
        return 2;
    if (!tied) return 0;
    if (t == MOSsGsp || t == MOSsGb) return 3;
    if (t == MOSsSPg || t == MOSsBg) return 4;
    if (t == MOSsDPsp || t == MOSsDPb) return 5;
    if (t == MOSsSPdp || t == MOSsBdp) return 6;
    if (t == MOSsRhsSP || t == MOSsRhsB) return 7;
    return 0;
}

// The ground targets of the direct load as a set known when it is compiled: none (no
// terminal on ground), or those of the source and the bulk on ground (every target in a row
// or column of the source, its internal node, the bulk or its terminal: a device whose source
// is tied to its grounded bulk and whose gate and drain are off ground); otherwise the
// instance's own set, read at run time.
enum : int { MOSgroundAtRunTime = 0, MOSgroundNone = 1, MOSgroundSourceBulk = 2 };
constexpr uint32_t MOSgroundTargets(int grounding) {
    if (grounding != MOSgroundSourceBulk) return 0;
    return MOSsSs | MOSsBb | MOSsSPsp | MOSsGb | MOSsGsp | MOSsSsp | MOSsBdp | MOSsBsp |
           MOSsDPsp | MOSsBg | MOSsSPg | MOSsSPs | MOSsDPb | MOSsSPb | MOSsSPdp | MOSsBTbt |
           MOSsBTb | MOSsBbt | MOSsRhsB | MOSsRhsSP;
}

struct sMOSinstance : sGENinstance {
    int mode;    // +1 normal, -1 drain and source exchanged
    int region;  // 1 cut-off, 2 linear, 3 saturation
    bool qbsOn, qbdOn;
    // The terminal voltages of the last load came from a solution (not a prediction or an
    // initial value).
    bool solved;
    uint32_t MOSgiven;
    Real l, w, ad, as, nrd, nrs, nrg, nrb, pd, ps;
    Real sourceConductance, drainConductance, gateConductance, bulkConductance;
    Real temp;
    Real kpT, u0T, phiT, vtoT, isT, jsT, cbdT, cbsT, cjT, cjswT, pbT, depCapT, vbiT;
    Real icvbs, icvds, icvgs;
    Real von, vdsat, vcritS, vcritD, cd, cbs, cbd, gmbs, gm, gds, gbd, gbs;
    Real czbd, czbdsw, czbs, czbssw, f2d, f3d, f4d, f2s, f3s, f4s, m, isD, isS;
    Real cgsoW, cgdoW, cgboL, beta, coxWL, Leff, Weff;
    Real vtj;         // the junction thermal voltage, temp k/q n
    Real lambdaBeta;  // lambda beta of the level-1 current
    // The bulk terms of the last charge evaluation: a device whose bulk voltage stays put
    // (a source tied to the bulk) forms them once.
    sYCbulkTerms ycBulk;
    sMOSjunctionTerms junctionS, junctionD;  // the source and the drain junction
    sMOS2geometry mos2;
    sMOS3geometry mos3;
    sMOS1bodyTerms mos1body;
    sMOS3bodyTerms mos3body;

    Real *DdPtr, *GgPtr, *SsPtr, *BbPtr, *DPdpPtr, *SPspPtr, *DdpPtr, *GbPtr, *GdpPtr,
        *GspPtr, *SspPtr, *BdpPtr, *BspPtr, *DPspPtr, *DPdPtr, *BgPtr, *DPgPtr, *SPgPtr,
        *SPsPtr, *DPbPtr, *SPbPtr, *SPdpPtr, *GTgtPtr, *GTgPtr, *GgtPtr, *BTbtPtr, *BTbPtr,
        *BbtPtr;

    int dNode() const { return GENnode[0]; }
    int gNode() const { return GENnode[1]; }
    int sNode() const { return GENnode[2]; }
    int bNode() const { return GENnode[3]; }
    int gNodeTerm() const { return GENnode[4]; }
    int bNodeTerm() const { return GENnode[5]; }
    int dNodePrime() const { return GENnode[6]; }
    int sNodePrime() const { return GENnode[7]; }
    bool off() const { return (MOSgiven & MOS_OFF) != 0; }

    // The stamp targets in the ground row or column (MOSs bits): the matrix's trash element
    // and rhs[0], never part of the equations. The direct load leaves them out, so that a
    // grounded source and bulk do not chain some twenty additions through one element.
    // Set at setup; 0 (every target stamped) until then.
    uint32_t groundStamps;
    // The coincidence of the stamp targets (MOSshape bits), checked against the matrix
    // elements at setup; general until then.
    uint8_t stampShape;
};

// The three kinds share the records.
using sMOS1model = sMOSmodel;
using sMOS2model = sMOSmodel;
using sMOS3model = sMOSmodel;
using sMOS1instance = sMOSinstance;
using sMOS2instance = sMOSinstance;
using sMOS3instance = sMOSinstance;

// Parameter tables.
constexpr int kMOSnumParms = 17;
constexpr int kMOS1numModParms = 66;
constexpr int kMOS2numModParms = 73;
constexpr int kMOS3numModParms = 76;
extern const std::array<sIFparm, kMOSnumParms> MOS1pTable, MOS2pTable, MOS3pTable;
extern const std::array<sIFparm, kMOS1numModParms> MOS1mPTable;
extern const std::array<sIFparm, kMOS2numModParms> MOS2mPTable;
extern const std::array<sIFparm, kMOS3numModParms> MOS3mPTable;

extern sDeviceInfo MOS1info, MOS2info, MOS3info;

int MOS1param(int id, uIFvalue* value, sGENinstance* inst);
int MOS2param(int id, uIFvalue* value, sGENinstance* inst);
int MOS3param(int id, uIFvalue* value, sGENinstance* inst);
int MOS1mParam(int id, uIFvalue* value, sGENmodel* model);
int MOS2mParam(int id, uIFvalue* value, sGENmodel* model);
int MOS3mParam(int id, uIFvalue* value, sGENmodel* model);
bool MOSnonlinear(sGENmodel* models);

// The operations the three kinds share (each level's descriptor names them).
void MOSsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates);
void MOStemp(sGENmodel* models, sCKTcircuit* ckt);
void MOS1load(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts);
void MOS2load(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts);
void MOS3load(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts);
void MOSconvTest(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts);
void MOStrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts);
void MOSaccept(sCKTcircuit* ckt, sGENmodel* models);
void MOSacLoad(sGENmodel* models, sCKTcircuit* ckt);
int MOSnoise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* totalDensity);
void MOSgetic(sGENmodel* models, sCKTcircuit* ckt);
void MOSdestroy(sGENmodel** models);

// The drain-current laws, on the type-normalised voltages of the orientation with vds >= 0.
struct sMOSdrain {
    Real cdrain, gm, gds, gmbs, von, vdsat;
};
void MOS1drainCurrent(const sMOSmodel* m, sMOSinstance* h, Real vgs, Real vds, Real vbs,
                      Real vtj, sMOSdrain* out);
void MOS2drainCurrent(const sMOSmodel* m, sMOSinstance* h, Real vgs, Real vds, Real vbs,
                      Real vtj, sMOSdrain* out);
void MOS3drainCurrent(const sMOSmodel* m, sMOSinstance* h, Real vgs, Real vds, Real vbs,
                      Real vtj, sMOSdrain* out);

// The load and the level-2 drain current once more in the VEX encoding (the
// same operations in the same order, so the same bits), for the processors that have it
// (MOSvexLoad, set at start-up; the double build on x86-64 only).
#if defined(__x86_64__) && !CORVENA_EXTENDED
#define CORVENA_MOS_VEX 1
extern bool MOSvexLoad;
[[gnu::target("avx2")]] void MOS2drainCurrentVex(const sMOSmodel* m, sMOSinstance* h, Real vgs,
                                                 Real vds, Real vbs, Real vtj, sMOSdrain* out);
#else
#define CORVENA_MOS_VEX 0
#endif
// The level-2 and level-3 geometry terms of h (after its Leff, Weff, w, coxWL, phiT and pbT
// are set).
void MOS2geometryTerms(const sMOSmodel* m, sMOSinstance* h);
void MOS3geometryTerms(const sMOSmodel* m, sMOSinstance* h);

// The Yang-Chatterjee charges of the intrinsic device (voltages type-normalised, vds >= 0).
struct sYCcharges {
    Real qg, qb, qd;
    Real cggb, cgdb, cgsb, cbgb, cbdb, cbsb, cdgb, cddb, cdsb;
};
void YangChatterjeeEvaluate(Real vds, Real vbs, Real vgs, Real cox, Real k1, Real phi,
                            sYCcharges* out);
// The same with the bulk terms kept in `bulk` (reused while the key matches).
void YangChatterjeeEvaluate(Real vds, Real vbs, Real vgs, Real cox, Real k1, Real phi,
                            sYCbulkTerms* bulk, sYCcharges* out);
// Charge conductances and terminal charges: args are {Cgdo, Cgso, Cgbo, Cbd, Cbs, cggb,
// cgdb, cgsb}; qGate, qBulk, qDrain hold the intrinsic charges on entry.
struct sYCconductances {
    Real gcggb, gcgdb, gcgsb, gcbgb, gcbdb, gcbsb, gcdgb, gcddb, gcdsb, gcsgb, gcsdb, gcssb;
};
void YangChatterjeeCap(const sCKTcircuit* ckt, Real vgd, Real vgs, Real vgb, const Real args[8],
                       Real cbgb, Real cbdb, Real cbsb, Real cdgb, Real cddb, Real cdsb,
                       sYCconductances* g, Real* qGate, Real* qBulk, Real* qDrain,
                       Real* qSource);

// Terminal currents from the last load on the solution x.
Real MOSdrainCurrentOn(sCKTcircuit* ckt, const sMOSinstance* h, const Real* x);
Real MOSbulkCurrentOn(sCKTcircuit* ckt, const sMOSinstance* h, const Real* x);

Real MOS_id(sCKTcircuit* ckt, sGENinstance* inst);
Real MOS_ig(sCKTcircuit* ckt, sGENinstance* inst);
Real MOS_ib(sCKTcircuit* ckt, sGENinstance* inst);
Real MOS_is(sCKTcircuit* ckt, sGENinstance* inst);
// The same four currents on the newest solution (ports and power).
Real MOSport_id(sCKTcircuit* ckt, sGENinstance* inst);
Real MOSport_ig(sCKTcircuit* ckt, sGENinstance* inst);
Real MOSport_ib(sCKTcircuit* ckt, sGENinstance* inst);
Real MOSport_is(sCKTcircuit* ckt, sGENinstance* inst);
Real MOS_vds(sCKTcircuit* ckt, sGENinstance* inst);
Real MOS_vgs(sCKTcircuit* ckt, sGENinstance* inst);
Real MOS_vbs(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex MOS_cplxId(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex MOS_cplxIg(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex MOS_cplxIb(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex MOS_cplxIs(sCKTcircuit* ckt, sGENinstance* inst);

bool MOS1clearOffDirective(sCKTcircuit* ckt);
bool MOS2clearOffDirective(sCKTcircuit* ckt);
bool MOS3clearOffDirective(sCKTcircuit* ckt);
void DumpMOS1opPoint(sCKTcircuit* ckt);
void DumpMOS2opPoint(sCKTcircuit* ckt);
void DumpMOS3opPoint(sCKTcircuit* ckt);

extern const char* const MOSnoises[7];

}  // namespace SPICE_NS
