// BSIM3 decks in batch runs of the program alone: levels 7, 8 and 49 select the family, the
// "BSIM3 MOSFETS" operating-point table and the terminal currents, and the messages of bad
// input (an unknown parameter, a non-positive oxide, a zero length, a non-positive
// multiplicity), each naming the card.
#include "deck_run.h"
#include "run_program.h"
#include "testpaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

std::string Deck(const std::string& body) {
    return "bsim3 deck\n.include " + std::string(testpaths::Fixtures()) + "/bsim3/cmos180.lib\n" +
           body + ".end\n";
}

TEST(Bsim3Batch, OperatingPointTableAndTerminalCurrents) {
    e2e::DeckRun r("op", Deck("vd d 0 1.5\nvg g 0 1.2\nvb b 0 -0.3\n"
                              "m1 d g 0 b nch l=0.18u w=2u m=3 nrd=1 nrs=1\n"
                              "m2 d g 0 b pch l=0.18u w=4u\n"
                              ".options numdgt=15\n.op\n"));
    ASSERT_EQ(0, r.status) << r.log;
    EXPECT_NE(std::string::npos, r.log.find("--- BSIM3 MOSFETS ---")) << r.log;
    for (const char* row : {"Name:   ", "Model:  ", "Id:     ", "Vth:    ", "Gmb     ",
                            "Cgbov:  ", "dQgdVgb:", "dQbdVsb:"})
        EXPECT_NE(std::string::npos, r.log.find(std::string("\n") + row)) << row;
    ASSERT_TRUE(r.opened);
    for (const char* m : {"M1", "M2"}) {
        const std::string n(m);
        double sum = 0.0, scale = 0.0;
        for (const char* t : {"Id", "Ig", "Ib", "Is"}) {
            const auto v = r.raw.Real(std::string(t) + "(" + n + ")");
            ASSERT_TRUE(v) << t << "(" << n << ")";
            sum += v->front();
            scale = std::max(scale, std::fabs(v->front()));
        }
        EXPECT_NEAR(0.0, sum, 1e-12 * scale) << m;
        EXPECT_GT(scale, 1e-6) << m;
    }
}

// The three levels of the family are one model: the same card gives the same current.
TEST(Bsim3Batch, LevelsSevenEightAndFortyNineAreTheSameModel) {
    double first = 0.0;
    for (const char* level : {"7", "8", "49"}) {
        e2e::DeckRun r("lv", "levels\n.model nx nmos level=" + std::string(level) +
                                 " tox=4n vth0=0.4\nvd d 0 1\nvg g 0 1\nm1 d g 0 0 nx l=1u w=1u\n"
                                 ".options numdgt=15\n.op\n.end\n");
        ASSERT_EQ(0, r.status) << r.log;
        ASSERT_TRUE(r.opened);
        const auto id = r.raw.Real("Id(M1)");
        ASSERT_TRUE(id);
        EXPECT_NE(std::string::npos, r.log.find("--- BSIM3 MOSFETS ---")) << level;
        if (first == 0.0) first = id->front();
        EXPECT_EQ(first, id->front()) << level;
    }
    EXPECT_GT(first, 1e-5);
}

TEST(Bsim3Batch, BadInputEndsInAMessageNamingTheCard) {
    struct Case {
        std::string body;
        int status;  // 0: the run completes
        const char* message;
    } cases[] = {
        {".model nx nmos level=49 bogus=3\nm1 d g 0 0 nx l=1u w=1u\n", 0,
         "* Unrecognized parameter \"bogus\" -- ignored"},
        {".model nx nmos level=49 acm=2 tox=4n\nm1 d g 0 0 nx l=1u w=1u\n", 0,
         "Ignoring BSIM parameter ACM"},
        {".model nx nmos level=49 tox=-1n\nm1 d g 0 0 nx l=1u w=1u\n", 1,
         "Fatal: Tox = -1e-09 is not positive."},
        {".model nx nmos level=49 tox=-1n\nm1 d g 0 0 nx l=1u w=1u\n", 1,
         "Fatal error(s) detected during BSIM3V3.2 parameter checking for M1 in model nx"},
        {".model nx nmos level=49\nm1 d g 0 0 nx l=0 w=1u\n", 1,
         "BSIM3: mosfet M1, model nx: Effective channel length <= 0"},
        {".model nx nmos level=49\nm1 d g 0 0 nx l=1u w=-1u\n", 1,
         "BSIM3: mosfet M1, model nx: Effective channel width <= 0"},
        {".model nx nmos level=49\nm1 d g 0 0 nx l=1u w=1u m=0\n", 1,
         "M1: m=0 mfactor must be positive definite."},
        {".model nx nmos level=49 version=3.2.4 paramchk=1 a2=2\nm1 d g 0 0 nx l=1u w=1u\n", 0,
         "Warning: A2 = 2 is larger than 1. Setting A2 1 and A1 to 0."},
    };
    for (const Case& c : cases) {
        e2e::DeckRun r("bad", "bsim3 bad\nvd d 0 1\nvg g 0 1\n" + c.body + ".op\n.end\n");
        EXPECT_EQ(c.status == 0, r.status == 0) << c.body << r.log;
        EXPECT_NE(std::string::npos, r.log.find(c.message)) << c.message << "\n" << r.log;
    }
}

