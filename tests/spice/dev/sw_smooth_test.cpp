// Smooth voltage-controlled switch: parameter table, model checks, the tanh law and its
// derivatives over sweeps of both voltages, one-way conduction and the quadratic start,
// the control-voltage limiting, the stamps and the time-step control.
#include "devbench.h"

#include "spice/dev/sw2/sw2defs.h"

#include <cmath>
#include <numbers>

namespace SPICE_NS {
namespace {

struct Sw2Bench : DevBench {
    sGENmodel* model = Model(DEV_SW2, "S2");

    sSW2model* Mod() { return static_cast<sSW2model*>(model); }

    sSW2instance* Add(const char* name = "s1") {
        sGENinstance* inst = Inst(model, name, "a", "b");
        const int c = Node("c");
        for (sCKTnode* n = ckt->CKTnodes; n; n = n->next)
            if (n->number == c) CKTbindNode(inst, 3, n, nullptr);
        for (sCKTnode* n = ckt->CKTnodes; n; n = n->next)
            if (n->number == 0) CKTbindNode(inst, 4, n, nullptr);
        return static_cast<sSW2instance*>(inst);
    }

    void Parms(std::initializer_list<std::pair<const char*, Real>> parms) {
        for (auto& [k, v] : parms) SetModel(model, k, v);
    }
};

// The factor a(u) from its end points: ln a moves from ln(1/(roff il)) to ln(1/(ron il)) as
// atan(u) runs from -pi/2 to pi/2.
Real ExpectedFactor(Real ron, Real roff, Real il, Real u) {
    const Real lo = std::log(1.0 / (roff * il)), hi = std::log(1.0 / (ron * il));
    return std::exp(lo + (hi - lo) * (0.5 + std::atan(u) / std::numbers::pi));
}

TEST(SmoothSwitch, TablesListEveryKeywordWithItsId) {
    DEVregister();
    const std::pair<const char*, int> model[] = {
        {"sw", 101},   {"vt", 102},     {"vh", 103},      {"ron", 104},    {"roff", 105},
        {"vser", 106}, {"ilimit", 107}, {"epsilon", 109}, {"oneway", 108}, {"noiseless", 110}};
    ASSERT_EQ(SW2info.numModelParms, int(std::size(model)));
    for (size_t i = 0; i < std::size(model); i++) {
        EXPECT_STREQ(SW2info.modelParms[i].keyword, model[i].first);
        EXPECT_EQ(SW2info.modelParms[i].id, model[i].second);
    }
    EXPECT_EQ(SW2info.modelParms[8].dataType, IF_REAL);  // "oneway" takes a value
    ASSERT_EQ(SW2info.numInstanceParms, 2);
    EXPECT_STREQ(SW2info.instanceParms[0].keyword, "mtol");
    EXPECT_STREQ(SW2info.instanceParms[1].keyword, "off");
    EXPECT_EQ(DEVices[DEV_SW2], &SW2info);
    EXPECT_NE(SW2info.trunc, nullptr);

    Sw2Bench b;
    auto* s = b.Add();
    uIFvalue v{};
    EXPECT_EQ(SW2param(3, &v, s), E_BADPARM);
    EXPECT_EQ(SW2mParam(111, &v, b.model), E_BADPARM);
    EXPECT_EQ(DevBench::Set(s, "mtol", 2.0), OK);
    EXPECT_EQ(s->SW2mtol, 2.0);
    DevBench::SetFlag(s, "off");
    EXPECT_TRUE(s->SW2flags & SW2_OFF);
    b.Parms({{"oneway", 0.0}});  // any value
    EXPECT_TRUE(b.Mod()->SW2mflags & SW2_MOD_ONEWAY);
    b.Parms({{"ilimit", 0.0}});
    EXPECT_FALSE(b.Mod()->SW2mflags & SW2_MOD_ILIMIT);
}

TEST(SmoothSwitch, SetupChecksAndDefaults) {
    struct Case {
        std::vector<std::pair<const char*, Real>> parms;
        const char* message;
    };
    const Case cases[] = {
        {{}, "Missing negative hysteresis in model S2\n"},
        {{{"vh", 0.0}}, "Missing negative hysteresis in model S2\n"},
        {{{"vh", 1.0}, {"ron", 0.0}},
         "Voltage Controlled switch model \"S2\" cannot have zero on resistance."},
        {{{"vh", 1.0}, {"roff", 0.0}},
         "Voltage Controlled switch model \"S2\" cannot have zero off resistance."},
        // The factor law takes logarithms of 1/(r ilimit).
        {{{"vh", 1.0}, {"ron", -1.0}},
         "Voltage Controlled switch model \"S2\" cannot have negative on resistance."},
        {{{"vh", 1.0}, {"roff", -1.0}},
         "Voltage Controlled switch model \"S2\" cannot have negative off resistance."},
        {{{"vh", -1.0}}, "(no error)"},
    };
    for (const Case& c : cases) {
        Sw2Bench b;
        b.Add();
        for (auto& [k, v] : c.parms) DevBench::SetModel(b.model, k, v);
        EXPECT_EQ(RunError([&] { b.Setup(); }), c.message);
    }
    // Defaults; a negative ilimit becomes 10, a negative vh its magnitude.
    Sw2Bench b;
    auto* s = b.Add();
    b.Parms({{"vh", -2.0}, {"ilimit", -3.0}});
    b.Setup();
    const sSW2model* m = b.Mod();
    EXPECT_EQ(m->SW2vh, 2.0);
    EXPECT_EQ(m->SW2ilimit, 10.0);
    EXPECT_EQ(m->SW2ron, 0.001);
    EXPECT_EQ(m->SW2roff, 1e7);
    // Setup evaluated the law at Vc = 0 = vt: a is the geometric mean.
    EXPECT_NEAR(s->SW2a, ExpectedFactor(0.001, 1e7, 10.0, 0.0), 1e-12);
}

TEST(SmoothSwitch, TanhLawOverASweepOfTheControl) {
    Sw2Bench b;
    auto* s = b.Add();
    b.Parms({{"vt", 1.0}, {"vh", 0.2}, {"ron", 1.0}, {"roff", 1e6}, {"ilimit", 1.0}});
    b.Setup();
    const sSW2model* m = b.Mod();
    for (Real vc = -1.0; vc <= 3.0; vc += 0.125) {
        const Real u = (vc - 1.0) / 0.2;
        const Real a = ExpectedFactor(1.0, 1e6, 1.0, u);
        for (Real vsw : {-3.0, -0.01, 0.02, 0.5, 4.0}) {
            Real gsw, gm;
            const Real i = SW2eval(b.ckt, m, s, vc, vsw, &gsw, &gm);
            EXPECT_NEAR(i, std::tanh(a * vsw), 1e-12) << vc << " " << vsw;
            EXPECT_NEAR(s->SW2a, a, 1e-12 * a);
        }
    }
    // Far above vt: about Vsw amperes for small Vsw, the limit for large.
    Real gsw, gm;
    EXPECT_NEAR(SW2eval(b.ckt, m, s, 1e6, 1e-3, &gsw, &gm), 1e-3, 1e-8);
    EXPECT_NEAR(gsw, 1.0, 1e-5);
    EXPECT_NEAR(SW2eval(b.ckt, m, s, 1e6, 50.0, &gsw, &gm), 1.0, 1e-12);
    // Two-way: odd in Vsw.
    EXPECT_EQ(SW2eval(b.ckt, m, s, 1.1, -0.3, &gsw, &gm),
              -SW2eval(b.ckt, m, s, 1.1, 0.3, &gsw, &gm));
}

TEST(SmoothSwitch, OneWayAndQuadraticStart) {
    {
        Sw2Bench b;
        auto* s = b.Add();
        b.Parms({{"vh", 1.0}, {"ron", 1.0}, {"roff", 1e6}, {"ilimit", 1.0}, {"vser", 0.7}});
        b.Setup();
        const Real a = ExpectedFactor(1.0, 1e6, 1.0, 5.0);
        Real gsw, gm;
        for (Real vsw : {-2.0, 0.0, 0.7}) {
            EXPECT_EQ(SW2eval(b.ckt, b.Mod(), s, 5.0, vsw, &gsw, &gm), 0.0) << vsw;
            EXPECT_EQ(gsw, 0.0);
            EXPECT_EQ(s->SW2a, 0.0);
        }
        EXPECT_NEAR(SW2eval(b.ckt, b.Mod(), s, 5.0, 1.5, &gsw, &gm), std::tanh(a * 0.8), 1e-12);
    }
    {
        // "oneway" without vser: one way from 0.
        Sw2Bench b;
        auto* s = b.Add();
        b.Parms({{"vh", 1.0}, {"oneway", 1.0}});
        b.Setup();
        Real gsw, gm;
        EXPECT_EQ(SW2eval(b.ckt, b.Mod(), s, 5.0, -1.0, &gsw, &gm), 0.0);
        EXPECT_GT(SW2eval(b.ckt, b.Mod(), s, 5.0, 1.0, &gsw, &gm), 0.0);
    }
    // epsilon 0.1: I ~ z^2 below eps, joining the tanh with the same value and slope.
    for (Real vc : {-3.0, 0.0, 0.4, 3.0}) {
        Sw2Bench b;
        auto* s = b.Add();
        b.Parms({{"vh", 1.0}, {"ron", 0.1}, {"roff", 1e3}, {"ilimit", 2.0}, {"vser", 0.2},
                 {"epsilon", 0.1}});
        b.Setup();
        const sSW2model* m = b.Mod();
        Real gsw, gm, g1, gm1;
        const Real q1 = SW2eval(b.ckt, m, s, vc, 0.2 + 0.02, &gsw, &gm);
        const Real q2 = SW2eval(b.ckt, m, s, vc, 0.2 + 0.05, &gsw, &gm);
        EXPECT_NEAR(q2 / q1, 6.25, 1e-9) << vc;
        const Real d = 1e-7;
        const Real below = SW2eval(b.ckt, m, s, vc, 0.3 - d, &gsw, &gm);
        const Real above = SW2eval(b.ckt, m, s, vc, 0.3 + d, &g1, &gm1);
        EXPECT_NEAR(below, above, 4.0 * d * g1 + 1e-15) << vc;
        EXPECT_NEAR(gsw, g1, 1e-5 * g1 + 1e-12) << vc;
        // Far above: the tanh with its offset x0 (0 < x0 < eps).
        EXPECT_GT(s->SW2x0, 0.0);
        EXPECT_LT(s->SW2x0, 0.1);
        const Real a = ExpectedFactor(0.1, 1e3, 2.0, vc);
        EXPECT_NEAR(SW2eval(b.ckt, m, s, vc, 0.2 + 0.6, &gsw, &gm),
                    2.0 * std::tanh(a * (0.6 - s->SW2x0)), 1e-12);
    }
}

TEST(SmoothSwitch, DerivativesMatchFiniteDifferences) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, Real>> parms;
        Real vc, vsw;
    };
    const Case cases[] = {
        {"two-way", {{"vh", 0.5}, {"ron", 1.0}, {"roff", 1e4}, {"ilimit", 1.0}}, 0.3, 0.8},
        {"two-way negative", {{"vh", 0.5}, {"ron", 1.0}, {"roff", 1e4}}, -0.2, -0.4},
        {"one-way", {{"vh", 0.5}, {"vser", 0.3}, {"ron", 1.0}, {"roff", 1e4}}, 0.1, 0.9},
        {"tanh beyond eps",
         {{"vh", 0.5}, {"vser", 0.3}, {"epsilon", 0.2}, {"ron", 1.0}, {"roff", 1e4}}, 0.1, 1.0},
        {"quadratic start",
         {{"vh", 0.5}, {"vser", 0.3}, {"epsilon", 0.2}, {"ron", 1.0}, {"roff", 1e4}}, 0.1,
         0.42},
    };
    for (const Case& c : cases) {
        Sw2Bench b;
        auto* s = b.Add();
        for (auto& [k, v] : c.parms) DevBench::SetModel(b.model, k, v);
        b.Setup();
        const sSW2model* m = b.Mod();
        Real gsw, gm, g2, gm2;
        SW2eval(b.ckt, m, s, c.vc, c.vsw, &gsw, &gm);
        const Real h = 1e-6;
        const Real dIdVsw = (SW2eval(b.ckt, m, s, c.vc, c.vsw + h, &g2, &gm2) -
                             SW2eval(b.ckt, m, s, c.vc, c.vsw - h, &g2, &gm2)) / (2.0 * h);
        const Real dIdVc = (SW2eval(b.ckt, m, s, c.vc + h, c.vsw, &g2, &gm2) -
                            SW2eval(b.ckt, m, s, c.vc - h, c.vsw, &g2, &gm2)) / (2.0 * h);
        EXPECT_NEAR(gsw, dIdVsw, 1e-6 * std::fabs(dIdVsw) + 1e-9) << c.what;
        EXPECT_NEAR(gm, dIdVc, 1e-5 * std::fabs(dIdVc) + 1e-9) << c.what;
    }
}

