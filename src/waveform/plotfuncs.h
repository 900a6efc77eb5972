// What the real and complex plot-expression compilers share: the token codes and the
// precedence table of the expression parsers, the scalar functions of the real function table,
// the lexer's character classes and name tests, and the error texts of the lexers.
//
// The plot compilers are compiled once, in double precision, outside the simulator's two
// builds; the netlist parser keeps its own instance of the table and the functions, with the
// same values.
#pragma once

#include <cstdint>

// Token codes, shared with the precedence table.
enum : uint32_t {
    PT_PLACEHOLDER = 0,
    PT_AND = 1,
    PT_OR = 2,
    PT_XOR = 3,
    PT_LT = 4,
    PT_GT = 5,
    PT_LTE = 6,
    PT_GTE = 7,
    PT_EQUAL = 8,
    PT_NOT_EQU = 9,
    PT_PLUS = 10,
    PT_MINUS = 11,
    PT_TIMES = 12,
    PT_DIVIDE = 13,
    PT_POWER = 14,
    PT_NOT = 15,
    PT_UMINUS = 16,
    PT_UPLUS = 17,
    PT_LPAREN = 18,
    PT_RPAREN = 19,
    PT_VALUE = 20,
    PT_COMMA = 21,
    PT_COLON = 22,
    PT_QUESTION = 23,
};

// Tree node kinds besides the binary operators 1 to 14 (which keep their token codes).
enum : uint32_t {
    NODE_FUNCTION = 15,
    NODE_CONSTANT = 16,
    NODE_COLUMN = 17,
    NODE_DERIV = 19,
    NODE_PAIR = 21,
};

// Row: the topmost operator on the parse stack; column: the next token. 1 reduce, 2 shift,
// 3 shift (the closing bracket of an opening one), 4 error.
extern const unsigned char PlotPrecTable[24][24];

// The signatures behind the function table's untyped pointers, by number of arguments.
namespace plotfn {
using F1 = double (*)(double);
using F2 = double (*)(double, double);
using F3 = double (*)(double, double, double);
using F4 = double (*)(double, double, double, double);
using F6 = double (*)(double, double, double, double, double, double);
}  // namespace plotfn

// The parse stack of every plot-expression parser holds at most this many elements.
constexpr int kPlotParseStack = 200;

// Trees deeper than this are refused while they are built: evaluation, differentiation and
// the unit algebra walk trees recursively.
constexpr int kPlotMaxTreeDepth = 2000;

// Lexer error texts, indexed 1 to 16 (entry 0 is empty).
extern const char* const RawExprErrorMessage[17];

// ---- Scalar functions of the real function table -----------------------------------------

double UI_sin(double x);
double UI_cos(double x);
double UI_tan(double x);
double UI_asin(double x);
double UI_acos(double x);
double UI_atan(double x);
double UI_atan2(double y, double x);
double UI_mod(double x, double y);
double PlotAcosh(double x);
double PlotAsinh(double x);
double PlotAtanh(double x);
double PlotLn(double x);
double PTuminus(double x);
double PTuplus(double x);
double PTsign(double x);
double ustep(double x);
double ubuf(double x);
double uinv(double x);
double uramp(double x);
double PTint(double x);
double PTround(double x);
double PTsquare(double x);
double PTrand(double x);
double PTrandom(double x);
double PTwhite(double x);
double PTmin(double a, double b);
double PTmax(double a, double b);
double PTpow(double x, double y);
double PTpwr(double x, double y);
double PTpwrs(double x, double y);
double PThypot(double x, double y);
double PTlimit(double x, double a, double b);
double PTif(double c, double a, double b);
double atan2Der(double y, double x, double dy, double dx);
double PTlimDer4(double x, double a, double b, double dx);
double PTlimDer6(double x, double a, double b, double dx, double da, double db);
// The same as PTsign, for the .meas evaluator.
double sgn(double x);
// Cube root: 0 for 0, exp(ln x / 3) for x > 0, -exp(ln(-x) / 3) for x < 0. (The C
// library owns the name cbrt.)
double PlotCbrt(double x);

// ---- The real function table -----------------------------------------------------------

// Function codes that the compilers treat specially.
enum : uint32_t {
    FN_UMINUS = 16,
    FN_NOT = 23,
    FN_UPLUS = 24,
    FN_ATAN2DER = 36,
    FN_POW = 37,
    FN_LIMDER4 = 42,
    FN_LIMDER6 = 43,
    FN_IF = 44,
    FN_TABLE = 45,
    FN_TABLEDER = 46,
    FN_SQUARE = 54,
    FN_D = 62,
};

struct sPlotFunc {
    const char* name;
    uint32_t code;
    void (*func)();  // evaluator, cast by arity: double(*)(double...), or null
    int32_t arity;   // -1 for any number
};

extern const sPlotFunc PlotFuncs[];
extern const int NPlotFuncs;
// Row index of the first row of that name (case ignored), or -1. Rows without a name never
// match.
int FindPlotFunc(const char* name, int length);
// Row index of the first row with that code, or -1.
int FindPlotFuncCode(uint32_t code);

// ---- Characters and names --------------------------------------------------------------

// Letters, digits, # $ . : @ \ _ and bytes from 0x80: what may follow the first character
// of an identifier.
bool CharIsOKforString(int c);
// The first character after spaces and the characters 9 to 13 is ( or {.
bool NextCharIsOpenParentheses(const char* text);
// I followed by one of A B C D E G S X 6 7 8 and ( (letters in either case).
bool isDeviceCurrent(const char* text);
// Begins (case ignored) with vce( vbe( vsd( vgd( vbd( v1( v2( vint1( or vint2(.
bool isDeviceVoltage(const char* text);
// "0" or "gnd" (case ignored), over length characters.
bool PlotIsDatumGround(const char* name, int length);
// S, Z, Y or H with two indices 1 or 2 and "(", or Zin( Zout( Yin( Yout( (case ignored).
bool PlotIsNetWorkParam(const char* text);
// The characters 9 to 13 and the blank.
inline bool PlotIsSpace(int c) { return c == ' ' || (c >= 9 && c <= 13); }
