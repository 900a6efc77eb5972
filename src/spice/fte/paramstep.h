// Per-step copies of the resolved parameter table, kept for the measurements that run after
// the last step: the copy of step i is at index i.
#pragma once

#include "spice/precision.h"

#include "spice/fte/param.h"

namespace SPICE_NS {

// One deep copy per step, in step order; NglobalParamTables copies are held in room for
// NmaxglobalParamTables (16 at first, doubled when full).
extern sParamTable** TheGlobalParamTable;
extern int NglobalParamTables;
extern int NmaxglobalParamTables;

// Appends a deep copy of table (null allowed) followed by an entry "temp" holding
// temperature, then the ending entry.
void SaveGlobalParamTable(sParamTable* table, Real temperature);
// Frees every copy and the array; the count and capacity become 0.
void DestroyGlobalParamTables();
// Frees one copy made by SaveGlobalParamTable (null accepted).
void AnnihilateParamTable(sParamTable* table);

}  // namespace SPICE_NS
