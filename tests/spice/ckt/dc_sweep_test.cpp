// The DC sweep run on small resistive circuits; the points are read back from a text raw
// file.
#include "spice/precision.h"

#include "spice/ckt/dctrcurv.h"
#include "spice/ckt/stepdefs.h"

#include "op_fixture.h"
#include "raw_output_fixture.h"

#include "spice/fte/outplot.h"
#include "spice/fte/save.h"
#include "spice/inp/inppas.h"
#include "spice/shared/run/settings.h"
#include "spice/spice/runstate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace SPICE_NS;
using optest::OpCircuit;

// Runs DCtrCurv on a resistive divider and judges it by the points in the raw file, the log, the
// fatal text and the state left in the circuit. Run turns Sweep records into numbered job
// parameters, performs the sweep and closes the plot and the file; only then can ReadRaw or
// Abscissae read the points. Another Run replaces those points, so a test that needs both sets
// copies the first. Nested levels are given innermost first. The last test exercises the parameter
// setter alone, without a circuit.
struct Raw {
    std::string header;
    int variables = 0;
    std::vector<std::vector<double>> points;  // scale first
};

// Everything before the values section is the header. Each point is an index, which is read and
// dropped, followed by one number per variable. A file without a values section or a variable
// count gives no points, and a point cut short at the end is left out. The offsets 15 and 8 are
// the lengths of the two markers searched for.
Raw ReadRaw(const std::string& path) {
    Raw raw;
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    size_t values = text.find("Values:\n");
    raw.header = text.substr(0, values);
    size_t nv = text.find("No. Variables: ");
    if (nv != std::string::npos) raw.variables = std::atoi(text.c_str() + nv + 15);
    if (values == std::string::npos || raw.variables <= 0) return raw;
    std::istringstream body(text.substr(values + 8));
    long index;
    while (body >> index) {
        std::vector<double> point(size_t(raw.variables));
        for (double& v : point) body >> v;
        if (!body) break;
        raw.points.push_back(point);
    }
    return raw;
}

// A sweep record as the .dc card parser fills it.
struct Sweep {
    // The name of a source, or "temp" for the circuit temperature.
    const char* name;
    int kind;  // 0: none written
    // The step is an increment for a linear sweep but a number of points per octave or decade for
    // a logarithmic one. Zero means that none was written, and Run then does not send it.
    Real start, stop, step;
    std::vector<Real> list;
};

class DcSweepTest : public OpCircuit {
protected:
    void SetUp() override {
        OpCircuit::SetUp();
        ASSERT_TRUE(rawtest::StartRawOutput("dc", "dc.raw", true, &dir, &path));
        ckt->CKTdcTrcvMaxIter = 50;
        ckt->CKTplotWinSize = 0;  // every point written
        TempuratureUsedInDeckExpression = false;
    }
    // The plot is ended before its file is closed, and the job is detached from the circuit before
    // it is freed, so the circuit does not keep a pointer to freed memory while the base class
    // takes it down. The directory goes last, once nothing in it is open.
    void TearDown() override {
        if (CurrentPlot) EndPlot(CurrentPlot);
        if (rawfileFp) std::fclose(rawfileFp);
        rawfileFp = nullptr;
        AsciiRawFile = false;
        TempuratureUsedInDeckExpression = false;
        ckt->CKTcurJob = nullptr;
        std::free(job);
        OpCircuit::TearDown();
        rawtest::RemoveRawOutput(dir);
    }

    // v1 -> r1 -> out -> r2 -> mid, v2 from mid to ground; out = (v1 + v2) / 2.
    void Divider() {
        VSource("v1", "in", "0", 0.0);
        Resistor("r1", "in", "out", 1e3);
        Resistor("r2", "out", "mid", 1e3);
        VSource("v2", "mid", "0", 0.0);
        // In parallel with v1, which fixes the node voltage, this source changes no node voltage.
        // It is there to be swept in the octave cases.
        ISource("i1", "in", "0", 0.0);
        Build();
    }

    // An ASSERT can only be used in a function returning void, so Run, which returns a string,
    // sets its parameters through this one. A failure leaves Set but does not stop Run.
    void Set(int id, uIFvalue v) { ASSERT_EQ(0, DCTsetParm(ckt, job, id, &v)); }

