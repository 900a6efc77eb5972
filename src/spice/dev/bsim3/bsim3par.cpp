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

// The address of this array is compared as well as its text used: a model without a given version
// points here, and the code that releases a version string tests for this address first, because
// the array is not heap memory and must not reach free.
const char BSIM3version[] = "3.3.0";

const char* const BSIM3nNames[5] = {".rd", ".rs", ".id", ".1overf", ""};

// The array length is fixed by kB3numInstanceParms. Extra rows fail to compile, but missing rows
// would leave zeroed entries with a null keyword at the end, so the constant and the rows must
// change together.
const sIFparm BSIM3pTable[kB3numInstanceParms] = {
    {"l", B3_L, IF_REAL},          {"w", B3_W, IF_REAL},
    {"ad", B3_AD, IF_REAL},        {"as", B3_AS, IF_REAL},
    {"pd", B3_PD, IF_REAL},        {"ps", B3_PS, IF_REAL},
    {"nrd", B3_NRD, IF_REAL},      {"nrs", B3_NRS, IF_REAL},
    {"off", B3_OFF, IF_FLAG},      {"nqsmod", B3_NQSMOD, IF_INTEGER},
    {"acnqsmod", B3_ACNQSMOD, IF_INTEGER}, {"ic", B3_IC, IF_REALVEC},
    {"m", B3_M, IF_REAL},
};

// The plain model keywords in table order: R a real of its own field, A(alias, field) a
// second keyword of another's field, I a real the card parser reads and the model keeps not.
#define B3_TABLE_REALS(R, A, I)                                                                \
    R(tox) R(toxm) R(cdsc) R(cdscb) R(cdscd) R(cit) R(nfactor) R(xj) R(vsat) R(at) R(a0)       \
    R(ags) R(a1) R(a2) R(keta) R(nsub) R(nch) A(npeak, nch) R(ngate) R(gamma1) R(gamma2)       \
    R(vbx) R(vbm) R(xt) R(k1) R(kt1) R(kt1l) R(kt2) R(k2) R(k3) R(k3b) R(w0) R(nlx) R(dvt0)    \
    R(dvt1) R(dvt2) R(dvt0w) R(dvt1w) R(dvt2w) R(drout) R(dsub) R(vth0) A(vtho, vth0) R(ua)    \
    R(ua1) R(ub) R(ub1) R(uc) R(uc1) R(u0) R(ute) R(voff) R(tnom) A(t_measured, tnom)          \
    R(cgso) R(cgdo) R(cgbo) R(xpart) R(elm) R(delta) R(rsh) R(rdsw) R(prwg) R(prwb) R(prt)     \
    R(eta0) R(etab) R(pclm) R(pdiblc1) R(pdiblc2) R(pdiblcb) R(pscbe1) R(pscbe2) R(pvag)       \
    R(js) R(jsw) A(jssw, jsw) R(pb) R(nj) A(n, nj) R(xti) R(mj) R(pbsw) A(php, pbsw) R(mjsw)   \
    R(pbswg) R(mjswg) R(cj) R(vfbcv) R(vfb) R(cjsw) R(cjswg) R(tpb) R(tcj) R(tpbsw) R(tcjsw)   \
    R(tpbswg) R(tcjswg) R(acde) R(moin) R(noff) R(voffcv) R(lintnoi) R(lint) A(ld, lint)       \
    R(ll) R(llc) R(lln) R(lw) R(lwc) R(lwn) R(lwl) R(lwlc) I(lmin) I(lmax) I(wmin) I(wmax)     \
    R(wr) R(wint) A(wd, wint) R(dwg) R(dwb) R(wl) R(wlc) R(wln) R(ww) R(wwc) R(wwn) R(wwl)     \
    R(wwlc) R(b0) R(b1) R(cgsl) R(cgdl) R(ckappa) R(cf) R(clc) R(cle) R(dwc) R(dlc)            \
    R(alpha0) R(alpha1) R(beta0) R(ijth)

// The binned base names in table order (the vtho forms are second keywords of vth0).
#define B3_TABLE_BINNED(R, A)                                                                  \
    R(cdsc) R(cdscb) R(cdscd) R(cit) R(nfactor) R(xj) R(vsat) R(at) R(a0) R(ags) R(a1) R(a2)   \
    R(keta) R(nsub) R(nch) R(ngate) R(gamma1) R(gamma2) R(vbx) R(vbm) R(xt) R(k1) R(kt1)       \
    R(kt1l) R(kt2) R(k2) R(k3) R(k3b) R(w0) R(nlx) R(dvt0) R(dvt1) R(dvt2) R(dvt0w) R(dvt1w)   \
    R(dvt2w) R(drout) R(dsub) R(vth0) A(vtho, vth0) R(ua) R(ua1) R(ub) R(ub1) R(uc) R(uc1)     \
    R(u0) R(ute) R(voff) R(elm) R(delta) R(rdsw) R(prwg) R(prwb) R(prt) R(eta0) R(etab)        \
    R(pclm) R(pdiblc1) R(pdiblc2) R(pdiblcb) R(pscbe1) R(pscbe2) R(pvag) R(wr) R(dwg) R(dwb)   \
    R(b0) R(b1) R(cgsl) R(cgdl) R(ckappa) R(cf) R(clc) R(cle) R(alpha0) R(alpha1) R(beta0)     \
    R(vfbcv) R(vfb) R(acde) R(moin) R(noff) R(voffcv)

