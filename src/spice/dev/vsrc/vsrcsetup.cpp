// Voltage-source setup (form, matrix elements, states), temperature (phasor) and branch.
#include "spice/precision.h"

#include "spice/ckt/tskdefs.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/vsrc/vsrcdefs.h"
#include "spice/shared/log/spicelog.h"
#include "spice/sparse/spmatrix.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace SPICE_NS {

namespace {

// Prepares each source for the loads. Setup reads and conditions the waveform, picks the Norton or
// branch form, fetches that form's matrix elements and reserves the state slots; the temperature
// pass then turns magnitude and phase into the phasor the AC load stamps. VSRCfindBr can create
// the branch on request, and a source that has one by the time of setup keeps the branch form even
// with a series resistance.
inline sVSRCinstance* Inst(sGENinstance* i) { return static_cast<sVSRCinstance*>(i); }

// Zero means not made yet, so the lookup and setup can both call this and share one equation.
void MakeBranch(sCKTcircuit* ckt, sVSRCinstance* v) {
    if (v->VSRCbranch == 0) v->VSRCbranch = CKTmkCur(ckt, v->GENname, "branch")->number;
}

}  // namespace

int VSRCfindBr(sCKTcircuit* ckt, sGENmodel* models, const char* name) {
    if (!name) return 0;
    sVSRCinstance* v = DEVfindNamed<sVSRCinstance>(models, name);
    if (!v) return 0;
    MakeBranch(ckt, v);
    return v->VSRCbranch;
}

void VSRCsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates) {
    DEVforEach<sVSRCinstance>(models, [&](sVSRCinstance* v) {
        const int p = v->posNode(), n = v->negNode();

        // A trigger expression switches the breakpoints off: its corners are met through
        // the time-step limit and the convergence test.
        if (v->VSRCtrigger) v->VSRCflags |= VSRC_NOBRKPNTS;
        // The file must be read before SRCconditionWave, which then checks the resulting list like
        // one from the card.
        if (v->VSRCwaveFile) {
            v->VSRCfunctionType = SRC_PWL;
            v->VSRCflags |= VSRC_WAVE_GIVEN;
            SRCreadWaveFile(ckt, v->wave());
        }

        // Only an explicit zero removes the source. The test comes before the default is filled
        // in, so an ungiven multiplicity becomes 1 and is not taken for a removal.
        const bool removed = (v->VSRCflags & VSRC_M_GIVEN) && v->VSRCm == 0.0;
        if (!(v->VSRCflags & VSRC_M_GIVEN)) v->VSRCm = 1.0;
        if (!removed) {
            SRCconditionWave(ckt, v->wave());

            // With a series resistance and nobody asking for the branch, the source is a
            // conductance beside a current, which saves an equation and needs a nonzero rser.
            if (v->VSRCbranch == 0 && v->VSRCrser != 0.0) {
                v->VSRCflags |= VSRC_NORTON;
                v->VSRCextra[0] = spGetElement(matrix, p, p);
                v->VSRCextra[1] = spGetElement(matrix, n, n);
                v->VSRCextra[2] = spGetElement(matrix, p, n);
                v->VSRCextra[3] = spGetElement(matrix, n, p);
                AddFloatingNodeConnection(p, n);
            } else {
                // With both ends on one node and no resistance, the branch row would read 0 =
                // value, which no current can satisfy.
                if (p == n && v->VSRCrser == 0.0) {
                    SpiceError("Shorted voltage source: %s", Cap(v->GENname));
                    return;
                }
                v->VSRCflags &= uint16_t(~VSRC_NORTON);
                MakeBranch(ckt, v);
                const int br = v->VSRCbranch;
                v->VSRCposIbrPtr = spGetElement(matrix, p, br);
                v->VSRCnegIbrPtr = spGetElement(matrix, n, br);
                v->VSRCibrNegPtr = spGetElement(matrix, br, n);
                v->VSRCibrPosPtr = spGetElement(matrix, br, p);
                if (v->VSRCrser == 0.0) AddVoltageShort(v->GENname, p, n);
                // These conditions mirror the diagonal choice in LoadOne, which skips the diagonal
                // when the pointer is null; a new case there needs its element here.
                const bool needsDiag =
                    v->VSRCrser != 0.0 || TheveninLimit != 0.0 ||
                    (FloatTheveninLimit != 0.0 && p != 0 && n != 0);
                if (needsDiag) {
                    v->VSRCibrIbrPtr = spGetElement(matrix, br, br);
                    if (v->VSRCcpar != 0.0) {
                        v->VSRCextra[0] = spGetElement(matrix, br, p);
                        v->VSRCextra[1] = spGetElement(matrix, br, n);
                        v->VSRCextra[2] = spGetElement(matrix, p, br);
                        v->VSRCextra[3] = spGetElement(matrix, n, br);
                    }
                }
                AddFloatingNodeConnection(p, n);
            }
        }
        // A removed source also gets its slots, though its load returns before using them.
        v->GENstate = *numStates;
        *numStates += VSRCnumStates;
        OneTimeTreeSetupAndConversions(v->VSRCtrigger, v->GENname, ckt);
    });
}

void VSRCtemp(sGENmodel* models, sCKTcircuit*) {
    DEVforEach<sVSRCinstance>(models, [&](sVSRCinstance* v) {
        // A bare "ac" means magnitude 1 at phase 0.
        if (v->VSRCflags & VSRC_AC_GIVEN) {
            if (!(v->VSRCflags & VSRC_ACMAG_GIVEN)) v->VSRCacMag = 1.0;
            if (!(v->VSRCflags & VSRC_ACPHASE_GIVEN)) v->VSRCacPhase = 0.0;
        }
        // Such a source still loads, with its stored DC value. A wave file counts as a value
        // because setup raises the wave flag for it.
        if (!(v->VSRCflags & (VSRC_DC_GIVEN | VSRC_AC_GIVEN | VSRC_WAVE_GIVEN)))
            QuietSpiceLog("%s: Missing value, assumed 0V @ DC\n", Cap(v->GENname));
        // The same conversion as KeepPhasor in the setter, so both must change together.
        const Real radians = v->VSRCacPhase * std::numbers::pi_v<Real> / 180.0;
        v->VSRCacReal = v->VSRCacMag * std::cos(radians);
        v->VSRCacImag = v->VSRCacMag * std::sin(radians);
    });
}

}  // namespace SPICE_NS
