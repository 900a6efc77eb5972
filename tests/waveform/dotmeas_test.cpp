// .meas statements: the parser's records, the consistency check and the text forms; the event
// search and the interval statistics on small data sets; the evaluation with its passes and
// the log's output forms.
#include "waveform/dotmeas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "plotexprdata.h"
#include "waveform/plotparams.h"

namespace {

constexpr uint32_t kV = VAR_VOLTAGE;

// A record of its own for one statement (the parser's record is reused by the next call).
struct Parsed {
    // Zeroed at the start because the destructor also runs after a failed parse and must then find
    // no strings to release.
    sDotMeasureCmd cmd{};
    bool ok = false;
    std::string error;
    explicit Parsed(const char* line) {
        const char* message = nullptr;
        sDotMeasureCmd* r = ParseDotMeasure(line, &message);
        ok = r != nullptr;
        // Copies the structure only, so the strings it points to now belong to this object and are
        // released by its destructor. A Parsed must therefore not be copied: two objects would
        // release the same strings.
        if (r) cmd = *r;
        if (message) error = message;
    }
    ~Parsed() { DestroyDotMeasureCmdElements(&cmd); }
};

// Makes a missing field show up as a readable mismatch instead of building a std::string from a
// null pointer.
std::string Str(const char* s) { return s ? s : "<null>"; }

// ---- Parser ---------------------------------------------------------------------------------

TEST(DotMeasParse, IntervalWithCrossingEvents) {
    Parsed p(".meas TRAN t1 TRIG v(a) VAL=0.5 RISE=2 TARG v(b) VAL=0.5 FALL=LAST");
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.cmd.analysis, MEAS_TRAN);
    EXPECT_EQ(Str(p.cmd.name), "t1");
    EXPECT_EQ(Str(p.cmd.trig.expr), "v(a)");
    EXPECT_EQ(Str(p.cmd.trig.value), "0.5");
    EXPECT_EQ(p.cmd.trig.kind, EV_RISE);
    EXPECT_EQ(p.cmd.trig.count, 2);
    EXPECT_EQ(Str(p.cmd.targ.expr), "v(b)");
    EXPECT_EQ(p.cmd.targ.kind, EV_FALL);
    // LAST is stored as the count -1, the same value the event search takes for the last crossing.
    EXPECT_EQ(p.cmd.targ.count, -1);
    EXPECT_EQ(p.cmd.when.kind, EV_NONE);
    EXPECT_EQ(p.cmd.nMeas, 0);
    // The text form is normalised rather than echoed: the keyword is written out as .measure and
    // VAL=0.5 becomes =0.5 directly after the expression.
    EXPECT_STREQ(DotMeasurementString(&p.cmd),
                 ".measure TRAN t1 TRIG v(a)=0.5 RISE=2 TARG v(b)=0.5 FALL=LAST");
}

struct RecordCase {
    const char* line;
    int analysis;
    const char* name;
    int measKind;  // of the only measurement; 0 for none
    const char* measExpr;
    int whenKind;
    // A null text means that the printed form isn't compared for this row.
    const char* text;  // DotMeasurementString
};

