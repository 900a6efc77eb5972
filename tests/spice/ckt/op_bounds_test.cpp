// Whole runs of small decks on which the operating-point strategies used to report a state
// that is not a solution, or on which they or the transient's step control used to cost
// without bound: what each run ends with, and its Newton iterations (the run's "totiter") or
// points, which are the same on every machine.
#include "../dev/deckrun.h"
#include "spice/shared/log/spicelog.h"
#include "testpaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace SPICE_NS {
namespace {

// A deck of the fixtures' folder op, or of another one.
std::string Fixture(const std::string& name, const std::string& folder = "op") {
    std::ifstream in(std::string(testpaths::Fixtures()) + "/" + folder + "/" + name,
                     std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A count of the run's statistics as its log reports them ("totiter", "tranpoints"); -1 when
// missing.
long Statistic(const std::string& log, const std::string& name) {
    const size_t at = log.find(name + " = ");
    return at == std::string::npos ? -1
                                   : std::strtol(log.c_str() + at + name.size() + 3, nullptr, 10);
}

long TotalIterations(const std::string& log) { return Statistic(log, "totiter"); }

bool Has(const std::string& log, const std::string& text) {
    return log.find(text) != std::string::npos;
}

// The pseudo-transient settles on 17 V at the output with 0.33 A of gate charge current: a
// state of the transient, not of the DC equations. No strategy may report it; the run fails
// and says so.
TEST(OperatingPointCheck, ASettledStateThatIsNoSolutionIsRefused) {
    int status = 0;
    const std::string log = RunDeckLog(Fixture("bsim1-inverter-nodeset.cir"), &status);
    EXPECT_NE(status, 0) << log;
    EXPECT_FALSE(Has(log, "succeeded in finding the operating point")) << log;
    // The extended build's nodeset release gives up first; the double build's reaches the
    // settled state and refuses it.
    if constexpr (!Build::kExtended) {
        EXPECT_TRUE(Has(log, "Pseudo Transient ended on a state that is not a DC solution"))
            << log;
    }
    EXPECT_TRUE(Has(log, "Failed to find the DC operating point for .op analysis.")) << log;
    EXPECT_FALSE(Has(log, "V(out)")) << log;
}

// A circuit that every strategy solves still passes the check: the divider's diode point is
// found by direct Newton and reported.
TEST(OperatingPointCheck, ATrueSolutionPasses) {
    int status = 0;
    const std::string log = RunDeckLog(
        "diode\nv1 1 0 5\nr1 1 2 1k\nd1 2 0 dd\n.model dd d is=1e-14\n.op\n.end\n", &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_TRUE(Has(log, "Direct Newton iteration for .op point succeeded.")) << log;
    EXPECT_FALSE(Has(log, "not a DC solution")) << log;
}

// An .ac run solves its operating point on the matrix a .op run solves (the inductors'
// damping conductances stay in the DC matrix; only the small-signal matrix leaves them out):
// the same ordering, the same fill-ins, and direct Newton reaches the same solution in a few
// iterations. Without the damping in the DC matrix the ordering made 70 fill-ins, past the
// direct attempt's cap of 58, and source stepping ended on the second solution at 38 V.
TEST(OperatingPointCheck, AnAcRunFindsTheOperatingPointOfTheOpRun) {
    const std::string ac = Fixture("vbic-package-ac.cir");
    std::string op = ac;
    op.replace(op.find(".ac dec 1 100k 1meg"), 19, ".op");
    int status = 0;
    const std::string opLog = RunDeckLog(op, &status);
    ASSERT_EQ(status, 0) << opLog;
    EXPECT_TRUE(Has(opLog, "Direct Newton iteration for .op point succeeded.")) << opLog;
    const size_t at = opLog.find(" V(b) ");
    ASSERT_NE(at, std::string::npos) << opLog;
    EXPECT_NEAR(std::strtod(opLog.c_str() + at + 6, nullptr), 0.788, 0.001) << opLog;
    const long opIterations = TotalIterations(opLog);

    const std::string acLog = RunDeckLog(ac, &status);
    ASSERT_EQ(status, 0) << acLog;
    EXPECT_TRUE(Has(acLog, "Direct Newton iteration for .op point succeeded.")) << acLog;
    EXPECT_FALSE(Has(acLog, "Early termination of direct N-R iteration.")) << acLog;
    // The AC sweep adds no Newton iteration.
    EXPECT_EQ(TotalIterations(acLog), opIterations) << acLog;
}

size_t Count(const std::string& log, const std::string& text) {
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) n++;
    return n;
}

// The BSIM1 inverter swept across its input: where the rail has no DC solution (the
// subthreshold term jumps at vds = 0) every point fails, in stretches of dozens.
std::string Bsim1Sweep() {
    std::string deck = Fixture("bsim1-inverter-nodeset.cir");
    for (const char* line : {".nodeset v(out)=4.99t\n", ".options ptrantau=1e-9\n"})
        deck.erase(deck.find(line), std::string(line).size());
    deck.replace(deck.find(".op\n"), 4, ".dc vin 0 5 0.01\n");
    return deck;
}

// Decks whose operating points fail, at one point or at many points of a sweep. Each failing
// point is logged once; the full search runs at most five times in a row; the rest of a
// failing stretch tries the direct Newton iteration alone. The iteration bounds are a few
// times what the runs take now (the counts are exact on every machine; the bounds leave room
// for a change of a strategy's steps) and far below what they took without the bounds (in
// brackets). A failed run logs no count: its strategies are counted instead. Where the two
// builds differ (the extended build finds the level-6 operating point), the case says what
// both must show.
TEST(OperatingPointBounds, FailingPointsCostABoundedNumberOfIterations) {
    struct Case {
        const char* name;
        std::string deck;
        int succeeds;           // 1, 0, or -1 for either
        long maxIterations;     // of a run that succeeds
        size_t minFailed, maxFailed;  // lines "DC sweep: no operating point at"
        size_t maxFullSearches;       // "Starting Gmin stepping"
        const char* message;
        size_t minFullSearches = 1;
    };
    const Case cases[] = {
        // 501 points (over four minutes without an end).
        {"bsim1 sweep", Bsim1Sweep(), 1, 2500000, 100, 250, 20, nullptr},
        // 14 points, each found from the one before within what the rounding of its open
        // node allows (107 iterations, the first point by direct Newton once the devices held
        // off are let go where their iteration stalls; none was found at 2.3 million
        // iterations a point).
        {"zener", Fixture("zener-floating-source-sweep.cir"), 1, 3000, 0, 0, 1, nullptr, 0},
        // An open base, swept through its floating source: 421 points, each from the one
        // before, where its iteration stalls at the rounding of its load (4,051 iterations;
        // 3.3 million, and 33 points not found, when a point's test could pass only by chance). The first point takes Gmin stepping in the double build,
        // direct Newton in the extended one.
        {"vbic open base", Fixture("dc_vbic_open_base.cir", "bounded"), 1, 10000, 0, 0, 1,
         nullptr, 0},
        // A current pushed into a diode that ends on a capacitor: the matrix is singular at
        // every point, and each failing point names the node.
        {"singular", "t\nv1 1 0 1\nd1 1 2 dd\nr1 2 0 1k\ni1 0 3 1m\nd2 3 4 dd\nc4 4 0 1p\n"
                     ".model dd d\n.options topologycheck=0\n.dc v1 0 1 0.1\n.end\n",
         0, 0, 11, 11, 5,
         "DC sweep: no operating point at v1=0.5 (singular matrix at node \"4\")."},
        // The transient's operating point, then 10 time steps (1.15 million iterations for the
        // operating point alone).
        {"mos6 ladder", Fixture("mos6-lambda0-ladder.cir"), 1, 150000, 0, 0, 1, nullptr},
    };
    for (const Case& c : cases) {
        int status = 0;
        const std::string log = RunDeckLog(c.deck, &status);
        const std::string end = log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
        if (c.succeeds >= 0) {
            EXPECT_EQ(status == 0, c.succeeds == 1) << c.name << "\n" << end;
        }
        if (status == 0) {
            const long iterations = TotalIterations(log);
            EXPECT_GT(iterations, 0) << c.name;
            EXPECT_LE(iterations, c.maxIterations) << c.name;
        }
        const size_t failed = Count(log, "DC sweep: no operating point at");
        EXPECT_GE(failed, c.minFailed) << c.name;
        EXPECT_LE(failed, c.maxFailed) << c.name;
        const size_t searches = Count(log, "Starting Gmin stepping");
        EXPECT_GE(searches, c.minFullSearches) << c.name;
        EXPECT_LE(searches, c.maxFullSearches) << c.name;
        if (c.message) {
            EXPECT_TRUE(Has(log, c.message)) << c.name;
        }
    }
}

// THETA=1e999 overflows: refused as a number that is not finite, the model keeps its default
// and every one of the 2,404 points is found in both builds (with the infinite mobility
// factor no point but the four at vds = 0 converged, 34.7 million iterations, and in the
// extended build, whose range held the number, every point did).
TEST(OperatingPointBounds, AnInfiniteThetaIsRefusedAndTheSweepFound) {
    int status = 0;
    const std::string log = RunDeckLog(Fixture("mos3-theta-sweep.cir"), &status);
    EXPECT_EQ(status, 0) << log.substr(0, 3000);
    EXPECT_TRUE(Has(log, "model \"nfet\", parameter \"theta\" = inf is not a finite number -- "
                         "ignored"))
        << log.substr(0, 3000);
    EXPECT_EQ(Count(log, "DC sweep: no operating point at"), 0u);
    const long iterations = TotalIterations(log);
    EXPECT_GT(iterations, 0);
    EXPECT_LE(iterations, 20000);
}

// A sweep whose every point fails on a singular matrix, in both builds: the first twenty
// failing points log their searches in full; the rest log only their one-line summary, and
// the end of the run counts what was left out (before, each of the 1001 points logged its two
// singular-matrix messages or more: 2,032 of them, 260 kB).
TEST(OperatingPointBounds, FailingPointsLogTheirSearchesUpToTheBound) {
    const std::string deck =
        "t\nv1 1 0 1\nd1 1 2 dd\nr1 2 0 1k\ni1 0 3 1m\nd2 3 4 dd\nc4 4 0 1p\n"
        ".model dd d\n.options topologycheck=0\n.dc v1 0 1 0.001\n.end\n";
    int status = 0;
    const std::string log = RunDeckLog(deck, &status);
    EXPECT_NE(status, 0);
    EXPECT_EQ(Count(log, "DC sweep: no operating point at"), 1001u);
    EXPECT_EQ(Count(log, "DC sweep: no operating point at v1=0.5 (singular matrix at node \"4\")."),
              1u);
    // Twenty points' searches, each a few singular matrices.
    EXPECT_GE(Count(log, "Singular matrix:  Check node 4"), 20u);
    EXPECT_LE(Count(log, "Singular matrix:  Check node 4"), 200u);
    EXPECT_EQ(Count(log, "DC sweep: the operating-point search's messages of a failing point: "
                         "repeated 981 more times (not logged).\n"),
              1u);
    EXPECT_LT(log.size(), 120000u);
}

// The number N of a summary line "<what>: repeated N more times (not logged).", or -1.
long LeftOut(const std::string& log, const std::string& what) {
    const size_t at = log.find(what + ": repeated ");
    if (at == std::string::npos) return -1;
    return std::strtol(log.c_str() + at + what.size() + 11, nullptr, 10);
}

// A sweep whose every point the operating-point search finds, after Newton's iteration from
// the point before has failed: the first twenty such points log their search in full, the
// others nothing, and the end of the run counts them. One Newton iteration a point is too few:
// each point but the first (found by inspection) is found by the search's direct Newton
// iteration. (Each point once logged its search: 460 B a point of a MOS3 sweep, 1.1 MB for its
// 2,404 points.)
TEST(OperatingPointBounds, PointsThatTheSearchFindsLogItUpToTheBound) {
    const std::string what =
        "DC sweep: the operating-point search's messages of a point that it found";
    const std::string deck = "d\nv1 1 0 1\nr1 1 2 1k\nd1 2 0 dd\n.model dd d\n.options itl2=1\n"
                             ".dc v1 0 5 0.001\n.end\n";
    int status = 0;
    const std::string log = RunDeckLog(deck, &status);
    ASSERT_EQ(status, 0) << log.substr(0, 3000);
    EXPECT_EQ(Count(log, "Direct Newton iteration for .op point succeeded."),
              RepeatedWarning::kLogged)
        << log.substr(0, 3000);
    EXPECT_EQ(LeftOut(log, what) + long(RepeatedWarning::kLogged), 5000);
    EXPECT_FALSE(Has(log, "DC sweep: no operating point at")) << log.substr(0, 3000);
    EXPECT_LT(log.size(), 16384u);
}

// A temperature sweep runs the temperature rules at every point: the note of a model's rule
// is logged once, and the end of the run counts the passes that gave it again (50,004 notes,
// 3.75 MB, once). A second model's note is its own.
TEST(OperatingPointBounds, TemperatureSweepsLogAModelsNoteOnce) {
    int status = 0;
    const std::string log = RunDeckLog(Fixture("dc_temp_model_note.cir", "bounded"), &status);
    ASSERT_EQ(status, 0) << log.substr(0, 3000);
    const std::string note = "Model \"nm\": Oxide thickness thinner than recommended for a level "
                             "1 MOSFET.";
    EXPECT_EQ(Count(log, note + "\n"), 1u) << log.substr(0, 3000);
    // The job's own pass and one at each of the 50,001 points (and one past the last).
    EXPECT_GE(LeftOut(log, note), 50001) << log.substr(0, 3000);
    EXPECT_LE(LeftOut(log, note), 50003);
    EXPECT_LT(log.size(), 16384u);

    const std::string two =
        "two models\nv1 d 0 1\nm1 d d 0 0 nm\nm2 d d 0 0 pm\n.model nm nmos level=1 tox=2e-8\n"
        ".model pm nmos level=2 tox=1e-8\n.dc temp 0 50 1\n.end\n";
    const std::string both = RunDeckLog(two, &status);
    ASSERT_EQ(status, 0) << both.substr(0, 3000);
    for (const char* model : {"nm\": Oxide thickness thinner than recommended for a level 1",
                              "pm\": Oxide thickness thinner than recommended for a level 2"}) {
        const std::string text = std::string("Model \"") + model + " MOSFET.";
        EXPECT_EQ(Count(both, text + "\n"), 1u) << model << "\n" << both.substr(0, 3000);
        EXPECT_GE(LeftOut(both, text), 51) << model;
        EXPECT_LE(LeftOut(both, text), 53) << model;
    }
}

// A bipolar transistor whose collector is connected to nothing else, with tr = 10 s, run at
// its own settings (the default maximum step): the transient reaches its end in both builds,
// where it once stopped with a step too small at 10.55 ns.
TEST(TransientBounds, AnOpenCollectorRunsToItsEndAtItsOwnSettings) {
    std::ifstream in(std::string(testpaths::Fixtures()) + "/bounded/tran_open_collector.cir",
                     std::ios::binary);
    std::ostringstream deck;
    deck << in.rdbuf();
    ASSERT_NE(deck.str().find(".tran 2ns 200ns\n"), std::string::npos);
    int status = 0;
    const std::string log = RunDeckLog(deck.str(), &status);
    ASSERT_EQ(status, 0) << log;
    EXPECT_FALSE(Has(log, "Time step too small")) << log;
    const size_t at = log.find("tranpoints = ");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_LE(std::strtol(log.c_str() + at + 13, nullptr, 10), 5000) << log;
}

// A BSIM-SOI device whose body contact is left open, swept over its drain voltage: every
// point follows from the one before by Newton's iteration (128 iterations for the 61 points,
// as with the body left off the card). Behind its body resistance the open contact made
// every point fail direct Newton and Gmin stepping (147,000 iterations with the strategies'
// budgets, a minute without them).
TEST(OperatingPointBounds, AnOpenBodyContactSweepsByNewtonAlone) {
    const char* deck =
        "soi\nvd d 0 0\nvg g 0 1\nve e 0 0\nm1 d g 0 e p nsoi l=0.35u w=2u\n"
        ".model nsoi nmos level=9 tox=5n tsi=100n tbox=400n nch=6e17 vth0=0.45 u0=0.04 "
        "rdsw=300 rbody=100\n.dc vd 0 3 0.05\n.end\n";
    int status = 0;
    const std::string log = RunDeckLog(deck, &status);
    ASSERT_EQ(status, 0) << log;
    EXPECT_FALSE(Has(log, "Direct Newton iteration failed")) << log;
    EXPECT_FALSE(Has(log, "DC sweep: no operating point")) << log;
    EXPECT_LE(TotalIterations(log), 300) << log;
}

// A sweep that writes no point has failed (the cause named: here BSIM3 refuses the
// temperature), and a sweep longer than an .ac sweep may be is refused before it starts.
TEST(OperatingPointBounds, SweepsThatCannotRunAreRefused) {
    struct Case {
        const char* name;
        const char* deck;
        const char* message;
    };
    const Case cases[] = {
        {"bsim3 at -300 C",
         "t\nvd d 0 1\nvg g 0 1\nm1 d g 0 0 n3 w=1u l=1u\n.model n3 nmos level=8\n"
         ".temp -300\n.dc vd 0 1 0.1\n.end\n",
         "M1: temp=-300 C is at or below absolute zero (BSIM3 model n3)"},
        {"a billion points", "t\nV1 1 0 1\nR1 1 0 1k\n.dc V1 -1e9 2 1\n.end\n",
         "Too many .dc sweep points (1e+09 in one level, more than 262140)"},
        {"the largest level", "t\nV1 1 0 1\nR1 1 0 1k\n.dc V1 0 262140 1\n.end\n",
         "Too many .dc sweep points (262141 in one level"},
    };
    for (const Case& c : cases) {
        int status = 0;
        const std::string log = RunDeckLog(c.deck, &status);
        EXPECT_NE(status, 0) << c.name << "\n" << log;
        EXPECT_TRUE(Has(log, c.message)) << c.name << "\n" << log;
    }
    // The bound itself runs.
    int status = 0;
    const std::string log =
        RunDeckLog("t\nV1 1 0 1\nR1 1 0 1k\n.dc V1 1 262140 1\n.end\n", &status);
    EXPECT_EQ(status, 0) << log;
}

// Transients whose Newton iteration converges only below steps that shrink to 1e-15 s and
// less: each cut step grows back and fails again at the same size. The floating gate's
// overlap charge (24 uC) rounds, in its last place, into a vdd branch current far above the
// tolerance, and its iteration cycles among iterates a rounding apart: such a cycle counts as
// converged, and the run gets to its end in both builds (1,045 and 1,042 points today; it
// once ended in double precision with a step too small after 2,000 failures). The
// current-driven gate fails in both. Either way a run ends with its result or the
// message, naming what failed, and with a short log.
TEST(TransientBounds, RunsThatFailAtEverSmallerStepsEnd) {
    struct Case {
        const char* file;
        const char* trouble;
        long mostPoints;  // of a run that gets to its end
    };
    const Case cases[] = {
        {"tran_bsim3_floating_gate.cir", "trouble with node \"vdd#branch\"", 2000},
        {"tran_bsimsoi_current_gate.cir", "trouble with nsoi-instance m1", 2000},
    };
    for (const Case& c : cases) {
        int status = 0;
        const std::string log = RunDeckLog(Fixture(c.file, "bounded"), &status);
        if (status == 0) {
            const long points = Statistic(log, "tranpoints");
            EXPECT_GT(points, 0) << c.file << "\n" << log;
            EXPECT_LE(points, c.mostPoints) << c.file << "\n" << log;
        } else {
            const size_t at = log.find("Fatal Error: Analysis:  Time step too small; time = ");
            ASSERT_NE(at, std::string::npos) << c.file << "\n" << log;
            EXPECT_NE(log.find(c.trouble, at), std::string::npos) << c.file << "\n" << log;
        }
        EXPECT_LT(log.size(), 16384u) << c.file;
    }
}

}  // namespace
}  // namespace SPICE_NS
