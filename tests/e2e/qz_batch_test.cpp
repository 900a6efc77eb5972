// Special-function blocks (A cards) in batch runs: output stages, delays, flip-flops, the
// programmable resistor, counter, phase detector and SMBus converter, time-step control,
// saved pin currents, OTA noise and the cards' error messages.
#include "deck_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using e2e::Column;
using e2e::DeckRun;

const char* const kOptions = ".options plotwinsize=0 numdgt=15\n";

// The waveform of a column at time t (linear between the points).
double At(const std::vector<double>& time, const std::vector<double>& v, double t) {
    if (time.empty() || v.size() != time.size()) return NAN;
    if (t <= time.front()) return v.front();
    for (size_t k = 1; k < time.size(); k++)
        if (time[k] >= t) {
            const double f = (t - time[k - 1]) / (time[k] - time[k - 1]);
            return v[k - 1] + f * (v[k] - v[k - 1]);
        }
    return v.back();
}

// The first time after `from` at which the column crosses `level` upward; -1 for none.
double RisingCrossing(const std::vector<double>& time, const std::vector<double>& v,
                      double level, double from = 0.0) {
    for (size_t k = 1; k < time.size(); k++)
        if (time[k] > from && v[k - 1] < level && v[k] >= level)
            return time[k - 1] + (level - v[k - 1]) / (v[k] - v[k - 1]) * (time[k] - time[k - 1]);
    return -1.0;
}

int RisingEdges(const std::vector<double>& v, double level) {
    int n = 0;
    for (size_t k = 1; k < v.size(); k++) n += v[k - 1] < level && v[k] >= level;
    return n;
}

struct QzRun : DeckRun {
    std::vector<double> time;
    QzRun(const std::string& name, const std::string& text) : DeckRun(name, text) {
        EXPECT_EQ(status, 0) << log;
        if (opened) time = raw.Scale().value_or(std::vector<double>{});
    }
    std::vector<double> V(const std::string& node) { return Column(raw, "V(" + node + ")"); }
};

TEST(QzBatch, AndGateDrivesItsLevelsThroughOneOhm) {
    // Only pin 1 is connected: the gate follows it. Without output parameters the stage is
    // 1 V (state 1) or 0 V behind 1 ohm.
    QzRun run("and", std::string("* and\nV1 a 0 pulse(0 1 1u 1n 1n 2u 5u)\n"
                               "A1 a 0 0 0 0 0 o 0 and\nR1 o 0 1k\n") +
                       kOptions + ".tran 10n 4u\n.end\n");
    const auto o = run.V("o");
    EXPECT_NEAR(At(run.time, o, 0.5e-6), 0.0, 1e-9);
    EXPECT_NEAR(At(run.time, o, 2e-6), 1000.0 / 1001.0, 1e-6);
    EXPECT_NEAR(At(run.time, o, 3.8e-6), 0.0, 1e-9);
}

TEST(QzBatch, RiseTimeSlewsTheInternalCapacitor) {
    // trise=10n: 1e-7 F charged at 1e-7 x 1 V / 10 ns, so 1 V per 10 ns, clamped at 1 V.
    QzRun run("slew", std::string("* slew\nV1 a 0 pulse(0 1 1u 1n 1n 2u 5u)\n"
                                "A1 a 0 0 0 0 0 o 0 and trise=10n\nR1 o 0 1meg\n") +
                        kOptions + ".tran 1n 2u\n.end\n");
    const auto o = run.V("o");
    const double t2 = RisingCrossing(run.time, o, 0.2), t6 = RisingCrossing(run.time, o, 0.6);
    ASSERT_GT(t2, 1e-6);
    ASSERT_GT(t6, t2);
    EXPECT_NEAR(0.4 / (t6 - t2), 1e8, 0.05e8);
    EXPECT_NEAR(At(run.time, o, 1.5e-6), 1.0, 0.01);
}

TEST(QzBatch, TheDelayIsInertial) {
    struct Case {
        const char* what;
        const char* width;
        bool passes;
    };
    for (const Case c : {Case{"a pulse shorter than td", "4n", false},
                         Case{"a pulse longer than td", "50n", true}}) {
        SCOPED_TRACE(c.what);
        QzRun run("td", std::string("* td\nV1 a 0 pulse(0 1 1u 1n 1n ") + c.width +
                          " 10u)\nA1 a 0 0 0 0 0 o 0 and td=10n\nR1 o 0 1k\n" + kOptions +
                          ".tran 1n 1.2u\n.end\n");
        const auto o = run.V("o");
        const double top = *std::max_element(o.begin(), o.end());
        if (c.passes) EXPECT_GT(top, 0.9);
        else EXPECT_LT(top, 1e-6);
    }
}