    // Runs the sweep; returns the fatal text ("" when it finished).
    std::string Run(std::initializer_list<Sweep> levels) {
        // A test may call Run several times, so the job of the previous call goes first; on the
        // first call it is null, which free accepts. The new job is zeroed, so a parameter that is
        // not sent reads as not given.
        std::free(job);
        job = static_cast<TRCV*>(std::calloc(1, sizeof(TRCV)));
        job->JOBtype = ANAL_DCT;
        job->JOBname = const_cast<char*>(kDCPlotName);
        int level = 0;
        for (const Sweep& s : levels) {
            // Each level owns eight ids: 1 source, 2 start, 3 stop, 4 step, 5 linear, 6 octave, 7
            // decade and 8 list. The start of the second level is thus 8 + 2 = 10.
            const int b = 8 * level++;
            uIFvalue v;
            v.sValue = const_cast<char*>(s.name);
            Set(b + 1, v);
            // A list has no start, stop or step, so those are skipped. An empty list is sent as a
            // count of 0 with a null array, which is how the missing-points error is reached.
            if (s.kind == SWEEP_LIST) {
                v.v.numValue = int(s.list.size());
                v.v.vec.rVec = s.list.empty()
                                   ? nullptr
                                   : static_cast<Real*>(std::malloc(s.list.size() * sizeof(Real)));
                for (size_t i = 0; i < s.list.size(); ++i) v.v.vec.rVec[i] = s.list[i];
                Set(b + 8, v);
                continue;
            }
            // The kind ids act as switches with the value 1. Kind 0 turns none of them on, which
            // tests that a card with no kind sweeps linearly.
            v.iValue = 1;
            if (s.kind == SWEEP_LIN) Set(b + 5, v);
            if (s.kind == SWEEP_OCT) Set(b + 6, v);
            if (s.kind == SWEEP_DEC) Set(b + 7, v);
            v.rValue = s.start;
            Set(b + 2, v);
            v.rValue = s.stop;
            Set(b + 3, v);
            if (s.step != 0.0) {
                v.rValue = s.step;
                Set(b + 4, v);
            }
        }
        ckt->CKTcurJob = job;
        result = -1;
        std::string fatal = optest::FatalText([&] { result = DCtrCurv(ckt); });
        // Closing happens after a fatal error as well as after success, so buffered points reach
        // the file and the next run starts with no plot open.
        if (CurrentPlot) EndPlot(CurrentPlot);
        if (rawfileFp) std::fclose(rawfileFp);
        rawfileFp = nullptr;
        return fatal;
    }

    std::vector<double> Abscissae() {
        std::vector<double> x;
        for (const auto& p : ReadRaw(path).points) x.push_back(p[0]);
        return x;
    }

    TRCV* job = nullptr;
    int result = -1;
    std::string dir, path;
};

struct DcCase {
    const char* what;
    Sweep sweep;
    size_t count;        // points; 0 for a fatal error
    double first, last;  // abscissae
    const char* text;    // the fatal error, or a note the log must hold
};

