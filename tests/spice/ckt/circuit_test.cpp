// The circuit record: nodes, models, instances and the lookups by name.
#include "ckt_fixture.h"

#include <cstdlib>
#include <thread>
#include <vector>

namespace ckttest {
namespace {

// Calls the circuit-core functions directly and checks their return codes, the order of their
// lists and the identity of the pointers they give back. The fixture supplies a new circuit with
// ground already made, so the first node a test adds is number 1. Element makes or finds the
// model, creates the instance and binds its terminals in that order. The RunState tests use no
// fixture, as they deal with globals and with one circuit shared by threads.
class Circuit : public CircuitTest {};

TEST_F(Circuit, NodesAreNumberedDenselyFromGround) {
    EXPECT_EQ(0, ground->number);
    sCKTnode* a = Node("a");
    sCKTnode* b = Node("b");
    EXPECT_EQ(1, a->number);
    EXPECT_EQ(2, b->number);
    EXPECT_EQ(SP_VOLTAGE, b->type);
    // This is the next free number, one past the 2 held by b, not the highest number in use.
    EXPECT_EQ(3, ckt->CKTmaxEqNum);
    EXPECT_EQ(b, ckt->CKTlastNode);
    EXPECT_STREQ("b", CKTnodName(ckt, 2));
    // An unknown number gives an empty name here and a null node below, so a caller can print the
    // name without a check.
    EXPECT_STREQ("", CKTnodName(ckt, 7));
    EXPECT_EQ(nullptr, CKTnum2nod(ckt, 7));

    char** names = nullptr;
    // The count leaves ground out, so names[0] belongs to node 1. The caller frees the array but
    // not the strings in it.
    ASSERT_EQ(2, CKTnames(ckt, &names));
    EXPECT_STREQ("a", names[0]);
    EXPECT_STREQ("b", names[1]);
    std::free(names);
}

TEST_F(Circuit, GroundIsMadeOnceAndNamedOnce) {
    sCKTnode* out = nullptr;
    // The error still fills in the existing ground, so a caller can go on with it. The first name
    // stays.
    EXPECT_EQ(E_EXISTS, CKTground(ckt, &out, Name("gnd")));
    EXPECT_EQ(ground, out);
    EXPECT_STREQ("0", ground->name);

    // A circuit whose first node came from CKTnewNode has an unnamed ground to name.
    sCKTcircuit* other = CKTinit();
    sCKTnode* a = CKTnewNode(other, Name("a"));
    // Number 1 shows that making the first node also made ground as number 0. Naming that ground
    // afterwards succeeds with 0 and gives back the same node, not E_EXISTS.
    EXPECT_EQ(1, a->number);
    ASSERT_EQ(0, CKTground(other, &out, Name("0")));
    EXPECT_EQ(other->CKTnodes, out);
    EXPECT_STREQ("0", out->name);
    CKTdestroy(other);
}

TEST_F(Circuit, InternalNodesAndBranchesAreLinkedAndMarked) {
    sCKTnode* v1 = CKTmkVolt(ckt, "q1", "collector");
    sCKTnode* v2 = CKTmkVolt(ckt, "q1", "collector");
    sCKTnode* i1 = CKTmkCur(ckt, "v1", "branch");
    sCKTnode* i2 = CKTmkCur(ckt, "v1", "branch");
    EXPECT_EQ(v1, v2) << "the same internal name gives the same node";
    EXPECT_STREQ("q1#collector", v1->name);
    EXPECT_NE(i1, i2) << "a branch is always new";
    EXPECT_EQ(SP_CURRENT, i1->type);
    EXPECT_TRUE(v1->flags & NODE_INTERNAL);
    EXPECT_EQ(1, v1->number);
    // The repeated voltage request used no number: the node took 1 and the two branches took 2 and
    // 3.
    EXPECT_EQ(3, i2->number);

    // Nodes linked after an earlier look-up are found too, the first of a name winning: a
    // card node spelt like an internal one, and branches named like internal nodes.
    sCKTnode* card = Node("d7#int1");
    sCKTnode* branch = CKTmkCur(ckt, "m2", "drain");
    EXPECT_EQ(card, CKTmkVolt(ckt, "d7", "int1"));
    EXPECT_EQ(branch, CKTmkVolt(ckt, "m2", "drain"));
    EXPECT_EQ(v1, CKTmkVolt(ckt, "q1", "collector"));
    sCKTnode* fresh = CKTmkVolt(ckt, "q1", "base");
    EXPECT_EQ(fresh, CKTmkVolt(ckt, "q1", "base"));
    // The second request for this name added nothing, as the node made by the first is still the
    // last in the list.
    EXPECT_EQ(ckt->CKTlastNode, fresh);
}

TEST_F(Circuit, BindingRecordsTerminalsAndGroundUse) {
    // Only one terminal is bound and it is not ground, so the flag must still be clear until the
    // direct binding below.
    sGENinstance* r = Element(DEV_RES, "r1", {"a"});
    EXPECT_FALSE(GoundNodeUsed);
    CKTbindNode(r, 2, ground, strdup("0"));
    EXPECT_TRUE(GoundNodeUsed);
    // Terminals are counted from 1 in the call and from 0 in the array, so terminal 2 lands in
    // GENnode[1].
    EXPECT_EQ(1, r->GENnode[0]);
    EXPECT_EQ(0, r->GENnode[1]);
    EXPECT_STREQ("a", r->GENnodeName[0]);

    // A copy to compare with after two positions outside the accepted range, one below the first
    // terminal and one too high. The nodes b and c are still made, since the arguments are
    // evaluated before the call.
    sGENinstance before = *r;
    CKTbindNode(r, 0, Node("b"), Name("b"));  // ignored: the name stays the caller's
    CKTbindNode(r, 9, Node("c"), Name("c"));
    EXPECT_EQ(0, std::memcmp(before.GENnode, r->GENnode, sizeof r->GENnode));
}

TEST_F(Circuit, InstancesRunInReverseCreationOrder) {
    sGENinstance* a = Element(DEV_RES, "ra", {"n", "0"});
    sGENinstance* b = Element(DEV_RES, "rb", {"n", "0"});
    sGENmodel* m = a->GENmodPtr;
    EXPECT_EQ(m, b->GENmodPtr);
    // A new instance goes to the head of its model's list, so the latest comes first; the array
    // from CKTfndAllDev keeps that order.
    EXPECT_EQ(b, m->GENinstances);
    EXPECT_EQ(a, b->GENnextInstance);

    sCKTdevEntry* all = CKTfndAllDev(ckt);
    EXPECT_STREQ("rb", all[0].name);
    EXPECT_STREQ("ra", all[1].name);
    EXPECT_EQ(DEV_RES, all[1].type);
    // The array ends with an entry holding a null name and type -1, which a caller uses to stop,
    // and the caller frees it.
    EXPECT_EQ(nullptr, all[2].name);
    EXPECT_EQ(-1, all[2].type);
    std::free(all);
}

TEST_F(Circuit, ModelsAreFoundOrMadeOncePerTypeAndName) {
    sGENmodel* m1 = CKTmodCrt(ckt, DEV_RES, Name("rmod"));
    sGENmodel* m2 = CKTmodCrt(ckt, DEV_RES, Name("rmod"));
    EXPECT_EQ(m1, m2);
    sGENmodel* cap = CKTmodCrt(ckt, DEV_CAP, Name("rmod"));
    EXPECT_NE(m1, cap);
    // 99 is no device type, so no model is made and the result is null.
    EXPECT_EQ(nullptr, CKTmodCrt(ckt, 99, Name("x")));

    // Any type: the types are searched in table order (capacitors before resistors).
    int type = -1;
    sGENmodel* found = nullptr;
    EXPECT_EQ(OK, CKTfndMod(ckt, &type, &found, "rmod"));
    EXPECT_EQ(DEV_CAP, type);
    EXPECT_EQ(cap, found);
    type = DEV_RES;
    found = nullptr;
    EXPECT_EQ(OK, CKTfndMod(ckt, &type, &found, "rmod"));
    EXPECT_EQ(m1, found);

    type = DEV_VSRC;
    found = nullptr;
    // A valid type that holds no model of this name gives E_NOMOD, while a number outside the
    // table gives E_BADPARM. A failed search over all types leaves the -1 as it was.
    EXPECT_EQ(E_NOMOD, CKTfndMod(ckt, &type, &found, "rmod"));
    type = -1;
    EXPECT_EQ(E_NOMOD, CKTfndMod(ckt, &type, &found, "none"));
    EXPECT_EQ(-1, type);
    type = 77;
    EXPECT_EQ(E_BADPARM, CKTfndMod(ckt, &type, &found, "rmod"));
}

// The type is both input and output of the lookup: -1 asks for any type, and typeAfter is what the
// variable must hold afterwards, also when the lookup fails. For r2 under model rmod the type
// becomes DEV_RES although the code is E_NODEV, because the model was found and only the device
// was not.
struct FindCase {
    const char* label;
    int type;
    const char* name;
    const char* modelName;
    int err;
    int typeAfter;
};

TEST_F(Circuit, DeviceLookupCodes) {
    Element(DEV_RES, "r1", {"a", "0"}, "rmod");
    Element(DEV_RES, "r2", {"a", "0"}, "other");
    const FindCase cases[] = {
        {"any type, found", -1, "r2", nullptr, OK, DEV_RES},
        {"any type, named model holds it", -1, "r1", "rmod", OK, DEV_RES},
        {"any type, named model lacks it", -1, "r2", "rmod", E_NODEV, DEV_RES},
        // Found nowhere: "no such device" in the double build, "nothing found" in the
        // extended build.
        {"any type, nowhere", -1, "r9", nullptr, Build::kExtended ? E_NOMOD : E_NODEV, -1},
        {"the type, named model lacks it", DEV_RES, "r2", "rmod", E_NODEV, DEV_RES},
        {"the type, no such model", DEV_RES, "r1", "nomod", E_NOMOD, DEV_RES},
        {"empty type", DEV_CAP, "r1", nullptr, E_NOMOD, DEV_CAP},
        {"bad type", 50, "r1", nullptr, E_BADPARM, 50},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.label);
        int type = c.type;
        sGENinstance* inst = nullptr;
        EXPECT_EQ(c.err, CKTfndDev(ckt, &type, &inst, c.name, nullptr, c.modelName));
        EXPECT_EQ(c.typeAfter, type);
        if (c.err == OK) {
            ASSERT_NE(nullptr, inst);
            EXPECT_STREQ(c.name, inst->GENname);
        }
    }
}

// The name is matched by whole pieces between colons, so amp and x1 are found while am, a mere
// prefix of amp, is not.
TEST_F(Circuit, SubcircuitUseIsSeenInExpandedNames) {
    Element(DEV_RES, "r1:x1:amp:", {"a", "0"});
    EXPECT_EQ(1, SubCktMightBeUsed(ckt, "amp"));
    EXPECT_EQ(1, SubCktMightBeUsed(ckt, "x1"));
    EXPECT_EQ(0, SubCktMightBeUsed(ckt, "am"));
    EXPECT_EQ(0, SubCktMightBeUsed(ckt, "filter"));
}

TEST_F(Circuit, NodeParametersAndModelKeywords) {
    sCKTnode* a = Node("a");
    uIFvalue v;
    v.rValue = 1.5;
    CKTsetNodPm(ckt, a, 1, &v);
    v.rValue = 2.5;
    CKTsetNodPm(ckt, a, 2, &v);
    // Id 3 changes neither value nor flag: nodeset keeps 1.5, and the flags are exactly the two
    // set by ids 1 and 2.
    CKTsetNodPm(ckt, a, 3, &v);
    EXPECT_EQ(1.5, a->nodeset);
    EXPECT_EQ(2.5, a->ic);
    EXPECT_EQ(NODE_HAS_IC | NODE_HAS_NODESET, a->flags);

    sGENmodel* m = CKTmodCrt(ckt, DEV_RES, Name("rmod"));
    v.rValue = 2.0;
    EXPECT_EQ(OK, CKTpModName("tc1", &v, ckt, DEV_RES, &m));
    EXPECT_EQ(2.0, static_cast<sRESmodel*>(m)->REStc1);
    EXPECT_EQ(E_BADPARM, CKTpModName("nonsense", &v, ckt, DEV_RES, &m));
}

}  // namespace
}  // namespace ckttest

