/*
 * Turns netlist and log text, held as plain strings, into answers a window can act on: names,
 * yes-or-no tests, colour runs, offsets and finished lines. Positions are byte offsets into the
 * text passed in, so they hold only until that text changes. FindActiveLine feeds IncLibFileName,
 * and its result is what ReplaceActiveLine takes back. SyntaxHighlight cuts a range into lines and
 * has ColourNetlistLine append their runs, where order matters because later runs paint over
 * earlier ones. Nothing is remembered between calls except the TextSearch the caller keeps.
 * RunExpandedListing alone starts another program, and it blocks until that program ends.
 */
#include "documents/netlisttext.h"

#include "foundation/miscutil.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

// POSIX leaves this declaration to the program; RunExpandedListing passes it on so that the child
// inherits the environment.
extern char** environ;

namespace {

bool EndsWithNoCase(const std::string& s, const char* tail) {
    size_t n = strlen(tail);
    // The length test comes first, or the pointer would land before the start of a shorter string.
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Leading characters 9 to 13 and space skipped; null when the line is blank there.
const char* SkipLeading(const char* line) {
    while (*line == ' ' || (*line >= 9 && *line <= 13)) line++;
    return *line ? line : nullptr;
}

// '.' (a second '.' skipped) or ','; then one of the words as a prefix, case ignored.
bool DotLineWith(const char* line, const char* const* words, int count) {
    const char* p = SkipLeading(line);
    if (!p) return false;
    if (*p == '.') {
        p++;
        if (*p == '.') p++;
    } else if (*p == ',') {
        p++;
    } else {
        return false;
    }
    // The words match as prefixes, so ".options" passes IsAnalysisLine through "op".
    // NetlistPlotsWaveforms compares whole words instead and does not count it.
    for (int i = 0; i < count; i++)
        if (strncasecmp(p, words[i], strlen(words[i])) == 0) return true;
    return false;
}

// The cast matters for bytes above 127: tolower is undefined for negative values other than EOF,
// and char may be signed.
char Lower(char c) { return char(tolower((unsigned char)c)); }

// First match of needle in text from from on, ASCII case ignored; npos when none.
size_t FindNoCase(const std::string& text, const std::string& needle, size_t from) {
    // A needle longer than the text must leave here, because the unsigned subtraction for last
    // would wrap to a huge offset.
    if (needle.empty() || needle.size() > text.size()) return std::string::npos;
    const char first = Lower(needle[0]);
    const size_t last = text.size() - needle.size();
    for (size_t i = from; i <= last; i++) {
        if (Lower(text[i]) != first) continue;
        size_t k = 1;
        while (k < needle.size() && Lower(text[i + k]) == Lower(needle[k])) k++;
        if (k == needle.size()) return i;
    }
    return std::string::npos;
}

std::string Trimmed(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && isspace((unsigned char)s[a])) a++;
    while (b > a && isspace((unsigned char)s[b - 1])) b--;
    return s.substr(a, b - a);
}

// Each pass searches from the start again, so matches formed by a replacement are caught too:
// three blanks shrink to two, then to one. The loop ends only if to does not contain from.
void ReplaceAllRepeatedly(std::string& s, const std::string& from, const std::string& to) {
    for (size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, from.size(), to);
}

}  // namespace

// ---- Companion files ------------------------------------------------------------------------

NetlistNames ComputeNetlistFileNames(const std::string& path) {
    NetlistNames names;
    // "amp.cir" gives "amp.raw" and "amp.log", while "amp.txt" keeps its extension, gives
    // "amp.txt.raw" and sets noRun.
    size_t dot = path.find_last_of('.');
    std::string base = path;
    if (dot != std::string::npos) {
        const char* ext = path.c_str() + dot;
        if (!strcasecmp(ext, ".cir") || !strcasecmp(ext, ".net") || !strcasecmp(ext, ".sp"))
            base = path.substr(0, dot);
        else
            names.noRun = true;
    } else {
        names.noRun = true;
    }
    names.raw = base + ".raw";
    names.log = base + ".log";
    return names;
}

