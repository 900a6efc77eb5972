// Both simulators on the decks of the special-function devices, the lines and the
// bipolar-side families (diode, bipolar transistor, JFET, MESFET, IGBT, Fowler-Nordheim
// diode): the raw files agree within each case's tolerance and the runs log the same lines.
// Where a 1 nOhm link makes the system ill-conditioned, the extended build stays on the
// closed form where the double build does not; and the core points the builds keep apart.
#include "twin_harness.h"

#include <cctype>

namespace {

using namespace twintest;

// Tolerances. Linear operating points, sweeps and AC are the same systems solved in both
// precisions: the builds differ by the double build's rounding, a few units in the 13th
// digit on these small matrices, so 1e-11. A nonlinear DC or AC case stops Newton where the
// last correction is within tolerance; the square of the previous correction (some 1e-9 of
// a junction voltage) is left in either build, so 1e-9. A transient takes the same time
// points in both builds (the point counts are compared) and carries that residue through
// its integration history and the step's Newton tolerance (reltol 1e-3 of the change): 1e-6
// of the column's range holds, and still catches a wrong companion model or a lost point.
// The bipolar noise multiplies the operating point's residue by the junctions'
// exponentials: 1e-8 there; the amplifier's AC response hangs on the operating point's
// conductances, which carry that residue some hundred times over: 1e-7. The special-function
// gates slew their output at 2e7 V/s from the step after an input edge, and the steps after
// an edge fall up to some 1e-11 s apart in the two builds (the last bits of the breakpoint
// arithmetic): 2e-4 of the swing, so 1e-3, which still catches a wrong level or a lost edge. (A purely resistive circuit driven by 1 ns edges takes 1091 time points in the
// double build and 1066 in the extended build; the line decks hold a 1 pF capacitor at the
// line's input, which gives both builds the same time points.)
#define DIODE_MODEL                                                                          \
    ".model dd d is=2e-14 n=1.05 rs=5 cjo=2p vj=0.7 m=0.4 tt=5n bv=20 ibv=1u isr=1e-12 "    \
    "ikf=0.05 kf=1e-14\n"
#define BJT_MODEL                                                                            \
    ".model qn npn is=1e-15 bf=120 nf=1 vaf=60 ikf=0.02 ise=1e-14 ne=1.6 br=3 var=15 "        \
    "ikr=5m isc=1e-13 nc=1.8 rb=80 irb=1m rbm=10 re=2 rc=15 cje=1p vje=0.75 mje=0.33 "        \
    "tf=0.3n xtf=2 vtf=3 itf=30m ptf=10 cjc=0.6p vjc=0.6 mjc=0.4 xcjc=0.6 tr=10n cjs=0.8p "   \
    "vjs=0.6 mjs=0.4 kf=1e-15 af=1\n"
#define JFET_MODEL                                                                           \
    ".model jn njf vto=-2 beta=1.2m lambda=0.02 rd=10 rs=8 cgs=2p cgd=1p is=1e-14 b=0.8 "     \
    "kf=1e-16\n"
#define MES_MODEL                                                                            \
    ".model zn nmf vto=-1.5 beta=5e-3 alpha=3 b=0.5 lambda=0.05 rd=2 rs=1 cgs=0.5p cgd=0.1p " \
    "pb=0.8 kf=1e-16\n"

const Case kCases[] = {
    {"diode DC sweep",
     "* diode dc\nv1 a 0 0\nr1 a b 100\nd1 b 0 dd\n" DIODE_MODEL ".dc v1 -25 2 0.25\n.end\n",
     1e-9, 1e-12},
    {"diode AC and noise",
     "* diode ac\nv1 a 0 dc 1 ac 1\nr1 a b 1k\nd1 b 0 dd\n" DIODE_MODEL
     ".noise v(b) v1 dec 5 10 1g\n.end\n",
     1e-9, 1e-12},
    {"diode recovery transient",
     "* diode tran\nv1 a 0 pulse(2 -2 10n 1n 1n 40n 100n)\nr1 a b 100\nd1 b 0 dd\n" DIODE_MODEL
     ".tran 0.2n 100n\n.end\n",
     1e-6, 1e-6},
    {"bipolar output family",
     "* bjt dc\nvc c 0 0\nib 0 b 10u\nq1 c b 0 0 qn\n" BJT_MODEL
     ".dc vc 0 5 0.1 ib 5u 25u 10u\n.end\n",
     1e-8, 1e-12},
    {"bipolar amplifier AC",
     "* bjt ac\nvcc vcc 0 5\nvin in 0 dc 0 ac 1\nrs in b 1k\nrb1 vcc b 47k\nrb2 b 0 10k\n"
     "rc vcc c 2.2k\nre e 0 470\nce e 0 100u\nq1 c b e 0 qn\n" BJT_MODEL
     ".ac dec 5 10 10g\n.end\n",
     1e-7, 1e-12},
    {"bipolar amplifier noise",
     "* bjt noise\nvcc vcc 0 5\nvin in 0 dc 0 ac 1\nrs in b 1k\nrb1 vcc b 47k\nrb2 b 0 10k\n"
     "rc vcc c 2.2k\nre e 0 470\nce e 0 100u\nq1 c b e 0 qn\n" BJT_MODEL
     ".noise v(c) vin dec 5 10 1g\n.end\n",
     1e-8, 1e-12},
    {"bipolar switch transient",
     "* bjt switch\nvcc vcc 0 3\nvin in 0 pulse(0 1.5 1n 2n 2n 20n 50n)\nrb in b 1k\n"
     "rc vcc c 1k\nq1 c b 0 0 qn\n" BJT_MODEL ".tran 0.2n 100n\n.end\n",
     1e-6, 1e-6},
    // Saturated, the transistor's base-collector junction drives its parasitic substrate
    // PNP (p_is, p_bf) into the substrate node. Where the substrate junction turns on, a
    // sweep point converges with a last correction of some 1e-4 V, whose square (5e-8 of
    // the base voltage) the builds do not share: 1e-6.
    {"bipolar with its substrate PNP",
     "* bjt subs\nvc c 0 0\nib 0 b 100u\nvs s 0 0\nq1 c b 0 s qs\n"
     ".model qs npn is=1e-15 bf=100 p_bf=30 p_is=1e-16 rb=100 rbm=100 cjs=1p cjc=0.5p\n"
     ".dc vc 0 2 0.05 ib 50u 150u 50u\n.end\n",
     1e-6, 1e-12},
    {"JFET output family",
     "* jfet dc\nvd d 0 0\nvg g 0 0\nj1 d g 0 jn\n" JFET_MODEL ".dc vd 0 10 0.25 vg -2 0 0.5\n.end\n",
     1e-9, 1e-12},
    {"JFET amplifier AC and noise",
     "* jfet noise\nvdd vdd 0 12\nvin g 0 dc -0.5 ac 1\nrd vdd d 4.7k\nj1 d g 0 jn\n" JFET_MODEL
     ".noise v(d) vin dec 5 10 1g\n.end\n",
     1e-9, 1e-12},
    {"JFET switch transient",
     "* jfet tran\nvdd vdd 0 10\nvin g 0 pulse(-3 0 1n 2n 2n 20n 50n)\nrd vdd d 1k\nj1 d g 0 jn\n"
     JFET_MODEL ".tran 0.2n 100n\n.end\n",
     1e-6, 1e-6},
    {"MESFET output family",
     "* mes dc\nvd d 0 0\nvg g 0 0\nz1 d g 0 zn\n" MES_MODEL ".dc vd 0 4 0.1 vg -1.5 0 0.5\n.end\n",
     1e-9, 1e-12},
    {"MESFET amplifier noise",
     "* mes noise\nvdd vdd 0 5\nvin g 0 dc -0.5 ac 1\nrd vdd d 500\nz1 d g 0 zn\n" MES_MODEL
     ".noise v(d) vin dec 5 1k 10g\n.end\n",
     1e-9, 1e-12},
    {"MESFET transient",
     "* mes tran\nvdd vdd 0 5\nvin g 0 pulse(-2 0 1n 1n 1n 10n 25n)\nrd vdd d 500\nz1 d g 0 zn\n"
     MES_MODEL ".tran 0.1n 50n\n.end\n",
     1e-6, 1e-6},
    {"IGBT operating point and AC",
     "* igbt\nvcc c 0 10\nvg g 0 dc 8 ac 1\nz1 c g 0 nig\n.model nig nigbt\n"
     ".ac dec 2 1k 1meg\n.end\n",
     1e-9, 1e-12},
    {"Fowler-Nordheim diode sweep",
     "* fn\nv1 a 0 0\nd1 a 0 fn\n.model fn d level=2 tox=50\n.dc v1 -30 30 1\n.end\n", 1e-9,
     1e-12},
    {"lossless line transient",
     "* tline\nv1 a 0 pulse(0 1 0 1n 1n 20n 50n)\nrs a b 50\ncb b 0 1p\nt1 b 0 c 0 z0=50 td=5n\n"
     "rl c 0 100\n.tran 0.1n 60n\n.end\n",
     1e-6, 1e-6},
    {"lossy lines transient",
     "* ltra\nv1 a 0 pulse(0 1 0 1n 1n 20n 50n)\nrs a b 50\ncb b 0 1p\no1 b 0 c 0 rlc\nrl c 0 100\n"
     "rs2 a e 50\no2 e 0 f 0 rcline\nrl2 f 0 1k\n.model rlc ltra r=10 l=50n c=20p len=1\n"
     ".model rcline ltra r=1k c=1p len=1\n.tran 0.1n 60n\n.end\n",
     1e-6, 1e-6},
    // The line runs as a coupled line, which lands points on the corners of its waves whose
    // cut would pass a share of the truncation's tolerance; with the default steps a
    // reflection's corner within rounding of that share is landed by one build and not the
    // other, so the step is bounded and both land the same corners.
    {"single lossy line transient",
     "* txl\nv1 a 0 pulse(0 1 0 1n 1n 20n 50n)\nrs a b 50\ncb b 0 1p\ny1 b 0 c 0 ymod length=1\n"
     "rl c 0 100\n.model ymod txl r=10 l=250n c=100p length=1\n.tran 0.1n 60n 0 0.05n\n.end\n",
     1e-6, 1e-6},
    {"coupled line transient",
     "* cpl\nv1 a 0 pulse(0 1 0 1n 1n 20n 50n)\nrs a b 50\nrs2 q 0 50\n"
     "p1 b q 0 c d 0 pmod length=0.1\nrl c 0 50\nrl2 d 0 50\n"
     ".model pmod cpl r=1 0 1 l=500n 50n 500n c=100p -10p 100p g=0 0 0 length=0.1\n"
     ".tran 0.1n 40n\n.end\n",
     1e-6, 1e-6},
    {"uniform RC line",
     "* urc\nv1 a 0 pulse(0 1 0 1n 1n 200n 500n) ac 1\nu1 a b 0 umod l=1m n=6\nrl b 0 1meg\n"
     ".model umod urc rperl=1k cperl=1n\n.tran 1n 400n\n.end\n",
     1e-6, 1e-6},
    {"special functions: gates, amplifier and flip-flop",
     "* qz\nv1 a 0 pulse(0 1 1u 10n 10n 2u 5u)\nA1 a 0 0 0 0 0 o 0 and trise=50n\nR1 o 0 1meg\n"
     "A2 a 0 0 0 0 0 p 0 buf td=20n\nR2 p 0 1k\nA3 qb 0 a 0 0 qb q 0 dflop\nR3 q 0 1k\n"
     "R4 qb 0 1k\n.tran 10n 20u\n.end\n",
     1e-6, 1e-3},
    // The Laplace source's impulse response by direct integration: each build thins the
    // response's samples and reduces its angles at its own rounding points, so the kept
    // samples move with the rounding; both step responses lie within 7e-4 of
    // 1 - exp(-t/tau), and within 3e-4 of each other.
    {"Laplace source by direct integration",
     "* laplace2\nV1 in 0 pulse(0 1 0 1u 1u 1m 2m)\nE1 out 0 in 0 laplace=1/(1+s*1m) method=2\n"
     "R1 out 0 1k\n.tran 3m\n.end\n",
     0.0, 3e-4},
    {"special functions: modulator",
     "* modulator\nv1 a 0 pulse(0 1 0 1u 1u 20u 50u)\n"
     "A1 a 0 0 0 0 0 o 0 modulator mark=100k space=50k\nR1 o 0 1k\n.tran 0.1u 100u\n.end\n",
     1e-6, 1e-6},
};

// The log lines of a run that say how it went, without the timings, the solver's name, the
// file names and the matrix code generators' sizes, which differ by build or by run.
std::vector<std::string> LogLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::string lower(line);
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        const bool variable = lower.find("time") != std::string::npos ||
                              lower.find("solver") != std::string::npos ||
                              lower.find("date") != std::string::npos ||
                              lower.find("thread") != std::string::npos ||
                              lower.find(".raw") != std::string::npos ||
                              lower.find("alternate") != std::string::npos ||
                              lower.find("memory") != std::string::npos ||
                              lower.rfind("matrix compiler", 0) == 0;
        if (!variable) lines.push_back(line);
    }
    return lines;
}

