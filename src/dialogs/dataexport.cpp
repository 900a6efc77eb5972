/*
 * Checks the input for an export and writes chosen traces as a tab-separated text table.
 * CheckExport gives a verdict and a usable path; a second call with confirmed set gets past the
 * overwrite question. ExportWaveformData resolves the names to columns before it opens the file,
 * so an expression that does not compile leaves an existing file as it was. Real data is then read
 * from per-variable arrays, complex data from per-point records. Both branches take a falling
 * scale value as the start of a new step and share the lambda that announces it.
 */
#include "dialogs/dataexport.h"

#include "foundation/miscutil.h"
#include "foundation/numlocale.h"
#include "settings/folders.h"
#include "spice/fte/four.h"
#include "spice/shared/output/rawheader.h"
#include "waveform/cplxexpr.h"
#include "waveform/rawdataset.h"
#include "waveform/realexpr.h"
#include "waveform/stepinfo.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <strings.h>

// "run.RAW" gives "run.txt", "run.raw.bak" gives "run.raw.bak.txt", and a null path gives just
// ".txt".
std::string DefaultExportName(const char* rawPath) {
    std::string path = rawPath ? rawPath : "";
    if (path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".raw") == 0)
        path.resize(path.size() - 4);
    return path + ".txt";
}

namespace {

std::string Trimmed(const std::string& s) {
    const size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    const size_t last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

}  // namespace

ExportCheck CheckExport(size_t offered, size_t selected, const std::string& fileField,
                        bool confirmed) {
    ExportCheck check;
    if (offered == 0) {
        check.kind = ExportCheck::NothingToExport;
        return check;
    }
    // Set ahead of the checks, so that a failing one has to fill in just its text.
    check.kind = ExportCheck::Message;
    if (selected == 0) {
        check.text = "No data traces are selected for export.";
        return check;
    }
    const std::string name = Trimmed(fileField);
    if (name.empty()) {
        check.text = "No output file name specified.";
        return check;
    }
    check.path = TildeExpand(name);
    // Tested before FileExists, so a directory is refused and never offered for overwriting, even
    // when confirmed is set.
    if (DirectoryExists(check.path.c_str())) {
        check.text = "That file name is a direcotry.\n\nPlease enter a file name.";
        return check;
    }
    if (!confirmed && FileExists(check.path.c_str())) {
        check.kind = ExportCheck::AskOverwrite;
        check.text = "There already is a file by that name.  It would be overwritten.";
        return check;
    }
    check.kind = ExportCheck::Export;
    return check;
}

namespace {

// One exported name: a variable of the set, or a compiled expression.
struct Column {
    std::string header;
    // The index of the variable, or -1 for an expression; then one of the pointers below is set,
    // real for real data and cplx for complex data.
    int var = -1;
    std::unique_ptr<CRealExpression> real;
    std::unique_ptr<CCplxExpression> cplx;
};

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

std::string ExportWaveformData(CRawSimDataSet* set, const std::vector<std::string>& names,
                               const std::string& path, int complexFormat, sStepInfo* steps) {
    const bool complexData = set->IsComplex();
    const bool quadratic = set->IsQuadratic();
    std::vector<Column> columns(names.size());
    for (size_t k = 0; k < names.size(); k++) {
        Column& c = columns[k];
        // Variable 0 is the scale and is not matched here, so its name goes to the expression
        // compiler. The first variable with the name wins.
        if (set->m_nVars >= 2)
            for (uint32_t v = 1; v < set->m_nVars && c.var < 0; v++)
                if (set->m_vars[v].displayName &&
                    strcasecmp(set->m_vars[v].displayName, names[k].c_str()) == 0)
                    c.var = int(v);
        if (c.var >= 0) {
            c.header = set->m_vars[c.var].displayName;
            // The mark has to be in place before ReadMissingPaneTraces is called further down,
            // once all names are resolved.
            set->m_vars[c.var].flags |= VAR_WANTED;
            continue;
        }
        c.header = names[k];
        char* error = nullptr;
        if (complexData) {
            c.cplx = std::make_unique<CCplxExpression>();
            error = c.cplx->Compile(names[k].c_str(), set, true);
        } else {
            c.real = std::make_unique<CRealExpression>();
            error = c.real->Compile(names[k].c_str(), set, quadratic, set->IsNoiseAnal(), true);
        }
        // A name that does not compile stops the export with the compiler's words, before
        // anything is written.
        if (error) {
            std::string message = error;
            std::free(error);
            return message;
        }
    }
    // Mode "w" empties an existing file, so this has to come after all the names have been
    // compiled.
    std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "w"));
    if (!f) return "Trouble creating that output file.";
    if (!complexData && !set->ReadMissingPaneTraces(false)) return "Error loading data for Extraction.";
    ScopedCNumericLocale c;
    FILE* out = f.get();
    std::fprintf(out, "%s", complexData ? "Freq." : set->m_vars[0].displayName);
    for (const Column& col : columns) std::fprintf(out, "\t%s", col.header.c_str());
    std::fprintf(out, "\n");
    // The caller's step table counts only when the data set is flagged as stepped; otherwise no
    // step lines are written.
    sStepInfo* table = (set->m_flags & RAW_STEPPED) ? steps : nullptr;
    long step = 0;
    bool writing = true;
    // A new step: whether it is written, and its line naming it.
    auto beginStep = [&](long s) {
        writing = table != nullptr || s == 0;
        if (writing && table) std::fprintf(out, "Step Information: %s\n", StepInfoStr(table, s));
    };
    beginStep(0);
    const uint64_t n = set->m_nPoints;
    if (!complexData) {
        void** cols = set->Columns();
        const double* s = static_cast<const double*>(cols[0]);
        // The scale is stored as double in either case; this flag tells whether the other columns
        // are double or float. The formats follow it with 16 or 7 significant digits.
        const bool dbl = (set->m_flags & RAW_DOUBLE) != 0;
        const char* valueFormat = dbl ? "\t%.15e" : "\t%.6e";
        // In quadratic data a negative scale value marks the middle point of a parabola; its
        // magnitude is the real position.
        auto scale = [&](uint64_t p) { return quadratic ? std::fabs(s[p]) : s[p]; };
        // A variable's value at t in the segment from point p.
        auto at = [&](int var, uint64_t p, double t) {
            // Tell the interpolation whether points p - 1 and p + 2 exist, since it gets bare
            // pointers to point p and cannot see the ends of the arrays.
            const bool hasPrevious = p > 0, hasNext2 = p + 2 < n;
            return dbl ? normal::interpQuadCoded2(s + p, static_cast<const double*>(cols[var]) + p,
                                                  t, hasPrevious, hasNext2)
                       : normal::interpQuadCoded2(s + p, static_cast<const float*>(cols[var]) + p,
                                                  t, hasPrevious, hasNext2);
        };
        auto stored = [&](int var, uint64_t p) {
            return dbl ? static_cast<const double*>(cols[var])[p]
                       : double(static_cast<const float*>(cols[var])[p]);
        };
        auto row = [&](uint64_t p, double t, bool interpolate) {
            std::fprintf(out, "%.15e", t);
            for (Column& col : columns) {
                double v;
                // The last point has no segment after it: its own value.
                if (col.real) v = col.real->Execute(p, t);
                else if ((interpolate || quadratic) && p + 1 < n) v = at(col.var, p, t);
                else v = stored(col.var, p);
                std::fprintf(out, valueFormat, v);
            }
            std::fprintf(out, "\n");
        };
        // last is the position of the point before and drops repeats; previous is that of the last
        // point that was not a parabola's middle and detects steps.
        double previous = n ? scale(0) : 0.0, last = previous;
        for (uint64_t p = 0; p < n; p++) {
            const double t = scale(p);
            // Of neighbouring points at the same position the first is kept: 0, 1, 1, 2 gives
            // three rows.
            if (p > 0 && t == last) continue;
            last = t;
            if (quadratic && p > 0 && s[p] < 0.0) {
                // The middle of a parabola: six rows across its span instead of the point. The
                // last point has no span to cross and gives nothing.
                if (p + 1 < n) {
                    // With stored scale values 0, -3.5, 7 the rows fall at 1, 2, 3, 4, 5 and 6.
                    // The ends 0 and 7 are left out here because they are points of their own.
                    const double a = std::fabs(s[p - 1]), b = std::fabs(s[p + 1]);
                    for (int k = 1; k <= 6; k++) row(p, a + k * (b - a) / 7.0, true);
                }
                continue;
            }
            // Positions 0, 1, 2, 0, 1 start step 1 at the fourth point, where 0 is less than 2.
            // The scale therefore has to rise within a step.
            if (t < previous) beginStep(++step);
            if (writing) row(p, t, false);
            previous = t;
        }
    } else {
        const double kDegrees = 57.29577951308232;
        // Starting from 0 keeps a first frequency of 0 or more from counting as a new step.
        double previous = 0.0;
        for (uint64_t p = 0; p < n; p++) {
            const double freq = set->ComplexValue(0, p).re;
            if (freq < previous) beginStep(++step);
            if (writing) {
                std::fprintf(out, "%.14e", freq);
                // Complex data lies point after point, m_nVars values each: with 5 variables point
                // 2 starts at element 10. A compiled expression gets the whole record.
                double* point = reinterpret_cast<double*>(static_cast<sComplex*>(set->m_data) +
                                                          p * set->m_nVars);
                for (Column& col : columns) {
                    const sComplex z = col.cplx ? col.cplx->Execute(point)
                                                : set->ComplexValue(uint32_t(col.var), p);
                    // A value of 0 + 10i is 20 dB at 90 degrees; a magnitude of zero prints as
                    // minus infinity. The degree sign is the single byte B0, not a UTF-8 sequence.
                    if (complexFormat == 0)
                        std::fprintf(out, "\t(%.14edB,%.14e\xB0)",
                                     20.0 * std::log10(std::hypot(z.re, z.im)),
                                     std::atan2(z.im, z.re) * kDegrees);
                    else
                        std::fprintf(out, "\t%.14e,%.14e", z.re, z.im);
                }
                std::fprintf(out, "\n");
            }
            previous = freq;
        }
    }
    const bool written = !std::ferror(out);
    // fclose writes out what is still buffered and can itself fail, for instance on a full disk,
    // so its result counts too. The stream's error flag is read before, while the stream still
    // exists, and release() keeps FileCloser from closing it twice.
    if (std::fclose(f.release()) != 0 || !written) return "Trouble creating that output file.";
    return "";
}
