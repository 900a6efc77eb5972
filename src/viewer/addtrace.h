// The add-trace dialog without its widgets: the list of the data set's variable names narrowed
// by the name filter (shared with the FFT dialogs), the expression field's clicks, and the
// check of the typed expressions on OK.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CRawSimDataSet;
struct sPane;

// The earlier of the first '*' and the first '?' of the text, or null.
const char* NextWildCard(const char* text);
// Whether a name passes the filter of the wildcard mode: '*' any run, '?' one character,
// literal runs compared ignoring case and not tied to the start or the end of the name.
bool NamePassesFilter(const char* name, const char* filter);
// The text trimmed, then without any blank left inside.
std::string removeAllSpaces(const char* text);
bool IsInList(const std::vector<std::string>& list, const char* text);

// The display names listed for the filter field's text, in variable order from variable first
// (0 for the add-trace dialog, 1 for the FFT dialogs). Without the wildcard mode the trimmed
// text becomes the pattern "*text*" ("*" when empty) of the save filters.
std::vector<std::string> TraceListNames(CRawSimDataSet* data, const char* filterText, bool asterisksMatch,
                                        uint32_t first);
// The expression field after a click on a name: a blank before the name unless the field is
// empty or ends in '*', '+', '-' or '/'.
std::string AppendClickedName(const std::string& field, const char* name);

// The FFT dialogs' selection: after a re-filter the listed names that were selected before stay
// selected; on opening the listed names that a trace of the pane shows are selected.
std::vector<bool> KeepSelection(const std::vector<std::string>& listed, const std::vector<std::string>& selectedBefore);
std::vector<bool> InitialSelection(const sPane* pane, const std::vector<std::string>& listed);

// OK: the expressions of the field, each compiled against the data set.
struct TraceExpressions {
    int status = 0;  // 0 the field is blank (the dialog stays), 1 all compiled, -1 an error
    std::vector<std::string> expressions;  // status 1: each without blanks
    std::string error;                     // status -1: the compiler's message
    size_t selectFrom = 0, selectLength = 0;  // status -1: the failing expression in the trimmed field
};
TraceExpressions CheckTraceExpressions(CRawSimDataSet* data, const char* field);
