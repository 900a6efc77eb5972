// Integration of a trace over the displayed range: averages, RMS and energy of real data, the
// total of a noise density, the bandwidths of an AC magnitude, and the refusals.
#include "dialogs/traceintegral.h"

#include "../waveform/rawtestfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "foundation/engineering.h"

namespace {

class Integrate : public RawFileTest {
protected:
    std::unique_ptr<CRawSimDataSet> Transient(const std::vector<std::vector<double>>& rows,
                                              const std::string& name,
                                              const std::string& flags = " real forward double") {
        TestRaw raw;
        raw.flags = flags;
        raw.dbl = true;
        raw.vars = TestVars(rows.empty() ? 2 : rows[0].size());
        raw.rows = rows;
        auto set = Read(Write(raw.Bytes(), name));
        if (set) {
            for (uint32_t v = 0; v < set->m_nVars; v++) set->m_vars[v].flags |= VAR_WANTED;
            set->ReadMissingPaneTraces(false);
        }
        return set;
    }
    static IntegrationView View(double xl, double xh, const char* x = "s", const char* y = "V") {
        IntegrationView v;
        v.xl = xl;
        v.xh = xh;
        v.xUnit = x;
        v.yUnit = y;
        return v;
    }
    static IntegrationTrace Var(int v, const char* name = "V(n1)") {
        IntegrationTrace t;
        t.var = v;
        t.name = name;
        return t;
    }
};

std::vector<std::vector<double>> Constant(double value, double tEnd, int points) {
    std::vector<std::vector<double>> rows;
    for (int i = 0; i < points; i++) rows.push_back({tEnd * i / (points - 1), value});
    return rows;
}

}  // namespace

TEST_F(Integrate, AConstantVoltageAveragesToItselfAndAPowerGivesEnergy) {
    auto set = Transient(Constant(1.0, 1e-3, 101), "one.raw");
    ASSERT_NE(set, nullptr);
    IntegrationResult r = IntegrateTrace(set.get(), View(0, 1e-3), Var(1));
    ASSERT_EQ(r.kind, IntegrationResult::Waveform) << r.message;
    EXPECT_NEAR(r.S1 / r.W, 1.0, 1e-12);
    EXPECT_EQ(r.ave, "1V");
    EXPECT_EQ(r.rms, "1V");
    EXPECT_FALSE(r.noRMS);
    EXPECT_FALSE(r.energy);
    EXPECT_EQ(r.title, "V(n1)");
    // 100 intervals at a tenth each: the first and last half sub-steps lie on the limits and are
    // not strictly inside, so the sampled span starts and ends one sub-step in.
    EXPECT_NEAR(r.startX, 0.0, 1.01e-6);
    EXPECT_NEAR(r.endX, 1e-3, 1.01e-6);

    // 2 W over the samples' span: the energy replaces the RMS.
    auto watts = Transient(Constant(2.0, 1e-3, 101), "watts.raw");
    r = IntegrateTrace(watts.get(), View(0, 1e-3, "s", "W"), Var(1, "P"));
    ASSERT_EQ(r.kind, IntegrationResult::Waveform);
    EXPECT_TRUE(r.noRMS);
    EXPECT_TRUE(r.energy);
    char expected[64];
    EngineeringFormat(2.0 * (r.endX - r.startX), "J", expected, 0, -4);
    EXPECT_EQ(r.rms, expected);
    // An ampere trace keeps its RMS; any other unit has none and no energy against time.
    r = IntegrateTrace(watts.get(), View(0, 1e-3, "s", "A"), Var(1));
    EXPECT_FALSE(r.noRMS);
    r = IntegrateTrace(watts.get(), View(0, 1e-3, "s", "V*A"), Var(1));
    EXPECT_TRUE(r.noRMS);
    EXPECT_FALSE(r.energy);
}

TEST_F(Integrate, TheSubStepRefinesAsFewerIntervalsShowAndTheViewCutsTheLine) {
    // A ramp v = t sampled at whole seconds.
    std::vector<std::vector<double>> rows;
    for (int i = 0; i <= 40; i++) rows.push_back({double(i), double(i)});
    auto set = Transient(rows, "ramp.raw");
    ASSERT_NE(set, nullptr);
    const struct {
        double xl, xh;
        uint64_t n;  // samples: 1/F for each interval the view reaches, cut or not
    } cases[] = {
        {0, 40, 40 * 10},        // 40 intervals: a tenth
        {10, 20, 10 * 100},      // 12 reach (two only touch, with no width): a hundredth
        {10.5, 12.5, 3 * 1000},  // 3: a thousandth
        {10.2, 10.8, 10000},     // 1: a ten-thousandth
    };
    for (const auto& c : cases) {
        const IntegrationResult r = IntegrateTrace(set.get(), View(c.xl, c.xh), Var(1));
        ASSERT_EQ(r.kind, IntegrationResult::Waveform) << c.xl << " " << r.message;
        // The mean of a ramp over the view is the view's midpoint, also where the view cuts an
        // interval in two (the line stays the interval's own).
        EXPECT_NEAR(r.S1 / r.W, (c.xl + c.xh) / 2, 1e-9 * c.xh) << c.xl;
        EXPECT_NEAR(double(r.n), double(c.n), 1.0) << c.xl;
    }
    // Half an interval in view: the average of v = t over [10.5, 11] is 10.75.
    const IntegrationResult half = IntegrateTrace(set.get(), View(10.5, 11.0), Var(1));
    EXPECT_NEAR(half.S1 / half.W, 10.75, 1e-9);

    // An expression over the same view.
    IntegrationTrace twice;
    twice.expression = "2*V(n1)";
    const IntegrationResult e = IntegrateTrace(set.get(), View(10, 20), twice);
    ASSERT_EQ(e.kind, IntegrationResult::Waveform) << e.message;
    EXPECT_NEAR(e.S1 / e.W, 30.0, 1e-9);
    EXPECT_EQ(e.title, "2*V(n1)");
}

