// Newton-step limiters, Meyer capacitances and the predictor against their formulas.
#include "spice/precision.h"

#include "spice/ckt/cktdefs.h"
#include "spice/dev/devsup/devlimit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace SPICE_NS {
namespace {

// One limiter call: inputs, the expected result and whether the flag must be raised.
struct LimCase {
    const char* what;
    Real vnew, vold, a, b;  // a, b: vt and vcrit, or vto
    Real expected;
    bool limited;
};

TEST(Limiting, PnJunction) {
    const Real vt = 0.025;
    const std::vector<LimCase> cases = {
        {"vcrit 0", 5.0, 0.2, vt, 0.0, 5.0, false},
        {"step of exactly 5 vt", 0.2 + 5 * vt, 0.2, vt, 0.7, 0.2 + 5 * vt, false},
        {"large forward step", 5.0, 0.2, vt, 0.7,
         0.42 + 0.125 + 0.025 * std::log(1.0 + (5.0 - 0.42 - 0.125) / 0.025), true},
        {"forward from above 0.6 vcrit", 2.0, 0.6, vt, 0.7,
         0.6 + 0.125 + 0.025 * std::log(1.0 + (2.0 - 0.6 - 0.125) / 0.025), true},
        {"forward, a not above 0", 0.5, 0.1, vt, 0.7, 0.5, false},
        // The extended build does not limit a fall from above vcrit logarithmically.
        {"fall from above vcrit", 0.3, 0.9, vt, 0.7,
         Build::kExtended ? 0.3 : 0.9 - 0.025 * std::log(1.0 + (0.9 - 0.3 - 0.125) / 0.025) - 0.125,
         !Build::kExtended},
        {"reverse, small", -10.0, 0.0, vt, 0.7, -10.0, false},
        {"reverse beyond 500 V", -800.0, 0.0, vt, 0.7, -500.0, true},
        {"forward below 0.6 vcrit beyond 500 V", -100.0, -700.0, vt, 0.7, -200.0, true},
    };
    for (const LimCase& c : cases) {
        // The flag starts from 0 for each case because a limiter only raises it; a value left by
        // the previous row would hide a missing raise.
        signed char limited = 0;
        EXPECT_NEAR(DEVpnjlim(c.vnew, c.vold, c.a, c.b, &limited), c.expected, 1e-12) << c.what;
        EXPECT_EQ(limited, c.limited ? 1 : 0) << c.what;
    }
    signed char kept = 1;  // never cleared by a limiter
    // A step of zero needs no limiting, so the 1 set beforehand must survive. Callers can
    // therefore pass one flag through several limiters in turn.
    DEVpnjlim(0.1, 0.1, vt, 0.7, &kept);
    EXPECT_EQ(kept, 1);
}

// The third number of each row is vto and the fourth is unused. From vold 5, hi is 2·4 + 2 = 10,
// so a rise to 16 stops at 15. Falls out of the on region stop at vto + 2, and the middle region
// is held between vto - 0.5 and vto + 4.
TEST(Limiting, FetGate) {
    // vto 1: on from vold 4.5; hi = |2 (vold - vto)| + 2, lo = hi/2 + 2.
    const std::vector<LimCase> cases = {
        {"on, rise below hi", 12.0, 5.0, 1.0, 0, 12.0, false},
        {"on, rise at hi", 16.0, 5.0, 1.0, 0, 15.0, true},
        {"on, fall staying on", 4.6, 12.0, 1.0, 0, 4.6, false},
        {"on, fall below vto + 3.5", 0.0, 5.0, 1.0, 0, 3.0, true},
        {"on, fall to vto + 2.5", 3.5, 5.0, 1.0, 0, 3.5, false},
        {"middle, fall", -2.0, 2.0, 1.0, 0, 0.5, true},
        {"middle, rise", 9.0, 2.0, 1.0, 0, 5.0, true},
        {"middle, small fall", 1.8, 2.0, 1.0, 0, 1.8, false},
        {"off, deep fall", -20.0, 0.0, 1.0, 0, -4.0, true},
        {"off, fall within hi", -3.0, 0.0, 1.0, 0, -3.0, false},
        {"off, rise past vto + 0.5", 3.0, 0.0, 1.0, 0, 1.5, true},
        {"off, small rise", 0.2, 0.0, 1.0, 0, 0.2, false},
    };
    for (const LimCase& c : cases) {
        signed char limited = 0;
        EXPECT_DOUBLE_EQ(DEVfetlim(c.vnew, c.vold, c.a, &limited), c.expected) << c.what;
        EXPECT_EQ(limited, c.limited ? 1 : 0) << c.what;
    }
}

// An old value of at least 3.5 may rise to 3 vold + 2 (5 gives 17) and fall no further than 2. A
// lower one is held between -0.5 and 4, except that a zero step is left alone, even at -3.
TEST(Limiting, DrainSource) {
    const std::vector<LimCase> cases = {
        {"low, rise", 10.0, 1.0, 0, 0, 4.0, true},
        {"low, fall", -3.0, 1.0, 0, 0, -0.5, true},
        {"low, unchanged", -3.0, -3.0, 0, 0, -3.0, false},
        {"high, rise", 30.0, 5.0, 0, 0, 17.0, true},
        {"high, small rise", 6.0, 5.0, 0, 0, 6.0, false},
        {"high, fall below 3.5", 0.0, 5.0, 0, 0, 2.0, true},
        {"high, fall staying high", 3.5, 5.0, 0, 0, 3.5, false},
        {"high, fall to 2.5", 2.5, 5.0, 0, 0, 2.5, false},
    };
    for (const LimCase& c : cases) {
        signed char limited = 0;
        EXPECT_DOUBLE_EQ(DEVlimvds(c.vnew, c.vold, &limited), c.expected) << c.what;
        EXPECT_EQ(limited, c.limited ? 1 : 0) << c.what;
    }
}

// The inline gate and drain-source limiters are the out-of-line ones to the bit, flag and
// all, over a grid that reaches every branch of both (off, middle and on around vto; steps
// up and down, small and large; old values below and above 3.5 V).
TEST(Limiting, InlineFetLimitersAreTheOutOfLineOnes) {
    int changed = 0, total = 0;
    for (Real vto : {Real(-0.8), Real(0.0), Real(0.7)})
        for (int i = -40; i <= 40; i++)
            for (int j = -40; j <= 40; j++) {
                // The two unequal spacings reach ±14.8 V for the new value and ±11.6 V for the
                // old, giving steps of many sizes in both directions.
                const Real vnew = 0.37 * i, vold = 0.29 * j;
                // Each call gets its own flag, so a flag raised by one version cannot cover for
                // the other.
                signed char a = 0, b = 0, c = 0, d = 0;
                EXPECT_EQ(DEVfetlim(vnew, vold, vto, &a), DEVfetlimInline(vnew, vold, vto, &b))
                    << vnew << " from " << vold << ", vto " << vto;
                EXPECT_EQ(DEVlimvds(vnew, vold, &c), DEVlimvdsInline(vnew, vold, &d))
                    << vnew << " from " << vold;
                EXPECT_EQ(a, b);
                EXPECT_EQ(c, d);
                // The flags are 0 or 1, so their sum counts the calls that limited.
                changed += a + c;
                total += 2;
            }
    // Both kinds of outcome occur on the grid.
    EXPECT_GT(changed, 0);
    EXPECT_LT(changed, total);
}

// The expected values are half the classic Meyer capacitances, so saturation's 2/3 cox appears as
// cox/3. The region follows from vgs - von and from vds, which is vgs - vgd. In the linear row vds
// is 0.5 and vdsat 1, so gs uses (0.5/1.5)² = 0.25/2.25 and gd uses (1/1.5)² = 1/2.25.
TEST(Limiting, MeyerCapacitancesByRegion) {
    const Real phi = 0.6, cox = 3e-15, von = 1.0;
    struct Case { const char* what; Real vgs, vgd, vdsat, gs, gd, gb; };
    const std::vector<Case> cases = {
        {"accumulation", 0.0, 0.0, 0.5, 0.0, 0.0, cox / 2},
        {"depletion", 0.6, 0.6, 0.5, 0.0, 0.0, 0.4 * cox / (2 * phi)},
        {"weak inversion", 0.9, 0.9, 0.5, -0.1 * cox / (1.5 * phi) + cox / 3, 0.0,
         0.1 * cox / (2 * phi)},
        {"threshold", 1.0, 1.0, 0.5, cox / 3, 0.0, 0.0},
        {"saturation", 2.0, 0.5, 1.0, cox / 3, 0.0, 0.0},
        {"linear", 2.0, 1.5, 1.0, cox * (1 - 0.25 / 2.25) / 3, cox * (1 - 1.0 / 2.25) / 3, 0.0},
        {"linear at vds 0", 2.0, 2.0, 1.0, cox * (1 - 1.0 / 4.0) / 3, cox * (1 - 1.0 / 4.0) / 3,
         0.0},
    };
    for (const Case& c : cases) {
        // No expected value is negative, so an output that DEVqmeyer fails to write shows up as
        // -1.
        Real gs = -1, gd = -1, gb = -1;
        DEVqmeyer(c.vgs, c.vgd, von, c.vdsat, &gs, &gd, &gb, phi, cox);
        // The capacitances are around 1e-15, so this tolerance allows only rounding in double
        // precision.
        EXPECT_NEAR(gs, c.gs, 1e-30) << c.what;
        EXPECT_NEAR(gd, c.gd, 1e-30) << c.what;
        EXPECT_NEAR(gb, c.gb, 1e-30) << c.what;
    }
}

// The slope from 1 to 2 over the past 1 ns, carried on for 2 ns, predicts 4.
TEST(Limiting, PredictorExtrapolatesTheLastTwoPoints) {
    sCKTcircuit ckt{};
    Real s1[2] = {0.0, 2.0}, s2[2] = {0.0, 1.0};
    ckt.CKTstates[1] = s1;
    ckt.CKTstates[2] = s2;
    ckt.CKTdelta = 2e-9;
    // The spacing of the two stored points is CKTdeltaOld[1]; dividing by this entry instead would
    // give a ratio of 1 and a prediction of 3.
    ckt.CKTdeltaOld[0] = 2e-9;
    ckt.CKTdeltaOld[1] = 1e-9;
    EXPECT_DOUBLE_EQ(DEVpred(&ckt, 1), 3.0 * 2.0 - 2.0 * 1.0);
}

}  // namespace
}  // namespace SPICE_NS
