// LU factorisation in place. spOrderAndFactor picks pivots by the Markowitz criterion with a
// relative and an absolute threshold and factors while it orders; spFactor refactors with the
// order found before.
//
// Factor layout: below the diagonal L's entries, on the diagonal 1 / pivot, above the diagonal
// U's entries already scaled by the reciprocal pivot (U has a unit diagonal). Internal row and
// column k hold the k-th pivot; the index maps give the external numbers.
#include "spice/precision.h"
#include "foundation/cpufeatures.h"
#include "spice/sparse/spdefs.h"
#include "spice/shared/log/spiceerror.h"

#include <algorithm>
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

// The factorisation in a kept order and the memo's passes over the values have AVX2 forms
// beside the baseline ones in the double build on x86-64 (the extended build's x87 arithmetic
// keeps its scalar forms).
#if defined(__x86_64__) && !CORVENA_EXTENDED
#define CORVENA_KEPT_AVX2 1
#else
#define CORVENA_KEPT_AVX2 0
#endif

namespace SPICE_NS {

namespace {

// Four doubles side by side, for the AVX2 forms (their functions hold one in a 256-bit
// register): each operation on them is the scalar one in every lane, to the bit.
typedef double Quad __attribute__((vector_size(32)));

// Product of two Markowitz counts. A pair with a large count is multiplied in floating point
// and limited, so that the 64-bit product never overflows.
inline int64_t MarkowitzProduct(int a, int b) {
    if ((a > 32767 && b != 0) || (b > 32767 && a != 0)) {
        double fp = static_cast<double>(a) * static_cast<double>(b);
        if (fp >= 9.2233720368547748e18) return kLargestLong;
        return static_cast<int64_t>(fp);
    }
    return static_cast<int64_t>(a) * b;
}

void MatrixIsSingular(MatrixFrame* matrix, int step) {
    matrix->SingularRow = matrix->IntToExtRowMap[step];
    matrix->SingularCol = matrix->IntToExtColMap[step];
    matrix->Error = 8;
}

// The lists while an ordering runs (FingerStep nonzero). A column holds its elements of the
// finished rows first, in order, up to its finger ColFinger[j] (the element of the last
// finished row, null when none), and then its elements of the active rows in any order. A
// row holds its elements in any order. The exchanges therefore only renumber, fill-ins go
// next to the pivot row's element of their column and to the front of their row, and the
// ordering puts every list back in order when it ends. Wherever the searches or the
// elimination take the elements of a list in order, they take them by their index, so that
// every choice (and every fill-in, in the same sequence) is the one of ordered lists.

// The element of column i at row i among the active rows, or null.
MatrixElement* FindDiag(MatrixFrame* matrix, int i) {
    for (MatrixElement* e = *ColLinkAbove(matrix, i, i); e; e = e->NextInCol)
        if (e->Row == i) return e;
    return nullptr;
}

// The active element of column col with the smallest row, or null.
MatrixElement* FirstActiveInCol(MatrixFrame* matrix, int col, int step) {
    MatrixElement* first = nullptr;
    for (MatrixElement* e = *ColLinkAbove(matrix, col, step); e; e = e->NextInCol)
        if (e->Row >= step && (!first || e->Row < first->Row)) first = e;
    return first;
}

// The element of row `row` with the smallest column at or beyond `from` other than `skip`, or
// null.
MatrixElement* FirstInRowFrom(MatrixFrame* matrix, int row, int from, int skip) {
    MatrixElement* first = nullptr;
    for (MatrixElement* e = matrix->FirstInRow[row]; e; e = e->NextInRow)
        if (e->Col >= from && e->Col != skip && (!first || e->Col < first->Col)) first = e;
    return first;
}

// The same within the active part of column col: smallest row at or beyond `from`.
MatrixElement* FirstInColFrom(MatrixFrame* matrix, int col, int from, int skip) {
    MatrixElement* first = nullptr;
    for (MatrixElement* e = *ColLinkAbove(matrix, col, from); e; e = e->NextInCol)
        if (e->Row >= from && e->Row != skip && (!first || e->Row < first->Row)) first = e;
    return first;
}

// Sets the fingers for an ordering that starts at step (the lists are in order then).
void StartFingers(MatrixFrame* matrix, int step) {
    size_t n = static_cast<size_t>(matrix->AllocatedSize) + 1;
    spFree(matrix->ColFinger);
    matrix->ColFinger = static_cast<MatrixElement**>(spMalloc(n * sizeof(MatrixElement*)));
    for (int j = 1; j <= matrix->Size; j++) {
        MatrixElement* last = nullptr;
        for (MatrixElement* e = matrix->FirstInCol[j]; e && e->Row < step; e = e->NextInCol) last = e;
        matrix->ColFinger[j] = last;
    }
    matrix->FingerStep = step;
    matrix->ListsOutOfOrder = 0;
    spFree(matrix->ColBiggest);
    spFree(matrix->ColBiggestKnown);
    matrix->ColBiggest = static_cast<Real*>(spMalloc(n * sizeof(Real)));
    matrix->ColBiggestKnown = static_cast<uint8_t*>(spMalloc(n));
}

// Puts every list back in order after an ordering that renumbered elements or added
// fill-ins: rows from the column lists and then columns from the sorted rows.
void RelinkAll(MatrixFrame* matrix) {
    spcLinkRows(matrix);
    for (int j = 1; j <= matrix->Size; j++) matrix->FirstInCol[j] = nullptr;
    spcEachInListsDown<&MatrixElement::NextInRow>(matrix->FirstInRow, matrix->Size, 1,
                                                  [matrix](MatrixElement* e, int) {
                                                      e->NextInCol = matrix->FirstInCol[e->Col];
                                                      matrix->FirstInCol[e->Col] = e;
                                                  });
}

void StopFingers(MatrixFrame* matrix) {
    // An ordering without exchanges and without fill-ins (the pivots of an earlier ordering
    // chosen again on its structure) left every list in order.
    if (matrix->ListsOutOfOrder) RelinkAll(matrix);
    matrix->ListsOutOfOrder = 0;
    spFree(matrix->ColFinger);
    matrix->ColFinger = nullptr;
    matrix->FingerStep = 0;
    spFree(matrix->ColBiggest);
    spFree(matrix->ColBiggestKnown);
    matrix->ColBiggest = nullptr;
    matrix->ColBiggestKnown = nullptr;
}

// The elements of lists first[from .. to] at or past step, less one each, into count[]. The
// lists are walked four at a time: each walk is a chain of dependent loads, and four chains
// keep four loads in flight.
template <ElementLink MatrixElement::*Next, int32_t MatrixElement::*Index>
void CountPast(const ElementLink* first, int* count, int from, int to, int step) {
    int i = from;
    for (; i + 3 <= to; i += 4) {
        MatrixElement* e[4] = {first[i], first[i + 1], first[i + 2], first[i + 3]};
        int c[4] = {-1, -1, -1, -1};
        while (e[0] || e[1] || e[2] || e[3])
            for (int k = 0; k < 4; k++)
                if (e[k]) {
                    c[k] += (e[k]->*Index >= step);
                    e[k] = e[k]->*Next;
                }
        for (int k = 0; k < 4; k++) count[i + k] = c[k];
    }
    for (; i <= to; i++) {
        int c = -1;
        for (MatrixElement* e = first[i]; e; e = e->*Next) c += (e->*Index >= step);
        count[i] = c;
    }
}

void CountMarkowitz(MatrixFrame* matrix, const Real* rhs, int step) {
    int size = matrix->Size;
    CountPast<&MatrixElement::NextInRow, &MatrixElement::Col>(matrix->FirstInRow,
                                                               matrix->MarkowitzRow, step, size, step);
    if (rhs)
        for (int i = step; i <= size; i++)
            if (rhs[matrix->IntToExtRowMap[i]] != 0.0) matrix->MarkowitzRow[i]++;
    CountPast<&MatrixElement::NextInCol, &MatrixElement::Row>(matrix->FirstInCol,
                                                               matrix->MarkowitzCol, step, size, step);
}

void MarkowitzProducts(MatrixFrame* matrix, int step) {
    matrix->Singletons = 0;
    for (int i = step; i <= matrix->Size; i++) {
        int64_t p = MarkowitzProduct(matrix->MarkowitzRow[i], matrix->MarkowitzCol[i]);
        matrix->MarkowitzProd[i] = p;
        if (p == 0) matrix->Singletons++;
    }
}

// The absolute threshold test of the pivot search. It notes the smallest magnitude that
// passed and the largest that failed: an ordering repeated with another threshold between
// the two would make the same choices.
inline bool AboveAbs(MatrixFrame* matrix, Real mag) {
    if (mag > matrix->AbsThreshold) {
        if (mag < matrix->AbsPassedLeast) matrix->AbsPassedLeast = mag;
        return true;
    }
    if (mag > matrix->AbsFailedMost) matrix->AbsFailedMost = mag;
    return false;
}

// Passes both thresholds against the largest other element of its column.
inline bool Acceptable(MatrixFrame* matrix, MatrixElement* e, int step) {
    Real mag = ElementMag(e);
    return AboveAbs(matrix, mag) &&
           mag > matrix->RelThreshold * FindBiggestInColExclude(matrix, e, step);
}

// The last product before p that passes the test. Below p nothing runs past low, whose
// product (the caller's sentinel) passes. Blocks of four are tested without a branch per
// product, since the products that pass are few.
template <class Test>
inline int64_t* PastLast(int64_t* p, const int64_t* low, Test test) {
    while (p - 4 >= low) {
        const int64_t* b = p - 4;
        if (test(b[0]) | test(b[1]) | test(b[2]) | test(b[3])) break;
        p -= 4;
    }
    while (!test(*--p)) {
    }
    return p;
}

// PastLast for the test v < bound, with every product at low and above at least -1 and the
// bound at least 0 (so that no difference overflows): a difference is negative exactly when
// its product is below the bound, and the sign bits of four, gathered by an OR on two lane
// pairs, tell whether a block holds one.
inline int64_t* PastLastBelow(int64_t* p, const int64_t* low, int64_t bound) {
    const __m128i b2 = _mm_set1_epi64x(bound);
    while (p - 4 >= low) {
        const __m128i* b = reinterpret_cast<const __m128i*>(p - 4);
        const __m128i d = _mm_or_si128(_mm_sub_epi64(_mm_loadu_si128(b), b2),
                                       _mm_sub_epi64(_mm_loadu_si128(b + 1), b2));
        if (_mm_movemask_pd(_mm_castsi128_pd(d))) break;
        p -= 4;
    }
    while (!(*--p < bound)) {
    }
    return p;
}

MatrixElement* SearchForSingleton(MatrixFrame* matrix, int step) {
    int size = matrix->Size;
    int64_t* prod = matrix->MarkowitzProd;
    prod[size + 1] = prod[step];
    int singletons = matrix->Singletons--;
    prod[step - 1] = 0;  // sentinel below the active part
    int64_t* p = &prod[size + 2];
    while (singletons-- > 0) {
        p = PastLast(p, &prod[step - 1], [](int64_t v) { return v == 0; });
        int i = static_cast<int>(p - prod);
        if (i < step) break;
        if (i > size) i = step;

        MatrixElement* chosen = matrix->Diag[i];
        if (chosen) {
            if (Acceptable(matrix, chosen, step)) return chosen;
            continue;
        }
        if (matrix->MarkowitzCol[i] == 0) {
            chosen = FirstActiveInCol(matrix, i, step);
            if (!chosen) break;
            if (Acceptable(matrix, chosen, step)) return chosen;
            if (matrix->MarkowitzRow[i] == 0) {
                chosen = FirstInRowFrom(matrix, i, step, 0);
                if (!chosen) break;
                if (Acceptable(matrix, chosen, step)) return chosen;
            }
        } else {
            chosen = FirstInRowFrom(matrix, i, step, 0);
            if (!chosen) break;
            if (Acceptable(matrix, chosen, step)) return chosen;
        }
    }
    matrix->Singletons++;
    return nullptr;
}

MatrixElement* QuicklySearchDiagonal(MatrixFrame* matrix, int step) {
    int size = matrix->Size;
    int64_t* prod = matrix->MarkowitzProd;
    prod[size + 1] = prod[step];
    prod[step - 1] = -1;  // sentinel: smaller than any product
    int64_t minProd = kLargestLong;
    MatrixElement* chosen = nullptr;
    int64_t* p = &prod[size + 2];
    for (;;) {
        p = PastLastBelow(p, &prod[step - 1], minProd);
        int i = static_cast<int>(p - prod);
        if (i < step) break;
        if (i > size) i = step;
        MatrixElement* diag = matrix->Diag[i];
        if (!diag) continue;
        Real mag = ElementMag(diag);
        if (!AboveAbs(matrix, mag)) continue;
        if (*p == 1) {
            // One other element in the row and one in the column: take the diagonal at once
            // when they lie symmetrically and are not larger than it. The partners are the
            // diagonal's next elements to the right and below, or when it has neither, the
            // first other elements of its row and column in the active part.
            MatrixElement* otherInRow = FirstInRowFrom(matrix, i, i + 1, 0);
            MatrixElement* otherInCol = FirstInColFrom(matrix, i, i + 1, 0);
            if (!otherInRow && !otherInCol) {
                otherInRow = FirstInRowFrom(matrix, i, step, i);
                otherInCol = FirstInColFrom(matrix, i, step, i);
            }
            if (otherInRow && otherInCol && otherInRow->Col == otherInCol->Row) {
                Real largestOff = std::max(ElementMag(otherInRow), ElementMag(otherInCol));
                if (mag >= largestOff) return diag;
            }
        }
        minProd = *p;
        chosen = diag;
    }
    if (chosen) {
        Real largest = FindBiggestInColExclude(matrix, chosen, step);
        if (ElementMag(chosen) <= matrix->RelThreshold * largest) chosen = nullptr;
    }
    return chosen;
}

MatrixElement* SearchDiagonal(MatrixFrame* matrix, int step) {
    int size = matrix->Size;
    int64_t* prod = matrix->MarkowitzProd;
    prod[size + 1] = prod[step];
    int64_t minProd = kLargestLong;
    MatrixElement* chosen = nullptr;
    Real ratioOfAccepted = 0.0;
    int64_t numTies = 0;
    for (int j = size + 1; j > step; j--) {
        if (prod[j] > minProd) continue;
        int i = (j > size) ? step : j;
        MatrixElement* diag = matrix->Diag[i];
        if (!diag) continue;
        Real mag = ElementMag(diag);
        if (!AboveAbs(matrix, mag)) continue;
        Real largest = FindBiggestInColExclude(matrix, diag, step);
        if (mag <= matrix->RelThreshold * largest) continue;
        if (prod[j] < minProd) {
            chosen = diag;
            minProd = prod[j];
            ratioOfAccepted = largest / mag;
            numTies = 0;
        } else {
            numTies++;
            Real ratio = largest / mag;
            if (ratio < ratioOfAccepted) {
                chosen = diag;
                ratioOfAccepted = ratio;
            }
            if (numTies >= minProd * kTiesMultiplier) return chosen;
        }
    }
    return chosen;
}

MatrixElement* SearchEntireMatrix(MatrixFrame* matrix, int step) {
    MatrixElement* chosen = nullptr;
    MatrixElement* largestElement = nullptr;
    Real largestElementMag = 0.0;
    Real ratioOfAccepted = 0.0;
    int64_t minProd = kLargestLong;
    int64_t numTies = 0;
    std::vector<MatrixElement*> active;
    for (int col = step; col <= matrix->Size; col++) {
        // The column's active elements in the order of their rows.
        active.clear();
        for (MatrixElement* e = *ColLinkAbove(matrix, col, step); e; e = e->NextInCol) active.push_back(e);
        std::sort(active.begin(), active.end(),
                  [](const MatrixElement* a, const MatrixElement* b) { return a->Row < b->Row; });
        Real largestInCol = 0.0;
        for (MatrixElement* e : active) largestInCol = std::max(largestInCol, ElementMag(e));
        if (largestInCol == 0.0) continue;
        for (MatrixElement* e : active) {
            Real mag = ElementMag(e);
            if (mag > largestElementMag) {
                largestElementMag = mag;
                largestElement = e;
            }
            int64_t product = MarkowitzProduct(matrix->MarkowitzRow[e->Row], matrix->MarkowitzCol[col]);
            if (product > minProd || mag <= matrix->RelThreshold * largestInCol ||
                !AboveAbs(matrix, mag))
                continue;
            if (product < minProd) {
                chosen = e;
                minProd = product;
                ratioOfAccepted = largestInCol / mag;
                numTies = 0;
            } else {
                numTies++;
                Real ratio = largestInCol / mag;
                if (ratio < ratioOfAccepted) {
                    chosen = e;
                    ratioOfAccepted = ratio;
                }
                if (numTies >= minProd * kTiesMultiplier) return chosen;
            }
        }
    }
    if (chosen) return chosen;
    if (largestElementMag == 0.0) return nullptr;
    // A poorly scaled submatrix: the largest element serves, silently.
    matrix->Error = 0;
    return largestElement;
}

// Whether the search at step, which found the singleton count and the product of the step's
// own slot as given, went by the tests on the step's diagonal alone: a singleton search
// looks at the step's slot first, and a diagonal search that finds no smaller product
// elsewhere takes the step's diagonal when it passes, and looks further when it fails.
// Called with the products of the step (they are not changed by a search).
bool DecidedByOwnColumn(const int64_t* prod, int size, int step, int diagPivoting, int singletons,
                        int64_t product) {
    if (singletons) return product == 0;
    // A limited product is not below the searches' starting bound.
    if (!diagPivoting || product == kLargestLong) return false;
    // Blocks without a branch per product: smaller products are rare. Products are never
    // negative, so a difference with the step's product never overflows and is negative
    // exactly when the product is smaller: the sign bits of the differences, gathered by an
    // OR, two products a lane pair, tell whether a block holds one.
    int j = step + 1;
    const __m128i own = _mm_set1_epi64x(product);
    for (; j + 7 <= size; j += 8) {
        const __m128i* p = reinterpret_cast<const __m128i*>(prod + j);
        const __m128i a = _mm_or_si128(_mm_sub_epi64(_mm_loadu_si128(p), own),
                                       _mm_sub_epi64(_mm_loadu_si128(p + 1), own));
        const __m128i b = _mm_or_si128(_mm_sub_epi64(_mm_loadu_si128(p + 2), own),
                                       _mm_sub_epi64(_mm_loadu_si128(p + 3), own));
        if (_mm_movemask_pd(_mm_castsi128_pd(_mm_or_si128(a, b)))) return false;
    }
    for (; j <= size; j++)
        if (prod[j] < product) return false;
    return true;
}

MatrixElement* SearchForPivot(MatrixFrame* matrix, int step, int diagPivoting) {
    MatrixElement* chosen;
    if (matrix->Singletons && (chosen = SearchForSingleton(matrix, step))) return chosen;
    if (diagPivoting) {
        if ((chosen = QuicklySearchDiagonal(matrix, step))) return chosen;
        if ((chosen = SearchDiagonal(matrix, step))) return chosen;
    }
    return SearchEntireMatrix(matrix, step);
}

// Recomputes product i and keeps Singletons in step with a change between zero and nonzero.
inline void UpdateProduct(MatrixFrame* matrix, int i, int64_t oldProd) {
    int64_t p = MarkowitzProduct(matrix->MarkowitzRow[i], matrix->MarkowitzCol[i]);
    matrix->MarkowitzProd[i] = p;
    if ((p == 0) != (oldProd == 0)) {
        if (oldProd == 0)
            matrix->Singletons--;
        else
            matrix->Singletons++;
    }
}

void ExchangeRowsAndCols(MatrixFrame* matrix, MatrixElement* pivot, int step) {
    int row = pivot->Row;
    int col = pivot->Col;
    if (row == step && col == step) return;
    if (row == col) {
        spcRowExchange(matrix, step, row);
        spcColExchange(matrix, step, col);
        std::swap(matrix->MarkowitzProd[step], matrix->MarkowitzProd[row]);
        std::swap(matrix->Diag[row], matrix->Diag[step]);
        // Columns step and row trade their elements and those rows their numbers: each
        // diagonal takes its largest other element along. In any other column two active
        // rows trade numbers, which leaves the largest of its active rows.
        if (matrix->ColBiggestKnown) {
            std::swap(matrix->ColBiggest[step], matrix->ColBiggest[row]);
            std::swap(matrix->ColBiggestKnown[step], matrix->ColBiggestKnown[row]);
        }
        return;
    }
    // An exchange of a row or a column alone moves diagonals off their columns.
    if (matrix->ColBiggestKnown)
        std::memset(matrix->ColBiggestKnown, 0, size_t(matrix->Size) + 1);
    int64_t oldStep = matrix->MarkowitzProd[step];
    int64_t oldRow = matrix->MarkowitzProd[row];
    int64_t oldCol = matrix->MarkowitzProd[col];
    if (row != step) {
        spcRowExchange(matrix, step, row);
        UpdateProduct(matrix, row, oldRow);
    }
    if (col != step) {
        spcColExchange(matrix, step, col);
        UpdateProduct(matrix, col, oldCol);
        matrix->Diag[col] = FindDiag(matrix, col);
    }
    if (row != step) matrix->Diag[row] = FindDiag(matrix, row);
    matrix->Diag[step] = FindDiag(matrix, step);
    UpdateProduct(matrix, step, oldStep);
}

// Moves two elements of one line (a column, through NextInCol and Row, or a row, through
// NextInRow and Col) to each other's places: element1 is at index i1 or null, element2 at
// i2 > i1 or null; link is a link of the line ahead of i1.
template <ElementLink MatrixElement::*Next, int32_t MatrixElement::*Index>
void ExchangeLineElements(ElementLink* link, int i1, MatrixElement* element1, int i2,
                          MatrixElement* element2) {
    ElementLink* before1 = link;
    MatrixElement* e = *before1;
    while (e->*Index < i1) {
        before1 = &(e->*Next);
        e = *before1;
    }
    ElementLink* before2;
    if (element1) {
        MatrixElement* after1 = element1->*Next;
        if (!element2) {
            // element1 moves on to i2.
            if (after1 && after1->*Index < i2) {
                *before1 = after1;
                e = after1;
                do {
                    before2 = &(e->*Next);
                    e = *before2;
                } while (e && e->*Index < i2);
                *before2 = element1;
                element1->*Next = e;
            }
            element1->*Index = i2;
        } else {
            if (after1->*Index == i2) {
                // Adjacent.
                element1->*Next = element2->*Next;
                element2->*Next = element1;
                *before1 = element2;
            } else {
                e = after1;
                do {
                    before2 = &(e->*Next);
                    e = *before2;
                } while (e->*Index < i2);
                MatrixElement* after2 = element2->*Next;
                *before1 = element2;
                element2->*Next = after1;
                *before2 = element1;
                element1->*Next = after2;
            }
            element1->*Index = i2;
            element2->*Index = i1;
        }
    } else {
        // element2 moves back to i1; e is the first element after i1.
        if (e->*Index != i2) {
            MatrixElement* firstAfter = e;
            do {
                before2 = &(e->*Next);
                e = *before2;
            } while (e->*Index < i2);
            *before2 = element2->*Next;
            *before1 = element2;
            element2->*Next = firstAfter;
        }
        element2->*Index = i1;
    }
}

// Moves the elements of rows row1 < row2 within one column: element1 is at row1 or null,
// element2 at row2 or null.
void ExchangeColElements(MatrixFrame* matrix, int row1, MatrixElement* element1, int row2,
                         MatrixElement* element2, int column) {
    ExchangeLineElements<&MatrixElement::NextInCol, &MatrixElement::Row>(
        ColLinkAbove(matrix, column, row1), row1, element1, row2, element2);
}

// The same within one row, for columns col1 < col2.
void ExchangeRowElements(MatrixFrame* matrix, int col1, MatrixElement* element1, int col2,
                         MatrixElement* element2, int row) {
    ExchangeLineElements<&MatrixElement::NextInRow, &MatrixElement::Col>(
        &matrix->FirstInRow[row], col1, element1, col2, element2);
}

// A fill-in at (row, col) during an ordering: into column col after *link, to the front of
// its row; the counts as CreateFillin keeps them.
MatrixElement* OrderingFillin(MatrixFrame* matrix, int row, int col, ElementLink* link) {
    MatrixElement* e = spcCreateElement(matrix, row, col, link, 1);
    matrix->ListsOutOfOrder = 1;
    matrix->MarkowitzProd[row] = MarkowitzProduct(++matrix->MarkowitzRow[row], matrix->MarkowitzCol[row]);
    if (matrix->MarkowitzRow[row] == 1 && matrix->MarkowitzCol[row] != 0) matrix->Singletons--;
    matrix->MarkowitzProd[col] = MarkowitzProduct(matrix->MarkowitzRow[col], ++matrix->MarkowitzCol[col]);
    if (matrix->MarkowitzRow[col] != 0 && matrix->MarkowitzCol[col] == 1) matrix->Singletons--;
    return e;
}

// Scratch of the ordering's eliminations.
struct sEliminationScratch {
    std::vector<MatrixElement*> lower, upper;  // the pivot's column and row, by index
    std::vector<int> slot;                     // row -> 1 + position in lower, 0 when none
    std::vector<MatrixElement*> target;        // lower position x lane -> element, or null
};

// Moves e, found after *prev in column col's active part, to the front of that part (right
// after the finger) and makes it the finger.
void MoveToFinger(MatrixFrame* matrix, int col, ElementLink* prev, MatrixElement* e) {
    ElementLink* front = ColLinkAbove(matrix, col, matrix->FingerStep);
    if (prev != front) {
        *prev = e->NextInCol;
        e->NextInCol = *front;
        *front = e;
    }
    matrix->ColFinger[col] = e;
}

// The elimination of an ordering with the pivot at (step, step), on the lists of an ordering
// (see FindDiag above). The operations and the fill-ins, in their sequence, are those of
// RealRowColElimination (lanes of eight upper elements) or ComplexRowColElimination (one at a
// time) on ordered lists; afterwards row step is finished (the fingers moved past it) and the
// counts are updated.
// The Markowitz counts, the products and the singletons of an ordering (as it keeps them: a
// row whose count falls to zero counts as a singleton once more).
struct sCounts {
    int* row;
    int* col;
    int64_t* prod;
    int& singletons;
    // The step's pivot column leaves the active part: row i loses an element.
    void RowLeft(int i) {
        --row[i];
        prod[i] = MarkowitzProduct(row[i], col[i]);
        if (row[i] == 0) singletons++;
    }
    // The step's pivot row leaves the active part: column j loses an element.
    void ColumnLeft(int j) {
        --col[j];
        prod[j] = MarkowitzProduct(row[j], col[j]);
        if (col[j] == 0 && row[j] != 0) singletons++;
    }
};

void OrderingElimination(MatrixFrame* matrix, MatrixElement* pivot, int step,
                         sEliminationScratch& x) {
    const bool complex = matrix->Complex != 0;
    // The pivot column's other elements, the pivot to the front of the column.
    x.lower.clear();
    {
        ElementLink* prev = ColLinkAbove(matrix, step, step);
        ElementLink* pivotPrev = nullptr;
        for (ElementLink* pp = prev; *pp; pp = &(*pp)->NextInCol) {
            if (*pp == pivot)
                pivotPrev = pp;
            else
                x.lower.push_back(*pp);
        }
        MoveToFinger(matrix, step, pivotPrev, pivot);
    }
    x.upper.clear();
    for (MatrixElement* e = matrix->FirstInRow[step]; e; e = e->NextInRow)
        if (e->Col > step) x.upper.push_back(e);
    std::sort(x.lower.begin(), x.lower.end(),
              [](const MatrixElement* a, const MatrixElement* b) { return a->Row < b->Row; });
    std::sort(x.upper.begin(), x.upper.end(),
              [](const MatrixElement* a, const MatrixElement* b) { return a->Col < b->Col; });

    if (complex ? std::fabs(pivot->Real) + std::fabs(pivot->Imag) == 0.0 : pivot->Real == 0.0) {
        MatrixIsSingular(matrix, step);
        return;
    }
    if (complex)
        CmplxReciprocal(pivot->Real, pivot->Imag);
    else
        pivot->Real = 1.0 / pivot->Real;

    const size_t lowers = x.lower.size();
    if (x.slot.size() < size_t(matrix->Size) + 1) x.slot.assign(size_t(matrix->Size) + 1, 0);
    for (size_t p = 0; p < lowers; p++) x.slot[size_t(x.lower[p]->Row)] = int(p) + 1;
    constexpr size_t kMaxLanes = 8;
    const size_t kLanes = complex ? 1 : kMaxLanes;
    x.target.resize((lowers + 1) * kLanes);
    MatrixElement** target = x.target.data();
    for (size_t first = 0; first < x.upper.size(); first += kLanes) {
        const size_t lanes = std::min(kLanes, x.upper.size() - first);
        MatrixElement* const* u = &x.upper[first];
        std::fill(target, target + lowers * kLanes, nullptr);
        // The targets in each upper element's column. A walk ends once its upper element and
        // every lower row are found (in a list still in order, right after the last lower
        // row). Whether an element is a target follows no pattern the processor could guess:
        // it goes to its lower row's slot or to a spare row past them without a branch. The
        // walks are chains of dependent loads, two columns at a time side by side so that
        // the loads of both are in flight together.
        struct sWalk {
            ElementLink* at;
            ElementLink* upperPrev;
            size_t missing;
            MatrixElement* upper;
            size_t lane;
        };
        const int* slot = x.slot.data();
        // One element of a walk; false once the walk is done.
        auto advance = [&](sWalk& w) {
            MatrixElement* const e = *w.at;
            if (!e) return false;
            if (e == w.upper) {
                w.upperPrev = w.at;
            } else {
                const int p = slot[size_t(e->Row)];
                const size_t row = p ? size_t(p - 1) : lowers;
                target[row * kLanes + w.lane] = e;
                if (p == 0) {
                    w.at = &e->NextInCol;
                    return true;
                }
            }
            w.at = &e->NextInCol;
            return --w.missing != 0;
        };
        ElementLink* upperPrev[kMaxLanes];
        size_t k = 0;
        for (; k + 4 <= lanes; k += 4) {
            sWalk w[4];
            bool go[4];
            for (size_t q = 0; q < 4; q++) {
                w[q] = {ColLinkAbove(matrix, u[k + q]->Col, step), nullptr, lowers + 1, u[k + q], k + q};
                go[q] = true;
            }
            while (go[0] & go[1] & go[2] & go[3]) {
                go[0] = advance(w[0]);
                go[1] = advance(w[1]);
                go[2] = advance(w[2]);
                go[3] = advance(w[3]);
            }
            for (size_t q = 0; q < 4; q++) {
                while (go[q]) go[q] = advance(w[q]);
                upperPrev[k + q] = w[q].upperPrev;
            }
        }
        for (; k + 2 <= lanes; k += 2) {
            sWalk a{ColLinkAbove(matrix, u[k]->Col, step), nullptr, lowers + 1, u[k], k};
            sWalk b{ColLinkAbove(matrix, u[k + 1]->Col, step), nullptr, lowers + 1, u[k + 1], k + 1};
            bool goA = true, goB = true;
            while (goA && goB) {
                goA = advance(a);
                goB = advance(b);
            }
            while (goA) goA = advance(a);
            while (goB) goB = advance(b);
            upperPrev[k] = a.upperPrev;
            upperPrev[k + 1] = b.upperPrev;
        }
        if (k < lanes) {
            sWalk a{ColLinkAbove(matrix, u[k]->Col, step), nullptr, lowers + 1, u[k], k};
            while (advance(a)) {
            }
            upperPrev[k] = a.upperPrev;
        }
        for (size_t k = 0; k < lanes; k++) {
            // The upper element to the front of its column's active part.
            MoveToFinger(matrix, u[k]->Col, upperPrev[k], u[k]);
            if (complex) {
                MatrixElement* pv = pivot;
                Real ur = u[k]->Real * pv->Real - u[k]->Imag * pv->Imag;
                Real ui = u[k]->Real * pv->Imag + u[k]->Imag * pv->Real;
                u[k]->Real = ur;
                u[k]->Imag = ui;
            } else {
                u[k]->Real *= pivot->Real;
            }
        }
        for (size_t p = 0; p < lowers; p++) {
            MatrixElement* l = x.lower[p];
            const int row = l->Row;
            for (size_t k = 0; k < lanes; k++) {
                MatrixElement* s = target[p * kLanes + k];
                if (!s) s = OrderingFillin(matrix, row, u[k]->Col, &u[k]->NextInCol);
                if (complex) {
                    s->Real -= u[k]->Real * l->Real - u[k]->Imag * l->Imag;
                    s->Imag -= u[k]->Real * l->Imag + u[k]->Imag * l->Real;
                } else {
                    s->Real -= u[k]->Real * l->Real;
                }
            }
        }
    }
    for (size_t p = 0; p < lowers; p++) x.slot[size_t(x.lower[p]->Row)] = 0;
    // Row step is finished: the pivot and the upper elements are their columns' fingers (the
    // fingers of finished columns are not used again).
    matrix->FingerStep = step + 1;

    sCounts counts{matrix->MarkowitzRow, matrix->MarkowitzCol, matrix->MarkowitzProd, matrix->Singletons};
    for (MatrixElement* e : x.lower) counts.RowLeft(e->Row);
    uint8_t* known = matrix->ColBiggestKnown;
    for (MatrixElement* e : x.upper) {
        // The column's values changed (or it took fill-ins) and its element in row step is
        // no longer active.
        if (known) known[e->Col] = 0;
        counts.ColumnLeft(e->Col);
    }
}

void ComplexFactorColumns(MatrixFrame* matrix) {
    spcForgetKeptFactor(matrix);
    auto** dest = reinterpret_cast<MatrixElement**>(matrix->Intermediate);
    int size = matrix->Size;
    for (int step = 2; step <= size; step++) {
        for (MatrixElement* e = matrix->FirstInCol[step]; e; e = e->NextInCol) dest[e->Row] = e;
        MatrixElement* column = matrix->FirstInCol[step];
        for (; column && column->Row < step; column = column->NextInCol) {
            MatrixElement* pivot = matrix->Diag[column->Row];
            Real mr = column->Real * pivot->Real - column->Imag * pivot->Imag;
            Real mi = column->Real * pivot->Imag + column->Imag * pivot->Real;
            column->Real = mr;
            column->Imag = mi;
            for (MatrixElement* l = pivot->NextInCol; l; l = l->NextInCol) {
                MatrixElement* d = dest[l->Row];
                d->Real -= mr * l->Real - mi * l->Imag;
                d->Imag -= mr * l->Imag + mi * l->Real;
            }
        }
        MatrixElement* diag = matrix->Diag[step];
        if (!diag || (diag->Real == 0.0 && diag->Imag == 0.0)) {
            MatrixIsSingular(matrix, step);
            return;
        }
        CmplxReciprocal(diag->Real, diag->Imag);
    }
}

}  // namespace

void RealFactorColumns(MatrixFrame* matrix) {
    spcForgetKeptFactor(matrix);
    // Intermediate holds element addresses, indexed by row, while a column is updated.
    auto** dest = reinterpret_cast<MatrixElement**>(matrix->Intermediate);
    int size = matrix->Size;
    for (int step = 2; step <= size; step++) {
        for (MatrixElement* e = matrix->FirstInCol[step]; e; e = e->NextInCol) dest[e->Row] = e;
        MatrixElement* column = matrix->FirstInCol[step];
        for (; column && column->Row < step; column = column->NextInCol) {
            MatrixElement* pivot = matrix->Diag[column->Row];
            Real mult = (column->Real *= pivot->Real);
            for (MatrixElement* l = pivot->NextInCol; l; l = l->NextInCol)
                dest[l->Row]->Real -= mult * l->Real;
        }
        MatrixElement* diag = matrix->Diag[step];
        if (!diag || diag->Real == 0.0) {
            MatrixIsSingular(matrix, step);
            return;
        }
        diag->Real = 1.0 / diag->Real;
    }
}

void spcCreateInternalVectors(MatrixFrame* matrix) {
    size_t n = static_cast<size_t>(matrix->AllocatedSize) + 1;
    if (!matrix->MarkowitzRow) matrix->MarkowitzRow = static_cast<int*>(spMalloc(n * sizeof(int)));
    if (!matrix->MarkowitzCol) matrix->MarkowitzCol = static_cast<int*>(spMalloc(n * sizeof(int)));
    if (!matrix->MarkowitzProd)
        matrix->MarkowitzProd = static_cast<int64_t*>(spMalloc((n + 1) * sizeof(int64_t)));
    if (!matrix->Intermediate) {
        // Two Reals per row: one complex value, or one element address during a factorisation.
        static_assert(sizeof(MatrixElement*) <= 2 * sizeof(Real));
        matrix->Intermediate = static_cast<Real*>(spcArenaAlloc(matrix, 2 * n * sizeof(Real)));
    }
    matrix->InternalVectorsAllocated = 1;
}

namespace {
void ExchangeRowLists(MatrixFrame* matrix, int row1, int row2);
void ExchangeColLists(MatrixFrame* matrix, int col1, int col2);
}  // namespace

void spcRowExchange(MatrixFrame* matrix, int row1, int row2) {
    matrix->StructureEpoch++;
    if (row1 == row2) return;
    if (row1 > row2) std::swap(row1, row2);
    if (matrix->FingerStep) {
        // During an ordering both rows are active and the lists out of order: renumbering
        // the two rows' elements exchanges them.
        for (MatrixElement* e = matrix->FirstInRow[row1]; e; e = e->NextInRow) e->Row = row2;
        for (MatrixElement* e = matrix->FirstInRow[row2]; e; e = e->NextInRow) e->Row = row1;
        matrix->ListsOutOfOrder = 1;
    } else {
        ExchangeRowLists(matrix, row1, row2);
    }
    if (matrix->InternalVectorsAllocated && matrix->MarkowitzRow)
        std::swap(matrix->MarkowitzRow[row1], matrix->MarkowitzRow[row2]);
    SwapLinks(matrix->FirstInRow[row1], matrix->FirstInRow[row2]);
    std::swap(matrix->IntToExtRowMap[row1], matrix->IntToExtRowMap[row2]);
    matrix->ExtToIntRowMap[matrix->IntToExtRowMap[row1]] = row1;
    matrix->ExtToIntRowMap[matrix->IntToExtRowMap[row2]] = row2;
}

namespace {

// Walks two ordered lines at once (rows through NextInRow and Col, or columns through
// NextInCol and Row) and hands each crossing index to exchange(element1, element2, index),
// with the element of each line there or null.
template <ElementLink MatrixElement::*Next, int32_t MatrixElement::*Index, class Exchange>
void ExchangeLines(MatrixElement* line1, MatrixElement* line2, Exchange exchange) {
    while (line1 || line2) {
        MatrixElement* element1 = nullptr;
        MatrixElement* element2 = nullptr;
        int index;
        if (!line1 || (line2 && line2->*Index < line1->*Index)) {
            index = line2->*Index;
            element2 = line2;
            line2 = line2->*Next;
        } else if (!line2 || line1->*Index < line2->*Index) {
            index = line1->*Index;
            element1 = line1;
            line1 = line1->*Next;
        } else {
            index = line1->*Index;
            element1 = line1;
            element2 = line2;
            line1 = line1->*Next;
            line2 = line2->*Next;
        }
        exchange(element1, element2, index);
    }
}

// Moves the elements of rows row1 < row2 to each other's places in their columns (ordered
// lists).
void ExchangeRowLists(MatrixFrame* matrix, int row1, int row2) {
    ExchangeLines<&MatrixElement::NextInRow, &MatrixElement::Col>(
        matrix->FirstInRow[row1], matrix->FirstInRow[row2],
        [&](MatrixElement* element1, MatrixElement* element2, int column) {
            ExchangeColElements(matrix, row1, element1, row2, element2, column);
        });
}

// The same for columns col1 < col2.
void ExchangeColLists(MatrixFrame* matrix, int col1, int col2) {
    ExchangeLines<&MatrixElement::NextInCol, &MatrixElement::Row>(
        matrix->FirstInCol[col1], matrix->FirstInCol[col2],
        [&](MatrixElement* element1, MatrixElement* element2, int row) {
            ExchangeRowElements(matrix, col1, element1, col2, element2, row);
        });
}

}  // namespace

void spcColExchange(MatrixFrame* matrix, int col1, int col2) {
    matrix->StructureEpoch++;
    if (col1 == col2) return;
    if (col1 > col2) std::swap(col1, col2);
    if (matrix->FingerStep) {
        // During an ordering: renumber (both columns are active; their finished parts stay
        // first, and the fingers go with the lists).
        for (MatrixElement* e = matrix->FirstInCol[col1]; e; e = e->NextInCol) e->Col = col2;
        for (MatrixElement* e = matrix->FirstInCol[col2]; e; e = e->NextInCol) e->Col = col1;
        matrix->ListsOutOfOrder = 1;
    } else {
        ExchangeColLists(matrix, col1, col2);
    }
    if (matrix->InternalVectorsAllocated && matrix->MarkowitzCol)
        std::swap(matrix->MarkowitzCol[col1], matrix->MarkowitzCol[col2]);
    if (matrix->FingerStep) std::swap(matrix->ColFinger[col1], matrix->ColFinger[col2]);
    SwapLinks(matrix->FirstInCol[col1], matrix->FirstInCol[col2]);
    std::swap(matrix->IntToExtColMap[col1], matrix->IntToExtColMap[col2]);
    matrix->ExtToIntColMap[matrix->IntToExtColMap[col1]] = col1;
    matrix->ExtToIntColMap[matrix->IntToExtColMap[col2]] = col2;
}

MatrixElement* CreateFillin(MatrixFrame* matrix, int row, int col) {
    ElementLink* pp = ColLinkAbove(matrix, col, row);
    while (*pp && (*pp)->Row < row) pp = &(*pp)->NextInCol;
    MatrixElement* e = spcCreateElement(matrix, row, col, pp, 1);

    matrix->MarkowitzProd[row] = MarkowitzProduct(++matrix->MarkowitzRow[row], matrix->MarkowitzCol[row]);
    if (matrix->MarkowitzRow[row] == 1 && matrix->MarkowitzCol[row] != 0) matrix->Singletons--;
    matrix->MarkowitzProd[col] = MarkowitzProduct(matrix->MarkowitzRow[col], ++matrix->MarkowitzCol[col]);
    if (matrix->MarkowitzRow[col] != 0 && matrix->MarkowitzCol[col] == 1) matrix->Singletons--;
    return e;
}

void RealRowColElimination(MatrixFrame* matrix, MatrixElement* pivot) {
    if (pivot->Real == 0.0) {
        MatrixIsSingular(matrix, pivot->Row);
        return;
    }
    pivot->Real = 1.0 / pivot->Real;
    // The columns of the pivot row are updated four at a time: each column's walk is a chain
    // of dependent loads, and four independent chains keep that many loads in flight. Every
    // element still receives the one update of this step, so the values are those of a
    // column-by-column sweep.
    constexpr int kLanes = 8;
    MatrixElement* upper = pivot->NextInRow;
    while (upper) {
        MatrixElement* u[kLanes];
        MatrixElement* sub[kLanes];
        int lanes = 0;
        for (; upper && lanes < kLanes; upper = upper->NextInRow, lanes++) {
            upper->Real *= pivot->Real;
            u[lanes] = upper;
            sub[lanes] = upper->NextInCol;
        }
        for (MatrixElement* lower = pivot->NextInCol; lower; lower = lower->NextInCol) {
            const int row = lower->Row;
            const Real l = lower->Real;
            for (int k = 0; k < lanes; k++) {
                MatrixElement* s = sub[k];
                while (s && s->Row < row) s = s->NextInCol;
                if (!s || s->Row > row) s = CreateFillin(matrix, row, u[k]->Col);
                s->Real -= u[k]->Real * l;
                sub[k] = s->NextInCol;
            }
        }
    }
}

void ComplexRowColElimination(MatrixFrame* matrix, MatrixElement* pivot) {
    if (std::fabs(pivot->Real) + std::fabs(pivot->Imag) == 0.0) {
        MatrixIsSingular(matrix, pivot->Row);
        return;
    }
    CmplxReciprocal(pivot->Real, pivot->Imag);
    for (MatrixElement* upper = pivot->NextInRow; upper; upper = upper->NextInRow) {
        Real ur = upper->Real * pivot->Real - upper->Imag * pivot->Imag;
        Real ui = upper->Real * pivot->Imag + upper->Imag * pivot->Real;
        upper->Real = ur;
        upper->Imag = ui;
        MatrixElement* sub = upper->NextInCol;
        for (MatrixElement* lower = pivot->NextInCol; lower; lower = lower->NextInCol) {
            int row = lower->Row;
            while (sub && sub->Row < row) sub = sub->NextInCol;
            if (!sub || sub->Row > row) sub = CreateFillin(matrix, row, upper->Col);
            sub->Real -= ur * lower->Real - ui * lower->Imag;
            sub->Imag -= ur * lower->Imag + ui * lower->Real;
            sub = sub->NextInCol;
        }
    }
}

Real FindLargestInCol(MatrixElement* element) {
    Real largest = 0.0;
    for (; element; element = element->NextInCol) largest = std::max(largest, ElementMag(element));
    return largest;
}

Real FindBiggestInColExclude(MatrixFrame* matrix, MatrixElement* element, int step) {
    int row = element->Row;
    // A diagonal during an ordering: the value kept for its column while it holds.
    const int col = element->Col;
    uint8_t* known = row == col && matrix->FingerStep ? matrix->ColBiggestKnown : nullptr;
    if (known && known[col]) return matrix->ColBiggest[col];
    MatrixElement* e = *ColLinkAbove(matrix, element->Col, step);
    while (e && e->Row < step) e = e->NextInCol;
    Real largest = 0.0;
    if (matrix->Complex) {
        for (; e; e = e->NextInCol)
            if (e->Row != row) largest = std::max(largest, ElementMag(e));
    } else {
        // Real mode: the real part alone.
        for (; e; e = e->NextInCol)
            if (e->Row != row) largest = std::max(largest, std::fabs(e->Real));
    }
    if (known) {
        matrix->ColBiggest[col] = largest;
        known[col] = 1;
    }
    return largest;
}

namespace {
int OrderAndFactor(MatrixFrame* matrix, Real* rhs, Real relThreshold, Real absThreshold,
                   int diagPivoting, std::vector<uint8_t>* decided);
}  // namespace

// A full real ordering is a function of the matrix it starts from: the structure, the
// order, the values and the thresholds. When one ends with the order and the structure it
// started from (the pivots of the ordering before chosen again, no new fill-in), the memo
// keeps what it started from and the factor it gave, and an ordering that starts from the
// same matrix again (a linear circuit reordered on every iteration) takes that factor instead
// of repeating the work. Values are compared bit for bit.
//
// Such an ordering also tells how every step's pivot search went, as far as the structure
// decides it: the counts, the products and the singletons of a step follow from the
// structure and the pivots before it. Where no other slot had a product below the pivot's
// (and no singleton search could look elsewhere first), the search took the diagonal of the
// step because it passed the threshold tests against its own column, and would have looked
// further had it failed them. An ordering from the same structure and order with other
// values (a Gmin step) therefore chooses the same pivots again when every such step passes
// those tests with the new values: it is then a factorisation in the present order, column
// by column, with the tests made on each column as it is finished (see FactorInKeptOrder).
// Since those outcomes follow from the structure, a start the memo has not seen (the order
// that the ordering before chose) goes the same way when its structure alone decides every
// step for its diagonal and its elimination makes no fill-in (see KeptFromStructure).
struct sOrderingMemo {
    bool valid = false;  // factor holds the result of an ordering of exactly this state
    // The last full ordering from the recorded start kept its order and structure, and
    // decided[k] says whether its search at step k went by the tests on column k alone.
    bool kept = false;
    std::vector<uint8_t> decided;
    // The start's positions column by column, rows increasing: column c is positions
    // first[c] .. first[c+1]-1, rows[] the row of each position, diag[c] the position of its
    // diagonal (-1 when missing; made with the kept columns). The places of the start are
    // these rows and columns. elements[] holds the element at each position until the memo
    // goes by address (byAddress): from then on the clear list and columnPosition tell them.
    std::vector<MatrixElement*> elements;
    std::vector<int> rows, first, diag;
    std::vector<int> scatter;  // the kept factorisation's scatter of a column's rows
    // The kept start's rows right of the diagonal: row i is at the positions
    // upperPositions[upperFirst[i] .. upperFirst[i+1]) (positions, as in work), in increasing
    // column order, at the columns upperCols.
    std::vector<int> upperFirst, upperCols, upperPositions;
    // The part of each column below its diagonal as stretches of consecutive rows: column j's
    // are runRow[r] .. runRow[r] + runLength[r] - 1 for r in runFirst[j] .. runFirst[j+1]-1,
    // in order. The factorisation in the kept order finds where a stretch's first row lies in
    // the column it updates, and the stretch lands on as many consecutive positions from
    // there: the stretches of a column serve every column that it updates, and most of the
    // updates (where the factor fills in) run in them without an index.
    std::vector<int> runFirst;
    std::vector<uint32_t> runRow, runLength;
    // Where that list stays within bounds, the position that each update lands on instead, in
    // the order of the updates (targets); or, when every column holds at most 32768 elements,
    // the updates by groups of columns. The rows above column k's diagonal fall into groups
    // of neighbouring rows j .. j + g - 1 whose columns share their rows below column
    // j + g - 1 (the rows between are the group's own); groupSizes holds g for each group,
    // column by column, and groupTargets, for each group in turn, the offsets from the start
    // of column k of the rows that the group's columns share, in their order.
    std::vector<int> targets;
    std::vector<uint16_t> groupSizes, groupTargets;
    std::vector<Real> diagImag, reciprocal;  // scratch of the factorisation in the kept order
    uint64_t epoch = 0;  // the matrix's StructureEpoch when its structure was last found the start's
    int keptOrderings = 0;  // orderings made by FactorInKeptOrder
    int size = 0, fillins = 0, diagPivoting = 0;
    Real relThreshold = 0.0;
    Real absPassedLeast = 0.0, absFailedMost = 0.0;  // of the ordering the factor came from
    MatrixElement* nextElement = nullptr;
    MatrixElement* nextFillin = nullptr;
    int elementsLeft = 0, fillinsLeft = 0;
    std::vector<int> rowMap, colMap;  // internal to external, 1 .. size
    // The start's values: in the order of elements, or with byAddress in the order of the
    // matrix's clear list (the elements sorted by address), whose stretches then carry the
    // passes over every element's value through memory in order instead of across the pools.
    // columnPosition[j] is the position in elements of clear-list entry j (made when the memo
    // first holds a factor); the clear list is the memo's elements whenever the structure is
    // the start's (it is made from the column lists, and every change of the element set
    // unmakes it).
    std::vector<Real> before;
    // The SkipVersion of the matrix's skippable runs (spcSkippableRuns) at whose entries
    // before[] holds +0.0, or 0: the comparison and the record may then leave those runs out.
    uint64_t beforeZeroFor = 0;
    bool byAddress = false;
    std::vector<uint32_t> columnPosition;
    // The kept start's values in the order of the positions, which the factorisation in the
    // kept order turns into their factor; while valid, the factor that the memo's start gave
    // (in the order of the positions as well).
    std::vector<Real> work;
    // The elements hold the factor that work holds (made by FactorInKeptOrder, or taken again
    // from the memo since): the solve reads the values from work, column by column, instead
    // of from the elements across the pools. Any other factorisation, and any new start,
    // clears it.
    bool workIsFactor = false;
    // While valid, for the factor in work when the factorisation in the kept order made it:
    // the first step whose pivot fails spSmallPivot's test at smallPivotRel, or 0; -1 when
    // the factor came otherwise.
    int smallPivotStep = -1;
    Real smallPivotRel = 0.0;
};

namespace {

// The kept structure's forward and back substitution on the factor values in work.
void SubstituteFromWork(const sOrderingMemo& m, Real* x) {
    const Real* v = m.work.data();
    const int* rows = m.rows.data();
    const int* first = m.first.data();
    const int* diag = m.diag.data();
    const int size = m.size;
    for (int i = 1; i <= size; i++) {
        Real temp = x[i];
        if (temp != 0.0) {
            const int d = diag[i];
            temp *= v[d];
            x[i] = temp;
#pragma GCC unroll 4
            for (int k = d + 1, end = first[i + 1]; k < end; k++) x[rows[k]] -= temp * v[k];
        }
    }
    const int* at = m.upperPositions.data();
    const int* cols = m.upperCols.data();
    const int* upperFirst = m.upperFirst.data();
    for (int i = size; i >= 1; i--) {
        Real temp = x[i];
        // Four products to a step of the loop (the differences still go one by one, in order).
#pragma GCC unroll 4
        for (int k = upperFirst[i], end = upperFirst[i + 1]; k < end; k++) temp -= v[at[k]] * x[cols[k]];
        x[i] = temp;
    }
}

}  // namespace

namespace {

// The memo's copy of the factor, in the kept columns, is the matrix's factor.
bool KeptFactorInWork(const sOrderingMemo* m, const MatrixFrame* matrix) {
    return m && m->kept && m->epoch == matrix->StructureEpoch && m->size == matrix->Size &&
           m->workIsFactor;
}

}  // namespace

bool spcKeptFactorServes(const MatrixFrame* matrix) {
    return matrix->FactorUnwritten && KeptFactorInWork(matrix->Memo, matrix);
}

bool spcKeptSubstitution(MatrixFrame* matrix) {
    const sOrderingMemo* m = matrix->Memo;
    if (!m || !m->kept || m->epoch != matrix->StructureEpoch || m->size != matrix->Size) return false;
    Real* x = matrix->Intermediate;
    // The elements hold another factor (a refactorisation since): the lists walk them.
    if (!m->workIsFactor) return false;
    SubstituteFromWork(*m, x);
    return true;
}

void spcForgetKeptFactor(MatrixFrame* matrix) {
    spcWriteFactor(matrix);
    matrix->SweptPivotHeld = 0;
    // The factorisation that follows writes its factor into the elements, fill-ins included.
    matrix->FillinRunsZero = 0;
    if (matrix->Memo) matrix->Memo->workIsFactor = false;
}

size_t spcKeptUpdateListBytes = size_t(4) << 20;

bool spcKeptAvx2Available() {
#if CORVENA_KEPT_AVX2
    return ProcessorHasAvx2();
#else
    return false;
#endif
}

bool spcKeptAvx2 = spcKeptAvx2Available();

int spcKeptOrderings(const MatrixFrame* matrix) {
    return matrix->Memo ? matrix->Memo->keptOrderings : 0;
}

int spcOrderingMemoParts(const MatrixFrame* matrix, sMemoryPart* parts, int max) {
    const sOrderingMemo* m = matrix->Memo;
    if (!m) return 0;
    int n = 0;
    auto add = [&](const char* name, const auto& list) {
        if (n < max) parts[n++] = {name, list.capacity() * sizeof(list[0])};
    };
    add("decided", m->decided);
    add("elements", m->elements);
    add("rows", m->rows);
    add("first", m->first);
    add("diag", m->diag);
    add("scatter", m->scatter);
    add("upperFirst", m->upperFirst);
    add("upperCols", m->upperCols);
    add("upperPositions", m->upperPositions);
    add("targets", m->targets);
    add("groupSizes", m->groupSizes);
    add("groupTargets", m->groupTargets);
    add("diagImag", m->diagImag);
    add("reciprocal", m->reciprocal);
    add("runFirst", m->runFirst);
    add("runRow", m->runRow);
    add("runLength", m->runLength);
    add("rowMap", m->rowMap);
    add("colMap", m->colMap);
    add("before", m->before);
    add("columnPosition", m->columnPosition);
    add("work", m->work);
    return n;
}

void spcFreeOrderingMemo(MatrixFrame* matrix) {
    spcWriteFactor(matrix);
    delete matrix->Memo;
    matrix->Memo = nullptr;
}

namespace {

// The bytes that hold a Real's value: the x87 extended format fills 10 of its 16, and the
// padding of two copies of one value need not agree.
constexpr size_t kRealValueBytes = Build::kExtended ? 10 : sizeof(Real);
bool SameBits(const Real& a, const Real& b) { return std::memcmp(&a, &b, kRealValueBytes) == 0; }

// unmoved: the structure and the order have not changed since the memo last found them its
// start's (see StartFromMemo), so the maps need no comparing.
bool SameFrame(const sOrderingMemo& m, const MatrixFrame* matrix, Real rel, int diag, bool unmoved) {
    if (m.size != matrix->Size || m.fillins != matrix->Fillins || m.diagPivoting != diag ||
        !SameBits(m.relThreshold, rel) ||
        m.nextElement != matrix->NextAvailElement || m.nextFillin != matrix->NextAvailFillin ||
        m.elementsLeft != matrix->ElementsRemaining || m.fillinsLeft != matrix->FillinsRemaining)
        return false;
    if (unmoved) return true;
    for (int i = 1; i <= m.size; i++)
        if (m.rowMap[size_t(i)] != matrix->IntToExtRowMap[i] ||
            m.colMap[size_t(i)] != matrix->IntToExtColMap[i])
            return false;
    return true;
}

// How the matrix an ordering starts from compares with the memo's start.
enum class MemoStart {
    kNew,        // another structure or order: the memo now records this start
    kSameStart,  // the recorded structure and order with other values (now recorded)
    kSameMatrix  // the very matrix the memo's factor came from, with the same test outcomes
};

// The matrix's clear list holds the memo's elements (none added or taken away: SameFrame):
// made again when a change of the structure since has unmade it.
void ClearListOfMemo(MatrixFrame* matrix, const sOrderingMemo& m) {
    if (size_t(matrix->ClearCount) != m.rows.size()) CompileClearList(matrix);
}

// Calls f(j, e) for the entries j of the clear list with their elements e, in the order of
// rising addresses, while f returns true; true when it went through the whole list. The
// stretches of neighbouring elements step through memory without reading the list.
// The runs r where skip[r] is set (skip not null) are left out.
template <class F>
inline bool ByAddressWhile(const MatrixFrame* matrix, F&& f, const uint8_t* skip = nullptr) {
    const int* runFirst = matrix->ClearRunFirst;
    const int runs = matrix->ClearRuns;
    if constexpr (kClearStep > 0) {
        for (int r = 0; r < runs; r++) {
            if (skip && skip[r]) continue;
            MatrixElement* e = matrix->ClearRunStart[r];
            for (int j = runFirst[r], end = runFirst[r + 1]; j < end; j++, e++)
                if (!f(j, e)) return false;
        }
    } else {
        for (int r = runs - 1; r >= 0; r--) {
            if (skip && skip[r]) continue;
            MatrixElement* e = spcClearRunLowest(matrix, r);
            for (int j = runFirst[r + 1] - 1, end = runFirst[r]; j >= end; j--, e++)
                if (!f(j, e)) return false;
        }
    }
    return true;
}

// Calls f(j, e) for every entry of the clear list (but those of the runs in skip), as
// ByAddressWhile.
template <class F>
inline void ForEachByAddress(const MatrixFrame* matrix, F&& f, const uint8_t* skip = nullptr) {
    const int* runFirst = matrix->ClearRunFirst;
    const int runs = matrix->ClearRuns;
    if constexpr (kClearStep > 0) {
        for (int r = 0; r < runs; r++) {
            if (skip && skip[r]) continue;
            MatrixElement* e = matrix->ClearRunStart[r];
#pragma GCC unroll 4
            for (int j = runFirst[r], end = runFirst[r + 1]; j < end; j++, e++) f(j, e);
        }
    } else {
        for (int r = runs - 1; r >= 0; r--) {
            if (skip && skip[r]) continue;
            MatrixElement* e = spcClearRunLowest(matrix, r);
#pragma GCC unroll 4
            for (int j = runFirst[r + 1] - 1, end = runFirst[r]; j >= end; j--, e++) f(j, e);
        }
    }
}

// Whether each of the memo's elements sits where its start had it: by its address when the
// memo goes by address (the element of clear-list entry j at position columnPosition[j]),
// else by the element list.
bool AllInPlace(MatrixFrame* matrix, const sOrderingMemo& m) {
    const int* rows = m.rows.data();
    if (m.byAddress) {
        ClearListOfMemo(matrix, m);
        if (size_t(matrix->ClearCount) != m.rows.size()) return false;
        const uint32_t* position = m.columnPosition.data();
        const int* first = m.first.data();
        const int size = m.size;
        return ByAddressWhile(matrix, [&](int j, const MatrixElement* e) {
            const int k = int(position[j]), col = e->Col;
            return col >= 1 && col <= size && first[col] <= k && k < first[col + 1] && rows[k] == e->Row;
        });
    }
    const MatrixElement* const* elements = m.elements.data();
    for (int col = 1; col <= m.size; col++)
        for (int k = m.first[size_t(col)], end = m.first[size_t(col) + 1]; k < end; k++)
            if (elements[k]->Row != rows[k] || elements[k]->Col != col) return false;
    return true;
}

#if CORVENA_KEPT_AVX2
static_assert(kClearStep < 0, "the double build's clear list runs by falling addresses");

// The values of elements e[k] .. e[k + 3] of a clear run, on the lanes in the order of their
// clear-list entries (which fall as the addresses rise): e[k + 3] on the lowest lane.
[[gnu::target("avx2")]] inline __m256d RunValues4(const MatrixElement* e, int k) {
    return _mm256_set_pd(e[k].Real, e[k + 1].Real, e[k + 2].Real, e[k + 3].Real);
}

// Whether each element of the clear list holds the bits of before[] at its entry (the test of
// TakeFactor), four at a time.
[[gnu::target("avx2")]] bool SameAsBeforeAvx2(const MatrixFrame* matrix, const double* before,
                                              const uint8_t* skip) {
    const int* runFirst = matrix->ClearRunFirst;
    // By rising addresses, as ByAddressWhile goes: the first elements that a load changes
    // come as early.
    for (int r = matrix->ClearRuns - 1; r >= 0; r--) {
        if (skip && skip[r]) continue;
        const MatrixElement* e = spcClearRunLowest(matrix, r);
        // e[k] is the entry top - k.
        const int top = runFirst[r + 1] - 1, n = runFirst[r + 1] - runFirst[r];
        int k = 0;
        for (; k + 4 <= n; k += 4) {
            const __m256i d = _mm256_xor_si256(_mm256_castpd_si256(RunValues4(e, k)),
                                               _mm256_castpd_si256(_mm256_loadu_pd(before + top - k - 3)));
            if (!_mm256_testz_si256(d, d)) return false;
        }
        for (; k < n; k++)
            if (!SameBits(e[k].Real, before[top - k])) return false;
    }
    return true;
}

// The loop of RecordStart by address, four elements at a time: the values into before[] (and
// with kScatter into work[] at their positions); true when all are finite.
template <bool kScatter>
[[gnu::target("avx2")]] bool RecordByAddressAvx2(const MatrixFrame* matrix, double* before, double* work,
                                                 const uint32_t* position, const uint8_t* skip) {
    const int* runFirst = matrix->ClearRunFirst;
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(INT64_MAX));
    const __m256d largest = _mm256_set1_pd(std::numeric_limits<double>::max());
    __m256d finite = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    bool finiteLeft = true;
    for (int r = matrix->ClearRuns - 1; r >= 0; r--) {
        if (skip && skip[r]) continue;
        const MatrixElement* e = spcClearRunLowest(matrix, r);
        const int top = runFirst[r + 1] - 1, n = runFirst[r + 1] - runFirst[r];
        int k = 0;
        for (; k + 4 <= n; k += 4) {
            const __m256d value = RunValues4(e, k);
            const int j = top - k - 3;  // the entry on the lowest lane
            _mm256_storeu_pd(before + j, value);
            // Not above the largest finite magnitude: false for an infinity and for a NaN.
            const __m256d below = _mm256_cmp_pd(_mm256_and_pd(value, magnitude), largest, _CMP_LE_OQ);
            finite = _mm256_and_pd(finite, below);
            if constexpr (kScatter) {
                const __m128d lo = _mm256_castpd256_pd128(value), hi = _mm256_extractf128_pd(value, 1);
                _mm_storel_pd(work + position[j], lo);
                _mm_storeh_pd(work + position[j + 1], lo);
                _mm_storel_pd(work + position[j + 2], hi);
                _mm_storeh_pd(work + position[j + 3], hi);
            }
        }
        for (; k < n; k++) {
            const double value = e[k].Real;
            before[top - k] = value;
            finiteLeft &= std::fabs(value) <= std::numeric_limits<double>::max();
            if constexpr (kScatter) work[position[top - k]] = value;
        }
    }
    return finiteLeft && _mm256_movemask_pd(finite) == 0xf;
}
#endif

// The matrix's skippable runs while they hold zero (null otherwise, or when they are not
// made for the present structure).
const uint8_t* ZeroRuns(const MatrixFrame* matrix) {
    return matrix->FillinRunsZero ? spcSkippableRunsMade(matrix) : nullptr;
}

// The memo's factor for the matrix when each element holds its start value in its start
// place: the elements keep those values and the factor stays in work, unwritten
// (FactorUnwritten) until something reads the elements. False (nothing changed) otherwise.
template <bool kCheck>
bool TakeFactor(MatrixFrame* matrix, sOrderingMemo& m) {
    if (kCheck && !AllInPlace(matrix, m)) return false;
    ClearListOfMemo(matrix, m);
    const Real* before = m.before.data();
    // The runs that hold zero, where the start held zero as well, compare equal.
    const uint8_t* skip = ZeroRuns(matrix);
    if (m.beforeZeroFor != matrix->SkipVersion) skip = nullptr;
    if (skip) spcNoteRunsLeftOut(matrix, skip, before);
    auto same = [&](int j, const MatrixElement* e) { return SameBits(e->Real, before[j]); };
#if CORVENA_KEPT_AVX2
    if (spcKeptAvx2 ? !SameAsBeforeAvx2(matrix, before, skip) : !ByAddressWhile(matrix, same, skip))
        return false;
#else
    if (!ByAddressWhile(matrix, same, skip)) return false;
#endif
    matrix->FactorUnwritten = 1;
    matrix->SweptPivotHeld = 0;
    return true;
}

// Notes whether every value it is shown is finite. In the double build it keeps the largest
// bit pattern of their magnitudes (an infinity or a NaN has every exponent bit set, and above
// them only NaNs), an integer maximum in place of a floating-point test on each value.
struct FiniteCheck {
    static constexpr bool kBits = sizeof(Real) == sizeof(uint64_t);
    uint64_t highest = 0;
    bool all = true;
    void See(Real value) {
        if constexpr (kBits) {
            uint64_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            highest = std::max(highest, bits & ~(uint64_t(1) << 63));
        } else {
            all &= std::fabs(value) <= std::numeric_limits<Real>::max();
        }
    }
    bool Finite() const { return kBits ? highest < (uint64_t(0x7ff) << 52) : all; }
};

// Records the start's values in before[] when every element is in its start place (false
// otherwise). With kScatter (a memo kept in the order of addresses) the values go into work[]
// in the order of the columns as well, for the factorisation in the kept order. finite: no
// value recorded is infinite or NaN.
template <bool kCheck, bool kScatter>
bool RecordStart(MatrixFrame* matrix, sOrderingMemo& m, bool& finite) {
    if (kCheck && !AllInPlace(matrix, m)) return false;
    Real* before = m.before.data();
    FiniteCheck check;
    if (m.byAddress) {
        ClearListOfMemo(matrix, m);
        const uint32_t* position = m.columnPosition.data();
        Real* work = m.work.data();
        // The runs that hold zero: their entries of before[] are zeroed once for the set, and
        // their places in work[] with all of it; the record then goes over the other runs.
        const uint8_t* skip = ZeroRuns(matrix);
        if (skip) {
            spcNoteRunsLeftOut(matrix, skip, nullptr);
            if (m.beforeZeroFor != matrix->SkipVersion) {
                for (int r = 0; r < matrix->ClearRuns; r++)
                    if (skip[r])
                        std::fill(before + matrix->ClearRunFirst[r], before + matrix->ClearRunFirst[r + 1], Real(0));
                m.beforeZeroFor = matrix->SkipVersion;
            }
            if constexpr (kScatter) std::memset(static_cast<void*>(work), 0, m.work.size() * sizeof(Real));
        } else {
            m.beforeZeroFor = 0;
        }
#if CORVENA_KEPT_AVX2
        if (spcKeptAvx2) {
            finite = RecordByAddressAvx2<kScatter>(matrix, before, work, position, skip);
            return true;
        }
#endif
        ForEachByAddress(
            matrix,
            [&](int j, const MatrixElement* e) {
                const Real value = e->Real;
                before[j] = value;
                check.See(value);
                if constexpr (kScatter) work[position[j]] = value;
            },
            skip);
    } else {
        m.beforeZeroFor = 0;
        MatrixElement* const* elements = m.elements.data();
#pragma GCC unroll 4
        for (size_t k = 0, n = m.elements.size(); k < n; k++) {
            const Real value = elements[k]->Real;
            before[k] = value;
            check.See(value);
        }
    }
    finite = check.Finite();
    return true;
}

// Records the matrix an ordering starts from and says how it compares with the start
// recorded before. When it is the very matrix the memo's factor came from, that factor is
// in the matrix on return. When the memo's start was kept (m.kept) and this is that start
// with other values, m.work holds the values in the order of the columns on return.
// workWasFactor: the elements held the factor in work before this load. finite: no value of
// the matrix is infinite or NaN (the factor taken came from finite values only).
MemoStart StartFromMemo(MatrixFrame* matrix, Real rel, Real abs, int diag, bool workWasFactor,
                        bool& finite) {
    if (!matrix->Memo) matrix->Memo = new sOrderingMemo;
    sOrderingMemo& m = *matrix->Memo;
    // Every change of the structure or the order moves the epoch on, and the memo notes the
    // epoch whenever it finds or records its start's places: while the two agree, every
    // element is where the start had it.
    const bool unmoved = m.epoch == matrix->StructureEpoch;
    if (m.size > 0 && SameFrame(m, matrix, rel, diag, unmoved)) {
        // The threshold tests of the ordering that gave the factor come out the same with
        // this absolute threshold.
        const bool sameTests = abs < m.absPassedLeast && !(abs < m.absFailedMost);
        if (m.valid && m.byAddress && sameTests &&
            (unmoved ? TakeFactor<false>(matrix, m) : TakeFactor<true>(matrix, m))) {
            m.epoch = matrix->StructureEpoch;
            // The very matrix that the factor in work came from takes it again.
            m.workIsFactor = workWasFactor;
            finite = true;
            return MemoStart::kSameMatrix;
        }
        // The memo's structure and order with other values (or tests): record the values.
        bool sameStructure;
        if (m.kept) {
            m.work.resize(m.rows.size());
            sameStructure = unmoved ? RecordStart<false, true>(matrix, m, finite)
                                    : RecordStart<true, true>(matrix, m, finite);
        } else {
            sameStructure = unmoved ? RecordStart<false, false>(matrix, m, finite)
                                    : RecordStart<true, false>(matrix, m, finite);
        }
        if (sameStructure) {
            m.epoch = matrix->StructureEpoch;
            m.valid = false;
            return MemoStart::kSameStart;
        }
    }
    m.valid = false;
    m.kept = false;
    m.byAddress = false;
    m.epoch = matrix->StructureEpoch;
    m.size = matrix->Size;
    m.fillins = matrix->Fillins;
    m.diagPivoting = diag;
    m.relThreshold = rel;
    m.nextElement = matrix->NextAvailElement;
    m.nextFillin = matrix->NextAvailFillin;
    m.elementsLeft = matrix->ElementsRemaining;
    m.fillinsLeft = matrix->FillinsRemaining;
    m.rowMap.assign(matrix->IntToExtRowMap, matrix->IntToExtRowMap + m.size + 1);
    m.colMap.assign(matrix->IntToExtColMap, matrix->IntToExtColMap + m.size + 1);
    // The lists are sized to the elements (the clear list, while made, counts them), so that
    // none holds room it does not use.
    size_t n = size_t(matrix->ClearCount);
    if (n == 0)
        for (int j = 1; j <= m.size; j++)
            for (const MatrixElement* e = matrix->FirstInCol[j]; e; e = e->NextInCol) n++;
    m.elements.resize(n);
    m.rows.resize(n);
    m.before.resize(n);
    m.beforeZeroFor = 0;
    m.first.assign(size_t(m.size) + 2, 0);
    const Real largest = std::numeric_limits<Real>::max();
    bool allFinite = true;
    size_t k = 0;
    for (int j = 1; j <= m.size; j++) {
        m.first[size_t(j)] = int(k);
        for (MatrixElement* e = matrix->FirstInCol[j]; e; e = e->NextInCol, k++) {
            if (k == n) {
                // More elements than the clear list held (it is unmade by every new one, so
                // this does not happen): the lists grow.
                n = 2 * n + 1;
                m.elements.resize(n);
                m.rows.resize(n);
                m.before.resize(n);
            }
            m.elements[k] = e;
            m.rows[k] = e->Row;
            m.before[k] = e->Real;
            allFinite &= std::fabs(e->Real) <= largest;
        }
    }
    m.first[size_t(m.size) + 1] = int(k);
    m.elements.resize(k);
    m.rows.resize(k);
    m.before.resize(k);
    finite = allFinite;
    return MemoStart::kNew;
}

// to[t] -= mult * from[t] for t < n, each as the one update it stands for (a product, then a
// difference: two at a time in the double build, or four with kWide, which rounds each lane
// alike). The two stretches lie in different columns.
template <bool kWide, class T>
[[gnu::always_inline]] inline void SubtractMultiple(T* to, const T* from, unsigned n, T mult) {
    unsigned t = 0;
    if constexpr (std::is_same_v<T, double>) {
        if constexpr (kWide) {
            const Quad m4 = {mult, mult, mult, mult};
            for (; t + 4 <= n; t += 4) {
                Quad x, f;
                std::memcpy(&x, to + t, sizeof x);
                std::memcpy(&f, from + t, sizeof f);
                x = x - m4 * f;
                std::memcpy(to + t, &x, sizeof x);
            }
        }
        const __m128d m2 = _mm_set1_pd(mult);
        for (; t + 2 <= n; t += 2)
            _mm_storeu_pd(to + t, _mm_sub_pd(_mm_loadu_pd(to + t), _mm_mul_pd(m2, _mm_loadu_pd(from + t))));
    }
    for (; t < n; t++) to[t] -= mult * from[t];
}

// The largest magnitude of the n values that one(t) gives for t in [0, n), a NaN passed over as
// std::max passes it: four at a time on two pairs of lanes in the double build, where pair(t)
// gives the values t and t + 1 (the order of the comparisons does not change a maximum, and a
// NaN in the first operand of the packed maximum leaves the second).
template <class T, class Pair, class One>
[[gnu::always_inline]] inline T LargestOf(size_t n, Pair pair, One one) {
    T largest = 0.0;
    size_t t = 0;
    if constexpr (std::is_same_v<T, double>) {
        if (n >= 4) {
            const __m128d sign = _mm_set1_pd(-0.0);
            __m128d a = _mm_setzero_pd(), b = _mm_setzero_pd();
            for (; t + 4 <= n; t += 4) {
                a = _mm_max_pd(_mm_andnot_pd(sign, pair(t)), a);
                b = _mm_max_pd(_mm_andnot_pd(sign, pair(t + 2)), b);
            }
            a = _mm_max_pd(a, b);
            largest = std::max(_mm_cvtsd_f64(a), _mm_cvtsd_f64(_mm_unpackhi_pd(a, a)));
        }
    }
    for (; t < n; t++) largest = std::max(largest, std::fabs(one(t)));
    return largest;
}

// The largest magnitude of p[0 .. n-1].
template <class T>
[[gnu::always_inline]] inline T LargestMagnitude(const T* p, int n) {
    return LargestOf<T>(
        size_t(n), [p](auto t) { return _mm_loadu_pd(p + t); }, [p](size_t t) { return p[t]; });
}

// The widest column whose positions the grouped update lists hold as two-byte offsets.
constexpr int kGroupedColumnLimit = 0x8000;
// The mark on a group's size (below the limit: a group is a part of one column) whose
// targets are neighbouring rows.
constexpr uint16_t kGroupRun = 0x8000;

// The grouped update lists of a kept start (see sOrderingMemo::groupSizes), when they stay
// within maxListBytes: true when made. Unless the structure is known closed, a start whose
// elimination in its order would land an update on no element is left not kept (false).
// A column j is grouped with column j + 1 when its part below the diagonal is row j + 1 and
// then the rows of column j + 1's part below its diagonal: the columns of a group then share
// the rows below the group's last column, and the rows of the group in a column that they
// update are neighbours there.
bool MakeKeptGroups(sOrderingMemo& m, bool closed, size_t maxListBytes) {
    const int size = m.size;
    const int* rows = m.rows.data();
    const int* first = m.first.data();
    const int* diag = m.diag.data();
    // lastOf[j]: the last column of the group that column j begins, as far as the rows tell.
    std::vector<int> lastOf(size_t(size) + 2, 0);
    for (int j = size; j >= 1; j--) {
        lastOf[size_t(j)] = j;
        if (j == size) continue;
        const int below = first[j + 1] - diag[j] - 1, belowNext = first[j + 2] - diag[j + 1] - 1;
        if (below != belowNext + 1 || rows[diag[j] + 1] != j + 1) continue;
        if (std::equal(rows + diag[j] + 2, rows + first[j + 1], rows + diag[j + 1] + 1))
            lastOf[size_t(j)] = lastOf[size_t(j) + 1];
    }
    // The groups of each column's rows above its diagonal: neighbouring rows of one group.
    auto groupEnd = [&](int i, int d) {
        const int last = lastOf[size_t(rows[i])];
        int e = i;
        while (e + 1 < d && rows[e + 1] == rows[e] + 1 && rows[e + 1] <= last) e++;
        return e;
    };
    size_t groups = 0, targets = 0;
    for (int k = 1; k <= size; k++)
        for (int i = first[k], d = diag[k]; i < d;) {
            const int e = groupEnd(i, d), last = rows[e];
            groups++;
            targets += size_t(first[last + 1] - diag[last] - 1);
            i = e + 1;
        }
    if ((groups + targets) * sizeof(uint16_t) > maxListBytes) return false;
    m.groupSizes.assign(groups, 0);
    m.groupTargets.assign(targets, 0);
    uint16_t* sizes = m.groupSizes.data();
    uint16_t* to = m.groupTargets.data();
    int* at = m.scatter.data();
    for (int k = 1; k <= size; k++) {
        const int begin = first[k], end = first[k + 1];
        for (int i = begin; i < end; i++) at[rows[i]] = i;
        for (int i = begin, d = diag[k]; i < d;) {
            const int e = groupEnd(i, d), last = rows[e];
            uint16_t* const sizeOfGroup = sizes++;
            *sizeOfGroup = uint16_t(e - i + 1);
            const uint16_t* const groupFirst = to;
            for (int t = diag[last] + 1; t < first[last + 1]; t++) {
                const int row = rows[t];
                const int target = at[row];
                if (!closed && (target < begin || target >= end || rows[target] != row)) {
                    m.kept = false;
                    m.groupSizes.clear();
                    m.groupTargets.clear();
                    return false;
                }
                *to++ = uint16_t(target - begin);
            }
            // Targets that are neighbours throughout are marked (kGroupRun): the updates then
            // go along them from the first without the list.
            const std::ptrdiff_t count = to - groupFirst;
            bool run = count >= 2;
            for (std::ptrdiff_t j = 1; run && j < count; j++)
                run = groupFirst[j] == groupFirst[j - 1] + 1;
            if (run) *sizeOfGroup |= kGroupRun;
            i = e + 1;
        }
    }
    return true;
}

// The columns of a kept start as positions in the memo's element list (column by column,
// rows increasing): column k is elements [first[k], first[k+1]), its diagonal at diag[k]
// (-1 when missing), rows[] the row of each position. Made once per kept start. Unless the
// structure is known closed (an ordering kept it), an update that lands on no element (a
// fill-in of the elimination in this order) leaves the start not kept.
void MakeKeptColumns(sOrderingMemo& m, bool closed) {
    const int* rowOf = m.rows.data();
    m.diag.assign(size_t(m.size) + 1, -1);
    for (int col = 1; col <= m.size; col++)
        for (int k = m.first[size_t(col)], end = m.first[size_t(col) + 1]; k < end; k++)
            if (rowOf[k] == col) m.diag[size_t(col)] = k;
    m.scatter.assign(size_t(m.size) + 1, 0);
    // The rows right of the diagonal, by counting: taking the columns in order leaves each
    // row's elements in increasing column order.
    m.upperFirst.assign(size_t(m.size) + 2, 0);
    for (int col = 1; col <= m.size; col++)
        for (int k = m.first[size_t(col)], end = m.first[size_t(col) + 1]; k < end; k++)
            if (rowOf[k] < col) m.upperFirst[size_t(rowOf[k]) + 1]++;
    for (size_t r = 1; r < m.upperFirst.size(); r++) m.upperFirst[r] += m.upperFirst[r - 1];
    m.upperCols.resize(size_t(m.upperFirst.back()));
    m.upperPositions.resize(m.upperCols.size());
    {
        std::vector<int> next(m.upperFirst.begin(), m.upperFirst.end() - 1);
        for (int col = 1; col <= m.size; col++)
            for (int k = m.first[size_t(col)], end = m.first[size_t(col) + 1]; k < end; k++) {
                if (rowOf[k] >= col) continue;
                const int at = next[size_t(rowOf[k])]++;
                m.upperCols[size_t(at)] = col;
                m.upperPositions[size_t(at)] = k;
            }
    }
    // Every step's pivot was its diagonal.
    for (int i = 1; i <= m.size; i++)
        if (m.diag[size_t(i)] < 0) m.kept = false;
    m.targets.clear();
    m.groupSizes.clear();
    m.groupTargets.clear();
    m.runFirst.clear();
    m.runRow.clear();
    m.runLength.clear();
    if (!m.kept) return;
    // The updates' targets, found once by the scatter that the factorisation would make, when
    // their list stays within spcKeptUpdateListBytes: by groups of columns when every column
    // is narrow enough for two-byte offsets, else as positions (four bytes an update). A
    // larger factorisation goes by the stretches of rows of each column instead, which take
    // a few bytes per element of the factor.
    const size_t maxListBytes = spcKeptUpdateListBytes;
    size_t updates = 0;
    for (int k = 1; k <= m.size; k++)
        for (int i = m.first[size_t(k)]; i < m.diag[size_t(k)]; i++) {
            const size_t j = size_t(m.rows[size_t(i)]);
            updates += size_t(m.first[j + 1] - m.diag[j] - 1);
        }
    bool narrow = true;
    for (int k = 1; k <= m.size; k++)
        if (m.first[size_t(k) + 1] - m.first[size_t(k)] > kGroupedColumnLimit) narrow = false;
    if (narrow && MakeKeptGroups(m, closed, maxListBytes)) return;
    if (!m.kept) return;
    const bool listTargets = !narrow && updates * sizeof(int) <= maxListBytes;
    if (listTargets) m.targets.reserve(updates);
    int* at = m.scatter.data();
    // Unless an ordering kept it, the pass checks that the start is closed under the
    // elimination in its order: every update of column k by a column j lands on a row that
    // column k holds.
    if (listTargets || !closed) {
        for (int k = 1; k <= m.size; k++) {
            const int begin = m.first[size_t(k)], end = m.first[size_t(k) + 1];
            for (int i = begin; i < end; i++) at[m.rows[size_t(i)]] = i;
            for (int i = begin; i < m.diag[size_t(k)]; i++) {
                const size_t j = size_t(m.rows[size_t(i)]);
                for (int t = m.diag[j] + 1; t < m.first[j + 1]; t++) {
                    const int row = m.rows[size_t(t)];
                    const int target = at[row];
                    if (!closed && (target < begin || target >= end || m.rows[size_t(target)] != row)) {
                        m.kept = false;
                        m.targets.clear();
                        return;
                    }
                    if (listTargets) m.targets.push_back(target);
                }
            }
        }
    }
    if (!m.targets.empty()) return;
    // The stretches of consecutive rows below each diagonal, counted and then written, so that
    // the lists are made at their size.
    m.runFirst.assign(size_t(m.size) + 2, 0);
    for (int pass = 0; pass < 2; pass++) {
        size_t runs = 0;
        for (int j = 1; j <= m.size; j++) {
            m.runFirst[size_t(j)] = int(runs);
            int last = -1;
            for (int t = m.diag[size_t(j)] + 1, end = m.first[size_t(j) + 1]; t < end; t++) {
                const int row = m.rows[size_t(t)];
                if (row != last + 1) {
                    if (pass == 1) m.runRow[runs] = uint32_t(row);
                    runs++;
                }
                if (pass == 1) m.runLength[runs - 1]++;
                last = row;
            }
        }
        m.runFirst[size_t(m.size) + 1] = int(runs);
        if (pass == 0) {
            m.runRow.assign(runs, 0);
            m.runLength.assign(runs, 0);
        }
    }
}

// The searches of a full ordering from the present start (just recorded, its lists in order)
// that would choose every diagonal in turn, as far as the structure decides them: m.decided
// as OrderAndFactor would note it. The counts, the products and the singletons follow that
// ordering's bookkeeping step by step without values, for an elimination without fill-ins
// (which MakeKeptColumns confirms). False at the first step that the structure leaves to the
// values or that lacks its diagonal: the ordering of such a start is made in full.
bool DecideFromStructure(MatrixFrame* matrix, sOrderingMemo& m) {
    const int size = m.size;
    std::vector<int> rowCount(size_t(size) + 2, -1), colCount(size_t(size) + 2, -1);
    std::vector<int64_t> products(size_t(size) + 2, 0);
    for (int col = 1; col <= size; col++) {
        const int begin = m.first[size_t(col)], end = m.first[size_t(col) + 1];
        for (int k = begin; k < end; k++) rowCount[size_t(m.rows[size_t(k)])]++;
        colCount[size_t(col)] += end - begin;
    }
    int singletons = 0;
    sCounts counts{rowCount.data(), colCount.data(), products.data(), singletons};
    for (int i = 1; i <= size; i++) {
        counts.prod[i] = MarkowitzProduct(counts.row[i], counts.col[i]);
        if (counts.prod[i] == 0) singletons++;
    }
    m.decided.assign(size_t(size) + 1, 0);
    for (int step = 1; step <= size; step++) {
        if (!matrix->Diag[step] ||
            !DecidedByOwnColumn(counts.prod, size, step, m.diagPivoting, singletons, counts.prod[step]))
            return false;
        m.decided[size_t(step)] = 1;
        // A decided step with singletons is the singleton search's first choice, which uses
        // one of them up.
        if (singletons) singletons--;
        for (MatrixElement* e = matrix->FirstInCol[step]; e; e = e->NextInCol)
            if (e->Row > step) counts.RowLeft(e->Row);
        for (MatrixElement* e = matrix->FirstInRow[step]; e; e = e->NextInRow)
            if (e->Col > step) counts.ColumnLeft(e->Col);
    }
    return true;
}

// Takes the memo's values into the order of the matrix's clear list (made from the present
// column lists when a change has unmade it), with columnPosition from that order to the
// columns. False, and nothing changed, when the list does not hold the memo's elements.
bool OrderByAddress(MatrixFrame* matrix, sOrderingMemo& m) {
    const size_t n = m.elements.size();
    if (n != m.rows.size()) return false;
    ClearListOfMemo(matrix, m);
    if (size_t(matrix->ClearCount) != n) return false;
    // The clear list's order: falling addresses in the double build, rising in the extended.
    // Each element's entry follows from the stretch that holds it (the stretches by rising
    // address, found by halving) and its place there, without sorting the elements.
    constexpr uint32_t kNone = UINT32_MAX;
    std::vector<uint32_t> position(n, kNone);
    const MatrixElement* const* elements = m.elements.data();
    const int runs = matrix->ClearRuns;
    const int* runFirst = matrix->ClearRunFirst;
    std::vector<const char*> lowest(static_cast<size_t>(runs));
    std::vector<int> runAt(static_cast<size_t>(runs));
    for (int a = 0; a < runs; a++) {
        const int r = kClearStep > 0 ? a : runs - 1 - a;
        runAt[size_t(a)] = r;
        lowest[size_t(a)] = reinterpret_cast<const char*>(spcClearRunLowest(matrix, r));
    }
    for (size_t k = 0; k < n; k++) {
        const char* e = reinterpret_cast<const char*>(elements[k]);
        const auto above = std::upper_bound(lowest.begin(), lowest.end(), e);
        if (above == lowest.begin()) return false;
        const size_t a = size_t(above - lowest.begin()) - 1;
        const int r = runAt[a];
        const size_t bytes = size_t(e - lowest[a]), length = size_t(runFirst[r + 1] - runFirst[r]);
        if (bytes % sizeof(MatrixElement) != 0 || bytes / sizeof(MatrixElement) >= length) return false;
        const int off = int(bytes / sizeof(MatrixElement));
        const size_t j = size_t(kClearStep > 0 ? runFirst[r] + off : runFirst[r + 1] - 1 - off);
        if (position[j] != kNone) return false;
        position[j] = uint32_t(k);
    }
    if (!ByAddressWhile(matrix, [&](int j, const MatrixElement* e) {
            return e == elements[position[size_t(j)]];
        }))
        return false;
    // From now on the clear list tells the elements.
    std::vector<MatrixElement*>().swap(m.elements);
    std::vector<Real> before(n);
    for (size_t j = 0; j < n; j++) before[j] = m.before[position[j]];
    m.before.swap(before);
    m.beforeZeroFor = 0;
    m.columnPosition.swap(position);
    m.byAddress = true;
    return true;
}

// A new start that a full ordering would keep, as far as its structure tells: the memo takes
// it as kept (as FinishMemo does after such an ordering) with its values in m.work, for
// FactorInKeptOrder to make that ordering or to find that it chooses otherwise.
bool KeptFromStructure(MatrixFrame* matrix, sOrderingMemo& m) {
    if (!DecideFromStructure(matrix, m)) return false;
    m.work = m.before;  // in the order of the columns until OrderByAddress
    m.smallPivotStep = -1;
    if (!OrderByAddress(matrix, m)) return false;
    m.kept = true;
    MakeKeptColumns(m, false);
    return m.kept;
}

// The memo without a start (and without the lists that held one); the count of its orderings
// stays.
void ForgetStart(sOrderingMemo& m) {
    const int keptOrderings = m.keptOrderings;
    m = sOrderingMemo{};
    m.keptOrderings = keptOrderings;
}

// After an ordering from the recorded start: keeps its factor when the order and the
// structure are still those of the start.
void FinishMemo(MatrixFrame* matrix) {
    sOrderingMemo& m = *matrix->Memo;
    m.valid = m.kept = false;
    // An ordering that moved nothing (its pivots the diagonals, no fill-in) left the epoch.
    const bool unmoved = m.epoch == matrix->StructureEpoch;
    // An ordering that moved the order or the structure leaves a start that the next ordering
    // does not begin from (it begins from what this one made): its lists go.
    if (matrix->Error != 0 || !SameFrame(m, matrix, m.relThreshold, m.diagPivoting, unmoved) ||
        (!unmoved && !AllInPlace(matrix, m)) || (!m.byAddress && !OrderByAddress(matrix, m))) {
        ForgetStart(m);
        return;
    }
    // Every element is where the start had it: the passes over the values may go by address
    // from now on.
    ClearListOfMemo(matrix, m);
    m.smallPivotStep = -1;
    m.work.resize(m.rows.size());
    Real* factor = m.work.data();
    const uint32_t* position = m.columnPosition.data();
    ForEachByAddress(matrix, [&](int j, const MatrixElement* e) { factor[position[j]] = e->Real; });
    m.absPassedLeast = matrix->AbsPassedLeast;
    m.absFailedMost = matrix->AbsFailedMost;
    m.valid = true;
    m.kept = m.decided.size() == size_t(m.size) + 1;
    m.epoch = matrix->StructureEpoch;
    if (m.kept) MakeKeptColumns(m, true);
}

// The updates of K columns on n rows of the column that they update: row t takes, in turn
// for q = 0 .. K - 1, x -= mult[q] * from[q][t], where x is column[to[t]] (with `to`) or
// column[t] (without). In the double build two rows go side by side on the two lanes of an
// SSE2 register, or with kWide (the AVX2 form) four on the lanes of a 256-bit one, each lane
// the scalar sequence of its row (a product, then a difference, column after column, never
// fused): the rows are distinct, so their updates do not meet; the rows left over go two
// and then one at a time.
template <int K, bool kGather, bool kWide, class T>
[[gnu::always_inline]] inline void ColumnsOnRows(T* __restrict column, const uint16_t* __restrict to, int n,
                                                 const T* mult, const T* __restrict const* from) {
    int t = 0;
    if constexpr (std::is_same_v<T, double>) {
        if constexpr (kWide) {
            for (; t + 4 <= n; t += 4) {
                Quad x;
                if constexpr (kGather)
                    x = Quad{column[to[t]], column[to[t + 1]], column[to[t + 2]], column[to[t + 3]]};
                else
                    std::memcpy(&x, column + t, sizeof x);
#pragma GCC unroll 8
                for (int q = 0; q < K; q++) {
                    // The multiplier on every lane (the compiler keeps it out of the loop).
                    const Quad m = {mult[q], mult[q], mult[q], mult[q]};
                    Quad f;
                    std::memcpy(&f, from[q] + t, sizeof f);
                    x = x - m * f;
                }
                if constexpr (kGather) {
                    column[to[t]] = x[0];
                    column[to[t + 1]] = x[1];
                    column[to[t + 2]] = x[2];
                    column[to[t + 3]] = x[3];
                } else {
                    std::memcpy(column + t, &x, sizeof x);
                }
            }
        }
        for (; t + 2 <= n; t += 2) {
            __m128d x;
            double* a;
            double* b;
            if constexpr (kGather) {
                a = column + to[t];
                b = column + to[t + 1];
                x = _mm_loadh_pd(_mm_load_sd(a), b);
            } else {
                x = _mm_loadu_pd(column + t);
            }
#pragma GCC unroll 8
            for (int q = 0; q < K; q++)
                x = _mm_sub_pd(x, _mm_mul_pd(_mm_set1_pd(mult[q]), _mm_loadu_pd(from[q] + t)));
            if constexpr (kGather) {
                _mm_store_sd(a, x);
                _mm_storeh_pd(b, x);
            } else {
                _mm_storeu_pd(column + t, x);
            }
        }
    }
    for (; t < n; t++) {
        T& y = kGather ? column[to[t]] : column[t];
        T x = y;
#pragma GCC unroll 8
        for (int q = 0; q < K; q++) x -= mult[q] * from[q][t];
        y = x;
    }
}

// One pass of K columns of a group over its targets: columns j + q .. j + q + K - 1 of the group
// of g columns j .. (see GroupUpdates), column j + q + c's part past the group from
// v[diag[q + c] + (g - q - c)].
template <int K, bool kGather, bool kWide>
[[gnu::always_inline]] inline void GroupPass(Real* __restrict column, const uint16_t* __restrict to, int n,
                                             const Real* mult, const Real* v, const int* diag, int g, int q) {
    const Real* from[K];
#pragma GCC unroll 8
    for (int c = 0; c < K; c++) from[c] = v + diag[q + c] + (g - q - c);
    ColumnsOnRows<K, kGather, kWide>(column, to, n, mult + q, from);
}

// The updates of a group of g columns j .. j + g - 1 on the n rows below the group that they
// share: column[to[t]] -= mult[q] * (row t of that part of column j + q), for q = 0 .. g - 1 in
// turn on each target, as the one update each stands for. Column j + q's part starts at
// v[diag[q] + g - q], past its rows of the group. Eight columns go in one pass over the
// targets (the target is read and written once for them), and the seven or fewer left in one
// more, the updates of each target in the order of the columns.
template <bool kGather, bool kWide>
[[gnu::always_inline]] inline void GroupUpdates(Real* __restrict column, const uint16_t* __restrict to, int n,
                                                const Real* mult, const Real* v, const int* diag, int g) {
    int q = 0;
    for (; q + 8 <= g; q += 8) GroupPass<8, kGather, kWide>(column, to, n, mult, v, diag, g, q);
    switch (g - q) {
        case 7: GroupPass<7, kGather, kWide>(column, to, n, mult, v, diag, g, q); break;
        case 6: GroupPass<6, kGather, kWide>(column, to, n, mult, v, diag, g, q); break;
        case 5: GroupPass<5, kGather, kWide>(column, to, n, mult, v, diag, g, q); break;
        case 4: GroupPass<4, kGather, kWide>(column, to, n, mult, v, diag, g, q); break;
        case 3: GroupPass<3, kGather, kWide>(column, to, n, mult, v, diag, g, q); break;
        case 2: GroupPass<2, kGather, kWide>(column, to, n, mult, v, diag, g, q); break;
        case 1: GroupPass<1, kGather, kWide>(column, to, n, mult, v, diag, g, q); break;
        default: break;
    }
}

// The ordering of a start that a full ordering kept before (m.kept), made as a factorisation
// in the present order on the values that StartFromMemo put in m.work. Column k is finished
// (its updates by the earlier columns, in the order of their steps, as the elimination of
// step k would leave it) before its diagonal is tested: a step whose search went by its own
// column must find the diagonal above the absolute threshold and above the relative
// threshold times the largest other element of the column. The values are those of the
// ordering, operation for operation. False when a step is not decided that way or its
// diagonal fails: the caller then orders in full (the matrix is untouched). kWide: the AVX2
// form's kernels (see ColumnsOnRows).
template <bool kWide>
[[gnu::always_inline]] inline bool KeptOrderFactorisation(MatrixFrame* matrix, sOrderingMemo& m) {
    matrix->AbsPassedLeast = std::numeric_limits<Real>::infinity();
    matrix->AbsFailedMost = -std::numeric_limits<Real>::infinity();
    // The start's values in the order of the columns (put there by StartFromMemo).
    Real* v = m.work.data();
    const int* rows = m.rows.data();
    const int* first = m.first.data();
    const int* diag = m.diag.data();
    const int* target = m.targets.empty() ? nullptr : m.targets.data();
    const uint16_t* groupSize = m.groupSizes.empty() ? nullptr : m.groupSizes.data();
    const uint16_t* groupTarget = m.groupTargets.data();
    const int* runFirst = m.runFirst.data();
    const uint32_t* runRow = m.runRow.data();
    const uint32_t* runLength = m.runLength.data();
    int* at = m.scatter.data();
    const Real rel = matrix->RelThreshold;
    // The magnitudes of the diagonals' imaginary parts, which the pivot tests add (zero unless
    // a complex load left them): gathered first, one load for each across the pools, instead
    // of one at each step.
    m.diagImag.resize(size_t(m.size) + 1);
    m.reciprocal.resize(size_t(m.size) + 1);
    Real* diagImag = m.diagImag.data();
    // The reciprocal pivots of the finished columns, side by side, as a group's columns use
    // them.
    Real* reciprocal = m.reciprocal.data();
    for (int step = 1; step <= m.size; step++) {
        const MatrixElement* e = matrix->Diag[step];
        diagImag[step] = e ? std::fabs(e->Imag) : Real(0.0);
    }
    m.smallPivotStep = -1;
    // The first step that spSmallPivot's test would find fallen, from the same values.
    int fallen = 0;
    for (int step = 1; step <= m.size; step++) {
        const int begin = first[step], end = first[step + 1], d = diag[step];
        if (!m.decided[size_t(step)] || d < 0) return false;
        if (groupSize) {
            Real* const column = v + begin;
            for (int i = begin; i < d;) {
                const bool run = *groupSize & kGroupRun;
                const int g = *groupSize++ & ~kGroupRun;
                const int j = rows[i], last = j + g - 1;
                // The next group's first column, which the loop reaches next: its part below the
                // diagonal lies in another stretch of the columns.
                if (i + g < d) __builtin_prefetch(v + diag[rows[i + g]]);
                if (g == 1) {
                    // A column alone (most groups): its multiplier, then its part below its
                    // diagonal onto the targets.
                    const int dj = diag[j];
                    const Real mult = v[i] * reciprocal[j];
                    v[i] = mult;
                    const int n = first[j + 1] - dj - 1;
                    const Real* from = v + dj + 1;
                    if (run)
                        ColumnsOnRows<1, false, kWide>(column + groupTarget[0], nullptr, n, &mult, &from);
                    else
                        ColumnsOnRows<1, true, kWide>(column, groupTarget, n, &mult, &from);
                    groupTarget += n;
                    i++;
                    continue;
                }
                // The group's own rows, in order: each multiplier once the columns before it
                // have updated its row, then its updates of the group's later rows. Four
                // columns at a time: their own rows first, then the later rows in one pass.
                Real* const x = v + i;
                int qb = 0;
                for (; qb + 4 <= g; qb += 4) {
                    Real own[4];
#pragma GCC unroll 4
                    for (int c = 0; c < 4; c++) {
                        Real xq = x[qb + c];
#pragma GCC unroll 4
                        for (int c2 = 0; c2 < c; c2++) xq -= own[c2] * v[diag[j + qb + c2] + (c - c2)];
                        own[c] = xq * reciprocal[j + qb + c];
                        x[qb + c] = own[c];
                    }
                    const Real* from[4] = {v + diag[j + qb] + 4, v + diag[j + qb + 1] + 3,
                                           v + diag[j + qb + 2] + 2, v + diag[j + qb + 3] + 1};
                    ColumnsOnRows<4, false, kWide>(x + qb + 4, nullptr, g - qb - 4, own, from);
                }
                for (int q = qb; q < g; q++) {
                    const int dq = diag[j + q];
                    const Real mult = x[q] * reciprocal[j + q];
                    x[q] = mult;
                    for (int r = q + 1; r < g; r++) x[r] -= mult * v[dq + (r - q)];
                }
                // The shared rows, from each column of the group in turn: column j + q's
                // part below its diagonal holds the group's rows after j + q first.
                const int n = first[last + 1] - diag[last] - 1;
                if (run)
                    GroupUpdates<false, kWide>(column + groupTarget[0], nullptr, n, v + i, v, diag + j, g);
                else
                    GroupUpdates<true, kWide>(column, groupTarget, n, v + i, v, diag + j, g);
                groupTarget += n;
                i += g;
            }
        } else if (target) {
            for (int i = begin; i < d; i++) {
                const int j = rows[i];
                const Real mult = (v[i] *= v[diag[j]]);
                for (int t = diag[j] + 1, stop = first[j + 1]; t < stop; t++) v[*target++] -= mult * v[t];
            }
        } else {
            // The start is closed: every update of column k lands on a row that it holds, and
            // a stretch of consecutive rows of column j on as many consecutive positions of
            // column k, from the position of the stretch's first row.
            for (int p = begin; p < end; p++) at[rows[p]] = p;
            for (int i = begin; i < d; i++) {
                const int j = rows[i];
                const Real mult = (v[i] *= v[diag[j]]);
                const Real* lower = v + diag[j] + 1;
                for (int r = runFirst[j], stop = runFirst[j + 1]; r < stop; r++) {
                    const unsigned length = runLength[r];
                    Real* const to = v + at[runRow[r]];
                    if (length == 1)
                        to[0] -= mult * lower[0];
                    else
                        SubtractMultiple<kWide>(to, lower, length, mult);
                    lower += length;
                }
            }
        }
        if (v[d] == 0.0) return false;
        const Real largest = LargestMagnitude(v + d + 1, end - d - 1);
        // The element at the diagonal's position is the step's diagonal (all in place).
        const Real mag = std::fabs(v[d]) + diagImag[step];
        if (!AboveAbs(matrix, mag) || !(mag > rel * largest)) return false;
        v[d] = 1.0 / v[d];
        reciprocal[step] = v[d];
        if (fallen == 0 && largest != 0.0 && !(rel * largest * std::fabs(v[d]) < 1.0)) fallen = step;
    }
    m.smallPivotStep = fallen;
    m.smallPivotRel = rel;
    // The memo keeps the factor in work; the elements take it when something reads them.
    matrix->FactorUnwritten = 1;
    matrix->SweptPivotHeld = 0;
    m.absPassedLeast = matrix->AbsPassedLeast;
    m.absFailedMost = matrix->AbsFailedMost;
    m.valid = true;
    m.workIsFactor = true;
    m.keptOrderings++;
    return true;
}

[[gnu::noinline]] bool FactorInKeptOrderBaseline(MatrixFrame* matrix, sOrderingMemo& m) {
    return KeptOrderFactorisation<false>(matrix, m);
}

#if CORVENA_KEPT_AVX2
[[gnu::noinline, gnu::target("avx2")]] bool FactorInKeptOrderAvx2(MatrixFrame* matrix, sOrderingMemo& m) {
    return KeptOrderFactorisation<true>(matrix, m);
}
#endif

bool FactorInKeptOrder(MatrixFrame* matrix, sOrderingMemo& m) {
#if CORVENA_KEPT_AVX2
    if (spcKeptAvx2) return FactorInKeptOrderAvx2(matrix, m);
#endif
    return FactorInKeptOrderBaseline(matrix, m);
}

}  // namespace

