// The BSIM4 MOSFET (M cards of level 14 and 54): records, parameter lists and operations.
//
// Files: bsim4par.cpp (parameter tables, setters, destroy), bsim4set.cpp (setup: defaults,
// internal nodes, matrix elements), bsim4geo.cpp (layout geometry), bsim4temp.cpp
// (temperature, binned size records, per-instance temperature quantities), bsim4check.cpp
// (parameter checks), bsim4ld.cpp (the threaded load: bias, limiting, currents, charges,
// stamps), bsim4eval.h (the bias evaluation over dual numbers), bsim4misc.cpp (convergence
// test, truncation, initial conditions, terminal currents, the operating-point table),
// bsim4acld.cpp (AC load, complex currents), bsim4noi.cpp (noise), bsim4info.cpp.
//
// Voltages inside the load are type-signed (multiplied by the model's type), so a p-channel
// device is computed as an n-channel one.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/ckt/ifsim.h"
#include "spice/dev/devsup/bsimversion.h"

#include <bitset>
#include <cstdint>

namespace SPICE_NS {

// ---- Parameter lists --------------------------------------------------------------------

// The integer selectors of a model card, in table order (wpemod and rgeomod are listed
// with their groups).
#define B4_SELECTORS(X)                                                                      \
    X(cvchargemod) X(capmod) X(diomod) X(rdsmod) X(trnqsmod) X(acnqsmod) X(mobmod)           \
    X(rbodymod) X(rgatemod) X(permod) X(geomod) X(fnoimod) X(tnoimod) X(mtrlmod) X(igcmod)   \
    X(igbmod) X(tempmod) X(paramchk) X(binunit)

// Real model parameters in table order, before the binning coefficients. A(alias, field)
// marks a keyword that sets another keyword's field.
#define B4_REALS_A(X, A)                                                                     \
    X(eot) X(vddeot) X(ados) X(bdos) X(toxe) X(toxp) X(toxm) X(toxref) X(dtox) X(epsrox)     \
    X(cdsc) X(cdscb) X(cdscd) X(cit) X(nfactor) X(xj) X(vsat) X(at) X(a0) X(ags) X(a1)       \
    X(a2) X(keta) X(phig) X(epsrgate) X(easub) X(epsrsub) X(ni0sub) X(bg0sub) X(tbgasub)     \
    X(tbgbsub) X(nsub) X(ndep) X(nsd) X(phin) X(ngate) X(gamma1) X(gamma2) X(vbx) X(vbm)     \
    X(xt) X(k1) X(kt1) X(kt1l) X(kt2) X(k2) X(k3) X(k3b) X(w0) X(dvtp0) X(dvtp1) X(lpe0)     \
    X(lpeb) X(dvt0) X(dvt1) X(dvt2) X(dvt0w) X(dvt1w) X(dvt2w) X(drout) X(dsub) X(vth0)      \
    A(vtho, vth0) X(ua) X(ua1) X(ub) X(ub1) X(uc) X(uc1) X(ud) X(ud1) X(up) X(lp) X(u0)      \
    X(eu) X(ute) X(voff) X(minv) X(minvcv) X(voffl) X(voffcvl)                                \
    X(tnom) X(cgso) X(cgdo) X(cgbo) X(xpart) X(delta) X(rsh)                                  \
    X(rdsw) X(rdswmin) X(rsw) X(rdw) X(rdwmin) X(rswmin) X(prwg) X(prwb) X(prt) X(eta0)      \
    X(etab) X(pclm) X(pdiblc1) X(pdiblc2) X(pdiblcb) X(fprout) X(pdits) X(pditsl) X(pditsd)  \
    X(pscbe1) X(pscbe2) X(pvag)                                                               \
    X(jss) X(jsws) X(jswgs) X(pbs) X(njs) X(xtis) X(mjs) X(pbsws) X(mjsws) X(pbswgs)         \
    X(mjswgs) X(cjs) X(cjsws) X(cjswgs) X(jsd) X(jswd) X(jswgd) X(pbd) X(njd) X(xtid) X(mjd) \
    X(pbswd) X(mjswd) X(pbswgd) X(mjswgd) X(cjd) X(cjswd) X(cjswgd)                           \
    X(vfbcv) X(vfb) X(tpb) X(tcj) X(tpbsw) X(tcjsw) X(tpbswg) X(tcjswg) X(acde) X(moin)      \
    X(noff) X(voffcv) X(dmcg) X(dmci) X(dmdg) X(dmcgt) X(xgw) X(xgl) X(rshg) X(ngcon)        \
    X(xrcrg1) X(xrcrg2) X(lambda) X(vtl) X(lc) X(xn) X(vfbsdoff) X(tvfbsdoff) X(tvoff)       \
    X(lintnoi)                                                                                \
    X(lint) X(ll) X(llc) X(lln) X(lw) X(lwc) X(lwn) X(lwl) X(lwlc) X(lmin) X(lmax) X(wr)     \
    X(wint) X(dwg) X(dwb) X(wl) X(wlc) X(wln) X(ww) X(wwc) X(wwn) X(wwl) X(wwlc) X(wmin)     \
    X(wmax) X(b0) X(b1) X(cgsl) X(cgdl) X(ckappas) X(ckappad) X(cf) X(clc) X(cle) X(dwc)     \
    X(dlc) X(xw) X(xl) X(dlcig) X(dlcigd) X(dwj)                                              \
    X(alpha0) X(alpha1) X(beta0) X(agidl) X(bgidl) X(cgidl) X(egidl) X(agisl) X(bgisl)       \
    X(cgisl) X(egisl) X(aigc) X(bigc) X(cigc) X(aigsd) X(bigsd) X(cigsd) X(aigs) X(bigs)     \
    X(cigs) X(aigd) X(bigd) X(cigd) X(aigbacc) X(bigbacc) X(cigbacc) X(aigbinv) X(bigbinv)   \
    X(cigbinv) X(nigc) X(nigbinv) X(nigbacc) X(ntox) X(eigbinv) X(pigcd) X(poxedge)          \
    X(ijthdfwd) X(ijthsfwd) X(ijthdrev) X(ijthsrev) X(xjbvd) X(xjbvs) X(bvd) X(bvs) X(jtss)  \
    X(jtsd) X(jtssws) X(jtsswd) X(jtsswgs) X(jtsswgd) X(njts) X(njtssw) X(njtsswg) X(njtsd)  \
    X(njtsswd) X(njtsswgd) X(xtss) X(xtsd) X(xtssws) X(xtsswd) X(xtsswgs) X(xtsswgd)         \
    X(tnjts) X(tnjtssw) X(tnjtsswg) X(tnjtsd) X(tnjtsswd) X(tnjtsswgd) X(vtss) X(vtsd)       \
    X(vtssws) X(vtsswd) X(vtsswgs) X(vtsswgd)                                                 \
    X(gbmin) X(rbdb) X(rbpb) X(rbsb) X(rbps) X(rbpd) X(rbps0) X(rbpsl) X(rbpsw) X(rbpsnf)    \
    X(rbpd0) X(rbpdl) X(rbpdw) X(rbpdnf) X(rbpbx0) X(rbpbxl) X(rbpbxw) X(rbpbxnf) X(rbpby0)  \
    X(rbpbyl) X(rbpbyw) X(rbpbynf) X(rbsbx0) X(rbsby0) X(rbdbx0) X(rbdby0) X(rbsdbxl)        \
    X(rbsdbxw) X(rbsdbxnf) X(rbsdbyl) X(rbsdbyw) X(rbsdbynf)

// The layout-stress and well-proximity reals (wpemod sits between scref and lkvth0we in
// the table), and the noise reals.
#define B4_STRESS1(X)                                                                        \
    X(saref) X(sbref) X(wlod) X(ku0) X(kvsat) X(kvth0) X(tku0) X(llodku0) X(wlodku0)         \
    X(llodvth) X(wlodvth) X(lku0) X(wku0) X(pku0) X(lkvth0) X(wkvth0) X(pkvth0) X(stk2)      \
    X(lodk2) X(steta0) X(lodeta0) X(web) X(wec) X(kvth0we) X(k2we) X(ku0we) X(scref)
#define B4_STRESS2(X)                                                                        \
    X(lkvth0we) X(lk2we) X(lku0we) X(wkvth0we) X(wk2we) X(wku0we) X(pkvth0we) X(pk2we)       \
    X(pku0we)
#define B4_NOISE(X)                                                                          \
    X(noia) X(noib) X(noic) X(tnoia) X(tnoib) X(rnoia) X(rnoib) X(ntnoi) X(em) X(ef) X(af)   \
    X(kf)

// The base names of the binned parameters in record order (each has an l, w and p form).
#define B4_BINNED(X)                                                                         \
    X(cdsc) X(cdscb) X(cdscd) X(cit) X(nfactor) X(xj) X(vsat) X(at) X(a0) X(ags) X(a1)       \
    X(a2) X(keta) X(nsub) X(ndep) X(nsd) X(phin) X(ngate) X(gamma1) X(gamma2) X(vbx) X(vbm)  \
    X(xt) X(k1) X(kt1) X(kt1l) X(kt2) X(k2) X(k3) X(k3b) X(w0) X(dvtp0) X(dvtp1) X(lpe0)     \
    X(lpeb) X(dvt0) X(dvt1) X(dvt2) X(dvt0w) X(dvt1w) X(dvt2w) X(drout) X(dsub) X(vth0)      \
    X(ua) X(ua1) X(ub) X(ub1) X(uc) X(uc1) X(ud) X(ud1) X(up) X(lp) X(u0) X(eu) X(ute)       \
    X(voff) X(tvoff) X(minv) X(minvcv) X(delta) X(rdsw) X(rsw) X(rdw) X(prwg) X(prwb) X(prt) \
    X(eta0) X(etab) X(pclm) X(pdiblc1) X(pdiblc2) X(pdiblcb) X(fprout) X(pdits) X(pditsd)    \
    X(pscbe1) X(pscbe2) X(pvag) X(wr) X(dwg) X(dwb) X(b0) X(b1) X(alpha0) X(alpha1) X(beta0) \
    X(vfb) X(agidl) X(bgidl) X(cgidl) X(egidl) X(agisl) X(bgisl) X(cgisl) X(egisl) X(aigc)   \
    X(bigc) X(cigc) X(aigsd) X(bigsd) X(cigsd) X(aigs) X(bigs) X(cigs) X(aigd) X(bigd)       \
    X(cigd) X(aigbacc) X(bigbacc) X(cigbacc) X(aigbinv) X(bigbinv) X(cigbinv) X(nigc)        \
    X(nigbacc) X(nigbinv) X(ntox) X(eigbinv) X(pigcd) X(poxedge) X(xrcrg1) X(xrcrg2)         \
    X(lambda) X(vtl) X(xn) X(vfbsdoff) X(tvfbsdoff) X(cgsl) X(cgdl) X(ckappas) X(ckappad)    \
    X(cf) X(clc) X(cle) X(vfbcv) X(noff) X(voffcv) X(acde) X(moin)

// The binned base names in table order, with the alias vtho after vth0.
#define B4_BINNED_TABLE(X, A)                                                                \
    X(cdsc) X(cdscb) X(cdscd) X(cit) X(nfactor) X(xj) X(vsat) X(at) X(a0) X(ags) X(a1)       \
    X(a2) X(keta) X(nsub) X(ndep) X(nsd) X(phin) X(ngate) X(gamma1) X(gamma2) X(vbx) X(vbm)  \
    X(xt) X(k1) X(kt1) X(kt1l) X(kt2) X(k2) X(k3) X(k3b) X(w0) X(dvtp0) X(dvtp1) X(lpe0)     \
    X(lpeb) X(dvt0) X(dvt1) X(dvt2) X(dvt0w) X(dvt1w) X(dvt2w) X(drout) X(dsub) X(vth0)      \
    A(vtho, vth0) X(ua) X(ua1) X(ub) X(ub1) X(uc) X(uc1) X(ud) X(ud1) X(up) X(lp) X(u0)      \
    X(ute) X(voff) X(minv) X(minvcv) X(delta) X(rdsw) X(rsw) X(rdw) X(prwg) X(prwb) X(prt)   \
    X(eta0) X(etab) X(pclm) X(pdiblc1) X(pdiblc2) X(pdiblcb) X(fprout) X(pdits) X(pditsd)    \
    X(pscbe1) X(pscbe2) X(pvag) X(wr) X(dwg) X(dwb) X(b0) X(b1) X(cgsl) X(cgdl) X(ckappas)   \
    X(ckappad) X(cf) X(clc) X(cle) X(alpha0) X(alpha1) X(beta0) X(agidl) X(bgidl) X(cgidl)   \
    X(egidl) X(agisl) X(bgisl) X(cgisl) X(egisl) X(aigc) X(bigc) X(cigc) X(aigsd) X(bigsd)   \
    X(cigsd) X(aigs) X(bigs) X(cigs) X(aigd) X(bigd) X(cigd) X(aigbacc) X(bigbacc)           \
    X(cigbacc) X(aigbinv) X(bigbinv) X(cigbinv) X(nigc) X(nigbinv) X(nigbacc) X(ntox)        \
    X(eigbinv) X(pigcd) X(poxedge) X(vfbcv) X(vfb) X(acde) X(moin) X(noff) X(voffcv)         \
    X(xrcrg1) X(xrcrg2) X(lambda) X(vtl) X(xn) X(eu) X(vfbsdoff) X(tvfbsdoff) X(tvoff)

// ---- Parameter ids ------------------------------------------------------------------------

#define B4_NOTHING2(a, b)
#define B4_ENUM(n) B4M_##n,
#define B4_ENUM_L(n) B4M_l##n,
#define B4_ENUM_W(n) B4M_w##n,
#define B4_ENUM_P(n) B4M_p##n,
// Model parameter ids, in table order from 77 on (aliases share their field's id).
enum : int {
    B4M_before = 76,
    B4_SELECTORS(B4_ENUM)
    B4M_version,
    B4_REALS_A(B4_ENUM, B4_NOTHING2)
    B4_BINNED_TABLE(B4_ENUM_L, B4_NOTHING2)
    B4_BINNED_TABLE(B4_ENUM_W, B4_NOTHING2)
    B4_BINNED_TABLE(B4_ENUM_P, B4_NOTHING2)
    B4_STRESS1(B4_ENUM)
    B4M_wpemod,
    B4_STRESS2(B4_ENUM)
    B4_NOISE(B4_ENUM)
    B4M_nmos, B4M_pmos, B4M_vds, B4M_ron, B4M_qg, B4M_mfg, B4M_rgeomod,
    B4M_after,
    // The channel type's given flag, shared by nmos and pmos.
    B4M_type = B4M_nmos,
};
constexpr int kB4firstModelId = 77;
constexpr int kB4numModelIds = B4M_after - kB4firstModelId;
constexpr int kB4numModelParms = 817;
constexpr int kB4numInstanceParms = 34;

// Instance parameter ids.
enum : int {
    B4_W = 1, B4_L = 2, B4_AS = 3, B4_AD = 4, B4_PS = 5, B4_PD = 6, B4_NRS = 7, B4_NRD = 8,
    B4_OFF = 9, B4_IC = 10, B4_IC_VDS = 11, B4_IC_VGS = 12, B4_IC_VBS = 13, B4_TRNQSMOD = 14,
    B4_RBODYMOD = 15, B4_RGATEMOD = 16, B4_GEOMOD = 17, B4_RGEOMOD = 18, B4_NF = 19,
    B4_MIN = 20, B4_ACNQSMOD = 22, B4_RBDB = 23, B4_RBSB = 24, B4_RBPB = 25, B4_RBPS = 26,
    B4_RBPD = 27, B4_SA = 28, B4_SB = 29, B4_SD = 30, B4_DELVTO = 31, B4_XGW = 32,
    B4_NGCON = 33, B4_SCA = 34, B4_SCB = 35, B4_SCC = 36, B4_SC = 37, B4_M = 38,
};

// Instance given flags.
enum : int {
    B4I_m, B4I_l, B4I_w, B4I_nf, B4I_min, B4I_ad, B4I_as, B4I_nrd, B4I_nrs, B4I_pd, B4I_ps,
    B4I_sa, B4I_sb, B4I_sd, B4I_sca, B4I_scb, B4I_scc, B4I_sc, B4I_rbdb, B4I_rbsb, B4I_rbpb,
    B4I_rbpd, B4I_rbps, B4I_delvto, B4I_xgw, B4I_ngcon, B4I_icVds, B4I_icVgs, B4I_icVbs,
    B4I_trnqsmod, B4I_acnqsmod, B4I_rbodymod, B4I_rgatemod, B4I_geomod, B4I_rgeomod,
    B4I_count,
};

// State slots from GENstate.
enum : int {
    B4vbd = 0, B4vbs, B4vgs, B4vds, B4vdbs, B4vdbd, B4vsbs, B4vges, B4vgms, B4vses, B4vdes,
    B4qb, B4cqb, B4qg, B4cqg, B4qd, B4cqd, B4qgmid, B4cqgmid, B4qbs, B4cqbs, B4qbd, B4cqbd,
    B4qcheq, B4cqcheq, B4qcdump, B4cqcdump, B4qdef, B4qs,
    B4numStates = 29,
};

// ---- Records ------------------------------------------------------------------------------

#define B4_FIELD(n) Real n;
#define B4_FIELD_LWP(n) Real l##n, w##n, p##n;

struct sBSIM4sizeParam {
    Real width, length, nFinger;
    B4_BINNED(B4_FIELD)
    Real vbi, phi, litl;
    Real rds0, rs0, rd0;
    Real lc, tfactor;
    Real ku0Lod, kvth0Lod, ku0Temp, rhoRef, invOdRef;
    Real kvth0we, k2we, ku0we;
    Real dw, dl, leff, weff, dwc, dlc, dwj, leffCV, weffCV, weffCJ, abulkCVfactor, cgso, cgdo,
        cgbo, u0temp, vsattemp, sqrtPhi, phis3, xdep0, sqrtXdep0, theta0vb0, thetaRout, mstar,
        mstarcv, voffcbn, voffcbncv, rdswmin, rdwmin, rswmin, vfbsd, cdep0, toxRatio, aechvb,
        bechvb, toxRatioEdge, aechvbEdgeS, aechvbEdgeD, bechvbEdge, ldeb, k1ox, vfbzbFactor;
    sBSIM4sizeParam* next;
};

struct sBSIM4model : sGENmodel {
    int type;
#define B4_INTFIELD(n) int n;
    B4_SELECTORS(B4_INTFIELD)
#undef B4_INTFIELD
    int wpemod;
    int rgeomod;  // model-level default of the instance parameter; no given flag
    char* version;
    B4_REALS_A(B4_FIELD, B4_NOTHING2)
    B4_BINNED(B4_FIELD_LWP)
    B4_STRESS1(B4_FIELD)
    B4_STRESS2(B4_FIELD)
    B4_NOISE(B4_FIELD)
    // Temperature results.
    Real njtsTemp, njtsswTemp, njtsswgTemp, njtsdTemp, njtsswdTemp, njtsswgdTemp;
    Real eg0, vtm, vtm0, coxe, coxp, vcrit, factor1, phiBS, phiBSWS, phiBSWGS,
        sjctTempSatCurDensity, sjctSidewallTempSatCurDensity,
        sjctGateSidewallTempSatCurDensity, phiBD, phiBSWD, phiBSWGD, djctTempSatCurDensity,
        djctSidewallTempSatCurDensity, djctGateSidewallTempSatCurDensity, sunitAreaTempJctCap,
        dunitAreaTempJctCap, sunitLengthSidewallTempJctCap, dunitLengthSidewallTempJctCap,
        sunitLengthGateSidewallTempJctCap, dunitLengthGateSidewallTempJctCap;
    sBSIM4sizeParam* sizeParams;
    std::bitset<kB4numModelIds> givenFlags;

