// Our simulator against an independent one (Debian's ngspice) on the same plain netlists:
// operating point, nested DC sweep, AC, noise and transient. Each case writes its netlist
// into a fresh folder, runs both programs there and compares the raw files. The cases skip
// when ngspice is not installed.
#include "peer_ngspice.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "testpaths.h"
#include "waveform/rawfile.h"

using e2e::ReadFile;
using e2e::TempDir;

namespace {

std::string Num(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

// Both programs' results for one netlist.
struct Runs {
    RawFile ours;
    std::vector<peer::PeerPlot> theirs;
};

// Writes text as name.cir in dir, runs both simulators on it and reads both raw files.
// Fails the test (returns false) when either run or either file is unusable.
// peerText, when given, is the netlist the peer runs in place of text (see Ladder).
bool RunBoth(const TempDir& dir, const std::string& name, const std::string& text, Runs* runs,
             const std::string& peerText = {}) {
    const std::string ng = peer::NgspicePath();
    const std::string cir = name + ".cir", peerCir = name + ".peer.cir";
    std::ofstream(dir.path() / cir) << text;
    std::ofstream(dir.path() / peerCir) << (peerText.empty() ? text : peerText);

    int ourStatus = peer::RunIn(dir.path(), {testpaths::Exe(), "-b", cir}, name + ".out");
    EXPECT_EQ(ourStatus, 0) << ReadFile(dir.path() / (name + ".log"));
    if (!runs->ours.Open((dir.path() / (name + ".raw")).string())) {
        ADD_FAILURE() << "our raw file: " << runs->ours.Error() << "\n"
                      << ReadFile(dir.path() / (name + ".log"));
        return false;
    }
    int peerStatus = peer::RunIn(dir.path(), {ng, "-b", "-r", "peer.raw", peerCir}, "peer.log",
                                 /*homeHere=*/true);
    EXPECT_EQ(peerStatus, 0) << ReadFile(dir.path() / "peer.log");
    std::string error;
    if (!peer::ReadPeerRaw(dir.path() / "peer.raw", &runs->theirs, &error)) {
        ADD_FAILURE() << "peer raw file: " << error << "\n" << ReadFile(dir.path() / "peer.log");
        return false;
    }
    return ourStatus == 0 && peerStatus == 0;
}

#define REQUIRE_PEER()                                                              \
    do {                                                                            \
        if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed"; \
    } while (0)

// Our column by name, failing the test when it is missing.
std::vector<double> OurReal(RawFile& raw, const std::string& name) {
    std::optional<std::vector<double>> col = raw.Real(name);
    if (!col) {
        ADD_FAILURE() << "our raw file has no " << name << ": " << raw.Error();
        return {};
    }
    return *col;
}

std::vector<std::complex<double>> OurComplex(RawFile& raw, const std::string& name) {
    std::optional<std::vector<std::complex<double>>> col = raw.Complex(name);
    if (!col) {
        ADD_FAILURE() << "our raw file has no " << name << ": " << raw.Error();
        return {};
    }
    return *col;
}

const std::vector<std::complex<double>>* PeerColumn(const peer::PeerPlot& plot,
                                                    const std::string& name) {
    int i = plot.Find(name);
    if (i < 0) {
        ADD_FAILURE() << "peer plot \"" << plot.name << "\" has no " << name;
        return nullptr;
    }
    return &plot.columns[size_t(i)];
}

// The usual convergence test: |a - b| <= reltol * max(|a|, |b|) + abstol.
bool Close(double a, double b, double reltol, double abstol) {
    return std::fabs(a - b) <= reltol * std::max(std::fabs(a), std::fabs(b)) + abstol;
}

// ---------------------------------------------------------------------------------------------
// Operating point of a seeded random mesh: a rows x cols grid of resistors, some nodes
// grounded through resistors, voltage sources to ground and current sources between nodes.

std::string MeshNode(int r, int c) { return "n" + std::to_string(r) + "x" + std::to_string(c); }

std::string RandomMesh(int rows, int cols, uint64_t seed, const std::string& analysis) {
    peer::Lcg rng(seed);
    std::string t = "* seeded resistor mesh\n";
    int n = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            if (c + 1 < cols)
                t += "R" + std::to_string(++n) + " " + MeshNode(r, c) + " " + MeshNode(r, c + 1) +
                     " " + Num(rng.Uniform(100.0, 10e3)) + "\n";
            if (r + 1 < rows)
                t += "R" + std::to_string(++n) + " " + MeshNode(r, c) + " " + MeshNode(r + 1, c) +
                     " " + Num(rng.Uniform(100.0, 10e3)) + "\n";
            if (rng.Uniform(0.0, 1.0) < 0.1)
                t += "R" + std::to_string(++n) + " " + MeshNode(r, c) + " 0 " +
                     Num(rng.Uniform(1e3, 100e3)) + "\n";
        }
    // Sources at distinct random nodes; V1 and V2 are the ones the DC sweep steps.
    for (int k = 1; k <= 4; ++k)
        t += "V" + std::to_string(k) + " " + MeshNode(rng.Below(rows), rng.Below(cols)) + " 0 " +
             Num(rng.Uniform(-10.0, 10.0)) + "\n";
    for (int k = 1; k <= 5; ++k)
        t += "I" + std::to_string(k) + " " + MeshNode(rng.Below(rows), rng.Below(cols)) + " " +
             MeshNode(rng.Below(rows), rng.Below(cols)) + " " + Num(rng.Uniform(-1e-3, 1e-3)) +
             "\n";
    return t + analysis + ".end\n";
}

// The generator must not put two voltage sources on one node (a loop of sources).
bool SourcesOnDistinctNodes(const std::string& text) {
    std::vector<std::string> nodes;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] != 'V') continue;
        std::istringstream f(line);
        std::string name, node;
        f >> name >> node;
        if (std::find(nodes.begin(), nodes.end(), node) != nodes.end()) return false;
        nodes.push_back(node);
    }
    return true;
}

