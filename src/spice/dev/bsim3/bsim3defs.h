// The BSIM3 MOSFET, version 3.3.0 (M cards of levels 7, 8 and 49): records, parameter lists
// and operations.
//
// Files: bsim3par.cpp (parameter tables, setters, destroy), bsim3set.cpp (setup: defaults,
// internal nodes, matrix elements), bsim3temp.cpp (temperature, binned size records,
// per-instance temperature quantities), bsim3check.cpp (parameter checks), bsim3ld.cpp (the
// threaded load: bias, limiting, the evaluation over dual numbers, charges, stamps),
// bsim3misc.cpp (convergence test, truncation, the accept-step carry, initial conditions,
// terminal currents, the operating-point table), bsim3acld.cpp (AC load, complex currents),
// bsim3noi.cpp (noise), bsim3info.cpp (descriptor and registration).
//
// Voltages inside the load are type-signed (multiplied by the model's type), so a p-channel
// device is computed as an n-channel one.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/ckt/ifsim.h"
#include "spice/dev/devsup/bsimcharge.h"
#include "spice/dev/bsim4/bsim4dual.h"

#include <bitset>

namespace SPICE_NS {

// ---- Parameter lists (name, id) ------------------------------------------------------------

// The real model parameters before the binning coefficients, in record order.
#define B3_REALS(X)                                                                          \
    X(tox, 105) X(dtoxcv, 214) X(toxm, 201) X(cdsc, 106) X(cdscb, 107) X(cdscd, 181)         \
    X(cit, 108) X(nfactor, 109) X(xj, 110) X(vsat, 111) X(at, 112) X(a0, 113) X(ags, 182)    \
    X(a1, 114) X(a2, 115) X(keta, 116) X(nsub, 117) X(nch, 118) X(ngate, 120)                \
    X(gamma1, 121) X(gamma2, 122) X(vbx, 123) X(vbm, 125) X(xt, 126) X(k1, 129)              \
    X(kt1, 130) X(kt1l, 131) X(kt2, 133) X(k2, 132) X(k3, 134) X(k3b, 135) X(w0, 136)       \
    X(nlx, 137) X(dvt0, 138) X(dvt1, 139) X(dvt2, 140) X(dvt0w, 141) X(dvt1w, 142)           \
    X(dvt2w, 143) X(drout, 144) X(dsub, 145) X(vth0, 146) X(ua, 147) X(ua1, 148)             \
    X(ub, 149) X(ub1, 150) X(uc, 151) X(uc1, 152) X(u0, 153) X(ute, 154) X(voff, 155)        \
    X(delta, 156) X(rdsw, 157) X(prwg, 179) X(prwb, 180) X(prt, 158) X(eta0, 161)            \
    X(etab, 162) X(pclm, 163) X(pdiblc1, 164) X(pdiblc2, 165) X(pdiblcb, 178)                \
    X(pscbe1, 166) X(pscbe2, 167) X(pvag, 168) X(wr, 169) X(dwg, 170) X(dwb, 171)            \
    X(b0, 172) X(b1, 173) X(alpha0, 174) X(alpha1, 199) X(beta0, 175) X(ijth, 198)           \
    X(vfb, 200) X(elm, 185) X(cgsl, 186) X(cgdl, 187) X(ckappa, 188) X(cf, 189)              \
    X(vfbcv, 194) X(clc, 190) X(cle, 191) X(dwc, 685) X(dlc, 686) X(noff, 197)               \
    X(voffcv, 208) X(acde, 195) X(moin, 196) X(tcj, 202) X(tcjsw, 203) X(tcjswg, 204)        \
    X(tpb, 205) X(tpbsw, 206) X(tpbswg, 207)

// The binned base names in record order with the id of their length coefficient (the width
// coefficient is 130 above it, the product coefficient 260).
#define B3_BINNED(X)                                                                         \
    X(cdsc, 251) X(cdscb, 252) X(cdscd, 327) X(cit, 253) X(nfactor, 254) X(xj, 255)          \
    X(vsat, 256) X(at, 257) X(a0, 258) X(ags, 328) X(a1, 259) X(a2, 260) X(keta, 261)        \
    X(nsub, 262) X(nch, 263) X(ngate, 265) X(gamma1, 266) X(gamma2, 267) X(vbx, 268)         \
    X(vbm, 270) X(xt, 272) X(k1, 275) X(kt1, 276) X(kt1l, 277) X(kt2, 279) X(k2, 278)        \
    X(k3, 280) X(k3b, 281) X(w0, 282) X(nlx, 283) X(dvt0, 284) X(dvt1, 285) X(dvt2, 286)     \
    X(dvt0w, 287) X(dvt1w, 288) X(dvt2w, 289) X(drout, 290) X(dsub, 291) X(vth0, 292)        \
    X(ua, 293) X(ua1, 294) X(ub, 295) X(ub1, 296) X(uc, 297) X(uc1, 298) X(u0, 299)          \
    X(ute, 300) X(voff, 301) X(delta, 302) X(rdsw, 303) X(prwg, 325) X(prwb, 326)            \
    X(prt, 304) X(eta0, 307) X(etab, 308) X(pclm, 309) X(pdiblc1, 310) X(pdiblc2, 311)       \
    X(pdiblcb, 324) X(pscbe1, 312) X(pscbe2, 313) X(pvag, 314) X(wr, 315) X(dwg, 316)        \
    X(dwb, 317) X(b0, 318) X(b1, 319) X(alpha0, 320) X(alpha1, 344) X(beta0, 321)            \
    X(vfb, 345) X(elm, 332) X(cgsl, 333) X(cgdl, 334) X(ckappa, 335) X(cf, 336) X(clc, 337)  \
    X(cle, 338) X(vfbcv, 339) X(noff, 342) X(voffcv, 346) X(acde, 340) X(moin, 341)

// The reals after the binning coefficients, in record order.
#define B3_REALS2(X)                                                                         \
    X(tnom, 651) X(cgso, 652) X(cgdo, 653) X(cgbo, 654) X(xpart, 655) X(rsh, 656)            \
    X(js, 657) X(jsw, 696) X(pb, 658) X(mj, 659) X(mjsw, 661) X(mjswg, 694) X(pbsw, 660)     \
    X(pbswg, 693) X(cj, 662) X(cjsw, 663) X(cjswg, 695) X(nj, 691) X(xti, 692) X(lint, 669)  \
    X(ll, 670) X(llc, 697) X(lln, 671) X(lw, 672) X(lwc, 698) X(lwn, 673) X(lwl, 674)        \
    X(lwlc, 699) X(wint, 677) X(wl, 678) X(wlc, 700) X(wln, 679) X(ww, 680) X(wwc, 701)      \
    X(wwn, 681) X(wwl, 682) X(wwlc, 702)

#define B3_NOISE(X) X(noia, 666) X(noib, 667) X(noic, 668) X(em, 687) X(ef, 688) X(af, 689) X(kf, 690)
#define B3_EXTRA(X) X(rd, 212) X(rs, 213) X(gdsnoi, 719) X(tt, 720) X(lintnoi, 209)

// The integer selectors (name, id) in record order.
#define B3_SELECTORS(X)                                                                      \
    X(mobmod, 103) X(capmod, 101) X(noimod, 104) X(acnqsmod, 210) X(binunit, 124)            \
    X(paramchk, 192)

// Model ids without a field of their own.
enum : int {
    B3M_version = 193, B3M_nqsmod = 211, B3M_nmos = 664, B3M_pmos = 665, B3M_nlev = 718,
    B3M_lmin = 675, B3M_lmax = 676, B3M_wmin = 683, B3M_wmax = 684, B3M_xl = 703,
    B3M_cgson12a = 717, B3M_vds = 721, B3M_ron = 722, B3M_qg = 723, B3M_mfg = 724,
    // The channel type's given flag, shared by nmos and pmos.
    B3M_type = B3M_nmos,
};
#define B3_ID(n, id) B3M_##n = id,
#define B3_ID_LWP(n, id) B3M_l##n = id, B3M_w##n = id + 130, B3M_p##n = id + 260,
enum : int {
    B3_REALS(B3_ID) B3_REALS2(B3_ID) B3_NOISE(B3_ID) B3_EXTRA(B3_ID) B3_SELECTORS(B3_ID)
    B3_BINNED(B3_ID_LWP)
};
#undef B3_ID
#undef B3_ID_LWP
constexpr int kB3firstModelId = 101;
constexpr int kB3lastModelId = 724;
constexpr int kB3numModelParms = 438;
constexpr int kB3numInstanceParms = 13;

// Instance parameter ids.
enum : int {
    B3_W = 1, B3_L = 2, B3_AS = 3, B3_AD = 4, B3_PS = 5, B3_PD = 6, B3_NRS = 7, B3_NRD = 8,
    B3_OFF = 9, B3_IC_VBS = 10, B3_IC_VDS = 11, B3_IC_VGS = 12, B3_IC = 13, B3_NQSMOD = 14,
    B3_ACNQSMOD = 15, B3_M = 16,
};

// Instance given flags, in record order.
enum : int {
    B3I_m, B3I_l, B3I_w, B3I_ad, B3I_as, B3I_nrd, B3I_nrs, B3I_pd, B3I_ps, B3I_icVbs,
    B3I_icVds, B3I_icVgs, B3I_nqsmod, B3I_acnqsmod, B3I_count,
};

// State slots from GENstate.
enum : int {
    B3vbd = 0, B3vbs, B3vgs, B3vds, B3qb, B3cqb, B3qg, B3cqg, B3qd, B3cqd, B3qbs, B3qbd,
    B3qcheq, B3cqcheq, B3qcdump, B3cqcdump, B3qdef,
    B3numStates = 17,
};

// ---- Records ------------------------------------------------------------------------------

#define B3_FIELD(n, id) Real n;
#define B3_FIELD_LWP(n, id) Real l##n;
#define B3_FIELD_W(n, id) Real w##n;
#define B3_FIELD_P(n, id) Real p##n;

// The size-dependent record: one per distinct drawn length and width of a model.
struct sBSIM3sizeParam {
    Real width, length;
    Real cdsc, cdscb, cdscd, cit, nfactor, xj, vsat, at, a0, ags, a1, a2, keta, nsub, nch,
        ngate, gamma1, gamma2, vbx, vbi, vbm, vbsc, xt, phi, litl, k1, kt1, kt1l, kt2, k2, k3,
        k3b, w0, nlx, dvt0, dvt1, dvt2, dvt0w, dvt1w, dvt2w, drout, dsub, vth0, ua, ua1, ub,
        ub1, uc, uc1, u0, ute, voff, vfb, delta, rdsw, rds0, prwg, prwb, prt, eta0, etab, pclm,
        pdiblc1, pdiblc2, pdiblcb, pscbe1, pscbe2, pvag, wr, dwg, dwb, b0, b1, alpha0, alpha1,
        beta0, elm, cgsl, cgdl, ckappa, cf, clc, cle, vfbcv, noff, voffcv, acde, moin;
    Real dw, dl, leff, weff, dwc, dlc, leffCV, weffCV, abulkCVfactor, cgso, cgdo, cgbo, tconst,
        u0temp, vsattemp, sqrtPhi, phis3, xdep0, sqrtXdep0, theta0vb0, thetaRout, cdep0,
        vfbzb, ldeb, k1ox, k2ox;
    sBSIM3sizeParam* next;
};

struct sBSIM3model : sGENmodel {
    int type;
#define B3_INTFIELD(n, id) int n;
    B3_SELECTORS(B3_INTFIELD)
#undef B3_INTFIELD
    int nlev;
    char* version;
    int nqsmod;
    B3_REALS(B3_FIELD)
    B3_BINNED(B3_FIELD_LWP)
    B3_BINNED(B3_FIELD_W)
    B3_BINNED(B3_FIELD_P)
    B3_REALS2(B3_FIELD)
    // Temperature and setup results.
    Real vtm, cox, vcrit, factor1, phiB, phiBSW, phiBSWG, jctTempSatCurDensity,
        jctSidewallTempSatCurDensity, unitAreaTempJctCap, unitLengthSidewallTempJctCap,
        unitLengthGateSidewallTempJctCap;
    B3_NOISE(B3_FIELD)
    B3_EXTRA(B3_FIELD)
    sBSIM3sizeParam* sizeParams;
    std::bitset<kB3lastModelId - kB3firstModelId + 1> givenFlags;

