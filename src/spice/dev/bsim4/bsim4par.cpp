// Parameter tables and setters of the BSIM4 family, the release of its records.
#include "spice/precision.h"

#include "spice/dev/bsim4/bsim4defs.h"
#include "spice/dev/devsup/bsimfields.h"
#include "spice/dev/devsup/devdestroy.h"
#include "spice/dev/devsup/devparm.h"
#include "spice/shared/log/spicelog.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace SPICE_NS {

// Doubles as a marker for "no version given". Setup points m->version at this array, and the
// setter, the copy and the release compare addresses with it, not texts, before they call free or
// strdup. A heap text that also reads 4.6.1 is therefore still freed like any other.
const char BSIM4version[] = "4.6.1";

const char* const BSIM4nNames[14] = {".rd",   ".rs",   ".rg", ".rbps",    ".rbpd",
                                     ".rbpb", ".rbsb", ".rbdb", ".id",    ".1overf",
                                     ".igs",  ".igd",  ".igb", ""};

// Each row ties a netlist keyword to an id and to the kind of value it carries. BSIM4param reads
// rValue for the IF_REAL rows and iValue for the IF_INTEGER and IF_FLAG rows, so a change of type
// here needs the same change in its switch. The ids B4_IC_VDS, B4_IC_VGS and B4_IC_VBS are handled
// there but have no keyword in this table.
const sIFparm BSIM4pTable[kB4numInstanceParms] = {
    {"l", B4_L, IF_REAL},           {"w", B4_W, IF_REAL},
    {"nf", B4_NF, IF_REAL},         {"sa", B4_SA, IF_REAL},
    {"sb", B4_SB, IF_REAL},         {"sd", B4_SD, IF_REAL},
    {"sca", B4_SCA, IF_REAL},       {"scb", B4_SCB, IF_REAL},
    {"scc", B4_SCC, IF_REAL},       {"sc", B4_SC, IF_REAL},
    {"min", B4_MIN, IF_INTEGER},    {"ad", B4_AD, IF_REAL},
    {"as", B4_AS, IF_REAL},         {"pd", B4_PD, IF_REAL},
    {"ps", B4_PS, IF_REAL},         {"nrd", B4_NRD, IF_REAL},
    {"nrs", B4_NRS, IF_REAL},       {"off", B4_OFF, IF_FLAG},
    {"rbdb", B4_RBDB, IF_REAL},     {"rbsb", B4_RBSB, IF_REAL},
    {"rbpb", B4_RBPB, IF_REAL},     {"rbps", B4_RBPS, IF_REAL},
    {"rbpd", B4_RBPD, IF_REAL},     {"delvto", B4_DELVTO, IF_REAL},
    {"xgw", B4_XGW, IF_REAL},       {"ngcon", B4_NGCON, IF_REAL},
    {"trnqsmod", B4_TRNQSMOD, IF_INTEGER}, {"acnqsmod", B4_ACNQSMOD, IF_INTEGER},
    {"rbodymod", B4_RBODYMOD, IF_INTEGER}, {"rgatemod", B4_RGATEMOD, IF_INTEGER},
    {"geomod", B4_GEOMOD, IF_INTEGER},     {"rgeomod", B4_RGEOMOD, IF_INTEGER},
    {"ic", B4_IC, IF_REALVEC},      {"m", B4_M, IF_REAL},
};

// The row macros build keyword and id from one token: B4_ROW_R(toxe) becomes {"toxe", B4M_toxe,
// IF_REAL}. The A forms take a second spelling first, so an alias row carries its own keyword but
// the id of the main name.
#define B4_ROW_I(n) {#n, B4M_##n, IF_INTEGER},
#define B4_ROW_R(n) {#n, B4M_##n, IF_REAL},
#define B4_ROW_A(a, n) {#a, B4M_##n, IF_REAL},
#define B4_ROW_L(n) {"l" #n, B4M_l##n, IF_REAL},
#define B4_ROW_LA(a, n) {"l" #a, B4M_l##n, IF_REAL},
#define B4_ROW_W(n) {"w" #n, B4M_w##n, IF_REAL},
#define B4_ROW_WA(a, n) {"w" #a, B4M_w##n, IF_REAL},
#define B4_ROW_P(n) {"p" #n, B4M_p##n, IF_REAL},
#define B4_ROW_PA(a, n) {"p" #a, B4M_p##n, IF_REAL},

