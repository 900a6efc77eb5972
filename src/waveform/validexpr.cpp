// The expression syntax checker: the plot-expression lexer reduced to token shapes, the
// shared operator-precedence parse, and a check of the finished tree.
#include "waveform/validexpr.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/miscutil.h"
#include "waveform/plotexpand.h"
#include "waveform/plotexprlex.h"
#include "waveform/plotfuncs.h"

bool ValidExpression(const char* text) {
    CValidExpression e;
    return e.compile(text) == nullptr;
}

// Every node is listed in m_nodes, so the list alone is walked and child pointers are not
// followed. Nodes left without a parent by a failed parse are released too. The name member points
// to a literal and is not freed.
CValidExpression::~CValidExpression() {
    for (uint32_t i = 0; i < m_nNodes; i++) {
        free(m_nodes[i]->args);
        free(m_nodes[i]);
    }
    free(m_nodes);
}

// The message is dropped; the exception leaves the parser at once and compile turns it into
// "error".
void CValidExpression::Raise(const char*, ...) { throw sPlotRaised{}; }

// A null root also gives "error", through Check. Nodes of earlier calls on the same object are
// kept until it is destroyed.
const char* CValidExpression::compile(const char* text) {
    try {
        sVNode* root = PlotParser<CValidExpression>::Parse(*this, text);
        if (Check(root)) return nullptr;
    } catch (const sPlotRaised&) {
    }
    return "error";
}

// The node is entered in the list before anyone sees it, so a later Raise cannot lose it. The list
// grows 16, 32, 64; nodes are separate blocks, so pointers to them stay valid when the list moves.
sVNode* CValidExpression::CreateNode() {
    if (m_nNodes == m_nodesCap) {
        m_nodesCap = m_nodesCap ? m_nodesCap * 2 : 16;
        m_nodes = static_cast<sVNode**>(trealloc(m_nodes, m_nodesCap * sizeof(sVNode*)));
    }
    sVNode* n = static_cast<sVNode*>(tmalloc(sizeof(sVNode)));
    m_nodes[m_nNodes++] = n;
    return n;
}

// Reads one token and leaves L.pos behind it. L.last, the token before, decides whether a sign is
// binary or unary, so it must be updated on the way out.
CValidExpression::sElement CValidExpression::Lex(sLexer& L) {
    sElement el{};
    el.token = PT_VALUE;
    const char* p = L.pos;
    while (PlotIsSpace((unsigned char)*p)) p++;
    L.prevStart = L.tokStart;
    L.tokStart = p;
    const bool operand = L.last == PT_RPAREN || L.last == PT_VALUE;
    auto tok = [&](uint32_t t, int n) {
        el.token = t;
        L.pos = p + n;
    };
    switch (*p) {
    // The position does not move at the NUL, so reading again gives the end token again.
    case '\0': tok(PT_PLACEHOLDER, 0); break;
    case '=':
        if (p[1] != '=') Raise("");
        tok(PT_EQUAL, 2);
        break;
    case '*': p[1] == '*' ? tok(PT_POWER, 2) : tok(PT_TIMES, 1); break;
    case '+': tok(operand ? PT_PLUS : PT_UPLUS, 1); break;
    case '-': tok(operand ? PT_MINUS : PT_UMINUS, 1); break;
    case '/': tok(PT_DIVIDE, 1); break;
    case '!': tok(PT_NOT, 1); break;
    case '^': tok(PT_XOR, 1); break;
    case '&': tok(PT_AND, 1); break;
    case '|': tok(PT_OR, 1); break;
    case ',': tok(PT_COMMA, 1); break;
    case '(':
    case '{': tok(PT_LPAREN, 1); break;
    case ')':
    case '}': tok(PT_RPAREN, 1); break;
    case '>': p[1] == '=' ? tok(PT_GTE, 2) : tok(PT_GT, 1); break;
    case '<': p[1] == '=' ? tok(PT_LTE, 2) : tok(PT_LT, 1); break;
    default:
        if ((*p >= '0' && *p <= '9') || *p == '.') {
            sPlotNumber num;
            // Only the extent of the number matters; its value is dropped.
            if (PlotLexNumber(p, false, false, true, &num)) Raise("");
            L.pos = num.end;
        } else if (IsAlpha((unsigned char)*p)) {
            const char* e = p + 1;
            while (CharIsOKforString((unsigned char)*e)) e++;
            L.pos = e;
            // Blanks may stand between a name and its bracket. L.pos stays at e, so the '(' still
            // arrives as a token of its own.
            const char* q = e;
            while (PlotIsSpace((unsigned char)*q)) q++;
            if (*q == '(') el.kind = 8;
        } else {
            Raise("");
        }
    }
    L.last = el.token;
    return el;
}

