// The convergence test and the accept-step carry both BSIM families share.
#include "spice/precision.h"

#include "spice/dev/bsim1/b1defs.h"
#include "spice/dev/devsup/devcarry.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/shared/run/threadcounts.h"

#include <algorithm>
#include <cmath>

namespace SPICE_NS {

void B1convTest(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    const int n = QZstride(NconvThreads);
    const Real rel = ckt->CKTreltol, abs = ckt->CKTabstol;
    const Real* x = ckt->CKTrhs;
    const Real* s0 = ckt->CKTstates[0];
    const int own = ts->index % n;
    for (auto* m = static_cast<sBSIMmodel*>(models); m;
         m = static_cast<sBSIMmodel*>(m->GENnextModel)) {
        const Real type = m->type;
        // This thread's instances: those whose place in the model's list is its index modulo
        // n, counted without a division for each.
        int slot = 0;
        for (auto* gi = m->GENinstances; gi; gi = gi->GENnextInstance) {
            const bool mine = slot == own;
            if (++slot == n) slot = 0;
            if (!mine) continue;
            if (ckt->CKTnoncon != 0) return;
            auto* h = static_cast<sBSIMinstance*>(gi);
            const int st = h->GENstate, sp = h->sNodePrime;
            const Real vbs = type * (x[h->bNode()] - x[sp]);
            const Real vgs = type * (x[h->gNode()] - x[sp]);
            const Real vds = type * (x[h->dNodePrime] - x[sp]);
            const Real vbd = vbs - vds, vgd = vgs - vds;
            const Real vgdo = s0[st + B1vgs] - s0[st + B1vds];
            const Real delvbs = vbs - s0[st + B1vbs];
            const Real delvbd = vbd - s0[st + B1vbd];
            const Real delvgs = vgs - s0[st + B1vgs];
            const Real delvds = vds - s0[st + B1vds];
            const Real delvgd = vgd - vgdo;
            const Real cd = s0[st + B1cd], cbs = s0[st + B1cbs], cbd = s0[st + B1cbd];
            const Real gm = s0[st + B1gm], gds = s0[st + B1gds], gmbs = s0[st + B1gmbs];
            const Real gbd = s0[st + B1gbd], gbs = s0[st + B1gbs];
            const Real cdhat = h->mode >= 0
                                   ? cd - gbd * delvbd + gmbs * delvbs + gm * delvgs + gds * delvds
                                   : cd - (gbd - gmbs) * delvbd - gm * delvgd + gds * delvds;
            const Real cbhat = cbs + cbd + gbd * delvbd + gbs * delvbs;
            if (h->off() && (ckt->CKTmode & INITFIX)) continue;
            const Real cb = cbs + cbd;
            if (std::fabs(cdhat - cd) >= rel * std::max(std::fabs(cdhat), std::fabs(cd)) + abs ||
                std::fabs(cbhat - cb) > rel * std::max(std::fabs(cbhat), std::fabs(cb)) + abs) {
                ckt->CKTnoncon = 1;
                ckt->CKTtroubleElt = h;
                return;
            }
        }
    }
}

// The accept-step carry (see DEVforEachCarried): the gate, bulk and drain charges and their
// currents move from the last load's voltages to the accepted solution by the capacitances
// that load stamped: the intrinsic ones in the real drain and source frame (the load keeps the
// drain row in either orientation), the overlaps and the bulk junctions.
void B1accept(sCKTcircuit* ckt, sGENmodel* models) {
    DEVforEachCarried<sBSIMinstance>(ckt, models, [](sBSIMinstance* h, const Real* x, Real* s0,
                                                     Real ag0) {
        const Real type = static_cast<const sBSIMmodel*>(h->GENmodPtr)->type;
        Real* s = s0 + h->GENstate;
        const int sp = h->sNodePrime;
        const Real vbs = type * (x[h->bNode()] - x[sp]), vgs = type * (x[h->gNode()] - x[sp]);
        const Real vds = type * (x[h->dNodePrime] - x[sp]);
        const Real dvbs = vbs - s[B1vbs], dvbd = (vbs - vds) - s[B1vbd];
        const Real dvgb = (vgs - vbs) - (s[B1vgs] - s[B1vbs]);
        const sBSIMgeometry& geo = h->geo;
        const Real GD = geo.GD, GS = geo.GS, GB = geo.GB;
        const Real capbd = s[B1capbd], capbs = s[B1capbs];
        const Real dqg = (s[B1cggb] + GD + GS + GB) * dvgb - (s[B1cgdb] - GD) * dvbd -
                         (s[B1cgsb] - GS) * dvbs;
        const Real dqb = (s[B1cbgb] - GB) * dvgb - (s[B1cbdb] - capbd) * dvbd -
                         (s[B1cbsb] - capbs) * dvbs;
        const Real dqd = (s[B1cdgb] - GD) * dvgb - (s[B1cddb] + capbd + GD) * dvbd -
                         s[B1cdsb] * dvbs;
        DEVcarryCharge(s + B1qg, dqg, ag0);
        DEVcarryCharge(s + B1qb, dqb, ag0);
        DEVcarryCharge(s + B1qd, dqd, ag0);
    });
}

static_assert(B1cqg == B1qg + 1 && B1cqb == B1qb + 1 && B1cqd == B1qd + 1,
              "each charge's current follows it");

}  // namespace SPICE_NS