void spcWriteUnwrittenFactor(MatrixFrame* matrix) {
    matrix->FactorUnwritten = 0;
    matrix->FillinRunsZero = 0;
    sOrderingMemo* m = matrix->Memo;
    if (!m || !m->byAddress) return;
    ClearListOfMemo(matrix, *m);
    const Real* v = m->work.data();
    const uint32_t* position = m->columnPosition.data();
    ForEachByAddress(matrix, [&](int j, MatrixElement* e) { e->Real = v[position[j]]; });
}

namespace {

// The clear list, while it is made, holds every element (a new one unmakes it), in stretches
// of neighbouring elements: a sweep along it tells that all are finite without following the
// column lists through the pools. Only a matrix where it finds one is walked by columns, for
// the first such element in column order.
bool AllFiniteByClearList(const MatrixFrame* matrix) {
    if (matrix->ClearCount == 0) return false;
    const bool complex = matrix->Complex;
    const Real largest = std::numeric_limits<Real>::max();
    bool finite = true;
    for (int r = 0; r < matrix->ClearRuns; r++) {
        const MatrixElement* e = spcClearRunLowest(matrix, r);
        const MatrixElement* const end = e + (matrix->ClearRunFirst[r + 1] - matrix->ClearRunFirst[r]);
        if (complex) {
            for (; e < end; e++) finite &= (std::fabs(e->Real) <= largest) & (std::fabs(e->Imag) <= largest);
        } else {
            for (; e < end; e++) finite &= std::fabs(e->Real) <= largest;
        }
    }
    return finite;
}

// An element that is not finite (a load that overflowed) neither passes nor fails the
// threshold tests as a number does: an infinite one is taken as the largest of the
// submatrix, a NaN is passed over, and every elimination with them spreads NaN, so that the
// search falls through to pivots of any place and creates fill-ins that stay with the
// structure. Such a matrix is singular at the element's place before anything is done.
// The first element in column order that is not finite; null when all are.
const MatrixElement* FirstNonFinite(const MatrixFrame* matrix) {
    if (AllFiniteByClearList(matrix)) return nullptr;
    for (int col = 1; col <= matrix->Size; col++)
        for (const MatrixElement* e = matrix->FirstInCol[col]; e; e = e->NextInCol)
            if (!std::isfinite(e->Real) || (matrix->Complex && !std::isfinite(e->Imag))) return e;
    return nullptr;
}

bool NonFiniteElement(MatrixFrame* matrix) {
    const MatrixElement* e = FirstNonFinite(matrix);
    if (!e) return false;
    matrix->SingularRow = matrix->IntToExtRowMap[e->Row];
    matrix->SingularCol = matrix->IntToExtColMap[e->Col];
    matrix->Error = 8;
    return true;
}

}  // namespace

