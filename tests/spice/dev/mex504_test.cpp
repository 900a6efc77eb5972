// The Mextram 504 transistor's parameter tables, setup, temperature mapping and numerical
// helpers. The family's load is not built, so its records are made here directly and its
// operations called by name.
#include "devbench.h"
#include "spice/dev/mex504/mex504defs.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace SPICE_NS {
namespace {

// A model with its instances on the bench, made as the core would (zero-filled records).
struct MexBench {
    // Members are destroyed after the destructor body has run, so the bench still exists while
    // MEX504destroy frees the records.
    DevBench b;
    sMEX504model* model = nullptr;
    int states = 0;

    MexBench() {
        model = static_cast<sMEX504model*>(std::calloc(1, sizeof(sMEX504model)));
        model->GENmodType = DEV_MEX504;
        model->GENmodName = strdup("qm");
        Flag(100);
    }
    ~MexBench() {
        sGENmodel* head = model;
        MEX504destroy(&head);
    }
    void Flag(int id) {
        uIFvalue v{};
        v.iValue = 1;
        EXPECT_EQ(OK, MEX504mParam(id, &v, model));
    }
    // Looks the keyword up in the parameter table, so aliases such as tnom and tref reach the same
    // id. The table's type decides which member of the union is written: "exmod" stores an int,
    // "pe" a real. A keyword that is not found gives -1, which the callers' comparison with OK
    // turns into a failure.
    int Set(const char* keyword, Real value) {
        for (const sIFparm& p : MEX504mPTable)
            if (std::strcmp(p.keyword, keyword) == 0) {
                uIFvalue v{};
                if (p.dataType == IF_INTEGER)
                    v.iValue = int(value);
                else
                    v.rValue = value;
                return MEX504mParam(p.id, &v, model);
            }
        return -1;
    }
    // Links the new record in at the head of the list, so the last one made comes first. Nodes
    // follow the order collector, base, emitter, substrate; with three names the fourth entry
    // keeps its zero, which is ground.
    sMEX504instance* Inst(const char* name, std::initializer_list<const char*> nodes) {
        auto* q = static_cast<sMEX504instance*>(std::calloc(1, sizeof(sMEX504instance)));
        q->GENmodPtr = model;
        q->GENname = strdup(name);
        q->GENnextInstance = model->GENinstances;
        model->GENinstances = q;
        int k = 0;
        for (const char* n : nodes) q->GENnode[k++] = b.Node(n);
        return q;
    }
    static int SetInst(sMEX504instance* q, int id, Real value) {
        uIFvalue v{};
        v.rValue = value;
        return MEX504param(id, &v, q);
    }
    // The order matters: the setup fills in defaults and nodes, and the temperature step computes
    // from those. A parameter changed later needs MEX504temp again before it shows in the
    // instance.
    void Setup() {
        MEX504setup(b.matrix, model, b.ckt, &states);
        MEX504temp(model, b.ckt);
    }
};

TEST(Mex504Tables, ParametersInTheirOrderWithIds) {
    // Eight entries with their own ids and types come first, then these 74 reals with consecutive
    // ids, 107 for "is" up to 180 for "as"; 8 + 74 gives the 82 checked below.
    const char* const kReal[] = {
        "is", "ik", "ver", "vef", "bf", "ibf", "mlf", "xibi", "izeb", "nzeb", "bri", "ibr",
        "vlr", "xext", "wavl", "vavl", "sfh", "re", "rbc", "rbv", "rcc", "rcblx", "rcbli",
        "rcv", "scrcv", "ihc", "axi", "cje", "vde", "pe", "xcje", "cbeo", "cjc", "vdc", "pc",
        "xp", "mc", "xcjc", "cbco", "mtau", "taue", "taub", "tepi", "taur", "deg", "xrec",
        "aqbo", "ae", "ab", "dais", "aepi", "aex", "ac", "acbl", "dvgbf", "dvgbr", "vgb", "vgc",
        "vgj", "vgzeb", "avgeb", "tvgeb", "dvgte", "af", "kf", "kfn", "kavl", "iss", "iks",
        "cjs", "vds", "ps", "vgs", "as"};
    ASSERT_EQ(82u, MEX504mPTable.size());
    const struct {
        const char* keyword;
        int id, type;
    } head[] = {{"npn", 100, IF_FLAG},     {"pnp", 101, IF_FLAG},     {"tref", 102, IF_REAL},
                {"tnom", 102, IF_REAL},    {"dta", 103, IF_REAL},     {"exmod", 104, IF_INTEGER},
                {"exphi", 105, IF_INTEGER}, {"exavl", 106, IF_INTEGER}};
    for (int k = 0; k < 8; k++) {
        EXPECT_STREQ(head[k].keyword, MEX504mPTable[size_t(k)].keyword);
        EXPECT_EQ(head[k].id, MEX504mPTable[size_t(k)].id);
        EXPECT_EQ(head[k].type, MEX504mPTable[size_t(k)].dataType);
    }
    for (int k = 0; k < 74; k++) {
        EXPECT_STREQ(kReal[k], MEX504mPTable[size_t(k + 8)].keyword);
        EXPECT_EQ(107 + k, MEX504mPTable[size_t(k + 8)].id);
    }
    const char* const kInst[] = {"off", "icvbe", "icvce", "area", "ic", "m", "temp"};
    // The ids do not follow the order of the table: "area" is fourth and has id 1. Other tests
    // pass them as bare numbers, so a renumbering has to reach those calls too.
    const int kIds[] = {2, 3, 4, 1, 5, 7, 6};
    for (int k = 0; k < 7; k++) {
        EXPECT_STREQ(kInst[k], MEX504pTable[size_t(k)].keyword);
        EXPECT_EQ(kIds[k], MEX504pTable[size_t(k)].id);
    }
}

TEST(Mex504Tables, SettersConvertAndRefuse) {
    MexBench mb;
    sMEX504model* m = mb.model;
    EXPECT_EQ(1, m->polarity);
    mb.Flag(101);
    EXPECT_EQ(-1, m->polarity);
    ASSERT_EQ(OK, mb.Set("tnom", 25.0));
    // Temperatures come in Celsius and are kept in kelvin, 25 + 273.15 = 298.15. Below absolute
    // zero the reference is held at 0 K, so -300 does not give -26.85.
    EXPECT_NEAR(298.15, double(m->tref), 1e-12);
    ASSERT_EQ(OK, mb.Set("tref", -300.0));
    EXPECT_EQ(Real(0.0), m->tref);
    ASSERT_EQ(OK, mb.Set("exmod", -1.0));
    EXPECT_EQ(0, m->exmod);
    ASSERT_EQ(OK, mb.Set("exavl", 2.0));
    EXPECT_EQ(1, m->exavl);
    EXPECT_TRUE(m->Given(104));
    uIFvalue v{};
    EXPECT_EQ(E_BADPARM, MEX504mParam(99, &v, m));
    EXPECT_EQ(E_BADPARM, MEX504mParam(181, &v, m));

    sMEX504instance* q = mb.Inst("q1", {"c", "b", "e"});
    uIFvalue vec{};
    // Ownership of the array depends on the result: after OK it is left to the setter, and after a
    // refusal it is freed here. The spare element keeps the allocation above zero size for an
    // empty list.
    auto setIc = [&](std::initializer_list<Real> xs) {
        vec.v.numValue = int(xs.size());
        vec.v.vec.rVec = static_cast<Real*>(std::calloc(xs.size() + 1, sizeof(Real)));
        int i = 0;
        for (Real x : xs) vec.v.vec.rVec[i++] = x;
        const int rc = MEX504param(5, &vec, q);
        if (rc != OK) std::free(vec.v.vec.rVec);
        return rc;
    };
    EXPECT_EQ(OK, setIc({0.7}));
    EXPECT_EQ(Real(0.7), q->icVBE);
    EXPECT_FALSE(q->instFlags & MEX504_ICVCE_GIVEN);
    EXPECT_EQ(OK, setIc({0.6, 5.0}));
    EXPECT_EQ(Real(5.0), q->icVCE);
    EXPECT_EQ(E_BADPARM, setIc({0.1, 0.2, 0.3}));
    EXPECT_EQ(Real(0.6), q->icVBE);
    EXPECT_EQ(OK, MexBench::SetInst(q, 6, -300.0));
    // Unlike the reference temperature, the instance temperature is converted without a lower
    // limit: -300 + 273.15 = -26.85.
    EXPECT_NEAR(-26.85, double(q->temp), 1e-12);
    EXPECT_EQ(E_BADPARM, MexBench::SetInst(q, 8, 1.0));
}

TEST(Mex504Setup, DefaultsClampsMultiplicityNodesAndElements) {
    {
        MexBench mb;
        ASSERT_EQ(OK, mb.Set("pe", 1.0));
        ASSERT_EQ(OK, mb.Set("xp", 1.0));
        ASSERT_EQ(OK, mb.Set("mc", 1.5));
        sMEX504instance* q = mb.Inst("q1", {"c", "b", "e", "s"});
        // Area and multiplicity end up in one factor, 2 * 3 = 6. The area of -1 on q2 is not used
        // and leaves its factor at 1.
        ASSERT_EQ(OK, MexBench::SetInst(q, 1, 2.0));
        ASSERT_EQ(OK, MexBench::SetInst(q, 7, 3.0));
        sMEX504instance* p = mb.Inst("q2", {"c", "b", "e", "s"});
        ASSERT_EQ(OK, MexBench::SetInst(p, 1, -1.0));
        mb.Setup();
        const sMEX504model* m = mb.model;
        EXPECT_EQ(Real(2.2e-17), m->is);
        EXPECT_EQ(Real(215.0), m->bf);
        EXPECT_NEAR(300.15, double(m->tref), 1e-12);
        EXPECT_EQ(1, m->exmod);
        EXPECT_EQ(1, m->exphi);
        EXPECT_EQ(0, m->exavl);
        EXPECT_EQ(Real(0.0), m->iss);
        EXPECT_EQ(Real(0.0), m->cjs);
        EXPECT_EQ(Real(1e-12), m->iks);
        EXPECT_EQ(Real(0.05), m->vds);
        EXPECT_EQ(Real(0.01), m->ps);
        EXPECT_EQ(Real(0.1), m->vgs);
        EXPECT_EQ(Real(0.99), m->pe);
        EXPECT_EQ(Real(0.99), m->xp);
        EXPECT_EQ(Real(1.0), m->mc);
        EXPECT_EQ(Real(6.0), q->m);
        EXPECT_EQ(Real(1.0), p->m);
        EXPECT_EQ(58, mb.states);
        // The default resistances: e1, c3, b1, b2, c2 of their own, c4 and c1 are c3.
        for (const char* suffix : {"e1", "c3", "b1", "b2", "c2"})
            EXPECT_GT(mb.b.FindNode((std::string("q1#") + suffix).c_str()), 0) << suffix;
        EXPECT_EQ(-1, mb.b.FindNode("q1#c4"));
        EXPECT_EQ(q->GENnode[MEX_C3], q->GENnode[MEX_C4]);
        EXPECT_EQ(q->GENnode[MEX_C3], q->GENnode[MEX_C1]);
        for (int k = 50; k < 54; k++) EXPECT_EQ(nullptr, q->matrixPtr[k]) << k;
        for (int k = 0; k < 50; k++) EXPECT_NE(nullptr, q->matrixPtr[k]) << k;
    }
    MexBench mb;
    // A zero emitter resistance merges e1 with the emitter. The 1 ohm of rcbli parts c1 from c3,
    // while c4 stays merged because rcblx keeps its default.
    ASSERT_EQ(OK, mb.Set("re", 0.0));
    ASSERT_EQ(OK, mb.Set("rcbli", 1.0));
    ASSERT_EQ(OK, mb.Set("cbco", 1e-15));
    ASSERT_EQ(OK, mb.Set("cbeo", 1e-15));
    sMEX504instance* q = mb.Inst("q1", {"c", "b", "e"});
    mb.Setup();
    EXPECT_EQ(q->GENnode[MEX_E], q->e1Node);
    EXPECT_EQ(q->GENnode[MEX_C3], q->GENnode[MEX_C4]);
    EXPECT_EQ(mb.b.FindNode("q1#c1"), q->GENnode[MEX_C1]);
    for (int k = 50; k < 54; k++) EXPECT_NE(nullptr, q->matrixPtr[k]) << k;
    EXPECT_EQ(q->matrixPtr[0], q->matrixPtr[3]);  // (e,e) and (e1,e1) are one element
}

TEST(Mex504Temperature, NominalIdentityMultiplicityAndLimits) {
    MexBench mb;
    ASSERT_EQ(OK, mb.Set("iss", 1e-16));
    ASSERT_EQ(OK, mb.Set("izeb", 1e-15));
    sMEX504instance* one = mb.Inst("q1", {"c", "b", "e"});
    sMEX504instance* two = mb.Inst("q2", {"c", "b", "e"});
    ASSERT_EQ(OK, MexBench::SetInst(two, 1, 2.0));
    mb.Setup();
    const sMEX504model* m = mb.model;
    const double vt = 300.15 * 8.617086918058125e-05;
    EXPECT_NEAR(double(m->is), double(one->tIS), 1e-14 * double(m->is));
    EXPECT_NEAR(double(m->bf), double(one->tBF), 1e-12);
    EXPECT_NEAR(double(m->re), double(one->tRE), 1e-12);
    EXPECT_NEAR(double(m->taub), double(one->tTAUB), 1e-24);
    // The Zener current follows the diffusion voltage, which the smoothing shifts by 0.2 mV.
    EXPECT_NEAR(double(m->izeb), double(one->tIZEB), 1e-3 * double(m->izeb));
    EXPECT_NEAR(0.95 + vt * std::log1p(std::exp(-(0.95 - 0.05) / vt)), double(one->tVDE), 1e-13);
    EXPECT_NEAR(1.0 / vt, double(one->invVt), 1e-9);
    // The temperature is counted from 300 K, so 300.15 K gives 0.15 and a factor of 1.000108.
    EXPECT_NEAR(1.0 + 7.2e-4 * 0.15 - 1.6e-6 * 0.15 * 0.15, double(one->avlTempFactor), 1e-15);
    EXPECT_EQ(Real(7.03e7), one->avlAn);
    EXPECT_NEAR(-2.5, double(one->vLimLowE), 1e-12);
    EXPECT_EQ(Real(-10.0), one->vLimLowC);
    // area 2: currents and capacitances double, resistances halve, kf with af 2 halves.
    EXPECT_NEAR(2.0, double(two->tIS / one->tIS), 1e-14);
    EXPECT_NEAR(2.0, double(two->tCJC / one->tCJC), 1e-14);
    EXPECT_NEAR(2.0, double(two->tIHC / one->tIHC), 1e-14);
    EXPECT_NEAR(0.5, double(two->tRE / one->tRE), 1e-14);
    EXPECT_NEAR(0.5, double(two->tSCRCV / one->tSCRCV), 1e-14);
    // The factor is 2^(1 - af), which is one half with af = 2.
    EXPECT_NEAR(0.5, double(two->tKF / one->tKF), 1e-14);
    EXPECT_GT(one->vcritSub, 0.0);

    // The instance temperature moves only the critical voltages; dta moves the device.
    const Real is27 = one->tIS, vcrit27 = one->vcrit;
    ASSERT_EQ(OK, MexBench::SetInst(one, 6, 100.0));
    MEX504temp(mb.model, mb.b.ckt);
    EXPECT_EQ(is27, one->tIS);
    EXPECT_GT(one->vcrit, vcrit27);
    ASSERT_EQ(OK, mb.Set("dta", 250.0));
    MEX504temp(mb.model, mb.b.ckt);
    EXPECT_NEAR(550.15, double(one->tempK), 1e-12);
    // The parabola 1 + 7.2e-4 t - 1.6e-6 t^2 peaks at t = 225 with 1.081 and is held there; t is
    // 250.15 here.
    EXPECT_EQ(Real(1.081), one->avlTempFactor);
    EXPECT_GT(one->tIS, 1e6 * is27);
    ASSERT_EQ(OK, mb.Set("dta", 2000.0));
    MEX504temp(mb.model, mb.b.ckt);
    EXPECT_EQ(Real(1300.0), one->tempK);
    // A reference temperature of 0 K stops the run naming the model.
    ASSERT_EQ(OK, mb.Set("tref", -300.0));
    const std::string error = RunError([&] { MEX504temp(mb.model, mb.b.ckt); });
    EXPECT_NE(std::string::npos, error.find("Mextram model qm")) << error;
}

TEST(Mex504Functions, EdgeValues) {
    Real dx, dw;
    // The argument is (0 - 0.05) / 0.1 = -0.5, which gives 0.0974; far above 0.05 the result tends
    // to x itself. The derivative is the logistic function of the same argument, 0.378.
    EXPECT_NEAR(0.05 + 0.1 * std::log1p(std::exp(-0.5)), double(hypexp1(0.0, 0.05, 0.1, &dx, &dw)),
                1e-15);
    EXPECT_NEAR(std::exp(-0.5) / (1.0 + std::exp(-0.5)), double(dx), 1e-15);
    // The mirror case, a smooth minimum: at the corner it lies 0.1 ln 2 = 0.069 under the limit
    // and has half the slope.
    EXPECT_NEAR(1.0 - 0.1 * std::log(2.0), double(hypexp2(1.0, 1.0, 0.1, &dx, &dw)), 1e-15);
    EXPECT_NEAR(0.5, double(dx), 1e-15);
    EXPECT_NEAR(0.3, double(hypf(0.0, 0.3, &dx)), 1e-15);
    EXPECT_NEAR(0.5, double(dx), 1e-15);
    EXPECT_NEAR(0.05, double(MUT_hyp(0.0)), 1e-15);
    EXPECT_EQ(std::exp(Real(87.4237)), MUT_exp(87.4237));
    EXPECT_EQ(Real(1.7e36), MUT_exp(88.0));
    Real f, df;
    MUT_eval_exp(88.0, &f, &df);
    // Past 87.4237 the exponential goes on as its tangent: 88 lies 0.5763 beyond, so the value is
    // the one at the edge times 1.5763, and the slope stays the edge's.
    EXPECT_NEAR(9.281763482814504e37 * 1.5763, double(f), 1e-10 * double(f));
    EXPECT_NEAR(9.281763482814504e37, double(df), 1e-12 * double(df));
    MUT_eval_exp(1.0, 1.0, &f, &df);
    EXPECT_EQ(Real(2.0), f);
    EXPECT_EQ(Real(1.0), df);
    // Zero to a negative power gives 0 and not infinity. For a negative base an integer exponent
    // keeps the usual sign, -8 for the cube of -2, while the fraction 1/3 works on the magnitude,
    // so the cube root of -8 is +2.
    EXPECT_EQ(Real(1.0), MUT_pow(0.0, 0.0));
    EXPECT_EQ(Real(0.0), MUT_pow(0.0, -1.0));
    EXPECT_NEAR(2.0, double(MUT_pow(-8.0, 1.0 / 3.0)), 1e-15);
    EXPECT_EQ(Real(-8.0), MUT_pow(-2.0, 3.0));
    EXPECT_EQ(Real(4.0), MUT_pow(-2.0, 2.0));
    EXPECT_EQ(Real(2.0), MUT_pow(4.0, 0.5));
    DevBench b;
    Real g;
    EXPECT_EQ(Real(0.0), MUT_eval_diode(0.0, 0.8, 0.025, &g, b.ckt));
    EXPECT_EQ(Real(0.0), g);
    // 5 V is 200 thermal voltages, far past the point where the conductance reaches CKTgmax. From
    // there the current is a straight line, so the difference over 0.1 V must return CKTgmax.
    const Real i1 = MUT_eval_diode(1e-16, 5.0, 0.025, &g, b.ckt);
    EXPECT_EQ(b.ckt->CKTgmax, g);
    EXPECT_NEAR(double(b.ckt->CKTgmax), double((MUT_eval_diode(1e-16, 5.1, 0.025, &g, b.ckt) - i1) / 0.1),
                1e-3 * double(b.ckt->CKTgmax));

    // The step limiter.
    signed char flag = 0;
    // The step of 0.3 V is 12 thermal voltages and ends above the critical voltage 0.7, so the
    // part beyond that voltage is compressed: 1 + 0.1 / 0.025 = 5, and the result is 0.740 V.
    EXPECT_NEAR(0.7 + 0.025 * std::log(5.0), double(trunc_ev(0.025, 0.8, 0.5, -2.5, 0.7, &flag)), 1e-15);
    EXPECT_EQ(1, flag);
    flag = 0;
    EXPECT_EQ(Real(0.54), trunc_ev(0.025, 0.54, 0.5, -2.5, 0.7, &flag));
    EXPECT_EQ(0, flag);
    const double s = (2.5 / 0.7) * 0.025;
    EXPECT_NEAR(-2.5 - s * std::log1p(0.5 / s), double(trunc_ev(0.025, -3.0, 0.5, -2.5, 0.7, &flag)),
                1e-14);
    EXPECT_EQ(1, flag);
    flag = 0;
    // These numbers are exact in binary, so the step equals 2 VT without rounding and shows that
    // the bound itself is still allowed.
    EXPECT_EQ(Real(1.0), trunc_ev(0.25, 1.0, 0.5, -2.5, 0.75, &flag));  // a step of 2 VT
    EXPECT_EQ(0, flag);
}

// Every helper with a derivative, over a fine sweep across its boundaries: the derivative
// agrees with the central difference of the value, and value and derivative are continuous
// where the helper changes its form.
TEST(Mex504Functions, DerivativesAndContinuityAcrossEveryBoundary) {
    MexBench mb;
    // The default iss of 0 would leave func_Isub without a current to sweep.
    ASSERT_EQ(OK, mb.Set("iss", 1e-16));
    ASSERT_EQ(OK, mb.Set("iks", 1e-6));
    sMEX504instance* q = mb.Inst("q1", {"c", "b", "e", "s"});
    mb.Setup();
    const sCKTcircuit* ckt = mb.b.ckt;
    const Real vt = q->vt;
    struct Case {
        const char* name;
        std::function<void(Real, Real*, Real*)> fn;
        Real from, to;
    };
    // The voltage V at which (fourIsIk / vt) exp(V / vt) reaches (3 CKTgmax / vt)^2, solved for V;
    // the func_n0 sweep is centred on it.
    const Real vLin = std::log(std::pow(3.0 * ckt->CKTgmax / vt, 2.0) / (q->fourIsIk / vt)) * vt;
    // The factors bring very large and very small results toward one, since the bounds below carry
    // an absolute part of 1e-12, and they must scale value and slope alike. The "func_n0 slope"
    // case passes the first derivative as the value, so its own slope is the second derivative.
    const std::vector<Case> cases = {
        {"hypexp1", [](Real x, Real* v, Real* d) { Real w; *v = hypexp1(x, 0.05, 0.1, d, &w); }, -1.0, 1.0},
        {"hypexp2", [](Real x, Real* v, Real* d) { Real w; *v = hypexp2(x, 0.05, 0.1, d, &w); }, -1.0, 1.0},
        {"hypf", [](Real x, Real* v, Real* d) { *v = hypf(x, 0.1, d); }, -0.5, 0.5},
        {"MUT_eval_exp", [](Real x, Real* v, Real* d) {
             MUT_eval_exp(x, v, d);
             *v /= 1e38;
             *d /= 1e38;
         }, 86.0, 89.0},
        {"MUT_eval_exp capped", [](Real x, Real* v, Real* d) { MUT_eval_exp(x, 1e30, v, d); *v /= 1e30; *d /= 1e30; },
         std::log(1e30) - 2.0, std::log(1e30) + 2.0},
        {"MUT_eval_diode", [ckt](Real x, Real* v, Real* d) {
             *v = MUT_eval_diode(1e-16, x, 0.025, d, ckt) / 1e12;
             *d /= 1e12;
         }, 1.0, 1.3},
        {"func_n0", [q, ckt](Real x, Real* v, Real* d) { Real d2; func_n0(x, v, d, &d2, q, ckt); },
         vLin - 0.2, vLin + 0.2},
        {"func_n0 slope", [q, ckt](Real x, Real* v, Real* d) { Real n; func_n0(x, &n, v, d, q, ckt); },
         0.5, 0.9},
        {"func_nbex", [q, ckt](Real x, Real* v, Real* d) { func_nbex(x, v, d, q, ckt); }, 0.3, 1.2},
        {"func_Isub", [q, ckt](Real x, Real* v, Real* d) { func_Isub(x, v, d, q, ckt); *v *= 1e6; *d *= 1e6; }, 0.3, 1.2},
        {"func_Qex", [q](Real x, Real* v, Real* d) {
             Real dn;
             func_Qex(x, 0.5, v, d, &dn, q);
             *v *= 1e12;
             *d *= 1e12;
         }, 0.2, 1.2},
        {"func_Qtex", [q](Real x, Real* v, Real* d) { func_Qtex(x, v, d, q); *v *= 1e12; *d *= 1e12; }, -2.0, 1.0},
        {"func_Fex", [q](Real x, Real* v, Real* d) {
             Real a, c;
             func_Fex(x, 1e-6, 1e-7, v, d, &a, &c, q);
         }, 0.0, 1.2},
    };
    for (const Case& c : cases) {
        const int n = 4000;
        const Real h = (c.to - c.from) / n;
        Real lastV = 0.0, lastD = 0.0, worstD = 0.0, scaleD = 0.0;
        for (int k = 0; k <= n; k++) {
            const Real x = c.from + k * h;
            Real v, d, vu, du, vd, dd;
            c.fn(x, &v, &d);
            // A small step: the curvature changes at the boundaries (by 1/VT at the caps).
            const Real e = 1e-8 * std::max(Real(1.0), std::fabs(x));
            c.fn(x + e, &vu, &du);
            c.fn(x - e, &vd, &dd);
            scaleD = std::max(scaleD, std::fabs(d));
            worstD = std::max(worstD, std::fabs((vu - vd) / (2.0 * e) - d));
            if (k > 0) {
                // Steps of h: a jump is anything beyond the change the slope explains.
                EXPECT_LE(std::fabs(v - lastV), 2.0 * h * std::max(std::fabs(d), std::fabs(lastD)) + 1e-12)
                    << c.name << " value at " << double(x);
                // scaleD is the largest slope so far, so on a rising exponential it is the present
                // one, and h must stay under 2% of the voltage scale. hypexp1 has h = 2 / 4000 =
                // 0.0005 against 0.1, a change of 0.5% per step; a much wider sweep would fail
                // without any jump.
                EXPECT_LE(std::fabs(d - lastD), 0.02 * scaleD + 1e-12) << c.name << " slope at " << double(x);
            }
            lastV = v;
            lastD = d;
        }
        // Judged after the sweep, when scaleD is the largest slope of the whole range.
        EXPECT_LE(worstD, 1e-5 * scaleD + 1e-12) << c.name;
    }
}

}  // namespace
}  // namespace SPICE_NS
