// The HiSIM-HV MOSFET against the reference simulator (Debian's ngspice, whose level-73 model
// with version=1.20 runs its 1.24 release, the nearest it has): output characteristics of an
// LDMOS-like card with and without self-heating, and a switching transient; and Kirchhoff's
// law on the terminal currents at every transient point. The cases skip when ngspice is not
// installed.
//
// Where the versions differ the card keeps it out of the comparison: the external drift
// resistances of the two releases differ by up to half of the current at low drain bias
// (corsrd=0 below; the stamps of that model are checked on the device bench). The difference
// lies in the external resistance alone: with its bias terms off (rdvd=0) this release's is a
// constant rd/W, which the run reproduces as an explicit resistor would, while the reference's
// acts as a resistance rising to nearly twice that at low drain and high gate bias; the
// analytic drift correction (corsrd=2) agrees as the channel does. With it off
// the drain currents agree to 4 % in strong inversion and to 20 % near threshold, where the
// later release's short-channel terms move the current with the drain voltage more slowly.
// The switching edges, made by the overlap, junction and channel charges, cross mid-swing
// within 0.1 ns of the reference's.
#include "deck_run.h"
#include "peer_compare.h"
#include "peer_ngspice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using e2e::TempDir;

namespace {

const char kCard[] =
    ".model ldmos nmos level=73 version=1.20 tox=3e-8 nsubc=1e17 lp=1e-7 nsubp=2e17 sc1=2\n"
    "+ sc2=0.5 pgd1=0.01 clm1=0.3 corsrd=0\n";

struct Runs {
    TempDir dir;
    RawFile ours;
    std::vector<peer::PeerPlot> theirs;
    bool ok = false;
};

void RunBoth(const std::string& body, Runs* r, const std::string& extra = "") {
    const std::string deck = "hisimhv peer\n" + std::string(kCard) + extra + body +
                             ".options numdgt=15 plotwinsize=0\n.end\n";
    r->ok = e2e::RunBoth(r->dir, "c", deck, &r->ours, &r->theirs);
}

// The drain current of the output characteristics (Vds 0 to 30 V at Vgs 2, 5 and 8 V).
TEST(HisimhvPeer, OutputCharacteristics) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    Runs r;
    RunBoth("m1 d g 0 0 ldmos l=2u w=10u\nvd d 0 0\nvg g 0 5\n.dc vd 0 30 1 vg 2 8 3\n", &r);
    if (!r.ok) return;
    const std::vector<double> a = e2e::Column(r.ours, "I(Vd)"), b = peer::PeerColumn(r.theirs, "i(vd)");
    ASSERT_EQ(93u, a.size());
    const std::vector<double> nearVt(a.begin(), a.begin() + 31), nearVtRef(b.begin(), b.begin() + 31);
    const std::vector<double> strong(a.begin() + 31, a.end()), strongRef(b.begin() + 31, b.end());
    peer::ExpectAgree(nearVt, nearVtRef, 0.2, 1e-12, "drain current at Vgs 2 V");
    peer::ExpectAgree(strong, strongRef, 0.04, 1e-12, "drain current at Vgs 5 and 8 V");
}

// The analytic drift-region correction of the channel current agrees to 4 %.
TEST(HisimhvPeer, DriftCorrection) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    Runs r;
    RunBoth("m1 d g 0 0 ldmos l=2u w=10u\nvd d 0 0\nvg g 0 5\n.dc vd 1 30 1 vg 5 8 3\n", &r,
            "+ corsrd=2 rd=0.02 rs=0.002 rd23=0.1 rd20=2 rd24=0.01 rd25=1 rd21=0.8 rd22=-0.1\n");
    if (!r.ok) return;
    peer::ExpectAgree(e2e::Column(r.ours, "I(Vd)"), peer::PeerColumn(r.theirs, "i(vd)"), 0.04,
                      1e-12, "drain current");
}