void NormalizeDocumentText(std::string& text) {
    if (text.empty()) return;
    // The helper works inside the string's own buffer and returns the length that counts; the
    // resize cuts off what lies beyond it.
    int length = ToUNIXandCullTrailingSpace(text.data(), int(text.size()));
    text.resize(size_t(length));
}

// ---- Line tests -----------------------------------------------------------------------------

bool IsAnalysisLine(const char* line) {
    static const char* const kWords[] = {"tran", "ac", "dc", "noise", "tf", "op"};
    return DotLineWith(line, kWords, 6);
}

bool IsStepLine(const char* line) {
    static const char* const kWords[] = {"step"};
    return DotLineWith(line, kWords, 1);
}

bool NetlistPlotsWaveforms(const std::string& text) {
    static const char* const kPlotting[] = {"tran", "ac", "dc", "noise", "tf"};
    // A plotting card returns at once. An .op and a .step must both turn up, in either order, so
    // they are remembered until the end of the text.
    bool op = false, step = false;
    // The first line is the title, whatever it holds.
    size_t at = text.find('\n');
    at = at == std::string::npos ? text.size() : at + 1;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        size_t p = at;
        while (p < end && (text[p] == ' ' || text[p] == '\t')) p++;
        // The move to the next line comes before the continue below; otherwise a line that is no
        // card would be read forever.
        at = end + 1;
        if (p >= end || text[p] != '.') continue;
        // The word is the run of letters after the '.', so ".options" yields "options" and is not
        // taken for "op".
        size_t w = ++p;
        while (w < end && isalpha((unsigned char)text[w])) w++;
        const std::string word = text.substr(p, w - p);
        auto is = [&](const char* name) { return strcasecmp(word.c_str(), name) == 0; };
        for (const char* name : kPlotting)
            if (is(name)) return true;
        op = op || is("op");
        step = step || is("step");
    }
    return op && step;
}

bool IsBlankLine(const char* line) {
    // Stopping at the line feed lets the caller pass a pointer into a longer text; just the line
    // it points at is tested.
    for (const char* p = line; *p && *p != '\n'; p++)
        if (!(*p == ' ' || (*p >= 9 && *p <= 13))) return false;
    return true;
}

bool IsSubcktLine(const char* line) {
    while (IsBlank(*line)) line++;
    return line[0] == '.' && strncasecmp(line + 1, "subckt", 6) == 0;
}

// ---- Syntax colouring -----------------------------------------------------------------------

void ColourNetlistLine(const char* line, size_t length, size_t base, bool title, bool withText,
                       std::vector<ColourRun>& out) {
    if (length == 0) return;  // empty lines are stepped over
    if (title) {
        out.push_back({base, length, kNetComment});
        return;
    }
    if (withText) out.push_back({base, length, kNetText});
    size_t i = 0;
    while (i < length && IsBlank(line[i])) i++;
    static const char kPrefix[] = "*!Corvena: ";
    // This exact prefix, case included, gets a comment run of its own, and the rest is coloured as
    // if the line began there: "*!Corvena: .tran 1m" gives 11 comment characters, then a dot run
    // of 8.
    if (i + 11 <= length && memcmp(line + i, kPrefix, 11) == 0) {
        out.push_back({base + i, 11, kNetComment});
        i += 11;
    }
    if (i >= length) return;
    char c = line[i];
    if (c == '*' || c == '$' || c == ';') {
        out.push_back({base + i, length - i, kNetComment});
        return;
    }
    // These runs reach to the line's end; a trailing comment found by the loop below is added
    // after them and so paints over their tail.
    if (c == '.' || c == ',')
        out.push_back({base + i, length - i, kNetDot});
    else if (c == '+')
        out.push_back({base + i, length - i, kNetContinuation});
    // An in-line comment: the first ';', or a '$' with a blank on both sides.
    for (size_t k = i + 1; k < length; k++) {
        bool comment = line[k] == ';';
        // The line's end counts as a blank. In "R1 a b 1k $ load" the '$' at 10 starts a comment
        // run of 6, while the one in "a$b" starts none.
        if (line[k] == '$') {
            char left = k == 0 ? ' ' : line[k - 1];
            char right = k + 1 >= length ? ' ' : line[k + 1];
            comment = IsBlank(left) && IsBlank(right);
        }
        if (comment) {
            out.push_back({base + k, length - k, kNetComment});
            break;
        }
    }
}