TEST(DotMeasParse, RecordsOfTheStatementForms) {
    // The rows show what the parser normalises. Keywords match in either case, and ",meas" and
    // ".,meas" are accepted as openings. Without an analysis name the record gets MEAS_ANY. Quotes
    // or braces around an expression become parentheses. FROM and TO turn into TRIG AT and TARG
    // AT. PARAM marks the when event as EV_PARAM and stays the only measurement, even with AVG
    // v(z) behind it. GOAL, WEIGHT and MINVAL leave the expression v(o) as it is.
    const RecordCase cases[] = {
        {".meas AC gmax MAX mag(v(out))", MEAS_AC, "gmax", MK_MAX, "mag(v(out))", EV_NONE,
         ".measure AC gmax MAX mag(v(out))"},
        {".meas TRAN y FIND v(x) WHEN v(in)=0.5", MEAS_TRAN, "y", MK_FIND, "v(x)", EV_WHEN,
         ".measure TRAN y FIND v(x) WHEN v(in)=0.5"},
        {".meas TRAN y FIND v(x) AT=1m", MEAS_TRAN, "y", MK_FIND, "v(x)", EV_AT,
         ".measure TRAN y FIND v(x) AT=1m"},
        {".meas x PARAM 2*y AVG v(z)", MEAS_ANY, "x", MK_PARAM, "2*y", EV_PARAM, nullptr},
        {".meas x AVG 'v(a)+v(b)'", MEAS_ANY, "x", MK_AVG, "(v(a)+v(b))", EV_NONE, nullptr},
        {".meas x AVG {v(a)*2}", MEAS_ANY, "x", MK_AVG, "(v(a)*2)", EV_NONE, nullptr},
        {".meas res AVG v(a)", MEAS_ANY, "res", MK_AVG, "v(a)", EV_NONE, nullptr},
        {".MEASURE noise n INTEGRAL v(onoise)", MEAS_NOISE, "n", MK_INTEG, "v(onoise)", EV_NONE,
         ".measure NOISE n INTEG v(onoise)"},
        {",meas dc d DERIV v(o) AT 2", MEAS_DC, "d", MK_DERIV, "v(o)", EV_AT, nullptr},
        {".,meas tf g RMS v(o) GOAL=1 WEIGHT=2 MINVAL=3", MEAS_TF, "g", MK_RMS, "v(o)", EV_NONE,
         nullptr},
        {".meas tran f AVG(v(out)) FROM=1m TO=2m", MEAS_TRAN, "f", MK_AVG, "(v(out))", EV_NONE,
         ".measure TRAN f AVG (v(out)) TRIG AT=1m TARG AT=2m"},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.line);
        Parsed p(c.line);
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_EQ(p.cmd.analysis, c.analysis);
        EXPECT_EQ(Str(p.cmd.name), c.name);
        // Has to stop the test on a mismatch, because meas[0] is read right after it.
        ASSERT_EQ(p.cmd.nMeas, c.measKind ? 1 : 0);
        if (c.measKind) {
            EXPECT_EQ(p.cmd.meas[0].kind, c.measKind);
            EXPECT_EQ(Str(p.cmd.meas[0].expr), c.measExpr);
        }
        EXPECT_EQ(p.cmd.when.kind, c.whenKind);
        if (c.text) {
            EXPECT_STREQ(DotMeasurementString(&p.cmd), c.text);
        }
    }
}

TEST(DotMeasParse, EventOptions) {
    Parsed p(".measure tran d TRIG AT=1m TARG v(b) VAL=1 TD=2m CROSS=3");
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.cmd.trig.kind, EV_AT);
    // Abscissas, levels and delays stay text in the record; the suffix in 1m isn't converted by
    // the parser.
    EXPECT_EQ(Str(p.cmd.trig.at), "1m");
    EXPECT_EQ(p.cmd.targ.kind, EV_CROSS);
    EXPECT_EQ(p.cmd.targ.count, 3);
    EXPECT_EQ(Str(p.cmd.targ.td), "2m");
    EXPECT_EQ(Str(p.cmd.targ.value), "1");
    EXPECT_EQ(std::string(EventString(&p.cmd.targ)), " v(b)=1 TD=2m CROSS=3");

    // A level written with "=" after the expression; counts are rounded, halves away from 0.
    Parsed q(".meas tran w WHEN v(a)=v(b) RISE=1.5");
    ASSERT_TRUE(q.ok) << q.error;
    EXPECT_EQ(Str(q.cmd.when.expr), "v(a)");
    EXPECT_EQ(Str(q.cmd.when.value), "v(b)");
    EXPECT_EQ(q.cmd.when.kind, EV_RISE);
    EXPECT_EQ(q.cmd.when.count, 2);
    // WHEN inside a TARG clause only introduces the condition: the event is stored in targ, with
    // its level taken from the "=" form.
    Parsed r(".meas tran t TRIG v(a)=0.5 TARG WHEN v(c)=2 FALL=1");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(Str(r.cmd.trig.value), "0.5");
    EXPECT_EQ(Str(r.cmd.targ.expr), "v(c)");
    EXPECT_EQ(Str(r.cmd.targ.value), "2");
    EXPECT_EQ(r.cmd.targ.kind, EV_FALL);
}

