// The bipolar transistor on the device test bench, and its laws checked against closed forms
// evaluated here.
#include "deckrun.h"
#include "devcheck.h"
#include "spice/dev/bjt/bjtdefs.h"
#include "spice/dev/devsup/devext.h"

#include <cmath>
#include <functional>
#include <utility>

namespace SPICE_NS {
namespace {

using devcheck::Bias;
using devcheck::Fixture;

constexpr long kDc = MODEDCOP | INITFLOAT;
constexpr Real kVt = 8.617342301212761e-05 * 300.15;

using devcheck::Parm;

sGENinstance* Transistor(DevBench& b, sGENmodel* m, const char* name,
                         std::initializer_list<const char*> nodes) {
    sGENinstance* inst = CKTcrtElt(b.ckt, m, strdup(name));
    int t = 1;
    for (const char* node : nodes) {
        const int n = b.Node(node);
        for (sCKTnode* k = b.ckt->CKTnodes; k; k = k->next)
            if (k->number == n) CKTbindNode(inst, t, k, nullptr);
        t++;
    }
    return inst;
}

sGENmodel* BjtModel(DevBench& b, const std::vector<Parm>& parms, bool pnp = false) {
    sGENmodel* m = b.Model(DEV_BJT, pnp ? "qp" : "qn");
    uIFvalue flag{};
    flag.iValue = 1;
    EXPECT_EQ(OK, BJTinfo.mParam(DevBench::Id(DEV_BJT, pnp ? "pnp" : "npn", true), &flag, m));
    for (const Parm& p : parms)
        EXPECT_EQ(OK, DevBench::SetModel(m, p.keyword, p.value)) << p.keyword;
    return m;
}

// Internal nodes between their terminals: C' and Ci near C, B' near B, E' near E.
void BjtInternals(DevBench& b, std::vector<Real>& x) {
    for (sGENmodel* m = b.ckt->CKThead[DEV_BJT]; m; m = m->GENnextModel)
        for (sGENinstance* gi = m->GENinstances; gi; gi = gi->GENnextInstance) {
            auto* q = static_cast<sBJTinstance*>(gi);
            const Real vc = x[size_t(q->col())], vb = x[size_t(q->base())],
                       ve = x[size_t(q->emit())];
            if (q->colPrime() != q->col()) x[size_t(q->colPrime())] = vc - 0.01 * (vc - ve);
            if (q->colInt() != q->colPrime())
                x[size_t(q->colInt())] = x[size_t(q->colPrime())] - 0.03 * (vc - vb);
            if (q->basePrime() != q->base()) x[size_t(q->basePrime())] = vb - 0.002 * (vb - ve);
            if (q->emitPrime() != q->emit()) x[size_t(q->emitPrime())] = ve + 0.001 * (vb - ve);
        }
}

Fixture BjtFixture(const char* label, const std::vector<Parm>& model,
                   const std::vector<Parm>& inst = {}, int copies = 1, bool pnp = false,
                   const char* emitter = "e") {
    const std::vector<Parm> mp(model), ip(inst);
    return {label,
            [mp, ip, copies, pnp, emitter](DevBench& b) {
                sGENmodel* m = BjtModel(b, mp, pnp);
                for (int k = 0; k < copies; k++) {
                    sGENinstance* q = Transistor(b, m, ("q" + std::to_string(k)).c_str(),
                                                 {"c", "b", emitter, "s"});
                    for (const Parm& p : ip) EXPECT_EQ(OK, DevBench::Set(q, p.keyword, p.value));
                }
            },
            BjtInternals};
}

// Terminal voltages against a reference of 0.2 V (no terminal on ground, for the KCL check).
Bias At(Real vbe, Real vce, Real vse = -1.0) {
    return {{"e", 0.2}, {"b", 0.2 + vbe}, {"c", 0.2 + vce}, {"s", 0.2 + vse}};
}

struct BenchCase {
    Fixture fixture;
    std::vector<std::pair<Real, Real>> points;  // (vbe, vce)
};

const std::vector<std::pair<Real, Real>> kPoints = {
    {0.3, 3.0}, {0.65, 2.0}, {0.75, 0.1}, {0.8, 0.2}, {-0.5, 1.0}, {0.2, -0.4}};

std::vector<BenchCase> BenchCases() {
    return {
        {BjtFixture("plain", {{"is", 1e-15}, {"bf", 80.0}, {"cje", 1e-12}, {"cjc", 5e-13},
                              {"tf", 2e-10}, {"tr", 5e-9}}),
         kPoints},
        {BjtFixture("early, knee, leakage, resistances",
                    {{"is", 1e-16}, {"bf", 150.0}, {"vaf", 50.0}, {"var", 10.0}, {"ikf", 2e-3},
                     {"ikr", 1e-3}, {"ise", 1e-14}, {"isc", 1e-13}, {"rb", 100.0}, {"rbm", 100.0},
                     {"re", 2.0}, {"rc", 10.0}, {"cje", 1e-12}, {"cjc", 5e-13}, {"xcjc", 0.6},
                     {"tf", 3e-10}, {"xtf", 2.0}, {"vtf", 3.0}, {"itf", 0.01}}),
         kPoints},
        {BjtFixture("knee exponent", {{"is", 1e-15}, {"ikf", 1e-3}, {"nk", 0.7}, {"vaf", 40.0}}),
         kPoints},
        {BjtFixture("breakdown and avalanche",
                    {{"is", 1e-15}, {"bvbe", 5.0}, {"ibvbe", 1e-6}, {"bvcbo", 20.0},
                     {"nbvcbo", 4.0}, {"cjc", 1e-12}}),
         {{0.65, 8.0}, {0.7, 15.0}, {-4.9, 1.0}, {-5.2, 2.0}, {0.6, 25.0}}},
        {BjtFixture("substrate diode and split capacitance",
                    {{"is", 1e-15}, {"iss", 1e-15}, {"cjs", 1e-12}, {"mjs", 0.4},
                     {"xcjs", 0.4}, {"rc", 5.0}}),
         {{0.7, 1.0, }, {0.65, 3.0}}},
        {BjtFixture("substrate at the outer collector, xcjc2",
                    {{"is", 1e-15}, {"iss", 1e-14}, {"cjs", 1e-12}, {"extsub", 2.0},
                     {"rc", 5.0}, {"cjc", 1e-12}, {"xcjc2", 0.3}}),
         {{0.7, 1.0}, {0.65, 3.0}}},
        {BjtFixture("substrate pnp",
                    {{"is", 1e-15}, {"p_is", 1e-16}, {"p_bf", 20.0}, {"p_vaf", 30.0},
                     {"p_ikf", 1e-3}, {"p_isc", 1e-15}, {"rb", 50.0}, {"rbm", 50.0},
                     {"rc", 5.0}, {"cjs", 1e-12}}),
         kPoints},
        {BjtFixture("quasi-saturation",
                    {{"is", 1e-15}, {"rco", 200.0}, {"qco", 1e-11}, {"gamma", 1e-9},
                     {"vo", 2.0}, {"rc", 2.0}, {"cjc", 1e-12}}),
         {{0.7, 0.3}, {0.72, 2.0}, {0.6, 5.0}}},
    };
}

TEST(BjtBench, StampsAreTheDerivativesOfTheCurrentsAndCharges) {
    for (const BenchCase& c : BenchCases())
        for (auto [vbe, vce] : c.points) {
            const std::string where = c.fixture.label + " at vbe " + std::to_string(double(vbe)) +
                                      " vce " + std::to_string(double(vce));
            DevBench b;
            c.fixture.build(b);
            b.Setup();
            const std::vector<Real> x = devcheck::BiasVector(b, c.fixture, At(vbe, vce));
            devcheck::CheckJacobian(b, x, kDc, 1e-5, where + " (dc)");
            devcheck::CheckKcl(b, x, kDc, where + " (dc)");
            devcheck::PrepareTransient(
                b, devcheck::BiasVector(b, c.fixture, At(vbe - 0.03, vce - 0.1)), 1e-9);
            devcheck::CheckJacobian(b, x, MODETRAN | INITFLOAT, 1e-5, where + " (tran)");
            devcheck::CheckKcl(b, x, MODETRAN | INITFLOAT, where + " (tran)");
        }
}

// The AC load stamps the slopes of the DC currents and charges, at three temperatures. With
// avalanche multiplication the transient load multiplies the base-collector charge current
// too (the collector current it multiplies already holds it), so there the charges are not
// the AC capacitances and only the conductances are compared.
// A load that finds everything as the load before it left it (the bias, the step, the
// integration formula) adds the stamps it added then, to the bit, as a load that computes them
// afresh does; after a change of the step the load computes them anew.
TEST(BjtBench, ALoadAtTheStateOfTheLastStampsWhatAFreshLoadStamps) {
    for (const BenchCase& bc : BenchCases())
        for (const auto& [vbe, vce] : bc.points)
            for (const long mode : {kDc, MODETRAN | INITFLOAT})
                for (const Real step : {Real(0.0), Real(2e-9)}) {
                    if (step != 0.0 && !(mode & MODETRAN)) continue;
                    auto stamps = [&](bool loadedBefore) {
                        DevBench b;
                        bc.fixture.build(b);
                        b.Setup();
                        const std::vector<Real> x =
                            devcheck::BiasVector(b, bc.fixture, At(vbe, vce));
                        if (mode & MODETRAN) devcheck::PrepareTransient(b, x, 1e-9);
                        // Setting the area to its value makes the load forget what it kept.
                        if (loadedBefore)
                            devcheck::Evaluate(b, x, mode);
                        else
                            DevBench::Set(b.ckt->CKThead[DEV_BJT]->GENinstances, "area", 1.0);
                        if (step != 0.0) b.Step(step, 1, 1, MODETRAN);
                        const devcheck::Eval e = devcheck::Evaluate(b, x, mode);
                        return std::make_pair(e.G, e.rhs);
                    };
                    EXPECT_TRUE(stamps(false) == stamps(true))
                        << bc.fixture.label << " at vbe " << double(vbe) << ", vce "
                        << double(vce) << (mode & MODETRAN ? " (tran" : " (dc")
                        << (step != 0.0 ? ", new step)" : ")");
                }
}

// A load whose base-collector voltage is that of the load before, to the bit, while the
// base-emitter voltage moved (the emitter side alone shifted), stamps what a load that never
// saw the earlier voltages stamps. The earlier load is a dc one (which keeps no charges) or a
// transient one, and the step's history lies at other voltages, so that a charge kept from
// the wrong voltage or the wrong load would show.
TEST(BjtBench, ALoadAtTheLastCollectorVoltageStampsWhatAFreshLoadStamps) {
    for (const BenchCase& bc : BenchCases())
        for (const auto& [vbe, vce] : bc.points)
            for (const long before : {kDc, MODETRAN | INITFLOAT})
                for (const long mode : {kDc, MODETRAN | INITFLOAT}) {
                    auto stamps = [&](bool loadedBefore) {
                        DevBench b;
                        bc.fixture.build(b);
                        b.Setup();
                        const std::vector<Real> x = devcheck::BiasVector(b, bc.fixture, At(vbe, vce));
                        std::vector<Real> moved = x;
                        const auto* q =
                            static_cast<const sBJTinstance*>(b.ckt->CKThead[DEV_BJT]->GENinstances);
                        moved[size_t(q->emit())] -= 0.02;
                        if (q->emitPrime() != q->emit()) moved[size_t(q->emitPrime())] -= 0.02;
                        devcheck::PrepareTransient(
                            b, devcheck::BiasVector(b, bc.fixture, At(vbe - 0.03, vce - 0.1)), 1e-9);
                        if (loadedBefore)
                            devcheck::Evaluate(b, x, before);
                        else
                            DevBench::Set(b.ckt->CKThead[DEV_BJT]->GENinstances, "area", 1.0);
                        const devcheck::Eval e = devcheck::Evaluate(b, moved, mode);
                        return std::make_pair(e.G, e.rhs);
                    };
                    EXPECT_TRUE(stamps(false) == stamps(true))
                        << bc.fixture.label << " at vbe " << double(vbe) << ", vce "
                        << double(vce) << (before & MODETRAN ? ", after tran" : ", after dc")
                        << (mode & MODETRAN ? " (tran)" : " (dc)");
                }
}

// A load whose node voltages moved by rounding alone (a few ulp of the intrinsic base) holds
// the junctions at their last voltages and stamps, to the bit, what the last load stamped; a
// move beyond rounding (a nanovolt) reaches the stamps. Both in dc and in a transient, for
// every part a transistor may have.
TEST(BjtBench, ALoadWithinRoundingOfTheLastStampsTheLastStamps) {
    for (const BenchCase& bc : BenchCases())
        for (const long mode : {kDc, MODETRAN | INITFLOAT}) {
            DevBench b;
            bc.fixture.build(b);
            b.Setup();
            const auto [vbe, vce] = bc.points.front();
            const std::vector<Real> x = devcheck::BiasVector(b, bc.fixture, At(vbe, vce));
            if (mode & MODETRAN) devcheck::PrepareTransient(b, x, 1e-9);
            const devcheck::Eval last = devcheck::Evaluate(b, x, mode);
            const auto* q =
                static_cast<const sBJTinstance*>(b.ckt->CKThead[DEV_BJT]->GENinstances);
            std::vector<Real> nudged = x;
            Real& vbp = nudged[size_t(q->basePrime())];
            vbp = std::nextafter(std::nextafter(vbp, Real(10.0)), Real(10.0));
            const devcheck::Eval held = devcheck::Evaluate(b, nudged, mode);
            const std::string where = bc.fixture.label + (mode & MODETRAN ? " (tran)" : " (dc)");
            EXPECT_EQ(1, held.loads) << where;
            EXPECT_TRUE(held.G == last.G && held.rhs == last.rhs) << where;
            std::vector<Real> moved = x;
            moved[size_t(q->basePrime())] += 1e-9;
            const devcheck::Eval away = devcheck::Evaluate(b, moved, mode);
            EXPECT_FALSE(away.G == last.G && away.rhs == last.rhs) << where;
        }
}

// With the emitter on ground the load leaves out the stamps of the emitter's own row and
// column (they would reach the matrix's sink for ground); every other stamp is, to the bit,
// that of the same transistor with its emitter on a node at 0 V. The node numbers of the
// grounded bench are those of the other without the emitter's.
TEST(BjtBench, AGroundedEmitterStampsWhatAnEmitterAtZeroVoltsStamps) {
    const std::vector<std::vector<Parm>> cards = {
        {{"is", 1e-15}, {"bf", 80.0}, {"cje", 1e-12}, {"cjc", 5e-13}, {"tf", 2e-10}},
        {{"is", 1e-16}, {"bf", 150.0}, {"vaf", 50.0}, {"ikf", 2e-3}, {"ise", 1e-14},
         {"rb", 100.0}, {"re", 2.0}, {"rc", 10.0}, {"cje", 1e-12}, {"cjc", 5e-13},
         {"xcjc", 0.6}, {"tf", 3e-10}},
    };
    for (const std::vector<Parm>& card : cards)
        for (const auto& [vbe, vce] : kPoints)
            for (const long mode : {kDc, MODETRAN | INITFLOAT}) {
                auto evaluate = [&](const char* emitter, int* emitterNode) {
                    const Fixture fx = BjtFixture("emitter", card, {}, 1, false, emitter);
                    DevBench b;
                    fx.build(b);
                    b.Setup();
                    *emitterNode = b.FindNode("e");
                    const Bias bias = {{"e", 0.0}, {"b", vbe}, {"c", vce}, {"s", -1.0}};
                    const std::vector<Real> x = devcheck::BiasVector(b, fx, bias);
                    if (mode & MODETRAN) devcheck::PrepareTransient(b, x, 1e-9);
                    return devcheck::Evaluate(b, x, mode);
                };
                int e = 0, none = 0;
                const devcheck::Eval node = evaluate("e", &e), ground = evaluate("0", &none);
                ASSERT_GT(e, 0);
                ASSERT_EQ(ground.rhs.size() + 1, node.rhs.size());
                auto at = [e](size_t i) { return i < size_t(e) ? i : i + 1; };
                bool same = true;
                for (size_t i = 1; i < ground.rhs.size(); i++) {
                    same = same && SameBits(ground.rhs[i], node.rhs[at(i)]);
                    for (size_t j = 1; j < ground.rhs.size(); j++)
                        same = same && SameBits(ground.G[i][j], node.G[at(i)][at(j)]);
                }
                EXPECT_TRUE(same) << (card.size() > 5 ? "resistances" : "plain") << " at vbe "
                                  << double(vbe) << ", vce " << double(vce)
                                  << (mode & MODETRAN ? " (tran)" : " (dc)");
            }
}

TEST(BjtBench, SmallSignalIsTheSlopeOfTheDcLoad) {
    for (const BenchCase& c : BenchCases())
        for (auto [vbe, vce] : c.points)
            devcheck::CheckAcAtTemperatures(c.fixture, At(vbe, vce),
                                            c.fixture.label + " at vbe " + std::to_string(double(vbe)) +
                                                " vce " + std::to_string(double(vce)),
                                            1e-5, 0.0, c.fixture.label.find("avalanche") == std::string::npos);
}

// A load keeps what it derives from the junction voltages for the next load at the same
// voltages, and the constants it derives from the parameters for every later load; a change
// of the temperature, of a model or instance parameter (with or without a temperature pass) or
// of the conductance ceiling between two loads at the same bias must still reach the second
// load.
// It then stamps what a bench that never loaded before the change stamps, to the bit: the
// same operations on the same numbers.
TEST(BjtBench, ChangesBetweenLoadsAtTheSameBiasReachTheStamps) {
    struct Change {
        const char* what;
        std::function<void(DevBench&)> apply;
    };
    auto model = [](DevBench& b) { return b.ckt->CKThead[DEV_BJT]; };
    const std::vector<Change> changes = {
        {"model bf", [&](DevBench& b) { DevBench::SetModel(model(b), "bf", 40.0); b.Temp(); }},
        {"model cje", [&](DevBench& b) { DevBench::SetModel(model(b), "cje", 3e-12); b.Temp(); }},
        {"instance area",
         [&](DevBench& b) { DevBench::Set(model(b)->GENinstances, "area", 2.0); b.Temp(); }},
        // The values the load scales by the area must follow a change that no temperature
        // pass follows.
        {"instance area, no temperature pass",
         [&](DevBench& b) { DevBench::Set(model(b)->GENinstances, "area", 2.0); }},
        {"temperature", [](DevBench& b) { b.ckt->CKTtemp = 350.0; b.Temp(); }},
        // Below the base-emitter conductance at 0.78 V (about 0.4 S), so the ceiling acts.
        {"conductance ceiling", [](DevBench& b) { b.ckt->CKTgmax = 1e-2; }},
        // The instance loads without the parts it lacks until a parameter gives it one: the
        // load after that must form the voltages and values of the part as a fresh one does.
        {"model cjs (a substrate junction)",
         [&](DevBench& b) { DevBench::SetModel(model(b), "cjs", 1e-12); b.Temp(); }},
        {"model bvcbo (avalanche)",
         [&](DevBench& b) { DevBench::SetModel(model(b), "bvcbo", 3.0); b.Temp(); }},
        {"model ise (a leakage junction)",
         [&](DevBench& b) { DevBench::SetModel(model(b), "ise", 1e-14); b.Temp(); }},
    };
    const Fixture fx = BjtFixture("kept", {{"is", 1e-15}, {"bf", 80.0}, {"ikf", 1e-2},
                                           {"cje", 1e-12}, {"cjc", 5e-13}, {"tf", 2e-10},
                                           {"tr", 5e-9}, {"rb", 20.0}});
    for (const Change& c : changes)
        for (const long mode : {kDc, MODETRAN | INITFLOAT}) {
            auto stamps = [&](bool loadedBefore) {
                DevBench b;
                fx.build(b);
                b.Setup();
                const std::vector<Real> x = devcheck::BiasVector(b, fx, At(0.78, 2.0));
                if (loadedBefore) devcheck::Evaluate(b, x, kDc);
                c.apply(b);
                if (mode & MODETRAN) devcheck::PrepareTransient(b, x, 1e-9);
                const devcheck::Eval e = devcheck::Evaluate(b, x, mode);
                return std::make_pair(e.G, e.rhs);
            };
            const auto fresh = stamps(false), changed = stamps(true);
            EXPECT_TRUE(fresh == changed) << c.what << (mode & MODETRAN ? " (tran)" : " (dc)");
        }
}

// Both junctions reverse-biased: the base current and the base capacitance grow with the
// temperature.
TEST(BjtBench, SaturationCurrentAndCapacitanceGrowWithTemperature) {
    devcheck::CheckTemperatureDirection(
        BjtFixture("junctions", {{"is", 1e-15}, {"bf", 80.0}, {"cje", 1e-12}, {"cjc", 5e-13},
                                 {"ise", 1e-14}, {"isc", 1e-14}}),
        At(-1.0, 1.0), "b", "bipolar");
}

TEST(BjtBench, LateralDeviceStampsAndKcl) {
    Fixture lateral = BjtFixture("lateral", {{"is", 1e-15}, {"iss", 1e-15}, {"cjs", 1e-12},
                                             {"subs", -1.0}, {"rb", 20.0}, {"rbm", 20.0}});
    // subs is an integer parameter: set it through its own value kind.
    lateral.build = [](DevBench& b) {
        sGENmodel* m = BjtModel(b, {{"is", 1e-15}, {"iss", 1e-15}, {"cjs", 1e-12}, {"rb", 20.0},
                                    {"rbm", 20.0}});
        uIFvalue v{};
        v.iValue = -1;
        ASSERT_EQ(OK, BJTinfo.mParam(DevBench::Id(DEV_BJT, "subs", true), &v, m));
        Transistor(b, m, "q0", {"c", "b", "e", "s"});
    };
    for (auto [vbe, vce] : kPoints) {
        DevBench b;
        lateral.build(b);
        b.Setup();
        const std::vector<Real> x = devcheck::BiasVector(b, lateral, At(vbe, vce, 0.5));
        devcheck::CheckJacobian(b, x, kDc, 1e-5, "lateral");
        devcheck::CheckKcl(b, x, kDc, "lateral");
    }
}

TEST(BjtBench, SubstratePnpWithItsOwnEmitterNode) {
    Fixture fx = BjtFixture("pnp node", {});
    fx.build = [](DevBench& b) {
        sGENmodel* m = BjtModel(b, {{"is", 1e-15}, {"p_bf", 30.0}, {"p_is", 1e-16},
                                    {"rb", 100.0}, {"rbm", 100.0}});
        uIFvalue v{};
        v.iValue = 1;
        ASSERT_EQ(OK, BJTinfo.mParam(DevBench::Id(DEV_BJT, "p_renode", true), &v, m));
        Transistor(b, m, "q0", {"c", "b", "e", "s"});
    };
    fx.internal = [](DevBench& b, std::vector<Real>& x) {
        BjtInternals(b, x);
        auto* q = static_cast<sBJTinstance*>(b.ckt->CKThead[DEV_BJT]->GENinstances);
        ASSERT_NE(nullptr, q->BJTpnp);
        ASSERT_NE(q->base(), q->BJTpnp->emitInt);
        x[size_t(q->BJTpnp->emitInt)] = x[size_t(q->base())] - 0.001;
    };
    for (auto [vbe, vce] : kPoints) {
        DevBench b;
        fx.build(b);
        b.Setup();
        EXPECT_EQ(29, b.numStates);
        const std::vector<Real> x = devcheck::BiasVector(b, fx, At(vbe, vce));
        devcheck::CheckJacobian(b, x, kDc, 1e-5, "pnp node");
        devcheck::CheckKcl(b, x, kDc, "pnp node");
        // The base current of the output functions is the current of the stamps (it includes
        // the PNP emitter current through its resistance; the substrate current, read from
        // the same resistance, needs the internal node solved).
        const devcheck::Eval e = devcheck::Evaluate(b, x, kDc);
        for (int i = 0; i < int(x.size()); i++) b.rhs[size_t(i)] = x[size_t(i)];
        sGENinstance* q = b.ckt->CKThead[DEV_BJT]->GENinstances;
        const Real fb = e.f[size_t(b.Node("b"))];
        EXPECT_NEAR(double(fb), double(BJT_ib(b.ckt, q)), 1e-9 * std::fabs(double(fb)) + 1e-15);
    }
}

TEST(BjtBench, PnpMirrorsNpn) {
    const std::vector<Parm> parms = {{"is", 1e-15}, {"vaf", 40.0}, {"ikf", 1e-2}, {"ise", 1e-14},
                                     {"rb", 50.0}, {"rbm", 50.0}, {"iss", 1e-15},
                                     {"cjs", 1e-12}, {"bvcbo", 30.0}};
    const std::vector<std::string> nodes = {"c", "b", "e", "s"};
    for (auto [vbe, vce] : kPoints)
        devcheck::CheckMirror(BjtFixture("npn", parms), BjtFixture("pnp", parms, {}, 1, true),
                              At(vbe, vce), nodes, kDc);
}

TEST(BjtBench, MultiplicityTwoIsTwoInParallelAndThreadsAgree) {
    const std::vector<Parm> parms = {{"is", 1e-15}, {"vaf", 40.0}, {"rb", 50.0}, {"rbm", 50.0},
                                     {"rc", 5.0}, {"re", 1.0}, {"iss", 1e-15}, {"cjs", 1e-12},
                                     {"rco", 100.0}, {"qco", 1e-12}};
    const std::vector<std::string> nodes = {"c", "b", "e", "s"};
    const Fixture twice = devcheck::WithoutGmin(BjtFixture("m=2", parms, {{"m", 2.0}}));
    const Fixture parallel = devcheck::WithoutGmin(BjtFixture("two", parms, {}, 2));
    for (auto [vbe, vce] : kPoints)
        devcheck::CheckMultiplicity(twice, parallel, At(vbe, vce), nodes, kDc);

    Fixture many{"thirty transistors",
                 [parms](DevBench& b) {
                     sGENmodel* m = BjtModel(b, parms);
                     for (int i = 0; i < 30; i++)
                         Transistor(b, m, ("q" + std::to_string(i)).c_str(),
                                    {("n" + std::to_string(i % 5)).c_str(),
                                     ("n" + std::to_string((i + 1) % 5)).c_str(),
                                     ("n" + std::to_string((i + 3) % 5)).c_str(), "s"});
                 },
                 BjtInternals};
    Bias bias = {{"s", -1.0}};
    for (int i = 0; i < 5; i++) bias.push_back({"n" + std::to_string(i), 0.17 * i});
    devcheck::CheckThreads(many, bias, kDc);
}

// Terminal currents into c, b, e of one npn at (vbe, vce), emitter at 0 V, gmin off.
std::vector<Real> Currents(const std::vector<Parm>& parms, Real vbe, Real vce) {
    const Fixture fx = devcheck::WithoutGmin(BjtFixture("law", parms));
    return devcheck::CurrentsAt(fx, {{"b", vbe}, {"c", vce}, {"e", 0.0}, {"s", 0.0}},
                                {"c", "b"}, kDc);
}

TEST(BjtLaws, GummelPlotBetaAndEarlySlope) {
    const Real is = 1e-16, bf = 120.0, ikf = 5e-3, vaf = 60.0;
    for (Real vbe : {0.5, 0.6, 0.7, 0.8, 0.85}) {
        // vce = vbe: vbc = 0, so q1 = 1 and qb is the knee's alone.
        const std::vector<Real> i = Currents({{"is", is}, {"bf", bf}, {"ikf", ikf}, {"vaf", vaf}},
                                             vbe, vbe);
        const Real cbe = is * (std::exp(vbe / kVt) - 1.0);
        const Real qb = (1.0 + std::sqrt(1.0 + 4.0 * cbe / ikf)) / 2.0;
        EXPECT_NEAR(1.0, i[0] / (cbe / qb), 1e-9) << vbe;
        EXPECT_NEAR(1.0, i[1] / (cbe / bf), 1e-9) << vbe;
        if (vbe <= 0.6) {
            EXPECT_NEAR(bf, i[0] / i[1], 0.01 * bf) << "low injection at " << vbe;
        }
    }
    // The output slope: Ic = Is e^(vbe/vt) (1 - vbc/vaf), so dIc/dVce = Ic(vbc = 0)/vaf.
    const std::vector<Real> lo = Currents({{"is", is}, {"vaf", vaf}}, 0.65, 2.0);
    const std::vector<Real> hi = Currents({{"is", is}, {"vaf", vaf}}, 0.65, 4.0);
    const Real ic0 = is * (std::exp(0.65 / kVt) - 1.0);
    EXPECT_NEAR(ic0 / vaf, (hi[0] - lo[0]) / 2.0, 1e-6 * ic0 / vaf);
}

TEST(BjtLaws, AvalancheFactorAtHalfTheBreakdownVoltage) {
    // Vcb = bvcbo/2: the collector current is multiplied by 1/(1 - 0.5^nbvcbo), the extra
    // current leaving through the base.
    const std::vector<Parm> plain = {{"is", 1e-15}, {"bf", 100.0}};
    std::vector<Parm> aval = plain;
    aval.push_back({"bvcbo", 40.0});
    aval.push_back({"nbvcbo", 5.0});
    const Real vbe = 0.68, vce = vbe + 20.0;
    const std::vector<Real> a = Currents(plain, vbe, vce), b = Currents(aval, vbe, vce);
    const Real Mf = 1.0 / (1.0 - std::pow(0.5, 5.0));
    EXPECT_NEAR(Mf, b[0] / a[0], 1e-9);
    EXPECT_NEAR(a[1] - (Mf - 1.0) * a[0], b[1], 1e-9 * std::fabs(a[0]));
}

TEST(BjtLaws, BreakdownCurrentAtBvbe) {
    const std::vector<Real> i = Currents({{"is", 1e-15}, {"bvbe", 5.0}, {"ibvbe", 1e-6}}, -5.0, 0.0);
    // At vbe = -bvbe the base carries -ibvbe plus the reverse junction currents.
    EXPECT_NEAR(-1e-6, i[1], 1e-12);
}

TEST(BjtLaws, EpiCurrentFollowsTheQuasiSaturationLaw) {
    // The collector current through the epi region from C (= C' without rc) to Ci at a table
    // of (vbc, vbcx): I = N/D with K = sqrt(1 + gamma e^(v/vt)).
    const Real gamma = 1e-9, rco = 150.0, vo = 3.0;
    const struct {
        Real vb, vci, vc;
    } points[] = {{0.75, 0.2, 0.25}, {0.75, 0.1, 0.6}, {0.7, 0.5, 2.0}, {0.8, 0.05, 0.1},
                  {0.7, 0.3, 0.2}};
    for (const auto& p : points) {
        Fixture fx = BjtFixture("epi", {{"is", 1e-15}, {"rco", rco}, {"gamma", gamma}, {"vo", vo}});
        fx.build = [inner = fx.build](DevBench& b) {
            b.ckt->CKTgmin = 0.0;
            inner(b);
        };
        const Real vci = p.vci;
        fx.internal = [vci](DevBench& b, std::vector<Real>& x) {
            auto* q = static_cast<sBJTinstance*>(b.ckt->CKThead[DEV_BJT]->GENinstances);
            x[size_t(q->colInt())] = vci;
        };
        const std::vector<Real> i = devcheck::CurrentsAt(
            fx, {{"b", p.vb}, {"c", p.vc}, {"e", 0.0}, {"s", 0.0}}, {"c"}, kDc);
        const Real vbc = p.vb - p.vci, vbcx = p.vb - p.vc;
        const Real KI = std::sqrt(1.0 + gamma * std::exp(vbc / kVt));
        const Real KX = std::sqrt(1.0 + gamma * std::exp(vbcx / kVt));
        const Real N = (vbc - vbcx) / kVt + KI - KX - std::log((KI + 1.0) / (KX + 1.0));
        const Real D = rco * (1.0 + std::fabs(vbc - vbcx) / vo) / kVt;
        EXPECT_NEAR(1.0, i[0] / (N / D), 1e-6) << "vb " << p.vb << " vci " << p.vci << " vc " << p.vc;
    }
}

TEST(BjtModel, SetupDefaultsNodesAndFactors) {
    DevBench b;
    sGENmodel* gm = BjtModel(b, {{"is", 1e-15}, {"ise", 2.0}, {"isc", 0.5}, {"rc", 1.0},
                                 {"rco", 10.0}, {"rb", 5.0}, {"re", 1.0}});
    uIFvalue v{};
    v.iValue = 7;
    ASSERT_EQ(OK, BJTinfo.mParam(DevBench::Id(DEV_BJT, "extsub", true), &v, gm));
    auto* q = static_cast<sBJTinstance*>(Transistor(b, gm, "q1", {"c", "b", "e", "s"}));
    EXPECT_EQ(E_BADPARM, DevBench::SetVec(q, "ic", {0.1, 0.2, 0.3}));
    EXPECT_EQ(OK, DevBench::SetVec(q, "ic", {0.6, 2.0}));
    b.Setup();
    auto* m = static_cast<sBJTmodel*>(gm);
    EXPECT_EQ(2, m->BJTextsub);
    EXPECT_DOUBLE_EQ(2e-15, double(m->BJTise));
    EXPECT_DOUBLE_EQ(0.5, double(m->BJTisc));
    EXPECT_DOUBLE_EQ(1e-15, double(m->BJTibc));
    EXPECT_DOUBLE_EQ(0.6, double(q->BJTicvbe));
    EXPECT_DOUBLE_EQ(2.0, double(q->BJTicvce));
    // Four internal nodes, in the order collector, quasi, base, emitter.
    const int c = b.Node("c"), bn = b.Node("b"), e = b.Node("e");
    EXPECT_NE(c, q->colPrime());
    EXPECT_EQ(q->colPrime() + 1, q->colInt());
    EXPECT_EQ(q->colInt() + 1, q->basePrime());
    EXPECT_EQ(q->basePrime() + 1, q->emitPrime());
    EXPECT_NE(bn, q->basePrime());
    EXPECT_NE(e, q->emitPrime());
    EXPECT_EQ(27, b.numStates);
}

TEST(BjtModel, TemperatureKeywords) {
    DevBench b;
    sGENmodel* gm = BjtModel(b, {{"t_abs", 50.0}, {"t_rel_local", 10.0}});
    sGENmodel* gm2 = b.Model(DEV_BJT, "q2");
    DevBench::SetModel(gm2, "t_rel_gobal", 10.0);
    auto* q1 = static_cast<sBJTinstance*>(Transistor(b, gm, "q1", {"c", "b", "e"}));
    auto* q2 = static_cast<sBJTinstance*>(Transistor(b, gm2, "q2", {"c", "b", "e"}));
    b.Setup();
    EXPECT_NEAR(333.15, double(q1->BJTtemp), 1e-9);
    EXPECT_NEAR(310.15, double(q2->BJTtemp), 1e-9);
}

TEST(BjtModel, BadValuesStopTheRunOrAreMendedWithAWarning) {
    const struct {
        std::vector<Parm> model;
        std::vector<Parm> inst;
        const char* message;  // empty: runs on
    } cases[] = {
        {{{"bf", 0.0}}, {}, "BJT qn: BF must be positive definate.\n"},
        {{{"br", -1.0}}, {}, "BJT qn: BR must be positive definate.\n"},
        {{{"nf", 0.0}}, {}, "BJT qn: emission coefficients nf, nr, ne, nc and ns must be positive"},
        {{{"is", -1e-15}}, {}, "BJT qn: saturation currents is=-1e-15, ibe=-1e-15, ibc=-1e-15 "
                                "must be positive"},
        {{{"is", 0.0}}, {}, "BJT qn: saturation currents is=0, ibe=0, ibc=0 must be positive"},
        {{}, {{"area", 0.0}}, "Q1: area=0 must be positive"},
        {{{"vje", 0.0}, {"cje", 1e-12}}, {},
         "BJT qn: junction potentials vje=0, vjc=0.75, vjs=0.75 must be positive"},
        {{{"vaf", -5.0}}, {}, ""},
        {{{"rb", 10.0}, {"rbm", 100.0}}, {}, ""},
        {{{"fc", 1.0}, {"cje", 1e-12}}, {}, ""},
    };
    for (const auto& c : cases) {
        DevBench b;
        sGENmodel* m = BjtModel(b, c.model);
        sGENinstance* q = Transistor(b, m, "q1", {"c", "b", "e"});
        for (const Parm& p : c.inst) DevBench::Set(q, p.keyword, p.value);
        const std::string text = RunError([&] { b.Setup(); });
        if (*c.message) {
            EXPECT_EQ(c.message, text);
            continue;
        }
        EXPECT_EQ("(no error)", text);
        const Fixture none{"", nullptr, nullptr};
        for (Real vbe : {0.0, 0.7, 2.0}) {
            const std::vector<Real> x =
                devcheck::BiasVector(b, none, {{"b", vbe}, {"c", 1.0}, {"e", 0.0}});
            EXPECT_TRUE(devcheck::AllFinite(devcheck::Evaluate(b, x, kDc)));
            EXPECT_TRUE(devcheck::AllFinite(devcheck::Evaluate(b, x, MODETRAN | INITFLOAT)));
        }
    }
}

// The zero-bias junction capacitances over temperature: the junction potential falls as the
// temperature rises, so the capacitances rise. The values are the reference simulator's for
// this card, printed to seven digits (hence the tolerance of 1e-6 relative).
TEST(BjtModel, JunctionCapacitancesRiseWithTemperature) {
    const struct {
        Real celsius;
        double cj;  // F
    } cases[] = {{-40.0, 7.502422e-12}, {27.0, 8e-12}, {125.0, 8.771525e-12}};
    double previous = 0.0;
    for (const auto& c : cases) {
        DevBench b;
        b.ckt->CKTtemp = c.celsius + 273.15;
        sGENmodel* m = BjtModel(b, {{"cje", 8e-12}, {"vje", 0.75}, {"mje", 0.35},
                                    {"cjc", 8e-12}, {"vjc", 0.75}, {"mjc", 0.35},
                                    {"tnom", 27.0}});
        auto* q = static_cast<sBJTinstance*>(Transistor(b, m, "q1", {"c", "b", "e"}));
        b.Setup();
        EXPECT_NEAR(c.cj, double(q->BJTtCJE), 1e-6 * c.cj) << c.celsius;
        EXPECT_NEAR(c.cj, double(q->BJTtCJC), 1e-6 * c.cj) << c.celsius;
        EXPECT_GT(double(q->BJTtCJE), previous) << c.celsius;
        previous = double(q->BJTtCJE);
    }
}

TEST(BjtServices, NeedAChackAndSubstrateCurrentQuestion) {
    for (const char* yes : {".ac dec 10 1 1g", ".noise v(out) v1 dec 10 1 1meg"})
        EXPECT_EQ(1, NeedAChack(yes)) << yes;
    for (const char* no : {".tran 1n 1u", ".op", ".dc v1 0 1 0.1", ".tf v(out) v1", ".no"})
        EXPECT_EQ(0, NeedAChack(no)) << no;

    DevBench b;
    sGENmodel* plain = BjtModel(b, {});
    sGENmodel* sub = b.Model(DEV_BJT, "qs");
    DevBench::SetModel(sub, "cjs", 1e-12);
    sGENinstance* q1 = Transistor(b, plain, "q1", {"c", "b", "e"});
    sGENinstance* q2 = Transistor(b, sub, "q2", {"c", "b", "e"});
    sGENinstance* q3 = Transistor(b, sub, "q3", {"c", "b", "e"});
    DevBench::Set(q3, "m", 0.0);
    sGENinstance* q4 = Transistor(b, plain, "q4", {"c", "b", "e"});
    DevBench::SetFlag(q4, "off");
    b.Setup();
    EXPECT_FALSE(PossibleBJTsubstrateCurrent(q1));
    EXPECT_TRUE(PossibleBJTsubstrateCurrent(q2));
    EXPECT_FALSE(PossibleBJTsubstrateCurrent(q3));
    EXPECT_TRUE(PossibleBJTsubstrateCurrent(nullptr));
    EXPECT_TRUE(BJTclearOffDirective(b.ckt));
    EXPECT_FALSE(BJTclearOffDirective(b.ckt));
}

}  // namespace
}  // namespace SPICE_NS

