// The recorded factor and solves against the loops, in both precisions: right-hand sides whose
// zero entries skip columns (the row after a skipped one must read its value from memory), and
// the complex factor and solve of the same ordering.
#include "sparse_fixture.h"

#include "spice/spice/profiling.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace SPICE_NS;
using sparsetest::Circuit;
using sparsetest::Loaded;

struct Named {
    std::string name;
    Circuit c;
};

std::vector<Named> Corpus() {
    return {{"ladder", sparsetest::Ladder(40, 2.0e6)},
            {"grid", sparsetest::Grid(9)},
            {"mna", sparsetest::RandomMna(300, 30, 11, 1.0e5)}};
}

// Right-hand sides by pattern: entries from `from` on only, the first entry only, blocks of
// three zeros between blocks of two values, and all zero.
std::vector<std::vector<double>> RightHandSides(int size) {
    std::vector<std::vector<double>> all;
    for (int pattern = 0; pattern < 4; pattern++) {
        std::vector<double> b(size + 1, 0.0);
        for (int k = 1; k <= size; k++) {
            bool set = pattern == 0 ? k > 2 * size / 3
                     : pattern == 1 ? k == 1
                     : pattern == 2 ? k % 5 >= 3
                                    : false;
            if (set) b[k] = 1.0 / (k + 0.5);
        }
        all.push_back(b);
    }
    return all;
}

void Reset() {
    ClearMatrixObjectCode();
    ResetFactorProfile();
    ResetSolveProfile();
    CompileMatrix1 = CompileMatrix2 = 0;
}

// The factored values and every solution after an ordering and a refactorisation in `mode`;
// each right-hand side is solved twice (the first solve of an ordering runs the loops).
std::vector<Real> Results(const Circuit& c, int mode, bool complex) {
    Reset();
    Loaded l(c, true, complex ? 1 : 0);
    EXPECT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1), 0);
    CompileMatrix1 = mode;
    CompileMatrix2 = mode;
    l.load(c, 1.1);
    EXPECT_EQ(spFactor(l.m), 0);
    std::vector<Real> out;
    for (MatrixElement* e : l.where) {
        out.push_back(e->Real);
        out.push_back(e->Imag);
    }
    for (const std::vector<double>& b : RightHandSides(c.size)) {
        for (int repeat = 0; repeat < 2; repeat++) {
            std::vector<Real> re(b.begin(), b.end()), im(b.size(), 0.0);
            // Entry 0 (ground) is neither read nor written.
            re[0] = im[0] = 42.0;
            if (complex) {
                // Rows with a zero real part and a nonzero imaginary one are not skipped.
                for (size_t k = 1; k < b.size(); k++) im[k] = k % 7 == 0 ? 0.25 : 0.5 * b[k];
                SolveComplexMatrix(l.m, re.data(), im.data());
            } else {
                spSolve(l.m, re.data());
            }
            EXPECT_EQ(re[0], 42.0);
            EXPECT_EQ(im[0], 42.0);
            out.insert(out.end(), re.begin() + 1, re.end());
            out.insert(out.end(), im.begin() + 1, im.end());
        }
    }
    Reset();
    return out;
}

TEST(RecordedForms, FactorAndSolvesMatchTheLoopsBitForBit) {
    for (const Named& n : Corpus()) {
        for (bool complex : {false, true}) {
            SCOPED_TRACE(n.name + (complex ? " complex" : " real"));
            const std::vector<Real> loops = Results(n.c, 0, complex);
            EXPECT_TRUE(sparsetest::SameBits(loops, Results(n.c, 1, complex)));
        }
    }
}