TEST(DotMeasParse, ChecksAndNonStatements) {
    // The rules behind the messages: a point (WHEN or AT) excludes TRIG and TARG, FIND and DERIV
    // need a point, and MAX refuses one. Messages are compared exactly, including the blanks that
    // pad a short keyword so that keyword and period fill six characters.
    const std::pair<const char*, const char*> failures[] = {
        {".meas vout AVG v(out) TRIG v(x) VAL=1 WHEN v(y)=0",
         "Both a point and interval trigger are specified."},
        {".meas vout FIND v(out) TARG v(x) VAL=1 AT=2",
         "Both a point and interval target are specified."},
        {".meas x FIND v(a)", "FIND can not be evaluated over an interval."},
        {".meas x DERIV v(a)", "DERIV can not be evaluated over an interval."},
        {".meas x AVG", "Missing expression for AVG.  "},
        {".meas x PP", "Missing expression for PP.   "},
        {".meas x INTEG", "Missing expression for INTEG."},
        {".meas x MAX v(a) AT=1", "MAX can not be measured at a point."},
        {".meas x WHEN v(a)=1 FIND", "Missing expression for FIND. "},
    };
    for (const auto& [line, message] : failures) {
        SCOPED_TRACE(line);
        Parsed p(line);
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.error, message);
    }
    // Not a statement, an empty one, one without a name: no record and no message.
    for (const char* line : {".tran 1m", ".meas", ".meas tran", ".measx"}) {
        SCOPED_TRACE(line);
        Parsed p(line);
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.error, "");
    }
}

// ---- Events and statistics ------------------------------------------------------------------

std::unique_ptr<CRawSimDataSet> Sweep(const std::vector<double>& x, const std::vector<double>& v,
                                      uint32_t flags = 0, const char* plot = "DC transfer characteristic") {
    // Column 0 is the abscissa and column 1 is V(a). With RAW_STEPPED in flags, x holds several
    // runs one after another, each starting again at its first value.
    return MakeRealSet(plot, {{"v1", kV}, {"V(a)", kV}}, {x, v}, true, flags);
}

struct Event {
    sMEvent e{};
    double time = 0.0;
    Event(const char* expr, const char* value, int kind, int count, const char* td = nullptr) {
        // The strings are duplicated on the heap because the destructor frees them, which literals
        // wouldn't survive.
        e.expr = expr ? copy(expr) : nullptr;
        e.value = value ? copy(value) : nullptr;
        e.td = td ? copy(td) : nullptr;
        e.kind = kind;
        e.count = count;
        // One result slot per run, indexed by the step number passed to LocateEvent; the tests
        // here use slots 0 and 1.
        e.times = static_cast<double*>(calloc(4, sizeof(double)));
    }
    ~Event() {
        free(e.expr);
        free(e.value);
        free(e.td);
        // The constructor leaves this null. Tests that need an abscissa store a heap copy here,
        // which then belongs to the event.
        free(e.at);
        free(e.times);
    }
};

// A single zeroed entry, passed wherever a search or statistic has no parameters to look up.
sPlotParam kNoParams[1] = {};

struct CrossCase {
    int kind, count;
    const char* td;
    bool found;
    double at;
};

TEST(DotMeasEvents, CrossingsCountedByDirection) {
    // The zigzag crosses 0.5 three times, at 0.5 rising, 1.5 falling and 2.5 rising, each halfway
    // between two samples by linear interpolation.
    auto ds = Sweep({0, 1, 2, 3}, {0, 1, 0, 1});
    // A count of -1 asks for the last crossing, and EV_WHEN with count 0 takes the first in either
    // direction. A delay drops earlier crossings before counting starts: with 1.2 the rise at 0.5
    // is ignored, so rise 1 is the one at 2.5. A third rise, or a delay beyond the data, finds
    // nothing.
    const CrossCase cases[] = {
        {EV_RISE, 1, nullptr, true, 0.5}, {EV_FALL, 1, nullptr, true, 1.5},
        {EV_CROSS, 3, nullptr, true, 2.5}, {EV_RISE, -1, nullptr, true, 2.5},
        {EV_FALL, -1, nullptr, true, 1.5}, {EV_RISE, 3, nullptr, false, 0},
        {EV_RISE, 1, "1.2", true, 2.5},   {EV_WHEN, 0, nullptr, true, 0.5},
        {EV_CROSS, 2, "5", false, 0},
    };
    for (const CrossCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.count));
        Event ev("V(a)", "0.5", c.kind, c.count, c.td);
        EXPECT_EQ(LocateEvent(ds.get(), 0, &ev.e, nullptr, 0, kNoParams), c.found);
        if (c.found) {
            EXPECT_NEAR(ev.e.times[0], c.at, 1e-12);
        }
    }
}

