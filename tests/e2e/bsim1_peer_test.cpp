// BSIM1 (level 4) against the reference simulator (Debian's ngspice): Id-Vd and Id-Vg
// families, a CMOS inverter's transfer curve and an 11-stage ring oscillator. The netlists are
// plain SPICE and run unchanged in both programs; the cases skip when ngspice is not
// installed.
//
// Tolerances. Both programs evaluate the same drain-current equations on the same binned
// values; with the convergence tolerances drawn in (reltol 1e-8) the DC currents agree to
// 1e-6 of the current and 10 pA (our bulk junctions leak gmin once where the reference leaks
// it twice: 5 pA at 5 V). The inverter's transfer curve agrees to 1 mV (its steep middle turns a relative
// current error of 1e-6 into a millivolt at the gain there). The charges are the same too;
// the ring oscillator's period is held to 1 % (the two programs take different time steps and
// Newton paths on the charge model's region boundaries). Its swing, which the gate-drain
// coupling carries some 0.2 V beyond each rail in a spike shorter than a time step of either
// program, is held to 3 %: ours is 2.5 % above the reference's on this deck.
// The inverter and the ring run with the subthreshold tail off (see Bsim1CircuitModels).
#include "bsim1_netlists.h"
#include "deck_run.h"
#include "peer_ngspice.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "waveform/rawfile.h"

using e2e::TempDir;

namespace {

const char* kTight = ".options reltol=1e-8 abstol=1e-16 vntol=1e-12\n";

struct Runs {
    TempDir dir;
    RawFile ours;
    std::vector<peer::PeerPlot> theirs;
};

bool RunBoth(const std::string& netlist, Runs* r) {
    return e2e::RunBoth(r->dir, "c", netlist, &r->ours, &r->theirs);
}

// Our vector and the reference's of the same name (lower case there).
void Both(Runs& r, const std::string& name, std::vector<double>* a, std::vector<double>* b) {
    std::optional<std::vector<double>> y = r.ours.Real(name);
    ASSERT_TRUE(y) << name << ": " << r.ours.Error();
    *a = *y;
    std::string lower = name;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    const int col = r.theirs.front().Find(lower);
    ASSERT_GE(col, 0) << lower;
    *b = r.theirs.front().Real(col);
    ASSERT_EQ(a->size(), b->size()) << name;
}

void ExpectCurrents(const std::vector<double>& a, const std::vector<double>& b,
                    const std::string& where) {
    for (size_t k = 0; k < b.size(); k++)
        EXPECT_NEAR(a[k], b[k], 1e-6 * std::fabs(b[k]) + 1e-11) << where << " point " << k;
}

TEST(Bsim1Peer, DrainCurrentFamilies) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    struct Case {
        const char* model;
        double sign;  // of the p-channel biases
    } devices[] = {{"nch", 1.0}, {"pch", -1.0}};
    for (const Case& d : devices) {
        const std::string s = d.sign > 0 ? "" : "-";
        for (const char* vb : {"0", "1.5"}) {
            for (const char* vg : {"1.5", "3", "5"}) {
                Runs r;
                const std::string where = std::string(d.model) + " Id-Vd vg " + vg + " vb " + vb;
                std::ostringstream n;
                n << "bsim1 id-vd\n" << corvena_test::kBsim1Models << "m1 d g 0 b " << d.model
                  << " l=3u w=20u ad=40p as=40p pd=44u ps=44u\n"
                  << "vd d 0 0\nvg g 0 " << s << vg << "\nvb b 0 " << (d.sign > 0 ? "-" : "")
                  << vb << "\n.dc vd 0 " << s << "5 " << s << "0.25\n" << kTight << ".end\n";
                ASSERT_TRUE(RunBoth(n.str(), &r)) << where;
                std::vector<double> a, b;
                Both(r, "I(vd)", &a, &b);
                ExpectCurrents(a, b, where);
            }
            for (const char* vd : {"0.1", "5"}) {
                Runs r;
                const std::string where = std::string(d.model) + " Id-Vg vd " + vd + " vb " + vb;
                std::ostringstream n;
                n << "bsim1 id-vg\n" << corvena_test::kBsim1Models << "m1 d g 0 b " << d.model
                  << " l=3u w=20u ad=40p as=40p pd=44u ps=44u\n"
                  << "vd d 0 " << s << vd << "\nvg g 0 0\nvb b 0 " << (d.sign > 0 ? "-" : "")
                  << vb << "\n.dc vg 0 " << s << "5 " << s << "0.1\n" << kTight << ".end\n";
                ASSERT_TRUE(RunBoth(n.str(), &r)) << where;
                std::vector<double> a, b;
                Both(r, "I(vd)", &a, &b);
                ExpectCurrents(a, b, where);
            }
        }
    }
}

TEST(Bsim1Peer, InverterTransferCurve) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    Runs r;
    ASSERT_TRUE(RunBoth(std::string("bsim1 inverter\n") + corvena_test::Bsim1CircuitModels() +
                            "vdd vdd 0 5\nvin in 0 0\n"
                            "mn out in 0 0 nch l=3u w=10u ad=20p as=20p pd=24u ps=24u\n"
                            "mp out in vdd vdd pch l=3u w=30u ad=60p as=60p pd=64u ps=64u\n"
                            ".dc vin 0 5 0.05\n" + kTight + ".end\n",
                        &r));
    std::vector<double> a, b;
    Both(r, "V(out)", &a, &b);
    for (size_t k = 0; k < b.size(); k++) EXPECT_NEAR(a[k], b[k], 1e-3) << "point " << k;
    EXPECT_GT(b.front(), 4.9);
    EXPECT_LT(b.back(), 0.1);
}

TEST(Bsim1Peer, RingOscillatorPeriodAndSwing) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    Runs r;
    ASSERT_TRUE(RunBoth(corvena_test::Bsim1Ring("0.1n 200n 0 0.05n"), &r));
    e2e::PeerWaves w;
    ASSERT_TRUE(e2e::RisingWaves(r.ours, r.theirs.front(), "V(n5)", 2.5, 50e-9, 3, &w));
    EXPECT_NEAR(w.period, w.peerPeriod, 0.01 * w.peerPeriod);
    // The swing once the start from the initial conditions has died out.
    auto swing = [](const std::vector<double>& t, const std::vector<double>& y) {
        double lo = 1e9, hi = -1e9;
        for (size_t k = 0; k < t.size(); k++)
            if (std::fabs(t[k]) > 50e-9) {
                lo = std::min(lo, y[k]);
                hi = std::max(hi, y[k]);
            }
        return hi - lo;
    };
    const double ours = swing(w.t, w.y), theirs = swing(w.pt, w.py);
    EXPECT_NEAR(ours, theirs, 0.03 * theirs);
}

}  // namespace
