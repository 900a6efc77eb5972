// Machine-code generation for the real refactorisation and the real solve.
//
// The code is straight-line code in which every element is reached through a RIP-relative
// memory operand. The factor code, and the extended build's solve code, are x87 code: the
// factor multiplier and the solve's running value stay on the x87 stack (depth at most 2 in
// the double build, 3 in the extended one; 80-bit extended operands are only ever loaded or
// stored). The double build's solve code is scalar SSE code (SseSolveWriter). A buffer is
// written while read-write and switched to read-execute before it is first called.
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
#include <vector>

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

void Release(CodeBlock* block, MatrixFrame* live) {
    if (!block->map) return;
    if (!block->inArena) {
        munmap(block->map, block->length);
    } else if (block->owner == live) {
        // Inaccessible until the next build; the pages stay with the arena, so the next
        // ordering's code is written into memory already there (the arena gives them back
        // when the matrix goes).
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

namespace {

// The double build's solve code works in SSE registers, with the operations of the loops in
// their order and the same rounding: xmm0 holds the running value t; in the forward sweep xmm1
// holds x of the next row when the column's last update falls on it (its value is loaded
// before the zero test, so that a skipped column leaves it there too, and the next row starts
// from the register instead of from memory); in the back sweep xmm4 holds the last solution
// value, which the next row's first update takes when it falls on that column. xmm2 and xmm3
// are scratch; rax takes the zero test, which is by the bits (either zero skips, as t == 0).
// The code is called with the right-hand side in rdi: it reads it into x through the row map
// first (movsd xmm0,[rdi + 8 row]; movsd [x],xmm0 per row, 16 bytes) and writes each solution
// value through the column map as the back sweep makes it.
//   op 0  movsd xmm0,[a] | movapd xmm0,xmm1; [movsd xmm1,[next]]; movq rax,xmm0;
//         add rax,rax; jz over the column
//   op 1  mulsd xmm0,[b]; movsd [a],xmm0
//   op 2  movapd xmm2,xmm0; mulsd xmm2,[b]; movsd xmm3,[a]; subsd xmm3,xmm2; movsd [a],xmm3
//         (onto the next row: movapd xmm2,xmm0; mulsd xmm2,[b]; subsd xmm1,xmm2; movsd [a],xmm1)
//   op 3  movsd xmm0,[a]
//   op 4  movsd xmm2,[a]; mulsd xmm2,[b] | mulsd xmm2,xmm4; subsd xmm0,xmm2
//   op 5  movsd [a],xmm0; movsd [rdi + 8 column],xmm0; movapd xmm4,xmm0
// Bytes of a record: op 0 with t from xmm1 (flag1), the next row's value loaded (flag2) and
// its skip; op 2 onto the next row (flag1); op 4 from xmm4 (flag1).
int SseRecordBytes(unsigned op, bool flag1, bool flag2, int jump) {
    switch (op) {
        case 0: return (flag1 ? 4 : 8) + (flag2 ? 8 : 0) + 8 + (jump < 128 ? 2 : 6);
        case 1: return 16;
        case 2: return flag1 ? 24 : 32;
        case 3: return 8;
        case 4: return flag1 ? 16 : 20;
        case 5: return 20;
        default: return 0;
    }
}

// Whether the op 2 record r is its column's last update and falls on the row whose op 0
// follows it.
bool ToNextRow(const sSolveOpCode* r, const sSolveOpCode* following) {
    return r->op == 2 && following->op == 0 && following->a == r->a;
}

// Whether the op 4 record r is its row's first update and takes the value that the op 5
// before the row's op 3 stored.
bool FromLastSolution(const sSolveOpCode* stored, const sSolveOpCode* start,
                      const sSolveOpCode* r) {
    return start->op == 3 && stored->op == 5 && stored->a == r->b;
}

}  // namespace

long long SolveGatherBytes() {
    if constexpr (Build::kExtended) return 0;
    long long rows = 0;
    for (int i = 0; i < NsolveOpCodes; i++) rows += SolveOpCode[i].op == 3;
    return 16 * rows;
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
    // The record's neighbours in the list say where its operands are held (SseRecordBytes).
    const bool first = record == SolveOpCode;
    switch (record->op) {
        case 0: {
            const sSolveOpCode* last = record + record->count;
            return SseRecordBytes(0, !first && ToNextRow(record - 1, record),
                                  record->count > 1 && ToNextRow(last, last + 1),
                                  BytesToJump(record));
        }
        case 2: return SseRecordBytes(2, ToNextRow(record, record + 1), false, 0);
        case 4:
            return SseRecordBytes(4, !first && record - 1 != SolveOpCode &&
                                         FromLastSolution(record - 2, record - 1, record),
                                  false, 0);
        default: return SseRecordBytes(record->op, false, false, 0);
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
    long long total = 4 + SolveGatherBytes();
    for (int i = 0; i < NsolveOpCodes; i++) {
        if (SolveOpCode[i].op == 0) {
            // The op-1 and op-2 records of a column are counted once here and skipped below.
            int jump = BytesToJump(&SolveOpCode[i]);
            total += objectCodeSize(&SolveOpCode[i]) + static_cast<long long>(jump);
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

// The double build's solve code (the forms above SseRecordBytes), written from the records in
// their order at p, or only counted while p is null. A forward column is held until the record
// after it arrives, which says whether its last update falls on the next row.
class SseSolveWriter {
public:
    SseSolveWriter(unsigned char* p, MatrixFrame* matrix) : p_(p), matrix_(matrix) {}

    // False once an operand is out of reach of a displacement.
    bool Add(const sSolveOpCode& r) {
        if (!gathered_) Gather();
        switch (r.op) {
            case 0:
                FlushColumn(r);
                column_.push_back(r);
                break;
            case 1:
            case 2: column_.push_back(r); break;
            case 3:
                FlushColumn(r);
                Load(0, r.a);
                previous_ = r;
                break;
            case 4:
                Load(2, r.a);
                if (previous_.op == 3 && stored_ == r.b)
                    Registers(0xF2, kMul, 2, 4);
                else
                    Operand(0xF2, kMul, 2, r.b);
                Registers(0xF2, kSub, 0, 2);
                previous_ = r;
                break;
            case 5:
                Store(0, r.a);
                Argument(kStore, 0, matrix_->IntToExtColMap[r.a - matrix_->Intermediate]);
                Registers(0x66, kMovapd, 4, 0);
                stored_ = r.a;
                previous_ = r;
                break;
            default: break;
        }
        return !RIPsegmentFault;
    }

    // The final return; the code's length.
    long long Finish() {
        FlushColumn(sSolveOpCode{});
        if (p_) Ret(p_);
        return length_ + 4;
    }

private:
    enum : unsigned char { kLoad = 0x10, kStore = 0x11, kMul = 0x59, kSub = 0x5C, kMovapd = 0x28 };

    void Operand(unsigned char prefix, unsigned char op, int reg, Real* target) {
        if (p_) {
            p_[0] = prefix;
            p_[1] = 0x0F;
            p_[2] = op;
            p_[3] = static_cast<unsigned char>(reg << 3 | 5);
            const int32_t disp = CalcRIP(p_, 8, target);
            std::memcpy(p_ + 4, &disp, 4);
            p_ += 8;
        }
        length_ += 8;
    }
    void Registers(unsigned char prefix, unsigned char op, int to, int from) {
        if (p_) {
            p_[0] = prefix;
            p_[1] = 0x0F;
            p_[2] = op;
            p_[3] = static_cast<unsigned char>(0xC0 | to << 3 | from);
            p_ += 4;
        }
        length_ += 4;
    }
    // movsd to or from [rdi + 8 index], the entry `index` of the right-hand side.
    void Argument(unsigned char op, int reg, int index) {
        if (p_) {
            p_[0] = 0xF2;
            p_[1] = 0x0F;
            p_[2] = op;
            p_[3] = static_cast<unsigned char>(0x80 | reg << 3 | 7);
            const int32_t disp = static_cast<int32_t>(8LL * index);
            std::memcpy(p_ + 4, &disp, 4);
            p_ += 8;
        }
        length_ += 8;
    }
    void Gather() {
        gathered_ = true;
        Real* const x = matrix_->Intermediate;
        for (int i = matrix_->Size; i >= 1; i--) {
            const int reg = i & 1 ? 0 : 2;
            Argument(kLoad, reg, matrix_->IntToExtRowMap[i]);
            Store(reg, &x[i]);
        }
    }
    void Load(int reg, Real* from) { Operand(0xF2, kLoad, reg, from); }
    void Store(int reg, Real* to) { Operand(0xF2, kStore, reg, to); }

    // The held column, now that `following` (the next record, or an empty one at the end)
    // is known.
    void FlushColumn(const sSolveOpCode& following) {
        if (column_.empty()) return;
        const sSolveOpCode& head = column_.front();
        const sSolveOpCode& last = column_.back();
        const bool toNext = column_.size() > 2 && ToNextRow(&last, &following);
        long long jump = 16;
        for (size_t k = 2; k < column_.size(); k++)
            jump += k + 1 == column_.size() && toNext ? 24 : 32;
        if (fromRegister_)
            Registers(0x66, kMovapd, 0, 1);
        else
            Load(0, head.a);
        if (toNext) Load(1, last.a);
        // movq rax,xmm0; add rax,rax; jz
        static const unsigned char test[8] = {0x66, 0x48, 0x0F, 0x7E, 0xC0, 0x48, 0x01, 0xC0};
        Bytes(test, 8);
        if (jump < 128) {
            const unsigned char jz[2] = {0x74, static_cast<unsigned char>(jump)};
            Bytes(jz, 2);
        } else {
            const int32_t rel = static_cast<int32_t>(jump);  // the code is under INT_MAX / 2
            unsigned char jz[6] = {0x0F, 0x84};
            std::memcpy(jz + 2, &rel, 4);
            Bytes(jz, 6);
        }
        if (column_.size() > 1) {
            Operand(0xF2, kMul, 0, column_[1].b);
            Store(0, column_[1].a);
        }
        for (size_t k = 2; k < column_.size(); k++) {
            const sSolveOpCode& r = column_[k];
            Registers(0x66, kMovapd, 2, 0);
            Operand(0xF2, kMul, 2, r.b);
            if (k + 1 == column_.size() && toNext) {
                Registers(0xF2, kSub, 1, 2);
                Store(1, r.a);
            } else {
                Load(3, r.a);
                Registers(0xF2, kSub, 3, 2);
                Store(3, r.a);
            }
        }
        fromRegister_ = toNext;
        previous_ = last;
        column_.clear();
    }

    void Bytes(const unsigned char* b, int n) {
        if (p_) {
            std::memcpy(p_, b, size_t(n));
            p_ += n;
        }
        length_ += n;
    }

    unsigned char* p_;
    MatrixFrame* const matrix_;
    bool gathered_ = false;
    long long length_ = 0;
    std::vector<sSolveOpCode> column_;
    sSolveOpCode previous_{};
    Real* stored_ = nullptr;
    bool fromRegister_ = false;
};

// The double build's solve code for `matrix` from the records that each(g) passes to g in
// order: counted, placed and written.
template <class Each>
void EmitSseSolveCode(MatrixFrame* matrix, Each each) {
    RIPsegmentFault = 0;  // the count takes no displacements: a fault left over must not stop it
    SseSolveWriter counter(nullptr, matrix);
    each([&counter](const sSolveOpCode& r) { return counter.Add(r); });
    const long long computed = counter.Finish();
    if (computed > INT_MAX / 2) return;
    NsolveObjectCodeComputed = static_cast<int>(computed);
    unsigned char* code = MapCode(matrix, static_cast<std::size_t>(computed), 1, &solveBlock);
    if (!code) return;
    SolveObjectCode = code;
    RIPsegmentFault = 0;
    SseSolveWriter writer(code, matrix);
    bool going = true;
    each([&](const sSolveOpCode& r) { return going = going && writer.Add(r); });
    const long long length = going ? writer.Finish() : 0;
    if (going && !RIPsegmentFault && length == computed) {
        NsolveObjectCode = static_cast<int>(length);
        if (MakeExecutable(&solveBlock)) return;
        ClearSolveObjectCode(matrix);
        CompileMatrix2 = 1;
        return;
    }
    ClearSolveObjectCode(matrix);
    if (RIPsegmentFault) CompileMatrix2 = 1;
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
    if constexpr (!Build::kExtended) {
        EmitSseSolveCode(matrix, [](auto&& g) {
            for (int i = 0; i < NsolveOpCodes; i++)
                if (!g(SolveOpCode[i])) return;
        });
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
    if constexpr (!Build::kExtended) {
        EmitSseSolveCode(matrix, [matrix](auto&& g) {
            bool going = true;
            ForEachSolveOpCode(matrix, [&](const sSolveOpCode& r) {
                if (going) going = g(r);
            });
        });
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
