// Ordering, factorisation and the three solves, against a dense LU.
#include "sparse_fixture.h"
#include "spice/sparse/spdefs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <limits>
#include <random>

namespace {

using namespace SPICE_NS;
using sparsetest::Circuit;
using sparsetest::cplx;
using sparsetest::CheckStructure;
using sparsetest::Loaded;
using sparsetest::FirstFallenPivot;

std::vector<cplx> RandomRhs(int n, uint32_t seed, bool complex) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<cplx> b(n + 1);
    for (int i = 1; i <= n; i++) b[i] = cplx(u(rng), complex ? u(rng) : 0.0);
    return b;
}

double MaxRelDiff(const std::vector<cplx>& a, const std::vector<cplx>& b) {
    double d = 0, s = 0;
    for (size_t i = 1; i < a.size(); i++) {
        d = std::max(d, std::abs(a[i] - b[i]));
        s = std::max(s, std::abs(b[i]));
    }
    return d / s;
}

struct CircuitCase {
    const char* name;
    std::function<Circuit(double omega)> make;
    bool preorder;
};

const CircuitCase kCircuits[] = {
    {"ladder30", [](double w) { return sparsetest::Ladder(30, w); }, true},
    {"ladder400", [](double w) { return sparsetest::Ladder(400, w); }, true},
    {"ladderNoPreorder", [](double w) { return sparsetest::Ladder(60, w); }, false},
    {"grid10", [](double) { return sparsetest::Grid(10); }, true},
    {"mna40", [](double w) { return sparsetest::RandomMna(40, 5, 1, w); }, true},
    {"mna150", [](double w) { return sparsetest::RandomMna(150, 20, 2, w); }, true},
    {"mna150NoPreorder", [](double w) { return sparsetest::RandomMna(150, 20, 3, w); }, false},
    {"mna300", [](double w) { return sparsetest::RandomMna(300, 40, 4, w); }, true},
};

class SolveAgainstDense : public testing::TestWithParam<CircuitCase> {};

TEST_P(SolveAgainstDense, Real) {
    Circuit c = GetParam().make(0.0);
    Loaded l(c, GetParam().preorder, 0);
    ASSERT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1), 0);
    CheckStructure(l.m);
    std::vector<cplx> b = RandomRhs(c.size, 7, false);
    std::vector<Real> x(c.size + 1);
    for (int i = 1; i <= c.size; i++) x[i] = b[i].real();
    spSolve(l.m, x.data());
    std::vector<cplx> xs(x.begin(), x.end());
    EXPECT_LT(sparsetest::RelativeResidual(c, xs, b), 1e-14);
    EXPECT_LT(MaxRelDiff(xs, sparsetest::DenseSolve(c, b)), 1e-9);
}

TEST_P(SolveAgainstDense, ComplexAndTransposed) {
    Circuit c = GetParam().make(2.0e5);
    Loaded l(c, GetParam().preorder, 1);
    ASSERT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1), 0);
    CheckStructure(l.m);
    for (bool transposed : {false, true}) {
        SCOPED_TRACE(transposed ? "transposed" : "plain");
        std::vector<cplx> b = RandomRhs(c.size, 11, true);
        std::vector<Real> re(c.size + 1), im(c.size + 1);
        for (int i = 1; i <= c.size; i++) {
            re[i] = b[i].real();
            im[i] = b[i].imag();
        }
        if (transposed)
            SolveComplexTransposedMatrix(l.m, re.data(), im.data());
        else
            SolveComplexMatrix(l.m, re.data(), im.data());
        std::vector<cplx> x(c.size + 1);
        for (int i = 1; i <= c.size; i++) x[i] = cplx(re[i], im[i]);
        EXPECT_LT(sparsetest::RelativeResidual(c, x, b, transposed), 1e-14);
        EXPECT_LT(MaxRelDiff(x, sparsetest::DenseSolve(c, b, transposed)), 1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P(Circuits, SolveAgainstDense, testing::ValuesIn(kCircuits),
                         [](const auto& info) { return std::string(info.param.name); });

// The pivot order (both index maps, step by step) and the fill-in count, hashed.
uint64_t PivotFingerprint(MatrixFrame* m) {
    uint64_t h = 1469598103934665603ULL;
    auto mix = [&h](int v) {
        for (int b = 0; b < 4; b++) {
            h ^= uint64_t((v >> (8 * b)) & 0xff);
            h *= 1099511628211ULL;
        }
    };
    for (int k = 1; k <= m->Size; k++) {
        mix(m->IntToExtRowMap[k]);
        mix(m->IntToExtColMap[k]);
    }
    mix(m->Fillins);
    return h;
}

// Every search of the ordering decides these matrices somewhere (singletons, the diagonal
// searches with their ties, the whole-matrix search without diagonal pivoting, row and column
// exchanges, fill-ins in both modes). The fingerprints were taken from an ordering that kept
// its lists in order throughout; the two precisions choose the same pivots here. A change in
// any choice, or in the fill-ins, changes the fingerprint.
TEST(SparseFactor, PivotOrderOfKnownMatrices) {
    struct Case {
        const char* name;
        Circuit circuit;
        bool preorder;
        int complex;
        int diagPivoting;
        uint64_t fingerprint;
    };
    const Case cases[] = {
        {"mna", sparsetest::RandomMna(150, 20, 2), true, 0, 1, 0xcc7c8de1eed8fed6ull},
        {"mna, complex", sparsetest::RandomMna(150, 20, 2, 2.0e5), true, 1, 1, 0x6bc790935c4729fdull},
        {"mna, no preorder", sparsetest::RandomMna(150, 20, 3), false, 0, 1, 0x9efff42d59bfc7faull},
        {"mna, whole-matrix search", sparsetest::RandomMna(150, 20, 2), true, 0, 0, 0x577a83ea13d0e645ull},
        {"mna, complex, whole-matrix search", sparsetest::RandomMna(150, 20, 2, 2.0e5), true, 1, 0,
         0xd151ec7544858a1bull},
        {"grid", sparsetest::Grid(10), true, 0, 1, 0xc7b4d7dd68e829c5ull},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Loaded l(tc.circuit, tc.preorder, tc.complex);
        ASSERT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, tc.diagPivoting), 0);
        CheckStructure(l.m);
        EXPECT_EQ(PivotFingerprint(l.m), tc.fingerprint);
        std::vector<cplx> b = RandomRhs(tc.circuit.size, 3, tc.complex != 0);
        std::vector<Real> re(tc.circuit.size + 1), im(tc.circuit.size + 1);
        for (int i = 1; i <= tc.circuit.size; i++) {
            re[i] = b[i].real();
            im[i] = b[i].imag();
        }
        if (tc.complex)
            SolveComplexMatrix(l.m, re.data(), im.data());
        else
            spSolve(l.m, re.data());
        std::vector<cplx> x(tc.circuit.size + 1);
        for (int i = 1; i <= tc.circuit.size; i++) x[i] = cplx(re[i], tc.complex ? im[i] : 0.0);
        EXPECT_LT(MaxRelDiff(x, sparsetest::DenseSolve(tc.circuit, b)), 1e-9);
    }
}

TEST(SparseFactor, ZeroDiagonalsWithoutPreorderNeedRowAndColumnExchanges) {
    Circuit c = sparsetest::RandomMna(80, 15, 5);
    Loaded l(c, false, 0);
    ASSERT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1), 0);
    int offDiagonalPivots = 0;
    for (int i = 1; i <= l.m->Size; i++)
        offDiagonalPivots += l.m->IntToExtRowMap[i] != l.m->IntToExtColMap[i];
    EXPECT_GT(offDiagonalPivots, 0);
    CheckStructure(l.m);
}

