// Charge-expression capacitor load and truncation.
//
// The charge Q(x, ...) is integrated like a capacitor's with the incremental capacitance of
// the present evaluation; the companion model is the conductance G and the current
// I - x G across the terminals. Outside a transient the device is open.
#include "spice/precision.h"

#include "spice/ckt/cktextern.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/devlimit.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/dev/nlc/nlcdefs.h"
#include "spice/inp/inpptree.h"
#include "spice/inp/pttreesetup.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/spice/profiling.h"

#include <cmath>
#include <vector>

namespace SPICE_NS {

namespace {

// Scratch of one evaluation: values and derivatives of the variables, on the stack for the
// usual handful, so that the threaded load does not allocate.
class Scratch {
public:
    explicit Scratch(int n) {
        const size_t need = size_t(n > 0 ? n : 1);
        if (need <= kLocal) {
            vals_ = local_;
            derivs_ = local_ + kLocal;
        } else {
            // Larger expressions share one buffer of the thread, kept between evaluations
            // (no two evaluations of a thread overlap).
            thread_local std::vector<Real> heap;
            if (heap.size() < 2 * need) heap.resize(2 * need);
            vals_ = heap.data();
            derivs_ = heap.data() + need;
        }
        for (size_t i = 0; i < need; ++i) vals_[i] = derivs_[i] = 0.0;
    }
    Real* vals() { return vals_; }
    Real* derivs() { return derivs_; }

private:
    static constexpr size_t kLocal = 16;
    Real local_[2 * kLocal];
    Real* vals_;
    Real* derivs_;
};

// dQ/dx together with the direct dependence on the terminal voltages.
Real SmallSignalCapacitance(const sNLCinstance* c, const Real* d) {
    Real cap = c->NLCxIndex >= 0 ? d[c->NLCxIndex] : Real(0.0);
    const bool pos = c->NLCposIndex >= 0, neg = c->NLCnegIndex >= 0;
    if (pos && !neg) cap += d[c->NLCposIndex];
    if (neg && !pos) cap -= d[c->NLCnegIndex];
    if (pos && neg) cap += 0.5 * (d[c->NLCposIndex] - d[c->NLCnegIndex]);
    return cap;
}

void LoadOne(sCKTcircuit* ckt, sNLCinstance* c, sQZthreadState* ts) {
    const long mode = ckt->CKTmode;
    Real* s0 = ckt->CKTstates[0];
    Real* s1 = ckt->CKTstates[1];
    const int s = c->GENstate;
    const int p = c->posNode(), n = c->negNode();
    // At the uic start (the transient operating point at init-junction) x is the initial
    // condition.
    const bool uicStart = CKTuicStart(mode);
    const bool uicOp = (mode & MODEUIC) && ((mode & MODETRANOP) || uicStart);

    Real x;
    if (mode & INITSMSIG) {
        x = s0[s + NLCvolt];
    } else if (mode & INITTRAN) {
        x = s1[s + NLCvolt];
    } else if (uicOp && ((mode & INITJCT) || uicStart)) {
        x = c->NLCinitCond;
    } else if (mode & INITJCT) {
        x = 0.0;
    } else if (mode & INITPRED) {
        s0[s + NLCvolt] = s1[s + NLCvolt];
        x = DEVpred(ckt, s + NLCvolt);
    } else {
        x = ckt->CKTrhsOld[p] - ckt->CKTrhsOld[n];
    }

    Real G = 0.0, I = 0.0;
    if ((mode & (MODETRAN | MODEAC | INITSMSIG)) || uicOp) {
        sINPparseTree* tree = c->NLCtree;
        Scratch scratch(tree->numVars);
        NLCvariableValues(ckt, c, x, scratch.vals());
        PTevalShared(tree, scratch.vals());
        s0[s + NLCcharge] = IFevalWithDerivs(tree, scratch.vals(), scratch.derivs());
        c->NLCcap = SmallSignalCapacitance(c, scratch.derivs());
        // The integration belongs to the transient: in the small-signal operating point the
        // evaluation only supplies the capacitance.
        if (!uicOp && (mode & MODETRAN)) {
            if (mode & INITTRAN) s1[s + NLCcharge] = s0[s + NLCcharge];
            NIintegrate(ckt, &G, c->NLCcap, s + NLCcharge);
            I = s0[s + NLCccap];
            if (mode & INITTRAN) s1[s + NLCccap] = s0[s + NLCccap];
        }
    }

    s0[s + NLCvolt] = x;
    const Real companion = I - x * G;
    const Real m = c->NLCm;
    QZmakeRoom(ts, kNLCstampEntries);
    QZstampConductance(ts, c->NLCposPosPtr, c->NLCnegNegPtr, c->NLCposNegPtr, c->NLCnegPosPtr,
                       G * m);
    QZstampCurrent(ts, ckt->CKTrhs, p, n, companion * m);
    c->NLCg = G;
    c->NLCi = companion;
}

}  // namespace

void NLCvariableValues(sCKTcircuit* ckt, const sNLCinstance* c, Real x, Real* vals) {
    const sINPparseTree* tree = c->NLCtree;
    const sPTspecials specials{ckt->CKTtime, ckt->CKTtemp - 273.15, x, true};
    const int bad = PTgatherValues(ckt, tree, ckt->CKTrhsOld, specials, vals);
    if (bad < 0) return;
    if (tree->varTypes[bad] == PT_VAR_SPECIAL) {
        const void* ref = tree->vars[bad].ref;
        SpiceFatal("%s: Unknown quantity in non-linear capacitor: %s", Cap(c->GENname),
                   ref ? static_cast<const char*>(ref) : "");
    } else {
        SpiceInternalError(Build::ErrorNumber(36, 103));
    }
}

void NLCload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    QZloadSlotInstances<sNLCinstance>(models, ckt->CKTmeasureLoad, ts, QZstride(NloadThreads), [&](sNLCinstance* c) {
        if (c->NLCm != 0.0) LoadOne(ckt, c, ts);
    });
}

void NLCtrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    QZforSlotInstances<sNLCinstance>(models, ts, QZstride(NtruncThreads), [&](sNLCinstance* c) {
        if (c->NLCm == 0.0) return;
        CKTterr(c->GENstate + NLCcharge, ckt, &ts->stepLimit);
        sINPparseTree* tree = c->NLCtree;
        if (!tree || !tree->timeDeriv) return;
        // A charge that moves with time by itself (not through the solution) limits the step
        // to the time it takes to change by a fraction of its own size.
        Scratch scratch(tree->numVars);
        Real* vals = scratch.vals();
        const Real x = ckt->CKTrhsOld[c->posNode()] - ckt->CKTrhsOld[c->negNode()];
        for (int i = 0; i < tree->numVars; ++i) {
            if (tree->varTypes[i] != PT_VAR_SPECIAL) continue;
            const void* ref = tree->vars[i].ref;
            if (ref == SpecSigList[0])
                vals[i] = ckt->CKTtime;
            else if (ref == SpecSigList[1])
                vals[i] = ckt->CKTtemp - 273.15;
            else if (ref == SpecSigList[2])
                vals[i] = x;
        }
        PTevalShared(tree, vals);
        Real dQdt = 0.0;
        const Real Q = IFevalWithTimeDerivs(tree, vals, &dQdt, nullptr);
        if (dQdt == 0.0) return;
        const Real dt =
            20.0 * ckt->CKTreltol * (std::fabs(Q) + ckt->CKTchgtol) / std::fabs(dQdt);
        if (dt > 10.0 * ckt->CKTdelmin && dt < ts->stepLimit) ts->stepLimit = dt;
    });
}

}  // namespace SPICE_NS
