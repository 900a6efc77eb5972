// CRealExpression: compile, error return, lexer and name resolution, user parameters and
// functions. The parser and tree builders are in realexprtree.cpp, differentiation and units
// in realexprderiv.cpp, evaluation in realexpreval.cpp.
#include "waveform/realexpr.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "foundation/engineering.h"
#include "foundation/miscutil.h"
#include "waveform/plotdefs.h"
#include "waveform/plotexpand.h"
#include "waveform/plotexprlex.h"
#include "waveform/plotfuncs.h"
#include "waveform/plotunits.h"
#include "waveform/rawdataset.h"

using sRaised = sPlotRaised;
using Expander = PlotExpander<CRealExpression>;

// Turns expression text into a compiled tree: both Compile forms store their options as members
// and hand over to the expander. Lex reads one token at a time, carrying the position and the
// previous token in the lexer object, and leaves numbers and names to LexNumber and LexIdentifier.
// Names become constants or indices into the data set's variables, the parameter table, the
// argument bindings or the function table. Errors leave through Raise, which stores the message
// and throws. Since the lexer consults the options, they must be set before any text is read.
CRealExpression::CRealExpression() = default;

// Nodes are freed from the flat pool rather than by walking the tree, because differentiation
// links one operand subtree into several places and a walk would free it twice. An args array
// belongs to its node and goes first.
CRealExpression::~CRealExpression() {
    for (uint32_t i = 0; i < m_nNodes; i++) {
        free(m_nodes[i]->args);
        free(m_nodes[i]);
    }
    free(m_nodes);
    for (uint32_t i = 0; i < m_nStrings; i++) free(m_strings[i]);
    free(m_strings);
    free(m_args);
}

// The message is kept in m_error, as the thrown object is given no text. The va_list must be ended
// before the throw, which leaves the function at once.
void CRealExpression::Raise(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    m_error.FormatV(fmt, ap);
    va_end(ap);
    throw sRaised{};
}

void CRealExpression::LexError(const sLexer& L, int code) { Expander::LexError(*this, L, code); }

char* CRealExpression::Compile(const char* text, CRawSimDataSet* data, bool quadratic, bool noise,
                               bool wantUnits) {
    if (!data)
        return copy(
            "Internal Error in waveform real expression compiler:\n  No dataset "
            "supplied against which to compile the expression");
    return CompileAll(text, data, quadratic, noise, wantUnits, Pserver.GetParamTbl(), true);
}

char* CRealExpression::Compile(const char* text, CRawSimDataSet* data, bool quadratic, bool noise,
                               const sMeasValue* meas, int nMeas, sPlotParam* params) {
    m_meas = meas;
    // A null array forces the count to 0, so the search in LexIdentifier does not index it. Only
    // the pointer is kept, so the array must last until the compile ends.
    m_nMeas = meas ? nMeas : 0;
    if (!data)
        return copy(
            "Internal Error in waveform real expression compiler:\n  No dataset "
            "supplied against which to compile the expression");
    if (!params)
        return CompileAll(text, data, quadratic, noise, false, Pserver.GetParamTbl(), true);
    return CompileAll(text, data, quadratic, noise, false, params, false);
}

char* CRealExpression::CompileAll(const char* text, CRawSimDataSet* data, bool quadratic,
                                  bool noise, bool wantUnits, sPlotParam* params, bool ownTable) {
    m_noise = noise;
    m_wantUnits = wantUnits;
    m_quadratic = quadratic;
    m_data = data;
    return Expander::CompileWithTable(*this, data, text, params, ownTable);
}

char* CRealExpression::compile(const char* text) {
    return PlotParser<CRealExpression>::CompileText(*this, text);
}

// ---- Lexer ---------------------------------------------------------------------------------

int CRealExpression::LookUpVariable(const char* name, size_t length) const {
    for (uint32_t v = 0; v < m_data->m_nVars; v++) {
        const char* d = m_data->m_vars[v].displayName;
        // The lengths must agree first, so strncasecmp compares whole names and V(a) cannot match
        // the column V(ab). Case is ignored, and the first of several matching columns wins.
        if (d && std::strlen(d) == length && strncasecmp(d, name, length) == 0) return int(v);
    }
    return -1;
}

int CRealExpression::LookUpVoltageIdx(const char* node, size_t length) const {
    std::string name = "V(" + std::string(node, length) + ")";
    return LookUpVariable(name.c_str(), name.size());
}

