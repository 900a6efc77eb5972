// Whole runs on the thread pool: the same waveforms on one and on eight threads, no thread
// left behind, and a failure inside a worker's load that ends the run cleanly.
#include "spice/precision.h"

#include "spice/ckt/devdefs.h"
#include "spice/dev/devsup/mt.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/run/settings.h"
#include "spice/sparse/spcompile.h"
#include "spice/spice/spicemain.h"
#include "waveform/rawfile.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_fixture.h"
#include "thread_count.h"

namespace fs = std::filesystem;
using namespace SPICE_NS;

namespace {

// A ladder of sections, each a series resistor into a capacitor to ground, an inductor into
// a load resistor, a sine current source and a behavioral current source that depends on
// the section's voltage: `sections` instances each of four threaded families, driven by one
// pulse source.
std::string Ladder(int sections, const std::string& options) {
    std::string text = "threaded ladder\n";
    text += "v1 n0 0 pulse(0 1 0 5n 5n 200n 400n)\n";
    for (int k = 1; k <= sections; k++) {
        const std::string n = std::to_string(k), prev = std::to_string(k - 1);
        text += "r" + n + " n" + prev + " n" + n + " " + std::to_string(10 + k % 7) + "\n";
        text += "c" + n + " n" + n + " 0 " + std::to_string(1 + k % 5) + "p\n";
        text += "l" + n + " n" + n + " m" + n + " " + std::to_string(1 + k % 3) + "n\n";
        text += "rm" + n + " m" + n + " 0 50\n";
        text += "i" + n + " m" + n + " 0 sin(0 1m " + std::to_string(5 + k % 4) + "meg)\n";
        text += "b" + n + " n" + n + " 0 i=10u*v(n" + n + ")*v(m" + n + ")\n";
    }
    text += ".options numdgt=7 " + options + "\n";
    // The largest step is short enough that the truncation error never sets the step, so
    // the time points do not depend on the last bits of the solution.
    text += ".tran 1n 300n 0 0.25n\n.end\n";
    return text;
}

class ThreadRunTest : public InProcessRunTest {
protected:
    void SetUp() override {
        InProcessRunTest::SetUp();
        baseline_ = TaskCountBaseline();
    }
    int baseline_ = 0;
};

void ExpectSameWaveforms(const std::vector<std::vector<double>>& a,
                         const std::vector<std::vector<double>>& b, const char* what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t c = 0; c < a.size(); c++) {
        ASSERT_EQ(a[c].size(), b[c].size()) << what << " column " << c;
        double scale = 0.0;
        for (double v : a[c]) scale = std::max(scale, std::fabs(v));
        // Every load sums in the one-thread order (SharedNodesSumInTheOneThreadOrder holds
        // it to that bit for bit); here a few parts in 1e12 of a column's range are allowed.
        // A lost or doubled stamp is far beyond this.
        const double tol = 1e-10 * std::max(scale, 1e-30);
        for (size_t p = 0; p < a[c].size(); p++)
            ASSERT_NEAR(a[c][p], b[c][p], tol) << what << " column " << c << " point " << p;
    }
}

TEST_F(ThreadRunTest, EightThreadsGiveTheWaveformsOfOne) {
    // Forced counts run every pass on eight threads; the small cache makes every load thread
    // flush under the lock many times per pass; the tuned run steps its counts itself.
    ASSERT_EQ(Run("one", Ladder(80, "threads=1")), 0) << Log("one");
    ASSERT_EQ(Run("eight", Ladder(80, "threads=8 threads1=8 threads2=8 threads3=8 threads4=8 "
                                       "cache=144")),
              0)
        << Log("eight");
    EXPECT_NE(Log("eight").find("Thread vector:"), std::string::npos) << Log("eight");
    EXPECT_NE(Log("eight").find("[8]"), std::string::npos) << Log("eight");
    ASSERT_EQ(Run("tuned", Ladder(80, "threads=8")), 0) << Log("tuned");

    const auto one = Columns("one");
    ASSERT_GT(one.size(), 200u);
    ASSERT_GT(one[0].size(), 100u);
    ExpectSameWaveforms(one, Columns("eight"), "forced");
    ExpectSameWaveforms(one, Columns("tuned"), "tuned");

    // The end of a run joins every worker.
    EXPECT_EQ(WorkerThreadsAlive(), 0);
    EXPECT_EQ(WaitForTaskCount(baseline_), baseline_);
}

