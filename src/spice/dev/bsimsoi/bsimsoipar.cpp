// Parameter tables and setters of the BSIM-SOI family, the release of its records.
#include "spice/precision.h"

#include "spice/dev/bsimsoi/bsimsoidefs.h"
#include "spice/dev/devsup/bsimfields.h"
#include "spice/dev/devsup/devdestroy.h"
#include "spice/dev/devsup/devparm.h"

#include <cstdlib>

namespace SPICE_NS {

// Ties the names a card may use to numeric ids, and stores a value by its id in a model or an
// instance. The two sIFparm tables give each name its id and value type, and the setters take that
// id. Model values go mostly through a map from id to member, built from the same SOI_BASE and
// SOI_BINNED lists as the model table, while instance values go through a switch. Setters also
// record which values were given, which B3SOIgetic later relies on for initial conditions.
const char* const B3SOIdebugSuffixes[kSOInumDebugNodes] = {
    "Vbs", "Ids",  "Ic",    "Ibs",  "Ibd", "Iii", "Ig",  "Gigg", "Gigd", "Gigb",
    "Igidl", "Itun", "Ibp", "Cbb", "Cbd", "Cbg", "Qbf", "Qjs",  "Qjd"};

// The setter also accepts single ids for the five initial voltages, which have no row here; by
// name they are reached through the "ic" vector. A row added without raising the array size does
// not compile.
const sIFparm B3SOIpTable[kSOInumInstanceParms] = {
    {"l", SOI_L, IF_REAL},           {"w", SOI_W, IF_REAL},
    {"ad", SOI_AD, IF_REAL},         {"as", SOI_AS, IF_REAL},
    {"pd", SOI_PD, IF_REAL},         {"ps", SOI_PS, IF_REAL},
    {"nrd", SOI_NRD, IF_REAL},       {"nrs", SOI_NRS, IF_REAL},
    {"off", SOI_OFF, IF_FLAG},       {"ic", SOI_IC, IF_REALVEC},
    {"bjtoff", SOI_BJTOFF, IF_INTEGER}, {"debug", SOI_DEBUG, IF_INTEGER},
    {"rth0", SOI_RTH0, IF_REAL},     {"cth0", SOI_CTH0, IF_REAL},
    {"nrb", SOI_NRB, IF_REAL},       {"frbody", SOI_FRBODY, IF_REAL},
    {"soimod", SOI_SOIMOD, IF_INTEGER}, {"nbc", SOI_NBC, IF_REAL},
    {"nseg", SOI_NSEG, IF_REAL},     {"pdbcp", SOI_PDBCP, IF_REAL},
    {"psbcp", SOI_PSBCP, IF_REAL},   {"agbcp", SOI_AGBCP, IF_REAL},
    {"aebcp", SOI_AEBCP, IF_REAL},   {"vbsusr", SOI_VBSUSR, IF_REAL},
    {"tnodeout", SOI_TNODEOUT, IF_FLAG}, {"rgatemod", SOI_RGATEMOD, IF_INTEGER},
};

// Each macro turns one list entry into a table row. The A and J forms carry a field name f that is
// ignored here, since a row needs only the card name and the id.
#define SOI_ROW_R(n, id) {#n, id, IF_REAL},
#define SOI_ROW_I(n, id) {#n, id, IF_INTEGER},
#define SOI_ROW_A(n, f, id) {#n, id, IF_REAL},
#define SOI_ROW_J(n, f, id) {#n, id, IF_INTEGER},
// One binned entry yields three rows with prefixed names: an entry abc becomes labc, wabc and
// pabc, each with its own id.
#define SOI_ROW_L(n, il, iw, ip) {"l" #n, il, IF_REAL},
#define SOI_ROW_W(n, il, iw, ip) {"w" #n, iw, IF_REAL},
#define SOI_ROW_P(n, il, iw, ip) {"p" #n, ip, IF_REAL},

const sIFparm B3SOImPTable[kSOInumModelParms] = {
    SOI_BASE(SOI_ROW_R, SOI_ROW_I, SOI_ROW_A, SOI_ROW_J, SOI_ROW_I)
    SOI_BINNED(SOI_ROW_L)
    SOI_BINNED(SOI_ROW_W)
    SOI_BINNED(SOI_ROW_P)
    {"nmos", SOIM_nmos, IF_FLAG},
    {"pmos", SOIM_pmos, IF_FLAG},
};

namespace {

// The map has one slot for every id from the first to the last model id, both included, so a slot
// index is the id less kSOIfirstModelId.
constexpr int kIds = kSOIlastModelId - kSOIfirstModelId + 1;
using sFieldMap = sBSIMfieldMap<sB3SOImodel, kIds>;

#define SOI_MAP_R(n, id) map.real[id - kSOIfirstModelId] = &sB3SOImodel::n;
#define SOI_MAP_I(n, id) map.integer[id - kSOIfirstModelId] = &sB3SOImodel::n;
#define SOI_MAP_LWP(n, il, iw, ip)                            \
    map.real[il - kSOIfirstModelId] = &sB3SOImodel::l##n;     \
    map.real[iw - kSOIfirstModelId] = &sB3SOImodel::w##n;     \
    map.real[ip - kSOIfirstModelId] = &sB3SOImodel::p##n;

// Built once, on the first call, and only read afterwards. The A and J entries are not mapped, so
// their ids reach a field only where another entry maps the same id.
const sFieldMap& Fields() {
    // ddmod stands in the table but has no field: the setter answers 5 for it.
    static const sFieldMap fields = [] {
        sFieldMap map;
        SOI_BASE(SOI_MAP_R, SOI_MAP_I, SOI_NOTHING3, SOI_NOTHING3, SOI_NOTHING2)
        SOI_BINNED(SOI_MAP_LWP)
        return map;
    }();
    return fields;
}

}  // namespace

int B3SOImParam(int id, uIFvalue* value, sGENmodel* gm) {
    auto* m = static_cast<sB3SOImodel*>(gm);
    // Must come before the map lookup: an id below the first would wrap to a huge index when cast
    // to size_t.
    if (id < kSOIfirstModelId || id > kSOIlastModelId) return E_BADPARM;
    switch (id) {
        case SOIM_tnom:
            // Cards give Celsius and the model keeps kelvin, so 27 is stored as 300.15. Going
            // through the map would store the raw value.
            m->tnom = value->rValue + 273.15;
            m->setGiven(id);
            return OK;
        case SOIM_nmos:
        case SOIM_pmos:
            // A zero flag is accepted but changes nothing, so it does not select the opposite
            // polarity. The given bit is that of SOIM_type, shared by both flags.
            if (value->iValue) {
                m->type = id == SOIM_nmos ? 1 : -1;
                m->setGiven(SOIM_type);
            }
            return OK;
        default:
            break;
    }
    Real* field = nullptr;
    if (!Fields().Store(m, size_t(id - kSOIfirstModelId), id, value, &field)) return E_BADPARM;
    // Doping above these limits is taken as per cubic metre and converted to per cm^3.
    if (id == SOIM_nch && *field > 1.0e20) *field *= 1.0e-6;
    // The comparison is strict: 1.0e23 stays as it is, while 5.0e25 becomes 5.0e19.
    if (id == SOIM_ngate && *field > 1.0e23) *field *= 1.0e-6;
    return OK;
}

int B3SOIparam(int id, uIFvalue* value, sGENinstance* gi) {
    auto* h = static_cast<sB3SOIinstance*>(gi);
    // Storing the value and setting its given bit go together, so that a value equal to a default
    // still counts as given.
    auto real = [&](Real& field, int bit) {
        field = value->rValue;
        h->setGiven(bit);
        return OK;
    };
    auto integer = [&](int& field, int bit) {
        field = value->iValue;
        h->setGiven(bit);
        return OK;
    };
    switch (id) {
        case SOI_L: return real(h->l, SOII_l);
        case SOI_W: return real(h->w, SOII_w);
        case SOI_AD: return real(h->drainArea, SOII_ad);
        case SOI_AS: return real(h->sourceArea, SOII_as);
        case SOI_PD: return real(h->drainPerimeter, SOII_pd);
        case SOI_PS: return real(h->sourcePerimeter, SOII_ps);
        case SOI_NRD: return real(h->drainSquares, SOII_nrd);
        case SOI_NRS: return real(h->sourceSquares, SOII_nrs);
        case SOI_OFF: return integer(h->off, SOII_off);
        case SOI_IC_VBS: return real(h->icVBS, SOII_icVBS);
        case SOI_IC_VDS: return real(h->icVDS, SOII_icVDS);
        case SOI_IC_VGS: return real(h->icVGS, SOII_icVGS);
        case SOI_IC_VES: return real(h->icVES, SOII_icVES);
        case SOI_IC_VPS: return real(h->icVPS, SOII_icVPS);
        case SOI_BJTOFF: return integer(h->bjtoff, SOII_bjtoff);
        case SOI_DEBUG: return integer(h->debugMod, SOII_debug);
        case SOI_RTH0: return real(h->rth0, SOII_rth0);
        case SOI_CTH0: return real(h->cth0, SOII_cth0);
        case SOI_NRB: return real(h->bodySquares, SOII_nrb);
        case SOI_FRBODY: return real(h->frbody, SOII_frbody);
        case SOI_SOIMOD: return integer(h->soiMod, SOII_soimod);
        case SOI_NBC: return real(h->nbc, SOII_nbc);
        case SOI_NSEG: return real(h->nseg, SOII_nseg);
        case SOI_PDBCP: return real(h->pdbcp, SOII_pdbcp);
        case SOI_PSBCP: return real(h->psbcp, SOII_psbcp);
        case SOI_AGBCP: return real(h->agbcp, SOII_agbcp);
        case SOI_AEBCP: return real(h->aebcp, SOII_aebcp);
        case SOI_VBSUSR: return real(h->vbsusr, SOII_vbsusr);
        case SOI_TNODEOUT: return integer(h->tnodeout, SOII_tnodeout);
        case SOI_RGATEMOD: return integer(h->rgateMod, SOII_rgatemod);
        case SOI_IC: {
            // Vds, Vgs, Vbs, Ves, Vps: the first n of them.
            const int n = value->v.numValue;
            // The arrays below hold five entries and are indexed up to n, so a longer vector must
            // not reach the loop.
            if (n > 5)
                DEVrefuseIcVector(h->GENname, value, "five values (vds, vgs, vbs, ves, vps)");
            if (n < 1) return E_BADPARM;
            Real* const fields[5] = {&h->icVDS, &h->icVGS, &h->icVBS, &h->icVES, &h->icVPS};
            const int bits[5] = {SOII_icVDS, SOII_icVGS, SOII_icVBS, SOII_icVES, SOII_icVPS};
            // A vector of 1.8 and 1.2 sets icVDS and icVGS only; the other three keep their given
            // bits clear, and B3SOIgetic can fill them from node values.
            for (int k = 0; k < n; k++) {
                *fields[k] = value->v.vec.rVec[k];
                h->setGiven(bits[k]);
            }
            // The setter takes ownership of the vector, which must therefore come from malloc.
            // Clearing the pointer keeps the caller from freeing or reading it again.
            std::free(value->v.vec.rVec);
            value->v.vec.rVec = nullptr;
            return OK;
        }
        default: return E_BADPARM;
    }
}

bool B3SOInonlinear(sGENmodel*) { return true; }

void B3SOIdestroy(sGENmodel** models) {
    // All seven card terminals may carry a name; the size-dependent sets belong to the model.
    DEVdestroyModels<sGENinstance>(
        models, 7, [](sGENinstance*) {}, [](sGENmodel* gm) {
            auto* m = static_cast<sB3SOImodel*>(gm);
            for (sB3SOIsizeDependParam* p = m->sizeParams; p;) {
                // The link is read before the delete, since p may not be touched afterwards.
                sB3SOIsizeDependParam* next = p->next;
                delete p;
                p = next;
            }
            m->sizeParams = nullptr;
        });
}

}  // namespace SPICE_NS
