// Parameter tables and setters of the EKV MOSFET, its descriptor and its registration.
#include "spice/precision.h"

#include "spice/ckt/devfamily.h"
#include "spice/dev/ekv/ekvdefs.h"

#include <cstdlib>
#include <iterator>

namespace SPICE_NS {

namespace {

using P = sDEVparmDef<sEKVinstance>;
using M = sDEVparmDef<sEKVmodel>;

// ic: icvds, then icvgs, then icvbs, as many as are given.
int SetIc(sEKVinstance* h, uIFvalue* v) {
    // The order of the rows is the order of the vector's values, and each row pairs a field with
    // its given bit. ic=1,2 therefore sets icvds to 1 and icvgs to 2 and leaves icvbs to its
    // default.
    static constexpr std::pair<Real sEKVinstance::*, uint32_t> kIc[] = {
        {&sEKVinstance::icvds, EKV_ICVDS_GIVEN},
        {&sEKVinstance::icvgs, EKV_ICVGS_GIVEN},
        {&sEKVinstance::icvbs, EKV_ICVBS_GIVEN}};
    // The table has three targets, so a longer vector is refused before the values are handed out.
    if (v->v.numValue > 3) DEVrefuseIcVector(h->GENname, v, "three values (vds, vgs, vbs)");
    return DEVtakeIcVector(h, v, &sEKVinstance::flags, kIc);
}

// nmos and pmos: a non-zero flag sets the channel type (and its given bit); zero changes
// nothing.
int SetN(sEKVmodel* m, uIFvalue* v) {
    // The given bit matters as much as the value: EKVsetup resets channelType to 1 when the bit is
    // clear. If a card sets both nmos and pmos, the setter that runs last wins.
    if (v->iValue) {
        m->channelType = 1;
        m->given |= EKVbit(EKVbTYPE);
    }
    return OK;
}
int SetP(sEKVmodel* m, uIFvalue* v) {
    if (v->iValue) {
        // The -1 is used as a factor: the load multiplies voltages and currents by it, and
        // EKVsetup picks the negative default of vto from it. The type therefore has to be known
        // before the defaults are filled in.
        m->channelType = -1;
        m->given |= EKVbit(EKVbTYPE);
    }
    return OK;
}

// Each row ties a card keyword and a parameter id to a field and the flag that records it as
// given; EKVsetup and EKVtemp fill in a default where that flag is clear. The ic row carries no
// flag because SetIc sets those of the three fields. The temperature row has its own form, as the
// field is used in kelvin by EKVtemp.
constexpr P kInstance[] = {
    P::R("l", 2, &sEKVinstance::l, EKV_L_GIVEN),
    P::R("w", 1, &sEKVinstance::w, EKV_W_GIVEN),
    P::R("ad", 4, &sEKVinstance::ad, EKV_AD_GIVEN),
    P::R("as", 3, &sEKVinstance::as, EKV_AS_GIVEN),
    P::R("pd", 6, &sEKVinstance::pd, EKV_PD_GIVEN),
    P::R("ps", 5, &sEKVinstance::ps, EKV_PS_GIVEN),
    P::R("nrd", 8, &sEKVinstance::nrd, EKV_NRD_GIVEN),
    P::R("nrs", 7, &sEKVinstance::nrs, EKV_NRS_GIVEN),
    P::B("off", 9, EKV_OFF),
    P::R("icvds", 12, &sEKVinstance::icvds, EKV_ICVDS_GIVEN),
    P::R("icvgs", 13, &sEKVinstance::icvgs, EKV_ICVGS_GIVEN),
    P::R("icvbs", 11, &sEKVinstance::icvbs, EKV_ICVBS_GIVEN),
    P::Sp("ic", 10, IF_REALVEC, 0, SetIc),
    P::C("temp", 18, &sEKVinstance::temp, EKV_TEMP_GIVEN),
    P::R("m", 46, &sEKVinstance::m, EKV_M_GIVEN),
};
// The constant sizes the exported table and is the count in the descriptor, so a row added without
// changing it stops the build.
static_assert(std::size(kInstance) == kEKVnumParms);

// Model rows name a bit number that EKVbit turns into a mask, whereas the instance rows above use
// finished masks.
#define EKV_ROW(key, id, field, bit) M::R(key, id, &sEKVmodel::field, EKVbit(bit))

// The nmos and pmos rows have no mask of their own, since their setters set the type bit
// themselves and do so just for a non-zero flag. The rows from lmin on name no model field, so
// nothing in the equations depends on them.
constexpr M kModel[] = {
    EKV_ROW("ekvint", 152, ekvint, EKVbEKVINT),
    EKV_ROW("vto", 102, vto, EKVbVTO),
    EKV_ROW("kp", 103, kp, EKVbKP),
    EKV_ROW("gamma", 104, gamma, EKVbGAMMA),
    EKV_ROW("phi", 105, phi, EKVbPHI),
    EKV_ROW("cox", 106, cox, EKVbCOX),
    EKV_ROW("xj", 107, xj, EKVbXJ),
    EKV_ROW("theta", 108, theta, EKVbTHETA),
    EKV_ROW("e0", 157, e0, EKVbE0),
    EKV_ROW("ucrit", 109, ucrit, EKVbUCRIT),
    EKV_ROW("dw", 110, dw, EKVbDW),
    EKV_ROW("dl", 111, dl, EKVbDL),
    EKV_ROW("lambda", 112, lambda, EKVbLAMBDA),
    EKV_ROW("weta", 113, weta, EKVbWETA),
    EKV_ROW("leta", 114, leta, EKVbLETA),
    EKV_ROW("iba", 115, iba, EKVbIBA),
    EKV_ROW("ibb", 116, ibb, EKVbIBB),
    EKV_ROW("ibn", 117, ibn, EKVbIBN),
    EKV_ROW("q0", 153, q0, EKVbQ0),
    EKV_ROW("lk", 154, lk, EKVbLK),
    EKV_ROW("tcv", 118, tcv, EKVbTCV),
    EKV_ROW("bex", 119, bex, EKVbBEX),
    EKV_ROW("ucex", 120, ucex, EKVbUCEX),
    EKV_ROW("ibbt", 121, ibbt, EKVbIBBT),
    EKV_ROW("nqs", 122, nqs, EKVbNQS),
    EKV_ROW("satlim", 123, satlim, EKVbSATLIM),
    EKV_ROW("kf", 124, kf, EKVbKF),
    EKV_ROW("af", 125, af, EKVbAF),
    EKV_ROW("is", 126, is, EKVbIS),
    EKV_ROW("js", 127, js, EKVbJS),
    EKV_ROW("jsw", 128, jsw, EKVbJSW),
    EKV_ROW("n", 129, n, EKVbN),
    EKV_ROW("cbd", 130, cbd, EKVbCBD),
    EKV_ROW("cbs", 131, cbs, EKVbCBS),
    EKV_ROW("cj", 132, cj, EKVbCJ),
    EKV_ROW("cjsw", 133, cjsw, EKVbCJSW),
    EKV_ROW("mj", 134, mj, EKVbMJ),
    EKV_ROW("mjsw", 135, mjsw, EKVbMJSW),
    EKV_ROW("fc", 136, fc, EKVbFC),
    EKV_ROW("pb", 137, pb, EKVbPB),
    EKV_ROW("pbsw", 138, pbsw, EKVbPBSW),
    EKV_ROW("tt", 139, tt, EKVbTT),
    EKV_ROW("cgso", 140, cgso, EKVbCGSO),
    EKV_ROW("cgdo", 141, cgdo, EKVbCGDO),
    EKV_ROW("cgbo", 142, cgbo, EKVbCGBO),
    EKV_ROW("rs", 144, rs, EKVbRS),
    EKV_ROW("rd", 143, rd, EKVbRD),
    EKV_ROW("rsh", 145, rsh, EKVbRSH),
    EKV_ROW("rsc", 146, rsc, EKVbRSC),
    EKV_ROW("rdc", 147, rdc, EKVbRDC),
    EKV_ROW("xti", 148, xti, EKVbXTI),
    EKV_ROW("tr1", 149, tr1, EKVbTR1),
    EKV_ROW("tr2", 150, tr2, EKVbTR2),
    EKV_ROW("nlevel", 151, nlevel, EKVbNLEVEL),
    M::Sp("nmos", 155, IF_FLAG, 0, SetN),
    M::Sp("pmos", 156, IF_FLAG, 0, SetP),
    M::C("tnom", 101, &sEKVmodel::tnom, EKVbit(EKVbTNOM)),
    M::Ign("lmin", 158, IF_REAL),
    M::Ign("lmax", 159, IF_REAL),
    M::Ign("wmin", 160, IF_REAL),
    M::Ign("wmax", 161, IF_REAL),
    M::Ign("vds", 162, IF_REAL),
    M::Ign("ron", 163, IF_REAL),
    M::Ign("qg", 164, IF_REAL),
    M::Dis("mfg", 165),
};
// Same guard as for the instance table: the row count and the exported model table cannot drift
// apart.
static_assert(std::size(kModel) == kEKVnumModParms);

#undef EKV_ROW

// Binds the rows to the word that collects the given bits. The instance flags fit in 32 bits, and
// the same word also holds the off flag.
constexpr sDEVparmTable<sEKVinstance, uint32_t> kInst{kInstance, int(std::size(kInstance)),
                                                     &sEKVinstance::flags};
// The model has more than fifty parameters with a bit each, so its given word must be 64 bits
// wide; a 32-bit mask would lose the upper ones.
constexpr sDEVparmTable<sEKVmodel, uint64_t> kMod{kModel, int(std::size(kModel)),
                                                 &sEKVmodel::given};

}  // namespace

// The parser's tables are generated from the same rows the setters use, so a keyword and its id
// are written down once.
const std::array<sIFparm, kEKVnumParms> EKVpTable = DEVparserTable(kInstance);
const std::array<sIFparm, kEKVnumModParms> EKVmPTable = DEVparserTable(kModel);

// The cast relies on the descriptor below: this function is registered together with the EKV
// instance size and must be handed EKV instances.
int EKVparam(int id, uIFvalue* v, sGENinstance* i) {
    return kInst.Set(static_cast<sEKVinstance*>(i), id, v);
}
int EKVmParam(int id, uIFvalue* v, sGENmodel* m) {
    return kMod.Set(static_cast<sEKVmodel*>(m), id, v);
}
// The answer does not depend on the model card: the channel and junction equations are nonlinear
// for any parameter values.
bool EKVnonlinear(sGENmodel*) { return true; }

// Connects the simulator's generic device calls to the EKV functions; a null entry means that the
// device supplies no function for that step. constinit has the compiler build it, so it does not
// depend on the order of static initialisation. Voltages are referred to the source, which is why
// the power list has three products, Id * Vds, Ig * Vgs and Ib * Vbs, and no source term.
constinit sDeviceInfo EKVinfo = {
    .terminals = 4,
    .numInstanceParms = kEKVnumParms,
    .instanceParms = EKVpTable.data(),
    .numModelParms = kEKVnumModParms,
    .modelParms = EKVmPTable.data(),
    .nonlinear = EKVnonlinear,
    .param = EKVparam,
    .mParam = EKVmParam,
    .load = EKVload,
    .setup = EKVsetup,
    .temp = EKVtemp,
    .trunc = EKVtrunc,
    .findBr = nullptr,
    .acLoad = EKVacLoad,
    .accept = nullptr,
    .destroy = EKVdestroy,
    .getic = EKVgetic,
    .convTest = EKVconvTest,
    .noise = EKVnoise,
    .energy = nullptr,
    .currentSense = {{EKV_id, "Id(%s)"}, {EKV_ig, "Ig(%s)"}, {EKV_ib, "Ib(%s)"},
                     {EKV_is, "Is(%s)"}},
    .ports = {{EKV_id, nullptr, "Id(%s)", EKV_vds, "Vds(%s)"},
              {EKV_ig, nullptr, "Ig(%s)", EKV_vgs, "Vgs(%s)"},
              {EKV_ib, nullptr, "Ib(%s)", EKV_vbs, "Vbs(%s)"},
              {EKV_is, nullptr, "Is(%s)", nullptr, ""}},
    .power = {{EKV_id, EKV_vds}, {EKV_ig, EKV_vgs}, {EKV_ib, EKV_vbs}},
    .instanceSize = int(sizeof(sEKVinstance)),
    .modelSize = int(sizeof(sEKVmodel)),
};

// Registers the model under the letter M with four terminals. The threaded load kind goes with
// EKVload, which takes a thread state and handles one slot of instances per call.
constinit const sDEVfamily EKVfamily = {
    .name = "EKV",
    .letters = "M",
    .terminals = 4,
    .load = kDEVloadThreaded,
    .cardNoun = "MOSFET",
    .info = &EKVinfo,
    .clearOffDirective = EKVclearOffDirective,
    .dumpOpPoint = DumpEKVopPoint,
};

}  // namespace SPICE_NS
