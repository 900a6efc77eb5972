// The three forms of the real refactorisation and solve: loops, op codes, generated code.
#include "sparse_fixture.h"

#include "spice/sparse/spcode.h"
#include "spice/sparse/spcompile.h"
#include "spice/sparse/spdefs.h"
#include "spice/shared/run/threadcounts.h"
#include "spice/spice/profiling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

// Both builds: the fallbacks, zero pivots, mode settings and the tuning. The double build's
// templates (64-bit operands) and their lengths are checked here too; the extended build's
// templates have their own tests.
namespace {

using namespace SPICE_NS;
using sparsetest::Circuit;
using sparsetest::Loaded;

unsigned short X87ControlWord() {
    unsigned short cw = 0;
    asm volatile("fnstcw %0" : "=m"(cw));
    return cw;
}

using sparsetest::X87StackEmpty;

class CompileTest : public ::testing::Test {
protected:
    // Every factorisation of the corpus is listed (the largest would exceed the limit of the
    // double build's lists), and every factor and solve list is kept beside its code, unless
    // a test lowers the limits.
    void SetUp() override {
        Reset();
        listed_ = spcListedFactorOpCodes;
        ratio_ = spcColumnsAboveMatrix;
        solveListed_ = spcListedSolveOpCodes;
        besideCode_ = spcListedFactorOpCodesBesideCode;
        cap_ = spcMaxFactorOpCodes;
        spcListedFactorOpCodes = 1LL << 40;
        spcListedSolveOpCodes = 1LL << 40;
        spcListedFactorOpCodesBesideCode = 1LL << 40;
    }
    void TearDown() override {
        Reset();
        spcCodePlacement = 0;
        spcAssumeNoMachineCode = 0;
        spcListedFactorOpCodes = listed_;
        spcColumnsAboveMatrix = ratio_;
        spcListedSolveOpCodes = solveListed_;
        spcListedFactorOpCodesBesideCode = besideCode_;
        spcMaxFactorOpCodes = cap_;
    }
    long long listed_ = 0;
    long long cap_ = 0;
    long long besideCode_ = 0;
    double ratio_ = 1.0;
    long long solveListed_ = 0;
    static void Reset() {
        ClearMatrixObjectCode();
        ResetFactorProfile();
        ResetSolveProfile();
        CompileMatrix1 = CompileMatrix2 = 0;
    }
    static void SetModes(int factor, int solve) {
        ClearMatrixObjectCode();
        CompileMatrix1 = factor;
        CompileMatrix2 = solve;
    }
};

// The factored values and two solutions after an ordering and two refactorisations in the
// present modes. The second load changes the values, not the pattern. The first solve of an
// ordering runs the loops: the second round's solve is the one of the solve mode. ranCode,
// when given, says whether both phases had generated code where the modes ask for it.
std::vector<Real> Factored(const Circuit& c, int factorMode, int solveMode,
                           bool* ranCode = nullptr) {
    ClearMatrixObjectCode();
    CompileMatrix1 = CompileMatrix2 = 0;
    Loaded l(c);
    EXPECT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1), 0);
    CompileMatrix1 = factorMode;
    CompileMatrix2 = solveMode;
    std::vector<Real> out;
    bool code = true;
    for (double scale : {1.0, 1.37}) {
        l.load(c, scale);
        for (int k = 1; k <= c.size; k++)
            if (l.m->Diag[k]) l.m->Diag[k]->Real += 0.01 * k;
        EXPECT_EQ(spFactor(l.m), 0);
        code = code && (factorMode < 2 || ObjectCode != nullptr);
        for (MatrixElement* e : l.where) out.push_back(e->Real);
        std::vector<Real> rhs(c.size + 1);
        for (int k = 1; k <= c.size; k++) rhs[k] = (k % 3 == 0) ? 0.0 : 1.0 / k;
        spSolve(l.m, rhs.data());
        out.insert(out.end(), rhs.begin() + 1, rhs.end());
    }
    code = code && (solveMode < 2 || SolveObjectCode != nullptr);
    if (ranCode) *ranCode = code;
    return out;
}

using sparsetest::SameBits;

struct Named {
    std::string name;
    Circuit c;
};

std::vector<Named> Corpus() {
    return {{"ladder", sparsetest::Ladder(40)},
            {"grid", sparsetest::Grid(9)},
            {"mna_small", sparsetest::RandomMna(30, 4, 7)},
            {"mna_large", sparsetest::RandomMna(300, 30, 11)}};
}

