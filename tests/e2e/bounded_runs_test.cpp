// Decks that once ran on without bound, for what a person would call nothing: each ends with
// its result or its message, and what it writes (points, log) stays bounded.
#include "deck_run.h"
#include "run_program.h"
#include "testpaths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using e2e::ReadFile;
using e2e::RunBounded;
using e2e::TempDir;

namespace {

const fs::path kBounded = fs::path(testpaths::Fixtures()) / "bounded";

// Each run takes well under a minute in the release build (the longest, the lossy line held
// to 35 fs, some 16 s; the sanitizers make that 80-160 s); a run that hangs ends at this bound
// (and fails), also under the sanitizers on a loaded machine.
constexpr std::chrono::seconds kBound{180};

// The "No. Points:" of a raw file's header, or -1.
long RawPoints(const fs::path& raw) {
    const std::string text = ReadFile(raw).substr(0, 4096);
    const size_t at = text.find("No. Points:");
    if (at == std::string::npos) return -1;
    return std::strtol(text.c_str() + at + 11, nullptr, 10);
}

// A deck of the fixtures copied into a folder of its own and run there to its end or the
// bound: its exit status, its log, and where its raw file is.
struct FixtureRun {
    explicit FixtureRun(const std::string& file) {
        fs::copy_file(kBounded / file, dir.path() / file);
        status = RunBounded(dir.path(), file, kBound);
        const std::string base = file.substr(0, file.rfind('.'));
        log = ReadFile(dir.path() / (base + ".log"));
        raw = dir.path() / (base + ".raw");
    }
    // The accepted points its log counts, or -1.
    long Accepted() const {
        const size_t at = log.find("\naccept = ");
        return at == std::string::npos ? -1 : std::strtol(log.c_str() + at + 10, nullptr, 10);
    }
    TempDir dir;
    int status = -1;
    std::string log;
    fs::path raw;
};

// Transients whose accepted steps stay far below any progress end with the message of a step
// that is too small, naming what failed, after a bounded number of points (the 10,000 tiny
// points in a row, the 2,000 failures at small steps, or the 10,000 slow points with a failure
// for every ten that the loop allows, and what came before them), with the plot closed and
// readable.
// A bipolar transistor whose collector is connected to nothing else, with tr = 10 s: its
// base-collector charge (0.14 F of diffusion capacitance) holds base and collector together,
// and the transient runs to its end at its own settings (2,387 points today; it
// once crawled at 2e-16 s from 10 ns on, as the base-collector voltage was held at its last
// value while the base-emitter voltage still moved). ngspice ends at V(4) = 0.748364 V and
// V(5) = -0.375 mV; the steps differ, and the base drifts by a few microvolts a nanosecond,
// hence 0.1 mV and 0.05 mV.
TEST(BoundedRuns, AnOpenCollectorRunsToTheEnd) {
    e2e::DeckRun run("oc", ReadFile(kBounded / "tran_open_collector.cir"));
    ASSERT_EQ(run.status, 0) << run.log.substr(0, 2000);
    ASSERT_TRUE(run.opened);
    const long points = long(e2e::Column(run.raw, "time").size());
    EXPECT_GT(points, 100);
    EXPECT_LE(points, 3000);
    const auto base = e2e::Column(run.raw, "V(4)");
    const auto collector = e2e::Column(run.raw, "V(5)");
    ASSERT_FALSE(base.empty());
    ASSERT_FALSE(collector.empty());
    EXPECT_NEAR(base.back(), 0.748364, 1e-4);
    EXPECT_NEAR(collector.back(), -0.375e-3, 0.05e-3);
}

TEST(BoundedRuns, CrawlingTransientsEndWithTimeStepTooSmall) {
    struct Case {
        const char* file;
        long fewestPoints, mostPoints;  // in the raw file
        const char* trouble;            // what the message names
        const char* orTrouble = nullptr;  // or this, where the last failing step may be either
        const char* orElse = nullptr;     // or a third
        const char* orFourth = nullptr;   // or a fourth
    };
    const Case cases[] = {
        // Steps shrink through recoveries and fail at small steps: since the MOSFETs' test
        // holds every current they stamp and an iterate is taken on rounding only where the
        // iteration has stalled, the run ends near 14 ps (it once passed steps of 1e-14 s on
        // rounding to 18 ns, 11,541 points, and 34,817 before that); since the capacitors'
        // charges are carried to each accepted solution it writes 5 points on the way there, where
        // it crawled through 5,940 (the gate's overlap capacitance of -38,655 F has no solution
        // to follow). The last failure is at m1, at its gate (the far end of a single lossy
        // line whose corners land points of their own) or at m2 beside it, as the retries
        // before the raised gmin happen to leave the cycle, or at the supply's branch, where a
        // recovery goes on from each point whose next step at the circuit's own gmin fails
        // and ends at its last raise.
        {"tran_negative_cgso.cir", 3, 130000, "trouble with mn0p9-instance m1",
         "trouble with node \"3\"", "trouble with mp1p0-instance m2",
         "trouble with node \"vdd#branch\""},
        // The same cycle at a step that shrinks: 6,771 points made, 213 of them written once
        // the raw file's compression leaves out those that lie on a line.
        {"tran_bsimsoi_current_gate.cir", 100, 1000, "trouble with nsoi-instance m1"},
        // Steps of a few femtoseconds that pass, each fourth one failing: once 5.5 million
        // points to the stop time; now some 12,000 at 1.12 ns, 2,195 of them written.
        {"tran_bsimsoi_malformed_values.cir", 100, 30000, "trouble with psoi-instance m2"},
    };
    for (const Case& c : cases) {
        const FixtureRun run(c.file);
        EXPECT_EQ(run.status, 255) << c.file;
        const std::string& log = run.log;
        const size_t at = log.find("Fatal Error: Analysis:  Time step too small; time = ");
        EXPECT_NE(at, std::string::npos) << c.file << "\n" << log.substr(0, 2000);
        if (at != std::string::npos) {
            EXPECT_TRUE(log.find(c.trouble, at) != std::string::npos ||
                        (c.orTrouble && log.find(c.orTrouble, at) != std::string::npos) ||
                        (c.orElse && log.find(c.orElse, at) != std::string::npos) ||
                        (c.orFourth && log.find(c.orFourth, at) != std::string::npos))
                << c.file << "\n" << log.substr(at);
        }
        // The log holds the run's notes, not a line a step.
        EXPECT_LT(log.size(), 16384u) << c.file;
        const long points = RawPoints(run.raw);
        EXPECT_GE(points, c.fewestPoints) << c.file;
        EXPECT_LE(points, c.mostPoints) << c.file;
    }
}

// Transients whose Newton iteration cycled among iterates a rounding apart on a branch current
// (beside a conductance of 3e12 S, or a companion current of 1e9 A), failing at each fourth
// step: they once crawled at femtosecond steps or ended with "Time step too small" after 2,000
// failures, and run to their stop time in the points of an ordinary run (1,042 to 1,045 with
// the default maximum step of a 1024th of the stop time, 9,534 at 5 ps over 47 ns), with the
// non-finite perimeter refused. A ladder of 800 sections whose branch currents are formed from
// kiloamperes of companion current (8 fF over 2e-17 s at 5 V) at reltol 1e-4 once ended with
// "Time step too small" at its first step, each cut of the step making the rounding larger;
// it runs its 2 ns in about 1,000 points.
TEST(BoundedRuns, RoundingCyclesRunToTheEnd) {
    struct Case {
        const char* file;
        long fewestPoints, mostPoints;  // made, as the log counts them
        const char* logged;
    };
    const Case cases[] = {
        {"tran_bsim3_floating_gate.cir", 1024, 2200, ""},
        {"tran_bsim3_floating_gate_ua0.cir", 1024, 1700, ""},
        {"tran_huge_kp.cir", 9400, 37600, ""},
        {"tran_huge_kp_no_maxstep.cir", 1024, 8600, ""},
        {"tran_bsim3_infinite_perimeter.cir", 1024, 4100,
         "parameter \"ps\" = inf is not a finite number -- ignored"},
        {"tran_undamped_ladder_reltol.cir", 1000, 4000, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const FixtureRun run(c.file);
        EXPECT_EQ(run.status, 0);
        const std::string& log = run.log;
        EXPECT_NE(log.find(c.logged), std::string::npos) << log.substr(0, 2000);
        EXPECT_LT(log.size(), 65536u);
        const long accepted = run.Accepted();
        ASSERT_GE(accepted, 0) << log.substr(0, 2000);
        EXPECT_GE(accepted, c.fewestPoints);
        EXPECT_LE(accepted, c.mostPoints);
    }
}

// Lossy lines whose steps are held to their delay over a long run: each step once convolved
// the whole history before it, and the runs were refused at their start (a million steps of
// a 1 ns line over 1 ms; 1,131,371 steps of 35 fs over 40 ns). They run to their stop time in
// the steps they are held to, with finite values throughout.
TEST(BoundedRuns, LongLossyLineRunsEnd) {
    struct Case {
        const char* file;
        long fewestPoints, mostPoints;  // accepted, as the log counts them
        double stop;
    };
    const Case cases[] = {
        {"tran_ltra_long_run.cir", 1000000, 1000300, 1e-3},
        {"tran_ltra_held_to_35fs.cir", 1131371, 1131600, 40e-9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const FixtureRun run(c.file);
        EXPECT_EQ(run.status, 0) << run.log.substr(0, 2000);
        const std::string& log = run.log;
        EXPECT_EQ(log.find("Fatal Error"), std::string::npos) << log.substr(0, 2000);
        EXPECT_LT(log.size(), 65536u);
        const long accepted = run.Accepted();
        ASSERT_GE(accepted, 0) << log.substr(0, 2000);
        EXPECT_GE(accepted, c.fewestPoints);
        EXPECT_LE(accepted, c.mostPoints);
        RawFile file;
        ASSERT_TRUE(file.Open(run.raw.string())) << file.Error();
        const auto scale = file.Scale();
        ASSERT_TRUE(scale && !scale->empty());
        EXPECT_NEAR(scale->back(), c.stop, 1e-9 * c.stop);
        for (const char* trace : {"V(b)", "V(c)", "V(2)"}) {
            const auto values = file.Real(trace);
            if (!values) continue;
            for (double v : *values) ASSERT_TRUE(std::isfinite(v)) << trace;
        }
    }
}

// Decks that once ran without end, overflowed an integer or ran out of memory: each ends at
// once with its points (none for a refused run) and its message.
TEST(BoundedRuns, TemperatureSweepsVanishingLinesAndHugeIntegersEnd) {
    struct Case {
        const char* file;
        int status;
        long points;               // -1: no point written
        std::vector<double> ends;  // the first and last abscissae
        size_t steps;              // ".step temp=" lines of the log
        const char* logged;
    };
    const Case cases[] = {
        {"dc_temp_off_grid.cir", 0, 6, {25.0, 27.3}, 0, ""},
        {"dc_temp_denormal_stop.cir", 0, 12, {0.0, 5.0}, 2, ".step temp=-9.99989e-321\n"},
        // A level that starts at its stop has its one point whatever its step.
        {"dc_temp_start_at_stop.cir", 0, 3, {0.0, 1.0}, 1, ".step temp=100\n"},
        {"tran_ltra_vanishing_l.cir", 255, -1, {}, 0,
         "Fatal Error: O1: the lossy line holds every time step to 6.44522e-26 s (its delay is "
         "6.44522e-26 s): the transient's stop time (5e-08 s) would take "},
        {"tran_cpl_length_1e-300.cir", 255, -1, {}, 0,
         "Fatal Error: CPL: P1: its fastest mode's delay of 5.89915e-309 s is too short to "
         "follow (the line needs at least 1e-18 s)"},
        // A series resistance of 1.4e10 ohm/m: the grading once grew its sections until the
        // memory ran out.
        {"tran_cpl_huge_resistance.cir", 255, -1, {}, 0,
         "Fatal Error: CPL: P1: the line cannot be represented within 0.005 of its exact "
         "two-port with 4096 sections"},
        {"mos_pmos_tpg_intmin.cir", 0, 1, {}, 0,
         "model \"pm\", parameter \"tpg\" = -1e+300 is out of the range of an integer "
         "(-2147483647 to 2147483647) -- ignored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const FixtureRun run(c.file);
        EXPECT_EQ(run.status, c.status);
        const std::string& log = run.log;
        EXPECT_NE(log.find(c.logged), std::string::npos) << log.substr(0, 2000);
        EXPECT_LT(log.size(), 16384u);
        EXPECT_EQ(c.points, RawPoints(run.raw));
        size_t steps = 0;
        for (size_t at = log.find(".step temp="); at != std::string::npos;
             at = log.find(".step temp=", at + 1))
            steps++;
        EXPECT_EQ(c.steps, steps) << log.substr(0, 2000);
        if (c.ends.empty()) continue;
        RawFile file;
        ASSERT_TRUE(file.Open(run.raw.string())) << file.Error();
        const auto scale = file.Scale();
        ASSERT_TRUE(scale && !scale->empty());
        EXPECT_EQ(c.ends.front(), scale->front());
        EXPECT_EQ(c.ends.back(), scale->back());
    }
}

// A VBIC gummel deck whose base source has its other node floating: the base is open, so
// every point of the sweep has the operating point of the open base, V(b) whatever the source,
// and V(fl) = V(b) - vb. The open base is held to the circuit by 1e-12 S behind base
// resistances of 0.07 S: the rounding of a load moves V(b) by some 2 uV (where each point's
// iteration stalls and is accepted), so the points agree with the same transistor's
// operating point without the source (a circuit of its own, solved alone) within 20 uV, ten
// times that. Each point once took the whole operating-point search, and 33 were not found.
TEST(BoundedRuns, AnOpenBaseSweptThroughAFloatingSourceIsFoundAtEveryPoint) {
    const FixtureRun run("dc_vbic_open_base.cir");
    ASSERT_EQ(run.status, 0) << run.log.substr(0, 3000);
    EXPECT_EQ(run.log.find("no operating point"), std::string::npos) << run.log.substr(0, 3000);
    EXPECT_LT(run.log.size(), 16384u);
    RawFile file;
    ASSERT_TRUE(file.Open(run.raw.string())) << file.Error();
    const auto vb = file.Scale(), base = file.Real("V(b)"), fl = file.Real("V(fl)");
    ASSERT_TRUE(vb && base && fl);
    ASSERT_EQ(vb->size(), 421u);

    // The reference: the transistor with its base left open.
    std::string deck = ReadFile(kBounded / "dc_vbic_open_base.cir");
    deck.replace(deck.find("VB B fl 0\n"), 10, "");
    deck.replace(deck.find(".dc vb -3 1.2 0.01"), 18, ".op\n.options numdgt=15");
    TempDir alone;
    std::ofstream(alone.path() / "open.cir", std::ios::binary) << deck;
    ASSERT_EQ(RunBounded(alone.path(), "open.cir", kBound), 0);
    RawFile op;
    ASSERT_TRUE(op.Open((alone.path() / "open.raw").string())) << op.Error();
    const auto reference = op.Real("V(b)");
    ASSERT_TRUE(reference && reference->size() == 1u);
    for (size_t k = 0; k < vb->size(); k++) {
        EXPECT_NEAR((*base)[k], (*reference)[0], 2e-5) << "vb = " << (*vb)[k];
        // The source's branch holds to the rounding of the single-precision values the raw
        // file keeps (1.2e-7 of a few volts each).
        EXPECT_NEAR((*fl)[k], (*base)[k] - (*vb)[k], 1e-6) << "vb = " << (*vb)[k];
    }
}

// A HiSIM-HV card whose surface-potential iteration gives its warning at every evaluation
// (52,314 times in this operating point, 5.7 MB of log, when its non-finite loads were still
// factored): the run ends at once with a message, the warning logged at most 20 times. How a
// repeated warning is logged, then counted, is held by the log's own tests.
TEST(BoundedRuns, RepeatedModelWarningIsCountedNotLogged) {
    const FixtureRun run("hisimhv_warning_flood.cir");
    EXPECT_EQ(run.status, 255);
    const std::string& log = run.log;
    size_t logged = 0;
    for (size_t at = log.find("*** warning(HiSIM): Went Over Iteration Maximum (");
         at != std::string::npos;
         at = log.find("*** warning(HiSIM): Went Over Iteration Maximum (", at + 1))
        logged++;
    EXPECT_GT(logged, 0u) << log.substr(0, 3000);
    EXPECT_LE(logged, 20u);
    EXPECT_NE(log.find("Fatal Error: "), std::string::npos);
    EXPECT_LT(log.size(), 16384u);
}

// Decks whose logs once ran to megabytes for what a person would call one message: each log
// now holds the message once or a bounded number of times, and the count of the rest.
TEST(BoundedRuns, RepeatedMessagesAreCountedNotLogged) {
    struct Case {
        const char* file;
        int status;
        long points;         // in the raw file; -1: none written
        const char* logged;  // once in the log
        size_t once;         // the log's size then
    };
    const Case cases[] = {
        // Refused before the sweep (1 of 20,001 points and 1.35 MB of log, exit 0, once).
        {"dc_negative_vntol.cir", 255, -1,
         "Fatal Error: .option value out of range: vntol=-1 (a tolerance must be a number "
         "greater than 0)",
         1353765},
        // THETA=1e999 once reached the model as infinite, and every point needed the
        // operating-point search (460 B of it a point); the value is refused once and the
        // sweep's points are found by Newton's iteration.
        {"dc_op_search_every_point.cir", 0, 2404,
         "model \"nfet\", parameter \"theta\" = inf is not a finite number -- ignored", 1114024},
        // The note of the model's temperature rule at each of the 50,001 temperatures.
        {"dc_temp_model_note.cir", 0, 50001,
         "Model \"nm\": Oxide thickness thinner than recommended for a level 1 MOSFET.: "
         "repeated ",
         3750767},
        // The card (5,005 characters) and its message in each of the 100 instances.
        {"subckt_deep_expression.cir", 0, 1, "...\": repeated 99 more times (not logged).\n",
         1124738},
        // A warning of the run's parameters that every instance resolves again, and that its
        // question asked again.
        {"subckt_unresolved_param_per_instance.cir", 0, 1,
         "WARNING: Can't resolve .param q2=q1+1: repeated 8191 more times (not logged).\n",
         32654185},
        // The 40 kB value, cut, at each of 61 expansion levels.
        {"subckt_deep_param_per_level.cir", 0, 1,
         "((((...: repeated 60 more times (not logged).\n", 2443160},
        // The card and its rest, cut, in each of the 100 instances.
        {"subckt_rest_of_card_per_instance.cir", 0, 1,
         "Error on line 3 :\t Unknown parameter \"x\": repeated 99 more times (not logged).\n",
         1021165},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const FixtureRun run(c.file);
        EXPECT_EQ(run.status, c.status);
        const std::string& log = run.log;
        const size_t at = log.find(c.logged);
        EXPECT_NE(at, std::string::npos) << log.substr(0, 3000);
        EXPECT_EQ(log.find(c.logged, at + 1), std::string::npos);
        EXPECT_LT(log.size(), 65536u);
        EXPECT_LT(log.size(), c.once / 50);
        EXPECT_EQ(c.points, RawPoints(run.raw));
    }
}

// The outer points of a nested sweep announce themselves by .step lines, from which the viewer
// names the curves: each of the 100,001 is logged, while the note of a point found by
// inspection, once logged at every outer point, is logged once and counted.
TEST(BoundedRuns, ANestedSweepLogsEveryStepLineAndItsNoteOnce) {
    const FixtureRun run("dc_nested_temp_inspection_note.cir");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(RawPoints(run.raw), 200002);
    size_t steps = 0, bytes = 0;
    for (size_t at = run.log.find(".step temp="); at != std::string::npos;
         at = run.log.find(".step temp=", at + 1)) {
        // One line for each outer temperature, in order.
        const std::string line = ".step temp=" + std::to_string(steps) + "\n";
        EXPECT_EQ(run.log.compare(at, line.size(), line), 0) << steps;
        bytes += line.size();
        steps++;
    }
    EXPECT_EQ(steps, 100001u);
    const std::string note = ".OP point found by inspection.: repeated 100000 more times (not logged).\n";
    const size_t at = run.log.find(note);
    EXPECT_NE(at, std::string::npos) << run.log.substr(run.log.size() > 3000 ? run.log.size() - 3000 : 0);
    EXPECT_EQ(run.log.find(note, at + 1), std::string::npos);
    // Beyond the step lines, the log holds what a sweep of a few points logs.
    EXPECT_LT(run.log.size(), bytes + 16384);
}

// The header's "No. Variables:" and "No. Points:", the offset of the records, and the record
// size of a binary file (complex records of doubles, real ones with single-precision
// columns after the scale).
struct RawLayout {
    long variables = -1, points = -1;
    size_t data = 0, record = 0;
};
RawLayout Layout(const std::string& raw) {
    RawLayout l;
    const size_t binary = raw.find("Binary:\n");
    if (binary == std::string::npos) return l;
    const std::string head = raw.substr(0, binary);
    const size_t v = head.find("No. Variables:"), p = head.find("No. Points:");
    if (v == std::string::npos || p == std::string::npos) return l;
    l.variables = std::strtol(head.c_str() + v + 14, nullptr, 10);
    l.points = std::strtol(head.c_str() + p + 11, nullptr, 10);
    l.data = binary + 8;
    l.record = head.find("complex") != std::string::npos ? size_t(16 * l.variables)
                                                          : size_t(8 + 4 * (l.variables - 1));
    return l;
}

// A raw file that reaches the process's file-size limit ends the run with a message naming
// it (the signal of the failed write once ended the process), and the file keeps the whole
// records written before, counted in its header.
TEST(BoundedRuns, ARawFileAtTheFileSizeLimitEndsTheRunAndKeepsItsPoints) {
    struct Case {
        const char* name;
        const char* analysis;
        rlim_t limit;
    };
    const Case cases[] = {
        // 903 complex columns (the nodes and the currents of the parts): 14,448 bytes a
        // frequency, 1,601 frequencies asked.
        {"ac", ".ac dec 200 1 1g", 200 * 1024},
        // A transient of a million steps asked, its records written a window at a time.
        {"tran", ".tran 0 1m 0 1n", 300 * 1024},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string deck = "* many RC sections\nv1 1 0 sin(0 1 1meg) ac 1\n";
        const int sections = std::string(c.name) == "ac" ? 300 : 200;
        for (int i = 0; i < sections; ++i)
            deck += "r" + std::to_string(i) + " 1 n" + std::to_string(i) + " 1k\nc" +
                    std::to_string(i) + " n" + std::to_string(i) + " 0 1n\n";
        deck += std::string(c.analysis) + "\n.end\n";
        const std::string name = std::string(c.name) + ".cir";
        std::ofstream(dir.path() / name) << deck;
        EXPECT_EQ(RunBounded(dir.path(), name, kBound, c.limit), 255) << c.name;
        const fs::path raw = dir.path() / (std::string(c.name) + ".raw");
        const std::string log = ReadFile(dir.path() / (std::string(c.name) + ".log"));
        const std::string message = "Fatal Error: The raw file \"" + raw.string() +
                                    "\" reached the file-size limit of this process (" +
                                    std::to_string(c.limit) + " bytes)";
        EXPECT_NE(log.find(message), std::string::npos) << c.name << "\n" << log;
        const std::string bytes = ReadFile(raw);
        EXPECT_LE(bytes.size(), size_t(c.limit)) << c.name;
        const RawLayout l = Layout(bytes);
        ASSERT_GT(l.record, 0u) << c.name;
        // Whole records only, as many as the header counts, and most of what fits.
        EXPECT_EQ((bytes.size() - l.data) % l.record, 0u) << c.name;
        EXPECT_EQ(long((bytes.size() - l.data) / l.record), l.points) << c.name;
        EXPECT_GT(l.points, long((c.limit - l.data) / l.record) / 2) << c.name;
    }
}

}  // namespace
