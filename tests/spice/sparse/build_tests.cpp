// Building the matrix: numbering, ground, growth, clearing, arena, stripping and deletion.
#include "sparse_fixture.h"
#include "spice/sparse/spdefs.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

namespace {

using namespace SPICE_NS;
using sparsetest::CheckStructure;
using sparsetest::Circuit;
using sparsetest::Loaded;

struct Frame {
    MatrixFrame* m = spCreate(0, 1);
    ~Frame() { spDestroy(m); }
};

MatrixElement* E(Real* p) { return reinterpret_cast<MatrixElement*>(p); }

TEST(SparseBuild, GroundStampsLandInTheTrashAndReadZeroAfterClear) {
    Frame f;
    Real* a = spGetElement(f.m, 0, 3);
    Real* b = spGetElement(f.m, 5, 0);
    Real* c = spGetElement(f.m, 0, 0);
    EXPECT_EQ(a, &f.m->TrashCan.Real);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    *a = 4.0;
    E(a)->Imag = 2.0;
    spClear(f.m);
    EXPECT_EQ(f.m->TrashCan.Real, 0.0);
    EXPECT_EQ(f.m->TrashCan.Imag, 0.0);
    // Column 3 was never numbered by the ground request.
    EXPECT_EQ(f.m->CurrentSize, 0);
}

TEST(SparseBuild, NumbersExternalIndicesInOrderOfFirstUse) {
    Frame f;
    Real* p73 = spGetElement(f.m, 7, 3);
    EXPECT_EQ(f.m->ExtToIntRowMap[7], 1);
    EXPECT_EQ(f.m->ExtToIntColMap[7], 1);
    EXPECT_EQ(f.m->ExtToIntRowMap[3], 2);
    EXPECT_EQ(f.m->ExtToIntColMap[3], 2);
    EXPECT_EQ(f.m->IntToExtRowMap[1], 7);
    EXPECT_EQ(f.m->IntToExtColMap[2], 3);
    EXPECT_EQ(f.m->ExtSize, 7);
    EXPECT_EQ(f.m->Size, 2);
    Real* p37 = spGetElement(f.m, 3, 7);
    EXPECT_EQ(E(p37)->Row, 2);
    EXPECT_EQ(E(p73)->Row, 1);
    EXPECT_EQ(f.m->CurrentSize, 2);
    // The same position gives the same address; the diagonal goes through Diag.
    EXPECT_EQ(spGetElement(f.m, 7, 3), p73);
    Real* d = spGetElement(f.m, 3, 3);
    EXPECT_EQ(f.m->Diag[2], E(d));
    EXPECT_EQ(spGetElement(f.m, 3, 3), d);
}

TEST(SparseBuild, GrowthOfTheInternalAndExternalArrays) {
    Frame f;
    // Order once so that the Markowitz arrays and Intermediate exist.
    for (int i = 1; i <= 128; i++) *spGetElement(f.m, i, i) = 1.0;
    f.m->Complex = 0;
    ASSERT_EQ(spFactor(f.m), 0);
    ASSERT_TRUE(f.m->InternalVectorsAllocated);
    EXPECT_EQ(f.m->AllocatedSize, 128);
    MatrixElement* first = f.m->Diag[1];

    spGetElement(f.m, 129, 129);
    EXPECT_EQ(f.m->AllocatedSize, 256);
    EXPECT_EQ(f.m->Size, 129);
    EXPECT_FALSE(f.m->InternalVectorsAllocated);
    EXPECT_EQ(f.m->MarkowitzProd, nullptr);
    EXPECT_EQ(f.m->Intermediate, nullptr);
    EXPECT_EQ(f.m->IntToExtRowMap[200], 200);  // new entries are the identity
    EXPECT_EQ(f.m->Diag[200], nullptr);
    EXPECT_EQ(f.m->Diag[1], first);  // elements never move
    // The list heads, made anew at the larger size, still reach every element.
    int reached = 0;
    for (int j = 1; j <= f.m->Size; j++)
        for (MatrixElement* e = f.m->FirstInCol[j]; e; e = e->NextInCol) reached++;
    EXPECT_EQ(reached, 129);
    EXPECT_EQ(f.m->FirstInCol[1].get(), first);

    // External maps grow to twice their capacity, or to the index when that is larger.
    EXPECT_EQ(f.m->AllocatedExtSize, 256);
    spGetElement(f.m, 300, 1);
    EXPECT_EQ(f.m->AllocatedExtSize, 512);
    EXPECT_EQ(f.m->ExtToIntRowMap[511], -1);
    spGetElement(f.m, 1100, 1);
    EXPECT_EQ(f.m->AllocatedExtSize, 1100);
    EXPECT_EQ(f.m->ExtSize, 1100);

    // Past the creation pools elements come in blocks of 1024; all stay valid and distinct.
    std::set<Real*> seen;
    for (int i = 1; i <= 129; i++)
        for (int j = 1; j <= 200; j++) seen.insert(spGetElement(f.m, i, j));
    EXPECT_EQ(seen.size(), 129u * 200u);
    // The column lists, through links that crossed the growth, hold them all in row order
    // (with the two elements of rows 300 and 1100).
    size_t listed = 0;
    for (int j = 1; j <= f.m->Size; j++) {
        int last = 0;
        for (MatrixElement* e = f.m->FirstInCol[j]; e; e = e->NextInCol, listed++) {
            ASSERT_GT(e->Row, last);
            last = e->Row;
        }
    }
    EXPECT_EQ(listed, 129u * 200u + 2);
}

TEST(SparseBuild, ElementsComeFromTheMatrixArena) {
    Frame f;
    const char* lo = f.m->Arena.Base;
    const char* hi = lo + f.m->Arena.Reserved;
    auto inside = [&](const void* p) {
        return static_cast<const char*>(p) >= lo && static_cast<const char*>(p) < hi;
    };
    EXPECT_TRUE(inside(f.m));
    for (int i = 1; i <= 300; i++)
        for (int j = std::max(1, i - 60); j <= i; j++) {
            ASSERT_TRUE(inside(spGetElement(f.m, i, j)));
            spGetElement(f.m, j, i);
        }
    f.m->Complex = 0;
    spClear(f.m);
    for (int i = 1; i <= 300; i++) *spGetElement(f.m, i, i) = 100.0;
    for (int i = 2; i <= 300; i++) *spGetElement(f.m, i, i - 1) = -1.0;
    ASSERT_EQ(spFactor(f.m), 0);
    EXPECT_TRUE(inside(f.m->Intermediate));
    // Code placed in the code part in front of the data reaches all of it with 32-bit
    // displacements.
    EXPECT_EQ(f.m->Arena.CodeBase + f.m->Arena.CodeReserved, f.m->Arena.Base);
    EXPECT_LT(f.m->Arena.CodeReserved + f.m->Arena.Used, size_t{1} << 31);
    EXPECT_LE(f.m->Arena.Used, f.m->Arena.Committed);
}

// Once an ordering has made its fill-ins, the arena's committed pages past its last element
// are not resident (with large pages the one that holds the end would otherwise stay whole),
// and an element made later in that part reads as zero and takes its place in the lists.
TEST(SparseBuild, OrderingHandsBackTheArenaPastItsLastElement) {
    Circuit c = sparsetest::Grid(60);
    Loaded l(c);
    ASSERT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1), 0);
    const sMatrixArena& a = l.m->Arena;
    ASSERT_GT(a.Used, size_t{2} << 20);  // past the first step, where large pages serve
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t from = (a.Used + page - 1) / page * page;
    ASSERT_LT(from, a.Committed);
    std::vector<unsigned char> resident((a.Committed - from) / page);
    ASSERT_EQ(mincore(a.Base + from, a.Committed - from, resident.data()), 0);
    size_t count = 0;
    for (unsigned char r : resident) count += r & 1;
    EXPECT_EQ(count, 0u);
    // A new equation coupled to every other one: more new elements than a block holds, so
    // that they come from the part given back.
    const size_t used = a.Used;
    const int n = l.m->ExtSize;
    for (int j = 1; j <= n + 1; j++) {
        EXPECT_EQ(*spGetElement(l.m, n + 1, j), 0.0);
        EXPECT_EQ(*spGetElement(l.m, j, n + 1), 0.0);
    }
    EXPECT_GT(a.Used, from + page);
    EXPECT_GT(from, used - page);
    CheckStructure(l.m);
}

