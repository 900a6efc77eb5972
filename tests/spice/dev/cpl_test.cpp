// The coupled lines on the device bench: the mode delays of two coupled conductors (the
// even and odd modes), one conductor against the single lossy line, the step limit, and
// the set-up's messages for matrices that describe no line or a held step beyond a delay.
#include "devbench.h"

#include "spice/dev/cpl/cpldefs.h"
#include "spice/dev/txl/txldefs.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace SPICE_NS {
namespace {

// A line of n conductors on the bench: model matrices (upper triangles) and a length.
sCPLinstance* Line(DevBench& b, const char* name, int n, std::vector<Real> r,
                   std::vector<Real> l, std::vector<Real> c, Real length) {
    sGENmodel* m = b.Model(DEV_CPL, "pmod");
    auto setVec = [&](const char* key, const std::vector<Real>& v) {
        uIFvalue value{};
        value.v.numValue = int(v.size());
        value.v.vec.rVec = static_cast<Real*>(std::calloc(v.size() + 1, sizeof(Real)));
        std::copy(v.begin(), v.end(), value.v.vec.rVec);
        EXPECT_EQ(OK, CPLmParam(DevBench::Id(DEV_CPL, key, true), &value, m));
    };
    setVec("r", r);
    setVec("l", l);
    setVec("c", c);
    auto* t = static_cast<sCPLinstance*>(CKTcrtElt(b.ckt, m, strdup(name)));
    uIFvalue v{};
    v.iValue = n;
    EXPECT_EQ(OK, CPLparam(3, &v, t));
    for (int side = 0; side < 2; side++) {
        uIFvalue names{};
        names.v.numValue = n;
        names.v.vec.sVec = static_cast<char**>(std::calloc(size_t(n), sizeof(char*)));
        for (int k = 0; k < n; k++) {
            const std::string node = (side ? "out" : "in") + std::to_string(k + 1);
            b.Node(node.c_str());
            names.v.vec.sVec[k] = strdup(node.c_str());
        }
        EXPECT_EQ(OK, CPLparam(side + 1, &names, t));
    }
    EXPECT_EQ(OK, DevBench::Set(t, "length", length));
    return t;
}

TEST(CoupledLineDevice, TwoConductorsHaveTheEvenAndOddModeDelays) {
    // Symmetric pair: the even mode sees L11 + L12 and C11 + C12, the odd mode L11 - L12
    // and C11 - C12 (C12 is negative in the Maxwell matrix).
    DevBench b;
    const Real L11 = 300e-9, L12 = 60e-9, C11 = 100e-12, C12 = -10e-12, len = 0.2;
    auto* t = Line(b, "p1", 2, {0.1, 0.0, 0.1}, {L11, L12, L11}, {C11, C12, C11}, len);
    b.Setup();
    ASSERT_TRUE(t->CPLstate);
    const Real even = std::sqrt((L11 + L12) * (C11 + C12)) * len * 1e12;
    const Real odd = std::sqrt((L11 - L12) * (C11 - C12)) * len * 1e12;
    Real taus[2] = {t->CPLstate->taul[0], t->CPLstate->taul[1]};
    std::sort(taus, taus + 2);
    EXPECT_NEAR(double(odd), double(taus[0]), 1e-3);
    EXPECT_NEAR(double(even), double(taus[1]), 1e-3);
    // The step limit is the odd mode's delay in whole picoseconds.
    EXPECT_DOUBLE_EQ(double(std::floor(odd) * 1e-12), double(maxCPLtimestep(b.ckt)));
    // Resistances below 1e-4 per length are raised to it in the model.
    EXPECT_DOUBLE_EQ(1e-4, double(static_cast<sCPLmodel*>(t->GENmodPtr)->CPLr[1]));
    // Branch equations per conductor, named after the line.
    EXPECT_STREQ("p1#branch1_0", CKTnodName(b.ckt, t->CPLbranch1[0]));
    EXPECT_STREQ("p1#branch2_1", CKTnodName(b.ckt, t->CPLbranch2[1]));
}

TEST(CoupledLineDevice, OneConductorMatchesTheSingleLossyLine) {
    // The same line as a coupled line of one conductor and as a single lossy line: the same
    // delay, and the same characteristic admittance at high frequency (the gain of the
    // admittance term) and DC gain of the propagation.
    DevBench b;
    auto* t = Line(b, "p1", 1, {5.0}, {250e-9}, {100e-12}, 0.2);
    b.Setup();
    sTXLline single;
    TXLconstants(5.0, 250e-9, 0.0, 100e-12, 0.2, &single);
    EXPECT_NEAR(double(single.taul), double(t->CPLstate->taul[0]), 1e-6);
    const sCPLterm& y = t->CPLstate->primary.Y[0];
    ASSERT_TRUE(y.present);
    EXPECT_NEAR(double(single.sqtCdL), double(y.gain), 1e-9);
    const sCPLterm& w = t->CPLstate->primary.WI[0];
    ASSERT_TRUE(w.present);
    // e^-(r / 2 z0) len of the attenuation at high frequency.
    EXPECT_NEAR(std::exp(-5.0 / 2.0 / 50.0 * 0.2), double(w.gain), 1e-6);
}

TEST(CoupledLineDevice, MatricesThatDescribeNoLineStopTheRun) {
    struct Case {
        std::vector<Real> r, l, c;
        const char* message;
    } cases[] = {
        // C11 C22 smaller than |C12|: not positive definite.
        {{1, 0, 1}, {300e-9, 60e-9, 300e-9}, {100e-12, 200e-12, 100e-12},
         "The capacitance matrix of the multiconductor system is not positive definite."},
        // An inductance matrix with a negative eigenvalue.
        {{1, 0, 1}, {300e-9, 400e-9, 300e-9}, {100e-12, -10e-12, 100e-12},
         "A mode frequency is not positive."},
        // A matrix of the wrong size (a full 2-by-2 matrix, not its upper triangle).
        {{1, 0, 0, 1}, {300e-9, 60e-9, 300e-9}, {100e-12, -10e-12, 100e-12},
         "CPL: P1: the \"r\" matrix of model \"pmod\" has 4 values; 2 conductors need 3 (the "
         "upper triangle, row by row)"},
    };
    for (const Case& k : cases) {
        DevBench b;
        Line(b, "p1", 2, k.r, k.l, k.c, 0.2);
        EXPECT_EQ(k.message, RunError([&] { b.Setup(); }));
    }
    {
        DevBench b;
        Line(b, "p1", 1, {1}, {250e-9}, {100e-12}, -1.0);
        EXPECT_EQ("CPL: P1: the length of a coupled line must be positive",
                  RunError([&] { b.Setup(); }));
    }
}

TEST(CoupledLineDevice, AMaxStepBeyondAModeDelayStopsTheSetUp) {
    // One conductor of 250 nH and 100 pF per metre over 0.2 m: a delay of 1 ns. A maximum
    // step held at set-up up to that delay (0 when none is held yet) is accepted.
    for (const Real step : {0.0, 0.5e-9, 0.999e-9}) {
        DevBench b;
        Line(b, "p1", 1, {5.0}, {250e-9}, {100e-12}, 0.2);
        b.ckt->CKTmaxStep = step;
        EXPECT_EQ("(no error)", RunError([&] { b.Setup(); })) << double(step);
    }
    DevBench b;
    Line(b, "p1", 1, {5.0}, {250e-9}, {100e-12}, 0.2);
    b.ckt->CKTmaxStep = 2e-9;
    EXPECT_EQ("Tau of coupled lines is larger than max time step", RunError([&] { b.Setup(); }));
}

TEST(CoupledLineDevice, NoLinesNoStepLimit) {
    DevBench b;
    EXPECT_EQ(0.0, double(maxCPLtimestep(b.ckt)));
    EXPECT_EQ(0.0, double(maxTXLtimestep(b.ckt)));
}

TEST(CoupledLineDevice, EveryTermOfABusIsStable) {
    // Four conductors coupled to their neighbours: some third-order fits of this bus have
    // poles in the right half-plane; those terms take fits of lower order.
    const int n = 4;
    const Real r[] = {2, 0.5, 1e-4, 1e-4, 2, 0.5, 1e-4, 2, 0.5, 2};
    const Real l[] = {300e-9, 60e-9, 10e-9, 0, 300e-9, 60e-9, 10e-9, 300e-9, 60e-9, 300e-9};
    const Real c[] = {100e-12, -10e-12, -1e-12, 0, 100e-12, -10e-12, -1e-12, 100e-12, -10e-12,
                      100e-12};
    Real R[16], L[16], C[16], G[16] = {};
    auto unpack = [&](const Real* v, Real* out) {
        int k = 0;
        for (int i = 0; i < n; i++)
            for (int j = i; j < n; j++) out[i * n + j] = out[j * n + i] = v[k++];
    };
    unpack(r, R);
    unpack(l, L);
    unpack(c, C);
    sCPLline line;
    Real taul[16];
    CPLconstants(n, R, L, G, C, 0.2, &line, taul);
    int terms = 0;
    for (const std::vector<sCPLterm>* set : {&line.Y, &line.WV, &line.WI})
        for (const sCPLterm& t : *set) {
            if (!t.present) continue;
            terms++;
            EXPECT_LT(double(t.x[0]), 0.0);
            EXPECT_LT(double(t.x[1]), 0.0);
            EXPECT_LT(double(t.x[2]), 0.0);
        }
    EXPECT_GT(terms, 16);
}

}  // namespace
}  // namespace SPICE_NS
