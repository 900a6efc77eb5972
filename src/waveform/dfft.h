// The discrete Fourier transform of any length (Glassman's general-N algorithm), in place,
// in natural order. inverse 0: X[k] = sum x[n] e^(-2 pi j n k / N), not scaled; otherwise
// the inverse transform with exponent +j, scaled by 1/N. Returns 0, or -1 when the scratch
// array cannot be allocated (the data is then unchanged). n >= 1.
#pragma once

#include "waveform/scomplex.h"

int DFFT(sComplex* data, signed char inverse, long n);
int DFFT(sComplexL* data, signed char inverse, long n);
