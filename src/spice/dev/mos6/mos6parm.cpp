// Parameter tables and setters of the level-6 MOSFET.
#include "spice/precision.h"

#include "spice/dev/mos6/mos6defs.h"

#include <cstdlib>
#include <iterator>

namespace SPICE_NS {

namespace {

using P = sDEVparmDef<sMOS6instance>;
using M = sDEVparmDef<sMOS6model>;

// ic: icvds, then icvgs, then icvbs, as many as are given. More than three values are
// marked, and setup refuses the card.
int SetIc(sMOS6instance* h, uIFvalue* v) {
    // The row order fixes which vector element goes where: ic=2,1 puts 2 in icvds and 1 in icvgs.
    // Each row pairs its field with the given bit that MOS6setup and MOS6getic test; a value whose
    // bit is clear is overwritten there.
    static constexpr std::pair<Real sMOS6instance::*, uint32_t> kIc[] = {
        {&sMOS6instance::icvds, MOS6_ICVDS_GIVEN},
        {&sMOS6instance::icvgs, MOS6_ICVGS_GIVEN},
        {&sMOS6instance::icvbs, MOS6_ICVBS_GIVEN}};
    // A vector that is too long is recorded as MOS6_IC_EXCESS in flags, and MOS6setup raises the
    // fatal error, where it can name the instance.
    return DEVtakeIcVectorOrMark(h, v, &sMOS6instance::flags, kIc, uint32_t(MOS6_IC_EXCESS));
}

// The value argument is ignored; the keyword alone decides. The type is used as a sign, +1 here
// and -1 in SetP, multiplying terminal currents and the threshold terms in MOS6temp. Both setters
// overwrite the same field, so the last one called wins.
int SetN(sMOS6model* m, uIFvalue*) {
    m->type = 1;
    return OK;
}
int SetP(sMOS6model* m, uIFvalue*) {
    m->type = -1;
    return OK;
}

// icvds, icvgs and icvbs write the same fields and bits as the elements of ic, so either form
// satisfies the later given tests. The last column is the bit by which setup and temperature code
// tell a card value from a default.
constexpr P kInstanceDefs[] = {
    P::R("l", 1, &sMOS6instance::l, MOS6_L_GIVEN),
    P::R("w", 2, &sMOS6instance::w, MOS6_W_GIVEN),
    P::R("ad", 3, &sMOS6instance::ad, MOS6_AD_GIVEN),
    P::R("as", 4, &sMOS6instance::as, MOS6_AS_GIVEN),
    P::R("pd", 5, &sMOS6instance::pd, MOS6_PD_GIVEN),
    P::R("ps", 6, &sMOS6instance::ps, MOS6_PS_GIVEN),
    P::R("nrd", 7, &sMOS6instance::nrd, MOS6_NRD_GIVEN),
    P::R("nrs", 8, &sMOS6instance::nrs, MOS6_NRS_GIVEN),
    P::B("off", 9, MOS6_OFF),
    P::R("icvds", 10, &sMOS6instance::icvds, MOS6_ICVDS_GIVEN),
    P::R("icvgs", 11, &sMOS6instance::icvgs, MOS6_ICVGS_GIVEN),
    P::R("icvbs", 12, &sMOS6instance::icvbs, MOS6_ICVBS_GIVEN),
    P::C("temp", 13, &sMOS6instance::temp, MOS6_TEMP_GIVEN),
    P::Sp("ic", 14, IF_REALVEC, 0, SetIc),
};

// Alternative spellings (vto and vt0, u0 and uo, tnom and t_measured) repeat the id, the field and
// the bit, so later code cannot tell which was used. tnom and t_abs go through C because MOS6temp
// uses them as absolute temperatures; t_rel_local and t_rel_gobal go through R because it adds
// them as differences.
constexpr M kModelDefs[] = {
    M::R("vto", 101, &sMOS6model::vto, MOS6M_VTO),
    M::R("vt0", 101, &sMOS6model::vto, MOS6M_VTO),
    M::R("kv", 102, &sMOS6model::kv, MOS6M_KV),
    M::R("nv", 103, &sMOS6model::nv, MOS6M_NV),
    M::R("kc", 104, &sMOS6model::kc, MOS6M_KC),
    M::R("nc", 105, &sMOS6model::nc, MOS6M_NC),
    M::R("nvth", 106, &sMOS6model::nvth, MOS6M_NVTH),
    M::R("ps", 107, &sMOS6model::ps, MOS6M_PS),
    M::R("gamma", 108, &sMOS6model::gamma, MOS6M_GAMMA),
    M::R("gamma1", 109, &sMOS6model::gamma1, MOS6M_GAMMA1),
    M::R("sigma", 110, &sMOS6model::sigma, MOS6M_SIGMA),
    M::R("phi", 111, &sMOS6model::phi, MOS6M_PHI),
    M::R("lambda", 112, &sMOS6model::lambda, MOS6M_LAMBDA),
    M::R("lambda0", 113, &sMOS6model::lambda0, MOS6M_LAMBDA0),
    M::R("lambda1", 114, &sMOS6model::lambda1, MOS6M_LAMBDA1),
    M::R("rd", 115, &sMOS6model::rd, MOS6M_RD),
    M::R("rs", 116, &sMOS6model::rs, MOS6M_RS),
    M::R("cbd", 117, &sMOS6model::cbd, MOS6M_CBD),
    M::R("cbs", 118, &sMOS6model::cbs, MOS6M_CBS),
    M::R("is", 119, &sMOS6model::is, MOS6M_IS),
    M::R("pb", 120, &sMOS6model::pb, MOS6M_PB),
    M::R("cgso", 121, &sMOS6model::cgso, MOS6M_CGSO),
    M::R("cgdo", 122, &sMOS6model::cgdo, MOS6M_CGDO),
    M::R("cgbo", 123, &sMOS6model::cgbo, MOS6M_CGBO),
    M::R("rsh", 124, &sMOS6model::rsh, MOS6M_RSH),
    M::R("cj", 125, &sMOS6model::cj, MOS6M_CJ),
    M::R("mj", 126, &sMOS6model::mj, MOS6M_MJ),
    M::R("cjsw", 127, &sMOS6model::cjsw, MOS6M_CJSW),
    M::R("mjsw", 128, &sMOS6model::mjsw, MOS6M_MJSW),
    M::R("js", 129, &sMOS6model::js, MOS6M_JS),
    M::R("ld", 130, &sMOS6model::ld, MOS6M_LD),
    M::R("tox", 131, &sMOS6model::tox, MOS6M_TOX),
    M::R("u0", 132, &sMOS6model::u0, MOS6M_U0),
    M::R("uo", 132, &sMOS6model::u0, MOS6M_U0),
    M::R("fc", 133, &sMOS6model::fc, MOS6M_FC),
    M::Sp("nmos", 134, IF_FLAG, MOS6M_TYPE, SetN),
    M::Sp("pmos", 135, IF_FLAG, MOS6M_TYPE, SetP),
    M::I("tpg", 136, &sMOS6model::tpg, MOS6M_TPG),
    M::R("nsub", 137, &sMOS6model::nsub, MOS6M_NSUB),
    M::R("nss", 138, &sMOS6model::nss, MOS6M_NSS),
    M::C("tnom", 139, &sMOS6model::tnom, MOS6M_TNOM),
    M::C("t_measured", 139, &sMOS6model::tnom, MOS6M_TNOM),
    M::C("t_abs", 140, &sMOS6model::t_abs, MOS6M_TABS),
    M::R("t_rel_local", 141, &sMOS6model::t_rel_local, MOS6M_TRELLOCAL),
    M::R("t_rel_gobal", 142, &sMOS6model::t_rel_gobal, MOS6M_TRELGLOBAL),
    M::Ign("lmin", 143, IF_REAL),
    M::Ign("lmax", 144, IF_REAL),
    M::Ign("wmin", 145, IF_REAL),
    M::Ign("wmax", 146, IF_REAL),
    M::Ign("vds", 147, IF_REAL),
    M::Ign("ron", 148, IF_REAL),
    M::Ign("qg", 149, IF_REAL),
    M::Dis("mfg", 150),
};

// The constants also size the parser arrays and the setter tables below, so a new row needs its
// constant raised too. Aliases count as rows: ids 101 to 150 plus three second spellings make 53
// model rows.
static_assert(std::size(kInstanceDefs) == kMOS6numParms);
static_assert(std::size(kModelDefs) == kMOS6numModParms);

const sDEVparmTable<sMOS6instance, uint32_t> kInstanceParms{kInstanceDefs, kMOS6numParms,
                                                            &sMOS6instance::flags};
// The model's given mask is 64 bits wide, since ids 101 to 133 alone use 33 different bits.
const sDEVparmTable<sMOS6model, uint64_t> kModelParms{kModelDefs, kMOS6numModParms,
                                                      &sMOS6model::given};

}  // namespace

// The parser's tables are built from the same rows as the setters, so a name and its id cannot
// drift apart between parsing and storing.
const std::array<sIFparm, kMOS6numParms> MOS6pTable = DEVparserTable(kInstanceDefs);
const std::array<sIFparm, kMOS6numModParms> MOS6mPTable = DEVparserTable(kModelDefs);

// The cast is unchecked: inst must really be a sMOS6instance, and id one of the ids in
// kInstanceDefs.
int MOS6param(int id, uIFvalue* value, sGENinstance* inst) {
    return kInstanceParms.Set(static_cast<sMOS6instance*>(inst), id, value);
}

int MOS6mParam(int id, uIFvalue* value, sGENmodel* model) {
    return kModelParms.Set(static_cast<sMOS6model*>(model), id, value);
}

bool MOS6nonlinear(sGENmodel*) { return true; }

}  // namespace SPICE_NS
