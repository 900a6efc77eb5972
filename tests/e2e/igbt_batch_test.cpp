// The IGBT in batch runs: turn-on above its threshold, the terminal currents through a
// switching transient and in AC, and the messages of a model whose generated cards fail.
#include "deck_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <string>

namespace e2e {
namespace {

// Below vt = 4.7 V the channel is off and the collector carries leakage only; above it the
// collector current grows with the gate voltage.
TEST(IgbtBatch, TurnsOnAboveItsThreshold) {
    DeckRun run("on", "igbt on\nvcc c 0 10\nvg g 0 0\nz1 c g 0 nig\n.model nig nigbt\n"
                      ".dc vg 0 10 0.5\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    const std::vector<double> vg = Column(run.raw, "V(g)"), ic = Column(run.raw, "Id(Z1)");
    ASSERT_EQ(21u, ic.size());
    const double on = ic.back();
    EXPECT_GT(on, 1.0);
    for (size_t k = 0; k < ic.size(); k++) {
        if (vg[k] < 4.5) {
            EXPECT_LT(std::fabs(ic[k]), 1e-6 * on) << vg[k];
        }
        if (vg[k] > 5.0) {
            EXPECT_GT(ic[k], ic[k - 1]) << vg[k];
        }
    }
}

// Turn-on and turn-off into a resistive load: the collector, gate and emitter currents in
// the raw file add up to zero at every point, the gate current flows only while the gate
// moves, and the on-state collector current is the load's.
TEST(IgbtBatch, TerminalCurrentsSumToZeroThroughASwitchingTransient) {
    DeckRun run("sw", "igbt switch\nvcc vcc 0 100\nrl vcc c 20\n"
                      "vg g0 0 pulse(0 15 1u 50n 50n 5u 12u)\nrg g0 g 10\nz1 c g 0 nig\n"
                      ".model nig nigbt\n.options plotwinsize=0\n.tran 10n 12u\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    const std::vector<double> t = Column(run.raw, "time"), ic = Column(run.raw, "Id(Z1)"),
                              ig = Column(run.raw, "Ig(Z1)"), ie = Column(run.raw, "Is(Z1)");
    ASSERT_GT(t.size(), 100u);
    ASSERT_EQ(t.size(), ig.size());
    ASSERT_EQ(t.size(), ie.size());
    double gatePeak = 0.0, onCurrent = 0.0;
    for (size_t k = 0; k < t.size(); k++) {
        const double scale = std::max({std::fabs(ic[k]), std::fabs(ig[k]), std::fabs(ie[k])});
        EXPECT_NEAR(ic[k] + ig[k] + ie[k], 0.0, 1e-6 * scale + 1e-12) << t[k];
        gatePeak = std::max(gatePeak, std::fabs(ig[k]));
        if (t[k] > 0.5e-6 && t[k] < 0.95e-6) {
            EXPECT_NEAR(ig[k], 0.0, 1e-9) << t[k];
        }
        if (t[k] > 4e-6 && t[k] < 5.5e-6) onCurrent = ic[k];
    }
    EXPECT_GT(gatePeak, 1e-3);
    EXPECT_GT(onCurrent, 4.0);  // nearly 100 V / 20 ohm, less the saturation voltage
    EXPECT_LT(onCurrent, 5.0);
}

TEST(IgbtBatch, AcCurrentsSumToZero) {
    DeckRun run("ac", "igbt ac\nvcc c 0 dc 10 ac 1\nvg g 0 6\nz1 c g 0 nig\n"
                      ".model nig nigbt\n.ac dec 2 1k 1meg\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    const auto ic = ComplexColumn(run.raw, "Id(Z1)"), ig = ComplexColumn(run.raw, "Ig(Z1)"),
               ie = ComplexColumn(run.raw, "Is(Z1)");
    ASSERT_FALSE(ic.empty());
    for (size_t k = 0; k < ic.size(); k++)
        EXPECT_NEAR(0.0, std::abs(ic[k] + ig[k] + ie[k]), 1e-6 * std::abs(ic[k]) + 1e-15) << k;
}

// The small-signal collector current is the slope of the DC collector current, towards the
// gate and towards the collector, in saturation, at a low collector voltage and at a high
// gate drive, at three temperatures. The slopes are central differences over 2 mV of sweeps
// written in double precision at reltol 1e-9: their rounding and curvature stay near 1e-6,
// so 1e-4 holds them and still catches a term left out of a conductance (the channel's
// mobility reduction alone is 3 % of gm at 8 V).
TEST(IgbtBatch, SmallSignalIsTheSlopeOfTheDcCurrent) {
    const struct {
        double vc, vg;
    } biases[] = {{10.0, 8.0}, {2.0, 6.0}, {100.0, 15.0}};
    for (const char* temp : {"-40", "27", "125"})
        for (const auto& b : biases)
            for (const bool towardsGate : {true, false}) {
                const std::string where = std::string("at ") + temp + " C, vce " +
                                          std::to_string(b.vc) + ", vge " +
                                          std::to_string(b.vg) + (towardsGate ? ", gm" : ", go");
                const double v = towardsGate ? b.vg : b.vc, d = 1e-3;
                auto deck = [&](const std::string& analysis, const char* acGate,
                                const char* acCollector) {
                    return "igbt slope\nvc c 0 dc " + std::to_string(b.vc) + " ac " +
                           acCollector + "\nvg g 0 dc " + std::to_string(b.vg) + " ac " +
                           acGate + "\nz1 c g 0 nig\n.model nig nigbt\n.temp " + temp +
                           "\n" + analysis + "\n.options numdgt=15 reltol=1e-9\n.end\n";
                };
                const std::string source = towardsGate ? "vg " : "vc ";
                DeckRun dc("dc", deck(".dc " + source + std::to_string(v - d) + " " +
                                          std::to_string(v + d) + " " + std::to_string(d),
                                      "0", "0"));
                DeckRun ac("ac", deck(".ac lin 1 1 1", towardsGate ? "1" : "0",
                                      towardsGate ? "0" : "1"));
                ASSERT_EQ(0, dc.status) << where << "\n" << dc.log;
                ASSERT_EQ(0, ac.status) << where << "\n" << ac.log;
                const std::vector<double> ic = Column(dc.raw, "Id(Z1)"),
                                          x = Column(dc.raw, towardsGate ? "V(g)" : "V(c)");
                const auto small = ComplexColumn(ac.raw, "Id(Z1)");
                ASSERT_GE(ic.size(), 2u) << where;
                ASSERT_EQ(ic.size(), x.size()) << where;
                ASSERT_EQ(1u, small.size()) << where;
                const double slope = (ic.back() - ic.front()) / (x.back() - x.front());
                EXPECT_NEAR(small[0].real(), slope, 1e-4 * std::fabs(slope)) << where;
            }
}

// mfactor = 2 is two devices in parallel: the supply currents of one IGBT with mfactor = 2 and
// of two plain ones agree over the output characteristics, and so do the small-signal gate
// and collector currents (the gate-drain overlap charge scales too). Below the threshold
// the leakage differs by the floors of the generated sources (under 0.1 %), so only the
// conducting points are held, each to the raw file's float resolution.
TEST(IgbtBatch, MfactorScalesTheWholeDevice) {
    const std::string one = "z1 c g 0 nig mfactor=2\n", two = "z1 c g 0 nig\nz2 c g 0 nig\n";
    auto run = [](const std::string& devices, const std::string& analysis) {
        return std::make_unique<DeckRun>("m", "igbt m\nvcc c 0 dc 10 ac 1\nvg g 0 dc 6 ac 1\n" +
                                                  devices + ".model nig nigbt\n" + analysis +
                                                  "\n.end\n");
    };
    auto dc1 = run(one, ".dc vcc 0 20 2 vg 4 12 2"), dc2 = run(two, ".dc vcc 0 20 2 vg 4 12 2");
    ASSERT_EQ(0, dc1->status) << dc1->log;
    ASSERT_EQ(0, dc2->status) << dc2->log;
    const std::vector<double> a = Column(dc1->raw, "I(Vcc)"), b = Column(dc2->raw, "I(Vcc)");
    ASSERT_EQ(55u, a.size());
    ASSERT_EQ(a.size(), b.size());
    int conducting = 0;
    for (size_t k = 0; k < a.size(); k++) {
        if (std::fabs(b[k]) < 1e-3) continue;
        conducting++;
        EXPECT_NEAR(a[k], b[k], 1e-6 * std::fabs(b[k])) << k;
    }
    EXPECT_GT(conducting, 30);

    auto ac1 = run(one, ".ac dec 2 1k 1meg"), ac2 = run(two, ".ac dec 2 1k 1meg");
    ASSERT_EQ(0, ac1->status) << ac1->log;
    ASSERT_EQ(0, ac2->status) << ac2->log;
    for (const char* source : {"I(Vcc)", "I(Vg)"}) {
        const auto x = ComplexColumn(ac1->raw, source), y = ComplexColumn(ac2->raw, source);
        ASSERT_EQ(x.size(), y.size());
        ASSERT_FALSE(x.empty());
        for (size_t k = 0; k < x.size(); k++)
            EXPECT_NEAR(0.0, std::abs(x[k] - y[k]), 1e-5 * std::abs(y[k])) << source << " " << k;
    }
}

// A parameter that leaves a generated value undefined, and a generated card that cannot be
// read (its element name is taken), stop the run with a message naming the IGBT.
TEST(IgbtBatch, BadModelsStopTheRunNamingTheIgbt) {
    const struct {
        const char* extra;
        const char* model;
        const char* message;
    } cases[] = {
        {"", ".model nig nigbt nb=-1e14",
         "Fatal Error: Z1: the parameters of IGBT model nig leave a value of its generated "
         "model card nint:z1 undefined"},
        {"", ".model nig nigbt coxd=0", "Fatal Error: Z1: the parameters of IGBT model nig"},
        {"c1:z1 c 0 1p\n", ".model nig nigbt", "Fatal Error: Z1: its generated c1:z1 could not be read"},
    };
    for (const auto& c : cases) {
        DeckRun run("bad", std::string("bad\nvcc c 0 10\nvg g 0 8\n") + c.extra +
                               "z1 c g 0 nig\n" + c.model + "\n.op\n.end\n");
        EXPECT_NE(0, run.status) << c.model;
        EXPECT_NE(std::string::npos, run.log.find(c.message)) << run.log;
    }
}

}  // namespace
}  // namespace e2e