// These row macros turn one name into a keyword string and a pasted id. For the l table, R(vth0)
// yields the keyword lvth0 with B3M_lvth0, while A(vtho, vth0) yields lvtho with the same id, so
// both spellings reach one field. The trailing comma is part of each macro, which is why the lists
// can stand without separators.
#define B3_ROW_R(k) {#k, B3M_##k, IF_REAL},
#define B3_ROW_A(k, f) {#k, B3M_##f, IF_REAL},
#define B3_ROW_L(k) {"l" #k, B3M_l##k, IF_REAL},
#define B3_ROW_LA(k, f) {"l" #k, B3M_l##f, IF_REAL},
#define B3_ROW_W(k) {"w" #k, B3M_w##k, IF_REAL},
#define B3_ROW_WA(k, f) {"w" #k, B3M_w##f, IF_REAL},
#define B3_ROW_P(k) {"p" #k, B3M_p##k, IF_REAL},
#define B3_ROW_PA(k, f) {"p" #k, B3M_p##f, IF_REAL},
#define B3_ROW_NOISE(k, id) {#k, id, IF_REAL},

// The third macro argument of B3_TABLE_REALS is the plain row macro, so lmin, lmax, wmin and wmax
// look like ordinary real keywords here and are dropped only in BSIM3mParam. As with the instance
// table, the declared length must match the number of rows.
const sIFparm BSIM3mPTable[kB3numModelParms] = {
    {"capmod", B3M_capmod, IF_INTEGER},
    {"mobmod", B3M_mobmod, IF_INTEGER},
    {"noimod", B3M_noimod, IF_INTEGER},
    {"acnqsmod", B3M_acnqsmod, IF_INTEGER},
    {"paramchk", B3M_paramchk, IF_INTEGER},
    {"binunit", B3M_binunit, IF_INTEGER},
    {"version", B3M_version, IF_STRING},
    B3_TABLE_REALS(B3_ROW_R, B3_ROW_A, B3_ROW_R)
    B3_TABLE_BINNED(B3_ROW_L, B3_ROW_LA)
    B3_TABLE_BINNED(B3_ROW_W, B3_ROW_WA)
    B3_TABLE_BINNED(B3_ROW_P, B3_ROW_PA)
    B3_NOISE(B3_ROW_NOISE)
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

// The id range is inclusive at both ends, hence the added one. A parameter's slot is its id minus
// kB3firstModelId.
constexpr int kIds = kB3lastModelId - kB3firstModelId + 1;
using sFieldMap = sBSIMfieldMap<sBSIM3model, kIds>;

#define B3_MAP_I(n, id) map.integer[id - kB3firstModelId] = &sBSIM3model::n;
#define B3_MAP_R(n, id) map.real[id - kB3firstModelId] = &sBSIM3model::n;
// The binned list names the id of the l form; the w and p forms lie exactly 130 and 260 above it.
// ModelDefaults relies on the same spacing when it tests the given flags, so renumbering the ids
// means changing both places.
#define B3_MAP_LWP(n, id)                                                   \
    map.real[id - kB3firstModelId] = &sBSIM3model::l##n;                    \
    map.real[id + 130 - kB3firstModelId] = &sBSIM3model::w##n;              \
    map.real[id + 260 - kB3firstModelId] = &sBSIM3model::p##n;

// Maps a parameter id to a pointer to member, so that one generic store can serve the plain
// parameters without a case for each. The table holds no model data and is therefore shared by the
// models.
const sFieldMap& Fields() {
    // The lambda runs once, on the first call, and the language guarantees that initialisation of
    // a local static is thread-safe. Later calls only return the reference.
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

// Sets one model parameter in three stages: the switch takes ids that need special treatment, the
// next test takes the ignored keywords, and the rest go through the field map. The given flags
// recorded here decide later which defaults ModelDefaults may write.
int BSIM3mParam(int id, uIFvalue* value, sGENmodel* gm) {
    auto* m = static_cast<sBSIM3model*>(gm);
    // The range test has to come before the slot index is formed, since an id below the first one
    // would wrap to a huge size_t.
    if (id < kB3firstModelId || id > kB3lastModelId) return E_BADPARM;
    switch (id) {
        case B3M_version:
            // The model takes ownership of the incoming string, so a version given twice must
            // release the first one. The pointer is kept as it is and later passed to std::free,
            // which means that the caller has to supply heap memory.
            if (m->version && m->version != BSIM3version) std::free(m->version);
            m->version = value->sValue;
            m->setGiven(id);
            return OK;
        case B3M_tnom:
            // The card gives degrees Celsius and the model keeps kelvin, so tnom=27 is stored as
            // 300.15. The default in ModelDefaults is copied from the circuit without this offset.
            m->tnom = value->rValue + 273.15;
            m->setGiven(id);
            return OK;
        case B3M_nmos:
        case B3M_pmos:
            // A zero flag changes nothing: nmos=0 does not select pmos and leaves the type
            // ungiven. Both keywords record B3M_type, the flag ModelDefaults looks at, and if both
            // are set the later one wins.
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
        // These are accepted without storing the value or logging a message, unlike the ignored
        // group below the switch.
        case B3M_lmin:
        case B3M_lmax:
        case B3M_wmin:
        case B3M_wmax:
        case B3M_vds:
        case B3M_ron:
        case B3M_qg:
            return OK;
        case B3M_mfg:
            // The text is not kept by the model, so it is released here, in keeping with the
            // ownership rule for the version string.
            std::free(value->sValue);
            return OK;
        default:
            break;
    }
    // The names in kIgnored must stay in id order, because the id is used as an offset: with the
    // range starting at 703, id 705 gives index 2, which is ACM.
    if (id >= B3M_xl && id <= B3M_cgson12a) {
        QuietSpiceLog("Ignoring BSIM parameter %s\n", kIgnored[id - B3M_xl]);
        return OK;
    }
    Real* field = nullptr;
    // Store hands back the address of the real field it wrote, so the doping conversion below can
    // correct the value in place. The pointer is tested for null before each use.
    if (!Fields().Store(m, size_t(id - kB3firstModelId), id, value, &field)) return E_BADPARM;
    // Doping given above these limits is taken in m^-3 and converted to cm^-3.
    if (field && (id == B3M_nch || id == B3M_lnch || id == B3M_wnch || id == B3M_pnch) &&
        *field > 1.0e20)
        *field *= 1.0e-6;
    // The gate limit is a thousand times higher than the channel limit. A channel doping of 1.7e23
    // becomes 1.7e17, whereas a gate doping of 1e20 is left as given and one of 1e26 becomes 1e20.
    if (field && (id == B3M_ngate || id == B3M_lngate || id == B3M_wngate || id == B3M_pngate) &&
        *field > 1.0e23)
        *field *= 1.0e-6;
    return OK;
}

// Sets one instance parameter. The given flag stored with the value is what keeps BSIM3setup from
// replacing it with a default or with the model's setting.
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
        // This flag has no given bit, and BSIM3setup neither tests nor defaults it.
        case B3_OFF: h->off = value->iValue; return OK;
        case B3_IC_VBS: return real(h->icVbs, B3I_icVbs);
        case B3_IC_VDS: return real(h->icVds, B3I_icVds);
        case B3_IC_VGS: return real(h->icVgs, B3I_icVgs);
        case B3_NQSMOD: return integer(h->nqsmod, B3I_nqsmod);
        case B3_ACNQSMOD: return integer(h->acnqsmod, B3I_acnqsmod);
        // The initial conditions come as one vector in the order vds, vgs, vbs. The callback
        // translates the component index into the matching given flag: 0 for vds, 1 for vgs and
        // anything else for vbs.
        case B3_IC:
            return DEVmosIcVector(h->GENname, value, &h->icVds, &h->icVgs, &h->icVbs, [h](int k) {
                h->givenFlags.set(size_t(k == 0 ? B3I_icVds : k == 1 ? B3I_icVgs : B3I_icVbs));
            });
        default: return E_BADPARM;
    }
}

bool BSIM3nonlinear(sGENmodel*) { return true; }

// Instances have nothing of their own to release, hence the empty first callback. The size records
// are not released here either, because BSIM3temp hands each one to AddTrash when it allocates it.
void BSIM3destroy(sGENmodel** models) {
    DEVdestroyModels<sGENinstance>(
        models, 4, [](sGENinstance*) {}, [](sGENmodel* gm) {
            auto* m = static_cast<sBSIM3model*>(gm);
            if (m->version && m->version != BSIM3version) std::free(m->version);
        });
}

}  // namespace SPICE_NS
