// The points where the extended-precision build behaves differently from the double one, a
// row each with the smallest fixture that shows the difference. The test runs in both builds
// and each row states both answers.
#include "devbench.h"
#include "deckrun.h"

#include "spice/ckt/dctran.h"
#include "spice/ckt/tskdefs.h"
#include "spice/dev/devsup/devlimit.h"
#include "spice/dev/sw/swdefs.h"
#include "spice/dev/vsrc/srcwave.h"
#include "spice/inp/inpptree.h"
#include "spice/inp/inptables.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/run/runflags.h"
#include "spice/spice/spiceentry.h"
#include "foundation/miscutil.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace SPICE_NS {
namespace {

// A behavioral expression over the node "a" (variable 0), parsed as a B source's.
struct Tree {
    sINPtables* tab = INPtabInit(16);
    sCKTnode node{};
    sINPparseTree* tree = nullptr;

    explicit Tree(const char* text) {
        node.name = copy("a");
        node.number = 1;
        char* name = copy("a");
        sCKTnode* np = &node;
        INPmkTerm(&name, tab, &np);
        const char* line = text;
        ArmJmpBuf();
        try {
            INPgetTree(&line, &tree, nullptr, tab, "b1", 0);
        } catch (const SpiceUnwind&) {
            ADD_FAILURE() << SpiceErrMessage;
        }
        ClearJmpBuf();
    }
    ~Tree() {
        DestroyParseTreeData();
        FreeTrash();
        INPtabEnd(tab);
        std::free(node.name);
    }
    // The value at V(a) = va, and in *deriv its derivative.
    Real At(Real va, Real* deriv) {
        IFcomputeDerivs(tree, 1);
        Real v[1] = {va};
        return IFevalWithDerivs(tree, v, deriv);
    }
};

// A voltage-controlled switch between a and b, controlled by V(c).
struct SwitchBench : DevBench {
    sGENmodel* model = Model(DEV_SW, "SMOD");
    sSWinstance* sw = nullptr;

