// What an operating-point search promises on a circuit with two DC solutions, whichever of
// them it reaches: the reported point solves the circuit's equations on a fresh load, the log
// names the strategy that found it, the AC analysis of the same deck starts from that point,
// and the transient starts from a DC solution of the circuit at time 0. The transient's
// search may reach the other solution: source stepping steps the current sources given a DC
// value there, and holds them at their value in the DC operating point.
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
#include "spice/ckt/devdefs.h"
#include "spice/dev/isrc/isrcdefs.h"
#include "spice/ckt/tskdefs.h"
#include "spice/ni/nidefs.h"
#include "spice/sparse/spmatrix.h"
#include "spice/spice/spicemain.h"
#include "testpaths.h"
#include "waveform/rawfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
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

// Loads the circuit's DC equations at x (no stepped gmin, no nodeset, full sources, time 0)
// and measures the Newton step they ask for; the circuit's vectors hold x again after it.
void FreshLoadAt(sCKTcircuit* ckt, const std::vector<Real>& x) {
    const int size = CKTextEqCount(ckt);
    ckt->CKTmode = MODEDCOP | INITFLOAT;
    ckt->CKTbypass = 0;
    ckt->CKTdiagGmin = 0.0;
    ckt->CKTsrcFact = 1.0;
    ckt->CKTnodeSetCond = 0.0;
    ckt->CKTtime = 0.0;
    // The junctions' limits compare with the voltages of the last load: loads at x bring
    // them there (a transient's last point may lie elsewhere).
    for (int pass = 0; pass < 4; pass++) {
        std::copy(x.begin(), x.end(), ckt->CKTrhsOld);
        ckt->CKTnoncon = 0;
        CKTload(ckt);
        if (ckt->CKTnoncon == 0) break;
    }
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
    std::copy(x.begin(), x.end(), ckt->CKTrhsOld);
    std::copy(x.begin(), x.end(), ckt->CKTrhs);
    gFresh.done = true;
}

int OperatingPointThenFreshLoad(sCKTcircuit* ckt, int restart) {
    const int r = gOperatingPoint(ckt, restart);
    if (r != 0) return r;
    const int size = CKTextEqCount(ckt);
    // The analysis reports what the search found, not the fresh load's step.
    FreshLoadAt(ckt, std::vector<Real>(ckt->CKTrhsOld, ckt->CKTrhsOld + size + 1));
    return r;
}

// The transient's starting point: the solution its first step's first load starts from (the
// operating point), taken by the current sources' load, which every load pass calls; after
// the transient the circuit's DC equations are loaded there.
std::vector<Real> gTranStart;
std::atomic<bool> gTranStartTaken{false};
void (*gIsrcLoad)(sGENmodel*, sCKTcircuit*, sQZthreadState*) = nullptr;
int (*gTransient)(sCKTcircuit*, int) = nullptr;

void IsrcLoadTakingTheTransientStart(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    if ((ckt->CKTmode & MODETRAN) && (ckt->CKTmode & INITTRAN) &&
        !gTranStartTaken.exchange(true))
        gTranStart.assign(ckt->CKTrhsOld, ckt->CKTrhsOld + CKTextEqCount(ckt) + 1);
    gIsrcLoad(models, ckt, ts);
}

int TransientThenFreshLoad(sCKTcircuit* ckt, int restart) {
    const int r = gTransient(ckt, restart);
    if (r == 0 && gTranStartTaken) FreshLoadAt(ckt, gTranStart);
    return r;
}