TEST(QzBatch, AnEdgeLandsOnATimePointTdAfterTheCrossing) {
    // The input crosses 0.5 V at 1.05 us on a slow ramp; the output edge is registered at
    // the middle of the step of the crossing and shown td later, on a time point.
    QzRun run("edge", std::string("* edge\nV1 a 0 pwl(0 0 1u 0 1.1u 1)\n"
                                "A1 a 0 0 0 0 0 o 0 buf td=20n\nR1 o 0 1k\n") +
                        kOptions + ".tran 1n 1.3u\n.end\n");
    const auto o = run.V("o");
    // The first point at which the output shows the new level.
    size_t k = 0;
    while (k < o.size() && o[k] < 0.99) k++;
    ASSERT_LT(k, o.size());
    const double edge = run.time[k];
    EXPECT_GT(edge, 1.05e-6 + 20e-9 - 2e-9);
    EXPECT_LT(edge, 1.05e-6 + 20e-9 + 2e-9);
    // The points close in on the edge: the step before it is short.
    EXPECT_LT(run.time[k] - run.time[k - 1], 20e-9);
}

TEST(QzBatch, TripdtCapsTheStepWhileTheOutputSwitches) {
    // A 200 ns slew with tripdt=1n: no step over 1 ns (and a little) inside 10 % to 90 %.
    QzRun run("trip", std::string("* trip\nV1 a 0 pulse(0 1 1u 1n 1n 2u 5u)\n"
                                "A1 a 0 0 0 0 0 o 0 and trise=200n tripdt=1n\nR1 o 0 1meg\n") +
                        kOptions + ".tran 10n 2u\n.end\n");
    const auto o = run.V("o");
    int inside = 0;
    for (size_t k = 1; k < o.size(); k++)
        if (o[k - 1] > 0.15 && o[k - 1] < 0.85 && o[k] > 0.15 && o[k] < 0.85) {
            inside++;
            EXPECT_LE(run.time[k] - run.time[k - 1], 1.01e-9) << "at " << run.time[k];
        }
    EXPECT_GT(inside, 100);
}

TEST(QzBatch, DflopWithDTiedToQbarDividesByTwo) {
    QzRun run("div2", std::string("* div2\nV1 clk 0 pulse(0 1 0.5u 5n 5n 0.5u 1u)\n"
                                "A1 qb 0 clk 0 0 qb q 0 dflop\nR1 q 0 1k\nR2 qb 0 1k\n") +
                        kOptions + ".tran 5n 10.2u\n.end\n");
    const auto q = run.V("q"), qb = run.V("qb"), clk = run.V("clk");
    EXPECT_EQ(RisingEdges(clk, 0.5), 10);
    EXPECT_EQ(RisingEdges(q, 0.5), 5);
    for (double t : {1.2e-6, 2.2e-6, 3.2e-6, 4.2e-6})
        EXPECT_NEAR(At(run.time, q, t) + At(run.time, qb, t), 1000.0 / 1001.0, 1e-3) << t;
}

TEST(QzBatch, Dac5ShowsItsResistanceTable) {
    // 1 mA into pin 7: the voltage reads the resistance in kilo-ohms.
    QzRun run("dac", std::string("* dac\nVh h 0 1\n"
                               "A1 0 0 0 0 0 0 o1 0 dac5\nI1 0 o1 1m\n"
                               "A2 h h h h 0 0 o2 0 dac5\nI2 0 o2 1m\n"
                               "A3 0 0 0 0 h 0 o3 0 dac5\nI3 0 o3 1m\n"
                               "A4 h h 0 0 0 0 o4 0 dac5 table=1k 2k 3k\nI4 0 o4 1m\n") +
                       kOptions + ".tran 0.1u 1u\n.end\n");
    EXPECT_NEAR(run.V("o1").back(), 6.66667, 1e-5);
    EXPECT_NEAR(run.V("o2").back(), 17.77778, 1e-5);
    EXPECT_NEAR(run.V("o3").back(), 16.84211, 1e-5);
    // Code 3 is past the end of a three-entry table: the last entry.
    EXPECT_NEAR(run.V("o4").back(), 3.0, 1e-6);
}

TEST(QzBatch, CounterOutputsAreShiftedByTheOffset) {
    QzRun run("count", std::string("* count\nV1 clk 0 pulse(0 1 0.5u 5n 5n 0.5u 1u)\n"
                                 "A1 clk 0 0 0 0 c6 c7 0 counter cycles=4 offset=1\n"
                                 "R6 c6 0 1k\nR7 c7 0 1k\n") +
                         kOptions + ".tran 5n 8u\n.end\n");
    const auto c6 = run.V("c6"), c7 = run.V("c7");
    // count k after k rising edges: pin 7 is (k mod 4 < 2), pin 6 ((k - 1) mod 4 < 2).
    const int x[4] = {1, 1, 0, 0}, xc[4] = {0, 1, 1, 0};
    for (int k = 0; k < 8; k++) {
        const double t = (k + 0.25) * 1e-6;
        EXPECT_EQ(At(run.time, c7, t) > 0.5, x[k % 4] == 1) << "count " << k;
        EXPECT_EQ(At(run.time, c6, t) > 0.5, xc[k % 4] == 1) << "count " << k;
    }
}

