// The HiSIM-HV MOSFET against the reference simulator (Debian's ngspice, whose level-73 model
// with version=1.20 runs its 1.24 release, the nearest it has): output characteristics of an
// LDMOS-like card with each drift-resistance form and with self-heating, the substrate and
// gate currents, the small-signal charges and switching transients; and Kirchhoff's law on
// the terminal currents at every transient point. The cases skip when ngspice is not
// installed.
//
// The two releases run the same model once the card writes out every parameter whose default
// differs between our 1.20 table and the reference's (kDefaults below: xld, rdslp1, ddltmax,
// xqy2, nsubc, nsubp, scp2, sc2, muetmp, sub1, sub2, clm1, qme2, gidl4, ovslp, ovmag; the card
// gives some of them itself). The earlier gaps of several per cent were these defaults: in the
// channel current scp2, xld and ddltmax (13, 3 and 3 % of the output characteristics; xld
// also made the 3 % of the gate-to-bulk current, the length it shortens), and in the drift
// resistance of corsrd 1 and 3 rdslp1 (0 in our table, 1 in the reference's: half the
// current); no bias-dependent resistance of the external drain was involved, and the drift
// correction, the substrate current and the gate currents agree as the channel does. With
// the defaults written out the drain, substrate and gate currents agree to 1e-10 relative,
// and the comparison holds them at 1e-6. The reference's release has three terms more, each
// kept apart:
// - shemax, its bound on the temperature rise (500 K, smoothly, which takes 2e-4 of every
//   rise); the reference's deck raises it to 1e7 K, where it takes 1e-8 (further up its
//   smoothing loses the rise to rounding);
// - the bias-dependent overlap charge of the drain end (coovlp=1 with a doped overlap): ours
//   holds the overlap's surface potential at its inversion level (noverLog, smoothed by
//   qovsm), so that its gate capacitance rises back towards the oxide value as the drain
//   voltage grows (at 20 V and Vg 0 twice the reference's); the reference's release holds it
//   there only with a negative gate voltage (at Vg 0 its capacitance is that of the unheld
//   depletion solution to 1e-11, at Vg -3 V it is held up to Vd of some 10 V). In neither
//   does the overlap charge depend on the bulk: each measures its potentials from the clamped
//   bulk bias, which drops out, and a bulk at -1, -5 or -8 V in place of 0 moves the two
//   programs' gate-drain capacitance by the same amount (the channel's share) at Vg 0 and
//   -3 V. The charge cases take the constant overlap capacitance (coovlp=0), with which every
//   capacitance agrees to 1e-10;
// - the clamp of a forward bulk bias: our model's clamp passes the bias unchanged up to
//   0.4 V and approaches 0.8 V above, while the reference's acts from 0.35 V on and holds the
//   bias lower (at Vbs 1 V its drain current is 10 % below ours); the cases keep the bulk
//   bias at or below 0.
// The DC runs converge to 1e-9 (reltol 1e-9, vntol 1e-12 V, abstol 1e-18 A), so that the
// Newton tolerances of both programs, which left 1e-3 at the default settings, stay three
// decades below the comparison; the floor, 1e-15 A (1e-21 A for the gate leaks, whose
// smallest values are 2e-14 A), covers the zero-bias points, where both currents are a few
// 1e-19 A of convergence residue.
#include "deck_run.h"
#include "peer_compare.h"
#include "peer_ngspice.h"
#include "testpaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

using e2e::ReadFile;
using e2e::TempDir;

