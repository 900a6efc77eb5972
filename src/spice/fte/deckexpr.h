// The deck expression evaluator: the right-hand sides of .param cards and the curly-brace
// expressions on cards become numbers before the card parser runs.
//
// A small recursive-descent evaluator with its own tables of functions and constants. Calls
// of user functions (.func entries of the parameter table) are expanded textually first.
// BehavioralExpr is the expansion half alone, for behavioral-source expressions that stay
// on the cards.
#pragma once

#include "spice/precision.h"

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <vector>

struct DString;

namespace SPICE_NS {

struct sParamTable;

// Token kinds of both scanners.
enum : int {
    kTokOperator = 1,   // operator or parenthesis; empty text marks the end of the input
    kTokNumber = 2,
    kTokFunction = 3,   // built-in function, index 1 to 49
    kTokConstant = 4,   // constant, index 1 to 7
    kTokParam = 5,      // .param entry, 1-based table index
    kTokUserFunc = 6,   // .func entry, 1-based table index
    kTokFuncArg = 7,    // formal argument of the function being expanded (body scanner)
    kTokUnknown = 8,    // any other name, met while expanding (index -1)
};

constexpr int kDeckTokenSize = 512;  // token buffer; a token holds at most 511 characters

// Formal name and actual text of one argument of the call being expanded.
struct sDeckExprArg {
    const char* formal;  // borrowed from the table
    char* actual;        // heap; freed by the evaluator, or on the step's trash list
};

// Where the scanners of the expanders differ.
struct sDeckScanRules {
    bool longNumbers;    // "meg", and with 3k4 notation 'r' and the digits after the scale
    bool wideNames;      // '#', ':' and '@' begin names and continue the letters after a number
    bool braces;         // '{' and '}' are parentheses
    int bang;            // '!': 2 begins "!" or "!=", 1 stands alone, 0 is no operator
    bool spacedColons;   // '?' and ':' followed by white space are operators
};

// The textual expansion of user-function calls both expanders share: the scanners, the
// lookups, and the replacement of one call by its body.
class CDeckExpander {
public:
    CDeckExpander(const CDeckExpander&) = delete;
    CDeckExpander& operator=(const CDeckExpander&) = delete;

    // 1-based index of the first entry of that exact name that is a .param / a .func, 0 when
    // there is none.
    int IsParam(const char* name) const;
    int IsUserFunc(const char* name) const;
    // 1-based position among the formal names of the function being expanded, or 0.
    int IsFuncArg(const char* name) const;

protected:
    // ownsActuals: the actual argument texts are freed here, else another list owns them.
    explicit CDeckExpander(bool ownsActuals);
    ~CDeckExpander();

    struct Failure {
        int code;
    };
    [[noreturn]] void Fail(int code);

    // Reads the token at readPos into token. Operators and numbers get their kind; true means
    // a name was read, for the caller to classify.
    bool ScanToken(const sDeckScanRules& rules);
    // Reads the body token at *pos into token2 and classifies it; an unknown name is an
    // error unless unknownOk.
    void GetToken2(const char** pos, const sDeckScanRules& rules, bool unknownOk);
    // The text of the argument at readPos (new heap text); tooLongCode when the rest of the
    // text is too long to scan.
    char* ScanArgument(const sDeckScanRules& rules, int tooLongCode);
    // The user-function call whose name is the current token, replaced by its body (read
    // with bodyRules): appends it to out. False when the expansion grows past its bound.
    bool ExpandCall(DString& out, const sDeckScanRules& bodyRules);
    // Expands the calls inside the .func bodies of the table until nothing changes; false
    // when that does not settle. A function that calls itself, directly or through others,
    // never settles; one whose expansion multiplies such calls (two in a body, or a call of
    // such a function) would grow its text exponentially: its body is left as written.
    bool FlattenUserFuncs();
    // Whether the text calls a user function whose expansion multiplies endlessly (as found
    // by the last FlattenUserFuncs on this table).
    bool CallsRecursiveFunc(const char* text) const;
    virtual char* FlattenPass(const char* text) = 0;
    virtual char* GetArgument() = 0;
    void ClearArgs();

    bool AtEnd() const { return tokenKind == kTokOperator && token[0] == '\0'; }

    // Takes the table for the lookups (null for none).
    void UseTable(sParamTable* t);

    sParamTable* table;
    char token[kDeckTokenSize];
    int tokenKind;
    int tokenIndex;
    char token2[kDeckTokenSize];
    int token2Kind;
    int token2Index;
    const char* exprStart;   // the text being worked on
    const char* readPos;     // read position of the scanner
    const char* tokenStart;  // read position before the white space in front of the token
    int nArgs;
    int maxArgs;
    sDeckExprArg* args;

private:
    // The first .param and the first .func entry of each name (1-based), made at the first
    // lookup in a table too long to search entry by entry; the keys are the table's names.
    struct NameIndex {
        bool made = false;
        std::unordered_map<std::string_view, int> params, funcs;
    };
    const NameIndex& Index() const;