TEST(Peer, OperatingPointOfAResistorMesh) {
    REQUIRE_PEER();
    const int rows = 20, cols = 15;  // 300 nodes
    uint64_t seed = 12345;
    std::string text = RandomMesh(rows, cols, seed, ".op\n");
    while (!SourcesOnDistinctNodes(text)) text = RandomMesh(rows, cols, ++seed, ".op\n");

    TempDir dir;
    Runs runs;
    if (!RunBoth(dir, "mesh", text, &runs)) return;
    const peer::PeerPlot& op = runs.theirs.front();
    int compared = 0, shown = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            std::string v = "V(" + MeshNode(r, c) + ")";
            std::vector<double> ours = OurReal(runs.ours, v);
            const auto* theirs = PeerColumn(op, v);
            if (ours.size() != 1 || !theirs || theirs->size() != 1) {
                ADD_FAILURE() << v << ": expected one point";
                continue;
            }
            ++compared;
            if (!Close(ours[0], (*theirs)[0].real(), 1e-3, 1e-6) && ++shown <= 10)
                ADD_FAILURE() << v << ": ours " << ours[0] << ", peer " << (*theirs)[0].real();
        }
    EXPECT_EQ(compared, rows * cols);

    // Voltage-source currents: both count the current flowing into the source at its
    // positive node, through it, and out at its negative node.
    for (int k = 1; k <= 4; ++k) {
        std::string name = "I(V" + std::to_string(k) + ")";
        std::vector<double> ours = OurReal(runs.ours, name);
        const auto* theirs = PeerColumn(op, "i(v" + std::to_string(k) + ")");
        if (ours.size() != 1 || !theirs) continue;
        EXPECT_TRUE(Close(ours[0], (*theirs)[0].real(), 1e-3, 1e-12))
            << name << ": ours " << ours[0] << ", peer " << (*theirs)[0].real();
    }
}

// ---------------------------------------------------------------------------------------------
// A DC sweep nested two deep over the same mesh: linear, so every point must agree.

TEST(Peer, NestedDcSweepOfAResistorMesh) {
    REQUIRE_PEER();
    const int rows = 12, cols = 10;
    uint64_t seed = 777;
    const std::string sweep = ".dc V1 -5 5 0.5 V2 0 3 1\n";
    std::string text = RandomMesh(rows, cols, seed, sweep);
    while (!SourcesOnDistinctNodes(text)) text = RandomMesh(rows, cols, ++seed, sweep);

    TempDir dir;
    Runs runs;
    if (!RunBoth(dir, "sweep", text, &runs)) return;
    const peer::PeerPlot& dc = runs.theirs.front();
    const size_t points = 21 * 4;
    ASSERT_EQ(dc.columns.front().size(), points) << dc.name;
    ASSERT_EQ(runs.ours.NumPoints(), points);

    // The inner sweep value, in order, from both.
    std::optional<std::vector<double>> ourScale = runs.ours.Scale();
    ASSERT_TRUE(ourScale) << runs.ours.Error();
    std::vector<double> peerScale = dc.Real(0);
    for (size_t p = 0; p < points; ++p)
        EXPECT_NEAR((*ourScale)[p], peerScale[p], 1e-9) << "point " << p;

    int bad = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            std::string v = "V(" + MeshNode(r, c) + ")";
            std::vector<double> ours = OurReal(runs.ours, v);
            const auto* theirs = PeerColumn(dc, v);
            if (!theirs || ours.size() != points) {
                ADD_FAILURE() << v << ": " << ours.size() << " points";
                continue;
            }
            for (size_t p = 0; p < points; ++p)
                if (!Close(ours[p], (*theirs)[p].real(), 1e-3, 1e-6) && ++bad <= 10)
                    ADD_FAILURE() << v << " point " << p << ": ours " << ours[p] << ", peer "
                                  << (*theirs)[p].real();
        }
}

