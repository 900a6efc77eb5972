// The component database list documents' table: cell entries validated and formatted, the
// empty row, column sorts, sort-and-unique, copy and paste, and a shipped database written
// back byte for byte.
#include "cmpdb/compsort.h"
#include "dialogs/dblist.h"
#include "testpaths.h"

#include <gtest/gtest.h>


#include <fstream>
#include <iterator>

namespace {

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Shipped(const char* name) { return std::string(testpaths::Fixtures()) + "/../../lib/cmp/" + name; }

// A capacitor table from rows of text (value, mfg, pn, type, V, Irms, Rser, Lser).
void Fill(DbTable& t, const std::vector<std::vector<const char*>>& rows) {
    for (const auto& r : rows)
        for (size_t c = 0; c < r.size(); c++) ASSERT_TRUE(t.SetCell(t.Count() - (c ? 1 : 0), int(c), r[c]));
}

TEST(DbTable, CellEntriesAreValidatedAndFormatted) {
    DbTable t(DbKind::Capacitor);
    // The empty row becomes a record even when the entry is refused.
    EXPECT_FALSE(t.SetCell(0, 0, "0"));
    EXPECT_EQ(t.Count(), 1u);
    EXPECT_TRUE(t.SetCell(0, 0, "0.0022"));
    EXPECT_EQ(t.Cell(0, 0), "  0.002200");  // width 9, one character short
    EXPECT_TRUE(t.SetCell(0, 0, "4.7"));
    EXPECT_EQ(t.Cell(0, 0), "          4.70");
    EXPECT_FALSE(t.SetCell(0, 1, "  \t "));
    EXPECT_TRUE(t.SetCell(0, 1, "  Generic "));
    EXPECT_EQ(t.Cell(0, 1), "Generic");
    EXPECT_TRUE(t.modified());
    DbTable ind(DbKind::Inductor);
    EXPECT_TRUE(ind.SetCell(0, 5, "-1"));
    EXPECT_EQ(ind.Cell(0, 5), kInfiniteRpar);
}

TEST(DbTable, ColumnClicksSortAndSortAndUniqueRemovesDuplicates) {
    ResetCapSort();
    DbTable t(DbKind::Capacitor);
    Fill(t, {{"1", "A", "P1", "X7R", "50", "1", "0.1", "1"},
             {"10", "A", "P2", "X7R", "16", "1", "0.1", "1"},
             {"4.7", "A", "P3", "X7R", "16", "1", "0.1", "1"}});
    t.ClickColumn(0);  // the value key is first: it only reverses, descending
    EXPECT_EQ(t.Cell(0, 2), "P2");
    t.ClickColumn(0);
    EXPECT_EQ(t.Cell(0, 2), "P1");
    t.ClickColumn(4);  // voltage ascending, then value ascending
    EXPECT_EQ(t.Cell(0, 2), "P3");
    EXPECT_EQ(t.Cell(1, 2), "P2");
    EXPECT_EQ(t.Cell(2, 2), "P1");
    ResetCapSort();
    ASSERT_TRUE(t.SetCell(3, 0, "2"));
    for (int c = 1; c < 8; c++) ASSERT_TRUE(t.SetCell(3, c, c == 1 ? "a" : c == 2 ? "p1" : "1"));
    EXPECT_EQ(t.SortAndUnique().rfind("Deleted: ", 0), 0u);
    EXPECT_EQ(t.Count(), 3u);
}

TEST(DbTable, InfiniteRparSortsAfterEveryFiniteOne) {
    ResetIndSort();
    DbTable t(DbKind::Inductor);
    const char* rows[3][7] = {{"1", "A", "X", "1", "0.1", "-1", "1"},
                              {"1", "A", "Y", "1", "0.1", "500", "1"},
                              {"1", "A", "Z", "1", "0.1", "20", "1"}};
    for (auto& r : rows)
        for (int c = 0; c < 7; c++) ASSERT_TRUE(t.SetCell(c ? t.Count() - 1 : t.Count(), c, r[c]));
    t.ClickColumn(5);  // Rpar ascending
    EXPECT_EQ(t.Cell(0, 2), "Z");
    EXPECT_EQ(t.Cell(2, 2), "X");
    ResetIndSort();
}

TEST(DbTable, CopyAndPasteRows) {
    DbTable t(DbKind::Resistor);
    const char* rows[3][5] = {{"1000", "G", "R1", "0.1", "1"}, {"2000", "G", "R2", "0.1", "1"},
                              {"3000", "G", "R3", "0.1", "1"}};
    for (auto& r : rows)
        for (int c = 0; c < 5; c++) ASSERT_TRUE(t.SetCell(c ? t.Count() - 1 : t.Count(), c, r[c]));
    const std::string two = t.Copy({0, 1});
    EXPECT_EQ(std::count(two.begin(), two.end(), '\n'), 2);
    // Two rows pasted on one selected row replace it.
    ASSERT_TRUE(t.IsValidPaste(two));
    ASSERT_TRUE(t.Paste(two, {2}));
    EXPECT_EQ(t.Count(), 4u);
    EXPECT_EQ(t.Cell(2, 2), "R1");
    EXPECT_EQ(t.Cell(3, 2), "R2");
    // No selection: refused. All deleted: the pasted rows become the records.
    EXPECT_FALSE(t.Paste(two, {}));
    t.Delete({0, 1, 2, 3});
    EXPECT_EQ(t.Count(), 0u);
    ASSERT_TRUE(t.Paste(two, {0}));
    EXPECT_EQ(t.Count(), 2u);
    // A line with fewer fields takes the missing ones from the next line.
    DbTable s(DbKind::Resistor);
    ASSERT_TRUE(s.Paste("100\tG\tR9\n0.25\t5\n", {0}));
    EXPECT_EQ(s.Cell(0, 3), "      0.250");
    // An infinite Rpar copied and pasted stays infinite.
    DbTable ind(DbKind::Inductor);
    for (int c = 0; c < 7; c++) ASSERT_TRUE(ind.SetCell(c ? 0 : 0, c, c == 5 ? "-1" : c == 1 ? "A" : c == 2 ? "P" : "1"));
    ASSERT_TRUE(ind.Paste(ind.Copy({0}), {0}));
    EXPECT_EQ(ind.Cell(0, 5), kInfiniteRpar);
}

TEST(DbTable, ShippedDatabasesWriteBackByteForByte) {
    for (const auto& [name, kind] : {std::pair{"standard.cap", DbKind::Capacitor},
                                     std::pair{"standard.ind", DbKind::Inductor},
                                     std::pair{"standard.bead", DbKind::Inductor},
                                     std::pair{"standard.res", DbKind::Resistor}}) {
        const std::vector<uint8_t> bytes = FileBytes(Shipped(name));
        ASSERT_FALSE(bytes.empty()) << name;
        DbTable t(kind);
        std::string why;
        ASSERT_TRUE(t.Read(bytes.data(), bytes.size(), &why)) << name << ": " << why;
        EXPECT_GT(t.Count(), 10u) << name;
        EXPECT_EQ(t.Write(), bytes) << name;
    }
    // A damaged file is refused with a reason.
    std::vector<uint8_t> bad = FileBytes(Shipped("standard.cap"));
    bad.resize(bad.size() / 2);
    DbTable t(DbKind::Capacitor);
    std::string why;
    EXPECT_FALSE(t.Read(bad.data(), bad.size(), &why));
    EXPECT_FALSE(why.empty());
}

}  // namespace