TEST(QzBatch, PhaseDetectorPumpsUpDownAndHolds) {
    // Edges on input 1 at 1 and 3 us, on input 2 at 5 and 7 us: +1, +1, 0, -1; 100 uA
    // into 1 kilo-ohm.
    QzRun run("pd", std::string("* pd\nV1 i1 0 pulse(0 1 1u 5n 5n 0.5u 2u 2)\n"
                              "V2 i2 0 pulse(0 1 5u 5n 5n 0.5u 2u 2)\n"
                              "A1 i1 i2 0 0 0 0 o 0 phasedet\nR1 o 0 1k\n") +
                      kOptions + ".tran 10n 9u\n.end\n");
    const auto o = run.V("o");
    EXPECT_NEAR(At(run.time, o, 0.5e-6), 0.0, 1e-6);
    EXPECT_NEAR(At(run.time, o, 2e-6), 0.1, 1e-4);
    EXPECT_NEAR(At(run.time, o, 4e-6), 0.1, 1e-4);
    EXPECT_NEAR(At(run.time, o, 6e-6), 0.0, 1e-4);
    EXPECT_NEAR(At(run.time, o, 8.5e-6), -0.1, 1e-4);
}

// A write-byte frame on an SMBus: start at 10 us, then 27 bits (address, write, ack,
// command, ack, data, ack), one every 2 us.
std::string SmbusSources(int address, int command, int data) {
    std::vector<int> bits;
    for (int b = 6; b >= 0; b--) bits.push_back((address >> b) & 1);
    bits.push_back(0);
    bits.push_back(0);
    for (int b = 7; b >= 0; b--) bits.push_back((command >> b) & 1);
    bits.push_back(0);
    for (int b = 7; b >= 0; b--) bits.push_back((data >> b) & 1);
    bits.push_back(0);
    char buf[128];
    std::string sda = "Vsda sda 0 pwl(0 1 10u 1 10.01u 0", scl = "Vscl scl 0 pwl(0 1 11u 1";
    double t = 11e-6;
    int level = 0;
    for (int bit : bits) {
        // Clock low, the data bit half way, clock high.
        std::snprintf(buf, sizeof buf, " %.9g 0 %.9g 0", t + 10e-9, t + 1e-6);
        scl += buf;
        std::snprintf(buf, sizeof buf, " %.9g 1 %.9g 1", t + 1.01e-6, t + 2e-6);
        scl += buf;
        std::snprintf(buf, sizeof buf, " %.9g %d %.9g %d", t + 0.5e-6, level, t + 0.51e-6, bit);
        sda += buf;
        level = bit;
        t += 2e-6;
    }
    return sda + ")\n" + scl + ")\n";
}

TEST(QzBatch, SmbusDacDecodesItsAddress) {
    // Command 0x12 (bit 7 clear), data 0xa7: 0xa4 steps of 0.397 uA into 10 kilo-ohm.
    // Pin 3 selects the address: low 0x58, high 0x5a; a frame to another address leaves
    // the power-up value (128 steps with pin 3 high).
    struct Case {
        const char* what;
        const char* pin3;
        double volts;
    };
    for (const Case c : {Case{"addressed", "0", 0xa4 * 3.96825396825397e-7 * 1e4},
                         Case{"another address", "h", 128 * 3.96825396825397e-7 * 1e4}}) {
        SCOPED_TRACE(c.what);
        QzRun run("smb", std::string("* smb\nVh h 0 1\n") + SmbusSources(0x58, 0x12, 0xa7) +
                           "A1 sda scl " + c.pin3 + " 0 i 0 o 0 smbusdac\nR1 i 0 10k\n"
                           "R2 o 0 1k\n" + kOptions + ".tran 20n 70u\n.end\n");
        const auto i = run.V("i"), o = run.V("o");
        EXPECT_NEAR(i.back(), c.volts, 1e-4);
        EXPECT_GT(o.back(), 0.9);  // command bit 7 clear
    }
}