TEST(SmoothSwitch, LoadStampsAndOrientation) {
    Sw2Bench b;
    auto* s = b.Add();
    b.Parms({{"vh", 0.5}, {"ron", 1.0}, {"roff", 1e4}, {"ilimit", 1.0}});
    b.Setup();
    const int a = b.Node("a"), n = b.Node("b"), c = b.Node("c");
    b.ckt->CKTmode = MODEDCOP | INITFLOAT;
    // Start the control where it will be (no limiting): Vc0 = 0.2.
    b.states[0][size_t(s->GENstate + SW2vc)] = 0.2;
    b.rhsOld[size_t(n)] = 0.6;  // Vsw = V(n-) - V(n+) = 0.6
    b.rhsOld[size_t(c)] = 0.2;
    b.Load();
    Real gsw, gm;
    const Real i = SW2eval(b.ckt, b.Mod(), s, 0.2, 0.6, &gsw, &gm);
    const Real g = gsw + b.ckt->CKTgmin, j = gsw * 0.6 + gm * 0.2 - i;
    EXPECT_NEAR(b.M(a, a), g, 1e-15);
    EXPECT_NEAR(b.M(n, a), -g, 1e-15);
    EXPECT_NEAR(b.M(a, c), -gm, 1e-15);
    EXPECT_NEAR(b.M(n, c), gm, 1e-15);
    EXPECT_NEAR(b.rhs[size_t(a)], -j, 1e-15);
    EXPECT_NEAR(b.rhs[size_t(n)], j, 1e-15);
    // The current flows from n- to n+ and is positive with V(n-) > V(n+).
    EXPECT_NEAR(SW2currentSense(b.ckt, s), i + b.ckt->CKTgmin * 0.6, 1e-15);
    EXPECT_GT(i, 0.0);
    EXPECT_EQ(SW2voltage(b.ckt, s), 0.6);
    b.AcLoad();
    EXPECT_NEAR(b.M(a, c), -gm, 1e-15);
    EXPECT_EQ(b.rhs[size_t(a)], 0.0);
}

