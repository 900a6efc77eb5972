// Lossy-line setup, temperature step (with the RLC impulse-response cut-off), the queries of
// the analyses, outputs and destroy.
#include "spice/precision.h"

#include "spice/dev/devsup/devdestroy.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/fastexp.h"
#include "spice/dev/ltra/ltradefs.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/sparse/spmatrix.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace SPICE_NS {

namespace {

template <class Fn>
void ForEachModel(sGENmodel* models, Fn fn) {
    for (sGENmodel* m = models; m; m = m->GENnextModel) fn(static_cast<sLTRAmodel*>(m));
}

template <class Fn>
void ForEachInstance(sLTRAmodel* m, Fn fn) {
    for (sGENinstance* i = m->GENinstances; i; i = i->GENnextInstance)
        fn(static_cast<sLTRAinstance*>(i));
}

// The line kind from which of r, l, g and c are nonzero; stops the run for the kinds the
// line does not model.
int LineKind(const sLTRAmodel* m) {
    const bool r = m->LTRAresist != 0.0, l = m->LTRAinduct != 0.0;
    const bool g = m->LTRAconduct != 0.0, c = m->LTRAcapac != 0.0;
    const char* name = Cap(m->GENmodName);
    if (g && (l || c)) {
        SpiceError("%s: Nonzero G (except RG) line not supported yet", name);
        return 0;
    }
    if (int(r) + int(l) + int(g) + int(c) < 2) {
        SpiceError("%s: At least two of R,L,G,C must be specified and nonzero", name);
        return 0;
    }
    if (r && l && !c) {
        SpiceError("%s: RL line not supported yet", name);
        return 0;
    }
    if (!r && l && c) return LTRA_MOD_LC;
    if (r && l && c) return LTRA_MOD_RLC;
    if (r && c) return LTRA_MOD_RC;
    return LTRA_MOD_RG;  // r and g only
}

// The largest step over which the RLC line's h2 response stays straight after td: halves
// the interval after td until the area test passes.
void CutOff(sLTRAmodel* m) {
    const Real td = m->LTRAtd, a = m->LTRAalpha, b = m->LTRAbeta;
    const Real xsmall = td, ysmall = LTRArlcH2Func(td, td, a, b);
    Real xbig = 10.0 * td;
    for (int i = 0; i <= 50; i++) {
        const Real xmid = (td + xbig) * 0.5;
        const Real ybig = LTRArlcH2Func(xbig, td, a, b);
        const Real ymid = LTRArlcH2Func(xmid, td, a, b);
        if (LTRAstraightLineCheck(xbig, ybig, xmid, ymid, xsmall, ysmall, m->LTRAstLineReltol,
                                  m->LTRAstLineAbstol))
            break;
        if (i < 50) xbig = xmid;
    }
    m->LTRAmaxSafeStep = xbig - td;
}

}  // namespace

void LTRAfreeCoefficients(sLTRAmodel* m) {
    std::free(m->LTRAh1dashCoeffs);
    std::free(m->LTRAh2Coeffs);
    std::free(m->LTRAh3dashCoeffs);
    m->LTRAh1dashCoeffs = m->LTRAh2Coeffs = m->LTRAh3dashCoeffs = nullptr;
    m->LTRAmodelListSize = 0;
    LTRAfarReset(m);
}

void LTRAfreeHistory(sLTRAinstance* h) {
    std::free(h->LTRAv1);
    std::free(h->LTRAi1);
    std::free(h->LTRAv2);
    std::free(h->LTRAi2);
    std::free(h->LTRAfar);
    h->LTRAv1 = h->LTRAi1 = h->LTRAv2 = h->LTRAi2 = h->LTRAfar = nullptr;
    h->LTRAinstListSize = h->LTRAfarCap = 0;
    h->LTRAlastStored = -1;
}

void LTRArgFactors(sLTRAmodel* m) {
    const Real r = m->LTRAresist, g = m->LTRAconduct, len = m->LTRAlength;
    const Real x = len * std::sqrt(r * g);
    const Real ep = std::exp(x), em = std::exp(-x);
    m->LTRAcoshlrootGR = 0.5 * (ep + em);
    m->LTRArRsLrGRorG = g <= 1e-10 ? len * r : std::sqrt(r / g) * 0.5 * (ep - em);
    m->LTRArGsLrGRorR = r <= 1e-10 ? len * g : std::sqrt(g / r) * 0.5 * (ep - em);
}

void LTRAsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int*) {
    ForEachModel(models, [&](sLTRAmodel* m) {
        const char* name = Cap(m->GENmodName);
        // A length given as zero, negative or not a number has no line to model.
        if (!(m->LTRAgiven & LTRA_LEN_GIVEN)) {
            m->LTRAlength = 1.0;
        } else if (!(m->LTRAlength > 0.0 && std::isfinite(m->LTRAlength))) {
            SpiceError("%s: lossy line length must be positive (len=%g)", name,
                       double(m->LTRAlength));
            return;
        }
        for (Real v : {m->LTRAresist, m->LTRAinduct, m->LTRAconduct, m->LTRAcapac}) {
            if (!(v >= 0.0 && std::isfinite(v))) {
                SpiceError("%s: lossy line r, l, g and c must be finite and not negative",
                           name);
                return;
            }
        }
        if (!(m->LTRAflags & LTRA_RELTOL_GIVEN)) m->LTRAreltol = 1.0;
        if (!(m->LTRAflags & LTRA_ABSTOL_GIVEN)) m->LTRAabstol = 1.0;
        if (m->LTRAstLineReltol == 0.0) m->LTRAstLineReltol = ckt->CKTreltol;
        if (m->LTRAstLineAbstol == 0.0) m->LTRAstLineAbstol = ckt->CKTabstol;

        if (!(m->LTRAgiven & LTRA_R_GIVEN)) {
            QuietSpiceLog("%s: lossy line series resistance not given, assumed zero\n", name);
            m->LTRAresist = 0.0;
        }
        if (!(m->LTRAgiven & LTRA_L_GIVEN)) {
            QuietSpiceLog("%s: lossy line series inductance not given, assumed zero\n", name);
            m->LTRAinduct = 0.0;
        }
        if (!(m->LTRAgiven & LTRA_C_GIVEN)) {
            QuietSpiceLog("%s: lossy line parallel capacitance not given, assumed zero\n",
                          name);
            m->LTRAcapac = 0.0;
        }
        if (!(m->LTRAgiven & LTRA_G_GIVEN)) m->LTRAconduct = 0.0;

        if (m->LTRAhowToInterp != LTRA_MOD_LININTERP &&
            m->LTRAhowToInterp != LTRA_MOD_QUADINTERP &&
            m->LTRAhowToInterp != LTRA_MOD_MIXEDINTERP) {
            if (ckt->CKTflags & CKTF_TRYTOCOMPACT) {
                QuietSpiceLog(
                    "%s: using linear interpolation because trytocompact option specified\n",
                    name);
                m->LTRAhowToInterp = LTRA_MOD_LININTERP;
            } else {
                m->LTRAhowToInterp = LTRA_MOD_QUADINTERP;
            }
        }
        if (m->LTRAstepLimit != LTRA_MOD_NOSTEPLIMIT) m->LTRAstepLimit = LTRA_MOD_STEPLIMIT;
        if (m->LTRAlteConType == 0) m->LTRAlteConType = LTRA_MOD_NOCONTROL;

        m->LTRAspecialCase = LineKind(m);
        if (m->LTRAspecialCase == 0) return;

        ForEachInstance(m, [&](sLTRAinstance* h) {
            const int p1 = h->pos1(), n1 = h->neg1(), p2 = h->pos2(), n2 = h->neg2();
            AddFloatingNodeConnection(p1, n1);
            AddFloatingNodeConnection(p2, n2);
            if (h->LTRAbrEq1 == 0) h->LTRAbrEq1 = CKTmkVolt(ckt, h->GENname, "i1")->number;
            if (h->LTRAbrEq2 == 0) h->LTRAbrEq2 = CKTmkVolt(ckt, h->GENname, "i2")->number;
            const int b1 = h->LTRAbrEq1, b2 = h->LTRAbrEq2;
            h->LTRAibr1Ibr1Ptr = spGetElement(matrix, b1, b1);
            h->LTRAibr1Ibr2Ptr = spGetElement(matrix, b1, b2);
            h->LTRAibr1Pos1Ptr = spGetElement(matrix, b1, p1);
            h->LTRAibr1Neg1Ptr = spGetElement(matrix, b1, n1);
            h->LTRAibr1Pos2Ptr = spGetElement(matrix, b1, p2);
            h->LTRAibr1Neg2Ptr = spGetElement(matrix, b1, n2);
            h->LTRAibr2Ibr1Ptr = spGetElement(matrix, b2, b1);
            h->LTRAibr2Ibr2Ptr = spGetElement(matrix, b2, b2);
            h->LTRAibr2Pos1Ptr = spGetElement(matrix, b2, p1);
            h->LTRAibr2Neg1Ptr = spGetElement(matrix, b2, n1);
            h->LTRAibr2Pos2Ptr = spGetElement(matrix, b2, p2);
            h->LTRAibr2Neg2Ptr = spGetElement(matrix, b2, n2);
            h->LTRAneg1Ibr1Ptr = spGetElement(matrix, n1, b1);
            h->LTRAneg2Ibr2Ptr = spGetElement(matrix, n2, b2);
            h->LTRApos1Ibr1Ptr = spGetElement(matrix, p1, b1);
            h->LTRApos2Ibr2Ptr = spGetElement(matrix, p2, b2);
        });
    });
}

