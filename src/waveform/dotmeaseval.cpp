// .meas evaluation over a data set read back from a finished run, and the log's output forms.
#include "waveform/dotmeas.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/numlocale.h"
#include "waveform/cplxexpr.h"
#include "waveform/dotmeasint.h"
#include "waveform/rawdataset.h"
#include "waveform/realexpr.h"
#include "waveform/textsearch.h"
#include "waveform/wfalloc.h"

namespace {
// Turns parsed .meas statements and a finished data set into per-run results and log lines.
// ProcessDotMeasures rejects duplicate names, gives the statements their per-run arrays, then
// walks the runs, making repeated passes over the statements within each run. In a pass, Evaluate
// has the events located first, because the statistics and point values are taken at the abscissas
// and intervals that step leaves in the statement. Printing starts after the last run and reads
// the stored arrays. The text helpers return thread-local buffers, so their results have to be
// used before those buffers come round again.
constexpr double kDegreesPerRadian = 57.29577951308232;
}  // namespace

int AnalysisType(CRawSimDataSet* data) {
    if (!data || !data->m_plotName) return MEAS_ANY;
    const char* name = data->m_plotName;
    // The prefix test ignores case and whatever follows the prefix in the plot name. A null prefix
    // matches nothing, which matters for the two noise names, as they are variables rather than
    // literals.
    auto begins = [name](const char* prefix) {
        return prefix && strncasecmp(name, prefix, std::strlen(prefix)) == 0;
    };
    if (begins("AC Analysis")) return MEAS_AC;
    if (begins("DC transfer characteristic")) return MEAS_DC;
    if (begins("Operating Point")) return MEAS_OP;
    if (begins("Transient Analysis")) return MEAS_TRAN;
    if (begins("Transfer Function")) return MEAS_TF;
    if (begins(NoiseSpectralDensity) || begins(ICCAPnoise)) return MEAS_NOISE;
    return MEAS_ANY;
}

const char* DotMeasFmtNumber(double x) {
    // Four buffers let one fprintf call hold up to four formatted numbers in whatever order its
    // arguments are evaluated. A fifth call overwrites the text of the first.
    static thread_local char buffers[4][32];
    static thread_local int next = 0;
    char* out = buffers[next];
    next = (next + 1) & 3;
    ScopedCNumericLocale c;
    int digits = NumDotMeasureDigits;
    // A setting below 7 falls back to "%g", which gives six significant digits. Larger settings
    // are capped at 12, and the longest text is then 19 characters, such as -1.23456789012e-308,
    // well within the 32 bytes.
    if (digits < 7) {
        std::snprintf(out, 32, "%g", x);
    } else {
        if (digits > 12) digits = 12;
        std::snprintf(out, 32, "%.*g", digits, x);
    }
    return out;
}

const char* ComplexString(double re, double im, int kind, int format) {
    // There is one buffer here, not a rotating set, so a single print call can take only one
    // complex value. The numbers are copied into it, so the buffers of DotMeasFmtNumber are free
    // again on return.
    static thread_local char out[80];
    // AVG, RMS and INTEG leave an imaginary part of 0 for complex data, so they take the plain
    // path at the end. DERIV needs no entry because PointValue has turned it into FIND before
    // anything is printed.
    const bool complexForm = kind == MK_MAX || kind == MK_MIN || kind == MK_PP || kind == MK_FIND;
    if (complexForm && format >= 1 && format <= 3) {
        const double phase = std::atan2(im, re) * kDegreesPerRadian;
        const double magnitude = std::hypot(re, im);
        switch (format) {
        case 3:
            // With re = 0 and im = 10 the magnitude is 10 and the phase 90, which gives 20dB and
            // 90 degrees. A magnitude of 0 gives minus infinity dB. The byte B0 is the degree sign
            // in Latin-1, not UTF-8.
            std::snprintf(out, sizeof out, "(%sdB,%s\xB0)",
                          DotMeasFmtNumber(20.0 * std::log10(magnitude)), DotMeasFmtNumber(phase));
            break;
        case 2:
            std::snprintf(out, sizeof out, "(%s,%s)", DotMeasFmtNumber(re), DotMeasFmtNumber(im));
            break;
        default:
            std::snprintf(out, sizeof out, "(%s,%s\xB0)", DotMeasFmtNumber(magnitude),
                          DotMeasFmtNumber(phase));
            break;
        }
        return out;
    }
    std::snprintf(out, sizeof out, "%s", DotMeasFmtNumber(re));
    return out;
}

