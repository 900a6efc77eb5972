// The BSIM-SOI family's voltage-step limiter, the clearing of "off", truncation, initial
// conditions from node values and the terminal voltage functions.
#include "spice/precision.h"

#include "spice/dev/bsimsoi/bsimsoidefs.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/shared/run/threadcounts.h"

#include <cmath>

namespace SPICE_NS {

namespace {

const sB3SOIinstance* As(const sGENinstance* i) { return static_cast<const sB3SOIinstance*>(i); }

template <class Fn>
void ForEachInstance(sGENmodel* models, Fn fn) {
    for (sGENmodel* m = models; m; m = m->GENnextModel)
        for (sGENinstance* g = m->GENinstances; g; g = g->GENnextInstance)
            fn(static_cast<sB3SOImodel*>(m), static_cast<sB3SOIinstance*>(g));
}

}  // namespace

Real B3SOIlimit(Real vnew, Real vold, Real limit, int* check) {
    if (std::isnan(vnew) || std::isnan(vold)) {
        *check = 1;
        vnew = 0.0;
    }
    const Real dv = vnew - vold;
    if (std::fabs(dv) > limit) {
        vnew = dv > 0.0 ? vold + limit : vold - limit;
        *check = 1;
    }
    // An old value that is not a number has made vnew 0, and the step test fails on it.
    return vnew;
}

bool B3SOIclearOffDirective(sCKTcircuit* ckt) {
    bool any = false;
    ForEachInstance(ckt->CKThead[DEV_B3SOI], [&](sB3SOImodel*, sB3SOIinstance* h) {
        if (h->off) {
            h->off = 0;
            any = true;
        }
    });
    return any;
}

// The body, gate and drain charges bound the step; the substrate, thermal and mid-gate
// charges do not.
void B3SOItrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    QZforSlotInstances<sB3SOIinstance>(models, ts, QZstride(NtruncThreads), [&](sB3SOIinstance* h) {
        Real* step = &ts->stepLimit;
        CKTterr(h->GENstate + SOIqb, ckt, step);
        CKTterr(h->GENstate + SOIqg, ckt, step);
        CKTterr(h->GENstate + SOIqd, ckt, step);
    });
}

// The initial conditions the card left out, from the node values of .ic in the right-hand
// side; their given bits stay clear.
void B3SOIgetic(sGENmodel* models, sCKTcircuit* ckt) {
    const Real* x = ckt->CKTrhs;
    ForEachInstance(models, [x](sB3SOImodel*, sB3SOIinstance* h) {
        const Real vs = x[h->sNode()];
        if (!h->given(SOII_icVBS)) h->icVBS = x[h->bNode()] - vs;
        if (!h->given(SOII_icVDS)) h->icVDS = x[h->dNode()] - vs;
        if (!h->given(SOII_icVGS)) h->icVGS = x[h->gNode] - vs;
        if (!h->given(SOII_icVES)) h->icVES = x[h->eNode()] - vs;
        if (!h->given(SOII_icVPS)) h->icVPS = x[h->pNode()] - vs;
    });
}

// Fails when the drain or the body current predicted from the last linearisation disagrees
// with the last evaluation's.
void B3SOIconvTest(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    const int n = QZstride(NconvThreads);
    for (sGENmodel* gm = models; gm; gm = gm->GENnextModel) {
        const auto* m = static_cast<const sB3SOImodel*>(gm);
        int pos = 0;
        for (sGENinstance* g = gm->GENinstances; g; g = g->GENnextInstance, pos++) {
            if (pos % n != ts->index % n) continue;
            if (ckt->CKTnoncon) break;
            auto* h = static_cast<sB3SOIinstance*>(g);
            const Real* x = ckt->CKTrhsOld;
            const Real* s0 = ckt->CKTstates[0] + h->GENstate;
            const Real type = m->type, vsp = x[h->sNodePrime];
            const Real vbs = type * (x[h->bNode()] - vsp), vgs = type * (x[h->gNode] - vsp),
                       vds = type * (x[h->dNodePrime()] - vsp), vbd = vbs - vds;
            const Real delvbs = vbs - s0[SOIvbs], delvbd = vbd - s0[SOIvbd],
                       delvgs = vgs - s0[SOIvgs], delvds = vds - s0[SOIvds],
                       delvgd = (vgs - vds) - (s0[SOIvgs] - s0[SOIvds]);
            const Real cdhat = h->mode >= 0 ? h->cd - h->gjdb * delvbd + h->gmbs * delvbs +
                                                  h->gm * delvgs + h->gds * delvds
                                            : h->cd - (h->gjdb - h->gmbs) * delvbd -
                                                  h->gm * delvgd + h->gds * delvds;
            if (h->off && (ckt->CKTmode & INITFIX)) continue;
            const Real reltol = ckt->CKTreltol, abstol = ckt->CKTabstol;
            bool fail = std::fabs(cdhat - h->cd) >=
                        reltol * std::max(std::fabs(cdhat), std::fabs(h->cd)) + abstol;
            if (!fail) {
                const Real cbhat = h->cjs + h->cjd + h->gjdb * delvbd + h->gjsb * delvbs;
                const Real cb = h->cjs + h->cjd;
                fail = std::fabs(cbhat - cb) >
                       reltol * std::max(std::fabs(cbhat), std::fabs(cb)) + abstol;
            }
            if (fail) {
                ckt->CKTnoncon = 1;
                ckt->CKTtroubleElt = h;
                return;
            }
        }
    }
}

// The terminal currents of the last load, into the drain, gate, source and substrate, in the
// circuit's polarity (charge currents included in a transient).
Real B3SOI_id(sCKTcircuit*, sGENinstance* inst) { return As(inst)->m * As(inst)->termI[0]; }
Real B3SOI_ig(sCKTcircuit*, sGENinstance* inst) { return As(inst)->m * As(inst)->termI[1]; }
Real B3SOI_is(sCKTcircuit*, sGENinstance* inst) { return As(inst)->m * As(inst)->termI[2]; }
Real B3SOI_ib(sCKTcircuit*, sGENinstance* inst) { return As(inst)->m * As(inst)->termI[3]; }

Real B3SOI_vds(sCKTcircuit* ckt, sGENinstance* inst) {
    const Real* x = ckt->CKTrhsOld;
    return x[As(inst)->dNode()] - x[As(inst)->sNode()];
}
Real B3SOI_vgs(sCKTcircuit* ckt, sGENinstance* inst) {
    const Real* x = ckt->CKTrhsOld;
    return x[As(inst)->gNode] - x[As(inst)->sNode()];
}
Real B3SOI_vbs(sCKTcircuit* ckt, sGENinstance* inst) {
    const Real* x = ckt->CKTrhsOld;
    return x[As(inst)->bNode()] - x[As(inst)->sNode()];
}

}  // namespace SPICE_NS
