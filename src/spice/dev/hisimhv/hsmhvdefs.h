// The HiSIM-HV high-voltage MOSFET (M cards of level 73): records, parameter lists and
// operations.
//
// Files: hsmhvpar.cpp (parameter tables, setters, destroy), hsmhvset.cpp (setup: defaults,
// internal nodes, matrix elements, binning, range checks, unit conversions), hsmhvtemp.cpp
// (size- and temperature-dependent values), hsmhvtemp.h (the temperature-dependent values
// over any scalar, shared with the self-heating evaluation), hsmhvinfo.cpp (descriptor).
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/ckt/ifsim.h"
#include "spice/dev/bsim4/bsim4dual.h"
#include "spice/dev/hisimhv/hsmhvdual.h"

#include <bitset>
#include <cstdint>

namespace SPICE_NS {

// ---- Parameter lists: X(keyword, id) in table order ---------------------------------------

#define HV_SELECTORS_A(X) X(level, 3) X(info, 4) X(noise, 5)
#define HV_SELECTORS_B(X) \
    X(show, 7) X(corsrd, 11) X(corg, 32) X(coiprv, 12) \
    X(copprv, 13) X(coadov, 17) X(coisub, 21) X(coiigs, 22) X(cogidl, 23) X(coovlp, 24) \
    X(coovlps, 8) X(coflick, 25) X(coisti, 26) X(conqs, 29) X(corbnet, 33) X(cothrml, 30) \
    X(coign, 31) X(codfm, 36) X(coselfheat, 35) X(cosubnode, 48) X(cosym, 37) X(cotemp, 38) \
    X(coldrift, 39)

#define HV_REALS(X) \
    X(vbsmin, 198) X(vmax, 500) X(vmaxt1, 503) X(vmaxt2, 504) X(bgtmp1, 101) X(bgtmp2, 102) \
    X(eg0, 103) X(tox, 104) X(xld, 105) X(xldld, 439) X(xwdld, 494) X(lover, 106) \
    X(lovers, 385) X(rdov11, 313) X(rdov12, 314) X(rdov13, 476) X(rdslp1, 315) \
    X(rdict1, 316) X(rdslp2, 317) X(rdict2, 318) X(loverld, 436) X(ldrift1, 319) \
    X(ldrift2, 320) X(ldrift1s, 324) X(ldrift2s, 325) X(subld1, 321) X(subld2, 322) \
    X(ddltmax, 421) X(ddltslp, 422) X(ddltict, 423) X(vfbover, 428) X(nover, 430) \
    X(novers, 431) X(xwd, 107) X(xwdc, 513) X(xl, 112) X(xw, 117) X(saref, 433) \
    X(sbref, 434) X(ll, 108) X(lld, 109) X(lln, 110) X(wl, 111) X(wl1, 113) X(wl1p, 114) \
    X(wl2, 407) X(wl2p, 408) X(wld, 115) X(wln, 116) X(xqy, 178) X(xqy1, 118) X(xqy2, 120) \
    X(rs, 398) X(rd, 399) X(rsh, 119) X(rshg, 384) X(vfbc, 121) X(vbi, 122) X(nsubc, 123) \
    X(parl2, 125) X(lp, 180) X(nsubp, 181) X(nsubp0, 182) X(nsubwp, 183) X(scp1, 184) \
    X(scp2, 185) X(scp3, 186) X(sc1, 126) X(sc2, 127) X(sc3, 128) X(sc4, 248) X(pgd1, 187) \
    X(pgd2, 188) X(pgd3, 189) X(pgd4, 190) X(ndep, 129) X(ndepl, 419) X(ndeplp, 420) \
    X(ninv, 130) X(ninvd, 505) X(ninvdw, 506) X(ninvdwp, 507) X(ninvdt1, 508) \
    X(ninvdt2, 509) X(muecb0, 131) X(muecb1, 132) X(mueph0, 134) X(mueph1, 133) \
    X(muephw, 135) X(muepwp, 136) X(muephl, 137) X(mueplp, 138) X(muephs, 139) \
    X(muepsp, 140) X(vtmp, 141) X(wvth0, 142) X(muesr0, 144) X(muesr1, 143) X(muesrl, 145) \
    X(muesrw, 147) X(mueswp, 148) X(mueslp, 146) X(muetmp, 195) X(bb, 149) X(sub1, 151) \
    X(sub2, 152) X(svgs, 283) X(svbs, 284) X(svbsl, 285) X(svds, 286) X(slg, 287) \
    X(sub1l, 290) X(sub2l, 292) X(fn1, 294) X(fn2, 295) X(fn3, 296) X(fvbs, 297) \
    X(svgsl, 305) X(svgslp, 306) X(svgswp, 307) X(svgsw, 308) X(svbslp, 309) X(slgl, 310) \
    X(slglp, 311) X(sub1lp, 312) X(nsti, 225) X(wsti, 226) X(wstil, 227) X(wstilp, 231) \
    X(wstiw, 234) X(wstiwp, 228) X(scsti1, 229) X(scsti2, 230) X(vthsti, 232) X(vdsti, 233) \
    X(muesti1, 235) X(muesti2, 236) X(muesti3, 237) X(nsubpsti1, 238) X(nsubpsti2, 239) \
    X(nsubpsti3, 240) X(lpext, 241) X(npext, 242) X(scp22, 243) X(scp21, 244) X(bs1, 245) \
    X(bs2, 246) X(cgso, 154) X(cgdo, 155) X(cgbo, 156) X(tpoly, 179) X(js0, 157) \
    X(js0sw, 158) X(nj, 159) X(njsw, 160) X(xti, 161) X(cj, 162) X(cjsw, 163) X(cjswg, 164) \
    X(mj, 165) X(mjsw, 166) X(mjswg, 167) X(pb, 175) X(pbsw, 176) X(pbswg, 177) X(xti2, 168) \
    X(cisb, 169) X(cvb, 170) X(ctemp, 171) X(cisbk, 172) X(cvbk, 173) X(divx, 174) \
    X(clm1, 191) X(clm2, 192) X(clm3, 193) X(clm5, 402) X(clm6, 403) X(vover, 199) \
    X(voverp, 200) X(vovers, 303) X(voversp, 304) X(wfc, 201) X(nsubcw, 249) X(nsubcwp, 250) \
    X(qme1, 202) X(qme2, 203) X(qme3, 204) X(gidl1, 205) X(gidl2, 206) X(gidl3, 207) \
    X(gidl4, 281) X(gidl5, 282) X(glpart1, 406) X(gleak1, 208) X(gleak2, 209) X(gleak3, 210) \
    X(gleak4, 211) X(gleak5, 212) X(gleak6, 213) X(gleak7, 214) X(glksd1, 215) \
    X(glksd2, 216) X(glksd3, 217) X(glkb1, 218) X(glkb2, 219) X(glkb3, 429) X(egig, 220) \
    X(igtemp2, 221) X(igtemp3, 222) X(vzadd0, 223) X(pzadd0, 224) X(nftrp, 258) \
    X(nfalp, 259) X(cit, 260) X(falph, 263) X(kappa, 251) X(pthrou, 253) X(vdiffj, 254) \
    X(dly1, 255) X(dly2, 256) X(dly3, 257) X(dlyov, 437) X(tnom, 124) X(ovslp, 261) \
    X(ovmag, 262) X(gbmin, 394) X(rbpb, 389) X(rbpd, 390) X(rbps, 391) X(rbdb, 392) \
    X(rbsb, 393) X(ibpc1, 404) X(ibpc2, 405) X(mphdfm, 409) X(rdvg11, 424) X(rdvg12, 425) \
    X(rth0, 432) X(cth0, 462) X(powrat, 463) X(rthtemp1, 490) X(rthtemp2, 491) \
    X(prattemp1, 492) X(prattemp2, 493) X(tcjbd, 92) X(tcjbs, 93) X(tcjbdsw, 94) \
    X(tcjbssw, 95) X(tcjbdswg, 96) X(tcjbsswg, 97) X(qdftvd, 438) X(rdvd, 510) X(rdvb, 301) \
    X(rd20, 447) X(rd21, 441) X(rd22, 442) X(rd22d, 478) X(rd23, 443) X(rd24, 444) \
    X(rd25, 445) X(rd26, 446) X(rdvdl, 448) X(rdvdlp, 449) X(rdvds, 450) X(rdvdsp, 451) \
    X(rd23l, 452) X(rd23lp, 453) X(rd23s, 454) X(rd23sp, 455) X(rds, 456) X(rdsp, 457) \
    X(qovsm, 323) X(ldrift, 458) X(rdtemp1, 461) X(rdtemp2, 464) X(rth0r, 470) \
    X(rdvdtemp1, 471) X(rdvdtemp2, 472) X(rth0w, 473) X(rth0wp, 474) X(rth0nf, 475) \
    X(cvdsover, 480) X(rdvsub, 481) X(rdvdsub, 482) X(ddrift, 483) X(vbisub, 484) \
    X(nsubsub, 485)

#define HV_BOUNDS(X) \
    X(lmin, 1000) X(lmax, 1001) X(wmin, 1002) X(wmax, 1003) X(lbinn, 1004) X(wbinn, 1005)

#define HV_BINNED(X) \
    X(vmax, 100) X(bgtmp1, 101) X(bgtmp2, 102) X(eg0, 103) X(vfbover, 428) X(nover, 430) \
    X(novers, 431) X(wl2, 407) X(vfbc, 121) X(nsubc, 123) X(nsubp, 181) X(scp1, 184) \
    X(scp2, 185) X(scp3, 186) X(sc1, 126) X(sc2, 127) X(sc3, 128) X(pgd1, 187) X(pgd3, 189) \
    X(ndep, 129) X(ninv, 130) X(muecb0, 131) X(muecb1, 132) X(mueph1, 133) X(vtmp, 141) \
    X(wvth0, 142) X(muesr1, 143) X(muetmp, 195) X(sub1, 151) X(sub2, 152) X(svds, 286) \
    X(svbs, 284) X(svgs, 283) X(fn1, 294) X(fn2, 295) X(fn3, 296) X(fvbs, 297) X(nsti, 225) \
    X(wsti, 226) X(scsti1, 229) X(scsti2, 230) X(vthsti, 232) X(muesti1, 235) \
    X(muesti2, 236) X(muesti3, 237) X(nsubpsti1, 238) X(nsubpsti2, 239) X(nsubpsti3, 240) \
    X(cgso, 154) X(cgdo, 155) X(js0, 157) X(js0sw, 158) X(nj, 159) X(cisbk, 172) \
    X(clm1, 191) X(clm2, 192) X(clm3, 193) X(wfc, 201) X(gidl1, 205) X(gidl2, 206) \
    X(gleak1, 208) X(gleak2, 209) X(gleak3, 210) X(gleak6, 213) X(glksd1, 215) \
    X(glksd2, 216) X(glkb1, 218) X(glkb2, 219) X(nftrp, 258) X(nfalp, 259) X(pthrou, 253) \
    X(vdiffj, 254) X(ibpc1, 404) X(ibpc2, 405) X(cgbo, 156) X(cvdsover, 480) X(falph, 263) \
    X(npext, 242) X(powrat, 463) X(rd, 399) X(rd22, 442) X(rd23, 443) X(rd24, 444) \
    X(rdict1, 316) X(rdov13, 476) X(rdslp1, 315) X(rdvb, 301) X(rdvd, 510) X(rdvg11, 424) \
    X(rs, 398) X(rth0, 432) X(vover, 199)

// ---- Model record --------------------------------------------------------------------------

// The position of every model parameter's field and given flag: the channel type, the
// selectors, the version, the reals, the size bounds, then the l, w and p coefficients.
#define HV_FIELD_ENUM(n, id) HVF_##n,
#define HV_FIELD_ENUM_L(n, id) HVF_l##n,
#define HV_FIELD_ENUM_W(n, id) HVF_w##n,
#define HV_FIELD_ENUM_P(n, id) HVF_p##n,
enum : int {
    HVF_type,
    HV_SELECTORS_A(HV_FIELD_ENUM)
    HVF_version,
    HV_SELECTORS_B(HV_FIELD_ENUM)
    HV_REALS(HV_FIELD_ENUM)
    HV_BOUNDS(HV_FIELD_ENUM)
    HV_BINNED(HV_FIELD_ENUM_L)
    HV_BINNED(HV_FIELD_ENUM_W)
    HV_BINNED(HV_FIELD_ENUM_P)
    kHVnumModelFields,
};
#undef HV_FIELD_ENUM
#undef HV_FIELD_ENUM_L
#undef HV_FIELD_ENUM_W
#undef HV_FIELD_ENUM_P

constexpr int kHVnumModelParms = 597;
constexpr int kHVnumInstanceParms = 38;
constexpr int kHVnumBinned = 92;
static_assert(kHVnumModelFields == kHVnumModelParms - 1, "nmos and pmos share one field");

// Model parameters in the units the evaluation uses.
struct sHSMHVmks {
    Real vmax, ll, wl, svgsl, svgsw, svbsl, slgl, sub1l, slg, sub2l, subld2, rdtemp1, rdtemp2,
        rdvdtemp1, rdvdtemp2, nsubsub, nsubpsti1, muesti1, wfc, glksd1, glksd2, glksd3, gleak2,
        gleak4, gleak5, gleak7, glkb2, fn2, gidl1, gidl2, nfalp, nftrp, cit, ovslp, dly3, cth0;
};

#define HV_INT_FIELD(n, id) int n;
#define HV_REAL_FIELD(n, id) Real n;
#define HV_LWP_FIELD(n, id) Real l##n, w##n, p##n;
struct sHSMHVmodel : sGENmodel {
    int type;
    HV_SELECTORS_A(HV_INT_FIELD)
    char* version;
    HV_SELECTORS_B(HV_INT_FIELD)
    HV_REALS(HV_REAL_FIELD)
    HV_BOUNDS(HV_REAL_FIELD)
    HV_BINNED(HV_LWP_FIELD)
    // Derived by setup and the temperature pass.
    Real vcrit;
    int qmeFlag;
    Real qmeRatio;
    Real tnomK;
    sHSMHVmks mks;
    std::bitset<kHVnumModelFields> givenFlags;