// A zero entry whose column is skipped, right before a row whose value the interpreter would
// otherwise take from the skipped row's update: right-hand sides that start or end at each
// equation (whichever way the ordering numbers the ladder).
TEST(RecordedForms, SkippedColumnBeforeAChainedRow) {
    Circuit c = sparsetest::Ladder(12);
    std::vector<Real> expected;
    for (int mode : {0, 1}) {
        Reset();
        Loaded l(c);
        ASSERT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1), 0);
        CompileMatrix2 = mode;
        l.load(c);
        ASSERT_EQ(spFactor(l.m), 0);
        std::vector<Real> got;
        for (int edge = 1; edge <= 2 * c.size; edge++) {
            std::vector<Real> x(c.size + 1, 0.0);
            for (int k = 1; k <= c.size; k++)
                if (edge <= c.size ? k >= edge : k <= edge - c.size) x[k] = k;
            spSolve(l.m, x.data());
            got.insert(got.end(), x.begin() + 1, x.end());
        }
        if (mode == 0)
            expected = got;
        else
            EXPECT_TRUE(sparsetest::SameBits(expected, got));
        if (mode == 1) {
            EXPECT_NE(SolveOpCode, nullptr);
        }
    }
    Reset();
}

// The complex refactorisation with the solve in one pass against the refactorisation and the
// solve one after the other, with the loops and with the recorded forms: the factored values
// and the solutions bit for bit (the one pass only reorders independent work), for every
// right-hand side pattern (skipped columns included), each after a fresh load.
std::vector<Real> ComplexRuns(const Circuit& c, int mode, bool onePass) {
    Reset();
    Loaded l(c, true, 1);
    EXPECT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1), 0);
    CompileMatrix1 = CompileMatrix2 = mode;
    std::vector<Real> out;
    for (const std::vector<double>& b : RightHandSides(c.size)) {
        for (int repeat = 0; repeat < 2; repeat++) {
            l.load(c, 1.1 + repeat);
            std::vector<Real> re(b.begin(), b.end()), im(b.size(), 0.0);
            re[0] = im[0] = 42.0;
            for (size_t k = 1; k < b.size(); k++) im[k] = k % 7 == 0 ? 0.25 : 0.5 * b[k];
            if (onePass) {
                EXPECT_EQ(spFactorSolveComplex(l.m, re.data(), im.data()), 0);
            } else {
                EXPECT_EQ(spFactor(l.m), 0);
                SolveComplexMatrix(l.m, re.data(), im.data());
            }
            EXPECT_EQ(re[0], 42.0);
            EXPECT_EQ(im[0], 42.0);
            for (MatrixElement* e : l.where) {
                out.push_back(e->Real);
                out.push_back(e->Imag);
            }
            out.insert(out.end(), re.begin() + 1, re.end());
            out.insert(out.end(), im.begin() + 1, im.end());
        }
    }
    Reset();
    return out;
}

// A ladder with a coupling every few nodes: the rows of the plain chain take the one pass's
// lean records, the rows around a coupling its records of the general form.
Circuit TappedLadder() {
    Circuit c = sparsetest::Ladder(60, 2.0e6);
    for (int i = 5; i + 3 <= 60; i += 11) c.admittance(i, i + 3, sparsetest::cplx(2.0e-4, 1.0e-5));
    return c;
}

TEST(RecordedForms, ComplexFactorWithSolveMatchesFactorThenSolve) {
    std::vector<Named> corpus = Corpus();
    corpus.push_back({"tapped ladder", TappedLadder()});
    for (const Named& n : corpus) {
        for (int mode : {0, 1}) {
            SCOPED_TRACE(n.name + " mode " + std::to_string(mode));
            EXPECT_TRUE(sparsetest::SameBits(ComplexRuns(n.c, mode, false),
                                             ComplexRuns(n.c, mode, true)));
        }
    }
}

// Both record forms of the one pass are in use on the tapped ladder, and on the plain ladder
// nearly every step is lean (so the comparisons above run both).
TEST(RecordedForms, ComplexFactorWithSolveTakesLeanAndGeneralSteps) {
    for (const bool tapped : {false, true}) {
        SCOPED_TRACE(tapped ? "tapped ladder" : "ladder");
        const Circuit c = tapped ? TappedLadder() : sparsetest::Ladder(60, 2.0e6);
        Reset();
        Loaded l(c, true, 1);
        ASSERT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1), 0);
        CompileMatrix1 = CompileMatrix2 = 1;
        std::vector<Real> re(c.size + 1, 1.0), im(c.size + 1, 0.5);
        for (int pass = 0; pass < 2; pass++) {
            l.load(c, 1.0);
            ASSERT_EQ(spFactorSolveComplex(l.m, re.data(), im.data()), 0);
        }
        const int steps = l.m->Size - 1;
        if (tapped) {
            EXPECT_GT(spcComplexLeanSteps, 0);
            EXPECT_LT(spcComplexLeanSteps, steps);
        } else {
            // Only the steps at the source and its branch equation differ from the chain.
            EXPECT_GE(spcComplexLeanSteps, steps - 4);
        }
    }
    Reset();
}

