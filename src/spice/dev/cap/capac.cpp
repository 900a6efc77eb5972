// Capacitor AC load and noise.
#include "spice/precision.h"

#include "spice/ckt/cktextern.h"
#include "spice/dev/cap/capdefs.h"
#include "spice/dev/cap/capstamps.h"
#include "spice/dev/cap/capwalk.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/mt/mtstate.h"
#include "spice/spice/runstate.h"

#include <cmath>
#include <complex>

namespace SPICE_NS {

using Cplx = std::complex<Real>;

namespace {

// 1 / z. A series impedance without a real part, as an ideal capacitor's, comes out as the
// division makes it: -1 / Im z for the imaginary part and a zero of the sign of Im z for the
// real one, without the general division.
inline Cplx Reciprocal(const Cplx& z) {
    const Real re = z.real(), im = z.imag();
    if (re == 0.0 && !std::signbit(re) && im != 0.0 && std::isfinite(im))
        return Cplx(std::copysign(Real(0.0), im), Real(-1.0) / im);
    return Real(1.0) / z;
}

// The admittance, inlined into the AC load (a returned pair that goes through memory
// costs the load more than the arithmetic).
// C is a record or the values an array entry holds of it.
template <class C>
[[gnu::always_inline]] inline Cplx Admittance(const C* c, Real w, bool guard) {
    const Real m = c->CAPm;
    Cplx y(0.0, w * c->CAPcpar);
    if (c->CAPrpar != 0.0) y += 1.0 / c->CAPrpar;
    if (!guard || w * c->CAPcapac != 0.0) {
        Cplx zsh(0.0, w * c->CAPlser);
        if ((c->CAPflags & CAP_RLSHUNT_GIVEN) && c->CAPrlshunt != 0.0)
            zsh = c->CAPrlshunt * zsh / (c->CAPrlshunt + zsh);
        const Cplx zs = c->CAPrser + zsh + Cplx(0.0, -1.0 / (w * c->CAPcapac));
        y += Reciprocal(zs);
    }
    y *= m;
    return y;
}

// Places ahead that the AC load through the arrays fetches an entry's diagonal element.
constexpr long kCAPfetchAcTargets = 16;

}  // namespace

sIFcomplex CAPadmittance(const sCAPinstance* c, Real w, bool guard) {
    const Cplx y = Admittance(c, w, guard);
    return {y.real(), y.imag()};
}

void CAPacLoad(sGENmodel* models, sCKTcircuit* ckt) {
    const Real w = ckt->CKTomega;
    if (sCAParrays* a = const_cast<sCAParrays*>(CAParraysOf(models))) {
        sCAPacOutput* out = a->acOut.data();
        const sCAPbranch* branch = a->branches.data();
        const sCAPacValues* values = a->acValues.data();
        // An entry skipped (m 0) keeps its admittance invalid from the arrays' making.
        const long count = long(a->ac.size());
        const sCAPacEntry* ac = a->ac.data();
        for (long k = 0; k < count; k++) {
            if (k + kCAPfetchAcTargets < count) __builtin_prefetch(ac[k + kCAPfetchAcTargets].diag, 1);
            const sCAPacEntry& e = ac[k];
            Real C;
            Cplx y;
            if (e.kind & kCAPentryRecord) {
                C = values->CAPcapac;
                y = Admittance(values++, w, true);
            } else {
                C = e.v.CAPcapac;
                y = Admittance(&e.v, w, true);
            }
            const Real yr = y.real(), yi = y.imag();
            sCAPacOutput& o = out[e.out];
            o.valid = w * C != 0.0;
            o.omega = w;
            o.y[0] = yr;
            o.y[1] = yi;
            // diag is (n-,n-) when n+ is ground.
            if (!e.ground) {
                e.diag[0] += yr;
                e.diag[1] += yi;
            }
            if (e.kind & kCAPentryBranch) {
                const sCAPbranch& br = *branch++;
                br.negNeg[0] += yr;
                br.negNeg[1] += yi;
                br.posNeg[0] -= yr;
                br.posNeg[1] -= yi;
                br.negPos[0] -= yr;
                br.negPos[1] -= yi;
            }
        }
        a->acLive = true;
        return;
    }
    CAParrays.acLive = false;
    auto targets = [](const sCAPinstance* c) {
        __builtin_prefetch(c->CAPposPosPtr, 1);
        if (c->negNode() != 0) {
            __builtin_prefetch(c->CAPnegNegPtr, 1);
            __builtin_prefetch(c->CAPposNegPtr, 1);
            __builtin_prefetch(c->CAPnegPosPtr, 1);
        }
    };
    auto fetch = [](const sCAPinstance* c) { CAPprefetchRecord(c, &c->CAPcpar); };
    CAPwalk(models, 0, 1, false, fetch, targets, [&](sCAPinstance* c, const sCAPmodel*) {
        if (c->CAPm == 0.0) {
            c->CAPacYvalid = false;
            return;
        }
        const Cplx a = Admittance(c, w, true);
        const Real yr = a.real(), yi = a.imag();
        // Without the guard the output would make the same admittance unless w C is 0.
        c->CAPacYvalid = w * c->CAPcapac != 0.0;
        c->CAPacOmega = w;
        c->CAPacY[0] = yr;
        c->CAPacY[1] = yi;
        // The imaginary part of a complex element follows its real part. Row and column 0
        // (the trash element) take no part in the equations and are left out.
        const int p = c->posNode(), n = c->negNode();
        if (p != 0) {
            c->CAPposPosPtr[0] += yr;
            c->CAPposPosPtr[1] += yi;
        }
        if (n != 0) {
            c->CAPnegNegPtr[0] += yr;
            c->CAPnegNegPtr[1] += yi;
        }
        if (p != 0 && n != 0) {
            c->CAPposNegPtr[0] -= yr;
            c->CAPposNegPtr[1] -= yi;
            c->CAPnegPosPtr[0] -= yr;
            c->CAPnegPosPtr[1] -= yi;
        }
    });
}

namespace {

bool Present(const sCAPinstance* c, uint32_t flag, Real value, bool stepped) {
    return (c->CAPflags & flag) && (stepped || value != 0.0);
}

bool TakesPart(const sCAPinstance* c, bool stepped) {
    if ((c->CAPflags & CAP_NOISELESS) || c->CAPm == 0.0) return false;
    return Present(c, CAP_RPAR_GIVEN, c->CAPrpar, stepped) ||
           Present(c, CAP_RSER_GIVEN, c->CAPrser, stepped) ||
           (Present(c, CAP_RLSHUNT_GIVEN, c->CAPrlshunt, stepped) &&
            (stepped || c->CAPlser != 0.0));
}

}  // namespace

int CAPnoise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* totalDensity) {
    const bool stepped = StepJob != nullptr;
    DEVforEach<sCAPinstance>(models, [&](sCAPinstance* c) {
        if (!TakesPart(c, stepped)) return;
        if (mode == 1) {
            NOISEaddSourceName(data, IFnewUid(nullptr, c->GENname ? c->GENname : "", 32,
                                              nullptr));
            return;
        }
        if (mode != 2) return;
        const int p = c->posNode(), n = c->negNode();
        const Real w = 2.0 * M_PI * NOISEfrequency(data);
        const Real T = c->CAPtemp;
        const Real mm = c->CAPm;
        const Real Rs = c->CAPrser / mm, Ls = c->CAPlser / mm;
        const Real Ce = mm * c->CAPcapac;
        const Real vn2 = NTransconductance(ckt, p, n);  // |Vn|^2
        const bool shunt = (c->CAPflags & CAP_RLSHUNT_GIVEN) && c->CAPrlshunt != 0.0;
        const Real Rsh = c->CAPrlshunt / mm;
        Cplx zl(0.0, 0.0), zsh(0.0, 0.0);
        if (Ls != 0.0) {
            zl = Cplx(0.0, w * Ls);
            if (shunt) zl = Rsh * zl / (Rsh + zl);
            zsh = zl;
        }
        const Cplx zcap = Ce != 0.0 && w != 0.0 ? Cplx(0.0, -1.0 / (w * Ce)) : Cplx(0.0);
        Real density = 0.0;
        if (c->CAPgpar != 0.0) density += NevalThermNoise(ckt, p, n, c->CAPgpar, T);
        if ((c->CAPflags & CAP_RSER_GIVEN) && Rs != 0.0) {
            const Real z2 = std::norm(Rs + zcap + zl);
            if (z2 != 0.0) density += 4.0 * kDEVboltz * T * Rs * vn2 / z2;
        }
        if (shunt && Ls != 0.0) {
            const Real z2 = std::norm(Rs + zcap + zsh);
            if (z2 != 0.0)
                density += 4.0 * kDEVboltz * T / Rsh * vn2 * std::norm(zsh) / z2;
        }
        *totalDensity += density;
        NOISEaddOutput(data, std::sqrt(density));
    });
    return 0;
}

}  // namespace SPICE_NS