// The double build sorts the clear list by falling address, the extended build by rising;
// it holds every element of the column lists once, fill-ins in their blocks included.
TEST(SparseBuild, ClearListIsSortedByAddress) {
    for (bool ordered : {false, true}) {
        SCOPED_TRACE(ordered ? "grid after an ordering" : "ladder");
        Circuit c = ordered ? sparsetest::Grid(30) : sparsetest::Ladder(50);
        Loaded l(c);
        if (ordered) {
            ASSERT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1), 0);
        }
        l.load(c);
        ASSERT_GT(l.m->ClearCount, 0);
        if (ordered) {
            ASSERT_GT(l.m->ClearRuns, 2);
        }
        for (int i = 1; i < l.m->ClearCount; i++) {
            if (Build::kExtended)
                ASSERT_LT(spcClearListEntry(l.m, i - 1), spcClearListEntry(l.m, i));
            else
                ASSERT_GT(spcClearListEntry(l.m, i - 1), spcClearListEntry(l.m, i));
        }
        std::set<const MatrixElement*> elements, listed;
        for (int j = 1; j <= l.m->Size; j++)
            for (MatrixElement* e = l.m->FirstInCol[j]; e; e = e->NextInCol) elements.insert(e);
        for (int i = 0; i < l.m->ClearCount; i++) listed.insert(spcClearListEntry(l.m, i));
        EXPECT_EQ(size_t(l.m->ClearCount), elements.size());
        EXPECT_TRUE(listed == elements);
        // A new element forces the list to be rebuilt.
        spGetElement(l.m, 1, 40);
        EXPECT_EQ(l.m->ClearCount, 0);
    }
}

