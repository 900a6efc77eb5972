// The MOSFET families (levels 1, 2, 3 and 6, the vertical power MOSFET and BSIM4) in both
// simulators: sweeps, AC, noise and transients give the same plots within the tolerances
// below, the logs agree line for line but where the extended build names a model in display
// form, and an ill-conditioned drain shows the extended build's digits against the closed form.
#include "twin_harness.h"

#include "testpaths.h"

#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace twintest;

namespace {

// Tolerances. A converged Newton iterate of either build is within its tolerance of the
// solution; the sweeps stop where the last correction is within reltol, which leaves a few
// 1e-10 of the voltage (the square of the previous step's error) that the builds do not
// share: 1e-9 of the column's range, and 1e-9 relative, still far below a wrong stamp or a
// different region of operation (these move results in the 4th digit). AC and noise solve
// at the operating point: the same 1e-9 carried through linear systems. The transients take
// the same time points, and their values carry each build's rounding through the
// integration history and the Newton tolerance of every step: 1e-6 of the range, as the
// other families' transients. The bulk and gate currents of the inverters are charge
// currents, C dv / h: a node-voltage residue of 1e-9 V on 50 fF over a 0.2 ns step is
// 2.5e-10 A whatever the column's range, so these transients allow 5e-10 on every value
// (far below 1e-6 of the 5 V range of the voltages).
#define MOS1_CARDS                                                                            \
    ".model n1 nmos level=1 vto=0.7 kp=60u gamma=0.5 phi=0.7 lambda=0.03 tox=2e-8 rd=20 "      \
    "rs=10 cgso=3e-10 cgdo=3e-10 cgbo=2e-10 cj=3e-4 cjsw=2e-10 is=1e-14 kf=1e-25 af=1\n"       \
    ".model p1 pmos level=1 vto=-0.8 kp=25u gamma=0.4 phi=0.7 lambda=0.05 tox=2e-8 rd=30 "     \
    "rs=15 cgso=3e-10 cgdo=3e-10 cj=3e-4 cjsw=2e-10\n"
#define MOS2_CARDS                                                                            \
    ".model n1 nmos level=2 vto=0.7 kp=60u gamma=0.5 tox=2e-8 nsub=1e16 xj=0.3u nfs=1e11 "     \
    "vmax=5e4 rd=20 rs=10 cgso=3e-10 cgdo=3e-10 cj=3e-4 cjsw=2e-10 kf=1e-25\n"                 \
    ".model p1 pmos level=2 vto=-0.8 kp=25u gamma=0.4 tox=2e-8 nsub=2e16 xj=0.3u vmax=4e4 "     \
    "cgso=3e-10 cgdo=3e-10 cj=3e-4\n"
#define MOS3_CARDS                                                                            \
    ".model n1 nmos level=3 vto=0.7 kp=60u gamma=0.5 phi=0.7 tox=2.5e-8 nsub=1e16 nfs=1e11 "     \
    "vmax=1.5e5 xj=0.3u theta=0.05 eta=0.5 kappa=0.3 delta=0.5 rd=20 rs=10 cgso=3e-10 "        \
    "cgdo=3e-10 cj=3e-4 cjsw=2e-10 mj=0.45 kf=1e-25\n"                                         \
    ".model p1 pmos level=3 vto=-0.8 kp=25u gamma=0.4 phi=0.7 tox=2.5e-8 nsub=2e16 vmax=1e5 "     \
    "xj=0.3u theta=0.06 eta=0.3 kappa=0.2 cgso=3e-10 cgdo=3e-10 cj=3e-4\n"
#define MOS6_CARDS                                                                            \
    ".model n1 nmos level=6 vto=0.8 kc=2e-4 nc=1.3 kv=1.5 nv=0.7 lambda=0.03 gamma=0.45 "      \
    "phi=0.65 tox=2e-8 cgso=3e-10 cgdo=3e-10 cj=3e-4 rd=10 rs=5\n"                             \
    ".model p1 pmos level=6 vto=-0.8 kc=8e-5 nc=1.3 kv=1.5 nv=0.7 lambda=0.04 gamma=0.4 "      \
    "phi=0.65 tox=2e-8 cgso=3e-10 cgdo=3e-10 cj=3e-4\n"
// An inverter of each level with a load capacitance, and a resistor-loaded amplifier.
#define INVERTER "mn out in 0 0 n1 w=10u l=2u ad=20p as=20p pd=24u ps=24u\n"                  \
                 "mp out in vdd vdd p1 w=30u l=2u ad=60p as=60p pd=64u ps=64u\ncl out 0 50f\n"
#define AMPLIFIER "vdd vdd 0 5\nvin in 0 dc 1.2 ac 1\nrl vdd out 20k\n"                       \
                  "m1 out in 0 0 n1 w=10u l=2u ad=20p as=20p pd=24u ps=24u\ncl out 0 100f\n"
#define MOS_LARGE_SIGNAL(name, cards, tranTol)                                               \
    {name " transfer", "* inverter\nvdd vdd 0 5\nvin in 0 0\n" INVERTER cards                 \
                       ".dc vin 0 5 0.1\n.end\n", 1e-9, 1e-9},                                 \
    {name " output family", "* family\nvd d 0 0\nvg g 0 0\nvb b 0 -1\n"                       \
                            "m1 d g 0 b n1 w=10u l=2u ad=20p as=20p pd=24u ps=24u\n" cards    \
                            ".dc vd 0 5 0.25 vg 1 4 1\n.end\n", 1e-9, 1e-9},                   \
    {name " transient", "* switch\nvdd vdd 0 5\nvin in 0 pulse(0 5 1n 2n 2n 20n 50n)\n"       \
                        INVERTER cards ".tran 0.2n 100n\n.end\n", tranTol, tranTol, false,     \
     5e-10}
#define MOS_FAMILY(name, cards, tranTol)                                                      \
    MOS_LARGE_SIGNAL(name, cards, tranTol),                                                   \
    {name " AC", "* amp\n" AMPLIFIER cards ".ac dec 5 1k 10g\n.end\n", 1e-9, 1e-9},           \
    {name " noise", "* amp noise\n" AMPLIFIER cards ".noise v(out) vin dec 5 10 1g\n.end\n",   \
     1e-9, 1e-9}

#define VDMOS_CARD                                                                            \
    ".model pw vdmos vto=1 kp=2 lambda=0.02 rd=0.1 rs=0.05 rg=2 cgdmin=1n cgdmax=5n a=0.7 "    \
    "cgs=2n cjo=1n is=1e-12 bv=50 ibv=1e-6 nbv=2 ksubthres=0.1\n"
// The fixtures folder is known when the test runs: WithFixtures puts it in place of "$FIXTURES".
#define BSIM4_LIB ".include $FIXTURES/bsim4/cmos65.lib\n"
#define BSIM4_INVERTER "mp out in vdd vdd pch l=60n w=2u\nmn out in 0 0 nch l=60n w=1u\n"

std::string WithFixtures(std::string deck) {
    const std::string mark = "$FIXTURES", dir = testpaths::Fixtures();
    for (size_t at = deck.find(mark); at != std::string::npos;
         at = deck.find(mark, at + dir.size()))
        deck.replace(at, mark.size(), dir);
    return deck;
}

const Case kCases[] = {
    MOS_FAMILY("level 1", MOS1_CARDS, 1e-6),
    // The level-2 inverter's time points differ between the builds by up to 5.4e-15 s (the
    // step control's rounding, 5e-8 of the run): on the input's 2.5e9 V/s edge that moves a
    // value at the same point by 9e-7 of its range, and the currents, switching some four
    // times faster, by 4e-6: 1e-5 of the range.
    MOS_FAMILY("level 2", MOS2_CARDS, 1e-5),
    MOS_FAMILY("level 3", MOS3_CARDS, 1e-6),
    MOS_LARGE_SIGNAL("level 6", MOS6_CARDS, 1e-6),  // the family has no small-signal model
    {"VDMOS output family",
     "* vdmos\nvd d 0 0\nvg g 0 0\nm1 d g 0 pw\n" VDMOS_CARD
     ".dc vd -0.8 10 0.2 vg 0.5 4 0.5\n.end\n",
     1e-9, 1e-9},
    {"VDMOS AC",
     "* vdmos amp\nvdd vdd 0 24\nvin in 0 dc 1.8 ac 1\nrl vdd d 50\nrg in g 100\n"
     "m1 d g 0 pw\n" VDMOS_CARD ".ac dec 5 1k 100meg\n.end\n",
     1e-9, 1e-9},
    {"VDMOS switching",
     "* vdmos switch\nvdd vdd 0 24\nvin in 0 pulse(0 10 100u 20u 20u 1m 2m)\nrl vdd d 10\n"
     "rg in g 10\nm1 d g 0 pw\n" VDMOS_CARD ".tran 5u 4m\n.end\n",
     // The gate current's tail after an edge is the difference of the gate charges' currents,
     // which each build carries from its own last Newton correction at each accepted point:
     // the builds part there by up to 4e-8 A, as the deck's run parts from a run a thousand
     // times tighter (5e-8 A) on a column whose peak is 0.02 A.
     1e-6, 1e-6, true, 1e-7},
    {"BSIM4 output family",
     "* bsim4\n" BSIM4_LIB "vd d 0 0\nvg g 0 0\nvb b 0 -0.2\nm1 d g 0 b nch l=60n w=1u\n"
     ".dc vd 0 1.2 0.1 vg 0.3 1.2 0.3\n.end\n",
     1e-9, 1e-9},
    {"BSIM4 inverter transfer",
     "* bsim4 inverter\n" BSIM4_LIB "vdd vdd 0 1.2\nvin in 0 0\n" BSIM4_INVERTER
     ".dc vin 0 1.2 0.05\n.end\n",
     1e-9, 1e-9},
    {"BSIM4 AC",
     "* bsim4 amp\n" BSIM4_LIB "vdd vdd 0 1.2\nvin in 0 dc 0.6 ac 1\nrl vdd out 5k\n"
     "m1 out in 0 0 nch l=60n w=1u\ncl out 0 10f\n.ac dec 5 1k 10g\n.end\n",
     1e-9, 1e-9},
    {"BSIM4 noise",
     "* bsim4 noise\n" BSIM4_LIB "vdd vdd 0 1.2\nvin in 0 dc 0.6 ac 1\nrl vdd out 5k\n"
     "m1 out in 0 0 nch l=60n w=1u\ncl out 0 10f\n.noise v(out) vin dec 5 1k 10g\n.end\n",
     1e-9, 1e-9},
    {"BSIM4 inverter transient",
     "* bsim4 tran\n" BSIM4_LIB "vdd vdd 0 1.2\nvin in 0 pulse(0 1.2 100p 50p 50p 400p 1n)\n"
     BSIM4_INVERTER "cl out 0 5f\n.tran 1p 1.5n\n.end\n",
     1e-6, 1e-6},
};

TEST_F(TwinTest, MosFamiliesWriteTheSamePlots) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::vector<Plot> normal = Run(WithFixtures(c.netlist), false);
        const std::vector<Plot> extended = Run(WithFixtures(c.netlist), true);
        ExpectSamePlots(normal, extended, c);
    }
}

