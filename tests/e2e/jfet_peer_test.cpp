// JFET circuits against the reference simulator (Debian's ngspice, JFET level 1): the
// operating point, small-signal gain, noise and a transient of common-source amplifiers.
// The netlists are plain SPICE and run unchanged in both programs; the cases skip when
// ngspice is not installed.
#include "peer_ngspice.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "waveform/rawfile.h"

using e2e::ReadFile;
using e2e::TempDir;

namespace {

// An n-channel and a p-channel common-source stage with source degeneration and bypass.
const char* const kAmplifiers =
    "VDD vdd 0 dc 15\n"
    "VSS vss 0 dc -15\n"
    "VIN in 0 dc 0 ac 1 sin(0 0.1 1k)\n"
    "CIN in g 1u\n"
    "RG g 0 1meg\n"
    "RD vdd d 2.2k\n"
    "RS s 0 470\n"
    "CS s 0 100u\n"
    "J1 d g s jn\n"
    "CIP in gp 1u\n"
    "RGP gp 0 1meg\n"
    "RDP vss dp 3.3k\n"
    "RSP sp 0 680\n"
    "CSP sp 0 100u\n"
    "J2 dp gp sp jp\n"
    ".model jn njf vto=-2 beta=1.3e-3 lambda=0.02 rd=5 rs=5 cgs=3p cgd=1.5p is=1e-14 "
    "kf=1e-16 af=1 b=0.8 pb=0.8\n"
    ".model jp pjf vto=-1.6 beta=0.9e-3 lambda=0.03 rd=8 rs=8 cgs=4p cgd=2p is=2e-14\n";

bool RunBoth(const TempDir& dir, const std::string& name, const std::string& netlist,
             RawFile* ours, std::vector<peer::PeerPlot>* theirs) {
    std::ofstream(dir.path() / (name + ".cir")) << netlist;
    EXPECT_EQ(0, peer::RunIn(dir.path(), {CORVENA_EXE, "-b", name + ".cir"}, name + ".out"))
        << ReadFile(dir.path() / (name + ".log"));
    EXPECT_EQ(0, peer::RunIn(dir.path(),
                             {peer::NgspicePath(), "-b", "-r", "peer.raw", name + ".cir"},
                             "peer.log", /*homeHere=*/true))
        << ReadFile(dir.path() / "peer.log");
    if (!ours->Open((dir.path() / (name + ".raw")).string())) {
        ADD_FAILURE() << ours->Error();
        return false;
    }
    std::string error;
    if (!peer::ReadPeerRaw(dir.path() / "peer.raw", theirs, &error) || theirs->empty()) {
        ADD_FAILURE() << error;
        return false;
    }
    return true;
}

std::string Deck(const std::string& title, const std::string& analysis) {
    return "* " + title + "\n" + kAmplifiers + analysis + "\n.end\n";
}

TEST(JfetPeer, OperatingPointOfTwoAmplifiers) {
    // About 1.8 mA (n) and 0.9 mA (p) in saturation; the n-channel law has the doping tail
    // b = 0.8. Both programs solve the same equations to their Newton tolerances (1 uV); our
    // raw file holds single-precision values, 1.3e-6 V at 11 V. Measured the nodes agree
    // within 0.5 uV; the tolerance is 10 uV.
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    TempDir dir;
    RawFile ours;
    std::vector<peer::PeerPlot> theirs;
    ASSERT_TRUE(RunBoth(dir, "op", Deck("jfet op", ".op"), &ours, &theirs));
    for (const char* node : {"V(d)", "V(s)", "V(dp)", "V(sp)"}) {
        auto v = ours.Real(node);
        ASSERT_TRUE(v) << node << ": " << ours.Error();
        const int col = theirs.front().Find(node);
        ASSERT_GE(col, 0) << node;
        const double w = theirs.front().Real(col).front();
        EXPECT_NEAR(w, v->front(), 1e-5) << node;
    }
    const std::string log = ReadFile(dir.path() / "op.log");
    EXPECT_NE(std::string::npos, log.find("JFET Transistors")) << log;
}

TEST(JfetPeer, SmallSignalGainAndNoise) {
    // The gain gm RD of both stages (about 6.8 and 7) with the gate capacitances rolling it
    // off at high frequencies, and the output noise: the channel's 4kT (2/3) gm, the
    // resistors and the flicker noise kf Id / f of the n-channel stage. Both evaluate the same
    // closed forms at operating points equal to their Newton tolerances (1e-6 relative).
    // Measured the gains agree within 4e-11 and the noise within 7e-7 relative; the
    // tolerance is 1e-4 for both.
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    {
        TempDir dir;
        RawFile ours;
        std::vector<peer::PeerPlot> theirs;
        ASSERT_TRUE(RunBoth(dir, "ac", Deck("jfet ac", ".ac dec 10 10 1G"), &ours, &theirs));
        for (const char* node : {"V(d)", "V(dp)"}) {
            auto v = ours.Complex(node);
            ASSERT_TRUE(v) << ours.Error();
            const int col = theirs.front().Find(node);
            ASSERT_GE(col, 0);
            const auto& w = theirs.front().columns[size_t(col)];
            ASSERT_EQ(v->size(), w.size());
            for (size_t k = 0; k < w.size(); k++)
                EXPECT_NEAR(0.0, std::abs((*v)[k] - w[k]) / std::abs(w[k]), 1e-4) << node << " " << k;
        }
    }
    {
        TempDir dir;
        RawFile ours;
        std::vector<peer::PeerPlot> theirs;
        ASSERT_TRUE(RunBoth(dir, "noise", Deck("jfet noise", ".noise V(d) VIN dec 10 10 100Meg"),
                            &ours, &theirs));
        auto onoise = ours.Real("V(onoise)");
        ASSERT_TRUE(onoise) << ours.Error();
        const int col = theirs.front().Find("onoise_spectrum");
        ASSERT_GE(col, 0);
        const std::vector<double> w = theirs.front().Real(col);
        ASSERT_EQ(onoise->size(), w.size());
        for (size_t k = 0; k < w.size(); k++) EXPECT_NEAR(1.0, (*onoise)[k] / w[k], 1e-4) << k;
    }
}

TEST(JfetPeer, TransientOfTwoAmplifiers) {
    // 0.1 V at 1 kHz amplified to about 0.7 V at both drains over three cycles, every point
    // written, steps capped at 2 us. Each program's points lie where its own truncation error
    // control put them; the linear interpolation of the peer between its points is off by up
    // to h^2/8 w^2 A = 2 uV on the input and seven times that at the drains. Measured the
    // drains agree within 27 uV and the sources within 0.1 uV; the tolerance is 0.2 mV.
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    TempDir dir;
    RawFile ours;
    std::vector<peer::PeerPlot> theirs;
    ASSERT_TRUE(RunBoth(dir, "tran", Deck("jfet tran", ".options plotwinsize=0\n.tran 2u 3m 0 2u"), &ours, &theirs));
    std::optional<std::vector<double>> t = ours.Scale();
    ASSERT_TRUE(t);
    const peer::PeerPlot& tran = theirs.front();
    const std::vector<double> pt = tran.Real(0);
    for (const char* node : {"V(d)", "V(dp)", "V(s)", "V(sp)"}) {
        auto y = ours.Real(node);
        ASSERT_TRUE(y) << node;
        const int col = tran.Find(node);
        ASSERT_GE(col, 0);
        const std::vector<double> z = tran.Real(col);
        double worst = 0, at = 0;
        for (size_t k = 0; k < t->size(); k++) {
            const double d = std::fabs((*y)[k] - peer::Interpolate(pt, z, (*t)[k]));
            if (d > worst) worst = d, at = (*t)[k];
        }
        EXPECT_LE(worst, 2e-4) << node << " at " << at;
    }
}

}  // namespace
