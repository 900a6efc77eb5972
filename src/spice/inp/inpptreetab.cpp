// The records' tables: token names, the operator-precedence relation, the function table, the
// shared constant nodes, complex helpers of Laplace constants, and the parser's globals.
#include "spice/precision.h"

#include "spice/inp/inpptree.h"

#include <cmath>
#include <complex>
#include <cstdlib>

#include "foundation/miscutil.h"
#include "spice/inp/inpptreeint.h"
#include "spice/inp/ptfuncs.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "waveform/complex.h"

namespace SPICE_NS {

// ---- Parser globals -----------------------------------------------------------------------

sPTvariable* Values = nullptr;
// Owned in the same way as Values: DestroyParseTreeData passes both arrays to std::free, so
// whatever fills them must allocate with the malloc family and not with new.
int* Types = nullptr;
int Numvalues = 0;
// DestroyParseTreeData leaves Circuit, Tables and TheTree as they are; it releases the value
// arrays and nothing else.
sCKTcircuit* Circuit = nullptr;
sINPtables* Tables = nullptr;
sINPparseTree* TheTree = nullptr;
bool CplxExpression = false;
// The bound comes from the header: more names than NspecialSigs would not compile, while fewer
// would leave null pointers at the end for a string comparison to trip over.
const char* const SpecSigList[NspecialSigs] = {"time", "temp", "x", "s", "freq", "state"};

// ---- Shared constants ---------------------------------------------------------------------

namespace {

// The braces initialise the whole node before the two assignments, so that a constant does not
// carry stray values in the fields a constant has no use for.
sINPparseNode MakeConst(Real v) {
    sINPparseNode n{};
    n.type = PT_CONSTANT;
    n.constant = v;
    return n;
}

// One node stands for a value in every tree that refers to it. These nodes have static storage, so
// a tree's clean-up must not free them, and writing to one would change the constant for all its
// users at once.
sINPparseNode kZero = MakeConst(0.0);
sINPparseNode kOne = MakeConst(1.0);
sINPparseNode kTwo = MakeConst(2.0);
sINPparseNode kNeg1 = MakeConst(-1.0);
sINPparseNode k2PI = MakeConst(6.28318530717958647692);

}  // namespace

// The const applies to the pointer and not to the node, so the compiler does not stop a write
// through it. Comparing a node's address with ConstZero tests for the shared node; another
// constant node holding 0.0 has a different address.
sINPparseNode* const ConstZero = &kZero;
sINPparseNode* const ConstOne = &kOne;
sINPparseNode* const ConstTwo = &kTwo;
sINPparseNode* const ConstNeg1 = &kNeg1;
sINPparseNode* const Const2PI = &k2PI;

// ---- Complex helpers ----------------------------------------------------------------------

namespace ptc {
namespace {

using C = std::complex<double>;
// The casts to double are needed although only the double build gets here: Mul and its neighbours
// are not templates, so the branch that if constexpr skips is still type-checked, and there Real
// may be wider than double.
C In(sComplex z) { return C(double(z.re), double(z.im)); }
sComplex Out(C z) { return sComplex{z.real(), z.imag()}; }

}  // namespace

// The extended build folds its complex constants with the extended complex library; the
// double build with the C++ library's complex numbers.
sComplex Mul(sComplex a, sComplex b) {
    // The return belongs to the constant condition: in the extended build the function ends here,
    // so the operands do not lose digits by passing through In.
    if constexpr (Build::kExtended) return CplxMlt(a, b);
    return Out(In(a) * In(b));
}
sComplex Div(sComplex a, sComplex b) {
    if constexpr (Build::kExtended) return CplxDiv(a, b);
    return Out(In(a) / In(b));
}
sComplex Exp(sComplex a) {
    if constexpr (Build::kExtended) return CplxExp(a);
    return Out(std::exp(In(a)));
}
sComplex Log(sComplex a) {
    if constexpr (Build::kExtended) return CplxLog(a);
    return Out(std::log(In(a)));
}

// Tries the complex column first, then falls back to the real function on the real part alone,
// dropping the imaginary part. For sgn, which has no complex column, an argument of -3+4i yields
// PTsign(-3) with imaginary part 0.
sComplex EvalFunc(const sFuncEntry& entry, sComplex z) {
    if (entry.cplx) return entry.cplx(z);
    // numArgs vouches for the cast: the pointer was stored through P with its type erased, and
    // calling it as PTfunc1 is defined only if it really takes one Real. A row with a wrong count
    // would break this call.
    if (entry.function && entry.numArgs == 1)
        return sComplex{reinterpret_cast<PTfunc1>(entry.function)(z.re), 0.0};
    // Functions of several arguments without a complex column, such as min, and rows without a
    // function pointer, such as table, end up here as plain zero.
    return sComplex{0.0, 0.0};
}

}  // namespace ptc

// Expands (a+bi)^2 directly, without a general complex product: 3+2i gives 9-4 = 5 and 2*3*2 = 12,
// that is 5+12i.
sComplex CplxSquare(sComplex z) { return sComplex{z.re * z.re - z.im * z.im, 2.0 * z.re * z.im}; }

namespace {

using ptc::C;
// The complex column of the function table: in the extended build the extended complex
// library's function, in the double build the C++ library's.
#define CPLX(name, expr, extended)                         \
    sComplex name(sComplex zz) {                           \
        if constexpr (Build::kExtended) return extended(zz); \
        C z = ptc::In(zz);                                 \
        C r = (expr);                                      \
        return sComplex{r.real(), r.imag()};               \
    }
// The magnitude is real, so it is wrapped with a zero imaginary part to fit the common signature:
// 3+4i becomes 5+0i.
CPLX(cAbs, C(std::abs(z), 0.0), CplxAbs)
CPLX(cAcos, std::acos(z), CplxAcos)
CPLX(cAcosh, std::acosh(z), CplxAcosh)
CPLX(cAsin, std::asin(z), CplxAsin)
CPLX(cAsinh, std::asinh(z), CplxAsinh)
CPLX(cAtan, std::atan(z), CplxAtan)
CPLX(cAtanh, std::atanh(z), CplxAtanh)
CPLX(cCos, std::cos(z), CplxCos)
CPLX(cCosh, std::cosh(z), CplxCosh)
CPLX(cExp, std::exp(z), CplxExp)
CPLX(cLog, std::log(z), CplxLog)
CPLX(cLog10, std::log10(z), CplxLog10)
CPLX(cSin, std::sin(z), CplxSin)
CPLX(cSinh, std::sinh(z), CplxSinh)
CPLX(cSqrt, std::sqrt(z), CplxSqrt)
CPLX(cTan, std::tan(z), CplxTan)
CPLX(cTanh, std::tanh(z), CplxTanh)
#undef CPLX
// 0 - z rather than -z: a negated real constant keeps a +0 imaginary part, so that
// sqrt(-4) is 2i and not -2i.
sComplex cUminus(sComplex z) { return sComplex{0.0 - z.re, 0.0 - z.im}; }
sComplex cUplus(sComplex z) { return z; }

// The real functions of the C library and the step family, over Real.
Real rFabs(Real x) { return std::fabs(x); }
// The wrappers exist because the std functions are overloaded: a table row needs the address of
// one function with exactly the type that EvalFunc casts back to.
Real rAcosh(Real x) { return std::acosh(x); }
Real rAsinh(Real x) { return std::asinh(x); }
Real rAtan(Real x) { return std::atan(x); }
// The extended build holds an argument beyond +-1 at +-0.9999999999 (the double value
// widened); +-1 itself gives +-infinity.
Real rAtanh(Real x) {
    if constexpr (Build::kExtended) {
        // A NaN fails both comparisons and passes through unchanged. An argument of 2 becomes
        // 0.9999999999, and the logarithm form below then gives about 11.86.
        const Real y = x < -1.0 ? Real(-0.9999999999) : x > 1.0 ? Real(0.9999999999) : x;
        return 0.5 * std::log((1.0 + y) / (1.0 - y));
    }
    // Here nothing is clamped: std::atanh returns NaN for an argument beyond +-1.
    return std::atanh(x);
}
Real rCos(Real x) { return std::cos(x); }
Real rCosh(Real x) { return std::cosh(x); }
Real rExp(Real x) { return std::exp(x); }
Real rSin(Real x) { return std::sin(x); }
Real rSinh(Real x) { return std::sinh(x); }
Real rTan(Real x) { return std::tan(x); }
Real rTanh(Real x) { return std::tanh(x); }
Real rFloor(Real x) { return std::floor(x); }
Real rCeil(Real x) { return std::ceil(x); }
// The comparison is strict, so the step is still 0 at x = 0.
Real rUstep(Real x) { return x > 0.0 ? 1.0 : 0.0; }
// The threshold itself counts as low: at exactly 0.5 rUbuf gives 0 and rUinv gives 1. Both use the
// same test, which keeps them complementary for every input, NaN included.
Real rUbuf(Real x) { return x > 0.5 ? 1.0 : 0.0; }
Real rUinv(Real x) { return x > 0.5 ? 0.0 : 1.0; }
Real rUramp(Real x) { return x > 0.0 ? x : 0.0; }

// Erases the signature so that functions of different argument counts fit one column. The pointer
// may be called only after a cast back to its true type, which numArgs in the same row has to
// identify.
template <typename F>
PTfuncPtr P(F f) {
    return reinterpret_cast<PTfuncPtr>(f);
}

}  // namespace

// The code, not the row position, identifies a function: abs is row 0 but has code 17. Aliases
// repeat a code, and a search by code stops at the first row, so code 9 leads to ln rather than
// log and code 0 to acos rather than arccos; keep the preferred name first. Surplus rows beyond
// kNumFuncs fail to compile, but missing ones would become zeroed rows with code 0. The count -1
// of table and tbl goes with a null function pointer, so those rows cannot be called through the
// table.
const sFuncEntry Funcs[kNumFuncs] = {
    {"abs", 17, P(rFabs), 1, cAbs},
    {"acos", 0, P(PTacos), 1, cAcos},
    {"acosh", 1, P(rAcosh), 1, cAcosh},
    {"asin", 2, P(PTasin), 1, cAsin},
    {"asinh", 3, P(rAsinh), 1, cAsinh},
    {"atan", 4, P(rAtan), 1, cAtan},
    {"atanh", 5, P(rAtanh), 1, cAtanh},
    {"cos", 6, P(rCos), 1, cCos},
    {"cosh", 7, P(rCosh), 1, cCosh},
    {"exp", 8, P(rExp), 1, cExp},
    {"ln", 9, P(PTln), 1, cLog},
    {"log", 9, P(PTln), 1, cLog},
    {"log10", 10, P(PTlog10), 1, cLog10},
    {"sgn", 18, P(PTsign), 1, nullptr},
    {"sin", 11, P(rSin), 1, cSin},
    {"sinh", 12, P(rSinh), 1, cSinh},
    {"sqrt", 13, P(PTsqrt), 1, cSqrt},
    {"tan", 14, P(rTan), 1, cTan},
    {"tanh", 15, P(rTanh), 1, cTanh},
    {"u", 19, P(rUstep), 1, nullptr},
    {"stp", 19, P(rUstep), 1, nullptr},
    {"buf", 20, P(rUbuf), 1, nullptr},
    {"inv", 21, P(rUinv), 1, nullptr},
    {"uramp", 22, P(rUramp), 1, nullptr},
    {"-", 16, P(PTuminus), 1, cUminus},
    {"+", 24, P(PTuplus), 1, cUplus},
    {"!", 23, P(rUinv), 1, nullptr},
    {"~", 23, P(rUinv), 1, nullptr},
    {"square", 54, P(PTsquare), 1, CplxSquare},
    {"int", 25, P(PTint), 1, nullptr},
    {"round", 26, P(PTround), 1, nullptr},
    {"floor", 27, P(rFloor), 1, nullptr},
    {"ceil", 28, P(rCeil), 1, nullptr},
    {"rand", 29, P(PTrand), 1, nullptr},
    {"random", 30, P(PTrandom), 1, nullptr},
    {"white", 31, P(PTwhite), 1, nullptr},
    {"fra", 32, P(PTfra), 1, nullptr},
    {"ddt", 47, P(PTddt), 1, nullptr},
    {"idt", 48, P(PTidt), 3, nullptr},
    {"sdt", 48, P(PTidt), 3, nullptr},
    {"idtmod", 49, P(PTidtmod), 4, nullptr},
    {"", 52, P(PTidtIsIC), 1, nullptr},
    {"", 50, P(PTddtDer), 0, nullptr},
    {"", 51, P(PTidtDer), 0, nullptr},
    {"delay", 53, P(PTdelay), 2, nullptr},
    {"absdelay", 53, P(PTdelay), 2, nullptr},
    {"min", 33, P(PTmin), 2, nullptr},
    {"max", 34, P(PTmax), 2, nullptr},
    {"atan2", 35, P(PTatan2), 2, nullptr},
    {"", 36, P(atan2Der), 4, nullptr},
    {"pow", 37, P(PTpow), 2, nullptr},
    {"pwr", 38, P(PTpwr), 2, nullptr},
    {"pwrs", 39, P(PTpwrs), 2, nullptr},
    {"hypot", 40, P(PThypot), 2, nullptr},
    {"limit", 41, P(PTlimit), 3, nullptr},
    {"", 42, P(PTlimDer4), 6, nullptr},
    {"", 43, P(PTlimDer6), 6, nullptr},
    {"if", 44, P(PTif), 3, nullptr},
    {"table", 45, nullptr, -1, nullptr},
    {"tbl", 45, nullptr, -1, nullptr},
    {"", 63, P(PTlogDer), 1, nullptr},
    {"", 64, P(PTlog10Der), 1, nullptr},
    {"", 66, P(PTddelay), 2, nullptr},
    {"arccos", 0, P(PTacos), 1, cAcos},
    {"arcsin", 2, P(PTasin), 1, cAsin},
    {"arctan", 4, P(rAtan), 1, cAtan},
    {"uplim", 68, P(PTuplim), 3, nullptr},
    {"dnlim", 69, P(PTdnlim), 3, nullptr},
};

// Both subscripts must lie in 0 to 23; the number in front of each row is its first subscript. The
// relation is not symmetric, so the order of the subscripts matters: [0][1] is 2 but [1][0] is 1.
const unsigned char prectable[24][24] = {
    /*  0 */ {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 4, 2, 2, 2, 2},
    /*  1 */ {1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 1},
    /*  2 */ {1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 1},
    /*  3 */ {1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 1},
    /*  4 */ {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 1},
    /*  5 */ {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 1},
    /*  6 */ {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 1},
    /*  7 */ {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 1},
    /*  8 */ {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 1},
    /*  9 */ {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 1},
    /* 10 */ {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 1},
    /* 11 */ {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 1},
    /* 12 */ {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 1, 2, 1, 1, 1},
    /* 13 */ {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 1, 2, 1, 1, 1},
    /* 14 */ {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 1, 2, 1, 1, 1},
    /* 15 */ {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 1, 2, 1, 4, 1},
    /* 16 */ {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 1, 2, 1, 1, 1},
    /* 17 */ {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 1, 2, 1, 1, 1},
    /* 18 */ {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 2, 2, 2, 2},
    /* 19 */ {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 4, 4, 1, 4, 1, 1, 1},
    /* 20 */ {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 4, 1, 1, 1},
    /* 21 */ {1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 1},
    /* 22 */ {1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 2, 1, 1},
    /* 23 */ {1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2},
};

// ---- Lookups ------------------------------------------------------------------------------

const char* PT_STRING(int code) {
    // The position is the code, so the order must follow the token numbering and the length must
    // match the range test below. The results are static strings that a caller must not free.
    static const char* const names[] = {
        "PT_PLACEHOLDER", "PT_AND", "PT_OR",     "PT_XOR",   "PT_LT",      "PT_GT",
        "PT_LTE",         "PT_GTE", "PT_EQUAL",  "PT_NOT_EQU", "PT_PLUS",  "PT_MINUS",
        "PT_TIMES",       "PT_DIVIDE", "PT_POWER"};
    if (code >= 0 && code <= 14) return names[code];
    if (code >= 15 && code <= 17) return "";
    if (code == 21) return "PT_COMMA";
    if (code == 22) return "PT_COLON";
    if (code == 23) return "PT_QUESTION";
    // Reached by 18 to 20, by negative codes and by codes above 23.
    return "PT_UNKNOWN";
}

// Code 0, the placeholder in PT_STRING, is refused although it lies right beside the accepted
// range.
bool OpTypeIsGood(int kind) { return (kind >= 1 && kind <= 14) || kind == PT_COMMA || kind == PT_COLON; }

// Scans from the top and returns the first row with the code, which decides between aliases.
int LookUpFunctionIndex(int code) {
    for (int i = 0; i < kNumFuncs; ++i)
        if (Funcs[i].code == code) return i;
    // An unknown code is an internal error and not a user's mistake; if the report returns, the
    // caller receives -1 and must not index Funcs with it.
    SpiceInternalError(Build::TreeErrorNumber(72));
    return -1;
}

// Turns the -1 of a failed search into a null pointer. The entry belongs to the static table, so
// it stays valid for the whole run and is not to be freed.
const sFuncEntry* FuncEntryOf(int code) {
    int i = LookUpFunctionIndex(code);
    return i < 0 ? nullptr : &Funcs[i];
}

// The numbers repeat the codes in Funcs by hand: 47 is ddt, 48 idt and sdt, 49 idtmod, 53 delay
// and absdelay. Renumbering those rows means changing this test as well.
bool isTimeDependentFunc(int code) { return code == 47 || code == 48 || code == 49 || code == 53; }

void DestroyParseTreeData() {
    // The last parse's arrays go on the trash list only when the next parse starts, so they
    // are still ours here.
    std::free(Values);
    std::free(Types);
    // Clearing the pointers makes a second call harmless, since std::free accepts null, and the
    // zero count keeps a loop over the values from touching freed memory.
    Values = nullptr;
    Types = nullptr;
    Numvalues = 0;
}

}  // namespace SPICE_NS
