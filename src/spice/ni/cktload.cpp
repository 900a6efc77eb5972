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
#include <cstdint>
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
// alone leave it is kept, and later loads write those sums in place of the resistor load:
// every element holds the same value as if the resistors had been added to zero in their
// order. Where the resistors reach few of a large matrix's elements (the fill-ins of a mesh
// or a grid are most of it), only theirs are kept, each as its distance from the lowest of
// them and its sum, and a load clears the matrix and writes the sums; otherwise the sums of
// every clear-list entry are kept, and the clear writes them in place of zero (the one pass
// costs less than a clear and a scatter while the matrix is small enough for the caches).
struct sResistorBase {
    MatrixFrame* matrix = nullptr;
    uint64_t lists = 0;
    sGENmodel* head = nullptr;
    long epoch = -1;
    uint64_t changes = 0;
    size_t clearCount = 0;
    std::vector<Real> values;  // per clear-list entry, or per element in `at`
    Real* origin = nullptr;    // the lowest element of `at`
    std::vector<uint32_t> at;  // the resistors' elements (ascending) from origin, in Reals;
                               // empty when values holds every entry
    bool zeroOnFillins = false;  // values (every entry) is +0.0 on the fill-in runs
};
sResistorBase ResistorBase;

// The largest base kept whole whatever the resistors reach (bytes).
constexpr size_t kWholeBaseBytes = size_t(1) << 20;

// The resistors' models when no family the load runs before them has instances.
sGENmodel* ResistorsFirst(sCKTcircuit* ckt) {
    return NQZpresentSingleTypes > 0 && QZpresentSingleTypes[0] == DEV_RES ? ckt->CKThead[DEV_RES]
                                                                           : nullptr;
}

bool BaseHolds(const sResistorBase& b, MatrixFrame* matrix, sGENmodel* head) {
    return b.matrix == matrix && b.lists == spClearListEpoch() && b.head == head &&
           b.epoch == PartitionEpoch && b.changes == RESchangeCount &&
           b.clearCount == size_t(matrix->ClearCount) && b.clearCount > 0;
}

// Clears the matrix to the kept sums; false, and nothing done, when the matrix is or was
// complex.
bool ClearToBase(const sResistorBase& b, MatrixFrame* matrix) {
    if (b.at.empty()) return spClearToValues(matrix, b.values.data(), b.zeroOnFillins);
    if (matrix->Complex || matrix->PreviousMatrixWasComplex) return false;
    spClear(matrix);
    Real* const origin = b.origin;
    const uint32_t* at = b.at.data();
    const Real* v = b.values.data();
    for (size_t i = 0, n = b.at.size(); i < n; i++) origin[at[i]] = v[i];
    return true;
}

// The distances of the resistors' elements from the lowest of them, ascending and each once
// (the trash element left out, which every clear zeroes); false when one does not fit.
bool ResistorElements(const sRESarrays& a, MatrixFrame* matrix, Real** origin,
                      std::vector<uint32_t>* at) {
    const Real* trash = &matrix->TrashCan.Real;
    Real* lowest = nullptr;
    auto each = [&](auto&& f) {
        for (const sRESstamp& s : a.dc)
            for (Real* p : {s.posPos, s.negNeg, s.posNeg, s.negPos})
                if (p != trash) f(p);
    };
    each([&](Real* p) {
        if (!lowest || p < lowest) lowest = p;
    });
    at->clear();
    if (!lowest) return false;
    bool fits = true;
    each([&](Real* p) {
        const uintptr_t bytes = uintptr_t(p) - uintptr_t(lowest);
        fits = fits && bytes % sizeof(Real) == 0 && bytes / sizeof(Real) <= UINT32_MAX;
        if (fits) at->push_back(uint32_t(bytes / sizeof(Real)));
    });
    if (!fits) return false;
    std::sort(at->begin(), at->end());
    at->erase(std::unique(at->begin(), at->end()), at->end());
    *origin = lowest;
    return true;
}

