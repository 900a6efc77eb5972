// Node constructors. They fold constants, reassociate real constants through products,
// quotients, sums and differences, and apply the algebraic identities, so that parsed trees
// and derivative trees stay small. The rules apply at construction only.
#include "spice/precision.h"

#include "spice/inp/inpptree.h"

#include <cmath>
#include <cstdint>

#include "foundation/miscutil.h"
#include "spice/inp/inpptreeint.h"
#include "spice/inp/ptfuncs.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"

namespace SPICE_NS {

namespace {

bool IsConst(const sINPparseNode* n) { return n && n->type == PT_CONSTANT; }
// The reassociation rules in mkb compute with the real part only, so in complex mode a constant
// with an imaginary part must not pass. In real mode imag is not looked at.
bool IsRealConst(const sINPparseNode* n) {
    return IsConst(n) && (!CplxExpression || n->imag == 0.0);
}
bool IsZero(const sINPparseNode* n) {
    return IsConst(n) && n->constant == 0.0 && (!CplxExpression || n->imag == 0.0);
}
// Truth is a threshold on the real part: 0.5 is false and 0.51 is true. The node must not be null.
bool IsTrue(const sINPparseNode* n) { return n->constant > 0.5; }
bool Is(const sINPparseNode* n, int op) { return n && n->type == op; }

// A constant node as a complex number of the build's precision (no narrowing to double, so
// that the extended build folds its constants in extended precision).
sComplex Cx(const sINPparseNode* n) { return sComplex{n->constant, n->imag}; }

sINPparseNode* NewComplex(sComplex z) {
    sINPparseNode* n = PTnewNode(PT_CONSTANT);
    n->constant = z.re;
    n->imag = z.im;
    return n;
}

sINPparseNode* NewFunction(const sFuncEntry* e) {
    sINPparseNode* n = PTnewNode(PT_FUNCTION);
    n->funcname = const_cast<char*>(e->name);
    n->funcnum = e->code;
    n->function = e->function;
    n->numArgs = e->numArgs;
    return n;
}

const char* LaplaceMessage(int op) {
    switch (op) {
    case PT_AND: return "Boolean AND, \"&\" not supported in Laplace expressions.";
    case PT_OR: return "Boolean OR, \"|\" not supported in Laplace expressions.";
    case PT_XOR: return "Boolean XOR, \"^\" not supported in Laplace expressions.";
    case PT_LT: return "Less than, \"<\" not supported in Laplace expressions.";
    case PT_GT: return "Greater than, \">\" not supported in Laplace expressions.";
    case PT_LTE: return "Less than or equal, \"<=\" not supported in Laplace expressions.";
    default: return "Greater than or equal, \">=\" not supported in Laplace expressions.";
    }
}

// Converting an out-of-range or NaN value to int32_t is undefined in C++, so those give INT32_MIN.
// FoldBinary compares the result with the original to see whether an exponent is whole; 1e10 comes
// back as INT32_MIN, differs, and so does not count as whole.
int32_t Trunc32(Real x) {
    if (!(x == x) || x >= 2147483647.0 || x <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(x);
}

// Both operands must be constants. The result is a new or a predefined constant node; the operands
// are left as they are, since other trees may point to them.
sINPparseNode* FoldBinary(int op, sINPparseNode* l, sINPparseNode* r) {
    Real L = l->constant, R = r->constant;
    // Relies on the operator codes: the Boolean and ordering operators lie at or below PT_GTE,
    // while the two equality operators are tested separately because they also work on complex
    // numbers.
    if (op <= PT_GTE) {
        if (CplxExpression) {
            SpiceError("%s", LaplaceMessage(op));
            return ConstZero;
        }
        bool v = false;
        switch (op) {
        case PT_AND: v = IsTrue(l) && IsTrue(r); break;
        case PT_OR: v = IsTrue(l) || IsTrue(r); break;
        case PT_XOR: v = IsTrue(l) != IsTrue(r); break;
        case PT_LT: v = L < R; break;
        case PT_GT: v = L > R; break;
        case PT_LTE: v = L <= R; break;
        default: v = L >= R; break;
        }
        return mkcon(v ? 1.0 : 0.0);
    }
    if (op == PT_EQUAL || op == PT_NOT_EQU) {
        // One formula serves both operators: for 3 != 4, (op == PT_EQUAL) is false and (L == R) is
        // false, the two agree, and the result is 1.
        if (!CplxExpression) return mkcon((op == PT_EQUAL) == (L == R) ? 1.0 : 0.0);
        bool eq = L == R && l->imag == r->imag;
        return NewComplex(sComplex{(op == PT_EQUAL) == eq ? 1.0 : 0.0, 0.0});
    }
    if (op == PT_POWER) {
        if (!CplxExpression) {
            // The order of the tests sets the special cases. Exponent 0 gives 1 for any base, a
            // positive base or a whole exponent goes to pow, and the rest gives 0: (-2)^3 is -8,
            // but (-8)^0.5 is 0.
            if (R == 0.0) return mkcon(1.0);
            if (L > 0.0 || Real(Trunc32(R)) == R) return mkcon(std::pow(L, R));
            return mkcon(0.0);
        }
        // The general formula exp(r * log(l)) needs a logarithm, which zero does not have, so a
        // zero base with a nonzero exponent is answered first.
        if (L == 0.0 && l->imag == 0.0 && !(R == 0.0 && r->imag == 0.0)) return ConstZero;
        return NewComplex(ptc::Exp(ptc::Mul(Cx(r), ptc::Log(Cx(l)))));
    }
    if (!CplxExpression) {
        switch (op) {
        case PT_PLUS: return mkcon(L + R);
        case PT_MINUS: return mkcon(L - R);
        case PT_TIMES: return mkcon(L * R);
        default: return mkcon(L / R);
        }
    }
    sComplex a = Cx(l), b = Cx(r);
    switch (op) {
    case PT_PLUS: return NewComplex(sComplex{a.re + b.re, a.im + b.im});
    case PT_MINUS: return NewComplex(sComplex{a.re - b.re, a.im - b.im});
    case PT_TIMES: return NewComplex(ptc::Mul(a, b));
    default: return NewComplex(ptc::Div(a, b));
    }
}

}  // namespace

// The node is handed to AddTrash at once, so the constructors can drop nodes that folding makes
// superfluous without freeing them. Fields a constructor does not set are relied on to start
// cleared: mkcon leaves imag alone, yet AreEquivalent compares it.
sINPparseNode* PTnewNode(int type) {
    auto* n = static_cast<sINPparseNode*>(AddTrash(tmalloc(sizeof(sINPparseNode))));
    n->type = type;
    return n;
}

// The common values come back as shared nodes, so a caller must never write into the result. Code
// that needs a constant of its own to fill in takes one from PTnewNode. Negative zero compares
// equal to 0.0 and also becomes ConstZero.
sINPparseNode* mkcon(Real v) {
    if (v == 0.0) return ConstZero;
    if (v == -1.0) return ConstNeg1;
    if (v == 1.0) return ConstOne;
    if (v == 2.0) return ConstTwo;
    sINPparseNode* n = PTnewNode(PT_CONSTANT);
    n->constant = v;
    return n;
}

// A factor of +-1 within rounding: the difference, narrowed to double, below 2e-16 in the
// double build and below 1e-16 in the extended one.
constexpr double kUnitTolerance = Build::kExtended ? 1e-16 : 2e-16;

// With doubles this accepts 1 and its neighbour just below, 1.1e-16 away, but not the neighbour
// above, 2.2e-16 away. Products of rounded reciprocals can thus still cancel to a factor of one.
bool IsCloseToOne(sINPparseNode* n) {
    return IsConst(n) && std::fabs(double(n->constant - 1.0)) < kUnitTolerance &&
           (!CplxExpression || n->imag == 0.0);
}

bool IsCloseToMinusOne(sINPparseNode* n) {
    return IsConst(n) && std::fabs(double(n->constant + 1.0)) < kUnitTolerance &&
           (!CplxExpression || n->imag == 0.0);
}

// Returns the simplest node it can find for the operation, which may be one of the operands or a
// shared constant, so the result need not have type op. A null operand gives null, which lets a
// failure pass up through nested constructor calls. Operands are never modified, because one
// subtree may hang under several parents.
sINPparseNode* mkb(int op, sINPparseNode* left, sINPparseNode* right) {
    if (!left || !right) return nullptr;
    if (!OpTypeIsGood(op)) {
        SpiceInternalError(Build::TreeErrorNumber(71));
        return nullptr;
    }
    // Each rewrite changes op, left or right and starts over, so the result of one rule can feed
    // the next. For 2 * (x / 2) the constants combine to 1, the next round sees 1 * x, and x
    // itself is returned.
    for (;;) {
        sINPparseNode *l = left, *r = right;
        // Reassociation of real constants.
        if (op == PT_TIMES && Is(l, PT_TIMES) && IsRealConst(l->left) && IsRealConst(r)) {
            left = mkcon(l->left->constant * r->constant), right = l->right;
            continue;
        }
        if (op == PT_TIMES && IsRealConst(l) && Is(r, PT_TIMES) && IsRealConst(r->right)) {
            left = mkcon(l->constant * r->right->constant), right = r->left;
            continue;
        }
        if (op == PT_PLUS && Is(l, PT_PLUS) && IsRealConst(l->left) && IsRealConst(r)) {
            left = mkcon(l->left->constant + r->constant), right = l->right;
            continue;
        }
        if (op == PT_PLUS && IsRealConst(l) && Is(r, PT_PLUS) && IsRealConst(r->right)) {
            left = mkcon(l->constant + r->right->constant), right = r->left;
            continue;
        }
        // (6 * x) / 3 becomes 2 * x: the operator changes along with the operands, so the next
        // round applies the product rules.
        if (op == PT_DIVIDE && Is(l, PT_TIMES) && IsRealConst(l->left) && IsRealConst(r)) {
            op = PT_TIMES, left = mkcon(l->left->constant / r->constant), right = l->right;
            continue;
        }
        if (op == PT_TIMES && IsRealConst(l) && Is(r, PT_DIVIDE) && IsRealConst(r->right)) {
            left = mkcon(l->constant / r->right->constant), right = r->left;
            continue;
        }
        if (op == PT_DIVIDE && IsRealConst(l) && Is(r, PT_TIMES) && IsRealConst(r->left)) {
            left = mkcon(l->constant / r->left->constant), right = r->right;
            continue;
        }
        if (op == PT_TIMES && Is(l, PT_DIVIDE) && IsRealConst(l->left) && IsRealConst(r)) {
            op = PT_DIVIDE, left = mkcon(l->left->constant * r->constant), right = l->right;
            continue;
        }
        if (op == PT_DIVIDE && IsRealConst(l) && Is(r, PT_TIMES) && IsRealConst(r->right)) {
            left = mkcon(l->constant / r->right->constant), right = r->left;
            continue;
        }
        if (op == PT_MINUS && Is(l, PT_MINUS) && IsRealConst(l->left) && IsRealConst(r)) {
            left = mkcon(l->left->constant - r->constant), right = l->right;
            continue;
        }
        // The inner minus flips the sign of the second constant, hence the sum: 5 - (x - 3)
        // becomes 8 - x.
        if (op == PT_MINUS && IsRealConst(l) && Is(r, PT_MINUS) && IsRealConst(r->right)) {
            left = mkcon(l->constant + r->right->constant), right = r->left;
            continue;
        }

        bool lc = IsConst(l), rc = IsConst(r);
        // Reached only after the reassociation rules have failed; with two constant operands no
        // node for the operator is built at all.
        if (lc && rc && op >= 1 && op <= 14) return FoldBinary(op, l, r);

        switch (op) {
        case PT_AND:
        case PT_OR:
        case PT_XOR:
            if (CplxExpression) {
                SpiceError("%s", LaplaceMessage(op));
                return ConstZero;
            }
            if (lc || rc) {
                sINPparseNode* c = lc ? l : r;
                sINPparseNode* other = lc ? r : l;
                // A constant that does not decide the result cannot simply be dropped: the other
                // operand may be any number, so it goes through function 20 instead of being
                // returned as it is.
                if (op == PT_AND) return IsTrue(c) ? mkf(20, other) : ConstZero;
                if (op == PT_OR) return IsTrue(c) ? ConstOne : mkf(20, other);
                return IsTrue(c) ? mkf(21, other) : mkf(20, other);
            }
            break;
        case PT_PLUS:
            if (IsZero(l)) return r;
            if (IsZero(r)) return l;
            // Moves the constant to the left, where the rules for (c + x) + c2 look for it: (x +
            // 3) + 4 is held as (3 + x) + 4 and becomes 7 + x. The swap cannot repeat, since two
            // constants were folded above.
            if (rc) {
                left = r, right = l;
                continue;
            }
            break;
        case PT_MINUS:
            if (IsZero(r)) return l;
            if (IsZero(l)) return mkf(16, r);
            // Structural comparison, so a + b minus b + a also cancels to 0.
            if (AreEquivalent(l, r)) return ConstZero;
            break;
        case PT_TIMES:
            if (IsZero(l) || IsZero(r)) return ConstZero;
            if (IsCloseToOne(l)) return r;
            if (IsCloseToOne(r)) return l;
            // As for sums, the constant goes left. The test for -1 comes after this, so x * -1 is
            // swapped first and negated in the next round.
            if (rc) {
                left = r, right = l;
                continue;
            }
            if (IsCloseToMinusOne(l)) return mkf(16, r);
            if (IsCloseToMinusOne(r)) return mkf(16, l);
            break;
        case PT_DIVIDE:
            if (IsZero(l)) return ConstZero;
            if (rc && r->constant == 1.0 && (!CplxExpression || r->imag == 0.0)) return l;
            if (AreEquivalent(l, r)) return ConstOne;
            if (rc) {
                sINPparseNode* inv;
                if (CplxExpression)
                    inv = NewComplex(ptc::Div(sComplex{1.0, 0.0}, Cx(r)));
                else
                    inv = mkcon(1.0 / r->constant);
                // Division by a constant turns into a product with its reciprocal, so that it can
                // merge with other factors: x / 4 becomes 0.25 * x.
                op = PT_TIMES, left = inv, right = l;
                continue;
            }
            break;
        case PT_POWER:
            if (rc) {
                if (IsZero(r)) return ConstOne;
                // The shortcuts look at the real part alone, so in complex mode they need an
                // exponent with no imaginary part.
                if (!CplxExpression || r->imag == 0.0) {
                    if (r->constant == 1.0) return l;
                    if (r->constant == 2.0) return mkf(54, l);
                    if (r->constant == 0.5) return mkf(13, l);
                }
            }
            break;
        default:
            break;
        }
        sINPparseNode* n = PTnewNode(op);
        n->left = l;
        n->right = r;
        return n;
    }
}

// Folds a constant argument through the table's function pointer, or through ptc::EvalFunc in
// complex mode. An unknown code or a null argument gives null.
sINPparseNode* mkf(int code, sINPparseNode* arg) {
    const sFuncEntry* e = FuncEntryOf(code);
    if (!e || !arg) return nullptr;
    // fra() reads the time through the circuit: its constant argument does not make it one.
    if (IsConst(arg) && code != 32) {
        if (!CplxExpression) {
            if (e->function && e->numArgs == 1)
                return mkcon(reinterpret_cast<PTfunc1>(e->function)(arg->constant));
        } else {
            return NewComplex(ptc::EvalFunc(*e, Cx(arg)));
        }
    }
    // Code 16 is negation. It is pushed into a constant factor or cancelled against another
    // negation: -(3 * x) becomes -3 * x, and -(-x) becomes x.
    if (code == 16) {
        if (Is(arg, PT_TIMES)) {
            if (IsCloseToMinusOne(arg->left)) return arg->right;
            if (IsCloseToMinusOne(arg->right)) return arg->left;
            if (IsConst(arg->left) || IsConst(arg->right)) {
                bool leftc = IsConst(arg->left);
                sINPparseNode* c = leftc ? arg->left : arg->right;
                sINPparseNode* other = leftc ? arg->right : arg->left;
                // Subtracting from 0.0 keeps a zero imaginary part at +0, where a unary minus
                // would make it -0.
                sINPparseNode* neg =
                    CplxExpression ? NewComplex(sComplex{-c->constant, 0.0 - c->imag})
                                   : mkcon(-c->constant);
                return mkb(PT_TIMES, neg, other);
            }
        }
        if (Is(arg, PT_FUNCTION) && arg->funcnum == 16) return arg->left;
    }
    sINPparseNode* n = NewFunction(e);
    n->left = arg;
    return n;
}

// A call without arguments is kept as a node and not folded, although it has no variable operand.
sINPparseNode* mkf0(int code) {
    const sFuncEntry* e = FuncEntryOf(code);
    return e ? NewFunction(e) : nullptr;
}

// Code 37 is the power operator in function form, so it is sent to mkb to get the same folding and
// identities.
sINPparseNode* mkf2(int code, sINPparseNode* a, sINPparseNode* b) {
    if (code == 37) return mkb(PT_POWER, a, b);
    const sFuncEntry* e = FuncEntryOf(code);
    if (!e || !a || !b) return nullptr;
    if (IsConst(a) && IsConst(b) && e->function && e->numArgs == 2)
        return mkcon(reinterpret_cast<PTfunc2>(e->function)(a->constant, b->constant));
    sINPparseNode* n = NewFunction(e);
    n->left = a;
    n->right = b;
    return n;
}

// The operands go to left, arg2 and right in that order. Operands, AreEquivalent and PTstore read
// them back the same way, so the layout must change in all of them together.
sINPparseNode* mkf3(int code, sINPparseNode* a, sINPparseNode* b, sINPparseNode* c) {
    const sFuncEntry* e = FuncEntryOf(code);
    if (!e || !a || !b || !c) return nullptr;
    if (IsConst(a) && IsConst(b) && IsConst(c) && e->function && e->numArgs == 3)
        return mkcon(
            reinterpret_cast<PTfunc3>(e->function)(a->constant, b->constant, c->constant));
    if (code == 44) {
        // Function 44 selects b when a is true and c otherwise. A constant condition leaves only
        // the chosen branch, even when that branch is not constant; two equivalent branches make
        // the condition irrelevant.
        if (IsConst(a)) return IsTrue(a) ? b : c;
        if (AreEquivalent(b, c)) return b;
    }
    sINPparseNode* n = NewFunction(e);
    n->left = a;
    n->arg2 = b;
    n->right = c;
    return n;
}

// Extends the layout of mkf3: the first three operands keep their slots and the fourth goes to
// arg4.
sINPparseNode* mkf4(int code, sINPparseNode* a, sINPparseNode* b, sINPparseNode* c,
                    sINPparseNode* d) {
    const sFuncEntry* e = FuncEntryOf(code);
    if (!e || !a || !b || !c || !d) return nullptr;
    if (IsConst(a) && IsConst(b) && IsConst(c) && IsConst(d) && e->function && e->numArgs == 4)
        return mkcon(reinterpret_cast<PTfunc4>(e->function)(a->constant, b->constant,
                                                            c->constant, d->constant));
    sINPparseNode* n = NewFunction(e);
    n->left = a;
    n->arg2 = b;
    n->right = c;
    n->arg4 = d;
    return n;
}

// The index is a position in the vars and varTypes arrays of the tree, not a circuit node number.
sINPparseNode* mkvnode(int index) {
    sINPparseNode* n = PTnewNode(PT_VAR);
    n->valueIndex = index;
    return n;
}

// The table hangs on arg2 although numArgs is -1, so walks over varArgs do not reach it, while
// ForEachChild does.
sINPparseNode* mktTblDerivNode(sINPparseNode* table) {
    sINPparseNode* n = PTnewNode(PT_FUNCTION);
    n->funcnum = 46;
    n->numArgs = -1;
    n->arg2 = table;
    return n;
}

}  // namespace SPICE_NS
