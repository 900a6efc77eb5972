// Mextram 504 parameter tables and setters.
#include "spice/precision.h"

#include "spice/dev/mex504/mex504defs.h"

#include <algorithm>
#include <cstdlib>

namespace SPICE_NS {

namespace {

using P = sDEVparmDef<sMEX504instance>;

// One value sets icvbe, two set icvbe and icvce; any other count is refused and changes
// nothing. The vector is taken over and freed.
int SetIc(sMEX504instance* q, uIFvalue* v) {
    const int n = v->v.numValue;
    // The count is checked before anything is written, so a refused vector leaves q as it was and
    // is itself neither freed nor cleared.
    if (n != 1 && n != 2) return E_BADPARM;
    const Real* x = v->v.vec.rVec;
    if (n == 2) {
        q->icVCE = x[1];
        q->instFlags |= MEX504_ICVCE_GIVEN;
    }
    q->icVBE = x[0];
    q->instFlags |= MEX504_ICVBE_GIVEN;
    std::free(v->v.vec.rVec);
    // Clearing the pointer makes a second free of the same value harmless, since free ignores
    // null.
    v->v.vec.rVec = nullptr;
    return OK;
}

// The second argument is the id that MEX504param hands to Set, and it does not follow the position
// in the table. The icvbe and icvce rows mark the same flag bits as SetIc, so MEX504getic sees no
// difference between the two ways of giving a value.
constexpr P kInstanceDefs[] = {
    P::B("off", 2, MEX504_OFF),
    P::R("icvbe", 3, &sMEX504instance::icVBE, MEX504_ICVBE_GIVEN),
    P::R("icvce", 4, &sMEX504instance::icVCE, MEX504_ICVCE_GIVEN),
    P::R("area", 1, &sMEX504instance::area, MEX504_AREA_GIVEN),
    P::Sp("ic", 5, IF_REALVEC, 0, SetIc),
    P::R("m", 7, &sMEX504instance::m, MEX504_M_GIVEN),
    P::C("temp", 6, &sMEX504instance::temp, MEX504_TEMP_GIVEN),
};
static_assert(std::size(kInstanceDefs) == kMEX504numParms);

const sDEVparmTable<sMEX504instance, uint8_t> kInstanceParms{kInstanceDefs, kMEX504numParms,
                                                             &sMEX504instance::instFlags};

// The real parameters from "is" on: keyword, field, default and clamp, in id order from 107.
struct sMEXrealRow {
    const char* keyword;
    Real sMEX504model::*field;
    double def, lo, hi;
};
constexpr sMEXrealRow kRealRows[] = {
#define MEX504_ROW(name, d, l, h) {#name, &sMEX504model::name, d, l, h},
    MEX504_REAL_PARMS(MEX504_ROW)
#undef MEX504_ROW
};
// The row at index k answers to id 107 + k, so a row put in the middle shifts the ids after it.
// The limit 180 in MEX504mParam is written out by hand and lets through index 180 - 107 = 73 at
// most, so it has to move with the row count.
static_assert(std::size(kRealRows) == kMEX504numRealParms);

constexpr std::array<sIFparm, kMEX504numModParms> ModelTable() {
    std::array<sIFparm, kMEX504numModParms> t{};
    t[0] = {"npn", 100, IF_FLAG};
    t[1] = {"pnp", 101, IF_FLAG};
    t[2] = {"tref", 102, IF_REAL};
    // tref and tnom are two keywords for id 102, so whichever is set last wins.
    t[3] = {"tnom", 102, IF_REAL};
    t[4] = {"dta", 103, IF_REAL};
    t[5] = {"exmod", 104, IF_INTEGER};
    t[6] = {"exphi", 105, IF_INTEGER};
    t[7] = {"exavl", 106, IF_INTEGER};
    for (int k = 0; k < kMEX504numRealParms; k++)
        t[k + 8] = {kRealRows[k].keyword, 107 + k, IF_REAL};
    return t;
}

}  // namespace

const std::array<sIFparm, kMEX504numParms> MEX504pTable = DEVparserTable(kInstanceDefs);
const std::array<sIFparm, kMEX504numModParms> MEX504mPTable = ModelTable();

int MEX504param(int id, uIFvalue* value, sGENinstance* inst) {
    return kInstanceParms.Set(static_cast<sMEX504instance*>(inst), id, value);
}

int MEX504mParam(int id, uIFvalue* value, sGENmodel* model) {
    auto* m = static_cast<sMEX504model*>(model);
    switch (id) {
        // The two polarity cases return at once, so ids 100 and 101 are not marked as given here.
        case 100: m->polarity = 1; return OK;
        case 101: m->polarity = -1; return OK;
        // The input is in degrees Celsius and is stored in kelvin: 25 becomes 298.15, while -300
        // is held at 0, which MEX504temp then rejects.
        case 102: m->tref = std::max(Real(0.0), value->rValue + 273.15); break;
        case 103: m->dta = value->rValue; break;
        case 104: m->exmod = value->iValue > 0 ? 1 : 0; break;
        case 105: m->exphi = value->iValue > 0 ? 1 : 0; break;
        case 106: m->exavl = value->iValue > 0 ? 1 : 0; break;
        default:
            if (id < 107 || id > 180) return E_BADPARM;
            m->*(kRealRows[id - 107].field) = value->rValue;
    }
    m->SetGiven(id);
    return OK;
}

bool MEX504nonlinear(sGENmodel*) { return true; }

void MEX504defaultsAndClamps(sMEX504model* m) {
    // 300.15 K is 27 degrees Celsius, written in kelvin because the setter's conversion is not
    // applied here.
    if (!m->Given(102)) m->tref = 300.15;
    if (!m->Given(104)) m->exmod = 1;
    if (!m->Given(105)) m->exphi = 1;
    for (int k = 0; k < kMEX504numRealParms; k++)
        if (!m->Given(107 + k)) m->*(kRealRows[k].field) = kRealRows[k].def;
    // Strict comparisons: a bound and a NaN stay as they are.
    for (const sMEXrealRow& r : kRealRows) {
        Real& v = m->*(r.field);
        if (v < r.lo) v = r.lo;
        if (v > r.hi) v = r.hi;
    }
}

}  // namespace SPICE_NS
