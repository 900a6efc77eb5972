// Inductor and mutual inductance: tables, the two stamp forms, .ic currents, transient
// companion models, AC and coupling, the setup messages, the hysteretic core and the
// coupled-inductor topology check.
#include "devbench.h"

#include "spice/ckt/cktextern.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/ind/inddefs.h"
#include "spice/ckt/noisean.h"
#include "spice/ni/nidefs.h"

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <string>

namespace SPICE_NS {
namespace {

// The result lives in one of four static buffers used in turn, so a pointer stays good for the
// next three calls and the fifth overwrites the first. Names longer than 15 characters are cut by
// snprintf.
char* Name(const char* s) {
    static char buffers[4][16];
    static int which = 0;
    char* out = buffers[which++ % 4];
    std::snprintf(out, sizeof buffers[0], "%s", s);
    return out;
}

// Bench with one inductor model and, from the first Couple() on, one mutual model. A test adds
// elements, calls SetupAll(), seeds rhsOld and the states, calls Step() for a transient, then
// LoadAll(), and reads the matrix and rhs.
struct IndBench : DevBench {
    sGENmodel* model = Model(DEV_IND, "L");
    sGENmodel* kmodel = nullptr;
    // Assigns the whole flag word, so damping is the only flag on. Tests that need exact stamps
    // without the damping conductance set the word to 0 before SetupAll().
    IndBench() { ckt->CKTflags = CKTF_DAMPINDUCTORS; }

