// Forward and back substitution with the factors, in place. Right-hand sides are read through
// the row map and solutions written through the column map (the transposed solve the other way
// round); entry 0 (ground) of a vector is neither read nor written.
#include "spice/precision.h"
#include "spice/sparse/spdefs.h"
#include "spice/shared/log/spiceerror.h"

namespace SPICE_NS {

namespace {

// An empty matrix counts as nothing to solve and returns false without an error, while absent
// factor arrays or a null vector raise an internal error. Callers with one vector pass it twice.
bool ReadyToSolve(MatrixFrame* matrix, const Real* a, const Real* b) {
    if (matrix->Size == 0) return false;
    if (!matrix->InternalVectorsAllocated || !matrix->Intermediate || !a || !b) {
        SpiceInternalError(kErrNotFactored);
        return false;
    }
    return true;
}

}  // namespace

// Works wholly in internal order: the caller has put the right-hand side into Intermediate by row,
// and finds the solution there by column. The lower factor holds reciprocal pivots, the upper has
// an implied unit diagonal. For rows (2 1) and (4 5) the elements hold 0.5, 0.5 / 4, 1/3; the
// right-hand side (4, 14) goes forward to (2, 2) and back to (1, 2).
void RealSubstitution(MatrixFrame* matrix) {
    if (spcKeptSubstitution(matrix)) return;
    spcWriteFactor(matrix);
    Real* x = matrix->Intermediate;
    int size = matrix->Size;
    for (int i = 1; i <= size; i++) {
        Real temp = x[i];
        // A zero here would only subtract zeros further down, so the whole column is skipped; this
        // pays off when the right-hand side is mostly zero.
        if (temp != 0.0) {
            MatrixElement* pivot = matrix->Diag[i];
            temp *= pivot->Real;
            x[i] = temp;
            // Column lists run by increasing Row, so starting after the diagonal touches only
            // entries that the forward sweep has yet to reach.
            for (MatrixElement* e = pivot->NextInCol; e; e = e->NextInCol)
                x[e->Row] -= temp * e->Real;
        }
    }
    // Each x[e->Col] lies right of the diagonal and is already final, which is why this loop must
    // run downwards. No scaling is needed with the unit diagonal.
    for (int i = size; i >= 1; i--) {
        Real temp = x[i];
        for (MatrixElement* e = matrix->Diag[i]->NextInRow; e; e = e->NextInRow)
            temp -= e->Real * x[e->Col];
        x[i] = temp;
    }
}

void spSolve(MatrixFrame* matrix, Real* rhs) {
    if (!ReadyToSolve(matrix, rhs, rhs)) return;
    if ((CompileMatrix1 || CompileMatrix2) && !matrix->Partitioned) spPartition(matrix);
    // On true, rhs already holds the solution; otherwise the element lists are walked below.
    if (spcSolveRecorded(matrix, rhs)) return;
    Real* x = matrix->Intermediate;
    int size = matrix->Size;
    // The row and column maps may differ, so the permutation goes through scratch space instead of
    // overwriting rhs entries still to be read.
    for (int i = size; i >= 1; i--) x[i] = rhs[matrix->IntToExtRowMap[i]];
    RealSubstitution(matrix);
    for (int i = size; i >= 1; i--) rhs[matrix->IntToExtColMap[i]] = x[i];
}

void SolveComplexMatrix(MatrixFrame* matrix, Real* re, Real* im) {
    if (!ReadyToSolve(matrix, re, im)) return;
    spcWriteFactor(matrix);
    if (spcComplexSolveRecorded(matrix, re, im)) return;
    // With Size 3 the pairs take x[2] to x[7], which just fits the 2 x (Size + 1) values.
    Real* x = matrix->Intermediate;  // pairs: x[2i] real, x[2i+1] imaginary
    int size = matrix->Size;
    for (int i = size; i >= 1; i--) {
        int ext = matrix->IntToExtRowMap[i];
        x[2 * i] = re[ext];
        x[2 * i + 1] = im[ext];
    }
    ComplexSubstitution(matrix);
    for (int i = size; i >= 1; i--) {
        int ext = matrix->IntToExtColMap[i];
        re[ext] = x[2 * i];
        im[ext] = x[2 * i + 1];
    }
}

void ComplexSubstitution(MatrixFrame* matrix) {
    spcWriteFactor(matrix);
    Real* x = matrix->Intermediate;
    int size = matrix->Size;
    for (int i = 1; i <= size; i++) {
        Real tr = x[2 * i];
        Real ti = x[2 * i + 1];
        if (tr == 0.0 && ti == 0.0) continue;
        MatrixElement* pivot = matrix->Diag[i];
        // Complex product with the reciprocal pivot; both parts of the old value are needed twice,
        // hence the copies. For 1+2i times 3+4i, r = 3-8 = -5 and m = 4+6 = 10.
        Real r = tr * pivot->Real - ti * pivot->Imag;
        Real m = tr * pivot->Imag + ti * pivot->Real;
        x[2 * i] = r;
        x[2 * i + 1] = m;
        for (MatrixElement* e = pivot->NextInCol; e; e = e->NextInCol) {
            x[2 * e->Row] -= r * e->Real - m * e->Imag;
            x[2 * e->Row + 1] -= r * e->Imag + m * e->Real;
        }
    }
    for (int i = size; i >= 1; i--) {
        Real tr = x[2 * i];
        Real ti = x[2 * i + 1];
        for (MatrixElement* e = matrix->Diag[i]->NextInRow; e; e = e->NextInRow) {
            Real vr = x[2 * e->Col];
            Real vi = x[2 * e->Col + 1];
            tr -= e->Real * vr - e->Imag * vi;
            ti -= e->Real * vi + e->Imag * vr;
        }
        x[2 * i] = tr;
        x[2 * i + 1] = ti;
    }
}

// Since A = LU, the transpose is U transposed times L transposed, so the unit-diagonal factor is
// solved first and the two maps trade places. It is the plain transpose: imaginary parts keep
// their sign.
void SolveComplexTransposedMatrix(MatrixFrame* matrix, Real* re, Real* im) {
    if (!ReadyToSolve(matrix, re, im)) return;
    spcWriteFactor(matrix);
    Real* x = matrix->Intermediate;
    int size = matrix->Size;
    for (int i = size; i >= 1; i--) {
        int ext = matrix->IntToExtColMap[i];
        x[2 * i] = re[ext];
        x[2 * i + 1] = im[ext];
    }
    // Forward with U transposed (unit diagonal).
    for (int i = 1; i <= size; i++) {
        Real tr = x[2 * i];
        Real ti = x[2 * i + 1];
        if (tr == 0.0 && ti == 0.0) continue;
        // Row i of U serves as column i of its transpose, so the same row lists drive a forward
        // sweep.
        for (MatrixElement* e = matrix->Diag[i]->NextInRow; e; e = e->NextInRow) {
            x[2 * e->Col] -= tr * e->Real - ti * e->Imag;
            x[2 * e->Col + 1] -= tr * e->Imag + ti * e->Real;
        }
    }
    // Back with L transposed; the diagonal holds the reciprocal pivots.
    for (int i = size; i >= 1; i--) {
        MatrixElement* pivot = matrix->Diag[i];
        Real tr = x[2 * i];
        Real ti = x[2 * i + 1];
        for (MatrixElement* e = pivot->NextInCol; e; e = e->NextInCol) {
            Real vr = x[2 * e->Row];
            Real vi = x[2 * e->Row + 1];
            tr -= e->Real * vr - e->Imag * vi;
            ti -= e->Real * vi + e->Imag * vr;
        }
        // The pivot scales the finished sum here, whereas ComplexSubstitution scales before it
        // updates the entries below.
        x[2 * i] = tr * pivot->Real - ti * pivot->Imag;
        x[2 * i + 1] = tr * pivot->Imag + ti * pivot->Real;
    }
    for (int i = size; i >= 1; i--) {
        int ext = matrix->IntToExtRowMap[i];
        re[ext] = x[2 * i];
        im[ext] = x[2 * i + 1];
    }
}

}  // namespace SPICE_NS
