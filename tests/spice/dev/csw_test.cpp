// Current-controlled switch: parameter table, model conversion, hysteresis and the smooth
// band driven by a source current in a solved circuit, the controlling-source check,
// outputs and noise.
#include "devbench.h"

#include "spice/dev/csw/cswdefs.h"
#include "spice/dev/isrc/isrcdefs.h"
#include "spice/dev/res/resdefs.h"
#include "spice/dev/vsrc/vsrcdefs.h"

#include <cmath>

namespace SPICE_NS {
namespace {

// i1 drives its current through the 0 V source v1 (the control); the switch w1 connects
// node a, held at 1 V by va, to ground.
struct CswCircuit : DevBench {
    sGENmodel* model = Model(DEV_CSW, "WMOD");
    sGENinstance* i1;
    sCSWinstance* w1;
    int a;

    explicit CswCircuit(const char* control = "v1") {
        sGENmodel* v = Model(DEV_VSRC, "V");
        i1 = Inst(Model(DEV_ISRC, "I"), "i1", "0", "x");
        Set(i1, "dc", 0.0);
        Set(Inst(v, "v1", "x", "0"), "dc", 0.0);
        Set(Inst(v, "va", "a", "0"), "dc", 1.0);
        Set(Inst(Model(DEV_RES, "R"), "r1", "x", "0"), "resistance", 1e3);
        w1 = static_cast<sCSWinstance*>(Inst(model, "w1", "a", "0"));
        if (control) {
            uIFvalue value{};
            value.sValue = const_cast<char*>(control);  // interned by the parser in a run
            CSWparam(1, &value, w1);
        }
        a = Node("a");
    }

    sCSWmodel* Mod() { return static_cast<sCSWmodel*>(model); }

    void SolveOnce() {
        Load();
        ASSERT_EQ(spOrderAndFactor(matrix, rhs.data(), 1e-3, 1e-13, 1), 0);
        spSolve(matrix, rhs.data());
        rhs[0] = 0.0;
        rhsOld = rhs;
    }

    // Newton iterations at the control current i until the switch settles; the number of
    // iterations that reported a change of state.
    int Settle(Real i) {
        Set(i1, "dc", i);
        int changes = 0;
        for (int k = 0; k < 6; k++) {
            ckt->CKTnoncon = 0;
            SolveOnce();  // the load sees the current of the previous solution
            if (ckt->CKTnoncon != 0) changes++;
            else if (k > 0) break;
        }
        return changes;
    }

