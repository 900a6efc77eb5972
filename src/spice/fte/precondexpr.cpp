// The card rewrites of deck assembly: behavioral-source, charge, resistor, value, table,
// Laplace and frequency-table cards, with the unknown names of their expressions braced by
// the expression lexer (CurlyBraceUnRecognizedStuff). They belong to the front end, which
// owns that lexer; declared with the field readers in spice/shared/precond/precond.h. Like
// the lexer's global entries they are the normal build's alone.
#include "spice/precision.h"

#if !CORVENA_EXTENDED

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <strings.h>

#include "foundation/dstring.h"
#include "foundation/miscutil.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/precond/precond.h"

namespace {

// Names that the expression machinery knows by itself, per kind of expression.
const char* ASRCspecials[] = {"time", "temp", nullptr};
const char* NLCspecials[] = {"time", "temp", "x", nullptr};
const char* Rspecials[] = {"time", "temp", nullptr};
const char* LaplaceSpecials[] = {"s", nullptr};

// The mark that follows the letter of a generated card.
const char kMark[] = "\xA7";

bool IsWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool InList(const char* word, const char* const* list) {
    for (; *list; ++list)
        if ((*list)[0] == word[0] && std::strcmp(word, *list) == 0) return true;
    return false;
}

bool ASRCvariableTypeIsValid(const char* word) {
    static const char* const kWords[] = {
        "i",      "v",      "r",    "p",      "vprxover", "rpar",    "ic",   "nojacob", "tripdv",
        "tripdt", "laplace", "method", "nfft", "window",  "impulse", "mtol", "cache",   "freq",
        "mag",    "db",     "rad",  "deg",    "r_i",      "delay",   "cpar", nullptr};
    return InList(word, kWords);
}

bool CAPvariableTypeIsValid(const char* word) {
    static const char* const kWords[] = {
        "capacitance", "ic",    "w",   "l",  "rser", "lser",   "rpar", "cpar",
        "rlshunt",     "m",     "mfact", "mfactor", "temp", "tc",  "v",    "irms",
        "mtbf",        "pppkg", "mfg", "pn", "type", "noiseless", nullptr};
    return InList(word, kWords);
}

bool VCCSvariableTypeIsValid(const char* word) {
    static const char* const kWords[] = {"gain", "laplace", "method", "nfft",  "window", "impulse",
                                         "mtol", "table",   "ic",     "cache", "vto",    "dir",
                                         nullptr};
    return InList(word, kWords);
}

bool VCVSvariableTypeIsValid(const char* word) {
    static const char* const kWords[] = {"gain", "laplace", "method", "nfft",  "window",
                                         "mtol", "impulse", "table",  "ic",    "cache", nullptr};
    return InList(word, kWords);
}

bool NextNonSpaceIsEqualSign(const char* p) {
    while (IsWhite(*p)) ++p;
    return *p == '=';
}

// The capacitor keywords before "q" take a value, except "noiseless".
bool ChargeExpressionIsPresent(const char* text) {
    if (!std::strchr(text, 'q')) return false;  // no field can be "q"
    const char* p = text;
    for (;;) {
        const char* word = GetEquField(&p);
        if (!*word) return false;
        if (std::strcmp(word, "q") == 0) return true;
        if (!CAPvariableTypeIsValid(word)) return false;
        if (std::strcmp(word, "noiseless") != 0) GetEquField(&p);
    }
}

// "r" followed by '=', behind behavioral-source keywords with their values.
bool ResistanceExpressionIsPresent(const char* text) {
    if (!std::strchr(text, '=')) return false;  // no "r" can be followed by '='
    const char* p = text;
    for (;;) {
        const char* word = GetEquField(&p);
        if (!*word) return false;
        if (std::strcmp(word, "r") == 0 && NextNonSpaceIsEqualSign(p)) return true;
        if (!ASRCvariableTypeIsValid(word)) return false;
        if (std::strcmp(word, "nojacob") != 0) GetEquField(&p);
    }
}

// The partner of the bracket at text. Stops the run when it is missing; null when no run
// is armed to stop.
const char* ClosingBrace(const char* text) {
    static const char kPairs[] = "{}()[]<>";
    const char* at = std::strchr(kPairs, *text);
    if (!*text || !at || (at - kPairs) % 2 != 0) {
        SpiceInternalError(*text == '>' ? 40 : 39);
        return nullptr;
    }
    char open = *text, close = at[1];
    int depth = 0;
    for (const char* p = text; *p; ++p) {
        if (*p == open) ++depth;
        else if (*p == close) {
            if (depth == 0) {
                SpiceError("Too many closing '%c''s", close);
                return nullptr;
            }
            if (--depth == 0) return p;
        }
    }
    SpiceError("Missing closing '%c' in \"%s\"", close, text);
    return nullptr;
}

// Skips the given number of white-space separated fields.
// Moves over n fields as GetField reads them (white space, then up to the next white space).
const char* SkipFields(const char* p, int n) {
    while (n-- > 0) {
        while (*p && IsWhite(*p)) ++p;
        while (*p && !IsWhite(*p)) ++p;
    }
    return p;
}

bool OnlyWhiteLeft(const char* p) {
    while (IsWhite(*p)) ++p;
    return !*p;
}

// The braced expression, or a copy of the expression when nothing needed braces.
std::string BracedOrSame(const char* expression, const char** specials) {
    if (char* braced = CurlyBraceUnRecognizedStuff(expression, specials, 0)) {
        std::string s(braced);
        std::free(braced);
        return s;
    }
    return expression;
}

// Braces the expression and joins head, " ", key and the braced text; null when nothing was
// braced.
char* Rebuild(const char* text, const char* keyStart, const char* key, const char* expression,
              const char** specials, signed char laplace, const char* prefix = "") {
    char* braced = CurlyBraceUnRecognizedStuff(expression, specials, laplace);
    if (!braced) return nullptr;
    std::string s(prefix);
    s.append(text, size_t(keyStart - text));
    s += ' ';
    s += key;
    s += braced;
    std::free(braced);
    return copy(s.c_str());
}

// Name and two nodes of a controlled-source card.
struct Head {
    std::string name, n1, n2;
};

const char* ReadHead(const char* p, Head& head) {
    head.name = GetField(&p);
    head.n1 = GetField(&p);
    head.n2 = GetField(&p);
    return p;
}

char* Format(const char* format, const Head& head, const std::string& a, const std::string& b,
             const std::string& c = "") {
    size_t n = head.name.size() + head.n1.size() + head.n2.size() + a.size() + b.size() +
               c.size() + std::strlen(format) + 1;
    char* out = static_cast<char*>(tmalloc(n));
    std::snprintf(out, n, format, head.name.c_str(), head.n1.c_str(), head.n2.c_str(), a.c_str(),
                  b.c_str(), c.c_str());
    return out;
}

// The start of the value, table or laplace form of an e/f/g/h card: the character after the
// '{' that follows the keyword, or null when the card is not of that form. equalsOk: the
// keyword may be followed directly by '='.
const char* KeywordBrace(const char* text, const char* keyword, bool equalsOk, Head& head) {
    const char* p = text;
    while (IsWhite(*p)) ++p;
    if (!*p || !std::strchr("efgh", *p)) return nullptr;
    p = ReadHead(p, head);
    while (IsWhite(*p)) ++p;
    size_t n = std::strlen(keyword);
    if (strncasecmp(p, keyword, n) != 0) return nullptr;
    char after = p[n];
    if (!(IsWhite(after) || after == '{' || (equalsOk && after == '='))) return nullptr;
    p += n;
    while (IsWhite(*p) || *p == '=') ++p;
    return *p == '{' ? p : nullptr;
}

const char* OutputKey(char letter) { return letter == 'e' || letter == 'h' ? "v=" : "i="; }

// After "laplace" or "freq" as the fourth field of an e or g card: the '{' of the input
// expression, or null.
const char* FourthFieldBrace(const char* text, const char* keyword, Head& head) {
    if (text[0] != 'e' && text[0] != 'g') return nullptr;
    const char* p = ReadHead(text, head);
    if (std::strcmp(GetField(&p), keyword) != 0) return nullptr;
    while (IsWhite(*p)) ++p;
    return *p == '{' ? p : nullptr;
}

// The input part "v=<expression>" or "i=<expression>" of the text between the brace at open
// and its partner; *close receives the partner. False when the partner is missing.
bool InputPart(const char* open, char letter, std::string& part, const char** close) {
    *close = ClosingBrace(open);
    if (!*close) return false;
    std::string inner(open + 1, size_t(*close - open - 1));
    part = std::string(1, letter == 'e' ? 'v' : 'i') + "=" + BracedOrSame(inner.c_str(),
                                                                        LaplaceSpecials);
    return true;
}

// Steps *p over keyword words up to the word key and returns where key starts; null when the
// line ends first or a word before key is not a keyword that valid accepts.
const char* FindBareKeyword(const char** p, const char* key, bool (*valid)(const char*)) {
    for (;;) {
        const char* word = GetEquField(p);
        if (!*word) return nullptr;
        if (std::strcmp(word, key) == 0) return *p - std::strlen(key);
        if (!valid(word)) return nullptr;
    }
}

}  // namespace

