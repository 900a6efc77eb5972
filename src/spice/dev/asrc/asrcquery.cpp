// Behavioral-source outputs, branch lookup, the queries of the circuit setup and destroy.
#include "spice/precision.h"

#include <cstdlib>
#include <cstring>

#include "spice/ckt/cktextern.h"
#include "spice/dev/asrc/asrcdefs.h"
#include "spice/dev/cap/capdefs.h"
#include "spice/dev/devsup/devdestroy.h"
#include "spice/dev/devsup/devext.h"
#include "spice/fte/outplot.h"
#include "spice/inp/inpptree.h"
#include "spice/inp/pttreesetup.h"
#include "spice/shared/log/spicelog.h"
#include "spice/sparse/spmatrix.h"

namespace SPICE_NS {

namespace {

inline sASRCinstance* Inst(sGENinstance* i) { return static_cast<sASRCinstance*>(i); }

template <class Fn>
void ForEach(sCKTcircuit* ckt, Fn fn) {
    if (!ckt) return;
    DEVforEach<sASRCinstance>(ckt->CKThead[DEV_ASRC], fn);
}

}  // namespace

// The branch is created on demand, so that a device set up earlier can refer to the current of
// this source. SetupOne makes a branch only while the number is still 0, which keeps both sides on
// the same unknown. Zero is the answer for a missing name and for forms that have no branch.
int ASRCfindBr(sCKTcircuit* ckt, sGENmodel* models, const char* name) {
    if (!name) return 0;
    sASRCinstance* b = DEVfindNamed<sASRCinstance>(models, name);
    if (!b || b->ASRCtype != ASRC_VOLTAGE) return 0;
    if (b->ASRCbranch == 0) b->ASRCbranch = CKTmkCur(ckt, b->GENname, "branch")->number;
    return b->ASRCbranch;
}

// A voltage form has its current as an unknown of the solution. Other forms add up the
// expression's current from the instance's one state, the parallel conductance and the generated
// capacitor; before the states exist the first part counts as zero.
Real ASRCcurrent(sCKTcircuit* ckt, sGENinstance* inst) {
    const sASRCinstance* b = Inst(inst);
    const Real* x = ckt->CKTrhsOld;
    if (b->ASRCtype == ASRC_VOLTAGE) return x[b->ASRCbranch];
    Real i = ckt->CKTstates[0] ? ckt->CKTstates[0][b->GENstate] : Real(0.0);
    if (b->ASRCgpar != 0.0) i += b->ASRCgpar * (x[b->posNode()] - x[b->negNode()]);
    if (b->ASRCcparInst) i += CAPcurrent(ckt, b->ASRCcparInst);
    return i;
}

sIFcomplex ASRCcmplxCurrent(sCKTcircuit* ckt, sGENinstance* inst) {
    const sASRCinstance* b = Inst(inst);
    const Real* xr = ckt->CKTrhsOld;
    const Real* xi = ckt->CKTirhs;
    if (b->ASRCtype == ASRC_VOLTAGE) return {xr[b->ASRCbranch], xi[b->ASRCbranch]};
    sIFcomplex sum{0.0, 0.0};
    const sINPparseTree* tree = b->ASRCtree;
    // Complex factors are needed once a filter or AC variables are present; otherwise the real
    // derivatives serve with a zero imaginary part.
    const bool factors = (b->hasFilter() || b->ASRCacVars) && b->ASRCacFactors;
    // Two indices run here: i follows the tree's variables and k follows the controlling nodes,
    // which SetupVariables recorded for node and branch variables alone. With the types voltage,
    // time, current, the third variable has i = 2 but k = 1.
    int k = 0;
    if (tree && b->ASRCacValues)
        for (int i = 0; i < tree->numVars && k < b->ASRCnumControlling; ++i) {
            const int type = tree->varTypes[i];
            if (type != PT_VAR_VOLTAGE && type != PT_VAR_CURRENT) continue;
            const int eq = b->ASRCcontrolling[k++];
            const sIFcomplex f =
                factors ? b->ASRCacFactors[i] : sIFcomplex{b->ASRCacValues[i], 0.0};
            // This is the complex product of factor and unknown: 2 + 1j times 3 + 4j adds 6 - 4 =
            // 2 to the real part and, on the next line, 8 + 3 = 11 to the imaginary part.
            sum.real += f.real * xr[eq] - f.imag * xi[eq];
            sum.imag += f.real * xi[eq] + f.imag * xr[eq];
        }
    if (b->ASRCgpar != 0.0) {
        sum.real += b->ASRCgpar * (xr[b->posNode()] - xr[b->negNode()]);
        sum.imag += b->ASRCgpar * (xi[b->posNode()] - xi[b->negNode()]);
    }
    if (b->ASRCcparInst) {
        const sIFcomplex c = CAPcplxCurrent(ckt, b->ASRCcparInst);
        sum.real += c.real;
        sum.imag += c.imag;
    }
    return sum;
}

Real ASRCvoltage(sCKTcircuit* ckt, sGENinstance* inst) {
    return ckt->CKTrhsOld[inst->GENnode[0]] - ckt->CKTrhsOld[inst->GENnode[1]];
}

void FixupASRCnames(sCKTcircuit* ckt) {
    ForEach(ckt, [](sASRCinstance* b) {
        // Names without the mark are left untouched. The others are rewritten within their own
        // buffer, hence the length test below, and memmove allows the fixed name to point into the
        // old one.
        if (!b->GENname || !std::strchr(b->GENname, '\xA7')) return;
        const char* fixed = FixUpDeviceName(b->GENname);
        // The fixed name is never longer: the mark and what it stands for are dropped.
        if (fixed && fixed != b->GENname && std::strlen(fixed) <= std::strlen(b->GENname))
            std::memmove(b->GENname, fixed, std::strlen(fixed) + 1);
    });
}

void CheckForDanglingCurrentASRCs(sCKTcircuit* ckt) {
    // The matrix's external size: a node that no matrix element touches lies above it.
    const int size = ckt && ckt->CKTmatrix ? ckt->CKTmatrix->ExtSize : 0;
    // The walk cannot be stopped early, so the first source found is kept and the rest are passed
    // over; one message is given at most.
    sASRCinstance* dangling = nullptr;
    ForEach(ckt, [&](sASRCinstance* b) {
        if (!dangling && b->ASRCtype == ASRC_CURRENT &&
            (b->posNode() > size || b->negNode() > size))
            dangling = b;
    });
    if (dangling) SpiceError("Dangling arbitrary current source: %s\n", Cap(dangling->GENname));
}

bool NotMentionedInASRC(sCKTcircuit* ckt, int node) {
    bool mentioned = false;
    ForEach(ckt, [&](sASRCinstance* b) {
        if (!mentioned && b->ASRCtree && MentionedInTree(b->ASRCtree, node)) mentioned = true;
    });
    return !mentioned;
}

// SetupVariables may have stored the instance's address in a tree as the argument of a
// device-current function, so a device has to be taken out of the trees before it goes away.
void RemoveInstanceFromASRCs(sCKTcircuit* ckt, sGENinstance* inst) {
    ForEach(ckt, [&](sASRCinstance* b) {
        if (b->ASRCtree) RemoveInstanceFromTree(b->ASRCtree, inst);
    });
}

void ASRCdestroy(sGENmodel** models) {
    DEVdestroyModels<sASRCinstance>(models, 2, [](sASRCinstance* b) {
        // The trees, their history records and delay buffers are on the trash list.
        if (b->ASRCtree) FreeParseTree(b->ASRCtree);
        // With a frequency table in use this pointer may be ASRCtableMarker, which is the address
        // of a string constant and must not reach FreeParseTree.
        if (b->ASRClaplace && !b->hasTable()) FreeParseTree(b->ASRClaplace);
        std::free(b->ASRCelements);
        std::free(b->ASRCacValues);
        std::free(b->ASRCcontrolling);
        std::free(b->ASRCfreqTable);
        LaplaceFree(&b->ASRClaplaceState);
        std::free(b->ASRCimpulseFile);
        std::free(b->ASRCacVars);
        std::free(b->ASRCacFactors);
    });
}

}  // namespace SPICE_NS
