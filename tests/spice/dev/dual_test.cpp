// The three-slope dual number against the general form, bit for bit: every operation and
// function over random and special arguments (signed zeros, infinities, NaN, subnormal, tiny
// and huge values). The double build holds two of the slopes on a pair of lanes; each slope
// of the general form depends on its own slot alone, so the four-slope general dual, whose
// fourth slot is ignored, forms exactly what the three-slope general one would.
#include "spice/precision.h"
#include "spice/dev/bsim4/bsim4dual.h"
#include "spice/dev/mos1/mosdual.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace SPICE_NS {
namespace {

using D3 = Dual<Real, 3>;
using D4 = Dual<Real, 4>;

// The same bits (the 80 significant bits of an x87 long double, all of a double), signed
// zeros told apart. Any NaN matches any NaN: the compiler takes the operands of a sum or a
// product in either order, and which operand's NaN comes out (its sign and payload) follows
// that order, in the general form as well.
bool SameBits(Real x, Real y) {
    if (std::isnan(x) && std::isnan(y)) return true;
    constexpr size_t n = std::numeric_limits<Real>::digits == 64 ? 10 : sizeof(Real);
    return std::memcmp(&x, &y, n) == 0;
}

struct Args {
    Real c[4];  // value and three slopes
};

template <class D>
D Make(const Args& a) {
    D r(a.c[0]);
    for (int k = 0; k < 3; k++) r.d[k] = a.c[k + 1];
    return r;
}

// Special numbers and random ones of every magnitude (random bit patterns, NaNs among them)
// and of ordinary size.
std::vector<Real> Pool(std::mt19937_64& rng, int randoms) {
    const Real inf = std::numeric_limits<Real>::infinity();
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    std::vector<Real> p = {0.0, -0.0, 1.0, -1.0, 0.5, 2.0, inf, -inf, nan, -nan,
                           std::numeric_limits<Real>::denorm_min(),
                           -std::numeric_limits<Real>::denorm_min(),
                           std::numeric_limits<Real>::min(), 1e-300, -1e-300,
                           std::numeric_limits<Real>::max(), -std::numeric_limits<Real>::max(),
                           1e300, 3e-16, 34.0, 700.0, -745.0};
    std::uniform_real_distribution<double> u(-10.0, 10.0);
    for (int i = 0; i < randoms; i++) {
        if (i % 2) {
            p.push_back(Real(u(rng)));
        } else {
            const uint64_t bits = rng();
            double x;
            std::memcpy(&x, &bits, sizeof x);
            p.push_back(Real(x));
        }
    }
    return p;
}

struct Op {
    std::string name;
    std::function<D3(const D3&, const D3&, Real)> lanes;
    std::function<D4(const D4&, const D4&, Real)> general;
#if CORVENA_AVX2_FORMS
    // The lanes form as the evaluations' AVX2 build compiles it.
    std::function<D3(const D3&, const D3&, Real)> avx2;
#endif
};

#if CORVENA_AVX2_FORMS
#define DUAL_AVX2_FORM(expr)                                                                    \
    , [](const D3& a, const D3& b, Real s) __attribute__((target("avx2"))) -> D3 {              \
        (void)b; (void)s; return expr;                                                          \
    }
#else
#define DUAL_AVX2_FORM(expr)
#endif

// One generic lambda instantiated for each form.
#define DUAL_OP(name, expr)                                                            \
    Op {                                                                               \
        name, [](const D3& a, const D3& b, Real s) -> D3 { (void)b; (void)s; return expr; }, \
            [](const D4& a, const D4& b, Real s) -> D4 { (void)b; (void)s; return expr; }  \
            DUAL_AVX2_FORM(expr)                                                       \
    }

template <class D>
D Compound(D a, const D& b, Real s, int which) {
    switch (which) {
        case 0: a += b; break;
        case 1: a -= b; break;
        case 2: a *= b; break;
        case 3: a /= b; break;
        case 4: a += s; break;
        case 5: a -= s; break;
        case 6: a *= s; break;
        default: a /= s; break;
    }
    return a;
}

const std::vector<Op>& Ops() {
    static const std::vector<Op> ops = {
        DUAL_OP("a + b", a + b), DUAL_OP("a - b", a - b), DUAL_OP("a * b", a * b),
        DUAL_OP("a / b", a / b), DUAL_OP("-a", -a), DUAL_OP("a + s", a + s),
        DUAL_OP("s + a", s + a), DUAL_OP("a - s", a - s), DUAL_OP("s - a", s - a),
        DUAL_OP("a * s", a * s), DUAL_OP("s * a", s * a), DUAL_OP("a / s", a / s),
        DUAL_OP("s / a", s / a), DUAL_OP("sqrt", sqrt(a)), DUAL_OP("exp", exp(a)),
        DUAL_OP("log", log(a)), DUAL_OP("pow", pow(a, s)), DUAL_OP("fabs", fabs(a)),
        DUAL_OP("chain", a.chain(s, b.v)), DUAL_OP("constant", a.constant()),
        DUAL_OP("a += b", Compound(a, b, s, 0)), DUAL_OP("a -= b", Compound(a, b, s, 1)),
        DUAL_OP("a *= b", Compound(a, b, s, 2)), DUAL_OP("a /= b", Compound(a, b, s, 3)),
        DUAL_OP("a += s", Compound(a, b, s, 4)), DUAL_OP("a -= s", Compound(a, b, s, 5)),
        DUAL_OP("a *= s", Compound(a, b, s, 6)), DUAL_OP("a /= s", Compound(a, b, s, 7)),
        // A small chain as the evaluation writes them: products, quotients and roots mixed.
        DUAL_OP("chain of steps", sqrt(a * a + 0.224) / (b + s) - exp(b * 0.5) * log(fabs(a))),
    };
    return ops;
}

// Every slot of the result, value first; the first mismatch is reported with its arguments.
::testing::AssertionResult Same(const D3& x, const D4& y) {
    if (!SameBits(x.v, y.v))
        return ::testing::AssertionFailure() << "value " << double(x.v) << " vs " << double(y.v);
    for (int k = 0; k < 3; k++) {
        if (!SameBits(x.d[k], y.d[k]))
            return ::testing::AssertionFailure()
                   << "slope " << k << ": " << double(x.d[k]) << " vs " << double(y.d[k]);
    }
    return ::testing::AssertionSuccess();
}

// Operands a, b and a scalar s for the forms of one operation: every special number in every
// slot of either operand first, then random draws (the values tied on every sixteenth one
// with `ties`). check tells whether the forms agree; the first three mismatches are reported.
template <class Check>
void ForDraws(std::mt19937_64& rng, const std::vector<Real>& pool, const std::string& name,
              bool ties, Check check) {
    std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
    int failures = 0;
    for (int n = 0; n < 40000 && failures < 3; n++) {
        Args a, b;
        for (int k = 0; k < 4; k++) {
            a.c[k] = pool[pick(rng)];
            b.c[k] = pool[pick(rng)];
        }
        if (n < int(pool.size()) * 8) {
            const Real x = pool[n / 8];
            (n % 8 < 4 ? a : b).c[n % 4] = x;
        }
        if (ties && n % 16 == 1) b.c[0] = a.c[0];
        const Real s = pool[pick(rng)];
        const ::testing::AssertionResult same = check(a, b, s);
        if (!same) {
            failures++;
            ADD_FAILURE() << name << ": " << same.message() << " at a = (" << double(a.c[0])
                          << ", " << double(a.c[1]) << ", " << double(a.c[2]) << ", "
                          << double(a.c[3]) << "), b.v = " << double(b.c[0])
                          << ", s = " << double(s);
        }
    }
}

TEST(DualLanes, EveryOperationFormsTheGeneralFormsBits) {
    std::mt19937_64 rng(20261229);
    const std::vector<Real> pool = Pool(rng, 40);
    for (const Op& op : Ops()) {
        ForDraws(rng, pool, op.name, false, [&](const Args& a, const Args& b, Real s) {
            return Same(op.lanes(Make<D3>(a), Make<D3>(b), s),
                        op.general(Make<D4>(a), Make<D4>(b), s));
        });
    }
}

// The AVX2 build of the BSIM3 and BSIM4 evaluations runs the same operations in three-operand
// form, without fused multiply-adds: the same bits as the general form, where the processor has it.
TEST(DualLanes, Avx2FormFormsTheGeneralFormsBits) {
#if CORVENA_AVX2_FORMS
    if (!DualAvx2Form()) GTEST_SKIP() << "this processor has no AVX2";
    std::mt19937_64 rng(20261231);
    const std::vector<Real> pool = Pool(rng, 40);
    for (const Op& op : Ops()) {
        ForDraws(rng, pool, op.name + " (AVX2)", false, [&](const Args& a, const Args& b, Real s) {
            return Same(op.avx2(Make<D3>(a), Make<D3>(b), s),
                        op.general(Make<D4>(a), Make<D4>(b), s));
        });
    }
#else
    GTEST_SKIP() << "this build has no AVX2 forms";
#endif
}

// The MOSFET dual (value, the vgs and vds slopes on a lane pair, the vbs slope) against the
// general form in the same way, its Min and Max among the operations: the general form
// chooses the whole operand, the first one where neither value is below the other.
template <class D>
D Smaller(const D& a, const D& b) { return b < a ? b : a; }
template <class D>
D Larger(const D& a, const D& b) { return a < b ? b : a; }

struct MosOp {
    std::string name;
    std::function<MOSdual(const MOSdual&, const MOSdual&, Real)> lanes;
    std::function<D4(const D4&, const D4&, Real)> general;
};

#define MOS_OP(name, lanesExpr, generalExpr)                                                 \
    MosOp {                                                                                  \
        name,                                                                                \
            [](const MOSdual& a, const MOSdual& b, Real s) -> MOSdual {                      \
                (void)b; (void)s; return lanesExpr;                                          \
            },                                                                               \
            [](const D4& a, const D4& b, Real s) -> D4 { (void)b; (void)s; return generalExpr; } \
    }
#define MOS_SAME_OP(name, expr) MOS_OP(name, expr, expr)

TEST(DualLanes, MosfetDualFormsTheGeneralFormsBits) {
    const std::vector<MosOp> ops = {
        MOS_SAME_OP("a + b", a + b), MOS_SAME_OP("a - b", a - b), MOS_SAME_OP("a * b", a * b),
        MOS_SAME_OP("a / b", a / b), MOS_SAME_OP("-a", -a), MOS_SAME_OP("a + s", a + s),
        MOS_SAME_OP("s + a", s + a), MOS_SAME_OP("a - s", a - s), MOS_SAME_OP("s - a", s - a),
        MOS_SAME_OP("a * s", a * s), MOS_SAME_OP("s * a", s * a), MOS_SAME_OP("a / s", a / s),
        MOS_SAME_OP("s / a", s / a), MOS_SAME_OP("sqrt", sqrt(a)), MOS_SAME_OP("exp", exp(a)),
        MOS_SAME_OP("log", log(a)), MOS_SAME_OP("chain", a.chain(s, b.v)),
        MOS_OP("Min", Min(a, b), Smaller(a, b)), MOS_OP("Max", Max(a, b), Larger(a, b)),
    };
    // Ties of the values, where Min and Max keep the first operand's slopes.
    std::mt19937_64 rng(20261230);
    const std::vector<Real> pool = Pool(rng, 40);
    for (const MosOp& op : ops) {
        ForDraws(rng, pool, op.name, true, [&](const Args& a, const Args& b, Real s) {
            const MOSdual x = op.lanes(MOSdual(a.c[0], a.c[1], a.c[2], a.c[3]),
                                       MOSdual(b.c[0], b.c[1], b.c[2], b.c[3]), s);
            D3 lanes(x.v);
            lanes.d[0] = x.g();
            lanes.d[1] = x.d();
            lanes.d[2] = x.b;
            return Same(lanes, op.general(Make<D4>(a), Make<D4>(b), s));
        });
    }
}

// Var, a slot written in place and the slots read in order address the slot asked for.
TEST(DualLanes, SlotsAreAddressedAsTheArray) {
    for (int k = 0; k < 3; k++) {
        const D3 x = D3::Var(0.25, k);
        EXPECT_EQ(0.25, x.v);
        for (int j = 0; j < 3; j++) EXPECT_EQ(j == k ? 1.0 : 0.0, x.d[j]) << k << " " << j;
        D3 y(1.0);
        y.d[k] = -3.0;
        y.d[k] *= 2.0;
        int j = 0;
        for (Real slope : y.d) EXPECT_EQ(j++ == k ? -6.0 : 0.0, slope) << k;
        EXPECT_EQ(3, j);
    }
    const D3 zero;
    for (int k = 0; k < 3; k++) EXPECT_TRUE(SameBits(0.0, zero.d[k]));
}

}  // namespace
}  // namespace SPICE_NS