// ---- Rewrites --------------------------------------------------------------------------------

char* PreconditionASRCs(const char* text) {
    if (!text || text[0] != 'b') return nullptr;
    const char* p = SkipFields(text, 3);
    if (OnlyWhiteLeft(p)) return nullptr;
    const char* keyStart;
    bool voltage;
    for (;;) {
        const char* word = GetEquField(&p);
        if (!*word || !ASRCvariableTypeIsValid(word)) return nullptr;
        if (std::strcmp(word, "v") == 0 || std::strcmp(word, "i") == 0) {
            voltage = word[0] == 'v';
            keyStart = p - 1;
            break;
        }
        GetEquField(&p);  // its value
        if (!*p) return nullptr;
    }
    while (IsWhite(*p) || *p == '=') ++p;
    return Rebuild(text, keyStart, voltage ? "v=" : "i=", p, ASRCspecials, 1);
}

char* PreconditionNLCs(const char* text) {
    if (!text || text[0] != 'c') return nullptr;
    const char* p = SkipFields(text, 3);
    if (!ChargeExpressionIsPresent(p)) return nullptr;
    // Every word is taken as a keyword: one with a value before "q" ends the scan.
    const char* keyStart = FindBareKeyword(&p, "q", CAPvariableTypeIsValid);
    if (!keyStart) return nullptr;
    while (IsWhite(*p) || *p == '=') ++p;
    return Rebuild(text, keyStart, "q=", p, NLCspecials, 0);
}

