// Circuits for the operating-point tests: the Newton-iteration fixture with the options an
// operating point reads, and a conductance that can drop out for a number of loads (to make
// the matrix singular at a chosen moment).
#pragma once

#include "../ni/ni_fixture.h"

#include "spice/ckt/cktop.h"
#include "spice/ckt/cktpt.h"
#include "spice/ckt/tskdefs.h"
#include "spice/dev/devsup/devshunt.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace optest {

using namespace nitest;
using namespace SPICE_NS;

// ---- Flaky conductance: 1 mS between its terminals, except while FlakyDropLoads() > 0 and
// the sources are partly on (a source-stepping ramp): then it stamps nothing and counts down.

struct sFlakyInstance : sGENinstance {
    Real* pp;
    Real* nn;
    Real* pn;
    Real* np;
};

inline int& FlakyDropLoads() {
    static int n = 0;
    return n;
}

// When positive, the flaky conductance objects to convergence while the circuit's gmin is
// below it: a device that settles only with some extra gmin.
inline Real& FlakyGminFloor() {
    static Real floor = 0.0;
    return floor;
}

// (CKTsrcFact, CKTgmin) at every load of the flaky conductance.
inline std::vector<std::pair<Real, Real>>& FlakyLoads() {
    static std::vector<std::pair<Real, Real>> seen;
    return seen;
}

inline sDeviceInfo MakeFlaky() {
    sDeviceInfo d = MakeTestDiode();
    d.instanceSize = int(sizeof(sFlakyInstance));
    d.nonlinear = [](sGENmodel*) { return FlakyGminFloor() > 0.0; };
    d.setup = circuittest::SetupTwoTerminal<sFlakyInstance>;
    d.load = [](sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
        if (ts->index != 0) return;
        FlakyLoads().push_back({ckt->CKTsrcFact, ckt->CKTgmin});
        if (ckt->CKTsrcFact > 0.0 && ckt->CKTsrcFact < 1.0 && FlakyDropLoads() > 0) {
            FlakyDropLoads()--;
            return;
        }
        for (sGENmodel* m = models; m; m = m->GENnextModel)
            for (sGENinstance* g = m->GENinstances; g; g = g->GENnextInstance) {
                auto* i = static_cast<sFlakyInstance*>(g);
                QZmakeRoom(ts, 2);
                QZstampConductance(ts, i->pp, i->nn, i->pn, i->np, 1e-3);
            }
    };
    d.convTest = [](sGENmodel* models, sCKTcircuit* ckt, sQZthreadState*) {
        if (FlakyGminFloor() > 0.0 && ckt->CKTgmin < FlakyGminFloor()) {
            ckt->CKTnoncon = 1;
            ckt->CKTtroubleElt = models->GENinstances;
        }
    };
    return d;
}

class OpCircuit : public NiCircuit {
protected:
    static constexpr int kFlakyType = DEV_VBIC;

    void SetUp() override {
        NiCircuit::SetUp();
        savedFlaky_ = DEVices[kFlakyType];
        flaky_ = MakeFlaky();
        DEVices[kFlakyType] = &flaky_;
        FlakyDropLoads() = 0;
        FlakyGminFloor() = 0.0;
        FlakyLoads().clear();
        ckt->CKTgmin = 1e-12;
        ckt->CKTdcMaxIter = 50;
        ckt->CKTtranMaxIter = 10;
        ckt->CKTnumGminSteps = 10;
        ckt->CKTnumSrcSteps = 33;
        ckt->CKTminDeltaGmin = 1e-3;
        ckt->CKTptranTau = 0.1;
        ckt->CKTmaxOrder = 2;
        ckt->CKTtrtol = 7.0;
        ckt->CKTchgtol = 1e-14;
        ckt->CKTsrcFact = 1.0;
        ScaleGainWithSource = 1;
    }
    void TearDown() override {
        NiCircuit::TearDown();
        DEVices[kFlakyType] = savedFlaky_;
        FlakyDropLoads() = 0;
        FlakyGminFloor() = 0.0;
        ScaleGainWithSource = 1;
        GainStepFactor = Vernier = 1.0;
        DiagGmin = 0.0;
        DebugDotOpPlot = nullptr;
        SpiceIsEscapable = 0;
    }

    sGENinstance* Flaky(const char* name, const char* a, const char* b) {
        return Element(kFlakyType, name, {a, b});
    }

    void SetNodeset(const char* node, Real volts) {
        uIFvalue v;
        v.rValue = volts;
        CKTsetNodPm(ckt, Node(node), 1, &v);
    }

    // The operating point as the .op analysis asks for it.
    int Op() {
        ckt->CKTstat->STATnumIter = 0;
        return CKTop(ckt, MODEDCOP | INITJCT, MODEDCOP | INITFLOAT, ckt->CKTdcMaxIter);
    }

    // The solution the strategies leave behind.
    Real Sol(const char* name) { return ckt->CKTrhsOld[Eq(name)]; }

private:
    sDeviceInfo* savedFlaky_ = nullptr;
    sDeviceInfo flaky_{};
};

// Position of text in log, npos when missing; searching from `from`.
inline size_t Find(const std::string& log, const char* text, size_t from = 0) {
    return log.find(text, from);
}

}  // namespace optest
