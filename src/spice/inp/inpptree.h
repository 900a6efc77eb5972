// Behavioral expression trees: records, token and node codes, the operator-precedence table,
// the function table, and the parser, constructors, differentiation, sharing, evaluation and
// conversions that work on them.
//
// Every node, array and text made here is registered on the trash list and freed with the
// step; nothing frees a single node. The parser keeps file-static state: one parse at a time,
// on the simulation thread.
#pragma once

#include "spice/precision.h"

#include <cstdint>

#include "waveform/scomplex.h"

namespace SPICE_NS {

struct sCKTcircuit;
struct sCKTnode;
struct sINPtables;
struct sGENinstance;

// ---- Token codes and node kinds (one numbering) --------------------------------------------

enum : int {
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
    PT_FUNCTION = 15,
    PT_CONSTANT = 16,
    PT_VAR = 17,
    PT_HISTORY = 18,
    PT_COMMA = 21,
    PT_COLON = 22,
    PT_QUESTION = 23,
    PT_SHARED = 71,

    TOK_NOT = 15,
    TOK_UMINUS = 16,
    TOK_UPLUS = 17,
    TOK_LPAREN = 18,
    TOK_RPAREN = 19,
    TOK_VALUE = 20,
};

// Kinds of the variable table.
enum : int {
    PT_VAR_VOLTAGE = 16,
    PT_VAR_SPECIAL = 32,
    PT_VAR_CURRENT = 64,
    PT_VAR_ACCESSOR = 0x2000000,
};

// Function pointers are stored untyped and called through the type their argument count
// gives (history functions take their record first).
using PTfuncPtr = void (*)();
using PTfunc0 = Real (*)();
using PTfunc1 = Real (*)(Real);
using PTfunc2 = Real (*)(Real, Real);
using PTfunc3 = Real (*)(Real, Real, Real);
using PTfunc4 = Real (*)(Real, Real, Real, Real);
using PTfunc6 = Real (*)(Real, Real, Real, Real, Real, Real);
using PTcplxFunc = sComplex (*)(sComplex);

struct sHistoryInfo;
using PThist1 = Real (*)(sHistoryInfo*, Real);
using PThist2 = Real (*)(sHistoryInfo*, Real, Real);
using PThist3 = Real (*)(sHistoryInfo*, Real, Real, Real);
using PThist4 = Real (*)(sHistoryInfo*, Real, Real, Real, Real);

struct sINPparseNode {
    int type;
    sINPparseNode* left;
    sINPparseNode* right;
    sINPparseNode* arg2;
    sINPparseNode* arg4;
    sINPparseNode* arg5;
    sINPparseNode* arg6;
    sINPparseNode** varArgs;
    int numVarArgs;
    int tableRegion;  // -1 below the first point, 0 inside, 1 above the last
    Real constant;
    Real imag;
    int valueIndex;
    char* funcname;  // shared with Funcs (not owned), or the text of an unresolved name
    int funcnum;
    PTfuncPtr function;
    int numArgs;
    char* specialName;  // the SpecSigList text (compared by identity), or the marker "true"
    sHistoryInfo* history;
};

// Accessor of a quantity read through its device (set by the consumer of the tree).
using PTaccessor = Real (*)(sCKTcircuit*, void*);

struct sPTvariable {
    void* ref;  // sCKTnode*, a SpecSigList text, or the current's text "i(r1)"
    void* arg;
    PTaccessor accessor;
};

struct sINPparseTree {
    int numVars;
    int* varTypes;
    sPTvariable* vars;
    sINPparseNode* tree;
    sINPparseNode** derivs;
    sINPparseNode* timeDeriv2;
    sINPparseNode* timeDeriv;
    int numHistory;
    sHistoryInfo** histories;
    int numShared;
    sINPparseNode** shared;
};

// One entry of the parser's token stack.
struct sPTelement {
    int token;
    int type;  // 0 a number, 1 a name, 2 a built node
    union {
        Real real;
        char* string;
        sINPparseNode* pnode;
    } value;
};

struct sTVpoint {
    Real time;
    Real value;
};

struct sDelayInfo {
    int64_t count;
    int64_t hint;
    int64_t capacity;
    int64_t thinned;
    sTVpoint* points;
    Real maxDelay;
};

struct sHistoryInfo {
    uint8_t atIC;
    int code;  // 47 ddt, 48 idt, 49 idtmod, 53 delay
    Real input;
    Real prevInput;
    Real icValue;
    Real modulus;
    Real offset;
    Real increment;
    Real accumulated;
    sDelayInfo* delayInfo;
};

struct sFuncEntry {
    const char* name;
    int code;
    PTfuncPtr function;
    int numArgs;
    PTcplxFunc cplx;
};

constexpr int kNumFuncs = 68;
extern const sFuncEntry Funcs[kNumFuncs];
extern const unsigned char prectable[24][24];

// Shared constant nodes: never written to.
extern sINPparseNode* const ConstZero;
extern sINPparseNode* const ConstOne;
extern sINPparseNode* const ConstTwo;
extern sINPparseNode* const ConstNeg1;
extern sINPparseNode* const Const2PI;

// ---- Parser state ---------------------------------------------------------------------------

extern sPTvariable* Values;
extern int* Types;
extern int Numvalues;
extern sCKTcircuit* Circuit;
extern sINPtables* Tables;
extern sINPparseTree* TheTree;
extern bool CplxExpression;
constexpr int NspecialSigs = 6;
extern const char* const SpecSigList[NspecialSigs];  // time temp x s freq state

// ---- Records and lookups --------------------------------------------------------------------

const char* PT_STRING(int code);
bool OpTypeIsGood(int kind);
int LookUpFunctionIndex(int code);
bool isTimeDependentFunc(int code);
sComplex CplxSquare(sComplex z);
void DestroyParseTreeData();

// ---- Lexer and parser -----------------------------------------------------------------------

void INPgetTree(const char** line, sINPparseTree** result, sCKTcircuit* ckt, sINPtables* tables,
                const char* context, signed char laplace);
sPTelement* PTlexer(const char** line);
sINPparseNode* makepnode(sPTelement* elem, signed char quiet);
sINPparseNode* mkfnode(const char* name, sINPparseNode* arg, const char* context);
sINPparseNode** ProcessVargs(sINPparseNode* list, int* count);
bool PTcheck(sINPparseNode* node, const char* context);
bool LaplaceIsNext(const char** text);
// The expression with every name that is no function, no special of the list (null- or
// empty-ended), no node or device reference put in braces, and the rest of the text after a
// blank; null when nothing was braced. The caller frees the text.
char* CurlyBraceUnRecognizedStuff(const char* text, const char** specials,
                                  signed char laplaceAllowed);
bool isDeviceCurrent(const char* current, char letter);
bool IsAspecialName(const char* name, const char** list);
bool isStringLeadByNumber(const char* text);

// ---- Depth of trees -------------------------------------------------------------------------

// The deepest expression the parser builds, in levels of operators and calls. Every walk of a
// tree recurses once per level, on whatever thread evaluates it; with this bound the
// expression, its derivatives and their evaluation stay far inside an ordinary thread stack.
constexpr int kMaxExpressionDepth = 5000;
// Levels of the longest path from the node down to a leaf (1 for a leaf, 0 for null). Walks
// without recursion and visits a node shared by several paths once.
int PTtreeDepth(sINPparseNode* node);

// ---- Constructors ---------------------------------------------------------------------------

sINPparseNode* mkcon(Real v);
sINPparseNode* mkb(int op, sINPparseNode* left, sINPparseNode* right);
sINPparseNode* mkf(int code, sINPparseNode* arg);
sINPparseNode* mkf0(int code);
sINPparseNode* mkf2(int code, sINPparseNode* a, sINPparseNode* b);
sINPparseNode* mkf3(int code, sINPparseNode* a, sINPparseNode* b, sINPparseNode* c);
sINPparseNode* mkf4(int code, sINPparseNode* a, sINPparseNode* b, sINPparseNode* c,
                    sINPparseNode* d);
sINPparseNode* mkvnode(int index);
sINPparseNode* mktTblDerivNode(sINPparseNode* table);
bool IsCloseToOne(sINPparseNode* node);
bool IsCloseToMinusOne(sINPparseNode* node);
// A zeroed node registered on the trash list.
sINPparseNode* PTnewNode(int type);

// ---- Differentiation ------------------------------------------------------------------------

void IFcomputeDerivs(sINPparseTree* tree, signed char independentSpecials);
sINPparseNode* PTdifferentiate(sINPparseNode* node, int var, signed char independentSpecials);

// ---- Shared sub-expressions -----------------------------------------------------------------

struct sINPparseNodeUsage {
    sINPparseNode** slot;
    int size;
};

void CoalescePredication(sINPparseTree* tree);
bool AreEquivalent(sINPparseNode* a, sINPparseNode* b);
void countSubParseNodes(int* count, sINPparseNode* node);
int INPparseNodeCount(sINPparseNode* node);
int TotalParseNodes(sINPparseTree* tree);
void addUsage(sINPparseNode** slot, sINPparseNodeUsage* usages, int* n);
int compareParseNodeSize(const sINPparseNodeUsage* a, const sINPparseNodeUsage* b);
// Both compare only usages of equal size (equivalent subtrees have equal sizes), so the sizes
// must be filled in and, for the search, sorted by decreasing size (as CoalescePredication
// does).
sINPparseNode* FindBiggestDuplicatedNode(sINPparseNodeUsage* usages, int n);
void ReplaceNodeWithPredicate(sINPparseNodeUsage* usages, int n, sINPparseNode* node,
                              sINPparseNode* shared);

// ---- Evaluation -----------------------------------------------------------------------------

// The device being evaluated, named in messages; each load thread sets its own. (The
// per-thread value lives in pteval.cpp; other units reach it only through this name.)
struct sCurrentDeviceName {
    operator const char*() const;
    sCurrentDeviceName& operator=(const char* name);
};
extern sCurrentDeviceName CurrentDevice;
Real PTeval(sINPparseNode* node, Real* vals);
Real IFevalWithDerivs(sINPparseTree* tree, Real* vals, Real* derivs);
Real IFevalWithTimeDerivs(sINPparseTree* tree, Real* vals, Real* first, Real* second);
// Evaluates the root (for the table regions), then every derivative tree in small-signal
// form into re[i], im[i].
void IFevalSmallSignal(sINPparseTree* tree, Real* vals, Real* re, Real* im);
sComplex PTacEval(sINPparseNode* node, Real* vals);
Real PTtableEval(sINPparseNode* table, Real* vals);
Real PTtableDerivEval(sINPparseNode* deriv, Real* vals);
Real PTnoiseEval(sINPparseNode* node, Real* vals);
void SetNodeIndepent(sINPparseTree* tree, int index);
void PTsetIndepent(sINPparseNode* node, int index);

// ---- Conversions for sources ----------------------------------------------------------------

sCKTnode* FindNode(sCKTcircuit* ckt, int number);
sINPparseNode* mknode(sINPparseTree* tree, sCKTnode* node);
void ConvertArbitraryResistanceToCurrent(sCKTcircuit* ckt, sINPparseTree* tree, int pos, int neg);
void ConvertArbitraryPowerToCurrent(sCKTcircuit* ckt, sINPparseTree* tree, int pos, int neg,
                                    Real vmin);
void SoreDataInParseNode(sINPparseTree* tree, Real* values, const char* context);
bool PTstore(sINPparseNode* node, const char* context);
extern Real* TheExprValsToStore;

}  // namespace SPICE_NS
