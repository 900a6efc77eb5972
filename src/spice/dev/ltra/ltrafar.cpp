// The lossy line's far history: the segments of the time list that lie well behind the
// present time, gathered into blocks whose length stays below their age (beyond the line's
// delay), so that a convolution costs the points of its exact window and a few blocks for
// every doubling of the history's length, however long the run.
//
// A convolution sums, over the segments of a port history x (piecewise linear between the
// stored points), the slope of x times the integral of the line's step response K over the
// segment's lags. Over a block, K(t - u) is taken as the polynomial in xi = (u - c) / h
// (c the block's middle, h its half length) through its values at the Chebyshev nodes
// xi_i; the polynomial's integral against the slopes is then the sum over the nodes of
// K(t - c - h xi_i) times a weight that depends only on x over the block: a fixed matrix
// applied to the block's moments M_e = integral of x'(u) xi^e du. The moments of two
// neighbouring blocks become those of their union by a change of the variable, so blocks
// merge exactly as they age. The h2 response of the RLC line has no closed step response:
// its values at the nodes give a polynomial of h2 itself, integrated in the weights, and
// the step response at each block's young edge follows from the exact window's edge, block
// by block. An RLC line's old block takes its node values from polynomials in the present
// time over a stretch of a thirty-second of its age, so that its responses are taken afresh
// once a stretch rather than at every step.
#include "spice/precision.h"

#include "foundation/miscutil.h"
#include "spice/dev/devsup/fastexp.h"
#include "spice/dev/ltra/ltradefs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace SPICE_NS {