// The lists used here also drive the map in Fields(), which keeps keyword and storage in step. The
// binned names are the exception: their rows come from B4_BINNED_TABLE and their storage from
// B4_BINNED, so a new name has to appear in both. The rows written out by hand are mostly ids that
// BSIM4mParam handles in its switch.
const sIFparm BSIM4mPTable[kB4numModelParms] = {
    B4_SELECTORS(B4_ROW_I)
    {"version", B4M_version, IF_STRING},
    B4_REALS_A(B4_ROW_R, B4_ROW_A)
    B4_BINNED_TABLE(B4_ROW_L, B4_ROW_LA)
    B4_BINNED_TABLE(B4_ROW_W, B4_ROW_WA)
    B4_BINNED_TABLE(B4_ROW_P, B4_ROW_PA)
    B4_STRESS1(B4_ROW_R)
    {"wpemod", B4M_wpemod, IF_INTEGER},
    B4_STRESS2(B4_ROW_R)
    B4_NOISE(B4_ROW_R)
    {"nmos", B4M_nmos, IF_FLAG},
    {"pmos", B4M_pmos, IF_FLAG},
    {"vds", B4M_vds, IF_REAL},
    {"ron", B4M_ron, IF_REAL},
    {"qg", B4M_qg, IF_REAL},
    {"mfg", B4M_mfg, IF_STRING},
    {"rgeomod", B4M_rgeomod, IF_INTEGER},
};

