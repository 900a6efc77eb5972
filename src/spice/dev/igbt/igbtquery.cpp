// IGBT terminal currents, read back from its generated elements, its terminal voltages and
// destroy.
#include "spice/precision.h"

#include "spice/dev/igbt/igbtdefs.h"

#include "spice/dev/asrc/asrcdefs.h"
#include "spice/dev/cap/capdefs.h"
#include "spice/dev/devsup/devdestroy.h"
#include "spice/dev/nlc/nlcdefs.h"
#include "spice/dev/vdmos/vdmosdefs.h"

namespace SPICE_NS {

namespace {

const sIGBTinstance* As(const sGENinstance* i) { return static_cast<const sIGBTinstance*>(i); }

sIFcomplex Add(sIFcomplex a, sIFcomplex b) { return {a.real + b.real, a.imag + b.imag}; }
sIFcomplex Neg(sIFcomplex a) { return {-a.real, -a.imag}; }

}  // namespace

// An instance the expansion skipped has no generated elements and carries nothing.
Real IGBT_ic(sCKTcircuit* ckt, sGENinstance* i) {
    const sIGBTinstance* h = As(i);
    if (!h->rit || !h->cjbe2) return 0.0;
    return -ASRCcurrent(ckt, h->rit) - CAPcurrent(ckt, h->cjbe2);
}

Real IGBT_ig(sCKTcircuit* ckt, sGENinstance* i) {
    const sIGBTinstance* h = As(i);
    if (!h->m1 || !h->cdgmin || !h->cdg) return 0.0;
    return VDMOS1_ig(ckt, h->m1) + CAPcurrent(ckt, h->cdgmin) - NLCCurrent(ckt, h->cdg);
}

Real IGBT_ie(sCKTcircuit* ckt, sGENinstance* i) { return -IGBT_ig(ckt, i) - IGBT_ic(ckt, i); }

sIFcomplex IGBT_cplxIc(sCKTcircuit* ckt, sGENinstance* i) {
    const sIGBTinstance* h = As(i);
    if (!h->rit || !h->cjbe2) return {0.0, 0.0};
    return Neg(Add(ASRCcmplxCurrent(ckt, h->rit), CAPcplxCurrent(ckt, h->cjbe2)));
}

sIFcomplex IGBT_cplxIg(sCKTcircuit* ckt, sGENinstance* i) {
    const sIGBTinstance* h = As(i);
    if (!h->m1 || !h->cdgmin || !h->cdg) return {0.0, 0.0};
    return Add(Add(VDMOS1_cplxIg(ckt, h->m1), CAPcplxCurrent(ckt, h->cdgmin)),
               Neg(NLCcplxCurrent(ckt, h->cdg)));
}

sIFcomplex IGBT_cplxIe(sCKTcircuit* ckt, sGENinstance* i) {
    return Neg(Add(IGBT_cplxIc(ckt, i), IGBT_cplxIg(ckt, i)));
}

// Collector-emitter and gate-emitter voltages of the last solution, so that the power
// figures of the two ports are the device's own.
Real IGBT_vce(sCKTcircuit* ckt, sGENinstance* i) {
    return ckt->CKTrhsOld[As(i)->collector()] - ckt->CKTrhsOld[As(i)->emitter()];
}
Real IGBT_vge(sCKTcircuit* ckt, sGENinstance* i) {
    return ckt->CKTrhsOld[As(i)->gate()] - ckt->CKTrhsOld[As(i)->emitter()];
}

void IGBTdestroy(sGENmodel** models) { DEVdestroyModels(models, 3); }

}  // namespace SPICE_NS