// A zero pivot at every step (each external row cleared in turn, on a chain step and on the
// steps around a coupling): the one pass reports the singular matrix at the position the loops
// report and leaves the right-hand side as it was.
TEST(RecordedForms, ComplexFactorWithSolveFindsEachZeroPivot) {
    const Circuit c = TappedLadder();
    for (int row = 2; row <= c.size; row++) {
        SCOPED_TRACE("row " + std::to_string(row));
        int where[2][2] = {};
        for (int mode : {0, 1}) {
            Reset();
            Loaded l(c, true, 1);
            ASSERT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1), 0);
            CompileMatrix1 = CompileMatrix2 = mode;
            std::vector<Real> re(c.size + 1), im(c.size + 1);
            for (int pass = 0; pass < 2; pass++) {
                l.load(c, 1.0);
                if (pass == 1)
                    for (MatrixElement* e : l.where)
                        if (l.m->IntToExtRowMap[e->Row] == row) e->Real = e->Imag = 0.0;
                for (int k = 0; k <= c.size; k++) {
                    re[k] = k + 0.5;
                    im[k] = -k;
                }
                const std::vector<Real> re0 = re, im0 = im;
                const int error = spFactorSolveComplex(l.m, re.data(), im.data());
                if (pass == 0) {
                    ASSERT_EQ(error, 0);
                    continue;
                }
                EXPECT_EQ(error, 8);
                EXPECT_TRUE(sparsetest::SameBits(re0, re));
                EXPECT_TRUE(sparsetest::SameBits(im0, im));
                where[mode][0] = l.m->SingularRow;
                where[mode][1] = l.m->SingularCol;
            }
        }
        EXPECT_EQ(where[0][0], where[1][0]);
        EXPECT_EQ(where[0][1], where[1][1]);
    }
    Reset();
}

// A pivot that comes out zero in the refactorisation (every entry of the last pivot's row
// cleared): the one pass reports the singular matrix and leaves the right-hand side as it was.
TEST(RecordedForms, ComplexFactorWithSolveOnASingularMatrix) {
    const Circuit c = sparsetest::Ladder(30, 2.0e6);
    for (int mode : {0, 1}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        Reset();
        Loaded l(c, true, 1);
        ASSERT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1), 0);
        CompileMatrix1 = CompileMatrix2 = mode;
        for (int pass = 0; pass < 2; pass++) {
            l.load(c, 1.0);
            if (pass == 1)
                for (MatrixElement* e : l.where)
                    if (e->Row == l.m->Size) e->Real = e->Imag = 0.0;
            std::vector<Real> re(c.size + 1), im(c.size + 1);
            for (int k = 0; k <= c.size; k++) {
                re[k] = k + 0.5;
                im[k] = -k;
            }
            const std::vector<Real> re0 = re, im0 = im;
            const int error = spFactorSolveComplex(l.m, re.data(), im.data());
            if (pass == 0) {
                EXPECT_EQ(error, 0);
                continue;
            }
            EXPECT_EQ(error, 8);  // a singular matrix
            EXPECT_TRUE(sparsetest::SameBits(re0, re));
            EXPECT_TRUE(sparsetest::SameBits(im0, im));
        }
    }
    Reset();
}

// Two loads of one matrix factored and solved together (spFactorSolveComplexPair) against a
// spFactorSolveComplex of each. A point's load: the circuit scaled by its own factor (whose
// values differ in every element), a right-hand side of its own with some zero entries.
struct PairPoint {
    double scale;
    std::vector<Real> re, im;
};

