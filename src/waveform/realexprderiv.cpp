// CRealExpression: symbolic differentiation of d() calls with respect to the scale variable,
// and the unit algebra of a compiled tree.
#include <string>

#include "waveform/plotfuncs.h"
#include "waveform/plotunits.h"
#include "waveform/rawdataset.h"
#include "waveform/realexpr.h"

namespace {
// Replaces d() calls by trees that compute the derivative, and works out the unit text of a tree.
// DoDifferentiations walks down the links and overwrites the slot holding a d() call with what
// Differentiate returns; Differentiate applies the calculus rules recursively, building nodes with
// the mk helpers and folding some zeros and ones. New trees link the old operands instead of
// copying them, so one node can have several parents and must not be altered for the sake of one.
// UnitEval is a separate read-only recursion that joins bracketed unit factors as text.
bool IsConstant(const sParseNode* n) { return n && n->type == NODE_CONSTANT; }
}  // namespace

bool CRealExpression::IsConst(const sParseNode* n, double v) const {
    // With units wanted, a constant that carries a unit is not a plain number: folding away a
    // factor of 1V would lose its volt.
    return IsConstant(n) && n->value == v && (!m_wantUnits || !n->unit[0]);
}

bool CRealExpression::DoDifferentiations(sParseNode** slot) {
    sParseNode* n = *slot;
    if (!n) return false;
    if (n->type >= PT_AND && n->type <= PT_POWER) {
        // Both sides run before the || so that a change on the left cannot short-circuit the right
        // side and leave its d() calls in place. The argument loops below call first and combine
        // after for the same reason.
        bool a = DoDifferentiations(&n->link[0]);
        bool b = DoDifferentiations(&n->link[1]);
        return a || b;
    }
    switch (n->type) {
    case NODE_FUNCTION: {
        // The new tree is not walked again; a d() that Differentiate meets inside the argument
        // raises an error.
        if (n->funcCode == FN_D) {
            *slot = Differentiate(n->link[0]);
            return true;
        }
        bool any = false;
        if (n->arity < 0) {
            for (int i = 0; i < n->nargs; i++) any = DoDifferentiations(&n->args[i]) || any;
        } else {
            for (int i = 0; i < n->arity && i < 6; i++)
                any = DoDifferentiations(&n->link[i]) || any;
        }
        return any;
    }
    case NODE_CONSTANT:
    case NODE_COLUMN:
    case NODE_DERIV: return false;
    default: Raise("Internal Error");
    }
}

