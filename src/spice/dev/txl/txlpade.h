// Third-order Pade fits of the lossy lines: a series 1 + a1 z + a2 z^2 + ... in z (the
// reciprocal of a scaled frequency) whose value at z -> infinity is known becomes
// (1 + q1 z + q2 z^2 + q3 z^3) / (1 + p1 z + p2 z^2 + p3 z^3), and that ratio the partial
// fractions 1 + sum c_k / (s - x_k) in the frequency s.
#pragma once

#include "spice/precision.h"

#include <complex>

namespace SPICE_NS {

// Solves the 3-by-3 system with its right-hand side in column 3 by Gauss-Jordan elimination
// with partial pivoting; the solution replaces column 3. A pivot below `limit` in magnitude
// gives false, having stopped the run with `message` where one is given.
bool PADEsolve3(Real a[3][4], Real limit, const char* message);

// The denominator and numerator of the fit of the series a[1..5] (a[0] = 1) whose value at
// infinity is `atInfinity`: p[0..2] = p1..p3, q[0..2] = q1..q3. False as PADEsolve3 gives it.
bool PADEfit(const Real a[6], Real atInfinity, Real limit, const char* message, Real p[3],
             Real q[3]);

// The poles x and residues c of 1 + sum c_k / (s - x_k) for the cubic numerator q and
// denominator p (coefficients of s^2, s, 1 after s^3). One real pole is found by Cardano's
// formula refined by Newton steps, the other two from the remaining quadratic, whose
// discriminant is scaled by `discScale` while its root is taken. 1: three real poles; 2:
// a real pole and a complex pair (x[1] + j x[2], its residue c[1] + j c[2]); 0: a complex
// pair when `allowComplex` is false (nothing is stored then).
int PADEpoles(const Real p[3], const Real q[3], Real discScale, bool allowComplex, Real c[3],
              Real x[3]);

// The value at the complex frequency s of a fit's partial fractions, gain + sum c_k / (s - x_k)
// over k < count, with residue(k) and pole(k) read through the accessors. With `pair` the
// last two hold one complex pair (real parts in count - 2, imaginary parts in count - 1),
// which counts with its conjugate.
template <class Residue, class Pole>
std::complex<Real> PADEvalue(Real gain, int count, bool pair, std::complex<Real> s,
                             Residue residue, Pole pole) {
    using Cplx = std::complex<Real>;
    Cplx sum = gain;
    const int real = pair ? count - 2 : count;
    for (int k = 0; k < real; k++) sum += residue(k) / (s - pole(k));
    if (pair) {
        const Cplx c(residue(count - 2), residue(count - 1));
        const Cplx x(pole(count - 2), pole(count - 1));
        sum += c / (s - x) + std::conj(c) / (s - std::conj(x));
    }
    return sum;
}

}  // namespace SPICE_NS
