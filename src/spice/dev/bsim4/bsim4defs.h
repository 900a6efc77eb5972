// The BSIM4 MOSFET (M cards of level 14 and 54): records, parameter lists and operations.
//
// Files: bsim4par.cpp (parameter tables, setters, destroy), bsim4set.cpp (setup: defaults,
// internal nodes, matrix elements), bsim4geo.cpp (layout geometry), bsim4temp.cpp
// (temperature, binned size records, per-instance temperature quantities), bsim4check.cpp
// (parameter checks), bsim4ld.cpp (the threaded load: bias, limiting, currents, charges,
// stamps), bsim4eval.h (the bias evaluation over dual numbers), bsim4misc.cpp (convergence
// test, truncation, the accept-step carry, initial conditions, terminal currents, the
// operating-point table), bsim4acld.cpp (AC load, complex currents), bsim4noi.cpp (noise),
// bsim4info.cpp.
//
// Voltages inside the load are type-signed (multiplied by the model's type), so a p-channel
// device is computed as an n-channel one.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/ckt/ifsim.h"
#include "spice/dev/devsup/bsimcharge.h"
#include "spice/dev/devsup/bsimversion.h"
#include "spice/dev/bsim4/bsim4dual.h"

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
// Model parameter ids in table order (aliases share their field's id): 813 numbers between
// 77 and 1255, in blocks of their own; the 366 numbers between them belong to no parameter.
enum : int {
    B4M_cvchargemod = 77, B4M_capmod = 92, B4M_diomod = 87, B4M_rdsmod = 86, B4M_trnqsmod = 93,
    B4M_acnqsmod = 84, B4M_mobmod = 94, B4M_rbodymod = 91, B4M_rgatemod = 90, B4M_permod = 88,
    B4M_geomod = 89, B4M_fnoimod = 85, B4M_tnoimod = 95, B4M_mtrlmod = 81, B4M_igcmod = 82,
    B4M_igbmod = 83, B4M_tempmod = 80, B4M_paramchk = 192, B4M_binunit = 124, B4M_version = 193,
    B4M_eot = 78, B4M_vddeot = 79, B4M_ados = 96, B4M_bdos = 97, B4M_toxe = 98, B4M_toxp = 201,
    B4M_toxm = 202, B4M_toxref = 203, B4M_dtox = 204, B4M_epsrox = 205, B4M_cdsc = 99,
    B4M_cdscb = 100, B4M_cdscd = 181, B4M_cit = 183, B4M_nfactor = 184, B4M_xj = 185,
    B4M_vsat = 186, B4M_at = 187, B4M_a0 = 188, B4M_ags = 182, B4M_a1 = 189, B4M_a2 = 190,
    B4M_keta = 191, B4M_phig = 194, B4M_epsrgate = 195, B4M_easub = 196, B4M_epsrsub = 197,
    B4M_ni0sub = 199, B4M_bg0sub = 200, B4M_tbgasub = 206, B4M_tbgbsub = 207, B4M_nsub = 208,
    B4M_ndep = 119, B4M_nsd = 256, B4M_phin = 250, B4M_ngate = 120, B4M_gamma1 = 121,
    B4M_gamma2 = 122, B4M_vbx = 123, B4M_vbm = 125, B4M_xt = 126, B4M_k1 = 128, B4M_kt1 = 129,
    B4M_kt1l = 130, B4M_kt2 = 131, B4M_k2 = 132, B4M_k3 = 133, B4M_k3b = 134, B4M_w0 = 135,
    B4M_dvtp0 = 247, B4M_dvtp1 = 248, B4M_lpe0 = 249, B4M_lpeb = 246, B4M_dvt0 = 252,
    B4M_dvt1 = 253, B4M_dvt2 = 254, B4M_dvt0w = 255, B4M_dvt1w = 258, B4M_dvt2w = 259,
    B4M_drout = 260, B4M_dsub = 261, B4M_vth0 = 146, B4M_ua = 147, B4M_ua1 = 148, B4M_ub = 149,
    B4M_ub1 = 150, B4M_uc = 151, B4M_uc1 = 152, B4M_ud = 290, B4M_ud1 = 291, B4M_up = 292,
    B4M_lp = 293, B4M_u0 = 294, B4M_eu = 234, B4M_ute = 235, B4M_voff = 236, B4M_minv = 237,
    B4M_minvcv = 238, B4M_voffl = 240, B4M_voffcvl = 241, B4M_tnom = 831, B4M_cgso = 832,
    B4M_cgdo = 833, B4M_cgbo = 834, B4M_xpart = 835, B4M_delta = 156, B4M_rsh = 836,
    B4M_rdsw = 157, B4M_rdswmin = 251, B4M_rsw = 262, B4M_rdw = 263, B4M_rdwmin = 264,
    B4M_rswmin = 265, B4M_prwg = 266, B4M_prwb = 267, B4M_prt = 268, B4M_eta0 = 269,
    B4M_etab = 270, B4M_pclm = 271, B4M_pdiblc1 = 272, B4M_pdiblc2 = 273, B4M_pdiblcb = 274,
    B4M_fprout = 239, B4M_pdits = 242, B4M_pditsl = 243, B4M_pditsd = 244, B4M_pscbe1 = 245,
    B4M_pscbe2 = 275, B4M_pvag = 276, B4M_jss = 837, B4M_jsws = 838, B4M_jswgs = 280,
    B4M_pbs = 282, B4M_njs = 283, B4M_xtis = 284, B4M_mjs = 285, B4M_pbsws = 286,
    B4M_mjsws = 287, B4M_pbswgs = 288, B4M_mjswgs = 289, B4M_cjs = 295, B4M_cjsws = 296,
    B4M_cjswgs = 297, B4M_jsd = 298, B4M_jswd = 299, B4M_jswgd = 281, B4M_pbd = 300,
    B4M_njd = 302, B4M_xtid = 303, B4M_mjd = 304, B4M_pbswd = 305, B4M_mjswd = 306,
    B4M_pbswgd = 307, B4M_mjswgd = 308, B4M_cjd = 309, B4M_cjswd = 310, B4M_cjswgd = 311,
    B4M_vfbcv = 312, B4M_vfb = 314, B4M_tpb = 316, B4M_tcj = 317, B4M_tpbsw = 318,
    B4M_tcjsw = 319, B4M_tpbswg = 320, B4M_tcjswg = 321, B4M_acde = 322, B4M_moin = 323,
    B4M_noff = 324, B4M_voffcv = 325, B4M_dmcg = 326, B4M_dmci = 327, B4M_dmdg = 328,
    B4M_dmcgt = 329, B4M_xgw = 330, B4M_xgl = 331, B4M_rshg = 332, B4M_ngcon = 333,
    B4M_xrcrg1 = 334, B4M_xrcrg2 = 335, B4M_lambda = 336, B4M_vtl = 337, B4M_lc = 338,
    B4M_xn = 339, B4M_vfbsdoff = 340, B4M_tvfbsdoff = 341, B4M_tvoff = 343, B4M_lintnoi = 344,
    B4M_lint = 849, B4M_ll = 850, B4M_llc = 851, B4M_lln = 852, B4M_lw = 853, B4M_lwc = 854,
    B4M_lwn = 855, B4M_lwl = 856, B4M_lwlc = 859, B4M_lmin = 860, B4M_lmax = 861, B4M_wr = 862,
    B4M_wint = 857, B4M_dwg = 863, B4M_dwb = 864, B4M_wl = 858, B4M_wlc = 866, B4M_wln = 867,
    B4M_ww = 868, B4M_wwc = 873, B4M_wwn = 874, B4M_wwl = 875, B4M_wwlc = 876, B4M_wmin = 877,
    B4M_wmax = 878, B4M_b0 = 879, B4M_b1 = 880, B4M_cgsl = 881, B4M_cgdl = 882,
    B4M_ckappas = 883, B4M_ckappad = 257, B4M_cf = 277, B4M_clc = 278, B4M_cle = 279,
    B4M_dwc = 865, B4M_dlc = 884, B4M_xw = 886, B4M_xl = 887, B4M_dlcig = 888,
    B4M_dlcigd = 1244, B4M_dwj = 885, B4M_alpha0 = 889, B4M_alpha1 = 890, B4M_beta0 = 891,
    B4M_agidl = 892, B4M_bgidl = 893, B4M_cgidl = 894, B4M_egidl = 895, B4M_agisl = 1200,
    B4M_bgisl = 1201, B4M_cgisl = 1202, B4M_egisl = 1203, B4M_aigc = 1205, B4M_bigc = 1206,
    B4M_cigc = 1207, B4M_aigsd = 1209, B4M_bigsd = 1210, B4M_cigsd = 1211, B4M_aigs = 1220,
    B4M_bigs = 1221, B4M_cigs = 1222, B4M_aigd = 1224, B4M_bigd = 1225, B4M_cigd = 1226,
    B4M_aigbacc = 1227, B4M_bigbacc = 1228, B4M_cigbacc = 1230, B4M_aigbinv = 1231,
    B4M_bigbinv = 1232, B4M_cigbinv = 1233, B4M_nigc = 1234, B4M_nigbinv = 1236,
    B4M_nigbacc = 1237, B4M_ntox = 1238, B4M_eigbinv = 1239, B4M_pigcd = 1240,
    B4M_poxedge = 1241, B4M_ijthdfwd = 198, B4M_ijthsfwd = 210, B4M_ijthdrev = 211,
    B4M_ijthsrev = 212, B4M_xjbvd = 213, B4M_xjbvs = 214, B4M_bvd = 215, B4M_bvs = 216,
    B4M_jtss = 900, B4M_jtsd = 901, B4M_jtssws = 902, B4M_jtsswd = 903, B4M_jtsswgs = 904,
    B4M_jtsswgd = 905, B4M_njts = 906, B4M_njtssw = 907, B4M_njtsswg = 908, B4M_njtsd = 1250,
    B4M_njtsswd = 1251, B4M_njtsswgd = 1252, B4M_xtss = 909, B4M_xtsd = 910, B4M_xtssws = 911,
    B4M_xtsswd = 912, B4M_xtsswgs = 913, B4M_xtsswgd = 914, B4M_tnjts = 915, B4M_tnjtssw = 916,
    B4M_tnjtsswg = 917, B4M_tnjtsd = 1253, B4M_tnjtsswd = 1254, B4M_tnjtsswgd = 1255,
    B4M_vtss = 918, B4M_vtsd = 919, B4M_vtssws = 920, B4M_vtsswd = 921, B4M_vtsswgs = 922,
    B4M_vtsswgd = 923, B4M_gbmin = 209, B4M_rbdb = 217, B4M_rbpb = 218, B4M_rbsb = 219,
    B4M_rbps = 220, B4M_rbpd = 221, B4M_rbps0 = 1101, B4M_rbpsl = 1102, B4M_rbpsw = 1103,
    B4M_rbpsnf = 1104, B4M_rbpd0 = 1105, B4M_rbpdl = 1106, B4M_rbpdw = 1107, B4M_rbpdnf = 1108,
    B4M_rbpbx0 = 1109, B4M_rbpbxl = 1110, B4M_rbpbxw = 1111, B4M_rbpbxnf = 1112,
    B4M_rbpby0 = 1113, B4M_rbpbyl = 1114, B4M_rbpbyw = 1115, B4M_rbpbynf = 1116,
    B4M_rbsbx0 = 1117, B4M_rbsby0 = 1118, B4M_rbdbx0 = 1119, B4M_rbdby0 = 1120,
    B4M_rbsdbxl = 1121, B4M_rbsdbxw = 1122, B4M_rbsdbxnf = 1123, B4M_rbsdbyl = 1124,
    B4M_rbsdbyw = 1125, B4M_rbsdbynf = 1126, B4M_lcdsc = 301, B4M_lcdscb = 345,
    B4M_lcdscd = 346, B4M_lcit = 347, B4M_lnfactor = 348, B4M_lxj = 349, B4M_lvsat = 350,
    B4M_lat = 351, B4M_la0 = 352, B4M_lags = 353, B4M_la1 = 354, B4M_la2 = 355, B4M_lketa = 356,
    B4M_lnsub = 357, B4M_lndep = 313, B4M_lnsd = 414, B4M_lphin = 415, B4M_lngate = 315,
    B4M_lgamma1 = 358, B4M_lgamma2 = 359, B4M_lvbx = 360, B4M_lvbm = 361, B4M_lxt = 362,
    B4M_lk1 = 363, B4M_lkt1 = 364, B4M_lkt1l = 365, B4M_lkt2 = 366, B4M_lk2 = 367,
    B4M_lk3 = 368, B4M_lk3b = 369, B4M_lw0 = 370, B4M_ldvtp0 = 371, B4M_ldvtp1 = 372,
    B4M_llpe0 = 373, B4M_llpeb = 374, B4M_ldvt0 = 375, B4M_ldvt1 = 376, B4M_ldvt2 = 377,
    B4M_ldvt0w = 378, B4M_ldvt1w = 379, B4M_ldvt2w = 380, B4M_ldrout = 381, B4M_ldsub = 382,
    B4M_lvth0 = 342, B4M_lua = 383, B4M_lua1 = 384, B4M_lub = 385, B4M_lub1 = 386,
    B4M_luc = 387, B4M_luc1 = 388, B4M_lud = 389, B4M_lud1 = 390, B4M_lup = 391, B4M_llp = 392,
    B4M_lu0 = 393, B4M_lute = 394, B4M_lvoff = 395, B4M_lminv = 396, B4M_lminvcv = 397,
    B4M_ldelta = 398, B4M_lrdsw = 399, B4M_lrsw = 400, B4M_lrdw = 401, B4M_lprwg = 402,
    B4M_lprwb = 403, B4M_lprt = 404, B4M_leta0 = 405, B4M_letab = 406, B4M_lpclm = 407,
    B4M_lpdiblc1 = 408, B4M_lpdiblc2 = 409, B4M_lpdiblcb = 410, B4M_lfprout = 411,
    B4M_lpdits = 412, B4M_lpditsd = 413, B4M_lpscbe1 = 416, B4M_lpscbe2 = 417, B4M_lpvag = 418,
    B4M_lwr = 419, B4M_ldwg = 420, B4M_ldwb = 421, B4M_lb0 = 422, B4M_lb1 = 423,
    B4M_lcgsl = 424, B4M_lcgdl = 425, B4M_lckappas = 426, B4M_lckappad = 427, B4M_lcf = 428,
    B4M_lclc = 429, B4M_lcle = 430, B4M_lalpha0 = 431, B4M_lalpha1 = 432, B4M_lbeta0 = 433,
    B4M_lagidl = 434, B4M_lbgidl = 435, B4M_lcgidl = 436, B4M_legidl = 437, B4M_lagisl = 1204,
    B4M_lbgisl = 1213, B4M_lcgisl = 1214, B4M_legisl = 1215, B4M_laigc = 1216, B4M_lbigc = 1217,
    B4M_lcigc = 1218, B4M_laigsd = 1219, B4M_lbigsd = 1242, B4M_lcigsd = 1243, B4M_laigs = 1223,
    B4M_lbigs = 1245, B4M_lcigs = 1246, B4M_laigd = 1247, B4M_lbigd = 1248, B4M_lcigd = 1249,
    B4M_laigbacc = 101, B4M_lbigbacc = 102, B4M_lcigbacc = 103, B4M_laigbinv = 104,
    B4M_lbigbinv = 105, B4M_lcigbinv = 106, B4M_lnigc = 107, B4M_lnigbinv = 108,
    B4M_lnigbacc = 109, B4M_lntox = 110, B4M_leigbinv = 111, B4M_lpigcd = 112,
    B4M_lpoxedge = 113, B4M_lvfbcv = 114, B4M_lvfb = 115, B4M_lacde = 116, B4M_lmoin = 117,
    B4M_lnoff = 118, B4M_lvoffcv = 136, B4M_lxrcrg1 = 137, B4M_lxrcrg2 = 138, B4M_llambda = 139,
    B4M_lvtl = 140, B4M_lxn = 141, B4M_leu = 142, B4M_lvfbsdoff = 143, B4M_ltvfbsdoff = 1052,
    B4M_ltvoff = 1051, B4M_wcdsc = 481, B4M_wcdscb = 482, B4M_wcdscd = 483, B4M_wcit = 484,
    B4M_wnfactor = 485, B4M_wxj = 486, B4M_wvsat = 487, B4M_wat = 488, B4M_wa0 = 489,
    B4M_wags = 490, B4M_wa1 = 491, B4M_wa2 = 492, B4M_wketa = 494, B4M_wnsub = 496,
    B4M_wndep = 493, B4M_wnsd = 594, B4M_wphin = 595, B4M_wngate = 495, B4M_wgamma1 = 497,
    B4M_wgamma2 = 498, B4M_wvbx = 499, B4M_wvbm = 500, B4M_wxt = 501, B4M_wk1 = 502,
    B4M_wkt1 = 503, B4M_wkt1l = 504, B4M_wkt2 = 505, B4M_wk2 = 506, B4M_wk3 = 507,
    B4M_wk3b = 508, B4M_ww0 = 509, B4M_wdvtp0 = 510, B4M_wdvtp1 = 511, B4M_wlpe0 = 512,
    B4M_wlpeb = 513, B4M_wdvt0 = 514, B4M_wdvt1 = 515, B4M_wdvt2 = 516, B4M_wdvt0w = 517,
    B4M_wdvt1w = 518, B4M_wdvt2w = 519, B4M_wdrout = 520, B4M_wdsub = 521, B4M_wvth0 = 522,
    B4M_wua = 523, B4M_wua1 = 524, B4M_wub = 525, B4M_wub1 = 526, B4M_wuc = 527, B4M_wuc1 = 528,
    B4M_wud = 529, B4M_wud1 = 530, B4M_wup = 531, B4M_wlp = 532, B4M_wu0 = 533, B4M_wute = 534,
    B4M_wvoff = 535, B4M_wminv = 536, B4M_wminvcv = 537, B4M_wdelta = 538, B4M_wrdsw = 539,
    B4M_wrsw = 540, B4M_wrdw = 541, B4M_wprwg = 542, B4M_wprwb = 543, B4M_wprt = 544,
    B4M_weta0 = 545, B4M_wetab = 546, B4M_wpclm = 547, B4M_wpdiblc1 = 548, B4M_wpdiblc2 = 549,
    B4M_wpdiblcb = 550, B4M_wfprout = 551, B4M_wpdits = 552, B4M_wpditsd = 553,
    B4M_wpscbe1 = 554, B4M_wpscbe2 = 555, B4M_wpvag = 556, B4M_wwr = 557, B4M_wdwg = 558,
    B4M_wdwb = 559, B4M_wb0 = 560, B4M_wb1 = 561, B4M_wcgsl = 562, B4M_wcgdl = 563,
    B4M_wckappas = 564, B4M_wckappad = 565, B4M_wcf = 566, B4M_wclc = 567, B4M_wcle = 568,
    B4M_walpha0 = 569, B4M_walpha1 = 570, B4M_wbeta0 = 571, B4M_wagidl = 572, B4M_wbgidl = 573,
    B4M_wcgidl = 574, B4M_wegidl = 575, B4M_wagisl = 1208, B4M_wbgisl = 144, B4M_wcgisl = 145,
    B4M_wegisl = 153, B4M_waigc = 154, B4M_wbigc = 155, B4M_wcigc = 158, B4M_waigsd = 159,
    B4M_wbigsd = 160, B4M_wcigsd = 161, B4M_waigs = 1229, B4M_wbigs = 162, B4M_wcigs = 163,
    B4M_waigd = 164, B4M_wbigd = 165, B4M_wcigd = 166, B4M_waigbacc = 167, B4M_wbigbacc = 168,
    B4M_wcigbacc = 169, B4M_waigbinv = 170, B4M_wbigbinv = 171, B4M_wcigbinv = 172,
    B4M_wnigc = 173, B4M_wnigbinv = 174, B4M_wnigbacc = 175, B4M_wntox = 176,
    B4M_weigbinv = 177, B4M_wpigcd = 178, B4M_wpoxedge = 179, B4M_wvfbcv = 180, B4M_wvfb = 222,
    B4M_wacde = 223, B4M_wmoin = 224, B4M_wnoff = 225, B4M_wvoffcv = 226, B4M_wxrcrg1 = 227,
    B4M_wxrcrg2 = 228, B4M_wlambda = 229, B4M_wvtl = 230, B4M_wxn = 231, B4M_weu = 232,
    B4M_wvfbsdoff = 233, B4M_wtvfbsdoff = 1054, B4M_wtvoff = 1053, B4M_pcdsc = 661,
    B4M_pcdscb = 662, B4M_pcdscd = 663, B4M_pcit = 664, B4M_pnfactor = 665, B4M_pxj = 666,
    B4M_pvsat = 667, B4M_pat = 668, B4M_pa0 = 669, B4M_pags = 670, B4M_pa1 = 671, B4M_pa2 = 672,
    B4M_pketa = 674, B4M_pnsub = 676, B4M_pndep = 673, B4M_pnsd = 774, B4M_pphin = 775,
    B4M_pngate = 675, B4M_pgamma1 = 677, B4M_pgamma2 = 678, B4M_pvbx = 679, B4M_pvbm = 680,
    B4M_pxt = 681, B4M_pk1 = 682, B4M_pkt1 = 683, B4M_pkt1l = 684, B4M_pkt2 = 685,
    B4M_pk2 = 686, B4M_pk3 = 687, B4M_pk3b = 688, B4M_pw0 = 689, B4M_pdvtp0 = 690,
    B4M_pdvtp1 = 691, B4M_plpe0 = 692, B4M_plpeb = 693, B4M_pdvt0 = 694, B4M_pdvt1 = 695,
    B4M_pdvt2 = 696, B4M_pdvt0w = 697, B4M_pdvt1w = 698, B4M_pdvt2w = 699, B4M_pdrout = 700,
    B4M_pdsub = 701, B4M_pvth0 = 702, B4M_pua = 703, B4M_pua1 = 704, B4M_pub = 705,
    B4M_pub1 = 706, B4M_puc = 707, B4M_puc1 = 708, B4M_pud = 924, B4M_pud1 = 925, B4M_pup = 926,
    B4M_plp = 927, B4M_pu0 = 933, B4M_pute = 934, B4M_pvoff = 935, B4M_pminv = 936,
    B4M_pminvcv = 937, B4M_pdelta = 938, B4M_prdsw = 939, B4M_prsw = 940, B4M_prdw = 941,
    B4M_pprwg = 942, B4M_pprwb = 943, B4M_pprt = 944, B4M_peta0 = 945, B4M_petab = 946,
    B4M_ppclm = 947, B4M_ppdiblc1 = 948, B4M_ppdiblc2 = 949, B4M_ppdiblcb = 950,
    B4M_pfprout = 951, B4M_ppdits = 952, B4M_ppditsd = 953, B4M_ppscbe1 = 954,
    B4M_ppscbe2 = 955, B4M_ppvag = 956, B4M_pwr = 957, B4M_pdwg = 958, B4M_pdwb = 959,
    B4M_pb0 = 960, B4M_pb1 = 961, B4M_pcgsl = 962, B4M_pcgdl = 963, B4M_pckappas = 964,
    B4M_pckappad = 965, B4M_pcf = 966, B4M_pclc = 967, B4M_pcle = 968, B4M_palpha0 = 969,
    B4M_palpha1 = 970, B4M_pbeta0 = 971, B4M_pagidl = 972, B4M_pbgidl = 973, B4M_pcgidl = 974,
    B4M_pegidl = 975, B4M_pagisl = 1212, B4M_pbgisl = 438, B4M_pcgisl = 439, B4M_pegisl = 440,
    B4M_paigc = 441, B4M_pbigc = 442, B4M_pcigc = 443, B4M_paigsd = 444, B4M_pbigsd = 445,
    B4M_pcigsd = 446, B4M_paigs = 1235, B4M_pbigs = 447, B4M_pcigs = 448, B4M_paigd = 449,
    B4M_pbigd = 450, B4M_pcigd = 451, B4M_paigbacc = 452, B4M_pbigbacc = 453,
    B4M_pcigbacc = 454, B4M_paigbinv = 455, B4M_pbigbinv = 456, B4M_pcigbinv = 457,
    B4M_pnigc = 458, B4M_pnigbinv = 459, B4M_pnigbacc = 460, B4M_pntox = 461,
    B4M_peigbinv = 462, B4M_ppigcd = 463, B4M_ppoxedge = 464, B4M_pvfbcv = 465, B4M_pvfb = 466,
    B4M_pacde = 467, B4M_pmoin = 468, B4M_pnoff = 469, B4M_pvoffcv = 470, B4M_pxrcrg1 = 471,
    B4M_pxrcrg2 = 472, B4M_plambda = 473, B4M_pvtl = 474, B4M_pxn = 475, B4M_peu = 476,
    B4M_pvfbsdoff = 477, B4M_ptvfbsdoff = 1056, B4M_ptvoff = 1055, B4M_saref = 795,
    B4M_sbref = 796, B4M_wlod = 797, B4M_ku0 = 798, B4M_kvsat = 799, B4M_kvth0 = 800,
    B4M_tku0 = 801, B4M_llodku0 = 802, B4M_wlodku0 = 803, B4M_llodvth = 804, B4M_wlodvth = 805,
    B4M_lku0 = 806, B4M_wku0 = 807, B4M_pku0 = 808, B4M_lkvth0 = 809, B4M_wkvth0 = 810,
    B4M_pkvth0 = 811, B4M_stk2 = 812, B4M_lodk2 = 813, B4M_steta0 = 814, B4M_lodeta0 = 815,
    B4M_web = 816, B4M_wec = 817, B4M_kvth0we = 818, B4M_k2we = 819, B4M_ku0we = 820,
    B4M_scref = 821, B4M_wpemod = 822, B4M_lkvth0we = 1061, B4M_lk2we = 1062, B4M_lku0we = 1063,
    B4M_wkvth0we = 1064, B4M_wk2we = 1065, B4M_wku0we = 1066, B4M_pkvth0we = 1067,
    B4M_pk2we = 1068, B4M_pku0we = 1069, B4M_noia = 846, B4M_noib = 847, B4M_noic = 848,
    B4M_tnoia = 896, B4M_tnoib = 897, B4M_rnoia = 898, B4M_rnoib = 899, B4M_ntnoi = 976,
    B4M_em = 869, B4M_ef = 870, B4M_af = 871, B4M_kf = 872, B4M_nmos = 844, B4M_pmos = 845,
    B4M_vds = 928, B4M_ron = 929, B4M_qg = 930, B4M_mfg = 931, B4M_rgeomod = 932,
    B4M_after = 1256,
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

// ---- Values the bias evaluation keeps between calls -------------------------------------

// What depends on the mode's body bias alone (with its derivative by that bias), kept with
// the bias it was computed at.
struct sB4keptBody {
    bool valid;
    Real vbs;
    Dual<Real, 1> Vbseff, Phis, sqrtPhis, Theta0, tmp1, VthBody, e0theta, Abulk0, AbulkAgs, keta;
    Real thetavth, nstar;
    // The body terms of the swing, width, resistance, mobility and output resistance, the
    // clamped bulk-charge factor with keta (and of the C-V models), the C-V body bias.
    Dual<Real, 1> cdscBody, nfactorTmp1, dwbTerm, prwbTerm, Abulk0Keta, AbulkCV, uaucBody,
        ucBody, dibl, VbseffCV;
    bool diblDivides;  // VADIBL is divided by dibl (multiplied by it otherwise)
};
// One junction's current and conductance (with gmin and tunnelling), kept with the junction
// voltage and gmin they were computed at.
struct sB4keptJunction {
    bool valid;
    Real v, gmin, c, g;
};

// The limited, type-signed voltages of one evaluation.
// The ten the load sets; it derives the others from them.
struct sB4setBias {
    Real vds, vgs, vbs, vges, vgms, vdbs, vsbs, vses, vdes, qdef;
};
struct sB4bias : sB4setBias {
    Real vbd, vgd, vgb, vged, vgmd, vgmb, vdbd;
    Real vbs_jct, vbd_jct;
};

// What the evaluation hands to the charge integration and the stamps besides the instance
// fields it writes.
struct sB4evalOut {
    Real cdrain;        // finger-scaled drain current (the instance's cd)
    Real qgate, qbulk, qdrn;  // intrinsic charges (with the non-quasi-static channel charge)
    bool charges;       // intrinsic charges computed
};

// The last evaluation's bias, gmin and charge request with what it handed back. An evaluation
// at the same ones would set every instance field to what it holds already (the load rewrites
// only gtau of them, kept here).
struct sB4keptEval {
    bool valid, charges;
    Real gmin, gtau;
    sB4setBias b;
    sB4evalOut out;
};

// Bias-independent factors of the evaluation, set by the temperature pass: each reciprocal is
// the one a division by its quantity takes, so a product with it has the division's bits.
struct sB4evalConsts {
    bool polyOn;       // the gate depletion applies
    Real polyT1;       // its q eps ngate / coxe^2
    Real coxeOvCdep0, invToxe, invTox1, invTox2, invLeff, invCoxe, fpSqrtLeff, invPclmLitl,
        invThetaRout, invPdits, invPscbe2, pscbe1Litl, invGidlT0, invIgcT0, invIgbTa, invIgbTi,
        invDenomi;
    // Quotients and products of the instance alone that the evaluation's expressions form
    // first, each the very operation they make: the bounds of the exponentials' arguments of
    // the output resistance and the substrate current, the substrate current's factor, and
    // the tunnelling currents' factors and coefficients (a c - b, b c).
    bool subOn;  // the substrate current applies
    // GIDL and GISL may flow (their a, b and c are all positive): without them both
    // currents and their conductances are zero whatever the bias.
    bool gidlOn, gislOn;
    Real pscbe1Bound, vascbeMax, beta0Bound, subT2, subT2Min;
    Real igcT0, igbTa, igbTi, igbT11acc, igbT12acc, igbT11inv, igbT12inv;
    Real igcAcb, igcBc, igbAccAcb, igbAccBc, igbInvAcb, igbInvBc;
    // The body-bias chain's factors of the size and the temperature: the lateral-doping
    // and temperature shifts of the threshold (k1ox (sqrt(1 + lpe0/Leff) - 1) sqrtPhi,
    // kt1 + kt1l/Leff, T/Tnom - 1), the narrow-width factor toxe phi / (weff + w0), the
    // body effect's lateral factor sqrt(1 + lpeb/Leff), 0.5 k1ox times it, k3b times the
    // narrow-width factor, vtm / q and b0 / (weff + b1).
    Real lpeTerm, kt1L, tempRatio, narrowW, lpeVb, halfK1oxLpeVb, k3bNarrowW, vtmOvQ, b0Term;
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
    Real Vgsteff, Vdseff, nstar, Abulk, EsatL,
        AbovVgst2Vtm, cd, cbs, cbd, csub, Igidl, Igisl, gm, gds, gmbs, gbd, gbs, gbbs,
        gbgs, gbds, ggidld, ggidlg, ggidls, ggidlb, ggisld, ggislg, ggisls, ggislb, Igcs,
        gIgcsg, gIgcsd, gIgcss, gIgcsb, Igcd, gIgcdg, gIgcdd, gIgcds, gIgcdb, Igs, gIgsg,
        gIgss, Igd, gIgdg, gIgdd, Igb, gIgbg, gIgbd, gIgbs, gIgbb, rdsEval, IdovVds, gcrg, gcrgd,
        gcrgg, gcrgs, gcrgb, gstot, gstotd, gstotg, gstots, gstotb, gdtot, gdtotd, gdtotg,
        gdtots, gdtotb, cggb, cgdb, cgsb, cbgb, cbdb, cbsb, cdgb, cddb, cdsb, csgb, csdb, cssb,
        cgbb, cdbb, cbbb, csbb, capbd, capbs, cqgb, cqdb, cqsb, cqbb, qgate, qbulk, qdrn, qsrc,
        qchqs, taunet, gtau, gtg, gtd, gts, gtb;
    // What the thermal-noise model's inversion charge is formed of: the bulk-charge factor
    // of the body bias, the effective oxide capacitance and the mode's drain bias.
    Real qinvAbulk0, qinvCoxeff, qinvVds;
    Real dxpart;  // the drain's share of the channel charge (and of its deficit current)
    // Set by the small-signal load once it has kept the terminal rows (acRows below) for the
    // frequency acRowsOmega; cleared by every load of the bias, which moves the admittance.
    bool acRowsKept;
    Real acRowsOmega;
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

