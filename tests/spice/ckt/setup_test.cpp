// Circuit setup on circuits built in memory: matrix elements, ground, .nodeset and .ic,
// topology messages through the device setups, and the removal of dangling devices.
#include "ckt_fixture.h"

#include "spice/ckt/devfamily.h"
#include "spice/dev/vsrc/vsrcdefs.h"
#include "spice/sparse/spmatrix.h"

namespace ckttest {
namespace {

// The tests build a circuit on the inherited ckt, set switches such as DoTopologyChecking, and
// only then call SetupLog, because CKTsetup reads the finished circuit and accepts one call per
// circuit.
class Setup : public CircuitTest {
protected:
    // Returns the generic instance; a test that needs the branch equation casts it to
    // sVSRCinstance.
    sGENinstance* Source(const char* name, const char* p, const char* n, Real volts) {
        sGENinstance* v = Element(DEV_VSRC, name, {p, n});
        uIFvalue value;
        value.rValue = volts;
        EXPECT_EQ(0, CKTparam(v, ParmId(DEV_VSRC, "dc"), &value));
        return v;
    }
    // The final 0 asks for a lookup only, so an absent element gives null instead of being created
    // by the question.
    bool HasElement(int row, int col) {
        return SMPfindElt(ckt->CKTmatrix, row, col, 0) != nullptr;
    }
    // Runs CKTsetup and returns what it logged. With a fatal pointer the caller judges the fatal
    // text; without one, any fatal text fails the test.
    std::string SetupLog(std::string* fatal = nullptr) {
        LogCapture log;
        std::string message = FatalText([&] { CKTsetup(ckt); });
        // Written even when setup finishes, so a reused string ends up "" and does not keep the
        // text of an earlier call.
        if (fatal) {
            *fatal = message;
        } else {
            EXPECT_EQ("", message);
        }
        return log.Text();
    }
};

TEST_F(Setup, DividerGetsTheElementsItsFamiliesAskFor) {
    auto* v1 = static_cast<sVSRCinstance*>(Source("v1", "in", "0", 1.0));
    auto* r1 = static_cast<sRESinstance*>(Resistor("r1", "in", "out", 1e3));
    Resistor("r2", "out", "0", 1e3);
    EXPECT_EQ("", SetupLog());

    const int in = Node("in")->number, out = Node("out")->number;
    // Read after setup, which is what gives the source its branch equation.
    const int br = v1->VSRCbranch;
    ASSERT_GT(br, out) << "the branch equation follows the nodes";
    EXPECT_EQ(SP_CURRENT, CKTnum2nod(ckt, br)->type);
    // Compares addresses, not values: the pointer the resistor keeps must be the very element the
    // matrix holds at (in, out).
    EXPECT_EQ(r1->RESposNegPtr, spGetElement(ckt->CKTmatrix, in, out));
    // The resistors account for the four in/out pairs, and the source couples its branch to in
    // both ways. Its other terminal is ground, which has no row of its own to check.
    for (auto [row, col] : {std::pair{in, in}, {in, out}, {out, in}, {out, out}, {in, br},
                            {br, in}})
        EXPECT_TRUE(HasElement(row, col)) << row << "," << col;
    EXPECT_FALSE(HasElement(br, out));
    // There are only three equations here, so this also shows that an index far outside the matrix
    // counts as absent.
    EXPECT_FALSE(HasElement(in, in + 100));

    ASSERT_NE(nullptr, ckt->CKTrhs);
    EXPECT_GE(CKTextEqCount(ckt), br);
    EXPECT_NE(nullptr, ckt->CKTstates[0]);
    // The state vectors run from 0 to CKTmaxOrder + 1, so the two checks cover both ends; with a
    // maximum order of 2 the last index would be 3.
    EXPECT_NE(nullptr, ckt->CKTstates[ckt->CKTmaxOrder + 1]);
}

TEST_F(Setup, RefusesACircuitWithoutGroundAndASecondSetup) {
    sGENmodel* m = CKTmodCrt(ckt, DEV_RES, Name("rmod"));
    sGENinstance* r = CKTcrtElt(ckt, m, Name("r1"));
    // Terminals are bound by hand, counted from 1, and neither goes to the ground node.
    CKTbindNode(r, 1, Node("a"), strdup("a"));
    CKTbindNode(r, 2, Node("b"), strdup("b"));
    std::string fatal;
    SetupLog(&fatal);
    EXPECT_EQ("This circuit does not have a conduction path to ground!\n"
              "   Please flag a node as ground.",
              fatal);
    // The first call ended in a fatal error but still counts as a setup, so this one is refused as
    // a repeat.
    SetupLog(&fatal);
    const std::string second = std::to_string(Build::ErrorNumber(3, 81));
    EXPECT_NE(std::string::npos, fatal.find("--- Internal Error " + second + " ---"));
}

TEST_F(Setup, NodesetsAndInitialConditions) {
    Resistor("r1", "a", "0", 1e3);
    Resistor("r2", "a", "b", 1e3);
    Resistor("r3", "b", "0", 1e3);
    CKTaddNodeSet(ckt, "a", 2.0);
    CKTaddNodeSet(ckt, "zz", 1.0);
    CKTaddIC(ckt, "a", 3.0);
    CKTaddIC(ckt, "b", 0.5);
    CKTaddIC(ckt, "b", 0.25);  // a later request for the node wins
    CKTaddDiffIC(ckt, "a", "b", 1.0);
    CKTaddDiffIC(ckt, "a", "nowhere", 2.0);
    std::string log = SetupLog();
    EXPECT_NE(std::string::npos,
              log.find("Unknown node in .nodeset card: \"zz\" -- ignoring\n"));
    EXPECT_NE(std::string::npos, log.find("Unknown node called in .ic V(a,nowhere)=2\n"));

    const int a = Node("a")->number, b = Node("b")->number;
    CKTic(ckt);
    EXPECT_EQ(3.0, ckt->CKTrhs[a]) << "the .ic overrides the .nodeset of the same node";
    EXPECT_EQ(0.25, ckt->CKTrhs[b]);
    EXPECT_TRUE(ckt->CKTflags & CKTF_HADNODESET);
    EXPECT_TRUE(GotNonZeroIC(ckt));

    // The Norton forms: 500 S to each .ic value, and 500 S across the differential one;
    // the differential request with an unknown node contributes nothing.
    spClear(ckt->CKTmatrix);
    // The loop includes the last equation because numbering starts at 1, with slot 0 for ground.
    // CKTic left 3.0 and 0.25 in this vector, and the loads add to what they find, so without
    // clearing the sums below would be off.
    for (int i = 0; i <= CKTextEqCount(ckt); i++) ckt->CKTrhs[i] = 0.0;
    LoadICnortons(ckt);
    // 500 from the node's own .ic plus 500 from V(a,b) gives 1000 on the diagonal; only the
    // differential request reaches the off-diagonal element.
    EXPECT_DOUBLE_EQ(1000.0, *spGetElement(ckt->CKTmatrix, a, a));
    EXPECT_DOUBLE_EQ(-500.0, *spGetElement(ckt->CKTmatrix, a, b));
    EXPECT_DOUBLE_EQ(1000.0, *spGetElement(ckt->CKTmatrix, b, b));
    EXPECT_DOUBLE_EQ(3.0 * 500 + 500, ckt->CKTrhs[a]);
    // The differential current enters a and leaves b: a gets 1500 + 500 = 2000, b gets 125 - 500 =
    // -375.
    EXPECT_DOUBLE_EQ(0.25 * 500 - 500, ckt->CKTrhs[b]);
}

TEST_F(Setup, ParallelSourcesStopTheRunNamingBoth) {
    // Instances are set up newest first, so vin registers before vref.
    Source("vref", "a", "0", 1.0);
    Source("vin", "a", "0", 2.0);
    Resistor("r1", "a", "0", 1e3);
    std::string fatal;
    SetupLog(&fatal);
    // The source that finds the node pair already taken is named first, hence VREF before VIN.
    EXPECT_EQ("Voltage source VREF and voltage source VIN are paralleled making an "
              "over-defined circuit matrix.\nYou will need to correct the circuit or add some "
              "series resistance.",
              fatal);
}

// v1 ties a to ground, v2 ties b to a, and v3, set up last, closes the loop from b to ground. The
// text of the analysis command decides whether that is fatal.
TEST_F(Setup, SourceLoopStopsATransientButNotALinearAc) {
    Source("v3", "b", "0", 1.0);
    Source("v2", "b", "a", 1.0);
    Source("v1", "a", "0", 1.0);
    Resistor("r1", "b", "0", 1e3);
    ckt->CKTanalysisCmd = strdup(".tran 1m");
    std::string fatal;
    SetupLog(&fatal);
    EXPECT_EQ("Voltage source V3 is in a loop involving voltage source V1 and other\nvoltage "
              "sources and/or inductors making an over-defined circuit matrix.\n\nYou will "
              "need to correct the circuit or add some series resistance.",
              fatal);

    // Setting up the same circuit again needs this flag cleared, or CKTsetup stops with its
    // internal error. The matrix of the failed attempt is dropped as well before the retry.
    CKTsetupCalled = false;
    std::free(ckt->CKTanalysisCmd);
    ckt->CKTanalysisCmd = strdup(".ac dec 10 1 1k");
    NIdestroy(ckt);
    // The instance list starts with the newest source, so this is the branch number of v1.
    static_cast<sVSRCinstance*>(ckt->CKThead[DEV_VSRC]->GENinstances)->VSRCbranch = 0;
    SetupLog(&fatal);
    EXPECT_EQ("", fatal);
}

TEST_F(Setup, FloatingNodesAreReportedInTheLog) {
    Resistor("r1", "a", "b", 1e3);
    Resistor("r2", "c", "0", 1e3);
    Resistor("r3", "c", "d", 1e3);
    Resistor("r4", "d", "0", 1e3);
    std::string log = SetupLog();
    EXPECT_NE(std::string::npos, log.find("WARNING: Node B is floating.\n\n")) << log;
    // a and b form an island joined by r1, yet it counts once, under B; c and d both reach ground.
    EXPECT_EQ(1, ckt->CKTfloatingNodes);
}

TEST_F(Setup, DanglingResistorIsRemovedWithTopologyCheckTwo) {
    Source("v1", "a", "0", 1.0);
    Resistor("r1", "a", "0", 1e3);
    Resistor("r2", "a", "b", 1e3);  // b has no other connection
    // The number of a and the node b are fetched before setup, since the removal rewrites b's
    // number.
    const int a = Node("a")->number;
    sCKTnode* b = Node("b");
    const int sizeBefore = 3;  // a, b and the branch of v1
    DoTopologyChecking = 2;
    std::string log = SetupLog();
    EXPECT_EQ("WARNING: Less than two connections to node B of instance R2:  Node and device "
              "optimized out.\n",
              log);
    int type = -1;
    sGENinstance* found = nullptr;
    EXPECT_EQ(Build::kExtended ? E_NOMOD : E_NODEV,
              CKTfndDev(ckt, &type, &found, "r2", nullptr, nullptr));
    EXPECT_EQ(a, b->number) << "the dangling node is merged into the other terminal";
    // The matrix shrinks from 3 to 2, while the external equation count checked below stays at 3,
    // so vectors sized by it still fit the branch number.
    EXPECT_EQ(sizeBefore - 1, ckt->CKTmatrix->Size);
    // Every external equation keeps its place in the solution vectors.
    for (sCKTnode* n = ckt->CKTnodes; n; n = n->next) EXPECT_LE(n->number, CKTextEqCount(ckt));
    EXPECT_EQ(3, CKTextEqCount(ckt));
}

TEST_F(Setup, DanglingDeviceWithoutMatrixEntriesIsRemovedQuietly) {
    Resistor("r1", "a", "0", 1e3);
    Resistor("r2", "a", "0", 1e3);
    Element(DEV_DIO, "d1", {"a", "b"});  // a family whose setup asks for no elements yet
    DoTopologyChecking = 2;
    // The whole log is compared, so any further message would fail the test.
    EXPECT_EQ("WARNING: Less than two connections to node B of instance D1:  Node and device "
              "optimized out.\n",
              SetupLog());
}

// A capacitor or an inductor hanging on a node goes unless its family keeps it (the charge-
// expression capacitor, a coupled inductor): the pruning asks the instance's own family.
TEST_F(Setup, DanglingCapacitorGoesUnlessItsFamilyKeepsIt) {
    for (bool kept : {false, true}) {
        SCOPED_TRACE(kept);
        // Each pass needs a circuit that has not been set up. The framework has already called
        // SetUp once, so TearDown comes first to keep the calls paired.
        TearDown();
        SetUp();
        const auto saved = DEVfamilies[DEV_CAP].keptWhenDangling;
        if (kept)
            DEVfamilies[DEV_CAP].keptWhenDangling = [](sCKTcircuit*, sGENinstance*) {
                return true;
            };
        Source("v1", "a", "0", 1.0);
        Resistor("r1", "a", "0", 1e3);
        sGENinstance* c = Element(DEV_CAP, "c1", {"a", "b"});
        uIFvalue value;
        value.rValue = 1e-12;
        EXPECT_EQ(0, CKTparam(c, ParmId(DEV_CAP, "capacitance"), &value));
        DoTopologyChecking = 2;
        const std::string log = SetupLog();
        // The family table outlives this test, so the entry is put back before the log is
        // compared.
        DEVfamilies[DEV_CAP].keptWhenDangling = saved;
        // The floating-node check comes first either way.
        const std::string expected =
            std::string("WARNING: Node B is floating.\n\n") +
            (kept ? "WARNING: Less than two connections to node B.  This node is used by C1.\n"
                  : "WARNING: Less than two connections to node B of instance C1:  Node and "
                    "device optimized out.\n");
        EXPECT_EQ(expected, log);
    }
}

TEST_F(Setup, DanglingNodeIsOnlyReportedWithTopologyCheckOne) {
    Resistor("r1", "a", "0", 1e3);
    Resistor("r2", "a", "b", 1e3);
    Resistor("r3", "a", "x#int", 1e3);  // an internal name: kept silently
    std::string log = SetupLog();
    // x#int has a single connection too, but equality with the whole log proves that it is not
    // mentioned.
    EXPECT_EQ("WARNING: Less than two connections to node B.  This node is used by R2.\n", log);
    int type = -1;
    sGENinstance* found = nullptr;
    // Level 1 only warns: r2 can still be found, unlike after level 2.
    EXPECT_EQ(OK, CKTfndDev(ckt, &type, &found, "r2", nullptr, nullptr));
}

TEST_F(Setup, TemperatureSetsTheThermalVoltage) {
    Resistor("r1", "a", "0", 1e3);
    ckt->CKTtemp = 300.15;
    SetupLog();
    CKTtemp(ckt);
    // The temperature is in kelvin: 300.15 K (27 C) gives about 0.02586 V.
    EXPECT_DOUBLE_EQ(300.15 * 8.617342301212761e-5, ckt->CKTvt);
    EXPECT_DOUBLE_EQ(1e-3, static_cast<sRESinstance*>(ckt->CKThead[DEV_RES]->GENinstances)
                               ->RESconduct);
}

TEST(SetupHelpers, HistogramAndUpperCase) {
    int counts[3] = {};
    // Slot 2 is the last of 3 and is raised by 2; the next call uses index 3, equal to the size,
    // and must be fatal.
    BumpHistorgram(counts, 2, 3, 2);
    EXPECT_EQ(2, counts[2]);
    EXPECT_NE(std::string::npos, FatalText([&] { BumpHistorgram(counts, 3, 3, 1); })
                                     .find("--- Internal Error 2 ---"));
    char out[16];
    // Only the letters change: the digit, the underscore and the byte outside ASCII pass through
    // as they are.
    ucasestrcpy(out, "ab_c9\xe9");
    EXPECT_STREQ("AB_C9\xe9", out);
    EXPECT_STREQ("Checking circuit topology...", checkingTopologyStatusBar());
}

}  // namespace
}  // namespace ckttest
