// Parameter tables and setters of the MOSFET levels 1, 2 and 3.
#include "spice/precision.h"

#include "spice/dev/mos1/mosdefs.h"
#include "spice/shared/log/spicelog.h"

#include <cstdlib>
#include <iterator>

namespace SPICE_NS {

namespace {

using P = sDEVparmDef<sMOSinstance>;
using M = sDEVparmDef<sMOSmodel>;

// ic: icvds, then icvgs, then icvbs, as many as are given. More than three values are
// marked, and setup refuses the card.
int SetIc(sMOSinstance* h, uIFvalue* v) {
    // The order of this list is the order in which the values of ic are dealt out: ic=5,2 puts 5
    // in icvds and 2 in icvgs, and leaves icvbs to its own default. Each entry pairs the field
    // with its given bit, the same bit that the single icvds, icvgs and icvbs rows name, so both
    // spellings leave the same trace.
    static constexpr std::pair<Real sMOSinstance::*, uint32_t> kIc[] = {
        {&sMOSinstance::icvds, MOS_ICVDS_GIVEN},
        {&sMOSinstance::icvgs, MOS_ICVGS_GIVEN},
        {&sMOSinstance::icvbs, MOS_ICVBS_GIVEN}};
    // The excess mark is a bit in MOSgiven rather than an error here. MOSsetup tests MOS_IC_EXCESS
    // and stops the run there with the name of the instance in the message.
    return DEVtakeIcVectorOrMark(h, v, &sMOSinstance::MOSgiven, kIc, uint32_t(MOS_IC_EXCESS));
}

// The value is not read, so naming the keyword is enough and nmos=0 still selects the n-channel
// sign. The sign lands in MOStype, by which the equations multiply voltages and currents. If a
// card holds both nmos and pmos, the setter that runs last decides, because both write the same
// field.
int SetN(sMOSmodel* m, uIFvalue*) {
    m->MOStype = 1;
    return OK;
}
// Counterpart of SetN with the sign -1; the same rules hold.
int SetP(sMOSmodel* m, uIFvalue*) {
    m->MOStype = -1;
    return OK;
}
// Accepts the parameter so that cards carrying it still load, but stores nothing. Its row names 0
// as the given bit, so MOSgiven shows no sign of it either; the log line is the one effect.
int IgnoreUtra(sMOSmodel*, uIFvalue*) {
    QuietSpiceLog("Ignoring MOS2 model parameter UTRA\n");
    return OK;
}
// Answers with an error and changes nothing. Level 3 uses it for xd, alpha and input_delta. The
// first two have model fields of nearly the same name, MOSxd and MOSalpha, which MOStemp derives
// from nsub and which a card therefore cannot set.
int Refuse(sMOSmodel*, uIFvalue*) { return E_BADPARM; }

// A row holds the keyword, the id that the setter receives, the field and the given bit. The ids
// do not follow the order of the rows: w is 1 and l is 2. Neither this macro nor the next ends in
// a comma, so the table that uses them supplies it. The rows are split in two because the off row,
// which differs between levels, stands between them.
#define MOS_INSTANCE_ROWS_A                                              \
    P::R("l", 2, &sMOSinstance::l, MOS_L_GIVEN),                         \
    P::R("w", 1, &sMOSinstance::w, MOS_W_GIVEN),                         \
    P::R("ad", 4, &sMOSinstance::ad, MOS_AD_GIVEN),                      \
    P::R("as", 3, &sMOSinstance::as, MOS_AS_GIVEN),                      \
    P::R("pd", 6, &sMOSinstance::pd, MOS_PD_GIVEN),                      \
    P::R("ps", 5, &sMOSinstance::ps, MOS_PS_GIVEN),                      \
    P::R("nrd", 8, &sMOSinstance::nrd, MOS_NRD_GIVEN),                   \
    P::R("nrs", 7, &sMOSinstance::nrs, MOS_NRS_GIVEN),                   \
    P::R("nrg", 9, &sMOSinstance::nrg, MOS_NRG_GIVEN),                   \
    P::R("nrb", 10, &sMOSinstance::nrb, MOS_NRB_GIVEN),                  \
    P::R("m", 11, &sMOSinstance::m, MOS_M_GIVEN)

// These rows set one initial voltage at a time. Their given bits keep MOSsetup from zeroing the
// field and MOSgetic from replacing it with the voltage of the solution.
#define MOS_INSTANCE_ROWS_B                                              \
    P::R("icvds", 15, &sMOSinstance::icvds, MOS_ICVDS_GIVEN),            \
    P::R("icvgs", 16, &sMOSinstance::icvgs, MOS_ICVGS_GIVEN),            \
    P::R("icvbs", 14, &sMOSinstance::icvbs, MOS_ICVBS_GIVEN)

// The count is 11 + 1 + 3 + 1 + 1 = 17 rows, with the ids 1 to 17 used once each. Level 1 forms
// its off row with P::SB where the other levels use P::B, the one difference from kInstance2. The
// ic row names no given bit of its own, since SetIc is handed the bits of the three fields.
constexpr P kInstance1[] = {
    MOS_INSTANCE_ROWS_A,
    P::SB("off", 12, MOS_OFF),
    MOS_INSTANCE_ROWS_B,
    P::C("temp", 17, &sMOSinstance::temp, MOS_TEMP_GIVEN),
    P::Sp("ic", 13, IF_REALVEC, 0, SetIc),
};
constexpr P kInstance2[] = {
    MOS_INSTANCE_ROWS_A,
    P::B("off", 12, MOS_OFF),
    MOS_INSTANCE_ROWS_B,
    P::C("temp", 17, &sMOSinstance::temp, MOS_TEMP_GIVEN),
    P::Sp("ic", 13, IF_REALVEC, 0, SetIc),
};
// Same rows and ids as kInstance2, with ic before temp. The ids 13 and 17 stay with their
// keywords, so the swap alters the order of the table and not what an id means.
constexpr P kInstance3[] = {
    MOS_INSTANCE_ROWS_A,
    P::B("off", 12, MOS_OFF),
    MOS_INSTANCE_ROWS_B,
    P::Sp("ic", 13, IF_REALVEC, 0, SetIc),
    P::C("temp", 17, &sMOSinstance::temp, MOS_TEMP_GIVEN),
};
// Adding or dropping an instance row means changing kMOSnumParms as well, because the public
// tables below are arrays of exactly that length.
static_assert(std::size(kInstance1) == kMOSnumParms && std::size(kInstance3) == kMOSnumParms);

// The rows every level begins with: model defaults of the instance geometry, the added
// resistances, emission coefficient and transit time.
#define MOS_MODEL_HEAD(b)                                                   \
    M::R("l", b + 0, &sMOSmodel::MOSl, MOSM_L),                             \
    M::R("w", b + 1, &sMOSmodel::MOSw, MOSM_W),                             \
    M::R("ad", b + 2, &sMOSmodel::MOSad, MOSM_AD),                          \
    M::R("as", b + 3, &sMOSmodel::MOSas, MOSM_AS),                          \
    M::R("pd", b + 4, &sMOSmodel::MOSpd, MOSM_PD),                          \
    M::R("ps", b + 5, &sMOSmodel::MOSps, MOSM_PS),                          \
    M::R("nrd", b + 6, &sMOSmodel::MOSnrd, MOSM_NRD),                       \
    M::R("nrs", b + 7, &sMOSmodel::MOSnrs, MOSM_NRS),                       \
    M::R("nrg", b + 8, &sMOSmodel::MOSnrg, MOSM_NRG),                       \
    M::R("nrb", b + 9, &sMOSmodel::MOSnrb, MOSM_NRB),                       \
    M::R("rg", b + 10, &sMOSmodel::MOSrg, MOSM_RG),                         \
    M::R("rb", b + 11, &sMOSmodel::MOSrb, MOSM_RB),                         \
    M::R("rds", b + 12, &sMOSmodel::MOSrds, MOSM_RDS),                      \
    M::R("n", b + 13, &sMOSmodel::MOSn, MOSM_N),                            \
    M::R("tt", b + 14, &sMOSmodel::MOStt, MOSM_TT)

// Gate overlaps, sheet resistance, junction capacitances and saturation current, oxide
// thickness and lateral diffusion: the same rows on every level.
#define MOS_MODEL_JUNCTION(b)                                               \
    M::R("cgso", b + 0, &sMOSmodel::MOScgso, MOSM_CGSO),                    \
    M::R("cgdo", b + 1, &sMOSmodel::MOScgdo, MOSM_CGDO),                    \
    M::R("cgbo", b + 2, &sMOSmodel::MOScgbo, MOSM_CGBO),                    \
    M::R("rsh", b + 3, &sMOSmodel::MOSrsh, MOSM_RSH),                       \
    M::R("cj", b + 4, &sMOSmodel::MOScj, MOSM_CJ),                          \
    M::R("mj", b + 5, &sMOSmodel::MOSmj, MOSM_MJ),                          \
    M::R("cjsw", b + 6, &sMOSmodel::MOScjsw, MOSM_CJSW),                    \
    M::R("mjsw", b + 7, &sMOSmodel::MOSmjsw, MOSM_MJSW),                    \
    M::R("js", b + 8, &sMOSmodel::MOSjs, MOSM_JS),                          \
    M::R("tox", b + 9, &sMOSmodel::MOStox, MOSM_TOX),                       \
    M::R("ld", b + 10, &sMOSmodel::MOSld, MOSM_LD),                         \
    M::R("wd", b + 11, &sMOSmodel::MOSwd, MOSM_WD)

// The measurement-temperature aliases and the temperature offsets, on the levels that take them.
#define MOS_MODEL_TEMPERATURE(b)                                            \
    M::C("t_measured", b + 0, &sMOSmodel::MOStnom, MOSM_TNOM),              \
    M::C("t_abs", b + 1, &sMOSmodel::MOStabs, MOSM_TABS),                   \
    M::R("t_rel_local", b + 2, &sMOSmodel::MOStrelLocal, MOSM_TRELLOCAL),   \
    M::R("t_rel_gobal", b + 3, &sMOSmodel::MOStrelGlobal, MOSM_TRELGLOBAL)

// The rows every level ends with: the ignored binning limits, the noise level, the
// sidewall saturation current and the refused manufacturer name.
#define MOS_MODEL_TAIL(b)                                                   \
    M::Ign("lmin", b + 0, IF_REAL),                                         \
    M::Ign("lmax", b + 1, IF_REAL),                                         \
    M::Ign("wmin", b + 2, IF_REAL),                                         \
    M::Ign("wmax", b + 3, IF_REAL),                                         \
    M::I("nlev", b + 4, &sMOSmodel::MOSnlev, MOSM_NLEV),                    \
    M::R("gdsnoi", b + 5, &sMOSmodel::MOSgdsnoi, MOSM_GDSNOI),              \
    M::R("jssw", b + 6, &sMOSmodel::MOSjssw, MOSM_JSSW),                    \
    M::Ign("vds", b + 7, IF_REAL),                                          \
    M::Ign("ron", b + 8, IF_REAL),                                          \
    M::Ign("qg", b + 9, IF_REAL),                                           \
    M::Dis("mfg", b + 10)

// nmos and pmos share the bit MOSM_TYPE, so either of them keeps Defaults from setting the type to
// 1. The id is an argument because it differs by level: 142 and 143, 143 and 144, or 116 and 117.
#define MOS_ROW_NMOS(id) M::Sp("nmos", id, IF_FLAG, MOSM_TYPE, SetN)
#define MOS_ROW_PMOS(id) M::Sp("pmos", id, IF_FLAG, MOSM_TYPE, SetP)

// Ids run from 101 to 163 without a gap, each block starting where the one before ends: the head
// takes 101 to 115, the junction block 128 to 139, the tail 153 to 163. Keywords that share an id
// are aliases for one field: vto and vt0 (116), u0 and uo (140), tnom and t_measured (147). That
// makes 63 ids in 66 rows. When inserting a row, shift the bases of the blocks after it.
constexpr M kModel1[] = {
    MOS_MODEL_HEAD(101),
    M::R("vto", 116, &sMOSmodel::MOSvto, MOSM_VTO),
    M::R("vt0", 116, &sMOSmodel::MOSvto, MOSM_VTO),
    M::R("kp", 117, &sMOSmodel::MOSkp, MOSM_KP),
    M::R("gamma", 118, &sMOSmodel::MOSgamma, MOSM_GAMMA),
    M::R("k1", 119, &sMOSmodel::MOSk1, MOSM_K1),
    M::R("phi", 120, &sMOSmodel::MOSphi, MOSM_PHI),
    M::R("lambda", 121, &sMOSmodel::MOSlambda, MOSM_LAMBDA),
    M::R("rd", 122, &sMOSmodel::MOSrd, MOSM_RD),
    M::R("rs", 123, &sMOSmodel::MOSrs, MOSM_RS),
    M::R("cbd", 124, &sMOSmodel::MOScbd, MOSM_CBD),
    M::R("cbs", 125, &sMOSmodel::MOScbs, MOSM_CBS),
    M::R("is", 126, &sMOSmodel::MOSis, MOSM_IS),
    M::R("pb", 127, &sMOSmodel::MOSpb, MOSM_PB),
    MOS_MODEL_JUNCTION(128),
    M::R("u0", 140, &sMOSmodel::MOSu0, MOSM_U0),
    M::R("uo", 140, &sMOSmodel::MOSu0, MOSM_U0),
    M::R("fc", 141, &sMOSmodel::MOSfc, MOSM_FC),
    MOS_ROW_NMOS(142),
    MOS_ROW_PMOS(143),
    M::R("nsub", 144, &sMOSmodel::MOSnsub, MOSM_NSUB),
    M::I("tpg", 145, &sMOSmodel::MOStpg, MOSM_TPG),
    M::R("nss", 146, &sMOSmodel::MOSnss, MOSM_NSS),
    M::C("tnom", 147, &sMOSmodel::MOStnom, MOSM_TNOM),
    MOS_MODEL_TEMPERATURE(147),
    M::R("kf", 151, &sMOSmodel::MOSkf, MOSM_KF),
    M::R("af", 152, &sMOSmodel::MOSaf, MOSM_AF),
    MOS_MODEL_TAIL(153),
};

// The ids run from 101 to 170 in 73 rows. dw repeats id 140, which the junction block has just
// given to wd (129 + 11), so the two are aliases. The temperature block is absent, so a level 2
// card cannot give t_abs or the offsets; MOStemp leaves them out for this level too.
constexpr M kModel2[] = {
    MOS_MODEL_HEAD(101),
    M::R("vto", 116, &sMOSmodel::MOSvto, MOSM_VTO),
    M::R("vt0", 116, &sMOSmodel::MOSvto, MOSM_VTO),
    M::R("kp", 117, &sMOSmodel::MOSkp, MOSM_KP),
    M::R("gamma", 118, &sMOSmodel::MOSgamma, MOSM_GAMMA),
    M::R("k1", 119, &sMOSmodel::MOSk1, MOSM_K1),
    M::R("phi", 120, &sMOSmodel::MOSphi, MOSM_PHI),
    M::R("lambda", 121, &sMOSmodel::MOSlambda, MOSM_LAMBDA),
    M::R("rd", 122, &sMOSmodel::MOSrd, MOSM_RD),
    M::R("rs", 123, &sMOSmodel::MOSrs, MOSM_RS),
    M::R("cbd", 124, &sMOSmodel::MOScbd, MOSM_CBD),
    M::R("cbs", 125, &sMOSmodel::MOScbs, MOSM_CBS),
    M::R("is", 126, &sMOSmodel::MOSis, MOSM_IS),
    M::R("pb", 127, &sMOSmodel::MOSpb, MOSM_PB),
    M::R("pbsw", 128, &sMOSmodel::MOSpbsw, MOSM_PBSW),
    MOS_MODEL_JUNCTION(129),
    M::R("dw", 140, &sMOSmodel::MOSwd, MOSM_WD),
    M::R("u0", 141, &sMOSmodel::MOSu0, MOSM_U0),
    M::R("uo", 141, &sMOSmodel::MOSu0, MOSM_U0),
    M::R("fc", 142, &sMOSmodel::MOSfc, MOSM_FC),
    MOS_ROW_NMOS(143),
    MOS_ROW_PMOS(144),
    M::R("nsub", 145, &sMOSmodel::MOSnsub, MOSM_NSUB),
    M::I("tpg", 146, &sMOSmodel::MOStpg, MOSM_TPG),
    M::R("nss", 147, &sMOSmodel::MOSnss, MOSM_NSS),
    M::R("delta", 148, &sMOSmodel::MOSdelta, MOSM_DELTA),
    M::R("uexp", 149, &sMOSmodel::MOSuexp, MOSM_UEXP),
    M::R("ucrit", 150, &sMOSmodel::MOSucrit, MOSM_UCRIT),
    M::R("vmax", 151, &sMOSmodel::MOSvmax, MOSM_VMAX),
    M::R("xj", 152, &sMOSmodel::MOSxj, MOSM_XJ),
    M::R("neff", 153, &sMOSmodel::MOSneff, MOSM_NEFF),
    M::R("nfs", 154, &sMOSmodel::MOSnfs, MOSM_NFS),
    M::C("tnom", 155, &sMOSmodel::MOStnom, MOSM_TNOM),
    M::R("kf", 156, &sMOSmodel::MOSkf, MOSM_KF),
    M::R("af", 157, &sMOSmodel::MOSaf, MOSM_AF),
    M::Sp("utra", 158, IF_REAL, 0, IgnoreUtra),
    M::Ign("xqc", 159, IF_REAL),
    MOS_MODEL_TAIL(160),
};

// The ids run from 101 to 173 in 76 rows, and the channel types come right after the head here,
// which shifts vto to 118. There is no lambda row, so Defaults gives MOSlambda the value 0. The
// kappa row carries no given bit; SetModel records that it was given in a flag of its own.
constexpr M kModel3[] = {
    MOS_MODEL_HEAD(101),
    MOS_ROW_NMOS(116),
    MOS_ROW_PMOS(117),
    M::R("vto", 118, &sMOSmodel::MOSvto, MOSM_VTO),
    M::R("vt0", 118, &sMOSmodel::MOSvto, MOSM_VTO),
    M::R("kp", 119, &sMOSmodel::MOSkp, MOSM_KP),
    M::R("gamma", 120, &sMOSmodel::MOSgamma, MOSM_GAMMA),
    M::R("k1", 121, &sMOSmodel::MOSk1, MOSM_K1),
    M::R("phi", 122, &sMOSmodel::MOSphi, MOSM_PHI),
    M::R("rd", 123, &sMOSmodel::MOSrd, MOSM_RD),
    M::R("rs", 124, &sMOSmodel::MOSrs, MOSM_RS),
    M::R("cbd", 125, &sMOSmodel::MOScbd, MOSM_CBD),
    M::R("cbs", 126, &sMOSmodel::MOScbs, MOSM_CBS),
    M::R("is", 127, &sMOSmodel::MOSis, MOSM_IS),
    M::R("pb", 128, &sMOSmodel::MOSpb, MOSM_PB),
    MOS_MODEL_JUNCTION(129),
    M::R("u0", 141, &sMOSmodel::MOSu0, MOSM_U0),
    M::R("uo", 141, &sMOSmodel::MOSu0, MOSM_U0),
    M::R("fc", 142, &sMOSmodel::MOSfc, MOSM_FC),
    M::R("nsub", 143, &sMOSmodel::MOSnsub, MOSM_NSUB),
    M::I("tpg", 144, &sMOSmodel::MOStpg, MOSM_TPG),
    M::R("nss", 145, &sMOSmodel::MOSnss, MOSM_NSS),
    M::R("vmax", 146, &sMOSmodel::MOSvmax, MOSM_VMAX),
    M::R("xj", 147, &sMOSmodel::MOSxj, MOSM_XJ),
    M::R("nfs", 148, &sMOSmodel::MOSnfs, MOSM_NFS),
    M::Sp("xd", 149, IF_REAL, 0, Refuse),
    M::Sp("alpha", 150, IF_REAL, 0, Refuse),
    M::R("eta", 151, &sMOSmodel::MOSeta, MOSM_ETA),
    M::R("delta", 152, &sMOSmodel::MOSdelta, MOSM_DELTA),
    M::Sp("input_delta", 153, IF_REAL, 0, Refuse),
    M::R("theta", 154, &sMOSmodel::MOStheta, MOSM_THETA),
    M::R("kappa", 155, &sMOSmodel::MOSkappa, 0),
    M::C("tnom", 156, &sMOSmodel::MOStnom, MOSM_TNOM),
    MOS_MODEL_TEMPERATURE(156),
    M::R("kf", 160, &sMOSmodel::MOSkf, MOSM_KF),
    M::R("af", 161, &sMOSmodel::MOSaf, MOSM_AF),
    M::Ign("xqc", 162, IF_REAL),
    MOS_MODEL_TAIL(163),
};
// The row counts include aliases, so they are larger than the number of ids. The constants also
// size the public model tables.
static_assert(std::size(kModel1) == kMOS1numModParms);
static_assert(std::size(kModel2) == kMOS2numModParms);
static_assert(std::size(kModel3) == kMOS3numModParms);

// These objects join the rows to the word that collects the given bits. Instances keep theirs in
// 32 bits and models in 64, so a new MOS_ bit must fit the narrower word.
constexpr sDEVparmTable<sMOSinstance, uint32_t> kInst1{kInstance1, int(std::size(kInstance1)),
                                                       &sMOSinstance::MOSgiven};
constexpr sDEVparmTable<sMOSinstance, uint32_t> kInst2{kInstance2, int(std::size(kInstance2)),
                                                       &sMOSinstance::MOSgiven};
constexpr sDEVparmTable<sMOSinstance, uint32_t> kInst3{kInstance3, int(std::size(kInstance3)),
                                                       &sMOSinstance::MOSgiven};
constexpr sDEVparmTable<sMOSmodel, uint64_t> kMod1{kModel1, int(std::size(kModel1)),
                                                   &sMOSmodel::MOSgiven};
constexpr sDEVparmTable<sMOSmodel, uint64_t> kMod2{kModel2, int(std::size(kModel2)),
                                                   &sMOSmodel::MOSgiven};
constexpr sDEVparmTable<sMOSmodel, uint64_t> kMod3{kModel3, int(std::size(kModel3)),
                                                   &sMOSmodel::MOSgiven};

// Common path of the three model setters. The table is told apart by its address because id 155 is
// kappa in kModel3 alone: in kModel1 it is the ignored wmin (153 + 2) and in kModel2 it is tnom.
// The literal must follow the kappa row if that is renumbered. The flag is raised after Set
// succeeds, so a rejected value leaves Defaults free to supply 0.2.
int SetModel(const sDEVparmTable<sMOSmodel, uint64_t>& t, int id, uIFvalue* v, sGENmodel* gm) {
    auto* m = static_cast<sMOSmodel*>(gm);
    const int rc = t.Set(m, id, v);
    if (rc == OK && id == 155 && &t == &kMod3) m->MOSkappaGiven = true;
    return rc;
}

}  // namespace

// The public descriptions are built from the same rows that the setters use, so a keyword and the
// id it leads to cannot drift apart.
const std::array<sIFparm, kMOSnumParms> MOS1pTable = DEVparserTable(kInstance1);
const std::array<sIFparm, kMOSnumParms> MOS2pTable = DEVparserTable(kInstance2);
const std::array<sIFparm, kMOSnumParms> MOS3pTable = DEVparserTable(kInstance3);
const std::array<sIFparm, kMOS1numModParms> MOS1mPTable = DEVparserTable(kModel1);
const std::array<sIFparm, kMOS2numModParms> MOS2mPTable = DEVparserTable(kModel2);
const std::array<sIFparm, kMOS3numModParms> MOS3mPTable = DEVparserTable(kModel3);

// The cast is unchecked: the caller must pass an instance of this device kind, with an id from the
// matching table. The return code is that of Set.
int MOS1param(int id, uIFvalue* v, sGENinstance* i) {
    return kInst1.Set(static_cast<sMOSinstance*>(i), id, v);
}
int MOS2param(int id, uIFvalue* v, sGENinstance* i) {
    return kInst2.Set(static_cast<sMOSinstance*>(i), id, v);
}
int MOS3param(int id, uIFvalue* v, sGENinstance* i) {
    return kInst3.Set(static_cast<sMOSinstance*>(i), id, v);
}
// The level is fixed by which function is called, not read from the model. MOSlevel is filled in
// later, by MOSsetup, and must not be relied on while parameters are being set.
int MOS1mParam(int id, uIFvalue* v, sGENmodel* m) { return SetModel(kMod1, id, v, m); }
int MOS2mParam(int id, uIFvalue* v, sGENmodel* m) { return SetModel(kMod2, id, v, m); }
int MOS3mParam(int id, uIFvalue* v, sGENmodel* m) { return SetModel(kMod3, id, v, m); }

// The model is not looked at, so the answer holds whatever its parameters are.
bool MOSnonlinear(sGENmodel*) { return true; }

}  // namespace SPICE_NS
