// The trace, step and FFT commands.
#include <gtest/gtest.h>

#include <cstring>

#include "viewerdata.h"
#include "waveform/stepinfo.h"

namespace {

// The tests call the view's commands directly, with the values a dialog would supply, and check
// the effect on panes, undo index and step flags. Adding traces works on the active pane, a step
// selection starts from one pane's flags and may be copied to the others, and the FFT helpers only
// inspect the data set. The stepped set built here holds three runs end to end in the same
// columns, 18 points in all, with the abscissa falling from 5 back to 0 where a new run begins.
std::unique_ptr<CRawSimDataSet> Stepped() {
    std::vector<double> x, v;
    for (int run = 0; run < 3; run++)
        for (int i = 0; i <= 5; i++) {
            x.push_back(i);
            v.push_back(run + i);
        }
    return MakeRealSet("DC transfer characteristic", {{"v1", VAR_VOLTAGE}, {"V(out)", VAR_VOLTAGE}}, {x, v}, true,
                       RAW_FORWARD | RAW_STEPPED);
}

TEST(Commands, AddTracesTakesASnapshotAndAutoranges) {
    ViewFixture f(Transient({{"time", VAR_TIME}, {"V(a)", VAR_VOLTAGE}}, {Ramp(20, 0, 1), Ramp(20, 0, 4)}));
    // No pane has this index, so the command must bring it back into range before adding anything.
    f.view.m_activePane = 7;
    const char* texts[] = {"V(a)", "v(a)", "V(a)*2", "junk("};
    f.view.AddTraces(4, texts);
    EXPECT_EQ(f.view.m_activePane, 0);
    EXPECT_EQ(f.pane()->m_Ntraces, 2);  // the duplicate and the bad text add nothing
    // V(a) ends at 4, so V(a)*2 reaches 8: the range has to be worked out after the last trace is
    // in.
    EXPECT_GE(f.pane()->m_Yhigh[0], 8);
    // One snapshot covers the whole call, however many texts it is given.
    EXPECT_EQ(f.view.m_histIdx, 1u);
    f.view.AddTraces(0, nullptr);  // nothing chosen still takes a snapshot
    EXPECT_EQ(f.view.m_histIdx, 2u);
    f.view.AddTraces(-1, nullptr);  // cancelled: nothing
    EXPECT_EQ(f.view.m_histIdx, 2u);
}

TEST(Commands, StepSelectionCopiedToEveryPane) {
    ViewFixture f(Stepped(), "voltage");
    sStepInfo one{1, 1, nullptr, nullptr}, three{1, 3, nullptr, nullptr};
    EXPECT_FALSE(f.view.CanSelectSteps(&one));
    EXPECT_TRUE(f.view.CanSelectSteps(&three));
    f.view.AddPane();
    f.view.AddPane();
    f.view.m_activePane = 1;
    uint8_t* flags = f.view.StepFlagsForDialog(&three);
    ASSERT_TRUE(flags);
    EXPECT_EQ(f.pane(1)->m_NstepFlags, 3u);
    // flags is not passed on, so the edit reaches ApplyStepSelection only because it points at the
    // pane's own array.
    flags[1] = 0;
    f.view.ApplyStepSelection(&three, f.pane(1), 1, 1);
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(f.pane(i)->m_stepFlags) << i;
        EXPECT_EQ(f.pane(i)->m_stepFlags[1], 0) << i;
        EXPECT_EQ(f.pane(i)->m_stepFlags[2], 1) << i;
    }
    // With -1 (one pane) nothing is copied.
    f.pane(1)->m_stepFlags[2] = 0;
    f.view.ApplyStepSelection(&three, f.pane(1), 1, -1);
    EXPECT_EQ(f.pane(0)->m_stepFlags[2], 1);
}

TEST(Commands, FFTNeedsSeventeenPointsAndTakesTransientTimesAsMagnitudes) {
    std::vector<double> t = Ramp(16, 0, 1.5e-3);
    t[0] = -0.5e-4;  // a marked first point
    ViewFixture f(Transient({{"time", VAR_TIME}, {"V(a)", VAR_VOLTAGE}}, {t, Ramp(16, 0, 1)}));
    // Sixteen points are one short of the minimum.
    EXPECT_FALSE(f.view.CanFFT());
    double a, b;
    FFTTimeRange(f.data.get(), &a, &b);
    // The start is the magnitude of the marked first time, not the negative value stored.
    EXPECT_EQ(a, 0.5e-4);
    EXPECT_DOUBLE_EQ(b, 1.5e-3);
    ViewFixture g(Transient({{"time", VAR_TIME}, {"V(a)", VAR_VOLTAGE}}, {Ramp(17, 0, 1), Ramp(17, 0, 1)}));
    EXPECT_TRUE(g.view.CanFFT());
    g.view.m_dataPath = "/x/run.RAW";
    // The extension is removed in capitals too.
    EXPECT_EQ(g.view.FFTBasePath(), "/x/run");
    // Case matters here, and the result is a number, with 0 for a unit that is not recognised.
    EXPECT_EQ(IsSimpleUnit("v"), 0);
    EXPECT_EQ(IsSimpleUnit("V"), 1);
    EXPECT_EQ(IsSimpleUnit("A/Hz\xBD"), 7);
}

}  // namespace
