// JFET and MESFET circuits against the reference simulator (Debian's ngspice, JFET level 1
// and the Statz MESFET, level 1): the operating point, small-signal gain, noise and a
// transient of common-source amplifiers.
// The netlists are plain SPICE and run unchanged in both programs; the cases skip when
// ngspice is not installed.
#include "deck_run.h"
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
using e2e::RunBoth;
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

// An n-channel and a p-channel GaAs stage, self-biased by the gate supply.
const char* const kMesAmplifiers =
    "VDD vdd 0 dc 5\n"
    "VGG vgg 0 dc -0.5\n"
    "VSS vss 0 dc -5\n"
    "VGP vgp 0 dc 0.4\n"
    "VIN in 0 dc 0 ac 1 sin(0 0.05 100Meg)\n"
    "CIN in g 1n\n"
    "RG vgg g 10k\n"
    "RD vdd d 500\n"
    "Z1 d g 0 zn\n"
    "CIP in gp 1n\n"
    "RGP vgp gp 10k\n"
    "RDP vss dp 700\n"
    "Z2 dp gp 0 zp area=1.5\n"
    ".model zn nmf vto=-1.5 beta=5e-3 alpha=3 b=0.5 lambda=0.05 rd=2 rs=1 cgs=0.5p "
    "cgd=0.1p pb=0.8 is=1e-14 kf=1e-15 af=1\n"
    ".model zp pmf vto=-1.2 beta=3e-3 alpha=2.5 b=0.3 lambda=0.03 rd=3 rs=2 cgs=0.4p "
    "cgd=0.1p pb=0.9 is=2e-14\n";

std::string Deck(const std::string& title, const std::string& analysis,
                 const char* circuit = kAmplifiers) {
    return "* " + title + "\n" + circuit + analysis + "\n.end\n";
}

// The largest difference of node voltages between the two programs, ours at our points and
// the peer's interpolated there.
double WorstTransientDifference(RawFile& ours, const peer::PeerPlot& tran, const char* node,
                                double* at, double from = 0.0) {
    std::optional<std::vector<double>> t = ours.Scale();
    auto y = ours.Real(node);
    const int col = tran.Find(node);
    EXPECT_TRUE(t && y && col >= 0) << node;
    if (!t || !y || col < 0) return 1e300;
    const std::vector<double> pt = tran.Real(0), z = tran.Real(col);
    double worst = 0;
    for (size_t k = 0; k < t->size(); k++) {
        if ((*t)[k] < from) continue;
        const double d = std::fabs((*y)[k] - peer::Interpolate(pt, z, (*t)[k]));
        if (d > worst) worst = d, *at = (*t)[k];
    }
    return worst;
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
        for (const char* node : {"V(d)", "V(dp)"}) e2e::ExpectSameResponse(ours, theirs, node, 1e-4);
    }
    {
        TempDir dir;
        RawFile ours;
        std::vector<peer::PeerPlot> theirs;
        ASSERT_TRUE(RunBoth(dir, "noise", Deck("jfet noise", ".noise V(d) VIN dec 10 10 100Meg"),
                            &ours, &theirs));
        e2e::ExpectSameNoise(ours, theirs, 1e-4);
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
    for (const char* node : {"V(d)", "V(dp)", "V(s)", "V(sp)"}) {
        double at = 0;
        EXPECT_LE(WorstTransientDifference(ours, theirs.front(), node, &at), 2e-4)
            << node << " at " << at;
    }
}

TEST(MesPeer, OperatingPointGainNoiseAndTransient) {
    // About 3.3 mA (n) and 2.9 mA (p) in saturation (vds above 3/alpha). Tolerances as for
    // the JFET stages: 10 uV on the operating point (single-precision raw values, Newton
    // tolerance 1 uV), 1e-4 relative on the gain and the noise (the same closed forms at
    // operating points equal to 1e-6). The transient drives 50 mV at 100 MHz through the
    // Statz charges with steps capped at 50 ps; the peer's linear interpolation between its
    // points is off by h^2/8 w^2 A = 0.6 uV on the input, about 3 uV at the drains. In the
    // first nanosecond each program grows its first steps by its own rules (ours from 0.5 fs,
    // the peer's from 0.5 ps) through the fast feed-through of cgd and the two differ by up
    // to 0.3 mV there; that stretch is left out. Measured from 1 ns on the drains agree
    // within 46 uV and the gate within 12 uV (0.03 % of the 0.14 V swing); the tolerance is
    // 0.1 mV. Measured the operating points agree within 25 nV, the gains within 1e-12 and
    // the noise within 7e-7.
    if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed";
    {
        TempDir dir;
        RawFile ours;
        std::vector<peer::PeerPlot> theirs;
        ASSERT_TRUE(RunBoth(dir, "op", Deck("mes op", ".op", kMesAmplifiers), &ours, &theirs));
        for (const char* node : {"V(d)", "V(g)", "V(dp)", "V(gp)"}) {
            auto v = ours.Real(node);
            ASSERT_TRUE(v) << node << ": " << ours.Error();
            const int col = theirs.front().Find(node);
            ASSERT_GE(col, 0) << node;
            const double w = theirs.front().Real(col).front();
            EXPECT_NEAR(w, v->front(), 1e-5) << node;
        }
        const std::string log = ReadFile(dir.path() / "op.log");
        EXPECT_NE(std::string::npos, log.find("MESFETS")) << log;
    }
    {
        TempDir dir;
        RawFile ours;
        std::vector<peer::PeerPlot> theirs;
        ASSERT_TRUE(RunBoth(dir, "ac", Deck("mes ac", ".ac dec 10 1k 100G", kMesAmplifiers),
                            &ours, &theirs));
        for (const char* node : {"V(d)", "V(dp)"}) e2e::ExpectSameResponse(ours, theirs, node, 1e-4);
    }
    {
        TempDir dir;
        RawFile ours;
        std::vector<peer::PeerPlot> theirs;
        ASSERT_TRUE(RunBoth(dir, "noise", Deck("mes noise", ".noise V(d) VIN dec 10 10 10G",
                                                kMesAmplifiers),
                            &ours, &theirs));
        e2e::ExpectSameNoise(ours, theirs, 1e-4);
    }
    {
        TempDir dir;
        RawFile ours;
        std::vector<peer::PeerPlot> theirs;
        ASSERT_TRUE(RunBoth(dir, "tran",
                            Deck("mes tran", ".options plotwinsize=0\n.tran 50p 50n 0 50p",
                                 kMesAmplifiers),
                            &ours, &theirs));
        for (const char* node : {"V(d)", "V(dp)", "V(g)"}) {
            double at = 0;
            EXPECT_LE(WorstTransientDifference(ours, theirs.front(), node, &at, 1e-9), 1e-4)
                << node << " at " << at;
        }
    }
}

}  // namespace
