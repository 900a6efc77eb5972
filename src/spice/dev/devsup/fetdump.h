// The operating-point table the three-terminal FETs (JFET, MESFET) print: drain current,
// gate and drain voltages against the source, and the small-signal values of the states.
#pragma once

#include "spice/ckt/opprint.h"

namespace SPICE_NS {

template <class Model, class Inst>
void FETdumpOpPoint(sCKTcircuit* ckt, Model* models, const char* title,
                    const char* const* labels, Real (*drainCurrent)(sCKTcircuit*, sGENinstance*),
                    int gmState, int gdsState, int qgsState, int qgdState) {
    if (!models) return;
    InitOpPoint(title, labels, 9);
    const Real* x = ckt->CKTrhs;
    for (Model* m = models; m; m = static_cast<Model*>(m->GENnextModel))
        for (auto* j = static_cast<Inst*>(m->GENinstances); j;
             j = static_cast<Inst*>(j->GENnextInstance)) {
            const Real* s0 = ckt->CKTstates[0] + j->GENstate;
            Real id = drainCurrent(ckt, j);
            Real vgs = x[j->gate()] - x[j->source()];
            Real vds = x[j->drain()] - x[j->source()];
            Real gm = s0[gmState], gds = s0[gdsState], cgs = s0[qgsState], cgd = s0[qgdState];
            void* row[9] = {j->GENname, m->GENmodName, &id, &vgs, &vds, &gm, &gds, &cgs, &cgd};
            DumpDeviceOpPoint(row);
        }
    DumpDeviceOpPoint(nullptr);
}

}  // namespace SPICE_NS
