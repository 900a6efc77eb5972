// Symbolic differentiation of expression trees. Derivatives are built through the simplifying
// constructors, so constant factors fold and zero terms vanish as they are made; they share
// the operands of the differentiated tree.
#include "spice/precision.h"

#include "spice/inp/inpptree.h"

#include "foundation/miscutil.h"
#include "spice/inp/inpptreeint.h"
#include "spice/inp/ptfuncs.h"
#include "spice/dev/devsup/devext.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"

#include <cstdio>

namespace SPICE_NS {

namespace {

// Builds the tree of a partial derivative by recursion over the node types. PTdifferentiate
// applies the sum, product, quotient, power and chain rules, taking the outer derivative of a
// one-argument function from OneArgFactor. IFcomputeDerivs calls it for each variable of a tree
// and, when special variables are not independent, once more on the time derivative. The results
// point into the source tree and at shared constants, so changing a node in place would also
// change the other trees that use it.
bool IsConst(const sINPparseNode* n) { return n && n->type == PT_CONSTANT; }
// The imaginary part is tested too, so that a purely imaginary constant is not dropped as a zero
// term.
bool IsConstZero(const sINPparseNode* n) {
    return IsConst(n) && n->constant == 0.0 && n->imag == 0.0;
}
bool IsConstOne(const sINPparseNode* n) {
    return IsConst(n) && n->constant == 1.0 && n->imag == 0.0;
}

sINPparseNode* Sq(sINPparseNode* x) { return mkb(PT_POWER, x, ConstTwo); }

// Gives the outer derivative f'(x) only; PTdifferentiate multiplies it by the derivative of x. The
// codes are funcnum values. Function 44 is the conditional, with the operands condition, value if
// true and value if false.
sINPparseNode* OneArgFactor(int code, sINPparseNode* x) {
    switch (code) {
    case 0:  // acos
        // At and beyond +-1 the root would be zero or that of a negative number, so the factor is
        // set to zero there. Inside, x = 0.6 gives -1 / sqrt(1 - 0.36) = -1.25.
        return mkf3(44, mkb(PT_LTE, x, ConstNeg1), ConstZero,
                    mkf3(44, mkb(PT_GTE, x, ConstOne), ConstZero,
                         mkb(PT_DIVIDE, ConstNeg1, mkf(13, mkb(PT_MINUS, ConstOne, Sq(x))))));
    case 1:  // acosh
        return mkf3(44, mkb(PT_LTE, x, ConstOne), ConstZero,
                    mkb(PT_DIVIDE, ConstOne, mkf(13, mkb(PT_MINUS, Sq(x), ConstOne))));
    case 2:  // asin
        return mkf3(44, mkb(PT_LTE, x, ConstNeg1), ConstZero,
                    mkf3(44, mkb(PT_GTE, x, ConstOne), ConstZero,
                         mkb(PT_DIVIDE, ConstOne, mkf(13, mkb(PT_MINUS, ConstOne, Sq(x))))));
    case 3: return mkb(PT_DIVIDE, ConstOne, mkf(13, mkb(PT_PLUS, Sq(x), ConstOne)));
    case 4: return mkb(PT_DIVIDE, ConstOne, mkb(PT_PLUS, Sq(x), ConstOne));
    case 5: return mkb(PT_DIVIDE, ConstOne, mkb(PT_MINUS, ConstOne, Sq(x)));
    // The cosine becomes the negated sine: function 16 is the negation and 11 the sine, whose own
    // derivative is function 6 again.
    case 6: return mkf(16, mkf(11, x));
    case 7: return mkf(12, x);
    case 8: return mkf(8, x);
    case 9: return mkf(63, x);
    case 10: return mkf(64, x);
    case 11: return mkf(6, x);
    case 12: return mkf(7, x);
    case 13:
        // The guard includes zero, where the root in the divisor vanishes. For x = 4 the factor is
        // 1 / (2 * 2) = 0.25.
        return mkf3(44, mkb(PT_LTE, x, ConstZero), ConstZero,
                    mkb(PT_DIVIDE, ConstOne, mkb(PT_TIMES, ConstTwo, mkf(13, x))));
    case 14: return mkb(PT_DIVIDE, ConstOne, Sq(mkf(6, x)));
    case 15: return mkb(PT_DIVIDE, ConstOne, Sq(mkf(7, x)));
    case 16: return ConstNeg1;
    // Functions 18 and 19 are in the zero list below, so the second derivatives of 17 and 22
    // vanish.
    case 17: return mkf(18, x);
    case 22: return mkf(19, x);
    case 24: return ConstOne;
    case 54: return mkb(PT_TIMES, ConstTwo, x);
    // The derivatives of ln and log10 are differentiated again for the second time
    // derivative of a charge or flux; they keep the guard of the first derivative.
    case 63:
        return mkf3(44, mkb(PT_LT, x, mkcon(1e-100)), ConstZero,
                    mkb(PT_DIVIDE, ConstNeg1, mkf(54, x)));
    case 64:
        // The constant is -1 / ln 10, since log10 x = ln x / ln 10 and the second derivative of ln
        // x is -1 / x^2.
        return mkf3(44, mkb(PT_LT, x, mkcon(1e-100)), ConstZero,
                    mkb(PT_DIVIDE, mkcon(-0.4342944819032518), mkf(54, x)));
    // The initial-condition test of idt is a step.
    case 52:
    // The jumps of these functions are ignored. The caller sees the constant zero and drops the
    // whole term without differentiating the operand.
    case 18: case 19: case 20: case 21: case 23: case 25: case 26: case 27: case 28:
    case 29: case 30: case 31: case 32:
        return ConstZero;
    default:
        SpiceInternalError(Build::TreeErrorNumber(67));
        return nullptr;
    }
}

}  // namespace

// Differentiates p with respect to the variable whose valueIndex is var. A null node gives null,
// and so does a node type or function code that stops the recursion with an internal error.
sINPparseNode* PTdifferentiate(sINPparseNode* p, int var, signed char ind) {
    if (!p) return nullptr;
    auto d = [var, ind](sINPparseNode* n) { return PTdifferentiate(n, var, ind); };
    switch (p->type) {
    case PT_AND: case PT_OR: case PT_XOR: case PT_LT: case PT_GT: case PT_LTE: case PT_GTE:
    case PT_EQUAL: case PT_NOT_EQU:
    case PT_CONSTANT:
        return ConstZero;
    case PT_VAR:
        if (p->valueIndex != var) return ConstZero;
        if (!p->specialName) return ConstOne;
        // With ind set, a special variable has derivative zero even with respect to itself.
        return ind ? ConstZero : ConstOne;
    case PT_PLUS: return mkb(PT_PLUS, d(p->left), d(p->right));
    case PT_MINUS: return mkb(PT_MINUS, d(p->left), d(p->right));
    case PT_TIMES: {
        sINPparseNode *a = p->left, *b = p->right;
        if (IsConst(a) && IsConst(b)) return ConstZero;
        // A constant factor leaves a single product, so its zero derivative never enters the tree.
        if (IsConst(a)) return mkb(PT_TIMES, d(b), a);
        sINPparseNode* r = mkb(PT_TIMES, d(a), b);
        if (!IsConst(b)) r = mkb(PT_PLUS, r, mkb(PT_TIMES, a, d(b)));
        return r;
    }
    case PT_DIVIDE: {
        sINPparseNode *a = p->left, *b = p->right;
        // The quotient rule (a'b - ab') / b^2 is used only for a varying divisor; a constant one
        // needs just a' / b and no square.
        if (!IsConst(b))
            return mkb(PT_DIVIDE,
                       mkb(PT_MINUS, mkb(PT_TIMES, d(a), b), mkb(PT_TIMES, a, d(b))),
                       mkf(54, b));
        if (IsConst(a)) return ConstZero;
        return mkb(PT_DIVIDE, d(a), b);
    }
    case PT_POWER: {
        sINPparseNode *a = p->left, *b = p->right;
        if (!IsConst(b)) {
            // The general rule is b a^(b-1) a' + ln(a) a^b b'. For x^x at x = 2 the terms are 2 *
            // 2 = 4 and 0.693 * 4 = 2.77. A constant base makes the first term vanish through
            // d(a).
            sINPparseNode* t1 = mkb(PT_TIMES,
                                    mkb(PT_TIMES, b, mkb(PT_POWER, a, mkb(PT_MINUS, b, ConstOne))),
                                    d(a));
            sINPparseNode* t2 =
                mkb(PT_TIMES, mkb(PT_TIMES, mkf(9, a), mkb(PT_POWER, a, b)), d(b));
            return mkb(PT_PLUS, t1, t2);
        }
        if (IsConst(a)) return ConstZero;
        sINPparseNode* da = d(a);
        if (IsConstZero(da)) return ConstZero;
        // A square becomes 2 a a' without another power node; other constant exponents lower the
        // power by one, so x^3 gives 3 x^2.
        if (b->constant == 2.0 && b->imag == 0.0) return mkb(PT_TIMES, mkb(PT_TIMES, ConstTwo, a), da);
        return mkb(PT_TIMES,
                   mkb(PT_TIMES, b, mkb(PT_POWER, a, mkcon(b->constant - 1.0))), da);
    }
    case PT_FUNCTION: {
        int code = p->funcnum;
        if (p->numArgs == -1) {
            if (code == 45) {
                // A table of one point is the constant ordinate whatever x is, so only that
                // ordinate is differentiated.
                if (p->numVarArgs == 3) return d(p->varArgs[2]);
                sINPparseNode* dx = d(p->varArgs[0]);
                if (IsConstZero(dx)) return ConstZero;
                sINPparseNode* n = mktTblDerivNode(p);
                // Beyond its ends a table holds its first or last ordinate; left and right carry
                // the derivatives of these two. The factor dx is left out when it is exactly one.
                n->left = d(p->varArgs[2]);
                n->right = d(p->varArgs[p->numVarArgs - 1]);
                return IsConstOne(dx) ? n : mkb(PT_TIMES, n, dx);
            }
            // The table is piecewise linear, so the derivative of its slope is taken as zero.
            return ConstZero;  // the table-derivative node
        }
        switch (p->numArgs) {
        case 0: return ConstZero;
        case 1: {
            sINPparseNode* f = OneArgFactor(code, p->left);
            if (!f) return nullptr;
            // This test precedes d(p->left), so a zero factor saves the work on the operand, and a
            // factor of one returns the inner derivative alone.
            if (IsConstZero(f)) return ConstZero;
            if (IsConstOne(f)) return d(p->left);
            return mkb(PT_TIMES, f, d(p->left));
        }
        case 2: {
            sINPparseNode *a = p->left, *b = p->right;
            switch (code) {
            case 33: return mkf3(44, mkb(PT_LT, a, b), d(a), d(b));
            case 34: return mkf3(44, mkb(PT_GT, a, b), d(a), d(b));
            case 35: return mkf4(36, a, b, d(a), d(b));
            case 38:
                // For a negative base the function is (-a)^b, and that power is differentiated as
                // a new tree. With b = 2 and a = x = -3 this gives 2 * 3 * (-1) = -6.
                return mkf3(44, mkb(PT_LT, a, ConstZero), d(mkb(PT_POWER, mkf(16, a), b)),
                            d(mkb(PT_POWER, a, b)));
            case 39:
                // The sign of the base is kept, so the negative side is -((-a)^b): for b = 2 at a
                // = x = -3 the slope is +6. Zero is handled apart because a^(b-1) is unbounded
                // there for b below 1.
                return mkf3(44, mkb(PT_EQUAL, a, ConstZero), ConstZero,
                            mkf3(44, mkb(PT_LT, a, ConstZero),
                                 mkf(16, d(mkb(PT_POWER, mkf(16, a), b))),
                                 d(mkb(PT_POWER, a, b))));
            // The delay's derivative factor is a step in time.
            case 66: return ConstZero;
            case 40:
                // The derivative of sqrt(a^2 + b^2) is (a a' + b b') / sqrt(a^2 + b^2); a = 3 and
                // b = 4 give (3a' + 4b') / 5.
                return mkb(PT_DIVIDE,
                           mkb(PT_PLUS, mkb(PT_TIMES, a, d(a)), mkb(PT_TIMES, b, d(b))),
                           mkf2(40, a, b));
            default: SpiceInternalError(Build::TreeErrorNumber(68)); return ConstZero;
            }
        }
        case 3: {
            sINPparseNode *x = p->left, *a = p->arg2, *b = p->right;
            switch (code) {
            case 41: {
                if (IsConst(x) && IsConst(a) && IsConst(b)) return ConstZero;
                sINPparseNode *da = d(a), *db = d(b);
                // Bounds that do not depend on the variable contribute nothing outside the range,
                // so the shorter node with only d(x) is enough.
                if (IsConstZero(da) && IsConstZero(db)) return mkf4(42, x, a, b, d(x));
                const sFuncEntry* e = FuncEntryOf(43);
                sINPparseNode* n = PTnewNode(PT_FUNCTION);
                // The node borrows the name held by the function table, so it must be neither
                // changed nor freed through the node. Entry 43 has to exist, as the lookup result
                // is used unchecked.
                n->funcname = const_cast<char*>(e->name);
                n->funcnum = 43;
                n->function = e->function;
                n->numArgs = e->numArgs;
                n->left = x, n->arg2 = a, n->right = b, n->arg4 = d(x), n->arg5 = da, n->arg6 = db;
                return n;
            }
            // The condition is not differentiated; the result switches between the two branch
            // derivatives at the same point as the function itself.
            case 44: return mkf3(44, x, d(a), d(b));
            case 68: {
                // A soft upper limit: x itself below a - b, then a - b exp((a - b - x) / b), which
                // approaches a. With a = 5 and b = 1 the switch is at x = 4, where both pieces
                // have the value 4 and the slope 1.
                sINPparseNode* mw = mkb(PT_MINUS, a, b);
                return mkf3(44, mkb(PT_LT, x, mw), d(x),
                            d(mkb(PT_MINUS, a,
                                  mkb(PT_TIMES, b,
                                      mkf(8, mkb(PT_DIVIDE, mkb(PT_MINUS, mw, x), b))))));
            }
            case 69: {
                // The mirrored lower limit: x itself above a + b, then a + b exp((x - a - b) / b),
                // which falls towards a. Value and slope again agree at the switch.
                sINPparseNode* pw = mkb(PT_PLUS, a, b);
                return mkf3(44, mkb(PT_GT, x, pw), d(x),
                            d(mkb(PT_PLUS, a,
                                  mkb(PT_TIMES, b,
                                      mkf(8, mkb(PT_DIVIDE, mkb(PT_MINUS, x, pw), b))))));
            }
            default: return ConstZero;
            }
        }
        default: return ConstZero;
        }
    }
    case PT_HISTORY:
        switch (p->funcnum) {
        case 47: return mkb(PT_TIMES, mkf0(50), d(p->left));
        case 48: {
            sINPparseNode* as = p->right;
            // A varying reset operand has to be tested at evaluation time by function 52. A
            // constant one is decided now: 0 keeps the running integral, and 1 gives the
            // derivative of the initial condition in arg2.
            if (!IsConst(as))
                return mkf3(44, mkf(52, as), d(p->arg2), mkb(PT_TIMES, mkf0(51), d(p->left)));
            if (as->constant >= -0.5 && as->constant <= 0.5)
                return mkb(PT_TIMES, mkf0(51), d(p->left));
            return d(p->arg2);
        }
        case 49: {
            sINPparseNode *ic = p->arg2, *off = p->arg4;
            // p->right takes no part in the derivative. The offset is added outside the integral,
            // so its derivative joins both branches below, while that of the initial condition
            // joins only the first.
            sINPparseNode* run = mkb(PT_TIMES, mkf0(51), d(p->left));
            if (IsConst(off)) {
                if (IsConst(ic)) return run;
                return mkf3(44, mkf(52, ConstZero), d(ic), run);
            }
            sINPparseNode* doff = d(off);
            sINPparseNode* first = IsConst(ic) ? doff : mkb(PT_PLUS, d(ic), doff);
            return mkf3(44, mkf(52, ConstZero), first, mkb(PT_PLUS, run, doff));
        }
        // The derivative runs through the delayed operand alone; no term is formed for a varying
        // delay in p->right.
        case 53: return mkb(PT_TIMES, mkf2(66, p->left, p->right), d(p->left));
        default:
            SpiceInternalError(Build::TreeErrorNumber(69));
            SpiceInternalError(Build::TreeErrorNumber(70));
            return nullptr;
        }
    default:
        SpiceInternalError(Build::TreeErrorNumber(70));
        return nullptr;
    }
}

void IFcomputeDerivs(sINPparseTree* tree, signed char independentSpecials) {
    if (!tree) return;
    int n = tree->numVars;
    // At least one slot is allocated, so a tree without variables does not ask for zero bytes.
    tree->derivs = static_cast<sINPparseNode**>(
        AddTrash(tmalloc(sizeof(sINPparseNode*) * (n > 0 ? n : 1))));
    int timeVar = -1;
    for (int i = 0; i < n; ++i) {
        // Time is looked for only when special variables are not independent; otherwise timeVar
        // stays -1 and neither time derivative is built.
        if (!independentSpecials && tree->vars && tree->vars[i].ref == SpecSigList[0]) timeVar = i;
        tree->derivs[i] = PTdifferentiate(tree->tree, i, independentSpecials);
    }
    if (timeVar >= 0) {
        // This is the same tree as derivs[timeVar], not a copy.
        tree->timeDeriv = tree->derivs[timeVar];
        // A derivative can be a few times deeper than its expression; differentiating it
        // again recurses once per level of it.
        if (PTtreeDepth(tree->timeDeriv) > kMaxExpressionDepth) {
            char what[128];
            std::snprintf(what, sizeof what,
                          "The time derivative of the behavioral expression is nested too "
                          "deeply (more than %d levels)",
                          kMaxExpressionDepth);
            if (CurrentDevice)
                SpiceError("%s: %s", Cap(CurrentDevice), what);
            else
                SpiceError("%s", what);
            // derivs and timeDeriv are already set at this point; only timeDeriv2 is left
            // untouched.
            return;
        }
        tree->timeDeriv2 = PTdifferentiate(tree->timeDeriv, timeVar, independentSpecials);
    }
}

}  // namespace SPICE_NS
