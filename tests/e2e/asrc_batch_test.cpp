// Behavioral (B) sources run end to end in batch mode: the V, I, R and P forms, table() and
// idt() in the operating point, a DC sweep and a transient; the small-signal AC of an
// expression; the card errors that stop a run; and agreement with ngspice where the two
// syntaxes meet.
#include "peer_ngspice.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "deck_run.h"
#include "testpaths.h"
#include "waveform/rawfile.h"

using e2e::Column;
using e2e::ReadFile;
using e2e::TempDir;

namespace {

// The time column; the sign of a time value is a flag of the raw format, not part of it.
std::vector<double> Times(RawFile& raw) {
    std::vector<double> t = Column(raw, "time");
    for (double& v : t) v = std::fabs(v);
    return t;
}

// Every form once. V(in) = 1.5:
//   B1: 2 V(in) = 3; B2 drives V(in) x 1m into n2 (1k to ground): 1.5;
//   B3 is 2k across n3, fed 1 mA: 2; B4 takes 2 mW from the 2 V source V4: I(V4) = -1 mA;
//   B5: table of V(in) with slope 10: 15.
const char* kForms =
    "* every form of the behavioral source\n"
    "V1 in 0 1.5\n"
    "R0 in 0 1k\n"
    "B1 out 0 V=2*V(in)\n"
    "R1 out 0 1k\n"
    "B2 0 n2 I=V(in)*1m\n"
    "R2 n2 0 1k\n"
    "I3 0 n3 1m\n"
    "B3 n3 0 R=2k\n"
    "V4 n4 0 2\n"
    "B4 n4 0 P=2m\n"
    "B5 n5 0 V=table(V(in), 0, 0, 1, 10, 2, 20)\n"
    "R5 n5 0 1k\n";

TEST(BehavioralSourceBatch, EveryFormAtTheOperatingPoint) {
    e2e::DeckRun run("asrc_op", std::string(kForms) + ".op\n.end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    struct Expect {
        const char* name;
        double value;
    };
    for (Expect e : {Expect{"V(out)", 3.0}, Expect{"V(n2)", 1.5}, Expect{"V(n3)", 2.0},
                     Expect{"I(V4)", -1e-3}, Expect{"V(n5)", 15.0}}) {
        auto v = Column(run.raw, e.name);
        ASSERT_EQ(v.size(), 1u) << e.name;
        EXPECT_NEAR(v[0], e.value, 1e-6 * std::fabs(e.value) + 1e-9) << e.name;
    }
}

TEST(BehavioralSourceBatch, EveryFormFollowsADCSweep) {
    e2e::DeckRun run("asrc_dc", std::string(kForms) + ".dc V1 0.5 1.5 0.5\n.end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    auto out = Column(run.raw, "V(out)");
    auto n2 = Column(run.raw, "V(n2)");
    auto n5 = Column(run.raw, "V(n5)");
    ASSERT_EQ(out.size(), 3u);
    ASSERT_EQ(n2.size(), 3u);
    ASSERT_EQ(n5.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const double vin = 0.5 * double(i + 1);
        EXPECT_NEAR(out[i], 2.0 * vin, 1e-9) << i;
        EXPECT_NEAR(n2[i], vin, 1e-9) << i;
        EXPECT_NEAR(n5[i], 10.0 * vin, 1e-6) << i;
    }
}

// idt() of a constant ramps; of the input sine it gives (1 - cos w t) / w; the V form
// follows a sine.
TEST(BehavioralSourceBatch, IntegratorAndFollowersInATransient) {
    e2e::DeckRun run("asrc_tran",
                     "* idt and a follower\n"
                     "V1 in 0 SIN(0 1 1k)\n"
                     "R0 in 0 1k\n"
                     "B1 out 0 V=2*V(in)\n"
                     "R1 out 0 1k\n"
                     "B6 ramp 0 V=idt(1000)\n"
                     "R6 ramp 0 1k\n"
                     "B7 cosine 0 V=idt(V(in))\n"
                     "R7 cosine 0 1k\n"
                     ".tran 1u 2m 0 1u\n"
                     ".end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    auto t = Times(run.raw);
    auto out = Column(run.raw, "V(out)");
    auto ramp = Column(run.raw, "V(ramp)");
    auto cosine = Column(run.raw, "V(cosine)");
    ASSERT_GT(t.size(), 20u);
    const double w = 2.0 * M_PI * 1e3;
    for (size_t i = 0; i < t.size(); ++i) {
        EXPECT_NEAR(out[i], 2.0 * std::sin(w * t[i]), 2e-3) << t[i];
        // The Newton iteration stops within reltol of its previous iterate, which at a new
        // time point starts from the integral without the present step.
        const double r = 1000.0 * t[i], c = (1.0 - std::cos(w * t[i])) / w;
        EXPECT_NEAR(ramp[i], r, 1.1e-3 * r + 1e-6) << t[i];
        EXPECT_NEAR(cosine[i], c, 1.1e-3 * c + 2e-6) << t[i];
    }
}

// The AC of a B source is the small-signal form of its expression at the operating point:
// d(V(in)^2)/dV(in) = 2 V(in) = 3 at V(in) = 1.5; ddt(V(in)) has the gain j w.
TEST(BehavioralSourceBatch, SmallSignalOfTheExpression) {
    e2e::DeckRun run("asrc_ac",
                     "* small-signal of B sources\n"
                     "V1 in 0 1.5 AC 1\n"
                     "R0 in 0 1k\n"
                     "B1 sq 0 V=V(in)*V(in)\n"
                     "R1 sq 0 1k\n"
                     "B2 0 n2 I=V(in)*1m\n"
                     "R2 n2 0 1k\n"
                     "B3 d 0 V=ddt(V(in))\n"
                     "R3 d 0 1k\n"
                     ".ac dec 1 10 1k\n"
                     ".end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    auto f = run.raw.Real("frequency");
    auto sq = run.raw.Complex("V(sq)");
    auto n2 = run.raw.Complex("V(n2)");
    auto d = run.raw.Complex("V(d)");
    ASSERT_TRUE(f && sq && n2 && d) << run.raw.Error();
    ASSERT_EQ(f->size(), 3u);
    for (size_t i = 0; i < f->size(); ++i) {
        EXPECT_NEAR(std::abs((*sq)[i] - std::complex<double>(3.0, 0.0)), 0.0, 1e-9) << i;
        EXPECT_NEAR(std::abs((*n2)[i] - std::complex<double>(1.0, 0.0)), 0.0, 1e-9) << i;
        const double w = 2.0 * M_PI * (*f)[i];
        EXPECT_NEAR(std::abs((*d)[i] - std::complex<double>(0.0, w)), 0.0, 1e-6 * w) << i;
    }
}

// "ic" forces the output at the operating point; "nojacob" still reaches the solution of a
// linear expression, without derivative stamps.
TEST(BehavioralSourceBatch, InitialValueAndNoJacobian) {
    e2e::DeckRun run("asrc_icnj",
                     "* ic and nojacob\n"
                     "V1 in 0 1.5\n"
                     "R0 in 0 1k\n"
                     "B1 a 0 V=2*V(in) ic=1\n"
                     "R1 a 0 1k\n"
                     "B2 b 0 V=2*V(in) nojacob\n"
                     "R2 b 0 1k\n"
                     ".op\n.end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    auto a = Column(run.raw, "V(a)");
    auto b = Column(run.raw, "V(b)");
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_NEAR(a[0], 1.0, 1e-9);
    EXPECT_NEAR(b[0], 3.0, 1e-9);
}

// A current form's parallel resistance is noisy like a resistor (the expression is not); its
// parallel capacitance joins the AC solution.
TEST(BehavioralSourceBatch, ParallelResistanceNoiseAndParallelCapacitance) {
    e2e::DeckRun noise("asrc_noise",
                       "* rpar noise\n"
                       "V1 in 0 0\n"
                       "R0 in out 1k\n"
                       "B1 out 0 I=0 rpar=1k\n"
                       "B2 out 0 I=1u*V(out)\n"
                       ".noise V(out) V1 dec 1 1k 10k\n"
                       ".end\n");
    ASSERT_EQ(noise.status, 0) << noise.log;
    ASSERT_TRUE(noise.opened) << noise.raw.Error();
    auto nb = Column(noise.raw, "V(b1)");
    auto nr = Column(noise.raw, "V(r0)");
    ASSERT_EQ(nb.size(), 2u);
    ASSERT_EQ(nr.size(), 2u);
    for (size_t i = 0; i < nb.size(); ++i) {
        EXPECT_GT(nb[i], 0.0);
        EXPECT_NEAR(nb[i], nr[i], 1e-6 * nr[i]) << i;
    }
    EXPECT_FALSE(noise.raw.Real("V(b2)").has_value());

    e2e::DeckRun ac("asrc_cpar",
                    "* cpar in AC\n"
                    "V1 in 0 0 AC 1\n"
                    "R1 in n 1k\n"
                    "B1 n 0 I=0 cpar=1u\n"
                    ".ac dec 1 10 1k\n"
                    ".end\n");
    ASSERT_EQ(ac.status, 0) << ac.log;
    ASSERT_TRUE(ac.opened) << ac.raw.Error();
    auto f = ac.raw.Real("frequency");
    auto v = ac.raw.Complex("V(n)");
    auto i = ac.raw.Complex("I(B1)");
    ASSERT_TRUE(f && v && i) << ac.raw.Error();
    for (size_t k = 0; k < f->size(); ++k) {
        const double w = 2.0 * M_PI * (*f)[k];
        const std::complex<double> want = 1.0 / std::complex<double>(1.0, w * 1e-3);
        EXPECT_NEAR(std::abs((*v)[k] - want), 0.0, 1e-6) << k;
        EXPECT_NEAR(std::abs((*i)[k] - std::complex<double>(0.0, w * 1e-6) * want), 0.0, 1e-9)
            << k;
    }
}

// An output that moves by "tripdv" (1 V) or more between two time points more than
// "tripdt" (1 us) apart does not converge: the step is cut at the jump.
TEST(BehavioralSourceBatch, LargeOutputStepsCutTheTimeStep) {
    e2e::DeckRun run("asrc_trip",
                     "* a 4 V step\n"
                     "B1 out 0 V=4*(time>1.0005m)\n"
                     "R1 out 0 1k\n"
                     ".options plotwinsize=0\n"
                     ".tran 10u 2m\n"
                     ".end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(run.opened) << run.raw.Error();
    auto t = Times(run.raw);
    auto v = Column(run.raw, "V(out)");
    ASSERT_EQ(t.size(), v.size());
    size_t between = 0;
    for (size_t i = 1; i < t.size(); ++i) {
        if (v[i] > 0.1 && v[i] < 3.9) ++between;
        if (std::fabs(v[i] - v[i - 1]) >= 1.0) {
            EXPECT_LE(t[i] - t[i - 1], 1e-6 * 1.000001) << t[i];
        }
    }
    EXPECT_GT(between, 0u);
    EXPECT_NEAR(v.back(), 4.0, 1e-9);
}

TEST(BehavioralSourceBatch, BadCardsStopTheRun) {
    struct Case {
        const char* cards;
        const char* message;
    };
    const Case cases[] = {
        {"B1 a 0 V=1 I=1\n", "Only one of 'V' or 'I' can be defined for a behavioral source"},
        {"B1 a 0 V=1 rpar=1k\n", "Parallel resistance is only allowed for behavioral current"},
        {"B1 a 0 P=1 V=1\n", "Neither 'V', 'I', nor 'R' can be defined"},
        {"B1 a 0 V=I(X9)\n", "calls unknown device named"},
        {"B1 a 0 V=1 freq=1 0 0 2\n", "Bad freq data."},
        // Without the topology check nothing puts a leak on the lone node.
        {"B9 0 lone I=1m\n.options topologycheck=0\n", "Dangling arbitrary current source"},
    };
    for (const Case& c : cases) {
        e2e::DeckRun run("asrc_bad", std::string("* bad B card\nR1 a 0 1k\n") + c.cards +
                                         ".op\n.end\n");
        EXPECT_NE(run.status, 0) << c.cards;
        EXPECT_NE(run.log.find(c.message), std::string::npos) << c.cards << run.log;
    }
}

// ---------------------------------------------------------------------------------------------
// Against ngspice, on cards both read the same way.

#define REQUIRE_PEER()                                                              \
    do {                                                                            \
        if (peer::NgspicePath().empty()) GTEST_SKIP() << "ngspice is not installed"; \
    } while (0)

bool RunPeer(const TempDir& dir, const std::string& text, RawFile* ours,
             std::vector<peer::PeerPlot>* theirs) {
    std::ofstream(dir.path() / "b.cir") << text;
    const int ourStatus = peer::RunIn(dir.path(), {testpaths::Exe(), "-b", "b.cir"}, "b.out");
    EXPECT_EQ(ourStatus, 0) << ReadFile(dir.path() / "b.log");
    if (!ours->Open((dir.path() / "b.raw").string())) {
        ADD_FAILURE() << ours->Error() << ReadFile(dir.path() / "b.log");
        return false;
    }
    const int peerStatus = peer::RunIn(
        dir.path(), {peer::NgspicePath(), "-b", "-r", "peer.raw", "b.cir"}, "peer.log", true);
    EXPECT_EQ(peerStatus, 0) << ReadFile(dir.path() / "peer.log");
    std::string error;
    if (!peer::ReadPeerRaw(dir.path() / "peer.raw", theirs, &error) || theirs->empty()) {
        ADD_FAILURE() << error << ReadFile(dir.path() / "peer.log");
        return false;
    }
    return ourStatus == 0 && peerStatus == 0;
}

// A nonlinear V= source and I= source in a resistive net with a diode-like exponential
// and a product, swept over the input.
const char* kPeerNet =
    "* nonlinear behavioral sources\n"
    "V1 in 0 0.5\n"
    "R0 in a 1k\n"
    "B1 a 0 I=1e-6*(exp(V(a)/0.05)-1)\n"
    "B2 b 0 V=V(in)*V(a)+0.1\n"
    "R2 b c 2k\n"
    "B3 0 c I=V(b)*V(b)*1m\n"
    "R3 c 0 1k\n";

TEST(BehavioralSourcePeer, DcSweepAgreesWithNgspice) {
    REQUIRE_PEER();
    TempDir dir;
    RawFile ours;
    std::vector<peer::PeerPlot> theirs;
    ASSERT_TRUE(RunPeer(dir, std::string(kPeerNet) + ".dc V1 0 2 0.1\n.end\n", &ours, &theirs));
    const peer::PeerPlot& p = theirs.front();
    for (const char* name : {"V(a)", "V(b)", "V(c)"}) {
        auto mine = Column(ours, name);
        const int k = p.Find(name);
        ASSERT_GE(k, 0) << name;
        auto ref = p.Real(k);
        ASSERT_EQ(mine.size(), ref.size()) << name;
        for (size_t i = 0; i < ref.size(); ++i)
            EXPECT_NEAR(mine[i], ref[i], 1e-6 * std::fabs(ref[i]) + 1e-6) << name << " " << i;
    }
}

TEST(BehavioralSourcePeer, TransientAgreesWithNgspice) {
    REQUIRE_PEER();
    TempDir dir;
    RawFile ours;
    std::vector<peer::PeerPlot> theirs;
    const std::string net =
        "* behavioral sources in a transient\n"
        "V1 in 0 SIN(0 1 1k)\n"
        "R0 in a 1k\n"
        "C0 a 0 100n\n"
        "B1 b 0 V=V(a)*V(a)-0.25\n"
        "R1 b c 1k\n"
        "C1 c 0 220n\n"
        "B2 0 d I=1m*tanh(3*V(c))\n"
        "R2 d 0 1k\n"
        ".tran 2u 3m 0 2u\n"
        ".end\n";
    ASSERT_TRUE(RunPeer(dir, net, &ours, &theirs));
    const peer::PeerPlot& p = theirs.front();
    auto t = Times(ours);
    const int kt = p.Find("time");
    ASSERT_GE(kt, 0);
    auto tRef = p.Real(kt);
    for (const char* name : {"V(b)", "V(c)", "V(d)"}) {
        auto mine = Column(ours, name);
        const int k = p.Find(name);
        ASSERT_GE(k, 0) << name;
        auto ref = p.Real(k);
        ASSERT_EQ(mine.size(), t.size());
        for (size_t i = 0; i < t.size(); i += 7)
            EXPECT_NEAR(mine[i], peer::Interpolate(tRef, ref, t[i]), 2e-3) << name << " " << t[i];
    }
}

TEST(BehavioralSourcePeer, AcAgreesWithNgspice) {
    REQUIRE_PEER();
    TempDir dir;
    RawFile ours;
    std::vector<peer::PeerPlot> theirs;
    const std::string net =
        "* small-signal of behavioral sources\n"
        "V1 in 0 0.7 AC 1\n"
        "R0 in a 1k\n"
        "C0 a 0 100n\n"
        "B1 b 0 V=V(a)*V(a)*V(a)\n"
        "R1 b 0 1k\n"
        "B2 0 c I=2m*V(b)*V(a)\n"
        "R2 c 0 1k\n"
        "C2 c 0 10n\n"
        ".ac dec 5 10 1meg\n"
        ".end\n";
    ASSERT_TRUE(RunPeer(dir, net, &ours, &theirs));
    const peer::PeerPlot& p = theirs.front();
    for (const char* name : {"V(b)", "V(c)"}) {
        auto mine = ours.Complex(name);
        ASSERT_TRUE(mine) << name << ours.Error();
        const int k = p.Find(name);
        ASSERT_GE(k, 0) << name;
        const auto& ref = p.columns[size_t(k)];
        ASSERT_EQ(mine->size(), ref.size());
        for (size_t i = 0; i < ref.size(); ++i)
            EXPECT_NEAR(std::abs((*mine)[i] - ref[i]), 0.0, 1e-6 * std::abs(ref[i]) + 1e-9)
                << name << " " << i;
    }
}

}  // namespace
