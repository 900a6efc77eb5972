// Fowler-Nordheim diode setup and temperature.
#include "spice/precision.h"

#include "spice/dev/fnd/fnddefs.h"
#include "spice/dev/devsup/devext.h"
#include "spice/shared/log/spicelog.h"
#include "spice/sparse/spmatrix.h"

namespace SPICE_NS {

// Fills in model and instance defaults, checks them, then obtains matrix elements and state slots.
// Defaults depend on given bits, not on values, so a repeated run yields the same result.
void FNDsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit*, int* numStates) {
    for (auto* m = static_cast<sFNDmodel*>(models); m;
         m = static_cast<sFNDmodel*>(m->GENnextModel)) {
        if (!(m->FNDgiven & FND_MOD_EF)) m->FNDef = 1e10;
        // Reverse parameters copy the forward ones, which must therefore be settled first; a card
        // giving only ef and jf describes a symmetric diode.
        if (!(m->FNDgiven & FND_MOD_ER)) m->FNDer = m->FNDef;
        if (!(m->FNDgiven & FND_MOD_JF)) m->FNDjf = 1e-10;
        if (!(m->FNDgiven & FND_MOD_JR)) m->FNDjr = m->FNDjf;
        if (!(m->FNDgiven & FND_MOD_L)) m->FNDl = 0.0;
        if (!(m->FNDgiven & FND_MOD_TOX)) m->FNDtox = 1e-8;
        if (!(m->FNDgiven & FND_MOD_W)) m->FNDw = 0.0;
        if (!(m->FNDgiven & FND_MOD_XW)) m->FNDxw = 0.0;
        if (!(m->FNDgiven & FND_MOD_KF)) m->FNDkf = 0.0;
        if (!(m->FNDgiven & FND_MOD_AF)) m->FNDaf = 1.0;
        if (!(m->FNDgiven & FND_MOD_TRELLOCAL)) m->FNDtrelLocal = 0.0;
        if (!(m->FNDgiven & FND_MOD_TRELGLOBAL)) m->FNDtrelGlobal = 0.0;
        // An oxide of no thickness has neither a field law nor a capacitance.
        if (!(m->FNDtox > 0.0))
            SpiceFatal("Fowler-Nordheim diode model %s: oxide thickness tox must be positive",
                       m->GENmodName ? m->GENmodName : "");
        for (auto* d = static_cast<sFNDinstance*>(m->GENinstances); d;
             d = static_cast<sFNDinstance*>(d->GENnextInstance)) {
            if (!(d->FNDflags & FND_W_GIVEN)) d->FNDw = m->FNDw;
            if (!(d->FNDflags & FND_M_GIVEN)) d->FNDm = 1.0;
            if (!(d->FNDflags & FND_N_GIVEN)) d->FNDn = 1.0;
            if (d->FNDm < 0.0)
                SpiceFatal("%s: multiplicity m=%g must not be negative", Cap(d->GENname),
                           double(d->FNDm));
            // Written as a negated comparison so that a NaN is refused too. With m == 0 the value
            // of n is never used and is not checked.
            if (d->FNDm != 0.0 && !(d->FNDn > 0.0))
                SpiceFatal("%s: the number of series elements n=%g must be positive",
                           Cap(d->GENname), double(d->FNDn));
            if (d->FNDm != 0.0) {
                const int p = d->posNode(), n = d->negNode();
                AddFloatingNodeConnection(p, n);
                d->FNDposPosPtr = spGetElement(matrix, p, p);
                d->FNDnegNegPtr = spGetElement(matrix, n, n);
                d->FNDposNegPtr = spGetElement(matrix, p, n);
                d->FNDnegPosPtr = spGetElement(matrix, n, p);
            }
            // Slots are assigned even when m == 0. If *numStates is 10, the charge takes slot 10,
            // its current slot 11, and the next instance starts at 12.
            d->GENstate = *numStates;
            *numStates += FNDnumStates;
        }
    }
}

// Derives the two per-element factors the load needs, so it must run after FNDsetup and before any
// load.
void FNDtemp(sGENmodel* models, sCKTcircuit* ckt) {
    for (auto* m = static_cast<sFNDmodel*>(models); m;
         m = static_cast<sFNDmodel*>(m->GENnextModel)) {
        if (!(m->FNDgiven & FND_MOD_TNOM)) m->FNDtnom = ckt->CKTnomTemp;
        for (auto* d = static_cast<sFNDinstance*>(m->GENinstances); d;
             d = static_cast<sFNDinstance*>(d->GENnextInstance)) {
            if (d->FNDm == 0.0) continue;
            // An instance temperature wins; next comes the model's absolute value plus its local
            // offset, and last the circuit temperature plus the global offset.
            if (!(d->FNDflags & FND_TEMP_GIVEN)) {
                if (m->FNDgiven & FND_MOD_TABS)
                    d->FNDtemp = m->FNDtabs + m->FNDtrelLocal;
                else
                    d->FNDtemp = ckt->CKTtemp + m->FNDtrelGlobal;
            }
            // Read from the model again on each run, because the next step may have overwritten
            // both sizes with 1.
            if (!(d->FNDflags & FND_L_GIVEN)) d->FNDl = m->FNDl;
            if (!(d->FNDflags & FND_W_GIVEN)) d->FNDw = m->FNDw;
            // If either size is zero both become 1 m, so with xw = 0 the area is 1 and m alone
            // scales the device.
            if (d->FNDl == 0.0 || d->FNDw == 0.0) d->FNDl = d->FNDw = 1.0;
            const Real area = (d->FNDl + m->FNDxw) * (d->FNDw + m->FNDxw);
            // For l = w = 1e-6, xw = 0, m = 1 and tox = 1e-8 the area is 1e-12, FNDkFN is 1e4 and
            // FNDcox is 3.453133e-15 F. The division relies on the positive tox FNDsetup enforces.
            d->FNDkFN = d->FNDm * area / (m->FNDtox * m->FNDtox);
            d->FNDcox = d->FNDm * area * 3.453133e-11 / m->FNDtox;
        }
    }
}

}  // namespace SPICE_NS
