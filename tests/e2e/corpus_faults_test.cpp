// Decks from a corpus of public netlists that once gave wrong files or wrong numbers: the
// records of a stepped single-frequency noise run, the start of a coupled transient under
// uic, and the rest of a card after an unknown parameter word.
#include "deck_run.h"
#include "testpaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <string>
#include <vector>

using e2e::Column;
using e2e::DeckRun;

namespace {

// Each step of a single-frequency stepped noise run is one record holding its step value.
TEST(CorpusFaults, SteppedSingleFrequencyNoiseWritesOneRecordPerStep) {
    DeckRun run("n", "stepped single-frequency noise\n"
                     "V1 1 0 dc 0 ac 1\n"
                     "R1 1 2 1k\n"
                     "R2 2 0 1k\n"
                     ".step temp list 27 77 127\n"
                     ".noise V(2) V1 lin 1 1k 1k\n"
                     ".end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(run.opened) << run.log;
    EXPECT_EQ(run.raw.NumPoints(), 3u);
    std::vector<double> temps = Column(run.raw, "temperature");
    EXPECT_EQ(temps, (std::vector<double>{27, 77, 127}));
    // The thermal noise density of the two resistors rises with the temperature.
    std::vector<double> onoise = Column(run.raw, "V(onoise)");
    ASSERT_EQ(onoise.size(), 3u);
    EXPECT_LT(onoise[0], onoise[1]);
    EXPECT_LT(onoise[1], onoise[2]);
}

// Two coupled inductors, each shunted by 1 Ohm, with 5 A given on the first: the sum of the
// currents decays with (L + M) / R, the difference with (L - M) / R.
TEST(CorpusFaults, CoupledInductorsUnderUicStartFromTheirInitialCurrents) {
    DeckRun run("k", "coupled uic\n"
                     "L1 2 0 10mH IC=5\n"
                     "R1 0 2 1\n"
                     "L2 1 0 10mH\n"
                     "R2 0 1 1\n"
                     "K1 L1 L2 .95\n"
                     ".tran 0.1ms 50ms uic\n"
                     ".end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(run.opened) << run.log;
    std::vector<double> t = Column(run.raw, "time");
    std::vector<double> i1 = Column(run.raw, "I(L1)");
    std::vector<double> i2 = Column(run.raw, "I(L2)");
    ASSERT_GT(t.size(), 10u);
    ASSERT_EQ(i1.size(), t.size());
    ASSERT_EQ(i2.size(), t.size());
    EXPECT_EQ(t[0], 0.0);
    EXPECT_NEAR(i1[0], 5.0, 1e-6);
    EXPECT_NEAR(i2[0], 0.0, 1e-6);
    const double L = 10e-3, M = 0.95 * L;
    for (size_t k = 0; k < t.size(); k++) {
        const double tk = std::fabs(t[k]);
        const double sum = 5.0 * std::exp(-tk / (L + M));
        const double diff = 5.0 * std::exp(-tk / (L - M));
        EXPECT_NEAR(i1[k], (sum + diff) / 2, 0.05) << "t = " << tk;
        EXPECT_NEAR(i2[k], (sum - diff) / 2, 0.05) << "t = " << tk;
    }
}

// A source function after an unknown keyword is not read; the log says so, naming the card,
// the word and what was left unread.
TEST(CorpusFaults, AnUnknownWordNamesTheRestOfTheCardItLeavesUnread) {
    DeckRun run("u", "unknown word\n"
                     "V1 1 0 foo=3 PULSE(0 1 0 1u 1u 1m 2m)\n"
                     "R1 1 0 1k\n"
                     ".tran 1m\n"
                     ".end\n");
    EXPECT_NE(run.log.find("v1 1 0 foo=3 pulse(0 1 0 1u 1u 1m 2m)"), std::string::npos)
        << run.log;
    EXPECT_NE(run.log.find("Unknown parameter \"foo\""), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("not read: \"pulse(0 1 0 1u 1u 1m 2m)\""), std::string::npos)
        << run.log;
}

// A network on a HiSIM-HV device's temperature node is connected through the device: the node
// has two users, so it is neither warned about nor, with topologycheck=2, removed. Removed, the
// 1 kohm left the node to the device alone and its temperature rise fell from 2.92 to -0.06 (a
// fall, with the device dissipating). A four-terminal card beside it shows that the optional
// nodes it leaves out count for nothing.
TEST(CorpusFaults, ANetworkOnATransistorsTemperatureNodeIsNotDangling) {
    for (const char* check : {"1", "2"}) {
        DeckRun run("t", std::string("thermal node\n"
                                     ".model hv nmos level=73 version=1.20 coselfheat=1 rth0=2 "
                                     "cth0=1e-7\n"
                                     "m1 d g 0 0 t hv l=2u w=100u\n"
                                     "m2 d g 0 0 hv l=2u w=100u\n"
                                     "rt t 0 1k\n"
                                     "vd d 0 5\nvg g 0 3\n"
                                     ".options topologycheck=") +
                             check + "\n.op\n.end\n");
        ASSERT_EQ(run.status, 0) << run.log;
        EXPECT_EQ(run.log.find("Less than two connections"), std::string::npos) << run.log;
        EXPECT_EQ(run.log.find("Internal Error"), std::string::npos) << run.log;
        ASSERT_TRUE(run.opened) << run.log;
        const auto t = Column(run.raw, "V(t)");
        ASSERT_EQ(t.size(), 1u);
        EXPECT_GT(t[0], 1.0) << check;
    }
}

// The removal of dangling devices: a chain goes from its open end inwards, one warning per
// device, and a node that is not removable keeps its warning; the rest of the circuit runs.
TEST(CorpusFaults, DanglingChainsAreRemovedFromTheOpenEnd) {
    DeckRun run("d", "dangling chains\n"
                     "V1 in 0 1\n"
                     "R1 in 0 1k\n"
                     "Vx x 0 1\n"
                     "Rb in b1 1\n"
                     "Rc b1 b2 1\n"
                     "Rd b2 b3 1\n"
                     "Cq in q1 1p\n"
                     "Lz z1 in 1u\n"
                     "Rz z2 z1 1\n"
                     "Ry in y 1\n"
                     ".options topologycheck=2\n"
                     ".op\n"
                     ".end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    std::string warnings;
    for (size_t at = run.log.find("WARNING: Less than two"); at != std::string::npos;
         at = run.log.find("WARNING: Less than two", at + 1))
        warnings += run.log.substr(at, run.log.find('\n', at) + 1 - at);
    const char* const removed = "WARNING: Less than two connections to node %s of instance "
                                "%s:  Node and device optimized out.\n";
    std::string expected = "WARNING: Less than two connections to node X.  This node is used "
                           "by VX.\n";
    for (auto [node, device] : {std::pair{"B3", "RD"}, {"B2", "RC"}, {"B1", "RB"}, {"Q1", "CQ"},
                                {"Z2", "RZ"}, {"Z1", "LZ"}, {"Y", "RY"}}) {
        char line[200];
        std::snprintf(line, sizeof line, removed, node, device);
        expected += line;
    }
    EXPECT_EQ(warnings, expected);
    ASSERT_TRUE(run.opened) << run.log;
    std::vector<double> current = Column(run.raw, "I(R1)");
    ASSERT_EQ(current.size(), 1u);
    EXPECT_NEAR(current[0], 0.001, 1e-9);
}

// The count a run's log gives after "name = ", or -1.
long LoggedCount(const std::string& log, const std::string& name) {
    const size_t at = log.find("\n" + name + " = ");
    return at == std::string::npos ? -1 : std::strtol(log.c_str() + at + name.size() + 4, nullptr, 10);
}

// The transient of a run reached its stop time with finite values at one node.
void ExpectReachedWithFiniteValues(DeckRun& run, const char* node, double stop) {
    ASSERT_TRUE(run.opened) << run.log;
    const std::vector<double> time = Column(run.raw, "time");
    const std::vector<double> values = Column(run.raw, node);
    ASSERT_FALSE(time.empty()) << run.log;
    EXPECT_GE(time.back(), stop * (1.0 - 1e-9));
    ASSERT_EQ(values.size(), time.size()) << node;
    for (double v : values) ASSERT_TRUE(std::isfinite(v)) << node;
}

// A bipolar card with IS=5e-324 makes the first loads of a chain of op-amps overflow into
// infinite and NaN entries. Ordered on those, the matrix took 21,906 fill-ins (an ordinary IS
// gives some 520) and the transient 94,019 iterations; such a matrix is refused as singular
// before its ordering, so the structure stays that of the ordinary card and the run keeps to
// a few times its iterations (measured 502 fill-ins and 6,023 iterations, against 520 and
// 2,173).
TEST(CorpusFaults, ADenormalSaturationCurrentLeavesTheOrderingAlone) {
    const std::string deck = e2e::ReadFile(std::string(testpaths::Fixtures()) +
                                           "/e2e/bjt-is-denormal-fillin.cir");
    const size_t at = deck.find("IS=5e-324");
    ASSERT_NE(at, std::string::npos);
    std::string plain = deck;
    plain.replace(at, 9, "IS=2.5e-16");
    DeckRun denormal("dn", deck), ordinary("pl", plain);
    ASSERT_EQ(denormal.status, 0) << denormal.log;
    ASSERT_EQ(ordinary.status, 0) << ordinary.log;
    const long fillins = LoggedCount(denormal.log, "fillins");
    const long iterations = LoggedCount(denormal.log, "totiter");
    const long plainFillins = LoggedCount(ordinary.log, "fillins");
    const long plainIterations = LoggedCount(ordinary.log, "totiter");
    ASSERT_GT(plainFillins, 0) << ordinary.log;
    ASSERT_GT(plainIterations, 0) << ordinary.log;
    EXPECT_GE(fillins, 0) << denormal.log;
    EXPECT_LE(fillins, plainFillins + plainFillins / 10);
    EXPECT_GE(iterations, 0) << denormal.log;
    EXPECT_LE(iterations, 5 * plainIterations);
    // The run reaches its end time with finite values.
    ExpectReachedWithFiniteValues(denormal, "V(305)", 1e-3);
}

// The bodies of a ring of SOI inverters float: at DC their diagonals hold a junction's
// conductance beside the body transconductances in their columns and fail the pivot test, so
// the operating point's orderings step around them and, each keeping the fill-ins of the one
// before, filled this ring of eleven stages nearly dense (593 fill-ins in a matrix of 37; 12,119
// in 157 for 51 stages, where the factorisation took half of the run). A ring needs a bounded
// fill-in per stage: the transient orders afresh on its own first load (measured 16).
TEST(CorpusFaults, ARingOfFloatingBodiesKeepsItsTransientOrderSparse) {
    DeckRun ring("sr", e2e::ReadFile(std::string(testpaths::Fixtures()) +
                                     "/e2e/soi-ring-floating-bodies-11.cir"));
    ASSERT_EQ(ring.status, 0) << ring.log;
    const long size = LoggedCount(ring.log, "matrix size");
    const long fillins = LoggedCount(ring.log, "fillins");
    ASSERT_EQ(size, 37) << ring.log;
    EXPECT_GE(fillins, 0) << ring.log;
    EXPECT_LE(fillins, size) << ring.log;
    ExpectReachedWithFiniteValues(ring, "V(n5)", 2e-10);
}

// An RLGC ladder whose inductors carry Rpar=1e30 (the default damping off) has a node between
// each current-controlled source and its inductor whose diagonal holds only 1e-30 S. Left
// there by the preordering, no ordering could pivot on it: the matrix took 18,411 fill-ins on
// this ladder of 40 sections (254,460 on 160 sections, a run of two minutes) where the damped
// ladder takes 7,674. Such a node takes a unit twin as a node without a diagonal does, and the
// undamped ladder fills in no more than the damped one (measured 4,228 against 7,674).
TEST(CorpusFaults, AnUndampedLadderFillsInNoMoreThanTheDampedOne) {
    const std::string deck = e2e::ReadFile(std::string(testpaths::Fixtures()) +
                                           "/e2e/rlgc-ladder-undamped-40.cir");
    std::string damped = deck;
    for (size_t at; (at = damped.find(" Rpar=1e30")) != std::string::npos;) damped.erase(at, 10);
    ASSERT_NE(damped.size(), deck.size());
    DeckRun undamped("ud", deck), reference("dm", damped);
    ASSERT_EQ(undamped.status, 0) << undamped.log;
    ASSERT_EQ(reference.status, 0) << reference.log;
    const long fillins = LoggedCount(undamped.log, "fillins");
    const long dampedFillins = LoggedCount(reference.log, "fillins");
    ASSERT_GT(dampedFillins, 0) << reference.log;
    EXPECT_GE(fillins, 0) << undamped.log;
    EXPECT_LE(fillins, dampedFillins);
    ExpectReachedWithFiniteValues(undamped, "V(f1)", 1.77975e-08);
}

}  // namespace
