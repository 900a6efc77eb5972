// Parameter tables and setters of BSIM1; the instance table and its setter serve BSIM2 too.
#include "spice/precision.h"

#include "spice/dev/bsim1/b1defs.h"

#include <cstdlib>
#include <iterator>

namespace SPICE_NS {

namespace {

using P = sDEVparmDef<sBSIMinstance>;
using M = sDEVparmDef<sBSIM1model>;

// ic: vds, then vgs, then vbs, as many as are given; the vector is taken over and freed.
int SetIc(sBSIMinstance* h, uIFvalue* v) {
    // The checks on n come first because r[0] is read without a further test. A vector with one
    // value sets icVDS alone and leaves the other two fields and their flags as they were.
    const int n = v->v.numValue;
    if (n > 3) DEVrefuseIcVector(h->GENname, v, "three values (vds, vgs, vbs)");
    if (n < 1) return E_BADPARM;
    const Real* r = v->v.vec.rVec;
    h->icVDS = r[0];
    // Each bit is the same one that the rows vds, vgs and vbs of kInstanceDefs carry, so a value
    // from ic counts as given just like one set by its own name. BSIMsetupInstance then keeps it
    // instead of writing 0, and B1getic does not replace it with a node voltage.
    h->flags |= B1_VDS_GIVEN;
    // With ic = 5, 2 the count n is 2: icVDS becomes 5, icVGS becomes 2, and the test n > 2 below
    // fails, so icVBS keeps its value and B1_VBS_GIVEN is not set here.
    if (n > 1) {
        h->icVGS = r[1];
        h->flags |= B1_VGS_GIVEN;
    }
    if (n > 2) {
        h->icVBS = r[2];
        h->flags |= B1_VBS_GIVEN;
    }
    // The values have been copied into the instance by now, so the vector can go. The pointer is
    // cleared because v outlives this call, and a later reader or a second free must not meet the
    // released block.
    std::free(v->v.vec.rVec);
    v->v.vec.rVec = nullptr;
    return OK;
}

// The ids here do not follow the row order (l is 2, w is 1, vbs is 10 but comes after vgs), so a
// row must be found by its id and never by its position. The ic row carries no bit of its own,
// since SetIc sets one bit for each value it stores. It writes the same fields as the rows vds,
// vgs and vbs, so whichever assignment comes last wins.
constexpr P kInstanceDefs[] = {
    P::R("l", 2, &sBSIMinstance::l, B1_L_GIVEN),
    P::R("w", 1, &sBSIMinstance::w, B1_W_GIVEN),
    P::R("ad", 4, &sBSIMinstance::ad, B1_AD_GIVEN),
    P::R("as", 3, &sBSIMinstance::as, B1_AS_GIVEN),
    P::R("pd", 6, &sBSIMinstance::pd, B1_PD_GIVEN),
    P::R("ps", 5, &sBSIMinstance::ps, B1_PS_GIVEN),
    P::R("nrd", 8, &sBSIMinstance::nrd, B1_NRD_GIVEN),
    P::R("nrs", 7, &sBSIMinstance::nrs, B1_NRS_GIVEN),
    P::B("off", 9, B1_OFF),
    P::R("vds", 11, &sBSIMinstance::icVDS, B1_VDS_GIVEN),
    P::R("vgs", 12, &sBSIMinstance::icVGS, B1_VGS_GIVEN),
    P::R("vbs", 10, &sBSIMinstance::icVBS, B1_VBS_GIVEN),
    P::Sp("ic", 13, IF_REALVEC, 0, SetIc),
};

// Row r has id 101 + r.
constexpr M kModelDefs[] = {
    M::R("vfb", 101, &sBSIM1model::vfb, 0),
    M::R("lvfb", 102, &sBSIM1model::lvfb, 0),
    M::R("wvfb", 103, &sBSIM1model::wvfb, 0),
    M::R("phi", 104, &sBSIM1model::phi, 0),
    M::R("lphi", 105, &sBSIM1model::lphi, 0),
    M::R("wphi", 106, &sBSIM1model::wphi, 0),
    M::R("k1", 107, &sBSIM1model::k1, 0),
    M::R("lk1", 108, &sBSIM1model::lk1, 0),
    M::R("wk1", 109, &sBSIM1model::wk1, 0),
    M::R("k2", 110, &sBSIM1model::k2, 0),
    M::R("lk2", 111, &sBSIM1model::lk2, 0),
    M::R("wk2", 112, &sBSIM1model::wk2, 0),
    M::R("eta", 113, &sBSIM1model::eta, 0),
    M::R("leta", 114, &sBSIM1model::leta, 0),
    M::R("weta", 115, &sBSIM1model::weta, 0),
    M::R("x2e", 116, &sBSIM1model::x2e, 0),
    M::R("lx2e", 117, &sBSIM1model::lx2e, 0),
    M::R("wx2e", 118, &sBSIM1model::wx2e, 0),
    M::R("x3e", 119, &sBSIM1model::x3e, 0),
    M::R("lx3e", 120, &sBSIM1model::lx3e, 0),
    M::R("wx3e", 121, &sBSIM1model::wx3e, 0),
    M::R("dl", 122, &sBSIM1model::dl, 0),
    M::R("dw", 123, &sBSIM1model::dw, 0),
    M::R("muz", 124, &sBSIM1model::muz, 0),
    M::R("x2mz", 125, &sBSIM1model::x2mz, 0),
    M::R("lx2mz", 126, &sBSIM1model::lx2mz, 0),
    M::R("wx2mz", 127, &sBSIM1model::wx2mz, 0),
    M::R("mus", 128, &sBSIM1model::mus, 0),
    M::R("lmus", 129, &sBSIM1model::lmus, 0),
    M::R("wmus", 130, &sBSIM1model::wmus, 0),
    M::R("x2ms", 131, &sBSIM1model::x2ms, 0),
    M::R("lx2ms", 132, &sBSIM1model::lx2ms, 0),
    M::R("wx2ms", 133, &sBSIM1model::wx2ms, 0),
    M::R("x3ms", 134, &sBSIM1model::x3ms, 0),
    M::R("lx3ms", 135, &sBSIM1model::lx3ms, 0),
    M::R("wx3ms", 136, &sBSIM1model::wx3ms, 0),
    M::R("u0", 137, &sBSIM1model::u0, 0),
    M::R("lu0", 138, &sBSIM1model::lu0, 0),
    M::R("wu0", 139, &sBSIM1model::wu0, 0),
    M::R("x2u0", 140, &sBSIM1model::x2u0, 0),
    M::R("lx2u0", 141, &sBSIM1model::lx2u0, 0),
    M::R("wx2u0", 142, &sBSIM1model::wx2u0, 0),
    M::R("u1", 143, &sBSIM1model::u1, 0),
    M::R("lu1", 144, &sBSIM1model::lu1, 0),
    M::R("wu1", 145, &sBSIM1model::wu1, 0),
    M::R("x2u1", 146, &sBSIM1model::x2u1, 0),
    M::R("lx2u1", 147, &sBSIM1model::lx2u1, 0),
    M::R("wx2u1", 148, &sBSIM1model::wx2u1, 0),
    M::R("x3u1", 149, &sBSIM1model::x3u1, 0),
    M::R("lx3u1", 150, &sBSIM1model::lx3u1, 0),
    M::R("wx3u1", 151, &sBSIM1model::wx3u1, 0),
    M::R("n0", 152, &sBSIM1model::n0, 0),
    M::R("ln0", 153, &sBSIM1model::ln0, 0),
    M::R("wn0", 154, &sBSIM1model::wn0, 0),
    M::R("nb", 155, &sBSIM1model::nb, 0),
    M::R("lnb", 156, &sBSIM1model::lnb, 0),
    M::R("wnb", 157, &sBSIM1model::wnb, 0),
    M::R("nd", 158, &sBSIM1model::nd, 0),
    M::R("lnd", 159, &sBSIM1model::lnd, 0),
    M::R("wnd", 160, &sBSIM1model::wnd, 0),
    M::R("tox", 161, &sBSIM1model::tox, 0),
    M::R("temp", 162, &sBSIM1model::temp, 0),
    M::R("vdd", 163, &sBSIM1model::vdd, 0),
    M::R("cgso", 164, &sBSIM1model::cgso, 0),
    M::R("cgdo", 165, &sBSIM1model::cgdo, 0),
    M::R("cgbo", 166, &sBSIM1model::cgbo, 0),
    M::R("xpart", 167, &sBSIM1model::xpart, 0),
    M::R("rsh", 168, &sBSIM1model::rsh, 0),
    M::R("js", 169, &sBSIM1model::js, 0),
    M::R("pb", 170, &sBSIM1model::pb, 0),
    M::R("mj", 171, &sBSIM1model::mj, 0),
    M::R("pbsw", 172, &sBSIM1model::pbsw, 0),
    M::R("mjsw", 173, &sBSIM1model::mjsw, 0),
    M::R("cj", 174, &sBSIM1model::cj, 0),
    M::R("cjsw", 175, &sBSIM1model::cjsw, 0),
    M::R("wdf", 176, &sBSIM1model::wdf, 0),
    M::R("dell", 177, &sBSIM1model::dell, 0),
    M::Sp("nmos", 178, IF_FLAG, B1M_TYPE, BSIMsetN<sBSIM1model>),
    M::Sp("pmos", 179, IF_FLAG, B1M_TYPE, BSIMsetP<sBSIM1model>),
    M::Ign("lmin", 180, IF_REAL),
    M::Ign("lmax", 181, IF_REAL),
    M::Ign("wmin", 182, IF_REAL),
    M::Ign("wmax", 183, IF_REAL),
};

// The counts come from the header and size the arrays B1pTable and B1mPTable. A row added to or
// dropped from a table without changing its count stops the build here. The model ids run from 101
// to 183, which makes 83 rows.
static_assert(std::size(kInstanceDefs) == kB1numParms);
static_assert(std::size(kModelDefs) == kB1numModParms);

// Binds the rows to the member that holds their given bits. It must be flags, because SetIc,
// BSIMsetupInstance and B1getic read or write the bits there directly.
const sDEVparmTable<sBSIMinstance, uint32_t> kInstanceParms{kInstanceDefs, kB1numParms,
                                                             &sBSIMinstance::flags};
// The given bits of a model sit in a 64-bit word. The numeric rows pass 0 as their bit, so an
// omitted number leaves no mark there; nmos and pmos share B1M_TYPE, which B1setup tests to choose
// the default type.
const sDEVparmTable<sBSIM1model, uint64_t> kModelParms{kModelDefs, kB1numModParms,
                                                       &sBSIM1model::given};

}  // namespace

// Both parser tables are built from the same rows that the setters use, so a name, id or type
// changed in one place stays in step on both sides.
const std::array<sIFparm, kB1numParms> B1pTable = DEVparserTable(kInstanceDefs);
const std::array<sIFparm, kB1numModParms> B1mPTable = DEVparserTable(kModelDefs);

int B1param(int id, uIFvalue* value, sGENinstance* inst) {
    // The cast is not checked at run time: inst must really be an sBSIMinstance or a type derived
    // from it. The result of Set goes back to the caller unchanged.
    return kInstanceParms.Set(static_cast<sBSIMinstance*>(inst), id, value);
}

int B1mParam(int id, uIFvalue* value, sGENmodel* model) {
    return kModelParms.Set(static_cast<sBSIM1model*>(model), id, value);
}

// The answer does not depend on the models, so the argument is left unnamed and may be null.
bool B1nonlinear(sGENmodel*) { return true; }

}  // namespace SPICE_NS
