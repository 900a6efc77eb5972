// A run that ends with a fatal error inside the operating-point search leaves the process
// as a fresh one: a windowed session runs one simulation after another in one process, and
// the search's process-wide settings (the escapable phase of the status text, the tolerance
// of a singular matrix, reordering at every iteration, the fill-in cap of the direct attempt,
// the stepping factors) must not reach the next run.
#include "../dev/deckrun.h"
#include "spice/dev/isrc/isrcdefs.h"
#include "spice/ni/nidefs.h"
#include "spice/shared/run/opsteps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace SPICE_NS {
namespace {

// SpiceIsEscapable at every load of the current sources.
std::vector<int> gEscapable;
void (*gIsrcLoad)(sGENmodel*, sCKTcircuit*, sQZthreadState*) = nullptr;

void IsrcLoadNotingTheFlag(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    gEscapable.push_back(SpiceIsEscapable.load());
    gIsrcLoad(models, ckt, ts);
}

struct Hook {
    Hook() {
        gIsrcLoad = ISRCinfo.load;
        ISRCinfo.load = IsrcLoadNotingTheFlag;
    }
    ~Hook() { ISRCinfo.load = gIsrcLoad; }
};

std::string LastLine(const std::string& log) {
    const size_t end = log.find_last_not_of('\n');
    if (end == std::string::npos) return "";
    const size_t start = log.rfind('\n', end);
    return log.substr(start == std::string::npos ? 0 : start + 1, end - start);
}

// Node 3 and 4 float behind a current source: every matrix of the circuit is singular.
const char* const kFloating =
    "t\nv1 1 0 1\nr1 1 0 1k\ni1 0 3 1m\nr3 3 4 1k\n.options topologycheck=0 ";

TEST(OperatingPointRunFlags, ARunThatFailsInsideTheSearchLeavesTheNextRunAFreshStart) {
    const Hook hook;
    // A DC sweep that Newton's iteration solves at every point: no phase of it can be cut
    // short, so the status text never offers the escape key.
    const std::string sweep = "s\ni1 0 1 1m\nr1 1 0 1k\n.dc i1 0 1m 0.1m\n.end\n";
    // A transient without an operating point on a singular matrix: the run stops there.
    const std::string singular = std::string(kFloating) + "\n.tran 1n 10n uic\n.end\n";
    int status = 0;
    const std::string fresh = LastLine(RunDeckLog(singular, &status));
    ASSERT_NE(status, 0);
    ASSERT_EQ(fresh.rfind("Fatal Error: Singular matrix:  check node", 0), 0u) << fresh;

    const struct {
        const char* where;
        const char* options;
        const char* fatal;  // the start of the first run's last line
    } cases[] = {
        // Only the pseudo-transient runs; its matrix is singular, which ends the run there.
        {"pseudo-transient", "noopiter gminsteps=0 srcsteps=0",
         "Fatal Error: Singular matrix:  check node"},
        // debugop ends the run at the end of the first strategy that runs: source stepping
        // that fails with the sources off, then Gmin stepping.
        {"source stepping", "noopiter gminsteps=0 debugop",
         "Fatal Error: Could not converge to DC with sources off!"},
        {"Gmin stepping", "noopiter debugop", "Fatal Error: Gmin stepping failed"},
        {"direct Newton", "debugop", "Fatal Error: Direct Newton iteration failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        const std::string log = RunDeckLog(std::string(kFloating) + c.options + "\n.op\n.end\n",
                                           &status);
        EXPECT_NE(status, 0);
        EXPECT_EQ(LastLine(log).rfind(c.fatal, 0), 0u) << log;
        EXPECT_EQ(SpiceIsEscapable.load(), 0);
        EXPECT_EQ(DoNotQuitOnSingularMatrix, 0);
        EXPECT_EQ(AlwaysReorder, 0);
        EXPECT_EQ(MaxFillins, INT_MAX);
        EXPECT_EQ(DoingDirectNewtonIteration, 0);
        EXPECT_EQ(GainStepFactor, 1.0);
        EXPECT_EQ(Vernier, 1.0);
        EXPECT_EQ(DiagGmin, 0.0);

        gEscapable.clear();
        RunDeckLog(sweep, &status);
        EXPECT_EQ(status, 0);
        ASSERT_GE(gEscapable.size(), 11u);
        EXPECT_EQ(std::count(gEscapable.begin(), gEscapable.end(), 0), long(gEscapable.size()))
            << "loads of the next run with the phase escapable";
        // The next run's singular matrix ends it as in a fresh process.
        EXPECT_EQ(LastLine(RunDeckLog(singular, &status)), fresh);
        EXPECT_NE(status, 0);
    }
}

}  // namespace
}  // namespace SPICE_NS
