// The component browser's logic: the library entries (symbols as paths without ".asy",
// directories in square brackets) sorted for the outline, their display names and children,
// the descriptions of directories, the type-ahead's closest match and the test fixture of a
// part.
#pragma once

#include <string>
#include <vector>

// Sorted by the number of '/' (fewer first), then case-insensitively.
void SortEntries(std::vector<std::string>& entries);
bool IsDirectoryEntry(const std::string& entry);
// A symbol's base name; a directory [a/b] shows [b].
std::string DisplayName(const std::string& entry);
// The indices of the entries directly below parent (-1 the root), in list order.
std::vector<int> ChildEntries(const std::vector<std::string>& entries, int parent);
// "     <an empty directory>" or "     <directory with " + padded count + " entries>".
std::string DirectoryDescription(size_t children);
// The best symbol entry for a typed text (-1 none) and the completed text it may give.
int ClosestMatch(const std::vector<std::string>& entries, const std::string& text,
                 std::string* completion);
// The fixture schematic of a symbol entry below documents ("" when no such file).
std::string JigForEntry(const std::string& documents, const std::string& entry);