    // Kept by the bias evaluation; the temperature pass clears them.
    sB4keptBody keptBody;
    sB4keptJunction keptJunction[2];  // source, drain
    sB4keptEval keptEval;
    sB4evalConsts evalConsts;

    // The source and drain junction charges' factors, derived by the first load of charges
    // after the temperature pass (which clears them).
    sBSIMjunctionFactors junctionChargeFactors[2];  // source, drain

    int drainNode() const { return GENnode[0]; }
    int gateNode() const { return GENnode[1]; }
    int sourceNode() const { return GENnode[2]; }
    int bulkNode() const { return GENnode[3]; }
    int drainPrimeNode() const { return GENnode[4]; }
    int gatePrimeNode() const { return GENnode[5]; }
    int gateMidNode() const { return GENnode[6]; }
    int sourcePrimeNode() const { return GENnode[7]; }
    bool given(int flag) const { return givenFlags.test(size_t(flag)); }

    // The admittance rows of the terminal currents (drain, source, bulk, and the gate when it
    // has no resistance): of each row the columns it reaches, in label order, with their
    // entries summed as the small-signal load emitted them and the node of the column. Read
    // only while acRowsKept holds for the frequency.
    static constexpr int kAcRows = 4, kAcLabels = 12;
    struct sAcRowEntry {
        Real re, im;
        int node;
    };
    unsigned char acRowCount[kAcRows];
    sAcRowEntry acRow[kAcRows][kAcLabels];

