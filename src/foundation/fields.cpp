// Field readers, trimming and padding, paths, file tests and small comparisons.
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "foundation/dstring.h"
#include "foundation/miscutil.h"

namespace {

inline bool IsWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Skips characters for which skip() holds, then collects until stop() holds.
template <typename Skip, typename Stop>
const char* ReadField(DString& out, const char** cursor, Skip skip, Stop stop) {
    // The shared loop of the field readers. The cursor is left on the character that stopped the
    // field, not after it. The text must not lie in out, which is emptied before the field is
    // collected.
    if (!cursor || !*cursor) return "";
    const char* s = *cursor;
    while (*s && skip(*s)) ++s;
    out.Set("");
    for (; *s && !stop(*s); ++s) out.Cat(*s);
    *cursor = s;
    return out.str();
}

}  // namespace

bool IsAsinineChar(int c) { return c == '(' || c == ')' || c == ',' || c == '<' || c == '>'; }

// Each reader has a buffer of its own per thread, so a result lasts until the same reader is
// called again. An empty field means the end of the text, or a null cursor.
const char* GetField(const char** cursor) {
    static thread_local DString field;
    return ReadField(field, cursor, IsWhite, IsWhite);
}
const char* GetField(char** cursor) { return GetField(const_cast<const char**>(cursor)); }

// The same set is skipped and stopped at, so "V(n1,n2)" yields "V", "n1", "n2" and then "".
const char* GetNodeField(const char** cursor) {
    static thread_local DString field;
    auto sep = [](char c) { return IsWhite(c) || IsAsinineChar(c); };
    return ReadField(field, cursor, sep, sep);
}
const char* GetNodeField(char** cursor) { return GetNodeField(const_cast<const char**>(cursor)); }

// A semicolon stops a field but is not skipped. Once the cursor stands on ';' further calls return
// "" without moving, until the caller steps over it.
const char* GetFieldSemicolon(const char** cursor) {
    static thread_local DString field;
    return ReadField(field, cursor, IsWhite, [](char c) { return IsWhite(c) || c == ';'; });
}
const char* GetFieldSemicolon(char** cursor) {
    return GetFieldSemicolon(const_cast<const char**>(cursor));
}

// Treats '=' like a blank, so "w=1u" and "w = 1u" both yield "w" and then "1u".
const char* GetFieldNoEqual(const char** cursor) {
    static thread_local DString field;
    auto sep = [](char c) { return IsWhite(c) || c == '='; };
    return ReadField(field, cursor, sep, sep);
}
const char* GetFieldNoEqual(char** cursor) {
    return GetFieldNoEqual(const_cast<const char**>(cursor));
}

// ---- Trimming and padding ---------------------------------------------------------------------

void trimTrailingSpace(char* text) {
    if (!text) return;
    size_t n = strlen(text);
    while (n && IsWhite(text[n - 1])) --n;
    text[n] = 0;
}

void TrimSpacesInPlace(char* text) {
    if (!text || !*text) return;
    trimTrailingSpace(text);
    char* s = text;
    while (*s && IsWhite(*s)) ++s;
    if (s != text) memmove(text, s, strlen(s) + 1);
}

// Returns a pointer into text, past its leading white space. For a heap block the caller must keep
// the original pointer to free it.
char* TrimSpace(char* text) {
    if (!text) return text;
    trimTrailingSpace(text);
    while (*text && IsWhite(*text)) ++text;
    return text;
}

namespace {

// Only the first word, without its minus sign, counts towards the width, yet the whole text is
// appended; a longer word is not cut. "12" at width 4 gets two blanks with blanksPerChar 1 and
// four with 2. The text must not be an earlier result held in out, which is emptied first.
const char* Pad(DString& out, int width, const char* text, int blanksPerChar) {
    out.Set("");
    if (!text) return out.str();
    while (*text && IsWhite(*text)) ++text;
    const char* w = text;
    bool negative = *w == '-';
    if (negative) ++w;
    int len = 0;
    while (w[len] && !IsWhite(w[len])) ++len;
    int missing = width - len;
    if (missing > 0) {
        int blanks = missing * blanksPerChar + (negative && blanksPerChar == 2 ? 1 : 0);
        for (int i = 0; i < blanks; ++i) out.Cat(' ');
    }
    out.Cat(text);
    return out.str();
}

}  // namespace