PairPoint MakePoint(int size, int which) {
    PairPoint p{1.0 + 0.37 * which, std::vector<Real>(size + 1), std::vector<Real>(size + 1)};
    for (int k = 0; k <= size; k++) {
        p.re[k] = k % (4 + which) == 1 ? 0.0 : 1.0 / (k + 0.5 + which);
        p.im[k] = k % 7 == 0 ? 0.25 : -0.5 * k + which;
    }
    return p;
}

// An ordering with its fused pass made, on the recorded forms (at most a few passes make it).
void MakePairReady(Loaded& l, const Circuit& c) {
    ASSERT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1), 0);
    CompileMatrix1 = CompileMatrix2 = 1;
    for (int pass = 0; pass < 4 && !spFactorSolveComplexPairReady(l.m); pass++) {
        l.load(c);
        std::vector<Real> re(c.size + 1, 1.0), im(c.size + 1, 0.5);
        ASSERT_EQ(spFactorSolveComplex(l.m, re.data(), im.data()), 0);
    }
    ASSERT_TRUE(spFactorSolveComplexPairReady(l.m));
}

// The factored values of the matrix, then the solution.
std::vector<Real> Outcome(const Loaded& l, const PairPoint& p) {
    std::vector<Real> out;
    for (MatrixElement* e : l.where) {
        out.push_back(e->Real);
        out.push_back(e->Imag);
    }
    out.insert(out.end(), p.re.begin(), p.re.end());
    out.insert(out.end(), p.im.begin(), p.im.end());
    return out;
}

// Every element and solution entry of each point bit for bit as its own pass gives it, on the
// plain ladder (lean records) and on the tapped one (general records too), twice in a row
// (the second pair starts from the values the first left behind).
TEST(RecordedForms, PairedComplexFactorWithSolveMatchesEachPointAlone) {
    for (const bool tapped : {false, true}) {
        SCOPED_TRACE(tapped ? "tapped ladder" : "ladder");
        const Circuit c = tapped ? TappedLadder() : sparsetest::Ladder(60, 2.0e6);
        Reset();
        Loaded l(c, true, 1);
        MakePairReady(l, c);
        for (int round = 0; round < 2; round++) {
            PairPoint alone[2] = {MakePoint(c.size, 2 * round), MakePoint(c.size, 2 * round + 1)};
            std::vector<Real> expected[2];
            for (int n = 0; n < 2; n++) {
                l.load(c, alone[n].scale);
                ASSERT_EQ(spFactorSolveComplex(l.m, alone[n].re.data(), alone[n].im.data()), 0);
                expected[n] = Outcome(l, alone[n]);
            }
            PairPoint both[2] = {MakePoint(c.size, 2 * round), MakePoint(c.size, 2 * round + 1)};
            l.load(c, both[0].scale);
            ASSERT_TRUE(spKeepComplexValues(l.m));
            l.load(c, both[1].scale);
            int failed = 7;
            ASSERT_EQ(spFactorSolveComplexPair(l.m, both[0].re.data(), both[0].im.data(),
                                               both[1].re.data(), both[1].im.data(), &failed),
                      0);
            EXPECT_EQ(failed, -1);
            // The matrix holds the second point's factors; the first point's solution is all
            // there is of it.
            EXPECT_TRUE(sparsetest::SameBits(expected[1], Outcome(l, both[1])));
            const std::vector<Real> first = Outcome(l, both[0]);
            const auto solution = std::ptrdiff_t(2 * l.where.size());
            EXPECT_TRUE(sparsetest::SameBits(
                std::vector<Real>(expected[0].begin() + solution, expected[0].end()),
                std::vector<Real>(first.begin() + solution, first.end())));
            // The kept values serve one pair only.
            EXPECT_EQ(spFactorSolveComplexPair(l.m, both[0].re.data(), both[0].im.data(),
                                               both[1].re.data(), both[1].im.data(), &failed),
                      -1);
        }
    }
    Reset();
}

