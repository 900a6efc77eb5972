// The truncation-error and initial-condition functions of the HiSIM-HV family.
#include "spice/precision.h"

#include "spice/ckt/cktdefs.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/hisimhv/hsmhvdefs.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/shared/run/threadcounts.h"

namespace SPICE_NS {

void HSMHVtrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    QZforSlotInstances<sHSMHVinstance>(models, ts, QZstride(NtruncThreads), [&](sHSMHVinstance* h) {
        const int st = h->GENstate;
        for (int slot : {HVqb, HVqg, HVqd, HVqbs, HVqbd, HVqfd, HVqfs})
            CKTterr(st + slot, ckt, &ts->stepLimit);
    });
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
