// CRealExpression: the operator-precedence parse of the tokens, the tree builders with their
// folding and simplification, and the check of a finished tree.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/miscutil.h"
#include "waveform/plotexpand.h"
#include "waveform/plotexprlex.h"
#include "waveform/plotfuncs.h"
#include "waveform/rawdataset.h"
#include "waveform/realexpr.h"

namespace {
using namespace plotfn;

bool IsConstant(const sParseNode* n) { return n && n->type == NODE_CONSTANT; }
bool IsPair(const sParseNode* n) { return n && n->type == NODE_PAIR; }
}  // namespace

// Every node is recorded in m_nodes, so one dropped by folding stays on the list. Growing the list
// moves just the pointers, and node addresses held by the tree remain valid. Only depth is set
// here; SetDepth reads every link and nargs, so tmalloc must deliver those fields zeroed.
sParseNode* CRealExpression::MakeNode() {
    if (m_nNodes == m_nodesCap) {
        m_nodesCap = m_nodesCap ? m_nodesCap * 2 : 16;
        m_nodes = static_cast<sParseNode**>(trealloc(m_nodes, m_nodesCap * sizeof(sParseNode*)));
    }
    sParseNode* n = static_cast<sParseNode*>(tmalloc(sizeof(sParseNode)));
    m_nodes[m_nNodes++] = n;
    n->depth = 1;
    return n;
}

// Works from the stored depths of the direct children, so a node must have its links, args and
// nargs in place before the call.
void CRealExpression::SetDepth(sParseNode* n) {
    int d = 0;
    for (sParseNode* c : n->link)
        if (c && c->depth > d) d = c->depth;
    for (int i = 0; i < n->nargs; i++)
        if (n->args[i] && n->args[i]->depth > d) d = n->args[i]->depth;
    n->depth = d + 1;
    // Pairs are exempt because a comma list nests one level per argument. A table of 100 plain
    // arguments builds a deep pair chain, yet the finished table node has depth 2. The limit
    // bounds the recursion in Eval and Check.
    if (n->type != NODE_PAIR && n->depth > kPlotMaxTreeDepth) Raise("Expression nested too deeply");
}

// ---- Parser --------------------------------------------------------------------------------

sParseNode* CRealExpression::Parse(const char* text) {
    return PlotParser<CRealExpression>::Parse(*this, text);
}

sParseNode* CRealExpression::MakeUnary(uint32_t token, sParseNode* operand) {
    // Any token other than the two signs is taken as a logical NOT, so callers must pass unary
    // tokens only.
    uint32_t code = token == PT_UMINUS ? FN_UMINUS : token == PT_UPLUS ? FN_UPLUS : FN_NOT;
    return mkfcode(code, operand);
}

// ---- Leaves --------------------------------------------------------------------------------

sParseNode* CRealExpression::makepnode(const sElement& el) {
    switch (el.kind) {
    case 0: return mkcon(el.value, m_wantUnits ? el.unit : "");
    // This element already carries a finished subtree, which is passed on as it is.
    case 2: return el.node;
    case 3: {
        if (el.negate) {
            sParseNode* m = mkvnode(el.index, el.step, false);
            // Noise values combine as powers, where a sign has no effect, so the negation is left
            // out.
            return m_noise ? m : mkfcode(FN_UMINUS, m);
        }
        sParseNode* a = mkvnode(el.index, el.step, false);
        if (el.index2 == 0) return a;
        // An index2 of 0 already means that there is no second column, so column 0 itself is
        // encoded as -2.
        sParseNode* b = mkvnode(el.index2 == -2 ? 0 : uint32_t(el.index2), el.step, false);
        // In noise mode the difference of two columns is built as a sum, which Eval turns into the
        // root of the summed squares. PT_MINUS would subtract the powers instead.
        return mkb(m_noise ? PT_PLUS : PT_MINUS, a, b);
    }
    case 4:
    case 5:
    case 6:
    case 7:
    case 9:
    case 14: return mkvnode(el.index, el.step, false);
    // This case and the default produce no node, so the code depends on Raise not returning.
    case 11: Raise("Trouble expanding user-defined function \"%s\"", m_params[el.index].name);
    default: Raise("Internal Error");
    }
}

sParseNode* CRealExpression::mkcon(double value, const char* unit) {
    sParseNode* n = MakeNode();
    n->type = NODE_CONSTANT;
    n->value = value;
    // A unit longer than the node's buffer is cut to fit and stays terminated.
    if (unit) std::snprintf(n->unit, sizeof n->unit, "%s", unit);
    return n;
}

