// Defaults of the Laplace form of the E and G sources. Each is weak: the impulse-response
// and convolution code replaces them when it is linked.
#include "spice/precision.h"

#include "spice/dev/devsup/devext.h"
#include "spice/dev/vcvs/vcvsdefs.h"
#include "spice/shared/log/spiceerror.h"

namespace SPICE_NS {

__attribute__((weak)) void CTRLlaplaceSetup(sCKTcircuit*, const char* name, sINPparseTree*,
                                            Real* dcGain, void** state) {
    *dcGain = 0.0;
    *state = nullptr;
    SpiceError("%s: Laplace transfer functions are not available", Cap(name));
}

__attribute__((weak)) sIFcomplex CTRLlaplaceAC(sINPparseTree*, Real) { return {0.0, 0.0}; }

__attribute__((weak)) void CTRLlaplaceFree(void*) {}

// The next power of two not below n (at least 1).
__attribute__((weak)) int RoundDFFTbins(int n) {
    int bins = 1;
    while (bins < n && bins < (1 << 30)) bins <<= 1;
    return bins;
}

}  // namespace SPICE_NS