// A zero pivot in the first point and in the second (a row of the point's load cleared: on a
// chain step, at the couplings, at the first pivot (0) and the last (-1)): the pair reports the point
// and the position its own pass reports, and leaves both right-hand sides as they were; each
// point's own pass afterwards gives its result and its error.
TEST(RecordedForms, PairedComplexFactorWithSolveReportsTheSingularPoint) {
    const Circuit c = TappedLadder();
    for (const int given : {0, -1, 2, 6, 9, 17, c.size / 2}) {
        for (int bad = 0; bad < 2; bad++) {
            SCOPED_TRACE("row " + std::to_string(given) + " in point " + std::to_string(bad));
            Reset();
            Loaded l(c, true, 1);
            MakePairReady(l, c);
            const int row = given == 0    ? l.m->IntToExtRowMap[1]
                            : given == -1 ? l.m->IntToExtRowMap[l.m->Size]
                                          : given;
            auto load = [&](int n, double scale) {
                l.load(c, scale);
                if (n == bad)
                    for (MatrixElement* e : l.where)
                        if (l.m->IntToExtRowMap[e->Row] == row) e->Real = e->Imag = 0.0;
            };
            PairPoint alone[2] = {MakePoint(c.size, 0), MakePoint(c.size, 1)};
            std::vector<Real> expected[2];
            int where[2] = {};
            for (int n = 0; n < 2; n++) {
                load(n, alone[n].scale);
                const int error = spFactorSolveComplex(l.m, alone[n].re.data(), alone[n].im.data());
                ASSERT_EQ(error, n == bad ? 8 : 0);
                expected[n] = Outcome(l, alone[n]);
                if (n == bad) {
                    where[0] = l.m->SingularRow;
                    where[1] = l.m->SingularCol;
                }
            }
            PairPoint both[2] = {MakePoint(c.size, 0), MakePoint(c.size, 1)};
            const PairPoint before[2] = {both[0], both[1]};
            load(0, both[0].scale);
            ASSERT_TRUE(spKeepComplexValues(l.m));
            load(1, both[1].scale);
            int failed = -1;
            EXPECT_EQ(spFactorSolveComplexPair(l.m, both[0].re.data(), both[0].im.data(),
                                               both[1].re.data(), both[1].im.data(), &failed),
                      8);
            EXPECT_EQ(failed, bad);
            EXPECT_EQ(l.m->SingularRow, where[0]);
            EXPECT_EQ(l.m->SingularCol, where[1]);
            for (int n = 0; n < 2; n++) {
                EXPECT_TRUE(sparsetest::SameBits(before[n].re, both[n].re));
                EXPECT_TRUE(sparsetest::SameBits(before[n].im, both[n].im));
            }
            // The ordinary path after the failure, each point loaded again.
            for (int n = 0; n < 2; n++) {
                PairPoint again = MakePoint(c.size, n);
                load(n, again.scale);
                EXPECT_EQ(spFactorSolveComplex(l.m, again.re.data(), again.im.data()),
                          n == bad ? 8 : 0);
                EXPECT_TRUE(sparsetest::SameBits(expected[n], Outcome(l, again)));
            }
        }
    }
    Reset();
}

// The real refactorisation with the solve in one pass (spFactorSolve) against spFactor then
// spSolve, with the loops and with the recorded forms: the factored values and the solutions
// bit for bit for every right-hand side pattern, each after a fresh load. The first solves of
// an ordering run apart (the solve lists are made on the second), the later ones in one pass
// once both phases use their streams.
std::vector<Real> RealRuns(const Circuit& c, int mode, bool onePass) {
    Reset();
    Loaded l(c, true, 0);
    EXPECT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1), 0);
    CompileMatrix1 = CompileMatrix2 = mode;
    std::vector<Real> out;
    for (const std::vector<double>& b : RightHandSides(c.size)) {
        for (int repeat = 0; repeat < 2; repeat++) {
            l.load(c, 1.1 + repeat);
            std::vector<Real> x(b.begin(), b.end());
            x[0] = 42.0;
            if (onePass) {
                EXPECT_EQ(spFactorSolve(l.m, x.data()), 0);
            } else {
                EXPECT_EQ(spFactor(l.m), 0);
                spSolve(l.m, x.data());
            }
            EXPECT_EQ(x[0], 42.0);
            for (MatrixElement* e : l.where) out.push_back(e->Real);
            out.insert(out.end(), x.begin() + 1, x.end());
        }
    }
    // The one pass is what ran at the end in mode 1, and never in mode 0.
    EXPECT_EQ(spcFactorSolveReady(l.m), mode == 1);
    Reset();
    return out;
}