// The iteration and point counts of a run's statistics.
bool IsCount(const std::string& line) {
    for (const char* k : {"totiter", "traniter", "tranpoints", "accept", "rejected"})
        if (line.rfind(k, 0) == 0) return true;
    return false;
}

TEST_F(TwinTest, FamiliesWriteTheSamePlotsAndLogs) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::vector<Plot> normal = Run(c.netlist, false);
        const std::vector<Plot> extended = Run(c.netlist, true);
        ExpectSamePlots(normal, extended, c);
        std::vector<std::string> a = LogLines(log[0]), b = LogLines(log[1]);
        if (c.ownTimes) {
            a.erase(std::remove_if(a.begin(), a.end(), IsCount), a.end());
            b.erase(std::remove_if(b.begin(), b.end(), IsCount), b.end());
        }
        EXPECT_EQ(a, b);
    }
}

// The co-simulated controller chips (a chip card: the byte 0xC5, the name, 32 nodes and the
// chip) driven by a sine clock: their drives turn on at the clock's edges, which both builds
// resolve to the same 2 ns points, so the transient tolerance of the table above holds.
TEST_F(TwinTest, ControllerChipsWriteTheSamePlotsAndLogs) {
    for (const char* chip : {"KXR5100", "KXR5200"}) {
        SCOPED_TRACE(chip);
        std::vector<std::string> n(32, "0");
        const std::pair<int, const char*> pins[] = {{1, "run"}, {2, "clk"}, {9, "r9"},
                                                    {11, "ramp"}, {12, "d0"}, {13, "d1"},
                                                    {14, "d2"}, {15, "d3"}};
        for (const auto& [k, node] : pins) n[size_t(k - 1)] = node;
        std::string deck = "* chip\nVrun run 0 1\nVclk clk 0 sin(0 1 250k)\nVr9 r9 0 1\n"
                           "R11 ramp 0 1k\nR12 d0 0 1k\nR13 d1 0 1k\nR14 d2 0 1k\nR15 d3 0 1k\n"
                           "\xC5U1";
        for (const std::string& node : n) deck += " " + node;
        deck += std::string(" ") + chip + "\n.tran 10n 6u\n.end\n";
        const Case c{chip, deck.c_str(), 1e-6, 1e-6};
        const std::vector<Plot> normal = Run(deck, false);
        const std::vector<Plot> extended = Run(deck, true);
        ExpectSamePlots(normal, extended, c);
        EXPECT_EQ(LogLines(log[0]), LogLines(log[1]));
    }
}

