// Newton iteration on circuits built through the circuit API: linear solutions, the
// initialisation-mode sequence, the convergence test, the stops (iteration limit, cancel,
// fill-ins), singular matrices and a nonlinear device.
#include "ni_fixture.h"

#include "spice/dev/res/resdefs.h"
#include "spice/dev/vsrc/vsrcdefs.h"

#include <limits>
#include <string>
#include <vector>

namespace nitest {
namespace {

using Iter = NiCircuit;

TEST_F(Iter, LinearCircuitsSolveExactlyAndConvergeOnTheSecondLoad) {
    auto* v1 = static_cast<sVSRCinstance*>(VSource("v1", "in", "0", 1.0));
    Resistor("r1", "in", "out", 1e3);
    Resistor("r2", "out", "0", 1e3);
    ISource("i1", "0", "x", 2e-3);  // 2 mA out of ground into x
    Resistor("r3", "x", "0", 500.0);
    Build();

    ASSERT_EQ(OK, Solve(MODEDCOP | INITFLOAT));
    EXPECT_EQ(1.0, V("in"));
    EXPECT_DOUBLE_EQ(0.5, V("out"));
    EXPECT_DOUBLE_EQ(-0.5e-3, ckt->CKTrhs[v1->VSRCbranch]);  // into n+ through the source
    EXPECT_DOUBLE_EQ(1.0, V("x"));
    EXPECT_EQ(2, Iterations());  // the first solve is never tested
    EXPECT_EQ(0, ckt->CKTniState & NISHOULDREORDER);
    EXPECT_EQ(0.0, ckt->CKTrhs[0]);
}

TEST_F(Iter, InitJunctionStepsThroughFixToFloat) {
    // A nodeset at the true solution makes the fix and float solves agree; the one extra
    // pass after the nodesets are released still runs.
    struct Case {
        bool nodeset;
        int loads;
    };
    for (Case c : {Case{false, 3}, Case{true, 4}}) {
        SCOPED_TRACE(c.nodeset ? "with nodeset" : "without nodeset");
        TearDown();
        SetUp();
        VSource("v1", "in", "0", 1.0);
        Resistor("r1", "in", "out", 1e3);
        Resistor("r2", "out", "0", 1e3);
        if (c.nodeset) CKTaddNodeSet(ckt, "out", 0.5);
        Build();
        CKTic(ckt);
        ASSERT_EQ(OK, Solve(MODEDCOP | INITJCT));
        EXPECT_EQ(c.loads, Iterations());
        EXPECT_EQ(MODEDCOP | INITFLOAT, ckt->CKTmode);
        EXPECT_DOUBLE_EQ(0.5, V("out"));
    }
}

TEST_F(Iter, ConvergenceTestUsesVoltageAndCurrentTolerances) {
    auto* v1 = static_cast<sVSRCinstance*>(VSource("v1", "a", "0", 1.0));
    Resistor("r1", "a", "0", 1e3);
    Build();
    const int a = Eq("a"), br = v1->VSRCbranch;
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    const Real inf = std::numeric_limits<Real>::infinity();
    struct Case {
        const char* what;
        int eq;
        Real old, now;
        int nonconverged;
    };
    // reltol 1e-3, vntol 1e-6, abstol 1e-12.
    const Case cases[] = {
        {"voltage, change just below reltol + vntol", a, 1.0, 1.0 + 1.0019e-3, 0},
        {"voltage, change just above reltol + vntol", a, 1.0, 1.0 + 1.0021e-3, 1},
        {"voltage, vntol alone", a, 0.0, 0.9e-6, 0},
        {"current, change within reltol", br, 1e-3, 1e-3 + 0.9e-6, 0},
        {"current, change above reltol", br, 1e-3, 1e-3 + 1.1e-6, 1},
        {"current, abstol not vntol", br, 0.0, 0.5e-6, 1},
        {"NaN", a, nan, nan, 1},
        {"NaN from a number", a, 1.0, nan, 1},
        {"infinite, unchanged", a, inf, inf, 1},
        {"infinite from a number", a, 1.0, inf, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i <= CKTextEqCount(ckt); i++) ckt->CKTrhs[i] = ckt->CKTrhsOld[i] = 0.0;
        ckt->CKTrhsOld[c.eq] = c.old;
        ckt->CKTrhs[c.eq] = c.now;
        ckt->CKTnoncon = 0;
        ckt->CKTtroubleNode = 0;
        EXPECT_EQ(c.nonconverged, NIconvTest(ckt));
        EXPECT_EQ(c.nonconverged ? c.eq : 0, ckt->CKTtroubleNode.load());
    }
}

TEST_F(Iter, ConvergenceTestNamesTheFirstFailingNodeInListOrder) {
    // A chain of 20 nodes, then the source's branch current: runs of both kinds and
    // several blocks of the test.
    constexpr int kNodes = 20;
    std::vector<std::string> names;
    for (int k = 0; k <= kNodes; k++) names.push_back(k == 0 ? "0" : "n" + std::to_string(k));
    auto* v1 = static_cast<sVSRCinstance*>(VSource("v1", names[1].c_str(), "0", 1.0));
    for (int k = 1; k < kNodes; k++)
        Resistor(("r" + std::to_string(k)).c_str(), names[k].c_str(), names[k + 1].c_str(),
                 1e3);
    Build();
    std::vector<int> order;  // equations in the list order of their nodes
    for (int k = 1; k <= kNodes; k++) order.push_back(Eq(names[k].c_str()));
    order.push_back(v1->VSRCbranch);
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    for (size_t first = 0; first < order.size(); first++)
        for (size_t second : {first, first + 1, first + 7, first + 8, order.size() - 1}) {
            if (second >= order.size()) continue;
            SCOPED_TRACE(testing::Message() << first << " and " << second);
            for (int i = 0; i <= CKTextEqCount(ckt); i++)
                ckt->CKTrhs[i] = ckt->CKTrhsOld[i] = 0.5;
            ckt->CKTrhs[order[second]] = 0.6;
            ckt->CKTrhs[order[first]] = first % 2 ? nan : Real(-0.5);
            ckt->CKTnoncon = 0;
            EXPECT_EQ(1, NIconvTest(ckt));
            EXPECT_EQ(order[first], ckt->CKTtroubleNode.load());
        }
    for (int i = 0; i <= CKTextEqCount(ckt); i++) ckt->CKTrhs[i] = ckt->CKTrhsOld[i] = 0.5;
    ckt->CKTnoncon = 0;
    EXPECT_EQ(0, NIconvTest(ckt));
}

TEST_F(Iter, NonFiniteSolutionIsNeverConverged) {
    for (Real value : {std::numeric_limits<Real>::quiet_NaN(),
                       std::numeric_limits<Real>::infinity()}) {
        SCOPED_TRACE(double(value));
        TearDown();
        SetUp();
        VSource("v1", "in", "0", value);
        Resistor("r1", "in", "out", 1e3);
        Resistor("r2", "out", "0", 1e3);
        Build();
        EXPECT_EQ(E_ITERLIM, Solve(MODEDCOP | INITFLOAT, 10));
        EXPECT_EQ(11, Iterations());
    }
}

TEST_F(Iter, IterationLimit) {
    VSource("v1", "in", "0", 1.0);
    Resistor("r1", "in", "a", 1e3);
    sTDinstance* d1 = Diode("d1", "a", "0");
    Build();

    // maxIter 1: the first solve is never tested, so the call ends after the second.
    EXPECT_EQ(E_ITERLIM, Solve(MODEDCOP | INITFLOAT, 1));
    EXPECT_EQ(2, Iterations());

    // A device that keeps objecting: maxIter + 1 loads, and the device is the trouble.
    TDalwaysObject() = true;
    for (int i = 0; i <= CKTextEqCount(ckt); i++) ckt->CKTrhsOld[i] = 0.0;
    EXPECT_EQ(E_ITERLIM, Solve(MODEDCOP | INITFLOAT, 200));
    EXPECT_EQ(201, Iterations());
    EXPECT_EQ(0, ckt->CKTtroubleNode.load());
    EXPECT_EQ(d1, ckt->CKTtroubleElt.load());
}

// The test diode made a device whose current alternates at each load between 0 and 1 mA (no
// conductance), as a rounding does beside a huge conductance: behind a voltage source the
// source's branch current alternates while every voltage stays, bit for bit, and the
// iteration comes back to an earlier iterate (its second return, at the fourth load). In a
// transient the next solve is then refined and the point it leads to accepted (at the sixth
// load); not with a voltage that alternates too, nor with a device that objects or limits its
// step, nor in a DC analysis.
TEST_F(Iter, ATransientCycleOnBranchCurrentsAloneConverges) {
    static int loads = 0;
    static bool limits = false;
    struct Case {
        const char* name;
        bool resistor;  // the device's node behind 1 kOhm: its voltage alternates by 1 V
        bool objects, limiting;
        long mode;
        int result, iterations;
    };
    const Case cases[] = {
        {"transient", false, false, false, MODETRAN | INITFLOAT, OK, 6},
        {"alternating voltage", true, false, false, MODETRAN | INITFLOAT, E_ITERLIM, 21},
        {"device objects", false, true, false, MODETRAN | INITFLOAT, E_ITERLIM, 21},
        {"device limits", false, false, true, MODETRAN | INITFLOAT, E_ITERLIM, 21},
        {"dc", false, false, false, MODEDCOP | INITFLOAT, E_ITERLIM, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        sDeviceInfo& family = TestDiodeFamily();
        family.load = [](sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
            QZforSlotInstances<sTDinstance>(models, ts, QZstride(NloadThreads), [&](sTDinstance* i) {
                QZmakeRoom(ts, 3);
                QZstampCurrent(ts, ckt->CKTrhs, i->GENnode[0], i->GENnode[1],
                               (loads++ % 2) ? Real(1e-3) : Real(0.0));
                if (limits) ckt->CKTnoncon = 1;
            });
        };
        family.convTest = [](sGENmodel* models, sCKTcircuit* ckt, sQZthreadState*) {
            if (TDalwaysObject() && models && models->GENinstances) {
                ckt->CKTnoncon = 1;
                ckt->CKTtroubleElt = models->GENinstances;
            }
        };
        VSource("v1", "in", "0", 1.0);
        if (c.resistor) Resistor("r1", "in", "a", 1e3);
        Diode("d1", c.resistor ? "a" : "in", "0");
        Build();
        loads = 0;
        limits = c.limiting;
        TDalwaysObject() = c.objects;
        EXPECT_EQ(c.result, Solve(c.mode, 20));
        EXPECT_EQ(c.iterations, Iterations());
        limits = false;
    }
}

TEST_F(Iter, DiodeConvergesToTheCircuitEquation) {
    VSource("v1", "in", "0", 1.0);
    Resistor("r1", "in", "a", 1e3);
    Diode("d1", "a", "0");
    Build();
    ASSERT_EQ(OK, Solve(MODEDCOP | INITFLOAT));
    EXPECT_GT(Iterations(), 5);

    // (1 - v)/1k = Is (exp(v/Vt) - 1), by bisection.
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 200; i++) {
        const double mid = 0.5 * (lo + hi);
        const double f = (1.0 - mid) / 1e3 - 1e-14 * (std::exp(mid / 0.025) - 1.0);
        (f > 0 ? lo : hi) = mid;
    }
    EXPECT_NEAR(lo, double(V("a")), 1e-6);
}

TEST_F(Iter, StopsOnCancelEscapeAndFillinLimit) {
    VSource("v1", "in", "0", 1.0);
    Resistor("r1", "in", "out", 1e3);
    Resistor("r2", "out", "0", 1e3);
    Build();

    CancelSpiceRun = 1;
    EXPECT_EQ(E_ITERLIM, Solve(MODEDCOP | INITFLOAT));
    EXPECT_EQ(1, Iterations());
    CancelSpiceRun = 0;

    EscapeKeyHit = 1;
    EXPECT_EQ(E_ITERLIM, Solve(MODEDCOP | INITFLOAT));
    EXPECT_EQ(1, Iterations());
    EscapeKeyHit = 0;

    LogCapture log;
    MaxFillins = -1;
    EXPECT_EQ(E_ITERLIM, Solve(MODEDCOP | INITFLOAT));
    EXPECT_EQ("Early termination of direct N-R iteration.\n", log.Text());
}

TEST_F(Iter, SingularMatrixOnAFloatingNode) {
    DoTopologyChecking = 1;
    VSource("v1", "in", "0", 1.0);
    Resistor("r1", "in", "0", 1e3);
    Resistor("r2", "b", "c", 1e3);  // no path to ground, no shunt
    Build();
    ASSERT_NE(0, ckt->CKTfloatingNodes);

    LogCapture log;
    const std::string fatal = FatalText([&] { Solve(MODEDCOP | INITJCT); });
    EXPECT_EQ(0u, fatal.find("Singular matrix:  check node")) << fatal;
    EXPECT_NE(std::string::npos,
              fatal.find("   Iteration No. 1\n\nThis circuit has floating nodes.\n"
                         "Try menu command View=>SPICE Error Log."))
        << fatal;
    EXPECT_NE(std::string::npos, log.Text().find("Singular matrix:  Check node"));
    EXPECT_EQ(1, Iterations());
}

TEST_F(Iter, SingularRefactorReloadsAndReorders) {
    VSource("v1", "in", "0", 1.0);
    sGENinstance* r1 = Resistor("r1", "in", "out", 1e3);
    sGENinstance* r2 = Resistor("r2", "out", "0", 1e3);
    Build();
    ASSERT_EQ(OK, Solve(MODEDCOP | INITFLOAT));

    // Take "out" off everything: the present pivot order fails, the iteration reloads (load
    // 2) and the reordering factorisation finds the empty row.
    WithValue(r1, DEV_RES, "m", 0.0);
    WithValue(r2, DEV_RES, "m", 0.0);
    DoNotQuitOnSingularMatrix = 1;
    {
        LogCapture log;
        EXPECT_EQ(E_SINGULAR, Solve(MODEDCOP | INITFLOAT));
        EXPECT_EQ(1, SingularMatrix);
        EXPECT_EQ("Singular matrix:  Check node out\n   Iteration No. 2\n", log.Text());
        EXPECT_EQ(2, Iterations());
    }

    DoNotQuitOnSingularMatrix = 0;
    SingularMatrix = 0;
    EXPECT_EQ("Singular matrix:  check node out\n   Iteration No. 1\n",
              FatalText([&] { Solve(MODEDCOP | INITFLOAT); }));
    EXPECT_EQ(0, SingularMatrix);
}

TEST_F(Iter, NoiseAdjointSolvesTheTransposedSystem) {
    VSource("v1", "in", "0", 1.0);
    Resistor("r1", "in", "out", 1e3);
    Resistor("r2", "out", "0", 2e3);
    Build();
    ckt->CKTmode = MODEDCOP | INITFLOAT;
    CKTload(ckt);
    // Make the matrix unsymmetric so that a plain solve would give another answer.
    const int in = Eq("in"), out = Eq("out");
    *spGetElement(ckt->CKTmatrix, out, in) += -0.25e-3;
    const int n = CKTextEqCount(ckt);
    std::vector<std::vector<double>> a(size_t(n + 1), std::vector<double>(size_t(n + 1), 0.0));
    for (int r = 1; r <= n; r++)
        for (int c = 1; c <= n; c++)
            if (MatrixElement* e = SMPfindElt(ckt->CKTmatrix, r, c, 0)) a[r][c] = double(e->Real);
    ckt->CKTmatrix->Complex = 1;
    ASSERT_EQ(0, spOrderAndFactor(ckt->CKTmatrix, nullptr, 1e-3, 0.0, 1));

    NInzIter(ckt, out, in);
    for (int c = 1; c <= n; c++) {  // (A^T x)[c] = e_out - e_in
        double sum = 0.0;
        for (int r = 1; r <= n; r++) sum += a[r][c] * double(ckt->CKTrhs[r]);
        EXPECT_NEAR((c == out) - (c == in), sum, 1e-12) << c;
        EXPECT_EQ(0.0, ckt->CKTrhsSpare[c]);
    }

    // The same node twice: the unit current in is overwritten by the one out.
    NInzIter(ckt, out, out);
    double sum = 0.0;
    for (int r = 1; r <= n; r++) sum += a[r][out] * double(ckt->CKTrhs[r]);
    EXPECT_NEAR(-1.0, sum, 1e-12);
}

}  // namespace
}  // namespace nitest
