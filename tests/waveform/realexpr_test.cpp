// The real plot-expression compiler: values of every operator and function on a small
// transient data set, precedence, constants, steps, tables, interpolation, the derivative
// against the numerical derivative of the data, units, and the error texts of malformed
// expressions.
#include "waveform/realexpr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "foundation/engineering.h"
#include "plotexprdata.h"
#include "plothome.h"
#include "rawtestfile.h"
#include "waveform/complex.h"
#include "waveform/plotdefs.h"
#include "waveform/plotfuncs.h"

namespace {

// Every test runs with a home folder of its own, so the user's plot definitions stay out.
class PlotHome : public PlotHomeTest {
protected:
    PlotHome() : PlotHomeTest("corvena_plothome_") {}
    // Call this before the compile that is to see the definitions; the invalidation keeps a table
    // loaded earlier from being used in their place. A failed ASSERT returns from this helper
    // alone, and the calling test goes on.
    void WriteDefs(const std::string& text) {
        std::filesystem::create_directories(home_ / "Documents" / "Corvena");
        FILE* f = std::fopen((home_ / "Documents" / "Corvena" / "plot.defs").c_str(), "wb");
        ASSERT_TRUE(f);
        std::fputs(text.c_str(), f);
        std::fclose(f);
        Pserver.InvalidateDatabase();
    }
};

// time 0..4; V(a) = 2t; V(b) = t²; I(R1) = 0.5; Ix(U1:a) = -t.
std::unique_ptr<CRawSimDataSet> Tran(bool dbl = true) {
    // The inner lists are columns, not rows, and column 0 is the abscissa. Point i lies at time i,
    // so the tests can read expected values straight from the formulas. With dbl false the set has
    // float columns, for the test of exact stored values.
    return MakeRealSet("Transient Analysis",
                       {{"time", VAR_TIME},
                        {"V(a)", VAR_VOLTAGE},
                        {"V(b)", VAR_VOLTAGE},
                        {"I(R1)", VAR_CURRENT},
                        {"Ix(U1:a)", VAR_CURRENT | VAR_DEVICE},
                        {"V(onoise)", VAR_VOLTAGE}},
                       {{0, 1, 2, 3, 4},
                        {0, 2, 4, 6, 8},
                        {0, 1, 4, 9, 16},
                        {0.5, 0.5, 0.5, 0.5, 0.5},
                        {0, -1, -2, -3, -4},
                        {1, 1, 1, 1, 1}},
                       dbl);
}

// Compile returns null on success and otherwise a message that the caller must free. Both become a
// string here, with "" for success, and free accepts the null pointer.
std::string CompileText(CRealExpression& e, CRawSimDataSet* ds, const char* text,
                        bool units = false, bool noise = false) {
    char* msg = e.Compile(text, ds, false, noise, units);
    std::string s = msg ? msg : "";
    free(msg);
    return s;
}

// Here i is the stored point that begins the interval and x the abscissa inside it. V(a) with i=1
// and x=1.5 lies halfway between the stored 2 and 4 and gives 3.
double Value(CRawSimDataSet* ds, const char* text, uint64_t i, double x, bool units = false) {
    CRealExpression e;
    std::string err = CompileText(e, ds, text, units);
    EXPECT_EQ(err, "") << text;
    return e.Execute(i, x);
}

// The unit text belongs to the expression, which is gone after the return, so it is handed back as
// a string copy.
std::string Units(CRawSimDataSet* ds, const char* text, bool noise = false) {
    CRealExpression e;
    std::string err = CompileText(e, ds, text, true, noise);
    EXPECT_EQ(err, "") << text;
    return e.m_units.str();
}

std::string Error(CRawSimDataSet* ds, const char* text, bool units = false) {
    CRealExpression e;
    return CompileText(e, ds, text, units);
}

using PlotExpr = PlotHome;

TEST_F(PlotExpr, ValuesOfOperatorsFunctionsAndConstants) {
    auto ds = Tran();
    // Some rows fix a choice between plausible results. The logic operators take 0.6 and 0.7 as
    // true and 0.2 as false, so 2^3 is true against true, which is 0. The result of mod takes the
    // sign of the divisor: -7 + 3*3 = 2. The bounds of limit may come in either order, so
    // limit(-5,3,1) clamps to 1. A negative base gives 0 in pow with a fractional exponent, while
    // pwr uses the magnitude and pwrs puts the sign back.
    struct Row {
        const char* text;
        uint64_t i;
        double x;
        // Results that would overflow or divide by zero are held at 1e308 with the sign of the
        // numerator, and 0/0 is 0. At that size neighbouring doubles lie far more than the
        // tolerance apart, so these rows must match exactly.
        double want;
    } rows[] = {
        {"V(a)", 1, 1.0, 2.0},
        {"V(a)", 1, 1.5, 3.0},  // linear between points
        {"V(b)", 1, 1.5, 2.5},
        {"time", 2, 2.25, 2.25},
        {"V(a)*I(R1)", 3, 3.0, 3.0},
        {"V(a,b)", 3, 3.0, -3.0},
        {"V(b,0)", 2, 2.0, 4.0},
        {"V(0,b)", 2, 2.0, -4.0},
        {"V(0)", 0, 0.0, 0.0},
        {"V(gnd,0)", 0, 0.0, 0.0},
        {"Ix(U1:a)", 2, 2.0, -2.0},
        {"1+2*3", 0, 0, 7},
        {"(1+2)*3", 0, 0, 9},
        {"2**3**2", 0, 0, 512},  // right-associative
        {"-2**2", 0, 0, 4},      // the unary minus binds tighter
        {"2**-1", 0, 0, 0.5},
        {"2^3", 0, 0, 0},  // exclusive or
        {"1^0", 0, 0, 1},
        {"1&0.7", 0, 0, 1},
        {"1&0.2", 0, 0, 0},
        {"0|0.6", 0, 0, 1},
        {"!0", 0, 0, 1},
        {"!1", 0, 0, 0},
        {"1<2", 0, 0, 1},
        {"2<=2", 0, 0, 1},
        {"3>4", 0, 0, 0},
        {"3>=4", 0, 0, 0},
        {"1==1", 0, 0, 1},
        {"1+2<4", 0, 0, 1},
        {"V(a)>3", 2, 2.0, 1},
        {"V(a)>=5 & V(b)<10", 3, 3.0, 1},
        {"pi", 0, 0, 3.141592653589793},
        {"e", 0, 0, 2.718281828459045},
        {"k", 0, 0, 1.3806503e-23},
        {"q", 0, 0, 1.602176462e-19},
        {"10mV", 0, 0, 0.01},
        {"1meg", 0, 0, 1e6},
        {"2.5e-3", 0, 0, 2.5e-3},
        {"sin(90)", 0, 0, 1.0},
        {"cos(180)", 0, 0, -1.0},
        {"tan(45)", 0, 0, 1.0},
        {"asin(1)", 0, 0, 90.0},
        {"arccos(0)", 0, 0, 90.0},
        {"atan(1)", 0, 0, 45.0},
        {"atan2(1,1)", 0, 0, 45.0},
        {"acosh(1)", 0, 0, 0.0},
        {"asinh(0)", 0, 0, 0.0},
        {"atanh(0.5)", 0, 0, 0.5 * std::log(3.0)},
        {"cosh(0)", 0, 0, 1.0},
        {"sinh(0)", 0, 0, 0.0},
        {"tanh(0)", 0, 0, 0.0},
        {"exp(1)", 0, 0, 2.718281828459045},
        {"ln(e)", 0, 0, 1.0},
        {"log(e)", 0, 0, 1.0},
        {"log10(1000)", 0, 0, 3.0},
        {"sqrt(16)", 0, 0, 4.0},
        {"abs(-3)", 0, 0, 3.0},
        {"sgn(-3)", 0, 0, -1.0},
        {"u(2)", 0, 0, 1.0},
        {"stp(-2)", 0, 0, 0.0},
        {"buf(0.6)", 0, 0, 1.0},
        {"inv(0.6)", 0, 0, 0.0},
        {"uramp(-2)", 0, 0, 0.0},
        {"uramp(2)", 0, 0, 2.0},
        {"int(-2.7)", 0, 0, -2.0},
        {"round(-2.5)", 0, 0, -3.0},
        {"round(2.4)", 0, 0, 2.0},
        {"floor(-2.5)", 0, 0, -3.0},
        {"ceil(2.1)", 0, 0, 3.0},
        {"min(3,V(a))", 1, 1.0, 2.0},
        {"max(3,V(a))", 1, 1.0, 3.0},
        {"pow(2,10)", 0, 0, 1024},
        {"pow(-8,1/3)", 0, 0, 0},
        {"pwr(-2,2)", 0, 0, 4},
        {"pwrs(-2,2)", 0, 0, -4},
        {"pwr(5,0)", 0, 0, 1},
        {"hypot(3,4)", 0, 0, 5},
        {"limit(5,1,3)", 0, 0, 3},
        {"limit(-5,3,1)", 0, 0, 1},
        {"if(V(a)>3, V(a), V(b))", 1, 1.0, 1.0},
        {"if(V(a)>3, V(a), V(b))", 3, 3.0, 6.0},
        {"square(V(a))", 2, 2.0, 16.0},
        {"mod(7,3)", 0, 0, 1.0},
        {"mod(-7,3)", 0, 0, 2.0},
        {"mod(7,0)", 0, 0, 7.0},
        {"mod(3,3)", 0, 0, 0.0},
        {"rand(0)", 0, 0, 0.5},
        {"random(0)", 0, 0, 0.5},
        {"white(0)", 0, 0, 0.0},
        {"{1+1}*2", 0, 0, 4.0},
        {"table(V(a), 0, 0, 4, 10)", 1, 1.0, 5.0},
        {"tbl(V(a), 1, 7)", 1, 1.0, 7.0},
        {"table(0.5, 0, 0, 1, 10)", 0, 0, 5.0},
        {"table(-1, 0, 0, 1, 10)", 0, 0, 0.0},
        {"table(2, 0, 0, 1, 10)", 0, 0, 10.0},
        {"V(a)/0", 1, 1.0, 1e308},
        {"-V(a)/0", 1, 1.0, -1e308},
        {"V(a)/0", 0, 0.0, 0.0},
        {"V(a)*1e300*1e300", 1, 1.0, 1e308},
    };
    for (const Row& r : rows)
        EXPECT_NEAR(Value(ds.get(), r.text, r.i, r.x), r.want, 1e-12) << r.text;
}

TEST_F(PlotExpr, RadianSettingAndStoredPointsExact) {
    auto ds = Tran(false);
    // The switch is global and the other tests count on degrees, so it has to be put back.
    // EXPECT_NEAR continues after a failure and lets the reset run; an ASSERT would skip it.
    RadianMeasure = true;
    EXPECT_NEAR(Value(ds.get(), "sin(90)", 0, 0), std::sin(90.0), 1e-15);
    RadianMeasure = false;
    // At a stored abscissa the stored value comes back exactly, float columns too.
    for (uint64_t i = 0; i < 5; i++)
        EXPECT_EQ(Value(ds.get(), "V(b)", i, double(i)), double(i * i));
}

// The type of the root node is checked because values alone cannot show a simplification: V(a)*1
// has the same value whether or not the product is still in the tree. Folded constants also follow
// other limits than data does: 1/0 becomes infinite, while V(a)/0 is held at 1e308.
TEST_F(PlotExpr, FoldingAndSimplification) {
    auto ds = Tran();
    auto kind = [&](const char* text) {
        CRealExpression e;
        EXPECT_EQ(CompileText(e, ds.get(), text), "") << text;
        return e.Root() ? e.Root()->type : 0u;
    };
    EXPECT_EQ(kind("2**3"), NODE_CONSTANT);
    // A constant condition is settled while compiling, so only the chosen branch is left, here the
    // plain column V(a).
    EXPECT_EQ(kind("if(1, V(a), V(b))"), NODE_COLUMN);
    EXPECT_EQ(kind("V(a)*1"), NODE_COLUMN);
    EXPECT_EQ(kind("0+V(a)"), NODE_COLUMN);
    EXPECT_EQ(kind("V(a)**1"), NODE_COLUMN);
    CRealExpression sq;
    CompileText(sq, ds.get(), "V(a)**2");
    EXPECT_EQ(sq.Root()->funcCode, uint32_t(FN_SQUARE));
    CRealExpression rt;
    CompileText(rt, ds.get(), "pow(V(a),0.5)");
    EXPECT_EQ(rt.Root()->funcCode, 13u);
    // A division of constants folds with plain arithmetic.
    EXPECT_TRUE(std::isinf(Value(ds.get(), "1/0", 0, 0)));
}

// Noise voltages combine as squares. At point 1, V(a)=2 and V(b)=1, so V(a,b) is sqrt(4+1) and not
// 1. A written minus subtracts the squares and takes the root of the magnitude: at point 3 that is
// sqrt(|36-81|).
TEST_F(PlotExpr, NoiseDataRootSumOfSquares) {
    auto ds = Tran();
    CRealExpression e;
    ASSERT_EQ(CompileText(e, ds.get(), "V(a,b)", false, true), "");
    EXPECT_NEAR(e.Execute(1, 1.0), std::sqrt(4.0 + 1.0), 1e-12);
    CRealExpression m;
    ASSERT_EQ(CompileText(m, ds.get(), "V(a)-V(b)", false, true), "");
    EXPECT_NEAR(m.Execute(3, 3.0), std::sqrt(std::fabs(36.0 - 81.0)), 1e-12);
    CRealExpression g;
    // With ground as the first node the result is sqrt(0+16) = 4, where the same text on ordinary
    // data gives -4.
    ASSERT_EQ(CompileText(g, ds.get(), "V(0,b)", false, true), "");
    EXPECT_NEAR(g.Execute(2, 2.0), 4.0, 1e-12);
}

TEST_F(PlotExpr, NotLoadedColumnIsZeroAndWanted) {
    auto ds = MakeRealSet("Transient Analysis", {{"time", VAR_TIME}, {"V(a)", VAR_VOLTAGE}},
                          {{0, 1}, {3, 4}}, true, 0, {true, false});
    ds->m_vars[1].flags &= ~VAR_WANTED;
    CRealExpression e;
    ASSERT_EQ(CompileText(e, ds.get(), "V(a)+1"), "");
    // Compiling can raise the flag as well, so it is cleared again: what the last check sees then
    // comes from Execute alone. The missing column reads as 0, not as its stored 3, which makes
    // the sum 1.
    ds->m_vars[1].flags &= ~VAR_WANTED;
    EXPECT_EQ(e.Execute(0, 0.0), 1.0);
    EXPECT_TRUE(ds->m_vars[1].flags & VAR_WANTED);
}

TEST_F(PlotExpr, ScaleNamesAndAliases) {
    auto ac = MakeRealSet("Noise", {{"frequency", VAR_FREQUENCY}, {"V(out)", VAR_VOLTAGE}},
                          {{10, 20}, {1, 2}});
    EXPECT_EQ(Value(ac.get(), "freq", 0, 15.0), 15.0);
    EXPECT_EQ(Value(ac.get(), "frequency*2", 0, 15.0), 30.0);
    auto ds = Tran();
    CRealExpression flag;
    // The alias stands in for $ and must be set before the compile, which looks it up as a node
    // name. Here $ means V(a), which is 4 at time 2, so the result is 8.
    flag.m_alias = "a";
    ASSERT_EQ(CompileText(flag, ds.get(), "$*2"), "");
    EXPECT_EQ(flag.Execute(2, 2.0), 8.0);
    CRealExpression ground;
    // Ground is a valid alias: it reads as 0 and still carries the unit of a voltage.
    ground.m_alias = "0";
    ASSERT_EQ(CompileText(ground, ds.get(), "$", true), "");
    EXPECT_EQ(ground.Execute(0, 0.0), 0.0);
    EXPECT_EQ(std::string(ground.m_units.str()), "V");
    CRealExpression bad;
    bad.m_alias = "nosuch";
    EXPECT_EQ(CompileText(bad, ds.get(), "$"), "Unknown device voltage from \"$\" alias: nosuch");
}

TEST_F(PlotExpr, ThreeKFourNotation) {
    auto ds = Tran();
    // The letter takes the place of the decimal point, so 4k7 is 4.7k = 4700 and 4r7 is 4.7. Such
    // a number has no unit, which leaves the product with the current in A. The switch is global
    // and is read while compiling, so it is set before the first call and cleared after the last.
    Use3k4Notation = true;
    EXPECT_EQ(Value(ds.get(), "4k7", 0, 0), 4700.0);
    EXPECT_EQ(Value(ds.get(), "4r7", 0, 0), 4.7);
    EXPECT_EQ(Units(ds.get(), "4k7*I(R1)"), "A");
    Use3k4Notation = false;
}

// Three runs of 3 points each: the scale restarts at 0.
std::unique_ptr<CRawSimDataSet> Stepped() {
    // The runs start at 0, 10 and 20, and the third rises twice as fast as the others, so a result
    // shows which run it was read from. The stepped flag is what makes the restarts of the scale
    // count as runs.
    return MakeRealSet("Transient Analysis", {{"time", VAR_TIME}, {"V(out)", VAR_VOLTAGE}},
                       {{0, 1, 2, 0, 1, 2, 0, 1, 2}, {0, 1, 2, 10, 11, 12, 20, 22, 24}}, true,
                       RAW_STEPPED | RAW_FORWARD);
}

// The number after @ counts runs from 1, and each reference is read at the same abscissa x,
// whatever run point i belongs to.
TEST_F(PlotExpr, StepSelection) {
    auto ds = Stepped();
    CRealExpression e;
    ASSERT_EQ(CompileText(e, ds.get(), "V(out)@3-V(out)@2"), "");
    // Points of the first step visited in order read the other steps at the same abscissa.
    EXPECT_EQ(e.Execute(0, 0.0), 10.0);
    // Run 3 gives 21 at 0.5 and run 2 gives 10.5, so the difference is 10.5.
    EXPECT_EQ(e.Execute(0, 0.5), 10.5);
    EXPECT_EQ(e.Execute(1, 1.0), 11.0);
    EXPECT_EQ(e.Execute(1, 2.0), 12.0);
    // Beyond the step's last point the step's own last value holds.
    EXPECT_EQ(Value(ds.get(), "V(out)@2", 1, 2.5), 12.0);
    EXPECT_EQ(Value(ds.get(), "V(out)@3", 1, 2.5), 24.0);
    // The derivative stays inside the chosen run: around its middle point, (24-20)/2 = 2.
    EXPECT_EQ(Value(ds.get(), "d(V(out)@3)", 1, 1.0), 2.0);
    EXPECT_EQ(Value(ds.get(), "V(out)@0", 4, 1.0), 11.0);  // @0 selects no step
    EXPECT_EQ(Error(ds.get(), "V(out)@4"),
              "Invalid @step request:\n   This data set only contains 3 steps, not 4.\n");
    auto flat = Tran();
    EXPECT_EQ(Error(flat.get(), "V(a)@2"),
              "Invalid @step request:\n   This data set does not contain steps.\n");
}

TEST_F(PlotExpr, QuadraticSegments) {
    // A parabolic segment from t=0 to t=2 with its middle point stored as -1: y = t².
    auto ds = MakeRealSet("Transient Analysis", {{"time", VAR_TIME}, {"V(a)", VAR_VOLTAGE}},
                          {{0, -1, 2, 3}, {0, 1, 4, 5}});
    CRealExpression e;
    // The third argument turns on the parabolic reading, which the helper CompileText leaves off.
    // Points 0 and 1 then share one curve, so t=0.5 gives 0.25 where a straight line would give
    // 0.5.
    char* m = e.Compile("V(a)", ds.get(), true, false, false);
    ASSERT_EQ(m, nullptr);
    EXPECT_NEAR(e.Execute(0, 0.5), 0.25, 1e-12);
    EXPECT_NEAR(e.Execute(1, 1.5), 2.25, 1e-12);
    EXPECT_EQ(e.Execute(1, 1.0), 1.0);
    EXPECT_NEAR(e.Execute(2, 2.5), 4.5, 1e-12);  // a straight interval
    // The slope comes from the same parabola, 2t, on both sides of the middle point: 1 at t=0.5
    // and 3 at t=1.5.
    CRealExpression d;
    m = d.Compile("d(V(a))", ds.get(), true, false, false);
    ASSERT_EQ(m, nullptr);
    EXPECT_NEAR(d.Execute(0, 0.5), 1.0, 1e-12);
    EXPECT_NEAR(d.Execute(1, 1.5), 3.0, 1e-12);
}

TEST_F(PlotExpr, DerivativeMatchesTheData) {
    // V(s) = sin(2π·50·t) sampled unevenly; d() against the central difference quotient.
    std::vector<double> t, v;
    for (int k = 0; k <= 400; k++) {
        // The times are shifted by at most 2e-6 against a spacing of 1e-4, so they are uneven but
        // still rise from point to point, as an abscissa must within a run.
        double tk = 1e-4 * k + 2e-6 * std::sin(k * 0.7);
        t.push_back(tk);
        v.push_back(std::sin(2 * 3.141592653589793 * 50 * tk));
    }
    auto ds =
        MakeRealSet("Transient Analysis", {{"time", VAR_TIME}, {"V(s)", VAR_VOLTAGE}}, {t, v});
    CRealExpression e;
    ASSERT_EQ(CompileText(e, ds.get(), "d(V(s))"), "");
    // The first and last points are left out because the central quotient needs a neighbour on
    // each side. Steps of 37 visit 11 points spread over the two periods of the sine.
    for (size_t i = 1; i + 1 < t.size(); i += 37) {
        double central = (v[i + 1] - v[i - 1]) / (t[i + 1] - t[i - 1]);
        EXPECT_DOUBLE_EQ(e.Execute(i, t[i]), central);
        // Between points the rule changes: the derivative is the slope of that one interval, not
        // the quotient across both neighbours. The analytic check below divides by the peak slope,
        // so its tolerance is relative to that peak.
        double forward = (v[i + 1] - v[i]) / (t[i + 1] - t[i]);
        EXPECT_DOUBLE_EQ(e.Execute(i, 0.5 * (t[i] + t[i + 1])), forward);
        // and close to the analytic slope
        EXPECT_NEAR(e.Execute(i, t[i]) / (2 * 3.141592653589793 * 50),
                    std::cos(2 * 3.141592653589793 * 50 * t[i]), 2e-3);
    }
}

TEST_F(PlotExpr, SymbolicDerivatives) {
    // The slope of V(a) is 2 everywhere, and that of V(b) at an inner point comes from its
    // neighbours: (9-1)/2 = 4 at time 2.
    auto ds = Tran();
    struct Row {
        const char* text;
        uint64_t i;
        double x;
        // Functions that choose an argument pass on the slope of the chosen one. For
        // limit(V(a),0,5) at time 3, V(a) is 6 and clamped, so the slope is 0; for
        // limit(V(a),7*time,10) at time 1 the lower bound 7 wins over 2, and its own slope, 7, is
        // the result. A table multiplies its segment slope by that of its input: 2*2 = 4 for V(a).
        double want;
    } rows[] = {
        {"d(time)", 2, 2.0, 1.0},
        {"d(5)", 2, 2.0, 0.0},
        {"d(V(a)*2)", 2, 2.0, 4.0},
        {"d(V(a)*V(b))", 2, 2.0, 2 * 4 + 4 * 4},  // dV(a)*V(b) + V(a)*dV(b)
        {"d(V(a)**3)", 2, 2.0, 3 * 16 * 2},       // 3 V(a)² dV(a)
        {"d(V(a)**2)", 2, 2.0, 2 * 4 * 2},
        {"d(V(a)/V(b))", 2, 2.0, (2 * 4 - 4 * 4) / 16.0},
        {"d(V(b)/2)", 2, 2.0, 2.0},
        {"d(exp(time))", 1, 1.0, std::exp(1.0)},
        {"d(ln(time))", 2, 2.0, 0.5},
        {"d(sqrt(time))", 2, 2.0, 0.5 / std::sqrt(2.0)},
        {"d(mod(V(a),2))", 2, 2.0, 2.0},
        {"d(limit(V(a),0,5))", 1, 1.0, 2.0},
        {"d(limit(V(a),0,5))", 3, 3.0, 0.0},
        {"d(limit(V(a),time,10))", 3, 3.0, 2.0},
        {"d(limit(V(a),7*time,10))", 1, 1.0, 7.0},
        {"d(max(V(a),V(b)))", 1, 1.0, 2.0},
        {"d(min(V(a),V(b)))", 1, 1.0, 2.0},
        {"d(if(time>2, V(b), V(a)))", 3, 3.0, 6.0},
        {"d(hypot(V(a),0))", 2, 2.0, 2.0},
        {"d(abs(Ix(U1:a)))", 2, 2.0, 1.0},
        {"d(time**time)", 1, 1.0, 1.0},
        {"d(pwrs(time,2))", 2, 2.0, 4.0},
        {"d(table(time, 0, 0, 4, 8))", 2, 2.0, 2.0},
        {"d(table(V(a), 0, 0, 4, 8))", 1, 1.0, 4.0},
        {"d(table(time, 1, 0, 2, 8))", 0, 0.5, 0.0},
        {"d(atan2(time,1))", 0, 0.0, 1.0},
        {"d(-V(a))", 1, 1.0, -2.0},
        {"d(V(a)) + 2", 1, 1.0, 4.0},
    };
    for (const Row& r : rows)
        EXPECT_NEAR(Value(ds.get(), r.text, r.i, r.x), r.want, 1e-12) << r.text;
    // In degree mode the derivative of sin is cos without a factor.
    EXPECT_NEAR(Value(ds.get(), "d(sin(time))", 2, 2.0), UI_cos(2.0), 1e-15);
}

TEST_F(PlotExpr, UnitsOfResults) {
    auto ds = Tran();
    struct Row {
        const char* text;
        // Products are reduced to named units where possible, V times A to W and W times s to J,
        // but a written ohm times A stays Aohm. Equal units cancel to an empty text, and a plain
        // number added to a voltage leaves V. Exponents are single Latin-1 bytes, so a character
        // typed in UTF-8 would not match.
        const char* unit;
    } rows[] = {
        {"V(a)*I(R1)", "W"},
        {"V(a)*I(R1)*time", "J"},
        {"V(a)/I(R1)", "ohm"},
        {"I(R1)/V(a)", "ohm-1"},
        {"d(V(a))", "V/s"},
        {"1/time", "s-1"},
        {"V(a)*V(a)", "V\xB2"},
        {"sqrt(V(a))", "V\xBD"},
        {"V(a)/V(b)", ""},
        {"V(a)+1", "V"},
        {"2*V(a)", "V"},
        {"10mV*I(R1)", "W"},
        {"1kOhm*I(R1)", "Aohm"},
        {"sin(V(a))", ""},
        {"V(a)>1", ""},
        {"1Vs", "Vs"},
        {"1AA", "A\xB2"},
        {"V(0)", "V"},
        {"time", "s"},
        {"V(a)**3", "V\xB3"},
        {"abs(I(R1))", "A"},
        {"if(time>1, V(a), 0)", "V"},
        {"5", ""},
    };
    for (const Row& r : rows) EXPECT_EQ(Units(ds.get(), r.text), r.unit) << r.text;
    // The noise flag makes the voltage a density per root hertz; squaring it removes the root from
    // both parts.
    EXPECT_EQ(Units(ds.get(), "V(onoise)", true), "V/Hz\xBD");
    EXPECT_EQ(Units(ds.get(), "V(onoise)**2", true), "V\xB2/Hz");
}

TEST_F(PlotExpr, ErrorTexts) {
    auto ds = Tran();
    struct Row {
        const char* text;
        // The bytes \xAB and \xBB enclose the spot where reading stopped, and may enclose nothing
        // at the end of the text. Some literals are split after them because a hex escape takes in
        // every hex digit that follows: the 1 of 1.2.3 or the f of foo would otherwise become part
        // of the escape.
        const char* error;
    } rows[] = {
        {"", "Empty waveform expression"},
        {"1,2", "Syntax Error in:\n\"1,2\""},
        {"max(1)", "Syntax Error: function max(): requires exactly two arguments"},
        {"sin(1,2)", "Syntax Error: function sin(): requires exactly one argument"},
        {"limit(1,2)", "Syntax Error: function limit(): requires exactly three arguments"},
        {"nosuch", "Error: undefined symbol in: \"\xABnosuch\xBB\""},
        {"1+nosuch*2", "Error: undefined symbol in: \"1+\xABnosuch\xBB*2\""},
        {"1=2", "Bad equality test\n"},
        {"   ", "-- Grammatical Error --\n   "},
        {"sin()", "-- Grammatical Error --\nsin()"},
        {"1.2.3",
         "Error: too many decimal points in: \"\xAB"
         "1.2.3\xBB\""},
        {"1e+",
         "Error: bad scientific notation in: \"\xAB"
         "1e+\xBB\""},
        {"1e3.5",
         "Error: non-integer exponent in: \"\xAB"
         "1e3.\xBB"
         "5\""},
        {".", "Error: no digits in number in: \"\xAB.\xBB\""},
        {"~1",
         "Error: unknown token in: \"\xAB~\xBB"
         "1\""},
        {"V(a", "Error: unbalenced parentheses in: \"\xABV(a\xBB\""},
        {"V(nosuch)", "Unknown voltage requested: nosuch"},
        {"V(a,nosuch)", "Unknown voltage requested: nosuch"},
        {"I(R9)", "Unknown current requested: I(R9)"},
        {"Ib(Q9)", "Unknown current requested: Ib(Q9)"},
        {"Vbe(Q9)", "Unknown device voltage: Vbe(Q9)"},
        {"S11(v1)", "Unknown S-parameter requested: S11(v1)"},
        {"d(d(V(a)))", "Double differentiation is not supported."},
        {"d(mod(V(a),V(b)))", "Differentiation of mod(x,y) is only supported for constant y."},
        {"table(V(a),1,2,3)",
         "Trouble finding ordinate in table.  Points must be in monotonic order."},
        {"(1+2", "-- Syntax Error --\n(1+2\xAB\xBB"},
        {"1+2)", "-- Syntax Error --\n1+2\xAB)\xBB"},
        {"2 3", "-- Syntax Error --\n2 3\xAB\xBB"},
        {"foo(1)",
         "Error: undefined symbol in: \"\xAB"
         "foo\xBB(1)\""},
    };
    for (const Row& r : rows) EXPECT_EQ(Error(ds.get(), r.text), r.error) << r.text;
    CRealExpression e;
    // A missing data set is reported like any other error, with a message the caller has to free.
    char* m = e.Compile("V(a)", nullptr, false, false, false);
    EXPECT_STREQ(m,
                 "Internal Error in waveform real expression compiler:\n  No dataset "
                 "supplied against which to compile the expression");
    free(m);
}

TEST_F(PlotExpr, MeasResultsAsConstants) {
    auto ds = Tran();
    // Each entry holds a name, whether it has been evaluated, and a complex value. The count
    // passed to Compile covers the nameless entry too, so the name search has to get past a null
    // name.
    sMeasValue meas[] = {
        {"vmax", true, {8.0, 0.0}}, {"later", false, {0, 0}}, {nullptr, true, {1, 1}}};
    CRealExpression e;
    // Names match without regard to case: VMAX finds vmax, and 8/2 plus V(a)=2 gives 6.
    char* m = e.Compile("VMAX/2+V(a)", ds.get(), false, false, meas, 3, nullptr);
    ASSERT_EQ(m, nullptr);
    EXPECT_EQ(e.Execute(1, 1.0), 6.0);
    CRealExpression u;
    // An entry not yet evaluated is refused by name rather than used with the 0 it holds.
    m = u.Compile("later*2", ds.get(), false, false, meas, 3, nullptr);
    EXPECT_STREQ(m, "Calling Unevaluated .meas result: \"later\"");
    free(m);
}

TEST_F(PlotExpr, HostileInputEndsInAMessage) {
    auto ds = Tran();
    // The parentheses balance and the text is well formed, so depth is the sole reason to refuse
    // it. The refusal must come before the stack runs out, since that would end the whole test
    // program.
    std::string deep(10000, '(');
    deep += "1";
    deep += std::string(10000, ')');
    EXPECT_EQ(Error(ds.get(), deep.c_str()), "Internal Error");
    std::string minus(10000, '-');
    minus += "V(a)";
    EXPECT_EQ(Error(ds.get(), minus.c_str()), "Internal Error");
    // A megabyte of sums: a tree too deep to walk is refused while it is built.
    std::string sum;
    while (sum.size() < (1u << 20)) sum += "V(a)+";
    // The loop leaves a trailing plus sign, and this last term completes the expression; without
    // it the text would be malformed as well as deep.
    sum += "V(b)";
    EXPECT_EQ(Error(ds.get(), sum.c_str()), "Expression nested too deeply");
    // A megabyte of garbage marks where the lexer stopped and returns.
    std::string junk(1u << 20, '#');
    // A result of 0 from rfind with position 0 means the message begins with this text; the rest
    // of it is not compared.
    EXPECT_EQ(Error(ds.get(), junk.c_str()).rfind("Error: unknown token in: \"\xAB#\xBB", 0), 0u);
    // Wide but shallow: a table of many points compiles and evaluates.
    std::string table = "table(time";
    for (int k = 0; k < 20000; k++) table += "," + std::to_string(k) + "," + std::to_string(2 * k);
    table += ")";
    EXPECT_EQ(Value(ds.get(), table.c_str(), 2, 2.5), 5.0);
}

TEST_F(PlotExpr, UserFunctionsAndParameters) {
    // The definitions cover the accepted forms: a parameter that uses one defined later, keywords
    // in either case, a comment after a semicolon, bodies with and without braces, and a body
    // continued on a line that starts with a plus sign.
    WriteDefs(
        "* plot definitions\n"
        ".func f(x) {x*x}\n"
        ".func g(x,y) {f(x)-y}\n"
        ".param a=2*b\n"
        ".PARAM b=3 ; comment\n"
        ".parameters vstart {V(a)+1}\n"
        ".func self(x) self(x)+1\n"
        ".func twice(x)\n+ {2*x}\n"
        ".param uu=5mV\n");
    auto ds = Tran();
    // The argument goes in as a unit: at point 1 it is 3, and 3*3 = 9. Pasting its text into x*x
    // would give 2+1*2+1 = 5.
    EXPECT_EQ(Value(ds.get(), "f(V(a)+1)", 1, 1.0), 9.0);
    EXPECT_EQ(Value(ds.get(), "g(V(a),2)", 2, 2.0), 14.0);
    EXPECT_EQ(Value(ds.get(), "a", 0, 0.0), 6.0);
    EXPECT_EQ(Value(ds.get(), "vstart", 3, 3.0), 1.0);  // V(a) at the first point, plus 1
    EXPECT_EQ(Value(ds.get(), "twice(4)", 0, 0.0), 8.0);
    EXPECT_EQ(Units(ds.get(), "uu*I(R1)"), "W");
    // A function that calls itself can never be fully expanded, so it ends in the same message as
    // a call with the wrong number of arguments.
    EXPECT_EQ(Error(ds.get(), "self(1)"), "Trouble expanding user-defined function \"self\"");
    EXPECT_EQ(Error(ds.get(), "f()"), "Trouble expanding user-defined function \"f\"");
    EXPECT_EQ(Error(ds.get(), "f(1,2)"), "Trouble expanding user-defined function \"f\"");
    // The server's table is not changed by a compile.
    ASSERT_TRUE(Pserver.m_table);
    // The table ends at the entry with a null name. Each text must still be there, because later
    // compiles start from it; a table supplied by the caller is treated differently, as the next
    // test shows.
    for (int i = 0; Pserver.m_table[i].name; i++) EXPECT_TRUE(Pserver.m_table[i].text);
}

TEST_F(PlotExpr, CallerTableIsResolvedInPlace) {
    const char* params[] = {".param p1=4 p2={p1/2}"};
    const char* funcs[] = {".func h(x) x+p2"};
    char* err = nullptr;
    sPlotParam* table = BuildPlotParamTable(params, 1, funcs, 1, &err);
    ASSERT_TRUE(table) << (err ? err : "");
    auto ds = Tran();
    {
        // The call expands to p1+p2 = 4+2 = 6. The inner block ends the life of the expression
        // before the table it was compiled with is destroyed.
        CRealExpression e;
        char* m = e.Compile("h(p1)", ds.get(), false, false, nullptr, 0, table);
        ASSERT_EQ(m, nullptr) << m;
        EXPECT_EQ(e.Execute(0, 0.0), 6.0);
    }
    // Compiling replaces the text of p2 with its value, 4/2 = 2, in the caller's own table. The
    // caller still owns the table and destroys it afterwards.
    EXPECT_EQ(table[1].text, nullptr);
    EXPECT_EQ(table[1].value, 2.0);
    DestroyPlotParamTable(table);
}

TEST_F(PlotExpr, RandomFunctionsAreRepeatable) {
    auto ds = Tran();
    double r = Value(ds.get(), "rand(time)", 3, 3.0);
    EXPECT_GE(r, 0.0);
    EXPECT_LT(r, 1.0);
    // The result depends on the argument alone, so evaluating the same point again repeats it. The
    // functions rand and random agree, and white is the same number shifted down by 0.5.
    EXPECT_EQ(r, PTrand(3.0));
    EXPECT_EQ(Value(ds.get(), "random(3)", 0, 0), PTrand(3.0));
    EXPECT_NEAR(Value(ds.get(), "white(3)", 0, 0), PTrand(3.0) - 0.5, 1e-15);
}

TEST_F(PlotExpr, ColumnsOfARawFileLoadWhenWanted) {
    // A binary transient file large enough to open without its columns.
    TestRaw r;
    r.vars = TestVars(3);
    r.rows = TestRows(3, 40);
    std::string path = (home_ / "lazy.raw").string();
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before it is opened for reading.
    std::ofstream(path, std::ios::binary) << r.Bytes();
    CRawSimDataSet ds;
    // The set needs its path because the columns are fetched later, after the handle f has been
    // closed.
    std::snprintf(ds.m_path, sizeof ds.m_path, "%s", path.c_str());
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(f);
    ASSERT_TRUE(ds.ReadRawSimDataSet(f)) << RawReadError();
    std::fclose(f);
    CRealExpression e;
    ASSERT_EQ(CompileText(e, &ds, "V(n1)*2+V(n2)", true), "");
    EXPECT_EQ(std::string(e.m_units.str()), "V");
    EXPECT_TRUE(ds.m_vars[1].flags & VAR_WANTED);
    EXPECT_TRUE(ds.m_vars[2].flags & VAR_WANTED);
    // The order matters: compiling marks the columns as wanted, this call loads the marked ones,
    // and Execute would read a column that is still missing as 0.
    ASSERT_TRUE(ds.ReadMissingPaneTraces(false)) << RawReadError();
    // V(n1) = 10 + p/4, V(n2) = 20 + p/4, at time p.
    EXPECT_EQ(e.Execute(7, 7.0), 2 * (10 + 7 / 4.0) + 20 + 7 / 4.0);
    EXPECT_EQ(e.Execute(7, 7.5), 2 * (10 + 7.5 / 4.0) + 20 + 7.5 / 4.0);
}

TEST_F(PlotExpr, TwoThreadsCompileAtOnce) {
    // The viewer and a .meas evaluation: both take the plot definitions while compiling.
    WriteDefs(".func f(x) {x*3}\n.param p=2\n");
    auto ds = Tran();
    // Each thread compiles against its own set because compiling writes flags into the set. That
    // leaves the plot definitions as the shared state under test.
    auto a = Tran();
    bool okA = true, okB = true;
    std::thread viewer([&] {
        for (int k = 0; k < 200; k++) {
            CRealExpression e;
            char* m = e.Compile("f(V(a))*I(R1)+p", ds.get(), false, false, true);
            // At time 2, 3*4*0.5 + 2 = 8; in the other thread, 3*9 - 2 = 25 at time 3.
            okA = okA && !m && e.Execute(2, 2.0) == 8.0 && std::string(e.m_units.str()) == "W";
            free(m);
            // Dropping the definitions on four of the 200 rounds makes them load again while the
            // other thread may be compiling with them.
            if (k % 50 == 0) Pserver.InvalidateDatabase();
        }
    });
    std::thread meas([&] {
        for (int k = 0; k < 200; k++) {
            CRealExpression e;
            char* m = e.Compile("f(V(b))-p", a.get(), false, false, nullptr, 0, nullptr);
            okB = okB && !m && e.Execute(3, 3.0) == 25.0;
            free(m);
        }
    });
    // Both threads are joined before their results are read: each flag is written by one thread
    // without a lock, and a thread object destroyed while still joinable would end the program.
    viewer.join();
    meas.join();
    EXPECT_TRUE(okA);
    EXPECT_TRUE(okB);
}

}  // namespace