// The small-signal values of an AC run against the large-signal runs at the same bias: the
// drain's response to the gate (gm) and to the drain (gds) against central differences of a
// .dc sweep, and the gate capacitance against the gate current of a slow linear gate ramp
// (I = Cgg dV/dt). The sweep's step of 1 mV leaves the curvature's error, some 1e-6 of gm;
// the ramp's 1 ps steps (trapezoidal) some 1e-5 of Cgg, from the change of Cgg over a step.
TEST(Bsim3Batch, SmallSignalValuesAreTheDerivativesOfTheLargeSignalOnes) {
    const std::string device = "m1 d g 0 b nch l=0.18u w=2u ad=1e-12 as=1e-12 pd=3u ps=3u\n";
    const std::string bias = "vb b 0 -0.2\n";
    for (const char* capmod : {"0", "1", "2", "3"}) {
        SCOPED_TRACE(std::string("capmod ") + capmod);
        const std::string card =
            ".model nch nmos level=49 tox=4.1e-9 nch=2.35e17 vth0=0.37 u0=262 rdsw=105 capmod=" +
            std::string(capmod) + " xpart=0.4 cgdo=7.9e-10 cgso=7.9e-10 cj=9.6e-4\n";
        auto run = [&](const std::string& sources, const std::string& analysis) {
            auto r = std::make_unique<e2e::DeckRun>(
                "ss", "ss\n" + card + bias + sources + device + analysis + ".options numdgt=15\n.end\n");
            EXPECT_EQ(0, r->status) << r->log;
            return r;
        };
        const double f = 1e3, w = 2 * M_PI * f;
        auto ac = run("vd d 0 dc 1.2\nvg g 0 dc 0.9 ac 1\n", ".ac lin 1 1k 1k\n");
        auto acd = run("vd d 0 dc 1.2 ac 1\nvg g 0 dc 0.9\n", ".ac lin 1 1k 1k\n");
        auto dcg = run("vd d 0 dc 1.2\nvg g 0 dc 0.9\n", ".dc vg 0.899 0.901 0.001\n");
        auto dcd = run("vd d 0 dc 1.2\nvg g 0 dc 0.9\n", ".dc vd 1.199 1.201 0.001\n");
        auto tr = run("vd d 0 dc 1.2\nvg g 0 pwl(0 0.8 200n 1.0)\n", ".tran 1p 100n 0 1p\n");
        if (::testing::Test::HasFailure()) return;
        const auto idg = e2e::ComplexColumn(ac->raw, "I(Vd)");
        const auto idd = e2e::ComplexColumn(acd->raw, "I(Vd)");
        const auto igg = e2e::ComplexColumn(ac->raw, "I(Vg)");
        const auto sg = e2e::Column(dcg->raw, "I(Vd)");
        const auto sd = e2e::Column(dcd->raw, "I(Vd)");
        ASSERT_EQ(1u, idg.size());
        ASSERT_EQ(3u, sg.size());
        ASSERT_EQ(3u, sd.size());
        const double gm = (sg[2] - sg[0]) / 2e-3, gds = (sd[2] - sd[0]) / 2e-3;
        EXPECT_NEAR(idg[0].real(), gm, 1e-5 * std::fabs(gm));
        EXPECT_NEAR(idd[0].real(), gds, 1e-5 * std::fabs(gds));
        // The ramp passes 0.9 V at 100 ns, the last point.
        const auto ig = e2e::Column(tr->raw, "I(Vg)");
        ASSERT_FALSE(ig.empty());
        const double cgg = igg[0].imag() / w, slope = 0.2 / 200e-9;
        EXPECT_NEAR(ig.back(), cgg * slope, 1e-4 * std::fabs(cgg * slope));
        EXPECT_GT(std::fabs(cgg), 1e-15);
    }
}

}  // namespace