// ---------------------------------------------------------------------------------------------
// AC and noise of a doubly terminated LC ladder low-pass (coils with series resistance).
//
// Our inductor without its own branch carries a series resistance of 1 mOhm when none is
// given; the peer's inductor has none. The two netlists therefore differ only in how that
// resistance is written: ours states it as the inductor's "Rser", the peer's gets an
// explicit 1 mOhm resistor in series, so both solve the same circuit.

const double kInductorRser = 0.001;

// One inductor from a to b, in our form (forPeer false) or the peer's.
std::string Inductor(const std::string& name, const std::string& a, const std::string& b,
                     double henry, bool forPeer) {
    if (!forPeer)
        return name + " " + a + " " + b + " " + Num(henry) + " Rser=" + Num(kInductorRser) + "\n";
    std::string inner = a + "_" + name;
    return name + " " + a + " " + inner + " " + Num(henry) + "\nR" + name + "ser " + inner +
           " " + b + " " + Num(kInductorRser) + "\n";
}

std::string Ladder(const std::string& analysis, bool forPeer) {
    const int sections = 7;
    std::string t = "* LC ladder low-pass\nVIN in 0 DC 0 AC 1\nRS in n0 50\n";
    for (int k = 0; k < sections; ++k) {
        std::string a = "n" + std::to_string(k), mid = "m" + std::to_string(k);
        std::string b = k + 1 == sections ? "out" : "n" + std::to_string(k + 1);
        // Values vary a little per section so that no two poles coincide.
        t += Inductor("L" + std::to_string(k), a, mid, 10e-6 * (1 + 0.07 * k), forPeer);
        t += "RL" + std::to_string(k) + " " + mid + " " + b + " " + Num(0.5 + 0.1 * k) + "\n";
        t += "C" + std::to_string(k) + " " + b + " 0 " + Num(4e-9 * (1 + 0.05 * k)) + "\n";
        t += "RP" + std::to_string(k) + " " + b + " 0 " + Num(20e3 + 1e3 * k) + "\n";
    }
    t += "RLOAD out 0 50\n";
    return t + analysis + ".end\n";
}

double PhaseDeg(std::complex<double> z) { return std::arg(z) * 180.0 / std::numbers::pi; }

TEST(Peer, AcOfAnLcLadder) {
    REQUIRE_PEER();
    TempDir dir;
    Runs runs;
    const std::string acLine = ".ac dec 20 10k 100Meg\n";
    if (!RunBoth(dir, "ladder", Ladder(acLine, false), &runs, Ladder(acLine, true))) return;
    const peer::PeerPlot& ac = runs.theirs.front();
    ASSERT_TRUE(ac.complex) << ac.name;
    std::optional<std::vector<double>> freq = runs.ours.Scale();
    ASSERT_TRUE(freq);
    ASSERT_EQ(freq->size(), ac.columns.front().size());
    for (size_t p = 0; p < freq->size(); ++p)
        ASSERT_TRUE(Close((*freq)[p], ac.columns[0][p].real(), 1e-9, 0)) << "point " << p;

    for (const char* node : {"V(out)", "V(n3)", "V(m0)"}) {
        std::vector<std::complex<double>> ours = OurComplex(runs.ours, node);
        const auto* theirs = PeerColumn(ac, node);
        ASSERT_TRUE(theirs);
        ASSERT_EQ(ours.size(), theirs->size());
        for (size_t p = 0; p < ours.size(); ++p) {
            std::complex<double> a = ours[p], b = (*theirs)[p];
            // Linear solutions: both are exact to rounding, so a tight relative test on the
            // magnitude and a tenth of a millidegree on the phase.
            EXPECT_TRUE(Close(std::abs(a), std::abs(b), 1e-6, 1e-30))
                << node << " at " << (*freq)[p] << " Hz: |ours| " << std::abs(a) << ", |peer| "
                << std::abs(b);
            double dphi = std::remainder(PhaseDeg(a) - PhaseDeg(b), 360.0);
            EXPECT_LT(std::fabs(dphi), 1e-4)
                << node << " at " << (*freq)[p] << " Hz: phase ours " << PhaseDeg(a)
                << ", peer " << PhaseDeg(b);
        }
    }
}