TEST(QzBatch, PinCurrentsAreSavedForConnectedPinsOnly) {
    QzRun run("pins", std::string("* pins\nV1 a 0 1\nA1 a 0 0 0 0 0 o 0 and\nR1 o 0 1k\n") +
                        ".tran 0.1u 1u\n.end\n");
    EXPECT_GE(run.raw.Find("I7(A1)"), 0);
    EXPECT_GE(run.raw.Find("I8(A1)"), 0);
    EXPECT_LT(run.raw.Find("I6(A1)"), 0);
    EXPECT_LT(run.raw.Find("I2(A1)"), 0);
    // The current into pin 7 is what leaves through the load.
    const auto i7 = Column(run.raw, "I7(A1)");
    EXPECT_NEAR(i7.back(), -1.0 / 1001.0, 1e-9);
}

// A delayed gate without ic starts from its operating point: an xor of 1 and 0 shows 1 from
// the first point, as an or does, instead of 0 until td.
TEST(QzBatch, ADelayedGateStartsFromItsOperatingPoint) {
    for (const char* gate : {"xor", "or", "and"}) {
        SCOPED_TRACE(gate);
        QzRun run("start", std::string("* start\nV1 a 0 1\nV2 b 0 ") +
                               (std::string(gate) == "and" ? "1" : "0") + "\nA1 a b 0 0 0 0 y1 0 " +
                               gate + " td=10n\nR1 y1 0 1meg\n" + kOptions +
                               ".tran 1n 50n\n.end\n");
        const auto y = run.V("y1");
        ASSERT_FALSE(y.empty());
        for (size_t k = 0; k < y.size(); k++) EXPECT_GT(y[k], 0.99) << run.time[k];
    }
}

// An extosc's pin-1 current is saved by default and on request (.save I1(A1)), and it is
// what the timing capacitor takes: I1 = -I(C1) at every point.
TEST(QzBatch, TheOscillatorsPinOneCurrentIsSaved) {
    const std::string osc = "* osc\nA1 ct rt 0 0 0 o6 o7 0 extosc\nC1 ct 0 1n\nR2 rt 0 16.8k\n"
                            "R6 o6 0 1k\nR7 o7 0 1k\n" + std::string(kOptions);
    for (const char* save : {"", ".save I1(A1) I(C1)\n"}) {
        SCOPED_TRACE(save);
        QzRun run("osc", osc + save + ".tran 10n 20u\n.end\n");
        const auto i1 = Column(run.raw, "I1(A1)"), ic = Column(run.raw, "I(C1)");
        ASSERT_EQ(i1.size(), ic.size());
        ASSERT_GT(i1.size(), 100u);
        double peak = 0.0;
        for (size_t k = 0; k < i1.size(); k++) {
            EXPECT_NEAR(i1[k], -ic[k], 1e-6 * std::fabs(ic[k]) + 1e-12) << run.time[k];
            peak = std::max(peak, std::fabs(i1[k]));
        }
        EXPECT_GT(peak, 5e-5);  // 100 uA charging, nine times that discharging
    }
}

