// Every family's reported terminal currents against zero-volt ammeters. Each terminal t of the
// device under test reaches its bias element through a 0 V source `vamt` (from node t_ to t),
// so I(Vamt) is the current into that terminal; in an operating point, at every frequency of
// an AC sweep and at every transient point the device's own current vectors must equal the
// ammeters'. A current function that adds a term the circuit does not carry (or drops one)
// shows at once.
#include "deck_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

namespace e2e {
namespace {

// The element from t_ to ground that biases terminal t: a voltage source ("v ...", the rest
// its source text) or a resistor ("r ...", the rest its value).
struct Terminal {
    std::string node;
    std::string bias;
};

struct Row {
    std::string family;
    std::string cards;  // the device (on the terminal nodes) and its model
    std::vector<Terminal> terminals;
    // The device's reported current vector for each terminal, in the order of `terminals`
    // (empty: the family reports none for that terminal).
    std::vector<std::string> reported;
    bool ac = true;              // the family takes part in small-signal analyses
    double sign = 1.0;           // -1: the family reports the current out of the terminal
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.family; }

std::string Deck(const Row& row, const std::string& analysis) {
    std::string s = row.family + " against ammeters\n" + row.cards + "\n";
    for (const Terminal& t : row.terminals) {
        const std::string kind = t.bias.substr(0, 1), rest = t.bias.substr(2);
        s += kind + "b" + t.node + " " + t.node + "_ 0 " + rest + "\n";
        s += "vam" + t.node + " " + t.node + "_ " + t.node + " 0\n";
    }
    // Tight tolerances: a reported current that reads the last load's values (as the MOSFETs'
    // do) differs from the ammeter's solved current by what the last Newton step still moved.
    return s + analysis + "\n.options plotwinsize=0 reltol=1e-7 abstol=1e-16 vntol=1e-12\n.end\n";
}

std::string Ammeter(const Terminal& t) { return "I(Vam" + t.node + ")"; }

// The rows: every family on its terminals, biased into conduction with an AC and a transient
// drive on one terminal.
std::vector<Row> Rows() {
    const std::string drive = " ac 1 sin(0 0.1 1meg)";
    const std::string kBsim2Card =
        ".model nch nmos level=5 vfb=-0.8 phi=0.8 k1=1.0 k2=0.05 eta0=0.002 etab=-0.001 mu0=500 "
        "mus0=600 mu20=1.5 mu30=8 mu3g=-0.5 mu40=-0.5 ua0=0.15 u10=0.1 u1d=0.3 n0=1.4 nb=0.5 "
        "ai0=2 bi0=20 tox=0.025 vdd=5 vgg=5 vbb=-5 js=1e-4 cj=4e-4 cjsw=4e-10 cgso=2e-10 "
        "cgdo=3e-10 cgbo=1.5e-10";
    return {
        {"resistor", "r1 a b 1k tc1=1e-3", {{"a", "v dc 1" + drive}, {"b", "v dc 0.2"}}, {"I(R1)", ""}},
        {"capacitor", "c1 a b 1n rser=2 rpar=1meg", {{"a", "v dc 1" + drive}, {"b", "v dc 0.2"}},
         {"I(C1)", ""}},
        {"charge-expression capacitor", "c1 a b q=1n*x+0.2n*x*x",
         {{"a", "v dc 1" + drive}, {"b", "r 100"}}, {"I(C1)", ""}},
        {"inductor", "l1 a b 1u rser=0.5", {{"a", "v dc 1" + drive}, {"b", "r 100"}}, {"I(L1)", ""}},
        {"voltage source", "v1 a b dc 1 ac 0.5 sin(1 0.2 1meg)", {{"a", "r 1k"}, {"b", "r 500"}},
         {"I(V1)", ""}},
        {"current source", "i1 a b dc 1m ac 0.5m sin(1m 0.2m 1meg)", {{"a", "r 1k"}, {"b", "r 500"}},
         {"I(I1)", ""}},
        {"voltage-controlled voltage source", "e1 a b c 0 2\nvc c 0 dc 1" + drive,
         {{"a", "r 1k"}, {"b", "r 500"}}, {"I(E1)", ""}},
        {"voltage-controlled current source", "g1 a b c 0 1m\nvc c 0 dc 1" + drive,
         {{"a", "r 1k"}, {"b", "r 500"}}, {"I(G1)", ""}},
        {"current-controlled current source",
         "f1 a b vs 2\nvc c 0 dc 1" + drive + "\nrc c cs 1k\nvs cs 0 0",
         {{"a", "r 1k"}, {"b", "r 500"}}, {"I(F1)", ""}},
        {"current-controlled voltage source",
         "h1 a b vs 100\nvc c 0 dc 1" + drive + "\nrc c cs 1k\nvs cs 0 0",
         {{"a", "r 1k"}, {"b", "r 500"}}, {"I(H1)", ""}},
        {"voltage-controlled switch",
         "s1 a b c 0 sm\n.model sm sw vt=0.5 ron=10 roff=1meg\nvc c 0 dc 1" + drive,
         {{"a", "v dc 2"}, {"b", "r 500"}}, {"I(S1)", ""}, true,
         -1.0},  // the switch's current is counted from n- to n+ through it
        {"behavioral current source", "b1 a b i=1m*v(c)*v(a)\nvc c 0 dc 1" + drive,
         {{"a", "v dc 2"}, {"b", "r 500"}}, {"I(B1)", ""}},
        {"diode forward", "d1 a k dm\n.model dm d is=1e-14 rs=5 cjo=2p tt=5n trs1=3e-3",
         {{"a", "v dc 0.7" + std::string(" ac 1 sin(0.7 0.01 1meg)")}, {"k", "v dc 0"}},
         {"I(D1)", ""}},
        {"diode leakage", "d1 a k dm\n.model dm d is=1e-14 bv=20 leakage=1e-6 cjo=2p",
         {{"a", "v dc -10" + std::string(" ac 1 sin(-10 1 1meg)")}, {"k", "v dc 0"}},
         {"I(D1)", ""}},
        // The substrate current is the charge current of the 0.2 pF junction at 4 V reverse
        // bias alone, 1e-11 A over the first steps. At the default first step (2e-14 s) the
        // junction's companion terms are 40 A each and cancel to that: the ammeter's solved
        // current and the device's linearised one then differ by their rounding, a quarter
        // to a half of the 7e-15 A unit of 40 A, above the bound with or without the
        // accept-step carry. A 1 ps first step keeps the difference near 1e-16 A.
        {"bipolar", "q1 c b e s qn\n.model qn npn is=1e-16 bf=100 vaf=50 rb=100 rc=10 re=1 "
                    "cje=0.5p cjc=0.3p cjs=0.2p tf=0.1n\n.options tseed=1p",
         {{"c", "v dc 3"}, {"b", "v dc 0.75 ac 1 sin(0.75 0.005 1meg)"}, {"e", "v dc 0"},
          {"s", "v dc -1"}},
         {"Ic(Q1)", "Ib(Q1)", "Ie(Q1)", "Is(Q1)"}},
        // The overlap capacitances join the terminals directly and the epi charge joins the
        // intrinsic base to the extrinsic collector: their charge currents are parts of the
        // terminal currents. Saturated (vbc 0.4 V) so that the epi charge moves.
        {"VBIC with overlap capacitances and epi charge",
         "q1 c b e s qv\n.model qv npn level=9 is=1e-16 ibei=1e-18 ibci=1e-16 rcx=5 rbx=10 "
         "rbi=40 re=2 rs=3 rci=20 vo=1 gamm=1e-11 hrcf=2 cje=1e-13 cjc=2e-14 cjcp=1e-14 "
         "tf=10p tr=1n qco=1e-13 cbeo=1p cbco=0.5p",
         {{"c", "v dc 0.4"}, {"b", "v dc 0.8 ac 1 sin(0.8 0.05 1meg)"}, {"e", "v dc 0"},
          {"s", "v dc -1"}},
         {"Ic(Q1)", "Ib(Q1)", "Ie(Q1)", "Is(Q1)"}},
        {"JFET", "j1 d g s jn\n.model jn njf vto=-2 beta=1.3e-3 lambda=0.02 rd=5 rs=5 cgs=3p "
                 "cgd=1.5p alpha=0.02 vk=1",
         {{"d", "v dc 5"}, {"g", "v dc -0.5 ac 1 sin(-0.5 0.1 1meg)"}, {"s", "v dc 0"}},
         {"Id(J1)", "Ig(J1)", "Is(J1)"}},
        {"JFET ionising, without series resistances, forward and reversed",
         "j1 d g s jn\nj2 e h f jn\n.model jn njf vto=-2 beta=1.3e-3 lambda=0.02 cgs=3p "
         "cgd=1.5p alpha=0.02 vk=1",
         {{"d", "v dc 5"}, {"g", "v dc -0.5 ac 1 sin(-0.5 0.1 1meg)"}, {"s", "v dc 0"},
          {"e", "v dc 0"}, {"h", "v dc -0.5 ac 1 sin(-0.5 0.1 1meg)"}, {"f", "v dc 5"}},
         {"Id(J1)", "Ig(J1)", "Is(J1)", "Id(J2)", "Ig(J2)", "Is(J2)"}},
        {"MESFET", "z1 d g s zn\n.model zn nmf vto=-1.5 beta=5e-3 alpha=3 b=0.5 lambda=0.05 "
                   "rd=2 rs=1 cgs=0.5p cgd=0.1p",
         {{"d", "v dc 3"}, {"g", "v dc -0.5 ac 1 sin(-0.5 0.1 1meg)"}, {"s", "v dc 0"}},
         {"Id(Z1)", "Ig(Z1)", "Is(Z1)"}},
        {"MOSFET level 1", "m1 d g s b nm w=10u l=2u ad=20p as=20p pd=24u ps=24u\n"
                           ".model nm nmos level=1 vto=0.7 kp=60u gamma=0.5 lambda=0.03 tox=2e-8 "
                           "rd=20 rs=10 cgso=3e-10 cgdo=3e-10 cj=3e-4 cjsw=2e-10",
         {{"d", "v dc 3"}, {"g", "v dc 1.5 ac 1 sin(1.5 0.2 1meg)"}, {"s", "v dc 0"},
          {"b", "v dc -0.5"}},
         {"Id(M1)", "Ig(M1)", "Is(M1)", "Ib(M1)"}},
        {"MOSFET level 2", "m1 d g s b nm w=10u l=2u ad=20p as=20p pd=24u ps=24u\n"
                           ".model nm nmos level=2 vto=0.7 kp=60u gamma=0.5 tox=2e-8 nsub=1e16 "
                           "xj=0.3u nfs=1e11 vmax=5e4 rd=20 rs=10 cgso=3e-10 cj=3e-4",
         {{"d", "v dc 3"}, {"g", "v dc 1.5 ac 1 sin(1.5 0.2 1meg)"}, {"s", "v dc 0"},
          {"b", "v dc -0.5"}},
         {"Id(M1)", "Ig(M1)", "Is(M1)", "Ib(M1)"}},
        {"MOSFET level 3", "m1 d g s b nm w=20u l=2u ad=20p as=20p pd=24u ps=24u\n"
                           ".model nm nmos level=3 vto=0.7 kp=60u gamma=0.5 phi=0.7 tox=2e-8 "
                           "nsub=1e16 nfs=1e11 vmax=1.5e5 xj=0.3u theta=0.05 eta=0.5 kappa=0.3 "
                           "delta=0.5 rd=20 rs=10 cgso=3e-10 cj=3e-4",
         {{"d", "v dc 2"}, {"g", "v dc 1.5 ac 1 sin(1.5 0.2 1meg)"}, {"s", "v dc 0"},
          {"b", "v dc -0.5"}},
         {"Id(M1)", "Ig(M1)", "Is(M1)", "Ib(M1)"}},
        {"MOSFET level 6", "m1 d g s b n6 l=5u w=20u ad=1e-10 as=1e-10 pd=4e-5 ps=4e-5\n"
                           ".model n6 nmos level=6 vto=0.8 kc=2e-4 nc=1.3 kv=1.5 nv=0.7 "
                           "lambda=0.03 gamma=0.45 phi=0.65 tox=2e-8 cgso=3e-10 cj=3e-4",
         {{"d", "v dc 3"}, {"g", "v dc 2 sin(2 0.2 1meg)"}, {"s", "v dc 0"}, {"b", "v dc -0.5"}},
         {"Id(M1)", "Ig(M1)", "Is(M1)", "Ib(M1)"},
         false},
        {"VDMOS", "m1 d g s pw\n.model pw vdmos vto=1 kp=2 rd=0.1 rs=0.05 rg=2 cgdmin=1n "
                  "cgdmax=5n a=0.7 cgs=2n cjo=1n is=1e-12",
         {{"d", "v dc 5"}, {"g", "v dc 2 ac 1 sin(2 0.2 1meg)"}, {"s", "v dc 0"}},
         {"Id(M1)", "Ig(M1)", "Is(M1)"}},
        {"BSIM4", "m1 d g s b nch l=1u w=10u\n.model nch nmos level=54",
         {{"d", "v dc 1.2"}, {"g", "v dc 1 ac 1 sin(1 0.1 1meg)"}, {"s", "v dc 0"},
          {"b", "v dc -0.3"}},
         {"Id(M1)", "Ig(M1)", "Is(M1)", "Ib(M1)"}},
        // BSIM1 has no complex current functions: its currents are compared in the operating
        // point and the transient only.
        {"BSIM1", "m1 d g s b nch l=3u w=20u ad=40p as=40p pd=44u ps=44u\n"
                  ".model nch nmos level=4 vfb=-0.9 phi=0.7 k1=1.0 k2=0.08 eta=0.01 x3e=0.001 "
                  "muz=600 mus=580 x3ms=5 u0=0.06 u1=0.2 n0=1.3 nb=0.2 nd=0.03 tox=0.025 "
                  "vdd=5 js=1e-4 cj=4e-4 cjsw=4e-10 cgso=2e-10 cgdo=3e-10 cgbo=1.5e-10 rsh=20",
         {{"d", "v dc 3"}, {"g", "v dc 2 sin(2 0.2 1meg)"}, {"s", "v dc 0"}, {"b", "v dc -0.5"}},
         {"Id(M1)", "Ig(M1)", "Is(M1)", "Ib(M1)"},
         false},
        // BSIM2's gate and bulk have no complex current functions: the second row compares
        // the drain and source currents through the series resistances an AC run supplies.
        {"BSIM2", "m1 d g s b nch l=3u w=20u ad=40p as=40p pd=44u ps=44u\n" + kBsim2Card,
         {{"d", "v dc 3"}, {"g", "v dc 2 sin(2 0.2 1meg)"}, {"s", "v dc 0"}, {"b", "v dc -0.5"}},
         {"Id(M1)", "Ig(M1)", "Is(M1)", "Ib(M1)"},
         false},
        {"BSIM2 small-signal drain and source", "m1 d g s b nch l=3u w=20u\n" + kBsim2Card,
         {{"d", "v dc 3"}, {"g", "v dc 2" + drive}, {"s", "v dc 0"}, {"b", "v dc -0.5"}},
         {"Id(M1)", "", "Is(M1)", ""}},
        // The IGBT's gate has no series resistance: its charges carry the drive's full current
        // from the first step on. At the default first step (2e-14 s here) their companion
        // currents reach 1e5 A, whose rounding in the solved gate current (3e-10 A) is above
        // reltol x |Ig|; the iteration then fails, the step is cut to 3e-17 s, and there the
        // gate voltage moves by 5e4 ulp a step, so that every current from it, the ammeter's
        // as well as the device's, is known to 1e-5 of the peak only. A 1 ps first step keeps
        // the rounding far below the tolerance.
        {"IGBT", "z1 c g e nig\n.model nig nigbt\n.options tseed=1p",
         {{"c", "v dc 10"}, {"g", "v dc 8 ac 1 sin(8 0.5 1meg)"}, {"e", "v dc 0"}},
         {"Id(Z1)", "Ig(Z1)", "Is(Z1)"}},
        // BSIM-SOI reports the substrate current as Ib and has no complex current functions:
        // its currents are compared in the operating point and the transient only. The body
        // floats on its internal node, the substrate is biased, a sheet resistance makes the
        // series nodes and the self-heating adds the thermal node.
        {"BSIM-SOI", "m1 d g s e nsoi l=0.35u w=2u as=1p ad=1p pd=4u ps=4u nrd=1 nrs=1\n"
                     ".model nsoi nmos level=9 tox=5n nch=6e17 vth0=0.45 u0=0.04 rsh=10 "
                     "alpha0=2e-8 beta1=0.05 beta2=0.07 isbjt=1e-6 isdif=1e-7 shmod=1 rth0=0.05",
         {{"d", "v dc 1.5"}, {"g", "v dc 1.2 sin(1.2 0.2 1meg)"}, {"s", "v dc 0"},
          {"e", "v dc -1"}},
         {"Id(M1)", "Ig(M1)", "Is(M1)", "Ib(M1)"},
         false},
        // HiSIM-HV has no complex current functions. The drain and source resistances, the
        // body network and the gate resistance add internal nodes; the substrate current
        // and the junctions reach the bulk.
        {"HiSIM-HV", "m1 d g s b hv l=2u w=20u ad=2e-11 as=2e-11 pd=2e-5 ps=2e-5\n"
                     ".model hv nmos level=73 version=1.20 tox=3e-8 nsubc=1e17 lp=1e-7 "
                     "nsubp=2e17 sc1=2 sc2=0.5 pgd1=0.01 clm1=0.3 corsrd=1 rs=1e-4 rd=1e-4 "
                     "corbnet=1 corg=1 rshg=10 cj=1e-3 coisub=1 sub1=0.5 sub2=30",
         {{"d", "v dc 10"}, {"g", "v dc 3 sin(3 0.5 1meg)"}, {"s", "v dc 0"}, {"b", "v dc -0.5"}},
         {"Id(M1)", "Ig(M1)", "Is(M1)", "Ib(M1)"},
         false},
        {"BSIM4 gate and body resistance networks",
         "m1 d g s b nch l=1u w=10u rgatemod=1 rbodymod=1\n.model nch nmos level=54 rshg=20",
         {{"d", "v dc 1.2"}, {"g", "v dc 1 ac 1 sin(1 0.1 1meg)"}, {"s", "v dc 0"},
          {"b", "v dc -0.3"}},
         {"Id(M1)", "Ig(M1)", "Is(M1)", "Ib(M1)"},
         true},
    };
}

// Each point of the reported vector within 1e-6 of the run's largest ammeter reading: the raw
// file's single-precision values and the tightened Newton tolerance are far below, a term of
// the device's current left out or added is not.
template <class T>
void ExpectSame(const std::vector<T>& reported, const std::vector<T>& ammeter, double sign,
                const std::string& where) {
    ASSERT_EQ(reported.size(), ammeter.size()) << where;
    ASSERT_FALSE(ammeter.empty()) << where;
    double scale = 0.0;
    for (const T& v : ammeter) scale = std::max(scale, double(std::abs(v)));
    for (size_t k = 0; k < ammeter.size(); k++)
        EXPECT_LE(std::abs(sign * reported[k] - ammeter[k]), 1e-6 * scale + 1e-15)
            << where << " at point " << k << ": reported " << reported[k] << ", ammeter "
            << ammeter[k];
}

class AmmeterBatch : public ::testing::TestWithParam<Row> {};

TEST_P(AmmeterBatch, ReportedCurrentsAreTheTerminalCurrents) {
    const Row& row = GetParam();
    std::vector<std::string> analyses = {".op", ".tran 5n 2u"};
    if (row.ac) analyses.push_back(".ac dec 3 1k 100meg");
    for (const std::string& analysis : analyses) {
        DeckRun run("am", Deck(row, analysis));
        ASSERT_EQ(0, run.status) << analysis << "\n" << run.log;
        ASSERT_TRUE(run.opened) << analysis;
        for (size_t t = 0; t < row.terminals.size(); t++) {
            if (row.reported[t].empty()) continue;
            const std::string where = analysis + ": " + row.reported[t];
            if (analysis[1] == 'a')
                ExpectSame(ComplexColumn(run.raw, row.reported[t]),
                           ComplexColumn(run.raw, Ammeter(row.terminals[t])), row.sign, where);
            else
                ExpectSame(Column(run.raw, row.reported[t]),
                           Column(run.raw, Ammeter(row.terminals[t])), row.sign, where);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Families, AmmeterBatch, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return TestNameOf(info.param.family);
                         });

}  // namespace
}  // namespace e2e
