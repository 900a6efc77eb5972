// The Fowler-Nordheim tunnelling diode on the device test bench and against its law.
#include "devcheck.h"

#include "spice/dev/fnd/fnddefs.h"

#include <cmath>

namespace SPICE_NS {
namespace {

using devcheck::Bias;
using devcheck::Fixture;

constexpr long kDc = MODEDCOP | INITFLOAT;

// ef, er in V/cm and tox in angstroms as on a card.
Fixture FnFixture(const char* label, Real ef, Real er, Real jf, Real jr, Real m = 1.0,
                  int copies = 1, Real n = 1.0) {
    return {label, [=](DevBench& b) {
                sGENmodel* model = b.Model(DEV_FND, "fn");
                DevBench::SetModel(model, "ef", ef);
                DevBench::SetModel(model, "er", er);
                DevBench::SetModel(model, "jf", jf);
                DevBench::SetModel(model, "jr", jr);
                DevBench::SetModel(model, "tox", 50.0);
                DevBench::SetModel(model, "l", 1e-6);
                DevBench::SetModel(model, "w", 2e-6);
                for (int c = 0; c < copies; c++) {
                    sGENinstance* d = b.Inst(model, ("f" + std::to_string(c)).c_str(), "a", "k");
                    DevBench::Set(d, "m", m);
                    DevBench::Set(d, "n", n);
                }
            }, nullptr};
}

Bias Across(Real v) { return {{"a", 1.0 + v}, {"k", 1.0}}; }

TEST(FowlerNordheimBench, StampsKclMirrorMultiplicityThreads) {
    const Fixture asym = FnFixture("asymmetric", 1e7, 1.2e7, 1e-6, 3e-6);
    const Fixture series = FnFixture("two in series", 1e7, 1e7, 1e-6, 1e-6, 1.0, 1, 2.0);
    for (const Fixture* fx : {&asym, &series})
        for (Real v : {-9.0, -4.0, 3.0, 6.0, 10.0}) {
            const std::string where = fx->label + " at " + std::to_string(v);
            DevBench b;
            fx->build(b);
            b.Setup();
            const std::vector<Real> x = devcheck::BiasVector(b, *fx, Across(v));
            devcheck::CheckJacobian(b, x, kDc, 1e-6, where);
            devcheck::CheckKcl(b, x, kDc, where);
            devcheck::PrepareTransient(b, devcheck::BiasVector(b, *fx, Across(v * 0.9)), 1e-9);
            devcheck::CheckJacobian(b, x, MODETRAN | INITFLOAT, 1e-6, where + " (tran)");
        }
    // Swapping the forward and reverse constants mirrors the device.
    const std::vector<std::string> nodes = {"a", "k"};
    for (Real v : {-8.0, 7.0})
        devcheck::CheckMirror(asym, FnFixture("mirror", 1.2e7, 1e7, 3e-6, 1e-6), Across(v), nodes,
                              kDc);
    devcheck::CheckMultiplicity(FnFixture("m=2", 1e7, 1e7, 1e-6, 1e-6, 2.0),
                                FnFixture("two", 1e7, 1e7, 1e-6, 1e-6, 1.0, 2), Across(8.0),
                                nodes, kDc);
    devcheck::CheckThreads(FnFixture("many", 1e7, 1e7, 1e-6, 1e-6, 1.0, 30), Across(8.0), kDc);
}

// The AC load stamps the slopes of the DC current and of the oxide charge, at three
// temperatures.
TEST(FowlerNordheimBench, SmallSignalIsTheSlopeOfTheDcLoad) {
    for (const Fixture& fx : {FnFixture("asymmetric", 1e7, 1.2e7, 1e-6, 3e-6),
                              FnFixture("two in series", 1e7, 1e7, 1e-6, 1e-6, 1.0, 1, 2.0)})
        for (Real v : {-9.0, -4.0, 3.0, 6.0, 10.0})
            devcheck::CheckAcAtTemperatures(fx, Across(v), fx.label + " at " + std::to_string(v));
}

TEST(FowlerNordheimLaws, CurrentLawAndOxideCapacitance) {
    DevBench b;
    sGENmodel* model = b.Model(DEV_FND, "fn");
    DevBench::SetModel(model, "ef", 1e6);   // V/cm: 1e8 V/m
    DevBench::SetModel(model, "tox", 50.0);  // angstrom: 5e-9 m
    DevBench::SetModel(model, "xw", 1e-7);
    auto* d = static_cast<sFNDinstance*>(b.Inst(model, "f1", "a", "0"));
    b.Setup();
    auto* m = static_cast<sFNDmodel*>(model);
    EXPECT_DOUBLE_EQ(1e8, double(m->FNDef));
    EXPECT_DOUBLE_EQ(5e-9, double(m->FNDtox));
    // Without l and w anywhere the area is (1 + xw)^2.
    const Real area = (1.0 + 1e-7) * (1.0 + 1e-7);
    EXPECT_NEAR(double(area * 3.453133e-11 / 5e-9), double(d->FNDcox), 1e-18);
    for (Real v : {2.0, 5.0, -3.0}) {
        std::vector<Real> x(size_t(b.ckt->CKTmaxEqNum) + 1, 0.0);
        x[size_t(b.Node("a"))] = v;
        const devcheck::Eval e = devcheck::Evaluate(b, x, kDc);
        const Real E = std::fabs(v) / 5e-9;
        const Real magnitude = 1e-10 * area * E * E * std::exp(-1e8 / E);
        EXPECT_NEAR(double(v > 0 ? magnitude : -magnitude), double(e.f[size_t(b.Node("a"))]),
                    1e-9 * double(magnitude))
            << v;
    }
    // No current and no conductance at 0 V, and none added by the family.
    std::vector<Real> zero(size_t(b.ckt->CKTmaxEqNum) + 1, 0.0);
    const devcheck::Eval e0 = devcheck::Evaluate(b, zero, kDc);
    EXPECT_EQ(0.0, double(e0.G[1][1]));
    EXPECT_EQ(0.0, double(e0.f[1]));
    // DC junction initialisation starts from the instance's ic (0).
    zero[1] = 5.0;
    devcheck::Evaluate(b, zero, MODEDCOP | INITJCT);
    EXPECT_EQ(0.0, double(d->FNDiFN));
}

}  // namespace
}  // namespace SPICE_NS