// Cards the families refuse stop both builds with the same message and the same log.
TEST_F(TwinTest, RefusedCardsStopBothBuildsAlike) {
    const char* const decks[] = {
        "* qz\nV1 a 0 1\nA1 a 0 0 0 0 0 o 0 ota tbl=0 0 1\nR1 o 0 1k\n.op\n.end\n",
        "* qz\nV1 a 0 1\nA1 a 0 a a 0 0 o 0 samplehold\nR1 o 0 1k\n.op\n.end\n",
        "* qz\nV1 a 0 1\nA1 a 0 0 0 0 0 o 0 ota linear tbl=0 0 1 1\nR1 o 0 1k\n.op\n.end\n",
        "* qz\nV1 a 0 1\nA1 a 0 0 0 0 0 o 0 nosuchblock\nR1 o 0 1k\n.op\n.end\n",
        "* ltra\nV1 a 0 1\nO1 a 0 b 0 m\nR1 b 0 50\n.model m ltra r=1\n.tran 1n 10n\n.end\n",
        "* dio\nV1 a 0 1\nD1 a 0 dd m=-1\n.model dd d\n.op\n.end\n",
        "* igbt\nvcc c 0 10\nvg g 0 8\nz1 c g 0 nig\n.model nig nigbt coxd=0\n.op\n.end\n",
        "* mes\nV1 a 0 1\nR1 a b 1k\nZ1 a b 0 ZM m=-1\n.model ZM nmf\n.op\n.end\n",
    };
    for (const char* deck : decks) {
        SCOPED_TRACE(deck);
        Run(deck, false, false);
        Run(deck, true, false);
        EXPECT_NE(status[0], 0);
        EXPECT_EQ(status[0], status[1]);
        EXPECT_FALSE(message[0].empty());
        EXPECT_EQ(message[0], message[1]);
        EXPECT_EQ(LogLines(log[0]), LogLines(log[1]));
    }
}

