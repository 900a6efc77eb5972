/*
 * Checks how a CRawSimDataSet takes in appended points, which columns it drops or leaves in the
 * file, and how it finds back-annotations and classifies plots. Most tests write a small raw file,
 * read it back as a live set and append records built in that set's own layout. VAR_WANTED marks
 * the columns that must survive when memory is released. Memory limits, the alert hook and the
 * active set are shared by the whole process, so the tests put them back or clear them.
 */
#include <cstring>
#include <string>
#include <vector>

#include "rawtestfile.h"
#include "waveform/rawdataset.h"

namespace {

class RawDataSet : public RawFileTest {
protected:
    // A live set as the waveform window holds it: a file of `points` (≤ 5, so every column
    // is loaded at open) points of nVars variables.
    std::unique_ptr<CRawSimDataSet> Live(size_t nVars, size_t points, bool dbl = false) {
        TestRaw r;
        r.dbl = dbl;
        // The header has to say double as well, since r.dbl and the flags line must describe the
        // same layout.
        if (dbl) r.flags = " real double forward";
        r.vars = TestVars(nVars);
        r.rows = TestRows(nVars, points);
        bool ok = false;
        auto set = Read(Write(r.Bytes(), "live" + std::to_string(nVars)), &ok);
        EXPECT_TRUE(ok) << m_lastError;
        return set;
    }

