// Weak stand-ins for what the run sequence calls in parts of the simulator that are not built
// yet (declared in runseqfallback.h). Each owner's definition replaces its stand-in at link
// time; the stand-in does the least that keeps a run honest:
// - without subcircuit expansion the deck passes through as it stands;
// - without the analysis dispatch a parsed circuit ends with a fatal error that says so.
#include "spice/precision.h"

#include "spice/spice/runseqfallback.h"

#include "foundation/miscutil.h"
#include "spice/ckt/tskdefs.h"
#include "spice/shared/deck/decktext.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/reader/card.h"
#include "spice/spice/runstate.h"

#include <cstdlib>

#define WEAK __attribute__((weak))

namespace SPICE_NS {

// ---- Subcircuit expansion: the deck as it stands ------------------------------------------

WEAK sCard* inp_subcktexpand(sCard* first, sParamTable*) { return first; }

WEAK sCard* inp_deckcopy(sCard* deck) {
    sCard* head = nullptr;
    sCard** tail = &head;
    for (const sCard* c = deck; c; c = c->nextcard) {
        sCard* card = static_cast<sCard*>(tmalloc(sizeof(sCard)));
        card->linenum = c->linenum;
        card->fromLib = c->fromLib;
        card->line = c->line ? copy(c->line) : nullptr;
        card->error = c->error ? copy(c->error) : nullptr;
        card->nextcard = nullptr;
        *tail = card;
        tail = &card->nextcard;
    }
    return head;
}

WEAK void DestroySubs() {}
WEAK void InitSubcktXlationTable() {}
WEAK void ResetSubcktXlationTable() {}
WEAK void DestroySubCktXlateInfo() {}
WEAK void DestroyBackAnnoInfo() {}
WEAK void DestroyTopLevelSubcktList() {}

// ---- Measurements, expression trees, output side: nothing kept ----------------------------

WEAK void SaveGlobalParamTable(sParamTable*, Real) {}
WEAK void DestroyGlobalParamTables() {}
WEAK void DestroyParseTreeData() {}
WEAK void ClearSteadyStateConditions() {}
WEAK void DestroyPowerCalcResults() {}
WEAK void DestroyDotNets() {}
WEAK void ClearVI_list() {}

// ---- Worker threads: one ------------------------------------------------------------------

WEAK int MaxNumberParallelizableDevices(sCKTcircuit*) { return 0; }

// ---- Running the analyses: not available --------------------------------------------------

WEAK void DoSim(const char*) {
    // SpiceError returns when no run is armed.
    if (!ft_curckt) return SpiceError("No circuits loaded.");
    if (!ft_curckt->ci_ckt) return SpiceError("Circuit not parsed.");
    const sJOB* job = ft_curckt->ci_curTask ? ft_curckt->ci_curTask->jobs : nullptr;
    if (!job) return SpiceError("No analysis request found.");
    SpiceError("Running the analysis \"%s\" is not available in this build.",
               job->JOBname ? job->JOBname : "?");
}

WEAK void ft_cktcoms() {
    if (ft_curckt) QuietSpiceLog3("\nDate: %s\n", datestring());
}

WEAK void printres(const char*) {}

}  // namespace SPICE_NS
