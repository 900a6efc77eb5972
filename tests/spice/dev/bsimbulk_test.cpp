// The body-bias quantity of the BSIM1 and BSIM2 evaluations against the full dual: every
// operation forms the value and the vbs slope the full dual forms from operands whose drain
// and gate slopes are 0, bit for bit, over random and special numbers; widened, the slope
// lands in the vbs slot and the other two are 0.
#include "spice/precision.h"
#include "spice/dev/bsim1/b1dual.h"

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

// The same bits, signed zeros told apart; any NaN matches any NaN (which operand's NaN a sum
// passes on follows the order the compiler takes the operands in).
bool SameBits(Real x, Real y) {
    if (std::isnan(x) && std::isnan(y)) return true;
    constexpr size_t n = std::numeric_limits<Real>::digits == 64 ? 10 : sizeof(Real);
    return std::memcmp(&x, &y, n) == 0;
}

B1dual Full(const B1bulk& a) {
    B1dual r(a.v);
    r.d[kB1vbs] = a.d;
    return r;
}

struct BulkOp {
    std::string name;
    std::function<B1bulk(const B1bulk&, const B1bulk&, Real)> bulk;
    std::function<B1dual(const B1dual&, const B1dual&, Real)> full;
};

#define BULK_OP(name, expr)                                                                \
    BulkOp {                                                                               \
        name,                                                                              \
            [](const B1bulk& a, const B1bulk& b, Real s) -> B1bulk {                       \
                (void)b; (void)s; return expr;                                             \
            },                                                                             \
            [](const B1dual& a, const B1dual& b, Real s) -> B1dual {                       \
                (void)b; (void)s; return expr;                                             \
            }                                                                              \
    }

TEST(BsimBulkDual, EveryOperationFormsTheFullDualsBulkSlope) {
    const std::vector<BulkOp> ops = {
        BULK_OP("a + b", a + b), BULK_OP("a - b", a - b), BULK_OP("a * b", a * b),
        BULK_OP("a / b", a / b), BULK_OP("-a", -a), BULK_OP("a + s", a + s),
        BULK_OP("s + a", s + a), BULK_OP("a - s", a - s), BULK_OP("s - a", s - a),
        BULK_OP("a * s", a * s), BULK_OP("s * a", s * a), BULK_OP("a / s", a / s),
        BULK_OP("s / a", s / a), BULK_OP("sqrt", sqrt(a)), BULK_OP("max", B1max(a, s)),
        // As the evaluations write them.
        BULK_OP("body factor", 1.0 + 0.5 * s * (1.0 - 1.0 / (1.744 + 0.8364 * a)) / sqrt(b)),
    };
    const Real inf = std::numeric_limits<Real>::infinity();
    std::vector<Real> pool = {0.0, -0.0, 1.0, -1.0, 0.5, inf, -inf,
                              std::numeric_limits<Real>::quiet_NaN(),
                              std::numeric_limits<Real>::denorm_min(), 1e-300, 1e300, 0.75};
    std::mt19937_64 rng(20261230);
    std::uniform_real_distribution<double> u(-10.0, 10.0);
    for (int i = 0; i < 40; i++) pool.push_back(Real(u(rng)));
    std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
    for (const BulkOp& op : ops) {
        int failures = 0;
        for (int n = 0; n < 20000 && failures < 3; n++) {
            const B1bulk a{pool[pick(rng)], pool[pick(rng)]}, b{pool[pick(rng)], pool[pick(rng)]};
            const Real s = pool[pick(rng)];
            const B1bulk x = op.bulk(a, b, s);
            const B1dual y = op.full(Full(a), Full(b), s);
            if (!SameBits(x.v, y.v) || !SameBits(x.d, y.d[kB1vbs])) {
                failures++;
                ADD_FAILURE() << op.name << ": (" << double(x.v) << ", " << double(x.d)
                              << ") against (" << double(y.v) << ", " << double(y.d[kB1vbs])
                              << ") at a = (" << double(a.v) << ", " << double(a.d)
                              << "), b = (" << double(b.v) << ", " << double(b.d)
                              << "), s = " << double(s);
            }
        }
    }
}

TEST(BsimBulkDual, WideningFillsTheBulkSlotAlone) {
    const B1dual w = B1wide(B1bulk{0.25, -3.0});
    EXPECT_EQ(0.25, w.v);
    EXPECT_EQ(-3.0, w.d[kB1vbs]);
    EXPECT_EQ(0.0, w.d[kB1vds]);
    EXPECT_EQ(0.0, w.d[kB1vgs]);
    // A bulk quantity meeting a full dual is the full dual's operation on it.
    B1dual g = B1dual::Var(2.0, kB1vgs);
    g.d[kB1vds] = 0.5;
    const B1dual p = B1bulk{0.25, -3.0} * g;
    EXPECT_EQ(0.5, p.v);
    EXPECT_EQ(0.125, p.d[kB1vds]);
    EXPECT_EQ(-6.0, p.d[kB1vbs]);
    EXPECT_EQ(0.25, p.d[kB1vgs]);
}

}  // namespace
}  // namespace SPICE_NS