    bool given(int field) const { return givenFlags.test(size_t(field)); }
};

// The binned parameters of one instance.
struct sHSMHVbinned {
    HV_BINNED(HV_REAL_FIELD)
};
#undef HV_INT_FIELD
#undef HV_REAL_FIELD
#undef HV_LWP_FIELD

// ---- Instance record ----------------------------------------------------------------------

// Instance parameter ids.
enum : int {
    HV_LOVER = 41, HV_LOVERS = 42, HV_LOVERLD = 43, HV_COSELFHEAT = 49, HV_COSUBNODE = 50,
    HV_L = 51, HV_W = 52, HV_AD = 53, HV_AS = 54, HV_PD = 55, HV_PS = 56, HV_NRD = 57,
    HV_NRS = 58, HV_DTEMP = 60, HV_OFF = 61, HV_IC_VBS = 62, HV_IC_VDS = 63, HV_IC_VGS = 64,
    HV_IC = 65, HV_CORBNET = 66, HV_RBPB = 67, HV_RBPD = 68, HV_RBPS = 69, HV_RBDB = 70,
    HV_RBSB = 71, HV_CORG = 72, HV_NGCON = 74, HV_XGW = 75, HV_XGL = 76, HV_NF = 77,
    HV_SA = 78, HV_SB = 79, HV_SD = 80, HV_NSUBCDFM = 82, HV_M = 83, HV_SUBLD1 = 86,
    HV_SUBLD2 = 87, HV_LDRIFT1 = 88, HV_LDRIFT2 = 89, HV_LDRIFT1S = 90, HV_LDRIFT2S = 91,
};

// Instance given flags, in bit order.
enum : int {
    HVI_coselfheat, HVI_cosubnode, HVI_l, HVI_w, HVI_ad, HVI_as, HVI_pd, HVI_ps, HVI_nrd,
    HVI_nrs, HVI_dtemp, HVI_icVBS, HVI_icVDS, HVI_icVGS, HVI_corbnet, HVI_rbpb, HVI_rbpd,
    HVI_rbps, HVI_rbdb, HVI_rbsb, HVI_corg, HVI_ngcon, HVI_xgw, HVI_xgl, HVI_nf, HVI_sa,
    HVI_sb, HVI_sd, HVI_nsubcdfm, HVI_m, HVI_subld1, HVI_subld2, HVI_lover, HVI_lovers,
    HVI_loverld, HVI_ldrift1, HVI_ldrift2, HVI_ldrift1s, HVI_ldrift2s,
    HVI_count,
};

// State slots from GENstate.
enum : int {
    HVvbd = 0, HVvbs, HVvgs, HVvds, HVvdbs, HVvdbd, HVvsbs, HVvges, HVvsubs, HVdeltemp,
    HVvdse, HVvgse, HVvbse, HVqb, HVcqb, HVqg, HVcqg, HVqd, HVcqd, HVqbs, HVcqbs, HVqbd,
    HVcqbd, HVqth, HVcqth, HVqfd, HVcqfd, HVqfs, HVcqfs, HVunused, HVqiNqs, HVcqiNqs,
    HVqbNqs, HVcqbNqs,
    kHVnumStates = 29,
    kHVnumStatesNqs = 34,
};

// The node roles of the conductance and capacitance tables (the substrate node only ever
// stands in a column).
enum : int {
    HVn_d, HVn_dP, HVn_g, HVn_gP, HVn_s, HVn_sP, HVn_bP, HVn_b, HVn_db, HVn_sb, HVn_sub,
    HVn_temp, HVn_qi, HVn_qb, kHVnodes,
};

// The temperature-dependent values of one instance, over any scalar (the self-heating
// evaluation forms them over dual numbers of the temperature).
#define HV_TEMPVALS(X)                                                                       \
    X(eg) X(sqrtEg) X(egigT) X(egigT32) X(beta) X(invBeta) X(beta2) X(betaTnom) X(ni)        \
    X(mueTemp) X(mueTempPh0) X(pocketLogBeta) X(vmaxT) X(ninvdT) X(rthEff) X(powratEff)      \
    X(pb2) X(depFactor) X(depFactorP) X(cnst0) X(cnst1) X(noverDep) X(noverLog) X(noversDep) \
    X(noversLog) X(rd0) X(rs0) X(rdOvl) X(rsOvl) X(isbdBot) X(isbdBot2) X(isbsBot)           \
    X(isbsBot2) X(vbdLog) X(vbsLog) X(ctempFactor) X(invNvtm) X(expVbd) X(expVbs)            \
    X(stiCnstT) X(stiCnstT2) X(stiNi2)
template <class S>
struct sHSMHVtempVals {
#define HV_TV_FIELD(n) S n;
    HV_TEMPVALS(HV_TV_FIELD)
#undef HV_TV_FIELD
};
// The solution an evaluation leaves for the next one's start values: the biases, mode and
// temperature of the last two evaluations, Ps0 and Pds with their derivatives (by Vbs, Vds,
// Vgs and the temperature).
struct sHSMHVprevious {
    int evalCount;
    Real vbs, vds, vgs, mode, temp;
    Real ps0, ps0d[4], pds, pdsd[4];
    Real vbs2, vds2, vgs2, mode2;
    Real ps0d2[3], pdsd2[3];
};

struct sHSMHVinstance : sGENinstance {
    // GENnode: drain, gate, source, bulk, substrate (terminal 5), temperature (terminal 6),
    // internal drain, internal gate.
    int sNodePrime, bNodePrime, dbNode, sbNode, qiNode, qbNode;
    Real fnCoef, thermalNoiseG, ignCoef, ignFactor;
    int coselfheat, cosubnode;
    Real l, w, ad, as, pd, ps, nrd, nrs, dtemp;
    Real weff, weffLd, weffCv, weffNf, weffCvNf, leff;
    int corbnet;
    Real rbpb, rbpd, rbps, rbdb, rbsb;
    int corg;
    Real ngcon, xgw, xgl, nf, sa, sb, sd, nsubcdfm, m, subld1, subld2, lover, lovers, loverld,
        ldrift1, ldrift2, ldrift1s, ldrift2s;
    // Converted copies of two instance parameters.
    Real nsubcdfmMks, subld2Mks;

