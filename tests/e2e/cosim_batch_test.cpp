// Co-simulated controller chips in batch runs: a chip card (first byte 0xC5, 32 nodes and
// the chip name) written here, its gate-drive currents, on-delays and the 2 ns resolution
// of its clock edges.
#include "deck_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using e2e::Column;
using e2e::DeckRun;

// A chip card: node k of the card is names[k - 1]; unnamed nodes are ground.
std::string ChipCard(const std::string& name, const std::vector<std::pair<int, std::string>>& nodes,
                     const std::string& chip) {
    std::vector<std::string> n(32, "0");
    for (const auto& [k, node] : nodes) n[size_t(k - 1)] = node;
    std::string card = "\xC5" + name;
    for (const std::string& s : n) card += " " + s;
    return card + " " + chip + "\n";
}

// Drive nodes 12 to 15 (d0 .. d3) and the ramp node 11 each into 1 kilo-ohm.
const char* const kLoads =
    "R11 ramp 0 1k\nR12 d0 0 1k\nR13 d1 0 1k\nR14 d2 0 1k\nR15 d3 0 1k\n"
    ".options plotwinsize=0 numdgt=15\n";

const std::vector<std::pair<int, std::string>> kPins = {
    {1, "run"}, {2, "clk"}, {9, "r9"}, {11, "ramp"}, {12, "d0"}, {13, "d1"}, {14, "d2"},
    {15, "d3"}};

// The first time at which the column reaches level.
double FirstAt(const std::vector<double>& time, const std::vector<double>& v, double level,
               double from) {
    for (size_t k = 0; k < v.size(); k++)
        if (time[k] > from && v[k] >= level) return time[k];
    return -1.0;
}