std::vector<ColourRun> SyntaxHighlight(const std::string& text, size_t start, size_t end) {
    std::vector<ColourRun> runs;
    const size_t n = text.size();
    if (end > n) end = n;
    // A start beyond the text, as after a large deletion, falls back to 0. Both bounds are settled
    // before whole is worked out from them.
    if (start > n) start = 0;
    const bool whole = start == 0 && end == n;
    // One run for the whole text stands in for a text run per line, which is why the lines below
    // ask for their own only when the call covers part of the text.
    if (whole && n) runs.push_back({0, n, kNetText});
    // The line that holds start.
    size_t lineStart = start;
    while (lineStart > 0 && text[lineStart - 1] != '\n') lineStart--;
    size_t lineEnd = text.find('\n', start);
    if (lineEnd == std::string::npos) lineEnd = n;
    // With start above 0 the line that holds it gets no runs; it just tells where the next line
    // begins, and colouring starts there.
    if (start == 0) ColourNetlistLine(text.data(), lineEnd, 0, true, false, runs);
    size_t at = lineEnd < n ? lineEnd + 1 : n;
    // The test is on where a line begins, so a line that straddles end is still coloured to its
    // own line feed.
    while (at < end) {
        size_t stop = text.find('\n', at);
        if (stop == std::string::npos) stop = n;
        ColourNetlistLine(text.data() + at, stop - at, at, false, !whole, runs);
        at = stop + 1;
    }
    return runs;
}

void ColouringRangeAfterEdit(const std::string& text, size_t location, size_t length,
                             size_t* start, size_t* end) {
    const size_t n = text.size();
    size_t s = 0;
    // The search starts at a valid index even when the edit is at the end of the text, and stops
    // before offset 0, leaving the start at 0.
    for (size_t i = std::min(location, n ? n - 1 : 0); i >= 1; i--) {
        if (text[i] == '\n') {
            // An edit at offset 7 of "title\nR1 a b" meets the line feed at 5 and starts the range
            // at 4. SyntaxHighlight steps over the rest of that first line and colours from 6.
            s = i - 1;
            break;
        }
    }
    size_t after = std::min(location + length, n);
    size_t e = text.find('\n', after);
    *start = s;
    *end = e == std::string::npos ? n : e;
}

// ---- Active line ----------------------------------------------------------------------------

ActiveLine FindActiveLine(const std::string& text, size_t caret) {
    ActiveLine a;
    const size_t n = text.size();
    if (n == 0) return a;
    size_t c = std::min(caret, n - 1);
    // A caret at the end of a line stands on its line feed and belongs to the text before it. A
    // line feed that ends the text is left alone, so the caret after it gets the empty last line:
    // for "a\n" both offsets are 2.
    if (text[c] == '\n' && c + 1 < n && c > 0) c--;
    // The offset after the nearest line feed at or before c.
    size_t start = 0;
    for (size_t i = c + 1; i > 0; i--)
        if (text[i - 1] == '\n') {
            start = i;
            break;
        }
    size_t stop = text.find('\n', start);
    if (stop == std::string::npos) stop = n;
    a.start = start;
    a.end = stop;
    a.line = text.substr(start, stop - start);
    return a;
}

std::string ReplaceActiveLine(const std::string& text, const ActiveLine& where,
                              const std::string& line) {
    // Clipping keeps substr from throwing when the offsets reach past the text. The right line is
    // replaced only if where was taken from this same text.
    size_t start = std::min(where.start, text.size());
    size_t end = std::min(std::max(where.end, start), text.size());
    return text.substr(0, start) + line + text.substr(end);
}

// ---- Incremental search ---------------------------------------------------------------------

