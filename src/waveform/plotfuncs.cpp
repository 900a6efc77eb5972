// The shared pieces of the plot-expression compilers: precedence table, scalar functions,
// function table, character classes and lexer error texts.
#include "waveform/plotfuncs.h"

#include <array>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "foundation/miscutil.h"
#include "foundation/randpad.h"
#include "waveform/complex.h"

// Rows 1 to 3, 4 to 9, 10 and 11, 12 to 14, and 16 and 17 are identical within each group, so the
// codes of a group behave alike as row index. Row 15 differs from row 16 only in column 22. Rows
// and columns are selected by position, so inserting a code means adding both a row and a column
// and shifting those after it.
const unsigned char PlotPrecTable[24][24] = {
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

// The index is the lexer error code, so the order is fixed: PlotLexNumber returns 4, 5, 6 and 10,
// and PlotLexErrorText looks the text up here.
const char* const RawExprErrorMessage[17] = {
    "",
    "syntax error",
    "unbalenced parentheses",
    "no expression present",
    "too many decimal points",
    "bad scientific notation",
    "non-integer exponent",
    "invalid exponentiation range",
    "garbage at end of expression",
    "undefined symbol",
    "no digits in number",
    "unknown token",
    "token field overrun",
    "unknown node voltage",
    "unknown current",
    "unresolved user parameter",
    "infinite recursion",
};

namespace {
// With RadianMeasure off, the first factor converts arguments on the way in (90 becomes pi/2) and
// the second converts inverse results on the way out.
constexpr double kRadPerDeg = 0.017453292519943295;
constexpr double kDegPerRad = 180.0 / 3.141592653589793;

// Truncation toward zero through 64 bits; out-of-range values saturate, NaN gives 0.
int64_t Trunc64(double x) {
    // NaN fails every ordered comparison, so without this test it would reach the cast, which is
    // undefined for values that do not fit.
    if (!(x == x)) return 0;
    // The bound is 2^63, the first double above INT64_MAX, hence >= and not >.
    if (x >= 9.2233720368547758e18) return INT64_MAX;
    if (x <= -9.2233720368547758e18) return INT64_MIN;
    return static_cast<int64_t>(x);
}
}  // namespace

// RadianMeasure is read at each call, so switching it affects the next evaluation without
// compiling the expression again.
double UI_sin(double x) { return std::sin(RadianMeasure ? x : x * kRadPerDeg); }
double UI_cos(double x) { return std::cos(RadianMeasure ? x : x * kRadPerDeg); }
double UI_tan(double x) { return std::tan(RadianMeasure ? x : x * kRadPerDeg); }
double UI_asin(double x) { return RadianMeasure ? std::asin(x) : std::asin(x) * kDegPerRad; }
double UI_acos(double x) { return RadianMeasure ? std::acos(x) : std::acos(x) * kDegPerRad; }
double UI_atan(double x) { return RadianMeasure ? std::atan(x) : std::atan(x) * kDegPerRad; }
double UI_atan2(double y, double x) {
    return RadianMeasure ? std::atan2(y, x) : std::atan2(y, x) * kDegPerRad;
}
// The floor makes the result follow the sign of y: mod(-1, 3) is -1 - (-1)*3 = 2, where C's fmod
// gives -1. A zero y returns x instead of dividing.
double UI_mod(double x, double y) {
    if (y == 0.0) return x;
    if (x == y) return 0.0;
    return x - std::floor(x / y) * y;
}
// Arguments below 1, outside the real domain, give 0 instead of NaN.
double PlotAcosh(double x) { return x <= 1.0 ? 0.0 : std::log(x + std::sqrt(x * x - 1.0)); }
double PlotAsinh(double x) { return std::log(std::sqrt(x * x + 1.0) + x); }
double PlotAtanh(double x) {
    // Clamping keeps the denominator above zero, so atanh(1) gives about 17.6 and not infinity.
    const double lim = 0.999999999999999;
    if (x > lim) x = lim;
    if (x < -lim) x = -lim;
    return 0.5 * std::log((1.0 + x) / (1.0 - x));
}
double PlotLn(double x) { return std::log(x); }
double PTuminus(double x) { return -x; }
double PTuplus(double x) { return x; }
double PTsign(double x) { return x > 0.0 ? 1.0 : x < 0.0 ? -1.0 : 0.0; }
double sgn(double x) { return PTsign(x); }
double ustep(double x) { return x > 0.0 ? 1.0 : 0.0; }
// Logic level is true strictly above 0.5. At exactly 0.5 ubuf gives 0 and uinv gives 1, so the two
// stay complementary; PTif uses the same threshold.
double ubuf(double x) { return x > 0.5 ? 1.0 : 0.0; }
double uinv(double x) { return x > 0.5 ? 0.0 : 1.0; }
double uramp(double x) { return x < 0.0 ? 0.0 : x; }
double PTint(double x) { return double(Trunc64(x)); }
// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3. Huge values saturate in Trunc64.
double PTround(double x) { return double(Trunc64(x >= 0.0 ? x + 0.5 : x - 0.5)); }
double PTsquare(double x) { return x * x; }
double PTmin(double a, double b) { return a < b ? a : b; }
double PTmax(double a, double b) { return a > b ? a : b; }
// A negative base is raised only to whole exponents: pow(-2, 3) is -8, while pow(-2, 0.5) gives 0
// instead of NaN. Any base to the power 0 is 1.
double PTpow(double x, double y) {
    if (y == 0.0) return 1.0;
    if (x > 0.0 || y == std::trunc(y)) return std::pow(x, y);
    return 0.0;
}
// Uses the magnitude of x, so pwr(-3, 2) is 9; PTpwrs puts the sign back and gives -9. Both give 1
// for a zero exponent.
double PTpwr(double x, double y) { return y == 0.0 ? 1.0 : std::pow(std::fabs(x), y); }
double PTpwrs(double x, double y) {
    if (y == 0.0) return 1.0;
    return x < 0.0 ? -std::pow(-x, y) : std::pow(x, y);
}
double PThypot(double x, double y) { return std::sqrt(x * x + y * y); }
// The bounds may come in either order: limit(7, 5, 0) sorts them to 0 and 5 and returns 5.
double PTlimit(double x, double a, double b) {
    double lo = a < b ? a : b, hi = a < b ? b : a;
    return x < lo ? lo : x > hi ? hi : x;
}
double PTif(double c, double a, double b) { return c > 0.5 ? a : b; }
// Chain rule for atan2(y, x), with dy and dx the derivatives of the arguments; it equals (x*dy -
// y*dx) / (x*x + y*y). For x == 0 that reduces to -dx/y, handled apart because r would divide by
// zero. At the origin, where no derivative exists, the result is 0.
double atan2Der(double y, double x, double dy, double dx) {
    if (x == 0.0) return y == 0.0 ? 0.0 : -dx / y;
    double r = y / x;
    return (dy - dx * r) / (r * r + 1.0) / x;
}
// Derivative of PTlimit for constant bounds: dx between them, edges included, and 0 where the
// value is clamped.
double PTlimDer4(double x, double a, double b, double dx) {
    double lo = a < b ? a : b, hi = a < b ? b : a;
    return (x >= lo && x <= hi) ? dx : 0.0;
}
// As PTlimDer4, but the bounds vary too, so a clamped value moves with the bound in force. aLow
// remembers which argument is the lower one: for x = 7, a = 5, b = 0 the upper bound is a, and da
// is returned.
double PTlimDer6(double x, double a, double b, double dx, double da, double db) {
    bool aLow = a < b;
    double lo = aLow ? a : b, hi = aLow ? b : a;
    if (x < lo) return aLow ? da : db;
    if (x > hi) return aLow ? db : da;
    return dx;
}
// The logarithm needs a positive argument, so the root is taken of the magnitude and the sign is
// put back; zero is returned directly.
double PlotCbrt(double x) {
    if (x == 0.0) return 0.0;
    return x > 0.0 ? std::exp(std::log(x) / 3.0) : -std::exp(std::log(-x) / 3.0);
}

// ---- Repeatable random numbers -----------------------------------------------------------
// The same numbers as the netlist's rand(), random() and white(): a fixed pad of bytes,
// folded over the digits of the argument in the base of the pad's size.

double PTrand(double x) {
    // Together with the truncation this rounds negative arguments to the nearest integer (-1.6
    // becomes -2), while positive ones are cut (1.9 becomes 1).
    if (x < 0.0) x -= 0.5;
    // A negative integer wraps modulo 2^64 here, so -1 and 1 fold as different numbers.
    uint64_t n = static_cast<uint64_t>(Trunc64(x));
    // Arguments that reduce to 0, such as 0.7 or -0.3, give the fixed value 0.5 without touching
    // the pad.
    if (n == 0) return 0.5;
    return double(randpad::Fold(n)) * 2.3283064365386963e-10;
}

// PTround and PTrand are passed in as the rounding and the number source, as in PTrandom, so
// changing either one alters white() and random() as well.
double PTwhite(double x) {
    return randpad::White<double>(
        x, [](double v) { return PTround(v); }, [](double v) { return PTrand(v); });
}

double PTrandom(double x) {
    return randpad::Random<double>(
        x, [](double v) { return PTround(v); }, [](double v) { return PTrand(v); });
}

// ---- Function table ----------------------------------------------------------------------

namespace {
using namespace plotfn;
// Erases the signature so that one column can hold functions of different argument counts. A
// pointer must be cast back to its own type, F1 for one argument and so on, before it is called;
// any other type is undefined behaviour.
template <class F>
void (*G(F f))() {
    return reinterpret_cast<void (*)()>(f);
}
// The std functions are overloaded by argument type; these wrappers give a table row one plain
// double function to point at.
double Exp(double x) { return std::exp(x); }
double Log10(double x) { return std::log10(x); }
double Sinh(double x) { return std::sinh(x); }
double Cosh(double x) { return std::cosh(x); }
double Tanh(double x) { return std::tanh(x); }
double Sqrt(double x) { return std::sqrt(x); }
double Fabs(double x) { return std::fabs(x); }
double Floor(double x) { return std::floor(x); }
double Ceil(double x) { return std::ceil(x); }
}  // namespace

// Each row holds name, code, erased function pointer and argument count. Aliases share a code, as
// acos and arccos do, and both ln and log are the natural logarithm. Rows with an empty name
// cannot be found by name, only by code. The codes have gaps, so a code is not a row index. The
// rows for table, tbl and d have no function pointer, so a caller must handle them before calling
// through it.
const sPlotFunc PlotFuncs[] = {
    {"acos", 0, G<F1>(UI_acos), 1},     {"arccos", 0, G<F1>(UI_acos), 1},
    {"acosh", 1, G<F1>(PlotAcosh), 1},  {"asin", 2, G<F1>(UI_asin), 1},
    {"arcsin", 2, G<F1>(UI_asin), 1},   {"asinh", 3, G<F1>(PlotAsinh), 1},
    {"atan", 4, G<F1>(UI_atan), 1},     {"arctan", 4, G<F1>(UI_atan), 1},
    {"atanh", 5, G<F1>(PlotAtanh), 1},  {"cos", 6, G<F1>(UI_cos), 1},
    {"cosh", 7, G<F1>(Cosh), 1},        {"exp", 8, G<F1>(Exp), 1},
    {"ln", 9, G<F1>(PlotLn), 1},        {"log", 9, G<F1>(PlotLn), 1},
    {"log10", 10, G<F1>(Log10), 1},     {"sin", 11, G<F1>(UI_sin), 1},
    {"sinh", 12, G<F1>(Sinh), 1},       {"sqrt", 13, G<F1>(Sqrt), 1},
    {"tan", 14, G<F1>(UI_tan), 1},      {"tanh", 15, G<F1>(Tanh), 1},
    {"-", 16, G<F1>(PTuminus), 1},      {"abs", 17, G<F1>(Fabs), 1},
    {"sgn", 18, G<F1>(PTsign), 1},      {"u", 19, G<F1>(ustep), 1},
    {"stp", 19, G<F1>(ustep), 1},       {"buf", 20, G<F1>(ubuf), 1},
    {"inv", 21, G<F1>(uinv), 1},        {"uramp", 22, G<F1>(uramp), 1},
    {"!", 23, G<F1>(uinv), 1},          {"~", 23, G<F1>(uinv), 1},
    {"+", 24, G<F1>(PTuplus), 1},       {"int", 25, G<F1>(PTint), 1},
    {"round", 26, G<F1>(PTround), 1},   {"floor", 27, G<F1>(Floor), 1},
    {"ceil", 28, G<F1>(Ceil), 1},       {"rand", 29, G<F1>(PTrand), 1},
    {"random", 30, G<F1>(PTrandom), 1}, {"white", 31, G<F1>(PTwhite), 1},
    {"min", 33, G<F2>(PTmin), 2},       {"max", 34, G<F2>(PTmax), 2},
    {"atan2", 35, G<F2>(UI_atan2), 2},  {"", 36, G<F4>(atan2Der), 4},
    {"pow", 37, G<F2>(PTpow), 2},       {"pwr", 38, G<F2>(PTpwr), 2},
    {"pwrs", 39, G<F2>(PTpwrs), 2},     {"hypot", 40, G<F2>(PThypot), 2},
    {"limit", 41, G<F3>(PTlimit), 3},   {"", 42, G<F4>(PTlimDer4), 4},
    {"", 43, G<F6>(PTlimDer6), 6},      {"if", 44, G<F3>(PTif), 3},
    {"table", 45, nullptr, -1},         {"tbl", 45, nullptr, -1},
    {"square", 54, G<F1>(PTsquare), 1}, {"d", 62, nullptr, 1},
    {"mod", 67, G<F2>(UI_mod), 2},
};
const int NPlotFuncs = int(sizeof PlotFuncs / sizeof PlotFuncs[0]);
// Adding or removing a row stops the build until this count is changed too.
static_assert(sizeof PlotFuncs / sizeof PlotFuncs[0] == 55, "the real function table has 55 rows");

// name need not be terminated, since length says where it ends. The full length must agree, so
// "sin" does not stop at "sinh". Returns the row index, not the code, or -1.
int FindPlotFunc(const char* name, int length) {
    for (int i = 0; i < NPlotFuncs; i++) {
        const char* n = PlotFuncs[i].name;
        // Skipping empty names keeps a zero length from matching one of the rows that have no
        // name.
        if (!n[0] || int(std::strlen(n)) != length) continue;
        if (strncasecmp(n, name, size_t(length)) == 0) return i;
    }
    return -1;
}

// Aliases resolve to their first row: code 9 gives "ln", not "log". A code in a gap, such as 32,
// gives -1.
int FindPlotFuncCode(uint32_t code) {
    for (int i = 0; i < NPlotFuncs; i++)
        if (PlotFuncs[i].code == code) return i;
    return -1;
}

// ---- Characters and names ------------------------------------------------------------------

bool CharIsOKforString(int c) {
    c &= 0xFF;
    if (c >= 0x80) return true;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // The test of c comes first because strchr would find the terminator and accept a zero byte as
    // part of a name.
    return c && std::strchr("#$.:@\\_", c) != nullptr;
}

// Looks past blanks without moving the caller's pointer, and accepts '{' as well as '('. A null
// text gives false.
bool NextCharIsOpenParentheses(const char* text) {
    if (!text) return false;
    while (PlotIsSpace((unsigned char)*text)) text++;
    return *text == '(' || *text == '{';
}

// Needs 'I', one terminal character and '(' with nothing between: "Ic(Q1)" passes, "I(R1)" does
// not. The check of text[1] guards against strchr matching the terminator, after which text[2]
// would lie beyond the text.
bool isDeviceCurrent(const char* text) {
    if (!text || (text[0] != 'I' && text[0] != 'i') || !text[1]) return false;
    char c = text[1];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return std::strchr("ABCDEGSX678", c) != nullptr && text[2] == '(';
}

bool isDeviceVoltage(const char* text) {
    // Each prefix includes its '(', so a longer name that merely begins the same way, such as
    // "v10(", is not taken for "v1(".
    static const char* const prefixes[] = {"vce(", "vbe(", "vsd(",   "vgd(",  "vbd(",
                                           "v1(",  "v2(",  "vint1(", "vint2("};
    if (!text) return false;
    for (const char* p : prefixes)
        if (ciprefix(p, text)) return true;
    return false;
}

// Uses length and not a terminator, so it can test a name inside a longer text. "0" and "gnd" in
// any case match; "00" and "gnd2" do not.
bool PlotIsDatumGround(const char* name, int length) {
    if (length == 1 && name[0] == '0') return true;
    return length == 3 && strncasecmp(name, "gnd", 3) == 0;
}

bool PlotIsNetWorkParam(const char* text) {
    if (!text) return false;
    char c = text[0];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    // Two port digits, each 1 or 2, must follow the letter: "S21(" passes, "S31(" does not. The &&
    // chain stops at the first mismatch, so a short text is not read past its terminator.
    if ((c == 'S' || c == 'Z' || c == 'Y' || c == 'H') && (text[1] == '1' || text[1] == '2') &&
        (text[2] == '1' || text[2] == '2') && text[3] == '(')
        return true;
    // "Zin(" and "Yin(" share their first letter with the test above but fail it at the second
    // character, so they are matched here as whole prefixes.
    return ciprefix("Zin(", text) || ciprefix("Zout(", text) || ciprefix("Yin(", text) ||
           ciprefix("Yout(", text);
}
