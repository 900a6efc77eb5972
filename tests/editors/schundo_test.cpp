// Undo and redo of a schematic view restore the sheet byte for byte, as the sheet is saved.
#include <cstring>

#include "editors/schviewstate.h"
#include "editors_env.h"
#include "schematic/attributes.h"

namespace {

using edtest::AscBytes;

// One edit as the view's commands make it: snapshot first, then change the sheet.
void MoveFirstWire(SchViewState& view, int dx) {
    view.HistorySnapShot();
    view.m_sch->wire[0].pnt[0].x += dx;
}

TEST(SchUndo, UndoAndRedoRestoreTheSavedSheetExactly) {
    auto sheet = edtest::LoadSheet("probe.asc");
    ASSERT_TRUE(sheet);
    sSchematic* live = sheet.get();
    SchViewState view;
    view.m_sch = live;
    const std::string before = AscBytes(live);

    // An attribute edit and a geometric edit.
    view.HistorySnapShot();
    SetComponentAttribute(&live->comp[1], ATTR_VALUE, "2.2k");
    MoveFirstWire(view, -16);
    const std::string after = AscBytes(live);
    ASSERT_NE(before, after);
    EXPECT_TRUE(view.CanUndo());
    EXPECT_FALSE(view.CanRedo());

    EXPECT_EQ(view.HistoryUndoStep(), nullptr);
    EXPECT_EQ(view.HistoryUndoStep(), nullptr);
    EXPECT_EQ(AscBytes(live), before);
    EXPECT_EQ(view.m_history.UndoState(), kHistoryUndo);
    EXPECT_STREQ(view.HistoryUndoStep(), "Nothing to Undo");
    EXPECT_EQ(AscBytes(live), before);

    EXPECT_EQ(view.HistoryRedoStep(), nullptr);
    EXPECT_EQ(view.HistoryRedoStep(), nullptr);
    EXPECT_EQ(AscBytes(live), after);
    EXPECT_STREQ(view.HistoryRedoStep(), "Nothing to Redo");
    // A stored state restores any number of times.
    EXPECT_EQ(view.HistoryUndoStep(), nullptr);
    EXPECT_EQ(view.HistoryRedoStep(), nullptr);
    EXPECT_EQ(AscBytes(live), after);
    EXPECT_TRUE(view.m_isModified);
}

TEST(SchUndo, AnEditAfterUndoDropsTheRedoTail) {
    auto sheet = edtest::LoadSheet("probe.asc");
    ASSERT_TRUE(sheet);
    SchViewState view;
    view.m_sch = sheet.get();
    MoveFirstWire(view, 16);
    MoveFirstWire(view, 16);
    ASSERT_EQ(view.HistoryUndoStep(), nullptr);
    // Two undos in a row keep the present state once: three stored states, not four.
    ASSERT_EQ(view.HistoryUndoStep(), nullptr);
    EXPECT_EQ(view.m_history.Stored(), 3);
    MoveFirstWire(view, 32);
    EXPECT_FALSE(view.CanRedo());
    EXPECT_STREQ(view.HistoryRedoStep(), "Nothing to Redo");
    EXPECT_EQ(view.m_history.Stored(), 1);
}

TEST(SchUndo, HistoryKeepsTheLastFiveHundredStates) {
    auto sheet = edtest::LoadSheet("probe.asc");
    ASSERT_TRUE(sheet);
    SchViewState view;
    view.m_sch = sheet.get();
    const int x0 = view.m_sch->wire[0].pnt[0].x;
    for (int i = 0; i < 501; ++i) MoveFirstWire(view, 1);
    int undone = 0;
    while (!view.HistoryUndoStep()) ++undone;
    EXPECT_EQ(undone, kSchHistorySize);
    // The oldest state (before the first edit) went first: the sheet stops one edit later.
    EXPECT_EQ(view.m_sch->wire[0].pnt[0].x, x0 + 1);
}

TEST(SchUndo, ObjectsBeingPlacedAreNotStoredAndTheLiveRecordKeepsItsIdentity) {
    auto sheet = edtest::LoadSheet("probe.asc");
    ASSERT_TRUE(sheet);
    sSchematic* live = sheet.get();
    SchViewState view;
    view.m_sch = live;
    // A component follows the pointer (flag 4) when the next edit's snapshot is taken.
    live->comp[2].uflags |= kFloating;
    MoveFirstWire(view, 16);
    char* path = live->path;
    ASSERT_EQ(view.HistoryUndoStep(), nullptr);
    EXPECT_EQ(live->nComps, 2u);  // the floating one is not in the stored copy
    EXPECT_EQ(live->path, path);  // the file the sheet belongs to is not an edit
    EXPECT_EQ(view.m_sch, live);
    ASSERT_EQ(view.HistoryRedoStep(), nullptr);
    EXPECT_EQ(live->nComps, 2u);
}

}  // namespace
