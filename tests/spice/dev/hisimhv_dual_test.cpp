// The HiSIM-HV channel's four-slope dual against the general four-slope form, bit for bit:
// every operation and function over random and special arguments (signed zeros,
// infinities, NaN, tiny and huge values), and the widening of its slopes into the eight of
// the full evaluation (the channel's slots in place, the external ones shifted).
#include "spice/precision.h"
#include "spice/dev/hisimhv/hsmhveval.h"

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

using hsmhv::C;
using G = Dual<Real, 4>;  // the general form

// The same bits, signed zeros told apart; any NaN matches any NaN (which operand's NaN a
// sum or product passes on follows the order the compiler takes, in the general form too).
bool SameBits(Real x, Real y) {
    if (std::isnan(x) && std::isnan(y)) return true;
    constexpr size_t n = std::numeric_limits<Real>::digits == 64 ? 10 : sizeof(Real);
    return std::memcmp(&x, &y, n) == 0;
}

template <class D>
D Make(const Real (&c)[5]) {
    D r(c[0]);
    for (int k = 0; k < 4; k++) r.d[k] = c[k + 1];
    return r;
}

::testing::AssertionResult Same(const C& x, const G& y) {
    bool ok = SameBits(x.v, y.v);
    for (int k = 0; k < 4; k++) ok = ok && SameBits(x.d[k], y.d[k]);
    if (ok) return ::testing::AssertionSuccess();
    ::testing::AssertionResult f = ::testing::AssertionFailure();
    f << "value " << double(x.v) << " / " << double(y.v);
    for (int k = 0; k < 4; k++) f << ", slope " << k << " " << double(x.d[k]) << " / " << double(y.d[k]);
    return f;
}

struct sOp {
    const char* name;
    std::function<C(const C&, const C&, Real)> core;
    std::function<G(const G&, const G&, Real)> general;
};
#define HV_OP(expr)                                                            \
    sOp {                                                                      \
        #expr, [](const C& a, const C& b, Real s) -> C { (void)b; (void)s; return expr; }, \
            [](const G& a, const G& b, Real s) -> G { (void)b; (void)s; return expr; }  \
    }

TEST(HisimhvDual, EveryOperationFormsTheGeneralFormsBits) {
    const Real inf = std::numeric_limits<Real>::infinity();
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    std::vector<Real> pool = {0.0, -0.0, 1.0, -1.0, 0.5, 2.0, inf, -inf, nan, 1e-300, -1e-300,
                              1e300, 3e-16, 34.0, 700.0, -745.0,
                              std::numeric_limits<Real>::denorm_min()};
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(-10.0, 10.0);
    for (int i = 0; i < 40; i++) pool.push_back(u(rng));
    using std::exp;
    using std::fabs;
    using std::log;
    using std::pow;
    using std::sqrt;
    const sOp ops[] = {
        HV_OP(a + b), HV_OP(a - b), HV_OP(a * b), HV_OP(a / b), HV_OP(a + s), HV_OP(a - s),
        HV_OP(a * s), HV_OP(a / s), HV_OP(s + a), HV_OP(s - a), HV_OP(s * a), HV_OP(s / a),
        HV_OP(-a), HV_OP(sqrt(a)), HV_OP(exp(a)), HV_OP(log(a)), HV_OP(pow(a, s)),
        HV_OP(fabs(a)), HV_OP(a.chain(s, b.v)), HV_OP(a.constant()),
        HV_OP([&] { auto r = a; r += b; r -= s; r *= b; r /= a; r *= s; r /= s; return r; }()),
    };
    std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
    for (const sOp& op : ops) {
        for (int trial = 0; trial < 400; trial++) {
            Real ca[5], cb[5];
            for (Real& x : ca) x = pool[pick(rng)];
            for (Real& x : cb) x = pool[pick(rng)];
            const Real s = pool[pick(rng)];
            ASSERT_TRUE(Same(op.core(Make<C>(ca), Make<C>(cb), s),
                             op.general(Make<G>(ca), Make<G>(cb), s)))
                << op.name << " trial " << trial;
        }
    }
}

// The channel's slopes keep their slots in the eight-slope dual, the external quantity's go
// to the external slots; the other slots are +0.
TEST(HisimhvDual, WideningPlacesEachSlope) {
    C x(2.5);
    for (int k = 0; k < 4; k++) x.d[k] = 10.0 + k;
    const hsmhv::D w = hsmhv::Wide(x), e = hsmhv::FromExternal(x);
    EXPECT_EQ(2.5, double(w.v));
    EXPECT_EQ(2.5, double(e.v));
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(10.0 + k, double(w.d[k]));
        EXPECT_TRUE(SameBits(0.0, w.d[hsmhv::kVdse + k]));
        EXPECT_EQ(10.0 + k, double(e.d[hsmhv::kVdse + k]));
        EXPECT_TRUE(SameBits(0.0, e.d[k]));
    }
}

}  // namespace
}  // namespace SPICE_NS