// The matrix of a zener model in a subcircuit, driven through a current monitor by a source
// whose other end floats (tests/fixtures/op/zener-floating-source-sweep.cir) at a point of its
// source stepping: four junctions, three of them behind series resistances, the floating node
// held by a gmin alone, and junction conductances from 1e-12 to 40 S. Equations: 1 the driven
// node, 2 the floating one, 3 the zener's cathode, 4 and 5 its inner nodes, 6 to 8 the
// junctions behind the series resistances, 9 and 10 the two sources' currents.
Circuit ZenerSweepMatrix() {
    Circuit c;
    c.size = 10;
    c.vsource(1, 2, 9);
    c.vsource(1, 3, 10);
    c.add(2, 2, 1.0e-12);                       // the floating node's gmin
    c.admittance(3, 6, 1.0 / 0.14);             // forward junction's series resistance
    c.admittance(6, 0, 37.4312 + 1.0e-15);      // forward junction, conducting
    c.admittance(5, 3, 2.31877e-9 + 1.0e-15);   // low leakage junction, no series resistance
    c.admittance(0, 7, 1.0);                    // high leakage junction's series resistance
    c.admittance(7, 5, 4.12093e-4 + 1.0e-15);   // high leakage junction
    c.admittance(0, 8, 1.0 / 0.05324657);       // blocking junction's series resistance
    c.admittance(8, 4, 1.93741e-12 + 1.0e-15);  // blocking junction, reverse biased
    c.admittance(3, 4, 1.0 / 0.0311172);        // the breakdown resistance
    return c;
}

// The loops, the op codes and the generated code do the same operations in the same order
// and round alike, in each build and in every pairing of a factor form with a solve form: the
// timing that picks a form moves only the speed, never a run's numbers (a path through
// singular points, such as the zener deck's source stepping, ends on another state when the
// last bits move).
TEST_F(CompileTest, ModesGiveTheSameResultsOnTheCorpus) {
    std::vector<Named> corpus = Corpus();
    corpus.push_back({"mna_dense", sparsetest::RandomMna(80, 40, 3)});
    corpus.push_back({"zener sweep", ZenerSweepMatrix()});
    for (const Named& n : corpus) {
        SCOPED_TRACE(n.name);
        const std::vector<Real> loops = Factored(n.c, 0, 0);
        // The generated code rounds like the loops whatever precision the x87 unit was left
        // in (the process default keeps 64 significant bits), and leaves that setting as it
        // was: the tuning switches forms during a run, which must not change its numbers.
        const unsigned short before = X87ControlWord();
        for (int factor = 0; factor <= 2; factor++)
            for (int solve = 0; solve <= 2; solve++) {
                if (factor == 0 && solve == 0) continue;
                bool ranCode = false;
                EXPECT_TRUE(SameBits(loops, Factored(n.c, factor, solve, &ranCode)))
                    << "factor mode " << factor << ", solve mode " << solve;
                EXPECT_TRUE(ranCode) << "no generated code in mode 2";
            }
        EXPECT_EQ(X87ControlWord(), before);
        EXPECT_TRUE(X87StackEmpty());
    }
}

// Complex values after an ordering and two refactorisations with the factor in the given
// mode (the op codes serve complex refactorisations from mode 1 on).
std::vector<Real> ComplexFactored(const Circuit& c, int factorMode) {
    ClearMatrixObjectCode();
    CompileMatrix1 = CompileMatrix2 = 0;
    Loaded l(c, true, 1);
    EXPECT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1), 0);
    CompileMatrix1 = factorMode;
    std::vector<Real> out;
    for (double scale : {1.0, 0.73}) {
        l.load(c, scale);
        EXPECT_EQ(spFactor(l.m), 0);
        for (MatrixElement* e : l.where) {
            out.push_back(e->Real);
            out.push_back(e->Imag);
        }
    }
    EXPECT_EQ(spcFactorOpsMade(), factorMode >= 1);
    EXPECT_EQ(ObjectCode, nullptr);  // no generated code for complex values
    return out;
}

TEST_F(CompileTest, ComplexRefactorisationThroughOpCodesMatchesTheLoops) {
    for (const Named& n : Corpus()) {
        SCOPED_TRACE(n.name);
        const std::vector<Real> loops = ComplexFactored(n.c, 0);
        EXPECT_TRUE(SameBits(loops, ComplexFactored(n.c, 1)));
        EXPECT_TRUE(SameBits(loops, ComplexFactored(n.c, 2)));
    }
    // A pivot that cancels to zero is singular at its step, as the loops report it.
    Circuit c;
    c.size = 2;
    c.add(1, 1, {1.0, 1.0});
    c.add(1, 2, {1.0, 0.0});
    c.add(2, 1, {1.0, 1.0});
    c.add(2, 2, {2.0, 1.0});
    Loaded l(c, false, 1);
    ASSERT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1), 0);
    CompileMatrix1 = 1;
    l.load(c);
    l.where[3]->Real = 1.0;  // 1 - (1+i) x 1 / (1+i) = 0
    l.where[3]->Imag = 0.0;
    ASSERT_EQ(l.m->IntToExtRowMap[2], 2) << "ordering moved the cancelling pivot";
    ASSERT_EQ(l.m->IntToExtColMap[2], 2);
    EXPECT_EQ(spFactor(l.m), 8);
    EXPECT_NE(FactorOpCode, nullptr);
    int row = 0, col = 0;
    spWhereSingular(l.m, &row, &col);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(col, 2);
}

