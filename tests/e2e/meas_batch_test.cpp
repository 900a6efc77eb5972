// .meas end to end: statements with closed-form results on transient and AC runs, the
// per-step tables of a stepped run read back by the log measurement reader, and bad
// statements reported in the log while the others are still measured.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "deck_run.h"
#include "foundation/dstring.h"
#include "waveform/logmeas.h"

using e2e::DeckRun;

namespace {

// The log line of a result: the one beginning with "name=" or "name: ".
std::string ResultLine(const std::string& log, const std::string& name) {
    // The last line may lack a newline: end then becomes log.size() and at moves past it, which
    // ends the loop. An empty log skips the loop and gives the empty string, the same answer as a
    // name that has no line.
    for (size_t at = 0; at < log.size();) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(at, end - at);
        // With start position 0, rfind can only match at the start of the line, so this is a
        // case-sensitive prefix test. "delay" finds its own line and not "ratio: delay/area=0.5",
        // and the "=" or ": " after the name keeps "r2" from matching a longer name that begins
        // with it.
        if (line.rfind(name + "=", 0) == 0 || line.rfind(name + ": ", 0) == 0) return line;
        at = end + 1;
    }
    return "";
}

// The measured value on a result line: the number after the last "=" before " FROM " or
// " at ", the abscissa after " AT " of a WHEN without measurement, else after the last "=".
double ResultValue(const std::string& line) {
    // " AT " has to be tried first. In "r2: v(a)=0.25 AT 0.00225" the number after "=" is only the
    // condition's level, and the result is the 0.00225 after the four characters of " AT ". The
    // search is case-sensitive, so the lower-case " at " of a FIND or DERIV falls through to the
    // cases below.
    size_t cut = line.find(" AT ");
    if (cut != std::string::npos) return std::strtod(line.c_str() + cut + 4, nullptr);
    cut = line.find(" FROM ");
    if (cut == std::string::npos) cut = line.find(" at ");
    if (cut == std::string::npos) cut = line.size();
    // Searching backwards from the cut takes the "=" nearest the value, and strtod stops at the
    // blank after the number: "fw: v(b)=3.5 at 0.0035" gives 3.5.
    size_t eq = line.rfind('=', cut);
    // NAN fails both EXPECT_NEAR and EXPECT_EQ, so an empty line or one without "=" can't pass as
    // a measured zero.
    return eq == std::string::npos ? NAN : std::strtod(line.c_str() + eq + 1, nullptr);
}

// One row of a table of results: the name as the log prints it, in lower case, and the value in
// base units (seconds, volts, hertz).
struct Expected {
    const char* name;
    double value;
};

// The tolerance is relative to the expected value, so an expected 0 would demand an exact match. A
// missing line ends this function through ASSERT_FALSE and leaves the remaining rows unchecked,
// but the calling test goes on.
void ExpectResults(const std::string& log, const Expected* cases, size_t n, double rel) {
    for (size_t i = 0; i < n; i++) {
        SCOPED_TRACE(cases[i].name);
        std::string line = ResultLine(log, cases[i].name);
        ASSERT_FALSE(line.empty()) << log;
        double v = ResultValue(line);
        EXPECT_NEAR(v, cases[i].value, rel * std::fabs(cases[i].value)) << line;
    }
}

