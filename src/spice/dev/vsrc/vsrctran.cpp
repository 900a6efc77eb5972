// Voltage-source truncation, acceptance, convergence test and trigger.
#include "spice/precision.h"

#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/dev/vsrc/vsrcdefs.h"
#include "spice/inp/inpptree.h"
#include "spice/inp/pttreesetup.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/spice/profiling.h"

#include <vector>

namespace SPICE_NS {

// Variables of the trigger: node voltages and branch currents from the present solution,
// device currents through their functions, "time" (0 in the pseudo-transient) and "temp"
// in Celsius.
Real VSRCtriggerValue(sCKTcircuit* ckt, sVSRCinstance* v) {
    sINPparseTree* tree = v->VSRCtrigger;
    if (!tree || !tree->tree) return 0.0;
    // The thread's buffer: the trigger is evaluated on the simulation thread, and nothing
    // between the gathering and the evaluation asks for it again.
    Real* vals = PTthreadValues(tree->numVars);
    const sPTspecials specials{ckt->CKTinPseudoTran ? Real(0.0) : ckt->CKTtime,
                               ckt->CKTtemp - 273.15, 0.0, false};
    const int bad = PTgatherValues(ckt, tree, ckt->CKTrhsOld, specials, vals);
    if (bad >= 0) {
        if (tree->varTypes[bad] == PT_VAR_SPECIAL)
            SpiceError("%s: Unknown quantity in expression: %s", Cap(v->GENname),
                       static_cast<const char*>(tree->vars[bad].ref));
        else
            SpiceInternalError(Build::ErrorNumber(38, 104));
        return 0.0;
    }
    PTevalShared(tree, vals);
    return PTeval(tree->tree, vals);
}

void VSRCtrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    if (ckt->CKTinPseudoTran) return;
    QZforSlotInstances<sVSRCinstance>(models, ts, QZstride(NtruncThreads), [&](sVSRCinstance* v) {
        if (v->VSRCrser != 0.0 && v->VSRCcpar != 0.0)
            CKTterr(v->GENstate + VSRCqcap, ckt, &ts->stepLimit);
        if (v->VSRCfunctionOrder > 0)
            SRCwaveStepLimit(ckt, v->wave(), VSRCwaveTime(ckt, v), &ts->stepLimit);
    });
}

void VSRCaccept(sCKTcircuit* ckt, sGENmodel* models) {
    if ((ckt->CKTmode & MODESTARTUP) && StartUpRampTime > ckt->CKTtime)
        CKTsetBreak(ckt, StartUpRampTime);
    const bool transient = ckt->CKTmode & (MODETRAN | MODETRANOP);
    DEVforEach<sVSRCinstance>(models, [&](sVSRCinstance* v) {
        if (transient && ckt->CKTbreak && !(v->VSRCflags & VSRC_NOBRKPNTS))
            SRCwaveBreakpoints(ckt, v->wave(), ckt->CKTtime);
        if (v->VSRCtrigger) {
            if (v->VSRCtriggered && !v->VSRCtriggeredAtAccept)
                v->VSRCtriggerTime = ckt->CKTtime;
            v->VSRCtriggeredAtAccept = v->VSRCtriggered;
        }
    });
}

// A triggered PWL restarts at a time the step control cannot foresee: a step that crosses
// the trigger edge, or that is long against the PWL's own times, is refused.
void VSRCconvTest(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    if (!(ckt->CKTmode & MODETRAN) || ckt->CKTinPseudoTran) return;
    const int n = QZstride(NconvThreads);
    for (sGENmodel* m = models; m; m = m->GENnextModel) {
        int pos = 0;
        for (sGENinstance* gi = m->GENinstances; gi; gi = gi->GENnextInstance, pos++) {
            if (ckt->CKTnoncon != 0) return;
            if (pos % n != ts->index % n) continue;
            auto* v = static_cast<sVSRCinstance*>(gi);
            if (!v->VSRCtrigger || v->VSRCfunctionType != SRC_PWL || v->VSRCfunctionOrder < 4)
                continue;
            const Real h = ckt->CKTdelta;
            const Real* c = v->VSRCcoeffs;
            const Real second = c[2];
            const Real last = c[(v->VSRCfunctionOrder / 2 - 1) * 2];
            const bool now = ckt->CKTstates[0][v->GENstate + VSRCtrigState] > 0.5;
            const bool before = ckt->CKTstates[1][v->GENstate + VSRCtrigState] > 0.5;
            const bool edge = now != before && h > 0.05 * second;
            const bool playing = v->VSRCtriggered &&
                                 ckt->CKTtime - v->VSRCtriggerTime < last && h > 0.05 * last;
            if (edge || playing) {
                ckt->CKTnoncon = 1;
                ckt->CKTtroubleElt = v;
                return;
            }
        }
    }
}

}  // namespace SPICE_NS