TEST(DotMeasEvents, TouchingTheLevelCountsOnceAndRestAtTheEnd) {
    // The middle sample lies exactly on the level and belongs to both neighbouring intervals.
    // Counting it in each would report a second crossing at the same place, which the CROSS=2
    // search rules out.
    auto touch = Sweep({0, 1, 2}, {0, 0.5, 1});
    Event rise("V(a)", "0.5", EV_RISE, 1);
    ASSERT_TRUE(LocateEvent(touch.get(), 0, &rise.e, nullptr, 0, kNoParams));
    EXPECT_DOUBLE_EQ(rise.e.times[0], 1.0);
    Event second("V(a)", "0.5", EV_CROSS, 2);
    EXPECT_FALSE(LocateEvent(touch.get(), 0, &second.e, nullptr, 0, kNoParams));

    // Decaying towards the level: within 0.1 % of the previous sample in the last interval.
    auto decay = Sweep({0, 1, 2}, {0, 0.9, 0.99999});
    Event rest("V(a)", "1", EV_WHEN, 0);
    ASSERT_TRUE(LocateEvent(decay.get(), 0, &rest.e, nullptr, 0, kNoParams));
    // The samples never reach 1. Extending the last line from 0.9 through 0.99999 would meet it at
    // about 2.0001, so the tolerance accepts that as well as the end point 2.
    EXPECT_NEAR(rest.e.times[0], 2.0, 0.01);
}

TEST(DotMeasEvents, EachRunOfAStepSearchesItsOwnPoints) {
    // Points 0 to 2 form run 0 and points 3 to 5 run 1. The second run rises only between its last
    // two samples, so its crossing is at 1.5.
    auto ds = Sweep({0, 1, 2, 0, 1, 2}, {0, 1, 0, 0, 0, 1}, RAW_STEPPED);
    Event ev("V(a)", "0.5", EV_RISE, 1);
    ASSERT_TRUE(LocateEvent(ds.get(), 0, &ev.e, nullptr, 0, kNoParams));
    EXPECT_DOUBLE_EQ(ev.e.times[0], 0.5);
    ASSERT_TRUE(LocateEvent(ds.get(), 1, &ev.e, nullptr, 0, kNoParams));
    EXPECT_DOUBLE_EQ(ev.e.times[1], 1.5);
    // The index counts from the start of the whole data set, not of the run, and names the left
    // point of the interval holding the event: here points 4 and 5.
    EXPECT_EQ(ev.e.index, 4u);

    Event start(nullptr, nullptr, EV_START, 0), end(nullptr, nullptr, EV_END, 0);
    ASSERT_TRUE(LocateEvent(ds.get(), 1, &start.e, nullptr, 0, kNoParams));
    ASSERT_TRUE(LocateEvent(ds.get(), 1, &end.e, nullptr, 0, kNoParams));
    EXPECT_EQ(start.e.index, 3u);
    // The end event also reports the left point of the last interval, 4 rather than 5, while its
    // time is the abscissa of the last point.
    EXPECT_EQ(end.e.index, 4u);
    EXPECT_EQ(end.e.times[1], 2.0);
}

TEST(DotMeasEvents, AbscissaInsideAndBeyondTheRun) {
    auto ds = Sweep({0, 1, 2, 3}, {0, 1, 0, 1});
    Event at(nullptr, nullptr, EV_AT, 0);
    at.e.at = copy("2.5");
    ASSERT_TRUE(LocateEvent(ds.get(), 0, &at.e, nullptr, 0, kNoParams));
    EXPECT_EQ(at.e.index, 2u);
    EXPECT_EQ(at.e.times[0], 2.5);
    // The event owns this string, so the old one is released before a new one takes its place.
    free(at.e.at);
    at.e.at = copy("4");
    // An abscissa past the end of this real sweep isn't found, whereas the AC set below accepts
    // one and settles on its last interval.
    EXPECT_FALSE(LocateEvent(ds.get(), 0, &at.e, nullptr, 0, kNoParams));

    auto ac = MakeComplexSet("AC Analysis", {{"frequency", VAR_FREQUENCY}, {"V(o)", kV}},
                             {{10.0, 1.0}, {100.0, 2.0}, {1000.0, 3.0}});
    Event far(nullptr, nullptr, EV_AT, 0);
    far.e.at = copy("1e6");
    ASSERT_TRUE(LocateEvent(ac.get(), 0, &far.e, nullptr, 0, kNoParams));
    EXPECT_EQ(far.e.index, 1u);  // the last interval
}

