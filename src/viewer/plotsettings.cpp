/*
 * Turns the pane settings of a waveform view into text, in sections headed by a plot name in
 * brackets, and back again. SavePlotSetting builds one string through PaneState::WritePaneState,
 * lets DumpOldPlotSettings add the sections of other plots from the old file, and writes the
 * result. LoadPlotSetting has RawViewState::ReadViewState parse into a separate state, which the
 * view adopts only once parsing has succeeded. Writers and readers come in pairs, such as
 * EscapeText with UnescapeText and AxisInfoFprint with AxisInfoFread, so a change of format has to
 * be made on both sides.
 */
#include "viewer/plotsettings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "documents/docfile.h"
#include "foundation/miscutil.h"
#include "schematic/ascfile.h"
#include "viewer/paneengine.h"
#include "viewer/rawview.h"
#include "viewer/viewhistory.h"
#include "waveform/rawdataset.h"

const char* const SyntaxError = "Plot setup file syntax Error";

// Bounds on what a file may ask for: a window with more panes, or digits beyond what a double
// holds, is not something this program writes.
constexpr int kMaxPanesRead = 256;
constexpr int kMaxDigitsRead = 15;
// Upper clamp for NeyeDiagPeriods: a file asking for 5000 gets 1000.
constexpr int kMaxEyePeriodsRead = 1000;

// The result points into one static buffer and holds only until the next call. LoadPlotSetting
// returns it as a std::string, which copies it out.
const char* NotAvailible(const char* plotName) {
    static char buffer[512];
    std::snprintf(buffer, sizeof buffer, "No plot setting available for a %s", plotName ? plotName : "");
    return buffer;
}

