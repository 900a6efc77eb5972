// Resistor setup (matrix elements, parameter defaults) and temperature (conductance).
#include "spice/precision.h"

#include "spice/dev/devsup/devext.h"
#include "spice/dev/res/resdefs.h"
#include "spice/shared/log/spicelog.h"
#include "spice/sparse/spmatrix.h"

#include <cmath>

namespace SPICE_NS {

// Prepares resistors for loading in two passes. RESsetup fills defaults, scales given resistances
// and fetches the matrix elements; REStemp then works out temperatures, sizes and factors and
// leaves the result in RESconduct, which the loads stamp. Setup has to come first, because REStemp
// reads the scaled RESresist and the defaulted RESm. Both move the change count, so the compact
// arrays are made again.
void RESsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit*, int* numStates) {
    RESchanged();
    for (auto* m = static_cast<sRESmodel*>(models); m;
         m = static_cast<sRESmodel*>(m->GENnextModel)) {
        // A scale given as 0 counts as 1.
        if (!(m->RESmflags & RES_MOD_SCALE) || m->RESscale == 0.0) m->RESscale = 1.0;
        if (!(m->RESmflags & RES_MOD_NOISE)) m->RESnoise = 1.0;
        if (!(m->RESmflags & RES_MOD_AF)) m->RESaf = 2.0;
        if (!(m->RESmflags & RES_MOD_LF)) m->RESlf = 1.0;
        if (!(m->RESmflags & RES_MOD_WF)) m->RESwf = 1.0;
        if (!(m->RESmflags & RES_MOD_EF)) m->RESef = 1.0;

        for (auto* r = static_cast<sRESinstance*>(m->GENinstances); r;
             r = static_cast<sRESinstance*>(r->GENnextInstance)) {
            if (!(r->RESflags & RES_M_GIVEN)) r->RESm = 1.0;
            // Only a given resistance is scaled; one made from rsh later is not.
            r->RESresist *= m->RESscale;
            // The element pointers are not set here, so every load must test RESm before using
            // them.
            if (r->RESm == 0.0) continue;  // removed from the matrix
            const int p = r->posNode(), n = r->negNode();
            AddFloatingNodeConnection(p, n);
            // The loads add the conductance to the first two elements and subtract it from the
            // last two.
            r->RESposPosPtr = spGetElement(matrix, p, p);
            r->RESnegNegPtr = spGetElement(matrix, n, n);
            r->RESposNegPtr = spGetElement(matrix, p, n);
            r->RESnegPosPtr = spGetElement(matrix, n, p);
            r->GENstate = *numStates;  // no state slots of its own
        }
    }
}

void REStempCoOverSpeced(const char* name) {
    SpiceFatal("%s: Either specify resistor instance tc as a vector or tc1 and tc2", Cap(name));
}

namespace {

// The instance's own temperature factor; false when the run was stopped (SpiceError came
// back because no run is armed: the instance is then left alone).
bool InstanceFactor(sRESinstance* r, Real dT, Real* f) {
    // The list counts only beside a given resistance; a resistor sized from rsh falls through to
    // tc1 and tc2, or to a factor of 1.
    const bool vectorForm =
        (r->RESflags & RES_TCVEC_GIVEN) && (r->RESflags & RES_RESIST_GIVEN);
    bool warnSign = true;
    // The factor is held in double in both builds; its terms are formed in the build's
    // precision.
    double fi;
    if (vectorForm) {
        if (r->RESflags & (RES_TC1_GIVEN | RES_TC2_GIVEN)) {
            REStempCoOverSpeced(r->GENname);
            return false;
        }
        fi = 1.0;
        // Coefficient i multiplies dT to the power i+1: a list of 0.001 and 0.00001 at dT 10 gives
        // 1 + 0.01 + 0.001 = 1.011.
        Real power = dT;
        for (int i = 0; i < r->REStcCount; i++) {
            fi += r->REStcVec[i] * power;
            power *= dT;
        }
        if (r->REStcCount == 0) warnSign = false;
    } else if (r->RESflags & (RES_TC1_GIVEN | RES_TC2_GIVEN)) {
        fi = 1.0 + r->REStc1 * dT + r->REStc2 * dT * dT;
    } else {
        fi = 1.0;
    }
    // Only logged: the negative factor stays in use. Testing before the exponential term is
    // enough, since a power of 1.01 is positive and cannot change the sign.
    if (warnSign && fi < 0.0)
        QuietSpiceLog("WARNING: Resistance changed sign due to its tempco(s).  Resistor:%s\n",
                      Cap(r->GENname));
    // Multiplies whichever form was chosen above: tce 10 at dT 10 gives 1.01^100, about 2.7.
    if ((r->RESflags & RES_TCE_GIVEN) && r->REStce != 0.0 && dT != 0.0)
        fi *= std::pow(Real(1.01), r->REStce * dT);
    *f = fi;
    return true;
}

}  // namespace

