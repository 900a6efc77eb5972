// The EKV MOSFET on the device test bench, its drain current against the EKV closed forms in
// weak, moderate and strong inversion, its parameter tables, temperature step, small-signal
// and noise values, and bad input.
#include "devcheck.h"

#include "spice/ckt/devfamily.h"
#include "spice/dev/ekv/ekvdefs.h"

#include <cmath>
#include <tuple>

namespace SPICE_NS {
namespace {

using devcheck::Bias;
using devcheck::Fixture;
using devcheck::Parm;

constexpr long kDc = MODEDCOP | INITFLOAT;
constexpr Real kVtNom = 8.617342301212761e-05 * 300.15;

sGENmodel* EkvModel(DevBench& b, bool pmos, const std::vector<Parm>& model) {
    // The run's default geometry (.options defl, defw) for instances that give none.
    b.ckt->CKTdefaultMosL = b.ckt->CKTdefaultMosW = 100e-6;
    sGENmodel* m = b.Model(DEV_EKV, pmos ? "pe" : "ne");
    uIFvalue flag{};
    flag.iValue = 1;
    EXPECT_EQ(OK, DEVices[DEV_EKV]->mParam(DevBench::Id(DEV_EKV, pmos ? "pmos" : "nmos", true),
                                           &flag, m));
    for (const Parm& p : model) EXPECT_EQ(OK, DevBench::SetModel(m, p.keyword, p.value)) << p.keyword;
    return m;
}

sEKVinstance* EkvInst(DevBench& b, sGENmodel* m, const char* name,
                      std::initializer_list<const char*> nodes, const std::vector<Parm>& inst) {
    auto* h = static_cast<sEKVinstance*>(b.InstOn(m, name, nodes));
    for (const Parm& p : inst) EXPECT_EQ(OK, DevBench::Set(h, p.keyword, p.value)) << p.keyword;
    return h;
}

// Internal nodes sit a little inside their terminals.
void EkvInternals(DevBench& b, std::vector<Real>& x) {
    for (sGENmodel* m = b.ckt->CKThead[DEV_EKV]; m; m = m->GENnextModel)
        for (sGENinstance* gi = m->GENinstances; gi; gi = gi->GENnextInstance) {
            auto* h = static_cast<sEKVinstance*>(gi);
            const Real vd = x[size_t(h->dNode())], vs = x[size_t(h->sNode())];
            if (h->dNodePrime() != h->dNode()) x[size_t(h->dNodePrime())] = vd - 0.01 * (vd - vs);
            if (h->sNodePrime() != h->sNode()) x[size_t(h->sNodePrime())] = vs + 0.01 * (vd - vs);
        }
}

Fixture EkvFixture(const std::string& label, bool pmos, const std::vector<Parm>& model,
                   const std::vector<Parm>& inst, int copies = 1, bool reversed = false) {
    return {label,
            [=](DevBench& b) {
                sGENmodel* m = EkvModel(b, pmos, model);
                for (int c = 0; c < copies; c++) {
                    const std::string name = "m" + std::to_string(c);
                    if (reversed)
                        EkvInst(b, m, name.c_str(), {"s", "g", "d", "b"}, inst);
                    else
                        EkvInst(b, m, name.c_str(), {"d", "g", "s", "b"}, inst);
                }
            },
            EkvInternals};
}

// Terminal voltages (drain, gate, source, bulk), none on ground.
Bias At(Real vd, Real vg, Real vs, Real vb) {
    return {{"d", vd + 0.1}, {"g", vg + 0.1}, {"s", vs + 0.1}, {"b", vb + 0.1}};
}

// A short-channel process with every effect on: charge sharing, reverse short-channel
// shift, junction and overlap capacitances.
const std::vector<Parm> kModel = {{"vto", 0.6}, {"kp", 1.5e-4}, {"gamma", 0.7}, {"phi", 0.8},
                                  {"cox", 3.45e-3}, {"xj", 1.5e-7}, {"ucrit", 2e6},
                                  {"lambda", 0.3}, {"leta", 0.3}, {"weta", 0.2}, {"q0", 2e-4},
                                  {"lk", 3e-7}, {"cj", 8e-4}, {"cjsw", 3e-10}, {"js", 1e-6},
                                  {"cgso", 3e-10}, {"cgdo", 3e-10}, {"cgbo", 1e-10}};
const std::vector<Parm> kGeometry = {{"w", 5e-6}, {"l", 0.6e-6}, {"ad", 5e-12}, {"as", 5e-12},
                                     {"pd", 12e-6}, {"ps", 12e-6}};

// Weak, moderate and strong inversion, saturation and linear region, reverse mode, vds = 0,
// accumulation and a forward-biased source junction.
std::vector<Bias> Biases() {
    return {At(2.0, 0.3, 0.0, 0.0),  At(2.0, 0.75, 0.0, 0.0), At(3.0, 2.5, 0.0, -1.0),
            At(0.1, 2.5, 0.0, 0.0),  At(-1.5, 1.8, 0.0, -0.5), At(0.0, 1.5, 0.0, 0.0),
            At(1.0, -2.0, 0.0, 0.0), At(1.5, 1.2, 0.0, 0.4),  At(2.5, 1.5, 0.7, 0.2)};
}

std::vector<Bias> Mirrored() {
    std::vector<Bias> out = Biases();
    for (Bias& b : out)
        for (auto& [name, v] : b) v = 0.2 - v;
    return out;
}

struct BenchCase {
    Fixture fixture;
    std::vector<Bias> biases;
};

std::vector<BenchCase> BenchCases() {
    std::vector<Bias> conducting = Biases();
    conducting.erase(conducting.begin() + 5);  // at vds = 0 the currents drown in rounding
    return {
        {EkvFixture("ekv", false, kModel, kGeometry), Biases()},
        {EkvFixture("ekv simple interpolation, theta mobility", false,
                    With(kModel, {{"ekvint", 1.0}, {"e0", 0.0}, {"theta", 0.1}}), kGeometry),
         Biases()},
        {EkvFixture("ekv with rd, rs, and rsh", false, With(kModel, {{"rd", 20.0}, {"rs", 10.0}}),
                    kGeometry),
         conducting},
        // At the mirrored biases: the mobility reduction takes the derivative of |QB + eta QI|
        // as that of -(QB + eta QI), exact where the charges have their physical sign, which
        // the unmirrored biases would turn round.
        {EkvFixture("p-channel ekv", true, With(kModel, {{"vto", -0.6}}), kGeometry), Mirrored()},
        // The impact-ionisation current leaves through the bulk: its derivatives belong in the
        // bulk and source rows, in both orientations and both channel types.
        {EkvFixture("ekv impact ionisation", false, With(kModel, {{"iba", 2e8}, {"ibb", 2e8}}),
                    kGeometry),
         conducting},
        {EkvFixture("p-channel ekv impact ionisation", true,
                    With(kModel, {{"vto", -0.6}, {"iba", 2e8}, {"ibb", 2e8}}), kGeometry),
         Mirrored()},
    };
}

// Every matrix entry is the derivative of the currents it stamps, in DC and in a transient
// step (backward Euler from the same bias, where the Meyer charge's derivative is its
// capacitance); the currents obey Kirchhoff's law. The derivatives are exact (dual
// numbers), so the tolerance is the central difference's own error.
TEST(EkvBench, StampsAreTheDerivativesOfTheCurrents) {
    for (const BenchCase& c : BenchCases())
        for (size_t k = 0; k < c.biases.size(); k++)
            devcheck::CheckStampsAt(c.fixture, c.biases[k], 1e-5,
                                    c.fixture.label + " at bias " + std::to_string(k));
}

TEST(EkvBench, MirrorsMultiplicityThreadsAndSourceDrainExchange) {
    const std::vector<std::string> nodes = {"d", "g", "s", "b"};
    // The charge form of the mobility reduction weighs the inversion charge differently in
    // the two channel types; the theta form is the same for both.
    const std::vector<Parm> mirrored = With(kModel, {{"e0", 0.0}, {"theta", 0.1}});
    const Fixture n = EkvFixture("n", false, mirrored, kGeometry);
    const Fixture p = EkvFixture("p", true, With(mirrored, {{"vto", -0.6}}), kGeometry);
    // The device is symmetric: wired the other way round it carries the same node currents,
    // through the other orientation of the load.
    const Fixture ahead = EkvFixture("ahead", false, kModel, kGeometry);
    const Fixture turned = EkvFixture("turned", false, kModel, kGeometry, 1, true);
    for (const Bias& bias : Biases()) {
        devcheck::CheckMirror(n, p, bias, nodes, kDc);
        if (bias[0].second == bias[2].second) continue;  // vds = 0: currents at rounding
        devcheck::ExpectClose(devcheck::CurrentsAt(ahead, bias, nodes, kDc),
                              devcheck::CurrentsAt(turned, bias, nodes, kDc), 1e-12,
                              "source and drain exchanged");
    }
    Fixture twice = EkvFixture("m=2", false, kModel, With(kGeometry, {{"m", 2.0}}));
    Fixture parallel = EkvFixture("two", false, kModel, kGeometry, 2);
    for (Fixture* f : {&twice, &parallel})
        f->build = [inner = f->build](DevBench& b) {
            b.ckt->CKTgmin = 0.0;
            inner(b);
        };
    for (const Bias& bias : Biases()) devcheck::CheckMultiplicity(twice, parallel, bias, nodes, kDc);
    const Fixture many = EkvFixture("forty", false, With(kModel, {{"rd", 5.0}}), kGeometry, 40);
    devcheck::CheckThreads(many, At(2.0, 1.5, 0.0, -0.5), kDc);
    devcheck::CheckThreads(many, At(2.0, 1.5, 0.0, -0.5), MODETRAN | INITFLOAT);
}

// The evaluation of a lone n-channel device at (vds, vbs, vgs), type-normalised.
struct Eval {
    sEKVinstance h;
    Real von, vdsat;
};

Eval Evaluate(const std::vector<Parm>& model, Real vgs, Real vds, Real vbs,
              const std::vector<Parm>& inst = kGeometry) {
    DevBench b;
    sGENmodel* m = EkvModel(b, false, model);
    sEKVinstance* h = EkvInst(b, m, "m1", {"d", "g", "0", "b"}, inst);
    b.Setup();
    Eval e{};
    EKVevaluate(vds, vbs, vgs, h, static_cast<const sEKVmodel*>(m), &e.von, &e.vdsat);
    e.h = *h;
    return e;
}

TEST(EkvLaws, InterpolationFunctions) {
    Real F, s, dF;
    // F(v) = ln^2(1 + e^(v/2)) of the simple form.
    F_v_simple(0.0, &F, &s, &dF);
    EXPECT_DOUBLE_EQ(double(F), double(std::log(2.0) * std::log(2.0)));
    EXPECT_DOUBLE_EQ(double(s), double(std::log(2.0)));
    EXPECT_DOUBLE_EQ(double(dF), double(std::log(2.0) / 2.0));
    F_v_simple(40.0, &F, &s, &dF);  // h = 20 exactly: the logarithmic branch
    EXPECT_DOUBLE_EQ(double(s), double(std::log(1.0 + std::exp(Real(20.0)))));
    F_v_simple(-36.0, &F, &s, &dF);  // h = -18: the exponential branch with its offset
    EXPECT_DOUBLE_EQ(double(s), double(std::exp(Real(-18.0)) + 1e-32));
    // The charge form solves v = 2q + ln q with F = q (1 + q) and dF/dv = q; its two fixed
    // steps hold the equation to 1e-6 over the whole range.
    for (Real v : {-14.0, -5.0, -0.35, -0.2, 0.0, 1.0, 5.0, 20.0, 60.0}) {
        F_v_n(v, &F, &s, &dF);
        EXPECT_NEAR(double(2.0 * dF + std::log(dF)), double(v), 1e-6 * std::max(1.0, double(std::fabs(v))))
            << v;
        EXPECT_DOUBLE_EQ(double(F), double((1.0 + dF) * dF)) << v;
        EXPECT_DOUBLE_EQ(double(s * s), double(F)) << v;
    }
    F_v_n(-30.0, &F, &s, &dF);
    EXPECT_DOUBLE_EQ(double(dF), double(std::exp(Real(-30.0)) + 1e-64));
    F_v_n(-20.0, &F, &s, &dF);
    EXPECT_DOUBLE_EQ(double(dF), double(1.0 / (2.0 + std::exp(Real(20.0)))));
}

// A long, wide device without charge sharing, mobility reduction or length modulation: the
// drain current in saturation is the specific current IS = 2 n beta Vt^2 times the inversion
// coefficient if = F((VP - VS)/Vt), with the pinch-off voltage and slope factor of their
// closed forms, from weak through moderate to strong inversion.
TEST(EkvLaws, SaturationCurrentIsTheSpecificCurrentTimesTheInversionCoefficient) {
    const Real gamma = 0.6, phi = 0.7, vto = 0.5, kp = 1e-4, W = 20e-6, L = 10e-6;
    const std::vector<Parm> model = {{"vto", vto},     {"kp", kp},    {"gamma", gamma},
                                     {"phi", phi},     {"lambda", 0.0}, {"leta", 0.0},
                                     {"weta", 0.0},    {"e0", 0.0},   {"ucrit", 1e13}};
    const std::vector<Parm> geom = {{"w", W}, {"l", L}};
    const Real vt = kVtNom;
    const Real gp = (gamma + std::sqrt(gamma * gamma + 0.1 * vt)) / 2.0;
    const Real beta = kp * W / (L * (1.0 + std::sqrt(1.01)) / 2.0);
    for (Real vgs : {0.1, 0.3, 0.5, 0.7, 1.0, 2.0, 3.0}) {
        const Eval e = Evaluate(model, vgs, 3.0, 0.0, geom);
        const Real vgP = vgs - vto + phi + gamma * std::sqrt(phi);
        const Real vgS = (vgP + std::sqrt(vgP * vgP + 32.0 * vt * vt)) / 2.0;
        const Real vp = vgS - phi - gp * (std::sqrt(vgS + gp * gp / 4.0) - gp / 2.0);
        EXPECT_NEAR(double(e.h.vp), double(vp), 1e-12) << vgs;
        Real iF, s, q;
        F_v_n(vp / vt, &iF, &s, &q);
        const Real n = 1.0 + gamma / (2.0 * std::sqrt(vp + phi + 4.0 * vt));
        const Real IS = 2.0 * n * beta * vt * vt;
        // The reverse current is below 1e-9 of the forward one at vds = 3 V, and (vds + Vip)
        // / ucrit shortens the channel by a few parts in 1e8.
        EXPECT_NEAR(double(e.h.cd / (IS * iF)), 1.0, 1e-7) << vgs;
        EXPECT_NEAR(double(e.h.ifwd), double(iF), 1e-12 * double(iF)) << vgs;
        EXPECT_EQ(0.0, e.h.isub);
    }
}

// In weak inversion gm / Id = 1 / (n Vt) with the slope factor n = 1 + gamma' / (2
// sqrt(VP + phi)) of the pinch-off voltage. Held to 1 %: the specific current's own slope
// (through n of the current law) adds about 0.5 % at this bias; a missing slope factor or a
// wrong chain would miss by 30 % or more.
TEST(EkvLaws, WeakInversionGmOverIdIsOneOverNVt) {
    const std::vector<Parm> model = {{"vto", 0.5}, {"gamma", 0.6}, {"phi", 0.7},
                                     {"leta", 0.0}, {"weta", 0.0}};
    const std::vector<Parm> geom = {{"w", 20e-6}, {"l", 10e-6}};
    const Real vt = kVtNom;
    const Real gp = (0.6 + std::sqrt(0.36 + 0.1 * vt)) / 2.0;
    for (Real vgs : {0.1, 0.2}) {
        const Eval e = Evaluate(model, vgs, 2.0, 0.0, geom);
        ASSERT_LT(e.h.ifwd, 1e-2) << vgs;  // weak inversion
        const Real n = 1.0 + gp / (2.0 * std::sqrt(e.h.vp + 0.7));
        EXPECT_NEAR(double(e.h.gm / e.h.cd * n * vt), 1.0, 2e-2) << vgs;
        // With the second-order terms: the slope of the gate voltage's smooth clamp, the
        // interpolation function's slope 1 / (1 + q) off its exponential (q the normalised
        // charge) and the slope of the specific current through its own n. What is left
        // (mobility, channel length) is below 1e-3.
        const Real clamp = e.h.vgPrimeSmooth / std::sqrt(e.h.vgPrime * e.h.vgPrime + 32.0 * vt * vt);
        const Real q = (std::sqrt(1.0 + 4.0 * e.h.ifwd) - 1.0) / 2.0;
        const Real nI = 1.0 + 0.6 / (2.0 * std::sqrt(e.h.vp + 0.7 + 4.0 * vt));
        const Real dnI = -0.6 / (4.0 * std::pow(e.h.vp + 0.7 + 4.0 * vt, 1.5));
        const Real expected = clamp * (1.0 / (vt * (1.0 + q)) + dnI / nI) / n;
        EXPECT_NEAR(double(e.h.gm / e.h.cd / expected), 1.0, 1e-3) << vgs;
        // And against the current's own exponential slope.
        const Eval up = Evaluate(model, vgs + 1e-4, 2.0, 0.0, geom);
        EXPECT_NEAR(double(std::log(up.h.cd / e.h.cd) / 1e-4), double(e.h.gm / e.h.cd),
                    1e-4 * double(e.h.gm / e.h.cd));
    }
}

TEST(EkvLaws, SymmetryVdsZeroImpactIonisationAndInterpolationChoice) {
    // vds = 0: no current; the charge model's source and drain terms are equal.
    const Eval zero = Evaluate(kModel, 1.5, 0.0, 0.0);
    EXPECT_EQ(0.0, zero.h.cd);
    Real ca, cb, cgb;
    {
        DevBench b;
        sGENmodel* m = EkvModel(b, false, kModel);
        sEKVinstance* h = EkvInst(b, m, "m1", {"d", "g", "0", "b"}, kGeometry);
        b.Setup();
        Real von, vdsat;
        EKVevaluate(0.0, -0.5, 1.5, h, static_cast<const sEKVmodel*>(m), &von, &vdsat);
        EKVcap(static_cast<const sEKVmodel*>(m), h, 0.0, -0.5, &ca, &cb, &cgb);
        EXPECT_NEAR(double(ca), double(cb), 1e-12 * double(ca));
        EXPECT_GT(ca, 0.0);
        // Deep accumulation: the gate sees the whole oxide towards the bulk.
        EKVevaluate(1.0, 0.0, -5.0, h, static_cast<const sEKVmodel*>(m), &von, &vdsat);
        EKVcap(static_cast<const sEKVmodel*>(m), h, 1.0, 0.0, &ca, &cb, &cgb);
        const Real cox = 3.45e-3 * 5e-6 * 0.6e-6;
        EXPECT_NEAR(double(cgb), double(cox), 1e-3 * double(cox));
        EXPECT_LT(std::fabs(ca), 1e-3 * cox);
    }
    // Impact ionisation: Iii = Ids (iba/ibb) Vib exp(-ibb Lc / Vib), Vib = vds - 2 ibn vdsat.
    const Eval ii = Evaluate(With(kModel, {{"iba", 2e8}, {"ibb", 2e8}}), 2.0, 3.0, 0.0);
    const Eval no = Evaluate(kModel, 2.0, 3.0, 0.0);
    const Real Lc = std::sqrt(1.03594314e-10 / 3.45e-3 * 1.5e-7);
    const Real vib = 3.0 - 2.0 * no.vdsat;
    EXPECT_NEAR(double(ii.h.isub), double(no.h.cd * vib * std::exp(-2e8 * Lc / vib)), 1e-12 * double(no.h.cd));
    EXPECT_NEAR(double(ii.h.cd - ii.h.isub), double(no.h.cd), 1e-12 * double(no.h.cd));
    // The two interpolation functions agree deep in weak inversion, approach each other
    // slowly (as ln(v)/v) in strong inversion, and differ in moderate inversion.
    const Eval w0 = Evaluate(kModel, 0.0, 2.0, 0.0), w1 = Evaluate(With(kModel, {{"ekvint", 1.0}}), 0.0, 2.0, 0.0);
    EXPECT_NEAR(double(w0.h.cd / w1.h.cd), 1.0, 1e-3);
    const Eval a = Evaluate(kModel, 2.5, 2.0, 0.0), b = Evaluate(With(kModel, {{"ekvint", 1.0}}), 2.5, 2.0, 0.0);
    EXPECT_NEAR(double(a.h.cd / b.h.cd), 1.0, 0.1);
    const Eval c = Evaluate(kModel, 0.75, 2.0, 0.0), d = Evaluate(With(kModel, {{"ekvint", 1.0}}), 0.75, 2.0, 0.0);
    EXPECT_GT(std::fabs(double(c.h.cd / d.h.cd) - 1.0), 1e-3);
    // The reverse short-channel effect raises the threshold, less on a longer device.
    const Eval shortQ = Evaluate(kModel, 0.8, 2.0, 0.0), shortNoQ = Evaluate(With(kModel, {{"q0", 0.0}}), 0.8, 2.0, 0.0);
    EXPECT_LT(shortQ.h.cd, shortNoQ.h.cd);
}

// The AC load's conductances are the DC stamps, and its susceptances over omega the
// capacitances the transient step integrates (its matrix less the DC one, times h).
TEST(EkvSmallSignal, AcIsTheDcJacobianAndTheChargeDerivatives) {
    for (const Bias& bias : {At(2.0, 1.5, 0.0, -0.5), At(-1.0, 1.5, 0.0, 0.0), At(0.1, 0.4, 0.0, 0.0)}) {
        const Fixture fx = EkvFixture(
            "ac", false, With(kModel, {{"rd", 20.0}, {"iba", 2e8}, {"ibb", 2e8}}), kGeometry);
        DevBench b;
        fx.build(b);
        b.Setup();
        const std::vector<Real> x = devcheck::BiasVector(b, fx, bias);
        const devcheck::Eval dc = devcheck::Evaluate(b, x, kDc);
        devcheck::Evaluate(b, x, MODEDCOP | INITSMSIG);
        const Real w = 2.0 * 3.141592653589793 * 1e6;
        b.ckt->CKTomega = w;
        b.AcLoad();
        const int n = devcheck::Size(b);
        std::vector<std::vector<Real>> ac(size_t(n) + 1, std::vector<Real>(size_t(n) + 1));
        for (int i = 1; i <= n; i++)
            for (int j = 1; j <= n; j++) {
                const Real re = b.Has(i, j) ? b.M(i, j) : Real(0.0);
                ac[size_t(i)][size_t(j)] = b.Has(i, j) ? b.Mi(i, j) / w : Real(0.0);
                EXPECT_NEAR(double(re), double(dc.G[size_t(i)][size_t(j)]),
                            1e-12 * std::fabs(double(dc.G[size_t(i)][size_t(j)])) + 1e-18)
                    << i << "," << j;
            }
        const Real h = 1e-9;
        devcheck::PrepareTransient(b, x, h);
        const devcheck::Eval tr = devcheck::Evaluate(b, x, MODETRAN | INITFLOAT);
        for (int i = 1; i <= n; i++)
            for (int j = 1; j <= n; j++) {
                const Real c = (tr.G[size_t(i)][size_t(j)] - dc.G[size_t(i)][size_t(j)]) * h;
                EXPECT_NEAR(double(ac[size_t(i)][size_t(j)]), double(c), 1e-6 * 1e-14 + 1e-9 * std::fabs(double(c)))
                    << i << "," << j;
            }
    }
}

// The gate's small-signal capacitance is the charge model's derivative of the gate charge
// plus the overlaps, once: the charge model's gate-source, gate-drain and gate-bulk terms
// are full derivatives, and the AC load must not double them. The terms come from the same
// evaluation, so the two agree to rounding.
TEST(EkvSmallSignal, GateCapacitanceIsTheChargeModelsDerivative) {
    const Real vg = 1.5, vd = 1.0;
    for (const Real vb : {0.0, -0.5}) {
        DevBench b;
        sGENmodel* gm = EkvModel(b, false, kModel);
        EkvInst(b, gm, "m1", {"d", "g", "0", "b"}, kGeometry);
        b.Setup();
        const auto* m = static_cast<const sEKVmodel*>(gm);
        auto* h = static_cast<sEKVinstance*>(gm->GENinstances);
        std::vector<Real> x(size_t(devcheck::Size(b)) + 1, 0.0);
        x[size_t(b.Node("d"))] = vd;
        x[size_t(b.Node("g"))] = vg;
        x[size_t(b.Node("b"))] = vb;
        devcheck::Evaluate(b, x, MODEDCOP | INITSMSIG);
        const Real w = 2.0 * 3.141592653589793 * 1e6;
        b.ckt->CKTomega = w;
        b.AcLoad();
        Real von, vdsat, cgs, cgd, cgb;
        EKVevaluate(vd, vb, vg, h, m, &von, &vdsat);
        EKVcap(m, h, vd, vb, &cgs, &cgd, &cgb);
        const Real weff = 5e-6, leff = 0.6e-6;
        const Real cgg = cgs + cgd + cgb + (3e-10 + 3e-10) * weff + 1e-10 * leff;
        const int g = b.Node("g");
        EXPECT_NEAR(double(b.Mi(g, g) / w), double(cgg), 1e-12 * double(cgg))
            << "vb=" << double(vb);
        // In strong inversion the gate sees nearly the whole oxide, and never more.
        const Real cox = 3.45e-3 * weff * leff;
        EXPECT_GT(cgs + cgd + cgb, 0.5 * cox);
        EXPECT_LT(cgs + cgd + cgb, cox);
    }
}

// The tables row by row: keyword, id and type.
TEST(EkvParams, TablesRowByRow) {
    const struct {
        const char* keyword;
        int id;
    } model[] = {{"ekvint", 152}, {"vto", 102},    {"kp", 103},    {"gamma", 104}, {"phi", 105},
                 {"cox", 106},    {"xj", 107},     {"theta", 108}, {"e0", 157},    {"ucrit", 109},
                 {"dw", 110},     {"dl", 111},     {"lambda", 112}, {"weta", 113}, {"leta", 114},
                 {"iba", 115},    {"ibb", 116},    {"ibn", 117},   {"q0", 153},    {"lk", 154},
                 {"tcv", 118},    {"bex", 119},    {"ucex", 120},  {"ibbt", 121},  {"nqs", 122},
                 {"satlim", 123}, {"kf", 124},     {"af", 125},    {"is", 126},    {"js", 127},
                 {"jsw", 128},    {"n", 129},      {"cbd", 130},   {"cbs", 131},   {"cj", 132},
                 {"cjsw", 133},   {"mj", 134},     {"mjsw", 135},  {"fc", 136},    {"pb", 137},
                 {"pbsw", 138},   {"tt", 139},     {"cgso", 140},  {"cgdo", 141},  {"cgbo", 142},
                 {"rs", 144},     {"rd", 143},     {"rsh", 145},   {"rsc", 146},   {"rdc", 147},
                 {"xti", 148},    {"tr1", 149},    {"tr2", 150},   {"nlevel", 151}, {"nmos", 155},
                 {"pmos", 156},   {"tnom", 101},   {"lmin", 158},  {"lmax", 159},  {"wmin", 160},
                 {"wmax", 161},   {"vds", 162},    {"ron", 163},   {"qg", 164},    {"mfg", 165}};
    ASSERT_EQ(std::size(model), EKVmPTable.size());
    for (size_t k = 0; k < EKVmPTable.size(); k++) {
        EXPECT_STREQ(model[k].keyword, EKVmPTable[k].keyword) << k;
        EXPECT_EQ(model[k].id, EKVmPTable[k].id) << model[k].keyword;
        const int type = std::string(model[k].keyword) == "mfg" ? IF_STRING
                         : (std::string(model[k].keyword) == "nmos" || std::string(model[k].keyword) == "pmos")
                             ? IF_FLAG
                             : IF_REAL;
        EXPECT_EQ(type, EKVmPTable[k].dataType) << model[k].keyword;
    }
    const struct {
        const char* keyword;
        int id, type;
    } inst[] = {{"l", 2, IF_REAL},      {"w", 1, IF_REAL},      {"ad", 4, IF_REAL},
                {"as", 3, IF_REAL},     {"pd", 6, IF_REAL},     {"ps", 5, IF_REAL},
                {"nrd", 8, IF_REAL},    {"nrs", 7, IF_REAL},    {"off", 9, IF_FLAG},
                {"icvds", 12, IF_REAL}, {"icvgs", 13, IF_REAL}, {"icvbs", 11, IF_REAL},
                {"ic", 10, IF_REALVEC}, {"temp", 18, IF_REAL},  {"m", 46, IF_REAL}};
    ASSERT_EQ(std::size(inst), EKVpTable.size());
    for (size_t k = 0; k < EKVpTable.size(); k++) {
        EXPECT_STREQ(inst[k].keyword, EKVpTable[k].keyword) << k;
        EXPECT_EQ(inst[k].id, EKVpTable[k].id) << inst[k].keyword;
        EXPECT_EQ(inst[k].type, EKVpTable[k].dataType) << inst[k].keyword;
    }
}

TEST(EkvParams, TablesDefaultsAndSetters) {
    EXPECT_EQ(DEV_EKV, 10);
    for (const sIFparm& p : EKVmPTable) EXPECT_TRUE(p.id >= 101 && p.id <= 165) << p.keyword;
    DevBench b;  // registers the families
    EXPECT_STREQ("EKV", DEVfamilies[DEV_EKV].name);
    EXPECT_EQ(&EKVinfo, DEVices[DEV_EKV]);
    b.ckt->CKTdefaultMosL = b.ckt->CKTdefaultMosW = 100e-6;
    sGENmodel* gm = b.Model(DEV_EKV, "plain");
    uIFvalue v{};
    EXPECT_EQ(E_BADPARM, DEVices[DEV_EKV]->mParam(100, &v, gm));
    EXPECT_EQ(E_BADPARM, DEVices[DEV_EKV]->mParam(166, &v, gm));
    v.iValue = 0;
    EXPECT_EQ(OK, DEVices[DEV_EKV]->mParam(156, &v, gm));  // pmos = 0: no change
    for (const char* k : {"lmin", "wmax", "vds", "ron", "qg"}) EXPECT_EQ(OK, DevBench::SetModel(gm, k, 1.0)) << k;
    v.sValue = strdup("maker");
    EXPECT_EQ(OK, DEVices[DEV_EKV]->mParam(165, &v, gm));  // mfg: freed by the setter
    sEKVinstance* h = EkvInst(b, gm, "m1", {"d", "g", "0", "0"}, {{"temp", 27.0}});
    EXPECT_NEAR(double(h->temp), 300.15, 1e-12);
    EXPECT_EQ(OK, DevBench::SetVec(h, "ic", {1.0}));
    EXPECT_EQ(uint32_t(EKV_ICVDS_GIVEN), h->flags & (EKV_ICVDS_GIVEN | EKV_ICVGS_GIVEN | EKV_ICVBS_GIVEN));
    EXPECT_THROW(DevBench::SetVec(h, "ic", {1.0, 2.0, 3.0, 4.0}), SpiceUnwind);
    EXPECT_EQ(OK, DevBench::SetVec(h, "ic", {1.0, 2.0, 3.0}));
    EXPECT_EQ(3.0, h->icvbs);
    EXPECT_EQ(2.0, h->icvgs);
    uIFvalue x{};
    EXPECT_EQ(E_BADPARM, DEVices[DEV_EKV]->param(14, &x, h));
    b.ckt->CKTnomTemp = 310.0;
    b.Setup();
    const auto* m = static_cast<const sEKVmodel*>(gm);
    EXPECT_EQ(1, m->channelType);
    EXPECT_EQ(0.5, m->vto);
    EXPECT_EQ(5e-5, m->kp);
    EXPECT_EQ(1.0, m->gamma);
    EXPECT_EQ(0.7, m->phi);
    EXPECT_EQ(std::exp(Real(4.0)), m->satlim);
    EXPECT_EQ(1.0, m->nlevel);
    EXPECT_EQ(310.0, m->tnom);
    EXPECT_EQ(1e12, m->e0);
    EXPECT_EQ(0.33, m->mjsw);
    EXPECT_EQ(0u, m->given & ~(EKVbit(EKVbTYPE)));
}

TEST(EkvTemperature, AdjustedValuesNodesAndConductances) {
    // p-channel tcv: a given value is negated, the default is not.
    for (bool given : {true, false}) {
        DevBench b;
        b.ckt->CKTtemp = 350.15;
        sGENmodel* m = EkvModel(b, true, given ? std::vector<Parm>{{"tcv", 0.002}} : std::vector<Parm>{});
        sEKVinstance* h = EkvInst(b, m, "m1", {"d", "g", "0", "0"}, {});
        b.Setup();
        const auto* em = static_cast<const sEKVmodel*>(m);
        EXPECT_EQ(given ? -0.002 : 0.001, em->tcv);
        EXPECT_NEAR(double(h->vtoT), double(-0.5 + em->tcv * 50.0), 1e-12);
    }
    // At tnom every value is the model's; rd with tr1 scales with temperature.
    {
        DevBench b;
        sGENmodel* m = EkvModel(b, false, {{"rd", 10.0}, {"tr1", 0.01}, {"fc", 1.5}, {"pb", 0.05}});
        sEKVinstance* h = EkvInst(b, m, "m1", {"d", "g", "0", "0"}, {});
        b.Setup();
        const auto* em = static_cast<const sEKVmodel*>(m);
        EXPECT_EQ(0.99, em->fc);
        EXPECT_EQ(0.1, em->pb);
        EXPECT_NE(h->dNodePrime(), h->dNode());
        EXPECT_EQ(h->sNodePrime(), h->sNode());
        EXPECT_EQ(em->kp, h->kpT);
        EXPECT_EQ(em->vto, h->vtoT);
        EXPECT_NEAR(double(h->phiT), 0.7, 1e-15);
        EXPECT_NEAR(double(h->isT), 1e-14, 1e-28);
        EXPECT_NEAR(double(h->drainConductance), 0.1, 1e-15);
        b.ckt->CKTtemp = 1.1 * 300.15;
        b.Temp();
        const Real R = Build::kExtended ? Real(1.0 + 0.01 * 0.1) : Real(1.0 + 0.01 * (0.1 * 300.15));
        EXPECT_NEAR(double(h->drainConductance), double(1.0 / (10.0 * R)), 1e-12);
    }
    // rsh with squares: a node and 1/(nrd rsh); without squares neither; rd given as 0 is no
    // resistance at all.
    for (auto [rdGiven, nrd, node, g] : {std::tuple{false, 2.0, true, 1.0 / 40.0},
                                         std::tuple{false, 0.0, false, 0.0},
                                         std::tuple{true, 2.0, false, 0.0}}) {
        DevBench b;
        std::vector<Parm> model = {{"rsh", 20.0}};
        if (rdGiven) model.push_back({"rd", 0.0});
        sGENmodel* m = EkvModel(b, false, model);
        sEKVinstance* h = EkvInst(b, m, "m1", {"d", "g", "0", "0"}, {{"nrd", nrd}});
        b.Setup();
        EXPECT_EQ(node, h->dNodePrime() != h->dNode()) << nrd;
        EXPECT_NEAR(double(h->drainConductance), g, 1e-15) << nrd;
    }
}

// Warmer, the strong-inversion current falls with the mobility (kp ratio^bex) and the
// weak-inversion current rises with the threshold's fall and the thermal voltage.
TEST(EkvTemperature, CurrentsMoveTheWaysTheirRegionsDo) {
    auto current = [](Real T, Real vgs) {
        DevBench b;
        b.ckt->CKTtemp = T;
        sGENmodel* m = EkvModel(b, false, kModel);
        sEKVinstance* h = EkvInst(b, m, "m1", {"d", "g", "0", "0"}, kGeometry);
        b.Setup();
        Real von, vdsat;
        EKVevaluate(2.0, 0.0, vgs, h, static_cast<const sEKVmodel*>(m), &von, &vdsat);
        return h->cd;
    };
    EXPECT_LT(current(350.15, 3.0), current(300.15, 3.0));
    EXPECT_GT(current(350.15, 0.3), current(300.15, 0.3));
}

// The junction initialisation starts an instance without initial conditions at vbs = -1,
// vgs = vto, vds = 0; off and the off-clearing.
TEST(EkvLoad, JunctionStartAndOffClearing) {
    DevBench b;
    sGENmodel* m = EkvModel(b, true, {{"vto", -0.7}});
    sEKVinstance* h = EkvInst(b, m, "m1", {"d", "g", "s", "b"}, kGeometry);
    sEKVinstance* off = EkvInst(b, m, "m2", {"d", "g", "s", "b"}, kGeometry);
    EXPECT_EQ(OK, DevBench::SetFlag(off, "off"));
    b.Setup();
    b.ckt->CKTmode = MODEDCOP | INITJCT;
    b.Load();
    const Real* s0 = b.ckt->CKTstates[0];
    EXPECT_EQ(-1.0, s0[h->GENstate + EKVvbs]);
    EXPECT_EQ(0.7, s0[h->GENstate + EKVvgs]);  // type times vto, type-normalised
    EXPECT_EQ(0.0, s0[h->GENstate + EKVvds]);
    EXPECT_EQ(0.0, s0[off->GENstate + EKVvbs]);
    EXPECT_EQ(0.0, s0[off->GENstate + EKVvgs]);
    EXPECT_TRUE(EKVclearOffDirective(b.ckt));
    EXPECT_FALSE(EKVclearOffDirective(b.ckt));
    EXPECT_FALSE(off->off());
}

// The gate current is the charge currents' sum, none while a failing transient retries its
// operating point (code 8) and, in the extended build, none in the codes 1 and 2; the source
// current closes the sum.
TEST(EkvReadouts, GateCurrentByAnalysisCode) {
    const Fixture fx = EkvFixture("readouts", false, kModel, With(kGeometry, {{"m", 3.0}}));
    DevBench b;
    fx.build(b);
    b.Setup();
    const std::vector<Real> x = devcheck::BiasVector(b, fx, At(2.0, 1.5, 0.0, -0.5));
    devcheck::PrepareTransient(b, x, 1e-9);
    std::vector<Real> moved = x;
    moved[size_t(b.Node("g"))] += 0.01;  // a gate step: charge currents flow
    devcheck::Evaluate(b, moved, MODETRAN | INITFLOAT);
    auto* h = b.ckt->CKThead[DEV_EKV]->GENinstances;
    const Real* s0 = b.ckt->CKTstates[0] + h->GENstate;
    const Real ig = 3.0 * (s0[EKVcqgs] + s0[EKVcqgd] + s0[EKVcqgb]);
    ASSERT_GT(std::fabs(ig), 0.0);
    for (int code : {0, 1, 2, 4}) {
        b.ckt->CKTcurrentAnalysis = code;
        const bool none = Build::kExtended && (code == 1 || code == 2);
        EXPECT_EQ(none ? Real(0.0) : ig, EKV_ig(b.ckt, h)) << code;
        EXPECT_EQ(-(EKV_id(b.ckt, h) + EKV_ig(b.ckt, h) + EKV_ib(b.ckt, h)), EKV_is(b.ckt, h));
    }
    b.ckt->CKTcurrentAnalysis = 8;
    b.ckt->CKTmode = MODETRANOP;
    EXPECT_EQ(0.0, EKV_ig(b.ckt, h));
    b.ckt->CKTmode = MODETRAN;
    EXPECT_EQ(ig, EKV_ig(b.ckt, h));
}

// The convergence test passes a solution the last load predicted and fails one the
// linearisation does not reach, naming the instance; a count already raised tests nothing.
// The initial-condition fetch fills what the card did not give from the node values.
TEST(EkvLoad, ConvergenceTestAndInitialConditions) {
    const Fixture fx = EkvFixture("conv", false, kModel, kGeometry);
    DevBench b;
    fx.build(b);
    b.Setup();
    const std::vector<Real> x = devcheck::BiasVector(b, fx, At(2.0, 1.5, 0.0, -0.5));
    devcheck::Evaluate(b, x, kDc);
    auto* h = static_cast<sEKVinstance*>(b.ckt->CKThead[DEV_EKV]->GENinstances);
    auto conv = [&](Real dvg) {
        for (size_t i = 0; i < x.size(); i++) b.rhs[i] = x[i];
        b.rhs[size_t(b.Node("g"))] += dvg;
        b.ckt->CKTnoncon = 0;
        b.ckt->CKTtroubleElt = nullptr;
        EKVconvTest(b.ckt->CKThead[DEV_EKV], b.ckt, &QZthreadState[0]);
        return int(b.ckt->CKTnoncon);
    };
    EXPECT_EQ(0, conv(0.0));
    EXPECT_EQ(0, conv(1e-9));  // within the linearisation
    EXPECT_EQ(1, conv(0.2));   // the square law leaves the tangent
    EXPECT_EQ(h, b.ckt->CKTtroubleElt);
    b.ckt->CKTnoncon = 1;
    b.ckt->CKTtroubleElt = nullptr;
    EKVconvTest(b.ckt->CKThead[DEV_EKV], b.ckt, &QZthreadState[0]);
    EXPECT_EQ(nullptr, b.ckt->CKTtroubleElt);

    EXPECT_EQ(OK, DevBench::Set(h, "icvds", 0.25));
    for (size_t i = 0; i < x.size(); i++) b.rhs[i] = x[i];
    EKVgetic(b.ckt->CKThead[DEV_EKV], b.ckt);
    EXPECT_EQ(0.25, h->icvds);
    EXPECT_NEAR(double(h->icvgs), 1.5, 1e-12);
    EXPECT_NEAR(double(h->icvbs), -0.5, 1e-12);
}

TEST(EkvBadInput, MessagesNameTheCardAndNothingReachesTheMatrixAsNan) {
    auto run = [](const std::vector<Parm>& model, const std::vector<Parm>& inst) {
        return RunError([&] {
            DevBench b;
            sGENmodel* m = EkvModel(b, false, model);
            EkvInst(b, m, "m1", {"d", "g", "0", "0"}, inst);
            b.Setup();
        });
    };
    EXPECT_EQ("EKV mfactor can not be specified as zero.  Please delete the device if you "
              "don't want it in the simulation.",
              run({}, {{"m", 0.0}}));
    EXPECT_EQ("(no error)", run({}, {}));
    {
        LogCapture log;
        const std::string text = run({{"dw", -2e-6}}, {{"w", 1e-6}});
        EXPECT_NE(std::string::npos, log.Text().find("Ne: effective channel width less than zero\n"));
        EXPECT_NE(std::string::npos, text.find("M1: the EKV equations need a positive effective length"));
    }
    EXPECT_NE(std::string::npos, run({{"mj", 1.0}}, {}).find("EKV model Ne"));
    EXPECT_NE(std::string::npos, run({{"cox", 0.0}}, {}).find("cox"));
    EXPECT_NE(std::string::npos, run({{"lambda", -1.0}}, {}).find("lambda"));
    EXPECT_NE(std::string::npos, run({{"ucrit", 0.0}}, {}).find("ucrit"));
    EXPECT_NE(std::string::npos, run({{"xj", 0.0}}, {}).find("xj"));
    EXPECT_NE(std::string::npos, run({{"gamma", -1.0}}, {}).find("gamma"));
    EXPECT_NE(std::string::npos, run({{"theta", -1.0}, {"e0", 0.0}}, {}).find("theta"));
    EXPECT_NE(std::string::npos, run({{"iba", 1e8}, {"ibb", 0.0}}, {}).find("M1: the impact ionisation"));
    EXPECT_EQ("(no error)", run({{"ibb", 0.0}}, {}));  // without iba ibb is not used
    // Over a +-20 V grid every stamp is finite, and a forward junction at 700 vt keeps
    // exp(690).
    const Fixture fx = EkvFixture("grid", false, kModel, kGeometry);
    DevBench b;
    fx.build(b);
    b.Setup();
    for (Real vd : {-20.0, -3.0, 0.0, 3.0, 20.0})
        for (Real vg : {-20.0, -1.0, 0.5, 2.0, 20.0})
            for (Real vb : {-20.0, 0.0, 20.0}) {
                const std::vector<Real> x = devcheck::BiasVector(b, fx, At(vd, vg, 0.0, vb));
                const devcheck::Eval e = devcheck::Evaluate(b, x, kDc);
                EXPECT_TRUE(devcheck::AllFinite(e)) << vd << " " << vg << " " << vb;
            }
}

}  // namespace
}  // namespace SPICE_NS
