// What the run sequence calls in parts of the simulator that are not built yet.
//
// Each declaration carries the signature its owner will give it. runseqfallback.cpp defines a
// weak stand-in for every one; the owner's definition replaces the stand-in at link time, and
// once its header exists the declaration here goes and the run includes that header instead.
#pragma once

#include "spice/precision.h"

#include "spice/ckt/netan.h"
#include "spice/dev/mt/mt.h"
#include "spice/fte/dosim.h"
#include "spice/fte/paramstep.h"
#include "spice/fte/power.h"
#include "spice/fte/runsum.h"
#include "spice/fte/subckt.h"
#include "spice/inp/inpptree.h"
#include "spice/spice/runstate.h"

struct sCard;

namespace SPICE_NS {

struct sCKTcircuit;

// Subcircuit expansion and its records are declared in spice/fte/subckt.h, running the
// analyses (DoSim) in spice/fte/dosim.h, the run summary (ft_cktcoms, printres) in
// spice/fte/runsum.h, the measurement parameter tables (SaveGlobalParamTable,
// DestroyGlobalParamTables) in spice/fte/paramstep.h, the expression-tree data
// (DestroyParseTreeData) in spice/inp/inpptree.h, the power results
// (DestroyPowerCalcResults) in spice/fte/power.h and the two-port requests (DestroyDotNets)
// in spice/ckt/netan.h.

// ---- Output side --------------------------------------------------------------------------
void ClearSteadyStateConditions();
// Free list of the coupled-line history records.
void ClearVI_list();

// The worker threads (MaxNumberParallelizableDevices) are declared in spice/dev/mt/mt.h.

}  // namespace SPICE_NS