    bool given(int id) const { return givenFlags.test(size_t(id - kB4firstModelId)); }
    void setGiven(int id) { givenFlags.set(size_t(id - kB4firstModelId)); }
};

struct sBSIM4instance : sGENinstance {
    // GENnode[0..7]: drain, gate, source, bulk, drain prime, gate prime, gate mid, source
    // prime.
    int bulkPrimeNode, drainBodyNode, sourceBodyNode, chargeNode;
    Real m;
    // Evaluation results.
    Real ueff, thetavth, von, vdsat, cgdo, qgdo, cgso, qgso;
    Real grbsb, grbdb, grbpb, grbps, grbpd, vjsmFwd, vjsmRev, vjdmFwd, vjdmRev, xExpBVS,
        xExpBVD, sslpFwd, sslpRev, dslpFwd, dslpRev, ivjsmFwd, ivjsmRev, ivjdmFwd, ivjdmRev,
        grgeltd, Pseff, Pdeff, Aseff, Adeff;
    Real l, w, ad, as, nrd, nrs, pd, ps;
    Real sourceConductance, drainConductance;
    Real sa, sb, sd, sca, scb, scc, sc, rbdb, rbsb, rbpb, rbps, rbpd, delvto, xgw, ngcon;
    Real u0temp, vsattemp, vth0, vfb, vfbzb, vtfbphi1, vtfbphi2, k2, vbsc, k2ox, eta0;
    Real icVds, icVgs, icVbs, nf;
    int off, mode, trnqsmod, acnqsmod, rbodymod, rgatemod, geomod, rgeomod, min;
    // Operating point, small signal, charges and noise.
    Real Vgsteff, vgsEff, vgdEff, dvgsEffDvg, dvgdEffDvg, Vdseff, nstar, Abulk, EsatL,
        AbovVgst2Vtm, qinv, cd, cbs, cbd, csub, Igidl, Igisl, gm, gds, gmbs, gbd, gbs, gbbs,
        gbgs, gbds, ggidld, ggidlg, ggidls, ggidlb, ggisld, ggislg, ggisls, ggislb, Igcs,
        gIgcsg, gIgcsd, gIgcss, gIgcsb, Igcd, gIgcdg, gIgcdd, gIgcds, gIgcdb, Igs, gIgsg,
        gIgss, Igd, gIgdg, gIgdd, Igb, gIgbg, gIgbd, gIgbs, gIgbb, grdsw, IdovVds, gcrg, gcrgd,
        gcrgg, gcrgs, gcrgb, gstot, gstotd, gstotg, gstots, gstotb, gdtot, gdtotd, gdtotg,
        gdtots, gdtotb, cggb, cgdb, cgsb, cbgb, cbdb, cbsb, cdgb, cddb, cdsb, csgb, csdb, cssb,
        cgbb, cdbb, cbbb, csbb, capbd, capbs, cqgb, cqdb, cqsb, cqbb, qgate, qbulk, qdrn, qsrc,
        qchqs, taunet, gtau, gtg, gtd, gts, gtb;
    Real dxpart;  // the drain's share of the channel charge (and of its deficit current)
    Real sjctTempRevSatCur, djctTempRevSatCur, sswTempRevSatCur, dswTempRevSatCur,
        sswgTempRevSatCur, dswgTempRevSatCur;
    sBSIM4sizeParam* sizeParam;
    std::bitset<B4I_count> givenFlags;

