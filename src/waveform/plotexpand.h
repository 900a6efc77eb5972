// What the real and complex plot-expression compilers share beyond the lexer pieces: the
// parse, and the textual expansion of user-function calls (a call is replaced by the
// function's body in parentheses, each formal argument by the actual argument text in
// parentheses). Errors of the expansion (the lexer codes 14, 15 and 16 among them) unwind
// with sPlotRaised and only end the expansion.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <strings.h>

#include "foundation/miscutil.h"
#include "waveform/plotexprlex.h"
#include "waveform/plotfuncs.h"
#include "waveform/plotparams.h"
#include "waveform/plotunits.h"
#include "waveform/scomplex.h"

// A resolved parameter's value, real or complex.
inline void SetPlotParamValue(sPlotParam& p, double v) {
    p.value = v;
    p.value2 = 0.0;
}
inline void SetPlotParamValue(sPlotParam& p, sComplex v) {
    p.value = v.re;
    p.value2 = v.im;
}

template <class E>
struct PlotExpander {
    using Lexer = typename E::sLexer;
    using Element = typename E::sElement;

    static bool FlattenUserFuncs(E& e) {
        e.m_flattening = true;
        bool changed = true;
        for (int sweep = 0; sweep < 10 && changed; sweep++) {
            changed = false;
            for (int i = 0; e.m_params[i].name; i++) {
                if (e.m_params[i].nargs < 0 || !e.m_params[i].text) continue;
                char* body = nullptr;
                try {
                    body = FlattenPass(e, e.m_params[i].text);
                } catch (const sPlotRaised&) {
                    body = nullptr;
                }
                if (!body) continue;
                // The table owns its texts: it outlives the expression's string pool.
                free(e.m_params[i].text);
                e.m_params[i].text = copy(body);
                changed = true;
            }
        }
        e.m_flattening = false;
        return changed;
    }

    // Keeps the lexer's error text, the offending characters marked, and unwinds.
    [[noreturn]] static void LexError(E& e, const Lexer& L, int code) {
        e.m_error.Set(PlotLexErrorText(L.text, L.tokStart, L.pos, code).c_str());
        throw sPlotRaised{};
    }

    // A copy of length characters of text, kept until the expression goes.
    static char* PoolString(E& e, const char* text, size_t length) {
        if (e.m_nStrings == e.m_stringsCap) {
            e.m_stringsCap = e.m_stringsCap ? e.m_stringsCap * 2 : 16;
            e.m_strings = static_cast<char**>(trealloc(e.m_strings, e.m_stringsCap * sizeof(char*)));
        }
        char* s = static_cast<char*>(tmalloc(length + 1));
        std::memcpy(s, text, length);
        s[length] = '\0';
        e.m_strings[e.m_nStrings++] = s;
        return s;
    }

    // Compiles text against data (E's own pointer to it already set) with params as the table
    // of user parameters and functions, destroyed afterwards when ownTable; the units of the
    // result are kept when wanted.
    template <class D>
    static char* CompileWithTable(E& e, D* data, const char* text, sPlotParam* params,
                                  bool ownTable) {
        e.m_scaleName = (data->m_nVars && data->m_vars) ? data->m_vars[0].displayName : nullptr;
        e.m_scaleNameLen = e.m_scaleName ? uint32_t(std::strlen(e.m_scaleName)) : 0;
        e.m_root = nullptr;
        e.m_error.Set(nullptr);
        e.m_units.Set(nullptr);
        e.m_params = params;
        const char* expanded = e.m_params ? ExpandText(e, text) : text;
        char* message = e.compile(expanded);
        if (ownTable) DestroyPlotParamTable(params);
        e.m_params = nullptr;
        if (!message && e.m_wantUnits && e.m_root)
            e.m_units.Set(ReduceUnits(e.UnitEval(e.m_root)).c_str());
        return message;
    }