// The refactorisation updates each element in the same order as the ordering did, so the
// factors and solutions agree bit for bit, real and complex.
TEST(SparseFactor, RefactorWithTheSameOrderIsBitIdentical) {
    for (int complex : {0, 1}) {
        SCOPED_TRACE(complex);
        Circuit c = sparsetest::RandomMna(200, 25, 6, complex ? 1e5 : 0.0);
        Loaded l(c, true, complex);
        ASSERT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1), 0);
        std::vector<std::pair<Real, Real>> first;
        for (int i = 1; i <= l.m->Size; i++)
            for (MatrixElement* e = l.m->FirstInCol[i]; e; e = e->NextInCol)
                first.emplace_back(e->Real, e->Imag);
        int fills = l.m->Fillins;
        std::vector<Real> re1(c.size + 1, 0.5), im1(c.size + 1, -0.25);
        re1[0] = im1[0] = 0.0;
        std::vector<Real> re2 = re1, im2 = im1;
        if (complex)
            SolveComplexMatrix(l.m, re1.data(), im1.data());
        else
            spSolve(l.m, re1.data());

        for (int round = 0; round < 2; round++) {
            l.load(c);
            ASSERT_EQ(spFactor(l.m), 0);
            EXPECT_EQ(l.m->Fillins, fills);  // no new ordering
            size_t k = 0;
            for (int i = 1; i <= l.m->Size; i++)
                for (MatrixElement* e = l.m->FirstInCol[i]; e; e = e->NextInCol, k++) {
                    ASSERT_TRUE(sparsetest::SameBits(first[k].first, e->Real)) << k;
                    ASSERT_TRUE(sparsetest::SameBits(first[k].second, e->Imag)) << k;
                }
            std::vector<Real> re = re2, im = im2;
            if (complex)
                SolveComplexMatrix(l.m, re.data(), im.data());
            else
                spSolve(l.m, re.data());
            EXPECT_TRUE(sparsetest::SameBits(re, re1));
            if (complex) {
                EXPECT_TRUE(sparsetest::SameBits(im, im1));
            }
        }
    }
}

// The places of the element values are those of the elements that spTakeElements lists, in its
// order (and those it notes itself), and hold while the structure does: a refactorisation in the same order keeps the
// StructureEpoch, and the values read through the places after each new load are the
// elements' own.
TEST(SparseFactor, ElementValuesAreTheTakenElementsWhileTheStructureHolds) {
    Circuit c = sparsetest::RandomMna(200, 25, 6, 0.0);
    Loaded l(c, true, 0);
    ASSERT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1), 0);
    const uint64_t epoch = l.m->StructureEpoch;
    // The places as the walk of the factored matrix finds them, before any reload.
    std::vector<const Real*> places;
    for (int col = 1; col <= l.m->Size; col++)
        for (const MatrixElement* e = l.m->FirstInCol[col]; e; e = e->NextInCol)
            places.push_back(&e->Real);
    for (double scale : {1.7, 0.3}) {
        SCOPED_TRACE(scale);
        l.load(c, scale);
        std::vector<spEntry> taken(spTakeElements(l.m, nullptr, 0));
        std::vector<const Real*> where(taken.size());
        ASSERT_EQ(spTakeElements(l.m, taken.data(), taken.size(), where.data()), places.size());
        EXPECT_EQ(where, places);  // the take notes the same places in its walk
        for (size_t k = 0; k < taken.size(); k++)
            ASSERT_TRUE(sparsetest::SameBits(*places[k], taken[k].value)) << k;
        ASSERT_EQ(spFactor(l.m), 0);
        EXPECT_EQ(l.m->StructureEpoch, epoch);
    }
}

// A take lists the elements as the column lists hold them, whether it reads them from the
// clear list by address or walks the lists (no list made), and one that leaves out the zeros
// leaves out those alone: after a factorisation and a fresh load, the fill-ins.
TEST(SparseFactor, TakenElementsFollowTheColumnListsAndLeaveOutOnlyTheZeros) {
    auto walk = [](const MatrixFrame* m, bool nonzero) {
        std::vector<std::pair<spEntry, const Real*>> out;
        for (int col = 1; col <= m->Size; col++)
            for (const MatrixElement* e = m->FirstInCol[col]; e; e = e->NextInCol)
                if (!nonzero || e->Real != 0.0)
                    out.push_back({{m->IntToExtRowMap[e->Row], m->IntToExtColMap[col], e->Real}, &e->Real});
        return out;
    };
    auto same = [&walk](const MatrixFrame* m, bool nonzero) {
        const auto expected = walk(m, nonzero);
        const size_t n = spTakeElements(m, nullptr, 0, nullptr, nonzero);
        EXPECT_EQ(n, expected.size());
        std::vector<spEntry> taken(n);
        std::vector<const Real*> where(n);
        EXPECT_EQ(spTakeElements(m, taken.data(), n, where.data(), nonzero), n);
        for (size_t k = 0; k < std::min(n, expected.size()); k++) {
            const spEntry& e = expected[k].first;
            if (taken[k].row != e.row || taken[k].col != e.col || where[k] != expected[k].second ||
                !sparsetest::SameBits(taken[k].value, e.value)) {
                ADD_FAILURE() << "entry " << k << " of " << n;
                return;
            }
        }
    };
    int fallback = 0;
    for (const CircuitCase& cc : kCircuits) {
        SCOPED_TRACE(cc.name);
        Circuit c = cc.make(0.0);
        Loaded l(c, cc.preorder, 0);
        same(l.m, false);
        ASSERT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1), 0);
        l.load(c, 0.7);
        ASSERT_GT(l.m->ClearCount, 0);
        same(l.m, false);
        same(l.m, true);
        if (l.m->Fillins == 0) continue;
        EXPECT_LT(spTakeElements(l.m, nullptr, 0, nullptr, true), spTakeElements(l.m, nullptr, 0));
        // Stripping the fill-ins drops the clear list: the take walks the lists.
        spStripFills(l.m);
        ASSERT_EQ(l.m->ClearCount, 0);
        same(l.m, false);
        same(l.m, true);
        fallback++;
    }
    EXPECT_GT(fallback, 0);
}

TEST(SparseFactor, DiagonallyDominantMatrixKeepsItsOrder) {
    Circuit c = sparsetest::Ladder(100);
    c.stamps.pop_back();  // drop the source: a pure nodal ladder
    for (int k = 0; k < 3; k++) c.stamps.pop_back();
    c.size = 100;
    Loaded l(c, true, 0);
    ASSERT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1), 0);
    for (int i = 1; i <= 100; i++) {
        EXPECT_EQ(l.m->IntToExtRowMap[i], i);
        EXPECT_EQ(l.m->IntToExtColMap[i], i);
    }
    EXPECT_EQ(l.m->Fillins, 0);
}

TEST(SparseFactor, SingularMatricesGiveError8WithThePosition) {
    // External 2 has an all-zero row and column among nonzero neighbours.
    MatrixFrame* m = spCreate(0, 0);
    Real* a11 = spGetElement(m, 1, 1);
    Real* a22 = spGetElement(m, 2, 2);
    Real* a33 = spGetElement(m, 3, 3);
    Real* a12 = spGetElement(m, 1, 2);
    Real* a21 = spGetElement(m, 2, 1);
    Real* a13 = spGetElement(m, 1, 3);
    spClear(m);
    *a11 = 2.0;
    *a33 = 1.0;
    *a13 = 0.5;
    (void)a22;
    (void)a12;
    (void)a21;
    EXPECT_EQ(spOrderAndFactor(m, nullptr, 1e-3, 0.0, 1), 8);
    EXPECT_EQ(m->Error, 8);
    int row = -1, col = -1;
    spWhereSingular(m, &row, &col);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(col, 2);

    // A numerically singular pair: a floating resistor.
    spClear(m);
    spWhereSingular(m, &row, &col);
    EXPECT_EQ(row, 0);
    *a11 = 1.0;
    *a22 = 1.0;
    *a12 = -1.0;
    *a21 = -1.0;
    *a33 = 1.0;
    EXPECT_EQ(spOrderAndFactor(m, nullptr, 1e-3, 0.0, 1), 8);
    spWhereSingular(m, &row, &col);
    EXPECT_TRUE((row == 1 && col == 1) || (row == 2 && col == 2)) << row << "," << col;

    // Success clears the position.
    spClear(m);
    *a11 = 1.0;
    *a22 = 1.0;
    *a33 = 1.0;
    EXPECT_EQ(spOrderAndFactor(m, nullptr, 1e-3, 0.0, 1), 0);
    spWhereSingular(m, &row, &col);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(col, 0);

    // A zero pivot met by the refactorisation: error 8 at that step, no new ordering.
    spClear(m);
    *a11 = 1.0;
    *a22 = 0.0;
    *a33 = 1.0;
    EXPECT_EQ(spFactor(m), 8);
    EXPECT_EQ(m->NeedsOrdering, 0);
    spWhereSingular(m, &row, &col);
    EXPECT_EQ(row, m->IntToExtRowMap[m->ExtToIntRowMap[2]]);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(col, 2);
    spDestroy(m);
}

