// The HiSIM-HV load on the device bench: its stamps against differences of its currents and
// Kirchhoff's law in DC and in a transient step, over accumulation, depletion, weak and
// strong inversion, drift-limited and self-heating bias, both orientations, for the series,
// gate and body resistance options and the p-channel device.
#include "devcheck.h"

#include "spice/dev/hisimhv/hsmhvdefs.h"
#include "spice/shared/log/spiceerror.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace SPICE_NS {
namespace {

using devcheck::Bias;
using devcheck::Fixture;
using devcheck::Parm;
using devcheck::With;

// The family's descriptor in the device table for the test's length (it is not registered
// yet); the operations it does not have keep the table's defaults.
class Descriptor {
public:
    Descriptor() {
        DEVregister();
        saved_ = DEVices[DEV_HISIMHV];
        info_ = HSMHVinfo;
        void** mine = reinterpret_cast<void**>(&info_);
        (void)mine;
        if (!info_.trunc) info_.trunc = saved_->trunc;
        if (!info_.getic) info_.getic = saved_->getic;
        if (!info_.convTest) info_.convTest = saved_->convTest;
        if (!info_.noise) info_.noise = saved_->noise;
        if (!info_.findBr) info_.findBr = saved_->findBr;
        if (!info_.accept) info_.accept = saved_->accept;
        if (!info_.energy) info_.energy = saved_->energy;
        DEVices[DEV_HISIMHV] = &info_;
    }
    ~Descriptor() { DEVices[DEV_HISIMHV] = saved_; }

private:
    sDeviceInfo info_{};
    sDeviceInfo* saved_ = nullptr;
};

// An LDMOS-like card.
const std::vector<Parm> kCard = {
    {"lmax", 1e-3}, {"wmax", 1e-3}, {"tox", 3e-8}, {"nsubc", 1e17}, {"lp", 1e-7},
    {"nsubp", 2e17}, {"sc1", 2}, {"sc2", 0.5}, {"pgd1", 0.01}, {"clm1", 0.3}, {"rd", 0.02},
    {"rs", 0.002}, {"rd23", 0.1}, {"rd20", 2}, {"rd24", 0.01}, {"rd25", 1}, {"rd21", 0.8},
    {"rd22", -0.1}, {"rdvg11", 0.3}, {"rdvg12", 10}, {"rdvb", 0.02}, {"js0sw", 1e-11},
    {"cjsw", 1e-10}, {"cisb", 1e-3}, {"cvb", 0.01}};

Fixture Ldmos(const std::string& label, bool pmos, std::vector<Parm> model,
              std::vector<Parm> inst, bool heated = false) {
    Fixture fx;
    fx.label = label;
    fx.build = [=](DevBench& b) {
        sGENmodel* m = b.Model(DEV_HISIMHV, "ldmos");
        uIFvalue flag{};
        flag.iValue = 1;
        EXPECT_EQ(OK, HSMHVinfo.mParam(pmos ? 2 : 1, &flag, m));
        std::vector<Parm> all = kCard;
        all.insert(all.end(), model.begin(), model.end());
        for (const Parm& p : all) {
            const int id = DevBench::Id(DEV_HISIMHV, p.keyword, true);
            uIFvalue v{};
            if (id < 92) v.iValue = int(p.value);
            else v.rValue = p.value;
            EXPECT_EQ(OK, HSMHVinfo.mParam(id, &v, m)) << p.keyword;
        }
        sGENinstance* h = heated ? b.InstOn(m, "m1", {"d", "g", "s", "b", "t"})
                                 : b.InstOn(m, "m1", {"d", "g", "s", "b"});
        std::vector<Parm> ip = {{"l", 2e-6}, {"w", 10e-6}, {"ad", 2e-11}, {"pd", 3e-5},
                                {"as", 1e-11}, {"ps", 3e-5}};
        ip.insert(ip.end(), inst.begin(), inst.end());
        for (const Parm& p : ip) {
            const int id = DevBench::Id(DEV_HISIMHV, p.keyword);
            uIFvalue v{};
            if (id == HV_COSELFHEAT || id == HV_COSUBNODE || id == HV_CORBNET || id == HV_CORG)
                v.iValue = int(p.value);
            else
                v.rValue = p.value;
            EXPECT_EQ(OK, HSMHVinfo.param(id, &v, h)) << p.keyword;
        }
    };
    fx.internal = [](DevBench& b, std::vector<Real>& x) {
        for (sGENmodel* m = b.ckt->CKThead[DEV_HISIMHV]; m; m = m->GENnextModel)
            for (sGENinstance* gi = m->GENinstances; gi; gi = gi->GENnextInstance) {
                auto* h = static_cast<sHSMHVinstance*>(gi);
                const Real vd = x[size_t(h->dNode())], vs = x[size_t(h->sNode())];
                const Real vg = x[size_t(h->gNode())], vb = x[size_t(h->bNode())];
                if (h->dNodePrime() != h->dNode()) x[size_t(h->dNodePrime())] = vd - 0.02 * (vd - vs);
                if (h->sNodePrime != h->sNode()) x[size_t(h->sNodePrime)] = vs + 0.01 * (vd - vs);
                if (h->gNodePrime() != h->gNode()) x[size_t(h->gNodePrime())] = vg - 0.01 * (vg - vs);
                for (int n : {h->bNodePrime, h->dbNode, h->sbNode})
                    if (n != h->bNode()) x[size_t(n)] = vb + 0.001;
            }
    };
    return fx;
}

// Impact ionisation in the channel and the drift region with its bulk-potential feedback.
const std::vector<Parm> kImpact = {{"coisub", 1}, {"sub1", 0.5}, {"sub2", 30}, {"ibpc1", 1e3}, {"ibpc2", 0.1}};
// Gate tunnelling with all four currents large enough to show in the stamps.
const std::vector<Parm> kTunnel = {{"coiigs", 1}, {"gleak1", 1e4}, {"gleak2", 1e6}, {"glksd2", 1e5}, {"glksd3", -1e6},
                                   {"glkb1", 1e-10}, {"fn1", 1e6}, {"glpart1", 0.3}};

// Both overlaps by the doped-region model, split between the internal and the external bias.
const std::vector<Parm> kDopedOverlaps = {{"coovlps", 1}, {"nover", 1e18}, {"novers", 3e17}, {"loverld", 5e-7},
                                          {"lovers", 2e-7}, {"cvdsover", 0.4}, {"coflick", 1}};

// Biases (d, g, s, b, and the temperature rise t when the device has a thermal node).
std::vector<std::pair<std::string, Bias>> Biases(Real sign, bool heated) {
    auto B = [&](Real d, Real g, Real s, Real b, Real t = 0.0) {
        Bias bias = {{"d", sign * d}, {"g", sign * g}, {"s", sign * s}, {"b", sign * b}};
        if (heated) bias.push_back({"t", t});
        return bias;
    };
    return {
        {"accumulation", B(1.0, -2.0, 0.1, 0.0, 1.0)},
        {"depletion", B(2.0, 0.3, 0.1, -0.5, 2.0)},
        {"weak inversion", B(5.0, 1.1, 0.1, 0.0, 3.0)},
        {"strong inversion linear", B(0.3, 6.0, 0.1, -1.0, 5.0)},
        {"drift-limited saturation", B(30.0, 8.0, 0.1, 0.0, 20.0)},
        {"reverse", B(0.05, 5.0, 3.0, 0.0, 4.0)},
        {"forward body", B(4.0, 4.0, 0.2, 0.5, 1.0)},
    };
}

// Entries against central differences relative to the largest entry of their row: the
// surface potentials hold 1e-12 V and the differences run over 1e-6 V, which leaves ~1e-6 of
// a row whose currents are large beside its conductances.
constexpr Real kRel = 2e-5;

TEST(HisimhvBench, StampsAndKirchhoff) {
    Descriptor d;
    const std::vector<Fixture> fixtures = {
        Ldmos("n default", false, {}, {}),
        Ldmos("n gate and body resistors", false, {{"rshg", 10}, {"corbnet", 1}}, {{"corg", 1}}),
        Ldmos("n no series resistance", false, {{"corsrd", 0}}, {}),
        Ldmos("n drift correction only", false, {{"corsrd", 2}}, {}),
        Ldmos("n GIDL", false, {{"cogidl", 1}, {"gidl1", 200}, {"gidl2", 1e6}}, {}),
        Ldmos("n STI leakage", false, {{"coisti", 1}, {"wsti", 1e-6}, {"vthsti", 1.0}, {"nsti", 1e16}, {"scsti1", 0.5}}, {}),
        Ldmos("n substrate current", false, kImpact, {{"subld1", 0.01}, {"subld2", 1e3}}),
        Ldmos("n gate currents", false, kTunnel, {}),
        Ldmos("n lateral-field charge", false, {{"xqy", 1e-8}, {"xqy1", 1e-12}}, {}),
        Ldmos("n doped overlaps, internal and external shares", false, kDopedOverlaps, {}),
        Ldmos("p default", true, {}, {}),
        Ldmos("p substrate and gate currents", true, With(kImpact, kTunnel), {{"subld1", 0.01}, {"subld2", 1e3}}),
    };
    for (const Fixture& fx : fixtures) {
        const Real sign = fx.label[0] == 'p' ? -1.0 : 1.0;
        for (const auto& [what, bias] : Biases(sign, false))
            devcheck::CheckStampsAt(fx, bias, kRel, fx.label + ", " + what);
    }
}

TEST(HisimhvBench, SelfHeatingStampsAndKirchhoff) {
    Descriptor d;
    const Fixture fx = Ldmos("n heated", false, {{"coselfheat", 1}, {"rth0", 1}}, {}, true);
    for (const auto& [what, bias] : Biases(1.0, true)) {
        // The thermal node carries heat, not charge: Kirchhoff's law holds for the others.
        DevBench b;
        fx.build(b);
        b.Setup();
        const std::vector<Real> x = devcheck::BiasVector(b, fx, bias);
        std::vector<bool> skip(size_t(b.ckt->CKTmaxEqNum) + 1, false);
        skip[size_t(b.FindNode("t"))] = true;
        for (long mode : {long(MODEDCOP | INITFLOAT), long(MODETRAN | INITFLOAT)}) {
            if (mode & MODETRAN) devcheck::PrepareTransient(b, x, 1e-9);
            const std::string where = fx.label + ", " + what + (mode & MODETRAN ? " (tran)" : " (dc)");
            devcheck::CheckJacobian(b, x, mode, kRel, where);
            devcheck::CheckKclExcept(b, x, mode, skip, where);
        }
    }
}

// The AC load's conductances are the differences of the DC currents and its capacitances
// those of the charges, at the three temperatures. Below inversion only the conductances are
// compared: there the internal source's charge is the difference of overlap and channel
// charges of ~1e-14 C whose rounding, over the bench's 1e-6 V steps, leaves ~2e-24 F in the
// differences against capacitances of ~1e-21 F, above the bench's floor of 1e-24 F.
TEST(HisimhvBench, AcAgainstDc) {
    Descriptor d;
    const Fixture fx = Ldmos("n", false, {}, {});
    for (const auto& [what, bias] : Biases(1.0, false)) {
        const bool below = what == "accumulation" || what == "depletion" || what == "weak inversion";
        devcheck::CheckAcAtTemperatures(fx, bias, fx.label + ", " + what, kRel, 0.0, !below);
    }
    const Fixture heated = Ldmos("n heated", false, {{"coselfheat", 1}, {"rth0", 1}}, {}, true);
    devcheck::CheckAcAtTemperatures(heated, Biases(1.0, true)[4].second, "n heated", kRel);
    // The substrate and gate currents and the lateral-field charge in the small-signal tables.
    const Fixture leaky = Ldmos("n leaky", false, With(With(kImpact, kTunnel), {{"xqy", 1e-8}}),
                                {{"subld1", 0.01}, {"subld2", 1e3}});
    for (int k : {3, 4, 5})
        devcheck::CheckAcAtTemperatures(leaky, Biases(1.0, false)[size_t(k)].second,
                                        "n leaky, " + Biases(1.0, false)[size_t(k)].first, kRel);
    // The external share of the overlap charges on the outer drain and source.
    const Fixture overlaps = Ldmos("n doped overlaps", false, kDopedOverlaps, {});
    for (int k : {1, 3, 5})
        devcheck::CheckAcAtTemperatures(overlaps, Biases(1.0, false)[size_t(k)].second,
                                        "n doped overlaps, " + Biases(1.0, false)[size_t(k)].first, kRel);
    // The relaxation rows of the charge nodes and the charges they carry.
    const Fixture nqs = Ldmos("n nqs", false, {{"conqs", 1}}, {});
    for (int k : {3, 4})
        devcheck::CheckAcAtTemperatures(nqs, Biases(1.0, false)[size_t(k)].second,
                                        "n nqs, " + Biases(1.0, false)[size_t(k)].first, kRel);
}

// Reverse-biased junctions at the bulk: the saturation current and the capacitance grow with
// the temperature.
TEST(HisimhvBench, TemperatureDirection) {
    Descriptor d;
    const Fixture fx = Ldmos("n", false, {{"tcjbd", 1e-3}, {"tcjbs", 1e-3}, {"tcjbdsw", 1e-3},
                                          {"tcjbssw", 1e-3}, {"tcjbdswg", 1e-3}, {"tcjbsswg", 1e-3}},
                             {});
    devcheck::CheckTemperatureDirection(fx, {{"d", 0.0}, {"g", 0.0}, {"s", 0.0}, {"b", -2.0}}, "b",
                                        "n junctions");
    // The Fowler-Nordheim tunnelling grows as the band gap narrows. (The gate's current to the
    // channel is not monotonic in the temperature, in the reference as here.)
    const Fixture tunnel = Ldmos("n tunnel", false, {{"coiigs", 1}, {"gleak1", 0}, {"glksd1", 0},
                                                     {"glkb1", 0}, {"fn1", 1e6}}, {});
    Real last = 0.0;
    for (const double celsius : {-40.0, 27.0, 125.0}) {
        DevBench b;
        b.ckt->CKTtemp = celsius + 273.15;
        b.ckt->CKTgmin = 0.0;
        tunnel.build(b);
        b.Setup();
        const std::vector<Real> x =
            devcheck::BiasVector(b, tunnel, {{"d", 1.0}, {"g", 6.0}, {"s", 0.0}, {"b", 0.0}});
        const Real ig = std::fabs(devcheck::Evaluate(b, x, MODEDCOP | INITFLOAT).f[size_t(b.FindNode("g"))]);
        EXPECT_GT(ig, last) << celsius << " C";
        last = ig;
    }
}

// The convergence test: where the new solution is the point the load linearised at, the
// predicted currents are the stored ones. A step that the limiting of the last load took
// (the previous iterate moved; the gate by 10 mV) moves the channel current beyond its
// tolerance, and so does one the solve took (the new solution moved): the drain by 100 mV,
// beyond ten reltol, and the bulk 0.7 V forward, where only the junctions' currents follow.
TEST(HisimhvBench, ConvergenceTestPredictsTheCurrents) {
    Descriptor d;
    const Fixture fx = Ldmos("n", false, {}, {});
    const Bias bias = {{"d", 5.0}, {"g", 4.0}, {"s", 0.0}, {"b", 0.0}};
    for (const char* moved : {"none", "old g", "new d", "new b"}) {
        SCOPED_TRACE(moved);
        DevBench b;
        fx.build(b);
        b.Setup();
        const std::vector<Real> x = devcheck::BiasVector(b, fx, bias);
        devcheck::Evaluate(b, x, MODEDCOP | INITFLOAT);
        // The solve's result: the load's point, or that point with one node moved.
        std::copy(x.begin(), x.end(), b.rhs.begin());
        auto* h = static_cast<sHSMHVinstance*>(b.ckt->CKThead[DEV_HISIMHV]->GENinstances);
        const std::string what = moved;
        std::vector<Real>& vector = what.rfind("old", 0) == 0 ? b.rhsOld : b.rhs;
        if (what == "old g") {
            vector[size_t(h->gNode())] += 0.01;
            if (h->gNodePrime() != h->gNode()) vector[size_t(h->gNodePrime())] += 0.01;
        } else if (what == "new d") {
            vector[size_t(h->dNode())] += 0.1;
        } else if (what == "new b") {
            const Real step = 0.7;
            for (int node : {h->bNode(), h->bNodePrime, h->dbNode, h->sbNode}) vector[size_t(node)] = step;
        }
        b.ckt->CKTnoncon = 0;
        HSMHVconvTest(b.ckt->CKThead[DEV_HISIMHV], b.ckt, &QZthreadState[0]);
        EXPECT_EQ(what == "none" ? 0 : 1, b.ckt->CKTnoncon);
    }
}

// Noise: the channel's thermal noise at a small drain bias is that of its conductance
// (4kT gds0, the coefficient's limit at Vds = 0), and each source has its density.
TEST(HisimhvBench, NoiseSources) {
    Descriptor d;
    DevBench b;
    const Fixture fx = Ldmos("n", false, {{"cothrml", 1}, {"coflick", 1}, {"corsrd", 0}}, {});
    fx.build(b);
    b.Setup();
    const std::vector<Real> x = devcheck::BiasVector(b, fx, {{"d", 0.01}, {"g", 6.0}, {"s", 0.0}, {"b", 0.0}});
    const devcheck::Eval e = devcheck::Evaluate(b, x, MODEDCOP | INITFLOAT);
    auto* h = static_cast<sHSMHVinstance*>(b.ckt->CKThead[DEV_HISIMHV]->GENinstances);
    ASSERT_GT(h->thermalNoiseG, 0.0);
    ASSERT_GT(h->fnCoef, 0.0);
    // The channel conductance between drain and source at this bias (the bench's row of d).
    const Real gds = e.G[size_t(h->dNode())][size_t(h->dNode())];
    // At Vds = 10 mV the shape factors are within 1 % of their Vds = 0 values.
    EXPECT_NEAR(double(h->thermalNoiseG), double(gds), 0.02 * double(gds));
    Real total = 0.0;
    const std::vector<Real> n = devcheck::NoiseRoots(b, DEV_HISIMHV, 6, "d", 1e3, &total);
    const Real kT4 = 4.0 * 1.3806503e-23 * 300.15;
    EXPECT_NEAR(double(n[2] * n[2]), double(kT4 * h->thermalNoiseG), 1e-9 * double(kT4 * h->thermalNoiseG));
    EXPECT_NEAR(double(n[3] * n[3]), double(h->fnCoef / 1e3), 1e-9 * double(h->fnCoef / 1e3));
    EXPECT_EQ(0.0, double(n[0]));  // no series resistance
    EXPECT_NEAR(double(n[5] * n[5]), double(total), 1e-12 * double(total));
}

// The non-quasi-static charges: the charge nodes relax towards the quasi-static inversion
// and bulk charges with the delays of the evaluation. The stamps hold against differences in
// DC and in a transient step; the charge nodes' rows balance charge, not current, so
// Kirchhoff's law is checked on the others. At the operating point the charge nodes carry the
// quasi-static charges: the gate then holds the same charge as without the relaxation.
TEST(HisimhvBench, NonQuasiStaticCharges) {
    Descriptor d;
    const Fixture fx = Ldmos("n nqs", false, {{"conqs", 1}}, {});
    for (const auto& [what, bias] : Biases(1.0, false)) {
        DevBench b;
        fx.build(b);
        b.Setup();
        auto* h = static_cast<sHSMHVinstance*>(b.ckt->CKThead[DEV_HISIMHV]->GENinstances);
        ASSERT_GT(h->qiNode, 0);
        std::vector<Real> x = devcheck::BiasVector(b, fx, bias);
        x[size_t(h->qiNode)] = -1e-15;
        x[size_t(h->qbNode)] = -2e-15;
        std::vector<bool> skip(size_t(b.ckt->CKTmaxEqNum) + 1, false);
        skip[size_t(h->qiNode)] = skip[size_t(h->qbNode)] = true;
        for (long mode : {long(MODEDCOP | INITFLOAT), long(MODETRAN | INITFLOAT)}) {
            if (mode & MODETRAN) devcheck::PrepareTransient(b, x, 1e-9);
            const std::string where = std::string("nqs, ") + what + (mode & MODETRAN ? " (tran)" : " (dc)");
            devcheck::CheckJacobian(b, x, mode, kRel, where);
            devcheck::CheckKclExcept(b, x, mode, skip, where);
        }
    }
}

// In DC the relaxation current vanishes only at the quasi-static charges: the qi and qb rows'
// residuals are (q - qQs)/tau, so one Newton step from any charge lands on qQs exactly (the
// rows are linear in their own charge). The gate charge of the relaxed device then equals
// that of the quasi-static one.
TEST(HisimhvBench, NonQuasiStaticChargesRelaxToTheQuasiStaticOnes) {
    Descriptor d;
    const Bias bias = {{"d", 3.0}, {"g", 5.0}, {"s", 0.0}, {"b", 0.0}};
    auto gateCharge = [&](int conqs) {
        DevBench b;
        Ldmos("n", false, {{"conqs", Real(conqs)}}, {}).build(b);
        b.Setup();
        auto* h = static_cast<sHSMHVinstance*>(b.ckt->CKThead[DEV_HISIMHV]->GENinstances);
        std::vector<Real> x = devcheck::BiasVector(b, Ldmos("n", false, {}, {}), bias);
        if (conqs) {
            const devcheck::Eval e = devcheck::Evaluate(b, x, MODEDCOP | INITFLOAT);
            for (int n : {h->qiNode, h->qbNode})
                x[size_t(n)] -= e.f[size_t(n)] / e.G[size_t(n)][size_t(n)];
            const devcheck::Eval e2 = devcheck::Evaluate(b, x, MODEDCOP | INITFLOAT);
            for (int n : {h->qiNode, h->qbNode})
                EXPECT_NEAR(0.0, double(e2.f[size_t(n)] / e2.G[size_t(n)][size_t(n)]),
                            1e-12 * std::fabs(double(x[size_t(n)])));
            EXPECT_LT(x[size_t(h->qiNode)], 0.0);  // inversion electrons
        }
        devcheck::PrepareTransient(b, x, 1e-9);
        devcheck::Evaluate(b, x, MODETRAN | INITFLOAT);
        return b.ckt->CKTstates[0][h->GENstate + HVqg];
    };
    const Real qs = gateCharge(0), nqs = gateCharge(1);
    EXPECT_GT(qs, 0.0);
    EXPECT_NEAR(double(nqs), double(qs), 1e-9 * double(qs));
}

}  // namespace
}  // namespace SPICE_NS

