// What an operating-point search promises on a circuit with two DC solutions, whichever of
// them it reaches: the reported point solves the circuit's equations on a fresh load, the log
// names the strategy that found it, and the AC and transient analyses of the same deck start
// from that point.
//
// The VBIC package deck has a second solution at V(b) = 38.2 V beside V(b) = 0.788 V. With
// noopiter the search begins with Gmin stepping from 10 S on every diagonal, a path through
// singular stepped matrices (near 1.8 S and at 1 S) on which the last bits of the arithmetic
// decide which branch the iterates follow: the forms of exp, log and pow that the C library
// picks for the processor (without its FMA forms the double build ends at 38.2 V), and in
// the extended build the x87 unit's own transcendental instructions; a gmin option changed
// in its seventh digit sends either build to the other solution. So the test holds the
// promise and leaves the branch open.
#include "spice/precision.h"

#include "../entry_fixture.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/tskdefs.h"
#include "spice/ni/nidefs.h"
#include "spice/sparse/spmatrix.h"
#include "spice/spice/spicemain.h"
#include "testpaths.h"
#include "waveform/rawfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace SPICE_NS {
namespace {

std::string PackageDeck(const std::string& analysis, const std::string& options) {
    std::ifstream in(std::string(testpaths::Fixtures()) + "/op/vbic-package-ac.cir",
                     std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string deck = text.str();
    deck.replace(deck.find(".ac dec 1 100k 1meg"), 19, analysis);
    // numdgt 15: the raw files hold doubles, so the points compare beyond single precision.
    deck.replace(deck.find(".options temp=25\n"), 17,
                 ".options temp=25 noopiter numdgt=15 " + options + "\n");
    return deck;
}

// The Newton step that a fresh load at the reported solution asks for, per equation, over
// what the convergence test allows there (reltol |x| + vntol or abstol): below 1 the point
// solves the circuit's own equations (no stepped gmin, no nodeset, full sources).
struct FreshLoad {
    bool done = false;
    bool limited = false;  // a device limited its step at the point
    double worst = 0.0;
    std::string where;
};
FreshLoad gFresh;
int (*gOperatingPoint)(sCKTcircuit*, int) = nullptr;

int OperatingPointThenFreshLoad(sCKTcircuit* ckt, int restart) {
    const int r = gOperatingPoint(ckt, restart);
    if (r != 0) return r;
    const int size = CKTextEqCount(ckt);
    const std::vector<Real> x(ckt->CKTrhsOld, ckt->CKTrhsOld + size + 1);
    ckt->CKTmode = MODEDCOP | INITFLOAT;
    ckt->CKTbypass = 0;
    ckt->CKTnoncon = 0;
    ckt->CKTdiagGmin = 0.0;
    ckt->CKTsrcFact = 1.0;
    ckt->CKTnodeSetCond = 0.0;
    CKTload(ckt);
    gFresh.limited = ckt->CKTnoncon != 0;
    MatrixFrame* matrix = ckt->CKTmatrix;
    matrix->NeedsOrdering = 1;
    EXPECT_EQ(0, spOrderAndFactor(matrix, nullptr, ckt->CKTpivotRelTol, ckt->CKTpivotAbsTol, 1));
    spSolve(matrix, ckt->CKTrhs);
    int count = 0;
    sCKTnode* const* nodes = CKTnodeArray(ckt, &count);
    for (int k = 1; k < count; k++) {
        const int i = nodes[k]->number;
        if (i <= 0 || i > size) continue;
        const double floor = double(nodes[k]->type == SP_CURRENT ? ckt->CKTabstol : ckt->CKTvoltTol);
        const double allowed = double(ckt->CKTreltol) * std::fabs(double(x[size_t(i)])) + floor;
        const double ratio = std::fabs(double(ckt->CKTrhs[i] - x[size_t(i)])) / allowed;
        if (ratio >= gFresh.worst) {
            gFresh.worst = ratio;
            gFresh.where = nodes[k]->name ? nodes[k]->name : "?";
        }
    }
    // The analysis reports what the search found, not the fresh load's step.
    std::copy(x.begin(), x.end(), ckt->CKTrhsOld);
    std::copy(x.begin(), x.end(), ckt->CKTrhs);
    gFresh.done = true;
    return r;
}

class OperatingPointPromise : public EntryRunTest {
protected:
    OperatingPointPromise() : EntryRunTest("oppromise") {}

    struct Run {
        int status = -100;
        std::string log;
        std::string strategy;  // the line that names the strategy that found the point
    };

    Run RunDeck(const std::string& deck) {
        std::ofstream(dir_ / "t.cir", std::ios::binary) << deck;
        const char* args[] = {nullptr, "t.cir", "-r", "t.raw"};
        Run run;
        run.status = SpiceMain(4, args);
        run.log = Logged();
        for (const char* name : {"Gmin stepping", "Source stepping", "Pseudo Transient"}) {
            const std::string line = std::string(name) + " succeeded in finding the operating point.";
            if (run.log.find(line) != std::string::npos) run.strategy += line;
        }
        // The next run's log starts empty.
        std::fclose(log_);
        log_ = std::tmpfile();
        LogFilePtr = log_;
        return run;
    }

    // Every variable of the operating-point plot in `file`, by name.
    static std::vector<std::pair<std::string, double>> Point(const std::string& file) {
        std::vector<std::pair<std::string, double>> point;
        RawFile raw;
        EXPECT_TRUE(raw.Open(file)) << raw.Error();
        EXPECT_EQ(raw.NumPoints(), 1u) << file;
        for (size_t k = 0; k < raw.NumVariables(); k++) {
            const auto column = raw.Real(int(k));
            if (column && column->size() == 1) point.push_back({raw.Variables()[k].name, (*column)[0]});
        }
        return point;
    }
};

// The deck as it is (Gmin stepping finds its point here, in both builds), and with a gmin a
// tenth above the default, where Gmin stepping fails and source stepping finds the point:
// the transient's operating point then follows the same source-stepping path, on which the
// current sources given a DC value keep it as in the .op (they did not, and the transient
// started from the other solution).
TEST_F(OperatingPointPromise, TheReportedPointSolvesTheCircuitAndEveryAnalysisStartsThere) {
    gOperatingPoint = DCOinfo.an_func;
    DCOinfo.an_func = OperatingPointThenFreshLoad;
    for (const char* options : {"", "gmin=1.1e-12"}) {
        SCOPED_TRACE(std::string("options: ") + options);
        gFresh = FreshLoad{};
        const Run op = RunDeck(PackageDeck(".op", options));
        ASSERT_EQ(op.status, 0) << op.log;
        EXPECT_NE(op.log.find("Direct Newton iteration for .op point skipped."), std::string::npos)
            << op.log;
        // One strategy found it and says so.
        EXPECT_NE(op.strategy.find("succeeded"), std::string::npos) << op.log;
        EXPECT_EQ(op.strategy.find("succeeded"), op.strategy.rfind("succeeded")) << op.log;
        ASSERT_TRUE(gFresh.done);
        EXPECT_FALSE(gFresh.limited);
        EXPECT_LT(gFresh.worst, 1.0) << "at " << gFresh.where;
        const auto reported = Point((dir_ / "t.raw").string());
        ASSERT_FALSE(reported.empty());

        for (const char* analysis : {".ac dec 1 100k 1meg", ".tran 1n 10n"}) {
            const Run run = RunDeck(PackageDeck(analysis, options));
            ASSERT_EQ(run.status, 0) << analysis << "\n" << run.log;
            EXPECT_EQ(run.strategy, op.strategy) << analysis << "\n" << run.log;
            const auto start = Point((dir_ / "t.op.raw").string());
            ASSERT_EQ(start.size(), reported.size()) << analysis;
            for (size_t k = 0; k < start.size(); k++) {
                EXPECT_EQ(start[k].first, reported[k].first) << analysis;
                // Two converged iterates of one solution lie within what the convergence
                // test allows (reltol 1e-3 of the value, vntol 1 uV, abstol 1 pA); the other
                // solution is fifty times the base voltage away.
                const bool current = start[k].first[0] == 'I';
                const double allowed =
                    1e-3 * std::fabs(reported[k].second) + (current ? 1e-12 : 1e-6);
                EXPECT_NEAR(start[k].second, reported[k].second, allowed)
                    << analysis << ": " << start[k].first;
            }
        }
    }
}

}  // namespace
}  // namespace SPICE_NS
