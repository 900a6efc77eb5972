/*
 * Recognises, takes apart and rebuilds .lib and .inc statements as plain text, without looking at
 * the disk. FilePart asks IsDotLibOrInc whether the first word is a keyword, and both
 * StatementForRow and FileToOpen start from FilePart. Paths put into a statement go through
 * FixQuotes first, so that FilePart finds them again as one piece.
 */
#include "dialogs/libinc.h"

#include "dialogs/simcmd.h"
#include "foundation/dstring.h"

#include <strings.h>

int IsDotLibOrInc(const char* text) {
    if (!text) return 0;
    const char* p = text;
    if (p[0] == '.' && p[1] == '.') p += 2;
    else if (p[0] == '.' || p[0] == ',') p += 1;
    else return 0;
    // The scan covers the whole text, so a line break after a valid first line still gives 0.
    for (const char* q = text; *q; q++)
        if (*q == '\n' || *q == '\r') return 0;
    // Three letters decide, so ".include a.txt" counts as an include and ".LIBRARY" as a library.
    if (strncasecmp(p, "lib", 3) == 0) return 1;
    if (strncasecmp(p, "inc", 3) == 0) return 2;
    return 0;
}

std::string FilePart(const std::string& statement) {
    const std::string s = TrimWhite(statement);
    if (IsDotLibOrInc(s.c_str()) == 0) return s;
    size_t p = 0;
    while (p < s.size() && !IsFieldWhite(s[p])) p++;
    while (p < s.size() && IsFieldWhite(s[p])) p++;
    return s.substr(p);
}

std::string FixQuotes(const std::string& text) {
    if (text.find('\'') != std::string::npos) return text;
    std::string out;
    for (char c : text)
        if (c != '"') out += c;
    // The quotes are built anew: "a.lib" in quotes comes back bare, while my parts.lib gains one
    // pair.
    if (out.find(' ') != std::string::npos) out = "\"" + out + "\"";
    return out;
}

std::string StatementForRow(const std::string& statement, int row) {
    if (row != 0 && row != 1) return statement;
    // Kinds count from 1 and rows from 0, hence the offset.
    if (IsDotLibOrInc(statement.c_str()) == row + 1) return statement;
    return Formatted("%s %s", row == 0 ? ".lib" : ".inc", FixQuotes(FilePart(statement)).c_str());
}

std::string StatementForBrowsedFile(const std::string& path, int row) {
    const std::string fixed = FixQuotes(path);
    if (row == 1) return ".inc " + fixed;
    if (row == 0) return ".lib " + fixed;
    return fixed;
}

const char* BrowseMessage(int kind) {
    return kind == 1 ? "Browse for .lib file" : kind == 2 ? "Browse for .inc file" : "Browse";
}

std::string FileToOpen(const std::string& statement) {
    std::string name = FilePart(statement);
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
        name = name.substr(1, name.size() - 2);
    // The library syntax that puts the file between single quotes before a section name.
    const size_t first = name.find('\'');
    if (first != std::string::npos) {
        // A lone single quote leaves the name as it is; 'a.lib' TT gives a.lib.
        const size_t second = name.find('\'', first + 1);
        if (second != std::string::npos) name = name.substr(first + 1, second - first - 1);
    }
    return name;
}

std::string NotFoundMessage(const std::string& name) {
    return Formatted("Couldn't find any hierarchical resolution of:  \"%s\"", name.c_str());
}
