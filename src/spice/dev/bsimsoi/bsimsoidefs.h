// The BSIM-SOI MOSFET (M cards of level 9): silicon-on-insulator transistors with a
// floating or contacted body, a substrate (back-gate) node, self-heating on a temperature
// node and gate resistance: records, parameter lists and operations.
//
// Files: bsimsoipar.cpp (parameter tables, setters, destroy), bsimsoiset.cpp (setup:
// defaults, body configuration, internal nodes, matrix elements), bsimsoitemp.cpp
// (temperature, binned size records, per-instance temperature quantities), bsimsoicheck.cpp
// (parameter check and its messages), bsimsoimisc.cpp (the step limiter, clearing of off,
// truncation, the accept-step carry, initial conditions, terminal voltages), bsimsoiinfo.cpp
// (descriptor).
//
// Voltages inside the evaluation are type-signed (multiplied by the model's type), so a
// p-channel device is computed as an n-channel one.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/ckt/ifsim.h"

#include <bitset>
#include <cstdint>

namespace SPICE_NS {

// ---- Parameter lists --------------------------------------------------------------------

// The 240 unbinned model keywords in table order with their ids: R a real of its own field,
// I an integer selector, A(alias, field, id) a second real keyword of vth0, J the second
// integer keyword of igmod, N a keyword in the table that no setter takes (ddmod).
#define SOI_BASE(R, I, A, J, N) \
    I(capmod, 101) I(mobmod, 103) I(paramchk, 192) I(binunit, 125) R(version, 193) \
    R(tox, 107) R(toxm, 962) R(dtoxcv, 853) R(cdsc, 108) R(cdscb, 109) R(cdscd, 181) \
    R(cit, 110) R(nfactor, 111) R(vsat, 113) R(at, 114) R(a0, 115) R(ags, 182) R(a1, 116) \
    R(a2, 117) R(keta, 118) R(nsub, 119) R(nch, 120) R(ngate, 121) R(gamma1, 122) \
    R(gamma2, 123) R(vbx, 124) R(vbm, 126) R(xt, 127) R(k1, 129) R(kt1, 130) R(kt1l, 131) \
    R(kt2, 133) R(k2, 132) R(k3, 134) R(k3b, 135) R(w0, 136) R(nlx, 137) R(dvt0, 138) \
    R(dvt1, 139) R(dvt2, 140) R(dvt0w, 141) R(dvt1w, 142) R(dvt2w, 143) R(drout, 144) \
    R(dsub, 145) R(vth0, 146) A(vtho, vth0, 146) R(ua, 147) R(ua1, 148) R(ub, 149) \
    R(ub1, 150) R(uc, 151) R(uc1, 152) R(u0, 153) R(ute, 154) R(voff, 155) R(tnom, 701) \
    R(cgso, 702) R(cgdo, 703) R(xpart, 705) R(delta, 156) R(rsh, 706) R(rdsw, 157) \
    R(prwg, 179) R(prwb, 180) R(prt, 158) R(eta0, 161) R(etab, 162) R(pclm, 163) \
    R(pdiblc1, 164) R(pdiblc2, 165) R(pdiblcb, 178) R(pvag, 168) I(shmod, 105) N(ddmod, 106) \
    R(tbox, 195) R(tsi, 196) R(xj, 112) R(rth0, 208) R(cth0, 209) R(ngidl, 215) \
    R(agidl, 216) R(bgidl, 217) R(ndiode, 218) R(xbjt, 226) R(xdif, 227) R(xrec, 228) \
    R(xtun, 229) R(pbswg, 843) R(mjswg, 844) R(cjswg, 845) R(lint, 819) R(ll, 820) \
    R(llc, 848) R(lln, 821) R(lw, 822) R(lwc, 849) R(lwn, 823) R(lwl, 824) R(lwlc, 847) \
    R(wr, 169) R(wint, 827) R(dwg, 170) R(dwb, 171) R(wl, 828) R(wlc, 851) R(wln, 829) \
    R(ww, 830) R(wwc, 852) R(wwn, 831) R(wwl, 832) R(wwlc, 850) R(b0, 172) R(b1, 173) \
    R(cgsl, 186) R(cgdl, 187) R(ckappa, 188) R(cf, 189) R(clc, 190) R(cle, 191) R(dwc, 835) \
    R(dlc, 836) R(alpha0, 174) R(noia, 816) R(noib, 817) R(noic, 818) I(fnoimod, 956) \
    I(tnoimod, 957) R(tnoia, 951) R(tnoib, 952) R(rnoia, 953) R(rnoib, 954) R(ntnoi, 955) \
    R(em, 837) R(ef, 838) R(af, 839) R(kf, 840) R(noif, 841) R(k1w1, 239) R(k1w2, 240) \
    R(ketas, 241) R(dwbc, 242) R(beta0, 243) R(beta1, 244) R(beta2, 245) R(vdsatii0, 246) \
    R(tii, 247) R(lii, 248) R(sii0, 249) R(sii1, 250) R(sii2, 251) R(siid, 252) \
    R(fbjtii, 253) R(esatii, 238) R(ntun, 221) R(nrecf0, 255) R(nrecr0, 256) R(isbjt, 222) \
    R(isdif, 223) R(isrec, 224) R(istun, 225) R(ln, 257) R(vrec0, 258) R(vtun0, 259) \
    R(nbjt, 260) R(lbjt0, 261) R(ldif0, 276) R(vabjt, 262) R(aely, 263) R(ahli, 264) \
    R(rbody, 204) R(rbsh, 237) R(cgeo, 704) R(tt, 232) R(ndif, 269) R(vsdfb, 234) \
    R(vsdth, 233) R(csdmin, 236) R(asd, 235) R(csdesw, 846) R(ntrecf, 265) R(ntrecr, 266) \
    R(dlcb, 267) R(fbody, 268) R(tcjswg, 270) R(tpbswg, 271) R(acde, 272) R(moin, 273) \
    R(noff, 958) R(delvt, 274) R(kb1, 197) R(dlbg, 275) I(igmod, 291) J(igbmod, igmod, 291) \
    I(igcmod, 294) R(toxqm, 290) R(wth0, 277) R(rhalo, 278) R(ntox, 279) R(toxref, 280) \
    R(ebg, 281) R(vevb, 282) R(alphagb1, 283) R(betagb1, 284) R(vgb1, 285) R(vecb, 286) \
    R(alphagb2, 287) R(betagb2, 288) R(vgb2, 289) R(voxh, 292) R(deltavox, 293) \
    R(aigc, 1021) R(bigc, 1022) R(cigc, 1023) R(aigsd, 1024) R(bigsd, 1025) R(cigsd, 1026) \
    R(nigc, 1027) R(pigcd, 1028) R(poxedge, 1029) R(dlcig, 1030) I(soimod, 1001) \
    R(vbs0pd, 963) R(vbs0fd, 964) R(vbsa, 1002) R(nofffd, 1003) R(vofffd, 1004) R(k1b, 1005) \
    R(k2b, 1006) R(dk2b, 1007) R(dvbd0, 1008) R(dvbd1, 1009) R(moinfd, 1010) \
    I(rgatemod, 295) R(xrcrg1, 296) R(xrcrg2, 297) R(rshg, 298) R(ngcon, 299) R(xgw, 392) \
    R(xgl, 393)

// The 125 binned base names in table order with the ids of their length, width and cross
// coefficients ("l", "w" and "p" + name).
#define SOI_BINNED(X) \
    X(xj, 1061, 1091, 2021) X(alphagb1, 1062, 1092, 2022) X(betagb1, 1064, 1094, 2024) \
    X(alphagb2, 1063, 1093, 2023) X(betagb2, 1065, 1095, 2025) X(cgsl, 1074, 2004, 2034) \
    X(cgdl, 1073, 2003, 2033) X(ckappa, 1075, 2005, 2035) X(ndif, 1066, 1096, 2026) \
    X(ute, 1078, 2008, 2038) X(kt1, 1079, 2009, 2039) X(kt1l, 1081, 2011, 2041) \
    X(kt2, 1080, 2010, 2040) X(ua1, 1082, 2012, 2042) X(ub1, 1083, 2013, 2043) \
    X(uc1, 1084, 2014, 2044) X(at, 1085, 2015, 2045) X(prt, 1086, 2016, 2046) \
    X(ntrecf, 1067, 1097, 2027) X(ntrecr, 1068, 1098, 2028) X(xbjt, 1069, 1099, 2029) \
    X(xdif, 1070, 2000, 2030) X(xrec, 1071, 2001, 2031) X(xtun, 1072, 2002, 2032) \
    X(aigc, 1031, 1041, 1051) X(bigc, 1032, 1042, 1052) X(cigc, 1033, 1043, 1053) \
    X(aigsd, 1034, 1044, 1054) X(bigsd, 1035, 1045, 1055) X(cigsd, 1036, 1046, 1056) \
    X(nigc, 1037, 1047, 1057) X(pigcd, 1038, 1048, 1058) X(poxedge, 1039, 1049, 1059) \
    X(nch, 301, 401, 501) X(nsub, 302, 402, 502) X(ngate, 303, 403, 503) \
    X(vth0, 304, 404, 504) X(k1, 305, 405, 505) X(k1w1, 306, 406, 506) \
    X(k1w2, 307, 407, 507) X(k2, 308, 408, 508) X(k3, 309, 409, 509) X(k3b, 310, 410, 510) \
    X(kb1, 311, 411, 511) X(w0, 312, 412, 512) X(nlx, 313, 413, 513) X(dvt0, 314, 414, 514) \
    X(dvt1, 315, 415, 515) X(dvt2, 316, 416, 516) X(dvt0w, 317, 417, 517) \
    X(dvt1w, 318, 418, 518) X(dvt2w, 319, 419, 519) X(u0, 320, 420, 520) \
    X(ua, 321, 421, 521) X(ub, 322, 422, 522) X(uc, 323, 423, 523) X(vsat, 324, 424, 524) \
    X(a0, 325, 425, 525) X(ags, 326, 426, 526) X(b0, 327, 427, 527) X(b1, 328, 428, 528) \
    X(keta, 329, 429, 529) X(ketas, 330, 430, 530) X(a1, 331, 431, 531) X(a2, 332, 432, 532) \
    X(rdsw, 333, 433, 533) X(prwb, 334, 434, 534) X(prwg, 335, 435, 535) \
    X(wr, 336, 436, 536) X(nfactor, 337, 437, 537) X(dwg, 338, 438, 538) \
    X(dwb, 339, 439, 539) X(voff, 340, 440, 540) X(eta0, 341, 441, 541) \
    X(etab, 342, 442, 542) X(dsub, 343, 443, 543) X(cit, 344, 444, 544) \
    X(cdsc, 345, 445, 545) X(cdscb, 346, 446, 546) X(cdscd, 347, 447, 547) \
    X(pclm, 348, 448, 548) X(pdiblc1, 349, 449, 549) X(pdiblc2, 350, 450, 550) \
    X(pdiblcb, 351, 451, 551) X(drout, 352, 452, 552) X(pvag, 353, 453, 553) \
    X(delta, 354, 454, 554) X(alpha0, 355, 455, 555) X(fbjtii, 356, 456, 556) \
    X(beta0, 357, 457, 557) X(beta1, 358, 458, 558) X(beta2, 359, 459, 559) \
    X(vdsatii0, 360, 460, 560) X(lii, 361, 461, 561) X(esatii, 362, 462, 562) \
    X(sii0, 363, 463, 563) X(sii1, 364, 464, 564) X(sii2, 365, 465, 565) \
    X(siid, 366, 466, 566) X(agidl, 367, 467, 567) X(bgidl, 368, 468, 568) \
    X(ngidl, 369, 469, 569) X(ntun, 370, 470, 570) X(ndiode, 371, 471, 571) \
    X(nrecf0, 372, 472, 572) X(nrecr0, 373, 473, 573) X(isbjt, 374, 474, 574) \
    X(isdif, 375, 475, 575) X(isrec, 376, 476, 576) X(istun, 377, 477, 577) \
    X(vrec0, 378, 478, 578) X(vtun0, 379, 479, 579) X(nbjt, 380, 480, 580) \
    X(lbjt0, 381, 481, 581) X(vabjt, 382, 482, 582) X(aely, 383, 483, 583) \
    X(ahli, 384, 484, 584) X(vsdfb, 385, 485, 585) X(vsdth, 386, 486, 586) \
    X(delvt, 387, 487, 587) X(acde, 388, 488, 588) X(moin, 389, 489, 589) \
    X(noff, 959, 960, 961) X(xrcrg1, 390, 490, 590) X(xrcrg2, 391, 491, 591)

#define SOI_NOTHING2(a, b)
#define SOI_NOTHING3(a, b, c)

#define SOI_ENUM(n, id) SOIM_##n = id,
#define SOI_ENUM_LWP(n, il, iw, ip) SOIM_l##n = il, SOIM_w##n = iw, SOIM_p##n = ip,
// Model parameter ids.
enum : int {
    SOI_BASE(SOI_ENUM, SOI_ENUM, SOI_NOTHING3, SOI_NOTHING3, SOI_ENUM)
    SOI_BINNED(SOI_ENUM_LWP)
    SOIM_nmos = 814, SOIM_pmos = 815,
    // The channel type's given flag, shared by nmos and pmos.
    SOIM_type = SOIM_nmos,
};
#undef SOI_ENUM
#undef SOI_ENUM_LWP
constexpr int kSOIfirstModelId = 101;
constexpr int kSOIlastModelId = 2046;
constexpr int kSOInumModelParms = 617;
constexpr int kSOInumInstanceParms = 26;
constexpr int kSOInumStates = 31;
constexpr int kSOInumDebugNodes = 19;

// Instance parameter ids.
enum : int {
    SOI_W = 1, SOI_L = 2, SOI_AS = 3, SOI_AD = 4, SOI_PS = 5, SOI_PD = 6, SOI_NRS = 7,
    SOI_NRD = 8, SOI_OFF = 9, SOI_IC_VBS = 10, SOI_IC_VDS = 11, SOI_IC_VGS = 12,
    SOI_IC_VES = 13, SOI_IC_VPS = 14, SOI_BJTOFF = 15, SOI_RTH0 = 16, SOI_CTH0 = 17,
    SOI_NRB = 18, SOI_IC = 19, SOI_DEBUG = 21, SOI_NBC = 22, SOI_NSEG = 23, SOI_PDBCP = 24,
    SOI_PSBCP = 25, SOI_AGBCP = 26, SOI_AEBCP = 27, SOI_VBSUSR = 28, SOI_TNODEOUT = 29,
    SOI_FRBODY = 30, SOI_RGATEMOD = 31, SOI_SOIMOD = 32,
};

// Instance given bits (bits 8 and 9 carry nothing).
enum : int {
    SOII_l = 0, SOII_w, SOII_ad, SOII_as, SOII_nrd, SOII_nrs, SOII_pd, SOII_ps,
    SOII_icVBS = 10, SOII_icVDS, SOII_icVGS, SOII_icVES, SOII_icVPS, SOII_bjtoff, SOII_debug,
    SOII_rth0, SOII_cth0, SOII_nrb, SOII_frbody, SOII_nbc, SOII_nseg, SOII_pdbcp, SOII_psbcp,
    SOII_agbcp, SOII_aebcp, SOII_vbsusr, SOII_tnodeout, SOII_off, SOII_rgatemod, SOII_soimod,
};

// State slots from GENstate.
enum : int {
    SOIvbd = 0, SOIvbs, SOIvgs, SOIvds, SOIves, SOIvps, SOIvg, SOIvd, SOIvs, SOIvp, SOIve,
    SOIdeltemp, SOIqb, SOIcqb, SOIqg, SOIcqg, SOIqd, SOIcqd, SOIqe, SOIcqe, SOIqbs, SOIqbd,
    SOIqbe, SOIqth, SOIcqth, SOIvges, SOIvgms, SOIvgge, SOIvggm, SOIqgmid, SOIcqgmid,
};
static_assert(SOIcqgmid + 1 == kSOInumStates);

// ---- Records ------------------------------------------------------------------------------

#define SOI_FIELD_B(n, il, iw, ip) Real n;
#define SOI_FIELD_LWP(n, il, iw, ip) Real l##n, w##n, p##n;

// The size-dependent set: one per distinct length, width, rth0 and cth0 of a model.
struct sB3SOIsizeDependParam {
    Real width, length, rth0, cth0;
    SOI_BINNED(SOI_FIELD_B)
    Real gamma1, gamma2, vbx, vbi, vbm, vbsc, xt, phi, litl, vfb, uatemp, ubtemp, uctemp,
        rbodyEff, rth, cth, rds0denom, vfbb, jbjt, jdif, jrec, jtun, sdt1, rds0, cf, clc, cle,
        dlcig;
    Real dw, dl, leff, weff, dwc, dlc, leffCV, weffCV, abulkCVfactor, cgso, cgdo, cgeo,
        u0temp, vsattemp, sqrtPhi, phis3, Xdep0, sqrtXdep0, theta0vb0, thetaRout, qsi,
        oxideRatio, k1eff, wdiod, wdios, wdiodCV, wdiosCV, arfabjt, lratio, lratiodif, vearly,
        ahli0, vthzb, ldeb, leffCVb, leffCVbg, cdep0, Aechvb, Bechvb, AechvbEdge, BechvbEdge,
        vfbsd;
    sB3SOIsizeDependParam* next;
};

#define SOI_FIELD_R(n, id) Real n;
#define SOI_FIELD_I(n, id) int n;
struct sB3SOImodel : sGENmodel {
    int type;
    SOI_BASE(SOI_FIELD_R, SOI_FIELD_I, SOI_NOTHING3, SOI_NOTHING3, SOI_NOTHING2)
    SOI_BINNED(SOI_FIELD_LWP)
    // Binning limits, set by setup and never from a card.
    Real Lmin, Lmax, Wmin, Wmax;
    // Derived: setup (cox, cbox, csi) and temperature pass.
    Real cox, cbox, csi, Eg0, vtm, vcrit, factor1;
    sB3SOIsizeDependParam* sizeParams;
    std::bitset<kSOIlastModelId - kSOIfirstModelId + 1> givenFlags;

