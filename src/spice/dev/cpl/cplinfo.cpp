// The coupled lines' device descriptor and registration.
#include "spice/precision.h"

#include "spice/ckt/devfamily.h"
#include "spice/dev/cpl/cpldefs.h"
#include "spice/dev/txl/lineinfo.h"
#include "spice/inp/inp2.h"

#include <cstdlib>
#include <cstring>

namespace SPICE_NS {

namespace {

// The copy comes from malloc and belongs to the caller, which must release it with free; a null
// source or a count of zero or less gives null.
Real* CopyVector(const Real* v, int count) {
    if (!v || count <= 0) return nullptr;
    auto* out = static_cast<Real*>(std::malloc(sizeof(Real) * size_t(count)));
    std::memcpy(out, v, sizeof(Real) * size_t(count));
    return out;
}

// "ako:" copies: the matrices are the new model's own.
void CopyModel(sGENmodel* to, const sGENmodel* from) {
    auto* t = static_cast<sCPLmodel*>(to);
    const auto* f = static_cast<const sCPLmodel*>(from);
    // The target's old vectors go before their pointers are overwritten, so each must be null or
    // come from malloc.
    for (Real** v : {&t->CPLr, &t->CPLl, &t->CPLc, &t->CPLg}) std::free(*v);
    t->CPLr = CopyVector(f->CPLr, f->CPLnr);
    t->CPLl = CopyVector(f->CPLl, f->CPLnl);
    t->CPLc = CopyVector(f->CPLc, f->CPLnc);
    t->CPLg = CopyVector(f->CPLg, f->CPLng);
    // Each count travels with its vector because it is the length a later copy from this model
    // reads: CPLnr = 3 copies three values.
    t->CPLnr = f->CPLnr;
    t->CPLnl = f->CPLnl;
    t->CPLnc = f->CPLnc;
    t->CPLng = f->CPLng;
    t->CPLlength = f->CPLlength;
    t->CPLgivenFlags = f->CPLgivenFlags;
}

}  // namespace

// Being constinit, the descriptor is built at compile time and is complete before any dynamic
// initialiser runs.
constinit sDeviceInfo CPLinfo = [] {
    sDeviceInfo info = LossyLineInfo<sCPLinstance, sCPLmodel>(
        CPLpTable, CPLmPTable, CPLparam, CPLmParam, CPLload, CPLacLoad, CPLsetup, CPLdestroy);
    // These two hooks are not among LossyLineInfo's arguments: CPLtrunc lowers the step limit, and
    // CPLaccept adds the accepted point to a started line's history.
    info.trunc = CPLtrunc;
    info.accept = CPLaccept;
    return info;
}();

// The family's registration (ckt/devfamily.h).
const sDEVfamily CPLfamily = {
    .name = "CplLines",
    .letters = "P",
    .terminals = 4,
    .load = kDEVloadSingle,
    .cardNoun = "coupled transmission line",
    .info = &CPLinfo,
    .parse = [](sCKTcircuit* ckt, sINPtables* tab, sCard* card, sCKTnode*) {
        return INP2P(ckt, tab, card);
    },
    .notMentionedIn = CPLnotMentionedIn,
    .maxTimestep = maxCPLtimestep,
    .timestepNote = "CPL",
    .copyModel = CopyModel,
};

}  // namespace SPICE_NS
