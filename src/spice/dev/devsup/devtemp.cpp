// The bound of the semiconductor families' temperature rules.
#include "spice/precision.h"

#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/devtemp.h"
#include "spice/shared/log/spiceerror.h"

namespace SPICE_NS {

bool DEVrefuseAbsoluteZero(const char* device, Real kelvin, const char* family,
                           const char* model) {
    // Testing for the valid range matters: any comparison with NaN is false, so NaN falls through
    // to the error, whereas a test for kelvin <= 0.0 would let it pass.
    if (kelvin > 0.0) return false;
    SpiceError("%s: temp=%g C is at or below absolute zero (%s model %s)",
               Cap(device ? device : ""), double(kelvin - 273.15), family, model ? model : "");
    return true;
}

bool DEVrefuseNominalAbsoluteZero(const char* family, const char* model, Real kelvin) {
    if (kelvin > 0.0) return false;
    // The cast is needed because %g takes a double and Real is wider in the extended build; family
    // prints as passed, so the caller supplies its capital.
    SpiceError("%s model %s: tnom=%g C is at or below absolute zero", family,
               Cap(model ? model : ""), double(kelvin - 273.15));
    return true;
}

}  // namespace SPICE_NS
