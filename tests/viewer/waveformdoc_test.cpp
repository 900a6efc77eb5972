// The waveform document without its window: opening data files, their plot settings files,
// pin-name annotation, the status text and the context menu's state.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../waveform/rawtestfile.h"
#include "viewer/plotsettings.h"
#include "viewer/waveformdoc.h"
#include "viewerdata.h"

namespace {

bool EndsWith(const std::string& s, const std::string& e) {
    // The length test must come first: both sizes are unsigned, so for a text shorter than the
    // ending the subtraction would wrap round and compare() would throw.
    return s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0;
}

class DocTest : public RawFileTest {
protected:
    // Writes a small four-column transient and returns its path. The callers' choice of name
    // matters, since the extension decides the settings path. The column order matters too:
    // PinNamesRelabelledOnce reaches the two pin currents as variables 2 and 3.
    std::string Transient(const char* name, std::vector<std::string> extra = {}) {
        TestRaw r;
        r.vars = {{"time", "time"}, {"V(out)", "voltage"}, {"Ix(u1:in)", "device_current"},
                  {"Ix(u1:out)", "device_current"}};
        r.rows = TestRows(4, 8);
        r.extraHeader = std::move(extra);
        return Write(r.Bytes(), name);
    }
};

TEST_F(DocTest, PlotSettingsPathOfEachKindOfDataFile) {
    WaveformDocument doc;
    ASSERT_TRUE(doc.OpenWaveFile(Transient("x.raw").c_str()));
    EXPECT_TRUE(EndsWith(doc.m_PlotSettingsFile, "x.plt"));
    EXPECT_FALSE(doc.m_unInitialedFFTfile);
    // The same document is reused, and the extension is matched whatever its case: y.RAW becomes
    // y.plt, not y.RAW.plt.
    ASSERT_TRUE(doc.OpenWaveFile(Transient("y.RAW").c_str()));
    EXPECT_TRUE(EndsWith(doc.m_PlotSettingsFile, "y.plt"));
    const std::string fft = Transient("z.fft");
    ASSERT_TRUE(doc.OpenWaveFile(fft.c_str()));
    EXPECT_TRUE(doc.m_unInitialedFFTfile);
    EXPECT_EQ(doc.m_PlotSettingsFile, fft + ".plt");  // never the data file
    // A failed open does not keep the data of the previous file: z.fft was loaded a moment ago,
    // yet the pointer is null afterwards.
    EXPECT_FALSE(doc.OpenWaveFile((fft + ".missing").c_str()));
    EXPECT_EQ(doc.m_rawSimData, nullptr);
    // Only a dot after the last slash starts an extension. The one in "/a.b" belongs to a folder,
    // so ".log" is appended, while ".raw" in the next case is replaced.
    EXPECT_EQ(WaveformDocument::SiblingPath("/a.b/run", ".log"), "/a.b/run.log");
    EXPECT_EQ(WaveformDocument::SiblingPath("/a/run.raw", ".asc"), "/a/run.asc");
}

TEST_F(DocTest, ANewWindowAppliesItsSettingsFile) {
    const std::string raw = Transient("s.raw");
    {
        WaveformDocument doc;
        ASSERT_TRUE(doc.OpenWaveFile(raw.c_str()));
        doc.ApplyInitialSettings();  // no settings file: autoranged, no traces
        ASSERT_EQ(doc.m_view.m_Npanes, 1);
        AddTraceToList(doc.m_view.Pane(0), nullptr, "V(out)");
        doc.m_view.AddPane();
        AddTraceToList(doc.m_view.Pane(1), nullptr, "Ix(u1:in)*2");
        doc.m_view.m_activePane = 1;
        ASSERT_EQ(SavePlotSetting(&doc.m_view, doc.m_PlotSettingsFile), "");
        m_paths.push_back(doc.m_PlotSettingsFile);
    }
    WaveformDocument doc;
    ASSERT_TRUE(doc.OpenWaveFile(raw.c_str()));
    doc.ApplyInitialSettings();
    ASSERT_EQ(doc.m_view.m_Npanes, 2);
    EXPECT_EQ(doc.m_view.m_activePane, 1);
    ASSERT_EQ(doc.m_view.Pane(1)->m_Ntraces, 1);
    EXPECT_STREQ(TraceText(doc.m_view.Pane(1)->m_traces[0]), "Ix(u1:in)*2");
    EXPECT_EQ(doc.m_view.Pane(0)->m_NYaxes, 1);
    EXPECT_FALSE(doc.m_view.BadAxisSetup());
    // The first drawing plots the adopted traces: their columns were read with the settings.
    EXPECT_TRUE(doc.m_rawSimData->ColumnLoaded(1));
    StrokeRecorder canvas;
    doc.m_view.m_metrics = &canvas.metrics;
    doc.m_view.DrawAll(canvas, 640, 400, true);
    EXPECT_FALSE(canvas.polylines.empty());
    // The metrics live inside canvas, which is declared after doc and so destroyed before it. The
    // borrowed pointer is dropped here so the view never holds a dangling one.
    doc.m_view.m_metrics = nullptr;
    // Reloading keeps the panes and their traces.
    ASSERT_TRUE(doc.ReloadSimData());
    EXPECT_EQ(doc.m_view.Pane(1)->m_Ntraces, 1);
    // The view keeps its own pointer to the data set, so a reload has to leave it equal to the
    // document's.
    EXPECT_EQ(doc.m_view.m_data, doc.m_rawSimData);
}

TEST_F(DocTest, PinNamesRelabelledOnce) {
    WaveformDocument doc;
    ASSERT_TRUE(doc.OpenWaveFile(Transient("p.raw", {"Backannotation: u1 in"}).c_str()));
    // The instance name comes first, then the new pin names in order, then a null that ends the
    // list. A goes to pin "in"; B finds no second pin in the header line, so Ix(u1:out) stays as
    // it was.
    const char* first[] = {"u1", "A", "B", nullptr};  // the line covers one pin only
    doc.AnnotateSubcktPinNames(first);
    EXPECT_STREQ(doc.m_rawSimData->m_vars[2].displayName, "Ix(u1:A)");
    EXPECT_STREQ(doc.m_rawSimData->m_vars[2].lookupName, "u1:a");
    EXPECT_STREQ(doc.m_rawSimData->m_vars[3].displayName, "Ix(u1:out)");
    const char* again[] = {"u1", "C", nullptr};
    // A second annotation changes nothing; otherwise variable 2 would now read Ix(u1:C).
    doc.AnnotateSubcktPinNames(again);
    EXPECT_STREQ(doc.m_rawSimData->m_vars[2].displayName, "Ix(u1:A)");
    EXPECT_STREQ(doc.FirstTraceName(), "V(out)");
}

TEST_F(DocTest, SaveOpenAndReloadTheSettingsFile) {
    const std::string fft = Transient("w.fft");
    WaveformDocument doc;
    ASSERT_TRUE(doc.OpenWaveFile(fft.c_str()));
    AddTraceToList(doc.m_view.Pane(0), nullptr, "V(out)");
    // Saving returns an empty text on success and a message on failure. The refused path must not
    // be adopted either, or the Save() below would write over the data.
    EXPECT_NE(doc.SavePlotSettings(fft), "");  // Save As onto the data file is refused
    EXPECT_EQ(doc.m_PlotSettingsFile, fft + ".plt");
    ASSERT_EQ(doc.Save(), "");
    m_paths.push_back(fft + ".plt");
    std::ifstream data(fft, std::ios::binary);
    std::string head(5, '\0');
    data.read(head.data(), 5);
    EXPECT_EQ(head, "Title");  // the data file is as the simulator wrote it
    const std::string other = PathFor("other.plt");
    ASSERT_EQ(doc.SavePlotSettings(other), "");
    m_paths.push_back(other);
    EXPECT_EQ(doc.m_PlotSettingsFile, other);
    // The trace is removed in memory only, so the reload brings it back from other.plt, the path
    // adopted by the last save.
    RemoveTraceFromList(doc.m_view.Pane(0), 0);
    ASSERT_TRUE(doc.ReloadPlotSettings());
    EXPECT_EQ(doc.m_view.Pane(0)->m_Ntraces, 1);
    EXPECT_NE(doc.OpenPlotSettings(PathFor("none.plt")), "");
    EXPECT_EQ(doc.m_PlotSettingsFile, other);
}

TEST(StatusText, ShortenedToFit) {
    FixedMetrics m;
    const CanvasFont font;
    // 8 pixels a character; "..." takes 24.
    EXPECT_EQ(WaveformDocument::FitStatusText("abcdefghij", 104, m, font), "abcdefghij");
    // A text stays whole while its width plus the dots fits: 80 + 24 = 104. Eleven characters need
    // 88 + 24 = 112, so they are cut to seven and the dots, again 80 pixels.
    EXPECT_EQ(WaveformDocument::FitStatusText("abcdefghijk", 104, m, font), "abcdefg...");
    // The width is less than the dots alone, yet three characters are kept rather than none.
    EXPECT_EQ(WaveformDocument::FitStatusText("abcdefghijk", 10, m, font), "abc...");
}

TEST_F(DocTest, MenuState) {
    WaveformDocument doc;
    ASSERT_TRUE(doc.OpenWaveFile(Transient("m.raw").c_str()));
    ASSERT_EQ(doc.m_view.m_Npanes, 1);
    sPane* p = doc.m_view.Pane(0);
    EXPECT_FALSE(doc.ConfigureMenu(p).deletePane);
    EXPECT_FALSE(doc.ConfigureMenu(p).drawing);  // no vertical axis yet
    EXPECT_TRUE(doc.ConfigureMenu(p).fft);
    EXPECT_FALSE(doc.ConfigureMenu(p).selectSteps);
    doc.m_view.AddPane();
    // With two panes deletion is offered, and a null pane is accepted.
    EXPECT_TRUE(doc.ConfigureMenu(nullptr).deletePane);
}

}  // namespace