// Puts the analysis and load functions back, also when an assertion leaves the test early.
struct Hooks {
    Hooks() {
        gOperatingPoint = DCOinfo.an_func;
        DCOinfo.an_func = OperatingPointThenFreshLoad;
        gTransient = TRANinfo.an_func;
        TRANinfo.an_func = TransientThenFreshLoad;
        gIsrcLoad = ISRCinfo.load;
        ISRCinfo.load = IsrcLoadTakingTheTransientStart;
    }
    ~Hooks() {
        DCOinfo.an_func = gOperatingPoint;
        TRANinfo.an_func = gTransient;
        ISRCinfo.load = gIsrcLoad;
    }
};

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
// tenth above the default, where Gmin stepping fails and source stepping finds the point.
TEST_F(OperatingPointPromise, TheReportedPointSolvesTheCircuitAndEveryAnalysisStartsAtOne) {
    const Hooks hooks;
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

        // The AC analysis searches as the .op does and starts from its point.
        const Run ac = RunDeck(PackageDeck(".ac dec 1 100k 1meg", options));
        ASSERT_EQ(ac.status, 0) << ac.log;
        EXPECT_EQ(ac.strategy, op.strategy) << ac.log;
        const auto start = Point((dir_ / "t.op.raw").string());
        ASSERT_EQ(start.size(), reported.size());
        for (size_t k = 0; k < start.size(); k++) {
            EXPECT_EQ(start[k].first, reported[k].first);
            // Two converged iterates of one solution lie within what the convergence test
            // allows (reltol 1e-3 of the value, vntol 1 uV, abstol 1 pA); the other solution
            // is fifty times the base voltage away.
            const bool current = start[k].first[0] == 'I';
            const double allowed = 1e-3 * std::fabs(reported[k].second) + (current ? 1e-12 : 1e-6);
            EXPECT_NEAR(start[k].second, reported[k].second, allowed) << start[k].first;
        }

        // The transient starts from a DC solution of the circuit at time 0, whichever.
        gFresh = FreshLoad{};
        gTranStartTaken = false;
        const Run tran = RunDeck(PackageDeck(".tran 1n 10n", options));
        ASSERT_EQ(tran.status, 0) << tran.log;
        EXPECT_NE(tran.strategy.find("succeeded"), std::string::npos) << tran.log;
        ASSERT_TRUE(gFresh.done);
        EXPECT_FALSE(gFresh.limited);
        EXPECT_LT(gFresh.worst, 1.0) << "at " << gFresh.where;
        // The companion file holds that point.
        const auto first = Point((dir_ / "t.op.raw").string());
        ASSERT_EQ(first.size(), reported.size());
    }
}

// The diode behind a resistor from a source, by bisection on the junction's own equation
// (the exponential without its ceiling, with the diode's gmin beside it): the voltage v
// across the diode.
double DiodeDividerReference(double is, double r, double v0) {
    const double vt = 8.617342301212761e-05 * 300.15, gmin = 1e-12;
    auto excess = [&](double v) { return (v0 - v) / r - is * std::expm1(v / vt) - gmin * v; };
    double lo = std::min(0.0, v0), hi = std::max(0.0, v0);
    for (int i = 0; i < 2000 && lo < hi; i++) {
        const double mid = lo + (hi - lo) / 2;
        if (mid <= lo || mid >= hi) break;
        (excess(mid) > 0 ? lo : hi) = mid;
    }
    return lo + (hi - lo) / 2;
}

// Diodes of any saturation current, up to 1e300 A where the conductance is above the ceiling
// (gmax, 1 / gmin) already at zero bias, behind a resistor from a source of either sign: the
// reported point solves the circuit on a fresh load and is the diode's own solution, within
// what the convergence test allows (reltol 1e-3 of the value, vntol 1 uV, abstol 1 pA). Held
// to the ceiling the junction is a line through the origin, so a diode of is=1e300 conducts
// 5 mA at 5e-15 V where its exponential would need 1e-304 V; the two agree within vntol. It
// once reported V(b) = 1e288 V and I(R1) = -1e285 A: the line began at -17.9 V, below which
// the junction carried its whole reverse current of 1e300 A.
TEST_F(OperatingPointPromise, ADiodeOfAnySaturationCurrentSolvesItsDivider) {
    const Hooks hooks;
    struct Case {
        double is, r, v;
    };
    std::vector<Case> cases = {{1e300, 1e3, 5}, {1e20, 1e3, 5}, {1e10, 1e3, 5}, {1e-14, 1e3, 5},
                               {1e300, 1e3, -5}, {1e11, 1e6, -50}, {1e-14, 1e3, -5}};
    std::mt19937 random(105);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    for (int i = 0; i < 40; i++) {
        const double is = std::pow(10.0, -20.0 + 320.0 * uniform(random));
        const double r = std::pow(10.0, 6.0 * uniform(random));
        const double v = (uniform(random) < 0.5 ? -1.0 : 1.0) * std::pow(10.0, -1.0 + 2.7 * uniform(random));
        cases.push_back({is, r, v});
    }
    for (const Case& c : cases) {
        char deck[256];
        std::snprintf(deck, sizeof deck,
                      "divider\nv1 a 0 %.17g\nr1 a b %.17g\nd1 b 0 dd\n.model dd d is=%.17g\n"
                      ".options numdgt=15\n.op\n.end\n",
                      c.v, c.r, c.is);
        SCOPED_TRACE(deck);
        gFresh = FreshLoad{};
        const Run op = RunDeck(deck);
        ASSERT_EQ(op.status, 0) << op.log;
        ASSERT_TRUE(gFresh.done);
        EXPECT_FALSE(gFresh.limited);
        EXPECT_LT(gFresh.worst, 1.0) << "at " << gFresh.where;
        double vb = NAN, ir = NAN;
        for (const auto& [name, value] : Point((dir_ / "t.raw").string())) {
            if (name == "V(b)") vb = value;
            if (name == "I(R1)") ir = value;
        }
        const double ref = DiodeDividerReference(c.is, c.r, c.v);
        const double iref = (c.v - ref) / c.r;
        EXPECT_NEAR(vb, ref, 1e-3 * std::fabs(ref) + 1e-6);
        EXPECT_NEAR(ir, iref, 1e-3 * std::fabs(iref) + 1e-12);
    }
}