    // Turns the parameters of the table whose texts compile into values (and units), over
    // and over while that resolves any more: a parameter may use those resolved before it.
    static void ResolveParams(E& e) {
        bool resolved = true;
        while (resolved) {
            resolved = false;
            for (int i = 0; e.m_params[i].name; i++) {
                sPlotParam& p = e.m_params[i];
                if (p.nargs >= 0 || !p.text) continue;
                char* message = e.compile(p.text);
                if (message) {
                    free(message);
                    continue;
                }
                SetPlotParamValue(p, e.Eval(e.m_root));
                if (e.m_wantUnits)
                    std::snprintf(p.unit, sizeof p.unit, "%s",
                                  ReduceUnits(e.UnitEval(e.m_root)).c_str());
                free(p.text);
                p.text = nullptr;
                e.m_root = nullptr;
                resolved = true;
            }
        }
    }

    // The text with every user-function call expanded: the table's own bodies first, its
    // parameters resolved to values, then pass after pass over text until nothing changes.
    static const char* ExpandText(E& e, const char* text) {
        FlattenUserFuncs(e);
        e.ResolveParams();
        const char* expanded = text;
        for (int pass = 0; pass < 1002 && expanded; pass++) {
            char* next = nullptr;
            try {
                next = FlattenPass(e, expanded);
            } catch (const sPlotRaised&) {
                next = nullptr;
            }
            if (!next) break;
            expanded = next;
        }
        return expanded;
    }

    // A user-function call that the expansion left in the text can never become a tree.
    // Says so before the parse: a runaway expansion buries the call under more brackets
    // than the parse stack holds.
    static void RefuseLeftoverCall(E& e, const char* text) {
        if (!e.m_params || !text) return;
        int left = -1;
        try {
            Lexer L{text, text, nullptr, nullptr, PT_PLACEHOLDER, false, &e.m_token};
            for (Element el = e.Lex(L); el.token != PT_PLACEHOLDER; el = e.Lex(L))
                if (el.token == PT_VALUE && el.kind == 11) {
                    left = int(el.index);
                    break;
                }
        } catch (const sPlotRaised&) {
        }
        if (left >= 0)
            e.Raise("Trouble expanding user-defined function \"%s\"", e.m_params[left].name);
    }

    // The index in the table of the user function (function) or parameter (!function)
    // called name; -1 when there is none.
    static int FindParam(const E& e, const char* name, size_t length, bool function) {
        if (!e.m_params) return -1;
        for (int i = 0; e.m_params[i].name; i++)
            if ((e.m_params[i].nargs >= 0) == function && std::strlen(e.m_params[i].name) == length &&
                strncasecmp(e.m_params[i].name, name, length) == 0)
                return i;
        return -1;
    }

    // The index of the formal argument called name (case counts); -1 when there is none.
    static int FindArg(const E& e, const char* name, size_t length) {
        for (int i = 0; i < e.m_nArgs; i++)
            if (std::strlen(e.m_args[i].name) == length &&
                std::strncmp(e.m_args[i].name, name, length) == 0)
                return i;
        return -1;
    }

    static char* GetArgument(E& e, Lexer& L) {
        const char* p = L.pos;
        while (PlotIsSpace((unsigned char)*p)) p++;
        L.pos = p;
        if (std::strlen(p) >= 0x40000) e.LexError(L, 16);
        int depth = 0;
        const char* q = p;
        for (; *q; q++) {
            if (depth == 0 && (*q == ',' || *q == ')')) break;
            if (*q == '(')
                depth++;
            else if (*q == ')' && --depth < 0)
                e.LexError(L, 14);
        }
        L.pos = q;
        if (q == p) return nullptr;
        return e.PoolString(p, size_t(q - p));
    }

