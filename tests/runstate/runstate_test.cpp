// Runs in one process start from the state of a fresh process: every fixture netlist (decks
// of every device family and analysis) is run by the program's own batch entry twice in a
// row, and again after a deck that sets unusual options, and each time its files equal those
// of a fresh corvena process in the same folder (bar the date and the timings). The fresh
// process ends without freeing its run while the runs here free everything, so the files of
// the two exits are compared as well. The extended-precision simulator goes through the same
// batch run: its fresh runs are this test program started again for one netlist.
#include "app/startup.h"
#include "spice/spice/spiceentry.h"
#include "testpaths.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Netlist {
    fs::path source;  // the fixture
    fs::path work;    // its folder's copy, where every run of it takes place
};

// Every .cir netlist of the fixtures and the examples, in a stable order.
// Runs of a million steps each, which the bounded-runs table holds to their end: the four
// more runs of each here (fresh and in this process, in both precisions) would take minutes.
bool IsLongRun(const fs::path& p) {
    const std::string name = p.filename().string();
    // The lossy lines' runs of a millisecond take ten seconds and more each: a run of every
    // netlist four times over would spend minutes on them alone.
    static const std::set<std::string> kLong = {
        "tran_ltra_long_run.cir", "tran_ltra_held_to_35fs.cir", "ltra-long-run-refused.cir",
        "ltra-rlc-drift-grows-with-run.cir", "ltra-rlc-highloss-runaway.cir"};
    return kLong.count(name) > 0;
}

std::vector<fs::path> AllNetlists() {
    std::vector<fs::path> found;
    const fs::path roots[] = {fs::path(testpaths::Fixtures()),
                              fs::path(testpaths::Fixtures()) / ".." / ".." / "examples"};
    for (const fs::path& root : roots) {
        if (!fs::is_directory(root)) continue;
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file() && e.path().extension() == ".cir" && !IsLongRun(e.path()))
                found.push_back(e.path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::set<fs::path> FilesIn(const fs::path& dir) {
    std::set<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files.insert(e.path());
    return files;
}

// A file with the lines that differ from run to run taken out: the date, the elapsed time
// and the timings.
std::string Normalized(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string_view line(text.data() + at, end - at);
        if (!line.starts_with("Date: ") && !line.starts_with("Total elapsed time:") &&
            !line.starts_with("Matrix Compiler") && !line.starts_with("Time to convert"))
            out.append(line);
        at = end;
    }
    return out;
}

struct Outcome {
    int status = -1;
    std::map<std::string, std::string> files;  // the files the run made, by relative path
};

// What the run left in the folder beside its inputs; the outputs are removed afterwards so
// that the next run finds the folder as the first did.
Outcome Collect(const fs::path& dir, const std::set<fs::path>& inputs, int status) {
    Outcome o;
    o.status = status;
    for (const fs::path& f : FilesIn(dir)) {
        if (inputs.count(f)) continue;
        o.files[fs::relative(f, dir).string()] = Normalized(f);
        fs::remove(f);
    }
    return o;
}

// The variable that makes this program one extended-precision batch run of the netlist it
// names, in the folder it starts in.
constexpr const char* kAloneVariable = "CORVENA_RUNSTATE_EXTENDED_ALONE";

// Which simulator a batch run goes through.
enum class Precision { kDouble, kExtended };

// Starts one batch run of name in its own fresh process in the folder: `corvena -b name`, or
// this program again for the extended simulator; WaitFresh gives its status.
pid_t StartFresh(const fs::path& dir, const std::string& name, Precision precision) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
        if (precision == Precision::kDouble) {
            const char* argv[] = {testpaths::Exe(), "-b", name.c_str(), nullptr};
            execv(testpaths::Exe(), const_cast<char* const*>(argv));
        } else {
            setenv(kAloneVariable, name.c_str(), 1);
            const char* argv[] = {"runstate_tests", nullptr};
            execv("/proc/self/exe", const_cast<char* const*>(argv));
        }
        _exit(127);
    }
    return pid;
}

int WaitFresh(pid_t pid) {
    int wstatus = 0;
    if (pid > 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus))
        return WEXITSTATUS(wstatus);
    return -1;
}

int RunFresh(const fs::path& dir, const std::string& name, Precision precision) {
    return WaitFresh(StartFresh(dir, name, precision));
}

// The extended simulator's batch run of name in the present folder, after what the program's
// start-up does before a batch run.
int RunExtendedBatch(const std::string& name) {
#if defined(CORVENA_HAVE_ALTERNATE) && CORVENA_HAVE_ALTERNATE
    const fs::path saved = fs::current_path();
    const char* startArgv[] = {"corvena", "-b", nullptr};
    int status = 0;
    RunStartUp(2, startArgv, &status);  // no netlist: sets up, runs nothing
    fs::current_path(saved);
    const char* argv[] = {"corvena", "-b", name.c_str(), nullptr};
    return RunBatch(3, argv, 2, SpiceMainL);
#else
    (void)name;
    return -1;
#endif
}

