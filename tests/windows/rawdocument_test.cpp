// The waveform window driven by real runs of a netlist and of a schematic: the points of a
// transient reach the plot in many updates while the run goes on; the schematic's probes reach
// the window.
#include "app/simserver.h"
#include "app/windows/ascdocument.h"
#include "app/windows/cirdocument.h"
#include "app/windows/program.h"
#include "app/windows/rawdocument.h"
#include "platform/alerts.h"
#include "platform/document.h"
#include "schematic/attrdefs.h"
#include "schematic/symlib.h"
#include "testpaths.h"
#include "workfolder.h"
#include "viewer/qt/plotwidget.h"
#include "waveform/rawdataset.h"
#include "waveform/stepinfo.h"
#include "until.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <set>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// The bound is wide: the sanitizer builds on a loaded machine run these circuits slowly.
bool Until(const std::function<bool()>& condition, int ms = 300000) {
    return windowtest::ServeUntil(condition, ms);
}

// A run feeds its window as it goes; under the sanitizers that takes minutes.
constexpr int kRunTime = 300000;

class RawWindow : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/corvena-rawXXXXXX";
        dir = mkdtemp(pattern);
        SetAlertHook([this](const std::string& text) { alerts.push_back(text); });
    }
    void TearDown() override {
        JoinSpiceThread();
        std::vector<Document*> open = DocumentController::shared().documents();
        for (Document* d : open) d->close();
        QApplication::processEvents();
        SetAlertHook(nullptr);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    testpaths::KeepWorkingFolder folder;
    fs::path dir;
    std::vector<std::string> alerts;
};

// A transient run from the netlist window: the waveform window opens while the run goes on and
// its plot takes the points in many windows, each drawn, not once at the end; a second run into
// the open window does the same.
TEST_F(RawWindow, ARealRunFeedsThePlotManyTimes) {
    const fs::path netlist = dir / "live.cir";
    std::ofstream(netlist) << "* live\nV1 in 0 SINE(0 1 1k)\nR1 in out 1k\nC1 out 0 100n\n"
                              ".tran 0 20m 0 1u\n.end\n";
    auto* doc = dynamic_cast<CIRdocument*>(OpenDocument(netlist.string(), "CIRdocument", true));
    ASSERT_TRUE(doc);
    for (int run = 0; run < 2; run++) {
        doc->RunSimulation();
        RAWdocument* raw = nullptr;
        ASSERT_TRUE(Until([&] {
            raw = dynamic_cast<RAWdocument*>(FindOpenDoc((dir / "live.raw").string(), false));
            return raw || !SpiceIsInUse();
        }));
        ASSERT_TRUE(raw);
        const uint64_t before = raw->m_doc.m_view.m_liveUpdates;
        std::set<uint64_t> counts;
        std::set<size_t> pictures;
        ASSERT_TRUE(Until([&] {
            if (raw->m_doc.m_rawSimData && SpiceIsInUse()) counts.insert(raw->m_doc.m_rawSimData->m_nPoints);
            if (raw->m_plot) {
                const QImage image = raw->m_plot->grab().toImage();
                pictures.insert(qHashBits(image.constBits(), size_t(image.sizeInBytes())));
            }
            return !doc->m_amRunningSPICE && !SpiceIsInUse();
        }, kRunTime));
        EXPECT_GE(raw->m_doc.m_view.m_liveUpdates - before, 5u) << "run " << run;
        EXPECT_GE(counts.size(), 3u) << "run " << run;
        EXPECT_GE(pictures.size(), 3u) << "run " << run;
        EXPECT_TRUE(alerts.empty()) << alerts.front();
    }
}

// A transient run of a schematic feeds its waveform window the same way, and a second run
// reads the window's data again at its end.
TEST_F(RawWindow, ASchematicRunFeedsItsWaveformWindow) {
    const fs::path sheet = dir / "rc.asc";
    std::ofstream(sheet) << "Version 4\nSHEET 1 880 680\nWIRE 0 0 96 0\nWIRE 176 0 256 0\nFLAG 0 96 0\n"
                            "FLAG 256 0 out\nFLAG 256 64 0\nSYMBOL voltage 0 0 R0\nSYMATTR InstName V1\n"
                            "SYMATTR Value SINE(0 1 1k)\nSYMBOL res 80 16 R270\nSYMATTR InstName R1\n"
                            "SYMATTR Value 1k\nSYMBOL cap 240 0 R0\nSYMATTR InstName C1\nSYMATTR Value 100n\n"
                            "TEXT 0 160 Left 2 !.tran 0 20m 0 1u\n";
    InitSchematicAttributes();
    SetSymbolLibraryRoot(fs::canonical(fs::path(testpaths::Fixtures()) / ".." / ".." / "lib" / "sym").c_str());
    std::string error;
    auto* doc = dynamic_cast<ASCdocument*>(OpenCommandLineFile(sheet.string(), &error));
    ASSERT_TRUE(doc) << error;
    for (int run = 0; run < 2; run++) {
        doc->RunSimulation();
        RAWdocument* raw = nullptr;
        ASSERT_TRUE(Until([&] {
            raw = dynamic_cast<RAWdocument*>(FindOpenDoc((dir / "rc.raw").string(), false));
            return raw || !SpiceIsInUse();
        }));
        ASSERT_TRUE(raw) << "run " << run;
        const uint64_t before = raw->m_doc.m_view.m_liveUpdates;
        ASSERT_TRUE(Until([&] { return !SpiceIsInUse(); }, kRunTime));
        QApplication::processEvents();
        EXPECT_GE(raw->m_doc.m_view.m_liveUpdates - before, 5u) << "run " << run;
        ASSERT_TRUE(raw->m_doc.m_rawSimData);
        // At the end the window holds the whole file.
        WaveformDocument fresh;
        ASSERT_TRUE(fresh.OpenWaveFile((dir / "rc.raw").string().c_str()));
        EXPECT_EQ(raw->m_doc.m_rawSimData->m_nPoints, fresh.m_rawSimData->m_nPoints);
        EXPECT_TRUE(alerts.empty()) << alerts.front();
    }
}

