// Flux-expression inductors: the flux linkage (Wb) is an expression of the inductor current
// "x" and of other circuit quantities; d flux / dx is the incremental inductance.
#include "spice/precision.h"

#include <cstring>
#include <vector>

#include "spice/ckt/cktextern.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/ind/inddefs.h"
#include "spice/inp/inpptree.h"
#include "spice/inp/pttreesetup.h"
#include "spice/shared/log/spiceerror.h"

namespace SPICE_NS {

// Prepares a flux expression once at setup and then evaluates it, with its slope, at a trial
// current. INDprepareFlux must run first: it builds the derivatives, records in INDfluxX which
// variable is the current, and replaces the other derivatives with ConstZero before the final
// conversions. INDevaluateFlux reads that index and returns zero slope when the expression has no
// "x".
void INDprepareFlux(sINDinstance* l, sCKTcircuit* ckt) {
    sINPparseTree* tree = l->INDfluxTree;
    l->INDfluxX = -1;
    if (!tree) return;
    IFcomputeDerivs(tree, 0);
    if (ckt->CKToptimize && !NeedAChack(ckt->CKTanalysisCmd)) CoalescePredication(tree);
    for (int i = 0; i < tree->numVars; ++i)
        if (tree->varTypes[i] == PT_VAR_SPECIAL && tree->vars[i].ref == SpecSigList[2])
            l->INDfluxX = i;
    // Only d flux / dx is ever read.
    if (tree->derivs)
        for (int i = 0; i < tree->numVars; ++i)
            if (i != l->INDfluxX) tree->derivs[i] = ConstZero;
    OneTimeTreeSetupAndConversions(tree, l->GENname, ckt);
}

// Both outputs are zeroed first, so a false return leaves zero flux and inductance. Other circuit
// variables are taken from CKTrhsOld and held fixed for the slope.
bool INDevaluateFlux(sCKTcircuit* ckt, sINDinstance* l, Real x, Real* flux, Real* dFluxdx) {
    *flux = 0.0;
    *dFluxdx = 0.0;
    sINPparseTree* tree = l->INDfluxTree;
    if (!tree || !tree->tree) return false;
    Real* vals = PTthreadValues(tree->numVars);
    // Expressions see temperature in Celsius: 300.15 K becomes 27.
    const sPTspecials specials{ckt->CKTtime, ckt->CKTtemp - 273.15, x, true};
    const int bad = PTgatherValues(ckt, tree, ckt->CKTrhsOld, specials, vals);
    if (bad >= 0 && tree->varTypes[bad] == PT_VAR_SPECIAL) {
        SpiceError("%s: Unknown quantity in behavioral inductor: %s", Cap(l->GENname),
                   static_cast<const char*>(tree->vars[bad].ref));
        return false;
    }
    PTevalShared(tree, vals);
    *flux = PTeval(tree->tree, vals);
    if (l->INDfluxX >= 0 && tree->derivs)
        *dFluxdx = PTeval(tree->derivs[l->INDfluxX], vals);
    return true;
}

}  // namespace SPICE_NS
