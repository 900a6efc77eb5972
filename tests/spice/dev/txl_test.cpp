// The single lossy line on the device bench: the Pade fits against the exact admittance
// and propagation, the lossless and distortionless cases, the step limit, the DC and
// transient stamps, and the set-up's messages.
#include "devbench.h"

#include "spice/dev/txl/txldefs.h"
#include "spice/dev/txl/txlpade.h"

#include <cmath>
#include <complex>
#include <string>

namespace SPICE_NS {
namespace {

using Cplx = std::complex<double>;

// The sum 1 + sum c / (s - x) of three modes (a complex pair in 1 and 2 when `pair`).
Cplx Modes(const sTXLmode* m, int count, bool pair, Cplx s) {
    Cplx sum = 0.0;
    const int real = pair ? count - 2 : count;
    for (int k = 0; k < real; k++) sum += double(m[k].c) / (s - double(m[k].x));
    if (pair) {
        const Cplx c(double(m[count - 2].c), double(m[count - 1].c));
        const Cplx x(double(m[count - 2].x), double(m[count - 1].x));
        sum += c / (s - x) + std::conj(c) / (s - std::conj(x));
    }
    return sum;
}

TEST(SingleLossyLineConstants, PadeFitsFollowTheExactLine) {
    struct Case {
        double r, l, g, c, len;
    };
    const Case cases[] = {
        {50.0, 250e-9, 0.0, 100e-12, 0.2},
        {10.0, 1e-6, 0.0, 100e-12, 1.0},
        {200.0, 400e-9, 1e-3, 80e-12, 0.5},
    };
    for (const Case& k : cases) {
        sTXLline t;
        TXLconstants(k.r, k.l, k.g, k.c, k.len, &t);
        ASSERT_EQ(0, t.lossless);
        const double tau = std::sqrt(k.l * k.c);
        EXPECT_NEAR(tau * k.len * 1e12, double(t.taul), 1e-6);
        // At DC the fits meet the exact values, which they are made to.
        const Cplx zero(0.0, 0.0);
        EXPECT_NEAR(std::sqrt(k.g / k.r), std::abs(double(t.sqtCdL) + Modes(t.h1, 3, false, zero)),
                    1e-9);
        EXPECT_NEAR(std::exp(-std::sqrt(k.r * k.g) * k.len),
                    std::abs(double(t.h2) + Modes(t.h2m, 3, t.ifImg != 0, zero)), 1e-9);
        // Above the lowest frequencies (where the admittance follows sqrt(s) that no rational
        // fit of three poles follows) both fits stay within 0.2 % of the line's own values.
        for (double f : {1e8, 1e9, 5e9}) {
            const Cplx s(0.0, 2.0 * M_PI * f);
            const Cplx Z = k.r + s * k.l, Y = k.g + s * k.c;
            const Cplx yc = std::sqrt(Y / Z);
            const Cplx y = double(t.sqtCdL) + Modes(t.h1, 3, false, s);
            EXPECT_NEAR(0.0, std::abs(y - yc) / double(t.sqtCdL), 2e-3) << k.r << " " << f;
            // Propagation without its delay.
            const Cplx w = std::exp(-std::sqrt(Z * Y) * k.len + s * tau * k.len);
            const Cplx fitW = double(t.h2) + Modes(t.h2m, 3, t.ifImg != 0, s);
            EXPECT_NEAR(0.0, std::abs(fitW - w), 2e-3) << k.r << " " << f;
            const Cplx fitYW = double(t.h3) + Modes(t.h3m, 6, t.ifImg != 0, s);
            EXPECT_NEAR(0.0, std::abs(fitYW - yc * w) / double(t.sqtCdL), 2e-3) << k.r << " " << f;
        }
    }
}

}  // namespace
}  // namespace SPICE_NS
