// The junction charge from derived factors against the charge evaluated from its inputs.
#include "spice/precision.h"

#include "spice/dev/devsup/bsimcharge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace SPICE_NS {
namespace {

// Equal with the same sign (the extended format's padding bytes are not compared).
bool SameBits(Real a, Real b) {
    return (a == b && std::signbit(a) == std::signbit(b)) || (std::isnan(a) && std::isnan(b));
}

// A junction card: bottom, sidewall and gate-edge zero-bias capacitances, potentials and
// gradings. The cases pick out every way components share a potential or a grading, with the
// square-root grading 0.5 and components without capacitance among them.
struct JunctionCard {
    const char* what;
    Real czb[3], phi[3], mj[3];
};

TEST(BsimJunctionCharge, FactoredChargeHasTheBitsOfThePlainOne) {
    const std::vector<JunctionCard> cards = {
        {"all distinct", {5.5e-14, 5.25e-17, 1.4e-16}, {0.78, 0.82, 0.85}, {0.42, 0.28, 0.55}},
        {"bottom and sidewall share the potential", {1.2e-13, 9.6e-17, 3e-16},
         {0.8, 0.8, 0.85}, {0.44, 0.3, 0.5}},
        {"one potential, sidewalls share the grading", {5.8e-16, 4.2e-16, 3.3e-16},
         {0.8, 0.8, 0.8}, {0.38, 0.33, 0.33}},
        {"square-root bottom, its potential shared by a power", {1e-15, 2e-16, 3e-16},
         {0.7, 0.7, 0.7}, {0.5, 0.3, 0.5}},
        {"no sidewall: the gate edge shares the bottom", {1e-15, 0.0, 3e-16},
         {0.9, 0.9, 0.9}, {0.4, 0.4, 0.4}},
        {"no bottom: the sidewalls share", {0.0, 2e-16, 3e-16}, {0.9, 0.75, 0.75},
         {0.4, 0.3, 0.3}},
        {"no capacitance", {0.0, 0.0, 0.0}, {0.9, 0.9, 0.9}, {0.4, 0.4, 0.4}},
    };
    const Real volts[] = {0.0, -0.0, -1e-12, -0.05, -0.7, -5.0, 1e-9, 0.45};
    for (const JunctionCard& c : cards) {
        sBSIMjunctionFactors f{};
        BSIMjunctionChargeFactors(c.czb, c.phi, c.mj, &f);
        for (Real v : volts) {
            Real q0, cap0, q1, cap1;
            BSIMjunctionCharge(v, c.czb, c.phi, c.mj, &q0, &cap0);
            BSIMjunctionCharge(v, &f, &q1, &cap1);
            EXPECT_TRUE(SameBits(q0, q1)) << c.what << " at " << double(v);
            EXPECT_TRUE(SameBits(cap0, cap1)) << c.what << " at " << double(v);
        }
    }
}

// Derived again for new inputs (the temperature pass clears the factors), the factors hold
// nothing of the old ones: a card that shared its potentials followed by one that does not.
TEST(BsimJunctionCharge, FactorsDerivedAgainFollowTheNewInputs) {
    const JunctionCard shared = {"", {1e-15, 2e-16, 3e-16}, {0.8, 0.8, 0.8}, {0.4, 0.3, 0.3}};
    const JunctionCard apart = {"", {1e-15, 2e-16, 3e-16}, {0.7, 0.8, 0.9}, {0.4, 0.3, 0.3}};
    sBSIMjunctionFactors f{};
    BSIMjunctionChargeFactors(shared.czb, shared.phi, shared.mj, &f);
    BSIMjunctionChargeFactors(apart.czb, apart.phi, apart.mj, &f);
    Real q0, cap0, q1, cap1;
    BSIMjunctionCharge(-1.0, apart.czb, apart.phi, apart.mj, &q0, &cap0);
    BSIMjunctionCharge(-1.0, &f, &q1, &cap1);
    EXPECT_TRUE(SameBits(q0, q1));
    EXPECT_TRUE(SameBits(cap0, cap1));
}

}  // namespace
}  // namespace SPICE_NS
