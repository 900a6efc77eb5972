// EKV MOSFET netlists run in batch mode: a five-transistor amplifier's gain against its
// small-signal parameters, a ring oscillator, noise names, the shared operating-point table,
// and the messages of bad cards.
#include "deck_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <string>

namespace e2e {
namespace {

const char* kModels =
    ".model ne nmos level=12 vto=0.6 kp=150u gamma=0.6 phi=0.8 cox=3.45m xj=0.15u "
    "ucrit=2e6 lambda=0.4 leta=0.2 weta=0.1 cj=8e-4 cjsw=3e-10 cgso=3e-10 cgdo=3e-10\n"
    ".model pe pmos level=12 vto=-0.65 kp=40u gamma=0.5 phi=0.8 cox=3.45m xj=0.15u "
    "ucrit=1.2e7 lambda=0.4 leta=0.2 weta=0.1 cj=8e-4 cjsw=3e-10 cgso=3e-10 cgdo=3e-10\n";

// The amplifier: an n-channel pair with its bulks on the common source (no body effect), a
// p-channel mirror load and an ideal tail current; the signal on the mirror side's gate.
const char* kAmplifier =
    "five-transistor amplifier\nvdd vdd 0 3\nvcm cm 0 1.3\nvin inp cm dc 0 ac 1\n"
    "itail t 0 20u\nm1 x inp t t ne w=20u l=2u\nm2 out cm t t ne w=20u l=2u\n"
    "m3 x x vdd vdd pe w=40u l=2u\nm4 out x vdd vdd pe w=40u l=2u\n";

std::string Num(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

// gm and gds of each device at the amplifier's operating point, from central differences of
// the drain current of a lone copy (source and bulk at 0) over +-1 mV of gate and drain.
struct SmallSignal {
    double gm[4], gds[4];
};

SmallSignal DeviceParameters(const double vgs[4], const double vds[4]) {
    const char* models[4] = {"ne", "ne", "pe", "pe"};
    const char* sizes[4] = {"w=20u l=2u", "w=20u l=2u", "w=40u l=2u", "w=40u l=2u"};
    std::string deck = "lone devices\nvgsw gsw 0 0\nvdsw dsw 0 0\n";
    for (int k = 0; k < 4; k++) {
        const std::string n = std::to_string(k);
        deck += "vg" + n + " g" + n + " ag" + n + " " + Num(vgs[k]) + "\neg" + n + " ag" + n +
                " 0 gsw 0 1\nvd" + n + " d" + n + " ad" + n + " " + Num(vds[k]) + "\ned" + n +
                " ad" + n + " 0 dsw 0 1\nm" + n + " d" + n + " g" + n + " 0 0 " + models[k] + " " +
                sizes[k] + "\n";
    }
    deck += std::string(kModels) + ".dc vdsw -1m 1m 1m vgsw -1m 1m 1m\n.end\n";
    DeckRun run("lone", deck);
    EXPECT_EQ(0, run.status) << run.log;
    SmallSignal p{};
    for (int k = 0; k < 4; k++) {
        // The drain current is minus the current through its source; points run with the
        // drain sweep fastest: index = 3 gate + drain.
        const std::vector<double> i = Column(run.raw, "I(vd" + std::to_string(k) + ")");
        if (i.size() != 9u) {
            ADD_FAILURE() << "points: " << i.size();
            return p;
        }
        p.gm[k] = -(i[7] - i[1]) / 2e-3;
        p.gds[k] = -(i[5] - i[3]) / 2e-3;
    }
    return p;
}

// The gain from the amplifier's small-signal equations: nodes t, x, out with v(inp) = 1,
// every device's drain current gm vgs + gds vds, the tail ideal.
double GainOf(const SmallSignal& p) {
    const double g1 = p.gm[0], o1 = p.gds[0], g2 = p.gm[1], o2 = p.gds[1];
    const double g3 = p.gm[2] + p.gds[2], g4 = p.gm[3], o4 = p.gds[3];
    // Rows x, out, t over the unknowns (t, x, out) = right-hand side.
    double a[3][4] = {{-(g1 + o1), o1 + g3, 0.0, -g1},
                      {-(g2 + o2), g4, o2 + o4, 0.0},
                      {-(g1 + o1 + g2 + o2), o1, o2, -g1}};
    for (int c = 0; c < 3; c++) {
        int piv = c;
        for (int r = c + 1; r < 3; r++)
            if (std::fabs(a[r][c]) > std::fabs(a[piv][c])) piv = r;
        std::swap(a[c], a[piv]);
        for (int r = 0; r < 3; r++) {
            if (r == c) continue;
            const double f = a[r][c] / a[c][c];
            for (int k = c; k < 4; k++) a[r][k] -= f * a[c][k];
        }
    }
    return a[2][3] / a[2][2];
}

TEST(EkvBatch, FiveTransistorAmplifierGainIsThatOfItsSmallSignalParameters) {
    DeckRun op("ota_op", std::string(kAmplifier) + kModels + ".op\n.end\n");
    ASSERT_EQ(0, op.status) << op.log;
    const double vt = Column(op.raw, "V(t)").at(0), vx = Column(op.raw, "V(x)").at(0),
                 vo = Column(op.raw, "V(out)").at(0);
    EXPECT_NEAR(vo, vx, 0.05);  // matched halves
    const double vgs[4] = {1.3 - vt, 1.3 - vt, vx - 3.0, vx - 3.0};
    const double vds[4] = {vx - vt, vo - vt, vx - 3.0, vo - 3.0};
    const SmallSignal p = DeviceParameters(vgs, vds);
    const double expected = GainOf(p);
    DeckRun ac("ota_ac", std::string(kAmplifier) + kModels + ".ac dec 1 10 10\n.end\n");
    ASSERT_EQ(0, ac.status) << ac.log;
    const std::vector<std::complex<double>> out = ComplexColumn(ac.raw, "V(out)");
    ASSERT_EQ(1u, out.size());
    // A gain of some tens (gm / gds of a few tens per device); the central differences over
    // 1 mV hold gm and gds to a few 1e-5, the operating points agree to the run's voltage
    // tolerance.
    EXPECT_GT(expected, 20.0);
    EXPECT_NEAR(out[0].real(), expected, 2e-3 * expected);
    EXPECT_LT(std::fabs(out[0].imag()), 1e-3 * expected);
}

TEST(EkvBatch, RingOscillatorOscillatesAndTheTableClosesWithoutRows) {
    std::string deck = "ekv ring\nvdd vdd 0 3\n";
    for (int k = 0; k < 5; k++) {
        const std::string in = "n" + std::to_string(k), out = "n" + std::to_string((k + 1) % 5);
        deck += "mn" + std::to_string(k) + " " + out + " " + in + " 0 0 ne w=2u l=0.5u\n";
        deck += "mp" + std::to_string(k) + " " + out + " " + in + " vdd vdd pe w=6u l=0.5u\n";
        deck += "c" + std::to_string(k) + " " + out + " 0 20f\n";
    }
    deck += std::string(kModels) + ".ic v(n0)=0\n.tran 0.05n 40n\n.end\n";
    DeckRun run("ring", deck);
    ASSERT_EQ(0, run.status) << run.log;
    const std::vector<double> v = Column(run.raw, "V(n0)"), t = Column(run.raw, "time");
    ASSERT_EQ(v.size(), t.size());
    int crossings = 0;
    for (size_t k = 1; k < v.size(); k++)
        if (t[k] > 10e-9 && (v[k - 1] - 1.5) * (v[k] - 1.5) < 0.0) crossings++;
    EXPECT_GE(crossings, 4) << "the ring stopped";
    double lo = 3.0, hi = 0.0;
    for (size_t k = 0; k < v.size(); k++)
        if (t[k] > 10e-9) {
            lo = std::min(lo, v[k]);
            hi = std::max(hi, v[k]);
        }
    EXPECT_LT(lo, 0.3);
    EXPECT_GT(hi, 2.7);
}

TEST(EkvBatch, NoiseNamesAndOperatingPointTable) {
    DeckRun run("cs", std::string("ekv common source\nvdd vdd 0 3\nvg g 0 dc 1.0 ac 1\n"
                                  "rd vdd d 20k\nm1 d g 0 0 ne w=10u l=1u\n") +
                          kModels + ".noise V(d) vg dec 2 1k 10k\n.op\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    for (const char* s : {"V(m1.rd)", "V(m1.rs)", "V(m1.sid)", "V(m1.fid)"}) {
        const std::vector<double> v = Column(run.raw, s);
        ASSERT_FALSE(v.empty()) << s;
        if (std::string(s) == "V(m1.sid)")
            EXPECT_GT(v[0], 0.0);
        else
            EXPECT_EQ(0.0, v[0]) << s;  // no series resistance, no kf
    }
    DeckRun op("csop", std::string("ekv op\nvdd d 0 3\nvg g 0 1\nm1 d g 0 0 ne w=10u l=1u\n") +
                           kModels + ".op\n.end\n");
    ASSERT_EQ(0, op.status) << op.log;
    EXPECT_NE(std::string::npos, op.log.find("MOSFET Transistors")) << op.log;
}

TEST(EkvBatch, BadCardsStopNamingTheDevice) {
    struct Case {
        const char* card;
        const char* message;
    } cases[] = {
        {"m1 d g 0 0 ne w=10u l=1u m=0",
         "Fatal Error: EKV mfactor can not be specified as zero.  Please delete the device if "
         "you don't want it in the simulation."},
        {"m1 d g 0 0 ne w=10u l=-1u", "M1: the EKV equations need a positive effective length"},
        {"m1 d g 0 0 bad w=10u l=1u", "EKV model Bad: a junction grading coefficient"},
    };
    for (const Case& c : cases) {
        DeckRun run("bad", std::string("bad\nvdd d 0 3\nvg g 0 1\n") + c.card + "\n" + kModels +
                               ".model bad nmos level=12 mj=1 cj=1e-3\n.op\n.end\n");
        EXPECT_EQ(255, run.status) << c.card;
        EXPECT_NE(std::string::npos, run.log.find(c.message)) << run.log;
    }
}

}  // namespace
}  // namespace e2e
