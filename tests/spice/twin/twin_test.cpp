// The double-precision simulator and its extended-precision twin on the same netlists: the
// raw files agree in every header line but "Command:" (and the time stamp), in their
// variable lists and point counts, and in their values within a tolerance that each case
// justifies; where double rounding accumulates, the extended build stays on the closed form.
#include "twin_harness.h"

#include "spice/fte/power.h"
#include "../fte/random_circuits.h"

#include <map>
#include <sstream>

namespace fs = std::filesystem;
using namespace twintest;

namespace {

// Tolerances. The operating point, DC sweeps, AC, noise, .tf and .net solve the same linear
// (or converged nonlinear) systems: the builds differ by the double build's rounding, a few
// units in the 13th digit on these small well-conditioned matrices, so 1e-11. The transient
// cases take the same time points (the point counts are compared exactly); their values
// differ by the rounding carried through the integration history and the Newton tolerance
// (reltol 1e-3 of the step's change), so 1e-6 of the column's range suffices and still
// catches a wrong companion model or a lost point. The Laplace source convolves with an
// impulse response that each build samples, and thins within its own tolerance, from an FFT
// of double-precision twiddles: the kept samples move with the rounding. Both builds' step
// responses lie within 7e-4 of 1 - exp(-t/tau) and within 3e-4 of each other. The state
// machine's clock edges are 1 ns ramps that the step control meets by cutting the step:
// whether a step before an edge is cut once more hangs on the last bits of the time, so the
// builds may take a few different points; between the edges the counter's output is flat.
// A BSIM1 pair (level 4) with series resistances and every charge; the p-channel card takes
// the 40/60 partition.
#define BSIM1_TWIN_MODELS                                                                     \
    ".model nb1 nmos level=4 vfb=-0.9 lvfb=0.05 phi=0.7 k1=1.0 lk1=-0.1 k2=0.08 eta=0.01 "    \
    "x2e=-0.002 x3e=0.001 dl=0.3 dw=0.4 muz=600 x2mz=8 mus=580 x2ms=4 x3ms=5 u0=0.06 "        \
    "x2u0=0.004 u1=0.2 x2u1=-0.01 x3u1=0.004 n0=200 tox=0.025 vdd=5 js=1e-4 cj=4e-4 "       \
    "cjsw=4e-10 mjsw=0.33 cgso=2e-10 cgdo=3e-10 cgbo=1.5e-10 xpart=1 rsh=20\n"               \
    ".model pb1 pmos level=4 vfb=-0.3 phi=0.7 k1=0.6 k2=0.05 eta=0.01 dl=0.3 dw=0.4 muz=220 " \
    "mus=210 x3ms=2 u0=0.08 u1=0.1 n0=200 tox=0.025 vdd=5 js=1e-4 cj=5e-4 cjsw=4e-10 "       \
    "cgso=2e-10 cgdo=3e-10 cgbo=1.5e-10 xpart=0 rsh=30\n"                                     \
    "mn out in 0 0 nb1 l=3u w=10u ad=20p as=20p pd=24u ps=24u\n"                              \
    "mp out in vdd vdd pb1 l=3u w=30u ad=60p as=60p pd=64u ps=64u\n"

#define VBIC_TWIN_MODEL                                                                     \
    ".model qv npn level=9 is=2e-17 ibei=1e-19 iben=1e-15 nen=1.8 ibci=5e-18 ibcn=1e-15 "      \
    "rcx=15 rbx=40 re=3 rci=80 vo=2 gamm=1e-11 hrcf=2 rbi=60 rbp=30 rs=20 vef=60 ver=4 "       \
    "ikf=3e-3 ikr=1e-4 avc1=2.5 avc2=12 cje=1e-13 cjc=5e-14 cjep=2e-14 cjcp=4e-14 tf=2e-11 "   \
    "qtf=0.1 xtf=5 vtf=2 itf=5e-3 tr=1e-9 isp=1e-18 wsp=0.8 ibeip=1e-20 ibcip=1e-19 "         \
    "ikp=1e-4 qco=1e-15 wbe=0.8 vbbe=4 nbbe=1.2 ibbe=1e-7 kfn=1e-12 cbeo=1e-14 cbco=5e-15\n"
#define BSIM3_CARDS                                                                          \
    ".model nch nmos level=49 version=3.3.0 tox=4.1e-9 nch=2.35e17 vth0=0.37 k1=0.58 "        \
    "k2=3.7e-3 u0=262 ua=-1.37e-9 ub=2.27e-18 uc=5.2e-11 vsat=1.03e5 a0=1.85 ags=0.42 "       \
    "rdsw=105 prwg=0.49 prwb=-0.2 voff=-0.088 nfactor=2.2 eta0=2.6e-3 etab=6.7e-5 pclm=0.73 " \
    "pdiblc1=0.19 pdiblc2=2.6e-3 drout=0.77 pscbe1=8.6e9 pscbe2=1.1e-9 rsh=6.8 cgdo=7.9e-10 " \
    "cgso=7.9e-10 cj=9.6e-4 mj=0.38 cjsw=2.5e-10 lvth0=-1.5e-3 kf=1e-26 alpha0=1e-6 "        \
    "beta0=20\n"                                                                               \
    ".model pch pmos level=49 version=3.3.0 tox=4.1e-9 nch=4.16e17 vth0=-0.39 k1=0.55 "       \
    "k2=0.035 u0=107 ua=1.13e-9 vsat=1.63e5 rdsw=304 voff=-0.126 nfactor=2 capmod=2 "        \
    "xpart=1 cgdo=6.8e-10 cgso=6.8e-10 cj=1.16e-3 cjsw=2.1e-10\n"

// The BSIM3 cases use these two cards; the inverter's devices carry series resistances.
#define BSIM3_INVERTER                                                                       \
    "mp out in vdd vdd pch l=0.18u w=4u ad=2e-12 as=2e-12 pd=5u ps=5u nrd=1 nrs=1\n"      \
    "mn out in 0 0 nch l=0.18u w=2u ad=1e-12 as=1e-12 pd=3u ps=3u nrd=1 nrs=1\n"
#define EKV_MODELS                                                                          \
    ".model ne nmos level=12 vto=0.6 kp=150u gamma=0.6 phi=0.8 cox=3.45m xj=0.15u ucrit=2e6 " \
    "lambda=0.4 leta=0.2 weta=0.1 cj=8e-4 cjsw=3e-10 cgso=3e-10 cgdo=3e-10\n"                 \
    ".model pe pmos level=12 vto=-0.65 kp=40u gamma=0.5 phi=0.8 cox=3.45m xj=0.15u "           \
    "ucrit=1.2e7 lambda=0.4 leta=0.2 weta=0.1 cj=8e-4 cjsw=3e-10 cgso=3e-10 cgdo=3e-10\n"

const Case kCases[] = {
    {"RC transient",
     "* rc\nV1 in 0 pulse(0 1 0 1u 1u 1m 2m)\nR1 in out 1k\nC1 out 0 1u\n.tran 4m\n.end\n",
     1e-6, 1e-6},
    {"RLC transient",
     "* rlc\nV1 in 0 pulse(0 1 0 1u 1u 1m 2m)\nR1 in a 10\nL1 a out 1m\nC1 out 0 1u\n"
     ".tran 2m\n.end\n",
     1e-6, 1e-6},
    {"behavioral source",
     "* b\nV1 in 0 sin(0 1 1k)\nB1 out 0 V=v(in)*v(in)+0.5*sin(v(in))\nR1 out 0 1k\n"
     ".tran 2m\n.end\n",
     1e-6, 1e-6},
    {"Laplace source",
     "* laplace\nV1 in 0 pulse(0 1 0 1u 1u 1m 2m)\nE1 out 0 in 0 laplace=1/(1+s*1m)\n"
     "R1 out 0 1k\n.tran 3m\n.end\n",
     0.0, 3e-4},
    {"switch",
     "* sw\nVc c 0 PWL(0 0 2m 2)\nVs s 0 1\nS1 s out c 0 sw1\nR1 out 0 1k\n"
     ".model sw1 sw(vt=0.75 vh=0 vtol=1m ron=1 roff=1g)\n.tran 0 2m 0 50u\n.end\n",
     1e-6, 1e-6},
    {"state machine",
     "* counter\nR1 n1 0 1k\nV1 clk 0 pulse(0 1 0.5m 1n 1n 0.5m 1m)\n.mach\n.state S0 0\n"
     ".state S1 1\n.state S2 2\n.state S3 3\n.rule S0 S1 v(clk)>0.5\n.rule S1 S2 v(clk)<0.5\n"
     ".rule S2 S3 v(clk)>0.5\n.rule S3 S0 v(clk)<0.5\n.output (n1) state\n.endmach\n"
     ".tran 10u 4m\n.end\n",
     1e-6, 1e-6, true},
    {"AC", "* ac\nV1 in 0 ac 1\nR1 in out 1k\nC1 out 0 1u\n.ac dec 10 1 1meg\n.end\n", 1e-11,
     1e-11},
    {"noise",
     "* noise\nV1 in 0 dc 0 ac 1\nR1 in out 1k\nR2 out 0 2k\n.noise V(out) V1 dec 5 1k 100k\n"
     ".end\n",
     1e-11, 1e-11},
    {".tf", "* tf\nV1 in 0 1\nR1 in out 1k\nR2 out 0 2k\n.tf V(out) V1\n.end\n", 1e-11, 1e-11},
    {".net",
     "* net\nV1 in 0 ac 1\nR1 in out 50\nC1 out 0 1n\nR2 out 0 50\n.net V(out) V1 rin=50 "
     "rout=50\n.ac dec 5 1k 1meg\n.end\n",
     1e-11, 1e-11},
    {".step",
     "* step\n.param r=1k\n.step param r 1k 3k 1k\nV1 in 0 1\nR1 in out {r}\nR2 out 0 1k\n"
     ".dc V1 0 1 0.25\n.end\n",
     1e-11, 1e-11},
    // The EKV MOSFET in both builds: resistor-loaded stages' transfer curves, an amplifier's
    // AC response at its operating point, and a ring oscillator's transient. The sweeps stop
    // Newton where the last correction is within tolerance, which leaves a few 1e-9 of the
    // voltage (the square of the previous step's error) that the builds do not share: 1e-7.
    // The amplifier's gain of 300 hangs on its operating point's output conductances, which
    // carry that residue some hundred times over: 1e-6.
    {"EKV transfer curves",
     "* ekv stages\nVdd vdd 0 3\nVin in 0 0\nR1 vdd n 20k\nM1 n in 0 0 ne w=2u l=0.5u\n"
     "R2 p 0 20k\nM2 p in vdd vdd pe w=6u l=0.5u\n" EKV_MODELS ".dc Vin 0 3 0.1\n.end\n",
     1e-7, 1e-7},
    {"EKV amplifier AC",
     "* ekv ota\nVdd vdd 0 3\nVcm cm 0 1.3\nVin inp cm dc 0 ac 1\nItail t 0 20u\n"
     "M1 x inp t t ne w=20u l=2u\nM2 out cm t t ne w=20u l=2u\nM3 x x vdd vdd pe w=40u l=2u\n"
     "M4 out x vdd vdd pe w=40u l=2u\n" EKV_MODELS ".ac dec 5 1k 100meg\n.end\n",
     1e-6, 1e-6},
    {"EKV ring oscillator",
     "* ekv ring\nVdd vdd 0 3\nMn0 n1 n0 0 0 ne w=2u l=0.5u\nMp0 n1 n0 vdd vdd pe w=6u l=0.5u\n"
     "Mn1 n2 n1 0 0 ne w=2u l=0.5u\nMp1 n2 n1 vdd vdd pe w=6u l=0.5u\n"
     "Mn2 n0 n2 0 0 ne w=2u l=0.5u\nMp2 n0 n2 vdd vdd pe w=6u l=0.5u\nC0 n0 0 20f\n"
     "C1 n1 0 20f\nC2 n2 0 20f\n" EKV_MODELS ".ic v(n0)=0\n.tran 0.05n 10n\n.end\n",
     1e-6, 1e-6},
    {"nested .dc",
     "* nested\nV1 in 0 1\nV2 b 0 1\nR1 in out 1k\nR2 out b 1k\nD1 out 0 dd\n.model dd d\n"
     ".dc V1 0 2 0.5 V2 0 1 0.5\n.end\n",
     1e-11, 1e-11},
    // The VBIC transistor (every element of the model) through a DC sweep, a common-emitter
    // stage's AC and noise, and a switching transient. The converged Newton iterates of the
    // two builds agree to 1e-9 (the limited junctions settle in the same iterations). In
    // forward bias the parasitic transport current cancels to rounding, and its flicker
    // noise, ".iccp", is some 1e-160 V/sqrt(Hz) of rounding in either build: a floor of 1e-100.
    {"VBIC DC sweep",
     "* vbic dc\nvb b 0 0.7\nvc c 0 2\nvs s 0 -1\nq1 c b 0 s qv\n" VBIC_TWIN_MODEL
     ".dc vb 0.4 1.0 0.05 vc 0.5 6 2.5\n.end\n",
     1e-9, 1e-12},
    {"VBIC AC",
     "* vbic ac\nvcc vcc 0 5\nvin in 0 dc 0 ac 1\nrs in b 1k\nrb1 vcc b 47k\nrb2 b 0 10k\n"
     "rc vcc c 2.2k\nre e 0 470\nce e 0 100u\nq1 c b e 0 qv\n" VBIC_TWIN_MODEL
     ".ac dec 5 10 10g\n.end\n",
     1e-9, 1e-12},
    {"VBIC noise",
     "* vbic noise\nvcc vcc 0 5\nvin in 0 dc 0 ac 1\nrs in b 1k\nrb1 vcc b 47k\n"
     "rb2 b 0 10k\nrc vcc c 2.2k\nre e 0 470\nce e 0 100u\nq1 c b e 0 qv\n" VBIC_TWIN_MODEL
     ".noise v(c) vin dec 5 10 1g\n.end\n",
     1e-9, 1e-12, false, 1e-100},
    // A BSIM1 inverter through its transfer curve, AC at mid-swing and a switching
    // transient: the same Newton iterates to 1e-9 in DC and AC, 1e-6 along the transient.
    {"BSIM1 DC sweep",
     "* bsim1 dc\nvdd vdd 0 5\nvin in 0 0\n" BSIM1_TWIN_MODELS ".dc vin 0 5 0.1\n.end\n",
     1e-9, 1e-12},
    {"BSIM1 AC",
     "* bsim1 ac\nvdd vdd 0 5\nvin in 0 dc 2.3 ac 1\n" BSIM1_TWIN_MODELS
     ".ac dec 5 1k 10g\n.end\n",
     1e-9, 1e-12},
    {"BSIM1 transient",
     "* bsim1 switch\nvdd vdd 0 5\nvin in 0 pulse(0 5 1n 2n 2n 20n 50n)\n" BSIM1_TWIN_MODELS
     "cl out 0 50f\n.tran 0.2n 100n\n.end\n",
     // The bulk currents are the differences of the bulk charges' currents and the
     // junctions', which each build carries from its own last Newton correction at each
     // accepted point: the builds part there by up to 1.2e-10 A on a column whose peak is
     // 9e-5 A.
     1e-6, 1e-6, false, 1e-9},
    {"VBIC transient",
     "* vbic switch\nvcc vcc 0 3\nvin in 0 pulse(0 1.5 1n 2n 2n 20n 50n)\nrb in b 1k\n"
     "rc vcc c 1k\nq1 c b 0 qv\n" VBIC_TWIN_MODEL ".tran 0.2n 100n\n.end\n",
     1e-6, 1e-6},
    {"BSIM3 output family",
     "* bsim3 dc\n" BSIM3_CARDS "vd d 0 0\nvg g 0 0\nvb b 0 -0.2\n"
     "m1 d g 0 b nch l=0.18u w=2u ad=1e-12 as=1e-12 pd=3u ps=3u nrd=1 nrs=1\n"
     ".dc vd 0 1.8 0.1 vg 0 1.8 0.45\n.end\n",
     1e-11, 1e-11},
    {"BSIM3 inverter transfer",
     "* bsim3 inverter\n" BSIM3_CARDS "vdd vdd 0 1.8\nvin in 0 0\n" BSIM3_INVERTER
     ".dc vin 0 1.8 0.05\n.end\n",
     1e-11, 1e-11},
    {"BSIM3 AC",
     "* bsim3 ac\n" BSIM3_CARDS "vdd vdd 0 1.8\nvin in 0 dc 0.65 ac 1\nrl vdd out 5k\n"
     "m1 out in 0 0 nch l=0.18u w=2u ad=1e-12 as=1e-12 pd=3u ps=3u\ncl out 0 50f\n"
     ".ac dec 5 1k 10g\n.end\n",
     1e-11, 1e-11},
    {"BSIM3 noise",
     "* bsim3 noise\n" BSIM3_CARDS "vdd vdd 0 1.8\nvin in 0 dc 0.65 ac 1\nrl vdd out 5k\n"
     "m1 out in 0 0 nch l=0.18u w=2u ad=1e-12 as=1e-12 pd=3u ps=3u nrd=1\ncl out 0 50f\n"
     ".noise v(out) vin dec 5 1k 10g\n.end\n",
     1e-11, 1e-11},
    {"BSIM3 inverter transient",
     "* bsim3 tran\n" BSIM3_CARDS "vdd vdd 0 1.8\nvin in 0 pulse(0 1.8 100p 50p 50p 400p 1n)\n"
     BSIM3_INVERTER "cl out 0 20f\n.tran 1p 1.5n\n.end\n",
     1e-6, 1e-6},
};

TEST_F(TwinTest, BothBuildsWriteTheSamePlots) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::vector<Plot> normal = Run(c.netlist, false);
        const std::vector<Plot> extended = Run(c.netlist, true);
        ExpectSamePlots(normal, extended, c);
    }
}