TEST(RecordedForms, RealFactorWithSolveMatchesFactorThenSolve) {
    for (const Named& n : Corpus()) {
        for (int mode : {0, 1}) {
            SCOPED_TRACE(n.name + " mode " + std::to_string(mode));
            EXPECT_TRUE(sparsetest::SameBits(RealRuns(n.c, mode, false),
                                             RealRuns(n.c, mode, true)));
        }
    }
}

// The one pass tests its pivots as it sweeps (spSmallPivot then reads its result): a step
// fails in it where one fails in a walk of the factor's columns, and the same first fallen
// step results, for every right-hand side pattern (a
// zero entry skips its column in the sweep, not in the test) and with pivots made to fall by
// a diagonal loaded a million times smaller at a chosen step. A pass told that no test will
// be asked, and a refactorisation apart from the solve, let the pass's result go.
TEST(RecordedForms, RealFactorWithSolveTestsItsPivotsAsTheWalkDoes) {
    std::vector<Circuit> circuits;
    for (const Named& n : Corpus()) circuits.push_back(n.c);
    for (int k = 0; k < 6; k++) circuits.push_back(sparsetest::RandomMna(20 + 15 * k, k % 4, 700 + k));
    int fallen = 0, passed = 0, untested = 0;
    for (size_t ci = 0; ci < circuits.size(); ci++) {
        SCOPED_TRACE(ci);
        const Circuit& c = circuits[ci];
        Reset();
        Loaded l(c, true, 0);
        ASSERT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1), 0);
        CompileMatrix1 = CompileMatrix2 = 1;
        std::mt19937 pick(31 + uint32_t(ci));
        int round = 0;
        for (const std::vector<double>& b : RightHandSides(c.size)) {
            for (int repeat = 0; repeat < 4; repeat++, round++) {
                l.load(c, 1.0 + 0.25 * repeat);
                if (repeat >= 2) {
                    // A diagonal a million times smaller: its pivot may fall.
                    const int step = 1 + int(pick() % uint32_t(l.m->Size));
                    for (MatrixElement* e : l.where)
                        if (e == l.m->Diag[step]) e->Real *= 1e-6;
                }
                std::vector<Real> x(b.begin(), b.end());
                const bool onePass = spcFactorSolveReady(l.m);
                // Every fifth pass is told that no test will be asked: the walk makes it.
                const bool testPivots = round % 5 != 4;
                const int error = spFactorSolve(l.m, x.data(), testPivots);
                if (error != 0) continue;
                EXPECT_EQ(bool(l.m->SweptPivotHeld), onePass && testPivots) << "round " << round;
                const int want = sparsetest::FirstFallenPivot(l.m);
                // The pass says where a step may have failed; the walk then finds which.
                if (onePass && testPivots && want) {
                    EXPECT_EQ(l.m->SweptSmallPivot, -1) << "round " << round;
                }
                EXPECT_EQ(spSmallPivot(l.m), want) << "round " << round;
                if (onePass && testPivots) (want ? fallen : passed)++;
                if (onePass && !testPivots) untested++;
            }
        }
        // A refactorisation apart from the solve: its own pivots are tested.
        l.load(c, 1.0);
        for (MatrixElement* e : l.where)
            if (e == l.m->Diag[1]) e->Real *= 1e-9;
        if (spFactor(l.m) == 0) {
            EXPECT_FALSE(l.m->SweptPivotHeld);
            EXPECT_EQ(spSmallPivot(l.m), sparsetest::FirstFallenPivot(l.m));
        }
    }
    EXPECT_GT(fallen, 0);
    EXPECT_GT(passed, 0);
    EXPECT_GT(untested, 0);
    Reset();
}