bool spAllFinite(const MatrixFrame* matrix) { return !FirstNonFinite(matrix); }

size_t spTakeElements(const MatrixFrame* matrix, spEntry* out, size_t capacity, const Real** where,
                      bool nonzero) {
    const int size = matrix->Size;
    if (matrix->ClearCount == 0 || !matrix->RowsLinked) {
        // No clear list to read in address order: the column lists, as they are ordered.
        size_t n = 0;
        for (int col = 1; col <= size; col++) {
            const int c = matrix->IntToExtColMap[col];
            for (const MatrixElement* e = matrix->FirstInCol[col]; e; e = e->NextInCol) {
                if (nonzero && e->Real == 0.0) continue;
                if (n < capacity) {
                    out[n] = {matrix->IntToExtRowMap[e->Row], c, e->Real};
                    if (where) where[n] = &e->Real;
                }
                n++;
            }
        }
        return n;
    }
    // The clear list holds the same elements in address order, which reads the pools in
    // stretches instead of chasing the links from element to element (a resistor grid's
    // factored matrix spreads five times as many fill-ins among its elements). Two stable
    // counting sorts, by row and then by column, give the order of the column lists.
    auto eachElement = [matrix, nonzero](auto&& f) {
        for (int r = 0; r < matrix->ClearRuns; r++) {
            const MatrixElement* e = spcClearRunLowest(matrix, r);
            const MatrixElement* const end = e + (matrix->ClearRunFirst[r + 1] - matrix->ClearRunFirst[r]);
            for (; e < end; e++)
                if (e->Row > 0 && !(nonzero && e->Real == 0.0)) f(e);
        }
    };
    std::vector<int> byRow(size_t(size) + 2, 0), byCol(size_t(size) + 2, 0);
    eachElement([&](const MatrixElement* e) {
        byRow[size_t(e->Row) + 1]++;
        byCol[size_t(e->Col) + 1]++;
    });
    for (int i = 1; i <= size; i++) {
        byRow[size_t(i) + 1] += byRow[size_t(i)];
        byCol[size_t(i) + 1] += byCol[size_t(i)];
    }
    const size_t n = size_t(byCol[size_t(size) + 1]);
    if (n > capacity) return n;
    struct sTaken {
        int row, col;
        Real value;
        const Real* place;
    };
    std::vector<sTaken> rowOrder(n);
    eachElement([&](const MatrixElement* e) {
        rowOrder[size_t(byRow[size_t(e->Row)]++)] = {e->Row, e->Col, e->Real, &e->Real};
    });
    for (const sTaken& t : rowOrder) {
        const size_t k = size_t(byCol[size_t(t.col)]++);
        out[k] = {matrix->IntToExtRowMap[t.row], matrix->IntToExtColMap[t.col], t.value};
        if (where) where[k] = t.place;
    }
    return n;
}

