// The BSIM-SOI MOSFET against the reference simulator (Debian's ngspice). Its silicon-on-
// insulator model is the later generation of the same family at its level 10 (release 4.4),
// while ours is release 3.2 at level 9: the decks are the same but for the level. The cases
// skip when ngspice is not installed.
//
// Of the parameters both releases read, one default differs: bgidl (0 in our table, 2.3e9 in
// the reference's), written out below although the cards' agidl of 0 leaves the GIDL current
// out in both. With the cards below, the channel, threshold, mobility, junction, bipolar,
// recombination and impact-ionisation currents of the two releases agree wherever the body
// stays below 0.85 V, to 1e-14 with the body held and to 1e-9 with it floating (there the
// Newton tolerance sets the gap), and the comparison holds them at 1e-6. The
// earlier gaps of some per cent at the kink and the inverter's trip point were not the
// junction forms: they were one term of the bulk-charge factor, kept apart with keta=0 on
// both cards. Our release continues its body factor 1/sqrt(1 - x), x = Vbsh/(1 + keta Vbsh)/
// (phi + ketas), above x = 0.96 with (6.00167 - 6.26044 x)/(1 - 1.043406 x); the reference's
// release continues it otherwise. With the default keta of -0.6 that continuation starts at a
// body bias of 0.57 V, which a floating body reaches; with keta=0 only above 0.87 V.
// Two differences of the releases remain and are kept apart: self-heating and the charges.
// Under self-heating the reference's device runs at its temperature node's temperature in
// every respect (its current equals its own current at that fixed temperature to 3e-8),
// while ours recomputes at that temperature only the quantities its release lists (the
// thermal voltage, band gap, intrinsic density, built-in and flat-band voltages, junction
// saturation currents, mobility, saturation velocity and series resistance) and keeps the
// surface potential phi and what follows from it at the circuit temperature; the currents
// then part by 5e-4 at a rise of 27 K, while at a fixed temperature every current agrees to
// 1e-14 and the thermal resistances agree. The capacitances agree at zero bias and part
// by up to a half with the drain and gate biases (the later release's charge model), so the
// ring oscillator is compared in its period only.
// The DC runs converge to 1e-9 (reltol 1e-9, vntol 1e-12 V, abstol 1e-18 A), so that the
// Newton tolerances of both programs stay three decades below the comparison; the floor,
// 1e-15 A, covers the points at zero drain bias, where both currents are convergence residue
// (1e-18 A).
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

#include "testpaths.h"
#include "waveform/rawfile.h"

using e2e::ReadFile;
using e2e::TempDir;