// A value that is not finite makes the ordering fail at once, at the first such element in
// column order, whether the clear list has been made (it is swept instead of the columns) or
// a new element has unmade it; the imaginary part counts in complex mode only.
TEST(SparseFactor, NonFiniteElementIsSingularAtItsPlace) {
    const Real inf = std::numeric_limits<Real>::infinity();
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    struct Case {
        const char* name;
        bool newElement;  // an element made after the clear, holding the bad value
        bool complex;
        bool imaginary;   // the bad values go into the imaginary parts
        Real value;
        int row, col;     // expected position (external)
    } cases[] = {
        {"infinite, swept", false, false, false, inf, 3, 1},
        {"minus infinite, swept", false, false, false, -inf, 3, 1},
        {"NaN, swept", false, false, false, nan, 3, 1},
        {"NaN, new element", true, false, false, nan, 2, 3},
        {"complex NaN, imaginary", false, true, true, nan, 3, 1},
        {"real mode ignores the imaginary part", false, false, true, nan, 0, 0},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        MatrixFrame* m = spCreate(0, tc.complex ? 1 : 0);
        Real* d[4];
        for (int i = 1; i <= 3; i++) d[i] = spGetElement(m, i, i);
        Real* a12 = spGetElement(m, 1, 2);
        Real* a31 = spGetElement(m, 3, 1);
        spClear(m);
        ASSERT_GT(m->ClearCount, 0);
        m->Complex = tc.complex ? 1 : 0;
        for (int i = 1; i <= 3; i++) *d[i] = 4.0;
        Real* bad1 = tc.newElement ? spGetElement(m, 2, 3) : a31;
        Real* bad2 = a12;
        if (tc.newElement) {
            EXPECT_EQ(m->ClearCount, 0);
        }
        bad1[tc.imaginary ? 1 : 0] = tc.value;
        if (!tc.newElement) bad2[tc.imaginary ? 1 : 0] = tc.value;
        const int expected = tc.row ? 8 : 0;
        EXPECT_EQ(spOrderAndFactor(m, nullptr, 1e-3, 0.0, 1), expected);
        int row = -1, col = -1;
        spWhereSingular(m, &row, &col);
        EXPECT_EQ(row, tc.row);
        EXPECT_EQ(col, tc.col);
        spDestroy(m);
    }
}

// The same for orderings that go by the memo of the orderings before (the values checked by
// its own pass over them): a Gmin step of a grid whose load went wrong at one element fails
// at that element, and the next step with sound values orders as if it had not happened.
TEST(SparseFactor, NonFiniteElementFailsAnOrderingFromTheMemo) {
    const Circuit c = sparsetest::Grid(6);
    // full orders the same loads without the memo (a right-hand side keeps it out).
    Loaded kept(c), full(c);
    std::vector<Real> zeros(size_t(c.size) + 1, 0.0);
    auto order = [&](Real gmin, int badRow, Real bad) {
        int error[2];
        for (int k = 0; k < 2; k++) {
            Loaded& l = k ? full : kept;
            l.load(c);
            LoadGmin(l.m, gmin);
            if (badRow) SMPfindElt(l.m, badRow, badRow + 1, 0)->Real = bad;
            l.m->NeedsOrdering = 1;
            error[k] = spOrderAndFactor(l.m, k ? zeros.data() : nullptr, 1e-3, 0.0, 1);
        }
        EXPECT_EQ(error[0], error[1]);
        return error[0];
    };
    // Orderings that fill the memo and reach the kept order.
    for (Real g : {10.0, 10.0, 5.0, 5.0}) ASSERT_EQ(order(g, 0, 0.0), 0);
    ASSERT_GE(spcKeptOrderings(kept.m), 1);
    for (Real bad : {std::numeric_limits<Real>::quiet_NaN(), std::numeric_limits<Real>::infinity()}) {
        EXPECT_EQ(order(2.0, 7, bad), 8);
        int row = -1, col = -1;
        spWhereSingular(kept.m, &row, &col);
        EXPECT_EQ(row, 7);
        EXPECT_EQ(col, 8);
        ASSERT_EQ(order(2.0, 0, 0.0), 0);
        std::vector<Real> a(size_t(c.size) + 1), b(a.size());
        for (int i = 2; i <= c.size; i++) a[size_t(i)] = b[size_t(i)] = Real(i % 5);
        spSolve(kept.m, a.data());
        spSolve(full.m, b.data());
        EXPECT_TRUE(sparsetest::SameBits(a, b));
    }
}

TEST(SparseFactor, FailingPivotReordersFromThatStepOnly) {
    Circuit c = sparsetest::RandomMna(60, 8, 8);
    Loaded l(c, true, 0);
    ASSERT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1), 0);
    // Make the pivot of a later step with entries below it tiny; the steps before keep theirs.
    int k = l.m->Size / 2;
    while (k < l.m->Size && !l.m->Diag[k]->NextInCol) k++;
    ASSERT_LT(k, l.m->Size);
    int extRow = l.m->IntToExtRowMap[k], extCol = l.m->IntToExtColMap[k];
    std::vector<int> rowsBefore(l.m->IntToExtRowMap + 1, l.m->IntToExtRowMap + k);
    Circuit changed = c;
    std::erase_if(changed.stamps, [&](const auto& s) { return s.row == extRow && s.col == extCol; });
    changed.add(extRow, extCol, 1e-30);
    l.load(c);
    *spGetElement(l.m, extRow, extCol) = 1e-30;
    ASSERT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1), 0);
    std::vector<int> rowsAfter(l.m->IntToExtRowMap + 1, l.m->IntToExtRowMap + k);
    EXPECT_EQ(rowsBefore, rowsAfter);
    EXPECT_FALSE(l.m->IntToExtRowMap[k] == extRow && l.m->IntToExtColMap[k] == extCol);
    CheckStructure(l.m);
    std::vector<cplx> b = RandomRhs(c.size, 3, false);
    std::vector<Real> x(c.size + 1);
    for (int i = 1; i <= c.size; i++) x[i] = b[i].real();
    spSolve(l.m, x.data());
    std::vector<cplx> xs(x.begin(), x.end());
    EXPECT_LT(sparsetest::RelativeResidual(changed, xs, b), 1e-12);
}

// Removing a source branch after an ordering with off-diagonal pivots: its row and column sit
// at different internal positions, and the rest must still solve as the reduced circuit.
TEST(SparseFactor, DeleteRowAndColumnAfterAnOrdering) {
    Circuit c = sparsetest::RandomMna(80, 15, 5);
    Loaded l(c, false, 0);
    ASSERT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1), 0);
    int branch = 0;
    for (int k = 81; k <= 95 && !branch; k++)
        if (l.m->ExtToIntRowMap[k] != l.m->ExtToIntColMap[k]) branch = k;
    ASSERT_NE(branch, 0);
    spDeleteRowAndCol(l.m, branch, branch);
    EXPECT_EQ(l.m->Size, c.size - 1);
    Circuit reduced = c;
    std::erase_if(reduced.stamps, [&](const auto& s) { return s.row == branch || s.col == branch; });
    l.load(c);  // the stamps of the removed branch land in unlinked elements
    ASSERT_EQ(spFactor(l.m), 0);
    CheckStructure(l.m);
    std::vector<cplx> b = RandomRhs(c.size, 5, false);
    b[branch] = 0.0;
    std::vector<Real> x(c.size + 1);
    for (int i = 1; i <= c.size; i++) x[i] = b[i].real();
    x[branch] = 123.0;
    spSolve(l.m, x.data());
    EXPECT_EQ(x[branch], 123.0);
    x[branch] = 0.0;
    std::vector<cplx> xs(x.begin(), x.end());
    // Row `branch` of the reduced system is empty: compare on the other equations only.
    reduced.add(branch, branch, 1.0);
    EXPECT_LT(sparsetest::RelativeResidual(reduced, xs, b), 1e-13);
}

TEST(SparseFactor, ThresholdArguments) {
    struct Case {
        double rel, abs;
        double wantRel, wantAbs;
    } cases[] = {
        {1.5, -1.0, 1e-3, 0.0},  // out of range: both kept
        {0.0, 1e-13, 1e-3, 1e-13},
        {-0.1, -2.0, 1e-3, 1e-13},
        {0.01, 0.0, 0.01, 0.0},
        {1.0, -1.0, 1.0, 0.0},
    };
    MatrixFrame* m = spCreate(0, 0);
    *spGetElement(m, 1, 1) = 1.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rel << " " << c.abs);
        EXPECT_EQ(spOrderAndFactor(m, nullptr, c.rel, c.abs, 1), 0);
        EXPECT_EQ(m->RelThreshold, c.wantRel);
        EXPECT_EQ(m->AbsThreshold, c.wantAbs);
        spClear(m);
        *spGetElement(m, 1, 1) = 1.0;
    }
    spDestroy(m);
}