#if !CORVENA_EXTENDED
// A refactorisation of more records than the double build lists is recorded in the stream
// alone, made straight from the matrix: no list and no generated code in any mode, the same
// count of records, and the loops' bits in real and complex arithmetic.
TEST_F(CompileTest, LargeRefactorisationsRunFromTheStreamAlone) {
    spcColumnsAboveMatrix = 1e30;  // never the column form (its own tests)
    for (const Named& n : Corpus()) {
        SCOPED_TRACE(n.name);
        spcListedFactorOpCodes = 1LL << 40;
        const std::vector<Real> loops = Factored(n.c, 0, 0);
        const std::vector<Real> complexLoops = ComplexFactored(n.c, 0);
        Factored(n.c, 1, 1);
        ASSERT_NE(FactorOpCode, nullptr);
        const int listed = NfactorOpCodes;
        spcListedFactorOpCodes = 0;
        for (int mode : {1, 2}) {
            EXPECT_TRUE(SameBits(loops, Factored(n.c, mode, mode))) << mode;
            EXPECT_EQ(FactorOpCode, nullptr);
            EXPECT_EQ(ObjectCode, nullptr);
            EXPECT_TRUE(spcFactorOpsMade());
            EXPECT_EQ(NfactorOpCodes, listed);
        }
        EXPECT_TRUE(SameBits(complexLoops, ComplexFactored(n.c, 1)));
        EXPECT_FALSE(spcFactorColumnsMade());
    }
}
#endif

#if !CORVENA_EXTENDED
// Above the list's limit the form follows the memory it would take: a grid's refactorisation,
// whose stream would outgrow the factor, runs by columns; a ladder's, a few records per
// element, keeps its stream (and the one pass's lean steps with it).
TEST_F(CompileTest, LargeRefactorisationsTakeTheColumnsWhereTheStreamOutgrowsTheFactor) {
    spcListedFactorOpCodes = 0;
    const struct {
        const char* name;
        Circuit c;
        bool columns;
    } cases[] = {{"ladder", sparsetest::Ladder(200), false},
                 {"grid", sparsetest::Grid(20), true},
                 {"ladder after the grid", sparsetest::Ladder(200), false}};
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        Factored(t.c, 1, 1);
        EXPECT_EQ(spcFactorColumnsMade(), t.columns);
        EXPECT_TRUE(spcFactorOpsMade());
        sMemoryPart parts[16];
        const int n = spcRecordedFormParts(parts, 16);
        size_t stream = 0, columns = 0;
        for (int i = 0; i < n; i++) {
            if (std::string(parts[i].name) == "factorStream") stream = parts[i].bytes;
            if (std::string(parts[i].name) == "factorColumns") columns = parts[i].bytes;
        }
        // The unused form holds nothing.
        EXPECT_EQ(stream > 0, !t.columns);
        EXPECT_EQ(columns > 0, t.columns);
    }
}
#endif

// The bytes of a recorded form by its name in the memory breakdown.
size_t RecordedBytes(const char* name) {
    sMemoryPart parts[16];
    const int n = spcRecordedFormParts(parts, 16);
    for (int i = 0; i < n; i++)
        if (std::string(parts[i].name) == name) return parts[i].bytes;
    return 0;
}

