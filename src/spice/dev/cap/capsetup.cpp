// Capacitor setup (matrix elements, states, the Cpar of an Lser) and temperature.
#include "spice/precision.h"

#include "spice/dev/cap/capdefs.h"
#include "spice/dev/devsup/devext.h"
#include "spice/shared/log/spicelog.h"
#include "spice/sparse/spmatrix.h"

#include <cmath>


namespace SPICE_NS {

void CAPsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit*, int* numStates) {
    CAPchanged();
    // The family's states: every charge pair, then the chains of the capacitors with Rser
    // or Lser, then the Cpar and Lser groups of those with either (known once the instances
    // are set up below), each in list order.
    int charge = *numStates;
    for (auto* m = static_cast<sCAPmodel*>(models); m;
         m = static_cast<sCAPmodel*>(m->GENnextModel)) {
        if (!(m->CAPmflags & CAP_MOD_SCALE)) m->CAPscale = 1.0;
        if (!(m->CAPmflags & CAP_MOD_CJ)) m->CAPcj = 0.0;
        if (!(m->CAPmflags & CAP_MOD_CJSW)) m->CAPcjsw = 0.0;
        if (!(m->CAPmflags & CAP_MOD_DEFW)) m->CAPdefWidth = 1e-5;
        if (!(m->CAPmflags & CAP_MOD_NARROW)) m->CAPnarrow = 0.0;
        // A multiplier given as 0 counts as 1.
        if (!(m->CAPmflags & CAP_MOD_C) || m->CAPc == 0.0) m->CAPc = 1.0;
        m->CAPc *= m->CAPscale;

        for (auto* c = static_cast<sCAPinstance*>(m->GENinstances); c;
             c = static_cast<sCAPinstance*>(c->GENnextInstance)) {
            if (!(c->CAPflags & CAP_M_GIVEN)) c->CAPm = 1.0;
            c->CAPcapac *= m->CAPc;
            const int p = c->posNode(), n = c->negNode();
            if (c->CAPm != 0.0) {
                if (c->CAPrpar == 0.0) {
                    AddFloatingNode(p);
                    AddFloatingNode(n);
                } else {
                    AddFloatingNodeConnection(p, n);
                }
                const Real ratio = MinShutToMainCapRatio;
                if (ratio > 0.0 && c->CAPlser != 0.0 && !(c->CAPflags & CAP_CPAR_GIVEN) &&
                    ratio * c->CAPcapac > c->CAPcpar) {
                    const Real moved = ratio * c->CAPcapac - c->CAPcpar;
                    c->CAPcpar += moved;
                    c->CAPcapac -= moved;
                    c->CAPflags |= CAP_CPAR_GIVEN;
                    QuietSpiceLog("%s: Increased Cpar to %g\n", Cap(c->GENname),
                                  double(c->CAPcpar));
                }
                if (!(c->CAPflags & CAP_LENGTH_GIVEN)) c->CAPlength = 0.0;
                c->CAPposPosPtr = spGetElement(matrix, p, p);
                c->CAPnegNegPtr = spGetElement(matrix, n, n);
                c->CAPnegPosPtr = spGetElement(matrix, n, p);
                c->CAPposNegPtr = spGetElement(matrix, p, n);
            }
            // A removed capacitor (m 0) still takes its slots, so state indices do not
            // depend on multiplicities.
            c->GENstate = charge;
            charge += CAPchargeStates;
            if (c->CAPlser != 0.0)
                c->CAPlserFloor =
                    2.0 * M_PI / 100.0 * std::sqrt(std::fabs(c->CAPlser * c->CAPcapac));
            if (c->CAPcpar == 0.0) c->CAPflags &= ~CAP_CPAR_GIVEN;
            c->CAPcapNom = c->CAPcapac;
        }
    }
    // Parameters do not change after setup: a capacitor without Rser and Lser never reads
    // or writes a chain, one without Cpar and Lser never the slots of those.
    int chain = charge;
    DEVforEach<sCAPinstance>(models, [&](sCAPinstance* c) {
        c->CAPchainState = CAPhasChain(c) ? chain : -1;
        if (CAPhasChain(c)) chain += CAPchainStates;
    });
    int extra = chain;
    DEVforEach<sCAPinstance>(models, [&](sCAPinstance* c) {
        c->CAPextraState = CAPhasExtraStates(c) ? extra : -1;
        if (CAPhasExtraStates(c)) extra += CAPextraStates;
    });
    *numStates = extra;
}

