// Creation and destruction of the matrix, its arena, the element pools and the allocation list.
//
// The frame, every element block, the fill-in block, the allocation-list blocks and the
// Intermediate vector are carved from one region of address space that is reserved whole at
// creation (inaccessible) and made readable and writable in steps as it fills. Nothing here
// depends on where the C library puts small blocks, so generated code can later be mapped
// within 2 GiB of everything it addresses. The index maps and list heads, which are resized,
// live on the ordinary heap.
#include "spice/precision.h"
#include "spice/sparse/spdefs.h"

#include "foundation/miscutil.h"
#include "foundation/missinglink.h"
#include "spice/shared/log/spiceerror.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace SPICE_NS {

namespace {

// The arena's own failures end the program the way every allocation does.
[[noreturn]] void SparseOutOfMemory(size_t bytes) { OutOfMemory(bytes); }

// Largest and smallest reservations tried; the first that the system grants is kept. The
// largest keeps every element link's distance within its 32 bits (spmatrix.h).
constexpr size_t kArenaReserveMax = size_t{8} << 30;
constexpr size_t kArenaReserveMin = size_t{64} << 20;
// Address space kept for generated code in front of the data.
constexpr size_t kArenaCodeReserve = size_t{256} << 20;
// Commit granularity and alignment of the data part: the size of a large page, so that
// the part past the first step can be backed by large pages.
constexpr size_t kArenaCommitStep = size_t{2} << 20;

// Reserves the region and commits its first step; the arena record is filled in. Past its
// first step the data part asks for large pages: a large matrix is swept several times in
// every iteration (clear, load, factor, solve), and with small pages each sweep walks a page
// table entry for every 4 KB of elements. The first step keeps small pages, so that a small
// matrix takes no more memory than it touches.
void ArenaReserve(sMatrixArena* arena) {
    for (size_t want = kArenaReserveMax; want >= kArenaReserveMin; want /= 2) {
        size_t whole = want + kArenaCodeReserve;
        void* mapped = mmap(nullptr, whole + kArenaCommitStep, PROT_NONE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mapped == MAP_FAILED) continue;
        // Align the region to the step (the code part is a whole number of steps) and give
        // back what lies before and after it.
        auto at = reinterpret_cast<uintptr_t>(mapped);
        uintptr_t aligned = (at + kArenaCommitStep - 1) & ~uintptr_t{kArenaCommitStep - 1};
        if (aligned > at) munmap(mapped, aligned - at);
        munmap(reinterpret_cast<char*>(aligned) + whole, kArenaCommitStep - (aligned - at));
        char* region = reinterpret_cast<char*>(aligned);
        char* base = region + kArenaCodeReserve;
#ifdef MADV_HUGEPAGE
        madvise(base + kArenaCommitStep, want - kArenaCommitStep, MADV_HUGEPAGE);
#endif
        if (mprotect(base, kArenaCommitStep, PROT_READ | PROT_WRITE) != 0) {
            munmap(region, whole);
            SparseOutOfMemory(kArenaCommitStep);
        }
        arena->CodeBase = region;
        arena->CodeReserved = kArenaCodeReserve;
        arena->Base = base;
        arena->Reserved = want;
        arena->Committed = kArenaCommitStep;
        arena->Used = 0;
        return;
    }
    SparseOutOfMemory(kArenaReserveMin);
}

void* ArenaTake(sMatrixArena* arena, size_t bytes) {
    size_t start = (arena->Used + 15) & ~size_t{15};
    if (bytes > arena->Reserved || start > arena->Reserved - bytes) SparseOutOfMemory(bytes);
    size_t end = start + bytes;
    if (end > arena->Committed) {
        // Grow the committed part by at least a quarter, so that commits stay few.
        size_t target = std::max(end, arena->Committed + arena->Committed / 4);
        target = (target + kArenaCommitStep - 1) & ~(kArenaCommitStep - 1);
        if (target > arena->Reserved) target = arena->Reserved;
        if (mprotect(arena->Base + arena->Committed, target - arena->Committed,
                     PROT_READ | PROT_WRITE) != 0)
            SparseOutOfMemory(bytes);
        arena->Committed = target;
    }
    arena->Used = end;
    // Fresh anonymous pages read as zero; nothing handed out is ever reused.
    return arena->Base + start;
}

}  // namespace

void* spMalloc(size_t bytes) { return tmalloc(bytes); }