TEST_F(DcSweepTest, SweepPointLists) {
    Divider();
    // Counts include both ends: 0 to 1 by 0.1 is 11 points. A decade sweep without a step uses 100
    // points per decade, so 1 to 10 gives 101, and a start of zero is replaced by 10/100 = 0.1,
    // two decades, giving 201. The octave case raised to one point doubles each time: 1e-3, 2e-3,
    // 4e-3. A step of 0.1 is far below the spacing of doubles near 1e308, so that sweep could not
    // advance.
    const DcCase cases[] = {
        {"linear snaps to stop", {"v1", SWEEP_LIN, 0, 1, 0.1, {}}, 11, 0, 1, ""},
        {"no kind written is linear", {"v1", 0, -1, 1, 0.5, {}}, 5, -1, 1, ""},
        {"wrong-sign step runs downward", {"v1", SWEEP_LIN, 1, 0, 0.1, {}}, 11, 1, 0,
         ".dc sweep increment has wrong sign -- fixing...\n"},
        {"no step: a thousand intervals", {"v1", SWEEP_LIN, 0, 2, 0, {}}, 1001, 0, 2, ""},
        {"step beyond the range", {"v1", SWEEP_LIN, 0, 1, 5, {}}, 2, 0, 1,
         ".dc: Increment so large that there's only one step.\n"},
        {"decade without points uses 100", {"v1", SWEEP_DEC, 1, 10, 0, {}}, 101, 1, 10, ""},
        {"decade from zero starts at stop/100", {"v1", SWEEP_DEC, 0, 10, 0, {}}, 201, 0.1, 10,
         ""},
        {"octave below one point raised to one", {"i1", SWEEP_OCT, 1e-3, 4e-3, 0.5, {}}, 3,
         1e-3, 4e-3, "Increasing .dc sweep number of steps per octave from 0.5 to 1.\n"},
        {"negative points per decade", {"v1", SWEEP_DEC, 100, 1, -1, {}}, 3, 100, 1,
         ".dc sweep: number of steps per OCT/DEC was negative -- fixing...\n"},
        {"list in the order written", {"v1", SWEEP_LIST, 0, 0, 0, {0.5, -0.2, 0.9}}, 3, 0.5,
         0.9, ""},
        {"temperature", {"temp", SWEEP_LIN, 0, 50, 25, {}}, 3, 0, 50, ""},
        {"log through zero", {"v1", SWEEP_DEC, -1, 1, 10, {}}, 0, 0, 0,
         "Can't do log sweeps through zero."},
        {"log from and to zero", {"v1", SWEEP_OCT, 0, 0, 10, {}}, 0, 0, 0,
         "Can't do log sweeps to/from zero."},
        {"empty list", {"v1", SWEEP_LIST, 0, 0, 0, {}}, 0, 0, 0,
         "Missing points after LIST in .dc analysis."},
        {"unknown source", {"v9", SWEEP_LIN, 0, 1, 0.5, {}}, 0, 0, 0,
         "DC sweep: Source \"v9\" not found"},
        // A level that starts at its stop has one point whatever its step; a step that does
        // not change a value on its way to the stop is refused.
        {"start at stop, a step too small to change it", {"v1", SWEEP_LIN, 5, 5, 1e-320, {}}, 1,
         5, 5, ".dc: Increment so large that there's only one step.\n"},
        {"start at stop, a huge value", {"v1", SWEEP_LIN, 1e300, 1e300, 1, {}}, 1, 1e300, 1e300,
         ""},
        {"start at stop, a step beyond it", {"v1", SWEEP_LIN, 5, 5, 7, {}}, 1, 5, 5, ""},
        {"decade at its stop with a factor of 1", {"v1", SWEEP_DEC, 2, 2, 1e300, {}}, 1, 2, 2,
         ""},
        {"octave at its stop", {"i1", SWEEP_OCT, 1e-3, 1e-3, 3, {}}, 1, 1e-3, 1e-3, ""},
        {"a step that does not change the value", {"v1", SWEEP_LIN, 1e308, 2, 0.1, {}}, 0, 0, 0,
         "Too many .dc sweep points (the step does not change the swept value): \".dc\""},
    };
    for (const DcCase& c : cases) {
        SCOPED_TRACE(c.what);
        optest::LogCapture log;
        std::string fatal = Run({c.sweep});
        // For a fatal case the whole message must match and there are no points to look at. In the
        // other cases the text is only searched for in the log.
        if (c.count == 0) {
            EXPECT_EQ(c.text, fatal);
            continue;
        }
        ASSERT_EQ("", fatal);
        EXPECT_EQ(0, result);
        std::vector<double> x = Abscissae();
        ASSERT_EQ(c.count, x.size());
        EXPECT_NEAR(c.first, x.front(), 1e-12 * std::max(1.0, std::fabs(c.first)));
        // The last point must equal the stop exactly, while the first is allowed a rounding error.
        // Adding 0.1 ten times gives 0.9999999999999999, so the sweep has to set the stop itself
        // and not rely on the sum.
        EXPECT_EQ(c.last, x.back());
        if (*c.text) {
            EXPECT_NE(std::string::npos, log.Text().find(c.text)) << log.Text();
        }
        // Every point of a sweep moves the same way.
        const double sign = c.last > c.first ? 1.0 : -1.0;
        // A list keeps its written order, such as 0.5, -0.2, 0.9, and may turn around, so it is
        // exempt. With a single point the loop does not run.
        if (c.sweep.kind != SWEEP_LIST) {
            for (size_t i = 1; i < x.size(); ++i) ASSERT_GT(sign * (x[i] - x[i - 1]), 0.0) << i;
        }
    }
}

