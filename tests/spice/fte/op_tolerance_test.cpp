// A reported operating point lies within the deck's tolerances of the solution of its
// equations: the same circuit run a thousand times tighter lands within three times the
// tolerance (reltol |v| + vntol) of each node, and a circuit that solves tightly solves at its
// own tolerances. Held over the reported decks and over a table of random small circuits of
// the kinds whose weakly held nodes once passed the convergence test by the rounding of their
// solve, hundreds of times off (transistors `off`, reverse-biased junction chains, floating
// gates and nodes held by 1e9 to 1e13 ohm).
//
// A node held by 1e-12 S beside the 2 S of a series resistance is resolved by neither run
// beyond what one rounding of each loaded element and current moves it (the double build
// keeps four digits of the 1e-12 in the loaded 2 + 1e-12, some 6e-5 V at reltol 1e-7); each
// run states that resolution in its log, and the table counts a node off beyond the three
// tolerances only by what lies beyond the resolutions both runs state (such nodes are judged
// against the extended build's solution in twin_tests).
//
// The table's seed and size are fixed; OPTOL_SEED=<first>[-<last>] and OPTOL_COUNT=<n> run
// other seeds (each seed its own table), and OPTOL_DECKS=<folder> writes every circuit there
// (without its analysis) for scripts/op_differential.py:
//   OPTOL_SEED=1-10 build/tests/fte_tests --gtest_filter='*OperatingPointTolerance*'
#include "spice/precision.h"

#include "../entry_fixture.h"
#include "random_circuits.h"
#include "spice/spice/spicemain.h"
#include "waveform/rawfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace SPICE_NS {
namespace {

class OperatingPointTolerance : public EntryRunTest {
protected:
    OperatingPointTolerance() : EntryRunTest("optol") {}

    struct Run {
        int status = -100;
        std::string log;
        std::map<std::string, double> voltages;
        std::map<std::string, double> currents;  // the devices' and branches' written currents
        bool stalled = false;  // a point was accepted where its iteration had stalled
        // The voltages the run says its arithmetic resolves only to this, by node voltage.
        std::map<std::string, double> resolution;
    };

    Run RunDeck(const std::string& deck) {
        std::ofstream(dir_ / "t.cir", std::ios::binary) << deck;
        std::filesystem::remove(dir_ / "t.raw");
        const char* args[] = {nullptr, "t.cir", "-r", "t.raw"};
        Run run;
        run.status = SpiceMain(4, args);
        run.log = Logged();
        run.stalled = run.log.find("stalled at the rounding") != std::string::npos;
        for (const auto& [node, by] : StatedResolution(run.log)) run.resolution["V(" + node + ")"] = by;
        std::fclose(log_);
        log_ = std::tmpfile();
        LogFilePtr = log_;
        if (run.status != 0) return run;
        RawFile raw;
        if (!raw.Open((dir_ / "t.raw").string())) return run;
        for (size_t k = 0; k < raw.NumVariables(); k++) {
            const std::string& name = raw.Variables()[k].name;
            const auto column = raw.Real(int(k));
            if (!column || column->size() != 1) continue;
            (name.rfind("V(", 0) == 0 ? run.voltages : run.currents)[name] = (*column)[0];
        }
        return run;
    }

    static std::string WithOptions(const std::string& body, const Tolerances& t, double tighter) {
        char options[160];
        std::snprintf(options, sizeof options,
                      ".options reltol=%.3g vntol=%.3g abstol=%.3g numdgt=15\n.op\n.end\n",
                      t.reltol / tighter, t.vntol / tighter, t.abstol / tighter);
        return "random circuit\n" + body + options;
    }

    // The circuit's `.op` at its own tolerances and a thousand times tighter.
    // A circuit, and the currents that leave one of its nodes (each written current with its
    // sign).
    struct KclRow {
        const char* what;
        std::string body;
        std::vector<std::pair<const char*, double>> kcl;
    };

