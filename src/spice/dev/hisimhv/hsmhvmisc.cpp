// The truncation-error and initial-condition functions of the HiSIM-HV family.
#include "spice/precision.h"

#include "spice/ckt/cktdefs.h"
#include "spice/ckt/cktterr.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/hisimhv/hsmhvdefs.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/shared/run/threadcounts.h"

namespace SPICE_NS {

// The charge states qb, qg, qd, qbs, qbd, then qfd, qfs of every instance (each charge beside
// its current, the charges two slots apart), in one pass that reads the tolerances and the
// step history once and takes one root for the thread's run.
void HSMHVtrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    static_assert(HVqg == HVqb + 2 && HVqd == HVqg + 2 && HVqbs == HVqd + 2 &&
                  HVqbd == HVqbs + 2 && HVqfs == HVqfd + 2);
    const sCKTterrPass pass(ckt);
    sCKTterrMinimum least(pass, &ts->stepLimit);
    QZforSlotInstances<sHSMHVinstance>(models, ts, QZstride(NtruncThreads), [&](sHSMHVinstance* h) {
        least.AddPairs(h->GENstate + HVqb, 5);
        least.AddPairs(h->GENstate + HVqfd, 2);
    });
    least.Finish();
}

void HSMHVgetic(sGENmodel* models, sCKTcircuit* ckt) {
    const Real* x = ckt->CKTrhs;
    for (auto* m = static_cast<sHSMHVmodel*>(models); m;
         m = static_cast<sHSMHVmodel*>(m->GENnextModel))
        for (auto* h = static_cast<sHSMHVinstance*>(m->GENinstances); h;
             h = static_cast<sHSMHVinstance*>(h->GENnextInstance)) {
            const Real vs = x[h->sNode()];
            if (!h->given(HVI_icVDS)) h->icVDS = x[h->dNode()] - vs;
            if (!h->given(HVI_icVGS)) h->icVGS = x[h->gNode()] - vs;
            if (!h->given(HVI_icVBS)) h->icVBS = x[h->bNode()] - vs;
        }
}

}  // namespace SPICE_NS
