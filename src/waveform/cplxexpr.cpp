// CCplxExpression: compile, lexer and names, tree building, differentiation with respect to
// frequency, units and evaluation over complex data.
#include "waveform/cplxexpr.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "foundation/miscutil.h"
#include "waveform/complex.h"
#include "waveform/plotdefs.h"
#include "waveform/plotexpand.h"
#include "waveform/plotexprlex.h"
#include "waveform/plotfuncs.h"
#include "waveform/plotunits.h"
#include "waveform/rawdataset.h"

using Expander = PlotExpander<CCplxExpression>;

namespace {

using C1 = sComplex (*)(sComplex);
using C2 = sComplex (*)(sComplex, sComplex);

// The square has a table row of its own, which mkb also uses for x^2. For 3+4j it gives 9 - 16 =
// -7 and 2*3*4 = 24.
sComplex CplxSquare(sComplex z) { return {z.re * z.re - z.im * z.im, 2.0 * z.re * z.im}; }

// Turns a function pointer into the one type the table can hold. Naming C1 or C2 at the call also
// picks the sComplex overload of the library function. A pointer must be cast back to its exact
// type before it is called, as mkf and Eval do.
template <class F>
void (*G(F f))() {
    return reinterpret_cast<void (*)()>(f);
}

// One callable name. The code, not the row number, is what the tree keeps and what Differentiate
// and UnitEval switch on, so names that mean the same share a code. func is null for operations
// that are rewritten as trees instead of being called.
struct sCplxFunc {
    const char* name;
    uint32_t code;
    void (*func)();
    int32_t nArgs;
};

// Names for some of the codes in the table below; the others appear there and in the switches as
// plain numbers. A code changed here has to change in its table row too.
enum : uint32_t {
    CF_ABS = 17,
    CF_CBRT = 55,
    CF_DB = 56,
    CF_INVDB = 57,
    CF_MAG = 58,
    CF_PH = 59,
    CF_RE = 60,
    CF_IM = 61,
    CF_CONJ = 65,
    CF_TG = 70,
};

// Rows may be reordered, but Row() takes the first one with a code, so the first of several
// aliases supplies the name stored in the tree. The rows "-" and "+" serve the unary operators
// through mkfcode. The code 62 of "d" has to equal FN_D, which DoDifferentiations looks for.
const sCplxFunc CplxFuncs[] = {
    {"abs", 17, G<C1>(CplxAbs), 1},
    {"acos", 0, G<C1>(UI_CplxAcos), 1},
    {"acosh", 1, G<C1>(CplxAcosh), 1},
    {"asin", 2, G<C1>(UI_CplxAsin), 1},
    {"asinh", 3, G<C1>(CplxAsinh), 1},
    {"atan", 4, G<C1>(UI_CplxAtan), 1},
    {"arctan", 4, G<C1>(UI_CplxAtan), 1},
    {"atanh", 5, G<C1>(CplxAtanh), 1},
    {"cos", 6, G<C1>(UI_CplxCos), 1},
    {"cosh", 7, G<C1>(CplxCosh), 1},
    {"exp", 8, G<C1>(CplxExp), 1},
    {"ln", 9, G<C1>(CplxLog), 1},
    {"log", 9, G<C1>(CplxLog), 1},
    {"log10", 10, G<C1>(CplxLog10), 1},
    {"sin", 11, G<C1>(UI_CplxSin), 1},
    {"sinh", 12, G<C1>(CplxSinh), 1},
    {"sqrt", 13, G<C1>(CplxSqrt), 1},
    {"tan", 14, G<C1>(UI_CplxTan), 1},
    {"tanh", 15, G<C1>(CplxTanh), 1},
    {"-", 16, G<C1>(CplxUminus), 1},
    {"+", 24, G<C1>(CplxUplus), 1},
    {"cbrt", 55, G<C1>(CplxCbrt), 1},
    {"db", 56, G<C1>(CplxDB), 1},
    {"invdb", 57, G<C1>(CplxInvDB), 1},
    {"mag", 58, G<C1>(CplxAbs), 1},
    {"ph", 59, G<C1>(UI_CplxPhase), 1},
    {"re", 60, G<C1>(CplxReal), 1},
    {"im", 61, G<C1>(CplxImag), 1},
    {"square", 54, G<C1>(CplxSquare), 1},
    {"d", 62, nullptr, 1},
    {"conj", 65, G<C1>(UI_CplxConjugate), 1},
    {"pow", 37, G<C2>(CplxPow), 2},
    {"arccos", 0, G<C1>(UI_CplxAcos), 1},
    {"arcsin", 2, G<C1>(UI_CplxAsin), 1},
    {"tg", 70, nullptr, 1},
};
constexpr int NCplxFuncs = int(sizeof CplxFuncs / sizeof CplxFuncs[0]);
static_assert(NCplxFuncs == 35, "the complex function table has 35 rows");

// The length is compared as well as the text, so "cos" can't match the row "cosh". Case is
// ignored. Returns the row number, or -1.
int FindCplxFunc(const char* name, size_t length) {
    for (int i = 0; i < NCplxFuncs; i++)
        if (std::strlen(CplxFuncs[i].name) == length &&
            strncasecmp(CplxFuncs[i].name, name, length) == 0)
            return i;
    return -1;
}

// Maps a code to its row. The -1 for an unknown code is caught by mkf, which raises an error.
int Row(uint32_t code) {
    for (int i = 0; i < NCplxFuncs; i++)
        if (CplxFuncs[i].code == code) return i;
    return -1;
}

// Indexed by unitKind - 1. The kinds are the single bits 1, 2, 4 and 8, so only slots 0, 1, 3 and
// 7 are filled and the null slots between them mean no unit.
const char* const kDerivUnits[8] = {"[V]",   "[A]",   nullptr, "[ohm]",
                                    nullptr, nullptr, nullptr, "[ohm,-1]"};
constexpr double kTwoPi = 6.283185307179586;

bool IsConstant(const sCParseNode* n) { return n && n->type == NODE_CONSTANT; }
// An exact comparison, used to spot 0, 1, 2 and 0.5. A value that is merely close to one of these
// is not simplified.
bool Is(const sCParseNode* n, double re) {
    return IsConstant(n) && n->value.re == re && n->value.im == 0.0;
}
bool IsPair(const sCParseNode* n) { return n && n->type == PT_COMMA; }

sComplex Add(sComplex a, sComplex b) { return {a.re + b.re, a.im + b.im}; }
sComplex Sub(sComplex a, sComplex b) { return {a.re - b.re, a.im - b.im}; }
sComplex Mul(sComplex a, sComplex b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
sComplex Scale(sComplex a, double s) { return {a.re * s, a.im * s}; }

}  // namespace

// ---- Lifetime and compile -------------------------------------------------------------------

CCplxExpression::CCplxExpression() = default;

// Nodes are freed from the pool list, never by walking the tree: Differentiate reuses operands in
// several places, so a walk would reach and free some nodes twice. The data set, the measurement
// list and the caller's parameters are not freed here.
CCplxExpression::~CCplxExpression() {
    for (uint32_t i = 0; i < m_nNodes; i++) free(m_nodes[i]);
    free(m_nodes);
    for (uint32_t i = 0; i < m_nStrings; i++) free(m_strings[i]);
    free(m_strings);
    free(m_args);
}

// Stores the message in m_error and leaves by an exception. It never returns, which is why
// functions with a result may end in a call to it.
void CCplxExpression::Raise(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    m_error.FormatV(fmt, ap);
    va_end(ap);
    throw sPlotRaised{};
}

void CCplxExpression::LexError(const sLexer& L, int code) { Expander::LexError(*this, L, code); }

// The null test comes before anything else because the lexer and the node builders read m_dataSet
// without testing it.
char* CCplxExpression::Compile(const char* text, CRawSimDataSet* data, bool wantUnits) {
    if (!data) return copy("Internal Error");
    return CompileAll(text, data, wantUnits, Pserver.GetParamTbl(), true);
}

// The measurement list is kept by pointer and read while names are looked up, so it has to stay
// alive during the compile. A null list counts as empty whatever nMeas says. Units are not
// collected on this path, which lets mkb fold constant arithmetic.
char* CCplxExpression::Compile(const char* text, CRawSimDataSet* data, const sMeasValue* meas,
                               int nMeas, sPlotParam* params) {
    m_meas = meas;
    m_nMeas = meas ? nMeas : 0;
    if (!data) return copy("Internal Error");
    m_callerParams = params;
    if (!params) return CompileAll(text, data, false, Pserver.GetParamTbl(), true);
    return CompileAll(text, data, false, params, false);
}

char* CCplxExpression::CompileAll(const char* text, CRawSimDataSet* data, bool wantUnits,
                                  sPlotParam* params, bool ownTable) {
    // Both fields have to be set before the expander starts, since lexing and tree building read
    // them.
    m_wantUnits = wantUnits;
    m_dataSet = data;
    return Expander::CompileWithTable(*this, data, text, params, ownTable);
}

char* CCplxExpression::compile(const char* text) {
    return PlotParser<CCplxExpression>::CompileText(*this, text);
}

char* CCplxExpression::PoolString(const char* text, size_t length) {
    return Expander::PoolString(*this, text, length);
}

void CCplxExpression::ResolveParams() { Expander::ResolveParams(*this); }

// ---- Lexer ---------------------------------------------------------------------------------

int CCplxExpression::LookUpVariable(const char* name, size_t length) const {
    // The whole display name has to match, with case ignored. Of two columns with the same name
    // the first wins. The index found is also the column's place within each record.
    for (uint32_t v = 0; v < m_dataSet->m_nVars; v++) {
        const char* d = m_dataSet->m_vars[v].displayName;
        if (d && std::strlen(d) == length && strncasecmp(d, name, length) == 0) return int(v);
    }
    return -1;
}

int CCplxExpression::IsUserFunction(const char* name, size_t length) const {
    return Expander::FindParam(*this, name, length, true);
}

int CCplxExpression::IsUserParam(const char* name, size_t length) const {
    return Expander::FindParam(*this, name, length, false);
}

int CCplxExpression::IsFuncArg(const char* name, size_t length) const {
    return Expander::FindArg(*this, name, length);
}

// Reads one token at L.pos and moves past it. An operand comes back as PT_VALUE with a kind number
// that makepnode or the parser acts on: 0 is a constant, 3 a node voltage, 5 the abscissa, 8 a
// built-in function, 9 a column found by its plain name, 10 the angular frequency, 11 a user
// function and 13 an argument of one. The order of the tests matters, because V(, I( and the
// abscissa name have to be seen before ordinary identifiers.
CCplxExpression::sElement CCplxExpression::Lex(sLexer& L) {
    sElement el{};
    el.token = PT_VALUE;
    const char* p = L.pos;
    while (PlotIsSpace((unsigned char)*p)) p++;
    L.prevStart = L.tokStart;
    L.tokStart = p;
    L.pos = p;
    // Decides whether + and - are binary: they are after a value or a closing bracket, and unary
    // anywhere else. In 2*-3 the last token is the multiplication, so the minus is unary.
    const bool operand = L.last == PT_RPAREN || L.last == PT_VALUE;
    const bool hasFreq = m_dataSet->m_nVars && (m_dataSet->m_vars[0].flags & VAR_FREQUENCY);
    char c = *p;
    auto finish = [&](uint32_t token, const char* end) {
        el.token = token;
        L.pos = end;
    };
    // Gives the length from p through the closing bracket. With no bracket it moves to the end of
    // the text and reports error 2; the line after it depends on LexError not returning.
    auto through = [&](const char* close) {
        if (!close) {
            L.pos = p + std::strlen(p);
            LexError(L, 2);
        }
        return size_t(close + 1 - p);
    };
    // A bracketed name that must be a column of the data set: p through close, then a step.
    auto column = [&](const char* close, uint32_t kind, const char* what) {
        // The name is looked up with its prefix and brackets, as the data set stores it, so the
        // closing bracket counts in the length.
        size_t n = through(close);
        int v = LookUpVariable(p, n);
        if (v < 0) Raise("%s: %.*s", what, int(n), p);
        el.kind = kind;
        el.index = uint32_t(v);
        L.pos = p + n;
        PlotTakeStep(&L.pos, &el.step);
    };
    // The position stays on the terminator, so reading again at the end gives the same token.
    if (!c) {
        finish(PT_PLACEHOLDER, p);
    } else if (c == '=') {
        if (p[1] != '=') Raise("Bad equality test\n");
        finish(PT_EQUAL, p + 2);
    } else if (c == '*') {
        if (p[1] == '*')
            finish(PT_POWER, p + 2);
        else
            finish(PT_TIMES, p + 1);
    } else if (c == '^') {
        finish(PT_POWER, p + 1);
    } else if (c == '+') {
        finish(operand ? PT_PLUS : PT_UPLUS, p + 1);
    } else if (c == '-') {
        finish(operand ? PT_MINUS : PT_UMINUS, p + 1);
    } else if (c == '/') {
        finish(PT_DIVIDE, p + 1);
    } else if (c == ',') {
        finish(PT_COMMA, p + 1);
    } else if (c == '(' || c == '{') {
        finish(PT_LPAREN, p + 1);
    } else if (c == ')' || c == '}') {
        finish(PT_RPAREN, p + 1);
    } else if (c == '!' || c == '&' || c == '|' || c == '<' || c == '>') {
        // Comparison and logic signs are refused with the same code as an unknown character.
        LexError(L, 11);
    } else if ((c == 'V' || c == 'v') && p[1] == '(') {
        const char* open = p + 2;
        const char* close = std::strchr(open, ')');
        // Only the check inside through is wanted here: it rejects a missing bracket before close
        // is used in the pointer arithmetic below.
        through(close);
        const char* comma = static_cast<const char*>(std::memchr(open, ',', size_t(close - open)));
        const char* nodeEnd = comma ? comma : close;
        const char* ref = comma ? comma + 1 : close;
        const char* refEnd = ref;
        while (refEnd < close && *refEnd != ',') refEnd++;
        PlotTrim(&open, &nodeEnd);
        PlotTrim(&ref, &refEnd);
        // The body lexer of user functions takes every node name as it stands.
        const bool testGround = !L.body;
        // An empty reference or, outside a function body, a ground reference is dropped, so the
        // voltage is read from a single column.
        bool hasRef = refEnd > ref && !(testGround && PlotIsDatumGround(ref, int(refEnd - ref)));
        // Columns hold voltages of single nodes, so each side of V(a,b) is looked up on its own as
        // V(a) and V(b).
        auto voltage = [&](const char* b, const char* e) {
            std::string name = "V(" + std::string(b, size_t(e - b)) + ")";
            int v = LookUpVariable(name.c_str(), name.size());
            if (v < 0) Raise("Unknown voltage requested: %.*s", int(e - b), b);
            return v;
        };
        el.kind = 3;
        // Ground has no column. Alone it becomes the constant 0 with the unit V; as the first of
        // two nodes it leaves the second one negated, so V(ground,b) is -V(b).
        if (testGround && PlotIsDatumGround(open, int(nodeEnd - open))) {
            if (!hasRef) {
                el.kind = 0;
                std::strcpy(el.unitName, "V");
            } else {
                el.index = uint32_t(voltage(ref, refEnd));
                el.negate = true;
            }
        } else {
            el.index = uint32_t(voltage(open, nodeEnd));
            // An index2 of 0 means no reference. That is free to use because column 0 is the
            // abscissa and not a node voltage.
            if (hasRef) el.index2 = voltage(ref, refEnd);
        }
        L.pos = close + 1;
        // The constant made for ground has no column, so no step is read after it.
        if (el.kind == 3) PlotTakeStep(&L.pos, &el.step);
    } else if ((c == 'I' || c == 'i') && p[1] == '(') {
        column(std::strchr(p, ')'), 4, "Unknown current requested");
    } else if (PlotIsNetWorkParam(p)) {
        column(std::strchr(p, ')'), 14, "Unknown S-parameter requested");
    } else if (m_scaleNameLen && strncasecmp(p, m_scaleName, m_scaleNameLen) == 0 &&
               !CharIsOKforString((unsigned char)p[m_scaleNameLen]) && p[m_scaleNameLen] != '(') {
        // The element was zeroed at the start, so its index is 0, the abscissa column.
        el.kind = 5;
        L.pos = p + m_scaleNameLen;
    } else if (!L.body && std::strncmp(p, "freq", 4) == 0 &&
               !CharIsOKforString((unsigned char)p[4])) {
        // "freq" at the very end of the text is the abscissa too.
        if (!hasFreq) Raise("Frequency isn't present in this dataset.");
        el.kind = 5;
        L.pos = p + 4;
    } else if ((c >= '0' && c <= '9') || c == '.') {
        sPlotNumber num;
        int code = PlotLexNumber(p, true, m_wantUnits, false, &num);
        if (code) {
            L.pos = num.errorAt;
            LexError(L, code);
        }
        L.pos = num.end;
        el.kind = 0;
        el.value = num.imaginary ? sComplex{0.0, num.value} : sComplex{num.value, 0.0};
        std::memcpy(el.unitName, num.unit, sizeof el.unitName);
    } else if (isDeviceCurrent(p)) {
        column(PlotMatchingClose(p + 2), 7, "Unknown current requested");
    } else if (isDeviceVoltage(p)) {
        column(std::strchr(p, ')'), 6, "Unknown device voltage");
    } else if (IsAlpha((unsigned char)c)) {
        LexIdentifier(L, el);
    } else {
        LexError(L, 11);
    }
    // Remembered for the next call, where it decides between unary and binary signs.
    L.last = el.token;
    std::string span(L.tokStart, size_t(L.pos - L.tokStart));
    L.token->Set(span.c_str());
    return el;
}

// Resolves a name by a fixed order of precedence. Inside a user function's body the arguments,
// user functions and user parameters come first and can hide built-in names. In the main text
// built-in names, constants and measurement results come before user names, and data columns come
// last in both cases.
void CCplxExpression::LexIdentifier(sLexer& L, sElement& el) {
    const char* p = L.tokStart;
    const char* e = p + 1;
    while (CharIsOKforString((unsigned char)*e)) e++;
    L.pos = e;
    const size_t len = size_t(e - p);
    std::string name(p, len);
    const bool hasFreq = m_dataSet->m_nVars && (m_dataSet->m_vars[0].flags & VAR_FREQUENCY);
    // Only a parameter that has a number can stand as a value; one that still has text is an
    // error, reported at the last character of the name. The second number becomes the imaginary
    // part.
    auto userParam = [&](int u) {
        if (m_params[u].text) {
            L.pos = e - 1;
            LexError(L, 15);
        }
        el.kind = 0;
        el.value = {m_params[u].value, m_params[u].value2};
        if (m_wantUnits) std::memcpy(el.unitName, m_params[u].unit, sizeof el.unitName);
    };
    if (L.body) {
        int a = IsFuncArg(p, len);
        if (a >= 0) {
            el.kind = 13;
            el.index = uint32_t(a);
            return;
        }
        int f = IsUserFunction(p, len);
        if (f >= 0) {
            el.kind = 11;
            el.index = uint32_t(f);
            return;
        }
        int u = IsUserParam(p, len);
        if (u >= 0) return userParam(u);
    }
    // A function body is accepted without a frequency axis; in the main text its absence is an
    // error at once.
    if (strcasecmp(name.c_str(), "w") == 0 || strcasecmp(name.c_str(), "omega") == 0) {
        if (!L.body && !hasFreq)
            Raise("Angular Frequency, %s, isn't present in this dataset.", name.c_str());
        el.kind = 10;
        return;
    }
    if (name == "i") {
        el.kind = 0;
        el.value = {0.0, 1.0};
        return;
    }
    int row = FindCplxFunc(p, len);
    // Without an opening bracket the name isn't a function call, so a parameter or column may
    // share a name such as "d" or "re".
    if (row >= 0 && NextCharIsOpenParentheses(e)) {
        el.kind = 8;
        el.index = uint32_t(row);
        return;
    }
    double k;
    if (PlotNamedConstant(name.c_str(), &k)) {
        el.kind = 0;
        el.value = {k, 0.0};
        return;
    }
    for (int m = 0; m < m_nMeas; m++) {
        // Entries without a name are skipped. A matching entry that has no result yet stops the
        // compile instead of reading as 0.
        if (!m_meas[m].name || strcasecmp(m_meas[m].name, name.c_str()) != 0) continue;
        if (!m_meas[m].evaluated) Raise("Calling Unevaluated .meas result: \"%s\"", name.c_str());
        el.kind = 0;
        el.value = {m_meas[m].value[0], m_meas[m].value[1]};
        return;
    }
    if (!L.body) {
        int f = IsUserFunction(p, len);
        if (f >= 0) {
            el.kind = 11;
            el.index = uint32_t(f);
            return;
        }
        int u = IsUserParam(p, len);
        if (u >= 0) return userParam(u);
    }
    int v = LookUpVariable(p, len);
    if (v >= 0) {
        el.kind = 9;
        el.index = uint32_t(v);
        return;
    }
    // While flattening, an unknown name is passed on as kind 1 instead of being an error.
    // makepnode has no case for that kind, so it must not reach tree building.
    if (!L.body && m_flattening) {
        el.kind = 1;
        return;
    }
    if (!L.body && NextCharIsOpenParentheses(e))
        Raise("    -- Syntax Error --\n%s(): No such function", name.c_str());
    // Puts the position on the last character of the name, so that the error points at the name
    // and not at what follows it.
    L.pos = e - 1;
    LexError(L, 9);
}

// ---- Tree building -------------------------------------------------------------------------

sCParseNode* CCplxExpression::MakeNode() {
    // The list doubles from 16 entries. Nodes are allocated one by one and only the list moves, so
    // pointers to nodes stay valid as it grows.
    if (m_nNodes == m_nodesCap) {
        m_nodesCap = m_nodesCap ? m_nodesCap * 2 : 16;
        m_nodes = static_cast<sCParseNode**>(trealloc(m_nodes, m_nodesCap * sizeof(sCParseNode*)));
    }
    // The memory has to come zeroed: the builders set only the fields they need, while SetDepth,
    // UnitEval and StepValue read others, such as the children, the unit name and the step cursor.
    sCParseNode* n = static_cast<sCParseNode*>(tmalloc(sizeof(sCParseNode)));
    // The node is listed before anything else can raise, so the destructor frees it even when the
    // compile is abandoned halfway.
    m_nodes[m_nNodes++] = n;
    n->depth = 1;
    return n;
}

// A node is one deeper than its deeper child: children of depth 2 and 5 give 6. The limit bounds
// the recursion of Eval, Differentiate and UnitEval. Comma nodes only join arguments and are let
// past it.
void CCplxExpression::SetDepth(sCParseNode* n) {
    int d = 0;
    if (n->left) d = n->left->depth;
    if (n->right && n->right->depth > d) d = n->right->depth;
    n->depth = d + 1;
    if (n->type != PT_COMMA && n->depth > kPlotMaxTreeDepth) Raise("Expression nested too deeply");
}

// The unit is kept only when units are wanted, and is cut to the size of the field.
sCParseNode* CCplxExpression::mkcon(sComplex value, const char* unit) {
    sCParseNode* n = MakeNode();
    n->type = NODE_CONSTANT;
    n->value = value;
    if (unit && m_wantUnits) std::snprintf(n->unitName, sizeof n->unitName, "%s", unit);
    return n;
}

// Makes a leaf that reads the data: var 0 is the abscissa, a positive var a column, and -1 the
// angular frequency, which has no column and so skips the flags. With derivative set, the leaf
// stands for the column's slope over frequency.
sCParseNode* CCplxExpression::mkvnode(int32_t var, int64_t step, bool derivative) {
    sCParseNode* n = MakeNode();
    n->type = derivative ? NODE_DERIV : NODE_COLUMN;
    n->var = var;
    n->step = step;
    if (var >= 0 && uint32_t(var) < m_dataSet->m_nVars) {
        // The first flag that matches decides, so a column has one unit kind at most.
        uint32_t f = m_dataSet->m_vars[var].flags;
        n->unitKind = (f & VAR_VOLTAGE)       ? 1
                      : (f & VAR_CURRENT)     ? 2
                      : (f & VAR_IMPEDANCE)   ? 4
                      : (f & VAR_CONDUCTANCE) ? 8
                                              : 0;
    }
    // StepValue depends on the step's record range in the node, and nothing else in this builder
    // fills it in.
    PlotParser<CCplxExpression>::BindStep(*this, m_dataSet, step, n);
    return n;
}

sCParseNode* CCplxExpression::makepnode(const sElement& el) {
    switch (el.kind) {
    case 0: return mkcon(el.value, el.unitName);
    case 2: return el.node;
    case 3: {
        sCParseNode* a = mkvnode(int32_t(el.index), el.step, false);
        // Code 16 is the unary minus, used for V(ground,b).
        if (el.negate) return mkfcode(16, a);
        if (el.index2 == 0) return a;
        // Both sides take the same step, so the difference compares one run with itself.
        return mkb(PT_MINUS, a, mkvnode(el.index2, el.step, false));
    }
    case 4:
    case 5:
    case 6:
    case 7:
    case 9:
    case 14: return mkvnode(int32_t(el.index), el.step, false);
    case 10: return mkvnode(-1, 0, false);
    // Calls of user functions have to be replaced by their bodies before this point; one that is
    // still here can't be turned into a node.
    case 11: Raise("Trouble expanding user-defined function \"%s\"", m_params[el.index].name);
    default: Raise("Internal Error");
    }
}

// Builds a binary node, simplifying arithmetic on the way. It may return an operand or a new
// constant instead of a new node, so callers must use the result and not expect a node of type op.
sCParseNode* CCplxExpression::mkb(uint32_t op, sCParseNode* a, sCParseNode* b) {
    if (!((op >= PT_AND && op <= PT_POWER) || op == PT_COMMA || op == PT_COLON))
        Raise("Internal Error");
    auto binary = [&]() {
        sCParseNode* n = MakeNode();
        n->type = op;
        n->left = a;
        n->right = b;
        SetDepth(n);
        return n;
    };
    // Commas, comparisons and nodes that lack an operand are built as they are; the
    // simplifications below read both operands.
    if (op < PT_PLUS || op > PT_POWER || !a || !b) return binary();
    const bool ca = IsConstant(a), cb = IsConstant(b);
    // Folding produces a constant without a unit, so it is done only when units aren't wanted.
    if (!m_wantUnits && ca && cb) {
        sComplex x = a->value, y = b->value, r;
        switch (op) {
        case PT_PLUS: r = Add(x, y); break;
        case PT_MINUS: r = Sub(x, y); break;
        case PT_TIMES: r = Mul(x, y); break;
        case PT_DIVIDE: r = CplxDiv(x, y); break;
        default: r = CplxPow(x, y); break;
        }
        return mkcon(r, nullptr);
    }
    auto zero = [](const sCParseNode* n) { return Is(n, 0.0); };
    auto one = [](const sCParseNode* n) { return Is(n, 1.0); };
    switch (op) {
    case PT_PLUS:
        if (zero(b)) return a;
        if (zero(a)) return b;
        break;
    case PT_MINUS:
        if (zero(b)) return a;
        if (zero(a)) return mkfcode(16, b);
        break;
    case PT_TIMES:
        // The other operand is dropped without being evaluated, so 0*x is 0 even at points where x
        // is infinite.
        if (zero(a) || zero(b)) return mkcon({0.0, 0.0}, nullptr);
        // When units are wanted the factor 1 has to stay, since it may carry one, such as one
        // ampere.
        if (!m_wantUnits && one(a)) return b;
        if (!m_wantUnits && one(b)) return a;
        break;
    case PT_DIVIDE:
        if (zero(a)) return a;
        if (!m_wantUnits && one(b)) return a;
        break;
    case PT_POWER:
        // Agrees with CplxPow, which also gives 1 for an exponent of 0 whatever the base.
        if (zero(b)) return mkcon({1.0, 0.0}, nullptr);
        if (one(b)) return a;
        // Uses the square and square root functions in place of a general power. The powers made
        // by Differentiate pass through here as well.
        if (Is(b, 2.0)) return mkf(Row(54), a);
        if (Is(b, 0.5)) return mkf(Row(13), a);
        break;
    default: break;
    }
    return binary();
}

sCParseNode* CCplxExpression::MakeUnary(uint32_t token, sCParseNode* a) {
    if (token == PT_NOT) Raise("Internal Error");
    return mkfcode(token == PT_UMINUS ? 16 : 24, a);
}

// Lets callers name a function by code, independent of the table's order, and settles both signs
// on a constant without making a function node.
sCParseNode* CCplxExpression::mkfcode(uint32_t code, sCParseNode* a) {
    if (IsConstant(a) && code == 16) return mkcon({-a->value.re, -a->value.im}, nullptr);
    if (IsConstant(a) && code == 24) return a;
    return mkf(Row(code), a);
}

// Checks the number of arguments of a call written in the text. A comma node is a pair, so a third
// argument shows up as a pair inside the left or right side: pow(a,b,c) is refused that way.
sCParseNode* CCplxExpression::mkfuncnode(int row, sCParseNode* argTree) {
    if (row < 0 || row >= NCplxFuncs || !argTree) return nullptr;
    const sCplxFunc& f = CplxFuncs[row];
    if (f.nArgs == 1) {
        if (IsPair(argTree))
            Raise("Syntax Error: function %s(): requires exactly one argument", f.name);
        return mkf(row, argTree);
    }
    if (!IsPair(argTree) || IsPair(argTree->left) || IsPair(argTree->right))
        Raise("Syntax Error: function %s(): requires exactly two arguments", f.name);
    return mkf2(row, argTree->left, argTree->right);
}

sCParseNode* CCplxExpression::mkf(int row, sCParseNode* a) {
    if (row < 0) Raise("Internal Error");
    const sCplxFunc& f = CplxFuncs[row];
    // A constant argument is evaluated now. The rows without a function are derivatives, which are
    // 0 for a constant. An angle function folded here, such as sin(90), takes the RadianMeasure
    // setting of this moment, while one over a column reads it at each evaluation.
    if (IsConstant(a))
        return mkcon(f.func ? reinterpret_cast<C1>(f.func)(a->value) : sComplex{0.0, 0.0}, nullptr);
    if (f.code == CF_TG) {
        // The group delay: -1/(2π) times the derivative of the phase, in seconds.
        sCParseNode* dln = mkf(Row(62), mkf(Row(9), a));
        // The derivative of ln a has the slope of the phase as its imaginary part. A pure delay of
        // 1 ms has the phase -2πf * 0.001, so the slope is -0.00628 and the factor -0.159 turns it
        // into 0.001 s. The inner d node is resolved later by DoDifferentiations.
        return mkf(Row(CF_IM), mkb(PT_TIMES, mkcon({-0.15915494309189535, 0.0}, nullptr), dln));
    }
    sCParseNode* n = MakeNode();
    n->type = NODE_FUNCTION;
    n->funcName = f.name;
    n->funcCode = f.code;
    n->func = f.func;
    n->nArgs = 1;
    n->left = a;
    SetDepth(n);
    return n;
}

// pow is the only row with two arguments, so the row isn't looked at and the call becomes an
// ordinary power node, with the same simplifications and derivative as a^b. Another two-argument
// function would need the row here and a case in Eval.
sCParseNode* CCplxExpression::mkf2(int row, sCParseNode* a, sCParseNode* b) {
    if (IsConstant(a) && IsConstant(b)) return mkcon(CplxPow(a->value, b->value), nullptr);
    (void)row;
    return mkb(PT_POWER, a, b);
}

// Tells whether a finished tree can be evaluated. A stray comma or a missing operand gives false,
// while a node type that complex expressions don't support raises an error.
bool CCplxExpression::Check(const sCParseNode* n) {
    if (!n) return false;
    switch (n->type) {
    case PT_PLUS:
    case PT_MINUS:
    case PT_TIMES:
    case PT_DIVIDE:
    case PT_POWER: return Check(n->left) && Check(n->right);
    case PT_EQUAL: Raise("Internal Error");
    case NODE_FUNCTION: return Check(n->left);
    case NODE_CONSTANT:
    case NODE_COLUMN:
    case NODE_DERIV: return true;
    case PT_COMMA: return false;
    default: Raise("Internal Error");
    }
}

// ---- Differentiation -----------------------------------------------------------------------

bool CCplxExpression::DoDifferentiations(sCParseNode** slot) {
    // Works on the address of the link to a node, because a d() node is replaced in its parent by
    // the derivative tree. The result tells whether anything was replaced.
    sCParseNode* n = *slot;
    if (!n) return false;
    switch (n->type) {
    case PT_PLUS:
    case PT_MINUS:
    case PT_TIMES:
    case PT_DIVIDE:
    case PT_POWER: {
        // Both sides are visited before the results are combined; writing the calls into the ||
        // would skip the right side whenever the left one changed.
        bool a = DoDifferentiations(&n->left);
        bool b = DoDifferentiations(&n->right);
        return a || b;
    }
    case NODE_FUNCTION:
        if (n->funcCode == FN_D) {
            *slot = Differentiate(n->left);
            return true;
        }
        return DoDifferentiations(&n->left);
    case NODE_CONSTANT:
    case NODE_COLUMN:
    case NODE_DERIV: return false;
    default: Raise("Internal Error");
    }
}

// Builds the derivative with respect to frequency by the usual rules, leaving simplification to
// mkb and mkf. The result shares operands with the original tree instead of copying them, so a
// node must not be altered for one of its uses alone.
sCParseNode* CCplxExpression::Differentiate(sCParseNode* n) {
    if (!n) Raise("Internal Error");
    auto k = [this](double v) { return mkcon({v, 0.0}, nullptr); };
    auto f = [this](uint32_t code, sCParseNode* x) { return mkf(Row(code), x); };
    sCParseNode* a = n->left;
    sCParseNode* b = n->right;
    switch (n->type) {
    case NODE_CONSTANT: return k(0.0);
    case PT_PLUS:
    case PT_MINUS: return mkb(n->type, Differentiate(a), Differentiate(b));
    case PT_TIMES:
        // A constant factor is kept as it is, which saves building a term that is 0.
        if (IsConstant(a)) return IsConstant(b) ? k(0.0) : mkb(PT_TIMES, Differentiate(b), a);
        if (IsConstant(b)) return mkb(PT_TIMES, Differentiate(a), b);
        return mkb(PT_PLUS, mkb(PT_TIMES, Differentiate(a), b), mkb(PT_TIMES, a, Differentiate(b)));
    case PT_DIVIDE:
        // The quotient rule, (a'b - ab') / b², with the square from code 54. A constant divisor
        // needs only a'/b.
        if (!IsConstant(b))
            return mkb(PT_DIVIDE,
                       mkb(PT_MINUS, mkb(PT_TIMES, Differentiate(a), b),
                           mkb(PT_TIMES, a, Differentiate(b))),
                       f(54, b));
        return IsConstant(a) ? k(0.0) : mkb(PT_DIVIDE, Differentiate(a), b);
    case PT_POWER: {
        // For a varying or complex exponent: b * a^(b-1) * a' + ln(a) * a^b * b'. When the
        // exponent is a complex constant, b' is 0 and mkb drops the second term.
        if (!IsConstant(b) || b->value.im != 0.0) {
            sCParseNode* first =
                mkb(PT_TIMES, mkb(PT_TIMES, b, mkb(PT_POWER, a, mkb(PT_MINUS, b, k(1.0)))),
                    Differentiate(a));
            sCParseNode* second =
                mkb(PT_TIMES, mkb(PT_TIMES, f(9, a), mkb(PT_POWER, a, b)), Differentiate(b));
            return mkb(PT_PLUS, first, second);
        }
        if (IsConstant(a)) return k(0.0);
        sCParseNode* da = Differentiate(a);
        if (Is(da, 0.0)) return k(0.0);
        double c = b->value.re;
        if (c == 2.0) return mkb(PT_TIMES, mkb(PT_TIMES, k(2.0), a), da);
        // For a^3 this gives 3 * square(a) * a', as mkb turns the power of 2 into the square
        // function.
        return mkb(PT_TIMES, mkb(PT_TIMES, k(c), mkb(PT_POWER, a, k(c - 1.0))), da);
    }
    case NODE_COLUMN:
        // The abscissa is the variable of differentiation. Any other column has no formula, so it
        // becomes a slope leaf that Eval works out from neighbouring records.
        if (n->var == 0) return k(1.0);
        if (n->var < 0) return k(kTwoPi);  // d(w) with respect to the frequency
        return mkvnode(n->var, n->step, true);
    case NODE_FUNCTION: break;
    default: Raise("Internal Error");
    }
    // From here on the chain rule applies: fp is the outer function's derivative at u, and it is
    // multiplied by the derivative of u at the end. The case numbers are the codes of the function
    // table.
    sCParseNode* u = a;
    auto sq = [&](sCParseNode* x) { return mkb(PT_POWER, x, k(2.0)); };
    auto inv = [&](sCParseNode* x) { return mkb(PT_DIVIDE, k(1.0), x); };
    sCParseNode* fp = nullptr;
    switch (n->funcCode) {
    case 0: fp = mkb(PT_DIVIDE, k(-1.0), f(13, mkb(PT_MINUS, k(1.0), sq(u)))); break;
    case 1: fp = inv(f(13, mkb(PT_MINUS, sq(u), k(1.0)))); break;
    case 2: fp = inv(f(13, mkb(PT_MINUS, k(1.0), sq(u)))); break;
    case 3: fp = inv(f(13, mkb(PT_PLUS, sq(u), k(1.0)))); break;
    case 4: fp = inv(mkb(PT_PLUS, sq(u), k(1.0))); break;
    case 5: fp = inv(mkb(PT_MINUS, k(1.0), sq(u))); break;
    case 6: fp = mkfcode(16, f(11, u)); break;
    case 7: fp = f(12, u); break;
    case 8: fp = f(8, u); break;
    case 9: fp = inv(u); break;
    case 10: fp = mkb(PT_DIVIDE, k(0.4342944819032518), u); break;
    case 11: fp = f(6, u); break;
    case 12: fp = f(7, u); break;
    case 13: fp = inv(mkb(PT_TIMES, k(2.0), f(13, u))); break;
    case 14: fp = inv(sq(f(6, u))); break;
    case 15: fp = inv(sq(f(7, u))); break;
    case 16: fp = k(-1.0); break;
    case 24: fp = k(1.0); break;
    case 54: fp = mkb(PT_TIMES, k(2.0), u); break;
    case CF_ABS:
    // The magnitude is rewritten as sqrt(u * conj(u)) and that is differentiated, which already
    // includes the inner derivative, so it is returned directly.
    case CF_MAG: return Differentiate(f(13, mkb(PT_TIMES, u, f(CF_CONJ, u))));
    case CF_RE:
    case CF_IM:
    // Frequency is real, so taking a part or the conjugate can be exchanged with differentiation.
    case CF_CONJ: return f(n->funcCode, Differentiate(u));
    case CF_PH:
        Raise(
            "Ph() differentiation is not supported.\nUse waveform viewer group delay display "
            "feature.");
    case FN_D: Raise("Double differentiation is not supported.");
    default: Raise("Internal Error");
    }
    if (Is(fp, 0.0)) return k(0.0);
    sCParseNode* du = Differentiate(u);
    // This is the unary plus, where the product would add nothing.
    if (Is(fp, 1.0)) return du;
    return mkb(PT_TIMES, fp, du);
}

// ---- Units ---------------------------------------------------------------------------------

std::string CCplxExpression::UnitEval(const sCParseNode* n) const {
    if (!n) return "";
    const uint32_t f0 = m_dataSet->m_nVars ? m_dataSet->m_vars[0].flags : 0;
    auto u = [this](const sCParseNode* x) { return UnitEval(x); };
    // A power has a usable unit only when its exponent is a real constant other than 0.
    auto realConst = [](const sCParseNode* x) {
        return IsConstant(x) && x->value.im == 0.0 && x->value.re != 0.0;
    };
    switch (n->type) {
    case PT_PLUS:
    case PT_MINUS: {
        // The left side decides and the right side is asked only when the left has no unit, so
        // V(a)+1 is still in volts.
        std::string s = u(n->left);
        return s.empty() ? u(n->right) : s;
    }
    case PT_TIMES: return u(n->left) + u(n->right);
    case PT_DIVIDE: {
        std::string a = u(n->left), b = u(n->right);
        // Equal units cancel, so a ratio of two voltages has none. The comparison is by text.
        if (a == b) return "";
        return b.empty() ? a : a + InvertPower(b);
    }
    case PT_POWER: return realConst(n->right) ? UnitPower(u(n->left), n->right->value.re) : "";
    case NODE_CONSTANT: return n->unitName[0] ? FlattenUnits(n->unitName) : "";
    case NODE_COLUMN:
        // The angular frequency counts as a plain inverse second; the radian isn't shown.
        if (n->var < 0) return "[s,-1]";
        if (n->var == 0) return ScaleUnit(f0);
        return n->unitKind >= 1 && n->unitKind <= 8 && kDerivUnits[n->unitKind - 1]
                   ? kDerivUnits[n->unitKind - 1]
                   : "";
    case NODE_DERIV: {
        std::string s = n->unitKind >= 1 && n->unitKind <= 8 && kDerivUnits[n->unitKind - 1]
                            ? kDerivUnits[n->unitKind - 1]
                            : "";
        // A slope has the column's unit divided by the abscissa's. For a conductance abscissa that
        // yields no inverse, the ohm is filled in.
        std::string inv = InverseScaleUnit(f0);
        if (inv.empty() && (f0 & VAR_CONDUCTANCE)) inv = "[ohm]";
        return s + inv;
    }
    case NODE_FUNCTION:
        switch (n->funcCode) {
        case 54: return UnitPower(u(n->left), 2.0);
        case CF_CBRT: return UnitPower(u(n->left), 0.3333333333333333);
        case 13: return UnitPower(u(n->left), 0.5);
        case CF_MAG:
        case CF_RE:
        case CF_IM:
        case CF_CONJ:
        case CF_ABS:
        case 16:
        case 24: return u(n->left);
        // Logarithms, exponentials, decibels, phases and the trigonometric functions give plain
        // numbers.
        default: return "";
        }
    default: return "";
    }
}

// ---- Evaluation ----------------------------------------------------------------------------

sComplex CCplxExpression::Execute(double* row) {
    // The record is a run of complex pairs that starts with the abscissa. It is kept in the object
    // while the tree is evaluated, and the step cursors live in the nodes, so one expression can't
    // be evaluated by two threads at once.
    m_row = row;
    return Eval(m_root);
}

sComplex CCplxExpression::Execute(unsigned long point, double x) {
    const uint64_t np = m_dataSet->m_nPoints;
    const uint32_t nv = m_dataSet->m_nVars;
    sComplex* base = static_cast<sComplex*>(m_dataSet->m_data);
    if (!base || np == 0 || nv == 0) return {0.0, 0.0};
    // A single record has no neighbour to interpolate with. Handling it here also keeps np - 2
    // below from wrapping around.
    if (np == 1) return Execute(reinterpret_cast<double*>(base));
    // The last record has no successor, so it is reached as the right end of the last pair.
    if (point > np - 2) point = (unsigned long)(np - 2);
    double* r0 = reinterpret_cast<double*>(base + point * nv);
    double* r1 = reinterpret_cast<double*>(base + (point + 1) * nv);
    sComplex A = Execute(r0);
    double f0 = r0[0], f1 = r1[0];
    // Two records at the same frequency would divide by zero, so the first one's value stands.
    if (f0 == f1) return A;
    sComplex B = Execute(r1);
    // The expression's results are interpolated, not its columns. With records at 100 and 200 and
    // x = 150, t is 0.5. t isn't limited, so an x outside the pair extrapolates.
    double t = (x - f0) / (f1 - f0);
    return {A.re + (B.re - A.re) * t, A.im + (B.im - A.im) * t};
}

// Reads a column, or its slope, in another step at the frequency of the current record. The steps
// needn't share frequencies, so the value is interpolated between the two nearest records of that
// step.
sComplex CCplxExpression::StepValue(sCParseNode* n, bool derivative) {
    const uint32_t nv = m_dataSet->m_nVars;
    const sComplex* base = static_cast<const sComplex*>(m_dataSet->m_data);
    const uint64_t np = m_dataSet->m_nPoints;
    // Guards against a range that lies beyond the records now held.
    if (!base || n->stepLast >= np) return {0.0, 0.0};
    const double f = m_row[0];
    auto F = [&](uint64_t p) { return base[p * nv].re; };
    auto V = [&](uint64_t p) { return base[p * nv + uint32_t(n->var)]; };
    const uint64_t first = n->stepFirst, last = n->stepLast;
    uint64_t p = n->stepCursor;
    // The search resumes where the last call ended, so a sweep through neighbouring frequencies
    // moves only a little each time. The walk expects frequencies that rise within the step, and
    // stops at the first or last record.
    if (p < first || p > last) p = first;
    while (p > first && F(p - 1) > f) p--;
    while (p < last && f > F(p)) p++;
    n->stepCursor = p;
    const double fp = F(p);
    // A relative test, so nearly equal frequencies use the record itself. If both are 0 the ratio
    // is not-a-number and the test fails; the code below then still gives V(p) as the value,
    // because f - fp is 0.
    if (std::fabs((fp - f) / (fp + f)) < 1e-12) {
        if (!derivative) return V(p);
        // The slope at a matching record spans both neighbours, or one neighbour and the record
        // itself at an end of the step.
        uint64_t a = p > first ? p - 1 : p, b = p < last ? p + 1 : p;
        if (F(b) == F(a)) return {0.0, 0.0};
        return Scale(Sub(V(b), V(a)), 1.0 / (F(b) - F(a)));
    }
    bool below = f < fp;
    // The frequency lies outside the step: the value is held at the end record and the slope is 0.
    bool none = (below && p == first) || (!below && p == last);
    uint64_t q = none ? p : below ? p - 1 : p + 1;
    if (none || F(q) == fp) return derivative ? sComplex{0.0, 0.0} : V(p);
    sComplex slope = Scale(Sub(V(q), V(p)), 1.0 / (F(q) - fp));
    if (derivative) return slope;
    // With records at 100, 200 and 400 and f = 150, p is the record at 200 and q the one at 100,
    // so the slope is applied over -50.
    return Add(V(p), Scale(slope, f - fp));
}

// Evaluates the tree for the record in m_row. A missing node or an unsupported type gives 0
// instead of an error, since errors are reported while compiling.
sComplex CCplxExpression::Eval(sCParseNode* n) {
    if (!n) return {0.0, 0.0};
    switch (n->type) {
    case PT_PLUS: return Add(Eval(n->left), Eval(n->right));
    case PT_MINUS: return Sub(Eval(n->left), Eval(n->right));
    case PT_TIMES: return Mul(Eval(n->left), Eval(n->right));
    case PT_DIVIDE: {
        sComplex a = Eval(n->left);
        return CplxDiv(a, Eval(n->right));
    }
    case PT_POWER: {
        sComplex a = Eval(n->left);
        return CplxPow(a, Eval(n->right));
    }
    case NODE_FUNCTION:
        if (!n->func) return {0.0, 0.0};
        // A cast to the one-argument type is enough here, because mkf2 turns the two-argument pow
        // into a power node.
        return reinterpret_cast<C1>(n->func)(Eval(n->left));
    case NODE_CONSTANT: return n->value;
    case NODE_COLUMN: {
        if (!m_row) return {0.0, 0.0};
        // The abscissa is read as a real number; the second half of its pair is ignored.
        if (n->var == 0) return {m_row[0], 0.0};
        if (n->var < 0) return {kTwoPi * m_row[0], 0.0};
        if (n->step) return StepValue(n, false);
        // The row is addressed in doubles, two to a column: var 3 is at 6 and 7.
        return {m_row[2 * n->var], m_row[2 * n->var + 1]};
    }
    case NODE_DERIV: {
        if (!m_row) return {0.0, 0.0};
        if (n->step) return StepValue(n, true);
        const uint32_t nv = m_dataSet->m_nVars;
        const sComplex* base = static_cast<const sComplex*>(m_dataSet->m_data);
        const uint64_t np = m_dataSet->m_nPoints;
        const sComplex* row = reinterpret_cast<const sComplex*>(m_row);
        // The neighbours are found from the row's place in the data, so a row stored anywhere else
        // has no slope and gives 0.
        if (!base || row < base || row >= base + np * nv) return {0.0, 0.0};
        uint64_t p = uint64_t(row - base) / nv;
        // Record 5 uses records 4 and 6. The first and last records use themselves and their one
        // neighbour, and a lone record gives equal frequencies and so 0.
        uint64_t a = p > 0 ? p - 1 : p, b = p + 1 < np ? p + 1 : p;
        double fa = base[a * nv].re, fb = base[b * nv].re;
        if (fa == fb) return {0.0, 0.0};
        return Scale(Sub(base[b * nv + n->var], base[a * nv + n->var]), 1.0 / (fb - fa));
    }
    default: return {0.0, 0.0};
    }
}
