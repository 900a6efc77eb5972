// IGBT parameter tables and setters.
#include "spice/precision.h"

#include "spice/dev/igbt/igbtdefs.h"

#include <iterator>

namespace SPICE_NS {

namespace {

using P = sDEVparmDef<sIGBTinstance>;
using M = sDEVparmDef<sIGBTmodel>;

// The table passes 0 as the given bit of both flags, so the polarity itself is the record. A later
// flag overwrites an earlier one, and a polarity still 0 at setup becomes 1 in IGBTmodelDefaults.
int SetN(sIGBTmodel* m, uIFvalue*) {
    m->polarity = 1;
    return OK;
}
int SetP(sIGBTmodel* m, uIFvalue*) {
    m->polarity = -1;
    return OK;
}

// The "off" row names no field: its mask is bit 0 of the flags word, so the bit itself is the
// value. The other rows pair a field with the bit that keeps IGBTinstanceDefaults from overwriting
// it.
constexpr P kInstanceDefs[] = {
    P::B("off", 1, IGBT_OFF),
    P::C("temp", 2, &sIGBTinstance::temp, IGBT_TEMP_GIVEN),
    P::R("ic-vce", 3, &sIGBTinstance::icvce, IGBT_ICVCE_GIVEN),
    P::R("ic-vge", 4, &sIGBTinstance::icvge, IGBT_ICVGE_GIVEN),
    P::R("agd", 5, &sIGBTinstance::agd, IGBT_AGD_GIVEN),
    P::R("area", 6, &sIGBTinstance::area, IGBT_AREA_GIVEN),
    P::R("kp", 7, &sIGBTinstance::kp, IGBT_KP_GIVEN),
    P::R("tau", 8, &sIGBTinstance::tau, IGBT_TAU_GIVEN),
    P::R("wb", 9, &sIGBTinstance::wb, IGBT_WB_GIVEN),
    P::R("mfactor", 10, &sIGBTinstance::mfactor, IGBT_MFACTOR_GIVEN),
};

// Model ids run from 101 to 120, clear of the instance ids 1 to 10.
constexpr M kModelDefs[] = {
    M::Sp("nigbt", 101, IF_FLAG, 0, SetN),
    M::Sp("pigbt", 102, IF_FLAG, 0, SetP),
    M::R("agd", 103, &sIGBTmodel::agd, IGBTM_AGD),
    M::R("area", 104, &sIGBTmodel::area, IGBTM_AREA),
    M::R("bvf", 105, &sIGBTmodel::bvf, IGBTM_BVF),
    M::R("bvn", 106, &sIGBTmodel::bvn, IGBTM_BVN),
    M::R("cgs", 107, &sIGBTmodel::cgs, IGBTM_CGS),
    M::R("coxd", 108, &sIGBTmodel::coxd, IGBTM_COXD),
    M::R("jsne", 109, &sIGBTmodel::jsne, IGBTM_JSNE),
    M::R("kf", 110, &sIGBTmodel::kf, IGBTM_KF),
    M::R("kp", 111, &sIGBTmodel::kp, IGBTM_KP),
    M::R("mun", 112, &sIGBTmodel::mun, IGBTM_MUN),
    M::R("mup", 113, &sIGBTmodel::mup, IGBTM_MUP),
    M::R("nb", 114, &sIGBTmodel::nb, IGBTM_NB),
    M::R("tau", 115, &sIGBTmodel::tau, IGBTM_TAU),
    M::R("theta", 116, &sIGBTmodel::theta, IGBTM_THETA),
    M::R("vt", 117, &sIGBTmodel::vt, IGBTM_VT),
    M::R("vtd", 118, &sIGBTmodel::vtd, IGBTM_VTD),
    M::R("wb", 119, &sIGBTmodel::wb, IGBTM_WB),
    M::C("tnom", 120, &sIGBTmodel::tnom, IGBTM_TNOM),
};

// The header's counts size the exported arrays, so a row added without raising its count stops the
// build here.
static_assert(std::size(kInstanceDefs) == kIGBTnumParms);
static_assert(std::size(kModelDefs) == kIGBTnumModParms);

// Ten instance bits fit the 16-bit word; the model's eighteen need 32.
const sDEVparmTable<sIGBTinstance, uint16_t> kInstanceParms{kInstanceDefs, kIGBTnumParms,
                                                            &sIGBTinstance::flags};
const sDEVparmTable<sIGBTmodel, uint32_t> kModelParms{kModelDefs, kIGBTnumModParms,
                                                      &sIGBTmodel::given};

}  // namespace

// Built from the same rows the setters use, so names and ids cannot drift apart.
const std::array<sIFparm, kIGBTnumParms> IGBTpTable = DEVparserTable(kInstanceDefs);
const std::array<sIFparm, kIGBTnumModParms> IGBTmPTable = DEVparserTable(kModelDefs);

// The cast is unchecked: inst must be an IGBT instance.
int IGBTparam(int id, uIFvalue* value, sGENinstance* inst) {
    return kInstanceParms.Set(static_cast<sIGBTinstance*>(inst), id, value);
}

int IGBTmParam(int id, uIFvalue* value, sGENmodel* model) {
    return kModelParms.Set(static_cast<sIGBTmodel*>(model), id, value);
}

bool IGBTnonlinear(sGENmodel*) { return true; }

}  // namespace SPICE_NS
