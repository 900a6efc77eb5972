// What the BSIM3 and BSIM4 parameter checks share: the comparison of a model card's version
// text with the implemented version, and the run of fatal checks common to both families.
#pragma once

#include "spice/precision.h"

namespace SPICE_NS {

// True when a model card's version text is accepted for the implemented version (same major
// number, not newer field by field); a missing or empty text is accepted.
bool IsRecognizedBSIMversion(const char* implemented, const char* given);

// The fatal checks both families make, in their order, on a size record p (its nsub, ngate,
// xj, dvt1, dvt1w, w0, weff, dsub, b1, delta, pclm, drout) with the temperature values of u0
// and vsat: F(condition, message, value) logs and marks each finding.
template <class P, class Fatal>
void BSIMcommonFatalChecks(const P* p, Real u0temp, Real vsattemp, Fatal F) {
    F(p->nsub <= 0.0, "Fatal: Nsub = %g is not positive.\n", p->nsub);
    F(p->ngate < 0.0, "Fatal: Ngate = %g is not positive.\n", p->ngate);
    F(p->ngate > 1.0e25, "Fatal: Ngate = %g is too high.\n", p->ngate);
    F(p->xj <= 0.0, "Fatal: Xj = %g is not positive.\n", p->xj);
    F(p->dvt1 < 0.0, "Fatal: Dvt1 = %g is negative.\n", p->dvt1);
    F(p->dvt1w < 0.0, "Fatal: Dvt1w = %g is negative.\n", p->dvt1w);
    F(p->w0 == -p->weff, "Fatal: (W0 + Weff) = 0 causing divided-by-zero.\n", 0.0);
    F(p->dsub < 0.0, "Fatal: Dsub = %g is negative.\n", p->dsub);
    F(p->b1 == -p->weff, "Fatal: (B1 + Weff) = 0 causing divided-by-zero.\n", 0.0);
    F(u0temp <= 0.0, "Fatal: u0 at current temperature = %g is not positive.\n", u0temp);
    F(p->delta < 0.0, "Fatal: Delta = %g is less than zero.\n", p->delta);
    F(vsattemp <= 0.0, "Fatal: Vsat at current temperature = %g is not positive.\n", vsattemp);
    F(p->pclm <= 0.0, "Fatal: Pclm = %g is not positive.\n", p->pclm);
    F(p->drout < 0.0, "Fatal: Drout = %g is negative.\n", p->drout);
}

}  // namespace SPICE_NS
