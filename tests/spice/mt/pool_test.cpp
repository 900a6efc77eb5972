// The thread pool on its own: starting and joining workers as the count changes, idle
// workers that sleep, the threaded clear, and the self-tuning decisions.
#include "spice/precision.h"

#include "spice/dev/devsup/mt.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/run/settings.h"
#include "spice/sparse/spmatrix.h"
#include "spice/spice/profiling.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "thread_count.h"

using namespace SPICE_NS;

namespace {

class PoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        baseline_ = TaskCountBaseline();
        savedMulti_ = MultiThreadedSolver;
        MultiThreadedSolver = true;
        ClearProfilingState();
        matrix_ = spCreate(0, 1);
        for (int i = 1; i <= 40; i++)
            for (int j = std::max(1, i - 2); j <= std::min(40, i + 2); j++)
                values_.push_back(spGetElement(matrix_, i, j));
    }
    void TearDown() override {
        CreateThreadState(0);
        spDestroy(matrix_);
        ClearProfilingState();
        Nthreads = 1;
        SetThreadCount();
        MultiThreadedSolver = savedMulti_;
    }
    // A clear of the matrix on exactly n threads.
    void ClearOn(int n) {
        Nthreads = n;
        Nthreads4 = n;
        for (Real* v : values_) *v = 3.0;
        spClear(matrix_);
        for (Real* v : values_) ASSERT_EQ(*v, 0.0);
    }
    static double CpuSeconds() {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
    }

    int baseline_ = 0;
    bool savedMulti_ = true;
    MatrixFrame* matrix_ = nullptr;
    std::vector<Real*> values_;
};

TEST_F(PoolTest, LoweringTheCountJoinsTheSurplusWorkers) {
    ClearOn(8);
    EXPECT_EQ(NspClearThreads, 8);
    EXPECT_EQ(WorkerThreadsAlive(), 7);
    EXPECT_EQ(WaitForTaskCount(baseline_ + 7), baseline_ + 7);

    CreateThreadState(4);
    EXPECT_EQ(WorkerThreadsAlive(), 3);
    EXPECT_EQ(WaitForTaskCount(baseline_ + 3), baseline_ + 3);
    for (int i = 1; i < 4; i++) EXPECT_NE(QZthreadState[i].threadId, 0u) << i;

    // The remaining workers still take jobs.
    ClearOn(4);
    EXPECT_EQ(WorkerThreadsAlive(), 3);

    CreateThreadState(0);
    EXPECT_EQ(WorkerThreadsAlive(), 0);
    EXPECT_EQ(WaitForTaskCount(baseline_), baseline_);
}

TEST_F(PoolTest, IdleWorkersSleep) {
    ClearOn(8);
    ASSERT_EQ(WorkerThreadsAlive(), 7);
    // Let the workers use up their polls, then measure what seven idle workers cost while
    // the simulation thread is busy elsewhere (factoring, solving, writing output).
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double before = CpuSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const double spent = CpuSeconds() - before;
    EXPECT_LT(spent, 0.1) << "idle workers kept spinning";
    // And they wake up for the next job.
    ClearOn(8);
}

TEST_F(PoolTest, FailureOnAWorkerReachesTheCallerAfterThePass) {
    ClearOn(4);
    // A slice outside the clear list is an internal error in the worker that clears it.
    QZthreadState[2].clearCount = matrix_->ClearCount + 5;
    QZthreadState[2].matrix = matrix_;
    QZthreadState[2].clearFirst = 0;
    ArmJmpBuf();
    EXPECT_THROW(RunThreadedPass(kMTjobClear, nullptr, 4, nullptr), SpiceUnwind);
    ClearJmpBuf();
    EXPECT_FALSE(OtherThreadsNotDone(4));
    EXPECT_NE(std::string(SpiceErrMessage).find("Internal Error 154"), std::string::npos);
    EXPECT_EQ(WorkerThreadsAlive(), 3);
}

// Fills the profile with 31 samples of t microseconds.
void Sample(sProfile* p, double t) {
    p->nsamples = kProfileSamples;
    for (double& s : p->samples) s = t;
}

