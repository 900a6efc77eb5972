// BSIM2 (level 5) against the reference simulator (Debian's ngspice): Id-Vd and Id-Vg families
// through every region (subthreshold, the transition between vglow and vghigh, triode and
// saturation with the hot-electron factor), a CMOS inverter's transfer curve and an 11-stage
// ring oscillator, and the inverter's small-signal gain. The netlists are plain SPICE and run unchanged in both programs; the cases
// skip when ngspice is not installed.
//
// Tolerances. Both programs evaluate the same equations on the same binned values; with the
// convergence tolerances drawn in (reltol 1e-8) the DC currents agree to the raw file's single
// precision (measured 2.6e-6 at worst, in the step of the subthreshold slope; 5e-6 allowed) and
// 10 pA: our bulk junctions leak gmin once where the reference leaks it twice, gmin |vbd| =
// 6.5 pA at most here. The inverter's transfer curve agrees to 1e-6 V where it swings (its
// gain turns the current error into voltage; 1e-5 V allowed) and, at the rails, to the 10 nV
// of that second gmin (measured), so 1e-5 V holds everywhere. The ring oscillator's period
// agrees to 1.5e-4 of it (the programs take different time steps): 1e-3 allowed; its swing,
// which the gate-drain coupling carries some 0.23 V beyond each rail, to 0.1 %: 1 % allowed.
#include "bsim2_netlists.h"
#include "deck_run.h"
#include "peer_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "waveform/rawfile.h"

namespace {

const char* kTight = ".options reltol=1e-8 abstol=1e-16 vntol=1e-12\n";

// Our vector `ours` and the reference's `theirs` of one run of the netlist.
void Compare(const std::string& netlist, const std::string& ours, const std::string& theirs,
             double rel, double floor, const std::string& where) {
    e2e::TempDir dir;
    RawFile raw;
    std::vector<peer::PeerPlot> plots;
    ASSERT_TRUE(e2e::RunBoth(dir, "c", netlist, &raw, &plots)) << where;
    peer::ExpectAgree(e2e::Column(raw, ours), peer::PeerColumn(plots, theirs), rel, floor, where);
}

TEST(Bsim2Peer, DrainCurrentFamilies) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    for (const char* model : {"nch", "pch"}) {
        const std::string s = model[0] == 'p' ? "-" : "", bulk = model[0] == 'p' ? "" : "-";
        const std::string device = std::string("m1 d g 0 b ") + model +
                                   " l=3u w=20u ad=40p as=40p pd=44u ps=44u\n";
        for (const char* vb : {"0", "1.5"}) {
            for (const char* vg : {"1.5", "3", "5"}) {
                std::ostringstream n;
                n << "bsim2 id-vd\n" << corvena_test::kBsim2Models << device << "vd d 0 0\nvg g 0 "
                  << s << vg << "\nvb b 0 " << bulk << vb << "\n.dc vd 0 " << s << "5 " << s
                  << "0.25\n" << kTight << ".end\n";
                Compare(n.str(), "I(Vd)", "i(vd)", 5e-6, 1e-11,
                        std::string(model) + " Id-Vd vg " + vg + " vb " + vb);
            }
            for (const char* vd : {"0.1", "5"}) {
                std::ostringstream n;
                n << "bsim2 id-vg\n" << corvena_test::kBsim2Models << device << "vd d 0 " << s
                  << vd << "\nvg g 0 0\nvb b 0 " << bulk << vb << "\n.dc vg 0 " << s << "5 " << s
                  << "0.05\n" << kTight << ".end\n";
                Compare(n.str(), "I(Vd)", "i(vd)", 5e-6, 1e-11,
                        std::string(model) + " Id-Vg vd " + vd + " vb " + vb);
            }
        }
    }
}

TEST(Bsim2Peer, InverterTransferCurve) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    Compare(std::string("bsim2 inverter\n") + corvena_test::kBsim2Models +
                "vdd vdd 0 5\nvin in 0 0\n"
                "mn out in 0 0 nch l=3u w=10u ad=20p as=20p pd=24u ps=24u\n"
                "mp out in vdd vdd pch l=3u w=30u ad=60p as=60p pd=64u ps=64u\n"
                ".dc vin 0 5 0.05\n" + kTight + ".end\n",
            "V(out)", "v(out)", 0.0, 1e-5, "inverter");
}

// The inverter's small-signal gain at mid-swing from 1 kHz to 10 GHz. Where the capacitances
// act, our AC load takes the overlap capacitances of the drawn width, which the transient
// integrates (so that its capacitances are the charges' derivatives); the reference takes
// those of the effective width. With cards of no width reduction the two agree to the
// operating point's digits (measured 5e-7 of the gain: 1e-6 allowed); with the cards' 0.3 um
// of 10 and 30 um the complex gain moves by up to 1.9e-3 of itself near 3 GHz (measured:
// 3e-3 allowed), which a lost or doubled capacitance would exceed many times.
TEST(Bsim2Peer, InverterSmallSignalGain) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    std::string drawn = corvena_test::kBsim2Models;
    for (size_t at; (at = drawn.find("dw=0.3")) != std::string::npos;) drawn.replace(at, 6, "dw=0");
    const struct {
        std::string models;
        double rel;
    } cases[] = {{drawn, 1e-6}, {corvena_test::kBsim2Models, 3e-3}};
    for (const auto& c : cases) {
        e2e::TempDir dir;
        RawFile raw;
        std::vector<peer::PeerPlot> plots;
        ASSERT_TRUE(e2e::RunBoth(dir, "ac",
                                 "bsim2 ac\n" + c.models + "vdd vdd 0 5\nvin in 0 dc 2.35 ac 1\n"
                                 "mn out in 0 0 nch l=3u w=10u ad=20p as=20p pd=24u ps=24u\n"
                                 "mp out in vdd vdd pch l=3u w=30u ad=60p as=60p pd=64u ps=64u\n"
                                 ".ac dec 5 1k 10g\n" + kTight + ".end\n",
                                 &raw, &plots));
        peer::ExpectSameComplex(raw, plots, "V(out)", "v(out)", c.rel, 0.0);
    }
}

TEST(Bsim2Peer, RingOscillatorPeriodAndSwing) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    e2e::TempDir dir;
    RawFile raw;
    std::vector<peer::PeerPlot> plots;
    ASSERT_TRUE(e2e::RunBoth(dir, "ring", corvena_test::Bsim2Ring("0.1n 200n 0 0.05n"), &raw,
                             &plots));
    e2e::PeerWaves w;
    ASSERT_TRUE(e2e::RisingWaves(raw, plots.front(), "V(n5)", 2.5, 50e-9, 3, &w));
    EXPECT_NEAR(w.period, w.peerPeriod, 1e-3 * w.peerPeriod);
    // The swing once the start from the initial conditions has died out.
    auto swing = [](const std::vector<double>& t, const std::vector<double>& y) {
        double lo = 1e9, hi = -1e9;
        for (size_t k = 0; k < t.size(); k++)
            if (t[k] > 50e-9) {
                lo = std::min(lo, y[k]);
                hi = std::max(hi, y[k]);
            }
        return hi - lo;
    };
    const double ours = swing(w.t, w.y), theirs = swing(w.pt, w.py);
    EXPECT_NEAR(ours, theirs, 0.01 * theirs);
    EXPECT_GT(theirs, 5.0);
}

}  // namespace