    bool given(int id) const { return givenFlags.test(size_t(id - kSOIfirstModelId)); }
    void setGiven(int id) { givenFlags.set(size_t(id - kSOIfirstModelId)); }
};
#undef SOI_FIELD_R
#undef SOI_FIELD_I
#undef SOI_FIELD_B
#undef SOI_FIELD_LWP

struct sB3SOIinstance : sGENinstance {
    // GENnode[0..7]: drain, card gate, source, substrate, body contact, body, temperature
    // node, internal drain.
    int sNodePrime, gNode, gNodeMid;
    // Debug nodes "Vbs" ... "Qjd" in that order (made when debug is non-zero).
    int debugNodes[kSOInumDebugNodes];
    Real phi, vtm, ni;
    Real ueff, cgdo, cgso;
    Real ids, ic, ibs, ibd, iii, ig, gigg, gigd, gigb, gige, gcrg, gcrgd, gcrgg, gcrgs, gcrgb,
        igidl, itun, ibp, vbseff, dbgCbg, dbgCbb, dbgCbd, dbgQbf, dbgQjs, dbgQjd;
    int floatBody;
    int internalBody;  // the body is a node of the instance's own, not of the card
    Real grgeltd;
    Real l, w, drainArea, sourceArea, drainSquares, sourceSquares, drainPerimeter,
        sourcePerimeter, sourceConductance, drainConductance;
    Real icVBS, icVDS, icVGS, icVES, icVPS;
    int bjtoff, bodyMod, debugMod;
    Real rth0, cth0, bodySquares, rbodyext, frbody, nbc, nseg, pdbcp, psbcp, agbcp, aebcp,
        vbsusr;
    int tnodeout;
    Real csesw, cdesw, csbox, cdbox, csmin, cdmin, st4, dt4, st2, st3, dt2, dt3;
    int off, mode, rgateMod, soiMod;
    Real nstar, abulk, qinv;
    Real cd, cjs, cjd, cbody, cgate, gigs, gigT, cbodcon, cth;
    Real gm, gme, cb, cdrain, gds, gmbs, gmT, gbbs, gbgs, gbds, gbes, gbps, gbT, igcs, gigcsg,
        gigcsd, gigcss, gigcsb, igcd, gigcdg, gigcdd, gigcds, gigcdb, igs, gigsg, gigss, igd,
        gigdg, gigdd, gjsd, gjsb, gjsg, gjsT, gjdb, gjdd, gjdg, gjde, gjdT, gbpbs, gbpps, gbpT,
        gtempb, gtempg, gtempd, gtempe, gtempT;
    Real cggb, cgdb, cgsb, cgT, cbgb, cbdb, cbsb, cbeb, cbT, cdgb, cddb, cdsb, cdeb, cdT,
        ceeb, ceT, qse, gcse, qde, gcde;
    Real rds, vgsteff, vdseff, abovVgst2Vtm, vth, vdsat;
    Real m;
    sB3SOIsizeDependParam* pParam;
    uint32_t givenFlags;

