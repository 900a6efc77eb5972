// Parameter tables: .param assignments and .func definitions, their resolution, and the
// substitution of curly-brace expressions on the cards of a deck.
//
// Also the brace and assignment scanners that the preconditioning, the subcircuit expansion
// and the run share.
#pragma once

#include "spice/precision.h"

#include <cstdint>

struct sCard;

namespace SPICE_NS {

// One entry of a parameter table. A table is a plain array of entries ended by an entry
// whose name is null (text and args null, value 0, nargs -1); the array and everything its
// entries point to belong to the table.
//
// An entry is a .param entry exactly when nargs is -1, and a .param entry is resolved
// exactly when its text is null. A .func entry keeps its body in text; its args, when it has
// any, is an array of nargs pointers ended by null, all pointing into one block that holds
// the names one after another (args[0] is that block).
struct sParamTable {
    char* name;    // as written (lower-case once the deck is read)
    char* text;    // expression, outer braces removed and inner ones made parentheses
    Real value;    // value of a resolved .param; 0 until then
    int32_t nargs; // -1 for .param; the number of formal arguments of a .func (0 allowed)
    char** args;   // formal argument names of a .func with arguments, else null
};

// The largest magnitude a brace expression's value takes on a card: a result beyond it
// (an infinite one included) is written as this value, with its sign.
constexpr double kInfiniteDeckValue = 1e308;

// The instance card that the subcircuit expansion is working on, or null; quoted in the
// messages of ParseParameter.
extern char* CurrentLine;
// Number of the card that SubstituteParams is working on (shown in the status text).
extern int LineCount;

// ---- Tables ----------------------------------------------------------------------------------

// A new table from the .param cards and the .func cards (either may be null), or null when
// both are empty. With errorOut every fault is returned there as a new heap message (the
// table is then null) instead of stopping the run through SpiceError.
sParamTable* BuildParamTable(sCard* paramDeck, sCard* funcDeck, char** errorOut);
// Reads one assignment name=value at text. Returns the position after the value and the
// white space that follows, and fills entry when it is given. Null after an error (message in
// *errorOut when given).
char* ParseParameter(const char* text, sParamTable* entry, char** errorOut);
// Reads "name(arg, ...) body" (the text after the .func keyword) into entry. False after an
// error (message in *errorOut when given).
bool ParseFunction(const char* text, sParamTable* entry, char** errorOut);
// False when a name is defined twice ("Duplicate definitions for %s").
bool CheckUnique(const sParamTable* table, char** errorOut);
// Evaluates the .param entries in as many passes as their dependencies need. Texts of
// entries with an index below limit (every entry when limit is -1) are freed as they are
// resolved; the others belong to another table and are only let go.
void ResolveParams(sParamTable* table, int limit);
// Whether the entries resolve to the same values in every scope that adds no names: no text
// draws a random number or calls a user function.
bool ParamsResolveAlike(sParamTable* table);
// Counts the warnings of the entries that ResolveParams left unresolved in the table `times`
// more times, as resolving the table that often again would.
void RepeatUnresolvedWarnings(const sParamTable* table, long times);
// Replaces the brace expressions on the cards from first on by their values; cards inside
// .subckt definitions are left for the subcircuit expansion.
void SubstituteParams(sCard* first, sParamTable* table);
// Hands the table with its names, texts and argument blocks to the trash list. Null is
// accepted.
void DestroyParamTable(sParamTable* table);
// The entry of a .param of that exact name, or null.
sParamTable* FindParamEntry(sParamTable* table, const char* name);

// Makes a stepped parameter win in a .param deck: removes the first assignment of name
// (case ignored) from every card and puts a card ".param name=value" (22 significant
// digits) at the head of the deck; an empty deck becomes that one card.
void FixParamDeck(sCard** deck, const char* name, Real value);

// ---- Brace and assignment scanners -------------------------------------------------------

// The partner of the '{', '(', '[' or '<' at text. Stops the run when it is missing or a
// closing character comes first; null when SpiceError returns (no run armed).
char* ClosingBrace(const char* text);
// The next '=' that is an assignment (not part of "==", not after '<' or '>'), or null.
char* NextAssignment(const char* text);
// The last character of the value that starts at text, or null when there is none.
char* ExpressionEnd(const char* text);
// In place: removes one pair of braces around the whole text, then turns every other '{'
// into '(' and '}' into ')'.
void ConvertCurlies(char* text);
// In place: deletes blanks and tabs inside every brace expression.
void RemoveWhiteSpaceInsideCurlies(char* text);
// The '}' that closes the first brace level, or null when the braces do not balance.
char* ClosingCurlyBrace(const char* text);
// The first '{' before any ';', or null.
char* openCurlyBrace(const char* text);
// The number of '{' characters; 0 for null.
int CountCurlies(const char* text);

// A new copy of the card text with the first bare name used as a value enclosed in braces
// (w=wid becomes w={wid}), or null when the card has none to brace.
char* CurlyBraceOneSimpleton(const char* text);
// Finds that name: true with *start at its first character and *end after its last.
bool StartSimpleton(const char* text, const char** start, const char** end);
// True when the keyword in front of the '=' at equals takes a text value (type=npn).
bool PossiblyIF_STRING(const char* text, const char* equals);

// "Substituting parameters(line %d)" with LineCount, in StatusBuffer.
char* substitutingStatusBar();

}  // namespace SPICE_NS