TEST_F(Integrate, TooFewSamplesASinglePointAndTheRefusals) {
    // Two points a picosecond apart at t = 1: one sample per interval.
    auto tiny = Transient({{1.0, 1.0}, {1.0 + 1e-12, 2.0}, {1.0 + 2e-12, 3.0}}, "tiny.raw");
    IntegrationResult r = IntegrateTrace(tiny.get(), View(1.0, 1.0 + 2e-12), Var(1));
    EXPECT_EQ(r.kind, IntegrationResult::Message);
    EXPECT_EQ(r.message,
              "There isn't enough data displayed to compute averages.\nPlease zoom back and try again.");

    auto single = Transient({{0.5, -3.0}}, "single.raw");
    r = IntegrateTrace(single.get(), View(0, 1), Var(1));
    ASSERT_EQ(r.kind, IntegrationResult::Waveform) << r.message;
    EXPECT_EQ(r.ave, "-3V");
    EXPECT_EQ(r.rms, "3V");
    EXPECT_EQ(r.start, "-- N/A --");
    EXPECT_EQ(r.end, "-- N/A --");

    auto stepped = Transient(Constant(1.0, 1.0, 10), "stepped.raw", " real forward double stepped");
    EXPECT_EQ(IntegrateTrace(stepped.get(), View(0, 1), Var(1)).message,
              ".step'ed data sets can't be integrated.");
    auto plain = Transient(Constant(1.0, 1.0, 10), "plain.raw");
    IntegrationView parametric = View(0, 1);
    parametric.parametric = true;
    EXPECT_EQ(IntegrateTrace(plain.get(), parametric, Var(1)).message,
              "Parametric plots can't be integrated.");
    IntegrationView eye = View(0, 1);
    eye.eyeDiagram = true;
    EXPECT_EQ(IntegrateTrace(plain.get(), eye, Var(1)).kind, IntegrationResult::Nothing);
}

TEST_F(Integrate, AFlatBandGivesItsBandwidth) {
    // |H| = 1 from 1 kHz to 2 kHz, 1e-6 outside, in 10 Hz steps from 0 to 3 kHz.
    TestRaw raw;
    raw.plot = "AC Analysis";
    raw.flags = " complex forward";
    raw.vars = {{"frequency", "frequency"}, {"V(out)", "voltage"}};
    for (int i = 0; i <= 300; i++) {
        const double f = 10.0 * i;
        const double m = f >= 1000 && f <= 2000 ? 1.0 : 1e-6;
        raw.crows.push_back({f, std::polar(m, 0.3)});
    }
    auto set = Read(Write(raw.Bytes(), "band.raw"));
    ASSERT_NE(set, nullptr);
    IntegrationResult r = IntegrateTrace(set.get(), View(0, 3000, "Hz", "dB"), Var(1, "V(out)"));
    ASSERT_EQ(r.kind, IntegrationResult::Bandwidth) << r.message;
    // The two 10 Hz edges are straight lines from 1e-6 to 1: each adds half an edge to the
    // magnitude's width and a third to the power's.
    EXPECT_NEAR(r.S2 / std::sqrt(r.Pmax), 1000.0 + 10.0, 0.1);
    EXPECT_NEAR(r.S1 / r.Pmax, 1000.0 + 20.0 / 3.0, 0.1);
    EXPECT_EQ(r.reference.substr(0, r.reference.find(' ')), "0dB");
    EXPECT_NE(r.reference.find(" @ "), std::string::npos);
    r = IntegrateTrace(set.get(), View(0, 3000, "Hz", "V"), Var(1, "V(out)"));
    EXPECT_EQ(r.reference.substr(0, r.reference.find(' ')), "1V");
    IntegrationView nyquist = View(0, 3000, "Hz", "V");
    nyquist.representation = 1;
    EXPECT_EQ(IntegrateTrace(set.get(), nyquist, Var(1)).message,
              "The bandwidth can not be computed in Nyquist plots.");
}

TEST_F(Integrate, ANoiseDensityIntegratesToItsTotal) {
    // 10 nV/rtHz, white, from 0 to 10 kHz: 1 uV in all.
    TestRaw raw;
    raw.plot = NoiseSpectralDensity;
    raw.flags = " real forward double";
    raw.dbl = true;
    raw.vars = {{"frequency", "frequency"}, {"V(onoise)", "voltage"}};
    for (int i = 0; i <= 100; i++) raw.rows.push_back({100.0 * i, 1e-8});
    auto set = Read(Write(raw.Bytes(), "noise.raw"));
    ASSERT_NE(set, nullptr);
    ASSERT_TRUE(set->IsNoiseAnal());
    set->m_vars[1].flags |= VAR_WANTED;
    set->ReadMissingPaneTraces(false);
    const IntegrationResult r =
        IntegrateTrace(set.get(), View(0, 1e4, "Hz", "V/Hz\xBD"), Var(1, "V(onoise)"));
    ASSERT_EQ(r.kind, IntegrationResult::Noise) << r.message;
    EXPECT_NEAR(std::sqrt(r.S1), 1e-6, 1e-6 * 2e-3);  // the half sub-steps at the ends
    EXPECT_NE(r.total.find("V"), std::string::npos);
}