// An ordering of more factor records than the cap gets no list, no stream and no generated
// code, in either mode; the double build's column form stands for them (whatever the stream's
// size would be), with the loops' bits, real and complex, and the count of the records the list
// would hold. At the cap itself the list is still made. The extended build, which has no
// column form, runs the loops.
TEST_F(CompileTest, AboveTheCapOnlyTheColumnFormIsMade) {
    const long long cap = spcMaxFactorOpCodes;  // restored by TearDown
    spcColumnsAboveMatrix = 1e30;  // below the cap: never the columns
    for (const Named& n : Corpus()) {
        SCOPED_TRACE(n.name);
        spcMaxFactorOpCodes = cap;
        const std::vector<Real> loops = Factored(n.c, 0, 0);
        const std::vector<Real> complexLoops = ComplexFactored(n.c, 0);
        Factored(n.c, 2, 2);
        ASSERT_NE(FactorOpCode, nullptr);
        const int listed = NfactorOpCodes;
        spcMaxFactorOpCodes = listed;
        Factored(n.c, 1, 1);
        EXPECT_NE(FactorOpCode, nullptr) << "at the cap";
        EXPECT_FALSE(spcFactorColumnsMade());
        spcMaxFactorOpCodes = listed - 1;
        for (int mode : {1, 2}) {
            SCOPED_TRACE(mode);
            EXPECT_TRUE(SameBits(loops, Factored(n.c, mode, mode)));
            EXPECT_EQ(FactorOpCode, nullptr);
            EXPECT_EQ(ObjectCode, nullptr);
            EXPECT_EQ(RecordedBytes("factorList"), 0u);
            EXPECT_EQ(RecordedBytes("factorStream"), 0u);
            EXPECT_EQ(RecordedBytes("factorCode"), 0u);
            EXPECT_EQ(spcFactorColumnsMade(), !Build::kExtended);
            EXPECT_EQ(RecordedBytes("factorColumns") > 0, !Build::kExtended);
            EXPECT_EQ(spcFactorOpsMade(), !Build::kExtended);
            // What the run's summary prints as the count of op codes.
            if (!Build::kExtended) {
                EXPECT_EQ(NfactorOpCodes, listed);
            }
        }
        if (!Build::kExtended) {
            EXPECT_TRUE(SameBits(complexLoops, ComplexFactored(n.c, 1)));
        }
    }
}

// A factor or solve list above its limit is given back once the code is made from it: the code
// and the stream serve every later refactorisation and solve, with the loops' bits, and the
// run's counts of records stay.
TEST_F(CompileTest, LongListsAreGivenBackOnceTheCodeIsMade) {
    for (const Named& n : Corpus()) {
        SCOPED_TRACE(n.name);
        spcListedSolveOpCodes = spcListedFactorOpCodesBesideCode = 1LL << 40;
        const std::vector<Real> loops = Factored(n.c, 0, 0);
        Factored(n.c, 2, 2);
        ASSERT_NE(SolveOpCode, nullptr);
        ASSERT_NE(FactorOpCode, nullptr);
        const int records = NsolveOpCodes, factorRecords = NfactorOpCodes;
        spcListedSolveOpCodes = spcListedFactorOpCodesBesideCode = 0;
        const std::vector<Real> given = Factored(n.c, 2, 2);
        EXPECT_TRUE(SameBits(loops, given));
        if (ObjectCode) {
            EXPECT_EQ(FactorOpCode, nullptr);
            EXPECT_EQ(NfactorOpCodes, factorRecords);
            EXPECT_TRUE(spcFactorOpsMade());
        }
        if (!SolveObjectCode) continue;  // no generated code on this processor: the list stays
        EXPECT_EQ(SolveOpCode, nullptr);
        EXPECT_EQ(NsolveOpCodes, records);
        EXPECT_EQ(SolveCodeLength(), 0);
    }
}

// A solve list above its limit is never made: the code made straight from the matrix is the
// very code that the list makes (the same records, placed at the same address).
TEST_F(CompileTest, SolveCodeWithoutTheListIsTheListsCode) {
    for (const Named& n : Corpus()) {
        SCOPED_TRACE(n.name);
        Loaded l(n.c);
        ASSERT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1), 0);
        auto make = [&](long long limit) {
            spcListedSolveOpCodes = limit;
            SetModes(2, 2);
            l.m->Partitioned = 0;
            l.load(n.c);
            EXPECT_EQ(spFactor(l.m), 0);
            std::vector<Real> rhs(n.c.size + 1, 1.0);
            rhs[1] = 0.0;  // a zero entry takes the skip of its column
            spSolve(l.m, rhs.data());
            spSolve(l.m, rhs.data());
            const auto* code = SolveObjectCode;
            return std::vector<unsigned char>(code, code ? code + NsolveObjectCode : code);
        };
        const std::vector<unsigned char> listed = make(1LL << 40);
        if (listed.empty()) continue;  // no generated code on this processor
        ASSERT_NE(SolveOpCode, nullptr);
        const int records = NsolveOpCodes, forward = Nphase1;
        const long long lists = spcSolveListsMade;
        const std::vector<unsigned char> straight = make(0);
        EXPECT_EQ(spcSolveListsMade, lists);
        EXPECT_EQ(SolveOpCode, nullptr);
        EXPECT_EQ(NsolveOpCodes, records);
        EXPECT_EQ(Nphase1, forward);
        EXPECT_EQ(NsolveObjectCode, NsolveObjectCodeComputed);
        EXPECT_TRUE(listed == straight);
    }
}

