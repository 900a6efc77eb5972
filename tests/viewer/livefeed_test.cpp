// A raw file the simulator wrote, replayed as a run would deliver it: the header and the first
// point written, message 1 (the viewer opens what is written and answers the points it holds),
// then windows of records with message 2 while the file grows. The plot grows with them; a
// cancelled run keeps what was drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "testpaths.h"
#include "viewer/plotdraw.h"
#include "viewer/waveformdoc.h"
#include "viewerdata.h"
#include "waveform/rawdataset.h"

namespace {

std::string Fixture(const char* name) { return std::string(testpaths::Fixtures()) + "/viewer/" + name; }

// The file a replayed run writes: named after this process, so that two test programs sharing
// a temporary folder never write one file.
std::string RunFile(const char* name) {
    return (std::filesystem::temp_directory_path() /
            (std::string(name) + "-" + std::to_string(getpid()) + ".raw"))
        .string();
}

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes the file as the simulator has it after `points` points: the count in the header's
// padded field, the records after "Binary:".
class Feeder {
public:
    Feeder(const std::string& source, const std::string& out) : m_out(out) {
        const std::string all = Bytes(source);
        const size_t binary = all.find("Binary:\n");
        m_header = all.substr(0, binary + 8);
        m_records = all.substr(binary + 8);
        m_countAt = m_header.find("No. Points:") + 11;
        m_countEnd = m_header.find('\n', m_countAt);
    }
    void Write(size_t points, size_t recordSize) {
        std::string h = m_header;
        char count[64];
        std::snprintf(count, sizeof count, "%*zu", int(m_countEnd - m_countAt), points);
        h.replace(m_countAt, m_countEnd - m_countAt, count);
        std::ofstream(m_out, std::ios::binary) << h << m_records.substr(0, points * recordSize);
    }
    const char* Record(size_t i, size_t recordSize) const { return m_records.data() + i * recordSize; }

private:
    std::string m_out, m_header, m_records;
    size_t m_countAt = 0, m_countEnd = 0;
};

// The points the canvas got for the pane's one trace.
size_t DrawnPoints(RawView& view) {
    StrokeRecorder rec;
    view.DrawAll(rec, 640, 400, true);
    size_t n = 0;
    for (auto& p : rec.polylines) n += p.size();
    return n;
}

}  // namespace

TEST(LiveFeed, ThePlotGrowsWithTheRunAndACancelKeepsWhatWasDrawn) {
    WaveformDocument whole;
    ASSERT_TRUE(whole.OpenWaveFile(Fixture("flat5.raw").c_str()));
    const size_t R = whole.m_rawSimData->m_recordSize, total = whole.m_rawSimData->m_nPoints;
    ASSERT_GE(total, 20u);
    const std::string path = RunFile("corvena-livefeed");
    Feeder feed(Fixture("flat5.raw"), path);

    WaveformDocument doc;
    FixedMetrics metrics;
    doc.m_view.m_metrics = &metrics;
    int full = 0, increments = 0;
    doc.m_view.m_needsDisplay = [&] { full++; };
    doc.m_view.m_drawIncrement = [&] { increments++; };
    // Message 1: one point written.
    feed.Write(1, R);
    ASSERT_TRUE(doc.OpenWaveFile(path.c_str()));
    ASSERT_TRUE(AddTraceToList(doc.m_view.Pane(0), doc.m_rawSimData, "V(out)"));
    ASSERT_TRUE(doc.MarchRestart(path.c_str()));
    EXPECT_EQ(doc.m_view.Pane(0)->m_Ntraces, 1);  // the same plot keeps its traces
    EXPECT_EQ(doc.m_view.m_state & (kStateFitAtEnd | kStateLivePoints), kStateFitAtEnd);
    doc.YouAreMarching();
    EXPECT_EQ(doc.PointsHeld(), 1u);

    // Windows of four records, each written to the file before it is handed over.
    size_t held = 1, lastDrawn = 0, firstDrawn = 0;
    // Abscissas are the first double of a record, negated where quadratic coding marks them.
    auto timeOf = [&](size_t i) {
        double t;
        std::memcpy(&t, feed.Record(i, R), sizeof t);
        return std::fabs(t);
    };
    const double stop = timeOf(total - 1);
    double lastHigh = 0;
    while (held + 4 <= total / 2) {
        feed.Write(held + 4, R);
        ASSERT_FALSE(doc.MarchUpdate(4, feed.Record(held, R), stop));
        held += 4;
        EXPECT_EQ(doc.PointsHeld(), held);
        const sPane* p = doc.m_view.Pane(0);
        const double t = timeOf(held - 1);
        if (held == 5) {
            // The first update autoranged the pane on the points read so far: V(out) rises
            // from 0, all of it within the axis.
            const double v = doc.m_rawSimData->RealValue(p->m_traces[0].var, held - 1);
            EXPECT_LE(p->m_Ylow[0], 0.0);
            EXPECT_GE(p->m_Yhigh[0], v);
            EXPECT_GT(v, 0.0);
        }
        // The horizontal axis reaches past the newest point and never past the stop time.
        EXPECT_GE(p->m_Xhigh, t);
        EXPECT_LE(p->m_Xhigh, stop * (1 + 1e-12));
        EXPECT_GE(p->m_Xhigh, lastHigh);
        lastHigh = p->m_Xhigh;
        const size_t drawn = DrawnPoints(doc.m_view);
        EXPECT_GE(drawn, lastDrawn);
        if (!firstDrawn) firstDrawn = drawn;
        lastDrawn = drawn;
    }
    EXPECT_GE(full, 1);  // the first update redraws the whole view
    EXPECT_TRUE(doc.m_view.m_state & kStateLivePoints);
    EXPECT_GT(lastDrawn, firstDrawn);
    // The run is cancelled: no reload, no finish; what arrived stays and is drawn.
    EXPECT_EQ(doc.PointsHeld(), held);
    EXPECT_EQ(DrawnPoints(doc.m_view), lastDrawn);
    // A finished run fits the data.
    feed.Write(total, R);
    ASSERT_TRUE(doc.ReloadSimData());
    doc.MarchFinish();
    EXPECT_EQ(doc.m_view.m_state & (kStateFitAtEnd | kStateLivePoints), 0u);
    EXPECT_NEAR(doc.m_view.Pane(0)->m_Xhigh, stop, stop * 1e-9);
    std::filesystem::remove(path);
}

