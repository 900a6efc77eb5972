// Behavioral-source AC load and noise.
#include "spice/precision.h"

#include <cmath>
#include <vector>

#include "spice/ckt/cktextern.h"
#include "spice/ckt/tskdefs.h"
#include "spice/dev/asrc/asrcdefs.h"
#include "spice/dev/devsup/devext.h"
#include "spice/inp/inpptree.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"

namespace SPICE_NS {

namespace {

inline sASRCinstance* Inst(sGENinstance* i) { return static_cast<sASRCinstance*>(i); }

inline void AddC(Real* element, Real re, Real im) {
    element[0] += re;
    element[1] += im;
}

void AcLoadOne(sCKTcircuit* ckt, sASRCinstance* b) {
    sINPparseTree* tree = b->ASRCtree;
    if (!tree) return;
    const int nv = tree->numVars;
    const Real w = ckt->CKTomega;
    // Reused from one frequency point to the next: the AC load runs once per point.
    thread_local std::vector<Real> imag;
    imag.assign(size_t(nv > 0 ? nv : 1) + 1, Real(0.0));
    Real* re = b->ASRCacValues;

    // Time functions (ddt and the like) have complex small-signal derivatives.
    if (b->ASRCacVars && re && !b->ASRCnojacob)
        IFevalSmallSignal(tree, b->ASRCacVars, re, imag.data());

    // The transfer function at this frequency.
    const bool filter = b->hasFilter();
    sComplex h{1.0, 0.0};
    if (filter) h = b->hasTable() ? LaplaceFreqEval(b, w) : LaplaceEval(b->ASRClaplace, w);
    const bool keepFactors = filter || b->ASRCacVars;

    const bool voltage = b->ASRCtype == ASRC_VOLTAGE;
    Real** el = b->ASRCelements;
    bool structure = false;
    auto Structure = [&]() {
        if (structure) return;
        structure = true;
        el[0][0] += 1.0;
        el[1][0] -= 1.0;
        el[2][0] -= 1.0;
        el[3][0] += 1.0;
    };
    int e = voltage ? 4 : 0;
    for (int i = 0; i < nv; ++i) {
        switch (tree->varTypes[i]) {
        case PT_VAR_VOLTAGE:
        case PT_VAR_CURRENT: {
            const Real dr = re ? re[i] : Real(0.0);
            const Real di = imag[size_t(i)];
            Real fr = dr, fi = di;
            if (filter) {
                fr = dr * h.re - di * h.im;
                fi = dr * h.im + di * h.re;
            }
            if (voltage) {
                Structure();
                AddC(el[e], -fr, -fi);
                e += 1;
            } else {
                if (keepFactors && b->ASRCacFactors) b->ASRCacFactors[i] = {fr, fi};
                AddC(el[e], fr, fi);
                AddC(el[e + 1], -fr, -fi);
                e += 2;
            }
            break;
        }
        case PT_VAR_SPECIAL:
        case PT_VAR_ACCESSOR: break;
        default: SpiceInternalError(7); return;
        }
    }

    // The series Thevenin resistance and the structure of the voltage form.
    if (voltage) {
        if (b->ASRCbrBrPtr) {
            if (FloatTheveninLimit != 0.0 && b->posNode() != 0 && b->negNode() != 0)
                b->ASRCbrBrPtr[0] -= FloatTheveninLimit;
            else if (TheveninLimit != 0.0)
                b->ASRCbrBrPtr[0] -= TheveninLimit;
        }
        Structure();
    }

    // Parallel conductance.
    if (b->ASRCgpar != 0.0) {
        const Real g = b->ASRCgpar;
        b->ASRCposPosPtr[0] += g;
        b->ASRCnegNegPtr[0] += g;
        b->ASRCposNegPtr[0] -= g;
        b->ASRCnegPosPtr[0] -= g;
    }
}

}  // namespace

void ASRCacLoad(sGENmodel* models, sCKTcircuit* ckt) {
    DEVforEach<sASRCinstance>(models, [ckt](sASRCinstance* b) { AcLoadOne(ckt, b); });
}

// Only the parallel conductance makes noise; the expression itself is noiseless. In a
// stepped run every current form registers its source, so that each step lists the same
// noise outputs.
int ASRCnoise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* totalDensity) {
    const bool stepped = (StepState & kStepStepped) != 0;
    DEVforEach<sASRCinstance>(models, [&](sASRCinstance* b) {
        if (b->ASRCtype == ASRC_VOLTAGE) return;
        if (b->ASRCgpar == 0.0 && !stepped) return;
        if (mode == 1) {
            NOISEaddSourceName(data, IFnewUid(nullptr, b->GENname, 32, nullptr));
        } else if (mode == 2) {
            const Real density = NevalThermNoise(ckt, b->posNode(), b->negNode(),
                                                 b->ASRCgpar, ckt->CKTtemp);
            NOISEaddOutput(data, std::sqrt(density));
            *totalDensity += density;
        }
    });
    return OK;
}

}  // namespace SPICE_NS
