// The symbol library and path resolution.
//
// The library is a directory tree under one root, VRKsymbolPath. A design's own directory
// (the directory of its top sheet, handed down as dir) is searched before the library, so a
// design can carry its own symbols and sheets.
//
// Finding a symbol file (HierarchicallyResolveSymbolPath), "valid" meaning ValidAsyFileExists
// for ".asy" and ValidSymFileExists for ".sym" candidates:
//   1. the stem is the name without a final ".asy" or ".sym" (any case);
//   2. an absolute stem ('/' or '~') tries stem.asy and stem.sym: one valid is the result,
//      both valid the newer (".sym" on a tie); neither: the search starts again with the part
//      after the last separator, or fails when there is none;
//   3. a relative stem tries dir/stem.asy and dir/stem.sym the same way;
//   4. then root/stem.asy;
//   5. then the first library scan entry whose last component is the stem's base name plus
//      ".asy" (any case);
//   6. otherwise null.
//
// The resolvers return paths in storage of their own, valid until their next call.
//
// Symbol table entries are keyed by their file path lower-cased (a drive letter before ':'
// upper-cased) and compared without regard to case. The path as loaded is kept beside the
// table (SymbolFilePath) so that a reload on a case-sensitive file system finds the file.
#pragma once

#include "schematic/records.h"

// The library root (VRKsymbolPath, without or with a trailing '/'), the component and
// subcircuit library directories (m_CmpDir, m_SubDir) and the start-up modes the schematic
// side reads (VRK511, LVS, ASSURA, APT, netlistonly, AutoCapDioIndTypes) belong to the
// process's start-up state.
#include "settings/folders.h"
#include "settings/modeflags.h"

// Sets VRKsymbolPath and drops the library scans.
void SetSymbolLibraryRoot(const char* root);

// The table entry for a symbol name, loaded when needed; null when no file is found or it
// cannot be read. The flag is not used. The pointer is valid until the next symbol is added.
sSymbol* LookUpSymbol(const char* name, bool* flag, const char* dir);
// Reads a symbol file into the table (a new entry, or with reload the entry of that path);
// 0 on success, -1 when the file cannot be opened or (reload) no entry has that path.
int LoadSymbol(const char* path, bool reload);
// The path a table entry was loaded from ("" for an index out of range).
const char* SymbolFilePath(uint32_t index);
// Drops both scans and re-reads every table entry from its file in place.
void ReloadSymbols();
// Gives every component its symbol and completes its attributes from the symbol's; shows the
// missing-symbol message and returns 1 when some symbol was missing, else 0.
int LoadSymbols(sSchematic* sch, const char* dir, bool* missing);

const char* HierarchicallyResolveSymbolPath(const char* name, const char* dir);
const char* HierarchicallyResolveSchematicPath(const char* name, const char* dir);
const char* HierarchicallyResolveLibraryFile(const char* name, const char* dir);
const char* HierarchicallyResolveKXRsimNetlistPath(const char* name, const char* dir);

// The scan: NULL-terminated relative paths of every directory and ".asy" file under the root,
// a directory before its contents. Built on first use; reset frees it and returns null.
char** AllSymbolFiles(bool reset);
// The browser list: "[dir]" entries first, then symbols without ".asy", each group in
// case-insensitive order. Reset frees it and the scan.
char** SymbolDirectoryList(bool reset);
// Walks dir (with a trailing '/'), adding entries relative to the root (prefixLength bytes).
void FindAllSymbolFiles(const char* dir, char*** list, uint32_t* count, uint32_t* capacity,
                        size_t prefixLength);

bool hasDotAsyExt(const char* name);
// The file name without a final ".asy"/".sym" (any case), at most 1024 characters.
const char* BaseSymbolName(const char* path);
// The same for ".asc" and ".sch".
const char* BaseSchematicName(const char* path);
// The form under which a component's symbol is saved.
const char* PertinentPath(const char* name);
// The last '/' or '\'; null when none.
const char* LastSwitchChar(const char* path);
char* LastSwitchChar(char* path);
// The existing one of a and b, or the newer when both exist (b on a tie); null for neither.
const char* LaterFile(const char* a, const char* b);
long long FileSize(const char* path);
bool ValidAsyFileExists(const char* path);
bool ValidSymFileExists(const char* path);
// "~/rest" becomes HOME/rest; "~user/rest" a sibling of HOME. Writes into buffer (1024 bytes).
char* tildeExpand(const char* path, char* buffer);
struct DString;
void tildeExpand(DString& text);
// 32 for a name beginning with "$G_" (any case), else 0.
int IsGlobalNet(const char* name);
// The system keeps no global attributes: both return null.
const char* GetGlobalAttributeStringByID(int32_t id);
const char* GetGlobalAttributeStringByName(const char* name);