namespace {

using sFieldMap = sBSIMfieldMap<sBSIM4model, kB4numModelIds>;

// A slot is the id less kB4firstModelId and holds a pointer to member, so one map serves every
// model record. The setter must subtract the same base.
#define B4_MAP_I(n) map.integer[B4M_##n - kB4firstModelId] = &sBSIM4model::n;
#define B4_MAP_R(n) map.real[B4M_##n - kB4firstModelId] = &sBSIM4model::n;
#define B4_MAP_LWP(n)                                                  \
    map.real[B4M_l##n - kB4firstModelId] = &sBSIM4model::l##n;         \
    map.real[B4M_w##n - kB4firstModelId] = &sBSIM4model::w##n;         \
    map.real[B4M_p##n - kB4firstModelId] = &sBSIM4model::p##n;

// The map is filled once, on the first call, and shared afterwards. Aliases expand to nothing here
// because they reuse the id, and so the slot, of the main name.
const sFieldMap& Fields() {
    static const sFieldMap fields = [] {
        sFieldMap map;
        B4_SELECTORS(B4_MAP_I)
        B4_MAP_I(wpemod)
        B4_REALS_A(B4_MAP_R, B4_NOTHING2)
        B4_BINNED(B4_MAP_LWP)
        B4_STRESS1(B4_MAP_R)
        B4_STRESS2(B4_MAP_R)
        B4_NOISE(B4_MAP_R)
        return map;
    }();
    return fields;
}

// Doping given in cm^-3 above these limits is taken as m^-3.
bool IsNdep(int id) {
    return id == B4M_ndep || id == B4M_lndep || id == B4M_wndep || id == B4M_pndep;
}
// The l, w and p coefficients count as doping too, and each is later judged by its own size,
// whatever the base parameter holds.
bool IsNsdOrNgate(int id) {
    return id == B4M_nsd || id == B4M_lnsd || id == B4M_wnsd || id == B4M_pnsd ||
           id == B4M_ngate || id == B4M_lngate || id == B4M_wngate || id == B4M_pngate;
}

}  // namespace

// Ids that need special treatment leave through the switch, and the rest are stored through the
// field map. The range test comes first because the map index is id - kB4firstModelId, which must
// not be negative or run past the last slot.
int BSIM4mParam(int id, uIFvalue* value, sGENmodel* gm) {
    auto* m = static_cast<sBSIM4model*>(gm);
    if (id < kB4firstModelId || id >= B4M_after) return E_BADPARM;
    switch (id) {
        case B4M_version:
            // A version set twice must release the first text. The model then keeps the pointer it
            // is handed, so that text has to come from malloc.
            if (m->version && m->version != BSIM4version) std::free(m->version);
            m->version = value->sValue;
            m->setGiven(id);
            return OK;
        case B4M_tnom:
            // Stored in kelvin: a given 27 becomes 300.15. The default in ModelDefaults is copied
            // from the circuit without this offset.
            m->tnom = value->rValue + 273.15;
            m->setGiven(id);
            return OK;
        case B4M_nmos:
        case B4M_pmos:
            // A zero flag leaves the type alone, so "nmos=0" does not select pmos. Both keywords
            // record B4M_type as given, and the last nonzero one wins.
            if (value->iValue) {
                m->type = id == B4M_nmos ? 1 : -1;
                m->setGiven(B4M_type);
            }
            return OK;
        // Accepted so that model cards with these entries still load; the values are dropped.
        case B4M_vds:
        case B4M_ron:
        case B4M_qg:
            return OK;
        case B4M_mfg:
            // Nothing keeps this text, so it is released here.
            std::free(value->sValue);
            return OK;
        case B4M_rgeomod:
            // No given flag is recorded. Instances without an rgeomod of their own copy this field
            // during setup.
            m->rgeomod = value->iValue;
            return OK;
        default:
            break;
    }
    Real* field = nullptr;
    if (!Fields().Store(m, size_t(id - kB4firstModelId), id, value, &field)) return E_BADPARM;
    // For example, ndep = 1.7e23 is stored as 1.7e17, while exactly 1.0e20 stays as it is.
    if (field && IsNdep(id) && *field > 1.0e20) *field *= 1.0e-6;
    if (field && IsNsdOrNgate(id) && *field > 1.0e23) *field *= 1.0e-6;
    return OK;
}

// The two lambdas store the value and raise the matching B4I_ flag, which setup later reads to
// decide whether a default may overwrite the field. Parameter ids and flag numbers are separate
// enumerations, so each case has to name both.
int BSIM4param(int id, uIFvalue* value, sGENinstance* gi) {
    auto* h = static_cast<sBSIM4instance*>(gi);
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
        case B4_W: return real(h->w, B4I_w);
        case B4_L: return real(h->l, B4I_l);
        case B4_M: return real(h->m, B4I_m);
        case B4_NF: return real(h->nf, B4I_nf);
        case B4_MIN: return integer(h->min, B4I_min);
        case B4_AS: return real(h->as, B4I_as);
        case B4_AD: return real(h->ad, B4I_ad);
        case B4_PS: return real(h->ps, B4I_ps);
        case B4_PD: return real(h->pd, B4I_pd);
        case B4_NRS: return real(h->nrs, B4I_nrs);
        case B4_NRD: return real(h->nrd, B4I_nrd);
        case B4_SA: return real(h->sa, B4I_sa);
        case B4_SB: return real(h->sb, B4I_sb);
        case B4_SD: return real(h->sd, B4I_sd);
        case B4_SCA: return real(h->sca, B4I_sca);
        case B4_SCB: return real(h->scb, B4I_scb);
        case B4_SCC: return real(h->scc, B4I_scc);
        case B4_SC: return real(h->sc, B4I_sc);
        case B4_RBDB: return real(h->rbdb, B4I_rbdb);
        case B4_RBSB: return real(h->rbsb, B4I_rbsb);
        case B4_RBPB: return real(h->rbpb, B4I_rbpb);
        case B4_RBPS: return real(h->rbps, B4I_rbps);
        case B4_RBPD: return real(h->rbpd, B4I_rbpd);
        case B4_DELVTO: return real(h->delvto, B4I_delvto);
        case B4_XGW: return real(h->xgw, B4I_xgw);
        case B4_NGCON: return real(h->ngcon, B4I_ngcon);
        case B4_TRNQSMOD: return integer(h->trnqsmod, B4I_trnqsmod);
        case B4_ACNQSMOD: return integer(h->acnqsmod, B4I_acnqsmod);
        case B4_RBODYMOD: return integer(h->rbodymod, B4I_rbodymod);
        case B4_RGATEMOD: return integer(h->rgatemod, B4I_rgatemod);
        case B4_GEOMOD: return integer(h->geomod, B4I_geomod);
        case B4_RGEOMOD: return integer(h->rgeomod, B4I_rgeomod);
        // Stored without a given flag, unlike the other instance values.
        case B4_OFF: h->off = value->iValue; return OK;
        case B4_IC_VDS: return real(h->icVds, B4I_icVds);
        case B4_IC_VGS: return real(h->icVgs, B4I_icVgs);
        case B4_IC_VBS: return real(h->icVbs, B4I_icVbs);
        case B4_IC:
            // The vector form fills the same three fields as the single ids above. The callback
            // receives the position of an element and marks the matching flag: 0 is icVds, 1 is
            // icVgs, anything else icVbs.
            return DEVmosIcVector(h->GENname, value, &h->icVds, &h->icVgs, &h->icVbs, [h](int k) {
                h->givenFlags.set(size_t(k == 0 ? B4I_icVds : k == 1 ? B4I_icVgs : B4I_icVbs));
            });
        default: return E_BADPARM;
    }
}

bool BSIM4nonlinear(sGENmodel*) { return true; }

void BSIM4copyModel(sGENmodel* to, const sGENmodel* from) {
    // The common sGENmodel part is skipped, so the target keeps its own links and base data. Both
    // records must really be sBSIM4model, since the byte count is taken from that type.
    std::memcpy(reinterpret_cast<char*>(to) + sizeof(sGENmodel),
                reinterpret_cast<const char*>(from) + sizeof(sGENmodel),
                sizeof(sBSIM4model) - sizeof(sGENmodel));
    // A version text of the base's own is copied, so that each model frees only its own.
    auto* m = static_cast<sBSIM4model*>(to);
    if (m->version && m->version != BSIM4version) m->version = strdup(m->version);
}

void BSIM4destroy(sGENmodel** models) {
    // Two callbacks release what the records own beyond themselves: the acFixed buffer of an
    // instance, which may be null, and the version text of a model unless it is the built-in one.
    DEVdestroyModels<sGENinstance>(
        models, 4, [](sGENinstance* i) { std::free(static_cast<sBSIM4instance*>(i)->acFixed); },
        [](sGENmodel* gm) {
            auto* m = static_cast<sBSIM4model*>(gm);
            if (m->version && m->version != BSIM4version) std::free(m->version);
        });
}

}  // namespace SPICE_NS