    // An l of 0 leaves the inductance not given at all, which is how the "no value" setup case is
    // built; a given 0 can't be made through this argument.
    sINDinstance* Add(const char* name, const char* a, const char* b, Real l = 0.0) {
        auto* i = static_cast<sINDinstance*>(Inst(model, name, a, b));
        if (l != 0.0) {
            EXPECT_EQ(Set(i, "inductance", l), OK);
        }
        return i;
    }
    // A NaN k leaves the coefficient not given. Zero can't play that part, because the topology
    // cases use k = 0 as a real value.
    sMUTinstance* Couple(const char* name, const char* l1, const char* l2, Real k) {
        if (!kmodel) kmodel = Model(DEV_MUT, "K");
        auto* m = static_cast<sMUTinstance*>(CKTcrtElt(ckt, kmodel, strdup(name)));
        uIFvalue v{};
        // The vector keeps ownership of the copy, so the string outlives this call and stays
        // readable through setup and the checks. It is freed with the bench.
        v.sValue = names.emplace_back(strdup(l1));
        EXPECT_EQ(MUTparam(402, &v, m), OK);
        v.sValue = names.emplace_back(strdup(l2));
        EXPECT_EQ(MUTparam(403, &v, m), OK);
        if (!std::isnan(k)) {
            v.rValue = k;
            EXPECT_EQ(MUTparam(401, &v, m), OK);
        }
        return m;
    }
    // The core's order: the two setup passes, the family setups, then temp.
    void SetupAll() {
        // Both first passes must run before Setup(): whether an inductor is coupled decides if it
        // gets a branch current.
        INDsetup1(model, ckt);
        if (kmodel) MUTsetup1(kmodel, ckt);
        Setup();
    }
    // Rebuilds matrix and right-hand side from zero, so a test reads the stamps of exactly one
    // load, taken at the iterate in rhsOld.
    void LoadAll() {
        spClear(matrix);
        for (Real& x : rhs) x = 0.0;
        // Runs ahead of the per-family loop and works on the whole circuit, since a coupled
        // inductor's flux also needs the currents of its partners.
        INDpreLoad(ckt);
        for (int t = 0; t < DEVmaxnum; t++)
            if (ckt->CKThead[t]) DEVices[t]->load(ckt->CKThead[t], ckt, &QZthreadState[0]);
        // Stamps may still sit in the caches after the loads; without the flush the tests could
        // read an incomplete matrix.
        FlushAllStampCaches();
    }
    // Start of the instance's slots in state vector k: 0 is the point being solved, 1 and 2 are
    // the points before it. GENstate must have been assigned, so call it after SetupAll().
    Real* S(int k, const sINDinstance* l) { return &states[k][size_t(l->GENstate)]; }
    // This body runs before the base bench is torn down, so nothing in that teardown may read the
    // inductor names again.
    ~IndBench() {
        for (char* n : names) std::free(n);
    }
    std::vector<char*> names;  // the parser's interned names stand-in
};

// Pins the two descriptors to their functions and table sizes. DEVregister() has to come first, as
// the checks go through DEVices.
TEST(Inductor, DescriptorsAreTheFamilys) {
    DEVregister();
    ASSERT_EQ(DEVices[DEV_IND], &INDinfo);
    ASSERT_EQ(DEVices[DEV_MUT], &MUTinfo);
    EXPECT_EQ(INDinfo.numInstanceParms, 32);
    EXPECT_EQ(INDinfo.numModelParms, 0);
    EXPECT_EQ(INDinfo.findBr, INDfindBr);
    EXPECT_EQ(INDinfo.accept, INDaccept);
    EXPECT_EQ(INDinfo.ports[0].current, INDstate);
    EXPECT_EQ(INDinfo.power[0].voltage, INDvserLoss);
    EXPECT_EQ(MUTinfo.terminals, 0);
    EXPECT_EQ(MUTinfo.numInstanceParms, 4);
    EXPECT_EQ(MUTinfo.acLoad, MUTacLoad);
    EXPECT_EQ(MUTinfo.energy, MUTenergy);
}

TEST(Inductor, TablesAndSetters) {
    struct Row { const char* keyword; int id; int type; };
    for (Row r : {Row{"inductance", 1, IF_REAL}, {"cpar", 9, IF_REAL}, {"mfact", 10, IF_REAL},
                  {"flux", 14, IF_PARSETREE}, {"pn", 13, IF_STRING}, {"relmusat", 22, IF_REAL},
                  {"t_abs", 23, IF_REAL}, {"t_measured", 29, IF_REAL},
                  {"t_rel_gobal", 31, IF_REAL}, {"noiseless", 32, IF_FLAG}}) {
        EXPECT_EQ(DevBench::Id(DEV_IND, r.keyword), r.id) << r.keyword;
        // Scans the whole table instead of stopping at the first hit, so if a keyword had several
        // entries each would need the expected type.
        for (const sIFparm& p : INDpTable)
            if (std::strcmp(p.keyword, r.keyword) == 0) {
                EXPECT_EQ(p.dataType, r.type) << r.keyword;
            }
    }
    EXPECT_EQ(MUTpTable[1].id, 401);  // "coefficient"
    EXPECT_EQ(MUTpTable[2].dataType, IF_INSTANCE);

    IndBench b;
    auto* l = b.Add("l1", "a", "0", 1e-6);
    uIFvalue v{};
    // 33 lies just past the highest id checked above, 3 falls inside the range of ids but is still
    // refused.
    for (int bad : {0, 3, 33, 101}) EXPECT_EQ(INDparam(bad, &v, l), E_BADPARM) << bad;
    EXPECT_EQ(MUTparam(404, &v, l), E_BADPARM);
    DevBench::Set(l, "hc", -40.0);
    EXPECT_EQ(l->INDhc, 40.0);  // absolute value
    EXPECT_TRUE(l->INDflags & IND_CORE);
    DevBench::Set(l, "lm", 0.1);
    EXPECT_EQ(l->INDcore.Lm, 0.1);  // straight into the core
    DevBench::Set(l, "cpar", 1e-12);
    EXPECT_TRUE(l->INDflags & IND_CPAR);
    DevBench::Set(l, "cpar", 0.0);  // a given 0 is no Cpar
    EXPECT_FALSE(l->INDflags & IND_CPAR);
    DevBench::Set(l, "temp", 100.0);
    // The setter takes Celsius and stores kelvin: 100 + 273.15 = 373.15.
    EXPECT_DOUBLE_EQ(l->INDtabs, 373.15);
}

// Three inductors that differ in one setting show what picks the form: no Rser gives the
// branchless form with a 1 mOhm default, a given Rser of 0 gives a branch, and a given Rpar
// replaces the damping conductance.
TEST(Inductor, PlainInductorTakesTheNoBranchFormWithOneMilliohm) {
    IndBench b;
    auto* plain = b.Add("l1", "a", "0", 1e-6);
    auto* zero = b.Add("l2", "b", "0", 1e-6);
    DevBench::Set(zero, "rser", 0.0);
    auto* rpar = b.Add("l3", "c", "0", 1e-6);
    DevBench::Set(rpar, "rpar", 1e3);
    b.SetupAll();
    EXPECT_TRUE(plain->noBranch());
    EXPECT_EQ(plain->branch(), 0);
    EXPECT_EQ(plain->INDrser, 0.001);
    EXPECT_DOUBLE_EQ(plain->INDgpar, 1e-12 / 1e-6);  // damping: tau m / L
    EXPECT_FALSE(zero->noBranch());                  // an explicit Rser of 0 keeps its branch
    EXPECT_NE(zero->branch(), 0);
    EXPECT_DOUBLE_EQ(rpar->INDgpar, 1e-3);  // Rpar given: no damping floor

    b.LoadAll();  // DC operating point
    const int a = b.Node("a"), n = b.Node("b"), br = zero->branch();
    // At DC the inductor is just its series resistance: 1 / 0.001 = 1000 S, plus the damping 1e-12
    // / 1e-6 = 1e-6 S.
    EXPECT_DOUBLE_EQ(b.M(a, a), 1000.0 + 1e-6);
    EXPECT_EQ(b.M(br, br), 0.0);  // a short
    // The unit entries tie the branch to its node: the column adds the branch current to the
    // node's sum, the row puts the node voltage into the branch equation.
    EXPECT_EQ(b.M(n, br), 1.0);
    EXPECT_EQ(b.M(br, n), 1.0);
    EXPECT_DOUBLE_EQ(b.M(n, n), 1e-6);  // the damping Gp is stamped across the branch too
}

// Each block uses its own bench, because the form is settled during setup by flags, by earlier
// branch requests and by the kind of job.
TEST(Inductor, BranchFormWhenSettingsOrOthersAskForIt) {
    {
        IndBench b;
        b.ckt->CKTflags |= CKTF_THEVINDUC;  // zero default Rser
        auto* l = b.Add("l1", "a", "0", 1e-6);
        b.SetupAll();
        EXPECT_FALSE(l->noBranch());
        EXPECT_EQ(l->INDrser, 0.0);
    }
    {
        IndBench b;
        auto* l = b.Add("l1", "a", "0", 1e-6);
        // Asked before setup, this creates the branch. Setup must then keep that same number,
        // since the asker already holds it; a second request must not make another one.
        const int br = INDfindBr(b.ckt, b.model, "l1");  // a current-controlled source asks
        EXPECT_NE(br, 0);
        EXPECT_EQ(INDfindBr(b.ckt, b.model, "l1"), br);
        EXPECT_EQ(INDfindBr(b.ckt, b.model, "L1"), 0);  // exact names only
        b.SetupAll();
        EXPECT_FALSE(l->noBranch());
        EXPECT_EQ(l->branch(), br);
    }
    {
        // An AC or noise job leaves the damping floor out of its small-signal matrix only:
        // its operating point is solved on the matrix a .op run solves.
        IndBench b;
        // Has to be set before SetupAll(), which is where the AC and the operating-point damping
        // values part ways.
        b.ckt->CKTcurrentAnalysis = 4;
        auto* l = b.Add("l1", "a", "0", 1e-6);
        b.SetupAll();
        EXPECT_EQ(l->INDgparAC, 0.0);
        EXPECT_DOUBLE_EQ(l->INDgpar, 1e-12 / 1e-6);
        b.LoadAll();
        EXPECT_DOUBLE_EQ(b.M(b.Node("a"), b.Node("a")), 1000.0 + 1e-6);
    }
    {
        IndBench b;  // other jobs keep it in both
        auto* l = b.Add("l1", "a", "0", 1e-6);
        b.SetupAll();
        EXPECT_DOUBLE_EQ(l->INDgparAC, 1e-12 / 1e-6);
    }
}

// Both forms must hold the .ic current during the operating point. The branchless one turns into a
// current source, the other keeps its branch row and gets a stiff resistance.
TEST(Inductor, DotIcCurrentHoldsAtTheOperatingPoint) {
    IndBench b;
    auto* nb = b.Add("l1", "a", "0", 1e-6);
    auto* br = b.Add("l2", "b", "0", 1e-6);
    DevBench::Set(br, "rser", 0.0);
    b.SetupAll();
    SetInductorDotIC(b.ckt, Name("l1"), 2.0);
    SetInductorDotIC(b.ckt, Name("l2"), -0.5);
    {
        // An unknown name is only reported and skipped; the currents set before it stay in force,
        // as the next check shows.
        LogCapture log;
        SetInductorDotIC(b.ckt, Name("l9"), 1.0);
        EXPECT_EQ(log.Text(), ".ic: Inductor \"l9\" not found -- ignoring\n");
    }
    EXPECT_TRUE(GotNonZeroInductorDotIC(b.ckt));
    b.LoadAll();
    const int a = b.Node("a"), k = br->branch();
    EXPECT_DOUBLE_EQ(b.M(a, a), 1e-6);   // only the damping Gp: the branch is a current source
    EXPECT_DOUBLE_EQ(b.rhs[a], -2.0);    // 2 A from a through L1 to ground
    // The row reads v - 1e5 i = 0.5e5, so i = -0.5 + v / 1e5. At v = 0 that is the requested -0.5
    // A, and a volt across the inductor shifts it by just 10 uA.
    EXPECT_DOUBLE_EQ(b.M(k, k), -1e5);   // 100 kOhm stiffness
    EXPECT_DOUBLE_EQ(b.rhs[k], 0.5e5);
    // The output function has to report the imposed 2 A here, not a current worked out from the
    // voltage and Rser.
    EXPECT_EQ(INDiserLoss(b.ckt, nb), 2.0);
}

// One transient step of L = 1 uH, branch form, from history current i1 (and i2).
TEST(Inductor, TransientCompanionOfEveryMethodAndOrder) {
    // With these values L / h = 10 Ohm, L i1 / h = 2 V and L i2 / h = 1 V, so the expected pairs
    // (geq, veq) are (10, -2), (20, -4.05) and (15, -3.5).
    const Real L = 1e-6, h = 1e-7, i1 = 0.2, i2 = 0.1, v1 = 0.05, rser = 0.5;
    // geq multiplies the new current and veq gathers the history, so the inductor voltage is v =
    // geq i + veq. Only the trapezoidal rule also needs the previous voltage v1.
    struct Case { const char* what; int method, order; Real geq, veq; };
    for (Case k : {Case{"backward Euler", 1, 1, L / h, -L * i1 / h},
                   Case{"trapezoidal", 1, 2, 2.0 * L / h, -2.0 * L * i1 / h - v1},
                   Case{"Gear 2", 2, 2, 1.5 * L / h, -2.0 * L * i1 / h + 0.5 * L * i2 / h}}) {
        IndBench b;
        auto* l = b.Add("l1", "a", "0", L);
        DevBench::Set(l, "rser", rser);
        b.ckt->CKTflags = 0;
        INDfindBr(b.ckt, b.model, "l1");  // the branch form
        b.SetupAll();
        // History is kept as flux, not current, so the seeds are L times the current. They go in
        // after SetupAll(), once the state slots exist.
        b.S(1, l)[INDflux] = L * i1;
        b.S(1, l)[INDvolt] = v1;
        b.S(2, l)[INDflux] = L * i2;
        // The iterate of the point being solved. It must show up only in the new flux, L * 0.3,
        // and not in the companion values.
        b.rhsOld[l->branch()] = 0.3;
        b.Step(h, k.method, k.order);
        b.LoadAll();
        const int br = l->branch();
        // Series resistance and companion resistance share the branch diagonal with a minus sign:
        // for backward Euler -(0.5 + 10) = -10.5.
        EXPECT_NEAR(b.M(br, br), -(rser + k.geq), 1e-9 * k.geq) << k.what;
        EXPECT_NEAR(b.rhs[br], k.veq, 1e-9 * std::fabs(k.veq)) << k.what;
        EXPECT_DOUBLE_EQ(b.S(0, l)[INDflux], L * 0.3) << k.what;
    }
}

TEST(Inductor, NoBranchCompanionCarriesItsNortonPair) {
    const Real L = 1e-6, h = 1e-7, v = 0.2;
    IndBench b;
    b.ckt->CKTflags = 0;
    auto* l = b.Add("l1", "a", "0", L);
    b.SetupAll();
    ASSERT_TRUE(l->noBranch());
    const int a = b.Node("a");
    // The previous point: the Norton pair says i = G v + I = 1 A at v = 0.
    b.S(0, l)[INDnbG] = 0.0;
    // With G = 0 the pair gives 1 A at every voltage, so the 0.2 V put in rhsOld below can't alter
    // the history current.
    b.S(0, l)[INDnbI] = 1.0;
    // The branchless flux is stored with the opposite sign to INDflux, hence the minus.
    b.S(1, l)[INDnbFlux] = -L * 1.0;
    b.rhsOld[a] = v;
    b.Step(h, 1, 1);
    b.LoadAll();
    // Numbers: geq = 10, z = 10.001 with the default 1 mOhm, veq = 10. The node gets 1 / z =
    // 0.09999 S and -veq / z = -0.9999 A.
    const Real geq = L / h, z = 0.001 + geq, veq = L * 1.0 / h;
    EXPECT_NEAR(b.M(a, a), 1.0 / z, 1e-12);
    EXPECT_NEAR(b.rhs[a], -veq / z, 1e-9);
    EXPECT_DOUBLE_EQ(b.S(0, l)[INDnbZ], z);
    // Outputs rebuild the current from the pair: (v + veq) / Z.
    EXPECT_NEAR(INDiserLoss(b.ckt, l), (v + veq) / z, 1e-12);
    // Both output functions must agree: (0.2 + 10) / 10.001 = 1.0199 A, slightly above the 1 A of
    // the previous point because the voltage is positive.
    EXPECT_NEAR(INDcurrentSense(b.ckt, l), v / z + veq / z, 1e-12);
}

TEST(Inductor, TemperatureCoefficients) {
    IndBench b;
    // 77 C against the default 27 C gives a rise of 50: tc1 adds 1e-3 * 50 = 0.05 and tc2 adds
    // 1e-5 * 2500 = 0.025.
    b.ckt->CKTtemp = 273.15 + 77.0;
    auto* l = b.Add("l1", "a", "0", 1e-6);
    DevBench::Set(l, "tc1", 1e-3);
    DevBench::Set(l, "tc2", 1e-5);
    auto* local = b.Add("l2", "b", "0", 1e-6);
    DevBench::Set(local, "tc1", 1e-3);
    // A temperature of its own replaces the circuit's 77 C: 30 + 5 = 35 C, less its tnom of 25 C,
    // is a rise of 10, hence the factor 1.01.
    DevBench::Set(local, "t_abs", 30.0);
    DevBench::Set(local, "t_rel_local", 5.0);
    DevBench::Set(local, "tnom", 25.0);
    b.SetupAll();
    EXPECT_NEAR(l->INDinductT, 1e-6 * (1 + 0.05 + 0.025), 1e-18);  // tnom 27 C
    EXPECT_NEAR(local->INDinductT, 1e-6 * 1.01, 1e-18);
}

// Covers one coupled pair in branch form and one uncoupled inductor in branchless form within the
// same AC load. Damping is off, so the node entries hold only Cpar or the series admittance.
TEST(Inductor, AcStampsAndMutualCoupling) {
    const Real w = 2.0 * M_PI * 1e5, L1 = 1e-3, L2 = 4e-3, k = 0.5;
    IndBench b;
    b.ckt->CKTflags = 0;
    auto* l1 = b.Add("l1", "a", "0", L1);
    DevBench::Set(l1, "rser", 2.0);
    auto* l2 = b.Add("l2", "b", "0", L2);
    DevBench::Set(l2, "cpar", 1e-9);
    auto* plain = b.Add("l3", "c", "0", 1e-3);
    // m counts parallel devices, so it divides both parts of the series impedance: 0.5 mOhm and
    // 0.5 mH in the admittance expected below.
    DevBench::Set(plain, "m", 2.0);
    b.Couple("k1", "l1", "l2", k);
    b.SetupAll();
    ASSERT_FALSE(l1->noBranch());  // coupled: branches
    ASSERT_TRUE(plain->noBranch());
    b.ckt->CKTomega = w;
    b.AcLoad();
    const int b1 = l1->branch(), b2 = l2->branch(), bn = b.Node("b"), c = b.Node("c");
    // The branch row is v - (R + j w L) i - j w M i2 = 0, which is why resistance, self and mutual
    // terms all appear negated.
    EXPECT_DOUBLE_EQ(b.M(b1, b1), -2.0);
    EXPECT_DOUBLE_EQ(b.Mi(b1, b1), -w * L1);
    EXPECT_DOUBLE_EQ(b.Mi(b2, b2), -w * L2);
    // M = 0.5 * sqrt(1e-3 * 4e-3) = 1 mH, stamped in both off-diagonal places so that the matrix
    // stays symmetric.
    const Real M = k * std::sqrt(L1 * L2);
    EXPECT_DOUBLE_EQ(b.Mi(b1, b2), -w * M);
    EXPECT_DOUBLE_EQ(b.Mi(b2, b1), -w * M);
    EXPECT_DOUBLE_EQ(b.Mi(bn, bn), w * 1e-9);  // Cpar across the terminals
    const std::complex<Real> y = Real(1.0) / std::complex<Real>(0.001 / 2.0, w * 1e-3 / 2.0);
    EXPECT_NEAR(b.M(c, c), y.real(), 1e-9 * std::abs(y));
    EXPECT_NEAR(b.Mi(c, c), y.imag(), 1e-9 * std::abs(y));
}

TEST(Inductor, MutualStampsInTheTransientPreLoad) {
    const Real L1 = 1e-3, L2 = 1e-3, k = 0.8, h = 1e-6;
    IndBench b;
    auto* l1 = b.Add("l1", "a", "0", L1);
    auto* l2 = b.Add("l2", "b", "0", L2);
    auto* m = b.Couple("k1", "l1", "l2", k);
    b.SetupAll();
    EXPECT_DOUBLE_EQ(m->MUTfactor, 0.8e-3);
    b.rhsOld[l1->branch()] = 1.0;
    b.rhsOld[l2->branch()] = 2.0;
    b.Step(h, 1, 1);
    b.LoadAll();
    // Each flux is its own part plus the partner's: 1e-3 + 1.6e-3 = 2.6e-3 Wb here and 2e-3 +
    // 0.8e-3 = 2.8e-3 Wb below. Both currents must therefore be in rhsOld before the load.
    EXPECT_DOUBLE_EQ(b.S(0, l1)[INDflux], L1 * 1.0 + 0.8e-3 * 2.0);
    EXPECT_DOUBLE_EQ(b.S(0, l2)[INDflux], L2 * 2.0 + 0.8e-3 * 1.0);
    // Backward Euler turns M into a companion resistance between the branches, 0.8e-3 / 1e-6 = 800
    // Ohm, negated like the diagonal.
    EXPECT_DOUBLE_EQ(b.M(l1->branch(), l2->branch()), -0.8e-3 / h);
    EXPECT_DOUBLE_EQ(b.M(l2->branch(), l1->branch()), -0.8e-3 / h);
}

// The stored magnitude stays just below 1, which keeps the inductance matrix of a pair invertible.
// A message appears only when the given magnitude exceeds 1; exactly 1 and -0.9999999995 are
// pulled in silently.
TEST(Inductor, CouplingCoefficientIsClamped) {
    struct Case { Real given, stored; const char* log; };
    for (Case c : {Case{1.2, 0.999999999, "Reducing mutual coupling coefficient from 1.2 to 1.\n"},
                   Case{-1.5, -0.999999999,
                        "Changing mutual coupling coefficient from -1.5 to -1.\n"},
                   Case{1.0, 0.999999999, ""}, Case{-0.9999999995, -0.999999999, ""},
                   Case{0.5, 0.5, ""}}) {
        IndBench b;
        b.Add("l1", "a", "0", 1e-6);
        b.Add("l2", "b", "0", 1e-6);
        // Opened before Couple(), because the parameter setter does the clamping and the logging,
        // not setup.
        LogCapture log;
        auto* m = b.Couple("k1", "l1", "l2", c.given);
        EXPECT_EQ(m->MUTcoupling, c.stored) << c.given;
        EXPECT_NE(log.Text().find(c.log), std::string::npos) << log.Text();
        // find("") succeeds on every text, so the silent cases need this separate check that
        // nothing was logged.
        if (!*c.log) {
            EXPECT_EQ(log.Text(), "");
        }
    }
}

TEST(Inductor, SetupMessages) {
    // build only adds elements and parameters; the expected error must come from SetupAll(), which
    // alone runs under RunError().
    struct Case { const char* what; std::function<void(IndBench&)> build; const char* error; };
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    const std::vector<Case> cases = {
        {"no value", [](IndBench& b) { b.Add("l1", "a", "0"); },
         "Missing inductance value for \"L1\""},
        {"K to nothing",
         [&](IndBench& b) {
             b.Add("l1", "a", "0", 1e-6);
             b.Couple("k1", "l1", "l7", 0.5);
         },
         "K1: coupling to non-existent inductor L7."},
        {"K without k",
         [&](IndBench& b) {
             b.Add("l1", "a", "0", 1e-6);
             b.Add("l2", "b", "0", 1e-6);
             b.Couple("k1", "l1", "l2", nan);
         },
         "K1: Missing mutual inductance value"},
        {"two K on one pair",
         [&](IndBench& b) {
             b.Add("l1", "a", "0", 1e-6);
             b.Add("l2", "b", "0", 1e-6);
             b.Couple("k1", "l1", "l2", 0.5);
             // The pair is given in reverse order, so detection can't depend on which inductor
             // comes first. The message follows the order of the second statement.
             b.Couple("k2", "l2", "l1", 0.4);
         },
         "Mutual inductance between Inductors \"L2\" and \"L1\" is multiply defined."},
        {"zero mfactor",
         [&](IndBench& b) {
             b.Add("l1", "a", "0", 1e-6);
             DevBench::Set(b.Add("l2", "b", "0", 1e-6), "m", 0.0);
             b.Couple("k1", "l1", "l2", 0.5);
         },
         "K1: Coupled to inductor L2 with zero mfactor."},
        {"core missing Bs",
         [&](IndBench& b) {
             // Once core parameters are given the value means turns, not henries: this is 10
             // turns.
             auto* l = b.Add("l1", "a", "0", 10.0);
             DevBench::Set(l, "hc", 10.0);
             DevBench::Set(l, "br", 0.1);
         },
         "L1: Missing(or zero) saturation flux density(Bs) for non-linear inductor."},
        {"core Br not below Bs",
         [&](IndBench& b) {
             // Br equal to Bs is refused too. The core's K = Hc (Bs / Br - 1) would be 0 there.
             auto* l = b.Add("l1", "a", "0", 10.0);
             for (auto [k, v] : {std::pair{"hc", 10.0}, {"bs", 0.3}, {"br", 0.3}, {"a", 1e-4},
                                 {"lm", 0.05}})
                 DevBench::Set(l, k, v);
         },
         "L1: Remnant flux density(Br) must be less than saturation flux density(Bs) for "
         "non-linear inductor."},
        {"Br at temperature",
         [&](IndBench& b) {
             // Valid at 27 C but not at 127 C: Br = 0.2 * (1 + 0.01 * 100) = 0.4 exceeds Bs = 0.3,
             // so the limit has to be tested again on the scaled values.
             auto* l = b.Add("l1", "a", "0", 10.0);
             for (auto [k, v] : {std::pair{"hc", 10.0}, {"bs", 0.3}, {"br", 0.2}, {"a", 1e-4},
                                 {"lm", 0.05}, {"tbr", 0.01}, {"temp", 127.0}})
                 DevBench::Set(l, k, v);
         },
         "L1(Temp=127): Remnant flux density(Br=0.4) must be less than saturation flux "
         "density(Bs=0.3) for non-linear inductor."},
        {"Hc at temperature",
         [&](IndBench& b) {
             // Hc = 10 * (1 - 0.02 * 100) = -10 at 127 C. The sign matters here, although the
             // setter stores the absolute value of a given Hc.
             auto* l = b.Add("l1", "a", "0", 10.0);
             for (auto [k, v] : {std::pair{"hc", 10.0}, {"bs", 0.3}, {"br", 0.2}, {"a", 1e-4},
                                 {"lm", 0.05}, {"thc", -0.02}, {"temp", 127.0}})
                 DevBench::Set(l, k, v);
         },
         "L1: Coercive force(Hc) must be greater than zero @ Temp=127"},
        {"K on a core",
         [&](IndBench& b) {
             b.Add("l1", "a", "0", 1e-6);
             auto* l = b.Add("l2", "b", "0", 10.0);
             for (auto [k, v] : {std::pair{"hc", 10.0}, {"bs", 0.3}, {"br", 0.2}, {"a", 1e-4},
                                 {"lm", 0.05}})
                 DevBench::Set(l, k, v);
             b.Couple("k1", "l1", "l2", 0.5);
         },
         "K1: Mutual inductance statements aren't supported between non-linear inductors: L2"},
    };
    for (const Case& c : cases) {
        IndBench b;
        c.build(b);
        EXPECT_EQ(RunError([&] { b.SetupAll(); }), c.error) << c.what;
    }
}

// The queries are asked without SetupAll(), so they must work from what the elements hold right
// after parsing.
TEST(Inductor, CouplingQueriesOfTheCoreSetup) {
    IndBench b;
    auto* l1 = b.Add("l1", "a", "0", 1e-6);
    auto* l2 = b.Add("l2", "b", "0", 1e-6);
    auto* l3 = b.Add("l3", "c", "0", 1e-6);
    b.Couple("k1", "l1", "l2", 0.5);
    EXPECT_FALSE(IsNotCoupled(b.ckt, l1));
    EXPECT_FALSE(IsNotCoupled(b.ckt, l2));
    EXPECT_TRUE(IsNotCoupled(b.ckt, l3));
    EXPECT_TRUE(NotMentionedInInductor(b.ckt, b.Node("a")));
}

// m = 2 leaves Rs = 2 Ohm and 5 uH, with w L = 3.14 Ohm. In branch form the noise is a voltage,
// 4kT Rs; without a branch it is a current at the node, divided by |Z|^2 = 4 + 9.87.
TEST(Inductor, NoiseOfRserInBothForms) {
    const Real f = 1e5, w = 2.0 * M_PI * f, L = 1e-5, T = 300.15, k4T = 4.0 * kDEVboltz * T;
    for (bool branch : {false, true}) {
        IndBench b;
        b.ckt->CKTflags = 0;
        auto* l = b.Add("l1", "a", "0", L);
        DevBench::Set(l, "rser", 4.0);
        DevBench::Set(l, "m", 2.0);
        b.Add("l2", "b", "0", L);  // no Rser, no Gp: no output
        if (branch) INDfindBr(b.ckt, b.model, "l1");
        b.SetupAll();
        ASSERT_EQ(l->noBranch(), !branch);
        std::vector<Real> spare(b.rhs.size(), 0.0);
        // spare is destroyed before b, so the pointer is cleared at the end of the round;
        // otherwise the bench's teardown would find it dangling.
        b.ckt->CKTrhsSpare = spare.data();
        sNdata data{};
        data.freq = f;
        // The first call only registers the output names; the second one fills outpVector and adds
        // to the total.
        INDnoise(1, b.model, b.ckt, &data, nullptr);
        ASSERT_EQ(data.numNames, 1);
        Real out = -1.0, total = 0.0;
        data.outpVector = &out;
        // The noise code reads its transfer gain from rhs, so a 1 at one place makes the output
        // equal the source itself.
        b.rhs[size_t(branch ? l->branch() : b.Node("a"))] = 1.0;  // unit noise gain
        INDnoise(2, b.model, b.ckt, &data, &total);
        std::free(data.namelist);
        b.ckt->CKTrhsSpare = nullptr;
        const Real Rs = 2.0;
        const Real expected =
            branch ? k4T * Rs : k4T * Rs / std::norm(std::complex<Real>(Rs, w * L / 2.0));
        // The output vector holds the square root of the density, while total collects the
        // density, so only the first is squared.
        EXPECT_NEAR(out * out, expected, 1e-9 * expected) << branch;
        EXPECT_NEAR(total, expected, 1e-9 * expected);
    }
}

// ---- Hysteretic core --------------------------------------------------------------------

Core MakeCore(Real lg = 0.0) {
    Core c{};
    c.Hc = 20.0;
    c.Bs = 0.4;
    c.Br = 0.2;
    c.A = 1e-4;
    c.Lm = 0.05;
    c.Lg = lg;
    c.N = 50.0;
    c.muSat = kCOREmu0;
    // Must come last: it derives K and the starting inductance from the fields set above.
    c.LobotomizeHistory();
    return c;
}

TEST(HystereticCore, ResetGivesTheMagnetizationSlope) {
    for (Real lg : {0.0, 1e-4}) {
        Core c = MakeCore(lg);
        // With Bs = 0.4 and Br = 0.2 the ratio term is 1, so K equals Hc = 20.
        EXPECT_DOUBLE_EQ(c.K, 20.0 * (0.4 / 0.2 - 1.0));
        EXPECT_DOUBLE_EQ(c.Upper(0.0), 0.2);  // U(0) = Br
        EXPECT_DOUBLE_EQ(c.Lower(0.0), -0.2);
        const Real mu = (c.dBdHupper(0.0) + c.dBdHlower(0.0)) / 2.0;
        // This is N^2 A mu / (Lm + mu Lg / mu0). Without a gap it shrinks to 2500 * 1e-4 / 0.05 *
        // mu = 5 mu; a gap lengthens the path and lowers the value.
        EXPECT_DOUBLE_EQ(c.inductance, 50.0 * 50.0 * 1e-4 * mu / (mu * lg / kCOREmu0 + 0.05));
    }
}

TEST(HystereticCore, FirstMovesFollowTheMagnetizationCurve) {
    // From rest the branches shifted by Br meet the magnetization curve at 0 and lie on the
    // far side of it beyond: the curve is taken in both directions.
    for (Real h : {-5.0, 5.0}) {
        Core c = MakeCore();
        c.MoveH(h);
        EXPECT_DOUBLE_EQ(c.B, c.Mag(h)) << h;
        EXPECT_EQ(c.onCurve, 1) << h;
        EXPECT_EQ(c.direction, h > 0 ? 1 : -1);
        EXPECT_EQ(c.fluxPerTurn, c.B * c.A);
    }
    // Going on in the same direction stays on the curve; a reversal leaves it along the
    // branch shifted through the turning point.
    Core c = MakeCore();
    c.MoveH(5.0);
    c.MoveH(10.0);
    EXPECT_DOUBLE_EQ(c.B, c.Mag(10.0));
    const Real turn = c.B;
    c.MoveH(9.0);
    EXPECT_EQ(c.direction, -1);
    EXPECT_EQ(c.onCurve, 0);
    // The upper branch is moved down by its distance from the turning point at H = 10, so the new
    // path starts exactly at turn and keeps the upper branch's shape.
    EXPECT_NEAR(c.B, c.Upper(9.0) - (c.Upper(10.0) - turn), 1e-12);
}

// The field is swept in small steps because the core's state depends on its path; a single jump to
// -5 would not put it on the descending branch.
TEST(HystereticCore, ReversalInsideTheLoopLatchesBackToTheCurve) {
    Core c = MakeCore();
    for (Real h = -1.0; h >= -400.0; h -= 1.0) c.MoveH(h);  // negative saturation
    for (Real h = -399.0; h <= 400.0; h += 1.0) c.MoveH(h);  // the ascending branch
    for (Real h = 399.0; h >= -5.0; h -= 1.0) c.MoveH(h);    // down the descending one
    EXPECT_NEAR(c.B, c.Upper(-5.0), 1e-3);
    const Real turn = c.B;
    c.MoveH(-4.999);  // a rising reversal below 0, far inside the loop: a latch
    EXPECT_EQ(c.latchState, 1);
    EXPECT_NEAR(c.B, turn, 1e-4);  // the latch starts at the turning point
    EXPECT_GT(c.latchEnd, -5.0);
    Real last = c.B;
    // Stops short of latchEnd, so every step is taken on the latch. The 1e-12 allows for rounding
    // only.
    for (Real h = -4.9; h < c.latchEnd; h += 0.1) {
        c.MoveH(h);
        EXPECT_GE(c.B, last - 1e-12) << h;  // rising field, rising flux
        last = c.B;
    }
    c.MoveH(c.latchEnd + 1.0);  // past H* the latch is over, back on the curve
    EXPECT_EQ(c.latchState, 0);
    EXPECT_NEAR(c.B, c.Mag(c.latchEnd + 1.0), 1e-2);
}

TEST(HystereticCore, IterateLeavesNoTrace) {
    for (Real lg : {0.0, 2e-4}) {
        Core c = MakeCore(lg);
        c.MoveI(0.3);
        c.MoveI(0.1);
        // The two moves before this leave a reversal in the history, so the copy checks a state
        // with something to lose. The solver may try many currents per time point and none may
        // leave a mark.
        const Core before = c;
        Real L = 0.0, flux = 0.0;
        c.IterateI(-0.4, &L, &flux);
        EXPECT_EQ(c.B, before.B);
        EXPECT_EQ(c.H, before.H);
        EXPECT_EQ(c.direction, before.direction);
        EXPECT_EQ(c.latchState, before.latchState);
        EXPECT_GT(L, 0.0);
        Core moved = before;
        moved.MoveI(-0.4);
        // The trial and a committed move from the same state must agree bit for bit, or the
        // accepted flux would differ from the one the solver converged on.
        EXPECT_EQ(flux, moved.N * moved.fluxPerTurn);
        if (lg != 0.0) {
            // The gap: N I = H Lm + B Lg / mu0 at the solution.
            EXPECT_NEAR(moved.H * moved.Lm + moved.B * lg / kCOREmu0, moved.N * -0.4,
                        1e-9 * 20.0);
        }
    }
}

TEST(HystereticCore, CoreInductorStampsItsIncrementalInductance) {
    IndBench b;
    auto* l = b.Add("l1", "a", "0", 50.0);  // the value is the number of turns
    for (auto [k, v] : {std::pair{"hc", 20.0}, {"bs", 0.4}, {"br", 0.2}, {"a", 1e-4},
                        {"lm", 0.05}})
        DevBench::Set(l, k, v);
    b.SetupAll();
    EXPECT_TRUE(INDnonlinear(b.model));
    EXPECT_EQ(l->INDcore.N, 50.0);
    EXPECT_EQ(l->INDcore.muSat, kCOREmu0);  // relmusat below 1 counts as 1
    const Core fresh = MakeCore();
    // Setup must arrive at the same starting inductance as a core filled by hand with the same
    // numbers.
    EXPECT_DOUBLE_EQ(l->INDinduct, fresh.inductance);
    b.rhsOld[l->branch()] = 0.01;
    b.Step(1e-6, 1, 1);
    b.LoadAll();
    const int br = l->branch();
    EXPECT_NEAR(b.M(br, br), -l->INDinductT / 1e-6, 1e-9 * l->INDinductT / 1e-6);
    EXPECT_EQ(l->INDcore.I, 0.0);  // only acceptance moves the core
    INDaccept(b.ckt, b.model);
    EXPECT_EQ(l->INDcore.I, 0.01);
}

// ---- Coupled-inductor topology check ----------------------------------------------------

TEST(TopologyCheck, DeterminantAndNames) {
    Real c[3][3] = {{1.0, 0.5, 0.0}, {0.5, 1.0, 0.5}, {0.0, 0.5, 1.0}};
    Real w[3][3];
    Real* C[3] = {c[0], c[1], c[2]};
    Real* W[3] = {w[0], w[1], w[2]};
    // The last argument is subtracted from the diagonal. With 0 the determinant is 0.75 - 0.25 =
    // 0.5; with 1 the diagonal vanishes and so does the determinant, making 1 an eigenvalue. W is
    // scratch space, and C must survive.
    EXPECT_NEAR(EigenDeterminate(C, W, 3, 0.0), 0.5, 1e-15);
    EXPECT_NEAR(EigenDeterminate(C, W, 3, 1.0), 0.0, 1e-15);
    EXPECT_EQ(c[0][1], 0.5);  // unchanged
    // The list ends at the null entry, and matching ignores case in both directions.
    const char* names[] = {"l1", "L2", nullptr};
    EXPECT_EQ(IdxFromName("L1", names), 0);
    EXPECT_EQ(IdxFromName("l2", names), 1);
    EXPECT_EQ(IdxFromName("l3", names), -1);
}

TEST(TopologyCheck, NonPhysicalTransformers) {
    struct K { const char* a; const char* b; Real k; };
    struct Case { const char* what; std::vector<K> ks; const char* error; };
    // A set is physical when its coupling matrix has no negative eigenvalue. The mix 0.9, 0.8, 0.7
    // has determinant 1 + 1.008 - 1.94 = 0.068; the sign conflict gives 1 - 1.458 - 2.43 = -2.888.
    // Full coupling passes since the clamp to 0.999999999 leaves eigenvalues near 1e-9.
    const std::vector<Case> cases = {
        {"k 1 on every pair", {{"l1", "l2", 1.0}, {"l2", "l3", 1.0}, {"l1", "l3", 1.0}},
         "(no error)"},
        {"sign conflict",
         {{"l2", "l3", 0.9}, {"l3", "l1", -0.9}, {"l1", "l2", 0.9}},
         "The inductors L1, L2 and L3 comprise a transformer with a non-physical winding "
         "possibility.\nNote that it's usually less error prone to simply use a single "
         "K-statement of the form\n  K1 L1 L2 L3 1."},
        {"physical mix", {{"l1", "l2", 0.9}, {"l2", "l3", 0.8}, {"l1", "l3", 0.7}},
         "(no error)"},
        {"two inductors are never scanned", {{"l1", "l2", -0.99}}, "(no error)"},
        {"k 0 takes no part",
         {{"l1", "l2", 0.9}, {"l2", "l3", 0.0}, {"l3", "l4", -0.9}}, "(no error)"},
    };
    for (const Case& c : cases) {
        IndBench b;
        // All four inductors exist in each case; those without a K statement must not disturb the
        // result.
        for (const char* n : {"l1", "l2", "l3", "l4"}) b.Add(n, n, "0", 1e-6);
        int i = 0;
        for (const K& k : c.ks) b.Couple(("k" + std::to_string(++i)).c_str(), k.a, k.b, k.k);
        // The check comes after setup and stands alone under RunError(), so a reported error can
        // only be its own.
        b.SetupAll();
        EXPECT_EQ(RunError([&] { CheckForNonPhysicalXformers(b.ckt); }), c.error) << c.what;
    }
}

TEST(TopologyCheck, TooManyCouplingsSkipTheCheck) {
    IndBench b;
    b.Add("l1", "a", "0", 1e-6);
    b.Add("l2", "b", "0", 1e-6);
    // Repeating one pair is enough to raise the count. SetupAll() is left out because it would
    // reject the pair as multiply defined.
    for (int i = 0; i < 8193; i++) b.Couple("k", "l1", "l2", 0.5);
    LogCapture log;
    CheckForNonPhysicalXformers(b.ckt);
    EXPECT_EQ(log.Text(), "Skipping coupled inductor topology check.\n");
}

}  // namespace
}  // namespace SPICE_NS