TEST(Peer, NoiseOfAnLcLadder) {
    REQUIRE_PEER();
    TempDir dir;
    Runs runs;
    const std::string noise = ".noise V(out) VIN dec 10 10k 100Meg\n";
    if (!RunBoth(dir, "lnoise", Ladder(noise, false), &runs, Ladder(noise, true))) return;
    const peer::PeerPlot& spectrum = runs.theirs.front();
    std::optional<std::vector<double>> freq = runs.ours.Scale();
    ASSERT_TRUE(freq);
    const auto* peerFreq = PeerColumn(spectrum, "frequency");
    ASSERT_TRUE(peerFreq);
    ASSERT_EQ(freq->size(), peerFreq->size());

    // Both write densities in V/sqrt(Hz), the output noise at V(out) and the same referred
    // to the input source (divided by the gain from VIN to V(out)); only the names differ.
    // Our noise plot stores single-precision values, hence 1e-6 rather than rounding level.
    std::vector<double> ourOut = OurReal(runs.ours, "V(onoise)");
    std::vector<double> ourIn = OurReal(runs.ours, "V(inoise)");
    const auto* peerOut = PeerColumn(spectrum, "onoise_spectrum");
    const auto* peerIn = PeerColumn(spectrum, "inoise_spectrum");
    ASSERT_TRUE(peerOut && peerIn);
    ASSERT_EQ(ourOut.size(), freq->size());
    ASSERT_EQ(ourIn.size(), freq->size());
    int floored = 0;
    for (size_t p = 0; p < freq->size(); ++p) {
        const double f = (*freq)[p];
        EXPECT_TRUE(Close(ourOut[p], (*peerOut)[p].real(), 1e-6, 0))
            << "output noise at " << f << " Hz: ours " << ourOut[p] << ", peer "
            << (*peerOut)[p].real();
        // The peer floors the gain it divides by at 1e-10, so deep in the stop band (here
        // above about 4 MHz, where the gain falls to 1e-30) its input noise is the output
        // noise times 1e10. Ours divides by the true gain. Where the gain is above the floor
        // the two must agree; below it the peer's value must be exactly that floored form.
        const double gain = ourOut[p] / ourIn[p];
        if (gain >= 1e-10) {
            EXPECT_TRUE(Close(ourIn[p], (*peerIn)[p].real(), 1e-6, 0))
                << "input noise at " << f << " Hz: ours " << ourIn[p] << ", peer "
                << (*peerIn)[p].real();
        } else {
            ++floored;
            EXPECT_TRUE(Close((*peerIn)[p].real(), (*peerOut)[p].real() * 1e10, 1e-6, 0))
                << "peer input noise at " << f << " Hz";
        }
    }
    // The sweep reaches into the region on both sides of the floor.
    EXPECT_GT(floored, 0);
    EXPECT_LT(floored, int(freq->size()) / 2);
}

// ---------------------------------------------------------------------------------------------
// Transient. Both programs step with their own error control, so the waveforms are compared
// on the union of their time points, each interpolated linearly between its own points.

struct WaveDiff {
    double worst = 0;   // largest |ours - peer|
    double at = 0;      // time of the worst point
    double ourValue = 0, peerValue = 0;
};

WaveDiff CompareWaves(const std::vector<double>& t1, const std::vector<double>& y1,
                      const std::vector<double>& t2, const std::vector<double>& y2) {
    std::vector<double> times = t1;
    times.insert(times.end(), t2.begin(), t2.end());
    std::sort(times.begin(), times.end());
    WaveDiff d;
    for (double t : times) {
        double a = peer::Interpolate(t1, y1, t), b = peer::Interpolate(t2, y2, t);
        if (!(std::fabs(a - b) <= d.worst)) {
            d.worst = std::fabs(a - b);
            d.at = t;
            d.ourValue = a;
            d.peerValue = b;
        }
    }
    return d;
}