TEST(SparseSolve, EmptyMatrixAndZeroRightHandSide) {
    MatrixFrame* m = spCreate(0, 0);
    EXPECT_EQ(spFactor(m), 0);
    EXPECT_EQ(m->NeedsOrdering, 0);
    EXPECT_EQ(spFactor(m), 0);
    std::vector<Real> v(2, 3.0);
    spSolve(m, v.data());
    EXPECT_EQ(v[1], 3.0);
    spDestroy(m);

    Circuit c = sparsetest::RandomMna(50, 5, 9);
    Loaded l(c, true, 0);
    ASSERT_EQ(spFactor(l.m), 0);
    std::vector<Real> x(c.size + 1, 0.0);
    x[0] = 42.0;  // ground entry: neither read nor written
    spSolve(l.m, x.data());
    EXPECT_EQ(x[0], 42.0);
    for (int i = 1; i <= c.size; i++) EXPECT_EQ(x[i], 0.0);
}

}  // namespace

namespace {

std::vector<Real> FactorValues(MatrixFrame* m) {
    // Read along the lists, past the matrix's operations: a factor that the memo holds
    // alone goes in first.
    spcWriteFactor(m);
    std::vector<Real> v;
    for (int i = 1; i <= m->Size; i++)
        for (MatrixElement* e = m->FirstInCol[i]; e; e = e->NextInCol) v.push_back(e->Real);
    return v;
}

// Orders twice from the same values: the second ordering is the one a later repeat may take
// over.
void OrderTwice(Loaded& l, const Circuit& c, Real rel) {
    for (int k = 0; k < 2; k++) {
        l.load(c);
        l.m->NeedsOrdering = 1;
        ASSERT_EQ(spOrderAndFactor(l.m, nullptr, rel, 0.0, 1), 0);
    }
}

}  // namespace

// A full reordering from the very matrix an ordering started before gives that ordering's
// factor; a changed value or a new element is ordered afresh.
TEST(SparseFactor, RepeatedOrderingOfTheSameMatrix) {
    const Circuit c = sparsetest::Grid(9);
    Loaded a(c), b(c);
    OrderTwice(a, c, 1e-3);
    // b repeats the orderings with a relative threshold one bit away, which the repeat may
    // not take over: the pivots and so the factor are the same.
    const Real rel = 1e-3, nearRel = std::nextafter(Real(1e-3), Real(1.0));
    OrderTwice(b, c, rel);
    a.load(c);
    a.m->NeedsOrdering = 1;
    ASSERT_EQ(spOrderAndFactor(a.m, nullptr, rel, 0.0, 1), 0);
    b.load(c);
    b.m->NeedsOrdering = 1;
    ASSERT_EQ(spOrderAndFactor(b.m, nullptr, nearRel, 0.0, 1), 0);
    EXPECT_EQ(0, a.m->NeedsOrdering);
    const std::vector<Real> fa = FactorValues(a.m), fb = FactorValues(b.m);
    ASSERT_EQ(fa.size(), fb.size());
    // Value by value: an extended-precision value's padding bytes are not part of it.
    EXPECT_EQ(fa, fb);

    std::vector<cplx> rhs = RandomRhs(c.size, 3, false);
    auto solvesRight = [&](Loaded& l, const Circuit& circuit) {
        std::vector<Real> x(circuit.size + 1);
        for (int i = 1; i <= circuit.size; i++) x[i] = rhs[i].real();
        spSolve(l.m, x.data());
        std::vector<cplx> xs(x.begin(), x.end());
        return sparsetest::RelativeResidual(circuit, xs, rhs) < 1e-12;
    };
    // Every value scaled: the factor of the memory would solve the old matrix.
    a.load(c, 2.0);
    a.m->NeedsOrdering = 1;
    ASSERT_EQ(spOrderAndFactor(a.m, nullptr, rel, 0.0, 1), 0);
    Circuit doubled = c;
    for (auto& s : doubled.stamps) s.value *= 2.0;
    EXPECT_TRUE(solvesRight(a, doubled));

    // A new element with the old values.
    OrderTwice(a, c, rel);
    Circuit grown = c;
    grown.add(2, 40, 0.25);
    a.where.push_back(reinterpret_cast<MatrixElement*>(spGetElement(a.m, 2, 40)));
    a.load(grown);
    a.m->NeedsOrdering = 1;
    ASSERT_EQ(spOrderAndFactor(a.m, nullptr, rel, 0.0, 1), 0);
    EXPECT_TRUE(solvesRight(a, grown));
}

namespace {

// The pivot order, the positions and the factor of an ordered matrix.
struct Ordered {
    std::vector<int> rowMap, colMap;
    std::vector<std::pair<int, int>> places;
    std::vector<Real> factor;
    int fillins;
};

Ordered Snapshot(MatrixFrame* m) {
    Ordered o{{m->IntToExtRowMap, m->IntToExtRowMap + m->Size + 1},
              {m->IntToExtColMap, m->IntToExtColMap + m->Size + 1},
              {},
              FactorValues(m),
              m->Fillins};
    for (int i = 1; i <= m->Size; i++)
        for (MatrixElement* e = m->FirstInCol[i]; e; e = e->NextInCol) o.places.emplace_back(e->Row, e->Col);
    return o;
}

// The grid with uneven resistors: each admittance of sparsetest::Grid (four stamps, the
// source's four last) scaled by a factor of its own.
Circuit UnevenGrid(int k) {
    Circuit c = sparsetest::Grid(k);
    for (size_t s = 0; s + 4 < c.stamps.size(); s++)
        c.stamps[s].value *= 1e-3 / (1.0 + double((7 * (s / 4)) % 97) / 1000.0);
    return c;
}

// A ring of resistors, one node grounded: the products alone would take the diagonals in
// their natural order, but that elimination makes fill-ins.
Circuit Ring(int n) {
    Circuit c;
    c.size = n;
    for (int i = 1; i <= n; i++) c.admittance(i, i % n + 1, 1e-3 * (1.0 + 0.01 * i));
    c.admittance(1, 0, 1e-2);
    return c;
}

}  // namespace

