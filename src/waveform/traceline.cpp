/*
 * Splits text into plot expressions by parsing just far enough to see where each one ends. Lex
 * turns characters into tokens and uses the thread's tLex to tell a binary sign from a unary one
 * and to see that an operand or bracket cannot continue what came before. ParseLexer records each
 * token in tLex for the next call, and parseExpression runs the precedence parse over the tokens,
 * building no tree. ParseExpression and BreakLineIntoExpressions copy the stretch that was passed.
 */
#include "waveform/traceline.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "spice/inp/inpptree.h"
#include "spice/inp/inptok.h"
#include "spice/shared/precond/precond.h"
#include "waveform/textsearch.h"
#include "waveform/wfalloc.h"

namespace {

// Entry 0 holds the end marker, so at most 199 tokens and groups can be pending; parseExpression
// stops reading when one more would be needed.
constexpr int kStackSize = 200;

// Operand types.
constexpr int kNumber = 0;
constexpr int kName = 1;
constexpr int kGroup = 2;

struct LexerState {
    int lastToken = TL_END;
    int lastType = kNumber;
    int variety = 0;        // 1 after a name that begins a V or I reference, 2 after "("
    bool nodeText = false;  // reading the arguments of such a reference
    int type = kNumber;     // operand type of the token just read
};

thread_local LexerState tLex;

bool IsNameEnd(char c) {
    return c == 0 || c == ' ' || c == '\t' || std::strchr("()&^+-*/,<=>{}|", c);
}

bool AfterOperand() { return tLex.lastToken == TL_VALUE || tLex.lastToken == TL_RPAREN; }

// The variety of an operand name: V, I, Ic, Vbe ... begin a reference to node or device data.
int NameVariety(const char* s, size_t n) {
    // "V", "Ic" and "Vbe" give 1, while "Vout" gives 0 because O is not in the list; the bracket
    // after it then opens an ordinary argument.
    if (n == 0 || (s[0] != 'v' && s[0] != 'V' && s[0] != 'i' && s[0] != 'I')) return 0;
    if (n == 1) return 1;
    char c = s[1];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return std::strchr("ABCDEGS678", c) ? 1 : 0;
}

int Lex(const char** text) {
    const char* s = *text;
    while (*s == ' ' || *s == '\t') s++;
    *text = s;
    tLex.type = kNumber;

    // Inside V( ) a node name may hold operator characters, so "n+1" in V(n+1) is one operand. The
    // text runs to a ',' or ')' outside nested brackets; a bracket without a partner counts as a
    // plain character.
    if (tLex.nodeText && *s && *s != ')' && *s != ',') {
        const char* p = s;
        while (*p && *p != ',' && *p != ')') {
            if (std::strchr("{([<", *p)) {
                const char* close = ClosingBrace2(p);
                if (close) {
                    p = close + 1;
                    continue;
                }
            }
            p++;
        }
        *text = p;
        tLex.type = kName;
        tLex.variety = 0;
        return TL_VALUE;
    }
    if (!*s) return TL_END;

    auto op = [&](int code, int length) {
        *text = s + length;
        tLex.variety = 0;
        return code;
    };
    switch (*s) {
    case '(':
    case '{': {
        // "2 (a)" and "(a) (b)" are split here, but a name before the bracket makes it a call.
        // *text stays on the bracket, so the next expression starts with it.
        if ((tLex.lastToken == TL_VALUE && tLex.lastType == kNumber) ||
            tLex.lastToken == TL_RPAREN)
            return TL_END;  // a new expression begins here
        if (tLex.variety == 1) tLex.nodeText = true;
        *text = s + 1;
        tLex.variety = 2;
        return TL_LPAREN;
    }
    case ')':
    case '}': {
        const char* p = s + 1;
        if (tLex.nodeText) {
            // In "V(out)@12" the '@' and its digits go with the bracket. Left unread, they would
            // begin a new expression, since an operand has just ended.
            if (*p == '@' && p[1] >= '0' && p[1] <= '9') {
                p += 2;
                while (*p >= '0' && *p <= '9') p++;
            }
            tLex.nodeText = false;
        }
        *text = p;
        tLex.variety = 0;
        return TL_RPAREN;
    }
    case '|': return op(TL_OR, 1);
    case '&': return op(TL_AND, 1);
    case '^': return op(TL_XOR, 1);
    case '~': return op(TL_NOT, 1);
    case '!': return s[1] == '=' ? op(TL_NE, 2) : op(TL_NOT, 1);
    case '*': return s[1] == '*' ? op(TL_POWER, 2) : op(TL_TIMES, 1);
    // "V(a) -V(b)" is therefore one subtraction and not two expressions.
    case '+': return op(AfterOperand() ? TL_PLUS : TL_UPLUS, 1);
    case '-': return op(AfterOperand() ? TL_MINUS : TL_UMINUS, 1);
    case '/': return op(TL_DIVIDE, 1);
    case ',': return op(TL_COMMA, 1);
    case '<':
        if (s[1] == '=') return op(TL_LE, 2);
        if (s[1] == '>') return op(TL_NE, 2);
        return op(TL_LT, 1);
    case '>': return s[1] == '=' ? op(TL_GE, 2) : op(TL_GT, 1);
    case '=':
        if (s[1] == '=') return op(TL_EQ, 2);
        return op(TL_END, 1);  // a single '=' is passed over
    default: break;
    }

    // This test stands behind the switch so that operators and closing brackets can still follow
    // an operand.
    if (AfterOperand()) return TL_END;  // a new expression begins here
    if (!isStringLeadByNumber(s)) {
        const char* p = s;
        int error = 0;
        normal::INPevaluate(&p, &error, 0);
        if (!error && p != s) {
            *text = p;
            tLex.type = kNumber;
            tLex.variety = 0;
            return TL_VALUE;
        }
    }
    const char* p = s;
    while (!IsNameEnd(*p)) p++;
    if (p == s) p++;  // a character that ends every name still makes progress
    *text = p;
    tLex.type = kName;
    tLex.variety = NameVariety(s, size_t(p - s));
    return TL_VALUE;
}

struct Element {
    int code;
    int type;
};

}  // namespace

