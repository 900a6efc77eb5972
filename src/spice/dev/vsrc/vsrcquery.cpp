// Voltage-source outputs, the services of the analyses and the setup, and destroy.
#include "spice/precision.h"

#include "spice/dev/devsup/devdestroy.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/vsrc/vsrcdefs.h"
#include "spice/shared/log/spicelog.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <strings.h>

namespace SPICE_NS {

namespace {

// Answers questions about voltage sources from the solution vectors and the instance records:
// currents and voltages for output, AC and Norton properties, trigger references and starting
// values. The currents are rebuilt from conductance and source value in Norton form and read from
// the branch unknown otherwise. Most searches walk the circuit's V models, and DEVforEach visits
// every instance, so results are gathered in a captured flag. Destroy releases what the instances
// own.
inline sVSRCinstance* Inst(sGENinstance* i) { return static_cast<sVSRCinstance*>(i); }

}  // namespace

Real VSRCvoltage(sCKTcircuit* ckt, sGENinstance* inst) {
    return ckt->CKTrhsOld[inst->GENnode[0]] - ckt->CKTrhsOld[inst->GENnode[1]];
}

Real VSRCcurrent(sCKTcircuit* ckt, sGENinstance* inst) {
    sVSRCinstance* v = Inst(inst);
    if (!v->norton()) return ckt->CKTrhs[v->VSRCbranch];
    // Without a branch unknown the current is G (V - value) plus the capacitance's current. For 5
    // V behind 2 ohm with 4 V across the nodes it is -0.5 A: the source delivers. VSRCvalue
    // already holds the source factor.
    const Real G = v->VSRCm / v->VSRCrser;
    Real i = VSRCvoltage(ckt, inst) * G - G * v->VSRCvalue;
    if (ckt->CKTstates[0]) i += ckt->CKTstates[0][v->GENstate + VSRCccap];
    return i;
}

sIFcomplex VSRCcplxCurrent(sCKTcircuit* ckt, sGENinstance* inst) {
    sVSRCinstance* v = Inst(inst);
    if (!v->norton()) return {ckt->CKTrhsOld[v->VSRCbranch], ckt->CKTirhs[v->VSRCbranch]};
    const int p = v->posNode(), n = v->negNode();
    const Real dr = ckt->CKTrhsOld[p] - ckt->CKTrhsOld[n];
    const Real di = ckt->CKTirhs[p] - ckt->CKTirhs[n];
    const Real G = v->VSRCm / v->VSRCrser;
    sIFcomplex out{(dr - v->VSRCacReal) * G, (di - v->VSRCacImag) * G};
    if (v->VSRCcpar != 0.0) {
        // The capacitance spans the nodes, so it sees the full voltage and not the drop across R.
        // Multiplying dr + j di by jb gives -b di + j b dr, hence the crossed terms.
        const Real b = ckt->CKTomega * v->VSRCcpar * v->VSRCm;
        out.real -= b * di;
        out.imag += b * dr;
    }
    return out;
}

bool VSRC_DCset(sGENinstance* inst) { return Inst(inst)->VSRCflags & VSRC_DC_GIVEN; }

bool VoltageSourceHasRser(sGENinstance* inst) { return Inst(inst)->VSRCrser != 0.0; }

bool VSRCacSourceFound(sCKTcircuit* ckt) {
    bool found = false;
    DEVforEach<sVSRCinstance>(ckt->CKThead[DEV_VSRC], [&](sVSRCinstance* v) {
        // The flag counts, not the magnitude: a source with "ac 0" is found too.
        if (v->VSRCflags & VSRC_AC_GIVEN) found = true;
    });
    return found;
}

int NortonEquivUsed(sCKTcircuit* ckt, const char* name, int* first, int* second, Real* r) {
    if (!name) return 0;
    sVSRCinstance* v = DEVfindNamed<sVSRCinstance>(ckt->CKThead[DEV_VSRC], name);
    if (!v) return 0;
    *first = v->posNode();
    *second = v->negNode();
    *r = v->VSRCrser / v->VSRCm;
    // The nodes and resistance are filled in for any source found, also when 0 is returned; an
    // unknown name leaves them untouched.
    return v->norton() ? 1 : 0;
}

void VSRCclearAcExcitation(sCKTcircuit* ckt) {
    DEVforEach<sVSRCinstance>(ckt->CKThead[DEV_VSRC], [&](sVSRCinstance* v) {
        v->VSRCacMag = v->VSRCacPhase = v->VSRCacReal = v->VSRCacImag = 0.0;
        // The flags must go with the values: with VSRC_AC_GIVEN left alone, VSRCtemp would set the
        // magnitude back to 1.
        v->VSRCflags &= uint16_t(~(VSRC_AC_GIVEN | VSRC_ACMAG_GIVEN | VSRC_ACPHASE_GIVEN));
    });
}

bool NotMentionedInVSRC(sCKTcircuit* ckt, int node) {
    bool mentioned = false;
    DEVforEach<sVSRCinstance>(ckt->CKThead[DEV_VSRC], [&](sVSRCinstance* v) {
        // Only trigger expressions are searched; the source's own terminals do not count as a
        // mention.
        if (v->VSRCtrigger && MentionedInTree(v->VSRCtrigger, node)) mentioned = true;
    });
    return !mentioned;
}

void RemoveInstanceFromVSRC(sCKTcircuit* ckt, sGENinstance* inst) {
    DEVforEach<sVSRCinstance>(ckt->CKThead[DEV_VSRC], [&](sVSRCinstance* v) {
        if (v->VSRCtrigger) RemoveInstanceFromTree(v->VSRCtrigger, inst);
    });
}

int SineSourceAngle(sCKTcircuit* ckt, const char* name, Real* angle) {
    if (!name || !ckt) return 0;
    for (sGENmodel* m = ckt->CKThead[DEV_VSRC]; m; m = m->GENnextModel)
        for (sGENinstance* i = m->GENinstances; i; i = i->GENnextInstance) {
            sVSRCinstance* v = Inst(i);
            char text[1024];
            // The caller passes the whole "i(name)" text, compared without regard to case.
            std::snprintf(text, sizeof text, "i(%s)", v->GENname ? v->GENname : "");
            if (strcasecmp(text, name) != 0) continue;
            // Phi is the sixth coefficient, so a shorter list means angle 0, still returned as
            // found. A Phi of 90 gives about 1.571.
            if (v->VSRCfunctionType != SRC_SINE) break;  // go on with the next model
            *angle = v->VSRCfunctionOrder >= 6
                         ? v->VSRCcoeffs[5] * std::numbers::pi_v<Real> / 180.0
                         : Real(0.0);
            return 1;
        }
    return 0;
}

int VsourcesNotOKwithUIC(sGENmodel* models, sCKTcircuit* ckt) {
    int objects = 0;
    DEVforEach<sVSRCinstance>(models, [&](sVSRCinstance* v) {
        // One nonzero source settles the answer, and a removed source has no say.
        if (objects || v->VSRCm == 0.0) return;
        Real value;
        // The same order of choice as VSRCsourceValue, taken at time 0, where the start-up ramp is
        // still 0.
        if ((v->VSRCflags & VSRC_DC_GIVEN) &&
            (ckt->CKTinPseudoTran || (ckt->CKTmode & (MODEDCOP | MODEDCTRANCURVE))))
            value = v->VSRCdcValue;
        else if (v->VSRCflags & VSRC_WAVE_GIVEN)
            value = SRCwaveValue(ckt, v->wave(), 0.0);
        else if ((ckt->CKTmode & MODESTARTUP) && !(v->GENname && std::strchr(v->GENname, ':')))
            value = 0.0;
        else
            value = v->VSRCdcValue;
        if (value != 0.0 || std::isnan(value)) objects = 1;
    });
    return objects;
}

void VSRCdestroy(sGENmodel** models) {
    // These three are the pointers the instance owns; a new owned field needs its release here.
    DEVdestroyModels<sVSRCinstance>(models, 2, [](sVSRCinstance* v) {
        std::free(v->VSRCcoeffs);
        std::free(v->VSRCwaveFile);
        FreeParseTree(v->VSRCtrigger);
    });
}

}  // namespace SPICE_NS
