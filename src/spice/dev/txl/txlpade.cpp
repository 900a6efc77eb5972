// Pade fits, their poles and residues.
#include "spice/precision.h"

#include "spice/dev/txl/txlpade.h"
#include "spice/shared/log/spiceerror.h"

#include <cmath>
#include <complex>
#include <utility>

namespace SPICE_NS {

bool PADEsolve3(Real a[3][4], Real limit, const char* message) {
    for (int col = 0; col < 3; col++) {
        int pivot = col;
        for (int row = col + 1; row < 3; row++)
            if (std::fabs(a[row][col]) > std::fabs(a[pivot][col])) pivot = row;
        // A NaN pivot fails the comparison too.
        if (!(std::fabs(a[pivot][col]) >= limit)) {
            if (message) SpiceError("%s", message);
            return false;
        }
        if (pivot != col)
            for (int k = 0; k < 4; k++) std::swap(a[pivot][k], a[col][k]);
        const Real inv = 1.0 / a[col][col];
        for (int k = col; k < 4; k++) a[col][k] *= inv;
        for (int row = 0; row < 3; row++) {
            if (row == col) continue;
            const Real f = a[row][col];
            if (f == 0.0) continue;
            for (int k = col; k < 4; k++) a[row][k] -= f * a[col][k];
        }
    }
    return true;
}

bool PADEfit(const Real a[6], Real atInfinity, Real limit, const char* message, Real p[3],
             Real q[3]) {
    // Unknowns p3, p2, p1: the series times the denominator matches the numerator through
    // z^3, its z^4 and z^5 terms vanish, and q3 / p3 is the value at infinity.
    Real m[3][4] = {{1.0 - atInfinity, a[1], a[2], -a[3]},
                    {a[1], a[2], a[3], -a[4]},
                    {a[2], a[3], a[4], -a[5]}};
    if (!PADEsolve3(m, limit, message)) return false;
    p[2] = m[0][3];
    p[1] = m[1][3];
    p[0] = m[2][3];
    q[0] = p[0] + a[1];
    q[1] = a[2] + a[1] * p[0] + p[1];
    q[2] = atInfinity * p[2];
    return true;
}

namespace {

// One real root of x^3 + p1 x^2 + p2 x + p3.
Real RealRoot(Real p1, Real p2, Real p3) {
    const Real Q = (p1 * p1 - 3.0 * p2) / 9.0;
    const Real R = (2.0 * p1 * p1 * p1 - 9.0 * p1 * p2 + 27.0 * p3) / 54.0;
    Real root;
    if (Q * Q * Q - R * R >= 0.0) {
        const Real sq = std::sqrt(Q);
        Real cosine = R / (sq * sq * sq);
        if (cosine > 1.0) cosine = 1.0;
        if (cosine < -1.0) cosine = -1.0;
        root = -2.0 * sq * std::cos(std::acos(cosine) / 3.0) - p1 / 3.0;
    } else {
        Real A = std::cbrt(std::fabs(R) + std::sqrt(R * R - Q * Q * Q));
        if (R > 0.0) A = -A;
        const Real B = A != 0.0 ? Q / A : Real(0.0);
        root = A + B - p1 / 3.0;
    }
    // Newton steps until one moves the root by at most 0.0005; the value before that step
    // is kept. Without convergence in 32 steps the formula's root stands.
    Real x = root;
    for (int k = 0; k < 32; k++) {
        const Real f = ((x + p1) * x + p2) * x + p3;
        const Real df = (3.0 * x + 2.0 * p1) * x + p2;
        if (df == 0.0) break;
        const Real next = x - f / df;
        if (std::fabs(next - x) <= 0.0005) return x;
        x = next;
    }
    return root;
}

template <class T>
T Residue(const Real p[3], const Real q[3], T x) {
    return ((q[1] - p[1]) * x + (q[0] - p[0]) * x * x + (q[2] - p[2])) /
           (Real(3.0) * x * x + Real(2.0) * p[0] * x + p[1]);
}

}  // namespace

int PADEpoles(const Real p[3], const Real q[3], Real discScale, bool allowComplex, Real c[3],
              Real x[3]) {
    const Real x1 = RealRoot(p[0], p[1], p[2]);
    const Real a = p[0] + x1;
    const Real b = p[1] + x1 * a;
    const Real D = a * a - 4.0 * b;
    if (D < 0.0) {
        if (!allowComplex) return 0;
        const Real im = std::sqrt(-D * discScale) / std::sqrt(discScale) / 2.0;
        const std::complex<Real> pole(-a / 2.0, im);
        const std::complex<Real> r = Residue(p, q, pole);
        x[0] = x1;
        c[0] = Residue(p, q, x1);
        x[1] = pole.real();
        x[2] = pole.imag();
        c[1] = r.real();
        c[2] = r.imag();
        return 2;
    }
    const Real root = std::sqrt(D * discScale) / std::sqrt(discScale);
    x[0] = x1;
    x[1] = (-a + root) / 2.0;
    x[2] = (-a - root) / 2.0;
    for (int k = 0; k < 3; k++) c[k] = Residue(p, q, x[k]);
    return 1;
}

}  // namespace SPICE_NS
