// Current-source outputs, the services of the analyses, and destroy.
#include "spice/precision.h"

#include "spice/dev/devsup/devdestroy.h"
#include "spice/dev/isrc/isrcdefs.h"
#include "spice/shared/log/spicelog.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace SPICE_NS {

// Reports the source's voltage and current, answers the analyses' questions about its nets and
// excitation, and releases its storage. Currents other than a resistor's rest on values the last
// load left in the instance, so a load must come first. Voltage and sensing read the previous
// solution vector, while the output current reads the new one. The check for starting from initial
// conditions works out afresh what the load would deliver at zero volts.
bool SRCinStartUpRamp(const sCKTcircuit* ckt, const char* name);

namespace {

inline sISRCinstance* Inst(sGENinstance* i) { return static_cast<sISRCinstance*>(i); }

Real Across(const Real* x, const sISRCinstance* s) { return x[s->posNode()] - x[s->negNode()]; }

}  // namespace

Real ISRCvoltage(sCKTcircuit* ckt, sGENinstance* inst) { return Across(ckt->CKTrhsOld, Inst(inst)); }

// During the iterations: from the present solution.
Real ISRCcurrentSense(sCKTcircuit* ckt, sGENinstance* inst) {
    sISRCinstance* s = Inst(inst);
    // The load returns early for a resistor without setting ISRCpresent, so its current has to
    // come from the voltage.
    if (s->ISRCflags & ISRC_R_GIVEN) return Across(ckt->CKTrhsOld, s) / s->ISRCresist;
    return s->ISRCpresent;
}

// For the output: from the newest solution, which the right-hand-side vector holds after a
// solve.
Real ISRCcurrent(sCKTcircuit* ckt, sGENinstance* inst) {
    sISRCinstance* s = Inst(inst);
    const Real v = Across(ckt->CKTrhs, s);
    if (s->ISRCflags & ISRC_R_GIVEN) return v / s->ISRCresist;
    // Follows the tangent of the last load to the new voltage. With pairs (0, 1) and (2, 5), full
    // source factors and a load at 1 V, the slope is 2 and the intercept 3 - 2 x 1 = 1, so 1.5 V
    // gives 4 A.
    if (s->ISRCtableCount > 0) return v * s->ISRCslope + s->ISRCeqCurrent;
    Real i = s->ISRCpresent;
    // The load stamps gmin across the source, so its share belongs to the terminal current.
    if (ckt->CKTflags & CKTF_GMINCURRENTS) i += ckt->CKTgmin * v;
    return i;
}

sIFcomplex ISRCcplxCurrent(sCKTcircuit* ckt, sGENinstance* inst) {
    sISRCinstance* s = Inst(inst);
    sIFcomplex out{s->ISRCacReal, s->ISRCacImag};
    if (ckt->CKTflags & CKTF_GMINCURRENTS) {
        out.real += ckt->CKTgmin * Across(ckt->CKTrhsOld, s);
        out.imag += ckt->CKTgmin * Across(ckt->CKTirhs, s);
    }
    return out;
}

int FindIsrcNets(sCKTcircuit* ckt, const char* name, int* a, int* b) {
    sGENinstance* found = nullptr;
    return ISRCportNets(ckt, name, a, b, &found);
}

// Returns 1 when the source is found. On 0 the three outputs are left untouched, so test the
// result before using them.
int ISRCportNets(sCKTcircuit* ckt, const char* name, int* a, int* b, sGENinstance** found) {
    if (!name) return 0;
    sGENinstance* i = DEVfindNamed(ckt->CKThead[DEV_ISRC], name);
    if (!i) return 0;
    *a = i->GENnode[1];  // n- first
    *b = i->GENnode[0];
    *found = i;
    return 1;
}

void ISRCclearAcExcitation(sCKTcircuit* ckt) {
    DEVforEach<sISRCinstance>(ckt->CKThead[DEV_ISRC], [&](sISRCinstance* s) {
        s->ISRCacMag = s->ISRCacPhase = s->ISRCacReal = s->ISRCacImag = 0.0;
        // The flags must go too: a source marked only as having AC would get its default 1 A back
        // from ISRCtemp.
        s->ISRCflags &= uint8_t(~(ISRC_AC_GIVEN | ISRC_ACMAG_GIVEN | ISRC_ACPHASE_GIVEN));
    });
}

bool ISRC_DCset(sGENinstance* inst) { return Inst(inst)->ISRCflags & ISRC_DC_GIVEN; }

// Goes by the flag, not the size, so a source given zero magnitude still counts.
bool ISRCacSourceFound(sCKTcircuit* ckt) {
    return DEVfind<sISRCinstance>(ckt->CKThead[DEV_ISRC], [](sISRCinstance* s) {
               return (s->ISRCflags & ISRC_AC_GIVEN) != 0;
           }) != nullptr;
}

// Returns 1 if some source would start with a current other than zero, NaN included.
int IsourcesNotOKwithUIC(sGENmodel* models, sCKTcircuit* ckt) {
    return DEVfind<sISRCinstance>(models, [ckt](sISRCinstance* s) {
        if (s->ISRCflags & ISRC_R_GIVEN) return false;
        const bool topLevel = !(s->GENname && std::strchr(s->GENname, ':'));
        const bool startUp = (ckt->CKTmode & MODESTARTUP) && topLevel;
        Real value;
        if (s->ISRCtableCount > 0) {
            Real slope;
            ISRCtableLookup(s, 0.0, &value, &slope);
            // A table current below the absolute tolerance counts as zero.
            if (std::fabs(value) < ckt->CKTabstol || startUp) value = 0.0;
        } else if (s->ISRCflags & ISRC_LOAD) {
            value = 0.0;
        } else if ((ckt->CKTmode & MODESTEP) && s->ISRCstepCount > 0) {
            value = startUp ? Real(0.0) : s->ISRCsteps[0] * ckt->CKTsrcFact;
        } else if ((s->ISRCflags & ISRC_DC_GIVEN) &&
                   (ckt->CKTinPseudoTran || (ckt->CKTmode & (MODEDCOP | MODEDCTRANCURVE)))) {
            value = s->ISRCdcValue;
        } else if (s->ISRCflags & ISRC_WAVE_GIVEN) {
            value = SRCwaveValue(ckt, s->wave(), 0.0);
        } else {
            value = startUp ? Real(0.0) : s->ISRCdcValue * ckt->CKTsrcFact;
        }
        return value != 0.0 || std::isnan(value);
    }) ? 1 : 0;
}

void ISRCdestroy(sGENmodel** models) {
    DEVdestroyModels<sISRCinstance>(models, 2, [](sISRCinstance* s) {
        // These arrays were taken over by the setters; free ignores the ones left null.
        std::free(s->ISRCcoeffs);
        std::free(s->ISRCsteps);
        std::free(s->ISRCtable);
        std::free(s->ISRCwaveFile);
    });
}

}  // namespace SPICE_NS