    Real G() const { return states[0][size_t(w1->GENstate + CSWcond)]; }
};

TEST(CurrentSwitch, TablesListEveryKeywordWithItsId) {
    DEVregister();
    const std::pair<const char*, int> model[] = {{"csw", 101}, {"iswitch", 102}, {"it", 105},
                                                 {"ih", 106},  {"ioff", 107},    {"ion", 108},
                                                 {"ron", 103}, {"roff", 104}};
    ASSERT_EQ(CSWinfo.numModelParms, int(std::size(model)));
    for (size_t i = 0; i < std::size(model); i++) {
        EXPECT_STREQ(CSWinfo.modelParms[i].keyword, model[i].first);
        EXPECT_EQ(CSWinfo.modelParms[i].id, model[i].second);
    }
    ASSERT_EQ(CSWinfo.numInstanceParms, 3);
    EXPECT_STREQ(CSWinfo.instanceParms[0].keyword, "control");
    EXPECT_EQ(CSWinfo.instanceParms[0].dataType, IF_INSTANCE);
    EXPECT_EQ(CSWinfo.terminals, 2);
    EXPECT_EQ(DEVices[DEV_CSW], &CSWinfo);

    CswCircuit b;
    uIFvalue v{};
    EXPECT_EQ(CSWparam(4, &v, b.w1), E_BADPARM);
    EXPECT_EQ(CSWmParam(109, &v, b.model), E_BADPARM);
    ASSERT_EQ(CSWask(b.w1, 1, &v), OK);
    EXPECT_STREQ(v.sValue, "v1");
    DevBench::SetFlag(b.w1, "on");
    EXPECT_TRUE(b.w1->CSWflags & CSW_ON);
    DevBench::SetFlag(b.w1, "off");
    EXPECT_FALSE(b.w1->CSWflags & CSW_ON);
    DevBench::SetModel(b.model, "ron", 5.0);
    EXPECT_EQ(double(b.Mod()->CSWgon), 0.2);
}

TEST(CurrentSwitch, HysteresisDrivenByASourceCurrent) {
    CswCircuit b;
    DevBench::SetModel(b.model, "it", 1e-3);
    DevBench::SetModel(b.model, "ih", 0.5e-3);
    DevBench::SetModel(b.model, "ron", 10.0);
    DevBench::SetModel(b.model, "roff", 1e6);
    b.Setup();
    ASSERT_GT(b.w1->CSWcontBranch, 0);
    b.ckt->CKTmode = MODEDCOP | INITJCT;
    b.SolveOnce();
    EXPECT_EQ(double(b.G()), 1e-6);
    b.ckt->CKTmode = MODEDCOP | INITFLOAT;
    struct Step {
        Real i;
        bool on;
    };
    const Step sweep[] = {{1.2e-3, false}, {1.49e-3, false}, {1.6e-3, true}, {1.0e-3, true},
                          {0.51e-3, true}, {0.45e-3, false}, {1.4e-3, false}, {2e-3, true}};
    bool wasOn = false;
    for (const Step& st : sweep) {
        const int changes = b.Settle(st.i);
        EXPECT_EQ(double(b.G()), double(st.on ? 0.1 : 1e-6)) << st.i;
        EXPECT_EQ(changes, st.on != wasOn ? 1 : 0) << st.i;
        EXPECT_NEAR(b.rhs[size_t(b.w1->CSWcontBranch)], st.i, 1e-12);
        wasOn = st.on;
    }
    // On: 0.1 A from n+ (1 V) through the switch to ground, reported positive.
    EXPECT_NEAR(CSWcurrentSense(b.ckt, b.w1), 0.1, 1e-12);
    EXPECT_NEAR(CSWcurrent(b.ckt, b.w1), 0.1, 1e-12);
    EXPECT_NEAR(CSWvoltage(b.ckt, b.w1), 1.0, 1e-12);
    b.AcLoad();
    EXPECT_EQ(double(b.M(b.a, b.a)), 0.1);

    // "on" gives the initial state and is cleared by the operating point's fallback.
    DevBench::SetFlag(b.w1, "on");
    b.ckt->CKTmode = MODEDCOP | INITJCT;
    b.Set(b.i1, "dc", 0.0);
    b.SolveOnce();
    EXPECT_EQ(double(b.G()), 0.1);
    EXPECT_TRUE(CSWclearOnDirective(b.ckt));
    EXPECT_FALSE(CSWclearOnDirective(b.ckt));
}

TEST(CurrentSwitch, TransientTakesThePreviousStateBetweenThresholds) {
    CswCircuit b;
    DevBench::SetModel(b.model, "it", 1e-3);
    DevBench::SetModel(b.model, "ih", 0.5e-3);
    b.Setup();
    b.ckt->CKTmode = MODETRAN | INITPRED;
    b.Set(b.i1, "dc", 1e-3);
    b.states[1][size_t(b.w1->GENstate + CSWstate)] = 1.0;
    b.SolveOnce();  // solves with the state of the previous point
    b.SolveOnce();
    EXPECT_EQ(b.G(), 1.0);
    b.states[1][size_t(b.w1->GENstate + CSWstate)] = 0.0;
    b.SolveOnce();
    EXPECT_EQ(b.G(), b.Mod()->CSWgoff);
}

TEST(CurrentSwitch, SmoothBandOfTheIonIoffForm) {
    CswCircuit b;
    uIFvalue v{};
    v.iValue = 1;
    CSWmParam(102, &v, b.model);  // iswitch without ion and ioff
    DevBench::SetModel(b.model, "ron", 1.0);
    DevBench::SetModel(b.model, "roff", 1e4);
    b.Setup();
    EXPECT_DOUBLE_EQ(b.Mod()->CSWit, 0.5e-3);
    EXPECT_DOUBLE_EQ(b.Mod()->CSWih, -0.5e-3);
    b.ckt->CKTmode = MODEDCOP | INITJCT;
    b.SolveOnce();
    b.ckt->CKTmode = MODEDCOP | INITFLOAT;
    struct Point {
        Real i, g;
    };
    const Point sweep[] = {{-1e-3, 1e-4}, {0.0, 1e-4}, {0.5e-3, 1e-2}, {1e-3, 1.0}, {2e-3, 1.0}};
    for (const Point& p : sweep) {
        EXPECT_EQ(b.Settle(p.i), 0);  // the band never reports non-convergence
        EXPECT_NEAR(b.G(), p.g, 1e-9 * p.g) << p.i;
    }
    // Inside the band the noise is the thermal noise of the present conductance.
    b.Settle(0.75e-3);
    const Real g = b.G();
    EXPECT_GT(g, 1e-2);
    EXPECT_LT(g, 1.0);
    std::fill(b.rhs.begin(), b.rhs.end(), 0.0);
    std::fill(b.spare.begin(), b.spare.end(), 0.0);
    b.rhs[size_t(b.a)] = 1.0;  // unit adjoint transfer from a
    Real total = 0.0;
    CSWnoise(2, b.model, b.ckt, nullptr, &total);
    const Real expect = 4.0 * 1.3806503e-23 * b.ckt->CKTtemp * g;
    EXPECT_NEAR(total, expect, 1e-9 * expect);
}

TEST(CurrentSwitch, ModelErrors) {
    struct Case {
        const char* control;
        const char* keyword;
        Real value;
        bool smooth;
        const char* message;
    };
    const Case cases[] = {
        // The extended build names the source as stored, the double build in display form.
        {"r1", nullptr, 0.0, false,
         Build::kExtended ? "W1: Unknown controlling source r1"
                          : "W1: Unknown controlling source R1"},
        {"vnone", nullptr, 0.0, false,
         Build::kExtended ? "W1: Unknown controlling source vnone"
                          : "W1: Unknown controlling source Vnone"},
        {nullptr, nullptr, 0.0, false, "W1: Unknown controlling source "},
        {"v1", "ron", 0.0, false,
         "Current Controlled switch model \"WMOD\" cannot have zero on resistance."},
        {"v1", "roff", 0.0, false,
         "Current Controlled switch model \"WMOD\" cannot have zero off resistance."},
        {"v1", "roff", -5.0, true,
         "Current Controlled switch model \"WMOD\" cannot have a negative on or off "
         "resistance with a negative ih."},
        {"v1", "ih", 0.0, false, "(no error)"},
    };
    for (const Case& c : cases) {
        CswCircuit b(c.control);
        if (c.keyword) DevBench::SetModel(b.model, c.keyword, c.value);
        if (c.smooth) DevBench::SetModel(b.model, "ih", -1e-3);
        EXPECT_EQ(RunError([&] { b.Setup(); }), c.message);
    }
}

}  // namespace
}  // namespace SPICE_NS
