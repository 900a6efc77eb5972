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
