// Current-controlled switch setup: the model conversion, the controlling branch and the
// matrix elements.
#include "spice/precision.h"

#include "spice/dev/csw/cswdefs.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/sw/swdefs.h"  // SWcubic
#include "spice/shared/log/spicelog.h"
#include "spice/sparse/spmatrix.h"

#include <utility>

namespace SPICE_NS {

namespace {

// False when the model was refused (SpiceError came back because no run is armed).
bool ConvertModel(sCSWmodel* m, const sCKTcircuit* ckt) {
    const char* name = m->GENmodName ? m->GENmodName : "";
    if ((m->CSWmflags & CSW_MOD_RON) && m->CSWron == 0.0) {
        SpiceError("Current Controlled switch model \"%s\" cannot have zero on resistance.",
                   name);
        return false;
    }
    if ((m->CSWmflags & CSW_MOD_ROFF) && m->CSWroff == 0.0) {
        SpiceError("Current Controlled switch model \"%s\" cannot have zero off resistance.",
                   name);
        return false;
    }

    if (m->CSWmflags & CSW_MOD_RON) {
        m->CSWgon = 1.0 / m->CSWron;
    } else {
        m->CSWron = m->CSWgon = 1.0;
    }
    if (m->CSWmflags & CSW_MOD_ROFF) {
        m->CSWgoff = 1.0 / m->CSWroff;
    } else {
        // A circuit without gmin still gets a finite off resistance.
        m->CSWgoff = ckt->CKTgmin > 0.0 ? ckt->CKTgmin : Real(1e-12);
        m->CSWroff = 1.0 / m->CSWgoff;
    }

    if (m->CSWmflags & (CSW_MOD_IONIOFF | CSW_MOD_ION | CSW_MOD_IOFF)) {
        if (!(m->CSWmflags & CSW_MOD_IOFF)) m->CSWioff = 0.0;
        if (!(m->CSWmflags & CSW_MOD_ION)) m->CSWion = 0.001;
        m->CSWit = (m->CSWioff + m->CSWion) / 2.0;
        m->CSWih = (m->CSWioff - m->CSWion) / 2.0;
        m->CSWmflags |= CSW_MOD_IT | CSW_MOD_IH;
        if (m->CSWih > 0.0) {
            // Off above on: the same band, conducting below ion.
            m->CSWih = -m->CSWih;
            std::swap(m->CSWron, m->CSWroff);
            std::swap(m->CSWgon, m->CSWgoff);
        }
    }
    if (!(m->CSWmflags & CSW_MOD_IT)) m->CSWit = 0.0;
    if (!(m->CSWmflags & CSW_MOD_IH)) m->CSWih = 0.0;

    // The cubic takes the logarithms of both conductances; it is only used in the band.
    m->CSWcubicA = m->CSWcubicB = m->CSWcubicC = 0.0;
    if (m->CSWih < 0.0) {
        if (!(m->CSWgon > 0.0) || !(m->CSWgoff > 0.0)) {
            SpiceError("Current Controlled switch model \"%s\" cannot have a negative on or "
                       "off resistance with a negative ih.",
                       name);
            return false;
        }
        SWcubic(m->CSWgon, m->CSWgoff, m->CSWih, &m->CSWcubicA, &m->CSWcubicB, &m->CSWcubicC);
    }
    return true;
}

}  // namespace

void CSWsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates) {
    for (auto* m = static_cast<sCSWmodel*>(models); m;
         m = static_cast<sCSWmodel*>(m->GENnextModel)) {
        if (!ConvertModel(m, ckt)) continue;
        for (auto* s = static_cast<sCSWinstance*>(m->GENinstances); s;
             s = static_cast<sCSWinstance*>(s->GENnextInstance)) {
            const int p = s->posNode(), n = s->negNode();
            AddFloatingNodeConnection(p, n);
            s->CSWcontBranch = s->CSWcontName ? CKTfndBranch(ckt, s->CSWcontName) : 0;
            if (s->CSWcontBranch == 0) {
                // The extended build names the controlling source as it is stored.
                const char* control = s->CSWcontName ? s->CSWcontName : "";
                SpiceError("%s: Unknown controlling source %s", Cap(s->GENname),
                           Build::kExtended ? control : Cap(control));
                continue;
            }
            s->CSWposPosPtr = spGetElement(matrix, p, p);
            s->CSWnegPosPtr = spGetElement(matrix, n, p);
            s->CSWposNegPtr = spGetElement(matrix, p, n);
            s->CSWnegNegPtr = spGetElement(matrix, n, n);
            s->GENstate = *numStates;
            *numStates += CSWnumStates;
        }
    }
}

}  // namespace SPICE_NS
