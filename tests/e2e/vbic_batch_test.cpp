// VBIC netlists run in batch mode: the reported terminal currents against ammeters and
// Kirchhoff's law at every transient point, the temperature direction, the complex terminal
// currents of an AC run, hostile sweeps over +-50 V, and the messages of bad cards.
#include "deck_run.h"
#include "vbic_netlists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <string>

namespace e2e {
namespace {

// One transistor with an ammeter (a 0 V source) in every terminal lead, the base driven by
// `drive`.
std::string Metered(const std::string& model, const std::string& drive) {
    return "vcc vcc 0 3\nvc vcc c 0\nvdrive bb 0 " + drive +
           "\nrdrive bb b0 1k\nvb b0 b 0\nve e 0 0\nvsub ss 0 -1\nvs ss s 0\n"
           "q1 c b e s qv\n" + model;
}

TEST(VbicBatch, TerminalCurrentsMatchTheAmmetersAndSumToZeroInATransient) {
    // With the epi charge, whose charge current has a branch of its own (the ammeter table
    // adds the overlap capacitances at tightened tolerances).
    std::string model = VbicModel("qv", "npn");
    for (const char* drop : {" kfn=1e-12"}) model.erase(model.find(drop), std::strlen(drop));
    DeckRun run("tran", "vbic metered transient\n" +
                            Metered(model, "pulse(0 1.5 1n 2n 2n 20n 50n)") +
                            ".tran 0.2n 100n\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    const auto ic = Column(run.raw, "Ic(Q1)"), ib = Column(run.raw, "Ib(Q1)"),
               ie = Column(run.raw, "Ie(Q1)"), is = Column(run.raw, "Is(Q1)");
    const auto ac = Column(run.raw, "I(Vc)"), ae = Column(run.raw, "I(Ve)"),
               as = Column(run.raw, "I(Vs)");
    ASSERT_FALSE(ic.empty());
    ASSERT_EQ(ic.size(), ac.size());
    double peak = 0.0;
    for (double x : ic) peak = std::max(peak, std::fabs(x));
    ASSERT_GT(peak, 1e-4);
    // The raw file keeps a transient's columns to about 1e-6 of their range (the exact sum
    // is checked on the device bench); the four reported currents sum to zero within that,
    // and agree with the ammeters, which see the converged solution while the reported
    // currents are those of the last load, to the Newton tolerance (reltol 1e-3).
    const double floor = 1e-6 * peak;
    for (size_t k = 0; k < ic.size(); k++) {
        EXPECT_NEAR(0.0, ic[k] + ib[k] + ie[k] + is[k], floor) << k;
        EXPECT_NEAR(ac[k], ic[k], 1e-3 * std::fabs(ic[k]) + floor) << "collector " << k;
        EXPECT_NEAR(-ae[k], ie[k], 1e-3 * std::fabs(ie[k]) + floor) << "emitter " << k;
        EXPECT_NEAR(as[k], is[k], 1e-3 * std::fabs(is[k]) + floor) << "substrate " << k;
    }
}

TEST(VbicBatch, CollectorCurrentRisesWithTemperature) {
    double last = 0.0;
    for (const char* temp : {"0", "27", "85"}) {
        DeckRun op("t", std::string("vbic temperature\nvb b 0 0.6\nvc c 0 2\nq1 c b 0 qv\n") +
                            VbicModel("qv", "npn") + ".options temp=" + temp + "\n.op\n.end\n");
        ASSERT_EQ(0, op.status) << op.log;
        const double ic = Column(op.raw, "Ic(Q1)").at(0);
        EXPECT_GT(ic, 2.0 * last) << temp;
        last = ic;
    }
}

TEST(VbicBatch, ComplexTerminalCurrentsOfAnAcRun) {
    // Without rcx, rbx and re on the card an AC run measures the currents across 1 mohm;
    // "noachack" leaves the resistances out and the currents zero.
    const std::string deck = "vb b 0 dc 0.7 ac 1m\nvc c 0 2\nq1 c b 0 qv\n"
                             ".model qv npn level=9 is=1e-16 cje=1e-13 cjc=5e-14 tf=1e-11\n";
    for (bool hack : {false, true}) {
        DeckRun ac("ac", "vbic ac currents\n" + deck + (hack ? ".options noachack\n" : "") +
                             ".ac dec 1 1meg 1g\n.end\n");
        ASSERT_EQ(0, ac.status) << ac.log;
        const auto ic = ComplexColumn(ac.raw, "Ic(Q1)"), ib = ComplexColumn(ac.raw, "Ib(Q1)"),
                   ie = ComplexColumn(ac.raw, "Ie(Q1)"), is = ComplexColumn(ac.raw, "Is(Q1)");
        ASSERT_FALSE(ic.empty());
        for (size_t k = 0; k < ic.size(); k++) {
            EXPECT_NEAR(0.0, std::abs(ic[k] + ib[k] + ie[k] + is[k]), 1e-12 * std::abs(ic[k]) + 1e-30);
            if (hack) {
                EXPECT_EQ(0.0, std::abs(ic[k]));
            } else {
                // gm of the 0.7 V bias times the 1 mV drive.
                EXPECT_GT(std::abs(ic[k]), 1e-6) << k;
            }
        }
    }
}

TEST(VbicBatch, HostileSweepsStayFiniteAndEnd) {
    const std::string deck = "vb b 0 0\nvc c 0 0\nvs s 0 0\nve e 0 0\nq1 c b e s qv\n" +
                             VbicModel("qv", "npn") + VbicModel("qp", "pnp") +
                             "q2 c b e s qp\n";
    for (const char* source : {"vb", "vc", "vs", "ve"}) {
        TempDir dir;
        const std::string text = "vbic hostile\n" + deck + ".dc " + source +
                                 " -50 50 0.5\n.end\n";
        ASSERT_TRUE(RunsWithin(dir, "h", text, 120)) << source << "\n"
                                                     << ReadFile(dir.path() / "h.log");
        RawFile raw;
        ASSERT_TRUE(raw.Open((dir.path() / "h.raw").string()));
        for (const char* name : {"Ic(Q1)", "Ib(Q1)", "Is(Q1)", "Ic(Q2)", "Ie(Q2)"})
            for (double x : Column(raw, name)) ASSERT_TRUE(std::isfinite(x)) << source << " " << name;
    }
    // A transient that swings every terminal over +-50 V from its first point on: the
    // operating point starts in deep breakdown, whose junction conductances stop at gmax.
    TempDir dir;
    const std::string tran = "vbic hostile transient\nvb b 0 pulse(-50 50 0 1n 1n 5n 10n)\n"
                             "vc c 0 pulse(50 -50 0 2n 2n 7n 14n)\nvs s 0 sin(0 50 100meg)\n"
                             "ve e 0 0\nq1 c b e s qv\nq2 b c e s qp\n" +
                             VbicModel("qv", "npn") + VbicModel("qp", "pnp") +
                             ".tran 0.1n 50n\n.end\n";
    ASSERT_TRUE(RunsWithin(dir, "t", tran, 120)) << ReadFile(dir.path() / "t.log");
    RawFile raw;
    ASSERT_TRUE(raw.Open((dir.path() / "t.raw").string()));
    for (const char* name : {"Ic(Q1)", "Ib(Q1)", "Is(Q1)", "Ie(Q2)"}) {
        const auto column = Column(raw, name);
        ASSERT_FALSE(column.empty()) << name;
        for (double x : column) ASSERT_TRUE(std::isfinite(x)) << name;
    }
}

TEST(VbicBatch, BadCardsStopNamingTheModelOrInstance) {
    const struct {
        const char* card;
        const char* message;
    } cases[] = {
        {".model qv npn level=9 nf=0", "VBIC model qv"},
        {".model qv npn level=9 pe=-0.5 cje=1p", "VBIC model qv"},
        {".model qv npn level=9 is=1e-16\nq2 c b 0 qv area=-1", "Q2: area=-1 must be positive"},
        {".model qv npn level=504 is=1e-16\nq2 c b 0 qv",
         "Mextram (bipolar model level 504) devices are not available in this version of the "
         "simulator"},
    };
    for (const auto& c : cases) {
        DeckRun run("bad", std::string("vbic bad card\nvb b 0 0.7\nvc c 0 2\nq1 c b 0 qv\n") +
                               c.card + "\n.op\n.end\n");
        EXPECT_EQ(255, run.status) << c.card;
        EXPECT_NE(std::string::npos, run.log.find(c.message)) << c.card << "\n" << run.log;
    }
}


TEST(VbicBatch, NoiseSourcesOfTwoInstancesAndTheirTotals) {
    // Without rs on the card its source is 0 although the load uses the default 0.1 ohm;
    // with kfn 0 the flicker sources are 0; each instance's total is the sum of its 13.
    DeckRun run("noise", "two vbic noise\nvcc vcc 0 5\nvin in 0 dc 0.7 ac 1\n"
                         "rc1 vcc c1 2k\nrc2 vcc c2 2k\nq1 c1 in 0 qv\nq2 c2 in 0 qv\n"
                         ".model qv npn level=9 is=1e-16 rbx=20 rbi=30 rcx=10 re=1 cje=1e-13\n"
                         ".noise v(c1) vin dec 1 1k 1meg\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    const char* const kSuffixes[] = {".rc",  ".rci", ".rb",   ".rbi",      ".re",
                                     ".rbp", ".ic",  ".ib",   ".ibep",     ".1overfbe",
                                     ".1overfbep", ".rs", ".iccp"};
    for (const char* q : {"q1", "q2"}) {
        const auto total = Column(run.raw, std::string("V(") + q + ")");
        ASSERT_FALSE(total.empty()) << q;
        std::vector<double> sum(total.size(), 0.0);
        for (const char* suffix : kSuffixes) {
            const auto v = Column(run.raw, std::string("V(") + q + suffix + ")");
            ASSERT_EQ(total.size(), v.size()) << q << suffix;
            for (size_t k = 0; k < v.size(); k++) sum[k] += v[k] * v[k];
            const std::string s = suffix;
            if (s == ".rs" || s.find("overf") != std::string::npos || s == ".iccp") {
                for (double x : v) EXPECT_EQ(0.0, x) << q << suffix;
            }
        }
        // The raw file keeps the densities in single precision.
        for (size_t k = 0; k < total.size(); k++)
            EXPECT_NEAR(total[k] * total[k], sum[k], 1e-6 * sum[k]) << q << " at " << k;
    }
    // q1's collector resistance reaches the output; q2's, behind its own load, does not.
    EXPECT_GT(Column(run.raw, "V(q1.rc)").at(0), 0.0);
    EXPECT_EQ(0.0, Column(run.raw, "V(q2.rc)").at(0));
}

}  // namespace
}  // namespace e2e