// trealloc zeroes what grows; oldBytes only documents the caller's view of the block.
void* spRealloc(void* block, size_t oldBytes, size_t newBytes) {
    (void)oldBytes;
    return trealloc(block, newBytes);
}

void spFree(void* block) { std::free(block); }

void* spcArenaAlloc(MatrixFrame* matrix, size_t bytes) { return ArenaTake(&matrix->Arena, bytes); }

void spcArenaGiveBackTail(MatrixFrame* matrix) {
    sMatrixArena& arena = matrix->Arena;
    const size_t page = 4096;
    const size_t from = (arena.Used + page - 1) & ~(page - 1);
    if (from >= arena.Committed) return;
    // The large page that holds the end keeps small pages from now on: the system would
    // otherwise fill the given-back part in again when it gathers the page up.
    const size_t large = from & ~(kArenaCommitStep - 1);
#ifdef MADV_NOHUGEPAGE
    if (large >= kArenaCommitStep && from > large)
        madvise(arena.Base + large, kArenaCommitStep, MADV_NOHUGEPAGE);
#endif
    // Anonymous pages given back read as zero again, as ArenaTake expects of fresh ones.
    madvise(arena.Base + from, arena.Committed - from, MADV_DONTNEED);
}

void RecordAllocation(MatrixFrame* matrix, void* block) {
    if (matrix->RecordsRemaining == 0) {
        auto* records = static_cast<sAllocationRecord*>(
            spcArenaAlloc(matrix, kRecordsPerAllocation * sizeof(sAllocationRecord)));
        // The first record of a block records the block itself.
        records[0].AllocatedPtr = records;
        records[0].NextRecord = matrix->TopOfAllocationList;
        matrix->TopOfAllocationList = records;
        matrix->RecordsRemaining = kRecordsPerAllocation - 1;
    }
    // Records of one block are used in order and the newest heads the list, so the next free
    // record follows it.
    sAllocationRecord* record = matrix->TopOfAllocationList + 1;
    record->AllocatedPtr = block;
    record->NextRecord = matrix->TopOfAllocationList;
    matrix->TopOfAllocationList = record;
    matrix->RecordsRemaining--;
}

MatrixElement* spcGetElement(MatrixFrame* matrix) {
    if (matrix->ElementsRemaining == 0) {
        auto* block = static_cast<MatrixElement*>(
            spcArenaAlloc(matrix, kElementsPerAllocation * sizeof(MatrixElement)));
        RecordAllocation(matrix, block);
        matrix->NextAvailElement = block;
        matrix->ElementsRemaining = kElementsPerAllocation;
    }
    matrix->ClearCount = 0;
    matrix->ElementsRemaining--;
    return matrix->NextAvailElement++;
}

MatrixElement* spcGetFillin(MatrixFrame* matrix) {
    if (matrix->FillinsRemaining == 0) {
        // The block is used up: move on to the next one (kept from before the last strip) or
        // add one, so that every fill-in stays in the blocks spStripFills takes back.
        sFillinListNode* node = matrix->LastFillinListNode->Next;
        if (!node) {
            auto* block = static_cast<MatrixElement*>(
                spcArenaAlloc(matrix, kElementsPerAllocation * sizeof(MatrixElement)));
            RecordAllocation(matrix, block);
            node = static_cast<sFillinListNode*>(spcArenaAlloc(matrix, sizeof(sFillinListNode)));
            RecordAllocation(matrix, node);
            node->pFillinList = block;
            node->NumberOfFillinsInList = kElementsPerAllocation;
            node->Next = nullptr;
            matrix->LastFillinListNode->Next = node;
        }
        matrix->LastFillinListNode = node;
        matrix->NextAvailFillin = node->pFillinList;
        matrix->FillinsRemaining = node->NumberOfFillinsInList;
    }
    matrix->ClearCount = 0;
    matrix->FillinsRemaining--;
    return matrix->NextAvailFillin++;
}

