// Small circuits solved from the families' stamps: the sign conventions of the sources and
// the resistor must agree for the node voltages and branch currents to come out right.
#include "devbench.h"

#include "spice/dev/isrc/isrcdefs.h"
#include "spice/dev/res/resdefs.h"
#include "spice/dev/vsrc/vsrcdefs.h"

namespace SPICE_NS {
namespace {

// Loads, factors and solves; the solution is left in rhs and copied to rhsOld.
void Solve(DevBench& b) {
    b.Load();
    ASSERT_EQ(spOrderAndFactor(b.matrix, b.rhs.data(), 1e-3, 1e-13, 1), 0);
    spSolve(b.matrix, b.rhs.data());
    b.rhs[0] = 0.0;
    b.rhsOld = b.rhs;
    b.ckt->CKTrhsOld = b.rhsOld.data();
}

TEST(Circuits, DividerDrivenByABranchSource) {
    DevBench b;
    sGENmodel* r = b.Model(DEV_RES, "R");
    sGENmodel* v = b.Model(DEV_VSRC, "V");
    DevBench::Set(b.Inst(r, "r1", "in", "mid"), "resistance", 1000.0);
    DevBench::Set(b.Inst(r, "r2", "mid", "0"), "resistance", 3000.0);
    auto* v1 = b.Inst(v, "v1", "in", "0");
    DevBench::Set(v1, "dc", 8.0);
    b.Setup();
    Solve(b);
    EXPECT_NEAR(b.rhs[b.Node("in")], 8.0, 1e-12);
    EXPECT_NEAR(b.rhs[b.Node("mid")], 6.0, 1e-12);
    // 2 mA leave the source at n+: through the source from n+ to n- it is -2 mA.
    EXPECT_NEAR(VSRCcurrent(b.ckt, v1), -2e-3, 1e-15);
}

TEST(Circuits, NortonSourceMatchesItsTheveninForm) {
    for (bool norton : {true, false}) {
        DevBench b;
        sGENmodel* r = b.Model(DEV_RES, "R");
        sGENmodel* v = b.Model(DEV_VSRC, "V");
        DevBench::Set(b.Inst(r, "rl", "a", "0"), "resistance", 4.0);
        auto* v1 = b.Inst(v, "v1", "a", "0");
        DevBench::Set(v1, "dc", 5.0);
        DevBench::Set(v1, "rser", 1.0);
        if (!norton) VSRCfindBr(b.ckt, v, "v1");  // someone needs the branch
        b.Setup();
        Solve(b);
        EXPECT_NEAR(b.rhs[b.Node("a")], 4.0, 1e-12) << norton;
        EXPECT_NEAR(VSRCcurrent(b.ckt, v1), -1.0, 1e-12) << norton;
    }
}

TEST(Circuits, CurrentSourceIntoAResistor) {
    DevBench b;
    sGENmodel* r = b.Model(DEV_RES, "R");
    sGENmodel* i = b.Model(DEV_ISRC, "I");
    auto* r1 = b.Inst(r, "r1", "a", "0");
    DevBench::Set(r1, "resistance", 1000.0);
    DevBench::Set(b.Inst(i, "i1", "a", "0"), "dc", 1e-3);
    b.Setup();
    Solve(b);
    // The source draws 1 mA out of a (from n+ through itself to n-), which the resistor
    // must bring back from ground: V(a) is negative.
    EXPECT_NEAR(b.rhs[b.Node("a")], -1.0, 1e-12);
    EXPECT_NEAR(REScurrent(b.ckt, r1), -1e-3, 1e-15);
}

}  // namespace
}  // namespace SPICE_NS
