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

// The integrals over the straight history segment from a to b of u and of (time - origin) u.
void SegmentMoments(const sDataPoint& a, const sDataPoint& b, Real origin, Real* m0, Real* m1) {
    const Real d = b.t - a.t;
    *m0 = (a.v + b.v) * d / 2.0;
    *m1 = (a.t - origin) * *m0 + d * d * (a.v / 6.0 + b.v / 3.0);
}

// The largest index i in [from, last - 1] with u[i].t <= x (or < x when strict is set),
// `from` when there is none: the corner segment i ... i + 1 that holds x.
int SegmentHolding(const sDataPoint* u, int from, int last, Real x, bool strict) {
    int lo = from, hi = last - 1;
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (strict ? u[mid].t < x : u[mid].t <= x)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

// The integral of h(s) u(t - s) for h = ah + bh s, over the times x1 ... x2 of the history
// segment k ... k + 1, in the lags as InnerProduct integrates.
Real SegmentPiece(const sDataPoint* u, int k, Real ah, Real bh, Real t, Real x1, Real x2) {
    if (!(x2 > x1)) return 0.0;
    Real au, bu;
    Line(t - u[k].t, u[k].v, t - u[k + 1].t, u[k + 1].v, &au, &bu);
    return Piece(ah, bh, au, bu, t - x2, t - x1);
}

// A response segment that spans at most this many history segments is integrated segment by
// segment; over more the running integrals take the inner ones at once. Near the lag 0 the
// response's segments are short and steep, where the difference of two running integrals
// would lose digits.
constexpr int kSegmentsByPiece = 8;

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

void UpdateHistoryMoments(sLaplaceState* st, int dropped) {
    if (dropped > 0) {
        if (st->momentCount > dropped) {
            std::memmove(st->moments, st->moments + 2 * dropped,
                         sizeof(Real) * 2 * size_t(st->momentCount - dropped));
            st->momentCount -= dropped;
        } else {
            st->momentCount = 0;
        }
    }
    const sDataPoint* u = st->history;
    const int upTo = st->frozen;
    if (!u || upTo < 1) {
        st->momentCount = 0;
        return;
    }
    if (upTo + 1 > st->momentCapacity) {
        const int doubled = st->momentCapacity == 0 ? 256 : 2 * st->momentCapacity;
        const int grown = std::max(upTo + 1, doubled);
        st->moments = static_cast<Real*>(trealloc(st->moments, sizeof(Real) * 2 * size_t(grown)));
        st->momentCapacity = grown;
    }
    // The integrals run from the second point on: the first stands a second before the start
    // (or is the one corner kept from beyond the window), and so far from the rest that its
    // segment would swamp the differences taken from them.
    Real* m = st->moments;
    if (st->momentCount < 2) {
        st->momentOrigin = u[1].t;
        m[0] = m[1] = m[2] = m[3] = 0.0;
        st->momentCount = 2;
    }
    for (int i = st->momentCount; i <= upTo; i++) {
        Real m0, m1;
        SegmentMoments(u[i - 1], u[i], st->momentOrigin, &m0, &m1);
        m[2 * i] = m[2 * i - 2] + m0;
        m[2 * i + 1] = m[2 * i - 1] + m1;
    }
    st->momentCount = std::max(st->momentCount, upTo + 1);
}

Real HistoryConvolution(const sLaplaceState* st, sDataPoint* h, int nh, int nu, Real t) {
    sDataPoint* u = st->history;
    const int last = st->frozen;  // the last corner
    if (!h || !u || nu < 2 || nh < 2 || last < 2 || last > nu - 1 ||
        st->momentCount != last + 1)
        return InnerProduct(h, nh, u, nu, last, t);
    Real sum = 0.0;
    // The first segment and the open run, each one straight segment as InnerProduct takes it.
    auto whole = [&](int k, int k2) {
        const Real sa = t - u[k].t, sb = t - u[k2].t;
        if (!(sa > sb)) return;
        Real au, bu;
        Line(sa, u[k].v, sb, u[k2].v, &au, &bu);
        sum += OverLags(h, nh, sa, sb, au, bu);
    };
    whole(0, 1);
    if (last < nu - 1) whole(last, nu - 1);
    // The corners from the second point on, one response segment after the other.
    const Real* m = st->moments;
    const Real first = u[1].t, newest = u[last].t;
    for (int j = 0; j + 1 < nh; j++) {
        const Real a = std::max(t - h[j + 1].t, first), b = std::min(t - h[j].t, newest);
        if (!(b > a)) continue;
        const Real bh = (h[j + 1].v - h[j].v) / (h[j + 1].t - h[j].t);
        const Real ah = h[j].v - bh * h[j].t;
        const int ka = SegmentHolding(u, 1, last, a, false);
        const int kb = SegmentHolding(u, 1, last, b, true);
        if (kb - ka <= kSegmentsByPiece) {
            for (int k = ka; k <= kb; k++)
                sum += SegmentPiece(u, k, ah, bh, t, std::max(a, u[k].t), std::min(b, u[k + 1].t));
            continue;
        }
        sum += SegmentPiece(u, ka, ah, bh, t, a, u[ka + 1].t);
        sum += SegmentPiece(u, kb, ah, bh, t, u[kb].t, b);
        // The segments ka + 1 ... kb - 1 whole: the integral of (ah + bh (t - time)) u.
        const Real m0 = m[2 * kb] - m[2 * (ka + 1)];
        const Real m1 = m[2 * kb + 1] - m[2 * (ka + 1) + 1];
        sum += (ah + bh * (t - st->momentOrigin)) * m0 - bh * m1;
    }
    // Past the response's last point InnerProduct takes the line from that point down to 0 at
    // the far end of the history segment that holds its lag.
    const Real lagEnd = h[nh - 1].t, at = t - lagEnd;
    if (at > first && at <= newest) {
        const int k = SegmentHolding(u, 1, last, at, true);
        const Real sa = t - u[k].t, sb = t - u[k + 1].t;
        Real au, bu;
        Line(sa, u[k].v, sb, u[k + 1].v, &au, &bu);
        sum += Straight(lagEnd, h[nh - 1].v, sa, 0.0, au, bu);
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