SearchOutcome IncrementalSearch(TextSearch& state, const std::string& text,
                                const std::string& needle, size_t* match) {
    const size_t n = text.size();
    if (state.location >= n) state.location = 0;
    // Clearing comes before the empty-text test, so the state is reset whether or not there is
    // text.
    if (needle.empty()) {
        state.location = 0;
        state.last.clear();
        return SearchOutcome::kCleared;
    }
    if (n == 0) return SearchOutcome::kEmptyText;
    const bool repeat = strcasecmp(needle.c_str(), state.last.c_str()) == 0;
    if (repeat) {
        // The step is one character rather than the needle's length, so overlapping matches count:
        // "aa" in "aaa" is found at 0, then at 1.
        state.location++;
        if (state.location >= n) state.location = 0;
    }
    state.last = needle;
    size_t at = FindNoCase(text, needle, state.location);
    // A changed needle searches from the last match onward and does not wrap, so typing further
    // letters can stay on the same match. After a miss, the same needle again counts as a repeat
    // and does wrap.
    if (at == std::string::npos && repeat) at = FindNoCase(text, needle, 0);
    if (at == std::string::npos) return SearchOutcome::kNotFound;
    state.location = at;
    if (match) *match = at;
    return SearchOutcome::kFound;
}

// ---- Include lines --------------------------------------------------------------------------

bool IncLibFileName(const std::string& text, size_t caret, std::string* name) {
    // Clearing first means a false return leaves an empty name rather than an old one.
    if (name) name->clear();
    if (text.empty()) return false;
    ActiveLine a = FindActiveLine(text, caret);
    const size_t n = text.size();
    size_t i = a.start;
    while (i < n && IsBlank(text[i])) i++;
    if (i >= n || text[i] != '.') return false;
    i++;
    size_t word = i;
    auto ends = [](char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' '; };
    while (i < n && !ends(text[i]) && i - word < 8) i++;
    // White space must follow a word of at most 7 characters, the length of "include"; the scan
    // above stops at 8 to tell a longer word.
    if (i >= n || !ends(text[i]) || i - word > 7) return false;
    if (strncasecmp(text.c_str() + word, "inc", 3) != 0 &&
        strncasecmp(text.c_str() + word, "lib", 3) != 0)
        return false;
    while (i < n && IsBlank(text[i])) i++;
    if (i >= n || text[i] == '\n' || i == n - 1) return false;
    size_t stop = i;
    while (stop < n && text[stop] != 0 && text[stop] != '\n' && text[stop] != '\r') stop++;
    std::string file = text.substr(i, stop - i);
    // From "'models.lib' TT" the quotes at 0 and 11 leave "models.lib". Without a closing quote
    // the rest of the line is kept as it stands.
    size_t q1 = file.find('\'');
    if (q1 != std::string::npos) {
        size_t q2 = file.find('\'', q1 + 1);
        if (q2 != std::string::npos) file = file.substr(q1 + 1, q2 - q1 - 1);
    }
    if (name) *name = file;
    return true;
}

// ---- Block symbol of a subcircuit line ------------------------------------------------------