MatrixFrame* spCreate(int size, int complex) {
    if (size < 0) {
        SpiceInternalError(kErrNegativeSize);
        size = 0;  // only reached outside a run, where the error does not unwind
    }
    if (size > kMaxExternalIndex) {
        SpiceInternalError(kErrBadIndex);
        size = 0;
    }
    sMatrixArena arena{};
    ArenaReserve(&arena);
    auto* matrix = static_cast<MatrixFrame*>(ArenaTake(&arena, sizeof(MatrixFrame)));
    matrix->Arena = arena;

    int allocatedSize = std::max(size, kMinimumAllocatedSize);
    matrix->Complex = complex;
    matrix->PreviousMatrixWasComplex = complex;
    matrix->Size = size;
    matrix->ExtSize = size;
    matrix->AllocatedSize = allocatedSize;
    matrix->AllocatedExtSize = allocatedSize;
    matrix->CurrentSize = 0;
    matrix->NeedsOrdering = 1;
    matrix->RelThreshold = 1.0e-3;
    matrix->AbsThreshold = 0.0;
    // Everything else (flags, counts, pointers, the trash element) starts zero.

    RecordAllocation(matrix, matrix);

    size_t n = static_cast<size_t>(allocatedSize) + 1;
    matrix->Diag = static_cast<MatrixElement**>(spMalloc(n * sizeof(MatrixElement*)));
    matrix->FirstInCol = static_cast<ElementLink*>(spcArenaAlloc(matrix, n * sizeof(ElementLink)));
    matrix->FirstInRow = static_cast<ElementLink*>(spcArenaAlloc(matrix, n * sizeof(ElementLink)));
    matrix->IntToExtColMap = static_cast<int*>(spMalloc(n * sizeof(int)));
    matrix->IntToExtRowMap = static_cast<int*>(spMalloc(n * sizeof(int)));
    matrix->ExtToIntColMap = static_cast<int*>(spMalloc(n * sizeof(int)));
    matrix->ExtToIntRowMap = static_cast<int*>(spMalloc(n * sizeof(int)));
    for (size_t i = 0; i < n; i++) {
        matrix->IntToExtColMap[i] = matrix->IntToExtRowMap[i] = static_cast<int>(i);
        matrix->ExtToIntColMap[i] = matrix->ExtToIntRowMap[i] = -1;
    }
    matrix->ExtToIntColMap[0] = matrix->ExtToIntRowMap[0] = 0;

    size_t elements = static_cast<size_t>(kElementsPerRowAtCreation) * allocatedSize;
    matrix->NextAvailElement =
        static_cast<MatrixElement*>(spcArenaAlloc(matrix, elements * sizeof(MatrixElement)));
    matrix->ElementsRemaining = static_cast<int>(elements);
    RecordAllocation(matrix, matrix->NextAvailElement);

    size_t fillins = static_cast<size_t>(kFillinsPerRowAtCreation) * allocatedSize;
    matrix->NextAvailFillin =
        static_cast<MatrixElement*>(spcArenaAlloc(matrix, fillins * sizeof(MatrixElement)));
    matrix->FillinsRemaining = static_cast<int>(fillins);
    RecordAllocation(matrix, matrix->NextAvailFillin);

    auto* node = static_cast<sFillinListNode*>(spcArenaAlloc(matrix, sizeof(sFillinListNode)));
    node->pFillinList = matrix->NextAvailFillin;
    node->NumberOfFillinsInList = static_cast<int>(fillins);
    node->Next = nullptr;
    RecordAllocation(matrix, node);
    matrix->FirstFillinListNode = matrix->LastFillinListNode = node;
    return matrix;
}

void spDestroy(MatrixFrame* matrix) {
    if (!matrix) return;
    // The elements go with the matrix: a factor not yet written in is not needed.
    matrix->FactorUnwritten = 0;
    spcFreeOrderingMemo(matrix);
    spFree(matrix->IntToExtColMap);
    spFree(matrix->IntToExtRowMap);
    spFree(matrix->ExtToIntColMap);
    spFree(matrix->ExtToIntRowMap);
    spFree(matrix->Diag);
    spFree(matrix->MarkowitzRow);
    spFree(matrix->MarkowitzCol);
    spFree(matrix->MarkowitzProd);
    spFree(matrix->ClearRunFirst);
    spFree(matrix->ClearRunStart);
    spFree(matrix->ClearRunFillin);
    spFree(matrix->ClearRunSkip);
    spFree(matrix->ColFinger);
    spFree(matrix->ColBiggest);
    spFree(matrix->ColBiggestKnown);
    spFree(matrix->BuildFinger);
    spFree(matrix->BuildTable);
    spcFreePivotCheck(matrix);
    // Every block of the allocation list (the frame included) lies in the arena, so releasing
    // the region frees them all at once; the frame is read for the last time here.
    sMatrixArena arena = matrix->Arena;
    munmap(arena.CodeBase, arena.CodeReserved + arena.Reserved);
}

}  // namespace SPICE_NS
