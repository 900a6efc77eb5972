// Expression trees at their limits: second time derivatives, very long and deeply nested
// expressions, and trees used from several threads at once.
#include "spice/precision.h"

#include "ptree_fixture.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "spice/dev/devsup/devext.h"
#include "spice/spice/runstate.h"

namespace SPICE_NS {
namespace {

// Index of the special quantity `name` among the tree's variables, or -1.
int SpecialOf(sINPparseTree* t, const char* name) {
    for (int i = 0; i < t->numVars; ++i)
        if (t->varTypes[i] == PT_VAR_SPECIAL &&
            std::strcmp(static_cast<const char*>(t->vars[i].ref), name) == 0)
            return i;
    return -1;
}

// Charges and fluxes are differentiated twice in time; both time derivatives must agree with
// central differences of the expression and of its first derivative.
TEST_F(PtreeTest, TimeDerivativesMatchFiniteDifferences) {
    const char* exprs[] = {
        "ln(time)",          "log10(time)",        "ln(time*time+1)",   "log10(3*time)*time",
        "sin(time)*cos(2*time)", "exp(-time)*time", "sqrt(time)",       "tan(time/3)",
        "tanh(time)",        "atan(time)",         "asinh(time)",       "acosh(time+1)",
        "atanh(time/4)",     "asin(time/4)",       "acos(time/4)",      "time**time",
        "time/(1+time)",     "square(time)*x",     "hypot(time,x)",
        "cosh(time)-sinh(time)", "abs(time-1)*time", "uramp(time-0.5)*time",
        "min(time,x)*time",  "max(time,x)*time",   "pwr(time,2.5)",     "pwrs(time-3,3)",
        "uplim(time,2,0.5)", "dnlim(time,1,0.5)",
        "if(time>1,time**3,time)", "table(time,0,0,1,5,3,6)*time",
    };
    const Real points[] = {0.3, 1.2, 2.7};
    for (const char* text : exprs) {
        std::string err;
        sINPparseTree* t = Parse(text, &err);
        ASSERT_NE(t, nullptr) << text << ": " << err;
        EXPECT_EQ(PtFatalOf([&] { IFcomputeDerivs(t, 0); }), "") << text;
        const int it = SpecialOf(t, "time"), ix = SpecialOf(t, "x");
        ASSERT_GE(it, 0) << text;
        ASSERT_NE(t->timeDeriv2, nullptr) << text;
        Real vals[4] = {};
        if (ix >= 0) vals[ix] = 1.7;
        auto at = [&](sINPparseNode* n, Real time) {
            vals[it] = time;
            PTeval(t->tree, vals);  // table regions and slopes for the derivative trees
            return PTeval(n, vals);
        };
        for (Real p : points) {
            const Real h = 1e-5;
            Real fd1 = (at(t->tree, p + h) - at(t->tree, p - h)) / (2 * h);
            Real fd2 = (at(t->timeDeriv, p + h) - at(t->timeDeriv, p - h)) / (2 * h);
            vals[it] = p;
            Real first = 0, second = 0;
            IFevalWithTimeDerivs(t, vals, &first, &second);
            // Derivative trees read the table's region from the root's last evaluation.
            first = at(t->timeDeriv, p);
            second = at(t->timeDeriv2, p);
            EXPECT_NEAR(first, fd1, 1e-5 * (1 + std::fabs(fd1))) << text << " at " << p;
            EXPECT_NEAR(second, fd2, 1e-4 * (1 + std::fabs(fd2))) << text << " at " << p;
        }
    }
}

// The guards of the first derivative carry over: below 1e-100 the logarithm is flat.
TEST_F(PtreeTest, SecondDerivativeOfLogarithmsKeepsTheGuard) {
    for (const char* text : {"ln(time)", "log10(time)", "delay(time*time, 1m)"}) {
        sINPparseTree* t = Parse(text);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(PtFatalOf([&] { IFcomputeDerivs(t, 0); }), "") << text;
    }
    sINPparseTree* t = Parse("ln(time)");
    IFcomputeDerivs(t, 0);
    Real vals[1] = {-2.0};
    EXPECT_EQ(PTeval(t->timeDeriv2, vals), 0.0);
    vals[0] = 0.5;
    EXPECT_DOUBLE_EQ(PTeval(t->timeDeriv2, vals), -4.0);
    sINPparseTree* u = Parse("log10(time)");
    IFcomputeDerivs(u, 0);
    EXPECT_DOUBLE_EQ(PTeval(u->timeDeriv2, vals), -4.0 * 0.4342944819032518);
}

std::string Repeat(const std::string& term, const std::string& op, int n) {
    std::string s;
    s.reserve((term.size() + op.size()) * size_t(n));
    for (int i = 0; i < n; ++i) {
        if (i) s += op;
        s += term;
    }
    return s;
}

// Very long expressions either fold, evaluate, or are refused with a message; none of them
// may exhaust the stack of the thread that parses, differentiates or evaluates them.
TEST_F(PtreeTest, LongAndDeepExpressions) {
    // A constant sum folds as it is read.
    EXPECT_EQ(Text(Repeat("1", "+", 100000).c_str()), "100000");
    EXPECT_EQ(Text(("x*" + Repeat("1", "*", 100000)).c_str()), "$0");

    // A sum of 100000 variables would be a tree 100000 levels deep.
    std::string err;
    EXPECT_EQ(Parse(Repeat("x", "+", 100000).c_str(), &err), nullptr);
    EXPECT_EQ(err, "B1: Behavioral expression nested too deeply (more than 5000 levels)");
    EXPECT_EQ(Parse(Repeat("v(a)*x", "-", 100000).c_str(), &err), nullptr);
    EXPECT_EQ(err, "B1: Behavioral expression nested too deeply (more than 5000 levels)");

    // Nesting by parentheses or calls is bounded by the parser's stack.
    std::string parens = std::string(100000, '(') + "x" + std::string(100000, ')');
    EXPECT_EQ(Parse(parens.c_str(), &err), nullptr);
    EXPECT_EQ(err.substr(0, 30), "B1: Syntax Error in:\n\"((((((((");
    std::string calls;
    for (int i = 0; i < 100000; ++i) calls += "sin(";
    calls += "x" + std::string(100000, ')');
    EXPECT_EQ(Parse(calls.c_str(), &err), nullptr);
    EXPECT_EQ(err.substr(0, 30), "B1: Syntax Error in:\n\"sin(sin(");

    // Just inside the bound: parse, differentiate (twice in time), share and evaluate.
    const int n = 4000;
    sINPparseTree* t = Parse(Repeat("sin(x)*time", "+", n).c_str(), &err);
    ASSERT_NE(t, nullptr) << err;
    ASSERT_EQ(PtFatalOf([&] { IFcomputeDerivs(t, 0); }), "");
    ASSERT_EQ(PtFatalOf([&] { CoalescePredication(t); }), "");
    EXPECT_GE(t->numShared, 1);
    const int ix = SpecialOf(t, "x"), it = SpecialOf(t, "time");
    Real vals[2] = {};
    vals[ix] = 0.5, vals[it] = 2.0;
    for (int k = t->numShared - 1; k >= 0; --k)
        t->shared[k]->constant = PTeval(t->shared[k]->left, vals);
    Real derivs[2] = {};
    Real v = IFevalWithDerivs(t, vals, derivs);
    EXPECT_NEAR(v, n * std::sin(0.5) * 2.0, 1e-9 * n);
    EXPECT_NEAR(derivs[ix], n * std::cos(0.5) * 2.0, 1e-9 * n);
    EXPECT_NEAR(derivs[it], n * std::sin(0.5), 1e-9 * n);
    EXPECT_NEAR(PTeval(t->timeDeriv2, vals), 0.0, 1e-9);

    // A derivative too deep to differentiate again is refused, not followed into the stack.
    sINPparseTree* q = Parse(("x/" + Repeat("time", "/", 4000)).c_str(), &err);
    ASSERT_NE(q, nullptr) << err;
    EXPECT_EQ(PtFatalOf([&] { IFcomputeDerivs(q, 0); }),
              "The time derivative of the behavioral expression is nested too deeply (more "
              "than 5000 levels)");

    // A table of many points is a flat call, however long its argument list.
    std::string table = "table(x";
    for (int i = 0; i < 20000; ++i) table += "," + std::to_string(i) + "," + std::to_string(2 * i);
    table += ")";
    sINPparseTree* tt = Parse(table.c_str(), &err);
    ASSERT_NE(tt, nullptr) << err;
    ASSERT_EQ(tt->tree->numVarArgs, 40001);
    IFcomputeDerivs(tt, 0);
    Real tv[1] = {12345.25};
    Real td[1] = {};
    EXPECT_DOUBLE_EQ(IFevalWithDerivs(tt, tv, td), 24690.5);
    EXPECT_DOUBLE_EQ(td[0], 2.0);
}

// Worker threads store the values of their own trees for the noise evaluation and evaluate
// trees with history at the same time; every thread must see only its own values.
TEST_F(PtreeTest, ConcurrentStoresAndEvaluations) {
    constexpr int kThreads = 6;
    constexpr int kRounds = 2000;
    std::vector<sINPparseTree*> stores, integrals;
    for (int k = 0; k < kThreads; ++k) {
        stores.push_back(Parse("v(a)*3 + freq"));
        integrals.push_back(Parse("idt(v(a), 0, 0)"));
    }
    // idt integrates over the present step of the current circuit.
    auto ckt = std::make_unique<sCKTcircuit>();
    ckt->CKTdelta = 1.0;
    sCurrentCircuit cur{};
    cur.ci_ckt = ckt.get();
    sCurrentCircuit* savedCur = ft_curckt;
    const Real savedTime = TransSimTime;
    ft_curckt = &cur;
    TransSimTime = 1.0;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k)
        threads.emplace_back([&, k] {
            for (int r = 0; r < kRounds; ++r) {
                // The first store reads the variable's own index (0); later stores read the
                // selector's entry (1), so both carry the thread's value.
                Real values[2] = {Real(k + 1), Real(k + 1)};
                SoreDataInParseNode(stores[k], values, "b1");
                Real noise[1] = {1000.0};
                if (PTnoiseEval(stores[k]->tree, noise) != 3.0 * (k + 1) + 1000.0) ++failures;
                // Each load thread has its own view of the live-history switch.
                sHistoryInfo* h = integrals[k]->histories[0];
                h->accumulated = 5.0 * k;
                LiveHistory = (k % 2) == 1;
                Real v[1] = {1.0};
                Real got = PTeval(integrals[k]->tree, v);
                Real want = LiveHistory ? 5.0 * k : 5.0 * k + 0.5;
                if (got != want) ++failures;
            }
            LiveHistory = false;
        });
    for (auto& t : threads) t.join();
    ft_curckt = savedCur;
    TransSimTime = savedTime;
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(TheExprValsToStore, nullptr);
}

}  // namespace
}  // namespace SPICE_NS