// The value of the named variable (case ignored) at the first point of a real plot.
double ValueOf(const Plot& p, const std::string& name) {
    for (size_t j = 0; j < p.variables.size(); j++) {
        std::istringstream fields(p.variables[j]);
        std::string index, n;
        fields >> index >> n;
        if (n.size() == name.size() &&
            std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            }))
            return p.points.empty() ? NAN : p.points[0][j];
    }
    ADD_FAILURE() << "no variable " << name;
    return NAN;
}

// A 1 V source drives a device through a 1 nOhm link: the link's conductance of 1e9 S beside
// the device's siemens leaves the source current (0.5 A into the ideal diode) to the
// difference of two node voltages of about 1 V that differ by 0.5 nV. The double build
// resolves that difference to its rounding, 1.1e-16 V, some 2e-7 of it; the extended build
// to 1e-19 V. Against the closed form of the linear circuit (long double) the double build
// misses by 4.5e-8 (diode) and 2.4e-7 (line), the extended build by 4e-11 and 8e-11: the
// test asks 1e-9 of the one and at least ten times that of the other.
struct Link {
    const char* what;
    const char* netlist;
    long double expected;  // the current out of V1, amperes
};

TEST_F(TwinTest, AnIllConditionedLinkStaysOnTheClosedFormInTheExtendedBuild) {
    const long double gmin = 1e-12L, gon = 1.0L, goff = 1e-6L, vfwd = 0.5L, g = 1e9L;
    // The ideal diode conducts gon (v - vfwd) + goff vfwd, with gmin beside it.
    const long double vb = (g + gon * vfwd - goff * vfwd) / (g + gon + gmin);
    const Link links[] = {
        {"ideal diode",
         "* link\nV1 a 0 1\nR1 a b 1n\nD1 b 0 di\n.model di d ron=1 roff=1meg vfwd=0.5\n.op\n"
         ".end\n",
         (1.0L - vb) * g},
        // The lossless line is a through connection at DC: the link, the line and 2 Ohm.
        {"lossless line",
         "* link\nV1 a 0 1\nR1 a b 1n\nT1 b 0 c 0 z0=50 td=1n\nR2 c 0 2\n.op\n.end\n",
         1.0L / (2.0L + 1e-9L)},
    };
    for (const Link& l : links) {
        SCOPED_TRACE(l.what);
        double error[2];
        for (bool extended : {false, true}) {
            const std::vector<Plot> plots = Run(l.netlist, extended);
            ASSERT_FALSE(plots.empty());
            const double current = -ValueOf(plots[0], "i(v1)");
            error[extended] = double(std::fabs((current - l.expected) / l.expected));
        }
        EXPECT_LT(error[1], 1e-9) << "extended build";
        EXPECT_GT(error[0], 10.0 * error[1]) << "double " << error[0] << ", extended " << error[1];
    }
}