// The clear sweeps the stretches of consecutive elements; slices of the list (one per
// clearing thread) that start and end inside, at and next to the stretches' ends zero exactly
// their own entries.
TEST(SparseBuild, ClearSlicesZeroExactlyTheirEntries) {
    // Elements from the first pool and from later blocks, and fill-ins: several stretches.
    Circuit c = sparsetest::Grid(40);
    Loaded l(c);
    ASSERT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1), 0);
    spClear(l.m);
    MatrixFrame* m = l.m;
    auto entry = [m](int i) { return spcClearListEntry(m, i); };
    ASSERT_GT(m->ClearRuns, 2);
    std::vector<int> edges = {0, 1, m->ClearCount - 1, m->ClearCount};
    for (int r = 1; r < m->ClearRuns && r < 4; r++)
        for (int d : {-1, 0, 1}) edges.push_back(m->ClearRunFirst[r] + d);
    for (int complex : {0, 1}) {
        m->Complex = m->PreviousMatrixWasComplex = complex;
        for (int first : edges) {
            for (int end : edges) {
                if (end < first) continue;
                for (int i = 0; i < m->ClearCount; i++) entry(i)->Real = entry(i)->Imag = 1.0;
                spClearElements(m, first, end - first);
                int wrong = 0;
                for (int i = 0; i < m->ClearCount; i++) {
                    bool inside = i >= first && i < end;
                    wrong += entry(i)->Real != (inside ? 0.0 : 1.0);
                    wrong += entry(i)->Imag != (inside && complex ? 0.0 : 1.0);
                }
                EXPECT_EQ(wrong, 0) << "slice " << first << " to " << end << ", complex " << complex;
            }
        }
    }
    m->Complex = m->PreviousMatrixWasComplex = 0;
}

