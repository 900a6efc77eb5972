// The two complex evaluators of expression trees: the transfer function of a "laplace"
// expression at s = j omega, and the small-signal value of a behavioral source's derivative
// trees, where ddt becomes j omega, idt 1/(j omega) and delay exp(-j omega T).
#include "spice/precision.h"

#include "spice/inp/ptcomplex.h"

#include <cmath>

#include "spice/ckt/cktdefs.h"
#include "spice/inp/ptfuncs.h"
#include "spice/shared/log/spiceerror.h"

namespace SPICE_NS {

// Evaluates expression trees in complex arithmetic with two separate recursive walks. LaplaceEval
// and MagLaplaceEval store omega in S and then run CmplxPTeval, which reads S at every variable,
// so S must be set before that walk starts. PTacEval runs AcEval, which takes its variables from
// the vals array, while AcFunction reads omega from the circuit. Both walks share Arith,
// PTcplxPower and LookUpAndEval. A null node counts as zero, and so does a node that a walk
// reports as unsupported.
thread_local Real S = 0.0;

namespace {

constexpr double kTwoPi = 6.283185307179586;

sComplex Cx(Real re, Real im) {
    sComplex z;
    z.re = re;
    z.im = im;
    return z;
}

const sComplex kZero = Cx(0.0, 0.0);
const sComplex kUnity = Cx(1.0, 0.0);

const char kTableOrderError[] =
    "Trouble finding ordinate in table.  Points must be in monotonic order.";
const char kUnsupportedAC[] =
    "Unsupported mixture of time dependent and arbitrary behavior in .AC analysis.";

bool IsZero(sComplex z) { return z.re == 0.0 && z.im == 0.0; }

// Accepts a real function of any signature. The cast only serves the comparison with the node's
// stored pointer; nothing is called through it.
template <typename F>
bool Is(const sINPparseNode* p, F f) {
    return p->function == reinterpret_cast<PTfuncPtr>(f);
}

// The table of complex ordinates over real abscissas; `ev` evaluates one argument.
template <typename Eval>
sComplex TableOf(sINPparseNode* t, Eval ev) {
    // The arguments are x in a[0], then pairs with the abscissa at an odd index and its ordinate
    // at the next even one. Fewer than three arguments hold no complete pair, and a single pair is
    // a constant for which x is not even evaluated.
    const int n = t->numVarArgs;
    sINPparseNode** a = t->varArgs;
    if (!a || n < 3) return kZero;
    if (n == 3) return ev(a[2]);
    const Real x = ev(a[0]).re;
    if (ev(a[1]).re > x) return ev(a[2]);
    // The last pair (an even count, refused by the parser, leaves its last number out).
    const int last = (n - 1) & ~1;
    // With n = 7, last is 6: a[5] is the last abscissa and a[6] its ordinate. Beyond either end
    // the table holds the end ordinate and does not extrapolate.
    if (x > ev(a[last - 1]).re) return ev(a[last]);
    Real xPrev = ev(a[1]).re;
    // In each step a[k] is the left ordinate, a[k + 1] the right abscissa and a[k + 2] the right
    // ordinate. For table(1.5, 1, 10, 2, 20) the first step finds xNext = 2, f = 0.5 and the value
    // 15.
    for (int k = 2; k + 2 < n; k += 2) {
        const Real xNext = ev(a[k + 1]).re;
        if (xNext >= x) {
            const sComplex yPrev = ev(a[k]), yNext = ev(a[k + 2]);
            t->tableRegion = 0;
            // Equal abscissas would divide by zero; the left ordinate is taken instead. Points (1,
            // 5) and (1, 7) followed by a larger abscissa give 5 at x = 1.
            const Real f = xNext == xPrev ? Real(0.0) : (x - xPrev) / (xNext - xPrev);
            return Cx(yPrev.re + (yNext.re - yPrev.re) * f, yPrev.im + (yNext.im - yPrev.im) * f);
        }
        xPrev = xNext;
    }
    SpiceError("%s", kTableOrderError);
    return kZero;
}

sComplex AcEval(sINPparseNode* p, Real* vals);

// A negative number is false here, whatever its size; the PTidtIsIC test in AcFunction accepts
// both signs.
bool True(sComplex z) { return z.re > 0.5; }

// The binary operators both evaluators share, the power for any other type (the callers
// evaluate the left operand first).
sComplex Arith(int type, sComplex a, sComplex b) {
    switch (type) {
    case PT_PLUS: return CplxAdd(a, b);
    case PT_MINUS: return CplxSub(a, b);
    case PT_TIMES: return CplxMlt(a, b);
    case PT_DIVIDE: return CplxDiv(a, b);
    // CmplxPTeval sends PT_XOR here as well and gets a power, whereas AcEval treats PT_XOR as the
    // logical operator and never passes it on.
    default: return PTcplxPower(a, b);
    }
}

// Fatal when a value of H at omega is not finite.
void RefuseSingular(bool finite, Real omega) {
    if (finite) return;
    if (omega == 0.0)
        SpiceFatal("The Laplacian is singular at DC.");
    else
        SpiceFatal("The Laplacian is singular at %gHz", double(omega / kTwoPi));
}

}  // namespace

// 0^0 meets neither shortcut and goes on to the exponential form. The shortcuts come first so that
// a zero base with a positive real exponent never reaches the logarithm.
sComplex PTcplxPower(sComplex b, sComplex e) {
    if (IsZero(e) && !IsZero(b)) return kUnity;
    if (IsZero(b) && e.im == 0.0 && e.re > 0.0) return kZero;
    // Whole exponents from 1 to 24 are multiplied out, which keeps results such as (2j)^2 = -4
    // free of the rounding of a logarithm and an exponential. The range test also keeps the
    // conversion to int within bounds.
    if (e.im == 0.0 && e.re >= 1.0 && e.re < 25.0) {
        const int n = int(e.re);
        if (Real(n) == e.re) {
            sComplex p = b;
            for (int i = 1; i < n; i++) p = CplxMlt(p, b);
            return p;
        }
    }
    return CplxExp(CplxMlt(e, CplxLog(b)));
}

sComplex LookUpAndEval(PTfuncPtr function, sComplex z) {
    for (const sFuncEntry& f : Funcs) {
        if (f.function != function) continue;
        if (f.cplx) return f.cplx(z);
        // The cast is only valid for a function of one real argument, so callers must pass a
        // one-argument entry; both walks check numArgs first. The imaginary part of z is dropped.
        return Cx(reinterpret_cast<PTfunc1>(function)(z.re), 0.0);
    }
    SpiceInternalError(Build::TreeErrorNumber(66));
    return kZero;
}

sComplex CmplxtableEval(sINPparseNode* node) {
    return TableOf(node, [](sINPparseNode* a) { return CmplxPTeval(a); });
}

sComplex CmplxPTeval(sINPparseNode* p) {
    if (!p) return kZero;
    switch (p->type) {
    case PT_AND:
    case PT_OR:
    case PT_LT:
    case PT_GT:
    case PT_LTE:
    case PT_GTE:
    case PT_EQUAL:
    case PT_NOT_EQU:
        SpiceError("Boolean operations are not supported in Laplace expressions");
        return kZero;
    case PT_XOR:  // "^" is the power in Laplace syntax
    case PT_POWER:
    case PT_PLUS:
    case PT_MINUS:
    case PT_TIMES:
    case PT_DIVIDE: {
        // The left operand gets its own statement because C++ leaves the evaluation order of call
        // arguments open; any errors are thus reported from left to right.
        const sComplex a = CmplxPTeval(p->left);
        return Arith(p->type, a, CmplxPTeval(p->right));
    }
    case PT_FUNCTION:
        // An argument count of -1 marks a node whose operands are in varArgs, not in left and
        // right.
        if (p->numArgs == -1) {
            if (p->funcnum == 45) return CmplxtableEval(p);
            SpiceInternalError(Build::TreeErrorNumber(59));
            return kZero;
        }
        if (p->numArgs == 1) {
            const sComplex z = CmplxPTeval(p->left);
            if (Is(p, PTsquare)) return CplxMlt(z, z);
            return LookUpAndEval(p->function, z);
        }
        // A function of several arguments has no meaning over s: refused rather than given
        // a value that would silently be wrong.
        SpiceError("The function %s() is not supported in Laplace expressions",
                   p->funcname ? p->funcname : "");
        return kZero;
    // The constant keeps its imaginary part here, while AcEval uses only the real one.
    case PT_CONSTANT: return Cx(p->constant, p->imag);
    case PT_VAR: return Cx(0.0, S);
    default: SpiceInternalError(Build::TreeErrorNumber(60)); return kZero;
    }
}

sComplex LaplaceEval(sINPparseTree* tree, Real omega) {
    S = omega;
    const sComplex h = CmplxPTeval(tree ? tree->tree : nullptr);
    RefuseSingular(std::isfinite(h.re) && std::isfinite(h.im), omega);
    return h;
}

Real MagLaplaceEval(sINPparseTree* tree, Real omega) {
    S = omega;
    const sComplex h = CmplxPTeval(tree ? tree->tree : nullptr);
    // An infinite or NaN part carries over into m, so testing the magnitude alone covers both
    // parts.
    const Real m = std::sqrt(h.re * h.re + h.im * h.im);
    RefuseSingular(std::isfinite(m), omega);
    return m;
}

namespace {

sComplex AcFunction(sINPparseNode* p, Real* vals) {
    // Without a circuit the frequency is taken as zero. The functions below are matched by pointer
    // before the switch on the argument count, which would otherwise treat them as ordinary
    // functions.
    const Real w = PTcircuit() ? PTcircuit()->CKTomega : Real(0.0);
    if (Is(p, PTddelay)) {
        const Real t = AcEval(p->right, vals).re;
        return Cx(std::cos(w * t), -std::sin(w * t));
    }
    if (Is(p, PTddtDer)) return Cx(0.0, w);
    // 1/(j w) equals -j/w, hence the negative imaginary part.
    if (Is(p, PTidtDer)) return Cx(0.0, -1.0 / w);
    if (Is(p, PTidtIsIC)) {
        const Real a = AcEval(p->left, vals).re;
        return a > 0.5 || a < -0.5 ? kUnity : kZero;
    }
    // Three-operand nodes keep their operands in the order left, arg2, right. Only the chosen
    // branch is evaluated.
    if (Is(p, PTif)) return True(AcEval(p->left, vals)) ? AcEval(p->arg2, vals) : AcEval(p->right, vals);
    if (Is(p, PTlimit)) {
        const sComplex x = AcEval(p->left, vals), a = AcEval(p->arg2, vals),
                       b = AcEval(p->right, vals);
        // The bounds may come in either order: with x = 5, a = 3 and b = 1, lo is 1, hi is 3 and
        // the result is 3. Real parts decide, but the whole complex operand is returned.
        const sComplex lo = a.re <= b.re ? a : b, hi = a.re <= b.re ? b : a;
        if (x.re < lo.re) return lo;
        if (x.re > hi.re) return hi;
        return x;
    }
    if (Is(p, PTlimDer6)) {
        const sComplex x = AcEval(p->left, vals), a = AcEval(p->arg2, vals),
                       b = AcEval(p->right, vals);
        const bool aLower = a.re <= b.re;
        const Real lo = aLower ? a.re : b.re, hi = aLower ? b.re : a.re;
        // arg4, arg5 and arg6 hold the derivatives of x, a and b. With a = 3, b = 1 and x = 0 the
        // lower bound is b, so arg6 is the answer.
        if (x.re < lo) return AcEval(aLower ? p->arg5 : p->arg6, vals);
        if (x.re > hi) return AcEval(aLower ? p->arg6 : p->arg5, vals);
        return AcEval(p->arg4, vals);
    }
    if (Is(p, PTlimDer4)) {
        const sComplex x = AcEval(p->left, vals), a = AcEval(p->arg2, vals),
                       b = AcEval(p->right, vals);
        const Real lo = std::min(a.re, b.re), hi = std::max(a.re, b.re);
        return lo <= x.re && x.re <= hi ? AcEval(p->arg4, vals) : kZero;
    }
    if (Is(p, PThypot)) {
        const sComplex a = AcEval(p->left, vals), b = AcEval(p->right, vals);
        // This is the analytic root of the sum of squares, not a magnitude: a = 1 and b = j give
        // 0.
        return CplxSqrt(CplxAdd(CplxMlt(a, a), CplxMlt(b, b)));
    }
    switch (p->numArgs) {
    case -1:
        if (p->funcnum == 46) return Cx(PTtableDerivEval(p, vals), 0.0);
        if (p->funcnum == 45) return Cx(PTtableEval(p, vals), 0.0);
        SpiceInternalError(56);
        return kZero;
    case 1: {
        const sComplex z = AcEval(p->left, vals);
        if (Is(p, PTsquare)) return CplxMlt(z, z);
        return LookUpAndEval(p->function, z);
    }
    case 2: {
        const sComplex a = AcEval(p->left, vals), b = AcEval(p->right, vals);
        // On equal real parts both min and max return b, as the strict comparisons built by
        // PTdifferentiate also choose the derivative of b.
        if (Is(p, PTmin)) return a.re < b.re ? a : b;
        if (Is(p, PTmax)) return a.re > b.re ? a : b;
        if (Is(p, PTpow)) return CplxPow(a, b);
        if (Is(p, PTpwr)) return CplxPow(CplxAbs(a), b);
        if (Is(p, PTpwrs)) {
            // The zero exponent must be caught before the sign test: a = -2 would otherwise give
            // -1 instead of 1. For b = 2 the same base gives -(2^2) = -4.
            if (b.re == 0.0 && b.im == 0.0) return kUnity;
            if (a.re < 0.0) return CplxUminus(CplxPow(CplxUminus(a), b));
            return CplxPow(a, b);
        }
        if (Is(p, PTatan2)) return Cx(std::atan2(a.re, b.re), 0.0);
        break;
    }
    default: break;
    }
    SpiceError("%s", kUnsupportedAC);
    return kZero;
}

sComplex AcEval(sINPparseNode* p, Real* vals) {
    if (!p) return kZero;
    switch (p->type) {
    case PT_AND: return True(AcEval(p->left, vals)) && True(AcEval(p->right, vals)) ? kUnity : kZero;
    case PT_OR: {
        const bool l = True(AcEval(p->left, vals));
        // The right operand is skipped when the left one is true; PT_XOR below needs both.
        return l || True(AcEval(p->right, vals)) ? kUnity : kZero;
    }
    case PT_XOR: {
        const bool l = True(AcEval(p->left, vals));
        return l != True(AcEval(p->right, vals)) ? kUnity : kZero;
    }
    case PT_LT:
    case PT_GT:
    case PT_LTE:
    case PT_GTE:
    case PT_EQUAL:
    case PT_NOT_EQU: {
        const Real l = AcEval(p->left, vals).re, r = AcEval(p->right, vals).re;
        bool t = false;
        switch (p->type) {
        case PT_LT: t = l < r; break;
        case PT_GT: t = l > r; break;
        case PT_LTE: t = l <= r; break;
        case PT_GTE: t = l >= r; break;
        case PT_EQUAL: t = l == r; break;
        default: t = l != r; break;
        }
        return t ? kUnity : kZero;
    }
    case PT_PLUS:
    case PT_MINUS:
    case PT_TIMES:
    case PT_DIVIDE:
    case PT_POWER: {
        const sComplex a = AcEval(p->left, vals);
        return Arith(p->type, a, AcEval(p->right, vals));
    }
    case PT_FUNCTION: return AcFunction(p, vals);
    case PT_CONSTANT: return Cx(p->constant, 0.0);
    case PT_VAR: return Cx(vals ? vals[p->valueIndex] : Real(0.0), 0.0);
    case PT_HISTORY:
        // The frequency factors of the time operators are function nodes handled by AcFunction. A
        // history node met here contributes only its operand (53) or nothing (47 to 49).
        switch (p->funcnum) {
        case 53: return AcEval(p->left, vals);
        case 47:
        case 48:
        case 49: return kZero;
        default: break;
        }
        break;
    default: break;
    }
    SpiceError("%s", kUnsupportedAC);
    return kZero;
}

}  // namespace

sComplex PTacEval(sINPparseNode* node, Real* vals) { return AcEval(node, vals); }

}  // namespace SPICE_NS
