// The simulation server: a run on its own thread with its requests performed on the main
// thread in order, the two questions, cancel, an owner that bows out, and runs in turn.
#include "app/simserver.h"
#include "app_fixture.h"
#include "spice/shared/run/runflags.h"
#include "waveform/rawfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <thread>
#include <vector>

namespace {

using namespace apptest;
using Clock = std::chrono::steady_clock;

// An owner that records every request with the thread it arrived on.
class RecordingOwner : public SpiceOwner {
public:
    struct Entry {
        int code;
        bool mainThread;
    };
    std::mutex mutex;
    std::vector<Entry> entries;
    std::atomic<bool> done{false};
    std::atomic<int> marchUpdates{0};
    LRESULT questionAnswer = 1;
    WindowsMessage* openQuestion = nullptr;
    int questions = 0;

    void Add(int code) {
        std::lock_guard<std::mutex> lock(mutex);
        entries.push_back({code, IsMainThread()});
    }
    void MarchInit(WindowsMessage* m) override {
        Add(kMsgMarchInit);
        DoMarchWaves.store(2);
        m->lResult = 0;
    }
    void MarchUpdate(WindowsMessage* m) override {
        Add(kMsgMarchUpdate);
        marchUpdates++;
    }
    // What each missing-model question carried: the model name (WPARAM) and the text to show
    // as it stands (LPARAM), "-" for none.
    std::vector<std::pair<std::string, std::string>> missingModel;
    void WarnMissingModel(WindowsMessage* m) override {
        Add(kMsgMissingModel);
        auto text = [](int64_t p) { return p ? std::string(reinterpret_cast<const char*>(p)) : "-"; };
        missingModel.emplace_back(text(m->wParam), text(m->lParam));
        // The first question is answered later, as a sheet would; later ones at once.
        if (questions++ == 0)
            openQuestion = m;
        else
            AnswerQuestion(m, questionAnswer);
    }
    void UpdateStatusBar() override { Add(kMsgStatusBar); }
    LRESULT ReceiveMessage(int code, WPARAM, LPARAM) override {
        Add(code);
        return 0;
    }
    void OnSpiceDone() override {
        Add(-1);
        done = true;
    }
    std::vector<Entry> Entries() {
        std::lock_guard<std::mutex> lock(mutex);
        return entries;
    }
};

// Runs netlist text from a temporary folder with the log open as a document does.
struct DeckRun {
    TempDir tmp;
    fs::path netlist, raw, log;
    fs::path cwd = fs::current_path();
    explicit DeckRun(const std::string& text, const char* name = "deck") {
        netlist = tmp.path() / (std::string(name) + ".cir");
        raw = tmp.path() / (std::string(name) + ".raw");
        log = tmp.path() / (std::string(name) + ".log");
        WriteFile(netlist, text);
    }
    ~DeckRun() { fs::current_path(cwd); }
    int Start(SpiceOwner* owner) {
        LogFilePtr = fopen(log.c_str(), "w");
        CancelSpiceRun.store(0);
        TheChartWindow = owner;
        return RunSpice(owner, netlist.c_str(), raw.c_str());
    }
    // Waits for the end of the run (bounded) and closes the log.
    bool Finish() {
        bool ended = DrainUntil([] { return !SpiceIsInUse(); });
        JoinSpiceThread();
        if (LogFilePtr) fclose(LogFilePtr);
        LogFilePtr = nullptr;
        TheChartWindow = nullptr;
        return ended;
    }
};

const char* kShortTran =
    "* rc\nV1 in 0 PULSE(0 1 0 1u 1u 1m 2m)\nR1 in out 1k\nC1 out 0 1u\n.tran 0 20m 0 1u\n.end\n";
const char* kLongTran =
    "* rc\nV1 in 0 PULSE(0 1 0 1u 1u 1m 2m)\nR1 in out 1k\nC1 out 0 1u\n.tran 0 100 0 1u\n.end\n";

int Position(const std::vector<RecordingOwner::Entry>& e, int code) {
    for (size_t i = 0; i < e.size(); i++)
        if (e[i].code == code) return int(i);
    return -1;
}

int ThreadCount() {
    int n = 0;
    for (auto& entry : fs::directory_iterator("/proc/self/task")) (void)entry, n++;
    return n;
}

// The names of the process's threads, for a failure's message.
std::string ThreadNames() {
    std::string names;
    for (auto& entry : fs::directory_iterator("/proc/self/task")) {
        std::string comm = ReadFile(entry.path() / "comm");
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        names += (names.empty() ? "" : ", ") + comm;
    }
    return names;
}

TEST(SimServer, ARunPostsItsRequestsInOrderOnTheRightThreads) {
    SetMainThread();
    RecordingOwner owner;
    DeckRun run(kShortTran);
    ASSERT_EQ(run.Start(&owner), 1);
    EXPECT_TRUE(SpiceIsInUse());
    EXPECT_TRUE(IamRunningSPICE(&owner));
    EXPECT_FALSE(IamRunningSPICE(nullptr));
    // A second start while the first runs is refused.
    RecordingOwner other;
    EXPECT_EQ(RunSpice(&other, run.netlist.c_str(), run.raw.c_str()), 0);
    ASSERT_TRUE(run.Finish());

    EXPECT_EQ(SpiceDone.load(), 1);
    std::vector<RecordingOwner::Entry> e = owner.Entries();
    ASSERT_FALSE(e.empty());
    const int stop = Position(e, kMsgTranStopTime), status = Position(e, kMsgStatusBar),
              init = Position(e, kMsgMarchInit), update = Position(e, kMsgMarchUpdate),
              plotEnd = Position(e, kMsgEndPlot2);
    ASSERT_GE(stop, 0);
    ASSERT_GE(status, 0);
    ASSERT_GE(init, 0);
    ASSERT_GE(update, 0);
    EXPECT_LT(stop, init);
    EXPECT_LT(init, update);
    if (plotEnd >= 0) {
        EXPECT_LT(update, plotEnd);
    }
    EXPECT_EQ(e.back().code, -1);  // the run's end comes last
    EXPECT_EQ(std::count_if(e.begin(), e.end(), [](auto& x) { return x.code == -1; }), 1);
    for (const auto& x : e) {
        // Requests of the GUI on the main thread; the rest on the simulation thread.
        bool gui = x.code == kMsgMarchInit || x.code == kMsgMarchUpdate ||
                   x.code == kMsgStatusBar || x.code == -1;
        EXPECT_EQ(x.mainThread, gui) << x.code;
    }
    EXPECT_GT(owner.marchUpdates.load(), 0);
    RawFile raw;
    ASSERT_TRUE(raw.Open(run.raw.string())) << raw.Error();
    EXPECT_GT(raw.NumPoints(), 10u);
    EXPECT_FALSE(SpiceIsInUse());
}

TEST(SimServer, CancelStopsALongTransientAtOnceWithAConsistentRawFile) {
    SetMainThread();
    RecordingOwner owner;
    DeckRun run(kLongTran);
    ASSERT_EQ(run.Start(&owner), 1);
    // Let it write points for a while.
    ASSERT_TRUE(DrainUntil([&] { return owner.marchUpdates.load() >= 3; }));
    const Clock::time_point request = Clock::now();
    CancelSpiceRun.store(1);
    ASSERT_TRUE(DrainUntil([&] { return owner.done.load(); }, std::chrono::seconds(10)));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - request).count();
    ASSERT_TRUE(run.Finish());
    RecordProperty("cancel_ms", std::to_string(ms));
    printf("cancel took %.1f ms\n", ms);
    EXPECT_LT(ms, 2000.0);  // bounded; the figure itself is printed

