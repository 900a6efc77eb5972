// The line responses' exponential: the library's in the double build, its own in the extended
// build, held there to the library's expl over the whole range it answers for.
#include "spice/dev/devsup/fastexp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace SPICE_NS {
namespace {

// The extended build's exponential is within 1.2e-19 (relative) of e^x, the library's within
// one unit in the last place (1.1e-19): the two within 2.4e-19. Dropping the polynomial's last
// term alone puts them 3.5e-18 apart.
constexpr long double kBound = 2.4e-19;

void ExpectNear(Real x) {
    const Real ours = FastExp(x), lib = std::exp(x);
    if constexpr (!Build::kExtended) {
        EXPECT_EQ(ours, lib) << "x = " << double(x);
    } else {
        EXPECT_LE(std::fabs(ours - lib), kBound * lib) << "x = " << double(x);
    }
}

TEST(FastExp, HoldsTheLibraryExponentialOverARandomTable) {
    std::mt19937_64 gen(20270102);
    std::uniform_real_distribution<double> wide(-700.0, 700.0), unit(-1.0, 1.0);
    for (int k = 0; k < 20000; k++) {
        ExpectNear(Real(wide(gen)));
        // Arguments near 0, where e^x - 1 is all the polynomial's, also below one unit of x.
        ExpectNear(Real(unit(gen)) * Real(std::ldexp(1.0, -int(gen() % 60))));
        if (HasFailure()) return;
    }
    // Halfway between the reduction's steps (|r| at its largest) and on them (r = 0), on both
    // sides, from the 32 table entries up to the edge of the range.
    const Real step = Real(0.6931471805599453) / 32.0;
    for (int k = -32330; k <= 32330; k += 7) {
        for (Real f : {Real(-0.5), Real(0.0), Real(0.4999)}) ExpectNear((Real(k) + f) * step);
        if (HasFailure()) return;
    }
}

TEST(FastExp, ExactAtZeroAndTheLibrarysBeyondItsRange) {
    EXPECT_EQ(FastExp(0.0), 1.0);
    EXPECT_EQ(FastExp(-0.0), 1.0);
    constexpr Real inf = std::numeric_limits<Real>::infinity();
    EXPECT_EQ(FastExp(inf), inf);
    EXPECT_EQ(FastExp(-inf), 0.0);
    EXPECT_TRUE(std::isnan(FastExp(std::numeric_limits<Real>::quiet_NaN())));
    for (Real x : {Real(700.0), Real(-700.0), Real(709.0), Real(-745.0), Real(1e4), Real(-1e4)})
        EXPECT_EQ(FastExp(x), std::exp(x)) << double(x);
    // Just inside the range the power of two is still a double's.
    ExpectNear(Real(699.999));
    ExpectNear(Real(-699.999));
}

}  // namespace
}  // namespace SPICE_NS