    Real *dpdPtr, *dpdpPtr, *dpgpPtr, *dpgmPtr, *dpspPtr, *dpbpPtr, *dpdbPtr, *ddPtr, *ddpPtr,
        *gpdpPtr, *gpgpPtr, *gpgmPtr, *gpgPtr, *gpspPtr, *gpbpPtr, *gmdpPtr, *gmgpPtr,
        *gmgmPtr, *gmgPtr, *gmspPtr, *gmbpPtr, *gdpPtr, *ggpPtr, *ggmPtr, *ggPtr, *gspPtr,
        *gbpPtr, *spdpPtr, *spgpPtr, *spgmPtr, *spsPtr, *spspPtr, *spbpPtr, *spsbPtr, *sspPtr,
        *ssPtr, *bpdpPtr, *bpgpPtr, *bpgmPtr, *bpspPtr, *bpdbPtr, *bpbPtr, *bpsbPtr, *bpbpPtr,
        *dbdpPtr, *dbdbPtr, *dbbpPtr, *dbbPtr, *sbspPtr, *sbbpPtr, *sbbPtr, *sbsbPtr, *bdbPtr,
        *bbpPtr, *bsbPtr, *bbPtr, *dgpPtr, *dspPtr, *dbpPtr, *sdpPtr, *sgpPtr, *sbpPtr,
        *qdpPtr, *qgpPtr, *qspPtr, *qbpPtr, *qqPtr, *dpqPtr, *gpqPtr, *spqPtr;

