// The lossy line's far history: its blocks stand in for the oldest points of a long history
// in every convolution, and the branch sources stay those of the whole history.
#include "devbench.h"
#include "devcheck.h"
#include "linebench.h"

#include "spice/dev/ltra/ltradefs.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace SPICE_NS {
namespace {

// Gauss-Legendre nodes and weights of order 8 on [-1, 1].
constexpr int kGauss = 8;
constexpr long double kGaussNode[kGauss] = {
    -0.9602898564975362316835609L, -0.7966664774136267395915539L,
    -0.5255324099163289858177390L, -0.1834346424956498049394761L,
    0.1834346424956498049394761L,  0.5255324099163289858177390L,
    0.7966664774136267395915539L,  0.9602898564975362316835609L};
constexpr long double kGaussWeight[kGauss] = {
    0.1012285362903762591525314L, 0.2223810344533744705443560L,
    0.3137066458778872873379622L, 0.3626837833783619829651504L,
    0.3626837833783619829651504L, 0.3137066458778872873379622L,
    0.2223810344533744705443560L, 0.1012285362903762591525314L};

template <class F>
long double Gauss(long double lo, long double hi, F f) {
    const long double c = 0.5L * (lo + hi), h = 0.5L * (hi - lo);
    long double s = 0.0L;
    for (int g = 0; g < kGauss; g++) s += kGaussWeight[g] * f(c + h * kGaussNode[g]);
    return s * h;
}

struct Line {
    Real r, l, c, len;
};

// A line on the bench with a history of `points` random points (zero at the first, as the
// operating point of a run begins it), accepted one by one as a transient does, and the
// present time one step on.
struct FarBench {
    LineBench b;
    sLTRAmodel* m;
    sLTRAinstance* h;
    Real t = 0.0;
    FarBench(const Line& line, int points, std::mt19937_64& rng, bool compact) {
        m = b.Model("wire", {{"r", line.r}, {"l", line.l}, {"c", line.c}, {"len", line.len}});
        h = b.Line(m, "o1", "a", "b");
        if (compact) b.ckt->CKTflags |= CKTF_TRYTOCOMPACT;
        b.Setup();
        // The history reaches well into the responses' slow tails: fifty delays and twenty
        // loss times (RLC), twenty diffusion times (RC).
        const bool rlc = line.l > 0.0;
        const Real span = rlc ? std::max(Real(50.0) * m->LTRAtd, Real(20.0) / m->LTRAbeta)
                              : Real(20.0) * m->LTRArclsqr;
        const Real mean = span / points;
        std::uniform_real_distribution<double> unit(-1.0, 1.0), logStep(std::log(0.1), std::log(10.0));
        std::vector<Real> x = b.X({});
        const double w = 6.0 * M_PI / double(span);
        for (int j = 0; j <= points; j++) {
            // Smooth waves with noise; compaction finds straight runs in the ramps.
            for (size_t i = 1; i < x.size(); i++)
                x[i] = j == 0 ? Real(0.0)
                              : Real(std::sin(w * double(t) * double(i)) +
                                     (compact ? 0.0 : 0.3 * unit(rng)));
            b.Accept(t, x);
            t += mean * Real(std::exp(logStep(rng)));
        }
        b.ckt->CKTtime = t;
        m->LTRAcutLag = std::numeric_limits<Real>::infinity();
    }
    std::vector<Real> Sources() {
        devcheck::Evaluate(b, b.X({}), MODETRAN | INITPRED | MODEUIC);
        return {h->LTRAinput1, h->LTRAinput2};
    }
};

// The exact convolution of the history's segments 1 .. last (their slopes times the step
// responses integrated over their lags, by quadrature of the line's closed-form responses)
// and the same part of the whole history's sum of coefficients (each segment's slope times
// the coefficients' average of the step response over it): their difference per response
// (h1', h2, h3') and history (v1, i1, v2, i2). The RLC line's h2 step response is the
// quadrature of h2 from the delay on.
struct FarParts {
    long double diff[3][4] = {};
    long double slopes = 0.0L;  // the sum of the histories' absolute changes over the segments
};

FarParts Compare(FarBench& f, int last, Real edgeH2) {
    const sLTRAmodel* m = f.m;
    const Real* times = f.b.ckt->CKTtimePoints;
    const int n = f.b.ckt->CKTtimeIndex - 1;
    const Real t = f.t;
    const bool rlc = m->LTRAspecialCase == LTRA_MOD_RLC;
    const Real td = m->LTRAtd, alpha = m->LTRAalpha, beta = m->LTRAbeta;
    const Real expTd = std::exp(-beta * td);
    auto step = [&](long double a, int k) {
        Real k1, k2, k3;
        if (rlc)
            LTRArlcStepResponses(Real(a), td, alpha, beta, expTd, &k1, &k2, &k3);
        else
            LTRArcStepResponses(Real(a), m->LTRAcByR, m->LTRArclsqr, &k1, &k2, &k3);
        return (long double)(k == 0 ? k1 : k == 1 ? k2 : k3);
    };
    auto h2 = [&](long double a) { return (long double)LTRArlcH2Func(Real(a), td, alpha, beta); };
    // The h2 step response at the lags of the entries 0 .. last, from its value at the
    // exact window's edge (the trapezoids of the window's lags, as the whole history's
    // coefficients take it) on.
    const int aux = rlc ? m->LTRAauxIndex : n;
    std::vector<long double> h2Step(size_t(n) + 1, 0.0L);
    if (rlc) {
        long double acc = edgeH2;
        h2Step[size_t(last)] = acc;
        for (int j = last; j >= 1; j--) {
            acc += Gauss(t - times[j], t - times[j - 1], h2);
            h2Step[size_t(j - 1)] = acc;
        }
    }
    const Real* coeff[3] = {m->LTRAh1dashCoeffs, m->LTRAh2Coeffs, m->LTRAh3dashCoeffs};
    const Real first[3] = {m->LTRAh1dashFirstCoeff, m->LTRAh2FirstCoeff, m->LTRAh3dashFirstCoeff};
    const Real* hist[4] = {f.h->LTRAv1, f.h->LTRAi1, f.h->LTRAv2, f.h->LTRAi2};
    FarParts out;
    for (int k = 0; k < 3; k++) {
        const int top = k == 0 || !rlc ? n : aux;
        // The coefficients' averages per segment, summed from the newest.
        std::vector<long double> avg(size_t(top) + 2, 0.0L);
        avg[size_t(top) + 1] = first[k];
        for (int j = top; j >= 1; j--) avg[size_t(j)] = avg[size_t(j) + 1] + coeff[k][j];
        for (int j = 1; j <= last; j++) {
            const long double lo = times[j - 1], hi = times[j];
            long double exact;
            if (rlc && k == 1) {
                // h2's step response over the segment from that at its young end.
                const long double young = t - hi;
                exact = Gauss(lo, hi, [&](long double u) {
                    return h2Step[size_t(j)] + Gauss(young, t - u, h2);
                });
            } else {
                exact = Gauss(lo, hi, [&](long double u) { return step(t - u, k); });
            }
            for (int q = 0; q < 4; q++) {
                const long double dy = (long double)hist[q][j] - hist[q][j - 1];
                out.diff[k][q] += dy / (hi - lo) * exact - avg[size_t(j)] * dy;
                if (k == 0) out.slopes += std::fabs(dy);
            }
        }
    }
    return out;
}

// Random RLC and RC lines (fixed seed) with a history of 3,000 random points: the sources
// with the far history differ from those of the whole history by what the exact convolution
// of the far segments differs from the whole history's coefficients there (their trapezoids
// of h2 and h3', the rounding of second differences), to 1e-11 of the far history's changes:
// a block's polynomials of 11th degree over at most its age beyond the delay (the RC line's
// responses, singular at lag 0, bound the error to some 1e-9 of their variation over a
// block) reach 1e-12 of the changes over 200 seeds of this table, the quadrature 1e-15. With
// polynomials of 7th degree an RC line of the table misses by 1e-9.
// LTRA_FAR_SEEDS=N runs N seeds of the table.
// A run of no more points than the exact window keeps convolves its whole history point by
// point, as it always did: its sources are those of the whole history to the bit.
TEST(LossyLineFarHistory, ShortRunsConvolvePointByPoint) {
    std::mt19937_64 rng(20270102u);
    for (const Line& line : {Line{1.0, 250e-9, 100e-12, 0.2}, Line{1e3, 0.0, 1e-12, 1.0}}) {
        FarBench f(line, kLTRAexactPoints, rng, false);
        EXPECT_EQ(0, f.m->LTRAblockCount);
        const std::vector<Real> sources = f.Sources();
        EXPECT_FALSE(f.m->LTRAfarUsed);
        EXPECT_EQ(1, f.m->LTRAwindowFrom);
        f.m->LTRAfarEnd = 0;
        EXPECT_EQ(sources, f.Sources());
    }
}

// The node values of an RLC line's old block, taken from the polynomials in time of its
// stretch, hold the values taken afresh to 1e-13 of the block's own values of each response
// anywhere in the stretch (the polynomials' error is some 1e-14 of them; five times, or
// stretches of a quarter of the age, miss it).
TEST(LossyLineFarHistory, StretchesHoldTheNodeValuesTakenAfresh) {
    std::mt19937_64 rng(20270103u);
    constexpr int P = kLTRAfarNodes, V = kLTRAfarValuesPerBlock;
    for (const Line& line : {Line{1.0, 250e-9, 100e-12, 0.2}, Line{200.0, 250e-9, 100e-12, 1.0},
                             Line{20.0, 1e-6, 1e-11, 5.0}}) {
        SCOPED_TRACE("r=" + std::to_string(double(line.r)) + " l=" + std::to_string(double(line.l)));
        FarBench f(line, 3000, rng, false);
        sLTRAmodel* m = f.m;
        const int blocks = m->LTRAblockCount;
        ASSERT_GT(blocks, 2);
        // Steps of a millionth of the run let every block but the youngest keep a stretch.
        const Real t0 = f.t, step = Real(1e-6) * t0;
        m->LTRAfarPreparedAt = t0 - step;
        LTRAfarPrepare(m, t0, 0.0);
        std::vector<sLTRAfarStretch> stretches(m->LTRAfarStretches, m->LTRAfarStretches + blocks);
        Real shortest = std::numeric_limits<Real>::infinity();
        int held = 0;
        for (const sLTRAfarStretch& s : stretches)
            if (s.hi > s.lo) held++, shortest = std::min(shortest, s.to - s.from);
        ASSERT_GE(held, blocks / 2);
        std::uniform_real_distribution<double> within(0.0, 1.0);
        for (int k = 0; k <= 20; k++) {
            const Real t = t0 + (k == 20 ? Real(1.0) : Real(within(rng))) * shortest;
            m->LTRAfarPreparedAt = t - step;
            LTRAfarPrepare(m, t, 0.0);
            const std::vector<Real> kept(m->LTRAfarValues, m->LTRAfarValues + size_t(blocks) * V);
            // Afresh: no stretch kept and no step known to keep one by.
            for (int b = 0; b < blocks; b++) m->LTRAfarStretches[b] = {};
            m->LTRAfarPreparedAt = t;
            LTRAfarPrepare(m, t, 0.0);
            for (int b = 0; b < blocks; b++) {
                m->LTRAfarStretches[b] = stretches[size_t(b)];
                if (!(stretches[size_t(b)].hi > stretches[size_t(b)].lo)) continue;
                for (int term = 0; term < kLTRAfarTerms; term++) {
                    const Real* fresh = m->LTRAfarValues + size_t(b) * V + term * P;
                    const Real* got = kept.data() + size_t(b) * V + term * P;
                    Real size = 0.0;
                    for (int i = 0; i < P; i++) size = std::max(size, std::fabs(fresh[i]));
                    for (int i = 0; i < P; i++)
                        EXPECT_LE(std::fabs(got[i] - fresh[i]), Real(1e-13) * size)
                            << "block " << b << " of " << blocks << ", term " << term << ", node " << i
                            << " at t - t0 = " << double(t - t0);
                }
            }
        }
    }
}

TEST(LossyLineFarHistory, SourcesKeepTheExactConvolutionOfTheFarSegments) {
    const char* env = std::getenv("LTRA_FAR_SEEDS");
    const int seeds = env ? std::atoi(env) : 1;
    for (int seed = 0; seed < seeds; seed++) {
        std::mt19937_64 rng(20270101u + uint64_t(seed));
        auto logUniform = [&](double lo, double hi) {
            return Real(std::exp(std::uniform_real_distribution<double>(std::log(lo), std::log(hi))(rng)));
        };
        for (int k = 0; k < 12; k++) {
            const bool rlc = k % 3 != 2;
            const Line line{logUniform(0.1, 1e4), rlc ? logUniform(1e-13, 1e-6) : Real(0.0),
                            logUniform(1e-13, 1e-10), logUniform(0.01, 10.0)};
            const bool compact = k % 4 == 1;
            SCOPED_TRACE("seed " + std::to_string(seed) + (rlc ? " RLC" : " RC") +
                         " r=" + std::to_string(double(line.r)) + " l=" + std::to_string(double(line.l)) +
                         " c=" + std::to_string(double(line.c)) + " len=" + std::to_string(double(line.len)) +
                         (compact ? " compacted" : ""));
            FarBench f(line, 3000, rng, compact);
            const int blocks = f.m->LTRAblockCount, last = f.m->LTRAfarEnd;
            ASSERT_GT(blocks, 0);
            // A few blocks for each doubling of the history.
            EXPECT_LE(blocks, 4 * int(std::log2(double(last)) + 1));
            const std::vector<Real> far = f.Sources();
            ASSERT_TRUE(f.m->LTRAfarUsed);
            const Real edgeH2 = f.m->LTRAedge.h2Step;
            f.m->LTRAblockCount = 0;
            f.m->LTRAfarEnd = 0;
            const std::vector<Real> whole = f.Sources();
            const FarParts p = Compare(f, last, edgeH2);
            // The sources' signs and admittances of each convolution: port 1 takes v1 by h1',
            // i2 by h2 and v2 by h3'; port 2 the other ends.
            const Real y = rlc ? f.m->LTRAadmit : Real(1.0);
            const long double expect[2] = {
                -y * p.diff[0][0] + p.diff[1][3] + y * p.diff[2][2],
                -y * p.diff[0][2] + p.diff[1][1] + y * p.diff[2][0]};
            const long double scale = p.slopes * (2.0L * (rlc ? y : 1.0 / (line.r * line.len)) + 1.0L);
            for (int port = 0; port < 2; port++) {
                const long double got = (long double)far[size_t(port)] - whole[size_t(port)];
                EXPECT_LE(std::fabs(got - expect[port]), 1e-11L * scale)
                    << "port " << port + 1 << ": far " << double(far[size_t(port)]) << " whole "
                    << double(whole[size_t(port)]) << " expected change " << double(expect[port])
                    << " scale " << double(scale);
            }
        }
    }
}

}  // namespace
}  // namespace SPICE_NS
