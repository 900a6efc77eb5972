// H-source setup, branch lookup and load.
#include "spice/precision.h"

#include "spice/ckt/tskdefs.h"
#include "spice/dev/ccvs/ccvsdefs.h"
#include "spice/dev/devsup/devext.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/sparse/spmatrix.h"

#include <cstring>

namespace SPICE_NS {

namespace {

// Gives the source its own branch current and stamps the equation V(p) - V(n) - gain x I(control)
// - R x I = 0 into the matrix. Setup resolves the branches and caches the element pointers, so it
// has to run before either load. The loads then only add to those elements and write no right-hand
// side.
inline sCCVSinstance* Inst(sGENinstance* i) { return static_cast<sCCVSinstance*>(i); }

void MakeBranch(sCKTcircuit* ckt, sCCVSinstance* h) {
    // Number 0 means no branch yet, so whichever of CCVSfindBr and CCVSsetup comes first creates
    // it and the other reuses it.
    if (h->CCVSbranch == 0) h->CCVSbranch = CKTmkCur(ckt, h->GENname, "branch")->number;
}

// The Thevenin limit's resistance on the output nodes p, n; 0 for none.
Real TheveninResistance(int p, int n) {
    // The floating limit applies only when neither node is ground (0); a grounded output uses
    // TheveninLimit.
    if (FloatTheveninLimit != 0.0 && p != 0 && n != 0) return FloatTheveninLimit;
    return TheveninLimit;
}

}  // namespace

int CCVSfindBr(sCKTcircuit* ckt, sGENmodel* models, const char* name) {
    if (!name) return 0;
    sCCVSinstance* h = DEVfindNamed<sCCVSinstance>(models, name);
    if (!h) return 0;
    MakeBranch(ckt, h);
    return h->CCVSbranch;
}

void CCVSsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int*) {
    DEVforEach<sCCVSinstance>(models, [&](sCCVSinstance* h) {
        const int p = h->posNode(), n = h->negNode();
        MakeBranch(ckt, h);
        h->CCVScontBranch = h->CCVScontName ? CKTfndBranch(ckt, h->CCVScontName) : 0;
        // Zero covers both an absent control name and one that resolves to no branch.
        if (h->CCVScontBranch == 0)
            SpiceFatal("%s: Unknown controlling source %s", Cap(h->GENname),
                       h->CCVScontName ? h->CCVScontName : "");
        // The flag is tested, not the value, so an explicit gain of 0 is accepted.
        if (!(h->CCVSflags & CCVS_GAIN_GIVEN))
            SpiceFatal("%s: Missing transresistance value", Cap(h->GENname));
        const int br = h->CCVSbranch;
        h->CCVSposIbrPtr = spGetElement(matrix, p, br);
        h->CCVSnegIbrPtr = spGetElement(matrix, n, br);
        h->CCVSibrNegPtr = spGetElement(matrix, br, n);
        h->CCVSibrPosPtr = spGetElement(matrix, br, p);
        h->CCVSibrContBrPtr = spGetElement(matrix, br, h->CCVScontBranch);
        // The diagonal element exists only for a nonzero resistance; CCVSload takes null to mean
        // there is no such term.
        h->CCVSibrIbrPtr =
            TheveninResistance(p, n) != 0.0 ? spGetElement(matrix, br, br) : nullptr;
        AddVoltageShort(h->GENname, p, n);
        AddFloatingNodeConnection(p, n);
    });
}

void CCVSload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState*) {
    DEVforEach<sCCVSinstance>(models, [&](sCCVSinstance* h) {
        *h->CCVSposIbrPtr += 1.0;
        *h->CCVSnegIbrPtr -= 1.0;
        *h->CCVSibrPosPtr += 1.0;
        *h->CCVSibrNegPtr -= 1.0;
        *h->CCVSibrContBrPtr -= ckt->CKTgainFact * h->CCVSgain;
        if (h->CCVSibrIbrPtr)
            *h->CCVSibrIbrPtr -= TheveninResistance(h->posNode(), h->negNode());
    });
}

// The stamp is purely real and independent of frequency, so AC reuses it; the thread state is
// unused there.
void CCVSacLoad(sGENmodel* models, sCKTcircuit* ckt) { CCVSload(models, ckt, nullptr); }

}  // namespace SPICE_NS