// The schematic reaches the waveform window as a probe sink: a probed name becomes a trace of
// the active pane; probed again it is the pane's only trace.
TEST_F(RawWindow, ProbesFromTheSchematicAddTheirTraces) {
    const fs::path file = dir / "flat5.raw";
    fs::copy_file(fs::path(testpaths::Fixtures()) / "viewer" / "flat5.raw", file);
    auto* raw = dynamic_cast<RAWdocument*>(OpenDocument(file.string(), "RAWdocument", true));
    ASSERT_TRUE(raw);
    auto* sink = dynamic_cast<ProbeSink*>(static_cast<Document*>(raw));
    ASSERT_TRUE(sink);
    const sPane* pane = raw->m_doc.m_view.Pane(0);
    ASSERT_EQ(pane->m_Ntraces, 0);  // a new window asks for its traces
    sink->Xprobe("V(in)", ProbeTrace::Voltage);
    pane = raw->m_doc.m_view.Pane(0);
    ASSERT_EQ(pane->m_Ntraces, 1);
    const char* other = "V(out)";
    sink->Xprobe(other, ProbeTrace::Voltage);
    pane = raw->m_doc.m_view.Pane(0);
    ASSERT_EQ(pane->m_Ntraces, 2);
    EXPECT_STREQ(TraceText(pane->m_traces[1]), other);
    sink->Xprobe(other, ProbeTrace::Voltage);
    pane = raw->m_doc.m_view.Pane(0);
    ASSERT_EQ(pane->m_Ntraces, 1);
    EXPECT_STREQ(TraceText(pane->m_traces[0]), other);
    sink->Xprobe("V(nothere)", ProbeTrace::Voltage);
    EXPECT_EQ(raw->m_doc.m_view.Pane(0)->m_Ntraces, 1);
}

// The simulator's messages 18 (a .step run begins, with its description) and 33 (the data file
// was converted to fast access) reach the waveform window of the netlist that runs: the step
// joins the window's step table, and the data set reads its flags again.
TEST_F(RawWindow, StepAndFastAccessMessagesReachTheWaveformWindow) {
    fs::copy_file(fs::path(testpaths::Fixtures()) / "viewer" / "stepped.cir", dir / "stepped.cir");
    fs::copy_file(fs::path(testpaths::Fixtures()) / "viewer" / "stepped.raw", dir / "stepped.raw");
    auto* netlist = dynamic_cast<CIRdocument*>(OpenDocument((dir / "stepped.cir").string(), "CIRdocument", false));
    ASSERT_TRUE(netlist);
    auto* raw = dynamic_cast<RAWdocument*>(OpenDocument((dir / "stepped.raw").string(), "RAWdocument", false));
    ASSERT_TRUE(raw);
    ASSERT_EQ(raw->m_doc.m_stepinfo, nullptr);  // no log beside it
    for (const char* step : {" rl=1000", " rl=3000"}) {
        WindowsMessage m{};
        m.lParam = LPARAM(reinterpret_cast<intptr_t>(step));
        netlist->DotStepUpdate(&m);
    }
    ASSERT_TRUE(raw->m_doc.m_stepinfo);
    EXPECT_EQ(raw->m_doc.m_stepinfo->nRuns, 2);
    EXPECT_STREQ(StepInfoStr(raw->m_doc.m_stepinfo, 1), "Rl=3K  (Run: 2/2)");
    WindowsMessage none{};
    netlist->DotStepUpdate(&none);  // no text: nothing changes
    EXPECT_EQ(raw->m_doc.m_stepinfo->nRuns, 2);

    // The converter rewrote the header: the flags now say fast access.
    ASSERT_FALSE(raw->m_doc.m_rawSimData->m_flags & RAW_FASTACCESS);
    std::string bytes;
    {
        std::ifstream in(dir / "stepped.raw", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const size_t flags = bytes.find("Flags:");
    ASSERT_NE(flags, std::string::npos);
    bytes.insert(bytes.find('\n', flags), " fastaccess");
    std::ofstream(dir / "stepped.raw", std::ios::binary) << bytes;
    netlist->UpdateFastAccessStatus(nullptr);
    EXPECT_TRUE(raw->m_doc.m_rawSimData->m_flags & RAW_FASTACCESS);
}

}  // namespace
