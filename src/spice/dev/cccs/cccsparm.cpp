// F-source parameter table, setter and query.
#include "spice/precision.h"

#include "spice/dev/cccs/cccsdefs.h"

namespace SPICE_NS {

namespace {

using P = sDEVparmDef<sCCCSinstance>;

// The name is interned by the parser, which keeps owning it.
int SetControl(sCCCSinstance* f, uIFvalue* v) {
    f->CCCScontName = v->sValue;
    return OK;
}

// Hands out the stored pointer itself, not a copy, so the caller must not free it.
int AskControl(const sCCCSinstance* f, uIFvalue* v) {
    v->sValue = f->CCCScontName;
    return OK;
}

// Setting the gain raises the flag that setup tests. The control has flag 0, because setup
// recognises a missing one by its null name.
constexpr P kInstanceDefs[] = {
    P::R("gain", 1, &sCCCSinstance::CCCSgain, CCCS_GAIN_GIVEN),
    P::Sp("control", 2, IF_INSTANCE, 0, SetControl, AskControl),
};

// The header sizes CCCSpTable with this constant, so a row added without raising it stops the
// build.
static_assert(std::size(kInstanceDefs) == kCCCSnumParms);

}  // namespace

const std::array<sIFparm, kCCCSnumParms> CCCSpTable = DEVparserTable(kInstanceDefs);
const sDEVparmTable<sCCCSinstance, uint32_t> CCCSparms{kInstanceDefs, kCCCSnumParms,
                                                       &sCCCSinstance::CCCSflags};

int CCCSparam(int id, uIFvalue* value, sGENinstance* inst) {
    return CCCSparms.Set(static_cast<sCCCSinstance*>(inst), id, value);
}

int CCCSask(sGENinstance* inst, int id, uIFvalue* value) {
    return CCCSparms.Ask(static_cast<sCCCSinstance*>(inst), id, value);
}

}  // namespace SPICE_NS
