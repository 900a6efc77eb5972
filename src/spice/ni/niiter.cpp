// Newton-Raphson iteration at one operating or time point, the node convergence test, the
// matrix and solution vectors it works on, and the adjoint solve of the noise analysis.
#include "spice/precision.h"

#include "spice/ni/nidefs.h"

#include "spice/ckt/cktalloc.h"
#include "spice/ckt/cktextern.h"
#include "spice/ckt/tskdefs.h"
#include "spice/sparse/spmatrix.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace SPICE_NS {

int NIiterationNumber = 0;
int Nfillins = 0;

namespace {

constexpr int kErrPreorderFailed = Build::ErrorNumber(148, 143);
constexpr int kErrNoInitMode = Build::ErrorNumber(149, 144);

const char* const kFloatingHint =
    "\nThis circuit has floating nodes.\nTry menu command View=>SPICE Error Log.";

inline void AddIterations(sCKTcircuit* ckt, int k) {
    if (ckt->CKTstat) ckt->CKTstat->STATnumIter += k;
}

inline void SetInitMode(sCKTcircuit* ckt, long bit) {
    ckt->CKTmode = (ckt->CKTmode & ~long(INITF)) | bit;
}

// Reports a failed reordering factorisation at load k. Returns the error to hand back when
// the run goes on (DoNotQuitOnSingularMatrix, or no run to end).
int ReportSingular(sCKTcircuit* ckt, int error, int k) {
    int row = 0, col = 0;
    spWhereSingular(ckt->CKTmatrix, &row, &col);
    if (row == col)
        SpiceLog2("Singular matrix:  Check node %s\n   Iteration No. %d\n", CKTnodName(ckt, row),
                  k);
    else
        SpiceLog2("Singular matrix:  Check nodes %s and %s\n   Iteration No. %d\n",
                  CKTnodName(ckt, row), CKTnodName(ckt, col), k);
    SpiceLog2(nullptr);
    AddIterations(ckt, k);
    SendMessage(TheChartWindow, kMsgStatusBar, 0, 0);
    if (DoNotQuitOnSingularMatrix) {
        SingularMatrix = 1;
        return error;
    }
    const char* hint = ckt->CKTfloatingNodes ? kFloatingHint : "";
    if (row == col)
        SpiceError("Singular matrix:  check node %s\n   Iteration No. %d\n%s",
                   CKTnodName(ckt, row), k, hint);
    else
        SpiceError("Singular matrix:  check nodes %s and %s\n   Iteration No. %d\n%s",
                   CKTnodName(ckt, row), CKTnodName(ckt, col), k, hint);
    return error;
}

// Writes the present iterate to the debugop plot as the point k (the plot takes its values
// from CKTrhsOld, which is put back afterwards).
void DumpIterate(sCKTcircuit* ckt, int k) {
    const int size = CKTextEqCount(ckt);
    std::vector<Real> saved(ckt->CKTrhsOld, ckt->CKTrhsOld + size + 1);
    for (int i = 0; i <= size; i++) ckt->CKTrhsOld[i] = ckt->CKTrhs[i];
    CKTdump(ckt, Real(k), DebugDotOpPlot);
    for (int i = 0; i <= size; i++) ckt->CKTrhsOld[i] = saved[size_t(i)];
}

}  // namespace

int NIiter(sCKTcircuit* ckt, int maxIter) {
    if (ckt->CKTniState & NIUNINITIALIZED) NIreinit(ckt);
    MatrixFrame* matrix = ckt->CKTmatrix;
    int k = 0;
    int ipass = 0;

    for (;;) {
        k++;
        ckt->CKTnoncon = 0;
        ckt->CKTgainFact = ScaleGainWithSource ? ckt->CKTsrcFact : Real(1.0);

        CKTload(ckt);

        if (AlwaysReorder) matrix->NeedsOrdering = 1;
        NIiterationNumber = k - 1;
        Nfillins = matrix->Fillins;

        if (!(ckt->CKTniState & NIDIDPREORDER)) {
            spMNA_Preorder(matrix);
            if (matrix->Error) {
                AddIterations(ckt, k);
                SpiceInternalError(kErrPreorderFailed);
                return matrix->Error;
            }
            ckt->CKTniState |= NIDIDPREORDER;
        }

        if ((ckt->CKTmode & INITJCT) || ((ckt->CKTmode & INITTRAN) && k == 1))
            ckt->CKTniState |= NISHOULDREORDER;

        matrix->Complex = 0;
        // The extended build adds gshunt here too; the double build's reaches the matrix
        // only through the shunt-conductance table of the load.
        LoadGmin(matrix, Build::kExtended ? ckt->CKTdiagGmin + ckt->CKTgshunt : ckt->CKTdiagGmin);

        if (!(ckt->CKTniState & NISHOULDREORDER)) {
            const int error = spFactor(matrix);
            if (error == E_SINGULAR) {
                // The present pivot order no longer works: reload and reorder.
                ckt->CKTniState |= NISHOULDREORDER;
                continue;
            }
            if (error != 0) {
                AddIterations(ckt, k);
                return error;
            }
        } else {
            const int error = spOrderAndFactor(matrix, nullptr, ckt->CKTpivotRelTol,
                                               ckt->CKTpivotAbsTol, 1);
            if (error != 0) return ReportSingular(ckt, error, k);
            ckt->CKTniState &= ~NISHOULDREORDER;
        }

        spSolve(matrix, ckt->CKTrhs);

        if (DebugDotOp && DebugDotOpPlot && DoingDirectNewtonIteration) DumpIterate(ckt, k);

        ckt->CKTrhs[0] = 0.0;
        ckt->CKTrhsOld[0] = 0.0;

        if (CancelSpiceRun.load() || EscapeKeyHit.load() || k - 1 >= maxIter) {
            AddIterations(ckt, k);
            return E_ITERLIM;
        }
        if (matrix->Fillins > MaxFillins) {
            QuietSpiceLog2("Early termination of direct N-R iteration.\n");
            return E_ITERLIM;
        }

        if (ckt->CKTnoncon != 0 || k == 1)
            ckt->CKTnoncon = 1;
        else
            ckt->CKTnoncon = NIconvTest(ckt);

        const long mode = ckt->CKTmode;
        if (mode & INITFLOAT) {
            if ((mode & MODEDC) && (ckt->CKTflags & CKTF_HADNODESET)) {
                // One more iteration after the nodesets are let go.
                if (ipass) ckt->CKTnoncon = ipass;
                ipass = 0;
            }
            if (ckt->CKTnoncon == 0) {
                AddIterations(ckt, k);
                return OK;
            }
        } else if (mode & INITJCT) {
            SetInitMode(ckt, INITFIX);
            ckt->CKTniState |= NISHOULDREORDER;
        } else if (mode & INITFIX) {
            if (ckt->CKTnoncon == 0) SetInitMode(ckt, INITFLOAT);
            ipass = 1;
        } else if (mode & INITSMSIG) {
            SetInitMode(ckt, INITFLOAT);
        } else if (mode & INITTRAN) {
            if (k <= 1) ckt->CKTniState |= NISHOULDREORDER;
            SetInitMode(ckt, INITFLOAT);
        } else if (mode & INITPRED) {
            SetInitMode(ckt, INITFLOAT);
        } else {
            AddIterations(ckt, k);
            SpiceInternalError(kErrNoInitMode);
            return E_ITERLIM;
        }

        Real* swap = ckt->CKTrhs;
        ckt->CKTrhs = ckt->CKTrhsOld;
        ckt->CKTrhsOld = swap;
    }
}