namespace {

const char kCard[] =
    ".model ldmos nmos level=73 version=1.20 tox=3e-8 nsubc=1e17 lp=1e-7 nsubp=2e17 sc1=2\n"
    "+ sc2=0.5 pgd1=0.01 clm1=0.3 corsrd=0\n";

// Our table's defaults where the reference's release has others.
const char kDefaults[] =
    "+ xld=3e-8 rdslp1=0 ddltmax=1 xqy2=2 scp2=0.1 muetmp=1.7 sub1=0.05 sub2=100 qme2=1 gidl4=0.9\n"
    "+ ovslp=2e-8 ovmag=500\n";

// The reference's bound on the temperature rise, raised out of the way.
const char kPeerOnly[] = "+ shemax=1e7\n";

const char kTight[] = ".options reltol=1e-9 vntol=1e-12 abstol=1e-18\n";

constexpr double kRel = 1e-6, kFloor = 1e-15;

struct Runs {
    TempDir dir;
    RawFile ours;
    std::vector<peer::PeerPlot> theirs;
    bool ok = false;
};

// The deck in both programs: the card, our table's defaults, `extra`, and for the reference
// its own term; then the body and `options`.
void RunBoth(const std::string& body, Runs* r, const std::string& extra = "",
             const std::string& options = kTight) {
    const std::string head = "hisimhv peer\n" + std::string(kCard) + kDefaults + extra;
    const std::string tail = body + options + ".options numdgt=15 plotwinsize=0\n.end\n";
    std::ofstream(r->dir.path() / "c.cir") << head + tail;
    std::ofstream(r->dir.path() / "ng.cir") << head + kPeerOnly + tail;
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

// The drain current of the output characteristics (Vds 0 to 30 V at Vgs 2, 5 and 8 V) with
// no drift resistance, with the bias-dependent one (corsrd=1, internal nodes), with it and
// the drift correction (corsrd=3, the default) and with the analytic correction alone
// (corsrd=2, its coefficients given).
TEST(HisimhvPeer, OutputCharacteristicsForEachDriftResistanceForm) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    for (const char* extra :
         {"", "+ corsrd=1\n", "+ corsrd=3\n",
          "+ corsrd=2 rd=0.02 rs=0.002 rd23=0.1 rd20=2 rd24=0.01 rd25=1 rd21=0.8 rd22=-0.1\n"}) {
        SCOPED_TRACE(*extra ? extra : "corsrd=0");
        Runs r;
        RunBoth("m1 d g 0 0 ldmos l=2u w=10u\nvd d 0 0\nvg g 0 5\n.dc vd 0 30 1 vg 2 8 3\n", &r,
                extra);
        if (!r.ok) continue;
        const std::vector<double> a = e2e::Column(r.ours, "I(Vd)");
        ASSERT_EQ(93u, a.size());
        peer::ExpectAgree(a, peer::PeerColumn(r.theirs, "i(vd)"), kRel, kFloor, "drain current");
    }
}

// With self-heating (a thermal node as the fifth terminal): the current and the temperature
// rise, up to 160 K, agree to 1e-6.
TEST(HisimhvPeer, SelfHeating) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    Runs r;
    RunBoth("m1 d g 0 0 t ldmos l=2u w=10u\nvd d 0 0\nvg g 0 5\n.dc vd 1 30 1 vg 5 8 3\n", &r,
            "+ coselfheat=1 rth0=2 cth0=1e-7\n");
    if (!r.ok) return;
    peer::ExpectAgree(e2e::Column(r.ours, "I(Vd)"), peer::PeerColumn(r.theirs, "i(vd)"), kRel,
                      kFloor, "drain current");
    peer::ExpectAgree(e2e::Column(r.ours, "V(t)"), peer::PeerColumn(r.theirs, "v(t)"), kRel, 1e-9,
                      "temperature rise");
}

// Impact ionisation: the substrate current at the bulk and the drain current with its
// bulk-potential feedback, Vds 5 to 30 V at Vgs 5 and 8 V.
TEST(HisimhvPeer, SubstrateCurrent) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    Runs r;
    RunBoth("m1 d g 0 b ldmos l=2u w=10u\nvd d 0 0\nvg g 0 5\nvb b 0 0\n.dc vd 5 30 5 vg 5 8 3\n", &r,
            "+ coisub=1 sub1=0.5 sub2=30 ibpc1=1e3 ibpc2=0.1\n");
    if (!r.ok) return;
    peer::ExpectAgree(e2e::Column(r.ours, "I(Vb)"), peer::PeerColumn(r.theirs, "i(vb)"), kRel,
                      kFloor, "substrate current");
    peer::ExpectAgree(e2e::Column(r.ours, "I(Vd)"), peer::PeerColumn(r.theirs, "i(vd)"), kRel,
                      kFloor, "drain current with the feedback");
}

