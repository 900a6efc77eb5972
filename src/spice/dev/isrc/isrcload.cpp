// Current-source load (threaded, through the stamp cache) and AC load.
#include "spice/precision.h"

#include "spice/dev/devsup/devext.h"
#include "spice/dev/isrc/isrcdefs.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/spice/profiling.h"

#include <cmath>
#include <mutex>

namespace SPICE_NS {

bool SRCinStartUpRamp(const sCKTcircuit* ckt, const char* name);

void ISRCtableLookup(const sISRCinstance* s, Real v, Real* current, Real* slope) {
    const Real* t = s->ISRCtable;
    const int pairs = s->ISRCtableCount / 2;
    *slope = 0.0;
    if (v <= t[0]) {
        *current = t[1];
        return;
    }
    if (v >= t[2 * (pairs - 1)]) {
        *current = t[2 * (pairs - 1) + 1];
        return;
    }
    int k = 1;
    while (k < pairs - 1 && v > t[2 * k]) k++;
    const Real v0 = t[2 * (k - 1)], i0 = t[2 * (k - 1) + 1], v1 = t[2 * k], i1 = t[2 * k + 1];
    *slope = (i1 - i0) / (v1 - v0);
    *current = i0 + *slope * (v - v0);
}

namespace {

// Entries one instance may need: gmin 2, table 3 (or load flag 3).
constexpr int kISRCstampEntries = 6;

// The step current of the load-stepping mode at the present time, before the start-up ramp
// and the source factor.
Real StepCurrent(sCKTcircuit* ckt, const sISRCinstance* s) {
    const int k = ckt->CKTloadStep;
    const Real* st = s->ISRCsteps;
    if (k >= s->ISRCstepCount) return st[s->ISRCstepCount - 1];
    if (k <= 0) return st[0];
    Real slew = 0.0;
    bool ramping = false;
    {
        // Several step sources, loaded on different threads, read and write the circuit's
        // one slew time; the last write wins, as it does on one thread.
        static std::mutex rampTimeLock;
        std::lock_guard<std::mutex> hold(rampTimeLock);
        if (ckt->CKTloadStepRampTime != 0.0 &&
            !(ckt->CKTtime > ckt->CKTlastLoadStepTime + ckt->CKTloadStepRampTime)) {
            slew = ckt->CKTstepSlewRate != 0.0
                       ? std::fabs((st[k] - st[k - 1]) / ckt->CKTstepSlewRate)
                       : Real(0.0);
            ckt->CKTloadStepRampTime = slew;
            ramping = true;
        }
    }
    if (ramping && slew != 0.0)
        return st[k - 1] + (st[k] - st[k - 1]) * (ckt->CKTtime - ckt->CKTlastLoadStepTime) / slew;
    return st[k];
}

void LoadOne(sCKTcircuit* ckt, sQZthreadState* ts, sISRCinstance* s) {
    Real* rhs = ckt->CKTrhs;
    const int p = s->posNode(), n = s->negNode();
    QZmakeRoom(ts, kISRCstampEntries);

    if (s->ISRCflags & ISRC_R_GIVEN) {
        QZstampConductance(ts, s->ISRCnegNegPtr, s->ISRCposPosPtr, s->ISRCnegPosPtr,
                           s->ISRCposNegPtr, 1.0 / s->ISRCresist);
        return;
    }
    if (ckt->CKTflags & CKTF_GMINCURRENTS)
        QZstampConductance(ts, s->ISRCnegNegPtr, s->ISRCposPosPtr, s->ISRCnegPosPtr,
                           s->ISRCposNegPtr, ckt->CKTgmin);

    const long mode = ckt->CKTmode;
    const Real t = ((mode & MODEDC) || ckt->CKTinPseudoTran) ? Real(0.0) : ckt->CKTtime;
    const bool ramp = SRCinStartUpRamp(ckt, s->GENname);
    const Real rampFactor = ramp ? ckt->CKTtime / StartUpRampTime : Real(1.0);

    // A given DC value is taken as it is in the DC operating point, the DC sweep and the
    // pseudo-transient; elsewhere a waveform gives its value, and the source factor scales a
    // DC value (in the transient's operating point, source stepping steps it).
    Real I;
    if ((s->ISRCflags & ISRC_DC_GIVEN) &&
        ((mode & (MODEDCOP | MODEDCTRANCURVE)) || ckt->CKTinPseudoTran))
        I = s->ISRCdcValue;
    else if (s->ISRCflags & ISRC_WAVE_GIVEN)
        I = SRCwaveValue(ckt, s->wave(), t);
    else
        I = s->ISRCdcValue * ckt->CKTsrcFact * rampFactor;

    const Real v = ckt->CKTrhsOld[p] - ckt->CKTrhsOld[n];
    if (s->ISRCtableCount > 0) {
        Real slope;
        ISRCtableLookup(s, v, &I, &slope);
        I *= rampFactor * ckt->CKTsrcFact;
        slope *= rampFactor * ckt->CKTsrcFact;
        QZstampConductance(ts, s->ISRCnegNegPtr, s->ISRCposPosPtr, s->ISRCnegPosPtr,
                           s->ISRCposNegPtr, slope);
        s->ISRCpresent = I;
        s->ISRCslope = slope;
        s->ISRCeqCurrent = I - slope * v;
        s->ISRCacSlope = slope;
        QZstampCurrent(ts, rhs, p, n, s->ISRCeqCurrent);
        return;
    }

    if ((mode & MODESTEP) && s->ISRCstepCount > 0)
        I = StepCurrent(ckt, s) * rampFactor * ckt->CKTsrcFact;

    if (s->ISRCflags & ISRC_LOAD) {
        if (I * v <= 0.0) {
            s->ISRCpresent = 0.0;  // the load is off
            return;
        }
        if (std::fabs(v) < 1.0) {
            // Below 1 V the load is a conductance of |I| siemens per ampere of setting.
            const Real g = std::fabs(I);
            QZstampConductance(ts, s->ISRCnegNegPtr, s->ISRCposPosPtr, s->ISRCnegPosPtr,
                               s->ISRCposNegPtr, g);
            s->ISRCpresent = std::fabs(v) * I;
            QZstampCurrent(ts, rhs, p, n, s->ISRCpresent - v * g);
            return;
        }
    }
    s->ISRCpresent = I;
    QZstampCurrent(ts, rhs, p, n, I);
}

}  // namespace

void ISRCload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    QZforSlotInstances<sISRCinstance>(models, ts, QZstride(NloadThreads),
                                      [&](sISRCinstance* s) { LoadOne(ckt, ts, s); });
}

void ISRCacLoad(sGENmodel* models, sCKTcircuit* ckt) {
    DEVforEach<sISRCinstance>(models, [&](sISRCinstance* s) {
        const int p = s->posNode(), n = s->negNode();
        if (!DoNotStampACsources) {
            ckt->CKTrhs[n] += s->ISRCacReal;
            ckt->CKTirhs[n] += s->ISRCacImag;
            ckt->CKTrhs[p] -= s->ISRCacReal;
            ckt->CKTirhs[p] -= s->ISRCacImag;
        }
        Real g = 0.0;
        if (s->ISRCtableCount > 0) g += s->ISRCacSlope;
        if (ckt->CKTflags & CKTF_GMINCURRENTS) g += ckt->CKTgmin;
        if (g != 0.0 && s->ISRCnegNegPtr) {
            s->ISRCnegNegPtr[0] += g;
            s->ISRCposPosPtr[0] += g;
            s->ISRCnegPosPtr[0] -= g;
            s->ISRCposNegPtr[0] -= g;
        }
    });
}

}  // namespace SPICE_NS