    // Each row's circuit (with the models) solves at its own tolerances and a thousand times
    // tighter, the currents at its node balance within abstol in the own run, and the runs
    // agree within three tolerances.
    void EachHoldsItsNodeAndItsTightRun(const std::vector<KclRow>& rows,
                                        const std::string& models, const Tolerances& t) {
        for (const KclRow& row : rows) {
            SCOPED_TRACE(row.what);
            const auto [run, tight] = OwnAndTight(row.body + models, t);
            ASSERT_EQ(run.status, 0) << run.log;
            ASSERT_EQ(tight.status, 0) << tight.log;
            double sum = 0.0;
            for (const auto& [name, sign] : row.kcl) sum += sign * run.currents.at(name);
            EXPECT_LE(std::fabs(sum), t.abstol);
            std::string where;
            EXPECT_LE(WorstOff(run, tight, t, &where), 3.0) << where;
        }
    }

    std::pair<Run, Run> OwnAndTight(const std::string& body, const Tolerances& t) {
        Run run = RunDeck(WithOptions(body, t, 1));
        return {std::move(run), RunDeck(WithOptions(body, t, 1000))};
    }

    // The node furthest off the tight run, over its own tolerance, and its name. With
    // `resolved`, a node's distance counts only beyond what each run says its arithmetic
    // resolves the node to: neither run is nearer the solution than that.
    static double WorstOff(const Run& run, const Run& tight, const Tolerances& t, std::string* where,
                           bool resolved = false) {
        auto bound = [&](const Run& r, const std::string& name) {
            const auto it = r.resolution.find(name);
            return resolved && it != r.resolution.end() ? it->second : 0.0;
        };
        double worst = 0.0;
        for (const auto& [name, v] : tight.voltages) {
            const auto it = run.voltages.find(name);
            if (it == run.voltages.end()) return INFINITY;
            const double apart = std::fabs(it->second - v) - bound(run, name) - bound(tight, name);
            const double off = std::max(apart, 0.0) / (t.reltol * std::fabs(v) + t.vntol);
            if (!(off <= worst)) {
                worst = off;
                *where = name;
            }
        }
        return worst;
    }
};

// The reported decks: a PNP `off` whose emitter is held by 1e12 ohm (reported 4.1e-8 V off
// where the tolerance is 1.4e-10 V, one iteration before the solution), and a reverse-biased
// PNP beside a diode, both held by 1e12 ohm, whose emitter group is held to the circuit by
// 2e-12 S beside 2 S inside it. The rounding of the stored sums moves each emitter in the
// double build (by 3.3e-8 V and about a millivolt) to where every double-precision run at
// any tolerance lands, the value first reported as right among them; its points are settled
// on the residual formed addition by addition, and both builds hold the extended build's
// solution, which its runs a thousand times tighter hold as well.
TEST_F(OperatingPointTolerance, TheReportedDecksHoldTheirTightRuns) {
    const std::string pnpOff =
        "Vb in 0 0\nRb b in 50\nVc neg 0 -15\nRc c neg 1000\nVic c ci 0\nCc c 0 1u\n"
        "Re e 0 1e12\nQ1 ci b e qpnp off\n"
        ".model qpnp pnp(level=1 is=6.613407e-16 bf=52.63418 nf=1.016342 vaf=34.83 ikf=0.06801 "
        "ise=1.51008e-14 ne=1.486583 br=3.979 nr=1.013835 var=3.471 ikr=0.008964 "
        "isc=3.250873e-14 nc=1.389357 rb=86.06 irb=2.35e-5 rbm=0.5585 re=0.5113 rc=14.21 "
        "eg=1.083852 xti=3 xtb=1.386756 cje=8.741e-13 mje=0.4372 vje=1.229 cjc=1.021e-12 "
        "mjc=0.1561 vjc=0.3571 fc=0.5 tf=3.965e-11 xtf=10.35 vtf=0.65 itf=0.07584 ptf=100.8 "
        "xcjc=1 tr=2.891e-8 tnom=27)\n";
    const std::string reverse =
        "V1 b 0 12.86\nV2 cc 0 10.14\nR1 b bi 1274\nR2 cc c 341.1\nRe e 0 9.388e11\n"
        "Rk k 0 7.247e11\nQ1 c bi e qp off\nD2 e k dd\n"
        ".model dd d(is=1e-14 n=1.05 rs=0.5 cjo=1p)\n"
        ".model qp pnp(is=6.6e-16 bf=52 nf=1.016 vaf=34 ikf=0.068 ise=1.5e-14 ne=1.48 br=3.98 "
        "nr=1.01 var=3.47 ikr=0.009 isc=3.25e-14 nc=1.39 rb=86 irb=2.35e-5 rbm=0.56 re=0.51 "
        "rc=14.2)\n";
    const Tolerances t{1e-7, 1e-10, 1e-12};
    {
        SCOPED_TRACE("pnp off, emitter on 1e12 ohm");
        const auto [run, tight] = OwnAndTight(pnpOff, t);
        ASSERT_EQ(run.status, 0) << run.log;
        ASSERT_EQ(tight.status, 0) << tight.log;
        // The extended build's solution, within 3 tolerances (1.4e-10 V each).
        EXPECT_NEAR(run.voltages.at("V(e)"), -3.89884996e-4, 3 * (1e-7 * 3.899e-4 + 1e-10));
        if constexpr (Build::kExtended) {
            std::string where;
            EXPECT_LE(WorstOff(run, tight, t, &where), 3.0) << where;
        }
        EXPECT_FALSE(run.stalled) << run.log;
    }
    {
        SCOPED_TRACE("reverse-biased pnp and diode");
        const Run run = RunDeck(WithOptions(reverse, t, 1));
        ASSERT_EQ(run.status, 0) << run.log;
        const double ve = run.voltages.at("V(e)");
        EXPECT_NEAR(ve, 3.804519937, 3 * (1e-7 * 3.805 + 1e-10));
        if constexpr (Build::kExtended) {
            const Run tight = RunDeck(WithOptions(reverse, t, 1000));
            ASSERT_EQ(tight.status, 0) << tight.log;
            std::string where;
            EXPECT_LE(WorstOff(run, tight, t, &where), 3.0) << where;
            std::printf("extended build: V(e) = %.10g V, tight %.10g V\n", ve, tight.voltages.at("V(e)"));
        }
    }
}

// Circuits of the random table whose MOSFET holds a node alone near its threshold (levels 2
// and 3, the gate at 0 V, tied to the drain through 1e12 ohm or to the drain itself, or held
// by a collector; the other paths from the node some 1e-12 S): the channel's current falls
// with the square of the overdrive, so each Newton step halves the overdrive while the node
// moves within its relative tolerance. The points were accepted at the threshold with the
// channel carrying 26 pA and 180 pA that nothing else at the node takes up, 0.72 V and 0.9 V
// from the solution, whose channel is off; and with 0.13 pA (below abstol) left over 31 mV
// and 0.26 V from it, in both builds. The currents written for the node balance within
// abstol, and the node is where the tight run puts it.
TEST_F(OperatingPointTolerance, AChannelThatAloneHoldsANodeConvergesPastItsThreshold) {
    const std::string models =
        ".model dd d is=1e-14 n=1.05 rs=0.5\n"
        ".model qn npn is=1e-16 bf=100 br=2 vaf=50 rb=50 re=0.5 rc=10\n"
        ".model jn njf vto=-2 beta=1e-3 lambda=0.01\n"
        ".model mn2 nmos level=2 vto=0.7 kp=5e-5 gamma=0.4 phi=0.65 tox=2e-8 lambda=0.02\n"
        ".model mn3 nmos level=3 vto=0.7 kp=5e-5 gamma=0.4 phi=0.65 tox=2e-8\n"
        ".model mp3 pmos level=3 vto=-0.7 kp=5e-5 gamma=0.4 phi=0.65 tox=2e-8\n";
    const std::vector<KclRow> rows = {
        {"pmos source held by 3.9e12 ohm (seed 5 circuit 84)",
         "rg1 n1 0 1.07791e+10\nrg2 n2 0 7.57437e+11\nrg3 n3 0 3.91281e+12\n"
         "rg4 n4 0 8.21577e+12\nrg5 n5 0 173.26\nrg6 n6 0 1.79645e+09\nv1 s1 0 -4.86564\n"
         "rs1 s1 n4 7200.29\nv2 s2 0 -2.22877\nrs2 s2 n6 3429.41\nd1 n6 n1 dd\n"
         "q2 n1 0 n5 qn\nrgate3 g3 n5 1e12\nm3 n1 g3 n3 n3 mp3 w=10u l=2u\nd4 n5 0 dd\n",
         {{"I(Rg3)", 1.0}, {"Is(M3)", 1.0}, {"Ib(M3)", 1.0}}},
        {"nmos drain held by 2.7e11 ohm (seed 6 circuit 146)",
         "rg1 n1 0 11259.3\nrg2 n2 0 2.70535e+11\nrg3 n3 0 4.98231e+11\n"
         "rg4 n4 0 1.48951e+09\nv1 s1 0 8.42282\nrs1 s1 n1 1242.97\nv2 s2 0 -5.73022\n"
         "rs2 s2 n3 29.0769\nj1 n4 n4 n1 jn\nrgate2 g2 n2 1e12\n"
         "m2 n2 g2 n4 n4 mn3 w=10u l=2u\nd3 n3 n1 dd\n",
         {{"I(Rg2)", 1.0}, {"Id(M2)", 1.0}}},
        // The channel's current where the node test passes lies below abstol; the node's
        // other 4e-12 S carry that current only across 0.25 V, so the balance of the
        // currents alone does not hold the node: its overdrive must stop halving first.
        {"diode-connected nmos source held by 5e11 ohm (seed 83 circuit 193)",
         "rg1 n1 0 4.96764e+11\nrg3 n3 0 1187.48\nv1 s1 0 2.52109\nrs1 s1 n3 101.322\n"
         "v2 s2 0 -2.93149\nrs2 s2 n3 4184.29\nm1 n3 n3 n1 n1 mn3 w=10u l=2u\nq3 0 n3 0 qn\n",
         {{"I(Rg1)", 1.0}, {"Is(M1)", 1.0}, {"Ib(M1)", 1.0}}},
        {"nmos drain held by 8.8e12 ohm, its gate by a collector (seed 62 circuit 148)",
         "rg1 n1 0 8.79602e+12\nrg2 n2 0 6.47331e+11\nrg4 n4 0 16873\nv1 s1 0 -2.45644\n"
         "rs1 s1 n4 80.3882\nq1 n2 n1 n4 qn\nm2 n1 n2 n4 n4 mn2 w=10u l=2u\n",
         {{"I(Rg1)", 1.0}, {"Ib(Q1)", 1.0}, {"Id(M2)", 1.0}}},
    };
    EachHoldsItsNodeAndItsTightRun(rows, models, Tolerances{1e-3, 1e-6, 1e-12});
}

// A random table's NPN marked off, its base held by 1.5e11 ohm and its collector by 3.2e11
// ohm, its emitter at -14 V: where the iteration lets it go, its base-collector junction
// comes down from 0.7 V by a thermal voltage a step. Its terminal currents, those of its base
// and collector resistances, carry on both solutions what the picosiemens at its nodes allow,
// so they agreed within their tolerances while the junction itself still carried a tenth of
// a microampere; the point was accepted 0.14 V (10 tolerances) from the solution, in both
// builds (the table's circuit as drawn, with its elements apart from the transistor). A DC
// point also holds the junctions' own currents, and lands within its tolerance.
TEST_F(OperatingPointTolerance, ATransistorBehindItsResistancesConvergesOnItsJunctions) {
    const std::string deck =
        "rg1 n1 0 1.48603e+11\nrg2 n2 0 1.42391e+10\nrg3 n3 0 1.26726e+12\n"
        "rg4 n4 0 3.24531e+11\nrg5 n5 0 229.057\nv1 s1 0 -14.7034\nrs1 s1 n5 11.1043\n"
        "d1 n2 n2 dd\nq2 n4 n1 n5 qn off\n.model dd d is=1e-14 n=1.05 rs=0.5\n"
        ".model qn npn is=1e-16 bf=100 br=2 vaf=50 rb=50 re=0.5 rc=10\n";
    const Tolerances t{1e-3, 1e-6, 1e-12};
    const auto [run, tight] = OwnAndTight(deck, t);
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_EQ(tight.status, 0) << tight.log;
    std::string where;
    EXPECT_LE(WorstOff(run, tight, t, &where), 3.0) << where;
}

// Circuits of the random table that solve at their own tolerances also solve a thousand times
// tighter (reltol 1e-10), where their weak nodes wander by millions of tolerances within what
// the rounding of the load resolves: the iteration that holds the devices marked off stalls as
// a free one does, and a strategy's point that a few more iterations cannot show stalled again
// is kept where a fresh solve moves it only within that resolution. A JFET whose drain and
// source are one node stamps no channel there: its four stamps of a millisiemens channel
// would leave the node's diagonal of picosiemens only six digits, and the node wandered by
// thousands of tolerances. And the devices of a stalled DC iteration are tested on the node
// changes beyond what the rounding of the load moves them: a JFET's gate held by 3.7e-10 S
// beside a PNP's emitter resistance scatters by hundreds of its tolerances within that
// rounding, which moved the MOSFET and the JFET beside it beyond their current tolerances at
// every iterate. Both runs agree within three tolerances beyond the resolution they state.
TEST_F(OperatingPointTolerance, CircuitsThatSolveAtTheirOwnTolerancesSolveTightly) {
    const std::string models =
        ".model dd d is=1e-14 n=1.05 rs=0.5\n"
        ".model qn npn is=1e-16 bf=100 br=2 vaf=50 rb=50 re=0.5 rc=10\n"
        ".model jn njf vto=-2 beta=1e-3 lambda=0.01\n"
        ".model jp pjf vto=-2 beta=1e-3 lambda=0.01\n"
        ".model qp pnp is=6.6e-16 bf=52 br=4 vaf=34 rb=86 re=0.51 rc=14\n"
        ".model mp1 pmos level=1 vto=-0.7 kp=5e-5 gamma=0.4 phi=0.65 tox=2e-8 lambda=0.02\n"
        ".model mn3 nmos level=3 vto=0.7 kp=5e-5 gamma=0.4 phi=0.65 tox=2e-8\n"
        ".model mp3 pmos level=3 vto=-0.7 kp=5e-5 gamma=0.4 phi=0.65 tox=2e-8 lambda=0.02\n";
    const struct {
        const char* what;
        const char* body;
    } rows[] = {
        {"seed 3 circuit 39: a node held by 3.6e12 ohm behind a diode",
         "rg1 n1 0 1718.69\nrg2 n2 0 7.40137e+09\nrg3 n3 0 6.38847e+10\nrg4 n4 0 180.701\n"
         "rg5 n5 0 186.598\nrg6 n6 0 3.63057e+12\nv1 s1 0 -1.39253\nrs1 s1 n1 32.3594\n"
         "d1a n1 c1 dd\nd1b c1 n6 dd\nrc1 c1 0 1e12\nq2 0 n4 n1 qn\nq3 n3 n3 n3 qn\n"
         "m4 n4 0 n2 n2 mp3 w=10u l=2u\n"},
        {"seed 11 circuit 104: a gate held by 1e12 ohm",
         "rg1 n1 0 2.41223e+11\nrg2 n2 0 17693.8\nrg3 n3 0 1.25238e+10\nrg4 n4 0 2.40202e+09\n"
         "rg5 n5 0 1.12352e+10\nv1 s1 0 -12.7788\nrs1 s1 n2 1042.33\nv2 s2 0 0.515734\n"
         "rs2 s2 n5 251.491\nj1 0 n3 n2 jn\nd2 n3 n4 dd\nm3 n2 0 n5 n5 mp1 w=10u l=2u\n"
         "rgate4 g4 n3 1e12\nm4 0 g4 n2 n2 mp3 w=10u l=2u\n"},
        {"seed 12 circuit 88: two diodes in series held by 1e12 ohm",
         "rg1 n1 0 6.11268e+12\nrg2 n2 0 1714.53\nrg3 n3 0 6332.73\nrg4 n4 0 4.35655e+12\n"
         "rg5 n5 0 603.665\nrg6 n6 0 1112.49\nv1 s1 0 0.799103\nrs1 s1 n3 2172.77\n"
         "v2 s2 0 -1.57812\nrs2 s2 n1 3449.54\nj1 n3 n5 n5 jp\nd2a n5 c2 dd\nd2b c2 n3 dd\n"
         "rc2 c2 0 1e12\nq3 n2 n6 n3 qn\n"},
        // Found by source stepping, whose point the few iterations of the final check do not
        // show stalled again.
        {"seed 40 circuit 273: a node held by 5.4e11 ohm between two diodes",
         "rg1 n1 0 5.43717e+11\nrg2 n2 0 4137.19\nrg3 n3 0 14376.8\nv1 s1 0 0.791966\n"
         "rs1 s1 n2 625.266\nd1a n3 c1 dd\nd1b c1 0 dd\nrc1 c1 0 1e12\nd2 n1 n3 dd\n"
         "m3 n2 n2 n3 n3 mp1 w=10u l=2u\nd4 n3 n1 dd\n"},
        {"seed 8 circuit 142: a JFET's drain and source on a node held by its gate junctions",
         "rg1 n1 0 8.2498e+11\nrg2 n2 0 7.24783e+11\nrg3 n3 0 6.21416e+12\nrg4 n4 0 942.099\n"
         "rg5 n5 0 1352.28\nrg6 n6 0 1132.88\nv1 s1 0 11.4565\nrs1 s1 n2 3937.88\n"
         "d1a n1 c1 dd\nd1b c1 n1 dd\nrc1 c1 0 1e12\nj2 n3 n6 n3 jn\nj3 n2 n6 0 jp\n"
         "d4 0 n1 dd\n"},
        {"seed 32 circuit 49: a JFET's gate held by 3.7e-10 S beside a PNP's emitter",
         "rg1 n1 0 32861.2\nrg2 n2 0 2.69191e+09\nrg3 n3 0 3.69831e+09\nrg4 n4 0 9.42392e+10\n"
         "rg5 n5 0 36139.8\nv1 s1 0 -3.5871\nrs1 s1 n1 790.125\nv2 s2 0 -2.04547\n"
         "rs2 s2 n4 7217\nm1 n1 n3 n5 n5 mn3 w=10u l=2u\nq2 n4 n5 n2 qp off\nj3 0 n2 n1 jp\n"},
    };
    const Tolerances t{1e-7, 1e-10, 1e-14};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto [run, tight] = OwnAndTight(row.body + models, t);
        ASSERT_EQ(run.status, 0) << run.log;
        ASSERT_EQ(tight.status, 0) << tight.log;
        std::string where;
        EXPECT_LE(WorstOff(run, tight, t, &where, true), 3.0) << where;
    }
}

