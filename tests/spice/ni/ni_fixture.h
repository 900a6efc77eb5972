// Circuits built in memory for the Newton-iteration and load tests, and a small test device:
// an exponential diode that stamps through the per-thread cache like every threaded family.
#pragma once

#include "spice/precision.h"

#include "../circuit_fixture.h"

#include "spice/ckt/cktdefs.h"
#include "spice/ckt/cktextern.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/ni/nidefs.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/run/runflags.h"
#include "spice/sparse/spmatrix.h"
#include "spice/spice/profiling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>

namespace nitest {

using namespace SPICE_NS;

using circuittest::FatalText;
using circuittest::LogCapture;
using circuittest::Name;

// ---- Test diode: i = Is (exp(v/Vt) - 1) from terminal 1 to terminal 2 ----------------------

struct sTDinstance : sGENinstance {
    // The load hands these four to QZstampConductance together with gd; no code in this family
    // writes a matrix value directly.
    Real* pp;
    Real* nn;
    Real* pn;
    Real* np;
    // The convergence test extrapolates the current from these three, so they have to come from
    // one and the same load.
    Real vd, id, gd;  // linearisation point of the last load
};

// At 0.5 V the exponent is 20: e is about 4.85e8, id about 4.85 uA and gd about 0.194 mS.
constexpr Real kTDis = 1e-14;  // A
constexpr Real kTDvt = 0.025;  // V

// When set, the convergence test objects at every iteration.
inline bool& TDalwaysObject() {
    // A static in an inline function is one object for the whole program, so a value set by one
    // test would reach the next; SetUp and TearDown therefore both put it back to false.
    static bool value = false;
    return value;
}

inline sDeviceInfo MakeTestDiode() {
    sDeviceInfo d = circuittest::TwoTerminalFamily<sTDinstance>();
    d.nonlinear = [](sGENmodel*) { return true; };
    d.load = [](sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
        // The stride follows NloadThreads, not the Nthreads budget: a stride wider than the slots
        // that run would leave instances unstamped.
        QZforSlotInstances<sTDinstance>(models, ts, QZstride(NloadThreads), [&](sTDinstance* i) {
            const int p = i->GENnode[0], n = i->GENnode[1];
            // Voltages come from the previous iterate in CKTrhsOld, because CKTrhs is collecting
            // currents during the load. vd is used without step limiting: 1 V already gives e^40
            // and an id of about 2.4 kA.
            i->vd = ckt->CKTrhsOld[p] - ckt->CKTrhsOld[n];
            const Real e = std::exp(i->vd / kTDvt);
            i->id = kTDis * (e - 1.0);
            i->gd = kTDis / kTDvt * e;
            QZmakeRoom(ts, 3);
            QZstampConductance(ts, i->pp, i->nn, i->pn, i->np, i->gd);
            // The tangent id + gd (v - vd) splits into gd v, stamped as the conductance, and this
            // constant. At 0.5 V it is 4.85 uA - 97 uA, about -92 uA, which reaches the right-hand
            // side of p with its sign turned.
            QZstampCurrent(ts, ckt->CKTrhs, p, n, i->id - i->gd * i->vd);
        });
    };
    d.convTest = [](sGENmodel* models, sCKTcircuit* ckt, sQZthreadState*) {
        for (sGENmodel* m = models; m; m = m->GENnextModel)
            for (sGENinstance* g = m->GENinstances; g; g = g->GENnextInstance) {
                auto* i = static_cast<sTDinstance*>(g);
                const Real v = ckt->CKTrhs[i->GENnode[0]] - ckt->CKTrhs[i->GENnode[1]];
                // CKTrhs now holds the new solution. With vd = 0.5 and v = 0.525 the tangent
                // predicts 9.7 uA while the exponential gives 13.2 uA; at a reltol of 1e-3 the
                // tolerance is about 13 nA, so the device objects.
                const Real predicted = i->id + i->gd * (v - i->vd);
                const Real exact = kTDis * (std::exp(v / kTDvt) - 1.0);
                const Real tol = ckt->CKTreltol * std::max(std::fabs(predicted),
                                                           std::fabs(exact)) +
                                 ckt->CKTabstol;
                // The negated <= makes a NaN current object as well; a plain > would be false for
                // it and let it pass.
                if (TDalwaysObject() || !(std::fabs(predicted - exact) <= tol)) {
                    ckt->CKTnoncon = 1;
                    // The walk ends here, so the element named is the first objector in list
                    // order.
                    ckt->CKTtroubleElt = g;
                    return;
                }
            }
    };
    d.acLoad = [](sGENmodel*, sCKTcircuit*) {};
    d.noise = [](int, sGENmodel*, sCKTcircuit*, sNdata*, Real*) { return 0; };
    return d;
}

// ---- Circuit fixture -----------------------------------------------------------------------

class NiCircuit : public ::testing::Test {
protected:
    // The test diode takes the place of the diode family (a threaded family) for the test.
    static constexpr int kDiodeType = DEV_DIO;

