// The netlister on hand-made sheets: golden netlists, and the netlists simulated against
// hand-written twins.
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <strings.h>
#include <string>

#include "../e2e/run_program.h"
#include "schematic/ascfile.h"
#include "schematic/asyfile.h"
#include "schematic/hierarchy.h"
#include "schematic/messages.h"
#include "schematic/netlist.h"
#include "schematic_env.h"
#include "waveform/validexpr.h"

namespace {

using schtest::ReadBytes;
using schtest::WriteBytes;

std::string NetlistDir() { return schtest::FixtureDir() + "/netlist"; }

// The netlist of a fixture sheet without its header line (which holds the absolute path).
std::string NetlistOf(const std::string& name, int* result = nullptr,
                      std::vector<std::string>* messages = nullptr) {
    // The collector has to exist before the load, so that messages of both the load and the
    // netlist writing land in it.
    MessageCollector collect;
    const std::string dir = NetlistDir();
    bool missing = false;
    sSchematic* sch = LoadSchematic(dir.c_str(), (dir + "/" + name).c_str(), &missing, false);
    EXPECT_NE(sch, nullptr) << name;
    // The check above does not end the function, so a sheet that failed to load must return here
    // with an empty netlist instead of reaching the writer.
    if (!sch) return "";
    int r = 0;
    std::string text = schtest::Capture([&](FILE* f) { r = WriteSpiceNetlist(dir.c_str(), f, sch); });
    DestroySchematic(sch, true);
    if (result) *result = r;
    if (messages) *messages = collect.messages();
    // Cuts through the first line break. A text without one comes back whole, so a failed write
    // still shows up in the comparison.
    const size_t eol = text.find('\n');
    return eol == std::string::npos ? text : text.substr(eol + 1);
}

// A value of the operating-point table of a log ("     V(out)    0.75   voltage").
double Measured(const std::string& log, const std::string& name) {
    // Splits each line at white space and takes the second word of the first line whose first word
    // is the name, whatever its case. For "V(out)    0.75   voltage" the key is V(out) and the
    // result 0.75. A name that no line starts with gives NaN, which callers must test for.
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

// Runs the simulator in batch mode inside the temporary directory and reads the log named after
// the circuit: twin.cir gives twin.log. Circuits that share a directory therefore need different
// stems, or one run would overwrite the other's log.
double RunAndMeasure(const schtest::TempDir& dir, const std::string& file, const std::string& text,
                     const std::string& measure) {
    WriteBytes(dir / file, text);
    const auto r = e2e::RunProgram(dir.path(), {"-b", file});
    const std::string stem = file.substr(0, file.rfind('.'));
    const std::string log = ReadBytes(dir / (stem + ".log"));
    // A bad exit status is recorded with the log but does not stop the function, since it has to
    // return a number. The log is still searched, and gives NaN when the value is absent.
    EXPECT_EQ(r.status, 0) << file << "\n" << log;
    return Measured(log, measure);
}

// One sheet with its optional twin circuit. The measure is looked up in both logs, so sheet and
// twin must use the same node or source name for it.
struct Fixture {
    const char* sheet;
    const char* twin;     // null: golden text only
    const char* measure;  // the .meas name, or the node of an operating point
};

class NetlistFixture : public ::testing::TestWithParam<Fixture> {};

// Checks one sheet in two ways: the text must equal the stored netlist, and the simulated value
// must match that of the twin. The text check does not stop the test, so a changed netlist is
// still simulated and shows whether its behaviour changed too.
TEST_P(NetlistFixture, MatchesGoldenAndSimulatesLikeItsTwin) {
    const Fixture& fx = GetParam();
    const std::string sheet = fx.sheet;
    // Drops the four characters of ".asc", so rc.asc gives rc, the stem of the golden file, the
    // circuit and its log.
    const std::string stem = sheet.substr(0, sheet.size() - 4);
    int result = -1;
    const std::string netlist = NetlistOf(sheet, &result);
    EXPECT_EQ(result, 0);
    const std::string goldenPath = NetlistDir() + "/" + stem + ".net";
    // With the variable set, the golden file is rewritten before it is read back, so the
    // comparison below then holds the text against itself.
    if (std::getenv("CORVENA_UPDATE_GOLDEN")) WriteBytes(goldenPath, netlist);
    EXPECT_EQ(netlist, ReadBytes(goldenPath)) << sheet;
    if (!fx.twin) return;
    schtest::TempDir dir;
    // NetlistOf cut the header off, and SPICE takes the first line of a circuit as its title. The
    // comment line fills that place; without it the first element would be swallowed.
    const double got = RunAndMeasure(dir, stem + ".cir", "* " + sheet + "\n" + netlist, fx.measure);
    const double want =
        RunAndMeasure(dir, "twin.cir", ReadBytes(NetlistDir() + "/" + fx.twin), fx.measure);
    // NaN is caught before the comparison so that the failure prints the log of the run that gave
    // no value. The twin comes first, because without it there is nothing to compare against.
    ASSERT_FALSE(std::isnan(want)) << ReadBytes(dir / "twin.log");
    ASSERT_FALSE(std::isnan(got)) << ReadBytes(dir / (stem + ".log"));
    // The relative part does the work for ordinary values and the absolute part keeps the
    // tolerance above zero when the expected value is 0. For 0.75 it is 1e-9 + 7.5e-7 = 7.51e-7.
    EXPECT_NEAR(got, want, 1e-9 + 1e-6 * std::fabs(want));
}

INSTANTIATE_TEST_SUITE_P(Sheets, NetlistFixture,
                         ::testing::Values(Fixture{"rc.asc", "rc_twin.cir", "V(out)"},
                                           Fixture{"nets.asc", "nets_twin.cir", "V(tap)"},
                                           Fixture{"bus.asc", "bus_twin.cir", "I(V1)"},
                                           Fixture{"hier.asc", "hier_twin.cir", "V(out)"},
                                           Fixture{"ce_amp.asc", "ce_amp_twin.cir", "V(out)"}),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so the dot has to go: ce_amp.asc becomes ce_amp. The stems
                             // must also differ from one another.
                             std::string s = info.param.sheet;
                             return s.substr(0, s.size() - 4);
                         });

}  // namespace