TEST_F(CompileTest, EmittedLengthsMatchTheComputedOnes) {
    bool longJump = false;
    for (const Named& n : Corpus()) {
        SCOPED_TRACE(n.name);
        Loaded l(n.c);
        ASSERT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1), 0);
        SetModes(2, 2);
        ASSERT_TRUE(X87StackEmpty());
        ASSERT_EQ(spFactor(l.m), 0);
        ASSERT_NE(ObjectCode, nullptr);
        EXPECT_TRUE(X87StackEmpty());
        // The first solve of an ordering runs the loops; the second makes the solve code.
        std::vector<Real> rhs(n.c.size + 1, 1.0);
        spSolve(l.m, rhs.data());
        EXPECT_EQ(SolveObjectCode, nullptr);
        std::fill(rhs.begin(), rhs.end(), 1.0);
        rhs[1] = 0.0;  // a zero entry takes the skip of its column
        spSolve(l.m, rhs.data());
        ASSERT_NE(SolveObjectCode, nullptr);
        EXPECT_TRUE(X87StackEmpty());
        EXPECT_EQ(NobjectCode, NobjectCodeComputed);
        EXPECT_EQ(NobjectCode, FactorCodeLength());
        EXPECT_EQ(NsolveObjectCode, NsolveObjectCodeComputed);
        long long sum = 4;
        for (int i = 0; i < NsolveOpCodes; i++) {
            sum += objectCodeSize(&SolveOpCode[i]);
            if (SolveOpCode[i].op == 0 && BytesToJump(&SolveOpCode[i]) >= 128) longJump = true;
        }
        EXPECT_EQ(sum, NsolveObjectCode);
        // The code sits in the arena's code part, within reach of the data.
        EXPECT_GE(ObjectCode, reinterpret_cast<unsigned char*>(l.m->Arena.CodeBase));
        EXPECT_LT(SolveObjectCode, reinterpret_cast<unsigned char*>(l.m->Arena.Base));
    }
    EXPECT_TRUE(longJump) << "no column of the corpus needs the 32-bit jump";
}

TEST_F(CompileTest, SizeOneMatrix) {
    Circuit c;
    c.size = 1;
    c.add(1, 1, 4.0);
    Loaded l(c);
    ASSERT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1), 0);
    SetModes(2, 2);
    l.load(c);
    ASSERT_EQ(spFactor(l.m), 0);
    EXPECT_EQ(NfactorOpCodes, 0);
    EXPECT_EQ(ObjectCode, nullptr);
    Real first[2] = {0.0, 2.0};
    spSolve(l.m, first);  // the loops; the second solve makes the lists
    EXPECT_EQ(first[1], 0.5);
    EXPECT_EQ(NsolveOpCodes, 0);
    Real rhs[2] = {0.0, 2.0};
    spSolve(l.m, rhs);
    EXPECT_EQ(rhs[1], 0.5);
    ASSERT_EQ(NsolveOpCodes, 4);
    EXPECT_EQ(Nphase1, 2);
    const unsigned ops[] = {0, 1, 3, 5};
    for (int i = 0; i < 4; i++) EXPECT_EQ(SolveOpCode[i].op, ops[i]);
    // 80-bit loads and stores are longer than 64-bit ones: 47 bytes in the extended build.
    EXPECT_EQ(NsolveObjectCode, Build::kExtended ? 47 : 43);
    EXPECT_EQ(NsolveObjectCode, SolveCodeLength());
}

TEST_F(CompileTest, BufferOutOfReachFallsBackToOpCodes) {
    for (const Named& n : Corpus()) {
        SCOPED_TRACE(n.name);
        std::vector<Real> loops = Factored(n.c, 0, 0);
        spcCodePlacement = 1;
        std::vector<Real> far = Factored(n.c, 2, 2);
        spcCodePlacement = 0;
        // The op codes serve: their bits (the loops' in the double build).
        EXPECT_TRUE(SameBits(Factored(n.c, 1, 1), far));
        if (!Build::kExtended) {
            EXPECT_TRUE(SameBits(loops, far));
        }
        EXPECT_EQ(CompileMatrix1, 1);
        EXPECT_EQ(CompileMatrix2, 1);
        EXPECT_EQ(ObjectCode, nullptr);
        EXPECT_EQ(SolveObjectCode, nullptr);
        EXPECT_NE(FactorOpCode, nullptr);
        EXPECT_NE(SolveOpCode, nullptr);
    }
}