// A pivot that comes out zero in the one pass: the singular matrix is reported and the
// right-hand side left as it was.
TEST(RecordedForms, RealFactorWithSolveOnASingularMatrix) {
    const Circuit c = sparsetest::Ladder(30, 2.0e6);
    Reset();
    Loaded l(c, true, 0);
    ASSERT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1), 0);
    CompileMatrix1 = CompileMatrix2 = 1;
    for (int pass = 0; pass < 4; pass++) {
        l.load(c, 1.0);
        const bool singular = pass == 3;
        if (singular) {
            ASSERT_TRUE(spcFactorSolveReady(l.m));
            for (MatrixElement* e : l.where)
                if (e->Row == l.m->Size) e->Real = 0.0;
        }
        std::vector<Real> x(c.size + 1);
        for (int k = 0; k <= c.size; k++) x[k] = k + 0.5;
        const std::vector<Real> x0 = x;
        const int error = spFactorSolve(l.m, x.data());
        EXPECT_EQ(error, singular ? 8 : 0);  // 8: a singular matrix
        if (singular) {
            EXPECT_TRUE(sparsetest::SameBits(x0, x));
        }
    }
    Reset();
}

// While a tuner measures, the two phases run apart, each timed on its own: both profiles
// take a sample per call, and the one pass waits until neither measures.
TEST(RecordedForms, RealFactorWithSolveLeavesTheMeasuringToTheSeparateForms) {
    const Circuit c = sparsetest::Ladder(30, 2.0e6);
    Reset();
    Loaded l(c, true, 0);
    ASSERT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1), 0);
    CompileMatrix1 = CompileMatrix2 = 1;
    std::vector<double> rhs(c.size + 1, 1.0);
    for (int pass = 0; pass < 3; pass++) {
        l.load(c, 1.0);
        std::vector<Real> x(rhs.begin(), rhs.end());
        ASSERT_EQ(spFactorSolve(l.m, x.data()), 0);
    }
    ASSERT_TRUE(spcFactorSolveReady(l.m));
    for (sProfile* p : {spcFactorProfile(), spcSolveProfile()}) {
        sProfile* other = p == spcFactorProfile() ? spcSolveProfile() : spcFactorProfile();
        p->state = 2;
        p->nsamples = 0;
        EXPECT_FALSE(spcFactorSolveReady(l.m));
        l.load(c, 1.0);
        std::vector<Real> x(rhs.begin(), rhs.end());
        ASSERT_EQ(spFactorSolve(l.m, x.data()), 0);
        EXPECT_EQ(p->nsamples, 1);
        EXPECT_EQ(other->nsamples, 0);
        p->state = 0;
        p->nsamples = 0;
        EXPECT_TRUE(spcFactorSolveReady(l.m));
    }
    Reset();
}


#if !CORVENA_EXTENDED
// The column form in place of the stream for every ordering (the double build's choice for a
// refactorisation whose stream would outgrow the factor), restored on leaving.
class ColumnForm {
public:
    ColumnForm() : listed_(spcListedFactorOpCodes), ratio_(spcColumnsAboveMatrix) {
        spcListedFactorOpCodes = 0;
        spcColumnsAboveMatrix = 0.0;
    }
    ~ColumnForm() {
        spcListedFactorOpCodes = listed_;
        spcColumnsAboveMatrix = ratio_;
        Reset();
    }

private:
    long long listed_;
    double ratio_;
};

