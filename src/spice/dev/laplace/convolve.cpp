// The convolution of an impulse response with the piecewise-linear history of the
// controlling signal, integrated exactly piece by piece, and the history it runs over.
#include "spice/precision.h"

#include "spice/dev/laplace/laplace.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/miscutil.h"

namespace SPICE_NS {

namespace {

// The integral over [s1, s2] of (ah + bh s)(au + bu s).
Real Piece(Real ah, Real bh, Real au, Real bu, Real s1, Real s2) {
    const Real d1 = s2 - s1;
    const Real d2 = s2 * s2 - s1 * s1;
    const Real d3 = s2 * s2 * s2 - s1 * s1 * s1;
    // The extended build's third is the double value 0.3333333333333333, widened.
    const Real cubic =
        Build::kExtended ? bh * bu * d3 * Real(0.3333333333333333) : bh * bu * d3 / 3.0;
    return ah * au * d1 + (ah * bu + au * bh) * d2 / 2.0 + cubic;
}

// h straight from (s1, v1) to (s2, v2), integrated against u over [s1, s2], s1 < s2.
Real Straight(Real s1, Real v1, Real s2, Real v2, Real au, Real bu) {
    if (!(s2 > s1)) return 0.0;
    const Real bh = (v2 - v1) / (s2 - s1);
    const Real ah = v1 - bh * s1;
    return Piece(ah, bh, au, bu, s1, s2);
}

// The integral of h(s) u(s) over the lags sb ... sa (sb < sa), u = au + bu s, following h's
// own breakpoints.
Real OverLags(sDataPoint* h, int nh, Real sa, Real sb, Real au, Real bu) {
    int cursor = nh - 2;
    Real s = sa;
    Real hv = InterpolateDataPoint(h, nh, sa, &cursor);
    Real sum = 0.0;
    while (FirstIncludedPoint(h, nh, s, sb, &cursor)) {
        const sDataPoint& p = h[cursor];
        sum += Straight(p.t, p.v, s, hv, au, bu);
        s = p.t;
        hv = p.v;
    }
    sum += Straight(sb, InterpolateDataPoint(h, nh, sb, &cursor), s, hv, au, bu);
    return sum;
}

// The line through (sa, va) and (sb, vb) as au + bu s.
void Line(Real sa, Real va, Real sb, Real vb, Real* au, Real* bu) {
    *bu = sa != sb ? (vb - va) / (sb - sa) : Real(0.0);
    *au = va - *bu * sa;
}

}  // namespace

sDataPoint* AddPoint(int* count, int* capacity, sDataPoint** array, Real t, Real v) {
    if (*count >= *capacity) {
        const int grown = *capacity == 0 ? 256 : 2 * *capacity;
        *array = static_cast<sDataPoint*>(trealloc(*array, sizeof(sDataPoint) * size_t(grown)));
        *capacity = grown;
    }
    (*array)[*count] = {t, v};
    ++*count;
    return *array;
}

sDataPoint* InitHistory(int, sDataPoint*, int* count, int* capacity, sDataPoint** array,
                        Real v) {
    std::free(*array);
    *array = nullptr;
    *count = 0;
    *capacity = 0;
    return AddPoint(count, capacity, array, -1.0, v);
}

bool AreAstraightLine(sDataPoint* p, int n, Real reltol, Real abstol) {
    if (n - 1 < 2) return true;
    const sDataPoint& a = p[0];
    const sDataPoint& b = p[n - 1];
    const Real slope = (b.v - a.v) / (b.t - a.t);
    for (int i = 1; i < n - 1; i++) {
        const Real line = a.v + slope * (p[i].t - a.t);
        if (std::fabs(p[i].v - line) > std::max(std::fabs(p[i].v), std::fabs(line)) * reltol + abstol)
            return false;
    }
    return true;
}

Real InterpolateDataPoint(sDataPoint* p, int n, Real x, int* cursor) {
    if (!p || n < 1 || x < p[0].t || x > p[n - 1].t) return 0.0;
    if (n == 1) return p[0].v;
    int i = std::clamp(*cursor, 0, n - 2);
    while (i > 0 && p[i].t > x) i--;
    while (i < n - 2 && x > p[i + 1].t) i++;
    *cursor = i;
    const Real dt = p[i + 1].t - p[i].t;
    if (dt == 0.0) return p[i + 1].v;
    return p[i].v + (p[i + 1].v - p[i].v) * (x - p[i].t) / dt;
}

bool FirstIncludedPoint(sDataPoint* p, int n, Real x0, Real x1, int* cursor) {
    if (!p || n < 2) {
        *cursor = 0;
        return false;
    }
    int i = std::clamp(*cursor, 0, n - 1);
    while (i + 1 < n && p[i + 1].t < x0) i++;
    while (i >= 1 && !(p[i].t < x0)) i--;
    if (i < 1) {
        *cursor = 0;
        return false;
    }
    *cursor = i;
    return x1 < p[i].t && p[i].t < x0;
}

Real InnerProduct(sDataPoint* h, int nh, sDataPoint* u, int nu, int frozen, Real t) {
    if (!h || !u || nu < 2 || nh < 1) return 0.0;
    Real sum = 0.0;
    for (int k = 0; k < nu - 1;) {
        const int k2 = k == frozen ? nu - 1 : k + 1;
        const Real sa = t - u[k].t, sb = t - u[k2].t;
        if (sa > sb) {
            Real au, bu;
            Line(sa, u[k].v, sb, u[k2].v, &au, &bu);
            sum += OverLags(h, nh, sa, sb, au, bu);
        }
        k = k2;
    }
    return sum;
}

Real PartialInnerProduct(sDataPoint* h, int nh, sDataPoint* u, int nu, int, Real t, Real t0) {
    if (!h || !u || nu < 2 || nh < 1) return 0.0;
    int j = 0;
    for (int i = nu - 2; i >= 1; i--)
        if (u[i].t <= t0) {
            j = i;
            break;
        }
    const Real sb = t - u[nu - 1].t, sa = t - t0;
    if (!(sa > sb)) return 0.0;
    Real au, bu;
    Line(t - u[j].t, u[j].v, sb, u[nu - 1].v, &au, &bu);
    return OverLags(h, nh, sa, sb, au, bu);
}

}  // namespace SPICE_NS