// A linear sweep adds its increment 100000 times: in double precision the sum drifts from the
// exact k / 100000 by some 1e-12, in extended precision it stays within the rounding of the
// written 16 digits. The divider's output is half the sweep value (exact in both).
TEST_F(TwinTest, AccumulatedRoundingShowsInTheDoubleBuildOnly) {
    const char* netlist =
        "* sweep\nV1 in 0 0\nR1 in out 1k\nR2 out 0 1k\n.dc V1 0 1 1e-5\n.end\n";
    double drift[2] = {0.0, 0.0};
    for (bool extended : {false, true}) {
        const std::vector<Plot> plots = Run(netlist, extended);
        ASSERT_EQ(plots.size(), 1u);
        ASSERT_EQ(plots[0].points.size(), 100001u);
        for (size_t k = 0; k < plots[0].points.size(); k++) {
            const long double exact = static_cast<long double>(k) / 100000.0L;
            drift[extended] = std::max(
                drift[extended], double(std::fabs(plots[0].points[k][0] - exact)));
        }
    }
    EXPECT_GT(drift[0], 1e-13) << "the double build's sum should drift";
    EXPECT_LT(drift[1], 1e-14) << "the extended build's sum should not";
}

// A run's fast-access conversion names the solver that wrote the file, as its raw file did.
TEST_F(TwinTest, FastAccessConversionKeepsTheSolversCommand) {
    const fs::path cir = dir_ / "fast.cir";
    std::ofstream(cir, std::ios::binary)
        << "* fast\nV1 in 0 1\nR1 in out 1k\nR2 out 0 1k\n.options fastaccess\n"
           ".dc V1 0 1 0.25\n.end\n";
    for (bool extended : {false, true}) {
        const std::string raw = (dir_ / (extended ? "fastL.raw" : "fast.raw")).string();
        const std::string cirPath = cir.string();
        const char* argv[] = {nullptr, "-r", raw.c_str(), cirPath.c_str()};
        ASSERT_EQ(extended ? SpiceMainL(4, argv) : SpiceMain(4, argv), 0) << SpiceErrMessage;
        fs::current_path(saved_);
        std::ifstream in(raw, std::ios::binary);
        std::string flags, command;
        for (std::string line; std::getline(in, line) && line != "Binary:";) {
            if (line.rfind("Flags:", 0) == 0) flags = line;
            if (line.rfind("Command:", 0) == 0) command = line;
        }
        EXPECT_NE(flags.find("fastaccess"), std::string::npos) << flags;
        EXPECT_EQ(command, extended
                               ? "Command: Marivox Corporation Corvena IV -- Alternate Solver"
                               : "Command: Marivox Corporation Corvena IV");
    }
}

