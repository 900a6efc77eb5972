// Diode netlists run in batch mode: DC laws, temperature steps, reverse recovery, noise, the
// operating-point tables, and the messages of bad cards.
#include "deck_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace e2e {
namespace {

constexpr double kVt = 8.617342301212761e-05 * 300.15;
constexpr double kQ = 1.602176462e-19;

TEST(DiodeBatch, DcSweepFollowsShockleyPlusGmin) {
    DeckRun run("shockley",
                "diode dc\nV1 a 0 0\nD1 a 0 dmod\n.model dmod d is=1e-14\n"
                ".dc V1 0.2 0.75 0.05\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    const std::vector<double> v = Column(run.raw, "V(a)"), i = Column(run.raw, "I(D1)");
    ASSERT_EQ(12u, i.size());
    for (size_t k = 0; k < i.size(); k++) {
        const double expected = 1e-14 * (std::exp(v[k] / kVt) - 1.0) + 1e-12 * v[k];
        EXPECT_NEAR(1.0, i[k] / expected, 1e-6) << v[k];
    }
}

// I = Is (exp((V - I rs) / Vt) - 1) + gmin (V - I rs), solved by Newton's method.
double ShockleyWithRs(double V, double rs) {
    double vd = std::min(V, 0.6);
    for (int it = 0; it < 200; it++) {
        const double e = std::exp(vd / kVt);
        const double f = 1e-14 * (e - 1.0) + 1e-12 * vd - (V - vd) / rs;
        const double df = 1e-14 * e / kVt + 1e-12 + 1.0 / rs;
        const double step = f / df;
        vd -= step;
        if (std::fabs(step) < 1e-15) break;
    }
    return (V - vd) / rs;
}

TEST(DiodeBatch, SeriesResistanceAndBreakdown) {
    DeckRun run("rs",
                "diode rs\nV1 a 0 0\nD1 a 0 dmod\n.model dmod d is=1e-14 rs=10\n"
                ".dc V1 0.3 1.5 0.1\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    const std::vector<double> v = Column(run.raw, "V(a)"), i = Column(run.raw, "I(D1)");
    ASSERT_FALSE(i.empty());
    // The internal node is solved by the run's Newton iteration, which stops once the step
    // is within reltol (1e-3) of the voltage; being quadratic, the step before had left an
    // error near its square. Measured the currents are within 1.3e-6 of the closed form.
    for (size_t k = 0; k < i.size(); k++)
        EXPECT_NEAR(1.0, i[k] / ShockleyWithRs(v[k], 10.0), 1e-5) << v[k];

    DeckRun bv("bv",
               "diode bv\nV1 a 0 -5\nD1 a 0 dz\n.model dz d is=1e-14 bv=5 ibv=1m\n.op\n.end\n");
    ASSERT_EQ(0, bv.status) << bv.log;
    const std::vector<double> ib = Column(bv.raw, "I(D1)");
    ASSERT_EQ(1u, ib.size());
    EXPECT_NEAR(-1e-3, ib[0], 1e-3 * 1e-4);
}

TEST(DiodeBatch, SteppedTemperatureFollowsTheSaturationCurrentLaw) {
    DeckRun run("temp",
                "diode temp\nV1 a 0 0.4\nD1 a 0 dmod\n.model dmod d is=1e-14\n"
                ".step temp list 0 50 100\n.op\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    const std::vector<double> i = Column(run.raw, "I(D1)");
    ASSERT_EQ(3u, i.size());
    const double temps[] = {0.0, 50.0, 100.0};
    for (int k = 0; k < 3; k++) {
        const double T = temps[k] + 273.15, vt = 8.617342301212761e-05 * T, r = T / 300.15;
        const double isT = 1e-14 * std::exp((r - 1.0) * 1.11 / vt + 3.0 * std::log(r));
        const double expected = isT * (std::exp(0.4 / vt) - 1.0) + 1e-12 * 0.4;
        EXPECT_NEAR(1.0, i[size_t(k)] / expected, 1e-6) << temps[k];
    }
}

TEST(DiodeBatch, ReverseRecoveryRemovesTheStoredCharge) {
    // 10 mA forward (about 1 V across 100 ohm less the junction), then -1 V: the stored
    // charge tt IF leaves as a reverse current before the junction turns off.
    DeckRun run("recovery",
                "reverse recovery\nV1 in 0 PULSE(1 -1 100n 1n 1n 1u 2u)\nR1 in a 100\n"
                "D1 a 0 dmod\n.model dmod d is=1e-14 tt=10n\n.options plotwinsize=0\n"
                ".tran 0.1n 300n 0 0.01n\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    auto time = run.raw.Scale();
    ASSERT_TRUE(time);
    const std::vector<double> i = Column(run.raw, "I(D1)");
    ASSERT_EQ(time->size(), i.size());
    double forward = 0.0, charge = 0.0;
    for (size_t k = 1; k < i.size(); k++) {
        const double t = (*time)[k];
        if (t < 100e-9) forward = i[k];
        if (t > 100e-9 && i[k] < 0.0 && i[k - 1] < 0.0)
            charge += -(i[k] + i[k - 1]) / 2.0 * (t - (*time)[k - 1]);
    }
    // IF = (1 V - 0.685 V) / 100 ohm.
    EXPECT_NEAR(3.15e-3, forward, 0.01e-3);
    // The reverse current (about 17 mA) takes most of the stored tt IF out within about
    // 1.5 ns; the rest recombines meanwhile, since the stored charge also decays with tt.
    // The reference simulator takes out 0.8754 tt IF on this netlist; the step is capped at
    // 10 ps so that the short recovery is resolved.
    EXPECT_NEAR(0.875, charge / (10e-9 * forward), 0.01) << charge;
}

TEST(DiodeBatch, ShotNoiseIsTwoQI) {
    // 1 mA into a bare diode: the output noise at its node is sqrt(2 q I) times the small-
    // signal resistance n Vt / I (gmin's thermal noise is far below it).
    DeckRun run("noise",
                "noise\nI1 0 a dc 1m ac 1\nD1 a 0 dmod\n.model dmod d is=1e-14\n"
                ".noise V(a) I1 dec 2 1k 10k\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    const std::vector<double> onoise = Column(run.raw, "V(onoise)"), sid = Column(run.raw, "V(d1.sid)");
    ASSERT_FALSE(onoise.empty());
    const double I = 1e-3, rd = kVt / I;
    for (size_t k = 0; k < onoise.size(); k++) {
        EXPECT_NEAR(1.0, onoise[k] / (std::sqrt(2.0 * kQ * I) * rd), 0.005);
        EXPECT_NEAR(1.0, sid[k] / (std::sqrt(2.0 * kQ * I) * rd), 0.005);
    }
}

TEST(DiodeBatch, OperatingPointTables) {
    DeckRun run("table",
                "diode op\nV1 a 0 0.7\nR1 a b 10\nD1 b 0 dmod\nD2 b 0 dmod2\nD3 b 0 fn\n"
                ".model dmod d is=1e-14 rs=10 cjo=1p\n.model dmod2 d vfwd=0.6 ron=2\n"
                ".model fn d level=2 tox=50\n.op\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    const std::string& log = run.log;
    const char* expected =
        "                        --- Diodes ---\n"
        "Name:      d2          d1\n"
        "Model:    dmod2       dmod\n";
    EXPECT_NE(std::string::npos, log.find(expected)) << log;
    EXPECT_NE(std::string::npos, log.find("Req:     2.00e+00")) << log;
    EXPECT_NE(std::string::npos, log.find("--- F-N Diodes ---")) << log;
    // Without l and w the oxide is 1 m^2: 3.453133e-11 F/m over 5e-9 m.
    EXPECT_NE(std::string::npos, log.find("CAP:     6.91e-03")) << log;
}

TEST(DiodeBatch, BadCardsAndModelsGiveTheirMessages) {
    const struct {
        const char* body;
        const char* message;
    } cases[] = {
        {"D1 a 0\n", "Missing model value for D1"},
        {"D1 a 0 nosuch\n", "Unable to find definition of model \"nosuch\""},
        {"D1 a 0 dmod area=-1\n.model dmod d\n", "D1: area=-1 must be positive"},
        {"D1 a 0 dmod m=-2\n.model dmod d\n", "D1: multiplicity m=-2 must not be negative"},
        {"D1 a 0 dmod\n.model dmod d is=-1e-14\n", "is=-1e-14 must not be negative"},
        {"D1 a 0 dmod\n.model dmod d n=0\n", "n=0 must be positive"},
        {"D1 a 0 dmod\n.model dmod d vj=0\n", "vj=0 must be positive"},
    };
    for (const auto& c : cases) {
        DeckRun run("bad", std::string("bad diode\nV1 a 0 0.6\n") + c.body + ".op\n.end\n");
        EXPECT_EQ(255, run.status) << c.body << run.log;
        EXPECT_NE(std::string::npos, run.log.find(c.message)) << c.body << run.log;
        EXPECT_EQ(std::string::npos, run.log.find("nan")) << run.log;
    }
    // An unknown parameter is reported; fc at or above 1 is clamped with a warning.
    DeckRun unknown("unknown", "unknown\nV1 a 0 0.6\nR1 a b 1k\nD1 b 0 dmod\n"
                               ".model dmod d foo=1 fc=1.2\n.op\n.end\n");
    EXPECT_NE(std::string::npos, unknown.log.find("foo")) << unknown.log;
    EXPECT_NE(std::string::npos, unknown.log.find("dmod: coefficient Fc too large, limited to 0.95"))
        << unknown.log;
}

TEST(DiodeBatch, KilovoltAcrossABareDiodeStaysFinite) {
    DeckRun run("kv", "kilovolt\nV1 a 0 1000\nD1 a 0 dmod\n.model dmod d\n.op\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    const std::vector<double> i = Column(run.raw, "I(D1)");
    ASSERT_EQ(1u, i.size());
    EXPECT_TRUE(std::isfinite(i[0]));
    // Beyond the conductance ceiling (1/gmin) the current grows as a straight line.
    EXPECT_NEAR(1.0, i[0] / (1e12 * (1000.0 - 1.4)), 0.01);
}

}  // namespace
}  // namespace e2e