    // n records in the binary layout, record k holding t = first + k and v_i = 100·i + k.
    static std::vector<char> Records(const CRawSimDataSet& set, size_t n, double first) {
        std::vector<char> out(n * set.m_recordSize);
        // The abscissa takes 8 bytes in either layout; the other values take 8 with the double
        // flag and 4 without. In a float set of three variables, v_2 starts at byte 8 + 4 = 12 of
        // its record.
        bool dbl = set.m_flags & RAW_DOUBLE;
        for (size_t k = 0; k < n; k++) {
            char* rec = out.data() + k * set.m_recordSize;
            double t = first + k;
            std::memcpy(rec, &t, 8);
            for (uint32_t i = 1; i < set.m_nVars; i++) {
                double d = 100.0 * i + k;
                float f = float(d);
                if (dbl)
                    std::memcpy(rec + 8 + (i - 1) * 8, &d, 8);
                else
                    std::memcpy(rec + 8 + (i - 1) * 4, &f, 4);
            }
        }
        return out;
    }
};

// Runs for float and double columns, starting from one point and stopping at each limit of the
// capacity: 256, then 512, then 1024.
TEST_F(RawDataSet, AppendGrowsGeometricallyAndKeepsOldPoints) {
    for (bool dbl : {false, true}) {
        auto set = Live(3, 1, dbl);
        std::vector<char> one = Records(*set, 1, 1.0);
        // False is the normal result here: the points are added all the same.
        EXPECT_FALSE(set->AppendSomeData(1, one.data()));
        EXPECT_EQ(set->m_capacity, 256u);
        EXPECT_EQ(set->m_nPoints, 2u);
        EXPECT_EQ(set->m_nPointsBefore, 1u);

        // Times 2 to 256. The first 254 records fill the capacity of 256 exactly without growth;
        // the last one, appended separately, forces the doubling to 512.
        std::vector<char> many = Records(*set, 255, 2.0);
        set->AppendSomeData(254, many.data());
        EXPECT_EQ(set->m_nPoints, 256u);
        EXPECT_EQ(set->m_capacity, 256u);
        set->AppendSomeData(1, many.data() + 254 * set->m_recordSize);
        EXPECT_EQ(set->m_nPoints, 257u);
        EXPECT_EQ(set->m_capacity, 512u);
        // The count before the latest append, not the count at open.
        EXPECT_EQ(set->m_nPointsBefore, 256u);
        std::vector<char> more = Records(*set, 256, 257.0);
        // 257 + 256 = 513 points, one more than 512 holds.
        set->AppendSomeData(256, more.data());
        EXPECT_EQ(set->m_capacity, 1024u);
        // Point 512 is the last record of more, k = 255, so column 1 holds 100 + 255.
        EXPECT_EQ(set->RealValue(1, 512), 100.0 + 255);

        EXPECT_EQ(set->RealValue(0, 0), 0.0);
        EXPECT_EQ(set->RealValue(2, 0), 20.0);  // the point read from the file
        EXPECT_EQ(set->RealValue(2, 1), 200.0);
        EXPECT_EQ(set->RealValue(0, 256), 256.0);
        // Point 256 is record k = 254 of many. It was written just after the columns grew, so it
        // shows that the new space is used at the right place.
        EXPECT_EQ(set->RealValue(1, 256), 100.0 + 254);

        // Appending no records leaves the count at 513.
        EXPECT_FALSE(set->AppendSomeData(0, many.data()));
        EXPECT_EQ(set->m_nPoints, 513u);
    }
}

// Eight variables are the widest set that keeps all its columns on an append. With nine, the
// abscissa and the wanted column 2 stay and the unwanted ones go.
TEST_F(RawDataSet, AppendDropsUnwantedColumnsOfWideSetsOnly) {
    for (uint32_t nVars : {8u, 9u}) {
        auto set = Live(nVars, 3);
        set->m_vars[2].flags |= VAR_WANTED;
        std::vector<char> rec = Records(*set, 1, 3.0);
        set->AppendSomeData(1, rec.data());
        EXPECT_TRUE(set->ColumnLoaded(0));
        EXPECT_TRUE(set->ColumnLoaded(2));
        EXPECT_EQ(set->ColumnLoaded(1), nVars == 8) << nVars;
        EXPECT_EQ(set->ColumnLoaded(nVars - 1), nVars == 8) << nVars;
    }
}

TEST_F(RawDataSet, MemoryLimitDropsUnwantedColumns) {
    uint64_t saved[2] = {MemoryStatistics[0], MemoryStatistics[1]};
    auto set = Live(3, 4);
    set->m_vars[1].flags |= VAR_WANTED;
    // A point takes 8 bytes for the abscissa and 4 for each of two float columns, so four points
    // take 64. Half of the limit of 128 is also 64, so reaching the half is already enough to drop
    // columns.
    MemoryStatistics[0] = 1ull << 40;
    MemoryStatistics[1] = 2 * 4 * 16;  // half of it: exactly what 4 points of 3 columns hold
    set->CheckMemoryAndFreeData(false);
    // Restored before the second set is made, which has to be judged by the real figures.
    MemoryStatistics[0] = saved[0];
    MemoryStatistics[1] = saved[1];
    EXPECT_TRUE(set->ColumnLoaded(1));
    EXPECT_FALSE(set->ColumnLoaded(2));

    auto roomy = Live(3, 4);
    roomy->CheckMemoryAndFreeData(false);
    EXPECT_TRUE(roomy->ColumnLoaded(2));
    // With true the unwanted columns go however much memory is free; the abscissa stays without
    // being marked.
    roomy->CheckMemoryAndFreeData(true);
    EXPECT_TRUE(roomy->ColumnLoaded(0));
    EXPECT_FALSE(roomy->ColumnLoaded(1));
}

TEST_F(RawDataSet, AppendLeavesUnloadedColumnsToTheFile) {
    TestRaw r;
    r.vars = TestVars(3);
    // Eight points are more than the five up to which all columns are loaded at open.
    r.rows = TestRows(3, 8);
    std::string path = Write(r.Bytes());
    bool ok = false;
    auto set = Read(path, &ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(set->ReadMissingPaneTraces(false));  // the abscissa alone
    std::vector<char> rec = Records(*set, 2, 8.0);
    set->AppendSomeData(2, rec.data());
    EXPECT_EQ(set->RealValue(0, 9), 9.0);
    // An append does not create a column that was not in memory; its old points are still in the
    // file alone.
    EXPECT_FALSE(set->ColumnLoaded(1));

    // Nothing loaded at all: the abscissa is not grown with zeros for the old points.
    auto bare = Read(path, &ok);
    bare->AppendSomeData(2, rec.data());
    // The count grows from 8 to 10 even though no column is in memory to receive the values.
    EXPECT_EQ(bare->m_nPoints, 10u);
    EXPECT_FALSE(bare->ColumnLoaded(0));
}

TEST_F(RawDataSet, AppendToComplexSetAlertsAndAppendsNothing) {
    static std::string alert;
    alert.clear();
    RawDataSetAlert = [](const char* text) { alert = text; };
    TestRaw r;
    r.flags = " complex forward";
    r.vars = TestVars(2);
    r.crows = {{{1.0, 0.0}, {2.0, 1.0}}};
    bool ok = false;
    auto set = Read(Write(r.Bytes()), &ok);
    ASSERT_TRUE(ok);
    // One record of two complex variables: 2 times 16 bytes.
    std::vector<char> rec(32);
    // A successful append returns false too, so the alert and the unchanged count are what show
    // the refusal.
    EXPECT_FALSE(set->AppendSomeData(1, rec.data()));
    RawDataSetAlert = nullptr;
    EXPECT_EQ(alert, "Internal Error");
    EXPECT_EQ(set->m_nPoints, 1u);
    EXPECT_TRUE(set->ReadMissingPaneTraces(false));
}

TEST_F(RawDataSet, NothingMissingDoesNotTouchTheFile) {
    auto set = Live(3, 2);
    // With a path that cannot be opened, success proves that the file was not needed: all columns
    // are already in memory.
    std::strcpy(set->m_path, "/nonexistent/dir/file.raw");
    set->m_vars[1].flags |= VAR_WANTED;
    EXPECT_TRUE(set->ReadMissingPaneTraces(false));
    // Drops column 2, which is not wanted yet. Marking it afterwards makes the next call go to the
    // file, and that fails.
    set->CheckMemoryAndFreeData(true);
    set->m_vars[2].flags |= VAR_WANTED;
    EXPECT_FALSE(set->ReadMissingPaneTraces(false));
}

TEST_F(RawDataSet, BackAnnotationLookup) {
    TestRaw r;
    // X10 stands before x1, so a lookup that compared only the beginning of a name would return
    // the wrong text for X1.
    r.extraHeader = {"Backannotation: X10 p q", "Backannotation: x1 \t a b",
                     "Backannotation: X1\tc"};
    for (int i = 0; i < 20; i++) r.extraHeader.push_back("Backannotation: u" + std::to_string(i));
    r.vars = TestVars(2);
    r.rows = TestRows(2, 1);
    bool ok = false;
    auto set = Read(Write(r.Bytes()), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(set->m_nBackAnno, 23u);
    EXPECT_GE(set->m_backAnnoCap, 25u);
    ASSERT_NE(set->FindBackAnnoInfo("X1"), nullptr);
    // Case is ignored and the first matching entry in the file wins, so "a b" is found and not
    // "c". The blanks and the tab before the text are skipped.
    EXPECT_STREQ(set->FindBackAnnoInfo("X1"), "a b");
    EXPECT_STREQ(set->FindBackAnnoInfo("x10"), "p q");
    EXPECT_EQ(set->FindBackAnnoInfo("X"), nullptr);
    EXPECT_EQ(set->FindBackAnnoInfo("u19"), nullptr);  // no blank after the name

    // A set that was never read has no entries, and the lookup returns null.
    CRawSimDataSet empty;
    EXPECT_EQ(empty.FindBackAnnoInfo("X1"), nullptr);
}

TEST(RawDataSetNames, PlotKinds) {
    // quadratic needs exactly the title "Transient Analysis" and no RAW_STEPPED; a suffix such as
    // " (x)" rules it out. noise needs the title with the \xBD signs. A set without a plot name is
    // neither.
    struct Case {
        const char* plot;
        uint32_t flags;
        bool quadratic, noise;
    } cases[] = {
        {"Transient Analysis", RAW_REAL, true, false},
        {"Transient Analysis", RAW_REAL | RAW_STEPPED, false, false},
        {"Transient Analysis (x)", RAW_REAL, false, false},
        {"AC Analysis", RAW_COMPLEX, false, false},
        {"Noise Spectral Density - (V/Hz\xBD or A/Hz\xBD)", RAW_REAL, false, true},
        {"Noise Spectral Density - (V/Hz or A/Hz)", RAW_REAL, false, false},
        {nullptr, RAW_REAL, false, false},
    };
    for (const Case& c : cases) {
        CRawSimDataSet set;
        set.m_plotName = c.plot ? strdup(c.plot) : nullptr;
        set.m_flags = c.flags;
        EXPECT_EQ(set.IsQuadratic(), c.quadratic) << (c.plot ? c.plot : "(none)");
        EXPECT_EQ(set.IsNoiseAnal(), c.noise) << (c.plot ? c.plot : "(none)");
    }
}

// Destroying a set clears ActiveRawDataSet only if it points to that set. The first deletion
// leaves the pointer to other alone; the second removes the active set itself and must leave null,
// not a dangling pointer.
TEST(RawDataSetNames, DestructorClearsTheActiveSet) {
    auto* set = new CRawSimDataSet;
    CRawSimDataSet other;
    ActiveRawDataSet = &other;
    delete set;
    EXPECT_EQ(ActiveRawDataSet.load(), &other);
    set = new CRawSimDataSet;
    ActiveRawDataSet = set;
    delete set;
    EXPECT_EQ(ActiveRawDataSet.load(), nullptr);
}

}  // namespace
