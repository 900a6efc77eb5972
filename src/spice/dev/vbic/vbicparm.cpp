// VBIC parameter tables and setters.
#include "spice/precision.h"

#include "spice/dev/vbic/vbicdefs.h"

#include <algorithm>
#include <cstdlib>

namespace SPICE_NS {

namespace {

using P = sDEVparmDef<sVBICinstance>;

// One value sets icvbe, two set icvbe and icvce; any other count is refused and changes
// nothing. The vector is taken over and freed.
int SetIc(sVBICinstance* q, uIFvalue* v) {
    const int n = v->v.numValue;
    if (n != 1 && n != 2) return E_BADPARM;
    // A refused count returns before this point, so the vector is neither freed nor cleared then
    // and stays with the caller.
    const Real* x = v->v.vec.rVec;
    // The order is VBE, then VCE: 0.7 and 2 store icvbe 0.7 and icvce 2, from which the load forms
    // a base-collector voltage of 0.7 - 2 = -1.3.
    if (n == 2) {
        q->VBICicVCE = x[1];
        q->VBICflags |= VBIC_ICVCE_GIVEN;
    }
    q->VBICicVBE = x[0];
    q->VBICflags |= VBIC_ICVBE_GIVEN;
    std::free(v->v.vec.rVec);
    v->v.vec.rVec = nullptr;
    return OK;
}

constexpr P kInstanceDefs[] = {
    P::R("area", 1, &sVBICinstance::VBICarea, VBIC_AREA_GIVEN),
    P::B("off", 2, VBIC_OFF),
    P::Sp("ic", 3, IF_REALVEC, 0, SetIc),
    P::R("icvbe", 4, &sVBICinstance::VBICicVBE, VBIC_ICVBE_GIVEN),
    P::R("icvce", 5, &sVBICinstance::VBICicVCE, VBIC_ICVCE_GIVEN),
    P::C("temp", 6, &sVBICinstance::VBICtemp, VBIC_TEMP_GIVEN),
    P::R("m", 8, &sVBICinstance::VBICm, VBIC_M_GIVEN),
};
static_assert(std::size(kInstanceDefs) == kVBICnumParms);

const sDEVparmTable<sVBICinstance, uint8_t> kInstanceParms{kInstanceDefs, kVBICnumParms,
                                                           &sVBICinstance::VBICflags};

// The real parameters: keyword and field, in id order from 103.
struct sVBICrealRow {
    const char* keyword;
    Real sVBICmodel::*field;
};
// Built from the same list as the defaults in VBICdefaults, so one index k picks the keyword,
// field, default and given mark of the same parameter. Reordering the list also shifts the ids.
constexpr sVBICrealRow kRealRows[] = {
#define VBIC_ROW(name, def) {#name, &sVBICmodel::name},
    VBIC_REAL_PARMS(VBIC_ROW)
#undef VBIC_ROW
};
static_assert(std::size(kRealRows) == kVBICnumRealParms);

constexpr std::array<sIFparm, kVBICnumModParms> ModelTable() {
    std::array<sIFparm, kVBICnumModParms> t{};
    t[0] = {"npn", 101, IF_FLAG};
    t[1] = {"pnp", 102, IF_FLAG};
    // The two flags take slots 0 and 1, so row 0 lands in slot 2 with id 103, row 1 in slot 3 with
    // id 104.
    for (int k = 0; k < kVBICnumRealParms; k++)
        t[k + 2] = {kRealRows[k].keyword, kVBICfirstRealId + k, IF_REAL};
    return t;
}

// The resistances held to at least 0.1 ohm when set.
bool Floored(int index) {
    switch (index) {
        case kVBIC_rcx: case kVBIC_rci: case kVBIC_rbx: case kVBIC_rbi: case kVBIC_re:
        case kVBIC_rs: case kVBIC_rbp:
            return true;
        default:
            return false;
    }
}

}  // namespace

const std::array<sIFparm, kVBICnumParms> VBICpTable = DEVparserTable(kInstanceDefs);
const std::array<sIFparm, kVBICnumModParms> VBICmPTable = ModelTable();

int VBICparam(int id, uIFvalue* value, sGENinstance* inst) {
    auto* q = static_cast<sVBICinstance*>(inst);
    // The load compares voltages, gmin and gmax with the kept evaluation but not the parameters,
    // so results kept from before the change would be reused unless dropped here.
    q->VBICkept.valid = false;
    q->VBICrepeat.kept = false;
    return kInstanceParms.Set(q, id, value);
}

int VBICmParam(int id, uIFvalue* value, sGENmodel* model) {
    auto* m = static_cast<sVBICmodel*>(model);
    // This check also keeps the index into kRealRows below from going negative.
    if (id < 101 || id > 100 + kVBICnumModParms) return E_BADPARM;
    // Instances share the model's values, so the kept results of each one go stale together.
    for (sGENinstance* gi = m->GENinstances; gi; gi = gi->GENnextInstance) {
        auto* q = static_cast<sVBICinstance*>(gi);
        q->VBICkept.valid = false;
        q->VBICrepeat.kept = false;
    }
    if (id == 101 || id == 102) {
        // A zero flag is accepted but changes nothing: npn=0 does not select pnp.
        if (value->iValue) m->VBICtype = id == 101 ? 1 : -1;
        return OK;
    }
    const int k = id - kVBICfirstRealId;
    Real v = value->rValue;
    // A resistance of 0 or below is stored as 0.1; defaults bypass this floor.
    if (Floored(k)) v = std::max(v, Real(0.1));
    m->*(kRealRows[k].field) = v;
    m->SetGiven(k);
    return OK;
}

bool VBICnonlinear(sGENmodel*) { return true; }

// Every real parameter not given takes its default (setup).
void VBICdefaults(sVBICmodel* m) {
    static constexpr double kDefaults[] = {
#define VBIC_DEF(name, def) def,
        VBIC_REAL_PARMS(VBIC_DEF)
#undef VBIC_DEF
    };
    // Defaults are not marked as given, so a later VBICmParam call can still replace them.
    for (int k = 0; k < kVBICnumRealParms; k++)
        if (!m->Given(k)) m->*(kRealRows[k].field) = kDefaults[k];
}

}  // namespace SPICE_NS
