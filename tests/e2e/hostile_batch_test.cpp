// Decks that give the devices no solution or drive them far outside any sensible bias, one
// family after another: each run ends within a bound, and either succeeds with finite values
// in its raw file or fails with the log's "Fatal Error: " line giving the reason.
#include "deck_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace e2e {
namespace {

struct Hostile {
    std::string label;
    std::string deck;
};

void PrintTo(const Hostile& h, std::ostream* os) { *os << h.label; }

std::vector<Hostile> Decks() {
    return {
        {"current into a capacitor without a DC path",
         "i1 0 a 1m\nc1 a 0 1p\n.op\n"},
        {"current forced through a reverse diode",
         "i1 0 a 1\nd1 0 a dm\n.model dm d is=1e-14\n.op\n"},
        {"kilovolt femtosecond step on a bare diode",
         "v1 a 0 pulse(0 1e4 0 1f 1f 1 2)\nd1 a 0 dm\n.model dm d is=1e-14 cjo=1p\n.tran 1n 10n\n"},
        {"bipolar base and collector fed by ideal currents",
         "i1 0 b 1\ni2 0 c 1\nq1 c b 0 qn\n.model qn npn is=1e-16 bf=100\n.op\n"},
        {"bipolar flip-flop without a starting point",
         "vcc vcc 0 5\nr1 vcc c1 1k\nr2 vcc c2 1k\nq1 c1 c2 0 qn\nq2 c2 c1 0 qn\n"
         ".model qn npn is=1e-16 bf=100\n.op\n"},
        {"JFET gate forward from an ideal 50 V source",
         "v1 g 0 50\nvd d 0 5\nj1 d g 0 jn\n.model jn njf vto=-2 beta=1e-3\n.op\n"},
        {"MESFET a kilovolt beyond its knee",
         "vd d 0 1e3\nvg g 0 20\nz1 d g 0 zn\n.model zn nmf vto=-1.5 beta=5 alpha=3 b=0.5 "
         "lambda=5\n.tran 1n 100n\n"},
        {"level 1 gate fed by an ideal current",
         "i1 0 g 1m\nvd d 0 5\nm1 d g 0 0 nm w=10u l=1u\n.model nm nmos level=1 vto=0.7 "
         "kp=60u\n.tran 1n 10n\n"},
        {"level 2 with a hundred volts on its bulk",
         "vd d 0 5\nvg g 0 3\nvb b 0 100\nm1 d g 0 b nm w=10u l=1u\n.model nm nmos level=2 "
         "vto=0.7 kp=60u gamma=50 nsub=1e16 tox=2e-8 vmax=5e4 nfs=1e12\n.op\n"},
        {"level 3 with a runaway mobility",
         "vd d 0 5\nvg g 0 3\nm1 d g 0 0 nm w=10u l=1u\n.model nm nmos level=3 vto=0.7 kp=1e3 "
         "theta=-5 eta=50 vmax=1e9 kappa=50\n.tran 1n 10n\n"},
        {"level 6 drain fed by an ideal current",
         "i1 0 d 1\nvg g 0 5\nm1 d g 0 0 n6 l=5u w=20u\n.model n6 nmos level=6 vto=0.8 kc=2e-4 "
         "nc=1.3 kv=1.5 nv=0.7 lambda=0.03\n.op\n"},
        {"VDMOS pair in positive feedback",
         "vdd vdd 0 10\nr1 vdd d1 10\nr2 vdd d2 10\nm1 d1 d2 0 pw\nm2 d2 d1 0 pw\n"
         ".model pw vdmos vto=1 kp=200 cgdmin=1n cgdmax=5n a=0.7 cgs=2n\n.tran 1n 1u\n"},
        {"BSIM4 drain a kilovolt up",
         "vd d 0 1e3\nvg g 0 1\nm1 d g 0 0 nch l=60n w=1u\n.model nch nmos level=54\n.op\n"},
        {"IGBT with a gigavolt on its collector",
         "vcc c 0 1e9\nvg g 0 15\nz1 c g 0 nig\n.model nig nigbt\n.op\n"},
    };
}

class HostileBatch : public ::testing::TestWithParam<Hostile> {};

// Each deck ends within five minutes. Most rows take well under a second; the gigavolt IGBT
// walks every operating-point strategy to its bound (about 11 s in a release build, over a
// minute in the debug build under the sanitizers). A deck without a bound never ends.
TEST_P(HostileBatch, EndsWithinABoundWithAResultOrAMessage) {
    const Hostile& h = GetParam();
    TempDir dir;
    const int status = StatusWithin(dir, "hostile", h.label + "\n" + h.deck + ".end\n", 300);
    ASSERT_NE(-1, status) << "did not end within 300 s";
    const std::string log = ReadFile(dir.path() / "hostile.log");
    if (status == 0) {
        RawFile raw;
        ASSERT_TRUE(raw.Open((dir.path() / "hostile.raw").string())) << raw.Error();
        for (int k = 0; k < int(raw.NumVariables()); k++) {
            const auto v = raw.Real(k);
            ASSERT_TRUE(v) << raw.Error();
            for (double x : *v) EXPECT_TRUE(std::isfinite(x)) << "column " << k;
        }
    } else {
        EXPECT_EQ(255, status) << log;
        const size_t at = log.find("\nFatal Error: ");
        ASSERT_NE(std::string::npos, at) << log;
        EXPECT_GT(log.find('\n', at + 1), at + 15) << "the message gives a reason:\n" << log;
    }
}

INSTANTIATE_TEST_SUITE_P(Decks, HostileBatch, ::testing::ValuesIn(Decks()),
                         [](const ::testing::TestParamInfo<Hostile>& info) {
                             return TestNameOf(info.param.label);
                         });

}  // namespace
}  // namespace e2e
