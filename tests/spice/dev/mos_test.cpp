// The MOSFET levels 1, 2 and 3 on the device test bench, their drain-current laws against
// closed forms, the Yang-Chatterjee charges, small-signal and noise values, and bad input.
#include "devcheck.h"

#include "spice/ckt/noisean.h"
#include "spice/dev/mos1/moscharge.h"
#include "spice/dev/mos1/mosdefs.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <random>
#include <string>

namespace SPICE_NS {
namespace {

using devcheck::Bias;
using devcheck::Fixture;

constexpr long kDc = MODEDCOP | INITFLOAT;

using devcheck::Parm;

int TypeOf(int level) { return level == 2 ? DEV_MOS2 : level == 3 ? DEV_MOS3 : DEV_MOS1; }

sGENinstance* MosInst(DevBench& b, sGENmodel* m, const char* name, const char* d, const char* g,
                      const char* s, const char* bulk, const std::vector<Parm>& inst) {
    sGENinstance* h = b.ckt ? CKTcrtElt(b.ckt, m, strdup(name)) : nullptr;
    const char* nodes[4] = {d, g, s, bulk};
    for (int t = 0; t < 4; t++) {
        const int n = b.Node(nodes[t]);
        for (sCKTnode* k = b.ckt->CKTnodes; k; k = k->next)
            if (k->number == n) CKTbindNode(h, t + 1, k, nullptr);
        if (n == 0) h->GENnode[t] = 0;
    }
    for (const Parm& p : inst) EXPECT_EQ(OK, DevBench::Set(h, p.keyword, p.value)) << p.keyword;
    return h;
}

sGENmodel* MosModel(DevBench& b, int level, bool pmos, const std::vector<Parm>& model) {
    sGENmodel* m = b.Model(TypeOf(level), pmos ? "pm" : "nm");
    uIFvalue flag{};
    flag.iValue = 1;
    EXPECT_EQ(OK, DEVices[TypeOf(level)]->mParam(DevBench::Id(TypeOf(level), pmos ? "pmos" : "nmos", true),
                                                 &flag, m));
    for (const Parm& p : model) EXPECT_EQ(OK, DevBench::SetModel(m, p.keyword, p.value)) << p.keyword;
    return m;
}

// Internal nodes sit a little inside their terminals.
void MosInternals(DevBench& b, std::vector<Real>& x) {
    for (int t : {DEV_MOS1, DEV_MOS2, DEV_MOS3})
        for (sGENmodel* m = b.ckt->CKThead[t]; m; m = m->GENnextModel)
            for (sGENinstance* gi = m->GENinstances; gi; gi = gi->GENnextInstance) {
                auto* h = static_cast<sMOSinstance*>(gi);
                const Real vd = x[size_t(h->dNode())], vs = x[size_t(h->sNode())];
                if (h->dNodePrime() != h->dNode()) x[size_t(h->dNodePrime())] = vd - 0.01 * (vd - vs);
                if (h->sNodePrime() != h->sNode()) x[size_t(h->sNodePrime())] = vs + 0.01 * (vd - vs);
                if (h->gNode() != h->gNodeTerm()) x[size_t(h->gNode())] = x[size_t(h->gNodeTerm())];
                if (h->bNode() != h->bNodeTerm()) x[size_t(h->bNode())] = x[size_t(h->bNodeTerm())];
            }
}

Fixture MosFixture(const std::string& label, int level, bool pmos, const std::vector<Parm>& model,
                   const std::vector<Parm>& inst = {}, int copies = 1) {
    return {label,
            [=](DevBench& b) {
                sGENmodel* m = MosModel(b, level, pmos, model);
                for (int c = 0; c < copies; c++)
                    MosInst(b, m, ("m" + std::to_string(c)).c_str(), "d", "g", "s", "b", inst);
            },
            MosInternals};
}

// Terminal voltages (drain, gate, source, bulk), none on ground.
Bias At(Real vd, Real vg, Real vs, Real vb) {
    return {{"d", vd + 0.1}, {"g", vg + 0.1}, {"s", vs + 0.1}, {"b", vb + 0.1}};
}

const std::vector<Parm> kLevel1 = {{"vto", 0.7}, {"kp", 60e-6}, {"gamma", 0.5}, {"phi", 0.7},
                                   {"lambda", 0.03}, {"tox", 2e-8}, {"cgso", 3e-10},
                                   {"cgdo", 3e-10}, {"cgbo", 2e-10}, {"cj", 3e-4},
                                   {"cjsw", 2e-10}, {"is", 1e-14}};
const std::vector<Parm> kGeometry = {{"w", 10e-6}, {"l", 2e-6}, {"ad", 2e-11}, {"as", 2e-11},
                                     {"pd", 2.4e-5}, {"ps", 2.4e-5}};

using devcheck::With;

struct BenchCase {
    Fixture fixture;
    std::vector<Bias> biases;
    // Every level is held to the same tolerance, 1e-6 of a row's largest entry: the
    // conductances are the exact slopes of the currents each load evaluates, and central
    // differences at 1 uV steps reproduce them to about 1e-7 of the row where series
    // resistances of some 0.1 S sit beside channel conductances of 1e-4 S (the rounding of
    // G x - rhs), better elsewhere; a dropped term of a percent, as the written level-2 and
    // level-3 conductances had, fails by four orders of magnitude.
    Real rel = 1e-6;
};

// The short-channel level-3 card whose written conductances were far from the slopes of its
// current (gds 28 % high, gmbs 6-9 %).
const std::vector<Parm> kLevel3Short = {
    {"vto", 0.7},  {"kp", 60e-6},   {"gamma", 0.5}, {"phi", 0.7},   {"tox", 2e-8},
    {"nsub", 1e16}, {"nfs", 1e11},  {"vmax", 1.5e5}, {"xj", 0.3e-6}, {"theta", 0.05},
    {"eta", 0.5},  {"kappa", 0.3}, {"delta", 0.5}};
const std::vector<Parm> kShortGeometry = {{"w", 20e-6}, {"l", 2e-6}};
// Level 2 with every term that depends on the bulk voltage alone: the short-channel body
// factor, fast surface states, the velocity-saturation quartic and the mobility reduction.
const std::vector<Parm> kLevel2Full = {
    {"vto", 0.7},  {"kp", 60e-6},  {"gamma", 0.5}, {"phi", 0.7},  {"tox", 2e-8},
    {"nsub", 1e16}, {"xj", 3e-7},  {"delta", 0.5}, {"nfs", 1e11}, {"vmax", 5e4},
    {"neff", 2.0}, {"ucrit", 2e4}, {"uexp", 0.1}};

std::vector<Bias> Biases() {
    return {At(3.0, 2.0, 0.0, 0.0),  At(0.3, 2.5, 0.0, -1.0), At(2.0, 0.5, 0.0, 0.0),
            At(-2.0, 1.5, 0.0, -2.5), At(0.0, 2.0, 0.0, 0.0),  At(1.0, -2.0, 0.0, 0.0),
            At(2.0, 3.0, 0.5, 0.2)};
}

// The biases with the bulk `by` volts lower.
std::vector<Bias> BulkLowered(std::vector<Bias> biases, Real by) {
    for (Bias& bias : biases)
        for (auto& [node, v] : bias)
            if (node == "b") v -= by;
    return biases;
}

std::vector<BenchCase> BenchCases() {
    const std::vector<Bias> all = Biases();
    // Without the bias at vds = 0: there every current is near zero while the series
    // conductances are large, and G x - rhs is left with rounding above the sum check's floor.
    std::vector<Bias> conducting = all;
    conducting.erase(conducting.begin() + 4);
    return {
        {MosFixture("level 1", 1, false, kLevel1, kGeometry), all},
        {MosFixture("level 1 with rd, rs, rg, rb, rds", 1, false,
                    With(kLevel1, {{"rd", 20.0}, {"rs", 10.0}, {"rg", 5.0}, {"rb", 50.0},
                                   {"rds", 1e5}, {"tt", 1e-9}}),
                    kGeometry),
         conducting},
        {MosFixture("level 2", 2, false,
                    {{"vto", 0.7}, {"kp", 60e-6}, {"gamma", 0.5}, {"phi", 0.7}, {"tox", 2e-8},
                     {"nsub", 1e16}, {"xj", 3e-7}, {"delta", 0.5}, {"uexp", 0.1},
                     {"ucrit", 2e4}, {"cj", 3e-4}},
                    kGeometry),
         conducting},
        {MosFixture("level 2 with nfs and vmax", 2, false,
                    {{"vto", 0.7}, {"gamma", 0.5}, {"phi", 0.7}, {"tox", 2e-8}, {"nsub", 1e16},
                     {"xj", 3e-7}, {"nfs", 1e11}, {"vmax", 5e4}, {"neff", 2.0}},
                    kGeometry),
         // The weak-inversion slope factor holds the slope of the depletion root, whose
         // forward-bias form meets the reverse-bias one with a different curvature: at
         // vbs = 0 the current has two one-sided slopes in vbs.
         BulkLowered(all, 0.25)},
        {MosFixture("level 3", 3, false,
                    {{"vto", 0.7}, {"gamma", 0.5}, {"phi", 0.7}, {"tox", 2e-8}, {"nsub", 1e16},
                     {"xj", 3e-7}, {"theta", 0.05}, {"eta", 0.5}, {"delta", 0.5}, {"cj", 3e-4}},
                    kGeometry),
         all},
        {MosFixture("level 3 with nfs and vmax", 3, false,
                    {{"vto", 0.7}, {"gamma", 0.5}, {"phi", 0.7}, {"tox", 2e-8}, {"nsub", 1e16},
                     {"xj", 3e-7}, {"nfs", 1e11}, {"vmax", 1.5e5}, {"kappa", 0.3}},
                    kGeometry),
         all},
        {MosFixture("level 3 short channel", 3, false, kLevel3Short, kShortGeometry),
         {At(2.0, 1.5, 0.0, 0.0), At(2.0, 1.5, 0.0, -1.0), At(0.3, 2.5, 0.0, -0.5),
          At(3.0, 0.6, 0.0, 0.0)}},
    };
}

TEST(MosBench, StampsAreTheDerivativesOfTheCurrents) {
    for (const BenchCase& c : BenchCases())
        for (size_t k = 0; k < c.biases.size(); k++) {
            const std::string where = c.fixture.label + " at bias " + std::to_string(k);
            DevBench b;
            c.fixture.build(b);
            b.Setup();
            const std::vector<Real> x = devcheck::BiasVector(b, c.fixture, c.biases[k]);
            devcheck::CheckJacobian(b, x, kDc, c.rel, where + " (dc)");
            devcheck::CheckKcl(b, x, kDc, where + " (dc)");
            devcheck::PrepareTransient(b, x, 1e-9);
            devcheck::CheckKcl(b, x, MODETRAN | INITFLOAT, where + " (tran)");
        }
}

// The AC load stamps the slopes of the DC currents and charges, at three temperatures. The
// charges have kinks where the AC load takes one-sided slopes: at vds = 0, where the channel
// charge changes from one end to the other, and at vbs = 0, as the depletion term is flat for
// a forward bulk bias. The biases keep off both: the bulk sits 0.25 V lower, and a bias at
// vds = 0 is left out.
TEST(MosBench, SmallSignalIsTheSlopeOfTheDcLoad) {
    for (const BenchCase& c : BenchCases())
        for (size_t k = 0; k < c.biases.size(); k++) {
            const Bias bias = BulkLowered({c.biases[k]}, 0.25)[0];
            if (std::fabs(bias[0].second - bias[2].second) < 1e-3) continue;
            devcheck::CheckAcAtTemperatures(c.fixture, bias,
                                            c.fixture.label + " at bias " + std::to_string(k),
                                            c.rel, 2e-12);
        }
}

// The bulk reverse-biased against drain and source, the channel off: the bulk current and
// capacitance (junctions and, below threshold, the gate overlap and depletion) grow with the
// temperature.
TEST(MosBench, SaturationCurrentAndCapacitanceGrowWithTemperature) {
    for (int level : {1, 2, 3}) {
        std::vector<Parm> model = kLevel1;
        if (level == 3) model.erase(model.begin() + 4);  // level 3 has no lambda
        devcheck::CheckTemperatureDirection(MosFixture("junctions", level, false, model, kGeometry),
                                            At(1.0, 0.0, 0.0, -1.0), "b",
                                            "level " + std::to_string(level));
    }
}

TEST(MosBench, PchannelIsTheMirrorOfNchannel) {
    const std::vector<std::string> nodes = {"d", "g", "s", "b"};
    for (int level : {1, 2, 3}) {
        const std::vector<Parm> model = {{"vto", 0.7}, {"gamma", 0.5}, {"phi", 0.7},
                                         {"tox", 2e-8}, {"cj", 3e-4}, {"cgso", 3e-10}};
        std::vector<Parm> pmodel = model;
        pmodel[0].value = -0.7;
        const Fixture n = MosFixture("n", level, false, model, kGeometry);
        const Fixture p = MosFixture("p", level, true, pmodel, kGeometry);
        for (const Bias& bias : Biases()) devcheck::CheckMirror(n, p, bias, nodes, kDc);
    }
}

TEST(MosBench, MultiplicityTwoIsTwoInParallelAndEightThreadsLoadWhatOneLoads) {
    const std::vector<std::string> nodes = {"d", "g", "s", "b"};
    for (int level : {1, 2, 3}) {
        std::vector<Parm> model = kLevel1;
        if (level == 3) model.erase(model.begin() + 4);  // level 3 has no lambda
        Fixture twice = MosFixture("m=2", level, false, model, With(kGeometry, {{"m", 2.0}}));
        Fixture parallel = MosFixture("two", level, false, model, kGeometry, 2);
        for (Fixture* f : {&twice, &parallel})
            f->build = [inner = f->build](DevBench& b) {
                b.ckt->CKTgmin = 0.0;
                inner(b);
            };
        for (const Bias& bias : Biases())
            devcheck::CheckMultiplicity(twice, parallel, bias, nodes, kDc);
        Fixture many = MosFixture("forty", level, false, With(model, {{"rd", 5.0}}), kGeometry, 40);
        devcheck::CheckThreads(many, At(2.0, 1.5, 0.0, -0.5), kDc);
        devcheck::CheckThreads(many, At(2.0, 1.5, 0.0, -0.5), MODETRAN | INITFLOAT);
    }
}

// The drain current of a lone device at one bias (type-normalised law, no junctions).
struct Drain {
    Real id, gm, gds, gmbs, von, vdsat;
    int region;
};

Drain Law(int level, const std::vector<Parm>& model, Real vgs, Real vds, Real vbs,
          const std::vector<Parm>& inst = kGeometry) {
    DevBench b;
    sGENmodel* m = MosModel(b, level, false, model);
    auto* h = static_cast<sMOSinstance*>(MosInst(b, m, "m1", "d", "g", "0", "b", inst));
    b.Setup();
    sMOSdrain o{};
    const auto* mm = static_cast<const sMOSmodel*>(m);
    const Real vtj = h->temp * 8.617342301212761e-05 * mm->MOSn;
    if (level == 1) MOS1drainCurrent(mm, h, vgs, vds, vbs, vtj, &o);
    if (level == 2) MOS2drainCurrent(mm, h, vgs, vds, vbs, vtj, &o);
    if (level == 3) MOS3drainCurrent(mm, h, vgs, vds, vbs, vtj, &o);
    return {o.cdrain, o.gm, o.gds, o.gmbs, o.von, o.vdsat, h->region};
}

TEST(MosLaws, LevelOneSquareAndLinearLaws) {
    const Real beta = 60e-6 * 10.0 / 2.0, vto = 0.7, lambda = 0.03;
    const std::vector<Parm> model = {{"vto", vto}, {"kp", 60e-6}, {"lambda", lambda}};
    // Saturation.
    Drain s = Law(1, model, 2.0, 3.0, 0.0);
    EXPECT_EQ(3, s.region);
    EXPECT_NEAR(s.id, 0.5 * beta * 1.3 * 1.3 * (1 + lambda * 3.0), 1e-15);
    EXPECT_NEAR(s.gm, beta * 1.3 * (1 + lambda * 3.0), 1e-15);
    EXPECT_NEAR(s.gds, lambda * beta * 1.3 * 1.3 / 2.0, 1e-15);
    // Linear.
    Drain l = Law(1, model, 2.0, 0.5, 0.0);
    EXPECT_EQ(2, l.region);
    EXPECT_NEAR(l.id, beta * (1 + lambda * 0.5) * 0.5 * (1.3 - 0.25), 1e-15);
    // Cut-off.
    Drain c = Law(1, model, 0.5, 2.0, 0.0);
    EXPECT_EQ(1, c.region);
    EXPECT_EQ(0.0, c.id);
    // The body effect raises the threshold by gamma (sqrt(phi - vbs) - sqrt(phi)).
    Drain body = Law(1, {{"vto", vto}, {"gamma", 0.5}, {"phi", 0.7}}, 2.0, 3.0, -2.0);
    EXPECT_NEAR(body.von, vto + 0.5 * (std::sqrt(2.7) - std::sqrt(0.7)), 1e-12);
}

// With their extra parameters at zero levels 2 and 3 reduce to the body-factor square law:
// level 2 to the bulk-charge law, level 3 to vdsat = vgst / (1 + fbody).
TEST(MosLaws, LevelsTwoAndThreeReduceToTheBodyFactorLaw) {
    const std::vector<Parm> model = {{"vto", 0.7}, {"kp", 60e-6}, {"gamma", 0.5}, {"phi", 0.7}};
    const Real beta = 60e-6 * 10.0 / 2.0, phi = 0.7, gamma = 0.5;
    for (Real vbs : {0.0, -1.0}) {
        // Level 2 in saturation: the Grove-Frohman vdsat and the 3/2-power bulk charge.
        const Drain d2 = Law(2, model, 2.5, 4.0, vbs);
        const Real vbin = 0.7 - gamma * std::sqrt(phi);
        const Real argv = 2.5 - vbin + phi - vbs;
        const Real vdsat = 2.5 - vbin + gamma * gamma * (1 - std::sqrt(1 + 4 * argv / (gamma * gamma))) / 2;
        EXPECT_NEAR(d2.vdsat, vdsat, 1e-12);
        const Real id = beta * ((2.5 - vbin - vdsat / 2) * vdsat -
                                gamma * (std::pow(vdsat + phi - vbs, 1.5) - std::pow(phi - vbs, 1.5)) / 1.5);
        EXPECT_NEAR(d2.id, id, 1e-12 * beta);
        EXPECT_EQ(3, d2.region);
        // Level 3: vdsat = vgst / (1 + gamma / (4 sqrt(phi - vbs))) and the linear current.
        const Drain d3 = Law(3, model, 2.5, 0.2, vbs);
        const Real fbody = gamma / (4.0 * std::sqrt(phi - vbs));
        const Real vth = 0.7 - gamma * std::sqrt(phi) + gamma * std::sqrt(phi - vbs);
        EXPECT_NEAR(d3.vdsat, (2.5 - vth) / (1 + fbody), 1e-12);
        EXPECT_NEAR(d3.id, beta * (2.5 - vth - 0.5 * (1 + fbody) * 0.2) * 0.2, 1e-12 * beta);
    }
}

TEST(MosLaws, SubthresholdSlopeAndVelocitySaturation) {
    for (int level : {2, 3}) {
        const std::vector<Parm> model = {{"vto", 0.7}, {"gamma", 0.5}, {"phi", 0.7},
                                         {"tox", 2e-8}, {"nfs", 1e11}};
        // Below von the current falls exponentially with slope 1 / (xn vt).
        const Drain a = Law(level, model, 0.3, 2.0, 0.0), b = Law(level, model, 0.35, 2.0, 0.0);
        ASSERT_GT(a.id, 0.0) << level;
        const Real slope = std::log(b.id / a.id) / 0.05;
        EXPECT_NEAR(slope, a.gm / a.id, 1e-3 * slope) << level;
        EXPECT_LT(slope, 1.0 / (8.617342301212761e-05 * 300.15)) << level;
        // vmax lowers the saturation current.
        const Drain slow = Law(level, With(model, {{"vmax", 5e4}}), 3.0, 4.0, 0.0);
        const Drain fast = Law(level, model, 3.0, 4.0, 0.0);
        EXPECT_LT(slow.id, fast.id) << level;
        EXPECT_LT(slow.vdsat, fast.vdsat) << level;
    }
    // Level 2: the weak-inversion slope scales with the emission coefficient n.
    const std::vector<Parm> m1 = {{"vto", 0.7}, {"tox", 2e-8}, {"nfs", 1e11}};
    const Drain n1 = Law(2, m1, 0.3, 2.0, 0.0), n2 = Law(2, With(m1, {{"n", 2.0}}), 0.3, 2.0, 0.0);
    EXPECT_NEAR(n1.gm / n1.id, 2.0 * n2.gm / n2.id, 1e-9 * n1.gm / n1.id);
}

// The level-3 terms that depend on the geometry alone are formed at temperature time: a
// device whose width and length change and whose temperature pass runs again gives, to the
// bit, what a device set up with the new geometry gives (stale terms would keep the old
// barrier lowering, narrow-width and short-channel factors and subthreshold slope).
TEST(MosLaws, LevelThreeGeometryTermsFollowTheTemperaturePass) {
    const std::vector<Parm> model = {{"vto", 0.7},  {"gamma", 0.5}, {"phi", 0.7},
                                     {"tox", 2e-8}, {"nfs", 1e11},  {"xj", 0.3e-6},
                                     {"ld", 0.1e-6}, {"eta", 0.5},  {"delta", 0.5},
                                     {"vmax", 1.5e5}, {"kappa", 0.3}, {"theta", 0.05}};
    const std::vector<Parm> wide = {{"w", 20e-6}, {"l", 3e-6}};
    struct Point {
        Real vgs, vds, vbs;
    };
    // Weak inversion, linear, saturation (past the punch-through bend at the short length).
    for (const Point p : {Point{0.4, 1.0, -0.5}, Point{2.0, 0.2, 0.0}, Point{2.5, 3.0, -1.0}}) {
        DevBench b;
        sGENmodel* m = MosModel(b, 3, false, model);
        auto* h = static_cast<sMOSinstance*>(MosInst(b, m, "m1", "d", "g", "0", "b", kGeometry));
        b.Setup();
        for (const Parm& q : wide) ASSERT_EQ(OK, DevBench::Set(h, q.keyword, q.value));
        b.Temp();
        sMOSdrain o{};
        MOS3drainCurrent(static_cast<const sMOSmodel*>(m), h, p.vgs, p.vds, p.vbs, 0.0, &o);
        const Drain fresh = Law(3, model, p.vgs, p.vds, p.vbs, wide);
        EXPECT_EQ(fresh.id, o.cdrain) << p.vgs << " " << p.vds;
        EXPECT_EQ(fresh.gm, o.gm) << p.vgs << " " << p.vds;
        EXPECT_EQ(fresh.gds, o.gds) << p.vgs << " " << p.vds;
        EXPECT_EQ(fresh.gmbs, o.gmbs) << p.vgs << " " << p.vds;
        EXPECT_EQ(fresh.von, o.von) << p.vgs << " " << p.vds;
    }
}

// The velocity-saturation vdsat of level 2 is x^2 - (phi - vbs) for a root x of Baum's
// quartic; the root is recovered from vdsat and put back into the polynomial.
TEST(MosLaws, LevelTwoQuarticRootSatisfiesItsPolynomial) {
    const Real phi = 0.7, gamma = 0.5, vmax = 5e4, vgs = 3.0, vbs = -0.5;
    const std::vector<Parm> model = {{"vto", 0.7}, {"kp", 60e-6}, {"gamma", gamma}, {"phi", phi},
                                     {"tox", 2e-8}, {"vmax", vmax}};
    const Drain d = Law(2, model, vgs, 4.0, vbs);
    const Real phiMinVbs = phi - vbs;
    const Real x = std::sqrt(d.vdsat + phiMinVbs);
    const Real vbin = 0.7 - gamma * std::sqrt(phi);
    const Real ueff = 600.0 * 1e-4;
    const Real e1 = vgs - vbin + phiMinVbs, e2 = phiMinVbs, xv = vmax * 2e-6 / ueff;
    const Real a1 = gamma / 0.75, b1 = -2 * (e1 + xv), c1 = -2 * gamma * xv;
    const Real d1 = 2 * e1 * (e2 + xv) - e2 * e2 - 4.0 / 3.0 * gamma * std::pow(phiMinVbs, 1.5);
    EXPECT_LE(std::fabs((((x + a1) * x + b1) * x + c1) * x + d1), 1e-6);
    EXPECT_GT(x, 0.0);
}

// With velocity saturation the conductances are the slopes of the current, the saturation
// voltage's slope (from the quartic's root) included: in saturation, below the threshold
// beyond the saturation voltage, and in the linear region where the length modulation
// follows from xd (each reads the saturation voltage's slopes; without vmax the
// Grove-Frohman voltage's), and in the linear region with a constant lambda (which reads
// none).
TEST(MosLaws, LevelTwoVelocitySaturationSlopesAreTheCurrentsSlopes) {
    const std::vector<Parm> base = {{"vto", 0.7}, {"kp", 20e-6}, {"tox", 2e-8}, {"nfs", 1e11}};
    const std::vector<Parm> fromXd =
        With(base, {{"nsub", 1e16}, {"xj", 3e-7}, {"vmax", 5e4}, {"delta", 0.5}});
    const std::vector<Parm> constant =
        With(base, {{"gamma", 0.5}, {"phi", 0.7}, {"vmax", 5e4}, {"lambda", 0.04}});
    const int kWeak = 0;  // weak inversion leaves the region as it was
    const struct {
        std::vector<Parm> model;
        Real vgs, vds, vbs;
        int region;
    } cases[] = {
        {constant, 3.3, 2.0, -0.5, 3},
        {fromXd, 3.0, 2.5, -1.0, 3},
        {With(base, {{"nsub", 1e16}, {"xj", 3e-7}, {"vmax", 1e5}, {"neff", 2.0}}), 2.0, 2.0, 0.3, 3},
        {fromXd, 3.0, 0.3, -1.0, 2},
        {With(fromXd, {{"vmax", 0.0}}), 3.0, 0.3, -1.0, 2},
        {constant, 3.3, 0.3, -0.5, 2},
        {fromXd, 0.6, 2.0, -1.0, kWeak},
        {constant, 0.5, 2.0, -0.5, kWeak},
    };
    for (const auto& c : cases) {
        const Drain d = Law(2, c.model, c.vgs, c.vds, c.vbs);
        if (c.region != kWeak) {
            ASSERT_EQ(c.region, d.region) << c.vgs << " " << c.vds << " " << c.vbs;
        } else {
            ASSERT_LT(c.vgs, d.von) << c.vgs << " " << c.vds << " " << c.vbs;
            ASSERT_GT(c.vds, d.vdsat) << c.vgs << " " << c.vds << " " << c.vbs;
            ASSERT_GT(d.id, 0.0) << c.vgs << " " << c.vds << " " << c.vbs;
        }
        // Central differences over 1e-5 V: truncation about 1e-10 of the slope, rounding
        // about 1e-16 of the current over the step (1e-11 of gm); held to 1e-7 of gm.
        const Real h = 1e-5;
        auto slope = [&](Real dg, Real dd, Real db) {
            return (Law(2, c.model, c.vgs + dg, c.vds + dd, c.vbs + db).id -
                    Law(2, c.model, c.vgs - dg, c.vds - dd, c.vbs - db).id) / (2 * h);
        };
        const Real gm = slope(h, 0, 0), tol = 1e-7 * std::fabs(gm);
        EXPECT_NEAR(d.gm, gm, tol) << c.vgs << " " << c.vds << " " << c.vbs;
        EXPECT_NEAR(d.gds, slope(0, h, 0), tol) << c.vgs << " " << c.vds << " " << c.vbs;
        EXPECT_NEAR(d.gmbs, slope(0, 0, h), tol) << c.vgs << " " << c.vds << " " << c.vbs;
    }
    // With gamma = 0 the quartic degenerates (a1 = c1 = 0); its root's slopes stay finite
    // (the closed form differentiated gave NaN here).
    const std::vector<Parm> flat = With(base, {{"gamma", 0.0}, {"lambda", 0.02}, {"vmax", 1e5}});
    for (Real vds : {0.9, 1.0, 1.1}) {
        const Drain d = Law(2, flat, 1.2, vds, -4.0);
        EXPECT_EQ(3, d.region) << vds;
        EXPECT_TRUE(std::isfinite(d.gm) && std::isfinite(d.gds) && std::isfinite(d.gmbs))
            << vds << ": " << d.gm << " " << d.gds << " " << d.gmbs;
    }
}

// Velocity saturation lowers vdsat to a + vdsc - sqrt(a^2 + vdsc^2), a = vgst / (1 + fbody),
// vdsc = Leff vmax (1 + theta vgst) / u0. A large theta makes vdsc^2 too large for a double
// (the extended build takes the root in double precision): the root came out infinite,
// vdsat -inf and every slope NaN. Over random devices and biases (a fixed seed) every output
// is finite and vdsat is the closed form 2 a vdsc / (a + vdsc + hypot(a, vdsc)), which has no
// cancellation, formed in long double. The device's form cancels: its error is a few units
// of the last place of vdsc in double precision (4 eps vdsc), beside 1e-9 of the value for
// the constants rounded to double.
TEST(MosLaws, LevelThreeSaturationVoltageStaysFiniteAtAnyGateFieldFactor) {
    using L = long double;
    const Real vto = 0.7, gamma = 0.5, phi = 0.7, leff = 2e-6, u0 = 600e-4;
    // theta = 10^e: up to 1e290 in the double build (vdsc stays a double), 1e4000 in the
    // extended one.
    const double most = Build::kExtended ? 4000.0 : 290.0;
    std::mt19937_64 rng(20261231);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    int huge = 0;
    for (int draw = 0; draw < 300; draw++) {
        const Real theta = std::pow(Real(10), Real(most * u(rng)));
        const Real vmax = std::pow(Real(10), Real(3.0 + 4.0 * u(rng)));
        const Real vbs = -2.0 * u(rng), vgst = 0.01 + 4.0 * u(rng);
        const Real vds = draw % 5 == 0 ? 0.0 : 5.0 * u(rng);
        const Real vth = vto - gamma * std::sqrt(phi) + gamma * std::sqrt(phi - vbs);
        const Drain d = Law(3, {{"vto", vto}, {"gamma", gamma}, {"phi", phi}, {"theta", theta},
                                {"vmax", vmax}},
                            vth + vgst, vds, vbs);
        const std::string at = "theta " + std::to_string(double(std::log10(theta))) +
                               " decades, vmax " + std::to_string(double(vmax)) + ", vgst " +
                               std::to_string(double(vgst)) + ", vds " +
                               std::to_string(double(vds)) + ", vbs " + std::to_string(double(vbs));
        ASSERT_TRUE(std::isfinite(d.id) && std::isfinite(d.gm) && std::isfinite(d.gds) &&
                    std::isfinite(d.gmbs) && std::isfinite(d.vdsat))
            << at << ": " << d.id << " " << d.gm << " " << d.gds << " " << d.gmbs << " "
            << d.vdsat;
        const L a = L(vgst) / (1 + L(gamma) / (4 * std::sqrt(L(phi) - L(vbs))));
        const L vdsc = L(leff) * L(vmax) * (1 + L(theta) * L(vgst)) / L(u0);
        const L vdsat = 2 * a * vdsc / (a + vdsc + std::hypot(a, vdsc));
        if (vdsc * vdsc > L(std::numeric_limits<double>::max())) huge++;
        EXPECT_NEAR(double(d.vdsat), double(vdsat),
                    double(1e-9 * vdsat + 4 * L(std::numeric_limits<double>::epsilon()) * vdsc))
            << at;
    }
    // Most draws are past the double's range.
    EXPECT_GT(huge, 100);
}

// With the bulk forward of the source the level-2 threshold takes the forward approximation of
// the depletion root, while the saturation voltage takes the root itself and vanishes a few
// millivolts below that threshold; cut off at the threshold the current jumped there (by 46 nA
// at vbs = 0.11 V, and a random circuit whose channel had to carry 0.3 nA found no operating
// point). Swept across the threshold in steps of 10 uV, the current moves by no more than its
// slopes carry it (twice the larger transconductance times the step), and it is 0 well below.
TEST(MosLaws, LevelTwoCurrentIsContinuousAcrossTheThresholdWithTheBulkForward) {
    const std::vector<std::vector<Parm>> models = {
        {{"vto", 0.7}, {"kp", 5e-5}, {"gamma", 0.4}, {"phi", 0.65}, {"tox", 2e-8},
         {"lambda", 0.02}},
        {{"vto", 0.7}, {"tox", 2e-8}, {"nsub", 1e16}, {"xj", 3e-7}, {"delta", 0.5}},
        {{"vto", 0.7}, {"tox", 2e-8}, {"nsub", 1e16}, {"xj", 3e-7}, {"vmax", 5e4}},
    };
    const Real step = 1e-5;
    for (size_t k = 0; k < models.size(); k++) {
        DevBench b;
        sGENmodel* m = MosModel(b, 2, false, models[k]);
        auto* h = static_cast<sMOSinstance*>(MosInst(b, m, "m1", "d", "g", "0", "b", kGeometry));
        b.Setup();
        const auto* mm = static_cast<const sMOSmodel*>(m);
        const Real vtj = h->temp * 8.617342301212761e-05 * mm->MOSn;
        auto law = [&](Real vgs, Real vds, Real vbs) {
            sMOSdrain o{};
            MOS2drainCurrent(mm, h, vgs, vds, vbs, vtj, &o);
            return o;
        };
        for (Real vbs : {0.02, 0.11, 0.3, 0.5})
            for (Real vds : {0.05, 1.0, 5.0}) {
                SCOPED_TRACE("model " + std::to_string(k) + " vbs " + std::to_string(vbs) +
                             " vds " + std::to_string(vds));
                const Real von = law(0.0, vds, vbs).von;
                EXPECT_EQ(law(von - 0.1, vds, vbs).cdrain, 0.0);
                sMOSdrain prev = law(von - 0.05, vds, vbs);
                for (Real vgs = von - 0.05 + step; vgs < von + 0.02; vgs += step) {
                    const sMOSdrain d = law(vgs, vds, vbs);
                    ASSERT_LE(std::fabs(d.cdrain - prev.cdrain),
                              2.0 * std::max(std::fabs(d.gm), std::fabs(prev.gm)) * step + 1e-18)
                        << "at vgs " << vgs << " (von " << von << "): " << prev.cdrain << " to "
                        << d.cdrain;
                    prev = d;
                }
            }
    }
}

// Over a +-20 V grid every current and conductance is finite and the current continuous.
TEST(MosLaws, NoNanAndContinuousOverTheWholeGrid) {
    const std::vector<std::vector<Parm>> models = {
        {{"vto", 0.7}, {"gamma", 0.5}, {"lambda", 0.03}},
        {{"vto", 0.7}, {"tox", 2e-8}, {"nsub", 1e16}, {"xj", 3e-7}, {"nfs", 1e11},
         {"vmax", 5e4}, {"delta", 0.5}, {"uexp", 0.1}},
        {{"vto", 0.7}, {"tox", 2e-8}, {"nsub", 1e16}, {"xj", 3e-7}, {"nfs", 1e11},
         {"vmax", 1.5e5}, {"theta", 0.05}, {"eta", 0.5}, {"delta", 0.5}},
    };
    for (int level : {1, 2, 3}) {
        const std::vector<Parm>& model = models[size_t(level - 1)];
        DevBench b;
        sGENmodel* m = MosModel(b, level, false, model);
        auto* h = static_cast<sMOSinstance*>(MosInst(b, m, "m1", "d", "g", "0", "b", kGeometry));
        b.Setup();
        const auto* mm = static_cast<const sMOSmodel*>(m);
        auto eval = [&](Real vgs, Real vds, Real vbs) {
            sMOSdrain o{};
            const Real vtj = h->temp * 8.617342301212761e-05;
            if (level == 1) MOS1drainCurrent(mm, h, vgs, vds, vbs, vtj, &o);
            if (level == 2) MOS2drainCurrent(mm, h, vgs, vds, vbs, vtj, &o);
            if (level == 3) MOS3drainCurrent(mm, h, vgs, vds, vbs, vtj, &o);
            return o;
        };
        for (Real vbs = -20.0; vbs <= 0.51; vbs += 2.5)
            for (Real vgs = -20.0; vgs <= 20.0; vgs += 0.5) {
                Real prev = eval(vgs, 0.0, vbs).cdrain;
                for (Real vds = 0.02; vds <= 20.0; vds += 0.02) {
                    const sMOSdrain o = eval(vgs, vds, vbs);
                    ASSERT_TRUE(std::isfinite(o.cdrain) && std::isfinite(o.gm) &&
                                std::isfinite(o.gds) && std::isfinite(o.gmbs) &&
                                std::isfinite(o.vdsat))
                        << "level " << level << " at " << vgs << " " << vds << " " << vbs;
                    // A jump in the current would exceed its slope times the step many times.
                    const Real jump = std::fabs(o.cdrain - prev);
                    EXPECT_LE(jump, 0.02 * (std::fabs(o.gds) + 1e-3) * 50.0 + 1e-9)
                        << "level " << level << " at " << vgs << " " << vds << " " << vbs;
                    prev = o.cdrain;
                }
            }
    }
}

TEST(MosCharges, AccumulationRowsAndSaturation) {
    const Real C = 1e-14, K = 0.25, phi = 0.7;
    sYCcharges q;
    // Accumulation: all of the oxide capacitance between gate and bulk.
    YangChatterjeeEvaluate(1.0, 0.0, -1.5, C, K, phi, &q);
    EXPECT_EQ(C, q.cggb);
    EXPECT_EQ(-C, q.cbgb);
    EXPECT_NEAR(q.qg, C * (-1.5 + 1.0), 1e-30);
    // The small-t series and the closed form agree.
    const Real t = 1e-6;
    YangChatterjeeEvaluate(1.0, 0.0, -1.0 + t * K * K / 4.0, C, K, phi, &q);
    EXPECT_NEAR(q.qg, 0.5 * C * K * K * (std::sqrt(1 + t) - 1), 1e-7 * q.qg);
    // K = 0 below threshold: nothing.
    YangChatterjeeEvaluate(1.0, 0.0, -0.5, C, 0.0, phi, &q);
    EXPECT_EQ(0.0, q.qg);
    EXPECT_EQ(0.0, q.cggb);
    // Linear at vds = 0 and saturation; the capacitances are the charges' derivatives.
    YangChatterjeeEvaluate(0.0, 0.0, 2.0, C, K, phi, &q);
    const Real vth = -1.0 + phi + K * std::sqrt(phi);
    EXPECT_NEAR(q.qd, -C * (2.0 - vth) / 2.0, 1e-12 * C);
    EXPECT_NEAR(q.cggb, C, 1e-12 * C);
    EXPECT_NEAR(q.cgdb, -C / 2.0, 1e-12 * C);
    for (const Real vds : {0.3, 0.8, 3.0}) {
        for (const Real vbs : {0.0, -1.0}) {
            sYCcharges a, up, dn;
            const Real h = 1e-6, vgs = 2.0;
            YangChatterjeeEvaluate(vds, vbs, vgs, C, K, phi, &a);
            // Derivatives with the bulk held fixed: the gate moves vgs; the drain moves vds.
            YangChatterjeeEvaluate(vds, vbs, vgs + h, C, K, phi, &up);
            YangChatterjeeEvaluate(vds, vbs, vgs - h, C, K, phi, &dn);
            EXPECT_NEAR(a.cggb, (up.qg - dn.qg) / (2 * h), 1e-6 * C) << vds << " " << vbs;
            EXPECT_NEAR(a.cbgb, (up.qb - dn.qb) / (2 * h), 1e-6 * C) << vds << " " << vbs;
            EXPECT_NEAR(a.cdgb, (up.qd - dn.qd) / (2 * h), 1e-6 * C) << vds << " " << vbs;
            YangChatterjeeEvaluate(vds + h, vbs, vgs, C, K, phi, &up);
            YangChatterjeeEvaluate(vds - h, vbs, vgs, C, K, phi, &dn);
            EXPECT_NEAR(a.cgdb, (up.qg - dn.qg) / (2 * h), 1e-6 * C) << vds << " " << vbs;
            EXPECT_NEAR(a.cddb, (up.qd - dn.qd) / (2 * h), 1e-6 * C) << vds << " " << vbs;
        }
    }
    // Saturation: the drain gets no charge.
    YangChatterjeeEvaluate(3.0, 0.0, 2.0, C, K, phi, &q);
    EXPECT_EQ(0.0, q.qd);
    EXPECT_EQ(0.0, q.cddb);
}

// An instance keeps the bulk terms of its last charge evaluation and forms them again only
// when the bulk voltage, k1 or phi differ: a sequence that changes each of the three, goes
// back to an earlier key, and puts the bulk forward (where vpb stays at phi) gives, to the
// bit, what an evaluation with nothing kept gives.
TEST(MosCharges, KeptBulkTermsFollowTheirKey) {
    const Real C = 1e-14;
    struct Key {
        Real vbs, K, phi;
    };
    // vpb = phi - vbs: 1.75 both for (-1, 0.75) and (-1.25, 0.5), exactly.
    const Key keys[] = {{0.0, 0.25, 0.7},   {0.0, 0.25, 0.7},  {-1.0, 0.25, 0.7},
                        {-1.0, 0.5, 0.7},   {-1.0, 0.5, 0.75}, {-1.25, 0.5, 0.5},
                        {0.0, 0.25, 0.7},   {0.3, 0.25, 0.7},  {-0.2, 0.25, 0.7},
                        {0.0, 0.5, 0.7}};
    sYCbulkTerms kept;
    for (const Key& k : keys)
        for (const Real vds : {0.3, 3.0}) {  // linear and saturation
            sYCcharges a, b;
            YangChatterjeeEvaluate(vds, k.vbs, 2.0, C, k.K, k.phi, &kept, &a);
            sYCbulkTerms none;
            YangChatterjeeEvaluate(vds, k.vbs, 2.0, C, k.K, k.phi, &none, &b);
            using F = Real sYCcharges::*;
            int i = 0;
            for (F f : {&sYCcharges::qg, &sYCcharges::qb, &sYCcharges::qd, &sYCcharges::cggb,
                        &sYCcharges::cgdb, &sYCcharges::cgsb, &sYCcharges::cbgb,
                        &sYCcharges::cbdb, &sYCcharges::cbsb, &sYCcharges::cdgb,
                        &sYCcharges::cddb, &sYCcharges::cdsb})
                EXPECT_EQ(b.*f, a.*f) << "field " << i++ << " vbs " << k.vbs << " K " << k.K
                                      << " phi " << k.phi << " vds " << vds;
        }
}

// An instance keeps the last exponential of each bulk junction and the last depletion powers
// with their arguments. A bias that turns both junctions on, the first bias again, a new
// sidewall grading at that bias (a parameter change with its temperature pass, the charge
// history taken again) and then a new k1 (which the charges' bulk terms take) each stamp, to
// the bit, what a fresh instance with the same history stamps. Gradings other than 0.5 take
// the power function, which the kept values stand for.
TEST(MosBench, KeptJunctionTermsFollowTheirArguments) {
    const Bias first = At(2.0, 1.5, 0.0, -1.0), second = At(0.5, 1.5, 0.0, 0.3);
    const long mode = MODETRAN | INITFLOAT;
    for (int level : {1, 2, 3}) {
        std::vector<Parm> model = With(kLevel1, {{"mj", 0.4}, {"mjsw", 0.3}});
        if (level == 3) model.erase(model.begin() + 4);  // level 3 has no lambda
        // An instance's stamps at `at` with nothing kept, its charge history that of the first
        // bias.
        auto fresh = [&](const std::vector<Parm>& card, const Bias& at) {
            const Fixture fx = MosFixture("fresh", level, false, card, kGeometry);
            DevBench b;
            fx.build(b);
            b.Setup();
            devcheck::PrepareTransient(b, devcheck::BiasVector(b, fx, first), 1e-9);
            b.Temp();  // the same values again, and nothing kept from the first bias
            return devcheck::Evaluate(b, devcheck::BiasVector(b, fx, at), mode);
        };
        const Fixture fx = MosFixture("kept", level, false, model, kGeometry);
        DevBench b;
        fx.build(b);
        b.Setup();
        const std::vector<Real> x1 = devcheck::BiasVector(b, fx, first);
        devcheck::PrepareTransient(b, x1, 1e-9);
        auto expectSame = [&](const devcheck::Eval& want, const devcheck::Eval& got,
                              const char* step) {
            EXPECT_EQ(want.G, got.G) << "level " << level << ": " << step;
            EXPECT_EQ(want.rhs, got.rhs) << "level " << level << ": " << step;
        };
        const devcheck::Eval there = devcheck::Evaluate(b, devcheck::BiasVector(b, fx, second), mode);
        expectSame(fresh(model, second), there, "the second bias");
        const devcheck::Eval back = devcheck::Evaluate(b, x1, mode);
        expectSame(fresh(model, first), back, "back at the first bias");

        EXPECT_EQ(OK, DevBench::SetModel(b.ckt->CKThead[TypeOf(level)], "mjsw", 0.45));
        b.Temp();
        devcheck::PrepareTransient(b, x1, 1e-9);
        const devcheck::Eval regraded = devcheck::Evaluate(b, x1, mode);
        expectSame(fresh(With(model, {{"mjsw", 0.45}}), first), regraded, "a new sidewall grading");
        EXPECT_NE(back.G, regraded.G) << "level " << level << ": the grading reaches the stamps";

        // The charges' bulk terms, kept by the bulk voltage alone, follow a new k1 the same way.
        EXPECT_EQ(OK, DevBench::SetModel(b.ckt->CKThead[TypeOf(level)], "k1", 0.9));
        b.Temp();
        devcheck::PrepareTransient(b, x1, 1e-9);
        const devcheck::Eval rebodied = devcheck::Evaluate(b, x1, mode);
        expectSame(fresh(With(model, {{"mjsw", 0.45}, {"k1", 0.9}}), first), rebodied, "a new k1");
        EXPECT_NE(regraded.G, rebodied.G) << "level " << level << ": k1 reaches the stamps";
    }
}

// The load leaves out what falls on the ground row or column. A device with terminals on
// ground stamps, into every other row and column, to the bit what the same device stamps
// with those terminals on nodes held at 0 V (the same operations on the same values): in DC
// and in a transient step, for each pattern of grounded terminals, with and without the
// series resistances (internal nodes, gate and bulk resistors), n- and p-channel.
TEST(MosBench, GroundedTerminalsStampWhatTerminalsAtZeroVoltsStamp) {
    const std::vector<std::vector<const char*>> patterns = {
        {"s", "b"}, {"s"}, {"b"}, {"d"}, {"g"}, {"d", "b"}, {"g", "s", "b"}};
    const std::vector<Parm> resistances = {{"rd", 20.0}, {"rs", 10.0}, {"rg", 5.0}, {"rb", 50.0}};
    for (int level : {1, 2, 3})
        for (bool pmos : {false, true})
            for (bool series : {false, true})
                for (const auto& grounded : patterns) {
                    std::vector<Parm> model = kLevel1;
                    if (level == 3) model.erase(model.begin() + 4);  // level 3 has no lambda
                    if (series) model = With(model, resistances);
                    if (pmos) model[0].value = -0.7;
                    const Real sign = pmos ? -1.0 : 1.0;
                    std::string where = "level " + std::to_string(level) +
                                        (pmos ? " p" : " n") + (series ? " with r" : "") +
                                        ", grounded";
                    auto onGround = [&](const char* t) {
                        for (const char* n : grounded)
                            if (std::string(n) == t) return true;
                        return false;
                    };
                    for (const char* n : grounded) where += std::string(" ") + n;
                    // The stamps by node name: on ground or on nodes at 0 V.
                    auto stamps = [&](bool ground, long mode) {
                        auto node = [&](const char* t) { return ground && onGround(t) ? "0" : t; };
                        const Fixture fx{where,
                                         [&](DevBench& b) {
                                             sGENmodel* m = MosModel(b, level, pmos, model);
                                             MosInst(b, m, "m0", node("d"), node("g"), node("s"),
                                                     node("b"), kGeometry);
                                         },
                                         MosInternals};
                        Bias bias = {{"d", 2.0}, {"g", 1.5}, {"s", 0.3}, {"b", -0.5}};
                        for (auto& [name, v] : bias) v = onGround(name.c_str()) ? 0.0 : sign * v;
                        DevBench b;
                        fx.build(b);
                        b.Setup();
                        const std::vector<Real> x = devcheck::BiasVector(b, fx, bias);
                        if (mode & MODETRAN) devcheck::PrepareTransient(b, x, 1e-9);
                        devcheck::Evaluate(b, x, mode);  // the junction states settle at x
                        // Then one load as a run makes it on one thread, adding straight into
                        // the matrix (the bench's own load goes through the stamp cache).
                        spClear(b.matrix);
                        for (Real& r : b.rhs) r = 0.0;
                        QZindexInstances(b.ckt);
                        RunThreadedPass(kMTjobLoad, b.ckt, 1, nullptr);
                        FlushAllStampCaches();
                        const int size = devcheck::Size(b);
                        std::map<std::string, int> nodes;
                        // Without the nodes that stand in for ground.
                        for (sCKTnode* k = b.ckt->CKTnodes; k; k = k->next)
                            if (k->number > 0 && k->name && (ground || !onGround(k->name)))
                                nodes[k->name] = k->number;
                        std::map<std::string, Real> rhs;
                        std::map<std::pair<std::string, std::string>, Real> G;
                        for (const auto& [ri, i] : nodes) {
                            EXPECT_LE(i, size);
                            rhs[ri] = b.rhs[size_t(i)];
                            for (const auto& [cj, j] : nodes)
                                G[{ri, cj}] = b.Has(i, j) ? b.M(i, j) : Real(0.0);
                        }
                        return std::make_pair(rhs, G);
                    };
                    for (long mode : {kDc, long(MODETRAN | INITFLOAT)}) {
                        const auto want = stamps(false, mode), got = stamps(true, mode);
                        const std::string at = where + ((mode & MODETRAN) ? " (tran)" : " (dc)");
                        EXPECT_EQ(want.first, got.first) << at;
                        EXPECT_EQ(want.second, got.second) << at;
                        EXPECT_FALSE(got.first.empty()) << at;
                    }
                }
}

// Where stamp targets coincide (no series resistances: drain and source are their own
// internal nodes; the source tied to the bulk) the direct load sums each element in a
// register and stores it once. Its stamps equal, to the bit and sign, those of the general
// load through the stamp cache: three devices on the same nodes, so that each adds onto
// what the one before left, for every level, n- and p-channel, with and without series,
// gate and bulk resistances (the last take the general load), source and bulk on one node,
// both on ground or apart, in the forward and the reverse mode, in DC and a transient step.
TEST(MosBench, CoincidingTargetsStampWhatTheGeneralLoadStamps) {
    struct Series {
        const char* name;
        std::vector<Parm> parms;
        bool own;      // drain and source are their own internal nodes
        bool bulkOwn;  // and the bulk too
    };
    const std::vector<Series> series = {
        {"", {}, true, true},
        {" with rd rs", {{"rd", 20.0}, {"rs", 10.0}}, false, true},
        {" with rg rb", {{"rg", 5.0}, {"rb", 50.0}}, true, false}};
    struct Wiring {
        const char* name;
        const char* s;
        const char* b;
    };
    const std::vector<Wiring> wirings = {
        {"source on bulk", "s", "s"}, {"source and bulk on ground", "0", "0"}, {"apart", "s", "b"}};
    for (int level : {1, 2, 3})
        for (bool pmos : {false, true})
            for (const Series& ser : series)
                for (const Wiring& w : wirings)
                    for (bool reverse : {false, true})
                        for (long mode : {kDc, long(MODETRAN | INITFLOAT)}) {
                            std::vector<Parm> model = kLevel1;
                            if (level == 3) model.erase(model.begin() + 4);  // no lambda
                            model = With(model, ser.parms);
                            if (pmos) model[0].value = -0.7;
                            const std::string where =
                                "level " + std::to_string(level) + (pmos ? " p" : " n") +
                                ser.name + ", " + w.name + (reverse ? ", reverse" : "") +
                                ((mode & MODETRAN) ? " (tran)" : " (dc)");
                            const Fixture fx{where,
                                             [&](DevBench& b) {
                                                 sGENmodel* m = MosModel(b, level, pmos, model);
                                                 for (const char* name : {"m0", "m1", "m2"})
                                                     MosInst(b, m, name, "d", "g", w.s, w.b,
                                                             kGeometry);
                                             },
                                             MosInternals};
                            const Bias bias = devcheck::MosBias(pmos, reverse, 1.5);
                            DevBench b;
                            fx.build(b);
                            b.Setup();
                            const bool tied =
                                ser.own && ser.bulkOwn && std::string(w.s) == w.b;
                            const int want = (ser.own ? MOSshapeNoSeries : 0) |
                                             (tied ? MOSshapeTied : 0);
                            // The tied wirings take the ground sets known at compile time.
                            const uint32_t ground = std::string(w.s) == "0"
                                                        ? MOSgroundTargets(MOSgroundSourceBulk)
                                                        : MOSgroundTargets(MOSgroundNone);
                            for (sGENinstance* gi = b.ckt->CKThead[TypeOf(level)]->GENinstances;
                                 gi; gi = gi->GENnextInstance) {
                                const auto* h = static_cast<sMOSinstance*>(gi);
                                EXPECT_EQ(want, h->stampShape) << where;
                                if (tied) {
                                    EXPECT_EQ(ground, h->groundStamps) << where;
                                }
                            }
                            const std::vector<Real> x = devcheck::BiasVector(b, fx, bias);
                            if (mode & MODETRAN) devcheck::PrepareTransient(b, x, 1e-9);
                            EXPECT_EQ(0, devcheck::DirectLoadDiffers(b, x, mode)) << where;
                        }
}

// The load in the VEX encoding stamps what the build's own encoding stamps, to the bit: the
// same operations in the same order (no fused multiply-add may creep in). Each level with its
// full card, n and p, normal and inverse, DC and transient, through the stamp cache and
// straight into the matrix; each encoding on a fresh bench, so that no kept term is shared.
TEST(MosBench, VexLoadStampsWhatThePlainLoadStamps) {
#if CORVENA_MOS_VEX
    if (!MOSvexLoad) GTEST_SKIP() << "no VEX encoding on this processor";
    const std::vector<Parm> cards[3] = {
        With(kLevel1, {{"rd", 20.0}, {"rs", 10.0}, {"tt", 1e-9}, {"mjsw", 0.33}}),
        With(kLevel2Full, {{"cj", 3e-4}, {"cjsw", 2e-10}, {"mjsw", 0.33}, {"is", 1e-14}}),
        With(kLevel3Short, {{"cj", 3e-4}, {"cjsw", 2e-10}, {"mjsw", 0.33}, {"is", 1e-14}})};
    auto sameBits = [](Real a, Real b) { return a == b && std::signbit(a) == std::signbit(b); };
    struct Loaded {
        devcheck::Eval cached;
        std::vector<Real> rhs, G;
    };
    for (int level : {1, 2, 3})
        for (bool pmos : {false, true})
            for (bool reverse : {false, true})
                for (long mode : {kDc, long(MODETRAN | INITFLOAT)}) {
                    std::vector<Parm> model = cards[level - 1];
                    if (pmos) model[0].value = -0.7;
                    const std::string where = "level " + std::to_string(level) +
                                              (pmos ? " p" : " n") + (reverse ? ", reverse" : "") +
                                              ((mode & MODETRAN) ? " (tran)" : " (dc)");
                    const Bias bias = devcheck::MosBias(pmos, reverse, 1.2);
                    const Fixture fx{where,
                                     [&](DevBench& b) {
                                         sGENmodel* m = MosModel(b, level, pmos, model);
                                         MosInst(b, m, "m0", "d", "g", "s", "b", kGeometry);
                                         MosInst(b, m, "m1", "d", "g", "s", "s", kGeometry);
                                     },
                                     MosInternals};
                    auto load = [&](bool vex) {
                        const bool saved = MOSvexLoad;
                        MOSvexLoad = vex;
                        DevBench b;
                        fx.build(b);
                        b.Setup();
                        const std::vector<Real> x = devcheck::BiasVector(b, fx, bias);
                        if (mode & MODETRAN) devcheck::PrepareTransient(b, x, 1e-9);
                        Loaded out{devcheck::Evaluate(b, x, mode), {}, {}};
                        spClear(b.matrix);
                        for (Real& r : b.rhs) r = 0.0;
                        QZindexInstances(b.ckt);
                        RunThreadedPass(kMTjobLoad, b.ckt, 1, nullptr);
                        FlushAllStampCaches();
                        const int n = devcheck::Size(b);
                        for (int i = 1; i <= n; i++) {
                            out.rhs.push_back(b.rhs[size_t(i)]);
                            for (int j = 1; j <= n; j++)
                                out.G.push_back(b.Has(i, j) ? b.M(i, j) : Real(0.0));
                        }
                        MOSvexLoad = saved;
                        return out;
                    };
                    const Loaded plain = load(false), vex = load(true);
                    int differ = 0;
                    for (size_t i = 0; i < plain.cached.rhs.size(); i++) {
                        if (!sameBits(plain.cached.rhs[i], vex.cached.rhs[i])) differ++;
                        for (size_t j = 0; j < plain.cached.G[i].size(); j++)
                            if (!sameBits(plain.cached.G[i][j], vex.cached.G[i][j])) differ++;
                    }
                    ASSERT_EQ(plain.rhs.size(), vex.rhs.size()) << where;
                    for (size_t i = 0; i < plain.rhs.size(); i++)
                        if (!sameBits(plain.rhs[i], vex.rhs[i])) differ++;
                    for (size_t i = 0; i < plain.G.size(); i++)
                        if (!sameBits(plain.G[i], vex.G[i])) differ++;
                    EXPECT_EQ(0, differ) << where;
                    EXPECT_EQ(plain.cached.loads, vex.cached.loads) << where;
                }
#else
    GTEST_SKIP() << "the extended build has one encoding";
#endif
}

// The level-1, level-2 and level-3 currents keep their body terms for the bulk voltage they
// were formed at, and level 2 its last result for the whole bias. Moving the drain, the gate
// and the bulk (reverse, then forward, then back), a bias met twice, and a new surface
// potential (with a new temperature pass) each stamp, to the bit, what a fresh instance
// stamps there; levels 2 and 3 with and without the subthreshold slope, whose factor is
// kept as well.
TEST(MosBench, KeptBodyTermsFollowTheBulkVoltage) {
    const std::vector<Parm> level3 = {{"vto", 0.7},  {"gamma", 0.5}, {"phi", 0.7},
                                      {"tox", 2e-8}, {"nsub", 1e16}, {"xj", 3e-7},
                                      {"theta", 0.05}, {"eta", 0.5}, {"delta", 0.5}};
    struct Case {
        int level;
        std::vector<Parm> model;
        const char* name;
    };
    const std::vector<Case> cases = {{1, kLevel1, "level 1"},
                                     {2, kLevel2Full, "level 2"},
                                     {2, {{"vto", 0.7}, {"gamma", 0.5}, {"phi", 0.7}},
                                      "level 2 without xj, nfs, vmax"},
                                     {3, level3, "level 3"},
                                     {3, With(level3, {{"nfs", 1e11}}), "level 3 with nfs"}};
    // Each step moves one voltage from the last (the level-2 result is kept for the whole
    // bias), and one repeats it.
    const std::vector<Bias> walk = {At(2.0, 1.5, 0.0, -1.0), At(2.0, 0.5, 0.0, -1.0),
                                    At(2.0, 0.5, 0.0, -1.0), At(2.0, 0.5, 0.0, 0.3),
                                    At(0.3, 0.5, 0.0, 0.3),  At(2.0, 1.5, 0.0, -1.0)};
    for (const Case& c : cases) {
        auto fresh = [&](const std::vector<Parm>& card, const Bias& at) {
            const Fixture fx = MosFixture("fresh", c.level, false, card, kGeometry);
            DevBench b;
            fx.build(b);
            b.Setup();
            return devcheck::Evaluate(b, devcheck::BiasVector(b, fx, at), kDc);
        };
        const Fixture fx = MosFixture("kept", c.level, false, c.model, kGeometry);
        DevBench b;
        fx.build(b);
        b.Setup();
        for (size_t k = 0; k < walk.size(); k++) {
            const devcheck::Eval got = devcheck::Evaluate(b, devcheck::BiasVector(b, fx, walk[k]), kDc);
            const devcheck::Eval want = fresh(c.model, walk[k]);
            EXPECT_EQ(want.G, got.G) << c.name << ", step " << k;
            EXPECT_EQ(want.rhs, got.rhs) << c.name << ", step " << k;
        }
        // The surface potential enters every kept term (gamma not those of level 2).
        EXPECT_EQ(OK, DevBench::SetModel(b.ckt->CKThead[TypeOf(c.level)], "phi", 0.8));
        b.Temp();
        const devcheck::Eval got = devcheck::Evaluate(b, devcheck::BiasVector(b, fx, walk[0]), kDc);
        const devcheck::Eval want = fresh(With(c.model, {{"phi", 0.8}}), walk[0]);
        EXPECT_EQ(want.G, got.G) << c.name << ", new phi";
        EXPECT_EQ(want.rhs, got.rhs) << c.name << ", new phi";
        EXPECT_NE(fresh(c.model, walk[0]).G, got.G) << c.name << ": phi reaches the stamps";
    }
}

// The body terms of levels 1, 2 and 3 take a bulk voltage of 0 alike at either sign, so those
// kept at one zero serve the other (a p-channel source tied to its bulk sees -0 from the
// solution and +0 from the prediction): after a load at one zero, a load at the other gives,
// to the bit and the sign, what a fresh instance gives there, above threshold and below it.
TEST(MosLaws, BodyTermsKeptAtOneZeroServeTheOther) {
    const std::vector<Parm> level3 = {{"vto", 0.7},   {"gamma", 0.5}, {"phi", 0.7},
                                      {"tox", 2e-8},  {"nsub", 1e16}, {"xj", 3e-7},
                                      {"nfs", 1e11},  {"vmax", 1.5e5}, {"theta", 0.05},
                                      {"eta", 0.5},   {"kappa", 0.3}, {"delta", 0.5}};
    auto sameBits = [](Real a, Real b) { return a == b && std::signbit(a) == std::signbit(b); };
    for (int level : {1, 2, 3})
        for (Real first : {Real(0.0), Real(-0.0)})
            for (Real vgs : {Real(2.0), Real(0.3)}) {
                const std::vector<Parm>& model =
                    level == 1 ? kLevel1 : level == 2 ? kLevel2Full : level3;
                DevBench b;
                sGENmodel* m = MosModel(b, level, false, model);
                auto* h = static_cast<sMOSinstance*>(
                    MosInst(b, m, "m1", "d", "g", "0", "b", kGeometry));
                b.Setup();
                const auto* mm = static_cast<const sMOSmodel*>(m);
                auto law = level == 1 ? MOS1drainCurrent
                           : level == 2 ? MOS2drainCurrent
                                        : MOS3drainCurrent;
                const Real vtj = h->temp * 8.617342301212761e-05 * mm->MOSn;
                sMOSdrain o{};
                law(mm, h, vgs, 1.5, first, vtj, &o);
                law(mm, h, vgs, 1.5, -first, vtj, &o);
                const Drain want = Law(level, model, vgs, 1.5, -first);
                const std::string at = "level " + std::to_string(level) + ", " +
                                       (std::signbit(first) ? "-0" : "+0") +
                                       " then the other, vgs " + std::to_string(vgs);
                EXPECT_TRUE(sameBits(want.id, o.cdrain)) << at;
                EXPECT_TRUE(sameBits(want.gm, o.gm)) << at;
                EXPECT_TRUE(sameBits(want.gds, o.gds)) << at;
                EXPECT_TRUE(sameBits(want.gmbs, o.gmbs)) << at;
                EXPECT_TRUE(sameBits(want.von, o.von)) << at;
                EXPECT_TRUE(sameBits(want.vdsat, o.vdsat)) << at;
            }
}

// Deep in reverse bias the load takes a bulk junction's current and conductance as -is and
// gmin without its exponential. A sweep of the drain junction from 0.3 V to 3 V of reverse
// bias crosses the depth where that starts; at every point both equal, to the bit, the full
// expressions is (e^x - 1) and is e^x / vtj + gmin. A saturation current of 1 uA keeps
// is e^x / vtj within the precision of gmin well beyond that depth: the shortcut must not be
// taken there. Levels 1 and 2 (level 3 of the extended build takes its exponentials in double).
TEST(MosBench, DeepReverseJunctionIsTheFullExpressionToTheBit) {
    constexpr Real kKoverQ = 8.617342301212761e-05;  // the load's Boltzmann over charge
    for (int level : {1, 2})
        for (Real is : {Real(1e-14), Real(1e-6)}) {
            const Fixture fx = MosFixture("deep", level, false, With(kLevel1, {{"is", is}}), kGeometry);
            DevBench b;
            fx.build(b);
            b.Setup();
            auto* h = static_cast<sMOSinstance*>(b.ckt->CKThead[TypeOf(level)]->GENinstances);
            int deep = 0, shallow = 0;
            for (int i = 0; i <= 270; i++) {
                const Real vd = 0.3 + 0.01 * i;
                devcheck::Evaluate(b, devcheck::BiasVector(b, fx, At(vd, 0.0, 0.0, 0.0)), kDc);
                const auto* m = static_cast<const sMOSmodel*>(h->GENmodPtr);
                const Real vbd = b.ckt->CKTstates[0][h->GENstate + MOSvbd];
                const Real vtj = h->temp * kKoverQ * m->MOSn;
                const Real x = vbd / vtj, e = std::exp(x);
                (x < -50.0 ? deep : shallow)++;
                const std::string where = "level " + std::to_string(level) + ", is " +
                                          std::to_string(double(is)) + ", vbd " +
                                          std::to_string(double(vbd));
                EXPECT_EQ(is * (e - 1.0), h->cbd) << where;
                EXPECT_EQ(is * e / vtj + b.ckt->CKTgmin, h->gbd) << where;
            }
            EXPECT_GT(deep, 0);
            EXPECT_GT(shallow, 0);
        }
}

// A fine sweep across each region boundary of the charge model, along one direction of the
// (vds, vbs, vgs) space: the three charges never jump by more than their slopes allow, and
// every one of the nine capacitances is the derivative of its charge (a difference quotient
// of the charges on one side of the boundary). At the boundaries where the model's charges
// are smooth (accumulation, the saturation voltage, vds = 0) the capacitances do not jump
// either; where the threshold ends depletion the written charges have a kink: the gate
// capacitance jumps from C K/(K + 2 sqrt(p)) to C (1 - 1/(3 A)), the charges continuous.
// With the bulk forward biased (vbs > 0) the threshold and the bulk-charge factor stay at
// their vbs = 0 values: the depletion charge still meets the inversion charge at the
// threshold, and the source column of the capacitances holds no slope of vth or A there;
// beyond vbs = vth + 1 (no depletion region at the true gate-bulk voltage) the charges still
// pass from accumulation through depletion into inversion without a jump.
TEST(MosCharges, FineSweepAcrossTheRegionBoundaries) {
    const Real C = 1e-14, K = 0.25, phi = 0.7;
    struct Sweep {
        const char* name;
        Real vds, vbs, vgs;  // the start
        Real dds, dbs, dgs;  // the direction (volts per unit of the sweep)
        bool smooth;         // the capacitances are continuous across the boundary
    };
    // The threshold and the bulk-charge factor at vbs <= 0; each sweep starts 20 mV before
    // its boundary.
    auto threshold = [&](Real vbs) { return -1.0 + phi + K * std::sqrt(phi - vbs); };
    auto factor = [&](Real vbs) {
        const Real g = 1.0 / (0.8364 * (phi - vbs) + 1.744);
        return 1.0 + 0.5 * (1.0 - g) * K / std::sqrt(phi - vbs);
    };
    auto vdsat = [&](Real vbs, Real vgs) { return (vgs - threshold(vbs)) / factor(vbs); };
    // With the bulk forward the threshold is that of vbs = 0; accumulation and depletion see
    // the bulk at vbc = uT0 vbs / (uT0 + vbs) (uT0 = vth + 1), and the depletion charge, its
    // gate-bulk voltage stretched by (uT0 + vbs) / uT0, meets the inversion charge there.
    const Real forward = 0.3, beyond = 1.6;
    const Real uT0 = threshold(0.0) + 1.0;
    auto seen = [&](Real vbs) { return vbs > 0.0 ? uT0 * vbs / (uT0 + vbs) : vbs; };
    const Sweep sweeps[] = {
        {"accumulation at vbs 0", 0.5, 0.0, -1.02, 0.0, 0.0, 1.0, true},
        {"accumulation at vbs -1", 0.5, -1.0, -2.02, 0.0, 0.0, 1.0, true},
        {"threshold at vbs 0", 0.5, 0.0, threshold(0.0) - 0.02, 0.0, 0.0, 1.0, false},
        {"threshold at vbs -1", 0.5, -1.0, threshold(-1.0) - 0.02, 0.0, 0.0, 1.0, false},
        {"threshold at vbs 0.3", 0.5, forward, threshold(0.0) - 0.02, 0.0, 0.0, 1.0, false},
        {"threshold at vbs 1.6", 0.5, beyond, threshold(0.0) - 0.02, 0.0, 0.0, 1.0, false},
        // Flat band with the bulk forward: the stretch makes the gate capacitance step from
        // C to C (uT0 + vbs) / uT0 (the charges continuous).
        {"accumulation at vbs 0.3", 0.5, forward, seen(forward) - 1.02, 0.0, 0.0, 1.0, false},
        {"accumulation at vbs 1.6", 0.5, beyond, seen(beyond) - 1.02, 0.0, 0.0, 1.0, false},
        {"saturation along vds", vdsat(0.0, 0.7) - 0.02, 0.0, 0.7, 1.0, 0.0, 0.0, true},
        {"saturation along vgs", 0.7, 0.0, threshold(0.0) + factor(0.0) * 0.7 + 0.02, 0.0, 0.0,
         -1.0, true},
        {"saturation along vds at vbs -1", vdsat(-1.0, 1.2) - 0.02, -1.0, 1.2, 1.0, 0.0, 0.0,
         true},
        {"saturation along vbs", 0.7, -0.3, threshold(-0.32) + factor(-0.32) * 0.7, 0.0, -1.0,
         0.0, true},
    };
    constexpr int kSteps = 4000;
    constexpr Real kStep = 1e-5;  // 40 mV in all
    constexpr Real kH = 1e-6;     // the difference quotients' step
    // The region of the model at a bias: 0 accumulation, 1 depletion, 2 linear, 3 saturation.
    auto region = [&](Real vds, Real vbs, Real vgs) {
        if (vgs - seen(vbs) + 1.0 < 0.0) return 0;
        const Real p = vbs < 0.0 ? phi - vbs : phi, sv = std::sqrt(p);
        const Real vth = -1.0 + phi + K * sv;
        if (vth > vgs) return 1;
        const Real g = 1.0 / (0.8364 * p + 1.744);
        const Real A = std::max<Real>(1.0, 1.0 + 0.5 * (1.0 - g) * K / sv);
        return vds >= std::max<Real>((vgs - vth) / A, 0.0) ? 3 : 2;
    };
    auto eval = [&](Real vds, Real vbs, Real vgs) {
        sYCcharges q;
        YangChatterjeeEvaluate(vds, vbs, vgs, C, K, phi, &q);
        return q;
    };
    // Charge row of a record: 0 gate, 1 bulk, 2 drain; capacitance column: 0 gate, 1 drain,
    // 2 source (each with the bulk held fixed).
    auto charge = [](const sYCcharges& q, int row) { return (&q.qg)[row]; };
    auto cap = [](const sYCcharges& q, int row, int col) { return (&q.cggb)[3 * row + col]; };
    for (const Sweep& w : sweeps) {
        SCOPED_TRACE(w.name);
        int crossings = 0;
        Real vds0 = w.vds, vbs0 = w.vbs, vgs0 = w.vgs;
        sYCcharges prev = eval(vds0, vbs0, vgs0);
        for (int k = 1; k <= kSteps; k++) {
            const Real vds = w.vds + k * kStep * w.dds, vbs = w.vbs + k * kStep * w.dbs,
                       vgs = w.vgs + k * kStep * w.dgs;
            const sYCcharges q = eval(vds, vbs, vgs);
            const int here = region(vds, vbs, vgs);
            const bool boundary = here != region(vds0, vbs0, vgs0);
            crossings += boundary;
            // The slope along the sweep from the capacitances: dq/dvgs = cxg, dq/dvds = cxd
            // and, the source moving opposite to vbs, dq/dvbs = -(cxg + cxd + cxs).
            auto slope = [&](const sYCcharges& c, int row) {
                return cap(c, row, 0) * w.dgs + cap(c, row, 1) * w.dds -
                       (cap(c, row, 0) + cap(c, row, 1) + cap(c, row, 2)) * w.dbs;
            };
            for (int row = 0; row < 3; row++) {
                const Real most = std::max(std::fabs(slope(prev, row)), std::fabs(slope(q, row)));
                // Within the larger end slope times the step (1e-6 C of slack for the
                // curvature over one step, and across a kink the step of the slope, as the
                // slope just past flat band exceeds both ends'): a jump of the charge (1e-15
                // to 1e-17 C here) is many times that.
                const Real kink = w.smooth ? 0.0 : std::fabs(slope(prev, row) - slope(q, row));
                EXPECT_LE(std::fabs(charge(q, row) - charge(prev, row)),
                          (most + kink) * kStep + 1e-6 * C * kStep)
                    << "charge " << row << " at step " << k;
            }
            if (w.smooth) {
                for (int c = 0; c < 9; c++)
                    EXPECT_NEAR((&prev.cggb)[c], (&q.cggb)[c], 1e-3 * C)
                        << "capacitance " << c << " at step " << k;
            } else if (boundary && region(vds0, vbs0, vgs0) == 0) {
                // The stretched depletion capacitance where the step landed.
                const Real st = (uT0 + vbs) / uT0;
                EXPECT_NEAR(prev.cggb, C, 1e-3 * C);
                EXPECT_NEAR(q.cggb,
                            st * C / std::sqrt(1.0 + 4.0 * st * (vgs - seen(vbs) + 1.0) / (K * K)),
                            1e-3 * C);
            } else if (boundary) {
                const Real p = vbs < 0.0 ? phi - vbs : phi, sv = std::sqrt(p);
                const Real g = 1.0 / (0.8364 * p + 1.744);
                const Real A = 1.0 + 0.5 * (1.0 - g) * K / sv;
                // s C / sqrt(1 + 4 s u / K^2) with the stretch s (1 when vbs <= 0, where this
                // is C K / (K + 2 sqrt(p))).
                const Real vth = -1.0 + phi + K * sv;
                const Real st = vbs > 0.0 ? (vth + 1.0 + vbs) / (vth + 1.0) : 1.0;
                EXPECT_NEAR(prev.cggb,
                            st * C / std::sqrt(1.0 + 4.0 * st * (vgs0 - seen(vbs) + 1.0) / (K * K)),
                            1e-3 * C);
                EXPECT_NEAR(q.cggb, C * (1.0 - 1.0 / (3.0 * A)), 1e-3 * C);
            }
            // The capacitances as central difference quotients of the charges, where the
            // quotient's points lie in the region of the bias. Moving the source moves vbs,
            // whose slope changes at vbs = 0 (p stays phi above it): there the quotient is
            // taken one-sided, towards vbs < 0, the side whose slope the capacitances carry.
            for (int col = 0; col < 3; col++) {
                const Real dg = col == 0, dd = col == 1, ds = col == 2;
                auto at = [&](Real t) {
                    return std::pair(eval(vds + t * (dd - ds), vbs - t * ds, vgs + t * (dg - ds)),
                                     region(vds + t * (dd - ds), vbs - t * ds, vgs + t * (dg - ds)));
                };
                const bool oneSided = ds != 0.0 && vbs >= 0.0;
                const auto [a, ra] = at(kH);
                const auto [b, rb] = oneSided ? at(2.0 * kH) : at(-kH);
                if (ra != here || rb != here) continue;
                for (int row = 0; row < 3; row++) {
                    const Real fd = oneSided
                                        ? (-3.0 * charge(q, row) + 4.0 * charge(a, row) -
                                           charge(b, row)) / (2.0 * kH)
                                        : (charge(a, row) - charge(b, row)) / (2.0 * kH);
                    // Rounding of the quotient is 1e-16 |q| / h and its truncation error
                    // h^2 times the third derivative: both far below 1e-6 C.
                    EXPECT_NEAR(cap(q, row, col), fd, 1e-6 * C)
                        << "row " << row << " column " << col << " at step " << k;
                }
            }
            prev = q;
            vds0 = vds;
            vbs0 = vbs;
            vgs0 = vgs;
        }
        EXPECT_EQ(1, crossings);
    }
}

// With the bulk forward, over random biases, bodies and surface potentials (fixed seed): the
// charges do not jump at the threshold, and the nine capacitances are the charges' difference
// quotients (central, both points in the region of the bias). MOSGATE_SEED draws others.
TEST(MosCharges, ForwardBulkChargesAreContinuousAndTheirCapacitancesTheirSlopes) {
    const char* env = std::getenv("MOSGATE_SEED");
    std::mt19937_64 rng(env ? std::strtoull(env, nullptr, 10) : 20270103u);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const Real C = 1e-14, h = 1e-6;
    auto eval = [&](Real vds, Real vbs, Real vgs, Real K, Real phi) {
        sYCcharges q;
        YangChatterjeeEvaluate(vds, vbs, vgs, C, K, phi, &q);
        return q;
    };
    for (int n = 0; n < 400; n++) {
        const Real K = 0.05 + 1.2 * unit(rng), phi = 0.4 + 0.6 * unit(rng);
        const Real vth = -1.0 + phi + K * std::sqrt(phi);
        // Up to three times vth + 1, where the true gate-bulk voltage leaves no depletion
        // region beyond vbs = vth + 1; the bulk that accumulation and depletion see is vbc.
        const Real uT0 = vth + 1.0, vbs = 3.0 * uT0 * unit(rng);
        const Real flat = uT0 * vbs / (uT0 + vbs) - 1.0;
        const Real vds = 2.0 * unit(rng);
        SCOPED_TRACE(::testing::Message() << "case " << n << " K " << K << " phi " << phi
                                          << " vbs " << vbs << " vds " << vds);
        // Either side of the threshold, of flat band and of the true gate-bulk voltage's flat
        // band: the charges differ by no more than their slopes allow over the 2e-9 V between
        // the points (the jumps this catches were 5e-3 C at the threshold and up to
        // C (vbs - uT0) at the true flat band beyond uT0).
        for (const Real edge : {vth, flat, vbs - 1.0}) {
            const sYCcharges below = eval(vds, vbs, edge - 1e-9, K, phi),
                             above = eval(vds, vbs, edge + 1e-9, K, phi);
            const Real steep = std::max({std::fabs(below.cggb), std::fabs(above.cggb), C});
            for (int row = 0; row < 3; row++)
                EXPECT_NEAR((&below.qg)[row], (&above.qg)[row], 3e-9 * steep)
                    << "charge " << row << " at vgs " << edge;
        }
        // A bias in accumulation, depletion or inversion; each column's quotient moves one
        // terminal.
        const Real vgs = flat - 0.5 + (vth + 1.0 - flat) * unit(rng);
        const Real far = 4.0 * h;
        // Nor across the threshold, flat band or vbs = 0 (where vth starts to move with vbs).
        if (std::fabs(vgs - vth) < far || std::fabs(vgs - flat) < far || vbs < far) continue;
        const sYCcharges q = eval(vds, vbs, vgs, K, phi);
        for (int col = 0; col < 3; col++) {
            const Real dg = col == 0, dd = col == 1, ds = col == 2;
            auto at = [&](Real t) {
                return eval(vds + t * (dd - ds), vbs - t * ds, vgs + t * (dg - ds), K, phi);
            };
            const sYCcharges a = at(h), b = at(-h);
            // A quotient across the saturation voltage, where the capacitances kink, is none.
            if (std::fabs(a.cggb - b.cggb) > 1e-3 * C) continue;
            for (int row = 0; row < 3; row++)
                // Rounding of the quotient is 1e-16 |q| / h and its truncation error h^2 times
                // the third derivative: both far below 1e-6 C.
                EXPECT_NEAR((&q.cggb)[3 * row + col], ((&a.qg)[row] - (&b.qg)[row]) / (2.0 * h),
                            1e-6 * C)
                    << "row " << row << " column " << col;
        }
    }
}

// A device of the drain step's tests, gate on its source and bulk on its source or on its
// drain: the drain node's charge in vds, and its saturation edge.
struct TiedDrainDevice {
    Real C, K, phi, cx;
    bool bulkOnDrain;
    // The drain's node moves the drain, and the bulk where it is there; the slope is the
    // charge's derivative along that move, from the terminal capacitances.
    Real Charge(Real v, Real* slope) const {
        sYCcharges q;
        YangChatterjeeEvaluate(v, bulkOnDrain ? v : Real(0.0), 0.0, C, K, phi, &q);
        if (slope) *slope = bulkOnDrain ? -(q.cdgb + q.cdsb + q.cbgb + q.cbsb) + cx : q.cddb + cx;
        return (bulkOnDrain ? q.qd + q.qb : q.qd) + cx * v;
    }
    // The saturation edge, by bisection: the drain charge is 0 from there on.
    Real Edge() const {
        Real lo = 0.0, hi = 2.0;
        for (int k = 0; k < 200; k++) {
            const Real mid = 0.5 * (lo + hi);
            sYCcharges q;
            YangChatterjeeEvaluate(mid, bulkOnDrain ? mid : Real(0.0), 0.0, C, K, phi, &q);
            (q.qd < 0.0 ? lo : hi) = mid;
        }
        return hi;
    }
};

// A device whose gate is on its source and whose bulk is on its source or on its drain is a
// two-terminal charge in vds: the drain's node holds the drain charge, and with the bulk on
// the drain (vbs = vds) the bulk charge as well, with the overlap and junction capacitance cx
// between the nodes. Where the tangent at the last iterate puts the proposed vds nearer the
// saturation edge, the step goes to the vds whose charge (the charge function itself,
// evaluated) is the tangent's value there: over both wirings, random bodies, surface
// potentials, capacitances and targets up to 1e-12 of the distance from the edge (fixed seed;
// MOSTIED_SEED draws others). A proposal at the last iterate is left as it is.
TEST(MosCharges, ATwoTerminalDevicesDrainStepReachesTheChargeItsTangentBalanced) {
    const char* env = std::getenv("MOSTIED_SEED");
    std::mt19937_64 rng(env ? std::strtoull(env, nullptr, 10) : 20270103u);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const Real C = 1e-14;
    for (const bool bulkOnDrain : {false, true}) {
        SCOPED_TRACE(bulkOnDrain ? "bulk on the drain" : "bulk on the source");
        int stepped = 0, beyondStepped = 0;
        for (int n = 0; n < 400; n++) {
            // A threshold below 0 (inversion at vgs = 0): K sqrt(phi) < 1 - phi.
            const Real phi = 0.4 + 0.5 * unit(rng);
            const Real K = (1.0 - phi) / std::sqrt(phi) * (0.02 + 0.96 * unit(rng));
            const Real cx = unit(rng) < 0.5 ? Real(0.0) : C * std::pow(10.0, -4.0 + 4.0 * unit(rng));
            const TiedDrainDevice device{C, K, phi, cx, bulkOnDrain};
            auto charge = [&](Real v, Real* slope) { return device.Charge(v, slope); };
            const Real edge = device.Edge();
            const Real old = edge * unit(rng);
            Real slope;
            const Real q0 = charge(old, &slope), qEdge = charge(edge, nullptr);
            // A quarter of the targets lie beyond the edge's charge (by up to a tenth of the
            // distance): beyond the edge the node's charge is the edge's plus cx times the
            // distance, and with cx = 0 every vds there carries the edge's charge.
            const bool beyond = unit(rng) < 0.25;
            const Real f = beyond ? 1.0 + 0.1 * std::pow(10.0, -8.0 * unit(rng))
                                  : 1.0 - std::pow(10.0, -12.0 * unit(rng));
            const Real target = q0 + f * (qEdge - q0);
            const Real proposed = old + (target - q0) / slope;
            SCOPED_TRACE(::testing::Message() << "case " << n << " K " << K << " phi " << phi
                                              << " cx " << cx << " old " << old << " f " << f);
            sYCbulkTerms cache;
            EXPECT_EQ(YCtiedDrainStep(old, old, 0.0, 0.0, C, K, phi, cx, 0.0, bulkOnDrain, &cache), old);
            const Real v = YCtiedDrainStep(old, proposed, 0.0, 0.0, C, K, phi, cx, 0.0, bulkOnDrain, &cache);
            if (v == proposed) continue;
            stepped++;
            beyondStepped += beyond;
            EXPECT_GT(v, old);
            // With nothing else on the node, a target beyond goes to the edge, which the
            // bisection finds where the charge's terms, of C vgst, cancel to their rounding,
            // 1e-16 C vgst = C vgst e^2, so e = 1e-8 from it.
            if (beyond && cx == 0.0) {
                EXPECT_NEAR(v, edge, 1e-7 * edge);
                continue;
            }
            // At most at the edge for a target inside.
            if (!beyond) {
                EXPECT_LE(v, edge * (1.0 + 1e-7));
            }
            // The charge's rounding: about 1e-16 of C vgst in its terms, vgst below 1.
            EXPECT_NEAR(charge(v, nullptr), target, 1e-14 * C) << "v " << v;
        }
        EXPECT_GT(stepped, 200);
        EXPECT_GT(beyondStepped, 30);
    }
}

// The same two-terminal device where the device's own currents on the drain's node (its
// junction and channel, cg = their conductance over the integration formula's first
// coefficient) join the charge: from a last iterate beyond the edge, where the charge is flat,
// with the proposal inside, and from one inside whose tangent's charge lies beyond the edge's.
// The step goes where the charge function itself plus cg vds equals what the linear solve
// balanced, the charge's tangent at the last iterate plus cg vds, at the proposal; from beyond
// the edge it stays between the edge and the proposal. Over both wirings, random bodies,
// capacitances, conductances from 1e-14 to 1e-2 of the oxide's and iterates up to a tenth of
// the distance beyond the edge (fixed seed; MOSTIED_SEED draws others).
TEST(MosCharges, ADrainStepAtTheChargeEdgeBalancesTheChargeWithTheDevicesCurrents) {
    const char* env = std::getenv("MOSTIED_SEED");
    std::mt19937_64 rng(env ? std::strtoull(env, nullptr, 10) : 20270105u);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const Real C = 1e-14;
    for (const bool bulkOnDrain : {false, true}) {
        SCOPED_TRACE(bulkOnDrain ? "bulk on the drain" : "bulk on the source");
        int fromBeyond = 0, fromInside = 0;
        for (int n = 0; n < 400; n++) {
            const Real phi = 0.4 + 0.5 * unit(rng);
            const Real K = (1.0 - phi) / std::sqrt(phi) * (0.02 + 0.96 * unit(rng));
            const Real cx = unit(rng) < 0.5 ? Real(0.0) : C * std::pow(10.0, -4.0 + 4.0 * unit(rng));
            const Real cg = C * std::pow(10.0, -14.0 + 12.0 * unit(rng));
            const TiedDrainDevice device{C, K, phi, cx, bulkOnDrain};
            auto charge = [&](Real v, Real* slope) { return device.Charge(v, slope); };
            const Real edge = device.Edge();
            const bool beyond = unit(rng) < 0.5;
            Real old, proposed;
            if (beyond) {
                old = edge * (1.0 + 0.1 * std::pow(10.0, -8.0 * unit(rng)));
                proposed = edge * unit(rng);
            } else {
                // A proposal toward the edge by more than half the distance: Newton's tangent
                // of the charge, whose tangent's charge then lies beyond the edge's.
                old = edge * unit(rng);
                proposed = old + (edge - old) * (0.5 + 0.5 * unit(rng));
            }
            Real slope;
            const Real q0 = charge(old, &slope);
            const Real balanced = q0 + slope * (proposed - old) + cg * proposed;
            SCOPED_TRACE(::testing::Message() << "case " << n << " K " << K << " phi " << phi
                                              << " cx " << cx << " cg " << cg << " old " << old
                                              << " proposed " << proposed);
            sYCbulkTerms cache;
            const Real v = YCtiedDrainStep(old, proposed, 0.0, 0.0, C, K, phi, cx, cg, bulkOnDrain,
                                           &cache);
            if (v == proposed) continue;
            (beyond ? fromBeyond : fromInside)++;
            if (beyond) {
                EXPECT_GE(v, proposed);
                EXPECT_LE(v, edge * (1.0 + 1e-7));
            }
            // The charge's rounding, some 1e-16 of C vgst in its terms (vgst below 1); cg vds
            // is balanced exactly.
            EXPECT_NEAR(charge(v, nullptr) + cg * v, balanced, 1e-14 * C) << "v " << v;
        }
        EXPECT_GT(fromBeyond, 150);
        EXPECT_GT(fromInside, 30);
    }
}

// The same step for a device whose bulk is on its drain and whose gate is on a node of its
// own, the gate moving between the last iterate and the proposal: the drain's node carries the
// drain and bulk charges, whose tangent in vds and vgs at the last iterate the linear solve
// balanced. Where the step moves the proposal, it goes to the vds whose charge at the
// proposal's vgs (the charge function itself, evaluated) is that tangent's value there: over
// random bodies, gates from the threshold to 0.6 V above it, capacitances, gate moves of up
// to a fifth of the gate's overdrive and targets up to 1e-12 of the distance from the edge
// (fixed seed; MOSTIED_SEED draws others). A proposal at the last iterate is left as it is.
TEST(MosCharges, ADrainStepWithTheGateOnItsOwnNodeReachesTheChargeItsTangentBalanced) {
    const char* env = std::getenv("MOSTIED_SEED");
    std::mt19937_64 rng(env ? std::strtoull(env, nullptr, 10) : 20270104u);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const Real C = 1e-14;
    int stepped = 0;
    for (int n = 0; n < 400; n++) {
        const Real phi = 0.4 + 0.5 * unit(rng);
        const Real K = 1.5 * unit(rng);
        const Real vth = -1.0 + phi + K * std::sqrt(phi);
        const Real cx = unit(rng) < 0.5 ? Real(0.0) : C * std::pow(10.0, -4.0 + 4.0 * unit(rng));
        const Real vgsOld = vth + 0.01 + 0.6 * unit(rng);
        const Real vgsNew = vgsOld + (vgsOld - vth) * 0.2 * (2.0 * unit(rng) - 1.0);
        // The drain's node moves the drain and the bulk; the slopes are the charge's
        // derivatives along that move and along the gate, from the terminal capacitances.
        auto charge = [&](Real v, Real vg, Real* slope, Real* gateSlope) {
            sYCcharges q;
            YangChatterjeeEvaluate(v, v, vg, C, K, phi, &q);
            if (slope) *slope = -(q.cdgb + q.cdsb + q.cbgb + q.cbsb) + cx;
            if (gateSlope) *gateSlope = q.cdgb + q.cbgb;
            return q.qd + q.qb + cx * v;
        };
        // The saturation edge at the proposal's gate: the drain charge is 0 from there on.
        auto edgeAt = [&](Real vg) {
            Real lo = 0.0, hi = 2.0;
            for (int k = 0; k < 200; k++) {
                const Real mid = 0.5 * (lo + hi);
                sYCcharges q;
                YangChatterjeeEvaluate(mid, mid, vg, C, K, phi, &q);
                (q.qd < 0.0 ? lo : hi) = mid;
            }
            return hi;
        };
        const Real edge = edgeAt(vgsNew), edgeOld = edgeAt(vgsOld);
        const Real old = edgeOld * unit(rng);
        Real slope, gateSlope;
        const Real q0 = charge(old, vgsOld, &slope, &gateSlope);
        // A target between the charge at the last iterate moved along the gate and the
        // charge at the edge, both at the proposal's gate.
        const Real qGate = q0 + gateSlope * (vgsNew - vgsOld);
        const Real qEdge = charge(edge, vgsNew, nullptr, nullptr);
        const Real f = 1.0 - std::pow(10.0, -12.0 * unit(rng));
        const Real target = qGate + f * (qEdge - qGate);
        const Real proposed = old + (target - qGate) / slope;
        SCOPED_TRACE(::testing::Message() << "case " << n << " K " << K << " phi " << phi
                                          << " cx " << cx << " old " << old << " vgs "
                                          << vgsOld << " -> " << vgsNew << " f " << f);
        sYCbulkTerms cache;
        EXPECT_EQ(YCtiedDrainStep(old, old, vgsOld, vgsOld, C, K, phi, cx, 0.0, true, &cache), old);
        const Real v = YCtiedDrainStep(old, proposed, vgsOld, vgsNew, C, K, phi, cx, 0.0, true, &cache);
        if (v == proposed) continue;
        stepped++;
        EXPECT_GT(v, std::min(old, proposed) * (1.0 - 1e-12));
        EXPECT_LE(v, edge * (1.0 + 1e-7));
        // The tangent's value at the proposal, of which the charge function is the truth:
        // its terms are of C (vgs - vth) below 1 V, rounded to some 1e-16 of that.
        EXPECT_NEAR(charge(v, vgsNew, nullptr, nullptr), target, 1e-14 * C) << "v " << v;
    }
    EXPECT_GT(stepped, 150);
}

// Each row of the small-signal capacitance matrix that the AC load stamps sums to zero, and in
// accumulation the gate row holds the oxide capacitance.
TEST(MosCharges, AcCapacitanceRowsSumToZero) {
    for (const Bias& bias : {At(2.0, 2.0, 0.0, 0.0), At(0.2, 2.0, 0.0, 0.0), At(-1.0, 2.0, 0.0, 0.0),
                             At(1.0, -2.0, 0.0, 0.0)}) {
        DevBench b;
        const Fixture fx = MosFixture("ac", 1, false, kLevel1, kGeometry);
        fx.build(b);
        b.Setup();
        // The operating point first, as the core does before an AC analysis.
        const std::vector<Real> x = devcheck::BiasVector(b, fx, bias);
        devcheck::Evaluate(b, x, kDc);
        devcheck::Evaluate(b, x, MODEDCOP | INITSMSIG);
        b.ckt->CKTomega = 1.0;
        b.AcLoad();
        const int nodes[4] = {b.Node("d"), b.Node("g"), b.Node("s"), b.Node("b")};
        for (int r : nodes) {
            Real sum = 0.0, scale = 0.0;
            for (int c : nodes) {
                sum += b.Mi(r, c);
                scale = std::max(scale, std::fabs(b.Mi(r, c)));
            }
            EXPECT_NEAR(sum, 0.0, 1e-9 * scale);
        }
        if (bias[1].second < 0.0) {
            const auto* h = static_cast<const sMOSinstance*>(b.ckt->CKThead[DEV_MOS1]->GENinstances);
            EXPECT_NEAR(b.Mi(nodes[1], nodes[1]), h->coxWL + h->cgsoW + h->cgdoW + h->cgboL,
                        1e-9 * h->coxWL);
        }
    }
}

// With nlev 3 the channel noise in saturation is the thermal noise of (2/3) beta scaled by
// |vgst gdsnoi| (the linear-region factor is 1 there), whatever region an earlier load left.
TEST(MosNoise, NlevThreeChannelNoiseInSaturation) {
    for (int level : {1, 2, 3}) {
        DevBench b;
        const Fixture fx = MosFixture("noise", level, false,
                                      {{"vto", 0.7}, {"kp", 60e-6}, {"tox", 2e-8}, {"gdsnoi", 1.5}},
                                      kGeometry);
        fx.build(b);
        uIFvalue nlev{};
        nlev.iValue = 3;
        sGENmodel* model = b.ckt->CKThead[TypeOf(level)];
        ASSERT_EQ(OK, DEVices[TypeOf(level)]->mParam(DevBench::Id(TypeOf(level), "nlev", true),
                                                     &nlev, model));
        b.Setup();
        devcheck::Evaluate(b, devcheck::BiasVector(b, fx, At(2.0, 0.0, 0.0, 0.0)), kDc);  // cut-off
        devcheck::Evaluate(b, devcheck::BiasVector(b, fx, At(3.0, 2.0, 0.0, 0.0)), kDc);
        const auto* h = static_cast<const sMOSinstance*>(model->GENinstances);
        const std::vector<Real> roots = devcheck::NoiseRoots(b, TypeOf(level), 7, "d", 1e3);
        const Real base = NevalThermNoise(b.ckt, b.Node("d"), b.Node("s"), 2.0 / 3.0 * h->beta, h->temp);
        EXPECT_NEAR(double(roots[4] * roots[4]), double(1.5 * (2.0 - 0.7) * base), 1e-9 * double(base))
            << "level " << level;
    }
}

TEST(MosBadInput, MessagesNameTheCard) {
    auto run = [](int level, const std::vector<Parm>& model, const std::vector<Parm>& inst) {
        return RunError([&] {
            DevBench b;
            sGENmodel* m = MosModel(b, level, false, model);
            MosInst(b, m, "m1", "d", "g", "0", "0", inst);
            b.Setup();
        });
    };
    EXPECT_NE(std::string::npos, run(1, {{"ld", 1e-6}}, {{"l", 2e-6}, {"w", 1e-5}})
                                     .find("M1: effective channel length less than zero"));
    EXPECT_NE(std::string::npos, run(2, {{"wd", 6e-6}}, {{"l", 2e-6}, {"w", 1e-5}})
                                     .find("M1: effective channel width less than zero"));
    EXPECT_NE(std::string::npos, run(2, {{"nsub", 1e9}}, kGeometry).find("Nsub < Ni"));
    EXPECT_NE(std::string::npos, run(3, {{"nsub", 1e9}}, kGeometry).find("Nsub < Ni"));
    EXPECT_EQ("(no error)", run(1, {{"nsub", 1e9}, {"tox", 2e-8}}, kGeometry));
    EXPECT_NE(std::string::npos, run(1, {{"tox", -1e-8}}, kGeometry).find("tox"));
}

TEST(MosBadInput, LevelOneNsubBelowNiWarnsAndMZeroRemovesTheDevice) {
    LogCapture log;
    {
        DevBench b;
        sGENmodel* m = MosModel(b, 1, false, {{"nsub", 1e9}, {"tox", 2e-8}});
        MosInst(b, m, "m1", "d", "g", "0", "0", With(kGeometry, {{"m", 0.0}}));
        MosInst(b, m, "m2", "d", "g", "0", "0", kGeometry);
        b.Setup();
        EXPECT_EQ(MOSnumStates, b.numStates);
    }
    const std::string text = log.Text();
    EXPECT_NE(std::string::npos, text.find("nm: Nsub < Ni"));
    EXPECT_NE(std::string::npos, text.find("M1: Setting m to zero removes the MOSFET from the circuit"));
}

TEST(MosParams, IcVectorAndRefusedKeywords) {
    DevBench b;
    sGENmodel* m = MosModel(b, 3, false, {});
    auto* h = static_cast<sMOSinstance*>(MosInst(b, m, "m1", "d", "g", "0", "0", {}));
    EXPECT_EQ(OK, DevBench::SetVec(h, "ic", {1.0, 2.0}));
    EXPECT_EQ(1.0, h->icvds);
    EXPECT_EQ(2.0, h->icvgs);
    EXPECT_FALSE(h->MOSgiven & MOS_ICVBS_GIVEN);
    // Four values set nothing; setup refuses the card.
    EXPECT_EQ(OK, DevBench::SetVec(h, "ic", {5.0, 6.0, 7.0, 8.0}));
    EXPECT_EQ(1.0, h->icvds);
    EXPECT_FALSE(h->MOSgiven & MOS_ICVBS_GIVEN);
    EXPECT_NE(std::string::npos,
              RunError([&] { b.Setup(); }).find("M1: ic takes at most three values (vds, vgs, vbs)"));
    for (const char* k : {"xd", "alpha", "input_delta"})
        EXPECT_NE(OK, DevBench::SetModel(m, k, 1.0)) << k;
    EXPECT_EQ(OK, DevBench::SetModel(m, "kappa", 0.4));
}

}  // namespace
}  // namespace SPICE_NS
