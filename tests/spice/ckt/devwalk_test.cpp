#include "spice/precision.h"

#include <gtest/gtest.h>

#include <vector>

#include "spice/ckt/cktdefs.h"
#include "spice/ckt/gendefs.h"
#include "spice/inp/inpptree.h"
#include "spice/inp/pttreesetup.h"

namespace SPICE_NS {
namespace {

// Two models: the first with instances "a", (no name), "b"; the second with "b", "c".
struct Walk : ::testing::Test {
    sGENmodel models[2] = {};
    sGENinstance insts[5] = {};
    char a[2] = "a", b[2] = "b", c[2] = "c";
    void SetUp() override {
        models[0].GENnextModel = &models[1];
        models[0].GENinstances = &insts[0];
        insts[0].GENnextInstance = &insts[1];
        insts[1].GENnextInstance = &insts[2];
        models[1].GENinstances = &insts[3];
        insts[3].GENnextInstance = &insts[4];
        char* names[5] = {a, nullptr, b, b, c};
        for (int k = 0; k < 5; ++k) insts[k].GENname = names[k];
    }
};

TEST_F(Walk, VisitsInListOrderAndStopsAtTheFirstMatch) {
    std::vector<sGENinstance*> seen;
    DEVforEach(models, [&](sGENinstance* i) { seen.push_back(i); });
    EXPECT_EQ(seen, (std::vector<sGENinstance*>{&insts[0], &insts[1], &insts[2], &insts[3],
                                                &insts[4]}));

    int calls = 0;
    sGENinstance* found = DEVfind(models, [&](sGENinstance* i) {
        ++calls;
        return i == &insts[3];
    });
    EXPECT_EQ(found, &insts[3]);
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(DEVfind(models, [](sGENinstance*) { return false; }), nullptr);
    EXPECT_EQ(DEVfind(nullptr, [](sGENinstance*) { return true; }), nullptr);

    // The first of two instances of one name, across models; an unnamed one is skipped.
    EXPECT_EQ(DEVfindNamed(models, "b"), &insts[2]);
    EXPECT_EQ(DEVfindNamed(models, "c"), &insts[4]);
    EXPECT_EQ(DEVfindNamed(models, "B"), nullptr);
    EXPECT_EQ(DEVfindNamed(models, ""), nullptr);
}

// An unresolved branch current (its text still in ref) reads 0 only when asked; a resolved
// one reads its branch of the solution either way.
TEST(GatherValues, UnresolvedCurrentsReadZeroOnRequest) {
    char text[] = "i(vx)";
    sPTvariable vars[3] = {};
    vars[0].ref = text;
    vars[0].arg = reinterpret_cast<void*>(intptr_t(2));
    vars[1].ref = nullptr;
    vars[1].arg = reinterpret_cast<void*>(intptr_t(1));
    vars[2].ref = const_cast<char*>(SpecSigList[0]);
    int types[3] = {PT_VAR_CURRENT, PT_VAR_CURRENT, PT_VAR_SPECIAL};
    sINPparseTree tree{};
    tree.numVars = 3;
    tree.varTypes = types;
    tree.vars = vars;
    const Real sol[3] = {0.0, 5.0, 7.0};
    const sPTspecials specials{1e-3, 27.0, 0.0, false};
    Real vals[3] = {-1, -1, -1};
    EXPECT_EQ(PTgatherValues(nullptr, &tree, sol, specials, vals), -1);
    EXPECT_EQ(vals[0], 7.0);
    EXPECT_EQ(vals[1], 5.0);
    EXPECT_EQ(vals[2], 1e-3);
    EXPECT_EQ(PTgatherValues(nullptr, &tree, sol, specials, vals, true), -1);
    EXPECT_EQ(vals[0], 0.0);
    EXPECT_EQ(vals[1], 5.0);
}

}  // namespace
}  // namespace SPICE_NS