TEST_F(ThreadRunTest, OneThreadNeverStartsAWorker) {
    struct Case {
        bool pool;
        const char* options;
    };
    // Without the pool the threads option is taken as it stands, 0 included: the passes
    // still run on the simulation thread's slot.
    for (const Case c : {Case{true, "threads=1"}, Case{false, "threads=0"}}) {
        const bool savedMulti = MultiThreadedSolver;
        MultiThreadedSolver = c.pool;
        const long started = WorkerThreadsStarted;
        const int result = Run("one", Ladder(40, c.options));
        MultiThreadedSolver = savedMulti;
        ASSERT_EQ(result, 0) << c.options << "\n" << Log("one");
        EXPECT_EQ(WorkerThreadsStarted, started) << c.options;
        EXPECT_EQ(Log("one").find("Thread vector:"), std::string::npos) << c.options;
        EXPECT_EQ(WaitForTaskCount(baseline_), baseline_) << c.options;
    }
}

// A JFET and a MESFET stage behind a common-source JFET amplifier.
std::string FetStages(const std::string& options) {
    return "fet stages\n"
           "vdd vdd 0 15\nvin in 0 sin(0 0.2 10k)\ncin in g1 1u\nrg g1 0 1meg\n"
           "j1 d g1 s jmod\nrd vdd d 4.7k\nrs s 0 1k\ncs s 0 10u\ncout d out 1u\n"
           "rl out 0 100k\nj2 d2 out s2 jmod\nrd2 vdd d2 2.2k\nrs2 s2 0 470\n"
           "z1 d3 out s3 zmod\nrd3 vdd d3 1k\nrs3 s3 0 100\n"
           ".model jmod njf(vto=-2 beta=1m lambda=0.01 cgs=5p cgd=2p)\n"
           ".model zmod nmf(vto=-1.5 beta=1.4m lambda=0.02 cgs=1p cgd=0.5p)\n"
           ".tran 0.5u 300u\n.options " + options + "\n.end\n";
}

// Node f is reached only through capacitors and a diode.
std::string FloatingNode(const std::string& options) {
    return "floating node\n"
           "v1 a 0 pulse(0 1 0 1u 1u 10u 20u)\nc1 a f 1n\nc2 f b 1n\nr1 b 0 1k\nc3 f 0 1p\n"
           "d1 f e dmod\nc4 e 0 10p\nr2 a x 1k\nc5 x y 2n\nc6 y 0 3n\n"
           ".model dmod d(is=1e-14 cjo=1p)\n.tran 0.1u 100u\n.options " + options + "\n.end\n";
}

TEST_F(ThreadRunTest, RunsRepeatTheirNumbersBitForBit) {
    // The factor and the solve run as loops, op codes or generated code, and the timing picks
    // one during each run after trying all three: the forms must round alike, or a run's
    // numbers depend on how busy the machine was. Each form is preferred in turn, on one
    // thread and on eight, and every raw file must equal the first bit for bit.
    const int savedForm = UICompileMatrix;
    const std::string eight = "threads=8 threads1=8 threads2=8 threads3=8 threads4=8";
    for (auto make : {FetStages, FloatingNode}) {
        std::vector<std::vector<double>> first;
        for (int run = 0; run < 6; run++) {
            UICompileMatrix = run % 3;
            const std::string name = "repeat" + std::to_string(run);
            ASSERT_EQ(Run(name, make(run < 3 ? "threads=1" : eight)), 0) << Log(name);
            const auto columns = Columns(name);
            ASSERT_GT(columns.size(), 10u);
            ASSERT_GT(columns[0].size(), 100u);
            if (run == 0) first = columns;
            for (size_t c = 0; c < columns.size(); c++)
                ASSERT_EQ(columns[c], first[c]) << "run " << run << " column " << c;
        }
    }
    UICompileMatrix = savedForm;
    EXPECT_EQ(WaitForTaskCount(baseline_), baseline_);
}