// A Laplace source's functions are computed in each build's precision: (exp(s 1e-9) - 1) 1e9
// at omega = 1000 rad/s is 1e9 (cos 1e-6 - 1) + 1e9 sin(1e-6) i, whose real part -5e-4 comes
// from cos 1e-6 - 1 = -5e-13, a difference with 1 that double rounding resolves to some
// 1e-4 of it: the double build's real part is -5.000444502911705e-4. The extended build's
// rounding leaves some 4e-9 of it (below 1e-8); the imaginary part is good to
// 1e-12 in both.
TEST_F(TwinTest, LaplaceFunctionsTakeTheBuildsPrecision) {
    const char* deck =
        "* laplace ac\nV1 in 0 ac 1\nR1 in 0 1k\nE1 out 0 laplace {v(in)} = {(exp(s*1e-9)-1)*1e9}\n"
        "R2 out 0 1k\n.ac lin 1 159.15494309189535 159.15494309189535\n.end\n";
    const double exact = -4.99999999999958e-4;
    for (bool extended : {false, true}) {
        const std::vector<Plot> plots = Run(deck, extended);
        ASSERT_EQ(plots.size(), 1u);
        const Plot& p = plots[0];
        ASSERT_TRUE(p.complex);
        size_t column = 0;
        for (size_t j = 0; j < p.variables.size(); j++)
            if (p.variables[j].find("V(out)") != std::string::npos ||
                p.variables[j].find("v(out)") != std::string::npos)
                column = j;
        ASSERT_GT(column, 0u);
        const double re = p.points[0][2 * column];
        if (extended)
            EXPECT_NEAR(re, exact, 1e-8 * std::fabs(exact));
        else
            EXPECT_NEAR(re, -5.000444502911705e-4, 1e-18);
        EXPECT_NEAR(p.points[0][2 * column + 1], 1000.0 * (1.0 - 1e-12 / 6.0), 1e-9);
    }
}