namespace {

constexpr int P = kLTRAfarNodes;

// The fixed tables: the nodes, the matrix from moments to node weights, the nodes' weights
// of an integral over the block (per unit half length) and the binomial coefficients.
struct FarTables {
    Real node[P];
    Real weight[P][P];  // [e][i]: the share of moment e in the weight of node i
    Real integral[P];
    Real oldest[P];  // the nodes' weights of the value at the block's old end (xi = -1)
    Real binom[kLTRAfarMoments][kLTRAfarMoments];
    // The Chebyshev times of a stretch (on [-1, 1]) and their barycentric weights.
    Real time[kLTRAfarTimeNodes];
    double timeD[kLTRAfarTimeNodes], timeWeightD[kLTRAfarTimeNodes];
    FarTables() {
        using W = long double;
        const W pi = 3.141592653589793238462643383279502884L;
        // The monomial coefficients of the Chebyshev polynomials T_0 .. T_{P-1}.
        W mono[P][P] = {};
        mono[0][0] = 1.0L;
        if (P > 1) mono[1][1] = 1.0L;
        for (int k = 2; k < P; k++)
            for (int e = 0; e < P; e++)
                mono[k][e] = (e > 0 ? 2.0L * mono[k - 1][e - 1] : 0.0L) - mono[k - 2][e];
        for (int i = 0; i < P; i++) node[i] = Real(std::cos(pi * (i + 0.5L) / P));
        for (int e = 0; e < P; e++)
            for (int i = 0; i < P; i++) {
                W w = 0.0L;
                for (int k = 0; k < P; k++)
                    w += mono[k][e] * (k == 0 ? 1.0L : 2.0L) / P *
                         std::cos(k * pi * (i + 0.5L) / P);
                weight[e][i] = Real(w);
            }
        for (int i = 0; i < P; i++) {
            W w = 0.0L;
            for (int e = 0; e < P; e += 2) w += W(weight[e][i]) * 2.0L / (e + 1);
            integral[i] = Real(w);
            W v = 0.0L;
            for (int e = 0; e < P; e++) v += W(weight[e][i]) * (e % 2 == 0 ? 1.0L : -1.0L);
            oldest[i] = Real(v);
        }
        for (int e = 0; e < kLTRAfarMoments; e++)
            for (int k = 0; k <= e; k++)
                binom[e][k] = k == 0 || k == e ? Real(1.0) : binom[e - 1][k - 1] + binom[e - 1][k];
        constexpr int M = kLTRAfarTimeNodes;
        for (int j = 0; j < M; j++) {
            const W angle = pi * (j + 0.5L) / M;
            time[j] = Real(std::cos(angle));
            timeD[j] = double(time[j]);
            timeWeightD[j] = double((j % 2 ? -1.0L : 1.0L) * std::sin(angle));
        }
    }
};

const FarTables& Tables() {
    static const FarTables tables;
    return tables;
}

// The lag below which the responses are not smooth: the delay of the RLC line (its
// delayed responses start there), 0 for the RC line.
inline Real Singular(const sLTRAmodel* m) {
    return m->LTRAspecialCase == LTRA_MOD_RLC ? m->LTRAtd : Real(0.0);
}

// Whether a block from lo to hi may stand at the time now.
inline bool Fits(const sLTRAmodel* m, Real lo, Real hi, Real now) {
    return hi - lo <= kLTRAfarReach * (now - hi - Singular(m));
}

inline Real* BlockOf(sLTRAinstance* h, int b) { return h->LTRAfar + size_t(b) * kLTRAfarPerBlock; }
inline const Real* BlockOf(const sLTRAinstance* h, int b) {
    return h->LTRAfar + size_t(b) * kLTRAfarPerBlock;
}

// The node weights of one history's block from its moments, h the block's half length.
void Weigh(Real* x, Real h) {
    const FarTables& T = Tables();
    const Real* mom = x;
    Real* step = x + kLTRAfarMoments;
    Real* impulse = step + P;
    for (int i = 0; i < P; i++) {
        Real s = 0.0, q = 0.0;
        for (int e = 0; e < P; e++) {
            s += T.weight[e][i] * mom[e];
            q += T.weight[e][i] * (mom[0] - mom[e + 1]) / Real(e + 1);
        }
        step[i] = s;
        impulse[i] = h * q;
    }
}

void Grow(sLTRAmodel* m, int count) {
    if (count <= m->LTRAblockCap) return;
    const int cap = std::max(16, 2 * m->LTRAblockCap);
    m->LTRAblocks = static_cast<sLTRAblock*>(trealloc(m->LTRAblocks, sizeof(sLTRAblock) * size_t(cap)));
    m->LTRAfarValues = static_cast<Real*>(
        trealloc(m->LTRAfarValues, sizeof(Real) * size_t(cap) * kLTRAfarTerms * P));
    m->LTRAfarEdgeH2 = static_cast<Real*>(trealloc(m->LTRAfarEdgeH2, sizeof(Real) * size_t(cap)));
    m->LTRAfarTimeValues = static_cast<double*>(trealloc(
        m->LTRAfarTimeValues, sizeof(double) * size_t(cap) * kLTRAfarTimeNodes * kLTRAfarValuesPerBlock));
    m->LTRAfarStretches = static_cast<sLTRAfarStretch*>(
        trealloc(m->LTRAfarStretches, sizeof(sLTRAfarStretch) * size_t(cap)));
    for (int b = m->LTRAblockCap; b < cap; b++) m->LTRAfarStretches[b] = {};
    m->LTRAblockCap = cap;
}

void GrowInstance(sLTRAinstance* h, int cap) {
    if (h->LTRAfar && cap <= h->LTRAfarCap) return;
    h->LTRAfar = static_cast<Real*>(
        trealloc(h->LTRAfar, sizeof(Real) * size_t(cap) * kLTRAfarPerBlock));
    h->LTRAfarCap = cap;
}

// Appends segment j as a block of its own.
void AppendSegment(sLTRAmodel* m, const Real* times, int j) {
    const int b = m->LTRAblockCount;
    Grow(m, b + 1);
    m->LTRAblocks[b] = {times[j - 1], times[j], j, j};
    const Real h = 0.5 * (times[j] - times[j - 1]);
    for (sGENinstance* g = m->GENinstances; g; g = g->GENnextInstance) {
        auto* inst = static_cast<sLTRAinstance*>(g);
        GrowInstance(inst, m->LTRAblockCap);
        const Real* hist[4] = {inst->LTRAv1, inst->LTRAi1, inst->LTRAv2, inst->LTRAi2};
        for (int q = 0; q < 4; q++) {
            Real* x = BlockOf(inst, b) + q * kLTRAfarPerHistory;
            // The integral of the slope times xi^e over the whole block (xi from -1 to 1).
            const Real dy = hist[q][j] - hist[q][j - 1];
            for (int e = 0; e < kLTRAfarMoments; e++) x[e] = e % 2 == 0 ? dy / Real(e + 1) : Real(0.0);
            Weigh(x, h);
        }
    }
    m->LTRAblockCount = b + 1;
}

// Merges block b + 1 into block b.
void Merge(sLTRAmodel* m, int b) {
    const FarTables& T = Tables();
    sLTRAblock& older = m->LTRAblocks[b];
    const sLTRAblock& younger = m->LTRAblocks[b + 1];
    const Real lo = older.lo, hi = younger.hi;
    const Real c = 0.5 * (lo + hi), h = 0.5 * (hi - lo);
    // Each child's xi is a xi' + s of the union's.
    Real scale[2], shift[2];
    const sLTRAblock* child[2] = {&older, &younger};
    for (int k = 0; k < 2; k++) {
        const Real ck = 0.5 * (child[k]->lo + child[k]->hi), hk = 0.5 * (child[k]->hi - child[k]->lo);
        scale[k] = hk / h;
        shift[k] = (ck - c) / h;
    }
    Real scalePow[2][kLTRAfarMoments], shiftPow[2][kLTRAfarMoments];
    for (int k = 0; k < 2; k++) {
        scalePow[k][0] = shiftPow[k][0] = 1.0;
        for (int e = 1; e < kLTRAfarMoments; e++) {
            scalePow[k][e] = scalePow[k][e - 1] * scale[k];
            shiftPow[k][e] = shiftPow[k][e - 1] * shift[k];
        }
    }
    for (sGENinstance* g = m->GENinstances; g; g = g->GENnextInstance) {
        auto* inst = static_cast<sLTRAinstance*>(g);
        Real* a = BlockOf(inst, b);
        const Real* y = BlockOf(inst, b + 1);
        for (int q = 0; q < 4; q++) {
            Real* xa = a + q * kLTRAfarPerHistory;
            const Real* x[2] = {xa, y + q * kLTRAfarPerHistory};
            // (scale xi + shift)^e term by term: sum over i of binom(e, i) scale^i
            // shift^(e - i) M_i.
            Real merged[kLTRAfarMoments];
            for (int e = 0; e < kLTRAfarMoments; e++) {
                Real sum = 0.0;
                for (int k = 0; k < 2; k++)
                    for (int i = 0; i <= e; i++)
                        sum += T.binom[e][i] * scalePow[k][i] * shiftPow[k][e - i] * x[k][i];
                merged[e] = sum;
            }
            std::memcpy(xa, merged, sizeof merged);
            Weigh(xa, h);
        }
        const size_t rest = size_t(m->LTRAblockCount - b - 2) * kLTRAfarPerBlock;
        if (rest) std::memmove(BlockOf(inst, b + 1), BlockOf(inst, b + 2), rest * sizeof(Real));
    }
    older.hi = hi;
    older.last = younger.last;
    std::memmove(&m->LTRAblocks[b + 1], &m->LTRAblocks[b + 2],
                 sizeof(sLTRAblock) * size_t(m->LTRAblockCount - b - 2));
    // The kept stretches move with their blocks; the merged block's no longer fits it.
    const size_t moved = size_t(m->LTRAblockCount - b - 2);
    const size_t stride = size_t(kLTRAfarTimeNodes) * kLTRAfarValuesPerBlock;
    std::memmove(&m->LTRAfarStretches[b + 1], &m->LTRAfarStretches[b + 2],
                 sizeof(sLTRAfarStretch) * moved);
    std::memmove(m->LTRAfarTimeValues + size_t(b + 1) * stride,
                 m->LTRAfarTimeValues + size_t(b + 2) * stride, sizeof(double) * moved * stride);
    m->LTRAfarStretches[b] = {};
    m->LTRAfarStretches[m->LTRAblockCount - 1] = {};
    m->LTRAblockCount--;
}

}  // namespace

