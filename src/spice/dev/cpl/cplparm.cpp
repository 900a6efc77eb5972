// Coupled lines: parameter tables and setters.
#include "spice/precision.h"

#include "spice/dev/cpl/cpldefs.h"

#include <cstdlib>

namespace SPICE_NS {

namespace {

using P = sDEVparmDef<sCPLinstance>;
using M = sDEVparmDef<sCPLmodel>;

// A vector of node names; the line takes it over.
constexpr int32_t kStringVector = IF_STRING | IF_VECTOR;

// Releases the strings first and then the array that holds them, so count must be the number of
// names stored with that array. A null array is a no-op, which covers an instance whose nodes were
// not set before.
void FreeNames(char** names, int count) {
    if (!names) return;
    for (int k = 0; k < count; k++) std::free(names[k]);
    std::free(names);
}

int SetPos(sCPLinstance* t, uIFvalue* v) {
    // The check comes before the free, so a refused value leaves the old names and count in place.
    // An empty vector (count 0, null pointer) passes and clears the list.
    if (v->v.numValue < 0 || (v->v.numValue > 0 && !v->v.vec.sVec)) return E_BADPARM;
    FreeNames(t->CPLposNames, t->CPLnumPos);
    // Pointer and count change together: FreeNames and CPLdestroy walk the array by this count,
    // and CPLsetup refuses the line unless it equals the dimension.
    t->CPLposNames = v->v.vec.sVec;
    t->CPLnumPos = v->v.numValue;
    return OK;
}
int SetNeg(sCPLinstance* t, uIFvalue* v) {
    // Same order as in SetPos: nothing is released until the new vector has passed.
    if (v->v.numValue < 0 || (v->v.numValue > 0 && !v->v.vec.sVec)) return E_BADPARM;
    FreeNames(t->CPLnegNames, t->CPLnumNeg);
    t->CPLnegNames = v->v.vec.sVec;
    t->CPLnumNeg = v->v.numValue;
    return OK;
}

// A matrix vector: the model takes the values over.
template <Real* sCPLmodel::*Vec, int sCPLmodel::*Count>
int SetVector(sCPLmodel* m, uIFvalue* v) {
    // Instantiated once for each of r, l, c and g, with the member pointers choosing the array and
    // its count. A negative count, or a positive one without values, is refused before the stored
    // vector is touched.
    if (v->v.numValue < 0 || (v->v.numValue > 0 && !v->v.vec.rVec)) return E_BADPARM;
    std::free(m->*Vec);
    m->*Vec = v->v.vec.rVec;
    // The count is the number of values, not the matrix order: three values for r give CPLnr = 3.
    m->*Count = v->v.numValue;
    // The model now owns the array and CPLdestroy frees it, so the caller's pointer is cleared to
    // leave one owner.
    v->v.vec.rVec = nullptr;
    return OK;
}

// The node vectors carry no given bit; setup compares their counts with the dimension instead. The
// dimension and length have bits because a plain number cannot show whether it was set.
constexpr P kInstanceDefs[] = {
    P::Sp("pos_nodes", 1, kStringVector, 0, SetPos),
    P::Sp("neg_nodes", 2, kStringVector, 0, SetNeg),
    P::I("dimension", 3, &sCPLinstance::CPLdimension, CPL_DIMENSION_GIVEN),
    P::R("length", 4, &sCPLinstance::CPLlength, CPL_LENGTH_GIVEN),
};

constexpr M kModelDefs[] = {
    M::Sp("r", 101, IF_REALVEC, CPL_R_GIVEN, SetVector<&sCPLmodel::CPLr, &sCPLmodel::CPLnr>),
    M::Sp("l", 104, IF_REALVEC, CPL_L_GIVEN, SetVector<&sCPLmodel::CPLl, &sCPLmodel::CPLnl>),
    M::Sp("c", 102, IF_REALVEC, CPL_C_GIVEN, SetVector<&sCPLmodel::CPLc, &sCPLmodel::CPLnc>),
    M::Sp("g", 103, IF_REALVEC, CPL_G_GIVEN, SetVector<&sCPLmodel::CPLg, &sCPLmodel::CPLng>),
    M::R("length", 105, &sCPLmodel::CPLlength, CPL_LEN_GIVEN),
    M::Ign("cpl", 106, IF_FLAG),
};

// The counts in the header size the public tables and are passed to the setter tables. A row added
// without raising them stops the build here.
static_assert(std::size(kInstanceDefs) == kCPLnumParms);
static_assert(std::size(kModelDefs) == kCPLnumModelParms);

// The given bits share CPLflags with CPL_HISTORY_STARTED, which setup clears by itself, so a new
// bit must not overlap it.
const sDEVparmTable<sCPLinstance, uint8_t> kParms{kInstanceDefs, kCPLnumParms,
                                                  &sCPLinstance::CPLflags};
const sDEVparmTable<sCPLmodel, uint8_t> kModelParms{kModelDefs, kCPLnumModelParms,
                                                    &sCPLmodel::CPLgivenFlags};

}  // namespace

// Built from the same rows as the setter tables, so the names and ids the parser sees cannot drift
// from the ones Set looks up.
const std::array<sIFparm, kCPLnumParms> CPLpTable = DEVparserTable(kInstanceDefs);
const std::array<sIFparm, kCPLnumModelParms> CPLmPTable = DEVparserTable(kModelDefs);

// The cast is unchecked: inst must be a coupled line's record.
int CPLparam(int id, uIFvalue* value, sGENinstance* inst) {
    return kParms.Set(static_cast<sCPLinstance*>(inst), id, value);
}

int CPLmParam(int id, uIFvalue* value, sGENmodel* model) {
    return kModelParms.Set(static_cast<sCPLmodel*>(model), id, value);
}

}  // namespace SPICE_NS
