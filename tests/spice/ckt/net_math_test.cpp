// The complex helpers of the two-port analysis: the pivoting solver, the overflow-free
// magnitude, the quotient, and the display form of device names.
#include "net_fixture.h"

#include <cmath>
#include <string>

namespace ckttest {
namespace {

TEST(NetSolve, PivotsPastAZeroLeadingElementAndSolvesComplexSystems) {
    // a[0][0] = 0: without a row exchange the elimination divides by zero.
    const cplx a[3][3] = {{0.0, {2.0, 1.0}, 1.0},
                          {{1.0, -1.0}, 0.0, {0.0, 3.0}},
                          {4.0, {1.0, 1.0}, {-2.0, 0.5}}};
    const cplx x[3] = {{1.0, 2.0}, {-3.0, 0.5}, {0.25, -1.0}};
    SPICE_NS::sComplex as[9], bs[3];
    for (int i = 0; i < 3; i++) {
        cplx b = 0.0;
        for (int j = 0; j < 3; j++) {
            as[3 * i + j] = {a[i][j].real(), a[i][j].imag()};
            b += a[i][j] * x[j];
        }
        bs[i] = {b.real(), b.imag()};
    }
    SolveUnknownVector(3, as, bs);
    for (int i = 0; i < 3; i++) ExpectNear(x[i], C(bs[i]), "x", 1e-13);

    // A tiny leading element: eliminating with it as the pivot loses x0 entirely.
    SPICE_NS::sComplex big[4] = {{1e-20, 0.0}, {1.0, 0.0}, {1.0, 0.0}, {1.0, 0.0}};
    SPICE_NS::sComplex rhs[2] = {{1.0, 0.0}, {2.0, 0.0}};
    SolveUnknownVector(2, big, rhs);
    ExpectNear(1.0, C(rhs[0]), "x0", 1e-12);
    ExpectNear(1.0, C(rhs[1]), "x1", 1e-12);
}

TEST(NetComplex, MagnitudeAvoidsOverflowAndUnderflowAndQuotientIsExact) {
    struct Case {
        double re, im, magnitude;
    };
    const Case cases[] = {
        {3.0, 4.0, 5.0},          {0.0, -2.0, 2.0},     {-7.0, 0.0, 7.0},
        {0.0, 0.0, 0.0},          {1e300, 1e300, M_SQRT2 * 1e300},
        {-1e-300, 1e-300, M_SQRT2 * 1e-300},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(c.magnitude, double(fabs(SPICE_NS::sComplex{c.re, c.im})))
            << c.re << " " << c.im;

    const SPICE_NS::sComplex q = CplxDiv({1.0, 2.0}, {3.0, -4.0});
    EXPECT_DOUBLE_EQ(-0.2, double(q.re));
    EXPECT_DOUBLE_EQ(0.4, double(q.im));
    const SPICE_NS::sComplex m = Minus({1.5, -2.5});
    EXPECT_EQ(-1.5, double(m.re));
    EXPECT_EQ(2.5, double(m.im));
}

TEST(NetCap, DisplayFormOfDeviceNames) {
    struct Case {
        const char* name;
        const char* shown;
    };
    const Case cases[] = {
        {nullptr, ""},    {"", ""},
        {"r1", "R1"},     {"vin", "Vin"},
        {"1x", "1x"},     {"x1:r5", "x1:r5"},  // hierarchical names keep their case
        {"r:x1:5", "x1:r5"},                   // letter moved behind the subcircuit path
    };
    for (const Case& c : cases) EXPECT_STREQ(c.shown, Cap(c.name)) << (c.name ? c.name : "null");

    // Two results live side by side, and long names are not cut.
    const char* a = Cap("v1");
    const char* b = Cap("i2");
    EXPECT_STREQ("V1", a);
    EXPECT_STREQ("I2", b);
    const std::string longName(3000, 'r');
    std::string want = longName;
    want[0] = 'R';
    EXPECT_EQ(want, Cap(longName.c_str()));
}

}  // namespace
}  // namespace ckttest