TEST(SmoothSwitch, InitialModesAndControlLimiting) {
    Sw2Bench b;
    auto* s = b.Add();
    b.Parms({{"vt", 1.0}, {"vh", 0.5}});
    DevBench::SetFlag(s, "off");
    b.Setup();
    const size_t vc = size_t(s->GENstate + SW2vc);
    b.rhsOld[size_t(b.Node("c"))] = 5.0;
    b.ckt->CKTmode = MODEDCOP | INITJCT;
    b.Load();
    EXPECT_EQ(b.states[0][vc], 0.0);
    b.ckt->CKTmode = MODEDCOP | INITFIX;
    b.Load();
    EXPECT_EQ(b.states[0][vc], 0.0);  // "off": vt - 2 vh
    struct Case {
        Real vc0, vc, limited;
    };
    // u0 = (vc0 - 1)/0.5, u = (vc - 1)/0.5.
    const Case cases[] = {
        {-2.0, 4.0, 1.0},    // from u0 -6 to u 6: the mean of the normalised ends
        {0.9, 1.2, 0.905},   // across vt in one step: 0.01 vh
        {1.1, 0.7, 1.095},
        {1.2, 1.3, 1.3},     // a small step is kept
        {7.0, 12.0, 12.0},   // both far above: kept
    };
    for (const Case& k : cases) {
        b.ckt->CKTmode = MODEDCOP | INITFLOAT;
        b.ckt->CKTnoncon = 0;
        b.states[0][vc] = k.vc0;
        b.rhsOld[size_t(b.Node("c"))] = k.vc;
        b.Load();
        EXPECT_NEAR(b.states[0][vc], k.limited, 1e-12) << k.vc0 << " -> " << k.vc;
        EXPECT_EQ(b.ckt->CKTnoncon != 0, k.limited != k.vc);
    }
    // Within the transition: limited to the voltage where a is the mean of its two ends.
    const sSW2model* m = b.Mod();
    b.states[0][vc] = 1.2;
    b.rhsOld[size_t(b.Node("c"))] = 2.0;
    b.ckt->CKTnoncon = 0;
    b.Load();
    EXPECT_EQ(b.ckt->CKTnoncon, 1);
    EXPECT_GT(b.states[0][vc], 1.2);
    EXPECT_LT(b.states[0][vc], 2.0);
    const Real aMean = (ExpectedFactor(m->SW2ron, m->SW2roff, 10.0, 0.4) +
                        ExpectedFactor(m->SW2ron, m->SW2roff, 10.0, 2.0)) / 2.0;
    Real gsw, gm;
    SW2eval(b.ckt, m, s, b.states[0][vc], 0.0, &gsw, &gm);
    EXPECT_NEAR(s->SW2a, aMean, 1e-9 * aMean);
}

