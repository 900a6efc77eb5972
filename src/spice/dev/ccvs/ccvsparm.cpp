// H-source parameter table, setter and query.
#include "spice/precision.h"

#include "spice/dev/ccvs/ccvsdefs.h"

namespace SPICE_NS {

namespace {

using P = sDEVparmDef<sCCVSinstance>;

// The name is interned by the parser, which keeps owning it.
int SetControl(sCCVSinstance* h, uIFvalue* v) {
    h->CCVScontName = v->sValue;
    return OK;
}

// Hands out the stored pointer itself, not a copy of the text.
int AskControl(const sCCVSinstance* h, uIFvalue* v) {
    v->sValue = h->CCVScontName;
    return OK;
}

// Giving "gain" raises CCVS_GAIN_GIVEN, which setup insists on. "control" goes through the two
// functions above and passes 0 in place of a flag; setup checks its pointer instead.
constexpr P kInstanceDefs[] = {
    P::R("gain", 1, &sCCVSinstance::CCVSgain, CCVS_GAIN_GIVEN),
    P::Sp("control", 2, IF_INSTANCE, 0, SetControl, AskControl),
};

// The descriptor publishes kCCVSnumParms as its parameter count, so a row added here without
// raising the constant stops the build.
static_assert(std::size(kInstanceDefs) == kCCVSnumParms);

}  // namespace

const std::array<sIFparm, kCCVSnumParms> CCVSpTable = DEVparserTable(kInstanceDefs);
const sDEVparmTable<sCCVSinstance, uint32_t> CCVSparms{kInstanceDefs, kCCVSnumParms,
                                                       &sCCVSinstance::CCVSflags};

int CCVSparam(int id, uIFvalue* value, sGENinstance* inst) {
    return CCVSparms.Set(static_cast<sCCVSinstance*>(inst), id, value);
}

int CCVSask(sGENinstance* inst, int id, uIFvalue* value) {
    return CCVSparms.Ask(static_cast<sCCVSinstance*>(inst), id, value);
}

}  // namespace SPICE_NS