sParseNode* CRealExpression::Differentiate(sParseNode* n) {
    if (!n) Raise("Internal Error");
    auto k = [this](double v) { return mkcon(v, ""); };
    auto row = [](uint32_t code) { return FindPlotFuncCode(code); };
    sParseNode* a = n->link[0];
    sParseNode* b = n->link[1];
    switch (n->type) {
    case NODE_CONSTANT:
    case PT_AND:
    case PT_OR:
    case PT_XOR:
    case PT_LT:
    case PT_GT:
    case PT_LTE:
    case PT_GTE:
    case PT_EQUAL: return k(0.0);
    case PT_PLUS:
    case PT_MINUS: return mkb(n->type, Differentiate(a), Differentiate(b));
    case PT_TIMES:
        if (IsConstant(a)) return IsConstant(b) ? k(0.0) : mkb(PT_TIMES, Differentiate(b), a);
        if (IsConstant(b)) return mkb(PT_TIMES, Differentiate(a), b);
        return mkb(PT_PLUS, mkb(PT_TIMES, Differentiate(a), b), mkb(PT_TIMES, a, Differentiate(b)));
    case PT_DIVIDE:
        // A constant divisor gives a'/b directly; otherwise the quotient rule (a'*b - a*b')/b**2
        // applies, even when a is constant.
        if (!IsConstant(b))
            return mkb(PT_DIVIDE,
                       mkb(PT_MINUS, mkb(PT_TIMES, Differentiate(a), b),
                           mkb(PT_TIMES, a, Differentiate(b))),
                       mkf(row(FN_SQUARE), b));
        return IsConstant(a) ? k(0.0) : mkb(PT_DIVIDE, Differentiate(a), b);
    case PT_POWER: {
        // Both parts are needed when the exponent varies: b*a**(b-1)*a' + ln(a)*a**b*b'. Code 9 is
        // the natural logarithm, as its own rule 1/u shows. For x**x at x = 2 this gives 4 +
        // 0.693*4 = 6.77.
        if (!IsConstant(b)) {
            sParseNode* first =
                mkb(PT_TIMES, mkb(PT_TIMES, b, mkb(PT_POWER, a, mkb(PT_MINUS, b, k(1.0)))),
                    Differentiate(a));
            sParseNode* second =
                mkb(PT_TIMES, mkb(PT_TIMES, mkf(row(9), a), mkb(PT_POWER, a, b)), Differentiate(b));
            return mkb(PT_PLUS, first, second);
        }
        if (IsConstant(a)) return k(0.0);
        sParseNode* da = Differentiate(a);
        if (IsConst(da, 0.0)) return k(0.0);
        double c = b->value;
        if (c == 2.0) return mkb(PT_TIMES, mkb(PT_TIMES, k(2.0), a), da);
        return mkb(PT_TIMES, mkb(PT_TIMES, k(c), mkb(PT_POWER, a, k(c - 1.0))), da);
    }
    case NODE_COLUMN:
        // Column 0 is the scale, the variable of differentiation, so its slope is 1. Other columns
        // become derivative nodes that keep their selected step.
        if (n->var == 0) return k(1.0);
        return mkvnode(n->var, n->step, true);
    case NODE_FUNCTION: break;
    default: Raise("Internal Error");
    }

    const uint32_t code = n->funcCode;
    if (code == FN_D) Raise("Double differentiation is not supported.");
    if (code == FN_TABLE) {
        // Three arguments are the input and a single pair, so the table's value is args[2]
        // whatever the input, and the input's slope plays no part.
        if (n->nargs == 3) return Differentiate(n->args[2]);
        sParseNode* dx = Differentiate(n->args[0]);
        if (IsConst(dx, 0.0)) return k(0.0);
        sParseNode* d = MakeNode();
        d->type = NODE_FUNCTION;
        d->funcName = "";
        d->funcCode = FN_TABLEDER;
        d->arity = 4;
        d->link[0] = Differentiate(n->args[2]);
        d->link[1] = Differentiate(n->args[n->nargs - 1]);
        // The original table node is linked, not copied, beside the slopes of the first and last
        // table values and of the input.
        d->link[2] = n;
        d->link[3] = dx;
        // The node was built by hand, so its depth is set here, after the links whose subtree
        // heights it depends on.
        SetDepth(d);
        return d;
    }
    if (n->arity == 1) {
        sParseNode* u = a;
        auto sq = [&](sParseNode* x) { return mkb(PT_POWER, x, k(2.0)); };
        auto inv = [&](sParseNode* x) { return mkb(PT_DIVIDE, k(1.0), x); };
        // fp is the outer slope f'(u), multiplied by u' after the switch. For code 0, u = 0.6
        // gives -1/sqrt(1 - 0.36) = -1.25; code 13 is the square root.
        sParseNode* fp = nullptr;
        switch (code) {
        case 0: fp = mkb(PT_DIVIDE, k(-1.0), mkf(row(13), mkb(PT_MINUS, k(1.0), sq(u)))); break;
        case 1: fp = inv(mkf(row(13), mkb(PT_MINUS, sq(u), k(1.0)))); break;
        case 2: fp = inv(mkf(row(13), mkb(PT_MINUS, k(1.0), sq(u)))); break;
        case 3: fp = inv(mkf(row(13), mkb(PT_PLUS, sq(u), k(1.0)))); break;
        case 4: fp = inv(mkb(PT_PLUS, sq(u), k(1.0))); break;
        case 5: fp = inv(mkb(PT_MINUS, k(1.0), sq(u))); break;
        case 6: fp = mkfcode(FN_UMINUS, mkf(row(11), u)); break;
        case 7: fp = mkf(row(12), u); break;
        case 8: fp = mkf(row(8), u); break;
        case 9: fp = inv(u); break;
        case 10: fp = mkb(PT_DIVIDE, k(0.4342944819032518), u); break;
        case 11: fp = mkf(row(6), u); break;
        case 12: fp = mkf(row(7), u); break;
        case 13: fp = inv(mkb(PT_TIMES, k(2.0), mkf(row(13), u))); break;
        case 14: fp = inv(sq(mkf(row(6), u))); break;
        case 15: fp = inv(sq(mkf(row(7), u))); break;
        case FN_UMINUS: fp = k(-1.0); break;
        case FN_UPLUS: fp = k(1.0); break;
        case 17: fp = mkf(row(18), u); break;
        case 22: fp = mkf(row(19), u); break;
        case FN_SQUARE: fp = mkb(PT_TIMES, k(2.0), u); break;
        case 18:
        case 19:
        case 20:
        case 21:
        case FN_NOT:
        case 25:
        case 26:
        case 27:
        case 28:
        case 29:
        case 30:
        case 31: fp = k(0.0); break;
        default: Raise("Internal Error");
        }
        // A zero outer slope returns before the argument is differentiated, so an argument with no
        // rule raises no error here.
        if (IsConst(fp, 0.0)) return k(0.0);
        sParseNode* du = Differentiate(u);
        if (IsConst(fp, 1.0)) return du;
        return mkb(PT_TIMES, fp, du);
    }
    if (n->arity == 2) {
        switch (code) {
        // The smaller operand supplies the slope; code 34 picks the larger. When both are equal
        // the test is false and b's slope is used.
        case 33: return mkf3(row(FN_IF), mkb(PT_LT, a, b), Differentiate(a), Differentiate(b));
        case 34: return mkf3(row(FN_IF), mkb(PT_GT, a, b), Differentiate(a), Differentiate(b));
        case 35: {
            sParseNode* args[4] = {a, b, Differentiate(a), Differentiate(b)};
            return mkfn(row(FN_ATAN2DER), args, 4);
        }
        case 38:
        case 39: {
            // For a negative base the power is taken of -a, and code 39 also negates the result.
            // With a = -3, a' = 1 and b = 2 the slope is 2*3*(-1) = -6 for code 38 and 6 for code
            // 39.
            sParseNode* neg = Differentiate(mkb(PT_POWER, mkfcode(FN_UMINUS, a), b));
            if (code == 39) neg = mkfcode(FN_UMINUS, neg);
            return mkf3(row(FN_IF), mkb(PT_LT, a, k(0.0)), neg, Differentiate(mkb(PT_POWER, a, b)));
        }
        case 40:
            return mkb(PT_DIVIDE,
                       mkb(PT_PLUS, mkb(PT_TIMES, a, Differentiate(a)),
                           mkb(PT_TIMES, b, Differentiate(b))),
                       mkf2(row(40), a, b));
        case 67:
            if (!IsConstant(b))
                Raise("Differentiation of mod(x,y) is only supported for constant y.");
            return Differentiate(a);
        default: Raise("Internal Error");
        }
    }
    if (n->arity == 3) {
        sParseNode* c = n->link[2];
        if (code == FN_IF) return mkf3(row(FN_IF), a, Differentiate(b), Differentiate(c));
        if (code == 41) {
            if (IsConstant(a) && IsConstant(b) && IsConstant(c)) return k(0.0);
            sParseNode* dx = Differentiate(a);
            sParseNode* db = Differentiate(b);
            sParseNode* dc = Differentiate(c);
            // Constant limits allow the four-argument form without their slopes. Both forms start
            // with a, b, c, because UnitEval takes the unit from the first three links.
            if (IsConst(db, 0.0) && IsConst(dc, 0.0)) {
                sParseNode* args[4] = {a, b, c, dx};
                return mkfn(row(FN_LIMDER4), args, 4);
            }
            sParseNode* args[6] = {a, b, c, dx, db, dc};
            return mkfn(row(FN_LIMDER6), args, 6);
        }
    }
    Raise("Internal Error");
}