void REStemp(sGENmodel* models, sCKTcircuit* ckt) {
    RESchanged();
    for (auto* m = static_cast<sRESmodel*>(models); m;
         m = static_cast<sRESmodel*>(m->GENnextModel)) {
        if (!(m->RESmflags & RES_MOD_TNOM)) m->REStnom = ckt->CKTnomTemp;
        if (!(m->RESmflags & RES_MOD_RSH)) m->RESsheetRes = 0.0;
        if (!(m->RESmflags & RES_MOD_TC1)) m->REStc1 = 0.0;
        if (!(m->RESmflags & RES_MOD_TC2)) m->REStc2 = 0.0;
        if (!(m->RESmflags & RES_MOD_TCE)) m->REStce = 0.0;
        if (!(m->RESmflags & RES_MOD_NARROW)) m->RESnarrow = 0.0;
        if (!(m->RESmflags & RES_MOD_DEFW)) m->RESdefWidth = 1e-5;
        // With no length on the instance either, this 0 leads to the missing resistance error
        // below, even if rsh is given.
        if (!(m->RESmflags & RES_MOD_DEFL)) m->RESdefLength = 0.0;

        for (auto* r = static_cast<sRESinstance*>(m->GENinstances); r;
             r = static_cast<sRESinstance*>(r->GENnextInstance)) {
            // The instance's own temperature wins, then t_abs with its local offset, then the
            // circuit temperature with the global offset.
            if (!(r->RESflags & RES_TEMP_GIVEN)) {
                if (m->RESmflags & RES_MOD_TABS)
                    r->REStemp = m->REStabs + m->REStrelLocal;
                else
                    r->REStemp = ckt->CKTtemp + m->REStrelGlobal;
            }
            const Real dT = r->REStemp - m->REStnom;

            Real f;
            // Skipping here, as in the error cases below, leaves RESconduct at its previous value.
            if (!InstanceFactor(r, dT, &f)) continue;

            if (!(r->RESflags & RES_WIDTH_GIVEN)) r->RESwidth = m->RESdefWidth;
            if (!(r->RESflags & RES_LENGTH_GIVEN)) r->RESlength = m->RESdefLength;

            // The given flag stays clear, so the value is worked out afresh on each call. For
            // example rsh 100, length 11u, width 2u and narrow 1u give 100 x 10u / 1u = 1000 ohm.
            if (!(r->RESflags & RES_RESIST_GIVEN)) {
                if (m->RESsheetRes != 0.0 && r->RESlength != 0.0) {
                    const Real dW =
                        (m->RESmflags & RES_MOD_DW) ? m->RESdw : m->RESnarrow / 2.0;
                    const Real dL =
                        (m->RESmflags & RES_MOD_DLR) ? m->RESdlr : m->RESnarrow / 2.0;
                    r->RESresist =
                        m->RESsheetRes * (r->RESlength - 2.0 * dL) / (r->RESwidth - 2.0 * dW);
                } else {
                    SpiceError("Missing resistance value for \"%s\"", Cap(r->GENname));
                    continue;
                }
            }

            // The model's factor multiplies the instance's: 1000 ohm with g 1.1 and f 1.2 makes
            // 1320 ohm.
            Real g = 1.0 + m->REStc1 * dT + m->REStc2 * dT * dT;
            if (m->REStce != 0.0 && dT != 0.0) g *= std::pow(Real(1.01), m->REStce * dT);

            const Real total = r->RESresist * g * f;
            // Tested before the division below, which would otherwise give an infinite
            // conductance.
            if (total == 0.0) {
                SpiceError("%s: Resistance must not be zero.", Cap(r->GENname));
                continue;
            }
            if (g < 0.0)
                QuietSpiceLog(
                    "WARNING: Resistance changed sign due to its tempco(s).  Resistor:%s "
                    "Model:%s\n",
                    Cap(r->GENname), m->GENmodName ? m->GENmodName : "");
            r->RESconduct = r->RESm / total;
        }
    }
}

}  // namespace SPICE_NS