// With self-heating (a thermal node as the fifth terminal): the current and the temperature
// rise agree to 2 %.
TEST(HisimhvPeer, SelfHeating) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    Runs r;
    RunBoth("m1 d g 0 0 t ldmos l=2u w=10u\nvd d 0 0\nvg g 0 5\n.dc vd 1 30 1 vg 5 8 3\n", &r,
            "+ coselfheat=1 rth0=2 cth0=1e-7\n");
    if (!r.ok) return;
    peer::ExpectAgree(e2e::Column(r.ours, "I(Vd)"), peer::PeerColumn(r.theirs, "i(vd)"), 0.02,
                      1e-12, "drain current");
    peer::ExpectAgree(e2e::Column(r.ours, "V(t)"), peer::PeerColumn(r.theirs, "v(t)"), 0.02, 1e-6,
                      "temperature rise");
}

// A resistive load switched by the gate: the drain voltage of both runs at the same times.
TEST(HisimhvPeer, SwitchingTransient) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    Runs r;
    RunBoth("m1 d g 0 0 ldmos l=2u w=1000u ad=1e-9 pd=2e-3\nrl vdd d 100\nvdd vdd 0 20\n"
            "vg g 0 pulse(0 8 10n 5n 5n 200n 400n)\n.tran 1n 800n\n",
            &r, "+ cj=1e-3 cjsw=1e-9\n");
    if (!r.ok) return;
    const auto t = r.ours.Scale();
    ASSERT_TRUE(t);
    const std::vector<double> y = e2e::Column(r.ours, "V(d)");
    const std::vector<double> pt = peer::PeerColumn(r.theirs, "time"), py = peer::PeerColumn(r.theirs, "v(d)");
    // On and off plateaus agree to 2 %.
    for (double at : {50e-9, 100e-9, 200e-9, 300e-9, 400e-9, 500e-9, 700e-9}) {
        const double ours = peer::Interpolate(*t, y, at), theirs = peer::Interpolate(pt, py, at);
        EXPECT_NEAR(ours, theirs, 0.02 * std::fabs(theirs) + 1e-3) << "at " << at;
    }
    // The edges cross 10 V at the same times to 0.1 ns.
    auto crossings = [](const std::vector<double>& x, const std::vector<double>& v) {
        std::vector<double> at;
        for (size_t k = 1; k < x.size(); k++)
            if ((v[k - 1] - 10.0) * (v[k] - 10.0) < 0.0)
                at.push_back(x[k - 1] + (10.0 - v[k - 1]) * (x[k] - x[k - 1]) / (v[k] - v[k - 1]));
        return at;
    };
    const std::vector<double> ca = crossings(*t, y), cb = crossings(pt, py);
    ASSERT_EQ(cb.size(), ca.size());
    ASSERT_GE(ca.size(), 3u);
    for (size_t k = 0; k < ca.size(); k++) EXPECT_NEAR(ca[k], cb[k], 1e-10) << "crossing " << k;
}

// Impact ionisation: the bulk current of the substrate current and the drain current with its
// bulk-potential feedback, Vds 5 to 30 V at Vgs 5 and 8 V, agree to 4 % (as the drain current
// alone does).
TEST(HisimhvPeer, SubstrateCurrent) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    Runs r;
    RunBoth("m1 d g 0 b ldmos l=2u w=10u\nvd d 0 0\nvg g 0 5\nvb b 0 0\n.dc vd 5 30 5 vg 5 8 3\n", &r,
            "+ coisub=1 sub1=0.5 sub2=30 ibpc1=1e3 ibpc2=0.1\n");
    if (!r.ok) return;
    peer::ExpectAgree(e2e::Column(r.ours, "I(Vb)"), peer::PeerColumn(r.theirs, "i(vb)"), 0.04,
                      1e-12, "substrate current");
    peer::ExpectAgree(e2e::Column(r.ours, "I(Vd)"), peer::PeerColumn(r.theirs, "i(vd)"), 0.05,
                      1e-12, "drain current with the feedback");
}