    bool given(int id) const { return givenFlags.test(size_t(id - kB3firstModelId)); }
    void setGiven(int id) { givenFlags.set(size_t(id - kB3firstModelId)); }
};

#undef B3_FIELD
#undef B3_FIELD_LWP
#undef B3_FIELD_W
#undef B3_FIELD_P

// The quantities of the oriented body bias alone (with their derivatives by it), kept with
// the bias they were computed at: a device whose body is tied to its source sees the same
// one at every iteration.
struct sB3keptBody {
    bool valid;
    Real vbs;
    Dual<Real, 1> Vbseff, Phis, sqrtPhis, Theta0, thetavth, VthBody, e0theta, nfactorTerm,
        cdscBody, dwbTerm, prwbTerm, Abulk0, AbulkAgs, keta, Abulk0Keta, uaBody, ucBody;
};

// The bias-independent factors of the evaluation: reciprocals and products of the model's
// and the size record's values, derived by the temperature pass.
struct sB3evalConsts {
    Real invCox, invTox, invLeff, invThetaRout, invPscbe2, coxOvVtmCdep0;
    Real pscbe1Litl, pscbe1Bound;
    // Of the body chain: the threshold voltage's lateral-doping term, kt1 + kt1l / Leff, the
    // narrow-width factor tox phi / (weff + w0), b0 / (weff + b1) and 1 / sqrt(phi).
    Real vthLateral, kt1L, narrowW, b0Term, invSqrtPhi;
    Real tempRatio;  // T / Tnom - 1
    // The substrate current: whether it applies (alpha0 + alpha1 Leff and beta0 positive),
    // its factor (alpha0 + alpha1 Leff) / Leff and the bound beta0 / 34 of its exponential.
    bool subOn;
    Real subI2, beta0Bound;
    // The charge-centroid model (capmod 3): the charge's 1 / Cox and 1 / Tox, 1 / (2 Tox)
    // with Tox = 1e8 (tox - dtoxcv), and the surface-potential shift's P0 and 1 / Den.
    Real invCoxC, invTox8, inv2Tox8, P0, invDen;
    // The source and drain junctions' saturation currents and their n vt; the diffusion part
    // of the non-quasi-static relaxation rate.
    Real isatS, isatD, nvtm, gtauDiff;
};

// One junction diode's current and conductance, kept with the voltage and gmin they were
// computed at.
struct sB3keptJunction {
    bool valid;
    Real v, gmin, c, g;
};

struct sBSIM3instance : sGENinstance {
    // GENnode[0..6]: drain, gate, source, bulk, drain prime, source prime, charge.
    Real m;
    Real ueff, thetavth, von, vdsat, cgdo, cgso, vjsm, isEvjsm, vjdm, isEvjdm;
    Real l, w, ad, as, nrd, nrs, pd, ps;
    Real sourceConductance, drainConductance;
    Real icVbs, icVds, icVgs;
    int off, mode, nqsmod, acnqsmod;
    Real qinv, cd, cbs, cbd, csub, gm, gds, gmbs, gbd, gbs, gbbs, gbgs, gbds, cggb, cgdb, cgsb,
        cbgb, cbdb, cbsb, cdgb, cddb, cdsb, capbd, capbs, cqgb, cqdb, cqsb, cqbb, qgate, qbulk,
        qdrn, gtau, gtg, gtd, gts, gtb, rds, Vgsteff, Vdseff, Abulk, AbovVgst2Vtm, taunet, beta;
    sBSIM3sizeParam* sizeParam;
    std::bitset<B3I_count> givenFlags;