int spOrderAndFactor(MatrixFrame* matrix, Real* rhs, Real relThreshold, Real absThreshold,
                     int diagPivoting) {
    matrix->Error = 0;
    if (relThreshold <= 0.0 || relThreshold > 1.0) relThreshold = matrix->RelThreshold;
    matrix->RelThreshold = relThreshold;
    if (absThreshold < 0.0) absThreshold = matrix->AbsThreshold;
    matrix->AbsThreshold = absThreshold;
    const bool workWasFactor = matrix->Memo && matrix->Memo->workIsFactor;
    // The memo's factorisations leave the elements as they are: what the fill-in runs hold
    // stays known unless the ordering runs in the elements.
    spcWriteFactor(matrix);
    const int fillinRunsZero = matrix->FillinRunsZero;
    spcForgetKeptFactor(matrix);
    matrix->FillinRunsZero = fillinRunsZero;
    // The elements asked for while building are known by now; an ordering moves them.
    spcReleaseBuildTable(matrix);

    // A full real ordering of a linked matrix without a right-hand side goes by the memo,
    // whose pass over the values tells as well whether they are all finite.
    const bool memo = matrix->NeedsOrdering && !matrix->Complex && !rhs && matrix->RowsLinked &&
                      matrix->InternalVectorsAllocated && matrix->Size > 0;
    if (!memo && NonFiniteElement(matrix)) return 8;
    if (memo) {
        bool finite = true;
        const MemoStart start =
            StartFromMemo(matrix, relThreshold, absThreshold, diagPivoting, workWasFactor, finite);
        // The memo holds no factor of these values; the walk finds the first bad one.
        if (!finite && NonFiniteElement(matrix)) return 8;
        sOrderingMemo& m = *matrix->Memo;
        if (start == MemoStart::kSameMatrix) {
            matrix->NeedsOrdering = 0;
            matrix->Partitioned = 0;
            return 0;
        }
        // The recorded start kept before, or a new start that the structure says an ordering
        // would keep.
        if ((start == MemoStart::kSameStart && m.kept) ||
            (start == MemoStart::kNew && KeptFromStructure(matrix, m))) {
            if (FactorInKeptOrder(matrix, m)) {
                matrix->NeedsOrdering = 0;
                matrix->Partitioned = 0;
                return 0;
            }
        }
    }
    matrix->FillinRunsZero = 0;
    const int error = OrderAndFactor(matrix, rhs, relThreshold, absThreshold, diagPivoting,
                                     memo ? &matrix->Memo->decided : nullptr);
    if (memo) FinishMemo(matrix);
    // The fill-ins are made: the arena's pages past its last element go back.
    spcArenaGiveBackTail(matrix);
    return error;
}