bool BlockSymbolFromSubckt(const std::string& activeLine, const std::string& netlistPath,
                           const std::string& cmpDir, const std::string& subDir,
                           std::string* symbol, std::string* name, std::string* error) {
    std::string line = Trimmed(activeLine);
    // On either failure *error is the only output written; *name and *symbol keep what they held.
    if (line.size() < 7 || strncasecmp(line.c_str(), ".subckt", 7) != 0) {
        *error = "Please place the cursor on a .SUBCKT\nline and then exeucte this commmand.";
        return false;
    }
    size_t semi = line.find(';');
    if (semi != std::string::npos) line.resize(semi);
    line = line.size() > 8 ? line.substr(8) : "";
    line.erase(0, line.find_first_not_of(" \t"));
    if (line.find_first_not_of(" \t") == std::string::npos) line.clear();

    // Parameters: from the name in front of the first '=' on.
    std::string params;
    size_t eq = line.find('=');
    if (eq != std::string::npos && eq > 0) {
        // Stepping back over blanks and then over a word finds the first parameter's name, also in
        // "gain = 10". For "amp in out gain=10 bw=1Meg" k goes from 15 to 11, leaving "amp in out"
        // as the line.
        size_t k = eq;
        while (k > 0 && (line[k - 1] == ' ' || line[k - 1] == '=' || isspace((unsigned char)line[k - 1]))) k--;
        while (k > 0 && !isspace((unsigned char)line[k - 1])) k--;
        params = line.substr(k);
        line.resize(k);
        while (!line.empty() && isspace((unsigned char)line.back())) line.pop_back();
    }
    // The keyword can be looked for at the end of the line because the parameters that followed it
    // are already cut off.
    for (;;) {
        if (line.size() >= 7 && strncasecmp(line.c_str() + line.size() - 7, "PARAMS:", 7) == 0) {
            line.resize(line.size() - 7);
            while (!line.empty() && isspace((unsigned char)line.back())) line.pop_back();
        } else {
            break;
        }
    }
    // Parentheses become blanks so that "amp(in out)" splits into a name and two ports.
    for (char& c : line)
        if (c == '(' || c == ')') c = ' ';
    line = Trimmed(line);

    std::vector<std::string> fields;
    // The cursor walks through the buffer of line, so line must not change until the loop ends.
    const char* cursor = line.c_str();
    for (;;) {
        const char* f = GetField(&cursor);
        if (!*f) break;
        fields.push_back(f);
    }
    if (fields.size() < 2) {
        *error = "This .SUBCKT statement seems to have a syntax error: no ports found";
        return false;
    }
    *name = fields[0];
    std::vector<std::string> ports(fields.begin() + 1, fields.end());
    const int N = int(ports.size());
    // The first half of the ports goes left and an odd one goes right: 5 ports give 2 and 3. A
    // single port goes left, as halving would leave that side empty.
    const int L = N == 1 ? 1 : N / 2;
    const int R = N - L;
    const int M = std::max(L, R);
    int a = 0, b = 0;
    for (int i = 0; i < L; i++) a = std::max(a, int(ports[i].size()));
    for (int j = 0; j < R; j++) b = std::max(b, int(ports[L + j].size()));
    // The width grows with the longest name on each side. Names of 2 and 3 characters give 112,
    // and dividing before multiplying keeps the edges on multiples of 16: -48 and 64.
    const int W = 16 * (a + b) + 32;
    const int x1 = -16 * (W / 32);
    const int x2 = x1 + W;
    const int cx = x1 + W / 2;

    std::string model = netlistPath;
    auto under = [&](const std::string& dir) {
        // The slash keeps a folder that merely begins with the same letters from matching. An
        // empty dir matches nothing.
        std::string prefix = dir + "/";
        return !dir.empty() && model.size() > prefix.size() &&
               strncasecmp(model.c_str(), prefix.c_str(), prefix.size()) == 0;
    };
    if (under(cmpDir) || under(subDir)) model = model.substr(model.find_last_of('/') + 1);

    for (char& c : params)
        if (c == '\t') c = ' ';
    params = Trimmed(params);
    // Blanks around '=' go first, since that can bring two '=' together for the third call: "a = =
    // 1" becomes "a==1", then "a=1".
    ReplaceAllRepeatedly(params, " =", "=");
    ReplaceAllRepeatedly(params, "= ", "=");
    ReplaceAllRepeatedly(params, "==", "=");
    ReplaceAllRepeatedly(params, "  ", " ");

    // Just numbers are formatted through this buffer; names and parameters are appended to the
    // string, so their length is not limited by it.
    char buf[512];
    std::string s;
    snprintf(buf, sizeof buf,
             "Version 4\nSymbolType BLOCK\nRECTANGLE Normal %d %d %d %d\nWINDOW 0 %d %d Bottom 2\n"
             "SYMATTR Prefix X\n",
             x1, -16 * M - 8, x2, 16 * M + 8, cx, -16 * M - 8);
    s += buf;
    s += "SYMATTR Value " + *name + "\nSYMATTR ModelFile " + model + "\n";
    if (!params.empty()) s += "SYMATTR SpiceLine " + params + "\n";
    snprintf(buf, sizeof buf, "WINDOW 3 %d %d Top 2\n", cx, 16 * M + 8);
    s += buf;
    if (!params.empty()) {
        snprintf(buf, sizeof buf, "WINDOW 39 %d %d Top 2\n", cx, 16 * M + 32);
        s += buf;
    }
    // The side with fewer pins is centred against the other. With 2 left and 3 right, the left
    // pins sit at -16 and 16, the right ones at -32, 0 and 32.
    int y = 16 - 16 * M + 16 * (R > L ? R - L : 0);
    for (int i = 0; i < L; i++, y += 32) {
        snprintf(buf, sizeof buf, "PIN %d %d LEFT 8\n", x1, y);
        s += buf;
        s += "PINATTR PinName " + ports[i] + "\n";
        snprintf(buf, sizeof buf, "PINATTR SpiceOrder %d\n", i + 1);
        s += buf;
    }
    y = 16 - 16 * M + 16 * (L > R ? L - R : 0);
    for (int j = 0; j < R; j++, y += 32) {
        snprintf(buf, sizeof buf, "PIN %d %d RIGHT 8\n", x2, y);
        s += buf;
        s += "PINATTR PinName " + ports[L + j] + "\n";
        // The order continues from the left side, so pins keep the port order of the line: with 5
        // ports the left has 1 and 2, the right 3 to 5.
        snprintf(buf, sizeof buf, "PINATTR SpiceOrder %d\n", L + j + 1);
        s += buf;
    }
    // This must follow the writing of the Value attribute, which keeps the name as spelled; the
    // slashes are replaced just for the caller's file name.
    for (char& c : *name)
        if (c == '/' || c == '\\') c = '_';
    *symbol = s;
    return true;
}