TEST_F(PoolTest, TuningStepsTheCountDownWhileThreadsDoNotPay) {
    // The other passes are off, so the load alone decides when tuning has finished.
    Nthreads = 8;
    CreateThreadState(8);
    TruncProfile.state = ConvProfile.state = spClearProfile.state = 0;
    NtruncThreads = NconvThreads = NspClearThreads = 1;
    double single = 0.0;
    int& count = NloadThreads;
    count = 8;

    // Start: one thread, measured.
    LoadProfile.state = 1;
    EXPECT_TRUE(ChoosePassThreads(&LoadProfile, &count, &single, 0, 1.1));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(LoadProfile.state, 2);
    // Fewer than 31 samples: keep measuring.
    LoadProfile.nsamples = 30;
    EXPECT_TRUE(ChoosePassThreads(&LoadProfile, &count, &single, 0, 1.1));
    EXPECT_EQ(count, 1);
    // 31 samples at one thread: that is the one-thread time (the sum of the last 30 over
    // 29), now the full count.
    Sample(&LoadProfile, 100.0);
    EXPECT_TRUE(ChoosePassThreads(&LoadProfile, &count, &single, 0, 1.1));
    EXPECT_DOUBLE_EQ(single, 3000.0 / 29.0);
    EXPECT_EQ(count, 8);
    EXPECT_EQ(LoadProfile.nsamples, 0);
    // 70 us at 8 threads: 72.4 x 1.05^8 = 107 > 103.4, one thread fewer.
    Sample(&LoadProfile, 70.0);
    EXPECT_TRUE(ChoosePassThreads(&LoadProfile, &count, &single, 0, 1.1));
    EXPECT_EQ(count, 7);
    EXPECT_EQ(LoadProfile.state, 2);
    // 70 us at 7 threads: 72.4 x 1.05^7 = 101.9 < 103.4, settled. Tuning has finished, so the budget
    // shrinks to the largest pass count.
    Sample(&LoadProfile, 70.0);
    EXPECT_FALSE(ChoosePassThreads(&LoadProfile, &count, &single, 0, 1.1));
    EXPECT_EQ(count, 7);
    EXPECT_EQ(LoadProfile.state, 3);
    EXPECT_EQ(Nthreads, 7);
    EXPECT_EQ(NQZthreadStates, 7);
}

TEST_F(PoolTest, TwoThreadsMustGainTenPercent) {
    struct Case {
        double twoThreadTime;
        int count;
    };
    for (const Case c : {Case{95.0, 1}, Case{85.0, 2}}) {
        Nthreads = 2;
        CreateThreadState(2);
        double single = 100.0;
        int count = 2;
        LoadProfile.state = 2;
        Sample(&LoadProfile, c.twoThreadTime);
        EXPECT_FALSE(ChoosePassThreads(&LoadProfile, &count, &single, 0, 1.1));
        EXPECT_EQ(count, c.count) << c.twoThreadTime;
        EXPECT_EQ(LoadProfile.state, 3);
    }
}

TEST_F(PoolTest, GlobalAdjustSearchesOnceMoreBeforeItShrinks) {
    Nthreads = 8;
    CreateThreadState(8);
    ClearOn(8);  // starts the workers
    Nthreads4 = 0;
    for (sProfile* p : {&LoadProfile, &TruncProfile, &ConvProfile}) p->state = 3;
    spClearProfile.state = 0;
    NloadThreads = 3;
    NtruncThreads = 4;
    NconvThreads = 2;
    NspClearThreads = 1;
    SingleThreadedLoadTime = SingleThreadedTruncTime = SingleThreadedConvTime = 50.0;

    // All three settled and never re-profiled: they are searched again.
    GloballyAdjustThreadCounts();
    EXPECT_EQ(Nthreads, 8);
    for (sProfile* p : {&LoadProfile, &TruncProfile, &ConvProfile}) {
        EXPECT_EQ(p->state, 1);
        EXPECT_EQ(p->reprofiles, 1);
    }
    EXPECT_EQ(SingleThreadedLoadTime, 0.0);

    // Settled again: the budget shrinks to the largest count, the surplus workers stop, and
    // the first pass below it with a measurable one-thread time is searched again.
    for (sProfile* p : {&LoadProfile, &TruncProfile, &ConvProfile}) p->state = 3;
    SingleThreadedLoadTime = SingleThreadedTruncTime = SingleThreadedConvTime = 50.0;
    GloballyAdjustThreadCounts();
    EXPECT_EQ(Nthreads, 4);
    EXPECT_EQ(WorkerThreadsAlive(), 3);
    EXPECT_EQ(WaitForTaskCount(baseline_ + 3), baseline_ + 3);
    EXPECT_EQ(LoadProfile.state, 1);
    EXPECT_EQ(LoadProfile.reprofiles, 2);
    EXPECT_EQ(TruncProfile.state, 3);
}

TEST_F(PoolTest, CapsFixTheCount) {
    // threads1=3 with threads=8: the load runs on three threads, unmeasured.
    Nthreads = 8;
    CreateThreadState(8);
    LoadProfile.state = 0;
    int count = 1;
    double single = 0.0;
    EXPECT_FALSE(ChoosePassThreads(&LoadProfile, &count, &single, 3, 1.1));
    EXPECT_EQ(count, 3);
    // A cap above the budget is held to it.
    EXPECT_FALSE(ChoosePassThreads(&LoadProfile, &count, &single, 12, 1.1));
    EXPECT_EQ(count, 8);
}

}  // namespace