bool GotTally(sDotMeasureCmd* cmd, long runs) {
    if (!cmd->tally) return false;
    for (long r = 0; r < runs; r++)
        if (cmd->tally[r]) return true;
    return false;
}

const char* PC(const char* text) {
    // Text that does not start with a bracket comes back as the caller's own pointer, and so does
    // null.
    if (!text || text[0] != '(') return text;
    const char* close = ClosingBrace2(text);
    // The partner of the first bracket must be the last character: "(a+b)" becomes "a+b", while
    // "(a)*(b)" stays whole, since its first bracket closes early.
    if (!close || close[1] != '\0') return text;
    // The stripped text lives until the next call that strips something, so a caller that needs it
    // longer has to copy it.
    static thread_local std::string inner;
    inner.assign(text + 1, size_t(close - text - 1));
    return inner.c_str();
}

namespace {

// The settings shared by one evaluation. It owns nothing: the const methods still write to the
// statements, which they reach by reference, and the result arrays belong to the statement
// records.
struct Evaluation {
    CRawSimDataSet* data;
    sDotMeasureCmd* statements;
    int count;
    int analysis;
    bool complex;
    int stride;  // doubles per run of results and values
    long runs;

    // Arrays left from an earlier evaluation are released first, because the number of runs or the
    // stride may have changed since then.
    void Allocate(sDotMeasureCmd& s) const {
        const size_t n = size_t(runs);
        WfFree(s.tally);
        WfFree(s.results);
        s.tally = static_cast<unsigned char*>(WfAlloc(n));
        s.results = static_cast<double*>(WfAlloc(sizeof(double) * n * size_t(stride)));
        // Abscissas are real even for complex data, so the times arrays take one double per run
        // and ignore the stride.
        for (sMEvent* e : {&s.trig, &s.targ, &s.when}) {
            WfFree(e->times);
            e->times = static_cast<double*>(WfAlloc(sizeof(double) * n));
        }
        for (int i = 0; i < s.nMeas; i++) {
            WfFree(s.meas[i].values);
            s.meas[i].values = static_cast<double*>(WfAlloc(sizeof(double) * n * size_t(stride)));
        }
    }

    void Record(sDotMeasureCmd& s, long r, double re, double im) const {
        // The scalar pair holds the latest run only. It is what MeasResults hands to statements
        // that use this result by name, while the array below keeps each run for the log.
        s.result = re;
        s.resultIm = im;
        // With complex data the stride is 2, so run 2 occupies elements 4 and 5.
        s.results[r * stride] = re;
        if (complex) s.results[r * stride + 1] = im;
        s.tally[r] = 1;
    }

    // The value of a measurement at a point event.
    bool PointValue(sMeasurement& m, const sMEvent& when, long r, sPlotParam* table) const {
        // The derivative is rewritten once into an ordinary expression: "V(out)" becomes
        // "D(V(out))" and the kind becomes FIND. The change of kind keeps the next run from
        // wrapping it again, and the log shows the rewritten text.
        if (m.kind == MK_DERIV) {
            std::string d = "D(" + std::string(m.expr ? m.expr : "") + ")";
            WfFree(m.expr);
            m.expr = WfCopy(d.c_str());
            m.kind = MK_FIND;
        }
        if (complex) {
            CCplxExpression e;
            // The expression is compiled afresh for each run, because both the parameter table and
            // the results of other statements can differ from run to run.
            if (!CompileMeasCplx(e, m.expr, data, statements, count, table)) return false;
            sComplex z = e.Execute(when.index, when.times[r]);
            m.values[2 * r] = z.re;
            m.values[2 * r + 1] = z.im;
            return true;
        }
        CRealExpression e;
        if (!CompileMeasReal(e, m.expr, data, data->IsQuadratic(), analysis == MEAS_NOISE,
                             statements, count, table))
            return false;
        // The event's interval and abscissa go in together, so the value is taken at the event
        // itself and not at the nearest data point.
        m.values[r] = e.Execute(when.index, when.times[r]);
        return true;
    }