// A processor without what the generated code uses gets the interpreted op codes instead,
// with the same bits.
TEST_F(CompileTest, WithoutTheProcessorFeaturesTheOpCodesServe) {
    for (const Named& n : Corpus()) {
        SCOPED_TRACE(n.name);
        std::vector<Real> loops = Factored(n.c, 0, 0);
        spcAssumeNoMachineCode = 1;
        std::vector<Real> plain = Factored(n.c, 2, 2);
        spcAssumeNoMachineCode = 0;
        EXPECT_TRUE(SameBits(Factored(n.c, 1, 1), plain));
        if (!Build::kExtended) {
            EXPECT_TRUE(SameBits(loops, plain));
        }
        EXPECT_EQ(CompileMatrix1, 1);
        EXPECT_EQ(CompileMatrix2, 1);
        EXPECT_EQ(ObjectCode, nullptr);
        EXPECT_EQ(SolveObjectCode, nullptr);
        EXPECT_NE(FactorOpCode, nullptr);
        EXPECT_NE(SolveOpCode, nullptr);
    }
    EXPECT_EQ(MachineCodeSupported(), true) << "this processor runs the generated code";
}

TEST_F(CompileTest, ModeSettingsDecideWhatIsBuilt) {
    Circuit c = sparsetest::Grid(4);
    Loaded l(c);
    ASSERT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1), 0);
    SetModes(0, 1);
    ASSERT_EQ(spFactor(l.m), 0);
    EXPECT_EQ(FactorOpCode, nullptr);
    EXPECT_EQ(ObjectCode, nullptr);
    std::vector<Real> rhs(c.size + 1, 1.0);
    for (int k = 0; k < 2; k++) spSolve(l.m, rhs.data());
    EXPECT_NE(SolveOpCode, nullptr);
    EXPECT_EQ(SolveObjectCode, nullptr);
    // A new ordering rebuilds the lists for the modes then in force.
    SetModes(1, 0);
    l.load(c);
    ASSERT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1), 0);
    ASSERT_EQ(spFactor(l.m), 0);
    EXPECT_NE(FactorOpCode, nullptr);
    EXPECT_EQ(ObjectCode, nullptr);
    EXPECT_EQ(SolveOpCode, nullptr);

    for (auto [value, max, want] : {std::tuple{-1, 3, 0}, {0, 3, 0}, {2, 3, 2}, {3, 3, 3},
                                    {7, 3, 3}, {3, 2, 2}})
        EXPECT_EQ(LimitCompileMatrix(value, max), want) << value << " " << max;
}

TEST_F(CompileTest, ZeroPivotIsSingularInEveryMode) {
    // Refactorised as [[1, 1], [1, 1]]: the second pivot cancels exactly.
    Circuit c;
    c.size = 3;
    c.add(1, 1, 1.0);
    c.add(1, 2, 1.0);
    c.add(2, 1, 1.0);
    c.add(2, 2, 2.0);
    c.add(3, 3, 2.0);
    c.add(2, 3, 1.0);
    c.add(3, 2, 1.0);
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        Loaded l(c, false);
        ClearMatrixObjectCode();
        CompileMatrix1 = CompileMatrix2 = 0;
        ASSERT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1), 0);
        int step = l.m->ExtToIntRowMap[2] == 2 ? 2 : 0;
        ASSERT_EQ(step, 2) << "ordering moved the cancelling pivot";
        CompileMatrix1 = CompileMatrix2 = mode;
        l.load(c);
        l.where[3]->Real = 1.0;
        EXPECT_EQ(spFactor(l.m), 8);
        if (mode == 2) {
            EXPECT_NE(ObjectCode, nullptr);
        }
        int row = 0, col = 0;
        spWhereSingular(l.m, &row, &col);
        EXPECT_EQ(row, 2);
        EXPECT_EQ(col, 2);
    }
}

TEST_F(CompileTest, DisplacementsAndPlainBuffers) {
    unsigned char* code = ExecutableMalloc(100);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(*reinterpret_cast<uint32_t*>(code - 16), 116u);
    for (int k = 0; k < 100; k++) ASSERT_EQ(code[k], 0);
    Real near = 0.0;
    RIPsegmentFault = 0;
    int32_t disp = CalcRIP(code, 6, &near);
    if (std::llabs(reinterpret_cast<intptr_t>(&near) - reinterpret_cast<intptr_t>(code + 6)) <
        (1LL << 31)) {
        EXPECT_EQ(disp, reinterpret_cast<intptr_t>(&near) - reinterpret_cast<intptr_t>(code + 6));
        EXPECT_EQ(RIPsegmentFault, 0);
    }
    RIPsegmentFault = 0;
    EXPECT_EQ(CalcRIP(code, 6, reinterpret_cast<Real*>(code + 6 + (1LL << 31) - 1)), INT32_MAX);
    EXPECT_EQ(RIPsegmentFault, 0);
    EXPECT_EQ(CalcRIP(code, 6, reinterpret_cast<Real*>(code + 6 + (1LL << 31))), 0);
    EXPECT_EQ(RIPsegmentFault, 1);
    RIPsegmentFault = 0;
    EXPECT_EQ(CalcRIP(code, 6, reinterpret_cast<Real*>(code + 6 - (1LL << 31))), INT32_MIN);
    EXPECT_EQ(RIPsegmentFault, 0);
    ExecutableFree(code);
}

