// The single lossy line on the device bench: the Pade fits against the exact admittance
// and propagation, the check that keeps them only where the fitted line is passive and
// close to the exact one, the lossless and distortionless cases, the step limit, the DC and
// transient stamps, and the set-up's messages.
#include "devbench.h"

#include "spice/dev/txl/txldefs.h"
#include "spice/dev/txl/txlpade.h"

#include <cmath>
#include <complex>
#include <string>
#include <tuple>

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

// The fits hold a line with shunt loss (the 1 ns line of the benchmarks, its fitted
// reflections within 1.1e-3 of the exact line's); without shunt loss the fitted admittance
// vanishes linearly at zero frequency where the line's goes as sqrt(s), the fitted line's DC
// resistance is off (257 ohm for 200) and its odd reflection exceeds 1 near 5 MHz, so that
// a line of 200 ohm/m between 5 ohm and 10 kohm grew without bound. A long line of high loss
// (446 ohm/m over 8.2 m, a0 = 28) gets a pair of propagation poles at +5.5e8 +- 5.9e8 j: its
// far end grew to 1e299 V in 1.4 us. The fits do not hold such lines, which run as coupled
// lines of one conductor.
TEST(SingleLossyLineConstants, TheFitsServeOnlyWhereTheFittedLineIsPassiveAndClose) {
    const struct {
        double r, l, g, c, len;
        bool holds;
    } cases[] = {
        {50.0, 250e-9, 1e-3, 100e-12, 0.2, true},
        {200.0, 250e-9, 0.0, 100e-12, 1.0, false},
        {10.0, 1e-6, 0.0, 100e-12, 1.0, false},
        {1.0, 250e-9, 0.0, 100e-12, 1.0, false},
        {200.0, 400e-9, 1e-3, 80e-12, 0.5, false},
        {446.01, 341.396e-9, 7.42073e-3, 68.4956e-12, 8.17117, false},
        // Fits within 3.2e-3 at the line's own impedance but 0.11 off at 15 kohm: between
        // 156 and 27 kohm that line ran 2.8 % off. One within 0.028 at every end holds.
        {5.49102, 280.289e-9, 40.2400e-6, 119.838e-12, 0.953066, false},
        {4.75916, 411.758e-9, 93.6397e-6, 187.258e-12, 0.155000, true},
    };
    for (const auto& k : cases) {
        sTXLline t;
        EXPECT_EQ(k.holds, TXLconstants(k.r, k.l, k.g, k.c, k.len, &t)) << k.r << " " << k.g;
        EXPECT_EQ(0, t.lossless);
        EXPECT_EQ(k.holds, TXLfitHolds(k.r, k.l, k.g, k.c, k.len, t));
        if (k.r == 446.01) {
            EXPECT_EQ(1, t.ifImg);
            EXPECT_GT(double(t.h2m[1].x), 0.0);
        }
    }
}

TEST(SingleLossyLineConstants, LosslessAndDistortionlessLinesNeedNoModes) {
    // Loss below 1e-5 of the line's impedance (r length 1e-4 against z0 = 50): an exact
    // delay line.
    sTXLline t;
    EXPECT_TRUE(TXLconstants(1e-4, 1e-6, 0.0, 400e-12, 1.0, &t));
    EXPECT_EQ(1, t.lossless);
    EXPECT_DOUBLE_EQ(1.0, double(t.h2));
    EXPECT_NEAR(0.02, double(t.h3), 1e-15);
    EXPECT_NEAR(20000.0, double(t.taul), 1e-6);
    // r = 0.1, below r / l = 5e5 but 2e-3 of z0 over the line, is lossy: into 1 ohm ends it
    // would move the DC by some 5 %.
    TXLconstants(0.1, 1e-6, 0.0, 400e-12, 1.0, &t);
    EXPECT_EQ(0, t.lossless);
    TXLconstants(10.0, 1e-6, 0.0, 400e-12, 1.0, &t);
    EXPECT_EQ(0, t.lossless);
    // g / c = r / l: the admittance is sqrt(c / l) at every frequency and the wave is
    // attenuated by e^-sqrt(r g) len without distortion.
    EXPECT_TRUE(TXLconstants(100.0, 1e-6, 40e-3, 400e-12, 0.5, &t));
    EXPECT_EQ(1, t.lossless);
    EXPECT_NEAR(std::exp(-std::sqrt(100.0 * 40e-3) * 0.5), double(t.h2), 1e-12);
    EXPECT_NEAR(double(t.h2) * 0.02, double(t.h3), 1e-15);
}