namespace {

// A 0.35 um partially depleted process; LEVEL stands for the level of each program.
const char* const kCards =
    ".model nsoi nmos level=LEVEL tox=5n tsi=100n tbox=400n nch=6e17 vth0=0.45 u0=0.04 vsat=9e4\n"
    "+ rdsw=300 k1=0.55 k2=0.01 alpha0=2e-8 beta1=0.05 beta2=0.07 isbjt=1e-6 isdif=1e-7\n"
    "+ isrec=1e-5 capmod=2 cgso=2e-10 cgdo=2e-10 cjswg=1e-10 keta=0 bgidl=0 NEXTRA\n"
    ".model psoi pmos level=LEVEL tox=5n tsi=100n tbox=400n nch=6e17 vth0=-0.45 u0=0.015\n"
    "+ vsat=7e4 rdsw=600 k1=0.55 k2=0.01 isbjt=1e-6 isdif=1e-7 isrec=1e-5 capmod=2 cgso=2e-10\n"
    "+ cgdo=2e-10 cjswg=1e-10 keta=0 bgidl=0\n";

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

const char kTight[] = ".options reltol=1e-9 vntol=1e-12 abstol=1e-18\n";

constexpr double kRel = 1e-6, kFloor = 1e-15;

// The deck in both programs, each at its own level; `nextra` extends the n-channel card.
void RunBoth(const std::string& body, Runs* r, const std::string& nextra = "",
             const std::string& options = kTight) {
    const std::string cards = Replace(kCards, "NEXTRA", nextra);
    const std::string tail = body + options + ".options numdgt=15 plotwinsize=0\n.end\n";
    const std::string ours = "soi peer\n" + Replace(cards, "LEVEL", "9") + tail;
    const std::string theirs = "soi peer\n" + Replace(cards, "LEVEL", "10") + tail;
    std::ofstream(r->dir.path() / "c.cir") << ours;
    std::ofstream(r->dir.path() / "ng.cir") << theirs;
    EXPECT_EQ(0, peer::RunIn(r->dir.path(), {testpaths::Exe(), "-b", "c.cir"}, "c.out"))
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

// The output characteristics at three gate voltages with a floating body, the body set by the
// balance of its junction and recombination currents against the impact ionisation; and
// with a strong impact ionisation (alpha0 = 1e-6), which makes the kink.
TEST(BsimSoiPeer, OutputCharacteristicsWithAFloatingBodyAndTheKink) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    for (const char* extra : {"", "alpha0=1e-6"}) {
        SCOPED_TRACE(*extra ? extra : "floating body");
        Runs r;
        RunBoth(std::string("m1 d g 0 e ") + kN +
                    "\nvd d 0 1\nvg g 0 1\nve e 0 0\n.dc vd 0 2.5 0.05 vg 0.6 1.8 0.6\n",
                &r, extra);
        if (!r.ok) continue;
        peer::ExpectAgree(e2e::Column(r.ours, "I(Vd)"), peer::PeerColumn(r.theirs, "i(vd)"), kRel,
                          kFloor, "drain current");
    }
}

// With the body held through its contact at -0.5 to 0.6 V: the drain current and the body
// current (junction, bipolar, recombination and impact-ionisation currents together).
TEST(BsimSoiPeer, DrainAndBodyCurrentsWithTheBodyHeld) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    for (const char* vp : {"-0.5", "0", "0.4", "0.6"}) {
        SCOPED_TRACE(std::string("body at ") + vp + " V");
        Runs r;
        RunBoth(std::string("m1 d g 0 e p ") + kN + "\nvd d 0 1\nvg g 0 1\nve e 0 0\nvp p 0 " + vp +
                    "\n.dc vd 0 2.5 0.1 vg 0.6 1.8 0.6\n",
                &r, "alpha0=1e-6");
        if (!r.ok) continue;
        peer::ExpectAgree(e2e::Column(r.ours, "I(Vd)"), peer::PeerColumn(r.theirs, "i(vd)"), kRel,
                          kFloor, "drain current");
        peer::ExpectAgree(e2e::Column(r.ours, "I(Vp)"), peer::PeerColumn(r.theirs, "i(vp)"), kRel,
                          kFloor, "body current");
    }
}

// With self-heating (rth0 = 0.05, a rise of up to 27 K at 1 mW) the releases part through the
// quantities the device temperature feeds (see above): the drain currents agree to 1e-3
// (measured 5e-4), where without self-heating they agree to 1e-6.
TEST(BsimSoiPeer, OutputCharacteristicsWithSelfHeating) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    Runs r;
    RunBoth(std::string("m1 d g 0 e ") + kN +
                "\nvd d 0 1\nvg g 0 1\nve e 0 0\n.dc vd 0 2.5 0.05 vg 0.6 1.8 0.6\n",
            &r, "shmod=1 rth0=0.05 cth0=1e-5");
    if (!r.ok) return;
    peer::ExpectAgree(e2e::Column(r.ours, "I(Vd)"), peer::PeerColumn(r.theirs, "i(vd)"), 1e-3,
                      kFloor, "drain current");
}

// The inverter of floating-body devices, through its trip point, where the gain is high and
// each floating body sets its own device's threshold: the output voltage at every input.
TEST(BsimSoiPeer, InverterTransferCurve) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    Runs r;
    RunBoth(std::string("mp out in vdd e ") + kP + "\nmn out in 0 e " + kN +
                "\nvdd vdd 0 2.5\nve e 0 0\nvin in 0 0\n.dc vin 0 2.5 0.01\n",
            &r);
    if (!r.ok) return;
    // The floor, 1 nV, is the output's convergence at reltol 1e-9 of the 2.5 V supply.
    peer::ExpectAgree(e2e::Column(r.ours, "V(out)"), peer::PeerColumn(r.theirs, "v(out)"), kRel,
                      1e-9, "output voltage");
}

// An 11-stage ring oscillator of the same inverters: both oscillate, and the periods agree
// within 15 % (measured: ours 10.4 % longer; the releases' charge models differ, see above).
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
    RunBoth(body.str(), &r, "", "");
    if (!r.ok) return;
    const double pa = peer::Period(*r.ours.Scale(), e2e::Column(r.ours, "V(n0)"), 2e-9, 1.25);
    const double pb = peer::Period(peer::PeerColumn(r.theirs, "time"),
                                   peer::PeerColumn(r.theirs, "v(n0)"), 2e-9, 1.25);
    ASSERT_GT(pb, 0.0);
    ASSERT_GT(pa, 0.0);
    EXPECT_NEAR(pa, pb, 0.15 * pb);
}

}  // namespace
