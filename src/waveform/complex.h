// The complex function library: arithmetic, magnitude and phase, exponential and logarithms,
// trigonometric and hyperbolic functions with their inverses, roots, decibels and the power.
// Every function takes and returns complex numbers by value and is pure, except the UI_
// wrappers, which read RadianMeasure (angles shown to the user in degrees when false).
//
// Products with constants (Unity, {0.5, 0}, ...) are full complex products, not scalings, so
// an infinite part can turn the other into a not-a-number: callers of the plot expressions
// rely on those values.
//
// Each function exists for sComplex and, with the same algorithm in extended precision, for
// sComplexL.
#pragma once

#include "waveform/scomplex.h"

extern const sComplex Zero;      // {0, 0}
extern const sComplex Unity;     // {1, 0}
extern const sComplex NegUnity;  // {-1, 0}

// Angles shown to the user are in radians (true) or degrees (false, the default).
extern bool RadianMeasure;

#define CORVENA_CPLX_DECLARE(C)                \
    C CplxAdd(C a, C b);                       \
    C CplxSub(C a, C b);                       \
    C CplxMlt(C a, C b);                       \
    C CplxDiv(C a, C b);                       \
    C CplxAbs(C z);                            \
    C CplxPhase(C z);                          \
    C UI_CplxPhase(C z);                       \
    C CplxReal(C z);                           \
    C CplxImag(C z);                           \
    C UI_CplxConjugate(C z);                   \
    C CplxUplus(C z);                          \
    C CplxUminus(C z);                         \
    C CplxExp(C z);                            \
    C CplxLog(C z);                            \
    C CplxLog10(C z);                          \
    C CplxDB(C z);                             \
    C CplxInvDB(C z);                          \
    C CplxSqrt(C z);                           \
    C CplxCbrt(C z);                           \
    C CplxSin(C z);                            \
    C CplxCos(C z);                            \
    C CplxTan(C z);                            \
    C CplxSinh(C z);                           \
    C CplxCosh(C z);                           \
    C CplxTanh(C z);                           \
    C CplxAsinh(C z);                          \
    C CplxAcosh(C z);                          \
    C CplxAtanh(C z);                          \
    C CplxAsin(C z);                           \
    C CplxAcos(C z);                           \
    C CplxAtan(C z);                           \
    C CplxPow(C a, C b);                       \
    C UI_CplxSin(C z);                         \
    C UI_CplxCos(C z);                         \
    C UI_CplxTan(C z);                         \
    C UI_CplxAsin(C z);                        \
    C UI_CplxAcos(C z);                        \
    C UI_CplxAtan(C z);

CORVENA_CPLX_DECLARE(sComplex)
CORVENA_CPLX_DECLARE(sComplexL)

#undef CORVENA_CPLX_DECLARE
