/*
 * Turns the text header of a raw data file into a RawHeader and parses the variable lines and
 * names that belong to it. ReadRawHeader takes lines from ReadRawLine, splits each at its first
 * colon and lets FindLabel choose the field to fill. A bad count is noted in the header and does
 * not stop the reading, so callers have to look at badCount themselves. After "Variables:" the
 * stream stands where ReadRawLine and ParseRawVarLine can carry on.
 */
#include "spice/shared/output/rawheader.h"

#include <charconv>
#include <cstring>
#include <strings.h>

const char* ICCAPversion = nullptr;

namespace {

constexpr size_t kLineKeep = kRawLineBuf - 2;

enum class Label {
    Unknown, Title, Date, Plotname, Output, OutputRef, Flags, NVars, NPoints, Offset, Command,
    Baudrate, EyeDelay, Backannotation, Variables
};

// The whole label has to match, case aside, so "Output" cannot catch "Output Reference" and the
// table order is free. A blank left before the colon makes the label Unknown.
Label FindLabel(const char* label) {
    static const struct { const char* text; Label label; } kLabels[] = {
        {"Title", Label::Title},           {"Date", Label::Date},
        {"Plotname", Label::Plotname},     {"Output", Label::Output},
        {"Output Reference", Label::OutputRef}, {"Flags", Label::Flags},
        {"No. Variables", Label::NVars},   {"No. Points", Label::NPoints},
        {"Offset", Label::Offset},         {"Command", Label::Command},
        {"Baudrate", Label::Baudrate},     {"Eye Diagram delay", Label::EyeDelay},
        {"Backannotation", Label::Backannotation}, {"Variables", Label::Variables},
    };
    for (const auto& l : kLabels)
        if (strcasecmp(label, l.text) == 0) return l.label;
    return Label::Unknown;
}

uint32_t FlagWord(const char* word) {
    static const struct { const char* text; uint32_t bit; } kWords[] = {
        {"real", RAW_REAL},         {"complex", RAW_COMPLEX},   {"forward", RAW_FORWARD},
        {"reverse", RAW_REVERSE},   {"stepped", RAW_STEPPED},   {"linear", RAW_LINEAR},
        {"log", RAW_LOG},           {"double", RAW_DOUBLE},     {"fastaccess", RAW_FASTACCESS},
        {"nocompression", RAW_NOCOMPRESSION},
    };
    for (const auto& w : kWords)
        if (strcasecmp(word, w.text) == 0) return w.bit;
    return 0;
}

// The number must fill the value up to trailing white space: "12 " passes, while "12a", "1.5",
// "-1" and a number beyond 64 bits fail.
bool ParseCount(const char* value, uint64_t* out) {
    const char* s = RawSkipWhite(value);
    const char* end = s + std::strlen(s);
    const char* p = RawParseUnsigned(s, end, out);
    return p && *RawSkipWhite(p) == 0;
}

// Looser than ParseCount: text after the number is ignored, so "1e-9s" gives 1e-9. An unreadable
// value leaves *out as it was.
void ParseNumber(const char* value, std::optional<double>* out) {
    const char* s = RawSkipWhite(value);
    double d = 0.0;
    if (RawParseDouble(s, s + std::strlen(s), &d)) *out = d;
}

}  // namespace

