// Attribute substitution and derived attributes (predecessor-compatible mode).
//
// In the mode VRK511 an attribute whose definition carries the derived flag holds a formula:
// #[name] and #n refer to other attributes of the same component (#[name] by attribute name,
// #n by id), a following \k picks field k of the result (fields divided by blank , / : ; =),
// $[name] and $n are global references (the system keeps none: they vanish), and each
// parenthesised group that is not the argument list of PULSE, SINE, SIN, PWL, EXP, TBL or
// TABLE is evaluated as arithmetic ("%.3f" without trailing zeros). The result is stored as
// the attribute's derivedValue, which the effective-value lookup prefers to value. Outside
// the mode the evaluation only clears the derived texts.
#pragma once

// ClosingBrace2, the bracket that closes the one a text starts with, is the waveform side's.
#include "waveform/textsearch.h"

#include <cstdint>
#include <string>

#include "schematic/records.h"

struct DString;

// Attribute-reference expansions since the last reset; 1025 or more stops further ones.
extern unsigned InfiniteRecursionDetect;

// Writes into out the text with every attribute reference of comp (symbol sym; either may be
// null) replaced, rescanning until a pass makes no substitution (at most 257 passes).
void DoAttributeSubstitutions(const char* text, DString& out, const sComp* comp,
                              const sSymbol* sym);
// The position just after the first separator at or after text (the end when none).
const char* NextField(const char* text);
// Field n (from 1; 0 counts as 1) in a buffer of its own; "" when empty or missing.
const char* IndexField(const char* text, int n);
// For p at a '(' inside start: the word before it is a source or table function word.
bool LeadbyForbiddenToken(const char* start, const char* p);
// "(...{...})" whose leading '(' is matched by the last character becomes "{...}" (own
// buffer); anything else is returned as it is; null for null.
const char* CurlyBraceIfNecessary(const char* text);

void ClearDerivedAttributes(sComp* comp);
void SetDerivedAttribute(sComp* comp, int32_t id, const char* text);
void EvaluateDerivedAttributes(sComp* comp);

// The small arithmetic evaluator of derived attributes: comparisons, + - * / %, ** (right
// associative), signs, engineering numbers (10k, 2.2meg) and the functions of its own table.
class CAttributeExpr {
public:
    CAttributeExpr();
    // Null on success (value in result), else an owned error text (free with free):
    // "Error: <message> in: \"<expression with the offending span in [ ]>\"".
    char* Evaluate(const char* text);
    double result = 0;

private:
    struct Failure {
        const char* message;
    };
    void Next();
    [[noreturn]] void Fail(const char* message);
    double Comparison();
    double Sum();
    double Product();
    double Power();
    double Signed();
    double Call();
    double Group();

    std::string copy_;
    size_t pos_ = 0;         // scan position
    size_t tokenStart_ = 0;  // start of the current token
    std::string token_;
    int kind_ = 0;           // 1 delimiter or operator, 2 number, 3 function name
    int function_ = 0;
};