namespace {

void Append(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Formats into the stack buffer first. vsnprintf returns the full length the text needs, so when
// that does not fit in 512 bytes with its terminator, a string of the exact size is formatted
// instead and long trace or text lines are not cut.
void Append(std::string& out, const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    if (size_t(n) < sizeof buf) {
        out.append(buf, size_t(n));
        return;
    }
    std::string big(size_t(n) + 1, '\0');
    // The first vsnprintf has used up ap, so the arguments must be started afresh before they are
    // read again.
    va_start(ap, fmt);
    std::vsnprintf(big.data(), big.size(), fmt, ap);
    va_end(ap);
    out.append(big.data(), size_t(n));
}

// A multiplier of 0 means none. Printed with %c it would put a zero byte into the text, so the
// file holds '_' instead and ReadMult turns that back into 0.
char MultChar(char m) { return m ? m : '_'; }
char ReadMult(char m) { return m == '_' ? 0 : m; }

// Compares in long long before narrowing, so that a huge value lands on a bound instead of
// wrapping: 4294967296 clamped to 0..15 gives 15, where a cast to int first would give 0.
int ClampInt(long long v, int lo, int hi) { return int(std::clamp<long long>(v, lo, hi)); }

}  // namespace

// NaN becomes 0 and the infinities become plus or minus 1e308, so the text is a finite number that
// the %lg of the reader accepts.
std::string LongDoubleFormat(double value) {
    if (!std::isfinite(value) && !std::isinf(value)) value = 0.0;
    value = std::clamp(value, -1e308, 1e308);
    // Minus zero (an autoranged limit at the top of a falling phase) is written as 0.
    if (value == 0.0) value = 0.0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", value);
    // The short form is kept only if it reads back as the same double. 0.5 stays "0.5", but
    // 1234567 would print as 1.23457e+06, so it is printed again with 15 significant digits as
    // 1234567.
    if (std::atof(buf) != value) std::snprintf(buf, sizeof buf, "%22.15g", value);
    std::string s = buf;
    // The field width of 22 pads with blanks on the left, which would get in the way of the tuple
    // syntax.
    s.erase(0, s.find_first_not_of(' '));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// Keeps a text on one line, since the format is read line by line. Quotes are escaped only when
// the text will stand between quotes; an annotation's text runs to the end of its line and needs
// none. Null gives an empty string.
std::string EscapeText(const char* text, bool quoted) {
    std::string out;
    for (const char* p = text ? text : ""; *p; p++) {
        switch (*p) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"':
            if (quoted) out += '\\';
            out += '"';
            break;
        default: out += *p;
        }
    }
    return out;
}

// Reverses EscapeText and returns where reading stopped: behind the closing quote for a quoted
// text, or at the terminator when no quote closes it or the text is unquoted.
const char* UnescapeText(const char* p, std::string& out, bool quoted) {
    out.clear();
    while (*p) {
        if (quoted && *p == '"') return p + 1;
        if (*p == '\\' && p[1]) {
            const char c = p[1];
            // Other sequences are not escapes: for \t the backslash is kept and the t follows as
            // an ordinary character. In unquoted text this also holds for a backslash before a
            // quote, matching what EscapeText writes there.
            if (c == '\\' || c == 'n' || c == 'r' || (quoted && c == '"')) {
                out += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
                p += 2;
                continue;
            }
        }
        out += *p++;
    }
    return p;
}

void AxisInfoFprint(const AxisInfo& a, std::string& out, const char* prefix) {
    Append(out, "%s('%c',%d,%d,%d,%s,%s,%s)\n", prefix, MultChar(a.mult), a.log, a.narrow, a.ndigits,
           LongDoubleFormat(a.low).c_str(), LongDoubleFormat(a.grid).c_str(), LongDoubleFormat(a.high).c_str());
}

// Returns true on failure, not on success. The values go through locals, so a tuple with fewer
// than seven fields leaves the axis as it was; the units are never touched and remain the caller's
// task.
bool AxisInfoFread(AxisInfo& a, const char* text) {
    char mult = 0;
    int log = 0, narrow = 0, ndigits = 0;
    double low = 0, grid = 0, high = 0;
    if (std::sscanf(text, "('%c',%d,%d,%d,%lg,%lg,%lg)", &mult, &log, &narrow, &ndigits, &low, &grid, &high) < 7)
        return true;
    a.mult = ReadMult(mult);
    a.log = ClampInt(log, 0, 2);
    a.narrow = narrow != 0;
    a.ndigits = ClampInt(ndigits, 0, kMaxDigitsRead);
    a.low = low;
    a.grid = grid;
    a.high = high;
    return false;
}

// Writes one pane's block, ending in a brace without a line break because the caller adds either a
// comma or the end of the line. Settings at their usual value are left out, so on reading they
// keep whatever MakePanes gave the pane.
void PaneState::WritePaneState(std::string& out) const {
    out += "   {\n";
    Append(out, "      traces: %d", m_Ntraces);
    // Flags are written as a signed int. ReadTraces casts back to uint32_t, so a flag word with
    // its top bit set appears as a negative number and still returns unchanged.
    for (int i = 0; i < m_Ntraces; i++)
        Append(out, " {%d,%d,\"%s\"}", int(m_traces[i].flags), m_traces[i].axis,
               EscapeText(TraceText(m_traces[i]), true).c_str());
    out += "\n";
    if (m_Parametric && *m_Parametric)
        Append(out, "      Parametric: \"%s\"\n", EscapeText(m_Parametric, true).c_str());
    auto axisLine = [&](const char* key, char mult, int digits, double lo, double grid, double hi) {
        Append(out, "      %s: ('%c',%d,%s,%s,%s)\n", key, MultChar(mult), digits, LongDoubleFormat(lo).c_str(),
               LongDoubleFormat(grid).c_str(), LongDoubleFormat(hi).c_str());
    };
    axisLine("X", m_Xmult, m_NdigitsX, m_Xlow, m_Xgrid, m_Xhigh);
    axisLine("Y[0]", m_Ymult[0], m_NdigitsY[0], m_Ylow[0], m_Ygrid[0], m_Yhigh[0]);
    axisLine("Y[1]", m_Ymult[1], m_NdigitsY[1], m_Ylow[1], m_Ygrid[1], m_Yhigh[1]);
    for (const AxisInfo& a : m_fixedAxis) {
        // This unit text marks a slot that holds no axis; writing it would make the reader fill a
        // slot with a unit of that name.
        if (std::strcmp(a.units, "uninitialized") == 0) continue;
        if (cieq(a.units, "V"))
            AxisInfoFprint(a, out, "      Volts: ");
        else if (cieq(a.units, "A"))
            AxisInfoFprint(a, out, "      Amps: ");
        else
            AxisInfoFprint(a, out, ("      Units: \"" + EscapeText(a.units, true) + "\" ").c_str());
    }
    Append(out, "      Log: %d %d %d\n", m_LogX, m_LogY[0], m_LogY[1]);
    if (m_LargePixels) Append(out, "      LargePixels: %d\n", m_LargePixels);
    if (m_GridStyle) Append(out, "      GridStyle: %d\n", m_GridStyle);
    // Only the switches belonging to the current representation are written: real and imaginary
    // parts for 2, magnitude, phase and delay otherwise. The others are not preserved across a
    // save and load.
    if (m_Representation == 2) {
        if (m_PltReal) Append(out, "      PltReal: %d\n", m_PltReal);
        if (m_PltImag) Append(out, "      PltImag: %d\n", m_PltImag);
    } else {
        if (m_PltMag) Append(out, "      PltMag: %d\n", m_PltMag);
        if (m_PltPhi) Append(out, "      PltPhi: %d %d\n", m_PltPhi, m_PltPhiWrapped);
        if (m_PltDel) Append(out, "      PltDel: %d\n", m_PltDel);
    }
    if (m_Representation) Append(out, "      Representation: %d\n", m_Representation);
    if (m_NeyeDiagPeriods != 2) Append(out, "      NeyeDiagPeriods: %d\n", m_NeyeDiagPeriods);
    if (m_EyeDiagram) Append(out, "      EyeDiagram: %d\n", m_EyeDiagram);
    auto eye = [&](const char* key, double v) {
        if (!(v == 0.0)) Append(out, "      %s: %s\n", key, LongDoubleFormat(v).c_str());
    };
    eye("EyeBaudRate", m_EyeBaudRate);
    eye("EyeDiagDelay", m_EyeDiagDelay);
    eye("TeyeStart", m_TeyeStart);
    eye("TeyeEnd", m_TeyeEnd);
    auto shapes = [&](const char* key, const sAnnoShape* s, int n) {
        for (int i = 0; i < n; i++)
            Append(out, "      %s: \"%s\" %d %d (%.15g,%.15g) (%.15g,%.15g)\n", key,
                   EscapeText(s[i].units, true).c_str(), s[i].color, s[i].style, s[i].p1.x, s[i].p1.y, s[i].p2.x,
                   s[i].p2.y);
    };
    shapes("Line", m_lines, m_Nlines);
    shapes("Arrow", m_arrows, m_Narrows);
    shapes("Circle", m_circles, m_Ncircles);
    shapes("Rectangle", m_rects, m_Nrects);
    for (int i = 0; i < m_Ntexts; i++) {
        const sAnnoText& t = m_texts[i];
        // Colour and justification share one number: colour 3 with justification 16 is written as
        // 4099, which the reader splits into 4099 & 0xFF = 3 and 4099 / 256 = 16. The text comes
        // last, after the semicolon, so it may contain quotes and further semicolons.
        Append(out, "      Text: \"%s\" %u (%.15g,%.15g) ;%s\n", EscapeText(t.units, true).c_str(),
               unsigned(t.color) + 256u * unsigned(t.justify), t.pos.x, t.pos.y, EscapeText(t.text, false).c_str());
    }
    out += "   }";
}

// Copies the lines of an old file except the section of the named plot, whose new version the
// caller has already put into out. Saving B over a file with sections A, B and C gives B, A, C.
// Empty lines are dropped.
void DumpOldPlotSettings(std::string& out, const char* oldText, const char* plotName) {
    const std::string header = std::string("[") + (plotName ? plotName : "") + "]";
    // Lines ahead of the first header belong to no section and are kept.
    bool on = true;
    const char* p = oldText;
    while (*p) {
        while (*p == '\n' || *p == '\r') p++;
        if (!*p) break;
        const char* e = p;
        while (*e && *e != '\n' && *e != '\r') e++;
        const std::string line(p, e);
        // Only a bracket in the first column starts a section. Lines inside the blocks are
        // indented by the writer, so their contents cannot be taken for a header.
        if (line[0] == '[') on = !ciprefix(header.c_str(), line.c_str());
        if (on) {
            out += line;
            out += '\n';
        }
        p = e;
    }
}

// ---- Reading ---------------------------------------------------------------------------------

namespace {

// The quoted text at p (an opening quote first, blanks skipped before it); null when there is
// no quote. *after is the position after the closing quote.
bool QuotedText(const char* p, std::string& text, const char** after) {
    // Whatever stands in front of the first quote is passed over.
    const char* q = std::strchr(p, '"');
    if (!q) return false;
    *after = UnescapeText(q + 1, text, true);
    return true;
}

void TrimBlanks(std::string& s) {
    // For a string of blanks alone the search gives npos and everything is erased; the next line
    // then sees an empty string, where npos + 1 is 0, and erases nothing.
    s.erase(0, s.find_first_not_of(' '));
    s.erase(s.find_last_not_of(' ') + 1);
}

// One "%d" value: 1 read, 0 empty (nothing changes), -1 not a number.
int OneInt(const char* v, int* out) {
    const int n = std::sscanf(v, "%d", out);
    return n == 1 ? 1 : n == EOF ? 0 : -1;
}
// Same three results as OneInt. sscanf gives EOF when nothing but blanks is left, and 0 when the
// text there is no number.
int OneDouble(const char* v, double* out) {
    const int n = std::sscanf(v, "%lg", out);
    return n == 1 ? 1 : n == EOF ? 0 : -1;
}

// Array and count are references because trealloc may move the block; the pane's own pointer has
// to follow it.
void AppendShape(sAnnoShape*& array, int32_t& count, const sAnnoShape& s) {
    array = static_cast<sAnnoShape*>(trealloc(array, sizeof(sAnnoShape) * size_t(count + 1)));
    array[count++] = s;
}

// The traces of one "traces:" line, each tuple {flags,axis,"text"}.
void ReadTraces(PaneState* ps, const char* value) {
    // A second "traces:" line replaces the first, so the strings of the earlier records are freed
    // before their array.
    for (int i = 0; i < ps->m_Ntraces; i++) {
        std::free(ps->m_traces[i].expression);
        std::free(ps->m_traces[i].name);
    }
    std::free(ps->m_traces);
    ps->m_traces = nullptr;
    ps->m_Ntraces = 0;
    const char* p = value;
    const long long want = std::atoll(GetField(&p));
    // No more records than the line has tuples.
    long long tuples = 0;
    // Braces inside quoted expressions count too, so this is an upper bound that keeps the
    // allocation in proportion to the line. A line claiming 1000000 traces but holding two tuples
    // yields two records.
    for (const char* q = p; *q; q++) tuples += *q == '{';
    const int n = int(std::clamp<long long>(want, 0, tuples));
    if (!n) return;
    ps->m_traces = static_cast<sTrace*>(tmalloc(sizeof(sTrace) * size_t(n)));
    ps->m_Ntraces = n;
    for (int i = 0; i < n; i++) {
        sTrace& t = ps->m_traces[i];
        // tmalloc runs no constructor, so the record gets its defaults here before single fields
        // are set.
        t = sTrace();
        while (*p == ' ' || *p == '{') p++;
        char* end;
        // strtoll stops at the first character that is no digit, and leaves the position unchanged
        // when it finds no number, giving 0. The loops after it move on to the next field in
        // either case.
        const long long flags = std::strtoll(p, &end, 10);
        p = end;
        while (*p && *p != ' ' && *p != ',') p++;
        while (*p == ' ' || *p == ',') p++;
        const long long axis = std::strtoll(p, &end, 10);
        p = end;
        bool quoted = false;
        while (*p == ' ' || *p == ',' || *p == '"') quoted |= *p++ == '"';
        std::string text;
        if (quoted) {
            // Between quotes, commas, blanks and braces are part of the expression, so only
            // UnescapeText can tell where it ends.
            p = UnescapeText(p, text, true);
        } else {
            const char* s = p;
            while (*p && *p != '"' && *p != ' ') p++;
            text.assign(s, p);
        }
        while (*p == ' ' || *p == '"' || *p == '}') p++;
        // Colour indexes beyond the colour table and axes beyond the pane's sixteen are not
        // taken: the trace gets a colour and an axis anew.
        uint32_t f = uint32_t(flags);
        if ((f & kColorMask) >= uint32_t(kWaveColors)) f &= ~kColorBits;
        t.flags = f;
        t.axis = ClampInt(axis, 0, kMaxYaxes - 1);
        t.expression = text.empty() ? nullptr : copy(text.c_str());
    }
}

// The AxisInfo slot for a unit: the slot holding it, else the first empty one; null when all
// sixteen are taken by other units.
AxisInfo* SlotFor(PaneState* ps, const char* units) {
    if (AxisInfo* a = ps->FindAxis(units)) return a;
    for (AxisInfo& a : ps->m_fixedAxis)
        if (a.Empty()) return &a;
    return nullptr;
}

}  // namespace

// Returns null on success, otherwise a message. The state is emptied first, and again on a
// failure, so a caller never sees a half-read one. A file with other plots' sections gives the
// "not available" message, one without any section the syntax error.
const char* RawViewState::ReadViewState(FILE* file, const char* plotName) {
    Empty();
    m_activePane = 0;
    const std::string header = std::string("[") + (plotName ? plotName : "") + "]";
    bool otherSections = false, found = false;
    // The destructor calls ReadLine(nullptr) on each way out, including the early returns from
    // deep inside the loop.
    struct Release {
        ~Release() { ReadLine(nullptr); }
    } release;
    while (char* line = ReadLine(file)) {
        if (ciprefix(header.c_str(), line)) {
            found = true;
            break;
        }
        if (line[0] == '[') otherSections = true;
    }
    if (!found) return otherSections ? NotAvailible(plotName) : SyntaxError;
    // Depth 1 is the section's body and depth 2 a pane's block; pane is the number of blocks
    // closed so far and thus the index of the one being read.
    int depth = 0, pane = 0;
    bool haveCount = false;
    auto fail = [&]() {
        Empty();
        return SyntaxError;
    };
    while (char* raw = ReadLine(file)) {
        const char* line = raw;
        while (*line && std::strchr("\t\n\v\f\r ", *line)) line++;
        if (*line == '{') {
            depth++;
            continue;
        }
        if (*line == '}') {
            // The writer's "}," between panes is recognised by its first character alone. The
            // brace that brings the depth back to 0 ends the section, so sections after it are not
            // read.
            pane++;
            if (--depth == 0) {
                if (!haveCount) return fail();
                // Clamped only here because the active pane may be named before the pane count.
                // With two panes, "Active Pane: 7" becomes 1.
                m_activePane = std::clamp(m_activePane, 0, m_Npanes - 1);
                return nullptr;
            }
            continue;
        }
        // The first colon ends the key; colons in units, expressions and texts come later in the
        // line and stay in the value. Lines without a colon are ignored.
        const char* colon = std::strchr(line, ':');
        if (!colon) continue;
        std::string key(line, colon);
        TrimBlanks(key);
        const char* v = colon;
        while (*v == ':' || *v == ' ') v++;
        const char* k = key.c_str();
        // The count and the active pane are taken only before the first pane block closes, so the
        // panes are not made anew after one has been filled.
        if (depth == 1 && pane == 0) {
            if (cieq(k, "Npanes")) {
                int n = 0;
                // A count below 1 is refused because clamping the active pane needs at least one
                // valid index.
                if (OneInt(v, &n) != 1 || n < 1) return fail();
                MakePanes(std::min(n, kMaxPanesRead));
                haveCount = true;
            } else if (cieq(k, "Active Pane")) {
                int a = 0;
                if (OneInt(v, &a) == 1) m_activePane = a;
            }
            continue;
        }
        // Blocks beyond the panes that were made are skipped, as happens when the file asks for
        // more than kMaxPanesRead.
        if (!haveCount || pane >= m_Npanes) continue;
        PaneState* ps = m_paneState[pane];
        if (cieq(k, "traces")) {
            ReadTraces(ps, v);
        } else if (cieq(k, "Parametric")) {
            while (*v == ' ' || *v == '"') v++;
            std::string text;
            UnescapeText(v, text, true);
            std::free(ps->m_Parametric);
            ps->m_Parametric = text.empty() ? nullptr : copy(text.c_str());
        } else if (cieq(k, "X") || cieq(k, "Y[0]") || cieq(k, "Y[1]")) {
            char mult = 0;
            int digits = 0;
            double lo = 0, grid = 0, hi = 0;
            if (std::sscanf(v, "('%c',%d,%lg,%lg,%lg)", &mult, &digits, &lo, &grid, &hi) < 5) return fail();
            digits = ClampInt(digits, 0, kMaxDigitsRead);
            if (cieq(k, "X")) {
                ps->m_Xmult = ReadMult(mult);
                ps->m_NdigitsX = digits;
                ps->m_Xlow = lo;
                ps->m_Xgrid = grid;
                ps->m_Xhigh = hi;
            } else {
                // The key is known to be "Y[0]" or "Y[1]" here, so its third character gives an
                // index of 0 or 1.
                const int a = k[2] - '0';
                ps->m_Ymult[a] = ReadMult(mult);
                ps->m_NdigitsY[a] = digits;
                ps->m_Ylow[a] = lo;
                ps->m_Ygrid[a] = grid;
                ps->m_Yhigh[a] = hi;
            }
        } else if (cieq(k, "Volts") || cieq(k, "Amps")) {
            const char* units = cieq(k, "Volts") ? "V" : "A";
            AxisInfo* slot = SlotFor(ps, units);
            if (!slot) continue;
            if (AxisInfoFread(*slot, v)) return fail();
            // The unit is stored last because AxisInfoFread fills in numbers only. Without it,
            // SlotFor could not find this slot again for the same unit.
            SetUnitText(slot->units, units);
        } else if (cieq(k, "Units")) {
            std::string units;
            const char* after;
            if (!QuotedText(v, units, &after)) continue;
            while (*after == ' ') after++;
            // The tuple is parsed before a slot is looked for, so a malformed one is an error even
            // when all slots are taken, whereas a well-formed one without a free slot is just
            // skipped.
            AxisInfo probe;
            if (AxisInfoFread(probe, after)) return fail();
            AxisInfo* slot = SlotFor(ps, units.c_str());
            if (!slot) continue;
            // Assigning the whole probe would overwrite the slot's units with the probe's
            // defaults. Carrying the slot's own units over first means that only SetUnitText
            // changes them.
            std::memcpy(probe.units, slot->units, sizeof probe.units);
            *slot = probe;
            SetUnitText(slot->units, units.c_str());
        } else if (cieq(k, "Log")) {
            int x = 0, y0 = 0, y1 = 0;
            if (std::sscanf(v, "%d %d %d", &x, &y0, &y1) != 3) return fail();
            ps->m_LogX = ClampInt(x, 0, 1);
            ps->m_LogY[0] = ClampInt(y0, 0, 2);
            ps->m_LogY[1] = ClampInt(y1, 0, 2);
        } else if (cieq(k, "PltPhi")) {
            int a = 0, b = 0;
            // One number sets the phase switch and leaves the wrapping alone, two set both. An
            // empty value gives EOF, which is negative, and changes nothing; text that is no
            // number gives 0 and is an error.
            const int n = std::sscanf(v, "%d %d", &a, &b);
            if (n == 0) return fail();
            if (n >= 1) ps->m_PltPhi = a != 0;
            if (n == 2) ps->m_PltPhiWrapped = b != 0;
        } else if (cieq(k, "EyeBaudRate") || cieq(k, "EyeDiagDelay") || cieq(k, "TeyeStart") || cieq(k, "TeyeEnd")) {
            double d = 0;
            const int r = OneDouble(v, &d);
            if (r < 0) return fail();
            if (r == 0) continue;
            if (cieq(k, "EyeBaudRate")) ps->m_EyeBaudRate = d;
            else if (cieq(k, "EyeDiagDelay")) ps->m_EyeDiagDelay = d;
            else if (cieq(k, "TeyeStart")) ps->m_TeyeStart = d;
            else ps->m_TeyeEnd = d;
        } else if (cieq(k, "Line") || cieq(k, "Arrow") || cieq(k, "Circle") || cieq(k, "Rectangle")) {
            std::string units;
            const char* after;
            if (!QuotedText(v, units, &after)) continue;
            int color = 0, style = 0;
            sAnnoShape s;
            if (std::sscanf(after, "%d %d (%lg,%lg) (%lg,%lg)", &color, &style, &s.p1.x, &s.p1.y, &s.p2.x,
                            &s.p2.y) < 6)
                return fail();
            // An annotation needs finite coordinates to be drawn, hit or moved: others are not taken.
            if (!std::isfinite(s.p1.x) || !std::isfinite(s.p1.y) || !std::isfinite(s.p2.x) || !std::isfinite(s.p2.y))
                continue;
            s.color = uint8_t(ClampInt(color, 0, kWaveColors - 1));
            // Clamped before narrowing: a style of 300 becomes 255, where the cast alone would
            // give 44.
            s.style = uint8_t(ClampInt(style, 0, 255));
            SetUnitText(s.units, units.c_str());
            if (cieq(k, "Line")) AppendShape(ps->m_lines, ps->m_Nlines, s);
            else if (cieq(k, "Arrow")) AppendShape(ps->m_arrows, ps->m_Narrows, s);
            else if (cieq(k, "Circle")) AppendShape(ps->m_circles, ps->m_Ncircles, s);
            else AppendShape(ps->m_rects, ps->m_Nrects, s);
        } else if (cieq(k, "Text")) {
            std::string units;
            const char* after;
            if (!QuotedText(v, units, &after)) continue;
            // Searched from behind the units' closing quote, so a semicolon in the units does no
            // harm, and the first one found ends the numbers and starts the text.
            const char* semi = std::strchr(after, ';');
            if (!semi) continue;
            unsigned n = 0;
            sAnnoText t;
            if (std::sscanf(after, "%u (%lg,%lg)", &n, &t.pos.x, &t.pos.y) < 3) return fail();
            if (!std::isfinite(t.pos.x) || !std::isfinite(t.pos.y)) continue;
            t.color = uint8_t(std::min<unsigned>(n & 0xFF, unsigned(kWaveColors - 1)));
            // A number below 256 carries no justification, so 16 is used: 3 means colour 3 with
            // justification 16.
            t.justify = int32_t(n / 256) ? int32_t(n / 256) : 16;
            SetUnitText(t.units, units.c_str());
            std::string text;
            UnescapeText(semi + 1, text, false);
            // Always allocated, even for an empty text. The array entry made from t takes over
            // this pointer.
            t.text = copy(text.c_str());
            ps->m_texts = static_cast<sAnnoText*>(trealloc(ps->m_texts, sizeof(sAnnoText) * size_t(ps->m_Ntexts + 1)));
            ps->m_texts[ps->m_Ntexts++] = t;
        } else {
            // Plain integer settings with their permitted ranges. A number outside is clamped, so
            // "Representation: 7" gives 2; an empty value changes nothing and a non-number is an
            // error. "Nyquist" is a second key for the representation, and keys not listed are
            // ignored.
            static const struct {
                const char* key;
                int32_t PaneState::*field;
                int lo, hi;
            } ints[] = {{"LargePixels", &PaneState::m_LargePixels, 0, 1},
                        {"GridStyle", &PaneState::m_GridStyle, 0, 1},
                        {"PltMag", &PaneState::m_PltMag, 0, 1},
                        {"PltDel", &PaneState::m_PltDel, 0, 1},
                        {"PltReal", &PaneState::m_PltReal, 0, 1},
                        {"PltImag", &PaneState::m_PltImag, 0, 1},
                        {"NeyeDiagPeriods", &PaneState::m_NeyeDiagPeriods, 0, kMaxEyePeriodsRead},
                        {"EyeDiagram", &PaneState::m_EyeDiagram, 0, 1},
                        {"Representation", &PaneState::m_Representation, 0, 2},
                        {"Nyquist", &PaneState::m_Representation, 0, 2}};
            for (const auto& e : ints) {
                if (!cieq(k, e.key)) continue;
                int x = 0;
                const int r = OneInt(v, &x);
                if (r < 0) return fail();
                if (r > 0) ps->*e.field = ClampInt(x, e.lo, e.hi);
                break;
            }
        }
    }
    // The file ended before the closing brace. Once the pane count is known, what was read so far
    // is accepted.
    if (haveCount) {
        m_activePane = std::clamp(m_activePane, 0, m_Npanes - 1);
        return nullptr;
    }
    Empty();
    return otherSections ? NotAvailible(plotName) : SyntaxError;
}

// ---- The view's files ------------------------------------------------------------------------

std::string DefaultPlotSettingsPath(const std::string& dataPath, bool* ownFile) {
    const size_t n = dataPath.size();
    // The length test comes first because n is unsigned and n - 4 would wrap for shorter paths.
    // "run.raw" gives "run.plt" and sets ownFile; "run.csv" gives "run.csv.plt" and clears it.
    const bool raw = n >= 4 && cieq(dataPath.c_str() + n - 4, ".raw");
    if (ownFile) *ownFile = raw;
    return raw ? dataPath.substr(0, n - 4) + ".plt" : dataPath + ".plt";
}

namespace {

// Compares device and inode, so links and different spellings of one path count as the same file.
// If either file does not exist the answer is false, as for a settings file saved for the first
// time.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

std::string SavePlotSetting(RawView* view, const std::string& path) {
    CRawSimDataSet* data = view->m_data;
    if (!data) return "There is no waveform data whose plot settings could be saved.";
    // The plain comparison also works when the data file is no longer on disk, where SameFile
    // would say no.
    if (path == view->m_dataPath || SameFile(path, view->m_dataPath) || SameFile(path, data->m_path))
        return "\"" + path + "\" is the waveform data file; plot settings are never written over it.";
    // Has to run before the PaneState snapshots below are taken, as they are what gets written.
    for (auto& p : view->m_Pane) NoteFixedAxis(p.get(), data);
    // The old contents are read before the final write replaces them, since the other plots'
    // sections are copied from here.
    std::string old, error;
    if (ReadDocumentFile(path, false, &old, &error) != ReadStatus::kOk) old.clear();
    const char* plotName = data->m_plotName ? data->m_plotName : "";
    std::string out;
    Append(out, "[%s]\n{\n   Npanes: %d\n", plotName, view->m_Npanes);
    // Left out for pane 0, which is where ReadViewState starts.
    if (view->m_activePane) Append(out, "   Active Pane: %d\n", view->m_activePane);
    for (int i = 0; i < view->m_Npanes; i++) {
        PaneState(view->Pane(i)).WritePaneState(out);
        out += i + 1 < view->m_Npanes ? ",\n" : "\n";
    }
    out += "}\n";
    if (!old.empty()) DumpOldPlotSettings(out, old.c_str(), plotName);
    return WriteDocumentFile(path, out);
}

std::string LoadPlotSetting(RawView* view, const std::string& path) {
    CRawSimDataSet* data = view->m_data;
    if (!data) return "There is no waveform data to apply plot settings to.";
    bool notRegular = false;
    FILE* f = efopenRegular(path.c_str(), "rb", &notRegular);
    if (!f) return "Could not open \"" + path + "\".";
    // Parsing fills this local state, so the view stays as it was when the file turns out to be
    // unusable.
    RawViewState state;
    const char* err = state.ReadViewState(f, data->m_plotName ? data->m_plotName : "");
    std::fclose(f);
    if (err) return err;
    view->AdoptState(&state, true);
    // Comes after the state is adopted, because only then does the view hold the traces the file
    // asks for.
    view->ReadMissingTraces();
    return "";
}