struct TranCase {
    const char* name;
    std::string netlist;
    std::string peerNetlist;  // when it differs from ours (the inductor's series resistance)
    std::vector<std::pair<std::string, double>> probes;  // node and its tolerance (V)
};

void CompareTransient(const TranCase& c) {
    TempDir dir;
    Runs runs;
    if (!RunBoth(dir, c.name, c.netlist, &runs, c.peerNetlist)) return;
    const peer::PeerPlot& tran = runs.theirs.front();
    std::optional<std::vector<double>> ourTime = runs.ours.Scale();
    ASSERT_TRUE(ourTime) << runs.ours.Error();
    std::vector<double> peerTime = tran.Real(0);
    ASSERT_GT(ourTime->size(), 10u);
    EXPECT_NEAR(ourTime->back(), peerTime.back(), 1e-12 * peerTime.back() + 1e-15);
    for (const auto& [node, tolerance] : c.probes) {
        std::vector<double> ours = OurReal(runs.ours, node);
        int col = tran.Find(node);
        ASSERT_GE(col, 0) << node;
        ASSERT_EQ(ours.size(), ourTime->size());
        WaveDiff d = CompareWaves(*ourTime, ours, peerTime, tran.Real(col));
        EXPECT_LE(d.worst, tolerance)
            << c.name << " " << node << " differs most at t=" << d.at << ": ours " << d.ourValue
            << ", peer " << d.peerValue;
    }
}

std::string RcLadder(int sections) {
    std::string t = "* RC ladder driven by a pulse\n"
                    "VIN n0 0 PULSE(0 1 10n 20n 20n 400n 1u)\n";
    for (int k = 1; k <= sections; ++k) {
        t += "R" + std::to_string(k) + " n" + std::to_string(k - 1) + " n" + std::to_string(k) +
             " 1\n";
        t += "C" + std::to_string(k) + " n" + std::to_string(k) + " 0 1p\n";
    }
    // Every raw point is kept (no waveform compression) so the comparison sees the steps.
    return t + ".options plotwinsize=0\n.tran 1n 2u\n.end\n";
}

std::string LcTank(bool forPeer) {
    return "* LC tank rung by a step through a resistor\n"
           "VIN in 0 PULSE(0 1 0 1u 1u 10 20)\n"
           "R1 in tank 1k\n" +
           Inductor("L1", "tank", "0", 1e-3, forPeer) +
           "C1 tank 0 1u\n"
           ".options plotwinsize=0\n"
           ".tran 1u 1m\n"
           ".end\n";
}

TEST(Peer, TransientOfAnRcLadderAndAnLcTank) {
    REQUIRE_PEER();
    // Both programs integrate with the trapezoidal rule under the same truncation-error
    // control (reltol 1e-3, trtol 7, the step capped at tstep) but choose their own steps,
    // so the curves part most where they are steepest. Near the ladder's input that is on
    // the 20 ns edges, where the first sections slew at up to 5e7 V/s: a 0.1 ns difference
    // in where a step lands, a tenth of the 1 ns step cap, is 5 mV there, and linear
    // interpolation between the points of either program is off by as much inside a step.
    // Measured, the two agree to 3.8 mV at V(n100) on an edge, so the first hundred
    // sections get 5 mV (0.5 % of the 1 V swing). Far down the ladder the waveform is
    // smooth (the edges are spread over hundreds of nanoseconds) and the two agree to
    // 0.25 mV; those nodes get 1 mV. They are the ones that see the whole ladder: a 1 %
    // error in its capacitance moves them by 3 to 5 mV.
    const TranCase cases[] = {
        {"rcladder",
         RcLadder(1000),
         {},
         {{"V(n1)", 5e-3}, {"V(n10)", 5e-3}, {"V(n100)", 5e-3}, {"V(n500)", 1e-3},
          {"V(n1000)", 1e-3}}},
        // The tank (f = 5.03 kHz, Q = 31.6) rings with about 30 mV peak for five cycles. The
        // trapezoidal rule keeps the amplitude but lags the phase by about (w h)^3 / 12 per
        // step, about 3e-3 rad over the 1000 steps of 1 us, 0.08 mV of the peak; the two
        // programs measured 0.02 mV apart. 0.3 mV (1 % of the peak) fits that with room,
        // while a 1 % error in the frequency gives 6 mV by the fifth cycle.
        {"lctank", LcTank(false), LcTank(true), {{"V(tank)", 0.3e-3}}},
    };
    for (const TranCase& c : cases) {
        SCOPED_TRACE(c.name);
        CompareTransient(c);
    }
}

}  // namespace
