// Live waveforms: the viewer is started once the first window is written, then receives
// the kept records of each window; a viewer whose count disagrees is restarted.
#include "output_fixture.h"

#include "spice/shared/run/message.h"

#include <chrono>
#include <thread>

namespace SPICE_NS {
namespace {

struct Viewer {
    std::vector<int> codes;
    std::vector<int> lockAtUpdate;  // LockSpiceThreadData when each message 2 arrives
    std::vector<int64_t> handed;  // wparam of each message 2
    int64_t skew = 0;             // added to the viewer's answers to message 2
    sRunDesc* plot = nullptr;     // the plot the viewer follows
};
Viewer* viewer = nullptr;

LRESULT Receive(int code, WPARAM wparam, LPARAM) {
    viewer->codes.push_back(code);
    if (code == kMsgMarchInit) {
        DoMarchWaves = 2;
        return LRESULT(viewer->plot ? viewer->plot->pointCount : 0);
    }
    if (code == kMsgMarchUpdate) {
        viewer->handed.push_back(wparam);
        viewer->lockAtUpdate.push_back(LockSpiceThreadData.load());
        return LRESULT(viewer->plot->pointCount) + viewer->skew;
    }
    return 0;
}

class MarchTest : public OutputTest {
protected:
    void SetUp() override {
        OutputTest::SetUp();
        viewer = &v;
        SetMessageReceiver(Receive);
        TheChartWindow = this;
        ckt->CKTplotWinSize = 20;
    }
    void TearDown() override {
        TheChartWindow = nullptr;
        SetMessageReceiver(nullptr);
        viewer = nullptr;
        DoMarchWaves = 0;
        OutputTest::TearDown();
    }
    void Run(int points) {
        auto names = NodeNames();
        sRunDesc* plot = BeginPlot(ckt, kTranPlotName, "time", int(names.size()), names.data(),
                                   PLOT_REAL | PLOT_FORWARD, 0);
        ASSERT_NE(plot, nullptr);
        v.plot = plot;
        for (int i = 0; i < points; i++) Point(plot, i * 1e-6, {Real(i % 7), 0.0});
        Close(plot);
        v.plot = nullptr;
    }
    Viewer v;
};

TEST_F(MarchTest, ViewerStartsAfterTheFirstWindowThenFollows) {
    DoMarchWaves = 1;
    Run(100);
    ASSERT_FALSE(v.codes.empty());
    EXPECT_EQ(v.codes[0], kMsgMarchInit);
    EXPECT_EQ(std::count(v.codes.begin(), v.codes.end(), kMsgMarchInit), 1);
    EXPECT_GT(std::count(v.codes.begin(), v.codes.end(), kMsgMarchUpdate), 2);
    for (int64_t n : v.handed) EXPECT_GT(n, 0);
    EXPECT_EQ(LockSpiceThreadData.load(), 0);
    EXPECT_EQ(ReadingForMarching.load(), 0);
}

TEST_F(MarchTest, ViewerWithAnotherCountIsRestarted) {
    DoMarchWaves = 1;
    v.skew = 3;
    Run(100);
    // Every hand-over is answered wrongly, so each one is followed by a restart.
    size_t updates = 0;
    for (size_t i = 0; i < v.codes.size(); i++)
        if (v.codes[i] == kMsgMarchUpdate) {
            updates++;
            ASSERT_LT(i + 1, v.codes.size());
            EXPECT_EQ(v.codes[i + 1], kMsgMarchInit);
        }
    EXPECT_GT(updates, 0u);
}

// A reader of the file (the viewer's column reader on the main thread) holds the lock for a
// while: the writer hands nothing over until it is released.
TEST_F(MarchTest, HandOverWaitsForReadersOfTheFile) {
    DoMarchWaves = 2;
    LockSpiceThreadData = 1;
    std::thread reader([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        LockSpiceThreadData = 0;
    });
    Run(100);
    reader.join();
    ASSERT_FALSE(v.lockAtUpdate.empty());
    for (int lock : v.lockAtUpdate) EXPECT_EQ(lock, 0);
}

TEST_F(MarchTest, NoMarchSendsNothingButStillCompresses) {
    DoMarchWaves = 0;
    Run(100);
    EXPECT_TRUE(v.codes.empty());
    RawFile raw;
    ASSERT_TRUE(raw.Open(path)) << raw.Error();
    EXPECT_LT(raw.NumPoints(), 100u);
}

}  // namespace
}  // namespace SPICE_NS