// The L names reach the extended build's own tables: its device table is filled by its run.
TEST_F(TwinTest, TheLNamesAreTheExtendedBuilds) {
    Run("* r\nV1 a 0 1\nR1 a 0 1k\n.op\n.end\n", true);
    int filled = 0;
    for (int k = 0; k < 43; k++) filled += DEVicesL[k] != nullptr;
    EXPECT_EQ(filled, 43);  // every family registered
}

}  // namespace

// The power report of either solver lands in the one result table the schematic side reads
// (through the double build's look-ups), and the two solvers' figures agree.
TEST_F(TwinTest, PowerResultsOfEitherSolverAreReadFromOneTable) {
    const std::string deck =
        "* burst\nVb b 0 pulse(0 1 10u 1u 1u 40u 100u)\n"
        "A1 0 0 0 b 0 o6 o7 0 timer minoff=2u minon=0.1u maxon=1u vt=0.5 vh=0.1 burst=yes\n"
        "R6 o6 0 1k\nR7 o7 0 1k\n.tran 100n 10m steady\n.end\n";
    double power[2] = {0.0, 0.0};
    for (bool extended : {false, true}) {
        Run(deck, extended);
        double p = 0.0, e = 0.0;
        int legs = 0;
        ASSERT_GE(normal::LookUpPowerCalcResult("R7", &p, &e, &legs), 0)
            << (extended ? "extended" : "double");
        EXPECT_GT(normal::PwrCalcResultsPeriod, 0.0);
        EXPECT_GT(legs, 0);
        ASSERT_NE(normal::LookUpPowerCalcBranchResult(0, 0), nullptr);
        power[extended] = p;
        normal::DestroyPowerCalcResults();
    }
    EXPECT_GT(power[0], 0.0);
    EXPECT_NEAR(power[1], power[0], 1e-3 * power[0]);
}

