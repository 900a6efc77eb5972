// Vertical power MOSFET parameter tables and setters.
#include "spice/precision.h"

#include "spice/dev/vdmos/vdmosdefs.h"

#include <cmath>
#include <cstdlib>
#include <iterator>

namespace SPICE_NS {

namespace {

using P = sDEVparmDef<sVDMOS1instance>;
using M = sDEVparmDef<sVDMOS1model>;

// ic: icvds, then icvgs.
int SetIc(sVDMOS1instance* h, uIFvalue* v) {
    // Both fields travel with the flag bit that VDMOS1setup and VDMOS1getic test before replacing
    // the value, so a field and its bit must stay in the same entry.
    static constexpr std::pair<Real sVDMOS1instance::*, uint32_t> kIc[] = {
        {&sVDMOS1instance::icvds, VDMOS_ICVDS_GIVEN},
        {&sVDMOS1instance::icvgs, VDMOS_ICVGS_GIVEN}};
    // A vector of three or more values is reported here, before the call that stores anything. One
    // or two values pass this check.
    if (v->v.numValue > 2) DEVrefuseIcVector(h->GENname, v, "two values (vds, vgs)");
    return DEVtakeIcVector(h, v, &sVDMOS1instance::flags, kIc);
}

// type is a sign factor rather than a label: the convergence test multiplies node voltages by it,
// and the terminal currents multiply cdrain by it. The keyword's value is not read, so the call
// alone sets the polarity.
int SetN(sVDMOS1model* m, uIFvalue*) {
    m->type = 1;
    return OK;
}

// With -1, a p-channel device is computed in the n-channel sense: a gate-source voltage of -3 at
// the nodes becomes 3 in VDMOS1convTest.
int SetP(sVDMOS1model* m, uIFvalue*) {
    m->type = -1;
    return OK;
}

// The double build keeps the breakdown voltage's magnitude; the extended build keeps it as
// given, so a negative value there switches the breakdown current off.
int SetBv(sVDMOS1model* m, uIFvalue* v) {
    // For an input of -30 the double build stores 30 and the extended build stores -30.
    m->bv = Build::kExtended ? v->rValue : std::fabs(v->rValue);
    return OK;
}

// Returns the stored number, so in the double build an input of -30 reads back as 30.
int AskBv(const sVDMOS1model* m, uIFvalue* v) {
    v->rValue = m->bv;
    return OK;
}

// The second column is the id that VDMOS1param receives, and it need not follow the row order: ic
// has id 5 but stands last. icvds and icvgs can be reached by their own names or through ic, with
// the same fields and bits behind both ways.
constexpr P kInstanceDefs[] = {
    P::R("l", 2, &sVDMOS1instance::l, VDMOS_L_GIVEN),
    P::R("w", 1, &sVDMOS1instance::w, VDMOS_W_GIVEN),
    P::R("m", 3, &sVDMOS1instance::m, VDMOS_M_GIVEN),
    P::B("off", 4, VDMOS_OFF),
    P::R("icvds", 6, &sVDMOS1instance::icvds, VDMOS_ICVDS_GIVEN),
    P::R("icvgs", 7, &sVDMOS1instance::icvgs, VDMOS_ICVGS_GIVEN),
    P::C("temp", 8, &sVDMOS1instance::temp, VDMOS_TEMP_GIVEN),
    P::Sp("ic", 5, IF_REALVEC, 0, SetIc),
};

// Rows that share an id are aliases and must agree in field and bit, as vto and vt0 do with 104.
// Rows with 0 for the bit leave no record of having been given, so VDMOS1setup judges nbv, ibv and
// subthres by their value instead. The model's m is the grading exponent mj, unlike the instance's
// m, which is the multiplier.
constexpr M kModelDefs[] = {
    M::R("l", 116, &sVDMOS1model::l, VDM_L),
    M::R("w", 117, &sVDMOS1model::w, VDM_W),
    M::R("rg", 118, &sVDMOS1model::rg, VDM_RG),
    M::R("rds", 120, &sVDMOS1model::rds, VDM_RDS),
    M::R("vto", 104, &sVDMOS1model::vto, VDM_VTO),
    M::R("vt0", 104, &sVDMOS1model::vto, VDM_VTO),
    M::R("kp", 105, &sVDMOS1model::kp, VDM_KP),
    M::R("phi", 106, &sVDMOS1model::phi, VDM_PHI),
    M::R("lambda", 107, &sVDMOS1model::lambda, VDM_LAMBDA),
    M::R("rd", 108, &sVDMOS1model::rd, VDM_RD),
    M::R("rs", 109, &sVDMOS1model::rs, VDM_RS),
    M::R("cgso", 111, &sVDMOS1model::cgso, VDM_CGS),
    M::R("cgs", 111, &sVDMOS1model::cgso, VDM_CGS),
    M::R("cgdmin", 128, &sVDMOS1model::cgdmin, VDM_CGDMIN),
    M::R("cgdmax", 129, &sVDMOS1model::cgdmax, VDM_CGDMAX),
    M::R("a", 130, &sVDMOS1model::a, VDM_A),
    M::R("is", 110, &sVDMOS1model::is, VDM_IS),
    M::R("rb", 119, &sVDMOS1model::rb, VDM_RB),
    M::R("n", 121, &sVDMOS1model::n, VDM_N),
    M::R("cjo", 123, &sVDMOS1model::cjo, VDM_CJO),
    M::R("cj0", 123, &sVDMOS1model::cjo, VDM_CJO),
    M::R("vj", 124, &sVDMOS1model::vj, VDM_VJ),
    M::R("m", 125, &sVDMOS1model::mj, VDM_M),
    M::R("fc", 112, &sVDMOS1model::fc, VDM_FC),
    M::R("tt", 122, &sVDMOS1model::tt, VDM_TT),
    M::R("eg", 126, &sVDMOS1model::eg, VDM_EG),
    M::R("xti", 127, &sVDMOS1model::xti, VDM_XTI),
    M::Ign("vdmos", 101, IF_FLAG),
    M::Sp("nchannel", 102, IF_FLAG, VDM_TYPE, SetN),
    M::Sp("nchan", 102, IF_FLAG, VDM_TYPE, SetN),
    M::Sp("nvdmos", 102, IF_FLAG, VDM_TYPE, SetN),
    M::Sp("pchannel", 103, IF_FLAG, VDM_TYPE, SetP),
    M::Sp("pchan", 103, IF_FLAG, VDM_TYPE, SetP),
    M::Sp("pvdmos", 103, IF_FLAG, VDM_TYPE, SetP),
    M::C("tnom", 113, &sVDMOS1model::tnom, VDM_TNOM),
    M::R("kf", 114, &sVDMOS1model::kf, VDM_KF),
    M::R("af", 115, &sVDMOS1model::af, VDM_AF),
    M::R("vds", 131, &sVDMOS1model::vds, VDM_VDS),
    M::Ign("ron", 132, IF_REAL),
    M::Ign("qg", 133, IF_REAL),
    M::Dis("mfg", 134),
    M::Ign("lmin", 135, IF_REAL),
    M::Ign("lmax", 136, IF_REAL),
    M::Ign("wmin", 137, IF_REAL),
    M::Ign("wmax", 138, IF_REAL),
    M::B("oneway", 139, VDM_ONEWAY),
    M::R("mtriode", 140, &sVDMOS1model::mtriode, VDM_MTRIODE),
    M::R("subthres", 141, &sVDMOS1model::subthres, 0),
    M::R("ksubthres", 142, &sVDMOS1model::ksubthres, 0),
    M::Sp("bv", 143, IF_REAL, 0, SetBv, AskBv),
    M::R("ibv", 144, &sVDMOS1model::ibv, 0),
    M::R("nbv", 145, &sVDMOS1model::nbv, 0),
    M::R("theta", 146, &sVDMOS1model::theta, 0),
};

// The constants also size the exported arrays and the setter tables below, so adding or removing a
// row needs the matching constant changed with it.
static_assert(std::size(kInstanceDefs) == kVDMOS1numParms);
static_assert(std::size(kModelDefs) == kVDMOS1numModParms);

// Binds the rows to the word that holds the instance's given bits; the model table does the same
// with its own word, given.
const sDEVparmTable<sVDMOS1instance, uint32_t> kInstanceParms{
    kInstanceDefs, kVDMOS1numParms, &sVDMOS1instance::flags};
const sDEVparmTable<sVDMOS1model, uint32_t> kModelParms{kModelDefs, kVDMOS1numModParms,
                                                         &sVDMOS1model::given};

}  // namespace

// The parser's arrays are built from the same rows as the setters, so a name and its id cannot
// drift apart between the two.
const std::array<sIFparm, kVDMOS1numParms> VDMOS1pTable = DEVparserTable(kInstanceDefs);
const std::array<sIFparm, kVDMOS1numModParms> VDMOS1mPTable = DEVparserTable(kModelDefs);

// The cast is unchecked: inst has to be an sVDMOS1instance, since the member pointers in the table
// are applied to it.
int VDMOS1param(int id, uIFvalue* value, sGENinstance* inst) {
    return kInstanceParms.Set(static_cast<sVDMOS1instance*>(inst), id, value);
}

int VDMOS1mParam(int id, uIFvalue* value, sGENmodel* model) {
    return kModelParms.Set(static_cast<sVDMOS1model*>(model), id, value);
}

// The answer does not depend on the model, and the argument is not read.
bool VDMOS1nonlinear(sGENmodel*) { return true; }

}  // namespace SPICE_NS
