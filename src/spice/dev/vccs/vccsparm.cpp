// G-source parameter table, setter and query.
#include "spice/precision.h"

#include "spice/dev/devsup/devext.h"
#include "spice/dev/vccs/vccsdefs.h"
#include "spice/dev/vcvs/vcvsdefs.h"

#include <cstring>

namespace SPICE_NS {

namespace {

using P = sDEVparmDef<sVCCSinstance>;

// The stored count is the rounded one, so a query may return a different number from the one
// written.
int SetNfft(sVCCSinstance* g, uIFvalue* v) {
    g->VCCSnfft = RoundDFFTbins(v->iValue);
    return OK;
}

int AskNfft(const sVCCSinstance* g, uIFvalue* v) {
    v->iValue = g->VCCSnfft;
    return OK;
}

// The instance owns the numbers once they are accepted. A malformed table comes back as false and
// is reported as E_BADPARM.
int SetTable(sVCCSinstance* g, uIFvalue* v) {
    return CTRLtakeTable(g->GENname, v, &g->VCCStable, &g->VCCStableLength,
                         &g->VCCStableCursor)
               ? OK
               : E_BADPARM;
}

// The count is of numbers, not pairs: two pairs give 4. The vector is the instance's own storage,
// so the caller must not free it.
int AskTable(const sVCCSinstance* g, uIFvalue* v) {
    v->v.numValue = g->VCCStableLength;
    v->v.vec.rVec = g->VCCStable;
    return OK;
}

// An initial condition is not a parameter of this source.
int RefuseIc(sVCCSinstance*, uIFvalue*) { return E_BADPARM; }

// The second column is the id, and the rows are not in id order. VCCSparam tests for id 4
// literally, so "laplace" must keep that number.
constexpr P kInstanceDefs[] = {
    P::R("gain", 1, &sVCCSinstance::VCCSgain, VCCS_GAIN_GIVEN),
    {"laplace", 4, IF_CPLXTREE, eParmStore::Tree, 0, nullptr, nullptr, nullptr,
     &sVCCSinstance::VCCSlaplace},
    P::I("method", 5, &sVCCSinstance::VCCSmethod, 0),
    P::Sp("nfft", 6, IF_INTEGER, VCCS_NFFT_GIVEN, SetNfft, AskNfft),
    P::R("window", 7, &sVCCSinstance::VCCSwindow, VCCS_WINDOW_GIVEN),
    P::S("impulse", 9, &sVCCSinstance::VCCSimpulseFile, 0),
    P::R("mtol", 8, &sVCCSinstance::VCCSmtol, VCCS_MTOL_GIVEN),
    P::Sp("table", 10, IF_REALVEC, VCCS_TABLE_GIVEN, SetTable, AskTable),
    P::Sp("ic", 2, IF_REAL, 0, RefuseIc),
    P::I("cache", 3, &sVCCSinstance::VCCScache, 0),
    P::R("vto", 11, &sVCCSinstance::VCCSvto, 0),
    P::I("dir", 12, &sVCCSinstance::VCCSdir, 0),
};

static_assert(std::size(kInstanceDefs) == kVCCSnumParms);

}  // namespace

const std::array<sIFparm, kVCCSnumParms> VCCSpTable = DEVparserTable(kInstanceDefs);
const sDEVparmTable<sVCCSinstance, uint32_t> VCCSparms{kInstanceDefs, kVCCSnumParms,
                                                       &sVCCSinstance::VCCSflags};

int VCCSparam(int id, uIFvalue* value, sGENinstance* inst) {
    if (id == 4) {
        // A second "laplace" replaces the first one.
        auto* g = static_cast<sVCCSinstance*>(inst);
        // The pointer comparison keeps a tree that is handed in again from being freed just before
        // Set stores it.
        if (g->VCCSlaplace && g->VCCSlaplace != value->tValue) FreeParseTree(g->VCCSlaplace);
        g->VCCSlaplace = nullptr;
    }
    return VCCSparms.Set(static_cast<sVCCSinstance*>(inst), id, value);
}

int VCCSask(sGENinstance* inst, int id, uIFvalue* value) {
    return VCCSparms.Ask(static_cast<sVCCSinstance*>(inst), id, value);
}

// The match is exact, including case. "ic" counts as valid here although its setter refuses it.
int VCCSvariableTypeIsValid(const char* keyword) {
    if (!keyword) return 0;
    for (const sIFparm& p : VCCSpTable)
        if (std::strcmp(p.keyword, keyword) == 0) return 1;
    return 0;
}

}  // namespace SPICE_NS