void LTRAfarReset(sLTRAmodel* m) {
    std::free(m->LTRAblocks);
    std::free(m->LTRAfarValues);
    std::free(m->LTRAfarEdgeH2);
    std::free(m->LTRAfarTimeValues);
    std::free(m->LTRAfarStretches);
    m->LTRAblocks = nullptr;
    m->LTRAfarValues = m->LTRAfarEdgeH2 = nullptr;
    m->LTRAfarTimeValues = nullptr;
    m->LTRAfarStretches = nullptr;
    m->LTRAfarPreparedAt = 0.0;
    m->LTRAblockCount = m->LTRAblockCap = 0;
    m->LTRAfarEnd = 0;
    m->LTRAfarUsed = false;
}

void LTRAfarAccept(sLTRAmodel* m, const sCKTcircuit* ckt, int stable) {
    const int kind = m->LTRAspecialCase;
    if ((kind != LTRA_MOD_RLC && kind != LTRA_MOD_RC) || !m->GENinstances) return;
    const Real* times = ckt->CKTtimePoints;
    const int n = ckt->CKTtimeIndex - 1;
    const Real now = times[n];
    const int last = std::min(stable, n - kLTRAexactPoints);
    while (m->LTRAfarEnd < last) {
        const int j = m->LTRAfarEnd + 1;
        if (!Fits(m, times[j - 1], times[j], now)) break;
        AppendSegment(m, times, j);
        m->LTRAfarEnd = j;
    }
    // Neighbours merge, oldest first, wherever their union may stand.
    for (int b = 0; b + 1 < m->LTRAblockCount;) {
        if (Fits(m, m->LTRAblocks[b].lo, m->LTRAblocks[b + 1].hi, now))
            Merge(m, b);
        else
            b++;
    }
}