    // The table entries (0-based) of the user functions called in text, a call each.
    void CalledFuncs(const char* text, std::vector<int>& out) const;
    enum : char { kRecurses = 1, kMultiplies = 2 };

    bool ownsActuals;
    mutable NameIndex index_;
    // Per table entry: a .func whose expansion never settles; empty when there is none.
    std::vector<char> recursive_;
    const sParamTable* recursiveTable_ = nullptr;
};

class CDeckExpr final : public CDeckExpander {
public:
    CDeckExpr();

    // Sets the constant temp (degrees Celsius) of every evaluator of the process.
    void SetTemp(Real t);
    // Remembers the table and expands the user functions inside its .func bodies (in place);
    // problems there are logged as warnings when logErrors is set.
    void SetTable(sParamTable* table, signed char logErrors);
    // Null on success with the value in result, else a new heap message (caller frees).
    char* Evaluate(const char* text);
    // After a failed Evaluate: the 1-based index of the .param entry not yet resolved that
    // the text read before anything else went wrong, else 0.
    int unresolvedParam = 0;
    // After a failed Evaluate: the offset in the text of the name that ended it as an
    // undefined symbol, when the text was read as written (no user function expanded), else
    // -1. Any part of the text that holds the name and is evaluated alone fails as well: it
    // holds the same tokens up to the name, where the whole text found nothing wrong.
    long undefinedNameAt = -1;
    // What ReadsNames found of a text: the names it reads; a call of a user function or of a
    // random one (whose draws depend on when it is evaluated), with nothing known; or a token
    // that does not scan, before any such call. An evaluation scans the text with the same
    // rules from its start, so a text that does not scan fails in every scope and order.
    enum class Names { kRead, kOrdered, kUnscanned };
    // The names the text reads, in order, without evaluating it: for each the 1-based index
    // of its .param entry, 0 for one that nothing defines (functions and constants are left
    // out). An evaluation reads the names in this order, and fails at the first that is not
    // defined or not resolved, unless it fails before.
    Names ReadsNames(const char* text, std::vector<int>& params);

    static int IsConstant(const char* name);  // 1 to 7, or 0
    static int IsFunction(const char* name);  // 1 to 49, or 0

    Real result;  // value of the last successful evaluation

private:
    void GetToken();
    char* GetArgument() override;
    char* FlattenPass(const char* text) override;
    char* Message(const char* format, int code) const;

    Real level0();
    Real level1();
    Real level2();
    Real level3();
    Real level4();
    Real level5();
    Real level6();
    Real level7();
    Real primitive();
    Real tableLookup();

    bool Is(const char* op) const;

    class LevelGuard;
    bool flattening;
    const char* undefinedName = nullptr;  // where the grammar met a name that is not defined
    int depth = 0;  // grammar levels entered and not yet left
};

// Expands user-function calls in behavioral-source expressions without evaluating anything.
class BehavioralExpr final : public CDeckExpander {
public:
    BehavioralExpr();

    // The expanded text (new heap text, caller frees), or null when there was no user-function
    // call, text is null, or an error was logged.
    char* SubstituteUserFuncs(const char* text, sParamTable* table);

    static int IsFunction(const char* name);
    static int IsConstant(const char* name);

private:
    void GetToken();
    char* GetArgument() override;
    char* FlattenPass(const char* text) override;
};

// Texts of the error codes, indexed by code (1 to 19; entry 0 unused).
extern const char* const DeckExprErrorMessage[20];
// Nesting of a deck expression beyond this many levels is refused (code 19).
constexpr int kMaxDeckExprDepth = 5000;
// Texts of the expander's codes (1 to 17; entry 0 unused).
extern const char* const BehavioralExprErrorMessage[18];

// Shared character tests of the expanders.
// A plain name: first character a letter, '$', '_' or a byte above 127, then such
// characters or digits.
bool IsAllAlphaNumberic(const char* text);
// Empty, or ends in one of " (){}=,+-*/|^&~".
bool EndsInDelimiter(const char* text);
// c is one of " (){}=,+-*/|^&~" or the end of the text.
bool Delimited(char c);

// Rows gauss, flat, mc and softstart of the function table, and the normal deviate behind
// gauss (polar method; keeps its second number for the next call, see GotGauss).
Real gasdev();
Real PTgauss(Real x);
Real PTflat(Real x);
Real PTmc(Real x, Real tol);
Real PTsoftstart(Real a, Real b);
// The text itself when shorter than 1024 characters; else its first 1024 characters and
// "...", in a buffer of the caller's size (at least 1028 bytes).
const char* TruncateLongExpression(const char* text, char* buffer, size_t size);

// Repeatable random functions of the behavioral expressions (the expression-function file
// provides them).
Real PTrand(Real x);
Real PTrandom(Real x);

}  // namespace SPICE_NS
