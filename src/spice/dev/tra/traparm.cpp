// Lossless-line parameter table and setter.
#include "spice/precision.h"

#include "spice/dev/tra/tradefs.h"

#include <cstdlib>

namespace SPICE_NS {

namespace {

using P = sDEVparmDef<sTRAinstance>;

// "ic": v1; v1, i1; v1, i1, v2; or v1, i1, v2, i2. Sets no given bits; the vector is taken
// over and freed.
int SetIc(sTRAinstance* t, uIFvalue* v) {
    const int n = v->v.numValue;
    if (n < 1 || n > 4 || !v->v.vec.rVec) return E_BADPARM;
    Real* fields[4] = {&t->TRAv1, &t->TRAi1, &t->TRAv2, &t->TRAi2};
    for (int k = 0; k < n; k++) *fields[k] = v->v.vec.rVec[k];
    // An accepted vector is the family's to free.
    std::free(v->v.vec.rVec);
    v->v.vec.rVec = nullptr;
    return OK;
}

constexpr P kInstanceDefs[] = {
    P::R("z0", 1, &sTRAinstance::TRAz0, TRA_Z0_GIVEN),
    P::R("zo", 1, &sTRAinstance::TRAz0, TRA_Z0_GIVEN),
    P::R("f", 4, &sTRAinstance::TRAf, TRA_F_GIVEN),
    P::R("td", 2, &sTRAinstance::TRAtd, TRA_TD_GIVEN),
    P::R("nl", 3, &sTRAinstance::TRAnl, TRA_NL_GIVEN),
    P::R("v1", 5, &sTRAinstance::TRAv1, TRA_V1_GIVEN),
    P::R("v2", 7, &sTRAinstance::TRAv2, TRA_V2_GIVEN),
    P::R("i1", 6, &sTRAinstance::TRAi1, TRA_I1_GIVEN),
    P::R("i2", 8, &sTRAinstance::TRAi2, TRA_I2_GIVEN),
    P::Sp("ic", 9, IF_REALVEC, 0, SetIc),
    P::R("rel", 10, &sTRAinstance::TRArel, TRA_REL_GIVEN),
    P::R("abs", 11, &sTRAinstance::TRAabs, TRA_ABS_GIVEN),
};

static_assert(std::size(kInstanceDefs) == kTRAnumParms);

const sDEVparmTable<sTRAinstance, uint16_t> kParms{kInstanceDefs, kTRAnumParms,
                                                   &sTRAinstance::TRAgivenFlags};

}  // namespace

const std::array<sIFparm, kTRAnumParms> TRApTable = DEVparserTable(kInstanceDefs);

int TRAparam(int id, uIFvalue* value, sGENinstance* inst) {
    return kParms.Set(static_cast<sTRAinstance*>(inst), id, value);
}

}  // namespace SPICE_NS
