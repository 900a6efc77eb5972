// A data set of a file that a run is still writing: the writer appends records and now and
// then rewrites the header's point count in place; the viewer appends the points it is handed
// and loads further columns from the file as it stands.
#include <cstdio>
#include <cstring>

#include "rawtestfile.h"
#include "waveform/rawdataset.h"

namespace {

class RawLive : public RawFileTest {};

// Writes like the simulator: the header once, records in pieces, the count patched in place.
class Writer {
public:
    Writer(const std::string& path, const TestRaw& r) : m_r(r) {
        m_f = std::fopen(path.c_str(), "wb");
        TestRaw head = r;
        head.points = 0;
        const std::string h = head.Header();
        const std::string label = "No. Points: ";
        m_countAt = long(h.find(label) + label.size());
        std::fwrite(h.data(), 1, h.size(), m_f);
        std::fflush(m_f);
    }
    ~Writer() { std::fclose(m_f); }
    // The records of points [from, to) in the binary layout.
    std::string Records(size_t from, size_t to) const {
        TestRaw part = m_r;
        part.rows.assign(m_r.rows.begin() + long(from), m_r.rows.begin() + long(to));
        return part.Data();
    }
    void Write(size_t from, size_t to) {
        const std::string bytes = Records(from, to);
        std::fseek(m_f, 0, SEEK_END);
        std::fwrite(bytes.data(), 1, bytes.size(), m_f);
        std::fflush(m_f);
    }
    void Count(size_t n) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%12zu", n);
        std::fseek(m_f, m_countAt, SEEK_SET);
        std::fwrite(buf, 1, 12, m_f);
        std::fflush(m_f);
    }

private:
    TestRaw m_r;
    FILE* m_f;
    long m_countAt;
};

TEST_F(RawLive, NewPointsShowAsTheyArrive) {
    TestRaw r;
    r.vars = TestVars(4);
    r.rows = TestRows(4, 600);
    const std::string path = PathFor("live.raw");
    m_paths.push_back(path);
    Writer w(path, r);

    // Opened while the file holds 3 points: everything is loaded at once.
    w.Write(0, 3);
    w.Count(3);
    bool ok = false;
    auto set = Read(path, &ok);
    ASSERT_TRUE(ok) << m_lastError;
    ASSERT_EQ(set->m_nPoints, 3u);
    set->m_vars[1].flags |= VAR_WANTED;
    set->m_vars[2].flags |= VAR_WANTED;
    set->CheckMemoryAndFreeData(true);  // the viewer shows V(n1) and V(n2) only
    EXPECT_FALSE(set->ColumnLoaded(3));

    // Points handed over while the run goes on, in windows of different sizes.
    size_t have = 3;
    for (size_t to : {4, 40, 300, 301}) {
        w.Write(have, to);
        std::string records = w.Records(have, to);
        EXPECT_FALSE(set->AppendSomeData(to - have, records.data()));
        EXPECT_EQ(set->m_nPointsBefore, have);
        EXPECT_EQ(set->m_nPoints, to);
        for (size_t p = 0; p < to; p++) {
            ASSERT_EQ(set->RealValue(0, p), r.rows[p][0]) << p;
            ASSERT_EQ(set->RealValue(2, p), float(r.rows[p][2])) << p;
        }
        have = to;
    }
    EXPECT_EQ(set->m_capacity, 512u);

    // A trace added during the run is read from the file, whose count has moved on.
    w.Write(have, 450);
    w.Count(450);
    have = 450;
    set->m_vars[3].flags |= VAR_WANTED;
    ASSERT_TRUE(set->ReadMissingPaneTraces(false)) << RawReadError();
    EXPECT_EQ(set->m_nPoints, 450u);
    for (size_t p = 0; p < 450; p++) {
        ASSERT_EQ(set->RealValue(1, p), float(r.rows[p][1])) << p;
        ASSERT_EQ(set->RealValue(3, p), float(r.rows[p][3])) << p;
    }
    // ... and the next points are appended to every loaded column.
    w.Write(have, 600);
    std::string records = w.Records(have, 600);
    set->AppendSomeData(600 - have, records.data());
    EXPECT_EQ(set->m_nPoints, 600u);
    EXPECT_EQ(set->RealValue(3, 599), float(r.rows[599][3]));
    EXPECT_EQ(set->RealValue(0, 599), 599.0);

    // The run ends with the final count; a fresh set of the finished file agrees.
    w.Count(600);
    auto fresh = Read(path, &ok);
    ASSERT_TRUE(ok) << m_lastError;
    fresh->m_vars[3].flags |= VAR_WANTED;
    ASSERT_TRUE(fresh->ReadMissingPaneTraces(false)) << RawReadError();
    for (size_t p = 0; p < 600; p++) ASSERT_EQ(fresh->RealValue(3, p), set->RealValue(3, p));
}

}  // namespace
