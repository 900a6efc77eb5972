// Diode circuits against the reference simulator (Debian's ngspice): the small-signal
// response and noise of a biased diode, a bridge rectifier with its smoothing capacitor over
// 50 mains cycles, and a chain of 1000 resistor-diode-capacitor branches driven by a sine. The netlists are plain SPICE and run unchanged in both
// programs; the cases skip when ngspice is not installed.
#include "diode_netlists.h"
#include "deck_run.h"
#include "peer_ngspice.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "waveform/rawfile.h"

using e2e::ReadFile;
using e2e::RunBoth;
using e2e::TempDir;

namespace {

struct Worst {
    double diff = 0, at = 0, ours = 0, theirs = 0;
};

// Both waveforms interpolated on the union of their time points, from `from` on.
Worst Compare(const std::vector<double>& t1, const std::vector<double>& y1,
              const std::vector<double>& t2, const std::vector<double>& y2, double from) {
    std::vector<double> times = t1;
    times.insert(times.end(), t2.begin(), t2.end());
    std::sort(times.begin(), times.end());
    Worst w;
    for (double t : times) {
        if (t < from) continue;
        const double a = peer::Interpolate(t1, y1, t), b = peer::Interpolate(t2, y2, t);
        if (!(std::fabs(a - b) <= w.diff)) w = {std::fabs(a - b), t, a, b};
    }
    return w;
}

// A node voltage, or the difference of two nodes when `minus` is given.
struct Probe {
    std::string node;
    double tolerance;  // volts
    std::string minus = {};
};

void CompareTransient(const std::string& name, const std::string& netlist,
                      const std::vector<Probe>& probes, double from = 0.0) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    TempDir dir;
    RawFile ours;
    std::vector<peer::PeerPlot> theirs;
    ASSERT_TRUE(RunBoth(dir, name, netlist, &ours, &theirs));
    const peer::PeerPlot& tran = theirs.front();
    std::optional<std::vector<double>> ourTime = ours.Scale();
    ASSERT_TRUE(ourTime) << ours.Error();
    const std::vector<double> peerTime = tran.Real(0);
    EXPECT_NEAR(ourTime->back(), peerTime.back(), 1e-9 * peerTime.back());
    auto ourColumn = [&](const std::string& node) {
        std::optional<std::vector<double>> y = ours.Real(node);
        EXPECT_TRUE(y) << node << ": " << ours.Error();
        return y ? *y : std::vector<double>(ourTime->size(), 0.0);
    };
    auto peerColumn = [&](const std::string& node) {
        const int col = tran.Find(node);
        EXPECT_GE(col, 0) << node;
        return col >= 0 ? tran.Real(col) : std::vector<double>(peerTime.size(), 0.0);
    };
    for (const Probe& p : probes) {
        std::vector<double> y = ourColumn(p.node), z = peerColumn(p.node);
        if (!p.minus.empty()) {
            const std::vector<double> ym = ourColumn(p.minus), zm = peerColumn(p.minus);
            for (size_t k = 0; k < y.size(); k++) y[k] -= ym[k];
            for (size_t k = 0; k < z.size(); k++) z[k] -= zm[k];
        }
        const Worst w = Compare(*ourTime, y, peerTime, z, from);
        EXPECT_LE(w.diff, p.tolerance) << name << " " << p.node << " " << p.minus
                                       << " differs most at t=" << w.at << ": ours " << w.ours
                                       << ", peer " << w.theirs;
    }
}

const char* const kBiasedDiode =
    "V1 in 0 dc 0.7 ac 1\n"
    "R1 in a 100\n"
    "D1 a 0 dmod\n"
    ".model dmod d is=1e-14 rs=2 n=1.2 cjo=5p tt=10n m=0.4 vj=0.7 kf=1e-14 af=1\n";

