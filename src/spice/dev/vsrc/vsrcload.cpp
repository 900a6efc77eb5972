// Voltage-source load (threaded, through the stamp cache) and AC load.
#include "spice/precision.h"

#include "spice/ckt/tskdefs.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/dev/vsrc/vsrcdefs.h"
#include "spice/spice/profiling.h"

#include <cstring>

namespace SPICE_NS {

// Computes what a source imposes at the present iterate and stamps it, for the real load and for
// the AC load. LoadOne first evaluates the trigger, then gets the value through VSRCsourceValue,
// which takes its time from VSRCwaveTime, and last stamps the Norton or branch form that setup
// chose. The stamped value stays in VSRCvalue, from which VSRCcurrent later rebuilds the Norton
// current. The AC load uses the phasor instead and adds straight into the matrix.
bool SRCinStartUpRamp(const sCKTcircuit* ckt, const char* name) {
    return (ckt->CKTmode & MODESTARTUP) && ckt->CKTtime < StartUpRampTime &&
           !ckt->CKTinPseudoTran && !(name && std::strchr(name, ':'));
}

// With a trigger the clock stands at 0 until the trigger fires, then counts from VSRCtriggerTime:
// fired at 3 us, a load at 5 us reads the waveform at 2 us.
Real VSRCwaveTime(sCKTcircuit* ckt, const sVSRCinstance* v) {
    if (ckt->CKTmode & MODEDC) return 0.0;
    if (v->VSRCtrigger) return v->VSRCtriggered ? ckt->CKTtime - v->VSRCtriggerTime : 0.0;
    return ckt->CKTinPseudoTran ? 0.0 : ckt->CKTtime;
}

Real VSRCsourceValue(sCKTcircuit* ckt, sVSRCinstance* v) {
    // An explicit DC value wins over the waveform in these modes; a source with a waveform alone
    // falls through and is evaluated at its wave time.
    if ((v->VSRCflags & VSRC_DC_GIVEN) &&
        ((ckt->CKTmode & (MODEDCOP | MODEDCTRANCURVE)) || ckt->CKTinPseudoTran))
        return v->VSRCdcValue;
    if (v->VSRCflags & VSRC_WAVE_GIVEN)
        return SRCwaveValue(ckt, v->wave(), VSRCwaveTime(ckt, v));
    // Only a source without a waveform gets here, so waveforms are not ramped. A 10 V source a
    // quarter of the way through the ramp gives 2.5 V.
    Real value = v->VSRCdcValue;
    if (SRCinStartUpRamp(ckt, v->GENname)) value *= ckt->CKTtime / StartUpRampTime;
    return value;
}

namespace {

// Entries one instance may need: Norton 3, branch 4, cpar 3.
constexpr int kVSRCstampEntries = 10;

void LoadOne(sCKTcircuit* ckt, sQZthreadState* ts, sVSRCinstance* v) {
    // Setup made no matrix elements for a zero multiplicity, and R below would divide by it.
    if (v->VSRCm == 0.0) return;
    Real* rhs = ckt->CKTrhs;
    Real* s0 = ckt->CKTstates[0];
    const int p = v->posNode(), n = v->negNode(), br = v->VSRCbranch;

    // This must precede VSRCsourceValue, which reads both fields set here. While the last accepted
    // point was untriggered, each iteration moves the restart to the present time, so a rejected
    // step leaves no stale start. Once acceptance has recorded the trigger, the start time holds.
    if (v->VSRCtrigger) {
        const Real t = VSRCtriggerValue(ckt, v);
        s0[v->GENstate + VSRCtrigState] = t;
        v->VSRCtriggered = t > 0.5;
        if (v->VSRCtriggered && !v->VSRCtriggeredAtAccept)
            v->VSRCtriggerTime = ckt->CKTinPseudoTran ? 0.0 : ckt->CKTtime;
    }

    const Real value = VSRCsourceValue(ckt, v) * ckt->CKTsrcFact;
    v->VSRCvalue = value;

    QZmakeRoom(ts, kVSRCstampEntries);
    const Real R = v->VSRCrser / v->VSRCm;
    if (v->norton()) {
        const Real g = 1.0 / R;
        QZstampConductance(ts, v->VSRCextra[0], v->VSRCextra[1], v->VSRCextra[2],
                           v->VSRCextra[3], g);
        // A current g x value into n+.
        QZstampCurrent(ts, rhs, p, n, -g * value);
    } else {
        QZstamp(ts, v->VSRCposIbrPtr, v->VSRCnegIbrPtr, 1.0, -1.0);
        QZstamp(ts, v->VSRCibrPosPtr, v->VSRCibrNegPtr, 1.0, -1.0);
        QZstamp(ts, &rhs[br], &rhs[br], value, 0.0);
        // The row reads V(n+) - V(n-) - R I = value, hence the negative diagonal. A real
        // resistance takes precedence; the limits only stand in when it is zero, the floating one
        // first if neither node is ground.
        if (v->VSRCibrIbrPtr) {
            Real diag = 0.0;
            if (R != 0.0) diag = R;
            else if (FloatTheveninLimit != 0.0 && p != 0 && n != 0) diag = FloatTheveninLimit;
            else if (TheveninLimit != 0.0) diag = TheveninLimit;
            if (diag != 0.0) QZstamp(ts, v->VSRCibrIbrPtr, v->VSRCibrIbrPtr, -diag, 0.0);
        }
    }

    if (v->VSRCrser == 0.0 || v->VSRCcpar == 0.0 ||
        !(ckt->CKTmode & (MODETRAN | MODEAC | MODETRANOP)))
        return;
    const long mode = ckt->CKTmode;
    const Real C = v->VSRCcpar * v->VSRCm;
    const int q = v->GENstate + VSRCqcap, cc = v->GENstate + VSRCccap;
    Real* s1 = ckt->CKTstates[1];
    // The voltage comes from the previous iterate, except at the starting iterations named below,
    // where the source value replaces it.
    Real vd = ckt->CKTrhsOld[p] - ckt->CKTrhsOld[n];
    if (((mode & INITJCT) && (mode & MODEDC)) || ((mode & INITTRAN) && (mode & MODEUIC)))
        vd = value;
    if (!(mode & (MODETRAN | MODEAC))) {
        s0[q] = C * vd;  // transient operating point: the charge only
        return;
    }
    Real geq = 0.0, ceq = 0.0;
    if (mode & INITPRED) {
        // The prediction pass starts from the last accepted charge rather than from a voltage.
        s0[q] = s1[q];
        NIintegrate(ckt, &geq, &ceq, C, q);
    } else {
        s0[q] = C * vd;
        // The first transient step has no history, so the charge is copied back before the
        // integration reads it, and the current after the integration has produced it.
        if (mode & INITTRAN) s1[q] = s0[q];
        NIintegrate(ckt, &geq, &ceq, C, q);
        if (mode & INITTRAN) s1[cc] = s0[cc];
    }
    QZstamp(ts, v->VSRCextra[0], v->VSRCextra[1], geq, geq);
    QZstamp(ts, v->VSRCextra[2], v->VSRCextra[3], -geq, -geq);
    QZstampCurrent(ts, rhs, p, n, ceq);
}

}  // namespace

void VSRCload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    // Threads share the models, so LoadOne writes directly only to its instance's fields and state
    // slots; matrix and right-hand side go through the QZ stamps.
    QZforSlotInstances<sVSRCinstance>(models, ts, QZstride(NloadThreads),
                                      [&](sVSRCinstance* v) { LoadOne(ckt, ts, v); });
}

