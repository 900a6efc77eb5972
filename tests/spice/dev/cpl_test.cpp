// The coupled lines on the device bench: the mode delays of two coupled conductors (the
// even and odd modes), one conductor against the single lossy line, the step limit, and
// the set-up's messages for matrices that describe no line or a held step beyond a delay.
#include "devbench.h"

#include "spice/dev/cpl/cpldefs.h"
#include "spice/dev/txl/txldefs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <random>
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
    auto* t = Line(b, "p1", 2, {0.0, 0.0, 0.1}, {L11, L12, L11}, {C11, C12, C11}, len);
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
    // A conductor's own resistance below 1e-4 per length is raised to it; a mutual one is the
    // line's as written, zero here (raised, it would couple the conductors), and the model
    // keeps what was written.
    const std::vector<Real>& R = t->CPLstate->R;
    EXPECT_DOUBLE_EQ(1e-4 * double(len), double(R[0]));
    EXPECT_EQ(0.0, double(R[1]));
    EXPECT_EQ(0.0, double(R[2]));
    EXPECT_DOUBLE_EQ(0.1 * double(len), double(R[3]));
    EXPECT_EQ(0.0, double(static_cast<sCPLmodel*>(t->GENmodPtr)->CPLr[0]));
    // Branch equations per conductor, named after the line.
    EXPECT_STREQ("p1#branch1_0", CKTnodName(b.ckt, t->CPLbranch1[0]));
    EXPECT_STREQ("p1#branch2_1", CKTnodName(b.ckt, t->CPLbranch2[1]));
}

TEST(CoupledLineDevice, OneConductorMatchesTheSingleLossyLine) {
    // The same line as a coupled line of one conductor and as a single lossy line: the same
    // delay and characteristic admittance; an electrically short line of little loss takes
    // few sections, with half the first one's resistance at the near end.
    DevBench b;
    auto* t = Line(b, "p1", 1, {5.0}, {250e-9}, {100e-12}, 0.2);
    b.Setup();
    sTXLline single;
    TXLconstants(5.0, 250e-9, 0.0, 100e-12, 0.2, &single);
    const sCPLstate& s = *t->CPLstate;
    EXPECT_NEAR(double(single.taul), double(s.taul[0]), 1e-6);
    const sCPLsections& sec = s.sec;
    EXPECT_NEAR(double(single.sqtCdL), double(sec.tv[0] * sec.tv[0] / sec.z[0]), 1e-15);
    ASSERT_GE(sec.K, 1);
    EXPECT_LE(sec.K, 8);
    // The near end's block: V beyond it = V - 5 ohm/m d0 / 2 I.
    EXPECT_NEAR(double(-2.5 * sec.d[0]), double(sec.blocks[1] * sec.zr), 1e-12);
}

