// Smooth voltage-controlled switch parameter tables, setters and queries.
#include "spice/precision.h"

#include "spice/dev/sw2/sw2defs.h"

namespace SPICE_NS {

namespace {

using P = sDEVparmDef<sSW2instance>;
using M = sDEVparmDef<sSW2model>;

// An ilimit of 0 is ignored (setup then uses 10 A).
int SetIlimit(sSW2model* m, uIFvalue* v) {
    if (v->rValue == 0.0) return OK;
    m->SW2ilimit = v->rValue;
    m->SW2mflags |= SW2_MOD_ILIMIT;
    return OK;
}

int AskIlimit(const sSW2model* m, uIFvalue* v) {
    // Once setup has run, this gives 10 for an ilimit that was left out.
    v->rValue = m->SW2ilimit;
    return OK;
}

// "oneway" takes a value, but any value turns one-way conduction on.
int SetOneway(sSW2model* m, uIFvalue*) {
    m->SW2mflags |= SW2_MOD_ONEWAY;
    return OK;
}

int AskOneway(const sSW2model* m, uIFvalue* v) {
    v->rValue = (m->SW2mflags & SW2_MOD_ONEWAY) ? 1.0 : 0.0;
    return OK;
}

// mtol has no given bit; its value alone tells SW2trunc whether to control the step.
constexpr P kInstanceDefs[] = {
    P::R("mtol", 1, &sSW2instance::SW2mtol, 0),
    P::B("off", 2, SW2_OFF),
};

// ilimit and oneway carry a flag of 0 because their own setters write SW2mflags.
constexpr M kModelDefs[] = {
    M::Ign("sw", 101, IF_FLAG),
    M::R("vt", 102, &sSW2model::SW2vt, SW2_MOD_VT),
    M::R("vh", 103, &sSW2model::SW2vh, SW2_MOD_VH),
    M::R("ron", 104, &sSW2model::SW2ron, SW2_MOD_RON),
    M::R("roff", 105, &sSW2model::SW2roff, SW2_MOD_ROFF),
    M::R("vser", 106, &sSW2model::SW2vser, SW2_MOD_VSER),
    M::Sp("ilimit", 107, IF_REAL, 0, SetIlimit, AskIlimit),
    M::R("epsilon", 109, &sSW2model::SW2epsilon, SW2_MOD_EPSILON),
    M::Sp("oneway", 108, IF_REAL, 0, SetOneway, AskOneway),
    M::B("noiseless", 110, SW2_MOD_NOISELESS),
};

// The header's counts size the public tables and go into the descriptor, so a new parameter must
// raise them too.
static_assert(std::size(kInstanceDefs) == kSW2numParms);
static_assert(std::size(kModelDefs) == kSW2numModParms);

}  // namespace

const std::array<sIFparm, kSW2numParms> SW2pTable = DEVparserTable(kInstanceDefs);
const std::array<sIFparm, kSW2numModParms> SW2mPTable = DEVparserTable(kModelDefs);
// The flag type must match the member: model flags reach 0x100 and need 16 bits, while the
// instance's one flag fits a byte.
const sDEVparmTable<sSW2instance, uint8_t> SW2parms{kInstanceDefs, kSW2numParms,
                                                    &sSW2instance::SW2flags};
const sDEVparmTable<sSW2model, uint16_t> SW2mParms{kModelDefs, kSW2numModParms,
                                                   &sSW2model::SW2mflags};

// The tanh law needs Newton iteration whatever the models hold, so the list is not examined.
bool SW2nonlinear(sGENmodel*) { return true; }

// The cast relies on the caller passing an instance of this family; nothing here checks it.
int SW2param(int id, uIFvalue* value, sGENinstance* inst) {
    return SW2parms.Set(static_cast<sSW2instance*>(inst), id, value);
}

int SW2mParam(int id, uIFvalue* value, sGENmodel* model) {
    return SW2mParms.Set(static_cast<sSW2model*>(model), id, value);
}

// Reads through the same table as the setter, so the two share ids.
int SW2ask(sGENinstance* inst, int id, uIFvalue* value) {
    return SW2parms.Ask(static_cast<sSW2instance*>(inst), id, value);
}

int SW2mAsk(sGENmodel* model, int id, uIFvalue* value) {
    return SW2mParms.Ask(static_cast<sSW2model*>(model), id, value);
}

}  // namespace SPICE_NS