sParseNode* CRealExpression::mkvnode(uint32_t var, int64_t step, bool derivative) {
    sParseNode* n = MakeNode();
    n->type = derivative ? NODE_DERIV : NODE_COLUMN;
    n->var = var;
    n->step = step;
    if (var < m_data->m_nVars) {
        uint32_t f = m_data->m_vars[var].flags;
        // The first matching flag wins: voltage before current before impedance. A column with
        // none of them gets class 0.
        n->unitClass = (f & VAR_VOLTAGE) ? 1 : (f & VAR_CURRENT) ? 2 : (f & VAR_IMPEDANCE) ? 4 : 0;
        // Flagging at build time makes the need for the column known before the first evaluation.
        // A non-zero index beyond the data set still builds a node, which then evaluates to 0.
        m_data->m_vars[var].flags |= VAR_WANTED;
    }
    PlotParser<CRealExpression>::BindStep(*this, m_data, step, n);
    return n;
}

// ---- Operators -----------------------------------------------------------------------------

sParseNode* CRealExpression::mkb(uint32_t op, sParseNode* a, sParseNode* b) {
    // The range test relies on the operator tokens from PT_AND to PT_POWER being contiguous; Check
    // does the same.
    if (!((op >= PT_AND && op <= PT_POWER) || op == PT_COMMA)) Raise("Internal Error");
    // Builds the node without simplification. A comma becomes a NODE_PAIR, which serves only to
    // gather arguments until mkfuncnode takes them apart.
    auto binary = [&]() {
        sParseNode* n = MakeNode();
        n->type = op == PT_COMMA ? NODE_PAIR : op;
        n->link[0] = a;
        n->link[1] = b;
        SetDepth(n);
        return n;
    };
    // Pairs must keep their shape for the argument count, and a missing operand is kept so that
    // Check can reject the tree.
    if (op == PT_COMMA || !a || !b) return binary();
    const bool ca = IsConstant(a), cb = IsConstant(b);
    // With units wanted, two constants aren't folded here, because the result is created with an
    // empty unit and theirs would be lost.
    if (!m_wantUnits && ca && cb) {
        double x = a->value, y = b->value, r = 0.0;
        switch (op) {
        case PT_AND: r = (x > 0.5) && (y > 0.5); break;
        case PT_OR: r = (x > 0.5) || (y > 0.5); break;
        case PT_XOR: r = (x > 0.5) != (y > 0.5); break;
        case PT_LT: r = x < y; break;
        case PT_GT: r = x > y; break;
        case PT_LTE: r = x <= y; break;
        case PT_GTE: r = x >= y; break;
        case PT_EQUAL: r = x == y; break;
        case PT_PLUS: r = x + y; break;
        case PT_MINUS: r = x - y; break;
        case PT_TIMES: r = x * y; break;
        case PT_DIVIDE: r = x / y; break;
        case PT_POWER: r = PTpow(x, y); break;
        default: return binary();
        }
        return mkcon(r, "");
    }
    // A factor of 1 may be dropped only if no unit goes with it: when units are wanted, a 1 that
    // carries one still contributes to the result's unit.
    auto noUnit = [&](const sParseNode* c) { return !m_wantUnits || !c->unit[0]; };
    const int bufRow = FindPlotFuncCode(20), invRow = FindPlotFuncCode(21);
    switch (op) {
    case PT_AND:
        // A constant at or below 0.5 settles AND as 0. Otherwise the other operand decides, and it
        // is wrapped in a function rather than returned bare. OR mirrors this with 1 as the
        // settled result.
        if (ca) return a->value <= 0.5 ? mkcon(0.0, "") : mkf(bufRow, b);
        if (cb) return b->value <= 0.5 ? mkcon(0.0, "") : mkf(bufRow, a);
        break;
    case PT_OR:
        if (ca) return a->value > 0.5 ? mkcon(1.0, "") : mkf(bufRow, b);
        if (cb) return b->value > 0.5 ? mkcon(1.0, "") : mkf(bufRow, a);
        break;
    case PT_XOR:
        // A false constant leaves the other operand's truth as it is and a true one inverts it, so
        // the constant merely selects the function.
        if (ca) return mkf(a->value <= 0.5 ? bufRow : invRow, b);
        if (cb) return mkf(b->value <= 0.5 ? bufRow : invRow, a);
        break;
    case PT_PLUS:
        if (ca && a->value == 0.0) return b;
        if (cb && b->value == 0.0) return a;
        break;
    case PT_MINUS:
        if (cb && b->value == 0.0) return a;
        // Zero on the left can't simply be dropped: 0 - b becomes a negation of b.
        if (ca && a->value == 0.0) return mkfcode(FN_UMINUS, b);
        break;
    case PT_TIMES:
        // The other operand leaves the tree, but any column in it keeps the wanted flag set by
        // mkvnode.
        if (ca && a->value == 0.0) return mkcon(0.0, "");
        if (cb && b->value == 0.0) return mkcon(0.0, "");
        if (ca && a->value == 1.0 && noUnit(a)) return b;
        if (cb && b->value == 1.0 && noUnit(b)) return a;
        break;
    case PT_DIVIDE:
        // Agrees with Eval, where a zero numerator gives 0 whatever the divisor is. The constant
        // itself is returned, so it keeps its unit.
        if (ca && a->value == 0.0) return a;
        if (cb && b->value == 1.0 && noUnit(b)) return a;
        break;
    case PT_POWER:
        // Also matches Eval, where a zero exponent gives 1 without looking at the base.
        if (cb && b->value == 0.0) return mkcon(1.0, "");
        if (cb && noUnit(b)) {
            if (b->value == 1.0) return a;
            if (b->value == 2.0) return mkf(FindPlotFuncCode(FN_SQUARE), a);
            if (b->value == 0.5) return mkf(FindPlotFuncCode(13), a);
        }
        break;
    default: break;
    }
    return binary();
}

