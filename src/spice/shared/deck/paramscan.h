// How a .param card splits into its assignments and a .func card into its name, formal
// arguments and body: the one set of rules that the netlist's parameter tables (fte/param.cpp)
// and the plot definitions (waveform/plotdefs.cpp) both read their cards with. Nothing here
// evaluates, allocates a table or reports: the callers turn the faults into their messages.
#pragma once

#include <string>
#include <vector>

namespace paramscan {

// The next '=' that is an assignment (not part of "==", not after '<' or '>'), or null.
char* NextAssignment(const char* text);
// The partner of the '{', '(', '[' or '<' at text; null when the text starts with anything
// else, when a closing character comes first or when the partner is missing.
char* MatchingBracket(const char* text);
// The last character of the value that starts at text, which is no brace value: up to the
// name of the next assignment, or to the end, blanks and commas before either left out;
// null when there is none.
char* PlainValueEnd(const char* text);
// In place: removes one pair of braces around the whole text, then turns every other '{'
// into '(' and '}' into ')'.
void ConvertCurlies(char* text);

// One name=value of a .param card.
struct sAssignment {
    const char* name = nullptr;      // the name, up to white space or '='
    const char* nameEnd = nullptr;
    const char* value = nullptr;     // the value's first character
    const char* valueEnd = nullptr;  // its last character
    const char* after = nullptr;     // after the value and the white space that follows it
};
enum class AssignmentFault {
    kNone,
    kNoValue,        // nothing after the name, or no value before the next assignment
    kUnclosedBrace,  // a value that opens a brace without its partner (value is set)
};
// Reads the assignment at text: blanks and commas are skipped first, then the name, the
// blanks and '=' after it, and the value (a brace value to its partner).
AssignmentFault ScanAssignment(const char* text, sAssignment* out);

// The text of a .func card after its keyword: "name(arg, ...) body".
struct sFunction {
    std::string name;
    std::vector<std::string> formal;  // white space dropped, empty names left out
    const char* body = nullptr;       // after blanks, '(', ')' and '=' that follow the list
};
enum class FunctionFault {
    kNone,
    kNoClosingParenthesis,  // the argument list does not end
    kEmptyFirstArgument,    // "f(,x)": a first formal name that is empty, with more after it
    kNoNameOrBody,
};
FunctionFault ScanFunction(const char* text, sFunction* out);

}  // namespace paramscan