sVNode* CValidExpression::makepnode(const sElement& el) {
    if (el.kind == 2) return el.node;
    // A name marked as a call (kind 8) cannot serve as a plain operand.
    if (el.kind != 0) Raise("");
    sVNode* n = CreateNode();
    n->type = NODE_CONSTANT;
    return n;
}

sVNode* CValidExpression::MakeUnary(uint32_t token, sVNode* a) {
    // The checker's function table has only the two signs; the logical not has no row.
    if (token != PT_UMINUS && token != PT_UPLUS) Raise("");
    sVNode* n = CreateNode();
    n->type = NODE_FUNCTION;
    n->funcCode = token == PT_UMINUS ? FN_UMINUS : FN_UPLUS;
    n->name = token == PT_UMINUS ? "-" : "+";
    // Check looks at left when arity is 1, and at args only when it is negative.
    n->arity = 1;
    n->left = a;
    return n;
}

// The first parameter is ignored because any name may be called. Commas nest to the left, so
// f(a,b,c) arrives as ((a,b),c): the walk collects c, b, a and the copy loop puts them back as a,
// b, c. The array belongs to the node.
sVNode* CValidExpression::mkfuncnode(int, sVNode* argTree) {
    if (!argTree) return nullptr;
    std::vector<sVNode*> args;
    sVNode* p = argTree;
    while (p && p->type == NODE_PAIR) {
        args.push_back(p->right);
        p = p->left;
    }
    args.push_back(p);
    sVNode* n = CreateNode();
    n->type = NODE_FUNCTION;
    n->arity = -1;
    n->nArgs = int32_t(args.size());
    n->args = static_cast<sVNode**>(tmalloc(args.size() * sizeof(sVNode*)));
    for (size_t i = 0; i < args.size(); i++) n->args[i] = args[args.size() - 1 - i];
    return n;
}

sVNode* CValidExpression::mkb(uint32_t op, sVNode* a, sVNode* b) {
    if (!((op >= PT_AND && op <= PT_POWER) || op == PT_COMMA)) Raise("");
    sVNode* n = CreateNode();
    // Operator tokens double as node types, which is why Check can test the range PT_AND to
    // PT_POWER directly.
    n->type = op == PT_COMMA ? NODE_PAIR : op;
    n->left = a;
    n->right = b;
    return n;
}

bool CValidExpression::Check(const sVNode* n) const {
    // Iterative: the checker builds no depth limit into its trees.
    std::vector<const sVNode*> todo{n};
    while (!todo.empty()) {
        const sVNode* x = todo.back();
        todo.pop_back();
        // Refuses an operand or argument that was never built, and an empty tree.
        if (!x) return false;
        if (x->type >= PT_AND && x->type <= PT_POWER) {
            todo.push_back(x->left);
            todo.push_back(x->right);
        } else if (x->type == NODE_FUNCTION) {
            if (x->arity < 0)
                for (int i = 0; i < x->nArgs; i++) todo.push_back(x->args[i]);
            else
                todo.push_back(x->left);
        } else if (x->type != NODE_CONSTANT) {
            // A pair that mkfuncnode did not flatten ends here, such as a comma outside a call or
            // a pair on the right side of another.
            return false;
        }
    }
    return true;
}