namespace {

// The node of a raw file's variable line ("3 V(n2) voltage" gives "n2"); empty for a variable
// that is no node voltage.
std::string NodeOfVariable(const std::string& variable) {
    std::istringstream fields(variable);
    std::string index, name;
    fields >> index >> name;
    if (name.rfind("V(", 0) != 0) return {};
    return name.substr(2, name.size() - 3);
}

// The resolution a run's log states for a node, 0 where it states none.
double StatedFor(const std::map<std::string, double>& resolution, const std::string& node) {
    const auto stated = resolution.find(node);
    return stated == resolution.end() ? 0.0 : stated->second;
}

}  // namespace

// Nodes held to the rest by 1e-12 S beside the 2 S of a diode's or transistor's series
// resistance: the loaded diagonal 2 + 1e-12 keeps only four digits of the 1e-12 in double
// precision, and the Newton iteration's fixed point moves with that rounding, in any run at
// any tolerance, by up to the unit of the last place times |A| |x| + |b|, solved through the
// equations (some 6e-5 V here, thousands of times the tolerance of reltol 1e-7); the double
// build's own tight run lies as far off (printed), so it is no judge of these nodes. The
// extended build resolves them, and the double build settles its point on the residual
// formed addition by addition in the wider precision: each node of its run at its own
// tolerances lies within three tolerances of the extended build's run a thousand times
// tighter, and the run states no resolution. A point a volt off (a device not converged)
// fails this judge.
TEST_F(TwinTest, ADoubleRunHoldsTheExtendedSolutionAtNodesHeldByPicosiemens) {
    const char* models =
        ".model dd d is=1e-14 n=1.05 rs=0.5\n"
        ".model qn npn is=1e-16 bf=100 br=2 vaf=50 rb=50 re=0.5 rc=10\n"
        ".model qp pnp is=6.6e-16 bf=52 br=4 vaf=34 rb=86 re=0.51 rc=14\n"
        ".model jn njf vto=-2 beta=1e-3 lambda=0.01\n"
        ".model mn1 nmos level=1 vto=0.7 kp=5e-5 gamma=0.4 phi=0.65 tox=2e-8 lambda=0.02\n";
    const struct {
        const char* what;
        const char* body;
    } decks[] = {
        {"diode chain c1 behind a JFET",
         "rg1 n1 0 2.12959e+10\nrg2 n2 0 3.31867e+10\nrg3 n3 0 1.61132e+12\n"
         "rg4 n4 0 2.28134e+10\nv1 s1 0 6.04733\nrs1 s1 n4 43.1963\nd1a n3 c1 dd\n"
         "d1b c1 n2 dd\nrc1 c1 0 1e12\nd2 n2 n2 dd\nj3 n4 n2 n1 jn\n"},
        {"three diode chains",
         "rg1 n1 0 4.83928e+09\nrg2 n2 0 8.87134e+11\nrg3 n3 0 2400.13\nrg4 n4 0 15209.1\n"
         "rg5 n5 0 2.669e+12\nv1 s1 0 14.5975\nrs1 s1 n2 48.5389\nd1a 0 c1 dd\nd1b c1 n4 dd\n"
         "rc1 c1 0 1e12\nd2a n1 c2 dd\nd2b c2 n2 dd\nrc2 c2 0 1e12\nq3 0 0 n4 qp off\n"
         "d4a n5 c4 dd\nd4b c4 n1 dd\nrc4 c4 0 1e12\n"},
        {"transistors off around a 3e11 ohm node",
         "rg1 n1 0 2374\nrg2 n2 0 8.9256e+09\nrg3 n3 0 3.12857e+11\nrg4 n4 0 5572.92\n"
         "v1 s1 0 -14.1886\nrs1 s1 n4 6657.1\nq1 n3 n4 n1 qn off\nq2 n4 0 n4 qn off\n"
         "q3 n4 n3 n3 qp\nrgate4 g4 0 1e12\nm4 n3 g4 n3 n3 mn1 w=10u l=2u\n"},
        // Its iterates crept towards the solution by some 0.014 V a step, each step as large
        // as the last: the run took that for a stall and stopped 0.034 V short.
        {"a JFET's source held by a diode pair behind 1e12 ohm",
         "rg1 n1 0 1606.12\nrg2 n2 0 5.57489e+11\nrg3 n3 0 7.62296e+12\nv1 s1 0 -13.5552\n"
         "rs1 s1 n1 540.678\nj1 0 n1 n3 jn\nd2a n3 c2 dd\nd2b c2 n3 dd\nrc2 c2 0 1e12\n"},
    };
    const double reltol = 1e-7, vntol = 1e-10;
    for (const auto& deck : decks) {
        SCOPED_TRACE(deck.what);
        const std::string body = std::string("* weak nodes\n") + deck.body + models;
        const std::vector<Plot> own =
            Run(body + ".options reltol=1e-7 vntol=1e-10 abstol=1e-14 numdgt=15\n.op\n.end\n", false);
        const std::map<std::string, double> resolution = SPICE_NS::StatedResolution(log[0]);
        const std::string tight = ".options reltol=1e-10 vntol=1e-13 abstol=1e-17 numdgt=15\n.op\n.end\n";
        const std::vector<Plot> doubleTight = Run(body + tight, false);
        const std::vector<Plot> reference = Run(body + tight, true);
        ASSERT_EQ(own.size(), 1u);
        ASSERT_EQ(reference.size(), 1u);
        ASSERT_EQ(doubleTight.size(), 1u);
        ASSERT_EQ(own[0].variables, reference[0].variables);
        EXPECT_TRUE(resolution.empty()) << log[0];
        double worstOwn = 0.0, worstTight = 0.0;
        for (size_t j = 0; j < own[0].variables.size(); j++) {
            const std::string node = NodeOfVariable(own[0].variables[j]);
            if (node.empty()) continue;
            const double v = reference[0].points[0][j];
            const double tol = reltol * std::fabs(v) + vntol;
            EXPECT_LE(std::fabs(own[0].points[0][j] - v), 3.0 * tol) << node;
            worstOwn = std::max(worstOwn, std::fabs(own[0].points[0][j] - v) / tol);
            worstTight = std::max(worstTight, std::fabs(doubleTight[0].points[0][j] - v) / tol);
        }
        std::printf("%s: the double build's run %.3g tolerances off the extended solution, its "
                    "tight run %.3g\n", deck.what, worstOwn, worstTight);
    }
}