namespace SPICE_NS {
namespace {

TEST(BjtModel, ExcessPhaseInATransientAndPnpOnALateralModel) {
    // A negative ptf is cleared with a warning in a transient analysis and kept otherwise.
    for (const char* cmd : {".tran 1n 1u", ".ac dec 10 1 1g"}) {
        DevBench b;
        std::string text = cmd;
        b.ckt->CKTanalysisCmd = text.data();
        sGENmodel* gm = BjtModel(b, {{"ptf", -10.0}, {"tf", 1e-9}});
        Transistor(b, gm, "q1", {"c", "b", "e"});
        LogCapture log;
        b.Setup();
        const bool tran = text[1] == 't';
        EXPECT_DOUBLE_EQ(tran ? 0.0 : -10.0, double(static_cast<sBJTmodel*>(gm)->BJTptf)) << cmd;
        EXPECT_EQ(tran, log.Text().find("PTF(excess phase)=-10 Negative values aren't allowed") !=
                            std::string::npos)
            << log.Text();
        b.ckt->CKTanalysisCmd = nullptr;
    }
    // p_... keywords on a lateral model: a warning, and the device runs without the PNP.
    DevBench b;
    sGENmodel* gm = BjtModel(b, {{"p_bf", 50.0}});
    uIFvalue v{};
    v.iValue = 1;
    ASSERT_EQ(OK, BJTinfo.mParam(DevBench::Id(DEV_BJT, "lnpn", true), &v, gm));
    auto* q = static_cast<sBJTinstance*>(Transistor(b, gm, "q1", {"c", "b", "e"}));
    LogCapture log;
    b.Setup();
    EXPECT_NE(std::string::npos, log.Text().find("are only supported for vertical devices"));
    EXPECT_EQ(nullptr, q->BJTpnp);
    EXPECT_EQ(27, b.numStates);
}

// A collector (a base for the lateral device) held only by the substrate charges of two
// transistors, one substrate swung by a sine into forward bias for twenty periods, the other
// grounded, 1e9 ohms to a bias that keeps the node near 0.34 V in magnitude (its tolerance
// 3.4e-4 V then lies far above the error of interpolating to the measured time, 1e-6 V, which
// a node near 0 V would not have): each accepted step's history
// holds the substrate charges the iteration balanced, not those of its last load, so the node
// ends where a run a thousand times tighter puts it, within one tolerance (0.16 here; with the
// history a step behind by C dv each case ended 9.5 tolerances off).
TEST(BjtCharge, ANodeHeldOnlyBySubstrateChargesKeepsItOverManyPeriods) {
    const struct {
        const char* name;
        const char* circuit;
    } kCases[] = {
        {"vertical npn", "v1 s 0 sin(-0.5 0.6 100meg)\nq1 f 0 0 s qn\nq2 f 0 0 0 qn\n"
                         "vb vb 0 -1\n.model qn npn cjs=1p mjs=0.5\n"},
        {"split to both collector nodes",
         "v1 s 0 sin(-0.5 0.6 100meg)\nq1 f 0 0 s qn\nq2 f 0 0 0 qn\nvb vb 0 -1\n"
         ".model qn npn cjs=1p mjs=0.5 xcjs=0.4 rc=10\n"},
        {"lateral", "v1 s 0 sin(0.5 0.6 100meg)\nq1 0 f 0 s qn\nq2 0 f 0 0 qn\nvb vb 0 1\n"
                    ".model qn npn subs=-1 cjs=1p mjs=0.5\n"},
        {"vertical pnp", "v1 s 0 sin(0.5 0.6 100meg)\nq1 f 0 0 s qp\nq2 f 0 0 0 qp\n"
                         "vb vb 0 1\n.model qp pnp cjs=1p mjs=0.5\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ExpectHeldNodeAsTight(std::string(c.circuit) + "rf f vb 1e9\n", "199.999n", "200n");
    }
}

}  // namespace
}  // namespace SPICE_NS
