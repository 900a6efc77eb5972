// Recorded (op-code) and generated (machine-code) forms of the real refactorisation and the
// real solve. Each phase runs in one of three equivalent forms: the loops (mode 0), the op-code
// interpreter (mode 1; for a refactorisation whose op codes would outgrow the factor, the
// column form in their place) or generated code (mode 2). The lists are built once per
// ordering by spPartition; a completed ordering clears MatrixFrame::Partitioned so they are
// rebuilt.
//
// The mode globals are process globals owned by the one running simulation.
#pragma once

#include "spice/precision.h"

#include <cstdint>

struct sProfile;  // spice/shared/run/threadcounts.h, shared by both solvers

namespace SPICE_NS {

struct MatrixFrame;

// Factor op code: 0 a = a x b (multiplier m = -a); 1 a = a + m x b; 2 pivot a = 1 / a, b holds
// the step number.
struct sFactorOpCode {
    uint32_t op;
    SPICE_NS::Real* a;
    SPICE_NS::Real* b;
};

// Solve op code over the running value t and X = Intermediate: forward 0 t = a (skip the next
// b records when t = 0), 1 t = t x b; a = t, 2 a = a - t x b; back 3 t = a, 4 t = t - a x b,
// 5 a = t.
struct sSolveOpCode {
    uint32_t op;
    SPICE_NS::Real* a;
    union {
        SPICE_NS::Real* b;
        intptr_t count;
    };
};

// Steps of the present ordering that the complex refactorisation with the solve runs through
// lean records (0 while none are made); kept for checks.
extern int spcComplexLeanSteps;
extern int UICompileMatrix;   // the user's choice 0, 1 or 2; copied into both modes per run
extern int CompileMatrix1;    // mode of the factor, 0..3 (3 acts as 2)
extern int CompileMatrix2;    // mode of the solve, 0..2
extern sFactorOpCode* FactorOpCode;
extern int NfactorOpCodes;
extern unsigned char* ObjectCode;
extern int NobjectCode;
extern sSolveOpCode* SolveOpCode;
extern int NsolveOpCodes;
extern int Nphase1;           // forward records of SolveOpCode
extern unsigned char* SolveObjectCode;
extern int NsolveObjectCode;
extern unsigned char RIPsegmentFault;
extern double MatrixCompileTime0, MatrixCompileTime1, MatrixCompileTime2;
extern double MatrixSolveTime0, MatrixSolveTime1, MatrixSolveTime2;

void CompilespSolve(MatrixFrame* matrix);
// Whether the present ordering has its factor op codes: the list (FactorOpCode), or, for a
// refactorisation too large to list, the interpreter's stream alone or the column form
// (NfactorOpCodes records, no list and no generated code).
bool spcFactorOpsMade();
// Whether the present ordering's refactorisation runs in the column form: the factor's
// structure once (per column its elements and its diagonal, and a packed copy of the finished
// values) instead of a record per update.
bool spcFactorColumnsMade();
// The double build's limit of listed factor records (2^18; lowered by tests).
extern long long spcListedFactorOpCodes;
// Above that limit the column form serves when the stream would take more bytes than the
// factor's elements times this (1; 0 in tests: always).
extern double spcColumnsAboveMatrix;
// The records above which no factor list and no stream is made for an ordering (2^25; lowered
// by tests); the double build then takes the column form where it can be made.
extern long long spcMaxFactorOpCodes;
// The solve list of more records than this (4096; raised and lowered by tests) is not kept
// beside the generated solve code (the code is made straight from the matrix, or the list is
// given back once the code is made from it): SolveOpCode is then null while the code and the
// stream serve.
extern long long spcListedSolveOpCodes;
// A longer solve list is not made at all where the code can be made straight from the
// matrix; this counts the solve lists made (for the tests).
extern long long spcSolveListsMade;
// Likewise the factor list of more records than this (4096; raised by tests), once the
// generated factor code and the stream are made from it: FactorOpCode is then null.
extern long long spcListedFactorOpCodesBesideCode;
// The bytes held for the recorded forms of the factor and the solve (capacities of the op-code
// lists, the streams, the column form and the generated code), name and size of each part
// into parts[0 .. max-1]; returns the number of parts (for the benchmarks).
struct sMemoryPart;
int spcRecordedFormParts(sMemoryPart* parts, int max);
void ClearMatrixObjectCode();
int LimitCompileMatrix(int value, int max);

// The timing profiles of the factor and of the solve (the run's, or the matrix library's own
// when it runs without the run machinery). The resets stop the tuning (state 0, no samples).
sProfile* spcFactorProfile();
sProfile* spcSolveProfile();
void ResetFactorProfile();
void ResetSolveProfile();

// Mode switch of the real refactorisation (after Diag[1] has been inverted) and of the real
// solve of rhs in place (its reading through the row map and writing through the column map
// included). Each returns true when a recorded or generated form ran; false leaves the work
// to the loops.
bool spcFactorRecorded(MatrixFrame* matrix);
// The complex refactorisation (after Diag[1] has been inverted) through the factor op codes,
// made for the present ordering when missing, when the factor's mode is 1 or more; false
// leaves the work to the complex loops.
bool spcComplexFactorRecorded(MatrixFrame* matrix);
// The complex refactorisation (after Diag[1] has been inverted) and the solve of (re, im) in
// place as one pass: 2 when both ran through the recorded forms (the solution is in re, im
// unless the factor failed: matrix->Error), 1 when only the refactorisation ran (re, im are
// untouched; a failed factor too), 0 when neither did (the loops do both).
int spcComplexFactorSolveRecorded(MatrixFrame* matrix, SPICE_NS::Real* re, SPICE_NS::Real* im);
bool spcSolveRecorded(MatrixFrame* matrix, SPICE_NS::Real* rhs);
// Whether spcComplexFactorSolveRecorded would run the fused stream now, with nothing to make
// first.
bool spcComplexPairReady(MatrixFrame* matrix);
// Copies the values of every element into the shadow, a region of the arena's layout (false
// when it cannot be had).
bool spcKeepComplexValues(MatrixFrame* matrix);
// The fused stream over the shadow's values with (re0, im0) and the matrix's with (re1, im1),
// interleaved, after inverting each one's Diag[1]: -1 when both ran, 0 or 1 the set whose
// pivot was zero (Error set), 2 when it could not run (not ready, or the shadow does not hold
// this matrix's values).
int spcComplexFactorSolvePair(MatrixFrame* matrix, SPICE_NS::Real* re0, SPICE_NS::Real* im0,
                              SPICE_NS::Real* re1, SPICE_NS::Real* im1);
// Whether the real refactorisation and solve of `matrix` would both run through their streams
// now, unmeasured (neither tuner measuring, the lists of the present ordering made): then
// spcFactorSolveRecorded does the two as one pass.
bool spcFactorSolveReady(MatrixFrame* matrix);
// The real refactorisation (after Diag[1] has been inverted) and the solve of rhs in place
// through the two streams, the forward sweep along with the refactorisation; the same
// operations as spcFactorRecorded followed by spcSolveRecorded. A singular pivot sets Error
// and leaves rhs as it was. Only when spcFactorSolveReady. With `testPivots` the sweep also
// tests the pivots for spSmallPivot (SweptSmallPivot).
void spcFactorSolveRecorded(MatrixFrame* matrix, SPICE_NS::Real* rhs, bool testPivots = true);
// The complex solve of (re, im) in place, their reading and writing through the maps included,
// through the recorded form of the present ordering, made on first use; false leaves all of
// the work to the loops.
bool spcComplexSolveRecorded(MatrixFrame* matrix, SPICE_NS::Real* re, SPICE_NS::Real* im);

}  // namespace SPICE_NS