void LTRAtemp(sGENmodel* models, sCKTcircuit* ckt) {
    ForEachModel(models, [&](sLTRAmodel* m) {
        const Real r = m->LTRAresist, l = m->LTRAinduct, c = m->LTRAcapac;
        const Real len = m->LTRAlength;
        const Real eps = kLTRAtailShare * ckt->CKTreltol;
        m->LTRAcutLag = std::numeric_limits<Real>::infinity();
        m->LTRAwindowFrom = 1;
        switch (m->LTRAspecialCase) {
            case LTRA_MOD_RLC:
                m->LTRAimped = std::sqrt(l / c);
                m->LTRAadmit = 1.0 / m->LTRAimped;
                m->LTRAtd = std::sqrt(l * c) * len;
                m->LTRAalpha = m->LTRAbeta = 0.5 * r / l;
                m->LTRAattenuation = FastExp(-m->LTRAbeta * m->LTRAtd);
                if (m->LTRAalpha > 0.0) {
                    m->LTRAintH1dash = -1.0;
                    m->LTRAintH2 = 1.0 - m->LTRAattenuation;
                    m->LTRAintH3dash = -m->LTRAattenuation;
                } else if (m->LTRAalpha == 0.0) {
                    m->LTRAintH1dash = m->LTRAintH2 = m->LTRAintH3dash = 0.0;
                }
                LTRAfreeCoefficients(m);
                if (!(m->LTRAflags & LTRA_TRUNCDONTCUT)) CutOff(m);
                m->LTRAcutLag = LTRArlcCutLag(m->LTRAtd, m->LTRAalpha, m->LTRAbeta, eps);
                break;
            case LTRA_MOD_RC:
                m->LTRAcByR = c / r;
                m->LTRArclsqr = r * c * len * len;
                m->LTRAintH1dash = 0.0;
                m->LTRAintH2 = 1.0;
                m->LTRAintH3dash = 0.0;
                LTRAfreeCoefficients(m);
                m->LTRAcutLag = LTRArcCutLag(m->LTRArclsqr, eps);
                break;
            case LTRA_MOD_RG:
                // Also here, so that a run started from initial conditions (no DC load)
                // stamps the line's real factors.
                LTRArgFactors(m);
                break;
            case LTRA_MOD_LC:
                m->LTRAimped = std::sqrt(l / c);
                m->LTRAadmit = 1.0 / m->LTRAimped;
                m->LTRAtd = std::sqrt(l * c) * len;
                m->LTRAattenuation = 1.0;
                break;
            default: SpiceInternalError(Build::ErrorNumber(33, 101)); return;
        }
        // The histories start afresh at the first accepted point of a run.
        ForEachInstance(m, [](sLTRAinstance* h) { LTRAfreeHistory(h); });
    });
}

namespace {

// Whether the truncation holds every time step of the line to *limit or less, whatever its
// waves do: to its delay with the step limit on, and to the RLC line's safe step unless
// truncdontcut. A line without the step limit (and cut) limits only the steps where its
// waves bend.
bool HoldsEveryStep(const sLTRAmodel* m, Real* limit) {
    const int kind = m->LTRAspecialCase;
    if (kind != LTRA_MOD_RLC && kind != LTRA_MOD_LC) return false;
    const bool delay = m->LTRAstepLimit != LTRA_MOD_NOSTEPLIMIT;
    const bool cut = kind == LTRA_MOD_RLC && !(m->LTRAflags & LTRA_TRUNCDONTCUT);
    if (!delay && !cut) return false;
    *limit = delay && cut ? std::min(m->LTRAtd, m->LTRAmaxSafeStep)
             : delay      ? m->LTRAtd
                          : m->LTRAmaxSafeStep;
    return true;
}

}  // namespace

