// Voltage-controlled switch outputs, the clearing of the "on" flags, and destroy.
#include "spice/precision.h"

#include "spice/dev/devsup/devdestroy.h"
#include "spice/dev/sw/swdefs.h"
#include "spice/shared/log/spicelog.h"

#include <cstdlib>

namespace SPICE_NS {

namespace {

// Computes the reported current, voltage and energy from the companion values the last SWload left
// in the instance, without evaluating the switch again. CurrentAt does the work for SWcurrentSense
// on the old solution and for SWcurrent, and through it SWenergy, on the newest one. The complex
// current instead uses SWgmSlope, the same undamped slope that SWacLoad stamps.
const sSWinstance* AsSW(const sGENinstance* inst) {
    return static_cast<const sSWinstance*>(inst);
}

bool Smooth(const sGENinstance* inst) {
    return static_cast<const sSWmodel*>(inst->GENmodPtr)->SWvh < 0.0;
}

// The branch current from n- to n+ at the solution x.
Real CurrentAt(const Real* x, const sGENinstance* inst) {
    const sSWinstance* s = AsSW(inst);
    Real i = s->SWieq + s->SWgeq * (x[s->posNode()] - x[s->negNode()]);
    // SWgmTerm is -gm Vc0, so this adds gm (Vc - Vc0), which vanishes at the control voltage of
    // the load. With gm = 2e-3, Vc0 = 1.5 and Vc = 1.6 it adds 0.2 mA.
    if (Smooth(inst)) i += s->SWgm * (x[s->ctrlPosNode()] - x[s->ctrlNegNode()]) + s->SWgmTerm;
    return -i;
}

}  // namespace

Real SWcurrentSense(sCKTcircuit* ckt, sGENinstance* inst) {
    return CurrentAt(ckt->CKTrhsOld, inst);
}

// After a solve the right-hand side holds the newest solution.
Real SWcurrent(sCKTcircuit* ckt, sGENinstance* inst) { return CurrentAt(ckt->CKTrhs, inst); }

Real SWvoltage(sCKTcircuit* ckt, sGENinstance* inst) {
    return ckt->CKTrhsOld[inst->GENnode[1]] - ckt->CKTrhsOld[inst->GENnode[0]];
}

Real SWenergy(sCKTcircuit* ckt, sGENinstance* inst) {
    const Real i = SWcurrent(ckt, inst);
    // The current is squared, so its reporting direction does not matter; without a series
    // inductance the result is 0.
    return 0.5 * static_cast<const sSWmodel*>(inst->GENmodPtr)->SWlser * i * i;
}

sIFcomplex SWcplxCurrent(sCKTcircuit* ckt, sGENinstance* inst) {
    const sSWinstance* s = AsSW(inst);
    const Real* re = ckt->CKTrhsOld;
    const Real* im = ckt->CKTirhs;
    const int p = s->posNode(), n = s->negNode();
    // SWieq is left out because a constant source has no small-signal part. The minus signs give
    // the direction n- to n+.
    sIFcomplex out{-s->SWgeq * (re[p] - re[n]), -s->SWgeq * (im[p] - im[n])};
    if (Smooth(inst)) {
        const int cp = s->ctrlPosNode(), cn = s->ctrlNegNode();
        out.real -= s->SWgmSlope * (re[cp] - re[cn]);
        out.imag -= s->SWgmSlope * (im[cp] - im[cn]);
    }
    return out;
}

bool SWclearOnDirective(sCKTcircuit* ckt) {
    bool had = false;
    DEVforEach<sSWinstance>(ckt->CKThead[DEV_SW], [&](sSWinstance* s) {
        // Noted before the bit is cleared, and the walk goes on after a hit because every instance
        // must lose its flag.
        if (s->SWflags & SW_ON) had = true;
        s->SWflags &= uint8_t(~SW_ON);
    });
    return had;
}

void SWdestroy(sGENmodel** models) { DEVdestroyModels(models, 4); }

}  // namespace SPICE_NS
