// Raw files the simulator wrote (tests/fixtures/viewer: the netlists and what `corvena -b` made
// of them) opened, plotted and autoranged the way a new window does.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "foundation/engineering.h"
#include "testpaths.h"
#include "viewer/waveformdoc.h"
#include "viewerdata.h"
#include "waveform/stepinfo.h"

namespace {

std::string Fixture(const char* name) { return std::string(testpaths::Fixtures()) + "/viewer/" + name; }

TEST(SimulatorFiles, FlatFiveVoltsAndAnRcCharge) {
    WaveformDocument doc;
    ASSERT_TRUE(doc.OpenWaveFile(Fixture("flat5.raw").c_str()));
    sPane* p = doc.m_view.Pane(0);
    ASSERT_TRUE(AddTraceToList(p, nullptr, "V(in)"));
    doc.m_view.Autorange();
    EXPECT_STREQ(p->m_XUnitAbbrev, "s");
    EXPECT_EQ(p->m_Xlow, 0);
    EXPECT_NEAR(p->m_Xhigh, 5e-3, 1e-12);
    EXPECT_STREQ(p->m_YUnitAbbrev[0], "V");
    // 4.995 .. 5.005 before rounding.
    EXPECT_LE(p->m_Ylow[0], 4.995 + 1e-9);
    EXPECT_GE(p->m_Ylow[0], 4.99 - 1e-9);
    EXPECT_GE(p->m_Yhigh[0], 5.005 - 1e-9);
    EXPECT_LE(p->m_Yhigh[0], 5.01 + 1e-9);
    // The charging node: 0 .. 5 (1 - e^-5) V, with 5 V on the same axis.
    ASSERT_TRUE(AddTraceToList(p, nullptr, "V(out)"));
    AssignVariablesToAxes(p, doc.m_rawSimData);
    doc.m_view.Autorange();
    EXPECT_EQ(p->m_NYaxes, 1);
    EXPECT_LE(p->m_Ylow[0], 0.0);
    EXPECT_GE(p->m_Yhigh[0], 5.0);
    EXPECT_LE(p->m_Yhigh[0], 5.5);
    ASSERT_TRUE(AddTraceToList(p, nullptr, "I(R1)"));
    doc.m_view.Autorange();
    EXPECT_EQ(p->m_NYaxes, 2);
    EXPECT_STREQ(p->m_YUnitAbbrev[1], "A");
    EXPECT_GE(p->m_Yhigh[1], 5e-3 - 1e-9);  // 5 mA at the start
}

TEST(SimulatorFiles, AcMagnitudeAndPhase) {
    WaveformDocument doc;
    ASSERT_TRUE(doc.OpenWaveFile(Fixture("lowpass.raw").c_str()));
    sPane* p = doc.m_view.Pane(0);
    EXPECT_EQ(p->m_LogX, 1);
    EXPECT_EQ(p->m_LogY[0], 2);
    ASSERT_TRUE(AddTraceToList(p, nullptr, "V(out)"));
    doc.m_view.Autorange();
    EXPECT_STREQ(p->m_XUnitAbbrev, "Hz");
    EXPECT_NEAR(p->m_Xlow, 1, 1e-9);
    EXPECT_NEAR(p->m_Xhigh, 1e6, 1e-3);
    EXPECT_STREQ(p->m_YUnitAbbrev[0], "dB");
    EXPECT_STREQ(p->m_YUnitAbbrev[1], "\xB0");
    // |H| from 1 (0 dB) down to 1.59e-3 (-56 dB) at 1 MHz; the phase from 0 to -90 degrees.
    EXPECT_GE(db(p->m_Yhigh[0]), -1e-6);
    EXPECT_LE(db(p->m_Ylow[0]), -56.0);
    EXPECT_GE(db(p->m_Ylow[0]), -80.0);
    EXPECT_LE(p->m_Ylow[1], -89.9);
    EXPECT_GE(p->m_Yhigh[1], -0.04);
    // Group delay on the right axis: 1/(2 pi 1.59 kHz) = 100 us at low frequency.
    p->m_PltDel = 1;
    doc.m_view.Autorange();
    EXPECT_STREQ(p->m_YUnitAbbrev[1], "s ");
    EXPECT_GE(p->m_Yhigh[1], 99e-6);
    EXPECT_LE(p->m_Yhigh[1], 2e-4);
}

TEST(SimulatorFiles, SteppedRunWithItsStepTable) {
    WaveformDocument doc;
    ASSERT_TRUE(doc.OpenWaveFile(Fixture("stepped.raw").c_str()));
    ASSERT_TRUE(doc.m_stepinfo);
    EXPECT_EQ(doc.m_stepinfo->nRuns, 2);
    EXPECT_TRUE(doc.m_view.CanSelectSteps(doc.m_stepinfo));
    sPane* p = doc.m_view.Pane(0);
    ASSERT_TRUE(AddTraceToList(p, nullptr, "V(out)"));
    doc.m_view.Autorange();
    // V(out) = V1 rl / (1k + rl): up to 5 V in the first run, 7.5 V in the second.
    EXPECT_EQ(p->m_Xlow, 0);
    EXPECT_EQ(p->m_Xhigh, 10);
    EXPECT_LE(p->m_Ylow[0], 0);
    EXPECT_GE(p->m_Yhigh[0], 7.5);
    uint8_t* flags = doc.m_view.StepFlagsForDialog(doc.m_stepinfo);
    ASSERT_TRUE(flags);
    flags[1] = 0;
    doc.m_view.ApplyStepSelection(doc.m_stepinfo, p, 0, -1);
    doc.m_view.Autorange();
    EXPECT_GE(p->m_Yhigh[0], 5.0);
    EXPECT_LT(p->m_Yhigh[0], 7.5);
}

}  // namespace
