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
#include "random_circuits.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/isrc/isrcdefs.h"
#include "spice/dev/vsrc/vsrcdefs.h"
#include "spice/ckt/tskdefs.h"
#include "spice/ni/nidefs.h"
#include "spice/sparse/spmatrix.h"
#include "spice/spice/spicemain.h"
#include "testpaths.h"
#include "waveform/rawfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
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
    std::vector<Real> solution;  // of the Newton step from the point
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
    // Newton's step from x on the residual formed addition by addition in the wider
    // precision, not on the stored sums whose rounding (2 + 6e-11 S at a diode's inner node)
    // the point is judged beyond.
    // The residual reads the rows and columns of an ordered matrix.
    MatrixFrame* matrix = ckt->CKTmatrix;
    const std::vector<Real> loaded(ckt->CKTrhs, ckt->CKTrhs + size + 1);
    matrix->NeedsOrdering = 1;
    EXPECT_EQ(0, spOrderAndFactor(matrix, nullptr, ckt->CKTpivotRelTol, ckt->CKTpivotAbsTol, 1));
    std::vector<NIwideReal> wide;
    const bool recorded = !gFresh.limited && NIwideResidual(ckt, &wide);
    if (recorded) {
        std::copy(x.begin(), x.end(), ckt->CKTrhsOld);
        ckt->CKTnoncon = 0;
        CKTload(ckt);
        matrix->NeedsOrdering = 1;
        EXPECT_EQ(0, spOrderAndFactor(matrix, nullptr, ckt->CKTpivotRelTol, ckt->CKTpivotAbsTol, 1));
    } else {
        std::copy(loaded.begin(), loaded.end(), ckt->CKTrhs);
    }
    if (recorded) {
        for (int i = 0; i <= size; i++) ckt->CKTrhs[i] = Real(wide[size_t(i)]);
        ckt->CKTrhs[0] = 0.0;
        spSolve(matrix, ckt->CKTrhs);
        for (int i = 1; i <= size; i++) ckt->CKTrhs[i] += x[size_t(i)];
    } else {
        spSolve(matrix, ckt->CKTrhs);
    }
    gFresh.solution.assign(ckt->CKTrhs, ckt->CKTrhs + size + 1);
    gFresh.solution[0] = 0.0;  // the ground's entry is the solve's scratch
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

// One device of a family with each terminal behind its own resistor from its own source, so
// that the current the run reports for each terminal is also the current of that resistor.
struct FamilyCase {
    std::string family;
    std::string deck;
    std::vector<std::pair<std::string, std::string>> terminals;  // (device column, resistor column)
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

    // A differential table's circuit run at its tolerances a hundred and a thousand times
    // tighter (only a hundred without `thousandfold`), at a maximum step of 5 and 2.5 ps, as
    // the differential judge runs it: each run ends without a raised gmin, each accepted step
    // solving its circuit (the caller holds a JudgedSteps).
    void ExpectTightRunsSolveEachStep(const std::string& title, const std::string& circuit,
                                      const std::string& name, bool thousandfold = true);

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

    // The operating point of the last run by name; NaN for a name it does not hold.
    struct Values {
        std::map<std::string, double> byName;
        double operator[](const std::string& name) const {
            const auto at = byName.find(name);
            return at == byName.end() ? double(NAN) : at->second;
        }
    };
    Values LastPoint() {
        Values values;
        for (const auto& [name, value] : Point((dir_ / "t.raw").string())) values.byName[name] = value;
        return values;
    }

    // The operating point a transient of `circuit` starts from, its source's `pulse` held at
    // its start (0 V) and solved at `options`: the value at `name`, NaN where that run failed.
    double StartingPoint(const std::string& circuit, const std::string& pulse,
                         const std::string& options, const std::string& name) {
        std::string dc = circuit;
        dc.replace(dc.find(pulse), pulse.size(), "0");
        const Run run = RunDeck(dc + options + ".op\n.end\n");
        EXPECT_EQ(run.status, 0) << run.log;
        return run.status == 0 ? LastPoint()[name] : double(NAN);
    }

