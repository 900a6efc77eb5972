// The step selection table: sorting on the shared keys, the selection and the run flags.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/miscutil.h"
#include "viewer/stepselect.h"
#include "waveform/stepinfo.h"

namespace {

// Runs of (a, b): (1, 5) (2, 5) (1, 7) (2, 7).
struct Table {
    sStepInfo info{2, 4, nullptr, nullptr};
    double values[8] = {1, 5, 2, 5, 1, 7, 2, 7};
    char* names[2] = {copy("a"), copy("Cl")};
    Table() {
        info.names = names;
        info.values = values;
    }
    ~Table() {
        std::free(names[0]);
        std::free(names[1]);
    }
};

std::vector<int> Runs(const StepSelection& s) {
    std::vector<int> out;
    for (int r = 0; r < s.Rows(); r++) out.push_back(s.RunOfRow(r));
    return out;
}

TEST(StepSelection, SortsOnTheSharedKeys) {
    Table t;
    StepSelection s;
    s.Show(&t.info, nullptr, 0);
    EXPECT_EQ(s.Cell(0, 0), "0");
    EXPECT_EQ(s.Cell(2, 2), "7");
    EXPECT_EQ(s.ColumnTitles(), (std::vector<std::string>{"A", "CL"}));
    s.ClickColumn(2);
    EXPECT_EQ(Runs(s), (std::vector<int>{0, 1, 2, 3}));  // by b ascending, then by run
    s.ClickColumn(2);
    EXPECT_EQ(Runs(s), (std::vector<int>{2, 3, 0, 1}));  // by b descending
    s.ClickColumn(1);
    EXPECT_EQ(Runs(s), (std::vector<int>{2, 0, 3, 1}));  // by a, then b still descending
    // Reopened on the same table the order stays; another run count resets it.
    s.Show(&t.info, nullptr, 0);
    EXPECT_EQ(Runs(s), (std::vector<int>{2, 0, 3, 1}));
    t.info.nRuns = 3;
    s.Show(&t.info, nullptr, 0);
    EXPECT_EQ(Runs(s), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(StepSortKeys[0], 1);
    EXPECT_EQ(s.Cell(7, 0), "");  // no such row
}

TEST(StepSelection, SelectionBecomesTheFlags) {
    Table t;
    StepSelection s;
    uint8_t flags[4] = {1, 0, 1, 0};
    s.Show(&t.info, flags, 4);
    EXPECT_EQ(s.m_selected, (std::vector<bool>{true, false, true, false}));
    s.ClickColumn(1);  // the selection follows its runs
    EXPECT_EQ(Runs(s), (std::vector<int>{0, 2, 1, 3}));
    EXPECT_EQ(s.m_selected, (std::vector<bool>{true, true, false, false}));
    s.m_selected.assign(4, false);
    EXPECT_EQ(s.Confirm(flags, 4), "No steps are selected.");
    EXPECT_EQ(flags[0], 1);  // unchanged
    s.m_selected = {false, false, true, true};
    EXPECT_EQ(s.Confirm(flags, 3), "");  // flags for three runs only: no write beyond them
    EXPECT_EQ(std::vector<uint8_t>(flags, flags + 4), (std::vector<uint8_t>{0, 1, 0, 0}));
    EXPECT_FALSE(s.Stale(&t.info));
    sStepInfo other{};
    EXPECT_TRUE(s.Stale(&other));
}

}  // namespace