// Gate tunnelling, each current alone at the gate over Vgs -6 to 8 V: the channel current,
// the edge leaks, the Fowler-Nordheim term and the gate-to-bulk current.
TEST(HisimhvPeer, GateCurrents) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    const struct {
        const char* card;
        const char* what;
    } cases[] = {
        {"+ coiigs=1 gleak1=1e4 gleak2=1e6 glksd1=0 glkb1=0 fn1=0\n", "gate to channel"},
        {"+ coiigs=1 gleak1=0 glksd2=1e5 glksd3=-1e6 glkb1=0 fn1=0\n", "edge leaks"},
        {"+ coiigs=1 gleak1=0 glksd1=0 glkb1=0 fn1=1e6\n", "Fowler-Nordheim"},
        {"+ coiigs=1 gleak1=0 glksd1=0 glkb1=1e-10 fn1=0\n", "gate to bulk"},
    };
    for (const auto& c : cases) {
        Runs r;
        RunBoth("m1 d g 0 b ldmos l=2u w=10u\nvd d 0 1\nvg g 0 5\nvb b 0 0\n"
                ".dc vg -6 8 2 vd 0.5 5 4.5\n",
                &r, c.card);
        if (!r.ok) return;
        peer::ExpectAgree(e2e::Column(r.ours, "I(Vg)"), peer::PeerColumn(r.theirs, "i(vg)"), kRel,
                          1e-21, c.what);
    }
}

// The charges through their small-signal currents: the gate, drain and bulk currents of a
// 1 V source at the gate, at the drain and at the bulk in turn, at 1 kHz and 10 kHz, in
// accumulation, depletion, inversion below and above saturation and at 20 V, with the
// junction capacitances of the drain and with the constant overlap capacitance (see above).
TEST(HisimhvPeer, SmallSignalCharges) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    const struct {
        double vg, vd, vb;
    } biases[] = {{0, 0, 0}, {0, 5, -1}, {0, 20, 0}, {3, 5, -2}, {8, 20, 0}, {-3, 10, 0}};
    for (const auto& at : biases)
        for (const char* driven : {"vg", "vd", "vb"}) {
            SCOPED_TRACE(std::string(driven) + " at Vg " + std::to_string(at.vg) + " Vd " +
                         std::to_string(at.vd) + " Vb " + std::to_string(at.vb));
            auto source = [&](const char* name, double dc) {
                return std::string(name) + " " + (name + 1) + " 0 dc " + std::to_string(dc) +
                       (std::string(name) == driven ? " ac 1\n" : "\n");
            };
            Runs r;
            RunBoth("m1 d g 0 b ldmos l=2u w=1000u ad=1e-9 pd=2e-3\n" + source("vd", at.vd) +
                        source("vg", at.vg) + source("vb", at.vb) + ".ac dec 1 1k 10k\n",
                    &r, "+ cj=1e-3 cjsw=1e-9 coovlp=0\n");
            if (!r.ok) return;
            // The floor, 1e-12 of the largest current of the column, leaves room for entries
            // that are rounding residue of larger ones (the real parts reach 0.07 A at 20 V,
            // the smallest entries 1e-17 A); every entry agrees to 3e-7 today.
            for (const char* column : {"vg", "vd", "vb"})
                peer::ExpectSameComplex(r.ours, r.theirs, std::string("I(V") + (column + 1) + ")",
                                        std::string("i(") + column + ")", kRel, 1e-12);
        }
}

// The gate voltage's falling and rising edges cross mid-swing (10 V) at these times.
std::vector<double> Crossings(const std::vector<double>& x, const std::vector<double>& v) {
    std::vector<double> at;
    for (size_t k = 1; k < x.size(); k++)
        if ((v[k - 1] - 10.0) * (v[k] - 10.0) < 0.0)
            at.push_back(x[k - 1] + (10.0 - v[k - 1]) * (x[k] - x[k - 1]) / (v[k] - v[k - 1]));
    return at;
}

// The switching transients run with steps of at most 0.1 ns (at the default tolerances; the
// reference stops with "Timestep too small" on the long channel at reltol 1e-5), where both
// programs take some 8000 steps alike: the edges' crossings then lie within 2 ps (the
// measured gap is below 0.8 ps, 1/100 of a step), and the plateaus, settled to the DC
// solution, agree to 1e-6.
const char kTranOptions[] = "";
const char kTran[] = ".tran 0.1n 800n 0 0.1n\n";