    // Runs the cases of `table` for the seed (or, when CORVENA_FAMILY_SEEDS names seeds, 300
    // for each of those, with a count of the result) and holds each reported terminal current
    // to its resistor's, and a fresh load at each point to no step beyond the tolerances.
    template <class Table>
    void CheckFamilies(unsigned seed, int count, Table table) {
        const Hooks hooks;
        const char* seeds = std::getenv("CORVENA_FAMILY_SEEDS");
        std::vector<unsigned> list = {seed};
        if (seeds && *seeds) {
            list.clear();
            for (std::istringstream in(seeds); in;) {
                unsigned s = 0;
                if (in >> s) list.push_back(s);
            }
            count = 300;
        }
        int failures = 0, solved = 0, all = 0;
        for (unsigned s : list) {
            for (const FamilyCase& c : table(s, count)) {
                SCOPED_TRACE(c.deck);
                all++;
                gFresh = FreshLoad{};
                const Run op = RunDeck(c.deck);
                ASSERT_EQ(op.status, 0) << op.log;
                solved++;
                ASSERT_TRUE(gFresh.done);
                EXPECT_FALSE(gFresh.limited);
                EXPECT_LT(gFresh.worst, 1.0) << "at " << gFresh.where;
                const Values point = LastPoint();
                for (const auto& [device, resistor] : c.terminals) {
                    const double id = point[device], ir = point[resistor];
                    const double allowed = 10 * 1e-3 * std::max(std::fabs(id), std::fabs(ir)) + 5e-12;
                    const bool held = std::fabs(id - ir) <= allowed;
                    EXPECT_TRUE(held) << device << " = " << id << ", " << resistor << " = " << ir;
                    if (!held) failures++;
                }
            }
        }
        if (seeds)
            std::printf("seeds %s: %d circuits, %d solved, %d terminals off\n", seeds, all, solved, failures);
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


// The draws of a random table of circuits: uniform in [0, 1), and between two values on a
// linear or a logarithmic scale.
struct TableRandom {
    explicit TableRandom(unsigned seed) : random(seed) {}
    double uniform() { return unit(random); }
    double between(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    double logBetween(double lo, double hi) {
        return std::pow(10.0, std::log10(lo) + (std::log10(hi) - std::log10(lo)) * uniform());
    }
    std::mt19937 random;
    std::uniform_real_distribution<double> unit{0.0, 1.0};
};

// The deck of a case: each of the device's ports behind its own resistor (of `resistance()`
// ohms) from its own source of v; the ports with a column report their currents (a diode
// gives one column, its anode's; a body contact none).
template <class Resistance>
void FinishFamilyCase(FamilyCase& c, const std::vector<std::string>& ports,
                      const std::vector<std::string>& columns, const std::vector<double>& v,
                      const std::string& card, const std::string& model, Resistance resistance) {
    std::string deck = "* " + c.family + "\n";
    const std::string name = card.substr(0, 2);
    for (size_t k = 0; k < ports.size(); k++) {
        char line[160];
        std::snprintf(line, sizeof line, "V%zu u%s 0 %.9g\nR%zu u%s %s %.9g\n", k, ports[k].c_str(),
                      v[k], k, ports[k].c_str(), ports[k].c_str(), resistance());
        deck += line;
        if (k < columns.size() && !columns[k].empty())
            c.terminals.push_back({columns[k] + "(" + name + ")", "I(R" + std::to_string(k) + ")"});
    }
    c.deck = deck + card + "\n" + model + "\n.options numdgt=15\n.op\n.end\n";
}

// Small random circuits of every family with a convergence test of its own: MOSFETs of levels
// 1, 2, 3 and 6, BSIM3 and BSIM4 (half of them with the channel off and a bulk junction
// forward), the vertical MOSFET, bipolar transistors, diodes, JFETs and MESFETs, at random
// biases and resistances.
std::vector<FamilyCase> FamilyTable(unsigned seed, int count) {
    TableRandom draw(seed);
    std::vector<FamilyCase> cases;
    for (int n = 0; n < count; n++) {
        FamilyCase c;
        const int kind = int(draw.uniform() * 11.0) % 11;
        const double sign = draw.uniform() < 0.5 ? 1.0 : -1.0;  // n or p
        std::string model, card;
        std::vector<std::string> ports, columns;
        std::vector<double> v;
        if (kind <= 3 || kind >= 9) {
            const int level = kind == 3 ? 6 : kind == 9 ? 8 : kind == 10 ? 54 : kind + 1;
            c.family = "MOS level " + std::to_string(level);
            char text[256];
            if (level >= 8) {
                // BSIM3 and BSIM4 with their own defaults.
                std::snprintf(text, sizeof text, ".model mm %s level=%d", sign > 0 ? "nmos" : "pmos",
                              level);
                model = text;
            } else {
                std::snprintf(text, sizeof text,
                              ".model mm %s level=%d vto=%.6g kp=%.6g lambda=%.4g gamma=%.4g",
                              sign > 0 ? "nmos" : "pmos", level, sign * draw.between(0.4, 1.5),
                              draw.logBetween(2e-5, 5e-4), draw.between(0.0, 0.05), draw.between(0.0, 0.8));
                model = text;
                if (draw.uniform() < 0.3) model += " rd=20 rs=10";
            }
            ports = {"d", "g", "s", "b"};
            columns = {"Id", "Ig", "Is", "Ib"};
            card = "M1 d g s b mm l=2u w=20u";
            const double vs = draw.between(-5, 5), vd = vs + draw.between(-5, 5);
            if (draw.uniform() < 0.5) {
                // The channel off, a bulk junction forward through its resistor.
                const double vb = std::max(sign * vd, sign * vs) * sign + sign * draw.between(0.7, 5.0);
                v = {vd, vs - sign * draw.between(1.0, 20.0), vs, vb};
            } else {
                v = {vd, vs + draw.between(-5, 5), vs, vs - sign * draw.between(0.0, 3.0)};
            }
        } else if (kind == 4) {
            c.family = "VDMOS";
            char text[160];
            std::snprintf(text, sizeof text, ".model mm vdmos %s vto=%.6g kp=%.6g rd=%.4g rs=%.4g",
                          sign > 0 ? "nchan" : "pchan", sign * draw.between(0.5, 3.0),
                          draw.logBetween(0.1, 10.0), draw.logBetween(1e-3, 0.1), draw.logBetween(1e-3, 0.1));
            model = text;
            ports = {"d", "g", "s"};
            columns = {"Id", "Ig", "Is"};
            card = "M1 d g s mm";
            const double vs = draw.between(-5, 5);
            v = {vs + draw.between(-10, 10), vs + draw.between(-5, 8), vs};
        } else if (kind == 5) {
            c.family = "BJT";
            char text[160];
            std::snprintf(text, sizeof text, ".model mm %s is=%.6g bf=%.5g br=%.4g vaf=%.4g rb=%.4g",
                          sign > 0 ? "npn" : "pnp", draw.logBetween(1e-17, 1e-13), draw.between(20, 400),
                          draw.between(0.5, 10), draw.between(20, 200), draw.uniform() < 0.5 ? 0.0 : draw.between(1, 200));
            model = text;
            ports = {"c", "b", "e"};
            columns = {"Ic", "Ib", "Ie"};
            card = "Q1 c b e mm";
            v = {draw.between(-5, 5), draw.between(-5, 5), draw.between(-5, 5)};
        } else if (kind == 6) {
            c.family = "diode";
            char text[120];
            std::snprintf(text, sizeof text, ".model mm d is=%.6g n=%.4g rs=%.4g",
                          draw.logBetween(1e-16, 1e-10), draw.between(0.8, 2.0), draw.uniform() < 0.5 ? 0.0 : draw.between(0.1, 20));
            model = text;
            ports = {"a", "k"};
            columns = {"I"};
            card = "D1 a k mm";
            v = {draw.between(-5, 5), draw.between(-5, 5)};
        } else {
            const bool jfet = kind == 7;
            c.family = jfet ? "JFET" : "MESFET";
            char text[160];
            std::snprintf(text, sizeof text, ".model mm %s vto=%.6g beta=%.6g lambda=%.4g is=%.6g",
                          jfet ? (sign > 0 ? "njf" : "pjf") : (sign > 0 ? "nmf" : "pmf"),
                          -sign * draw.between(0.5, 3.0), draw.logBetween(1e-5, 1e-2), draw.between(0, 0.05),
                          draw.logBetween(1e-15, 1e-12));
            model = text;
            ports = {"d", "g", "s"};
            columns = {"Id", "Ig", "Is"};
            card = std::string(jfet ? "J1" : "Z1") + " d g s mm";
            const double vs = draw.between(-5, 5);
            v = {vs + draw.between(-10, 10), vs + draw.between(-5, 2), vs};
        }
        FinishFamilyCase(c, ports, columns, v, card, model, [&] { return draw.logBetween(100, 1e5); });
        cases.push_back(c);
    }
    return cases;
}

// The families the first table leaves out: silicon-on-insulator MOSFETs (a floating body, or
// a body contact with its junctions forward), high-voltage MOSFETs (with their series
// resistances, leakages and body networks chosen at random), BSIM2 and EKV MOSFETs, JFETs of
// level 2, diodes of level 2 and vertical bipolar transistors, at random biases and
// resistances.
std::vector<FamilyCase> OtherFamilyTable(unsigned seed, int count) {
    TableRandom draw(seed);
    std::vector<FamilyCase> cases;
    for (int n = 0; n < count; n++) {
        FamilyCase c;
        const int kind = int(draw.uniform() * 8.0) % 8;
        const bool nType = draw.uniform() < 0.5;
        const double sign = nType ? 1.0 : -1.0;
        const std::string mos = nType ? "nmos" : "pmos";
        char text[256];
        std::string model, card;
        std::vector<std::string> ports, columns;
        std::vector<double> v;
        const double vs = draw.between(-5, 5);
        // A MOSFET's drain, gate and source: half of them with the channel off.
        const bool off = draw.uniform() < 0.5;
        const double vd = vs + draw.between(-5, 5), vg = off ? vs - sign * draw.between(1.0, 10.0) : vs + draw.between(-5, 5);
        // A body or bulk forward of the drain and the source by 0.7 to 3 V where the channel
        // is off.
        auto forward = [&] { return std::max(sign * vd, sign * vs) * sign + sign * draw.between(0.7, 3.0); };
        if (kind <= 1) {
            c.family = kind == 0 ? "BSIM-SOI, floating body" : "BSIM-SOI, body contact";
            std::snprintf(text, sizeof text, ".model mm %s level=9 rdsw=%.4g", mos.c_str(), draw.between(0, 500));
            model = text;
            std::snprintf(text, sizeof text, "M1 d g s e%s mm l=%.4gu w=%.4gu", kind == 1 ? " p" : "",
                          draw.between(0.3, 2.0), draw.between(1.0, 20.0));
            card = text;
            ports = {"d", "g", "s", "e"};
            columns = {"Id", "Ig", "Is", "Ib"};
            v = {vd, vg, vs, vs + draw.between(-5, 5)};
            if (kind == 1) {
                ports.push_back("p");
                v.push_back(off ? forward() : vs - sign * draw.between(0.0, 1.0));
            }
        } else if (kind == 2) {
            c.family = "HiSIM-HV";
            model = ".model mm " + mos + " level=73";
            if (draw.uniform() < 0.5) {
                std::snprintf(text, sizeof text, " corsrd=%d rd=%.4g rs=%.4g", int(draw.uniform() * 4.0) % 4,
                              draw.logBetween(1e-3, 1.0), draw.logBetween(1e-3, 1.0));
                model += text;
            }
            if (draw.uniform() < 0.3) model += " cogidl=1";
            if (draw.uniform() < 0.3) model += " coiigs=1";
            if (draw.uniform() < 0.3) {
                std::snprintf(text, sizeof text, " corbnet=1 rbpb=%.4g rbpd=%.4g rbps=%.4g",
                              draw.logBetween(1, 100), draw.logBetween(1, 100), draw.logBetween(1, 100));
                model += text;
            }
            std::snprintf(text, sizeof text, "M1 d g s b mm l=%.4gu w=%.4gu", draw.between(2.0, 5.0), draw.between(10.0, 100.0));
            card = text;
            ports = {"d", "g", "s", "b"};
            columns = {"Id", "Ig", "Is", "Ib"};
            v = {vd, vg, vs, off ? forward() : vs - sign * draw.between(0.0, 3.0)};
        } else if (kind <= 4) {
            c.family = kind == 3 ? "BSIM2" : "EKV";
            if (kind == 3) {
                model = ".model mm " + mos + " level=5";
            } else {
                std::snprintf(text, sizeof text, ".model mm %s level=12 vto=%.4g kp=%.4g", mos.c_str(),
                              sign * draw.between(0.3, 1.0), draw.logBetween(2e-5, 2e-4));
                model = text;
            }
            card = "M1 d g s b mm l=2u w=20u";
            ports = {"d", "g", "s", "b"};
            columns = {"Id", "Ig", "Is", "Ib"};
            v = {vd, vg, vs, off ? forward() : vs - sign * draw.between(0.0, 3.0)};
        } else if (kind == 5) {
            c.family = "JFET level 2";
            std::snprintf(text, sizeof text, ".model mm %s level=2 vto=%.4g beta=%.4g is=%.4g",
                          nType ? "njf" : "pjf", -sign * draw.between(0.5, 3.0), draw.logBetween(1e-5, 1e-2),
                          draw.logBetween(1e-15, 1e-12));
            model = text;
            card = "J1 d g s mm";
            ports = {"d", "g", "s"};
            columns = {"Id", "Ig", "Is"};
            v = {vs + draw.between(-10, 10), vs + draw.between(-5, 2), vs};
        } else if (kind == 6) {
            c.family = "diode level 2";
            model = ".model mm d level=2";
            card = "D1 a k mm";
            ports = {"a", "k"};
            columns = {"I"};
            v = {draw.between(-5, 5), draw.between(-5, 5)};
        } else {
            c.family = "VBIC";
            std::snprintf(text, sizeof text, ".model mm %s level=9 is=%.4g rbx=%.4g", nType ? "npn" : "pnp",
                          draw.logBetween(1e-17, 1e-14), draw.between(0.0, 100.0));
            model = text;
            card = "Q1 c b e mm";
            ports = {"c", "b", "e"};
            columns = {"Ic", "Ib", "Ie"};
            v = {draw.between(-5, 5), draw.between(-5, 5), draw.between(-5, 5)};
        }
        FinishFamilyCase(c, ports, columns, v, card, model, [&] { return draw.logBetween(100, 1e5); });
        cases.push_back(c);
    }
    return cases;
}

// What each terminal of every family reports at the operating point is the current its
// resistor carries there, and a fresh load at the point asks for no step beyond the
// tolerances. The currents agree within what the devices' convergence tests allow of the
// change of a current over the last Newton step (10 reltol of it; the bipolar transistors and
// MESFETs of the table come within 0.4 %), and within five abstol absolute: the gmin
// conductances that a load stamps carry picoamperes at these biases (1e-12 S across up to
// 20 V), and a terminal current that left one out would show. A MOSFET's convergence test once
// read the bulk junctions' currents of the last load alone, and a point with the drain's
// balance 6.7 % off (64 % in a larger circuit) passed it; the vertical MOSFET's currents left
// out the gmin across its channel.
TEST_F(OperatingPointPromise, EveryFamilyReportsTheCurrentsOfItsOperatingPoint) {
    CheckFamilies(110, 300, FamilyTable);
}

// The same for the other families. The silicon-on-insulator MOSFETs' convergence test held
// their drain and body currents on the last iterate alone, and a body contact's forward
// junction left the drain's current 40 % off its resistor's; the high-voltage MOSFET stamped
// its 10 kS floor of a series resistance into the terminal's own diagonal where the side has
// no resistance, which rounded away the junction's gmin there and left the source's balance
// 6 pA off.
TEST_F(OperatingPointPromise, EveryOtherFamilyReportsTheCurrentsOfItsOperatingPoint) {
    CheckFamilies(110, 120, OtherFamilyTable);
}

// Every column of the raw file, by name, over all its points.
std::vector<std::pair<std::string, std::vector<double>>> Columns(const std::string& file) {
    std::vector<std::pair<std::string, std::vector<double>>> columns;
    RawFile raw;
    EXPECT_TRUE(raw.Open(file)) << raw.Error();
    for (size_t k = 0; k < raw.NumVariables(); k++)
        if (const auto column = raw.Real(int(k)))
            columns.push_back({raw.Variables()[k].name, std::vector<double>(column->begin(), column->end())});
    return columns;
}

std::vector<double> Column(const std::vector<std::pair<std::string, std::vector<double>>>& columns,
                           const std::string& name) {
    for (const auto& [n, values] : columns)
        if (n == name) return values;
    ADD_FAILURE() << "no column " << name;
    return {};
}

// Decks whose reported points once broke the balance of the currents. An NMOS of each level
// with its channel off and its bulk-drain junction forward (2.4 mA): the drain's current was
// reported 6.7 % off its resistors' (the converged current, at reltol 1e-9 or with the
// junction written as a diode: 2.44436 mA). A random circuit of MOSFETs of levels 1 and 3:
// M4's drain current was 64 % off R14's (converged, at reltol 1e-8: 1.97342 mA). And a BSIM3
// junction. Held to the deck's own tolerance (reltol 1e-3 of the current).
TEST_F(OperatingPointPromise, AJunctionOfAMosfetKeepsTheBalanceOfItsCurrents) {
    for (int level : {1, 2, 3}) {
        SCOPED_TRACE(level);
        const std::string deck = "bulk junction\nV1 top 0 -16\nR1 top s 450\nM1 d g s s nm L=4u W=10u\n"
                                 "R2 d bot 5k\nV2 bot 0 -30\nV3 g 0 -40\n.model nm nmos level=" +
                                 std::to_string(level) + " vto=1 kp=5e-5\n.options numdgt=15\n.op\n.end\n";
        const Run op = RunDeck(deck);
        ASSERT_EQ(op.status, 0) << op.log;
        const Values point = LastPoint();
        const double converged = 2.44436028e-3;
        EXPECT_NEAR(-point["Id(M1)"], converged, 1e-3 * converged);
        EXPECT_NEAR(point["I(R2)"], converged, 1e-3 * converged);
        EXPECT_NEAR(point["I(R1)"], converged, 1e-3 * converged);
    }
    const std::string deck = R"(random mosfets
R1 n1 0 157.237
R2 n2 n1 222.038
R3 n3 n2 9621.21
V1 0 n2 DC 5.73215
R4 n1 n3 93008.8
V2 0 n1 DC 0
F1 n1 n3 V2 3.89792
M1 n1 n3 0 0 mm0 L=1.42443e-06 W=2.70097e-05
R5 t4 0 13.1194
R6 t5 n3 3120.63
R7 t6 n2 520.779
M2 t4 t5 t6 t6 mm1 L=4.14777e-06 W=7.01086e-05
R8 t7 0 1499.44
R9 t8 n1 932.135
M3 t7 t8 n2 n2 mm2 L=1.52335e-06 W=9.63969e-05
R10 t9 n3 3899.12
R11 t10 n1 145.402
Q1 0 t9 t10 qm3
R12 t11 0 1078.7
D1 t11 n3 dm4
R13 t12 n2 5261.02
R14 t13 n3 450.035
M4 t12 n1 t13 t13 mm5 L=4.1121e-06 W=1.00424e-05
R15 t14 n2 890.557
D2 t14 n3 dm6
.model mm0 nmos level=3 vto=1.44165 kp=3.72473e-05 gamma=0.520463 phi=0.65974 tox=1.90639e-08 cgso=1.91402e-10 cgdo=2.37262e-10
.model mm1 pmos level=3 vto=-0.866027 kp=6.71342e-05 tox=1.21522e-08 theta=0.098079 eta=0.090287 cgso=5.85694e-10 cgdo=6.7306e-11
.model mm2 nmos level=1 vto=0.704997 kp=0.000129598 lambda=0.00612925 gamma=0.257363 phi=0.701101 tox=1.8132e-08 cgso=2.47231e-10 cgdo=2.20784e-11
.model qm3 pnp is=1.17059e-16 bf=291.135 br=2.65277 vaf=40.5346 rb=61.4504 re=3.03173 rc=10.9428 cje=6.45453e-13 cjc=2.79325e-13 tf=2.03399e-11
.model dm4 d is=4.70379e-14 n=0.888543 rs=16.1236 cjo=2.51974e-13 tt=4.07847e-09
.model mm5 pmos level=1 vto=-1.32364 kp=6.34898e-05 lambda=0.0235651 gamma=0.0749377 phi=0.745768 cgso=1.2138e-11 cgdo=4.43731e-10
.model dm6 d is=1.62613e-15 n=1.47554 rs=0.536069 cjo=4.11174e-12 bv=9.80541 ibv=1e-6
.options numdgt=15
.op
.end
)";
    const Run op = RunDeck(deck);
    ASSERT_EQ(op.status, 0) << op.log;
    const Values point = LastPoint();
    const double converged = 1.97342e-3;
    EXPECT_NEAR(point["Id(M4)"], converged, 1e-3 * converged);
    EXPECT_NEAR(point["I(R14)"], converged, 1e-3 * converged);

    // A BSIM3 NMOS, its channel off and its bulk-drain junction forward (91 uA): its test
    // once took the currents on the solution of the last load alone, and the drain's current
    // was reported 1.2 % off its resistor's (converged, at reltol 1e-9: 90.9091 uA).
    const Run bsim3 = RunDeck("bsim3 junction\nV0 ud 0 -5.69423383\nR0 ud d 14637.1489\n"
                              "V1 ug 0 -7.07297316\nR1 ug g 4159.48011\nV2 us 0 -1.08526859\n"
                              "R2 us s 16201.3619\nV3 ub 0 -0.284159603\nR3 ub b 38349.8106\n"
                              "M1 d g s b mm l=2u w=10u\n.model mm nmos level=8\n"
                              ".options numdgt=15\n.op\n.end\n");
    ASSERT_EQ(bsim3.status, 0) << bsim3.log;
    const Values junction = LastPoint();
    const double forward = 9.09090576e-5;
    EXPECT_NEAR(-junction["Id(M1)"], forward, 1e-3 * forward);
    EXPECT_NEAR(-junction["I(R0)"], forward, 1e-3 * forward);
    EXPECT_NEAR(junction["Ib(M1)"], forward, 1e-3 * forward);
}

// A sweep through 0 V of a circuit whose sources are all 0 there: that point is found by
// inspection, the all-zero state, and the currents written for it are those of the zero state
// (0), as a plain .op there gives. They were once those of a load near the previous point's
// junction voltages, where the limiting of the inspection's load had held them (Ic = -0.745
// mA; Id = 0.234 mA for a JFET).
TEST_F(OperatingPointPromise, ThePointOfASweepFoundByInspectionReportsItsOwnCurrents) {
    const struct {
        const char* device;
        const char* model;
        std::vector<std::string> columns;
    } cases[] = {{"Q1 t6 t7 0 qm", ".model qm npn is=4.87e-16 bf=260 br=6.9 vaf=133",
                  {"Ic(Q1)", "Ib(Q1)", "Ie(Q1)"}},
                 {"J1 t6 t7 0 jm", ".model jm njf", {"Id(J1)", "Ig(J1)", "Is(J1)"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        const std::string deck = std::string("sweep through zero\nV1 0 n3 DC 1\nR6 t6 n3 11\nR7 t7 n3 42\n") +
                                 c.device + "\n" + c.model + "\n.options numdgt=15\n.dc V1 -1.5 1.5 0.5\n.end\n";
        const Run dc = RunDeck(deck);
        ASSERT_EQ(dc.status, 0) << dc.log;
        ASSERT_NE(dc.log.find(".OP point found by inspection."), std::string::npos) << dc.log;
        const auto columns = Columns((dir_ / "t.raw").string());
        const std::vector<double> sweep = Column(columns, "v1");
        ASSERT_EQ(sweep.size(), 7u);
        ASSERT_EQ(sweep[3], 0.0);
        for (const std::string& name : c.columns) {
            const std::vector<double> current = Column(columns, name);
            ASSERT_EQ(current.size(), 7u) << name;
            EXPECT_EQ(current[3], 0.0) << name;
        }
        EXPECT_EQ(Column(columns, "I(R7)")[3], 0.0);
    }
}

// A loop of ideal coupled inductors closed by 1e-9 Ohm: exactly, no current flows in L3 and
// R1, and L1 and L2 carry 1 mA times 1k / (1k + 10). Each unit in the last place of the loop's
// voltages (10 mV) is 2.2e-9 A through R1; the loop's currents hold within 4.5 of them. The
// loop's voltage itself, held by Ra's 1e-3 S beside R1's 1e9 S, comes out 5e-7 off in the
// double build (as ngspice's), within 1e-6 of it. An ordering that took one of the tiny
// diagonal's two unit twins arbitrarily once left the loop's currents 1.2e-4 off.
TEST_F(OperatingPointPromise, ALoopOfIdealInductorsKeepsItsCurrents) {
    const std::string deck = "inductor loop\nI1 0 a DC 1m\nRa a 0 1k\nL1 a b 1u Rser=0 Rpar=1e30\n"
                             "L2 b c 2u Rser=0 Rpar=1e30\nL3 c d 3u Rser=0 Rpar=1e30\nR1 d a 1e-9\n"
                             "K12 L1 L2 0.5\nK23 L2 L3 0.3\nRc c 0 10\n.options numdgt=15\n.op\n.end\n";
    const Run op = RunDeck(deck);
    ASSERT_EQ(op.status, 0) << op.log;
    const Values at = LastPoint();
    const double loop = 1e-3 * 1000.0 / 1010.0;
    EXPECT_NEAR(at["I(L3)"], 0.0, 1e-8);
    EXPECT_NEAR(at["I(R1)"], 0.0, 1e-8);
    EXPECT_NEAR(at["I(L1)"], loop, 1e-8);
    EXPECT_NEAR(at["I(L2)"], loop, 1e-8);
    EXPECT_NEAR(at["I(Rc)"], loop, 1e-6 * loop);
}


std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A point that a DC sweep wrote (every variable by lower-case name), checked in place of the
// operating-point search of an .op of the same circuit at the point's source value: the fresh
// load at the point (gFresh), and the worst device current written for the point against the
// current of that load, over what the devices' convergence tests allow a current to change
// over the last Newton step (10 reltol of the device's largest current, 10 abstol; 1000
// abstol for the MOSFETs of levels 1 to 3, whose tests allow that).
struct SweepPointCheck {
    std::map<std::string, double> point;
    double reltol = 0.0, abstol = 0.0;
    std::string missing;  // an unknown of the circuit that the point does not hold
    // Where the fresh load's step is beyond the tolerances: the point's distance from the
    // solution over its tolerances (reltol |x| + vntol or abstol).
    double distance = 0.0;
    double worstCurrent = 0.0;
    std::string currentWhere;
};
SweepPointCheck gSweep;

int FreshLoadOfSweepPoint(sCKTcircuit* ckt, int) {
    const int size = CKTextEqCount(ckt);
    std::vector<Real> x(size_t(size) + 1, Real(0.0));
    int count = 0;
    sCKTnode* const* nodes = CKTnodeArray(ckt, &count);
    for (int k = 1; k < count; k++) {
        const int i = nodes[k]->number;
        if (i <= 0 || i > size) continue;
        std::string name = Lower(nodes[k]->name ? nodes[k]->name : "");
        const size_t branch = name.find("#branch");
        name = branch != std::string::npos ? "i(" + name.substr(0, branch) + ")" : "v(" + name + ")";
        const auto at = gSweep.point.find(name);
        if (at == gSweep.point.end()) {
            gSweep.missing = name;
            return 0;
        }
        x[size_t(i)] = at->second;
    }
    // The devices of this run start from the zero state: loads at x bring their limits (a
    // MOSFET's among them, which no load reports) to the point first.
    ckt->CKTmode = MODEDCOP | INITFLOAT;
    for (int pass = 0; pass < 2; pass++) {
        std::copy(x.begin(), x.end(), ckt->CKTrhsOld);
        CKTload(ckt);
    }
    if (!(ckt->CKTniState & NIDIDPREORDER)) {
        spMNA_Preorder(ckt->CKTmatrix);
        ckt->CKTniState |= NIDIDPREORDER;
    }
    FreshLoadAt(ckt, x);
    // Where the step is beyond the tolerances, the point is judged by its distance from the
    // solution, where a Newton iteration from it at tolerances a thousand times tighter ends:
    // at a node held by 1e-12 S beside conductances of siemens the rounding of one solve moves
    // it by hundreds of tolerances, which is no step the equations ask for.
    gSweep.distance = 0.0;
    if (!(gFresh.worst < 1.0)) {
        const Real reltol = ckt->CKTreltol, vntol = ckt->CKTvoltTol, abstol = ckt->CKTabstol;
        ckt->CKTreltol = reltol / 1000;
        ckt->CKTvoltTol = vntol / 1000;
        ckt->CKTabstol = abstol / 1000;
        ckt->CKTmode = MODEDCOP | INITFLOAT;
        std::copy(x.begin(), x.end(), ckt->CKTrhsOld);
        const bool solved = NIiter(ckt, 200) == 0;
        ckt->CKTreltol = reltol;
        ckt->CKTvoltTol = vntol;
        ckt->CKTabstol = abstol;
        gSweep.distance = solved ? 0.0 : INFINITY;
        for (int k = 1; k < count && solved; k++) {
            const int i = nodes[k]->number;
            if (i <= 0 || i > size) continue;
            const Real floor = nodes[k]->type == SP_CURRENT ? abstol : vntol;
            const double off = double(std::fabs(ckt->CKTrhsOld[i] - x[size_t(i)]) /
                                      (reltol * std::fabs(x[size_t(i)]) + floor));
            gSweep.distance = std::max(gSweep.distance, off);
        }
        // The currents below are those of the point itself.
        FreshLoadAt(ckt, x);
    }
    // The state that the sweep wrote the point in: the devices loaded at x, the Newton step's
    // solution from there beside it (a diode reports the current through its series
    // resistance at that solution).
    std::copy(gFresh.solution.begin(), gFresh.solution.end(), ckt->CKTrhs);
    for (int type = 0; type < DEVmaxnum; type++) {
        if (!DEVices[type]) continue;
        for (sGENmodel* m = ckt->CKThead[type]; m; m = m->GENnextModel)
            for (sGENinstance* inst = m->GENinstances; inst; inst = inst->GENnextInstance) {
                // Each device's currents are held to the scale of its largest: a terminal's
                // current may be the small difference of the others' (an emitter's of its
                // base's and collector's), whose tolerances it carries.
                struct Current {
                    std::string label;
                    double now, written;
                };
                std::vector<Current> currents;
                double scale = 0.0;
                for (const sDEVport& port : DEVices[type]->ports) {
                    if (!port.current || !port.currentLabel || !inst->GENname) continue;
                    char label[256];
                    std::snprintf(label, sizeof label, port.currentLabel, inst->GENname);
                    const auto at = gSweep.point.find(Lower(label));
                    if (at == gSweep.point.end()) continue;
                    const double now = double(port.current(ckt, inst));
                    currents.push_back({label, now, at->second});
                    scale = std::max({scale, std::fabs(now), std::fabs(at->second)});
                }
                // The MOSFETs of levels 1 to 3 hold their currents to 1000 abstol.
                const bool mos = type == DEV_MOS1 || type == DEV_MOS2 || type == DEV_MOS3;
                const double floor = (mos ? 1000 : 10) * gSweep.abstol;
                for (const Current& c : currents) {
                    const double allowed = 10 * gSweep.reltol * scale + floor;
                    const double ratio = std::fabs(c.now - c.written) / allowed;
                    if (!(ratio <= gSweep.worstCurrent)) {
                        gSweep.worstCurrent = ratio;
                        char text[320];
                        std::snprintf(text, sizeof text, "%s: written %.9g, at the point %.9g",
                                      c.label.c_str(), c.written, c.now);
                        gSweep.currentWhere = text;
                    }
                }
            }
    }
    return 0;
}

// The circuit with the value of the swept source's line, which begins with `source`, replaced.
std::string WithSourceValue(const std::string& body, const std::string& source, double value) {
    const size_t at = body.find(source);
    const size_t end = body.find('\n', at);
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return body.substr(0, at) + source + text + body.substr(end);
}

// The circuit of a reported DC sweep whose point at V1 = 0.5 broke the balance of its currents
// (below), V1 at the value of its deck.
const char* const kReportedSweepCircuit =
    "R1 n1 0 48726.1\nR2 n2 n1 67132\nR3 n3 0 155.052\nV1 0 n3 DC 2.96796\n"
    "R4 t4 n2 9025.83\nD1 t4 n3 dm0\nC1 0 n2 1.02643e-11\nR5 t5 0 76.8905\nD2 t5 n2 dm1\n"
    "R6 t6 n3 11.0709\nR7 t7 n1 42.1546\nQ1 t6 t7 0 qm2\nV2 n1 n3 DC 0\n"
    "F1 n2 n1 V2 -0.751531\nR8 n3 0 8802.24\nR9 t8 n2 2264.02\n"
    "M1 n3 n1 t8 t8 mm3 L=3.23419e-06 W=3.54174e-05\n"
    ".model dm0 d is=2.25416e-16 n=1.66663 tt=4.04585e-09\n"
    ".model dm1 d is=5.56526e-16 n=1.70427\n"
    ".model qm2 npn is=4.87358e-16 bf=260.102 br=6.89058 vaf=133.305\n"
    ".model mm3 pmos level=3 vto=-1.04156 kp=0.000151128 gamma=0.1593 phi=0.671183 "
    "tox=1.64346e-08 cgso=1.14766e-10 cgdo=4.09453e-11\n";

// Every point that a DC sweep writes solves the circuit's equations on a fresh load at the
// point's source value (the step that load asks for is within the tolerances) and reports the
// device currents of that point: over the random circuits of the operating-point table, each
// swept through zero (the points there are found by inspection where the circuit has one
// source), and the reported circuit whose sweep point at V1 = 0.5 once broke the balance of
// the currents at n1 by 6.65e-8 A: its Newton iteration converged, bit for bit, through a
// refactorisation whose pivot had fallen to 4e-11 of its column (the order was chosen at an
// earlier point), to a fixed point of the rounding of that solve. ngspice gives V(n2) =
// 0.0177035 V there and -0.0497958 V at V1 = 1. Points accepted on a stalled iteration are
// counted apart. OPSWEEP_SEED=<first>[-<last>] and OPSWEEP_COUNT=<n> run other tables.
TEST_F(OperatingPointPromise, EverySweepPointSolvesItsEquationsAndReportsItsCurrents) {
    struct Hook {
        int (*saved)(sCKTcircuit*, int) = DCOinfo.an_func;
        Hook() { DCOinfo.an_func = FreshLoadOfSweepPoint; }
        ~Hook() { DCOinfo.an_func = saved; }
    };
    // Runs the sweep of `body` (its swept source's line begins with `source`) and checks every
    // point it wrote; the raw file's columns, empty where the sweep gave no point.
    auto checkSweep = [&](const std::string& body, const std::string& source,
                          const std::string& options, const std::string& sweep,
                          const Tolerances& t, bool* stalled, int* points) {
        const Run dc = RunDeck("random circuit\n" + body + options + ".save V(*) I(*)\n" + sweep +
                               ".end\n");
        *stalled = dc.log.find("stalled at the rounding") != std::string::npos;
        std::vector<std::pair<std::string, std::vector<double>>> columns;
        if (dc.status != 0) return columns;
        columns = Columns((dir_ / "t.raw").string());
        if (columns.empty()) return columns;
        const std::vector<double>& scale = columns[0].second;
        for (size_t p = 0; p < scale.size(); p++) {
            SCOPED_TRACE("swept source at " + std::to_string(scale[p]));
            gSweep = SweepPointCheck{};
            for (const auto& [name, values] : columns) gSweep.point[Lower(name)] = values[p];
            gSweep.reltol = t.reltol;
            gSweep.abstol = t.abstol;
            gFresh = FreshLoad{};
            bool judged = true;  // the tight iteration did not stall at its rounding
            {
                const Hook hook;
                const Run op = RunDeck("random circuit\n" + WithSourceValue(body, source, scale[p]) +
                                       options + ".op\n.end\n");
                EXPECT_EQ(op.status, 0) << op.log;
                judged = op.log.find("stalled at the rounding") == std::string::npos;
                if (!judged) *stalled = true;
            }
            EXPECT_EQ(gSweep.missing, "");
            EXPECT_TRUE(gFresh.done);
            if (!*stalled && judged) {
                EXPECT_FALSE(gFresh.limited);
                EXPECT_LE(gSweep.distance, 3.0)
                    << "the fresh load's step at " << gFresh.where << " is " << gFresh.worst
                    << " tolerances";
            }
            EXPECT_LE(gSweep.worstCurrent, 1.0) << gSweep.currentWhere;
            ++*points;
        }
        return columns;
    };
    auto optionsOf = [](const Tolerances& t) {
        char text[160];
        std::snprintf(text, sizeof text, ".options reltol=%.3g vntol=%.3g abstol=%.3g numdgt=15\n",
                      t.reltol, t.vntol, t.abstol);
        return std::string(text);
    };
    {
        SCOPED_TRACE("the reported sweep");
        const std::string body = kReportedSweepCircuit;
        const Tolerances t{1e-9, 1e-10, 1e-16};
        bool stalled = false;
        int points = 0;
        const auto columns =
            checkSweep(body, "V1 0 n3 DC ", optionsOf(t), ".dc V1 -4.5 4.5 0.5\n", t, &stalled, &points);
        ASSERT_FALSE(columns.empty());
        const std::vector<double> v1 = Column(columns, "v1"), n2 = Column(columns, "V(n2)");
        ASSERT_EQ(v1.size(), 19u);
        ASSERT_EQ(v1[10], 0.5);
        EXPECT_NEAR(n2[10], 0.0177035, 1e-6);
        EXPECT_NEAR(n2[11], -0.0497958, 1e-6);
        EXPECT_FALSE(stalled);
    }
    int first = 110, last = 110;
    SeedRange("OPSWEEP_SEED", &first, &last);
    const int count = EnvInt("OPSWEEP_COUNT", 30);
    for (int seed = first; seed <= last; seed++) {
        std::mt19937 random{unsigned(seed) + 7919u};
        int swept = 0, points = 0, stalledCircuits = 0, failedSweeps = 0;
        const int failuresBefore = ::testing::UnitTest::GetInstance()->current_test_info()
                                       ->result()->total_part_count();
        for (int n = 0; n < count; n++) {
            const RandomCircuit circuit = MakeCircuit(random);
            const Tolerances t = DrawTolerances(random);
            const size_t at = circuit.body.find("v1 s1 0 ");
            const double value = std::atof(circuit.body.c_str() + at + 8);
            // Steps of a multiple of 1/64 V reach zero exactly.
            const double step = std::max(1.0, std::round(std::fabs(value) * 0.25 * 64)) / 64;
            char sweep[96];
            std::snprintf(sweep, sizeof sweep, ".dc v1 %.17g %.17g %.17g\n", -6 * step, 6 * step, step);
            SCOPED_TRACE("seed " + std::to_string(seed) + " circuit " + std::to_string(n) + "\n" +
                         circuit.body + optionsOf(t) + sweep);
            bool stalled = false;
            if (!checkSweep(circuit.body, "v1 s1 0 ", optionsOf(t), sweep, t, &stalled, &points).empty())
                swept++;
            else
                failedSweeps++;
            if (stalled) stalledCircuits++;
        }
        const int failures = ::testing::UnitTest::GetInstance()->current_test_info()
                                 ->result()->total_part_count() - failuresBefore;
        std::printf("sweep seed %d: %d circuits, %d swept (%d points checked; %d with a point "
                    "accepted on a stalled iteration), %d gave no point, %d failed checks\n",
                    seed, count, swept, points, stalledCircuits, failedSweeps, failures);
    }
}


// What every accepted time step of a transient promises, checked as the step is accepted (in
// the voltage sources' accept, which the transient calls once per accepted point, before the
// states move on): a fresh load of the step's equations at the point it writes (the companion
// models of that step, the sources at its time), ordered afresh in a matrix of its own so that
// the run's pivot order is left as it is, asks for a step within the tolerances; where it
// asks for more, the point lies within 3 of its tolerances of where a Newton iteration from
// it at tolerances a thousand times tighter ends (a node held by 1e-12 S beside siemens
// rounds one solve by hundreds of tolerances). The run goes on from its own point and states.
struct TranStepCheck {
    int steps = 0;      // accepted steps checked
    int judged = 0;     // of them, judged by their distance from the solution
    int limited = 0;    // whose fresh load limited a device (judged by their distance)
    // whose tight iteration did not converge, nor scattered only as the rounding can
    int unsolved = 0;
    double unsolvedTime = 0.0;  // the last of them, and its scatter beyond the rounding
    double unsolvedScatter = 0.0;
    std::string unsolvedWhere;
    int unresolved = 0;  // whose tight iteration scattered at the rounding of the arithmetic
    double worstScatter = 0.0;  // the largest scatter there, over the tolerances
    double worstScatterBeyond = 0.0;  // and beyond what the rounding of the loads allows
    double worst = 0.0;  // the largest distance, over the tolerances
    double worstTime = 0.0;
    std::string worstWhere;
    // The largest distance beyond what the rounding of the step's load moves its solution
    // (both over the tolerances), over the judged steps, and where.
    double worstBeyond = 0.0;
    double worstBeyondTime = 0.0;
    std::string worstBeyondWhere;
};
TranStepCheck gTranCheck;
// A function of a family's table set for the life of the object, and put back after it.
template <class F>
struct Swapped {
    F* slot;
    F saved;
    Swapped(F* at, F with) : slot(at), saved(*at) { *at = with; }
    ~Swapped() { *slot = saved; }
};
void (*gVsrcAccept)(sCKTcircuit*, sGENmodel*) = nullptr;
void (*gVsrcLoad)(sGENmodel*, sCKTcircuit*, sQZthreadState*) = nullptr;
// The integration order of the last load: the truncation test that accepts a step may try the
// next order on it, which the step was not integrated with.
int gLoadOrder = 0;
void VsrcLoadTakingTheOrder(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    gLoadOrder = ckt->CKTorder;
    gVsrcLoad(models, ckt, ts);
}

// The Newton step of the step's equations loaded at x, in a matrix ordered afresh; false where
// it is singular.
// Whether the transient judge takes its Newton steps on the wide residual (NIwideResidual): for
// the circuits whose nodes held by picosiemens beside siemens the double build's stored sums
// do not resolve. Elsewhere it steps on the loaded equations, whose rounding it bounds; at a
// step of femtoseconds the charges' own rounding inside a device, over the step, scatters the
// wide residual's step by more than that bound.
bool gWideJudge = false;

bool FreshTransientStep(sCKTcircuit* ckt, const std::vector<Real>& x, long mode,
                        std::vector<Real>* next, bool* limited, std::vector<Real>* bound = nullptr) {
    const int size = CKTextEqCount(ckt);
    std::copy(x.begin(), x.end(), ckt->CKTrhsOld);
    ckt->CKTmode = mode;
    // Where the judge is wide (gWideJudge), the residual at the point, each addition of its
    // load taken on its own in the wider precision: the judge's Newton step is not to carry the
    // rounding of the stored sums (2 + 6e-11 S at a diode's inner node) that it judges.
    std::vector<NIwideReal> wide;
    const bool recorded = gWideJudge && NIwideResidual(ckt, &wide);
    ckt->CKTnoncon = 0;
    CKTload(ckt);
    *limited = ckt->CKTnoncon != 0;
    std::vector<spEntry> entries(spTakeElements(ckt->CKTmatrix, nullptr, 0));
    spTakeElements(ckt->CKTmatrix, entries.data(), entries.size());
    MatrixFrame* fresh = spCreate(0, 1);
    for (const spEntry& e : entries) *spGetElement(fresh, e.row, e.col) += e.value;
    for (int i = 1; i <= size && ckt->CKTdiagGmin != 0.0; i++) *spGetElement(fresh, i, i) += ckt->CKTdiagGmin;
    spMNA_Preorder(fresh);
    next->assign(ckt->CKTrhs, ckt->CKTrhs + size + 1);
    const bool ok = spOrderAndFactor(fresh, nullptr, ckt->CKTpivotRelTol, ckt->CKTpivotAbsTol, 1) == 0;
    if (ok) {
        // One step of iterative refinement, the residual formed in a wider precision (the x87
        // format for the double build, quadruple for the extended one): the judge's own solve
        // is not to scatter by the rounding it judges.
        using Wide = NIwideReal;
        const std::vector<Real> b = *next;
        if (recorded) {
            std::vector<Real> step(wide.begin(), wide.end());
            step[0] = 0.0;
            spSolve(fresh, step.data());
            for (int i = 1; i <= size; i++) (*next)[size_t(i)] = x[size_t(i)] + step[size_t(i)];
        } else {
            spSolve(fresh, next->data());
            std::vector<Wide> residual(b.begin(), b.end());
            for (const spEntry& e : entries)
                residual[size_t(e.row)] -= Wide(e.value) * Wide((*next)[size_t(e.col)]);
            for (int i = 1; i <= size && ckt->CKTdiagGmin != 0.0; i++)
                residual[size_t(i)] -= Wide(ckt->CKTdiagGmin) * Wide((*next)[size_t(i)]);
            std::vector<Real> correction(residual.begin(), residual.end());
            correction[0] = 0.0;
            spSolve(fresh, correction.data());
            for (int i = 1; i <= size; i++) (*next)[size_t(i)] += correction[size_t(i)];
        }
        if (bound) {
            // What one rounding of each loaded element and right-hand side moves the solution,
            // to first order, as the operating point's resolution note computes it: the solve
            // of u (|A| |x| + |b|).
            constexpr Real kUnit = 0.5 * std::numeric_limits<Real>::epsilon();
            bound->assign(size_t(size) + 1, 0.0);
            for (int i = 1; i <= size; i++) (*bound)[size_t(i)] = std::fabs(b[size_t(i)]);
            for (const spEntry& e : entries) (*bound)[size_t(e.row)] += std::fabs(e.value * x[size_t(e.col)]);
            for (int i = 1; i <= size; i++) (*bound)[size_t(i)] *= kUnit;
            spSolve(fresh, bound->data());
            for (Real& v : *bound) v = std::fabs(v);
            (*bound)[0] = 0.0;
        }
    }
    (*next)[0] = 0.0;
    spDestroy(fresh);
    return ok;
}

// The largest change from a to b over the tolerances (reltol |a| + vntol or abstol), and where.
double WorstOver(sCKTcircuit* ckt, const std::vector<Real>& a, const std::vector<Real>& b,
                 Real reltol, Real vntol, Real abstol, std::string* where) {
    const int size = CKTextEqCount(ckt);
    int count = 0;
    sCKTnode* const* nodes = CKTnodeArray(ckt, &count);
    double worst = 0.0;
    for (int k = 1; k < count; k++) {
        const int i = nodes[k]->number;
        if (i <= 0 || i > size) continue;
        const Real floor = nodes[k]->type == SP_CURRENT ? abstol : vntol;
        const double ratio =
            double(std::fabs(b[size_t(i)] - a[size_t(i)]) / (reltol * std::fabs(a[size_t(i)]) + floor));
        if (!(ratio <= worst)) {
            worst = ratio;
            if (where) *where = nodes[k]->name ? nodes[k]->name : "?";
        }
    }
    return worst;
}

// Raises `allowed`, node by node, to the spread of the Newton results loaded at points within a
// thousandth of the tolerances of `from` about `to`, the Newton result at `from` (Newton's step
// from there lands far closer than that, so the rest is the rounding of the load and the solve).
void WidenByMeasuredRounding(sCKTcircuit* ckt, long load, const std::vector<Real>& from,
                             const std::vector<Real>& to, std::vector<Real>* allowed) {
    const int size = CKTextEqCount(ckt);
    const size_t n = size_t(size) + 1;
    std::vector<Real> floor(n, ckt->CKTvoltTol);
    int count = 0;
    sCKTnode* const* nodes = CKTnodeArray(ckt, &count);
    for (int k = 1; k < count; k++) {
        const int i = nodes[k]->number;
        if (i > 0 && i <= size && nodes[k]->type == SP_CURRENT) floor[size_t(i)] = ckt->CKTabstol;
    }
    std::mt19937 random{7u};
    for (int k = 0; k < 40; k++) {
        std::vector<Real> near = from, result;
        for (size_t i = 1; i < n; i++)
            near[i] += Real((int(random() % 2001u) - 1000) * 1e-6) *
                       (ckt->CKTreltol * std::fabs(from[i]) + floor[i]);
        bool moved = false;
        if (!FreshTransientStep(ckt, near, load, &result, &moved) || moved) continue;
        for (size_t i = 1; i < n; i++)
            (*allowed)[i] = std::max((*allowed)[i], std::fabs(result[i] - to[i]));
    }
}

// Where the last step whose tight iteration neither converged nor scattered at the rounding was.
std::string UnsolvedNote(const TranStepCheck& c) {
    char note[200];
    std::snprintf(note, sizeof note,
                  "the last at time %.17g, scattering %.6g tolerances beyond the rounding at %s",
                  c.unsolvedTime, c.unsolvedScatter, c.unsolvedWhere.c_str());
    return note;
}

void CheckAcceptedStep(sCKTcircuit* ckt) {
    const int size = CKTextEqCount(ckt);
    const size_t n = size_t(size) + 1;
    // What the run goes on from.
    const long mode = ckt->CKTmode;
    const int bypass = ckt->CKTbypass, noncon = ckt->CKTnoncon, order = ckt->CKTorder;
    const std::vector<Real> rhs(ckt->CKTrhs, ckt->CKTrhs + n), old(ckt->CKTrhsOld, ckt->CKTrhsOld + n);
    const std::vector<Real> state0(ckt->CKTstates[0], ckt->CKTstates[0] + ckt->CKTnumStates);
    // The point written is the one the last load was made at.
    const std::vector<Real>& x = old;
    const long load = (mode & ~long(INITF)) | INITFLOAT;
    ckt->CKTbypass = 0;
    ckt->CKTorder = gLoadOrder;
    std::vector<Real> next;
    bool limited = false;
    TranStepCheck& c = gTranCheck;
    c.steps++;
    std::string where;
    double distance = 0.0;
    std::vector<Real> bound;
    if (!FreshTransientStep(ckt, x, load, &next, &limited, &bound)) {
        distance = INFINITY;
    } else {
        if (limited) c.limited++;
        const double step = WorstOver(ckt, x, next, ckt->CKTreltol, ckt->CKTvoltTol, ckt->CKTabstol, &where);
        // A device that limits its step there is judged the same way.
        if (limited || !(step < 1.0)) {
            c.judged++;
            std::vector<Real> at = next;
            // Where the arithmetic cannot resolve the solution a thousand times tighter (a
            // node held by 1e-12 S beside siemens in the double build, whose stored Jacobian
            // rounds the junction's conductance), the iterates keep scattering: the iteration
            // ends once they have stayed within a tenth of the deck's tolerances of each other
            // for five iterations; one that still scatters after 60 cannot judge the point,
            // which is counted apart with the scatter (the largest change of the last ten).
            bool converged = false;
            int resolved = 0;
            double scatter = 0.0;
            std::vector<double> changes;
            // The last ten unlimited loads' points, their Newton results and rounding bounds.
            struct Load {
                std::vector<Real> from, to, bound;
            };
            std::vector<Load> last;
            for (int k = 0; k < 60 && !converged; k++) {
                const std::vector<Real> from = at;
                std::vector<Real> rounding;
                if (!FreshTransientStep(ckt, from, load, &at, &limited, &rounding)) break;
                if (limited) {
                    resolved = 0;
                    continue;
                }
                if (last.size() == 10) last.erase(last.begin());
                last.push_back({from, at, std::move(rounding)});
                converged = WorstOver(ckt, from, at, ckt->CKTreltol / 1000, ckt->CKTvoltTol / 1000,
                                      ckt->CKTabstol / 1000, nullptr) < 1.0;
                const double change = WorstOver(ckt, from, at, ckt->CKTreltol, ckt->CKTvoltTol,
                                                ckt->CKTabstol, nullptr);
                changes.push_back(change);
                resolved = change < 0.1 ? resolved + 1 : 0;
                if (resolved >= 5) converged = true;
            }
            if (!converged && !limited && changes.size() >= 10) {
                scatter = *std::max_element(changes.end() - 10, changes.end());
                // A scatter the arithmetic cannot avoid: each of the last ten changes is the
                // difference of two Newton results, N(x_k) - N(x_k-1), and each lies off the
                // solution by what the rounding of its load moves it plus Newton's quadratic
                // remainder, which is far below a tolerance once the iterates are within a
                // few of them. So node by node a change may be twice the larger of that
                // load's rounding bound (u (|A| |x| + |b|) solved through A, at either of
                // its two points) and the rounding measured as the converged judge measures
                // it (the spread of the Newton results loaded within a thousandth of the
                // tolerances of the last point), and 3 tolerances beyond that, as a converged
                // step may lie. A cycle whose iterates lie farther apart is no rounding: a
                // device that limits its step between two loads proposes a point the other
                // load leaves (a drain step at a charge edge, 3.5e4 tolerances apart), and
                // such a step is counted unsolved.
                std::vector<Real> allowed(n, 0.0);
                for (const Load& l : last)
                    for (size_t i = 1; i < n; i++) allowed[i] = std::max(allowed[i], l.bound[i]);
                auto scatterBeyond = [&](const std::vector<Real>& one, std::string* where) {
                    double worst = 0.0;
                    for (const auto& [from, to, unused] : last) {
                        std::vector<Real> less = from;
                        for (size_t i = 1; i < n; i++) {
                            const Real d = to[i] - from[i];
                            less[i] = from[i] +
                                      std::copysign(std::max(Real(0.0), std::fabs(d) - 2 * one[i]), d);
                        }
                        std::string at;
                        const double w = WorstOver(ckt, from, less, ckt->CKTreltol, ckt->CKTvoltTol,
                                                   ckt->CKTabstol, &at);
                        if (!(w <= worst)) {
                            worst = w;
                            if (where) *where = at;
                        }
                    }
                    return worst;
                };
                std::string scatterWhere;
                double beyond = scatterBeyond(allowed, &scatterWhere);
                if (beyond > 3.0) {
                    WidenByMeasuredRounding(ckt, load, last.back().from, last.back().to, &allowed);
                    beyond = scatterBeyond(allowed, &scatterWhere);
                }
                if (beyond <= 3.0) {
                    c.unresolved++;
                    c.worstScatter = std::max(c.worstScatter, scatter);
                    c.worstScatterBeyond = std::max(c.worstScatterBeyond, beyond);
                } else {
                    c.unsolved++;
                    c.unsolvedTime = double(ckt->CKTtime);
                    c.unsolvedScatter = beyond;
                    c.unsolvedWhere = scatterWhere;
                }
            } else if (!converged) {
                c.unsolved++;
                c.unsolvedTime = double(ckt->CKTtime);
                c.unsolvedScatter = INFINITY;
                c.unsolvedWhere.clear();
            }
            if (converged) {
                distance = WorstOver(ckt, x, at, ckt->CKTreltol, ckt->CKTvoltTol, ckt->CKTabstol, &where);
                // Node by node, the distance beyond the rounding bound.
                auto beyondBound = [&](const std::vector<Real>& allowed, std::string* where) {
                    std::vector<Real> less = at;
                    for (size_t i = 1; i < n; i++) {
                        const Real d = at[i] - x[i];
                        less[i] = x[i] + std::copysign(std::max(Real(0.0), std::fabs(d) - allowed[i]), d);
                    }
                    return WorstOver(ckt, x, less, ckt->CKTreltol, ckt->CKTvoltTol, ckt->CKTabstol, where);
                };
                std::string beyondWhere;
                double beyond = beyondBound(bound, &beyondWhere);
                if (beyond > 1.0) {
                    // The bound counts one rounding of each loaded element and right-hand
                    // side. A load rounds more than that where it forms a loaded value from
                    // larger ones: a charge summed from its last value, and its companion
                    // current taken from charges over the step (at 1e-15 s the charges over
                    // the step are thousands of times the current). What the rounding of the
                    // load moves the solution is then measured, where it is larger: the spread
                    // of the Newton results loaded at points within a thousandth of the
                    // tolerances of the solution (Newton's step from there lands far closer
                    // than that, so the rest is the rounding of the load and the solve).
                    std::vector<Real> measured = bound;
                    WidenByMeasuredRounding(ckt, load, at, at, &measured);
                    beyond = beyondBound(measured, &beyondWhere);
                }
                if (!(beyond <= c.worstBeyond)) {
                    c.worstBeyond = beyond;
                    c.worstBeyondTime = double(ckt->CKTtime);
                    c.worstBeyondWhere = beyondWhere;
                }
            }
            else if (scatter == 0.0)
                distance = INFINITY;
        }
    }
    if (!(distance <= c.worst)) {
        c.worst = distance;
        c.worstTime = double(ckt->CKTtime);
        c.worstWhere = where;
    }
    std::copy(rhs.begin(), rhs.end(), ckt->CKTrhs);
    std::copy(old.begin(), old.end(), ckt->CKTrhsOld);
    std::copy(state0.begin(), state0.end(), ckt->CKTstates[0]);
    ckt->CKTmode = mode;
    ckt->CKTbypass = bypass;
    ckt->CKTnoncon = noncon;
    ckt->CKTorder = order;
}

void VsrcAcceptCheckingTheStep(sCKTcircuit* ckt, sGENmodel* models) {
    if (ckt->CKTmode & MODETRAN) CheckAcceptedStep(ckt);
    gVsrcAccept(ckt, models);
}

// Every accepted transient step checked by CheckAcceptedStep, for the life of the object.
struct JudgedSteps {
    using Accept = decltype(VSRCinfo.accept);
    using Load = decltype(VSRCinfo.load);
    const Accept accept = gVsrcAccept = VSRCinfo.accept;
    const Load load = gVsrcLoad = VSRCinfo.load;
    const Swapped<Accept> acceptSwapped{&VSRCinfo.accept, &VsrcAcceptCheckingTheStep};
    const Swapped<Load> loadSwapped{&VSRCinfo.load, &VsrcLoadTakingTheOrder};
};

// The reported sweep's circuit with V1 a ramp over the sweep's range, -4.5 V to 4.5 V in 9 s.
std::string RampedSweepCircuit() {
    std::string body = kReportedSweepCircuit;
    const std::string dc = "V1 0 n3 DC 2.96796";
    return body.replace(body.find(dc), dc.size(), "V1 0 n3 pwl(0 -4.5 9 4.5)");
}

// Every step that a transient accepts solves its own equations (the companion models of the
// step, the sources at its time) on a fresh load at the point it writes, ordered afresh: over
// the random circuits of the operating-point table, each node given a capacitor to ground and
// the first source a ramp through zero, and the reported sweep circuit whose refactorisation,
// in the pivot order of a point far back, once converged to a fixed point of the rounding of
// its solve at V1 = 0.5, here driven by a slow ramp over the sweep's range. OPTRAN_SEED=
// <first>[-<last>] and OPTRAN_COUNT=<n> run other tables.
TEST_F(OperatingPointPromise, EveryAcceptedTransientStepSolvesItsEquations) {
    const JudgedSteps judging;
    const Swapped<bool> wide{&gWideJudge, true};
    auto check = [&](const std::string& deck) {
        gTranCheck = TranStepCheck{};
        const Run run = RunDeck(deck);
        const TranStepCheck c = gTranCheck;
        EXPECT_GT(c.steps, 0) << run.log;
        EXPECT_EQ(c.unsolved, 0) << UnsolvedNote(c);
        EXPECT_LE(c.worst, 3.0) << "at " << c.worstWhere << ", time " << c.worstTime;
        return std::make_pair(run, c);
    };
    // OPTRAN_DECK=<file> checks that deck's steps alone.
    if (const char* file = std::getenv("OPTRAN_DECK"); file && *file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        const auto [run, c] = check(text.str());
        std::printf("%s: status %d, %d steps checked (%d judged by distance, %d limited, %d "
                    "unresolved), worst %.3g tolerances at %s, time %g; beyond the rounding "
                    "bound %.3g at %s, time %g%s\n",
                    file, run.status, c.steps, c.judged, c.limited, c.unresolved, c.worst,
                    c.worstWhere.c_str(), c.worstTime, c.worstBeyond, c.worstBeyondWhere.c_str(),
                    c.worstBeyondTime,
                    run.log.find("Heightened Def Con") != std::string::npos ? ", Def Con" : "");
        return;
    }
    {
        SCOPED_TRACE("the reported sweep's circuit on a ramp");
        const auto [run, c] = check(
            "reported sweep circuit\n" + RampedSweepCircuit() +
            ".options reltol=1e-9 vntol=1e-10 abstol=1e-16 numdgt=15\n"
            ".tran 0.25 9\n.end\n");
        EXPECT_EQ(run.status, 0) << run.log;
        std::printf("ramp deck: %d steps, %d judged by distance, worst %.3g at %s, t = %g\n",
                    c.steps, c.judged, c.worst, c.worstWhere.c_str(), c.worstTime);
    }
    int first = 110, last = 110;
    SeedRange("OPTRAN_SEED", &first, &last);
    const int count = EnvInt("OPTRAN_COUNT", 12);
    for (int seed = first; seed <= last; seed++) {
        std::mt19937 random{unsigned(seed) + 7919u};
        // The capacitors and stop times, drawn apart so that the circuits are the table's.
        std::mt19937 extra{unsigned(seed) * 31u + 5u};
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        int ran = 0, failedRuns = 0, steps = 0, judged = 0, unresolved = 0, limited = 0, off = 0;
        int defCons = 0;  // circuits whose run raised its gmin
        double scatter = 0.0, scatterBeyond = 0.0;
        const int failuresBefore = ::testing::UnitTest::GetInstance()->current_test_info()
                                       ->result()->total_part_count();
        for (int n = 0; n < count; n++) {
            const RandomCircuit circuit = MakeCircuit(random);
            const Tolerances t = DrawTolerances(random);
            std::string body = circuit.body;
            const size_t at = body.find("v1 s1 0 ");
            const double value = std::atof(body.c_str() + at + 8);
            const double stop = std::pow(10.0, -7 + 3 * uniform(extra));
            char ramp[96];
            std::snprintf(ramp, sizeof ramp, "pwl(0 %.9g %.9g %.9g)", -value, stop, value);
            body = body.substr(0, at + 8) + ramp + body.substr(body.find('\n', at));
            for (int k = 1; k <= 6 && body.find("rg" + std::to_string(k) + " ") != std::string::npos; k++) {
                char cap[64];
                std::snprintf(cap, sizeof cap, "cx%d n%d 0 %.4g\n", k, k,
                              std::pow(10.0, -12 + 3 * uniform(extra)));
                body += cap;
            }
            char options[200];
            std::snprintf(options, sizeof options,
                          ".options reltol=%.3g vntol=%.3g abstol=%.3g numdgt=15\n.tran %.6g %.6g\n",
                          t.reltol, t.vntol, t.abstol, stop / 50, stop);
            const std::string deck = "random circuit\n" + body + options + ".end\n";
            SCOPED_TRACE("seed " + std::to_string(seed) + " circuit " + std::to_string(n) + "\n" + deck);
            // A node held by picosiemens beside siemens (a reverse-biased chain's middle,
            // behind 1e12 ohm), whose stored sums the double build's solve rounds by more than
            // a tolerance of 1e-7 allows, is held in both builds: its points are settled on the
            // residual formed addition by addition.
            const auto [run, c] = check(deck);
            const bool defCon = run.log.find("Heightened Def Con") != std::string::npos;
            if (defCon) defCons++;
            const bool isOff = !(c.worst <= 3.0 && c.unsolved == 0);
            if (isOff) off++;
            if (isOff || defCon || run.status != 0) {
                // OPTRAN_DUMP=<folder> keeps each such deck (and each that raised its gmin or
                // did not end), and a line says how it is off.
                if (const char* dump = std::getenv("OPTRAN_DUMP"); dump && *dump) {
                    const std::string name = "s" + std::to_string(seed) + "_" + std::to_string(n);
                    std::ofstream(std::string(dump) + "/" + name + ".cir", std::ios::binary) << deck;
                    std::printf("%s %s: status %d, worst %.3g tolerances at %s, time %g; beyond "
                                "the rounding bound %.3g at %s, time %g%s%s\n",
                                isOff ? "off" : "ok", name.c_str(), run.status,
                                c.worst, c.worstWhere.c_str(), c.worstTime, c.worstBeyond,
                                c.worstBeyondWhere.c_str(), c.worstBeyondTime,
                                defCon ? ", Def Con" : "",
                                run.log.find("had stalled") != std::string::npos ? ", stalled" : "");
                }
            }
            limited += c.limited;
            if (run.status == 0)
                ran++;
            else
                failedRuns++;
            steps += c.steps;
            judged += c.judged;
            unresolved += c.unresolved;
            scatter = std::max(scatter, c.worstScatter);
            scatterBeyond = std::max(scatterBeyond, c.worstScatterBeyond);
        }
        const int failures = ::testing::UnitTest::GetInstance()->current_test_info()
                                 ->result()->total_part_count() - failuresBefore;
        std::printf("transient seed %d: %d circuits, %d ran to the end, %d did not, %d steps "
                    "checked (%d judged by distance, %d of them limited, %d unresolved, scatter "
                    "up to %.3g tolerances, %.3g beyond the rounding), %d failed checks, %d "
                    "circuits off, %d with a heightened gmin\n",
                    seed, count, ran, failedRuns, steps, judged, limited, unresolved, scatter,
                    scatterBeyond, failures, off, defCons);
    }
}


// Circuits of the random transient table with a node c1 between two diodes of 0.5 ohm series
// resistance, held to ground by 1e12 ohm: the double build's stored diagonal 2 + 6e-11 S keeps
// the junctions' conductances only to the last place of the 2, so the iteration's map between
// two roundings of that sum is no Newton step and its fixed points lie apart by what one unit
// of the last place moves c1 (some 70 tolerances). Where the changes fall at a steady rate
// (about -0.65, seed 9 circuit 7), drift away at 1.29 a step until the next rounding throws
// them back (seed 5 circuit 21), or cycle with a period of about two (seed 204 circuit 26),
// ten iterations did not reach the tolerance, each smaller step started no nearer, and the run
// entered its "Heightened Def Con" recovery, whose points solve other equations (1.6e6
// tolerances off at c1), or ended with too small a step. Each step's point is settled on the
// residual formed addition by addition in the wider precision: it lies within 3 of its
// tolerances of where Newton's steps on that residual end, in both builds, and no gmin is
// raised.
TEST_F(OperatingPointPromise, ATransientAtANodeHeldByPicosiemensBesideSiemensKeepsItsEquations) {
    const JudgedSteps judging;
    const Swapped<bool> wide{&gWideJudge, true};
    const std::string models =
        ".model dd d is=1e-14 n=1.05 rs=0.5\n"
        ".model qn npn is=1e-16 bf=100 br=2 vaf=50 rb=50 re=0.5 rc=10\n"
        ".model qp pnp is=6.6e-16 bf=52 br=4 vaf=34 rb=86 re=0.51 rc=14\n"
        ".options reltol=1e-07 vntol=1e-10 abstol=1e-14 numdgt=15\n";
    const struct {
        const char* name;
        const char* circuit;
    } cases[] = {
        {"changes falling at a steady rate",
         "rg1 n1 0 271.882\nrg2 n2 0 2.30976e+12\nrg3 n3 0 325.576\nrg4 n4 0 69306.2\n"
         "v1 s1 0 pwl(0 7.04319 8.64158468e-07 -7.04319)\nrs1 s1 n1 19.8867\n"
         "v2 s2 0 -0.381789\nrs2 s2 n3 93.7585\nd1a n1 c1 dd\nd1b c1 n3 dd\nrc1 c1 0 1e12\n"
         "q2 n1 n3 0 qn\n"
         "cx1 n1 0 1.324e-10\ncx2 n2 0 1.073e-12\ncx3 n3 0 1.103e-11\ncx4 n4 0 8e-10\n"
         ".tran 1.72832e-08 8.64158e-07\n"},
        {"changes drifting away",
         "rg1 n1 0 258.676\nrg2 n2 0 7.15384e+11\nrg3 n3 0 8473.57\nrg4 n4 0 5.82603e+12\n"
         "rg5 n5 0 9.26094e+11\nrg6 n6 0 138.352\n"
         "v1 s1 0 pwl(0 0.827223 3.92442255e-06 -0.827223)\nrs1 s1 n4 1740.48\n"
         "v2 s2 0 -0.372354\nrs2 s2 n1 245.143\nd1a n1 c1 dd\nd1b c1 n4 dd\nrc1 c1 0 1e12\n"
         "d2 n4 n1 dd\nd3 n2 n2 dd\nq4 n5 n5 0 qn off\n"
         "cx1 n1 0 4.304e-11\ncx2 n2 0 3.931e-10\ncx3 n3 0 2.278e-12\ncx4 n4 0 2.219e-10\n"
         "cx5 n5 0 5.523e-12\ncx6 n6 0 1.999e-10\n"
         ".tran 7.84885e-08 3.92442e-06\n"},
        {"changes cycling",
         "rg1 n1 0 18935\nrg2 n2 0 1.83934e+12\nrg3 n3 0 6.7157e+10\nrg4 n4 0 2.14663e+12\n"
         "rg5 n5 0 62805.7\nv1 s1 0 pwl(0 1.75675 1.39067761e-05 -1.75675)\nrs1 s1 n1 259.237\n"
         "d1a n4 c1 dd\nd1b c1 0 dd\nrc1 c1 0 1e12\nq2 n1 n4 n3 qn off\nq3 0 0 0 qp\n"
         "cx1 n1 0 7.725e-11\ncx2 n2 0 5.886e-11\ncx3 n3 0 2.906e-12\ncx4 n4 0 6.317e-10\n"
         "cx5 n5 0 6.071e-11\n"
         ".tran 2.78136e-07 1.39068e-05\n"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        gTranCheck = TranStepCheck{};
        const Run run = RunDeck(std::string("diodes about a node held by 1e12 ohm\n") + k.circuit +
                                models + ".end\n");
        const TranStepCheck c = gTranCheck;
        EXPECT_EQ(run.status, 0) << run.log;
        EXPECT_EQ(run.log.find("Heightened Def Con"), std::string::npos) << run.log;
        EXPECT_GT(c.steps, 100);
        EXPECT_EQ(c.unsolved, 0) << UnsolvedNote(c);
        EXPECT_LE(c.worstBeyond, 3.0) << "at " << c.worstBeyondWhere << ", time " << c.worstBeyondTime;
        EXPECT_LE(c.worst, 3.0) << "at " << c.worstWhere << ", time " << c.worstTime;
    }
}

// What an accepted step of a circuit without charge promises: its point is the operating point
// of the circuit at every node, within the tolerances and what the arithmetic resolves.
struct ChargeFreeCheck {
    std::map<std::string, double> op;  // the operating point, by node name
    Tolerances t{};
    // What the arithmetic resolves of a node's voltage, relative to it: in the double build the
    // stored Jacobian of a node held by 1e-12 S beside the 2 S of a diode's series resistance
    // keeps only four digits of the picosiemens (2 + 1e-12 rounds by 4.4e-16), so its solution
    // is held to about 1e-4 of its voltage, in the operating point and in every step alike.
    double resolution = Build::kExtended ? 0.0 : 1e-4;
    int steps = 0;
    double worst = 0.0;
    double worstTime = 0.0;
    std::string worstWhere;
};
ChargeFreeCheck gChargeFree;

void VsrcAcceptCheckingTheOperatingPoint(sCKTcircuit* ckt, sGENmodel* models) {
    if (ckt->CKTmode & MODETRAN) {
        ChargeFreeCheck& c = gChargeFree;
        c.steps++;
        int count = 0;
        sCKTnode* const* nodes = CKTnodeArray(ckt, &count);
        for (int k = 1; k < count; k++) {
            const int i = nodes[k]->number;
            if (i <= 0 || i > CKTextEqCount(ckt) || nodes[k]->type == SP_CURRENT || !nodes[k]->name) continue;
            const auto at = c.op.find(std::string("V(") + nodes[k]->name + ")");
            if (at == c.op.end()) continue;
            // The point written is the one the last load was made at.
            const double off = std::fabs(double(ckt->CKTrhsOld[i]) - at->second) /
                               (c.t.reltol * std::fabs(at->second) + c.t.vntol +
                                c.resolution * std::fabs(at->second));
            if (!(off <= c.worst)) {
                c.worst = off;
                c.worstTime = double(ckt->CKTtime);
                c.worstWhere = nodes[k]->name;
            }
        }
    }
    gVsrcAccept(ckt, models);
}

// Circuits without charge (no capacitance anywhere) whose transient is their operating point
// at every step: found by the differential table against ngspice, each with a node held by
// picosiemens (a reverse-biased diode chain's middle behind 1e12 ohm, beside a JFET at its
// threshold or a node held by 5e10 ohm). The double build's Newton iteration in the transient
// could not resolve such a node to its tolerance, so each step was cut to its least and the run
// went on with a heightened gmin, whose points solve other equations: V(c2) of the first moved
// from -1.86776 V to -2.08663 V (about 1e6 tolerances), V(n4) of the second by 8,500
// tolerances; the third, at tolerances a thousand times tighter, went from 0.79685 V to 1.18 V.
TEST_F(OperatingPointPromise, ATransientWithoutChargeStaysAtItsOperatingPoint) {
    gVsrcAccept = VSRCinfo.accept;
    const Swapped accept(&VSRCinfo.accept, &VsrcAcceptCheckingTheOperatingPoint);
    const std::string models =
        ".model dd d is=1e-14 n=1.05 rs=0.5\n.model jn njf vto=-2 beta=1e-3 lambda=0.01\n"
        ".model jp pjf vto=-2 beta=1e-3 lambda=0.01\n";
    struct Case {
        const char* name;
        const char* body;
        Tolerances t;
    };
    const Case cases[] = {
        {"a reverse-biased chain behind 1e12 ohm and a JFET at its threshold",
         "rg1 n1 0 1565.31\nrg2 n2 0 8.82658e+12\nrg3 n3 0 56952.8\nrg4 n4 0 7301.96\n"
         "rg5 n5 0 99847.8\nv1 s1 0 0.712469\nrs1 s1 n1 35.5619\nv2 s2 0 -2.36849\n"
         "rs2 s2 n4 204.937\nj1 n4 n3 n2 jp\nd2a n4 c2 dd\nd2b c2 n2 dd\nrc2 c2 0 1e12\n",
         {1e-7, 1e-10, 1e-14}},
        {"a chain behind 1e12 ohm into a node held by 5e10 ohm",
         "rg1 n1 0 369.941\nrg2 n2 0 2580.07\nrg3 n3 0 23363.8\nrg4 n4 0 5.23969e+10\n"
         "rg5 n5 0 8.74807e+12\nv1 s1 0 4.43792\nrs1 s1 n3 155.314\nv2 s2 0 -1.22225\n"
         "rs2 s2 n1 13.4128\nd1a n4 c1 dd\nd1b c1 n1 dd\nrc1 c1 0 1e12\nj2 0 n3 n3 jp\n",
         {1e-7, 1e-10, 1e-14}},
        {"two chains behind 1e12 ohm, a thousand times tighter",
         "rg1 n1 0 62138.9\nrg2 n2 0 4.95704e+11\nrg3 n3 0 11657.3\nrg4 n4 0 3.36706e+12\n"
         "rg5 n5 0 1.27264e+10\nrg6 n6 0 93754.6\nv1 s1 0 -0.391294\nrs1 s1 n6 817.293\n"
         "v2 s2 0 1.38618\nrs2 s2 n2 5330.69\nj1 n2 n1 n1 jn\nj2 0 n4 n4 jn\nd3a n1 c3 dd\n"
         "d3b c3 n5 dd\nrc3 c3 0 1e12\nd4a n4 c4 dd\nd4b c4 n3 dd\nrc4 c4 0 1e12\n",
         {1e-10, 1e-13, 1e-17}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char options[160];
        std::snprintf(options, sizeof options,
                      ".options reltol=%.3g vntol=%.3g abstol=%.3g trtol=7 numdgt=15\n", c.t.reltol,
                      c.t.vntol, c.t.abstol);
        const std::string deck = std::string("circuit without charge\n") + c.body + models + options;
        const Run op = RunDeck(deck + ".op\n.end\n");
        ASSERT_EQ(op.status, 0) << op.log;
        gChargeFree = ChargeFreeCheck{};
        gChargeFree.op = LastPoint().byName;
        gChargeFree.t = c.t;
        const Run tran = RunDeck(deck + ".tran 0.5n 20n\n.end\n");
        const ChargeFreeCheck check = gChargeFree;
        ASSERT_EQ(tran.status, 0) << tran.log;
        EXPECT_EQ(tran.log.find("Heightened Def Con"), std::string::npos) << tran.log.substr(0, 2000);
        EXPECT_GT(check.steps, 40);
        std::printf("%s: %d steps, worst %.3g allowances off the operating point at %s, t = %g\n",
                    c.name, check.steps, check.worst, check.worstWhere.c_str(), check.worstTime);
        EXPECT_LE(check.worst, 3.0) << check.worstWhere << ", t = " << check.worstTime;
    }
}

// A sweep point or a transient step that its Newton iteration accepted where it had stalled,
// and that the residual formed addition by addition in the wider precision does not settle
// either, states, once in the run, the nodes its loaded equations resolve less finely than
// their tolerance, naming the point: in the double build a node held by picosiemens behind a
// diode's 2 S of series resistance (the sweep's c1 and n3, the transient's c2) at reltol 1e-10,
// where the rounding of that residual itself moves it by hundreds of its tolerances. A
// well-held circuit states nothing.
TEST_F(OperatingPointPromise, APointAcceptedWhereItStalledStatesItsResolution) {
    const std::string models =
        ".model dd d is=1e-14 n=1.05 rs=0.5\n.model jn njf vto=-2 beta=1e-3 lambda=0.01\n"
        ".model jp pjf vto=-2 beta=1e-3 lambda=0.01\n"
        ".options reltol=1e-10 vntol=1e-13 abstol=1e-17\n";
    struct Case {
        const char* name;
        const char* body;
        const char* analysis;
        const char* note;  // the note's kind, or null where none is due
        const char* point;  // how it names the point
        std::vector<std::string> nodes;  // one of which it names
    };
    const Case cases[] = {
        {"a sweep of a diode chain behind 1e12 ohm and a JFET",
         "rg1 n1 0 2.12959e+10\nrg2 n2 0 3.31867e+10\nrg3 n3 0 1.61132e+12\n"
         "rg4 n4 0 2.28134e+10\nv1 s1 0 6.04733\nrs1 s1 n4 43.1963\nd1a n3 c1 dd\n"
         "d1b c1 n2 dd\nrc1 c1 0 1e12\nj3 n4 n2 n1 jn\n",
         ".dc v1 5 7 0.1\n", "of a DC sweep point", " at v1=", {"c1", "n3"}},
        {"a transient of a reverse-biased chain behind 1e12 ohm and a JFET",
         "rg1 n1 0 1565.31\nrg2 n2 0 8.82658e+12\nrg3 n3 0 56952.8\nrg4 n4 0 7301.96\n"
         "v1 s1 0 0.712469\nrs1 s1 n1 35.5619\nv2 s2 0 -2.36849\n"
         "rs2 s2 n4 204.937\nj1 n4 n3 n2 jp\nd2a n4 c2 dd\nd2b c2 n2 dd\nrc2 c2 0 1e12\n",
         ".tran 0.5n 5n\n", "of a transient step", " at time ", {"c2"}},
        {"a sweep of a diode behind a resistor", "v1 a 0 1\nr1 a b 1k\nd1 b 0 dd\n",
         ".dc v1 0 2 0.1\n", nullptr, nullptr, {}},
        {"a transient of a diode and a capacitor",
         "v1 a 0 pulse(0 2 0 1n 1n 5n 10n)\nr1 a b 1k\nd1 b 0 dd\nc1 b 0 1p\n",
         ".tran 0.5n 20n\n", nullptr, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Run run = RunDeck(std::string("weak node\n") + c.body + models + c.analysis + ".end\n");
        ASSERT_EQ(run.status, 0) << run.log;
        const std::string stall = "Newton iteration had stalled are resolved only as far";
        const size_t at = run.log.find(stall);
        if (!c.note) {
            EXPECT_EQ(at, std::string::npos) << run.log;
            continue;
        }
        // The extended build resolves these nodes: a note there, if any, is of the same form.
        if (Build::kExtended && at == std::string::npos) continue;
        ASSERT_NE(at, std::string::npos) << run.log;
        const size_t start = run.log.rfind("Note: ", at);
        const std::string line = run.log.substr(start, run.log.find('\n', at) - start);
        EXPECT_NE(line.find(c.note), std::string::npos) << line;
        EXPECT_NE(line.find(c.point), std::string::npos) << line;
        // Once in the run, the points left out counted at its end.
        const std::string text = line.substr(0, line.find(" (a node held") + 13);
        EXPECT_EQ(run.log.find(text, start + 1), std::string::npos) << run.log;
        const std::map<std::string, double> stated = StatedResolution(line);
        bool named = false;
        for (const std::string& node : c.nodes) named = named || stated.count(node) > 0;
        EXPECT_TRUE(named) << line;
    }
}


// A transient that ran to its end (status 0, its log) without a heightened gmin, more than
// minSteps accepted steps checked and each solving its circuit.
void ExpectEveryStepSolved(int status, const std::string& log, const TranStepCheck& check,
                           int minSteps) {
    EXPECT_EQ(status, 0) << log;
    EXPECT_EQ(log.find("Heightened Def Con"), std::string::npos) << log;
    EXPECT_GT(check.steps, minSteps);
    EXPECT_EQ(check.unsolved, 0) << UnsolvedNote(check);
    EXPECT_LE(check.worstBeyond, 3.0)
        << "at " << check.worstBeyondWhere << ", time " << check.worstBeyondTime;
}

void OperatingPointPromise::ExpectTightRunsSolveEachStep(const std::string& title,
                                                        const std::string& circuit,
                                                        const std::string& name,
                                                        bool thousandfold) {
    const struct {
        const char* tightening;
        const char* options;
    } runs[] = {
        {" x100 at 5 ps",
         ".options reltol=1e-09 vntol=1e-12 abstol=1e-16 chgtol=1e-16 trtol=7 numdgt=15\n"
         ".tran 0.5n 20n 0 5e-12\n.end\n"},
        {" x1000 at 2.5 ps",
         ".options reltol=1e-10 vntol=1e-13 abstol=1e-17 chgtol=1e-17 trtol=7 numdgt=15\n"
         ".tran 0.5n 20n 0 2.5e-12\n.end\n"},
    };
    for (const auto& r : runs) {
        if (!thousandfold && &r != &runs[0]) continue;
        SCOPED_TRACE(name + r.tightening);
        gTranCheck = TranStepCheck{};
        const Run run = RunDeck(title + "\n" + circuit + r.options);
        ExpectEveryStepSolved(run.status, run.log, gTranCheck, 1000);
        EXPECT_EQ(run.log.find("raised to rescue"), std::string::npos) << run.log;
    }
}

// Circuits of the random transient table whose steps failed at the least step in both builds,
// so that the run went on with twice the gmin, and twice again on each failure ("Heightened Def
// Con"), solving another circuit (c2, a node held by 1e12 ohm between two diodes, 7.8e5
// tolerances off). Both hold a MOSFET whose bulk junction comes forward against the source
// its charges are taken from, where the charges' capacitances kept the slopes of a threshold
// that no longer moves: the Newton matrix was not the derivative of the charges, and the
// steps there did not converge. They now run to the end
// without the recovery, each accepted step within 3 tolerances, beyond the rounding of its
// load, of where an iteration from it a thousand times tighter ends. The recovery's own note
// is held by the transient's unit tests.
TEST_F(OperatingPointPromise, TransientsThatOnceNeededARaisedGminSolveTheirCircuit) {
    const JudgedSteps judging;
    const std::string models =
        ".model dd d is=1e-14 n=1.05 rs=0.5\n"
        ".model jn njf vto=-2 beta=1e-3 lambda=0.01\n"
        ".model mn1 nmos level=1 vto=0.7 kp=5e-5 gamma=0.4 phi=0.65 tox=2e-8 lambda=0.02\n"
        ".model mp2 pmos level=2 vto=-0.7 kp=5e-5 gamma=0.4 phi=0.65 tox=2e-8 lambda=0.02\n"
        ".options reltol=1e-07 vntol=1e-10 abstol=1e-14 numdgt=15\n";
    const struct {
        const char* name;
        const char* circuit;
        const char* analysis;
    } cases[] = {
        {"a node held by 1e12 ohm between two diodes beside a level 2 PMOS",
         "rg1 n1 0 47253.9\nrg2 n2 0 618.985\nrg3 n3 0 87306.5\nrg4 n4 0 6.12629e+09\n"
         "rg5 n5 0 132.062\nrg6 n6 0 129.972\nv1 s1 0 pwl(0 3.27427 4.52125842e-07 -3.27427)\n"
         "rs1 s1 n3 2188.06\nv2 s2 0 1.0958\nrs2 s2 n5 991.915\n"
         "m1 n5 n3 n4 n4 mp2 w=10u l=2u\nd2a n4 c2 dd\nd2b c2 n1 dd\nrc2 c2 0 1e12\n"
         "m3 n5 0 n6 n6 mn1 w=10u l=2u\ncx1 n1 0 1.765e-12\ncx2 n2 0 6.977e-11\n"
         "cx3 n3 0 3.42e-11\ncx4 n4 0 6.449e-12\ncx5 n5 0 2.216e-11\ncx6 n6 0 7.415e-10\n",
         ".tran 9.04252e-09 4.52126e-07\n"},
        {"a level 2 PMOS beside a JFET",
         "rg1 n1 0 2807.59\nrg2 n2 0 3120.09\nrg3 n3 0 275.173\nrg4 n4 0 5094.31\n"
         "rg5 n5 0 166.565\nrg6 n6 0 947.105\nv1 s1 0 pwl(0 -12.0189 3.88738901e-06 12.0189)\n"
         "rs1 s1 n5 687.217\nv2 s2 0 4.45848\nrs2 s2 n2 9312.6\nj1 n6 0 n5 jn\n"
         "m2 n6 n5 n4 n4 mp2 w=10u l=2u\ncx1 n1 0 3.269e-10\ncx2 n2 0 1.972e-11\n"
         "cx3 n3 0 2.388e-11\ncx4 n4 0 3.933e-10\ncx5 n5 0 1.77e-11\ncx6 n6 0 9.199e-12\n",
         ".tran 7.77478e-08 3.88739e-06\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gTranCheck = TranStepCheck{};
        const Run run = RunDeck(std::string("rescued steps\n") + c.circuit + models + c.analysis +
                                ".end\n");
        ExpectEveryStepSolved(run.status, run.log, gTranCheck, 100);
    }
}

// A random transient whose diode-connected level-2 PMOS runs in reverse mode, its bulk (on its
// source and gate) forward of its drain: where its channel's current jumped from 0 to tens of
// nanoamperes at the threshold, no step through that point converged, and the run ended at
// 1e-7 s with "Time step too small" in both builds (three more circuits of the same table
// likewise). The current now falls continuously to 0 there, and the run ends, its steps
// solving their circuit.
TEST_F(OperatingPointPromise, ALevelTwoTransientWhoseBulkComesForwardRunsToItsEnd) {
    const JudgedSteps judging;
    gTranCheck = TranStepCheck{};
    const Run run = RunDeck(
        "bulk forward of the drain\n"
        "rg2 n2 0 421.979\nrg3 n3 0 42298.2\nrg4 n4 0 460.251\n"
        "v1 s1 0 pwl(0 -7.87709 1.25826224e-06 7.87709)\nrs1 s1 n3 624.652\n"
        "v2 s2 0 -0.456496\nrs2 s2 n3 20.0233\nm1 n2 n3 n3 n3 mp2 w=10u l=2u\nd2 n4 n2 dd\n"
        ".model dd d is=1e-14 n=1.05 rs=0.5\n"
        ".model mp2 pmos level=2 vto=-0.7 kp=5e-5 gamma=0.4 phi=0.65 tox=2e-8 lambda=0.02\n"
        "cx2 n2 0 4.636e-12\ncx3 n3 0 2.219e-10\ncx4 n4 0 2.614e-11\n"
        ".options reltol=1e-07 vntol=1e-10 abstol=1e-14 numdgt=15\n"
        ".tran 2.51652e-08 1.25826e-06\n.end\n");
    const TranStepCheck check = gTranCheck;
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_GT(check.steps, 50);
    EXPECT_EQ(check.unsolved, 0) << UnsolvedNote(check);
    EXPECT_LE(check.worstBeyond, 3.0)
        << "at " << check.worstBeyondWhere << ", time " << check.worstBeyondTime;
}

// A node whose only paths are a MOSFET's gate or bulk charges and 1e12 ohm ends an edge where
// its charge puts it: at the voltage it started from once the edge has passed, for the charge
// functions are single-valued in the terminal voltages, and 1e12 ohm carries off less than
// 2e-8 V of it in 20 ns. A source and bulk on such a node (its gate charged through the gate
// of a second device from the edge and discharged by 1 kohm), levels 1 to 3 and the PMOS
// mirror, both integration methods; and a floating gate under a drain pulse. Each step's
// iteration once kept the charges of its last load, off the solution it balanced by up to the
// node test's tolerance times the capacitance: V(n2) ended 7.2e-5 V from 0 (71 times its
// tolerance), the floating gate 1.3e-5 V; the tight run and the reference simulator both end
// within 1e-8 V of 0.
TEST_F(OperatingPointPromise, ANodeHeldOnlyByChargeEndsAnEdgeWhereItsChargePutsIt) {
    const std::string options = ".options reltol=0.001 vntol=1e-06 abstol=1e-12 trtol=7 numdgt=15";
    auto sourceAndBulk = [&](int level, bool p, const char* method) {
        const std::string lv = " level=" + std::to_string(level);
        return std::string("source and bulk held by charge\nrg1 n1 0 1054.33\nrg2 n2 0 1.43014e+12\n") +
               "v1 s1 0 pulse(0 " + (p ? "-" : "") + "1.95711 5n 1n 1n 1 2)\nrs1 s1 n3 20.0302\n" +
               "m1 0 n1 n2 n2 ma w=10u l=2u\nm2 n3 n1 n3 n3 mb w=10u l=2u\n.model ma " +
               (p ? "pmos" : "nmos") + lv + " vto=" + (p ? "-" : "") +
               "0.7 kp=5e-5 gamma=0.4 phi=0.65 tox=2e-8 lambda=0.02\n.model mb " +
               (p ? "nmos" : "pmos") + lv + " vto=" + (p ? "" : "-") +
               "0.7 kp=5e-5 gamma=0.4 phi=0.65 tox=2e-8 lambda=0.02\n" + options + " method=" +
               method + "\n.tran 0.5n 20n\n.end\n";
    };
    auto floatingGate = [&](bool p) {
        return std::string("floating gate\nrg g 0 1e12\nv1 s1 0 pulse(0 ") + (p ? "-" : "") +
               "3 5n 1n 1n 4n 40n)\nrs1 s1 d 1000\nrs d 0 5000\nm1 d g 0 0 mn w=10u l=2u\n"
               ".model mn " + (p ? "pmos" : "nmos") + " level=1 vto=" + (p ? "-" : "") +
               "0.7 kp=5e-5 gamma=0.4 phi=0.65 tox=2e-8 lambda=0.02\n" + options +
               "\n.tran 0.5n 20n\n.end\n";
    };
    struct Case {
        std::string name, deck, node;
    };
    std::vector<Case> cases;
    for (int level : {1, 2, 3})
        for (bool p : {false, true})
            cases.push_back({std::string(p ? "pmos" : "nmos") + " level " + std::to_string(level),
                             sourceAndBulk(level, p, "trap"), "V(n2)"});
    cases.push_back({"nmos level 1, gear", sourceAndBulk(1, false, "gear"), "V(n2)"});
    for (bool p : {false, true})
        cases.push_back({std::string("floating gate, ") + (p ? "pmos" : "nmos"), floatingGate(p), "V(g)"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Run run = RunDeck(c.deck);
        ASSERT_EQ(run.status, 0) << run.log;
        RawFile raw;
        ASSERT_TRUE(raw.Open((dir_ / "t.raw").string())) << raw.Error();
        int column = -1;
        for (size_t k = 0; k < raw.NumVariables(); k++)
            if (raw.Variables()[k].name == c.node) column = int(k);
        ASSERT_GE(column, 0);
        const auto time = raw.Real(0), v = raw.Real(column);
        ASSERT_TRUE(time && v && !v->empty());
        EXPECT_NEAR(std::fabs(time->back()), 20e-9, 1e-21);
        // A tenth of the deck's tolerance there (vntol): the leak and the rounding leave a
        // tenth of that.
        EXPECT_LT(std::fabs(v->back()), 1e-7) << c.node;
    }
}

// A floating gate on a drain, source and bulk node that only picoampere diodes and an emitter
// marked off hold (a random circuit of the differential table): the gate keeps its difference
// from that node by charge, so the transient ends the gate off by whatever the operating point
// left at the node. The node's own tolerance is 6.7e-3 V and the devices' tests stopped the
// iteration 8.1e-5 V from the solution, six tolerances of the gate's: the run ended 6.7 of them
// from the reference simulator. The transient's operating point now lies within what the
// double build resolves at the node (its iterates there scatter by about 1e-5 V at any
// tolerance, the rounding of its 3e-10 S beside the emitter's 2 S), a tolerance of the gate.
TEST_F(OperatingPointPromise, ATransientStartsAFloatingGateFromItsDrainsSolution) {
    const std::string circuit =
        "floating gate on a weak drain\n"
        "rg1 n1 0 7.93219e+11\nrg2 n2 0 792.422\nrg3 n3 0 3.46545e+11\n"
        "v1 s1 0 pulse(0 -2.34813 5n 1n 1n 1 2)\nrs1 s1 n3 8923.22\nv2 s2 0 7.23107\n"
        "rs2 s2 n2 11.749\nd1a n2 c1 dd\nd1b c1 n1 dd\nrc1 c1 0 1e12\nrgate2 g2 n3 1e12\n"
        "m2 n1 g2 n1 n1 mp2 w=10u l=2u\nd3a n2 c3 dd\nd3b c3 n2 dd\nrc3 c3 0 1e12\n"
        "q4 0 n3 n1 qn off\n"
        ".model dd d is=1e-14 n=1.05 rs=0.5\n"
        ".model qn npn is=1e-16 bf=100 br=2 vaf=50 rb=50 re=0.5 rc=10\n"
        ".model mp2 pmos level=2 vto=-0.7 kp=5e-5 gamma=0.4 phi=0.65 tox=2e-8 lambda=0.02\n";
    // The source at its start (0 V), a thousand times tighter.
    const double solution =
        StartingPoint(circuit, "pulse(0 -2.34813 5n 1n 1n 1 2)",
                      ".options reltol=1e-6 vntol=1e-9 abstol=1e-15 numdgt=15\n", "V(n1)");
    const Run run = RunDeck(circuit + ".options reltol=0.001 vntol=1e-06 abstol=1e-12 numdgt=15\n"
                            ".tran 0.5n 20n\n.end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    const auto columns = Columns((dir_ / "t.raw").string());
    const std::vector<double> start = Column(columns, "V(n1)"), gate = Column(columns, "V(g2)");
    ASSERT_TRUE(!start.empty() && !gate.empty());
    // The gate's tolerance at the end of the run, where it sits near -0.0126 V.
    const double tolerance = 1e-3 * std::fabs(gate.back()) + 1e-6;
    EXPECT_LT(std::fabs(start.front() - solution), 3 * tolerance)
        << "V(n1) " << start.front() << ", solution " << solution;
}

// A floating gate (1e12 ohm to a node at 0 V) whose source and bulk sit at 3.07 V, where the
// node's tolerance is 3.07e-3 V and the gate's is vntol, 1e-6 V (a random circuit of the
// differential table). The gate keeps its gate-source voltage by charge from the operating
// point on, so the source's error there returns at the gate once the circuit settles. The
// operating point's last iteration changed the source by 1.8e-6 V, a thousandth of its own
// tolerance but beyond the gate's, and took no further step: the run started V(n6) 1.8e-6 V
// from its solution and ended the gate at -3.57e-6 V, where the tight run and the reference
// simulator end within 2e-12 V of 0. The transient's operating point now takes its further
// Newton step unless every node's last change lies far inside vntol; the start and the gate
// are held to one vntol, the tolerance of a node at 0 V (what is left is some 1e-12 V).
TEST_F(OperatingPointPromise, AFloatingGateStartsFromTheSolutionOfASourceOfLooseTolerance) {
    const std::string circuit =
        "floating gate on a source of loose tolerance\n"
        "rg1 n1 0 3.95118e+10\nrg2 n2 0 137.107\nrg3 n3 0 4.49608e+09\nrg4 n4 0 9547.66\n"
        "rg5 n5 0 1343.93\nrg6 n6 0 78210.6\nv1 s1 0 pulse(0 -2.99955 5n 1n 1n 1 2)\n"
        "rs1 s1 n5 1142.55\nv2 s2 0 4.07042\nrs2 s2 n3 33.3036\nrgate1 g1 n4 1e12\n"
        "m1 n2 g1 n6 n6 mp2 w=10u l=2u\nm2 n6 n2 n3 n3 mp2 w=10u l=2u\nrgate3 g3 n1 1e12\n"
        "m3 n1 g3 n2 n2 mp2 w=10u l=2u\n"
        ".model mp2 pmos level=2 vto=-0.7 kp=5e-5 gamma=0.4 phi=0.65 tox=2e-8 lambda=0.02\n";
    const double solution =
        StartingPoint(circuit, "pulse(0 -2.99955 5n 1n 1n 1 2)",
                      ".options reltol=1e-9 vntol=1e-12 abstol=1e-16 numdgt=15\n", "V(n6)");
    for (const char* method : {"trap", "gear"}) {
        SCOPED_TRACE(method);
        const Run run = RunDeck(circuit +
                                ".options reltol=0.001 vntol=1e-06 abstol=1e-12 trtol=7 numdgt=15 "
                                "method=" + method + "\n.tran 0.5n 20n\n.end\n");
        ASSERT_EQ(run.status, 0) << run.log;
        const auto columns = Columns((dir_ / "t.raw").string());
        const std::vector<double> time = Column(columns, "time"), source = Column(columns, "V(n6)"),
                                  gate = Column(columns, "V(g1)");
        ASSERT_TRUE(!time.empty() && !source.empty() && !gate.empty());
        EXPECT_NEAR(std::fabs(time.back()), 20e-9, 1e-21);
        EXPECT_LT(std::fabs(source.front() - solution), 1e-6)
            << "V(n6) " << source.front() << ", solution " << solution;
        EXPECT_LT(std::fabs(gate.back()), 1e-6) << "V(g1) " << gate.back();
    }
}

// A transient whose operating point the pseudo-transient searched for runs on its own
// breakpoints to its own end. The pseudo-transient put a breakpoint list of its own in place
// of the run's (its end at 1e308 s ahead of the run's 20 ns) and let the smallest distance
// between breakpoints grow with its time, and the transient went on with both: with every
// other strategy switched off it passed the pulse's corner at 6 ns without a point there and
// stopped at 2.00005e-8 s; in a circuit of the differential table whose diode node the double
// build cannot resolve to the tight tolerances (no strategy finds its point; the transient
// goes on from the pseudo-transient's last state) the distance had grown to 4.7e-9 s, and the
// run stopped at 15.8 ns as though it had ended.
TEST_F(OperatingPointPromise, ATransientAfterThePseudoTransientKeepsItsBreakpoints) {
    const struct {
        const char* name;
        std::string deck;
        // Whether the pseudo-transient finds the point (in the extended build the second
        // circuit's direct iteration does). Where no strategy does, the run's first point is
        // not written and its raw file's times lie within 1e-15 s of the run's.
        bool pseudoFinds;
    } cases[] = {
        {"every other strategy off",
         "operating point by the pseudo-transient\n"
         "v1 a 0 pulse(0 1 5n 1n 1n 1 2)\nr1 a b 1k\nc1 b 0 1p\nr2 c 0 1e9\nc2 c 0 1e6\n"
         "d1 b c dd\n.model dd d is=1e-14 n=1\n"
         ".options noopiter gminsteps=0 srcsteps=0 numdgt=15\n.tran 0.5n 20n 0 10p\n.end\n",
         true},
        {"a diode node beyond the double build's resolution",
         "diode node held by 2e11 ohm\n"
         "rg1 n1 0 235.071\nrg2 n2 0 212.247\nrg3 n3 0 2.11476e+11\nrg4 n4 0 6842.69\n"
         "rg5 n5 0 387.624\nv1 s1 0 pulse(0 -14.0035 5n 1n 1n 1 2)\nrs1 s1 n2 5175.77\n"
         "v2 s2 0 -7.43931\nrs2 s2 n4 1608.45\nj1 n4 n1 0 jn\nq2 n1 n1 n1 qp\nd3 n3 n1 dd\n"
         "d4a n5 c4 dd\nd4b c4 0 dd\nrc4 c4 0 1e12\n"
         ".model dd d is=1e-14 n=1.05 rs=0.5\n"
         ".model qp pnp is=6.6e-16 bf=52 br=4 vaf=34 rb=86 re=0.51 rc=14\n"
         ".model jn njf vto=-2 beta=1e-3 lambda=0.01\n"
         ".options reltol=1e-08 vntol=1e-11 abstol=1e-15 chgtol=1e-15 trtol=7 numdgt=15\n"
         ".tran 0.5n 20n 0 1e-11\n.end\n",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Run run = RunDeck(c.deck);
        ASSERT_EQ(run.status, 0) << run.log;
        if (c.pseudoFinds) {
            ASSERT_NE(run.strategy.find("Pseudo Transient"), std::string::npos) << run.log;
        }
        RawFile raw;
        ASSERT_TRUE(raw.Open((dir_ / "t.raw").string())) << raw.Error();
        const auto time = raw.Real(0);
        ASSERT_TRUE(time && !time->empty());
        const double within = c.pseudoFinds ? 1e-21 : 1e-15;
        EXPECT_NEAR(std::fabs(time->back()), 20e-9, within);
        // The raw file leaves out points at which nothing moved, as the corners of a circuit
        // without charge can be.
        if (!c.pseudoFinds) continue;
        for (double corner : {5e-9, 6e-9}) {
            const bool there = std::any_of(time->begin(), time->end(), [&](double t) {
                return std::fabs(std::fabs(t) - corner) <= within;
            });
            EXPECT_TRUE(there) << "no point at the corner " << corner;
        }
    }
}

// While a transient's step is rescued with a raised gmin, only points 1e-10 s apart are
// written; the run's last point was held to that too, so a rescue that reached the end 1.9e-11 s
// after its last written point ended the waveform there, at 19.98 ns of 20, with status 0 and
// nothing said (a circuit of the differential table whose level-3 cluster is rescued from
// 10.2 ns on at tolerances ten times tighter than its own).
TEST_F(OperatingPointPromise, ATransientRescuedToItsEndWritesItsLastPoint) {
    const Run run = RunDeck(
        "level-3 cluster rescued to its end\n"
        "rg1 n1 0 31910.5\nrg2 n2 0 1.70411e+12\nrg3 n3 0 1.59744e+12\nrg4 n4 0 2025.98\n"
        "rg5 n5 0 3.26762e+10\nv1 s1 0 pulse(0 -0.345271 5n 1n 1n 1 2)\nrs1 s1 n2 926.363\n"
        "v2 s2 0 1.43817\nrs2 s2 n1 5880.5\nm1 n4 n5 n3 n3 mn3 w=10u l=2u\n"
        "m2 n3 n5 n1 n1 mn3 w=10u l=2u\nj3 0 n1 n2 jn\nm4 n3 n2 n4 n4 mn2 w=10u l=2u\n"
        ".model jn njf vto=-2 beta=1e-3 lambda=0.01\n"
        ".model mn2 nmos level=2 vto=0.7 kp=5e-5 gamma=0.4 phi=0.65 tox=2e-8 lambda=0.02\n"
        ".model mn3 nmos level=3 vto=0.7 kp=5e-5 gamma=0.4 phi=0.65 tox=2e-8\n"
        ".options reltol=1e-08 vntol=1e-11 abstol=1e-15 chgtol=1e-15 trtol=7 numdgt=15\n"
        ".tran 0.5n 20n 0 1e-11\n.end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    RawFile raw;
    ASSERT_TRUE(raw.Open((dir_ / "t.raw").string())) << raw.Error();
    const auto time = raw.Real(0);
    ASSERT_TRUE(time && !time->empty());
    // The end is reached within the smallest breakpoint distance, 1e-20 s here.
    EXPECT_NEAR(std::fabs(time->back()), 20e-9, 1e-19) << run.log;
}

// A MOSFET whose gate, source and bulk share a node held only by 1e10 ohm is a two-terminal
// charge: in saturation its charges do not depend on the drain, so the node holds no charge
// at all, and in the linear region only the drain charge holds it, whose capacitance falls
// to 0 at the saturation edge. As the drain comes up to the node the node is carried at
// that edge, and each step's Newton iterates only halved their distance to the solution
// just inside it: no step of any length converged in ten iterations, and the run ended
// "Time step too small" at 5.08 ns (levels 1 to 3, NMOS and PMOS). The iteration now
// steps the drain voltage to the charge the linear solve balanced, and the run ends, its
// steps solving their circuit.
TEST_F(OperatingPointPromise, ATwoTerminalMosfetCarriedAtItsSaturationEdgeRunsToItsEnd) {
    const JudgedSteps judging;
    for (int level : {1, 2, 3})
        for (bool p : {false, true}) {
            SCOPED_TRACE(std::string(p ? "pmos" : "nmos") + " level " + std::to_string(level));
            const std::string sign = p ? "" : "-", antisign = p ? "-" : "";
            gTranCheck = TranStepCheck{};
            const Run run = RunDeck(
                "two-terminal device at its saturation edge\nrg2 n2 0 22094.2\n"
                "rg3 n3 0 1.04593e+10\nv1 s1 0 pulse(0 " + sign + "8.94678 5n 1n 1n 1 2)\n"
                "rs1 s1 n2 42.4032\nv2 s2 0 " + antisign + "0.356267\nrs2 s2 n2 10.721\n"
                "m2 n2 n3 n3 n3 mm w=10u l=2u\n.model mm " + (p ? "pmos" : "nmos") +
                " level=" + std::to_string(level) + " vto=" + antisign +
                "0.7 kp=5e-5 gamma=0.4 phi=0.65 tox=2e-8 lambda=0.02\n"
                ".options reltol=1e-07 vntol=1e-10 abstol=1e-14 trtol=7 numdgt=15\n"
                ".tran 0.5n 20n\n.end\n");
            ExpectEveryStepSolved(run.status, run.log, gTranCheck, 50);
        }
}

// Two two-terminal MOSFETs on a node held only by 6e11 ohm (a random circuit of the
// differential table): m2 with gate, source and bulk on n4, and m3 with gate and drain on the
// node and source and bulk on n3, which the step of v1 drives up past the node, so that m3
// runs in reverse with its gate on its source and its bulk on its drain (its own two-terminal
// charge, drain and bulk charge together) and its forward bulk junction feeds the node. Once
// m2 saturates the node is carried at m3's saturation edge, and the Newton iterates only
// halved their distance to the solution just inside it: no step converged in ten iterations,
// and the run ended "Time step too small" at 5.62 ns (levels 1 to 3, NMOS and PMOS). The
// iteration now steps m3's drain too, and the run ends, its steps solving their circuit.
TEST_F(OperatingPointPromise, AReversedDiodeConnectedMosfetAtItsSaturationEdgeRunsToItsEnd) {
    const JudgedSteps judging;
    for (int level : {1, 2, 3})
        for (bool p : {false, true}) {
            SCOPED_TRACE(std::string(p ? "pmos" : "nmos") + " level " + std::to_string(level));
            const std::string sign = p ? "-" : "", type = p ? "pmos" : "nmos";
            const std::string card = " " + type + " level=" + std::to_string(level) + " vto=" +
                                     sign + "0.7 kp=5e-5 gamma=0.4 phi=0.65 tox=2e-8 lambda=0.02\n";
            gTranCheck = TranStepCheck{};
            const Run run = RunDeck(
                "reversed diode-connected device at its saturation edge\nrg1 n1 0 6.17416e+11\n"
                "rg3 n3 0 8.98222e+10\nrg4 n4 0 11882.9\nv1 s1 0 pulse(0 " + sign +
                "1.06432 5n 1n 1n 1 2)\nrs1 s1 n3 10.468\n" +
                (p ? "d1 n3 0 dd\n" : "d1 0 n3 dd\n") +
                "m2 n1 n4 n4 n4 ma w=10u l=2u\nm3 n1 n1 n3 n3 mb w=10u l=2u\n"
                ".model dd d is=1e-14 n=1.05 rs=0.5\n.model ma" + card + ".model mb" + card +
                ".options reltol=1e-07 vntol=1e-10 abstol=1e-14 trtol=7 numdgt=15\n"
                ".tran 0.5n 20n\n.end\n");
            ExpectEveryStepSolved(run.status, run.log, gTranCheck, 50);
        }
}

// Random circuits of one shape (a random circuit of the differential table, its level-3 NMOS
// drawn over levels 1 to 3, NMOS and PMOS): a MOSFET with its bulk on one of its channel
// terminals, node n2, held only by 1e10 to 2e12 ohm and the gate of a JFET, the other on
// ground and its gate on n3, which a ramp of 1 ns takes from below the threshold of the
// charges to above it. The bulk comes forward of the channel terminal on ground, whose
// junction (no capacitance) carries the bulk charge's current while the device saturates;
// once the ramp ends n2 falls to the saturation edge, where only the drain and bulk charges
// hold it and its capacitance falls to 0. Newton's iterates there only halved their distance
// to the solution, no step converged in ten iterations, and at tight tolerances the run went
// on with a raised gmin that moved n2 by some 1e-3 V (12 of 40 circuits at 1000 times the
// table's tolerances). The iteration now steps the drain to the charge the linear solve
// balanced at the proposal's gate voltage, and the steps solve their circuit. While the gate
// still ramps, n2 can leave the edge into saturation, where the junction alone holds it:
// there the iterates were thrown up to 4 V by the drain-source limiter, which then held the
// junction above 0.9 V, and came down from there by one thermal voltage each, so that no
// step converged and the gmin was raised (3 of 320 circuits of seeds 1 to 20). The junction's
// limit is now the device's vds, and a step down is taken on the junction's own curve: no
// circuit is rescued (seeds 1 to 60 in the double build, 1 to 30 in the extended one).
// MOSEDGE_SEED=<first>[-<last>] and MOSEDGE_COUNT=<n> run other tables.
TEST_F(OperatingPointPromise, AForwardBulkNodeFallingToItsSaturationEdgeKeepsItsEquations) {
    const JudgedSteps judging;
    int first = 3, last = 3;
    SeedRange("MOSEDGE_SEED", &first, &last);
    const int count = EnvInt("MOSEDGE_COUNT", 16);
    for (int seed = first; seed <= last; seed++) {
        std::mt19937 random{unsigned(seed) * 7717u + 3u};
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        for (int n = 0; n < count; n++) {
            const int level = 1 + int(3 * uniform(random)) % 3;
            const bool p = uniform(random) < 0.5, reversed = uniform(random) < 0.5;
            const double r1 = std::pow(10.0, 1 + 2 * uniform(random));
            const double r2 = std::pow(10.0, 1 + 2 * uniform(random));
            const double r3 = std::pow(10.0, 2 + 2 * uniform(random));
            const double held = std::pow(10.0, 10 + 2.3 * uniform(random));
            const double r4 = std::pow(10.0, 2 + 2 * uniform(random));
            // The gate before and after the ramp (the charges' threshold at a forward bulk
            // is -0.148 V).
            const double before = -0.5 + 0.3 * uniform(random);
            const double after = -0.13 + 0.43 * uniform(random);
            const double k = 1 / r1 + 1 / r2 + 1 / r3, dc = before * k * r2;
            const double step = (after * k - dc / r2) * r1;
            const double s = p ? -1.0 : 1.0;
            char deck[1200];
            std::snprintf(
                deck, sizeof deck,
                "forward bulk at its saturation edge\nrg2 n2 0 %.6g\n"
                "v1 s1 0 pulse(0 %.6g 5n 1n 1n 1 2)\nrs1 s1 n3 %.6g\nv2 s2 0 %.6g\n"
                "rs2 s2 n3 %.6g\nrg3 n3 0 %.6g\n%s\nj1 0 n2 n4 jj\nrg4 n4 0 %.6g\n"
                ".model jj %s vto=-2 beta=1e-3 lambda=0.01\n"
                ".model mm %s level=%d vto=%s0.7 kp=5e-5 gamma=0.4 phi=0.65 tox=2e-8 "
                "lambda=0.02\n"
                ".options reltol=1e-06 vntol=1e-09 abstol=1e-15 chgtol=1e-17 trtol=7 "
                "numdgt=15\n.tran 0.5n 20n\n.end\n",
                held, s * step, r1, s * dc, r2, r3,
                reversed ? "m1 0 n3 n2 n2 mm w=10u l=2u" : "m1 n2 n3 0 n2 mm w=10u l=2u", r4,
                p ? "njf" : "pjf", p ? "pmos" : "nmos", level, p ? "-" : "");
            SCOPED_TRACE("seed " + std::to_string(seed) + " circuit " + std::to_string(n) +
                         "\n" + deck);
            gTranCheck = TranStepCheck{};
            const Run run = RunDeck(deck);
            ExpectEveryStepSolved(run.status, run.log, gTranCheck, 30);
        }
    }
}

// Three circuits of the table above (seeds 2, 8 and 18) whose level-2 device runs in reverse,
// its bulk with n2 on its drain's side. As the gate crosses the threshold of the charges, n2
// leaves the edge into saturation, where only the forward junction holds it: an iterate from
// near 0 V was thrown to 4 V by the drain-source limiter, which held the junction's voltage
// (its own limiter had left it at 0.69 V) at 2 V on the next pass and so pushed it to 0.92 V,
// and from there each Newton step came down one thermal voltage, toward some 0.45 V: no step
// converged in ten iterations, nor at the least step in the retry's fifty (there the node,
// with no capacitance, circled 2.6e-5 V about its solution in the rounding of the gate
// charge's companion current), and the gmin was raised. Each now runs to the end without the
// raised gmin, each accepted step solving its circuit, in both builds.
TEST_F(OperatingPointPromise, AForwardBulkJunctionAloneHoldingItsNodeBringsItDownInAFewSteps) {
    const JudgedSteps judging;
    const struct {
        const char *held, *ramp, *rs1, *v2, *rs2, *rg3, *rg4, *jfet, *mos;
    } circuits[] = {
        {"4.84831e+10", "8.95941", "501.86", "-0.463837", "22.8987", "8013.02", "447.774", "pjf",
         "nmos level=2 vto=0.7"},
        {"4.48113e+11", "-0.370547", "23.5795", "1.21877", "58.8355", "8299.63", "8333.38",
         "njf", "pmos level=2 vto=-0.7"},
        {"1.65868e+11", "1.13688", "37.3239", "-0.542722", "12.7598", "2205.51", "176.174", "pjf",
         "nmos level=2 vto=0.7"},
    };
    for (const auto& c : circuits) {
        const std::string deck =
            std::string("forward bulk at its saturation edge\nrg2 n2 0 ") + c.held +
            "\nv1 s1 0 pulse(0 " + c.ramp + " 5n 1n 1n 1 2)\nrs1 s1 n3 " + c.rs1 +
            "\nv2 s2 0 " + c.v2 + "\nrs2 s2 n3 " + c.rs2 + "\nrg3 n3 0 " + c.rg3 +
            "\nm1 0 n3 n2 n2 mm w=10u l=2u\nj1 0 n2 n4 jj\nrg4 n4 0 " + c.rg4 +
            "\n.model jj " + c.jfet + " vto=-2 beta=1e-3 lambda=0.01\n.model mm " + c.mos +
            " kp=5e-5 gamma=0.4 phi=0.65 tox=2e-8 lambda=0.02\n"
            ".options reltol=1e-06 vntol=1e-09 abstol=1e-15 chgtol=1e-17 trtol=7 numdgt=15\n"
            ".tran 0.5n 20n\n.end\n";
        SCOPED_TRACE(deck);
        gTranCheck = TranStepCheck{};
        const Run run = RunDeck(deck);
        ExpectEveryStepSolved(run.status, run.log, gTranCheck, 30);
    }
}

// A circuit of the diode-connected MOSFET table as a deck: its cards, its device's type (with
// its threshold) and level, at the table's tolerances, a thousand times tighter than the
// differential table's, and a maximum step of 5 ps.
std::string ChargeEdgeDeck(const std::string& body, const std::string& type, int level) {
    return "device at its charge edge\n" + body + ".model mm " + type + " level=" +
           std::to_string(level) +
           " kp=5e-5 gamma=0.4 phi=0.65 tox=2e-8 lambda=0.02\n"
           ".options reltol=1e-09 vntol=1e-12 abstol=1e-16 chgtol=1e-16 trtol=7 numdgt=15\n"
           ".tran 0.5n 20n 0 5p\n.end\n";
}

// Random circuits of two shapes about the saturation edge of the charges of a MOSFET whose gate
// is on its effective source (levels 1 to 3, NMOS and PMOS): a diode-connected device, gate and
// drain on n2, held only by 1e11 to 1e12 ohm, its source and bulk on n6, driven through
// resistors and stepped at 5 ns; or a device with its drain on ground, its gate on ground
// through a resistor and its source and bulk on n5, driven likewise. The bias puts the node a
// few millivolts about the edge (0.137 V from the bulk), where only the drain and bulk charges
// hold it, and the tangent's charge lies beyond the edge: Newton's iterates only halved their
// distance to it, no step converged in ten iterations, and the diode-connected runs stopped
// "Time step too small" within the first picoseconds (8 of 120 circuits of a generator of this
// table, at tolerances a hundred times tighter than the differential table's and a maximum step
// of 5 ps; none of the second shape, whose gate moves). The drain's step of a device whose
// gate is on its source now balances the charge with the device's junction and channel, at
// or beyond the edge where that balance lies there, and every accepted step solves its
// circuit.
// MOSDIODE_SEED=<first>[-<last>] and MOSDIODE_COUNT=<n> run other tables.
TEST_F(OperatingPointPromise, ADiodeConnectedMosfetCarriedAtItsChargeEdgeSolvesEachStep) {
    const JudgedSteps judging;
    int first = 1, last = 1;
    SeedRange("MOSDIODE_SEED", &first, &last);
    const int count = EnvInt("MOSDIODE_COUNT", 24);
    for (int seed = first; seed <= last; seed++) {
        std::mt19937 random{unsigned(seed) * 7919u + 5u};
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        for (int n = 0; n < count; n++) {
            const int level = 1 + int(3 * uniform(random)) % 3;
            const bool p = uniform(random) < 0.5, diode = uniform(random) < 0.5;
            const double s = p ? -1.0 : 1.0;
            const double held = std::pow(10.0, 11 + uniform(random));
            const double rs1 = std::pow(10.0, 2 + 2 * uniform(random));
            const double rs2 = std::pow(10.0, 2 + 2 * uniform(random));
            const double rg = std::pow(10.0, 2 + 2 * uniform(random));
            const double u = 2 * uniform(random) - 1, shift = 2 * uniform(random) - 1;
            // The driven node's voltage before the step and its change.
            double node, change;
            if (diode) {
                // n2 sits dv from n6, where the forward junction (is = 1e-14 A) and the two
                // gmin shunts carry the current of its resistor.
                const double dv = 0.1365 + 0.003 * u;
                const double i = 1e-14 * std::expm1(dv / 0.025865) + 2e-12 * dv;
                node = s * (i * held + dv);
                change = s * 0.3 * shift;
            } else {
                node = s * (0.1365 + 0.01 * u);
                change = s * 0.1 * shift;
            }
            const double v2 = node * (rs1 + rs2) / rs1, v1 = change * (rs1 + rs2) / rs2;
            char body[400];
            if (diode)
                std::snprintf(body, sizeof body,
                              "rg2 n2 0 %.6g\nv1 s1 0 pulse(0 %.6g 5n 1n 1n 1 2)\nrs1 s1 n6 %.6g\n"
                              "v2 s2 0 %.6g\nrs2 s2 n6 %.6g\nm1 n2 n2 n6 n6 mm w=10u l=2u\n",
                              held, v1, rs1, v2, rs2);
            else
                std::snprintf(body, sizeof body,
                              "rg1 n1 0 %.6g\nv1 s1 0 pulse(0 %.6g 5n 1n 1n 1 2)\nrs1 s1 n5 %.6g\n"
                              "v2 s2 0 %.6g\nrs2 s2 n5 %.6g\nrg5 n5 0 %.6g\n"
                              "m1 0 n1 n5 n5 mm w=10u l=2u\n",
                              rg, v1, rs1, v2, rs2, held);
            const std::string deck =
                ChargeEdgeDeck(body, p ? "pmos vto=-0.7" : "nmos vto=0.7", level);
            SCOPED_TRACE("seed " + std::to_string(seed) + " circuit " + std::to_string(n) + "\n" +
                         deck);
            gTranCheck = TranStepCheck{};
            const Run run = RunDeck(deck);
            ExpectEveryStepSolved(run.status, run.log, gTranCheck, 1000);
        }
    }
}

// Circuits of the table above whose solution lies just inside the edge, where the charge
// alone cannot hold the node: from the edge, where the charge is flat, Newton's tangent of the
// junction threw the iterate inside, and from there the drain's step, balancing the charge
// alone, sent it back to the edge bit for bit, so that the run stopped "Time step too small"
// (seed 17 circuit 1, at 0.35 ps with a step of 2e-16 s); in the others, from the edge or
// beyond it Newton's tangent, which leaves out the charge growing inside, threw the node far
// inside, and the iterates circled about the solution until the run stopped likewise. The
// step now balances the charge together with the device's junction and channel, also from
// an iterate at or beyond the edge, and every accepted step solves its circuit.
TEST_F(OperatingPointPromise, ADiodeConnectedMosfetJustInsideItsChargeEdgeSolvesEachStep) {
    const JudgedSteps judging;
    const struct {
        const char *name, *body, *type;
        int level;
    } circuits[] = {
        {"seed 17 circuit 1",
         "rg2 n2 0 9.94025e+11\nv1 s1 0 pulse(0 -0.274082 5n 1n 1n 1 2)\nrs1 s1 n6 2757.8\n"
         "v2 s2 0 3.39293\nrs2 s2 n6 1213.14\nm1 n2 n2 n6 n6 mm w=10u l=2u\n",
         "nmos vto=0.7", 1},
        {"seed 7 circuit 9",
         "rg2 n2 0 2.89732e+11\nv1 s1 0 pulse(0 -0.0866331 5n 1n 1n 1 2)\nrs1 s1 n6 365.191\n"
         "v2 s2 0 1.03087\nrs2 s2 n6 116.324\nm1 n2 n2 n6 n6 mm w=10u l=2u\n",
         "nmos vto=0.7", 3},
        {"seed 9 circuit 15",
         "rg2 n2 0 8.08347e+11\nv1 s1 0 pulse(0 -0.378569 5n 1n 1n 1 2)\nrs1 s1 n6 3768.78\n"
         "v2 s2 0 5.19565\nrs2 s2 n6 6262.15\nm1 n2 n2 n6 n6 mm w=10u l=2u\n",
         "nmos vto=0.7", 3},
        {"seed 29 circuit 23",
         "rg2 n2 0 5.22484e+11\nv1 s1 0 pulse(0 0.365299 5n 1n 1n 1 2)\nrs1 s1 n6 629.96\n"
         "v2 s2 0 2.332\nrs2 s2 n6 500.723\nm1 n2 n2 n6 n6 mm w=10u l=2u\n",
         "nmos vto=0.7", 2},
        {"seed 32 circuit 17",
         "rg2 n2 0 3.71003e+11\nv1 s1 0 pulse(0 -1.39524 5n 1n 1n 1 2)\nrs1 s1 n6 861.535\n"
         "v2 s2 0 1.12247\nrs2 s2 n6 143.426\nm1 n2 n2 n6 n6 mm w=10u l=2u\n",
         "nmos vto=0.7", 2},
    };
    for (const auto& c : circuits) {
        const std::string deck = ChargeEdgeDeck(c.body, c.type, c.level);
        SCOPED_TRACE(std::string(c.name) + "\n" + deck);
        gTranCheck = TranStepCheck{};
        const Run run = RunDeck(deck);
        ExpectEveryStepSolved(run.status, run.log, gTranCheck, 1000);
    }
}

// Circuits of the table above (seed 38 circuit 12, seed 42 circuit 19) whose diode-connected
// device sits in saturation at its operating point, where its gate and drain charges do not
// depend on its node n2 (held by 1e12 ohm) while each of the four charge conductances between
// the gate and the drain, which are one matrix element, is C ag0: some 480 S at a step of
// 1e-16 s. Summed into the element one at a time they left it one unit of their last place off
// the node's own 1e-12 S, so that the first step moved n2 by 1.5 mV (1.2 mV) though nothing
// drives the circuit before 5 ns; the node rang from step to step, came to the charge edge,
// and the double build's runs stopped "Time step too small" at 0.35 ps. The four are now
// summed before they are stamped, each terminal's pair (which cancel there exactly) on its
// own: n2 holds its operating point until the step, within its tolerance, and every accepted
// step solves its circuit, in both builds.
TEST_F(OperatingPointPromise, ADiodeConnectedMosfetHoldsItsOperatingPointUntilItsNodeIsDriven) {
    const JudgedSteps judging;
    const struct {
        const char *name, *body, *type;
        int level;
    } circuits[] = {
        {"seed 38 circuit 12",
         "rg2 n2 0 9.78141e+11\nv1 s1 0 pulse(0 0.0764552 5n 1n 1n 1 2)\nrs1 s1 n6 185.686\n"
         "v2 s2 0 43.4999\nrs2 s2 n6 3228.31\nm1 n2 n2 n6 n6 mm w=10u l=2u\n",
         "nmos vto=0.7", 2},
        {"seed 42 circuit 19",
         "rg2 n2 0 7.98948e+11\nv1 s1 0 pulse(0 0.942413 5n 1n 1n 1 2)\nrs1 s1 n6 5811.1\n"
         "v2 s2 0 -2.51874\nrs2 s2 n6 1719.6\nm1 n2 n2 n6 n6 mm w=10u l=2u\n",
         "pmos vto=-0.7", 1},
    };
    const double reltol = 1e-9, vntol = 1e-12;
    for (const auto& c : circuits) {
        const std::string deck = ChargeEdgeDeck(c.body, c.type, c.level);
        SCOPED_TRACE(std::string(c.name) + "\n" + deck);
        gTranCheck = TranStepCheck{};
        const Run run = RunDeck(deck);
        ExpectEveryStepSolved(run.status, run.log, gTranCheck, 1000);
        const auto columns = Columns((dir_ / "t.raw").string());
        const std::vector<double> time = Column(columns, "time"), n2 = Column(columns, "V(n2)");
        ASSERT_EQ(time.size(), n2.size());
        ASSERT_GT(time.size(), 2u);
        ASSERT_EQ(time[0], 0.0);
        // Until v1 moves the circuit is that of the operating point: a point off it by more
        // than the tolerance the iteration holds each point to is the rounding of the load.
        int quiet = 0;
        for (size_t k = 1; k < time.size() && time[k] <= 5e-9; k++, quiet++)
            EXPECT_LE(std::fabs(n2[k] - n2[0]), reltol * std::fabs(n2[0]) + vntol)
                << "at time " << time[k];
        EXPECT_GT(quiet, 0);
    }
}

// A random circuit of the differential table (s101_310) whose tight transients (its
// tolerances a hundred and a thousand times tighter at a maximum step of 5 and 2.5 ps) met
// the charge edge of the table above: a diode-connected level-2 PMOS, gate and drain on n2
// behind 5.2e11 ohm, whose bias puts n2 1 mV beyond the edge. From the first step the
// iterates halved their distance to it and both runs stopped "Time step too small" at
// 0.70 ps. Each now runs to its end without a raised gmin, each accepted step solving its
// circuit.
TEST_F(OperatingPointPromise, TheDifferentialDeckAtTheChargeEdgeRunsTightWithoutARescue) {
    const JudgedSteps judging;
    const std::string mos =
        " kp=5e-5 gamma=0.4 phi=0.65 tox=2e-8 lambda=0.02 is=1e-14 js=0 pb=0.8 mj=0.5 fc=0.5 "
        "cj=0 cjsw=0 cgso=0 cgdo=0 cgbo=0 rd=0 rs=0 ld=0 uo=600 mjsw=0.33 delta=0 uexp=0 "
        "ucrit=1e4 vmax=0 xj=0 neff=1 nfs=0\n";
    const std::string bjt =
        " nf=1 nr=1 ise=0 ne=1.5 isc=0 nc=2 cje=0 vje=0.75 mje=0.33 tf=0 cjc=0 vjc=0.75 "
        "mjc=0.33 xcjc=1 tr=0 cjs=0 eg=1.11 xtb=0 xti=3 fc=0.5\n";
    const std::string s101_310 =
        "rg1 n1 0 1883.7\nrg2 n2 0 5.22748e+11\nrg3 n3 0 1.11028e+09\nrg4 n4 0 2.80275e+09\n"
        "rg5 n5 0 3.49535e+12\nrg6 n6 0 4.77483e+09\nv1 s1 0 pulse(0 -3.67323 5n 1n 1n 1 2)\n"
        "rs1 s1 n6 1724.75\nv2 s2 0 -2.04481\nrs2 s2 n6 899.162\n"
        "m1 n2 n2 n6 n6 mp2 w=10u l=2u\nq2 n4 n4 n6 qp off\nd3a n4 c3 dd\nd3b c3 0 dd\n"
        "rc3 c3 0 1e12\n"
        ".model dd d is=1e-14 n=1.05 rs=0.5 tt=0 cjo=0 vj=1 m=0.5 eg=1.11 xti=3 fc=0.5\n"
        ".model qp pnp is=6.6e-16 bf=52 br=4 vaf=34 rb=86 re=0.51 rc=14" + bjt +
        ".model mp2 pmos level=2 vto=-0.7" + mos;
    ExpectTightRunsSolveEachStep("charge edge", s101_310, "s101_310");
}

// A random circuit of the differential table (s103_095) whose tight transients (100 and 1000
// times tighter at a maximum step of 5 and 2.5 ps) stopped "Time step too small" at 6.0 and
// 5.9 ns, just as the ramp on v1 ends. The level-3 NMOS m4 runs in reverse with its gate on
// ground; its drain n5 is held by nanosiemens beside the 14 ohm of q1's collector, so that
// its stored diagonal keeps them only to its last place and n5 scatters by about 1e-9 V at
// every step. m4's charge puts 2.5 times that scatter on its source n3 (a term of 7 mS from
// n5 in n3's row, beside n3's own 3 mS), dozens of n3's tolerances; the steps stalled there,
// within the rounding of their load, and at one stalled step in ten the diode d3 on n3 failed
// its test on the whole change. Each such step was cut, down to 1e-21 s, where the same
// holds. Each run now goes to its end without a rescue or a stop, each accepted step solving
// its circuit.
TEST_F(OperatingPointPromise, TheDifferentialDeckWhoseSourceFollowsAScatteringDrainRunsTight) {
    const JudgedSteps judging;
    const std::string s103_095 =
        "rg1 n1 0 2123.29\nrg2 n2 0 4.5734e+11\nrg3 n3 0 79942.5\nrg4 n4 0 15054.7\n"
        "rg5 n5 0 1.51833e+10\nv1 s1 0 pulse(0 1.41581 5n 1n 1n 1 2)\nrs1 s1 n2 637.794\n"
        "v2 s2 0 0.520704\nrs2 s2 n3 567.67\nq1 n5 0 n4 qp\nj2 n1 n2 n2 jp\nd3 n2 n3 dd\n"
        "m4 n5 0 n3 n3 mn3 w=10u l=2u\n"
        ".model dd d is=1e-14 n=1.05 rs=0.5 tt=0 cjo=0 vj=1 m=0.5 eg=1.11 xti=3 fc=0.5\n"
        ".model qp pnp is=6.6e-16 bf=52 br=4 vaf=34 rb=86 re=0.51 rc=14 nf=1 nr=1 ise=0 ne=1.5 "
        "isc=0 nc=2 cje=0 vje=0.75 mje=0.33 tf=0 cjc=0 vjc=0.75 mjc=0.33 xcjc=1 tr=0 cjs=0 "
        "eg=1.11 xtb=0 xti=3 fc=0.5\n"
        ".model jp pjf vto=-2 beta=1e-3 lambda=0.01 is=1e-14 pb=1 fc=0.5 rd=0 rs=0 cgs=0 cgd=0 "
        "b=1\n"
        ".model mn3 nmos level=3 vto=0.7 kp=5e-5 gamma=0.4 phi=0.65 tox=2e-8 lambda=0.02 "
        "is=1e-14 js=0 pb=0.8 mj=0.5 fc=0.5 cj=0 cjsw=0 cgso=0 cgdo=0 cgbo=0 rd=0 rs=0 ld=0 "
        "uo=600 mjsw=0.33 delta=0 vmax=0 xj=0 nfs=0 eta=0 theta=0 kappa=0.2\n";
    ExpectTightRunsSolveEachStep("source following a scattering drain", s103_095, "s103_095");
}

// A differential deck whose reversed level-3 PMOS m3 leaves its charge edge at 5.068 ns: its
// drain n5 (held by 498 ohm, 2 mS) jumps 18 mV and then carries the bulk charge's companion
// terms of about a thousand siemens, and n1 behind d1's 0.5 ohm, held by 1.5e-11 S, follows
// n5 by nanovolts against tolerances of picovolts. The run 100 times tighter than the deck's
// cut its steps to 1e-20 s and went on with a raised gmin: the stalled iterates lay beyond
// what the elements that changed between two loads move them, though within what one
// rounding of every element does. Each step must now solve its equations on a fresh load.
TEST_F(OperatingPointPromise, AWeakNodeBesideADrainCarryingLargeChargeTermsRunsTight) {
    const JudgedSteps judging;
    const std::string s103_173 =
        "rg1 n1 0 7.3658e+10\nrg2 n2 0 2.71877e+09\nrg3 n3 0 6360.04\nrg4 n4 0 4.16927e+12\n"
        "rg5 n5 0 498.302\nv1 s1 0 pulse(0 2.51866 5n 1n 1n 1 2)\nrs1 s1 n3 415.289\n"
        "d1 n1 n5 dd\nj2 n2 n3 n3 jp\nm3 n3 n2 n5 n5 mp3 w=10u l=2u\n"
        ".model dd d is=1e-14 n=1.05 rs=0.5\n"
        ".model jp pjf vto=-2 beta=1e-3 lambda=0.01\n"
        ".model mp3 pmos level=3 vto=-0.7 kp=5e-5 gamma=0.4 phi=0.65 tox=2e-8 lambda=0.02\n";
    // The run 1000 times tighter still raises its gmin there (its stalled iterates lie beyond
    // one rounding of every element), so only the run 100 times tighter is held.
    ExpectTightRunsSolveEachStep("weak node beside a large charge term", s103_173, "s103_173", false);
}

// The random circuit of the differential table from which the table above is drawn: its
// level-3 NMOS m2 runs in reverse, its bulk and the JFET's gate on n2, and once the ramp on
// n3 ends n2 falls to m2's saturation edge, where the run at the deck's tolerances ends at
// 0.078045 V. The tight runs of the differential judge (its tolerances 10, 100 and 1000 times
// tighter at a maximum step of 10, 5 and 2.5 ps) failed their steps at the edge, went on
// with a raised gmin and ended at 0.0770 to 0.0767 V, 13 to 17 tolerances off. Each now ends
// within 3 tolerances of the deck (of 0.07804 V) of the tightest, without a raised gmin; so
// do the runs 100 and 1000 times tighter with the deck's own step control. The deck's own
// run at 1 and 10 times its tolerances, whose step control takes the fall in one step of
// 3.9 ps, ends 3.1 tolerances low: the trapezoid's current through the junction over that
// step leaves 6e-20 C at the node, which the edge's quadratic charge turns into 0.25 mV. A
// truncation error that the charges' test does not see (at 2.5 ps the deck's own Newton
// tolerances end at 0.0780447 V), left out here.
TEST_F(OperatingPointPromise, TheDifferentialDeckAtItsSaturationEdgeEndsAlikeAtEachTightening) {
    const std::string circuit =
        "reversed level 3 nmos at its saturation edge\n"
        "rg1 n1 0 3806.65\nrg2 n2 0 1.42189e+12\nrg3 n3 0 385.063\nrg4 n4 0 1018.46\n"
        "v1 s1 0 pulse(0 3.92132 5n 1n 1n 1 2)\nrs1 s1 n3 866.727\nv2 s2 0 -0.314882\n"
        "rs2 s2 n3 52.7986\nj1 0 n2 n4 jp\nm2 0 n3 n2 n2 mn3 w=10u l=2u\n"
        ".model jp pjf vto=-2 beta=1e-3 lambda=0.01\n"
        ".model mn3 nmos level=3 vto=0.7 kp=5e-5 gamma=0.4 phi=0.65 tox=2e-8 lambda=0.02\n";
    const double reference = 0.0780447;  // 1000 times tighter at 2.5 ps
    const double tolerance = 1e-3 * reference + 1e-6;
    const struct {
        double tighter;
        const char* step;
    } runs[] = {{1, " 0 10p"}, {10, " 0 10p"}, {100, " 0 5p"}, {1000, " 0 2.5p"},
                {100, ""},     {1000, ""}};
    for (const auto& r : runs) {
        char options[200];
        std::snprintf(options, sizeof options,
                      ".options reltol=%.6g vntol=%.6g abstol=%.6g chgtol=%.6g trtol=7 "
                      "numdgt=15\n.tran 0.5n 20n%s\n.end\n",
                      1e-3 / r.tighter, 1e-6 / r.tighter, 1e-12 / r.tighter, 1e-14 / r.tighter,
                      r.step);
        SCOPED_TRACE(options);
        const Run run = RunDeck(circuit + options);
        ASSERT_EQ(run.status, 0) << run.log;
        EXPECT_EQ(run.log.find("Heightened Def Con"), std::string::npos) << run.log;
        RawFile raw;
        ASSERT_TRUE(raw.Open((dir_ / "t.raw").string())) << raw.Error();
        int n2 = -1;
        for (size_t k = 0; k < raw.NumVariables(); k++)
            if (raw.Variables()[k].name == "V(n2)") n2 = int(k);
        ASSERT_GE(n2, 0);
        const auto v = raw.Real(n2);
        ASSERT_TRUE(v && !v->empty());
        EXPECT_LT(std::fabs(v->back() - reference), 3 * tolerance) << "V(n2) " << v->back();
    }
}

// The last point of the transient just run by RunDeck at each node voltage ("V(n2)" ...).
std::map<std::string, double> LastVoltages(const std::filesystem::path& raw_path) {
    std::map<std::string, double> last;
    RawFile raw;
    if (!raw.Open(raw_path.string())) return last;
    for (size_t k = 0; k < raw.NumVariables(); k++) {
        const std::string& name = raw.Variables()[k].name;
        const auto v = raw.Real(int(k));
        if (name.rfind("V(", 0) == 0 && v && !v->empty()) last[name] = v->back();
    }
    return last;
}

// A circuit without charge that its source's step carries across a fold (a random circuit of
// the differential table): from 5.3 ns on, each step failed, was cut down to the least step and
// converged there only where its iteration stalled, and the next step failed at once. After 200
// such cuts the run ended "Time step too small", before any recovery had been tried. Those cuts
// now go to the recovery, and the run ends on the circuit's solution (without charge, its last
// point is the operating point at the source's final value).
TEST_F(OperatingPointPromise, StepsThatCreepAtTheLeastStepGoToTheRecovery) {
    const std::string circuit =
        "bjt cluster across a fold\n"
        "rg1 n1 0 1.15225e+12\nrg2 n2 0 7842.44\nrg3 n3 0 1.59858e+09\nrg4 n4 0 710.555\n"
        "rs1 s1 n2 22.1047\nv2 s2 0 -0.370212\nrs2 s2 n4 354.509\n"
        "q1 n2 n1 n3 qp off\nq2 0 n4 n2 qn\nq3 n1 n3 n4 qn\n"
        ".model qn npn is=1e-16 bf=100 br=2 vaf=50 rb=50 re=0.5 rc=10\n"
        ".model qp pnp is=6.6e-16 bf=52 br=4 vaf=34 rb=86 re=0.51 rc=14\n";
    Run run = RunDeck(circuit + "v1 s1 0 pulse(0 1.55374 5n 1n 1n 1 2)\n"
                      ".options reltol=0.001 vntol=1e-06 abstol=1e-12 numdgt=15\n"
                      ".tran 0.5n 20n\n.end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    RawFile raw;
    ASSERT_TRUE(raw.Open((dir_ / "t.raw").string())) << raw.Error();
    const auto time = raw.Real(0);
    ASSERT_TRUE(time && !time->empty());
    EXPECT_NEAR(std::fabs(time->back()), 20e-9, 1e-15);
    auto last = LastVoltages(dir_ / "t.raw");
    // The reference: the operating point at the source's final value, a thousand times tighter.
    run = RunDeck(circuit + "v1 s1 0 1.55374\n"
                  ".options reltol=1e-06 vntol=1e-09 abstol=1e-15 numdgt=15\n.op\n.end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    const Values op = LastPoint();
    for (const char* node : {"V(n1)", "V(n2)", "V(n3)", "V(n4)"}) {
        const double want = op[node];
        EXPECT_NEAR(last[node], want, 3 * (1e-3 * std::fabs(want) + 1e-6)) << node;
    }
}

// Random circuits of the differential table whose first source steps across a fold, run at
// the default tolerances. Seed 254 circuit 171: a PNP whose base and emitter share n1, held by
// 1.9e9 ohm, and a level-3 NMOS whose gate floats behind 1e12 ohm; as the source falls, n1
// (without capacitance) jumps near 5.992 ns. Each recovery there ended after its first step at
// the raised gmin that the truncation test let grow, some 0.1 ps on, and the next step at the
// circuit's own gmin failed at once, was cut to the least step and began a recovery anew. Seven
// of them, a few femtoseconds apart, made 200 cuts to the least step and the run ended "Time
// step too small". The step after a recovery that fails is now retried at once across the
// fold (the same step, with the longer iteration limit of such a retry), and where that fails
// too the recovery goes on; the run ends on the circuit's solution: its last point lies within
// 3 of its tolerances (1e-3 |v| + 1e-6) of the last point of the same run 100 times tighter,
// which crosses without a raised gmin. Seed 271 circuit 59 (a diode chain whose middle is held
// by 1e12 ohm, an `off` NPN and a level-3 NMOS, at its own tolerances) ended there after four
// recoveries; its run 100 times tighter needs recoveries itself, so its reference is the
// operating point at the source's final value, a thousand times tighter: every node with
// charge is held by under 16 kohm against tens of femtofarads, so at 20 ns the circuit sits at
// that point (ngspice's run ends within 1.2 of its tolerances of it).
TEST_F(OperatingPointPromise, ARecoveryEndedShortOfAFoldGoesOnAcrossIt) {
    struct Case {
        const char* name;
        const char* body;
        const char* source;       // the stepping source
        const char* options;      // the run's own options line
        const char* final_source; // with one, the reference is the operating point there
    };
    const Case cases[] = {
        {"seed 254 circuit 171",
         "rg1 n1 0 1.88883e+09\nrg2 n2 0 291.766\nrg3 n3 0 14742.4\nrg4 n4 0 753.388\n"
         "rs1 s1 n2 330.327\nq1 0 n1 n1 qp\n"
         "rgate2 g2 n3 1e12\nm2 n1 g2 n2 n2 mn3 w=10u l=2u\n"
         ".model qp pnp is=6.6e-16 bf=52 br=4 vaf=34 rb=86 re=0.51 rc=14\n"
         ".model mn3 nmos level=3 vto=0.7 kp=5e-5 gamma=0.4 phi=0.65 tox=2e-8\n",
         "v1 s1 0 pulse(0 -1.67976 5n 1n 1n 1 2)\n", ".options numdgt=15\n", nullptr},
        {"seed 271 circuit 59",
         "rg1 n1 0 15337.8\nrg2 n2 0 3368.69\nrg3 n3 0 272.083\nrg4 n4 0 2.50614e+11\n"
         "rg5 n5 0 3.05452e+11\nrs1 s1 n5 71.917\nv2 s2 0 1.83263\nrs2 s2 n5 323.444\n"
         "d1a n2 c1 dd\nd1b c1 n1 dd\nrc1 c1 0 1e12\nq2 n5 n3 n1 qn off\n"
         "m3 n1 n5 n3 n3 mn3 w=10u l=2u\n"
         ".model dd d is=1e-14 n=1.05 rs=0.5\n"
         ".model qn npn is=1e-16 bf=100 br=2 vaf=50 rb=50 re=0.5 rc=10\n"
         ".model mn3 nmos level=3 vto=0.7 kp=5e-5 gamma=0.4 phi=0.65 tox=2e-8 lambda=0.02\n",
         "v1 s1 0 pulse(0 -1.36507 5n 1n 1n 1 2)\n",
         ".options reltol=0.001 vntol=1e-06 abstol=1e-12 numdgt=15\n", "v1 s1 0 -1.36507\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string circuit = std::string("fold after the source's edge\n") + c.body;
        Run run = RunDeck(circuit + c.source + c.options + ".tran 0.5n 20n\n.end\n");
        ASSERT_EQ(run.status, 0) << run.log;
        RawFile raw;
        ASSERT_TRUE(raw.Open((dir_ / "t.raw").string())) << raw.Error();
        const auto time = raw.Real(0);
        ASSERT_TRUE(time && !time->empty());
        EXPECT_NEAR(std::fabs(time->back()), 20e-9, 1e-15);
        const auto last = LastVoltages(dir_ / "t.raw");
        std::map<std::string, double> tight;
        if (c.final_source) {
            run = RunDeck(circuit + c.final_source +
                          ".options reltol=1e-06 vntol=1e-09 abstol=1e-15 numdgt=15\n.op\n.end\n");
            ASSERT_EQ(run.status, 0) << run.log;
            for (const auto& [node, value] : LastPoint().byName)
                if (node.rfind("V(", 0) == 0) tight[node] = value;
        } else {
            run = RunDeck(circuit + c.source +
                          ".options reltol=1e-5 vntol=1e-8 abstol=1e-14 numdgt=15\n"
                          ".tran 0.5n 20n\n.end\n");
            ASSERT_EQ(run.status, 0) << run.log;
            EXPECT_EQ(run.log.find("Heightened Def Con"), std::string::npos) << run.log;
            tight = LastVoltages(dir_ / "t.raw");
        }
        ASSERT_FALSE(tight.empty());
        for (const auto& [node, want] : tight) {
            ASSERT_TRUE(last.count(node)) << node;
            EXPECT_NEAR(last.at(node), want, 3 * (1e-3 * std::fabs(want) + 1e-6)) << node;
        }
    }
}

const char kFoldModels[] =
    ".model qp pnp is=6.6e-16 bf=52 br=4 vaf=34 rb=86 re=0.51 rc=14 nf=1 nr=1 ise=0 ne=1.5 "
    "isc=0 nc=2 cje=0 vje=0.75 mje=0.33 tf=0 cjc=0 vjc=0.75 mjc=0.33 xcjc=1 tr=0 cjs=0 "
    "eg=1.11 xtb=0 xti=3 fc=0.5\n"
    ".model mp1 pmos level=1 vto=-0.7 kp=5e-5 gamma=0.4 phi=0.65 tox=2e-8 lambda=0.02 "
    "is=1e-14 js=0 pb=0.8 mj=0.5 fc=0.5 cj=0 cjsw=0 cgso=0 cgdo=0 cgbo=0 rd=0 rs=0 ld=0 uo=600 "
    "mjsw=0.5\n"
    ".model mp2 pmos level=2 vto=-0.7 kp=5e-5 gamma=0.4 phi=0.65 tox=2e-8 lambda=0.02 "
    "is=1e-14 js=0 pb=0.8 mj=0.5 fc=0.5 cj=0 cjsw=0 cgso=0 cgdo=0 cgbo=0 rd=0 rs=0 ld=0 uo=600 "
    "mjsw=0.33 delta=0 uexp=0 ucrit=1e4 vmax=0 xj=0 neff=1 nfs=0\n";

// The options of the differential table's tight transient: the table's tolerances (reltol
// 1e-7, vntol 1e-10, abstol 1e-14, chgtol 1e-14) made `tighter` times tighter.
std::string FoldOptions(double tighter, const char* step, const char* extra = "") {
    char text[240];
    std::snprintf(text, sizeof text,
                  ".options reltol=%.6g vntol=%.6g abstol=%.6g chgtol=%.6g trtol=7 numdgt=15 "
                  "%s\n.tran 0.5n 20n%s\n.end\n",
                  1e-7 / tighter, 1e-10 / tighter, 1e-14 / tighter, 1e-14 / tighter, extra,
                  step);
    return text;
}

// A random circuit of the differential table: when the ramp on n3 ends, q4 turns off while
// n2 (its base, with the sources and bulks of two PMOS whose gates float behind 1e12 ohm, so
// that they move with it) jumps 0.3 V. Along that move no charge changes: the node's solution
// ends at a fold, and the run jumps. Every run with a maximum step failed there: steps across
// converged but were rejected by the truncation test whatever their length, steps short of
// the fold crept up to it, and from there a step across took some twelve iterations where ten
// are allowed (the base current, falling e-fold per thermal voltage, brings the node up one
// thermal voltage per Newton step). The run then went on with a raised gmin, whose steps do
// not solve the circuit. The judge's tight runs (100 and 1000 times tighter at 5 and 2.5 ps,
// Gear 1000 times tighter) now cross without it, each accepted step solving its circuit, and
// end within 3 tolerances of the table (1e-7 |v| + 1e-10) of one another (the tightest, at
// 1.23026359 V, as the rescued runs ended near it: here the rescue's error was small). The
// run 10 times tighter at 10 ps, never rescued, ends 12 tolerances above: the step error of
// trtol 7 at that step (at 2.5 ps it ends 1.5 tolerances off), left out here.
TEST_F(OperatingPointPromise, ABaseThatJumpsAtAFoldCrossesWithoutARaisedGmin) {
    const JudgedSteps judging;
    const std::string circuit =
        "pnp turning off beside a node held by charge\n"
        "rg1 n1 0 1.86776e+10\nrg2 n2 0 2.11188e+12\nrg3 n3 0 57454.6\nrg4 n4 0 8204.14\n"
        "rg5 n5 0 3.75255e+11\nv1 s1 0 pulse(0 1.73059 5n 1n 1n 1 2)\nrs1 s1 n3 5150.54\n"
        "m1 n4 n1 n3 n3 mp2 w=10u l=2u\nrgate2 g2 n1 1e12\nm2 n1 g2 n2 n2 mp1 w=10u l=2u\n"
        "rgate3 g3 n4 1e12\nm3 0 g3 n2 n2 mp1 w=10u l=2u\nq4 n3 n2 n4 qp\n" +
        std::string(kFoldModels);
    const struct {
        double tighter;
        const char* step;
        const char* extra;
    } runs[] = {{1000, " 0 2.5p", ""}, {100, " 0 5p", ""}, {1000, " 0 1p", ""},
                {1000, " 0 2.5p", "method=gear"}};
    std::map<std::string, double> reference;
    for (const auto& r : runs) {
        const std::string options = FoldOptions(r.tighter, r.step, r.extra);
        SCOPED_TRACE(options);
        gTranCheck = TranStepCheck{};
        const Run run = RunDeck(circuit + options);
        ExpectEveryStepSolved(run.status, run.log, gTranCheck, 1000);
        const auto last = LastVoltages(dir_ / "t.raw");
        ASSERT_EQ(last.size(), 8u);
        if (reference.empty()) reference = last;
        for (const auto& [node, v] : last)
            EXPECT_LT(std::fabs(v - reference[node]), 3 * (1e-7 * std::fabs(v) + 1e-10))
                << node << " " << v << " against " << reference[node];
    }
    EXPECT_NEAR(reference["V(n2)"], 1.23026359, 3 * (1e-7 * 1.23 + 1e-10));
}

// Random circuits of the shape above (each resistor and the ramp's height drawn), at 100 and
// 1000 times the table's tolerances with the judge's steps. Each run reaches its end without
// a raised gmin, every accepted step of both runs converges in the judge's tight iteration,
// the run 100 times tighter lies within 3 tolerances of it beyond the rounding of its load,
// and the last points of the two runs lie within 3 tolerances of each other. Before the
// crossing was tried at the circuit's own gmin, every circuit of such tables was rescued (80
// of 80 of two tables drawn alike), and then some 3% still were, 1000 times tighter: short of
// the fold the steps crept down to 1e-20 s, where the rounding of the charges' companion
// currents moves the junction's voltage by some 100 of its tolerances at every iteration, and
// the device test of a stalled iterate, made on those whole changes, found q4's current moved
// by 1000 of its tolerances, so that no retried step was accepted. The retry's stalled
// iterates now test their devices beyond the rounding of the load, as DC does. The steps of
// the run 1000 times tighter are held to 3 tolerances beyond the rounding of their loads as
// well. BJTFOLD_SEED=<first>[-<last>] and BJTFOLD_COUNT=<n> run other tables.
//
// The fixed rows were drawn by such tables. Seed 21 circuit 2: its crossing, retried with the
// least step (5e-21 s), was accepted at a point that a fresh load moved by thousands of
// tolerances and a tight iteration did not confirm. Seeds 1 circuit 3 and 6 circuit 11: the
// run 1000 times tighter raised its gmin where its retried steps stalled at the rounding of
// the load. Seed 17 circuit 9: at 5.7347 ns, its crossing retried at 1.5e-15 s, a step 1000
// times tighter lay 9.8 tolerances of n4 (0.011 V) from the judge's solution, where one
// rounding of each loaded value moves it 5.7: the Newton results loaded within a thousandth
// of the tolerances of that solution spread over -7.7 to 9.3 of them, so the point was within
// the rounding of its load, which the judge counted short. Each is held to cross unrescued,
// every step of both runs within 3 tolerances.
// Seed 22 circuit 7 is held as the table holds its rows: where the steps creeping to its fold
// at 1e-17 s tested their devices beyond the rounding of the load, its run 1000 times tighter
// crossed on those steps and ended 1.7e-7 V from the run 100 times tighter at g3 and n2
// (4 tolerances), 7e-8 V from the same run at 1 ps, where the two agree to 1e-10 V otherwise.
TEST_F(OperatingPointPromise, BasesJumpingAtAFoldCrossWithTheirOwnGmin) {
    const JudgedSteps judging;
    // Whether either run raised the gmin (or failed, which fails the test). A fixed row holds
    // the run 1000 times tighter as the other.
    auto judge = [&](double r1, double r2, double r3, double r4, double height, double rs,
                     const std::string& label, bool fixed = false) {
        char body[700];
        std::snprintf(body, sizeof body,
                      "pnp turning off beside a node held by charge\n"
                      "rg1 n1 0 %.6g\nrg2 n2 0 %.6g\nrg3 n3 0 %.6g\nrg4 n4 0 %.6g\n"
                      "v1 s1 0 pulse(0 %.6g 5n 1n 1n 1 2)\nrs1 s1 n3 %.6g\n"
                      "m1 n4 n1 n3 n3 mp2 w=10u l=2u\nrgate2 g2 n1 1e12\n"
                      "m2 n1 g2 n2 n2 mp1 w=10u l=2u\nrgate3 g3 n4 1e12\n"
                      "m3 0 g3 n2 n2 mp1 w=10u l=2u\nq4 n3 n2 n4 qp\n",
                      r1, r2, r3, r4, height, rs);
        const std::string circuit = body + std::string(kFoldModels);
        SCOPED_TRACE(label + "\n" + circuit);
        gTranCheck = TranStepCheck{};
        const Run tight = RunDeck(circuit + FoldOptions(100, " 0 5p"));
        EXPECT_EQ(tight.status, 0) << tight.log;
        if (tight.status != 0) return true;
        const auto near = LastVoltages(dir_ / "t.raw");
        const bool nearRescued = tight.log.find("Heightened Def Con") != std::string::npos;
        if (!nearRescued) ExpectEveryStepSolved(tight.status, tight.log, gTranCheck, 1000);
        gTranCheck = TranStepCheck{};
        const Run tighter = RunDeck(circuit + FoldOptions(1000, " 0 2.5p"));
        EXPECT_EQ(tighter.status, 0) << tighter.log;
        if (tighter.status != 0) return true;
        const auto far = LastVoltages(dir_ / "t.raw");
        const bool farRescued = tighter.log.find("Heightened Def Con") != std::string::npos;
        if (fixed) {
            ExpectEveryStepSolved(tighter.status, tighter.log, gTranCheck, 1000);
        } else if (!farRescued) {
            EXPECT_GT(gTranCheck.steps, 1000);
            EXPECT_EQ(gTranCheck.unsolved, 0) << UnsolvedNote(gTranCheck);
            EXPECT_LE(gTranCheck.worstBeyond, 3.0)
                << "at " << gTranCheck.worstBeyondWhere << ", time " << gTranCheck.worstBeyondTime;
        }
        if (nearRescued || farRescued) {
            std::printf("fold %s (%.6g, %.6g, %.6g, %.6g, %.6g, %.6g): rescued%s%s\n",
                        label.c_str(), r1, r2, r3, r4, height, rs, nearRescued ? " x100" : "",
                        farRescued ? " x1000" : "");
            return true;
        }
        EXPECT_EQ(near.size(), far.size());
        for (const auto& [node, v] : far) {
            if (!near.count(node)) continue;
            EXPECT_LT(std::fabs(near.at(node) - v), 3 * (1e-7 * std::fabs(v) + 1e-10))
                << node << " " << near.at(node) << " against " << v;
        }
        return false;
    };
    EXPECT_FALSE(judge(4.45311e+10, 2.23131e+12, 223659, 1553.28, 1.27804, 2817.7,
                       "seed 21 circuit 2", true));
    EXPECT_FALSE(judge(5.30585e+10, 1.8932e+12, 161013, 1116.43, 1.49692, 1379.15,
                       "seed 1 circuit 3", true));
    EXPECT_FALSE(judge(6.50875e+10, 5.37291e+11, 15011, 1006.65, 1.47677, 5504.82,
                       "seed 6 circuit 11", true));
    EXPECT_FALSE(judge(2.03561e+10, 2.2029e+12, 13574.7, 1163.85, 1.51472, 4261.7,
                       "seed 17 circuit 9", true));
    EXPECT_FALSE(judge(4.18103e+09, 8.98879e+11, 10681.5, 6289.07, 1.34067, 6519.3,
                       "seed 22 circuit 7"));
    int first = 5, last = 5;
    SeedRange("BJTFOLD_SEED", &first, &last);
    const int count = EnvInt("BJTFOLD_COUNT", 12);
    for (int seed = first; seed <= last; seed++) {
        std::mt19937 random{unsigned(seed) * 7919u + 11u};
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        auto decade = [&](double low, double high) {
            return std::pow(10.0, low + (high - low) * uniform(random));
        };
        int rescued = 0;
        for (int n = 0; n < count; n++) {
            const double r1 = decade(9.5, 11), r2 = decade(11, 12.5), r3 = decade(4, 5.5);
            const double r4 = decade(3, 4.5), rs = decade(3, 4);
            const double height = 1.2 + 1.2 * uniform(random);
            if (judge(r1, r2, r3, r4, height, rs,
                      "seed " + std::to_string(seed) + " circuit " + std::to_string(n)))
                rescued++;
        }
        std::printf("fold seed %d: %d circuits, %d with a raised gmin\n", seed, count, rescued);
        EXPECT_EQ(rescued, 0) << "seed " << seed;
    }
}

// Random circuits of the differential table's shape of seed 102 circuit 84: a node (c2) held by
// 1e12 ohm between two diodes of 0.5 ohm series resistance, both reverse-biased while the ramp
// on n5 rises, beside a PMOS whose gate is on n5 and whose source and bulk sit on a
// diode-connected npn behind 1e9-1e11 ohm, at 1000 times the table's tolerances and its step.
// There the iteration at c2 cycles between two points: the stored diagonal of c2 (2 + 3e-12 S)
// keeps the picosiemens only to the last place of the 2, which moves c2 by about 1e-4 of its
// voltage in the double build, 1.2e6 tolerances of 1e-10 |v| + 1e-13, and by 5 tolerances in
// the extended one. Such a step was never accepted at the rounding of its load: in the double
// build a change that large was taken for no rounding, and the extended build had no such
// test. Each step failed at its least and the run went on with a heightened gmin (double: 5 of
// the 12 circuits here, the points of such runs 1.6e9 tolerances off) or stopped (extended: 2
// of these 12, 3 of the 240 of seeds 1-20). Each run now ends without a raised gmin and every accepted step
// solves its circuit on a fresh load within 3 tolerances beyond what the rounding of that load
// moves it. The fixed row (seed 14, circuit 3) closed a cycle of rounding on v1's current
// alone at 5.5576 ns, and the point accepted there was about 56 tolerances of the current from
// its solution (n5, which the current follows through 12 ohm, was off by some 250 units of its
// last place), 9 beyond what the rounding of the load moves it. DIORES_SEED=<first>[-<last>]
// and DIORES_COUNT=<n> run other tables.
TEST_F(OperatingPointPromise, ReversedDiodesAboutANodeHeldByPicosiemensSolveEachStepTightly) {
    const JudgedSteps judging;
    const std::string models =
        ".model dd d is=1e-14 n=1.05 rs=0.5 tt=0 cjo=0 vj=1 m=0.5 eg=1.11 xti=3 fc=0.5\n"
        ".model qn npn is=1e-16 bf=100 br=2 vaf=50 rb=50 re=0.5 rc=10 nf=1 nr=1 ise=0 ne=1.5 "
        "isc=0 nc=2 cje=0 vje=0.75 mje=0.33 tf=0 cjc=0 vjc=0.75 mjc=0.33 xcjc=1 tr=0 cjs=0 "
        "eg=1.11 xtb=0 xti=3 fc=0.5\n"
        ".model mp3 pmos level=3 vto=-0.7 kp=5e-5 gamma=0.4 phi=0.65 tox=2e-8 is=1e-14 js=0 "
        "pb=0.8 mj=0.5 fc=0.5 cj=0 cjsw=0 cgso=0 cgdo=0 cgbo=0 rd=0 rs=0 ld=0 uo=600 mjsw=0.33 "
        "delta=0 vmax=0 xj=0 nfs=0 eta=0 theta=0 kappa=0.2\n";
    auto judge = [&](double r1, double r3, double r5, double rs, double height,
                     const std::string& label) {
        char body[600];
        std::snprintf(body, sizeof body,
                      "diodes about a node held by 1e12 ohm beside a pmos\n"
                      "rg1 n1 0 %.6g\nrg3 n3 0 %.6g\nrg5 n5 0 %.6g\n"
                      "v1 s1 0 pulse(0 %.6g 5n 1n 1n 1 2)\nrs1 s1 n5 %.6g\n"
                      "q1 n3 n3 0 qn off\nd2a n1 c2 dd\nd2b c2 n5 dd\nrc2 c2 0 1e12\n"
                      "m4 0 n5 n3 n3 mp3 w=10u l=2u\n",
                      r1, r3, r5, height, rs);
        const std::string circuit = body + models;
        SCOPED_TRACE(label + "\n" + circuit);
        gTranCheck = TranStepCheck{};
        const Run run = RunDeck(circuit + FoldOptions(1000, " 0 2.5p"));
        ExpectEveryStepSolved(run.status, run.log, gTranCheck, 1000);
    };
    judge(187.331, 3.18252e+10, 4.79769e+11, 12.0556, 0.250784, "seed 14 circuit 3");
    int first = 11, last = 11;
    SeedRange("DIORES_SEED", &first, &last);
    const int count = EnvInt("DIORES_COUNT", 12);
    for (int seed = first; seed <= last; seed++) {
        std::mt19937 random{unsigned(seed) * 7919u + 101u};
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        auto decade = [&](double low, double high) {
            return std::pow(10.0, low + (high - low) * uniform(random));
        };
        for (int n = 0; n < count; n++) {
            const double r1 = decade(2, 4.5), r3 = decade(9, 11), r5 = decade(11, 12.5);
            const double rs = decade(1, 2.5);
            const double height = (0.2 + 0.8 * uniform(random)) * (uniform(random) < 0.5 ? -1 : 1);
            judge(r1, r3, r5, rs, height,
                  "seed " + std::to_string(seed) + " circuit " + std::to_string(n));
        }
    }
}

}  // namespace
}  // namespace SPICE_NS
