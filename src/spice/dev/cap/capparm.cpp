// Capacitor parameter tables, setters and queries.
#include "spice/precision.h"

#include "spice/dev/cap/capdefs.h"
#include "spice/inp/inp2.h"

#include <cstdlib>
#include <cstring>

namespace SPICE_NS {

namespace {

using P = sDEVparmDef<sCAPinstance>;
using M = sDEVparmDef<sCAPmodel>;

// "tc" as a list: takes the vector over (the previous one is freed).
int SetTcVector(sCAPinstance* c, uIFvalue* v) {
    // The instance owns its list, so the old array goes before the new pointer is stored. free
    // accepts null, which covers an instance that never had a list.
    std::free(c->CAPtcVec);
    c->CAPtcVec = v->v.vec.rVec;
    c->CAPtcCount = v->v.numValue;
    return OK;
}

// Hands out the instance's own array, not a copy: the caller must not free it, and the pointer
// dies with the next "tc" setting or with the instance.
int AskTcVector(const sCAPinstance* c, uIFvalue* v) {
    v->v.numValue = c->CAPtcCount;
    v->v.vec.rVec = c->CAPtcVec;
    return OK;
}

// Rows may share an id when they are spellings of one parameter: "m", "mfact" and "mfactor" all
// use 15 and write CAPm under the same given flag, so the last one set wins.
constexpr P kInstanceDefs[] = {
    P::R("capacitance", 1, &sCAPinstance::CAPcapac, CAP_CAP_GIVEN),
    P::R("ic", 2, &sCAPinstance::CAPinitCond, CAP_IC_GIVEN),
    P::R("w", 3, &sCAPinstance::CAPwidth, CAP_WIDTH_GIVEN),
    P::R("l", 4, &sCAPinstance::CAPlength, CAP_LENGTH_GIVEN),
    P::R("rser", 10, &sCAPinstance::CAPrser, CAP_RSER_GIVEN),
    P::R("lser", 11, &sCAPinstance::CAPlser, CAP_LSER_GIVEN),
    P::R("rpar", 12, &sCAPinstance::CAPrpar, CAP_RPAR_GIVEN),
    P::R("cpar", 13, &sCAPinstance::CAPcpar, CAP_CPAR_GIVEN),
    P::R("rlshunt", 14, &sCAPinstance::CAPrlshunt, CAP_RLSHUNT_GIVEN),
    P::R("m", 15, &sCAPinstance::CAPm, CAP_M_GIVEN),
    P::R("mfact", 15, &sCAPinstance::CAPm, CAP_M_GIVEN),
    P::R("mfactor", 15, &sCAPinstance::CAPm, CAP_M_GIVEN),
    P::C("temp", 7, &sCAPinstance::CAPtemp, CAP_TEMP_GIVEN),
    P::Sp("tc", 8, IF_REALVEC, CAP_TCVEC_GIVEN, SetTcVector, AskTcVector),
    P::Ign("v", 16, IF_REAL),
    P::Ign("irms", 17, IF_REAL),
    P::Ign("mtbf", 18, IF_REAL),
    P::Ign("pppkg", 19, IF_REAL),
    P::Dis("mfg", 20),
    P::Dis("pn", 21),
    P::Dis("type", 22),
    P::B("noiseless", 23, CAP_NOISELESS),
};

// Model ids start at 101, clear of the instance ids, which end at 23. "tnom" and "t_measured" are
// one parameter under id 107.
constexpr M kModelDefs[] = {
    M::R("cj", 101, &sCAPmodel::CAPcj, CAP_MOD_CJ),
    M::R("cjsw", 102, &sCAPmodel::CAPcjsw, CAP_MOD_CJSW),
    M::R("defw", 103, &sCAPmodel::CAPdefWidth, CAP_MOD_DEFW),
    M::Ign("cap", 104, IF_FLAG),
    M::R("narrow", 105, &sCAPmodel::CAPnarrow, CAP_MOD_NARROW),
    M::R("c", 106, &sCAPmodel::CAPc, CAP_MOD_C),
    M::C("tnom", 107, &sCAPmodel::CAPtnom, CAP_MOD_TNOM),
    M::C("t_measured", 107, &sCAPmodel::CAPtnom, CAP_MOD_TNOM),
    M::C("t_abs", 108, &sCAPmodel::CAPtabs, CAP_MOD_TABS),
    M::R("t_rel_local", 109, &sCAPmodel::CAPtrelLocal, CAP_MOD_TRELLOCAL),
    M::R("t_rel_gobal", 110, &sCAPmodel::CAPtrelGlobal, CAP_MOD_TRELGLOBAL),
    M::R("tc1", 111, &sCAPmodel::CAPtc1, CAP_MOD_TC1),
    M::R("tc2", 112, &sCAPmodel::CAPtc2, CAP_MOD_TC2),
    M::R("vc1", 113, &sCAPmodel::CAPvc1, CAP_MOD_VC1),
    M::R("vc2", 114, &sCAPmodel::CAPvc2, CAP_MOD_VC2),
    M::R("scale", 115, &sCAPmodel::CAPscale, CAP_MOD_SCALE),
};

// The counts size the parser tables below, so adding or removing a row, alias rows included, fails
// to build until the matching constant is changed too.
static_assert(std::size(kInstanceDefs) == kCAPnumParms);
static_assert(std::size(kModelDefs) == kCAPnumModParms);

}  // namespace

// Built from the same rows as the setter tables, so a keyword and its setter are edited in one
// place.
const std::array<sIFparm, kCAPnumParms> CAPpTable = DEVparserTable(kInstanceDefs);
const std::array<sIFparm, kCAPnumModParms> CAPmPTable = DEVparserTable(kModelDefs);
const sDEVparmTable<sCAPinstance, uint32_t> CAPparms{kInstanceDefs, kCAPnumParms,
                                                     &sCAPinstance::CAPflags};
const sDEVparmTable<sCAPmodel, uint32_t> CAPmParms{kModelDefs, kCAPnumModParms,
                                                   &sCAPmodel::CAPmflags};

// The change is announced before the write and whatever Set returns, so a rejected id or value
// counts as a change too. The cast is unchecked: inst must be a capacitor.
int CAPparam(int id, uIFvalue* value, sGENinstance* inst) {
    CAPchanged();
    return CAPparms.Set(static_cast<sCAPinstance*>(inst), id, value);
}

int CAPmParam(int id, uIFvalue* value, sGENmodel* model) {
    CAPchanged();
    return CAPmParms.Set(static_cast<sCAPmodel*>(model), id, value);
}

// A query announces no change, unlike the setters.
int CAPask(sGENinstance* inst, int id, uIFvalue* value) {
    return CAPparms.Ask(static_cast<sCAPinstance*>(inst), id, value);
}

int CAPmAsk(sGENmodel* model, int id, uIFvalue* value) {
    return CAPmParms.Ask(static_cast<sCAPmodel*>(model), id, value);
}

// Compares exactly and with case, over the whole parser table, aliases included: "mfact" matches,
// "MFACT" does not. Null is turned away first because strcmp can't take it.
bool CAPvariableTypeIsValid(const char* word) {
    if (!word) return false;
    for (const sIFparm& p : CAPpTable)
        if (std::strcmp(p.keyword, word) == 0) return true;
    return false;
}

}  // namespace SPICE_NS
