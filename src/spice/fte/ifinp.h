// From an assembled deck to a parsed circuit: the circuit, its parser tables, the default
// task and options analysis, the parser's passes, and the .options values applied to the
// options analysis.
//
// The run dispatch (running the task, its post-processing and the run summary) builds on
// ft_curckt as left here: ci_ckt, ci_symtab, ci_defTask/ci_curTask and ci_defOpt/ci_curOpt.
#pragma once

#include "spice/precision.h"

struct sCard;

namespace SPICE_NS {

struct sCKTcircuit;
struct sINPtables;

// Builds and parses the circuit of the deck into *circuit and *tables (normally the fields
// of ft_curckt); nothing for a null deck.
void if_inpdeck(sCard* deck, sCKTcircuit** circuit, sINPtables** tables);

// Applies one option variable (type 1 boolean, 2 integer, 3 real, 4 string, 5 list) to the
// current options analysis. value: non-null for a true boolean, the address of the int or
// double, the text of a string, nothing for a list. 1 when taken (with no circuit: when the
// type fits), 0 after a type complaint in the log; an unknown name raises SpiceError.
int if_option(sCKTcircuit* circuit, const char* name, int type, void* value);

// Turns the leading '.' of every .model card whose model no device used into ','.
void FlagUnusedModelCards(sCard* deck);
// The same with the test given (the parser's model records are the normal one).
void FlagUnusedModelCards(sCard* deck, bool (*isUsed)(const char* name));

// Status texts of the parse phases (in StatusBuffer); the second shows pass 2's
// ParsedComponents.
char* firstPassStatusBar();
char* secondPassStatusBar();
char* doneParsingPassStatusBar();

}  // namespace SPICE_NS
