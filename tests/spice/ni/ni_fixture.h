// Circuits built in memory for the Newton-iteration and load tests, and a small test device:
// an exponential diode that stamps through the per-thread cache like every threaded family.
#pragma once

#include "spice/precision.h"

#include "spice/ckt/cktdefs.h"
#include "spice/ckt/cktextern.h"
#include "spice/dev/mt/mtstate.h"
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

// A name as the parser hands it over: a heap copy the step's trash list owns.
inline char* Name(const char* s) { return static_cast<char*>(AddTrash(strdup(s))); }

// Runs fn with the unwind target armed; the fatal-error text, or "" when fn returned.
inline std::string FatalText(const std::function<void()>& fn) {
    ArmJmpBuf();
    try {
        fn();
    } catch (const SpiceUnwind&) {
        ClearJmpBuf();
        return SpiceErrMessage;
    }
    ClearJmpBuf();
    return "";
}

// The run's log, into a temporary file for the life of the object.
class LogCapture {
public:
    LogCapture() : saved_(cp_out), file_(std::tmpfile()) { cp_out = file_; }
    ~LogCapture() {
        cp_out = saved_;
        std::fclose(file_);
    }
    std::string Text() {
        std::fflush(file_);
        std::string s;
        std::rewind(file_);
        for (int c; (c = std::fgetc(file_)) != EOF;) s += char(c);
        return s;
    }

private:
    FILE* saved_;
    FILE* file_;
};

// ---- Test diode: i = Is (exp(v/Vt) - 1) from terminal 1 to terminal 2 ----------------------

struct sTDinstance : sGENinstance {
    Real* pp;
    Real* nn;
    Real* pn;
    Real* np;
    Real vd, id, gd;  // linearisation point of the last load
};

constexpr Real kTDis = 1e-14;  // A
constexpr Real kTDvt = 0.025;  // V

// When set, the convergence test objects at every iteration.
inline bool& TDalwaysObject() {
    static bool value = false;
    return value;
}

inline sDeviceInfo MakeTestDiode() {
    sDeviceInfo d{};
    d.terminals = 2;
    d.instanceSize = int(sizeof(sTDinstance));
    d.modelSize = int(sizeof(sGENmodel));
    d.nonlinear = [](sGENmodel*) { return true; };
    d.param = [](int, uIFvalue*, sGENinstance*) { return int(E_BADPARM); };
    d.mParam = [](int, uIFvalue*, sGENmodel*) { return int(E_BADPARM); };
    d.setup = [](MatrixFrame* matrix, sGENmodel* models, sCKTcircuit*, int*) {
        for (sGENmodel* m = models; m; m = m->GENnextModel)
            for (sGENinstance* g = m->GENinstances; g; g = g->GENnextInstance) {
                auto* i = static_cast<sTDinstance*>(g);
                const int p = i->GENnode[0], n = i->GENnode[1];
                i->pp = spGetElement(matrix, p, p);
                i->nn = spGetElement(matrix, n, n);
                i->pn = spGetElement(matrix, p, n);
                i->np = spGetElement(matrix, n, p);
            }
    };
    d.load = [](sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
        QZforSlotInstances<sTDinstance>(models, ts, QZstride(NloadThreads), [&](sTDinstance* i) {
            const int p = i->GENnode[0], n = i->GENnode[1];
            i->vd = ckt->CKTrhsOld[p] - ckt->CKTrhsOld[n];
            const Real e = std::exp(i->vd / kTDvt);
            i->id = kTDis * (e - 1.0);
            i->gd = kTDis / kTDvt * e;
            QZmakeRoom(ts, 3);
            QZstampConductance(ts, i->pp, i->nn, i->pn, i->np, i->gd);
            QZstampCurrent(ts, ckt->CKTrhs, p, n, i->id - i->gd * i->vd);
        });
    };
    d.convTest = [](sGENmodel* models, sCKTcircuit* ckt, sQZthreadState*) {
        for (sGENmodel* m = models; m; m = m->GENnextModel)
            for (sGENinstance* g = m->GENinstances; g; g = g->GENnextInstance) {
                auto* i = static_cast<sTDinstance*>(g);
                const Real v = ckt->CKTrhs[i->GENnode[0]] - ckt->CKTrhs[i->GENnode[1]];
                const Real predicted = i->id + i->gd * (v - i->vd);
                const Real exact = kTDis * (std::exp(v / kTDvt) - 1.0);
                const Real tol = ckt->CKTreltol * std::max(std::fabs(predicted),
                                                           std::fabs(exact)) +
                                 ckt->CKTabstol;
                if (TDalwaysObject() || !(std::fabs(predicted - exact) <= tol)) {
                    ckt->CKTnoncon = 1;
                    ckt->CKTtroubleElt = g;
                    return;
                }
            }
    };
    d.destroy = [](sGENmodel** models) {
        for (sGENmodel* m = *models; m;) {
            sGENmodel* nextModel = m->GENnextModel;
            for (sGENinstance* i = m->GENinstances; i;) {
                sGENinstance* next = i->GENnextInstance;
                std::free(i->GENnodeName[0]);
                std::free(i->GENnodeName[1]);
                std::free(i);
                i = next;
            }
            std::free(m);
            m = nextModel;
        }
        *models = nullptr;
    };
    d.temp = [](sGENmodel*, sCKTcircuit*) {};
    d.trunc = [](sGENmodel*, sCKTcircuit*, sQZthreadState*) {};
    d.findBr = [](sCKTcircuit*, sGENmodel*, const char*) { return 0; };
    d.acLoad = [](sGENmodel*, sCKTcircuit*) {};
    d.accept = [](sCKTcircuit*, sGENmodel*) {};
    d.getic = [](sGENmodel*, sCKTcircuit*) {};
    d.noise = [](int, sGENmodel*, sCKTcircuit*, sNdata*, Real*) { return 0; };
    d.energy = [](sCKTcircuit*, sGENinstance*) { return Real(0.0); };
    return d;
}

