// Resistor outputs, the services of the noise and two-port analyses, and destroy.
#include "spice/precision.h"

#include "spice/dev/devsup/devdestroy.h"
#include "spice/dev/res/resdefs.h"
#include "spice/dev/res/resoutput.h"
#include "spice/dev/res/resstamps.h"
#include "spice/shared/log/spicelog.h"

#include <cstdlib>
#include <cstring>

namespace SPICE_NS {

// Node voltages come from the present solution (CKTrhsOld) and its imaginary part (CKTirhs).
Real RESvoltage(sCKTcircuit* ckt, sGENinstance* inst) {
    return ckt->CKTrhsOld[inst->GENnode[0]] - ckt->CKTrhsOld[inst->GENnode[1]];
}

// The output columns ask on the simulation thread, in list order: their answers come from
// the compact output array when it is current, without reaching the record.
Real REScurrent(sCKTcircuit* ckt, sGENinstance* inst) {
    if (const sRESoutput* o = RESoutputOf(ckt, inst)) return REStranCurrentOf(*o, ckt->CKTrhsOld);
    return RESvoltage(ckt, inst) * static_cast<sRESinstance*>(inst)->RESconduct;
}

// Expressions ask during the load, possibly on several threads: always from the record.
Real REScurrentSense(sCKTcircuit* ckt, sGENinstance* inst) {
    return RESvoltage(ckt, inst) * static_cast<sRESinstance*>(inst)->RESconduct;
}

sIFcomplex REScplxCurrent(sCKTcircuit* ckt, sGENinstance* inst) {
    if (const sRESoutput* o = RESoutputOf(ckt, inst))
        return RESacCurrentOf(*o, ckt->CKTrhsOld, ckt->CKTirhs);
    const Real g = RESacConductance(static_cast<sRESinstance*>(inst));
    const int p = inst->GENnode[0], n = inst->GENnode[1];
    return {(ckt->CKTrhsOld[p] - ckt->CKTrhsOld[n]) * g, (ckt->CKTirhs[p] - ckt->CKTirhs[n]) * g};
}

bool GotResistorFlicker(sCKTcircuit* ckt) {
    for (auto* m = static_cast<sRESmodel*>(ckt->CKThead[DEV_RES]); m;
         m = static_cast<sRESmodel*>(m->GENnextModel)) {
        if (!(m->RESkf > 0.0)) continue;
        for (auto* r = static_cast<sRESinstance*>(m->GENinstances); r;
             r = static_cast<sRESinstance*>(r->GENnextInstance))
            if (r->RESm != 0.0) return true;
    }
    return false;
}

void NoteResistorDotOpCurrent(sCKTcircuit* ckt) {
    DEVforEach<sRESinstance>(ckt->CKThead[DEV_RES], [&](sRESinstance* r) {
        if (r->RESm != 0.0) r->RESopCurrent = REScurrent(ckt, r);
    });
}

Real GetConductance(sGENinstance* inst) { return static_cast<sRESinstance*>(inst)->RESconduct; }

int FindResistorNets(sCKTcircuit* ckt, const char* name, int* first, int* second,
                     sGENinstance** found) {
    if (!name) return 0;
    sRESinstance* r = DEVfindNamed<sRESinstance>(ckt->CKThead[DEV_RES], name);
    if (!r) return 0;
    r->RESflags |= RES_DOTNET;
    RESchanged();
    *first = r->posNode();
    *second = r->negNode();
    *found = r;
    return 1;
}

void RESdestroy(sGENmodel** models) {
    RESchanged();
    DEVdestroyModels<sRESinstance>(models, 2, [](sRESinstance* r) { std::free(r->REStcVec); });
}

}  // namespace SPICE_NS
