// BSIM1 on the device test bench: the parameter tables, stamps against the differences of the
// currents and charges over every region (DC and a transient step), the AC load against them,
// Kirchhoff, the p-channel mirror, threads, the start values of junction initialisation, the
// subthreshold switch and the geometry messages.
#include "bsimbench.h"

#include "spice/dev/bsim1/b1defs.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/shared/run/threadcounts.h"

#include <cmath>
#include <cstring>
#include <string>

namespace SPICE_NS {
namespace {

using devcheck::Bias;
using devcheck::Fixture;
using devcheck::Parm;

constexpr long kDc = MODEDCOP | INITFLOAT;

const bsimbench::Kit<sBSIM1instance> kB1{{DEV_B1, "n1", "p1"}};

using bsimbench::At;

// A card of an old 2 µm process, every binned group with its sensitivities.
const std::vector<Parm> kCard = {
    {"vfb", -0.9},  {"lvfb", 0.05}, {"wvfb", -0.02}, {"phi", 0.7},   {"k1", 1.0},
    {"lk1", -0.1},  {"k2", 0.08},   {"wk2", 0.01},   {"eta", 0.01},  {"x2e", -0.002},
    {"x3e", 0.001}, {"dl", 0.3},    {"dw", 0.4},     {"muz", 600.0}, {"x2mz", 8.0},
    {"mus", 580.0}, {"lmus", -20.0}, {"x2ms", 4.0},  {"x3ms", 5.0},  {"u0", 0.06},
    {"x2u0", 0.004}, {"u1", 0.2},   {"lu1", 0.05},   {"x2u1", -0.01}, {"x3u1", 0.004},
    {"n0", 1.3},    {"nb", 0.2},    {"nd", 0.03},    {"tox", 0.025}, {"vdd", 5.0},
    {"js", 1e-4},   {"pb", 0.8},    {"mj", 0.5},     {"pbsw", 0.9},  {"mjsw", 0.33},
    {"cj", 4e-4},   {"cjsw", 4e-10}, {"cgso", 2e-10}, {"cgdo", 3e-10}, {"cgbo", 1.5e-10}};
const std::vector<Parm> kGeometry = {{"l", 3e-6},   {"w", 20e-6}, {"ad", 1e-10},
                                     {"as", 1.2e-10}, {"pd", 4e-5}, {"ps", 5e-5}};

// Biases over the regions of the current and of the charges: saturation, triode, reverse,
// subthreshold, accumulation, depletion and a forward bulk. None sits on the kink of the
// model at vbs = 0 (the depletion width stops following a forward bulk bias there), where a
// central difference takes the mean of two slopes, nor where the equations give a negative
// conductance, which the device reports as 0.
std::vector<Bias> Biases() {
    return {At(3.0, 2.0, -1.0), At(0.3, 3.0, -0.1), At(-1.5, 2.5, -0.5), At(1.0, 0.2, -1.0),
            At(2.0, -1.5, -0.2), At(1.5, 0.6, -2.0), At(6.0, 4.0, -0.3), At(-0.2, 0.8, 0.4)};
}

TEST(Bsim1Tables, InstanceAndModelParametersAndIds) {
    DevBench b;
    const sDeviceInfo& d = *DEVices[DEV_B1];
    ASSERT_EQ(13, d.numInstanceParms);
    const char* inst[] = {"l", "w", "ad", "as", "pd", "ps", "nrd", "nrs", "off", "vds", "vgs",
                          "vbs", "ic"};
    const int ids[] = {2, 1, 4, 3, 6, 5, 8, 7, 9, 11, 12, 10, 13};
    for (int k = 0; k < 13; k++) {
        EXPECT_STREQ(inst[k], d.instanceParms[k].keyword);
        EXPECT_EQ(ids[k], d.instanceParms[k].id) << inst[k];
    }
    ASSERT_EQ(83, d.numModelParms);
    for (int k = 0; k < 83; k++) EXPECT_EQ(101 + k, d.modelParms[k].id) << d.modelParms[k].keyword;
    EXPECT_STREQ("vfb", d.modelParms[0].keyword);
    EXPECT_STREQ("muz", d.modelParms[23].keyword);
    EXPECT_STREQ("tox", d.modelParms[60].keyword);
    EXPECT_STREQ("pbsw", d.modelParms[71].keyword);
    EXPECT_STREQ("dell", d.modelParms[76].keyword);
    EXPECT_STREQ("nmos", d.modelParms[77].keyword);
    EXPECT_STREQ("wmax", d.modelParms[82].keyword);
    EXPECT_EQ(IF_FLAG, d.modelParms[78].dataType & IF_FLAG);

    sGENmodel* m = kB1.Model(b, true, {{"tox", 0.02}, {"lmin", 1e-6}, {"temp", 80.0}});
    sBSIM1instance* h = kB1.Inst(b, m, "m1", {});
    uIFvalue v{};
    v.rValue = 1.0;
    EXPECT_EQ(E_BADPARM, d.mParam(100, &v, m));
    EXPECT_EQ(E_BADPARM, d.mParam(184, &v, m));
    EXPECT_EQ(E_BADPARM, d.param(14, &v, h));
    {
        uIFvalue ic{};
        ic.v.numValue = 0;
        Real r[4] = {1, 2, 3, 4};
        ic.v.vec.rVec = r;
        EXPECT_EQ(E_BADPARM, d.param(13, &ic, h));
    }
    // A fourth value stops the run naming the device (the vector is the setter's to free).
    EXPECT_THROW(DevBench::SetVec(h, "ic", {1.0, 2.0, 3.0, 4.0}), SpiceUnwind);
    EXPECT_EQ(0u, h->flags & (B1_VDS_GIVEN | B1_VGS_GIVEN | B1_VBS_GIVEN));
    b.Setup();
    // Only tox given: a p-channel device whose binned values are 0 but the floors.
    auto* mm = static_cast<sBSIM1model*>(m);
    EXPECT_EQ(-1, mm->type);
    EXPECT_EQ(0.1, mm->pb);
    EXPECT_EQ(0.1, mm->pbsw);
    EXPECT_EQ(0.1, h->p.phi);
    EXPECT_EQ(0.0, h->p.k1);
    EXPECT_EQ(5e-6, h->l);
    EXPECT_EQ(h->dNode(), h->dNodePrime);  // rsh 0: no internal nodes
    EXPECT_NEAR(double(mm->Cox), 3.453e-13 / 0.02e-4, 1e-20);
}

TEST(Bsim1Bench, StampsAreTheDerivativesOfTheCurrentsAndCharges) {
    const std::vector<Fixture> fixtures = {
        kB1.Make("0/100", false, With(kCard, {{"xpart", 1.0}}), kGeometry),
        kB1.Make("40/60", false, With(kCard, {{"xpart", 0.0}}), kGeometry),
        kB1.Make("sheet resistance", false, With(kCard, {{"rsh", 20.0}}),
                  With(kGeometry, {{"nrd", 2.0}, {"nrs", 1.5}})),
    };
    for (const Fixture& fx : fixtures)
        for (size_t k = 0; k < Biases().size(); k++) {
            const std::string where = fx.label + " at bias " + std::to_string(k);
            DevBench b;
            fx.build(b);
            b.Setup();
            const std::vector<Real> x = devcheck::BiasVector(b, fx, Biases()[k]);
            EXPECT_TRUE(devcheck::AllFinite(devcheck::Evaluate(b, x, kDc))) << where;
            devcheck::CheckJacobian(b, x, kDc, 1e-5, where + " (dc)");
            devcheck::CheckKcl(b, x, kDc, where + " (dc)");
            devcheck::PrepareTransient(b, x, 1e-9);
            devcheck::CheckJacobian(b, x, MODETRAN | INITFLOAT, 1e-5, where + " (tran)");
            devcheck::CheckKcl(b, x, MODETRAN | INITFLOAT, where + " (tran)");
        }
}

TEST(Bsim1Bench, AcConductancesAndCapacitancesAreTheDcAndChargeDerivatives) {
    for (Real xpart : {1.0, 0.5})
        for (size_t k = 0; k < Biases().size(); k++) {
            const Fixture fx =
                kB1.Make("ac", false, With(kCard, {{"xpart", xpart}, {"rsh", 10.0}}), kGeometry);
            DevBench b;
            fx.build(b);
            b.Setup();
            devcheck::CheckAcAgainstDc(b, devcheck::BiasVector(b, fx, Biases()[k]),
                                       "xpart " + std::to_string(double(xpart)) + " bias " +
                                           std::to_string(k));
        }
}

TEST(Bsim1Bench, PchannelMirrorsAndThreads) {
    bsimbench::CheckMirrorAndThreads<sBSIM1instance>(kB1, kCard, kGeometry, Biases());
}

// Three devices on the same nodes, every terminal on ground in turn.
TEST(Bsim1Bench, ADirectLoadLeavesTheGroundTargetsOutAndStampsWhatTheCacheStamps) {
    bsimbench::CheckDirectLoad<sBSIM1instance>(kB1, kCard, kGeometry);
}

// Junction initialisation starts at vbs = -1, vgs = type vt0 (the record's, for BSIM2),
// vds = 0; zero initial conditions outside a DC or transient run stay zero; off starts at zero.
TEST(Bsim1Bench, JunctionInitialisationStartValues) {
    bsimbench::CheckJunctionStart<sBSIM1instance>(kB1, kCard, kGeometry);
}

// n0 of 200 or more turns the subthreshold current off: below threshold the channel carries
// nothing; below 200 it carries the exponential tail.
TEST(Bsim1Bench, SubthresholdSwitch) {
    auto channel = [](Real n0) {
        DevBench b;
        std::vector<Parm> card = kCard;
        for (Parm& q : card)
            if (std::strcmp(q.keyword, "n0") == 0) q.value = n0;
        kB1.Model(b, false, card);
        sBSIM1instance* h = kB1.Inst(b, b.ckt->CKThead[DEV_B1], "m1", kGeometry);
        b.Setup();
        devcheck::Evaluate(
            b, devcheck::BiasVector(b, kB1.Make("s", false, card, kGeometry), At(2.0, 0.1, 0.0)),
            kDc);
        const Real* s0 = b.ckt->CKTstates[0] + h->GENstate;
        return s0[B1cd] + s0[B1cbd];
    };
    EXPECT_EQ(0.0, channel(200.0));
    EXPECT_GT(channel(199.0), 0.0);
    EXPECT_GT(channel(1.3), 1e-12);
}

// The convergence test on three thread slots: each instance is tested on the slot its place
// in the model's list falls to (that place modulo 3), so that an instance whose gate voltage
// moved by 10 mV since its load fails on that slot alone and is named there; the others pass.
TEST(Bsim1Bench, ConvergenceTestTakesEachInstanceOnItsOwnSlot) {
    constexpr int kSlots = 3, kInstances = 7;
    DevBench b;
    sGENmodel* m = kB1.Model(b, false, kCard);
    for (int k = 0; k < kInstances; k++) kB1.Inst(b, m, "m" + std::to_string(k), kGeometry);
    b.Setup();
    const std::vector<Real> x =
        devcheck::BiasVector(b, kB1.Make("s", false, kCard, kGeometry), At(3.0, 2.0, -1.0));
    const int saved = NconvThreads, slots = NQZthreadStates;
    int place = 0;
    for (sGENinstance* gi = m->GENinstances; gi; gi = gi->GENnextInstance, place++) {
        SCOPED_TRACE("place " + std::to_string(place));
        // Loads at the one bias until limiting no longer moves the voltages the states hold
        // The loads on the bench's slots, the test on three.
        CreateThreadState(slots);
        NconvThreads = saved;
        for (int k = 0; k < 20; k++) devcheck::Evaluate(b, x, kDc);
        CreateThreadState(kSlots);
        NconvThreads = kSlots;
        for (size_t i = 0; i < x.size(); i++) b.rhs[i] = x[i];
        b.rhs[0] = 0.0;
        b.ckt->CKTstates[0][gi->GENstate + B1vgs] -= 0.01;
        for (int slot = 0; slot < kSlots; slot++) {
            b.ckt->CKTnoncon = 0;
            b.ckt->CKTtroubleElt = nullptr;
            B1convTest(m, b.ckt, &QZthreadState[slot]);
            const bool owner = slot == place % kSlots;
            EXPECT_EQ(owner ? 1 : 0, int(b.ckt->CKTnoncon)) << "slot " << slot;
            EXPECT_EQ(owner ? gi : nullptr, b.ckt->CKTtroubleElt.load()) << "slot " << slot;
        }
    }
    EXPECT_EQ(kInstances, place);
    CreateThreadState(slots);
    NconvThreads = saved;
}

// Where the processor has AVX2 the evaluation and the load run their AVX2 build: the
// evaluation gives the baseline build's bits with either charge partition and without the
// subthreshold current.
TEST(Bsim1Bench, TheAvx2EvaluationIsTheBaselineOneToTheBit) {
    if (!DualAvx2Form()) GTEST_SKIP() << "no AVX2 build here: both are the baseline one";
    const std::vector<std::vector<Parm>> cards = {With(kCard, {{"xpart", 0.0}}),
                                                  With(kCard, {{"xpart", 1.0}}),
                                                  With(kCard, {{"n0", 200.0}})};
    for (size_t c = 0; c < cards.size(); c++) {
        SCOPED_TRACE("card " + std::to_string(c));
        DevBench b;
        sBSIM1instance* h = kB1.Inst(b, kB1.Model(b, false, cards[c]), "m1", kGeometry);
        b.Setup();
        bsimbench::CheckAvx2EvaluationIsTheBaseline(
            h, static_cast<const sBSIM1model*>(h->GENmodPtr), &B1evaluate, &B1evaluateBaseline);
    }
}

TEST(Bsim1BadInput, GeometryEndsInAMessageNamingInstanceAndModel) {
    {
        DevBench b;
        sGENmodel* m = kB1.Model(b, false, {{"tox", 0.02}, {"dl", 6.0}});
        kB1.Inst(b, m, "m1", {});
        EXPECT_EQ("MOSFET M1, model n1: Effective channel length <= 0",
                  RunError([&] { b.Setup(); }));
    }
    {
        DevBench b;
        sGENmodel* m = kB1.Model(b, false, {{"tox", 0.02}, {"dw", 6.0}});
        kB1.Inst(b, m, "m1", {});
        EXPECT_EQ("MOSFET M1, model n1: Effective channel width <= 0",
                  RunError([&] { b.Setup(); }));
    }
    {
        // No vdd and no body effect: the stamps stay finite at zero drain bias.
        DevBench b;
        const std::vector<Parm> bare = {{"tox", 0.02}, {"muz", 500.0}, {"mus", 500.0}};
        const Fixture fx = kB1.Make("bare", false, bare, {});
        fx.build(b);
        b.Setup();
        for (const Bias& bias : {At(0.0, 2.0, 0.0), At(1.0, 0.05, 0.0), At(0.0, -0.05, 0.0)}) {
            const std::vector<Real> x = devcheck::BiasVector(b, fx, bias);
            EXPECT_TRUE(devcheck::AllFinite(devcheck::Evaluate(b, x, kDc)));
            EXPECT_TRUE(devcheck::AllFinite(devcheck::Evaluate(b, x, MODETRANOP | MODEUIC | INITFLOAT)));
        }
    }
}

}  // namespace
}  // namespace SPICE_NS
