// BSIM4 decks in batch runs of the program alone: the "BSIM4 MOSFETS" operating-point table
// and the terminal currents, and the messages of bad input (an unknown parameter, no bin for
// the instance's size, a non-positive oxide, a negative effective length, fewer than one
// finger), each naming the card and losing nothing else.
#include "deck_run.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

std::string Deck(const std::string& body) {
    return "bsim4 deck\n.include " + std::string(CORVENA_FIXTURES) + "/bsim4/cmos65.lib\n" +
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

}  // namespace