char* PreconditionRs(const char* text) {
    if (!text || text[0] != 'r') return nullptr;
    const char* p = SkipFields(text, 3);
    if (OnlyWhiteLeft(p) || !ResistanceExpressionIsPresent(p)) return nullptr;
    const char* keyStart;
    for (;;) {
        const char* word = GetEquField(&p);
        if (!*word) return nullptr;
        if (std::strcmp(word, "r") == 0) {
            keyStart = p - 1;
            break;
        }
        if (!ASRCvariableTypeIsValid(word)) return nullptr;
        if (std::strcmp(word, "nojacob") != 0) GetEquField(&p);
        if (!*p) return nullptr;
    }
    while (IsWhite(*p) || *p == '=') ++p;
    if (char* out = Rebuild(text, keyStart, "r=", p, Rspecials, 0, "b\xA7")) return out;
    return copy((std::string("b") + kMark + text).c_str());
}

char* ValueTranslate(const char* text) {
    if (!text) return nullptr;
    Head head;
    const char* open = KeywordBrace(text, "value", true, head);
    if (!open) return nullptr;
    std::string work(open);  // from the '{' to the end of the card
    const char* close = ClosingBrace(work.c_str());
    if (!close) return nullptr;
    work[size_t(close - work.c_str())] = ' ';
    std::string expression = BracedOrSame(work.c_str() + 1, ASRCspecials);
    return Format("b\xA7%s %s %s %s%s", head, OutputKey(head.name[0]), expression);
}

