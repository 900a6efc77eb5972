// Lossy-line parameter tables and setters.
#include "spice/precision.h"

#include "spice/dev/ltra/ltradefs.h"

#include <cstdlib>

namespace SPICE_NS {

// Maps the keywords of a lossy line to parameter ids and value types, and stores the parsed
// values. A table row supplies the id; LTRAparam for an instance or LTRAmParam for a model
// switches on it, casts the generic record and writes the field. An id the switch does not know
// gives E_BADPARM. The setters only store values and do not check combinations of them.
const std::array<sIFparm, kLTRAnumParms> LTRApTable = {{
    {"v1", LTRA_V1, IF_REAL},
    {"v2", LTRA_V2, IF_REAL},
    {"i1", LTRA_I1, IF_REAL},
    {"i2", LTRA_I2, IF_REAL},
    {"ic", LTRA_IC, IF_REALVEC},
}};

// For the IF_FLAG rows the id alone selects the action; LTRAmParam never looks at their value.
const std::array<sIFparm, kLTRAnumModelParms> LTRAmPTable = {{
    {"ltra", LTRA_MOD_LTRA, IF_FLAG},
    {"r", LTRA_MOD_R, IF_REAL},
    {"l", LTRA_MOD_L, IF_REAL},
    {"g", LTRA_MOD_G, IF_REAL},
    {"c", LTRA_MOD_C, IF_REAL},
    {"len", LTRA_MOD_LEN, IF_REAL},
    {"rel", LTRA_MOD_RELTOL, IF_REAL},
    {"abs", LTRA_MOD_ABSTOL, IF_REAL},
    {"nocontrol", LTRA_MOD_NOCONTROL, IF_FLAG},
    {"steplimit", LTRA_MOD_STEPLIMIT, IF_FLAG},
    {"nosteplimit", LTRA_MOD_NOSTEPLIMIT, IF_FLAG},
    {"lininterp", LTRA_MOD_LININTERP, IF_FLAG},
    {"quadinterp", LTRA_MOD_QUADINTERP, IF_FLAG},
    {"mixedinterp", LTRA_MOD_MIXEDINTERP, IF_FLAG},
    {"truncnr", LTRA_MOD_TRUNCNR, IF_FLAG},
    {"truncdontcut", LTRA_MOD_TRUNCDONTCUT, IF_FLAG},
    {"compactrel", LTRA_MOD_STLINEREL, IF_REAL},
    {"compactabs", LTRA_MOD_STLINEABS, IF_REAL},
}};

int LTRAparam(int id, uIFvalue* value, sGENinstance* inst) {
    auto* here = static_cast<sLTRAinstance*>(inst);
    switch (id) {
        case LTRA_V1: here->LTRAinitVolt1 = value->rValue; return OK;
        case LTRA_I1: here->LTRAinitCur1 = value->rValue; return OK;
        case LTRA_V2: here->LTRAinitVolt2 = value->rValue; return OK;
        case LTRA_I2: here->LTRAinitCur2 = value->rValue; return OK;
        case LTRA_IC: {
            // v1; v1, i1; v1, i1, v2; or v1, i1, v2, i2. An accepted vector is freed here.
            const int n = value->v.numValue;
            // This test precedes the first write, so a rejected vector changes no field and is not
            // freed.
            if (n < 1 || n > 4 || !value->v.vec.rVec) return E_BADPARM;
            Real* fields[4] = {&here->LTRAinitVolt1, &here->LTRAinitCur1, &here->LTRAinitVolt2,
                               &here->LTRAinitCur2};
            // Fields past n keep their former values: with n = 3, LTRAinitCur2 is untouched.
            for (int k = 0; k < n; k++) *fields[k] = value->v.vec.rVec[k];
            std::free(value->v.vec.rVec);
            // With the pointer cleared, a second call with the same value fails the null test
            // above instead of freeing twice.
            value->v.vec.rVec = nullptr;
            return OK;
        }
        default: return E_BADPARM;
    }
}

int LTRAmParam(int id, uIFvalue* value, sGENmodel* model) {
    auto* m = static_cast<sLTRAmodel*>(model);
    // Read before the id is examined, so v is meaningful only in the cases that take a real.
    const Real v = value->rValue;
    switch (id) {
        case LTRA_MOD_LTRA: break;  // names the model type
        // The given bit tells a written zero from an absent value. Line constants record it in
        // LTRAgiven, the two tolerances below in LTRAflags.
        case LTRA_MOD_R: m->LTRAresist = v, m->LTRAgiven |= LTRA_R_GIVEN; break;
        case LTRA_MOD_L: m->LTRAinduct = v, m->LTRAgiven |= LTRA_L_GIVEN; break;
        case LTRA_MOD_G: m->LTRAconduct = v, m->LTRAgiven |= LTRA_G_GIVEN; break;
        case LTRA_MOD_C: m->LTRAcapac = v, m->LTRAgiven |= LTRA_C_GIVEN; break;
        case LTRA_MOD_LEN: m->LTRAlength = v, m->LTRAgiven |= LTRA_LEN_GIVEN; break;
        case LTRA_MOD_RELTOL: m->LTRAreltol = v, m->LTRAflags |= LTRA_RELTOL_GIVEN; break;
        case LTRA_MOD_ABSTOL: m->LTRAabstol = v, m->LTRAflags |= LTRA_ABSTOL_GIVEN; break;
        case LTRA_MOD_NOCONTROL: m->LTRAlteConType = LTRA_MOD_NOCONTROL; break;
        // Alternatives share one field, so the last one set wins: steplimit followed by
        // nosteplimit leaves LTRA_MOD_NOSTEPLIMIT. The two trunc options are separate bits and add
        // up.
        case LTRA_MOD_STEPLIMIT: m->LTRAstepLimit = LTRA_MOD_STEPLIMIT; break;
        case LTRA_MOD_NOSTEPLIMIT: m->LTRAstepLimit = LTRA_MOD_NOSTEPLIMIT; break;
        case LTRA_MOD_LININTERP: m->LTRAhowToInterp = LTRA_MOD_LININTERP; break;
        case LTRA_MOD_QUADINTERP: m->LTRAhowToInterp = LTRA_MOD_QUADINTERP; break;
        case LTRA_MOD_MIXEDINTERP: m->LTRAhowToInterp = LTRA_MOD_MIXEDINTERP; break;
        case LTRA_MOD_TRUNCNR: m->LTRAflags |= LTRA_TRUNCNR; break;
        case LTRA_MOD_TRUNCDONTCUT: m->LTRAflags |= LTRA_TRUNCDONTCUT; break;
        case LTRA_MOD_STLINEREL: m->LTRAstLineReltol = v; break;
        case LTRA_MOD_STLINEABS: m->LTRAstLineAbstol = v; break;
        default: return E_BADPARM;
    }
    return OK;
}

}  // namespace SPICE_NS
