// Preordering for modified nodal analysis: a voltage source or inductor branch leaves a zero
// on the diagonal of its current equation, with a symmetric pair of +-1 entries linking it to
// a node. Swapping the two columns of such a pair puts the unit entries on the diagonal, so the
// ordering can take diagonal pivots throughout. A node whose own diagonal holds only a
// conductance at or below the absolute pivot threshold (the parallel conductance of an
// inductor with Rpar=1e30, a resistor of 1e30 Ohm) is treated as having none: no ordering
// could pivot on that diagonal, and one would otherwise eliminate around it with many times
// the fill-ins; it takes a twin only where it has a single one. A diagonal that holds exactly
// zero at this load (a capacitance, a charge) is kept: its value comes with the mode that
// loads it.
#include "spice/precision.h"
#include "spice/sparse/spdefs.h"

#include <cmath>
#include <utility>

namespace SPICE_NS {

int CountTwins(MatrixFrame* matrix, int col, MatrixElement** ppTwin1, MatrixElement** ppTwin2) {
    int twins = 0;
    for (MatrixElement* pTwin1 = matrix->FirstInCol[col]; pTwin1; pTwin1 = pTwin1->NextInCol) {
        if (std::fabs(pTwin1->Real) != 1.0) continue;
        int row = pTwin1->Row;
        MatrixElement* pTwin2 = matrix->FirstInCol[row];
        while (pTwin2 && pTwin2->Row != col) pTwin2 = pTwin2->NextInCol;
        if (pTwin2 && std::fabs(pTwin2->Real) == 1.0) {
            if (++twins >= 2) return twins;
            // The Col fields carry the two column numbers to SwapCols (rows are not linked).
            (*ppTwin1 = pTwin1)->Col = col;
            (*ppTwin2 = pTwin2)->Col = row;
        }
    }
    return twins;
}

void SwapCols(MatrixFrame* matrix, MatrixElement* pTwin1, MatrixElement* pTwin2) {
    matrix->StructureEpoch++;
    int col1 = pTwin1->Col;
    int col2 = pTwin2->Col;
    SwapLinks(matrix->FirstInCol[col1], matrix->FirstInCol[col2]);
    std::swap(matrix->IntToExtColMap[col1], matrix->IntToExtColMap[col2]);
    matrix->ExtToIntColMap[matrix->IntToExtColMap[col2]] = col2;
    matrix->ExtToIntColMap[matrix->IntToExtColMap[col1]] = col1;
    matrix->Diag[col1] = pTwin2;
    matrix->Diag[col2] = pTwin1;
}

namespace {

// Whether column j should take a unit twin: it has no diagonal, or its diagonal holds a
// nonzero value that fails the absolute pivot threshold.
bool WantsTwin(const MatrixFrame* matrix, int j) {
    const MatrixElement* d = matrix->Diag[j];
    if (!d) return true;
    const Real mag = std::fabs(d->Real);
    return mag != 0.0 && mag <= matrix->AbsThreshold;
}

}  // namespace

void spMNA_Preorder(MatrixFrame* matrix) {
    if (matrix->RowsLinked) return;
    spcWriteFactor(matrix);
    int size = matrix->Size;
    int startAt = 1;
    bool anotherPassNeeded;
    do {
        anotherPassNeeded = false;
        bool swapped = false;
        MatrixElement* pTwin1 = nullptr;
        MatrixElement* pTwin2 = nullptr;
        for (int j = startAt; j <= size; j++) {
            if (!WantsTwin(matrix, j)) continue;
            int twins = CountTwins(matrix, j, &pTwin1, &pTwin2);
            if (twins == 1) {
                SwapCols(matrix, pTwin1, pTwin2);
                swapped = true;
            } else if (twins > 1 && !anotherPassNeeded) {
                anotherPassNeeded = true;
                startAt = j;
            }
        }
        // Only ambiguous columns are left: break the tie with the first twin of the first one
        // that has no diagonal at all. A tiny diagonal takes its twin only where the twin is
        // the only one: picking one of several for it is no structural need, and on a loop of
        // inductors closed by a tiny resistance the ordering that follows loses digits (the
        // currents 1e-4 off) where pivoting among the tiny diagonal's entries keeps them.
        if (anotherPassNeeded && !swapped) {
            for (int j = startAt; j <= size && !swapped; j++) {
                if (matrix->Diag[j]) continue;
                if (CountTwins(matrix, j, &pTwin1, &pTwin2) >= 1) {
                    SwapCols(matrix, pTwin1, pTwin2);
                    swapped = true;
                }
            }
            // Nothing could be swapped: another pass would find the same and never end.
            if (!swapped) anotherPassNeeded = false;
        }
    } while (anotherPassNeeded);
}

}  // namespace SPICE_NS
