// JFET parameter tables and setters.
#include "spice/precision.h"

#include "spice/dev/jfet/jfetdefs.h"

#include <cstdlib>

namespace SPICE_NS {

namespace {

using P = sDEVparmDef<sJFETinstance>;
using M = sDEVparmDef<sJFETmodel>;

// "ic": one value is ic-vds, two are ic-vds then ic-vgs; the vector is freed once taken (a
// refused one stays with the caller).
int SetIc(sJFETinstance* j, uIFvalue* v) {
    // The count is checked before either field is touched, so a refused vector leaves the instance
    // unchanged. With one value, say 5, only ic-vds becomes 5 and is marked given; ic-vgs keeps
    // its state and can still be filled by JFETgetic.
    const int n = v->v.numValue;
    Real* vec = v->v.vec.rVec;
    if (n == 1 || n == 2) {
        j->JFETicVDS = vec[0];
        j->JFETflags |= JFET_ICVDS_GIVEN;
        if (n == 2) {
            j->JFETicVGS = vec[1];
            j->JFETflags |= JFET_ICVGS_GIVEN;
        }
    } else {
        return E_BADPARM;
    }
    // Reached only on success, so ownership passes here and the vector must come from malloc.
    // Clearing the pointer keeps the caller from using or freeing it a second time.
    std::free(vec);
    v->v.vec.rVec = nullptr;
    return OK;
}

template <int Polarity>
int SetType(sJFETmodel* m, uIFvalue* v) {
    // Only the lowest bit counts: a flag of 0 leaves the type alone and does not select the
    // opposite polarity. Both keywords write the same field, so the one applied last with a set
    // flag decides.
    if (v->iValue & 1) m->JFETtype = Polarity;
    return OK;
}

// The ids are not in row order. "ic" names no given bit because its setter marks one or two bits
// by the length of the vector, and "off" is nothing but its bit in the flag byte.
constexpr P kInstanceDefs[] = {
    P::B("off", 5, JFET_OFF),
    P::Sp("ic", 4, IF_REALVEC, 0, SetIc),
    P::R("area", 1, &sJFETinstance::JFETarea, JFET_AREA_GIVEN),
    P::R("ic-vds", 2, &sJFETinstance::JFETicVDS, JFET_ICVDS_GIVEN),
    P::R("ic-vgs", 3, &sJFETinstance::JFETicVGS, JFET_ICVGS_GIVEN),
    P::C("temp", 6, &sJFETinstance::JFETtemp, JFET_TEMP_GIVEN),
    P::R("m", 7, &sJFETinstance::JFETm, JFET_M_GIVEN),
};

// Rows count names, not ids: vt0 and vto, tnom and t_measured, and m and mj share an id, a field
// and a given bit in pairs, so 34 rows cover 31 ids. Here "m" is the exponent of the gate
// junctions, while the instance's "m" is the device multiplier.
constexpr M kModelDefs[] = {
    M::Sp("njf", 111, IF_FLAG, JFET_MOD_NJF, SetType<1>),
    M::Sp("pjf", 112, IF_FLAG, JFET_MOD_PJF, SetType<-1>),
    M::R("vt0", 101, &sJFETmodel::JFETthreshold, JFET_MOD_VTO),
    M::R("vto", 101, &sJFETmodel::JFETthreshold, JFET_MOD_VTO),
    M::R("beta", 102, &sJFETmodel::JFETbeta, JFET_MOD_BETA),
    M::R("lambda", 103, &sJFETmodel::JFETlModulation, JFET_MOD_LAMBDA),
    M::R("rd", 104, &sJFETmodel::JFETdrainResist, JFET_MOD_RD),
    M::R("rs", 105, &sJFETmodel::JFETsourceResist, JFET_MOD_RS),
    M::R("cgs", 106, &sJFETmodel::JFETcapGS, JFET_MOD_CGS),
    M::R("cgd", 107, &sJFETmodel::JFETcapGD, JFET_MOD_CGD),
    M::R("pb", 108, &sJFETmodel::JFETgatePot, JFET_MOD_PB),
    M::R("is", 109, &sJFETmodel::JFETgateSatCur, JFET_MOD_IS),
    M::R("fc", 110, &sJFETmodel::JFETdepletionCapCoeff, JFET_MOD_FC),
    M::R("b", 119, &sJFETmodel::JFETb, JFET_MOD_B),
    M::C("tnom", 113, &sJFETmodel::JFETtnom, JFET_MOD_TNOM),
    M::C("t_measured", 113, &sJFETmodel::JFETtnom, JFET_MOD_TNOM),
    M::C("t_abs", 114, &sJFETmodel::JFETtabs, JFET_MOD_TABS),
    M::R("t_rel_local", 115, &sJFETmodel::JFETtrelLocal, JFET_MOD_TRELLOCAL),
    M::R("t_rel_gobal", 116, &sJFETmodel::JFETtrelGlobal, JFET_MOD_TRELGLOBAL),
    M::R("kf", 117, &sJFETmodel::JFETfNcoef, JFET_MOD_KF),
    M::R("af", 118, &sJFETmodel::JFETfNexp, JFET_MOD_AF),
    M::R("betatce", 120, &sJFETmodel::JFETbetaTce, JFET_MOD_BETATCE),
    M::R("vtotc", 121, &sJFETmodel::JFETvtoTc, JFET_MOD_VTOTC),
    M::R("n", 123, &sJFETmodel::JFETn, JFET_MOD_N),
    M::R("isr", 122, &sJFETmodel::JFETisr, JFET_MOD_ISR),
    M::R("nr", 124, &sJFETmodel::JFETnr, JFET_MOD_NR),
    M::R("alpha", 125, &sJFETmodel::JFETalpha, JFET_MOD_ALPHA),
    M::R("vk", 126, &sJFETmodel::JFETvk, JFET_MOD_VK),
    M::R("m", 127, &sJFETmodel::JFETmj, JFET_MOD_M),
    M::R("mj", 127, &sJFETmodel::JFETmj, JFET_MOD_M),
    M::R("xti", 128, &sJFETmodel::JFETxti, JFET_MOD_XTI),
    M::Dis("mfg", 131),
    M::I("nlev", 129, &sJFETmodel::JFETnlev, JFET_MOD_NLEV),
    M::R("gdsnoi", 130, &sJFETmodel::JFETgdsnoi, JFET_MOD_GDSNOI),
};

// The header declares the public arrays with these counts, so a row added or removed must change
// the constant there as well or the build stops here.
static_assert(std::size(kInstanceDefs) == kJFETnumParms);
static_assert(std::size(kModelDefs) == kJFETnumModParms);

// The last argument is the member that collects the given bits; its type must be wide enough for
// the largest mask used in the rows.
const sDEVparmTable<sJFETinstance, uint8_t> kInstanceParms{kInstanceDefs, kJFETnumParms,
                                                           &sJFETinstance::JFETflags};
const sDEVparmTable<sJFETmodel, uint32_t> kModelParms{kModelDefs, kJFETnumModParms,
                                                      &sJFETmodel::JFETgiven};

}  // namespace

// Both public tables are derived from the rows the setters use, so a name and its id cannot drift
// apart between the two.
const std::array<sIFparm, kJFETnumParms> JFETpTable = DEVparserTable(kInstanceDefs);
const std::array<sIFparm, kJFETnumModParms> JFETmPTable = DEVparserTable(kModelDefs);

int JFETparam(int id, uIFvalue* value, sGENinstance* inst) {
    // The cast is unchecked: the instance must belong to this family.
    return kInstanceParms.Set(static_cast<sJFETinstance*>(inst), id, value);
}

int JFETmParam(int id, uIFvalue* value, sGENmodel* model) {
    return kModelParms.Set(static_cast<sJFETmodel*>(model), id, value);
}

// The model list is not looked at, so the answer is the same for an empty one.
bool JFETnonlinear(sGENmodel*) { return true; }

}  // namespace SPICE_NS
