// The BSIM4 MOSFET on the device test bench with the 65 nm-like process of
// tests/fixtures/bsim4: stamps against differences of the currents over a bias grid for every
// resistance, gate, body and charge option, Kirchhoff's law, the p-channel mirror, m and
// threads; the dual-number derivatives against the written ones; setup defaults, checks and
// bad input.
#include "deckrun.h"
#include "devcheck.h"

#include "spice/ckt/noisean.h"
#include "spice/dev/bsim4/bsim4defs.h"
#include "spice/dev/bsim4/bsim4eval.h"
#include "spice/shared/log/spiceerror.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <list>
#include <sstream>
#include <string>

namespace SPICE_NS {
namespace {

using devcheck::Bias;
using devcheck::Fixture;
using devcheck::Parm;

constexpr long kDc = MODEDCOP | INITFLOAT;

using devcheck::With;

std::vector<Parm> CardParms(const std::string& model) {
    return devcheck::CardParms("bsim4/cmos65.lib", model);
}

sGENmodel* B4Model(DevBench& b, bool pmos, const std::vector<Parm>& parms, const char* name) {
    sGENmodel* m = b.Model(DEV_B4, name);
    uIFvalue flag{};
    flag.iValue = 1;
    EXPECT_EQ(OK, B4info.mParam(DevBench::Id(DEV_B4, pmos ? "pmos" : "nmos", true), &flag, m));
    for (const Parm& p : parms) {
        const int id = DevBench::Id(DEV_B4, p.keyword, true);
        uIFvalue v{};
        const sIFparm* row = std::find_if(BSIM4mPTable, BSIM4mPTable + kB4numModelParms,
                                          [&](const sIFparm& r) { return std::strcmp(r.keyword, p.keyword) == 0; });
        if (row != BSIM4mPTable + kB4numModelParms && row->dataType == IF_INTEGER)
            v.iValue = int(p.value);
        else
            v.rValue = p.value;
        EXPECT_EQ(OK, B4info.mParam(id, &v, m)) << p.keyword;
    }
    return m;
}

sGENinstance* B4Inst(DevBench& b, sGENmodel* m, const std::string& name,
                     const std::vector<Parm>& parms) {
    sGENinstance* h = b.InstOn(m, name.c_str(), {"d", "g", "s", "b"});
    for (const Parm& p : parms) {
        const int id = DevBench::Id(DEV_B4, p.keyword);
        uIFvalue v{};
        if (id == B4_RGATEMOD || id == B4_RBODYMOD || id == B4_TRNQSMOD || id == B4_ACNQSMOD ||
            id == B4_GEOMOD || id == B4_RGEOMOD || id == B4_MIN)
            v.iValue = int(p.value);
        else
            v.rValue = p.value;
        EXPECT_EQ(OK, B4info.param(id, &v, h)) << p.keyword;
    }
    return h;
}

// Internal nodes a little inside their terminals, body nodes at the bulk, the charge node at 0.
void B4Internals(DevBench& b, std::vector<Real>& x) {
    for (sGENmodel* m = b.ckt->CKThead[DEV_B4]; m; m = m->GENnextModel)
        for (sGENinstance* gi = m->GENinstances; gi; gi = gi->GENnextInstance) {
            auto* h = static_cast<sBSIM4instance*>(gi);
            const Real vd = x[size_t(h->drainNode())], vs = x[size_t(h->sourceNode())];
            const Real vg = x[size_t(h->gateNode())], vb = x[size_t(h->bulkNode())];
            if (h->drainPrimeNode() != h->drainNode())
                x[size_t(h->drainPrimeNode())] = vd - 0.01 * (vd - vs);
            if (h->sourcePrimeNode() != h->sourceNode())
                x[size_t(h->sourcePrimeNode())] = vs + 0.01 * (vd - vs);
            if (h->gatePrimeNode() != h->gateNode())
                x[size_t(h->gatePrimeNode())] = vg - 0.02 * (vg - vs);
            if (h->gateMidNode() != h->gateNode())
                x[size_t(h->gateMidNode())] = vg - 0.01 * (vg - vs);
            for (int n : {h->bulkPrimeNode, h->drainBodyNode, h->sourceBodyNode})
                if (n != h->bulkNode()) x[size_t(n)] = vb;
            // The charge node at its DC value: the stamps leave out the bias dependence of
            // the relaxation conductance, which multiplies the node's voltage.
            if (h->chargeNode) x[size_t(h->chargeNode)] = 0.0;
        }
}

const std::vector<Parm> kGeometry = {{"l", 60e-9}, {"w", 1e-6}, {"ad", 1e-13}, {"as", 1e-13},
                                     {"pd", 1.2e-6}, {"ps", 1.2e-6}};

Fixture B4Fixture(const std::string& label, bool pmos, const std::vector<Parm>& model,
                  const std::vector<Parm>& inst = kGeometry, int copies = 1) {
    return {label,
            [=](DevBench& b) {
                sGENmodel* m = B4Model(b, pmos, model, pmos ? "pch" : "nch");
                for (int c = 0; c < copies; c++) B4Inst(b, m, "m" + std::to_string(c), inst);
            },
            B4Internals};
}

// Terminal voltages (drain, gate, source, bulk) against the source, none on ground.
Bias At(Real vds, Real vgs, Real vbs) {
    return {{"d", 0.3 + vds}, {"g", 0.3 + vgs}, {"s", 0.3}, {"b", 0.3 + vbs}};
}

std::vector<Bias> Grid(bool pmos) {
    std::vector<Bias> out;
    const Real s = pmos ? -1.0 : 1.0;
    for (Real vds : {1.2, 0.6, 0.05, -0.7})
        for (Real vgs : {1.2, 0.45, 0.1})
            for (Real vbs : {0.0, -0.5}) out.push_back(At(s * vds, s * vgs, s * vbs));
    out.push_back(At(0.0, s * 1.0, 0.0));
    out.push_back(At(s * 0.8, s * 1.0, s * 0.3));  // body forward-biased
    return out;
}

struct Variant {
    const char* label;
    std::vector<Parm> model, inst;
    // The capmod 0 charges take the body bias itself below Vbseff = 0 and phi - Phis above,
    // which differ by the smoothing, so the charges have a step in slope at zero body bias.
    Real rel = 2e-6;
    const char* drop = nullptr;  // a card parameter left out (back to its default)
};

std::vector<Parm> Without(std::vector<Parm> card, const char* keyword) {
    if (keyword)
        card.erase(std::remove_if(card.begin(), card.end(),
                                  [&](const Parm& p) { return std::string(p.keyword) == keyword; }),
                   card.end());
    return card;
}

std::vector<Variant> Variants() {
    return {
        {"process card", {}, {}},
        {"rgatemod 1", {{"rshg", 20.0}}, {{"rgatemod", 1}}},
        {"rgatemod 2", {{"rshg", 20.0}}, {{"rgatemod", 2}}},
        {"rgatemod 3", {{"rshg", 20.0}}, {{"rgatemod", 3}}},
        {"rbodymod 1", {}, {{"rbodymod", 1}}},
        {"rbodymod 2 scaled network",
         {{"rbps0", 60.0}, {"rbpd0", 60.0}, {"rbsbx0", 200.0}, {"rbdbx0", 200.0}, {"rbpsl", 0.1}},
         {{"rbodymod", 2}}},
        {"rdsmod 1 with rsh", {{"rdsmod", 1}, {"rsh", 8.0}, {"rdsw", 100.0}, {"rdw", 60.0},
                               {"rsw", 60.0}, {"rdwmin", 20.0}, {"rswmin", 20.0}}, {}},
        {"diffusion resistance, geometry from fingers",
         {{"rsh", 8.0}, {"dmcg", 8e-8}, {"dmci", 8e-8}, {"dmdg", 6e-8}},
         {{"nf", 3.0}, {"geomod", 1}, {"rgeomod", 1}, {"l", 60e-9}, {"w", 1.5e-6}}},
        {"trnqsmod", {}, {{"trnqsmod", 1}}},
        {"capmod 0 xpart 1", {{"capmod", 0}, {"xpart", 1.0}}, {}, 5e-4},
        {"capmod 1 xpart 0.5", {{"capmod", 1}, {"xpart", 0.5}}, {}},
        {"cvchargemod 1", {{"cvchargemod", 1}, {"minvcv", 0.3}, {"voffcvl", 1e-9}}, {}},
        {"mobmod 1 and 2", {{"mobmod", 2}, {"ua", 1e-15}, {"uc", 0.0}, {"eu", 1.6}}, {}},
        {"diomod 2 with tunnelling",
         {{"diomod", 2}, {"jtss", 1e-6}, {"jtssws", 1e-12}, {"vtss", 2.0}, {"bvs", 3.0},
          {"ijthsrev", 1e-4}}, {}},
        {"igcmod 2, lambda, vtl", {{"igcmod", 2}, {"lambda", 2e-10}, {"vtl", 2e5}}, {}},
        // Lambda of the overdrive (a1), the narrow-width short-channel term and pigcd from
        // the overdrive: the evaluation's paths beside the card's constant ones.
        {"a1, dvt0w, pigcd from the overdrive",
         {{"a1", 0.05}, {"a2", 0.8}, {"dvt0w", 0.2}, {"dvt1w", 5.3e6}, {"dvt2w", -0.032}},
         {}, 2e-6, "pigcd"},
        {"stress and well proximity",
         {{"ku0", 4e-8}, {"kvth0", 2e-8}, {"stk2", 1e-8}, {"steta0", 1e-8}, {"wpemod", 1},
          {"kvth0we", 2e-3}, {"k2we", 1e-3}, {"ku0we", -2e-3}, {"web", 0.1}, {"wec", 0.02}},
         {{"sa", 2e-7}, {"sb", 3e-7}, {"sc", 1e-6}}},
    };
}

// Kirchhoff's law on the currents and the matrix columns. The body network and the diffusion
// resistances (1e-2 to 1e3 S) leave rounding of up to some 1e-16 A in the sum when the device
// carries almost nothing, so the floor of the sum is 1e-15 A here. The charge node's row is a
// charge balance, not a current, and stays out of the sums.
void Kcl(DevBench& b, const std::vector<Real>& x, long mode, const std::string& where) {
    std::vector<bool> charge(size_t(devcheck::Size(b)) + 1, false);
    for (sGENmodel* m = b.ckt->CKThead[DEV_B4]; m; m = m->GENnextModel)
        for (sGENinstance* gi = m->GENinstances; gi; gi = gi->GENnextInstance)
            if (int q = static_cast<sBSIM4instance*>(gi)->chargeNode) charge[size_t(q)] = true;
    devcheck::CheckKclExcept(b, x, mode, charge, where);
}

TEST(Bsim4Bench, StampsAreTheDerivativesOfTheCurrentsOverTheGrid) {
    for (bool pmos : {false, true}) {
        const std::vector<Parm> card = CardParms(pmos ? "pch.1" : "nch.1");
        for (const Variant& v : Variants()) {
            const Fixture fx = B4Fixture(std::string(pmos ? "p " : "n ") + v.label, pmos,
                                         With(Without(card, v.drop), v.model),
                                         With(kGeometry, v.inst));
            const std::vector<Bias> grid = Grid(pmos);
            for (size_t k = 0; k < grid.size(); k++) {
                const std::string where = fx.label + " at bias " + std::to_string(k);
                DevBench b;
                fx.build(b);
                b.Setup();
                const std::vector<Real> x = devcheck::BiasVector(b, fx, grid[k]);
                // At vds = 0 exactly the model sets the effective drain voltages and some of
                // their derivatives to 0 and changes orientation, so a central difference
                // across it is no derivative: only Kirchhoff's law is checked there.
                const bool vds0 = grid[k][0].second == grid[k][2].second;
                if (!vds0) devcheck::CheckJacobian(b, x, kDc, 2e-6, where + " (dc)");
                Kcl(b, x, kDc, where + " (dc)");
                devcheck::PrepareTransient(b, x, 1e-11);
                if (!vds0)
                    devcheck::CheckJacobian(b, x, MODETRAN | INITFLOAT, v.rel, where + " (tran)");
                Kcl(b, x, MODETRAN | INITFLOAT, where + " (tran)");
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
}

// An instance keeps what depends on the mode's body bias alone and each junction's current
// with the voltage (and gmin) they were computed at. A walk over new body biases, the reverse
// mode at the first one's body bias value (vbd = 0 as vbs = 0 before), the first bias again,
// a larger gmin and a new temperature stamps at each step, to the bit, what the same walk
// stamps with a temperature pass (which clears what is kept) before every step.
TEST(Bsim4Bench, KeptBodyAndJunctionValuesFollowTheirArguments) {
    constexpr long kTran = MODETRAN | INITFLOAT;
    for (bool pmos : {false, true}) {
        const Real s = pmos ? -1.0 : 1.0;
        struct Step {
            const char* label;
            Bias at;
            Real gmin = 0.0, dT = 0.0;  // a gmin of 0 leaves the bench's
            long mode = kTran;
        };
        const std::vector<Step> walk = {
            {"a deeper body bias", At(s * 0.8, s * 1.0, s * -0.4)},
            {"back at the first bias", At(s * 0.8, s * 1.0, 0.0)},
            {"the reverse mode", At(s * -0.3, s * 0.9, s * -0.3)},
            {"a forward body bias", At(s * 0.6, s * 0.9, s * 0.3)},
            {"the first bias again", At(s * 0.8, s * 1.0, 0.0)},
            {"a larger gmin", At(s * 0.8, s * 1.0, 0.0), 1e-9},
            {"a new temperature", At(s * 0.8, s * 1.0, 0.0), 0.0, 50.0},
            // A bias met first without the charges, then with them: the evaluation kept at a
            // bias belongs to its charge request.
            {"an operating point's load", At(s * 0.7, s * 1.0, 0.0), 0.0, 50.0, kDc},
            {"the transient's load there", At(s * 0.7, s * 1.0, 0.0), 0.0, 50.0},
        };
        const Fixture fx = B4Fixture(pmos ? "p" : "n", pmos, CardParms(pmos ? "pch.1" : "nch.1"));
        auto run = [&](bool clearEachStep) {
            std::vector<devcheck::Eval> out;
            DevBench b;
            fx.build(b);
            b.Setup();
            const Real gmin = b.ckt->CKTgmin, temp = b.ckt->CKTtemp;
            devcheck::PrepareTransient(b, devcheck::BiasVector(b, fx, walk[1].at), 1e-9);
            for (const Step& st : walk) {
                b.ckt->CKTgmin = st.gmin > 0.0 ? st.gmin : gmin;
                const bool warmer = b.ckt->CKTtemp != temp + st.dT;
                b.ckt->CKTtemp = temp + st.dT;
                if (clearEachStep || warmer) b.Temp();
                out.push_back(devcheck::Evaluate(b, devcheck::BiasVector(b, fx, st.at), st.mode));
            }
            return out;
        };
        const std::vector<devcheck::Eval> kept = run(false), cleared = run(true);
        for (size_t k = 0; k < walk.size(); k++) {
            EXPECT_TRUE(devcheck::AllFinite(cleared[k])) << fx.label << ": " << walk[k].label;
            EXPECT_EQ(cleared[k].G, kept[k].G) << fx.label << ": " << walk[k].label;
            EXPECT_EQ(cleared[k].rhs, kept[k].rhs) << fx.label << ": " << walk[k].label;
        }
        // The last two steps change what the kept values depend on at the same bias.
        EXPECT_NE(kept[4].G, kept[5].G) << fx.label << ": gmin reaches the stamps";
        EXPECT_NE(kept[5].G, kept[6].G) << fx.label << ": the temperature reaches the stamps";
        EXPECT_NE(kept[7].G, kept[8].G) << fx.label << ": the charges reach the stamps";
    }
}

// A bench made and torn down while another lives leaves the other's stamps as they were: the
// size records its instances point at belong to the process's trash list, which only the last
// bench gone may free. Compared to the bit: nothing else changed between the two loads.
// The call that forms an instance's four port currents at once gives, to the bit, what the
// four column functions give: in each variant (the drain resistance, rdsmod's total
// conductances, the charge-deficit path of trnqsmod), both orientations, both channel types,
// in the transient and in a DC analysis (no gate charge current there).
TEST(Bsim4Outputs, AllPortCurrentsInOneCallAreTheColumnsOneByOne) {
    for (bool pmos : {false, true})
        for (const Variant& v : Variants()) {
            const Real s = pmos ? -1.0 : 1.0;
            const Fixture fx = B4Fixture(std::string(pmos ? "p " : "n ") + v.label, pmos,
                                         With(Without(CardParms(pmos ? "pch.1" : "nch.1"), v.drop), v.model),
                                         With(kGeometry, v.inst));
            for (const Bias& at : {At(s * 0.9, s * 0.8, s * -0.2), At(s * -0.6, s * 0.7, 0.0)}) {
                DevBench b;
                fx.build(b);
                b.Setup();
                const std::vector<Real> x = devcheck::BiasVector(b, fx, at);
                devcheck::PrepareTransient(b, x, 1e-11);
                devcheck::Evaluate(b, x, MODETRAN | INITFLOAT);
                for (int analysis : {8, 1}) {
                    b.ckt->CKTcurrentAnalysis = analysis;
                    sGENinstance* h = b.ckt->CKThead[DEV_B4]->GENinstances;
                    Real all[4];
                    B4portCurrents(b.ckt, h, all);
                    const Real one[4] = {B4_id(b.ckt, h), B4_ig(b.ckt, h), B4_ib(b.ckt, h),
                                         B4_is(b.ckt, h)};
                    for (int k = 0; k < 4; k++)
                        EXPECT_TRUE(devcheck::SameBits(all[k], one[k]))
                            << fx.label << " port " << k << " analysis " << analysis << ": "
                            << double(all[k]) << " against " << double(one[k]);
                }
                EXPECT_NE(0.0, B4_id(b.ckt, b.ckt->CKThead[DEV_B4]->GENinstances)) << fx.label;
            }
        }
}

TEST(Bsim4Bench, ABenchComeAndGoneLeavesAnotherBenchsStamps) {
    const Fixture fx = B4Fixture("n", false, CardParms("nch.1"));
    DevBench a;
    fx.build(a);
    a.Setup();
    const std::vector<Real> x = devcheck::BiasVector(a, fx, At(0.8, 1.0, 0.0));
    const devcheck::Eval before = devcheck::Evaluate(a, x, MODEDCOP | INITFLOAT);
    {
        DevBench other;
        fx.build(other);
        other.Setup();
        devcheck::Evaluate(other, devcheck::BiasVector(other, fx, At(0.3, 0.5, -0.4)),
                           MODEDCOP | INITFLOAT);
    }
    const devcheck::Eval after = devcheck::Evaluate(a, x, MODEDCOP | INITFLOAT);
    EXPECT_EQ(before.G, after.G);
    EXPECT_EQ(before.rhs, after.rhs);
}

// The AC load stamps the slopes of the DC currents and charges, at three temperatures (off
// vds = 0, where the model changes orientation). trnqsmod is left out: its AC load does not
// yet stamp what its DC load stamps through the charge node (the drain row's slope in the
// charge-node voltage, among others), which the change mending the trnqsmod currents takes up.
TEST(Bsim4Bench, SmallSignalIsTheSlopeOfTheDcLoad) {
    for (bool pmos : {false, true}) {
        const std::vector<Parm> card = CardParms(pmos ? "pch.1" : "nch.1");
        for (const Variant& v : Variants()) {
            if (std::string(v.label) == "trnqsmod") continue;
            const Fixture fx = B4Fixture(std::string(pmos ? "p " : "n ") + v.label, pmos,
                                         With(Without(card, v.drop), v.model),
                                         With(kGeometry, v.inst));
            const std::vector<Bias> grid = Grid(pmos);
            for (size_t k = 0; k < grid.size(); k++) {
                if (grid[k][0].second == grid[k][2].second) continue;
                devcheck::CheckAcAtTemperatures(fx, grid[k], fx.label + " at bias " + std::to_string(k),
                                                double(v.rel));
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
}

// The terminal currents of an AC solution read the rows the small-signal load kept at its
// frequency; they must be the very currents formed afresh from the admittance (the same sums
// in the same order, so equal to the bit), follow a change of frequency or bias that the kept
// rows do not hold, for every resistance and body option that moves the terminal rows.
TEST(Bsim4Ac, KeptTerminalRowsGiveTheCurrentsOfTheAdmittance) {
    using Current = sIFcomplex (*)(sCKTcircuit*, sGENinstance*);
    const Current currents[4] = {B4_cplxId, B4_cplxIg, B4_cplxIs, B4_cplxIb};
    for (bool pmos : {false, true}) {
        const std::vector<Parm> card = CardParms(pmos ? "pch.1" : "nch.1");
        for (const Variant& v : Variants()) {
            const Fixture fx = B4Fixture(std::string(pmos ? "p " : "n ") + v.label, pmos,
                                         With(Without(card, v.drop), v.model),
                                         With(kGeometry, v.inst));
            DevBench b;
            fx.build(b);
            b.Setup();
            const Real s = pmos ? -1.0 : 1.0;
            const std::vector<Real> x = devcheck::BiasVector(b, fx, At(s * 0.8, s * 0.9, s * -0.2));
            devcheck::Evaluate(b, x, kDc);
            devcheck::Evaluate(b, x, MODEDCOP | INITSMSIG);
            auto* h = static_cast<sBSIM4instance*>(b.ckt->CKThead[DEV_B4]->GENinstances);
            b.ckt->CKTomega = 2.0 * M_PI * 3e8;
            b.AcLoad();
            ASSERT_TRUE(h->acRowsKept) << fx.label;
            const int n = devcheck::Size(b);
            for (int i = 1; i <= n; i++) {
                b.rhsOld[size_t(i)] = 0.1 * i - 0.25;
                b.irhs[size_t(i)] = -0.03 * i * i + 0.02;
            }
            auto fresh = [&](Current f) {
                h->acRowsKept = false;
                const sIFcomplex I = f(b.ckt, h);
                h->acRowsKept = true;
                return I;
            };
            for (int k = 0; k < 4; k++) {
                const sIFcomplex kept = currents[k](b.ckt, h), again = fresh(currents[k]);
                EXPECT_EQ(again.real, kept.real) << fx.label << " current " << k;
                EXPECT_EQ(again.imag, kept.imag) << fx.label << " current " << k;
                EXPECT_NE(0.0, kept.imag) << fx.label << " current " << k;  // a live row
            }
            // Another frequency: the kept rows are not read, the currents are those at it
            // (the gate's, which its capacitances tie to the frequency with any resistance).
            const sIFcomplex before = B4_cplxIg(b.ckt, h);
            b.ckt->CKTomega *= 0.5;
            const sIFcomplex other = B4_cplxIg(b.ckt, h);
            EXPECT_NE(before.imag, other.imag) << fx.label;
            EXPECT_EQ(fresh(B4_cplxIg).imag, other.imag) << fx.label;
            // A load of the bias drops them.
            devcheck::Evaluate(b, x, kDc);
            EXPECT_FALSE(h->acRowsKept) << fx.label;
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// A device without the AC non-quasi-static model keeps its admittance's entries for the
// operating point and forms only the products with the frequency at each point. Its stamps,
// kept rows and terminal currents must be those the admittance formed afresh gives (the same
// sums in the same order, so equal to the bit, zeros' signs included) at frequencies far
// apart, and again after a load of another bias; with acnqsmod the admittance is formed at
// each point.
TEST(Bsim4Ac, KeptAdmittanceStampsWhatTheAdmittanceStampsAtEveryFrequency) {
    using Current = sIFcomplex (*)(sCKTcircuit*, sGENinstance*);
    const Current currents[4] = {B4_cplxId, B4_cplxIg, B4_cplxIs, B4_cplxIb};
    auto same = [](Real a, Real b) {
        return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
    };
    std::vector<Variant> variants = Variants();
    variants.push_back({"m 3", {}, {{"m", 3.0}}});
    variants.push_back({"acnqsmod", {}, {{"acnqsmod", 1}}});
    for (bool pmos : {false, true}) {
        const std::vector<Parm> card = CardParms(pmos ? "pch.1" : "nch.1");
        for (const Variant& v : variants) {
            const Fixture fx = B4Fixture(std::string(pmos ? "p " : "n ") + v.label, pmos,
                                         With(Without(card, v.drop), v.model),
                                         With(kGeometry, v.inst));
            const bool nqs = std::string(v.label) == "acnqsmod";
            DevBench b;
            fx.build(b);
            b.Setup();
            auto* h = static_cast<sBSIM4instance*>(b.ckt->CKThead[DEV_B4]->GENinstances);
            const int n = devcheck::Size(b);
            // Everything a point's load leaves: the matrix, the kept rows, the currents.
            auto point = [&](Real f, bool formed) {
                b.ckt->CKTomega = 2.0 * M_PI * f;
                const int state = h->acFixedState;
                if (formed) h->acFixedState = -1;
                b.AcLoad();
                if (formed) h->acFixedState = state;
                std::vector<Real> out;
                for (int i = 1; i <= n; i++)
                    for (int j = 1; j <= n; j++)
                        if (b.Has(i, j)) {
                            out.push_back(b.M(i, j));
                            out.push_back(b.Mi(i, j));
                        }
                for (int i = 1; i <= n; i++) {
                    b.rhsOld[size_t(i)] = 0.1 * i - 0.25;
                    b.irhs[size_t(i)] = -0.03 * i * i + 0.02;
                }
                for (const Current c : currents) {
                    const sIFcomplex I = c(b.ckt, h);
                    out.push_back(I.real);
                    out.push_back(I.imag);
                }
                return out;
            };
            const Real s = pmos ? -1.0 : 1.0;
            std::vector<Real> last;
            for (const Bias& at : {At(s * 0.8, s * 0.9, s * -0.2), At(s * -0.4, s * 0.6, 0.0)}) {
                const std::vector<Real> x = devcheck::BiasVector(b, fx, at);
                devcheck::Evaluate(b, x, kDc);
                devcheck::Evaluate(b, x, MODEDCOP | INITSMSIG);
                EXPECT_EQ(0, h->acFixedState) << fx.label << ": the load of a bias drops them";
                for (Real f : {1e3, 3e8, 2e10}) {
                    const std::vector<Real> kept = point(f, false), formed = point(f, true);
                    EXPECT_EQ(nqs ? -1 : 1, h->acFixedState) << fx.label;
                    ASSERT_EQ(formed.size(), kept.size()) << fx.label;
                    for (size_t k = 0; k < kept.size(); k++)
                        ASSERT_TRUE(same(formed[k], kept[k]))
                            << fx.label << " at " << f << " Hz, value " << k << ": " << formed[k]
                            << " formed, " << kept[k] << " kept";
                    // The point moved them.
                    EXPECT_NE(last, kept) << fx.label << " at " << f << " Hz";
                    last = kept;
                }
            }
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// The channel off and the drain junction reverse-biased: the drain current grows with the
// temperature and the drain capacitance does not fall (the card gives the junction
// capacitance no temperature coefficient).
TEST(Bsim4Bench, SaturationCurrentAndCapacitanceGrowWithTemperature) {
    devcheck::CheckTemperatureDirection(B4Fixture("junctions", false, CardParms("nch.1")),
                                        At(1.0, -0.5, -1.0), "d", "BSIM4", false);
}

TEST(Bsim4Bench, PchannelIsTheMirrorOfNchannel) {
    // The gate tunnelling constants differ by channel type, so the mirror has it off.
    std::vector<Parm> n = With(CardParms("nch.1"), {{"igcmod", 0}, {"eu", 1.67}});
    std::vector<Parm> p = n;
    for (Parm& q : p) {
        const std::string k = q.keyword;
        if (k == "vth0" || k == "lvth0" || k == "wvth0" || k == "pvth0") q.value = -q.value;
    }
    const std::vector<std::string> nodes = {"d", "g", "s", "b"};
    for (const Variant& v : {Variant{"plain", {}, {}},
                              Variant{"rgatemod 3 rbodymod 1", {{"rshg", 20.0}},
                                      {{"rgatemod", 3}, {"rbodymod", 1}}}})
        for (const Bias& bias : Grid(false)) {
            devcheck::CheckMirror(B4Fixture(v.label, false, With(n, v.model), With(kGeometry, v.inst)),
                                  B4Fixture(v.label, true, With(p, v.model), With(kGeometry, v.inst)),
                                  bias, nodes, kDc);
            devcheck::CheckMirror(B4Fixture(v.label, false, With(n, v.model), With(kGeometry, v.inst)),
                                  B4Fixture(v.label, true, With(p, v.model), With(kGeometry, v.inst)),
                                  bias, nodes, MODETRAN | INITFLOAT);
        }
}

TEST(Bsim4Bench, MultiplicityTwoIsTwoInParallelAndEightThreadsLoadWhatOneLoads) {
    const std::vector<std::string> nodes = {"d", "g", "s", "b"};
    for (bool pmos : {false, true}) {
        const std::vector<Parm> card = CardParms(pmos ? "pch.1" : "nch.1");
        Fixture twice = B4Fixture("m=2", pmos, card, With(kGeometry, {{"m", 2.0}}));
        Fixture parallel = B4Fixture("two", pmos, card, kGeometry, 2);
        for (Fixture* f : {&twice, &parallel})
            f->build = [inner = f->build](DevBench& b) {
                b.ckt->CKTgmin = 0.0;
                inner(b);
            };
        for (const Bias& bias : Grid(pmos)) devcheck::CheckMultiplicity(twice, parallel, bias, nodes, kDc);
        Fixture many = B4Fixture("forty", pmos, With(card, {{"rsh", 5.0}}),
                                 With(kGeometry, {{"rgatemod", 1}, {"rbodymod", 1}}), 40);
        const Real s = pmos ? -1.0 : 1.0;
        devcheck::CheckThreads(many, At(s * 1.0, s * 0.9, s * -0.2), kDc);
        devcheck::CheckThreads(many, At(s * 1.0, s * 0.9, s * -0.2), MODETRAN | INITFLOAT);
    }
}

// Where the processor has AVX2 the evaluation runs its AVX2 build: every field it writes and
// every result equal the baseline build's to the bit, over both modes, the regions and the
// charge models (a fused multiply-add or a reordered sum would change the last bits).
TEST(Bsim4Derivatives, TheAvx2EvaluationIsTheBaselineOneToTheBit) {
    if (!DualAvx2Form()) GTEST_SKIP() << "no AVX2 build here: both are the baseline one";
    struct Variant {
        const char* label;
        std::vector<Parm> model;
    };
    const Variant variants[] = {{"card", {}},
                                {"capmod 0", {{"capmod", 0}}},
                                {"capmod 1, rdsmod 1", {{"capmod", 1}, {"rdsmod", 1}}},
                                {"mobmod 1, 50/50", {{"mobmod", 1}, {"xpart", 0.5}}}};
    for (bool pmos : {false, true})
        for (const Variant& v : variants) {
            SCOPED_TRACE(std::string(pmos ? "p " : "n ") + v.label);
            DevBench bench;
            auto* m = static_cast<sBSIM4model*>(
                B4Model(bench, pmos, With(CardParms(pmos ? "pch.1" : "nch.1"), v.model), "mod"));
            auto* h = static_cast<sBSIM4instance*>(B4Inst(bench, m, "m1", kGeometry));
            bench.Setup();
            int compared = 0;
            for (Real vds : {-0.6, -0.05, 0.0, 0.05, 0.6, 1.2})
                for (Real vgs : {-0.3, 0.2, 0.5, 1.0})
                    for (Real vbs : {-0.5, 0.0, 0.3})
                        for (bool charges : {false, true}) {
                            sB4bias b{};
                            b.vds = b.vdes = b.vdbs = vds;
                            b.vgs = b.vges = b.vgms = vgs;
                            b.vbs = b.vsbs = b.vbs_jct = vbs;
                            b.vbd = b.vdbd = b.vbd_jct = vbs - vds;
                            b.vgd = b.vged = b.vgmd = vgs - vds;
                            b.vgb = b.vgmb = vgs - vbs;
                            // Nothing kept: both evaluate everything from the same record.
                            h->keptEval.valid = h->keptBody.valid = false;
                            h->keptJunction[0].valid = h->keptJunction[1].valid = false;
                            sBSIM4instance base = *h;
                            sB4evalOut fast{}, slow{};
                            BSIM4evaluate(m, h, bench.ckt, b, charges, &fast);
                            BSIM4evaluateBaseline(m, &base, bench.ckt, b, charges, &slow);
                            EXPECT_TRUE(devcheck::SameBits(fast, slow))
                                << vds << " " << vgs << " " << vbs << " " << charges;
                            EXPECT_TRUE(devcheck::SameBits(*h, base))
                                << vds << " " << vgs << " " << vbs << " " << charges;
                            compared++;
                        }
            EXPECT_EQ(compared, 144);
        }
}

// The poly depletion's written derivative and the dual number's agree.
TEST(Bsim4Derivatives, DualNumbersEqualTheWrittenDerivatives) {
    const Real phi = -0.2, ngate = 6e20, eps = 1.03594e-10, coxe = 0.0177;
    for (Real vgs : {0.1, 0.7, 1.3}) {
        using D1 = Dual<Real, 1>;
        const D1 r = BSIM4polyDepletion(phi, ngate, eps, coxe, D1::Var(vgs, 0));
        const Real T1 = 1.602176462e-13 * eps * ngate / (coxe * coxe);
        const Real T8 = vgs - phi, T4 = std::sqrt(1.0 + 2.0 * T8 / T1);
        const Real T2 = 2.0 * T8 / (T4 + 1.0), T3 = 0.5 * T2 * T2 / T1;
        const Real T7 = 1.12 - T3 - 0.05, T6 = std::sqrt(T7 * T7 + 0.224);
        const Real written = 1.0 - (0.5 - 0.5 / T4) * (1.0 + T7 / T6);
        EXPECT_NEAR(double(r.d[0]), double(written), 1e-14) << vgs;
        EXPECT_NEAR(double(r.v), double(vgs - (1.12 - 0.5 * (T7 + T6))), 1e-14);
    }
    // No depletion at exactly 1e18 and below the flat band.
    EXPECT_EQ(1.0, BSIM4polyDepletion(phi, 1e18, eps, coxe, Dual<Real, 1>::Var(1.0, 0)).d[0]);
    EXPECT_EQ(1.0, BSIM4polyDepletion(phi, ngate, eps, coxe, Dual<Real, 1>::Var(-0.3, 0)).d[0]);
}

// A bench with one BSIM4 instance, set up, for the setup and temperature checks.
struct One {
    DevBench b;
    sBSIM4model* m;
    sBSIM4instance* h;
    One(bool pmos, const std::vector<Parm>& model, const std::vector<Parm>& inst = kGeometry) {
        m = static_cast<sBSIM4model*>(B4Model(b, pmos, model, "mod"));
        h = static_cast<sBSIM4instance*>(B4Inst(b, m, "m1", inst));
    }
};

TEST(Bsim4Setup, DefaultsByChannelTypeAndSelectors) {
    {
        One n(false, {});
        n.b.Setup();
        EXPECT_EQ(0.7, n.m->vth0);
        EXPECT_EQ(0.067, n.m->u0);
        EXPECT_EQ(1.67, n.m->eu);
        EXPECT_EQ(1.5, n.m->vddeot);
        EXPECT_EQ(6.25e41, n.m->noia);
        EXPECT_EQ(2, n.m->capmod);
        EXPECT_EQ(0.0136, n.m->aigsd);
    }
    {
        One p(true, {{"toxe", 2e-9}, {"aigs", 0.01}, {"bgidl", 1e9}});
        p.b.Setup();
        EXPECT_EQ(-0.7, p.m->vth0);
        EXPECT_EQ(0.025, p.m->u0);
        EXPECT_EQ(-1.5, p.m->vddeot);
        EXPECT_EQ(2e-9, p.m->toxp);
        EXPECT_EQ(2e-9, p.m->toxm);
        EXPECT_NEAR(double(p.m->cf), 2 * 3.9 * 8.85418e-12 / 3.141592654 * std::log(201.0), 1e-25);
        EXPECT_EQ(0.01, p.m->aigs);
        EXPECT_EQ(9.8e-3, p.m->aigd);
        EXPECT_EQ(1e9, p.m->bgisl);
    }
    {
        LogCapture log;
        One n(false, {{"mobmod", 3}, {"rgatemod", 4}}, With(kGeometry, {{"m", -2.0}, {"rbodymod", 5}}));
        n.b.Setup();
        EXPECT_EQ(0, n.m->mobmod);
        EXPECT_EQ(0, n.m->rgatemod);
        EXPECT_EQ(1.0, n.h->m);
        EXPECT_EQ(0, n.h->rbodymod);
        const std::string t = log.Text();
        EXPECT_NE(std::string::npos, t.find("Warning: mobMod has been set to its default value: 0.\n"));
        EXPECT_NE(std::string::npos, t.find("Warning: rgateMod has been set to its default value: 0.\n"));
        EXPECT_NE(std::string::npos, t.find("Warning: rbodyMod has been set to its global value 0.\n"));
    }
    {
        // ndep given in cm^-3 above the limit is scaled; tnom is Celsius.
        One n(false, {{"ndep", 2e20}, {"tnom", 27.0}});
        EXPECT_DOUBLE_EQ(2e14, double(n.m->ndep));
        EXPECT_NEAR(300.15, double(n.m->tnom), 1e-12);
        uIFvalue v{};
        EXPECT_EQ(E_BADPARM, B4info.mParam(76, &v, n.m));
        EXPECT_EQ(E_BADPARM, B4info.param(21, &v, n.h));
    }
}

TEST(Bsim4Setup, InternalNodesFollowTheOptions) {
    One n(false, {{"rsh", 10.0}, {"rdsmod", 0}},
          With(kGeometry, {{"rgatemod", 3}, {"rbodymod", 1}, {"trnqsmod", 1}, {"nrd", 0.0},
                           {"nrs", 1.0}}));
    n.b.Setup();
    EXPECT_EQ(n.h->drainNode(), n.h->drainPrimeNode());   // nrd given as 0
    EXPECT_NE(n.h->sourceNode(), n.h->sourcePrimeNode());
    EXPECT_NE(n.h->gateNode(), n.h->gatePrimeNode());
    EXPECT_NE(n.h->gateNode(), n.h->gateMidNode());
    EXPECT_NE(n.h->bulkNode(), n.h->bulkPrimeNode);
    EXPECT_NE(0, n.h->chargeNode);
    EXPECT_EQ(B4numStates, n.b.numStates);
}

TEST(Bsim4Geometry, FingersEndsAndResistances) {
    Real iD, eD, iS, eS;
    BSIM4NumFingerDiff(4.0, 1, &iD, &eD, &iS, &eS);
    EXPECT_EQ(2.0, eD);
    EXPECT_EQ(2.0, iD);
    EXPECT_EQ(0.0, eS);
    EXPECT_EQ(4.0, iS);
    BSIM4NumFingerDiff(2.5, 0, &iD, &eD, &iS, &eS);
    EXPECT_EQ(2.5, iD);
    EXPECT_EQ(0.5, iS);
    Real Ps = -1, Pd = -1, As = -1, Ad = -1;
    BSIM4PAeffGeo(4.0, 0, 1, 1e-6, 1e-7, 2e-7, 3e-7, &Ps, &Pd, &As, &Ad);
    EXPECT_NEAR(double(Ps), 4 * 2 * 1e-7, 1e-20);
    EXPECT_NEAR(double(As), 4 * 1e-7 * 1e-6, 1e-26);
    LogCapture log;
    Ps = -1;
    BSIM4PAeffGeo(1.0, 11, 0, 1e-6, 1e-7, 2e-7, 3e-7, &Ps, &Pd, &As, &Ad);
    EXPECT_EQ(-1.0, Ps);
    Real R = -1;
    BSIM4RdseffGeo(2.0, 9, 1, 0, 1e-6, 10.0, 1e-7, 1e-7, 1e-7, 1, &R);
    EXPECT_NEAR(double(R), 0.5 * 10 * 1e-7 / 1e-6, 1e-12);
    BSIM4RdseffGeo(2.0, 9, 1, 0, 1e-6, 10.0, 1e-7, 1e-7, 1e-7, 0, &R);
    EXPECT_NEAR(double(R), 10 * 1e-7 / (2e-6), 1e-12);
    BSIM4RdseffGeo(1.0, 11, 1, 0, 1e-6, 10.0, 1e-7, 1e-7, 1e-7, 1, &R);
    EXPECT_EQ(0.0, R);
    BSIM4RdseffGeo(1.0, 0, 7, 0, 1e-6, 10.0, 1e-7, 1e-7, 1e-7, 1, &R);
    EXPECT_EQ(0.0, R);
    const std::string t = log.Text();
    EXPECT_NE(std::string::npos, t.find("Warning: Specified GEO = 11 not matched\n"));
    EXPECT_NE(std::string::npos, t.find("Warning: Zero resistance returned from RdseffGeo\n"));
    EXPECT_NE(std::string::npos, t.find("Warning: Specified RGEO = 7 not matched\n"));
}

TEST(Bsim4Temp, SizeRecordsAreSharedByEqualSizesOnly) {
    DevBench b;
    sGENmodel* m = B4Model(b, false, CardParms("nch.1"), "nch");
    auto* a = static_cast<sBSIM4instance*>(B4Inst(b, m, "ma", kGeometry));
    auto* c = static_cast<sBSIM4instance*>(B4Inst(b, m, "mc", kGeometry));
    auto* d = static_cast<sBSIM4instance*>(
        B4Inst(b, m, "md", With(kGeometry, {{"w", std::nextafter(1e-6, 1.0)}})));
    b.Setup();
    EXPECT_EQ(a->sizeParam, c->sizeParam);
    EXPECT_NE(a->sizeParam, d->sizeParam);
    // Binning in micrometres: the binned threshold carries lvth0 / Leff[um].
    const sBSIM4sizeParam* p = a->sizeParam;
    const auto* mm = static_cast<sBSIM4model*>(m);
    EXPECT_NEAR(double(p->vth0), double(mm->vth0 + mm->lvth0 * 1e-6 / p->leff +
                                        mm->wvth0 * 1e-6 / p->weff +
                                        mm->pvth0 * 1e-12 / (p->leff * p->weff)),
                1e-15);
}

// The check's messages: one out-of-range parameter each, the text it writes and whether the
// run ends.
TEST(Bsim4Check, MessagesOfOutOfRangeValuesAsATable) {
    struct Row {
        std::vector<Parm> model, inst;
        const char* message;
        bool fatal;
    } rows[] = {
        {{{"toxe", -1e-9}}, {}, "Fatal: Toxe = -1e-09 is not positive.\n", true},
        {{{"toxm", 0.0}}, {}, "Fatal: Toxm = 0 is not positive.\n", true},
        {{{"xj", 0.0}}, {}, "Fatal: Xj = 0 is not positive.\n", true},
        {{{"dvt1", -1.0}}, {}, "Fatal: Dvt1 = -1 is negative.\n", true},
        {{{"pclm", 0.0}}, {}, "Fatal: Pclm = 0 is not positive.\n", true},
        {{{"ngate", 2e31}}, {}, "Fatal: Ngate = 2e+25 is too high.\n", true},
        {{}, {{"nf", 0.5}}, "Fatal: Number of finger = 0.5 is smaller than one.\n", true},
        {{}, {{"ngcon", 0.5}}, "Fatal: The parameter ngcon cannot be smaller than one.\n", true},
        {{}, {{"ngcon", 3.0}}, "Warning: Ngcon must be equal to one or two; reset to 1.\n", false},
        {{{"vtss", -1.0}}, {}, "Fatal: Vtss = -1 is negative.\n", true},
        {{{"version", 4.7}}, {}, "Warning: Corvena uses BSIM4 version 4.6.1. Your model specified an unrecognized version number: 4.7\n", false},
        {{{"a2", 2.0}}, {}, "Warning: A2 = 2 is larger than 1.  Setting A2 1 and A1 to 0.\n", false},
        {{{"moin", 3.0}}, {}, "Warning: Moin = 3 is too small.\n", false},
        {{{"acde", 0.01}}, {}, "Warning:  Acde = ", false},
        {{{"mjs", 1.2}}, {}, "Warning: MJS = 1.2 was too big. Setting to 0.99.\n", false},
        {{{"ckappas", 0.01}}, {}, "Warning: ckappas = 0.01 is too small. Set to 0.02\n", false},
        {{{"cgdo", -1e-10}}, {}, "Warning: cgdo = -1e-10 was negative. Setting to zero.\n", false},
        {{{"ndep", 1e12}}, {}, "Warning: Ndep = 1e+12 may be too small.\n", false},
        {{{"wpemod", 1}}, {}, "Warning: No WPE as none of SCA, SCB, SCC, SC is given and/or SC not positive.\n", false},
    };
    for (const Row& r : rows) {
        DevBench b;
        sGENmodel* m = b.Model(DEV_B4, "mod");
        std::string wanted = r.message;
        for (const Parm& p : r.model) {
            uIFvalue v{};
            const int id = DevBench::Id(DEV_B4, p.keyword, true);
            if (id == B4M_version) v.sValue = strdup("4.7");
            else if (id == B4M_wpemod) v.iValue = int(p.value);
            else v.rValue = p.value;
            ASSERT_EQ(OK, B4info.mParam(id, &v, m)) << p.keyword;
        }
        B4Inst(b, m, "m1", With(kGeometry, r.inst));
        LogCapture log;
        const std::string error = RunError([&] { b.Setup(); });
        const std::string text = log.Text();
        EXPECT_NE(std::string::npos, text.find(wanted)) << wanted << "\n--- log:\n" << text;
        EXPECT_EQ(r.fatal, error.find("Fatal error(s) detected during BSIM4.6.1 parameter "
                                      "checking for M1 in model mod") != std::string::npos)
            << wanted << ": " << error;
    }
}

// Bad input ends in a message naming the card, never in a NaN in the matrix.
TEST(Bsim4BadInput, GeometryAndExtremesEndInAMessageOrFiniteStamps) {
    {
        DevBench b;
        sGENmodel* m = b.Model(DEV_B4, "mod");
        B4Inst(b, m, "m1", {{"l", 1e-8}, {"w", 1e-6}});
        uIFvalue v{};
        v.rValue = 1e-8;
        ASSERT_EQ(OK, B4info.mParam(B4M_lint, &v, m));
        EXPECT_EQ("BSIM4: mosfet M1, model mod: Effective channel length <= 0",
                  RunError([&] { b.Setup(); }));
    }
    {
        DevBench b;
        sGENmodel* m = b.Model(DEV_B4, "mod");
        B4Inst(b, m, "m1", {{"l", 1e-6}, {"w", 1e-6}, {"nf", -1.0}});
        EXPECT_NE(std::string::npos, RunError([&] { b.Setup(); }).find("model mod"));
    }
    // Parameter extremes through the bench: a message or finite stamps at every bias.
    const std::vector<Parm> card = CardParms("nch.1");
    const std::vector<std::vector<Parm>> extremes = {
        {{"vth0", 5.0}},     {{"vth0", -3.0}},   {{"u0", 1e-6}},     {{"u0", 50.0}},
        {{"vsat", 1.0}},     {{"ua", 1e-5}},     {{"ua", -1e-6}},    {{"k1", 0.0}},
        {{"k2", 2.0}},       {{"eta0", 50.0}},   {{"eta0", -5.0}},   {{"nfactor", -50.0}},
        {{"voff", 20.0}},    {{"rdsw", 1e9}},    {{"rdsw", -1e3}},   {{"a1", 50.0}},
        {{"a2", 1e-3}},      {{"keta", -5.0}},   {{"pvag", -50.0}},  {{"pclm", 1e-20}},
        {{"delta", 1e-12}},  {{"alpha0", 1.0}},  {{"beta0", 1e-3}},  {{"agidl", 1.0}},
        {{"aigc", -1.0}},    {{"ngate", 1.1e18}}, {{"dvt0", 1e3}},   {{"acde", 1e-6}},
        {{"cjs", 1e3}},      {{"mjs", 0.98}},    {{"jss", 1e3}},     {{"bvs", 1e-3}},
        {{"toxp", 1e-12}},   {{"ados", 1e3}},    {{"dsub", 1e3}},    {{"lpe0", -5e-8}},
    };
    for (const auto& e : extremes) {
        const Fixture fx = B4Fixture(std::string(e[0].keyword) + "=" + std::to_string(double(e[0].value)),
                                     false, With(card, e));
        DevBench b;
        fx.build(b);
        const std::string error = RunError([&] { b.Setup(); });
        if (error != "(no error)") {
            EXPECT_NE(std::string::npos, error.find("model nch")) << fx.label << ": " << error;
            continue;
        }
        for (const Bias& bias : Grid(false))
            for (long mode : {kDc, long(MODETRAN | INITFLOAT)}) {
                const devcheck::Eval ev = devcheck::Evaluate(b, devcheck::BiasVector(b, fx, bias), mode);
                EXPECT_TRUE(devcheck::AllFinite(ev)) << fx.label;
            }
    }
}

// The fourteen noise values of one instance at a DC bias with a unit adjoint at the drain.
std::vector<Real> NoiseAt(const std::vector<Parm>& model, const std::vector<Parm>& inst,
                          Real* total = nullptr) {
    const Fixture fx = B4Fixture("noise", false, model, inst);
    DevBench b;
    fx.build(b);
    b.Setup();
    devcheck::Evaluate(b, devcheck::BiasVector(b, fx, At(1.0, 0.9, 0.0)), kDc);
    for (Real& r : b.rhs) r = 0.0;
    for (Real& r : b.spare) r = 0.0;
    b.rhs[size_t(b.Node("d"))] = 1.0;
    std::vector<Real> roots(14, -1.0);
    sNdata data{};
    data.freq = 1e6;
    data.numNames = 14;
    data.outpVector = roots.data();
    Real sum = 0.0;
    EXPECT_EQ(0, BSIM4noise(2, b.ckt->CKThead[DEV_B4], b.ckt, &data, &sum));
    EXPECT_EQ(14, data.outNumber);
    EXPECT_NEAR(double(roots[13] * roots[13]), double(sum), 1e-12 * double(sum));
    if (total) *total = sum;
    return roots;
}

TEST(Bsim4Noise, SourcesByOptionAndMultiplicity) {
    const std::vector<Parm> card = CardParms("nch.1");
    const std::vector<Real> one = NoiseAt(card, kGeometry);
    for (int k = 0; k < 8; k++) EXPECT_EQ(0.0, one[size_t(k)]) << k;  // no resistances
    EXPECT_GT(one[8], 0.0);  // channel
    EXPECT_GT(one[9], 0.0);  // flicker
    // m = 4: every power density four times, every amplitude twice.
    const std::vector<Real> four = NoiseAt(card, With(kGeometry, {{"m", 4.0}}));
    for (int k = 0; k < 14; k++)
        EXPECT_NEAR(double(2.0 * one[size_t(k)]), double(four[size_t(k)]), 1e-12 * double(four[size_t(k)]) + 1e-300);
    // rgatemod 1 and a body network of rbodymod 2 without rbps0: the gate resistance and
    // only the bulk-prime to bulk resistor make noise.
    const std::vector<Real> r = NoiseAt(With(card, {{"rshg", 20.0}}),
                                        With(kGeometry, {{"rgatemod", 1}, {"rbodymod", 2}}));
    EXPECT_GE(r[2], 0.0);
    EXPECT_EQ(0.0, r[3]);
    EXPECT_EQ(0.0, r[4]);
    EXPECT_GE(r[5], 0.0);
    EXPECT_EQ(0.0, r[6]);
    EXPECT_EQ(0.0, r[7]);
}

// The accept-step carry with the extra nodes: a load at x, then the accepted solution y a
// small final correction away (1e-4 V a node, the charge node 1e-4 of its unit). Every charge
// in use and its current are those of a fresh load at y to first order: what is left is the
// charges' curvature over the correction (3e-4 of the change the history kept before at worst
// here; the bound of 1 % allows for a correction of 1e-4 V against the thermal voltage's
// 26 mV), and the change itself is what the carry removes. The gate's middle node, the body
// network, the charge node and all three together, both channel types, both orientations,
// each formula.
TEST(Bsim4Bench, AcceptedPointCarriesTheExtraNodesChargesToTheSolution) {
    const std::vector<Variant> variants = {
        {"rgatemod 3", {{"rshg", 20.0}}, {{"rgatemod", 3}}},
        {"rbodymod 1", {}, {{"rbodymod", 1}}},
        {"trnqsmod", {}, {{"trnqsmod", 1}}},
        {"all three", {{"rshg", 20.0}}, {{"rgatemod", 3}, {"rbodymod", 1}, {"trnqsmod", 1}}}};
    const int methods[3][2] = {{1, 1}, {1, 2}, {2, 2}};
    for (const Variant& v : variants)
        for (bool pmos : {false, true})
            for (Real vds : {0.9, -0.7})
                for (const auto& [method, order] : methods) {
                    const Real sg = pmos ? -1.0 : 1.0;
                    const std::string where = std::string(v.label) + (pmos ? " p" : " n") +
                                              " vds " + std::to_string(double(vds)) +
                                              " method " + std::to_string(method) + "/" +
                                              std::to_string(order);
                    const Fixture fx =
                        B4Fixture(v.label, pmos, With(CardParms(pmos ? "pch.1" : "nch.1"), v.model),
                                  With(kGeometry, v.inst));
                    DevBench b, fresh;
                    std::vector<Real> x;
                    for (DevBench* d : {&b, &fresh}) {
                        fx.build(*d);
                        d->Setup();
                        x = devcheck::BiasVector(*d, fx, At(sg * vds, sg * 0.8, sg * -0.3));
                        devcheck::PrepareTransient(*d, x, 1e-9);
                        d->Step(1e-9, method, order);
                    }
                    std::vector<Real> y = x;
                    for (size_t i = 1; i < y.size(); i++)
                        y[i] += (i % 2 ? 1e-4 : -0.6e-4) * Real(1 + i % 5);
                    devcheck::Evaluate(b, x, MODETRAN | INITFLOAT);
                    devcheck::Evaluate(fresh, y, MODETRAN | INITFLOAT);
                    const auto* h =
                        static_cast<const sBSIM4instance*>(b.ckt->CKThead[DEV_B4]->GENinstances);
                    // With the charge node and the middle gate the gate prime holds no charge.
                    std::vector<int> slots = {B4qb, B4qd};
                    if (!(h->trnqsmod && h->rgatemod == 3)) slots.push_back(B4qg);
                    if (h->rgatemod == 3) slots.push_back(B4qgmid);
                    if (h->rbodymod) slots.insert(slots.end(), {B4qbs, B4qbd});
                    if (h->trnqsmod) slots.insert(slots.end(), {B4qcheq, B4qcdump});
                    const int st = h->GENstate;
                    const Real* s0 = b.ckt->CKTstates[0];
                    const Real* f0 = fresh.ckt->CKTstates[0];
                    std::vector<Real> stale;
                    for (int q : slots) stale.insert(stale.end(), {s0[st + q], s0[st + q + 1]});
                    for (size_t i = 0; i < y.size(); i++) b.rhs[i] = y[i];
                    BSIM4accept(b.ckt, b.ckt->CKThead[DEV_B4]);
                    for (size_t k = 0; k < slots.size(); k++)
                        for (int c = 0; c < 2; c++) {
                            const int q = st + slots[k] + c;
                            const double want = double(f0[q]);
                            const double moved = std::fabs(double(stale[2 * k + c]) - want);
                            EXPECT_GT(moved, 1e-6 * std::fabs(want))
                                << where << " state " << slots[k] + c;
                            EXPECT_LE(std::fabs(double(s0[q]) - want), 0.01 * moved)
                                << where << " state " << slots[k] + c;
                        }
                }
}

// A gate or a bulk held only by charge (1e9 ohm to a bias), the drain (or, reversed, the
// source) swung by a sine for twenty periods: each accepted step's history holds the charges
// the iteration balanced, not those of its last load, so the held node ends where a run a
// thousand times tighter puts it, within one tolerance. With the history at the last load's
// charges the gate ended 4.4 tolerances off at 0.2 V in either orientation, 3.0 in the
// p-channel device, the bulk 2.4.
TEST(Bsim4Charge, AGateOrBulkHeldOnlyByChargeKeepsItOverManyPeriods) {
    const std::string geometry = " l=60n w=1u ad=0.2p as=0.2p pd=2u ps=2u\n";
    struct Case {
        const char* wiring;  // the device's terminals, the held node f
        const char* type;
        const char* bias;
    };
    const Case cases[] = {{"e f 0 0", "nmos", "0.2"},
                          {"0 f e 0", "nmos", "0.2"},
                          {"e f 0 0", "pmos", "-0.2"},
                          {"e g 0 f", "nmos", "-0.5"},
                          {"0 g e f", "nmos", "-0.5"}};
    for (const Case& c : cases)
        ExpectHeldNodeAsTight(std::string("v1 e 0 sin(1 0.5 100meg)\nvg g 0 0.5\nm1 ") +
                                  c.wiring + " mm" + geometry + "rf f vb 1e9\nvb vb 0 " + c.bias +
                                  "\n.model mm " + c.type + " level=54\n",
                              "199.999n", "200n");
}

// The same with the charges of the extra nodes: the gate's middle node (rgatemod 3, the
// overlaps' charge), the body network (rbodymod, the junctions' charges beside the bulk's) and
// the transient charge node (trnqsmod, its relaxing charge and the channel charge it relaxes
// to), alone and together, in either orientation and polarity. With those charges left at
// their last load's values the held gate ended 4.1 to 4.6 tolerances off, the held bulk 2.3
// to 2.4; carried, within 0.01.
TEST(Bsim4Charge, ANodeHeldByTheExtraNodesChargesKeepsItOverManyPeriods) {
    const std::string geometry = " l=60n w=1u ad=0.2p as=0.2p pd=2u ps=2u\n";
    struct Case {
        const char* wiring;  // the device's terminals, the held node f
        const char* type;
        const char* bias;
        const char* options;
    };
    const char* rg3 = " rgatemod=3 rshg=10";
    const Case cases[] = {{"e f 0 0", "nmos", "0.2", rg3},
                          {"0 f e 0", "nmos", "0.2", rg3},
                          {"e f 0 0", "pmos", "-0.2", rg3},
                          {"e g 0 f", "nmos", "-0.5", rg3},
                          {"e g 0 f", "nmos", "-0.5", " rbodymod=1"},
                          {"0 g e f", "nmos", "-0.5", " rbodymod=1"},
                          {"e f 0 0", "nmos", "0.2", " trnqsmod=1"},
                          {"0 f e 0", "nmos", "0.2", " trnqsmod=1"},
                          {"e f 0 0", "pmos", "-0.2", " trnqsmod=1"},
                          {"e g 0 f", "nmos", "-0.5", " trnqsmod=1"},
                          {"e f 0 0", "nmos", "0.2", " trnqsmod=1 rgatemod=3 rshg=10 rbodymod=1"},
                          {"0 g e f", "nmos", "-0.5", " trnqsmod=1 rgatemod=3 rshg=10 rbodymod=2"}};
    for (const Case& c : cases) {
        const bool p = std::string(c.type) == "pmos";
        ExpectHeldNodeAsTight(std::string("v1 e 0 sin(") + (p ? "-1" : "1") +
                                  " 0.5 100meg)\nvg g 0 0.5\nm1 " + c.wiring + " mm" + geometry +
                                  "rf f vb 1e9\nvb vb 0 " + c.bias + "\n.model mm " + c.type +
                                  " level=54" + c.options + "\n",
                              "199.999n", "200n");
    }
}

}  // namespace
}  // namespace SPICE_NS