    RawFile raw;
    ASSERT_TRUE(raw.Open(run.raw.string())) << raw.Error();
    ASSERT_GT(raw.NumPoints(), 1u);
    std::optional<std::vector<double>> t = raw.Scale();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->size(), raw.NumPoints());
    EXPECT_LT(t->back(), 100.0);
    for (size_t i = 1; i < t->size(); i++) ASSERT_GE((*t)[i], (*t)[i - 1]) << i;
    CancelSpiceRun.store(0);
}

#if defined(CORVENA_HAVE_ALTERNATE) && CORVENA_HAVE_ALTERNATE
// The "Solver" setting chooses the simulator the server runs: the extended one names itself
// in the raw file's "Command:" line and in the log's summary.
TEST(SimServer, TheSolverSettingChoosesTheSimulator) {
    SetMainThread();
    const int saved = Solver;
    for (int solver : {0, 1}) {
        Solver = solver;
        RecordingOwner owner;
        DeckRun run(kShortTran, solver ? "alternate" : "normal");
        ASSERT_EQ(run.Start(&owner), 1);
        ASSERT_TRUE(run.Finish());
        EXPECT_EQ(SpiceDone.load(), 1);
        const std::string raw = ReadFile(run.raw), log = ReadFile(run.log);
        const std::string command = std::string("Command: Marivox Corporation Corvena IV") +
                                    (solver ? " -- Alternate Solver\n" : "\n");
        EXPECT_NE(raw.find(command), std::string::npos) << solver;
        EXPECT_NE(log.find(solver ? "solver = Alternate\n" : "solver = Normal\n"),
                  std::string::npos)
            << log;
    }
    Solver = saved;
}
#endif

