/*
 * Parses expressions into trees and checks their values, symbolic derivatives, shared nodes and
 * stored history. Parse builds an sINPparseTree, IFcomputeDerivs adds the derivative trees, and
 * PTeval or IFevalWithDerivs runs them over an array indexed by the tree's own variable numbers,
 * which VarOf looks up by name. Derivatives must exist before they are evaluated, and
 * CoalescePredication runs after them because it shares nodes between value and derivative trees.
 * The time-dependent tests also depend on the globals ft_curckt, TransSimTime and LiveHistory, and
 * a step enters the history only when the point is accepted.
 */
#include "spice/precision.h"

#include "ptree_fixture.h"

#include <limits>

#include "spice/dev/devsup/devext.h"
#include "spice/spice/runstate.h"

namespace SPICE_NS {
namespace {

// Evaluates a parsed two-node expression at v(a) = x, v(b) = y.
struct Expr {
    sINPparseTree* t;
    // A negative index means that the expression does not use that variable; At then skips the
    // store.
    int ia, ib;
    // Kept as a member so that the point loaded by At can be passed on to IFevalWithDerivs.
    Real vals[8] = {};
    Real At(Real x, Real y) {
        if (ia >= 0) vals[ia] = x;
        if (ib >= 0) vals[ib] = y;
        return PTeval(t->tree, vals);
    }
};

TEST_F(PtreeTest, DerivativesMatchFiniteDifferences) {
    const char* exprs[] = {
        "v(a)*v(b)",          "v(a)/v(b)",          "v(a)**v(b)",         "v(a)**3",
        "exp(2*v(a))*v(b)",   "sin(v(a))+cos(v(b))", "tan(v(a))",         "tanh(v(a)*v(b))",
        "ln(v(a))",           "log10(v(a)+v(b))",   "sqrt(v(a))",         "atan(v(a))",
        "asin(v(a)/3)",       "acos(v(a)/3)",       "asinh(v(a))",        "acosh(v(a)+1)",
        "atanh(v(a)/3)",      "cosh(v(a))",         "sinh(v(b))",         "abs(v(a)-v(b))",
        "uramp(v(a))",        "square(v(a)+v(b))",  "min(v(a),v(b))",     "max(v(a),v(b))",
        "atan2(v(a),v(b))",   "pwr(v(a),v(b))",     "pwrs(v(a)-2,3)",     "hypot(v(a),v(b))",
        "limit(v(a),0,v(b))", "limit(v(a),1,2)",    "if(v(a)>1,v(a)**2,v(b))",
        "uplim(v(a),2,0.5)",  "dnlim(v(a),1,0.5)",  "table(v(a),0,0,1,5,2,6)",
        "-(v(a)*v(b))",       "v(a)/4+3*v(b)",      "(v(a)-1)**0.5",      "pow(v(a),2.5)",
        "exp(v(a))",          "cos(v(a))*v(b)",     "+v(a)*ln(v(b))",     "v(a)**2*v(b)**-1",
        "atan2(v(b)-v(b),v(a))",                    "atan2(v(a)*v(b),v(b)-v(a))",
        "sgn(v(a))+u(v(b))+buf(v(a))+inv(v(b))+!v(a)",
        "int(v(a))+round(v(b))+floor(v(a))+ceil(v(b))+v(a)*v(b)",
        "limit(v(a),v(b),3)", "limit(v(a),v(b)*2,v(b)+1)",
        "pwr(v(a)-1,v(b))",   "pwrs(v(a)-1,v(b))",  "v(a)-v(b)**v(a)",   "hypot(v(a),3)",
    };
    // The points keep away from places where a slope jumps, such as integers for int and floor, a
    // = b for abs, min and max, or the table's corners at 1 and 2. A central difference taken
    // across a jump would not match the derivative tree. They also keep v(a)/3 below 1 for asin,
    // acos and atanh.
    const Real points[][2] = {{0.7, 1.3}, {1.6, 0.4}, {2.3, 2.1}};
    for (const char* text : exprs) {
        sINPparseTree* t = Parse(text);
        ASSERT_NE(t, nullptr) << text;
        IFcomputeDerivs(t, 1);
        Expr e{t, VarOf(t, "a"), VarOf(t, "b")};
        for (const auto& pt : points) {
            Real x = pt[0], y = pt[1];
            Real h = 1e-6;
            Real derivs[8] = {};
            e.At(x, y);
            IFevalWithDerivs(t, e.vals, derivs);
            if (e.ia >= 0) {
                // The tolerance is relative with a floor: for v(a)**3 at 2.3 the slope is 15.87,
                // so about 1.7e-4 is allowed.
                Real fd = (e.At(x + h, y) - e.At(x - h, y)) / (2 * h);
                // The two difference evaluations leave vals displaced by h, in a direction C++
                // does not fix because operand order is unspecified. The point has to be loaded
                // again before the derivatives are evaluated.
                e.At(x, y);
                IFevalWithDerivs(t, e.vals, derivs);
                EXPECT_NEAR(derivs[e.ia], fd, 1e-5 * (1 + std::fabs(fd)))
                    << text << " d/da at " << x << "," << y;
            }
            if (e.ib >= 0) {
                Real fd = (e.At(x, y + h) - e.At(x, y - h)) / (2 * h);
                e.At(x, y);
                IFevalWithDerivs(t, e.vals, derivs);
                EXPECT_NEAR(derivs[e.ib], fd, 1e-5 * (1 + std::fabs(fd)))
                    << text << " d/db at " << x << "," << y;
            }
        }
    }
}

TEST_F(PtreeTest, DerivativeShapes) {
    // Returns the derivative by the first variable as text. A failed parse yields a string that
    // matches no expectation, instead of a null dereference.
    auto deriv = [&](const char* text) {
        sINPparseTree* t = Parse(text);
        if (!t) return std::string("parse failed");
        IFcomputeDerivs(t, 1);
        return PtText(t->derivs[0]);
    };
    EXPECT_EQ(deriv("3*v(a)"), "3");
    // The product rule gives 1*x + x*1; unit factors fold away, but equal summands are not
    // collected into 2*x. The power form v(a)**2 below does give a factor of 2.
    EXPECT_EQ(deriv("v(a)*v(a)"), "($0+$0)");
    EXPECT_EQ(deriv("v(a)/2"), "0.5");
    EXPECT_EQ(deriv("v(a)**3"), "(3*square($0))");
    EXPECT_EQ(deriv("v(a)**2"), "(2*$0)");
    EXPECT_EQ(deriv("exp(2*v(a))"), "(2*exp((2*$0)))");
    EXPECT_EQ(deriv("abs(v(a))"), "sgn($0)");
    EXPECT_EQ(deriv("int(v(a))"), "0");
    // Time: a constant with the independence flag, the variable itself without it.
    sINPparseTree* t = Parse("time");
    IFcomputeDerivs(t, 1);
    EXPECT_EQ(PtText(t->derivs[0]), "0");
    EXPECT_EQ(t->timeDeriv, nullptr);
    // Computing again on the same tree replaces the earlier derivatives: derivs[0] goes from 0 to
    // 1.
    IFcomputeDerivs(t, 0);
    EXPECT_EQ(PtText(t->derivs[0]), "1");
    EXPECT_EQ(PtText(t->timeDeriv2), "0");
    // The second time derivative of ln(time) differentiates the guarded 1/x once more.
    t = Parse("ln(time)");
    EXPECT_EQ(PtFatalOf([&] { IFcomputeDerivs(t, 0); }), "");
    // Below 1e-100 the guarded reciprocal is constant, so its derivative is 0; above, it is -1/x
    // squared, for example -0.25 at time 2.
    EXPECT_EQ(PtText(t->timeDeriv2), "if(($0<1e-100),0,(-1/square($0)))");
}

TEST_F(PtreeTest, TableDerivativeFollowsTheActiveSegment) {
    sINPparseTree* t = Parse("table(v(a), 0, 0, 1, 5)");
    IFcomputeDerivs(t, 1);
    Real d[1];
    // Between the two points the slope is (5-0)/(1-0) = 5. Outside them the table holds its end
    // value, so the slope is 0.
    const std::pair<Real, Real> cases[] = {{-1, 0}, {0.5, 5}, {2, 0}};
    for (auto [x, want] : cases) {
        Real v[1] = {x};
        IFevalWithDerivs(t, v, d);
        EXPECT_EQ(d[0], want) << x;
    }
}

TEST_F(PtreeTest, SharedSubExpressions) {
    sINPparseTree* t = Parse("sin(v(a))*sin(v(a)) + cos(v(a))");
    IFcomputeDerivs(t, 1);
    CoalescePredication(t);
    ASSERT_GE(t->numShared, 2);
    // sin(x) is one shared node used twice; the derivative's cos(x)*sin(x) + sin(x)*cos(x)
    // shares its (commuted) products as well. x alone is never shared.
    sINPparseNode* prod = t->tree->left;
    ASSERT_EQ(prod->type, PT_TIMES);
    EXPECT_EQ(prod->left, prod->right);
    ASSERT_EQ(prod->left->type, PT_SHARED);
    // The shared node is a wrapper: the expression itself hangs on its left child.
    EXPECT_EQ(PtText(prod->left->left), "sin($0)");
    for (int k = 0; k < t->numShared; ++k) EXPECT_NE(t->shared[k]->left->type, PT_VAR);
    // Values after sharing: shared nodes first, last to first.
    Real v[1] = {0.3};
    // A shared expression can contain shared nodes of a higher index, so counting down fills each
    // constant before a lower node reads it. Evaluating the main trees first would read constants
    // that are not set for this v.
    for (int k = t->numShared - 1; k >= 0; --k) t->shared[k]->constant = PTeval(t->shared[k]->left, v);
    Real d[1];
    Real val = IFevalWithDerivs(t, v, d);
    EXPECT_NEAR(val, std::sin(0.3) * std::sin(0.3) + std::cos(0.3), 1e-15);
    EXPECT_NEAR(d[0], 2 * std::sin(0.3) * std::cos(0.3) - std::sin(0.3), 1e-15);

    // One shared node serves the value tree and both derivative trees.
    t = Parse("exp(v(a)*v(b))");
    IFcomputeDerivs(t, 1);
    CoalescePredication(t);
    ASSERT_GE(t->numShared, 1);
    // The root of the value tree has itself become shared node 0, because both partial derivatives
    // of exp contain the same exp.
    EXPECT_EQ(PtText(t->tree), "@0");
    EXPECT_NE(PtText(t->derivs[0]).find("@0"), std::string::npos);
    EXPECT_NE(PtText(t->derivs[1]).find("@0"), std::string::npos);

    t = Parse("v(a)+v(b)");
    IFcomputeDerivs(t, 1);
    CoalescePredication(t);
    // Nothing larger than a single variable or constant repeats here, and those are not worth a
    // shared node.
    EXPECT_EQ(t->numShared, 0);

    // Equivalence.
    sINPparseTree* u = Parse("(v(a)+v(b))*(v(b)+v(a)) + (v(a)-v(b))*(v(b)-v(a))");
    sINPparseNode* sum = u->tree->left;
    // Operands of a sum may be swapped, those of a difference may not: a-b and b-a have opposite
    // signs.
    EXPECT_TRUE(AreEquivalent(sum->left, sum->right));
    sINPparseNode* diff = u->tree->right;
    EXPECT_FALSE(AreEquivalent(diff->left, diff->right));
    sINPparseTree* d2 = Parse("ddt(v(a)) + ddt(v(a))");
    // Two ddt calls stay distinct even with the same argument, so coalescing cannot merge nodes
    // that carry history.
    EXPECT_FALSE(AreEquivalent(d2->tree->left, d2->tree->right));
    sINPparseTree* tb = Parse("table(v(a),1,2,3,4) + table(v(a),1,2,3,4)");
    EXPECT_TRUE(AreEquivalent(tb->tree->left, tb->tree->right));
    sINPparseNode c1 = {}, c2 = {};
    c1.type = c2.type = PT_CONSTANT;
    c1.constant = c2.constant = 1.5;
    c2.valueIndex = 3;  // differs in an unused field
    // Only fields that matter for the node type are compared; a bytewise comparison would fail on
    // valueIndex.
    EXPECT_TRUE(AreEquivalent(&c1, &c2));
    c1.constant = c2.constant = std::numeric_limits<Real>::quiet_NaN();
    // NaN is not equal to itself, so two NaN constants do not count as equivalent.
    EXPECT_FALSE(AreEquivalent(&c1, &c2));
}

TEST_F(PtreeTest, EvaluationEdges) {
    const Real bound = Build::kExtended ? 1e308 : 1e200;  // each build's clamp
    sINPparseTree* t = Parse("v(a)/v(b)");
    Expr e{t, VarOf(t, "a"), VarOf(t, "b")};
    // Division by zero stays finite: 0/0 gives 0, and any other numerator gives the clamp with its
    // own sign.
    EXPECT_EQ(e.At(0, 0), 0.0);
    EXPECT_EQ(e.At(1, 0), bound);
    EXPECT_EQ(e.At(-1, 0), -bound);
    t = Parse("v(a)*v(b)");
    Expr m{t, VarOf(t, "a"), VarOf(t, "b")};
    // The true product, 1e600, does not fit a double and must come back as the clamp instead of
    // infinity.
    EXPECT_EQ(m.At(1e300, 1e300), bound);
    t = Parse("v(a)+1e300");
    Expr s{t, VarOf(t, "a"), -1};
    EXPECT_GT(s.At(1e300, 0), 1e200);  // variables are clipped, sums are not
    t = Parse("v(a)**v(b)");
    Expr p{t, VarOf(t, "a"), VarOf(t, "b")};
    // Anything to the power 0 is 1, even NaN, as with the C library's pow.
    EXPECT_EQ(p.At(std::numeric_limits<Real>::quiet_NaN(), 0), 1.0);
    // Only the chosen branch of an if is evaluated; the noise form evaluates both.
    t = Parse("if(v(a), ddt(v(b)), 7)");
    Real v[2] = {0, 3};
    EXPECT_EQ(PTeval(t->tree, v), 7.0);
    // Had the ddt branch been evaluated, its history would hold the input 3 instead of 0.
    EXPECT_EQ(t->histories[0]->input, 0.0);
    PTnoiseEval(t->tree, v);
    // A NaN derivative is delivered as 0.
    t = Parse("sqrt(v(a))*v(b)");
    IFcomputeDerivs(t, 1);
    Real vals[2] = {0, 0}, d[2] = {};
    // v(a) stays 0 while v(b) is infinite, the kind of pair whose product is NaN in IEEE
    // arithmetic.
    vals[VarOf(t, "b")] = std::numeric_limits<Real>::infinity();
    IFevalWithDerivs(t, vals, d);
    for (Real x : d) EXPECT_FALSE(std::isnan(x));
}

TEST_F(PtreeTest, SmallSignalUsesTheRegionOfTheOperatingPoint) {
    sINPparseTree* t = Parse("table(v(a), 0, 0, 1, 5) + 2*v(b)");
    IFcomputeDerivs(t, 1);
    int ia = VarOf(t, "a"), ib = VarOf(t, "b");
    Real v[2] = {}, re[2] = {}, im[2] = {};
    v[ia] = 0.5;
    // No PTeval comes first, so the call has to find the table segment from v itself: 0.5 lies
    // between the points 0 and 1, where the slope is 5.
    IFevalSmallSignal(t, v, re, im);
    EXPECT_EQ(re[ia], 5.0);
    EXPECT_EQ(re[ib], 2.0);
    v[ia] = 3;
    // The same tree now works past the last point, so the segment left by the previous call must
    // not be used again.
    IFevalSmallSignal(t, v, re, im);
    EXPECT_EQ(re[ia], 0.0);
}

TEST_F(PtreeTest, Tables) {
    sINPparseTree* t = Parse("table(v(a), 1, 10, 2, 20)");
    Real v[1];
    // 1.5 lies halfway between the points, giving 10 + 0.5*(20-10) = 15. Inputs beyond either end
    // take the nearest end value.
    const std::pair<Real, Real> cases[] = {{0.5, 10}, {1.5, 15}, {3, 20}, {1, 10}, {2, 20}};
    for (auto [x, want] : cases) {
        v[0] = x;
        EXPECT_EQ(PTeval(t->tree, v), want) << x;
    }
    v[0] = 1.5;
    PTeval(t->tree, v);
    // Evaluation writes into the node: it records the segment in use, and the first segment has
    // index 0. A tree is therefore not read-only while it is evaluated.
    EXPECT_EQ(t->tree->tableRegion, 0);
    EXPECT_EQ(t->tree->constant, 10.0);
    // Abscissas that are not increasing: the search finds no segment (a NaN abscissa is the
    // one that the region tests before the search let through).
    t = Parse("table(v(a), 1, 10, 0/0, 20)");
    v[0] = 1.5;
    // The bad abscissa passes Parse and is reported only at evaluation, and only for an input that
    // gets as far as the search.
    std::string err = PtFatalOf([&] { PTeval(t->tree, v); });
    EXPECT_EQ(err, "Trouble finding ordinate in table.  Points must be in monotonic order.");
}

struct FuncCase {
    const char* expr;
    double want;
};

TEST_F(PtreeTest, FunctionsAtTheirDomainEdges) {
    // The power functions differ for a negative base: with exponent 1/3, pow(-8) gives 0, pwr
    // works on the magnitude and gives 2, and pwrs puts the sign back for -2. limit accepts its
    // bounds in either order, round moves halves away from zero, and log is the natural logarithm.
    // For uplim(5, 1, 0.1) the knee is at 1-0.1 = 0.9; beyond it the distance to the limit decays
    // as 0.1*exp((0.9-x)/0.1).
    const FuncCase cases[] = {
        {"ln(0)", std::log(1e-100)}, {"log(-1)", std::log(1e-100)}, {"log10(-5)", -100},
        {"sqrt(-1)", 0},             {"sqrt(4)", 2},                {"acos(2)", 0},
        {"acos(-2)", M_PI},          {"asin(-3)", -M_PI / 2},       {"asin(3)", M_PI / 2},
        {"int(-2.7)", -2},           {"int(2.7)", 2},               {"round(-2.5)", -3},
        {"round(2.5)", 3},           {"floor(-1.5)", -2},           {"ceil(-1.5)", -1},
        {"pow(-8, 1/3)", 0},         {"pow(-8, 3)", -512},          {"pow(0, 0)", 1},
        {"pwr(-8, 1/3)", 2},         {"pwrs(-8, 1/3)", -2},         {"pwrs(8, 0)", 1},
        {"limit(5, 3, 1)", 3},       {"limit(0, 3, 1)", 1},         {"limit(2, 3, 1)", 2},
        {"min(1, 2)", 1},            {"max(1, 2)", 2},              {"hypot(3, 4)", 5},
        {"atan2(1, 0)", M_PI / 2},   {"sgn(-3)", -1},               {"sgn(0)", 0},
        {"u(0)", 0},                 {"stp(0.1)", 1},               {"buf(0.6)", 1},
        {"inv(0.6)", 0},             {"!0", 1},                     {"~1", 0},
        {"uramp(-1)", 0},            {"uramp(2)", 2},               {"abs(-2)", 2},
        {"square(-3)", 9},           {"uplim(0.9, 1, 0.1)", 0.9},   {"dnlim(0.1, 0, 0.1)", 0.1},
        {"uplim(5, 1, 0.1)", 1 - 0.1 * std::exp((0.9 - 5) / 0.1)},
        {"dnlim(-5, 0, 0.1)", 0 + 0.1 * std::exp((-5 - 0.1) / 0.1)},
        {"rand(0)", 0.5},            {"white(0)", 0.0},             {"random(0.1)", 0.5},
        {"exp(0)", 1},               {"cosh(0)", 1},                {"atanh(0)", 0},
        {"arctan(1)", M_PI / 4},     {"tbl(3, 1, 7)", 7},
    };
    for (const auto& c : cases) {
        sINPparseTree* t = Parse(c.expr);
        ASSERT_NE(t, nullptr) << c.expr;
        // A call with constant arguments must already be a single constant node, so the value is
        // read from it without PTeval.
        ASSERT_EQ(t->tree->type, PT_CONSTANT) << c.expr;  // folded at parse
        EXPECT_NEAR(t->tree->constant, c.want, 1e-12 * (1 + std::fabs(c.want))) << c.expr;
    }
    // uplim is smooth at the knee and approaches its limit from below.
    EXPECT_NEAR(PTuplim(0.9 + 1e-9, 1, 0.1), 0.9 + 1e-9, 1e-12);
    // At 3 the gap to the limit is about 7.6e-11 and still visible. At 5 it would be about
    // 1.6e-19, which a double rounds away, leaving exactly 1.
    EXPECT_LT(PTuplim(3, 1, 0.1), 1.0);
    EXPECT_GT(PTdnlim(-3, 0, 0.1), 0.0);
}

TEST(PtreeRandom, RepeatableAndShaped) {
    EXPECT_EQ(PTrand(0), 0.5);
    // The fraction is dropped, so 3.7 and 3 give the same value.
    EXPECT_EQ(PTrand(3.7), PTrand(3));
    EXPECT_EQ(PTrand(-1.2), PTrand(-1.0));  // -1.7 truncated
    EXPECT_NE(PTrand(-1.2), PTrand(-2.0));
    double sum = 0;
    for (int n = 1; n <= 20000; ++n) {
        Real r = PTrand(n * 7919.0);
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
        sum += r;
    }
    // For uniform values the mean of 20000 samples has a standard error of about 0.002, so 0.02 is
    // a wide margin. The sequence is repeatable, so the outcome does not vary between runs.
    EXPECT_NEAR(sum / 20000, 0.5, 0.02);
    for (int n = -3; n <= 3; ++n) {
        // PTwhite is centred on 0, while PTrandom keeps the range of PTrand and stays flat near
        // each integer: n+0.1 and n-0.125 both give the value at n.
        EXPECT_DOUBLE_EQ(PTwhite(n), PTrand(n) - 0.5) << n;
        EXPECT_EQ(PTrandom(n + 0.1), PTrand(n)) << n;
        EXPECT_EQ(PTrandom(n - 0.125), PTrand(n)) << n;
        // Continuous across the midpoint between two integers.
        EXPECT_NEAR(PTwhite(n + 0.5 - 1e-9), PTwhite(n + 0.5 + 1e-9), 1e-6);
        EXPECT_NEAR(PTrandom(n + 0.5 - 1e-9), PTrandom(n + 0.5 + 1e-9), 1e-6);
    }
    // Large arguments reach the higher quotient stages without leaving [0, 1).
    for (double x : {1e7, 1e10, 1e13, 1e16, 1.8e19}) {
        Real r = PTrand(x);
        EXPECT_GE(r, 0.0);
        EXPECT_LT(r, 1.0);
    }
    // The two bits of each pair change places: 10 01 00 11 becomes 01 10 00 11.
    EXPECT_EQ(bitTwiddle(0b10010011), 0b01100011);
    EXPECT_EQ(bitTwiddle2(0b10000001), 0b00011000);
}

// A current circuit for the time-dependent functions.
class PtreeTimeTest : public PtreeTest {
protected:
    sCKTcircuit* ckt = nullptr;
    sCurrentCircuit cur{};
    sCurrentCircuit* savedCur = nullptr;
    Real savedTime = 0;
    void SetUp() override {
        PtreeTest::SetUp();
        ckt = new sCKTcircuit();
        cur.ci_ckt = ckt;
        // The old circuit pointer is saved before it is replaced, since TearDown has to give it
        // back to the other tests.
        savedCur = ft_curckt;
        ft_curckt = &cur;
        savedTime = TransSimTime;
    }
    void TearDown() override {
        // ft_curckt is restored before ckt is deleted, so the global never leads to a freed
        // circuit. The base class is torn down last, in reverse order of SetUp.
        ft_curckt = savedCur;
        TransSimTime = savedTime;
        LiveHistory = false;
        delete ckt;
        PtreeTest::TearDown();
    }
    // Accepts the present point the way the behavioral devices do.
    void Accept(sINPparseTree* t) {
        for (int i = 0; i < t->numHistory; ++i) {
            sHistoryInfo* h = t->histories[i];
            // The trial increment becomes part of the accepted integral.
            h->accumulated += h->increment;
            // This comes after the addition on purpose: at the initial condition the sum is thrown
            // away and the integral restarts from icValue.
            if (h->atIC) {
                h->atIC = 0;
                h->accumulated = h->icValue;
                h->increment = 0;
            }
            h->prevInput = h->input;
            if (sDelayInfo* d = h->delayInfo) {
                // Points are appended in order of time. The tests here accept 41 points per delay,
                // well within the capacity of 256.
                d->points[d->count++] = sTVpoint{ckt->CKTtime, h->input};
            }
        }
        // TransSimTime holds the last accepted time, so the next evaluation sees ckt->CKTtime
        // ahead of it once the time has moved on.
        TransSimTime = ckt->CKTtime;
    }
};

TEST_F(PtreeTimeTest, DdtIdtAndDelay) {
    sINPparseTree* t = Parse("ddt(v(a))");
    Real v[1] = {2};
    TransSimTime = 0;
    EXPECT_EQ(PTeval(t->tree, v), 0.0);  // no step yet
    Accept(t);
    ckt->CKTdelta = 0.5;
    ckt->CKTtime = 0.5;
    v[0] = 3;
    // The result is (3-2)/0.5. The point is not accepted afterwards, so the previous input stays 2
    // and the derivative check below sees the same step.
    EXPECT_EQ(PTeval(t->tree, v), 2.0);
    IFcomputeDerivs(t, 1);
    Real d[1];
    IFevalWithDerivs(t, v, d);
    EXPECT_EQ(d[0], 2.0);  // 1/delta

    // idt: initial condition at time 0, trapezoidal integral after.
    TransSimTime = 0;
    ckt->CKTtime = 0;
    ckt->CKTdelta = 0;
    t = Parse("idt(v(a), 5)");
    v[0] = 2;
    EXPECT_EQ(PTeval(t->tree, v), 5.0);
    Accept(t);
    ckt->CKTdelta = 0.1;
    ckt->CKTtime = 0.1;
    EXPECT_EQ(PTeval(t->tree, v), 5.0);  // the last accepted point is still time 0
    Accept(t);
    ckt->CKTtime = 0.2;
    // One trapezoid of width 0.1 with the input 2 at both ends adds 0.2 to the accepted 5.
    EXPECT_NEAR(PTeval(t->tree, v), 5.2, 1e-15);
    LiveHistory = true;
    // With LiveHistory set only the accepted integral is returned, without the pending 0.2.
    EXPECT_EQ(PTeval(t->tree, v), 5.0);
    LiveHistory = false;
    // An asserted idt returns its initial condition at any time.
    t = Parse("idt(v(a), 4, 1)");
    EXPECT_EQ(PTeval(t->tree, v), 4.0);

    // idtmod wraps into [0, modulus) plus the offset.
    TransSimTime = 0;
    t = Parse("idtmod(v(a), 7, 3, 1)");
    EXPECT_EQ(PTeval(t->tree, v), 2.0);  // 7 wraps to 1, plus 1

    // delay: the input itself at time 0; the minimum delay is two steps.
    TransSimTime = 0;
    ckt->CKTtime = 0;
    ckt->CKTdelta = 0;
    ckt->CKTstepLimit = 0;
    t = Parse("delay(v(a), 1)");
    ASSERT_NE(t->histories[0]->delayInfo, nullptr);
    EXPECT_EQ(t->histories[0]->delayInfo->maxDelay, 1.0);
    EXPECT_EQ(t->histories[0]->delayInfo->capacity, 256);
    v[0] = 9;
    EXPECT_EQ(PTeval(t->tree, v), 9.0);
    // The step limit ends up at a twentieth of the delay of 1.
    EXPECT_EQ(ckt->CKTstepLimit, 0.05);
    for (int k = 0; k <= 40; ++k) {  // a ramp v = time, accepted every 0.1
        ckt->CKTtime = k * 0.1;
        v[0] = ckt->CKTtime;
        // The evaluation stores the input in the history and Accept copies it into the delay
        // points, so this order matters. Swapped, each time would be paired with the previous
        // input.
        PTeval(t->tree, v);
        Accept(t);
    }
    ckt->CKTdelta = 0.1;
    ckt->CKTtime = 4.1;
    // The delayed time is 4.1 - 1 = 3.1, and on this ramp the stored value equals the time. v
    // still holds 4.0, so returning the present input would fail.
    EXPECT_NEAR(PTeval(t->tree, v), 3.1, 1e-12);
    // A delay shorter than two steps reads two steps back.
    TransSimTime = 0;
    ckt->CKTdelta = 0;
    t = Parse("delay(v(a), 0.01)");
    // The cast removes any extra precision of Real before the comparison with a double literal.
    EXPECT_EQ(double(t->histories[0]->delayInfo->maxDelay), 0.01);
    for (int k = 0; k <= 40; ++k) {
        ckt->CKTtime = k * 0.1;
        v[0] = ckt->CKTtime;
        PTeval(t->tree, v);
        Accept(t);
    }
    ckt->CKTdelta = 0.1;
    ckt->CKTtime = 4.1;
    // Two steps of 0.1 replace the requested 0.01, so the value comes from 4.1 - 0.2 = 3.9.
    EXPECT_NEAR(PTeval(t->tree, v), 3.9, 1e-12);
}

TEST_F(PtreeTimeTest, TimeAndTemperature) {
    sINPparseTree* t = Parse("time + 1000*temp");
    ckt->CKTtime = 2e-3;
    ckt->CKTtemp = 300.15;
    Real v[2] = {};
    // Special quantities are read from vals by the PT_VAR nodes.
    ASSERT_EQ(t->numVars, 2);
    // The slots are matched through the name pointer, so the test does not assume which quantity
    // was numbered first. The sum is 1 + 1000*27 = 27001, unrelated to the circuit's own time and
    // temperature.
    for (int i = 0; i < 2; ++i) v[i] = t->vars[i].ref == SpecSigList[0] ? 1 : 27;
    EXPECT_EQ(PTeval(t->tree, v), 27001.0);
    // The accessor kinds read the circuit: time is 0 during the pseudo-transient.
    sINPparseNode q = {};
    q.type = 102;
    q.specialName = const_cast<char*>(SpecSigList[0]);
    // v is passed but not used as the source: the result is the circuit's 2e-3, not a slot value.
    EXPECT_EQ(PTeval(&q, v), 2e-3);
    ckt->CKTinPseudoTran = 1;
    EXPECT_EQ(PTeval(&q, v), 0.0);
    q.specialName = const_cast<char*>(SpecSigList[1]);
    // The circuit holds kelvin and the expression sees Celsius: 300.15 - 273.15 = 27, with a
    // tolerance for the inexact subtraction.
    EXPECT_NEAR(PTeval(&q, v), 27.0, 1e-12);
    q.specialName = const_cast<char*>(SpecSigList[2]);
    CurrentDevice = "b7";
    EXPECT_EQ(PtFatalOf([&] { PTeval(&q, v); }), "B7: Unknown quantity in expression: x");
    // Cleared so that later error messages do not carry the name b7.
    CurrentDevice = nullptr;
}

TEST_F(PtreeTest, ResistanceAndPowerConversions) {
    sCKTcircuit ckt{};
    sCKTnode n0 = {}, n3 = {}, n5 = {};
    char g[] = "0", a[] = "3", b[] = "5";
    // The list is linked through next and the numbers have gaps, so a lookup has to compare
    // numbers and cannot use positions.
    n0.name = g, n0.number = 0, n0.next = &n3;
    n3.name = a, n3.number = 3, n3.next = &n5;
    n5.name = b, n5.number = 5;
    ckt.CKTnodes = &n0;
    EXPECT_EQ(FindNode(&ckt, 5), &n5);
    EXPECT_EQ(FindNode(&ckt, 9), nullptr);

    struct Case {
        int pos, neg;
        const char* want;
    };
    // The current is V/R, and 1/2.5 folds to 0.4. Ground contributes no variable: with pos 0 only
    // the negated voltage of node 5 remains.
    const Case cases[] = {{0, 5, "(0.4*-($0))"}, {3, 5, "(0.4*($0-$1))"}, {3, 0, "(0.4*$0)"}};
    for (const auto& c : cases) {
        // The conversion rewrites the tree, so each case starts from a fresh parse.
        sINPparseTree* t = Parse("2.5");
        ConvertArbitraryResistanceToCurrent(&ckt, t, c.pos, c.neg);
        EXPECT_EQ(PtText(t->tree), c.want);
        ASSERT_GE(t->numVars, 1);
        EXPECT_STREQ(static_cast<sCKTnode*>(t->vars[0].ref)->name, c.pos ? "3" : "5");
        EXPECT_NE(t->vars[0].ref, c.pos ? &n3 : &n5);  // a private copy
    }

    // Power: 0 at V = 0, P/V at and above the threshold, continuous at the threshold.
    sINPparseTree* t = Parse("4");
    ConvertArbitraryPowerToCurrent(&ckt, t, 3, 0, 0.5);
    Real v[1];
    // With P = 4 the current is 4/V: 8 at the threshold 0.5, 2 at 2 and -1 at -4. Below the
    // threshold a different form is needed, because P/V has no finite value at V = 0.
    const std::pair<Real, Real> cases2[] = {{0, 0}, {0.5, 8}, {-0.5, -8}, {2, 2}, {-4, -1}};
    for (auto [V, want] : cases2) {
        v[0] = V;
        EXPECT_NEAR(PTeval(t->tree, v), want, 1e-12) << V;
    }
}

TEST_F(PtreeTest, ConversionReusesAWrittenNodeVoltage) {
    sINPparseTree* t = Parse("v(a)*2");
    ConvertArbitraryResistanceToCurrent(nullptr, t, 0, 0);  // no circuit: nodes unknown
    // With the node of the expression, the written variable is reused.
    sINPparseTree* u = Parse("v(a)*2");
    sCKTcircuit ckt{};
    // The fixture's first node is cut off from the rest, so the lookup finds only the node of
    // v(a).
    ckt.CKTnodes = &nodes[0];
    nodes[0].next = nullptr;
    ConvertArbitraryResistanceToCurrent(&ckt, u, 1, 0);
    EXPECT_EQ(u->numVars, 1);
    // The voltage across the element is the same $0 that the resistance uses, and the quotient is
    // not reduced to 0.5.
    EXPECT_EQ(PtText(u->tree), "($0/(2*$0))");
    EXPECT_EQ(MentionedInTree(u, 1), 1);
    EXPECT_EQ(MentionedInTree(u, 2), 0);
    EXPECT_EQ(MentionedInTree(nullptr, 1), 0);
    (void)t;
}

TEST_F(PtreeTest, StoreForNoiseEvaluation) {
    sINPparseTree* t = Parse("v(a)*freq + v(b)");
    Real vals[3] = {};
    int ia = VarOf(t, "a"), ib = VarOf(t, "b");
    vals[ia] = 2, vals[ib] = 5;
    // Copies the operating point values into the tree, so that noise evaluation needs an array
    // with only the frequency.
    SoreDataInParseNode(t, vals, "b1");
    Real noise[1] = {100};
    // 2*100 + 5, with 2 and 5 coming from the stored values.
    EXPECT_EQ(PTnoiseEval(t->tree, noise), 205.0);
    // The global pointer is cleared after the store; otherwise it would outlive the local vals
    // array.
    EXPECT_EQ(TheExprValsToStore, nullptr);
    // Without values every variable stores 0.
    sINPparseTree* u = Parse("v(a) + 1");
    SoreDataInParseNode(u, nullptr, "b1");
    EXPECT_EQ(PTnoiseEval(u->tree, noise), 1.0);
    // Noise division rules and sanitized sums.
    sINPparseNode* q = PTnewNode(PT_PLUS);  // built by hand: mkb would fold it
    q->left = q->right = mkcon(1e300);
    // The sum 2e300 is below the extended build's clamp of 1e308 and passes unchanged, but the
    // other build cuts it to 1e200. PTeval, by contrast, leaves sums unclipped.
    EXPECT_EQ(PTnoiseEval(q, noise), Build::kExtended ? Real(2e300) : Real(1e200));
    sINPparseNode placeholder = {};
    placeholder.type = PT_PLACEHOLDER;
    placeholder.funcname = const_cast<char*>("zz");
    EXPECT_EQ(PtFatalOf([&] { PTstore(&placeholder, "b2"); }),
              "B2:  -- Syntax Error --\nUnknown symbol: zz");
}

TEST_F(PtreeTest, IndependentMarkMakesAVariableConstant) {
    sINPparseTree* t = Parse("v(a)*v(b)");
    int ia = VarOf(t, "a");
    // The mark has to be set before the derivatives are built. Without it the partial by v(a)
    // would be v(b), not 0.
    SetNodeIndepent(t, ia);
    IFcomputeDerivs(t, 1);
    EXPECT_EQ(PtText(t->derivs[ia]), "0");
}

}  // namespace
}  // namespace SPICE_NS
