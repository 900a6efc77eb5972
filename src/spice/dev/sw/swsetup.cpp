// Voltage-controlled switch setup: the model conversion (defaults, the von/voff form, the
// cubic of the smooth band, the thresholds) and the matrix elements.
#include "spice/precision.h"

#include "spice/dev/devsup/devext.h"
#include "spice/dev/sw/swdefs.h"
#include "spice/shared/log/spicelog.h"
#include "spice/sparse/spmatrix.h"

#include <cmath>
#include <utility>

namespace SPICE_NS {

// Turns a model's given parameters into the constants SWload reads, then gives its instances
// matrix elements and state slots. The steps of ConvertModel build on each other: resistances
// first, then the von/voff form, which may exchange them, then the cubic and the thresholds from
// the final vt and vh. The sign of vh settled there also decides whether SWsetup makes the control
// elements.
void SWcubic(Real gon, Real goff, Real h, Real* A, Real* B, Real* C) {
    // Zero slope at both edges gives B = -3 A h^2, and the two end values then fix A and C. For
    // gon = 1, goff = 1e-6, h = -1: A = -3.454, B = 10.362, C = -6.908, so ln g is 0 at x = 1 and
    // -13.816 at x = -1. The sign of h matters: a positive h would mirror the curve.
    const Real lon = std::log(gon), loff = std::log(goff);
    *A = (lon - loff) / (4.0 * h * h * h);
    *C = (lon + loff) / 2.0;
    *B = -3.0 * *A * h * h;
}

namespace {

// False when the model was refused (SpiceError came back because no run is armed).
bool ConvertModel(sSWmodel* m, const sCKTcircuit* ckt) {
    const char* name = m->GENmodName ? m->GENmodName : "";
    // Only a given zero is refused; a resistance that was not given gets its default below.
    if ((m->SWmflags & SW_MOD_RON) && m->SWron == 0.0) {
        SpiceError("Voltage Controlled switch model \"%s\" cannot have zero on resistance.",
                   name);
        return false;
    }
    if ((m->SWmflags & SW_MOD_ROFF) && m->SWroff == 0.0) {
        SpiceError("Voltage Controlled switch model \"%s\" cannot have zero off resistance.",
                   name);
        return false;
    }

    if (m->SWmflags & SW_MOD_RON) {
        m->SWgon = 1.0 / m->SWron;
    } else {
        m->SWron = m->SWgon = 1.0;
    }
    if (m->SWmflags & SW_MOD_ROFF) {
        m->SWgoff = 1.0 / m->SWroff;
    } else {
        // A circuit without gmin still gets a finite off resistance.
        m->SWgoff = ckt->CKTgmin > 0.0 ? ckt->CKTgmin : Real(1e-12);
        m->SWroff = 1.0 / m->SWgoff;
    }

    // Any one of the three flags selects this form, which overwrites a given vt and vh. With von =
    // 3 and voff = 1, vt = 2 and vh = -1, the smooth band from 1 V to 3 V.
    if (m->SWmflags & (SW_MOD_VONVOFF | SW_MOD_VON | SW_MOD_VOFF)) {
        if (!(m->SWmflags & SW_MOD_VOFF)) m->SWvoff = 0.0;
        if (!(m->SWmflags & SW_MOD_VON)) m->SWvon = 1.0;
        m->SWvt = (m->SWvoff + m->SWvon) / 2.0;
        m->SWvh = (m->SWvoff - m->SWvon) / 2.0;
        // Marks both as given, or the defaults below would reset them to 0.
        m->SWmflags |= SW_MOD_VT | SW_MOD_VH;
        if (m->SWvh > 0.0) {
            // Off above on: the same band, conducting below von.
            m->SWvh = -m->SWvh;
            // SWload uses gon above the band and goff below it. With von = 1 and voff = 3 the on
            // values must therefore move to the lower side.
            std::swap(m->SWron, m->SWroff);
            std::swap(m->SWgon, m->SWgoff);
        }
    }
    if (!(m->SWmflags & SW_MOD_VT)) m->SWvt = 0.0;
    if (!(m->SWmflags & SW_MOD_VH)) m->SWvh = 0.0;

    // The cubic takes the logarithms of both conductances; it is only used in the band.
    m->SWcubicA = m->SWcubicB = m->SWcubicC = 0.0;
    if (m->SWvh < 0.0) {
        // Written as negated comparisons so that a NaN is refused along with zero and negative
        // values, none of which has a usable logarithm.
        if (!(m->SWgon > 0.0) || !(m->SWgoff > 0.0)) {
            SpiceError("Voltage Controlled switch model \"%s\" cannot have a negative on or "
                       "off resistance with a negative vh.",
                       name);
            return false;
        }
        SWcubic(m->SWgon, m->SWgoff, m->SWvh, &m->SWcubicA, &m->SWcubicB, &m->SWcubicC);
    }

    if (!(m->SWmflags & SW_MOD_VTOL)) m->SWvtol = 0.05;
    if (!(m->SWmflags & SW_MOD_TTOL)) m->SWttol = 1e-7;

    if (m->SWvh > 0.0) {
        // A threshold closer to 0 V than twice the voltage tolerance is moved to that distance, on
        // the side given by the sign of vt. With vt = vh = 1 and a tolerance of 1e-6, lower moves
        // from 0 to 2e-6, so a control resting at exactly 0 V counts as below it and turns the
        // switch off.
        const Real floor = 2.0 * ckt->CKTvoltTol;
        const Real moved = m->SWvt > 0.0 ? floor : -floor;
        m->SWupper = m->SWvt + m->SWvh;
        m->SWlower = m->SWvt - m->SWvh;
        if (std::fabs(m->SWupper) < floor) m->SWupper = moved;
        if (std::fabs(m->SWlower) < floor) m->SWlower = moved;
    } else {
        // vh is zero or negative here, so subtracting it gives the upper edge: vt = 2 and vh = -1
        // make 3 and 1. With vh = 0 both thresholds equal vt.
        m->SWupper = m->SWvt - m->SWvh;
        m->SWlower = m->SWvt + m->SWvh;
    }
    return true;
}

}  // namespace

void SWsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates) {
    for (auto* m = static_cast<sSWmodel*>(models); m;
         m = static_cast<sSWmodel*>(m->GENnextModel)) {
        // Instances of a refused model get no elements or state slots; the loads pass over an
        // instance whose SWposPosPtr is null.
        if (!ConvertModel(m, ckt)) continue;
        for (auto* s = static_cast<sSWinstance*>(m->GENinstances); s;
             s = static_cast<sSWinstance*>(s->GENnextInstance)) {
            const int p = s->posNode(), n = s->negNode();
            const int cp = s->ctrlPosNode(), cn = s->ctrlNegNode();
            AddFloatingNodeConnection(p, n);
            AddFloatingNode(cp);
            AddFloatingNode(cn);
            s->SWposPosPtr = spGetElement(matrix, p, p);
            s->SWnegPosPtr = spGetElement(matrix, n, p);
            s->SWposNegPtr = spGetElement(matrix, p, n);
            s->SWnegNegPtr = spGetElement(matrix, n, n);
            // The same test as in SWload and SWacLoad, which write through these four pointers
            // only when vh is negative; the conditions must stay in step.
            if (m->SWvh < 0.0) {
                s->SWposCtrlPosPtr = spGetElement(matrix, p, cp);
                s->SWposCtrlNegPtr = spGetElement(matrix, p, cn);
                s->SWnegCtrlPosPtr = spGetElement(matrix, n, cp);
                s->SWnegCtrlNegPtr = spGetElement(matrix, n, cn);
            }
            // The instance's slots start at the running count, and the SWstate to SWvc offsets are
            // added to it: with a count of 30 it owns 30 to 40 and the next starts at 41. Both
            // builds reserve all the slots, though only the extended one uses SWvsw and SWvc.
            s->GENstate = *numStates;
            *numStates += SWnumStates;
        }
    }
}

}  // namespace SPICE_NS