// ---- Circuit fixture -----------------------------------------------------------------------

class NiCircuit : public ::testing::Test {
protected:
    // The test diode takes the place of the diode family (a threaded family) for the test.
    static constexpr int kDiodeType = DEV_DIO;

    void SetUp() override {
        CKTsetupCalled = false;
        GoundNodeUsed = false;
        DoTopologyChecking = 0;
        StepState = 0;
        FreeTrash();
        ckt = CKTinit();
        saved_ = DEVices[kDiodeType];
        diode_ = MakeTestDiode();
        DEVices[kDiodeType] = &diode_;
        TDalwaysObject() = false;
        sCKTnode* ground = nullptr;
        CKTground(ckt, &ground, Name("0"));
        ckt->CKTtemp = ckt->CKTnomTemp = 300.15;
        ckt->CKTreltol = 1e-3;
        ckt->CKTvoltTol = 1e-6;
        ckt->CKTabstol = 1e-12;
        ckt->CKTpivotRelTol = 1e-3;
        ckt->CKTpivotAbsTol = 1e-13;
        ckt->CKTintegrateMethod = 1;
    }
    void TearDown() override {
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
        MaxFillins = 2147483647;
        TDalwaysObject() = false;
    }

    // The node of that name, made on first use; "0" is ground.
    sCKTnode* Node(const char* name) {
        for (sCKTnode* n = ckt->CKTnodes; n; n = n->next)
            if (n->name && std::strcmp(n->name, name) == 0) return n;
        return CKTnewNode(ckt, Name(name));
    }
    int Eq(const char* name) { return Node(name)->number; }

    sGENinstance* Element(int type, const char* name, std::initializer_list<const char*> nodes) {
        sGENmodel* m = ckt->CKThead[type];
        if (!m) m = CKTmodCrt(ckt, type, Name("default"));
        sGENinstance* inst = CKTcrtElt(ckt, m, Name(name));
        int k = 1;
        for (const char* n : nodes) CKTbindNode(inst, k++, Node(n), strdup(n));
        return inst;
    }
    sGENinstance* WithValue(sGENinstance* inst, int type, const char* keyword, Real value) {
        const sDeviceInfo* d = DEVices[type];
        for (int i = 0; i < d->numInstanceParms; i++)
            if (std::strcmp(d->instanceParms[i].keyword, keyword) == 0) {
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
    sGENinstance* ISource(const char* name, const char* p, const char* n, Real amps) {
        return WithValue(Element(DEV_ISRC, name, {p, n}), DEV_ISRC, "dc", amps);
    }
    sTDinstance* Diode(const char* name, const char* a, const char* k) {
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
        ckt->CKTstat->STATnumIter = 0;
        return NIiter(ckt, maxIter);
    }

    // The newest solution.
    Real V(const char* name) { return ckt->CKTrhs[Eq(name)]; }
    int Iterations() const { return ckt->CKTstat->STATnumIter; }

    sCKTcircuit* ckt = nullptr;

private:
    sDeviceInfo* saved_ = nullptr;
    sDeviceInfo diode_{};
};

}  // namespace nitest