bool RawIsWhite(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const char* RawSkipWhite(const char* s) {
    while (*s && RawIsWhite(*s)) s++;
    return s;
}

const char* RawParseDouble(const char* s, const char* end, double* out) {
    // from_chars takes no leading '+', so it is stepped over here.
    if (s < end && *s == '+') s++;
    auto r = std::from_chars(s, end, *out, std::chars_format::general);
    if (r.ec != std::errc()) return nullptr;
    return r.ptr;
}

const char* RawParseUnsigned(const char* s, const char* end, uint64_t* out) {
    if (s < end && *s == '+') s++;
    auto r = std::from_chars(s, end, *out, 10);
    if (r.ec != std::errc()) return nullptr;
    return r.ptr;
}

bool ReadRawLine(FILE* f, char* buf, bool* unterminated) {
    for (;;) {
        size_t n = 0;
        int c;
        // Characters past kLineKeep are still read, so the next call starts on a new line. With
        // CRLF the CR ends the line and the next call skips the LF as an empty line.
        while ((c = getc_unlocked(f)) != EOF && c != '\n' && c != '\r' && c != '\0')
            if (n < kLineKeep) buf[n++] = char(c);
        buf[n] = 0;
        bool blank = true;
        for (size_t i = 0; i < n && blank; i++)
            if (!RawIsWhite(buf[i])) blank = false;
        if (!blank) {
            if (unterminated) *unterminated = c == EOF;
            return true;
        }
        if (c == EOF || (n == 0 && c == '\0')) return false;
    }
}

uint32_t RawParseFlags(const char* value) {
    uint32_t flags = 0;
    std::string word;
    // The terminator passes through the loop as a separator too, or the last word would be lost.
    // "real,forward double" gives 0x1 | 0x4 | 0x1000 = 0x1005.
    for (const char* p = value;; p++) {
        if (*p == 0 || *p == ' ' || *p == '\t' || *p == ',') {
            if (!word.empty()) flags |= FlagWord(word.c_str());
            word.clear();
            if (*p == 0) break;
        } else {
            word += *p;
        }
    }
    return flags;
}

void ReadRawHeader(FILE* f, RawHeader& h) {
    char line[kRawLineBuf];
    while (ReadRawLine(f, line)) {
        char* colon = std::strchr(line, ':');
        if (!colon) return;
        *colon = 0;
        const char* label = line;
        while (*label == ' ' || *label == '\t') label++;
        const char* value = colon + 1;
        while (*value == ' ' || *value == '\t') value++;
        switch (FindLabel(label)) {
        case Label::Title: h.title = value; break;
        case Label::Date: h.date = value; break;
        case Label::Plotname: h.plotName = value; break;
        case Label::Output: h.output = value; break;
        case Label::OutputRef: h.outputRef = value; break;
        case Label::Flags:
            h.sawFlags = true;
            // Replaces the RAW_REAL default: "complex" alone gives 0x2, not 0x3.
            h.flags = RawParseFlags(value);
            break;
        case Label::NVars:
            h.sawVarCount = true;
            if (!ParseCount(value, &h.nVars) || h.nVars > UINT32_MAX) h.badCount = true;
            break;
        case Label::NPoints:
            h.sawPoints = true;
            if (!ParseCount(value, &h.nPoints)) h.badCount = true;
            break;
        case Label::Offset: ParseNumber(value, &h.offset); break;
        case Label::Command:
            // strstr finds an empty pattern in any text, hence the test for one. The result is
            // kept apart from h.flags, so a later "Flags:" line cannot erase it.
            if (ICCAPversion && *ICCAPversion && std::strstr(value, ICCAPversion))
                h.dialectDouble = true;
            break;
        case Label::Baudrate: ParseNumber(value, &h.baudRate); break;
        case Label::EyeDelay: ParseNumber(value, &h.eyeDelay); break;
        case Label::Backannotation: h.backAnno.emplace_back(value); break;
        case Label::Variables: h.sawVariables = true; return;
        case Label::Unknown: break;
        }
    }
}

bool ParseRawVarLine(const char* line, RawVarLine* out) {
    std::string fields[3];
    const char* p = RawSkipWhite(line);
    for (int k = 0; k < 3; k++) {
        if (!*p) return false;
        const char* start = p;
        while (*p && !RawIsWhite(*p)) p++;
        fields[k].assign(start, p);
        p = RawSkipWhite(p);
    }
    const char* s = fields[0].c_str();
    const char* end = s + fields[0].size();
    const char* q = RawParseUnsigned(s, end, &out->index);
    // "3x" parses as 3 but stops short of the field's end and is refused; out->index has been
    // written by then, name and type have not.
    if (!q || q != end) return false;
    out->name = std::move(fields[1]);
    out->type = std::move(fields[2]);
    return true;
}

std::string RawDisplayName(const char* name) {
    std::string s = name;
    if (strncasecmp(s.c_str(), "vampmeter_", 10) == 0) s.erase(0, 10);
    // The last '#' counts: "vampmeter_x1#branch" becomes "I(x1)" and "q1#internal2" becomes
    // "Int2(q1)". The suffixes match in lower case only; a name with another suffix loses just the
    // prefix.
    size_t hash = s.rfind('#');
    if (hash == std::string::npos) return s;
    std::string base = s.substr(0, hash);
    std::string tail = s.substr(hash);
    if (tail == "#branch") return "I(" + base + ")";
    if (tail.compare(0, 9, "#internal") == 0) return "Int" + tail.substr(9) + "(" + base + ")";
    return s;
}
