// Diode parameter tables and setters.
#include "spice/precision.h"

#include "spice/dev/dio/diodefs.h"
#include "foundation/miscutil.h"

#include <cmath>
#include <cstdlib>

namespace SPICE_NS {

namespace {

using P = sDEVparmDef<sDIOinstance>;
using M = sDEVparmDef<sDIOmodel>;

// The magnitude is kept, so cards that write the breakdown current as -1e-3 or 1e-3 both store
// 0.001. The setter does not touch the given flags itself; DIOsetup puts 1e-10 here unless
// DIO_MOD_IBV is set.
int SetIbv(sDIOmodel* m, uIFvalue* v) {
    m->DIOibv = std::fabs(v->rValue);
    return OK;
}

// Returns the stored magnitude, so a sign entered on the card does not come back.
int AskIbv(const sDIOmodel* m, uIFvalue* v) {
    v->rValue = m->DIOibv;
    return OK;
}

// The kind of diode from the "type" text; the text is freed.
int SetType(sDIOmodel* m, uIFvalue* v) {
    // A null text is compared as an empty one, so cieq and IsSiliconDiode get a real string. Text
    // that matches no kind leaves DIOtypeCode as it was and still returns OK, so an unknown type
    // does not reject the card.
    const char* text = v->sValue ? v->sValue : "";
    if (cieq(text, "zener"))
        m->DIOtypeCode = DIO_KIND_ZENER;
    else if (IsSiliconDiode(text))
        m->DIOtypeCode = DIO_KIND_SILICON;
    else if (cieq(text, "Schottky"))
        m->DIOtypeCode = DIO_KIND_SCHOTTKY;
    else if (cieq(text, "LED"))
        m->DIOtypeCode = DIO_KIND_LED;
    else if (cieq(text, "TVS"))
        m->DIOtypeCode = DIO_KIND_TVS;
    // This function takes over the string, which must therefore come from malloc. The pointer is
    // cleared so that the caller's value cannot be read or freed a second time; text dangles from
    // here on.
    std::free(v->sValue);
    v->sValue = nullptr;
    return OK;
}

// The names m, mfact and mfactor share id 13, one field and one flag, so they are aliases and the
// last one set wins. The perimeter has no flag: DIOsetup tests its value instead and takes the
// model's perimeter when it is zero or negative.
constexpr P kInstanceDefs[] = {
    P::B("off", 3, DIO_OFF),
    P::C("temp", 10, &sDIOinstance::DIOtemp, DIO_TEMP_GIVEN),
    P::R("ic", 2, &sDIOinstance::DIOic, DIO_IC_GIVEN),
    P::R("area", 1, &sDIOinstance::DIOarea, DIO_AREA_GIVEN),
    P::R("rpar", 12, &sDIOinstance::DIOrpar, DIO_RPAR_GIVEN),
    P::R("m", 13, &sDIOinstance::DIOm, DIO_M_GIVEN),
    P::R("mfact", 13, &sDIOinstance::DIOm, DIO_M_GIVEN),
    P::R("mfactor", 13, &sDIOinstance::DIOm, DIO_M_GIVEN),
    P::R("n", 14, &sDIOinstance::DIOn, DIO_N_GIVEN),
    P::R("perim", 15, &sDIOinstance::DIOperim, 0),
};

// Rows with the same id are aliases (tnom and t_measured, cjo and cj0, m and mj) and must keep the
// same field and flag. A row with flag 0 leaves no trace of having been given, so later code can
// only judge the value: DIOsetup turns mjsw=0 into 0.33 just as if it were absent.
constexpr M kModelDefs[] = {
    M::R("is", 101, &sDIOmodel::DIOis, DIO_MOD_IS),
    M::R("leakage", 141, &sDIOmodel::DIOleakage, DIO_MOD_LEAKAGE),
    M::R("ron", 102, &sDIOmodel::DIOron, DIO_MOD_RON),
    M::R("roff", 103, &sDIOmodel::DIOroff, DIO_MOD_ROFF),
    M::R("vfwd", 104, &sDIOmodel::DIOvfwd, DIO_MOD_VFWD),
    M::R("vrev", 105, &sDIOmodel::DIOvrev, DIO_MOD_VREV),
    M::R("rrev", 106, &sDIOmodel::DIOrrev, DIO_MOD_RREV),
    M::C("tnom", 119, &sDIOmodel::DIOtnom, DIO_MOD_TNOM),
    M::C("t_measured", 119, &sDIOmodel::DIOtnom, DIO_MOD_TNOM),
    M::C("t_abs", 120, &sDIOmodel::DIOtabs, DIO_MOD_TABS),
    M::R("t_rel_local", 121, &sDIOmodel::DIOtrelLocal, DIO_MOD_TRELLOCAL),
    M::R("t_rel_gobal", 122, &sDIOmodel::DIOtrelGlobal, DIO_MOD_TRELGLOBAL),
    M::R("rs", 107, &sDIOmodel::DIOrs, DIO_MOD_RS),
    M::R("n", 108, &sDIOmodel::DIOnEmit, DIO_MOD_N),
    M::R("tt", 109, &sDIOmodel::DIOtt, DIO_MOD_TT),
    M::R("cjo", 110, &sDIOmodel::DIOcjo, DIO_MOD_CJO),
    M::R("cj0", 110, &sDIOmodel::DIOcjo, DIO_MOD_CJO),
    M::R("vj", 111, &sDIOmodel::DIOvj, DIO_MOD_VJ),
    M::R("m", 112, &sDIOmodel::DIOmj, DIO_MOD_M),
    M::R("mj", 112, &sDIOmodel::DIOmj, DIO_MOD_M),
    M::R("eg", 113, &sDIOmodel::DIOeg, DIO_MOD_EG),
    M::R("xti", 114, &sDIOmodel::DIOxti, DIO_MOD_XTI),
    M::R("kf", 123, &sDIOmodel::DIOkf, DIO_MOD_KF),
    M::R("af", 124, &sDIOmodel::DIOaf, DIO_MOD_AF),
    M::R("fc", 115, &sDIOmodel::DIOfc, DIO_MOD_FC),
    M::R("bv", 116, &sDIOmodel::DIObv, DIO_MOD_BV),
    M::Sp("ibv", 117, IF_REAL, DIO_MOD_IBV, SetIbv, AskIbv),
    M::Ign("d", 118, IF_FLAG),
    M::R("isr", 125, &sDIOmodel::DIOisr, DIO_MOD_ISR),
    M::R("nr", 126, &sDIOmodel::DIOnr, DIO_MOD_NR),
    M::R("ikf", 127, &sDIOmodel::DIOikf, DIO_MOD_IKF),
    M::R("nbv", 128, &sDIOmodel::DIOnbv, DIO_MOD_NBV),
    M::R("ibvl", 142, &sDIOmodel::DIOibvl, DIO_MOD_IBVL),
    M::R("nbvl", 143, &sDIOmodel::DIOnbvl, DIO_MOD_NBVL),
    M::R("tbv1", 129, &sDIOmodel::DIOtbv1, DIO_MOD_TBV1),
    M::R("tbv2", 130, &sDIOmodel::DIOtbv2, DIO_MOD_TBV2),
    M::R("tikf", 131, &sDIOmodel::DIOtikf, DIO_MOD_TIKF),
    M::R("trs1", 132, &sDIOmodel::DIOtrs1, DIO_MOD_TRS1),
    M::R("trs2", 133, &sDIOmodel::DIOtrs2, DIO_MOD_TRS2),
    M::R("vpk", 134, &sDIOmodel::DIOvpk, 0),
    M::R("ipk", 135, &sDIOmodel::DIOipk, 0),
    M::R("iave", 136, &sDIOmodel::DIOiave, 0),
    M::R("irms", 137, &sDIOmodel::DIOirms, 0),
    M::R("diss", 138, &sDIOmodel::DIOdiss, 0),
    M::Dis("mfg", 139),
    M::Sp("type", 140, IF_STRING, 0, SetType),
    M::B("noiseless", 144, DIO_MOD_NOISELESS),
    M::R("ilimit", 145, &sDIOmodel::DIOilimit, 0),
    M::R("revilimit", 146, &sDIOmodel::DIOrevilimit, 0),
    M::R("epsilon", 167, &sDIOmodel::DIOepsilon, 0),
    M::R("revepsilon", 168, &sDIOmodel::DIOrevepsilon, 0),
    M::R("vp", 169, &sDIOmodel::DIOvp, 0),
    M::R("perim", 170, &sDIOmodel::DIOperim, 0),
    M::R("isw", 171, &sDIOmodel::DIOisw, 0),
    M::R("ns", 172, &sDIOmodel::DIOns, 0),
    M::R("rsw", 173, &sDIOmodel::DIOrsw, 0),
    M::R("cjsw", 174, &sDIOmodel::DIOcjsw, 0),
    M::R("vjsw", 175, &sDIOmodel::DIOvjsw, 0),
    M::R("mjsw", 176, &sDIOmodel::DIOmjsw, 0),
    M::R("fcs", 177, &sDIOmodel::DIOfcs, 0),
};

// The counts come from the header and also size the exported tables, so a row added or removed
// here must change its count too, or the build stops.
static_assert(std::size(kInstanceDefs) == kDIOnumParms);
static_assert(std::size(kModelDefs) == kDIOnumModParms);

const sDEVparmTable<sDIOinstance, uint32_t> kInstanceParms{kInstanceDefs, kDIOnumParms,
                                                           &sDIOinstance::DIOflags};
// The rows name 36 different flags, more than 32 single bits can hold, hence the 64-bit word where
// the instances use 32.
const sDEVparmTable<sDIOmodel, uint64_t> kModelParms{kModelDefs, kDIOnumModParms,
                                                     &sDIOmodel::DIOgiven};

}  // namespace

// Built from the same rows the setters use, so the ids the parser hands out and the ids DIOparam
// and DIOmParam accept cannot drift apart.
const std::array<sIFparm, kDIOnumParms> DIOpTable = DEVparserTable(kInstanceDefs);
const std::array<sIFparm, kDIOnumModParms> DIOmPTable = DEVparserTable(kModelDefs);

// The change is announced before the write and whatever Set returns. The cast is unchecked: inst
// must be a diode instance.
int DIOparam(int id, uIFvalue* value, sGENinstance* inst) {
    DIOchanged();
    return kInstanceParms.Set(static_cast<sDIOinstance*>(inst), id, value);
}

// Only stores the value as given; defaults, range checks and derived constants wait for DIOsetup
// and DIOtemp, which must run before the new value takes full effect.
int DIOmParam(int id, uIFvalue* value, sGENmodel* model) {
    DIOchanged();
    return kModelParms.Set(static_cast<sDIOmodel*>(model), id, value);
}

// Holds for every model, the ideal mode included, because that mode also changes conductance
// between its off, forward and reverse regions.
bool DIOnonlinear(sGENmodel*) { return true; }

// Four names count as one kind; SetType maps them all to DIO_KIND_SILICON. Null gives false.
bool IsSiliconDiode(const char* text) {
    if (!text) return false;
    return cieq(text, "silicon") || cieq(text, "Rectifier") || cieq(text, "FastRecovery") ||
           cieq(text, "Switching");
}

}  // namespace SPICE_NS
