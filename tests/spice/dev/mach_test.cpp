// State-machine rule ordering and state lookup, on hand-built instances.
#include "spice/precision.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "spice/dev/mach/machdefs.h"
#include "spice/shared/log/spiceerror.h"

namespace SPICE_NS {
namespace {

// The message a call stops the run with, or "" when it returns.
template <class Fn>
std::string Fatal(Fn fn) {
    ArmJmpBuf();
    std::string message;
    try {
        fn();
    } catch (const SpiceUnwind&) {
        message = SpiceErrMessage;
    }
    ClearJmpBuf();
    return message;
}

struct Hand {
    sMachineState states[3] = {{const_cast<char*>("run"), 1.0},
                               {const_cast<char*>("stop"), 2.0},
                               {const_cast<char*>("run"), 3.0}};
    sMachineRule rules[6] = {};
    sMachineInstance inst{};
    Hand() {
        inst.MACHstates = states;
        inst.MACHstateCount = 3;
        inst.MACHrules = rules;
    }
};

TEST(Machine, AnyStateRulesMoveAheadInWrittenOrder) {
    Hand m;
    // Tagged by their expression slot so the order can be read back.
    auto tag = [](int k) { return reinterpret_cast<sINPparseTree*>(uintptr_t(k + 1)); };
    sMachineState* old[6] = {&m.states[0], nullptr, &m.states[1], nullptr, &m.states[0], nullptr};
    for (int k = 0; k < 6; k++) m.rules[k] = sMachineRule{tag(k), old[k], &m.states[1]};
    m.inst.MACHruleCount = 6;
    BubbleSortRules(&m.inst);
    const int expect[6] = {1, 3, 5, 0, 2, 4};
    for (int k = 0; k < 6; k++) EXPECT_EQ(m.rules[k].expression, tag(expect[k])) << k;
}

TEST(Machine, StateLookup) {
    Hand m;
    EXPECT_EQ(LookUpState(&m.inst, "*"), nullptr);
    EXPECT_EQ(LookUpState(&m.inst, "run"), &m.states[0]);  // the first of two of that name
    EXPECT_EQ(LookUpState(&m.inst, "stop"), &m.states[1]);
    EXPECT_EQ(Fatal([&] { LookUpState(&m.inst, "Stop"); }),
              "Unknown machine state name: \"Stop\"\n");  // case counts
    EXPECT_EQ(Fatal([&] { LookUpState(&m.inst, ""); }), "Unknown machine state name: \"\"\n");
    EXPECT_EQ(Fatal([&] { LookUpState(&m.inst, nullptr); }),
              "Unknown machine state name: \"\"\n");
}

}  // namespace
}  // namespace SPICE_NS
