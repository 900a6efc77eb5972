// Subcircuit port currents in the raw file: a three-section RC ladder built from one .subckt
// against its flat twin.
#include "deck_run.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "waveform/rawfile.h"

using e2e::Column;
using e2e::ReadFile;
using e2e::RunProgram;
using e2e::TempDir;

namespace {

// Each section: 1k in series, 1u to the section's ground pin.
const char* const kSection =
    ".subckt rc in out gnd\n"
    "r1 in out 1k\n"
    "c1 out gnd 1u\n"
    ".ends\n";
const char* const kSource = "v1 a 0 pulse(0 1 0 10u 10u 1 2) ac 1\n";
const char* const kLadder = "x1 a b 0 rc\nx2 b c 0 rc\nx3 c d 0 rc\n";
const char* const kFlat =
    "r1 a b 1k\nc1 b 0 1u\nr2 b c 1k\nc2 c 0 1u\nr3 c d 1k\nc3 d 0 1u\n";

void RunDeck(TempDir& dir, const std::string& deck, RawFile& raw, std::string* log = nullptr) {
    std::ofstream(dir.path() / "f.cir") << deck;
    ASSERT_EQ(RunProgram(dir.path(), {"-b", "f.cir"}).status, 0);
    ASSERT_TRUE(raw.Open((dir.path() / "f.raw").string())) << raw.Error();
    if (log) *log = ReadFile(dir.path() / "f.log");
}

// y(x) of a piecewise-linear waveform.
double At(const std::vector<double>& xs, const std::vector<double>& ys, double x) {
    auto hi = std::lower_bound(xs.begin(), xs.end(), x);
    if (hi == xs.begin()) return ys.front();
    if (hi == xs.end()) return ys.back();
    const size_t j = size_t(hi - xs.begin());
    const double t = (x - xs[j - 1]) / (xs[j] - xs[j - 1]);
    return ys[j - 1] + t * (ys[j] - ys[j - 1]);
}

TEST(PortsSubckt, TransientMatchesTheFlatLadderAndListsThePortCurrents) {
    TempDir hdir, fdir;
    RawFile hier, flat;
    const std::string tran = ".tran 10u 5m\n.options plotwinsize=0\n.end\n";
    RunDeck(hdir, std::string("* ladder\n") + kSection + kSource + kLadder + tran, hier);
    RunDeck(fdir, std::string("* ladder\n") + kSource + kFlat + tran, flat);

    // Names and types of the variable lines.
    const std::string text = ReadFile(hdir.path() / "f.raw");
    for (const char* line : {"\tIx(1:IN)\tsubckt_current\n", "\tIx(1:OUT)\tsubckt_current\n",
                             "\tIx(1:GND)\tsubckt_current\n", "\tIx(3:GND)\tsubckt_current\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // time, four nodes, I(V1) and nine port columns (the devices inside the sections keep
    // their currents to themselves by default).
    int ports = 0;
    for (const RawVariable& v : hier.Variables()) ports += v.type == "subckt_current";
    EXPECT_EQ(ports, 9);
    EXPECT_EQ(hier.NumVariables(), 15u);

    const auto th = Column(hier, "time"), tf = Column(flat, "time");
    ASSERT_GT(th.size(), 100u);
    for (const char* node : {"V(a)", "V(b)", "V(c)", "V(d)"}) {
        const auto vh = Column(hier, node), vf = Column(flat, node);
        ASSERT_EQ(vh.size(), th.size());
        double worst = 0;
        for (size_t i = 0; i < th.size(); i++)
            worst = std::max(worst, std::abs(vh[i] - At(tf, vf, th[i])));
        EXPECT_LT(worst, 1e-5) << node;
    }
    // The charge has reached d by the end.
    EXPECT_GT(Column(hier, "V(d)").back(), 0.5);

    // Each pin carries the current into the section through it; per section they cancel.
    const auto va = Column(hier, "V(a)"), vb = Column(hier, "V(b)"), vc = Column(hier, "V(c)");
    const auto iv = Column(hier, "I(V1)");
    const char* sections[] = {"1", "2", "3"};
    std::vector<double> in[3], out[3], gnd[3];
    for (int s = 0; s < 3; s++) {
        const std::string p = std::string("Ix(") + sections[s] + ":";
        in[s] = Column(hier, p + "IN)");
        out[s] = Column(hier, p + "OUT)");
        gnd[s] = Column(hier, p + "GND)");
        ASSERT_EQ(in[s].size(), th.size());
        ASSERT_EQ(out[s].size(), th.size());
        ASSERT_EQ(gnd[s].size(), th.size());
    }
    double peak = 0;
    for (size_t i = 0; i < th.size(); i++) {
        // 1 mA at 1 V across the series resistor.
        const double tol = 1e-6 * 1e-3;
        EXPECT_NEAR(in[0][i], (va[i] - vb[i]) / 1e3, 1e-7 * std::abs(in[0][i]) + tol) << th[i];
        EXPECT_NEAR(in[1][i], (vb[i] - vc[i]) / 1e3, 1e-7 * std::abs(in[1][i]) + tol) << th[i];
        // The source's branch current flows from its + terminal through it: out of node a.
        EXPECT_NEAR(in[0][i], -iv[i], tol) << th[i];
        // What leaves one section through out enters the next through in.
        EXPECT_NEAR(out[0][i], -in[1][i], tol) << th[i];
        EXPECT_NEAR(out[1][i], -in[2][i], tol) << th[i];
        // The last section's out pin is open.
        EXPECT_NEAR(out[2][i], 0.0, tol) << th[i];
        for (int s = 0; s < 3; s++) {
            EXPECT_NEAR(in[s][i] + out[s][i] + gnd[s][i], 0.0, tol) << s << " at " << th[i];
            peak = std::max(peak, std::abs(in[s][i]));
        }
    }
    EXPECT_GT(peak, 1e-4);  // the currents are not all zero
}

TEST(PortsSubckt, AcMatchesTheFlatLadder) {
    TempDir hdir, fdir;
    RawFile hier, flat;
    const std::string ac = ".ac dec 10 10 100k\n.end\n";
    RunDeck(hdir, std::string("* ladder\n") + kSection + kSource + kLadder + ac, hier);
    RunDeck(fdir, std::string("* ladder\n") + kSource + kFlat + ac, flat);
    ASSERT_TRUE(hier.IsComplex());
    auto fh = hier.Complex("frequency"), ff = flat.Complex("frequency");
    ASSERT_TRUE(fh && ff);
    ASSERT_EQ(fh->size(), ff->size());
    for (const char* node : {"V(b)", "V(c)", "V(d)"}) {
        auto vh = hier.Complex(node), vf = flat.Complex(node);
        ASSERT_TRUE(vh && vf) << node;
        for (size_t i = 0; i < fh->size(); i++)
            EXPECT_LT(std::abs((*vh)[i] - (*vf)[i]), 1e-9 * std::abs((*vf)[i]) + 1e-15)
                << node << " at " << (*fh)[i].real();
    }
    // The port columns are listed in the AC plot too.
    const std::string text = ReadFile(hdir.path() / "f.raw");
    EXPECT_NE(text.find("\tIx(2:OUT)\tsubckt_current\n"), std::string::npos);
}

TEST(PortsSubckt, NestedInstancesOnRequestAndEmptyPinsDropped) {
    // Two sections inside an outer subcircuit; its spare pin nc touches no device.
    TempDir dir;
    RawFile raw;
    std::string log;
    RunDeck(dir,
            std::string("* nested\n") + kSection +
                ".subckt two in out gnd nc\nx1 in mid gnd rc\nx2 mid out gnd rc\n.ends\n" +
                kSource + "x1 a b 0 n two\nr9 n 0 1k\n.save V(b) Ix(1) Ix(1:2)\n"
                ".tran 10u 2m\n.end\n",
            raw, &log);
    EXPECT_NE(log.find("Ignoring empty pin current: Ix(1:nc)\n"), std::string::npos) << log;
    EXPECT_EQ(raw.Find("Ix(1:NC)"), -1);
    EXPECT_EQ(raw.Find("Ix(1:1:IN)"), -1);  // not requested
    const auto in = Column(raw, "Ix(1:IN)"), inner = Column(raw, "Ix(1:2:IN)");
    const auto out = Column(raw, "Ix(1:OUT)"), innerOut = Column(raw, "Ix(1:2:OUT)");
    const auto gnd = Column(raw, "Ix(1:GND)");
    ASSERT_FALSE(in.empty());
    ASSERT_EQ(inner.size(), in.size());
    ASSERT_EQ(gnd.size(), in.size());
    for (size_t i = 0; i < in.size(); i++) {
        // The outer out pin is the inner second section's out pin.
        EXPECT_NEAR(out[i], innerOut[i], 1e-12);
        EXPECT_NEAR(in[i] + out[i] + gnd[i], 0.0, 1e-9);
    }
    EXPECT_GT(*std::max_element(inner.begin(), inner.end()), 1e-5);
}

}  // namespace