// Random circuits whose level-2 channel has its bulk forward of its source and must carry a
// fraction of a nanoampere into a node held by 1e-10 S: cut off at its threshold, the channel's
// current jumped from 0 to tens of nanoamperes, no point solved the node, and every strategy
// failed in both builds. The current now falls continuously to 0 below the threshold: both
// runs find the point, the currents at the node balance within abstol, and the runs agree.
TEST_F(OperatingPointTolerance, ALevelTwoChannelWithItsBulkForwardFindsItsOperatingPoint) {
    const std::string models =
        ".model qp pnp is=6.6e-16 bf=52 br=4 vaf=34 rb=86 re=0.51 rc=14\n"
        ".model jp pjf vto=-2 beta=1e-3 lambda=0.01\n"
        ".model mn1 nmos level=1 vto=0.7 kp=5e-5 gamma=0.4 phi=0.65 tox=2e-8 lambda=0.02\n"
        ".model mn2 nmos level=2 vto=0.7 kp=5e-5 gamma=0.4 phi=0.65 tox=2e-8 lambda=0.02\n"
        ".model mp2 pmos level=2 vto=-0.7 kp=5e-5 gamma=0.4 phi=0.65 tox=2e-8 lambda=0.02\n";
    const std::vector<KclRow> rows = {
        {"nmos drain held by 9.7e9 ohm, reverse mode (seed 9 circuit 125)",
         "rg1 n1 0 35267\nrg2 n2 0 1178.94\nrg3 n3 0 45889.1\nrg4 n4 0 9.73088e+09\n"
         "v1 s1 0 3.63242\nrs1 s1 n3 245.278\nv2 s2 0 3.08859\nrs2 s2 n2 21.7464\n"
         "q1 n1 n1 n3 qp\nm2 n4 n3 n2 n2 mn2 w=10u l=2u\n",
         {{"I(Rg4)", 1.0}, {"Id(M2)", 1.0}}},
        {"pmos drain held by 7.9e11 ohm and a JFET's gate (seed 106 circuit 252)",
         "rg1 n1 0 893.633\nrg2 n2 0 3.27268e+09\nrg3 n3 0 634.652\nrg4 n4 0 50781.8\n"
         "rg5 n5 0 7.86631e+11\nv1 s1 0 -2.13133\nrs1 s1 n3 1218.46\nv2 s2 0 -3.22239\n"
         "rs2 s2 n1 986.138\nrgate1 g1 n3 1e12\nm1 n4 g1 n1 n1 mn1 w=10u l=2u\n"
         "m2 n5 n3 n4 n4 mp2 w=10u l=2u\nj3 0 n5 n2 jp\n",
         {{"I(Rg5)", 1.0}, {"Id(M2)", 1.0}, {"Ig(J3)", 1.0}}},
    };
    EachHoldsItsNodeAndItsTightRun(rows, models, Tolerances{1e-4, 1e-7, 1e-12});
}