TEST(SmoothSwitch, TimeStepControlOnTheFactor) {
    Sw2Bench b;
    auto* s = b.Add();
    b.Parms({{"vh", 1.0}});
    DevBench::Set(s, "mtol", 1.0);
    b.Setup();
    b.ckt->CKTreltol = 1e-3;
    b.ckt->CKTdelta = 1e-6;
    b.ckt->CKTminBreak = 1e-12;
    const Real tol = std::sqrt(1e-3);
    struct Case {
        Real aAccepted, a, proposed;  // proposed 1 when no step is proposed
    };
    const Case cases[] = {
        {1.0, 1.0 - 0.03, 1.0},                        // below sqrt(reltol)
        {1.0, 0.95, tol / 0.05 * 1e-6},                // tol/rel of the step
        {1.0, 0.5, 0.2e-6},                            // never below 0.2 of the step
        {0.0, 0.0, 1.0},                               // blocking at both points
    };
    for (const Case& c : cases) {
        s->SW2aAccepted = c.aAccepted;
        s->SW2a = c.a;
        QZthreadState[0].stepLimit = 1.0;
        SW2trunc(b.model, b.ckt, &QZthreadState[0]);
        EXPECT_NEAR(QZthreadState[0].stepLimit, c.proposed, 1e-15) << c.a;
    }
    // Never at or below 10 x minbreak.
    b.ckt->CKTminBreak = 0.02e-6;
    s->SW2aAccepted = 1.0;
    s->SW2a = 0.5;
    QZthreadState[0].stepLimit = 1.0;
    SW2trunc(b.model, b.ckt, &QZthreadState[0]);
    EXPECT_EQ(QZthreadState[0].stepLimit, 1.0);
    // Accept keeps the present factor.
    SW2accept(b.ckt, b.model);
    EXPECT_EQ(s->SW2aAccepted, 0.5);
}

}  // namespace
}  // namespace SPICE_NS