    Real *ddPtr, *ggPtr, *ssPtr, *bbPtr, *dpdpPtr, *spspPtr, *ddpPtr, *gbPtr, *gdpPtr, *gspPtr,
        *sspPtr, *bdpPtr, *bspPtr, *dpspPtr, *dpdPtr, *bgPtr, *dpgPtr, *spgPtr, *spsPtr,
        *dpbPtr, *spbPtr, *spdpPtr, *qqPtr, *qdpPtr, *qgPtr, *qspPtr, *qbPtr, *dpqPtr, *gqPtr,
        *spqPtr, *bqPtr;

    // The source and drain junction charges' factors, derived by the first load of charges
    // after the temperature pass (which clears them).
    sBSIMjunctionFactors junctionChargeFactors[2];  // source, drain
    // Cleared by the temperature pass with the factors above.
    sB3keptBody keptBody;
    sB3evalConsts evalConsts;
    sB3keptJunction keptJunction[2];  // source, drain

    int drainNode() const { return GENnode[0]; }
    int gateNode() const { return GENnode[1]; }
    int sourceNode() const { return GENnode[2]; }
    int bulkNode() const { return GENnode[3]; }
    int drainPrimeNode() const { return GENnode[4]; }
    int sourcePrimeNode() const { return GENnode[5]; }
    int chargeNode() const { return GENnode[6]; }
    bool given(int flag) const { return givenFlags.test(size_t(flag)); }
};

// ---- Globals and operations ------------------------------------------------------------

extern const char BSIM3version[];
extern const char* const BSIM3nNames[5];
extern const char* const BSIM3opPointLabels[25];
extern const sIFparm BSIM3pTable[kB3numInstanceParms];
extern const sIFparm BSIM3mPTable[kB3numModelParms];
extern sDeviceInfo B3info;

int BSIM3param(int id, uIFvalue* value, sGENinstance* inst);
int BSIM3mParam(int id, uIFvalue* value, sGENmodel* model);
bool BSIM3nonlinear(sGENmodel* models);
void BSIM3destroy(sGENmodel** models);
void BSIM3setup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates);
void BSIM3temp(sGENmodel* models, sCKTcircuit* ckt);
int BSIM3checkModel(sBSIM3model* model, sBSIM3instance* inst, sCKTcircuit* ckt);
void BSIM3load(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts);
void BSIM3convTest(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts);
void BSIM3trunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts);
void BSIM3accept(sCKTcircuit* ckt, sGENmodel* models);
void BSIM3getic(sGENmodel* models, sCKTcircuit* ckt);
void BSIM3acLoad(sGENmodel* models, sCKTcircuit* ckt);
int BSIM3noise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* total);
Real StrongInversionNoiseEval(Real vds, const sBSIM3model* model, const sBSIM3instance* inst,
                              Real freq, Real temp);
bool BSIM3clearOffDirective(sCKTcircuit* ckt);
void DumpBSIM3opPoint(sCKTcircuit* ckt);

// Terminal currents and voltages.
Real B3_id(sCKTcircuit* ckt, sGENinstance* inst);
Real B3_ig(sCKTcircuit* ckt, sGENinstance* inst);
Real B3_ib(sCKTcircuit* ckt, sGENinstance* inst);
Real B3_is(sCKTcircuit* ckt, sGENinstance* inst);
// The four port currents at once: out[0 .. 3] get what B3_id, B3_ig, B3_ib and B3_is give.
void B3portCurrents(sCKTcircuit* ckt, sGENinstance* inst, Real* out);
Real B3_vds(sCKTcircuit* ckt, sGENinstance* inst);
Real B3_vgs(sCKTcircuit* ckt, sGENinstance* inst);
Real B3_vbs(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex B3_cplxId(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex B3_cplxIg(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex B3_cplxIb(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex B3_cplxIs(sCKTcircuit* ckt, sGENinstance* inst);

}  // namespace SPICE_NS
