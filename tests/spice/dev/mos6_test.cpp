// The level-6 MOSFET on the device test bench: the drain current against the power law over
// a bias grid, stamps against the differences of the currents (DC and a transient step with
// junction and Meyer charges), Kirchhoff, the p-channel mirror, threads, bypass, the start
// values of junction initialisation, the series resistances and the junction charge at its
// knee.
#include "devcheck.h"

#include "spice/dev/mos6/mos6defs.h"

#include <cmath>

namespace SPICE_NS {
namespace {

using devcheck::Bias;
using devcheck::Fixture;
using devcheck::Parm;

constexpr long kDc = MODEDCOP | INITFLOAT;

sGENmodel* M6Model(DevBench& b, bool p, const std::vector<Parm>& parms) {
    sGENmodel* m = b.Model(DEV_MOS6, p ? "p6" : "n6");
    uIFvalue flag{};
    flag.iValue = 1;
    EXPECT_EQ(OK, DEVices[DEV_MOS6]->mParam(DevBench::Id(DEV_MOS6, p ? "pmos" : "nmos", true),
                                            &flag, m));
    for (const Parm& q : parms) EXPECT_EQ(OK, DevBench::SetModel(m, q.keyword, q.value)) << q.keyword;
    return m;
}

sMOS6instance* M6Inst(DevBench& b, sGENmodel* m, const std::string& name,
                      const std::vector<Parm>& parms) {
    sGENinstance* h = b.InstOn(m, name.c_str(), {"d", "g", "s", "b"});
    for (const Parm& q : parms) EXPECT_EQ(OK, DevBench::Set(h, q.keyword, q.value)) << q.keyword;
    return static_cast<sMOS6instance*>(h);
}

void M6Internals(DevBench& b, std::vector<Real>& x) {
    devcheck::SeriesNodes<sMOS6instance>(b, DEV_MOS6, x);
}

Fixture M6Fixture(const std::string& label, bool p, const std::vector<Parm>& model,
                  const std::vector<Parm>& inst = {}, int copies = 1) {
    return {label,
            [=](DevBench& b) {
                sGENmodel* m = M6Model(b, p, model);
                for (int c = 0; c < copies; c++) M6Inst(b, m, "m" + std::to_string(c), inst);
            },
            M6Internals};
}

// Terminal voltages against the source, none on ground.
Bias At(Real vds, Real vgs, Real vbs) {
    return {{"d", 1.0 + vds}, {"g", 1.0 + vgs}, {"s", 1.0}, {"b", 1.0 + vbs}};
}

const std::vector<Parm> kLaw = {{"vto", 0.8},   {"kc", 2e-4},     {"nc", 1.3},    {"kv", 1.5},
                                {"nv", 0.7},    {"gamma", 0.45},  {"gamma1", 0.05},
                                {"phi", 0.65},  {"lambda0", 0.03}, {"lambda1", 0.01},
                                {"is", 1e-13}};
const std::vector<Parm> kGeometry = {{"l", 5e-6}, {"w", 20e-6}};

// The power law of the model at the nominal temperature, in the orientation vdx >= 0.
Real PowerLaw(Real vgx, Real vdx, Real vbx) {
    const Real vto = 0.8, kc = 2e-4, nc = 1.3, kv = 1.5, nv = 0.7, gamma = 0.45, gamma1 = 0.05,
               phi = 0.65, lambda0 = 0.03, lambda1 = 0.01;
    const Real sarg = vbx <= 0.0 ? std::sqrt(phi - vbx)
                                 : std::max(Real(0), std::sqrt(phi) - vbx / (2.0 * std::sqrt(phi)));
    const Real von = vto - gamma * std::sqrt(phi) + gamma * sarg - gamma1 * vbx;
    const Real vgon = vgx - von;
    if (vgon <= 0.0) return 0.0;
    const Real idsat = kc * (20e-6 / 5e-6) * std::pow(vgon, nc);
    const Real vdsat = kv * std::pow(vgon, nv);
    const Real sat = idsat * (1.0 + (lambda0 - lambda1 * vbx) * vdx);
    if (vdx >= vdsat) return sat;
    const Real r = vdx / vdsat;
    return sat * r * (2.0 - r);
}

TEST(Mos6Law, DrainCurrentIsThePowerLawOverABiasGrid) {
    for (bool p : {false, true}) {
        DevBench b;
        std::vector<Parm> law = kLaw;
        if (p) law[0].value = -0.8;  // vto of the mirror
        M6Model(b, p, law);
        sMOS6instance* h = M6Inst(b, b.ckt->CKThead[DEV_MOS6], "m1", kGeometry);
        b.Setup();
        const Fixture fx = M6Fixture("law", p, law);
        const Real t = p ? -1.0 : 1.0;
        for (Real vgs : {0.5, 1.0, 1.8, 3.0, 5.0})
            for (Real vds : {-2.0, -0.3, 0.0, 0.2, 0.7, 1.5, 4.0})
                for (Real vbs : {-2.0, -0.5, 0.0, 0.3}) {
                    // Junctions forward biased by at most 0.3 V.
                    if (vbs - vds > 0.3) continue;
                    Bias bias = At(t * vds, t * vgs, t * vbs);
                    devcheck::Evaluate(b, devcheck::BiasVector(b, fx, bias), kDc);
                    // Reversed: the drain acts as source.
                    const bool normal = vds >= 0.0;
                    const Real ideal = normal ? PowerLaw(vgs, vds, vbs)
                                              : -PowerLaw(vgs - vds, -vds, vbs - vds);
                    const Real channel = h->cd + h->cbd;  // mode x the channel current
                    EXPECT_NEAR(channel, ideal, 1e-9 * std::fabs(ideal) + 1e-18)
                        << (p ? "p" : "n") << " vgs " << vgs << " vds " << vds << " vbs " << vbs;
                    EXPECT_EQ(normal ? 1 : -1, h->mode);
                }
    }
}

// sigma enters gds only: the current stays the power law, the output conductance grows by
// sigma gm.
TEST(Mos6Law, SigmaChangesOnlyTheOutputConductance) {
    auto at = [](Real sigma) {
        DevBench b;
        std::vector<Parm> law = kLaw;
        law.push_back({"sigma", sigma});
        M6Model(b, false, law);
        sMOS6instance* h = M6Inst(b, b.ckt->CKThead[DEV_MOS6], "m1", kGeometry);
        b.Setup();
        devcheck::Evaluate(b, devcheck::BiasVector(b, M6Fixture("s", false, law), At(3.0, 2.0, 0.0)),
                           kDc);
        return std::vector<Real>{h->cd, h->gds, h->gm};
    };
    const std::vector<Real> plain = at(0.0), fed = at(0.1);
    EXPECT_DOUBLE_EQ(plain[0], fed[0]);
    EXPECT_NEAR(fed[1], plain[1] + 0.1 * plain[2], 1e-12 * fed[1]);
}

std::vector<Bias> Biases() {
    return {At(3.0, 2.0, -1.0), At(0.4, 2.5, 0.0), At(-1.5, 2.0, -0.5), At(1.0, 0.3, -1.0),
            At(2.0, 3.0, 0.45), At(-0.2, 0.5, 0.5)};
}

const std::vector<Parm> kCharges = {{"cgso", 2e-10}, {"cgdo", 3e-10}, {"cgbo", 1e-10},
                                    {"tox", 5e-8},   {"cj", 2e-4},    {"cjsw", 1e-9},
                                    {"mj", 0.4},     {"mjsw", 0.3},   {"pb", 0.75}};
const std::vector<Parm> kInstGeometry = {{"l", 5e-6}, {"w", 20e-6}, {"ad", 1e-10},
                                         {"as", 1.2e-10}, {"pd", 4e-5}, {"ps", 5e-5}};

using devcheck::With;

TEST(Mos6Bench, StampsAreTheDerivativesOfTheCurrents) {
    const std::vector<Fixture> fixtures = {
        M6Fixture("charges", false, With(kLaw, kCharges), kInstGeometry),
        M6Fixture("rd, rs", false, With(With(kLaw, kCharges), {{"rd", 20.0}, {"rs", 10.0}}),
                  kInstGeometry),
        M6Fixture("sheet resistance", false, With(kLaw, {{"rsh", 5.0}}),
                  With(kInstGeometry, {{"nrd", 2.0}, {"nrs", 1.5}})),
    };
    for (const Fixture& fx : fixtures)
        for (size_t k = 0; k < Biases().size(); k++)
            devcheck::CheckStampsAt(fx, Biases()[k], 1e-5, fx.label + " at bias " + std::to_string(k));
}

// The channel off and the bulk reverse-biased against drain and source: the bulk current and
// capacitance grow with the temperature.
TEST(Mos6Bench, SaturationCurrentAndCapacitanceGrowWithTemperature) {
    devcheck::CheckTemperatureDirection(
        M6Fixture("junctions", false, With(kLaw, {{"cj", 3e-4}, {"cjsw", 2e-10}}),
                  With(kGeometry, {{"ad", 1e-10}, {"as", 1e-10}, {"pd", 4e-5}, {"ps", 4e-5}})),
        At(0.0, 0.0, -1.0), "b", "level 6");
}

TEST(Mos6Bench, PchannelMirrorsAndThreads) {
    const std::vector<std::string> nodes = {"d", "g", "s", "b"};
    const std::vector<Parm> n = With(kLaw, kCharges);
    std::vector<Parm> p = n;
    p[0].value = -0.8;  // vto
    const Fixture fn = M6Fixture("n", false, n, kInstGeometry),
                  fp = M6Fixture("p", true, p, kInstGeometry);
    for (const Bias& bias : Biases()) {
        devcheck::CheckMirror(fn, fp, bias, nodes, kDc);
        devcheck::CheckMirror(fn, fp, bias, nodes, MODETRANOP | INITFLOAT);
    }
    const Fixture many = M6Fixture("forty", false, With(n, {{"rd", 5.0}}), kInstGeometry, 40);
    devcheck::CheckThreads(many, At(2.0, 3.0, -0.5), kDc);
    devcheck::CheckThreads(many, At(2.0, 3.0, -0.5), MODETRAN | INITFLOAT);
}

// A direct load leaves the targets on ground out and stamps what the stamp cache stamps.
TEST(Mos6Bench, ADirectLoadLeavesTheGroundTargetsOutAndStampsWhatTheCacheStamps) {
    devcheck::CheckDirectLoadLeavesGroundOut<sMOS6instance>(
        DEV_MOS6, [](bool p, bool series, const devcheck::MosWiring& w) {
            std::vector<Parm> model = With(kLaw, kCharges);
            if (series) model = With(model, {{"rd", 20.0}, {"rs", 10.0}});
            if (p) model[0].value = -0.8;  // vto
            return Fixture{"level 6",
                           [=](DevBench& b) {
                               devcheck::MosTrio(b, M6Model(b, p, model), w, kInstGeometry);
                           },
                           M6Internals};
        });
}

// The reported terminal currents are the currents the load's stamps carry, the junctions'
// gmin shunts included: with the bulk 1 V below the source and 3 V below the drain, the
// shunts carry 1 pA and 3 pA beside the junctions' reverse currents of 0.1 pA (is = 1e-13),
// in the n and the p channel.
TEST(Mos6Bench, ReportedCurrentsAreTheCurrentsOfTheStamps) {
    for (const bool p : {false, true}) {
        std::vector<Parm> model = kLaw;
        if (p) model[0].value = -0.8;  // vto
        const Fixture fx = M6Fixture(p ? "p" : "n", p, model, kGeometry);
        DevBench b;
        fx.build(b);
        b.Setup();
        const Real sign = p ? -1.0 : 1.0;
        const std::vector<Real> x =
            devcheck::BiasVector(b, fx, At(sign * 2.0, sign * 3.0, sign * -1.0));
        const devcheck::Eval e = devcheck::Evaluate(b, x, kDc);
        sGENinstance* h = b.ckt->CKThead[DEV_MOS6]->GENinstances;
        const Real reported[] = {MOS6_id(b.ckt, h), MOS6_ib(b.ckt, h), MOS6_is(b.ckt, h)};
        const char* terminals[] = {"d", "b", "s"};
        for (int k = 0; k < 3; k++) {
            // The stamps' current into the terminal; G x - rhs rounds at 1e-16 of the
            // channel's milliamperes, far below the picoamperes of a shunt.
            const Real into = e.f[size_t(b.Node(terminals[k]))];
            EXPECT_NEAR(double(reported[k]), double(into), 1e-10 * std::fabs(double(into)) + 1e-18)
                << fx.label << " channel, terminal " << terminals[k];
        }
    }
}

// With bypass on, a load at the voltages of the last one keeps its operating values and
// stamps the same; a moved voltage evaluates again.
TEST(Mos6Bench, BypassKeepsTheLastEvaluation) {
    DevBench b;
    M6Model(b, false, kLaw);
    sMOS6instance* h = M6Inst(b, b.ckt->CKThead[DEV_MOS6], "m1", kGeometry);
    b.Setup();
    const Fixture fx = M6Fixture("bypass", false, kLaw);
    const std::vector<Real> x = devcheck::BiasVector(b, fx, At(3.0, 2.0, 0.0));
    const devcheck::Eval full = devcheck::Evaluate(b, x, kDc);
    b.ckt->CKTbypass = 1;
    h->gm = 12345.0;  // a bypassed load keeps this
    devcheck::Evaluate(b, x, kDc);
    // The extended build has no bypass: it evaluates every instance in every pass.
    EXPECT_EQ(12345.0 == h->gm, !Build::kExtended);
    std::vector<Real> moved = x;
    moved[size_t(b.Node("g"))] += 0.1;
    devcheck::Evaluate(b, moved, kDc);
    EXPECT_NE(12345.0, h->gm);
    b.ckt->CKTbypass = 0;
    const devcheck::Eval again = devcheck::Evaluate(b, x, kDc);
    for (size_t i = 1; i < full.f.size(); i++) EXPECT_NEAR(full.f[i], again.f[i], 1e-15) << i;
}

// A 1 nF drain junction in a step of 1 fs (backward Euler) has a companion conductance of
// 1e6 S. The convergence test must not take a change of the drain voltage at the level of
// its rounding (4e-15 V, a few steps of the last digit at 4.3 V) times that for a change of
// the device's currents; a change of its DC currents (10 mV on the gate of the conducting
// device) still fails it.
TEST(Mos6Bench, ConvergenceTestLeavesTheJunctionChargeCompanionOut) {
    DevBench b;
    sGENmodel* m = M6Model(b, false, With(kLaw, {{"cbd", 1e-9}}));
    sMOS6instance* h = M6Inst(b, m, "m1", kGeometry);
    b.Setup();
    const Fixture fx = M6Fixture("junction", false, kLaw);
    const std::vector<Real> x = devcheck::BiasVector(b, fx, At(3.3, 2.0, 0.0));
    devcheck::PrepareTransient(b, x, 1e-15);
    devcheck::Evaluate(b, x, MODETRAN | INITFLOAT);
    EXPECT_GT(h->gcbd, 1e5);
    EXPECT_NEAR(double(h->gcbd), double(h->gbd), 1e-6 * double(h->gbd));
    auto test = [&](const char* node, Real dv) {
        for (size_t i = 0; i < x.size(); i++) b.rhs[i] = x[i];
        b.rhs[0] = 0.0;
        b.rhs[size_t(b.Node(node))] += dv;
        b.ckt->CKTnoncon = 0;
        MOS6convTest(m, b.ckt, &QZthreadState[0]);
        return int(b.ckt->CKTnoncon);
    };
    EXPECT_EQ(0, test("d", 0.0));
    EXPECT_EQ(0, test("d", 4e-15));
    EXPECT_EQ(0, test("d", -4e-15));
    EXPECT_EQ(1, test("g", 0.01));
}

// Junction initialisation starts at vbs = -1, vgs = type vtoT, vds = 0, not scaled by the
// source factor; with initial conditions outside a DC or transient run zero stays zero.
TEST(Mos6Bench, JunctionInitialisationStartValues) {
    for (bool p : {false, true}) {
        DevBench b;
        std::vector<Parm> law = kLaw;
        if (p) law[0].value = -0.8;
        M6Model(b, p, law);
        sMOS6instance* h = M6Inst(b, b.ckt->CKThead[DEV_MOS6], "m1", kGeometry);
        b.Setup();
        b.ckt->CKTsrcFact = 0.3;
        b.ckt->CKTmode = MODEDCOP | INITJCT;
        b.Load();
        const Real* s0 = b.ckt->CKTstates[0] + h->GENstate;
        EXPECT_EQ(-1.0, s0[MOS6vbs]);
        EXPECT_EQ(p ? -h->vtoT * 1.0 : h->vtoT, s0[MOS6vgs]);
        EXPECT_NEAR(std::fabs(s0[MOS6vgs]), 0.8, 1e-12);
        EXPECT_EQ(0.0, s0[MOS6vds]);
        b.ckt->CKTmode = MODEUIC | INITJCT;
        b.Load();
        EXPECT_EQ(0.0, s0[MOS6vbs]);
        EXPECT_EQ(0.0, s0[MOS6vgs]);
    }
}

// rsh without nrd makes no internal drain; nrd = 2 a drain resistance of 2 rsh; lambda
// stands in for lambda0; a 20 V forward junction stays finite.
TEST(Mos6Bench, SeriesResistanceLambdaAndLargeForwardJunction) {
    {
        DevBench b;
        M6Model(b, false, {{"rsh", 10.0}});
        sMOS6instance* a = M6Inst(b, b.ckt->CKThead[DEV_MOS6], "a", kGeometry);
        sMOS6instance* c =
            M6Inst(b, b.ckt->CKThead[DEV_MOS6], "c", With(kGeometry, {{"nrd", 2.0}}));
        b.Setup();
        EXPECT_EQ(a->dNode(), a->dNodePrime);
        EXPECT_EQ(a->sNode(), a->sNodePrime);
        EXPECT_NE(c->dNode(), c->dNodePrime);
        EXPECT_EQ(c->sNode(), c->sNodePrime);
        EXPECT_DOUBLE_EQ(c->drainConductance, 1.0 / 20.0);
    }
    {
        DevBench b;
        sGENmodel* m = M6Model(b, false, {{"lambda", 0.02}});
        M6Inst(b, m, "m1", {});
        b.Setup();
        EXPECT_EQ(0.02, static_cast<sMOS6model*>(m)->lambda0);
    }
    {
        DevBench b;
        M6Model(b, false, kLaw);
        sMOS6instance* h = M6Inst(b, b.ckt->CKThead[DEV_MOS6], "m1", kGeometry);
        b.Setup();
        std::vector<Real> x = devcheck::BiasVector(b, M6Fixture("f", false, kLaw), At(0.0, 0.0, 20.0));
        for (size_t i = 0; i < x.size(); i++) b.rhsOld[i] = x[i];
        b.ckt->CKTmode = kDc;
        b.ckt->CKTstates[0][h->GENstate + MOS6vbs] = 19.9;
        b.ckt->CKTstates[0][h->GENstate + MOS6vbd] = 19.9;
        b.Load();
        EXPECT_TRUE(std::isfinite(h->cbs));
        EXPECT_TRUE(std::isfinite(h->gbs));
        EXPECT_GT(h->cbs, 1e200);
    }
}

// The bulk-source charge is continuous in value and slope at the knee fc pb, and a grading of
// exactly 0.5 (square root) gives the charge of the general power.
TEST(Mos6Bench, JunctionChargeAtTheKneeAndSquareRootGrading) {
    auto charge = [](Real mj, Real vbs) {
        DevBench b;
        M6Model(b, false, {{"cbs", 1e-12}, {"mj", mj}, {"pb", 0.8}, {"fc", 0.5}, {"is", 0.0}});
        sMOS6instance* h = M6Inst(b, b.ckt->CKThead[DEV_MOS6], "m1", kGeometry);
        b.Setup();
        b.ckt->CKTstates[0][h->GENstate + MOS6vbs] = vbs;
        std::vector<Real> x = devcheck::BiasVector(b, M6Fixture("q", false, {}), At(0.0, 0.0, vbs));
        for (size_t i = 0; i < x.size(); i++) b.rhsOld[i] = x[i];
        b.ckt->CKTmode = MODETRANOP | INITFLOAT;
        b.Load();
        return std::pair<Real, Real>{b.ckt->CKTstates[0][h->GENstate + MOS6qbs], h->capbs};
    };
    const Real knee = 0.4, e = 1e-7;
    const auto below = charge(0.5, knee - e), above = charge(0.5, knee + e);
    EXPECT_NEAR(below.first, above.first, 4.0 * e * 1.5e-12);
    EXPECT_NEAR(below.second, above.second, 1e-6 * below.second);
    const auto root = charge(0.5, -1.0), general = charge(0.5000000001, -1.0);
    EXPECT_NEAR(root.first, general.first, 1e-8 * std::fabs(root.first));
}

}  // namespace
}  // namespace SPICE_NS
