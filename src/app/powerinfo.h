// Power back-annotation: the power figures of a finished run copied into the components of
// the schematic that was netlisted for it, for the efficiency report.
#pragma once

#include "schematic/records.h"

// For every component with a symbol and pins that is not a jumper, in sheet order: the
// dissipation, energy change and power legs of its result (named as netlisted, one leading X
// removed) and its rating messages. False when a component has no result and is not shorted
// out, or a leg result is missing; the first failure stops the walk and later components keep
// their previous figures. The simulator's power results are destroyed in every case.
bool WritePowerInfoToSchematic(sSchematic* sch);