void CAPtemp(sGENmodel* models, sCKTcircuit* ckt) {
    CAPchanged();
    for (auto* m = static_cast<sCAPmodel*>(models); m;
         m = static_cast<sCAPmodel*>(m->GENnextModel)) {
        if (!(m->CAPmflags & CAP_MOD_TNOM)) m->CAPtnom = ckt->CKTnomTemp;
        if (!(m->CAPmflags & CAP_MOD_TC1)) m->CAPtc1 = 0.0;
        if (!(m->CAPmflags & CAP_MOD_TC2)) m->CAPtc2 = 0.0;
        if (!(m->CAPmflags & CAP_MOD_VC1)) m->CAPvc1 = 0.0;
        if (!(m->CAPmflags & CAP_MOD_VC2)) m->CAPvc2 = 0.0;
        m->CAPhasVc = (m->CAPvc1 != 0.0 || m->CAPvc2 != 0.0) ? 1 : 0;

        for (auto* c = static_cast<sCAPinstance*>(m->GENinstances); c;
             c = static_cast<sCAPinstance*>(c->GENnextInstance)) {
            if (c->CAPm == 0.0) continue;
            if (!(c->CAPflags & CAP_TEMP_GIVEN)) {
                if (m->CAPmflags & CAP_MOD_TABS)
                    c->CAPtemp = m->CAPtabs + m->CAPtrelLocal;
                else
                    c->CAPtemp = ckt->CKTtemp + m->CAPtrelGlobal;
            }
            const Real dT = c->CAPtemp - m->CAPtnom;
            const Real modelFactor = 1.0 + m->CAPtc1 * dT + m->CAPtc2 * dT * dT;

            // Always from the nominal value, so a second temp at the same temperature
            // gives the same capacitance.
            const bool given = c->CAPflags & CAP_CAP_GIVEN;
            c->CAPcapac = c->CAPcapNom;
            if (given && (c->CAPflags & CAP_TCVEC_GIVEN)) {
                Real f = 1.0, power = dT;
                for (int i = 0; i < c->CAPtcCount; i++) {
                    f += c->CAPtcVec[i] * power;
                    power *= dT;
                }
                c->CAPcapac *= f;
            }
            if (given) c->CAPcapac *= modelFactor;

            if (!(c->CAPflags & CAP_WIDTH_GIVEN)) c->CAPwidth = m->CAPdefWidth;
            if (!given) {
                const Real w = c->CAPwidth - m->CAPnarrow, l = c->CAPlength - m->CAPnarrow;
                c->CAPcapac = modelFactor * m->CAPcj * w * l + 2.0 * m->CAPcjsw * (l + w);
                if (!(c->CAPcapac > 0.0)) {
                    SpiceError("Missing capacitance value for \"%s\"", Cap(c->GENname));
                    continue;
                }
            }

            c->CAPgpar = c->CAPrpar != 0.0 ? c->CAPm / c->CAPrpar : 0.0;
            c->CAPgshunt = ((c->CAPflags & CAP_RLSHUNT_GIVEN) && c->CAPrlshunt != 0.0)
                               ? c->CAPm / c->CAPrlshunt
                               : 0.0;
            if (c->CAPflags & CAP_RPAR_GIVEN) {
                c->CAPgleak = 0.0;
            } else {
                c->CAPgleak = ckt->CKTgfarad * c->CAPcapac * c->CAPm;
                if (c->CAPgleak < 0.0) c->CAPgleak = 0.0;
            }
        }
    }
}

}  // namespace SPICE_NS
