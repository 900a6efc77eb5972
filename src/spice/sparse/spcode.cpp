// Machine-code generation for the real refactorisation and the real solve.
//
// The code is straight-line x87 code: the factor multiplier and the solve's running value
// stay on the x87 stack (depth at most 2 in the double build, 3 in the extended one) and every
// element is reached through a RIP-relative memory operand (64-bit double, or 80-bit
// extended, which is only ever loaded or stored). A buffer is written while read-write and
// switched to read-execute before it is first called.
#include "spice/precision.h"
#include "spice/sparse/spcode.h"

#include "spice/shared/log/spicelog.h"
#include "spice/sparse/spdefs.h"

#include <sys/mman.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include <climits>
#include <cstdint>
#include <cstring>

namespace SPICE_NS {

int spcCodePlacement = 0;
int spcAssumeNoMachineCode = 0;
int NobjectCodeComputed = 0;
int NsolveObjectCodeComputed = 0;
MatrixFrame* spcCodeOwner = nullptr;

namespace {

constexpr std::size_t kHeader = 16;
constexpr std::size_t kFarAbove = std::size_t{4} << 30;

// One code buffer: the mapping (or the arena pages) it occupies.
struct CodeBlock {
    unsigned char* map = nullptr;
    std::size_t length = 0;
    bool inArena = false;
    MatrixFrame* owner = nullptr;
};
CodeBlock factorBlock, solveBlock;

std::size_t PageRound(std::size_t n) {
    std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (n + page - 1) / page * page;
}

// Finish a fresh mapping: the header word holds its length.
unsigned char* Stamp(CodeBlock* block, unsigned char* map, std::size_t length, bool inArena,
                     MatrixFrame* owner) {
    *reinterpret_cast<uint32_t*>(map) = static_cast<uint32_t>(length);
    block->map = map;
    block->length = length;
    block->inArena = inArena;
    block->owner = owner;
    return map + kHeader;
}

// A read-write buffer of n code bytes for `matrix` in slot 0 (factor) or 1 (solve).
unsigned char* MapCode(MatrixFrame* matrix, std::size_t n, int slot, CodeBlock* block) {
    std::size_t length = PageRound(n + kHeader);
    if (n == 0 || length > UINT32_MAX) return nullptr;
    const sMatrixArena& arena = matrix->Arena;
    if (spcCodePlacement == 0) {
        std::size_t half = arena.CodeReserved / 2 / PageRound(1) * PageRound(1);
        if (length > half) return nullptr;
        auto* start = reinterpret_cast<unsigned char*>(arena.CodeBase) + slot * half;
        if (mprotect(start, length, PROT_READ | PROT_WRITE) != 0) return nullptr;
        // The pages may still hold code of an earlier ordering: the new code overwrites it
        // from the start and ends with its own return, so what lies beyond is never run.
        return Stamp(block, start, length, true, matrix);
    }
    // Far away: above the whole data reservation, so no displacement fits.
    char* hint = arena.Base + arena.Reserved + kFarAbove + slot * (std::size_t{1} << 30);
    void* map = mmap(hint, length, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (map == MAP_FAILED) return nullptr;
    return Stamp(block, static_cast<unsigned char*>(map), length, false, matrix);
}

// With discard, the pages of code in the arena go back to the system as well (their code is
// made again when it is wanted, not soon).
void Release(CodeBlock* block, MatrixFrame* live, bool discard = false) {
    if (!block->map) return;
    if (!block->inArena) {
        munmap(block->map, block->length);
    } else if (block->owner == live) {
        // Inaccessible until the next build; the pages stay with the arena, so the next
        // ordering's code is written into memory already there (the arena gives them back
        // when the matrix goes).
        if (discard) madvise(block->map, block->length, MADV_DONTNEED);
        mprotect(block->map, block->length, PROT_NONE);
    }
    *block = CodeBlock{};
}

bool MakeExecutable(CodeBlock* block) {
    return mprotect(block->map, block->length, PROT_READ | PROT_EXEC) == 0;
}


// A 6-byte instruction "opcode modrm disp32" at p with a RIP-relative operand.
unsigned char* Mem(unsigned char* p, unsigned char opcode, unsigned char modrm, Real* target) {
    p[0] = opcode;
    p[1] = modrm;
    int32_t disp = CalcRIP(p, 6, target);
    std::memcpy(p + 2, &disp, 4);
    return p + 6;
}
unsigned char* Two(unsigned char* p, unsigned char b0, unsigned char b1) {
    p[0] = b0;
    p[1] = b1;
    return p + 2;
}

// Memory operand encodings (64-bit double).
enum : unsigned char {
    kDD = 0xDD, kDC = 0xDC,
    kFld = 0x05, kFmul = 0x0D, kFst = 0x15, kFstp = 0x1D, kFadd = 0x05, kFsubr = 0x2D,
    kFdiv = 0x35,
};

unsigned char* Ret(unsigned char* p) {
    p[0] = 0xC3;
    p[1] = p[2] = p[3] = 0x90;
    return p + 4;
}

// The extended build's 80-bit memory operands: only a load and a store with pop exist.
unsigned char* LoadX(unsigned char* p, Real* target) { return Mem(p, 0xDB, 0x2D, target); }
unsigned char* StoreX(unsigned char* p, Real* target) { return Mem(p, 0xDB, 0x3D, target); }

// Register forms shared by the extended templates.
constexpr unsigned char kFmulp[2] = {0xDE, 0xC9};   // st1 *= st0, pop
constexpr unsigned char kFaddp[2] = {0xDE, 0xC1};   // st1 += st0, pop
constexpr unsigned char kFsubp[2] = {0xDE, 0xE9};   // st1 = st1 - st0, pop
constexpr unsigned char kFsubrp[2] = {0xDE, 0xE1};  // st1 = st0 - st1, pop
constexpr unsigned char kFdivp[2] = {0xDE, 0xF9};   // st1 = st1 / st0, pop
constexpr unsigned char kFldSt0[2] = {0xD9, 0xC0};  // push a copy of st0
unsigned char* Two(unsigned char* p, const unsigned char (&op)[2]) { return Two(p, op[0], op[1]); }

// The extended factor templates (see AddOpCode).
void AddExtendedOpCode(unsigned op, Real* a, Real* b, unsigned char*& q) {
    switch (op) {
        case 2:  // fld1; fld [a]; fdivp; fstp [a]
            q = Two(q, 0xD9, 0xE8);
            q = LoadX(q, a);
            q = Two(q, kFdivp);
            q = StoreX(q, a);
            break;
        case 3: q = Ret(q); break;
        case 10:  // fld [a]; fld [b]; fmulp; fstp [a]
            q = LoadX(q, a);
            q = LoadX(q, b);
            q = Two(q, kFmulp);
            q = StoreX(q, a);
            break;
        case 11:  // fld [a]; fld [b]; fmulp; fstp [a]; fld [a]; fchs
            q = LoadX(q, a);
            q = LoadX(q, b);
            q = Two(q, kFmulp);
            q = StoreX(q, a);
            q = LoadX(q, a);
            q = Two(q, 0xD9, 0xE0);
            break;
        case 12:  // fld st(0); fld [b]; fmulp; fld [a]; faddp; fstp [a]
            q = Two(q, kFldSt0);
            q = LoadX(q, b);
            q = Two(q, kFmulp);
            q = LoadX(q, a);
            q = Two(q, kFaddp);
            q = StoreX(q, a);
            break;
        case 13:  // fld [b]; fmulp; fld [a]; faddp; fstp [a]; two no-operations
            q = LoadX(q, b);
            q = Two(q, kFmulp);
            q = LoadX(q, a);
            q = Two(q, kFaddp);
            q = StoreX(q, a);
            q = Two(q, 0x90, 0x90);
            break;
        default: break;
    }
}

}  // namespace

bool MachineCodeSupported() {
    if (spcAssumeNoMachineCode) return false;
#if defined(__x86_64__)
    static const bool supported = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        // CPUID 1, EDX bit 0: the x87 unit (fld, fmul, fdiv, ftst, fnstsw ...).
        if (!__get_cpuid(1, &a, &b, &c, &d) || !(d & 1u)) return false;
        // CPUID 0x80000001, ECX bit 0: SAHF in 64-bit mode (the solve's zero test).
        if (!__get_cpuid(0x80000001u, &a, &b, &c, &d) || !(c & 1u)) return false;
        return true;
    }();
    return supported;
#else
    return false;
#endif
}

unsigned char* ExecutableMalloc(unsigned n) {
    std::size_t length = static_cast<std::size_t>(n) + kHeader;
    void* map = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return nullptr;
    *static_cast<uint32_t*>(map) = static_cast<uint32_t>(length);
    return static_cast<unsigned char*>(map) + kHeader;
}

void ExecutableFree(void* code) {
    if (!code) return;
    unsigned char* map = static_cast<unsigned char*>(code) - kHeader;
    munmap(map, *reinterpret_cast<uint32_t*>(map));
}

int32_t CalcRIP(unsigned char* instruction, unsigned length, Real* target) {
    intptr_t disp = reinterpret_cast<intptr_t>(target) -
                    reinterpret_cast<intptr_t>(instruction + length);
    if (disp < INT32_MIN || disp > INT32_MAX) {
        RIPsegmentFault = 1;
        return 0;
    }
    return static_cast<int32_t>(disp);
}

void AddOpCode(unsigned op, Real* a, Real* b) {
    unsigned char* p = ObjectCode + NobjectCode;
    unsigned char* q = p;
    if constexpr (Build::kExtended) {
        AddExtendedOpCode(op, a, b, q);
        NobjectCode += static_cast<int>(q - p);
        return;
    }
    switch (op) {
        case 2:  // fld1; fdiv [a]; fstp [a]
            q = Two(q, 0xD9, 0xE8);
            q = Mem(q, kDC, kFdiv, a);
            q = Mem(q, kDD, kFstp, a);
            break;
        case 3: q = Ret(q); break;
        case 10:  // fld [b]; fmul [a]; fstp [a]
            q = Mem(q, kDD, kFld, b);
            q = Mem(q, kDC, kFmul, a);
            q = Mem(q, kDD, kFstp, a);
            break;
        case 11:  // fld [b]; fmul [a]; fst [a]; fchs
            q = Mem(q, kDD, kFld, b);
            q = Mem(q, kDC, kFmul, a);
            q = Mem(q, kDD, kFst, a);
            q = Two(q, 0xD9, 0xE0);
            break;
        case 12:  // fld st(0); fmul [b]; fadd [a]; fstp [a]
            q = Two(q, 0xD9, 0xC0);
            q = Mem(q, kDC, kFmul, b);
            q = Mem(q, kDC, kFadd, a);
            q = Mem(q, kDD, kFstp, a);
            break;
        case 13:  // fmul [b]; fadd [a]; fstp [a]
            q = Mem(q, kDC, kFmul, b);
            q = Mem(q, kDC, kFadd, a);
            q = Mem(q, kDD, kFstp, a);
            break;
        default: break;
    }
    NobjectCode += static_cast<int>(q - p);
}

int AddCALC_MULT_SUB1(Real* a0, Real* b0, Real* a1, Real* b1) {
    unsigned char* q = ObjectCode + NobjectCode;
    if constexpr (Build::kExtended) {
        // a0 *= b0; a1 -= b1 * a0, the product stored and reloaded so that a1 sees the value
        // a0 keeps.
        q = LoadX(q, a0);
        q = LoadX(q, b0);
        q = Two(q, kFmulp);
        q = LoadX(q, b1);
        q = LoadX(q, a1);
        q = Two(q, 0xD9, 0xCA);  // fxch st(2): the product on top, a1 below b1
        q = StoreX(q, a0);
        q = LoadX(q, a0);
        q = Two(q, kFmulp);
        q = Two(q, kFsubp);
        q = StoreX(q, a1);
        NobjectCode += 50;
        return NobjectCode;
    }
    q = Mem(q, kDD, kFld, b0);
    q = Mem(q, kDC, kFmul, a0);
    q = Mem(q, kDD, kFst, a0);
    q = Mem(q, kDC, kFmul, b1);
    q = Mem(q, kDC, kFsubr, a1);
    q = Mem(q, kDD, kFstp, a1);
    NobjectCode += 36;
    return NobjectCode;
}

int BytesToJump(sSolveOpCode* record) {
    long long sum = 0;
    for (intptr_t k = 1; k <= record->count; k++) sum += objectCodeSize(record + k);
    return sum > INT_MAX ? INT_MAX : static_cast<int>(sum);
}

int objectCodeSize(sSolveOpCode* record) {
    if constexpr (Build::kExtended) {
        switch (record->op) {
            case 0: return BytesToJump(record) < 128 ? 15 : 19;
            case 1:
            case 4: return 16;
            case 2: return 24;
            case 3:
            case 5: return 6;
            default: return 0;
        }
    }
    switch (record->op) {
        case 0: return BytesToJump(record) < 128 ? 15 : 19;
        case 1: return 12;
        case 2: return 20;
        case 3:
        case 5: return 6;
        case 4: return 14;
        default: return 0;
    }
}

long long FactorCodeLength() {
    long long total = 4;
    for (int i = 0; i < NfactorOpCodes;) {
        if (FactorOpCode[i].op == 2) {
            total += Build::kExtended ? 16 : 14;
            i++;
            continue;
        }
        long long n = 0;
        for (i++; i < NfactorOpCodes && FactorOpCode[i].op == 1; i++) n++;
        if constexpr (Build::kExtended)
            total += n == 0 ? 20 : n == 1 ? 50 : 52 + 24 * (n - 1);
        else
            total += n == 0 ? 18 : n == 1 ? 36 : 20 * n + 18;
    }
    return total;
}

long long SolveCodeLength() {
    if (!SolveOpCode) return 0;
    long long total = 4;
    for (int i = 0; i < NsolveOpCodes; i++) {
        if (SolveOpCode[i].op == 0) {
            // The op-1 and op-2 records of a column are counted once here and skipped below.
            int jump = BytesToJump(&SolveOpCode[i]);
            total += (jump < 128 ? 15 : 19) + static_cast<long long>(jump);
            i += static_cast<int>(SolveOpCode[i].count);
        } else {
            total += objectCodeSize(&SolveOpCode[i]);
        }
    }
    return total;
}

void ReleaseFactorCode(MatrixFrame* live) {
    Release(&factorBlock, live);
    ObjectCode = nullptr;
    NobjectCode = 0;
}

void ClearSolveObjectCode(MatrixFrame* live) {
    Release(&solveBlock, live);
    SolveObjectCode = nullptr;
    NsolveObjectCode = 0;
}

void DiscardSolveObjectCode(MatrixFrame* live) {
    Release(&solveBlock, live, true);
    SolveObjectCode = nullptr;
    NsolveObjectCode = 0;
}

void GenerateFactorCode(MatrixFrame* matrix) {
    ReleaseFactorCode(matrix);
    {
        if (!FactorOpCode || NfactorOpCodes == 0) return;
        if (!MachineCodeSupported()) {
            CompileMatrix1 = 1;
            return;
        }
        long long computed = FactorCodeLength();
        if (computed > INT_MAX / 2) return;
        NobjectCodeComputed = static_cast<int>(computed);
        unsigned char* code = MapCode(matrix, static_cast<std::size_t>(computed), 0, &factorBlock);
        if (!code) return;
        ObjectCode = code;
        NobjectCode = 0;
        RIPsegmentFault = 0;
        for (int i = 0; i < NfactorOpCodes;) {
            sFactorOpCode* r = &FactorOpCode[i];
            if (r->op == 2) {
                AddOpCode(2, r->a, nullptr);
                i++;
            } else {
                int n = 0;
                while (i + 1 + n < NfactorOpCodes && FactorOpCode[i + 1 + n].op == 1) n++;
                sFactorOpCode* l = r + 1;
                if (n == 0) {
                    AddOpCode(10, r->a, r->b);
                } else if (n == 1) {
                    AddCALC_MULT_SUB1(r->a, r->b, l->a, l->b);
                } else {
                    AddOpCode(11, r->a, r->b);
                    for (int k = 0; k < n - 1; k++) AddOpCode(12, l[k].a, l[k].b);
                    AddOpCode(13, l[n - 1].a, l[n - 1].b);
                }
                i += 1 + n;
            }
            if (RIPsegmentFault) {
                ReleaseFactorCode(matrix);
                CompileMatrix1 = 1;
                return;
            }
        }
        AddOpCode(3, nullptr, nullptr);
        // A wrong length would mean a wrong template: such code is never run.
        if (NobjectCode != NobjectCodeComputed || !MakeExecutable(&factorBlock)) {
            ReleaseFactorCode(matrix);
            CompileMatrix1 = 1;
        }
    }
}

namespace {

// Code bytes of a solve record of kind op (for an op 0, whose skip jumps `jump` bytes).
int SolveRecordBytes(unsigned op, int jump) {
    if (op == 0) return jump < 128 ? 15 : 19;
    sSolveOpCode r{};
    r.op = op;
    return objectCodeSize(&r);
}

// The bytes that an op 0 with `count` records after it (its op 1 and its op 2s) skips.
int GroupJump(intptr_t count) {
    const long long sum = count <= 0 ? 0
                                     : SolveRecordBytes(1, 0) +
                                           static_cast<long long>(count - 1) * SolveRecordBytes(2, 0);
    return sum > INT_MAX ? INT_MAX : static_cast<int>(sum);
}

// Emits the solve code of `computed` bytes for `matrix` from the records that each(f) passes
// to f(record, jump) in order (jump: the bytes an op 0 skips), while f returns true.
template <class Each>
void EmitSolveCode(MatrixFrame* matrix, long long computed, Each each) {
    if (computed > INT_MAX / 2) return;
    NsolveObjectCodeComputed = static_cast<int>(computed);
    unsigned char* code = MapCode(matrix, static_cast<std::size_t>(computed), 1, &solveBlock);
    if (!code) return;
    SolveObjectCode = code;
    RIPsegmentFault = 0;
    unsigned char* p = code;
    unsigned char* landing = nullptr;
    bool abandoned = false;
    each([&](const sSolveOpCode& record, int jump) {
        const sSolveOpCode* r = &record;
        if (landing && p == landing) {
            p = Two(p, 0xDD, 0xD8);  // fstp st(0): drop t
            landing = nullptr;
        }
        switch (r->op) {
            case 0: {
                if (landing) {
                    abandoned = true;
                    break;
                }
                if constexpr (Build::kExtended)
                    p = LoadX(p, r->a);
                else
                    p = Mem(p, kDD, kFld, r->a);
                p = Two(p, 0xD9, 0xE4);  // ftst
                p = Two(p, 0xDF, 0xE0);  // fnstsw ax
                *p++ = 0x9E;             // sahf
                if (jump < 128) {
                    p = Two(p, 0x74, static_cast<unsigned char>(jump));
                } else {
                    p = Two(p, 0x0F, 0x84);
                    int32_t rel = jump;
                    std::memcpy(p, &rel, 4);
                    p += 4;
                }
                landing = p + jump;
                break;
            }
            case 1:
                if constexpr (Build::kExtended) {
                    // T *= b; a = T, T kept
                    p = LoadX(p, r->b);
                    p = Two(p, kFmulp);
                    p = Two(p, kFldSt0);
                    p = StoreX(p, r->a);
                } else {
                    p = Mem(p, kDC, kFmul, r->b);
                    p = Mem(p, kDD, kFst, r->a);
                }
                break;
            case 2:
                if constexpr (Build::kExtended) {
                    // a -= T * b, T kept
                    p = Two(p, kFldSt0);
                    p = LoadX(p, r->b);
                    p = Two(p, kFmulp);
                    p = LoadX(p, r->a);
                    p = Two(p, kFsubrp);
                    p = StoreX(p, r->a);
                } else {
                    p = Two(p, 0xD9, 0xC0);
                    p = Mem(p, kDC, kFmul, r->b);
                    p = Mem(p, kDC, kFsubr, r->a);
                    p = Mem(p, kDD, kFstp, r->a);
                }
                break;
            case 3:
                if constexpr (Build::kExtended)
                    p = LoadX(p, r->a);
                else
                    p = Mem(p, kDD, kFld, r->a);
                break;
            case 4:
                if constexpr (Build::kExtended) {
                    // T -= a * b
                    p = LoadX(p, r->a);
                    p = LoadX(p, r->b);
                    p = Two(p, kFmulp);
                    p = Two(p, kFsubp);
                } else {
                    p = Mem(p, kDD, kFld, r->a);
                    p = Mem(p, kDC, kFmul, r->b);
                    p = Two(p, 0xDE, 0xE9);  // fsubp st(1)
                }
                break;
            case 5:
                if constexpr (Build::kExtended)
                    p = StoreX(p, r->a);
                else
                    p = Mem(p, kDD, kFstp, r->a);
                break;
            default: break;
        }
        return !abandoned && !RIPsegmentFault;
    });
    if (!abandoned && !landing && !RIPsegmentFault) {
        p = Ret(p);
        NsolveObjectCode = static_cast<int>(p - code);
        // The extended build does not compare the lengths.
        if (!Build::kExtended && NsolveObjectCode != NsolveObjectCodeComputed)
            QuietSpiceLog("Object code size mismatch: %d vs %d\n", NsolveObjectCode,
                          NsolveObjectCodeComputed);
        if (MakeExecutable(&solveBlock)) return;
        ClearSolveObjectCode(matrix);
        CompileMatrix2 = 1;
        return;
    }
    ClearSolveObjectCode(matrix);
    if (RIPsegmentFault) CompileMatrix2 = 1;
}

}  // namespace

void GenerateSolveCode(MatrixFrame* matrix) {
    ClearSolveObjectCode(matrix);
    if (!SolveOpCode || NsolveOpCodes == 0) return;
    if (!MachineCodeSupported()) {
        CompileMatrix2 = 1;
        return;
    }
    EmitSolveCode(matrix, SolveCodeLength(), [](auto&& f) {
        for (int i = 0; i < NsolveOpCodes; i++) {
            sSolveOpCode* r = &SolveOpCode[i];
            if (!f(*r, r->op == 0 ? BytesToJump(r) : 0)) return;
        }
    });
}

void GenerateSolveCodeFromMatrix(MatrixFrame* matrix) {
    ClearSolveObjectCode(matrix);
    if (matrix->Size == 0) return;
    if (!MachineCodeSupported()) {
        CompileMatrix2 = 1;
        return;
    }
    long long computed = 4;
    ForEachSolveOpCode(matrix, [&computed](const sSolveOpCode& r) {
        computed += r.op == 0 ? SolveRecordBytes(0, GroupJump(r.count)) : SolveRecordBytes(r.op, 0);
    });
    EmitSolveCode(matrix, computed, [matrix](auto&& f) {
        bool going = true;
        ForEachSolveOpCode(matrix, [&](const sSolveOpCode& r) {
            if (going) going = f(r, r.op == 0 ? GroupJump(r.count) : 0);
        });
    });
}

}  // namespace SPICE_NS
