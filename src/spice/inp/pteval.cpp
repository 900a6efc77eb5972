// Evaluation of expression trees: values, derivatives, time derivatives, tables and the
// noise-analysis form.
#include "spice/precision.h"

#include "spice/inp/inpptree.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "spice/ckt/cktdefs.h"
#include "spice/dev/devsup/devext.h"
#include "spice/inp/ptfuncs.h"
#include "spice/shared/log/spiceerror.h"

namespace SPICE_NS {

namespace {
// Each thread has its own copy, so evaluations running side by side each name their own device.
// Only the pointer is kept, so the string must stay alive until another name or null is assigned.
thread_local const char* CurrentDeviceText = nullptr;
}  // namespace

sCurrentDeviceName CurrentDevice;
sCurrentDeviceName::operator const char*() const { return CurrentDeviceText; }
sCurrentDeviceName& sCurrentDeviceName::operator=(const char* name) {
    CurrentDeviceText = name;
    return *this;
}

namespace {

// Results beyond this bound are clamped to it: 1e200 in the double build, the double value
// 1e308 widened in the extended one.
constexpr Real kClamp = Build::kExtended ? 1e308 : 1e200;

// NaN is the only value unequal to itself, so the first test catches it and turns it into 0.
// Infinities fall to the range tests: in the double build 1e250 and +infinity both become 1e200,
// and -infinity becomes -1e200.
Real Sanitize(Real v) {
    if (v != v) return 0.0;
    if (v > kClamp) return kClamp;
    if (v < -kClamp) return -kClamp;
    return v;
}

// Division that never divides by zero: 0/0 gives 0, 5/0 gives kClamp and -5/0 gives -kClamp. The
// sign comes from the numerator alone, since a negative zero divisor also compares equal to 0.
Real Quotient(Real L, Real R) {
    if (R == 0.0) {
        if (L == 0.0) return 0.0;
        return L > 0.0 ? kClamp : -kClamp;
    }
    return Sanitize(L / R);
}

const char kTableOrderError[] =
    "Trouble finding ordinate in table.  Points must be in monotonic order.";

// Arguments are the input a[0] followed by abscissa and ordinate pairs. With points (0,0), (1,10),
// (2,30) n is 7; for x = 1.5 the loop passes 1, stops at 2 and returns 0.5 * 20 + 10 = 20. The
// evaluator is a parameter so that PTeval and PTnoiseEval share the search. The region and slope
// left in the node are what PTtableDerivEval reads later.
template <typename Eval>
Real TableValue(sINPparseNode* t, Real* vals, Eval ev) {
    int n = t->numVarArgs;
    sINPparseNode** a = t->varArgs;
    if (n == 3) return ev(a[2], vals);
    if (n < 3 || !a) return 0.0;
    Real x = ev(a[0], vals);
    Real x1 = ev(a[1], vals);
    // The end tests are strict, so an input exactly on the first or last abscissa is still
    // interpolated and gets a segment slope. Outside the table the end ordinate is held.
    if (x1 > x) {
        t->tableRegion = -1;
        return ev(a[2], vals);
    }
    if (x > ev(a[n - 2], vals)) {
        t->tableRegion = 1;
        return ev(a[n - 1], vals);
    }
    Real xPrev = x1;
    for (int k = 2; k + 2 < n; k += 2) {
        Real xNext = ev(a[k + 1], vals);
        // With >= an input on an inner point belongs to the segment on its left: for points (0,0),
        // (1,10), (2,30) and x = 1 the slope is 10, not 20.
        if (xNext >= x) {
            Real yPrev = ev(a[k], vals), yNext = ev(a[k + 2], vals);
            t->tableRegion = 0;
            // Two points at the same abscissa would divide by zero; the slope becomes 0 and the
            // earlier ordinate is returned.
            Real s = xNext == xPrev ? Real(0.0) : (yNext - yPrev) / (xNext - xPrev);
            t->constant = s;
            return (x - xPrev) * s + yPrev;
        }
        xPrev = xNext;
    }
    SpiceError("%s", kTableOrderError);
    return 0.0;
}

// Yields the circuit time or, for the second name, the temperature converted from kelvin to
// Celsius (300.15 gives 27). Time reads as 0 during a pseudo-transient, and both read as 0 without
// a circuit.
Real SpecialQuantity(sINPparseNode* p) {
    sCKTcircuit* ckt = PTcircuit();
    if (p->specialName == SpecSigList[0]) {
        if (!ckt || ckt->CKTinPseudoTran) return 0.0;
        return ckt->CKTtime;
    }
    if (p->specialName == SpecSigList[1]) return ckt ? ckt->CKTtemp - 273.15 : Real(0.0);
    SpiceError("%s: Unknown quantity in expression: %s",
               CurrentDeviceText ? Cap(CurrentDeviceText) : "UNKNOWN",
               p->specialName ? p->specialName : "");
    return 0.0;
}

}  // namespace

Real PTtableEval(sINPparseNode* t, Real* vals) { return TableValue(t, vals, PTeval); }

// The table node is in arg2. Below and above the table the value is an end ordinate, so the left
// or right tree is evaluated; inside it the stored slope is returned. Nothing is searched here, so
// the table must already have been evaluated with the same values.
Real PTtableDerivEval(sINPparseNode* p, Real* vals) {
    sINPparseNode* t = p->arg2;
    if (!t) return 0.0;
    switch (t->tableRegion) {
    case -1: return PTeval(p->left, vals);
    case 1: return PTeval(p->right, vals);
    case 0: return t->constant;
    default: SpiceInternalError(Build::TreeErrorNumber(55)); return 0.0;
    }
}

// Walks the tree recursively; a null node counts as 0, which also covers absent derivative trees.
// Operands go into locals because C++ leaves the order of function arguments open, while table and
// history nodes change state when evaluated. Values above 0.5 count as true.
Real PTeval(sINPparseNode* p, Real* vals) {
    if (!p) return 0.0;
    switch (p->type) {
    // The right operand is skipped when the left is false, so tables and history functions below
    // it keep their earlier state. PT_OR and PT_XOR evaluate both sides.
    case PT_AND: return (PTeval(p->left, vals) > 0.5 && PTeval(p->right, vals) > 0.5) ? 1.0 : 0.0;
    case PT_OR: {
        Real L = PTeval(p->left, vals), R = PTeval(p->right, vals);
        return (L > 0.5 || R > 0.5) ? 1.0 : 0.0;
    }
    case PT_XOR: {
        Real L = PTeval(p->left, vals), R = PTeval(p->right, vals);
        return ((L > 0.5) != (R > 0.5)) ? 1.0 : 0.0;
    }
    case PT_LT: return PTeval(p->left, vals) < PTeval(p->right, vals) ? 1.0 : 0.0;
    case PT_GT: return PTeval(p->left, vals) > PTeval(p->right, vals) ? 1.0 : 0.0;
    case PT_LTE: return PTeval(p->left, vals) <= PTeval(p->right, vals) ? 1.0 : 0.0;
    case PT_GTE: return PTeval(p->left, vals) >= PTeval(p->right, vals) ? 1.0 : 0.0;
    case PT_EQUAL: return PTeval(p->left, vals) == PTeval(p->right, vals) ? 1.0 : 0.0;
    case PT_NOT_EQU: return PTeval(p->left, vals) != PTeval(p->right, vals) ? 1.0 : 0.0;
    case PT_PLUS: return PTeval(p->left, vals) + PTeval(p->right, vals);
    case PT_MINUS: return PTeval(p->left, vals) - PTeval(p->right, vals);
    case PT_TIMES: return Sanitize(PTeval(p->left, vals) * PTeval(p->right, vals));
    case PT_DIVIDE: {
        Real L = PTeval(p->left, vals);
        return Quotient(L, PTeval(p->right, vals));
    }
    // The exponent comes first: when it is 0 the result is 1, even for base 0, and the base is not
    // evaluated at all.
    case PT_POWER: {
        Real R = PTeval(p->right, vals);
        if (R == 0.0) return 1.0;
        return Sanitize(PTpow(PTeval(p->left, vals), R));
    }
    case PT_FUNCTION: {
        // The pointer is stored under one general type and cast back according to numArgs. The
        // count must match the real signature, since a call through another function type is
        // undefined.
        PTfuncPtr f = p->function;
        switch (p->numArgs) {
        // A count of -1 marks the nodes handled by number instead of by a call: 45 is the table
        // and 46 its derivative.
        case -1:
            if (p->funcnum == 45) return Sanitize(PTtableEval(p, vals));
            if (p->funcnum == 46) return Sanitize(PTtableDerivEval(p, vals));
            SpiceInternalError(Build::TreeErrorNumber(56));
            return 0.0;
        case 0: return Sanitize(reinterpret_cast<PTfunc0>(f)());
        case 1: return Sanitize(reinterpret_cast<PTfunc1>(f)(PTeval(p->left, vals)));
        case 2: {
            Real L = PTeval(p->left, vals);
            return Sanitize(reinterpret_cast<PTfunc2>(f)(L, PTeval(p->right, vals)));
        }
        case 3:
            // Only the chosen branch is evaluated, so history and table state in the other one
            // stays as it was. Operands run left, arg2, right: the third operand sits in right,
            // not in arg3.
            if (p->funcnum == 44)
                return PTeval(p->left, vals) > 0.5 ? PTeval(p->arg2, vals) : PTeval(p->right, vals);
            {
                Real L = PTeval(p->left, vals), A = PTeval(p->arg2, vals);
                return Sanitize(reinterpret_cast<PTfunc3>(f)(L, A, PTeval(p->right, vals)));
            }
        case 4: {
            Real L = PTeval(p->left, vals), A = PTeval(p->arg2, vals), R = PTeval(p->right, vals);
            return Sanitize(reinterpret_cast<PTfunc4>(f)(L, A, R, PTeval(p->arg4, vals)));
        }
        case 6: {
            Real L = PTeval(p->left, vals), A = PTeval(p->arg2, vals), R = PTeval(p->right, vals);
            Real A4 = PTeval(p->arg4, vals), A5 = PTeval(p->arg5, vals);
            return Sanitize(reinterpret_cast<PTfunc6>(f)(L, A, R, A4, A5, PTeval(p->arg6, vals)));
        }
        default: SpiceInternalError(Build::TreeErrorNumber(57)); return 0.0;
        }
    }
    case PT_CONSTANT: return p->constant;
    // Without a value array each variable reads as 0; otherwise valueIndex must lie within the
    // caller's array.
    case PT_VAR: return Sanitize(vals ? vals[p->valueIndex] : Real(0.0));
    // The history record goes in ahead of the operands. These functions write to it, so evaluating
    // such a node is not free of side effects.
    case PT_HISTORY: {
        PTfuncPtr f = p->function;
        sHistoryInfo* h = p->history;
        switch (p->numArgs) {
        case 1: return Sanitize(reinterpret_cast<PThist1>(f)(h, PTeval(p->left, vals)));
        case 2: {
            Real L = PTeval(p->left, vals);
            return Sanitize(reinterpret_cast<PThist2>(f)(h, L, PTeval(p->right, vals)));
        }
        case 3: {
            Real L = PTeval(p->left, vals), A = PTeval(p->arg2, vals);
            return Sanitize(reinterpret_cast<PThist3>(f)(h, L, A, PTeval(p->right, vals)));
        }
        case 4: {
            Real L = PTeval(p->left, vals), A = PTeval(p->arg2, vals), R = PTeval(p->right, vals);
            return Sanitize(reinterpret_cast<PThist4>(f)(h, L, A, R, PTeval(p->arg4, vals)));
        }
        default: SpiceInternalError(Build::TreeErrorNumber(57)); return 0.0;
        }
    }
    // The value is read from the node and not refreshed here, so it must have been stored before
    // the evaluation.
    case PT_SHARED:
    case 72: return p->constant;
    // The left pointer is handed to the accessor as it is, not evaluated as an operand.
    case 100: {
        sCKTcircuit* ckt = PTcircuit();
        auto acc = reinterpret_cast<PTaccessor>(p->function);
        return acc ? Sanitize(acc(ckt, p->left)) : Real(0.0);
    }
    // Here funcnum is an index into CKTrhsOld, not a function number. Before that vector exists
    // the value is 0.
    case 101:
    case 103: {
        sCKTcircuit* ckt = PTcircuit();
        return ckt && ckt->CKTrhsOld ? Sanitize(ckt->CKTrhsOld[p->funcnum]) : Real(0.0);
    }
    case 102: return SpecialQuantity(p);
    default: SpiceInternalError(Build::TreeErrorNumber(58)); return 0.0;
    }
}

// The value tree must run first: its tables record the regions and slopes that the derivative
// trees read. The derivs array needs room for numVars entries; null asks for the value alone.
Real IFevalWithDerivs(sINPparseTree* tree, Real* vals, Real* derivs) {
    Real v = PTeval(tree->tree, vals);
    if (derivs && tree->derivs)
        for (int i = 0; i < tree->numVars; ++i) derivs[i] = Sanitize(PTeval(tree->derivs[i], vals));
    return v;
}

// Either output array may be null. When the tree has no derivatives both arrays are left
// untouched, not zeroed.
void IFevalSmallSignal(sINPparseTree* tree, Real* vals, Real* re, Real* im) {
    if (!tree) return;
    PTeval(tree->tree, vals);  // refreshes the table regions and slopes
    if (!tree->derivs) return;
    for (int i = 0; i < tree->numVars; ++i) {
        sComplex z = PTacEval(tree->derivs[i], vals);
        if (re) re[i] = z.re;
        if (im) im[i] = z.im;
    }
}

// A null output pointer skips that derivative; a missing derivative tree yields 0 through the null
// test in PTeval.
Real IFevalWithTimeDerivs(sINPparseTree* tree, Real* vals, Real* first, Real* second) {
    if (first) *first = PTeval(tree->timeDeriv, vals);
    if (second) *second = PTeval(tree->timeDeriv2, vals);
    return PTeval(tree->tree, vals);
}

namespace {

// The double build's power: 1 for y = 0; pow for x > 0 or an integral y (through 32 bits);
// otherwise 0.
[[maybe_unused]] double PTpowDouble(double x, double y) {
    if (y == 0.0) return 1.0;
    if (x > 0.0) return std::pow(x, y);
    const double t = std::trunc(y);
    // The range is tested before the cast, because converting an out-of-range double to int32_t is
    // undefined. So (-2)^3 is -8, while (-2)^0.5 gives 0, and so does a negative base with
    // exponent 3e9.
    if (t >= -2147483648.0 && t <= 2147483647.0 && double(int32_t(t)) == y) return std::pow(x, y);
    return 0.0;
}

}  // namespace

// Follows PTeval with its own rules for variables, logic and power. PT_SHARED and the types 72 and
// 100 to 103 have no case and end in the default error, so a tree passed in must not contain them.
Real PTnoiseEval(sINPparseNode* p, Real* vals) {
    if (!p) return 0.0;
    auto L = [&]() { return PTnoiseEval(p->left, vals); };
    auto R = [&]() { return PTnoiseEval(p->right, vals); };
    switch (p->type) {
    // Both operands are evaluated before the test, unlike PT_AND in PTeval, which can skip the
    // right one.
    case PT_AND: { Real l = L(), r = R(); return (l > 0.5 && r > 0.5) ? 1.0 : 0.0; }
    case PT_OR: { Real l = L(), r = R(); return (l > 0.5 || r > 0.5) ? 1.0 : 0.0; }
    case PT_XOR: { Real l = L(), r = R(); return ((l > 0.5) != (r > 0.5)) ? 1.0 : 0.0; }
    case PT_LT: { Real l = L(), r = R(); return l < r ? 1.0 : 0.0; }
    case PT_GT: { Real l = L(), r = R(); return l > r ? 1.0 : 0.0; }
    case PT_LTE: { Real l = L(), r = R(); return l <= r ? 1.0 : 0.0; }
    case PT_GTE: { Real l = L(), r = R(); return l >= r ? 1.0 : 0.0; }
    case PT_EQUAL: { Real l = L(), r = R(); return l == r ? 1.0 : 0.0; }
    case PT_NOT_EQU: { Real l = L(), r = R(); return l != r ? 1.0 : 0.0; }
    // The left value is held in a local first, which fixes the left-to-right order. Unlike in
    // PTeval, sums and differences are clamped too.
    case PT_PLUS: { Real l = L(); return Sanitize(l + R()); }
    case PT_MINUS: { Real l = L(); return Sanitize(l - R()); }
    case PT_TIMES: { Real l = L(); return Sanitize(l * R()); }
    case PT_DIVIDE: { Real l = L(); return Quotient(l, R()); }
    case PT_POWER: {
        Real r = R();
        if (r == 0.0) return 1.0;
        // The noise power operator is the double routine, on operands narrowed to double.
        if constexpr (Build::kExtended) return Sanitize(Real(PTpowDouble(double(L()), double(r))));
        return Sanitize(PTpow(L(), r));
    }
    case PT_FUNCTION: {
        PTfuncPtr f = p->function;
        switch (p->numArgs) {
        case -1:
            if (p->funcnum == 45) return Sanitize(TableValue(p, vals, PTnoiseEval));
            if (p->funcnum == 46) return Sanitize(PTtableDerivEval(p, vals));
            SpiceInternalError(56);
            return 0.0;
        case 0: return Sanitize(reinterpret_cast<PTfunc0>(f)());
        case 1: return Sanitize(reinterpret_cast<PTfunc1>(f)(L()));
        case 2: { Real l = L(); return Sanitize(reinterpret_cast<PTfunc2>(f)(l, R())); }
        // Function 44 gets no shortcut here: all three operands are evaluated and the called
        // function picks the result.
        case 3: {
            Real l = L(), a = PTnoiseEval(p->arg2, vals);
            return Sanitize(reinterpret_cast<PTfunc3>(f)(l, a, R()));
        }
        case 4: {
            Real l = L(), a = PTnoiseEval(p->arg2, vals), r = R();
            return Sanitize(reinterpret_cast<PTfunc4>(f)(l, a, r, PTnoiseEval(p->arg4, vals)));
        }
        case 6: {
            Real l = L(), a = PTnoiseEval(p->arg2, vals), r = R();
            Real a4 = PTnoiseEval(p->arg4, vals), a5 = PTnoiseEval(p->arg5, vals);
            return Sanitize(
                reinterpret_cast<PTfunc6>(f)(l, a, r, a4, a5, PTnoiseEval(p->arg6, vals)));
        }
        default: SpiceInternalError(57); return 0.0;
        }
    }
    case PT_CONSTANT: return p->constant;
    // Only variable 0 is live, taken from vals[0]. Any other variable reads the constant in its
    // own node, which has to be filled in beforehand.
    case PT_VAR:
    case PT_VAR_ACCESSOR:
        return p->valueIndex == 0 ? (vals ? vals[0] : Real(0.0)) : p->constant;
    case PT_HISTORY: {
        PTfuncPtr f = p->function;
        sHistoryInfo* h = p->history;
        switch (p->numArgs) {
        case 1: return Sanitize(reinterpret_cast<PThist1>(f)(h, L()));
        case 2: { Real l = L(); return Sanitize(reinterpret_cast<PThist2>(f)(h, l, R())); }
        case 3: {
            Real l = L(), a = PTnoiseEval(p->arg2, vals);
            return Sanitize(reinterpret_cast<PThist3>(f)(h, l, a, R()));
        }
        case 4: {
            Real l = L(), a = PTnoiseEval(p->arg2, vals), r = R();
            return Sanitize(reinterpret_cast<PThist4>(f)(h, l, a, r, PTnoiseEval(p->arg4, vals)));
        }
        default: SpiceInternalError(57); return 0.0;
        }
    }
    default: SpiceInternalError(58); return 0.0;
    }
}

// Marks variables with the given index, and every history node reached, by pointing specialName at
// one shared static string. That string is not heap memory and must not be freed through a node.
// Marks are only added: a second call with another index leaves the earlier ones in place.
void PTsetIndepent(sINPparseNode* p, int index) {
    if (!p) {
        SpiceInternalError(Build::TreeErrorNumber(62));
        return;
    }
    static char marker[] = "true";
    switch (p->type) {
    case PT_CONSTANT: return;
    case PT_VAR:
        if (p->valueIndex == index) p->specialName = marker;
        return;
    // The mark does not depend on the index, and the operands of the history function are not
    // visited.
    case PT_HISTORY: p->specialName = marker; return;
    case PT_FUNCTION:
        if (p->numArgs == -1) {
            for (int i = 0; i < p->numVarArgs; ++i) PTsetIndepent(p->varArgs[i], index);
            if (p->funcnum == 46) {
                // A null node is reported as an error on entry, so these optional derivative trees
                // are tested before the call.
                if (p->left) PTsetIndepent(p->left, index);
                if (p->right) PTsetIndepent(p->right, index);
            }
            return;
        }
        switch (p->numArgs) {
        case 0: return;
        case 1: PTsetIndepent(p->left, index); return;
        case 2: PTsetIndepent(p->left, index), PTsetIndepent(p->right, index); return;
        case 3:
            PTsetIndepent(p->left, index), PTsetIndepent(p->arg2, index),
                PTsetIndepent(p->right, index);
            return;
        case 4:
            PTsetIndepent(p->left, index), PTsetIndepent(p->arg2, index),
                PTsetIndepent(p->right, index), PTsetIndepent(p->arg4, index);
            return;
        default:
            // The limit derivative of four operands carries two empty ones.
            for (sINPparseNode* q : {p->left, p->arg2, p->right, p->arg4, p->arg5, p->arg6})
                if (q) PTsetIndepent(q, index);
            return;
        }
    default:
        // Types 1 to 14 without a case of their own are treated as binary operators, so both
        // operands must exist.
        if (p->type >= 1 && p->type <= 14) {
            PTsetIndepent(p->left, index);
            PTsetIndepent(p->right, index);
            return;
        }
        SpiceInternalError(Build::TreeErrorNumber(61));
        return;
    }
}

// A null tree is ignored, but a tree with a null root still reports the error.
void SetNodeIndepent(sINPparseTree* tree, int index) {
    if (tree) PTsetIndepent(tree->tree, index);
}

}  // namespace SPICE_NS
