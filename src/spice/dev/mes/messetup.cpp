// MESFET setup (defaults, internal nodes, states, matrix elements) and the derived values.
#include "spice/precision.h"

#include "spice/dev/mes/mesdefs.h"
#include "spice/dev/devsup/devtemp.h"
#include "spice/dev/devsup/devcheck.h"
#include "spice/dev/devsup/devext.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/sparse/spmatrix.h"

#include <cmath>
#include <limits>

namespace SPICE_NS {

namespace {

// The given bit stays clear, so a repeated setup writes the default again while a value from the
// card is kept.
void Default(sMESmodel* m, uint16_t bit, Real sMESmodel::*field, Real value) {
    if (!m->given(bit)) m->*field = value;
}

// Values that would put NaN into the matrix stop the run with the model's name: the Statz
// charge takes the square root of 1 - 0.5/pb and divides by alpha.
void CheckModel(const sMESmodel* m) {
    const char* name = m->GENmodName ? m->GENmodName : "";
    // The negated comparison also refuses a NaN. With pb=0.4 the root's argument would be 1 -
    // 0.5/0.4 = -0.25; pb=0.5 itself is refused too.
    if (!(m->MESgatePot > 0.5))
        SpiceError("MESFET model %s: gate junction potential pb=%g must be above 0.5", name,
                   double(m->MESgatePot));
    if (m->MESalpha == 0.0)
        SpiceError("MESFET model %s: saturation parameter alpha must not be zero", name);
    // Zero is accepted: MEStemp gives such a model an infinite critical voltage instead of taking
    // a logarithm.
    if (m->MESgateSatCur < 0.0)
        SpiceError("MESFET model %s: saturation current is=%g must not be negative", name,
                   double(m->MESgateSatCur));
}

}  // namespace

// Must run before MEStemp, which derives its values from the defaults written here. It may run
// again on the same circuit: inner nodes are reused, while state offsets are handed out anew from
// the caller's counter.
void MESsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates) {
    for (auto* m = static_cast<sMESmodel*>(models); m;
         m = static_cast<sMESmodel*>(m->GENnextModel)) {
        // A card that named neither flag ends up as type 1, so the type can serve as a sign factor
        // afterwards.
        if (m->MEStype != -1) m->MEStype = 1;
        Default(m, MES_MOD_VTO, &sMESmodel::MESthreshold, -2.0);
        Default(m, MES_MOD_ALPHA, &sMESmodel::MESalpha, 2.0);
        Default(m, MES_MOD_BETA, &sMESmodel::MESbeta, 2.5e-3);
        Default(m, MES_MOD_LAMBDA, &sMESmodel::MESlModulation, 0.0);
        Default(m, MES_MOD_B, &sMESmodel::MESb, 0.3);
        Default(m, MES_MOD_RD, &sMESmodel::MESdrainResist, 0.0);
        Default(m, MES_MOD_RS, &sMESmodel::MESsourceResist, 0.0);
        Default(m, MES_MOD_CGS, &sMESmodel::MEScapGS, 0.0);
        Default(m, MES_MOD_CGD, &sMESmodel::MEScapGD, 0.0);
        Default(m, MES_MOD_PB, &sMESmodel::MESgatePot, 1.0);
        Default(m, MES_MOD_IS, &sMESmodel::MESgateSatCur, 1e-14);
        Default(m, MES_MOD_FC, &sMESmodel::MESdepletionCapCoeff, 0.5);
        Default(m, MES_MOD_KF, &sMESmodel::MESfNcoef, 0.0);
        Default(m, MES_MOD_AF, &sMESmodel::MESfNexp, 1.0);
        // The check follows the defaults so that it judges the final values, not fields the card
        // left unset.
        CheckModel(m);

        for (auto* z = static_cast<sMESinstance*>(m->GENinstances); z;
             z = static_cast<sMESinstance*>(z->GENnextInstance)) {
            const int d = z->drain(), g = z->gate(), s = z->source();
            AddFloatingNodeConnection(s, d);
            AddFloatingNode(g);
            if (!(z->MESgiven & MES_AREA_GIVEN)) z->MESarea = 1.0;
            // Each instance owns a contiguous block of MESnumStates entries. If the counter stands
            // at 10, this block starts at 10 and the next instance's at 10 + MESnumStates.
            z->GENstate = *numStates;
            *numStates += MESnumStates;
            if (!(z->MESgiven & MES_M_GIVEN)) z->MESm = 1.0;
            // Both area and m need their defaults by now, or an unset field would be tested.
            DEVrefuseNegativeScale(z->GENname, z->MESarea, z->MESm);
            if (m->MESsourceResist != 0.0) {
                // A node is made only if there is none yet (0) or if the inner node is still tied
                // to the terminal from a setup with rs=0. Without this test each repeated setup
                // would add another node.
                if (z->MESsourcePrime == 0 || z->MESsourcePrime == s)
                    z->MESsourcePrime = CKTmkVolt(ckt, z->GENname, "source")->number;
            } else {
                // Without a resistor the inner node is the terminal itself, which also drops an
                // inner node left from an earlier setup with rs set.
                z->MESsourcePrime = s;
            }
            if (m->MESdrainResist != 0.0) {
                if (z->MESdrainPrime == 0 || z->MESdrainPrime == d)
                    z->MESdrainPrime = CKTmkVolt(ckt, z->GENname, "drain")->number;
            } else {
                z->MESdrainPrime = d;
            }
            // Read only after both inner nodes are settled. When rd is zero, dp equals d, and the
            // requests (d,dp), (dp,d), (d,d) and (dp,dp) all name one matrix position; the same
            // holds for s and sp.
            const int dp = z->MESdrainPrime, sp = z->MESsourcePrime;
            z->MESdrainDrainPrimePtr = spGetElement(matrix, d, dp);
            z->MESgateDrainPrimePtr = spGetElement(matrix, g, dp);
            z->MESgateSourcePrimePtr = spGetElement(matrix, g, sp);
            z->MESsourceSourcePrimePtr = spGetElement(matrix, s, sp);
            z->MESdrainPrimeDrainPtr = spGetElement(matrix, dp, d);
            z->MESdrainPrimeGatePtr = spGetElement(matrix, dp, g);
            z->MESdrainPrimeSourcePrimePtr = spGetElement(matrix, dp, sp);
            z->MESsourcePrimeGatePtr = spGetElement(matrix, sp, g);
            z->MESsourcePrimeSourcePtr = spGetElement(matrix, sp, s);
            z->MESsourcePrimeDrainPrimePtr = spGetElement(matrix, sp, dp);
            z->MESdrainDrainPtr = spGetElement(matrix, d, d);
            z->MESgateGatePtr = spGetElement(matrix, g, g);
            z->MESsourceSourcePtr = spGetElement(matrix, s, s);
            z->MESdrainPrimeDrainPrimePtr = spGetElement(matrix, dp, dp);
            z->MESsourcePrimeSourcePrimePtr = spGetElement(matrix, sp, sp);
        }
    }
}

