// Current-controlled switch parameter tables, setters and queries.
#include "spice/precision.h"

#include "spice/dev/csw/cswdefs.h"

namespace SPICE_NS {

namespace {

using P = sDEVparmDef<sCSWinstance>;
using M = sDEVparmDef<sCSWmodel>;

// The name is interned by the parser, which keeps owning it.
int SetControl(sCSWinstance* s, uIFvalue* v) {
    // Only the pointer is stored, so the parser's name table must outlive the instance.
    s->CSWcontName = v->sValue;
    return OK;
}

int AskControl(const sCSWinstance* s, uIFvalue* v) {
    v->sValue = s->CSWcontName;
    return OK;
}

// The value is ignored: naming the flag is enough. "on" and "off" act on the same bit, so the
// later of the two wins.
int SetOn(sCSWinstance* s, uIFvalue*) {
    s->CSWflags |= CSW_ON;
    return OK;
}

int SetOff(sCSWinstance* s, uIFvalue*) {
    s->CSWflags &= uint8_t(~CSW_ON);
    return OK;
}

int AskOn(const sCSWinstance* s, uIFvalue* v) {
    v->iValue = (s->CSWflags & CSW_ON) ? 1 : 0;
    return OK;
}

int AskOff(const sCSWinstance* s, uIFvalue* v) {
    // The inverse of AskOn, so a switch given neither flag with the bit clear reports off.
    v->iValue = (s->CSWflags & CSW_ON) ? 0 : 1;
    return OK;
}

// "csw" names the plain threshold form: it clears the ion/ioff flag.
int ClearIonIoff(sCSWmodel* m, uIFvalue*) {
    m->CSWmflags &= uint8_t(~CSW_MOD_IONIOFF);
    return OK;
}

// The resistances are kept together with their conductances; a zero is refused by setup.
int SetRon(sCSWmodel* m, uIFvalue* v) {
    m->CSWron = v->rValue;
    // The load uses only the conductance, so it is derived here each time the resistance changes:
    // 50 ohm gives 0.02 S. Zero is stored as 0 S to avoid a division by zero until setup refuses
    // it.
    m->CSWgon = v->rValue != 0.0 ? 1.0 / v->rValue : 0.0;
    return OK;
}

int AskRon(const sCSWmodel* m, uIFvalue* v) {
    v->rValue = m->CSWron;
    return OK;
}

int SetRoff(sCSWmodel* m, uIFvalue* v) {
    m->CSWroff = v->rValue;
    // Same rule as for ron: 1 megohm gives 1e-6 S.
    m->CSWgoff = v->rValue != 0.0 ? 1.0 / v->rValue : 0.0;
    return OK;
}

int AskRoff(const sCSWmodel* m, uIFvalue* v) {
    v->rValue = m->CSWroff;
    return OK;
}

// The given masks are 0 because the setters change CSW_ON themselves; "off" has to clear a bit,
// which a mask that marks a parameter as given would not express.
constexpr P kInstanceDefs[] = {
    P::Sp("control", 1, IF_INSTANCE, 0, SetControl, AskControl),
    P::Sp("on", 2, IF_FLAG, 0, SetOn, AskOn),
    P::Sp("off", 3, IF_FLAG, 0, SetOff, AskOff),
};

// "iswitch" sets CSW_MOD_IONIOFF and "csw" clears it, so the later one decides the form. The rows
// are not in id order; the ids, not the positions, identify a parameter.
constexpr M kModelDefs[] = {
    M::Sp("csw", 101, IF_FLAG, 0, ClearIonIoff),
    M::SB("iswitch", 102, CSW_MOD_IONIOFF),
    M::R("it", 105, &sCSWmodel::CSWit, CSW_MOD_IT),
    M::R("ih", 106, &sCSWmodel::CSWih, CSW_MOD_IH),
    M::R("ioff", 107, &sCSWmodel::CSWioff, CSW_MOD_IOFF),
    M::R("ion", 108, &sCSWmodel::CSWion, CSW_MOD_ION),
    M::Sp("ron", 103, IF_REAL, CSW_MOD_RON, SetRon, AskRon),
    M::Sp("roff", 104, IF_REAL, CSW_MOD_ROFF, SetRoff, AskRoff),
};

// The header's counts size the public arrays, so a new row must come with a raised count.
static_assert(std::size(kInstanceDefs) == kCSWnumParms);
static_assert(std::size(kModelDefs) == kCSWnumModParms);

}  // namespace

// Parser tables and setter tables share the same rows, which keeps names, ids and setters in step.
const std::array<sIFparm, kCSWnumParms> CSWpTable = DEVparserTable(kInstanceDefs);
const std::array<sIFparm, kCSWnumModParms> CSWmPTable = DEVparserTable(kModelDefs);
const sDEVparmTable<sCSWinstance, uint8_t> CSWparms{kInstanceDefs, kCSWnumParms,
                                                    &sCSWinstance::CSWflags};
const sDEVparmTable<sCSWmodel, uint8_t> CSWmParms{kModelDefs, kCSWnumModParms,
                                                  &sCSWmodel::CSWmflags};

// True for both forms, whatever the models hold: the conductance depends on a current that is
// itself part of the solution, so the circuit has to be iterated.
bool CSWnonlinear(sGENmodel*) { return true; }

// The four entry points below cast without a check, so the caller must pass records of this
// family.
int CSWparam(int id, uIFvalue* value, sGENinstance* inst) {
    return CSWparms.Set(static_cast<sCSWinstance*>(inst), id, value);
}

int CSWmParam(int id, uIFvalue* value, sGENmodel* model) {
    return CSWmParms.Set(static_cast<sCSWmodel*>(model), id, value);
}

// Queries go through the same rows as the setters, so an id means the same parameter in both
// directions.
int CSWask(sGENinstance* inst, int id, uIFvalue* value) {
    return CSWparms.Ask(static_cast<sCSWinstance*>(inst), id, value);
}

int CSWmAsk(sGENmodel* model, int id, uIFvalue* value) {
    return CSWmParms.Ask(static_cast<sCSWmodel*>(model), id, value);
}

}  // namespace SPICE_NS