// A resistive load switched by the gate: the drain voltage of both runs at the same times.
TEST(HisimhvPeer, SwitchingTransient) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    Runs r;
    RunBoth(std::string("m1 d g 0 0 ldmos l=2u w=1000u ad=1e-9 pd=2e-3\nrl vdd d 100\n"
                        "vdd vdd 0 20\nvg g 0 pulse(0 8 10n 5n 5n 200n 400n)\n") +
                kTran,
            &r, "+ cj=1e-3 cjsw=1e-9 coovlp=0\n", kTranOptions);
    if (!r.ok) return;
    const auto t = r.ours.Scale();
    ASSERT_TRUE(t);
    const std::vector<double> y = e2e::Column(r.ours, "V(d)");
    const std::vector<double> pt = peer::PeerColumn(r.theirs, "time"), py = peer::PeerColumn(r.theirs, "v(d)");
    for (double at : {100e-9, 200e-9, 300e-9, 400e-9, 500e-9, 700e-9}) {
        const double ours = peer::Interpolate(*t, y, at), theirs = peer::Interpolate(pt, py, at);
        EXPECT_NEAR(ours, theirs, kRel * std::fabs(theirs)) << "at " << at;
    }
    const std::vector<double> ca = Crossings(*t, y), cb = Crossings(pt, py);
    ASSERT_EQ(cb.size(), ca.size());
    ASSERT_GE(ca.size(), 3u);
    for (size_t k = 0; k < ca.size(); k++) EXPECT_NEAR(ca[k], cb[k], 2e-12) << "crossing " << k;
}

// The non-quasi-static charges of a long channel (50 um, a transit delay of some nanoseconds)
// delay the turn-on edges of both runs: each run's cross mid-swing later than without them
// (the gate's fall over 50 ns leaves the charges time to follow), and the two runs' crossings
// lie within 2 ps, with and without the delay. The gate falls in 50 ns because, falling in
// 5 ns as it rises, it pulls the drain of this wide device to -2.9 V through the gate-drain
// charge, which runs the device in reverse with a forward bulk bias of up to 2.9 V, where
// the releases' bulk-bias clamps part (see above; the turn-off edges were 0.2 ns apart).
TEST(HisimhvPeer, NonQuasiStaticSwitching) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    std::vector<double> ours[2], theirs[2];
    for (int nqs = 0; nqs < 2; nqs++) {
        Runs r;
        RunBoth(std::string("m1 d g 0 0 ldmos l=50u w=20000u ad=1e-9 pd=2e-3\nrl vdd d 100\n"
                            "vdd vdd 0 20\nvg g 0 pulse(0 8 10n 5n 50n 200n 400n)\n") +
                    kTran,
                &r, std::string("+ cj=1e-3 cjsw=1e-9 coovlp=0 conqs=") + (nqs ? "1" : "0") + "\n",
                kTranOptions);
        if (!r.ok) return;
        const auto t = r.ours.Scale();
        ASSERT_TRUE(t);
        ours[nqs] = Crossings(*t, e2e::Column(r.ours, "V(d)"));
        theirs[nqs] = Crossings(peer::PeerColumn(r.theirs, "time"), peer::PeerColumn(r.theirs, "v(d)"));
        ASSERT_EQ(theirs[nqs].size(), ours[nqs].size());
        ASSERT_GE(ours[nqs].size(), 3u);
        for (size_t k = 0; k < ours[nqs].size(); k++)
            EXPECT_NEAR(ours[nqs][k], theirs[nqs][k], 2e-12)
                << "conqs " << nqs << " crossing " << k;
    }
    for (size_t k = 0; k < ours[0].size(); k += 2) {
        EXPECT_GT(ours[1][k], ours[0][k]) << "crossing " << k;
        EXPECT_GT(theirs[1][k], theirs[0][k]) << "crossing " << k;
    }
}

