// Recorded and generated factor and solve code: the op-code lists, their interpreter, the mode
// switch points and the tuner that keeps the fastest form of each phase.
#include "spice/precision.h"
#include "spice/sparse/spcompile.h"

#include "spice/sparse/spcode.h"
#include "spice/sparse/spdefs.h"
#include "spice/spice/profiling.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>

namespace SPICE_NS {

int UICompileMatrix = 2;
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

// The timing profiles of the factor and the solve (cleared by the run, profiling.h).
sProfile FactorProfile, SolveProfile;

namespace {

constexpr long long kMaxFactorOpCodes = 33554432;  // 2^25

// Records and code belong to the matrix they were made from; code of another matrix is
// never run on this one.
MatrixFrame* gFactorOwner = nullptr;
MatrixFrame* gSolveOwner = nullptr;

// What the present ordering has had made so far. The lists and code of an ordering are
// made when they are first of use: the factor lists by its first refactorisation, the solve
// lists by its second solve (an ordering whose one solve follows the ordering itself, as in
// each step of a Gmin or source stepping, never pays for them).
bool gFactorListsMade = false;
int gSolvesOfOrdering = 0;

// The op-code lists keep their storage between orderings (it is only given back with
// ClearMatrixObjectCode); FactorOpCode and SolveOpCode point into it while a list exists.
sFactorOpCode* gFactorStore = nullptr;
long long gFactorStoreSize = 0;
sSolveOpCode* gSolveStore = nullptr;
long long gSolveStoreSize = 0;

template <typename T>
T* Storage(T** store, long long* size, long long count) {
    if (count > *size) {
        void* grown = std::realloc(*store, size_t(count) * sizeof(T));
        if (!grown) return nullptr;
        *store = static_cast<T*>(grown);
        *size = count;
    }
    return *store;
}

void FreeFactorOpCodes() {
    FactorOpCode = nullptr;
    NfactorOpCodes = 0;
}

void ClearFactorObjectCode(MatrixFrame* live) {
    FreeFactorOpCodes();
    ReleaseFactorCode(live);
}

void ClearPseudoSolveObjectCode() {
    SolveOpCode = nullptr;
    NsolveOpCodes = 0;
    Nphase1 = 0;
}

// Characteristic time of a profile: the mean of samples 2 to 31 (the first is left out).
double Characteristic(const sProfile* p) {
    double sum = 0.0;
    for (int k = 1; k < p->nsamples && k < 31; k++) sum += p->samples[k];
    return sum / 29.0;
}

double NowMicroseconds() {
    using namespace std::chrono;
    return duration<double, std::micro>(steady_clock::now().time_since_epoch()).count();
}

void Append(sProfile* p, double microseconds) {
    if (p->nsamples < 31) p->samples[p->nsamples++] = microseconds;
}

void RestartProfile(sProfile* p) {
    p->nsamples = 0;
    for (double& s : p->samples) s = 0.0;
}

void InterpretFactor(MatrixFrame* matrix) {
    Real mult = 0.0;
    for (int i = 0; i < NfactorOpCodes; i++) {
        const sFactorOpCode& r = FactorOpCode[i];
        switch (r.op) {
            case 0:
                mult = (*r.a *= *r.b);
                // The extended build's interpretation carries the multiplier in double
                // precision (the loops and the generated code keep it extended).
                if constexpr (Build::kExtended) mult = Real(double(mult));
                break;
            case 1: *r.a -= mult * *r.b; break;
            case 2:
                if (*r.a == 0.0) {
                    int step = static_cast<int>(reinterpret_cast<intptr_t>(r.b));
                    matrix->SingularRow = matrix->IntToExtRowMap[step];
                    matrix->SingularCol = matrix->IntToExtColMap[step];
                    matrix->Error = 8;
                    return;
                }
                *r.a = 1.0 / *r.a;
                break;
            default: break;
        }
    }
}

void InterpretSolve() {
    Real t = 0.0;
    for (int i = 0; i < NsolveOpCodes; i++) {
        const sSolveOpCode& r = SolveOpCode[i];
        switch (r.op) {
            case 0:
                t = *r.a;
                if (t == 0.0) i += static_cast<int>(r.count);
                break;
            case 1:
                t *= *r.b;
                *r.a = t;
                break;
            case 2: *r.a -= t * *r.b; break;
            case 3: t = *r.a; break;
            case 4: t -= *r.a * *r.b; break;
            case 5: *r.a = t; break;
            default: break;
        }
    }
}

// The factor op codes in complex arithmetic, on the elements whose real parts they address
// (the imaginary part follows the real part in an element); the same operations in the same
// order as the complex column loop.
void InterpretComplexFactor(MatrixFrame* matrix) {
    Real mr = 0.0, mi = 0.0;
    for (int i = 0; i < NfactorOpCodes; i++) {
        const sFactorOpCode& r = FactorOpCode[i];
        MatrixElement* a = reinterpret_cast<MatrixElement*>(r.a);
        switch (r.op) {
            case 0: {
                const MatrixElement* pivot = reinterpret_cast<const MatrixElement*>(r.b);
                mr = a->Real * pivot->Real - a->Imag * pivot->Imag;
                mi = a->Real * pivot->Imag + a->Imag * pivot->Real;
                a->Real = mr;
                a->Imag = mi;
                break;
            }
            case 1: {
                const MatrixElement* l = reinterpret_cast<const MatrixElement*>(r.b);
                a->Real -= mr * l->Real - mi * l->Imag;
                a->Imag -= mr * l->Imag + mi * l->Real;
                break;
            }
            case 2:
                if (a->Real == 0.0 && a->Imag == 0.0) {
                    int step = static_cast<int>(reinterpret_cast<intptr_t>(r.b));
                    matrix->SingularRow = matrix->IntToExtRowMap[step];
                    matrix->SingularCol = matrix->IntToExtColMap[step];
                    matrix->Error = 8;
                    return;
                }
                CmplxReciprocal(a->Real, a->Imag);
                break;
            default: break;
        }
    }
}

// Runs generated code with the x87 unit rounding every result to double precision in the double
// build. The process default rounds to 64 significant bits, so a product kept on the x87 stack
// and added there would be rounded once where the loops and the op codes round twice: the forms
// would give results that differ in their last bits, and the run would depend on which form
// the timing picked.
void RunCode(unsigned char* code) {
#if defined(__x86_64__) || defined(__i386__)
    unsigned short saved = 0;
    __asm__ volatile("fnstcw %0" : "=m"(saved));
    // The extended build's code works in the x87 format itself, at its full 64-bit precision.
    const unsigned short precision =
        Build::kExtended ? static_cast<unsigned short>(saved | 0x0300u)
                         : static_cast<unsigned short>((saved & ~0x0300u) | 0x0200u);
    __asm__ volatile("fldcw %0" : : "m"(precision));
    reinterpret_cast<void (*)()>(code)();
    __asm__ volatile("fldcw %0" : : "m"(saved));
#else
    reinterpret_cast<void (*)()>(code)();
#endif
}

// The generated factor code makes no zero test: a zero pivot leaves an infinite reciprocal on
// the diagonal. Report it as the loops do, at the first such step.
void FindZeroPivot(MatrixFrame* matrix) {
    for (int k = 2; k <= matrix->Size; k++) {
        if (std::isinf(matrix->Diag[k]->Real)) {
            matrix->SingularRow = matrix->IntToExtRowMap[k];
            matrix->SingularCol = matrix->IntToExtColMap[k];
            matrix->Error = 8;
            return;
        }
    }
}

void BuildFactorOpCodes(MatrixFrame* matrix) {
    int size = matrix->Size;
    long long count = 0;
    for (int k = 2; k <= size; k++) {
        if (!matrix->Diag[k]) return;  // no pivot: the loops report the singular step
        for (MatrixElement* e = matrix->FirstInCol[k]; e && e->Row < k; e = e->NextInCol) {
            count++;
            for (MatrixElement* l = matrix->Diag[e->Row]->NextInCol; l; l = l->NextInCol) count++;
        }
        count++;
        if (count > kMaxFactorOpCodes) return;
    }
    if (count == 0) return;
    auto* list = Storage(&gFactorStore, &gFactorStoreSize, count);
    if (!list) return;
    auto** dest = reinterpret_cast<MatrixElement**>(matrix->Intermediate);
    long long n = 0;
    for (int k = 2; k <= size; k++) {
        for (MatrixElement* e = matrix->FirstInCol[k]; e; e = e->NextInCol) dest[e->Row] = e;
        for (MatrixElement* e = matrix->FirstInCol[k]; e && e->Row < k; e = e->NextInCol) {
            MatrixElement* pivot = matrix->Diag[e->Row];
            list[n++] = {0, &e->Real, &pivot->Real};
            for (MatrixElement* l = pivot->NextInCol; l; l = l->NextInCol)
                list[n++] = {1, &dest[l->Row]->Real, &l->Real};
        }
        list[n++] = {2, &matrix->Diag[k]->Real, reinterpret_cast<Real*>(static_cast<intptr_t>(k))};
    }
    FactorOpCode = list;
    NfactorOpCodes = static_cast<int>(n);
}

// Which form a phase runs: the generated code, the op codes or the loops.
enum class Form { kLoops, kOpCodes, kCode };

Form PickForm(bool measuring, int mode, bool haveCode, bool haveOps) {
    if (measuring) {
        if (haveCode && mode >= 2) return Form::kCode;
        if (haveOps && mode >= 1) return Form::kOpCodes;
        return Form::kLoops;
    }
    if (haveCode) return Form::kCode;
    if (haveOps) return Form::kOpCodes;
    return Form::kLoops;
}

// One tuning step before a factorisation (solve); true when this call is measured.
bool Tune(sProfile* p, int* mode, double* time0, double* time1, double* time2, bool solve,
          MatrixFrame* matrix) {
    if (p->state == 1) {
        *mode = UICompileMatrix;
        p->state = 2;
        RestartProfile(p);
        return true;
    }
    if (p->state != 2) return false;
    if (p->nsamples < 31) return true;
    int m = *mode >= 3 ? 2 : *mode;
    if (m == 2) {
        *time2 = Characteristic(p);
        RestartProfile(p);
        *mode = 1;
        return true;
    }
    if (m == 1) {
        *time1 = Characteristic(p);
        RestartProfile(p);
        *mode = 0;
        return true;
    }
    if (m != 0) return false;
    *time0 = Characteristic(p);
    RestartProfile(p);
    // The extended build's op codes round the multipliers to double, apart from the loops and
    // the generated code: settling on them would make a run's numbers depend on the machine's
    // timing, so there the choice is between the two forms that agree bit for bit.
    constexpr bool kOpCodesAgree = !Build::kExtended;
    if ((!kOpCodesAgree || *time1 >= 0.95 * *time2) && *time0 >= 0.95 * *time2) {
        *mode = 2;
    } else if (kOpCodesAgree && *time0 >= 0.95 * *time1) {
        *mode = 1;
        if (solve) ClearSolveObjectCode(matrix); else ReleaseFactorCode(matrix);
    } else {
        *mode = 0;
        if (solve) {
            ClearSolveObjectCode(matrix);
            ClearPseudoSolveObjectCode();
        } else {
            ClearFactorObjectCode(matrix);
        }
    }
    p->state = 3;
    if (solve && ((*mode == 2 && !SolveObjectCode) || (*mode == 1 && !SolveOpCode)))
        CompilespSolve(matrix);
    return false;
}

}  // namespace

sProfile* spcFactorProfile() { return &FactorProfile; }
sProfile* spcSolveProfile() { return &SolveProfile; }

void ResetFactorProfile() {
    sProfile* p = spcFactorProfile();
    p->state = 0;
    RestartProfile(p);
}

void ResetSolveProfile() {
    sProfile* p = spcSolveProfile();
    p->state = 0;
    RestartProfile(p);
}

int LimitCompileMatrix(int value, int max) {
    if (value < 0) return 0;
    return value < max ? value : max;
}

void CompilespSolve(MatrixFrame* matrix) {
    ClearPseudoSolveObjectCode();
    ClearSolveObjectCode(matrix);
    if (CompileMatrix2 < 1) return;
    int size = matrix->Size;
    long long count = 0;
    for (int i = 1; i <= size; i++) {
        if (!matrix->Diag[i]) return;
        count += 2;
        for (MatrixElement* e = matrix->Diag[i]->NextInCol; e; e = e->NextInCol) count++;
        count += 2;
        for (MatrixElement* e = matrix->Diag[i]->NextInRow; e; e = e->NextInRow) count++;
    }
    if (count == 0 || count > INT32_MAX / 2) return;
    auto* list = Storage(&gSolveStore, &gSolveStoreSize, count);
    if (!list) return;
    Real* x = matrix->Intermediate;
    long long n = 0;
    for (int i = 1; i <= size; i++) {
        MatrixElement* pivot = matrix->Diag[i];
        long long start = n;
        list[n].op = 0;
        list[n++].a = &x[i];
        list[n].op = 1;
        list[n].a = &x[i];
        list[n++].b = &pivot->Real;
        for (MatrixElement* e = pivot->NextInCol; e; e = e->NextInCol) {
            list[n].op = 2;
            list[n].a = &x[e->Row];
            list[n++].b = &e->Real;
        }
        list[start].count = static_cast<intptr_t>(n - start - 1);
    }
    Nphase1 = static_cast<int>(n);
    for (int i = size; i >= 1; i--) {
        list[n].op = 3;
        list[n].a = &x[i];
        list[n++].b = nullptr;
        for (MatrixElement* e = matrix->Diag[i]->NextInRow; e; e = e->NextInRow) {
            list[n].op = 4;
            list[n].a = &e->Real;
            list[n++].b = &x[e->Col];
        }
        list[n].op = 5;
        list[n].a = &x[i];
        list[n++].b = nullptr;
    }
    SolveOpCode = list;
    NsolveOpCodes = static_cast<int>(n);
    if (CompileMatrix2 < 2) return;
    GenerateSolveCode(matrix);
}

void spPartition(MatrixFrame* matrix) {
    if (matrix->Partitioned) return;
    // A new ordering: the lists and code of the old one no longer fit. The new ones are made
    // when first of use (MakeFactorLists, MakeSolveLists).
    ClearPseudoSolveObjectCode();
    ClearSolveObjectCode(matrix);
    ClearFactorObjectCode(matrix);
    gFactorOwner = gSolveOwner = spcCodeOwner = matrix;
    matrix->Partitioned = 1;
    gFactorListsMade = false;
    gSolvesOfOrdering = 0;
}

namespace {

void MakeFactorLists(MatrixFrame* matrix) {
    if (gFactorListsMade) return;
    gFactorListsMade = true;
    if (CompileMatrix1 < 1) return;
    BuildFactorOpCodes(matrix);
    if (CompileMatrix1 < 2 || !FactorOpCode) return;
    GenerateFactorCode(matrix);
}

// True when the solve lists of the present ordering exist (made now on its second solve);
// false for its first solve, which the loops do.
bool MakeSolveLists(MatrixFrame* matrix) {
    if (gSolvesOfOrdering >= 2) return true;
    if (++gSolvesOfOrdering < 2) return false;
    CompilespSolve(matrix);
    return true;
}

}  // namespace

void ClearMatrixObjectCode() {
    // The matrices the code was made for may be gone: their arenas are only forgotten.
    ClearFactorObjectCode(nullptr);
    ClearPseudoSolveObjectCode();
    ClearSolveObjectCode(nullptr);
    gFactorOwner = gSolveOwner = spcCodeOwner = nullptr;
    gFactorListsMade = false;
    gSolvesOfOrdering = 0;
    std::free(gFactorStore);
    std::free(gSolveStore);
    gFactorStore = nullptr;
    gSolveStore = nullptr;
    gFactorStoreSize = gSolveStoreSize = 0;
}

bool spcFactorRecorded(MatrixFrame* matrix) {
    if (!(CompileMatrix1 || CompileMatrix2) && gFactorOwner != matrix) return false;
    if (gFactorOwner != matrix || !matrix->Partitioned) {
        // The lists in hand belong to another matrix (or ordering): make this one's.
        matrix->Partitioned = 0;
        spPartition(matrix);
    }
    MakeFactorLists(matrix);
    sProfile* p = spcFactorProfile();
    bool measuring = Tune(p, &CompileMatrix1, &MatrixCompileTime0, &MatrixCompileTime1,
                          &MatrixCompileTime2, false, matrix);
    Form form = PickForm(measuring, CompileMatrix1, ObjectCode != nullptr, FactorOpCode != nullptr);
    double start = measuring ? NowMicroseconds() : 0.0;
    switch (form) {
        case Form::kCode:
            RunCode(ObjectCode);
            FindZeroPivot(matrix);
            break;
        case Form::kOpCodes: InterpretFactor(matrix); break;
        case Form::kLoops: RealFactorColumns(matrix); break;
    }
    if (measuring) Append(p, NowMicroseconds() - start);
    return true;
}

bool spcComplexFactorRecorded(MatrixFrame* matrix) {
    if (CompileMatrix1 < 1) return false;
    if (gFactorOwner != matrix || !matrix->Partitioned) {
        matrix->Partitioned = 0;
        spPartition(matrix);
    }
    // Only the op codes serve complex values; the generated code's arithmetic is real.
    if (!gFactorListsMade) {
        gFactorListsMade = true;
        BuildFactorOpCodes(matrix);
    }
    if (!FactorOpCode) return false;
    InterpretComplexFactor(matrix);
    return true;
}

bool spcSolveRecorded(MatrixFrame* matrix) {
    if (!(CompileMatrix1 || CompileMatrix2) && gFactorOwner != matrix) return false;
    if (gFactorOwner != matrix || !matrix->Partitioned) {
        matrix->Partitioned = 0;
        spPartition(matrix);
    }
    if (!MakeSolveLists(matrix)) return false;
    sProfile* p = spcSolveProfile();
    bool measuring = Tune(p, &CompileMatrix2, &MatrixSolveTime0, &MatrixSolveTime1,
                          &MatrixSolveTime2, true, matrix);
    Form form = PickForm(measuring, CompileMatrix2, SolveObjectCode != nullptr, SolveOpCode != nullptr);
    double start = measuring ? NowMicroseconds() : 0.0;
    switch (form) {
        case Form::kCode: RunCode(SolveObjectCode); break;
        case Form::kOpCodes: InterpretSolve(); break;
        case Form::kLoops: RealSubstitution(matrix); break;
    }
    if (measuring) Append(p, NowMicroseconds() - start);
    return true;
}

}  // namespace SPICE_NS
