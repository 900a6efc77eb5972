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

bool INDevaluateFlux(sCKTcircuit* ckt, sINDinstance* l, Real x, Real* flux, Real* dFluxdx) {
    *flux = 0.0;
    *dFluxdx = 0.0;
    sINPparseTree* tree = l->INDfluxTree;
    if (!tree || !tree->tree) return false;
    const int n = tree->numVars;
    std::vector<Real> vals(size_t(n > 0 ? n : 1), Real(0.0));
    const Real* sol = ckt->CKTrhsOld;
    for (int i = 0; i < n; ++i) {
        const sPTvariable& var = tree->vars[i];
        switch (tree->varTypes[i]) {
        case PT_VAR_VOLTAGE:
        case PT_VAR_CURRENT:
        case PT_VAR_ACCESSOR: vals[i] = PTsolutionVariable(ckt, var, tree->varTypes[i], sol); break;
        case PT_VAR_SPECIAL:
            if (var.ref == SpecSigList[0])
                vals[i] = ckt->CKTtime;
            else if (var.ref == SpecSigList[1])
                vals[i] = ckt->CKTtemp - 273.15;
            else if (var.ref == SpecSigList[2])
                vals[i] = x;
            else {
                SpiceError("%s: Unknown quantity in behavioral inductor: %s", Cap(l->GENname),
                           static_cast<const char*>(var.ref));
                return false;
            }
            break;
        default: vals[i] = 0.0; break;
        }
    }
    PTevalShared(tree, vals.data());
    *flux = PTeval(tree->tree, vals.data());
    if (l->INDfluxX >= 0 && tree->derivs)
        *dFluxdx = PTeval(tree->derivs[l->INDfluxX], vals.data());
    return true;
}

}  // namespace SPICE_NS