TEST_F(CompileTest, AlternatingMatricesUseTheirOwnCode) {
    Circuit a = sparsetest::Grid(5), b = sparsetest::RandomMna(25, 3, 5);
    Loaded la(a), lb(b);
    ASSERT_EQ(spOrderAndFactor(la.m, nullptr, 1e-3, 0.0, 1), 0);
    ASSERT_EQ(spOrderAndFactor(lb.m, nullptr, 1e-3, 0.0, 1), 0);
    SetModes(2, 2);
    for (int round = 0; round < 2; round++) {
        for (Loaded* l : {&la, &lb}) {
            const Circuit& c = l == &la ? a : b;
            l->load(c);
            ASSERT_EQ(spFactor(l->m), 0);
            std::vector<Real> rhs(c.size + 1, 1.0);
            spSolve(l->m, rhs.data());
            double residual = sparsetest::RelativeResidual(
                c, std::vector<sparsetest::cplx>(rhs.begin(), rhs.end()),
                std::vector<sparsetest::cplx>(c.size + 1, 1.0));
            EXPECT_LT(residual, 1e-10) << "round " << round;
        }
    }
}

TEST_F(CompileTest, TunerMeasuresEachModeAndSettles) {
    Circuit c = sparsetest::Grid(6);
    Loaded l(c);
    ASSERT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1), 0);
    UICompileMatrix = 2;
    SetModes(2, 2);
    MatrixCompileTime0 = MatrixCompileTime1 = MatrixCompileTime2 = 1e308;
    MatrixSolveTime0 = MatrixSolveTime1 = MatrixSolveTime2 = 1e308;
    std::vector<Real> rhs(c.size + 1);
    auto step = [&] {
        l.load(c);
        ASSERT_EQ(spFactor(l.m), 0);
        std::fill(rhs.begin(), rhs.end(), 1.0);
        spSolve(l.m, rhs.data());
    };
    step();  // the ordering's first solve runs the loops, unmeasured
    spcFactorProfile()->state = 1;
    spcSolveProfile()->state = 1;
    for (int k = 0; k < 31; k++) step();
    EXPECT_EQ(CompileMatrix1, 2);
    EXPECT_EQ(spcFactorProfile()->nsamples, 31);
    step();  // 32nd: mode 2 timed, mode 1 measured from here
    EXPECT_EQ(CompileMatrix1, 1);
    EXPECT_EQ(CompileMatrix2, 1);
    EXPECT_LT(MatrixCompileTime2, 1e308);
    for (int k = 0; k < 31; k++) step();
    EXPECT_EQ(CompileMatrix1, 0);
    EXPECT_LT(MatrixCompileTime1, 1e308);
    for (int k = 0; k < 31; k++) step();  // the 94th decides and runs unmeasured
    EXPECT_EQ(spcFactorProfile()->state, 3);
    EXPECT_EQ(spcSolveProfile()->state, 3);
    EXPECT_LT(MatrixCompileTime0, 1e308);
    EXPECT_LT(MatrixSolveTime0, 1e308);
    EXPECT_EQ(spcFactorProfile()->nsamples, 0);
    // The chosen form exists (or the loops serve).
    if (CompileMatrix2 == 2) {
        EXPECT_NE(SolveObjectCode, nullptr);
    }
    if (CompileMatrix2 == 1) {
        EXPECT_NE(SolveOpCode, nullptr);
    }
    if (CompileMatrix1 == 0) {
        EXPECT_EQ(FactorOpCode, nullptr);
    }
    double residual = sparsetest::RelativeResidual(
        c, std::vector<sparsetest::cplx>(rhs.begin(), rhs.end()),
        std::vector<sparsetest::cplx>(c.size + 1, 1.0));
    EXPECT_LT(residual, 1e-10);
    ResetFactorProfile();
    EXPECT_EQ(spcFactorProfile()->state, 0);
}