TEST(DiodePeer, SmallSignalAndNoiseOfABiasedDiode) {
    // About 0.6 mA through 100 ohm: the junction's conductance (I / (n Vt)), its depletion
    // and diffusion capacitances (5 pF graded, tt gd = 0.2 nF) and rs set the node's
    // response from 1 kHz to 1 GHz. Both programs evaluate the same closed forms, at
    // operating points that agree only as far as their Newton iterations converged: a
    // junction voltage 1 uV apart (the voltage tolerance) moves the conductance by
    // 1e-6 / (n Vt) = 3e-5. Measured the responses agree within 1.7e-5 relative; the
    // tolerance is 1e-4.
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    {
        TempDir dir;
        RawFile ours;
        std::vector<peer::PeerPlot> theirs;
        ASSERT_TRUE(RunBoth(dir, "ac", std::string("* biased diode ac\n") + kBiasedDiode +
                                            ".ac dec 10 1k 1G\n.end\n",
                            &ours, &theirs));
        e2e::ExpectSameResponse(ours, theirs, "V(a)", 1e-4);
    }
    // Noise: the shot noise of the junction current, the thermal noise of rs and R1 and the
    // flicker noise kf I^af / f. Our shot current counts the saturation current twice more
    // (2 Is = 2e-14 A of 0.6 mA, 3e-11 relative), so the two agree as closely as their
    // operating points (measured 1.3e-5 relative); the tolerance is 1e-4.
    {
        TempDir dir;
        RawFile ours;
        std::vector<peer::PeerPlot> theirs;
        ASSERT_TRUE(RunBoth(dir, "noise", std::string("* biased diode noise\n") + kBiasedDiode +
                                               ".noise V(a) V1 dec 10 10 1G\n.end\n",
                            &ours, &theirs));
        e2e::ExpectSameNoise(ours, theirs, 1e-4);
    }
}

TEST(DiodePeer, BridgeRectifierWithSmoothingCapacitor) {
    // 10 V peak at 50 Hz into a 1 kOhm load with 100 uF: the output charges to about
    // 8.2 V and then ripples by about 0.8 V while the bridge conducts for about 1.5 ms each
    // half cycle. The output pair floats while no diode conducts (only gmin and the junction
    // capacitances fix its common mode), so what is compared is the output voltage V(p,n)
    // and the conducting diode's drop V(p,a). Both programs integrate with the trapezoidal
    // rule, the step capped at 20 us, but place their steps by their own truncation error
    // control: a few microseconds' difference in where the conduction edge is resolved
    // moves the capacitor charge by I dt (10 mA x 2 us = 20 nC, 0.2 mV) on every edge, and
    // the linear interpolation of each program between its points is off by up to
    // h^2/8 w^2 x 10 V = 0.05 mV on the sine. Measured, the outputs agree within 2.4 mV over
    // the 50 cycles (worst on the first charging edge), the drops within 1.2 mV and the
    // source within 0.11 mV; the tolerances are 10 mV (0.12 % of the output), 10 mV and
    // 1 mV. A 1 % error in the saturation current or the series resistance moves the drop
    // by 0.5 mV to 1 mV per conduction and the output by as much, accumulating over the
    // cycles.
    CompareTransient("bridge", corvena_test::BridgeRectifier(50),
                     {{"V(p)", 0.01, "V(n)"}, {"V(p)", 0.01, "V(a)"}, {"V(a)", 1e-3}});
}

TEST(DiodePeer, ChainOfResistorDiodeCapacitorBranches) {
    // 2 V peak at 1 MHz into 1000 peak detectors (1 kOhm and up, a small-signal diode with
    // 2 ns transit time, 10 to 19 pF): each capacitor charges over the cycles towards the
    // peak less a diode drop, and every branch sees the reverse recovery of its diode on
    // each falling half wave. The step is capped at 1 ns; a 0.1 ns difference in where a
    // step lands moves the capacitor voltages (at most about 1 V/us) by 0.1 mV and the
    // anodes during recovery (about 5 V/us) by 0.5 mV. Measured, the capacitors agree
    // within 0.11 mV and the anodes within 0.6 mV; the tolerances are 1 mV and 5 mV.
    CompareTransient("chain", corvena_test::DiodeChain(1000),
                     {{"V(c1)", 1e-3}, {"V(c500)", 1e-3}, {"V(c1000)", 1e-3},
                      {"V(a1)", 5e-3}, {"V(a1000)", 5e-3}});
}

}  // namespace