    // Matrix elements (row node, column node): d drain, g intrinsic gate, ge card gate, gm
    // mid gate, s source, e substrate, p body contact, b body, t temperature, dp and sp the
    // internal drain and source.
    Real *TemptempPtr, *TempdpPtr, *TempspPtr, *TempgPtr, *TempbPtr, *GtempPtr, *DPtempPtr,
        *SPtempPtr, *EtempPtr, *BtempPtr, *PtempPtr, *TempePtr;
    Real *BpPtr, *PbPtr, *PpPtr;
    Real *GEgePtr, *GEgPtr, *GgePtr, *GEdpPtr, *GEspPtr, *GEbPtr, *GMdpPtr, *GMgPtr, *GMgmPtr,
        *GMgePtr, *GMspPtr, *GMbPtr, *GMePtr, *DPgmPtr, *GgmPtr, *GEgmPtr, *SPgmPtr, *EgmPtr;
    Real *EbPtr, *GbPtr, *DPbPtr, *SPbPtr, *BePtr, *BgPtr, *BdpPtr, *BspPtr, *BbPtr;
    Real *EgPtr, *EdpPtr, *EspPtr, *GePtr, *DPePtr, *SPePtr, *EePtr, *GgPtr, *GdpPtr, *GspPtr,
        *DPgPtr, *DPdpPtr, *DPspPtr, *DPdPtr, *SPgPtr, *SPdpPtr, *SPspPtr, *SPsPtr, *DdPtr,
        *DdpPtr, *SsPtr, *SspPtr;
    Real* debugPtr[kSOInumDebugNodes];
    // The elements by evaluation slot (row, column), null where setup made none: internal
    // drain and source, gate, body, substrate, body contact, temperature, card gate, mid gate.
    Real* slotPtr[9][9];
    // The conductances and capacitances by slot at the small-signal operating point.
    Real acG[9][9], acC[9][9];
    // The currents into the drain, gate, source and substrate terminals at the last load.
    Real termI[4];
    // The last load's static linearisation for the convergence test, by slot: the voltages
    // it was made at, the currents into the device, the magnitudes of the currents that meet
    // there (the charge currents among them) and their derivatives.
    Real convX[9], convF[9], convMag[9], convJ[9][9];
    // The last transient load's capacitances of the stored charges (in the order of
    // kSOIstoredCharges) by slot: what the accept-step carry moves them by.
    Real carryC[6][9];