Real ShortestLTRAdelay(sCKTcircuit* ckt) {
    Real shortest = 1e300;
    ForEachModel(ckt->CKThead[DEV_LTRA], [&](sLTRAmodel* m) {
        if (!m->GENinstances) return;
        const bool bounds = DelayBoundsStep(m->LTRAtd, ckt->CKTfinalTime);
        if (bounds) shortest = std::min(shortest, m->LTRAtd);
        // Every step of an RLC or RC line convolves its exact window point by point and its
        // far history block by block: the window holds the points younger than the delay
        // (and the few more a point needs to join a block), the latest kLTRAexactPoints and
        // those the compaction may still move; the blocks grow as the logarithm of the run.
        // A line that holds every step so small that its window would come to hold more
        // points than kLTRAmostHeldSteps is refused, and one that holds them so small that
        // the run would take more steps than kLTRAmostSteps. A lossless line only looks up
        // its delayed values and a line of resistance and conductance keeps no history.
        const int kind = m->LTRAspecialCase;
        if (kind != LTRA_MOD_RLC && kind != LTRA_MOD_RC) return;
        Real held = 0.0;
        bool holds = HoldsEveryStep(m, &held);
        // A delay that bounds the maximum step holds every step to half of it, with or
        // without the line's own limits.
        if (bounds) {
            held = holds ? std::min(held, Real(0.5) * m->LTRAtd) : Real(0.5) * m->LTRAtd;
            holds = true;
        }
        if (!holds) return;
        const Real final = ckt->CKTfinalTime;
        const double steps = double(final) / double(held);
        const char* name = Cap(m->GENinstances->GENname);
        if (!(steps <= kLTRAmostSteps)) {
            SpiceError("%s: the lossy line holds every time step to %g s (its delay is %g s): "
                       "the transient's stop time (%g s) would take %.0f steps, more than %.0f",
                       name, double(held), double(m->LTRAtd), double(final), steps,
                       kLTRAmostSteps);
            return;
        }
        const double singular = kind == LTRA_MOD_RLC ? double(m->LTRAtd) : 0.0;
        const double compacting = (ckt->CKTflags & CKTF_TRYTOCOMPACT) ? double(kLTRAcompactAfter + 1) : 0.0;
        const double window = singular / double(held) + 1.0 / double(kLTRAfarReach) +
                              double(kLTRAexactPoints) + compacting;
        const double cut = double(m->LTRAcutLag) / double(held);
        const double reach = std::min({steps, window, cut});
        if (!(reach <= double(kLTRAmostHeldSteps)))
            SpiceError("%s: the lossy line holds every time step to %g s (its delay is %g s): "
                       "the transient's stop time (%g s) would take %.0f steps, each convolving "
                       "the %.0f steps within its delay one by one, more than %d",
                       name, double(held), double(m->LTRAtd), double(final), steps, reach,
                       kLTRAmostHeldSteps);
    });
    return shortest;
}

bool LossyLineIncluded(sCKTcircuit* ckt) {
    for (sGENmodel* g = ckt->CKThead[DEV_LTRA]; g; g = g->GENnextModel)
        if (!(static_cast<sLTRAmodel*>(g)->LTRAresist == 0.0)) return true;
    return false;
}

void LTRAdestroy(sGENmodel** models) {
    if (!models) return;
    ForEachModel(*models, [](sLTRAmodel* m) {
        LTRAfreeCoefficients(m);
        DelayCornerFree(&m->LTRAcorners);
    });
    DEVdestroyModels<sLTRAinstance>(models, 4, [](sLTRAinstance* h) { LTRAfreeHistory(h); });
}

namespace {
inline const sLTRAinstance* Inst(const sGENinstance* i) {
    return static_cast<const sLTRAinstance*>(i);
}
inline sIFcomplex Solution(const sCKTcircuit* ckt, int eq, Real sign) {
    return {sign * ckt->CKTrhsOld[eq], sign * ckt->CKTirhs[eq]};
}
}  // namespace

Real LTRAcurrent1(sCKTcircuit* ckt, sGENinstance* inst) {
    return ckt->CKTrhsOld[Inst(inst)->LTRAbrEq1];
}
Real LTRAcurrent2(sCKTcircuit* ckt, sGENinstance* inst) {
    return ckt->CKTrhsOld[Inst(inst)->LTRAbrEq2];
}
Real LTRAcurrent1ret(sCKTcircuit* ckt, sGENinstance* inst) { return -LTRAcurrent1(ckt, inst); }
Real LTRAcurrent2ret(sCKTcircuit* ckt, sGENinstance* inst) { return -LTRAcurrent2(ckt, inst); }
sIFcomplex LTRAcplxCurrent1(sCKTcircuit* ckt, sGENinstance* inst) {
    return Solution(ckt, Inst(inst)->LTRAbrEq1, 1.0);
}
sIFcomplex LTRAcplxCurrent2(sCKTcircuit* ckt, sGENinstance* inst) {
    return Solution(ckt, Inst(inst)->LTRAbrEq2, 1.0);
}
sIFcomplex LTRAcplxCurrent1ret(sCKTcircuit* ckt, sGENinstance* inst) {
    return Solution(ckt, Inst(inst)->LTRAbrEq1, -1.0);
}
sIFcomplex LTRAcplxCurrent2ret(sCKTcircuit* ckt, sGENinstance* inst) {
    return Solution(ckt, Inst(inst)->LTRAbrEq2, -1.0);
}

}  // namespace SPICE_NS
