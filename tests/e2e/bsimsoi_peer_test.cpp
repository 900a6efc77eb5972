// The BSIM-SOI MOSFET against the reference simulator (Debian's ngspice). Its silicon-on-
// insulator model is the later generation of the same family at its level 10, while ours is
// release 3.2 at level 9: the decks are the same but for the level. For a card that names
// only parameters both releases read, the channel, threshold and mobility equations agree,
// so wherever the body potential is held (by the junction currents at low drain voltage) the
// drain currents agree to the Newton tolerances; where the floating body is set by the
// balance of impact ionisation against the body junctions (the kink), the two releases'
// junction and recombination forms move the body by some millivolts, which leaves the
// currents a few per cent apart. The capacitance models differ more (the later release's
// charges and its overlap defaults), so the ring oscillator is compared in its period within
// a quarter. The cases skip when ngspice is not installed.
#include "deck_run.h"
#include "peer_compare.h"
#include "peer_ngspice.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "waveform/rawfile.h"

using e2e::ReadFile;
using e2e::TempDir;

namespace {

// A 0.35 um partially depleted process; LEVEL stands for the level of each program.
const char* const kCards =
    ".model nsoi nmos level=LEVEL tox=5n tsi=100n tbox=400n nch=6e17 vth0=0.45 u0=0.04 vsat=9e4\n"
    "+ rdsw=300 k1=0.55 k2=0.01 alpha0=2e-8 beta1=0.05 beta2=0.07 isbjt=1e-6 isdif=1e-7\n"
    "+ isrec=1e-5 capmod=2 cgso=2e-10 cgdo=2e-10 cjswg=1e-10 NEXTRA\n"
    ".model psoi pmos level=LEVEL tox=5n tsi=100n tbox=400n nch=6e17 vth0=-0.45 u0=0.015\n"
    "+ vsat=7e4 rdsw=600 k1=0.55 k2=0.01 isbjt=1e-6 isdif=1e-7 isrec=1e-5 capmod=2 cgso=2e-10\n"
    "+ cgdo=2e-10 cjswg=1e-10\n";

const char* const kN = "nsoi l=0.35u w=2u as=1p ad=1p pd=4u ps=4u";
const char* const kP = "psoi l=0.35u w=4u as=2p ad=2p pd=6u ps=6u";

std::string Replace(std::string s, const std::string& what, const std::string& with) {
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
        s.replace(at, what.size(), with);
    return s;
}

struct Runs {
    TempDir dir;
    RawFile ours;
    std::vector<peer::PeerPlot> theirs;
    bool ok = false;
};

// The deck in both programs, each at its own level; `nextra` extends the n-channel card.
void RunBoth(const std::string& body, Runs* r, const std::string& nextra = "") {
    const std::string cards = Replace(kCards, "NEXTRA", nextra);
    const std::string tail = body + ".options numdgt=15 plotwinsize=0\n.end\n";
    const std::string ours = "soi peer\n" + Replace(cards, "LEVEL", "9") + tail;
    const std::string theirs = "soi peer\n" + Replace(cards, "LEVEL", "10") + tail;
    std::ofstream(r->dir.path() / "c.cir") << ours;
    std::ofstream(r->dir.path() / "ng.cir") << theirs;
    EXPECT_EQ(0, peer::RunIn(r->dir.path(), {CORVENA_EXE, "-b", "c.cir"}, "c.out"))
        << ReadFile(r->dir.path() / "c.log");
    EXPECT_EQ(0, peer::RunIn(r->dir.path(), {peer::NgspicePath(), "-b", "-r", "peer.raw", "ng.cir"},
                             "peer.log", /*homeHere=*/true))
        << ReadFile(r->dir.path() / "peer.log");
    std::string error;
    r->ok = r->ours.Open((r->dir.path() / "c.raw").string()) &&
            peer::ReadPeerRaw(r->dir.path() / "peer.raw", &r->theirs, &error) &&
            !r->theirs.empty();
    if (!r->ok) ADD_FAILURE() << r->ours.Error() << error;
}

// The output characteristics at three gate voltages, with a floating body: the points up to
// 1 V (before the body floats up) to 2e-3, every point to 5e-2. With self-heating the
// temperature rise (a few kelvin at 1 mW and rth0 = 0.05) goes through the same mobility and
// threshold laws in both. A strong impact ionisation (alpha0 = 1e-6) makes the kink.
TEST(BsimSoiPeer, OutputCharacteristicsWithAndWithoutSelfHeatingAndTheKink) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    for (const char* extra : {"", "shmod=1 rth0=0.05 cth0=1e-5", "alpha0=1e-6"}) {
        SCOPED_TRACE(*extra ? extra : "floating body");
        Runs r;
        RunBoth(std::string("m1 d g 0 e ") + kN +
                    "\nvd d 0 1\nvg g 0 1\nve e 0 0\n.dc vd 0 2.5 0.05 vg 0.6 1.8 0.6\n",
                &r, extra);
        if (!r.ok) continue;
        const std::vector<double> a = e2e::Column(r.ours, "I(Vd)");
        const std::vector<double> b = peer::PeerColumn(r.theirs, "i(vd)");
        peer::ExpectAgree(a, b, 5e-2, 1e-12, "drain current");
        std::vector<double> lowA, lowB;
        for (size_t k = 0; k < a.size() && k < b.size(); k++)
            if (k % 51 <= 20) {
                lowA.push_back(a[k]);
                lowB.push_back(b[k]);
            }
        peer::ExpectAgree(lowA, lowB, 2e-3, 1e-12, "drain current up to 1 V");
    }
}

