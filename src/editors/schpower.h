// The power a component takes from the circuit as a plot expression: over its terminals, a
// terminal voltage (against one terminal of the device) times the current flowing into the
// device there, joined with "+". Empty when no term remains or the device has none.
#pragma once

#include <string>

#include "editors/schprobe.h"

std::string ComputePWRexpression(const SchProbeSource& source, const sComp* comp);
