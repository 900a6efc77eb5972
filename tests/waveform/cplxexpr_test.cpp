// The complex plot-expression compiler: an RC low-pass filter's AC data against its closed
// form (magnitude, phase, group delay, decibels), the language's complex forms, steps,
// derivatives with respect to frequency, units, user functions and the error texts.
#include "waveform/cplxexpr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>

#include "plotexprdata.h"
#include "plothome.h"
#include "waveform/complex.h"
#include "waveform/plotdefs.h"

namespace {

constexpr double kPi = 3.141592653589793;
// The time constant is 1 ms, which puts the corner at 1/(2 pi RC) = 159.15 Hz, inside the sweep.
constexpr double kRC = 1e3 * 1e-6;  // 1 kOhm, 1 uF

class CplxHome : public PlotHomeTest {
protected:
    CplxHome() : PlotHomeTest("corvena_cplxhome_") {}
    void SetUp() override {
        PlotHomeTest::SetUp();
        // The folder must exist before a test writes plot.defs into it, because fopen creates no
        // directories.
        std::filesystem::create_directories(home_ / "Documents" / "Corvena");
    }
};

std::complex<double> H(double f) { return 1.0 / std::complex<double>(1.0, 2 * kPi * f * kRC); }

// An AC sweep of the RC filter: 1 Hz to 100 kHz, 40 points per decade; I(R1) = (in - out)/R.
std::unique_ptr<CRawSimDataSet> RcFilter(int steps = 1) {
    std::vector<std::vector<std::complex<double>>> rows;
    for (int s = 0; s < steps; s++)
        for (int k = 0; k <= 200; k++) {
            // Each step holds 201 points, from k = 0 at 1 Hz to k = 200 at 1e5 Hz. Neighbours
            // differ by a factor of 10^(1/40), about 1.059.
            double f = std::pow(10.0, k / 40.0);
            // Step s is scaled by s + 1, so V(out)@2 is twice and V(out)@3 three times the first
            // step at the same frequency.
            std::complex<double> out = H(f) * double(s + 1);
            rows.push_back({f, 1.0, out, (1.0 - out) / 1e3});
        }
    // The stepped flag is set only for several steps; a single sweep must be refused when an
    // expression asks for @2.
    return MakeComplexSet("AC Analysis",
                          {{"frequency", VAR_FREQUENCY},
                           {"V(in)", VAR_VOLTAGE},
                           {"V(out)", VAR_VOLTAGE},
                           {"I(R1)", VAR_CURRENT}},
                          rows, steps > 1 ? RAW_STEPPED : 0);
}

// A point is a row of m_nVars complex values, seen here as doubles: variable v has its real part
// at 2v and its imaginary part at 2v + 1, so [0] is the frequency and [4], [5] are V(out). Points
// run on through the steps, so step s starts at s * 201. There is no range check; p must be an
// existing point.
double* PointRow(CRawSimDataSet* ds, uint64_t p) {
    return reinterpret_cast<double*>(static_cast<sComplex*>(ds->m_data) + p * ds->m_nVars);
}

// Compile returns null on success or a message the caller must free. The text is copied before
// that, so an empty result means the expression compiled.
std::string Err(CRawSimDataSet* ds, const char* text, bool units = false) {
    CCplxExpression e;
    char* m = e.Compile(text, ds, units);
    std::string s = m ? m : "";
    free(m);
    return s;
}

sComplex At(CRawSimDataSet* ds, const char* text, uint64_t p) {
    CCplxExpression e;
    char* m = e.Compile(text, ds, false);
    // EXPECT is used because ASSERT works only in functions returning void. The message is read
    // here, so it must not be freed earlier.
    EXPECT_EQ(m, nullptr) << text << ": " << (m ? m : "");
    free(m);
    return e.Execute(PointRow(ds, p));
}

using CplxExpr = CplxHome;

TEST_F(CplxExpr, RcFilterAgainstTheClosedForm) {
    auto ds = RcFilter();
    CCplxExpression mag, ph, tg, db, ratio;
    ASSERT_EQ(mag.Compile("mag(V(out)/V(in))", ds.get(), false), nullptr);
    ASSERT_EQ(ph.Compile("ph(V(out))", ds.get(), false), nullptr);
    ASSERT_EQ(tg.Compile("tg(V(out)/V(in))", ds.get(), false), nullptr);
    ASSERT_EQ(db.Compile("db(V(out))", ds.get(), false), nullptr);
    ASSERT_EQ(ratio.Compile("V(out)/V(in)", ds.get(), false), nullptr);
    // Points 1, 8, ... 197 leave out both ends of the sweep, where a central difference lacks a
    // neighbour on one side.
    for (uint64_t p = 1; p < 200; p += 7) {
        double f = PointRow(ds.get(), p)[0];
        double wrc = 2 * kPi * f * kRC;
        EXPECT_NEAR(mag.Execute(PointRow(ds.get(), p)).re, 1 / std::sqrt(1 + wrc * wrc), 1e-12);
        // V(in) is 1 at each point, so the phase of V(out) alone is that of H. It is expected in
        // degrees, RadianMeasure being off.
        EXPECT_NEAR(ph.Execute(PointRow(ds.get(), p)).re, -std::atan(wrc) * 180 / kPi, 1e-9);
        // The group delay RC/(1 + (ωRC)²), from a central difference over steps of 6 %
        // in frequency: within half a percent.
        double want = kRC / (1 + wrc * wrc);
        EXPECT_NEAR(tg.Execute(PointRow(ds.get(), p)).re, want, 5e-3 * want);
        sComplex d = db.Execute(PointRow(ds.get(), p));
        EXPECT_NEAR(d.re, 20 * std::log10(std::abs(H(f))), 1e-9);
        // The decibels of a complex value are 20/ln 10 times its logarithm, so the imaginary part
        // is 8.6859 times the phase in radians: at the corner, 8.6859 * -0.7854 = -6.82.
        EXPECT_NEAR(d.im, 8.685889638065037 * std::arg(H(f)), 1e-9);
        sComplex r = ratio.Execute(PointRow(ds.get(), p));
        EXPECT_NEAR(r.re, H(f).real(), 1e-14);
        EXPECT_NEAR(r.im, H(f).imag(), 1e-14);
    }
    // This setting is global and outlives the test. It is switched back below because other tests,
    // such as the one with sin(30) = 0.5, count on degrees.
    RadianMeasure = true;
    EXPECT_NEAR(At(ds.get(), "ph(V(out))", 100).re, std::arg(H(PointRow(ds.get(), 100)[0])), 1e-12);
    RadianMeasure = false;
    // Between two points the value is linear in frequency.
    double f0 = PointRow(ds.get(), 10)[0], f1 = PointRow(ds.get(), 11)[0];
    // This form of Execute takes a point index and a frequency between that point and the next.
    // Halfway, the result is the plain average of the two, not the filter's own curve.
    sComplex mid = ratio.Execute(10, 0.5 * (f0 + f1));
    EXPECT_NEAR(mid.re, 0.5 * (H(f0).real() + H(f1).real()), 1e-14);
}

TEST_F(CplxExpr, ComplexLanguageForms) {
    auto ds = RcFilter();
    // The table fixes the grammar as well as the functions. A leading minus binds before the
    // power, so -2^2 is 4; powers group from the right, so 2^3^2 is 2^9 = 512; 2ki is a scaled
    // imaginary number, 2000i. Constants have zero derivative and zero group delay.
    struct Row {
        const char* text;
        double re, im;
    } rows[] = {
        {"1+2i", 1, 2},
        {"i*i", -1, 0},
        {"5i", 0, 5},
        {"2ki", 0, 2000},
        {"-2^2", 4, 0},
        {"2^3^2", 512, 0},
        {"2**3", 8, 0},
        {"conj(1+2i)", 1, -2},
        {"re(3+4i)", 3, 0},
        {"im(3+4i)", 4, 0},
        {"mag(3+4i)", 5, 0},
        {"abs(-3)", 3, 0},
        {"square(i)", -1, 0},
        {"cbrt(8)", 2, 0},
        {"invdb(20)", 10, 0},
        {"pow(2,3)", 8, 0},
        {"V(0)", 0, 0},
        {"V(gnd)", 0, 0},
        {"tg(5)", 0, 0},
        {"d(5)", 0, 0},
        {"sin(30)", 0.49999999999999994, 0},
        {"pi", kPi, 0},
        {"exp(i*pi)", -1, 0},
        {"ln(-1)", 0, -kPi},  // the negation flips the zero imaginary part too  {"sqrt(-4)", 0, 2},
                              // {"log10(100)", 2, 0},
        {"cosh(0)", 1, 0},
        {"sinh(0)", 0, 0},
        {"tanh(0)", 0, 0},
        {"acos(1)", 0, 0},
        {"asin(1)", 90, 0},
        {"atan(1)", 45, 0},
        {"arccos(0)", 90, 0},
        {"cos(60)", 0.5, 0},
        {"tan(45)", 1, 0},
        {"asinh(0)", 0, 0},
        {"acosh(1)", 0, 0},
        {"atanh(0)", 0, 0},
        {"log(e)", 1, 0},
        {"+3", 3, 0},
        {"-(1+i)", -1, -1},
        {"(1+i)*(1-i)", 2, 0},
        {"(2+4i)/2", 1, 2},
        {"2-3i", 2, -3},
        {"db(10)", 20, 0},
        {"ph(i)", 90, 0},
    };
    for (const Row& r : rows) {
        // The rows use no data columns, so any point would do.
        sComplex v = At(ds.get(), r.text, 0);
        EXPECT_NEAR(v.re, r.re, 1e-12) << r.text;
        EXPECT_NEAR(v.im, r.im, 1e-12) << r.text;
    }
    // Point 80 is 10^(80/40) = 100 Hz, well inside the sweep, so it has neighbours on both sides.
    const uint64_t p = 80;
    double f = PointRow(ds.get(), p)[0];
    EXPECT_DOUBLE_EQ(At(ds.get(), "w", p).re, 2 * kPi * f);
    EXPECT_DOUBLE_EQ(At(ds.get(), "omega", p).re, 2 * kPi * f);
    EXPECT_DOUBLE_EQ(At(ds.get(), "freq", p).re, f);
    EXPECT_DOUBLE_EQ(At(ds.get(), "frequency*2", p).re, 2 * f);
    EXPECT_NEAR(At(ds.get(), "V(in,out)", p).re, 1 - H(f).real(), 1e-14);
    // Node 0 counts as zero volts on either side: in first place it negates V(out), in second
    // place it leaves it unchanged.
    EXPECT_NEAR(At(ds.get(), "V(0,out)", p).im, -H(f).imag(), 1e-14);
    EXPECT_NEAR(At(ds.get(), "V(out,0)", p).im, H(f).imag(), 1e-14);
    // The derivative per hertz: the central difference quotient; of a cube by the chain rule.
    auto v = [&](uint64_t q) {
        return std::complex<double>(PointRow(ds.get(), q)[4], PointRow(ds.get(), q)[5]);
    };
    // The reference spans points 79 and 81, about 94.4 to 105.9 Hz.
    std::complex<double> central =
        (v(p + 1) - v(p - 1)) / (PointRow(ds.get(), p + 1)[0] - PointRow(ds.get(), p - 1)[0]);
    EXPECT_NEAR(At(ds.get(), "d(V(out))", p).re, central.real(), 1e-15);
    // The expected value is 3 v^2 times the quotient of V(out), not a quotient of the cubes. On so
    // coarse a grid the two differ by far more than the tolerance, so the test tells them apart.
    std::complex<double> cube = 3.0 * v(p) * v(p) * central;
    EXPECT_NEAR(At(ds.get(), "d(V(out)^3)", p).re, cube.real(), 1e-14);
    EXPECT_NEAR(At(ds.get(), "d(V(out)^3)", p).im, cube.imag(), 1e-14);
    // The reference here is a quotient of the magnitudes themselves, so agreement is asked only to
    // 0.1 % of the value.
    EXPECT_NEAR(At(ds.get(), "d(mag(V(out)))", p).re,
                (std::abs(v(p + 1)) - std::abs(v(p - 1))) /
                    (PointRow(ds.get(), p + 1)[0] - PointRow(ds.get(), p - 1)[0]),
                1e-3 * std::fabs(At(ds.get(), "d(mag(V(out)))", p).re));
    EXPECT_DOUBLE_EQ(At(ds.get(), "d(w)", p).re, 2 * kPi);
}

TEST_F(CplxExpr, StepsInterpolatedToTheFrequency) {
    auto ds = RcFilter(3);
    CCplxExpression e;
    ASSERT_EQ(e.Compile("V(out)@2/V(out)", ds.get(), false), nullptr);
    // These points all lie in the first step, where V(out) is H and the second step is 2H; the
    // quotient is 2 at each frequency.
    for (uint64_t p = 0; p < 201; p += 20)
        EXPECT_NEAR(e.Execute(PointRow(ds.get(), p)).re, 2.0, 1e-12);
    // Between the step's points: linear in frequency.
    CCplxExpression s;
    ASSERT_EQ(s.Compile("V(out)@3", ds.get(), false), nullptr);
    double f0 = PointRow(ds.get(), 50)[0], f1 = PointRow(ds.get(), 51)[0];
    // A hand-made row of four complex values, with only the frequency and V(in) filled in. V(out)
    // is left at zero, so the result can only come from looking up step 3 at this frequency.
    double row[8] = {0.5 * (f0 + f1), 0, 1, 0, 0, 0, 0, 0};
    // The factor 1.5 is the scale 3 of the third step times the 0.5 of the average.
    EXPECT_NEAR(s.Execute(row).re, 1.5 * (H(f0).real() + H(f1).real()), 1e-12);
    // Steps are numbered from 1, so 3 is the last valid request and 4 the first one refused.
    EXPECT_EQ(Err(ds.get(), "V(out)@4"),
              "Invalid @step request:\n   This data set only contains 3 steps, not 4.\n");
    auto flat = RcFilter();
    EXPECT_EQ(Err(flat.get(), "V(out)@2"),
              "Invalid @step request:\n   This data set does not contain steps.\n");
}

TEST_F(CplxExpr, Units) {
    auto ds = RcFilter();
    auto units = [&](const char* text) {
        CCplxExpression e;
        char* m = e.Compile(text, ds.get(), true);
        EXPECT_EQ(m, nullptr) << text;
        free(m);
        // The units are copied into a string of their own, because the expression is destroyed
        // when the lambda returns.
        return std::string(e.m_units.str());
    };
    EXPECT_EQ(units("V(out)*I(R1)"), "W");
    EXPECT_EQ(units("V(out)/V(in)"), "");
    EXPECT_EQ(units("d(V(out))"), "V/Hz");
    EXPECT_EQ(units("V(out)/I(R1)"), "ohm");
    EXPECT_EQ(units("mag(V(out))"), "V");
    EXPECT_EQ(units("db(V(out))"), "");
    EXPECT_EQ(units("w"), "s-1");
    EXPECT_EQ(units("frequency"), "Hz");
    EXPECT_EQ(units("sqrt(V(out))"), "V\xBD");
}

TEST_F(CplxExpr, ErrorTexts) {
    auto ds = RcFilter();
    // This set is labelled as AC but has time as its first column, so w and freq have nothing to
    // refer to.
    auto tran =
        MakeComplexSet("AC Analysis", {{"time", VAR_TIME}, {"V(a)", VAR_VOLTAGE}}, {{0.0, 1.0}});
    // The bytes AB and BB mark the offending token inside the text. Some literals are split after
    // them because a hex escape takes in every hex digit that follows: without the split, the F of
    // FREQ or the 1 of 1.2.3 would become part of the escape.
    struct Row {
        const char* text;
        const char* error;
    } rows[] = {
        {"FREQ",
         "Error: undefined symbol in: \"\xAB"
         "FREQ\xBB\""},
        {"V(0", "Error: unbalenced parentheses in: \"\xABV(0\xBB\""},
        {"V(nosuch)", "Unknown voltage requested: nosuch"},
        {"d(d(V(out)))", "Double differentiation is not supported."},
        {"d(ph(V(out)))",
         "Ph() differentiation is not supported.\nUse waveform viewer group delay display "
         "feature."},
        {"sin(1,2)", "Syntax Error: function sin(): requires exactly one argument"},
        {"pow(2)", "Syntax Error: function pow(): requires exactly two arguments"},
        {"foo(1)", "    -- Syntax Error --\nfoo(): No such function"},
        {"1==2", "Internal Error"},
        {"1=2", "Bad equality test\n"},
        {"1.2.3",
         "Error: too many decimal points in: \"\xAB"
         "1.2.3\xBB\""},
        {"1e",
         "Error: bad scientific notation in: \"\xAB"
         "1e\xBB\""},
        {"1<2",
         "Error: unknown token in: \"1\xAB<\xBB"
         "2\""},
        {"$x", "Error: undefined symbol in: \"\xAB$x\xBB\""},
        {"", "Empty waveform expression"},
        {"1,2", "Syntax Error in:\n\"1,2\""},
        {"d(db(V(out)))", "Internal Error"},
    };
    for (const Row& r : rows) EXPECT_EQ(Err(ds.get(), r.text), r.error) << r.text;
    EXPECT_EQ(Err(tran.get(), "w*2"), "Angular Frequency, w, isn't present in this dataset.");
    EXPECT_EQ(Err(tran.get(), "freq"), "Frequency isn't present in this dataset.");
    CCplxExpression e;
    char* m = e.Compile("1", nullptr, false);
    // Without a data set even a constant is refused, with a message that must be freed like the
    // others.
    EXPECT_STREQ(m, "Internal Error");
    free(m);
}

TEST_F(CplxExpr, UserFunctionsMeasAndHostileInput) {
    FILE* f = std::fopen((home_ / "Documents" / "Corvena" / "plot.defs").c_str(), "wb");
    ASSERT_TRUE(f);
    std::fputs(".func f(x) x*2\n.param gain=2+3i\n.func loop(x) loop(x)\n", f);
    std::fclose(f);
    // The definitions are dropped after the file is written, so that the next compile reads the
    // new plot.defs and not definitions kept from before.
    Pserver.InvalidateDatabase();
    auto ds = RcFilter();
    // The argument is taken as a unit: V(in) is 1, so f gives (1 + 1) * 2 = 4. Pasted in as bare
    // text it would be 1 + 1 * 2 = 3.
    sComplex v = At(ds.get(), "f(V(in)+1)", 3);
    EXPECT_EQ(v.re, 4.0);
    // The same holds for a parameter: (2 + 3i) * i = -3 + 2i, whereas 2 + 3i * i would give -1.
    sComplex g = At(ds.get(), "gain*i", 0);
    EXPECT_EQ(g.re, -3.0);
    EXPECT_EQ(g.im, 2.0);
    EXPECT_EQ(Err(ds.get(), "f()"), "Trouble expanding user-defined function \"f\"");
    // A function that calls itself has to end in an error, the same one as a wrong argument count,
    // rather than expand for ever.
    EXPECT_EQ(Err(ds.get(), "loop(1)"), "Trouble expanding user-defined function \"loop\"");
    // A measured result is used by name and keeps its imaginary part: twice 159.15 + 0.5i is 318.3
    // + 1i.
    sMeasValue meas[] = {{"fc", true, {159.15, 0.5}}};
    CCplxExpression e;
    ASSERT_EQ(e.Compile("fc*2", ds.get(), meas, 1, nullptr), nullptr);
    sComplex r = e.Execute(PointRow(ds.get(), 0));
    EXPECT_EQ(r.re, 318.3);
    EXPECT_EQ(r.im, 1.0);
    // Ten thousand nested parentheses must come back as a message, not exhaust the stack.
    std::string deep(10000, '(');
    deep += "1" + std::string(10000, ')');
    EXPECT_EQ(Err(ds.get(), deep.c_str()), "Internal Error");
    // A flat product with no nesting in its text: about 175,000 factors of six characters, just
    // over 1 MiB. It is still refused as too deep, so a long chain of operators counts towards the
    // depth as parentheses do.
    std::string sum;
    while (sum.size() < (1u << 20)) sum += "V(in)*";
    sum += "2";
    EXPECT_EQ(Err(ds.get(), sum.c_str()), "Expression nested too deeply");
}

}  // namespace
