// The charge-expression capacitor on a small circuit: its parameter table and warnings, the
// companion stamps of a transient load, the AC susceptance, and the services the core's
// setup asks of it.
#include "devbench.h"

#include "foundation/miscutil.h"
#include "spice/ckt/cktextern.h"
#include "spice/dev/nlc/nlcdefs.h"
#include "spice/inp/inpptree.h"
#include "spice/inp/inptables.h"
#include "spice/ni/nidefs.h"

#include <cmath>

namespace SPICE_NS {
namespace {

struct NlcBench : DevBench {
    sINPtables* tab = INPtabInit(16);
    ~NlcBench() {
        DestroyParseTreeData();
        INPtabEnd(tab);
    }

    // A charge-defined capacitor from a to b with the expression text (nodes resolved in
    // this circuit).
    sGENinstance* Charge(const char* name, const char* a, const char* b, const char* q) {
        if (!model) model = Model(DEV_NLC, "!NLC");
        sGENinstance* inst = Inst(model, name, a, b);
        for (sCKTnode* n = ckt->CKTnodes; n; n = n->next) {
            if (!n->name || known.find(std::string(",") + n->name + ",") != std::string::npos)
                continue;
            char* term = copy(n->name);
            sCKTnode* np = n;
            INPmkTerm(&term, tab, &np);
            known += std::string(",") + n->name + ",";
        }
        if (q) {
            const char* line = q;
            uIFvalue v{};
            EXPECT_EQ(RunError([&] { INPgetTree(&line, &v.tValue, ckt, tab, name, 0); }),
                      "(no error)");
            EXPECT_EQ(DEVices[DEV_NLC]->param(Id(DEV_NLC, "q"), &v, inst), OK);
        }
        return inst;
    }