namespace {

// A format string with one gap, the name of the left pin at (-48, 0). The right pin at (48, 0) is
// B. SpiceOrder puts the left pin first in the netlist, which the expected XU1 lines below rely
// on.
const char kBlock[] =
    "Version 4\nSymbolType BLOCK\nRECTANGLE Normal -48 -32 48 32\n"
    "PIN -48 0 LEFT 8\nPINATTR PinName %s\nPINATTR SpiceOrder 1\n"
    "PIN 48 0 RIGHT 8\nPINATTR PinName B\nPINATTR SpiceOrder 2\n";

std::string Block(const char* pin) {
    char b[512];
    std::snprintf(b, sizeof b, kBlock, pin);
    return b;
}

// Loads and netlists one sheet from a temporary directory, with that directory also serving as the
// sheet directory for blocks. Returns the writer's result, or -1 when the sheet does not load;
// text and messages then keep what an earlier call left in them.
int NetlistIn(const schtest::TempDir& dir, const std::string& top, std::string* text,
              std::vector<std::string>* messages) {
    MessageCollector collect;
    bool missing = false;
    sSchematic* sch = LoadSchematic(dir.path().c_str(), (dir / top).c_str(), &missing, false);
    if (!sch) return -1;
    int r = -1;
    *text = schtest::Capture([&](FILE* f) { r = WriteSpiceNetlist(dir.path().c_str(), f, sch); });
    // The messages are copied after the sheet is destroyed, while the collector is still alive.
    DestroySchematic(sch, true);
    *messages = collect.messages();
    return r;
}

// A sheet that places its own block ends, defining the block once.
TEST(NetlistHierarchy, SheetThatIncludesItselfEnds) {
    schtest::TempDir dir;
    WriteBytes(dir / "loop.asy", Block("A"));
    // The wires lead from the block's pins at (-48, 0) and (48, 0) up to the labels A and B. The
    // same text serves as top sheet and as the sheet behind the block, so descending into U1 meets
    // another U1 of the same block.
    const std::string sheet =
        "Version 4\nSHEET 1 880 680\nWIRE -48 0 -48 -64\nFLAG -48 -64 A\nWIRE 48 0 48 -64\nFLAG 48 -64 B\n"
        "SYMBOL loop 0 0 R0\nSYMATTR InstName U1\n";
    WriteBytes(dir / "loop.asc", sheet);
    WriteBytes(dir / "top.asc", sheet);
    std::string text;
    std::vector<std::string> messages;
    EXPECT_EQ(NetlistIn(dir, "top.asc", &text, &messages), 0) << text;
    EXPECT_NE(text.find("XU1 A B loop\n"), std::string::npos) << text;
    size_t first = text.find(".subckt loop A B\n");
    ASSERT_NE(first, std::string::npos) << text;
    // Searching from one character past the first definition would find a second one. There must
    // be none, although the block is met again inside its own sheet.
    EXPECT_EQ(text.find(".subckt loop", first + 1), std::string::npos) << text;
}

// Bus widths: a narrower net fills the missing bits with dummies; a bus on a one-wire pin
// of a single instance is refused with its message; a missing sheet is reported.
TEST(NetlistHierarchy, BusWidthsAndMissingSheets) {
    schtest::TempDir dir;
    WriteBytes(dir / "wide.asy", Block("D[0:3]"));
    WriteBytes(dir / "narrow.asy", Block("A"));
    WriteBytes(dir / "wide.asc", "Version 4\nSHEET 1 880 680\nFLAG 0 0 D[0:3]\nFLAG 100 0 B\n");
    WriteBytes(dir / "narrow.asc", "Version 4\nSHEET 1 880 680\nFLAG 0 0 A\nFLAG 100 0 B\n");
    // Puts the two-wire bus X[0:1] on the left pin and the single net out on the right one. The
    // three sheets differ in the symbol they place or in what stands behind it.
    const std::string head = "Version 4\nSHEET 1 880 680\nWIRE -48 0 -48 -64\nFLAG -48 -64 X[0:1]\n"
                             "WIRE 48 0 48 -64\nFLAG 48 -64 out\n";
    WriteBytes(dir / "w.asc", head + "SYMBOL wide 0 0 R0\nSYMATTR InstName U1\n");
    WriteBytes(dir / "n.asc", head + "SYMBOL narrow 0 0 R0\nSYMATTR InstName U1\n");
    // This symbol file exists but nosheet.asc is not written, so the symbol loads and the descent
    // into its sheet is what fails.
    WriteBytes(dir / "m.asc", "Version 4\nSHEET 1 880 680\nSYMBOL nosheet 0 0 R0\nSYMATTR InstName U1\n");
    WriteBytes(dir / "nosheet.asy", Block("A"));
    std::string text;
    std::vector<std::string> messages;
    EXPECT_EQ(NetlistIn(dir, "w.asc", &text, &messages), 0);
    // D[0:3] needs four conductors and X[0:1] supplies two, so NC_01 and NC_02 fill bits 2 and 3
    // before the next pin's net, out, follows.
    EXPECT_NE(text.find("XU1 X[0] X[1] NC_01 NC_02 out wide\n"), std::string::npos) << text;
    EXPECT_EQ(NetlistIn(dir, "n.asc", &text, &messages), 3);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "A bus, X[0:1], is connected to single conductor pin XU1(A)");
    EXPECT_EQ(NetlistIn(dir, "m.asc", &text, &messages), 3);
    // The error also stands in the netlist text itself, which is written even though the result is
    // 3.
    EXPECT_NE(text.find(">>> ERROR: Couldn't find schematic for symbol: nosheet"), std::string::npos);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "Missing schematic(s) of the hierarchy:\r\n     nosheet");
}

