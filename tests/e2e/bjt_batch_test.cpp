// Bipolar transistor netlists run in batch mode: the small-signal gain of a common-emitter
// stage, the table's Ft against the AC current gain, noise with and without "noiseless",
// and the messages of bad cards.
#include "deck_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <string>

namespace e2e {
namespace {

constexpr double kVt = 8.617342301212761e-05 * 300.15;
constexpr double kQ = 1.602176462e-19;
constexpr double kBoltz = 1.3806503e-23;

const char* const kStage =
    "vcc vcc 0 10\n"
    "rc vcc c 5k\n"
    "q1 c in 0 qn\n";

// The value of one row of the "Bipolar Transistors" table for the first transistor.
double TableValue(const std::string& log, const std::string& label) {
    const size_t at = log.find("\n" + label);
    EXPECT_NE(std::string::npos, at) << label << "\n" << log;
    if (at == std::string::npos) return 0.0;
    return std::strtod(log.c_str() + at + 1 + label.size(), nullptr);
}

TEST(BjtBatch, CommonEmitterGainIsMinusGmTimesRcParallelRo) {
    const std::string model = ".model qn npn is=1e-15 bf=120 vaf=60 cje=1p cjc=0.5p tf=0.3n\n";
    DeckRun op("op", std::string("ce op\nvb in 0 dc 0.68\n") + kStage + model + ".op\n.end\n");
    ASSERT_EQ(0, op.status) << op.log;
    const double ic = Column(op.raw, "Ic(Q1)").at(0);
    const double vc = Column(op.raw, "V(c)").at(0);
    const double gm = ic / kVt, ro = (60.0 + vc - 0.68) / ic, rl = 5e3 * ro / (5e3 + ro);
    DeckRun ac("ac", std::string("ce ac\nvb in 0 dc 0.68 ac 1\n") + kStage + model +
                         ".ac dec 1 10 1k\n.end\n");
    ASSERT_EQ(0, ac.status) << ac.log;
    const auto v = ComplexColumn(ac.raw, "V(c)");
    ASSERT_FALSE(v.empty());
    for (const auto& g : v) {
        EXPECT_NEAR(1.0, g.real() / (-gm * rl), 0.01);
        EXPECT_NEAR(0.0, g.imag() / (gm * rl), 0.01);
    }
}

TEST(BjtBatch, TableFtAgreesWithTheAcCurrentGainRollOff) {
    // Base fed by a current, collector held at 5 V: beta(f) = Ic/Ib falls as Ft/f above the
    // beta corner.
    const std::string deck = "ib 0 b dc 20u ac 1\nvc c 0 5\nq1 c b 0 qn\n"
                             ".model qn npn is=1e-15 bf=100 cje=2p cjc=0.5p tf=0.2n\n";
    DeckRun op("ftop", "ft op\n" + deck + ".op\n.end\n");
    ASSERT_EQ(0, op.status) << op.log;
    const double ft = TableValue(op.log, "Ft:");
    ASSERT_GT(ft, 1e7);
    // Well above the beta corner (ft / bf) and below ft, where Cbc feeds through.
    const double f = ft / 5.0;
    DeckRun ac("ftac", "ft ac\n" + deck + ".ac lin 1 " + std::to_string(f) + " " +
                           std::to_string(f) + "\n.end\n");
    ASSERT_EQ(0, ac.status) << ac.log;
    const auto ic = ComplexColumn(ac.raw, "Ic(Q1)"), ib = ComplexColumn(ac.raw, "Ib(Q1)");
    ASSERT_EQ(1u, ic.size());
    ASSERT_EQ(1u, ib.size());
    // The table prints three digits.
    EXPECT_NEAR(1.0, f * std::abs(ic[0] / ib[0]) / ft, 0.01);
}

TEST(BjtBatch, NoiseOfTheCollectorAndItsLoad) {
    // Base held by a voltage source: the output noise is the collector shot noise and the
    // load's thermal noise across rc || ro; "noiseless" leaves the load's alone.
    for (const bool noiseless : {false, true}) {
        const std::string model = std::string(".model qn npn is=1e-15 bf=120 vaf=60") +
                                  (noiseless ? " noiseless" : "") + "\n";
        DeckRun op("nop", std::string("noise op\nvb in 0 dc 0.68\n") + kStage + model +
                              ".op\n.end\n");
        ASSERT_EQ(0, op.status) << op.log;
        const double ic = Column(op.raw, "Ic(Q1)").at(0), vc = Column(op.raw, "V(c)").at(0);
        const double ro = (60.0 + vc - 0.68) / ic, rl = 5e3 * ro / (5e3 + ro);
        DeckRun run("noise", std::string("noise\nvb in 0 dc 0.68 ac 1\n") + kStage + model +
                                 ".noise V(c) vb dec 1 100 10k\n.end\n");
        ASSERT_EQ(0, run.status) << run.log;
        const std::vector<double> onoise = Column(run.raw, "V(onoise)");
        ASSERT_FALSE(onoise.empty());
        const double T = 300.15;
        const double density = (4.0 * kBoltz * T / 5e3 + (noiseless ? 0.0 : 2.0 * kQ * ic));
        for (double n : onoise) EXPECT_NEAR(1.0, n / (std::sqrt(density) * rl), 0.01) << noiseless;
        EXPECT_EQ(noiseless, !run.raw.Real("V(q1.sic)").has_value()) << noiseless;
    }
}

TEST(BjtBatch, BadCardsStopWithTheirMessageOrRunWithAWarning) {
    const struct {
        const char* body;
        int status;
        const char* message;
    } cases[] = {
        {"q1 c b 0 qn\n.model qn npn bf=0\n", 255, "BJT qn: BF must be positive definate."},
        {"q1 c b 0 qn\n.model qn npn bf=-3\n", 255, "BJT qn: BF must be positive definate."},
        {"q1 c b 0 qn\n.model qn npn br=0\n", 255, "BJT qn: BR must be positive definate."},
        {"q1 c b 0 qn\n.model qn npn nf=0\n", 255, "emission coefficients nf, nr, ne, nc"},
        {"q1 c b 0 qn\n.model qn npn is=-1e-15\n", 255, "saturation currents is=-1e-15"},
        {"q1 c b 0 qn\n.model qn npn is=0\n", 255, "saturation currents is=0"},
        {"q1 c b 0 qn 0\n.model qn npn\n", 255, "Q1: area=0 must be positive"},
        {"q1 c b 0 qn area=0\n.model qn npn\n", 255, "Q1: area=0 must be positive"},
        {"q1 c b 0 qn\n.model qn npn vaf=-10\n", 0, ""},
        {"q1 c b 0 qn\n.model qn npn rb=10 rbm=100\n", 0,
         "BJT model qn: RBM=100 is larger than RB=10, limited to RB"},
        {"q1 c b 0 qn\n.model qn npn fc=1 cje=1p\n", 0,
         "BJT model qn, parameter Fc limited to 0.9999"},
        // Three nodes where the model has a substrate: the substrate is ground.
        {"q1 c b 0 qn\n.model qn npn cjs=1p iss=1e-16\n", 0, ""},
    };
    for (const auto& c : cases) {
        DeckRun run("bad", std::string("bad bjt\nvcc vcc 0 5\nrc vcc c 1k\nvb b 0 0.7\n") + c.body +
                               ".op\n.end\n");
        EXPECT_EQ(c.status, run.status) << c.body << run.log;
        if (*c.message) {
            EXPECT_NE(std::string::npos, run.log.find(c.message)) << c.body << run.log;
        }
        EXPECT_EQ(std::string::npos, run.log.find("nan")) << c.body << run.log;
    }
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

TEST(BjtBatch, SubstratePnpCurrentsSumToZeroInATransient) {
    // A saturating switch whose parasitic PNP conducts into the substrate: the four terminal
    // currents cancel at every time point.
    DeckRun run("pnp",
                "substrate pnp\nvcc vcc 0 5\nvs s 0 -1\nrc vcc c 2k\n"
                "vin in 0 pulse(0 2 0 10n 10n 200n 400n)\nrb in b 2k\n"
                "q1 c b 0 s qn\n"
                ".model qn npn is=1e-15 bf=80 cje=1p cjc=1p cjs=2p tf=0.2n tr=5n rb=20 rc=10 "
                "p_is=1e-16 p_bf=5 p_renode=1\n"
                ".tran 1n 800n\n.end\n");
    ASSERT_EQ(0, run.status) << run.log;
    const auto ic = Column(run.raw, "Ic(Q1)"), ib = Column(run.raw, "Ib(Q1)"),
               ie = Column(run.raw, "Ie(Q1)"), is = Column(run.raw, "Is(Q1)");
    ASSERT_FALSE(ic.empty());
    ASSERT_EQ(ic.size(), is.size());
    double most = 0.0, scale = 0.0;
    for (size_t k = 0; k < ic.size(); k++) {
        most = std::max(most, std::fabs(ic[k] + ib[k] + ie[k] + is[k]));
        scale = std::max({scale, std::fabs(ic[k]), std::fabs(ib[k]), std::fabs(is[k])});
    }
    EXPECT_GT(scale, 1e-4);
    // The currents are those of the converged solution: within the run's tolerances.
    EXPECT_LT(most, 1e-6 * scale + 1e-9) << most;
}

}  // namespace
}  // namespace e2e