TEST(MeasBatch, TransientClosedForms) {
    DeckRun run("m",
                "* transient measurements\n"
                "Vs s 0 SIN(0 1 1k)\n"
                "Va a 0 PWL(0 0 1m 1 2m 0 3m 1 4m 0)\n"
                "Vb b 0 PWL(0 0 4m 4)\n"
                "Vd d 0 PWL(0 0 1m 0 1.001m 1)\n"
                "Ve e 0 PWL(0 0 1.5m 0 1.501m 1)\n"
                "Vin in 0 PWL(0 0 1n 1)\n"
                "R1 in out 1k\n"
                "C1 out 0 1u\n"
                ".tran 0 10m 0 0.1u\n"
                ".options plotwinsize=0 numdgt=7 measdgt=12\n"
                ".meas TRAN trise TRIG v(out) VAL=0.1 RISE=1 TARG v(out) VAL=0.9 RISE=1\n"
                ".meas TRAN srms RMS v(s) FROM 0 TO 1m\n"
                ".meas TRAN spp PP v(s) FROM=0 TO=1m\n"
                ".meas TRAN delay TRIG v(d) VAL=0.5 RISE=1 TARG v(e) VAL=0.5 RISE=1\n"
                ".meas TRAN area INTEG v(a) FROM 0 TO 2m\n"
                ".meas TRAN aavg AVG v(a) FROM 0 TO 4m\n"
                ".meas TRAN r2 WHEN v(a)=0.25 RISE=2\n"
                ".meas TRAN f1 WHEN v(a)=0.25 FALL=1\n"
                ".meas TRAN c3 WHEN v(a)=0.25 CROSS=3\n"
                ".meas TRAN rl WHEN v(a)=0.25 RISE=LAST\n"
                ".meas TRAN fl WHEN v(a)=0.25 FALL=LAST\n"
                ".meas TRAN fw FIND v(b) WHEN v(a)=0.5 FALL=2\n"
                ".meas TRAN slope DERIV v(b) AT=2m\n"
                ".meas TRAN ratio PARAM delay/area\n"
                ".meas TRAN early PARAM area*1000+late\n"
                ".meas TRAN late PARAM spp/2\n"
                ".end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    // R1 C1 is 1 ms, so going from 0.1 to 0.9 takes 1 ms times ln(0.9/0.1). The triangle v(a)
    // passes 0.25 at 0.25, 1.75, 2.25 and 3.75 ms, which makes 2.25 ms the second rise, the last
    // rise and the third crossing alike. v(b) is 1000 t, hence 3.5 V at the second fall through
    // 0.5, at 3.5 ms. early is 0.001*1000 + 1.
    const Expected cases[] = {
        {"trise", 1e-3 * std::log(9.0)},
        {"srms", 1.0 / std::sqrt(2.0)},
        {"spp", 2.0},
        {"delay", 0.5e-3},
        {"area", 1e-3},
        {"aavg", 0.5},
        {"r2", 2.25e-3},
        {"f1", 1.75e-3},
        {"c3", 2.25e-3},
        {"rl", 2.25e-3},
        {"fl", 3.75e-3},
        {"fw", 3.5},
        {"slope", 1000.0},
        {"ratio", 0.5},
        {"early", 2.0},  // uses a result listed after it: the second pass
        {"late", 1.0},
    };
    ExpectResults(run.log, cases, std::size(cases), 1e-6);
    // The forms as the log writes them.
    EXPECT_EQ(ResultLine(run.log, "delay"), "delay=0.0005 FROM 0.0010005 TO 0.0015005");
    EXPECT_EQ(ResultLine(run.log, "area"), "area: INTEG(v(a))=0.001 FROM 0 TO 0.002");
    // The text is compared as well as the number, because ResultValue relies on these separators
    // to choose which number to read.
    EXPECT_EQ(ResultLine(run.log, "r2"), "r2: v(a)=0.25 AT 0.00225");
    EXPECT_EQ(ResultLine(run.log, "fw"), "fw: v(b)=3.5 at 0.0035");
    EXPECT_EQ(ResultLine(run.log, "slope"), "slope: D(v(b))=1000 at 0.002");
    EXPECT_EQ(ResultLine(run.log, "ratio"), "ratio: delay/area=0.5");
}

// Intervals of no length print the value there, never NaN: FROM equal to TO in a transient,
// and the one point of an operating point.
TEST(MeasBatch, ZeroLengthIntervalsPrintTheValueThere) {
    // The input falls at 1 V per ms and the divider halves it, so v(out) is -1 V at 2 ms. The
    // average keeps the sign, the RMS is its magnitude, and the integral over no length is 0.
    DeckRun tran("z",
                 "* zero-length intervals\n"
                 "V1 in 0 PWL(0 0 4m -4)\n"
                 "R1 in out 1k\n"
                 "R2 out 0 1k\n"
                 ".tran 0 4m 0 10u\n"
                 ".meas tran zlen AVG v(out) FROM=2m TO=2m\n"
                 ".meas tran zrms RMS v(out) FROM=2m TO=2m\n"
                 ".meas tran zint INTEG v(out) FROM=2m TO=2m\n"
                 ".end\n");
    ASSERT_EQ(tran.status, 0) << tran.log;
    EXPECT_EQ(tran.log.find("nan"), std::string::npos) << tran.log;
    const Expected cases[] = {{"zlen", -1.0}, {"zrms", 1.0}};
    ExpectResults(tran.log, cases, std::size(cases), 1e-6);
    // Compared on its own and exactly, since ExpectResults would scale its tolerance by the
    // expected 0.
    EXPECT_EQ(ResultValue(ResultLine(tran.log, "zint")), 0.0) << tran.log;

    DeckRun op("o",
               "* an operating point\n"
               "V1 in 0 -3\n"
               "R1 in out 1k\n"
               "R2 out 0 2k\n"
               ".op\n"
               ".meas op oavg AVG v(out)\n"
               ".meas op orms RMS v(out)\n"
               ".end\n");
    ASSERT_EQ(op.status, 0) << op.log;
    EXPECT_EQ(op.log.find("nan"), std::string::npos) << op.log;
    // The divider gives -3 * 2k/3k = -2 V, so a negative value again tells the average from the
    // RMS.
    const Expected opCases[] = {{"oavg", -2.0}, {"orms", 2.0}};
    ExpectResults(op.log, opCases, std::size(opCases), 1e-6);
}

TEST(MeasBatch, AcCornerFrequencyAndBodeForm) {
    // The corner is at 1/(2 pi 1 ms), about 159.155 Hz, while the sweep's points are 150/20000 =
    // 0.0075 Hz apart. The nearest point is some 0.0024 Hz off, a relative 1.5e-5, so the 1e-6
    // bound can only be met by interpolating between points.
    DeckRun run("ac",
                "* RC low pass\n"
                "V1 in 0 AC 1\n"
                "R1 in out 1k\n"
                "C1 out 0 1u\n"
                "E1 g 0 in 0 10\n"
                "Rg g 0 1k\n"
                ".ac lin 20001 100 250\n"
                ".options measdgt=12\n"
                ".meas AC f3db WHEN mag(v(out))=0.70710678118654752\n"
                ".meas AC gmax MAX v(g)\n"
                ".meas TRAN other AVG v(out)\n"
                ".end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    const Expected cases[] = {{"f3db", 1.0 / (2.0 * M_PI * 1e-3)}};
    ExpectResults(run.log, cases, 1, 1e-6);
    // A gain of 10 prints as 20 dB and phase 0, with the degree sign as the single byte B0. The
    // value starts with a parenthesis, which strtod can't read, so the whole line is compared
    // instead.
    EXPECT_EQ(ResultLine(run.log, "gmax"), "gmax: MAX(v(g))=(20dB,0\xB0) FROM 100 TO 250");
    EXPECT_EQ(ResultLine(run.log, "other"), "");  // for another analysis: nothing printed
}

TEST(MeasBatch, SteppedTablesReadBackByTheLogReader) {
    DeckRun run("st",
                "* stepped RC\n"
                ".param rv=1k\n"
                "Vin in 0 PWL(0 0 1n 1)\n"
                "R1 in out {rv}\n"
                "C1 out 0 1u\n"
                ".step param rv list 1k 2k 4k\n"
                ".tran 0 20m 0 1u\n"
                ".options plotwinsize=0 numdgt=7 measdgt=12\n"
                ".meas TRAN t90 WHEN v(out)=0.9\n"
                ".meas TRAN vr PARAM rv*2\n"
                ".meas TRAN tau PARAM t90/ln(10)\n"
                ".meas TRAN avgo AVG v(out) FROM 0 TO 1m\n"
                ".meas TRAN bad FIND v(out)\n"
                ".end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    // The parse error is logged although the measurements run on the last step.
    EXPECT_NE(run.log.find(".meas tran bad find v(out)\n  Error: FIND can not be evaluated "
                           "over an interval.\n"),
              std::string::npos)
        << run.log;
    // A stepped run writes one table per measurement, with tab-separated columns and steps counted
    // from 1. The parameter is evaluated anew for each step: 2 * 1k, 2k and 4k.
    EXPECT_NE(run.log.find("\nMeasurement: vr\n  step\trv*2\n     1\t2000\n     2\t4000\n     3\t8000\n"),
              std::string::npos)
        << run.log;

    DString error;
    sLogFile* log = ReadLogFile(run.log.c_str(), &error);
    ASSERT_TRUE(log) << error.str() << "\n" << run.log;
    // The counts are asserted, not just expected, because the code below indexes three steps and
    // four vectors.
    ASSERT_EQ(log->step->count, 3);
    EXPECT_STREQ(log->step->column, "rv");
    const double rv[] = {1e3, 2e3, 4e3};
    // Five statements give four vectors in deck order: the rejected "bad" leaves no table behind.
    ASSERT_EQ(log->nVectors, 4);
    EXPECT_STREQ(log->vectors[0]->name, "t90");
    EXPECT_STREQ(log->vectors[1]->name, "vr");
    EXPECT_STREQ(log->vectors[2]->name, "tau");
    EXPECT_STREQ(log->vectors[3]->name, "avgo");
    for (int s = 0; s < 3; s++) {
        SCOPED_TRACE(s);
        EXPECT_EQ(log->step->values[s], rv[s]);
        const double tau = rv[s] * 1e-6;
        // The ramp's 0.5 ns delay is left out here: against the shortest t90, 2.3 ms, it is a
        // relative 2e-7, well inside the bound.
        EXPECT_NEAR(log->vectors[0]->values[s], tau * std::log(10.0), 1e-6 * tau * std::log(10.0));
        EXPECT_EQ(log->vectors[1]->values[s], 2 * rv[s]);
        EXPECT_NEAR(log->vectors[2]->values[s], tau, 1e-6 * tau);
        // AVG over [0, T] of 1 - exp(-(t - d)/tau), the 1 ns input ramp a delay d of 0.5 ns.
        const double T = 1e-3, d = 0.5e-9;
        // Here the delay has to stay in. At 1k it shifts the average of 0.368 by about 3.2e-7, a
        // relative 8.6e-7 that would use up nearly all of the 1e-6 allowed.
        const double avg = (T - d - tau * (1.0 - std::exp(-(T - d) / tau))) / T;
        EXPECT_NEAR(log->vectors[3]->values[s], avg, 1e-6 * avg);
    }
    // Releases what ReadLogFile returned; the vectors and step values read above belong to it.
    DestroyLogFile(log);
}

TEST(MeasBatch, StepParametersFunctionsAndTemperature) {
    DeckRun run("pf",
                "* parameters, functions and the temperature of each step\n"
                ".param gain=3\n"
                ".func dbl(x) {2*x}\n"
                ".func add(a,b) {a+b}\n"
                "V1 a 0 PWL(0 0 1m 1)\n"
                "R1 a 0 1k\n"
                ".step temp list 0 50\n"
                ".tran 0 1m\n"
                ".meas TRAN y PARAM dbl(gain)\n"
                ".meas TRAN z PARAM add(gain,temp)\n"
                ".meas TRAN w FIND dbl(v(a)) AT=0.5m\n"
                ".end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    // gain isn't stepped, so dbl(3) is 6 in both rows, and the column heading keeps the expression
    // as written, not its expansion.
    EXPECT_NE(run.log.find("\nMeasurement: y\n  step\tdbl(gain)\n     1\t6\n     2\t6\n"),
              std::string::npos)
        << run.log;
    // The temperature must be the one of the row's own step: 3 + 0, then 3 + 50.
    EXPECT_NE(run.log.find("\nMeasurement: z\n  step\tadd(gain,temp)\n     1\t3\n     2\t53\n"),
              std::string::npos)
        << run.log;
    // A FIND adds an "at" column with the abscissa. v(a) is 0.5 V halfway up the ramp, which dbl
    // turns into 1.
    EXPECT_NE(run.log.find("\nMeasurement: w\n  step\tdbl(v(a))\tat\n     1\t1\t0.0005\n"
                           "     2\t1\t0.0005\n"),
              std::string::npos)
        << run.log;
}

TEST(MeasBatch, BadStatementsAreReportedAndTheOthersMeasured) {
    DeckRun run("bad",
                "* bad measurements\n"
                "Va a 0 PWL(0 0 1m 1 2m 0)\n"
                ".tran 0 4m 0 1u\n"
                ".options plotwinsize=0\n"
                ".meas TRAN good MAX v(a)\n"
                ".meas TRAN unknownword FOO=3 MIN v(a) WEIGHT=2\n"
                ".meas TRAN never WHEN v(a)=5\n"
                ".meas TRAN late WHEN v(a)=0.5 TD=1\n"
                ".meas TRAN ghost AVG v(nope)\n"
                ".meas TRAN orphan PARAM nothere*2\n"
                ".meas TRAN self PARAM self+1\n"
                ".meas TRAN syntax MAX v(a) AT=1m\n"
                ".meas TRAN after PARAM good*2\n"
                ".end\n");
    // Failed measurements don't fail the run: the exit status stays 0 and the log alone tells of
    // them.
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_NE(run.log.find(".meas tran syntax max v(a) at=1m\n  Error: MAX can not be measured at "
                           "a point.\n"),
              std::string::npos)
        << run.log;
    EXPECT_EQ(ResultLine(run.log, "good"), "good: MAX(v(a))=1 FROM 0 TO 0.004");
    // The unrecognised FOO=3 and WEIGHT=2 don't stop the statement: MIN is still taken over the
    // whole run.
    EXPECT_EQ(ResultLine(run.log, "unknownword"), "unknownword: MIN(v(a))=0 FROM 0 TO 0.004");
    // Each fails for a reason of its own: a level of 5 that v(a), peaking at 1, can't reach; a
    // delay of 1 s in a 4 ms run; an unknown node; an unknown name; and a parameter that depends
    // on itself.
    for (const char* name : {"never", "late", "ghost", "orphan", "self"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(run.log.find("\nMeasurement \"" + std::string(name) + "\" FAIL'ed\n"),
                  std::string::npos)
            << run.log;
    }
    // A result that depends on a good one is still worked out, although failing statements stand
    // between the two.
    EXPECT_EQ(ResultLine(run.log, "after"), "after: good*2=2");
}

TEST(MeasBatch, DuplicateNamesAreOneMessage) {
    // The two names differ only in case and still collide, so result names are compared without
    // regard to case.
    DeckRun run("dup",
                "* duplicate names\n"
                "Va a 0 PWL(0 0 1m 1)\n"
                ".tran 0 1m\n"
                ".meas TRAN R%sn MAX v(a)\n"
                ".meas TRAN r%Sn MIN v(a)\n"
                ".end\n");
    ASSERT_EQ(run.status, 0) << run.log;
    // The message is written as text, never used as a format.
    EXPECT_NE(run.log.find("Multiply defined .measure result:  r%sn   \n\n  Each .measure "
                           "statement needs a unique result name."),
              std::string::npos)
        << run.log;
    // The clash leaves no result line under the shared name, neither the maximum nor the minimum.
    EXPECT_EQ(ResultLine(run.log, "r%sn"), "");
}

}  // namespace