TEST(CoupledLineDevice, MatricesThatDescribeNoLineStopTheRun) {
    struct Case {
        std::vector<Real> r, l, c;
        const char* message;
    } cases[] = {
        // C11 C22 smaller than |C12|: not positive definite.
        {{1, 0, 1}, {300e-9, 60e-9, 300e-9}, {100e-12, 200e-12, 100e-12},
         "CPL: P1: The capacitance matrix of the multiconductor system is not positive definite. "
         "The \"c\" matrix of model \"pmod\" has the eigenvalue -1e-10."},
        // An inductance matrix with a negative eigenvalue.
        {{1, 0, 1}, {300e-9, 400e-9, 300e-9}, {100e-12, -10e-12, 100e-12},
         "CPL: P1: A mode frequency is not positive. The \"l\" matrix of model \"pmod\" has the "
         "eigenvalue -1e-07."},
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
        EXPECT_EQ("CPL: P1: the length of a coupled line must be positive and finite; the card "
                  "gives -1",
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

TEST(CoupledLineDevice, ModelsHoldTheirExactTwoPortAndDc) {
    // The model's scattering matrix against the exact line's, and its DC rows on the exact DC
    // solution of a line with full R and coupled shunt loss: the rows of e^(len [[0, -R], [-G,
    // 0]]) for a chosen V1, I1 give V2 and -I2.
    struct Case {
        const char* name;
        int n;
        std::vector<Real> r, l, c, g;
        Real length;
        int most;  // sections
    } cases[] = {
        // The four-conductor bus: 2 ohm/m against some 55 ohm over 0.2 m, a quasi-static line.
        {"bus", 4, {2, 0.5, 1e-4, 1e-4, 2, 0.5, 1e-4, 2, 0.5, 2},
         {300e-9, 60e-9, 10e-9, 0, 300e-9, 60e-9, 10e-9, 300e-9, 60e-9, 300e-9},
         {100e-12, -10e-12, -1e-12, 0, 100e-12, -10e-12, -1e-12, 100e-12, -10e-12, 100e-12},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.2, 2},
        // Three conductors, full R, coupled G, unequal speeds, 3 m.
        {"lossy", 3, {40, 12, 5, 30, 8, 60}, {500e-9, 100e-9, 50e-9, 300e-9, 60e-9, 200e-9},
         {80e-12, -10e-12, -5e-12, 120e-12, -20e-12, 150e-12}, {1e-3, -2e-4, 0, 5e-4, -1e-4, 2e-3},
         3.0, 400},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        DevBench b;
        auto* t = Line(b, "p1", k.n, k.r, k.l, k.c, k.length);
        uIFvalue value{};
        value.v.numValue = int(k.g.size());
        value.v.vec.rVec = static_cast<Real*>(std::calloc(k.g.size() + 1, sizeof(Real)));
        std::copy(k.g.begin(), k.g.end(), value.v.vec.rVec);
        ASSERT_EQ(OK, CPLmParam(DevBench::Id(DEV_CPL, "g", true), &value, t->GENmodPtr));
        b.Setup();
        ASSERT_TRUE(t->CPLstate);
        const int n = k.n;
        std::vector<Real> R(size_t(n * n)), L(R.size()), C(R.size()), G(R.size());
        auto unpack = [&](const std::vector<Real>& v, std::vector<Real>& out) {
            int q = 0;
            for (int i = 0; i < n; i++)
                for (int j = i; j < n; j++)
                    out[size_t(i * n + j)] = out[size_t(j * n + i)] = std::max(v[size_t(q++)], Real(0.0));
        };
        unpack(k.r, R);
        unpack(k.l, L);
        unpack(k.c, C);
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) {
                const int lo = std::min(i, j), hi = std::max(i, j);
                const int at = lo * n - lo * (lo - 1) / 2 + (hi - lo);
                C[size_t(i * n + j)] = k.c[size_t(at)];
                G[size_t(i * n + j)] = k.g[size_t(at)];
                const Real r = k.r[size_t(at)];
                R[size_t(i * n + j)] = i == j ? std::max(r, Real(1e-4)) : r;
            }
        const sCPLsections& sec = t->CPLstate->sec;
        EXPECT_LE(sec.K, k.most);
        Real sum = 0.0;
        for (Real d : sec.d) sum += d;
        EXPECT_NEAR(double(k.length), double(sum), 1e-12 * double(k.length));
        const sCPLcheck check =
            CPLcheckModel(n, R.data(), L.data(), G.data(), C.data(), k.length, sec);
        EXPECT_LE(double(check.worst), 5e-3);
        EXPECT_GT(double(check.worst), 0.0);
        // V1 = (1, 0, ...), I1 = (0.01, ...): march the exact DC two-port in many steps of a
        // second-order Taylor series and compare with the rows.
        std::vector<Real> v(size_t(n), 0.0), i(v);
        v[0] = 1.0;
        for (int q = 0; q < n; q++) i[size_t(q)] = 0.01 / Real(q + 1);
        std::vector<Real> V1 = v, I1 = i;
        const int steps = 200000;
        const Real dx = k.length / steps;
        for (int s = 0; s < steps; s++) {
            // d[v; i]/dx = [-R i; -G v], Heun's method.
            std::vector<Real> dv(size_t(n), 0.0), di(dv), v2(dv), i2(dv);
            for (int p = 0; p < n; p++) {
                Real a = 0.0, c = 0.0;
                for (int q = 0; q < n; q++) a += R[size_t(p * n + q)] * i[size_t(q)], c += G[size_t(p * n + q)] * v[size_t(q)];
                dv[size_t(p)] = -a, di[size_t(p)] = -c;
                v2[size_t(p)] = v[size_t(p)] - dx * a, i2[size_t(p)] = i[size_t(p)] - dx * c;
            }
            for (int p = 0; p < n; p++) {
                Real a = 0.0, c = 0.0;
                for (int q = 0; q < n; q++) a += R[size_t(p * n + q)] * i2[size_t(q)], c += G[size_t(p * n + q)] * v2[size_t(q)];
                v[size_t(p)] += 0.5 * dx * (dv[size_t(p)] - a);
                i[size_t(p)] += 0.5 * dx * (di[size_t(p)] - c);
            }
        }
        const std::vector<Real>& X = t->CPLstate->dc;
        for (int r = 0; r < 2 * n; r++) {
            Real residual = 0.0, scale = 0.0;
            for (int q = 0; q < n; q++) {
                const Real* row = &X[size_t(r * 4 * n)];
                const Real terms[4] = {row[q] * V1[size_t(q)], row[n + q] * v[size_t(q)],
                                       row[2 * n + q] * I1[size_t(q)], -row[3 * n + q] * i[size_t(q)]};
                for (Real x : terms) residual += x, scale += std::fabs(x);
            }
            // Heun's error over the steps: some 1e-10 of the terms.
            EXPECT_LE(double(std::fabs(residual)), 1e-8 * double(scale)) << r;
        }
    }
}

// The state of a 260 km lossy line at DC (224 nepers between its ends), from the ports of its
// exact DC two-port with the near end driven and the far end grounded: every block carries
// the state before it to the state after it, up to the far port. A march from one end, or a
// banded solve of the chain equations, grows with the line and misses the far end by a third
// of the drive.
TEST(CoupledLineDevice, ALongLossyLinesStateAtDcMeetsBothEnds) {
    const int n = 2;
    const Real R[] = {2.9379459572447457, 0.072782588460089614, 0.072782588460089614, 3.2669289763350853};
    const Real L[] = {9.6440679560639768e-07, 2.0036041216191171e-07, 2.0036041216191171e-07,
                      4.0700008276244571e-07};
    const Real G[] = {2.4763889029119458e-07, 0, 0, 8.5989163771104018e-07};
    const Real C[] = {5.6663004830474249e-11, -1.7564859812810867e-12, -1.7564859812810867e-12,
                      1.6575562062864246e-10};
    const Real length = 260336.20655912074;
    sCPLstate s;
    s.n = n;
    ASSERT_TRUE(CPLmodel(n, R, L, G, C, length, &s, "P1", 5e-11, 2e-8));
    ASSERT_TRUE(s.admittance);
    const sCPLsections& sec = s.sec;
    const int K = sec.K;
    // The ports: V1 = (0.7, 0), V2 = 0, the currents into the line from the DC rows.
    Real V[2 * n] = {0.7, 0.0, 0.0, 0.0}, I[2 * n];
    for (int r = 0; r < 2 * n; r++) {
        Real sum = 0.0;
        for (int c = 0; c < 2 * n; c++) sum += s.dc[size_t(r * 4 * n + c)] * V[c];
        I[r] = -sum;
    }
    std::vector<Real> v(size_t(K * n)), i(v.size());
    const Real z = CPLdcResistance(n, R, G, length);
    ASSERT_TRUE(CPLdcStates(n, sec, z, V, V + n, I, I + n, v.data(), i.data()));
    // Block j's chain on [v; zr i], from the state before it to the state after it.
    auto miss = [&](int j, const Real* v0, const Real* i0, const Real* v1, const Real* i1) {
        const size_t nn = size_t(n * n);
        const Real* b = &sec.blocks[size_t(j) * 4 * nn];
        Real worst = 0.0;
        for (int r = 0; r < n; r++) {
            Real dv = -v1[r], di = -sec.zr * i1[r];
            for (int c = 0; c < n; c++) {
                dv += b[r * n + c] * v0[c] + b[nn + size_t(r * n + c)] * sec.zr * i0[c];
                di += b[2 * nn + size_t(r * n + c)] * v0[c] + b[3 * nn + size_t(r * n + c)] * sec.zr * i0[c];
            }
            // In volts: a current error times the DC scale's resistance.
            worst = std::max({worst, std::fabs(dv), std::fabs(di) * z / sec.zr});
        }
        return worst;
    };
    const Real out[n] = {-I[n], -I[n + 1]};
    // A few roundings of the drive at every block (each grows by at most e^6).
    const Real tol = 1e-10 * V[0];
    EXPECT_LE(double(miss(0, V, I, &v[0], &i[0])), double(tol));
    for (int j = 1; j < K; j++)
        EXPECT_LE(double(miss(j, &v[size_t((j - 1) * n)], &i[size_t((j - 1) * n)], &v[size_t(j * n)],
                              &i[size_t(j * n)])),
                  double(tol))
            << j;
    EXPECT_LE(double(miss(K, &v[size_t((K - 1) * n)], &i[size_t((K - 1) * n)], V + n, out)), double(tol));
}

// A 366 km lossy line of four conductors (at least 245 nepers between its ends at DC) over
// 30 ns: its model keeps the depths of its two ends from which anything comes back, a few
// hundred sections where every block of its whole length took some 700, and still holds the
// whole exact line's two-port. The same line without shunt loss carries DC from end to end:
// its model keeps the whole length.
TEST(CoupledLineDevice, ALongLossyLinesModelKeepsOnlyTheDepthsOfItsEnds) {
    const int n = 4;
    auto full = [n](const std::vector<Real>& upper) {
        std::vector<Real> m(size_t(n * n));
        int k = 0;
        for (int i = 0; i < n; i++)
            for (int j = i; j < n; j++) m[size_t(i * n + j)] = m[size_t(j * n + i)] = upper[size_t(k++)];
        return m;
    };
    const std::vector<Real> R = full({0.85120886961773068, 0.020520792450619201, 0.013702738602143962,
                                      0.040694281859749992, 0.79812840166151755, 0.046678571513817872,
                                      0.021691456955802994, 0.80676661572889885, 0.047004092532397013,
                                      1.1309914480719112});
    const std::vector<Real> L = full({5.0892871523040873e-07, 2.269043234557233e-07, 7.784727382119154e-08,
                                      3.390658162870854e-08, 5.1141399613645175e-07, 5.8975230170821549e-08,
                                      7.0391369402971239e-08, 8.0819090200558478e-07, 1.9878805953746823e-07,
                                      5.4999154451642948e-07});
    const std::vector<Real> G = full({3.6610142877945163e-05, -2.0124250608014127e-05, 2.1169565527999901e-05,
                                      -2.6977793688302892e-06, 2.2438885061865018e-05, -7.8271732168856505e-06,
                                      8.004275621019199e-06, 2.7062803201841354e-05, -1.4623724764352272e-05,
                                      2.3657710279960984e-05});
    const std::vector<Real> C = full({7.5835969520739896e-11, -1.3822044810139425e-11, -2.8076601281787959e-13,
                                      -4.6449870162623024e-12, 3.9543090145479369e-11, -2.721194232649671e-12,
                                      -3.6273476679929132e-12, 1.5461034664497143e-11, -8.8290028584525514e-13,
                                      2.0580992231144186e-11});
    const Real length = 365635.89495128504;
    const std::vector<Real> none(size_t(n * n), 0.0);
    struct Case {
        const char* name;
        const std::vector<Real>* g;
        bool cut;
    } cases[] = {{"shunt loss", &G, true}, {"no shunt loss", &none, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        sCPLstate s;
        s.n = n;
        ASSERT_TRUE(CPLmodel(n, R.data(), L.data(), k.g->data(), C.data(), length, &s, "P1", 2.7e-10, 3e-8));
        Real kept = 0.0;
        for (Real d : s.sec.d) kept += d;
        if (k.cut) {
            EXPECT_LT(double(kept), 0.25 * double(length));
            EXPECT_LE(s.sec.K, 300);
        } else {
            EXPECT_NEAR(double(kept), double(length), 1e-12 * double(length));
        }
        const sCPLcheck check = CPLcheckModel(n, R.data(), L.data(), k.g->data(), C.data(), length, s.sec);
        EXPECT_LE(double(check.worst), 5e-3);
    }
}

// The junctions' block-tridiagonal solver on random systems of its shape, each row block
// reaching the last n unknowns of the block before and the first n of the block after: the
// residual of the solution in the dense system. The own blocks put their large entries off
// the diagonal, so that only pivoting within a block solves them. In the second form of each
// system every third block is isolated (it reaches no other, none reaches it: a junction
// between sections whose waves all take a step or longer): the factor marks no reach at it,
// and a solve that skips it leaves it as it stands and solves the rest.
// The near end of a 1e6 m line (R 10 ohm/m, G nil) driven by edges of 0.5 ns over 40 ns: no
// wave returns from beyond 3.3 m within the run, and the early response there is that of the
// lumped losses of the sections near the port. Graded for the line's own delays and the reach
// alone, the near end's reflection of the edge misses the exact line's by 5.6e-3 of the swing
// (the run's near ends were 0.56 % off the exact line); set up for the run, the sections near
// the ports are refined until it is within 2e-3.
TEST(CoupledLineDevice, TheNearEndsEarlyResponseToTheRunsEdgeHoldsTheExactLines) {
    const int n = 2;
    const Real R[] = {10, 1, 1, 10}, L[] = {4e-7, 1e-7, 1e-7, 4e-7}, G[] = {0, 0, 0, 0};
    const Real C[] = {1e-10, -2e-11, -2e-11, 1e-10};
    const Real length = 1e6, edge = 5e-10, span = 4e-8;
    sCPLstate coarse, run;
    coarse.n = run.n = n;
    // The run's grading, and the grading for the line's own delays alone.
    ASSERT_TRUE(CPLmodel(n, R, L, G, C, length, &run, "P1", 1e-10, span, edge));
    ASSERT_TRUE(CPLmodel(n, R, L, G, C, length, &coarse, "P1", 1e-10, 0.0));
    const Real before = CPLnearEndMiss(n, R, L, G, C, coarse.sec, edge, span);
    const Real after = CPLnearEndMiss(n, R, L, G, C, run.sec, edge, span);
    EXPECT_GT(before, 3e-3);
    EXPECT_LE(after, 2e-3);
    EXPECT_GT(run.sec.K, coarse.sec.K);
}

// A 1 m line of 300 ohm/m driven by an edge of a hundredth of its delay: the edge carries
// frequencies ten times above the whole-line check's band, and the near end's response to it
// over a traversal (a wave to the middle and back) misses the exact line's by 3.5e-3 of its
// swing with the band's grading. Where the largest step resolves the edge (tmax a fiftieth of
// it) the sections near the ports are refined until the response holds within 2e-3; with the
// default steps, whose own error is the larger, the bound is 1e-2 and the band's grading holds it.
TEST(CoupledLineDevice, AShortLinesNearEndIsHeldToTheRunsFastestEdgeWhereTheStepResolvesIt) {
    const Real R[] = {300}, L[] = {4.299567925e-07}, G[] = {0}, C[] = {5.168477998e-11};
    const Real length = 1, edge = 4.71405e-11, span = 2e-8;
    const Real traversal = length * std::sqrt(L[0] * C[0]);
    sCPLstate banded, resolved;
    banded.n = resolved.n = 1;
    ASSERT_TRUE(CPLmodel(1, R, L, G, C, length, &banded, "P1", edge, span, edge));
    ASSERT_TRUE(CPLmodel(1, R, L, G, C, length, &resolved, "P1", edge, span, edge, edge / 50));
    EXPECT_GT(CPLnearEndMiss(1, R, L, G, C, banded.sec, edge, traversal), 3e-3);
    EXPECT_LE(CPLnearEndMiss(1, R, L, G, C, resolved.sec, edge, traversal), 2e-3);
    EXPECT_GT(resolved.sec.K, banded.sec.K);
    EXPECT_LT(double(CPLcheckModel(1, R, L, G, C, length, resolved.sec).worst), 5e-3);
    // The far end's waves from the edge's arrival over 16 edges: the band's grading misses the
    // exact line's by 2.3e-3 of the swing, within the default steps' bound of 1e-2 but not the
    // 2e-3 of a resolving step; the refined grading holds that. A nearly lossless line's model
    // (1 mohm/m, one section: a delay between two blocks of 0.5 mohm) is all but the exact
    // line: 1.7e-8, where an arrival taken a sample early or late would miss by the swing.
    const Real farBanded = CPLfarEndMiss(1, R, L, G, C, length, banded.sec, edge, 16 * edge);
    EXPECT_GT(farBanded, 2e-3);
    EXPECT_LE(farBanded, 1e-2);
    EXPECT_LE(CPLfarEndMiss(1, R, L, G, C, length, resolved.sec, edge, 16 * edge), 2e-3);
    const Real faint[] = {1e-3};
    sCPLstate ideal;
    ideal.n = 1;
    ASSERT_TRUE(CPLmodel(1, faint, L, G, C, length, &ideal, "P1", edge, span, edge));
    EXPECT_LE(CPLfarEndMiss(1, faint, L, G, C, length, ideal.sec, edge, 16 * edge), 1e-6);
}

// Fast seed 83 line 2 of the table: 13.3 m, 3 conductors, 166 ohm/m on the first and 21 and
// 36 on the others, 0.97 ns edges. The first grading, sized by the largest conductor's loss,
// takes 574 sections and misses the exact line's scattering matrices by 1.6e-4, thirty times
// inside the bound, and ran at 23 times its reference simulator's time; the grading is made
// coarser while the check holds within half its bound (the deck, as a fixture, holds the run
// within 3 % of the exact line's waveform).
TEST(CoupledLineDevice, AGradingFarInsideItsCheckIsMadeCoarser) {
    const int n = 3;
    const Real r[] = {165.85327600046764, 0, 0, 20.798545022344825, 0, 36.482189990555511};
    const Real l[] = {1.1646781348069079e-06, 2.0888764864878158e-07, 7.3256581013267839e-08,
                      3.1573092984184605e-07, 5.2025051785159372e-08, 3.5191589748325949e-07};
    const Real g[] = {5.1171597209242449e-05, -0.00090514884354681892, 0.001459840305148703,
                      0.01601072613825244, -0.025822386558802223, 0.041646808635313406};
    const Real c[] = {1.0924305234940159e-11, -7.789415880630387e-13, -1.4400085644943363e-12,
                      6.1289679189371852e-11, -1.9432544695353914e-11, 1.8462213146372298e-10};
    Real R[9], L[9], G[9], C[9];
    for (int i = 0, q = 0; i < n; i++)
        for (int j = i; j < n; j++, q++) {
            R[i * n + j] = R[j * n + i] = r[q];
            L[i * n + j] = L[j * n + i] = l[q];
            G[i * n + j] = G[j * n + i] = g[q];
            C[i * n + j] = C[j * n + i] = c[q];
        }
    const Real length = 13.292586057213487, edge = 9.6839371324267e-10, span = 7.010718029299735e-07;
    sCPLstate s;
    s.n = n;
    ASSERT_TRUE(CPLmodel(n, R, L, G, C, length, &s, "P1", edge, span, edge));
    const sCPLcheck check = CPLcheckModel(n, R, L, G, C, length, s.sec);
    // Coarser by more than three, and coarsened towards the half bound, not merely kept in it.
    EXPECT_LE(s.sec.K, 180);
    EXPECT_LE(double(check.worst), 2.5e-3);
    EXPECT_GT(double(check.worst), 1e-3);
}

TEST(CoupledLineDevice, JunctionSystemsSolveToTheirResidual) {
    std::mt19937_64 rng(20270102);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const int cases[][2] = {{1, 1}, {1, 6}, {2, 3}, {5, 9}, {8, 4}, {3, 7}};
    for (size_t form = 0; form < 2 * std::size(cases); form++) {
        const int n = cases[form / 2][0], blocks = cases[form / 2][1], b = 2 * n, N = b * blocks;
        const bool isolating = form % 2 == 1;
        std::vector<uint8_t> skip(size_t(blocks), 0);
        if (isolating)
            for (int j = 1; j + 1 < blocks; j += 3) skip[size_t(j)] = 1;
        sCPLjunctions J;
        J.Reset(n, blocks);
        std::vector<double> A(size_t(N) * size_t(N), 0.0);
        for (int r = 0; r < N; r++) {
            const int j = r / b, i = r % b;
            for (int col = std::max(0, b * j - n); col < std::min(N, b * (j + 1) + n); col++) {
                if (col / b != j && (skip[size_t(j)] || skip[size_t(col / b)])) continue;
                double v = 0.1 * u(rng);
                if (col == b * j + (i + n) % b) v += 4.0;
                A[size_t(r) * size_t(N) + size_t(col)] = v;
                J.At(r, col) = v;
            }
        }
        std::vector<Real> x(static_cast<size_t>(N));
        std::vector<double> rhs(static_cast<size_t>(N));
        for (int r = 0; r < N; r++) x[size_t(r)] = rhs[size_t(r)] = u(rng);
        ASSERT_TRUE(J.Factor()) << n << " " << blocks;
        for (int j = 0; j < blocks; j++) {
            if (skip[size_t(j)]) {
                EXPECT_EQ(0, J.reaches[size_t(j)]) << n << " " << blocks << " " << j;
                EXPECT_EQ(0, J.reaches[size_t(j - 1)] & 2) << n << " " << blocks << " " << j;
                EXPECT_EQ(0, J.reaches[size_t(j + 1)] & 1) << n << " " << blocks << " " << j;
            } else {
                EXPECT_EQ((j > 0 && !skip[size_t(j - 1)] ? 1 : 0) |
                              (j + 1 < blocks && !skip[size_t(j + 1)] ? 2 : 0),
                          J.reaches[size_t(j)])
                    << n << " " << blocks << " " << j;
            }
        }
        J.Solve(x.data(), isolating ? skip.data() : nullptr);
        for (int r = 0; r < N; r++) {
            if (skip[size_t(r / b)]) {
                EXPECT_EQ(rhs[size_t(r)], double(x[size_t(r)]));
                continue;
            }
            double residual = -rhs[size_t(r)], scale = std::fabs(rhs[size_t(r)]);
            for (int col = 0; col < N; col++) {
                const double term = A[size_t(r) * size_t(N) + size_t(col)] * double(x[size_t(col)]);
                residual += term;
                scale += std::fabs(term);
            }
            // Well-conditioned blocks: a few roundings of the terms.
            EXPECT_LE(std::fabs(residual), 1e-14 * scale) << n << " " << blocks << " " << r;
        }
    }
}

// The complex products of every order a line's set-up forms (1 to 32, the odd ones and those
// beyond the registers' reach too, with zero entries) give the bits of the plain sum over k.
TEST(CoupledLineDevice, ComplexProductsGiveThePlainSumsBits) {
    std::mt19937 rng(20270102);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int n = 1; n <= 2 * kCPLmaxConductors; n++) {
        CPLcvec a(size_t(n * n)), b(size_t(n * n));
        for (size_t k = 0; k < a.size(); k++) {
            a[k] = k % 5 == 3 ? std::complex<Real>(0.0) : std::complex<Real>(u(rng), u(rng));
            b[k] = std::complex<Real>(u(rng), u(rng));
        }
        const CPLcvec got = CPLcmul(a, b, n);
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) {
                Real re = 0.0, im = 0.0;
                for (int k = 0; k < n; k++) {
                    const std::complex<Real> x = a[size_t(i * n + k)], y = b[size_t(k * n + j)];
                    if (x.real() == 0.0 && x.imag() == 0.0) continue;
                    re += x.real() * y.real() - x.imag() * y.imag();
                    im += x.real() * y.imag() + x.imag() * y.real();
                }
                EXPECT_EQ(re, got[size_t(i * n + j)].real()) << n << " " << i << " " << j;
                EXPECT_EQ(im, got[size_t(i * n + j)].imag()) << n << " " << i << " " << j;
            }
    }
}

// A line's history over many points of uneven gaps, the points no read needs dropped as it
// goes: every kept point reads back its time, waves and the inverse of its gap, the oldest
// kept is the first a read of the longest delay needs, and the ring stays within twice the
// points kept.
TEST(CoupledLineDevice, HistoryRingKeepsThePointsItsReadsNeed) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> gap(0.1, 1.0), u01(-1.0, 1.0);
    const size_t waves = 5;
    const Real keep = 3.0;
    std::vector<Real> times{0.0};
    std::vector<std::vector<Real>> values{{1.0, 2.0, 3.0, 4.0, 5.0}};
    sCPLhistory H;
    H.Start(waves, values[0].data());
    size_t most = 1;
    bool grewWrapped = false;
    for (int p = 1; p < 400; p++) {
        times.push_back(times.back() + Real(gap(rng)) * (p % 50 < 5 || (p >= 200 && p < 260) ? 0.05 : 1.0));
        values.push_back(std::vector<Real>(waves));
        for (Real& v : values.back()) v = Real(u01(rng));
        const size_t size = H.mask + 1;
        Real* e = H.Open();
        // A ring that doubles with its oldest entry away from its front moves the entries
        // that had wrapped round.
        grewWrapped = grewWrapped || (H.mask + 1 > size && H.base != 0);
        e[0] = times.back();
        std::copy(values.back().begin(), values.back().end(), e + 1);
        H.Close(keep);
        ASSERT_EQ(times.size(), H.erased + H.count);
        ASSERT_GE(H.count, 2u);
        for (size_t k = 0; k < H.count; k++) {
            const size_t at = H.erased + k;
            ASSERT_EQ(times[at], H.Time(k)) << p << " " << k;
            for (size_t q = 0; q < waves; q++) ASSERT_EQ(values[at][q], H.Entry(k)[1 + q]) << p << " " << k;
            if (at > 0) {
                ASSERT_EQ(Real(1.0) / (times[at] - times[at - 1]), H.Inverse(k)) << p << " " << k;
            }
        }
        const Real oldest = times.back() - keep;
        EXPECT_TRUE(H.head + 1 == H.count || H.Time(H.head + 1) > oldest) << p;
        EXPECT_TRUE(H.head == 0 || H.Time(H.head) <= oldest) << p;
        most = std::max(most, H.count);
        EXPECT_LE(H.mask + 1, 2 * most) << p;
    }
    EXPECT_TRUE(grewWrapped);
}

}  // namespace
}  // namespace SPICE_NS