// ---- Functions -----------------------------------------------------------------------------

sParseNode* CRealExpression::mkfcode(uint32_t code, sParseNode* a) {
    // Handled ahead of mkf, which would not fold while units are wanted. A negated constant thus
    // stays a constant and keeps its unit.
    if (IsConstant(a) && code == FN_UMINUS) return mkcon(-a->value, a->unit);
    if (IsConstant(a) && code == FN_UPLUS) return a;
    // PlotFuncs is indexed by row, not by function code, so the code has to be looked up first.
    int row = FindPlotFuncCode(code);
    if (row < 0)
        Raise("Internal Error in waveform real expression compiler: Unknown function type");
    return mkf(row, a);
}

sParseNode* CRealExpression::mkfuncnode(int row, sParseNode* argTree) {
    if (row < 0 || row >= NPlotFuncs || !argTree) return nullptr;
    const sPlotFunc& f = PlotFuncs[row];
    switch (f.arity) {
    case -1: return mktable(row, argTree);
    case 1:
        if (IsPair(argTree))
            Raise("Syntax Error: function %s(): requires exactly one argument", f.name);
        return mkf(row, argTree);
    case 2:
        // Comma lists lean left, so a pair inside either child means more than two arguments or a
        // bracketed list.
        if (!IsPair(argTree) || IsPair(argTree->link[0]) || IsPair(argTree->link[1]))
            Raise("Syntax Error: function %s(): requires exactly two arguments", f.name);
        return mkf2(row, argTree->link[0], argTree->link[1]);
    case 3: {
        // Three arguments a, b, c arrive as ((a, b), c): the left child must be a pair of two
        // plain trees and the right child a plain tree.
        sParseNode* l = IsPair(argTree) ? argTree->link[0] : nullptr;
        if (!IsPair(argTree) || !IsPair(l) || IsPair(l->link[0]) || IsPair(l->link[1]) ||
            IsPair(argTree->link[1]))
            Raise("Syntax Error: function %s(): requires exactly three arguments", f.name);
        return mkf3(row, l->link[0], l->link[1], argTree->link[1]);
    }
    default: return nullptr;
    }
}

namespace {
// Copies the identity of the function only. The caller still has to attach the operands and then
// call SetDepth.
sParseNode* FunctionNode(sParseNode* n, const sPlotFunc& f) {
    n->type = NODE_FUNCTION;
    n->funcName = f.name;
    n->funcCode = f.code;
    n->func = f.func;
    n->arity = f.arity;
    return n;
}
}  // namespace

sParseNode* CRealExpression::mkf(int row, sParseNode* a) {
    if (row < 0)
        Raise("Internal Error in waveform real expression compiler: Unknown function type");
    const sPlotFunc& f = PlotFuncs[row];
    // A function without a pointer folds to 0, the same value Eval gives for such a node.
    if (!m_wantUnits && IsConstant(a))
        return mkcon(f.func ? reinterpret_cast<F1>(f.func)(a->value) : 0.0, "");
    sParseNode* n = FunctionNode(MakeNode(), f);
    n->link[0] = a;
    SetDepth(n);
    return n;
}