    int drainNode() const { return GENnode[0]; }
    int gateNode() const { return GENnode[1]; }
    int sourceNode() const { return GENnode[2]; }
    int bulkNode() const { return GENnode[3]; }
    int drainPrimeNode() const { return GENnode[4]; }
    int gatePrimeNode() const { return GENnode[5]; }
    int gateMidNode() const { return GENnode[6]; }
    int sourcePrimeNode() const { return GENnode[7]; }
    bool given(int flag) const { return givenFlags.test(size_t(flag)); }
};

#undef B4_FIELD
#undef B4_FIELD_LWP

// ---- Globals and operations ------------------------------------------------------------

extern const char BSIM4version[];
extern const char* const BSIM4nNames[14];
extern const sIFparm BSIM4pTable[kB4numInstanceParms];
extern const sIFparm BSIM4mPTable[kB4numModelParms];
extern sDeviceInfo B4info;

int BSIM4param(int id, uIFvalue* value, sGENinstance* inst);
int BSIM4mParam(int id, uIFvalue* value, sGENmodel* model);
bool BSIM4nonlinear(sGENmodel* models);
void BSIM4destroy(sGENmodel** models);
void BSIM4setup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates);
void BSIM4temp(sGENmodel* models, sCKTcircuit* ckt);
int BSIM4checkModel(sBSIM4model* model, sBSIM4instance* inst, sCKTcircuit* ckt);
void BSIM4load(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts);
void BSIM4convTest(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts);
void BSIM4trunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts);
void BSIM4getic(sGENmodel* models, sCKTcircuit* ckt);
void BSIM4acLoad(sGENmodel* models, sCKTcircuit* ckt);
int BSIM4noise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* total);
Real Eval1ovFNoise(Real vds, const sBSIM4model* model, const sBSIM4instance* inst, Real freq,
                   Real temp);
