// Device-current references of a trigger expression, resolved once at setup: a voltage
// source's branch, a resistor through its current function, a device the parser dropped;
// and a removed device that reads zero from then on.
#include "devbench.h"

#include "spice/dev/res/resdefs.h"
#include "spice/dev/vsrc/vsrcdefs.h"
#include "spice/inp/inp2.h"
#include "spice/inp/inpptree.h"
#include "spice/inp/pttreesetup.h"
#include "spice/shared/log/spicelog.h"

#include <cstring>

namespace SPICE_NS {
namespace {

char* Text(const char* s) { return static_cast<char*>(AddTrash(strdup(s))); }

TEST(TriggerReferences, ResolveToBranchDeviceCallAndZero) {
    DevBench b;
    auto* r1 = b.Inst(b.Model(DEV_RES, "R"), "r1", "a", "0");
    DevBench::Set(r1, "resistance", 1000.0);
    sGENmodel* vm = b.Model(DEV_VSRC, "V");
    auto* v1 = static_cast<sVSRCinstance*>(b.Inst(vm, "v1", "a", "0"));
    DevBench::Set(v1, "dc", 2.0);
    auto* v2 = static_cast<sVSRCinstance*>(b.Inst(vm, "v2", "b", "0"));
    DevBench::Set(v2, "dc", 0.0);

    // i(v1) + i(r1) + i(rgone), "rgone" being a device the parser left out.
    auto* tree = static_cast<sINPparseTree*>(AddTrash(std::calloc(1, sizeof(sINPparseTree))));
    tree->numVars = 3;
    tree->varTypes = static_cast<int*>(AddTrash(std::calloc(3, sizeof(int))));
    tree->vars = static_cast<sPTvariable*>(AddTrash(std::calloc(3, sizeof(sPTvariable))));
    const char* refs[3] = {"i(v1)", "i(r1)", "i(rgone)"};
    for (int i = 0; i < 3; ++i) {
        tree->varTypes[i] = PT_VAR_CURRENT;
        tree->vars[i].ref = Text(refs[i]);
    }
    tree->tree = mkb(PT_PLUS, mkb(PT_PLUS, mkvnode(0), mkvnode(1)), mkvnode(2));
    uIFvalue value{};
    value.tValue = tree;
    ASSERT_EQ(DEVices[DEV_VSRC]->param(26, &value, v2), OK);

    AddToIgnoredDeviceList("rgone");
    b.Setup();
    ClearIgnoredDeviceList();

    ASSERT_NE(v1->VSRCbranch, 0);
    EXPECT_EQ(tree->varTypes[0], PT_VAR_CURRENT);
    EXPECT_EQ(PTbranchOfVariable(tree->vars[0]), v1->VSRCbranch);
    EXPECT_EQ(tree->varTypes[1], PT_VAR_ACCESSOR);
    EXPECT_EQ(tree->vars[1].arg, static_cast<void*>(r1));
    EXPECT_EQ(tree->varTypes[2], PT_VAR_ACCESSOR);
    EXPECT_EQ(tree->vars[2].arg, nullptr);

    b.rhsOld[b.Node("a")] = 2.0;
    b.rhs[b.Node("a")] = 2.0;
    b.rhsOld[v1->VSRCbranch] = -0.25;
    b.rhs[v1->VSRCbranch] = -0.25;
    const Real ir1 = DEVices[DEV_RES]->currentSense[0].current(b.ckt, r1);
    ASSERT_NE(ir1, 0.0);
    EXPECT_DOUBLE_EQ(VSRCtriggerValue(b.ckt, v2), -0.25 + ir1);

    // The topology check removed r1: its current reads zero, the branch is untouched.
    RemoveInstanceFromTree(tree, r1);
    EXPECT_DOUBLE_EQ(VSRCtriggerValue(b.ckt, v2), -0.25);
}

}  // namespace
}  // namespace SPICE_NS