TEST(QzBatch, OtaNoiseOutputs) {
    // An OTA with en alone registers its four noise outputs; in and icm read 0. At the
    // operating point gm = g = 1 mS into 1 kilo-ohm: en reaches the output unscaled. The
    // output sits at 1 V, between its clamps at 0 and 2 V. An OTA without noise expressions
    // registers none.
    DeckRun run("ota", "* ota noise\nV1 in 0 0 ac 1\nR1 in a 1k\nVb b 0 1\n"
                       "A1 0 a 0 0 0 0 o 0 ota g=1m iout=1m en=10n\nR2 o b 1k\n"
                       "A2 0 a 0 0 0 0 p 0 ota g=1m iout=1m\nR3 p b 1k\n"
                       ".noise V(o) V1 dec 2 1k 10k\n.end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    const auto en = Column(run.raw, "V(a1.en)");
    ASSERT_FALSE(en.empty());
    EXPECT_NEAR(en[0], 1e-8, 1e-11);
    EXPECT_EQ(Column(run.raw, "V(a1.in)")[0], 0.0);
    EXPECT_EQ(Column(run.raw, "V(a1.icm)")[0], 0.0);
    EXPECT_NEAR(Column(run.raw, "V(a1)")[0], 1e-8, 1e-11);
    EXPECT_LT(run.raw.Find("V(a2.en)"), 0);
    EXPECT_LT(run.raw.Find("V(a2)"), 0);
}

TEST(QzBatch, BadCardsStopTheRunWithTheirMessage) {
    struct Case {
        const char* card;
        const char* message;
    };
    const Case cases[] = {
        {"A1 a 0 0 0 0 0 o 0 nand", "Unknown special function name: \"nand\""},
        {"A1 a 0 0 0 0 0 o 0 counter", "A1: Missing value of cycles"},
        {"A1 a 0 0 0 0 0 o 0 ota tbl=0 0 1", "a table needs to be followed by pairs of numbers"},
        {"A1 a 0 0 0 0 0 o 0 ota tbl=0 0", "at least two pairs of numbers"},
        {"A1 a 0 0 0 0 0 o 0 ota tbl=0 0 -1 1", "the abscissae of a table must rise"},
        {"A1 a 0 0 0 0 0 o 0 and tau=1n cout=1p", "Please specify only one of Cout and Tau: A1"},
        {"A1 a 0 0 0 0 0 o 0 and tau=1n trise=1n",
         "Time constants and rise/fall times cannot be specified for the same part: A1"},
        {"A1 a 0 0 0 0 0 o 0 switchyard td=1n", "A1: The switch yard supplies no delay"},
        {"A1 a 0 0 0 0 0 o 0 samplehold", "A1: either the S/H or CLK input must be connected"},
        {"A1 a 0 a a 0 0 o 0 samplehold", "only one of S/H and CLK inputs must be connected"},
        {"A1 a 0 0 0 0 0 o 0 modulator space=1k", "A1: Missing mark frequency"},
        {"A1 a 0 0 0 0 0 o 0 modulator mark=1k", "A1: Missing space frequency"},
        {"A1 a 0 0 0 0 0 o 0 modulator mark=1k tbl=0 1 1 2", "Either specify mark and space"},
        {"A1 a 0 0 0 0 0 o 0 ota asym isink=0 isource=0",
         "A1: Invalid asymmetrical OTA transfer function."},
        {"A1 a 0 0 0 0 0 o 0 ota linear tbl=0 0 1 1", "Both Linear and TBL given for OTA"},
        {"A1 0 0 0 0 0 0 o 0 extosc", "Missing connection on the Ct pin"},
        {"A1 a 0 0 0 0 0 o 0 and fuzz=1", "in line: \"a1 a 0 0 0 0 0 o 0 and fuzz=1\""},
        {"A1 a 0 0", "Missing node(s)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.card);
        DeckRun run("bad", std::string("* bad\nV1 a 0 1\nR1 o 0 1k\n") + c.card +
                               "\n.tran 1u 10u\n.end\n");
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.log.find(c.message), std::string::npos) << run.log;
    }
}

TEST(QzBatch, BufBehavesAsOr) {
    QzRun a("or", std::string("* or\nV1 a 0 pulse(0 1 1u 1n 1n 2u 5u)\n"
                            "A1 a 0 0 0 0 0 o 0 or td=5n\nR1 o 0 1k\n") +
                    kOptions + ".tran 10n 4u\n.end\n");
    QzRun b("buf", std::string("* buf\nV1 a 0 pulse(0 1 1u 1n 1n 2u 5u)\n"
                             "A1 a 0 0 0 0 0 o 0 buf td=5n\nR1 o 0 1k\n") +
                     kOptions + ".tran 10n 4u\n.end\n");
    EXPECT_EQ(a.V("o"), b.V("o"));
    EXPECT_EQ(a.time, b.time);
}

}  // namespace

namespace {

TEST(QzBatch, AnExpressionErrorOnALoadThreadEndsTheRun) {
    // The first card is the last instance of its model: with eight load threads it is
    // evaluated on a worker, whose error reaches the run like any other.
    std::string text = "* threads\nV1 clk 0 pulse(0 1 0 5n 5n 0.5u 1u)\n"
                       "A9 clk 0 0 0 0 0 o9 0 counter cycles={state}\nR9 o9 0 1k\n";
    for (int k = 1; k <= 8; k++) {
        const std::string n = std::to_string(k);
        text += "A" + n + " clk 0 0 0 0 0 o" + n + " 0 counter cycles=4\nR" + n + " o" + n +
                " 0 1k\n";
    }
    text += ".options threads=8 threads1=8 threads2=8 threads3=8 threads4=8\n"
            ".tran 10n 2u\n.end\n";
    DeckRun run("threads", text);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.log.find("A9: Unknown quantity in expression: state"), std::string::npos)
        << run.log;
}

}  // namespace

