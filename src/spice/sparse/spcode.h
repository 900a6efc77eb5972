// x86-64 machine code for the real refactorisation and the real solve, made from the op-code
// lists of spcompile.h. Every memory operand is a Real addressed RIP-relative with a 32-bit
// displacement, so a code buffer can only serve data within 2 GiB of it; buffers are
// therefore placed in the code part of the matrix arena. The double build's templates take
// 64-bit operands into the arithmetic directly; the extended build's load every 80-bit
// operand onto the x87 stack first (an x87 multiply or add has no 80-bit memory form), so
// its templates are longer.
#pragma once

#include "spice/precision.h"
#include "spice/sparse/spmatrix.h"

#include <cstddef>

namespace SPICE_NS {

struct MatrixFrame;

// Zero-filled anonymous read-write mapping of n + 16 bytes whose first 32-bit word holds the
// mapping's length; returns the address 16 bytes past its start, or null. Placed where the
// kernel likes (or, with spcCodePlacement 1, deliberately far from every matrix).
unsigned char* ExecutableMalloc(unsigned n);
void ExecutableFree(void* code);

// Where spPartition and CompilespSolve put their code: 0 in the code part of the matrix arena
// (the factor code in its lower half, the solve code in its upper half); 1 in a mapping of its
// own at least 4 GiB above the matrix data, out of reach of every displacement (for tests).
extern int spcCodePlacement;

// Whether this processor runs the generated code: an x86-64 build on a processor with the x87
// unit and LAHF/SAHF in 64-bit mode (checked once). Without it no code is generated and the
// op codes are interpreted (mode 1), with the same results. spcAssumeNoMachineCode set
// (tests) answers no.
bool MachineCodeSupported();
extern int spcAssumeNoMachineCode;

// Code lengths computed before emission (kept for the run summary and for checks).
extern int NobjectCodeComputed;
extern int NsolveObjectCodeComputed;

// 32-bit displacement from the end of an instruction of `length` bytes at `instruction` to
// `target`; sets RIPsegmentFault and returns 0 when it does not fit.
int32_t CalcRIP(unsigned char* instruction, unsigned length, SPICE_NS::Real* target);

// Factor templates appended at ObjectCode + NobjectCode: 2 reciprocal, 3 return, 10 multiply,
// 11 multiply keeping -a on the stack, 12 multiply-add keeping the stack, 13 multiply-add
// emptying it. Any other op appends nothing.
void AddOpCode(unsigned op, SPICE_NS::Real* a, SPICE_NS::Real* b);
int AddCALC_MULT_SUB1(SPICE_NS::Real* a0, SPICE_NS::Real* b0, SPICE_NS::Real* a1,
                      SPICE_NS::Real* b1);

// Code length of one solve record, and the summed lengths of the records an op 0 skips.
int objectCodeSize(sSolveOpCode* record);
int BytesToJump(sSolveOpCode* record);

// Length of the factor code of the present FactorOpCode list (with the final return).
long long FactorCodeLength();
// Length of the solve code of the present SolveOpCode list (with the final return); 0 when
// the list has been given back.
long long SolveCodeLength();

// Calls f(record) for each record of the solve list of the present ordering of `matrix`, in
// the list's order, made from the matrix (the list itself need not exist). Every row must
// have its diagonal.
template <class F>
void ForEachSolveOpCode(MatrixFrame* matrix, F&& f) {
    SPICE_NS::Real* x = matrix->Intermediate;
    const int size = matrix->Size;
    sSolveOpCode r{};
    for (int i = 1; i <= size; i++) {
        MatrixElement* pivot = matrix->Diag[i];
        intptr_t count = 1;
        for (MatrixElement* e = pivot->NextInCol; e; e = e->NextInCol) count++;
        r.op = 0;
        r.a = &x[i];
        r.count = count;
        f(r);
        r.op = 1;
        r.b = &pivot->Real;
        f(r);
        for (MatrixElement* e = pivot->NextInCol; e; e = e->NextInCol) {
            r.op = 2;
            r.a = &x[e->Row];
            r.b = &e->Real;
            f(r);
        }
    }
    for (int i = size; i >= 1; i--) {
        r.op = 3;
        r.a = &x[i];
        r.b = nullptr;
        f(r);
        for (MatrixElement* e = matrix->Diag[i]->NextInRow; e; e = e->NextInRow) {
            r.op = 4;
            r.a = &e->Real;
            r.b = &x[e->Col];
            f(r);
        }
        r.op = 5;
        r.a = &x[i];
        r.b = nullptr;
        f(r);
    }
}

// Build the generated factor (solve) code of the present list for `matrix`; on success
// ObjectCode (SolveObjectCode) is executable. Failures leave no code and lower the mode as
// described with spPartition.
void GenerateFactorCode(MatrixFrame* matrix);
void GenerateSolveCode(MatrixFrame* matrix);
// The same solve code made straight from the matrix, in the records of ForEachSolveOpCode,
// with no list held.
void GenerateSolveCodeFromMatrix(MatrixFrame* matrix);

// Forget the code of each phase; buffers of `live` (a matrix still in use, or null) are
// returned to its arena, buffers of any other matrix are only forgotten (that matrix may be
// gone, and its arena is released with it).
void ReleaseFactorCode(MatrixFrame* live);
void ClearSolveObjectCode(MatrixFrame* live = nullptr);
// ClearSolveObjectCode whose code pages in the arena of `live` go back to the system too.
void DiscardSolveObjectCode(MatrixFrame* live);
// The matrix the present code and op codes were made for (null when none).
extern MatrixFrame* spcCodeOwner;

}  // namespace SPICE_NS