TEST_F(DcSweepTest, DividerIsExactlyLinearAndTheFlagsFollowTheCard) {
    Divider();
    ASSERT_EQ("", Run({{"v1", SWEEP_LIN, 1, -1, 0.25, {}}}));
    Raw raw = ReadRaw(path);
    ASSERT_EQ(9u, raw.points.size());
    EXPECT_NE(std::string::npos, raw.header.find("Flags: real reverse"))
        << raw.header;  // written downward
    // The equation number serves directly as the column: the scale takes column 0, the number of
    // ground, so node n is found in column n.
    const int in = Eq("in") , out = Eq("out");
    for (const auto& p : raw.points) {
        // The swept source fixes this node, so both columns must hold the same value with no
        // rounding between them.
        EXPECT_EQ(p[0], p[size_t(in)]);
        EXPECT_NEAR(0.5 * p[0], p[size_t(out)], 1e-15);
    }
    // The units belong to one sweep and must be cleared when it ends.
    EXPECT_EQ(nullptr, DCsweepUnits);
}

TEST_F(DcSweepTest, NestedSweepAnnouncesOneStepPerOuterValue) {
    Divider();
    optest::LogCapture log;
    ASSERT_EQ("", Run({{"v1", SWEEP_LIN, 0, 1, 0.1, {}}, {"v2", SWEEP_LIN, 0, 2, 1, {}}}));
    Raw raw = ReadRaw(path);
    // Eleven inner points for each of the three outer values. Points 0 to 10 have v2 = 0, 11 to 21
    // have v2 = 1 and 22 to 32 have v2 = 2, which is the integer division i / 11 below.
    ASSERT_EQ(33u, raw.points.size());
    EXPECT_NE(std::string::npos, raw.header.find("stepped")) << raw.header;
    const int out = Eq("out"), mid = Eq("mid");
    for (size_t i = 0; i < raw.points.size(); ++i) {
        const auto& p = raw.points[i];
        EXPECT_EQ(double(i / 11), p[size_t(mid)]) << i;  // the outer value, inner fastest
        EXPECT_NEAR(0.5 * (p[0] + p[size_t(mid)]), p[size_t(out)], 1e-15) << i;
    }
    EXPECT_EQ(1.0, raw.points[10][0]);
    EXPECT_EQ(0.0, raw.points[11][0]);  // the inner sweep restarts
    const std::string text = log.Text();
    // The newline in each search text makes sure that the value ends there, so v2=1 cannot be
    // found inside a longer number.
    size_t a = text.find(".step v2=0\n"), b = text.find(".step v2=1\n"),
           c = text.find(".step v2=2\n");
    ASSERT_NE(std::string::npos, a) << text;
    ASSERT_NE(std::string::npos, b) << text;
    ASSERT_NE(std::string::npos, c) << text;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);

    // A second level on the same source would overwrite the value set by the first, and the run
    // refuses it with a fatal error.
    EXPECT_EQ("Duplicate source swept on .DC card: v1",
              Run({{"v1", SWEEP_LIN, 0, 1, 0.5, {}}, {"v1", SWEEP_LIN, 0, 1, 0.5, {}}}));
}

TEST_F(DcSweepTest, ThreeLevelsOfListsAndTheStepDescription) {
    Divider();
    // With a .step run, its description follows the sweep's own.
    STEP step{};
    // This global points at a local variable, so it must be cleared before the test returns. That
    // is done right after Run, ahead of the first ASSERT, which could leave the function early.
    StepJob = &step;
    ClearStepInfo();
    LogStep("param", nullptr, "r", 3);
    optest::LogCapture log;
    const Real before = ckt->CKTtemp;
    std::string fatal = Run({{"v1", SWEEP_LIST, 0, 0, 0, {1, 2}},
                             {"v2", SWEEP_LIST, 0, 0, 0, {0, 4, 8}},
                             {"temp", SWEEP_LIST, 0, 0, 0, {27, 50}}});
    StepJob = nullptr;
    ClearStepInfo();
    ASSERT_EQ("", fatal);
    // 2 * 3 * 2 = 12 points. The step line names only the outer levels, v2 and temp, because v1 is
    // the scale of each curve.
    EXPECT_EQ(12u, Abscissae().size());
    EXPECT_NE(std::string::npos, log.Text().find(".step v2=8 temp=50 r=3\n")) << log.Text();
    // The circuit's temperature is the one of before the sweep again.
    EXPECT_EQ(before, ckt->CKTtemp);
}

