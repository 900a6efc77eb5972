// The level-3 drain current out of line, its body terms and its geometry terms
// (mos3current.h holds the current itself).
#include "spice/precision.h"

#include "spice/dev/mos3/mos3current.h"

#include <cmath>

namespace SPICE_NS {

namespace {
constexpr Real kCharge = 1.602176462e-19;
}  // namespace

void MOS3formBodyTerms(const sMOSmodel* m, sMOSinstance* h, Real vbsIn) {
    using namespace mos3;
    const D vbs(vbsIn, 0.0, 0.0, 1.0);
    const Real phi = h->phiT;
    const Real xj = m->MOSxj, xd = m->MOSxd, nf = m->MOSnarrowFactor;
    const sMOS3geometry& c = h->mos3;
    const bool nfs = m->MOSnfs != 0.0;
    sMOS3bodyTerms& body = h->mos3body;
    D fbody, qbonco, xn = 1.0;
    // Surface potential.
    D phibs, sqphbs;
    if (vbs <= 0.0) {
        phibs = phi - vbs;
        sqphbs = Sqrt(phibs);
    } else {
        sqphbs = Sqrt(phi) / (1.0 + vbs / (2.0 * phi));
        phibs = sqphbs * sqphbs;
    }
    // Short-channel factor.
    D fshort = 1.0;
    if (xj != 0.0 && xd != 0.0) {
        const Real djonxj = c.ldOverXj;
        // Over xj: a dual's division by a constant is the product with its inverse.
        const D wponxj = xd * sqphbs * c.invXj;
        const D arga = 0.0631353 + 0.8013292 * wponxj - 0.01110777 * wponxj * wponxj + djonxj;
        const D argc = wponxj / (1.0 + wponxj);
        const D argb = Sqrt(1.0 - argc * argc);
        fshort = 1.0 - c.xjOverLeff * (arga * argb - djonxj);
    }
    // Body effect, the narrow-width term over the drawn width.
    const D gammas = m->MOSgamma * fshort;
    fbody = 0.5 * gammas / (2.0 * sqphbs) + c.nfOverW;
    qbonco = gammas * sqphbs + nf * phibs * c.invW;
    if (nfs) xn = c.xnBase + qbonco / (2.0 * phibs);
    body.valid = true;
    body.vbs = vbsIn;
    MOSdualStore(fbody, body.fbody);
    MOSdualStore(qbonco, body.qbonco);
    MOSdualStore(xn, body.xn);
}

void MOS3geometryTerms(const sMOSmodel* m, sMOSinstance* h) {
    const Real Leff = h->Leff, w = h->w, xj = m->MOSxj;
    sMOS3geometry& c = h->mos3;
    c.etaS = m->MOSeta * 8.15e-22 / (m->MOScox * Leff * Leff * Leff);
    c.ldOverXj = m->MOSld / xj;
    c.invXj = 1.0 / xj;
    c.xjOverLeff = xj / Leff;
    c.nfOverW = m->MOSnarrowFactor / w;
    c.invW = 1.0 / w;
    c.invLeff = 1.0 / Leff;
    c.xnBase = 1.0 + kCharge * m->MOSnfs * 1e4 * Leff * w / h->coxWL;
    c.vbi = m->MOStype * h->vbiT;
    c.vt = h->temp * mos3::kKoverQ;
    c.vmaxLeff = Leff * m->MOSvmax;
    c.u0m = h->u0T * 1e-4;
    c.kappaAlpha = m->MOSkappa * m->MOSalpha;
    c.halfLeff = 0.5 * Leff;
    c.leffSq = Leff * Leff;
}

void MOS3drainCurrent(const sMOSmodel* m, sMOSinstance* h, Real vgs, Real vds, Real vbs, Real,
                      sMOSdrain* o) {
    MOS3current(m, h, vgs, vds, vbs, o);
}

}  // namespace SPICE_NS