sParseNode* CRealExpression::mkf2(int row, sParseNode* a, sParseNode* b) {
    const sPlotFunc& f = PlotFuncs[row];
    if (!m_wantUnits && IsConstant(a) && IsConstant(b) && f.func)
        return mkcon(reinterpret_cast<F2>(f.func)(a->value, b->value), "");
    // A call of the power function becomes the operator, so it gets the exponent shortcuts of mkb
    // and the zero-exponent rule of Eval.
    if (f.code == FN_POW) return mkb(PT_POWER, a, b);
    sParseNode* n = FunctionNode(MakeNode(), f);
    n->link[0] = a;
    n->link[1] = b;
    SetDepth(n);
    return n;
}

sParseNode* CRealExpression::mkf3(int row, sParseNode* a, sParseNode* b, sParseNode* c) {
    const sPlotFunc& f = PlotFuncs[row];
    if (IsConstant(a) && IsConstant(b) && IsConstant(c) && f.func)
        return mkcon(reinterpret_cast<F3>(f.func)(a->value, b->value, c->value), "");
    // A constant condition picks its branch now, by the same 0.5 threshold as the logical
    // operators, and the other branch is left out of the tree.
    if (f.code == FN_IF && IsConstant(a)) return a->value > 0.5 ? b : c;
    sParseNode* n = FunctionNode(MakeNode(), f);
    n->link[0] = a;
    n->link[1] = b;
    n->link[2] = c;
    SetDepth(n);
    return n;
}

// Count must be 4 or 6 and equal the function's arity: any value but 4 is called through the
// six-argument type.
sParseNode* CRealExpression::mkfn(int row, sParseNode** a, int count) {
    const sPlotFunc& f = PlotFuncs[row];
    bool allConst = true;
    for (int i = 0; i < count; i++) allConst = allConst && IsConstant(a[i]);
    if (allConst && f.func) {
        double v[6];
        for (int i = 0; i < count; i++) v[i] = a[i]->value;
        double r = count == 4 ? reinterpret_cast<F4>(f.func)(v[0], v[1], v[2], v[3])
                              : reinterpret_cast<F6>(f.func)(v[0], v[1], v[2], v[3], v[4], v[5]);
        return mkcon(r, "");
    }
    sParseNode* n = FunctionNode(MakeNode(), f);
    for (int i = 0; i < count; i++) n->link[i] = a[i];
    SetDepth(n);
    return n;
}

sParseNode* CRealExpression::mktable(int row, sParseNode* argTree) {
    // The comma tree is left-deep: ((x, x1), y1), ...; walk its left spine.
    std::vector<sParseNode*> args;
    sParseNode* p = argTree;
    // Arguments come off the spine last to first, leaving x at the bottom. For ((x, 1), 5) the
    // list is 5, 1, x, and the loop further down reverses it to x, 1, 5, the order TableEval
    // expects.
    while (IsPair(p)) {
        args.push_back(p->link[1]);
        p = p->link[0];
    }
    args.push_back(p);
    // One abscissa argument plus whole points makes the count odd, and at least one point is
    // needed, hence 3, 5, 7 and so on.
    if (args.size() < 3 || args.size() % 2 == 0)
        Raise("Trouble finding ordinate in table.  Points must be in monotonic order.");
    sParseNode* n = FunctionNode(MakeNode(), PlotFuncs[row]);
    // Must be set before SetDepth, which measures as many entries of args as nargs says.
    n->nargs = int32_t(args.size());
    n->args = static_cast<sParseNode**>(tmalloc(args.size() * sizeof(sParseNode*)));
    for (size_t i = 0; i < args.size(); i++) n->args[i] = args[args.size() - 1 - i];
    SetDepth(n);
    return n;
}

// ---- Check ---------------------------------------------------------------------------------

bool CRealExpression::Check(const sParseNode* n) const {
    if (!n) return false;
    if (n->type >= PT_AND && n->type <= PT_POWER) return Check(n->link[0]) && Check(n->link[1]);
    switch (n->type) {
    case NODE_FUNCTION:
        // A negative arity marks a table, whose operands lie in args instead of the fixed links.
        // An empty list is refused.
        if (n->arity < 0) {
            for (int i = 0; i < n->nargs; i++)
                if (!Check(n->args[i])) return false;
            return n->nargs > 0;
        }
        for (int i = 0; i < n->arity && i < 6; i++)
            if (!Check(n->link[i])) return false;
        return true;
    case NODE_CONSTANT:
    case NODE_COLUMN:
    case NODE_DERIV: return true;
    // A pair still present means a comma outside a function's argument list, which has no value to
    // evaluate.
    case NODE_PAIR: return false;
    default: const_cast<CRealExpression*>(this)->Raise("Internal Error");
    }
}
