// The .op analysis end to end on circuits in memory, the bias table of the log and the
// .savebias files.
#include "op_fixture.h"

#include "spice/ckt/dcop.h"
#include "spice/fte/outplot.h"
#include "spice/inp/inppas.h"
#include "spice/shared/run/settings.h"
#include "spice/spice/runstate.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace optest {
namespace {

// Gives an empty string for a file that cannot be opened as well as for an empty one, so the tests
// below compare with "" to show that nothing was written.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives each test a folder of its own and points the global raw file name into it, so the main raw
// file and the bias files go there and leave with it in TearDown.
class Bias : public OpCircuit {
protected:
    void SetUp() override {
        OpCircuit::SetUp();
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array.
        char pattern[] = "/tmp/corvena-op-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir_ = pattern;
        std::snprintf(ft_rawfile, sizeof ft_rawfile, "%s/run.raw", dir_.c_str());
        rawfileFp = nullptr;
        AsciiRawFile = false;
        // These globals outlast a test, so each one starts from known values. Step 0 is also what
        // keeps a request for step 1 from matching.
        CurrentStep = 0;
    }
    void TearDown() override {
        // A failed point leaves its plot open for the run's error path to close.
        if (CurrentPlot) AbandonCurrentPlot();
        if (rawfileFp) std::fclose(rawfileFp);
        rawfileFp = nullptr;
        CurrentPlot = nullptr;
        // The name is global too; without the reset, later tests would aim at a folder that is
        // about to be removed.
        std::snprintf(ft_rawfile, sizeof ft_rawfile, "%s", kDefaultRawFile);
        OpCircuit::TearDown();
        std::string cmd = "rm -rf '" + dir_ + "'";
        (void)std::system(cmd.c_str());
    }

    // Adds a .savebias request for a file in the test's folder.
    sSaveBiasCmd* SaveBias(const char* file, uint16_t flags, Real kelvin = 0.0) {
        const int n = ckt->CKTnumSaveBias;
        // Grows the array by one entry. It may move, so a pointer returned by an earlier call is
        // not valid after the next one; use it at once or index CKTsaveBias.
        ckt->CKTsaveBias = static_cast<sSaveBiasCmd*>(
            std::realloc(ckt->CKTsaveBias, sizeof(sSaveBiasCmd) * size_t(n + 1)));
        sSaveBiasCmd* b = &ckt->CKTsaveBias[n];
        // realloc leaves the new entry uninitialized. Zeroing it gives step and analysis the value
        // 0 unless the caller sets them through the returned pointer.
        std::memset(b, 0, sizeof *b);
        b->fileName = strdup(Path(file).c_str());
        b->flags = flags;
        b->temperature = kelvin;
        ckt->CKTnumSaveBias = n + 1;
        return b;
    }
    std::string Path(const char* file) const { return dir_ + "/" + file; }

    int RunOp() {
        // Starts at -1 so that a run cut short by a fatal error is not taken for a success.
        int r = -1;
        EXPECT_EQ("", FatalText([&] { r = DCop(ckt); }));
        return r;
    }