// The responses' values at a block's nodes for the present time t.
void NodeValues(const sLTRAmodel* m, const sLTRAblock& blk, Real t, Real expTd, Real* v) {
    const FarTables& T = Tables();
    const Real c = 0.5 * (blk.lo + blk.hi), h = 0.5 * (blk.hi - blk.lo);
    Real lags[P];
    for (int i = 0; i < P; i++) lags[i] = t - c - h * T.node[i];
    if (m->LTRAspecialCase == LTRA_MOD_RLC)
        LTRArlcStepResponsesAt(lags, P, m->LTRAtd, m->LTRAalpha, m->LTRAbeta, expTd, v, v + P,
                               v + 2 * P);
    else
        for (int i = 0; i < P; i++)
            LTRArcStepResponses(lags[i], m->LTRAcByR, m->LTRArclsqr, &v[i], &v[P + i],
                                &v[2 * P + i]);
}

// Block b's node values at time t, from the polynomials in time of its kept stretch where
// the stretch holds t, else afresh; `step` is the latest step's width (0 when unknown).
void BlockValues(sLTRAmodel* m, int b, Real t, Real step, Real expTd, Real* v) {
    constexpr int M = kLTRAfarTimeNodes, V = kLTRAfarValuesPerBlock;
    const FarTables& T = Tables();
    const sLTRAblock& blk = m->LTRAblocks[b];
    sLTRAfarStretch& s = m->LTRAfarStretches[b];
    double* kept = m->LTRAfarTimeValues + size_t(b) * M * V;
    const bool holds = s.lo == blk.lo && s.hi == blk.hi && s.hi > s.lo && t >= s.from && t <= s.to;
    if (!holds) {
        // The RC line's responses cost less afresh than the polynomials do.
        const bool rlc = m->LTRAspecialCase == LTRA_MOD_RLC;
        Real reach = rlc ? kLTRAfarTimeReach * (t - blk.hi - Singular(m)) : Real(0.0);
        // The RLC responses change form where beta u or alpha sqrt(u^2 - td^2) reaches 3.75,
        // with a step of their forms' own error there: a stretch ends before any node's lag
        // reaches either, so that each polynomial follows one form.
        if (rlc) {
            const Real alpha = m->LTRAalpha, beta = m->LTRAbeta, td = m->LTRAtd;
            const Real forms[2] = {beta > 0.0 ? Real(3.75) / beta : Real(0.0),
                                   alpha > 0.0 ? std::sqrt(Real(3.75 * 3.75) / (alpha * alpha) + td * td)
                                               : Real(0.0)};
            const Real c = 0.5 * (blk.lo + blk.hi), h = 0.5 * (blk.hi - blk.lo);
            for (const Real at : forms)
                for (int i = 0; i < P; i++) {
                    const Real lag = t - c - h * T.node[i];
                    if (lag < at) reach = std::min(reach, Real(0.999) * (at - lag));
                }
        }
        if (!(step > 0.0) || !(reach >= kLTRAfarTimeSteps * step)) {
            NodeValues(m, blk, t, expTd, v);
            return;
        }
        s = {blk.lo, blk.hi, t, t + reach};
        const Real mid = t + 0.5 * reach, half = 0.5 * reach;
        for (int j = 0; j < M; j++) {
            NodeValues(m, blk, mid + half * T.time[j], expTd, v);
            for (int k = 0; k < V; k++) kept[j * V + k] = double(v[k]);
        }
    }
    // The barycentric form of the polynomial through the Chebyshev times.
    const double x = double((t - 0.5 * (s.from + s.to)) / (0.5 * (s.to - s.from)));
    double q[M], sum = 0.0;
    for (int j = 0; j < M; j++) {
        if (x == T.timeD[j]) {
            for (int k = 0; k < V; k++) v[k] = kept[j * V + k];
            return;
        }
        q[j] = T.timeWeightD[j] / (x - T.timeD[j]);
        sum += q[j];
    }
    for (int j = 0; j < M; j++) q[j] /= sum;
    double a[V] = {};
    for (int j = 0; j < M; j++)
        for (int k = 0; k < V; k++) a[k] += q[j] * kept[j * V + k];
    for (int k = 0; k < V; k++) v[k] = a[k];
}

