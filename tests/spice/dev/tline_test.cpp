// Lossless line and uniform RC line on the device bench: parameters, the delay history
// (recording, pruning, growth), the slope-change step limit, the shortest delay, and the
// RC line's expansion into named sections.
#include "devbench.h"
#include "devcheck.h"

#include "spice/dev/cap/capdefs.h"
#include "spice/dev/dio/diodefs.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/dev/res/resdefs.h"
#include "spice/dev/tra/tradefs.h"
#include "spice/dev/urc/urcdefs.h"

#include <cmath>
#include <cstring>
#include <string>

namespace SPICE_NS {
namespace {

sTRAinstance* Line(DevBench& b, sGENmodel* model, const char* name, Real z0, Real td) {
    auto* t = static_cast<sTRAinstance*>(b.Inst(model, name, "a", "0"));
    b.Bind(t, 3, "b");
    b.Bind(t, 4, "0");
    if (z0 > 0.0) {
        EXPECT_EQ(OK, DevBench::Set(t, "z0", z0));
    }
    if (td > 0.0) {
        EXPECT_EQ(OK, DevBench::Set(t, "td", td));
    }
    return t;
}

TEST(LosslessLineDevice, ParametersDefaultsAndDelay) {
    DevBench b;
    sGENmodel* m = b.Model(DEV_TRA, "T");
    EXPECT_EQ(12, TRAinfo.numInstanceParms);
    EXPECT_EQ(DevBench::Id(DEV_TRA, "zo"), DevBench::Id(DEV_TRA, "z0"));
    auto* t1 = Line(b, m, "t1", 50.0, 2e-9);
    EXPECT_EQ(OK, DevBench::Set(t1, "nl", 3.0));  // td given: nl and f are ignored
    auto* t2 = Line(b, m, "t2", 50.0, 0.0);
    EXPECT_EQ(OK, DevBench::Set(t2, "nl", 0.5));
    EXPECT_EQ(OK, DevBench::Set(t2, "f", 100e6));
    auto* t3 = Line(b, m, "t3", 75.0, 0.0);

    // "ic" of two values sets v1 and i1 only; five values are refused.
    EXPECT_EQ(OK, DevBench::SetVec(t3, "ic", {1.0, 2.0}));
    EXPECT_EQ(1.0, t3->TRAv1);
    EXPECT_EQ(2.0, t3->TRAi1);
    EXPECT_EQ(0.0, t3->TRAv2);
    EXPECT_EQ(0.0, t3->TRAi2);
    EXPECT_EQ(0, t3->TRAgivenFlags & (TRA_V1_GIVEN | TRA_I1_GIVEN));
    EXPECT_EQ(E_BADPARM, DevBench::SetVec(t3, "ic", {1, 2, 3, 4, 5}));
    uIFvalue v{};
    EXPECT_EQ(E_BADPARM, TRAparam(12, &v, t3));

    b.Setup();
    EXPECT_DOUBLE_EQ(2e-9, t1->TRAtd);
    EXPECT_DOUBLE_EQ(5e-9, t2->TRAtd);
    EXPECT_DOUBLE_EQ(0.25e-9, t3->TRAtd);
    EXPECT_DOUBLE_EQ(1.0 / 75.0, t3->TRAconduct);
    EXPECT_EQ(1.0, t3->TRArel);
    EXPECT_EQ(1.0, t3->TRAabs);
    // Internal nodes and branches named after the line.
    EXPECT_STREQ("t1#int1", CKTnodName(b.ckt, t1->TRAintNode1));
    EXPECT_STREQ("t1#i2", CKTnodName(b.ckt, t1->TRAbranch2));

    // The shortest delay counts only delays above 1e-6 of the stop time.
    b.ckt->CKTfinalTime = 1e-6;
    EXPECT_DOUBLE_EQ(0.25e-9, ShortestTRAdelay(b.ckt));
    b.ckt->CKTfinalTime = 1e-3;  // 0.25 ns is now at most 1 ns
    EXPECT_DOUBLE_EQ(2e-9, ShortestTRAdelay(b.ckt));
    b.ckt->CKTfinalTime = 1e-2;  // and so are all three below 10 ns
    EXPECT_EQ(Real(1e300), ShortestTRAdelay(b.ckt));
}

TEST(LosslessLineDevice, MissingZ0StopsTheRun) {
    DevBench b;
    Line(b, b.Model(DEV_TRA, "T"), "t1", 0.0, 1e-9);
    EXPECT_EQ("T1: transmission line Z0 must be given", RunError([&] { b.Setup(); }));
}

TEST(LosslessLineDevice, HistoryRecordsPrunesAndGrows) {
    DevBench b;
    auto* t = Line(b, b.Model(DEV_TRA, "T"), "t1", 50.0, 1e-9);
    b.Setup();
    b.ckt->CKTminBreak = 1e-13;
    // First time point: constant waves from the operating point, V1 = 1, I1 = 0.
    b.rhsOld[size_t(b.Node("a"))] = 1.0;
    b.rhsOld[size_t(b.Node("b"))] = 1.0;
    b.ckt->CKTmode = MODETRAN | INITTRAN;
    b.Load();
    EXPECT_EQ(2, t->TRAhistoryLast);
    EXPECT_EQ(1.0, t->TRAinput1);
    EXPECT_EQ(1.0, t->TRAinput2);
    EXPECT_DOUBLE_EQ(-2e-9, t->TRAhistory[0].time);

    // Points every 0.1 ns: the history holds what one delay spans, plus two before it.
    b.ckt->CKTmode = MODETRAN;
    for (int k = 1; k <= 40; k++) {
        b.ckt->CKTtime = k * 1e-10;
        b.rhsOld[size_t(b.Node("a"))] = 1.0 + k;
        TRAaccept(b.ckt, b.ckt->CKThead[DEV_TRA]);
    }
    const sTRAhistory* h = t->TRAhistory;
    const int n = t->TRAhistoryLast;
    EXPECT_NEAR(4e-9, h[n].time, 1e-18);
    EXPECT_EQ(41.0, h[n].toPort2);
    const Real delayed = b.ckt->CKTtime - t->TRAtd;
    EXPECT_LT(h[1].time, delayed);
    EXPECT_GE(h[2].time, delayed);
    EXPECT_LE(n, 13);
    EXPECT_GE(t->TRAhistoryCapacity, n);
    // A point closer than the minimum breakpoint spacing is not recorded.
    b.ckt->CKTtime = 4e-9 + 5e-14;
    TRAaccept(b.ckt, b.ckt->CKThead[DEV_TRA]);
    EXPECT_EQ(n, t->TRAhistoryLast);

    // The predictor interpolates at t - td: at 4.05 ns the wave of 3.05 ns (31.5).
    b.ckt->CKTtime = 4.05e-9;
    b.ckt->CKTmode = MODETRAN | INITPRED;
    b.Load();
    EXPECT_NEAR(31.5, t->TRAinput2, 1e-9);
    EXPECT_NEAR(31.5, b.rhs[size_t(t->TRAbranch2)], 1e-9);
    EXPECT_EQ(1.0, t->TRAinput1);  // port 2 stayed at 1 V with no current
}

TEST(LosslessLineDevice, SlopeChangeLimitsTheStepToTheArrival) {
    DevBench b;
    auto* t = Line(b, b.Model(DEV_TRA, "T"), "t1", 50.0, 1e-9);
    b.Setup();
    b.ckt->CKTminBreak = 1e-13;
    b.ckt->CKTmode = MODETRAN | INITTRAN;
    b.Load();
    for (Real& d : b.ckt->CKTdeltaOld) d = 1e-11;
    // Port 1 rises by 1 V in 10 ps.
    b.ckt->CKTtime = 1e-11;
    b.rhsOld[size_t(b.Node("a"))] = 1.0;
    TRAaccept(b.ckt, b.ckt->CKThead[DEV_TRA]);
    // Going on at the same slope: no limit.
    b.ckt->CKTtime = 2e-11;
    b.rhsOld[size_t(b.Node("a"))] = 2.0;
    QZthreadState[0].stepLimit = 1.0;
    TRAtrunc(b.ckt->CKThead[DEV_TRA], b.ckt, &QZthreadState[0]);
    EXPECT_EQ(1.0, QZthreadState[0].stepLimit);
    // Turning back (with rel = 1 only a reversal counts as a change): the step ends where
    // the last recorded point (10 ps) arrives at port 2.
    b.rhsOld[size_t(b.Node("a"))] = 0.0;
    TRAtrunc(b.ckt->CKThead[DEV_TRA], b.ckt, &QZthreadState[0]);
    EXPECT_NEAR(1e-11 + 1e-9 - 2e-11, QZthreadState[0].stepLimit, 1e-22);
    // A change that arrives within 5e-16 proposes nothing.
    QZthreadState[0].stepLimit = 1.0;
    b.ckt->CKTtime = 1e-11 + 1e-9;
    TRAtrunc(b.ckt->CKThead[DEV_TRA], b.ckt, &QZthreadState[0]);
    EXPECT_EQ(1.0, QZthreadState[0].stepLimit);
    (void)t;
}

TEST(LosslessLineDevice, AcStampsTheDelayAsAPhase) {
    DevBench b;
    auto* t = Line(b, b.Model(DEV_TRA, "T"), "t1", 50.0, 1e-9);
    b.Setup();
    b.ckt->CKTomega = 2.0 * M_PI * 250e6;  // a quarter wave: e = -j
    b.AcLoad();
    EXPECT_NEAR(0.0, b.M(t->TRAbranch1, b.Node("b")), 1e-12);
    EXPECT_NEAR(1.0, b.Mi(t->TRAbranch1, b.Node("b")), 1e-12);
    EXPECT_NEAR(50.0, b.Mi(t->TRAbranch2, t->TRAbranch1), 1e-9);
    EXPECT_EQ(double(1.0 / 50.0), double(b.M(b.Node("a"), b.Node("a"))));
}

TEST(LosslessLineDevice, EightThreadsStampWhatOneStamps) {
    // Eleven lines on their own nodes, so that every thread's share of them differs.
    devcheck::Fixture fx{"lines", [](DevBench& b) {
                             sGENmodel* m = b.Model(DEV_TRA, "T");
                             for (int k = 0; k < 11; k++) {
                                 const std::string a = "a" + std::to_string(k);
                                 const std::string o = "b" + std::to_string(k);
                                 auto* t = static_cast<sTRAinstance*>(
                                     b.Inst(m, ("t" + std::to_string(k)).c_str(), a.c_str(), "0"));
                                 b.Bind(t, 3, o.c_str());
                                 b.Bind(t, 4, "0");
                                 EXPECT_EQ(OK, DevBench::Set(t, "z0", 20.0 + 7.0 * k));
                                 EXPECT_EQ(OK, DevBench::Set(t, "td", 1e-9 * (k + 1)));
                             }
                         },
                         nullptr};
    devcheck::Bias bias;
    for (int k = 0; k < 11; k++) {
        bias.push_back({"a" + std::to_string(k), 0.3 * k});
        bias.push_back({"b" + std::to_string(k), 1.0 - 0.1 * k});
    }
    devcheck::CheckThreads(fx, bias, MODEDCOP | INITJCT);
    devcheck::CheckThreads(fx, bias, MODETRAN | INITTRAN);
}

struct UrcBench : DevBench {
    sGENmodel* model = Model(DEV_URC, "um");
    sGENinstance* Add(const char* name, Real length) {
        sGENinstance* u = Inst(model, name, "a", "b");
        Bind(u, 3, "0");
        EXPECT_EQ(OK, Set(u, "l", length));
        return u;
    }
    void Expand() { DEVices[DEV_URC]->setup(matrix, ckt->CKThead[DEV_URC], ckt, &numStates); }
    template <class T>
    T* Find(int type, const char* name) {
        for (sGENmodel* m = ckt->CKThead[type]; m; m = m->GENnextModel)
            for (sGENinstance* i = m->GENinstances; i; i = i->GENnextInstance)
                if (std::strcmp(i->GENname, name) == 0) return static_cast<T*>(i);
        return nullptr;
    }
};

TEST(UniformRcDevice, OneSectionAndTheDefaultCount) {
    UrcBench b;
    auto* one = static_cast<sURCinstance*>(b.Add("u1", 1.0));
    EXPECT_EQ(OK, DevBench::Set(one, "n", 1.9));  // truncated to 1
    auto* defaults = static_cast<sURCinstance*>(b.Add("u2", 1e-3));
    b.Expand();
    EXPECT_EQ(1, one->URClumps);
    // n = 1: two halves of R = 1k and one capacitor of C = 1p at the middle node.
    auto* rlo = b.Find<sRESinstance>(DEV_RES, "u1#rlo1");
    auto* rhi = b.Find<sRESinstance>(DEV_RES, "u1#rhi1");
    auto* c = b.Find<sCAPinstance>(DEV_CAP, "u1#clo1");
    ASSERT_TRUE(rlo && rhi && c);
    EXPECT_DOUBLE_EQ(500.0, rlo->RESresist);
    EXPECT_DOUBLE_EQ(500.0, rhi->RESresist);
    EXPECT_DOUBLE_EQ(1e-12, c->CAPcapac);
    EXPECT_EQ(nullptr, b.Find<sCAPinstance>(DEV_CAP, "u1#chi1"));
    EXPECT_STREQ("u1#hi1", CKTnodName(b.ckt, rlo->GENnode[1]));
    EXPECT_EQ(rlo->GENnode[1], rhi->GENnode[0]);
    // The defaults with l = 1m: w = 2 pi 1e9 x 1 x 1e-15 is far below 35, three sections
    // whose resistors add up to R and whose capacitors add up to C.
    EXPECT_EQ(3, defaults->URClumps);
    Real r = 0.0, cap = 0.0;
    for (const char* s : {"rlo1", "rlo2", "rlo3", "rhi1", "rhi2", "rhi3"})
        r += b.Find<sRESinstance>(DEV_RES, ("u2#" + std::string(s)).c_str())->RESresist;
    for (const char* s : {"clo1", "clo2", "clo3", "chi1", "chi2"})
        cap += b.Find<sCAPinstance>(DEV_CAP, ("u2#" + std::string(s)).c_str())->CAPcapac;
    EXPECT_NEAR(1.0, r, 1e-12);
    EXPECT_NEAR(1e-15, cap, 1e-27);
}

TEST(UniformRcDevice, LongLinesGetMoreSectionsAndIsperlSwitchesToDiodes) {
    UrcBench b;
    EXPECT_EQ(OK, DevBench::SetModel(b.model, "isperl", 1e-15));
    EXPECT_EQ(OK, DevBench::SetModel(b.model, "rsperl", 2.0));
    EXPECT_EQ(OK, DevBench::SetModel(b.model, "fmax", 1e12));
    auto* u = static_cast<sURCinstance*>(b.Add("u1", 1.0));
    b.Expand();
    // w = 2 pi 1e12 x 1k x 1p = 6283: x = ln((1/3)^2 w) / ln 1.5 = 16.1.
    EXPECT_EQ(16, u->URClumps);
    auto* d = b.Find<sDIOinstance>(DEV_DIO, "u1#dlo3");
    ASSERT_TRUE(d);
    EXPECT_DOUBLE_EQ(1.5 * 1.5, d->DIOarea);
    EXPECT_EQ(nullptr, b.Find<sCAPinstance>(DEV_CAP, "u1#clo3"));
    auto* dm = static_cast<sDIOmodel*>(d->GENmodPtr);
    EXPECT_STREQ("u1#diodemod", dm->GENmodName);
    EXPECT_DOUBLE_EQ(16.0 * 2.0, dm->DIOrs);
    const Real denominator = 2.5 * std::pow(1.5, 15) - 2.0;
    EXPECT_DOUBLE_EQ(1e-12 * 0.5 / denominator, dm->DIOcjo);
    EXPECT_DOUBLE_EQ(1e-15 * 0.5 / denominator, dm->DIOis);
}

TEST(UniformRcDevice, BadModelsAndLengthsStopTheRun) {
    {
        UrcBench b;
        b.Add("u1", 0.0);
        EXPECT_EQ("URC instance U1: Lenght must be positive definite.",
                  RunError([&] { b.Expand(); }));
    }
    {
        UrcBench b;
        EXPECT_EQ(OK, DevBench::SetModel(b.model, "k", 1.0));
        b.Add("u1", 1.0);
        EXPECT_EQ("URC model Um: K must be greater than 1.", RunError([&] { b.Expand(); }));
    }
    {
        UrcBench b;
        auto* u = b.Add("u1", 1.0);
        EXPECT_EQ(OK, DevBench::Set(u, "n", 0.0));
        b.Expand();  // no sections: nothing is made
        EXPECT_EQ(nullptr, b.ckt->CKThead[DEV_RES] ? b.ckt->CKThead[DEV_RES]->GENinstances
                                                   : nullptr);
    }
}

}  // namespace
}  // namespace SPICE_NS
