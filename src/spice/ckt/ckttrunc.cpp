// The truncation pass: the step every device of the circuit accepts.
//
// The pass runs on the thread slots of QZthreadState like the load: each slot starts with a
// limit of twice the proposed step and every family's trunc slot lowers the limit of the
// slot it runs on; the result is the smallest limit. For now the pass runs on the
// simulation thread's slot alone (NtruncThreads = 1); the worker pool takes its place here
// without changing the callers.
#include "spice/precision.h"

#include "spice/ckt/dctran.h"

#include "spice/ckt/cktextern.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/devsup/devshunt.h"
#include "spice/dev/mt/mtstate.h"
#include "spice/spice/profiling.h"

#include <algorithm>

namespace SPICE_NS {

namespace {

// The slot of the simulation thread, pointing at this circuit.
sQZthreadState* SimulationSlot(sCKTcircuit* ckt) {
    if (!QZthreadState || NQZthreadStates < 1) CreateThreadState(std::max(Nthreads, 1));
    if (!QZthreadState || NQZthreadStates < 1) return nullptr;
    sQZthreadState* ts = &QZthreadState[0];
    ts->ckt = ckt;
    ts->matrix = ckt->CKTmatrix;
    ts->index = 0;
    return ts;
}

}  // namespace

void CKTtrunc(sCKTcircuit* ckt, Real* timeStep) {
    ckt->CKTmaxSuggestedStep = ckt->CKTmaxStep;

    NtruncThreads = 1;

    Real r = 2.0 * *timeStep;
    if (sQZthreadState* ts = SimulationSlot(ckt)) {
        ts->stepLimit = r;
        ts->done = 0;
        for (int type = 0; type < DEVmaxnum; type++)
            if (ckt->CKThead[type] && DEVices[type] && DEVices[type]->trunc)
                DEVices[type]->trunc(ckt->CKThead[type], ckt, ts);
        ts->done = 1;
        r = std::min(r, ts->stepLimit);
    }

    SHUNTCAPtrunc(ckt, &r);

    if (ckt->CKTstepLimit != 0.0) {
        r = std::min(r, std::max({ckt->CKTstepLimit, ckt->CKTdelmin, ckt->CKTminBreak}));
        ckt->CKTstepLimit = 0.0;
    }
    *timeStep = r;
}

}  // namespace SPICE_NS