    int dNode() const { return GENnode[0]; }
    int gNodeExt() const { return GENnode[1]; }
    int sNode() const { return GENnode[2]; }
    int eNode() const { return GENnode[3]; }
    int& pNode() { return GENnode[4]; }
    int& bNode() { return GENnode[5]; }
    int& tempNode() { return GENnode[6]; }
    int& dNodePrime() { return GENnode[7]; }
    int pNode() const { return GENnode[4]; }
    int bNode() const { return GENnode[5]; }
    int tempNode() const { return GENnode[6]; }
    int dNodePrime() const { return GENnode[7]; }
    bool given(int bit) const { return (givenFlags >> bit) & 1u; }
    void setGiven(int bit) { givenFlags |= 1u << bit; }
    // Self-heating: the model's shmod is 1 and the instance has a thermal resistance.
    bool selfHeat(const sB3SOImodel* m) const { return m->shmod == 1 && rth0 != 0.0; }
};

// ---- Globals and operations ------------------------------------------------------------

extern const char* const B3SOIdebugSuffixes[kSOInumDebugNodes];
extern const sIFparm B3SOIpTable[kSOInumInstanceParms];
extern const sIFparm B3SOImPTable[kSOInumModelParms];
extern sDeviceInfo B3SOIinfo;

int B3SOIparam(int id, uIFvalue* value, sGENinstance* inst);
int B3SOImParam(int id, uIFvalue* value, sGENmodel* model);
bool B3SOInonlinear(sGENmodel* models);
void B3SOIdestroy(sGENmodel** models);
void B3SOIsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates);
void B3SOItemp(sGENmodel* models, sCKTcircuit* ckt);
void B3SOIload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts);
void B3SOIacLoad(sGENmodel* models, sCKTcircuit* ckt);
bool B3SOIcheckModel(sB3SOImodel* model, sB3SOIinstance* inst, sCKTcircuit* ckt);