TEST(DotMeasStatistics, ConstantsLinesNoiseAndComplexExtremes) {
    // The arguments after the expression are the two abscissas, then the indices of the intervals
    // they lie in. A constant 2 from 0 to 1 averages 2 and integrates to 2*1.
    auto two = Sweep({0, 0.5, 1}, {2, 2, 2});
    double out[2] = {};
    ASSERT_TRUE(IntegrateWaveform(two.get(), "V(a)", 0, 1, 0, 1, MK_AVG, out, nullptr, 0, kNoParams));
    EXPECT_DOUBLE_EQ(out[0], 2.0);
    ASSERT_TRUE(IntegrateWaveform(two.get(), "V(a)", 0, 1, 0, 1, MK_INTEG, out, nullptr, 0, kNoParams));
    EXPECT_NEAR(out[0], 2.0, 1e-12);
    // The start event in the later interval: the integral changes sign.
    ASSERT_TRUE(IntegrateWaveform(two.get(), "V(a)", 1, 0, 1, 0, MK_INTEG, out, nullptr, 0, kNoParams));
    EXPECT_NEAR(out[0], -2.0, 1e-12);
    // The expression may be a plain constant; squaring removes the sign, so the RMS value of -3 is
    // 3.
    ASSERT_TRUE(IntegrateWaveform(two.get(), "-3", 0, 1, 0, 1, MK_RMS, out, nullptr, 0, kNoParams));
    EXPECT_NEAR(out[0], 3.0, 1e-12);

    // A line: the extremes include the ends of the sampled pieces, also inside one interval.
    auto line = Sweep({0, 1, 2}, {0, 1, 2});
    // Both ends fall between samples, so their values 0.25 and 1.75 are interpolated and the
    // difference is 1.5. The samples alone would offer just the one point at 1.
    ASSERT_TRUE(IntegrateWaveform(line.get(), "V(a)", 0.25, 1.75, 0, 1, MK_PP, out, nullptr, 0, kNoParams));
    EXPECT_NEAR(out[0], 1.5, 1e-12);
    // Both ends lie in interval 0 with no sample between them, so the maximum must come from the
    // interpolated end value 0.75.
    ASSERT_TRUE(IntegrateWaveform(line.get(), "V(a)", 0.25, 0.75, 0, 0, MK_MAX, out, nullptr, 0, kNoParams));
    EXPECT_NEAR(out[0], 0.75, 1e-12);
    ASSERT_TRUE(IntegrateWaveform(line.get(), "V(a)", 0, 2, 0, 1, MK_INTEG, out, nullptr, 0, kNoParams));
    EXPECT_NEAR(out[0], 2.0, 1e-12);

    // A noise density of 1 over a band of 4: the total noise is 2.
    auto noise = MakeRealSet(NoiseSpectralDensity, {{"frequency", VAR_FREQUENCY}, {"V(onoise)", kV}},
                             {{1, 3, 5}, {1, 1, 1}});
    // Set apart by its plot name, a noise density is squared, integrated and then rooted:
    // sqrt(1*1*4) = 2, where a plain integral would give 4.
    ASSERT_TRUE(IntegrateWaveform(noise.get(), "V(onoise)", 1, 5, 0, 1, MK_INTEG, out, nullptr, 0, kNoParams));
    EXPECT_NEAR(out[0], 2.0, 1e-12);

    // Each inner list is one point: frequency, then value. The magnitude falls from 2 to 1, and PP
    // yields 2 with no imaginary part, which matches the ratio of the extremes and not their
    // difference of 1.
    auto ac = MakeComplexSet("AC Analysis", {{"frequency", VAR_FREQUENCY}, {"V(o)", kV}},
                             {{1.0, 2.0}, {2.0, 1.0}});
    ASSERT_TRUE(IntegrateWaveform(ac.get(), "V(o)", 1, 2, 0, 0, MK_PP, out, nullptr, 0, kNoParams));
    EXPECT_NEAR(out[0], 2.0, 1e-12);
    EXPECT_NEAR(out[1], 0.0, 1e-12);

    // An unknown trace name and a null data set are both reported through the return value.
    EXPECT_FALSE(IntegrateWaveform(two.get(), "V(nope)", 0, 1, 0, 1, MK_AVG, out, nullptr, 0, kNoParams));
    EXPECT_FALSE(IntegrateWaveform(nullptr, "V(a)", 0, 1, 0, 1, MK_AVG, out, nullptr, 0, kNoParams));
}