// A temperature sweep takes the points of a source sweep with the same numbers, its last one
// exactly the stop, also where the stop is off the step grid (the temperature in kelvin does
// not give back 27.3, and a sweep that compared that value with its stop clamped for ever),
// as the only level, the inner one and the outer one.
TEST_F(DcSweepTest, TemperatureSweepsEndAtTheirStopAsSourceSweepsDo) {
    Divider();
    struct Case {
        Real start, stop, step;
        size_t count;
    };
    // The stop is added as a point of its own when the grid misses it: 25 to 27.3 by 0.5 gives 25,
    // 25.5, 26, 26.5, 27 and 27.3, six points. From 100 to -0.2 the positive step is turned round:
    // eleven points from 100 to 0, then -0.2, twelve in all.
    const Case cases[] = {
        {25, 27.3, 0.5, 6},      {0, 0.1, 0.05, 3},       {27, 27.1, 0.01, 11},
        {-10, 0.3, 0.1, 104},    {100, -0.2, 10, 12},     {-50, -1e-320, 50, 2},
        {0, 27, 1, 28},          {100, 100, 1e-320, 1},   {100, 100, 1, 1},
    };
    // After a sweep the circuit is at the temperature it had before, and so are its devices
    // (the sweep once left it one step past the stop: 28 C after 0 to 27 by 1).
    ckt->CKTtemp = 310.15;
    // Recomputes the values that depend on temperature, so the circuit starts out consistent with
    // the 310.15 just set.
    CKTtemp(ckt);
    // CKTvt is derived from the temperature, so checking both shows that the run restored the
    // temperature and also recomputed what follows from it.
    const auto expectTheTemperatureOfBefore = [&] {
        EXPECT_EQ(ckt->CKTtemp, Real(310.15));
        EXPECT_EQ(ckt->CKTvt, Real(310.15) * Real(8.617342301212761e-5));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << double(c.start) << " " << double(c.stop) << " "
                                        << double(c.step));
        optest::LogCapture log;
        ASSERT_EQ("", Run({{"v1", SWEEP_LIN, c.start, c.stop, c.step, {}}}));
        // The source sweep is the reference: the temperature sweeps below must give the same
        // numbers bit for bit, since the vectors are compared without a tolerance.
        const std::vector<double> source = Abscissae();
        ASSERT_EQ(c.count, source.size());
        ASSERT_EQ(double(c.stop), source.back());

        ASSERT_EQ("", Run({{"temp", SWEEP_LIN, c.start, c.stop, c.step, {}}}));
        EXPECT_EQ(source, Abscissae());
        expectTheTemperatureOfBefore();

        // Inner: two curves of the same points.
        ASSERT_EQ("", Run({{"temp", SWEEP_LIN, c.start, c.stop, c.step, {}},
                           {"v2", SWEEP_LIN, 0, 1, 1, {}}}));
        // The two values of v2 make two curves, so the temperature points must appear twice in a
        // row, the second time from the start again.
        std::vector<double> twice = source;
        twice.insert(twice.end(), source.begin(), source.end());
        EXPECT_EQ(twice, Abscissae());

        // Outer: one step per point of the source sweep, the last at the stop.
        const std::string before = log.Text();
        ASSERT_EQ("", Run({{"v1", SWEEP_LIN, 0, 1, 1, {}},
                           {"temp", SWEEP_LIN, c.start, c.stop, c.step, {}}}));
        // The inner source has two points, 0 and 1, for each temperature. For 25 to 27.3 by 0.5
        // that is 12 points and six step lines.
        EXPECT_EQ(2 * c.count, Abscissae().size());
        expectTheTemperatureOfBefore();
        const std::string steps = log.Text().substr(before.size());
        size_t announced = 0;
        for (size_t at = steps.find(".step temp="); at != std::string::npos;
             at = steps.find(".step temp=", at + 1))
            announced++;
        EXPECT_EQ(c.count, announced) << steps.substr(0, 2000);
    }
}

TEST_F(DcSweepTest, TemperatureNoteWhenTheDeckUsesTemp) {
    Divider();
    TempuratureUsedInDeckExpression = true;
    optest::LogCapture log;
    ASSERT_EQ("", Run({{"temp", SWEEP_LIN, 0, 100, 50, {}}}));
    EXPECT_EQ(3u, Abscissae().size());
    const std::string text = log.Text();
    const size_t at = text.find("This circuit uses \"temp\" in it's parameterized netlist.");
    ASSERT_NE(std::string::npos, at) << text;
    // Three temperatures are swept but the note may appear only once; the search starts again just
    // past the first hit to find a second.
    EXPECT_EQ(std::string::npos, text.find("This circuit uses", at + 1));
}