void VSRCacLoad(sGENmodel* models, sCKTcircuit* ckt) {
    const Real w = ckt->CKTomega;
    DEVforEach<sVSRCinstance>(models, [&](sVSRCinstance* v) {
        if (v->VSRCm == 0.0) return;
        const int p = v->posNode(), n = v->negNode(), br = v->VSRCbranch;
        if (v->norton()) {
            const Real g = v->VSRCm / v->VSRCrser;
            // While the sources are unstamped, the named input source also leaves out its
            // conductance, so its own resistance does not load the port.
            const bool isNetInput = DoNotStampACsources && DotNetInputSource &&
                                    v->GENname &&
                                    std::strcmp(v->GENname, DotNetInputSource) == 0;
            if (!isNetInput) {
                v->VSRCextra[0][0] += g;
                v->VSRCextra[1][0] += g;
                v->VSRCextra[2][0] -= g;
                v->VSRCextra[3][0] -= g;
            }
            if (!DoNotStampACsources) {
                ckt->CKTrhs[p] += v->VSRCacReal * g;
                ckt->CKTirhs[p] += v->VSRCacImag * g;
                ckt->CKTrhs[n] -= v->VSRCacReal * g;
                ckt->CKTirhs[n] -= v->VSRCacImag * g;
            }
            if (v->VSRCcpar != 0.0) {
                const Real b = v->VSRCcpar * w * v->VSRCm;
                v->VSRCextra[0][1] += b;
                v->VSRCextra[1][1] += b;
                v->VSRCextra[2][1] -= b;
                v->VSRCextra[3][1] -= b;
            }
            return;
        }
        if (v->VSRCrser != 0.0 && v->VSRCibrIbrPtr) {
            const Real R = v->VSRCrser / v->VSRCm;
            if (v->VSRCcpar == 0.0 || w == 0.0) {
                // At 0 Hz the parallel capacitance is open: the branch sees R alone.
                v->VSRCibrIbrPtr[0] -= R;
            } else {
                // R in parallel with jX is (R X^2 + j R^2 X) / (R^2 + X^2). With R = 2 and X = -2
                // that is 1 - j1, subtracted from the diagonal.
                const Real X = -1.0 / (w * v->VSRCcpar * v->VSRCm);
                const Real d = R * R + X * X;
                v->VSRCibrIbrPtr[0] -= R * X * X / d;
                v->VSRCibrIbrPtr[1] -= R * R * X / d;
            }
        }
        v->VSRCposIbrPtr[0] += 1.0;
        v->VSRCnegIbrPtr[0] -= 1.0;
        v->VSRCibrPosPtr[0] += 1.0;
        v->VSRCibrNegPtr[0] -= 1.0;
        if (v->VSRCibrIbrPtr) {
            if (FloatTheveninLimit != 0.0 && p != 0 && n != 0)
                v->VSRCibrIbrPtr[0] -= FloatTheveninLimit;
            else if (TheveninLimit != 0.0)
                v->VSRCibrIbrPtr[0] -= TheveninLimit;
        }
        if (!DoNotStampACsources) {
            ckt->CKTrhs[br] += v->VSRCacReal;
            ckt->CKTirhs[br] += v->VSRCacImag;
        }
    });
}

}  // namespace SPICE_NS