char* TableTranslate(const char* text) {
    if (!text) return nullptr;
    Head head;
    const char* open = KeywordBrace(text, "table", false, head);
    if (!open) return nullptr;
    std::string work(open);
    const char* close = ClosingBrace(work.c_str());
    if (!close) return nullptr;
    size_t comma = size_t(close - work.c_str());
    work[comma] = ',';
    // A table with nothing but white space after the controlling expression has no points.
    if (OnlyWhiteLeft(work.c_str() + comma + 1)) {
        SpiceError("Missing table entry points in source %s", head.name.c_str());
        return nullptr;
    }
    size_t q = comma + 1;
    while (work[q] == ' ' || work[q] == '\t') ++q;
    if (work[q] == '=') work[q] = ' ';
    std::string tail = work.substr(comma);
    Commatize(tail.data());
    tail.resize(std::strlen(tail.c_str()));
    std::string inner = work.substr(1, comma - 1) + tail;
    std::string expression = BracedOrSame(inner.c_str(), ASRCspecials);
    return Format("b\xA7%s %s %s %stable(%s)", head, OutputKey(head.name[0]), expression);
}

char* LaplaceTranslate(char* text) {
    if (!text) return nullptr;
    Head head;
    const char* open = FourthFieldBrace(text, "laplace", head);
    if (!open) return nullptr;
    std::string input;
    const char* close;
    if (!InputPart(open, text[0], input, &close)) return nullptr;
    const char* p = close + 1;
    while (IsWhite(*p) || *p == '=') ++p;
    if (*p != '{') {
        SpiceError("Bad Laplace syntax in: %s", text);
        return nullptr;
    }
    const char* close2 = ClosingBrace(p);
    if (!close2) return nullptr;
    std::string transfer(p + 1, size_t(close2 - p - 1));
    std::string laplace = "laplace=" + BracedOrSame(transfer.c_str(), LaplaceSpecials);
    return Format("b\xA7%s %s %s %s %s %s", head, input, laplace, std::string(close2 + 1));
}

char* FreqLookupTblTranslate(char* text) {
    if (!text) return nullptr;
    Head head;
    const char* open = FourthFieldBrace(text, "freq", head);
    if (!open) return nullptr;
    std::string input;
    const char* close;
    if (!InputPart(open, text[0], input, &close)) return nullptr;
    const char* p = close + 1;
    while (IsWhite(*p) || *p == '=') ++p;
    std::string keywords;
    const char* rest = p;
    for (const char* q = p;;) {
        const char* word = ParseField(&q);
        if (!*word || !iskeyword(word)) break;
        keywords += ' ';
        keywords += word;
        rest = q;
    }
    return Format("b\xA7%s %s %s %s %s freq=%s", head, input, keywords, std::string(rest));
}

char* PreconditionLaplace(char* text) {
    if (!text || (text[0] != 'e' && text[0] != 'g')) return nullptr;
    const char* p = SkipFields(text, 5);
    if (OnlyWhiteLeft(p) || !LaplaceExpressionIsPresent(p)) return nullptr;
    bool (*valid)(const char*) = text[0] == 'g' ? VCCSvariableTypeIsValid : VCVSvariableTypeIsValid;
    const char* keyStart = FindBareKeyword(&p, "laplace", valid);
    if (!keyStart) return nullptr;
    while (IsWhite(*p) || *p == '=') ++p;
    std::string work(p);
    size_t start = 0;
    if (work[0] == '{') {
        const char* close = ClosingBrace(work.c_str());
        if (!close) return nullptr;
        work[size_t(close - work.c_str())] = ' ';
        work[0] = ' ';
        start = 1;
    }
    return Rebuild(text, keyStart, "laplace=", work.c_str() + start, LaplaceSpecials, 0);
}

#endif  // !CORVENA_EXTENDED