namespace {

int OrderAndFactor(MatrixFrame* matrix, Real* rhs, Real relThreshold, Real absThreshold,
                   int diagPivoting, std::vector<uint8_t>* decided) {
    if (decided) decided->clear();
    matrix->AbsPassedLeast = std::numeric_limits<Real>::infinity();
    matrix->AbsFailedMost = -std::numeric_limits<Real>::infinity();

    int size = matrix->Size;
    int step = 1;
    bool reorder = true;
    if (!matrix->NeedsOrdering) {
        // Try the present order; reorder from the first step whose pivot fails.
        reorder = false;
        // Fill-ins made on the way update the counts, so the count arrays must exist.
        if (!matrix->InternalVectorsAllocated) spcCreateInternalVectors(matrix);
        for (step = 1; step <= size; step++) {
            MatrixElement* pivot = matrix->Diag[step];
            if (pivot) {
                Real largest = FindLargestInCol(pivot->NextInCol);
                if (ElementMag(pivot) > relThreshold * largest) {
                    if (matrix->Complex)
                        ComplexRowColElimination(matrix, pivot);
                    else
                        RealRowColElimination(matrix, pivot);
                    if (matrix->Error > 6) return matrix->Error;
                    continue;
                }
            }
            reorder = true;
            break;
        }
    } else {
        if (!matrix->RowsLinked) spcLinkRows(matrix);
        if (!matrix->InternalVectorsAllocated) spcCreateInternalVectors(matrix);
    }

    if (reorder) {
        CountMarkowitz(matrix, rhs, step);
        MarkowitzProducts(matrix, step);
        StartFingers(matrix, step);
        sEliminationScratch scratch;
        // While every pivot so far is the diagonal of its step (the order kept), note for
        // each step whether its search went by the tests on its own column (the memo).
        bool kept = decided != nullptr;
        if (kept) decided->assign(size_t(size) + 1, 0);
        for (; step <= size; step++) {
            const int singletons = matrix->Singletons;
            const int64_t product = matrix->MarkowitzProd[step];
            MatrixElement* pivot = SearchForPivot(matrix, step, diagPivoting);
            if (kept && pivot && pivot == matrix->Diag[step])
                (*decided)[size_t(step)] =
                    DecidedByOwnColumn(matrix->MarkowitzProd, size, step, diagPivoting, singletons, product);
            else
                kept = false;
            if (!pivot) {
                StopFingers(matrix);
                MatrixIsSingular(matrix, step);
                return 8;
            }
            ExchangeRowsAndCols(matrix, pivot, step);
            OrderingElimination(matrix, pivot, step, scratch);
            if (matrix->Error > 6) {
                StopFingers(matrix);
                return matrix->Error;
            }
        }
        StopFingers(matrix);
        if (!kept && decided) decided->clear();
    }
    matrix->NeedsOrdering = 0;
    matrix->Partitioned = 0;
    return matrix->Error;
}

}  // namespace

