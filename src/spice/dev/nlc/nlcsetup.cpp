// Charge-expression capacitor setup and the services the core's setup calls when it removes
// devices on nodes with a single connection.
#include "spice/precision.h"

#include "spice/ckt/cktextern.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/nlc/nlcdefs.h"
#include "spice/inp/inpptree.h"
#include "spice/inp/pttreesetup.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/sparse/spmatrix.h"

namespace SPICE_NS {

namespace {

// Derivatives, sharing, the positions of x, V(n+) and V(n-), and the one-time conversions.
// Done once per expression: a second pass would differentiate shared nodes.
void PrepareExpression(sNLCinstance* c, sCKTcircuit* ckt) {
    // Readies each instance for the load by giving it a multiplicity, matrix elements, a
    // differentiated expression and state slots, and answers the core's questions about which
    // expressions name a node or device. The variable positions found here tell the load which
    // derivatives make up dQ/dx. They are searched anew at every setup, whereas the tree itself is
    // changed only once, guarded by a flag in the instance.
    sINPparseTree* tree = c->NLCtree;
    c->NLCxIndex = c->NLCposIndex = c->NLCnegIndex = -1;
    for (int i = 0; i < tree->numVars; ++i) {
        const int type = tree->varTypes[i];
        const void* ref = tree->vars[i].ref;
        // The special name is matched by address, not by text, so the reference has to be the
        // list's own entry.
        if (type == PT_VAR_SPECIAL && ref == SpecSigList[2]) {
            c->NLCxIndex = i;
        } else if (type == PT_VAR_VOLTAGE && ref) {
            const int number = static_cast<const sCKTnode*>(ref)->number;
            // The first match is kept. If both terminals are on one node, the two positions
            // coincide and their halves cancel in the capacitance.
            if (number == c->posNode() && c->NLCposIndex < 0) c->NLCposIndex = i;
            if (number == c->negNode() && c->NLCnegIndex < 0) c->NLCnegIndex = i;
        }
    }
    if (c->NLCflags & NLC_PREPARED) return;
    struct NameInMessages {
        const char* saved = CurrentDevice;
        ~NameInMessages() { CurrentDevice = saved; }
    } name;
    // Messages from the calls below carry this device's name; the destructor above puts the former
    // name back when the function is left.
    CurrentDevice = c->GENname;
    IFcomputeDerivs(tree, 0);
    if (ckt->CKToptimize && !NeedAChack(ckt->CKTanalysisCmd)) CoalescePredication(tree);
    // Only the derivatives by x, V(n+) and V(n-) are ever read.
    if (tree->derivs)
        for (int i = 0; i < tree->numVars; ++i)
            if (i != c->NLCxIndex && i != c->NLCposIndex && i != c->NLCnegIndex)
                tree->derivs[i] = ConstZero;
    OneTimeTreeSetupAndConversions(tree, c->GENname, ckt);
    c->NLCflags |= NLC_PREPARED;
}

}  // namespace

void NLCsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates) {
    DEVforEach<sNLCinstance>(models, [&](sNLCinstance* c) {
        if (!(c->NLCflags & NLC_M_GIVEN)) c->NLCm = 1.0;
        // The pointers and GENstate stay unset in this case, so the load, the truncation and the
        // AC load each test for a zero multiplicity before touching an instance.
        if (c->NLCm == 0.0) return;  // removed: no elements, no states
        const int p = c->posNode(), n = c->negNode();
        c->NLCposPosPtr = spGetElement(matrix, p, p);
        c->NLCnegPosPtr = spGetElement(matrix, n, p);
        c->NLCposNegPtr = spGetElement(matrix, p, n);
        c->NLCnegNegPtr = spGetElement(matrix, n, n);
        AddFloatingNode(p);
        AddFloatingNode(n);
        if (!c->NLCtree || !c->NLCtree->tree) {
            SpiceError("%s: Trouble parsing charge expression", Cap(c->GENname));
            return;
        }
        PrepareExpression(c, ckt);
        // Reserves consecutive slots: with 12 states already taken, the voltage is at 12, the
        // charge at 13, its current at 14, and the next device starts at 15.
        c->GENstate = *numStates;
        *numStates += NLCnumStates;
    });
}

bool IsNotNLC(sCKTcircuit* ckt, sGENinstance* inst) {
    bool found = false;
    // Compares addresses only and never reads through inst, so an instance of another family can
    // be passed in.
    DEVforEach<sNLCinstance>(ckt->CKThead[DEV_NLC], [&](sNLCinstance* c) {
        if (c == inst) found = true;
    });
    return !found;
}

bool NotMentionedInNLC(sCKTcircuit* ckt, int node) {
    bool mentioned = false;
    DEVforEach<sNLCinstance>(ckt->CKThead[DEV_NLC], [&](sNLCinstance* c) {
        if (c->NLCtree && MentionedInTree(c->NLCtree, node)) mentioned = true;
    });
    return !mentioned;
}

void RemoveInstanceFromNLC(sCKTcircuit* ckt, sGENinstance* inst) {
    DEVforEach<sNLCinstance>(ckt->CKThead[DEV_NLC], [&](sNLCinstance* c) {
        if (c->NLCtree) RemoveInstanceFromTree(c->NLCtree, inst);
    });
}

}  // namespace SPICE_NS