    std::string dir_;
};

TEST_F(Bias, DividerTableInItsLayout) {
    // 3 V over 1000 + 1000 ohm gives 1.5 mA and 1.5 V at node 1. The source delivers that current,
    // so its own reads -0.0015.
    VSource("v1", "n001", "0", 3.0);
    Resistor("r1", "n001", "1", 1000.0);
    Resistor("r2", "1", "0", 1000.0);
    Build();
    // The temporary stream closes at the end of the statement, so the old side file is on disk
    // before the run starts.
    std::ofstream(Path("run.op.raw")) << "stale";
    LogCapture log;
    ASSERT_EQ(0, RunOp());
    const std::string text = log.Text();
    // A .op run keeps its point in the main raw file, so the side file goes.
    EXPECT_FALSE(std::ifstream(Path("run.op.raw")).good());
    // Name right-aligned in 15 columns, value in 18, three blanks, the type word; a node
    // named by a number is shown as V(1); an empty line ends the table.
    EXPECT_EQ("Direct Newton iteration for .op point succeeded.\n"
              "Operating Bias Point Solution:\n"
              "        V(n001)                  3   voltage\n"
              "           V(1)                1.5   voltage\n"
              "          I(R2)             0.0015   device_current\n"
              "          I(R1)             0.0015   device_current\n"
              "          I(V1)            -0.0015   device_current\n"
              "\n",
              text);
    // Exactly half, and the point is in the raw file.
    EXPECT_EQ(1.5, Sol("1"));
    EXPECT_NE(std::string::npos, Slurp(ft_rawfile).find("Operating Point")) << ft_rawfile;
}

// With debugop the plot counts iterations and the run stops with the strategy's result.
TEST_F(Bias, DebugOpStopsWithTheStrategysResult) {
    VSource("v1", "1", "0", 3.0);
    Resistor("r1", "1", "0", 1000.0);
    Build();
    DebugDotOp = 1;
    LogCapture log;
    const std::string fatal = FatalText([&] { DCop(ckt); });
    // Reset before the checks, because the flag is global and would change the runs of later
    // tests.
    DebugDotOp = 0;
    EXPECT_EQ("Direct Newton iteration for .op point succeeded.", fatal);
    EXPECT_EQ(nullptr, DebugDotOpPlot);
    EXPECT_EQ(nullptr, CurrentPlot);
}

TEST_F(Bias, OpIsTheAnalysisOfItsDescriptor) {
    // Stops the test here rather than calling through a null pointer below.
    ASSERT_NE(nullptr, AnalInfo[ANAL_DCO]->an_func);
    VSource("v1", "1", "0", 3.0);
    Resistor("r1", "1", "2", 1000.0);
    Resistor("r2", "2", "0", 1000.0);
    Build();
    LogCapture log;
    int r = -1;
    EXPECT_EQ("", FatalText([&] { r = AnalInfo[ANAL_DCO]->an_func(ckt, 0); }));
    EXPECT_EQ(0, r);
    EXPECT_EQ(1.5, Sol("2"));
}

TEST_F(Bias, FailingPointReturnsItsCodeWithoutOutput) {
    VSource("v1", "1", "0", 1.0);
    Resistor("r1", "1", "2", 1000.0);
    Diode("d1", "2", "0");
    Build();
    ckt->CKTnumSrcSteps = 0;
    ckt->CKTptranTau = 0.0;
    TDalwaysObject() = true;
    // A request that would match a successful point, so the empty file and the clear flag below
    // can only come from the failure.
    SaveBias("bias.txt", 0);
    LogCapture log;
    EXPECT_EQ(E_ITERLIM, RunOp());
    EXPECT_EQ(std::string::npos, log.Text().find("Operating Bias Point Solution:"));
    EXPECT_EQ("", Slurp(Path("bias.txt")));
    EXPECT_EQ(0, ckt->CKTsaveBias[0].flags & kSaveBiasWritten);
}

TEST_F(Bias, SaveBiasRequestsOfTheOperatingPoint) {
    VSource("v1", "1", "0", 3.0);
    Resistor("r1", "1", "2", 1000.0);
    Resistor("r2", "2", "0", 1000.0);
    Build();
    ckt->CKTtemp = 300.15;
    // Of the six requests, the first two are served. The others fail on one condition each: 250 K
    // against the circuit's 300.15 K, another analysis, already written, and step 1 while the run
    // is at step 0.
    SaveBias("any.txt", 0);
    SaveBias("warm.txt", kSaveBiasTempGiven, 300.15);
    SaveBias("cold.txt", kSaveBiasTempGiven, 250.0);
    SaveBias("tran.txt", 0)->analysis = 4;
    SaveBias("done.txt", kSaveBiasWritten);
    SaveBias("step1.txt", kSaveBiasStepGiven)->step = 1;
    LogCapture log;
    ASSERT_EQ(0, RunOp());

    const std::string any = Slurp(Path("any.txt"));
    EXPECT_EQ("* .SAVEBIAS from circuit: \n\n.nodeset V(1)=3 V(2)=1.5\n", any);
    EXPECT_EQ("* .SAVEBIAS from circuit: \n* temp=300.15\n\n.nodeset V(1)=3 V(2)=1.5\n",
              Slurp(Path("warm.txt")));
    for (const char* f : {"cold.txt", "tran.txt", "done.txt", "step1.txt"})
        EXPECT_EQ("", Slurp(Path(f))) << f;
    EXPECT_TRUE(ckt->CKTsaveBias[0].flags & kSaveBiasWritten);
    EXPECT_TRUE(ckt->CKTsaveBias[1].flags & kSaveBiasWritten);
    // Requests that were passed over stay unmarked. Entry 4 is not checked, as its flag was set
    // beforehand.
    EXPECT_FALSE(ckt->CKTsaveBias[2].flags & kSaveBiasWritten);
    EXPECT_FALSE(ckt->CKTsaveBias[5].flags & kSaveBiasWritten);
}

TEST_F(Bias, UncreatableBiasFileIsReportedAndStaysPending) {
    VSource("v1", "1", "0", 3.0);
    Resistor("r1", "1", "0", 1000.0);
    Build();
    SaveBias("no/such/dir/bias.txt", 0);
    LogCapture log;
    // A bias file that cannot be created does not fail the analysis itself.
    ASSERT_EQ(0, RunOp());
    const std::string expected = "Trouble creating bias file: \"" + Path("no/such/dir/bias.txt") +
                                 "\"\n";
    EXPECT_NE(std::string::npos, log.Text().find(expected)) << log.Text();
    EXPECT_FALSE(ckt->CKTsaveBias[0].flags & kSaveBiasWritten);
}

// Node selection and line wrapping of the .nodeset card.
TEST_F(Bias, BiasFileNodesAndLines) {
    Resistor("r1", "x1:n1", "0", 1000.0);
    Resistor("r2", "q1#base", "0", 1000.0);
    for (int i = 0; i < 12; i++) {
        const std::string n = "node" + std::to_string(i);
        Resistor(("r" + n).c_str(), n.c_str(), "0", 1000.0);
    }
    sCKTnode* branch = CKTmkCur(ckt, "l1", "branch");
    ASSERT_NE(nullptr, branch);
    Build();
    // No solve is run here. Each entry is set by hand to 0.25, which is exact in binary and prints
    // short, so item lengths are known.
    for (sCKTnode* n = ckt->CKTnodes; n; n = n->next) ckt->CKTrhsOld[n->number] = 0.25;

    SaveBias("plain.txt", 0);
    SaveBias("all.txt", kSaveBiasInternal);
    SaveBias("top.txt", kSaveBiasNoSubckt);
    for (int i = 0; i < 3; i++) DumpBiasFile(ckt, &ckt->CKTsaveBias[i], 3);

    // The default keeps subcircuit nodes and branch currents but drops the internal node with "#".
    // One flag adds internal nodes, the other removes subcircuit nodes.
    const std::string p = Slurp(Path("plain.txt"));
    EXPECT_NE(std::string::npos, p.find(" V(x1:n1)=0.25")) << p;
    EXPECT_EQ(std::string::npos, p.find("q1#base")) << p;
    EXPECT_NE(std::string::npos, p.find(" I(l1)=0.25")) << p;
    EXPECT_NE(std::string::npos, Slurp(Path("all.txt")).find(" V(q1#base)=0.25"));
    EXPECT_EQ(std::string::npos, Slurp(Path("top.txt")).find("x1:n1"));

    // The card: ".nodeset" first, "+" continuations, a line ends once it reaches 81 columns.
    std::istringstream lines(p.substr(p.find(".nodeset")));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        EXPECT_EQ(0u, line.find(count == 0 ? ".nodeset " : "+ ")) << line;
        // An item is added only while the line has at most 80 columns. The longest, "
        // V(node11)=0.25", has 15, so a line can reach 95, under the limit of 97.
        EXPECT_LT(line.size(), 81u + 16u) << line;  // at most one item past column 80
        count++;
        // The last line may end early, so the minimum length applies only when another line
        // follows.
        if (lines.peek() != EOF) {
            EXPECT_GE(line.size(), 81u) << line;
        }
    }
    // The 14 items take about 200 columns, so a single line would mean that wrapping never
    // happened.
    EXPECT_GE(count, 2) << p;
    EXPECT_EQ('\n', p.back());
}