namespace SPICE_NS {
namespace {

// The debugging output: nothing by default; with info 6 the inputs with the selectors and the
// results; with show the table lines, whose header the process writes once, and the note in
// place of gm/Ids at a current of exactly 0 (no drain bias).
TEST(HisimhvBench, DebuggingOutput) {
    Descriptor d;
    auto logOf = [](const Fixture& fx, const Bias& bias, int loads = 1) {
        DevBench b;
        fx.build(b);
        b.Setup();
        const std::vector<Real> x = devcheck::BiasVector(b, fx, bias);
        devcheck::Evaluate(b, x, MODEDCOP | INITFLOAT);
        LogCapture log;
        for (int i = 0; i < loads; i++) devcheck::Evaluate(b, x, MODEDCOP | INITFLOAT);
        return log.Text();
    };
    const Bias on = {{"d", 5.0}, {"g", 5.0}, {"s", 0.0}, {"b", 0.0}};
    EXPECT_EQ("", logOf(Ldmos("n", false, {}, {}), on));

    // The selector dump shows the model's self-heating switch, not the instance's.
    const std::string dump =
        logOf(Ldmos("n", false, {{"info", 6}, {"coisub", 1}, {"coselfheat", 1}}, {{"coselfheat", 0}}), on);
    for (const char* line : {"--- variables given to HSMHVevaluate() ----\n", "type   = NMOS\n",
                             "mode   = NORMAL\n", "coisub = true\n", "coiigs = false\n",
                             "coselfheat = true\n", "--- variables returned from HSMHVevaluate() ----\n",
                             "\nvdsat  = ", "\ncsso   = ", "\ncddb   = ", "\nisub   = ", "\ngbbs   = ",
                             "\nS_thermal_noise / ( gain * 4kT )  = 0.0000000000000000e+00\n"})
        EXPECT_NE(std::string::npos, dump.find(line)) << line;

    const std::string four = logOf(Ldmos("n", false, {{"show", 4}}, {}),
                                   {{"d", 0.0}, {"g", 5.0}, {"s", 0.0}, {"b", 0.0}}, 2);
    const std::string note = "I can't show gm/Ids - log10(Ids), because Ids = 0.\n";
    EXPECT_NE(std::string::npos, four.find(note + note)) << four;
    EXPECT_EQ(four.find("log10(|Ids|)    gm/|Ids|\n"), four.rfind("log10(|Ids|)    gm/|Ids|\n"));

    // The header of this process's first table has been written by now.
    const std::string all = logOf(Ldmos("n", false, {{"show", 50}}, {}), on);
    EXPECT_EQ(std::string::npos, all.find("Vgs  Vds"));
    int values = 0;
    for (size_t i = 0; (i = all.find(' ', i)) != std::string::npos; i++) values++;
    EXPECT_EQ(16, values) << all;
    const std::string pmos = logOf(Ldmos("p", true, {{"show", 1}}, {}),
                                   {{"d", -5.0}, {"g", -5.0}, {"s", 0.0}, {"b", 0.0}});
    // The internal drain-source voltage (the series drops aside), in the circuit's signs.
    EXPECT_EQ(0u, pmos.find("-4.850000e+00 ")) << pmos;
    // In reverse mode the current runs from the source terminal to the drain terminal.
    const std::string reverse = logOf(Ldmos("n", false, {{"show", 1}}, {}),
                                      {{"d", 0.0}, {"g", 5.0}, {"s", 5.0}, {"b", 0.0}});
    EXPECT_NE(std::string::npos, reverse.find(" -")) << reverse;
    EXPECT_EQ("", logOf(Ldmos("n", false, {{"show", 30}}, {}), on));
}

// The dump's capacitances are those of the channel alone: the overlap parts (bulk row
// included) are taken off, and with the relaxed charges of the non-quasi-static model their
// response to the bias is added, so that at the quasi-static charges in DC (no integration)
// all three cards show the same values.
TEST(HisimhvBench, ResultDumpShowsTheChannelCapacitances) {
    Descriptor d;
    const Bias bias = {{"d", 2.0}, {"g", 4.0}, {"s", 0.0}, {"b", -1.0}};
    const char* names[] = {"cggb", "cgsb", "cgdb", "cbgb", "cbsb", "cbdb", "cdgb", "cdsb", "cddb"};
    auto dumped = [&](std::vector<Parm> card, bool relax) {
        DevBench b;
        card.push_back({"info", 4});
        const Fixture fx = Ldmos("n", false, card, {});
        fx.build(b);
        b.Setup();
        auto* h = static_cast<sHSMHVinstance*>(b.ckt->CKThead[DEV_HISIMHV]->GENinstances);
        std::vector<Real> x = devcheck::BiasVector(b, fx, bias);
        if (relax) {
            LogCapture quiet;
            const devcheck::Eval e = devcheck::Evaluate(b, x, MODEDCOP | INITFLOAT);
            for (int n : {h->qiNode, h->qbNode}) x[size_t(n)] -= e.f[size_t(n)] / e.G[size_t(n)][size_t(n)];
        }
        LogCapture log;
        devcheck::Evaluate(b, x, MODEDCOP | INITFLOAT);
        const std::string text = log.Text();
        std::vector<double> v;
        for (const char* n : names) {
            const size_t at = text.find("\n" + std::string(n) + "   = ");
            EXPECT_NE(std::string::npos, at) << n;
            v.push_back(at == std::string::npos ? 0.0 : std::strtod(text.c_str() + at + 11, nullptr));
        }
        return v;
    };
    const std::vector<double> base = dumped({{"coadov", 0}}, false);
    const std::vector<double> overlaps = dumped(With(kDopedOverlaps, {{"xqy", 1e-8}, {"cgbo", 1e-10}}), false);
    const std::vector<double> relaxed = dumped({{"coadov", 0}, {"conqs", 1}}, true);
    EXPECT_GT(std::fabs(base[0]), 0.0);
    for (size_t k = 0; k < base.size(); k++) {
        // Printed to six digits; the channel charges below 1e-4 of the largest are rounding.
        const double tol = 2e-5 * std::fabs(base[0]);
        EXPECT_NEAR(base[k], overlaps[k], tol) << names[k];
        EXPECT_NEAR(base[k], relaxed[k], tol) << names[k];
    }
}

// The overlap capacitances: the load keeps the gate, drain and bulk rows and columns in the
// instance; the result dump completes the source row and column there (each row and column
// then sums to zero) and prints them in the terminal frame, drain and source exchanged in
// reverse mode.
TEST(HisimhvBench, ResultDumpStoresTheCompletedOverlapSet) {
    Descriptor d;
    enum { g, dd, s, bb };
    for (const bool reverse : {false, true}) {
        for (const int info : {0, 4}) {
            DevBench b;
            const Fixture fx = Ldmos("n", false, With(kDopedOverlaps, {{"info", Real(info)}}), {});
            fx.build(b);
            b.Setup();
            const Bias bias = reverse ? Bias{{"d", 0.0}, {"g", 3.0}, {"s", 2.0}, {"b", -1.0}}
                                      : Bias{{"d", 2.0}, {"g", 3.0}, {"s", 0.0}, {"b", -1.0}};
            const std::vector<Real> x = devcheck::BiasVector(b, fx, bias);
            // A transient step forms the charges with or without the dump.
            devcheck::PrepareTransient(b, x, 1e-9);
            LogCapture log;
            devcheck::Evaluate(b, x, MODETRAN | INITFLOAT);
            auto* h = static_cast<sHSMHVinstance*>(b.ckt->CKThead[DEV_HISIMHV]->GENinstances);
            ASSERT_EQ(reverse ? -1 : 1, h->mode);
            const Real(&c)[4][4] = h->ovlCap;
            Real big = 0.0;
            for (const auto& row : c)
                for (Real v : row) big = std::max(big, std::fabs(v));
            ASSERT_GT(std::fabs(c[dd][g]), 0.0);
            ASSERT_GT(std::fabs(c[g][g]), 0.0);
            if (info == 0) {
                for (int k = 0; k < 4; k++) EXPECT_EQ(0.0, double(c[s][k] + c[k][s]));
                continue;
            }
            // Four terms of up to the largest entry: rounding leaves a few ulp of it.
            for (int k = 0; k < 4; k++) {
                EXPECT_NEAR(0.0, double(c[k][g] + c[k][dd] + c[k][s] + c[k][bb]), 1e-14 * double(big)) << k;
                EXPECT_NEAR(0.0, double(c[g][k] + c[dd][k] + c[s][k] + c[bb][k]), 1e-14 * double(big)) << k;
            }
            EXPECT_NE(0.0, double(c[s][s]));
            auto printed = [&](const char* label, Real v) {
                char line[64];
                std::snprintf(line, sizeof line, "\n%-7s= %12.5e\n", label, double(v));
                EXPECT_NE(std::string::npos, log.Text().find(line)) << line;
            };
            const int de = reverse ? s : dd, se = reverse ? dd : s;
            printed("cgdo", c[g][de]);
            printed("cgso", c[g][se]);
            printed("csso", c[se][se]);
            printed("cdso", c[de][se]);
        }
    }
}

}  // namespace
}  // namespace SPICE_NS