// ---- Units ---------------------------------------------------------------------------------

std::string CRealExpression::ScaleUnitText() const {
    return m_data->m_nVars ? ScaleUnit(m_data->m_vars[0].flags) : "";
}

std::string CRealExpression::UnitEval(const sParseNode* n) const {
    if (!n) return "";
    auto u = [this](const sParseNode* x) { return UnitEval(x); };
    // The first non-empty unit wins and the two are not compared, so outside noise data V(a)+1 is
    // in volts.
    auto either = [&](const sParseNode* x, const sParseNode* y) {
        std::string s = u(x);
        return s.empty() ? u(y) : s;
    };
    auto constExp = [](const sParseNode* x) {
        return x && x->type == NODE_CONSTANT && x->value != 0.0;
    };
    switch (n->type) {
    case PT_PLUS:
    case PT_MINUS: return either(n->link[0], n->link[1]);
    case PT_TIMES: return u(n->link[0]) + u(n->link[1]);
    case PT_DIVIDE: {
        std::string a = u(n->link[0]), b = u(n->link[1]);
        // The comparison is textual: equal units cancel here, while the same factors in another
        // order stay as a product with the inverse.
        if (!a.empty() && a == b) return "";
        return b.empty() ? a : a + InvertPower(b);
    }
    case PT_POWER: return constExp(n->link[1]) ? UnitPower(u(n->link[0]), n->link[1]->value) : "";
    case NODE_CONSTANT: return n->unit[0] ? FlattenUnits(n->unit) : "";
    case NODE_COLUMN:
    case NODE_DERIV: {
        std::string c;
        switch (n->unitClass) {
        case 4: c = "[ohm]"; break;
        // A noise column is a density per root hertz, written as the extra factor Hz to the power
        // -0.5.
        case 2: c = m_noise ? "[A][Hz,-.5]" : "[A]"; break;
        case 1: c = m_noise ? "[V][Hz,-.5]" : "[V]"; break;
        default:
            if (n->var == 0 && n->type == NODE_COLUMN) c = ScaleUnitText();
        }
        if (n->type == NODE_DERIV) c += InvertPower(ScaleUnitText());
        return c;
    }
    case NODE_FUNCTION: break;
    default: return "";
    }
    switch (n->funcCode) {
    case 13: return UnitPower(u(n->link[0]), 0.5);
    case FN_SQUARE: return UnitPower(u(n->link[0]), 2.0);
    case FN_UMINUS:
    case FN_UPLUS:
    case 17:
    case 22:
    case 25:
    case 26:
    case 27:
    case 28: return u(n->link[0]);
    case 33:
    case 34:
    case 40: return either(n->link[0], n->link[1]);
    case FN_POW:
    case 38:
    case 39: return constExp(n->link[1]) ? UnitPower(u(n->link[0]), n->link[1]->value) : "";
    case 41: {
        std::string s = u(n->link[0]);
        return s.empty() ? either(n->link[1], n->link[2]) : s;
    }
    case FN_IF: return either(n->link[1], n->link[2]);
    case FN_LIMDER4:
    case FN_LIMDER6:
    case FN_D: {
        std::string s = u(n->link[0]);
        // If the value has no unit, the limits supply it before the division by the scale unit.
        if (s.empty()) s = either(n->link[1], n->link[2]);
        return s + InvertPower(ScaleUnitText());
    }
    default: return "";
    }
}