namespace {

const char* const kExact = ".options plotwinsize=0 numdgt=15 method=gear\n";

// The times at which a column crosses 0.5 upward and downward.
std::pair<std::vector<double>, std::vector<double>> Edges(const std::vector<double>& t,
                                                          const std::vector<double>& v) {
    std::pair<std::vector<double>, std::vector<double>> e;
    for (size_t k = 1; k < t.size(); k++) {
        if (v[k - 1] < 0.5 && v[k] >= 0.5) e.first.push_back(t[k]);
        if (v[k - 1] >= 0.5 && v[k] < 0.5) e.second.push_back(t[k]);
    }
    return e;
}

TEST(QzBatch, TimerAndOscillatorKeepTheirPeriods) {
    // The timer: off for minoff = 2 us, on until maxon = 1 us.
    {
        QzRun run("timer", std::string("* timer\nA1 0 0 0 0 0 o6 o7 0 timer minoff=2u "
                                       "minon=0.1u maxon=1u\nR6 o6 0 1k\nR7 o7 0 1k\n") +
                               kExact + ".tran 10n 12u\n.end\n");
        const auto [up, down] = Edges(run.time, run.V("o7"));
        ASSERT_GE(up.size(), 3u);
        ASSERT_GE(down.size(), 3u);
        for (size_t k = 1; k < 3; k++) {
            EXPECT_NEAR(up[k] - down[k - 1], 2e-6, 0.02e-6) << k;
            EXPECT_NEAR(down[k] - up[k], 1e-6, 0.02e-6) << k;
        }
    }
    // The oscillator: 100 uA from vextres behind 100 ohm and 16.8 kilo-ohm charge 1 nF from
    // 1.0 V to 1.7 V, nine times that discharges it: 7 us + 0.78 us. The time points land on
    // the upper threshold.
    {
        QzRun run("osc", std::string("* osc\nA1 ct rt 0 0 0 o6 o7 0 extosc\nC1 ct 0 1n\n"
                                     "R2 rt 0 16.8k\nR6 o6 0 1k\nR7 o7 0 1k\n") +
                             kExact + ".tran 10n 40u\n.end\n");
        const auto ct = run.V("ct");
        const auto [up, down] = Edges(run.time, run.V("o7"));
        ASSERT_GE(up.size(), 3u);
        EXPECT_NEAR(up[2] - up[1], 7.78e-6, 0.15e-6);
        double top = 0.0;
        for (double v : ct) top = std::max(top, v);
        EXPECT_NEAR(top, 1.7, 1e-3);
    }
}

// At default settings (trapezoidal steps) the timer's off and on times end on a time point
// and its switches are dated there: the period is minoff + maxon = 3 us to the rounding of
// the times (before, each switch fell one point late, 12 ns a period).
TEST(QzBatch, TheTimerSwitchesOnItsIntervalsAtDefaultSettings) {
    QzRun run("timer", "* timer\nA1 0 0 0 0 0 o6 o7 0 timer minoff=2u minon=0.1u maxon=1u\n"
                       "R6 o6 0 1k\nR7 o7 0 1k\n.options plotwinsize=0\n.tran 10n 12u\n.end\n");
    const auto [up, down] = Edges(run.time, run.V("o7"));
    ASSERT_GE(up.size(), 4u);
    ASSERT_GE(down.size(), 3u);
    for (size_t k = 1; k + 1 < up.size(); k++) EXPECT_NEAR(up[k + 1] - up[k], 3e-6, 1e-12) << k;
    for (size_t k = 1; k < 3; k++) EXPECT_NEAR(down[k] - up[k], 1e-6, 1e-12) << k;
}

// At default settings the oscillator's ramps end on their thresholds: 100 uA charges 1 nF
// from 1.0 V to 1.7 V in 7 us, nine times that discharges it in 0.78 us, so the period is
// 7.78 us (before, the trapezoid carried the discharge current into the first step of the
// next ramp, which began near 0.988 V and made each period 0.2 us long). The time points
// land on the thresholds to within the float resolution of the raw file.
TEST(QzBatch, TheOscillatorsRampsEndOnTheirThresholdsAtDefaultSettings) {
    QzRun run("osc", "* osc\nA1 ct rt 0 0 0 o6 o7 0 extosc\nC1 ct 0 1n\nR2 rt 0 16.8k\n"
                     "R6 o6 0 1k\nR7 o7 0 1k\n.options plotwinsize=0\n.tran 10n 40u\n.end\n");
    const auto ct = run.V("ct");
    const auto [up, down] = Edges(run.time, run.V("o7"));
    ASSERT_GE(up.size(), 3u);
    for (size_t k = 0; k + 1 < up.size(); k++)
        EXPECT_NEAR(up[k + 1] - up[k], 7.0e-6 + 7.0e-6 / 9.0, 2e-4 * 7.78e-6) << k;
    double low = 2.0, high = 0.0;
    for (size_t k = 0; k < ct.size(); k++) {
        high = std::max(high, ct[k]);
        if (run.time[k] > up[0]) low = std::min(low, ct[k]);
    }
    EXPECT_NEAR(high, 1.7, 1e-6);
    EXPECT_NEAR(low, 1.0, 1e-6);
}

TEST(QzBatch, SchmittSwitchyardSampleHoldLatchAndModulator) {
    // Schmitt trigger vt=1 vh=0.1 on a 0 -> 2 -> 0 V triangle: up at 1.1 V (0.55 us), down
    // at 0.9 V (1.55 us).
    {
        QzRun run("st", std::string("* st\nV1 a 0 pwl(0 0 1u 2 2u 0)\n"
                                    "A1 a 0 0 0 0 0 o 0 schmitt vt=1 vh=0.1\nR1 o 0 1k\n") +
                            kExact + ".tran 1n 2u 0 1n\n.end\n");
        const auto [up, down] = Edges(run.time, run.V("o"));
        ASSERT_EQ(up.size(), 1u);
        ASSERT_EQ(down.size(), 1u);
        EXPECT_NEAR(up[0], 0.55e-6, 2e-9);
        EXPECT_NEAR(down[0], 1.55e-6, 2e-9);
    }
    // The switch yard sends successive input pulses to pin 6, pin 7, pin 6.
    {
        QzRun run("sy", std::string("* sy\nV1 a 0 pulse(0 1 0.5u 5n 5n 0.3u 1u 3)\n"
                                    "A1 a 0 0 0 0 o6 o7 0 switchyard\nR6 o6 0 1k\nR7 o7 0 1k\n") +
                            kExact + ".tran 5n 3.5u\n.end\n");
        EXPECT_EQ(Edges(run.time, run.V("o6")).first.size(), 2u);
        EXPECT_EQ(Edges(run.time, run.V("o7")).first.size(), 1u);
    }
    // Sample-and-hold in S/H mode: the rising edge of pin 3 at 1 us samples, and the value
    // holds while pin 3 stays high.
    {
        QzRun run("sh", std::string("* sh\nV1 a 0 sin(0 1 200k)\nV3 s 0 pulse(0 1 1u 1n 1n 2u 10u)\n"
                                    "A1 a 0 s 0 0 0 o 0 samplehold\nR1 o 0 1meg\n") +
                            kExact + ".tran 5n 3.5u 0 5n\n.end\n");
        const auto o = run.V("o");
        const double held = std::sin(2.0 * M_PI * 200e3 * 1.0005e-6) * 1e6 / (1e6 + 1e3);
        for (double t : {1.2e-6, 2.0e-6, 2.9e-6}) EXPECT_NEAR(At(run.time, o, t), held, 5e-3) << t;
    }
    // SR latch: set alone sets, set and reset together reset.
    {
        QzRun run("sr", std::string("* sr\nVs s 0 pulse(0 1 1u 1n 1n 2u 10u)\n"
                                    "Vr r 0 pulse(0 1 2u 1n 1n 2u 10u)\n"
                                    "A1 s r 0 0 0 0 o 0 srflop\nR1 o 0 1k\n") +
                            kExact + ".tran 10n 5u\n.end\n");
        const auto o = run.V("o");
        EXPECT_GT(At(run.time, o, 1.5e-6), 0.9);
        EXPECT_LT(At(run.time, o, 2.5e-6), 0.1);
        EXPECT_LT(At(run.time, o, 4.5e-6), 0.1);
    }
    // Modulator: enabled, a sine of the mark frequency (both inputs unconnected read 1);
    // its enable low drives pin 7 to vlow, -1 V.
    for (const char* enable : {"1", "0"}) {
        SCOPED_TRACE(std::string("enable ") + enable);
        QzRun run("mod", std::string("* mod\nVen en 0 ") + enable +
                             "\nA1 0 0 en 0 0 0 o 0 modulator mark=1meg space=2meg\n"
                             "R1 o 0 1meg\n" + kExact + ".tran 5n 3u\n.end\n");
        const auto o = run.V("o");
        for (double t : {0.3e-6, 1.1e-6, 2.2e-6, 2.9e-6})
            EXPECT_NEAR(At(run.time, o, t),
                        enable[0] == '1' ? std::sin(2.0 * M_PI * 1e6 * t) : -1.0, 0.01)
                << t;
    }
}

}  // namespace

