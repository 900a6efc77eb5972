// The device-evaluation load of one Newton iteration and the device convergence pass.
//
// Both are passes over the thread slots of QZthreadState: each participating slot runs its
// share of a job (a threaded family strides over its instances by the slot's index), and
// the simulation thread is slot 0. Every pass here runs on the simulation thread alone: the
// thread count a pass chooses is 1, and RunPass runs slot 0 directly. The worker pool and
// the self-tuning of the counts take their place in PassThreads and RunPass without
// changing the callers.
#include "spice/precision.h"

#include "spice/ni/nidefs.h"

#include "spice/ckt/cktextern.h"
#include "spice/dev/devsup/devshunt.h"
#include "spice/dev/mt/mtstate.h"
#include "spice/sparse/spmatrix.h"
#include "spice/spice/profiling.h"

#include <algorithm>

namespace SPICE_NS {

namespace {

// Jobs of the thread slots.
enum : int { kJobClear = 1, kJobLoad = 2, kJobTrunc = 3, kJobConv = 4 };

// Conductance that ties a .nodeset or .ic node to its value while the operating point
// starts (siemens; the node's row is replaced by g v = g value).
constexpr Real kNodeForce = 1e10;

// One slot's share of a job.
void RunJobOnSlot(int job, sQZthreadState* ts) {
    sCKTcircuit* ckt = ts->ckt;
    switch (job) {
        case kJobClear:
            if (ts->clearCount > 0)
                for (int i = 0; i < ts->clearCount; i++) {
                    ts->clearList[i]->Real = 0.0;
                    if (ts->matrix->Complex || ts->matrix->PreviousMatrixWasComplex)
                        ts->clearList[i]->Imag = 0.0;
                }
            break;
        case kJobLoad:
            for (int k = 0; k < NmultiThreaded; k++) {
                const int type = MultiThreaded[k];
                if (ckt->CKThead[type]) DEVices[type]->load(ckt->CKThead[type], ckt, ts);
            }
            break;
        case kJobTrunc:
            for (int type = 0; type < DEVmaxnum; type++)
                if (ckt->CKThead[type]) DEVices[type]->trunc(ckt->CKThead[type], ckt, ts);
            break;
        case kJobConv:
            for (int type = 0; type < DEVmaxnum; type++) {
                if (ckt->CKTnoncon != 0) break;
                if (ckt->CKThead[type]) DEVices[type]->convTest(ckt->CKThead[type], ckt, ts);
            }
            break;
        default:
            break;
    }
    ts->done = 1;
}

// The thread count of a pass. The profile and the user cap (0 = not set) are what the
// self-tuning reads; until the worker pool exists a pass has one thread.
int PassThreads(sProfile* profile, int cap) {
    (void)profile;
    (void)cap;
    return 1;
}

// Makes sure slot 0 exists and points at this circuit.
void EnsureSlots(sCKTcircuit* ckt) {
    CreateThreadState(std::max(Nthreads, 1));
    for (int i = 0; i < NQZthreadStates; i++) {
        QZthreadState[i].ckt = ckt;
        QZthreadState[i].matrix = ckt->CKTmatrix;
        QZthreadState[i].index = i;
    }
}

// Runs a job on slots 0 .. n-1; the caller has prepared them.
void RunPass(int job, int n) {
    for (int i = 0; i < n && i < NQZthreadStates; i++) QZthreadState[i].done = 0;
    RunJobOnSlot(job, &QZthreadState[0]);
}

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

}  // namespace

void CKTload(sCKTcircuit* ckt) {
    const long mode = ckt->CKTmode;
    const int size = CKTextEqCount(ckt);
    for (int i = 0; i <= size; i++) ckt->CKTrhs[i] = 0.0;
    EnsureSlots(ckt);
    if (Nthreads1 || Nthreads == 1) LoadProfile.state = 0;
    spClear(ckt->CKTmatrix);

    const int n = std::min(PassThreads(&LoadProfile, Nthreads1), NQZthreadStates);
    NloadThreads = n;
    sQZthreadState* slot0 = &QZthreadState[0];

    for (int k = 0; k < NsingleThreaded; k++) {
        const int type = SingleThreaded[k];
        if (ckt->CKThead[type]) DEVices[type]->load(ckt->CKThead[type], ckt, slot0);
    }

    if (mode & (MODEDCOP | MODETRANOP)) LoadICnortons(ckt);
    if ((mode & MODEDC) && ckt->CKTgfloat > 0.0) StampLeakages(ckt->CKTgfloat);

    INDpreLoad(ckt);
    SHUNTCAPload(ckt);
    SHUNTRESload(ckt);
    StampAssertNodeSets(ckt);

    for (int i = 0; i < n; i++) {
        sQZthreadState& ts = QZthreadState[i];
        ts.fill = 0;
        ts.threshold = ts.size / 4 + ts.size / 2;
    }
    Stamping = 0;
    RunPass(kJobLoad, n);

    // The workers are idle: what is left in the caches goes in without the lock.
    FlushAllStampCaches();

    if (ckt->CKThead[DEV_MEX504]) MEX504stampLoad(ckt);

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
    EnsureSlots(ckt);
    const int n = std::min(PassThreads(&ConvProfile, Nthreads3), NQZthreadStates);
    NconvThreads = n;
    RunPass(kJobConv, n);
}

}  // namespace SPICE_NS