// The log up to its statistics (which name the solver and count its iterations).
std::vector<std::string> LogLines(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line) && line.rfind("Date:", 0) != 0;)
        lines.push_back(line);
    return lines;
}

// Each family's operating point with its notes, the "MOSFET Transistors" (or its own) table
// and the solution, and its fatal errors: the same lines in both builds, but that the
// extended level-6 temperature step names its model in display form.
TEST_F(TwinTest, MosFamiliesLogTheSameLines) {
    struct LogCase {
        const char* what;
        std::string deck;
        int status;
        const char* normalLine;    // a line of the double build's log
        const char* extendedLine;  // in its place in the extended build's (null: the same)
    };
    // Widths away from the 10 um of the level-1 width note: a card's 10u is not the double
    // 1e-5 in the extended build (see the deltas table).
    const std::string op = "vdd vdd 0 5\nvin in 0 2\nmn out in 0 0 n1 w=20u l=2u ad=20p as=20p\n"
                           "mp out in vdd vdd p1 w=30u l=2u ad=60p as=60p\n.op\n.end\n";
    const char* table = "                        --- MOSFET Transistors ---";
    const LogCase cases[] = {
        {"level 1", "* l1\n" MOS1_CARDS + op, 0, table, nullptr},
        {"level 2", "* l2\n" MOS2_CARDS + op, 0, table, nullptr},
        {"level 3", "* l3\n" MOS3_CARDS + op, 0, table, nullptr},
        {"level 6", "* l6\n" MOS6_CARDS + op, 0, "Operating Bias Point Solution:", nullptr},
        {"level-1 short channel note",
         "* l1 note\nvd d 0 1\nm1 d d 0 0 n1 w=1u l=0.5u\n.model n1 nmos level=1\n.op\n.end\n", 0,
         "Instance \"m1\": Length shorter than recommended for a level 1 MOSFET.", nullptr},
        {"level-6 substrate doping",
         "* l6 nsub\nvd d 0 1\nm1 d d 0 0 n6 l=5u w=20u\n"
         ".model n6 nmos level=6 tox=5e-8 nsub=1e10\n.op\n.end\n",
         -1, "Fatal Error: n6: Nsub < Ni", "Fatal Error: N6: Nsub < Ni"},
        {"VDMOS", "* vdmos\nvd d 0 10\nvg g 0 3\nm1 d g 0 pw\n" VDMOS_CARD ".op\n.end\n", 0,
         "Operating Bias Point Solution:", nullptr},
        {"BSIM4",
         "* bsim4\n" BSIM4_LIB "vdd vdd 0 1.2\nvin in 0 0.6\n" BSIM4_INVERTER ".op\n.end\n", 0,
         "                        --- BSIM4 MOSFETS ---", nullptr},
    };
    for (const LogCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string logs[2];
        for (bool extended : {false, true}) {
            Run(WithFixtures(c.deck), extended, c.status == 0);
            EXPECT_EQ(status[extended], c.status) << (extended ? "extended" : "double");
            logs[extended] = log[extended];
        }
        std::vector<std::string> normal = LogLines(logs[0]);
        const std::vector<std::string> extended = LogLines(logs[1]);
        auto at = std::find(normal.begin(), normal.end(), c.normalLine);
        ASSERT_NE(at, normal.end()) << logs[0];
        if (c.extendedLine) *at = c.extendedLine;
        EXPECT_EQ(normal.size(), extended.size()) << logs[0] << "\n----\n" << logs[1];
        for (size_t k = 0; k < std::min(normal.size(), extended.size()); k++)
            EXPECT_EQ(normal[k], extended[k]) << "line " << k + 1;
    }
}