// The factor's values and the solutions of the column form bit for bit as the loops give them:
// the refactorisation alone, with the solve apart and in one pass, real and complex (the
// complex one pass follows each column with its forward row), on the corpus and the tapped
// ladder.
TEST(RecordedForms, ColumnFormMatchesTheLoops) {
    std::vector<Named> corpus = Corpus();
    corpus.push_back({"tapped ladder", TappedLadder()});
    for (const Named& n : corpus) {
        SCOPED_TRACE(n.name);
        const std::vector<Real> loops[2] = {Results(n.c, 0, false), Results(n.c, 0, true)};
        const std::vector<Real> real = RealRuns(n.c, 0, false);
        const std::vector<Real> complex = ComplexRuns(n.c, 0, false);
        ColumnForm columns;
        for (bool isComplex : {false, true})
            EXPECT_TRUE(sparsetest::SameBits(loops[isComplex], Results(n.c, 1, isComplex)))
                << isComplex;
        EXPECT_TRUE(sparsetest::SameBits(real, RealRuns(n.c, 1, true)));
        EXPECT_TRUE(sparsetest::SameBits(complex, ComplexRuns(n.c, 1, true)));
        // It was the column form that ran, with the count of the records it stands for.
        Reset();
        Loaded l(n.c, true, 0);
        ASSERT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1), 0);
        CompileMatrix1 = CompileMatrix2 = 1;
        l.load(n.c);
        ASSERT_EQ(spFactor(l.m), 0);
        EXPECT_TRUE(spcFactorColumnsMade());
        EXPECT_EQ(FactorOpCode, nullptr);
        EXPECT_GT(NfactorOpCodes, l.m->Size - 1);
    }
}

// A zero pivot at each step (each external row cleared in turn), real and complex, alone and
// in one pass: the column form reports the position the loops report, leaves every element as
// the loops leave it, and the one pass leaves the right-hand side as it was.
TEST(RecordedForms, ColumnFormFindsEachZeroPivot) {
    const Circuit c = TappedLadder();
    for (int complex : {0, 1}) {
        for (int row = 2; row <= c.size; row += 3) {
            SCOPED_TRACE(std::string(complex ? "complex" : "real") + " row " + std::to_string(row));
            std::vector<Real> left[2];
            int where[2][2] = {};
            for (int mode : {0, 1}) {
                for (bool onePass : {false, true}) {
                    std::unique_ptr<ColumnForm> columns;
                    if (mode == 1) columns = std::make_unique<ColumnForm>();
                    Reset();
                    Loaded l(c, true, complex);
                    ASSERT_EQ(spOrderAndFactor(l.m, nullptr, 1e-3, 0.0, 1), 0);
                    CompileMatrix1 = CompileMatrix2 = mode;
                    std::vector<Real> re(c.size + 1), im(c.size + 1);
                    for (int pass = 0; pass < 3; pass++) {
                        l.load(c, 1.0);
                        if (pass == 2)
                            for (MatrixElement* e : l.where)
                                if (l.m->IntToExtRowMap[e->Row] == row) e->Real = e->Imag = 0.0;
                        for (int k = 0; k <= c.size; k++) {
                            re[k] = k + 0.5;
                            im[k] = -k;
                        }
                        const std::vector<Real> re0 = re, im0 = im;
                        int error;
                        if (!onePass)
                            error = spFactor(l.m);
                        else if (complex)
                            error = spFactorSolveComplex(l.m, re.data(), im.data());
                        else
                            error = spFactorSolve(l.m, re.data());
                        if (pass < 2) {
                            ASSERT_EQ(error, 0);
                            continue;
                        }
                        EXPECT_EQ(error, 8);
                        EXPECT_TRUE(sparsetest::SameBits(re0, re));
                        EXPECT_TRUE(sparsetest::SameBits(im0, im));
                    }
                    if (mode == 1) {
                        EXPECT_TRUE(spcFactorColumnsMade());
                    }
                    std::vector<Real> values;
                    for (MatrixElement* e : l.where) {
                        values.push_back(e->Real);
                        values.push_back(e->Imag);
                    }
                    if (!onePass) {
                        left[mode] = values;
                        where[mode][0] = l.m->SingularRow;
                        where[mode][1] = l.m->SingularCol;
                    } else {
                        EXPECT_EQ(l.m->SingularRow, where[mode][0]);
                        EXPECT_EQ(l.m->SingularCol, where[mode][1]);
                    }
                }
            }
            EXPECT_TRUE(sparsetest::SameBits(left[0], left[1]));
            EXPECT_EQ(where[0][0], where[1][0]);
            EXPECT_EQ(where[0][1], where[1][1]);
            EXPECT_NE(where[0][0], 0);
        }
    }
}
#endif

}  // namespace
