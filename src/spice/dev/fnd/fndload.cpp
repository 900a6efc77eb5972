// Fowler-Nordheim diode load (threaded), truncation, AC load and noise.
#include "spice/precision.h"

#include "spice/ckt/cktextern.h"
#include "spice/ckt/noisean.h"
#include "spice/dev/fnd/fnddefs.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/shared/run/threadcounts.h"

#include <cmath>
#include <string>

namespace SPICE_NS {

namespace {

constexpr int kFNDstampEntries = 6;

// Linearises the diode at the last iterate and stamps a conductance plus a current source. Of n
// equal elements in series each sees vd / n and all carry one current, so conductances are divided
// by n and currents are not. FNDtemp must have set FNDkFN and FNDcox first.
void LoadOne(sCKTcircuit* ckt, const sFNDmodel* m, sFNDinstance* d, sQZthreadState* ts) {
    QZmakeRoom(ts, kFNDstampEntries);
    const long mode = ckt->CKTmode;
    const int p = d->posNode(), q = d->negNode();
    Real* s0 = ckt->CKTstates[0];
    Real* s1 = ckt->CKTstates[1];
    const int st = d->GENstate;
    const Real n = d->FNDn;
    Real vd;
    if (((mode & MODEDC) && (mode & INITJCT)) || ((mode & MODEUIC) && (mode & INITTRAN)))
        vd = d->FNDic;
    else
        vd = ckt->CKTrhsOld[p] - ckt->CKTrhsOld[q];
    const Real v = vd / n;
    Real g;
    const Real I = FNDtunnelCurrent(m, d, v, &g);
    const Real ieq = I - v * g, geq = g / n;
    QZstampConductance(ts, d->FNDposPosPtr, d->FNDnegNegPtr, d->FNDposNegPtr, d->FNDnegPosPtr,
                       geq);
    QZstampCurrent(ts, ckt->CKTrhs, p, q, ieq);
    // FNDiFN and FNDgFN stay free of charge terms for the noise and AC passes; FNDiLin and FNDgLin
    // gain them below, so the reported current includes the charging current.
    d->FNDiFN = I;
    d->FNDgFN = g;
    d->FNDiLin = ieq;
    d->FNDgLin = geq;

    if (mode & (MODETRAN | MODEAC)) {
        if (mode & INITPRED) {
            s0[st + FNDcharge] = s1[st + FNDcharge];
        } else {
            s0[st + FNDcharge] = v * d->FNDcox;
            // The first transient point has no history, so the old charge is set equal to the new
            // one and no false charging current arises.
            if (mode & INITTRAN) s1[st + FNDcharge] = s0[st + FNDcharge];
        }
        Real gc, ic;
        NIintegrate(ckt, &gc, &ic, d->FNDcox, st + FNDcharge);
        gc /= n;
        if (mode & INITTRAN) s1[st + FNDchargeCurrent] = s0[st + FNDchargeCurrent];
        QZstampConductance(ts, d->FNDposPosPtr, d->FNDnegNegPtr, d->FNDposNegPtr,
                           d->FNDnegPosPtr, gc);
        QZstampCurrent(ts, ckt->CKTrhs, p, q, ic);
        d->FNDiLin += ic;
        d->FNDgLin += gc;
    } else if (mode & MODETRANOP) {
        s0[st + FNDcharge] = v * d->FNDcox;
    }
}

void AddName(sNdata* data, const char* instance, const char* suffix) {
    const std::string text = std::string(instance ? instance : "") + suffix;
    NOISEaddSourceName(data, IFnewUid(nullptr, text.c_str(), 32, nullptr));
}

}  // namespace

Real FNDtunnelCurrent(const sFNDmodel* m, const sFNDinstance* d, Real v, Real* g) {
    if (v > 0.0) {
        const Real K = d->FNDkFN * m->FNDjf, B = m->FNDef * m->FNDtox;
        const Real e = std::exp(-B / v);
        *g = (B / v + 2.0) * e * v * K;
        return K * v * v * e;
    }
    // K and v are both negative here, so the exponent still decays and the slope stays positive.
    if (v < 0.0) {
        const Real K = -d->FNDkFN * m->FNDjr, B = m->FNDer * m->FNDtox;
        const Real e = std::exp(B / v);
        *g = K * v * e * (2.0 - B / v);
        return K * v * v * e;
    }
    *g = 0.0;
    // Zero needs its own branch because B / v would divide by zero; current and slope tend to zero
    // from both sides.
    return 0.0;
}

void FNDload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    QZloadSlotInstances<sFNDinstance>(models, ckt->CKTmeasureLoad, ts, QZstride(NloadThreads), [&](sFNDinstance* d) {
        // FNDsetup obtains no matrix elements for m == 0, so stamping such an instance would use
        // unset pointers.
        if (d->FNDm == 0.0) return;
        LoadOne(ckt, static_cast<const sFNDmodel*>(d->GENmodPtr), d, ts);
    });
}

void FNDtrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    QZforSlotInstances<sFNDinstance>(models, ts, QZstride(NtruncThreads), [&](sFNDinstance* d) {
        if (d->FNDm == 0.0) return;
        CKTterr(d->GENstate + FNDcharge, ckt, &ts->stepLimit);
    });
}

// Adds g + j omega C between the nodes, index 0 being the real part and 1 the imaginary. The
// conductance is the one left by the last FNDload, so a load at the operating point must come
// first.
void FNDacLoad(sGENmodel* models, sCKTcircuit* ckt) {
    const Real omega = ckt->CKTomega;
    DEVforEach<sFNDinstance>(models, [&](sFNDinstance* d) {
        if (d->FNDm == 0.0) return;
        const Real g = d->FNDgFN / d->FNDn, b = omega * d->FNDcox / d->FNDn;
        d->FNDposPosPtr[0] += g;
        d->FNDposPosPtr[1] += b;
        d->FNDnegNegPtr[0] += g;
        d->FNDnegNegPtr[1] += b;
        d->FNDposNegPtr[0] -= g;
        d->FNDposNegPtr[1] -= b;
        d->FNDnegPosPtr[0] -= g;
        d->FNDnegPosPtr[1] -= b;
    });
}

int FNDnoise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* totalDensity) {
    DEVforEach<sFNDinstance>(models, [&](sFNDinstance* d) {
        // A switched-off instance has no matrix elements and no noise.
        if (d->FNDm == 0.0) return;
        // Mode 1 registers two names per instance and mode 2 writes two values, so the counts and
        // the instance order must stay matched.
        if (mode == 1) {
            AddName(data, d->GENname, ".sid");
            AddName(data, d->GENname, "");
            return;
        }
        if (mode != 2) return;
        const Real s = NevalShotNoise(ckt, d->posNode(), d->negNode(), d->FNDiFN) / d->FNDn;
        *totalDensity += s;
        NOISEaddOutput(data, std::sqrt(s));
        NOISEaddOutput(data, std::sqrt(s));
    });
    return 0;
}

}  // namespace SPICE_NS