void B3SOItrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts);
void B3SOIaccept(sCKTcircuit* ckt, sGENmodel* models);
void B3SOIgetic(sGENmodel* models, sCKTcircuit* ckt);
bool B3SOIclearOffDirective(sCKTcircuit* ckt);

// vnew moved to within limit of vold; *check set to 1 when it changed anything or met a
// value that is not a number (replaced by 0), never cleared.
Real B3SOIlimit(Real vnew, Real vold, Real limit, int* check);

// Terminal voltages from the last solution: drain, internal gate and body against source.
void B3SOIconvTest(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts);
int B3SOInoise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* total);
extern const char* const B3SOInNames[10];
Real B3SOI_id(sCKTcircuit* ckt, sGENinstance* inst);
Real B3SOI_ig(sCKTcircuit* ckt, sGENinstance* inst);
Real B3SOI_ib(sCKTcircuit* ckt, sGENinstance* inst);
Real B3SOI_is(sCKTcircuit* ckt, sGENinstance* inst);
Real B3SOI_vds(sCKTcircuit* ckt, sGENinstance* inst);
Real B3SOI_vgs(sCKTcircuit* ckt, sGENinstance* inst);
Real B3SOI_vbs(sCKTcircuit* ckt, sGENinstance* inst);

// exp(A) for |A| <= 100; above, continued linearly with the slope at 100 (*slope gets it);
// below, the constant exp(-100) with slope 0.
Real B3SOIboundedExp(Real a, Real* slope = nullptr);

}  // namespace SPICE_NS