// Kirchhoff's law on the terminal currents, measured by ammeters, at every transient point,
// with self-heating, and again with the substrate and gate currents, the lateral-field charge
// and the non-quasi-static charges.
TEST(HisimhvBatch, TerminalCurrentsSumToZeroAtEveryTransientPoint) {
    for (const char* extra :
         {"", "+ coisub=1 sub1=0.5 sub2=30 ibpc1=1e3 coiigs=1 gleak1=1e4 gleak2=1e6 glksd2=1e5 "
              "glksd3=-1e6 glkb1=1e-10 fn1=1e6 xqy=1e-8 conqs=1\n"}) {
        e2e::DeckRun run("kcl",
                         "hisimhv kcl\n" + std::string(kCard) +
                             "+ coselfheat=1 rth0=2 cth0=1e-9 cj=1e-3\n" + extra +
                             "m1 d g s b t ldmos l=2u w=100u ad=1e-10 pd=2e-4 as=1e-10 ps=2e-4\n"
                             "vad d_ d 0\nvag g_ g 0\nvas s_ s 0\nvab b_ b 0\nrth t 0 1k\n"
                             "rl vdd d_ 200\nvdd vdd 0 20\nvg g_ 0 pulse(0 8 10n 5n 5n 200n 400n)\n"
                             "vs s_ 0 0\nvb b_ 0 0\n.tran 1n 800n\n.options plotwinsize=0\n.end\n");
        ASSERT_EQ(0, run.status) << run.log;
        ASSERT_TRUE(run.opened);
        const std::vector<double> id = e2e::Column(run.raw, "I(Vad)"), ig = e2e::Column(run.raw, "I(Vag)"),
                                  is = e2e::Column(run.raw, "I(Vas)"), ib = e2e::Column(run.raw, "I(Vab)");
        ASSERT_FALSE(id.empty());
        double peak = 0.0, bulk = 0.0;
        for (size_t k = 0; k < id.size(); k++) {
            peak = std::max(peak, std::fabs(id[k]));
            bulk = std::max(bulk, std::fabs(ib[k]));
        }
        ASSERT_GT(peak, 1e-3);
        if (*extra) { EXPECT_GT(bulk, 1e-3 * peak); }  // the substrate current shows at the bulk
        // The raw file keeps single-precision values: 1e-6 of the peak is above their rounding
        // and far below any current the device drops or adds.
        for (size_t k = 0; k < id.size(); k++)
            ASSERT_NEAR(0.0, id[k] + ig[k] + is[k] + ib[k], 1e-6 * peak) << "point " << k;
    }
}

// Hostile cards end the run with a message: a channel that the length terms make
// non-positive names the instance and the model; parameters that make the surface potential
// not a number end in bounded iterations (each noted) and a stop that names the node; no
// oxide stops at setup naming the parameter.
TEST(HisimhvBatch, HostileCardsEndTheRunWithAMessage) {
    const struct {
        const char* instance;
        const char* model;
        const char* message;
    } cases[] = {
        {"l=0.01u w=10u", "", "HiSIM_HV: MOSFET(m1) MODEL(bad): effective channel length is negative or 0"},
        {"l=2u w=10u", "", "Singular matrix:  check node"},
        {"l=0.01u w=10u", " tox=0", "HiSIM_HV: MODEL(bad): the oxide thickness TOX=0 must be positive"},
    };
    for (const auto& c : cases) {
        e2e::DeckRun run("bad", std::string("hostile\n.model bad nmos level=73 nsubc=-1e17 "
                                             "vmax=-1 bb=0") +
                                     c.model + "\nm1 d g 0 0 bad " + c.instance +
                                     "\nvd d 0 5\nvg g 0 5\n.op\n.end\n");
        EXPECT_NE(0, run.status) << c.instance;
        EXPECT_NE(std::string::npos, run.log.find(c.message)) << run.log;
    }
}

// Every current and charge at once with extreme coefficients and biases swinging 100 V in a
// nanosecond: the run ends, with finite values at every point.
TEST(HisimhvBatch, ExtremeLeakageAndDelaysStayFinite) {
    e2e::DeckRun run("wild",
                     "wild\n.model bad nmos level=73 conqs=1 coisub=1 sub1=1e3 ibpc1=1e12 coiigs=1 "
                     "glksd1=1 gleak1=1e9 cogidl=1 xqy=1e-9 dly1=0 dly2=0 dly3=0 coign=1 cothrml=1\n"
                     "m1 d g 0 0 bad l=2u w=10u subld1=1e3\nvd d 0 pulse(0 100 0 1n 1n 5n 10n)\n"
                     "vg g 0 pulse(-50 50 0 1n 1n 5n 10n)\n.tran 0.1n 30n\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    ASSERT_TRUE(run.opened);
    const std::vector<double> id = e2e::Column(run.raw, "I(Vd)");
    ASSERT_FALSE(id.empty());
    for (double v : id) ASSERT_TRUE(std::isfinite(v));
}

}  // namespace