// The random circuits of the operating-point table at reltol 1e-7 (nodes held by 1e9 to 1e13
// ohm, reverse-biased diode chains, transistors off, floating gates), the double build's `.op`
// against the extended build's a thousand times tighter: each node within three tolerances,
// and no run states a resolution coarser than its tolerance (a quarter of them did, up to
// some 900 tolerances off, before their points were settled on the wide residual).
// TWIN_SEED=<first>[-<last>] and TWIN_COUNT=<n> run other tables.
TEST_F(TwinTest, RandomDoubleOperatingPointsHoldTheExtendedSolution) {
    int first = 7, last = 7;
    SPICE_NS::SeedRange("TWIN_SEED", &first, &last);
    const int count = SPICE_NS::EnvInt("TWIN_COUNT", 40);
    const double reltol = 1e-7, vntol = 1e-10;
    for (int seed = first; seed <= last; seed++) {
        std::mt19937 random{unsigned(seed) * 7717u + 3u};
        int compared = 0, stated = 0;
        double worst = 0.0;
        for (int n = 0; n < count; n++) {
            const SPICE_NS::RandomCircuit circuit = SPICE_NS::MakeCircuit(random);
            const std::string body = "* random circuit\n" + circuit.body;
            SCOPED_TRACE("seed " + std::to_string(seed) + " circuit " + std::to_string(n) + "\n" +
                         body);
            const std::vector<Plot> own = Run(
                body + ".options reltol=1e-7 vntol=1e-10 abstol=1e-14 numdgt=15\n.op\n.end\n",
                false, false);
            if (status[0] != 0) {
                std::printf("seed %d circuit %d: the double build's run failed\n", seed, n);
                continue;
            }
            const std::map<std::string, double> resolution = SPICE_NS::StatedResolution(log[0]);
            const std::vector<Plot> reference = Run(
                body + ".options reltol=1e-10 vntol=1e-13 abstol=1e-17 numdgt=15\n.op\n.end\n",
                true, false);
            if (status[1] != 0 || own.size() != 1 || reference.size() != 1) {
                std::printf("seed %d circuit %d: the extended build's tight run failed\n", seed, n);
                continue;
            }
            ASSERT_EQ(own[0].variables, reference[0].variables);
            compared++;
            if (!resolution.empty()) stated++;
            EXPECT_TRUE(resolution.empty()) << log[0];
            for (size_t j = 0; j < own[0].variables.size(); j++) {
                const std::string node = NodeOfVariable(own[0].variables[j]);
                if (node.empty()) continue;
                const double v = reference[0].points[0][j];
                const double tol = reltol * std::fabs(v) + vntol;
                const double d = std::fabs(own[0].points[0][j] - v);
                EXPECT_LE(d, 3.0 * tol) << node;
                worst = std::max(worst, d / tol);
            }
        }
        EXPECT_GT(compared, count / 2);
        std::printf("twin seed %d: %d circuits compared, %d stating a resolution, worst %.3g "
                    "tolerances off the extended solution\n",
                    seed, compared, stated, worst);
    }
}