    sGENmodel* model = nullptr;
    std::string known = ",";
};

TEST(NlcFamily, TableAndIgnoredCapacitorParameters) {
    DevBench::Id(DEV_NLC, "q");
    const sDeviceInfo* d = DEVices[DEV_NLC];
    ASSERT_EQ(d->numInstanceParms, 23);
    EXPECT_STREQ(d->instanceParms[0].keyword, "ic");
    EXPECT_STREQ(d->instanceParms[22].keyword, "noiseless");
    EXPECT_TRUE(d->nonlinear(nullptr));

    NlcBench b;
    sGENinstance* c = b.Charge("c1", "a", "0", nullptr);
    uIFvalue v{};
    EXPECT_EQ(d->param(22, &v, c), E_BADPARM);
    EXPECT_EQ(d->param(0, &v, c), E_BADPARM);

    LogCapture log;
    const struct {
        const char* keyword;
        const char* shown;  // the name in the warning, or null for a silent parameter
    } rows[] = {{"capacitance", "capacitance"}, {"w", "width"}, {"l", "length"},
                {"rser", "Rser"}, {"lser", "Lser"}, {"rpar", "Rpar"}, {"cpar", "Cpar"},
                {"rlshunt", "Rlshunt"}, {"temp", "temp"}, {"v", nullptr}, {"irms", nullptr},
                {"mtbf", nullptr}, {"pppkg", nullptr}};
    for (const auto& r : rows) {
        const std::string before = log.Text();
        EXPECT_EQ(DevBench::Set(c, r.keyword, 1e-9), OK) << r.keyword;
        const std::string added = log.Text().substr(before.size());
        if (r.shown)
            EXPECT_EQ(added, std::string("Ignoring ") + r.shown +
                                 " for arbitrary capacitance device.\n")
                << r.keyword;
        else
            EXPECT_EQ(added, "") << r.keyword;
    }
    const std::string before = log.Text();
    EXPECT_EQ(DevBench::SetVec(c, "tc", {1e-3, 2e-6}), OK);
    EXPECT_EQ(log.Text().substr(before.size()), "Ignoring tc for arbitrary capacitance device.\n");
    v.sValue = copy("acme");
    EXPECT_EQ(d->param(DevBench::Id(DEV_NLC, "mfg"), &v, c), OK);
    EXPECT_EQ(DevBench::SetFlag(c, "noiseless"), OK);
    EXPECT_EQ(DevBench::Set(c, "mfactor", 3.0), OK);
    EXPECT_EQ(static_cast<sNLCinstance*>(c)->NLCm, 3.0);
}

TEST(NlcFamily, SetupNeedsAnExpression) {
    NlcBench b;
    b.Charge("c1", "a", "0", nullptr);
    EXPECT_EQ(RunError([&] { b.Setup(); }), "C1: Trouble parsing charge expression");
}

// Q = 1u x^2 at x = 2 with backward Euler of step h: C = 4u, G = C/h, the charge current
// (Q - Q1)/h, the companion I - x G on the right-hand side (times m).
TEST(NlcFamily, TransientLoadStampsTheCompanion) {
    NlcBench b;
    sGENinstance* inst = b.Charge("c1", "a", "b", "1u*x*x");
    DevBench::Set(inst, "m", 2.0);
    b.Setup();
    const int a = b.Node("a"), n = b.Node("b");
    auto* c = static_cast<sNLCinstance*>(inst);
    ASSERT_EQ(c->NLCxIndex, 0);

    const Real h = 1e-6;
    b.Step(h, 1, 1, MODETRAN | INITFLOAT);
    b.states[1][c->GENstate + NLCcharge] = 1e-6;  // Q at 1 V
    b.rhsOld[a] = 2.5, b.rhsOld[n] = 0.5;
    b.Load();
    const Real C = 4e-6, G = C / h, I = (4e-6 - 1e-6) / h, comp = I - 2.0 * G;
    EXPECT_NEAR(c->NLCcap, C, 1e-18);
    EXPECT_NEAR(b.M(a, a), 2 * G, 1e-6);
    EXPECT_NEAR(b.M(n, n), 2 * G, 1e-6);
    EXPECT_NEAR(b.M(a, n), -2 * G, 1e-6);
    EXPECT_NEAR(b.M(n, a), -2 * G, 1e-6);
    EXPECT_NEAR(b.rhs[a], -2 * comp, 1e-6);
    EXPECT_NEAR(b.rhs[n], 2 * comp, 1e-6);
    EXPECT_NEAR(b.states[0][c->GENstate + NLCvolt], 2.0, 0);
    EXPECT_NEAR(b.states[0][c->GENstate + NLCcharge], 4e-6, 1e-18);
    // The device current at the same voltages is the charge current.
    EXPECT_NEAR(NLCCurrent(b.ckt, inst), 2 * I, 1e-6);

    // DC: open, nothing evaluated.
    b.ckt->CKTmode = MODEDCOP | INITFLOAT;
    b.Load();
    EXPECT_EQ(b.M(a, a), 0.0);
    EXPECT_EQ(b.rhs[a], 0.0);

    // AC: the susceptance of the last capacitance.
    b.ckt->CKTomega = 1000.0;
    b.AcLoad();
    EXPECT_NEAR(b.Mi(a, a), 1000.0 * C * 2, 1e-12);
    EXPECT_NEAR(b.Mi(a, n), -1000.0 * C * 2, 1e-12);
    EXPECT_EQ(b.M(a, a), 0.0);
}

// The capacitance of a charge that reads the terminal voltages directly.
TEST(NlcFamily, TerminalVoltagesAddToTheCapacitance) {
    const struct {
        const char* q;
        Real cap;
    } cases[] = {{"2u*x", 2e-6}, {"3u*v(a)", 3e-6}, {"3u*v(b)", -3e-6},
                 {"1u*x+4u*(v(a)-v(b))", 5e-6}, {"1u*x+4u*v(a)+2u*v(b)", 2e-6}};
    for (const auto& k : cases) {
        NlcBench b;
        sGENinstance* inst = b.Charge("c1", "a", "b", k.q);
        b.Setup();
        b.ckt->CKTmode = MODEDCOP | INITSMSIG;
        b.Load();
        EXPECT_NEAR(static_cast<sNLCinstance*>(inst)->NLCcap, k.cap, 1e-18) << k.q;
    }
}

TEST(NlcFamily, CoreSetupServices) {
    NlcBench b;
    b.Node("b");
    sGENinstance* c1 = b.Charge("c1", "a", "0", "1u*x*v(b)");
    sGENinstance* r = b.Inst(b.Model(DEV_RES, "R"), "r1", "b", "0");
    EXPECT_FALSE(IsNotNLC(b.ckt, c1));
    EXPECT_TRUE(IsNotNLC(b.ckt, r));
    EXPECT_FALSE(NotMentionedInNLC(b.ckt, b.Node("b")));
    EXPECT_TRUE(NotMentionedInNLC(b.ckt, b.Node("a")));
    RemoveInstanceFromNLC(b.ckt, r);  // no current of r is read: nothing changes
    EXPECT_FALSE(NotMentionedInNLC(b.ckt, b.Node("b")));
}

}  // namespace
}  // namespace SPICE_NS