namespace {

TEST(QzBatch, SpiDacStepsThenLoadsAFrame) {
    // Chip select high from the start: each rising clock edge after 5 us steps the code up
    // by 4 from 128 (the data input never low). From 20 us chip select is low and one byte,
    // 0x5a, is shifted in on the rising edges: the code becomes that byte.
    char buf[160];
    std::string clk = "Vclk c 0 pwl(0 0";
    for (int k = 0; k < 5; k++) {
        std::snprintf(buf, sizeof buf, " %.9g 0 %.9g 1 %.9g 1 %.9g 0", (6 + k) * 1e-6,
                      (6 + k) * 1e-6 + 10e-9, (6.5 + k) * 1e-6, (6.5 + k) * 1e-6 + 10e-9);
        clk += buf;
    }
    std::string sdi = "Vsdi sdi 0 pwl(0 1 20u 1";
    double t = 20.5e-6;
    int level = 1;
    for (int b = 7; b >= 0; b--) {
        const int bit = (0x5a >> b) & 1;
        std::snprintf(buf, sizeof buf, " %.9g %d %.9g %d", t, level, t + 10e-9, bit);
        sdi += buf;
        std::snprintf(buf, sizeof buf, " %.9g 0 %.9g 1 %.9g 1 %.9g 0", t + 0.5e-6,
                      t + 0.51e-6, t + 1.0e-6, t + 1.01e-6);
        clk += buf;
        level = bit;
        t += 1e-6;
    }
    const std::string text = "* spi\n" + clk + ")\n" + sdi + ")\n" +
                             "Vcs cs 0 pwl(0 1 19.9u 1 19.91u 0 29.9u 0 29.91u 1)\n"
                             "A1 cs c sdi 0 i o 0 0 spidac\nR1 i 0 10k\nR2 o 0 1k\n" +
                             kExact + ".tran 20n 32u\n.end\n";
    QzRun run("spi", text);
    const auto i = run.V("i");
    const double step = 1.96078431372549e-7 * 1e4;
    EXPECT_NEAR(At(run.time, i, 5.5e-6), 128 * step, 1e-6);
    EXPECT_NEAR(At(run.time, i, 15e-6), (128 + 5 * 4) * step, 1e-6);
    EXPECT_NEAR(i.back(), 0x5a * step, 1e-6);

    // Edges on the breakpoints of a pulse source, where time points are tried more than
    // once: still one step per edge.
    QzRun pulsed("spi2", std::string("* spi\nVclk c 0 pulse(0 1 6u 10n 10n 0.5u 1u 5)\n"
                                     "Vsdi sdi 0 1\nVcs cs 0 1\n"
                                     "A1 cs c sdi 0 i o 0 0 spidac\nR1 i 0 10k\nR2 o 0 1k\n") +
                             kExact + ".tran 20n 16u\n.end\n");
    EXPECT_NEAR(pulsed.V("i").back(), (128 + 5 * 4) * step, 1e-6);
}

}  // namespace

