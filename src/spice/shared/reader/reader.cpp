// The netlist reader: physical lines, includes and libraries, and the conditioning of the
// deck (continuations, comments, quotes, inline comments, .model parameter names).
#include "spice/shared/reader/reader.h"

#include <array>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/dstring.h"
#include "foundation/miscutil.h"
#include "foundation/missinglink.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/run/message.h"
#include "spice/shared/run/runflags.h"

char* TheNetlistDir = nullptr;
char* TheSpiceDir = nullptr;
char* TheLibDir = nullptr;
bool AcceptEmptyLine = false;
int DeckReadState = 0;
size_t ReadlineMaxLength = size_t(1) << 26;  // 64 MiB

namespace {

// The file being read, for messages of readline.
const char* CurrentFile = nullptr;

// readline's scratch buffer: 64 bytes at first, doubled on demand.
char* LineBuf = nullptr;
size_t LineCap = 0;

// Files being read, outermost first, with the entry each was opened for: a file that is
// already open for the same entry would include itself without end.
struct OpenFile {
    std::string path;
    std::string entry;
};
std::vector<OpenFile> IncludeChain;

// ASCII only: bytes from 128 are never folded, whatever the locale.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool startsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix)
        if (asciiLower(*text) != asciiLower(*prefix)) return false;
    return true;
}

bool equalsNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (asciiLower(*a) != asciiLower(*b)) return false;
    return *a == *b;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

char* dupText(const char* text) {
    size_t n = std::strlen(text);
    // Every byte is written: no zero-filled block needed.
    char* p = (char*)std::malloc(n + 1);
    if (!p) p = (char*)tmalloc(n + 1);  // reports the failure
    std::memcpy(p, text, n + 1);
    return p;
}

char* dupText(const std::string& text) {
    char* p = (char*)tmalloc(text.size() + 1);
    std::memcpy(p, text.c_str(), text.size() + 1);
    return p;
}

std::string formatText(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0) std::vsnprintf(out.data(), out.size() + 1, format, args);
    return out;
}

std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string out = formatText(format, args);
    va_end(args);
    return out;
}

sCard* newCard(uint32_t linenum, bool library, char* text) {
    // Every field is set below: no zero-filled block needed.
    sCard* card = (sCard*)std::malloc(sizeof(sCard));
    if (!card) card = (sCard*)tmalloc(sizeof(sCard));  // reports the failure
    card->linenum = linenum;
    card->fromLib = library ? 1 : 0;
    card->line = text;
    card->error = nullptr;
    card->nextcard = nullptr;
    return card;
}

// A malformed line: raised as the run's fatal error. When no run is armed SpiceError returns
// and the reading still stops, handing the same text back to the caller.
struct ReadFailure {
    std::string message;
};

[[noreturn]] void fail(const std::string& message) {
    SpiceError("%s", message.c_str());
    throw ReadFailure{message};
}

// ".end" in any case followed by the end, a blank or a tab.
bool isDotEnd(const char* text) {
    return startsWithNoCase(text, ".end") && (text[4] == '\0' || isBlank(text[4]));
}

void trimTrailing(char* text) {
    size_t n = std::strlen(text);
    while (n > 0 && isSpace(text[n - 1])) text[--n] = '\0';
}

const char* skipBlanks(const char* p) {
    while (isBlank(*p)) ++p;
    return p;
}

// The first word of a dot line (the keyword), then the blanks after it.
const char* afterKeyword(const char* text) {
    const char* p = text;
    while (*p && !isBlank(*p)) ++p;
    return skipBlanks(p);
}

void makeComment(sCard* card) {
    if (card->line[0]) card->line[0] = '*';
}

void growLine(size_t need) {
    if (need <= LineCap) return;
    size_t cap = LineCap ? LineCap : 64;
    while (cap < need) cap *= 2;
    LineBuf = (char*)trealloc(LineBuf, cap);
    LineCap = cap;
}

