// The plot following a running simulation: the axes grow with headroom and the horizontal
// limit stops at the stop time.
#include <gtest/gtest.h>

#include "viewerdata.h"

TEST(LiveWaveforms, AxesGrowWithHeadroomAndStopAtTheStopTime) {
    ViewFixture f(Transient({{"time", VAR_TIME}, {"V(out)", VAR_VOLTAGE}},
                            {{0, 3e-3, 6e-3, 9e-3}, {0, 0.5, 1.5, 1.0}}));
    sPane* p = f.pane();
    ASSERT_TRUE(AddTraceToList(p, f.data.get(), "V(out)"));
    f.view.Autorange();
    p->m_Xlow = 0;
    p->m_Xhigh = 6e-3;
    p->m_Ylow[0] = 0;
    p->m_Yhigh[0] = 1;
    int full = 0, increments = 0;
    f.view.m_needsDisplay = [&] { full++; };
    f.view.m_drawIncrement = [&] { increments++; };
    // Points have arrived before: this is a later update.
    f.view.m_state = kStateFitAtEnd | kStateLivePoints;
    f.view.MarchUpdate(9e-3, 10e-3);
    // 9 ms + a quarter of the span is 11.25 ms, clamped to the 10 ms stop time.
    EXPECT_NEAR(p->m_Xhigh, 10e-3, 1e-12);
    // 0 .. 1 grown to data reaching 1.5: 0 .. 2.1 before the nice limits.
    EXPECT_LE(p->m_Ylow[0], 0.0);
    EXPECT_GE(p->m_Yhigh[0], 2.1 - 1e-12);
    EXPECT_LE(p->m_Yhigh[0], 2.5);
    EXPECT_EQ(full, 1);
    // Nothing grew: only the new points are drawn.
    f.view.MarchUpdate(9e-3, 10e-3);
    EXPECT_EQ(full, 1);
    EXPECT_EQ(increments, 1);
    // Axes fixed by the user never move.
    f.view.m_state = kStateLivePoints;
    p->m_Xhigh = 5e-3;
    f.view.MarchUpdate(9e-3, 10e-3);
    EXPECT_EQ(p->m_Xhigh, 5e-3);
    EXPECT_EQ(increments, 2);
}