// A level-1 MOSFET in the linear region whose drain resistance is 1 nOhm: its drain current
// is read as the voltage across that resistance times 1e9 S, a difference of two voltages
// near 1 V that are 2.4e-13 V apart. Each build's rounding of the node voltages (1.1e-16 V
// in double, 5.4e-20 V in extended) times 1e9 S bounds the error of the current: 4.6e-4 of
// it in double, 2.3e-7 in extended precision (the runs give 1.9e-4 and 1.9e-7). The closed
// form is the square law at the drain voltage that the current leaves, solved to long double
// precision.
TEST_F(TwinTest, AnIllConditionedDrainKeepsItsDigitsInTheExtendedBuild) {
    const char* deck =
        "* 1 nOhm drain\nvdd d 0 1\nvg g 0 2\nm1 d g 0 0 n1 w=10u l=2u\n"
        ".model n1 nmos level=1 vto=0.7 kp=60u lambda=0.03 rd=1n is=0\n"
        ".options gmin=0\n.op\n.end\n";
    // beta = kp w / l; vgst = 1.3 V; vds = 1 - id rd.
    const long double beta = 60e-6L * 10e-6L / 2e-6L, vgst = 1.3L;
    long double id = 0.0L;
    for (int k = 0; k < 8; k++) {
        const long double vds = 1.0L - id * 1e-9L;
        id = beta * (1.0L + 0.03L * vds) * vds * (vgst - 0.5L * vds);
    }
    double error[2] = {0.0, 0.0};
    for (bool extended : {false, true}) {
        const std::vector<Plot> plots = Run(deck, extended);
        ASSERT_EQ(plots.size(), 1u);
        const auto& vars = plots[0].variables;
        size_t column = vars.size();
        for (size_t k = 0; k < vars.size(); k++)
            if (vars[k].find("Id(M1)") != std::string::npos) column = k;
        ASSERT_LT(column, vars.size()) << "no drain current column";
        ASSERT_EQ(plots[0].points.size(), 1u);
        error[extended] =
            double(std::fabs((plots[0].points[0][column] - id) / id));
    }
    EXPECT_GT(error[0], 1e-5) << "the double build's drain current should lose digits";
    EXPECT_LT(error[1], 1e-6) << "the extended build's should keep them";
}

}  // namespace