namespace {

// The first step whose pivot is not above the relative threshold times the largest eliminated
// value below it in its column, or 0: the test that the ordering makes of each pivot it
// chooses, made again on a factor of the kept order. The diagonal holds the reciprocal pivots.
template <bool Complex>
int SmallPivotStep(const MatrixFrame* matrix, ptrdiff_t offset) {
    auto values = [offset](const MatrixElement* e) {
        return reinterpret_cast<const MatrixElement*>(reinterpret_cast<const char*>(e) + offset);
    };
    const Real rel = matrix->RelThreshold;
    for (int step = 1; step < matrix->Size; step++) {
        const MatrixElement* diag = matrix->Diag[step];
        Real largest = 0.0;
        for (const MatrixElement* e = diag->NextInCol; e; e = e->NextInCol)
            largest = std::max(largest, Complex ? ElementMag(values(e)) : std::fabs(values(e)->Real));
        if (largest == 0.0) continue;
        if constexpr (Complex) {
            Real re = values(diag)->Real, im = values(diag)->Imag;
            CmplxReciprocal(re, im);
            if (!(std::fabs(re) + std::fabs(im) > rel * largest)) return step;
        } else {
            // |pivot| > rel largest, with the pivot's reciprocal.
            if (!(rel * largest * std::fabs(values(diag)->Real) < 1.0)) return step;
        }
    }
    return 0;
}

}  // namespace