TEST(SimServer, TwoNetlistsInTurnLeaveNoThreadBehind) {
    SetMainThread();
    // A thread started and joined first, so that helpers the runtime starts with the first
    // thread (a sanitizer's) are counted before.
    std::thread([] {}).join();
    const int before = ThreadCount();
    for (const char* name : {"first", "second"}) {
        RecordingOwner owner;
        DeckRun run(kShortTran, name);
        ASSERT_EQ(run.Start(&owner), 1) << name;
        ASSERT_TRUE(run.Finish()) << name;
        EXPECT_TRUE(owner.done.load()) << name;
        EXPECT_EQ(SpiceDone.load(), 1) << name;
        EXPECT_TRUE(fs::exists(run.raw)) << name;
    }
    // A joined thread's task can linger in /proc for a moment after the join returns: wait for
    // the count, within a bound. The first thread's task may have been one of those counted
    // before (on a busy machine), so the count may end below that figure, never above it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ThreadCount() > before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_LE(ThreadCount(), before) << ThreadNames();
}

TEST(SimServer, TheQuestionWaitsForItsAnswer) {
    SetMainThread();
    const char* deck = "* unresolved\n.param a={b+1}\nR1 in 0 {a}\nV1 in 0 1\n.op\n.end\n";
    for (LRESULT answer : {LRESULT(1), LRESULT(2)}) {
        RecordingOwner owner;
        owner.questionAnswer = answer;
        DeckRun run(deck);
        ASSERT_EQ(run.Start(&owner), 1);
        ASSERT_TRUE(DrainUntil([&] { return owner.openQuestion != nullptr; }));
        // The run waits for the answer.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        DrainMainThreadCalls();
        EXPECT_FALSE(owner.done.load());
        AnswerQuestion(owner.openQuestion, answer);
        ASSERT_TRUE(run.Finish());
        EXPECT_TRUE(owner.done.load());
        const std::string log = ReadFile(run.log);
        EXPECT_NE(log.find("Can't resolve .param a="), std::string::npos) << log;
        if (answer == 2) {
            EXPECT_EQ(SpiceDone.load(), -1);
        }
    }
}

// Each sender of the missing-model question puts its text where the question takes it: the
// model lookup a model name (WPARAM), the M card and an unresolved .param a whole message to
// show as it stands (LPARAM), so that neither reads "Missing model definition for WARNING: ...".
TEST(SimServer, EachMissingModelQuestionCarriesItsTextWhereItBelongs) {
    SetMainThread();
    struct Case {
        const char* deck;
        std::string model, message;
    } cases[] = {
        {"* diode\nV1 a 0 1\nR1 a b 1k\nD1 b 0 nodiode\n.op\n.end\n", "nodiode", "-"},
        {"* mos\nV1 d 0 1\nM1 d d 0 0 nomos\n.op\n.end\n", "-",
         "M1: Can't find definition of model \"nomos\""},
        {"* param\n.param a=b+1\nR1 in 0 {a}\nV1 in 0 1\n.op\n.end\n", "-",
         "WARNING: Can't resolve .param a=b+1"},
    };
    for (const Case& c : cases) {
        RecordingOwner owner;
        owner.questions = 1;  // every question is answered at once: continue
        DeckRun run(c.deck);
        ASSERT_EQ(run.Start(&owner), 1);
        ASSERT_TRUE(run.Finish());
        // (The resistor of the unresolved parameter asks once more, for a model "a".)
        ASSERT_GE(owner.missingModel.size(), 1u) << c.deck << ReadFile(run.log);
        EXPECT_EQ(owner.missingModel[0].first, c.model) << c.deck;
        EXPECT_EQ(owner.missingModel[0].second, c.message) << c.deck;
    }
}