// A block symbol made from a sheet whose port label has 40 characters: the pin keeps the whole
// name through saving and reopening the symbol, and the netlist names the net in full.
TEST(NetlistHierarchy, LongPortNameKeepsItsBlockPin) {
    schtest::TempDir dir;
    const std::string name = "input_from_the_analog_front_end_stage_40";
    // The checks below mean something only for a name of this length, so an edit to the literal
    // stops the test here.
    ASSERT_EQ(name.size(), 40u);
    // The labels sit on the resistor's pins at (16, 16) and (16, 96), and the IOPIN lines make
    // ports of them. These two ports become the block's two pins.
    WriteBytes(dir / "amp.asc", "Version 4\nSHEET 1 880 680\nSYMBOL res 0 0 R0\nSYMATTR InstName R1\n"
                                "SYMATTR Value 1k\nFLAG 16 16 " + name + "\nIOPIN 16 16 In\n"
                                "FLAG 16 96 B\nIOPIN 16 96 Out\n");
    {
        MessageCollector collect;
        bool missing = false;
        sSchematic* sub = LoadSchematic(dir.path().c_str(), (dir / "amp.asc").c_str(), &missing, false);
        ASSERT_NE(sub, nullptr);
        ASSERT_TRUE(WriteBlockSymbol(sub, (dir / "amp.asy").c_str()));
        DestroySchematic(sub, true);
    }
    // An ASSERT inside the lambda leaves only the lambda. The symbols passed in start out zeroed,
    // so after a failed open the pin count is still 0 and the check after the call ends the test
    // before a pin is indexed.
    const auto readBack = [&](sSymbol* sym) {
        FILE* f = std::fopen((dir / "amp.asy").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        ReadSymbol(f, sym, false);
        std::fclose(f);
    };
    sSymbol sym{};
    readBack(&sym);
    ASSERT_EQ(sym.nPins, 2u);
    EXPECT_EQ(std::string(PinName(sym.pin[0])), name);
    // Writes the symbol over the file it was read from. The next read therefore tests a name that
    // has passed through the reader and the writer, not just the one from the block symbol's first
    // writing.
    FILE* f = std::fopen((dir / "amp.asy").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    WriteASCIIsymbol(f, &sym);
    std::fclose(f);
    DestroyOneSymbol(&sym);
    // Looks at the raw bytes, including the line end, so a name cut short in the file cannot
    // match.
    EXPECT_NE(ReadBytes(dir / "amp.asy").find("PINATTR PinName " + name + "\r\n"), std::string::npos);
    sSymbol reopened{};
    readBack(&reopened);
    ASSERT_EQ(reopened.nPins, 2u);
    EXPECT_EQ(std::string(PinName(reopened.pin[0])), name);
    // The points are copied out because the symbol is destroyed on the next line while the top
    // sheet still needs them.
    const sPoint a = reopened.pin[0].pnt, b = reopened.pin[1].pnt;
    DestroyOneSymbol(&reopened);

    char top[512];
    // The pin positions were chosen when the block symbol was made, so the sheet is built around
    // them. Each wire runs from a pin to height -64, where its label stands clear of the symbol.
    std::snprintf(top, sizeof top,
                  "Version 4\nSHEET 1 880 680\nWIRE %d %d %d -64\nFLAG %d -64 in\nWIRE %d %d %d -64\n"
                  "FLAG %d -64 out\nSYMBOL amp 0 0 R0\nSYMATTR InstName U1\n",
                  a.x, a.y, a.x, a.x, b.x, b.y, b.x, b.x);
    WriteBytes(dir / "top.asc", top);
    std::string text;
    std::vector<std::string> messages;
    EXPECT_EQ(NetlistIn(dir, "top.asc", &text, &messages), 0) << text;
    EXPECT_NE(text.find("XU1 in out amp\n"), std::string::npos) << text;
    // The full name has to appear twice, as a port of the definition and as R1's net inside it. A
    // shortened name in either place would break the connection.
    EXPECT_NE(text.find(".subckt amp " + name + " B\nR1 " + name + " B 1k\n"), std::string::npos)
        << text;
}

// A directive that holds a whole .subckt ... .ends block defines a subcircuit inside the
// sheet; the sheet itself stays a circuit.
TEST(NetlistWriter, ASubcircuitDefinedInOneDirectiveLeavesTheSheetACircuit) {
    schtest::TempDir dir;
    // The resistor has no wires, so it comes out as R1 NC_01 NC_02 1k, an element that belongs to
    // the sheet and not to the directive.
    const std::string head = "Version 4\nSHEET 1 880 680\nSYMBOL res 0 0 R0\nSYMATTR InstName R1\n"
                             "SYMATTR Value 1k\n";
    WriteBytes(dir / "inner.asc",
               head + "TEXT 0 200 Left 2 !.subckt half a b\\nR1 a b 2k\\n.ends half\n"
                      "TEXT 0 300 Left 2 !.op\n");
    // The doubled backslashes put the two-character marks \r and \n into the file. This variant
    // has capitals, a carriage return and blanks before .ENDS, and the block must still be seen as
    // closed.
    WriteBytes(dir / "crlf.asc",
               head + "TEXT 0 200 Left 2 !.SUBCKT half a b\\r\\n  .ENDS half\nTEXT 0 300 Left 2 !.op\n");
    WriteBytes(dir / "open.asc", head + "TEXT 0 200 Left 2 !.subckt whole a b\n");
    std::string text;
    std::vector<std::string> messages;
    EXPECT_EQ(NetlistIn(dir, "inner.asc", &text, &messages), 0) << text;
    EXPECT_NE(text.find("\nR1 NC_01 NC_02 1k\n.subckt half a b\nR1 a b 2k\n.ends half\n.op\n"
                        ".backanno\n.end\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(NetlistIn(dir, "crlf.asc", &text, &messages), 0) << text;
    EXPECT_NE(text.find(".backanno\n.end\n"), std::string::npos) << text;
    // Without its end the directive still makes the sheet the subcircuit.
    EXPECT_EQ(NetlistIn(dir, "open.asc", &text, &messages), 1) << text;
    // Here the sheet closes with .ends and the name taken from the directive, and the result is 1
    // where the sheets that stay circuits gave 0.
    EXPECT_NE(text.find(".ends whole\n"), std::string::npos) << text;
}

}  // namespace

namespace {

// Symbols outside the library root (so not native), a resistor and a voltage source.
void WriteForeignSymbols(const schtest::TempDir& dir) {
    // Both symbols share this text and differ in the prefix alone. Their pins lie 16 right and 16
    // and 96 down of the origin, which is where the sheets below put their labels.
    const char two[] =
        "Version 4\nSymbolType CELL\nSYMATTR Prefix %s\nPIN 16 16 NONE 0\nPINATTR PinName A\n"
        "PINATTR SpiceOrder 1\nPIN 16 96 NONE 0\nPINATTR PinName B\nPINATTR SpiceOrder 2\n";
    char b[512];
    std::snprintf(b, sizeof b, two, "R");
    WriteBytes(dir / "myres.asy", b);
    std::snprintf(b, sizeof b, two, "V");
    WriteBytes(dir / "myv.asy", b);
}

// LVS and VRK511 are global and would leak into later tests. The guard reads them when it is
// created and puts them back when it goes out of scope, also when an ASSERT leaves the test early,
// so create it before changing either.
struct ModeGuard {
    bool lvs = LVS, vrk = VRK511;
    ~ModeGuard() {
        LVS = lvs;
        VRK511 = vrk;
    }
};

TEST(NetlistDialects, LayoutVersusSchematic) {
    ModeGuard guard;
    schtest::TempDir dir;
    WriteForeignSymbols(dir);
    const std::string sheet =
        "Version 4\nSHEET 1 880 680\nFLAG 16 16 in\nIOPIN 16 16 In\nFLAG 16 96 0\n"
        "SYMBOL myres 0 0 R0\nSYMATTR InstName Load\nSYMATTR Value 1k\nSYMATTR SpiceLine2 x\n";
    WriteBytes(dir / "a.asc", sheet);
    WriteBytes(dir / "v.asc", sheet + "SYMBOL myv 200 0 R0\nSYMATTR InstName V1\nSYMATTR Value 5\n");
    // LVS_Remove turns the refused source into a comment line: the same V1 gives result 3 without
    // the attribute and 0 with it.
    WriteBytes(dir / "vr.asc", sheet + "SYMBOL myv 200 0 R0\nSYMATTR InstName V1\nSYMATTR Value 5\n"
                                       "SYMATTR LVS_Remove Yes\n");
    WriteBytes(dir / "native.asc", "Version 4\nSHEET 1 880 680\nSYMBOL res 0 0 R0\nSYMATTR InstName R1\n");
    LVS = true;
    std::string text;
    std::vector<std::string> messages;
    EXPECT_EQ(NetlistIn(dir, "a.asc", &text, &messages), 0);
    // The whole text is compared, so nothing may be added, not even a header. The name a comes
    // from a.asc, the port from the IOPIN label, Load gains its prefix R, net 0 becomes GND, 1k
    // becomes 1K, and SpiceLine2 is dropped.
    EXPECT_EQ(text, ".SUBCKT a in\nRLoad in GND 1K\n.ENDS a\n");
    EXPECT_EQ(NetlistIn(dir, "v.asc", &text, &messages), 3);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "V1: Voltage sources are not allowed in LVS netlists.");
    EXPECT_EQ(NetlistIn(dir, "vr.asc", &text, &messages), 0);
    EXPECT_NE(text.find("*V1 NC_01 NC_02 5\n"), std::string::npos) << text;
    EXPECT_EQ(NetlistIn(dir, "native.asc", &text, &messages), 3);
    ASSERT_FALSE(messages.empty());
    // A search that may match at position 0 alone is a test of the beginning, so the rest of the
    // message is left open.
    EXPECT_EQ(messages.back().rfind("LVS Netlist Error:  Native Corvena symbols", 0), 0u);
}

TEST(NetlistDialects, PredecessorCompatible) {
    ModeGuard guard;
    schtest::TempDir dir;
    WriteForeignSymbols(dir);
    // R1 uses the foreign symbol and R2 the native one, both between a and 0. For R1, Multi 2
    // becomes m=2 ahead of SpiceLine and Value2 is left out; for R2, Value2 is written after the
    // value.
    WriteBytes(dir / "c.asc",
               "Version 4\nSHEET 1 880 680\nFLAG 16 16 a\nFLAG 16 96 0\nFLAG 216 16 a\nFLAG 216 96 0\n"
               "SYMBOL myres 0 0 R0\nSYMATTR InstName R1\nSYMATTR Value 1k\nSYMATTR SpiceLine tc=1\n"
               "SYMATTR Multi 2\nSYMATTR Value2 ignored\n"
               "SYMBOL res 200 0 R0\nSYMATTR InstName R2\nSYMATTR Value 2k\nSYMATTR Value2 kept\n");
    VRK511 = true;
    std::string text;
    std::vector<std::string> messages;
    EXPECT_EQ(NetlistIn(dir, "c.asc", &text, &messages), 0);
    EXPECT_NE(text.find("\nR1 a 0 1k m=2 tc=1\nR2 a 0 2k kept\n"), std::string::npos) << text;
}

// The predecessor-compatible mode writes a MOSFET's sizes only when they have the form of an
// expression (the built syntax checker): 2*, 1..2 and !x are left out, not just unbalanced
// brackets.
TEST(NetlistDialects, PredecessorCompatibleValuesMustBeExpressions) {
    ModeGuard guard;
    schtest::TempDir dir;
    WriteBytes(dir / "mym.asy",
               "Version 4\nSymbolType CELL\nSYMATTR Prefix M\nPIN 0 0 NONE 0\nPINATTR PinName D\n"
               "PINATTR SpiceOrder 1\nPIN 0 32 NONE 0\nPINATTR PinName G\nPINATTR SpiceOrder 2\n"
               "PIN 0 64 NONE 0\nPINATTR PinName S\nPINATTR SpiceOrder 3\nPIN 0 96 NONE 0\n"
               "PINATTR PinName B\nPINATTR SpiceOrder 4\n");
    WriteBytes(dir / "m.asc",
               "Version 4\nSHEET 1 880 680\nSYMBOL mym 0 0 R0\nSYMATTR InstName M1\n"
               "SYMATTR SpiceModel NM\nSYMATTR Length 2*\nSYMATTR Width 1..2\nSYMATTR AreaS !x\n"
               "SYMATTR AreaD 3\nSYMATTR PeriS 2)\nSYMATTR PeriD {2*w}\nSYMATTR NRS 1..2\n"
               "SYMATTR NRD 2*x\nSYMATTR Multi 2*\n");
    VRK511 = true;
    std::string text;
    std::vector<std::string> messages;
    EXPECT_EQ(NetlistIn(dir, "m.asc", &text, &messages), 0);
    // Length, Width, AreaS, PeriS, NRS and Multi are malformed and vanish. AreaD 3 becomes AD=3p,
    // PeriD {2*w} is scaled inside its braces to {(2*w)*1E-6}, and NRD 2*x is written as it
    // stands.
    EXPECT_NE(text.find("\nM1 NC_01 NC_02 NC_03 NC_04 NM AD=3p PD={(2*w)*1E-6} NRD=2*x\n"),
              std::string::npos)
        << text;
    // Asks the checker directly, so that a failure tells a changed checker from a change in the
    // netlister.
    EXPECT_FALSE(ValidExpression("2*"));
    EXPECT_FALSE(ValidExpression("1..2"));
    EXPECT_FALSE(ValidExpression("!x"));
}

}  // namespace
