// Voltage-controlled switch: parameter tables, model conversion and thresholds, hysteresis
// in the Newton iterations and at transient steps, the smooth band, the current limit,
// series inductance, outputs and their orientation.
#include "devbench.h"

#include "spice/dev/sw/swdefs.h"
#include "spice/ni/nidefs.h"

#include <cmath>

namespace SPICE_NS {
namespace {

struct SwBench : DevBench {
    sGENmodel* model = Model(DEV_SW, "SMOD");

    sSWmodel* Mod() { return static_cast<sSWmodel*>(model); }

    // A switch between a and b controlled by V(c) - V(0).
    sSWinstance* Add(const char* name = "s1") {
        sGENinstance* inst = Inst(model, name, "a", "b");
        const int c = Node("c");
        for (sCKTnode* n = ckt->CKTnodes; n; n = n->next)
            if (n->number == c) CKTbindNode(inst, 3, n, nullptr);
        for (sCKTnode* n = ckt->CKTnodes; n; n = n->next)
            if (n->number == 0) CKTbindNode(inst, 4, n, nullptr);
        return static_cast<sSWinstance*>(inst);
    }

    void Volts(Real va, Real vb, Real vc) {
        rhsOld[size_t(Node("a"))] = va;
        rhsOld[size_t(Node("b"))] = vb;
        rhsOld[size_t(Node("c"))] = vc;
    }