// The clear to values sets each entry of the list, stretch by stretch, to its own value and
// leaves the imaginary parts alone; the values read back in list order are the same. A matrix
// that is or was complex is left to the ordinary clear.
TEST(SparseBuild, ClearToValuesSetsEachEntryItsOwnValue) {
    Circuit c = sparsetest::Grid(40);
    Loaded l(c);
    ASSERT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1), 0);
    spClear(l.m);
    MatrixFrame* m = l.m;
    auto entry = [m](int i) { return spcClearListEntry(m, i); };
    ASSERT_GT(m->ClearRuns, 2);
    std::vector<Real> values(m->ClearCount), back(m->ClearCount);
    for (int i = 0; i < m->ClearCount; i++) {
        values[i] = 1.0 + i;
        entry(i)->Imag = -1.0;
    }
    m->Error = 8;
    ASSERT_TRUE(spClearToValues(m, values.data(), false));
    EXPECT_EQ(m->Error, 0);
    int wrong = 0;
    for (int i = 0; i < m->ClearCount; i++)
        wrong += entry(i)->Real != values[i] || entry(i)->Imag != -1.0;
    EXPECT_EQ(wrong, 0);
    spClearListValues(m, back.data());
    EXPECT_EQ(back, values);

    m->PreviousMatrixWasComplex = 1;
    values.assign(values.size(), 7.0);
    EXPECT_FALSE(spClearToValues(m, values.data(), false));
    EXPECT_EQ(entry(0)->Real, 1.0);
    m->PreviousMatrixWasComplex = 0;
}

TEST(SparseBuild, ComplexValuesAreClearedUntilARealClearHasRun) {
    Frame f;
    Real* p = spGetElement(f.m, 1, 1);
    f.m->Complex = 1;
    spClear(f.m);
    *p = 1.0;
    E(p)->Imag = 2.0;
    f.m->Complex = 0;
    spClear(f.m);  // previous load was complex: both parts zeroed
    EXPECT_EQ(E(p)->Imag, 0.0);
    E(p)->Imag = 3.0;
    spClear(f.m);  // a real clear after a real one leaves Imag alone
    EXPECT_EQ(E(p)->Imag, 3.0);
    EXPECT_EQ(f.m->PreviousMatrixWasComplex, 0);
}

TEST(SparseBuild, BadIndicesAreInternalErrorsNeverWritesOutside) {
    Frame f;
    spGetElement(f.m, 2, 2);
    struct Case {
        int row, col;
    } cases[] = {{-1, 1}, {1, -5}, {-3, -3}, {INT32_MIN, 2}, {INT32_MAX, 1}, {1, (1 << 28) + 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.col);
        Real* p = spGetElement(f.m, c.row, c.col);
        EXPECT_EQ(p, &f.m->TrashCan.Real);
        EXPECT_EQ(SMPfindElt(f.m, c.row, c.col, 0), nullptr);
        EXPECT_EQ(SMPfindElt(f.m, c.row, c.col, 1), nullptr);
        SMPcZeroCol(f.m, c.col);
        SMPcAddCol(f.m, c.row, c.col);
        spDeleteRowAndCol(f.m, c.row, c.col);
    }
    // Unknown but valid indices are no internal error for the finders, and nothing moved.
    EXPECT_EQ(SMPfindElt(f.m, 9, 9, 0), nullptr);
    spDeleteRowAndCol(f.m, 9, 9);
    spClearElements(f.m, 0, 1000);
    spClearElements(f.m, -1, 1);
    EXPECT_EQ(f.m->Size, 1);
    EXPECT_EQ(f.m->ExtSize, 2);
    EXPECT_EQ(f.m->AllocatedExtSize, 128);
    // A solve before any factorisation does nothing.
    std::vector<Real> rhs(3, 1.0);
    spSolve(f.m, rhs.data());
    EXPECT_EQ(rhs[2], 1.0);
    // A negative size still gives a usable empty matrix.
    MatrixFrame* g = spCreate(-4, 0);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->Size, 0);
    spDestroy(g);
}

