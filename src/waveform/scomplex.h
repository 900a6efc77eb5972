// The complex number of the program: an AC point of N variables is N consecutive sComplex
// values, that is 2N doubles (real part first). sComplexL is the extended-precision twin.
// Only the records live here; the arithmetic is in complex.h.
#pragma once

#include <type_traits>

struct sComplex {
    double re;
    double im;
};

struct sComplexL {
    long double re;
    long double im;
};

static_assert(sizeof(sComplex) == 2 * sizeof(double), "sComplex must be two packed doubles");

// Inside the simulator `sComplex` is the record of the build's precision, so that code
// written once over Real uses one complex record in both builds.
#ifdef SPICE_NS
namespace SPICE_NS {
using sComplex = std::conditional_t<Build::kExtended, ::sComplexL, ::sComplex>;
}  // namespace SPICE_NS
#endif