int ParseLexer(const char** text) {
    if (!text) {
        tLex = LexerState{};
        return TL_END;
    }
    int code = Lex(text);
    tLex.lastToken = code;
    // lastType keeps the kind of the latest operand; the '(' case needs it to tell a number from a
    // name.
    if (code == TL_VALUE) tLex.lastType = tLex.type;
    return code;
}

void parseExpression(const char** text) {
    // An earlier parse may have stopped inside V( ), and its nodeText must not leak into this one.
    ParseLexer(nullptr);
    if (!text || !*text || !**text) return;
    Element stack[kStackSize];
    int top = 0;
    stack[0] = {TL_END, kNumber};
    int token = ParseLexer(text);
    int type = tLex.type;
    for (;;) {
        if (token == TL_END && top <= 1) return;
        // Operands and reduced groups share the code TL_VALUE and are passed over, because the
        // table relates only the operators, brackets and end marker around them. The TL_ codes are
        // its row and column numbers.
        int t = top;
        while (t > 0 && stack[t].code == TL_VALUE) t--;
        const int rel = normal::prectable[stack[t].code][token];
        // A refused operator has already been read, so *text stands behind it.
        if (rel == 4) return;
        if (rel == 2 || rel == 3) {
            if (top >= kStackSize - 1) return;
            stack[++top] = {token, type};
            token = ParseLexer(text);
            type = tLex.type;
            continue;
        }
        // Reduce the handle above the terminal that the one above it shifted onto.
        int upper = t;
        int lower = t;
        for (;;) {
            lower = upper - 1;
            if (lower > 0 && stack[lower].code == TL_VALUE) lower--;
            if (lower <= 0 || normal::prectable[stack[lower].code][stack[upper].code] == 2) break;
            upper = lower;
        }
        if (lower < 0) lower = 0;
        top = lower + 1;
        stack[top] = {TL_VALUE, kGroup};
    }
}

char* ParseExpression(const char** text) {
    if (!text || !*text) return nullptr;
    const char* start = *text;
    parseExpression(text);
    const char* end = *text;
    while (end > start && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '=' ||
                           (end[-1] >= 10 && end[-1] <= 13)))
        end--;
    // *text may have moved even so: a lone "=" is passed over and yields null.
    if (end == start) return nullptr;
    std::string s(start, end);
    return WfCopy(s.c_str());
}

char** BreakLineIntoExpressions(const char* line, int* count) {
    if (count) *count = 0;
    if (!line) return nullptr;
    std::string copy = line;
    for (char& c : copy)
        if (c == '\t' || c == ';') c = ' ';
    std::vector<std::string> parts;
    const char* p = copy.c_str();
    while (*p) {
        const char* from = p;
        parseExpression(&p);
        // Without progress the loop would never end.
        if (p == from) break;
        // "V(a) V(b)" gives "V(a) " and "V(b)". Nothing is trimmed, so "a=b" gives "a=" and "b".
        std::string part(from, p);
        if (part.find_first_not_of(' ') != std::string::npos) parts.push_back(std::move(part));
    }
    if (parts.empty()) return nullptr;
    char** out = static_cast<char**>(WfAlloc(parts.size() * sizeof(char*)));
    for (size_t i = 0; i < parts.size(); i++) out[i] = WfCopy(parts[i].c_str());
    if (count) *count = int(parts.size());
    return out;
}
