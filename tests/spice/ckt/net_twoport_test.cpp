// .net requests through setup and the AC sweep: one-ports on every kind of input source,
// a resistive T with a shunt capacitor against its closed form for equal and unequal
// reference resistances, an output resistor as the termination, the plot's extra variables
// and the fatal errors.
#include "net_fixture.h"

#include <gmock/gmock.h>

#include <cmath>

namespace ckttest {
namespace {

using ::testing::HasSubstr;

// ---- One-port ------------------------------------------------------------------------------

struct OnePortCase {
    const char* what;
    char kind;     // 'v' source with a branch, 'n' source with a series resistance, 'i'
    double rin;    // as on the card (0: default)
    double s11;    // closed form
};

TEST_F(NetTest, OnePortOn50OhmsForEveryInputSourceKind) {
    // 50 ohm load. With Rin = 1: V11 = 50/51, S11 = 49/51. Rin = 50 is matched: S11 = 0. A
    // source with a series resistance of 50 ohm uses it as Rin and leaves its own
    // conductance out (else V11 would be 1/3).
    const OnePortCase cases[] = {
        {"branch source, default Rin", 'v', 0.0, 49.0 / 51.0},
        {"branch source, Rin 50", 'v', 50.0, 0.0},
        {"branch source, Rin 150", 'v', 150.0, -0.5},
        {"current source, default Rin", 'i', 0.0, 49.0 / 51.0},
        {"current source, Rin 25", 'i', 25.0, 1.0 / 3.0},
        {"series-resistance source, default Rin", 'n', 0.0, 0.0},
        {"series-resistance source, Rin 200", 'n', 200.0, -0.6},
    };
    for (const OnePortCase& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        const char* src = c.kind == 'i' ? "i1" : "v1";
        if (c.kind == 'i') {
            ISource("i1", "0", "in", 0.0, 1.0);  // delivers into "in"
        } else {
            sVSRCinstance* v = VSource("v1", "in", "0", 0.0, 1.0);
            if (c.kind == 'n') Param(v, DEV_VSRC, "rser", 50.0);
        }
        Resistor("rl", "in", "0", 50.0);
        AddDotNet(src, nullptr, nullptr, nullptr, c.rin, 0.0);
        ASSERT_EQ("", BuildForAc());
        const RawPlot plot = RunPoint(1e3);
        ASSERT_EQ(1u, plot.points.size());

        const sDotNet& n = DotNet[0];
        const double rin = c.rin != 0.0 ? c.rin : (c.kind == 'n' ? 50.0 : 1.0);
        EXPECT_EQ(rin, double(n.DNrin));
        ExpectNear(c.s11, C(n.DNs11), "S11");
        ExpectNear(50.0, C(n.DNzin), "Zin");
        ExpectNear(0.02, C(n.DNyin), "Yin");

        // Three variables after the node voltages, holding the same numbers.
        const size_t first = size_t(plot.Column(std::string("S11(") + src + ")"));
        ASSERT_EQ(2u, first);  // frequency, V(in)
        ASSERT_GE(plot.names.size(), first + 3);
        EXPECT_EQ(std::string("S11(") + src + ")", plot.names[first]);
        EXPECT_EQ(std::string("Zin(") + src + ")", plot.names[first + 1]);
        EXPECT_EQ(std::string("Yin(") + src + ")", plot.names[first + 2]);
        ExpectNear(c.s11, plot.points[0][first], "S11 in the plot", 1e-12);
        ExpectNear(50.0, plot.points[0][first + 1], "Zin in the plot", 1e-12);

        // The sweep's own solve still sees the source and its AC value.
        const double vin = c.kind == 'i' ? 50.0 : (c.kind == 'n' ? 0.5 : 1.0);
        ExpectNear(vin, plot.points[0][plot.Column("in")], "V(in)", 1e-12);
    }
}

// ---- Two-port: T attenuator with a shunt capacitor at the output ---------------------------

constexpr double kR1 = 30.0, kR2 = 70.0, kR3 = 120.0, kCout = 1e-9;

// Admittance matrix of the fixture at f: the T (Z11 = R1 + R3, Z12 = Z21 = R3,
// Z22 = R2 + R3) with j w C across port 2.
M2 FixtureY(double f) {
    const M2 zT{kR1 + kR3, kR3, kR3, kR2 + kR3};
    return zT.Inverse() + M2::Diag(0.0, cplx(0.0, 2 * M_PI * f * kCout));
}

TEST_F(NetTest, TwoPortParametersMatchTheClosedFormAndFillThePlotInOrder) {
    struct RefCase {
        double rin, rout;
    };
    const double f = 1e6;
    for (const RefCase& r : {RefCase{50.0, 50.0}, RefCase{50.0, 100.0}, RefCase{0.0, 0.0}}) {
        SCOPED_TRACE(testing::Message() << "Rin " << r.rin << " Rout " << r.rout);
        TearDown();
        SetUp();
        VSource("v1", "in", "0", 0.0, 1.0);
        Resistor("r1", "in", "mid", kR1);
        Resistor("r2", "mid", "out", kR2);
        Resistor("r3", "mid", "0", kR3);
        Capacitor("c1", "out", "0", kCout);
        AddDotNet("v1", "out", "0", nullptr, r.rin, r.rout);
        ASSERT_EQ("", BuildForAc());
        const RawPlot plot = RunPoint(f);
        ASSERT_EQ(1u, plot.points.size());

        const double rin = r.rin != 0.0 ? r.rin : 1.0, rout = r.rout != 0.0 ? r.rout : 1.0;
        const M2 y = FixtureY(f), z = y.Inverse(), s = SfromY(y, rin, rout);
        // Hybrid parameters from Z: H11 = det Z / Z22, H12 = Z12 / Z22, H21 = -Z21 / Z22,
        // H22 = 1 / Z22.
        const cplx detZ = z.a * z.d - z.b * z.c;
        const M2 h{detZ / z.d, z.b / z.d, -z.c / z.d, 1.0 / z.d};
        // Port impedances with the other port terminated.
        const cplx zin = z.a - z.b * z.c / (z.d + rout);
        const cplx zout = z.d - z.b * z.c / (z.a + rin);

        // Values in the order of the names.
        const cplx want[20] = {s.a, s.c, s.b, s.d, z.a, z.c, z.b, z.d, y.a, y.c,
                               y.b, y.d, h.a, h.c, h.b, h.d, zout, 1.0 / zout, zin, 1.0 / zin};
        const char* const names[20] = {"S11(v1)", "S21(v1)",  "S12(v1)",  "S22(v1)", "Z11(v1)",
                                       "Z21(v1)", "Z12(v1)",  "Z22(v1)",  "Y11(v1)", "Y21(v1)",
                                       "Y12(v1)", "Y22(v1)",  "H11(v1)",  "H21(v1)", "H12(v1)",
                                       "H22(v1)", "Zout(v1)", "Yout(v1)", "Zin(v1)", "Yin(v1)"};
        const sDotNet& n = DotNet[0];
        const SPICE_NS::sComplex got[20] = {
            n.DNs11, n.DNs21, n.DNs12, n.DNs22, n.DNz11, n.DNz21,  n.DNz12,  n.DNz22, n.DNy11,
            n.DNy21, n.DNy12, n.DNy22, n.DNh11, n.DNh21, n.DNh12,  n.DNh22,  n.DNzout, n.DNyout,
            n.DNzin, n.DNyin};

        // The node voltages come first: frequency, V(in), V(mid), V(out); the plot's own
        // current variables follow the 20.
        ASSERT_GE(plot.names.size(), 4u + 20u);
        EXPECT_EQ("V(out)", plot.names[3]);
        for (int i = 0; i < 20; i++) {
            ExpectNear(want[i], C(got[i]), names[i]);
            EXPECT_EQ(names[i], plot.names[4 + i]);
            ExpectNear(want[i], plot.points[0][4 + i], names[i], 1e-9);
        }
        // The network is reciprocal, so the scaling by sqrt(Rin / Rout) keeps S21 = S12.
        ExpectNear(1.0, C(n.DNs21) / C(n.DNs12), "S21 / S12");
    }
}

// ---- Output resistor -----------------------------------------------------------------------

TEST_F(NetTest, OutputResistorTerminatesThePortAndIsLeftOutOfItsSolves) {
    // v1 -- 100 ohm -- out -- RL 200 ohm -- ground. The two-port is the series 100 ohm; the
    // output termination is RL itself (rout absent) or rout, and RL is not also stamped.
    struct Case {
        double rout, rterm;
    };
    for (const Case& c : {Case{0.0, 200.0}, Case{100.0, 100.0}}) {
        SCOPED_TRACE(c.rout);
        TearDown();
        SetUp();
        VSource("v1", "in", "0", 0.0, 1.0);
        Resistor("r1", "in", "out", 100.0);
        Resistor("rl", "out", "0", 200.0);
        AddDotNet("v1", nullptr, nullptr, "rl", 50.0, c.rout);
        ASSERT_EQ("", BuildForAc());
        const RawPlot plot = RunPoint(10.0);

        const sDotNet& n = DotNet[0];
        const double g = 0.01;
        const M2 y{g, -g, -g, g};
        const M2 s = SfromY(y, 50.0, c.rterm);
        ExpectNear(s.a, C(n.DNs11), "S11");
        ExpectNear(s.c, C(n.DNs21), "S21");
        ExpectNear(s.b, C(n.DNs12), "S12");
        ExpectNear(s.d, C(n.DNs22), "S22");
        ExpectNear(g, C(n.DNy11), "Y11");
        ExpectNear(-g, C(n.DNy21), "Y21");
        ExpectNear(100.0, C(n.DNh11), "H11");
        ExpectNear(1.0, C(n.DNh12), "H12");
        ExpectNear(-1.0, C(n.DNh21), "H21");
        ExpectNear(100.0 + c.rterm, C(n.DNzin), "Zin");
        ExpectNear(150.0, C(n.DNzout), "Zout");
        // The sweep's own solve has RL back in the circuit.
        ExpectNear(2.0 / 3.0, plot.points[0][plot.Column("out")], "V(out)", 1e-12);
    }
}

// ---- Requests and names --------------------------------------------------------------------

TEST_F(NetTest, RequestsKeepTheirOrderAndNamesAcrossTableGrowth) {
    AddDotNet("r1", nullptr, nullptr, nullptr, 0.0, 0.0);  // not a source: ignored
    AddDotNet(nullptr, nullptr, nullptr, nullptr, 0.0, 0.0);
    EXPECT_EQ(0, NdotNets);
    char** none = nullptr;
    EXPECT_EQ(0, FindDotNetNames(&none));
    EXPECT_EQ(nullptr, none);

    const char* const sources[] = {"v1", "i2", "v3", "v4", "i5"};
    for (int i = 0; i < 5; i++)
        AddDotNet(sources[i], i == 2 ? "out" : nullptr, i == 2 ? "0" : nullptr, nullptr,
                  Real(i), 0.0);
    ASSERT_EQ(5, NdotNets);
    char** names = nullptr;
    ASSERT_EQ(3 + 3 + 20 + 3 + 3, FindDotNetNames(&names));
    EXPECT_STREQ("S11(v1)", names[0]);
    EXPECT_STREQ("Yin(i2)", names[5]);
    EXPECT_STREQ("S11(v3)", names[6]);
    EXPECT_STREQ("Yin(v3)", names[25]);
    EXPECT_STREQ("S11(v4)", names[26]);
    EXPECT_STREQ("Yin(i5)", names[31]);
    std::free(names);  // the names themselves are on the trash list
    for (int i = 0; i < 5; i++) {
        EXPECT_STREQ(sources[i], DotNet[i].DNinSrc);
        EXPECT_EQ(Real(i), DotNet[i].DNrin);
    }
    DestroyDotNets();
    EXPECT_EQ(0, NdotNets);
    EXPECT_EQ(0, NmaxNdotNets);
    EXPECT_EQ(nullptr, DotNet);
}

TEST_F(NetTest, BadRequestsStopTheRun) {
    struct Case {
        const char* what;
        const char* src;
        const char* outDevice;
        const char* message;
    };
    const Case cases[] = {
        {"unknown output resistor", "v1", "r9",
         "Unknown output resistor for .net statement: R9"},
        {"unknown current source", "i9", nullptr, "Unknown input source for .net statement: I9"},
        {"unknown voltage source", "v9", nullptr,
         "Could not find .net input voltage source: \"V9\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        VSource("v1", "in", "0", 0.0, 1.0);
        Resistor("r1", "in", "0", 50.0);
        AddDotNet(c.src, nullptr, nullptr, c.outDevice, 0.0, 0.0);
        EXPECT_EQ(c.message, BuildForAc());
    }

    DestroyDotNets();
    AddDotNet("v1", nullptr, nullptr, nullptr, 0.0, 0.0);
    EXPECT_EQ("Duplicate .net source name: V1",
              FatalText([] { AddDotNet("v1", "out", "0", nullptr, 0.0, 0.0); }));
    EXPECT_EQ(1, NdotNets);
    EXPECT_THAT(FatalText([] { CheckUniqueInputSourceName(""); }),
                HasSubstr("Internal Error 153"));
}

TEST_F(NetTest, SingularTerminatedSolveStopsTheRunWithItsMessage) {
    // A floating resistor makes the matrix singular; the request's solve comes first.
    VSource("v1", "in", "0", 0.0, 1.0);
    Resistor("r1", "in", "0", 50.0);
    Resistor("r2", "a", "b", 10.0);
    AddDotNet("v1", nullptr, nullptr, nullptr, 0.0, 0.0);
    ASSERT_EQ("", BuildForAc());
    int rc = -1;
    EXPECT_EQ("Trouble solving matrix for .net", RunAc({1e3}, &rc));
    EXPECT_EQ(nullptr, DotNetInputSource);
    EXPECT_EQ(0, DoNotStampACsources);
}

}  // namespace
}  // namespace ckttest
