// RC and RL steps stepped through by hand: the DC operating point, then time points with
// two Newton loads each and the state vectors rotated after every accepted point, against
// the closed-form recurrences of the integration formulas.
#include "devbench.h"

#include "spice/dev/cap/capdefs.h"
#include "spice/dev/ind/inddefs.h"
#include "spice/dev/vsrc/vsrcdefs.h"
#include "spice/ni/nidefs.h"

#include <algorithm>
#include <cmath>

namespace SPICE_NS {
namespace {

struct Transient : DevBench {
    void SolveOnce() {
        spClear(matrix);
        std::fill(rhs.begin(), rhs.end(), 0.0);
        INDpreLoad(ckt);
        for (int t = 0; t < DEVmaxnum; t++)
            if (ckt->CKThead[t]) DEVices[t]->load(ckt->CKThead[t], ckt, &QZthreadState[0]);
        FlushAllStampCaches();
        ASSERT_EQ(spOrderAndFactor(matrix, rhs.data(), 1e-3, 1e-13, 1), 0);
        spSolve(matrix, rhs.data());
        rhs[0] = 0.0;
        rhsOld = rhs;
    }
    void OperatingPoint() {
        ckt->CKTmode = MODETRANOP | INITJCT;
        SolveOnce();
        ckt->CKTmode = MODETRANOP | INITFIX;
        SolveOnce();
    }
    // One accepted time point of step h: the first with INITTRAN.
    void Point(Real h, int method, int order, bool first) {
        ckt->CKTdelta = h;
        for (Real& d : ckt->CKTdeltaOld) d = h;
        ckt->CKTintegrateMethod = method;
        ckt->CKTorder = order;
        ckt->CKTtime += h;
        NIcomCof(ckt);
        ckt->CKTmode = MODETRAN | (first ? INITTRAN : INITFLOAT);
        SolveOnce();
        ckt->CKTmode = MODETRAN | INITFLOAT;
        SolveOnce();
        states[2] = states[1];
        states[1] = states[0];
    }
};

TEST(ReactiveCircuits, RcStepFollowsTheIntegrationRecurrence) {
    const Real R = 1000.0, C = 1e-6, h = 1e-4, a = h / (R * C);
    for (int order : {1, 2}) {
        Transient b;
        sGENmodel* v = b.Model(DEV_VSRC, "V");
        auto* src = b.Inst(v, "v1", "in", "0");
        DevBench::Set(src, "dc", 1.0);
        DevBench::Set(b.Inst(b.Model(DEV_RES, "R"), "r1", "in", "out"), "resistance", R);
        auto* c = b.Inst(b.Model(DEV_CAP, "C"), "c1", "out", "0");
        DevBench::Set(c, "capacitance", C);
        DevBench::Set(c, "ic", 0.0);  // starts discharged
        b.Setup();
        b.OperatingPoint();
        const int out = b.Node("out");
        // The ic holds the capacitor at 0 V behind 1 mOhm.
        EXPECT_NEAR(b.rhs[out], 1e-3 / (R + 1e-3), 1e-15);
        Real expect = 0.0;
        for (int n = 0; n < 20; n++) {
            // The first point runs backward Euler, as the transient's first step does.
            const int o = n == 0 ? 1 : order;
            b.Point(h, 1, o, n == 0);
            expect = o == 1 ? (expect + a) / (1.0 + a)
                            : ((1.0 - a / 2.0) * expect + a) / (1.0 + a / 2.0);
            ASSERT_NEAR(b.rhs[out], expect, 1e-9) << "order " << order << " point " << n;
        }
        EXPECT_NEAR(b.rhs[out], 1.0 - std::exp(-20.0 * a), order == 1 ? 3e-2 : 1e-3);
        // The companion current is the capacitor current (1 - v)/R.
        EXPECT_NEAR(CAPcurrentSense(b.ckt, c), (1.0 - b.rhs[out]) / R, 1e-9);
    }
}

TEST(ReactiveCircuits, RlStepInBothInductorForms) {
    const Real L = 1e-3, h = 1e-4, Rtot = 1.0, a = h * Rtot / L;
    for (bool branch : {false, true}) {
        Transient b;
        b.ckt->CKTflags = 0;  // no damping conductance
        auto* src = b.Inst(b.Model(DEV_VSRC, "V"), "v1", "in", "0");
        DevBench::Set(src, "dc", 1.0);
        DevBench::Set(b.Inst(b.Model(DEV_RES, "R"), "r1", "in", "mid"), "resistance", 0.5);
        sGENmodel* lm = b.Model(DEV_IND, "L");
        auto* l = static_cast<sINDinstance*>(b.Inst(lm, "l1", "mid", "0"));
        DevBench::Set(l, "inductance", L);
        DevBench::Set(l, "rser", 0.5);
        if (branch) INDfindBr(b.ckt, lm, "l1");
        INDsetup1(lm, b.ckt);
        b.Setup();
        ASSERT_EQ(l->noBranch(), !branch);
        // From rest: the first point takes the current of the all-zero solution.
        Real expect = 0.0;
        for (int n = 0; n < 20; n++) {
            b.Point(h, 1, 1, n == 0);
            expect = (expect + h / L) / (1.0 + a);
            ASSERT_NEAR(INDiserLoss(b.ckt, l), expect, 1e-9) << branch << " point " << n;
        }
        EXPECT_NEAR(INDiserLoss(b.ckt, l), 1.0 - std::exp(-20.0 * a), 5e-2);
    }
}

// A transformer: 1 V behind 1 Ohm into L1, L2 loaded by 1 Ohm, coupled by k. Backward
// Euler of  R1 i1 + (L1 di1 + M di2)/h = 1  and  R2 i2 + (L2 di2 + M di1)/h = 0.
TEST(ReactiveCircuits, CoupledInductorsFollowTheirMutualFlux) {
    const Real L1 = 1e-3, L2 = 4e-3, k = 0.6, h = 1e-4, M = k * std::sqrt(L1 * L2);
    Transient b;
    b.ckt->CKTflags = 0;
    DevBench::Set(b.Inst(b.Model(DEV_VSRC, "V"), "v1", "in", "0"), "dc", 1.0);
    sGENmodel* rm = b.Model(DEV_RES, "R");
    DevBench::Set(b.Inst(rm, "r1", "in", "p"), "resistance", 1.0);
    DevBench::Set(b.Inst(rm, "r2", "s", "0"), "resistance", 1.0);
    sGENmodel* lm = b.Model(DEV_IND, "L");
    auto* l1 = static_cast<sINDinstance*>(b.Inst(lm, "l1", "p", "0"));
    auto* l2 = static_cast<sINDinstance*>(b.Inst(lm, "l2", "s", "0"));
    DevBench::Set(l1, "inductance", L1);
    DevBench::Set(l2, "inductance", L2);
    DevBench::Set(l1, "rser", 0.0);
    DevBench::Set(l2, "rser", 0.0);
    sGENmodel* km = b.Model(DEV_MUT, "K");
    sGENinstance* kk = CKTcrtElt(b.ckt, km, strdup("k1"));
    char n1[] = "l1", n2[] = "l2";
    uIFvalue v{};
    v.sValue = n1;
    MUTparam(402, &v, kk);
    v.sValue = n2;
    MUTparam(403, &v, kk);
    v.rValue = k;
    MUTparam(401, &v, kk);
    INDsetup1(lm, b.ckt);
    MUTsetup1(km, b.ckt);
    b.Setup();
    Real i1 = 0.0, i2 = 0.0;
    for (int n = 0; n < 10; n++) {
        b.Point(h, 1, 1, n == 0);
        // [R1 + L1/h, M/h; M/h, R2 + L2/h] [i1; i2] = [1 + (L1 i1 + M i2)/h; (M i1 + L2 i2)/h]
        const Real a = 1.0 + L1 / h, bb = M / h, d = 1.0 + L2 / h;
        const Real r1 = 1.0 + (L1 * i1 + M * i2) / h, r2 = (M * i1 + L2 * i2) / h;
        const Real det = a * d - bb * bb;
        i1 = (r1 * d - bb * r2) / det;
        i2 = (a * r2 - bb * r1) / det;
        ASSERT_NEAR(b.rhs[l1->branch()], i1, 1e-9) << n;
        ASSERT_NEAR(b.rhs[l2->branch()], i2, 1e-9) << n;
    }
    EXPECT_LT(i2, 0.0);  // the induced current opposes the primary's rise
}

}  // namespace
}  // namespace SPICE_NS
