// Current-source truncation and acceptance.
#include "spice/precision.h"

#include "spice/dev/devsup/devext.h"
#include "spice/dev/isrc/isrcdefs.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/spice/profiling.h"

namespace SPICE_NS {

// Keeps transient steps in line with the source's time function: truncation limits the step for
// sources with waveform coefficients, and acceptance sets breakpoints for the start-up ramp, the
// load-step ramp and the waveforms. Truncation does nothing in the pseudo-transient.
void ISRCtrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    if (ckt->CKTinPseudoTran) return;
    QZforSlotInstances<sISRCinstance>(models, ts, QZstride(NtruncThreads), [&](sISRCinstance* s) {
        if (s->ISRCfunctionOrder > 0)
            SRCwaveStepLimit(ckt, s->wave(), ckt->CKTtime, &ts->stepLimit);
    });
}

void ISRCaccept(sCKTcircuit* ckt, sGENmodel* models) {
    if (!ckt->CKTbreak || !(ckt->CKTmode & (MODETRAN | MODETRANOP))) return;
    if ((ckt->CKTmode & MODESTARTUP) && StartUpRampTime > ckt->CKTtime)
        CKTsetBreak(ckt, StartUpRampTime);
    if ((ckt->CKTmode & MODESTEP) && ckt->CKTloadStepRampTime != 0.0) {
        const Real end = ckt->CKTlastLoadStepTime + ckt->CKTloadStepRampTime;
        // Only an end still ahead is set: a ramp of 2 us begun at 10 us breaks at 12 us.
        if (end > ckt->CKTtime) CKTsetBreak(ckt, end);
    }
    DEVforEach<sISRCinstance>(models, [ckt](sISRCinstance* s) {
        SRCwaveBreakpoints(ckt, s->wave(), ckt->CKTtime);
    });
}

}  // namespace SPICE_NS