TEST_F(Bias, EvaluateDataValue) {
    VSource("v1", "1", "0", 3.0);
    Resistor("r1", "1", "0", 1000.0);
    Build();
    ckt->CKTrhsOld[Eq("1")] = 3.0;
    sDataDesc scale{};
    scale.eqIndex = -1;
    scale.flags = DD_REAL;
    sDataDesc node{};
    // Eq counts ground as 0 while eqIndex starts at the first equation after it, hence the minus
    // one. An index of -1 then stands for no equation, as in the scale.
    node.eqIndex = Eq("1") - 1;
    node.flags = DD_REAL;
    sDataDesc beyond = node;
    // Valid indexes end at the count minus one, so this is the first one out of range and must
    // read as 0.
    beyond.eqIndex = CKTextEqCount(ckt);
    sDataDesc complexNode = node;
    complexNode.flags = DD_COMPLEX;
    EXPECT_EQ(0.0, EvaluateDataValue(ckt, 0, &scale));
    EXPECT_EQ(3.0, EvaluateDataValue(ckt, 0, &node));
    EXPECT_EQ(0.0, EvaluateDataValue(ckt, 0, &beyond));
    EXPECT_EQ(0.0, EvaluateDataValue(ckt, 0, &complexNode));
}

}  // namespace
}  // namespace optest
