// Putting the unknown names of a behavioral expression in braces.
//
// The expression is split into tokens the way the expression lexer splits it (names,
// numbers with their scale suffixes, operators, parentheses, and the arguments of v() and
// i() read whole), and rebuilt with every name that is no function, no special quantity
// and no node or device reference written as {name}. The functions are weak so that the
// expression parser's own lexer, when it provides them in this namespace, takes over.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/miscutil.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/precond/precond.h"

#define WEAK __attribute__((weak))

namespace {

// The characters that end a name.
const char kNameEnders[] = " \t()&|^+-*/,<=>{}";

bool IsNameEnder(char c) { return c && std::strchr(kNameEnders, c); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

enum TokenKind { kName, kNumber, kOpen, kClose, kOperator, kLaplace };

struct Token {
    TokenKind kind;
    std::string text;  // source characters, blanks and tabs removed
};

const char* kLaplaceSpecials[] = {"s", nullptr};

// The partner of the '(' at p within the text, or null.
const char* MatchParen(const char* p) {
    int depth = 0;
    for (; *p; ++p) {
        if (*p == '(') ++depth;
        else if (*p == ')' && --depth == 0) return p;
    }
    return nullptr;
}

// The end of the number at p (digits, fraction, exponent, scale suffix and the letters the
// number reader passes over), or null when p holds no number.
const char* NumberEnd(const char* p) {
    const char* s = p;
    if (!IsDigit(*s) && !(*s == '.' && IsDigit(s[1]))) return nullptr;
    while (IsDigit(*s)) ++s;
    if (*s == ':') return nullptr;  // a time of day or a node list
    bool sawDot = false;
    if (*s == '.') {
        sawDot = true;
        ++s;
        while (IsDigit(*s)) ++s;
    }
    if ((*s == 'e' || *s == 'E' || *s == 'd' || *s == 'D') &&
        (IsDigit(s[1]) || ((s[1] == '+' || s[1] == '-') && IsDigit(s[2])))) {
        s += 2;
        while (IsDigit(*s)) ++s;
    }
    // A letter between digits stands for the decimal point (1k5); then the suffix letters.
    if (!sawDot && (IsAlpha(*s) || *s == '%') && IsDigit(s[1])) {
        s += 2;
        while (IsDigit(*s)) ++s;
    }
    while (IsAlpha(*s) || *s == '%') ++s;
    return s;
}

// "laplace" followed by white space, '(' or '=' at *text: moves past it and the white space
// and '=' signs after it (not past a '(').
bool LaplaceIsNext(const char** text) {
    const char* p = *text;
    if (std::strncmp(p, "laplace", 7) != 0) return false;
    char c = p[7];
    if (!(c == ' ' || (c >= '\t' && c <= '\r') || c == '(' || c == '=')) return false;
    p += 7;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r') || *p == '=') ++p;
    *text = p;
    return true;
}

class Lexer {
public:
    explicit Lexer(const char* text) : p_(text) {}

    // The next token; false at the end of the text or where the expression ends (two values
    // meeting), with the position left on the character that was not consumed.
    bool Next(Token& token) {
        while (*p_ == ' ' || *p_ == '\t') ++p_;
        token.text.clear();
        if (inReference_ && *p_ && *p_ != ')' && *p_ != ',') {
            const char* s = p_;
            while (*s && *s != ',' && *s != ')') {
                if (*s == '(') {
                    // An unclosed group runs to the end of the text.
                    const char* m = MatchParen(s);
                    if (!m) {
                        s += std::strlen(s);
                        break;
                    }
                    s = m;
                }
                ++s;
            }
            Take(token, kName, s);
            variety_ = 0;
            return Done(token);
        }
        char c = *p_;
        if (!c) return false;
        const char* s = p_ + 1;
        switch (c) {
        case '&': case '|': case '^': case '~': case '/': case ',': case ':': case '?':
            return Op(token, s);
        case '!': case '<': case '>':
            if (*s == '=' || (c == '<' && *s == '>')) ++s;
            return Op(token, s);
        case '*':
            if (*s == '*') ++s;
            return Op(token, s);
        case '+': case '-':
            return Op(token, s);
        case '=':
            if (*s != '=') {
                failed_ = true;
                SpiceError("Unexpected equal sign in behavioral expression");
                return false;
            }
            return Op(token, s + 1);
        case ')': case '}':
            inReference_ = false;
            Take(token, kClose, s);
            return Done(token);
        case '(': case '{':
            // After a name this is a call or a reference; after a number or ')' the
            // expression has ended.
            if (lastWasValue_ && lastKind_ != kName) return false;
            if (variety_ == 1) inReference_ = true;
            Take(token, kOpen, s);
            variety_ = 2;
            lastWasValue_ = false;
            lastKind_ = kOpen;
            return true;
        default:
            break;
        }
        if (lastWasValue_) return false;
        const char* end = isStringLeadByNumber(p_) ? nullptr : NumberEnd(p_);
        if (end) {
            Take(token, kNumber, end);
            variety_ = 0;
        } else {
            end = p_;
            while (*end && !IsNameEnder(*end)) ++end;
            Take(token, kName, end);
            variety_ = token.text == "v" || token.text == "i" ? 1 : 0;
        }
        return Done(token);
    }

    // After a "laplace" keyword the next expression starts afresh.
    void Restart() {
        lastWasValue_ = false;
        inReference_ = false;
        variety_ = 0;
    }

    const char*& Position() { return p_; }
    bool Failed() const { return failed_; }

private:
    void Take(Token& token, TokenKind kind, const char* end) {
        token.kind = kind;
        for (const char* q = p_; q < end; ++q)
            if (*q != ' ' && *q != '\t') token.text += *q;
        p_ = end;
    }
    bool Op(Token& token, const char* end) {
        Take(token, kOperator, end);
        variety_ = 0;
        return Done(token);
    }
    bool Done(const Token& token) {
        lastWasValue_ = token.kind == kName || token.kind == kNumber || token.kind == kClose;
        lastKind_ = token.kind;
        return true;
    }

    const char* p_;
    bool lastWasValue_ = false;
    bool inReference_ = false;
    bool failed_ = false;
    TokenKind lastKind_ = kOperator;
    int variety_ = 0;  // 1 after a one-letter v or i, 2 after an opening parenthesis
};

}  // namespace

WEAK bool isStringLeadByNumber(const char* text) {
    if (!text || !IsDigit(*text)) return false;
    const char* p = text;
    while (IsDigit(*p)) ++p;
    for (;;) {
        char c = *p;
        if (!c || IsNameEnder(c) || c == '.') return false;
        if (c == 'e' || c == 'E') {
            char d = p[1];
            if (!d) return true;
            if (d == '+' || d == '-' || IsDigit(d)) return false;
            ++p;
            continue;
        }
        unsigned char u = (unsigned char)c;
        if (std::strchr("fpnumkgt%", c) || u == 0xB5) return false;
        return IsAlpha(c);
    }
}

WEAK bool IsAspecialName(const char* name, const char** list) {
    if (!name || !list) return false;
    for (; *list && **list; ++list)
        if (std::strcmp(name, *list) == 0) return true;
    return false;
}

WEAK bool isDeviceCurrent(const char* current, char letter) {
    static const char* const kA[] = {"i1", "i2", "i6", "i7", "i8", nullptr};
    static const char* const kI[] = {"i", nullptr};
    static const char* const kJ[] = {"id", "ig", "is", nullptr};
    static const char* const kM[] = {"id", "ig", "is", "ib", nullptr};
    static const char* const kQ[] = {"ic", "ib", "ie", nullptr};
    static const char* const kT[] = {"i1", "i2", "iint1", "iint2", nullptr};
    if (!current) return false;
    const char* const* list = nullptr;
    switch (letter) {
    case 'a': list = kA; break;
    case 'b': case 'c': case 'd': case 'e': case 'f': case 'g': case 'h': case 'i': case 'l':
    case 'r': case 's': case 'v': case 'w':
        list = kI;
        break;
    case 'j': case 'z': list = kJ; break;
    case 'm': list = kM; break;
    case 'q': list = kQ; break;
    case 't': list = kT; break;
    default: return false;
    }
    for (; *list; ++list)
        if (std::strcmp(current, *list) == 0) return true;
    return false;
}

WEAK char* CurlyBraceUnRecognizedStuff(const char* text, const char** specials,
                                       signed char laplaceAllowed) {
    if (!text) return nullptr;
    std::vector<Token> tokens;
    Lexer lexer(text);
    Token token;
    const char* afterLast = text;
    bool sawLaplace = false;
    for (;;) {
        while (lexer.Next(token)) {
            tokens.push_back(token);
            afterLast = lexer.Position();
        }
        if (lexer.Failed()) return nullptr;  // reported, with no run to stop
        if (!laplaceAllowed || sawLaplace) break;
        const char* p = lexer.Position();
        if (!LaplaceIsNext(&p)) break;
        sawLaplace = true;
        tokens.push_back(Token{kLaplace, " laplace = "});
        lexer.Position() = p;
        afterLast = p;
        lexer.Restart();
    }
    if (tokens.empty()) return nullptr;

    std::string out;
    const char** names = specials;
    bool inReference = false;
    int braced = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.kind == kLaplace) {
            names = kLaplaceSpecials;
            out += t.text;
            continue;
        }
        if (t.kind == kClose) inReference = false;
        if (t.kind == kOpen && t.text == "(" && i > 0 && tokens[i - 1].kind == kName) {
            const std::string& name = tokens[i - 1].text;
            if (name == "v") inReference = true;
            else if (i + 2 < tokens.size() && tokens[i + 1].kind == kName &&
                     tokens[i + 2].kind == kClose && tokens[i + 2].text == ")" &&
                     isDeviceCurrent(name.c_str(), tokens[i + 1].text[0]))
                inReference = true;
        }
        if (t.kind == kName) {
            bool call = i + 1 < tokens.size() && tokens[i + 1].kind == kOpen &&
                        tokens[i + 1].text == "(";
            // A name already standing alone in braces is left as it is.
            bool inBraces = i > 0 && tokens[i - 1].text == "{" && i + 1 < tokens.size() &&
                            tokens[i + 1].text == "}";
            if (!call && !inReference && !inBraces && t.text[0] != '{' &&
                !IsAspecialName(t.text.c_str(), names)) {
                out += '{';
                out += t.text;
                out += '}';
                ++braced;
                continue;
            }
        }
        out += t.text;
    }
    if (!braced) return nullptr;
    const char* rest = afterLast;
    const char* q = rest;
    while (*q && std::isspace((unsigned char)*q)) ++q;
    if (*q) {
        out += ' ';
        out += rest;
    }
    return copy(out.c_str());
}
