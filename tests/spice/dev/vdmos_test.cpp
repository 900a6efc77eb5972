// The vertical power MOSFET on the device test bench (stamps against the differences of the
// currents, Kirchhoff, the p-channel mirror, multiplicity, threads), the subthreshold fit
// and the gate-drain charge law.
#include "deckrun.h"
#include "devcheck.h"

#include "spice/dev/vdmos/vdmosdefs.h"

#include <cmath>

namespace SPICE_NS {
namespace {

using devcheck::Bias;
using devcheck::Fixture;

constexpr long kDc = MODEDCOP | INITFLOAT;

struct Parm {
    const char* keyword;
    Real value;
};

sGENmodel* VdModel(DevBench& b, bool p, const std::vector<Parm>& model) {
    sGENmodel* m = b.Model(DEV_VDMOS1, p ? "pv" : "nv");
    uIFvalue flag{};
    flag.iValue = 1;
    EXPECT_EQ(OK, DEVices[DEV_VDMOS1]->mParam(
                      DevBench::Id(DEV_VDMOS1, p ? "pvdmos" : "nvdmos", true), &flag, m));
    for (const Parm& q : model) EXPECT_EQ(OK, DevBench::SetModel(m, q.keyword, q.value)) << q.keyword;
    return m;
}

void VdInst(DevBench& b, sGENmodel* m, const std::string& name, const std::vector<Parm>& inst) {
    sGENinstance* h = b.InstOn(m, name.c_str(), {"d", "g", "s"});
    for (const Parm& q : inst) EXPECT_EQ(OK, DevBench::Set(h, q.keyword, q.value)) << q.keyword;
}

void VdInternals(DevBench& b, std::vector<Real>& x) {
    for (sGENmodel* m = b.ckt->CKThead[DEV_VDMOS1]; m; m = m->GENnextModel)
        for (sGENinstance* gi = m->GENinstances; gi; gi = gi->GENnextInstance) {
            auto* h = static_cast<sVDMOS1instance*>(gi);
            const Real vd = x[size_t(h->drain())], vs = x[size_t(h->source())];
            if (h->drainInt != h->drain()) x[size_t(h->drainInt)] = vd - 0.01 * (vd - vs);
            if (h->sourceInt != h->source()) x[size_t(h->sourceInt)] = vs + 0.01 * (vd - vs);
            if (h->gateInt != h->gate()) x[size_t(h->gateInt)] = x[size_t(h->gate())] - 0.001;
            if (h->bodyInt != h->drain()) x[size_t(h->bodyInt)] = vd - 0.002 * (vd - vs);
        }
}

Fixture VdFixture(const std::string& label, bool p, const std::vector<Parm>& model,
                  const std::vector<Parm>& inst = {}, int copies = 1) {
    return {label,
            [=](DevBench& b) {
                sGENmodel* m = VdModel(b, p, model);
                for (int c = 0; c < copies; c++) VdInst(b, m, "m" + std::to_string(c), inst);
            },
            VdInternals};
}

// Terminal voltages (drain, gate, source), none on ground.
Bias At(Real vd, Real vg, Real vs) { return {{"d", vd + 0.1}, {"g", vg + 0.1}, {"s", vs + 0.1}}; }

std::vector<Bias> Biases() {
    return {At(5.0, 3.0, 0.0), At(0.4, 3.0, 0.0),  At(-0.5, 0.0, 0.0), At(-1.0, 4.0, 0.0),
            At(3.0, 1.05, 0.0), At(20.0, 0.5, 0.0), At(2.0, 6.0, 0.5)};
}

const std::vector<Parm> kModel = {{"vto", 1.0}, {"kp", 2.0},    {"lambda", 0.02},
                                  {"mtriode", 1.5}, {"cgdmin", 1e-10}, {"cgdmax", 1e-9},
                                  {"a", 0.5},   {"cgs", 5e-10}, {"cjo", 3e-10},
                                  {"is", 1e-12}, {"n", 1.2},   {"tt", 1e-8},
                                  {"bv", 30.0}, {"ksubthres", 0.08}};

std::vector<Parm> With(std::vector<Parm> a, const std::vector<Parm>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<Fixture> BenchFixtures() {
    return {
        VdFixture("plain", false, kModel),
        // The mobility reduction divides the whole channel current, in both regions.
        VdFixture("with theta", false, With(kModel, {{"theta", 0.1}})),
        VdFixture("with theta, no smoothing", false,
                  {{"vto", 1.0}, {"kp", 2.0}, {"lambda", 0.05}, {"theta", 0.2}, {"is", 0.0}}),
        VdFixture("with rd, rs, rg, rb, rds", false,
                  With(kModel, {{"rd", 0.05}, {"rs", 0.02}, {"rg", 3.0}, {"rb", 0.1}, {"rds", 1e6}})),
        VdFixture("oneway without smoothing", false,
                  {{"vto", 1.0}, {"kp", 2.0}, {"oneway", 1.0}, {"cjo", 1e-10}, {"is", 0.0}}),
    };
}

TEST(VdmosBench, StampsAreTheDerivativesOfTheCurrents) {
    for (const Fixture& fx : BenchFixtures())
        for (size_t k = 0; k < Biases().size(); k++) {
            const std::string where = fx.label + " at bias " + std::to_string(k);
            DevBench b;
            fx.build(b);
            b.Setup();
            const std::vector<Real> x = devcheck::BiasVector(b, fx, Biases()[k]);
            devcheck::CheckJacobian(b, x, kDc, 1e-5, where + " (dc)");
            devcheck::CheckKcl(b, x, kDc, where + " (dc)");
            // Where the device is off the net currents are far below the capacitances'
            // companion currents (siemens at a 1 ns step), and their sum is left with
            // rounding above the check's floor.
            if (k == 2 || k == 5) continue;
            devcheck::PrepareTransient(b, x, 1e-9);
            devcheck::CheckKcl(b, x, MODETRAN | INITFLOAT, where + " (tran)");
        }
}

// The AC load stamps the slopes of the DC currents and charges, at three temperatures; it
// leaves out the gmin that the DC load adds across the channel.
TEST(VdmosBench, SmallSignalIsTheSlopeOfTheDcLoad) {
    for (const Fixture& fx : BenchFixtures())
        for (size_t k = 0; k < Biases().size(); k++)
            devcheck::CheckAcAtTemperatures(fx, Biases()[k], fx.label + " at bias " + std::to_string(k),
                                            1e-5, 1.01e-12);
}

// The channel off and the body diode reverse-biased: the drain current and capacitance grow
// with the temperature.
TEST(VdmosBench, SaturationCurrentAndCapacitanceGrowWithTemperature) {
    devcheck::CheckTemperatureDirection(
        VdFixture("body diode", false, {{"vto", 1.0}, {"kp", 2.0}, {"cjo", 3e-10}, {"is", 1e-12}}),
        At(5.0, -1.0, 0.0), "d", "VDMOS");
}

TEST(VdmosBench, PchannelMirrorsMultiplicityAndThreads) {
    const std::vector<std::string> nodes = {"d", "g", "s"};
    std::vector<Parm> pmodel = kModel;
    pmodel[0].value = -1.0;
    const Fixture n = VdFixture("n", false, kModel), p = VdFixture("p", true, pmodel);
    for (const Bias& bias : Biases()) devcheck::CheckMirror(n, p, bias, nodes, kDc);

    Fixture twice = VdFixture("m=2", false, kModel, {{"m", 2.0}});
    Fixture parallel = VdFixture("two", false, kModel, {}, 2);
    for (Fixture* f : {&twice, &parallel})
        f->build = [inner = f->build](DevBench& b) {
            b.ckt->CKTgmin = 0.0;
            inner(b);
        };
    for (const Bias& bias : Biases()) devcheck::CheckMultiplicity(twice, parallel, bias, nodes, kDc);
    Fixture many = VdFixture("forty", false, With(kModel, {{"rd", 0.05}}), {}, 40);
    devcheck::CheckThreads(many, At(2.0, 3.0, 0.0), kDc);
    devcheck::CheckThreads(many, At(2.0, 3.0, 0.0), MODETRAN | INITFLOAT);
}

// The smoothing constant k solves k ln(1 + exp(-1/k)) = sqrt(2 I / ((1 + lambda) beta)), and
// the fitted current is the square law's value 1 V below threshold of the exponential tail.
TEST(VdmosSubthreshold, FitAndSmoothingConstant) {
    EXPECT_EQ(0.0, IsubOld(2.0, 0.0, 0.0));
    EXPECT_EQ(0.0, SubThresConstant(2.0, 0.0, 0.0));
    for (Real i : {1e-9, 1e-6, 1e-3}) {
        const Real k = SubThresConstant(2.0, 0.01, i);
        const Real target = std::sqrt(2.0 * i / (1.01 * 2.0));
        EXPECT_NEAR(k * std::log1p(std::exp(-1.0 / k)), target, 1e-6 * target) << i;
    }
    // r = sqrt(2 I0 / a) <= 1: exp(-2 (1 + r) / r) I0; above, the cap a/2 with r = 1.
    const Real a = 1.01 * 2.0, i0 = 1e-4, r = std::sqrt(2.0 * i0 / a);
    EXPECT_NEAR(IsubOld(2.0, 0.01, i0), std::exp(-2.0 * (1.0 + r) / r) * i0, 1e-18);
    EXPECT_NEAR(IsubOld(2.0, 0.01, 10.0), std::exp(-4.0) * a / 2.0, 1e-15);
}

// The capacitance is the slope of the charge on both sides of x = 0, and runs from cgdmax
// (gate far above drain) to cgdmin (drain far above gate).
TEST(VdmosGateDrain, CapacitanceIsTheSlopeOfTheCharge) {
    sVDMOS1model m{};
    m.cgdmin = 1e-10;
    m.cgdmax = 2e-9;
    m.a = 0.6;
    for (Real x : {-40.0, -5.0, -0.3, 0.0, 0.2, 3.0, 50.0}) {
        const Real h = 1e-6;
        Real qp, qm, q, c, cIgnored;
        VDMOS1gateDrain(&m, x + h, &qp, &cIgnored);
        VDMOS1gateDrain(&m, x - h, &qm, &cIgnored);
        VDMOS1gateDrain(&m, x, &q, &c);
        EXPECT_NEAR(c, (qp - qm) / (2 * h), 1e-6 * c) << x;
    }
    Real q, c;
    VDMOS1gateDrain(&m, 0.0, &q, &c);
    EXPECT_EQ(0.0, q);
    EXPECT_NEAR(c, 1e-10 + 0.6110154703516586 * 1.9e-9, 1e-22);
    VDMOS1gateDrain(&m, -1e3, &q, &c);
    EXPECT_NEAR(c, 2e-9, 1e-12);
    VDMOS1gateDrain(&m, 1e5, &q, &c);
    EXPECT_NEAR(c, 1e-10, 1e-13);
}

// A gate held only by its charges (1e9 ohm to ground), its drain pulsed twenty times: each
// accepted step's history holds the charges the iteration balanced, not those of its last
// load, so the gate ends where a run a thousand times tighter puts it, within one tolerance
// (main's history lagged by C dv a step and ended 140 tolerances off).
TEST(VdmosCharge, AGateHeldOnlyByChargeKeepsItOverManyEdges) {
    ExpectHeldNodeAsTight("v1 e 0 pulse(10 5 1n 2n 2n 3n 10n)\nm1 e f 0 mv\nrf f 0 1e9\n"
                          ".model mv vdmos vto=2 kp=1 cgdmax=2e-12 cgdmin=2e-13 cgs=1e-12 "
                          "cjo=1e-12\n",
                          "199n", "200n");
}

}  // namespace
}  // namespace SPICE_NS