// An interval of no length: the average is the value there, the RMS value its magnitude (a
// noise density's average too); nothing is 0/0.
TEST(DotMeasStatistics, AZeroLengthIntervalGivesTheValueThere) {
    // V(a) equals -x, so the value at 0.5 is -0.5 and a lost sign would show.
    auto line = Sweep({0, 1, 2}, {0, -1, -2});
    double out[2] = {};
    for (int kind : {MK_AVG, MK_RMS, MK_INTEG, MK_MAX, MK_MIN, MK_PP}) {
        ASSERT_TRUE(IntegrateWaveform(line.get(), "V(a)", 0.5, 0.5, 0, 0, kind, out, nullptr, 0,
                                      kNoParams));
        EXPECT_FALSE(std::isnan(out[0])) << kind;
        // AVG, MAX and MIN keep the sign of the value, RMS gives its magnitude, and INTEG and PP
        // are 0 because there is neither width nor spread.
        const double expected = kind == MK_AVG || kind == MK_MAX || kind == MK_MIN ? -0.5
                                : kind == MK_RMS                                 ? 0.5
                                                                                  : 0.0;
        EXPECT_NEAR(out[0], expected, 1e-12) << kind;
    }
    // At a point between two intervals.
    ASSERT_TRUE(IntegrateWaveform(line.get(), "V(a)", 1, 1, 0, 1, MK_AVG, out, nullptr, 0, kNoParams));
    EXPECT_NEAR(out[0], -1.0, 1e-12);
    // A data set of one point, as an operating point writes it.
    auto op = MakeRealSet("Operating Point", {{"V(x)", kV}, {"V(a)", kV}}, {{7}, {1.5}});
    for (int kind : {MK_AVG, MK_RMS}) {
        ASSERT_TRUE(IntegrateWaveform(op.get(), "V(a)*2", 7, 7, 0, 0, kind, out, nullptr, 0, kNoParams));
        EXPECT_NEAR(out[0], 3.0, 1e-12) << kind;
    }
    // The negative density shows that the average of noise is formed from squares as well: both
    // kinds give +2.
    auto noise = MakeRealSet(NoiseSpectralDensity, {{"frequency", VAR_FREQUENCY}, {"V(onoise)", kV}},
                             {{1, 3, 5}, {-2, -2, -2}});
    for (int kind : {MK_AVG, MK_RMS}) {
        ASSERT_TRUE(IntegrateWaveform(noise.get(), "V(onoise)", 2, 2, 0, 0, kind, out, nullptr, 0,
                                      kNoParams));
        EXPECT_NEAR(out[0], 2.0, 1e-12) << kind;
    }
    auto ac = MakeComplexSet("AC Analysis", {{"frequency", VAR_FREQUENCY}, {"V(o)", kV}},
                             {{1.0, 2.0}, {3.0, 1.0}});
    for (int kind : {MK_AVG, MK_RMS}) {
        ASSERT_TRUE(IntegrateWaveform(ac.get(), "-V(o)", 1, 1, 0, 0, kind, out, nullptr, 0,
                                      kNoParams));
        EXPECT_NEAR(out[0], 2.0, 1e-12) << kind;  // the magnitude of -2
        EXPECT_EQ(out[1], 0.0);
    }
}

// ---- Evaluation and output ------------------------------------------------------------------

// Parses the lines into records the evaluation owns, evaluates and returns the log text.
struct MeasRun {
    // Holds structure copies whose strings belong to this object; the destructor releases them
    // once the evaluation no longer needs them.
    std::vector<sDotMeasureCmd> cmds;
    std::string log;
    std::string message;
    MeasRun(CRawSimDataSet* data, const std::vector<const char*>& lines,
        std::vector<sPlotParam*> tables = {}) {
        for (const char* line : lines) {
            const char* error = nullptr;
            sDotMeasureCmd* r = ParseDotMeasure(line, &error);
            EXPECT_TRUE(r) << line << ": " << (error ? error : "");
            // Has to be copied before the next call of the parser, which reuses its record. All
            // statements are collected before evaluation, so one may refer to a result defined
            // further down.
            if (r) cmds.push_back(*r);
        }
        char* buffer = nullptr;
        size_t size = 0;
        FILE* f = open_memstream(&buffer, &size);
        const char* m = ProcessDotMeasures(f, data, cmds.data(), int(cmds.size()),
                                           tables.empty() ? nullptr : tables.data(),
                                           int(tables.size()));
        // The stream must be closed before buffer and size are read, because open_memstream only
        // brings them up to date on a flush or close. The buffer then belongs to the caller, who
        // frees it after copying the text.
        std::fclose(f);
        log.assign(buffer, size);
        free(buffer);
        if (m) message = m;
    }
    ~MeasRun() {
        for (sDotMeasureCmd& c : cmds) DestroyDotMeasureCmdElements(&c);
    }
};

