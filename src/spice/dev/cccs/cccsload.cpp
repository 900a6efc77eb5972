// F-source setup and load.
#include "spice/precision.h"

#include "spice/dev/cccs/cccsdefs.h"
#include "spice/dev/devsup/devext.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/sparse/spmatrix.h"

namespace SPICE_NS {

namespace {
// Setup finds each source's controlling branch and obtains its matrix elements; every load then
// adds the gain through those stored pointers, so setup has to run first.
inline sCCCSinstance* Inst(sGENinstance* i) { return static_cast<sCCCSinstance*>(i); }
}  // namespace

void CCCSsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int*) {
    DEVforEach<sCCCSinstance>(models, [&](sCCCSinstance* f) {
        const int p = f->posNode(), n = f->negNode();
        AddFloatingNode(n);
        AddFloatingNode(p);
        if (!(f->CCCSflags & CCCS_GAIN_GIVEN))
            SpiceFatal("%s: Missing gain value", Cap(f->GENname));
        // A branch of 0 means not found; a missing name gives 0 too, so both cases end in the
        // error below.
        f->CCCScontBranch = f->CCCScontName ? CKTfndBranch(ckt, f->CCCScontName) : 0;
        if (f->CCCScontBranch == 0)
            SpiceFatal("%s: Unknown controlling source %s", Cap(f->GENname),
                       f->CCCScontName ? f->CCCScontName : "");
        const int cb = f->CCCScontBranch;
        f->CCCSposContBrPtr = spGetElement(matrix, p, cb);
        f->CCCSnegContBrPtr = spGetElement(matrix, n, cb);
        // The load tests only the first of these four pointers before writing through all of them,
        // so they must be obtained together.
        if (ckt->CKTflags & CKTF_GMINCURRENTS) {
            f->CCCSposPosPtr = spGetElement(matrix, p, p);
            f->CCCSposNegPtr = spGetElement(matrix, p, n);
            f->CCCSnegPosPtr = spGetElement(matrix, n, p);
            f->CCCSnegNegPtr = spGetElement(matrix, n, n);
        }
    });
}

void CCCSload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState*) {
    DEVforEach<sCCCSinstance>(models, [&](sCCCSinstance* f) {
        if ((ckt->CKTflags & CKTF_GMINCURRENTS) && f->CCCSposPosPtr) {
            const Real gmin = ckt->CKTgmin;
            *f->CCCSposPosPtr += gmin;
            *f->CCCSnegNegPtr += gmin;
            *f->CCCSposNegPtr -= gmin;
            *f->CCCSnegPosPtr -= gmin;
        }
        // With gain 2 and CKTgainFact 0.5, the n+ row gets +1 and the n- row -1 in the control's
        // column.
        const Real g = ckt->CKTgainFact * f->CCCSgain;
        *f->CCCSposContBrPtr += g;
        *f->CCCSnegContBrPtr -= g;
    });
}

// The null thread is harmless, as CCCSload leaves that parameter unnamed and unused.
void CCCSacLoad(sGENmodel* models, sCKTcircuit* ckt) { CCCSload(models, ckt, nullptr); }

}  // namespace SPICE_NS
