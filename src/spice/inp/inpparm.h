// Instance parameters of element cards, named parameters of instances and analyses, the
// joining of a card's messages, and the unique names the core and the families invent.
#pragma once

#include "spice/precision.h"

#include "spice/ckt/ifsim.h"

#include <cstdlib>

namespace SPICE_NS {

struct sCKTcircuit;
struct sCKTnode;
struct sGENinstance;
struct sINPtables;
struct sJOB;

// Reads the keyword=value list that ends an element card, optionally preceded by one
// unlabeled number (*leading, *leadingGiven). Null, or a heap message for the card's error
// text; the first unknown keyword or bad value ends the reading.
char* INPdevParse(const char** line, sCKTcircuit* ckt, int deviceType, sGENinstance* inst,
                  Real* leading, signed char* leadingGiven, sINPtables* tab,
                  const char* context);
// Ends the text at its first '$' when a blank or the end follows it (an inline comment).
// Returns the '$' found, or null. The text is written to.
char* ProcessDollarComments(const char** line);

// Sets one named instance parameter. 0, or *errorText with the problem appended.
char* INPpName(const char* keyword, uIFvalue* value, int deviceType, sGENinstance* inst,
               char** errorText);
// Sets one named analysis parameter through the job's own analysis; the setter's result.
int INPapName(sCKTcircuit* ckt, int analysisType, sJOB* job, const char* keyword,
              uIFvalue* value, char** errorText);

// Joins two messages (either may be null) into a new text; both inputs are freed.
char* INPerrCat(char* a, char* b);

// The messages gathered while a card is read: a heap text freed with the holder unless taken,
// so that an error that unwinds the reading leaves nothing behind.
class INPheldText {
public:
    INPheldText() = default;
    ~INPheldText() { std::free(text); }
    INPheldText(const INPheldText&) = delete;
    INPheldText& operator=(const INPheldText&) = delete;
    char* Take() {
        char* taken = text;
        text = nullptr;
        return taken;
    }
    char* text = nullptr;
};

// "prefix#name" (or the name), interned in the current circuit's tables. Kinds 1, 2, 4, 8, 32
// go to the symbol table, 16 enters *node under the name in the node table; other kinds give
// null.
char* IFnewUid(const char* prefix, const char* name, int kind, sCKTnode** node);

}  // namespace SPICE_NS
