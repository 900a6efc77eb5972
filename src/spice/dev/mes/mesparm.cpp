// MESFET parameter tables and setters.
#include "spice/precision.h"

#include "spice/dev/mes/mesdefs.h"

namespace SPICE_NS {

namespace {

using P = sDEVparmDef<sMESinstance>;
using M = sDEVparmDef<sMESmodel>;

// Only bit 0 of the flag counts: an even value changes nothing, so pmf=0 does not select the other
// type. When both flags are set, the later call wins. MESsetup later turns any value other than -1
// into 1.
template <int Polarity>
int SetType(sMESmodel* m, uIFvalue* v) {
    if (v->iValue & 1) m->MEStype = Polarity;
    return OK;
}

constexpr P kInstanceDefs[] = {
    // "off" is a flag kept as an int.
    {"off", 5, IF_FLAG, eParmStore::Int, 0, nullptr, &sMESinstance::MESoff},
    P::R("area", 1, &sMESinstance::MESarea, MES_AREA_GIVEN),
    P::R("icvds", 2, &sMESinstance::MESicVDS, MES_ICVDS_GIVEN),
    P::R("icvgs", 3, &sMESinstance::MESicVGS, MES_ICVGS_GIVEN),
    P::R("m", 117, &sMESinstance::MESm, MES_M_GIVEN),
};

// vt0 and vto share id 101, the field and the given bit, so either spelling feeds the same value;
// both rows count towards kMESnumModParms.
constexpr M kModelDefs[] = {
    M::Sp("nmf", 113, IF_FLAG, MES_MOD_NMF, SetType<1>),
    M::Sp("pmf", 114, IF_FLAG, MES_MOD_PMF, SetType<-1>),
    M::R("vt0", 101, &sMESmodel::MESthreshold, MES_MOD_VTO),
    M::R("vto", 101, &sMESmodel::MESthreshold, MES_MOD_VTO),
    M::R("alpha", 102, &sMESmodel::MESalpha, MES_MOD_ALPHA),
    M::R("beta", 103, &sMESmodel::MESbeta, MES_MOD_BETA),
    M::R("lambda", 104, &sMESmodel::MESlModulation, MES_MOD_LAMBDA),
    M::R("b", 105, &sMESmodel::MESb, MES_MOD_B),
    M::R("rd", 106, &sMESmodel::MESdrainResist, MES_MOD_RD),
    M::R("rs", 107, &sMESmodel::MESsourceResist, MES_MOD_RS),
    M::R("cgs", 108, &sMESmodel::MEScapGS, MES_MOD_CGS),
    M::R("cgd", 109, &sMESmodel::MEScapGD, MES_MOD_CGD),
    M::R("pb", 110, &sMESmodel::MESgatePot, MES_MOD_PB),
    M::R("is", 111, &sMESmodel::MESgateSatCur, MES_MOD_IS),
    M::R("fc", 112, &sMESmodel::MESdepletionCapCoeff, MES_MOD_FC),
    M::R("kf", 115, &sMESmodel::MESfNcoef, MES_MOD_KF),
    M::R("af", 116, &sMESmodel::MESfNexp, MES_MOD_AF),
};

// The setter tables below are handed the constants, not the array sizes, so a row added without
// raising its constant stops the build here.
static_assert(std::size(kInstanceDefs) == kMESnumParms);
static_assert(std::size(kModelDefs) == kMESnumModParms);

const sDEVparmTable<sMESinstance, uint8_t> kInstanceParms{kInstanceDefs, kMESnumParms,
                                                          &sMESinstance::MESgiven};
// The rows use 16 different MES_MOD_ names against a 16-bit mask, so a further parameter with a
// bit of its own needs a wider type here, in the model record and in Default of messetup.cpp.
const sDEVparmTable<sMESmodel, uint16_t> kModelParms{kModelDefs, kMESnumModParms,
                                                     &sMESmodel::MESgiven};

}  // namespace

// Both public tables are built from the rows the setters use, so a name and its id are edited in
// one place.
const std::array<sIFparm, kMESnumParms> MESpTable = DEVparserTable(kInstanceDefs);
const std::array<sIFparm, kMESnumModParms> MESmPTable = DEVparserTable(kModelDefs);

int MESparam(int id, uIFvalue* value, sGENinstance* inst) {
    return kInstanceParms.Set(static_cast<sMESinstance*>(inst), id, value);
}

int MESmParam(int id, uIFvalue* value, sGENmodel* model) {
    return kModelParms.Set(static_cast<sMESmodel*>(model), id, value);
}

bool MESnonlinear(sGENmodel*) { return true; }

}  // namespace SPICE_NS