    // Loads in the given mode with V(c) = vc and answers the conductance stamped at (a,a).
    // The extended build's first transient point and predictor take the voltages from the
    // history: it is given the same voltages as the solution.
    Real LoadAt(long mode, Real vc, Real va = 0.0) {
        ckt->CKTmode = mode;
        Volts(va, 0.0, vc);
        for (auto* s = static_cast<sSWinstance*>(model->GENinstances); s;
             s = static_cast<sSWinstance*>(s->GENnextInstance))
            for (int i : {1, 2}) {
                states[i][size_t(s->GENstate + SWvsw)] = va;
                states[i][size_t(s->GENstate + SWvc)] = vc;
            }
        Load();
        return DevBench::M(Node("a"), Node("a"));
    }
};

TEST(Switch, TablesListEveryKeywordWithItsId) {
    DEVregister();
    struct Row {
        const char* keyword;
        int id;
    };
    const Row model[] = {{"sw", 101},   {"vswitch", 102}, {"vt", 105},   {"vh", 106},
                         {"von", 107},  {"voff", 108},    {"ron", 103},  {"roff", 104},
                         {"lser", 109}, {"vser", 110},    {"vtol", 111}, {"ttol", 112},
                         {"ilimit", 113}, {"noiseless", 114}};
    ASSERT_EQ(SWinfo.numModelParms, int(std::size(model)));
    for (size_t i = 0; i < std::size(model); i++) {
        EXPECT_STREQ(SWinfo.modelParms[i].keyword, model[i].keyword);
        EXPECT_EQ(SWinfo.modelParms[i].id, model[i].id);
    }
    ASSERT_EQ(SWinfo.numInstanceParms, 2);
    EXPECT_STREQ(SWinfo.instanceParms[0].keyword, "on");
    EXPECT_EQ(SWinfo.instanceParms[1].id, 2);
    EXPECT_EQ(SWinfo.instanceParms[0].dataType, IF_FLAG);
    EXPECT_EQ(DEVices[DEV_SW], &SWinfo);
    EXPECT_EQ(SWinfo.terminals, 4);
}

TEST(Switch, SettersFlagsAndUnknownIds) {
    SwBench b;
    auto* s = b.Add();
    uIFvalue v{};
    EXPECT_EQ(SWparam(3, &v, s), E_BADPARM);
    EXPECT_EQ(SWmParam(100, &v, b.model), E_BADPARM);
    EXPECT_EQ(SWmParam(115, &v, b.model), E_BADPARM);

    EXPECT_EQ(DevBench::SetFlag(s, "on"), OK);
    EXPECT_TRUE(s->SWflags & SW_ON);
    EXPECT_EQ(DevBench::SetFlag(s, "off"), OK);  // a flag parameter: clears "on"
    EXPECT_FALSE(s->SWflags & SW_ON);

    DevBench::SetModel(b.model, "ron", 4.0);
    EXPECT_EQ(b.Mod()->SWgon, 0.25);
    ASSERT_EQ(SWmAsk(b.model, 103, &v), OK);
    EXPECT_EQ(v.rValue, 4.0);

    // ilimit 0 is ignored and leaves it unset.
    DevBench::SetModel(b.model, "ilimit", 0.0);
    EXPECT_FALSE(b.Mod()->SWmflags & SW_MOD_ILIMIT);
    DevBench::SetModel(b.model, "ilimit", 2.0);
    EXPECT_TRUE(b.Mod()->SWmflags & SW_MOD_ILIMIT);

    // "vswitch" sets the von/voff form, "sw" clears it again.
    v.iValue = 1;
    SWmParam(102, &v, b.model);
    EXPECT_TRUE(b.Mod()->SWmflags & SW_MOD_VONVOFF);
    SWmParam(101, &v, b.model);
    EXPECT_FALSE(b.Mod()->SWmflags & SW_MOD_VONVOFF);
}

TEST(Switch, ModelConversionAndThresholds) {
    struct Case {
        const char* what;
        bool vswitch;
        std::vector<std::pair<const char*, Real>> parms;
        Real vt, vh, lower, upper;
        bool swapped;  // ron and roff exchanged
    };
    const Real vntol = 1e-6;
    const Case cases[] = {
        {"vswitch von 1 voff 0", true, {{"von", 1.0}, {"voff", 0.0}}, 0.5, -0.5, 0.0, 1.0,
         false},
        {"von 0 voff 1: on below", false, {{"von", 0.0}, {"voff", 1.0}}, 0.5, -0.5, 0.0, 1.0,
         true},
        {"vswitch defaults", true, {}, 0.5, -0.5, 0.0, 1.0, false},
        {"von/voff replace vt and vh", false, {{"vt", 7.0}, {"vh", 3.0}, {"von", 2.0}}, 1.0,
         -1.0, 0.0, 2.0, false},
        {"sw vt 1 vh 0.5", false, {{"vt", 1.0}, {"vh", 0.5}}, 1.0, 0.5, 0.5, 1.5, false},
        {"vt 0 vh 0", false, {}, 0.0, 0.0, 0.0, 0.0, false},
        {"vt 0 vh 1n", false, {{"vh", 1e-9}}, 0.0, 1e-9, -2 * vntol, -2 * vntol, false},
        {"vt 1u vh 0.5u", false, {{"vt", 1e-6}, {"vh", 0.5e-6}}, 1e-6, 0.5e-6, 2 * vntol,
         2 * vntol, false},
    };
    for (const Case& c : cases) {
        SwBench b;
        b.ckt->CKTvoltTol = vntol;
        b.Add();
        if (c.vswitch) {
            uIFvalue v{};
            v.iValue = 1;
            SWmParam(102, &v, b.model);
        }
        DevBench::SetModel(b.model, "ron", 2.0);
        DevBench::SetModel(b.model, "roff", 5e5);
        for (auto& [k, x] : c.parms) DevBench::SetModel(b.model, k, x);
        b.Setup();
        const sSWmodel* m = b.Mod();
        EXPECT_DOUBLE_EQ(m->SWvt, c.vt) << c.what;
        EXPECT_DOUBLE_EQ(m->SWvh, c.vh) << c.what;
        EXPECT_DOUBLE_EQ(m->SWlower, c.lower) << c.what;
        EXPECT_DOUBLE_EQ(m->SWupper, c.upper) << c.what;
        EXPECT_EQ(m->SWron, c.swapped ? 5e5 : 2.0) << c.what;
        EXPECT_EQ(double(m->SWgon), double(c.swapped ? 2e-6 : 0.5)) << c.what;
        EXPECT_EQ(m->SWvtol, 0.05);
        EXPECT_EQ(m->SWttol, 1e-7);
        // A zero width takes no cubic (no division by h^3).
        EXPECT_TRUE(std::isfinite(m->SWcubicA) && std::isfinite(m->SWcubicB)) << c.what;
        EXPECT_TRUE(std::isfinite(b.LoadAt(MODEDCOP | INITFLOAT, c.vt))) << c.what;
    }
}

TEST(Switch, DefaultsAndRefusedResistances) {
    {
        SwBench b;
        b.Add();
        b.Setup();
        EXPECT_EQ(b.Mod()->SWron, 1.0);
        EXPECT_EQ(b.Mod()->SWgoff, b.ckt->CKTgmin);
        EXPECT_EQ(b.Mod()->SWroff, 1.0 / b.ckt->CKTgmin);
    }
    struct Case {
        const char* keyword;
        Real value;
        bool smooth;
        const char* message;
    };
    const Case cases[] = {
        {"ron", 0.0, false,
         "Voltage Controlled switch model \"SMOD\" cannot have zero on resistance."},
        {"roff", 0.0, false,
         "Voltage Controlled switch model \"SMOD\" cannot have zero off resistance."},
        // The smooth band takes the logarithm of the conductances.
        {"ron", -1.0, true,
         "Voltage Controlled switch model \"SMOD\" cannot have a negative on or off "
         "resistance with a negative vh."},
        {"roff", -1e6, true,
         "Voltage Controlled switch model \"SMOD\" cannot have a negative on or off "
         "resistance with a negative vh."},
        {"ron", -1.0, false, "(no error)"},
    };
    for (const Case& c : cases) {
        SwBench b;
        b.Add();
        DevBench::SetModel(b.model, c.keyword, c.value);
        if (c.smooth) DevBench::SetModel(b.model, "vh", -1.0);
        EXPECT_EQ(RunError([&] { b.Setup(); }), c.message) << c.keyword << " " << c.value;
        if (std::string(c.message) == "(no error)") {
            // A negative on resistance in the threshold form is stamped as it stands.
            DevBench::SetFlag(static_cast<sSWinstance*>(b.model->GENinstances), "on");
            const Real g = b.LoadAt(MODEDCOP | INITJCT, 0.0);
            EXPECT_NEAR(g, -1.0, 1e-9);
        }
    }
}

TEST(Switch, HysteresisInTheNewtonIterations) {
    SwBench b;
    auto* s = b.Add();
    DevBench::SetModel(b.model, "vt", 1.0);
    DevBench::SetModel(b.model, "vh", 0.5);
    DevBench::SetModel(b.model, "ron", 10.0);
    DevBench::SetModel(b.model, "roff", 1e6);
    b.Setup();
    const Real gmin = b.ckt->CKTgmin, gon = 0.1 + gmin, goff = 1e-6 + gmin;
    EXPECT_NEAR(b.LoadAt(MODEDCOP | INITJCT, 2.0), goff, 1e-15);  // "on" not given
    struct Step {
        Real vc;
        Real g;
        bool changed;
    };
    // Up through the on threshold, down through the off threshold.
    const Step sweep[] = {{1.0, goff, false},  {1.49, goff, false}, {1.51, gon, true},
                          {1.0, gon, false},   {0.51, gon, false},  {0.49, goff, true},
                          {1.2, goff, false},  {1.6, gon, true}};
    for (const Step& st : sweep) {
        b.ckt->CKTnoncon = 0;
        b.ckt->CKTtroubleElt = nullptr;
        EXPECT_NEAR(b.LoadAt(MODEDCOP | INITFLOAT, st.vc), st.g, 1e-15) << st.vc;
        EXPECT_EQ(b.ckt->CKTnoncon != 0, st.changed) << st.vc;
        EXPECT_EQ(b.ckt->CKTtroubleElt == s, st.changed) << st.vc;
        EXPECT_EQ(b.states[0][size_t(s->GENstate + SWstate)], st.g == gon ? 1.0 : 0.0);
    }
    // "on" gives the initial state; the operating point's fallback clears it.
    DevBench::SetFlag(s, "on");
    EXPECT_NEAR(b.LoadAt(MODEDCOP | INITFIX, 0.0), gon, 1e-15);
    EXPECT_TRUE(SWclearOnDirective(b.ckt));
    EXPECT_FALSE(SWclearOnDirective(b.ckt));
    EXPECT_NEAR(b.LoadAt(MODEDCOP | INITJCT, 2.0), goff, 1e-15);
}

TEST(Switch, TransientStepRefusedUnlessNearTheThreshold) {
    struct Case {
        Real xAccepted;  // Vc - vt at the last accepted point
        Real step;
        bool refused;
    };
    // vt 1, vh 0.5: turning on at x = 0.5.
    const Case cases[] = {
        {0.0, 1e-3, true},     // a jump from far below within one large step
        {0.46, 1e-3, false},   // the last point was within vtol of the threshold
        {0.44, 1e-3, true},
        {0.0, 1e-7, false},    // a step of at most ttol
        {0.0, 2e-7, true},
    };
    for (long pass : {long(INITTRAN), long(INITPRED)})
        for (const Case& c : cases) {
            SwBench b;
            auto* s = b.Add();
            DevBench::SetModel(b.model, "vt", 1.0);
            DevBench::SetModel(b.model, "vh", 0.5);
            b.Setup();
            s->SWxAccepted = c.xAccepted;
            b.Step(c.step, 1, 1);  // equal steps: the predictor's extrapolation is defined
            b.ckt->CKTnoncon = 0;
            const Real g = b.LoadAt(MODETRAN | pass, 2.0);
            EXPECT_EQ(b.ckt->CKTnoncon != 0, c.refused) << c.xAccepted << " " << c.step;
            EXPECT_NEAR(g, c.refused ? 2 * b.ckt->CKTgmin : 1.0 + b.ckt->CKTgmin, 1e-12);
            const Real state = c.refused ? 0.0 : 1.0;
            EXPECT_EQ(b.states[0][size_t(s->GENstate)], state);
            if (c.refused) {
                EXPECT_EQ(b.states[1][size_t(s->GENstate)], 0.0);
            }
            // Without a change there is nothing to refuse: it stays on when Vc holds.
            b.states[1][size_t(s->GENstate)] = state;
            b.ckt->CKTnoncon = 0;
            b.LoadAt(MODETRAN | pass, 1.2);
            EXPECT_EQ(b.ckt->CKTnoncon, 0);
            EXPECT_EQ(b.states[0][size_t(s->GENstate)], state);
        }
}

TEST(Switch, SmoothBandEdgesCubicAndTransconductance) {
    SwBench b;
    auto* s = b.Add();
    uIFvalue v{};
    v.iValue = 1;
    SWmParam(102, &v, b.model);  // vswitch: von 1, voff 0
    DevBench::SetModel(b.model, "ron", 1.0);
    DevBench::SetModel(b.model, "roff", 1e6);
    b.Setup();
    const Real gmin = b.ckt->CKTgmin;
    const int a = b.Node("a"), c = b.Node("c");
    ASSERT_TRUE(b.Has(a, c));
    // Without the "on" directive the initial-fix load reads the solution in both builds and
    // does not limit the control step.
    const long mode = MODEDCOP | INITFIX;
    EXPECT_NEAR(b.LoadAt(mode, -0.5), 1e-6 + gmin, 1e-18);
    EXPECT_NEAR(b.LoadAt(mode, 0.0), 1e-6 + gmin, 1e-18);
    EXPECT_NEAR(b.LoadAt(mode, 1.0), 1.0 + gmin, 1e-15);
    EXPECT_NEAR(b.LoadAt(mode, 1.5), 1.0 + gmin, 1e-15);
    // In the band ln g is the cubic: the geometric mean at the centre, flat at the edges.
    EXPECT_NEAR(b.LoadAt(mode, 0.5), 1e-3 + gmin, 1e-15);
    const Real lon = 0.0, loff = std::log(1e-6);
    for (Real vc = 0.05; vc < 1.0; vc += 0.1) {
        const Real x = (vc - 0.5) / 0.5;  // -1 .. 1
        const Real expect = std::exp((loff + lon) / 2.0 + (lon - loff) / 4.0 * (3.0 * x - x * x * x));
        EXPECT_NEAR(b.LoadAt(mode, vc), expect + gmin, 1e-9 * expect) << vc;
    }
    EXPECT_NEAR(std::log(b.LoadAt(mode, 0.001)), loff, 1e-4);
    EXPECT_NEAR(std::log(b.LoadAt(mode, 0.999)), lon, 1e-4);

    // The transconductance at Vsw = 2: gm = dln g/dx x 0.99 x Vsw x g, with its right side.
    const Real vc = 0.7, g = b.LoadAt(mode, vc, 2.0) - gmin;
    const Real x = vc - 0.5, h = 0.5;
    const Real dlng = 3.0 * (lon - loff) / (4.0 * h * h * h) * (x * x - h * h) * -1.0;
    const Real gm = dlng * 0.99 * 2.0 * g;
    EXPECT_NEAR(s->SWgm, gm, 1e-9 * std::fabs(gm));
    EXPECT_NEAR(b.M(a, c), gm, 1e-9 * std::fabs(gm));
    EXPECT_NEAR(b.rhs[size_t(a)], gm * vc, 1e-9 * std::fabs(gm));
    // The reported current includes gm (Vc - Vc0): at the load's own point it is -g Vsw.
    EXPECT_NEAR(SWcurrentSense(b.ckt, s), -2.0 * (g + gmin), 1e-12);
    // The small-signal load stamps the slope itself, without the iteration's damping.
    b.AcLoad();
    const Real slope = dlng * 2.0 * g;
    EXPECT_NEAR(b.M(a, c), slope, 1e-9 * std::fabs(slope));
    EXPECT_NEAR(b.M(a, a), g + gmin, 1e-12);
}

TEST(Switch, SmoothControlStepIsLimitedInTheIterations) {
    SwBench b;
    auto* s = b.Add();
    DevBench::SetModel(b.model, "vh", -1.0);  // band -1 .. 1 around vt 0
    b.Setup();
    b.LoadAt(MODEDCOP | INITFIX, -2.0);
    EXPECT_EQ(b.states[0][size_t(s->GENstate + SWxLast)], -2.0);
    b.ckt->CKTnoncon = 0;
    b.LoadAt(MODEDCOP | INITFLOAT, 2.0);
    // The extended build does not limit the control's step.
    EXPECT_NEAR(b.states[0][size_t(s->GENstate + SWxLast)], Build::kExtended ? 2.0 : -1.7, 1e-15);
    EXPECT_EQ(b.ckt->CKTnoncon, Build::kExtended ? 0 : 1);
    // Steps far outside the band on one side are not limited.
    b.LoadAt(MODEDCOP | INITFIX, 3.0);
    b.ckt->CKTnoncon = 0;
    b.LoadAt(MODEDCOP | INITFLOAT, 5.0);
    EXPECT_EQ(b.states[0][size_t(s->GENstate + SWxLast)], 5.0);
    EXPECT_EQ(b.ckt->CKTnoncon, 0);
}

TEST(Switch, VoltagesTheLoadUsesByMode) {
    // A smooth switch (band 0 .. 1) whose stamped conductance shows vc, with ilimit showing
    // vsw. The double build reads the solution in every mode; the extended build takes the
    // voltages by mode and keeps them in its two last state slots.
    struct Case {
        const char* what;
        long mode;
        bool on;
        Real vsw, vc;  // what the extended build uses
        bool kept;     // written into the present state
    };
    // Solution: vsw 4, vc 0.25; stored present state: 2, 0.75; previous points: 1, 0.5 and
    // 0.5, 0.25 (a prediction of 1.5, 0.75 at equal steps).
    const Case cases[] = {
        {"small signal", MODEDCOP | INITSMSIG, false, 2.0, 0.75, false},
        {"first step", MODETRAN | INITTRAN, false, 1.0, 0.5, false},
        {"junction start", MODEDCOP | INITJCT, false, 0.0, 0.0, false},
        {"fixed on", MODEDCOP | INITFIX, true, 0.0, 0.5 - 2.0 * -0.5, false},
        {"fixed off", MODEDCOP | INITFIX, false, 4.0, 0.25, true},
        {"predictor", MODETRAN | INITPRED, false, 1.5, 0.75, true},
        {"iteration", MODEDCOP | INITFLOAT, false, 4.0, 0.25, true},
    };
    for (const Case& c : cases) {
        SwBench b;
        auto* s = b.Add();
        uIFvalue v{};
        v.iValue = 1;
        SWmParam(102, &v, b.model);  // von 1, voff 0: vt 0.5, vh -0.5
        DevBench::SetModel(b.model, "ilimit", 1e-3);
        if (c.on) DevBench::SetFlag(s, "on");
        b.Setup();
        b.ckt->CKTgmin = 0.0;
        b.Step(1e-6, 1, 1, c.mode);
        b.ckt->CKTmode = c.mode;
        const int st = s->GENstate;
        b.states[0][size_t(st + SWvsw)] = 2.0;
        b.states[0][size_t(st + SWvc)] = 0.75;
        b.states[1][size_t(st + SWvsw)] = 1.0;
        b.states[1][size_t(st + SWvc)] = 0.5;
        b.states[2][size_t(st + SWvsw)] = 0.5;
        b.states[2][size_t(st + SWvc)] = 0.25;
        b.states[0][size_t(st + SWxLast)] = 0.25 - 0.5;  // no step to limit in the double build
        b.Volts(4.0, 0.0, 0.25);
        b.Load();
        const Real vsw = Build::kExtended ? c.vsw : 4.0;
        const Real vc = Build::kExtended ? c.vc : 0.25;
        const sSWmodel* m = b.Mod();
        const Real xc = vc - 0.5;
        const Real cubic = xc <= -0.5 ? m->SWgoff
                           : xc >= 0.5 ? m->SWgon
                                       : std::exp((m->SWcubicA * xc * xc + m->SWcubicB) * xc +
                                                  m->SWcubicC);
        const Real glim = vsw != 0.0 ? 1e-3 / std::fabs(vsw) : 1e308;
        EXPECT_NEAR(s->SWcond, std::min(cubic, glim), 1e-12 * s->SWcond) << c.what;
        EXPECT_EQ(b.states[0][size_t(st + SWxLast)], xc) << c.what;
        if (Build::kExtended) {
            EXPECT_EQ(b.states[0][size_t(st + SWvsw)], c.kept ? vsw : 2.0) << c.what;
            EXPECT_EQ(b.states[0][size_t(st + SWvc)], c.kept ? vc : 0.75) << c.what;
        }
    }
}

TEST(Switch, CurrentLimitBoundsTheConductance) {
    // A negative limit bounds by its magnitude.
    for (Real ilimit : {1.0, -1.0}) {
        SwBench b;
        auto* s = b.Add();
        DevBench::SetModel(b.model, "ilimit", ilimit);
        DevBench::SetModel(b.model, "ron", 1e-3);
        DevBench::SetFlag(s, "on");
        b.Setup();
        // The junction start turns it on; the iterations (which read the solution in both
        // builds) keep it on at vc = vt.
        b.LoadAt(MODEDCOP | INITJCT, 0.0);
        const long iter = MODEDCOP | INITFLOAT;
        EXPECT_NEAR(b.LoadAt(iter, 0.0, 10.0), 0.1 + b.ckt->CKTgmin, 1e-15);
        EXPECT_NEAR(b.LoadAt(iter, 0.0, -0.5), 2.0 + b.ckt->CKTgmin, 1e-12);
        // No voltage across: nothing to bound (and no division by zero).
        EXPECT_NEAR(b.LoadAt(iter, 0.0, 0.0), 1e3 + b.ckt->CKTgmin, 1e-9);
    }
}

TEST(Switch, OutputsRunFromNminusToNplus) {
    SwBench b;
    auto* s = b.Add();
    DevBench::SetModel(b.model, "ron", 1.0);
    DevBench::SetModel(b.model, "lser", 1e-6);
    DevBench::SetFlag(s, "on");
    b.Setup();
    b.ckt->CKTgmin = 0.0;
    b.LoadAt(MODEDCOP | INITJCT, 0.0, 1.0);  // 1 A from a through the switch to b
    b.rhs = b.rhsOld;
    EXPECT_NEAR(SWcurrentSense(b.ckt, s), -1.0, 1e-12);
    EXPECT_NEAR(SWcurrent(b.ckt, s), -1.0, 1e-12);
    EXPECT_NEAR(SWvoltage(b.ckt, s), -1.0, 1e-12);
    EXPECT_GT(SWcurrent(b.ckt, s) * SWvoltage(b.ckt, s), 0.0);
    b.Volts(0.0, 2.0, 0.0);
    b.rhs = b.rhsOld;
    EXPECT_NEAR(SWcurrent(b.ckt, s), 2.0, 1e-12);
    EXPECT_NEAR(SWenergy(b.ckt, s), 2e-6, 1e-18);
    // AC: -Geq (V(n+) - V(n-)).
    b.irhs[size_t(b.Node("a"))] = 0.5;
    const sIFcomplex i = SWcplxCurrent(b.ckt, s);
    EXPECT_NEAR(i.real, 2.0, 1e-12);
    EXPECT_NEAR(i.imag, -0.5, 1e-12);
}

TEST(Switch, SeriesVoltageAndInductanceInTheCompanion) {
    SwBench b;
    auto* s = b.Add();
    DevBench::SetModel(b.model, "ron", 2.0);
    DevBench::SetModel(b.model, "vser", 0.5);
    DevBench::SetModel(b.model, "lser", 1e-3);
    DevBench::SetFlag(s, "on");
    b.Setup();
    b.ckt->CKTgmin = 0.0;
    const int a = b.Node("a");
    // DC: the inductance is a short; Req = ron, Ieq = vser / ron.
    b.LoadAt(MODEDCOP | INITJCT, 0.0, 1.0);
    EXPECT_NEAR(b.M(a, a), 0.5, 1e-15);
    EXPECT_NEAR(b.rhs[size_t(a)], -0.25, 1e-15);
    // First transient step of h with backward Euler: Req = ron + L/h.
    const Real h = 1e-4;
    b.Step(h, 1, 1);
    b.states[1] = b.states[0];  // the operating point's state, rotated
    b.LoadAt(MODETRAN | INITTRAN, 0.0, 1.0);
    EXPECT_NEAR(b.M(a, a), 1.0 / (2.0 + 1e-3 / h), 1e-12);
    EXPECT_NEAR(b.states[1][size_t(s->GENstate + SWflux)], -1e-3 * 0.5, 1e-15);
}

TEST(Switch, NoiseIsThermalOfTheConductanceInUse) {
    SwBench b;
    auto* s = b.Add();
    DevBench::SetModel(b.model, "ron", 100.0);
    DevBench::SetFlag(s, "on");
    b.Setup();
    b.LoadAt(MODEDCOP | INITJCT, 0.0);
    b.rhs[size_t(b.Node("a"))] = 1.0;  // unit adjoint transfer from a
    Real total = 0.0;
    SWnoise(2, b.model, b.ckt, nullptr, &total);
    const Real expect = 4.0 * 1.3806503e-23 * b.ckt->CKTtemp * (0.01 + b.ckt->CKTgmin);
    EXPECT_NEAR(total, expect, 1e-9 * expect);
    uIFvalue flag{};
    flag.iValue = 1;
    SWmParam(114, &flag, b.model);  // "noiseless"
    total = 0.0;
    SWnoise(2, b.model, b.ckt, nullptr, &total);
    EXPECT_EQ(total, 0.0);
}

}  // namespace
}  // namespace SPICE_NS
