// Parameter tables and setters of the HiSIM-HV family, the release of its records.
#include "spice/precision.h"

#include "spice/dev/devsup/devdestroy.h"
#include "spice/dev/devsup/devparm.h"
#include "spice/dev/hisimhv/hsmhvdefs.h"

#include <cstdlib>

namespace SPICE_NS {

// Names on a device or model card become numeric ids through two tables, and the setters turn an
// id into a typed field plus a given flag, which setup later reads to decide where a default
// applies. The model side is generated from shared parameter lists that are expanded for the table
// rows, the flag lookup and the assignments, so one list entry feeds all three. The version text
// belongs to the model, and both the setter and the release of the models free it.
const char HSMHVversion[] = "1.20";

const sIFparm HSMHVpTable[kHVnumInstanceParms] = {
    {"coselfheat", HV_COSELFHEAT, IF_INTEGER}, {"cosubnode", HV_COSUBNODE, IF_INTEGER},
    {"l", HV_L, IF_REAL},           {"w", HV_W, IF_REAL},
    {"ad", HV_AD, IF_REAL},         {"as", HV_AS, IF_REAL},
    {"pd", HV_PD, IF_REAL},         {"ps", HV_PS, IF_REAL},
    {"nrd", HV_NRD, IF_REAL},       {"nrs", HV_NRS, IF_REAL},
    {"dtemp", HV_DTEMP, IF_REAL},   {"off", HV_OFF, IF_FLAG},
    {"ic", HV_IC, IF_REALVEC},      {"corbnet", HV_CORBNET, IF_INTEGER},
    {"rbpb", HV_RBPB, IF_REAL},     {"rbpd", HV_RBPD, IF_REAL},
    {"rbps", HV_RBPS, IF_REAL},     {"rbdb", HV_RBDB, IF_REAL},
    {"rbsb", HV_RBSB, IF_REAL},     {"corg", HV_CORG, IF_INTEGER},
    {"ngcon", HV_NGCON, IF_REAL},   {"xgw", HV_XGW, IF_REAL},
    {"xgl", HV_XGL, IF_REAL},       {"nf", HV_NF, IF_REAL},
    {"sa", HV_SA, IF_REAL},         {"sb", HV_SB, IF_REAL},
    {"sd", HV_SD, IF_REAL},         {"nsubcdfm", HV_NSUBCDFM, IF_REAL},
    {"m", HV_M, IF_REAL},           {"subld1", HV_SUBLD1, IF_REAL},
    {"subld2", HV_SUBLD2, IF_REAL}, {"lover", HV_LOVER, IF_REAL},
    {"lovers", HV_LOVERS, IF_REAL}, {"loverld", HV_LOVERLD, IF_REAL},
    {"ldrift1", HV_LDRIFT1, IF_REAL}, {"ldrift2", HV_LDRIFT2, IF_REAL},
    {"ldrift1s", HV_LDRIFT1S, IF_REAL}, {"ldrift2s", HV_LDRIFT2S, IF_REAL},
};

#define HV_ROW_I(n, id) {#n, id, IF_INTEGER},
#define HV_ROW_R(n, id) {#n, id, IF_REAL},
// A size coefficient takes the id of its parameter plus 1000 for length, 2000 for width and 3000
// for the product: a binned parameter with id 120, say, would give rows 1120, 2120 and 3120.
// HSMHVmodelField and HSMHVmParam add the same offsets, so the three places must change together.
#define HV_ROW_L(n, id) {"l" #n, (id) + 1000, IF_REAL},
#define HV_ROW_W(n, id) {"w" #n, (id) + 2000, IF_REAL},
#define HV_ROW_P(n, id) {"p" #n, (id) + 3000, IF_REAL},

const sIFparm HSMHVmPTable[kHVnumModelParms] = {
    {"nmos", 1, IF_FLAG},
    {"pmos", 2, IF_FLAG},
    HV_SELECTORS_A(HV_ROW_I)
    {"version", 6, IF_STRING},
    HV_SELECTORS_B(HV_ROW_I)
    HV_REALS(HV_ROW_R)
    HV_BOUNDS(HV_ROW_R)
    HV_BINNED(HV_ROW_L)
    HV_BINNED(HV_ROW_W)
    HV_BINNED(HV_ROW_P)
};

// Maps a model id to the index of its given flag, or to -1 when the id is unknown. The lists
// expand into case labels, so two entries with the same id, or an id that runs into the offset of
// another, would be a duplicate label and stop the build.
int HSMHVmodelField(int id) {
#define HV_CASE(n, i) case i: return HVF_##n;
#define HV_CASE_L(n, i) case (i) + 1000: return HVF_l##n;
#define HV_CASE_W(n, i) case (i) + 2000: return HVF_w##n;
#define HV_CASE_P(n, i) case (i) + 3000: return HVF_p##n;
    switch (id) {
        case 1:
        case 2: return HVF_type;
        case 6: return HVF_version;
        HV_SELECTORS_A(HV_CASE)
        HV_SELECTORS_B(HV_CASE)
        HV_REALS(HV_CASE)
        HV_BOUNDS(HV_CASE)
        HV_BINNED(HV_CASE_L)
        HV_BINNED(HV_CASE_W)
        HV_BINNED(HV_CASE_P)
        default: return -1;
    }
#undef HV_CASE
#undef HV_CASE_L
#undef HV_CASE_W
#undef HV_CASE_P
}

namespace {

// The card's version text is the model's own: freed when replaced and with the model.
void FreeVersion(sHSMHVmodel* m) {
    // The built-in text is recognised by its address, not its content, since a constant array must
    // not reach free. Clearing the pointer makes a second call do nothing.
    if (m->version && m->version != HSMHVversion) std::free(m->version);
    m->version = nullptr;
}

}  // namespace

// Looks up the flag first, so an unknown id is refused before anything is stored. Type and version
// return from the first switch; the other ids go on to the generated assignments, and their flag
// is set once the value is in place.
int HSMHVmParam(int id, uIFvalue* value, sGENmodel* gm) {
    auto* m = static_cast<sHSMHVmodel*>(gm);
    const int field = HSMHVmodelField(id);
    if (field < 0) return E_BADPARM;
    switch (id) {
        case 1:
        case 2:
            // The ids 1 and 2 share one field, and the last one set true wins; a value of 0 leaves
            // the type and its given flag as they were.
            if (value->iValue) {
                m->type = id == 1 ? 1 : -1;
                m->givenFlags.set(HVF_type);
            }
            return OK;
        case 6:
            // Being passed the pointer already held must not free it, or the next line would store
            // a dangling one. The text is not copied: the model takes it over and later releases
            // it with std::free, so it has to come from malloc or its kin.
            if (m->version != value->sValue) FreeVersion(m);
            m->version = value->sValue;
            m->givenFlags.set(HVF_version);
            return OK;
        default: break;
    }
#define HV_SET_I(n, i) case i: m->n = value->iValue; break;
#define HV_SET_R(n, i) case i: m->n = value->rValue; break;
#define HV_SET_L(n, i) case (i) + 1000: m->l##n = value->rValue; break;
#define HV_SET_W(n, i) case (i) + 2000: m->w##n = value->rValue; break;
#define HV_SET_P(n, i) case (i) + 3000: m->p##n = value->rValue; break;
    switch (id) {
        HV_SELECTORS_A(HV_SET_I)
        HV_SELECTORS_B(HV_SET_I)
        HV_REALS(HV_SET_R)
        HV_BOUNDS(HV_SET_R)
        HV_BINNED(HV_SET_L)
        HV_BINNED(HV_SET_W)
        HV_BINNED(HV_SET_P)
        default: return E_BADPARM;
    }
#undef HV_SET_I
#undef HV_SET_R
#undef HV_SET_L
#undef HV_SET_W
#undef HV_SET_P
    m->givenFlags.set(size_t(field));
    return OK;
}

// The two lambdas store a value and set its flag in one step; a field stored without its flag
// would be overwritten by InstanceDefaults.
int HSMHVparam(int id, uIFvalue* value, sGENinstance* gi) {
    auto* h = static_cast<sHSMHVinstance*>(gi);
    auto real = [&](Real& f, int flag) {
        f = value->rValue;
        h->givenFlags.set(size_t(flag));
        return OK;
    };
    auto integer = [&](int& f, int flag) {
        f = value->iValue;
        h->givenFlags.set(size_t(flag));
        return OK;
    };
    switch (id) {
        case HV_COSELFHEAT: return integer(h->coselfheat, HVI_coselfheat);
        case HV_COSUBNODE: return integer(h->cosubnode, HVI_cosubnode);
        case HV_L: return real(h->l, HVI_l);
        case HV_W: return real(h->w, HVI_w);
        case HV_AD: return real(h->ad, HVI_ad);
        case HV_AS: return real(h->as, HVI_as);
        case HV_PD: return real(h->pd, HVI_pd);
        case HV_PS: return real(h->ps, HVI_ps);
        case HV_NRD: return real(h->nrd, HVI_nrd);
        case HV_NRS: return real(h->nrs, HVI_nrs);
        case HV_DTEMP: return real(h->dtemp, HVI_dtemp);
        case HV_OFF: h->off = value->iValue; return OK;
        case HV_IC_VBS: return real(h->icVBS, HVI_icVBS);
        case HV_IC_VDS: return real(h->icVDS, HVI_icVDS);
        case HV_IC_VGS: return real(h->icVGS, HVI_icVGS);
        case HV_IC:
            // The vector fills the same three fields as the single ids above, and the callback
            // maps position 0, 1 or 2 to the flag of vds, vgs or vbs, so HSMHVgetic leaves a given
            // component alone.
            return DEVmosIcVector(h->GENname, value, &h->icVDS, &h->icVGS, &h->icVBS, [h](int k) {
                h->givenFlags.set(size_t(k == 0 ? HVI_icVDS : k == 1 ? HVI_icVGS : HVI_icVBS));
            });
        case HV_CORBNET: return integer(h->corbnet, HVI_corbnet);
        case HV_RBPB: return real(h->rbpb, HVI_rbpb);
        case HV_RBPD: return real(h->rbpd, HVI_rbpd);
        case HV_RBPS: return real(h->rbps, HVI_rbps);
        case HV_RBDB: return real(h->rbdb, HVI_rbdb);
        case HV_RBSB: return real(h->rbsb, HVI_rbsb);
        case HV_CORG: return integer(h->corg, HVI_corg);
        case HV_NGCON: return real(h->ngcon, HVI_ngcon);
        case HV_XGW: return real(h->xgw, HVI_xgw);
        case HV_XGL: return real(h->xgl, HVI_xgl);
        case HV_NF: return real(h->nf, HVI_nf);
        case HV_SA: return real(h->sa, HVI_sa);
        case HV_SB: return real(h->sb, HVI_sb);
        case HV_SD: return real(h->sd, HVI_sd);
        case HV_NSUBCDFM: return real(h->nsubcdfm, HVI_nsubcdfm);
        case HV_M: return real(h->m, HVI_m);
        case HV_SUBLD1: return real(h->subld1, HVI_subld1);
        case HV_SUBLD2: return real(h->subld2, HVI_subld2);
        case HV_LOVER: return real(h->lover, HVI_lover);
        case HV_LOVERS: return real(h->lovers, HVI_lovers);
        case HV_LOVERLD: return real(h->loverld, HVI_loverld);
        case HV_LDRIFT1: return real(h->ldrift1, HVI_ldrift1);
        case HV_LDRIFT2: return real(h->ldrift2, HVI_ldrift2);
        case HV_LDRIFT1S: return real(h->ldrift1s, HVI_ldrift1s);
        case HV_LDRIFT2S: return real(h->ldrift2s, HVI_ldrift2s);
        default: return E_BADPARM;
    }
}

bool HSMHVnonlinear(sGENmodel*) { return true; }

// The version text is released through the callback for models; the one for instances is empty.
void HSMHVdestroy(sGENmodel** models) {
    DEVdestroyModels<sGENinstance>(
        models, 6, [](sGENinstance*) {},
        [](sGENmodel* gm) { FreeVersion(static_cast<sHSMHVmodel*>(gm)); });
}

}  // namespace SPICE_NS