// A transient's double-build run at its own tolerances against the extended build's ten
// times tighter: at each time point the two share (the last, the stop time, at least), each
// node of the double run lies within three tolerances plus the largest resolution its log
// states for the node (of its first stalled step, or of its coarsest). The largest distance
// over the tolerances is returned.
class TwinTransient : public TwinTest {
protected:
    double JudgeTransient(const std::string& body, const SPICE_NS::Tolerances& t,
                          const std::string& analysis) {
        char own[160], tight[160];
        std::snprintf(own, sizeof own, ".options reltol=%g vntol=%g abstol=%g trtol=7 numdgt=15\n",
                      t.reltol, t.vntol, t.abstol);
        std::snprintf(tight, sizeof tight,
                      ".options reltol=%g vntol=%g abstol=%g trtol=7 numdgt=15\n", t.reltol / 10,
                      t.vntol / 10, t.abstol / 10);
        const std::vector<Plot> run = Run(body + own + analysis + ".end\n", false);
        // Every note of the run that states a resolution, the largest for each node.
        std::map<std::string, double> resolution;
        for (size_t at = log[0].find("resolved only as far"); at != std::string::npos;
             at = log[0].find("resolved only as far", at + 1)) {
            const size_t start = log[0].rfind('\n', at) + 1;
            for (const auto& [node, by] :
                 SPICE_NS::StatedResolution(log[0].substr(start, log[0].find('\n', at) - start)))
                resolution[node] = std::max(resolution[node], by);
        }
        const std::vector<Plot> reference = Run(body + tight + analysis + ".end\n", true);
        EXPECT_EQ(run.size(), 1u);
        EXPECT_EQ(reference.size(), 1u);
        if (run.size() != 1 || reference.size() != 1) return INFINITY;
        EXPECT_EQ(run[0].variables, reference[0].variables);
        if (run[0].variables != reference[0].variables) return INFINITY;
        EXPECT_EQ(run[0].points.back()[0], reference[0].points.back()[0]);
        double worst = 0.0;
        for (const std::vector<double>& p : run[0].points) {
            const auto same = std::find_if(reference[0].points.begin(), reference[0].points.end(),
                                           [&](const std::vector<double>& q) { return q[0] == p[0]; });
            if (same == reference[0].points.end()) continue;
            for (size_t j = 1; j < run[0].variables.size(); j++) {
                const std::string node = NodeOfVariable(run[0].variables[j]);
                if (node.empty()) continue;
                const double by = StatedFor(resolution, node);
                const double v = (*same)[j];
                const double tol = t.reltol * std::fabs(v) + t.vntol;
                const double d = std::fabs(p[j] - v);
                EXPECT_LE(d, 3.0 * tol + by) << node << " at " << p[0] << ": " << p[j]
                                             << " against the extended " << v;
                worst = std::max(worst, d / tol);
            }
        }
        return worst;
    }
};