// A level-2 channel, strongly on, that alone ties a node held to ground by 1e-14 to 1e-10 S to
// a driven node: the node settles a few picovolts from the driven one, where the channel
// carried no current up to 1e-10 V of vds although its conductance was in the Jacobian; the
// iteration crept towards the node's solution by the same step every time and failed at
// reltol 1e-9 and below in the extended build (seed 355 circuit 303 of the random table), and
// the point any run accepted broke the node's balance by the whole current of its resistor.
// Along vds = 0 the channel now carries its conductance times vds. Random cases of both
// polarities and either orientation, each at reltol 1e-10: the point is found, and the
// currents at the node balance within abstol. MOSZERO_SEED=<first>[-<last>] runs other
// tables.
TEST_F(OperatingPointTolerance, ALevelTwoChannelAlongZeroVdsBalancesTheNodeItHolds) {
    const std::string models =
        ".model mn2 nmos level=2 vto=0.7 kp=5e-5 gamma=0.4 phi=0.65 tox=2e-8 lambda=0.02\n"
        ".model mp2 pmos level=2 vto=-0.7 kp=5e-5 gamma=0.4 phi=0.65 tox=2e-8 lambda=0.02\n";
    const Tolerances t{1e-10, 1e-13, 1e-17};
    int first = 1, last = 1;
    SeedRange("MOSZERO_SEED", &first, &last);
    for (int seed = first; seed <= last; seed++) {
        std::mt19937 random{unsigned(seed) * 7u + 3u};
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        int balanced = 0;
        for (int n = 0; n < 24; n++) {
            const bool p = random() % 2 == 1;
            const bool reversed = random() % 2 == 1;  // the held node is the source
            const double v = (uniform(random) < 0.5 ? -1.0 : 1.0) * (0.05 + 5.0 * uniform(random));
            const double overdrive = 2.0 + 8.0 * uniform(random);
            const double vg = p ? v - overdrive : v + overdrive;
            const double rg = std::pow(10.0, 10.0 + 4.0 * uniform(random));
            const double w = 1.0 + 20.0 * uniform(random);
            char body[512];
            std::snprintf(body, sizeof body,
                          "v1 s1 0 %.6g\nr1 s1 n2 %.6g\nvg g 0 %.6g\nrg1 n1 0 %.6g\n"
                          "m1 %s g %s n2 %s w=%.4gu l=2u\n",
                          v, 100.0 + 1e4 * uniform(random), vg, rg, reversed ? "n2" : "n1",
                          reversed ? "n1" : "n2", p ? "mp2" : "mn2", w);
            SCOPED_TRACE("seed " + std::to_string(seed) + " case " + std::to_string(n) + "\n" + body);
            const Run run = RunDeck(WithOptions(body + models, t, 1));
            ASSERT_EQ(run.status, 0) << run.log;
            // The current into the terminal at n1 leaves n1, as does the resistor's.
            const double leaving =
                run.currents.at("I(Rg1)") + run.currents.at(reversed ? "Is(M1)" : "Id(M1)");
            EXPECT_LE(std::fabs(leaving), t.abstol)
                << "I(Rg1) " << run.currents.at("I(Rg1)") << "\n" << run.log;
            if (std::fabs(leaving) <= t.abstol) balanced++;
        }
        if (first != last) std::printf("seed %d: %d of 24 balanced\n", seed, balanced);
    }
}

