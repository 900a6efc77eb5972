// Transmission lines in AC through both builds, against closed forms: the frequencies at
// which a lossless line's delay is a whole number of half periods, where the refactorisation
// meets a pivot of rounding size.
#include "twin_harness.h"

#include <cmath>
#include <complex>
#include <string>

namespace twintest {
namespace {

using C = std::complex<double>;

// The complex column of a variable named `name` (as in "V(c)") of an AC plot.
std::vector<C> ComplexValues(const Plot& p, const std::string& name) {
    std::vector<C> values;
    size_t column = p.variables.size();
    for (size_t j = 0; j < p.variables.size(); j++)
        if (p.variables[j].find("\t" + name + "\t") != std::string::npos) column = j;
    EXPECT_LT(column, p.variables.size()) << name;
    if (column == p.variables.size()) return values;
    for (const auto& point : p.points) values.emplace_back(point[2 * column], point[2 * column + 1]);
    return values;
}

TEST_F(TwinTest, ALosslessLineInAcHoldsItsClosedFormWhereItsDelayIsHalfPeriods) {
    // At 100 MHz e^(-j w td) = 1 and the pivot of the kept order that takes the line's two
    // waves apart is a difference of rounding size; reused, it left 0.03 of error in both
    // builds (-0.663853 + 0.043220j against -0.666374 + 0.013957j). The line's chain matrix
    // (cos, j z0 sin, j sin / z0, cos of w td) gives V(c) to rounding: 1e-12 holds some
    // hundred roundings of the 4-by-4 solve at every point (measured 2e-15).
    const char* deck =
        "* lossless line at half periods\nV1 a 0 ac 1\nrs a b 50\ncb b 0 1p\n"
        "t1 b 0 c 0 z0=50 td=5n\nrl c 0 100\n.ac dec 10 1meg 1g\n.end\n";
    for (bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended" : "double");
        const std::vector<Plot> plots = Run(deck, extended);
        ASSERT_EQ(plots.size(), 1u);
        const std::vector<C> f = ComplexValues(plots[0], "frequency");
        const std::vector<C> vc = ComplexValues(plots[0], "V(c)");
        ASSERT_EQ(f.size(), 31u);
        ASSERT_EQ(vc.size(), f.size());
        for (size_t i = 0; i < f.size(); i++) {
            const double w = 2.0 * M_PI * f[i].real(), th = w * 5e-9, z0 = 50.0, rl = 100.0;
            const C a = std::cos(th), b(0.0, z0 * std::sin(th)), c(0.0, std::sin(th) / z0);
            const C zin = (a * rl + b) / (c * rl + a);
            const C vb = 1.0 / (1.0 + 50.0 * (1.0 / zin + C(0.0, w * 1e-12)));
            const C expected = vb / (a + b / rl);
            EXPECT_NEAR(0.0, std::abs(vc[i] - expected), 1e-12) << "at " << f[i].real();
        }
    }
}

}  // namespace
}  // namespace twintest
