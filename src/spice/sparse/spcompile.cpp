// Recorded and generated factor and solve code: the mode globals and the switch points.
//
// In this build no op-code list and no machine code is made: spPartition only marks the
// ordering as partitioned, and the switch points leave every factorisation and solve to the
// loops. The globals, the records and the calls from spFactor and spSolve are the places where
// the recorder, the interpreter and the code generator attach.
#include "spice/precision.h"
#include "spice/sparse/spdefs.h"

#include <cstdlib>

namespace SPICE_NS {

int UICompileMatrix = 0;
int CompileMatrix1 = 0;
int CompileMatrix2 = 0;
sFactorOpCode* FactorOpCode = nullptr;
int NfactorOpCodes = 0;
unsigned char* ObjectCode = nullptr;
int NobjectCode = 0;
sSolveOpCode* SolveOpCode = nullptr;
int NsolveOpCodes = 0;
int Nphase1 = 0;
unsigned char* SolveObjectCode = nullptr;
int NsolveObjectCode = 0;
unsigned char RIPsegmentFault = 0;
double MatrixCompileTime0 = 1e308, MatrixCompileTime1 = 1e308, MatrixCompileTime2 = 1e308;
double MatrixSolveTime0 = 1e308, MatrixSolveTime1 = 1e308, MatrixSolveTime2 = 1e308;

int LimitCompileMatrix(int value, int max) {
    if (value < 0) return 0;
    return value < max ? value : max;
}

namespace {

void ClearFactorObjectCode() {
    std::free(FactorOpCode);
    FactorOpCode = nullptr;
    NfactorOpCodes = 0;
    // No factor machine code is generated in this build.
    ObjectCode = nullptr;
    NobjectCode = 0;
}

void ClearSolveCode() {
    std::free(SolveOpCode);
    SolveOpCode = nullptr;
    NsolveOpCodes = 0;
    Nphase1 = 0;
    SolveObjectCode = nullptr;
    NsolveObjectCode = 0;
}

}  // namespace

void CompilespSolve(MatrixFrame* matrix) {
    ClearSolveCode();
    if (CompileMatrix2 < 1) return;
    // The solve op-code recorder attaches here.
}

void spPartition(MatrixFrame* matrix) {
    if (matrix->Partitioned) return;
    CompilespSolve(matrix);
    ClearFactorObjectCode();
    matrix->Partitioned = 1;
    if (CompileMatrix1 < 1) return;
    // The factor op-code recorder attaches here.
}

void ClearMatrixObjectCode() {
    ClearFactorObjectCode();
    ClearSolveCode();
}

bool spcFactorRecorded(MatrixFrame* matrix) {
    (void)matrix;
    return false;  // no recorded form: the column loop runs
}

bool spcSolveRecorded(MatrixFrame* matrix) {
    (void)matrix;
    return false;
}

}  // namespace SPICE_NS
