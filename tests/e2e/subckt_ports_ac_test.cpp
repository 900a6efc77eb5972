// A two-section RC filter written as one subcircuit against its flat twin: the same node
// waveforms in .ac and .tran, and port-current columns that carry the currents of the
// twin's devices (complex in AC).
#include "deck_run.h"
#include "peer_ngspice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

using e2e::DeckRun;
using peer::Interpolate;

namespace {

const char* const kFilter =
    ".subckt rcf in out gnd\n"
    "r1 in mid 1k\n"
    "c1 mid gnd 1u\n"
    "r2 mid out 1k\n"
    "c2 out gnd 100n\n"
    ".ends\n";
const char* const kSource = "v1 a 0 pulse(0 1 0 10u 10u 1 2) ac 1\nrl b 0 10k\n";
const char* const kHier = "x1 a b 0 rcf\n";
// The flat twin saves the device currents the port currents are made of.
const char* const kFlat = "r1 a mid 1k\nc1 mid 0 1u\nr2 mid b 1k\nc2 b 0 100n\n";

using Cvec = std::vector<std::complex<double>>;

Cvec C(DeckRun& run, const std::string& name) { return e2e::ComplexColumn(run.raw, name); }
std::vector<double> R(DeckRun& run, const std::string& name) { return e2e::Column(run.raw, name); }

TEST(SubcktPortsAc, ComplexPortCurrentsAreTheTwinsDeviceCurrents) {
    const std::string ac = ".ac dec 10 10 100k\n.end\n";
    DeckRun hier("h", std::string("* filter\n") + kFilter + kSource + kHier + ac);
    DeckRun flat("f", std::string("* filter\n") + kSource + kFlat + ac);
    ASSERT_EQ(hier.status, 0) << hier.log;
    ASSERT_EQ(flat.status, 0) << flat.log;
    ASSERT_TRUE(hier.opened && flat.opened);
    ASSERT_TRUE(hier.raw.IsComplex());

    const std::string text = e2e::ReadFile(hier.dir.path() / "h.raw");
    for (const char* line : {"\tIx(1:IN)\tsubckt_current\n", "\tIx(1:OUT)\tsubckt_current\n",
                             "\tIx(1:GND)\tsubckt_current\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;

    const Cvec f = C(hier, "frequency");
    ASSERT_EQ(f.size(), 41u);
    const Cvec vb = C(hier, "V(b)"), vbFlat = C(flat, "V(b)");
    const Cvec in = C(hier, "Ix(1:IN)"), out = C(hier, "Ix(1:OUT)"), gnd = C(hier, "Ix(1:GND)");
    const Cvec ir1 = C(flat, "I(R1)"), ir2 = C(flat, "I(R2)");
    const Cvec ic1 = C(flat, "I(C1)"), ic2 = C(flat, "I(C2)");
    const Cvec iv = C(hier, "I(V1)");
    for (const Cvec* v : {&vb, &vbFlat, &in, &out, &gnd, &ir1, &ir2, &ic1, &ic2, &iv})
        ASSERT_EQ(v->size(), f.size());

    double worstImag = 0;
    for (size_t i = 0; i < f.size(); i++) {
        const double scale = std::abs(ir1[i]);
        const double tol = 1e-9 * scale + 1e-15;
        const std::string at = " at " + std::to_string(f[i].real()) + " Hz";
        EXPECT_LT(std::abs(vb[i] - vbFlat[i]), 1e-9 * std::abs(vbFlat[i]) + 1e-15) << at;
        // Into the filter through in: the series resistor's current.
        EXPECT_LT(std::abs(in[i] - ir1[i]), tol) << at;
        // Into it through out: what the load draws, taken back from the second section.
        EXPECT_LT(std::abs(out[i] - (ic2[i] - ir2[i])), tol) << at;
        EXPECT_LT(std::abs(out[i] + vb[i] / 1e4), tol) << at;
        // Into it through gnd: both capacitors' currents come back out.
        EXPECT_LT(std::abs(gnd[i] + ic1[i] + ic2[i]), tol) << at;
        EXPECT_LT(std::abs(in[i] + out[i] + gnd[i]), tol) << at;
        // The source delivers what enters the filter and the load.
        EXPECT_LT(std::abs(in[i] + iv[i] + (-out[i] - vb[i] / 1e4)), 1e-9 * scale + 1e-12) << at;
        worstImag = std::max(worstImag, std::abs(in[i].imag()));
    }
    // The capacitors make the currents complex: the imaginary parts are there.
    EXPECT_GT(worstImag, 1e-5);
}

TEST(SubcktPortsAc, TransientMatchesTheTwinAndItsDeviceCurrents) {
    const std::string tran = ".tran 10u 5m\n.options plotwinsize=0\n.end\n";
    DeckRun hier("h", std::string("* filter\n") + kFilter + kSource + kHier + tran);
    DeckRun flat("f", std::string("* filter\n") + kSource + kFlat + tran);
    ASSERT_EQ(hier.status, 0) << hier.log;
    ASSERT_EQ(flat.status, 0) << flat.log;
    const auto th = R(hier, "time"), tf = R(flat, "time");
    ASSERT_GT(th.size(), 100u);
    const auto vb = R(hier, "V(b)"), vbFlat = R(flat, "V(b)");
    const auto in = R(hier, "Ix(1:IN)"), ir1 = R(flat, "I(R1)");
    const auto gnd = R(hier, "Ix(1:GND)"), ic1 = R(flat, "I(C1)"), ic2 = R(flat, "I(C2)");
    ASSERT_EQ(vb.size(), th.size());
    ASSERT_EQ(in.size(), th.size());
    ASSERT_EQ(gnd.size(), th.size());
    double worstV = 0, worstI = 0, peak = 0;
    for (size_t i = 0; i < th.size(); i++) {
        worstV = std::max(worstV, std::abs(vb[i] - Interpolate(tf, vbFlat, th[i])));
        worstI = std::max(worstI, std::abs(in[i] - Interpolate(tf, ir1, th[i])));
        peak = std::max(peak, std::abs(in[i]));
        EXPECT_NEAR(gnd[i], -(Interpolate(tf, ic1, th[i]) + Interpolate(tf, ic2, th[i])), 2e-8)
            << th[i];
    }
    EXPECT_LT(worstV, 1e-5);
    EXPECT_LT(worstI, 1e-8);
    EXPECT_GT(peak, 1e-4);
}

}  // namespace
