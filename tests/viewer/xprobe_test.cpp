// Probes from the schematic: a name becomes a trace of the active pane; probed twice it is
// shown alone; axes of another unit keep the scaling they had; what cannot be plotted changes
// nothing, not even the history.
#include <gtest/gtest.h>

#include "viewer/probesink.h"
#include "viewerdata.h"

TEST(Xprobe, ProbedNamesBecomeTracesAndOtherUnitsKeepTheirScaling) {
    ViewFixture f(Transient({{"time", VAR_TIME}, {"V(out)", VAR_VOLTAGE}, {"I(R1)", VAR_CURRENT}, {"V(in)", VAR_VOLTAGE}},
                            {Ramp(5, 0, 1e-3), Ramp(5, 0, 2), Ramp(5, 0, 1e-3), Ramp(5, 0, 5)}));
    WaveformProbeSink sink(f.view);
    ProbeSink& probe = sink;
    int redraws = 0;
    f.view.m_needsDisplay = [&] { redraws++; };
    sPane* p = f.pane();

    probe.Xprobe("I(R1)", ProbeTrace::Current);
    ASSERT_EQ(p->m_Ntraces, 1);
    // The user fixes the current axis; probing a voltage leaves it as it is.
    ASSERT_STREQ(p->m_YUnitAbbrev[0], "A");
    p->m_Ylow[0] = -7e-3;
    p->m_Yhigh[0] = 9e-3;
    probe.Xprobe("V(in)", ProbeTrace::Voltage);
    ASSERT_EQ(p->m_Ntraces, 2);
    ASSERT_EQ(p->m_NYaxes, 2);
    const int a = std::strcmp(p->m_YUnitAbbrev[0], "A") == 0 ? 0 : 1;
    EXPECT_EQ(p->m_Ylow[a], -7e-3);
    EXPECT_EQ(p->m_Yhigh[a], 9e-3);
    EXPECT_GE(p->m_Yhigh[1 - a], 5.0);  // the voltage axis was autoranged

    // The same name again: shown alone.
    probe.Xprobe("V(in)", ProbeTrace::Voltage);
    ASSERT_EQ(p->m_Ntraces, 1);
    EXPECT_STREQ(TraceText(p->m_traces[0]), "V(in)");
    EXPECT_EQ(redraws, 3);

    // Nothing to plot: nothing changes and no snapshot is taken.
    const uint32_t history = f.view.m_histIdx;
    probe.Xprobe("V(nowhere)", ProbeTrace::Voltage);
    EXPECT_EQ(p->m_Ntraces, 1);
    EXPECT_EQ(f.view.m_histIdx, history);
    EXPECT_EQ(redraws, 3);
}

TEST(Xprobe, AViewWithoutPanesGetsOne) {
    ViewFixture f(Transient({{"time", VAR_TIME}, {"V(out)", VAR_VOLTAGE}}, {Ramp(5, 0, 1e-3), Ramp(5, 0, 2)}));
    f.view.ReplacePanes(0);
    ASSERT_EQ(f.view.m_Npanes, 0);
    f.view.Xprobe("V(out)");
    ASSERT_EQ(f.view.m_Npanes, 1);
    EXPECT_EQ(f.pane()->m_Ntraces, 1);
}
