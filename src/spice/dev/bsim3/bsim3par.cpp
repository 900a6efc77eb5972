// Parameter tables and setters of the BSIM3 family, the release of its records.
#include "spice/precision.h"

#include "spice/dev/bsim3/bsim3defs.h"
#include "spice/dev/devsup/bsimfields.h"
#include "spice/dev/devsup/devdestroy.h"
#include "spice/dev/devsup/devparm.h"
#include "spice/shared/log/spicelog.h"

#include <array>
#include <cstdlib>

namespace SPICE_NS {

const char BSIM3version[] = "3.3.0";

const char* const BSIM3nNames[5] = {".rd", ".rs", ".id", ".1overf", ""};

const sIFparm BSIM3pTable[kB3numInstanceParms] = {
    {"l", B3_L, IF_REAL},          {"w", B3_W, IF_REAL},
    {"ad", B3_AD, IF_REAL},        {"as", B3_AS, IF_REAL},
    {"pd", B3_PD, IF_REAL},        {"ps", B3_PS, IF_REAL},
    {"nrd", B3_NRD, IF_REAL},      {"nrs", B3_NRS, IF_REAL},
    {"off", B3_OFF, IF_FLAG},      {"nqsmod", B3_NQSMOD, IF_INTEGER},
    {"acnqsmod", B3_ACNQSMOD, IF_INTEGER}, {"ic", B3_IC, IF_REALVEC},
    {"m", B3_M, IF_REAL},
};

// The plain model keywords in table order (aliases repeat their field's id).
#define B3_TABLE_REALS(R)                                                                    \
    R(tox, 105) R(toxm, 201) R(cdsc, 106) R(cdscb, 107) R(cdscd, 181) R(cit, 108)            \
    R(nfactor, 109) R(xj, 110) R(vsat, 111) R(at, 112) R(a0, 113) R(ags, 182) R(a1, 114)     \
    R(a2, 115) R(keta, 116) R(nsub, 117) R(nch, 118) R(npeak, 118) R(ngate, 120)             \
    R(gamma1, 121) R(gamma2, 122) R(vbx, 123) R(vbm, 125) R(xt, 126) R(k1, 129) R(kt1, 130)  \
    R(kt1l, 131) R(kt2, 133) R(k2, 132) R(k3, 134) R(k3b, 135) R(w0, 136) R(nlx, 137)        \
    R(dvt0, 138) R(dvt1, 139) R(dvt2, 140) R(dvt0w, 141) R(dvt1w, 142) R(dvt2w, 143)         \
    R(drout, 144) R(dsub, 145) R(vth0, 146) R(vtho, 146) R(ua, 147) R(ua1, 148) R(ub, 149)   \
    R(ub1, 150) R(uc, 151) R(uc1, 152) R(u0, 153) R(ute, 154) R(voff, 155) R(tnom, 651)      \
    R(t_measured, 651) R(cgso, 652) R(cgdo, 653) R(cgbo, 654) R(xpart, 655) R(elm, 185)      \
    R(delta, 156) R(rsh, 656) R(rdsw, 157) R(prwg, 179) R(prwb, 180) R(prt, 158)             \
    R(eta0, 161) R(etab, 162) R(pclm, 163) R(pdiblc1, 164) R(pdiblc2, 165) R(pdiblcb, 178)   \
    R(pscbe1, 166) R(pscbe2, 167) R(pvag, 168) R(js, 657) R(jsw, 696) R(jssw, 696)           \
    R(pb, 658) R(nj, 691) R(n, 691) R(xti, 692) R(mj, 659) R(pbsw, 660) R(php, 660)          \
    R(mjsw, 661) R(pbswg, 693) R(mjswg, 694) R(cj, 662) R(vfbcv, 194) R(vfb, 200)            \
    R(cjsw, 663) R(cjswg, 695) R(tpb, 205) R(tcj, 202) R(tpbsw, 206) R(tcjsw, 203)           \
    R(tpbswg, 207) R(tcjswg, 204) R(acde, 195) R(moin, 196) R(noff, 197) R(voffcv, 208)      \
    R(lintnoi, 209) R(lint, 669) R(ld, 669) R(ll, 670) R(llc, 697) R(lln, 671) R(lw, 672)    \
    R(lwc, 698) R(lwn, 673) R(lwl, 674) R(lwlc, 699) R(lmin, 675) R(lmax, 676) R(wmin, 683)  \
    R(wmax, 684) R(wr, 169) R(wint, 677) R(wd, 677) R(dwg, 170) R(dwb, 171) R(wl, 678)       \
    R(wlc, 700) R(wln, 679) R(ww, 680) R(wwc, 701) R(wwn, 681) R(wwl, 682) R(wwlc, 702)      \
    R(b0, 172) R(b1, 173) R(cgsl, 186) R(cgdl, 187) R(ckappa, 188) R(cf, 189) R(clc, 190)    \
    R(cle, 191) R(dwc, 685) R(dlc, 686) R(alpha0, 174) R(alpha1, 199) R(beta0, 175)          \
    R(ijth, 198)

// The binned base names in table order with the id of the length coefficient.
#define B3_TABLE_BINNED(R)                                                                   \
    R(cdsc, 251) R(cdscb, 252) R(cdscd, 327) R(cit, 253) R(nfactor, 254) R(xj, 255)          \
    R(vsat, 256) R(at, 257) R(a0, 258) R(ags, 328) R(a1, 259) R(a2, 260) R(keta, 261)        \
    R(nsub, 262) R(nch, 263) R(ngate, 265) R(gamma1, 266) R(gamma2, 267) R(vbx, 268)         \
    R(vbm, 270) R(xt, 272) R(k1, 275) R(kt1, 276) R(kt1l, 277) R(kt2, 279) R(k2, 278)        \
    R(k3, 280) R(k3b, 281) R(w0, 282) R(nlx, 283) R(dvt0, 284) R(dvt1, 285) R(dvt2, 286)     \
    R(dvt0w, 287) R(dvt1w, 288) R(dvt2w, 289) R(drout, 290) R(dsub, 291) R(vth0, 292)        \
    R(vtho, 292) R(ua, 293) R(ua1, 294) R(ub, 295) R(ub1, 296) R(uc, 297) R(uc1, 298)        \
    R(u0, 299) R(ute, 300) R(voff, 301) R(elm, 332) R(delta, 302) R(rdsw, 303) R(prwg, 325)  \
    R(prwb, 326) R(prt, 304) R(eta0, 307) R(etab, 308) R(pclm, 309) R(pdiblc1, 310)          \
    R(pdiblc2, 311) R(pdiblcb, 324) R(pscbe1, 312) R(pscbe2, 313) R(pvag, 314) R(wr, 315)    \
    R(dwg, 316) R(dwb, 317) R(b0, 318) R(b1, 319) R(cgsl, 333) R(cgdl, 334) R(ckappa, 335)   \
    R(cf, 336) R(clc, 337) R(cle, 338) R(alpha0, 320) R(alpha1, 344) R(beta0, 321)           \
    R(vfbcv, 339) R(vfb, 345) R(acde, 340) R(moin, 341) R(noff, 342) R(voffcv, 346)

#define B3_ROW_R(k, id) {#k, id, IF_REAL},
#define B3_ROW_L(k, id) {"l" #k, id, IF_REAL},
#define B3_ROW_W(k, id) {"w" #k, id + 130, IF_REAL},
#define B3_ROW_P(k, id) {"p" #k, id + 260, IF_REAL},

const sIFparm BSIM3mPTable[kB3numModelParms] = {
    {"capmod", B3M_capmod, IF_INTEGER},
    {"mobmod", B3M_mobmod, IF_INTEGER},
    {"noimod", B3M_noimod, IF_INTEGER},
    {"acnqsmod", B3M_acnqsmod, IF_INTEGER},
    {"paramchk", B3M_paramchk, IF_INTEGER},
    {"binunit", B3M_binunit, IF_INTEGER},
    {"version", B3M_version, IF_STRING},
    B3_TABLE_REALS(B3_ROW_R)
    B3_TABLE_BINNED(B3_ROW_L)
    B3_TABLE_BINNED(B3_ROW_W)
    B3_TABLE_BINNED(B3_ROW_P)
    B3_NOISE(B3_ROW_R)
    {"nmos", B3M_nmos, IF_FLAG},
    {"pmos", B3M_pmos, IF_FLAG},
    {"nqsmod", B3M_nqsmod, IF_INTEGER},
    {"rd", B3M_rd, IF_REAL},
    {"rs", B3M_rs, IF_REAL},
    {"xl", 703, IF_REAL},
    {"xw", 704, IF_REAL},
    {"acm", 705, IF_INTEGER},
    {"ldif", 706, IF_REAL},
    {"hdif", 707, IF_REAL},
    {"tlev", 708, IF_INTEGER},
    {"tlevc", 709, IF_INTEGER},
    {"cta", 710, IF_REAL},
    {"ctp", 711, IF_REAL},
    {"pta", 712, IF_REAL},
    {"ptp", 713, IF_REAL},
    {"calcacm", 714, IF_INTEGER},
    {"sfvtflag", 715, IF_INTEGER},
    {"vfbflag", 716, IF_INTEGER},
    {"cgson12a", 717, IF_REAL},
    {"nlev", B3M_nlev, IF_INTEGER},
    {"gdsnoi", B3M_gdsnoi, IF_REAL},
    {"tt", B3M_tt, IF_REAL},
    {"vds", B3M_vds, IF_REAL},
    {"ron", B3M_ron, IF_REAL},
    {"qg", B3M_qg, IF_REAL},
    {"mfg", B3M_mfg, IF_STRING},
    {"dtoxcv", B3M_dtoxcv, IF_REAL},
};

namespace {

constexpr int kIds = kB3lastModelId - kB3firstModelId + 1;
using sFieldMap = sBSIMfieldMap<sBSIM3model, kIds>;

#define B3_MAP_I(n, id) map.integer[id - kB3firstModelId] = &sBSIM3model::n;
#define B3_MAP_R(n, id) map.real[id - kB3firstModelId] = &sBSIM3model::n;
#define B3_MAP_LWP(n, id)                                                   \
    map.real[id - kB3firstModelId] = &sBSIM3model::l##n;                    \
    map.real[id + 130 - kB3firstModelId] = &sBSIM3model::w##n;              \
    map.real[id + 260 - kB3firstModelId] = &sBSIM3model::p##n;

const sFieldMap& Fields() {
    static const sFieldMap fields = [] {
        sFieldMap map;
        B3_SELECTORS(B3_MAP_I)
        B3_MAP_I(nqsmod, B3M_nqsmod)
        B3_REALS(B3_MAP_R)
        B3_REALS2(B3_MAP_R)
        B3_NOISE(B3_MAP_R)
        B3_EXTRA(B3_MAP_R)
        B3_BINNED(B3_MAP_LWP)
        return map;
    }();
    return fields;
}

// The keywords that are accepted, logged and not stored, by id from 703 on.
const char* const kIgnored[] = {"XL",  "XW",      "ACM",       "LDIF",     "HDIF",
                                "TLEV", "TLEVC",  "CTA",       "CTP",      "PTA",
                                "PTP",  "CALCACM", "SFVTFLAGl", "VFBFLAG", "CGSON12A"};

}  // namespace

int BSIM3mParam(int id, uIFvalue* value, sGENmodel* gm) {
    auto* m = static_cast<sBSIM3model*>(gm);
    if (id < kB3firstModelId || id > kB3lastModelId) return E_BADPARM;
    switch (id) {
        case B3M_version:
            if (m->version && m->version != BSIM3version) std::free(m->version);
            m->version = value->sValue;
            m->setGiven(id);
            return OK;
        case B3M_tnom:
            m->tnom = value->rValue + 273.15;
            m->setGiven(id);
            return OK;
        case B3M_nmos:
        case B3M_pmos:
            if (value->iValue) {
                m->type = id == B3M_nmos ? 1 : -1;
                m->setGiven(B3M_type);
            }
            return OK;
        case B3M_nlev:
            m->nlev = value->iValue;
            return OK;
        case B3M_dtoxcv:
            m->dtoxcv = value->rValue;
            return OK;
        case B3M_lmin:
        case B3M_lmax:
        case B3M_wmin:
        case B3M_wmax:
        case B3M_vds:
        case B3M_ron:
        case B3M_qg:
            return OK;
        case B3M_mfg:
            std::free(value->sValue);
            return OK;
        default:
            break;
    }
    if (id >= B3M_xl && id <= B3M_cgson12a) {
        QuietSpiceLog("Ignoring BSIM parameter %s\n", kIgnored[id - B3M_xl]);
        return OK;
    }
    Real* field = nullptr;
    if (!Fields().Store(m, size_t(id - kB3firstModelId), id, value, &field)) return E_BADPARM;
    // Doping given above these limits is taken in m^-3 and converted to cm^-3.
    if (field && (id == B3M_nch || id == B3M_lnch || id == B3M_wnch || id == B3M_pnch) &&
        *field > 1.0e20)
        *field *= 1.0e-6;
    if (field && (id == B3M_ngate || id == B3M_lngate || id == B3M_wngate || id == B3M_pngate) &&
        *field > 1.0e23)
        *field *= 1.0e-6;
    return OK;
}

int BSIM3param(int id, uIFvalue* value, sGENinstance* gi) {
    auto* h = static_cast<sBSIM3instance*>(gi);
    auto real = [&](Real& field, int flag) {
        field = value->rValue;
        h->givenFlags.set(size_t(flag));
        return OK;
    };
    auto integer = [&](int& field, int flag) {
        field = value->iValue;
        h->givenFlags.set(size_t(flag));
        return OK;
    };
    switch (id) {
        case B3_W: return real(h->w, B3I_w);
        case B3_L: return real(h->l, B3I_l);
        case B3_M: return real(h->m, B3I_m);
        case B3_AS: return real(h->as, B3I_as);
        case B3_AD: return real(h->ad, B3I_ad);
        case B3_PS: return real(h->ps, B3I_ps);
        case B3_PD: return real(h->pd, B3I_pd);
        case B3_NRS: return real(h->nrs, B3I_nrs);
        case B3_NRD: return real(h->nrd, B3I_nrd);
        case B3_OFF: h->off = value->iValue; return OK;
        case B3_IC_VBS: return real(h->icVbs, B3I_icVbs);
        case B3_IC_VDS: return real(h->icVds, B3I_icVds);
        case B3_IC_VGS: return real(h->icVgs, B3I_icVgs);
        case B3_NQSMOD: return integer(h->nqsmod, B3I_nqsmod);
        case B3_ACNQSMOD: return integer(h->acnqsmod, B3I_acnqsmod);
        case B3_IC:
            return DEVmosIcVector(value, &h->icVds, &h->icVgs, &h->icVbs, [h](int k) {
                h->givenFlags.set(size_t(k == 0 ? B3I_icVds : k == 1 ? B3I_icVgs : B3I_icVbs));
            });
        default: return E_BADPARM;
    }
}

bool BSIM3nonlinear(sGENmodel*) { return true; }

void BSIM3destroy(sGENmodel** models) {
    DEVdestroyModels<sGENinstance>(
        models, 4, [](sGENinstance*) {}, [](sGENmodel* gm) {
            auto* m = static_cast<sBSIM3model*>(gm);
            if (m->version && m->version != BSIM3version) std::free(m->version);
        });
}

}  // namespace SPICE_NS