// One run through the batch entry of this process, as `corvena -b name` in the folder.
int RunHere(const fs::path& dir, const std::string& name, Precision precision) {
    const fs::path saved = fs::current_path();
    fs::current_path(dir);
    const char* argv[] = {"corvena", "-b", name.c_str(), nullptr};
    const int result =
        precision == Precision::kDouble ? CorvenaMain(3, argv) : RunExtendedBatch(name);
    fs::current_path(saved);
    return result & 0xff;
}

// Started with kAloneVariable set, the program runs that one netlist and ends with its status
// before any test runs.
class AloneRun : public ::testing::Environment {
public:
    void SetUp() override {
        const char* name = std::getenv(kAloneVariable);
        if (!name) return;
        const int result = RunExtendedBatch(name);
        fflush(nullptr);
        _exit(result & 0xff);
    }
};
[[maybe_unused]] const auto* const kAloneRun =
    ::testing::AddGlobalTestEnvironment(new AloneRun);

size_t FirstDifference(const std::string& a, const std::string& b) {
    return size_t(std::mismatch(a.begin(), a.begin() + std::min(a.size(), b.size()), b.begin())
                      .first -
                  a.begin());
}

// The line of a where it first differs from b, with bytes that are not text escaped.
std::string Excerpt(const std::string& a, const std::string& b) {
    const size_t at = FirstDifference(a, b);
    const size_t begin = a.rfind('\n', at == 0 ? 0 : at - 1);
    const size_t from = begin == std::string::npos ? 0 : begin + 1;
    std::string out;
    for (size_t i = from; i < a.size() && i < from + 80 && a[i] != '\n'; i++) {
        const unsigned char c = static_cast<unsigned char>(a[i]);
        if (c >= 32 && c < 127) {
            out += char(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

void ExpectSame(const Outcome& fresh, const Outcome& here, const std::string& what) {
    EXPECT_EQ(here.status, fresh.status) << what;
    std::vector<std::string> freshNames, hereNames;
    for (const auto& [name, text] : fresh.files) freshNames.push_back(name);
    for (const auto& [name, text] : here.files) hereNames.push_back(name);
    ASSERT_EQ(hereNames, freshNames) << what;
    for (const auto& [name, text] : fresh.files) {
        const std::string& got = here.files.at(name);
        if (got == text) continue;
        ADD_FAILURE() << what << ": " << name << " differs from byte "
                      << FirstDifference(text, got) << "\n  fresh: " << Excerpt(text, got)
                      << "\n  here:  " << Excerpt(got, text);
    }
}

// Options whose effects must not outlive their run.
const char* const kUnusualDeck =
    "unusual options\n"
    "V1 in 0 sin(0 1 1k) ac 1\n"
    "R1 in out 1k\n"
    "C1 out 0 1u\n"
    ".options numdgt=7 plotwinsize=0 nomarch list measdgt=3 meascplxfmt=polar\n"
    ".options option_angle=radian topologycheck=0 cache=200 threads=3 compilematrix1=0\n"
    ".options compilematrix2=0 debugop srcstepmethod=1 thevlim=2 floatthevlim=3\n"
    ".options reltol=0.01 method=gear tnom=50 temp=80 fastaccess\n"
    ".tran 2m\n"
    ".meas tran vmax max V(out)\n"
    ".end\n";

// The netlists are dealt to a few shares, each run in a process of its own, so that the
// shares go side by side; dealt in turn from the sorted list, every share holds decks of
// every folder, family and analysis one after another.
constexpr int kShares = 6;

void EveryNetlistRunsInOneProcessAsInAFreshOne(Precision precision, int share) {
    char pattern[] = "/tmp/corvena-runstateXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path root = pattern;

    std::vector<Netlist> netlists;
    const std::vector<fs::path> all = AllNetlists();
    for (size_t i = size_t(share); i < all.size(); i += kShares) {
        const fs::path& source = all[i];
        Netlist n{source, root / std::to_string(netlists.size())};
        fs::copy(source.parent_path(), n.work, fs::copy_options::recursive);
        netlists.push_back(n);
    }
    ASSERT_GT(netlists.size(), 10u);
    const fs::path unusual = root / "unusual";
    fs::create_directories(unusual);
    std::ofstream(unusual / "unusual.cir") << kUnusualDeck;

    // The fresh runs are independent (a folder each): a few go at once.
    std::vector<std::set<fs::path>> inputs;
    for (const Netlist& n : netlists) inputs.push_back(FilesIn(n.work));
    std::vector<Outcome> fresh(netlists.size());
    const size_t batch = 4;
    for (size_t first = 0; first < netlists.size(); first += batch) {
        const size_t last = std::min(netlists.size(), first + batch);
        std::vector<pid_t> pids;
        for (size_t i = first; i < last; i++)
            pids.push_back(StartFresh(netlists[i].work, netlists[i].source.filename().string(),
                                      precision));
        for (size_t i = first; i < last; i++)
            fresh[i] = Collect(netlists[i].work, inputs[i], WaitFresh(pids[i - first]));
    }
    const std::set<fs::path> unusualInputs = FilesIn(unusual);
    const Outcome unusualFresh =
        Collect(unusual, unusualInputs, RunFresh(unusual, "unusual.cir", precision));
    ASSERT_EQ(unusualFresh.status, 0);

    for (int pass = 1; pass <= 2; pass++)
        for (size_t i = 0; i < netlists.size(); i++) {
            const Netlist& n = netlists[i];
            const int status = RunHere(n.work, n.source.filename().string(), precision);
            ExpectSame(fresh[i], Collect(n.work, inputs[i], status),
                       n.source.string() + " (in sequence, pass " + std::to_string(pass) + ")");
        }
    for (size_t i = 0; i < netlists.size(); i++) {
        ExpectSame(unusualFresh,
                   Collect(unusual, unusualInputs, RunHere(unusual, "unusual.cir", precision)),
                   "the deck of unusual options");
        const Netlist& n = netlists[i];
        const int status = RunHere(n.work, n.source.filename().string(), precision);
        ExpectSame(fresh[i], Collect(n.work, inputs[i], status),
                   n.source.string() + " (after the deck of unusual options)");
    }
    fs::remove_all(root);
}

// A run's summary of the notes it left out lists them in the order they first came in that
// run. The second deck gives the floor note and the stall note, each many times; the first
// deck gives alone whichever of them the second deck gives later: after the first, the
// second's summary must still name its own first note first. Which notes these pathologies
// give, and in which order, rests on their numerics (a KP of 2.1e10 beside two lossy lines, a
// collector open under a transit time of 10 s; floating gates, an open base, a negative
// overlap capacitance), so the test takes the first second deck that gives both and the first
// of the others that gives the later note alone.
void NotesLeftOutAreListedInTheOrderOfTheirRun(Precision precision) {
    char pattern[] = "/tmp/corvena-runstateXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path root = pattern;
    const fs::path bounded = fs::path(testpaths::Fixtures()) / "bounded";
    const std::string floorText = "converged linearly at the rounding of its load";
    const std::string stallText = "stalled at the rounding of the arithmetic";
    bool checked = false;
    for (const char* secondDeck : {"tran_huge_kp", "tran_open_collector"}) {
        const fs::path second = root / secondDeck;
        fs::create_directories(second);
        fs::copy(bounded / (std::string(secondDeck) + ".cir"), second);
        const std::set<fs::path> secondInputs = FilesIn(second);
        const std::string secondName = std::string(secondDeck) + ".cir";
        const Outcome fresh =
            Collect(second, secondInputs, RunFresh(second, secondName, precision));
        const std::string& log = fresh.files.at(std::string(secondDeck) + ".log");
        const size_t floorNote = log.find(floorText + ": repeated");
        const size_t stallNote = log.find(stallText + ": repeated");
        if (floorNote == std::string::npos || stallNote == std::string::npos) continue;
        const bool floorFirst = floorNote < stallNote;
        // In the first deck's log the note itself (it may come there once).
        const std::string& later = floorFirst ? stallText : floorText;
        const std::string& earlier = floorFirst ? floorText : stallText;
        for (const char* deck : {"tran_bsim3_floating_gate_ua0", "tran_bsim3_floating_gate",
                                 "dc_vbic_open_base", "tran_negative_cgso"}) {
            const fs::path first = root / (std::string(deck) + "-before-" + secondDeck);
            fs::create_directories(first);
            fs::copy(bounded / (std::string(deck) + ".cir"), first);
            const std::set<fs::path> firstInputs = FilesIn(first);
            const Outcome before =
                Collect(first, firstInputs, RunHere(first, std::string(deck) + ".cir", precision));
            const std::string& firstLog = before.files.at(std::string(deck) + ".log");
            if (firstLog.find(later) == std::string::npos ||
                firstLog.find(earlier) != std::string::npos)
                continue;
            ExpectSame(fresh, Collect(second, secondInputs, RunHere(second, secondName, precision)),
                       secondName + " after " + deck + ".cir");
            checked = true;
            break;
        }
        if (checked) break;
    }
    EXPECT_TRUE(checked) << "no pair of decks gives the notes";
    fs::remove_all(root);
}

// The extended simulator gives the second deck's stall note alone (its iteration resolves
// the floor's nodes); the log's own test covers the order in both.
TEST(RunStateNotes, NotesLeftOutAreListedInTheOrderOfTheirRun) {
    NotesLeftOutAreListedInTheOrderOfTheirRun(Precision::kDouble);
}

class RunState : public ::testing::TestWithParam<int> {};

TEST_P(RunState, EveryNetlistRunsInOneProcessAsInAFreshOne) {
    EveryNetlistRunsInOneProcessAsInAFreshOne(Precision::kDouble, GetParam());
}

#if defined(CORVENA_HAVE_ALTERNATE) && CORVENA_HAVE_ALTERNATE
TEST_P(RunState, EveryNetlistRunsInOneProcessAsInAFreshOneInExtendedPrecision) {
    EveryNetlistRunsInOneProcessAsInAFreshOne(Precision::kExtended, GetParam());
}
#endif

INSTANTIATE_TEST_SUITE_P(Share, RunState, ::testing::Range(0, kShares));

}  // namespace
