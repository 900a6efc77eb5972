// The two-terminal families (resistor, capacitor, inductor, independent sources) and the
// voltage-controlled ones (sources and switch) on the shared device bench: their AC stamps
// against the slopes of the DC currents and of the charges (and fluxes) the transient load
// integrates, at three temperatures, in each of the forms their parameters select.
#include "devcheck.h"

#include <string>
#include <vector>

namespace SPICE_NS {
namespace {

using devcheck::Fixture;
using devcheck::Parm;

// One instance of a family on a, b (and the controlling c, d) with the given parameters;
// the branch current of a family that has one is given a value of its own so that it enters
// the currents.
Fixture Card(const std::string& label, int type, const char* modelName,
             const std::vector<Parm>& inst, const std::vector<Parm>& model = {},
             bool controlled = false) {
    return {label,
            [=](DevBench& b) {
                sGENmodel* m = b.Model(type, modelName);
                for (const Parm& p : model)
                    EXPECT_EQ(OK, DevBench::SetModel(m, p.keyword, p.value)) << p.keyword;
                sGENinstance* i = controlled ? b.InstOn(m, "x1", {"a", "b", "c", "d"})
                                             : b.Inst(m, "x1", "a", "b");
                for (const Parm& p : inst)
                    EXPECT_EQ(OK, DevBench::Set(i, p.keyword, p.value)) << p.keyword;
            },
            [controlled](DevBench& b, std::vector<Real>& x) {
                // Equations past the terminals are branch currents or internal nodes: small
                // values of their own, different for each.
                for (int k = controlled ? 5 : 3; k <= devcheck::Size(b); k++) x[size_t(k)] = 1e-3 * k;
            }};
}

TEST(PassiveBench, SmallSignalIsTheSlopeOfTheDcLoad) {
    const std::vector<Fixture> fixtures = {
        Card("resistor with temperature coefficients", DEV_RES, "R",
                    {{"resistance", 1e3}, {"tc1", 2e-3}, {"tc2", 1e-5}}),
        Card("capacitor", DEV_CAP, "C", {{"capacitance", 1e-9}}),
        // With rser the capacitor folds its series chain into one admittance whose parts
        // change with the frequency: no conductance and capacitance to hold to slopes.
        Card("capacitor with rpar, cpar", DEV_CAP, "C",
                    {{"capacitance", 1e-9}, {"rpar", 1e6}, {"cpar", 1e-12}}),
        Card("inductor", DEV_IND, "L", {{"inductance", 1e-6}}),
        Card("inductor with rser, rpar, cpar", DEV_IND, "L",
                    {{"inductance", 1e-6}, {"rser", 0.5}, {"rpar", 1e4}, {"cpar", 1e-12}}),
        Card("voltage source", DEV_VSRC, "V", {{"dc", 1.0}}),
        Card("voltage source with rser, cpar", DEV_VSRC, "V",
                    {{"dc", 1.0}, {"rser", 3.0}, {"cpar", 1e-12}}),
        Card("current source", DEV_ISRC, "I", {{"dc", 1e-3}}),
    };
    for (const Fixture& fx : fixtures)
        devcheck::CheckAcAtTemperatures(fx, {{"a", 1.3}, {"b", 0.3}}, fx.label, 1e-6);
}

TEST(ControlledBench, SmallSignalIsTheSlopeOfTheDcLoad) {
    const std::vector<Fixture> fixtures = {
        Card("voltage-controlled voltage source", DEV_VCVS, "E", {{"gain", 2.0}}, {}, true),
        Card("voltage-controlled current source", DEV_VCCS, "G", {{"gain", 1e-3}}, {}, true),
        Card("switch", DEV_SW, "S", {}, {{"vt", 0.5}, {"ron", 10.0}, {"roff", 1e6}}, true),
    };
    for (const Fixture& fx : fixtures)
        for (const Real vc : {0.3, 0.65, 1.2})
            devcheck::CheckAcAtTemperatures(fx, {{"a", 1.3}, {"b", 0.3}, {"c", vc}, {"d", 0.1}},
                                            fx.label + " at vc " + std::to_string(double(vc)), 1e-6);
}

// The smooth switch (vh < 0) stamps 0.99 of its current's slope in the control voltage in
// the DC load, where it damps the Newton steps; its AC load takes the slope itself.
TEST(ControlledBench, SmoothSwitchSmallSignalIsTheSlopeOfTheDcLoad) {
    const Fixture fx = Card("smooth switch", DEV_SW, "S", {},
                            {{"vt", 0.5}, {"vh", -0.3}, {"ron", 10.0}, {"roff", 1e6}}, true);
    devcheck::CheckAcAtTemperatures(fx, {{"a", 1.3}, {"b", 0.3}, {"c", 0.65}, {"d", 0.1}},
                                    fx.label, 1e-6);
}

}  // namespace
}  // namespace SPICE_NS