int CRealExpression::IsUserFunction(const char* name, size_t length) const {
    return Expander::FindParam(*this, name, length, true);
}

int CRealExpression::IsUserParam(const char* name, size_t length) const {
    return Expander::FindParam(*this, name, length, false);
}

int CRealExpression::IsFuncArg(const char* name, size_t length) const {
    return Expander::FindArg(*this, name, length);
}

void CRealExpression::TakeStep(sLexer& L, sElement& el) {
    int64_t step = 0;
    if (PlotTakeStep(&L.pos, &step)) el.step = step;
}

CRealExpression::sElement CRealExpression::Lex(sLexer& L) {
    sElement el{};
    el.token = PT_VALUE;
    const char* p = L.pos;
    while (PlotIsSpace((unsigned char)*p)) p++;
    L.prevStart = L.tokStart;
    L.tokStart = p;
    L.pos = p;
    // A sign after a value or a closing bracket is binary, otherwise unary: in 2*-3 the minus
    // follows PT_TIMES and becomes PT_UMINUS. This relies on the end of Lex recording the token in
    // L.last.
    const bool operand = L.last == PT_RPAREN || L.last == PT_VALUE;
    char c = *p;
    // A bracketed name that must be a column of the data set: p through close, then a step.
    auto column = [&](const char* close, uint32_t kind, const char* what) {
        if (!close) {
            L.pos = p + std::strlen(p);
            LexError(L, 2);
        }
        // The length takes in the closing bracket, because the display name is matched with it:
        // I(R1) is looked up as five characters.
        int v = LookUpVariable(p, size_t(close + 1 - p));
        if (v < 0) Raise("%s: %.*s", what, int(close + 1 - p), p);
        el.kind = kind;
        el.index = uint32_t(v);
        L.pos = close + 1;
        TakeStep(L, el);
    };
    auto finish = [&](uint32_t token, const char* end) {
        el.token = token;
        L.pos = end;
    };
    if (!c) {
        // The end of the text is not stepped over, so further calls keep returning the
        // placeholder.
        finish(PT_PLACEHOLDER, p);
    } else if (c == '=') {
        if (p[1] != '=') Raise("Bad equality test\n");
        finish(PT_EQUAL, p + 2);
    } else if (c == '*') {
        if (p[1] == '*')
            finish(PT_POWER, p + 2);
        else
            finish(PT_TIMES, p + 1);
    } else if (c == '+') {
        finish(operand ? PT_PLUS : PT_UPLUS, p + 1);
    } else if (c == '-') {
        finish(operand ? PT_MINUS : PT_UMINUS, p + 1);
    } else if (c == '/') {
        finish(PT_DIVIDE, p + 1);
    } else if (c == '!') {
        finish(PT_NOT, p + 1);
    } else if (c == '^') {
        finish(PT_XOR, p + 1);
    } else if (c == '&') {
        finish(PT_AND, p + 1);
    } else if (c == '|') {
        finish(PT_OR, p + 1);
    } else if (c == ',') {
        finish(PT_COMMA, p + 1);
    } else if (c == '(' || c == '{') {
        finish(PT_LPAREN, p + 1);
    } else if (c == ')' || c == '}') {
        finish(PT_RPAREN, p + 1);
    } else if (c == '>') {
        if (p[1] == '=')
            finish(PT_GTE, p + 2);
        else
            finish(PT_GT, p + 1);
    } else if (c == '<') {
        if (p[1] == '=')
            finish(PT_LTE, p + 2);
        else
            finish(PT_LT, p + 1);
    } else if ((c == 'V' || c == 'v') && p[1] == '(') {
        // Node voltage: V(node) or V(node, reference).
        const char* open = p + 2;
        const char* close = std::strchr(open, ')');
        if (!close) {
            L.pos = p + std::strlen(p);
            LexError(L, 2);
        }
        const char* comma = static_cast<const char*>(std::memchr(open, ',', size_t(close - open)));
        const char* nodeEnd = comma ? comma : close;
        // Without a comma the reference starts and ends at the closing bracket, so it is empty and
        // hasRef is false. A second comma ends the reference.
        const char* ref = comma ? comma + 1 : close;
        const char* refEnd = ref;
        while (refEnd < close && *refEnd != ',') refEnd++;
        PlotTrim(&open, &nodeEnd);
        PlotTrim(&ref, &refEnd);
        // A ground reference subtracts nothing and counts as absent. Four cases follow: ground
        // alone is the constant 0 V, ground against a node is that node's voltage negated, a node
        // alone is one column, and two nodes are two columns.
        bool hasRef = refEnd > ref && !PlotIsDatumGround(ref, int(refEnd - ref));
        el.kind = 3;
        if (PlotIsDatumGround(open, int(nodeEnd - open))) {
            if (!hasRef) {
                el.kind = 0;
                el.value = 0.0;
                std::strcpy(el.unit, "V");
            } else {
                int m = LookUpVoltageIdx(ref, size_t(refEnd - ref));
                if (m < 0) Raise("Unknown voltage requested: %.*s", int(refEnd - ref), ref);
                el.index = uint32_t(m);
                el.negate = true;
            }
        } else {
            int n = LookUpVoltageIdx(open, size_t(nodeEnd - open));
            if (n < 0) Raise("Unknown voltage requested: %.*s", int(nodeEnd - open), open);
            el.index = uint32_t(n);
            if (hasRef) {
                int m = LookUpVoltageIdx(ref, size_t(refEnd - ref));
                if (m < 0) Raise("Unknown voltage requested: %.*s", int(refEnd - ref), ref);
                // index2 is 0 when there is no reference, since el starts zeroed, so a reference
                // in column 0 needs another mark and gets -2.
                el.index2 = m == 0 ? -2 : m;
            }
        }
        L.pos = close + 1;
        // Ground alone has become a constant with no column, so no step is read for it.
        if (el.kind == 3) TakeStep(L, el);
    } else if ((c == 'I' || c == 'i') && p[1] == '(') {
        column(std::strchr(p, ')'), 4, "Unknown current requested");
    } else if (PlotIsNetWorkParam(p)) {
        column(std::strchr(p, ')'), 14, "Unknown S-parameter requested");
    } else if (m_scaleNameLen && strncasecmp(p, m_scaleName, m_scaleNameLen) == 0 &&
               !CharIsOKforString((unsigned char)p[m_scaleNameLen]) && p[m_scaleNameLen] != '(') {
        // The scale counts only as a whole word: for a scale named time, time2 and time( go on to
        // the later tests. Its data is column 0.
        el.kind = 5;
        el.index = 0;
        L.pos = p + m_scaleNameLen;
    } else if ((c >= '0' && c <= '9') || c == '.') {
        LexNumber(L, el);
    } else if (isDeviceCurrent(p)) {
        column(PlotMatchingClose(p + 2), 7, "Unknown current requested");
    } else if (isDeviceVoltage(p)) {
        column(std::strchr(p, ')'), 6, "Unknown device voltage");
    } else if (IsAlpha((unsigned char)c)) {
        // Names come after the tests for V(, I(, the scale and device names, which can also begin
        // with a letter and would be swallowed here.
        LexIdentifier(L, el);
    } else {
        LexError(L, 11);
    }
    L.last = el.token;
    std::string span(L.tokStart, size_t(L.pos - L.tokStart));
    L.token->Set(span.c_str());
    return el;
}

