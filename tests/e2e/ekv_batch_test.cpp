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

SmallSignal DeviceParameters(const double vgs[4], const double vds[4],
                             const std::string& modelCards = kModels) {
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
    deck += modelCards + ".dc vdsw -1m 1m 1m vgsw -1m 1m 1m\n.end\n";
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

// The same set-up on level-1 devices, the peer simulator's gain against the small-signal
// equations with our lone devices' gm and gds: the method holds on a model both programs
// have (and our level-1 AC gain is the peer's).
TEST(EkvBatch, LevelOneTwinOfTheAmplifierAgreesWithThePeer) {
    const std::string models =
        ".model ne nmos level=1 vto=0.6 kp=150u gamma=0.6 phi=0.8 lambda=0.05\n"
        ".model pe pmos level=1 vto=-0.65 kp=40u gamma=0.5 phi=0.8 lambda=0.05\n";
    DeckRun op("ota1_op", std::string(kAmplifier) + models + ".op\n.end\n");
    ASSERT_EQ(0, op.status) << op.log;
    const double vt = Column(op.raw, "V(t)").at(0), vx = Column(op.raw, "V(x)").at(0),
                 vo = Column(op.raw, "V(out)").at(0);
    const double vgs[4] = {1.3 - vt, 1.3 - vt, vx - 3.0, vx - 3.0};
    const double vds[4] = {vx - vt, vo - vt, vx - 3.0, vo - 3.0};
    const double expected = GainOf(DeviceParameters(vgs, vds, models));
    TempDir dir;
    RawFile ours;
    std::vector<peer::PeerPlot> theirs;
    // Two points: the peer writes none for a decade sweep that starts where it stops.
    ASSERT_TRUE(RunBoth(dir, "ota1", std::string(kAmplifier) + models + ".ac dec 1 10 100\n.end\n",
                        &ours, &theirs));
    const int col = theirs.front().Find("v(out)");
    ASSERT_GE(col, 0);
    const double peerGain = theirs.front().columns[size_t(col)].at(0).real();
    EXPECT_GT(expected, 20.0);
    EXPECT_NEAR(peerGain, expected, 2e-3 * expected);
    const std::vector<std::complex<double>> v = ComplexColumn(ours, "V(out)");
    ASSERT_EQ(2u, v.size());
    EXPECT_NEAR(v[0].real(), peerGain, 1e-4 * peerGain);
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

// The reported drain, bulk and source currents are those an ammeter in each lead reads, also
// behind series resistances and in reverse mode.
TEST(EkvBatch, ReportedCurrentsAreTheAmmetersReadings) {
    DeckRun run("meter", std::string("meters\nvd d 0 2\nvg g 0 1.5\nvb bb 0 -0.5\n"
                                     "vmd d dd 0\nvms ss 0 0\nvmb bb b 0\n"
                                     "m1 dd g ss b nr w=10u l=1u ad=10p as=10p\n") +
                          kModels + ".model nr nmos level=12 rd=50 rs=20 cj=8e-4 js=1e-6\n"
                          ".dc vd -0.3 2 0.1\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    const std::vector<double> id = Column(run.raw, "Id(m1)"), md = Column(run.raw, "I(vmd)");
    const std::vector<double> is = Column(run.raw, "Is(m1)"), ms = Column(run.raw, "I(vms)");
    const std::vector<double> ib = Column(run.raw, "Ib(m1)"), mb = Column(run.raw, "I(vmb)");
    ASSERT_EQ(24u, id.size());
    // The readouts take the currents of the last load, at the iterate before the solution:
    // they agree with the ammeters to what is left of Newton's convergence, far below its
    // tolerance (reltol 1e-3) once it converged quadratically; gmin (1e-12 S) between the
    // external and internal drain node and the sweep's voltages give the floor.
    for (size_t k = 0; k < id.size(); k++) {
        EXPECT_NEAR(id[k], md[k], 1e-6 * std::fabs(md[k]) + 1e-11) << k;
        EXPECT_NEAR(is[k], -ms[k], 1e-6 * std::fabs(ms[k]) + 1e-11) << k;
        EXPECT_NEAR(ib[k], mb[k], 1e-6 * std::fabs(mb[k]) + 1e-11) << k;
    }
}

// A gate ramp in strong inversion draws C dV/dt with C the gate's capacitance, which is at
// most the oxide's Cox W L (7 fF at the default cox of 0.7 mF/m2) and, with source, drain and
// bulk on ground in strong inversion, close to it; a doubled capacitance draws twice as much.
TEST(EkvBatch, GateRampDrawsTheOxideCapacitanceOnce) {
    DeckRun run("ramp", "ramp\nM1 0 g 0 0 m W=10u L=1u\nvg g 0 pwl(0 1.5 1u 1.6)\n"
                        ".model m nmos level=12 is=0\n.tran 10n 1u 0 10n\n"
                        ".options plotwinsize=0\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    const std::vector<double> ig = Column(run.raw, "I(vg)");
    ASSERT_GT(ig.size(), 20u);
    const double cox = 0.7e-3 * 10e-6 * 1e-6, slope = 0.1 / 1e-6;
    for (size_t k = ig.size() / 2; k < ig.size(); k++) {
        EXPECT_LT(-ig[k], cox * slope) << k;
        EXPECT_GT(-ig[k], 0.8 * cox * slope) << k;
    }
}

// The impact-ionisation current leaves through the bulk: its bulk current's slope against
// the drain voltage in DC (a central difference over +-1 mV) is the AC bulk current per volt
// of drain signal. The difference's own error, of order (1 mV)^2 f'''/6 f', is far below
// the 1e-4 held here; without the bulk row's derivatives the AC current is 1e-12 A.
TEST(EkvBatch, ImpactIonisationSlopeReachesTheBulkInAc) {
    const std::string body = "vd d 0 dc 1.5 ac 1\nvg g 0 1.2\nvb b 0 0\nm1 d g 0 b ni w=10u l=1u\n"
                             ".model ni nmos level=12 iba=2e8 ibb=2e7\n";
    DeckRun dc("iidc", "ii dc\n" + body + ".dc vd 1.499 1.501 1m\n.end\n");
    ASSERT_EQ(0, dc.status) << dc.log;
    const std::vector<double> ib = Column(dc.raw, "I(vb)");
    ASSERT_EQ(3u, ib.size());
    const double slope = (ib[2] - ib[0]) / 2e-3;
    EXPECT_GT(std::fabs(slope), 1e-5);  // a substrate current well above the junctions'

    DeckRun ac("iiac", "ii ac\n" + body + ".ac lin 1 1 1\n.end\n");
    ASSERT_EQ(0, ac.status) << ac.log;
    const std::vector<std::complex<double>> iac = ComplexColumn(ac.raw, "I(vb)");
    ASSERT_EQ(1u, iac.size());
    EXPECT_NEAR(iac[0].real(), slope, 1e-4 * std::fabs(slope));
}

// The channel noise at nlevel 1 is that of (2/3) gm, at the amplifier output through the
// stage's output resistance; nlevel 2 takes the EKV form instead, and m = 4 reports twice the
// value of each of four devices in parallel.
TEST(EkvBatch, ChannelNoiseIsFourKtTwoThirdsGmAndScalesWithM) {
    auto noise = [](const std::string& extra, const std::string& model) {
        DeckRun run("csn", std::string("cs\nvdd vdd 0 3\nvg g 0 dc 1.0 ac 1\nrd vdd d 20k\n"
                                       "m1 d g 0 0 ne w=10u l=1u") + extra + "\n" + kModels +
                               model + ".noise V(d) vg dec 1 1k 1k\n.op\n.end\n");
        EXPECT_EQ(0, run.status) << run.log;
        const std::vector<double> v = Column(run.raw, "V(m1.sid)");
        return v.empty() ? 0.0 : v[0];
    };
    const double one = noise("", "");
    // m = 4 against four devices in parallel at the same bias: four times one's density.
    const double four = noise(" m=4", ""),
                 ofFour = noise("\nm2 d g 0 0 ne w=10u l=1u\nm3 d g 0 0 ne w=10u l=1u\n"
                                "m4 d g 0 0 ne w=10u l=1u", "");
    EXPECT_NEAR(four, 2.0 * ofFour, 1e-9 * four);
    // gm and gds at the operating point by central differences of the lone device.
    DeckRun op("csop", std::string("cs\nvdd vdd 0 3\nvg g 0 1.0\nrd vdd d 20k\n"
                                   "m1 d g 0 0 ne w=10u l=1u\n") + kModels + ".op\n.end\n");
    ASSERT_EQ(0, op.status) << op.log;
    const double vd = Column(op.raw, "V(d)").at(0);
    DeckRun dev("csdev", "lone\nvg g 0 1.0\nvd d 0 " + Num(vd) +
                             "\nm1 d g 0 0 ne w=10u l=1u\n" + kModels +
                             ".dc vd " + Num(vd - 1e-3) + " " + Num(vd + 1e-3) + " 1m vg 0.999 1.001 1m\n.end\n");
    ASSERT_EQ(0, dev.status) << dev.log;
    const std::vector<double> i = Column(dev.raw, "I(vd)");
    ASSERT_EQ(9u, i.size());
    const double gm = -(i[7] - i[1]) / 2e-3, gds = -(i[5] - i[3]) / 2e-3;
    const double rout = 1.0 / (1.0 / 20e3 + gds);
    const double T = 300.15, k = 1.3806503e-23;
    EXPECT_NEAR(one, std::sqrt(4.0 * k * T * 2.0 / 3.0 * gm) * rout, 1e-3 * one);
    const double ekvForm = noise("", ".model ne nmos level=12 nlevel=2 vto=0.6 kp=150u gamma=0.6 "
                                     "phi=0.8 cox=3.45m xj=0.15u ucrit=2e6 lambda=0.4 leta=0.2 "
                                     "weta=0.1\n");
    EXPECT_GT(ekvForm, 0.0);
    EXPECT_GT(std::fabs(ekvForm / one - 1.0), 1e-3);
}

// Hostile decks end, successfully or with a message, within a bounded time and never write a
// NaN.
TEST(EkvBatch, HostileDecksEnd) {
    const std::string stage = "vdd vdd 0 VDD\nvin in 0 pulse(0 VDD 0 1n 1n 5n 10n)\n"
                              "m1 out in 0 0 h w=2u l=0.5u\nm2 out in vdd vdd hp w=6u l=0.5u\n"
                              "c1 out 0 10f\n.model hp pmos level=12\n";
    const char* cases[][2] = {
        {"1e4", "kp=1e3 gamma=50 phi=1e-3 lambda=100 ucrit=1e-3"},
        {"3", "iba=1e12 ibb=1 ibn=0.01"},
        {"3", "vto=1e3 ekvint=1 theta=1e6 e0=0"},
        {"30", "xj=1 leta=1e3 weta=1e3 q0=1 lk=1e-9 cox=1e-9"},
        {"3", "dw=-1.9u"},
    };
    int k = 0;
    for (const auto& c : cases) {
        std::string deck = "hostile\n" + stage + ".model h nmos level=12 " + c[1] + "\n.tran 0.1n 20n\n.end\n";
        for (size_t at; (at = deck.find("VDD")) != std::string::npos;) deck.replace(at, 3, c[0]);
        ExpectEndsCleanly("hostile" + std::to_string(k++), deck, "V(out)", c[1]);
    }
}

}  // namespace
}  // namespace e2e