// An AC run's complex records, handed over as a run would: they are appended whole, the plot
// grows with them and draws them, and the data set holds what the file holds.
TEST(LiveFeed, ComplexRecordsGrowTheAcPlot) {
    WaveformDocument whole;
    ASSERT_TRUE(whole.OpenWaveFile(Fixture("lowpass.raw").c_str()));
    ASSERT_TRUE(whole.m_rawSimData->IsComplex());
    const size_t R = whole.m_rawSimData->m_recordSize, total = whole.m_rawSimData->m_nPoints;
    ASSERT_EQ(R, 16u * whole.m_rawSimData->m_nVars);
    const std::string path = RunFile("corvena-livefeed-ac");
    Feeder feed(Fixture("lowpass.raw"), path);

    WaveformDocument doc;
    FixedMetrics metrics;
    doc.m_view.m_metrics = &metrics;
    int full = 0;
    doc.m_view.m_needsDisplay = [&] { full++; };
    feed.Write(1, R);
    ASSERT_TRUE(doc.OpenWaveFile(path.c_str()));
    ASSERT_TRUE(AddTraceToList(doc.m_view.Pane(0), doc.m_rawSimData, "V(out)"));
    ASSERT_TRUE(doc.MarchRestart(path.c_str()));
    doc.YouAreMarching();
    size_t held = 1, lastDrawn = 0;
    while (held + 5 <= total) {
        feed.Write(held + 5, R);
        ASSERT_FALSE(doc.MarchUpdate(5, feed.Record(held, R), 0));
        held += 5;
        ASSERT_EQ(doc.PointsHeld(), held);
        double f;
        std::memcpy(&f, feed.Record(held - 1, R), sizeof f);
        EXPECT_GE(doc.m_view.Pane(0)->m_Xhigh, f * (1 - 1e-12));
        // Magnitude and phase are drawn (their point counts follow the axes as they grow).
        lastDrawn = DrawnPoints(doc.m_view);
        EXPECT_GT(lastDrawn, 0u) << held;
    }
    EXPECT_GE(full, 1);
    // Every record arrived as the file holds it.
    const uint32_t V = whole.m_rawSimData->m_nVars;
    for (size_t p = 0; p < held; p++)
        for (uint32_t v = 0; v < V; v++) {
            const sComplex a = static_cast<const sComplex*>(doc.m_rawSimData->m_data)[p * V + v];
            const sComplex b = static_cast<const sComplex*>(whole.m_rawSimData->m_data)[p * V + v];
            ASSERT_EQ(a.re, b.re) << p << " " << v;
            ASSERT_EQ(a.im, b.im) << p << " " << v;
        }
    std::filesystem::remove(path);
}