// The tuner's choice from the forms' mean times (code, op codes, loops, microseconds): a form
// beats another by 5 % and by more than the clock resolves (0.05 us); times the clock cannot
// tell apart are a tie, which the op codes take (only they fuse a refactorisation with the
// solve's forward sweep). The samples are written before each decision, so the choice is the
// rule's and not the machine's.
TEST_F(CompileTest, TunerChoosesByResolvedTimesAndGivesTiesToTheOpCodes) {
    struct Case {
        double code, ops, loops;
        int mode;
    };
    const Case cases[] = {
        {0.020, 0.030, 0.025, 1},  // a small factor: every form within the clock's reach
        {0.020, 0.100, 0.100, 2},  // the code 80 ns faster
        {1.00, 1.02, 1.50, 1},     // 20 ns apart at a microsecond
        {1.00, 2.00, 2.00, 2},
        {2.00, 2.00, 1.00, 0},
        {0.10, 0.12, 0.08, 1},     // the loops 40 ns faster: a tie
        {0.30, 0.30, 0.10, 0},
        {0.30, 0.50, 0.40, 2},
        {0.50, 0.30, 0.40, 1},
    };
    Circuit c = sparsetest::Grid(4);
    for (const Case& t : cases) {
        Loaded l(c);
        ASSERT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1), 0);
        UICompileMatrix = 2;
        SetModes(2, 2);
        auto step = [&] {
            l.load(c);
            ASSERT_EQ(spFactor(l.m), 0);
        };
        auto write = [](double us) {
            sProfile* p = spcFactorProfile();
            ASSERT_EQ(p->nsamples, 31);
            for (double& v : p->samples) v = us * 29.0 / 30.0;
        };
        step();
        spcFactorProfile()->state = 1;
        for (int k = 0; k < 31; k++) step();
        write(t.code);
        for (int k = 0; k < 31; k++) step();
        write(t.ops);
        for (int k = 0; k < 31; k++) step();
        write(t.loops);
        step();
        ASSERT_EQ(spcFactorProfile()->state, 3);
        EXPECT_EQ(CompileMatrix1, t.mode) << t.code << " " << t.ops << " " << t.loops;
    }
    ResetFactorProfile();
}

}  // namespace

namespace {

// The forms are compared by their profile times: a sample the system stretched (the process
// off the processor for milliseconds) or a slow first run must not move the time, while a
// form that is slower throughout must show it.

// A long solve whose list is never made: the tuning's measurement of the op codes runs its
// stream, its code and its stream are never held at once (the code is made again when the
// tuning settles on it), and once the tuning settles on the generated code the stream is not
// kept (nor made again for a new ordering); the solutions keep the loops' bits.
TEST_F(CompileTest, SettlingOnTheCodeDropsALongSolvesStream) {
    auto streamBytes = [] {
        sMemoryPart parts[16];
        const int n = spcRecordedFormParts(parts, 16);
        for (int i = 0; i < n; i++)
            if (std::string(parts[i].name) == "solveStream") return parts[i].bytes;
        return size_t{0};
    };
    Circuit c = sparsetest::Grid(12);
    Loaded l(c);
    ASSERT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1), 0);
    spcListedSolveOpCodes = 0;
    UICompileMatrix = 2;
    SetModes(2, 2);
    std::vector<Real> rhs(c.size + 1), loops(c.size + 1);
    auto step = [&] {
        l.load(c);
        ASSERT_EQ(spFactor(l.m), 0);
        std::fill(rhs.begin(), rhs.end(), 1.0);
        rhs[2] = 0.0;
        spSolve(l.m, rhs.data());
        EXPECT_FALSE(SolveObjectCode && streamBytes() > 0) << "code and stream held at once";
    };
    step();
    loops = rhs;  // the ordering's first solve runs the loops
    spcFactorProfile()->state = 1;
    spcSolveProfile()->state = 1;
    for (int k = 0; k < 32; k++) step();
    ASSERT_EQ(CompileMatrix2, 1);
    EXPECT_EQ(SolveOpCode, nullptr);
    EXPECT_EQ(SolveObjectCode, nullptr);
    EXPECT_GT(streamBytes(), 0u);
    EXPECT_TRUE(SameBits(rhs, loops));
    for (int k = 0; k < 31; k++) step();
    ASSERT_EQ(CompileMatrix2, 0);
    EXPECT_EQ(streamBytes(), 0u);  // the loops are measured without it
    for (int k = 0; k < 31; k++) step();
    ASSERT_EQ(spcSolveProfile()->state, 3);
    EXPECT_TRUE(SameBits(rhs, loops));
    if (CompileMatrix2 != 2) return;  // the timing chose another form
    EXPECT_NE(SolveObjectCode, nullptr);
    EXPECT_EQ(streamBytes(), 0u);
    l.m->Partitioned = 0;
    for (int k = 0; k < 3; k++) step();
    ASSERT_NE(SolveObjectCode, nullptr);
    EXPECT_EQ(streamBytes(), 0u);
    EXPECT_TRUE(SameBits(rhs, loops));
}

}  // namespace
