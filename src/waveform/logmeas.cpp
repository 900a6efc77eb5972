/*
 * Turns the text of a stepped run's log into vectors of measured values and writes them out as a
 * text raw data file. ReadLogFile walks the lines with a small state machine, building one step
 * vector and one vector per table, then drops imaginary parts that are all zero and links matching
 * pairs by name. The writers rely on its check that every vector holds as many values as the step
 * vector. They share the header, flag and file helpers, and list the variables in the same order
 * as the values that follow.
 */
#include "waveform/logmeas.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/numlocale.h"
#include "waveform/wfalloc.h"

namespace {

constexpr double kDegToRad = 0.017453292519943295;

// Only the names, the capacity and the value buffer are set here. The count, the pair link, the
// imaginary buffer and the bode flag stay as WfAlloc returns them, so the code depends on that
// memory being zeroed. The caller owns the vector until AddVector stores it.
sVectorData* NewVector(const char* name, const char* column, size_t columnLen) {
    auto* v = static_cast<sVectorData*>(WfAlloc(sizeof(sVectorData)));
    v->name = WfCopy(name);
    std::string c(column, columnLen);
    v->column = WfCopy(c.c_str());
    v->capacity = 128;
    v->values = static_cast<double*>(WfAlloc(sizeof(double) * v->capacity));
    return v;
}

// The pair link is not followed: the partner belongs to the log's own list and would otherwise be
// freed twice.
void DestroyVector(sVectorData* v) {
    if (!v) return;
    WfFree(v->name);
    WfFree(v->column);
    WfFree(v->values);
    WfFree(v->second);
    WfFree(v);
}

// Adds a value; a complex value makes an empty vector complex.
void AddValue(sVectorData* v, double re, double im, bool complex) {
    // Both buffers share one capacity and must grow together. The capacity is updated after both
    // reallocations because each needs the old size as well as the new one.
    if (v->count == v->capacity) {
        int grown = v->capacity * 2;
        v->values = static_cast<double*>(
            WfRealloc(v->values, sizeof(double) * v->capacity, sizeof(double) * grown));
        if (v->second)
            v->second = static_cast<double*>(
                WfRealloc(v->second, sizeof(double) * v->capacity, sizeof(double) * grown));
        v->capacity = grown;
    }
    // ReadLogFile refuses a change between real and complex rows, so the imaginary buffer is
    // created with the first value or not at all.
    if (complex && !v->second)
        v->second = static_cast<double*>(WfAlloc(sizeof(double) * v->capacity));
    v->values[v->count] = re;
    if (v->second) v->second[v->count] = im;
    v->count++;
}

void AddVector(sLogFile* log, sVectorData* v) {
    if (log->nVectors == log->capacity) {
        int grown = log->capacity * 2;
        log->vectors = static_cast<sVectorData**>(WfRealloc(
            log->vectors, sizeof(sVectorData*) * log->capacity, sizeof(sVectorData*) * grown));
        log->capacity = grown;
    }
    log->vectors[log->nVectors++] = v;
}

bool StartsWith(const std::string& s, const char* prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// A table line: the step index, then one value, real or complex.
struct DataLine {
    long index;
    double re, im;
    bool complex;
    bool bode;  // written as (dB,degrees)
};

bool ParseDataLine(const std::string& line, DataLine* out) {
    const char* p = line.c_str();
    while (*p == ' ' || *p == '\t') p++;
    const char* digits = p;
    long index = 0;
    while (*p >= '0' && *p <= '9') {
        // Once the index has nine digits, further digits are consumed but not added. It stays at
        // or below 999999999 and cannot overflow a 32-bit long.
        if (index < 100000000) index = index * 10 + (*p - '0');
        p++;
    }
    // A row needs at least one digit and something after it. Lines that begin with a word fail
    // here, which is how the reader tells rows from other text.
    if (p == digits || !*p) return false;
    while (*p == ' ' || *p == '\t') p++;
    // Keeps the point as the decimal separator for sscanf, whatever locale the program runs in.
    ScopedCNumericLocale c;
    out->index = index;
    out->bode = false;
    if (*p == '(') {
        double a = 0, b = 0;
        if (std::strstr(p, "dB,")) {
            // sscanf counts conversions only, so a missing degree sign after the second number
            // still gives 2. A value of 20 dB at 90 degrees has the magnitude 10, hence a real
            // part near 0 and an imaginary part of 10.
            if (std::sscanf(p, "(%lgdB,%lg\xB0)", &a, &b) != 2) return false;
            const double mag = std::pow(10.0, a / 20.0);
            out->re = mag * std::cos(b * kDegToRad);
            out->im = mag * std::sin(b * kDegToRad);
            out->bode = true;
        } else {
            if (std::sscanf(p, "(%lg,%lg\xB0)", &a, &b) != 2) return false;
            // Without the dB mark the two numbers are taken as real and imaginary parts, with no
            // polar conversion.
            out->re = a;
            out->im = b;
        }
        out->complex = true;
        return true;
    }
    double a = 0;
    if (std::sscanf(p, "%lg", &a) != 1) return false;
    out->re = a;
    out->im = 0;
    out->complex = false;
    return true;
}

// The lines of a text: ended by LF, CR or the end of the text; empty lines skipped.
struct Lines {
    const char* p;
    bool Next(std::string* line) {
        while (*p) {
            const char* start = p;
            while (*p && *p != '\n' && *p != '\r') p++;
            // A CR LF pair ends the line at the CR, and the LF then gives an empty line that the
            // loop passes over. The terminator is skipped only when there is one, so p stays on
            // the final zero and later calls keep returning false.
            line->assign(start, p);
            if (*p) p++;
            if (!line->empty()) return true;
        }
        return false;
    }
};

bool EndsWith(const char* name, const char* end, size_t minLen) {
    size_t n = std::strlen(name), e = std::strlen(end);
    // The length test must come first. In PairName's table the minimum is one more than the
    // ending's length, so the pointer stays inside the name and at least one character is left for
    // the base.
    return n >= minLen && std::strcmp(name + n - e, end) == 0;
}

// The match is exact and case-sensitive. Among tables of the same name the earliest wins.
sVectorData* FindVector(sLogFile* log, const std::string& name) {
    if (log->step && name == log->step->name) return log->step;
    for (int i = 0; i < log->nVectors; i++)
        if (name == log->vectors[i]->name) return log->vectors[i];
    return nullptr;
}

// The base name of a vector with a pair ending, its partner's name and its kind; false
// when the name has none.
bool PairName(const char* name, std::string* base, std::string* partner, int* kind) {
    // A row holds an ending, the partner's ending, the shortest name accepted and the pairKind.
    // For gainmag the base is gain, the partner gainphi and the kind 1.
    static const struct { const char* end; const char* other; size_t minLen; int kind; } kEnds[] = {
        {"mag", "phi", 4, 1}, {"phi", "mag", 4, 2}, {"im", "re", 3, 4}, {"re", "im", 3, 8},
    };
    for (const auto& e : kEnds) {
        if (!EndsWith(name, e.end, e.minLen)) continue;
        base->assign(name, std::strlen(name) - std::strlen(e.end));
        *partner = *base + e.other;
        *kind = e.kind;
        return true;
    }
    return false;
}

// Zero or negative step values add "linear", the first unequal neighbours decide between "forward"
// and "reverse", and a later move the other way adds "stepped". Steps 1, 2, 3, 1, 2, 3 in a real
// file give "real forward stepped". The step vector must not be null.
std::string FlagsText(const sLogFile* log, bool complex) {
    std::string s = complex ? "complex" : "real";
    const sVectorData* st = log->step;
    bool nonPositive = false;
    for (int i = 0; i < st->count; i++)
        if (st->values[i] <= 0.0) nonPositive = true;
    if (nonPositive) s += " linear";
    int dir = 0;
    bool against = false;
    for (int i = 1; i < st->count; i++) {
        double a = st->values[i - 1], b = st->values[i];
        if (a == b) continue;
        int d = b > a ? 1 : -1;
        if (dir == 0) {
            dir = d;
            s += d > 0 ? " forward" : " reverse";
        } else if (d != dir) {
            against = true;
        }
    }
    if (against) s += " stepped";
    return s;
}

// Closes the file on every way out of a writer, early returns included.
struct OutFile {
    FILE* f;
    ~OutFile() {
        if (f) std::fclose(f);
    }
};

bool Create(const char* path, DString* error, OutFile* out) {
    out->f = path ? std::fopen(path, "wb") : nullptr;
    if (out->f) return true;
    if (error) error->Format("Counld not create file \"%s\"\n", path ? path : "");
    return false;
}

// nVars includes the step parameter, which is written here as variable 0, so the callers add 1 to
// their trace count and number their own variables from 1.
void WriteHeader(FILE* f, const char* title, const std::string& flags, int nVars, int nPoints,
                 const sLogFile* log) {
    std::fprintf(f,
                 "Title: %s\nDate: N/A\nPlotname: unknown\nFlags: %s\nNo. Variables: %d\n"
                 "No. Points: %d\nOffset:   0.0000000000000000e+000\n"
                 "Command: Marivox Corporation Corvena IV\nVariables:\n",
                 title, flags.c_str(), nVars, nPoints);
    std::fprintf(f, "\t0\t%s\tstep\n", log->step->column);
}

// Flushes before OutFile's destructor closes the file: that close ignores its result, so an error
// in writing out the buffer, such as a full disk, would go unnoticed.
bool Finish(FILE* f, const char* path, DString* error) {
    if (std::ferror(f) == 0 && std::fflush(f) == 0) return true;
    if (error) error->Format("Counld not create file \"%s\"\n", path);
    return false;
}

bool WriteCplx(const char* path, sLogFile* log, DString* error, bool combined) {
    OutFile out{};
    // Tested before the file is opened, so a log without step data does not truncate an existing
    // file.
    if (!log || !log->step) {
        if (error) error->Set("No .step'ed data found.");
        return false;
    }
    if (!Create(path, error, &out)) return false;
    ScopedCNumericLocale c;
    std::vector<sVectorData*> vs;
    std::vector<std::string> names;
    for (int i = 0; i < log->nVectors; i++) {
        sVectorData* v = log->vectors[i];
        if (combined) {
            // Combined output starts from the magnitude or the real part of a pair. The phase and
            // imaginary partners get no trace of their own, and measurements without a pair are
            // left out.
            if (v->pairKind != 1 && v->pairKind != 8) continue;
            std::string base, partner;
            int kind = 0;
            PairName(v->name, &base, &partner, &kind);
            names.push_back(base);
        } else {
            names.push_back(v->name);
        }
        vs.push_back(v);
    }
    const int n = log->step->count;
    WriteHeader(out.f, "* .step'ed log file complex data", FlagsText(log, true),
                1 + int(vs.size()), n, log);
    for (size_t i = 0; i < vs.size(); i++)
        std::fprintf(out.f, "\t%d\t%s\tunknown\n", int(i + 1), names[i].c_str());
    std::fputs("Values:\n", out.f);
    for (int p = 0; p < n; p++) {
        // Values in a complex file have two parts, so the real step value gets a zero imaginary
        // part.
        std::fprintf(out.f, "%d\t\t%.15e,0.000000000000000e+000\n", p, log->step->values[p]);
        for (sVectorData* v : vs) {
            double re = v->values[p], im = v->second ? v->second[p] : 0.0;
            // A magnitude of 20 dB with a phase of 90 gives mag 10, so re is near 0 and im is 10.
            // A real part simply takes its partner's value as im.
            if (combined && v->pair) {
                const double other = v->pair->values[p];
                if (v->pairKind == 1) {
                    // A magnitude the log gave as (dB,degrees) was read as its linear value
                    // already; a plain number is in dB.
                    const double mag = v->bode ? std::hypot(re, im) : std::pow(10.0, re / 20.0);
                    re = mag * std::cos(other * kDegToRad);
                    im = mag * std::sin(other * kDegToRad);
                } else {
                    im = other;
                }
            }
            std::fprintf(out.f, "\t%.15e,%.15e\n", re, im);
        }
    }
    return Finish(out.f, path, error);
}

}  // namespace

void DestroyLogFile(sLogFile* log) {
    if (!log) return;
    DestroyVector(log->step);
    for (int i = 0; i < log->nVectors; i++) DestroyVector(log->vectors[i]);
    WfFree(log->vectors);
    WfFree(log);
}

sLogFile* ReadLogFile(const char* text, DString* error) {
    sLogFile* log = nullptr;
    // log is captured by reference, so a failure in any state frees whatever has been built so
    // far, and nothing when log is still null.
    auto fail = [&](const char* message) -> sLogFile* {
        if (error) error->Set(message);
        DestroyLogFile(log);
        return nullptr;
    };
    // The callers pass the first equals sign, so a line such as ".step a=1 b=2" contributes only
    // the value of a.
    auto stepValue = [](const std::string& line, size_t eq) {
        return StrtodC(line.c_str() + eq + 1, nullptr);
    };
    Lines lines{text ? text : ""};
    std::string line;
    // State 0 looks for the first .step line, state 1 collects step values until a table opens,
    // and state 2 reads rows and further tables. A .step line met in state 2 is ignored.
    int state = 0;
    // Reads the two lines that open a table after its "Measurement: " line.
    auto openTable = [&](const std::string& name, bool initial) -> const char* {
        std::string head;
        if (!lines.Next(&head) || !StartsWith(head, "  step"))
            return initial ? "Expected step afer initial Measurement:..."
                           : "Expected step afer subsequent Measurement:...";
        // Skips the word step and the one separator after it; the limit covers a heading that ends
        // right there. With step, gain and from separated by tabs, the column is characters 7 to
        // 10, "gain".
        size_t from = std::min<size_t>(7, head.size());
        size_t tab = head.find('\t', from);
        if (tab == std::string::npos) tab = head.size();
        sVectorData* v = NewVector(name.c_str(), head.c_str() + from, tab - from);
        std::string first;
        DataLine d;
        if (!lines.Next(&first) || !ParseDataLine(first, &d)) {
            // Until AddVector runs, the log does not know this vector, so fail() would not free
            // it.
            DestroyVector(v);
            return initial ? "missing step data point" : "missing inital step";
        }
        if (d.index != 1) {
            DestroyVector(v);
            return initial ? "Initial step index error." : "initial index error";
        }
        AddValue(v, d.re, d.im, d.complex);
        v->bode = d.bode;
        AddVector(log, v);
        return nullptr;
    };
    while (lines.Next(&line)) {
        const bool stepLine = StartsWith(line, ".step ") && line.find('=') != std::string::npos;
        if (state == 0) {
            if (!stepLine) continue;
            size_t eq = line.find('=');
            log = static_cast<sLogFile*>(WfAlloc(sizeof(sLogFile)));
            log->capacity = 128;
            log->vectors = static_cast<sVectorData**>(WfAlloc(sizeof(sVectorData*) * 128));
            // The prefix holds no equals sign, so eq is at least 6 and the length cannot drop
            // below zero.
            log->step = NewVector("step", line.c_str() + 6, eq - 6);
            AddValue(log->step, stepValue(line, eq), 0.0, false);
            state = 1;
        } else if (state == 1) {
            if (stepLine) {
                AddValue(log->step, stepValue(line, line.find('=')), 0.0, false);
            } else if (StartsWith(line, "Measurement: ")) {
                if (const char* e = openTable(line.substr(13), true)) return fail(e);
                state = 2;
            }
        } else {
            if (StartsWith(line, "Measurement: ")) {
                if (const char* e = openTable(line.substr(13), false)) return fail(e);
                continue;
            }
            DataLine d;
            // Other text between the rows is passed over and does not close the table.
            if (!ParseDataLine(line, &d)) continue;
            sVectorData* v = log->vectors[log->nVectors - 1];
            if (d.complex != (v->second != nullptr)) return fail("Unexpected data type change");
            AddValue(v, d.re, d.im, d.complex);
            v->bode = v->bode || d.bode;
            // Compared after the value is added, so count is the index the row must carry: the
            // third row must say 3. A gap or a repeated index ends the read.
            if (d.index != v->count) return fail("subsqent index error");
        }
    }
    if (!log || !log->step) return fail("No .step'ed data found.");
    if (log->nVectors == 0) return fail("No .measure data.");
    // The writers index each vector by step number with no bounds check of their own, and this
    // test is what makes that valid.
    for (int i = 0; i < log->nVectors; i++)
        if (log->vectors[i]->count != log->step->count) return fail("Incoherent .measure data");
    if (log->step->count <= 1) return fail("Too few data points found");

    for (int i = 0; i < log->nVectors; i++) {
        sVectorData* v = log->vectors[i];
        // This pass must precede the pairing below, which considers only real vectors. A magnitude
        // logged in dB with zero phase throughout becomes real here and can then be paired.
        if (!v->second) continue;
        bool allZero = true;
        for (int k = 0; k < v->count && allZero; k++)
            if (v->second[k] != 0.0) allZero = false;
        if (allZero) {
            WfFree(v->second);
            v->second = nullptr;
        }
    }
    for (int i = 0; i < log->nVectors; i++) {
        sVectorData* v = log->vectors[i];
        if (v->second) continue;
        std::string base, partner;
        int kind = 0;
        if (!PairName(v->name, &base, &partner, &kind)) continue;
        // A measurement that already has the base name blocks the pairing, as the combined trace
        // would carry the same name.
        if (FindVector(log, base)) continue;
        if (sVectorData* other = FindVector(log, partner)) {
            v->pair = other;
            v->pairKind = kind;
        }
    }
    return log;
}

bool HasComplexData(sLogFile* log) {
    if (!log || log->nVectors < 2) return false;
    // Looks for pairs, not for imaginary parts. A log whose measurements are all complex already
    // gives false, since ReadLogFile pairs only vectors without an imaginary buffer.
    for (int i = 0; i < log->nVectors; i++)
        if (log->vectors[i]->pair) return true;
    return false;
}

bool AllRealData(sLogFile* log) {
    if (!log) return true;
    for (int i = 0; i < log->nVectors; i++)
        if (log->vectors[i]->second) return false;
    return true;
}

bool AllCplxData(sLogFile* log) {
    if (!log) return true;
    for (int i = 0; i < log->nVectors; i++)
        if (!log->vectors[i]->second) return false;
    return true;
}

bool WriteAllDataReal(const char* path, sLogFile* log, DString* error) {
    OutFile out{};
    if (!log || !log->step) {
        if (error) error->Set("No .step'ed data found.");
        return false;
    }
    if (!Create(path, error, &out)) return false;
    ScopedCNumericLocale c;
    // A complex measurement takes two variables: three measurements, one of them complex, give 1 +
    // 3 + 1 = 5 with the step.
    int nComplex = 0;
    for (int i = 0; i < log->nVectors; i++)
        if (log->vectors[i]->second) nComplex++;
    const int n = log->step->count;
    WriteHeader(out.f, "* .step'ed log file data", FlagsText(log, false),
                1 + log->nVectors + nComplex, n, log);
    int index = 1;
    for (int i = 0; i < log->nVectors; i++) {
        const sVectorData* v = log->vectors[i];
        if (v->second) {
            std::fprintf(out.f, "\t%d\t%s.re\tunknown\n", index++, v->name);
            std::fprintf(out.f, "\t%d\t%s.im\tunknown\n", index++, v->name);
        } else {
            std::fprintf(out.f, "\t%d\t%s\tunknown\n", index++, v->name);
        }
    }
    std::fputs("Values:\n", out.f);
    for (int p = 0; p < n; p++) {
        std::fprintf(out.f, "%d\t\t%.15e\n", p, log->step->values[p]);
        // The order must match the variable list above, .re before .im, because the values carry
        // no names of their own.
        for (int i = 0; i < log->nVectors; i++) {
            const sVectorData* v = log->vectors[i];
            std::fprintf(out.f, "\t%.15e\n", v->values[p]);
            if (v->second) std::fprintf(out.f, "\t%.15e\n", v->second[p]);
        }
    }
    return Finish(out.f, path, error);
}

bool WriteAllDataCplx(const char* path, sLogFile* log, DString* error) {
    return WriteCplx(path, log, error, false);
}

bool WriteAllCombinedCplx(const char* path, sLogFile* log, DString* error) {
    return WriteCplx(path, log, error, true);
}