// ---- Expanded listing -----------------------------------------------------------------------

std::string ExpandedListingPath(const std::string& path) {
    std::string base = path;
    if (base.size() >= 5)
        for (const char* ext : {".net", ".cir", ".spi", ".txt"})
            if (EndsWithNoCase(base, ext)) {
                // One extension at most is removed: "a.cir.net" becomes "a.cir.sp".
                base.resize(base.size() - strlen(ext));
                break;
            }
    return base + ".sp";
}

bool RunExpandedListing(const std::string& exe, const std::string& netlist,
                        const std::string& output) {
    std::vector<std::string> args = {exe, "-b", netlist, "-ParseOnly", output};
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which must stay unchanged until the spawn has
    // returned.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    // posix_spawn takes exe as a path and does not search PATH. It reports failure through its
    // return value.
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    // A signal can interrupt the wait while the child still runs, so EINTR means wait again.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    // The exit code has meaning only after a normal exit; a child ended by a signal counts as
    // failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ---- Status line ----------------------------------------------------------------------------

std::string RunStatusText(const char* status, int steps, unsigned long long currentStep,
                          bool escapable) {
    std::string s;
    if (steps) {
        char buf[64];
        // currentStep counts from 0, so step 0 of 5 reads "[Run: 1/5] ".
        snprintf(buf, sizeof buf, "[Run: %llu/%d] ", currentStep + 1, steps);
        s = buf;
    }
    s += status ? status : "";
    if (escapable) s += "  (Press ESC to quit)";
    return s;
}

std::string ShortenToFit(const std::string& text, double width,
                         const std::function<double(const std::string&)>& measure) {
    // Text is left alone only if the dots would fit beside it. At one unit per character and width
    // 10, 7 characters stay, while 8 become 7 and the dots.
    if (measure(text) <= width - measure("...")) return text;
    // The deleted character is the one before the dots. Deletion stops with 6 characters left, so
    // in a very narrow field the result can still be too wide.
    std::string s = text + "...";
    while (s.size() >= 7 + 3 && measure(s) > width) s.erase(s.size() - 4, 1);
    return s;
}
