// Where one plot expression ends, without compiling it and without a data set: a line of
// several expressions separated only by blanks (V(a) V(b) I(R1)*2) for the Add Trace dialog,
// and the expressions between the keywords of a .meas statement (TRIG V(out)=0.5 ...).
//
// A lexer of its own reads the tokens and the operator-precedence parse of the plot
// expressions runs over them until the next token cannot continue the expression. The lexer
// state belongs to the calling thread.
#pragma once

// The expressions of a trace line (tabs and ';' separate like blanks), each a new text that
// ends where the next begins (so it may end in blanks); *count gets their number. Null and 0
// for a line without expressions. The caller frees each text and the array with free.
char** BreakLineIntoExpressions(const char* line, int* count);

// The expression at *text as a new text (free), without its trailing blanks, tabs, line ends
// and '='; null when nothing was read. *text is left after what was read.
char* ParseExpression(const char** text);

// Reads one expression and leaves *text after it.
void parseExpression(const char** text);

// Token codes of the lexer: those of the plot expressions, with 9 for != and <>.
enum : int {
    TL_END = 0,
    TL_AND = 1, TL_OR = 2, TL_XOR = 3, TL_LT = 4, TL_GT = 5, TL_LE = 6, TL_GE = 7, TL_EQ = 8,
    TL_NE = 9, TL_PLUS = 10, TL_MINUS = 11, TL_TIMES = 12, TL_DIVIDE = 13, TL_POWER = 14,
    TL_NOT = 15, TL_UMINUS = 16, TL_UPLUS = 17, TL_LPAREN = 18, TL_RPAREN = 19, TL_VALUE = 20,
    TL_COMMA = 21,
};

// The next token at *text, which moves past it (a null text resets the lexer state).
int ParseLexer(const char** text);
