// The special-function blocks on the device bench: the output-stage constants set-up derives
// from the parameters, the transconductances of the OTA and the varistor against
// differences of their currents, Kirchhoff's law with a floating reference pin, the load on
// eight threads, and the services the core asks of the family.
#include "devcheck.h"

#include "spice/ckt/devfamily.h"
#include "spice/dev/qz/qzdefs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace SPICE_NS {
namespace {

using devcheck::Bias;
using devcheck::Fixture;

// One instance of a function with its eight pins named; parameters by keyword.
sQZinstance* Block(DevBench& b, const char* function, const char* name,
                   const std::vector<const char*>& pins,
                   const std::vector<std::pair<const char*, Real>>& parms = {},
                   const std::vector<const char*>& flags = {}) {
    sGENmodel* model = nullptr;
    for (sGENmodel* m = b.ckt->CKThead[DEV_QZ]; m; m = m->GENnextModel)
        if (std::string(m->GENmodName) == function) model = m;
    if (!model) model = b.Model(DEV_QZ, function);
    sGENinstance* inst = CKTcrtElt(b.ckt, model, strdup(name));
    for (int k = 0; k < 8; k++) b.Bind(inst, k + 1, pins[size_t(k)]);
    for (const auto& [keyword, value] : parms) EXPECT_EQ(DevBench::Set(inst, keyword, value), OK) << keyword;
    for (const char* flag : flags) EXPECT_EQ(DevBench::SetFlag(inst, flag), OK) << flag;
    return static_cast<sQZinstance*>(inst);
}

TEST(QzSetup, FunctionTableAndParameterTable) {
    DevBench b;
    EXPECT_EQ(LookUpFcode("and"), QZ_AND);
    EXPECT_EQ(LookUpFcode("buf"), LookUpFcode("or"));
    EXPECT_EQ(LookUpFcode("AND"), 0);  // exact comparison
    EXPECT_EQ(LookUpFcode(QZtimerStr), QZ_TIMER);
    EXPECT_EQ(DEVices[DEV_QZ]->numInstanceParms, 74);
    EXPECT_EQ(DevBench::Id(DEV_QZ, "roff"), DevBench::Id(DEV_QZ, "rout"));
    EXPECT_EQ(DevBench::Id(DEV_QZ, "slope"), DevBench::Id(DEV_QZ, "clkoffset"));
    uIFvalue v{};
    EXPECT_EQ(QZparam(71, &v, nullptr), E_BADPARM);
}

TEST(QzSetup, OutputStagesFromTheirParameters) {
    struct Case {
        const char* what;
        const char* function;
        std::vector<std::pair<const char*, Real>> parms;
        std::vector<const char*> flags;
        // Expected gLow, iLow, gHigh, iHigh, gClamp, cout (NaN: not checked).
        Real gLow, iLow, gHigh, iHigh, gClamp, cout;
    };
    const Real any = NAN;
    const Case cases[] = {
        {"no output parameters: 1 ohm to 0 and 1 V, no clamp", "and", {}, {}, 1, 0, 1, 1, 0, 0},
        {"rout=0 is not a short", "and", {{"rout", 0}}, {}, 1, 0, 1, 1, 0, 0},
        {"rout is both sides' resistance", "and", {{"rout", 10}, {"vhigh", 5}}, {},
         0.1, 0, 0.1, 0.5, 0, 0},
        {"a side given completely sets the clamp", "and",
         {{"vlow", 0}, {"isink", -1}, {"rlow", 2}}, {}, 0.5, -1, 1, 1, 1, 0},
        {"trise alone: equal edges through 1e-7 F", "and", {{"trise", 10e-9}}, {},
         1e-12, -10, 1e-12, 10, 200, 1e-7},
        {"tfall=0 with trise: a fall of trise x 1e-6", "and", {{"trise", 10e-9}, {"tfall", 0}},
         {}, 1e-12, -1e7, 1e-12, 10, any, 1e-7},
        {"the amplifier's single pole", "amp", {}, {}, 1, -10, 1, 10, 0,
         300000.0 / (2.0 * M_PI * 1e6)},
        {"an OTA's tanh limits", "ota", {{"iout", 1e-3}, {"rout", 1e6}}, {},
         1e-6, -1e-3, 1e-6, 1e-3, 1, 0},
        {"an asymmetric OTA without sink current", "ota", {{"isource", 1e-3}, {"isink", 0}},
         {"asym"}, any, 0, any, 1e-3, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DevBench b;
        sQZinstance* q = Block(b, c.function, "a1", {"a", "r", "r", "r", "r", "r", "o", "r"},
                               c.parms, c.flags);
        b.Setup();
        auto check = [](Real want, Real got, const char* what) {
            if (!std::isnan(double(want))) {
                EXPECT_NEAR(double(got), double(want), 1e-9 * std::fabs(double(want)) + 1e-20)
                    << what;
            }
        };
        check(c.gLow, q->gLow, "gLow");
        check(c.iLow, q->iLow, "iLow");
        check(c.gHigh, q->gHigh, "gHigh");
        check(c.iHigh, q->iHigh, "iHigh");
        check(c.gClamp, q->gClamp, "gClamp");
        check(c.cout, q->cout, "cout");
    }
}

TEST(QzSetup, OscillatorCurrentsFromTheDuty) {
    DevBench b;
    sQZinstance* half =
        Block(b, "extosc", "a1", {"ct", "r", "r", "r", "r", "r", "o", "r"}, {{"duty", 0.5}});
    sQZinstance* dflt = Block(b, "extosc", "a2", {"ct2", "r", "r", "r", "r", "r", "o2", "r"});
    b.Setup();
    EXPECT_DOUBLE_EQ(double(half->icharge), -1.0);
    EXPECT_DOUBLE_EQ(double(half->idischarge), 1.0);
    EXPECT_NEAR(double(dflt->icharge), -1.0, 1e-12);
    EXPECT_NEAR(double(dflt->idischarge), 9.0, 1e-12);
    EXPECT_NEAR(double(dflt->ctLow), 1.0, 1e-12);
    EXPECT_NEAR(double(dflt->ctHigh), 1.7, 1e-12);
}

TEST(QzSetup, FillInOhmsLaw) {
    struct Case {
        int side;
        bool v, i, r;
        Real g, i0;
    };
    // v = 2, i = 4, r = 8 where given.
    const Case cases[] = {
        {0, false, false, false, 1, 0},    {1, false, false, false, 1, 1},
        {1, true, false, false, 1, 2},     {0, false, true, false, 0, 4},
        {1, false, true, false, 4, 4},     {1, false, false, true, 0.125, 0.125},
        {0, false, true, true, 0.125, 4},  {0, true, false, true, 0.125, 0.25},
        {1, true, true, false, 2, 4},
    };
    const Real v = 2, i = 4, r = 8;
    for (const Case& c : cases) {
        Real g = -1, i0 = -1;
        FillInOhmsLaw(c.side, c.v ? &v : nullptr, c.i ? &i : nullptr, c.r ? &r : nullptr, &g, &i0);
        EXPECT_DOUBLE_EQ(double(g), double(c.g)) << c.side << c.v << c.i << c.r;
        EXPECT_DOUBLE_EQ(double(i0), double(c.i0)) << c.side << c.v << c.i << c.r;
    }
}

// The OTA and the varistor stamp the derivatives of their currents. Every pin off ground
// (the reference r floats) so that Kirchhoff's law can be checked as well. Every fixture
// makes every node of the bias (a node made after the set-up would lie outside the vectors).
const long kDc = MODEDCOP | INITFLOAT;

Fixture Ota(const char* label, std::vector<std::pair<const char*, Real>> parms,
            std::vector<const char*> flags = {}) {
    return {label, [=](DevBench& b) {
                Block(b, "ota", "a1", {"n", "p", "m1", "m2", "r", "r", "o", "r"}, parms, flags);
            }};
}

TEST(QzBench, TransconductancesMatchTheCurrents) {
    const Bias bias = {{"n", 0.1}, {"p", 0.4}, {"m1", 0.9}, {"m2", 0.2}, {"o", 1.1}, {"r", 0.05}};
    const Fixture fixtures[] = {
        Ota("tanh", {{"g", 2e-3}, {"iout", 1e-3}}),
        Ota("tanh, reciprocal", {{"g", 2e-3}, {"iout", 1e-3}, {"reciprocal", 0.5}}),
        Ota("asymmetric", {{"g", 2e-3}, {"isource", 1e-3}, {"isink", -2e-4}}, {"asym"}),
        Ota("linear", {{"g", 2e-3}}, {"linear"}),
        {"table",
         [](DevBench& b) {
             sQZinstance* q = Block(b, "ota", "a1", {"n", "p", "m1", "m2", "r", "r", "o", "r"});
             EXPECT_EQ(DevBench::SetVec(q, "table", {-1, -1e-3, 0, 0, 1, 2e-3}), OK);
         }},
        {"varistor beyond its clamp",
         [](DevBench& b) {
             // Pins 3 and 4 only give the bias's nodes a place (the varistor reads neither).
             Block(b, "varistor", "a1", {"n", "p", "m1", "m2", "r", "r", "o", "r"}, {{"g", 1.5}});
         }},
        {"dac5, gates and a counter",
         [](DevBench& b) {
             Block(b, "dac5", "a1", {"p", "m1", "n", "r", "r", "r", "o", "r"});
             Block(b, "and", "a2", {"p", "m1", "r", "r", "r", "m2", "o", "r"}, {{"td", 1e-9}});
             Block(b, "xor", "a3", {"p", "n", "r", "r", "r", "r", "o", "r"});
         }},
    };
    for (const Fixture& fx : fixtures) {
        SCOPED_TRACE(fx.label);
        DevBench b;
        fx.build(b);
        b.Setup();
        const std::vector<Real> x = devcheck::BiasVector(b, fx, bias);
        devcheck::CheckJacobian(b, x, kDc, 1e-5, fx.label);
        devcheck::CheckKcl(b, x, kDc, fx.label);
        devcheck::CheckThreads(fx, bias, kDc);
    }
}

TEST(QzBench, GateOutputClampsOnlyInItsState) {
    // A gate at state 1 driven above vhigh is clamped through rclamp; at state 0 the high
    // clamp does not act for a logic function. An amplifier's clamps act in both states.
    struct Case {
        const char* what;
        Real input;
        bool clamped;
    };
    for (const Case c : {Case{"state 1", 1.0, true}, Case{"state 0", 0.0, false}}) {
        SCOPED_TRACE(c.what);
        DevBench b;
        sQZinstance* q = Block(b, "buf", "a1", {"a", "0", "0", "0", "0", "0", "o", "0"},
                               {{"vhigh", 1}, {"isource", 1}, {"rhigh", 1}, {"rclamp", 0.01}});
        b.Setup();
        std::vector<Real> x(size_t(b.ckt->CKTmaxEqNum) + 1, 0.0);
        x[size_t(b.Node("a"))] = c.input;
        x[size_t(b.Node("o"))] = 1.5;
        devcheck::Evaluate(b, x, kDc);
        EXPECT_EQ(b.ckt->CKTstates[0][q->GENstate + QZclamp7], c.clamped ? 1.0 : 0.0);
    }
}

TEST(QzServices, BranchUseUicAndMentionedNodes) {
    DevBench b;
    sQZinstance* gate = Block(b, "and", "a1", {"a", "0", "0", "0", "0", "0", "o", "0"});
    sQZinstance* osc = Block(b, "extosc", "a2", {"ct", "rx", "0", "0", "0", "p6", "p7", "0"});
    b.Setup();
    EXPECT_TRUE(QZbranchUsed(gate, 0));
    EXPECT_TRUE(QZbranchUsed(gate, 1));   // I7: pin 7 connected
    EXPECT_FALSE(QZbranchUsed(gate, 2));  // I6: pin 6 on pin 8's node
    EXPECT_FALSE(QZbranchUsed(gate, 3));
    EXPECT_TRUE(QZbranchUsed(osc, 3));    // the oscillator's resistor and capacitor pins
    EXPECT_TRUE(QZbranchUsed(osc, 4));
    EXPECT_FALSE(QZbranchUsed(osc, 5));
    EXPECT_EQ(DEVfamilies[DEV_QZ].portUsed, &QZbranchUsed);
    EXPECT_TRUE(DEVnotOKwithUIC(b.ckt));
    EXPECT_TRUE(NotMentionedInAdevice(b.ckt, b.Node("a")));
}

}  // namespace
}  // namespace SPICE_NS