// A full ordering that starts from the structure and order that an ordering kept before is
// made as a factorisation in that order when the pivot tests allow it. Every ordering of a
// sequence of values (Gmin steps down to none, each twice; values scaled at random; a
// diagonal that nearly vanishes; an absolute threshold that diagonals cross) must give the
// pivots, the fill-ins and the factor, bit for bit, of an ordering made from scratch: the
// second matrix orders without the memo. So must orderings after the order was moved and
// moved back, or moved, in between, and an ordering from a start the memo has not seen.
// Solves with the two factors agree bit for bit as well.
void CheckOrderingsInAKeptOrder() {
    struct Case {
        const char* name;
        Circuit circuit;
        Real absThreshold;
        bool reachesKeptOrder;  // its Gmin steps keep the order of the ordering before
    };
    const Case cases[] = {
        {"grid of equal resistors (ties)", sparsetest::Grid(8), 0.0, true},
        {"uneven grid", UnevenGrid(9), 0.0, true},
        {"uneven grid, absolute threshold", UnevenGrid(7), 2e-4, true},
        // Its factor fills in densely: groups of columns of every size that share their rows
        // below (four, two and one at a time), and long stretches of neighbouring updates.
        {"larger uneven grid", UnevenGrid(24), 0.0, true},
        {"ladder", sparsetest::Ladder(30), 0.0, true},
        {"ring", Ring(16), 0.0, true},
        {"random MNA", sparsetest::RandomMna(50, 5, 11), 0.0, false},
        {"random MNA, absolute threshold", sparsetest::RandomMna(40, 4, 23), 1e-3, false},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const Circuit& c = tc.circuit;
        Loaded kept(c), full(c);
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> decade(-2.0, 2.0);
        std::uniform_int_distribution<int> node(1, c.size);
        int orderings = 0;
        // Set: the loads zero the elements along their columns instead of clearing the matrix,
        // so that the clear list stays unmade after an ordering made fill-ins.
        bool withoutClear = false;
        // Loads both matrices alike, with gmin on the diagonal and `adjust` applied, and
        // orders both.
        auto orderBoth = [&](const Circuit& values, Real gmin, const std::function<void(Loaded&)>& adjust) {
            for (Loaded* l : {&kept, &full}) {
                if (withoutClear) {
                    spcWriteFactor(l->m);
                    for (int col = 1; col <= l->m->Size; col++)
                        for (MatrixElement* e = l->m->FirstInCol[col]; e; e = e->NextInCol) e->Real = 0.0;
                    for (size_t k = 0; k < values.stamps.size(); k++) l->where[k]->Real += values.stamps[k].value.real();
                } else {
                    l->load(values);
                }
                LoadGmin(l->m, gmin);
                if (adjust) adjust(*l);
                l->m->NeedsOrdering = 1;
            }
            const int ek = spOrderAndFactor(kept.m, nullptr, 1e-3, tc.absThreshold, 1);
            // A right-hand side (of zeros, which no count sees) keeps the memo out of it.
            std::vector<Real> zeros(size_t(c.size) + 1, 0.0);
            const int ef = spOrderAndFactor(full.m, zeros.data(), 1e-3, tc.absThreshold, 1);
            orderings++;
            ASSERT_EQ(ek, ef) << "ordering " << orderings;
            const Ordered a = Snapshot(kept.m), b = Snapshot(full.m);
            ASSERT_EQ(a.rowMap, b.rowMap) << "ordering " << orderings;
            ASSERT_EQ(a.colMap, b.colMap) << "ordering " << orderings;
            ASSERT_EQ(a.places, b.places) << "ordering " << orderings;
            ASSERT_EQ(a.fillins, b.fillins) << "ordering " << orderings;
            EXPECT_TRUE(sparsetest::SameBits(a.factor, b.factor)) << "ordering " << orderings;
            // The solves agree too (the kept structure's solve goes by the memo's lists).
            if (ek) return;
            std::vector<cplx> rhs = RandomRhs(c.size, uint32_t(orderings), false);
            std::vector<Real> xa(c.size + 1), xb(c.size + 1);
            for (int i = 1; i <= c.size; i++) xa[i] = xb[i] = rhs[i].real();
            xa[1] = xb[1] = 0.0;  // a zero entry skips its column in the forward sweep
            spSolve(kept.m, xa.data());
            spSolve(full.m, xb.data());
            EXPECT_TRUE(sparsetest::SameBits(xa, xb)) << "ordering " << orderings;
        };
        // A start that the memo has not seen, which a full ordering keeps: the structure tells
        // so, and the ordering is made in that order.
        orderBoth(c, 20.0, nullptr);
        spcFreeOrderingMemo(kept.m);
        const std::vector<int> order(full.m->IntToExtRowMap, full.m->IntToExtRowMap + c.size + 1);
        orderBoth(c, 15.0, nullptr);
        if (tc.reachesKeptOrder) {
            ASSERT_EQ(order, Snapshot(full.m).rowMap);
            EXPECT_EQ(spcKeptOrderings(kept.m), 1);
        }
        // Gmin stepping: each diagonal conductance twice, as the Newton iteration of a linear
        // circuit orders on both of its iterations.
        for (double g = 10.0; g > 1e-13; g /= 7.0)
            for (int twice = 0; twice < 2; twice++) orderBoth(c, g, nullptr);
        orderBoth(c, 0.0, nullptr);
        // Every value scaled by its own random factor of up to two decades either way.
        for (int round = 0; round < 6; round++) {
            Circuit scaled = c;
            for (auto& s : scaled.stamps) s.value *= std::pow(10.0, decade(rng));
            orderBoth(scaled, 1e-6, nullptr);
        }
        // A diagonal that nearly vanishes fails its relative test, so the ordering goes
        // elsewhere; the next ordering starts from that new order.
        for (int round = 0; round < 4; round++) {
            const int ext = node(rng);
            auto shrink = [ext](Loaded& l) {
                if (MatrixElement* d = SMPfindElt(l.m, ext, ext, 0)) d->Real *= 1e-9;
            };
            orderBoth(c, 1e-6, shrink);
            orderBoth(c, 1e-6, shrink);
            orderBoth(c, 1e-5, nullptr);
            orderBoth(c, 1e-5, nullptr);
        }
        // The order moved and moved back between two orderings: the structure is the memo's
        // start again but the structure's epoch has moved on, so the memo must find its places
        // by comparing them; a single move leaves another order to be ordered afresh.
        auto exchange = [&](int a, int b) {
            for (Loaded* l : {&kept, &full}) {
                spcRowExchange(l->m, a, b);
                spcColExchange(l->m, a, b);
                std::swap(l->m->Diag[a], l->m->Diag[b]);
            }
        };
        for (int round = 0; round < 3; round++) {
            const int a = node(rng), b = node(rng);
            orderBoth(c, 1e-7, nullptr);
            orderBoth(c, 1e-7, nullptr);
            const int keptBefore = spcKeptOrderings(kept.m);
            exchange(a, b);
            exchange(a, b);
            orderBoth(c, 2e-7, nullptr);
            if (tc.reachesKeptOrder) {
                EXPECT_EQ(spcKeptOrderings(kept.m), keptBefore + 1);
            }
            orderBoth(c, 2e-7, nullptr);
            exchange(a, b);
            orderBoth(c, 3e-7, nullptr);
            orderBoth(c, 3e-7, nullptr);
        }
        // Fill-ins stripped and made again by a fresh ordering, and loads without a clear: the
        // memo's passes by address need the clear list, which it makes itself.
        for (Loaded* l : {&kept, &full}) spStripFills(l->m);
        withoutClear = true;
        const int keptBeforeStrip = spcKeptOrderings(kept.m);
        for (int round = 0; round < 3; round++) {
            orderBoth(c, 5e-7 * (round + 1), nullptr);
            orderBoth(c, 5e-7 * (round + 1), nullptr);
        }
        if (tc.reachesKeptOrder) {
            EXPECT_GE(spcKeptOrderings(kept.m), keptBeforeStrip + 2);
        }
        withoutClear = false;
        if (::testing::Test::HasFatalFailure()) return;
        // Each Gmin step after the first is made in the kept order (the second ordering of a
        // step takes the memo's factor); the test must reach that path.
        if (tc.reachesKeptOrder) {
            EXPECT_GE(spcKeptOrderings(kept.m), 16);
        }
        // A factorisation in the kept order, then refactorisations of other values in that
        // order (with the solve after it or along with it): the solves read the new factor,
        // not the memo's copy of the one before.
        orderBoth(c, 4e-7, nullptr);
        for (int form = 0; form < 2; form++) {
            std::vector<std::vector<Real>> x;
            for (Loaded* l : {&kept, &full}) {
                l->load(c);
                LoadGmin(l->m, 0.5 + form);
                std::vector<Real> b(size_t(c.size) + 1, 0.0);
                for (int i = 2; i <= c.size; i++) b[size_t(i)] = std::sin(double(i));
                if (form == 0) {
                    ASSERT_EQ(spFactor(l->m), 0);
                    spSolve(l->m, b.data());
                } else {
                    ASSERT_EQ(spFactorSolve(l->m, b.data()), 0);
                }
                x.push_back(b);
            }
            EXPECT_TRUE(sparsetest::SameBits(x[0], x[1])) << "refactorisation form " << form;
        }
    }
}

TEST(SparseFactor, OrderingInAKeptOrderMatchesAFullOrdering) { CheckOrderingsInAKeptOrder(); }

// The same with no list of update targets: the factorisation in the kept order goes by the
// stretches of rows of each column, as a large factor's does.
TEST(SparseFactor, OrderingInAKeptOrderByRowStretchesMatchesAFullOrdering) {
    const size_t listed = spcKeptUpdateListBytes;
    spcKeptUpdateListBytes = 0;
    CheckOrderingsInAKeptOrder();
    spcKeptUpdateListBytes = listed;
}

