// Internal helpers shared by the expression-tree sources: complex arithmetic of Laplace
// constants and the node allocator.
#pragma once

#include "spice/precision.h"

#include "spice/inp/inpptree.h"

namespace SPICE_NS {
namespace ptc {

sComplex Mul(sComplex a, sComplex b);
sComplex Div(sComplex a, sComplex b);
sComplex Exp(sComplex a);
sComplex Log(sComplex a);
// The function of a table entry at a complex argument: its complex form where it has one,
// else the real function of the real part.
sComplex EvalFunc(const sFuncEntry& entry, sComplex z);

}  // namespace ptc

// The entry of a code (first match); SpiceInternalError(72) and null when there is none.
const sFuncEntry* FuncEntryOf(int code);

}  // namespace SPICE_NS
