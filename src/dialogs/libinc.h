// The library and include directive editor's logic: the kind of a statement, its file part,
// the kind changed by the radio rows, a browsed file put into the statement, and the file the
// Open button names (or the message it gives).
#pragma once

#include <string>

// 1 for ".lib...", 2 for ".inc..." (after '.', ".." or ','; case ignored), 0 otherwise and for
// a text with a line break. Leading white space is not skipped.
int IsDotLibOrInc(const char* text);
// What follows the trimmed statement's first word (and the white space after it) for a
// library or include statement; the whole trimmed statement otherwise.
std::string FilePart(const std::string& statement);
// A text with a single quote stays; otherwise double quotes go and a text with a blank is put
// between double quotes.
std::string FixQuotes(const std::string& text);
// Row 0 (library) or 1 (include) chosen: the statement in that kind, or as it was when it is
// already of that kind.
std::string StatementForRow(const std::string& statement, int row);
// The statement after the file panel returned path: with the row's keyword, or the path alone
// when no row (-1) is chosen.
std::string StatementForBrowsedFile(const std::string& path, int row);
// The open panel's message for the statement's kind.
const char* BrowseMessage(int kind);
// The file the Open button opens: the file part unquoted, or the name between the first two
// single quotes.
std::string FileToOpen(const std::string& statement);
// The message when that file does not exist.
std::string NotFoundMessage(const std::string& name);