void CRealExpression::LexNumber(sLexer& L, sElement& el) {
    sPlotNumber num;
    int code = PlotLexNumber(L.tokStart, false, m_wantUnits, false, &num);
    if (code) {
        L.pos = num.errorAt;
        LexError(L, code);
    }
    L.pos = num.end;
    el.kind = 0;
    el.value = num.value;
    std::memcpy(el.unit, num.unit, sizeof el.unit);
}

void CRealExpression::LexIdentifier(sLexer& L, sElement& el) {
    const char* p = L.tokStart;
    const char* e = p + 1;
    while (CharIsOKforString((unsigned char)*e)) e++;
    // output_impedance_at_V(...) is one name, brackets included.
    if (size_t(e - p) == 21 && strncasecmp(p, "output_impedance_at_V", 21) == 0 && *e == '(') {
        const char* close = std::strchr(e, ')');
        if (close) e = close + 1;
    }
    L.pos = e;
    std::string name(p, size_t(e - p));
    // The order of lookup depends on the text. In a definition body, arguments, then user
    // functions, then user parameters hide everything below. In the main text, built-in functions,
    // constants, measurement results and columns come first, and user definitions are tried only
    // when those fail, so a column hides a user parameter of the same name.
    if (!L.body) {
        // The short form works only if the scale's name is exactly frequency; the rewritten name
        // then goes through the lookups further down.
        if (strcasecmp(name.c_str(), "freq") == 0 && m_scaleName &&
            std::strcmp(m_scaleName, "frequency") == 0)
            name = "frequency";
        if (name == "$" && m_alias && *m_alias) {
            // With the alias out, $ is looked up as V(out). A ground alias needs no column and
            // becomes the constant 0 V instead.
            if (PlotIsDatumGround(m_alias, int(std::strlen(m_alias)))) {
                el.kind = 0;
                el.value = 0.0;
                std::strcpy(el.unit, "V");
                return;
            }
            std::string v = "V(" + std::string(m_alias) + ")";
            int idx = LookUpVariable(v.c_str(), v.size());
            if (idx < 0) Raise("Unknown device voltage from \"$\" alias: %s", m_alias);
            el.kind = 6;
            el.index = uint32_t(idx);
            return;
        }
    } else {
        // The body lexer: formal arguments and user definitions come first.
        int a = IsFuncArg(name.c_str(), name.size());
        if (a >= 0) {
            el.kind = 13;
            el.index = uint32_t(a);
            return;
        }
        int f = IsUserFunction(name.c_str(), name.size());
        if (f >= 0) {
            el.kind = 11;
            el.index = uint32_t(f);
            return;
        }
        int u = IsUserParam(name.c_str(), name.size());
        if (u >= 0) {
            // A parameter still holding text is refused here; only one whose text pointer is null
            // may stand as a constant.
            if (m_params[u].text) LexError(L, 15);
            el.kind = 0;
            el.value = m_params[u].value;
            if (m_wantUnits) std::memcpy(el.unit, m_params[u].unit, sizeof el.unit);
            return;
        }
    }
    int row = FindPlotFunc(name.c_str(), int(name.size()));
    // The bracket test lets a column share a function's name: without an opening bracket after it,
    // the name goes on to the lookups below.
    if (row >= 0 && NextCharIsOpenParentheses(e)) {
        el.kind = 8;
        el.index = uint32_t(row);
        return;
    }
    double k;
    if (PlotNamedConstant(name.c_str(), &k)) {
        el.kind = 0;
        el.value = k;
        return;
    }
    for (int m = 0; m < m_nMeas; m++) {
        if (!m_meas[m].name || strcasecmp(m_meas[m].name, name.c_str()) != 0) continue;
        // An unevaluated result stops the compile rather than falling through to a column of the
        // same name, which would give a different value unnoticed.
        if (!m_meas[m].evaluated) Raise("Calling Unevaluated .meas result: \"%s\"", name.c_str());
        el.kind = 0;
        el.value = m_meas[m].value[0];
        return;
    }
    int v = LookUpVariable(name.c_str(), name.size());
    if (v >= 0) {
        el.kind = 9;
        el.index = uint32_t(v);
        return;
    }
    if (!L.body) {
        int f = IsUserFunction(name.c_str(), name.size());
        if (f >= 0) {
            // A call that the expansion left in the text can never become a tree: say so
            // here, before the parse stack fills with the brackets of a runaway expansion.
            if (m_compiling)
                Raise("Trouble expanding user-defined function \"%s\"", m_params[f].name);
            el.kind = 11;
            el.index = uint32_t(f);
            return;
        }
        int u = IsUserParam(name.c_str(), name.size());
        if (u >= 0) {
            if (m_params[u].text) {
                L.pos = e - 1;
                LexError(L, 15);
            }
            el.kind = 0;
            el.value = m_params[u].value;
            if (m_wantUnits) std::memcpy(el.unit, m_params[u].unit, sizeof el.unit);
            return;
        }
        // While flattening, an unknown name is not an error: it is returned as kind 1, and Lex
        // still stores its text in the token.
        if (m_flattening) {
            el.kind = 1;
            return;
        }
    }
    L.pos = e - 1;
    LexError(L, 9);
}

// ---- User parameters and functions --------------------------------------------------------

char* CRealExpression::PoolString(const char* text, size_t length) {
    return Expander::PoolString(*this, text, length);
}

void CRealExpression::ResolveParams() { Expander::ResolveParams(*this); }
