// Switches in batch transients: the time step closes in on a switching instant.
#include "run_program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "waveform/rawfile.h"

using e2e::RunProgram;
using e2e::TempDir;

namespace {

// vtol = 1 mV on a 1 V/ms ramp: a change is allowed only from a point within 1 us of the
// crossing (or with a step of at most ttol), so the transient must cut its 50 us steps there.
TEST(SwitchBatch, TimePointsCloseInOnTheThreshold) {
    // The control ramps 0 -> 2 V over 2 ms and crosses vt = 0.75 V at 0.75 ms; the switch
    // then connects out to the 1 V source.
    TempDir dir;
    std::ofstream(dir.path() / "sw.cir")
        << "* sw\nVc c 0 PWL(0 0 2m 2)\nVs s 0 1\nS1 s out c 0 sw1\nR1 out 0 1k\n"
           ".model sw1 sw(vt=0.75 vh=0 vtol=1m ron=1 roff=1g)\n.options plotwinsize=0\n"
           ".tran 0 2m 0 50u\n.end\n";
    ASSERT_EQ(RunProgram(dir.path(), {"-b", "sw.cir"}).status, 0);
    RawFile raw;
    ASSERT_TRUE(raw.Open((dir.path() / "sw.raw").string())) << raw.Error();
    auto t = raw.Scale();
    auto out = raw.Real("V(out)");
    ASSERT_TRUE(t && out);
    double lastOff = -1, firstOn = -1;
    for (size_t i = 0; i < t->size(); ++i) {
        if ((*out)[i] < 0.5) lastOff = (*t)[i];
        if ((*out)[i] > 0.5 && firstOn < 0) firstOn = (*t)[i];
    }
    ASSERT_GT(firstOn, 0.0);
    EXPECT_LT(lastOff, 0.75e-3 + 1e-9);
    EXPECT_GT(firstOn, 0.75e-3 - 1e-9);
    // With a 50 us step limit the points around the crossing are far closer than that.
    EXPECT_LT(firstOn - lastOff, 5e-6) << lastOff << " " << firstOn;
}

}  // namespace