    void Evaluate(sDotMeasureCmd& s, long r, sPlotParam* table) const {
        // Missing ends of an interval become the start and the end of the run, but only without a
        // WHEN event. With one, trig and targ may keep kind 0, which LocateEvent accepts at once.
        // The new kinds stay in the statement for later runs.
        if (s.when.kind == EV_NONE) {
            if (s.trig.kind == EV_NONE) s.trig.kind = EV_START;
            if (s.targ.kind == EV_NONE) s.targ.kind = EV_END;
        }
        // An event that is not found ends the attempt with done still 0, so a later pass tries
        // again once other statements have delivered their results.
        if (!LocateEvent(data, (unsigned long)r, &s.trig, statements, count, table)) return;
        if (!LocateEvent(data, (unsigned long)r, &s.targ, statements, count, table)) return;
        if (!LocateEvent(data, (unsigned long)r, &s.when, statements, count, table)) return;

        if (s.when.kind == EV_NONE) {
            // TRIG and TARG without a measurement give the distance between them: events at 2 and
            // 5 record 3.
            if (s.nMeas == 0) {
                Record(s, r, s.targ.times[r] - s.trig.times[r], 0.0);
                s.done = 1;
                return;
            }
            bool all = true;
            for (int i = 0; i < s.nMeas; i++) {
                sMeasurement& m = s.meas[i];
                double* out = m.values + r * stride;
                bool ok = IntegrateWaveform(data, m.expr, s.trig.times[r], s.targ.times[r],
                                            s.trig.index, s.targ.index, m.kind, out, statements,
                                            count, table);
                // One failing measurement does not stop the others, but the statement stays
                // unfinished and is evaluated again if another pass follows.
                if (!ok) {
                    all = false;
                    continue;
                }
                // Only the first measurement supplies the statement's result. The others just fill
                // their own values arrays.
                if (i == 0) Record(s, r, out[0], complex ? out[1] : 0.0);
            }
            if (all) s.done = 1;
            return;
        }
        // A WHEN without a measurement has the abscissa of the event as its result.
        if (s.nMeas == 0) {
            Record(s, r, s.when.times[r], 0.0);
            s.done = 1;
            return;
        }
        for (int i = 0; i < s.nMeas; i++) {
            sMeasurement& m = s.meas[i];
            if (!PointValue(m, s.when, r, table)) continue;
            // Here the first measurement alone decides whether the statement is finished, unlike
            // the interval case above, which needs them all.
            if (i == 0) {
                const double* v = m.values + r * stride;
                Record(s, r, v[0], complex ? v[1] : 0.0);
                s.done = 1;
            }
        }
    }

    // A measurement value as the log shows it.
    const char* Value(const sDotMeasureCmd& s, const double* values, long r, int kind) const {
        if (complex) return ComplexString(values[2 * r], values[2 * r + 1], kind, s.cplxFormat);
        return DotMeasFmtNumber(values[r]);
    }