bool BSIM4clearOffDirective(sCKTcircuit* ckt);
void DumpBSIM4opPoint(sCKTcircuit* ckt);

// Layout geometry.
void BSIM4PAeffGeo(Real nf, int geo, int minSD, Real Weffcj, Real DMCG, Real DMCI, Real DMDG,
                   Real* Ps, Real* Pd, Real* As, Real* Ad);
void BSIM4RdseffGeo(Real nf, int geo, int rgeo, int minSD, Real Weffcj, Real Rsh, Real DMCG,
                    Real DMCI, Real DMDG, int type, Real* Rtot);
void BSIM4NumFingerDiff(Real nf, int minSD, Real* nuIntD, Real* nuEndD, Real* nuIntS,
                        Real* nuEndS);

// The junction voltage at which a diode with breakdown factor XExpBV carries Ijth.
void BSIM4DioIjthVjmEval(Real Nvtm, Real Ijth, Real Isb, Real XExpBV, Real* Vjm);

// Terminal currents and voltages.
Real B4_id(sCKTcircuit* ckt, sGENinstance* inst);
Real B4_ig(sCKTcircuit* ckt, sGENinstance* inst);
Real B4_ib(sCKTcircuit* ckt, sGENinstance* inst);
Real B4_is(sCKTcircuit* ckt, sGENinstance* inst);
Real B4_vds(sCKTcircuit* ckt, sGENinstance* inst);
Real B4_vgs(sCKTcircuit* ckt, sGENinstance* inst);
Real B4_vbs(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex B4_cplxId(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex B4_cplxIg(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex B4_cplxIb(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex B4_cplxIs(sCKTcircuit* ckt, sGENinstance* inst);

}  // namespace SPICE_NS
