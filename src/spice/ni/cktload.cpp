// The device-evaluation load of one Newton iteration and the device convergence pass.
//
// Both are passes over the thread slots of QZthreadState (dev/devsup/mt.h): each participating
// slot runs its share of a job (a threaded family takes its share of the instances by the slot's
// index), the simulation thread is slot 0 and worker threads run the others. Each pass
// chooses its thread count from its own timing profile.
#include "spice/precision.h"

#include "spice/ni/nidefs.h"

#include "spice/ckt/cktextern.h"
#include "spice/ckt/devfamily.h"
#include "spice/dev/devsup/devshunt.h"
#include "spice/dev/devsup/mt.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/dev/res/resstamps.h"
#include "spice/sparse/spmatrix.h"
#include "spice/spice/profiling.h"

#include <algorithm>
#include <vector>

namespace SPICE_NS {

namespace {

// Conductance that ties a .nodeset or .ic node to its value while the operating point
// starts (siemens; the node's row is replaced by g v = g value).
constexpr Real kNodeForce = 1e10;

// Sets the elements of row `row` in the columns of voltage equations to zero; true when the
// row also has an element in a current-equation column (those are kept).
bool ZeroNoncurRow(MatrixFrame* matrix, sCKTnode* nodes, int row) {
    bool currents = false;
    for (sCKTnode* n = nodes; n; n = n->next) {
        if (n->number <= 0) continue;
        MatrixElement* e = SMPfindElt(matrix, row, n->number, 0);
        if (!e) continue;
        if (n->type == SP_CURRENT)
            currents = true;
        else
            e->Real = 0.0;
    }
    return currents;
}

// The node's diagonal value, found (or made) once and kept in the node.
Real* NodeDiagonal(sCKTcircuit* ckt, sCKTnode* n) {
    if (!n->ptr) n->ptr = spGetElement(ckt->CKTmatrix, n->number, n->number);
    return n->ptr;
}

// Replaces the row of the node by  g v = g value  (scaled with the sources while they are
// stepped). A row that couples to a branch current keeps that entry, so the forcing
// conductance must swamp it.
void ForceNode(sCKTcircuit* ckt, sCKTnode* n, Real value) {
    const int row = n->number;
    if (row <= 0) return;
    if (ZeroNoncurRow(ckt->CKTmatrix, ckt->CKTnodes, row)) {
        ckt->CKTrhs[row] = value * kNodeForce * ckt->CKTsrcFact;
        *NodeDiagonal(ckt, n) = kNodeForce;
    } else {
        ckt->CKTrhs[row] = value * ckt->CKTsrcFact;
        *NodeDiagonal(ckt, n) = 1.0;
    }
}

// Points every slot at this circuit (the slots may have been made for another one).
void AimSlots(sCKTcircuit* ckt) {
    for (int i = 0; i < NQZthreadStates; i++) {
        QZthreadState[i].ckt = ckt;
        QZthreadState[i].matrix = ckt->CKTmatrix;
        QZthreadState[i].index = i;
    }
}

// The resistors' conductances are constant and, when the resistor is the first family the
// load runs, they are the first additions into a cleared matrix. The matrix as the resistors
// alone leave it is kept per clear-list entry, and later clears write those sums instead of
// zero in place of the resistor load: every element holds the same value as if the resistors
// had been added to zero in their order.
struct sResistorBase {
    MatrixFrame* matrix = nullptr;
    uint64_t lists = 0;
    sGENmodel* head = nullptr;
    long epoch = -1;
    uint64_t changes = 0;
    std::vector<Real> values;
};
sResistorBase ResistorBase;

// The resistors' models when no family the load runs before them has instances.
sGENmodel* ResistorsFirst(sCKTcircuit* ckt) {
    return NQZpresentSingleTypes > 0 && QZpresentSingleTypes[0] == DEV_RES ? ckt->CKThead[DEV_RES]
                                                                           : nullptr;
}

bool BaseHolds(const sResistorBase& b, MatrixFrame* matrix, sGENmodel* head) {
    return b.matrix == matrix && b.lists == spClearListEpoch() && b.head == head &&
           b.epoch == PartitionEpoch && b.changes == RESchangeCount &&
           b.values.size() == size_t(matrix->ClearCount);
}

void KeepBase(sResistorBase& b, MatrixFrame* matrix, sGENmodel* head) {
    b.matrix = matrix;
    b.lists = spClearListEpoch();
    b.head = head;
    b.epoch = PartitionEpoch;
    b.changes = RESchangeCount;
    b.values.resize(size_t(matrix->ClearCount));
    spClearListValues(matrix, b.values.data());
}

}  // namespace

void CKTload(sCKTcircuit* ckt) {
    const long mode = ckt->CKTmode;
    const int size = CKTextEqCount(ckt);
    for (int i = 0; i <= size; i++) ckt->CKTrhs[i] = 0.0;
    EnsureThreadSlots();
    if (Nthreads1 || Nthreads <= 1) LoadProfile.state = 0;

    const bool timed =
        ChoosePassThreads(&LoadProfile, &NloadThreads, &SingleThreadedLoadTime, Nthreads1, 1.1);
    const int n = NloadThreads;
    AimSlots(ckt);
    QZindexInstances(ckt);  // the single-threaded families walk it too
    sQZthreadState* slot0 = &QZthreadState[0];

    MatrixFrame* matrix = ckt->CKTmatrix;
    sGENmodel* resistors = ResistorsFirst(ckt);
    // The compact arrays vouch for the conductances (they are remade when a resistor changes).
    if (resistors && !RESarraysOf(resistors)) resistors = nullptr;
    const bool based = resistors && BaseHolds(ResistorBase, matrix, resistors) &&
                       spClearToValues(matrix, ResistorBase.values.data());
    if (!based) spClear(matrix);

    for (int k = 0; k < NQZpresentSingleTypes; k++) {
        const int type = QZpresentSingleTypes[k];
        if (!ckt->CKThead[type]) continue;
        if (type == DEV_RES && based) continue;
        DEVices[type]->load(ckt->CKThead[type], ckt, slot0);
        if (type == DEV_RES && resistors && !matrix->Complex) KeepBase(ResistorBase, matrix, resistors);
    }

    if (mode & (MODEDCOP | MODETRANOP)) LoadICnortons(ckt);
    if ((mode & MODEDC) && ckt->CKTgfloat > 0.0) StampLeakages(ckt->CKTgfloat);

    DEVpreLoad(ckt);
    SHUNTCAPload(ckt);
    SHUNTRESload(ckt);
    StampAssertNodeSets(ckt);

    // What the single-threaded part left in slot 0's cache goes in now, so that the
    // threaded pass starts with empty caches.
    FlushAllStampCaches();
    for (int i = 0; i < n; i++) {
        sQZthreadState& ts = QZthreadState[i];
        ts.fill = 0;
        ts.threshold = ts.size / 4 + ts.size / 2;
    }
    Stamping = 0;
    RunThreadedPass(kMTjobLoad, ckt, n, timed ? &LoadProfile : nullptr);

    // The workers are idle: what is left in the caches goes in without the lock.
    FlushAllStampCaches();

    DEVstampLoad(ckt);

    if (ckt->CKTnoncon != 0) ckt->CKTtroubleNode = 0;

    if (mode & MODEDC) {
        if (mode & (INITJCT | INITFIX))
            for (sCKTnode* node = ckt->CKTnodes; node; node = node->next)
                if (node->flags & NODE_HAS_NODESET) ForceNode(ckt, node, node->nodeset);
        if ((mode & (MODETRANOP | MODEUIC)) == MODETRANOP)
            for (sCKTnode* node = ckt->CKTnodes; node; node = node->next)
                if (node->flags & NODE_HAS_IC) ForceNode(ckt, node, node->ic);
    }
}

void CKTconvTest(sCKTcircuit* ckt) {
    EnsureThreadSlots();
    if (Nthreads3 || Nthreads <= 1) ConvProfile.state = 0;
    const bool timed =
        ChoosePassThreads(&ConvProfile, &NconvThreads, &SingleThreadedConvTime, Nthreads3, 1.1);
    RunThreadedPass(kMTjobConv, ckt, NconvThreads, timed ? &ConvProfile : nullptr);
}

}  // namespace SPICE_NS