    static char* FlattenPass(E& e, const char* text) {
        if (!text) return nullptr;
        Lexer L{text, text, text, nullptr, PT_PLACEHOLDER, false, &e.m_token};
        std::string out;
        bool replaced = false;
        for (;;) {
            Element el = e.Lex(L);
            if (el.token == PT_PLACEHOLDER) break;
            if (el.token != PT_VALUE || el.kind != 11) {
                out += e.m_token.str();
                continue;
            }
            const sPlotParam& fn = e.m_params[el.index];
            int n = fn.nargs;
            const char* p = L.pos;
            while (PlotIsSpace((unsigned char)*p)) p++;
            L.pos = p;
            if (*p != '(') e.LexError(L, 14);
            L.pos = p + 1;
            if (n > e.m_argsCap) {
                int cap = e.m_argsCap * 2 > 32 ? e.m_argsCap * 2 : 32;
                if (cap < n) cap = n;
                e.m_args = static_cast<typename E::sBinding*>(
                    trealloc(e.m_args, size_t(cap) * sizeof(typename E::sBinding)));
                e.m_argsCap = cap;
            }
            e.m_nArgs = 0;
            for (int a = 0; a < n; a++) {
                char* arg = GetArgument(e, L);
                if (!arg) e.LexError(L, 16);
                e.m_args[a].name = fn.args[a];
                e.m_args[a].text = arg;
                e.m_nArgs = a + 1;
                if (n >= 2) {
                    const char* q = L.pos;
                    while (PlotIsSpace((unsigned char)*q)) q++;
                    if (*q == ',') q++;
                    L.pos = q;
                }
            }
            p = L.pos;
            while (PlotIsSpace((unsigned char)*p)) p++;
            L.pos = p;
            if (*p != ')') e.LexError(L, *p == ',' ? 15 : 14);
            L.pos = p + 1;
            L.last = PT_RPAREN;

            std::string body = "(";
            Lexer B{fn.text, fn.text, fn.text, nullptr, PT_PLACEHOLDER, true, &e.m_token2};
            for (;;) {
                Element b = e.Lex(B);
                if (b.token == PT_PLACEHOLDER) break;
                if (b.token == PT_VALUE && b.kind == 13) {
                    body += "(";
                    body += e.m_args[b.index].text;
                    body += ")";
                } else {
                    body += e.m_token2.str();
                }
                if (body.size() > 0x1000000) return nullptr;
            }
            body += ")";
            e.m_nArgs = 0;
            if (out.size() + body.size() > 0x1000000) return nullptr;
            out += body;
            replaced = true;
        }
        if (!replaced) return nullptr;
        return e.PoolString(out.c_str(), out.size());
    }
};

// The operator-precedence parse over the shared table: the tokens of E's lexer are shifted
// and reduced on a stack of kPlotParseStack elements; each handle becomes a tree through E's
// builders (makepnode, MakeUnary, mkfuncnode, mkb). Errors raise through E.
template <class E>
struct PlotParser {
    // Compiles text (already expanded) into E's tree: parse, check, differentiate, check
    // again. Returns null, or an allocated copy of the message; the tree is then null.
    static char* CompileText(E& e, const char* text) {
        e.m_textStart = text;
        try {
            PlotExpander<E>::RefuseLeftoverCall(e, text);
            e.m_compiling = true;
            auto* root = Parse(e, text);
            e.m_compiling = false;
            if (root && e.Check(root)) {
                bool replaced = e.DoDifferentiations(&root);
                if (replaced && e.DoDifferentiations(&root))
                    e.Raise("Double differentiation is not supported.");
                if (e.Check(root)) {
                    e.m_root = root;
                    return nullptr;
                }
            }
            e.Raise("Syntax Error in:\n\"%s\"", text ? text : "");
        } catch (const sPlotRaised&) {
            e.m_compiling = false;
            e.m_root = nullptr;
            return copy(e.m_error.str());
        }
    }