int NIconvTest(sCKTcircuit* ckt) {
    const int size = CKTextEqCount(ckt);
    int count = 0;
    sCKTnode* const* nodes = CKTnodeArray(ckt, &count);
    // The list in its order after ground, walked as an array: the nodes' loads do not wait
    // for one another.
    for (int k = 1; k < count; k++) {
        sCKTnode* node = nodes[k];
        const int i = node->number;
        if (i <= 0 || i > size) continue;
        const Real now = ckt->CKTrhs[i];
        const Real old = ckt->CKTrhsOld[i];
        const Real tol = ckt->CKTreltol * std::max(std::fabs(now), std::fabs(old)) +
                         (node->type == SP_CURRENT ? ckt->CKTabstol : ckt->CKTvoltTol);
        // Written so that a NaN fails the test, and an infinite solution is never accepted
        // (its tolerance would be infinite too).
        if (!std::isfinite(now) || !(std::fabs(now - old) <= tol)) {
            ckt->CKTtroubleNode = i;
            ckt->CKTtroubleElt = nullptr;
            return 1;
        }
    }
    CKTconvTest(ckt);
    if (ckt->CKTtroubleElt.load() != nullptr) ckt->CKTtroubleNode = 0;
    return ckt->CKTnoncon;
}

void NIinit(sCKTcircuit* ckt) {
    ckt->CKTniState = NIUNINITIALIZED;
    ckt->CKTmatrix = spCreate(0, 1);
}

void NIreinit(sCKTcircuit* ckt) {
    // The vectors are indexed by external equation number. Setup may have taken a dangling
    // node's row out of the matrix without renumbering, so the matrix's own size can be
    // smaller than the highest number in use.
    const size_t n = size_t(CKTextEqCount(ckt)) + 1;
    std::free(ckt->CKTrhs);
    std::free(ckt->CKTrhsOld);
    std::free(ckt->CKTrhsSpare);
    std::free(ckt->CKTirhs);
    ckt->CKTrhs = cktalloc::Alloc<Real>(n);
    ckt->CKTrhsOld = cktalloc::Alloc<Real>(n);
    ckt->CKTrhsSpare = cktalloc::Alloc<Real>(n);
    ckt->CKTirhs = cktalloc::Alloc<Real>(n);
    ckt->CKTniState = NISHOULDREORDER | NIACSHOULDREORDER;
}

void NIdestroy(sCKTcircuit* ckt) {
    if (ckt->CKTmatrix) spDestroy(ckt->CKTmatrix);
    ckt->CKTmatrix = nullptr;
    std::free(ckt->CKTrhs);
    std::free(ckt->CKTrhsOld);
    std::free(ckt->CKTrhsSpare);
    std::free(ckt->CKTirhs);
    ckt->CKTrhs = ckt->CKTrhsOld = ckt->CKTrhsSpare = ckt->CKTirhs = nullptr;
}

void NInzIter(sCKTcircuit* ckt, int posNode, int negNode) {
    const int size = CKTextEqCount(ckt);
    for (int i = 0; i <= size; i++) {
        ckt->CKTrhs[i] = 0.0;
        ckt->CKTrhsSpare[i] = 0.0;
    }
    // With posNode = negNode the second write wins: -1 at that entry. A node outside the
    // equations injects nothing.
    if (posNode >= 0 && posNode <= size) ckt->CKTrhs[posNode] = 1.0;
    if (negNode >= 0 && negNode <= size) ckt->CKTrhs[negNode] = -1.0;
    SolveComplexTransposedMatrix(ckt->CKTmatrix, ckt->CKTrhs, ckt->CKTrhsSpare);
    ckt->CKTrhs[0] = 0.0;
    ckt->CKTrhsSpare[0] = 0.0;
}

}  // namespace SPICE_NS
