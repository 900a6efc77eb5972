// Behavioral-source stamps of the voltage and current forms, the "ic" and "nojacob" rules,
// the uic objection, the removal of a device an expression reads, and the upkeep of the
// time-function history (idtmod wrap, delay buffer growth).
#include "devbench.h"

#include "spice/dev/asrc/asrcdefs.h"
#include "spice/dev/res/resdefs.h"
#include "spice/inp/inpptree.h"
#include "spice/shared/log/spicelog.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace SPICE_NS {
namespace {

// A tree over the given variables (node voltages by node number, or current references).
struct Tree {
    sINPparseTree* t;
    explicit Tree(int numVars) {
        t = static_cast<sINPparseTree*>(AddTrash(std::calloc(1, sizeof(sINPparseTree))));
        t->numVars = numVars;
        t->varTypes = static_cast<int*>(AddTrash(std::calloc(size_t(numVars) + 1, sizeof(int))));
        t->vars = static_cast<sPTvariable*>(
            AddTrash(std::calloc(size_t(numVars) + 1, sizeof(sPTvariable))));
    }
    void Voltage(int i, DevBench& b, const char* node) {
        t->varTypes[i] = PT_VAR_VOLTAGE;
        t->vars[i].ref = CKTnum2nod(b.ckt, b.Node(node));
    }
    void Current(int i, const char* ref) {
        t->varTypes[i] = PT_VAR_CURRENT;
        t->vars[i].ref = AddTrash(strdup(ref));
    }
};

sASRCinstance* Source(DevBench& b, const char* name, const char* p, const char* n, int form,
                      sINPparseTree* tree) {
    sGENmodel* model =
        b.ckt->CKThead[DEV_ASRC] ? b.ckt->CKThead[DEV_ASRC] : b.Model(DEV_ASRC, "B");
    auto* s = static_cast<sASRCinstance*>(b.Inst(model, name, p, n));
    uIFvalue v{};
    v.tValue = tree;
    EXPECT_EQ(DEVices[DEV_ASRC]->param(form == ASRC_VOLTAGE ? 1 : 2, &v, s), OK);
    return s;
}

TEST(AsrcLoad, VoltageFormStampsAndLinearisation) {
    DevBench b;
    Tree tr(1);
    tr.Voltage(0, b, "a");
    tr.t->tree = mkb(PT_TIMES, mkvnode(0), mkvnode(0));  // V(a)^2
    sASRCinstance* s = Source(b, "b1", "out", "0", ASRC_VOLTAGE, tr.t);
    b.Setup();
    ASSERT_NE(s->ASRCbranch, 0);
    const int br = s->ASRCbranch, out = b.Node("out"), a = b.Node("a");
    b.rhsOld[a] = 3.0;
    b.ckt->CKTmode = MODEDCOP | INITFLOAT;
    b.Load();
    EXPECT_EQ(b.M(out, br), 1.0);
    EXPECT_EQ(b.M(br, out), 1.0);
    EXPECT_EQ(b.M(br, a), -6.0);
    // output - d x = 9 - 6 x 3.
    EXPECT_DOUBLE_EQ(b.rhs[br], -9.0);
    EXPECT_DOUBLE_EQ(b.states[0][size_t(s->GENstate)], 9.0);

    // nojacob: the structure remains, the derivative goes, the output is the plain value.
    uIFvalue flag{};
    flag.iValue = 1;
    ASSERT_EQ(DEVices[DEV_ASRC]->param(15, &flag, s), OK);
    b.Load();
    EXPECT_EQ(b.M(out, br), 1.0);
    EXPECT_EQ(b.M(br, a), 0.0);
    EXPECT_DOUBLE_EQ(b.rhs[br], 9.0);
}

TEST(AsrcLoad, CurrentFormStampsAndTheIcRule) {
    DevBench b;
    Tree tr(1);
    tr.Voltage(0, b, "a");
    tr.t->tree = mkb(PT_TIMES, mkcon(1e-3), mkvnode(0));
    sASRCinstance* s = Source(b, "b1", "p", "n", ASRC_CURRENT, tr.t);
    DevBench::Set(s, "ic", 0.25);
    b.Setup();
    const int p = b.Node("p"), n = b.Node("n"), a = b.Node("a");
    b.rhsOld[a] = 2.0;
    b.ckt->CKTmode = MODETRAN | INITFLOAT;
    b.ckt->CKTtime = 1e-3;
    b.Load();
    EXPECT_DOUBLE_EQ(b.M(p, a), 1e-3);
    EXPECT_DOUBLE_EQ(b.M(n, a), -1e-3);
    EXPECT_NEAR(b.rhs[p], 0.0, 1e-18);  // 2m - 1m x 2 leaves n+
    EXPECT_DOUBLE_EQ(b.states[0][size_t(s->GENstate)], 2e-3);

    // At the operating point the output is ic whatever the expression.
    b.ckt->CKTmode = MODEDCOP | INITFLOAT;
    b.Load();
    EXPECT_DOUBLE_EQ(b.states[0][size_t(s->GENstate)], 0.25);
    // Halfway through the start-up ramp: the mean of ic and the expression.
    b.ckt->CKTmode = MODETRAN | INITFLOAT;
    b.ckt->CKTrampTime = 1e-3;
    b.ckt->CKTtime = 1e-3;
    b.Load();
    EXPECT_DOUBLE_EQ(b.states[0][size_t(s->GENstate)], 0.5 * (0.25 + 2e-3));
}

TEST(AsrcLoad, UicObjectionAndRemovedDevice) {
    DevBench b;
    auto* r1 = b.Inst(b.Model(DEV_RES, "R"), "r1", "a", "0");
    DevBench::Set(r1, "resistance", 1000.0);
    Tree constant(0);
    constant.t->tree = mkcon(1.0);
    Source(b, "b1", "x", "0", ASRC_CURRENT, constant.t);
    Tree linear(1);
    linear.Current(0, "i(r1)");
    linear.t->tree = mkb(PT_TIMES, mkvnode(0), mkcon(2.0));
    sASRCinstance* s2 = Source(b, "b2", "y", "0", ASRC_VOLTAGE, linear.t);
    b.Setup();
    EXPECT_EQ(linear.t->varTypes[0], PT_VAR_ACCESSOR);
    EXPECT_EQ(BsourcesNotOKwithUIC(b.ckt->CKThead[DEV_ASRC], b.ckt), 1);
    b.rhsOld[b.Node("a")] = 1.0;
    b.rhs[b.Node("a")] = 1.0;
    RemoveInstanceFromASRCs(b.ckt, r1);
    b.ckt->CKTmode = MODEDCOP | INITFLOAT;
    b.Load();
    EXPECT_DOUBLE_EQ(b.states[0][size_t(s2->GENstate)], 0.0);
}

// One bench per test: a bench frees the whole trash list when it goes.
TEST(AsrcLoad, NoUicObjectionForAnExpressionOfTheSolution) {
    DevBench c;
    Tree only(1);
    only.Voltage(0, c, "a");
    only.t->tree = mkb(PT_TIMES, mkvnode(0), mkcon(2.0));
    Source(c, "b3", "z", "0", ASRC_CURRENT, only.t);
    c.Setup();
    EXPECT_EQ(BsourcesNotOKwithUIC(c.ckt->CKThead[DEV_ASRC], c.ckt), 0);
    EXPECT_FALSE(NotMentionedInASRC(c.ckt, c.Node("a")));
    EXPECT_TRUE(NotMentionedInASRC(c.ckt, c.Node("z")));
}

TEST(AsrcHistory, IdtmodWrapsAndDelayBufferGrowsByDoubling) {
    DevBench b;
    Tree tr(0);
    tr.t->tree = mkcon(0.0);
    auto* wrapH = static_cast<sHistoryInfo*>(AddTrash(std::calloc(1, sizeof(sHistoryInfo))));
    wrapH->code = 49;
    wrapH->modulus = 1.0;
    auto* delayH = static_cast<sHistoryInfo*>(AddTrash(std::calloc(1, sizeof(sHistoryInfo))));
    delayH->code = 53;
    auto* d = static_cast<sDelayInfo*>(AddTrash(std::calloc(1, sizeof(sDelayInfo))));
    d->capacity = 256;
    d->points = static_cast<sTVpoint*>(AddTrash(std::calloc(256, sizeof(sTVpoint))));
    delayH->delayInfo = d;
    tr.t->numHistory = 2;
    tr.t->histories = static_cast<sHistoryInfo**>(AddTrash(std::calloc(2, sizeof(void*))));
    tr.t->histories[0] = wrapH;
    tr.t->histories[1] = delayH;
    Source(b, "b1", "x", "0", ASRC_VOLTAGE, tr.t);
    b.Setup();
    b.ckt->CKTreltol = 1e-3;
    b.ckt->CKTvoltTol = 1e-6;

    for (int k = 1; k <= 255; ++k) {
        b.ckt->CKTtime = 1e-6 * k;
        wrapH->increment = 0.3;
        delayH->input = 2.0 * k;  // a straight line
        ASRCbookkeep(b.ckt);
        EXPECT_GE(wrapH->accumulated, 0.0);
        EXPECT_LE(wrapH->accumulated, 1.0);
    }
    EXPECT_EQ(d->count, 255);
    EXPECT_EQ(d->capacity, 256);
    b.ckt->CKTtime = 256e-6;
    delayH->input = 512.0;
    ASRCbookkeep(b.ckt);
    // Fewer than 257 points since the last thinning: nothing thinned, the buffer doubled.
    EXPECT_EQ(d->capacity, 512);
    EXPECT_EQ(d->count, 256);
    EXPECT_DOUBLE_EQ(d->points[255].value, 512.0);
    // A straight signal from then on is thinned and never needs more room.
    for (int k = 257; k <= 3000; ++k) {
        b.ckt->CKTtime = 1e-6 * k;
        delayH->input = 2.0 * k;
        ASRCbookkeep(b.ckt);
    }
    EXPECT_EQ(d->capacity, 512);
    EXPECT_LT(d->count, 512);
    EXPECT_DOUBLE_EQ(d->points[d->count - 1].value, 6000.0);
    EXPECT_DOUBLE_EQ(d->points[0].value, 2.0);
}

}  // namespace
}  // namespace SPICE_NS
