// E-source parameter table, setter and query.
#include "spice/precision.h"

#include "spice/dev/devsup/devext.h"
#include "spice/dev/vcvs/vcvsdefs.h"

#include <cstring>

namespace SPICE_NS {

namespace {

using P = sDEVparmDef<sVCVSinstance>;

// Describes the E source's parameters once, in kInstanceDefs; the parser's keyword table and the
// set and query table are both built from that array. Values come in through VCVSparam and go out
// through VCVSask, and entries that need more than a plain store use the small setters and getters
// here. The transform size is rounded as it is set: with the default rounding 1000 becomes 1024,
// and a query reports 1024.
int SetNfft(sVCVSinstance* e, uIFvalue* v) {
    e->VCVSnfft = RoundDFFTbins(v->iValue);
    return OK;
}

int AskNfft(const sVCVSinstance* e, uIFvalue* v) {
    v->iValue = e->VCVSnfft;
    return OK;
}

// The source takes over the value's array. CTRLtakeTable frees the former table, and for a bad
// list frees the new one too and leaves the source with none.
int SetTable(sVCVSinstance* e, uIFvalue* v) {
    return CTRLtakeTable(e->GENname, v, &e->VCVStable, &e->VCVStableLength,
                         &e->VCVStableCursor)
               ? OK
               : E_BADPARM;
}

// Hands out the source's own array, not a copy. The length counts numbers, so three pairs report
// 6.
int AskTable(const sVCVSinstance* e, uIFvalue* v) {
    v->v.numValue = e->VCVStableLength;
    v->v.vec.rVec = e->VCVStable;
    return OK;
}

// An initial condition is not a parameter of this source.
int RefuseIc(sVCVSinstance*, uIFvalue*) { return E_BADPARM; }

constexpr P kInstanceDefs[] = {
    P::R("gain", 1, &sVCVSinstance::VCVSgain, VCVS_GAIN_GIVEN),
    {"laplace", 9, IF_CPLXTREE, eParmStore::Tree, 0, nullptr, nullptr, nullptr,
     &sVCVSinstance::VCVSlaplace},
    P::I("method", 10, &sVCVSinstance::VCVSmethod, 0),
    P::Sp("nfft", 11, IF_INTEGER, VCVS_NFFT_GIVEN, SetNfft, AskNfft),
    P::R("window", 12, &sVCVSinstance::VCVSwindow, VCVS_WINDOW_GIVEN),
    P::R("mtol", 13, &sVCVSinstance::VCVSmtol, VCVS_MTOL_GIVEN),
    P::S("impulse", 14, &sVCVSinstance::VCVSimpulseFile, 0),
    P::Sp("table", 15, IF_REALVEC, VCVS_TABLE_GIVEN, SetTable, AskTable),
    P::Sp("ic", 7, IF_REAL, 0, RefuseIc),
    P::I("cache", 8, &sVCVSinstance::VCVScache, 0),
};

static_assert(std::size(kInstanceDefs) == kVCVSnumParms);

}  // namespace

const std::array<sIFparm, kVCVSnumParms> VCVSpTable = DEVparserTable(kInstanceDefs);
const sDEVparmTable<sVCVSinstance, uint32_t> VCVSparms{kInstanceDefs, kVCVSnumParms,
                                                       &sVCVSinstance::VCVSflags};

int VCVSparam(int id, uIFvalue* value, sGENinstance* inst) {
    if (id == 9) {
        // A second "laplace" replaces the first one.
        auto* e = static_cast<sVCVSinstance*>(inst);
        if (e->VCVSlaplace && e->VCVSlaplace != value->tValue) FreeParseTree(e->VCVSlaplace);
        // Cleared before Set runs, so the field cannot keep pointing at a freed tree.
        e->VCVSlaplace = nullptr;
    }
    return VCVSparms.Set(static_cast<sVCVSinstance*>(inst), id, value);
}

int VCVSask(sGENinstance* inst, int id, uIFvalue* value) {
    return VCVSparms.Ask(static_cast<sVCVSinstance*>(inst), id, value);
}

// The match is exact and case-sensitive.
int VCVSvariableTypeIsValid(const char* keyword) {
    if (!keyword) return 0;
    for (const sIFparm& p : VCVSpTable)
        if (std::strcmp(p.keyword, keyword) == 0) return 1;
    return 0;
}

}  // namespace SPICE_NS