    SwitchBench() {
        sGENinstance* inst = Inst(model, "s1", "a", "b");
        const int c = Node("c");
        for (sCKTnode* n = ckt->CKTnodes; n; n = n->next) {
            if (n->number == c) CKTbindNode(inst, 3, n, nullptr);
            if (n->number == 0) CKTbindNode(inst, 4, n, nullptr);
        }
        sw = static_cast<sSWinstance*>(inst);
    }
    Real LastControl(long mode, Real vc) {
        ckt->CKTmode = mode;
        rhsOld[size_t(Node("c"))] = vc;
        Load();
        return states[0][size_t(sw->GENstate + SWxLast)];
    }
};

struct Row {
    const char* what;
    std::function<void()> check;
};

TEST(BuildDeltas, EachDifferenceAtItsPlace) {
    const bool ext = Build::kExtended;
    const Row rows[] = {
        {"pn-junction limiting of a reverse step from above vcrit",
         [&] {
             // From 0.8 V (above vcrit 0.6 V) down to -10 V: the double build steps back
             // logarithmically, the extended build takes the step (it is under 500 V).
             signed char limited = 0;
             const Real v = DEVpnjlim(-10.0, 0.8, 0.026, 0.6, &limited);
             const Real y = (0.8 - -10.0 - 5.0 * 0.026) / 0.026;
             const Real logStep = 0.8 - 0.026 * std::log(1.0 + y) - 5.0 * 0.026;
             EXPECT_NEAR(double(v), ext ? -10.0 : double(logStep), 1e-12);
             EXPECT_EQ(limited, ext ? 0 : 1);
             // A step of more than 500 V downwards from above 0.6 vcrit: cut to 500 V in the
             // extended build only (the double build keeps it, vnew being above 0.6 vcrit).
             limited = 0;
             EXPECT_NEAR(double(DEVpnjlim(0.5, 600.0, 0.026, 0.6, &limited)), ext ? 100.0 : 0.5,
                         1e-12);
         }},
        {"one-point table(): its ordinate, and the slope last stored as derivative",
         [&] {
             Tree t("table(v(a), 1, 5)");
             Real d[1] = {-1.0};
             EXPECT_EQ(double(t.At(7.0, d)), 5.0);
             EXPECT_EQ(double(d[0]), 0.0);
             EXPECT_EQ(double(t.At(-3.0, d)), 5.0);
             EXPECT_EQ(double(d[0]), 0.0);
         }},
        {"expression clamp",
         [&] {
             // 1e100 x 1e150 is clamped at 1e200 in the double build, kept in the extended.
             Tree t("v(a)*1e150");
             Real d[1];
             EXPECT_DOUBLE_EQ(double(t.At(1e100, d)), ext ? 1e250 : 1e200);
             // A division by zero gives the bound.
             Tree q("1/v(a)");
             EXPECT_EQ(double(q.At(0.0, d)), ext ? 1e308 : 1e200);
         }},
        {"expression functions: atanh beyond 1, signed and magnitude powers, round",
         [&] {
             Real d[1];
             // atanh holds an argument beyond 1 at 0.9999999999 in the extended build.
             Tree at("atanh(v(a))");
             const Real held = 0.5 * std::log((1.0 + Real(0.9999999999)) /
                                              (1.0 - Real(0.9999999999)));
             EXPECT_EQ(at.At(1.5, d) == held, ext);
             // pwrs(-2, 0) keeps the sign in the extended build; pwr(0, -0.5) is 0 there.
             Tree ps("pwrs(v(a), 0)");
             EXPECT_EQ(double(ps.At(-2.0, d)), ext ? -1.0 : 1.0);
             Tree pw("pwr(v(a), -0.5)");
             const double p0 = double(pw.At(0.0, d));
             EXPECT_EQ(p0, ext ? 0.0 : 1e200);  // the double build's infinity is clamped
             // round goes through 32 bits in the extended build.
             Tree r("round(v(a))");
             EXPECT_EQ(double(r.At(3e9, d)), ext ? 2147483647.0 : 3e9);
         }},
        {"a factor within rounding of 1 is dropped",
         [&] {
             // 1 + 5e-17 reads as 1 in double; the extended build reads it as written and
             // still drops it (below 1e-16). 1 + 1.5e-16 is kept there only.
             Real d[1];
             Tree near("v(a)*1.00000000000000005");
             EXPECT_EQ(near.At(3.0, d), Real(3.0));
             Tree kept("v(a)*1.00000000000000015");
             EXPECT_EQ(kept.At(3.0, d) == Real(3.0), !ext);
         }},
        {"gshunt once per node row",
         [&] {
             // 1 mA into 1 kOhm with gshunt 1 mS. Both builds shunt the node once, through
             // their table: 0.5 V (a second shunt on the row would give 1/3 V).
             const double v = OperatingPoint(
                 "* gshunt\nI1 0 n 1m\nR1 n 0 1k\n.options gshunt=1m\n.op\n.end\n", "n");
             EXPECT_NEAR(v, 0.5, 1e-12);
         }},
        {"defad and defas",
         [&] {
             // Each keyword sets its own default area, in both builds.
             sTSKtask task{};
             uIFvalue ad{}, as{};
             ad.rValue = 1e-12;
             as.rValue = 2e-12;
             EXPECT_EQ(CKTsetOpt(nullptr, &task, 15, &ad), 0);
             EXPECT_EQ(CKTsetOpt(nullptr, &task, 16, &as), 0);
             EXPECT_EQ(double(task.TSKdefaultMosAD), 1e-12);
             EXPECT_EQ(double(task.TSKdefaultMosAS), 2e-12);
         }},
        {"smooth switch: the control's step between iterations",
         [&] {
             // Band -1 .. 1 around vt 0: from -2 V to 2 V the double build moves the control
             // by 0.3 x |vh| and asks for another iteration; the extended build takes 2 V.
             SwitchBench b;
             DevBench::SetModel(b.model, "vh", -1.0);
             b.Setup();
             EXPECT_EQ(double(b.LastControl(MODEDCOP | INITFIX, -2.0)), -2.0);
             b.ckt->CKTnoncon = 0;
             EXPECT_NEAR(double(b.LastControl(MODEDCOP | INITFLOAT, 2.0)), ext ? 2.0 : -1.7,
                         1e-15);
             EXPECT_EQ(b.ckt->CKTnoncon, ext ? 0 : 1);
         }},
        {"switch: the voltages the junction start and the first time point use",
         [&] {
             // The solution holds V(c) = 2 V. The double build reads it in every mode; the
             // extended build starts the junction load from 0 V and the first time point from
             // the voltage kept at the operating point (0.5 V here).
             SwitchBench b;
             DevBench::SetModel(b.model, "vh", -1.0);
             b.Setup();
             EXPECT_EQ(double(b.LastControl(MODEDCOP | INITJCT, 2.0)), ext ? 0.0 : 2.0);
             b.states[1][size_t(b.sw->GENstate + SWvc)] = 0.5;
             EXPECT_EQ(double(b.LastControl(MODETRAN | INITTRAN, 2.0)), ext ? 0.5 : 2.0);
         }},
        {"EXP source: each edge's 1 - exp(x) is formed in double",
         [&] {
             // EXP(0 1 0 3 5 1) at t = 1: 1 - exp(-1/3) with the exponent and the difference in
             // double in both builds, so the extended value is the double one widened.
             DevBench b;
             int kind = SRC_EXP, count = 6, channel = 0, cursor = 0;
             Real values[6] = {0.0, 1.0, 0.0, 3.0, 5.0, 1.0};
             Real* coeffs = values;
             Real last[2] = {0.0, 0.0};
             char* file = nullptr;
             const sSRCwaveRef w{"v1", &kind, &count, &coeffs, &channel, &file, &cursor, last,
                                 0.0};
             const Real v = SRCwaveValue(b.ckt, w, 1.0);
             EXPECT_EQ(v, Real(1.0 - std::exp(double(-(Real(1.0) / Real(3.0))))));
             if (ext) {
                 EXPECT_NE(v, Real(1.0) - std::exp(-(Real(1.0) / Real(3.0))));
             }
         }},
        {"truncation-error coefficient of the trapezoidal rule",
         [&] {
             if (ext)
                 EXPECT_EQ(TrapErrorCoefficients[1], Real(1.0) / Real(12.0));
             else
                 EXPECT_EQ(TrapErrorCoefficients[1], 0.0833333333333333);
             EXPECT_NE(TrapErrorCoefficients[1] == Real(0.0833333333333333), ext);
         }},
        {"compilematrix1 limit",
         [&] {
             const int saved = CompileMatrix1;
             sTSKtask task{};
             uIFvalue v{};
             v.iValue = 7;
             EXPECT_EQ(CKTsetOpt(nullptr, &task, 90, &v), 0);
             EXPECT_EQ(CompileMatrix1, ext ? 2 : 3);
             CompileMatrix1 = saved;
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        r.check();
    }
}

}  // namespace
}  // namespace SPICE_NS