// A line from "a" to "b" on the bench.
sTXLinstance* Line(DevBench& b, Real r, Real length, Real g = 0.0) {
    sGENmodel* m = b.Model(DEV_TXL, "ym");
    EXPECT_EQ(OK, DevBench::SetModel(m, "r", r));
    EXPECT_EQ(OK, DevBench::SetModel(m, "g", g));
    EXPECT_EQ(OK, DevBench::SetModel(m, "l", 250e-9));
    EXPECT_EQ(OK, DevBench::SetModel(m, "c", 100e-12));
    auto* t = static_cast<sTXLinstance*>(b.Inst(m, "y1", "a", "b"));
    EXPECT_EQ(OK, DevBench::Set(t, "length", length));
    return t;
}

TEST(SingleLossyLineDevice, DcIsTheExactTwoPort) {
    // r = 50 and g = 1e-3 per metre over 0.2 m (a fitted line): x = sqrt(r g) length,
    // E = e^-x, phi = (1 - E) / x; the rows (1 + E) (I1 + I2) - g length phi (V1 + V2) = 0 and
    // (1 + E) (V1 - V2) - r length phi (I1 - I2) = 0. Without g: 2 (I1 + I2) = 0 and
    // 2 (V1 - V2) - r length (I1 - I2) = 0, the series resistance.
    for (const double g : {1e-3, 0.0}) {
        DevBench b;
        auto* t = Line(b, 50.0, 0.2, g);
        b.Setup();
        EXPECT_EQ(g > 0.0, t->TXLsectioned == nullptr);
        EXPECT_DOUBLE_EQ(1e-9, double(maxTXLtimestep(b.ckt)));
        if (t->TXLsectioned) continue;  // its DC is the coupled line's
        b.ckt->CKTmode = MODEDCOP | INITJCT;
        b.Load();
        const int a = b.Node("a"), n = b.Node("b"), b1 = t->TXLbranch1, b2 = t->TXLbranch2;
        const double x = std::sqrt(50.0 * g) * 0.2, E = std::exp(-x), phi = (1.0 - E) / x;
        EXPECT_EQ(1.0, double(b.M(a, b1)));
        EXPECT_EQ(1.0, double(b.M(n, b2)));
        EXPECT_NEAR(1.0 + E, double(b.M(b1, b1)), 1e-15);
        EXPECT_NEAR(1.0 + E, double(b.M(b1, b2)), 1e-15);
        EXPECT_NEAR(-g * 0.2 * phi, double(b.M(b1, a)), 1e-17);
        EXPECT_NEAR(-g * 0.2 * phi, double(b.M(b1, n)), 1e-17);
        EXPECT_NEAR(1.0 + E, double(b.M(b2, a)), 1e-15);
        EXPECT_NEAR(-1.0 - E, double(b.M(b2, n)), 1e-15);
        EXPECT_NEAR(-10.0 * phi, double(b.M(b2, b1)), 1e-13);
        EXPECT_NEAR(10.0 * phi, double(b.M(b2, b2)), 1e-13);
    }
}