    // Ties a data-variable node to the rows of step (0: every step), or raises when the data
    // set has no such step.
    template <class D, class N>
    static void BindStep(E& e, D* data, int64_t step, N* n) {
        if (step == 0) return;
        unsigned long first = 0, last = 0;
        long got = data->GetStepLimits(long(step), &first, &last);
        if (got != step) {
            if (got)
                e.Raise("Invalid @step request:\n   This data set only contains %d steps, not %d.\n",
                        int(got), int(step));
            e.Raise("Invalid @step request:\n   This data set does not contain steps.\n");
        }
        n->stepFirst = first;
        n->stepLast = last;
        n->stepCursor = first;
    }

    using Lexer = typename E::sLexer;
    using Element = typename E::sElement;
    using Node = typename E::Node;

    static Node* Parse(E& e, const char* text) {
        if (!text || !*text) e.Raise("Empty waveform expression");
        Lexer L{text, text, nullptr, nullptr, PT_PLACEHOLDER, false, &e.m_token};
        struct sSlot {
            uint32_t token;
            Element el;
        };
        std::vector<sSlot> stack(kPlotParseStack);
        int top = 0;
        stack[0].token = PT_PLACEHOLDER;
        Element tok = e.Lex(L);
        for (;;) {
            if (top <= 1 && tok.token == PT_PLACEHOLDER) {
                if (top == 1 && stack[1].token == PT_VALUE) return e.makepnode(stack[1].el);
                e.Raise("-- Grammatical Error --\n%s", text);
            }
            int t = top;
            while (t > 0 && stack[t].token == PT_VALUE) t--;
            int rel = PlotPrecTable[stack[t].token][tok.token];
            if (rel == 4) e.Raise("%s", PlotSyntaxErrorText(text, L.prevStart, L.tokStart).c_str());
            if (rel == 2 || rel == 3) {
                if (top >= kPlotParseStack - 1) e.Raise("Internal Error");
                stack[++top] = sSlot{tok.token, tok};
                tok = e.Lex(L);
                continue;
            }
            // Reduce the handle below the topmost terminal.
            int i = t, start = 0;
            for (;;) {
                int j = i - 1;
                if (j >= 0 && stack[j].token == PT_VALUE) j--;
                if (j < 0) e.Raise("Internal Error");
                if (PlotPrecTable[stack[j].token][stack[i].token] == 2) {
                    start = j + 1;
                    break;
                }
                i = j;
            }
            int n = top - start + 1;
            const sSlot* h = &stack[start];
            auto value = [&](int k) { return h[k].token == PT_VALUE; };
            Node* node = nullptr;
            if (n == 1 && value(0)) {
                node = e.makepnode(h[0].el);
            } else if (n == 2 && value(1) &&
                       (h[0].token == PT_UMINUS || h[0].token == PT_UPLUS ||
                        h[0].token == PT_NOT)) {
                node = e.MakeUnary(h[0].token, e.makepnode(h[1].el));
            } else if (n == 3 && h[0].token == PT_LPAREN && value(1) && h[2].token == PT_RPAREN) {
                node = e.makepnode(h[1].el);
            } else if (n == 4 && value(0) && h[1].token == PT_LPAREN && value(2) &&
                       h[3].token == PT_RPAREN) {
                if (h[0].el.kind != 8) e.Raise("Syntax Error: no function made");
                node = e.mkfuncnode(int(h[0].el.index), e.makepnode(h[2].el));
                if (!node) e.Raise("Syntax Error: no function made");
            } else if (n == 3 && value(0) && value(2) &&
                       ((h[1].token >= PT_AND && h[1].token <= PT_POWER) ||
                        h[1].token == PT_COMMA)) {
                node = e.mkb(h[1].token, e.makepnode(h[0].el), e.makepnode(h[2].el));
            }
            if (!node) e.Raise("-- Grammatical Error --\n%s", text);
            top = start;
            stack[top].token = PT_VALUE;
            stack[top].el = Element{};
            stack[top].el.token = PT_VALUE;
            stack[top].el.kind = 2;
            stack[top].el.node = node;
        }
    }
};
