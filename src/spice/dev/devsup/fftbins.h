// The bin counts of the discrete Fourier transforms: the transforms of the Laplace sources and
// the transient's frequency-response stimulus.
#pragma once

namespace SPICE_NS {

// The smallest power of two >= n after n is clamped to 4 ... 131072.
inline unsigned RoundDFFTbins(unsigned n) {
    if (n < 4) n = 4;
    if (n > 131072) n = 131072;
    unsigned bins = 4;
    while (bins < n) bins <<= 1;
    return bins;
}

}  // namespace SPICE_NS