    void Print(FILE* log, sDotMeasureCmd& s) const {
        // The failure line appears only if no run gave a result. One successful run is enough for
        // the normal output below.
        if (!GotTally(&s, runs)) {
            std::fprintf(log, "\nMeasurement \"%s\" FAIL'ed\n",
                         s.name ? s.name : DotMeasurementString(&s));
            return;
        }
        const char* name = s.name ? s.name : "";
        const char* noText = "(null)";
        // One run prints as a single line, two or more as a table with the step number counted
        // from 1.
        const bool several = runs >= 2;
        if (several) std::fprintf(log, "\nMeasurement: %s\n", name);
        // The branches follow the same distinctions as Evaluate, because each layout reads the
        // arrays that its own branch there has filled.
        if (s.when.kind == EV_NONE && s.nMeas == 0) {
            if (!several) {
                std::fprintf(log, "%s=%s FROM %s TO %s\n", name, DotMeasFmtNumber(s.results[0]),
                             DotMeasFmtNumber(s.trig.times[0]), DotMeasFmtNumber(s.targ.times[0]));
                return;
            }
            std::fprintf(log, "  step\t%s\tFROM\tTO\n", name);
            for (long r = 0; r < runs; r++)
                std::fprintf(log, "%6d\t%s\t%s\t%s\n", int(r + 1),
                             DotMeasFmtNumber(s.results[r * stride]),
                             DotMeasFmtNumber(s.trig.times[r]), DotMeasFmtNumber(s.targ.times[r]));
            return;
        }
        if (s.when.kind == EV_NONE) {
            // Only the first measurement of a statement is written to the log.
            const sMeasurement& m = s.meas[0];
            const char* kind = MeasurementString(m.kind);
            if (!several) {
                // PC's buffer is taken before the numbers are formatted.
                std::string expr = PC(m.expr);
                std::fprintf(log, "%s: %s(%s)=%s FROM %s TO %s\n", name, kind, expr.c_str(),
                             Value(s, m.values, 0, m.kind), DotMeasFmtNumber(s.trig.times[0]),
                             DotMeasFmtNumber(s.targ.times[0]));
                return;
            }
            std::fprintf(log, "  step\t%s(%s)\tFROM\tTO\n", kind, m.expr);
            for (long r = 0; r < runs; r++)
                std::fprintf(log, "%6d\t%s\t%s\t%s\n", int(r + 1), Value(s, m.values, r, m.kind),
                             DotMeasFmtNumber(s.trig.times[r]), DotMeasFmtNumber(s.targ.times[r]));
            return;
        }
        if (s.when.kind == EV_PARAM) {
            const sMeasurement& m = s.meas[0];
            if (!several) {
                // The value is passed as kind FIND, not PARAM, so that ComplexString writes both
                // parts of a complex result.
                std::fprintf(log, "%s: %s=%s\n", name, m.expr, Value(s, m.values, 0, MK_FIND));
                return;
            }
            std::fprintf(log, "  step\t%s\n", m.expr);
            for (long r = 0; r < runs; r++)
                std::fprintf(log, "%6d\t%s\n", int(r + 1), Value(s, m.values, r, MK_FIND));
            return;
        }
        if (s.nMeas == 0) {
            // Printing a null pointer with %s is undefined, so a missing expression or level is
            // replaced by fixed text.
            const char* expr = s.when.expr ? s.when.expr : noText;
            const char* value = s.when.value ? s.when.value : noText;
            if (!several) {
                std::fprintf(log, "%s: %s=%s AT %s\n", name, expr, value,
                             DotMeasFmtNumber(s.results[0]));
                return;
            }
            std::fprintf(log, "  step\t%s=%s\n", expr, value);
            for (long r = 0; r < runs; r++)
                std::fprintf(log, "%6d\t%s\n", int(r + 1), DotMeasFmtNumber(s.results[r * stride]));
            return;
        }
        const sMeasurement& m = s.meas[0];
        if (!several) {
            std::fprintf(log, "%s: %s=%s at %s\n", name, m.expr, Value(s, m.values, 0, MK_FIND),
                         DotMeasFmtNumber(s.when.times[0]));
            return;
        }
        std::fprintf(log, "  step\t%s\tat\n", m.expr);
        for (long r = 0; r < runs; r++)
            std::fprintf(log, "%6d\t%s\t%s\n", int(r + 1), Value(s, m.values, r, MK_FIND),
                         DotMeasFmtNumber(s.when.times[r]));
    }
};

// Real data: the columns of every expression that compiles before any result exists are
// loaded together, so that a large file is read once rather than once per statement.
void MarkStatementColumns(const Evaluation& ev, sPlotParam* table) {
    sPlotParam empty[1] = {};
    if (!table) table = empty;
    CRawSimDataSet* data = ev.data;
    const bool quadratic = data->IsQuadratic();
    const bool noise = ev.analysis == MEAS_NOISE;
    MeasResults results(ev.statements, ev.count);
    auto mark = [&](const char* text) {
        if (!text || !*text) return;
        CRealExpression e;
        char* message = e.Compile(text, data, quadratic, noise, results.Data(), results.Count(), table);
        // The message is heap memory that the caller has to free. An expression that fails here is
        // merely left out of the joint load, since it is compiled again when its statement is
        // evaluated.
        if (message) {
            std::free(message);
            return;
        }
        MarkColumnsWanted(e.Root(), data);
    };
    for (int i = 0; i < ev.count; i++) {
        const sDotMeasureCmd& s = ev.statements[i];
        // Statements for another analysis are skipped, so they cause no columns to be read.
        if (s.analysis != MEAS_ANY && s.analysis != ev.analysis) continue;
        for (const sMEvent* e : {&s.trig, &s.targ, &s.when}) {
            mark(e->expr);
            mark(e->value);
            mark(e->td);
            mark(e->at);
        }
        for (int m = 0; m < s.nMeas; m++) mark(s.meas[m].expr);
    }
    // The load comes after the last mark, which is what makes it one read. Its result can be
    // ignored because CompileMeasReal asks for the columns again and checks the answer.
    data->ReadMissingPaneTraces(false);
}

}  // namespace

