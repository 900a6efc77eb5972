// Integration coefficients against their closed forms, and the companion model of a charge
// state on a known charge history.
#include "spice/precision.h"

#include "spice/ckt/cktdefs.h"
#include "spice/ni/nidefs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace nitest {
namespace {

using namespace SPICE_NS;

// A circuit record with three state vectors of two slots (charge, current).
struct Record {
    // No CKTsetup runs here, so the state vectors are made by hand. They start at zero, and
    // nothing in this struct frees them: they are left to CKTdestroy.
    Record() {
        ckt = CKTinit();
        for (int i = 0; i < 3; i++) ckt->CKTstates[i] = static_cast<Real*>(std::calloc(2, sizeof(Real)));
    }
    ~Record() { CKTdestroy(ckt); }
    sCKTcircuit* ckt;
};

struct CoefCase {
    const char* what;
    int method, order;
    Real delta, previous, damp;
    Real ag0, ag1, ag2;
};

TEST(Integration, CoefficientsMatchTheClosedForms) {
    const Real h = 1e-6;
    // In the damped trapezoidal row the old current's weight drops from 0.5 to 0.5 - 0.1 = 0.4,
    // leaving 0.6 for the new one: ag0 = 1/(0.6 h) and ag1 = 0.4/0.6. Without damping the same
    // form gives 2/h and 1.
    const CoefCase cases[] = {
        {"trapezoidal order 1", 1, 1, h, h, 0.0, 1e6, -1e6, 0.0},
        {"Gear order 1", 2, 1, h, 2 * h, 0.0, 1e6, -1e6, 0.0},
        {"trapezoidal order 2", 1, 2, h, h, 0.0, 2e6, 1.0, 0.0},
        {"trapezoidal order 2, damped", 1, 2, h, h, 0.1, 1.0 / 0.6 * 1e6, 0.4 / 0.6, 0.0},
        {"Gear order 2, equal steps", 2, 2, h, h, 0.0, 1.5e6, -2e6, 0.5e6},
        // Variable-step BDF2 with w = h/previous: (1+2w)/(h(1+w)), -(1+w)/h, w^2/(h(1+w)).
        {"Gear order 2, previous step twice as long", 2, 2, h, 2 * h, 0.0,
         2.0 / 1.5 * 1e6, -1.5e6, 0.25 / 1.5 * 1e6},
        {"Gear order 2, previous step a tenth", 2, 2, h, 0.1 * h, 0.0,
         21.0 / 11.0 * 1e6, -11e6, 100.0 / 11.0 * 1e6},
    };
    for (const CoefCase& c : cases) {
        SCOPED_TRACE(c.what);
        Record r;
        r.ckt->CKTintegrateMethod = c.method;
        r.ckt->CKTorder = c.order;
        r.ckt->CKTdelta = c.delta;
        // Slot 0 repeats the present step and slot 1 holds the one before it; their ratio is the w
        // of variable-step Gear.
        r.ckt->CKTdeltaOld[0] = c.delta;
        r.ckt->CKTdeltaOld[1] = c.previous;
        r.ckt->CKTtrapDamp = c.damp;
        NIcomCof(r.ckt);
        // The tolerance is relative, since the coefficients run from about 1 to 1e7.
        EXPECT_NEAR(double(c.ag0), double(r.ckt->CKTag[0]), 1e-9 * std::fabs(double(c.ag0)));
        EXPECT_NEAR(double(c.ag1), double(r.ckt->CKTag[1]), 1e-9 * std::fabs(double(c.ag1)));
        // The ag2 of the other rows is a filler and is not compared.
        if (c.method == 2 && c.order == 2) {
            EXPECT_NEAR(double(c.ag2), double(r.ckt->CKTag[2]), 1e-9 * std::fabs(double(c.ag2)));
        }
    }
}

TEST(Integration, UnknownMethodOrOrderLeavesEverythingAlone) {
    // Naming std::pair in the first entry fixes the element type, which the bare braces after it
    // could not supply.
    for (auto [method, order] : {std::pair{3, 1}, {0, 2}, {1, 3}, {2, 3}, {2, 0}}) {
        SCOPED_TRACE(testing::Message() << method << "/" << order);
        Record r;
        r.ckt->CKTintegrateMethod = method;
        r.ckt->CKTorder = order;
        r.ckt->CKTdelta = r.ckt->CKTdeltaOld[0] = r.ckt->CKTdeltaOld[1] = 1e-6;
        // Three different values, so that a coefficient overwritten or moved to another slot shows
        // up.
        for (int i = 0; i < 3; i++) r.ckt->CKTag[i] = 7.0 + i;
        NIcomCof(r.ckt);
        for (int i = 0; i < 3; i++) EXPECT_EQ(7.0 + i, r.ckt->CKTag[i]);
        r.ckt->CKTstates[0][1] = 42.0;
        Real geq = 1.0, ceq = 1.0;
        // The refusal still writes its outputs: geq and ceq go from 1 to 0, while the stored
        // current keeps its 42.
        EXPECT_NE(OK, NIintegrate(r.ckt, &geq, &ceq, 1e-6, 0));
        EXPECT_EQ(42.0, r.ckt->CKTstates[0][1]);
        EXPECT_EQ(0.0, geq);
        EXPECT_EQ(0.0, ceq);
    }
}

// The charge q(t) = C (1 + 2e5 t + 3e11 t^2) of a 1 uF capacitor at the points t0, t0 - h,
// t0 - h - previous; the second-order formulas are exact for it, backward Euler gives the
// slope of the chord.
TEST(Integration, CapacitorChargeHistory) {
    // In numbers: q is 9.5 uC at 5 us and 6.6 uC at 4 us, so the 1 us chord gives 2.9 A. The true
    // currents there are 3.2 A and 2.6 A, and the trapezoidal rule recovers the former as 2 * 2.9
    // - 2.6.
    const Real C = 1e-6, t0 = 5e-6;
    auto q = [&](Real t) { return C * (1.0 + 2e5 * t + 3e11 * t * t); };
    auto i = [&](Real t) { return C * (2e5 + 6e11 * t); };
    struct Case {
        const char* what;
        int method, order;
        Real h, previous;
        bool exact;
    };
    const Case cases[] = {
        {"backward Euler", 1, 1, 1e-6, 1e-6, false},
        {"trapezoidal", 1, 2, 1e-6, 1e-6, true},
        {"Gear 2, equal steps", 2, 2, 1e-6, 1e-6, true},
        {"Gear 2, after a step change", 2, 2, 0.5e-6, 2e-6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Record r;
        sCKTcircuit* ckt = r.ckt;
        ckt->CKTintegrateMethod = c.method;
        ckt->CKTorder = c.order;
        ckt->CKTdelta = ckt->CKTdeltaOld[0] = c.h;
        ckt->CKTdeltaOld[1] = c.previous;
        NIcomCof(ckt);
        // The first index counts time points back from the present, the second picks charge (0) or
        // current (1).
        ckt->CKTstates[0][0] = q(t0);
        ckt->CKTstates[1][0] = q(t0 - c.h);
        ckt->CKTstates[2][0] = q(t0 - c.h - c.previous);
        ckt->CKTstates[1][1] = i(t0 - c.h);  // the trapezoidal rule carries the old current

        Real geq = 0.0, ceq = 0.0;
        // The last argument is the slot of the charge; the resulting current lands in the slot
        // after it.
        ASSERT_EQ(OK, NIintegrate(ckt, &geq, &ceq, C, 0));
        const Real ccap = ckt->CKTstates[0][1];
        const Real expected = c.exact ? i(t0) : (q(t0) - q(t0 - c.h)) / c.h;
        EXPECT_NEAR(double(expected), double(ccap), 1e-9 * double(std::fabs(expected)));
        EXPECT_EQ(ckt->CKTag[0] * C, geq);
        // The companion model is i = geq v + ceq. For the trapezoidal case geq = 2e6 * 1e-6 = 2 S
        // and ceq = 3.2 - 19 = -15.8 A; at v = q/C = 9.5 V that returns 3.2 A.
        EXPECT_EQ(ccap - ckt->CKTag[0] * q(t0), ceq);

        // The shorter forms write the same current.
        ckt->CKTstates[0][1] = 0.0;
        Real geq2 = 0.0;
        ASSERT_EQ(OK, NIintegrate(ckt, &geq2, C, 0));
        EXPECT_EQ(geq, geq2);
        EXPECT_EQ(ccap, ckt->CKTstates[0][1]);
        // Cleared again, or the current left by the previous call would pass the check below even
        // if this form wrote nothing.
        ckt->CKTstates[0][1] = 0.0;
        ASSERT_EQ(OK, NIintegrate(ckt, 0));
        EXPECT_EQ(ccap, ckt->CKTstates[0][1]);
    }
}

}  // namespace
}  // namespace nitest