// A Laplace expression that is a constant is folded in the build's precision, as a
// behavioural source's value is: (exp(1e-10) - 1) 1e10, exactly 1.00000000005, is
// 1.000000082740371 in double arithmetic, while the extended build's rounding leaves under
// 1e-9 of error. The folded constant and the B source agree to the last digit of the plot.
TEST_F(TwinTest, FoldedLaplaceConstantsTakeTheBuildsPrecision) {
    const char* deck =
        "* laplace constant\nV1 in 0 1\nE1 o1 0 laplace {v(in)} = {(exp(1e-10)-1)*1e10 + 0*s}\n"
        "R1 o1 0 1k\nB1 o2 0 v=(exp(1e-10)-1)*1e10*v(in)\nR2 o2 0 1k\n.op\n.end\n";
    for (bool extended : {false, true}) {
        const std::vector<Plot> plots = Run(deck, extended);
        ASSERT_FALSE(plots.empty());
        const double laplace = ValueOf(plots[0], "V(o1)"), b = ValueOf(plots[0], "V(o2)");
        EXPECT_EQ(laplace, b) << (extended ? "extended" : "double");
        if (extended)
            EXPECT_NEAR(laplace, 1.00000000005, 1e-9);
        else
            EXPECT_NEAR(laplace, 1.000000082740371, 1e-15);
    }
}

// gshunt shunts each node to ground once; an ideal source's voltage stays where it is in
// both builds.
TEST_F(TwinTest, GshuntLeavesAnIdealSourcesVoltage) {
    const char* deck = "* gshunt\nV1 1 0 1\nR1 1 0 1k\n.options gshunt=1e-3\n.op\n.end\n";
    for (bool extended : {false, true}) {
        const std::vector<Plot> plots = Run(deck, extended);
        ASSERT_FALSE(plots.empty());
        EXPECT_EQ(ValueOf(plots[0], "V(1)"), 1.0) << (extended ? "extended" : "double");
    }
}

// A node fed by a current source: 1 mA into 1k parallel to 1/gshunt = 1k gives 0.5 V; a
// second shunt on the row would give 1/3 V.
TEST_F(TwinTest, GshuntIsOneConductancePerNodeRow) {
    const char* deck = "* gshunt\nI1 0 1 1m\nR1 1 0 1k\n.options gshunt=1e-3\n.op\n.end\n";
    for (bool extended : {false, true}) {
        const std::vector<Plot> plots = Run(deck, extended);
        ASSERT_FALSE(plots.empty());
        EXPECT_NEAR(ValueOf(plots[0], "V(1)"), 0.5, 1e-12) << (extended ? "extended" : "double");
    }
}

}  // namespace