TEST(SingleLossyLineDevice, AcStampsTheSumAndDifferenceOfTheWaves) {
    // A lossless line of z0 = 50 and 1 ns at a quarter wave: x = gamma length = j pi / 2,
    // E = e^-x = -j, phi = (1 - E) / x = (2 / pi) (1 - j), w c length = pi / 100 and
    // w l length = 25 pi. The rows (1 + E) (I1 + I2) - j w c length phi (V1 + V2) = 0 and
    // (1 + E) (V1 - V2) - j w l length phi (I1 - I2) = 0 take these exact values.
    DevBench b;
    auto* t = Line(b, 0.0, 0.2);
    b.Setup();
    const int a = b.Node("a"), n = b.Node("b"), b1 = t->TXLbranch1, b2 = t->TXLbranch2;
    b.ckt->CKTomega = 2.0 * M_PI * 250e6;
    b.AcLoad();
    EXPECT_EQ(1.0, double(b.M(a, b1)));
    EXPECT_EQ(1.0, double(b.M(n, b2)));
    const struct {
        int row, col;
        double re, im;
    } stamps[] = {
        {b1, b1, 1.0, -1.0},  {b1, b2, 1.0, -1.0},   {b1, a, -0.02, -0.02}, {b1, n, -0.02, -0.02},
        {b2, a, 1.0, -1.0},   {b2, n, -1.0, 1.0},    {b2, b1, -50.0, -50.0}, {b2, b2, 50.0, 50.0},
    };
    for (const auto& e : stamps) {
        const double scale = std::fabs(e.re);
        EXPECT_NEAR(e.re, double(b.M(e.row, e.col)), 1e-14 * scale) << e.row << " " << e.col;
        EXPECT_NEAR(e.im, double(b.Mi(e.row, e.col)), 1e-14 * scale) << e.row << " " << e.col;
    }
}

TEST(SingleLossyLineDevice, AcIsTheSeriesResistanceAtLowFrequency) {
    // r = 50 per metre over 0.2 m at 1 Hz: the difference row is (V1 - V2) - 10 (I1 - I2) / 2
    // to within w l / r = 3e-8 and |x|^2 / 12 = 1e-10, and the sum row holds the line's
    // capacitance j w c length against 1 + E = 2 to |x| / 2 = 2e-5 (|x| = |gamma| length = 3.5e-5).
    DevBench b;
    auto* t = Line(b, 50.0, 0.2);
    b.Setup();
    const int a = b.Node("a"), n = b.Node("b"), b1 = t->TXLbranch1, b2 = t->TXLbranch2;
    b.ckt->CKTomega = 2.0 * M_PI;
    b.AcLoad();
    const double ratio = double(b.M(b2, b1)) / double(b.M(b2, a));
    EXPECT_NEAR(-5.0, ratio, 5.0 * 1e-7);
    EXPECT_NEAR(1.0, double(b.M(b1, b2)) / double(b.M(b1, b1)), 1e-15);
    const double wcl = 2.0 * M_PI * 100e-12 * 0.2;
    EXPECT_NEAR(-wcl / 2.0, double(b.Mi(b1, a)) / double(b.M(b1, b1)), 2e-5 * wcl);
    EXPECT_EQ(-1.0, double(b.M(b2, n)) / double(b.M(b2, a)));
}

TEST(SingleLossyLineDevice, AcAtZeroFrequencyIsTheSeriesResistance) {
    // 2 (I1 + I2) = 0 and 2 (V1 - V2) - 10 (I1 - I2) = 0.
    DevBench d;
    auto* u = Line(d, 50.0, 0.2);
    d.Setup();
    d.ckt->CKTomega = 0.0;
    d.AcLoad();
    EXPECT_DOUBLE_EQ(-10.0, double(d.M(u->TXLbranch2, u->TXLbranch1)));
    EXPECT_DOUBLE_EQ(10.0, double(d.M(u->TXLbranch2, u->TXLbranch2)));
    EXPECT_EQ(2.0, double(d.M(u->TXLbranch1, u->TXLbranch2)));
    EXPECT_EQ(0.0, double(d.Mi(u->TXLbranch1, u->TXLbranch2)));
}

