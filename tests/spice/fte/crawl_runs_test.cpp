// Transients whose Newton iteration cycles among iterates that differ only by the rounding of
// the solve: the currents of branches beside a huge conductance or a huge companion current
// change by far more than their tolerance from one iterate to the next, while the voltages
// agree within theirs. Such an iteration comes back bit for bit to an earlier iterate and is
// converged; it once failed at each fourth step, and the step, cut by 8 and doubled again,
// crawled through millions of femtosecond points. Each deck runs to its stop time in the
// number of points of an ordinary run.
#include "spice/precision.h"

#include "../entry_fixture.h"
#include "spice/spice/spicemain.h"
#include "testpaths.h"
#include "waveform/rawfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace SPICE_NS {
namespace {

namespace fs = std::filesystem;

std::string Fixture(const char* name) {
    std::ifstream in(fs::path(testpaths::Fixtures()) / "bounded" / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class CrawlRuns : public EntryRunTest {
protected:
    CrawlRuns() : EntryRunTest("crawlruns") {}

    struct Run {
        int status = -100;
        std::string log;
        long accepted = -1;  // the log's "accept = "
    };

    Run RunDeck(const std::string& deck) {
        std::ofstream(dir_ / "t.cir", std::ios::binary) << deck;
        const char* args[] = {nullptr, "t.cir", "-r", "t.raw"};
        Run run;
        run.status = SpiceMain(4, args);
        run.log = Logged();
        const size_t at = run.log.find("\naccept = ");
        if (at != std::string::npos) run.accepted = std::strtol(run.log.c_str() + at + 10, nullptr, 10);
        std::fclose(log_);
        log_ = std::tmpfile();
        LogFilePtr = log_;
        return run;
    }
};

// The figures: ngspice takes 417 points for the floating gate with ua=0 (a 1 TOhm resistor
// from the gate to ground gives it our operating point: 441 points), 550 with cgdo=6.8 F/m
// and 2,146 for the huge KP over 10 ns; over 47 ns with its 5 ps maximum step it ends with
// "Timestep too small" at the input's edge, and the infinite perimeter it does not read. Our
// default maximum step is a 1024th of the stop time, so 1,024 points at least; the double
// build takes 1,042, 1,045, 1,042, 9,534 and 1,042 points, the extended one 1,045, 1,042,
// 1,042, 9,555 and 1,042.
TEST_F(CrawlRuns, CyclesOfRoundingConvergeAndTheRunsReachTheirEnd) {
    struct Case {
        const char* file;
        double tstop;
        long fewest, most;  // accepted points
    };
    const Case cases[] = {
        {"tran_bsim3_floating_gate_ua0.cir", 40e-9, 1024, 4 * 417},
        {"tran_bsim3_floating_gate.cir", 40e-9, 1024, 4 * 550},
        {"tran_huge_kp_no_maxstep.cir", 10e-9, 1024, 4 * 2146},
        // 47 ns at 5 ps at least, and the input's two edges.
        {"tran_huge_kp.cir", 47e-9, 9400, 4 * 9400},
        {"tran_bsim3_infinite_perimeter.cir", 40e-9, 1024, 4 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Run run = RunDeck(Fixture(c.file));
        EXPECT_EQ(run.status, 0) << run.log.substr(0, 3000);
        EXPECT_GE(run.accepted, c.fewest) << run.log.substr(0, 3000);
        EXPECT_LE(run.accepted, c.most);
        // The notes of the run, not a line a step.
        EXPECT_LT(run.log.size(), 64u * 1024u);
        RawFile raw;
        ASSERT_TRUE(raw.Open((dir_ / "t.raw").string())) << raw.Error();
        const auto time = raw.Scale();
        ASSERT_TRUE(time && !time->empty());
        EXPECT_NEAR(time->back(), c.tstop, 1e-6 * c.tstop);
    }
}

// The inverter of a fuzz mutant: 1.2 A into gates without a DC path, the supply gone. Its card
// reader takes w=4u5f as 4.5u, tox=5nu0=0.015 as 5n (and passes over the 0.015), notes the
// unknown parameter toth0 and the unknown card .e, and the run goes on. The gates ramp at up
// to a volt a femtosecond, and the body's limiting of 0.2 V an iteration lets a step move a
// few volts: steps of 1 to 7 fs pass, each fourth one fails, and the run once crawled to its
// end through 5.5 million points (188 s, 123 MB of raw file). It ends with "Time step too
// small" once 10,000 points came in less than 1e-2 of the stop time with a failure every
// third of them: some 12,000 points today, at 1.12 ns (ngspice's own SOI model ends the same way
// at 1.0027 ns, where its limiting meets a NaN).
TEST_F(CrawlRuns, GatesDrivenWithoutADcPathEndWithTimeStepTooSmall) {
    const Run run = RunDeck(Fixture("tran_bsimsoi_malformed_values.cir"));
    EXPECT_NE(run.status, 0);
    for (const char* logged :
         {"Error on line 5 : .model nsoi nmos level=9 toth0=1e-5\n"
          "\t* Unrecognized parameter \"toth0\" -- ignored\n",
          "Error on line 8 : .e\n\t Unknown control card\n",
          "Fatal Error: Analysis:  Time step too small; time = ", ": trouble with psoi-instance m2\n"}) {
        EXPECT_NE(run.log.find(logged), std::string::npos) << logged << "\n" << run.log;
    }
    EXPECT_LT(run.log.size(), 64u * 1024u);
    RawFile raw;
    ASSERT_TRUE(raw.Open((dir_ / "t.raw").string())) << raw.Error();
    const auto time = raw.Scale();
    ASSERT_TRUE(time && !time->empty());
    EXPECT_GT(time->back(), 1e-9);
    EXPECT_LT(time->back(), 2e-9);
}

// Nothing drives the floating gate: the nodes keep their operating point (gate 0 V, drain at
// the supply) to the end. An accepted iterate of a cycle lies a few roundings from the last
// one: a rounding of the 1.8 V across the 13.6 uF overlap moves the gate and the drain
// together by 3.0e-7 V through the 10 fF load (their ratio, 1.36e9, times 2.2e-16 V), and
// over a thousand points they wander by some of those steps (ngspice, from the same operating
// point, to 3.2e-6 V). 1e-5 V holds 33 of them and fails on a gate that drifts.
TEST_F(CrawlRuns, TheFloatingGateHoldsItsOperatingPoint) {
    for (const char* file : {"tran_bsim3_floating_gate_ua0.cir", "tran_bsim3_floating_gate.cir"}) {
        SCOPED_TRACE(file);
        const Run run = RunDeck(Fixture(file));
        ASSERT_EQ(run.status, 0) << run.log.substr(0, 3000);
        RawFile raw;
        ASSERT_TRUE(raw.Open((dir_ / "t.raw").string())) << raw.Error();
        int gate = -1, drain = -1;
        for (size_t k = 0; k < raw.NumVariables(); k++) {
            if (raw.Variables()[k].name == "V(in)") gate = int(k);
            if (raw.Variables()[k].name == "V(out)") drain = int(k);
        }
        ASSERT_GE(gate, 0);
        ASSERT_GE(drain, 0);
        const auto g = raw.Real(gate), d = raw.Real(drain);
        ASSERT_TRUE(g && d && !g->empty() && g->size() == d->size());
        for (size_t i = 0; i < g->size(); i++) {
            EXPECT_NEAR((*g)[i], 0.0, 1e-5) << i;
            EXPECT_NEAR((*d)[i], 1.8, 1e-5) << i;
        }
    }
}

// A parameter whose number is not finite is refused with a message wherever it comes from (a
// literal that overflows, a brace expression whose result is infinite), on instance and model
// cards, and keeps its default: the operating point is that of the card without it.
TEST_F(CrawlRuns, ParametersThatAreNotFiniteAreRefused) {
    const std::string plain =
        "* not finite\nv1 d 0 1.8\nm1 d d 0 0 nch l=0.18u w=2u%s\n"
        ".model nch nmos level=49 version=3.3.0%s\n.op\n.end\n";
    auto deck = [&](const char* instance, const char* model) {
        std::string text = plain;
        text.replace(text.find("%s"), 2, instance);
        text.replace(text.find("%s"), 2, model);
        return text;
    };
    const Run reference = RunDeck(deck("", ""));
    ASSERT_EQ(reference.status, 0) << reference.log;
    const size_t id = reference.log.find("Id:");
    ASSERT_NE(id, std::string::npos) << reference.log;
    const std::string current = reference.log.substr(id, reference.log.find('\n', id) - id);
    struct Case {
        const char* instance;
        const char* model;
        const char* message;
    };
    const Case cases[] = {
        {" ps={2**1024}", "", "parameter \"ps\" = inf is not a finite number -- ignored"},
        {" ps=1e400", "", "parameter \"ps\" = inf is not a finite number -- ignored"},
        {" ad={-2**1023*4}", "", "parameter \"ad\" = -inf is not a finite number -- ignored"},
        {"", " cj={2**1024}",
         "model \"nch\", parameter \"cj\" = inf is not a finite number -- ignored"},
        {"", " tox=1e999",
         "model \"nch\", parameter \"tox\" = inf is not a finite number -- ignored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.instance) + c.model);
        const Run run = RunDeck(deck(c.instance, c.model));
        EXPECT_EQ(run.status, 0) << run.log;
        EXPECT_NE(run.log.find(c.message), std::string::npos) << run.log;
        EXPECT_NE(run.log.find(current), std::string::npos) << run.log;
    }
}

}  // namespace
}  // namespace SPICE_NS
