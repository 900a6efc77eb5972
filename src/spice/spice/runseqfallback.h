// What the run sequence calls in parts of the simulator that are not built yet.
//
// Each declaration carries the signature its owner will give it. runseqfallback.cpp defines a
// weak stand-in for every one; the owner's definition replaces the stand-in at link time, and
// once its header exists the declaration here goes and the run includes that header instead.
#pragma once

#include "spice/precision.h"

#include "spice/fte/dosim.h"
#include "spice/fte/runsum.h"
#include "spice/fte/subckt.h"
#include "spice/spice/runstate.h"

struct sCard;

namespace SPICE_NS {

struct sCKTcircuit;
struct sParamTable;

// Subcircuit expansion and its records are declared in spice/fte/subckt.h, running the
// analyses (DoSim) in spice/fte/dosim.h and the run summary (ft_cktcoms, printres) in
// spice/fte/runsum.h.

// ---- Measurements, expression trees, output side ----------------------------------------
void SaveGlobalParamTable(sParamTable* table, Real temperature);
void DestroyGlobalParamTables();
void DestroyParseTreeData();
void ClearSteadyStateConditions();
void DestroyPowerCalcResults();
void DestroyDotNets();
// Free list of the coupled-line history records.
void ClearVI_list();

// ---- Worker threads ------------------------------------------------------------------------
// The largest instance count among the threaded device families.
int MaxNumberParallelizableDevices(sCKTcircuit* ckt);

}  // namespace SPICE_NS