// Directory of the file actually opened, with a trailing separator (or empty).
std::string directoryOf(const std::string& path) {
    size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos) return std::string();
    return path.substr(0, cut + 1);
}

std::string canonicalPath(const char* path) {
    char buf[4096];
    if (path && realpath(path, buf)) return buf;
    return path ? path : "";
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Physical lines

namespace {

// A stream read in blocks: the physical lines are cut from the block, not read byte by byte
// through the stream. Each file being read has its own, so that an included file read in
// the middle of its includer does not disturb what the includer has read ahead.
constexpr size_t kReadBlock = size_t(1) << 16;

struct LineSource {
    FILE* stream = nullptr;
    char* block = nullptr;
    size_t pos = 0;
    size_t end = 0;
    bool atEnd = false;  // the stream has nothing more (end of file or an error)

    explicit LineSource(FILE* s) : stream(s) {}
    ~LineSource() { std::free(block); }
    LineSource(const LineSource&) = delete;
    LineSource& operator=(const LineSource&) = delete;

    // More bytes into the block; false at the end of the stream. A read error stops the
    // reading like the end does, and is reported by the caller.
    bool refill() {
        if (atEnd) return false;
        if (!block) block = (char*)tmalloc(kReadBlock);
        pos = 0;
        end = std::fread(block, 1, kReadBlock, stream);
        if (end == 0) atEnd = true;
        return end > 0;
    }
};

// The sources of the files being read, innermost last.
std::vector<LineSource*> ActiveSources;

// A source for the stream for as long as the file is read.
class SourceScope {
public:
    explicit SourceScope(FILE* stream) : source_(stream) { ActiveSources.push_back(&source_); }
    ~SourceScope() {
        for (size_t i = ActiveSources.size(); i-- > 0;)
            if (ActiveSources[i] == &source_) {
                ActiveSources.erase(ActiveSources.begin() + ptrdiff_t(i));
                break;
            }
    }
    SourceScope(const SourceScope&) = delete;
    SourceScope& operator=(const SourceScope&) = delete;

private:
    LineSource source_;
};

// What a byte of a physical line asks of the reader.
enum ByteKind : unsigned char {
    kPlainByte,    // kept as it is
    kDroppedByte,  // carriage return, NUL
    kBlankByte,    // blank or tab: one blank for a run of them
    kControlByte,  // kept, made a blank after the line is cut
    kDollarByte,   // kept, may start an inline comment
    kSemicolonByte,
};

constexpr auto kByteKinds = [] {
    std::array<unsigned char, 256> kinds{};
    for (int c = 1; c <= 26; ++c) kinds[size_t(c)] = kControlByte;
    kinds['\r'] = kinds['\0'] = kDroppedByte;
    kinds[' '] = kinds['\t'] = kBlankByte;
    kinds['$'] = kDollarByte;
    kinds[';'] = kSemicolonByte;
    return kinds;
}();

// Which of the kept bytes a line holds, as bits (1 << kind).
constexpr unsigned kSeenControl = 1u << kControlByte;
constexpr unsigned kSeenDollar = 1u << kDollarByte;
constexpr unsigned kSeenSemicolon = 1u << kSemicolonByte;

// Reads one physical line into LineBuf: carriage returns and NUL bytes dropped, tabs made
// blanks, runs of blanks folded. Every byte but the line feed counts toward the length
// limit, dropped ones too. False when the stream had no byte left at all; *seen tells
// which bytes that need a later look the line holds.
bool readPhysicalLine(LineSource& src, unsigned* seen) {
    size_t n = 0;
    size_t bytes = 0;
    bool gotAny = false;
    bool lastBlank = false;  // the last byte kept is a blank
    unsigned found = 0;
    for (;;) {
        if (src.pos == src.end && !src.refill()) break;
        gotAny = true;
        const char* from = src.block + src.pos;
        const size_t avail = src.end - src.pos;
        const char* nl = static_cast<const char*>(std::memchr(from, '\n', avail));
        const size_t take = nl ? size_t(nl - from) : avail;
        if (take > ReadlineMaxLength - bytes) {
            // The rest of such a line is never looked at: it may not end at all.
            fail(formatText("Line longer than %zu bytes in \"%s\"", ReadlineMaxLength,
                            CurrentFile ? CurrentFile : ""));
        }
        bytes += take;
        growLine(n + take + 2);
        char* out = LineBuf;
        for (size_t i = 0; i < take; ++i) {
            const char c = from[i];
            const unsigned kind = kByteKinds[(unsigned char)c];
            if (kind == kPlainByte) {
                out[n++] = c;
                lastBlank = false;
            } else if (kind == kBlankByte) {
                if (!lastBlank) out[n++] = ' ';
                lastBlank = true;
            } else if (kind != kDroppedByte) {
                out[n++] = c;
                lastBlank = false;
                found |= 1u << kind;
            }
        }
        src.pos += take;
        if (nl) {
            ++src.pos;
            break;
        }
    }
    if (ferror(src.stream))
        fail(formatText("Trouble reading \"%s\"", CurrentFile ? CurrentFile : ""));
    LineBuf[n] = '\0';
    *seen = found;
    return gotAny;
}

// The source reading the stream: the innermost file's, or one made for a stream read
// through readline alone (kept until readline is handed a null stream).
LineSource* LooseSource = nullptr;

LineSource& SourceOf(FILE* stream) {
    for (size_t i = ActiveSources.size(); i-- > 0;)
        if (ActiveSources[i]->stream == stream) return *ActiveSources[i];
    if (!LooseSource || LooseSource->stream != stream) {
        delete LooseSource;
        LooseSource = new LineSource(stream);
    }
    return *LooseSource;
}

}  // namespace

char* readline(FILE* stream) {
    if (!stream) {
        std::free(LineBuf);
        LineBuf = nullptr;
        LineCap = 0;
        delete LooseSource;
        LooseSource = nullptr;
        return nullptr;
    }
    LineSource& src = SourceOf(stream);
    growLine(64);
    for (;;) {
        unsigned seen = 0;
        if (!readPhysicalLine(src, &seen)) return nullptr;

        // The passes below change nothing on a line without the bytes they look for.
        char* p = LineBuf;
        while (*p == ' ') ++p;
        if (*p == '#' || *p == '$') *p = '*';
        else if (*p == ',') *p = '.';
        if (p[0] == '.' && p[1] == '.') ++p;
        if (seen & kSeenSemicolon)
            if (char* semi = std::strchr(p, ';')) *semi = '\0';
        if (seen & kSeenControl)
            for (char* q = p; *q; ++q) {
                unsigned char u = (unsigned char)*q;
                if (u >= 1 && u <= 26) *q = ' ';
            }
        for (char* q = (seen & kSeenDollar) ? p : nullptr; q && *q; ++q) {
            if (*q != '$') continue;
            bool before = q == p || q[-1] == ' ' || q[-1] == ',';
            bool after = q[1] == '\0' || q[1] == ' ' || q[1] == ',' || q[1] == '\n' || q[1] == '\r';
            if (before && after) {
                *q = '\0';
                break;
            }
        }
        trimTrailing(p);
        static const char kPrefix[] = "*!Corvena: ";
        if (std::strncmp(p, kPrefix, sizeof kPrefix - 1) == 0) {
            p += sizeof kPrefix - 1;
            while (isSpace(*p)) ++p;
        }
        if (*p == '\0') {
            if (AcceptEmptyLine) {
                AcceptEmptyLine = false;
                return dupText("*");
            }
            continue;
        }
        if (equalsNoCase(p, ".end")) {
            // Room to be rewritten in place into ".ends".
            char* out = (char*)tmalloc(6);
            std::memcpy(out, p, 5);
            return out;
        }
        return dupText(p);
    }
}

bool IsUniCode(FILE* stream) {
    int a = std::fgetc(stream);
    if (a == EOF) return false;
    int b = std::fgetc(stream);
    return a == 0xFF && b == 0xFE;
}

// ---------------------------------------------------------------------------------------
// Paths

namespace netlist {

const char* basename(const char* path) {
    const char* last = nullptr;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') last = p;
    if (!last || last[1] == '\0') return path;
    return last + 1;
}

const char* dirname(const char* path) {
    static char buf[1024];
    size_t n = std::strlen(path);
    while (n > 1 && (path[n - 1] == '/' || path[n - 1] == '\\')) --n;
    size_t cut = n;
    while (cut > 0 && path[cut - 1] != '/' && path[cut - 1] != '\\') --cut;
    if (cut == 0 || cut >= sizeof buf) {
        std::strcpy(buf, ".");
        return buf;
    }
    std::memcpy(buf, path, cut);
    buf[cut] = '\0';
    return buf;
}

}  // namespace netlist

namespace {

// The first path that the last pathOpen found but refused as not a regular file.
std::string RefusedPath;

// Opens directory joined with name, when the joined path fits the 1024-byte path buffers.
FILE* openJoined(const char* directory, const char* name, std::string* opened) {
    std::string path;
    if (directory && *directory) {
        path = directory;
        if (path.back() != '/') path += '/';
        const char* n = name;
        if (n[0] == '/') ++n;
        else if (n[0] == '.' && n[1] == '/') n += 2;
        path += n;
    } else {
        path = name;
    }
    if (path.size() >= 1024) return nullptr;
    // Only a regular file is read: a folder, a device or a FIFO would read as empty, endless
    // or not at all. The first such name is kept for the message.
    bool notRegular = false;
    FILE* f = efopenRegular(path.c_str(), "rb", &notRegular);
    if (f && opened) *opened = path;
    if (notRegular && RefusedPath.empty()) RefusedPath = path;
    return f;
}

FILE* pathOpen(const char* rawName, bool library, const char* directory, std::string* opened) {
    RefusedPath.clear();
    std::string name;
    for (const char* p = rawName; *p; ++p)
        name += (*p == '\\' && p[1] != ' ') ? '/' : *p;
    if (const char* expanded = evalEnvironment(name.c_str())) name = expanded;
    const char* n = name.c_str();
    if (startsWithNoCase(n, "http:")) {
        // The download service hands back a local copy, or null (always, on this platform).
        char* local = DownLoadAndOpenHttpFile(n, 0);
        if (!local) return nullptr;
        FILE* f = efopenRegular(local, "rb", nullptr);
        if (f && opened) *opened = local;
        std::free(local);
        return f;
    }
    if (startsWithNoCase(n, "file:")) {
        n += 5;
        if ((n[0] == '/' || n[0] == '\\') && (n[1] == '/' || n[1] == '\\')) ++n;
    }
    if (n[0] == '/' || (n[0] == '~' && n[1] == '/')) return openJoined(nullptr, n, opened);
    if (n[0] == '.' && n[1] == '/') {
        if (TheNetlistDir && *TheNetlistDir)
            if (FILE* f = openJoined(TheNetlistDir, n, opened)) return f;
        return openJoined(nullptr, n, opened);
    }
    const char* dirs[] = {directory, library ? TheLibDir : nullptr, TheSpiceDir, TheNetlistDir};
    for (const char* d : dirs)
        if (d && *d)
            if (FILE* f = openJoined(d, n, opened)) return f;
    return openJoined(nullptr, n, opened);
}

}  // namespace

FILE* inp_pathopen(const char* name, bool library, const char* directory) {
    if (!name) return nullptr;
    return pathOpen(name, library, directory, nullptr);
}

// ---------------------------------------------------------------------------------------
// .model parameter names

void PriorField(DString& out, const char* start, const char* position) {
    const char* p = position;
    auto isStop = [](char c) { return std::strchr("(),'\"=", c) != nullptr; };
    while (p > start && (isSpace(p[-1]) || isStop(p[-1]))) --p;
    const char* end = p;
    while (p > start && !isSpace(p[-1]) && !isStop(p[-1])) --p;
    std::string word(p, end);
    out.Set(word.c_str());
}

char* XlateModelStatement(const char* text) {
    std::string out;
    bool changed = false;
    const char* p = text;
    DString name;
    for (;;) {
        const char* eq = std::strchr(p, '=');
        if (!eq) {
            out += p;
            break;
        }
        out.append(p, eq + 1);
        const char* r = eq + 1;
        while (isBlank(*r) || *r == '=') ++r;
        p = r;
        if (*r == '{' || *r == '.' || *r == '+' || *r == '-' || (*r >= '0' && *r <= '9') ||
            *r == '\0')
            continue;
        PriorField(name, text, eq);
        const char* word = name.str();
        if (equalsNoCase(word, "mfg") || equalsNoCase(word, "type")) continue;
        const char* v = r;
        while (*v && !isSpace(*v) && !std::strchr("(),'\"", *v)) ++v;
        out += '{';
        out.append(r, v);
        out += '}';
        p = v;
        changed = true;
    }
    return changed ? dupText(out) : nullptr;
}

// ---------------------------------------------------------------------------------------
// Conditioning

char* readingStatusBar2() {
    static const char* const kTexts[] = {
        "busy...",
        "Making logical lines...",
        "Removing Comments...",
        "Translating single quoted syntax...",
        "Finding inline comments...",
        "Finding model parameterizations...",
    };
    int state = DeckReadState;
    if (state < 0 || state > 5) state = 0;
    std::snprintf(StatusBuffer, sizeof StatusBuffer, "%s", kTexts[state]);
    return StatusBuffer;
}

namespace {

void setPhase(int phase) {
    DeckReadState = phase;
    SendMessage(TheChartWindow, kMsgStatusBar, 0, 0);
}

bool isCommentStart(char c) { return c == '\0' || c == '#' || c == '$' || c == '*' || c == ';'; }

void joinContinuations(sCard* deck) {
    sCard* target = deck;  // the title counts as the card a continuation joins
    std::string grown;     // text of target being extended, flushed when target changes
    bool growing = false;
    auto flush = [&]() {
        if (growing) {
            std::free(target->line);
            target->line = dupText(grown);
            growing = false;
        }
    };
    for (sCard* card = deck->nextcard; card;) {
        if (card->line[0] == '+') {
            if (!growing) {
                grown = target->line;
                growing = true;
            }
            grown += ' ';
            grown += card->line + 1;
            // Drop the comment cards between target and this card, then the card itself.
            sCard* next = card->nextcard;
            sCard* c = target->nextcard;
            while (c != next) {
                sCard* n = c->nextcard;
                std::free(c->line);
                std::free(c->error);
                std::free(c);
                c = n;
            }
            target->nextcard = next;
            card = next;
            continue;
        }
        if (!isCommentStart(card->line[0])) {
            flush();
            target = card;
        }
        card = card->nextcard;
    }
    flush();
}

void removeComments(sCard* deck) {
    sCard* prev = deck;
    for (sCard* card = deck->nextcard; card;) {
        sCard* next = card->nextcard;
        if (card->line[0] == '*') {
            if (card->error) SpiceInternalError(42);
            prev->nextcard = next;
            std::free(card->line);
            std::free(card->error);
            std::free(card);
        } else {
            prev = card;
        }
        card = next;
    }
}

void convertQuotes(sCard* deck) {
    for (sCard* card = deck->nextcard; card; card = card->nextcard) {
        bool open = false;
        for (char* p = card->line; *p; ++p)
            if (*p == '\'') {
                *p = open ? '}' : '{';
                open = !open;
            }
        if (open)
            fail(formatText("Trouble converting to curly brace notation:\n Mismatched single quotes "
                            "in\n  \"%s\"",
                            card->line));
    }
}

void cutInlineComments(sCard* deck) {
    for (sCard* card = deck->nextcard; card; card = card->nextcard) {
        char* text = card->line;
        char first = asciiLower(text[0]);
        if (first != '\0' && std::strchr("abcegr", first)) continue;
        if (startsWithNoCase(text, ".par") || startsWithNoCase(text, ".rule")) continue;
        int depth = 0;
        for (char* p = text; *p; ++p) {
            if (*p == '{') {
                ++depth;
            } else if (*p == '}') {
                if (depth == 0) fail(formatText("Extra closing curly brace in\n  \"%s\"", text));
                --depth;
            } else if (*p == '*' && depth == 0 && p > text && isSpace(p[-1])) {
                *p = '\0';
                trimTrailing(text);
                break;
            }
        }
    }
}

void translateModels(sCard* deck) {
    for (sCard* card = deck->nextcard; card; card = card->nextcard) {
        if (!startsWithNoCase(card->line, ".model")) continue;
        if (char* text = XlateModelStatement(card->line)) {
            std::free(card->line);
            card->line = text;
        }
    }
}

void conditionDeck(sCard* deck) {
    StatusFunction saved = InstallStatusBar(readingStatusBar2);
    try {
        setPhase(1);
        joinContinuations(deck);
        setPhase(2);
        removeComments(deck);
        setPhase(3);
        convertQuotes(deck);
        setPhase(4);
        cutInlineComments(deck);
        setPhase(5);
        translateModels(deck);
    } catch (...) {
        DeckReadState = 0;
        StatusBarString = saved;
        throw;
    }
    setPhase(0);
    StatusBarString = saved;
}

// ---------------------------------------------------------------------------------------
// Reading a file

// Removes trailing white space and trailing quote characters of the given kinds.
std::string trimName(const char* text, const char* quotes) {
    std::string s = text;
    while (!s.empty() && (isSpace(s.back()) || std::strchr(quotes, s.back()))) s.pop_back();
    return s;
}

struct FileReader {
    const char* filename;
    bool library;
    std::string entry;
    std::string directory;
    bool toplevel;
    std::string openedDir;  // directory of this file as opened, for its nested includes

    sCard* head = nullptr;
    sCard* tail = nullptr;
    uint32_t linenum = 0;

    void append(sCard* card) {
        if (tail) tail->nextcard = card;
        else head = card;
        tail = card;
    }

    // Reads an included file and links it in after the (now comment) include card.
    // Returns an error text to hand to the top level, or an empty string.
    std::string include(sCard* card, FILE* f, const std::string& path, bool lib,
                        const std::string& subEntry) {
        for (const OpenFile& o : IncludeChain)
            if (o.path == canonicalPath(path.c_str()) && o.entry == subEntry) {
                std::fclose(f);
                return formatText("\"%s\" includes itself (through \"%s\")", path.c_str(),
                                  filename ? filename : "");
            }
        if ((int)IncludeChain.size() > kMaxIncludeDepth) {
            std::fclose(f);
            return formatText("Include files nested more than %d deep at \"%s\"", kMaxIncludeDepth,
                              path.c_str());
        }
        std::string dir = directoryOf(path);
        sCard* sub = nullptr;
        char* err;
        try {
            err = inp_readall(f, path.c_str(), &sub, lib, subEntry.c_str(), dir.c_str(), false);
        } catch (...) {
            std::fclose(f);
            throw;
        }
        std::fclose(f);
        if (err) {
            std::string e = err;
            std::free(err);
            return e.empty() ? std::string("Trouble reading included file") : e;
        }
        makeComment(card);
        if (!sub) {
            append(card);
            return std::string();
        }
        sCard* copy = newCard(card->linenum, library, dupText(card->line));
        append(copy);
        for (sCard* c = sub; c; c = c->nextcard) {
            c->linenum = ++linenum;
            tail->nextcard = c;
            tail = c;
        }
        card->linenum = ++linenum;
        append(card);
        return std::string();
    }

    static std::string NotRegularText() {
        return formatText("\"%s\" is not a regular file: it cannot be read as a netlist",
                          RefusedPath.c_str());
    }

    // Handles one include line; returns an error text or empty.
    std::string includeLine(sCard* card) {
        const char* text = card->line;
        bool isLib = startsWithNoCase(text, ".lib");
        const char* arg = afterKeyword(text);
        if (isLib && *arg == '\'') {
            const char* close = std::strchr(arg + 1, '\'');
            if (!close) fail(formatText("Missing closing single quote in:\n  %s", text));
            std::string file(arg + 1, close);
            const char* e = skipBlanks(close + 1);
            const char* eEnd = e;
            while (*eEnd && !isSpace(*eEnd)) ++eEnd;
            std::string subEntry(e, eEnd);
            std::string opened;
            FILE* f = pathOpen(file.c_str(), true, openedDir.c_str(), &opened);
            if (!f && !RefusedPath.empty()) return NotRegularText();
            if (!f)
                return formatText("Could not open .lib file \"%s\" for entry \"%s\"", file.c_str(),
                                  subEntry.c_str());
            return include(card, f, opened, true, subEntry);
        }
        if (*arg == '\0') {
            SpiceLog("Error: .include filename missing\n");
            --linenum;
            std::free(card->line);
            std::free(card);
            return std::string();
        }
        if (*arg == '"' || *arg == '\'') ++arg;
        std::string file = trimName(arg, "\"'");
        if (file.empty()) fail(formatText("Missing library name in\n  %s", text));
        bool lib = isLib || library;
        std::string opened;
        FILE* f = pathOpen(file.c_str(), lib, openedDir.c_str(), &opened);
        std::string refused = RefusedPath;
        std::string subEntry = entry;
        if (!f && isLib) {
            // ".lib file entry" written without quotes: the first word names the file.
            size_t blank = file.find_first_of(" \t");
            if (blank != std::string::npos) {
                std::string first = trimName(file.substr(0, blank).c_str(), "\"'");
                std::string rest = file.substr(file.find_first_not_of(" \t", blank));
                if ((f = pathOpen(first.c_str(), true, openedDir.c_str(), &opened)))
                    subEntry = rest;
                if (refused.empty()) refused = RefusedPath;
            }
        }
        if (!f && !refused.empty()) {
            RefusedPath = refused;
            return NotRegularText();
        }
        if (!f)
            return formatText("Could not open %s file \"%s\"", isLib ? "library" : "include",
                              file.c_str());
        return include(card, f, opened, lib, subEntry);
    }

    // Reads the stream; returns an error text or empty.
    std::string run(FILE* stream) {
        int depth = 0;
        bool inEntry = false;
        bool filtering = !entry.empty();
        bool first = true;
        if (toplevel) AcceptEmptyLine = true;
        const SourceScope source(stream);
        while (char* text = readline(stream)) {
            bool firstTop = first && toplevel;
            first = false;
            AcceptEmptyLine = false;
            sCard* card = newCard(0, library, text);
            bool stopAfter = false;
            if (text[0] == '.') {
                if (startsWithNoCase(text, ".subckt")) {
                    ++depth;
                } else if (startsWithNoCase(text, ".ends")) {
                    --depth;
                } else if (isDotEnd(text)) {
                    if (depth > 0) {
                        std::memcpy(text, ".ends", 6);
                        --depth;
                    } else if (firstTop) {
                        card->linenum = ++linenum;
                        append(card);
                        break;
                    } else {
                        std::free(card->line);
                        std::free(card);
                        break;
                    }
                }
            }
            if (startsWithNoCase(text, ".ferret ")) {
                const char* n = text + 8;
                while (isBlank(*n) || *n == '"' || *n == '\'') ++n;
                std::string name = trimName(n, "\"'");
                if (name.empty()) {
                    std::string msg = formatText("Missing file name to ferret in:\n  %s", text);
                    freeDeckCard(card);
                    fail(msg);
                }
                if (char* local = DownLoadAndOpenHttpFile(name.c_str(), 1)) std::free(local);
                else SpiceLog("Trouble downloading: \"%s\"\n", name.c_str());
                makeComment(card);
            }
            if (filtering && text[0] != '*') {
                if (startsWithNoCase(text, ".lib")) {
                    const char* arg = afterKeyword(text);
                    if (*arg == '\'') {
                        if (!inEntry) makeComment(card);
                    } else {
                        std::string name = trimName(arg, "\"");
                        if (name.empty()) {
                            std::string msg = formatText("Missing entry name in:\n  %s", text);
                            freeDeckCard(card);
                            fail(msg);
                        }
                        if (equalsNoCase(name.c_str(), entry.c_str())) {
                            makeComment(card);
                            inEntry = true;
                        } else if (inEntry) {
                            std::string msg = formatText("Can't nest library entries:\n  %s\n", text);
                            freeDeckCard(card);
                            fail(msg);
                        } else {
                            makeComment(card);
                        }
                    }
                } else if (inEntry && startsWithNoCase(text, ".endl")) {
                    makeComment(card);
                    inEntry = false;
                    stopAfter = true;
                } else if (!inEntry) {
                    makeComment(card);
                }
            }
            if (!firstTop && (startsWithNoCase(text, ".inc") || startsWithNoCase(text, ".lib") ||
                              startsWithNoCase(text, ".loadbias"))) {
                card->linenum = ++linenum;
                std::string err;
                try {
                    err = includeLine(card);
                } catch (...) {
                    freeDeckCard(card);
                    throw;
                }
                if (!err.empty()) {
                    freeDeckCard(card);
                    return err;
                }
                continue;
            }
            card->linenum = ++linenum;
            append(card);
            if (stopAfter) break;
        }
        for (bool logged = false; depth > 0; --depth) {
            append(newCard(++linenum, library, dupText(".ends")));
            if (!logged) {
                if (filename && *filename)
                    QuietSpiceLog("Missing \".ends\" statement in file \"%s\"\n", filename);
                else
                    QuietSpiceLog("Missing \".ends\" statement -- appending to end of file.\n");
                logged = true;
            }
        }
        return std::string();
    }

    static void freeDeckCard(sCard* card) {
        std::free(card->line);
        std::free(card->error);
        std::free(card);
    }
};

}  // namespace

char* inp_readall(FILE* stream, const char* filename, sCard** deck, bool library,
                  const char* entry, const char* directory, bool toplevel) {
    *deck = nullptr;
    readline(nullptr);
    if (!stream) return dupText(formatText("Could not read \"%s\"", filename ? filename : ""));
    if (!IsUniCode(stream)) {
        std::rewind(stream);
        // A UTF-8 byte-order mark would otherwise become part of the first card.
        unsigned char bom[3];
        size_t got = std::fread(bom, 1, 3, stream);
        if (!(got == 3 && bom[0] == 0xEF && bom[1] == 0xBB && bom[2] == 0xBF)) std::rewind(stream);
    }

    const char* savedFile = CurrentFile;
    CurrentFile = filename;
    FileReader reader{filename, library, entry ? entry : "", directory ? directory : "", toplevel};
    reader.openedDir = reader.directory;
    bool pushed = false;
    if (filename) {
        IncludeChain.push_back({canonicalPath(filename), reader.entry});
        pushed = true;
    }
    std::string err;
    try {
        err = reader.run(stream);
        if (err.empty() && reader.head) conditionDeck(reader.head);
    } catch (ReadFailure& failure) {
        err = failure.message;
    } catch (...) {
        // The run's unwind: leave nothing behind.
        DestroyDeck(reader.head);
        if (pushed) IncludeChain.pop_back();
        readline(nullptr);
        AcceptEmptyLine = false;
        CurrentFile = savedFile;
        throw;
    }
    if (pushed) IncludeChain.pop_back();
    readline(nullptr);
    AcceptEmptyLine = false;
    CurrentFile = savedFile;
    if (!err.empty()) {
        DestroyDeck(reader.head);
        return dupText(err);
    }
    *deck = reader.head;
    return nullptr;
}