// A pulse from 1 ms to 3 ms (steep edges) on a transient of 5 ms.
std::unique_ptr<CRawSimDataSet> Pulse() {
    // The edges are 2 us wide and centred on 1 ms and 3 ms, so a level of 0.5 is crossed at
    // exactly those times. V(c) is a constant 2 for the averages.
    return MakeRealSet("Transient Analysis", {{"time", VAR_TIME}, {"V(a)", kV}, {"V(c)", kV}},
                       {{0, 0.999e-3, 1.001e-3, 2.999e-3, 3.001e-3, 5e-3},
                        {0, 0, 1, 1, 0, 0},
                        {2, 2, 2, 2, 2, 2}});
}

TEST(DotMeasEval, OneRunForms) {
    auto ds = Pulse();
    // The result p uses later, which is defined after it and itself uses tr, so the values need
    // more than one pass: tr=0.002, later=1.002, p=2.004. The output keeps the order of the
    // statements.
    MeasRun run(ds.get(), {
                          ".meas TRAN tr TRIG v(a) VAL=0.5 RISE=1 TARG v(a) VAL=0.5 FALL=1",
                          ".meas TRAN avg1 AVG v(c)",
                          ".meas TRAN w WHEN v(a)=0.5 CROSS=2",
                          ".meas TRAN f FIND v(a) AT=2m",
                          ".meas p PARAM later*2",
                          ".meas later PARAM tr+1",
                          ".meas AC x MAX v(a)",
                          ".meas TRAN never WHEN v(a)=7",
                      });
    EXPECT_EQ(run.message, "");
    // The AC statement leaves no trace on transient data. A condition that is never met is logged
    // as failed without stopping the others and without producing a returned message.
    EXPECT_EQ(run.log,
              "tr=0.002 FROM 0.001 TO 0.003\n"
              "avg1: AVG(v(c))=2 FROM 0 TO 0.005\n"
              "w: v(a)=0.5 AT 0.003\n"
              "f: v(a)=1 at 0.002\n"
              "p: later*2=2.004\n"
              "later: tr+1=1.002\n"
              "\nMeasurement \"never\" FAIL'ed\n");
}

TEST(DotMeasEval, SeveralRunsTables) {
    auto ds = MakeRealSet("Transient Analysis", {{"time", VAR_TIME}, {"V(a)", kV}},
                          {{0, 1, 2, 0, 1, 2, 0, 1, 2}, {2, 2, 2, 4, 4, 4, 0, 1, 2}}, true,
                          RAW_STEPPED);
    // One table per step with the stepped parameter gain.
    std::vector<sPlotParam*> tables;
    for (int s = 0; s < 3; s++) {
        // Two zeroed entries, of which only the first is filled, so the table ends with an empty
        // one. It is on the heap because DestroyPlotParamTable releases it later.
        auto* t = static_cast<sPlotParam*>(calloc(2, sizeof(sPlotParam)));
        t[0].name = copy("gain");
        t[0].value = 10.0 * (s + 1);
        t[0].nargs = -1;
        tables.push_back(t);
    }
    MeasRun run(ds.get(),
            {".meas TRAN avg1 AVG v(a)", ".meas TRAN kk PARAM gain+avg1",
             ".meas TRAN up WHEN v(a)=1.5", ".meas TRAN d TRIG AT=0.5 TARG AT=1.5",
             ".meas TRAN f FIND v(a) AT=1"},
            tables);
    // The tables can go as soon as the constructor returns, since the evaluation is finished and
    // the log is a text of its own.
    for (sPlotParam* t : tables) DestroyPlotParamTable(t);
    // Each row combines values of its own step: gain+avg1 is 10+2, 20+4 and 30+1. In the first two
    // runs v(a) is constant and never meets 1.5; those rows show 0 and the measurement still
    // prints its table.
    EXPECT_EQ(run.log,
              "\nMeasurement: avg1\n"
              "  step\tAVG(v(a))\tFROM\tTO\n"
              "     1\t2\t0\t2\n"
              "     2\t4\t0\t2\n"
              "     3\t1\t0\t2\n"
              "\nMeasurement: kk\n"
              "  step\tgain+avg1\n"
              "     1\t12\n"
              "     2\t24\n"
              "     3\t31\n"
              "\nMeasurement: up\n"
              "  step\tv(a)=1.5\n"
              "     1\t0\n"
              "     2\t0\n"
              "     3\t1.5\n"
              "\nMeasurement: d\n"
              "  step\td\tFROM\tTO\n"
              "     1\t1\t0.5\t1.5\n"
              "     2\t1\t0.5\t1.5\n"
              "     3\t1\t0.5\t1.5\n"
              "\nMeasurement: f\n"
              "  step\tv(a)\tat\n"
              "     1\t2\t1\n"
              "     2\t4\t1\n"
              "     3\t1\t1\n");
}