namespace {

TEST(QzBatch, OtaSmallSignalGainAndPinCurrent) {
    // 1 mS into 1 kilo-ohm at 1 V, between the clamps: a gain of 1, and the complex current
    // into pin 7 is the load's current reversed.
    DeckRun run("otaac", "* ota ac\nV1 a 0 0 ac 1\nVb b 0 1\n"
                         "A1 0 a 0 0 0 0 o 0 ota g=1m iout=1m\nR2 o b 1k\n"
                         ".ac dec 2 1k 10k\n.end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    const auto v = e2e::ComplexColumn(run.raw, "V(o)");
    const auto i7 = e2e::ComplexColumn(run.raw, "I7(A1)");
    ASSERT_FALSE(v.empty());
    ASSERT_EQ(i7.size(), v.size());
    EXPECT_NEAR(std::abs(v[0] - 1.0), 0.0, 1e-6);
    EXPECT_NEAR(std::abs(i7[0] + 1e-3), 0.0, 1e-9);
}

}  // namespace

namespace {

TEST(QzBatch, ADcSweepIgnoresTheDelay) {
    // vt=0.5 vh=0.1: up at 0.6 V. The delay of the transient does not hold the sweep back.
    DeckRun run("dc", "* dc\nV1 a 0 0\nA1 a 0 0 0 0 0 o 0 schmitt vt=0.5 vh=0.1 td=1n\n"
                      "R1 o 0 1k\n.dc V1 0 1 0.1\n.end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    const auto a = Column(run.raw, "V(a)"), o = Column(run.raw, "V(o)");
    ASSERT_EQ(a.size(), 11u);
    for (size_t k = 0; k < a.size(); k++) EXPECT_EQ(o[k] > 0.5, a[k] > 0.55) << a[k];
}

}  // namespace

namespace {

TEST(QzBatch, ABurstControllerEndsASteadyRun) {
    // A timer bursting under its burst input (pin 4), named a burst controller: the steady
    // run stops after a few bursts, long before its 10 ms, and keeps the window only.
    DeckRun run("burst", "* burst\nVb b 0 pulse(0 1 10u 1u 1u 40u 100u)\n"
                         "A1 0 0 0 b 0 o6 o7 0 timer minoff=2u minon=0.1u maxon=1u vt=0.5 "
                         "vh=0.1 burst=yes\nR6 o6 0 1k\nR7 o7 0 1k\n"
                         ".tran 100n 10m steady\n.end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    const auto t = run.raw.Scale().value_or(std::vector<double>{});
    ASSERT_FALSE(t.empty());
    EXPECT_GT(run.raw.Offset(), 0.0);
    EXPECT_LT(t.back(), 2e-3);
    EXPECT_GT(t.back() - t.front(), 99e-6);  // at least one burst period in the window
}

}  // namespace