TEST(SparseBuild, FindZeroAndAddColumns) {
    Frame f;
    *spGetElement(f.m, 1, 1) = 1.0;
    *spGetElement(f.m, 2, 1) = 2.0;
    E(spGetElement(f.m, 2, 1))->Imag = -1.0;
    *spGetElement(f.m, 2, 2) = 5.0;
    *spGetElement(f.m, 3, 2) = 7.0;
    EXPECT_EQ(SMPfindElt(f.m, 2, 1, 0)->Real, 2.0);
    EXPECT_EQ(SMPfindElt(f.m, 1, 2, 0), nullptr);
    // Asked to create, the double build's look-up makes the element; the extended build's
    // never creates one.
    MatrixElement* made = SMPfindElt(f.m, 1, 2, 1);
    if (Build::kExtended) {
        EXPECT_EQ(made, nullptr);
        EXPECT_EQ(SMPfindElt(f.m, 1, 2, 0), nullptr);
    } else {
        ASSERT_NE(made, nullptr);
    }
    made = E(spGetElement(f.m, 1, 2));
    EXPECT_EQ(SMPfindElt(f.m, 1, 2, 0), made);

    EXPECT_EQ(SMPcAddCol(f.m, 2, 1), 0);  // column 2 += column 1, creating (1,2)? exists now
    EXPECT_EQ(SMPfindElt(f.m, 1, 2, 0)->Real, 1.0);
    EXPECT_EQ(SMPfindElt(f.m, 2, 2, 0)->Real, 7.0);
    EXPECT_EQ(SMPfindElt(f.m, 2, 2, 0)->Imag, -1.0);
    EXPECT_EQ(SMPfindElt(f.m, 3, 2, 0)->Real, 7.0);
    // Adding into a column that is new numbers it and creates its elements.
    SMPcAddCol(f.m, 4, 1);
    EXPECT_EQ(SMPfindElt(f.m, 2, 4, 0)->Real, 2.0);
    SMPcZeroCol(f.m, 2);
    EXPECT_EQ(SMPfindElt(f.m, 2, 2, 0)->Real, 0.0);
    EXPECT_EQ(SMPfindElt(f.m, 2, 2, 0)->Imag, 0.0);
    EXPECT_EQ(SMPfindElt(f.m, 2, 1, 0)->Real, 2.0);
}

TEST(SparseBuild, LoadGminTouchesOnlyExistingDiagonals) {
    Frame f;
    *spGetElement(f.m, 1, 1) = 1.0;
    *spGetElement(f.m, 1, 2) = 1.0;
    *spGetElement(f.m, 2, 1) = 1.0;
    LoadGmin(f.m, 1e-12);
    EXPECT_EQ(double(SMPfindElt(f.m, 1, 1, 0)->Real), double(1.0 + 1e-12));
    EXPECT_EQ(SMPfindElt(f.m, 2, 2, 0), nullptr);
    EXPECT_EQ(SMPfindElt(f.m, 1, 2, 0)->Real, 1.0);
}

