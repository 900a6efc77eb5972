// The two-terminal families (resistor, capacitor, inductor, independent sources) on the
// shared device bench: their AC stamps against the slopes of the DC currents and of the
// charges (and fluxes) the transient load integrates, at three temperatures, in each of the
// forms their parameters select.
#include "devcheck.h"

#include <string>
#include <vector>

namespace SPICE_NS {
namespace {

using devcheck::Fixture;
using devcheck::Parm;

// One instance of a family from a to b with the given parameters; the branch current of a
// family that has one is given a value of its own so that it enters the currents.
Fixture TwoTerminal(const std::string& label, int type, const char* modelName,
                    const std::vector<Parm>& inst, const std::vector<Parm>& model = {}) {
    return {label,
            [=](DevBench& b) {
                sGENmodel* m = b.Model(type, modelName);
                for (const Parm& p : model) EXPECT_EQ(OK, DevBench::SetModel(m, p.keyword, p.value)) << p.keyword;
                sGENinstance* i = b.Inst(m, "x1", "a", "b");
                for (const Parm& p : inst) EXPECT_EQ(OK, DevBench::Set(i, p.keyword, p.value)) << p.keyword;
            },
            [](DevBench& b, std::vector<Real>& x) {
                // Equations past the two terminals are branch currents or internal nodes:
                // small values of their own, different for each.
                for (int k = 3; k <= devcheck::Size(b); k++) x[size_t(k)] = 1e-3 * k;
            }};
}

TEST(PassiveBench, SmallSignalIsTheSlopeOfTheDcLoad) {
    const std::vector<Fixture> fixtures = {
        TwoTerminal("resistor with temperature coefficients", DEV_RES, "R",
                    {{"resistance", 1e3}, {"tc1", 2e-3}, {"tc2", 1e-5}}),
        TwoTerminal("capacitor", DEV_CAP, "C", {{"capacitance", 1e-9}}),
        // With rser the capacitor folds its series chain into one admittance whose parts
        // change with the frequency: no conductance and capacitance to hold to slopes.
        TwoTerminal("capacitor with rpar, cpar", DEV_CAP, "C",
                    {{"capacitance", 1e-9}, {"rpar", 1e6}, {"cpar", 1e-12}}),
        TwoTerminal("inductor", DEV_IND, "L", {{"inductance", 1e-6}}),
        TwoTerminal("inductor with rser, rpar, cpar", DEV_IND, "L",
                    {{"inductance", 1e-6}, {"rser", 0.5}, {"rpar", 1e4}, {"cpar", 1e-12}}),
        TwoTerminal("voltage source", DEV_VSRC, "V", {{"dc", 1.0}}),
        TwoTerminal("voltage source with rser, cpar", DEV_VSRC, "V",
                    {{"dc", 1.0}, {"rser", 3.0}, {"cpar", 1e-12}}),
        TwoTerminal("current source", DEV_ISRC, "I", {{"dc", 1e-3}}),
    };
    for (const Fixture& fx : fixtures)
        devcheck::CheckAcAtTemperatures(fx, {{"a", 1.3}, {"b", 0.3}}, fx.label, 1e-6);
}

}  // namespace
}  // namespace SPICE_NS
