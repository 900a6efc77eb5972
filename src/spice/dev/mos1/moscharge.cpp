// The callable forms of the Yang-Chatterjee charges (moscharge.h).
#include "spice/precision.h"

#include "spice/dev/mos1/moscharge.h"

namespace SPICE_NS {

// Without a set of its own the caller shares one set per thread.
void YangChatterjeeEvaluate(Real vds, Real vbs, Real vgs, Real C, Real K, Real Phi,
                            sYCcharges* o) {
    thread_local sYCbulkTerms shared;
    YangChatterjeeEvaluate(vds, vbs, vgs, C, K, Phi, &shared, o);
}

void YangChatterjeeEvaluate(Real vds, Real vbs, Real vgs, Real C, Real K, Real Phi,
                            sYCbulkTerms* cache, sYCcharges* o) {
    YCevaluate(vds, vbs, vgs, C, K, Phi, cache, o);
}

void YangChatterjeeCap(const sCKTcircuit* ckt, Real vgd, Real vgs, Real vgb, const Real args[8],
                       Real cbgb, Real cbdb, Real cbsb, Real cdgb, Real cddb, Real cdsb,
                       sYCconductances* g, Real* qGate, Real* qBulk, Real* qDrain,
                       Real* qSource) {
    YCcap(ckt->CKTag[0], vgd, vgs, vgb, args, cbgb, cbdb, cbsb, cdgb, cddb, cdsb, g, qGate,
          qBulk, qDrain, qSource);
}

}  // namespace SPICE_NS