namespace SPICE_NS {
namespace {

// The induced gate noise: formed with its correlation to the drain noise in inversion (the
// correlation of a coefficient below 1), its density the coefficient times the squared
// correlation and frequency; none without the thermal noise, and none when the stored gate
// charge has no slope (the relaxed charges of the non-quasi-static model without overlaps).
TEST(HisimhvBench, InducedGateNoise) {
    Descriptor d;
    const Bias bias = {{"d", 3.0}, {"g", 6.0}, {"s", 0.0}, {"b", 0.0}};
    struct Case {
        const char* what;
        std::vector<Parm> card;
        bool formed;
    } cases[] = {
        {"thermal and induced", {{"cothrml", 1}, {"coign", 1}, {"corsrd", 0}}, true},
        {"induced alone", {{"coign", 1}, {"corsrd", 0}}, false},
        {"relaxed charges", {{"cothrml", 1}, {"coign", 1}, {"corsrd", 0}, {"conqs", 1}, {"coadov", 0}}, false},
    };
    for (const Case& c : cases) {
        DevBench b;
        const Fixture fx = Ldmos("n", false, c.card, {});
        fx.build(b);
        b.Setup();
        const std::vector<Real> x = devcheck::BiasVector(b, fx, bias);
        devcheck::Evaluate(b, x, MODEDCOP | INITFLOAT);
        auto* h = static_cast<sHSMHVinstance*>(b.ckt->CKThead[DEV_HISIMHV]->GENinstances);
        if (!c.formed) {
            EXPECT_EQ(0.0, double(h->ignCoef)) << c.what;
            EXPECT_EQ(0.0, double(h->ignFactor)) << c.what;
            continue;
        }
        ASSERT_GT(h->ignCoef, 0.0);
        EXPECT_GT(h->ignFactor, 0.0);
        EXPECT_LT(h->ignFactor, 1.0);
        const Real f = 1e9;
        Real total = 0.0;
        const std::vector<Real> n = devcheck::NoiseRoots(b, DEV_HISIMHV, 6, "d", f, &total);
        const Real want = h->ignCoef * h->ignFactor * h->ignFactor * f * f;
        // The bench's output is the drain node over the device alone: the gain from d'-s' is 1.
        EXPECT_NEAR(double(n[4] * n[4]), double(want), 1e-9 * double(want));
        EXPECT_NEAR(double(n[5] * n[5]), double(total), 1e-12 * double(total));
    }
}

}  // namespace
}  // namespace SPICE_NS