// A node held by 6e12 ohm and the reverse current of a transistor marked off, beside the 6 S
// of the series resistances of that emitter, of a diode and of a PNP whose three terminals
// are on the node (a random circuit of the differential table, seed 214). Once its source
// has stepped, its steps stall at the rounding of their loads, where the double build's
// stored sums once held the run 38 tolerances below the extended one's 0.1122146 V for the
// rest of the run (its own runs 10 to 1000 times tighter 30 tolerances below, so the judge
// that took them as the reference found the point wrong). Its steps are settled on the
// residual formed addition by addition: every shared time point within three tolerances of
// the extended run, and no resolution stated.
TEST_F(TwinTransient, ADoubleTransientHoldsTheExtendedSolutionAtANodeHeldByPicosiemens) {
    const std::string body =
        "* weak node of a transient\n"
        "rg1 n1 0 955.514\nrg2 n2 0 5.96426e+12\nrg3 n3 0 17808.7\nrg4 n4 0 1.88105e+09\n"
        "rg5 n5 0 695.351\nv1 s1 0 pulse(0 -6.08362 5n 1n 1n 1 2)\nrs1 s1 n3 8384.23\n"
        "v2 s2 0 0.503723\nrs2 s2 n3 273.415\nrgate1 g1 n4 1e12\n"
        "m1 n5 g1 n1 n1 mn2 w=10u l=2u\nq2 n2 n2 n2 qp\nq3 n1 n3 n2 qn off\nd4 n3 n2 dd\n"
        ".model dd d is=1e-14 n=1.05 rs=0.5\n"
        ".model qn npn is=1e-16 bf=100 br=2 vaf=50 rb=50 re=0.5 rc=10\n"
        ".model qp pnp is=6.6e-16 bf=52 br=4 vaf=34 rb=86 re=0.51 rc=14\n"
        ".model mn2 nmos level=2 vto=0.7 kp=5e-5 gamma=0.4 phi=0.65 tox=2e-8 lambda=0.02\n";
    const double worst = JudgeTransient(body, {1e-7, 1e-10, 1e-14}, ".tran 0.5n 20n\n");
    EXPECT_EQ(log[0].find("resolved only as far"), std::string::npos) << log[0];
    std::printf("the double build's run %.3g tolerances off the extended one\n", worst);
}