// The random table: each circuit's `.op` at its own tolerances and a thousand times tighter.
// A circuit accepted on a stalled iteration in either run, and one off only within the
// resolutions its runs state, are counted apart; the stalled ones are held within three
// tolerances beyond those resolutions.
TEST_F(OperatingPointTolerance, RandomCircuitsHoldTheirTightRuns) {
    int first = 110, last = 110;
    SeedRange("OPTOL_SEED", &first, &last);
    const int count = EnvInt("OPTOL_COUNT", 320);
    const char* dump = std::getenv("OPTOL_DECKS");
    for (int seed = first; seed <= last; seed++) {
        std::mt19937 random{unsigned(seed)};
        int solved = 0, tightOnly = 0, neither = 0, looseOnly = 0, stalled = 0, off = 0,
            unresolved = 0;
        double worst = 0.0, worstStalled = 0.0;
        for (int n = 0; n < count; n++) {
            const RandomCircuit circuit = MakeCircuit(random);
            const Tolerances t = DrawTolerances(random);
            if (dump) {
                char name[64];
                std::snprintf(name, sizeof name, "/s%d_%03d.cir", seed, n);
                std::ofstream(std::string(dump) + name, std::ios::binary)
                    << "* seed " << seed << " circuit " << n << "\n"
                    << circuit.body
                    << ".options reltol=" << t.reltol << " vntol=" << t.vntol
                    << " abstol=" << t.abstol << "\n";
            }
            const auto [run, tight] = OwnAndTight(circuit.body, t);
            const std::string trace = "seed " + std::to_string(seed) + " circuit " +
                                      std::to_string(n) + "\n" + WithOptions(circuit.body, t, 1);
            if (tight.status != 0) {
                (run.status == 0 ? looseOnly : neither)++;
                std::printf("seed %d circuit %d: no tight solution%s\n", seed, n,
                            run.status == 0 ? ", one at its own tolerances" : "");
                continue;
            }
            if (run.status != 0) {
                tightOnly++;
                ADD_FAILURE() << "solves only at the tighter tolerances: " << trace << run.log;
                continue;
            }
            solved++;
            std::string where;
            const double o = WorstOff(run, tight, t, &where);
            if (run.stalled || tight.stalled) {
                // Judged only beyond the resolution the runs state.
                stalled++;
                const double beyond = WorstOff(run, tight, t, &where, true);
                worstStalled = std::max(worstStalled, beyond);
                if (!(beyond <= 3.0))
                    ADD_FAILURE() << where << " is " << beyond << " times its tolerance off the "
                                  << "tight run beyond the resolution both runs state, on a "
                                  << "stalled iteration: " << trace << run.log << tight.log;
                continue;
            }
            if (!(o <= 3.0)) {
                // Off only within what the runs say their arithmetic resolves at the node.
                const double beyond = WorstOff(run, tight, t, &where, true);
                if (beyond <= 3.0) {
                    unresolved++;
                    continue;
                }
                off++;
                ADD_FAILURE() << where << " is " << beyond << " times its tolerance off the tight "
                              << "run beyond the resolution both runs state: " << trace
                              << run.log << tight.log;
            }
            worst = std::max(worst, o);
        }
        std::printf("seed %d: %d circuits, %d solved at both (%d on a stalled iteration, worst "
                    "%.3g tolerances off beyond the resolution), %d off by more than 3 "
                    "tolerances only within the resolution their runs state, %d beyond it "
                    "(worst %.3g among the rest), %d only tightly, %d only at their own "
                    "tolerances, %d neither\n",
                    seed, count, solved, stalled, worstStalled, unresolved, off, worst, tightOnly,
                    looseOnly, neither);
    }
}

}  // namespace
}  // namespace SPICE_NS