// A tiny current I0 into a group of nodes joined by resistors of tens of ohms to a kilohm,
// which leaves the group only through a diode (with its gmin) and a leak of 1e12 to 1e15 ohm:
// by bisection in extended precision, the diode's voltage v (where I0 = (v + Id (Ra + Rb)) /
// Rleak + Id, Id the diode's current with its gmin) and the group's top node.
struct OpenGroup {
    double i0, ra, rb, rleak, is;
};
std::pair<long double, long double> OpenGroupReference(const OpenGroup& g) {
    const long double vt = 8.617342301212761e-05L * 300.15L, gmin = 1e-12L;
    auto id = [&](long double v) { return g.is * std::expm1(v / vt) + gmin * v; };
    auto excess = [&](long double v) {
        return g.i0 - id(v) - (v + id(v) * (g.ra + g.rb)) / g.rleak;
    };
    long double lo = -1.0L, hi = 1.0L;
    for (int i = 0; i < 200; i++) {
        const long double mid = (lo + hi) / 2;
        (excess(mid) > 0 ? lo : hi) = mid;
    }
    const long double v = (lo + hi) / 2;
    return {v, v + id(v) * (g.ra + g.rb)};
}

// Groups held to the circuit by a millionth to a billionth of their inner conductances, at
// reltol 1e-7 and vntol 1e-10: the rounding of each solve moves their voltages by up to some
// hundred-thousandths, above what the tolerances allow, so Newton's iterates scatter instead
// of passing the test. The operating point is found, within the tolerances and what rounding
// allows of the exact solution, in fewer than a thousand iterations (the scattered iterates
// once ran every strategy to its end, or took a thousand iterations).
TEST_F(OperatingPointPromise, AGroupOfNodesThatBarelyTouchesTheCircuitIsFound) {
    std::mt19937 random(105);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    auto logUniform = [&](double lo, double hi) {
        return std::pow(10.0, std::log10(lo) + (std::log10(hi) - std::log10(lo)) * uniform(random));
    };
    for (int n = 0; n < 40; n++) {
        const OpenGroup g{logUniform(1e-15, 1e-11), logUniform(10, 1e3), logUniform(10, 1e3),
                          logUniform(1e12, 1e15), logUniform(1e-16, 1e-12)};
        char deck[512];
        std::snprintf(deck, sizeof deck,
                      "open group\ni1 0 n1 %.17g\nr1 n1 n2 %.17g\nr2 n2 n3 %.17g\n"
                      "d1 n3 0 dd\nrl n1 0 %.17g\n.model dd d is=%.17g\n"
                      ".options reltol=1e-7 vntol=1e-10 numdgt=15\n.op\n.end\n",
                      g.i0, g.ra, g.rb, g.rleak, g.is);
        SCOPED_TRACE(deck);
        const Run op = RunDeck(deck);
        ASSERT_EQ(op.status, 0) << op.log;
        double v1 = NAN, v3 = NAN;
        for (const auto& [name, value] : Point((dir_ / "t.raw").string())) {
            if (name == "V(n1)") v1 = value;
            if (name == "V(n3)") v3 = value;
        }
        const auto [r3, r1] = OpenGroupReference(g);
        // What rounding allows: a solve moves the group's voltage by a few units of the last
        // place of its rows (their inner conductance times the voltage, two to a row, three
        // rows) over the conductance that holds the group (the diode's, its gmin, the leak):
        // 48 units in all, which the check allows twice over.
        const double vt = 8.617342301212761e-05 * 300.15;
        const double gout =
            g.is * std::exp(double(r3) / vt) / vt + 1e-12 + 1.0 / g.rleak;
        const double rounding = 96.0 * std::numeric_limits<double>::epsilon() *
                                std::max(1.0 / g.ra, 1.0 / g.rb) * std::fabs(double(r1)) / gout;
        EXPECT_NEAR(v3, double(r3), 1e-7 * std::fabs(double(r3)) + 1e-10 + rounding);
        EXPECT_NEAR(v1, double(r1), 1e-7 * std::fabs(double(r1)) + 1e-10 + rounding);
        const size_t at = op.log.find("totiter = ");
        ASSERT_NE(at, std::string::npos);
        EXPECT_LE(std::strtol(op.log.c_str() + at + 10, nullptr, 10), 1000) << op.log;
    }
}

}  // namespace
}  // namespace SPICE_NS
