// Decks that once ran without end, or stopped and left memory behind: each whole run ends at
// once with its message, in a log of a few lines. The runs are in this process, so the
// sanitizer build's leak check sees what a stopped run leaves.
#include "deckrun.h"

#include <string>

namespace SPICE_NS {
namespace {

struct RefusedDeck {
    const char* what;
    const char* deck;
    const char* fatal;  // the start of the log's last line
};

// The fatal line of a log: its last line that is not empty.
std::string LastLine(const std::string& log) {
    size_t end = log.find_last_not_of('\n');
    if (end == std::string::npos) return "";
    const size_t start = log.rfind('\n', end);
    return log.substr(start == std::string::npos ? 0 : start + 1,
                      end - (start == std::string::npos ? 0 : start + 1) + 1);
}

void ExpectRefused(const RefusedDeck& c) {
    SCOPED_TRACE(c.what);
    int status = 0;
    const std::string log = RunDeckLog(c.deck, &status);
    EXPECT_NE(0, status) << log.substr(0, 2000);
    EXPECT_EQ(0u, LastLine(log).find(c.fatal)) << LastLine(log);
    EXPECT_LT(log.size(), 65536u);
}

// A line of 1e-17 H/m holds each step to half its delay of 70.7 fs through the maximum step:
// 1,131,371 steps over 40 ns, each convolving the history before it (minutes of work, with
// or without the line's own step limit and cut). The run is refused before its first step.
TEST(RefusedDecks, LossyLineHoldingHalfAMillionStepsIsRefused) {
    const std::string head = "* lossy line held to its delay\n"
                             "VS 1 0 PULSE(0 3 0 1n 1n 8n 20n)\n"
                             "O1 1 0 2 0 cable1\n"
                             "R1 2 0 100\n"
                             ".model cable1 ltra r=3 l=1e-17 c=0.5e-11 len=10";
    for (const char* flags : {"", " truncdontcut", " nosteplimit", " nosteplimit truncdontcut"}) {
        const std::string deck = head + flags + "\n.tran 1e-13 40n\n.end\n";
        ExpectRefused({flags, deck.c_str(),
                       "Fatal Error: O1: the lossy line holds every time step to 3.53553e-14 s "
                       "(its delay is 7.07107e-14 s): the transient's stop time (4e-08 s) would "
                       "take 1131371 steps, each convolving the line's whole history (its "
                       "responses reach back 0.0477465 s), more than 200000"});
    }
}

// A line of 1 ns delay and 1 Ohm/m over 1 ms: its step is held to the delay, a million steps,
// and its responses (a loss rate of 2e6/s) still weigh a tenth of reltol 8 s after an edge,
// so every step would convolve the whole history (a run to 40 us takes three times one to
// 20 us). The run is refused with that reach.
TEST(RefusedDecks, LossyLineWhoseResponsesOutlastTheRunIsRefusedWithTheirReach) {
    const char* deck = "* lossy line of 1 ns delay run for 1 ms\n"
                       "V1 a 0 PULSE(0 1 0 1n 1n 50u 100u)\n"
                       "R1 a b 50\n"
                       "O1 b 0 c 0 lm\n"
                       "R2 c 0 50\n"
                       ".model lm ltra r=1 l=250n c=100p len=0.2\n"
                       ".tran 1n 1m\n"
                       ".end\n";
    ExpectRefused({"1 ms", deck, "Fatal Error: O1: the lossy line holds every time step to "});
    // The step it is held to (the delay, or half of it) rests on the last bit of the delay
    // that each precision computes; the reach is what refuses the run.
    int status = 0;
    const std::string last = LastLine(RunDeckLog(deck, &status));
    EXPECT_NE(std::string::npos,
              last.find("each convolving the line's whole history (its responses reach back "
                        "7.95775 s), more than 200000"))
        << last;
}

// 1e999 is read as infinity: the sweep stepped inf, then "not a number" to the cap of its
// increments (62,000 runs and 0.8 MB of log in 10 s). It is refused as the literal inf is.
TEST(RefusedDecks, StepSweepFromAnOverflowingValueIsRefused) {
    const RefusedDeck cases[] = {
        {"start", "* s\nV1 1 0 1\nR1 1 0 1k\n.step param x 1e999 -1 0\n.dc V1 0 1 0.5\n.end\n",
         "Fatal Error: Syntax error in .STEP command."},
        {"literal start", "* s\nV1 1 0 1\nR1 1 0 1k\n.step param x inf -1 0\n.op\n.end\n",
         "Fatal Error: Syntax error in .STEP command."},
        {"list", "* s\nV1 1 0 1\nR1 1 0 1k\n.step param x list 1 -1e999 2\n.op\n.end\n",
         "Fatal Error: Syntax error in .STEP command."},
    };
    for (const RefusedDeck& c : cases) ExpectRefused(c);
}

// An FRA node that is not in the circuit stops the noise analysis as its plot begins; the
// analysis's record and name list were left behind (112 bytes).
TEST(RefusedDecks, NoiseWithAMissingFraNodeStopsWithoutALeak) {
    ExpectRefused({"fraout",
                   "* n\nV1 1 0 dc 1 ac 1\nR1 1 0 1k\n.options fraout=nosuch\n"
                   ".noise v(1) V1 dec 1 1k 1k\n.end\n",
                   "Fatal Error: FRA output node \"nosuch\" not found."});
    ExpectRefused({"frain",
                   "* n\nV1 1 0 dc 1 ac 1\nR1 1 0 1k\n.options frain=v(nosuch)\n"
                   ".noise v(1) V1 dec 1 1k 1k\n.end\n",
                   "Fatal Error: FRA input node \"nosuch\" not found."});
}

// A model card whose quote is left open stops every family's run with the same message,
// whether or not the family reads the parameter it follows; the MOSFET card's model token
// was left behind (3 bytes).
TEST(RefusedDecks, ModelCardWithAnOpenQuoteStopsEveryFamily) {
    const RefusedDeck cases[] = {
        {"mosfet, four nodes", "* m\nvd d 0 1\nm1 d d 0 0 n4\n.model n4 nmos level=14 version=\"4.5\n.op\n.end\n"},
        {"mosfet, three nodes", "* m\nvd d 0 1\nm1 d d 0 n4\n.model n4 nmos level=14 version=\"4.5\n.op\n.end\n"},
        {"mosfet, level 1", "* m\nvd d 0 1\nm1 d d 0 0 n1\n.model n1 nmos vto=0.7 mfg=\"acme\n.op\n.end\n"},
        {"diode", "* d\nvd d 0 1\nd1 d 0 dd\n.model dd d is=1e-14 version=\"4.5\n.op\n.end\n"},
        {"bipolar", "* q\nvc c 0 1\nvb b 0 0.7\nq1 c b 0 qn\n.model qn npn bf=100 version=\"4.5\n.op\n.end\n"},
        {"jfet", "* j\nvd d 0 1\nj1 d 0 0 jn\n.model jn njf vto=-2 version=\"4.5\n.op\n.end\n"},
        {"mesfet", "* z\nvd d 0 1\nz1 d 0 0 zn\n.model zn nmf vto=-2 version=\"4.5\n.op\n.end\n"},
        {"switch", "* s\nv1 a 0 1\ns1 a 0 a 0 sm\n.model sm sw vt=0.5 version=\"4.5\n.op\n.end\n"},
        {"lossy line", "* o\nv1 a 0 1\no1 a 0 b 0 lm\nr1 b 0 50\n.model lm ltra r=1 l=1n c=1p version=\"x\n.op\n.end\n"},
    };
    for (const RefusedDeck& c : cases)
        ExpectRefused({c.what, c.deck, "Fatal Error: Unterminated quoted string in "});
    // Closed quotes are read as before.
    int status = -1;
    const std::string log = RunDeckLog(
        "* d\nvd d 0 1\nd1 d 0 dd\n.model dd d is=1e-14 mfg=\"acme\" version=\"4.5\"\n"
        ".op\n.end\n",
        &status);
    EXPECT_EQ(0, status) << log.substr(0, 2000);
}

}  // namespace
}  // namespace SPICE_NS