TEST(SingleLossyLineDevice, AStepLongerThanTheDelayPutsItsShareIntoTheMatrix) {
    // A lossless line of 1 ns: a step of 1.5 ns from t = 1 ns reaches 1 ns past the last
    // point (t = 1 ns), two thirds of the step: that share of the far end's present values
    // goes into the matrix, the rest comes from the last point.
    DevBench b;
    auto* t = Line(b, 0.0, 0.2);
    b.Setup();
    ASSERT_EQ(1, t->TXLprimary.lossless);
    const int a = b.Node("a"), n = b.Node("b"), b1 = t->TXLbranch1, b2 = t->TXLbranch2;
    b.ckt->CKTdelmin = 1e-21;
    b.rhsOld[size_t(a)] = 1.0;
    b.rhsOld[size_t(n)] = 1.0;
    b.ckt->CKTmode = MODETRAN | INITTRAN;
    b.ckt->CKTtime = b.ckt->CKTdelta = 1e-9;
    b.Load();
    // Accepted at 1 ns with 2 V at the far end; the next step is 1.5 ns.
    b.rhsOld[size_t(n)] = 2.0;
    b.ckt->CKTmode = MODETRAN;
    b.ckt->CKTdelta = 1.5e-9;
    b.ckt->CKTtime = 2.5e-9;
    b.Load();
    const Real ratio = (2.5e-9 - 1e-9 - 1e-9) / 1.5e-9;
    EXPECT_NEAR(double(ratio), double(t->TXLworking.ratio), 1e-12);
    EXPECT_NEAR(-double(ratio) * 0.02, double(b.M(b1, n)), 1e-12);
    EXPECT_NEAR(-double(ratio) * 0.02, double(b.M(b2, a)), 1e-12);
    EXPECT_NEAR(-double(ratio), double(b.M(b1, b2)), 1e-12);
    // The rest of the far end's value: (1 - ratio) times the point at 1 ns.
    EXPECT_NEAR((1.0 - double(ratio)) * 0.02 * 2.0, double(b.rhs[size_t(b1)]), 1e-12);
}

TEST(SingleLossyLineDevice, TheHistoryKeepsAboutOneDelay) {
    // 20000 accepted points of 10 ps behind a 1 ns line: the live history stays near the
    // 100 points of one delay and the storage does not grow with the run.
    DevBench b;
    auto* t = Line(b, 50.0, 0.2, 1e-3);
    b.Setup();
    ASSERT_EQ(nullptr, t->TXLsectioned);
    b.ckt->CKTdelmin = 1e-21;
    b.ckt->CKTmode = MODETRAN | INITTRAN;
    b.ckt->CKTdelta = 10e-12;
    b.ckt->CKTtime = 10e-12;
    b.Load();
    b.ckt->CKTmode = MODETRAN;
    size_t most = 0;
    for (int k = 2; k <= 20000; k++) {
        b.rhsOld[size_t(b.Node("a"))] = std::sin(k * 1e-3);
        b.ckt->CKTtime = k * 10e-12;
        b.Load();
        most = std::max(most, t->TXLhistory->entries.size());
    }
    EXPECT_GE(t->TXLhistory->entries.size() - t->TXLhistory->head, 100u);
    EXPECT_LE(t->TXLhistory->entries.size() - t->TXLhistory->head, 110u);
    EXPECT_LE(most, 1000u);
}

TEST(SingleLossyLineDevice, SetupRefusesLinesItCannotSimulate) {
    struct Case {
        Real length, c;
        const char* message;
    } cases[] = {
        {0.0, 100e-12, "TXL: transmission line of zero length"},
        {-1.0, 100e-12, "TXL: Y1: the transmission line's length must be positive"},
        {1.0, 0.0, "TXL: Y1: the capacitance per length of model \"ym\" must be positive"},
    };
    for (const Case& k : cases) {
        DevBench b;
        auto* t = Line(b, 1.0, k.length);
        EXPECT_EQ(OK, DevBench::SetModel(t->GENmodPtr, "c", k.c));
        EXPECT_EQ(k.message, RunError([&] { b.Setup(); }));
    }
    // A model length of 0 means 1.
    DevBench b;
    sGENmodel* m = b.Model(DEV_TXL, "ym");
    EXPECT_EQ(OK, DevBench::SetModel(m, "l", 250e-9));
    EXPECT_EQ(OK, DevBench::SetModel(m, "c", 100e-12));
    EXPECT_EQ(OK, DevBench::SetModel(m, "len", 0.0));
    auto* t = static_cast<sTXLinstance*>(b.Inst(m, "y1", "a", "b"));
    b.Setup();
    EXPECT_NEAR(5000.0, double(t->TXLprimary.taul), 1e-6);
}

}  // namespace
}  // namespace SPICE_NS
