// The expression lexer and the operator-precedence parser of behavioral expressions.
#include "spice/precision.h"

#include "spice/inp/inpptree.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/miscutil.h"
#include "spice/ckt/cktdefs.h"
#include "spice/dev/devsup/devext.h"
#include "spice/fte/param.h"
#include "spice/inp/inpptreeint.h"
#include "spice/inp/inptables.h"
#include "spice/inp/inptok.h"
#include "spice/inp/ptfuncs.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"

namespace SPICE_NS {

namespace {

// ---- Lexer state ------------------------------------------------------------------------------

const char PtreeSpecials[] = " \t()&|^+-*/,<=>{}";

// Turns the text of a behavioral expression into a checked tree of nodes. INPgetTree pulls tokens
// from PTlexer, holds them on a stack and lets prectable decide when to push and when to reduce; a
// reduction builds its node through makepnode, mkfnode or mkb, and PTcheck walks the finished tree
// before it is handed out. The lexer's last token and the tables of variables are shared state
// outside the functions, so one parse has to end before the next begins, and INPgetTree resets
// both first. Names and nodes go to AddTrash and are not freed one by one.
sPTelement el;
int lasttoken = PT_PLACEHOLDER;
int lasttype = 0;
int LastTokenVariety = 0;  // 1 after a one-letter "v" or "i", 2 after "("
// Set by the '(' after a one-letter v or i and cleared by a closing bracket. While it is set, the
// lexer takes text as node or device names, not as arithmetic.
bool inVoltageOrCurrent = false;
const char* tokenStart = nullptr;  // where the last token began (after blanks)

// ':' and '?' are not in the list, so they do not end a name: x1:out is one name, and a condition
// that is a bare name needs a blank before its '?'.
bool IsPtreeSpecial(char c) { return c && std::strchr(PtreeSpecials, c); }

// Parse nodes keep pointing at these names after the lexer has moved on, so each gets its own
// storage on the trash list.
char* TrashCopy(const char* text, size_t n) {
    char* s = static_cast<char*>(AddTrash(tmalloc(n + 1)));
    std::memcpy(s, text, n);
    s[n] = '\0';
    return s;
}

// The end of a bracketed run that starts at p ('(' with its partner), or the end of text.
const char* SkipBracket(const char* p) {
    // Without a partner the result is the last character, not the terminator, so that the caller's
    // step forward lands on the terminator and not past it. The text at p must not be empty.
    int depth = 0;
    for (const char* q = p; *q; ++q) {
        if (*q == '(') ++depth;
        else if (*q == ')' && --depth == 0) return q;
    }
    return p + std::strlen(p) - 1;
}

// This one test separates a binary sign from a unary one, and also finds where an expression ends
// because two operands stand side by side.
bool PrevIsValueOrClose() { return lasttoken == TOK_VALUE || lasttoken == TOK_RPAREN; }

}  // namespace

// Tells a name such as 3rd from a number such as 3k or 1e5. A letter that can be a scale suffix
// makes it a number; an 'e' counts as an exponent only before a sign or digit, so 1e and 1ex are
// names.
bool isStringLeadByNumber(const char* text) {
    if (!text || !(*text >= '0' && *text <= '9')) return false;
    const char* p = text;
    while (*p >= '0' && *p <= '9') ++p;
    char c = *p;
    if (c == '\0' || IsPtreeSpecial(c) || c == '.') return false;
    if (c == 'e' || c == 'E') {
        char d = p[1];
        if (d == '\0') return true;
        if (d == '+' || d == '-' || (d >= '0' && d <= '9')) return false;
        c = d;
    }
    if (std::strchr("fpnumkgt%", c) || static_cast<unsigned char>(c) == 0xB5) return false;
    return IsAlpha(static_cast<unsigned char>(c));
}

// A null line resets the lexer and must come before a new expression. Otherwise the result points
// at one shared element that the next call overwrites, so the caller has to copy it.
sPTelement* PTlexer(const char** line) {
    if (!line) {
        lasttoken = PT_PLACEHOLDER;
        lasttype = 0;
        LastTokenVariety = 0;
        inVoltageOrCurrent = false;
        tokenStart = nullptr;
        std::memset(&el, 0, sizeof el);
        return nullptr;
    }
    const char* s = *line;
    while (*s == ' ' || *s == '\t') ++s;
    tokenStart = s;
    el.type = 0;
    el.value.real = 0.0;
    int variety = 0;

    // Runs to the ',' or ')' that ends the name and leaves it for the next call. Inner brackets
    // are jumped over, so in v(n(1,2),b) the first name is n(1,2). This keeps a name like a+b from
    // being split at the sign.
    if (inVoltageOrCurrent && *s && *s != ')' && *s != ',') {
        const char* p = s;
        while (*p && *p != ',' && *p != ')') {
            if (*p == '(') {
                const char* close = ClosingBrace(p);
                p = close ? close : SkipBracket(p);
                if (!*p) break;
            }
            ++p;
        }
        char* name = TrashCopy(s, size_t(p - s));
        StripSquareBraces(name);
        el.token = TOK_VALUE;
        el.type = 1;
        el.value.string = name;
        s = p;
    } else if (!*s) {
        el.token = PT_PLACEHOLDER;
    } else {
        switch (*s) {
        case '&': el.token = PT_AND; ++s; break;
        case '|': el.token = PT_OR; ++s; break;
        // The same sign means power in a Laplace expression and exclusive or elsewhere, so
        // CplxExpression has to be set before the first token is read.
        case '^': el.token = CplxExpression ? PT_POWER : PT_XOR; ++s; break;
        case '~': el.token = TOK_NOT; ++s; break;
        case '!':
            if (s[1] == '=') el.token = PT_NOT_EQU, s += 2;
            else el.token = TOK_NOT, ++s;
            break;
        case '*':
            if (s[1] == '*') el.token = PT_POWER, s += 2;
            else el.token = PT_TIMES, ++s;
            break;
        case '/': el.token = PT_DIVIDE; ++s; break;
        // In a-b the minus follows a value and is binary; in a*-b, or at the very start, it is
        // unary. The reset value of lasttoken makes a leading sign unary.
        case '+': el.token = PrevIsValueOrClose() ? PT_PLUS : TOK_UPLUS; ++s; break;
        case '-': el.token = PrevIsValueOrClose() ? PT_MINUS : TOK_UMINUS; ++s; break;
        case ',': el.token = PT_COMMA; ++s; break;
        case ':': el.token = PT_COLON; ++s; break;
        case '?': el.token = PT_QUESTION; ++s; break;
        case '<':
            if (s[1] == '>') el.token = PT_NOT_EQU, s += 2;
            else if (s[1] == '=') el.token = PT_LTE, s += 2;
            else el.token = PT_LT, ++s;
            break;
        case '>':
            if (s[1] == '=') el.token = PT_GTE, s += 2;
            else el.token = PT_GT, ++s;
            break;
        case '=':
            if (s[1] == '=') {
                el.token = PT_EQUAL, s += 2;
            } else {
                SpiceError("Unexpected equal sign in behavioral expression");
                el.token = PT_PLACEHOLDER;
            }
            break;
        case ')':
        case '}':
            el.token = TOK_RPAREN;
            inVoltageOrCurrent = false;
            ++s;
            break;
        case '(':
        case '{':
            // A bracket right after a number or a closing bracket cannot open a call, so it ends
            // the expression. It is not consumed, and the caller finds it at *line. After a name
            // it does open a call.
            if ((lasttoken == TOK_VALUE && lasttype == 0) || lasttoken == TOK_RPAREN) {
                el.token = PT_PLACEHOLDER;
            } else {
                el.token = TOK_LPAREN;
                if (LastTokenVariety == 1) inVoltageOrCurrent = true;
                ++s;
            }
            variety = 2;
            break;
        default:
            // In "v(1)*2 tc=1" the t follows a value, so the expression ends there and *line is
            // left at "tc" for whoever reads the rest of the card.
            if (PrevIsValueOrClose()) {
                el.token = PT_PLACEHOLDER;
                break;
            }
            {
                const char* p = s;
                int error = 0;
                Real v = 0.0;
                // Asked before the number reader, so that the 3 of a name like 3rd is not taken as
                // a value with the rest left over.
                bool name = isStringLeadByNumber(s);
                if (!name) {
                    v = INPevaluate(&p, &error, 0);
                    name = error != 0 || p == s;
                }
                if (name) {
                    p = s;
                    while (*p && !IsPtreeSpecial(*p)) ++p;
                    if (p == s) ++p;  // a lone character that ends names is still consumed
                    el.token = TOK_VALUE;
                    el.type = 1;
                    el.value.string = TrashCopy(s, size_t(p - s));
                    if (p - s == 1 && (*s == 'v' || *s == 'i')) variety = 1;
                } else {
                    el.token = TOK_VALUE;
                    el.type = 0;
                    el.value.real = v;
                }
                s = p;
            }
            break;
        }
    }
    LastTokenVariety = variety;
    lasttoken = el.token;
    lasttype = el.type;
    *line = s;
    return &el;
}

// The list may end with a null pointer or with an empty string, and the comparison is
// case-sensitive.
bool IsAspecialName(const char* name, const char** list) {
    if (!name || !list) return false;
    for (; *list && **list; ++list)
        if (std::strcmp(name, *list) == 0) return true;
    return false;
}

// The same current name may suit one device letter and not another: ib is accepted for m and q but
// not for j. Both arguments are compared in lower case.
bool isDeviceCurrent(const char* current, char letter) {
    if (!current) return false;
    auto any = [current](std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (std::strcmp(current, n) == 0) return true;
        return false;
    };
    switch (letter) {
    case 'a': return any({"i1", "i2", "i6", "i7", "i8"});
    case 'b': case 'c': case 'd': case 'e': case 'f': case 'g': case 'h': case 'i': case 'l':
    case 'r': case 's': case 'v': case 'w':
        return any({"i"});
    case 'j': case 'z': return any({"id", "ig", "is"});
    case 'm': return any({"id", "ig", "is", "ib"});
    case 'q': return any({"ic", "ib", "ie"});
    case 't': return any({"i1", "i2", "iint1", "iint2"});
    default: return false;
    }
}

// The keyword must be followed by white space, '(' or '=', so laplacex does not match. On success
// *text passes blanks and equal signs but stops at a '(', which belongs to the expression; on
// failure it does not move.
bool LaplaceIsNext(const char** text) {
    if (!text || !*text || !prefix("laplace", *text)) return false;
    const char* p = *text + 7;
    unsigned char c = static_cast<unsigned char>(*p);
    if (!((c >= 9 && c <= 13) || c == ' ' || c == '(' || c == '=')) return false;
    while (*p == ' ' || (*p >= 9 && *p <= 13) || *p == '=') ++p;
    *text = p;
    return true;
}

// ---- Variable table ---------------------------------------------------------------------------

namespace {

// Returns the index of an equal entry if there is one, so v(a)*v(a) uses a single variable. Nodes
// and special signals are compared by address; currents are compared by text, because their text
// is built anew for each use.
int AddVariable(void* ref, int type, bool byText) {
    for (int i = 0; i < Numvalues; ++i) {
        if (Types[i] != type) continue;
        if (byText ? std::strcmp(static_cast<char*>(Values[i].ref), static_cast<char*>(ref)) == 0
                   : Values[i].ref == ref)
            return i;
    }
    // Either array may move when it grows, so nodes must refer to a variable by index. Values and
    // Types are parallel and have to grow together.
    Values = static_cast<sPTvariable*>(trealloc(Values, sizeof(sPTvariable) * (Numvalues + 1)));
    Types = static_cast<int*>(trealloc(Types, sizeof(int) * (Numvalues + 1)));
    Values[Numvalues] = sPTvariable{ref, nullptr, nullptr};
    Types[Numvalues] = type;
    return Numvalues++;
}

const char* Ctx(const char* context) { return Cap(context ? context : ""); }

bool IsList(const sINPparseNode* n) { return n && n->type == PT_COMMA; }

// A list of n arguments is a chain of n-1 comma nodes. The walk keeps its own stack so that
// a table of many points does not recurse once per point; it visits the leaves left to right.
template <class Visit>
void ForEachArg(sINPparseNode* n, Visit visit) {
    std::vector<sINPparseNode*> pending;
    if (n) pending.push_back(n);
    while (!pending.empty()) {
        sINPparseNode* p = pending.back();
        pending.pop_back();
        if (p->type != PT_COMMA) {
            visit(p);
            continue;
        }
        // The right side is pushed first so that the left side is popped first, which gives the
        // order in which the arguments were written.
        if (p->right) pending.push_back(p->right);
        if (p->left) pending.push_back(p->left);
    }
}

int countArgsInTree(sINPparseNode* n) {
    int count = 0;
    ForEachArg(n, [&](sINPparseNode*) { ++count; });
    return count;
}

void FillInArgs(sINPparseNode* n, sINPparseNode** out, int* k) {
    ForEachArg(n, [&](sINPparseNode* p) { out[(*k)++] = p; });
}

// Each call written in the expression gets its own history record, so two uses of the same
// function do not share past values. The caller still has to fill in the operands.
sINPparseNode* NewHistoryNode(int code) {
    const sFuncEntry* e = FuncEntryOf(code);
    if (!e) return nullptr;
    sINPparseNode* n = PTnewNode(PT_HISTORY);
    n->funcname = const_cast<char*>(e->name);
    n->funcnum = e->code;
    n->function = e->function;
    n->numArgs = e->numArgs;
    auto* h = static_cast<sHistoryInfo*>(AddTrash(tmalloc(sizeof(sHistoryInfo))));  // like the tree
    h->code = code;
    n->history = h;
    return n;
}

// Ground gives ConstZero and adds no variable, so v(0) costs no slot. A name the circuit tables do
// not know is an error and gives null, as does a parse without tables.
sINPparseNode* VoltageNode(sINPparseNode* arg, const char* context) {
    char buf[32];
    const char* name;
    if (arg->type == PT_CONSTANT) {
        std::snprintf(buf, sizeof buf, "%d", int(arg->constant));
        name = buf;
    } else if (arg->type == PT_PLACEHOLDER) {
        name = arg->funcname ? arg->funcname : "";
    } else {
        SpiceInternalError(Build::TreeErrorNumber(77));
        return nullptr;
    }
    if (std::strcmp(name, "gnd") == 0 || std::strcmp(name, "0") == 0) return ConstZero;
    sCKTnode* node = nullptr;
    if (Tables) {
        // The lookup works on its own heap copy of the name, which is freed here only when no node
        // came back.
        char* nm = copy(name);
        node = INPtermFind(Circuit, &nm, Tables);
        if (!node) std::free(nm);
    }
    if (!node) {
        SpiceError("%s: Unknown circuit node: \"%s\" requested in behavioral source",
                   Ctx(context), name);
        return nullptr;
    }
    return mkvnode(AddVariable(node, PT_VAR_VOLTAGE, false));
}

}  // namespace

// Counting first gives the exact size that FillInArgs relies on, as that function checks no bound.
// The array holds pointers to the existing nodes, not copies.
sINPparseNode** ProcessVargs(sINPparseNode* list, int* count) {
    int n = countArgsInTree(list);
    auto** args = static_cast<sINPparseNode**>(AddTrash(tmalloc(sizeof(sINPparseNode*) * (n + 1))));
    int k = 0;
    FillInArgs(list, args, &k);
    *count = n;
    return args;
}

// Turns a stack entry into a node: a number becomes a constant, a name a signal or placeholder,
// and a built node is passed through. An operator entry gives null. With quiet set, names are not
// looked up as special signals.
sINPparseNode* makepnode(sPTelement* elem, signed char quiet) {
    if (!elem || elem->token != TOK_VALUE) return nullptr;
    switch (elem->type) {
    case 0: return mkcon(elem->value.real);
    case 2: return elem->value.pnode;
    case 1: {
        const char* name = elem->value.string;
        if (!quiet) {
            for (int i = 0; i < NspecialSigs; ++i) {
                if (std::strcmp(name, SpecSigList[i]) == 0) {
                    // The list's own pointer is passed, not the token's text, since AddVariable
                    // compares special signals by address. Passing the token would add a new
                    // variable for each mention.
                    sINPparseNode* n =
                        mkvnode(AddVariable(const_cast<char*>(SpecSigList[i]), PT_VAR_SPECIAL, false));
                    n->specialName = const_cast<char*>(SpecSigList[i]);
                    return n;
                }
            }
        }
        // The name stays unresolved for now. It is fine as the argument of v or of a current,
        // where mkfnode resolves it; if it survives elsewhere, PTcheck reports it as unknown.
        sINPparseNode* n = PTnewNode(PT_PLACEHOLDER);
        n->funcname = const_cast<char*>(name);
        return n;
    }
    default:
        SpiceInternalError(Build::TreeErrorNumber(75));
        return nullptr;
    }
}

sINPparseNode* mkfnode(const char* name, sINPparseNode* arg, const char* context) {
    if (!arg || !name) return nullptr;
    if (std::strcmp(name, "v") == 0) {
        // v(a,b) is built as v(a) minus v(b), so the later stages see only single-node voltages.
        if (IsList(arg)) {
            sINPparseNode* a = mkfnode("v", arg->left, context);
            sINPparseNode* b = mkfnode("v", arg->right, context);
            return mkb(PT_MINUS, a, b);
        }
        return VoltageNode(arg, context);
    }
    // A name starting with i is taken as a device current unless it is excluded here, so a new
    // function with that first letter must be added to this test. ic with argument q1 becomes the
    // variable ic(q1), 6 characters plus the terminator.
    if (name[0] == 'i' && std::strcmp(name, "inv") != 0 && std::strcmp(name, "int") != 0 &&
        std::strcmp(name, "if") != 0 && std::strcmp(name, "idt") != 0 &&
        std::strcmp(name, "idtmod") != 0) {
        if (arg->type != PT_PLACEHOLDER || !arg->funcname) {
            SpiceError("%s: Bad branch current syntax", Ctx(context));
            return nullptr;
        }
        size_t n = std::strlen(name) + std::strlen(arg->funcname) + 3;
        char* text = static_cast<char*>(AddTrash(tmalloc(n)));
        std::snprintf(text, n, "%s(%s)", name, arg->funcname);
        return mkvnode(AddVariable(text, PT_VAR_CURRENT, true));
    }
    const sFuncEntry* e = nullptr;
    // The unary signs arrive here under the names "-", "+" and "!", so they are found in the same
    // table as the named functions.
    if (*name)
        for (int i = 0; i < kNumFuncs && !e; ++i)
            if (std::strcmp(Funcs[i].name, name) == 0) e = &Funcs[i];
    if (!e) {
        SpiceError("    -- Syntax Error --\n%s(): No such function", name);
        return nullptr;
    }
    // Signs on constants are folded at once: code 24 hands the constant back and code 16 negates
    // it, so -3 is a leaf and not a function over 3.
    if (arg->type == PT_CONSTANT && (e->code == 24 || e->code == 16)) {
        if (e->code == 24) return arg;
        if (!CplxExpression) return mkcon(-arg->constant);
        sINPparseNode* n = PTnewNode(PT_CONSTANT);
        n->constant = -arg->constant;
        n->imag = 0.0 - arg->imag;  // +0 for a real constant (see the complex minus)
        return n;
    }
    int code = e->code;
    // Functions that depend on past values leave the ordinary path here, as they need a node with
    // a history and accept optional arguments. The limits on the count are therefore checked one
    // code at a time.
    if (isTimeDependentFunc(code)) {
        int count = 0;
        sINPparseNode** a = ProcessVargs(arg, &count);
        if (code == 47 && count != 1) {
            SpiceError("Syntax Error: function %s(): requires exactly one argument", name);
            return nullptr;
        }
        if (code == 48 && count > 3) {
            SpiceError("Syntax Error: function %s(): no more than 3 arguments are allowed", name);
            return nullptr;
        }
        if (code == 49 && count > 4) {
            SpiceError("Syntax Error: function %s(): requires no more than four arguments", name);
            return nullptr;
        }
        if (code == 53 && count < 2) {
            SpiceError("Syntax Error: function %s(): requires at least two arguments", name);
            return nullptr;
        }
        if (code == 53 && count > 3) {
            SpiceError("Syntax Error: function %s(): no more than 3 arguments are allowed", name);
            return nullptr;
        }
        Real maxDelay = 0.0;
        bool haveMax = false;
        if (code == 53) {
            // A constant delay is its own maximum, so f(x,2n) stores 2n and a third argument is
            // not consulted. A varying delay takes its maximum from the third argument, if given.
            // The negated comparison also turns away a NaN.
            if (a[1]->type == PT_CONSTANT) {
                if (!(a[1]->constant > 0.0)) {
                    SpiceError("A constant delay must be specified as positive definite.");
                    return nullptr;
                }
                maxDelay = a[1]->constant, haveMax = true;
            } else if (count == 3) {
                if (a[2]->type != PT_CONSTANT || !(a[2]->constant > 0.0)) {
                    SpiceError("Maximum delay must be specified as a positive definite constant.");
                    return nullptr;
                }
                maxDelay = a[2]->constant, haveMax = true;
            }
        }
        sINPparseNode* n = NewHistoryNode(code);
        if (!n) return nullptr;
        n->left = a[0];
        switch (code) {
        case 48:
            n->arg2 = count > 1 ? a[1] : ConstZero;
            n->right = count > 2 ? a[2] : ConstZero;
            break;
        case 49:
            // Omitted arguments are replaced by constants, so that no operand slot is left empty
            // for PTcheck, which rejects a null operand. The order of the slots is left, arg2,
            // right, arg4.
            n->arg2 = count > 1 ? a[1] : ConstZero;
            n->right = count > 2 ? a[2] : Const2PI;
            n->arg4 = count > 3 ? a[3] : ConstZero;
            break;
        case 53: n->right = a[1]; break;
        default: break;
        }
        sDelayInfo* d = addhistory(n->history);
        if (d && haveMax) d->maxDelay = maxDelay;
        return n;
    }
    switch (e->numArgs) {
    case 1:
        if (IsList(arg)) {
            SpiceError("Syntax Error: function %s(): requires exactly one argument", name);
            return nullptr;
        }
        return mkf(code, arg);
    case 2:
        if (!IsList(arg) || IsList(arg->left) || IsList(arg->right)) {
            SpiceError("Syntax Error: function %s(): requires exactly two arguments", name);
            return nullptr;
        }
        return mkf2(code, arg->left, arg->right);
    case 3:
        // Commas group to the left, so f(a,b,c) arrives as ((a,b),c). Exactly three arguments
        // means a list whose left side is a list of two plain items.
        if (!IsList(arg) || !IsList(arg->left) || IsList(arg->left->left) ||
            IsList(arg->left->right) || IsList(arg->right)) {
            SpiceError("Syntax Error: function %s(): requires exactly three arguments", name);
            return nullptr;
        }
        return mkf3(code, arg->left->left, arg->left->right, arg->right);
    case -1: {
        int count = 0;
        sINPparseNode** a = ProcessVargs(arg, &count);
        // A table with one point is a constant: for arguments x, 1, 5 the node of the 5 is
        // returned and no function node is made.
        if (count == 3) return a[2];
        sINPparseNode* n = mkf0(code);
        if (!n) return nullptr;
        n->varArgs = a;
        n->numVarArgs = count;
        return n;
    }
    default:
        SpiceInternalError(Build::TreeErrorNumber(79));
        return nullptr;
    }
}

// Catches what building the tree lets through: names that were not resolved, argument lists
// outside a call, and missing operands. It stops at the first failure.
bool PTcheck(sINPparseNode* p, const char* context) {
    if (!p) return false;
    switch (p->type) {
    case PT_PLACEHOLDER:
        if (p->funcname && *p->funcname) {
            SpiceError("%s:  -- Syntax Error --\nUnknown symbol: %s", Ctx(context), p->funcname);
        }
        return false;
    case PT_COMMA: return false;
    case PT_CONSTANT:
    case PT_VAR: return true;
    case PT_FUNCTION:
    case PT_HISTORY:
        switch (p->numArgs) {
        case -1:
            if (p->funcnum == 45) {
                if (p->numVarArgs <= 2)
                    SpiceError("%s: The table function requires at less three arguments",
                               Ctx(context));
                // The count must be odd: table(x,0,0,1,5) has one input and two points, 5
                // arguments, while 4 would leave a point without its value.
                if (p->numVarArgs % 2 == 0) {
                    SpiceError(
                        "%s: The table function requires the ordinate followed by pairs of table "
                        "points, i.e., it requires the total number of arguments to be odd",
                        Ctx(context));
                    return false;
                }
            }
            for (int i = 0; i < p->numVarArgs; ++i)
                if (!PTcheck(p->varArgs[i], context)) return false;
            return true;
        case 0: return true;
        case 1: return PTcheck(p->left, context);
        case 2: return PTcheck(p->left, context) && PTcheck(p->right, context);
        case 3:
            return PTcheck(p->left, context) && PTcheck(p->arg2, context) &&
                   PTcheck(p->right, context);
        case 4:
            return PTcheck(p->left, context) && PTcheck(p->arg2, context) &&
                   PTcheck(p->right, context) && PTcheck(p->arg4, context);
        case 5:
            return PTcheck(p->left, context) && PTcheck(p->arg2, context) &&
                   PTcheck(p->right, context) && PTcheck(p->arg4, context) &&
                   PTcheck(p->arg5, context);
        case 6:
            return PTcheck(p->left, context) && PTcheck(p->arg2, context) &&
                   PTcheck(p->right, context) && PTcheck(p->arg4, context) &&
                   PTcheck(p->arg5, context) && PTcheck(p->arg6, context);
        default: SpiceInternalError(Build::TreeErrorNumber(73)); return false;
        }
    default:
        // Type numbers 1 to 14 have two operands, in left and right. A new node type outside that
        // range needs its own case, or it ends in the internal error below.
        if (p->type >= 1 && p->type <= 14) return PTcheck(p->left, context) && PTcheck(p->right, context);
        SpiceInternalError(Build::TreeErrorNumber(74));
        return false;
    }
}

// ---- The parse loop ---------------------------------------------------------------------------

namespace {

constexpr int kStackSize = 200;

// True for operators, brackets and the end mark. Precedence is compared between these only, and
// values lying between them are stepped over.
bool IsTerm(const sPTelement& e) { return e.token != TOK_VALUE; }

bool IsNameEntry(const sPTelement& e, const char* name) {
    return e.token == TOK_VALUE && e.type == 1 && e.value.string &&
           (!name || std::strcmp(e.value.string, name) == 0);
}

// The expression with « after the character at `accepted` (before everything when null) and
// » after the character at `incoming`.
std::string Marked(const char* text, const char* accepted, const char* incoming) {
    // For "a+*b" with the '+' accepted and the '*' refused, the result is "a+«*»b", so the marks
    // enclose the offending token. An incoming position at the end puts » after the whole text.
    std::string out;
    size_t n = std::strlen(text);
    size_t a = accepted ? size_t(accepted - text) : size_t(-1);
    size_t b = incoming ? size_t(incoming - text) : n;
    if (!accepted) out += '\xAB';
    for (size_t i = 0; i < n; ++i) {
        out += text[i];
        if (i == a) out += '\xAB';
        if (i == b) out += '\xBB';
    }
    if (a != size_t(-1) && a >= n) out += '\xAB';
    if (b >= n) out += '\xBB';
    return out;
}

}  // namespace

void INPgetTree(const char** line, sINPparseTree** result, sCKTcircuit* ckt, sINPtables* tables,
                const char* context, signed char laplace) {
    // Set before anything else because both the lexer and the folding of signs in mkfnode read it.
    CplxExpression = laplace != 0;
    // The tree of an earlier parse still points at these arrays, so they go to the trash list and
    // are not freed or reused here.
    if (Values) AddTrash(Values);
    if (Types) AddTrash(Types);
    Values = nullptr;
    Types = nullptr;
    Numvalues = 0;
    Circuit = ckt;
    Tables = tables;
    auto* tree = static_cast<sINPparseTree*>(AddTrash(tmalloc(sizeof(sINPparseTree))));
    if (result) *result = tree;
    TheTree = tree;
    // Without the reset, a value left as the last token by an earlier parse would make a leading
    // '-' binary.
    PTlexer(nullptr);
    if (!line || !*line || !**line) {
        SpiceError("%s: Empty behavioral expression", Ctx(context));
        return;
    }
    const char* text = *line;
    const char* cursor = text;
    const char* accepted = nullptr;
    sPTelement stack[kStackSize];
    std::memset(stack, 0, sizeof stack);
    // Levels of the node of each value entry (0 for operator tokens), checked before a
    // reduction builds a deeper node: the constructors themselves walk their operands.
    int depth[kStackSize] = {};
    // Entry 0 is a floor with the same token as the end of the text, so the searches down the
    // stack always meet an operator and need no separate test for an empty stack.
    stack[0].token = PT_PLACEHOLDER;
    int top = 0;

    auto grammatical = [&]() {
        SpiceError("-- Grammatical Error --\n%s", text);
    };

    sPTelement incoming = *PTlexer(&cursor);
    const char* incomingPos = tokenStart;
    const char* beforeIncoming = incomingPos;  // the cursor before the incoming token

    for (;;) {
        if (top <= 1 && incoming.token == PT_PLACEHOLDER) break;
        int t = top;
        while (t > 0 && !IsTerm(stack[t])) --t;
        // The table answers 2 or 3 to push the incoming token and 4 for a pair that cannot stand
        // together; other answers reduce what is on the stack and keep the incoming token for the
        // next round.
        int act = prectable[stack[t].token][incoming.token];
        if (act == 2 || act == 3) {
            if (top >= kStackSize - 1) {
                SpiceError("%s: Syntax Error in:\n\"%s\"", Ctx(context), text);
                return;
            }
            stack[++top] = incoming;
            depth[top] = incoming.token == TOK_VALUE ? 1 : 0;
            accepted = incomingPos;
            beforeIncoming = cursor;
            incoming = *PTlexer(&cursor);
            incomingPos = tokenStart;
            continue;
        }
        if (act == 4) {
            std::string marked = Marked(text, accepted, incomingPos);
            SpiceError("%s:\n-- Syntax Error --\n%s", Ctx(context), marked.c_str());
            return;
        }
        // Reduce: find the handle.
        int st = top;
        // Walks down from operator to operator until the lower one yields to the upper, answer 2,
        // which marks the start of the handle. With a + b * c stacked and '+' yielding to '*', the
        // walk stops at '*', and the value before it joins in: b * c.
        int i = st;
        if (!IsTerm(stack[i]) && i > 0) --i;
        while (i > 0) {
            int j = i - 1;
            if (j > 0 && !IsTerm(stack[j])) --j;
            if (prectable[stack[j].token][stack[i].token] == 2) break;
            i = j;
        }
        int sp = i;
        if (sp > 0 && !IsTerm(stack[sp - 1])) --sp;
        if (sp < 1) sp = 1;

        int bound = 0;
        {
            // An argument list and a parenthesis add no level; the conditional's condition
            // lies below the handle.
            int from = st == sp + 2 && sp >= 3 && stack[sp + 1].token == PT_COLON ? sp - 2 : sp;
            int deepest = 0;
            // A plain operand counts 1 and an operation adds 1 to its deepest operand, so a*b+c
            // reaches 3. The limit is tested here, before the node exists.
            for (int k = from; k <= st; ++k) deepest = std::max(deepest, depth[k]);
            const bool flat = (st == sp + 2 && stack[sp + 1].token == PT_COMMA) ||
                              stack[sp].token == TOK_LPAREN || sp == st;
            bound = flat ? deepest : deepest + 1;
            if (bound > kMaxExpressionDepth) {
                SpiceError("%s: Behavioral expression nested too deeply (more than %d levels)",
                           Ctx(context), kMaxExpressionDepth);
                return;
            }
        }
        sINPparseNode* node = nullptr;
        int replaceFrom = sp;
        if (sp == st) {
            node = makepnode(&stack[sp], 0);
        } else if ((stack[sp].token == TOK_UMINUS || stack[sp].token == TOK_UPLUS ||
                    stack[sp].token == TOK_NOT) &&
                   st == sp + 1) {
            const char* fn = stack[sp].token == TOK_UMINUS ? "-"
                             : stack[sp].token == TOK_UPLUS ? "+"
                                                            : "!";
            node = mkfnode(fn, makepnode(&stack[st], 0), context);
        } else if (stack[sp].token == TOK_LPAREN && stack[st].token == TOK_RPAREN) {
            // A bracketed value is replaced by the value's own node. An empty pair gives null and
            // is reported as a grammatical error further down.
            node = st == sp + 2 ? makepnode(&stack[sp + 1], 0) : nullptr;
        } else if (sp + 1 <= st && stack[sp + 1].token == TOK_LPAREN &&
                   stack[st].token == TOK_RPAREN) {
            if (!IsNameEntry(stack[sp], nullptr) || st != sp + 3) {
                grammatical();
                return;
            }
            const char* fname = stack[sp].value.string;
            // Inside v() a node may share its name with a special signal, so the lookup of such
            // signals is switched off for the argument.
            bool quiet = std::strcmp(fname, "v") == 0;
            sINPparseNode* argNode = makepnode(&stack[sp + 2], quiet ? 1 : 0);
            node = mkfnode(fname, argNode, context);
            if (!node) {
                if (argNode) SpiceError("Syntax Error: no function made");
                else grammatical();
                return;
            }
        } else {
            if (st != sp + 2) {
                grammatical();
                return;
            }
            // In v(a,b) the list a,b is reduced before the call itself, so the enclosing v has to
            // be looked for below the handle. Otherwise a or b could already have become a special
            // signal.
            bool quiet = sp >= 2 && stack[sp - 1].token == TOK_LPAREN &&
                         IsNameEntry(stack[sp - 2], "v");
            sINPparseNode* l = makepnode(&stack[sp], quiet ? 1 : 0);
            sINPparseNode* r = makepnode(&stack[st], quiet ? 1 : 0);
            int op = stack[sp + 1].token;
            if (!l || !r) {
                grammatical();
                return;
            }
            if (op == PT_QUESTION) {
                if (r->type != PT_COLON) {
                    SpiceError("Bad <cond> ? <true> : <false> syntax.");
                    return;
                }
                node = mkf3(44, l, r->left, r->right);
            } else if (OpTypeIsGood(op)) {
                node = mkb(op, l, r);
                if (node && op == PT_COLON) {
                    // The handle is only "l : r"; the '?' and the condition lie just below it.
                    // They are taken in here, and replaceFrom moves down by two so that all five
                    // entries become one.
                    if (sp >= 3 && stack[sp - 1].token == PT_QUESTION) {
                        sINPparseNode* cond = makepnode(&stack[sp - 2], 0);
                        if (!cond) {
                            grammatical();
                            return;
                        }
                        node = mkf3(44, cond, l, r);
                        replaceFrom = sp - 2;
                    } else {
                        grammatical();
                        return;
                    }
                }
            } else {
                SpiceInternalError(Build::TreeErrorNumber(76));
                return;
            }
        }
        if (!node) {
            grammatical();
            return;
        }
        // Folding may have made a leaf, or handed back one of the operands.
        int built = bound;
        if (node->type == PT_CONSTANT || node->type == PT_VAR) built = 1;
        // When an operation folds away to one of its operands, the entry takes that operand's
        // level, so folded steps do not use up the depth limit.
        for (int k = replaceFrom; k <= st; ++k)
            if (stack[k].token == TOK_VALUE && stack[k].type == 2 &&
                stack[k].value.pnode == node && depth[k] > 0)
                built = std::min(built, depth[k]);
        // The whole handle shrinks to one value entry. The next round compares the operator now
        // below it with the same incoming token.
        depth[replaceFrom] = built;
        stack[replaceFrom].token = TOK_VALUE;
        stack[replaceFrom].type = 2;
        stack[replaceFrom].value.pnode = node;
        top = replaceFrom;
    }
    (void)beforeIncoming;
    // The expression ends after its last token; the incoming end token consumed nothing.
    *line = incomingPos ? incomingPos : cursor;
    // An expression of a single token, such as 5, ends the loop without a reduction, so its raw
    // entry is turned into a node only here.
    sINPparseNode* root = top >= 1 ? makepnode(&stack[1], 0) : nullptr;
    if (!root) {
        grammatical();
        return;
    }
    if (!PTcheck(root, context)) {
        SpiceError("%s: Syntax Error in:\n\"%s\"", Ctx(context), text);
        return;
    }
    // Filled only once the check has passed. After an error return these fields have not been
    // assigned, although *result may already point at the tree.
    tree->numVars = Numvalues;
    tree->varTypes = Types;
    tree->vars = Values;
    tree->tree = root;
}

}  // namespace SPICE_NS