// A factorisation in the kept order, and one that takes the memo's factor again, leave the
// factor in the memo alone until something reads the elements. Every reader sees the factor
// that a full ordering leaves in its elements (read at each stamp's element, through the
// matrix's own look-up), and a clear overwrites the values without the factor landing on them
// later.
TEST(SparseFactor, AFactorHeldByTheMemoReachesEveryReader) {
    const Circuit c = UnevenGrid(7);
    // Orders `kept` through the memo (a Gmin step, then the same matrix again) and `full`
    // from scratch; `repeat` orders the very same matrix a second time.
    auto orderPair = [&](Loaded& kept, Loaded& full, bool repeat) {
        for (Real g : {Real(20.0), Real(15.0), Real(3.0)})
            for (Loaded* l : {&kept, &full}) {
                l->load(c);
                LoadGmin(l->m, g);
                l->m->NeedsOrdering = 1;
                std::vector<Real> zeros(size_t(c.size) + 1, 0.0);
                ASSERT_EQ(spOrderAndFactor(l->m, l == &full ? zeros.data() : nullptr, 1e-3, 0.0, 1), 0);
            }
        if (!repeat) return;
        kept.load(c);
        LoadGmin(kept.m, 3.0);
        kept.m->NeedsOrdering = 1;
        ASSERT_EQ(spOrderAndFactor(kept.m, nullptr, 1e-3, 0.0, 1), 0);
    };
    auto values = [&](Loaded& l) {
        std::vector<Real> v;
        for (const auto& s : c.stamps) v.push_back(*spGetElement(l.m, s.row, s.col));
        return v;
    };
    auto solve = [&](Loaded& l) {
        std::vector<Real> x(size_t(c.size) + 1);
        for (int i = 1; i <= c.size; i++) x[size_t(i)] = Real(i);
        spSolve(l.m, x.data());
        return x;
    };
    struct Reader {
        const char* name;
        std::function<std::vector<Real>(Loaded&)> read;
    };
    const Reader readers[] = {
        {"element look-up", values},
        {"clear-list values",
         [](Loaded& l) {
             std::vector<Real> v(size_t(l.m->ClearCount));
             spClearListValues(l.m, v.data());
             return v;
         }},
        {"a solve, then the look-up", [&](Loaded& l) {
             std::vector<Real> x = solve(l), v = values(l);
             x.insert(x.end(), v.begin(), v.end());
             return x;
         }},
        {"two solves", [&](Loaded& l) {
             std::vector<Real> x = solve(l), y = solve(l);
             x.insert(x.end(), y.begin(), y.end());
             return x;
         }},
        {"Gmin onto the factor", [&](Loaded& l) {
             LoadGmin(l.m, 1.0);
             return values(l);
         }},
        {"refactorisation of the factor", [&](Loaded& l) {
             spFactor(l.m);
             return values(l);
         }},
        {"fill-ins stripped", [&](Loaded& l) {
             spStripFills(l.m);
             return values(l);
         }},
        {"a clear, then a load without one", [&](Loaded& l) {
             spClear(l.m);
             std::vector<Real> zeros = values(l);
             for (MatrixElement* e : l.where) e->Real += 1.0;
             LoadGmin(l.m, 0.5);
             std::vector<Real> v = values(l);
             zeros.insert(zeros.end(), v.begin(), v.end());
             return zeros;
         }},
    };
    for (bool repeat : {false, true})
        for (const Reader& r : readers) {
            SCOPED_TRACE(r.name);
            SCOPED_TRACE(repeat ? "the same matrix ordered again" : "a Gmin step");
            Loaded kept(c), full(c);
            orderPair(kept, full, repeat);
            EXPECT_GE(spcKeptOrderings(kept.m), 1);
            EXPECT_EQ(kept.m->FactorUnwritten, 1);  // the path under test was taken
            EXPECT_TRUE(sparsetest::SameBits(r.read(kept), r.read(full)));
        }
}

namespace {

// Sets the form of the factorisation in a kept order for the rest of a scope.
struct KeptForm {
    bool saved = spcKeptAvx2;
    explicit KeptForm(bool avx2) { spcKeptAvx2 = avx2; }
    ~KeptForm() { spcKeptAvx2 = saved; }
};

}  // namespace

// The AVX2 form of the factorisation in a kept order, four rows on the lanes of a 256-bit
// register, against the baseline form: a sequence of Gmin steps, each ordered twice (the
// second takes the factor back after comparing every value), must give the same factor and the
// same solutions, bit for bit, and reach the kept order as often. Together the grids' factors
// hold every pass of a group over its targets (one to eight columns at once, from groups of
// one to more than twenty), on neighbouring and on gathered targets, each with row counts of
// every remainder by four; the stretches of rows are the path of a large factor. At each place
// of the clear list in turn (every lane of the AVX2 passes over the values, and their tails),
// a value one bit away from the memo's start must not take its factor back, and a value that
// is not finite fails both forms alike.
TEST(SparseFactor, Avx2FormOfTheKeptOrderMatchesTheBaselineForm) {
    if (!spcKeptAvx2Available()) GTEST_SKIP() << "no AVX2 form in this build or on this processor";
    struct Case {
        const char* name;
        Circuit circuit;
        bool rowStretches;  // no update lists: the factor's stretches of rows
        bool eachPlace;     // the changes at each place
    };
    const Case cases[] = {
        {"uneven grid", UnevenGrid(9), false, true},
        {"larger uneven grid", UnevenGrid(24), false, false},
        {"uneven grid of 33 x 33", UnevenGrid(33), false, false},
        {"uneven grid of 37 x 37", UnevenGrid(37), false, false},
        {"uneven grid by row stretches", UnevenGrid(24), true, false},
        {"ladder", sparsetest::Ladder(30), false, true},
    };
    const size_t listed = spcKeptUpdateListBytes;
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const Circuit& c = tc.circuit;
        spcKeptUpdateListBytes = tc.rowStretches ? 0 : listed;
        Loaded wide(c), base(c);
        int orderings = 0;
        // Loads both alike (with `adjust` applied after the load) and orders both; the errors.
        auto orderBoth = [&](Real gmin, const std::function<void(Loaded&)>& adjust) {
            std::pair<int, int> error;
            for (int k = 0; k < 2; k++) {
                Loaded& l = k ? base : wide;
                KeptForm form(k == 0);
                l.load(c);
                LoadGmin(l.m, gmin);
                if (adjust) adjust(l);
                l.m->NeedsOrdering = 1;
                (k ? error.second : error.first) = spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1);
            }
            orderings++;
            return error;
        };
        // The same, for values that order: the two factors and solutions are compared.
        auto orderAndCompare = [&](Real gmin, const std::function<void(Loaded&)>& adjust) {
            const auto error = orderBoth(gmin, adjust);
            ASSERT_EQ(error.first, 0) << "ordering " << orderings;
            ASSERT_EQ(error.second, 0) << "ordering " << orderings;
            ASSERT_EQ(spcKeptOrderings(wide.m), spcKeptOrderings(base.m)) << "ordering " << orderings;
            EXPECT_TRUE(sparsetest::SameBits(FactorValues(wide.m), FactorValues(base.m)))
                << "ordering " << orderings;
            std::vector<Real> xw(size_t(c.size) + 1), xb(xw.size());
            for (int i = 1; i <= c.size; i++) xw[size_t(i)] = xb[size_t(i)] = std::cos(Real(i) + gmin);
            spSolve(wide.m, xw.data());
            spSolve(base.m, xb.data());
            EXPECT_TRUE(sparsetest::SameBits(xw, xb)) << "ordering " << orderings;
        };
        orderAndCompare(20.0, nullptr);
        for (double g = 15.0; g > 1e-12; g /= 5.0)
            for (int twice = 0; twice < 2; twice++) orderAndCompare(g, nullptr);
        if (::testing::Test::HasFatalFailure()) break;
        EXPECT_GE(spcKeptOrderings(wide.m), 15);
        if (!tc.eachPlace) continue;
        for (size_t s = 0; s < c.stamps.size(); s++) {
            if (!c.stamps[s].row || !c.stamps[s].col) continue;  // ground: no element
            SCOPED_TRACE("stamp " + std::to_string(s));
            orderAndCompare(2e-6, nullptr);
            orderAndCompare(2e-6, [s](Loaded& l) {
                l.where[s]->Real = std::nextafter(l.where[s]->Real, Real(0.0));
            });
            const Real bad =
                s % 2 ? std::numeric_limits<Real>::infinity() : -std::numeric_limits<Real>::quiet_NaN();
            EXPECT_EQ(orderBoth(2e-6, [&](Loaded& l) { l.where[s]->Real = bad; }), std::make_pair(8, 8));
            int row[2], col[2];
            spWhereSingular(wide.m, &row[0], &col[0]);
            spWhereSingular(base.m, &row[1], &col[1]);
            EXPECT_EQ(row[0], row[1]);
            EXPECT_EQ(col[0], col[1]);
            if (::testing::Test::HasFatalFailure()) break;
        }
    }
    spcKeptUpdateListBytes = listed;
}

