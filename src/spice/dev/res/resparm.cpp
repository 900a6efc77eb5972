// Resistor parameter tables, setters and queries.
#include "spice/precision.h"

#include "spice/dev/res/resdefs.h"
#include "spice/shared/log/spicelog.h"

#include <cstdlib>

namespace SPICE_NS {

namespace {

using P = sDEVparmDef<sRESinstance>;
using M = sDEVparmDef<sRESmodel>;

// "tc" as a list: takes the vector over (the previous one is freed).
int SetTcVector(sRESinstance* r, uIFvalue* v) {
    // Freeing null does nothing, so an instance without a list needs no test here.
    std::free(r->REStcVec);
    // From here the record owns the vector and RESdestroy releases it with std::free, so it must
    // come from malloc and the caller must not free it.
    r->REStcVec = v->v.vec.rVec;
    r->REStcCount = v->v.numValue;
    return OK;
}

// Hands out the record's own pointer, not a copy: the reader must not free it, and it dangles once
// "tc" is set again or the resistor is destroyed.
int AskTcVector(const sRESinstance* r, uIFvalue* v) {
    v->v.numValue = r->REStcCount;
    v->v.vec.rVec = r->REStcVec;
    return OK;
}

// The model's "tc" is not kept.
int IgnoreModelTc(sRESmodel*, uIFvalue*) {
    QuietSpiceLog("Ignoring RES parameter TC\n");
    return OK;
}

// Rows that share an id are spellings of one parameter, as "m", "mfact" and "mfactor" are, and
// must name the same field and flag. Setup and temperature test these flags before they put in a
// default, so a row with the wrong flag would have its value overwritten.
constexpr P kInstanceDefs[] = {
    P::R("resistance", 1, &sRESinstance::RESresist, RES_RESIST_GIVEN),
    P::Sp("tc", 2, IF_REALVEC, RES_TCVEC_GIVEN, SetTcVector, AskTcVector),
    P::C("temp", 9, &sRESinstance::REStemp, RES_TEMP_GIVEN),
    P::R("l", 5, &sRESinstance::RESlength, RES_LENGTH_GIVEN),
    P::R("w", 4, &sRESinstance::RESwidth, RES_WIDTH_GIVEN),
    P::R("m", 3, &sRESinstance::RESm, RES_M_GIVEN),
    P::R("mfact", 3, &sRESinstance::RESm, RES_M_GIVEN),
    P::R("mfactor", 3, &sRESinstance::RESm, RES_M_GIVEN),
    P::Ign("tol", 10, IF_REAL),
    P::Ign("pwr", 11, IF_REAL),
    P::R("tc1", 12, &sRESinstance::REStc1, RES_TC1_GIVEN),
    P::R("tc2", 13, &sRESinstance::REStc2, RES_TC2_GIVEN),
    P::R("tce", 14, &sRESinstance::REStce, RES_TCE_GIVEN),
    P::B("noiseless", 15, RES_NOISELESS),
    P::Dis("mfg", 16),
    P::Dis("pn", 17),
    P::R("ac", 18, &sRESinstance::RESacResist, RES_AC_GIVEN),
    P::R("noise", 19, &sRESinstance::RESnoise, RES_NOISE_GIVEN),
};

// "r" is another name for "scale", not a resistance: r=2 doubles the resistance given on each
// instance of the model. "w" and "l" are likewise the default dimensions, used where an instance
// gives none.
constexpr M kModelDefs[] = {
    M::R("tc1", 101, &sRESmodel::REStc1, RES_MOD_TC1),
    M::R("tc1r", 101, &sRESmodel::REStc1, RES_MOD_TC1),
    M::R("tc2", 102, &sRESmodel::REStc2, RES_MOD_TC2),
    M::R("tc2r", 102, &sRESmodel::REStc2, RES_MOD_TC2),
    M::R("tce", 103, &sRESmodel::REStce, RES_MOD_TCE),
    M::R("rsh", 104, &sRESmodel::RESsheetRes, RES_MOD_RSH),
    M::R("defw", 105, &sRESmodel::RESdefWidth, RES_MOD_DEFW),
    M::R("w", 105, &sRESmodel::RESdefWidth, RES_MOD_DEFW),
    M::R("narrow", 106, &sRESmodel::RESnarrow, RES_MOD_NARROW),
    M::Ign("res", 107, IF_FLAG),
    M::C("tnom", 108, &sRESmodel::REStnom, RES_MOD_TNOM),
    M::C("t_measured", 108, &sRESmodel::REStnom, RES_MOD_TNOM),
    M::C("t_abs", 109, &sRESmodel::REStabs, RES_MOD_TABS),
    M::R("t_rel_local", 110, &sRESmodel::REStrelLocal, RES_MOD_TRELLOCAL),
    M::R("t_rel_gobal", 111, &sRESmodel::REStrelGlobal, RES_MOD_TRELGLOBAL),
    M::R("r", 112, &sRESmodel::RESscale, RES_MOD_SCALE),
    M::R("scale", 112, &sRESmodel::RESscale, RES_MOD_SCALE),
    M::Ign("dev", 113, IF_REAL),
    M::R("dw", 114, &sRESmodel::RESdw, RES_MOD_DW),
    M::Sp("tc", 115, IF_REAL, 0, IgnoreModelTc),
    M::R("defl", 116, &sRESmodel::RESdefLength, RES_MOD_DEFL),
    M::R("l", 116, &sRESmodel::RESdefLength, RES_MOD_DEFL),
    M::R("dlr", 117, &sRESmodel::RESdlr, RES_MOD_DLR),
    M::R("noise", 118, &sRESmodel::RESnoise, RES_MOD_NOISE),
    M::R("kf", 119, &sRESmodel::RESkf, RES_MOD_KF),
    M::R("af", 120, &sRESmodel::RESaf, RES_MOD_AF),
    M::R("lf", 121, &sRESmodel::RESlf, RES_MOD_LF),
    M::R("wf", 122, &sRESmodel::RESwf, RES_MOD_WF),
    M::R("ef", 123, &sRESmodel::RESef, RES_MOD_EF),
};

// The counts in resdefs.h size the parser tables and are repeated in RESinfo, so a new row needs
// its count raised there too.
static_assert(std::size(kInstanceDefs) == kRESnumParms);
static_assert(std::size(kModelDefs) == kRESnumModParms);

}  // namespace

// The parser tables are made from the same rows that the setters use, so names and ids cannot
// drift apart.
const std::array<sIFparm, kRESnumParms> RESpTable = DEVparserTable(kInstanceDefs);
const std::array<sIFparm, kRESnumModParms> RESmPTable = DEVparserTable(kModelDefs);
const sDEVparmTable<sRESinstance, uint32_t> RESparms{kInstanceDefs, kRESnumParms,
                                                     &sRESinstance::RESflags};
const sDEVparmTable<sRESmodel, uint32_t> RESmParms{kModelDefs, kRESnumModParms,
                                                   &sRESmodel::RESmflags};

// The count moves even if the setter fails, which at worst costs one needless rebuild of the
// compact arrays. A new resistance or "m" reaches RESconduct only when REStemp runs again.
int RESparam(int id, uIFvalue* value, sGENinstance* inst) {
    RESchanged();
    return RESparms.Set(static_cast<sRESinstance*>(inst), id, value);
}

// A new "scale" is applied in RESsetup, while sheet resistance and temperature coefficients are
// applied in REStemp.
int RESmParam(int id, uIFvalue* value, sGENmodel* model) {
    RESchanged();
    return RESmParms.Set(static_cast<sRESmodel*>(model), id, value);
}

// Queries leave the change count alone, so reading a parameter does not force the arrays to be
// rebuilt.
int RESask(sGENinstance* inst, int id, uIFvalue* value) {
    return RESparms.Ask(static_cast<sRESinstance*>(inst), id, value);
}

int RESmAsk(sGENmodel* model, int id, uIFvalue* value) {
    return RESmParms.Ask(static_cast<sRESmodel*>(model), id, value);
}

}  // namespace SPICE_NS
