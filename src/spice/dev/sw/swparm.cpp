// Voltage-controlled switch parameter tables, setters and queries.
#include "spice/precision.h"

#include "spice/dev/sw/swdefs.h"

namespace SPICE_NS {

namespace {

using P = sDEVparmDef<sSWinstance>;
using M = sDEVparmDef<sSWmodel>;

// The value is not read: calling the setter is what sets the bit. "on" and "off" share that one
// bit, so the later of the two wins.
int SetOn(sSWinstance* s, uIFvalue*) {
    s->SWflags |= SW_ON;
    return OK;
}

int SetOff(sSWinstance* s, uIFvalue*) {
    s->SWflags &= uint8_t(~SW_ON);
    return OK;
}

int AskOn(const sSWinstance* s, uIFvalue* v) {
    v->iValue = (s->SWflags & SW_ON) ? 1 : 0;
    return OK;
}

int AskOff(const sSWinstance* s, uIFvalue* v) {
    // The complement of AskOn, so an instance with the bit clear answers off = 1 even if "off" was
    // not given.
    v->iValue = (s->SWflags & SW_ON) ? 0 : 1;
    return OK;
}

// "sw" names the plain threshold form: it clears the von/voff flag.
int ClearVonVoff(sSWmodel* m, uIFvalue*) {
    // Only this bit is cleared. A von or voff that was given still selects the von/voff
    // conversion, because ConvertModel tests all three flags.
    m->SWmflags &= uint16_t(~SW_MOD_VONVOFF);
    return OK;
}

// The resistances are kept together with their conductances; a zero is refused by setup.
int SetRon(sSWmodel* m, uIFvalue* v) {
    m->SWron = v->rValue;
    // The test only avoids the division. 50 ohm stores 0.02 S; 0 ohm stores 0 S until ConvertModel
    // looks at SWron.
    m->SWgon = v->rValue != 0.0 ? 1.0 / v->rValue : 0.0;
    return OK;
}

int AskRon(const sSWmodel* m, uIFvalue* v) {
    v->rValue = m->SWron;
    return OK;
}

int SetRoff(sSWmodel* m, uIFvalue* v) {
    m->SWroff = v->rValue;
    m->SWgoff = v->rValue != 0.0 ? 1.0 / v->rValue : 0.0;
    return OK;
}

int AskRoff(const sSWmodel* m, uIFvalue* v) {
    v->rValue = m->SWroff;
    return OK;
}

// An ilimit of 0 is ignored and leaves the limit unset.
int SetIlimit(sSWmodel* m, uIFvalue* v) {
    // The table entry for ilimit carries no flag, so the bit is set here, and only for a nonzero
    // limit. With the bit set and a limit of 0, SWload would compute a conductance bound of 0 and
    // hold the switch open down to gmin.
    if (v->rValue == 0.0) return OK;
    m->SWilimit = v->rValue;
    m->SWmflags |= SW_MOD_ILIMIT;
    return OK;
}

int AskIlimit(const sSWmodel* m, uIFvalue* v) {
    v->rValue = m->SWilimit;
    return OK;
}

constexpr P kInstanceDefs[] = {
    P::Sp("on", 1, IF_FLAG, 0, SetOn, AskOn),
    P::Sp("off", 2, IF_FLAG, 0, SetOff, AskOff),
};

// "sw" has no query function, and its setter clears the bit that "vswitch" sets, so the order in
// which the two are given matters.
constexpr M kModelDefs[] = {
    M::Sp("sw", 101, IF_FLAG, 0, ClearVonVoff),
    M::SB("vswitch", 102, SW_MOD_VONVOFF),
    M::R("vt", 105, &sSWmodel::SWvt, SW_MOD_VT),
    M::R("vh", 106, &sSWmodel::SWvh, SW_MOD_VH),
    M::R("von", 107, &sSWmodel::SWvon, SW_MOD_VON),
    M::R("voff", 108, &sSWmodel::SWvoff, SW_MOD_VOFF),
    M::Sp("ron", 103, IF_REAL, SW_MOD_RON, SetRon, AskRon),
    M::Sp("roff", 104, IF_REAL, SW_MOD_ROFF, SetRoff, AskRoff),
    M::R("lser", 109, &sSWmodel::SWlser, SW_MOD_LSER),
    M::R("vser", 110, &sSWmodel::SWvser, SW_MOD_VSER),
    M::R("vtol", 111, &sSWmodel::SWvtol, SW_MOD_VTOL),
    M::R("ttol", 112, &sSWmodel::SWttol, SW_MOD_TTOL),
    M::Sp("ilimit", 113, IF_REAL, 0, SetIlimit, AskIlimit),
    M::B("noiseless", 114, SW_MOD_NOISELESS),
};

// The counts in swdefs.h size the public arrays and go into the descriptor. A parameter added here
// without raising its count stops the build.
static_assert(std::size(kInstanceDefs) == kSWnumParms);
static_assert(std::size(kModelDefs) == kSWnumModParms);

}  // namespace

// The parser's arrays and the set/ask tables are built from the same definitions, so a name, id or
// type is changed in one place for both.
const std::array<sIFparm, kSWnumParms> SWpTable = DEVparserTable(kInstanceDefs);
const std::array<sIFparm, kSWnumModParms> SWmPTable = DEVparserTable(kModelDefs);
const sDEVparmTable<sSWinstance, uint8_t> SWparms{kInstanceDefs, kSWnumParms,
                                                  &sSWinstance::SWflags};
// The flag word must be 16 bits wide here: the model bits run up to 0x1000, while the instance's
// single bit fits in a byte.
const sDEVparmTable<sSWmodel, uint16_t> SWmParms{kModelDefs, kSWnumModParms,
                                                 &sSWmodel::SWmflags};

// True without looking at the models, since even the two-state form picks its conductance from the
// control voltage of the present solution.
bool SWnonlinear(sGENmodel*) { return true; }

int SWparam(int id, uIFvalue* value, sGENinstance* inst) {
    return SWparms.Set(static_cast<sSWinstance*>(inst), id, value);
}

int SWmParam(int id, uIFvalue* value, sGENmodel* model) {
    return SWmParms.Set(static_cast<sSWmodel*>(model), id, value);
}

int SWask(sGENinstance* inst, int id, uIFvalue* value) {
    return SWparms.Ask(static_cast<sSWinstance*>(inst), id, value);
}

int SWmAsk(sGENmodel* model, int id, uIFvalue* value) {
    return SWmParms.Ask(static_cast<sSWmodel*>(model), id, value);
}

}  // namespace SPICE_NS
