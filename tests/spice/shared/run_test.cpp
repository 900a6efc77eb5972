// The message channel, the stamping lock and the pause point.
#include "spice/shared/log/spicelog.h"
#include "spice/shared/run/message.h"
#include "spice/shared/run/runflags.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

std::atomic<int> received{0};
std::atomic<int> lastCode{0};

LRESULT Receiver(int code, WPARAM wparam, LPARAM lparam) {
    received++;
    lastCode = code;
    return wparam + lparam;
}

class ChannelTest : public ::testing::Test {
protected:
    void SetUp() override { received = 0; }
    void TearDown() override {
        SetMessageReceiver(nullptr);
        GUIpause = 0;
        NumberPoints = 0;
    }
    int window_ = 0;  // any non-null handle
};

TEST_F(ChannelTest, RequestsGoNowhereWithoutAWindowOrAReceiver) {
    EXPECT_EQ(SendMessage(&window_, kMsgStatusBar, 1, 2), 0);  // no receiver installed
    SetMessageReceiver(Receiver);
    EXPECT_EQ(SendMessage(nullptr, kMsgStatusBar, 1, 2), 0);   // batch mode
    EXPECT_EQ(received, 0);
}

TEST_F(ChannelTest, TheReceiverAnswersAndCode1SetsThePointCount) {
    SetMessageReceiver(Receiver);
    EXPECT_EQ(SendMessage(&window_, kMsgStepInfo, 3, 4), 7);
    EXPECT_EQ(lastCode, kMsgStepInfo);
    EXPECT_EQ(NumberPoints, 0u);
    EXPECT_EQ(SendMessage(&window_, kMsgMarchInit, 40, 2), 42);
    EXPECT_EQ(NumberPoints, 42u);
}

TEST_F(ChannelTest, WaitsWhileTheUserHoldsThePlot) {
    SetMessageReceiver(Receiver);
    GUIpause = 1;
    std::atomic<bool> released{false};
    std::thread viewer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        released = true;
        GUIpause = 0;
    });
    SendMessage(&window_, kMsgStatusBar, 0, 0);
    EXPECT_TRUE(released) << "the request went through before the button was released";
    EXPECT_EQ(received, 1);
    viewer.join();
}

TEST(StampLock, GivesUpWhenTheRunIsCancelled) {
    ASSERT_TRUE(LockMutex());
    bool got = true;
    CancelSpiceRun = 1;
    std::thread other([&] { got = LockMutex(); });
    other.join();
    CancelSpiceRun = 0;
    UnLockMutex();
    EXPECT_FALSE(got);
    ASSERT_TRUE(LockMutex());
    UnLockMutex();
}

char* Phase() {
    strcpy(StatusBuffer, "phase");
    return StatusBuffer;
}

TEST(PausePoint, WaitsShowingThePausedTextAndPutsThePhaseBack) {
    PauseSpiceThread();  // not paused: returns at once

    StatusBarString = Phase;
    PauseSpiceRun = 1;
    std::atomic<bool> sawPaused{false};
    std::thread gui([&] {
        // The run shows the paused text once it has reached the pause point, which a loaded
        // processor may take long to do: wait for it, up to ten seconds.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        StatusFunction shown = StatusBarString;
        while (shown != PausedStatusBar && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            shown = StatusBarString;
        }
        sawPaused = shown == PausedStatusBar && strcmp(shown(), "<< Simulation Paused >>") == 0;
        PauseSpiceRun = 0;
    });
    PauseSpiceThread();
    gui.join();
    EXPECT_TRUE(sawPaused);
    EXPECT_EQ(StatusBarString, Phase);
    StatusBarString = nullptr;
}

}  // namespace