int spcSmallComplexPivot(const MatrixFrame* matrix, ptrdiff_t offset) {
    return SmallPivotStep<true>(matrix, offset);
}

// The steps with values below their pivots, grouped by how many values there are: for each
// step of group c (1 to kGroups) its pivot and its c values, one after another; the
// steps with more, each with its pivot and the end of its values in `values`.
struct sPivotCheck {
    static constexpr int kGroups = 4;
    uint64_t epoch = 0;
    std::vector<const Real*> group[kGroups];
    struct sLong {
        const Real* pivot;
        size_t end;
    };
    std::vector<sLong> longer;
    std::vector<const Real*> values;
};

void spcFreePivotCheck(MatrixFrame* matrix) {
    delete matrix->PivotCheck;
    matrix->PivotCheck = nullptr;
}

namespace {

sPivotCheck* PivotCheckOf(MatrixFrame* matrix) {
    sPivotCheck* c = matrix->PivotCheck;
    if (c && c->epoch == matrix->StructureEpoch) return c;
    if (!c) c = matrix->PivotCheck = new sPivotCheck;
    for (auto& g : c->group) g.clear();
    c->longer.clear();
    c->values.clear();
    for (int step = 1; step < matrix->Size; step++) {
        const MatrixElement* diag = matrix->Diag[step];
        if (!diag) continue;
        size_t count = 0;
        for (const MatrixElement* e = diag->NextInCol; e; e = e->NextInCol) count++;
        if (count == 0) continue;
        if (count <= size_t(sPivotCheck::kGroups)) {
            std::vector<const Real*>& g = c->group[count - 1];
            g.push_back(&diag->Real);
            for (const MatrixElement* e = diag->NextInCol; e; e = e->NextInCol)
                g.push_back(&e->Real);
        } else {
            for (const MatrixElement* e = diag->NextInCol; e; e = e->NextInCol)
                c->values.push_back(&e->Real);
            c->longer.push_back({&diag->Real, c->values.size()});
        }
    }
    c->epoch = matrix->StructureEpoch;
    return c;
}

// Whether every step of group C may pass the test of SmallPivotStep, two steps at a time: the
// largest of a step's values (or a NaN, of which the exact test takes none) times the
// threshold and the reciprocal pivot below 1. A step that fails the exact test fails this one:
// the packed maximum is no less than each value that is a number, or is a NaN, and a rounded
// product of larger operands is no smaller.
template <int C, class T>
bool GroupMayPass(const std::vector<const T*>& g, T rel) {
    // The extended build walks the steps.
    if constexpr (!std::is_same_v<T, double>) {
        return false;
    } else {
        const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
        const __m128d r = _mm_set1_pd(rel), one = _mm_set1_pd(1.0);
        const size_t stride = C + 1, steps = g.size() / stride;
        const double* const* p = g.data();
        __m128d fail = _mm_setzero_pd();
        auto pair = [](const double* a, const double* b) {
            return _mm_loadh_pd(_mm_load_sd(a), b);
        };
        size_t s = 0;
        for (; s + 2 <= steps; s += 2, p += 2 * stride) {
            __m128d largest = _mm_and_pd(pair(p[1], p[stride + 1]), magnitude);
            for (int j = 2; j <= C; j++)
                largest = _mm_max_pd(largest, _mm_and_pd(pair(p[j], p[stride + j]), magnitude));
            const __m128d pivot = _mm_and_pd(pair(p[0], p[stride]), magnitude);
            fail = _mm_or_pd(fail, _mm_cmpnlt_pd(_mm_mul_pd(_mm_mul_pd(r, largest), pivot), one));
        }
        if (s < steps) {
            double largest = std::fabs(*p[1]);
            for (int j = 2; j <= C; j++) largest = std::max(largest, std::fabs(*p[j]));
            if (!(rel * largest * std::fabs(*p[0]) < 1.0)) return false;
        }
        return _mm_movemask_pd(fail) == 0;
    }
}

// The largest magnitude of the n values at p[0 .. n-1]: LargestMagnitude on values that lie
// apart.
template <class T>
T LargestListed(const T* const* p, size_t n) {
    return LargestOf<T>(
        n, [p](auto t) { return _mm_loadh_pd(_mm_load_sd(p[t]), p[t + 1]); },
        [p](size_t t) { return *p[t]; });
}

// The largest matrix whose pivots are tested by the walk alone.
constexpr int kWalkedPivotSteps = 16;

template <int... C>
bool GroupsMayPass(const sPivotCheck& c, Real rel, std::integer_sequence<int, C...>) {
    return (GroupMayPass<C + 1>(c.group[C], rel) && ...);
}

}  // namespace

