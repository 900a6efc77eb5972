// Card rewrites applied right after the deck is read and lower-cased.
//
// Alternative controlled-source syntaxes (value, table, laplace and freq forms of e/f/g/h
// cards) and expression resistors become behavioral-source cards; in the expressions that
// the devices evaluate at run time every bare name is put in curly braces so that the
// parameter substitution replaces it by its value. A generated card begins with its letter,
// the byte 0xA7 and the name of the card it replaces (e1 becomes b\xA7e1); the output naming
// uses the mark to give results the name of the original device.
//
// Each rewrite returns null when the card is not of its kind or nothing needs to change,
// else a new heap text (tmalloc) that the caller owns. The input is never changed. Fatal
// faults ("Missing table entry points in source %s", "Bad Laplace syntax in: %s", an
// unbalanced brace, a lone '=' in an expression) go through SpiceError; when no run is armed
// the rewrite then answers null.
//
// Shared by both solvers, so everything here is in the global namespace. The field readers
// are defined here (precond.cpp); the rewrites, which brace names with the simulator's
// expression lexer, are defined with the front end (spice/fte/precondexpr.cpp), so a program
// that rewrites cards links the simulator. The field readers keep their result in a buffer
// of their own that the next call overwrites: one caller at a time, on the simulation
// thread.
#pragma once

// Behavioral source (b): the "v="/"i=" expression braced.
char* PreconditionASRCs(const char* text);
// Capacitor (c) with a charge expression: the "q=" expression braced.
char* PreconditionNLCs(const char* text);
// Resistor (r) with an "r=" expression: a behavioral-source card with "r=".
char* PreconditionRs(const char* text);
// e f g h with "value": a behavioral-source card with "v=" (e, h) or "i=" (f, g).
char* ValueTranslate(const char* text);
// e f g h with "table": a behavioral-source card whose expression calls table().
char* TableTranslate(const char* text);
// e g with "laplace" after two nodes: a behavioral-source card with "laplace=".
char* LaplaceTranslate(char* text);
// e g with "freq" after two nodes: a behavioral-source card with "freq=".
char* FreqLookupTblTranslate(char* text);
// e g with four nodes and a "laplace" keyword: the same card, transfer function braced.
char* PreconditionLaplace(char* text);

// Skips white space and '='; the field runs to the next white space, '=' or the end. The
// cursor is left on the character that ended it. "" at the end of the text, never null.
const char* GetEquField(const char** cursor);
// Skips white space, '(', ')' and ','; the field runs to the next of them or the end.
const char* ParseField(const char** cursor);
// One of the format words of a frequency table: mag db rad deg r_i.
bool iskeyword(const char* word);
// Some GetEquField field of the text is exactly "laplace".
bool LaplaceExpressionIsPresent(const char* text);
// In place: '(' and ')' become blanks, every run of blanks, tabs and commas becomes one
// comma, and a comma left at the very end is removed.
void Commatize(char* text);

// The expression with every name that the expression machinery does not know by itself put
// in braces, or null when nothing was braced. specials (null-ended) are left bare; with
// laplaceAllowed a "laplace" keyword that follows the expression is passed over and the
// transfer function after it is braced with "s" as its only special name. The rest of the
// text after the last token is appended after a blank. Stops the run on a lone '='.
char* CurlyBraceUnRecognizedStuff(const char* text, const char** specials,
                                  signed char laplaceAllowed);
// True when the current name is one a device with that (lower-case) first letter has.
bool isDeviceCurrent(const char* current, char letter);
// True when the name equals one of the list (ended by null or an empty text).
bool IsAspecialName(const char* name, const char** list);
// True for a name that begins with digits but is no number (2x, 2e).
bool isStringLeadByNumber(const char* text);
