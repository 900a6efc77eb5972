// Circuit-wide shunts, .nodeset enforcement, the uic inspection test, and the stamp cache.
#include "devbench.h"

#include "spice/dev/devsup/devshunt.h"
#include "spice/dev/isrc/isrcdefs.h"
#include "spice/spice/profiling.h"

namespace SPICE_NS {
namespace {

TEST(Shunts, InternalNodesAreRecognisedByTheirLastHash) {
    struct Case { const char* name; bool internal; };
    for (Case c : {Case{"x#hi12", true}, {"x#lo7", true}, {"x#hi", false}, {"x#hi1a", false},
                   {"q1#collector", true}, {"x1:m1#drain", true}, {"a#drain#x", false},
                   {"n#e1", true}, {"n#e2", false}, {"collector", false}, {"a", false},
                   {"#internal", true}})
        EXPECT_EQ(IsInternalNode(c.name), c.internal) << c.name;
    EXPECT_FALSE(IsInternalNode(nullptr));
}

struct ShuntBench : DevBench {
    int a = Node("a");
    int q = Node("q1#collector");
    void SetupShunts() {
        SHUNTCAPsetup(matrix, ckt, &numStates);
        SHUNTRESsetup(matrix, ckt);
        NodeSetAssertSetup(matrix, ckt);
        Setup();
    }
    ~ShuntBench() {
        SHUNTCAPdestroy();
        SHUNTRESdestroy();
        NodeSetAssertDestroy();
    }
};

TEST(Shunts, CshuntReachesInternalNodesUnlessCshuntinternSaysOtherwise) {
    struct Case { Real cshunt, intern, onA, onQ; };
    for (Case c : {Case{1e-12, 1e-12, 1e-12, 1e-12}, Case{1e-12, 0.0, 1e-12, 0.0},
                   Case{0.0, 2e-12, 0.0, 2e-12}}) {
        ShuntBench b;
        b.ckt->CKTcshunt = c.cshunt;
        b.ckt->CKTcshuntintern = c.intern;
        b.SetupShunts();
        EXPECT_EQ(Nshuntcaps, (c.onA != 0.0) + (c.onQ != 0.0));
        EXPECT_EQ(b.numStates, 2 * Nshuntcaps);
        spClear(b.matrix);
        b.ckt->CKTomega = 1e6;
        SHUNTCAPacLoad(b.ckt);
        if (c.onA != 0.0) {
            EXPECT_DOUBLE_EQ(b.Mi(b.a, b.a), 1e6 * c.onA);
        }
        if (c.onQ != 0.0) {
            EXPECT_DOUBLE_EQ(b.Mi(b.q, b.q), 1e6 * c.onQ);
        } else {
            EXPECT_FALSE(b.Has(b.q, b.q));
        }
    }
}

// Backward Euler over 1 ns from a node at 2 V whose capacitor charge is 0.
void BackwardEuler(sCKTcircuit* ckt) {
    ckt->CKTmode = MODETRAN;
    ckt->CKTintegrateMethod = 1;
    ckt->CKTorder = 1;
    ckt->CKTag[0] = 1e9;
    ckt->CKTag[1] = -1e9;
}

TEST(Shunts, CapacitorLoadIsACompanionModel) {
    ShuntBench b;
    b.ckt->CKTcshunt = 1e-12;
    b.ckt->CKTcshuntintern = 0.0;
    b.SetupShunts();
    BackwardEuler(b.ckt);
    b.rhsOld[b.a] = 2.0;
    spClear(b.matrix);
    SHUNTCAPload(b.ckt);
    const Real geq = 1e9 * 1e-12;
    EXPECT_DOUBLE_EQ(b.M(b.a, b.a), geq);
    // ceq = i - geq v = geq v - geq v... with q1 = 0: i = 2e-3, ceq = 2e-3 - 2e-3 = 0.
    EXPECT_NEAR(b.rhs[b.a], 0.0, 1e-18);
    EXPECT_DOUBLE_EQ(b.states[0][SHUNTCAP[0].state + SHUNTccap], 2e-3);

    // The transient operating point only stores the charge.
    b.ckt->CKTmode = MODETRANOP;
    spClear(b.matrix);
    b.rhsOld[b.a] = 3.0;
    SHUNTCAPload(b.ckt);
    EXPECT_EQ(b.M(b.a, b.a), 0.0);
    EXPECT_DOUBLE_EQ(b.states[0][SHUNTCAP[0].state], 3e-12);
    b.ckt->CKTmode = MODEDCOP;  // nothing at all in DC
    b.rhsOld[b.a] = 4.0;
    SHUNTCAPload(b.ckt);
    EXPECT_DOUBLE_EQ(b.states[0][SHUNTCAP[0].state], 3e-12);
}

TEST(Shunts, SeriesResistanceFoldsIntoTheCompanion) {
    ShuntBench b;
    b.ckt->CKTcshunt = 1e-12;
    b.ckt->CKTcshuntintern = 0.0;
    b.ckt->CKTrsercshunt = 1000.0;
    b.SetupShunts();
    ASSERT_EQ(Nshuntcaps, 1);
    EXPECT_EQ(b.numStates, 4);
    BackwardEuler(b.ckt);
    b.states[1][SHUNTqcap] = 1e-12;  // 1 V on the capacitor at the last point
    b.rhsOld[b.a] = 2.0;
    spClear(b.matrix);
    SHUNTCAPload(b.ckt);
    // First iteration: no previous current, so the capacitor sees 2 V.
    const Real geq = 1e-3, ceq = (1e-3 * 2.0 - 1e-3 * 1.0) - geq * 2.0;
    const Real G = geq / (1000.0 * geq + 1.0), I = ceq / (1000.0 * geq + 1.0);
    EXPECT_DOUBLE_EQ(b.M(b.a, b.a), G);
    EXPECT_DOUBLE_EQ(b.rhs[b.a], -I);
    EXPECT_DOUBLE_EQ(b.states[0][SHUNTgeq], G);
    EXPECT_DOUBLE_EQ(b.states[0][SHUNTieq], I);
    // The branch current G v + I is the current of 1 V across R + C in series over 1 ns:
    // (2 - 1) / (1000 + 1/geq).
    EXPECT_DOUBLE_EQ(G * 2.0 + I, 1.0 / (1000.0 + 1000.0));
}

TEST(Shunts, GshuntSkipsInternalNodesAndLoadsInEveryAnalysis) {
    ShuntBench b;
    b.ckt->CKTgshunt = 1e-9;
    b.SetupShunts();
    EXPECT_EQ(Nshuntress, 1);
    spClear(b.matrix);
    SHUNTRESload(b.ckt);
    EXPECT_EQ(b.M(b.a, b.a), 1e-9);
    EXPECT_FALSE(b.Has(b.q, b.q));
}

TEST(Shunts, NodesetConductanceRampsWithTheSources) {
    ShuntBench b;
    for (sCKTnode* n = b.ckt->CKTnodes; n; n = n->next)
        if (n->number == b.a) {
            n->flags |= NODE_HAS_NODESET;
            n->nodeset = 2.0;
        }
    b.SetupShunts();
    ASSERT_EQ(NnodeSetAsserts, 1);
    b.ckt->CKTnodeSetCond = 1e-3;
    b.ckt->CKTsrcFact = 0.5;
    spClear(b.matrix);
    StampAssertNodeSets(b.ckt);
    EXPECT_EQ(b.M(b.a, b.a), 1e-3);
    EXPECT_EQ(b.rhs[b.a], 1e-3);
    b.ckt->CKTnodeSetCond = 0.0;  // released
    spClear(b.matrix);
    StampAssertNodeSets(b.ckt);
    EXPECT_EQ(b.M(b.a, b.a), 0.0);
}

TEST(Shunts, UicByInspection) {
    ShuntBench b;
    b.SetupShunts();
    EXPECT_EQ(UICisDotOpbyInspection(b.ckt), 1);
    b.ckt->CKTflags |= CKTF_NOOPITER;  // stepgmin
    EXPECT_EQ(UICisDotOpbyInspection(b.ckt), 0);
    b.ckt->CKTflags = 0;
    for (sCKTnode* n = b.ckt->CKTnodes; n; n = n->next)
        if (n->number == b.a) {
            n->flags |= NODE_HAS_IC;
            n->ic = 1.0;
        }
    EXPECT_EQ(UICisDotOpbyInspection(b.ckt), 0);
}

// Many sources on one node: their additions pass through a small cache that must flush
// mid-load, with and without the lock, and lose nothing.
TEST(StampCache, OverflowingLoadFlushesAndLosesNothing) {
    const int saved = StampCacheSize, savedThreads = NloadThreads;
    StampCacheSize = 16;  // raised to the minimum of 144
    for (int threads : {1, 2}) {
        NloadThreads = threads;
        DevBench b;
        CreateThreadState(0);
        CreateThreadState(1);
        EXPECT_EQ(QZthreadState[0].size, kMinStampCacheSize);
        sGENmodel* m = b.Model(DEV_ISRC, "I");
        for (int i = 0; i < 500; i++) {
            std::string name = "i" + std::to_string(i);
            DevBench::Set(b.Inst(m, name.c_str(), "a", "b"), "dc", 1e-3);
        }
        b.Setup();
        b.Load();
        EXPECT_NEAR(b.rhs[b.Node("a")], -0.5, 1e-12) << threads;
        EXPECT_NEAR(b.rhs[b.Node("b")], 0.5, 1e-12) << threads;
        EXPECT_EQ(QZthreadState[0].fill, 0);
        EXPECT_EQ(Stamping, 0);
    }
    StampCacheSize = saved;
    NloadThreads = savedThreads;
}

}  // namespace
}  // namespace SPICE_NS