namespace {

bool InFillinBlocks(const MatrixFrame* m, const MatrixElement* e) {
    for (const sFillinListNode* n = m->FirstFillinListNode; n; n = n->Next)
        if (e >= n->pFillinList && e < n->pFillinList + n->NumberOfFillinsInList) return true;
    return false;
}

// The external row and column of the first fill-in off the diagonal, by columns.
std::pair<int, int> FirstFillin(const MatrixFrame* m) {
    for (int c = 1; c <= m->Size; c++)
        for (const MatrixElement* e = m->FirstInCol[c]; e; e = e->NextInCol)
            if (e->Row != c && InFillinBlocks(m, e)) return {m->IntToExtRowMap[e->Row], m->IntToExtColMap[c]};
    return {0, 0};
}

int DiagonalFillins(const MatrixFrame* m) {
    int n = 0;
    for (int i = 1; i <= m->Size; i++) n += m->Diag[i] && InFillinBlocks(m, m->Diag[i]);
    return n;
}

}  // namespace

// Fill-ins that no load reaches hold zero from one clear to the next while the memo's
// orderings keep their factor out of the elements; the clear, the memo's comparison and its
// record then leave those runs out. The results must be those of the passes over every
// element, bit for bit, along Gmin steps that are each ordered twice (the second takes the
// factor back), with loads by the ordinary clear and by a clear to values, and with what can
// put a value into a fill-in coming in between: a look-up that hands out a fill-in which the
// load then writes, a refactorisation in the elements, the memo's factor written into the
// elements, and diagonal fill-ins (of sources left unordered), which every Gmin load writes.
// Each pass that leaves runs out checks that they hold zero.
TEST(SparseFactor, FillinRunsThatHoldZeroAreLeftOutWithTheSameResults) {
    enum Event { kNothing, kLookUp, kRefactor, kWriteFactor };
    struct Case {
        const char* name;
        Circuit circuit;
        bool preorder, clearToValues;
        Event event;
        bool diagonalFillins;  // some diagonal is a fill-in
    };
    const Case cases[] = {
        {"grid", UnevenGrid(24), true, false, kNothing, false},
        {"grid cleared to values", UnevenGrid(24), true, true, kNothing, false},
        {"a fill-in handed out", UnevenGrid(24), true, false, kLookUp, false},
        {"a fill-in handed out, cleared to values", UnevenGrid(24), true, true, kLookUp, false},
        {"a refactorisation", UnevenGrid(24), true, true, kRefactor, false},
        {"the factor written in", UnevenGrid(24), true, false, kWriteFactor, false},
        {"diagonal fill-ins", sparsetest::RandomMna(300, 30, 3), false, false, kNothing, true},
        {"diagonal fill-ins, cleared to values", sparsetest::RandomMna(300, 30, 3), false, true, kNothing, true},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const Circuit& c = tc.circuit;
        struct Side {
            std::unique_ptr<Loaded> l;
            std::vector<Real> values;
            uint64_t lists = 0;
            Real* extra = nullptr;  // the handed-out fill-in, which the load adds to
        };
        Side sides[2];  // leaving runs out, and not
        for (Side& side : sides) side.l = std::make_unique<Loaded>(c, tc.preorder);
        const uint64_t faults = spcSkippedRunFaults, passes = spcPassesLeavingRunsOut;
        uint64_t passesLeavingOut = 0;
        auto load = [&](Side& side, Real gmin) {
            Loaded& l = *side.l;
            if (tc.clearToValues && size_t(l.m->ClearCount) == side.values.size() &&
                side.lists == spClearListEpoch()) {
                ASSERT_TRUE(spClearToValues(l.m, side.values.data(),
                                            spValuesZeroOnFillins(l.m, side.values.data())));
            } else {
                l.load(c);
                if (tc.clearToValues) {
                    // The linear part as the load leaves it, as the resistors' base keeps it.
                    side.values.resize(size_t(l.m->ClearCount));
                    spClearListValues(l.m, side.values.data());
                    side.lists = spClearListEpoch();
                }
            }
            LoadGmin(l.m, gmin);
            if (side.extra) *side.extra += 1e-4;
        };
        int step = 0;
        auto orderAndCompare = [&](Real gmin) {
            std::vector<Real> x[2];
            for (int k = 0; k < 2; k++) {
                sparsetest::SkipZeroFillins form(k == 0);
                const uint64_t before = spcPassesLeavingRunsOut;
                Side& side = sides[k];
                load(side, gmin);
                if (tc.event == kRefactor && step == 6) {
                    side.l->m->NeedsOrdering = 0;
                    ASSERT_EQ(spFactor(side.l->m), 0);
                    load(side, gmin);
                }
                side.l->m->NeedsOrdering = 1;
                ASSERT_EQ(spOrderAndFactor(side.l->m, nullptr, 1e-3, 0.0, 1), 0) << "step " << step;
                if (k == 0) passesLeavingOut += spcPassesLeavingRunsOut - before;
                x[k].resize(size_t(c.size) + 1);
                for (int i = 1; i <= c.size; i++) x[k][size_t(i)] = std::cos(Real(i) + gmin);
                spSolve(side.l->m, x[k].data());
            }
            EXPECT_TRUE(sparsetest::SameBits(x[0], x[1])) << "step " << step;
            if (tc.event == kWriteFactor && step % 5 == 3) {
                EXPECT_TRUE(sparsetest::SameBits(FactorValues(sides[0].l->m), FactorValues(sides[1].l->m)));
            }
            if (tc.event == kLookUp && step == 4) {
                const auto [row, col] = FirstFillin(sides[0].l->m);
                ASSERT_GT(row, 0);
                for (Side& side : sides) side.extra = spGetElement(side.l->m, row, col);
            }
            if (tc.diagonalFillins && step == 1) {
                EXPECT_GT(DiagonalFillins(sides[0].l->m), 0);
            }
            if (step == 1) {
                // Each run of the clear list holds fill-ins only or none, as it is marked.
                const MatrixFrame* m = sides[0].l->m;
                int wrong = 0, fillinRuns = 0;
                for (int r = 0; r < m->ClearRuns; r++) {
                    const MatrixElement* e = spcClearRunLowest(m, r);
                    fillinRuns += m->ClearRunFillin[r];
                    for (int k = 0; k < m->ClearRunFirst[r + 1] - m->ClearRunFirst[r]; k++)
                        wrong += InFillinBlocks(m, e + k) != (m->ClearRunFillin[r] != 0);
                }
                EXPECT_EQ(wrong, 0);
                EXPECT_GT(fillinRuns, 0);
            }
            step++;
        };
        orderAndCompare(20.0);
        for (double g = 15.0; g > 1e-12; g /= 5.0)
            for (int twice = 0; twice < 2; twice++) orderAndCompare(g);
        if (::testing::Test::HasFatalFailure()) return;
        EXPECT_TRUE(sparsetest::SameBits(FactorValues(sides[0].l->m), FactorValues(sides[1].l->m)));
        EXPECT_EQ(spcSkippedRunFaults - faults, 0u);
        // Every case leaves runs out along the way (the other side never does).
        EXPECT_GT(passesLeavingOut, 0u);
        EXPECT_EQ(spcPassesLeavingRunsOut - passes, passesLeavingOut);
    }
}

