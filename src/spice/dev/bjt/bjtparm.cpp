// Bipolar transistor parameter tables and setters.
#include "spice/precision.h"

#include "spice/dev/bjt/bjtdefs.h"

#include <cmath>
#include <cstdlib>

namespace SPICE_NS {

namespace {

using P = sDEVparmDef<sBJTinstance>;
using M = sDEVparmDef<sBJTmodel>;

// One value sets icvbe, two set icvbe and icvce; the vector is taken over and freed.
int SetIc(sBJTinstance* q, uIFvalue* v) {
    // The pairs follow the order of the values in the vector, so an "ic" of 0.7, 5 gives icvbe 0.7
    // and icvce 5. Each carries the same flag bit as its scalar keyword in kInstanceDefs, so later
    // code cannot tell which form was used.
    static constexpr std::pair<Real sBJTinstance::*, uint32_t> kIc[] = {
        {&sBJTinstance::BJTicvbe, BJT_ICVBE_GIVEN}, {&sBJTinstance::BJTicvce, BJT_ICVCE_GIVEN}};
    return DEVtakeIcVector(q, v, &sBJTinstance::BJTflags, kIc);
}

// The keyword alone selects the kind; the value is not read. Both fields are written every time,
// so the last keyword wins completely: "lpnp" followed by "npn" leaves type 1 and lateral 0, with
// nothing left over from the first.
template <int Polarity, int Lateral>
int SetKind(sBJTmodel* m, uIFvalue*) {
    m->BJTtype = Polarity;
    m->BJTlateral = Lateral;
    return OK;
}

// Zero, negative and NaN values are dropped without an error: the call still returns OK, and the
// earlier value and its given bit stay. With cjs=2e-12 followed by ccs=0, the model keeps 2e-12,
// because both keywords come here.
int SetCjs(sBJTmodel* m, uIFvalue* v) {
    if (v->rValue > 0.0) {
        m->BJTcjs = v->rValue;
        m->BJTgiven |= BJT_MOD_CJS;
    }
    return OK;
}
int AskCjs(const sBJTmodel* m, uIFvalue* v) {
    v->rValue = m->BJTcjs;
    return OK;
}

// The breakdown voltage is kept as a magnitude, so -5 and 5 both store 5, and AskBvbe reports 5
// for either. No given bit is recorded.
int SetBvbe(sBJTmodel* m, uIFvalue* v) {
    m->BJTbvbe = std::fabs(v->rValue);
    return OK;
}
int AskBvbe(const sBJTmodel* m, uIFvalue* v) {
    v->rValue = m->BJTbvbe;
    return OK;
}

// Out-of-range selectors are clamped to 0..2 instead of being rejected: -1 becomes 0 and 7 becomes
// 2. AskExtsub therefore returns the clamped number, not the one that was passed in.
int SetExtsub(sBJTmodel* m, uIFvalue* v) {
    const int e = v->iValue;
    m->BJTextsub = e < 0 ? 0 : (e > 2 ? 2 : e);
    return OK;
}
int AskExtsub(const sBJTmodel* m, uIFvalue* v) {
    v->iValue = m->BJTextsub;
    return OK;
}

// Two levels of bits are kept. Bit, in BJTpnp.given, tells PPmodelSetup not to overwrite the field
// with its default. BJT_MOD_PNP, in the model's own word, asks for the parasitic device at all,
// and PPmodelSetup returns at once without it. A Bit of 0 records nothing about the field but
// still requests the device, so p_ikf alone is enough to switch it on.
template <Real sBJTpnpParms::*Field, uint32_t Bit>
int SetPnp(sBJTmodel* m, uIFvalue* v) {
    m->BJTpnp.*Field = v->rValue;
    m->BJTpnp.given |= Bit;
    m->BJTgiven |= BJT_MOD_PNP;
    return OK;
}
// The same bookkeeping as SetPnp, written out because renode is read from iValue and SetPnp
// accepts only pointers to Real members.
int SetRenode(sBJTmodel* m, uIFvalue* v) {
    m->BJTpnp.renode = v->iValue;
    m->BJTpnp.given |= PP_RENODE;
    m->BJTgiven |= BJT_MOD_PNP;
    return OK;
}
int AskRenode(const sBJTmodel* m, uIFvalue* v) {
    v->iValue = m->BJTpnp.renode;
    return OK;
}
// This returns what the field holds now, which after PPmodelSetup may be a default or a scaled
// value: p_isc=2 with p_is=1e-16 reads back as 2e-16.
template <Real sBJTpnpParms::*Field>
int AskPnp(const sBJTmodel* m, uIFvalue* v) {
    v->rValue = m->BJTpnp.*Field;
    return OK;
}

// Naming the field once ties the setter and the getter of a row to the same member. Pass a bit of
// 0 for a parameter that has no default to protect in PPmodelSetup.
#define BJT_PNP(key, id, field, bit) \
    M::Sp(key, id, IF_REAL, 0, SetPnp<&sBJTpnpParms::field, bit>, AskPnp<&sBJTpnpParms::field>)

// Ids need not follow row order: "area" is 1 but stands fourth. "ic" writes the same members as
// "icvbe" and "icvce", so whichever is set last takes effect.
constexpr P kInstanceDefs[] = {
    P::B("off", 2, BJT_OFF),
    P::R("icvbe", 3, &sBJTinstance::BJTicvbe, BJT_ICVBE_GIVEN),
    P::R("icvce", 4, &sBJTinstance::BJTicvce, BJT_ICVCE_GIVEN),
    P::R("area", 1, &sBJTinstance::BJTarea, BJT_AREA_GIVEN),
    P::Sp("ic", 5, IF_REALVEC, 0, SetIc),
    P::R("m", 7, &sBJTinstance::BJTm, BJT_M_GIVEN),
    P::C("temp", 6, &sBJTinstance::BJTtemp, BJT_TEMP_GIVEN),
};

// Aliases are separate rows sharing one id, such as "vaf" and "va" with 108, or "tnom" and
// "t_measured" with 147. BJTmParam receives only the id, so rows with the same id must agree on
// member, bit and handlers. A last argument of 0 means no given bit is kept, so later code can
// judge such a parameter only by its value. Ids are not in row order either; before adding a row,
// search the whole table for a free one.
constexpr M kModelDefs[] = {
    M::Sp("npn", 101, IF_FLAG, 0, SetKind<1, 0>),
    M::Sp("pnp", 102, IF_FLAG, 0, SetKind<-1, 0>),
    M::Sp("lpnp", 103, IF_FLAG, 0, SetKind<-1, 1>),
    M::Sp("lnpn", 104, IF_FLAG, 0, SetKind<1, 1>),
    M::R("is", 105, &sBJTmodel::BJTis, BJT_MOD_IS),
    M::R("bf", 106, &sBJTmodel::BJTbf, BJT_MOD_BF),
    M::R("nf", 107, &sBJTmodel::BJTnf, BJT_MOD_NF),
    M::R("vaf", 108, &sBJTmodel::BJTvaf, 0),
    M::R("va", 108, &sBJTmodel::BJTvaf, 0),
    M::R("tvaf1", 109, &sBJTmodel::BJTtvaf1, 0),
    M::R("tvaf2", 110, &sBJTmodel::BJTtvaf2, 0),
    M::R("ikf", 111, &sBJTmodel::BJTikf, 0),
    M::R("tikf1", 184, &sBJTmodel::BJTtikf1, 0),
    M::R("tikf2", 185, &sBJTmodel::BJTtikf2, 0),
    M::R("ik", 111, &sBJTmodel::BJTikf, 0),
    M::R("ise", 112, &sBJTmodel::BJTise, BJT_MOD_ISE),
    M::R("c2", 112, &sBJTmodel::BJTise, BJT_MOD_ISE),
    M::R("ne", 113, &sBJTmodel::BJTne, BJT_MOD_NE),
    M::R("br", 114, &sBJTmodel::BJTbr, BJT_MOD_BR),
    M::R("nr", 115, &sBJTmodel::BJTnr, BJT_MOD_NR),
    M::R("nk", 162, &sBJTmodel::BJTnk, BJT_MOD_NK),
    M::R("var", 116, &sBJTmodel::BJTvar, 0),
    M::R("tvar1", 117, &sBJTmodel::BJTtvar1, 0),
    M::R("tvar2", 118, &sBJTmodel::BJTtvar2, 0),
    M::R("vb", 116, &sBJTmodel::BJTvar, 0),
    M::R("ikr", 119, &sBJTmodel::BJTikr, BJT_MOD_IKR),
    M::R("isc", 120, &sBJTmodel::BJTisc, BJT_MOD_ISC),
    M::R("c4", 120, &sBJTmodel::BJTisc, BJT_MOD_ISC),
    M::R("nc", 121, &sBJTmodel::BJTnc, BJT_MOD_NC),
    M::R("rb", 122, &sBJTmodel::BJTrb, BJT_MOD_RB),
    M::R("irb", 123, &sBJTmodel::BJTirb, BJT_MOD_IRB),
    M::R("rbm", 124, &sBJTmodel::BJTrbm, BJT_MOD_RBM),
    M::R("re", 125, &sBJTmodel::BJTre, BJT_MOD_RE),
    M::R("rc", 126, &sBJTmodel::BJTrc, BJT_MOD_RC),
    M::R("cje", 127, &sBJTmodel::BJTcje, BJT_MOD_CJE),
    M::R("vje", 128, &sBJTmodel::BJTvje, BJT_MOD_VJE),
    M::R("pe", 128, &sBJTmodel::BJTvje, BJT_MOD_VJE),
    M::R("mje", 129, &sBJTmodel::BJTmje, BJT_MOD_MJE),
    M::R("me", 129, &sBJTmodel::BJTmje, BJT_MOD_MJE),
    M::R("tf", 130, &sBJTmodel::BJTtf, BJT_MOD_TF),
    M::R("xtf", 131, &sBJTmodel::BJTxtf, BJT_MOD_XTF),
    M::R("vtf", 132, &sBJTmodel::BJTvtf, BJT_MOD_VTF),
    M::R("itf", 133, &sBJTmodel::BJTitf, BJT_MOD_ITF),
    M::R("ptf", 134, &sBJTmodel::BJTptf, BJT_MOD_PTF),
    M::R("cjc", 135, &sBJTmodel::BJTcjc, BJT_MOD_CJC),
    M::R("vjc", 136, &sBJTmodel::BJTvjc, BJT_MOD_VJC),
    M::R("pc", 136, &sBJTmodel::BJTvjc, BJT_MOD_VJC),
    M::R("mjc", 137, &sBJTmodel::BJTmjc, BJT_MOD_MJC),
    M::R("mc", 137, &sBJTmodel::BJTmjc, BJT_MOD_MJC),
    M::R("xcjc", 138, &sBJTmodel::BJTxcjc, BJT_MOD_XCJC),
    M::R("tr", 139, &sBJTmodel::BJTtr, BJT_MOD_TR),
    M::Sp("cjs", 140, IF_REAL, 0, SetCjs, AskCjs),
    M::Sp("ccs", 140, IF_REAL, 0, SetCjs, AskCjs),
    M::R("vjs", 141, &sBJTmodel::BJTvjs, BJT_MOD_VJS),
    M::R("ps", 141, &sBJTmodel::BJTvjs, BJT_MOD_VJS),
    M::R("mjs", 142, &sBJTmodel::BJTmjs, BJT_MOD_MJS),
    M::R("ms", 142, &sBJTmodel::BJTmjs, BJT_MOD_MJS),
    M::R("xtb", 143, &sBJTmodel::BJTxtb, BJT_MOD_XTB),
    M::R("eg", 144, &sBJTmodel::BJTeg, BJT_MOD_EG),
    M::R("xti", 145, &sBJTmodel::BJTxti, BJT_MOD_XTI),
    M::R("pt", 145, &sBJTmodel::BJTxti, BJT_MOD_XTI),
    M::R("fc", 146, &sBJTmodel::BJTfc, BJT_MOD_FC),
    M::C("tnom", 147, &sBJTmodel::BJTtnom, BJT_MOD_TNOM),
    M::R("kf", 149, &sBJTmodel::BJTkf, BJT_MOD_KF),
    M::R("af", 148, &sBJTmodel::BJTaf, BJT_MOD_AF),
    M::I("subs", 158, &sBJTmodel::BJTsubs, 0),
    M::R("tre1", 150, &sBJTmodel::BJTtre1, 0),
    M::R("tre2", 151, &sBJTmodel::BJTtre2, 0),
    M::R("trb1", 152, &sBJTmodel::BJTtrb1, 0),
    M::R("trb2", 153, &sBJTmodel::BJTtrb2, 0),
    M::R("trc1", 154, &sBJTmodel::BJTtrc1, 0),
    M::R("trc2", 155, &sBJTmodel::BJTtrc2, 0),
    M::R("trm1", 156, &sBJTmodel::BJTtrm1, 0),
    M::R("trbm1", 156, &sBJTmodel::BJTtrm1, 0),
    M::R("trm2", 157, &sBJTmodel::BJTtrm2, 0),
    M::R("trbm2", 157, &sBJTmodel::BJTtrm2, 0),
    M::R("iss", 163, &sBJTmodel::BJTiss, BJT_MOD_ISS),
    M::R("ns", 164, &sBJTmodel::BJTns, BJT_MOD_NS),
    M::R("xcjc2", 165, &sBJTmodel::BJTxcjc2, BJT_MOD_XCJC2),
    M::R("xcjs", 166, &sBJTmodel::BJTxcjs, BJT_MOD_XCJS),
    M::R("cn", 167, &sBJTmodel::BJTcn, BJT_MOD_CN),
    M::R("d", 168, &sBJTmodel::BJTd, BJT_MOD_D),
    M::R("gamma", 169, &sBJTmodel::BJTgamma, BJT_MOD_GAMMA),
    M::R("qco", 170, &sBJTmodel::BJTqco, BJT_MOD_QCO),
    M::I("quasimod", 171, &sBJTmodel::BJTquasimod, BJT_MOD_QUASIMOD),
    M::R("rco", 172, &sBJTmodel::BJTrco, BJT_MOD_RCO),
    M::R("vg", 173, &sBJTmodel::BJTvg, BJT_MOD_VG),
    M::R("vo", 174, &sBJTmodel::BJTvo, BJT_MOD_VO),
    M::C("t_measured", 147, &sBJTmodel::BJTtnom, BJT_MOD_TNOM),
    M::C("t_abs", 175, &sBJTmodel::BJTtabs, BJT_MOD_TABS),
    M::R("t_rel_local", 176, &sBJTmodel::BJTtrelLocal, BJT_MOD_TRELLOCAL),
    M::R("t_rel_gobal", 177, &sBJTmodel::BJTtrelGlobal, BJT_MOD_TRELGLOBAL),
    M::R("vceo", 159, &sBJTmodel::BJTvceo, 0),
    M::R("icrating", 160, &sBJTmodel::BJTicrating, 0),
    M::Dis("mfg", 161),
    M::R("ibc", 178, &sBJTmodel::BJTibc, BJT_MOD_IBC),
    M::R("ibe", 179, &sBJTmodel::BJTibe, BJT_MOD_IBE),
    M::R("bvcbo", 180, &sBJTmodel::BJTbvcbo, 0),
    M::R("nbvcbo", 181, &sBJTmodel::BJTnbvcbo, 0),
    M::R("tbvcbo1", 182, &sBJTmodel::BJTtbvcbo1, 0),
    M::R("tbvcbo2", 183, &sBJTmodel::BJTtbvcbo2, 0),
    M::Sp("bvbe", 186, IF_REAL, 0, SetBvbe, AskBvbe),
    M::R("ibvbe", 187, &sBJTmodel::BJTibvbe, 0),
    M::R("nbvbe", 188, &sBJTmodel::BJTnbvbe, 0),
    M::Sp("extsub", 189, IF_INTEGER, 0, SetExtsub, AskExtsub),
    M::B("noiseless", 190, BJT_MOD_NOISELESS),
    BJT_PNP("p_is", 191, is, PP_IS),
    BJT_PNP("p_bf", 192, bf, PP_BF),
    BJT_PNP("p_nf", 193, nf, PP_NF),
    BJT_PNP("p_vaf", 194, vaf, PP_VAF),
    BJT_PNP("p_ikf", 195, ikf, 0),
    BJT_PNP("p_tikf1", 196, tikf1, 0),
    BJT_PNP("p_tikf2", 197, tikf2, 0),
    BJT_PNP("p_isc", 198, isc, PP_ISC),
    BJT_PNP("p_nc", 199, nc, PP_NC),
    BJT_PNP("p_xtb", 200, xtb, PP_XTB),
    BJT_PNP("p_eg", 201, eg, PP_EG),
    BJT_PNP("p_xti", 202, xti, PP_XTI),
    M::Sp("p_renode", 203, IF_INTEGER, 0, SetRenode, AskRenode),
};

#undef BJT_PNP

// The counts size the public arrays and are also passed as the lengths of the tables below, so a
// row added or removed without changing its constant must stop the build. Alias rows count too.
static_assert(std::size(kInstanceDefs) == kBJTnumParms);
static_assert(std::size(kModelDefs) == kBJTnumModParms);

// Each table is told which word holds the given bits. The instance word has 32 bits and the model
// word 64, so model bits may lie above bit 31 and must not pass through a 32-bit variable.
const sDEVparmTable<sBJTinstance, uint32_t> kInstanceParms{kInstanceDefs, kBJTnumParms,
                                                           &sBJTinstance::BJTflags};
const sDEVparmTable<sBJTmodel, uint64_t> kModelParms{kModelDefs, kBJTnumModParms,
                                                     &sBJTmodel::BJTgiven};

}  // namespace

// Both public tables are derived from the rows that drive the setters, so a keyword is added or
// changed in one place only.
const std::array<sIFparm, kBJTnumParms> BJTpTable = DEVparserTable(kInstanceDefs);
const std::array<sIFparm, kBJTnumModParms> BJTmPTable = DEVparserTable(kModelDefs);

// A parameter change forgets what the loads kept of their junctions and constants.
int BJTparam(int id, uIFvalue* value, sGENinstance* inst) {
    auto* q = static_cast<sBJTinstance*>(inst);
    // Cleared before the id is looked up, so even a call that Set turns down costs a recomputation
    // but cannot leave old results in use.
    q->BJTjunctions.kept = false;
    q->BJTscaled.valid = false;
    return kInstanceParms.Set(q, id, value);
}

// Instances cache values derived from the model, so one model change must invalidate each instance
// on this model's list. A model without instances skips the loop and is still updated.
int BJTmParam(int id, uIFvalue* value, sGENmodel* model) {
    for (sGENinstance* q = model->GENinstances; q; q = q->GENnextInstance) {
        static_cast<sBJTinstance*>(q)->BJTjunctions.kept = false;
        static_cast<sBJTinstance*>(q)->BJTscaled.valid = false;
    }
    return kModelParms.Set(static_cast<sBJTmodel*>(model), id, value);
}

// The junction currents are exponential in voltage whatever the parameters, so the model is not
// consulted.
bool BJTnonlinear(sGENmodel*) { return true; }

}  // namespace SPICE_NS