TEST(SimServer, AnOwnerThatBowsOutIsNeverReachedAgain) {
    SetMainThread();
    RecordingOwner owner;
    DeckRun run(kLongTran);
    ASSERT_EQ(run.Start(&owner), 1);
    ASSERT_TRUE(DrainUntil([&] { return owner.marchUpdates.load() >= 1; }));
    TheChartWindow = nullptr;
    CancelSpiceRun.store(1);
    BowOutOfSPICE(&owner);
    size_t seen = owner.Entries().size();
    ASSERT_TRUE(run.Finish());
    EXPECT_FALSE(owner.done.load());
    EXPECT_EQ(owner.Entries().size(), seen);
    CancelSpiceRun.store(0);
}

TEST(SimServer, AHeldMouseButtonHoldsTheRunAtItsNextRequest) {
    SetMainThread();
    RecordingOwner owner;
    DeckRun run(kLongTran);
    ASSERT_EQ(run.Start(&owner), 1);
    ASSERT_TRUE(DrainUntil([&] { return owner.marchUpdates.load() >= 2; }));
    GUIpause.store(1);
    // Whatever request was under way arrives; then nothing more while the button is held.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    DrainMainThreadCalls();
    const size_t held = owner.Entries().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    DrainMainThreadCalls();
    EXPECT_EQ(owner.Entries().size(), held);
    GUIpause.store(0);
    const int updates = owner.marchUpdates.load();
    EXPECT_TRUE(DrainUntil([&] { return owner.marchUpdates.load() > updates; }));
    CancelSpiceRun.store(1);
    ASSERT_TRUE(run.Finish());
    CancelSpiceRun.store(0);
}

TEST(SimServer, WithDebugopAFailedRunShowsItsMessageAndCountsAsFinished) {
    SetMainThread();
    static std::string shown;
    static bool onMainThread;
    shown.clear();
    SpiceAlert = [](const char* text) {
        shown = text;
        onMainThread = IsMainThread();
    };
    RecordingOwner owner;
    DeckRun run("* paralleled\n.options debugop\nV1 a 0 1\nV2 a 0 2\n.op\n.end\n");
    ASSERT_EQ(run.Start(&owner), 1);
    ASSERT_TRUE(run.Finish());
    SpiceAlert = nullptr;
    EXPECT_EQ(SpiceDone.load(), 1);
    EXPECT_NE(shown.find("paralleled"), std::string::npos) << shown;
    EXPECT_TRUE(onMainThread);
    EXPECT_TRUE(owner.done.load());
    // Without debugop the same failure counts as failed and shows nothing.
    shown.clear();
    SpiceAlert = [](const char* text) { shown = text; };
    RecordingOwner plain;
    DeckRun again("* paralleled\nV1 a 0 1\nV2 a 0 2\n.op\n.end\n");
    ASSERT_EQ(again.Start(&plain), 1);
    ASSERT_TRUE(again.Finish());
    SpiceAlert = nullptr;
    EXPECT_EQ(SpiceDone.load(), -1);
    EXPECT_EQ(shown, "");
}

TEST(SimServer, APathTooLongIsRefusedBeforeTheRun) {
    SetMainThread();
    RecordingOwner owner;
    std::string longPath(1100, 'x');
    EXPECT_EQ(RunSpice(&owner, longPath.c_str(), "a.raw"), -1);
    EXPECT_FALSE(SpiceIsInUse());
}

}  // namespace