TEST(DotMeasEval, DuplicateNamesStopEverything) {
    auto ds = Pulse();
    // Names are compared without regard to case, so Res and res collide, and the message quotes
    // the later spelling. The valid statement between them isn't evaluated either, hence the empty
    // log.
    MeasRun run(ds.get(), {".meas TRAN Res AVG v(a)", ".meas TRAN x AVG v(c)", ".meas TRAN res MAX v(a)"});
    EXPECT_EQ(run.message,
              "Multiply defined .measure result:  res   \n\n  Each .measure statement needs a "
              "unique result name.");
    EXPECT_EQ(run.log, "");
}

TEST(DotMeasEval, SelfAndUnknownReferencesFailAlone) {
    auto ds = Pulse();
    // A result that refers to itself can never be resolved, and the delay of 9 lies beyond the 5
    // ms of data. Each failure stays with its own statement, so ok is still measured.
    MeasRun run(ds.get(), {".meas TRAN self PARAM self*2", ".meas TRAN u AVG v(nope)",
                       ".meas TRAN ok MAX v(a)", ".meas TRAN td WHEN v(a)=0.5 TD=9"});
    EXPECT_EQ(run.log,
              "\nMeasurement \"self\" FAIL'ed\n"
              "\nMeasurement \"u\" FAIL'ed\n"
              "ok: MAX(v(a))=1 FROM 0 TO 0.005\n"
              "\nMeasurement \"td\" FAIL'ed\n");
}

TEST(DotMeasEval, NumberFormatAndComplexForms) {
    // The digit count is a global shared with the other tests, so it is saved here and put back
    // before the log comparison below depends on it.
    const int saved = NumDotMeasureDigits;
    NumDotMeasureDigits = 9;
    EXPECT_STREQ(DotMeasFmtNumber(1.0 / 3.0), "0.333333333");
    // A request for 20 digits is limited to 12.
    NumDotMeasureDigits = 20;
    EXPECT_STREQ(DotMeasFmtNumber(1.0 / 3.0), "0.333333333333");
    NumDotMeasureDigits = 6;
    EXPECT_STREQ(DotMeasFmtNumber(1.0 / 3.0), "0.333333");
    // The last argument selects the form: 3 is decibels and degrees (20*log10(10) = 20), 1
    // magnitude and degrees, 2 real and imaginary part. An average prints only its real part,
    // whatever the form. The degree sign is the single byte B0, not UTF-8.
    EXPECT_STREQ(ComplexString(10, 0, MK_MAX, 3), "(20dB,0\xB0)");
    EXPECT_STREQ(ComplexString(0, 2, MK_FIND, 1), "(2,90\xB0)");
    EXPECT_STREQ(ComplexString(1, -2, MK_PP, 2), "(1,-2)");
    EXPECT_STREQ(ComplexString(1, -2, MK_AVG, 3), "1");
    // The outer parentheses are dropped only if they belong to each other. In the second string
    // the first one closes before the plus sign, so nothing may be removed.
    EXPECT_STREQ(PC("(v(a)+v(b))"), "v(a)+v(b)");
    EXPECT_STREQ(PC("(v(a))+(v(b))"), "(v(a))+(v(b))");
    NumDotMeasureDigits = saved;

    // MAX of a gain of 10 at 0 degrees in the Bode format.
    const int format = DefaultComplexFormat;
    DefaultComplexFormat = 3;
    auto ac = MakeComplexSet("AC Analysis", {{"frequency", VAR_FREQUENCY}, {"V(g)", kV}},
                             {{1.0, 10.0}, {10.0, 10.0}, {100.0, 10.0}});
    MeasRun run(ac.get(), {".meas AC g MAX v(g)", ".meas TRAN t MAX v(g)"});
    // Restored only after the run, because the evaluation formats its numbers with this global;
    // the log is finished text by now.
    DefaultComplexFormat = format;
    EXPECT_EQ(run.log, "g: MAX(v(g))=(20dB,0\xB0) FROM 1 TO 100\n");
}

}  // namespace
