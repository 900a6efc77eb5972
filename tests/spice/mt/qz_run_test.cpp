// Whole runs of special-function blocks in the simulator's own process: the same waveforms
// on one and on eight load threads, and a steady-state run of a switching regulator built
// from the blocks that stops once settled with its power report filled in.
#include "spice/precision.h"

#include "spice/ckt/devdefs.h"
#include "spice/dev/devsup/mt.h"
#include "spice/fte/power.h"
#include "spice/shared/log/spicelog.h"
#include "spice/spice/spicemain.h"
#include "waveform/rawfile.h"

#include "run_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace SPICE_NS;

namespace {

using QzRunTest = InProcessRunTest;

// Sections of gates, flip-flops, counters, Schmitt triggers, OTAs and varistors, each driven
// by the clock through its own RC, so that every section's inputs differ.
std::string Blocks(int sections, const std::string& options) {
    std::string text = "blocks\nvclk clk 0 pulse(0 1 0 5n 5n 100n 200n)\n";
    for (int k = 1; k <= sections; k++) {
        const std::string n = std::to_string(k);
        text += "r" + n + " clk i" + n + " " + std::to_string(100 + 10 * k) + "\n";
        text += "c" + n + " i" + n + " 0 " + std::to_string(1 + k % 3) + "p\n";
        text += "ag" + n + " i" + n + " q" + n + " 0 0 0 0 g" + n + " 0 and td=" +
                std::to_string(2 + k % 5) + "n\nrg" + n + " g" + n + " 0 1k\n";
        text += "ad" + n + " qb" + n + " 0 i" + n + " 0 0 qb" + n + " q" + n +
                " 0 dflop\nrq" + n + " q" + n + " 0 1k\nrqb" + n + " qb" + n + " 0 1k\n";
        text += "ac" + n + " i" + n + " 0 0 0 0 c6" + n + " c7" + n + " 0 counter cycles=" +
                std::to_string(3 + k % 4) + " offset=1\nrc6" + n + " c6" + n +
                " 0 1k\nrc7" + n + " c7" + n + " 0 1k\n";
        text += "as" + n + " i" + n + " 0 0 0 0 0 s" + n + " 0 schmitt\nrs" + n +
                " s" + n + " 0 1meg\n";
        text += "ao" + n + " 0 i" + n + " 0 0 0 0 o" + n + " 0 ota g=1m iout=1m vlow=-2\n";
        text += "co" + n + " o" + n + " 0 1p\nro" + n + " o" + n + " 0 10k\n";
        text += "av" + n + " 0 i" + n + " 0 0 0 0 o" + n + " 0 varistor g=0.5\n";
    }
    text += ".options numdgt=7 method=gear " + options + "\n";
    text += ".tran 1n 1u 0 1n\n.end\n";
    return text;
}

TEST_F(QzRunTest, EightThreadsGiveTheWaveformsOfOne) {
    ASSERT_EQ(Run("one", Blocks(24, "threads=1")), 0) << Log("one");
    ASSERT_EQ(Run("eight", Blocks(24, "threads=8 threads1=8 threads2=8 threads3=8 threads4=8 "
                                      "cache=144")),
              0)
        << Log("eight");
    const auto one = Columns("one"), eight = Columns("eight");
    ASSERT_GT(one.size(), 200u);
    ASSERT_EQ(one.size(), eight.size());
    for (size_t c = 0; c < one.size(); c++) {
        ASSERT_EQ(one[c].size(), eight[c].size()) << "column " << c;
        double scale = 0.0;
        for (double v : one[c]) scale = std::max(scale, std::fabs(v));
        // Stamps flushed under the lock arrive in any order and round differently, so a
        // Newton iteration may stop one iteration apart: the points agree within the
        // iteration's tolerance. A lost or doubled stamp is far beyond this.
        const double tol = 1e-4 * std::max(scale, 1e-30);
        for (size_t p = 0; p < one[c].size(); p++)
            ASSERT_NEAR(one[c][p], eight[c][p], tol) << "column " << c << " point " << p;
    }
    EXPECT_EQ(WorkerThreadsAlive(), 0);
}

// A buck converter: a Schmitt trigger compares the error amplifier's output with a ramp and
// drives the switch node between 0 and 12 V through 50 milli-ohm; the OTA integrates the error of the
// 5 V output on 10 nF and names the buffered clock as its period.
const char* const kBuck =
    "buck\n"
    "vclk clk 0 pulse(0 1 0 10n 10n 5u 10u)\n"
    "vramp ramp 0 pulse(0 1 0 9.98u 10n 1n 10u)\n"
    "vref ref 0 5\n"
    "aclk clk 0 0 0 0 0 c 0 buf\nrc c 0 1k\n"
    "aea out ref 0 0 0 0 e 0 ota g=3u iout=10m ierr=100u eaclk=aclk\n"
    "ce e 0 10n\n"
    "apwm e ramp 0 0 0 0 sw 0 schmitt vt=0 vh=1m vhigh=12 vlow=0 rout=0.05 ic=12 tripdt=10n\n"
    "l1 sw out 22u\nc1 out cx 100u\nrx cx 0 0.2\nrl out 0 1\n"
    ".tran 20m steady\n.end\n";

TEST_F(QzRunTest, SteadyStateStopsARegulatorOnceSettled) {
    ASSERT_EQ(Run("buck", kBuck), 0) << Log("buck");
    double offset = 0.0;
    const auto columns = Columns("buck", &offset);
    ASSERT_FALSE(columns.empty());
    const auto& t = columns[0];
    ASSERT_FALSE(t.empty());
    // The raw file keeps the measurement window only: it opened after the start-up and the
    // run stopped long before its 20 ms.
    EXPECT_GT(offset, 0.2e-3);
    EXPECT_LT(offset + t.back(), 10e-3);
    // The power report covers the window: 5 V across 1 ohm.
    EXPECT_GT(PwrCalcResultsPeriod, 0.0);
    double power = 0.0;
    ASSERT_GE(LookUpPowerCalcResult("rl", &power, nullptr, nullptr), 0);
    EXPECT_NEAR(power, 25.0, 1.5);
    // The switch stage delivers the load's power and the losses of the coil and the
    // capacitor's series resistance.
    double source = 0.0, coil = 0.0, esr = 0.0;
    ASSERT_GE(LookUpPowerCalcResult("apwm", &source, nullptr, nullptr), 0);
    ASSERT_GE(LookUpPowerCalcResult("l1", &coil, nullptr, nullptr), 0);
    ASSERT_GE(LookUpPowerCalcResult("rx", &esr, nullptr, nullptr), 0);
    EXPECT_LT(source, 0.0);
    EXPECT_NEAR(-source, power + coil + esr, 0.02 * power);
}

}  // namespace
