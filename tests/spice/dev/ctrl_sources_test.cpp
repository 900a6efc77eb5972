// The controlled sources E, G, F and H: their stamps solved in small circuits, the table and
// square-law forms, the Thevenin limits, source-stepping scaling and the card errors.
#include "devbench.h"

#include "spice/ckt/tskdefs.h"
#include "spice/dev/cccs/cccsdefs.h"
#include "spice/dev/ccvs/ccvsdefs.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/res/resdefs.h"
#include "spice/dev/vccs/vccsdefs.h"
#include "spice/dev/vcvs/vcvsdefs.h"
#include "spice/dev/vsrc/vsrcdefs.h"

#include <cmath>

namespace SPICE_NS {
namespace {

// Loads, factors and solves; the solution is left in rhs and copied to rhsOld.
void Solve(DevBench& b) {
    b.Load();
    // A fatal assertion leaves only this helper, not the test that called it, so after a failed
    // factorization the test runs on and its later checks fail too. The factors replace the stamps
    // in b.matrix, which is why the tests call Load again before they read matrix elements.
    ASSERT_EQ(spOrderAndFactor(b.matrix, b.rhs.data(), 1e-3, 1e-13, 1), 0);
    spSolve(b.matrix, b.rhs.data());
    // Entry 0 is ground. It must be zero before the vector becomes the old solution, because
    // devices with a terminal on ground take that voltage from the same array.
    b.rhs[0] = 0.0;
    b.rhsOld = b.rhs;
    // CKTrhsOld is a raw pointer into the vector's storage. The assignment above may reallocate
    // that storage, so the pointer is taken afresh after each copy.
    b.ckt->CKTrhsOld = b.rhsOld.data();
}

// Newton iterations on the loads until the solution settles (table and square-law forms).
void SolveNonlinear(DevBench& b) {
    for (int k = 0; k < 50; k++) {
        // Solve overwrites rhsOld, so the previous iterate has to be copied first. The first pass
        // compares with whatever rhsOld held on entry, so convergence normally takes at least two
        // passes: one to arrive and one to see that nothing moves.
        std::vector<Real> before = b.rhsOld;
        Solve(b);
        Real change = 0.0;
        for (size_t i = 0; i < before.size(); i++)
            change = std::max(change, std::fabs(b.rhsOld[i] - before[i]));
        // The test is absolute and covers each entry of the solution, node voltages and branch
        // currents alike. Piecewise linear tables settle exactly once the right segment is found,
        // so such a tight bound can be met.
        if (change < 1e-12) return;
    }
    // This records a failure without stopping the test, so the checks that follow still run on the
    // last iterate.
    ADD_FAILURE() << "no convergence";
}

// A four-terminal instance: n+, n-, nc+, nc-.
sGENinstance* Inst4(DevBench& b, sGENmodel* m, const char* name, const char* p, const char* n,
                    const char* cp, const char* cn) {
    // Inst binds terminals 1 and 2; the two control terminals are bound below by finding the list
    // nodes with the matching numbers.
    sGENinstance* inst = b.Inst(m, name, p, n);
    const int c1 = b.Node(cp), c2 = b.Node(cn);
    for (sCKTnode* nd = b.ckt->CKTnodes; nd; nd = nd->next) {
        // The two tests are independent rather than an if and else, so one node can serve as both
        // nc+ and nc-.
        if (nd->number == c1) CKTbindNode(inst, 3, nd, nullptr);
        if (nd->number == c2) CKTbindNode(inst, 4, nd, nullptr);
    }
    return inst;
}

// Hands over the controlling source by name only. The source need not exist yet: the name is
// resolved in Setup, which is where an unknown name is reported, and one test below names h1
// before creating it.
void SetControl(sGENinstance* inst, const char* name) {
    const int type = inst->GENmodPtr->GENmodType;
    uIFvalue v{};
    // The parameter value takes a writable char pointer, so the literal is duplicated rather than
    // passed itself.
    v.sValue = static_cast<char*>(AddTrash(strdup(name)));
    ASSERT_EQ(DEVices[type]->param(DevBench::Id(type, "control"), &v, inst), OK);
}

// Takes the first resistor model if the circuit has one and creates it otherwise, so the resistors
// of a bench hang on a single model.
sGENinstance* Resistor(DevBench& b, const char* name, const char* p, const char* n, Real r) {
    sGENmodel* m = b.ckt->CKThead[DEV_RES] ? b.ckt->CKThead[DEV_RES] : b.Model(DEV_RES, "R");
    sGENinstance* i = b.Inst(m, name, p, n);
    DevBench::Set(i, "resistance", r);
    return i;
}

sGENinstance* Vsource(DevBench& b, const char* name, const char* p, const char* n, Real dc) {
    sGENmodel* m =
        b.ckt->CKThead[DEV_VSRC] ? b.ckt->CKThead[DEV_VSRC] : b.Model(DEV_VSRC, "V");
    sGENinstance* i = b.Inst(m, name, p, n);
    DevBench::Set(i, "dc", dc);
    return i;
}

// The sensing loop of the F and H tests: 1 V through 1k into a 0 V source, 1 mA flowing
// through vsense from n+ to n-.
void SensingLoop(DevBench& b) {
    // Since vsense holds node s at 0 V, r1 sees the full 1 V and carries 1 V / 1000 ohm = 1 mA.
    // Node in stays at 1 V and doubles as the control node of E and G sources in later tests.
    Vsource(b, "v1", "in", "0", 1.0);
    Resistor(b, "r1", "in", "s", 1000.0);
    Vsource(b, "vsense", "s", "0", 0.0);
}

TEST(ControlledSources, EAmplifierOfGainTen) {
    DevBench b;
    Vsource(b, "v1", "1", "0", 0.5);
    Resistor(b, "rl", "2", "0", 1000.0);
    sGENinstance* e = Inst4(b, b.Model(DEV_VCVS, "E"), "e1", "2", "0", "1", "0");
    ASSERT_EQ(DevBench::Set(e, "gain", 10.0), OK);
    b.Setup();
    Solve(b);
    EXPECT_NEAR(b.rhs[b.Node("2")], 5.0, 1e-12);
    // 5 mA leave the source at n+ into the load: -5 mA from n+ through the source.
    EXPECT_NEAR(VCVScurrent(b.ckt, e), -5e-3, 1e-15);
    EXPECT_NEAR(VCVSvoltage(b.ckt, e), 5.0, 1e-12);

    b.Load();  // the stamps themselves, before factoring
    // The branch row states V(2) - 10 V(1) = 0, which gives the +1 and -10 below, and the branch
    // column adds the source current to the current sum of node 2. The branch number exists only
    // after Setup.
    const int br = static_cast<sVCVSinstance*>(e)->VCVSbranch;
    const int n1 = b.Node("1"), n2 = b.Node("2");
    EXPECT_EQ(b.M(n2, br), 1.0);
    EXPECT_EQ(b.M(br, n2), 1.0);
    EXPECT_EQ(b.M(br, n1), -10.0);
    EXPECT_FALSE(b.Has(br, br));  // no Thevenin limit asked for

    // AC: the same unit stamps and -gain on the control column, no gain factor.
    b.ckt->CKTgainFact = 0.5;
    b.AcLoad();
    // Had the factor of 0.5 been applied, this entry would read -5.
    EXPECT_EQ(b.M(br, n1), -10.0);
    EXPECT_EQ(b.Mi(br, n1), 0.0);
}

TEST(ControlledSources, GTransconductorIntoAResistor) {
    DevBench b;
    Vsource(b, "v1", "1", "0", 2.0);
    Resistor(b, "r2", "2", "0", 1000.0);
    sGENinstance* g = Inst4(b, b.Model(DEV_VCCS, "G"), "g1", "2", "0", "1", "0");
    ASSERT_EQ(DevBench::Set(g, "gain", 1e-3), OK);
    b.Setup();
    Solve(b);
    // 2 mA flow from node 2 through the source to ground; the resistor brings them back.
    EXPECT_NEAR(b.rhs[b.Node("2")], -2.0, 1e-12);
    EXPECT_NEAR(VCCScurrentSense(b.ckt, g), 2e-3, 1e-15);
    EXPECT_NEAR(VCCScurrent(b.ckt, g), 2e-3, 1e-15);
    b.Load();
    EXPECT_EQ(b.M(b.Node("2"), b.Node("1")), 1e-3);

    // The AC current is the transconductance times the complex control voltage.
    b.irhs[b.Node("1")] = 1.0;
    // Only the imaginary part of the control voltage is written above; the real part is still the
    // 2 V of the solved circuit. So the current is 1e-3 x (2 + 1j) = 2 mA + 1j mA.
    sIFcomplex i = VCCScplxCurrent(b.ckt, g);
    EXPECT_NEAR(i.real, 2e-3, 1e-15);
    EXPECT_NEAR(i.imag, 1e-3, 1e-15);
}

TEST(ControlledSources, FAndHSenseAZeroVoltSource) {
    struct Case {
        int type;
        Real gain;
        Real vout;  // with a 100 ohm load
    };
    // F: 10 mA leave node out through the source. H: 1k x 1 mA across the output.
    for (Case c : {Case{DEV_CCCS, 10.0, -1.0}, Case{DEV_CCVS, 1000.0, 1.0}}) {
        DevBench b;
        SensingLoop(b);
        Resistor(b, "rout", "out", "0", 100.0);
        sGENinstance* x = b.Inst(b.Model(c.type, c.type == DEV_CCCS ? "F" : "H"), "x1", "out",
                                 "0");
        SetControl(x, "vsense");
        ASSERT_EQ(DevBench::Set(x, "gain", c.gain), OK);
        b.Setup();
        Solve(b);
        EXPECT_NEAR(b.rhs[b.Node("out")], c.vout, 1e-12) << c.type;
        if (c.type == DEV_CCCS) {
            // The gain of 10 times 1 mA flows from n+ to n- through the source, hence the positive
            // sign here while V(out) is 10 mA x 100 ohm = 1 V below ground.
            EXPECT_NEAR(CCCScurrentSense(b.ckt, x), 10e-3, 1e-15);
            EXPECT_NEAR(CCCSvoltage(b.ckt, x), -1.0, 1e-12);
        } else {
            // The 1 V output pushes 10 mA through the 100 ohm load. That current leaves the source
            // at n+, so counted from n+ to n- through the source it is negative.
            EXPECT_NEAR(CCVScurrentSense(b.ckt, x), -10e-3, 1e-15);
        }
    }
}

TEST(ControlledSources, HControlsAnotherH) {
    DevBench b;
    SensingLoop(b);
    sGENmodel* hm = b.Model(DEV_CCVS, "H");
    // h2 is created before the source that controls it. Both hang on one model, so setup has to
    // give h1 its branch whichever of the two instances it reaches first.
    sGENinstance* h2 = b.Inst(hm, "h2", "o2", "0");
    SetControl(h2, "h1");
    DevBench::Set(h2, "gain", 2.0);
    sGENinstance* h1 = b.Inst(hm, "h1", "o1", "0");
    SetControl(h1, "vsense");
    DevBench::Set(h1, "gain", 1000.0);
    Resistor(b, "r1l", "o1", "0", 500.0);
    Resistor(b, "r2l", "o2", "0", 1.0);
    b.Setup();
    Solve(b);
    EXPECT_NEAR(b.rhs[b.Node("o1")], 1.0, 1e-12);
    // I(h1) = -2 mA (it drives 2 mA into the 500 ohm load), so V(o2) = 2 x -2 mA.
    EXPECT_NEAR(b.rhs[b.Node("o2")], -4e-3, 1e-12);
}

TEST(ControlledSources, AnRserSourceThatControlsAnFKeepsItsBranch) {
    DevBench b;
    sGENinstance* v = Vsource(b, "vs", "a", "0", 1.0);
    DevBench::Set(v, "rser", 1.0);
    Resistor(b, "ra", "a", "0", 1.0);
    sGENinstance* f = b.Inst(b.Model(DEV_CCCS, "F"), "f1", "o", "0");
    SetControl(f, "vs");
    DevBench::Set(f, "gain", 1.0);
    Resistor(b, "ro", "o", "0", 1.0);
    b.Setup();
    // An F source stamps its gain on the branch column of its controlling source. A voltage source
    // with series resistance must therefore not be folded into its Norton form, which has no such
    // branch, once something senses its current.
    EXPECT_FALSE(static_cast<sVSRCinstance*>(v)->norton());
    Solve(b);
    // 1 V over 1 + 1 ohm: I(vs) = -0.5 A, which the F source mirrors out of node o.
    EXPECT_NEAR(b.rhs[b.Node("o")], 0.5, 1e-12);
}

TEST(ControlledSources, GminCurrentsShuntTheOutputsOfFAndG) {
    DevBench b;
    b.ckt->CKTflags |= CKTF_GMINCURRENTS;
    // A gmin of 1e-3 S is as large as the conductance of the 1k loads, so the shunt changes the
    // voltages by large fractions instead of disappearing below the tolerances.
    b.ckt->CKTgmin = 1e-3;
    SensingLoop(b);
    sGENinstance* f = b.Inst(b.Model(DEV_CCCS, "F"), "f1", "fo", "0");
    SetControl(f, "vsense");
    DevBench::Set(f, "gain", 1.0);
    Resistor(b, "rf", "fo", "0", 1000.0);
    sGENinstance* g = Inst4(b, b.Model(DEV_VCCS, "G"), "g1", "go", "gm", "in", "0");
    DevBench::Set(g, "gain", 1e-3);
    Resistor(b, "rg", "go", "0", 1000.0);
    Resistor(b, "rgm", "gm", "0", 1000.0);
    b.Setup();
    Solve(b);
    // F: 1 mA out of fo into 1k || 1k (the gmin shunt).
    EXPECT_NEAR(b.rhs[b.Node("fo")], -0.5, 1e-12);
    // The reported current includes the shunt: 1 mA + gmin x V(fo).
    EXPECT_NEAR(CCCScurrentSense(b.ckt, f), 1e-3 - 0.5e-3, 1e-15);
    // G: 1 mA from go to gm with a 1k shunt across and 1k to ground on each side.
    const Real vgo = b.rhs[b.Node("go")], vgm = b.rhs[b.Node("gm")];
    // The current that leaves go enters gm, and both nodes have equal loads to ground, so the two
    // voltages are opposite.
    EXPECT_NEAR(vgo, -vgm, 1e-12);
    // With vgm = -vgo the equation becomes 3e-3 x vgo = -1e-3, hence -1/3 V.
    EXPECT_NEAR(vgo, -1.0 / 3.0, 1e-12);  // vgo/1k + gmin (vgo - vgm) = -1 mA
    // The shunt carries 1e-3 x (-2/3) A, which leaves 1/3 mA in total: just what each 1k load
    // carries at 1/3 V.
    EXPECT_NEAR(VCCScurrentSense(b.ckt, g), 1e-3 + 1e-3 * (vgo - vgm), 1e-15);
    b.AcLoad();
    // Neither control node is an output node and both resistors go to ground, so this element
    // holds the shunt alone.
    EXPECT_NEAR(b.M(b.Node("go"), b.Node("gm")), -1e-3, 1e-15);
}

TEST(ControlledSources, GainScalingFollowsTheSourceFactor) {
    DevBench b;
    SensingLoop(b);
    sGENinstance* f = b.Inst(b.Model(DEV_CCCS, "F"), "f1", "out", "0");
    SetControl(f, "vsense");
    DevBench::Set(f, "gain", 10.0);
    sGENmodel* eModel = b.Model(DEV_VCVS, "E");  // one model for both E instances
    sGENinstance* e = Inst4(b, eModel, "e1", "eo", "0", "in", "0");
    DevBench::Set(e, "gain", 10.0);
    sGENinstance* et = Inst4(b, eModel, "et", "to", "0", "in", "0");
    // The slope is (20 + 20) / (10 + 10) = 2. The table is one straight line from -10 V to 10 V,
    // so the slope does not depend on the control voltage at which the load happens.
    DevBench::SetVec(et, "table", {-10.0, -20.0, 10.0, 20.0});
    sGENinstance* g = Inst4(b, b.Model(DEV_VCCS, "G"), "g1", "go", "0", "in", "0");
    DevBench::Set(g, "gain", 10.0);
    b.Setup();
    // Only a load follows, with no solve: the stamps are compared directly, 10 x 0.3 = 3 for the
    // three gain forms, negative in the branch row of E.
    b.ckt->CKTgainFact = 0.3;
    b.Load();
    const int cb = static_cast<sCCCSinstance*>(f)->CCCScontBranch;
    const int in = b.Node("in");
    EXPECT_NEAR(b.M(b.Node("out"), cb), 3.0, 1e-15);
    EXPECT_NEAR(b.M(static_cast<sVCVSinstance*>(e)->VCVSbranch, in), -3.0, 1e-15);
    EXPECT_NEAR(b.M(b.Node("go"), in), 3.0, 1e-15);
    // The table's slope is not scaled.
    EXPECT_NEAR(b.M(static_cast<sVCVSinstance*>(et)->VCVSbranch, in), -2.0, 1e-15);
}

TEST(ControlledSources, TheveninLimitsOnTheBranchDiagonal) {
    struct Case {
        Real thev, floatThev;
        const char* neg;  // output n- node
        Real diag;        // expected (br, br); NaN: no element
    };
    const Real none = std::numeric_limits<Real>::quiet_NaN();
    // The fourth row shows that the floating limit takes the place of the ordinary one, giving 2
    // and not the sum of 3.
    const Case cases[] = {
        {1.0, 0.0, "0", -1.0},
        {1.0, 0.0, "m", -1.0},
        {1.0, 2.0, "0", -1.0},  // floatthevlim needs both outputs off ground
        {1.0, 2.0, "m", -2.0},
        {0.0, 2.0, "0", none},
        {0.0, 0.0, "m", none},
    };
    for (const Case& c : cases)
        for (int type : {DEV_VCVS, DEV_CCVS}) {
            // The limits are globals. They are set before Setup, which creates the diagonal
            // element or leaves it out, and cleared after the loop so that later tests do not
            // inherit them.
            TheveninLimit = c.thev;
            FloatTheveninLimit = c.floatThev;
            DevBench b;
            SensingLoop(b);
            // Ties node m to ground, so a source with its n- on m has a return path.
            Resistor(b, "rm", "m", "0", 1.0);
            sGENinstance* x;
            int br;
            if (type == DEV_VCVS) {
                x = Inst4(b, b.Model(DEV_VCVS, "E"), "x1", "o", c.neg, "in", "0");
                DevBench::Set(x, "gain", 1.0);
                b.Setup();
                br = static_cast<sVCVSinstance*>(x)->VCVSbranch;
            } else {
                x = b.Inst(b.Model(DEV_CCVS, "H"), "x1", "o", c.neg);
                SetControl(x, "vsense");
                DevBench::Set(x, "gain", 1.0);
                b.Setup();
                br = static_cast<sCCVSinstance*>(x)->CCVSbranch;
            }
            b.Load();
            const std::string what = std::to_string(type) + " " + std::to_string(c.thev) +
                                     " " + std::to_string(c.floatThev) + " " + c.neg;
            // NaN compares unequal to everything, itself included, so the marker for a missing
            // element has to be tested with isnan.
            if (std::isnan(c.diag)) {
                EXPECT_FALSE(b.Has(br, br)) << what;
            } else {
                // A diagonal of -1 makes the branch row V(o) - V(n-) - control - 1 x I = 0.
                // Delivered current counts as negative I, so the output drops by 1 V per ampere,
                // like a series resistance of 1 ohm.
                EXPECT_EQ(b.M(br, br), c.diag) << what;
            }
        }
    TheveninLimit = FloatTheveninLimit = 0.0;
}

TEST(ControlledSources, LookupTableInterpolatesAndHoldsItsEnds) {
    // Four x, y pairs: (0, 1), (1, 3), (2, 3) and (4, -1). LookupTable takes the count of numbers,
    // 8, not of pairs. At x = 3 the last segment has slope -4 / 2 = -2 and gives 3 - 2 x 1 = 1.
    Real t[] = {0.0, 1.0, 1.0, 3.0, 2.0, 3.0, 4.0, -1.0};
    struct Case {
        Real x, y, slope;
    };
    // The end points 0 and 4 themselves already count as outside: the value is the end value and
    // the slope is 0.
    const Case cases[] = {
        {-5.0, 1.0, 0.0}, {0.0, 1.0, 0.0}, {0.5, 2.0, 2.0}, {1.5, 3.0, 0.0},
        {3.0, 1.0, -2.0}, {0.25, 1.5, 2.0}, {4.0, -1.0, 0.0}, {9.0, -1.0, 0.0},
    };
    Real* cursor = t;
    for (const Case& c : cases) {  // the cursor walks both ways between the lookups
        // No case expects 99, so a lookup that leaves the slope unwritten is caught, also where
        // the expected slope is 0.
        Real slope = 99.0;
        EXPECT_DOUBLE_EQ(LookupTable(t, 8, &cursor, c.x, &slope), c.y) << c.x;
        EXPECT_DOUBLE_EQ(slope, c.slope) << c.x;
        // The cursor marks the pair that starts a segment. The last segment starts at t + 4; from
        // t + 6 the next pair would lie beyond the eight numbers.
        EXPECT_TRUE(cursor >= t && cursor <= t + 4) << c.x;
    }
}

TEST(ControlledSources, ETableBeyondItsEndsIsFlatAndHasNoACGain) {
    DevBench b;
    Vsource(b, "v1", "1", "0", 5.0);
    Resistor(b, "rl", "2", "0", 1000.0);
    sGENinstance* e = Inst4(b, b.Model(DEV_VCVS, "E"), "e1", "2", "0", "1", "0");
    ASSERT_EQ(DevBench::SetVec(e, "table", {0.0, 0.0, 1.0, 2.0, 2.0, 3.0}), OK);
    // The answer is already available before Setup, from the table alone.
    EXPECT_TRUE(VCVSnonlinear(b.ckt->CKThead[DEV_VCVS]));
    b.Setup();
    SolveNonlinear(b);
    EXPECT_NEAR(b.rhs[b.Node("2")], 3.0, 1e-12);
    // The AC gain is the table's slope at the operating point, so the iterations must come first.
    // The 5 V control lies past the last x of 2, where the output is held at 3 V.
    b.AcLoad();
    EXPECT_EQ(b.M(static_cast<sVCVSinstance*>(e)->VCVSbranch, b.Node("1")), 0.0);

    // Inside the table the output follows the segment.
    b.rhsOld[b.Node("1")] = 1.5;
    // v1 is the only voltage source, so it is the first instance of the first model. Setup is not
    // repeated; the next load picks up the new value. At 1.5 V the segment from (1, 2) to (2, 3)
    // gives 2 + 1 x 0.5 = 2.5 V.
    DevBench::Set(b.ckt->CKThead[DEV_VSRC]->GENinstances, "dc", 1.5);
    SolveNonlinear(b);
    EXPECT_NEAR(b.rhs[b.Node("2")], 2.5, 1e-12);
    b.AcLoad();
    EXPECT_EQ(b.M(static_cast<sVCVSinstance*>(e)->VCVSbranch, b.Node("1")), -1.0);
}

TEST(ControlledSources, GSquareLawAndTable) {
    struct Case {
        int dir;
        Real vc, current, slope;
    };
    // With dir 1 the source conducts above vto: at 1.5 V the current is 2 x (1.5 - 0.5)^2 = 2 A
    // and the slope 2 x 2 x 1 = 4. With dir -1 it conducts below vto with the current reversed: at
    // -0.5 V it is -2 A, and the slope is still +4. At vto itself both are off.
    const Case cases[] = {
        {1, 0.0, 0.0, 0.0},   {1, 0.5, 0.0, 0.0},   {1, 1.5, 2.0, 4.0},
        {-1, 1.5, 0.0, 0.0},  {-1, 0.5, 0.0, 0.0},  {-1, -0.5, -2.0, 4.0},
    };
    for (const Case& c : cases) {
        DevBench b;
        Vsource(b, "v1", "1", "0", c.vc);
        Resistor(b, "r2", "2", "0", 1.0);
        sGENinstance* g = Inst4(b, b.Model(DEV_VCCS, "G"), "g1", "2", "0", "1", "0");
        DevBench::SetFlag(g, "dir", c.dir);
        DevBench::Set(g, "vto", 0.5);
        DevBench::Set(g, "gain", 2.0);
        // This table is 5 A everywhere, so any use of it would show at once against expected
        // currents of 0 and 2 A in size.
        DevBench::SetVec(g, "table", {0.0, 5.0, 1.0, 5.0});  // ignored by the square law
        EXPECT_TRUE(VCCSnonlinear(b.ckt->CKThead[DEV_VCCS]));
        b.Setup();
        SolveNonlinear(b);
        const std::string what = std::to_string(c.dir) + " " + std::to_string(c.vc);
        EXPECT_NEAR(VCCScurrentSense(b.ckt, g), c.current, 1e-12) << what;
        // After a load VCCSgain holds the slope at the present control voltage, not the gain of 2
        // set above.
        EXPECT_NEAR(static_cast<sVCCSinstance*>(g)->VCCSgain, c.slope, 1e-12) << what;
        EXPECT_NEAR(b.rhs[b.Node("2")], -c.current, 1e-12) << what;
    }

    DevBench b;
    Vsource(b, "v1", "1", "0", 0.5);
    Resistor(b, "r2", "2", "0", 1.0);
    sGENinstance* g = Inst4(b, b.Model(DEV_VCCS, "G"), "g1", "2", "0", "1", "0");
    // Without dir the table drives the source and no gain is needed. At 0.5 V it gives 1 + 2 x 0.5
    // = 2 A, which pulls node 2 to -2 V over 1 ohm.
    DevBench::SetVec(g, "table", {0.0, 1.0, 1.0, 3.0});
    b.Setup();
    SolveNonlinear(b);
    EXPECT_NEAR(VCCScurrentSense(b.ckt, g), 2.0, 1e-12);
    EXPECT_NEAR(b.rhs[b.Node("2")], -2.0, 1e-12);
}

TEST(ControlledSources, UicObjectsToSourcesThatDriveAtZeroControl) {
    DevBench b;
    sGENinstance* e = Inst4(b, b.Model(DEV_VCVS, "E"), "e1", "2", "0", "1", "0");
    // The table has no point at x = 0, so the check must interpolate: halfway between -1 and 1 the
    // output is 0 and the source is accepted.
    DevBench::SetVec(e, "table", {-1.0, -1.0, 1.0, 1.0});
    sGENinstance* g = Inst4(b, b.Model(DEV_VCCS, "G"), "g1", "2", "0", "1", "0");
    DevBench::Set(g, "gain", 1.0);
    EXPECT_EQ(VCVSdevsNotOKwithUIC(b.ckt->CKThead[DEV_VCVS], b.ckt), 0);
    EXPECT_EQ(VCCSdevsNotOKwithUIC(b.ckt->CKThead[DEV_VCCS], b.ckt), 0);
    // Replaces the first table. At zero control this one gives 0.5 V, and the table given to g
    // below gives 0.75 A in spite of its plain gain, so both sources are now refused.
    DevBench::SetVec(e, "table", {-1.0, 0.0, 1.0, 1.0});
    DevBench::SetVec(g, "table", {-1.0, 0.5, 1.0, 1.0});
    EXPECT_EQ(VCVSdevsNotOKwithUIC(b.ckt->CKThead[DEV_VCVS], b.ckt), 1);
    EXPECT_EQ(VCCSdevsNotOKwithUIC(b.ckt->CKThead[DEV_VCCS], b.ckt), 1);
}

TEST(ControlledSources, ParameterTables) {
    const char* eKeys[] = {"gain", "laplace", "method", "nfft", "window",
                           "mtol", "impulse", "table",  "ic",   "cache"};
    const char* gKeys[] = {"gain", "laplace", "method", "nfft", "window", "impulse",
                           "mtol", "table",   "ic",     "cache", "vto",   "dir"};
    // The counts are asserted fatally first, so the loops below cannot index past a shorter table.
    ASSERT_EQ(VCVSinfo.numInstanceParms, 10);
    ASSERT_EQ(VCCSinfo.numInstanceParms, 12);
    for (int i = 0; i < 10; i++) EXPECT_STREQ(VCVSinfo.instanceParms[i].keyword, eKeys[i]);
    for (int i = 0; i < 12; i++) EXPECT_STREQ(VCCSinfo.instanceParms[i].keyword, gKeys[i]);
    EXPECT_EQ(VCVSvariableTypeIsValid("window"), 1);
    EXPECT_EQ(VCVSvariableTypeIsValid("Window"), 0);  // case matters
    EXPECT_EQ(VCVSvariableTypeIsValid("dir"), 0);
    EXPECT_EQ(VCCSvariableTypeIsValid("dir"), 1);
    EXPECT_EQ(VCCSvariableTypeIsValid("control"), 0);
    EXPECT_EQ(CCCSinfo.numInstanceParms, 2);
    EXPECT_EQ(CCVSinfo.numInstanceParms, 2);
    // The parameter id is not its index: control has id 2 but sits at index 1 of the table.
    EXPECT_EQ(DevBench::Id(DEV_CCVS, "control"), 2);
    EXPECT_EQ(CCVSinfo.instanceParms[1].dataType, IF_INSTANCE);

    // "ic" and unknown ids are refused; "nfft" is rounded to a transform size.
    DevBench b;
    sGENinstance* e = Inst4(b, b.Model(DEV_VCVS, "E"), "e1", "2", "0", "1", "0");
    sGENinstance* g = Inst4(b, b.Model(DEV_VCCS, "G"), "g1", "2", "0", "1", "0");
    uIFvalue v{};
    v.rValue = 1.0;
    EXPECT_EQ(VCVSparam(7, &v, e), E_BADPARM);
    EXPECT_EQ(VCVSparam(99, &v, e), E_BADPARM);
    EXPECT_EQ(VCCSparam(2, &v, g), E_BADPARM);
    EXPECT_EQ(CCCSparam(3, &v, e), E_BADPARM);
    v.iValue = 1000;
    EXPECT_EQ(VCVSparam(11, &v, e), OK);
    EXPECT_EQ(static_cast<sVCVSinstance*>(e)->VCVSnfft, 1024);
    EXPECT_TRUE(static_cast<sVCVSinstance*>(e)->VCVSflags & VCVS_NFFT_GIVEN);
}

TEST(ControlledSources, CardErrors) {
    struct Case {
        const char* what;
        std::function<void(DevBench&)> build;
        const char* message;
    };
    // The messages spell the failing instance in upper case, F1 for f1, but give the name of the
    // controlling source as it was written.
    const Case cases[] = {
        {"F without gain",
         [](DevBench& b) {
             SensingLoop(b);
             SetControl(b.Inst(b.Model(DEV_CCCS, "F"), "f1", "o", "0"), "vsense");
         },
         "F1: Missing gain value"},
        {"F controlled by a resistor",
         [](DevBench& b) {
             SensingLoop(b);
             sGENinstance* f = b.Inst(b.Model(DEV_CCCS, "F"), "f1", "o", "0");
             // r1 does exist in the circuit, but a resistor has no branch current to sense, so it
             // is reported just like a name that is absent.
             SetControl(f, "r1");
             DevBench::Set(f, "gain", 1.0);
         },
         "F1: Unknown controlling source r1"},
        {"F controlled by nothing",
         [](DevBench& b) {
             SensingLoop(b);
             sGENinstance* f = b.Inst(b.Model(DEV_CCCS, "F"), "f1", "o", "0");
             SetControl(f, "vnone");
             DevBench::Set(f, "gain", 1.0);
         },
         "F1: Unknown controlling source vnone"},
        {"H without gain",
         [](DevBench& b) {
             SensingLoop(b);
             SetControl(b.Inst(b.Model(DEV_CCVS, "H"), "h1", "o", "0"), "vsense");
         },
         "H1: Missing transresistance value"},
        {"E without gain",
         [](DevBench& b) { Inst4(b, b.Model(DEV_VCVS, "E"), "e1", "2", "0", "1", "0"); },
         "E1: Missing gain value"},
        {"G without gain",
         [](DevBench& b) { Inst4(b, b.Model(DEV_VCCS, "G"), "g1", "2", "0", "1", "0"); },
         "Missing value of transconductance for \"G1\""},
        {"square law without gain",
         [](DevBench& b) {
             sGENinstance* g = Inst4(b, b.Model(DEV_VCCS, "G"), "g1", "2", "0", "1", "0");
             DevBench::SetFlag(g, "dir", 1);
             // The table alone would make a gain unnecessary. Since dir selects the square law,
             // which needs its coefficient, the gain is still demanded.
             DevBench::SetVec(g, "table", {0.0, 0.0, 1.0, 1.0});
         },
         "Missing value of transconductance for \"G1\""},
    };
    for (const Case& c : cases) {
        DevBench b;
        // Building runs outside RunError, so the cards must be accepted one by one and the
        // expected error has to come from Setup.
        c.build(b);
        EXPECT_EQ(RunError([&] { b.Setup(); }), c.message) << c.what;
    }

    struct TableCase {
        int type;
        // An initializer_list does not own its numbers. Their arrays live as long as the tables
        // array because that is initialized directly with braces; copying these cases into a
        // container that outlives it would leave dangling lists.
        std::initializer_list<Real> numbers;
        const char* message;
    };
    // A single pair has its own message, while an empty list and odd counts share the other one.
    // Two pairs are the smallest table accepted.
    const TableCase tables[] = {
        {DEV_VCVS, {0.0, 1.0}, "E1: a table needs to be followed by at least two pairs of numbers"},
        {DEV_VCVS, {0.0, 1.0, 2.0}, "E1: a table needs to be followed by pairs of numbers"},
        {DEV_VCCS, {}, "E1: a table needs to be followed by pairs of numbers"},
        {DEV_VCCS, {0.0, 1.0, 2.0, 3.0, 4.0}, "E1: a table needs to be followed by pairs of numbers"},
        {DEV_VCVS, {0.0, 1.0, 2.0, 3.0}, "(no error)"},
    };
    for (const TableCase& t : tables) {
        DevBench b;
        sGENinstance* x = Inst4(b, b.Model(t.type, "X"), "e1", "2", "0", "1", "0");
        // Table errors are raised while the parameter is being set, so no Setup is needed here.
        EXPECT_EQ(RunError([&] { DevBench::SetVec(x, "table", t.numbers); }), t.message)
            << t.numbers.size();
    }
}

}  // namespace
}  // namespace SPICE_NS
