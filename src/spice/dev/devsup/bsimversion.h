// The comparison of a model card's version text with the BSIM version a family implements,
// shared by the BSIM3 and BSIM4 checks.
#pragma once

#include "spice/precision.h"

namespace SPICE_NS {

// True when a model card's version text is accepted for the implemented version (same major
// number, not newer field by field); a missing or empty text is accepted.
bool IsRecognizedBSIMversion(const char* implemented, const char* given);

}  // namespace SPICE_NS