    // Some tests call TearDown and SetUp again inside a loop, so the pair has to work repeatedly
    // within one test and leave no state from the previous round.
    void SetUp() override {
        CKTsetupCalled = false;
        GoundNodeUsed = false;
        DoTopologyChecking = 0;
        StepState = 0;
        FreeTrash();
        ckt = CKTinit();
        saved_ = DEVices[kDiodeType];
        diode_ = MakeTestDiode();
        // The table points at the member itself, so changes made through TestDiodeFamily take
        // effect without another registration. The pointer must be taken out again before the
        // fixture dies.
        DEVices[kDiodeType] = &diode_;
        TDalwaysObject() = false;
        sCKTnode* ground = nullptr;
        CKTground(ckt, &ground, Name("0"));
        circuittest::SetTestTolerances(ckt);
    }
    void TearDown() override {
        // The circuit goes first, while the table still holds the family its diodes were made
        // with.
        CKTdestroy(ckt);
        DEVices[kDiodeType] = saved_;
        CreateThreadState(0);
        DestroyVoltageShorts();
        DestroyFloatingNodeConnections();
        InitializeLeakagePaths(0);
        FreeTrash();
        CKTsetupCalled = false;
        GoundNodeUsed = false;
        DoTopologyChecking = 1;
        CancelSpiceRun = 0;
        EscapeKeyHit = 0;
        DoNotQuitOnSingularMatrix = 0;
        SingularMatrix = 0;
        AlwaysReorder = 0;
        // A test may lower this limit and leave it so; without the reset, later solves would stop
        // early.
        MaxFillins = 2147483647;
        TDalwaysObject() = false;
    }

    // The node of that name, made on first use; "0" is ground.
    sCKTnode* Node(const char* name) {
        return circuittest::FindOrMakeNode(ckt, name);
    }
    // An unknown name makes a new node, so after Build ask just for names the circuit already
    // uses.
    int Eq(const char* name) { return Node(name)->number; }

    sGENinstance* Element(int type, const char* name, std::initializer_list<const char*> nodes) {
        sGENmodel* m = ckt->CKThead[type];
        if (!m) m = CKTmodCrt(ckt, type, Name("default"));
        sGENinstance* inst = CKTcrtElt(ckt, m, Name(name));
        // CKTbindNode counts terminals from 1 and GENnode from 0: the first name becomes terminal
        // 1, which the diode reads as GENnode[0].
        int k = 1;
        for (const char* n : nodes) CKTbindNode(inst, k++, Node(n), strdup(n));
        return inst;
    }
    sGENinstance* WithValue(sGENinstance* inst, int type, const char* keyword, Real value) {
        const sDeviceInfo* d = DEVices[type];
        for (int i = 0; i < d->numInstanceParms; i++)
            if (std::strcmp(d->instanceParms[i].keyword, keyword) == 0) {
                // The value travels as rValue, so the keyword must name a real-valued parameter.
                uIFvalue v;
                v.rValue = value;
                EXPECT_EQ(0, CKTparam(inst, d->instanceParms[i].id, &v));
                return inst;
            }
        ADD_FAILURE() << "no parameter " << keyword;
        return inst;
    }
    sGENinstance* Resistor(const char* name, const char* a, const char* b, Real ohms) {
        return WithValue(Element(DEV_RES, name, {a, b}), DEV_RES, "resistance", ohms);
    }
    sGENinstance* VSource(const char* name, const char* p, const char* n, Real volts) {
        return WithValue(Element(DEV_VSRC, name, {p, n}), DEV_VSRC, "dc", volts);
    }
    // Positive current runs from p through the source to n: 2 mA from "0" to "x" with 500 ohms
    // from x to ground puts x at +1 V.
    sGENinstance* ISource(const char* name, const char* p, const char* n, Real amps) {
        return WithValue(Element(DEV_ISRC, name, {p, n}), DEV_ISRC, "dc", amps);
    }
    sTDinstance* Diode(const char* name, const char* a, const char* k) {
        // The cast holds because SetUp put a family built on sTDinstance in this slot.
        return static_cast<sTDinstance*>(Element(kDiodeType, name, {a, k}));
    }

    // Setup and temperature; fails the test on a fatal error.
    void Build() {
        EXPECT_EQ("", FatalText([&] {
                      CKTsetup(ckt);
                      CKTtemp(ckt);
                  }));
    }

    int Solve(long mode, int maxIter = 100) {
        ckt->CKTmode = mode;
        // Cleared so that Iterations counts this solve alone. CKTrhsOld is not cleared: a second
        // Solve starts from what the last one left there.
        ckt->CKTstat->STATnumIter = 0;
        return NIiter(ckt, maxIter);
    }

    // The newest solution.
    Real V(const char* name) { return ckt->CKTrhs[Eq(name)]; }
    int Iterations() const { return ckt->CKTstat->STATnumIter; }

    sCKTcircuit* ckt = nullptr;

    // The test diode's family, whose functions a test may replace before Build.
    sDeviceInfo& TestDiodeFamily() { return diode_; }

private:
    sDeviceInfo* saved_ = nullptr;
    sDeviceInfo diode_{};
};

}  // namespace nitest