// Keeps the matrix as the resistors have just left it, in the smaller of the two forms.
void KeepBase(sResistorBase& b, MatrixFrame* matrix, sGENmodel* head, const sRESarrays& a) {
    b.matrix = matrix;
    b.lists = spClearListEpoch();
    b.head = head;
    b.epoch = PartitionEpoch;
    b.changes = RESchangeCount;
    b.clearCount = size_t(matrix->ClearCount);
    const size_t entryBytes = sizeof(uint32_t) + sizeof(Real);
    const size_t wholeBytes = b.clearCount * sizeof(Real);
    if (wholeBytes > kWholeBaseBytes && ResistorElements(a, matrix, &b.origin, &b.at) &&
        b.at.size() * entryBytes < wholeBytes) {
        b.values.resize(b.at.size());
        for (size_t i = 0; i < b.at.size(); i++) b.values[i] = b.origin[b.at[i]];
    } else {
        b.at.clear();
        b.values.resize(b.clearCount);
        spClearListValues(matrix, b.values.data());
    }
    b.zeroOnFillins = b.at.empty() && spValuesZeroOnFillins(matrix, b.values.data());
    b.at.shrink_to_fit();
    b.values.shrink_to_fit();
}

// The load, recorded (QZrecording) or not.
template <bool kRecorded>
void Load(sCKTcircuit* ckt) {
    const long mode = ckt->CKTmode;
    const int size = CKTextEqCount(ckt);
    for (int i = 0; i <= size; i++) ckt->CKTrhs[i] = 0.0;
    QZweakSums.store(0, std::memory_order_relaxed);
    EnsureThreadSlots();
    if (Nthreads1 || Nthreads <= 1) LoadProfile.state = 0;

    // A recorded load runs on the simulation thread alone, every instance in slot 0, and
    // leaves the thread counts and their timing as they were.
    constexpr bool recorded = kRecorded;
    [[maybe_unused]] const int threads = NloadThreads;
    const bool timed =
        !recorded &&
        ChoosePassThreads(&LoadProfile, &NloadThreads, &SingleThreadedLoadTime, Nthreads1, 1.1);
    if constexpr (recorded) NloadThreads = 1;
    const int n = NloadThreads;
    AimSlots(ckt);
    QZindexInstances(ckt);  // the single-threaded families walk it too
    sQZthreadState* slot0 = &QZthreadState[0];

    MatrixFrame* matrix = ckt->CKTmatrix;
    sGENmodel* resistors = ResistorsFirst(ckt);
    // The compact arrays vouch for the conductances (they are remade when a resistor changes).
    const sRESarrays* arrays = resistors ? RESarraysOf(resistors) : nullptr;
    if (!arrays) resistors = nullptr;
    const bool based = !recorded && resistors && BaseHolds(ResistorBase, matrix, resistors) &&
                       ClearToBase(ResistorBase, matrix);
    if (!based) spClear(matrix);

    for (int k = 0; k < NQZpresentSingleTypes; k++) {
        const int type = QZpresentSingleTypes[k];
        if (!ckt->CKThead[type]) continue;
        if (type == DEV_RES && based) continue;
        DEVices[type]->load(ckt->CKThead[type], ckt, slot0);
        if (type == DEV_RES && resistors && !matrix->Complex && !recorded)
            KeepBase(ResistorBase, matrix, resistors, *arrays);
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
    // A recorded load keeps slot 0 on its cache (a pass on one thread adds straight into the
    // targets only from an empty one): one entry that adds nothing to the ground's sink.
    if constexpr (recorded) {
        Real* trash = &matrix->TrashCan.Real;
        slot0->cache[0] = sQZstamp{trash, trash, 0.0, 0.0};
        slot0->fill = 1;
    }
    Stamping = 0;
    RunThreadedPass(kMTjobLoad, ckt, n, timed ? &LoadProfile : nullptr);

    // The workers are idle: what is left in the caches goes in without the lock.
    FlushAllStampCaches();

    DEVstampLoad(ckt);
    if constexpr (recorded) NloadThreads = threads;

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

}  // namespace

void CKTload(sCKTcircuit* ckt) {
    if (QZrecording) [[unlikely]]
        Load<true>(ckt);
    else
        Load<false>(ckt);
}

void CKTconvTest(sCKTcircuit* ckt) {
    EnsureThreadSlots();
    if (Nthreads3 || Nthreads <= 1) ConvProfile.state = 0;
    const bool timed =
        ChoosePassThreads(&ConvProfile, &NconvThreads, &SingleThreadedConvTime, Nthreads3, 1.1);
    RunThreadedPass(kMTjobConv, ckt, NconvThreads, timed ? &ConvProfile : nullptr);
}

}  // namespace SPICE_NS
