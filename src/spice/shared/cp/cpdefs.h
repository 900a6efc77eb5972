// The options-line lexer, word lists and option variables, shared by both solvers.
//
// A `.options` text becomes a word list (cp_lexer) and then a chain of typed variables
// (cp_setparse), checked against the simulator's option table through cp_ExpectedDataType.
// Word lists also carry a run's output commands and save requests.
#pragma once

#include <cstdint>

// Doubly linked list of words; the holder owns it and frees it with wl_free.
struct sWordlist {
    char* wl_word;  // owned heap text, or null
    sWordlist* wl_next;
    sWordlist* wl_prev;
};

// Types of a variable.
enum : uint8_t {
    CP_BOOL = 1,
    CP_NUM = 2,     // 32-bit integer
    CP_REAL = 3,
    CP_STRING = 4,
    CP_LIST = 5,
};

// One option variable; a chain is freed with DestroyVars (spicelog.h).
struct variable {
    uint8_t va_type;  // CP_BOOL .. CP_LIST
    char* va_name;    // owned heap text
    union {
        bool vV_bool;
        int vV_num;
        double vV_real;
        char* vV_string;      // owned
        variable* vV_list;    // first element, owned
    } va_V;
    variable* va_next;
};
#define va_bool va_V.vV_bool
#define va_num va_V.vV_num
#define va_real va_V.vV_real
#define va_string va_V.vV_string
#define va_vlist va_V.vV_list

// Model names seen while a deck level is expanded; freed with mnl_free.
struct sModelNameList {
    sModelNameList* next;
    sModelNameList* prev;
    char* modelName;    // owned
    char* subcktName;   // owned, or null
    char devLetter;
};

// The option table's type bits of a keyword (IF_FLAG 0x1, IF_INTEGER 0x2, IF_REAL 0x4,
// IF_STRING 0x20), 0 for an unknown keyword. The option table lives with each solver; the run
// installs its lookup here before parsing options (both solvers share one table layout).
// Null: every keyword is unknown.
extern int (*cp_ExpectedDataType)(char* keyword);

// Splits a line into words, honouring quotes and parentheses. Null when the text begins with
// '#'; an empty text gives one node with a null word.
sWordlist* cp_lexer(const char* text);
// Reads the words as option assignments. The chain lists the last assignment first. Syntax
// errors go to SpiceError; the result is then null.
variable* cp_setparse(sWordlist* words);
// A number with an optional scale suffix and unit letters, through one static result; null
// when the text does not begin with a number (or, with whole, when more than letters follow).
// The cursor is advanced past the number and its letters.
double* ft_numparse(char** cursor, bool whole);
// Removes a leading and then a trailing double quote, in place.
char* cp_unquote(char* word);
// The value as words: "true"/"false", "%d", "%g", the unquoted string, or a list's elements.
sWordlist* cp_varwl(variable* v);

void wl_free(sWordlist* list);
// a with b linked after its last node; either may be null.
sWordlist* wl_append(sWordlist* a, sWordlist* b);
// Writes the words to the log, separated by single blanks; nothing when the run is stepped
// and not on its last step.
void wl_print(sWordlist* list);

void mnl_free(sModelNameList* list);