TEST(SparseBuild, PreorderMovesUnitTwinsOntoZeroDiagonals) {
    // Two sources in a chain: node 1 driven from ground (branch 3), node 2 from node 1 (branch 4).
    Circuit c;
    c.size = 4;
    c.admittance(1, 2, 1.0);
    c.admittance(2, 0, 1.0);
    c.vsource(1, 0, 3);
    c.vsource(2, 1, 4);
    Loaded l(c, false);
    ASSERT_EQ(l.m->Diag[3], nullptr);
    ASSERT_EQ(l.m->Diag[4], nullptr);
    spMNA_Preorder(l.m);
    for (int i = 1; i <= 4; i++) ASSERT_NE(l.m->Diag[i], nullptr) << i;
    // The maps stay inverse to each other.
    for (int i = 1; i <= 4; i++) EXPECT_EQ(l.m->ExtToIntColMap[l.m->IntToExtColMap[i]], i);
    l.load(c);
    for (int i = 1; i <= 4; i++) EXPECT_EQ(std::fabs(l.m->Diag[i]->Real) > 0.0, true) << i;
}

// A node between a source branch and an inductor branch (which has a diagonal of its own)
// whose own diagonal holds only a conductance at or below the absolute pivot threshold (the
// parallel conductance of an inductor with Rpar=1e30) takes a unit twin onto its diagonal, as
// a node without a diagonal does; one that holds exactly zero at this load (a capacitance in
// a DC load) or a conductance that can be a pivot keeps its own.
TEST(SparseBuild, PreorderTreatsADiagonalTooSmallForAPivotAsMissing) {
    struct Case {
        double g;
        bool twin;
    };
    const Case cases[] = {{1e-30, true}, {1e-14, true}, {1e-13, true}, {0.0, false},
                          {1e-12, false}, {1.0, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.g);
        // Source branch 4 from node 1 to node 2, inductor branch 5 from node 2 to node 3 with
        // its impedance of 1 Ohm on its diagonal; nodes 1 and 3 hold 1 S, node 2 holds g.
        Circuit c;
        c.size = 5;
        c.admittance(1, 0, 1.0);
        c.admittance(3, 0, 1.0);
        c.admittance(2, 0, k.g);
        c.vsource(1, 2, 4);
        c.vsource(2, 3, 5);
        c.add(5, 5, -1.0);
        Loaded l(c, false);
        // Node 2's diagonal position: the preordering swaps columns, never rows.
        const int at = l.m->ExtToIntRowMap[2];
        MatrixElement* own = l.m->Diag[at];
        ASSERT_NE(own, nullptr);
        // The Newton iteration's absolute threshold (pivtol).
        l.m->AbsThreshold = 1e-13;
        spMNA_Preorder(l.m);
        for (int i = 1; i <= 5; i++) ASSERT_NE(l.m->Diag[i], nullptr) << i;
        EXPECT_EQ(l.m->Diag[at] != own, k.twin);
        if (k.twin) EXPECT_EQ(std::fabs(l.m->Diag[at]->Real), 1.0);
        for (int i = 1; i <= 5; i++) EXPECT_EQ(l.m->ExtToIntColMap[l.m->IntToExtColMap[i]], i);
        // The order solves the circuit: 1 A into node 1 (shorted to node 2) leaves through
        // node 1's 1 S, g, and the inductor's 1 Ohm into node 3's 1 S.
        l.load(c);
        std::vector<Real> rhs(6, 0.0);
        rhs[1] = 1.0;
        ASSERT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 1e-13, 1), 0);
        spSolve(l.m, rhs.data());
        const double v = 1.0 / (1.5 + k.g);
        for (int node : {1, 2}) EXPECT_NEAR(double(rhs[size_t(node)]), v, 1e-15) << node;
        EXPECT_NEAR(double(rhs[3]), 0.5 * v, 1e-15);
        EXPECT_NEAR(double(rhs[5]), 0.5 * v, 1e-15);
    }
}