    // Size-dependent values of the temperature pass.
    Real lgate, wgUm, egTnom, epsGate, scp22Copy;
    int pgd1Flag;
    Real clmFactor, muephSize, muesrSize, ndepEff, ninvEff, ninvdSize, lgSti, wl2Shift,
        wstiSize, nsubEff, qNsub, qNsubEps, qNsubEps2, pocketLog, stiCnst, stiInvN2, vmaxSize,
        pb20, pb20b, polyFactor, grg, rdSheet, rsSheet, rdsSize, rdvdSize, rd23Eff, grbpb,
        grbpd, grbps, ddltFactor, svgsSize, svbsSize, slgSize, sub1Size, sub2Size, cFringe,
        xqyFactor, rthScale, cthEff;
    // Temperature-dependent values (here for an instance without self-heating), and the same
    // as the evaluation reads them: duals of the device temperature, constants without
    // self-heating (formed by the temperature pass), with it formed at every evaluation.
    sHSMHVtempVals<Real> tv;
    sHSMHVtempVals<hsmhv::C> tvDual;

    // The binned parameters after their unit conversions, and the values the temperature
    // pass reads again at every run (it rewrites mueph1, nsubp and nsubc).
    sHSMHVbinned bin;
    Real binMueph1, binNsubp, binNsubc;

