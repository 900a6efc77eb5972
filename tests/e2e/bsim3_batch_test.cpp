// BSIM3 decks in batch runs of the program alone: levels 7, 8 and 49 select the family, the
// "BSIM3 MOSFETS" operating-point table and the terminal currents, and the messages of bad
// input (an unknown parameter, a non-positive oxide, a zero length, a non-positive
// multiplicity), each naming the card.
#include "deck_run.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

std::string Deck(const std::string& body) {
    return "bsim3 deck\n.include " + std::string(CORVENA_FIXTURES) + "/bsim3/cmos180.lib\n" +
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

}  // namespace
