// The truncation pass: the step every device of the circuit accepts.
//
// The pass runs on the thread slots of QZthreadState like the load: each slot starts with a
// limit of twice the proposed step and every family's trunc slot lowers the limit of the
// slot it runs on; the result is the smallest limit.
#include "spice/precision.h"

#include "spice/ckt/dctran.h"

#include "spice/ckt/cktextern.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/devsup/devshunt.h"
#include "spice/dev/devsup/mt.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/spice/profiling.h"

#include <algorithm>

namespace SPICE_NS {

void CKTtrunc(sCKTcircuit* ckt, Real* timeStep) {
    ckt->CKTmaxSuggestedStep = ckt->CKTmaxStep;

    EnsureThreadSlots();
    if (Nthreads2 || Nthreads <= 1) TruncProfile.state = 0;
    const bool timed = ChoosePassThreads(&TruncProfile, &NtruncThreads,
                                         &SingleThreadedTruncTime, Nthreads2, 1.1);
    const int n = NtruncThreads;
    Real r = 2.0 * *timeStep;
    for (int i = 0; i < n; i++) QZthreadState[i].stepLimit = r;
    RunThreadedPass(kMTjobTrunc, ckt, n, timed ? &TruncProfile : nullptr);
    for (int i = 0; i < n; i++) r = std::min(r, QZthreadState[i].stepLimit);

    SHUNTCAPtrunc(ckt, &r);

    if (ckt->CKTstepLimit != 0.0) {
        r = std::min(r, std::max({ckt->CKTstepLimit, ckt->CKTdelmin, ckt->CKTminBreak}));
        ckt->CKTstepLimit = 0.0;
    }
    *timeStep = r;
}

}  // namespace SPICE_NS