    sHSMHVprevious prev;
    // The overlap capacitances (the derivatives of the overlap parts of the terminal charges,
    // times m), rows and columns g, d, s, b of the evaluation's frame: the evaluation writes
    // the gate, drain and bulk rows and columns when the overlaps join the charges (coadov 1),
    // the result dump completes the source row and column.
    Real ovlCap[4][4];
    Real von, vdsat;
    // For the convergence test: the currents out of d', g' and s' (terminal frame) with their
    // derivatives by the load variables vds, vgs, vbs, vdbd, vsbs, vsubs, vdse, vgse, vbse and
    // the rise; each junction current with its conductance and temperature derivative.
    Real convIds[11], convIg[11], convIs[11], convIbd[3], convIbs[3];
    // And the static currents into the drain, gate, source and bulk terminals as the terminal
    // currents report them, with the magnitudes of the currents that meet there (the charge
    // currents among them) and their derivatives by the 18 load variables, whose values of the
    // last load are convV.
    Real convTerm[4], convTermMag[4], convTermG[4][18], convV[18];
    Real sourceConductance, drainConductance;
    Real icVBS, icVDS, icVGS;
    int off, mode;
    std::bitset<HVI_count> givenFlags;

    // Conductances and capacitances between the device's nodes (rows and columns by role),
    // and the matrix elements they are stamped into (null where none was obtained).
    Real dcJacobian[kHVnodes][kHVnodes];
    Real dynJacobian[kHVnodes][kHVnodes];
    Real* element[kHVnodes][kHVnodes];
    int numElements;
    // The elements obtained off the ground row and column, in the order of their rows and
    // columns (the order of the load's additions, which matters where two roles share a node
    // and so an element), each
    // with whether it joins a voltage role to the temperature or a charge node (its entry is
    // then stamped times the type).
    struct sStamp {
        Real* el;
        signed char row, col;
        bool typed;
    };
    static constexpr int kMaxStamps = 96;
    sStamp stamps[kMaxStamps];
    int numStamps;
    // The node of every node role (below 1: the role has none), and the rows of the load's
    // tables that each load reads: those of the roles with a node, and in the static table
    // also d', g' and s' (the convergence test reads them). Set with the elements.
    // Of the rows with a node, unchargedRows are those no charge reaches (g, b, the substrate,
    // and without the non-quasi-static model the charge nodes): the charge pass writes the
    // dynamic table's other rows whole.
    int roleNode[kHVnodes];
    bool liveRows[kHVnodes], liveDcRows[kHVnodes], unchargedRows[kHVnodes];
    // The currents into the device at its drain, gate, source and bulk terminals in the last
    // load (static and charge currents, times m), for the terminal-current columns.
    Real termI[4];