// A refactorisation keeps the order whatever its pivots become; spSmallPivot names the first
// step whose pivot fell below the ordering's threshold. Random circuits are refactored in their
// kept order with values scattered over eight decades, and each factor is then made to fail at
// a chosen step by one value below its pivot (any place in the column: the steps are tested in
// groups by how many values they hold, two at a time), or given a NaN there, which is no value
// and fails nothing. A new element (a new structure) makes the lists anew.
TEST(SparseFactor, SmallPivotOfAKeptOrderIsTheFirstFallenStep) {
    constexpr double kRel = 1e-3;
    std::mt19937 rng(20270103);
    std::uniform_real_distribution<double> decades(-4.0, 4.0), u(0.0, 1.0);
    int passed = 0, fallen = 0, forced = 0, nans = 0, moved = 0;
    int small = 0, large = 0;  // factors of up to 16 steps (walked at once) and of more
    std::vector<int> forcedByCount(7, 0);  // forced failures by values below the step, 6 = more
    for (int circuit = 0; circuit < 60; circuit++) {
        SCOPED_TRACE(circuit);
        const int nodes = 4 + circuit % 37;
        Circuit c = sparsetest::RandomMna(nodes, circuit % 4, 1000 + circuit);
        Loaded l(c, true, 0);
        ASSERT_EQ(spOrderAndFactor(l.m, nullptr, kRel, 0.0, 1), 0);
        EXPECT_EQ(spSmallPivot(l.m), FirstFallenPivot(l.m));
        for (int round = 0; round < 8; round++) {
            SCOPED_TRACE(round);
            Circuit scattered = c;
            for (sparsetest::Stamp& s : scattered.stamps) s.value *= std::pow(10.0, decades(rng));
            if (round == 6) {
                // A new element and an ordering by the whole-matrix search: a new structure
                // and order, for which the lists are made again.
                const int r = 1 + circuit % nodes, col = 1 + (circuit * 7 + 3) % nodes;
                const int* map = l.m->IntToExtRowMap;
                const std::vector<int> rows(map, map + l.m->Size + 1);
                c.add(r, col, 0.5);
                scattered.add(r, col, 0.5);
                l.where.push_back(reinterpret_cast<MatrixElement*>(spGetElement(l.m, r, col)));
                l.load(scattered);
                ASSERT_EQ(spOrderAndFactor(l.m, nullptr, kRel, 0.0, 0), 0);
                moved += !std::equal(rows.begin(), rows.end(), l.m->IntToExtRowMap);
                EXPECT_EQ(spSmallPivot(l.m), FirstFallenPivot(l.m));
            }
            l.load(scattered);
            if (spFactor(l.m) != 0) continue;  // a zero pivot: the caller reorders
            const int want = FirstFallenPivot(l.m);
            ASSERT_EQ(spSmallPivot(l.m), want);
            (want ? fallen : passed)++;
            (l.m->Size <= 16 ? small : large)++;
            // One value below the pivot of a chosen step, set beyond what the test allows (or
            // a NaN): the first fallen step is that one or an earlier one.
            std::vector<MatrixElement*> below;
            const int step = 1 + int(u(rng) * (l.m->Size - 1));
            for (MatrixElement* e = l.m->Diag[step]->NextInCol; e; e = e->NextInCol)
                below.push_back(e);
            if (below.empty()) continue;
            MatrixElement* e = below[size_t(u(rng) * below.size())];
            const bool nan = u(rng) < 0.25;
            const Real pivot = 1.0 / std::fabs(l.m->Diag[step]->Real);
            e->Real = nan ? std::numeric_limits<Real>::quiet_NaN() : Real(3.0 / kRel) * pivot;
            const int now = FirstFallenPivot(l.m);
            ASSERT_EQ(spSmallPivot(l.m), now);
            if (nan) {
                nans++;
            } else {
                ASSERT_GT(now, 0);
                EXPECT_LE(now, step);
                if (now == step) {
                    forced++;
                    forcedByCount[std::min<size_t>(below.size(), 6)]++;
                }
            }
        }
    }
    // The table reaches both outcomes, the NaN, new structures, small and large factors and
    // every size of column the test groups.
    EXPECT_GT(passed, 50);
    EXPECT_GT(small, 40);
    EXPECT_GT(large, 40);
    EXPECT_GT(fallen, 20);
    EXPECT_GT(forced, 100);
    EXPECT_GT(nans, 20);
    EXPECT_GT(moved, 20);
    for (int count = 1; count <= 6; count++) EXPECT_GT(forcedByCount[count], 0) << count;
}

// An ordering through the memo leaves its factor there, unwritten; spSmallPivot tests that
// factor where it lies and must name the same step as a walk of the written element lists.
// Grids and a ladder go through Gmin steps (each a factorisation in the kept order) and are
// tested at the ordering's own threshold and at others, up to one that most pivots fail. A
// chain then puts its first pivot just above the threshold times the value below it, where
// the ordering's test (the pivot against the product) passes but the reciprocal's product
// rounds to 1: the step has fallen for spSmallPivot, by the last bit.
TEST(SparseFactor, SmallPivotOfAnOrderingsFactorInItsMemoIsTheFirstFallenStep) {
    std::vector<Circuit> circuits = {UnevenGrid(7), sparsetest::Grid(12), sparsetest::Ladder(40)};
    for (int k = 0; k < 12; k++) circuits.push_back(sparsetest::RandomMna(12 + 5 * k, k % 4, 2000 + k));
    int tested = 0, fallen = 0;
    for (const Circuit& c : circuits) {
        // The same orderings twice: `twin` writes its factor into its elements, bit for bit
        // the factor that `l` keeps in its memo.
        Loaded l(c), twin(c);
        for (Real g : {Real(20.0), Real(15.0), Real(3.0)})
            for (Loaded* x : {&l, &twin}) {
                x->load(c);
                LoadGmin(x->m, g);
                x->m->NeedsOrdering = 1;
                ASSERT_EQ(spOrderAndFactor(x->m, nullptr, 1e-3, 0.0, 1), 0);
            }
        if (!l.m->FactorUnwritten) continue;  // the factor left the memo
        spcWriteFactor(twin.m);
        // The threshold at which each step's pivot falls; thresholds just above a spread of
        // them make the first fallen step each step in turn, read from every column.
        std::vector<Real> falls;
        for (int step = 1; step < twin.m->Size; step++) {
            Real largest = 0.0;
            for (const MatrixElement* e = twin.m->Diag[step]->NextInCol; e; e = e->NextInCol)
                largest = std::max(largest, std::fabs(e->Real));
            if (largest > 0.0) falls.push_back(1.0 / (largest * std::fabs(twin.m->Diag[step]->Real)));
        }
        std::sort(falls.begin(), falls.end());
        std::vector<Real> thresholds = {Real(1e-3)};  // the ordering's own
        for (size_t k = 0; k < falls.size(); k += 1 + falls.size() / 16)
            thresholds.push_back(falls[k] * Real(1.0 + 1e-9));
        for (Real rel : thresholds) {
            SCOPED_TRACE(testing::Message() << "size " << c.size << " rel " << rel);
            l.m->RelThreshold = twin.m->RelThreshold = rel;
            const int got = spSmallPivot(l.m);
            EXPECT_EQ(got, FirstFallenPivot(twin.m));
            ASSERT_EQ(l.m->FactorUnwritten, 1);  // the next threshold reads the memo as well
            tested++;
            fallen += got != 0;
        }
    }
    // Most orderings after the first kept their order; the thresholds reach both outcomes.
    EXPECT_GT(tested, 150);
    EXPECT_GT(fallen, 0);
    EXPECT_LT(fallen, tested);

    // A pivot p above rel * L whose reciprocal times rel * L rounds to 1 or above.
    constexpr Real kRel = 1e-3;
    std::mt19937 rng(20270104);
    std::uniform_real_distribution<double> u(1.0, 10.0);
    Real below = 0.0, pivot = 0.0;
    for (int tries = 0; tries < 100000 && below == 0.0; tries++) {
        const Real L = u(rng);
        const Real p = std::nextafter(kRel * L, Real(1.0));
        if (std::fabs(p) > kRel * L && !(kRel * L * std::fabs(Real(1.0) / p) < 1.0)) {
            below = L;
            pivot = p;
        }
    }
    ASSERT_NE(below, 0.0);
    auto chain = [&](double first) {
        Circuit c;
        c.size = 5;
        c.add(1, 1, first);
        c.add(2, 1, 1.0);
        c.add(1, 2, 1.0);
        for (int i = 2; i <= 5; i++) {
            c.add(i, i, 5.0);
            if (i < 5) {
                c.add(i + 1, i, 1.0);
                c.add(i, i + 1, 1.0);
            }
        }
        return c;
    };
    Loaded l(chain(5.0), false);
    int kept = 0;
    for (Real first : {Real(5.0), Real(4.0), pivot}) {
        kept = spcKeptOrderings(l.m);
        l.load(chain(5.0));
        // Set in the elements: the stamps hold doubles, the extended build's values are wider.
        l.where[0]->Real = first;
        l.where[1]->Real = below;
        l.m->NeedsOrdering = 1;
        ASSERT_EQ(spOrderAndFactor(l.m, nullptr, kRel, 0.0, 1), 0);
    }
    ASSERT_EQ(spcKeptOrderings(l.m), kept + 1);  // the factorisation in the kept order made it
    ASSERT_EQ(l.m->FactorUnwritten, 1);
    EXPECT_EQ(spSmallPivot(l.m), 1);
    EXPECT_EQ(FirstFallenPivot(l.m), 1);
}