// A refused temperature ends the whole pass, so this model and those after it keep their former
// derived values. A model without instances skips the test, which needs an instance name for its
// message.
void MEStemp(sGENmodel* models, sCKTcircuit* ckt) {
    for (auto* m = static_cast<sMESmodel*>(models); m;
         m = static_cast<sMESmodel*>(m->GENnextModel)) {
        // The devices run at the circuit's temperature.
        if (m->GENinstances &&
            DEVrefuseAbsoluteZero(m->GENinstances->GENname, ckt->CKTtemp, "MESFET", m->GENmodName))
            return;
        // A conductance of 0 stands for "no resistor", matching the merged nodes of MESsetup, and
        // avoids the division by zero.
        m->MESdrainConduct = m->MESdrainResist != 0.0 ? 1.0 / m->MESdrainResist : 0.0;
        m->MESsourceConduct = m->MESsourceResist != 0.0 ? 1.0 / m->MESsourceResist : 0.0;
        // The voltage fc times pb: the defaults 0.5 and 1.0 give 0.5 V.
        m->MESdepletionCap = m->MESdepletionCapCoeff * m->MESgatePot;
        // A zero saturation current would divide by zero inside the logarithm; infinity puts the
        // critical voltage above any finite junction voltage.
        m->MESvcrit = m->MESgateSatCur > 0.0
                          ? kMESvt0 * std::log(kMESvt0 / (m->MESgateSatCur * ckt->CKTzcrit))
                          : std::numeric_limits<Real>::infinity();
    }
}

}  // namespace SPICE_NS
