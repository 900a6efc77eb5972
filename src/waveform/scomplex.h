// The complex number of the waveform data: an AC point of N variables is N consecutive
// sComplex values, that is 2N doubles (real part first). Only the record lives here; the
// arithmetic belongs with the complex expression code.
#pragma once

struct sComplex {
    double re;
    double im;
};

static_assert(sizeof(sComplex) == 2 * sizeof(double), "sComplex must be two packed doubles");
