// Charge-expression capacitor parameter table and setters.
//
// The card may carry the ordinary capacitor's parameters (a schematic writes them for every
// capacitor); they are accepted with a warning and have no effect.
#include "spice/precision.h"

#include "spice/dev/devsup/devext.h"
#include "spice/dev/nlc/nlcdefs.h"
#include "spice/inp/pttreesetup.h"
#include "spice/shared/log/spicelog.h"

#include <cstdlib>

namespace SPICE_NS {

// Maps card parameters onto instance fields through one constexpr table, from which both the
// public parameter array and the setter lookup are built. NLCparam passes an id and a value to
// that lookup; plain reals are stored through member pointers, while the charge expression and the
// ordinary capacitor's parameters go through setter functions.
void NLCwarn(const char* name) {
    SpiceLog("Ignoring %s for arbitrary capacitance device.\n", name ? name : "");
}

namespace {

using P = sDEVparmDef<sNLCinstance>;

// The template takes the address of the name, so each ignored parameter gets its own plain
// function without a name argument. That address must be a constant expression, which is why the
// names below are namespace-scope constants and not literals in the table.
template <const char* const* name>
int Ignore(sNLCinstance*, uIFvalue*) {
    NLCwarn(*name);
    return OK;
}

// "tc" arrives as a vector that this family does not keep.
int IgnoreTc(sNLCinstance*, uIFvalue* v) {
    // This setter takes over the buffer; the cleared pointer keeps a later user of the value from
    // reading or freeing it again.
    std::free(v->v.vec.rVec);
    v->v.vec.rVec = nullptr;
    NLCwarn("tc");
    return OK;
}

int SetTree(sNLCinstance* c, uIFvalue* v) {
    // The instance owns its tree, so a replaced expression is freed here. Setting the pointer it
    // already holds must not free the tree that is being kept.
    if (c->NLCtree && c->NLCtree != v->tValue) FreeParseTree(c->NLCtree);
    c->NLCtree = v->tValue;
    return OK;
}

int AskTree(const sNLCinstance* c, uIFvalue* v) {
    // Hands out the owned pointer itself; a caller that freed it would leave the instance with a
    // dangling tree.
    v->tValue = c->NLCtree;
    return OK;
}

constexpr const char* kCapacitance = "capacitance";
constexpr const char* kWidth = "width";
constexpr const char* kLength = "length";
constexpr const char* kRser = "Rser";
constexpr const char* kLser = "Lser";
constexpr const char* kRpar = "Rpar";
constexpr const char* kCpar = "Cpar";
constexpr const char* kRlshunt = "Rlshunt";
constexpr const char* kTemp = "temp";

// Aliases share an id: "m", "mfact" and "mfactor" all write NLCm and set the same given bit.
// Ignored parameters pass 0 for the bit.
constexpr P kInstanceDefs[] = {
    P::R("ic", 1, &sNLCinstance::NLCinitCond, NLC_IC_GIVEN),
    P::R("m", 3, &sNLCinstance::NLCm, NLC_M_GIVEN),
    P::R("mfact", 3, &sNLCinstance::NLCm, NLC_M_GIVEN),
    P::R("mfactor", 3, &sNLCinstance::NLCm, NLC_M_GIVEN),
    P::Sp("q", 2, IF_PARSETREE, NLC_Q_GIVEN, SetTree, AskTree),
    P::Sp("capacitance", 4, IF_REAL, 0, Ignore<&kCapacitance>),
    P::Sp("w", 5, IF_REAL, 0, Ignore<&kWidth>),
    P::Sp("l", 6, IF_REAL, 0, Ignore<&kLength>),
    P::Sp("rser", 7, IF_REAL, 0, Ignore<&kRser>),
    P::Sp("lser", 8, IF_REAL, 0, Ignore<&kLser>),
    P::Sp("rpar", 9, IF_REAL, 0, Ignore<&kRpar>),
    P::Sp("cpar", 10, IF_REAL, 0, Ignore<&kCpar>),
    P::Sp("rlshunt", 11, IF_REAL, 0, Ignore<&kRlshunt>),
    P::Sp("temp", 12, IF_REAL, 0, Ignore<&kTemp>),
    P::Sp("tc", 13, IF_REALVEC, 0, IgnoreTc),
    P::Ign("v", 14, IF_REAL),
    P::Ign("irms", 15, IF_REAL),
    P::Ign("mtbf", 16, IF_REAL),
    P::Ign("pppkg", 17, IF_REAL),
    P::Dis("mfg", 18),
    P::Dis("pn", 19),
    P::Dis("type", 20),
    P::Ign("noiseless", 21, IF_FLAG),
};

// The header's count sizes the public array, so a row added here without raising the count stops
// the build.
static_assert(std::size(kInstanceDefs) == kNLCnumParms);

const sDEVparmTable<sNLCinstance, uint32_t> NLCparms{kInstanceDefs, kNLCnumParms,
                                                     &sNLCinstance::NLCflags};

}  // namespace

const std::array<sIFparm, kNLCnumParms> NLCpTable = DEVparserTable(kInstanceDefs);

int NLCparam(int id, uIFvalue* value, sGENinstance* inst) {
    return NLCparms.Set(static_cast<sNLCinstance*>(inst), id, value);
}

bool NLCnonlinear(sGENmodel*) { return true; }

}  // namespace SPICE_NS