// Gate tunnelling, each current alone at the gate over Vgs -6 to 8 V: the channel current and
// the Fowler-Nordheim term agree to 2 %, the edge leaks to 1e-6; the gate-to-bulk current is 3 %
// below the reference's, whose release takes the drawn gate length where this one takes the
// effective length (2 um against 1.94 um).
TEST(HisimhvPeer, GateCurrents) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    const struct {
        const char* card;
        double rel;
        const char* what;
    } cases[] = {
        {"+ coiigs=1 gleak1=1e4 gleak2=1e6 glksd1=0 glkb1=0 fn1=0\n", 0.02, "gate to channel"},
        {"+ coiigs=1 gleak1=0 glksd2=1e5 glksd3=-1e6 glkb1=0 fn1=0\n", 1e-6, "edge leaks"},
        {"+ coiigs=1 gleak1=0 glksd1=0 glkb1=0 fn1=1e6\n", 0.01, "Fowler-Nordheim"},
        {"+ coiigs=1 gleak1=0 glksd1=0 glkb1=1e-10 fn1=0\n", 0.035, "gate to bulk"},
    };
    for (const auto& c : cases) {
        Runs r;
        RunBoth("m1 d g 0 b ldmos l=2u w=10u\nvd d 0 1\nvg g 0 5\nvb b 0 0\n"
                ".dc vg -6 8 2 vd 0.5 5 4.5\n",
                &r, c.card);
        if (!r.ok) return;
        peer::ExpectAgree(e2e::Column(r.ours, "I(Vg)"), peer::PeerColumn(r.theirs, "i(vg)"), c.rel,
                          1e-30, c.what);
    }
}

// The non-quasi-static charges of a long channel (50 um, a transit delay of some nanoseconds)
// delay the switching edges of both runs the same way: each run's edges cross mid-swing later
// than without them, and the two runs' crossings lie within 0.4 ns.
TEST(HisimhvPeer, NonQuasiStaticSwitching) {
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    auto crossings = [](const std::vector<double>& x, const std::vector<double>& v) {
        std::vector<double> at;
        for (size_t k = 1; k < x.size(); k++)
            if ((v[k - 1] - 10.0) * (v[k] - 10.0) < 0.0)
                at.push_back(x[k - 1] + (10.0 - v[k - 1]) * (x[k] - x[k - 1]) / (v[k] - v[k - 1]));
        return at;
    };
    std::vector<double> ours[2], theirs[2];
    for (int nqs = 0; nqs < 2; nqs++) {
        Runs r;
        RunBoth("m1 d g 0 0 ldmos l=50u w=20000u ad=1e-9 pd=2e-3\nrl vdd d 100\nvdd vdd 0 20\n"
                "vg g 0 pulse(0 8 10n 5n 5n 200n 400n)\n.tran 1n 800n\n",
                &r, std::string("+ cj=1e-3 cjsw=1e-9 conqs=") + (nqs ? "1" : "0") + "\n");
        if (!r.ok) return;
        const auto t = r.ours.Scale();
        ASSERT_TRUE(t);
        ours[nqs] = crossings(*t, e2e::Column(r.ours, "V(d)"));
        theirs[nqs] = crossings(peer::PeerColumn(r.theirs, "time"), peer::PeerColumn(r.theirs, "v(d)"));
        ASSERT_EQ(theirs[nqs].size(), ours[nqs].size());
        ASSERT_GE(ours[nqs].size(), 3u);
        for (size_t k = 0; k < ours[nqs].size(); k++)
            EXPECT_NEAR(ours[nqs][k], theirs[nqs][k], 4e-10) << "conqs " << nqs << " crossing " << k;
    }
    for (size_t k = 0; k < ours[0].size(); k++) {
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