namespace {

// SmallPivotStep on the memo's copy of the factor while the elements have not taken it (an
// ordering's factor): column by column, the reciprocal pivot at its diagonal's position and
// the values below it at the positions after it, in one stretch. The factor is not written
// into the elements for the test, so a clear after it still leaves the fill-ins' zeros in
// place. -1 when the copy is not the factor.
int KeptSmallPivotStep(const MatrixFrame* matrix) {
    const sOrderingMemo* m = matrix->Memo;
    if (!spcKeptFactorServes(matrix)) return -1;
    const Real rel = matrix->RelThreshold;
    // The factorisation in the kept order tested its factor as it made it.
    if (m->valid && m->smallPivotStep >= 0 && m->smallPivotRel == rel) return m->smallPivotStep;
    const Real* v = m->work.data();
    const int* first = m->first.data();
    const int* diag = m->diag.data();
    for (int step = 1; step < matrix->Size; step++) {
        const int d = diag[step];
        if (d < 0) return -1;
        const Real largest = LargestMagnitude(v + d + 1, first[step + 1] - d - 1);
        if (largest == 0.0) continue;
        if (!(rel * largest * std::fabs(v[d]) < 1.0)) return step;
    }
    return 0;
}

}  // namespace

int spSmallPivot(MatrixFrame* matrix) {
    if (matrix->Complex || matrix->Error != 0 || matrix->Size == 0) return 0;
    // The refactorisation that carried the forward sweep tested its pivots as it went; where
    // one failed, the walk finds the first that does.
    if (matrix->SweptPivotHeld && matrix->SweptPivotRel == matrix->RelThreshold &&
        matrix->SweptSmallPivot == 0)
        return 0;
    if (const int step = KeptSmallPivotStep(matrix); step >= 0) return step;
    spcWriteFactor(matrix);
    // A small matrix is walked step by step at once: the lists and their passes would cost it
    // more than the walk does.
    if (matrix->Size <= kWalkedPivotSteps) return SmallPivotStep<false>(matrix, 0);
    if constexpr (std::is_same_v<Real, double>) {
        // A converged iteration tests its factor, which almost always passes: the steps are
        // tested all together, on lists made once for each structure and order, and only a
        // factor that may fail is walked step by step for the first that does.
        const sPivotCheck& c = *PivotCheckOf(matrix);
        const Real rel = matrix->RelThreshold;
        bool pass = GroupsMayPass(c, rel, std::make_integer_sequence<int, sPivotCheck::kGroups>());
        size_t j = 0;
        for (size_t n = 0; pass && n < c.longer.size(); n++) {
            const size_t end = c.longer[n].end;
            const Real largest = LargestListed(c.values.data() + j, end - j);
            j = end;
            pass = rel * largest * std::fabs(*c.longer[n].pivot) < 1.0;
        }
        if (pass) return 0;
    }
    return SmallPivotStep<false>(matrix, 0);
}

namespace {

// A complex refactorisation keeps the pivots of the ordering; one that has fallen to the
// relative threshold of its column (a difference of nearly equal values, of rounding size)
// gives a solution of rounding noise. Such a pivot fails the refactorisation as a zero one
// does, so that the caller reorders.
int RefusedSmallPivot(MatrixFrame* matrix, ptrdiff_t offset) {
    if (matrix->Error != 0) return matrix->Error;
    if (const int step = spcSmallComplexPivot(matrix, offset)) {
        MatrixIsSingular(matrix, step);
        return 8;
    }
    return 0;
}

}  // namespace

int spFactor(MatrixFrame* matrix) {
    if (matrix->NeedsOrdering) return spOrderAndFactor(matrix, nullptr, 0.0, 0.0, 1);
    spcForgetKeptFactor(matrix);
    matrix->Error = 0;
    if (matrix->Size == 0) return 0;
    if ((CompileMatrix1 || CompileMatrix2) && !matrix->Partitioned) spPartition(matrix);

    MatrixElement* first = matrix->Diag[1];
    if (matrix->Complex) {
        if (!first || (first->Real == 0.0 && first->Imag == 0.0)) {
            MatrixIsSingular(matrix, 1);
            return 8;
        }
        CmplxReciprocal(first->Real, first->Imag);
        if (!spcComplexFactorRecorded(matrix)) ComplexFactorColumns(matrix);
        return RefusedSmallPivot(matrix, 0);
    } else {
        if (!first || first->Real == 0.0) {
            MatrixIsSingular(matrix, 1);
            return 8;
        }
        first->Real = 1.0 / first->Real;
        if (!spcFactorRecorded(matrix)) RealFactorColumns(matrix);
    }
    return matrix->Error;
}

int spFactorSolveComplex(MatrixFrame* matrix, Real* re, Real* im) {
    spcForgetKeptFactor(matrix);
    MatrixElement* first = matrix->Diag[1];
    if (matrix->NeedsOrdering || !matrix->Complex || matrix->Size == 0 || !first ||
        (first->Real == 0.0 && first->Imag == 0.0) || !matrix->InternalVectorsAllocated ||
        !matrix->Intermediate || !re || !im) {
        const int error = spFactor(matrix);
        if (error == 0) SolveComplexMatrix(matrix, re, im);
        return error;
    }
    matrix->Error = 0;
    if ((CompileMatrix1 || CompileMatrix2) && !matrix->Partitioned) spPartition(matrix);
    CmplxReciprocal(first->Real, first->Imag);
    const int done = spcComplexFactorSolveRecorded(matrix, re, im);
    if (done == 0) ComplexFactorColumns(matrix);
    if (RefusedSmallPivot(matrix, 0) != 0) return matrix->Error;
    if (done < 2) SolveComplexMatrix(matrix, re, im);
    return matrix->Error;
}

bool spFactorSolveComplexPairReady(MatrixFrame* matrix) {
    // spFactorSolveComplex's conditions for its recorded pass, bar the values of Diag[1].
    return !matrix->NeedsOrdering && matrix->Complex && matrix->Size > 0 && matrix->Diag[1] &&
           matrix->InternalVectorsAllocated && matrix->Intermediate &&
           spcComplexPairReady(matrix);
}

bool spKeepComplexValues(MatrixFrame* matrix) {
    spcWriteFactor(matrix);
    return spcKeepComplexValues(matrix);
}

int spFactorSolveComplexPair(MatrixFrame* matrix, Real* re0, Real* im0, Real* re1, Real* im1,
                             int* failed) {
    *failed = -1;
    spcForgetKeptFactor(matrix);
    if (!re0 || !im0 || !re1 || !im1 || !spFactorSolveComplexPairReady(matrix)) return -1;
    matrix->Error = 0;
    const int done = spcComplexFactorSolvePair(matrix, re0, im0, re1, im1);
    if (done == 2) return -1;
    if (done >= 0) *failed = done;
    return matrix->Error;
}

int spFactorSolve(MatrixFrame* matrix, Real* rhs, bool testPivots) {
    spcWriteFactor(matrix);
    MatrixElement* first = matrix->Size > 0 ? matrix->Diag[1] : nullptr;
    if (matrix->NeedsOrdering || matrix->Complex || !first || first->Real == 0.0 ||
        !matrix->InternalVectorsAllocated || !matrix->Intermediate || !rhs ||
        !spcFactorSolveReady(matrix)) {
        const int error = spFactor(matrix);
        if (error == 0) spSolve(matrix, rhs);
        return error;
    }
    matrix->Error = 0;
    spcForgetKeptFactor(matrix);
    first->Real = 1.0 / first->Real;
    spcFactorSolveRecorded(matrix, rhs, testPivots);
    return matrix->Error;
}

}  // namespace SPICE_NS
