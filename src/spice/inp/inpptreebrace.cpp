// Putting the names of an expression that the expression machinery does not know into
// braces, with the expression lexer itself, so that parameter substitution resolves them.
#include "spice/precision.h"

#include "spice/inp/inpptree.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/miscutil.h"

namespace SPICE_NS {

namespace {

struct BraceToken {
    int token;
    int type;
    std::string text;  // source characters without blanks and tabs
    bool laplaceMark;
};

const char* LaplaceSpecials[] = {"s", nullptr};

}  // namespace

char* CurlyBraceUnRecognizedStuff(const char* text, const char** specials,
                                  signed char laplaceAllowed) {
    if (!text) return nullptr;
    bool savedCplx = CplxExpression;
    CplxExpression = false;
    std::vector<BraceToken> tokens;
    const char* p = text;
    PTlexer(nullptr);
    for (;;) {
        const char* before = p;
        sPTelement* e = PTlexer(&p);
        if (!e || e->token == PT_PLACEHOLDER) {
            p = before;
            const char* q = p;
            while (*q == ' ' || *q == '\t') ++q;
            // A lone '=' (reported by the lexer, fatal in a run): no rewrite.
            if (q[0] == '=' && q[1] != '=') {
                CplxExpression = savedCplx;
                return nullptr;
            }
            if (laplaceAllowed && LaplaceIsNext(&q)) {
                tokens.push_back(BraceToken{PT_PLACEHOLDER, 0, " laplace = ", true});
                p = q;
                PTlexer(nullptr);  // the transfer function starts a new expression
                continue;
            }
            break;
        }
        BraceToken t{e->token, e->type, std::string(), false};
        for (const char* c = before; c < p; ++c)
            if (*c != ' ' && *c != '\t') t.text += *c;
        tokens.push_back(std::move(t));
    }
    CplxExpression = savedCplx;
    if (tokens.empty()) return nullptr;

    std::string out;
    bool braced = false, inside = false, afterLaplace = false;
    const char** list = specials;
    auto isName = [&](size_t i) {
        return i < tokens.size() && tokens[i].token == TOK_VALUE && tokens[i].type == 1 &&
               !tokens[i].laplaceMark;
    };
    for (size_t i = 0; i < tokens.size(); ++i) {
        const BraceToken& t = tokens[i];
        if (t.laplaceMark) {
            afterLaplace = true;
            list = LaplaceSpecials;
            out += t.text;
            continue;
        }
        (void)afterLaplace;
        if (t.token == TOK_LPAREN && i > 0 && isName(i - 1)) {
            const std::string& fn = tokens[i - 1].text;
            if (fn == "v") inside = true;
            else if (isName(i + 1) && i + 2 < tokens.size() && tokens[i + 2].token == TOK_RPAREN &&
                     isDeviceCurrent(fn.c_str(), tokens[i + 1].text[0]))
                inside = true;
        } else if (t.token == TOK_RPAREN) {
            inside = false;
        }
        bool callName = i + 1 < tokens.size() && tokens[i + 1].token == TOK_LPAREN &&
                        !tokens[i + 1].laplaceMark;
        if (isName(i) && !callName && !IsAspecialName(t.text.c_str(), list) && !inside &&
            t.text[0] != '{') {
            out += "{" + t.text + "}";
            braced = true;
        } else {
            out += t.text;
        }
    }
    if (!braced) return nullptr;
    // The rest of the input after the last token follows a blank, untouched (its own leading
    // blanks kept); a rest of blanks only is no rest.
    const char* rest = p;
    while (*rest == ' ' || *rest == '\t') ++rest;
    if (*rest) {
        out += ' ';
        out += p;
    }
    return copy(out.c_str());
}

}  // namespace SPICE_NS

#if !CORVENA_EXTENDED
// The card preconditioning is compiled once, outside the precision namespaces; it reaches
// the lexer through these (declared in spice/shared/precond/precond.h). They are the only
// definitions: a program that links the preconditioning links the simulator.
char* CurlyBraceUnRecognizedStuff(const char* text, const char** specials,
                                  signed char laplaceAllowed) {
    return normal::CurlyBraceUnRecognizedStuff(text, specials, laplaceAllowed);
}
bool isDeviceCurrent(const char* current, char letter) {
    return normal::isDeviceCurrent(current, letter);
}
bool IsAspecialName(const char* name, const char** list) {
    return normal::IsAspecialName(name, list);
}
bool isStringLeadByNumber(const char* text) { return normal::isStringLeadByNumber(text); }
#endif