// The inverter of floating-body devices: at the trip point, where the gain is high and each
// floating body sets its own device's threshold, the input at half the supply agrees to
// 30 mV; 0.15 V and more away from it the output agrees to 3 mV (there the gain of about 2
// carries the releases' millivolt differences of the body potentials into the output).
TEST(BsimSoiPeer, InverterTransferCurve) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    Runs r;
    RunBoth(std::string("mp out in vdd e ") + kP + "\nmn out in 0 e " + kN +
                "\nvdd vdd 0 2.5\nve e 0 0\nvin in 0 0\n.dc vin 0 2.5 0.01\n",
            &r);
    if (!r.ok) return;
    const std::vector<double> a = e2e::Column(r.ours, "V(out)");
    const std::vector<double> b = peer::PeerColumn(r.theirs, "v(out)");
    ASSERT_EQ(a.size(), b.size());
    auto trip = [](const std::vector<double>& y) {
        for (size_t k = 1; k < y.size(); k++)
            if (y[k - 1] >= 1.25 && y[k] < 1.25)
                return 0.01 * (double(k - 1) + (y[k - 1] - 1.25) / (y[k - 1] - y[k]));
        return -1.0;
    };
    const double ta = trip(a), tb = trip(b);
    EXPECT_NEAR(ta, tb, 0.03);
    std::vector<double> outA, outB;
    for (size_t k = 0; k < a.size(); k++)
        if (std::fabs(0.01 * double(k) - tb) > 0.15) {
            outA.push_back(a[k]);
            outB.push_back(b[k]);
        }
    peer::ExpectAgree(outA, outB, 0.0, 3e-3, "output away from the trip point");
}

// An 11-stage ring oscillator of the same inverters: both oscillate, and the periods agree
// within a quarter (the releases' charge models differ).
TEST(BsimSoiPeer, RingOscillatorPeriod) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    std::ostringstream body;
    body << "vdd vdd 0 2.5\nve e 0 0\n";
    const int n = 11;
    for (int k = 0; k < n; k++)
        body << "mp" << k << " n" << (k + 1) % n << " n" << k << " vdd e " << kP << "\nmn" << k
             << " n" << (k + 1) % n << " n" << k << " 0 e " << kN << "\n";
    body << ".ic v(n0)=0 v(n1)=2.5\n.tran 5p 10n\n";
    Runs r;
    RunBoth(body.str(), &r);
    if (!r.ok) return;
    const double pa = peer::Period(*r.ours.Scale(), e2e::Column(r.ours, "V(n0)"), 2e-9, 1.25);
    const double pb = peer::Period(peer::PeerColumn(r.theirs, "time"),
                                   peer::PeerColumn(r.theirs, "v(n0)"), 2e-9, 1.25);
    ASSERT_GT(pb, 0.0);
    ASSERT_GT(pa, 0.0);
    EXPECT_NEAR(pa, pb, 0.25 * pb);
}

}  // namespace
