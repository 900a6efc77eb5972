// Current-source setup (checks, matrix elements), temperature (phasor) and the setup
// services of the circuit core.
#include "spice/precision.h"

#include "spice/dev/devsup/devext.h"
#include "spice/dev/isrc/isrcdefs.h"
#include "spice/shared/log/spicelog.h"
#include "spice/sparse/spmatrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace SPICE_NS {

namespace {

// Prepares current sources for the analyses: it checks each source's settings, obtains its matrix
// elements, and turns AC magnitude and phase into a phasor. Setup goes through a source in a fixed
// order, from wave file and step list through resistance and table to the matrix, and a source
// that fails a check is skipped while the rest are still examined. Marking grounded sources as
// loads has to come before setup, since that mark decides whether matrix elements are needed.
inline sISRCinstance* Inst(sGENinstance* i) { return static_cast<sISRCinstance*>(i); }

// A colon in the name marks an instance inside a subcircuit; a null name counts as top level.
bool TopLevel(const char* name) { return !(name && std::strchr(name, ':')); }

}  // namespace

// Compacts the list in place, dropping only neighbours that repeat: 1, 1, 2, 2, 1 becomes 1, 2, 1.
// The first ramp then lasts the first change over the slew rate, so 1 A to 3 A at 2e6 A/s takes 1
// us. That time belongs to the circuit, and the last source checked sets it.
bool CheckAndAdjustStepList(sCKTcircuit* ckt, sISRCinstance* s) {
    int kept = 0;
    for (int i = 0; i < s->ISRCstepCount; i++)
        if (kept == 0 || s->ISRCsteps[i] != s->ISRCsteps[kept - 1])
            s->ISRCsteps[kept++] = s->ISRCsteps[i];
    s->ISRCstepCount = kept;
    if (kept < 2) {
        SpiceError("%s: There must be at least two unique step currents in the step list",
                   Cap(s->GENname));
        return false;
    }
    // An unset slew rate (0) steps at once instead of ramping forever.
    ckt->CKTloadStepRampTime =
        ckt->CKTstepSlewRate != 0.0
            ? std::fabs((s->ISRCsteps[1] - s->ISRCsteps[0]) / ckt->CKTstepSlewRate)
            : Real(0.0);
    // The longest list among the sources sets the number of steps; shorter ones hold their last
    // current.
    ckt->CKTnumLoadSteps = std::max(ckt->CKTnumLoadSteps, kept);
    return true;
}

void ISRCsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int*) {
    // Cleared first, because the step lists can only raise it.
    ckt->CKTnumLoadSteps = 0;
    for (sGENmodel* m = models; m; m = m->GENnextModel)
        for (sGENinstance* gi = m->GENinstances; gi; gi = gi->GENnextInstance) {
            sISRCinstance* s = Inst(gi);
            const int p = s->posNode(), n = s->negNode();

            // A wave file overrides any other waveform. It comes before the resistance check so
            // that a file given together with a resistance is refused.
            if (s->ISRCwaveFile) {
                s->ISRCfunctionType = SRC_PWL;
                s->ISRCflags |= ISRC_WAVE_GIVEN;
                SRCreadWaveFile(ckt, s->wave());
            }
            if (s->ISRCstepCount > 0 && !CheckAndAdjustStepList(ckt, s)) continue;

            // Zero ohms counts as no resistance, since the load divides by it.
            if ((s->ISRCflags & ISRC_R_GIVEN) && s->ISRCresist == 0.0)
                s->ISRCflags &= uint8_t(~ISRC_R_GIVEN);
            if ((s->ISRCflags & ISRC_R_GIVEN) &&
                ((s->ISRCflags & (ISRC_DC_GIVEN | ISRC_WAVE_GIVEN)) || s->ISRCstepCount > 0 ||
                 s->ISRCtableCount > 0)) {
                SpiceError("Current specified with a resistance for load current %s",
                           Cap(s->GENname));
                continue;
            }

            SRCconditionWave(ckt, s->wave());

            bool ordered = true;
            // Compares each voltage with the one a pair earlier. Equal voltages would make the
            // lookup divide by zero, and the negated test also stops NaN.
            for (int i = 2; i < s->ISRCtableCount && ordered; i += 2)
                if (!(s->ISRCtable[i] > s->ISRCtable[i - 2])) {
                    SpiceError("Load I(v) pairs out of voltage order in source %s\n    %g is "
                               "not before %g",
                               Cap(s->GENname), double(s->ISRCtable[i - 2]),
                               double(s->ISRCtable[i]));
                    ordered = false;
                }
            if (!ordered) continue;

            const bool conducts = s->ISRCtableCount > 0 ||
                                  (s->ISRCflags & (ISRC_LOAD | ISRC_R_GIVEN));
            // A plain source touches only the right-hand side, so its pointers stay unset. The
            // gmin flag must be settled before this point, as the load stamps through them.
            if ((ckt->CKTflags & CKTF_GMINCURRENTS) || conducts) {
                s->ISRCnegNegPtr = spGetElement(matrix, n, n);
                s->ISRCposPosPtr = spGetElement(matrix, p, p);
                s->ISRCnegPosPtr = spGetElement(matrix, n, p);
                s->ISRCposNegPtr = spGetElement(matrix, p, n);
            }
            if (conducts) {
                AddFloatingNodeConnection(p, n);
            } else {
                AddFloatingNode(p);
                AddFloatingNode(n);
            }

            // An AC value alone is enough to pass.
            if (s->ISRCtableCount == 0 &&
                !(s->ISRCflags & (ISRC_DC_GIVEN | ISRC_R_GIVEN | ISRC_AC_GIVEN)) &&
                s->ISRCfunctionOrder == 0 && s->ISRCstepCount == 0)
                SpiceFatal("Missing current value for \"%s\"", Cap(s->GENname));
        }
}

void ISRCtemp(sGENmodel* models, sCKTcircuit*) {
    DEVforEach<sISRCinstance>(models, [&](sISRCinstance* s) {
        if (s->ISRCflags & ISRC_AC_GIVEN) {
            // "ac" without numbers means 1 A at 0 degrees.
            if (!(s->ISRCflags & ISRC_ACMAG_GIVEN)) s->ISRCacMag = 1.0;
            if (!(s->ISRCflags & ISRC_ACPHASE_GIVEN)) s->ISRCacPhase = 0.0;
        }
        const Real radians = s->ISRCacPhase * std::numbers::pi_v<Real> / 180.0;
        s->ISRCacReal = s->ISRCacMag * std::cos(radians);
        s->ISRCacImag = s->ISRCacMag * std::sin(radians);
    });
}

void FlagLoads(sCKTcircuit* ckt) {
    DEVforEach<sISRCinstance>(ckt->CKThead[DEV_ISRC], [&](sISRCinstance* s) {
        if (TopLevel(s->GENname) && (s->posNode() == 0 || s->negNode() == 0))
            s->ISRCflags |= ISRC_LOAD;
    });
}

void CheckForDanglingISRCs(sCKTcircuit* ckt) {
    // Without a matrix the size is 0, so any node other than ground counts as dangling. Only the
    // first such source is reported.
    const int size = ckt->CKTmatrix ? ckt->CKTmatrix->ExtSize : 0;
    if (sGENinstance* gi = DEVfind(ckt->CKThead[DEV_ISRC], [size](sGENinstance* i) {
            return i->GENnode[0] > size || i->GENnode[1] > size;
        }))
        SpiceError("Dangling current source: %s\n", Cap(gi->GENname));
}

}  // namespace SPICE_NS
