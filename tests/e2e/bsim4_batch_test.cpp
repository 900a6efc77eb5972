// BSIM4 decks in batch runs of the program alone: the "BSIM4 MOSFETS" operating-point table
// and the terminal currents, and the messages of bad input (an unknown parameter, no bin for
// the instance's size, a non-positive oxide, a negative effective length, fewer than one
// finger), each naming the card and losing nothing else.
#include "deck_run.h"
#include "run_program.h"
#include "testpaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string Deck(const std::string& body) {
    return "bsim4 deck\n.include " + std::string(testpaths::Fixtures()) + "/bsim4/cmos65.lib\n" +
           body + ".end\n";
}

TEST(Bsim4Batch, OperatingPointTableAndTerminalCurrents) {
    e2e::DeckRun r("op", Deck("vd d 0 1\nvg g 0 1\nvb b 0 -0.2\n"
                              "m1 d g 0 b nch l=60n w=1u m=3\nm2 d g 0 b pch l=60n w=1u\n"
                              ".options numdgt=15\n.op\n"));
    ASSERT_EQ(0, r.status) << r.log;
    EXPECT_NE(std::string::npos, r.log.find("--- BSIM4 MOSFETS ---")) << r.log;
    for (const char* row : {"Name:", "Model:", "Id:", "Vth:", "Vdsat:", "Gm:", "Gds:", "Gmb ",
                            "Cbd:", "Cbs:"})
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
    }
}

TEST(Bsim4Batch, BadInputEndsInAMessageNamingTheCard) {
    struct Case {
        std::string body;
        int status;  // 0: the run completes
        const char* message;
    } cases[] = {
        {".model nx nmos level=54 bogus=3\nm1 d g 0 0 nx l=1u w=1u\n", 0,
         "* Unrecognized parameter \"bogus\" -- ignored"},
        {"m1 d g 0 0 nch l=30u w=1u\n", 1, "Unable to find definition of model \"nch\""},
        {".model nx nmos level=54 toxe=-1n\nm1 d g 0 0 nx l=1u w=1u\n", 1,
         "Fatal: Toxe = -1e-09 is not positive."},
        {".model nx nmos level=54 toxe=-1n\nm1 d g 0 0 nx l=1u w=1u\n", 1,
         "Fatal error(s) detected during BSIM4.6.1 parameter checking for M1 in model nx"},
        {".model nx nmos level=54 lint=1u\nm1 d g 0 0 nx l=1u w=1u\n", 1,
         "BSIM4: mosfet M1, model nx: Effective channel length <= 0"},
        {".model nx nmos level=54\nm1 d g 0 0 nx l=1u w=1u nf=0.5\n", 1,
         "Fatal: Number of finger = 0.5 is smaller than one."},
    };
    for (const Case& c : cases) {
        e2e::DeckRun r("bad", Deck("vd d 0 1\nvg g 0 1\n" + c.body + ".op\n"));
        EXPECT_EQ(c.status == 0, r.status == 0) << c.body << r.log;
        EXPECT_NE(std::string::npos, r.log.find(c.message)) << c.message << "\n" << r.log;
    }
}

// One transistor with every terminal on its own pulsed source: at every transient point each
// saved terminal current is its source's current, for the plain card and for the options
// that add paths (the mid-gate overlap charge of rgatemod 3, the junction charges of the
// body network, the charge-deficit path of trnqsmod), n- and p-channel. The saved currents
// come from the last load, the sources from the solve after it; reltol = 1e-5 holds that
// Newton step to 1e-5 of each terminal's peak (the raw file's floats to 6e-8 of it).
TEST(Bsim4Batch, TerminalCurrentsAreTheirSourcesCurrents) {
    struct Case {
        const char* label;
        const char* inst;
        const char* model;  // appended to the card the instance bins into
        bool pmos;
    } cases[] = {
        {"plain", "", "", false},
        {"rgatemod 1", "rgatemod=1", "rshg=20", false},
        {"rgatemod 3", "rgatemod=3", "rshg=20", false},
        {"rbodymod 1", "rbodymod=1", "", false},
        {"rbodymod 2", "rbodymod=2", "rbps0=60 rbpd0=60 rbsbx0=200 rbdbx0=200 rbpsl=0.1", false},
        {"trnqsmod 1", "trnqsmod=1", "", false},
        {"p-channel, m=2, rgatemod 3 and rbodymod 1", "m=2 rgatemod=3 rbodymod=1", "rshg=20", true},
        {"p-channel trnqsmod 1", "trnqsmod=1", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        e2e::TempDir lib;
        std::string text = e2e::ReadFile(std::string(testpaths::Fixtures()) + "/bsim4/cmos65.lib");
        text.replace(text.find(c.pmos ? ".model pch.2" : ".model nch.2"), 0,
                     std::string("+ ") + c.model + "\n");
        const std::string path = (lib.path() / "cmos65.lib").string();
        std::ofstream(path) << text;
        const double s = c.pmos ? -1.0 : 1.0;
        auto pulse = [&](double v, const char* rest) {
            return "pulse(0 " + std::to_string(s * v) + " " + rest + ")";
        };
        e2e::DeckRun r("amm", "ammeters\n.include " + path + "\nvd d 0 " +
                                  pulse(1.0, "0.1n 20p 20p 0.3n 1n") + "\nvg g 0 " +
                                  pulse(1.2, "0.2n 30p 30p 0.3n 1n") + "\nvs s 0 " +
                                  pulse(0.2, "0.35n 25p 25p 0.2n 1n") + "\nvb b 0 " +
                                  pulse(-0.3, "0.5n 20p 20p 0.2n 1n") + "\nm1 d g s b " +
                                  (c.pmos ? "pch l=60n w=2u " : "nch l=60n w=1u ") +
                                  "ad=1e-13 as=1e-13 pd=1.2u ps=1.2u " + c.inst +
                                  "\n.options plotwinsize=0 reltol=1e-5\n.tran 1p 1.2n\n.end\n");
        ASSERT_EQ(0, r.status) << r.log;
        for (const char* t : {"d", "g", "s", "b"}) {
            const std::vector<double> i = e2e::Column(r.raw, "I" + std::string(t) + "(M1)"),
                                      a = e2e::Column(r.raw, "I(V" + std::string(t) + ")");
            ASSERT_EQ(i.size(), a.size());
            ASSERT_GT(a.size(), 100u);
            double peak = 0.0;
            for (double x : a) peak = std::max(peak, std::fabs(x));
            EXPECT_GT(peak, 1e-5) << t;
            int bad = 0;
            for (size_t k = 0; k < a.size() && bad < 3; k++)
                if (!(std::fabs(i[k] + a[k]) <= 1e-5 * peak)) {  // the source's current leaves
                    ADD_FAILURE() << "I" << t << " at point " << k << ": " << i[k] << " vs "
                                  << -a[k] << " (peak " << peak << ")";
                    bad++;
                }
        }
    }
}

}  // namespace