// A file that cannot be opened gives an empty string, the same as an empty file. The check on the
// transient request accepts either.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST_F(DcSweepTest, BiasFilesAtTheNearestSweepPoint) {
    Divider();
    // Each request is met at the closest point of the grid. 0.52 goes to 0.5; 1.6 lies 0.4 from 2
    // and 0.6 from 1, so it goes to 2. An outer value that is not given takes the first one, v2 =
    // 0. Analysis codes 0 and 2 are served by a DC sweep, 4 is not.
    struct Request {
        const char* file;
        int analysis;
        uint16_t flags;
        Real dc1, dc2;
    } const requests[] = {
        {"first.txt", 0, 0, 0, 0},                                         // first point
        {"half.txt", 2, kSaveBiasDc1Given, 0.52, 0},                        // v1 = 0.5, v2 = 0
        {"pair.txt", 0, kSaveBiasDc1Given | kSaveBiasDc2Given, 0.3, 1.6},  // 0.3 and 2
        {"tran.txt", 4, kSaveBiasDc1Given, 0.5, 0},                         // not a DC request
    };
    const int n = int(std::size(requests));
    ckt->CKTsaveBias = static_cast<sSaveBiasCmd*>(std::calloc(size_t(n), sizeof(sSaveBiasCmd)));
    ckt->CKTnumSaveBias = n;
    for (int i = 0; i < n; ++i) {
        sSaveBiasCmd& c = ckt->CKTsaveBias[i];
        c.fileName = strdup((dir + "/" + requests[i].file).c_str());
        c.analysis = requests[i].analysis;
        c.flags = requests[i].flags;
        c.dc1 = requests[i].dc1;
        c.dc2 = requests[i].dc2;
    }
    ASSERT_EQ("", Run({{"v1", SWEEP_LIN, 0, 1, 0.1, {}}, {"v2", SWEEP_LIN, 0, 2, 1, {}}}));
    const std::string first = ReadFile(dir + "/first.txt");
    // The space after the number ends the value, so V(in)=0.1 or V(in)=0.5 cannot pass for
    // V(in)=0.
    EXPECT_NE(std::string::npos, first.find("V(in)=0 ")) << first;
    const std::string half = ReadFile(dir + "/half.txt");
    EXPECT_NE(std::string::npos, half.find("V(in)=0.5 ")) << half;
    EXPECT_NE(std::string::npos, half.find("V(mid)=0")) << half;
    const std::string pair = ReadFile(dir + "/pair.txt");
    EXPECT_NE(std::string::npos, pair.find("V(in)=0.3 ")) << pair;
    EXPECT_NE(std::string::npos, pair.find("V(mid)=2")) << pair;
    EXPECT_EQ("", ReadFile(dir + "/tran.txt"));
    // The loop stops at 3 because the fourth request belongs to another analysis and is not served
    // by this run.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(ckt->CKTsaveBias[i].flags & kSaveBiasWritten) << i;
}

TEST(DcSweepJob, SetterAndQueries) {
    TRCV t{};
    t.JOBtype = ANAL_DCT;
    uIFvalue v;
    v.rValue = 0.5;
    EXPECT_EQ(0, DCTsetParm(nullptr, &t, 4, &v));
    // Id 4 is the step of the first level. With eight ids to a level, 18 = 2 * 8 + 2 is the start
    // of the third, and the nest level, counted from 0, rises to 2. Ids run from 1 to 24, so 0 and
    // 25 are refused with -1.
    EXPECT_EQ(0.5, DCTaskStep1(&t));
    EXPECT_EQ(0, t.TRCVnestLevel);
    EXPECT_EQ(0, DCTsetParm(nullptr, &t, 18, &v));  // start3
    EXPECT_EQ(2, t.TRCVnestLevel);
    EXPECT_EQ(-1, DCTsetParm(nullptr, &t, 25, &v));
    EXPECT_EQ(-1, DCTsetParm(nullptr, &t, 0, &v));
    v.iValue = 1;
    EXPECT_EQ(0, DCTsetParm(nullptr, &t, 15, &v));  // dec2
    // Id 15 = 8 + 7 is the decade switch of the second level, which is index 1 in the array.
    EXPECT_EQ(SWEEP_DEC, t.TRCVsweepKind[1]);
}

}  // namespace
