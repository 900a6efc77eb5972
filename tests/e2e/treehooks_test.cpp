// Expression-defined inductors and triggered sources run end to end in batch mode: a flux
// law flux = L*x against the linear inductor L at DC, in AC and in a transient; the
// incremental inductance of a saturating law; the unknown-quantity error; and a PULSE
// source that waits for its trigger.
#include "run_program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <string>

#include "waveform/rawfile.h"

namespace fs = std::filesystem;
using e2e::ReadFile;
using e2e::RunProgram;
using e2e::TempDir;

namespace {

struct NetRun {
    TempDir dir;
    int status = -1;
    std::string log;
    RawFile raw;
    bool opened = false;
    NetRun(const std::string& name, const std::string& text) {
        std::ofstream(dir.path() / (name + ".cir")) << text;
        status = RunProgram(dir.path(), {"-b", name + ".cir"}).status;
        log = ReadFile(dir.path() / (name + ".log"));
        opened = raw.Open((dir.path() / (name + ".raw")).string());
    }
    std::vector<double> Vec(const std::string& name) {
        auto v = raw.Real(name);
        EXPECT_TRUE(v.has_value()) << name << " " << raw.Error();
        return v ? *v : std::vector<double>{};
    }
};

constexpr double kPi = 3.14159265358979323846;

TEST(FluxInductorBatch, IsAShortAtTheOperatingPoint) {
    NetRun run("flux_op",
            "flux op\n"
            "V1 in 0 1\n"
            "R1 in a 1k\n"
            "L1 a 0 flux=1m*x\n"
            ".op\n"
            ".end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    EXPECT_NEAR(run.Vec("V(a)").at(0), 0.0, 1e-9);
    EXPECT_NEAR(run.Vec("I(L1)").at(0), 1e-3, 1e-9);
}

TEST(FluxInductorBatch, LinearLawGivesJwLInAC) {
    NetRun run("flux_ac",
            "flux ac\n"
            "V1 in 0 ac 1\n"
            "R1 in a 1k\n"
            "L1 a 0 flux=1m*x\n"
            ".ac dec 5 10k 10meg\n"
            ".end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    auto f = run.raw.Complex("frequency");
    auto va = run.raw.Complex("V(a)");
    ASSERT_TRUE(f && va) << run.raw.Error();
    ASSERT_GT(f->size(), 10u);
    for (size_t i = 0; i < f->size(); ++i) {
        const std::complex<double> zl(0.0, 2.0 * kPi * (*f)[i].real() * 1e-3);
        const std::complex<double> expect = zl / (1000.0 + zl);
        EXPECT_NEAR(std::abs((*va)[i] - expect), 0.0, 1e-6) << (*f)[i].real();
    }
}

TEST(FluxInductorBatch, LinearLawFollowsTheLinearInductorInATransient) {
    // RL branches driven by one step: the flux-defined one, the same law written with a
    // repeated subexpression (evaluated once, shared), and the plain 1 mH inductor (with
    // Rser=0 so that all carry a branch equation), tau = 1 us.
    NetRun run("flux_tran",
            "flux tran\n"
            "V1 in 0 pulse(0 1 0 1n 1n 1 2)\n"
            "R1 in a 1k\n"
            "L1 a 0 flux=1m*x\n"
            "R2 in b 1k\n"
            "L2 b 0 1m rser=0\n"
            "R3 in c 1k\n"
            "L3 c 0 flux=(0.5m*x)+(0.5m*x)\n"
            ".tran 10n 5u\n"
            ".end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    auto t = run.Vec("time");
    auto va = run.Vec("V(a)");
    auto vb = run.Vec("V(b)");
    auto vc = run.Vec("V(c)");
    ASSERT_GT(t.size(), 20u);
    ASSERT_EQ(vc.size(), t.size());
    ASSERT_EQ(va.size(), t.size());
    ASSERT_EQ(vb.size(), t.size());
    double peak = 0.0;
    for (size_t i = 0; i < t.size(); ++i) {
        peak = std::max(peak, va[i]);
        EXPECT_NEAR(va[i], vb[i], 1e-3) << "t=" << t[i];
        EXPECT_NEAR(vc[i], va[i], 1e-9) << "t=" << t[i];
        if (t[i] > 0.2e-6) {  // past the edge: the RL decay
            EXPECT_NEAR(va[i], std::exp(-(t[i] - 1e-9) / 1e-6), 2e-2) << "t=" << t[i];
        }
    }
    EXPECT_GT(peak, 0.9);  // the inductor does hold off the step
}

TEST(FluxInductorBatch, ReadingAnotherInductorsCurrentGivesItABranchInEitherOrder) {
    // The plain L1 would be stamped without a branch; the flux of L2 reads its current, so
    // L1 must take a branch whichever card comes first.
    const std::string head = "flux cross\nV1 in 0 pulse(0 1 0 1n 1n 1 2)\n";
    const std::string l1 = "R1 in a 1k\nL1 a 0 1m\n";
    const std::string l2 = "R2 in b 1k\nL2 b 0 flux=1m*x+0.1m*i(L1)\n";
    const std::string tail = ".tran 10n 2u\n.end\n";
    NetRun first("cross1", head + l1 + l2 + tail);
    NetRun second("cross2", head + l2 + l1 + tail);
    ASSERT_EQ(first.status, 0) << first.log;
    ASSERT_EQ(second.status, 0) << second.log;
    auto b1 = first.Vec("V(b)");
    auto b2 = second.Vec("V(b)");
    ASSERT_EQ(b1.size(), b2.size());
    ASSERT_GT(b1.size(), 10u);
    for (size_t i = 0; i < b1.size(); ++i) EXPECT_NEAR(b1[i], b2[i], 1e-9) << i;
}

TEST(FluxInductorBatch, SaturatingLawUsesTheDerivativeAsInductance) {
    // flux = 1u tanh(x/1m): L(x) = 1m sech^2(x/1m). Biased at 1 mA and 0 mA, the AC voltage
    // across the coil for 1 A of signal is jw L(bias).
    for (double bias : {0.0, 1e-3, 2e-3}) {
        NetRun run("flux_sat",
                "flux sat\n"
                "I1 0 a dc " + std::to_string(bias) + " ac 1\n"
                "L1 a 0 flux=1u*tanh(x/1m)\n"
                ".ac lin 3 1k 3k\n"
                ".end\n");
        ASSERT_EQ(run.status, 0) << run.log;
        ASSERT_TRUE(run.opened) << run.raw.Error();
        auto f = run.raw.Complex("frequency");
        auto va = run.raw.Complex("V(a)");
        ASSERT_TRUE(f && va) << run.raw.Error();
        const double sech = 1.0 / std::cosh(bias / 1e-3);
        const double L = 1e-3 * sech * sech;
        for (size_t i = 0; i < f->size(); ++i) {
            const double w = 2.0 * kPi * (*f)[i].real();
            EXPECT_NEAR((*va)[i].real(), 0.0, 1e-9 * w);
            EXPECT_NEAR((*va)[i].imag(), w * L, 1e-6 * w * L) << "bias " << bias;
        }
    }
}

TEST(FluxInductorBatch, UnknownQuantityStopsTheRun) {
    NetRun run("flux_bad",
            "flux bad\n"
            "V1 in 0 pulse(0 1 0 1n 1n 1 2)\n"
            "R1 in a 1k\n"
            "L1 a 0 flux=1m*x*freq\n"
            ".tran 10n 1u\n"
            ".end\n");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.log.find("L1: Unknown quantity in behavioral inductor: freq"),
              std::string::npos)
        << run.log;
}

TEST(TriggeredSourceBatch, PulseStartsWhenItsTriggerBecomesTrue) {
    // The control steps up at 2 us; the pulse (10 ns edges) must stay at its initial value
    // until then and rise from that moment. The trigger reads the control as a node voltage,
    // as the branch current of its source, and as the currents of a resistor it drives and
    // of a plain inductor (stamped without a branch) in series with another resistor.
    for (const char* trigger : {"V(ctl)>0.5", "I(Vc)<-1.5m", "I(Rc)>0.5m", "I(L1)>0.5m"}) {
        NetRun run("trig",
                   std::string("trigger\n"
                               "Vc ctl 0 pwl(0 0 2u 0 2.001u 1)\n"
                               "Rc ctl 0 1k\n"
                               "Rl ctl a 1k\n"
                               "L1 a 0 1n\n"
                               "V1 out 0 pulse(0 1 0 10n 10n 1 2) trigger=") +
                       trigger +
                       "\n"
                       "R1 out 0 1k\n"
                       ".tran 10n 4u\n"
                       ".end\n");
        ASSERT_EQ(run.status, 0) << trigger << "\n" << run.log;
        ASSERT_TRUE(run.opened) << run.raw.Error();
        auto t = run.Vec("time");
        auto v = run.Vec("V(out)");
        ASSERT_EQ(v.size(), t.size());
        double firstHigh = -1.0;
        for (size_t i = 0; i < t.size(); ++i) {
            if (t[i] < 2e-6) {
                EXPECT_NEAR(v[i], 0.0, 1e-9) << trigger << " t=" << t[i];
            }
            if (t[i] > 2.1e-6) {
                EXPECT_NEAR(v[i], 1.0, 1e-6) << trigger << " t=" << t[i];
            }
            if (firstHigh < 0.0 && v[i] > 0.5) firstHigh = t[i];
        }
        EXPECT_GT(firstHigh, 2.0005e-6) << trigger;
        EXPECT_LT(firstHigh, 2.05e-6) << trigger;
    }
}

TEST(TriggeredSourceBatch, CurrentOfAnUnknownDeviceStopsTheRun) {
    NetRun run("trig_nodev",
               "trigger nodev\n"
               "V1 out 0 pulse(0 1 0 10n 10n 1 2) trigger=I(Rx)>0.5\n"
               "R1 out 0 1k\n"
               ".tran 10n 1u\n"
               ".end\n");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.log.find("V1 calls unknown device named i(rx)"), std::string::npos)
        << run.log;
}

TEST(TriggeredSourceBatch, UnknownQuantityInTheTriggerStopsTheRun) {
    NetRun run("trig_bad",
            "trigger bad\n"
            "V1 out 0 pulse(0 1 0 10n 10n 1 2) trigger=x>0.5\n"
            "R1 out 0 1k\n"
            ".tran 10n 1u\n"
            ".end\n");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.log.find("V1: Unknown quantity in expression: x"), std::string::npos)
        << run.log;
}

}  // namespace