const char* ProcessDotMeasures(FILE* log, CRawSimDataSet* data, sDotMeasureCmd* statements,
                               int count, sPlotParam** tables, int nTables) {
    if (!data) return nullptr;
    if (!statements || count <= 0) return nullptr;

    static thread_local char message[512];
    for (int i = 0; i < count; i++)
        for (int j = i + 1; j < count; j++) {
            // Names are compared without regard to case, so "Gain" and "GAIN" collide. Unnamed
            // statements cannot collide. The check covers statements of other analyses too and
            // runs before Allocate, so a rejected list keeps its earlier arrays.
            if (!statements[i].name || !statements[j].name) continue;
            if (strcasecmp(statements[i].name, statements[j].name) != 0) continue;
            std::snprintf(message, sizeof message,
                          "Multiply defined .measure result:  %s   \n\n  Each .measure statement "
                          "needs a unique result name.",
                          statements[j].name);
            return message;
        }

    Evaluation ev{};
    ev.data = data;
    ev.statements = statements;
    ev.count = count;
    ev.analysis = AnalysisType(data);
    ev.complex = data->IsComplex();
    ev.stride = ev.complex ? 2 : 1;
    long steps = data->GetNsteps();
    // A data set that reports no steps counts as one run, so the arrays have at least one element
    // and the printing code may read element 0.
    ev.runs = steps > 0 ? steps : 1;
    for (int i = 0; i < count; i++) ev.Allocate(statements[i]);

    auto applies = [&](const sDotMeasureCmd& s) {
        return s.analysis == MEAS_ANY || s.analysis == ev.analysis;
    };
    if (!ev.complex) MarkStatementColumns(ev, tables && nTables > 0 ? tables[0] : nullptr);

    // No tables: the compiles get an empty one (they would otherwise use the plot
    // definitions of the viewer).
    sPlotParam empty[1] = {};
    for (long r = 0; r < ev.runs; r++) {
        sPlotParam* table = empty;
        // With two tables, runs 0 and 1 use their own and run 2 falls back to table 0.
        if (tables && nTables > 0) table = r < nTables ? tables[r] : tables[0];
        if (!table) table = empty;
        // Clearing the flags hides the previous run's results from this one, because MeasResults
        // offers a result as evaluated only while done is set.
        for (int i = 0; i < count; i++) statements[i].done = 0;
        // A statement may name the result of one listed after it: each pass evaluates what
        // is not done yet. A pass that finishes nothing leaves the next one nothing new to
        // see, so the passes stop there.
        for (int pass = 0; pass < count; pass++) {
            // If statement 1 needs 2 and 2 needs 3, the first pass can finish 3, the second 2 and
            // the third 1. Hence as many passes as statements are enough for a chain of any order,
            // and a circular reference ends at the first pass without progress.
            bool progress = false, pending = false;
            for (int i = 0; i < count; i++) {
                sDotMeasureCmd& s = statements[i];
                if (s.done || !applies(s)) continue;
                ev.Evaluate(s, r, table);
                if (s.done)
                    progress = true;
                else
                    pending = true;
            }
            if (!progress || !pending) break;
        }
    }

    // Without a log the results still stand in the statement records.
    if (log)
        for (int i = 0; i < count; i++)
            if (applies(statements[i])) ev.Print(log, statements[i]);
    return nullptr;
}
