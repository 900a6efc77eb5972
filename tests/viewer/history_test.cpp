// The view history: snapshots, undo and redo, and their limits.
#include <gtest/gtest.h>

#include <string>

#include "viewer/viewhistory.h"
#include "viewerdata.h"

namespace {

// Five points over 0 to 1 s with V(a) and V(b). The tests use only the first pane's low x limit as
// a marker of which state is current.
struct HistoryFixture : ViewFixture {
    HistoryFixture()
        : ViewFixture(Transient({{"time", VAR_TIME}, {"V(a)", VAR_VOLTAGE}, {"V(b)", VAR_VOLTAGE}},
                                {Ramp(5, 0, 1), Ramp(5, 0, 1), Ramp(5, 2, 3)})) {}
    // One change: the horizontal low limit becomes k.
    void Change(double k) {
        // The snapshot must come before the write: it stores the old limit, which is what undo
        // brings back.
        view.HistorySnapShot();
        pane()->m_Xlow = k;
    }
    // Fetches the pane on each call, because undo and redo make the panes anew and a kept pointer
    // would go stale.
    double Current() { return pane()->m_Xlow; }
};

TEST(History, UndoThenRedo) {
    HistoryFixture f;
    f.pane()->m_Xlow = 0;
    f.Change(1);
    f.view.undo();
    EXPECT_EQ(f.Current(), 0);
    f.view.redo();
    EXPECT_EQ(f.Current(), 1);
    EXPECT_TRUE(f.alerts.empty());
}

TEST(History, NewChangeCutsTheRedoBranch) {
    HistoryFixture f;
    f.pane()->m_Xlow = 0;
    f.Change(1);
    f.Change(2);
    f.view.undo();
    f.view.undo();
    EXPECT_EQ(f.Current(), 0);
    // Made from state 0 after two undos, this change discards the states 1 and 2, so the redo
    // below only raises an alert and the limit stays 5.
    f.Change(5);
    f.view.redo();
    ASSERT_EQ(f.alerts.size(), 1u);
    EXPECT_EQ(f.alerts[0], "Nothing to Redo");
    EXPECT_EQ(f.Current(), 5);
}

TEST(History, NothingToUndo) {
    HistoryFixture f;
    f.pane()->m_Xlow = 3;
    f.view.undo();
    ASSERT_EQ(f.alerts.size(), 1u);
    EXPECT_EQ(f.alerts[0], "Nothing to Undo");
    EXPECT_EQ(f.Current(), 3);
}

TEST(History, AbandonedSnapshot) {
    HistoryFixture f;
    f.pane()->m_Xlow = 0;
    f.Change(1);
    f.view.HistorySnapShot();  // for a change that is then abandoned
    // Without the pop, the undo below would land on the abandoned snapshot, whose limit is still
    // 1, instead of 0.
    f.view.PopHistorySnapShot();
    f.view.undo();
    EXPECT_EQ(f.Current(), 0);
    f.view.redo();
    EXPECT_EQ(f.Current(), 1);
}

TEST(History, HoldsAtMostHistorySizePlusOneStates) {
    HistoryFixture f;
    f.pane()->m_Xlow = 0;
    for (int i = 1; i <= 510; i++) f.Change(i);
    uint32_t held = 0;
    for (uint32_t i = 0; i < f.view.m_historyMaxSize; i++) held += f.view.m_history[i] != nullptr;
    EXPECT_EQ(held, uint32_t(HistorySize) + 1);
    // 500 changes can be undone: the first undo stores the current panes and drops one more.
    int undone = 0;
    // The bound of 1000 ends the loop even if no alert ever comes; the undo that raises the alert
    // is not counted.
    while (f.alerts.empty() && undone < 1000) {
        f.view.undo();
        if (f.alerts.empty()) undone++;
    }
    EXPECT_EQ(undone, HistorySize);
    // With 500 undos from 510 the limit ends at 10; the states 0 to 9 have been dropped as the
    // oldest.
    EXPECT_EQ(f.Current(), 510 - HistorySize);
}

TEST(History, RestoredTracesKeepColourAndAxisButNotQuantityBits) {
    HistoryFixture f;
    sTrace* t = AddTraceToList(f.pane(), nullptr, "V(b)");
    t->flags = (t->flags & kQuantityBits) | 9 | kUserColor;
    t->axis = 1;
    f.view.AddPane();
    f.view.AddPane();
    f.view.m_activePane = 5;
    RawViewState state(5, f.view.m_Npanes, [&] {
        // Static, so that the array outlives the lambda whose returned pointer the constructor
        // reads.
        static const sPane* panes[3];
        for (int i = 0; i < 3; i++) panes[i] = f.view.Pane(i);
        return panes;
    }());
    state.m_paneState[0]->m_traces[0].flags = 0x7FF00000u | 9 | kUserColor;  // stray quantity bits
    f.view.AdoptState(&state, true);
    EXPECT_EQ(f.view.m_Npanes, 3);
    // Index 5 does not exist among three panes, so the last one, 2, becomes active.
    EXPECT_EQ(f.view.m_activePane, 2);
    ASSERT_EQ(f.pane()->m_Ntraces, 1);
    EXPECT_EQ(f.pane()->m_traces[0].flags & kColorBits, 9u | kUserColor);
    EXPECT_TRUE(f.pane()->m_traces[0].flags & VAR_VOLTAGE);
    // This bit was set in the saved flags, so its absence shows that they are not copied whole.
    EXPECT_FALSE(f.pane()->m_traces[0].flags & 0x40000000u);
    EXPECT_TRUE(state.LockedHorizontal());
}

}  // namespace