// A bank of JFETs in three models, all on one drain and one gate node: every load thread
// adds into the same few matrix entries many times per load.
std::string JfetBank(const std::string& options) {
    std::string text = "jfet bank\nvdd vdd 0 10\nvin in 0 sin(0 0.5 200k)\nrd vdd d 50\n"
                       "rg in g 1k\n";
    for (int k = 0; k < 200; k++) {
        const std::string n = std::to_string(k);
        text += "j" + n + " d g s" + n + " jmod" + std::to_string(k % 3) + "\n";
        text += "rs" + n + " s" + n + " 0 " + std::to_string(100 + k % 17) + "\n";
        text += "cs" + n + " s" + n + " 0 " + std::to_string(1 + k % 5) + "p\n";
    }
    for (int m = 0; m < 3; m++)
        text += ".model jmod" + std::to_string(m) + " njf(vto=-" + std::to_string(15 + 2 * m) +
                "e-1 beta=" + std::to_string(10 + m) + "e-4 lambda=0.01 cgs=2p cgd=1p)\n";
    return text + ".tran 0.1u 5u\n.options " + options + "\n.end\n";
}

TEST_F(ThreadRunTest, SharedNodesSumInTheOneThreadOrder) {
    // The forced runs flush a small cache many times per load in whatever order the threads
    // come; the tuned run changes its load thread count as it goes. Every run must give the
    // numbers of one thread, bit for bit.
    const int savedForm = UICompileMatrix;
    UICompileMatrix = 0;
    ASSERT_EQ(Run("one", JfetBank("threads=1")), 0) << Log("one");
    const auto one = Columns("one");
    ASSERT_GT(one.size(), 600u);
    ASSERT_GT(one[0].size(), 20u);
    const std::string eight = "threads=8 threads1=8 threads2=8 threads3=8 threads4=8 cache=144";
    for (int run = 0; run < 5; run++) {
        const std::string name = "bank" + std::to_string(run);
        ASSERT_EQ(Run(name, JfetBank(run < 4 ? eight : "threads=8")), 0) << Log(name);
        const auto columns = Columns(name);
        ASSERT_EQ(columns.size(), one.size());
        for (size_t c = 0; c < columns.size(); c++)
            ASSERT_EQ(columns[c], one[c]) << "run " << run << " column " << c;
    }
    UICompileMatrix = savedForm;
    EXPECT_EQ(WaitForTaskCount(baseline_), baseline_);
}

// A capacitor load that fails on one worker thread.
void (*RealCapLoad)(sGENmodel*, sCKTcircuit*, sQZthreadState*) = nullptr;
void FailingCapLoad(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    if (ts->index == 5) SpiceError("capacitor bank %d gave up", ts->index);
    RealCapLoad(models, ckt, ts);
}

TEST_F(ThreadRunTest, AFatalErrorInAWorkerEndsTheRun) {
    sDeviceInfo* cap = DEVices[DEV_CAP];
    RealCapLoad = cap->load;
    cap->load = FailingCapLoad;
    const int result = Run("fail", Ladder(80, "threads=8 threads1=8"));
    cap->load = RealCapLoad;

    EXPECT_NE(result, 0);
    EXPECT_NE(Log("fail").find("Fatal Error: capacitor bank 5 gave up"), std::string::npos)
        << Log("fail");
    EXPECT_EQ(WorkerThreadsAlive(), 0);
    EXPECT_EQ(WaitForTaskCount(baseline_), baseline_);

    // The pool is usable again by the next run.
    ASSERT_EQ(Run("again", Ladder(40, "threads=4 threads1=4")), 0) << Log("again");
    EXPECT_EQ(WaitForTaskCount(baseline_), baseline_);
}

}  // namespace