TEST(CosimBatch, Kxr5200DrivesAfterItsOnDelayAndResolvesTheClockEdge) {
    // A sine clock crosses 0.5 V rising at asin(0.5)/(2 pi 250 kHz) = 333.3 ns. On that edge
    // phase 0 commands drive 2, which turns on 45 ns later; the others stay off (-1 mA).
    DeckRun run("chip", std::string("* chip\nVrun run 0 1\nVclk clk 0 sin(0 1 250k)\n"
                                    "Vr9 r9 0 1\n") +
                            kLoads + ChipCard("U1", kPins, "KXR5200") +
                            ".tran 10n 1.2u\n.end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    const auto t = run.raw.Scale().value_or(std::vector<double>{});
    const auto clk = Column(run.raw, "V(clk)"), d2 = Column(run.raw, "V(d2)");
    const double edge = 1.0 / (12.0 * 250e3);  // asin(0.5) / (2 pi f)
    // Time points around the clock's crossing are at most 2 ns apart.
    for (size_t k = 1; k < t.size(); k++)
        if (clk[k - 1] < 0.5 && clk[k] >= 0.5) {
            EXPECT_LE(t[k] - t[k - 1], 2.0001e-9) << "at " << t[k];
            EXPECT_NEAR(t[k], edge, 3e-9);
        }
    const double on = FirstAt(t, d2, 0.99, 0.0);
    EXPECT_NEAR(on, edge + 45e-9, 5e-9);
    EXPECT_NEAR(Column(run.raw, "V(d0)")[t.size() / 4], -1.0, 1e-9);
    EXPECT_NEAR(Column(run.raw, "V(d1)")[t.size() / 4], -1.0, 1e-9);
    // The ramp current of phase 0 without a ramp: 2.228 mA.
    EXPECT_NEAR(Column(run.raw, "V(ramp)").back(), 2.228, 1e-9);
}

TEST(CosimBatch, Kxr5100CommandsItsBridgeOnTheClockEdges) {
    // Mode 0 (output below 0.8 V), phase 0: the rising edge commands drives 1 and 3, the
    // falling edge drives 0 and 3; each turns on 80 ns after its edge, turn-off is at once.
    DeckRun run("chip", std::string("* chip\nVrun run 0 1\nVclk clk 0 sin(0 1 250k)\n"
                                    "Vr9 r9 0 1\n") +
                            kLoads + ChipCard("U1", kPins, "KXR5100") +
                            ".tran 10n 2.5u\n.end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    const auto t = run.raw.Scale().value_or(std::vector<double>{});
    const double rise = 1.0 / (12.0 * 250e3), fall = 5.0 / (12.0 * 250e3);
    EXPECT_NEAR(FirstAt(t, Column(run.raw, "V(d1)"), 0.99, 0.0), rise + 80e-9, 5e-9);
    EXPECT_NEAR(FirstAt(t, Column(run.raw, "V(d3)"), 0.99, 0.0), rise + 80e-9, 5e-9);
    EXPECT_NEAR(FirstAt(t, Column(run.raw, "V(d0)"), 0.99, 0.0), fall + 80e-9, 5e-9);
    const auto d1 = Column(run.raw, "V(d1)"), d2 = Column(run.raw, "V(d2)");
    for (size_t k = 0; k < t.size(); k++) {
        ASSERT_LT(d2[k], 0.0) << t[k];
        if (t[k] > fall + 3e-9) { ASSERT_LT(d1[k], 0.0) << t[k]; }
    }
}

TEST(CosimBatch, Kxr5100ModeChangeResetsOnce) {
    // The output (node 6) rises above 0.8 V at 1.1 us with the input (node 10) at 5 V: mode 1.
    // The change clears drives and commands; the clock, still high, counts as a new rising
    // edge, drive 3 returns 80 ns later, and drive 1 (which mode 1 delays by 260 ns) is
    // dropped before then by the reverse-current sense.
    std::vector<std::pair<int, std::string>> pins = kPins;
    pins.push_back({6, "out"});
    pins.push_back({10, "vin"});
    DeckRun run("chip", std::string("* chip\nVrun run 0 1\nVclk clk 0 sin(0 1 250k)\n"
                                    "Vr9 r9 0 1\nVout out 0 pwl(0 0 1.1u 0 1.101u 1)\n"
                                    "Vin vin 0 5\n") +
                            kLoads + ChipCard("U1", pins, "KXR5100") +
                            ".tran 10n 1.6u\n.end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    const auto t = run.raw.Scale().value_or(std::vector<double>{});
    const auto d1 = Column(run.raw, "V(d1)"), d3 = Column(run.raw, "V(d3)");
    auto at = [&](const std::vector<double>& v, double when) {
        size_t k = 0;
        while (k + 1 < t.size() && t[k] < when) k++;
        return v[k];
    };
    EXPECT_GT(at(d1, 1.0e-6), 0.99);
    EXPECT_GT(at(d3, 1.0e-6), 0.99);
    EXPECT_LT(at(d3, 1.12e-6), -0.99);
    EXPECT_GT(at(d3, 1.3e-6), 0.99);
    for (size_t k = 0; k < t.size(); k++)
        if (t[k] > 1.12e-6) { ASSERT_LT(d1[k], -0.99) << t[k]; }
}

TEST(CosimBatch, Kxr5100WithRunLowHoldsEveryDriveOff) {
    DeckRun run("chip", std::string("* chip\nVrun run 0 0\nVclk clk 0 pulse(0 1 0 5n 5n 0.5u 1u)\n"
                                    "Vr9 r9 0 1\n") +
                            kLoads + ChipCard("U1", kPins, "KXR5100") +
                            ".tran 10n 3u\n.end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    for (const char* d : {"V(d0)", "V(d1)", "V(d2)", "V(d3)"})
        for (double v : Column(run.raw, d)) ASSERT_NEAR(v, -1.0, 1e-9) << d;
}

TEST(CosimBatch, AnUnknownChipIsAnInternalError) {
    DeckRun run("chip", std::string("* chip\nVrun run 0 1\nVclk clk 0 0\nVr9 r9 0 1\n") +
                            kLoads + ChipCard("U1", kPins, "KXR9999") +
                            ".tran 10n 1u\n.end\n");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.log.find("Internal Error 999"), std::string::npos) << run.log;
}

}  // namespace