TEST(SparseBuild, StripFillsRemovesFillinsAndReorders) {
    // 25 x 25 makes more fill-ins than the first fill-in block holds: those beyond it are
    // stripped as well, and the next ordering counts them all again.
    for (int k : {25, 6}) {
        SCOPED_TRACE(k);
        Circuit c = sparsetest::Grid(k);
        Loaded l(c);
        l.load(c);
        // A stripped matrix without fill-ins is left exactly as it was.
        spStripFills(l.m);
        EXPECT_EQ(l.m->NeedsOrdering, 1);
        ASSERT_EQ(spFactor(l.m), 0);
        int fills = l.m->Fillins;
        ASSERT_GT(fills, k == 25 ? kFillinsPerRowAtCreation * kMinimumAllocatedSize : 0);
        spStripFills(l.m);
        EXPECT_EQ(l.m->Fillins, 0);
        EXPECT_EQ(l.m->NeedsOrdering, 1);
        int count = 0;
        for (int i = 1; i <= l.m->Size; i++)
            for (MatrixElement* e = l.m->FirstInCol[i]; e; e = e->NextInCol) {
                ASSERT_NE(e->Row, 0);
                count++;
            }
        std::set<MatrixElement*> distinct(l.where.begin(), l.where.end());
        distinct.erase(&l.m->TrashCan);
        EXPECT_EQ(count, static_cast<int>(distinct.size()));
        l.load(c);
        EXPECT_EQ(spFactor(l.m), 0);
        EXPECT_EQ(l.m->Fillins, fills);  // the same values give the same order and fill
        if (k == 6) continue;
        // Stripped again, the blocks are used again: no new block joins the list.
        int blocks = 0;
        for (sFillinListNode* n = l.m->FirstFillinListNode; n; n = n->Next) blocks++;
        spStripFills(l.m);
        l.load(c);
        ASSERT_EQ(spFactor(l.m), 0);
        EXPECT_EQ(l.m->Fillins, fills);
        int again = 0;
        for (sFillinListNode* n = l.m->FirstFillinListNode; n; n = n->Next) again++;
        EXPECT_EQ(again, blocks);
        EXPECT_GT(blocks, 1);
    }
    Circuit c = sparsetest::Grid(6);
    Loaded l(c);
    // No fill-ins: NeedsOrdering is left alone.
    spStripFills(l.m);
    l.load(c);
    ASSERT_EQ(spFactor(l.m), 0);
    l.m->Fillins = 0;
    l.m->NeedsOrdering = 0;
    spStripFills(l.m);
    EXPECT_EQ(l.m->NeedsOrdering, 0);
}

int CountElements(MatrixFrame* m) {
    int count = 0;
    for (int j = 1; j <= m->Size; j++)
        for (MatrixElement* e = m->FirstInCol[j]; e; e = e->NextInCol) count++;
    return count;
}