    // The admittance entries of a device without the AC non-quasi-static model, made by the
    // small-signal load for the operating point: each real part is the same at every
    // frequency, each imaginary part a sum of products with the angular frequency w that a
    // point forms from the coefficients as the admittance forms it (see bsim4acld.cpp).
    struct sAcFixedEntry {
        Real* e;     // the matrix element
        Real* keep;  // the kept row entry's imaginary sum (acFixedScratch if none)
        Real g;      // m times the real part
        Real c[4];   // the coefficients of the products, summed in order
        Real z;      // added to the sum (the value itself without products)
        int n;       // products
        bool neg;    // the sum negated at last
        bool first;  // the first entry of its kept column (which starts from +0)
    };
    sAcFixedEntry* acFixed;  // acFixedCap entries (malloc), the first acFixedCount in use
    int acFixedCount, acFixedCap;
    Real acFixedScratch;
    // 0: to be made at the next small-signal load (every load of the bias and the temperature
    // pass clear it); 1: made; -1: the admittance is formed at each point. An int: a store of
    // a character type may alias anything, and would make the load read the instance again.
    int acFixedState;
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
// The "ako:" copy of a model's values (the head stays the copy's own).
void BSIM4copyModel(sGENmodel* to, const sGENmodel* from);
void BSIM4destroy(sGENmodel** models);
void BSIM4setup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates);
void BSIM4temp(sGENmodel* models, sCKTcircuit* ckt);
int BSIM4checkModel(sBSIM4model* model, sBSIM4instance* inst, sCKTcircuit* ckt);
void BSIM4load(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts);
void BSIM4convTest(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts);
void BSIM4trunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts);
void BSIM4accept(sCKTcircuit* ckt, sGENmodel* models);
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
// The four port currents at once: out[0 .. 3] get what B4_id, B4_ig, B4_ib and B4_is give.
void B4portCurrents(sCKTcircuit* ckt, sGENinstance* inst, Real* out);
Real B4_vds(sCKTcircuit* ckt, sGENinstance* inst);
Real B4_vgs(sCKTcircuit* ckt, sGENinstance* inst);
Real B4_vbs(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex B4_cplxId(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex B4_cplxIg(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex B4_cplxIb(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex B4_cplxIs(sCKTcircuit* ckt, sGENinstance* inst);

}  // namespace SPICE_NS
