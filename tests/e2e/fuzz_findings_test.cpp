// Inputs that a fuzzing run found to crash, hang, flood the log or leak, reduced to a few
// lines (tests/fixtures/fuzz) or made here when they are large: each run ends within a bounded
// time with its exit status and a message, and writes a log of bounded size.
#include "run_program.h"
#include "testpaths.h"
#include "waveform/rawfile.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using e2e::ReadFile;
using e2e::RunBounded;
using e2e::TempDir;

namespace {

const fs::path kFuzz = fs::path(testpaths::Fixtures()) / "fuzz";

struct Finding {
    const char* file;    // in tests/fixtures/fuzz
    int status;          // exit status
    const char* logged;  // a text of the log
};

// The fixed runs take well under a second, except the direct-integration Laplace deck: its
// response's spacing sets a million time points whatever the run's length (3.5 s here in the
// release build, over 60 s under the sanitizers on a loaded machine). 240 s per run leaves room
// for that one; a run that hangs still ends at the bound.
constexpr std::chrono::seconds kBound{240};
constexpr size_t kLogBound = 1 << 20;

void ExpectRun(const TempDir& dir, const std::string& name, int status, const std::string& logged) {
    const int got = RunBounded(dir.path(), name, kBound);
    const std::string base = name.substr(0, name.rfind('.'));
    const std::string log = ReadFile(dir.path() / (base + ".log"));
    EXPECT_EQ(got, status) << name << "\n" << log.substr(0, 2000) << "\n"
                           << ReadFile(dir.path() / ".stderr").substr(0, 4000);
    EXPECT_NE(log.find(logged), std::string::npos) << name << "\n" << log.substr(0, 2000);
    EXPECT_LT(log.size(), kLogBound) << name;
}

TEST(FuzzFindings, ReducedDecksEndWithTheirMessages) {
    const Finding findings[] = {
        {"freq_empty.cir", 255, "Fatal Error: E1: Bad freq data."},
        {"ac_intmin.cir", 0, "Number of points per decade reduced"},
        {"four_harmonics.cir", 0,
         "Bad number given for the number of harmonics, 2147483647, is more than 10000."},
        {"dc_stuck.cir", 255,
         "Too many .dc sweep points (the step does not change the swept value): \".dc v1 1e308"},
        {"dc_infinite_bound.cir", 255, "Too many .dc sweep points"},
        {"dc_stuck_at_stop.cir", 0, ".dc: Increment so large that there's only one step."},
        {"dc_overflow.cir", 255,
         "The values of a .dc sweep must be finite numbers: \".dc v1 0 1e309 1\""},
        {"tran_infinite.cir", 255,
         "The times of a .tran card must be finite numbers: \".tran 0 1e309\""},
        {"tran_infinite_expr.cir", 255,
         "The times of a .tran card must be finite numbers: \".tran 0  1e+308 \""},
        {"tran_tiny_max.cir", 255,
         "Fatal Error: Analysis:  Time step too small; initial timepoint: cause unrecorded."},
        {"step_stalled.cir", 255,
         "Fatal Error: .step \"param p\": the increment does not change the value."},
        {"noise_intmin.cir", 0, "Number of points per decade reduced from 1073741824 to 260140."},
        {"noise_huge_count.cir", 0,
         "Number of points per decade reduced from 1073741824 to 260140."},
        // Cycles of step cuts and recoveries, and steps that pass but stay far too short.
        {"tran_defcon_cycles.cir", 255,
         "Fatal Error: Analysis:  Time step too small; time = 0.000464"},
        {"tran_flux_crawl.cir", 255, "Fatal Error: Analysis:  Time step too small; time = "},
        {"tran_bsim4_crawl.cir", 255, "Fatal Error: Analysis:  Time step too small; time = "},
        // Pseudo-transients that never settle: the operating point fails with its message
        // (a sweep goes on without the point).
        {"ptran_tau_huge.cir", 255, "Pseudo Transient failed in finding the operating point."},
        {"dc_vdmos_abstol.cir", 0, "Pseudo Transient failed in finding the operating point."},
        {"tran_negative_max.cir", 255,
         "The maximum time step of a .tran card may not be negative: \".tran 0 1m 0 -1\""},
        {"laplace_improper.cir", 0,
         "E1: The transfer function grows without bound with frequency; the direct method is "
         "not used."},
        // A convolution over a history as long as the run, at every one of a million steps.
        {"laplace_direct_history.cir", 0, "Total elapsed time"},
        {"include_zero.cir", 255, "\"/dev/zero\" is not a regular file"},
        {"include_null.cir", 255, "\"/dev/null\" is not a regular file"},
        {"include_folder.cir", 255, "is not a regular file"},
        {"lib_unreadable.cir", 255, "Trouble reading \"/proc/self/mem\""},
        {"model_level_overflow.cir", 255, "Unknown MOS level: 2147483647"},
        {"op_inspection_overflow.cir", 255, "Fatal Error: Singular matrix:  check node 2"},
        {"op_itl1_huge.cir", 0, "Source stepping succeeded in finding the operating point."},
        {"op_itl1_huge_hopeless.cir", 255,
         "Source stepping gave up: its Newton iterations at this point are spent."},
        // Fatal paths that once leaked (the sanitizer build's exit status shows a leak).
        {"leak_param_table.cir", 255, "Fatal Error: Unknown subcircuit called in:"},
        {"leak_dc_names.cir", 255, "Fatal Error: FRA input node \"nosuch\" not found."},
        {"leak_ac_frain.cir", 255, "Fatal Error: FRA input node \"nosuch\" not found."},
        {"leak_subckt_paren.cir", 255, "Fatal Error: Missing closing ')' in \"(a\""},
        // A .func whose expansion triples with every pass (once 2.7 s before its error).
        {"func_multiplying_self_call.cir", 255,
         "Fatal Error: Infinite recursion encountered in \"g(1)\""},
        // Coupled lines fitted against an edge of 4.9e-324 s, whose frequencies overflow.
        {"tran_cpl_instant_edge.cir", 0, "Total elapsed time"},
        // A .param text with a character that does not scan, beside unresolved ones that each
        // of 8,192 scopes resolves again: taken for a text whose value hangs on the order of
        // evaluation, it made every scope evaluate the others, each failure unwinding the
        // grammar (2.4 s here, 20 to 30 s in the fuzzing build against its 25 s bound).
        {"subckt_unscanned_param_per_instance.cir", 0,
         "WARNING: Can't resolve .param q69=@(q68+1): repeated 8191 more times (not logged)."},
    };
    for (const Finding& f : findings) {
        TempDir dir;
        fs::copy_file(kFuzz / f.file, dir.path() / f.file);
        ExpectRun(dir, f.file, f.status, f.logged);
    }
}

// Decks whose results were NaN, or a point that solves nothing, reported as success: each now
// ends with finite, right values (the log after its title and every value of the raw file) or
// with a clear error.
TEST(FuzzFindings, NoNumberThatIsNotOneIsReportedAsAResult) {
    const Finding findings[] = {
        // The diode's conductance is held to gmax through the origin: V(b) = 5 V / (1 k gmax).
        {"op_diode_is_huge.cir", 0, "V(b)              5e-15   voltage"},
        {"op_mos1_vto_huge.cir", 0, "Vth:        1.00e+300"},
        {"op_inspection_hisimhv_nan.cir", 255, "Fatal Error: Singular matrix:"},
        {"ac_stop_overflow.cir", 255,
         "Fatal Error: Frequency of 1e+308 Hz is too large: the frequencies of the sweep must "
         "stay below 2.86112e+307 Hz, where 2 pi f is still a finite number."},
    };
    for (const Finding& f : findings) {
        SCOPED_TRACE(f.file);
        TempDir dir;
        fs::copy_file(kFuzz / f.file, dir.path() / f.file);
        ExpectRun(dir, f.file, f.status, f.logged);
        if (f.status != 0) continue;
        const std::string base = std::string(f.file).substr(0, std::string(f.file).rfind('.'));
        std::string log = ReadFile(dir.path() / (base + ".log"));
        log = log.substr(log.find('\n') + 1);
        for (char& c : log) c = char(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(log.find("nan"), std::string::npos) << log;
        RawFile raw;
        ASSERT_TRUE(raw.Open((dir.path() / (base + ".raw")).string())) << raw.Error();
        for (int k = 0; k < int(raw.NumVariables()); k++) {
            const auto column = raw.Real(k);
            ASSERT_TRUE(column) << raw.Error();
            for (double x : *column) EXPECT_TRUE(std::isfinite(x)) << raw.Variables()[size_t(k)].name;
        }
    }
}

std::string Nested(const std::string& open, const std::string& inner, const std::string& close,
                   int levels) {
    std::string text;
    for (int i = 0; i < levels; i++) text += open;
    text += inner;
    for (int i = 0; i < levels; i++) text += close;
    return text;
}

// Deck expressions nested far deeper than the stack could take are refused with a message
// naming the card; just within the limit they still evaluate.
TEST(FuzzFindings, DeeplyNestedDeckExpressionsAreRefused) {
    const int deep = 200000;
    struct Case {
        std::string deck;
        const char* logged;
    };
    const Case cases[] = {
        {".func f(x) {" + Nested("(", "x", ")", deep) + "}\nV1 1 0 {f(1)}\n",
         "Questionable use of curly braces in \"v1 1 0 {f(1)}\""},
        {".param p=" + Nested("(", "1", ")", deep) + "\nV1 1 0 {p}\n", "Can't resolve .param p="},
        {".param p=" + Nested("-(", "1", ")", deep) + "\nV1 1 0 {p}\n", "Can't resolve .param p="},
        {"V1 1 0 1\nR2 1 0 {" + Nested("(", "1", ")", deep) + "}\n",
         "nested too deeply (more than 5000 levels)"},
        {"V1 1 0 {" + Nested("2**", "1", "", deep) + "}\n",
         "nested too deeply (more than 5000 levels)"},
        // Every brace pair gets its own try: thousands of them past the limit once took a
        // descent and an unwinding each.
        {"V1 1 0 1\nR2 1 0 " + Nested("{(", "1", ")}", 20000) + "\n",
         "nested too deeply (more than 5000 levels)"},
        // So did thousands within the limit around a name that is not defined (75 s).
        {"V1 1 0 1\nR2 1 0 {" + Nested("{(", "x", ")}", 3000) + "}\n",
         "(further failures on this card are not listed)"},
        {"V1 1 0 1\nR2 1 0 {" + Nested("{(", "x", ")}", 1000) + "}\n",
         "    Error: undefined symbol in: \"((((("},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::ofstream(dir.path() / "n.cir") << "nesting\n" << c.deck << "R1 1 0 1\n.op\n.end\n";
        const int status = RunBounded(dir.path(), "n.cir", kBound);
        EXPECT_GE(status, 0) << c.logged;
        EXPECT_NE(status, 1) << c.logged;  // a sanitizer's report
        const std::string log = ReadFile(dir.path() / "n.log");
        EXPECT_NE(log.find(c.logged), std::string::npos) << log.substr(0, 300);
    }
    TempDir dir;
    std::ofstream(dir.path() / "n.cir")
        << "nesting within the limit\nV1 1 0 {" << Nested("(", "2", ")", 1000) << "}\n"
        << "R1 1 0 1\n.op\n.end\n";
    EXPECT_EQ(RunBounded(dir.path(), "n.cir", kBound), 0);
    const std::string log = ReadFile(dir.path() / "n.log");
    EXPECT_EQ(log.find("nested too deeply"), std::string::npos);
    EXPECT_NE(log.find("V(1)"), std::string::npos) << log;
}

// Subcircuit definitions nested inside one another deeper than any hierarchy could reach are
// refused at once, naming the first card past the limit, in the shape a fuzzing run found them
// (3000 levels overflowed the stack under the sanitizers, 10,000 in the fuzzing build); the
// deepest nesting allowed still runs.
TEST(FuzzFindings, DeeplyNestedSubcircuitDefinitionsAreRefused) {
    // Each definition holds the next and an instance of it; the innermost a resistor.
    auto definitions = [](int levels) {
        std::string text;
        for (int i = 0; i < levels; i++) text += ".subckt n" + std::to_string(i) + " a b\n";
        text += "R1 a b 1k\n";
        for (int i = levels - 1; i >= 0; i--)
            text += ".ends\n" + (i > 0 ? "X1 a b n" + std::to_string(i) + "\n" : "");
        return text;
    };
    for (const int levels : {65, 3000, 100000}) {
        SCOPED_TRACE(levels);
        TempDir dir;
        std::ofstream(dir.path() / "s.cir")
            << "nested definitions\nV1 1 0 1\n" << definitions(levels) << "Xtop 1 0 n0\n.op\n";
        EXPECT_EQ(RunBounded(dir.path(), "s.cir", kBound), 255);
        const std::string log = ReadFile(dir.path() / "s.log");
        EXPECT_NE(log.find("Fatal Error: Subcircuit definitions nested deeper than 64 levels at "
                           "line 67: .subckt n64 a b\n"),
                  std::string::npos)
            << log.substr(0, 2000);
        EXPECT_LT(log.size(), size_t(4096));
    }
    TempDir dir;
    std::ofstream(dir.path() / "s.cir") << "nested definitions\nV1 1 0 1\n" << definitions(64)
                                        << "Xtop 1 0 n0\n.op\n.end\n";
    EXPECT_EQ(RunBounded(dir.path(), "s.cir", kBound), 0);
    const std::string log = ReadFile(dir.path() / "s.log");
    EXPECT_NE(log.find("I(V1)             -0.001"), std::string::npos) << log.substr(0, 2000);
}

// Every failed brace expression of a long card adds its message once; the card is named once.
TEST(FuzzFindings, ManyFailedBraceExpressionsLogBounded) {
    TempDir dir;
    std::string card = "R1 1 0 1";
    for (int i = 0; i < 5000; i++) card += " {}";
    std::ofstream(dir.path() / "q.cir") << "empty braces\nV1 1 0 1\n" << card << "\n.op\n.end\n";
    const int status = RunBounded(dir.path(), "q.cir", kBound);
    EXPECT_GE(status, 0);
    const std::string log = ReadFile(dir.path() / "q.log");
    EXPECT_LT(log.size(), size_t(64 * 1024));
    EXPECT_NE(log.find("(further failures on this card are not listed)"), std::string::npos);
}

// A FIFO named by .include, .lib, PWL file= or wavefile= is refused at once instead of
// blocking.
TEST(FuzzFindings, AFifoIsRefusedWithoutBlocking) {
    const char* const decks[] = {
        ".include fifo\nV1 1 0 1\n.op\n",
        ".lib fifo\nV1 1 0 1\n.op\n",
        "V1 1 0 pwl file=fifo\n.tran 1m\n",
        "V1 1 0 wavefile=fifo chan=0\n.tran 1m\n",
        "I1 1 0 wavefile=fifo\n.tran 1m\n",
    };
    for (const char* deck : decks) {
        TempDir dir;
        ASSERT_EQ(mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
        std::ofstream(dir.path() / "f.cir") << "fifo\n" << deck << "R1 1 0 1\n.end\n";
        EXPECT_EQ(RunBounded(dir.path(), "f.cir", kBound), 255) << deck;
        const std::string log = ReadFile(dir.path() / "f.log");
        EXPECT_NE(log.find("is not a regular file"), std::string::npos) << deck << log;
    }
}

// The netlist itself: a FIFO or a folder ends the run at once with the same message.
TEST(FuzzFindings, ANetlistThatIsNoRegularFileIsRefused) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir.path() / "pipe.cir").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.path() / "folder.cir");
    for (const char* name : {"pipe.cir", "folder.cir"}) {
        EXPECT_EQ(RunBounded(dir.path(), name, kBound), 255) << name;
        const std::string stem = std::string(name).substr(0, std::string(name).find('.'));
        const std::string log = ReadFile(dir.path() / (stem + ".log"));
        EXPECT_NE(log.find("is not a regular file"), std::string::npos) << name << log;
    }
}

}  // namespace