TEST(SparseBuild, LookUpsInAnyOrderFindEachPositionOnceAndKeepTheListsSorted) {
    // A hub (node 1) tied to n others, the others asked for in rising, falling, alternating and
    // scattered order: the walks start after the columns' fingers and the known elements come
    // from the table, which must give the very element a walk from the head gives.
    constexpr int n = 300;
    const std::vector<std::pair<const char*, int (*)(int)>> orders = {
        {"rising", [](int k) { return 2 + k; }},
        {"falling", [](int k) { return n + 1 - k; }},
        {"alternating", [](int k) { return k % 2 ? 2 + k / 2 : n + 1 - k / 2; }},
        {"scattered", [](int k) { return 2 + (k * 37) % n; }},
    };
    for (const auto& [name, order] : orders) {
        SCOPED_TRACE(name);
        Frame f;
        for (int i = 1; i <= n + 1; i++) *spGetElement(f.m, i, i) = 1.0;  // numbered in order
        std::map<std::pair<int, int>, Real*> made;
        for (int pass = 0; pass < 2; pass++)
            for (int k = 0; k < n; k++) {
                const int other = order(k);
                for (auto [r, c] : {std::pair{1, other}, std::pair{other, 1}, std::pair{other, other - 1}}) {
                    if (c < 1) continue;
                    Real* p = spGetElement(f.m, r, c);
                    auto at = made.emplace(std::pair{r, c}, p).first;
                    EXPECT_EQ(at->second, p) << r << "," << c;  // the same element again
                }
            }
        std::set<std::pair<int, int>> positions;
        for (auto& [rc, p] : made) positions.insert(rc);
        for (int i = 1; i <= n + 1; i++) positions.insert({i, i});
        CheckStructure(f.m);
        EXPECT_EQ(CountElements(f.m), int(positions.size()));

        // A deletion and an ordering move elements out of the lists the fingers point into:
        // later look-ups must not start from them.
        spDeleteRowAndCol(f.m, order(n - 1), order(n - 1));
        *spGetElement(f.m, n + 5, 1) = 1.0;
        *spGetElement(f.m, 1, n + 5) = 1.0;
        *spGetElement(f.m, n + 5, n + 5) = 4.0;
        CheckStructure(f.m);
        for (int i = 2; i <= n + 1; i++)
            if (i != order(n - 1)) *spGetElement(f.m, i, i) = 4.0;
        *spGetElement(f.m, 1, 1) = 4.0 * n;
        ASSERT_EQ(spFactor(f.m), 0);
        // The ordering gave the building table back: the look-ups find each known element
        // again, through the lists.
        EXPECT_EQ(f.m->BuildTable, nullptr);
        const int deleted = order(n - 1);
        for (auto& [rc, p] : made) {
            if (rc.first != deleted && rc.second != deleted) {
                EXPECT_EQ(spGetElement(f.m, rc.first, rc.second), p) << rc.first << "," << rc.second;
            }
        }
        // After the ordering the rows are linked and numbers have moved: new elements land in
        // both lists in order.
        for (int k = 0; k < 20; k++) {
            if (2 + 3 * k != order(n - 1)) *spGetElement(f.m, n + 6, 2 + 3 * k) = 0.0;
            if (2 + 5 * k != order(n - 1)) *spGetElement(f.m, 2 + 5 * k, n + 6) = 0.0;
        }
        *spGetElement(f.m, n + 6, n + 6) = 1.0;
        CheckStructure(f.m);
        EXPECT_EQ(f.m->NeedsOrdering, 1);
    }
}

TEST(SparseBuild, DeleteRowAndColumnRemovesOneEquation) {
    // A chain 1-2-3 with node 2 removed leaves the decoupled 1 and 3.
    Frame f;
    f.m->Complex = 0;
    for (int i = 1; i <= 3; i++) *spGetElement(f.m, i, i) = 2.0 * i;
    *spGetElement(f.m, 1, 2) = 1.0;
    *spGetElement(f.m, 2, 1) = 1.0;
    *spGetElement(f.m, 2, 3) = 1.0;
    *spGetElement(f.m, 3, 2) = 1.0;
    spDeleteRowAndCol(f.m, 2, 2);
    EXPECT_EQ(f.m->Size, 2);
    EXPECT_EQ(f.m->ExtToIntRowMap[2], -1);
    EXPECT_EQ(SMPfindElt(f.m, 1, 2, 0), nullptr);
    EXPECT_EQ(SMPfindElt(f.m, 3, 3, 0)->Real, 6.0);
    ASSERT_EQ(spFactor(f.m), 0);
    std::vector<Real> rhs = {0.0, 2.0, 99.0, 6.0};
    spSolve(f.m, rhs.data());
    EXPECT_DOUBLE_EQ(rhs[1], 1.0);
    EXPECT_EQ(rhs[2], 99.0);  // unknown to the matrix: untouched
    EXPECT_DOUBLE_EQ(rhs[3], 1.0);
    // A node asked for again gets a fresh number.
    *spGetElement(f.m, 2, 2) = 1.0;
    EXPECT_EQ(f.m->Size, 3);
    EXPECT_EQ(f.m->NeedsOrdering, 1);
}

}  // namespace
