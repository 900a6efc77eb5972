// Smooth voltage-controlled switch setup: model defaults, the factor law and the elements.
#include "spice/precision.h"

#include "spice/dev/devsup/devext.h"
#include "spice/dev/sw2/sw2defs.h"
#include "spice/shared/log/spicelog.h"
#include "spice/sparse/spmatrix.h"

#include <cmath>
#include <numbers>

namespace SPICE_NS {

namespace {

// False when the model was refused (SpiceError came back because no run is armed).
bool PrepareModel(sSW2model* m) {
    const char* name = m->GENmodName ? m->GENmodName : "";
    // Only a given value is tested, since an absent ron has not received its default yet.
    if ((m->SW2mflags & SW2_MOD_RON) && m->SW2ron == 0.0) {
        SpiceError("Voltage Controlled switch model \"%s\" cannot have zero on resistance.",
                   name);
        return false;
    }
    if ((m->SW2mflags & SW2_MOD_ROFF) && m->SW2roff == 0.0) {
        SpiceError("Voltage Controlled switch model \"%s\" cannot have zero off resistance.",
                   name);
        return false;
    }
    // Defaults come after the zero tests and before the sign tests and logarithms, which read both
    // resistances.
    if (!(m->SW2mflags & SW2_MOD_RON)) m->SW2ron = 0.001;
    if (!(m->SW2mflags & SW2_MOD_ROFF)) m->SW2roff = 1e7;
    // The factor law takes the logarithms of 1/(r ilimit).
    if (m->SW2ron < 0.0) {
        SpiceError("Voltage Controlled switch model \"%s\" cannot have negative on resistance.",
                   name);
        return false;
    }
    if (m->SW2roff < 0.0) {
        SpiceError(
            "Voltage Controlled switch model \"%s\" cannot have negative off resistance.", name);
        return false;
    }
    if (!(m->SW2mflags & SW2_MOD_VH)) m->SW2vh = 0.0;
    // Only the width counts: a vh of -0.5 works as 0.5.
    m->SW2vh = std::fabs(m->SW2vh);
    // u divides by vh, so a model without a width is refused, whether vh was zero or left out.
    if (m->SW2vh == 0.0) {
        SpiceError("Missing negative hysteresis in model %s\n", name);
        return false;
    }
    if (!(m->SW2mflags & SW2_MOD_VT)) m->SW2vt = 0.0;
    if (!(m->SW2mflags & SW2_MOD_VSER)) m->SW2vser = 0.0;
    if (!(m->SW2mflags & SW2_MOD_EPSILON)) m->SW2epsilon = 0.0;
    // Catches a negative or NaN ilimit as well as an unset one, before the logarithms.
    if (!(m->SW2ilimit > 0.0)) m->SW2ilimit = 10.0;

    const Real L0 = std::log(1.0 / (m->SW2roff * m->SW2ilimit));
    const Real L1 = std::log(1.0 / (m->SW2ron * m->SW2ilimit));
    // At u = 0 a is the geometric mean of its two limits, and atan runs over -pi/2 to pi/2, which
    // fixes K1. For ron = 0.001, roff = 1e7 and ilimit = 10, a runs from 1e-8 to 100, so K0 =
    // -6.91, K1 = 7.33 and a(0) = 0.001.
    m->SW2K0 = (L0 + L1) / 2.0;
    m->SW2K1 = (L1 - L0) / 2.0 / (std::numbers::pi / 2.0);
    return true;
}

}  // namespace

void SW2setup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates) {
    for (auto* m = static_cast<sSW2model*>(models); m;
         m = static_cast<sSW2model*>(m->GENnextModel)) {
        // Must come before SW2eval below, which reads K0, K1 and vh.
        if (!PrepareModel(m)) continue;
        for (auto* s = static_cast<sSW2instance*>(m->GENinstances); s;
             s = static_cast<sSW2instance*>(s->GENnextInstance)) {
            const int p = s->posNode(), n = s->negNode();
            const int cp = s->ctrlPosNode(), cn = s->ctrlNegNode();
            AddFloatingNodeConnection(p, n);
            AddFloatingNode(cp);
            AddFloatingNode(cn);
            s->SW2posPosPtr = spGetElement(matrix, p, p);
            s->SW2negPosPtr = spGetElement(matrix, n, p);
            s->SW2posNegPtr = spGetElement(matrix, p, n);
            s->SW2negNegPtr = spGetElement(matrix, n, n);
            s->SW2posCtrlPosPtr = spGetElement(matrix, p, cp);
            s->SW2posCtrlNegPtr = spGetElement(matrix, p, cn);
            s->SW2negCtrlPosPtr = spGetElement(matrix, n, cp);
            s->SW2negCtrlNegPtr = spGetElement(matrix, n, cn);
            // Claims two consecutive slots, vc then vsw, in the state vectors.
            s->GENstate = *numStates;
            *numStates += SW2numStates;
            Real gsw, gm;
            // Run for what it leaves in the instance, the starting a and perhaps x0; the current
            // and derivatives are dropped.
            SW2eval(ckt, m, s, 0.0, 0.0, &gsw, &gm);
        }
    }
}

}  // namespace SPICE_NS
