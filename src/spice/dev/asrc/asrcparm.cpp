// Behavioral-source parameter table, setter and query.
#include "spice/precision.h"

#include <cstdlib>
#include <cstring>

#include "spice/dev/asrc/asrcdefs.h"
#include "spice/dev/devsup/devext.h"
#include "spice/inp/inp2.h"

namespace SPICE_NS {

// In table order; ids 6 to 10 are not used.
const std::array<sIFparm, kASRCnumParms> ASRCpTable = {{
    {"i", 2, IF_PARSETREE},
    {"v", 1, IF_PARSETREE},
    {"r", 3, IF_PARSETREE},
    {"p", 4, IF_PARSETREE},
    {"vprxover", 5, IF_REAL},
    {"rpar", 14, IF_REAL},
    {"ic", 11, IF_REAL},
    {"nojacob", 15, IF_FLAG},
    {"tripdv", 12, IF_REAL},
    {"tripdt", 13, IF_REAL},
    {"laplace", 16, IF_CPLXTREE},
    {"method", 17, IF_INTEGER},
    {"nfft", 18, IF_INTEGER},
    {"window", 19, IF_REAL},
    {"impulse", 21, IF_STRING},
    {"mtol", 20, IF_REAL},
    {"cache", 29, IF_INTEGER},
    {"freq", 22, IF_REALVEC},
    {"mag", 23, IF_FLAG},
    {"db", 24, IF_FLAG},
    {"rad", 25, IF_FLAG},
    {"deg", 26, IF_FLAG},
    {"r_i", 27, IF_FLAG},
    {"delay", 28, IF_REAL},
    {"cpar", 30, IF_REAL},
}};

namespace {

inline sASRCinstance* Inst(sGENinstance* i) { return static_cast<sASRCinstance*>(i); }

// The four forms share one tree slot and one type, so a later form replaces the earlier one while
// its bit joins those already set. After "v" and then "i" the type is ASRC_CURRENT with both bits
// on, and that pair of bits is how SetupForms notices the conflict.
void SetForm(sASRCinstance* b, uIFvalue* v, int form, uint8_t flag) {
    b->ASRCtree = v->tValue;
    b->ASRCtype = form;
    b->ASRCgiven |= flag;
}

}  // namespace

int ASRCparam(int id, uIFvalue* value, sGENinstance* inst) {
    sASRCinstance* b = Inst(inst);
    switch (id) {
    case 1: SetForm(b, value, ASRC_VOLTAGE, ASRC_V_GIVEN); break;
    case 2: SetForm(b, value, ASRC_CURRENT, ASRC_I_GIVEN); break;
    case 3: SetForm(b, value, ASRC_RESISTANCE, ASRC_R_GIVEN); break;
    case 4: SetForm(b, value, ASRC_POWER, ASRC_P_GIVEN); break;
    // No given bit is kept here; SetupForms replaces a value that is not positive by 1.0.
    case 5: b->ASRCvprxover = value->rValue; break;
    case 11:
        b->ASRCic = value->rValue;
        b->ASRCgiven |= ASRC_IC_GIVEN;
        break;
    case 12:
        b->ASRCtripdv = value->rValue;
        b->ASRCgiven |= ASRC_TRIPDV_GIVEN;
        break;
    case 13:
        b->ASRCtripdt = value->rValue;
        b->ASRCgiven |= ASRC_TRIPDT_GIVEN;
        break;
    case 14:
        // The bit says more than the value does: a resistance form without it gets 1/gmin at
        // setup, while a given zero is left alone and adds no conductance of its own.
        b->ASRCrpar = value->rValue;
        b->ASRCgiven |= ASRC_RPAR_GIVEN;
        break;
    // The value is not looked at: naming the flag is enough, and setup then skips the derivatives
    // of the expression.
    case 15: b->ASRCnojacob = 1; break;
    case 16: b->ASRClaplace = value->tValue; break;
    case 17: b->ASRCmethod = value->iValue; break;
    case 18:
        // A negative count is turned into 0 before the cast, since unsigned(-1) would ask for the
        // largest possible transform.
        b->ASRCnfft = int(RoundDFFTbins(value->iValue > 0 ? unsigned(value->iValue) : 0u));
        b->ASRCgiven2 |= ASRC_NFFT_GIVEN;
        break;
    case 19:
        b->ASRCwindow = value->rValue;
        b->ASRCgiven2 |= ASRC_WINDOW_GIVEN;
        break;
    case 20:
        b->ASRCmtol = value->rValue;
        b->ASRCgiven2 |= ASRC_MTOL_GIVEN;
        break;
    case 21:
        // The instance takes over the string, so the previous one is released first. ASRCdestroy
        // hands the last one to std::free, which means it must come from malloc.
        std::free(b->ASRCimpulseFile);
        b->ASRCimpulseFile = value->sValue;
        break;
    case 22:
        // The parser hands the vector over; a second table replaces the first.
        std::free(b->ASRCfreqTable);
        b->ASRCfreqTable = value->v.vec.rVec;
        // This counts numbers, not rows: two rows of frequency, magnitude and phase give 6.
        b->ASRCfreqCount = value->v.numValue;
        break;
    case 23:
    case 24:
    // The parameter id itself is the format code and the last one given wins. Zero means none was
    // chosen, which ASRCprepareFreqTable turns into its defaults.
    case 27: b->ASRCmagFormat = id; break;
    case 25:
    case 26: b->ASRCphaseFormat = id; break;
    case 28:
        b->ASRCdelay = value->rValue;
        b->ASRCgiven2 |= ASRC_DELAY_GIVEN;
        break;
    case 29: b->ASRCcache = value->iValue; break;
    case 30: b->ASRCcpar = value->rValue; break;
    default: return E_BADPARM;
    }
    return OK;
}

// Ids 1 to 4 yield the same tree whichever form was given, and after setup that is the converted
// tree for a power or resistance form. Trees and strings are returned as the instance's own
// pointers, so the caller must not free them. Parameters without a case here, such as the
// frequency table and its formats, answer E_BADPARM.
int ASRCask(sGENinstance* inst, int id, uIFvalue* value) {
    const sASRCinstance* b = Inst(inst);
    switch (id) {
    case 1:
    case 2:
    case 3:
    case 4: value->tValue = b->ASRCtree; return OK;
    case 5: value->rValue = b->ASRCvprxover; return OK;
    case 11: value->rValue = b->ASRCic; return OK;
    case 12: value->rValue = b->ASRCtripdv; return OK;
    case 13: value->rValue = b->ASRCtripdt; return OK;
    case 14: value->rValue = b->ASRCrpar; return OK;
    case 15: value->iValue = b->ASRCnojacob; return OK;
    case 17: value->iValue = b->ASRCmethod; return OK;
    case 18: value->iValue = b->ASRCnfft; return OK;
    case 19: value->rValue = b->ASRCwindow; return OK;
    case 20: value->rValue = b->ASRCmtol; return OK;
    case 21: value->sValue = b->ASRCimpulseFile; return OK;
    case 28: value->rValue = b->ASRCdelay; return OK;
    case 29: value->iValue = b->ASRCcache; return OK;
    case 30: value->rValue = b->ASRCcpar; return OK;
    default: return E_BADPARM;
    }
}

bool ASRCnonlinear(sGENmodel*) { return true; }

// The match is exact and case sensitive, so the word must already be in lower case to be found;
// null is simply not a parameter.
bool ASRCvariableTypeIsValid(const char* word) {
    if (!word) return false;
    for (const sIFparm& p : ASRCpTable)
        if (std::strcmp(p.keyword, word) == 0) return true;
    return false;
}

}  // namespace SPICE_NS