void LTRAfarPrepare(sLTRAmodel* m, Real t, Real edgeH2) {
    const FarTables& T = Tables();
    const bool rlc = m->LTRAspecialCase == LTRA_MOD_RLC;
    const Real expTd = FastExp(-m->LTRAbeta * m->LTRAtd);
    const Real step = std::fabs(t - m->LTRAfarPreparedAt);
    m->LTRAfarPreparedAt = t;
    Real k2 = edgeH2;
    for (int b = m->LTRAblockCount - 1; b >= 0; b--) {
        const sLTRAblock& blk = m->LTRAblocks[b];
        const Real h = 0.5 * (blk.hi - blk.lo);
        Real* v = m->LTRAfarValues + size_t(b) * kLTRAfarTerms * P;
        BlockValues(m, b, t, step, expTd, v);
        m->LTRAfarEdgeH2[b] = k2;
        if (rlc) {
            Real s = 0.0;
            for (int i = 0; i < P; i++) s += T.integral[i] * v[P + i];
            k2 += h * s;
        }
        if (b == 0) {
            // The step responses at the lag of the history's first entry.
            for (int q = 0; q < kLTRAfarTerms; q++) {
                Real s = 0.0;
                for (int i = 0; i < P; i++) s += T.oldest[i] * v[q * P + i];
                m->LTRAfarFirst[q] = s;
            }
            if (rlc) m->LTRAfarFirst[1] = k2;
        }
    }
}

void LTRAfarSums(const sLTRAmodel* m, const sLTRAinstance* h, Real sums[4][2]) {
    const bool rlc = m->LTRAspecialCase == LTRA_MOD_RLC;
    for (int q = 0; q < 4; q++) sums[q][0] = sums[q][1] = 0.0;
    for (int b = 0; b < m->LTRAblockCount; b++) {
        const Real* v = m->LTRAfarValues + size_t(b) * kLTRAfarTerms * P;
        const Real* blk = BlockOf(h, b);
        for (int q = 0; q < 4; q++) {
            const Real* x = blk + q * kLTRAfarPerHistory;
            const Real* step = x + kLTRAfarMoments;
            const bool current = q == 1 || q == 3;
            if (current) {
                // The currents meet h2 only.
                Real s = 0.0;
                if (rlc) {
                    const Real* impulse = step + P;
                    s = m->LTRAfarEdgeH2[b] * x[0];
                    for (int i = 0; i < P; i++) s += v[P + i] * impulse[i];
                } else {
                    for (int i = 0; i < P; i++) s += v[P + i] * step[i];
                }
                sums[q][0] += s;
            } else {
                // The voltages meet h1' and h3'.
                Real s1 = 0.0, s3 = 0.0;
                for (int i = 0; i < P; i++) {
                    s1 += v[i] * step[i];
                    s3 += v[2 * P + i] * step[i];
                }
                sums[q][0] += s1;
                sums[q][1] += s3;
            }
        }
    }
}

}  // namespace SPICE_NS
