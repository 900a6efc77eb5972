// Inductor parameter table and setters.
#include "spice/precision.h"

#include "spice/dev/devsup/devext.h"
#include "spice/dev/ind/inddefs.h"

#include <cmath>

namespace SPICE_NS {

namespace {

using P = sDEVparmDef<sINDinstance>;

// The core parameters go straight into the core and mark the inductor as a core inductor.
template <Real Core::*field, bool absolute = false>
int SetCore(sINDinstance* l, uIFvalue* v) {
    // The field is a template argument, so each table row gets a function of its own and no switch
    // on the parameter id is needed.
    l->INDcore.*field = absolute ? std::fabs(v->rValue) : v->rValue;
    return OK;
}
template <Real Core::*field>
int AskCore(const sINDinstance* l, uIFvalue* v) {
    v->rValue = l->INDcore.*field;
    return OK;
}

// "hc", "bs", "br": absolute values, copied into the core at setup.
template <Real sINDinstance::*field>
int SetAbs(sINDinstance* l, uIFvalue* v) {
    // Only the magnitude is kept, so "hc" given as -20 is stored as 20. It stays in the instance
    // because INDtemp scales this untouched number and writes the result into the core.
    l->*field = std::fabs(v->rValue);
    return OK;
}
template <Real sINDinstance::*field>
int AskField(const sINDinstance* l, uIFvalue* v) {
    // For "hc", "bs" and "br" this gives back the card's magnitude, not the temperature-scaled
    // value held in the core.
    v->rValue = l->*field;
    return OK;
}

// "cpar": a given 0 means no Cpar.
int SetCpar(sINDinstance* l, uIFvalue* v) {
    l->INDcpar = v->rValue;
    // The table row passes 0 as its flag, which leaves IND_CPAR to this setter. Setup tests the
    // flag to allot the node elements, and the terminal current tests it to add the capacitor's
    // state. Giving 1p and later 0 therefore switches the capacitor off again.
    if (v->rValue != 0.0)
        l->INDflags |= IND_CPAR;
    else
        l->INDflags &= ~IND_CPAR;
    return OK;
}

int SetFlux(sINDinstance* l, uIFvalue* v) {
    // The instance owns its tree, so a replaced one is freed here. Setting the same pointer again
    // must not free it, or the field would be left dangling.
    if (l->INDfluxTree && l->INDfluxTree != v->tValue) FreeParseTree(l->INDfluxTree);
    l->INDfluxTree = v->tValue;
    return OK;
}
int AskFlux(const sINDinstance* l, uIFvalue* v) {
    // This hands out the owned pointer itself. The caller must not free it, because INDdestroy
    // does.
    v->tValue = l->INDfluxTree;
    return OK;
}

// Rows that share an id are aliases: "m", "mfact" and "mfactor" are all 10 and write the same
// field. The core rows carry IND_CORE, while "thc", "tbs" and "tbr" carry 0 and so do not turn a
// plain inductor into a core one.
constexpr P kInstanceDefs[] = {
    P::R("inductance", 1, &sINDinstance::INDinduct, IND_IND_GIVEN),
    P::R("ic", 2, &sINDinstance::INDinitCond, IND_IC_GIVEN),
    P::R("rser", 7, &sINDinstance::INDrser, IND_RSER_GIVEN),
    P::R("rpar", 8, &sINDinstance::INDrpar, IND_RPAR_GIVEN),
    P::Sp("cpar", 9, IF_REAL, 0, SetCpar, AskField<&sINDinstance::INDcpar>),
    P::R("m", 10, &sINDinstance::INDm, IND_M_GIVEN),
    P::R("mfact", 10, &sINDinstance::INDm, IND_M_GIVEN),
    P::R("mfactor", 10, &sINDinstance::INDm, IND_M_GIVEN),
    P::Sp("flux", 14, IF_PARSETREE, IND_FLUX_GIVEN, SetFlux, AskFlux),
    P::Ign("ipk", 11, IF_REAL),
    P::Dis("mfg", 12),
    P::Dis("pn", 13),
    P::Sp("hc", 15, IF_REAL, IND_CORE, SetAbs<&sINDinstance::INDhc>,
          AskField<&sINDinstance::INDhc>),
    P::Sp("bs", 16, IF_REAL, IND_CORE, SetAbs<&sINDinstance::INDbs>,
          AskField<&sINDinstance::INDbs>),
    P::Sp("br", 17, IF_REAL, IND_CORE, SetAbs<&sINDinstance::INDbr>,
          AskField<&sINDinstance::INDbr>),
    P::Sp("a", 18, IF_REAL, IND_CORE, SetCore<&Core::A>, AskCore<&Core::A>),
    P::Sp("lm", 19, IF_REAL, IND_CORE, SetCore<&Core::Lm>, AskCore<&Core::Lm>),
    P::Sp("lg", 20, IF_REAL, IND_CORE, SetCore<&Core::Lg>, AskCore<&Core::Lg>),
    P::Sp("n", 21, IF_REAL, IND_CORE, SetCore<&Core::N>, AskCore<&Core::N>),
    P::Sp("relmusat", 22, IF_REAL, IND_CORE, SetCore<&Core::muSat>, AskCore<&Core::muSat>),
    P::C("temp", 23, &sINDinstance::INDtabs, IND_TEMP_GIVEN),
    P::C("t_abs", 23, &sINDinstance::INDtabs, IND_TEMP_GIVEN),
    P::R("tc1", 24, &sINDinstance::INDtc1, 0),
    P::R("tc2", 25, &sINDinstance::INDtc2, 0),
    P::R("thc", 26, &sINDinstance::INDthc, 0),
    P::R("tbs", 27, &sINDinstance::INDtbs, 0),
    P::R("tbr", 28, &sINDinstance::INDtbr, 0),
    P::C("tnom", 29, &sINDinstance::INDtnom, IND_TNOM_GIVEN),
    P::C("t_measured", 29, &sINDinstance::INDtnom, IND_TNOM_GIVEN),
    P::R("t_rel_local", 30, &sINDinstance::INDtrelLocal, IND_TRELLOCAL_GIVEN),
    P::R("t_rel_gobal", 31, &sINDinstance::INDtrelGlobal, IND_TRELGLOBAL_GIVEN),
    P::B("noiseless", 32, IND_NOISELESS),
};

// The count sizes both tables below, so adding or removing a row means changing kINDnumParms too.
static_assert(std::size(kInstanceDefs) == kINDnumParms);

}  // namespace

// The parser's table and the setter's table are built from the same rows, so their ids cannot
// drift apart.
const std::array<sIFparm, kINDnumParms> INDpTable = DEVparserTable(kInstanceDefs);
const sDEVparmTable<sINDinstance, uint32_t> INDparms{kInstanceDefs, kINDnumParms,
                                                     &sINDinstance::INDflags};

int INDparam(int id, uIFvalue* value, sGENinstance* inst) {
    // The cast is unchecked, so inst must be an inductor.
    return INDparms.Set(static_cast<sINDinstance*>(inst), id, value);
}

int INDask(sGENinstance* inst, int id, uIFvalue* value) {
    return INDparms.Ask(static_cast<sINDinstance*>(inst), id, value);
}

bool INDnonlinear(sGENmodel* models) {
    return DEVfind<sINDinstance>(models, [](sINDinstance* l) { return l->nonlinear(); }) !=
           nullptr;
}

}  // namespace SPICE_NS
