// The netlister on hand-made sheets: golden netlists, and the netlists simulated against
// hand-written twins.
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <strings.h>
#include <string>

#include "../e2e/run_program.h"
#include "schematic/ascfile.h"
#include "schematic/messages.h"
#include "schematic/netlist.h"
#include "schematic_env.h"

namespace {

using schtest::ReadBytes;
using schtest::WriteBytes;

std::string NetlistDir() { return schtest::FixtureDir() + "/netlist"; }

// The netlist of a fixture sheet without its header line (which holds the absolute path).
std::string NetlistOf(const std::string& name, int* result = nullptr,
                      std::vector<std::string>* messages = nullptr) {
    MessageCollector collect;
    const std::string dir = NetlistDir();
    bool missing = false;
    sSchematic* sch = LoadSchematic(dir.c_str(), (dir + "/" + name).c_str(), &missing, false);
    EXPECT_NE(sch, nullptr) << name;
    if (!sch) return "";
    int r = 0;
    std::string text = schtest::Capture([&](FILE* f) { r = WriteSpiceNetlist(dir.c_str(), f, sch); });
    DestroySchematic(sch, true);
    if (result) *result = r;
    if (messages) *messages = collect.messages();
    const size_t eol = text.find('\n');
    return eol == std::string::npos ? text : text.substr(eol + 1);
}

// A value of the operating-point table of a log ("     V(out)    0.75   voltage").
double Measured(const std::string& log, const std::string& name) {
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string key, value;
        if (words >> key >> value && strcasecmp(key.c_str(), name.c_str()) == 0)
            return std::strtod(value.c_str(), nullptr);
    }
    return NAN;
}

double RunAndMeasure(const schtest::TempDir& dir, const std::string& file, const std::string& text,
                     const std::string& measure) {
    WriteBytes(dir / file, text);
    const auto r = e2e::RunProgram(dir.path(), {"-b", file});
    const std::string stem = file.substr(0, file.rfind('.'));
    const std::string log = ReadBytes(dir / (stem + ".log"));
    EXPECT_EQ(r.status, 0) << file << "\n" << log;
    return Measured(log, measure);
}

struct Fixture {
    const char* sheet;
    const char* twin;     // null: golden text only
    const char* measure;  // the .meas name, or the node of an operating point
};

class NetlistFixture : public ::testing::TestWithParam<Fixture> {};

TEST_P(NetlistFixture, MatchesGoldenAndSimulatesLikeItsTwin) {
    const Fixture& fx = GetParam();
    const std::string sheet = fx.sheet;
    const std::string stem = sheet.substr(0, sheet.size() - 4);
    int result = -1;
    const std::string netlist = NetlistOf(sheet, &result);
    EXPECT_EQ(result, 0);
    const std::string goldenPath = NetlistDir() + "/" + stem + ".net";
    if (std::getenv("CORVENA_UPDATE_GOLDEN")) WriteBytes(goldenPath, netlist);
    EXPECT_EQ(netlist, ReadBytes(goldenPath)) << sheet;
    if (!fx.twin) return;
    schtest::TempDir dir;
    const double got = RunAndMeasure(dir, stem + ".cir", "* " + sheet + "\n" + netlist, fx.measure);
    const double want =
        RunAndMeasure(dir, "twin.cir", ReadBytes(NetlistDir() + "/" + fx.twin), fx.measure);
    ASSERT_FALSE(std::isnan(want)) << ReadBytes(dir / "twin.log");
    ASSERT_FALSE(std::isnan(got)) << ReadBytes(dir / (stem + ".log"));
    EXPECT_NEAR(got, want, 1e-9 + 1e-6 * std::fabs(want));
}

INSTANTIATE_TEST_SUITE_P(Sheets, NetlistFixture,
                         ::testing::Values(Fixture{"rc.asc", "rc_twin.cir", "V(out)"},
                                           Fixture{"nets.asc", "nets_twin.cir", "V(tap)"},
                                           Fixture{"bus.asc", "bus_twin.cir", "I(V1)"},
                                           Fixture{"hier.asc", "hier_twin.cir", "V(out)"},
                                           // No transistor family yet: golden text only.
                                           Fixture{"ce_amp.asc", nullptr, nullptr}),
                         [](const auto& info) {
                             std::string s = info.param.sheet;
                             return s.substr(0, s.size() - 4);
                         });

}  // namespace