namespace ckttest {
namespace {

TEST(RunState, ResetPutsTheCoreGlobalsBack) {
    CKTsetupCalled = true;
    GoundNodeUsed = true;
    DoTopologyChecking = 5;
    TheveninLimit = 3.0;
    ScaleGainWithSource = 0;
    // A short from node 1 to itself is a loop, so it would be reported by the check below if the
    // reset left it in the table.
    AddVoltageShort("v1", 1, 1);
    CKTresetRunState();
    EXPECT_FALSE(CKTsetupCalled);
    EXPECT_FALSE(GoundNodeUsed);
    EXPECT_EQ(DefaultTopologyChecking, DoTopologyChecking);
    EXPECT_EQ(0.0, TheveninLimit);
    EXPECT_EQ(1, ScaleGainWithSource);
    // The loop check needs a circuit to work on; an empty one adds no shorts of its own, so only
    // left-over entries could cause a fatal text.
    sCKTcircuit* ckt = CKTinit();
    EXPECT_EQ("", FatalText([&] { CheckforVoltageLoops(ckt); })) << "the table was emptied";
    CKTdestroy(ckt);
}

}  // namespace
}  // namespace ckttest


namespace ckttest {
namespace {

// Convergence tests on several threads raise the non-convergence count and record the
// trouble element of the same circuit at once; no raise may be lost.
TEST(RunState, NonConvergenceCountIsSafeAcrossThreads) {
    sCKTcircuit* ckt = CKTinit();
    constexpr int kThreads = 8, kRaises = 20000;
    // Sized before the threads start and not resized later, so the element pointers the threads
    // store stay valid.
    std::vector<sGENinstance> insts(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&, t] {
            for (int k = 0; k < kRaises; k++) {
                // The increment must be one atomic step. With a separate load and store, two
                // threads could both read 5 and both write 6, and the total would fall short of 8
                // * 20000 = 160000.
                ckt->CKTnoncon++;
                ckt->CKTtroubleElt = &insts[size_t(t)];
            }
        });
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(kThreads * kRaises, ckt->CKTnoncon.load());
    sGENinstance* last = ckt->CKTtroubleElt;
    // Which thread writes last is not fixed, so a pointer to any of the instances is accepted; a
    // value outside the range would mean a torn write.
    EXPECT_TRUE(last >= &insts[0] && last <= &insts[kThreads - 1]);
    CKTdestroy(ckt);
}

}  // namespace
}  // namespace ckttest