    int dNode() const { return GENnode[0]; }
    int gNode() const { return GENnode[1]; }
    int sNode() const { return GENnode[2]; }
    int bNode() const { return GENnode[3]; }
    int& subNode() { return GENnode[4]; }
    int& tempNode() { return GENnode[5]; }
    int& dNodePrime() { return GENnode[6]; }
    int& gNodePrime() { return GENnode[7]; }
    bool given(int flag) const { return givenFlags.test(size_t(flag)); }
};

// ---- Globals and operations ---------------------------------------------------------------

extern const char HSMHVversion[];
extern const sIFparm HSMHVpTable[kHVnumInstanceParms];
extern const sIFparm HSMHVmPTable[kHVnumModelParms];
extern sDeviceInfo HSMHVinfo;

int HSMHVparam(int id, uIFvalue* value, sGENinstance* inst);
int HSMHVmParam(int id, uIFvalue* value, sGENmodel* model);
bool HSMHVnonlinear(sGENmodel* models);
void HSMHVdestroy(sGENmodel** models);
void HSMHVsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates);
void HSMHVtemp(sGENmodel* models, sCKTcircuit* ckt);
void HSMHVload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts);
void HSMHVacLoad(sGENmodel* models, sCKTcircuit* ckt);
void HSMHVtrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts);
void HSMHVgetic(sGENmodel* models, sCKTcircuit* ckt);
void HSMHVconvTest(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts);
int HSMHVnoise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* total);
extern const char* const HSMHVnNames[6];
// True when the instance's temperature-dependent values follow its thermal node.
bool HSMHVselfHeating(const sHSMHVinstance* h);

// Terminal currents of the last load (into the device) and terminal voltages.
Real HSMHV_id(sCKTcircuit* ckt, sGENinstance* inst);
Real HSMHV_ig(sCKTcircuit* ckt, sGENinstance* inst);
Real HSMHV_is(sCKTcircuit* ckt, sGENinstance* inst);
Real HSMHV_ib(sCKTcircuit* ckt, sGENinstance* inst);
Real HSMHV_vds(sCKTcircuit* ckt, sGENinstance* inst);
Real HSMHV_vgs(sCKTcircuit* ckt, sGENinstance* inst);
Real HSMHV_vbs(sCKTcircuit* ckt, sGENinstance* inst);

// The two warning forms of the parameter checks; a value that is not a number passes.
void RANGECHECK(double value, double min, double max, const char* name);
void MINCHECK(double value, double min, const char* name);

// The field of a model parameter id; -1 for an id the table lacks.
int HSMHVmodelField(int id);

}  // namespace SPICE_NS
