// Resistor stamps. The resistor is loaded on the simulation thread before the threaded
// families, so it adds straight into the matrix without the stamp cache. The loads walk the
// compact arrays of resstamps.h when the instance index describes the list, the records
// otherwise; either way in list order.
#include "spice/precision.h"

#include "spice/ckt/devfamily.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/dev/res/resdefs.h"
#include "spice/dev/res/resstamps.h"
#include "spice/fte/recordjob.h"

namespace SPICE_NS {

uint64_t RESchangeCount = 0;
sRESarrays RESarrays;

namespace {

void Make(sRESarrays& a, sGENmodel* models, const sQZinstanceIndex& ix) {
    // A record job may read the output entries of the arrays as they are.
    WaitForRecordJob();
    a.head = models;
    a.epoch = PartitionEpoch;
    a.changes = RESchangeCount;
    a.dc.clear();
    a.ac.clear();
    a.acDotNet.clear();
    a.outputs.clear();
    a.anyDotNet = false;
    a.cursor = 0;
    a.dc.reserve(ix.instances.size());
    a.outputs.reserve(ix.instances.size());
    bool ownAc = false;  // some resistor in the matrix has an "ac" resistance of its own
    for (sGENinstance* inst : ix.instances) {
        const auto* r = static_cast<const sRESinstance*>(inst);
        const Real gac = RESacConductance(r);
        a.outputs.push_back({inst, r->posNode(), r->negNode(), r->RESconduct, gac});
        if (r->RESm == 0.0) continue;
        a.dc.push_back({r->RESposPosPtr, r->RESnegNegPtr, r->RESposNegPtr, r->RESnegPosPtr,
                        r->RESconduct});
        ownAc = ownAc || RESacOwnConductance(r);
        const bool dotNet = (r->RESflags & RES_DOTNET) != 0;
        a.acDotNet.push_back(dotNet ? 1 : 0);
        a.anyDotNet = a.anyDotNet || dotNet;
    }
    // Without an "ac" resistance the AC stamps are the DC ones.
    if (ownAc) {
        a.ac.reserve(a.dc.size());
        for (const sRESstamp& s : a.dc) a.ac.push_back(s);
        size_t k = 0;
        for (sGENinstance* inst : ix.instances) {
            const auto* r = static_cast<const sRESinstance*>(inst);
            if (r->RESm != 0.0) a.ac[k++].g = RESacConductance(r);
        }
    }
    a.ac.shrink_to_fit();
}

inline void Add(const sRESstamp& s) {
    const Real g = s.g;
    *s.posPos += g;
    *s.negNeg += g;
    *s.posNeg -= g;
    *s.negPos -= g;
}

// The elements of neighbouring resistors lie close together in the matrix's arena, in the
// order they were made, so the processor's own prefetch keeps up with the walk (fetching
// them ahead by hand costs more than it saves).
void AddAll(const std::vector<sRESstamp>& stamps) {
    for (const sRESstamp& s : stamps) Add(s);
}

}  // namespace

const sRESarrays* RESarraysOf(sGENmodel* models) {
    const sQZinstanceIndex* ix = QZindexOf(models);
    if (!ix) return nullptr;
    sRESarrays& a = RESarrays;
    if (a.head != models || a.epoch != PartitionEpoch || a.changes != RESchangeCount)
        Make(a, models, *ix);
    return &a;
}

bool RESacFixedArrays(sGENmodel* models, bool make, sDEVacFixed* fixed) {
    const sRESarrays* a = &RESarrays;
    if (make) {
        if (!models || DEVices[DEV_RES]->acLoad != RESacload) return false;
        a = RESarraysOf(models);
        if (!a) return false;
    }
    fixed->head = a->head;
    fixed->epoch = a->epoch;
    fixed->changes = a->changes;
    fixed->changeCount = RESchangeCount;
    fixed->terminations = a->anyDotNet;
    return true;
}

void RESload(sGENmodel* models, sCKTcircuit*, sQZthreadState*) {
    if (QZrecording) [[unlikely]] {
        // Each conductance on its own, as the other families' additions go.
        QZforInstances<sRESinstance>(models, [&](sRESinstance* r) {
            if (r->RESm == 0.0) return;
            const Real g = r->RESconduct;
            QZrecorder(r->RESposPosPtr, g);
            QZrecorder(r->RESnegNegPtr, g);
            QZrecorder(r->RESposNegPtr, -g);
            QZrecorder(r->RESnegPosPtr, -g);
        });
        return;
    }
    if (const sRESarrays* a = RESarraysOf(models)) {
        AddAll(a->dc);
        return;
    }
    QZforInstances<sRESinstance>(models, [&](sRESinstance* r) {
        if (r->RESm == 0.0) return;
        const Real g = r->RESconduct;
        *r->RESposPosPtr += g;
        *r->RESnegNegPtr += g;
        *r->RESposNegPtr -= g;
        *r->RESnegPosPtr -= g;
    });
}

void RESacload(sGENmodel* models, sCKTcircuit*) {
    // The two-port analysis stamps its own terminations.
    if (const sRESarrays* a = RESarraysOf(models)) {
        const std::vector<sRESstamp>& ac = a->ac.empty() ? a->dc : a->ac;
        if (!(a->anyDotNet && DoNotStampACsources)) {
            AddAll(ac);
            return;
        }
        for (size_t i = 0; i < ac.size(); i++)
            if (!a->acDotNet[i]) Add(ac[i]);
        return;
    }
    QZforInstances<sRESinstance>(models, [&](sRESinstance* r) {
        if (r->RESm == 0.0) return;
        if ((r->RESflags & RES_DOTNET) && DoNotStampACsources) return;
        const Real g = RESacConductance(r);
        *r->RESposPosPtr += g;  // real parts; the imaginary part follows each
        *r->RESnegNegPtr += g;
        *r->RESposNegPtr -= g;
        *r->RESnegPosPtr -= g;
    });
}

}  // namespace SPICE_NS