const char* PadBufferFixed(int width, const char* text) {
    static thread_local DString out;
    return Pad(out, width, text, 1);
}

const char* PadBuffer(int width, const char* text) {
    static thread_local DString out;
    return Pad(out, width, text, 2);
}

// Works in place, since the write position never passes the read position. CR LF and a lone CR
// both become LF, and blanks and tabs before a line end are dropped: "a \r\nb\t" becomes "a\nb"
// and returns 3.
int ToUNIXandCullTrailingSpace(char* buffer, int length) {
    if (!buffer || length <= 0) return 0;
    int w = 0;
    for (int r = 0; r < length; ++r) {
        char c = buffer[r];
        if (c == '\r') {
            if (r + 1 < length && buffer[r + 1] == '\n') ++r;
            c = '\n';
        }
        if (c == '\n')
            while (w && (buffer[w - 1] == ' ' || buffer[w - 1] == '\t')) --w;
        buffer[w++] = c;
    }
    while (w && (buffer[w - 1] == ' ' || buffer[w - 1] == '\t')) --w;
    // No terminator is written when the length is unchanged, because buffer[length] may lie
    // outside the buffer; callers go by the returned count.
    if (w < length) buffer[w] = 0;
    return w;
}

// ---- Paths and files --------------------------------------------------------------------------

std::string JoinPath(const char* directory, const char* name, const char* suffix) {
    // Null parts count as empty. One separator is placed between directory and name: "lib/" with
    // "/a", and "lib" with "./a", both give "lib/a".
    std::string r = directory ? directory : "";
    const char* n = name ? name : "";
    if (!r.empty() && r.back() != '/') r += '/';
    if (*n == '/') ++n;
    if (!r.empty() && n[0] == '.' && n[1] == '/') n += 2;
    r += n;
    if (suffix) r += suffix;
    return r;
}

const char* PathConcatenate(const char* directory, const char* name, const char* suffix) {
    // One buffer per thread serves all calls, so a result must be copied if it is needed after the
    // next one.
    static thread_local char buffer[1024];
    // Built apart first: the arguments may be an earlier result of this function.
    std::string r = JoinPath(directory, name, suffix);
    // An overlong path is cut; opening it then fails in the caller.
    size_t len = r.size() < sizeof buffer ? r.size() : sizeof buffer - 1;
    memcpy(buffer, r.data(), len);
    buffer[len] = 0;
    return buffer;
}

void TruncateIfPresent(char* path) {
    if (!path) return;
    char* slash = strrchr(path, '/');
    // The slash stays, so "a/b/c" becomes "a/b/"; a path without a slash is left alone.
    if (slash) slash[1] = 0;
}

bool FileExists(const char* path) {
    struct stat st;
    // stat follows symbolic links, so a link to a regular file counts and a directory does not.
    return path && *path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool NonEmptyFileExists(const char* path) {
    struct stat st;
    return path && *path && stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size != 0;
}

bool DirectoryExists(const char* path) {
    if (!path || !*path) return false;
    std::string p = path;
    // One trailing separator is dropped, but a lone "/" is kept by the size test. A bare drive
    // gets its backslash back: "C:/" becomes "C:" and then "C:\".
    if (p.size() >= 2 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
    if (p.size() == 2 && p[1] == ':') p += '\\';
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ---- Comparisons and checks -------------------------------------------------------------------

int FloatCompare(float a, float b) {
    float d = a - b;
    // A difference that is NaN fails both tests and gives 0, as happens for two equal infinities.
    return d < 0 ? -1 : d > 0 ? 1 : 0;
}

int FloatCompare(double a, double b) {
    double d = a - b;
    return d < 0 ? -1 : d > 0 ? 1 : 0;
}

bool IsSetLessThan(double a, double b) {
    // A zero on either side makes the answer false. Otherwise b must exceed a by about 2e-5 of its
    // size: 1 and 1.00001 give false, 1 and 1.0001 give true.
    if (a == 0 || b == 0) return false;
    return b * 0.99999 > a * 1.00001;
}

// Returns the first character that is not a digit, so null means that none was found, which
// includes a null or empty text. A sign is not accepted: "-5" returns a pointer to the '-'.
const char* CheckInteger(const char* text) {
    if (!text) return nullptr;
    for (const char* s = text; *s; ++s)
        if (*s < '0' || *s > '9') return s;
    return nullptr;
}
