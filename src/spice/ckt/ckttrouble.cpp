// The trouble report of a failing analysis: which analysis, where in time, and the node or
// instance that last refused to converge.
#include "spice/precision.h"

#include "spice/ckt/cktop.h"

#include "foundation/numlocale.h"
#include "spice/ckt/tskdefs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace SPICE_NS {

// Builds the report in a static buffer from the circuit's current job, time and trouble fields and
// returns that buffer, so a later call overwrites an earlier report and the caller must not free
// it. Without a circuit or a current job it returns null, and the caller needs a text of its own.
// The pieces are appended in order: the analysis, the time for a time-domain analysis, then the
// culprit.
char* CKTtrouble(sCKTcircuit* ckt, const char* text) {
    static char buffer[1024];
    if (!ckt || !ckt->CKTcurJob) return nullptr;
    ScopedCNumericLocale cLocale;
    size_t used = 0;
    auto append = [&](const char* format, auto... args) {
        if (used >= sizeof buffer - 1) return;
        const int n = std::snprintf(buffer + used, sizeof buffer - used, format, args...);
        // snprintf returns the length the piece needed, not what fitted, so the count is capped:
        // 2000 characters at used = 20 leave it at 1023, and later pieces are dropped.
        if (n > 0) used = std::min(sizeof buffer - 1, used + size_t(n));
    };
    buffer[0] = '\0';
    if (text)
        append("Analysis:  %s; ", text);
    else
        append("%s", "Analysis:  ");

    const int type = ckt->CKTcurJob->JOBtype;
    if (type >= 0 && type < kNumAnalyses && AnalInfo[type] &&
        AnalInfo[type]->domain == TIMEDOMAIN) {
        if (ckt->CKTtime == 0.0)
            append("%s", "initial timepoint: ");
        else
            append("time = %g, timestep = %g: ", double(ckt->CKTtime), double(ckt->CKTdelta));
    }

    const int node = ckt->CKTtroubleNode;
    sGENinstance* elt = ckt->CKTtroubleElt;
    // Node 0 means that no node is recorded; a node wins over an instance when both are set.
    if (node) {
        const char* name = CKTnodName(ckt, node);
        append("trouble with node \"%s\"\n", name ? name : "");
    } else if (elt) {
        const char* model = elt->GENmodPtr && elt->GENmodPtr->GENmodName
                                ? elt->GENmodPtr->GENmodName
                                : "";
        append("trouble with %s-instance %s\n", model, elt->GENname ? elt->GENname : "");
    } else {
        append("%s", "cause unrecorded.\n");
    }
    return buffer;
}

}  // namespace SPICE_NS
