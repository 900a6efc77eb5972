// Inductor AC load and noise.
#include "spice/precision.h"

#include "spice/ckt/cktextern.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/ind/inddefs.h"
#include "spice/spice/runstate.h"

#include <cmath>
#include <complex>

namespace SPICE_NS {

using Cplx = std::complex<Real>;

namespace {

// Adds the small-signal terms of inductors and mutual inductances to the complex matrix, where
// each entry pointer addresses the real part at [0] and the imaginary part at [1], and sums the
// inductors' thermal noise. A branch-form inductor gets -z on its branch diagonal; a no-branch one
// gets 1/z across its terminals through AddNodeAdmittance. Mutual terms link two branch rows. The
// noise pass forms its impedance from the same INDrser, INDinductT and INDm as the AC load, so the
// two must change together.
void AddNodeAdmittance(sINDinstance* l, Cplx y) {
    l->INDposPosPtr[0] += y.real();
    l->INDposPosPtr[1] += y.imag();
    l->INDnegNegPtr[0] += y.real();
    l->INDnegNegPtr[1] += y.imag();
    l->INDposNegPtr[0] -= y.real();
    l->INDposNegPtr[1] -= y.imag();
    l->INDnegPosPtr[0] -= y.real();
    l->INDnegPosPtr[1] -= y.imag();
}

}  // namespace

void INDacLoad(sGENmodel* models, sCKTcircuit* ckt) {
    const Real w = ckt->CKTomega;
    DEVforEach<sINDinstance>(models, [&](sINDinstance* l) {
        if (l->INDm == 0.0) return;
        // INDm parallel devices divide the impedance: 0.2 ohm and 1 mH with INDm = 2 at w = 1000
        // give z = 0.1 + 0.5j.
        const Cplx z(l->INDrser / l->INDm, w * l->INDinductT / l->INDm);
        if (l->noBranch()) {
            AddNodeAdmittance(l, Real(1.0) / z);
        } else {
            l->INDposBrPtr[0] += 1.0;
            l->INDbrPosPtr[0] += 1.0;
            l->INDnegBrPtr[0] -= 1.0;
            l->INDbrNegPtr[0] -= 1.0;
            l->INDbrBrPtr[0] -= z.real();
            l->INDbrBrPtr[1] -= z.imag();
        }
        if (l->INDgparAC != 0.0 || (l->INDflags & IND_CPAR))
            AddNodeAdmittance(l, Cplx(l->INDgparAC, w * l->INDcpar * l->INDm));
    });
}

void MUTacLoad(sGENmodel* models, sCKTcircuit* ckt) {
    DEVforEach<sMUTinstance>(models, [ckt](sMUTinstance* k) {
        if (!k->MUTbr1br2Ptr) return;
        // Row 1 then reads v1 - z1 i1 - jwM i2 = 0, so only the imaginary part changes.
        k->MUTbr1br2Ptr[1] -= ckt->CKTomega * k->MUTfactor;
        k->MUTbr2br1Ptr[1] -= ckt->CKTomega * k->MUTfactor;
    });
}

int INDnoise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* totalDensity) {
    const bool stepped = StepJob != nullptr;
    DEVforEach<sINDinstance>(models, [&](sINDinstance* l) {
        if ((l->INDflags & IND_NOISELESS) || l->INDm == 0.0) return;
        const bool rser = (l->INDflags & IND_RSER_GIVEN) && l->INDrser != 0.0;
        // Both modes pass the same filters, so names and outputs stay in step; under StepJob a
        // lossless inductor keeps its entry with zero density.
        if (!(rser || l->INDgparAC != 0.0 || stepped)) return;
        if (mode == 1) {
            NOISEaddSourceName(data, IFnewUid(nullptr, l->GENname ? l->GENname : "", 32,
                                              nullptr));
            return;
        }
        if (mode != 2) return;
        const int p = l->posNode(), n = l->negNode();
        const Real T = l->INDtemp;
        const Real Rs = l->INDrser / l->INDm;
        Real density = 0.0;
        if (Rs != 0.0) {
            if (l->noBranch()) {
                const Real w = 2.0 * M_PI * NOISEfrequency(data);
                // The series noise voltage becomes a terminal current, hence the division by
                // |z|^2: Rs = 1 and wL/m = 3 give 10.
                const Real z2 = std::norm(Cplx(Rs, w * l->INDinductT / l->INDm));
                density += 4.0 * kDEVboltz * T * Rs * NTransconductance(ckt, p, n) / z2;
            } else {
                density += 4.0 * kDEVboltz * T * Rs * NTransconductance(ckt, l->branch(), 0);
            }
        }
        if (l->INDgparAC != 0.0) density += NevalThermNoise(ckt, p, n, l->INDgparAC, T);
        *totalDensity += density;
        NOISEaddOutput(data, std::sqrt(density));
    });
    return 0;
}

}  // namespace SPICE_NS
