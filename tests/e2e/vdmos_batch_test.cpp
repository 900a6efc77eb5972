// The vertical power MOSFET in batch runs: its square law and triode scale, the body diode,
// the one-way channel, the subthreshold smoothing, the gate-drain capacitance in AC against
// the slope of its charge, the "VDMOSFET Transistors" table and m = 0.
#include "deck_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>

namespace e2e {
namespace {

constexpr double kVt = 8.617342301212761e-05 * 300.15;

// Saturation: Id = kp/2 (Vgs - vto)^2 (lambda = 0); the p-channel device mirrors it.
TEST(VdmosBatch, SaturationIsTheSquareLawAndPchannelMirrorsIt) {
    DeckRun n("sat", "square law\nvd d 0 10\nvg g 0 0\nm1 d g 0 pw\n"
                     ".model pw vdmos vto=1 kp=2\n.dc vg 0 4 0.5\n.end\n");
    ASSERT_EQ(0, n.status) << n.log;
    const std::vector<double> vg = Column(n.raw, "V(g)"), id = Column(n.raw, "Id(M1)");
    ASSERT_EQ(9u, id.size());
    for (size_t k = 0; k < id.size(); k++) {
        const double vgst = std::max(0.0, vg[k] - 1.0);
        EXPECT_NEAR(id[k], 1.0 * vgst * vgst, 1e-9 + 1e-9 * id[k]) << vg[k];
    }
    DeckRun p("psat", "mirror\nvd d 0 -10\nvg g 0 -3\nm1 d g 0 pp\n"
                      ".model pp pvdmos vto=-1 kp=2\n.op\n.end\n");
    ASSERT_EQ(0, p.status) << p.log;
    EXPECT_NEAR(Column(p.raw, "Id(M1)")[0], -4.0, 1e-9);
}

// mtriode = 2 halves the drain voltage where the triode region ends: at vds = 0.5 the
// device with mtriode = 1 is in triode (vgst = 2 > vds), and with mtriode = 2 the triode
// current uses 2 vds; the saturation current stays kp/2 vgst^2.
TEST(VdmosBatch, MtriodeScalesTheTriodeRegion) {
    auto idAt = [](double mtriode, double vd) {
        DeckRun run("tri", "triode\nvd d 0 " + std::to_string(vd) +
                               "\nvg g 0 3\nm1 d g 0 pw\n.model pw vdmos vto=1 kp=2 mtriode=" +
                               std::to_string(mtriode) + "\n.op\n.end\n");
        EXPECT_EQ(0, run.status) << run.log;
        return Column(run.raw, "Id(M1)")[0];
    };
    EXPECT_NEAR(idAt(1.0, 0.5), 2.0 * 0.5 * (2.0 - 0.25), 1e-9);
    EXPECT_NEAR(idAt(2.0, 0.5), 2.0 * 1.0 * (2.0 - 0.5), 1e-9);
    EXPECT_NEAR(idAt(2.0, 1.0), 4.0, 1e-9);  // the edge moved to vds = 1
    EXPECT_NEAR(idAt(1.0, 1.0), 2.0 * 1.0 * (2.0 - 0.5), 1e-9);
    EXPECT_NEAR(idAt(2.0, 5.0), 4.0, 1e-9);
}

// The body diode conducts from source to drain with is (exp(v/(n Vt)) - 1), and breaks
// down at bv with ibv exp((|vds| - bv)/(nbv Vt)).
TEST(VdmosBatch, BodyDiodeForwardAndBreakdown) {
    DeckRun run("body", "body diode\nvd d 0 0\nvg g 0 0\nm1 d g 0 pw\n"
                        ".model pw vdmos vto=1 kp=2 is=1e-12 n=1.5 bv=50 ibv=1e-6 nbv=2\n"
                        ".dc vd -0.7 -0.3 0.1\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    const std::vector<double> vd = Column(run.raw, "V(d)"), id = Column(run.raw, "Id(M1)");
    ASSERT_EQ(5u, id.size());
    for (size_t k = 0; k < id.size(); k++) {
        const double i = 1e-12 * (std::exp(-vd[k] / (1.5 * kVt)) - 1.0);
        EXPECT_NEAR(-id[k], i, 1e-3 * i + 1e-11) << vd[k];
    }
    DeckRun bv("bv", "breakdown\nvd d 0 50.1\nvg g 0 0\nm1 d g 0 pw\n"
                     ".model pw vdmos vto=1 kp=2 is=1e-12 bv=50 ibv=1e-6 nbv=2\n.op\n.end\n");
    ASSERT_EQ(0, bv.status) << bv.log;
    const double expect = 1e-6 * std::exp(0.1 / (2.0 * kVt));
    EXPECT_NEAR(Column(bv.raw, "Id(M1)")[0], expect, 1e-3 * expect);
}

// oneway: a negative vds leaves only the body diode (is = 0: its gmin current alone);
// without it the reversed channel conducts.
TEST(VdmosBatch, OnewayBlocksTheReversedChannel) {
    auto idAt = [](const std::string& extra) {
        DeckRun run("ow", "oneway\nvd d 0 -1\nvg g 0 5\nm1 d g 0 pw\n"
                          ".model pw vdmos vto=1 kp=2 is=0 " + extra + "\n.op\n.end\n");
        EXPECT_EQ(0, run.status) << run.log;
        return Column(run.raw, "Id(M1)")[0];
    };
    EXPECT_NEAR(idAt("oneway"), 0.0, 1e-9);
    // Reversed: vgd = 6, vgst = 5 > |vds| = 1: triode, id = kp |vds| (vgst - |vds|/2).
    EXPECT_NEAR(idAt(""), -2.0 * 1.0 * (5.0 - 0.5), 1e-9);
}

// Without subthres or ksubthres the current is exactly 0 below threshold; with ksubthres
// it is positive and smooth (k ln(1 + e^(vgst/k)) in place of vgst).
TEST(VdmosBatch, SubthresholdSmoothing) {
    auto idAt = [](const std::string& extra, double vg) {
        DeckRun run("sub", "subthreshold\nvd d 0 10\nvg g 0 " + std::to_string(vg) +
                               "\nm1 d g 0 pw\n.model pw vdmos vto=1 kp=2 is=0 " + extra +
                               "\n.op\n.end\n");
        EXPECT_EQ(0, run.status) << run.log;
        return Column(run.raw, "Id(M1)")[0];
    };
    EXPECT_NEAR(idAt("", 0.9), 0.0, 1e-10);
    EXPECT_NEAR(idAt("", 1.0), 0.0, 1e-10);
    const double k = 0.05;
    for (double vg : {0.8, 1.0, 1.2}) {
        const double v = k * std::log1p(std::exp((vg - 1.0) / k));
        EXPECT_NEAR(idAt("ksubthres=0.05", vg), v * v, 1e-6 * v * v + 1e-10) << vg;
    }
}

// The gate-drain charge of the model (per unit, x = V(drain) - V(gate)).
double Qgd(double x, double cmin, double cmax, double a) {
    const double c = 0.3889845296483427, cp = 1.0 - c, t = x * a;
    const double q = x >= 0.0 ? cp * x - c * (x * std::atan(t) - std::log1p(t * t) / (2.0 * a))
                              : cp * x - c * std::log(std::cosh(t)) / a;
    return cmin * x + (cmax - cmin) * q;
}

// The AC gate current of a device that is off: j w Cgd(Vdg), with Cgd the slope of the
// charge; the table reports the same Cgd and the constant Cgs.
TEST(VdmosBatch, AcGateDrainCapacitanceFollowsItsCharge) {
    for (double vd : {-3.0, 0.0, 0.4, 5.0}) {
        DeckRun run("cgd", "cgd\nvd d 0 " + std::to_string(vd) +
                               "\nvg g 0 dc 0 ac 1\nm1 d g 0 pw\n"
                               ".model pw vdmos vto=10 kp=2 is=0 cgdmin=1n cgdmax=5n a=0.7 cgs=2n\n"
                               ".ac lin 1 1meg 1meg\n.end\n");
        ASSERT_EQ(0, run.status) << run.log;
        const double h = 1e-5;
        const double cgd = (Qgd(vd + h, 1e-9, 5e-9, 0.7) - Qgd(vd - h, 1e-9, 5e-9, 0.7)) / (2 * h);
        const double w = 2.0 * M_PI * 1e6;
        const std::complex<double> ig = ComplexColumn(run.raw, "Ig(M1)")[0];
        EXPECT_NEAR(std::abs(ig.imag()), w * (cgd + 2e-9), 1e-6 * w * (cgd + 2e-9)) << vd;
        EXPECT_NEAR(ig.real(), 0.0, 1e-9) << vd;
    }
}

TEST(VdmosBatch, OperatingPointTable) {
    DeckRun run("table", "table\nvd d 0 5\nvg g 0 3\nm1 d g 0 pw\n"
                         ".model pw vdmos vto=1 kp=2 cgdmin=1n cgdmax=5n cgs=2n cjo=1n\n"
                         ".op\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    for (const char* line :
         {"--- VDMOSFET Transistors ---", "Name:          m1", "Model:         pw",
          "Id:          4.00e+00", "Vgs:         3.00e+00", "Vds:         5.00e+00",
          "Vth:         1.00e+00", "Gm:          4.00e+00", "Gds:         0.00e+00",
          "Cgs:         2.00e-09", "Cgd:         1.72e-09", "Cbody:       4.08e-10"})
        EXPECT_NE(std::string::npos, run.log.find(line)) << line << "\n" << run.log;
    // The gate carries no current at the operating point.
    EXPECT_EQ(0.0, Column(run.raw, "Ig(M1)")[0]);
}

// A switching transient: the three terminal currents sum to zero at every point, and the
// gate current is the charging of Cgs and Cgd, nonzero only while the gate moves.
TEST(VdmosBatch, SwitchingTransientCurrentsSumToZero) {
    DeckRun run("sw", "switch\nvdd vdd 0 20\nrl vdd d 10\nvg g 0 pulse(0 10 1u 50n 50n 2u 5u)\n"
                      "m1 d g 0 pw\n"
                      ".model pw vdmos vto=3 kp=4 rd=0.05 cgdmin=20p cgdmax=500p cgs=300p "
                      "cjo=200p rb=0.02 tt=10n\n.options plotwinsize=0\n.tran 5n 5u\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    const std::vector<double> t = Column(run.raw, "time"), id = Column(run.raw, "Id(M1)"),
                              ig = Column(run.raw, "Ig(M1)"), is = Column(run.raw, "Is(M1)");
    ASSERT_GT(t.size(), 50u);
    ASSERT_EQ(t.size(), id.size());
    ASSERT_EQ(t.size(), ig.size());
    ASSERT_EQ(t.size(), is.size());
    double peak = 0.0;
    for (size_t k = 0; k < t.size(); k++) {
        // Through turn-on, conduction and turn-off (the off tail's nanoampere currents are
        // left out).
        const double scale = std::max({std::fabs(id[k]), std::fabs(ig[k]), std::fabs(is[k])});
        if (t[k] <= 3.1e-6) {
            EXPECT_NEAR(id[k] + ig[k] + is[k], 0.0, 2e-3 * scale + 1e-10) << t[k];
        }
        if (t[k] > 0.5e-6 && t[k] < 0.9e-6) { EXPECT_NEAR(ig[k], 0.0, 1e-9) << t[k]; }
        peak = std::max(peak, std::fabs(ig[k]));
    }
    EXPECT_GT(peak, 1e-3);
    // On: the load line with the channel's triode law at vgs = 10.
    EXPECT_NEAR(id[std::lower_bound(t.begin(), t.end(), 2.5e-6) - t.begin()], 2.0, 0.1);
}

// A device held off at a fixed drain voltage, its body diode's charge behind rb (and the
// gate-drain charge between internal nodes): nothing moves, so the transient ends with the
// points a circuit of resistors takes, with either integration method. Rounding of the
// internal node voltage once made the charge currents circle from one iteration to the next
// and the steps collapse.
TEST(VdmosBatch, ChargesBehindSeriesResistancesSettle) {
    const std::string models[] = {"cjo=200p rb=0.02", "cjo=200p rb=0.02 tt=10n",
                                  "cgdmax=2n cgdmin=100p rd=0.02 rg=1 cjo=200p rb=0.02 cgs=1n"};
    for (const std::string& model : models) {
        for (const char* method : {"trap", "gear"}) {
            for (const char* vd : {"20", "50", "150"}) {
                const std::string where = model + ", " + method + ", " + vd + " V";
                TempDir dir;
                ASSERT_TRUE(RunsWithin(dir, "rest",
                                       std::string("rest\nm1 d g s pw\nvd d 0 ") + vd +
                                           "\nvg g 0 0\nvs s 0 0\n.model pw vdmos vto=3 kp=4 " +
                                           model + "\n.options method=" + method +
                                           "\n.tran 5n 100n\n.end\n",
                                       60))
                    << where;
                const std::string log = ReadFile(dir.path() / "rest.log");
                const size_t at = log.find("tranpoints = ");
                ASSERT_NE(std::string::npos, at) << where << "\n" << log;
                EXPECT_LT(std::stol(log.substr(at + 13)), 1200) << where;
            }
        }
    }
}

TEST(VdmosBatch, MZeroRemovesTheDevice) {
    DeckRun run("m0", "m zero\nvd d 0 5\nvg g 0 3\nm1 d g 0 pw m=0\nr1 d 0 1k\n"
                      ".model pw vdmos vto=1 kp=2\n.op\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    EXPECT_NE(std::string::npos,
              run.log.find("M1: Setting m to zero removes the MOSFET from the circuit"))
        << run.log;
}

}  // namespace
}  // namespace e2e
