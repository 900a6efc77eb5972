// The extended build's real refactorisation and solve in their three forms: the loops, the
// op codes and the generated x87 code on 80-bit operands.
#include "sparse_fixture.h"

#include "spice/sparse/spcode.h"
#include "spice/spice/profiling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#if CORVENA_EXTENDED
namespace {

using namespace SPICE_NS;
using sparsetest::Circuit;
using sparsetest::Loaded;

using sparsetest::X87StackEmpty;

class ExtendedCompileTest : public ::testing::Test {
protected:
    // The factor and solve lists stay beside their code, for the tests that read them.
    void SetUp() override {
        Reset();
        solveListed_ = spcListedSolveOpCodes;
        besideCode_ = spcListedFactorOpCodesBesideCode;
        spcListedSolveOpCodes = 1LL << 40;
        spcListedFactorOpCodesBesideCode = 1LL << 40;
    }
    void TearDown() override {
        Reset();
        spcListedSolveOpCodes = solveListed_;
        spcListedFactorOpCodesBesideCode = besideCode_;
    }
    long long solveListed_ = 0;
    long long besideCode_ = 0;
    static void Reset() {
        ClearMatrixObjectCode();
        ResetFactorProfile();
        ResetSolveProfile();
        CompileMatrix1 = CompileMatrix2 = 0;
    }
};

// The templates' lengths: the full 2 x 2 matrix gives 50 + 16 + 4 bytes of factor code and
// 130 bytes of solve code; a column group of 128 bytes or more takes the long jump.
TEST_F(ExtendedCompileTest, TemplateLengths) {
    Circuit two;
    two.size = 2;
    two.add(1, 1, 4.0);
    two.add(1, 2, 1.0);
    two.add(2, 1, 2.0);
    two.add(2, 2, 3.0);
    {
        Loaded l(two);
        ASSERT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1), 0);
        CompileMatrix1 = CompileMatrix2 = 2;
        l.load(two);
        ASSERT_EQ(spFactor(l.m), 0);
        ASSERT_NE(ObjectCode, nullptr);
        EXPECT_EQ(NobjectCode, 70);
        EXPECT_EQ(FactorCodeLength(), 70);
        Real rhs[3] = {0.0, 1.0, 2.0};
        spSolve(l.m, rhs);
        spSolve(l.m, rhs);
        ASSERT_NE(SolveObjectCode, nullptr);
        EXPECT_EQ(NsolveObjectCode, 130);
        EXPECT_EQ(SolveCodeLength(), 130);
        EXPECT_TRUE(X87StackEmpty());
    }
    ClearMatrixObjectCode();
    CompileMatrix1 = CompileMatrix2 = 0;
    // A large random circuit has columns on both sides of the 127-byte jump.
    const Circuit big = sparsetest::RandomMna(300, 30, 11);
    Loaded l(big);
    ASSERT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1), 0);
    CompileMatrix1 = CompileMatrix2 = 2;
    std::vector<Real> rhs(big.size + 1, 1.0);
    spSolve(l.m, rhs.data());
    spSolve(l.m, rhs.data());
    ASSERT_NE(SolveObjectCode, nullptr);
    bool shortJump = false, longJump = false;
    long long sum = 4;
    for (int i = 0; i < NsolveOpCodes; i++) {
        sum += objectCodeSize(&SolveOpCode[i]);
        if (SolveOpCode[i].op != 0) continue;
        const int jump = BytesToJump(&SolveOpCode[i]);
        EXPECT_EQ(jump, 16 + 24 * (int(SolveOpCode[i].count) - 1));
        (jump < 128 ? shortJump : longJump) = true;
    }
    EXPECT_EQ(sum, NsolveObjectCode);
    EXPECT_TRUE(shortJump);
    EXPECT_TRUE(longJump);
    EXPECT_TRUE(X87StackEmpty());
}

// The generated code keeps every intermediate in 80 bits: with a pivot of 1 + 2^-60, which
// no double holds, the system [[1, 1], [1, 1 + 2^-60]] x = [1, 1 + 2^-60] is solved to x = [0, 1];
// in double precision it would be singular.
TEST_F(ExtendedCompileTest, CodeKeepsTheExtendedDigits) {
    Circuit c;
    c.size = 2;
    c.add(1, 1, 1.0);
    c.add(1, 2, 1.0);
    c.add(2, 1, 1.0);
    c.add(2, 2, 2.0);
    Loaded l(c);
    ASSERT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1), 0);
    CompileMatrix1 = CompileMatrix2 = 2;
    const Real tiny = std::ldexp(1.0L, -60);
    for (int pass = 0; pass < 2; pass++) {
        l.load(c);
        SMPfindElt(l.m, 2, 2, 0)->Real = 1.0L + tiny;
        ASSERT_EQ(spFactor(l.m), 0);
        ASSERT_NE(ObjectCode, nullptr);
        Real rhs[3] = {0.0, 1.0, 1.0L + tiny};
        spSolve(l.m, rhs);
        EXPECT_NEAR(double(rhs[1]), 0.0, 1e-6) << pass;
        EXPECT_NEAR(double(rhs[2]), 1.0, 1e-6) << pass;
    }
    EXPECT_NE(SolveObjectCode, nullptr);
    EXPECT_TRUE(X87StackEmpty());
}

}  // namespace
#endif  // CORVENA_EXTENDED
