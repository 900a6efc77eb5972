/*
 * Finds symbol, sheet and library files on disk, loads symbols into the global Symbol table and
 * ties a sheet's components to the entries. LoadSymbols asks LookUpSymbol for each distinct name;
 * that resolves the name to a file, searches the table and calls LoadSymbol when no entry matches.
 * Two cached lists, the scan of the library tree and the browser list built from it, are tied to
 * VRKsymbolPath and must be dropped whenever the root or the files change. The resolvers return
 * pointers into static strings, so a caller copies a result it wants to keep beyond the next call.
 */
#include "schematic/symlib.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <unordered_map>
#include <vector>

#include "foundation/dstring.h"
#include "foundation/miscutil.h"
#include "schematic/ascfile.h"
#include "schematic/asyfile.h"
#include "schematic/attrdefs.h"
#include "schematic/attributes.h"
#include "schematic/binsym.h"
#include "schematic/messages.h"


namespace {

// Kept beside the table because the entry's name is lower-cased on loading, and on a
// case-sensitive file system that name might no longer open the file.
std::vector<std::string> g_loadedPaths;  // per table entry: the path as loaded
// Null means not built yet. The entries are relative to the library root, directories as well as
// ".asy" files, and the list ends with a null pointer.
char** g_scan = nullptr;
char** g_browser = nullptr;

// Expects a null-ended list whose strings are owned one by one. Clearing the caller's pointer
// makes the next request build the list afresh.
void FreeList(char**& list) {
    if (!list) return;
    for (char** p = list; *p; ++p) std::free(*p);
    std::free(list);
    list = nullptr;
}

// The length test comes first because the subtraction would wrap round for a string shorter than
// the extension.
bool EndsWithCI(const std::string& s, const char* ext) {
    const size_t n = std::strlen(ext);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, ext) == 0;
}

// Follows symbolic links, so a link to a file counts as a file, whereas the library scan uses
// lstat and passes links over.
bool IsRegularFile(const char* path) {
    struct stat st;
    return path && *path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Copies the result out of the local buffer; what comes back is at most 1023 characters long.
std::string Expanded(const std::string& path) {
    char buffer[1024];
    return tildeExpand(path.c_str(), buffer);
}

const char* AfterLastSeparator(const char* s) {
    const char* last = LastSwitchChar(s);
    return last ? last + 1 : s;
}

// Decides between an ".asy" and a ".sym" candidate; empty when neither is valid.
std::string Decide(const std::string& stem) {
    // The contents decide as well as the dates: a newer ".asy" with a bad header loses to a valid
    // ".sym". When both are valid and equally old, LaterFile picks its second argument, here the
    // ".sym".
    const std::string asy = Expanded(stem + ".asy"), sym = Expanded(stem + ".sym");
    const bool a = ValidAsyFileExists(asy.c_str()), s = ValidSymFileExists(sym.c_str());
    if (a && s) return LaterFile(asy.c_str(), sym.c_str());
    if (a) return asy;
    if (s) return sym;
    return {};
}

// The sheet counterpart of Decide. It asks only that the files exist and does not look at their
// headers.
std::string DecideSheet(const std::string& stem) {
    const std::string asc = Expanded(stem + ".asc"), sch = Expanded(stem + ".sch");
    const bool a = IsRegularFile(asc.c_str()), s = IsRegularFile(sch.c_str());
    if (a && s) return LaterFile(asc.c_str(), sch.c_str());
    if (a) return asc;
    if (s) return sch;
    return {};
}

// Cuts exactly four characters, so both extensions must be a dot and three letters: "cap.asy"
// gives "cap", while "cap.txt" stays whole.
std::string StemOf(const char* name, const char* ext1, const char* ext2) {
    std::string stem = name;
    if (EndsWithCI(stem, ext1) || EndsWithCI(stem, ext2)) stem.resize(stem.size() - 4);
    return stem;
}

// The largest pin count at which LookUpSymbol leaves a symbol's prefix alone. Letters without a
// case get 1024, which in practice means no limit; X is handled by the caller before this limit
// matters.
int PinLimit(char letter) {
    switch (letter) {
        case 'A': return 8;
        case 'B': case 'C': case 'D': case 'F': case 'H': case 'I': case 'L': case 'R':
        case 'V': case 'W': return 2;
        case 'E': case 'G': case 'M': case 'O': case 'Q': case 'S': case 'T': return 4;
        case 'J': case 'U': case 'Z': return 3;
        default: return 1024;
    }
}

// Compares without regard to case, which it must, since LoadSymbol stores names in lower case.
// With duplicates the lowest index wins.
sSymbol* FindEntry(const char* name) {
    if (!name) return nullptr;
    for (uint32_t i = 0; i < Nsymbols; ++i)
        if (strcasecmp(Symbol[i].name, name) == 0) return &Symbol[i];
    return nullptr;
}

}  // namespace

// Null counts as an empty root, which turns library searches off. A root too long for the buffer
// is cut. Both cached lists are dropped afterwards because their entries are relative to the
// former root.
void SetSymbolLibraryRoot(const char* root) {
    std::strncpy(VRKsymbolPath, root ? root : "", sizeof VRKsymbolPath - 1);
    VRKsymbolPath[sizeof VRKsymbolPath - 1] = 0;
    SymbolDirectoryList(true);
}

// Accepts both kinds of slash and returns the later one, so "a/b\c" splits before "c". Null means
// that the path has no separator.
const char* LastSwitchChar(const char* path) {
    if (!path) return nullptr;
    const char* a = std::strrchr(path, '/');
    const char* b = std::strrchr(path, '\\');
    return a > b ? a : b;
}

char* LastSwitchChar(char* path) {
    return const_cast<char*>(LastSwitchChar(static_cast<const char*>(path)));
}

bool hasDotAsyExt(const char* name) {
    const char* dot = name ? std::strrchr(name, '.') : nullptr;
    return dot && strcasecmp(dot, ".asy") == 0;
}

namespace {
// Returns a pointer into path when neither extension matches, otherwise the shared static buffer,
// which the next such call overwrites. "/lib/cap.asy" gives "cap", but "/lib/cap.txt" gives
// "cap.txt". The copied part is capped at 1024 characters to leave room for the final zero.
const char* BaseName(const char* path, const char* ext1, const char* ext2) {
    static char buffer[1025];
    if (!path) return nullptr;
    const char* base = AfterLastSeparator(path);
    const char* dot = std::strrchr(base, '.');
    if (!dot || (strcasecmp(dot, ext1) != 0 && strcasecmp(dot, ext2) != 0)) return base;
    size_t n = size_t(dot - base);
    if (n > 1024) n = 1024;
    std::memcpy(buffer, base, n);
    buffer[n] = 0;
    return buffer;
}
}  // namespace

const char* BaseSymbolName(const char* path) { return BaseName(path, ".asy", ".sym"); }
const char* BaseSchematicName(const char* path) { return BaseName(path, ".asc", ".sch"); }

// The result points into name and lives no longer than it does. With the root "/lib/sym",
// "/lib/sym/opamps/x.asy" becomes "opamps/x.asy". A name outside the root stays whole if the
// library holds a file for it, and otherwise shrinks to its last component.
const char* PertinentPath(const char* name) {
    static std::string result;
    if (!name) return nullptr;
    const size_t rootLen = std::strlen(VRKsymbolPath);
    if (rootLen && strncasecmp(name, VRKsymbolPath, rootLen) == 0) {
        const char* rest = name + rootLen;
        while (*rest == '/' || *rest == '\\') ++rest;
        return rest;
    }
    if (rootLen && IsRegularFile(JoinPath(VRKsymbolPath, name, ".asy").c_str())) return name;
    return AfterLastSeparator(name);
}

// Returns one of the two argument pointers, not a copy. A file that exists beats one that does
// not, equal times favour b, and null means that neither exists.
const char* LaterFile(const char* a, const char* b) {
    struct stat sa, sb;
    const bool ea = a && stat(a, &sa) == 0, eb = b && stat(b, &sb) == 0;
    if (ea && !eb) return a;
    if (eb && !ea) return b;
    if (!ea && !eb) return nullptr;
    return sa.st_mtime > sb.st_mtime ? a : b;
}

// Gives 0 for a missing path, a directory or null as well as for an empty file, so the minimum
// sizes in the two validity tests reject all of these at once.
long long FileSize(const char* path) {
    struct stat st;
    if (!path || !*path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return st.st_size;
}

// Looks for "Version ", one word, white space and "SymbolType " in the first 23 bytes. The fixed
// parts take 8 and 11 bytes, which leaves 4 for the word and the white space after it. "Version 4"
// with a line feed puts p at offset 10, so 13 bytes are left and the test for 11 passes.
bool ValidAsyFileExists(const char* path) {
    if (FileSize(path) < 24) return false;
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    char head[24] = {};
    const size_t n = std::fread(head, 1, 23, f);
    std::fclose(f);
    if (n < 23 || strncasecmp(head, "Version ", 8) != 0) return false;
    const char* p = head + 8;
    while (*p && !(*p == ' ' || (*p >= 9 && *p <= 13))) ++p;  // one word
    if (!*p) return false;
    const char* afterWord = p;
    while (*p == ' ' || (*p >= 9 && *p <= 13)) ++p;
    if (p == afterWord) return false;
    const size_t left = size_t(head + 23 - p);
    return left >= 11 && strncasecmp(p, "SymbolType ", 11) == 0;
}

// Accepts either of two byte pairs, each in both orders, at the start of a file of at least 32
// bytes.
bool ValidSymFileExists(const char* path) {
    if (FileSize(path) < 32) return false;
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    unsigned char head[2] = {};
    const size_t n = std::fread(head, 1, 2, f);
    std::fclose(f);
    if (n < 2) return false;
    return (head[0] == 0xAA && head[1] == 0x55) || (head[0] == 0x55 && head[1] == 0xAA) ||
           (head[0] == 0xAC && head[1] == 0x57) || (head[0] == 0x57 && head[1] == 0xAC);
}

// The buffer must hold 1024 bytes; longer results are cut at 1023 characters. Null gives an empty
// string, and without HOME the tilde stays as it is.
char* tildeExpand(const char* path, char* buffer) {
    const char* home = std::getenv("HOME");
    std::string out;
    if (!path || path[0] != '~' || !home || !*home) {
        out = path ? path : "";
    } else if (path[1] == '/' || path[1] == 0) {
        out = std::string(home) + (path[1] ? path + 1 : "");
    } else {
        // The "~name" form takes the other home directory to be a sibling of this one. With HOME
        // "/home/u1/", the slash at the end is dropped, the last component is cut to leave
        // "/home/", and "~u2/lib" becomes "/home/u2/lib".
        std::string h = home;
        while (h.size() > 1 && h.back() == '/') h.pop_back();
        const size_t slash = h.rfind('/');
        h = slash == std::string::npos ? std::string() : h.substr(0, slash + 1);
        out = h + (path + 1);
    }
    std::strncpy(buffer, out.c_str(), 1023);
    buffer[1023] = 0;
    return buffer;
}

void tildeExpand(DString& text) {
    char buffer[1024];
    text.Set(tildeExpand(text.str(), buffer));
}

// The answer is 32 or 0, not 1 or 0, so test it for non-zero. A null name gives 0.
int IsGlobalNet(const char* name) { return name && ciprefix("$G_", name) ? 32 : 0; }
const char* GetGlobalAttributeStringByID(int32_t) { return nullptr; }
const char* GetGlobalAttributeStringByName(const char*) { return nullptr; }

// Tries the absolute path as given, then its last component in dir, then in the library root, and
// finally any library file of that base name. Null means nothing valid was found.
const char* HierarchicallyResolveSymbolPath(const char* name, const char* dir) {
    static std::string result;
    if (!name) return nullptr;
    std::string stem = StemOf(name, ".asy", ".sym");
    // An absolute name that no longer leads to a file loses its directories and goes on as a plain
    // name: "/old/cap" fails, then "cap" is searched for below. A "~name" without a separator has
    // nothing to fall back on and ends the search.
    while (!stem.empty() && (stem[0] == '/' || stem[0] == '~')) {
        result = Decide(stem);
        if (!result.empty()) return result.c_str();
        const char* last = LastSwitchChar(stem.c_str());
        if (!last) return nullptr;
        stem = last + 1;
    }
    if (stem.empty()) return nullptr;
    if (dir && *dir) {
        result = Decide(JoinPath(dir, stem.c_str(), nullptr));
        if (!result.empty()) return result.c_str();
    }
    if (VRKsymbolPath[0]) {
        result = JoinPath(VRKsymbolPath, stem.c_str(), ".asy");
        if (ValidAsyFileExists(result.c_str())) return result.c_str();
        const std::string target = std::string(AfterLastSeparator(stem.c_str())) + ".asy";
        // The scan lists files in sorted order, so when several subdirectories hold the same base
        // name, the same one wins on every run. Only ".asy" files are found in the library.
        if (char** scan = AllSymbolFiles(false))
            for (char** e = scan; *e; ++e) {
                if (strcasecmp(AfterLastSeparator(*e), target.c_str()) != 0) continue;
                result = JoinPath(VRKsymbolPath, *e, nullptr);
                if (ValidAsyFileExists(result.c_str())) return result.c_str();
            }
    }
    return nullptr;
}

// Searches like the symbol resolver but stops at dir: sheets are not looked for in the library.
const char* HierarchicallyResolveSchematicPath(const char* name, const char* dir) {
    static std::string result;
    if (!name) return nullptr;
    std::string stem = StemOf(name, ".asc", ".sch");
    while (!stem.empty() && (stem[0] == '/' || stem[0] == '~')) {
        result = DecideSheet(stem);
        if (!result.empty()) return result.c_str();
        const char* last = LastSwitchChar(stem.c_str());
        if (!last) return nullptr;
        stem = last + 1;
    }
    if (stem.empty() || !dir || !*dir) return nullptr;
    result = DecideSheet(JoinPath(dir, stem.c_str(), nullptr));
    return result.empty() ? nullptr : result.c_str();
}

// A value from evalEnvironment replaces the name if it is not empty and is shorter than 1023
// characters. An absolute name is then tried once, without fallback; other names go through
// m_CmpDir, m_SubDir and dir, and the first match wins.
const char* HierarchicallyResolveLibraryFile(const char* name, const char* dir) {
    static std::string result;
    if (!name) return nullptr;
    std::string n = name;
    if (const char* env = evalEnvironment(name))
        if (*env && std::strlen(env) < 1023) n = env;
    if (n[0] == '/' || n[0] == '~') {
        result = Expanded(n);
        return IsRegularFile(result.c_str()) ? result.c_str() : nullptr;
    }
    for (const char* d : {static_cast<const char*>(m_CmpDir), static_cast<const char*>(m_SubDir),
                          dir}) {
        if (!d) continue;
        result = JoinPath(d, n.c_str(), nullptr);
        if (IsRegularFile(result.c_str())) return result.c_str();
    }
    return nullptr;
}

const char* HierarchicallyResolveKXRsimNetlistPath(const char* name, const char* dir) {
    static std::string result;
    if (!name || !dir || !*dir) return nullptr;
    result = JoinPath(dir, name, nullptr);
    return IsRegularFile(result.c_str()) ? result.c_str() : nullptr;
}

// The directory must end with a separator, since entry names are appended directly. Strings are
// stored without their first prefixLength characters, and the list, count and capacity are shared
// by all levels of the recursion.
void FindAllSymbolFiles(const char* dir, char*** list, uint32_t* count, uint32_t* capacity,
                        size_t prefixLength) {
    DIR* d = opendir(dir);
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        if (e->d_name[0]) names.emplace_back(e->d_name);
    closedir(d);
    // A fixed walk order, so the scan does not depend on the file system's listing order.
    std::sort(names.begin(), names.end());
    auto add = [&](const std::string& full) {
        // Grows early enough to leave room for the new string and the null that ends the list,
        // which is rewritten after each addition.
        if (*count + 2 >= *capacity) {
            *capacity *= 2;
            *list = static_cast<char**>(trealloc(*list, *capacity * sizeof(char*)));
        }
        (*list)[(*count)++] = copy(full.c_str() + std::min(prefixLength, full.size()));
        (*list)[*count] = nullptr;
    };
    for (const std::string& n : names) {
        const std::string full = std::string(dir) + n;
        struct stat st;
        // With lstat a symbolic link is neither a directory nor a regular file here, so links are
        // skipped and cannot lead the recursion into a loop.
        if (lstat(full.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (n[0] == '.') continue;
            // The directory itself is listed before its contents, without a final slash.
            // SymbolDirectoryList relies on this to show folders.
            add(full);
            FindAllSymbolFiles((full + "/").c_str(), list, count, capacity, prefixLength);
        } else if (S_ISREG(st.st_mode) && hasDotAsyExt(n.c_str())) {
            add(full);
        }
    }
}

// The cache owns the list, so callers must not free it, nor keep it across a reset. A reset only
// releases; the next plain call scans the disk again.
char** AllSymbolFiles(bool reset) {
    if (reset) {
        FreeList(g_scan);
        return nullptr;
    }
    if (g_scan) return g_scan;
    if (!VRKsymbolPath[0]) return nullptr;
    std::string root = VRKsymbolPath;
    // Counts the separator into the prefix whether or not the root already has one: "/lib/sym" has
    // 8 characters, the prefix becomes 9, and "/lib/sym/opamps/x.asy" is stored as "opamps/x.asy".
    size_t prefix = root.size();
    if (root.back() != '/' && root.back() != '\\') {
        ++prefix;
        root += '/';
    }
    uint32_t count = 0, capacity = 2048;
    g_scan = static_cast<char**>(tmalloc(capacity * sizeof(char*)));
    FindAllSymbolFiles(root.c_str(), &g_scan, &count, &capacity, prefix);
    return g_scan;
}

// Derives the browser's list from the scan: folders in brackets first, then files without
// extension, each group sorted without regard to case. "opamps", "opamps/x.asy" and "cap.asy"
// become "[opamps]", "cap", "opamps/x". A reset drops the scan too, as a list rebuilt from an old
// scan would miss new files.
char** SymbolDirectoryList(bool reset) {
    if (reset) {
        FreeList(g_browser);
        FreeList(g_scan);
        return nullptr;
    }
    if (g_browser) return g_browser;
    char** scan = AllSymbolFiles(false);
    if (!scan) return nullptr;
    std::vector<std::string> dirs, files;
    for (char** e = scan; *e; ++e) {
        std::string s = *e;
        if (hasDotAsyExt(*e)) files.push_back(s.substr(0, s.size() - 4));
        else dirs.push_back("[" + s + "]");
    }
    auto ci = [](const std::string& a, const std::string& b) {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    };
    std::stable_sort(dirs.begin(), dirs.end(), ci);
    std::stable_sort(files.begin(), files.end(), ci);
    g_browser = static_cast<char**>(tmalloc((dirs.size() + files.size() + 1) * sizeof(char*)));
    size_t k = 0;
    for (const auto& s : dirs) g_browser[k++] = copy(s.c_str());
    for (const auto& s : files) g_browser[k++] = copy(s.c_str());
    g_browser[k] = nullptr;
    return g_browser;
}

const char* SymbolFilePath(uint32_t index) {
    return index < g_loadedPaths.size() ? g_loadedPaths[index].c_str() : "";
}

// Returns 0 on success and -1 when the file cannot be opened or, for a reload, when the table has
// no entry of that name. A reload refills the same slot, so component indices that refer to it
// stay valid.
int LoadSymbol(const char* path, bool reload) {
    if (!path || !IsRegularFile(path)) return -1;
    FILE* f = std::fopen(path, "rb");
    if (!f) return -1;
    uint32_t index;
    if (reload) {
        sSymbol* entry = FindEntry(path);
        if (!entry) {
            std::fclose(f);
            return -1;
        }
        index = uint32_t(entry - Symbol);
        DestroyOneSymbol(entry);
    } else {
        index = AddSymbolTableEntry();
        if (g_loadedPaths.size() < Nsymbols) g_loadedPaths.resize(Nsymbols);
        g_loadedPaths[index] = path;
    }
    sSymbol* sym = &Symbol[index];
    std::strncpy(sym->name, path, sizeof sym->name - 1);
    sym->name[sizeof sym->name - 1] = 0;
    strtolower(sym->name);
    // Restores the capital of a drive letter after the lower-casing: "C:\Sym" is stored as
    // "C:\sym".
    if (sym->name[0] && sym->name[1] == ':' && sym->name[0] >= 'a' && sym->name[0] <= 'z')
        sym->name[0] = char(sym->name[0] - 'a' + 'A');
    const char* dot = std::strrchr(path, '.');
    if (dot && strcasecmp(dot, ".sym") == 0) {
        ReadBinarySymbol(f, sym, 0);
    } else {
        const size_t rootLen = std::strlen(VRKsymbolPath);
        // The last argument tells the reader whether the file lies under the library root.
        ReadSymbol(f, sym, rootLen && strncasecmp(path, VRKsymbolPath, rootLen) == 0);
    }
    std::fclose(f);
    // The type comes from the file name rather than from the file's text: "NMOS.asy" gives "nmos".
    std::string type = BaseSymbolName(path);
    for (char& c : type) c = char(std::tolower(static_cast<unsigned char>(c)));
    SetSymbolAttribute(sym, ATTR_TYPE, type.c_str());
    return 0;
}

// Rereads each entry in place, so indices held by components keep their meaning. The lists are
// dropped first because files may have come or gone.
void ReloadSymbols() {
    SymbolDirectoryList(true);
    for (uint32_t i = 0; i < Nsymbols; ++i) {
        const std::string path = SymbolFilePath(i);
        if (path.empty()) continue;
        FILE* f = std::fopen(path.c_str(), "rb");
        // The file is opened as a test before the entry is destroyed, so a symbol whose file has
        // disappeared keeps what was loaded earlier.
        if (!f) continue;
        std::fclose(f);
        DestroyOneSymbol(&Symbol[i]);
        FILE* g = std::fopen(path.c_str(), "rb");
        if (!g) continue;
        sSymbol* sym = &Symbol[i];
        const char* dot = std::strrchr(path.c_str(), '.');
        if (dot && strcasecmp(dot, ".sym") == 0) {
            ReadBinarySymbol(g, sym, 0);
        } else {
            const size_t rootLen = std::strlen(VRKsymbolPath);
            ReadSymbol(g, sym, rootLen && strncasecmp(path.c_str(), VRKsymbolPath, rootLen) == 0);
        }
        std::fclose(g);
        std::string type = BaseSymbolName(path.c_str());
        for (char& c : type) c = char(std::tolower(static_cast<unsigned char>(c)));
        SetSymbolAttribute(sym, ATTR_TYPE, type.c_str());
    }
    ReadLine(nullptr);
}

// The file must resolve on disk even if the symbol is already in the table. Null means it was not
// found or did not load.
sSymbol* LookUpSymbol(const char* name, bool*, const char* dir) {
    const char* resolved = HierarchicallyResolveSymbolPath(name, dir);
    if (!resolved || !*resolved || !IsRegularFile(resolved)) return nullptr;
    // Copied because the resolver's static string changes with its next call.
    const std::string path = resolved;
    if (sSymbol* s = FindEntry(path.c_str())) return s;
    if (sSymbol* s = FindEntry(name)) return s;
    if (LoadSymbol(path.c_str(), false) != 0) return nullptr;
    sSymbol* sym = FindEntry(path.c_str());
    // Runs just after a first load; symbols found in the table have returned above. A symbol with
    // its own sheet loses its prefix if the letter is X or it has more pins than the letter
    // allows. A Q symbol with 5 pins exceeds the limit of 4 and is cleared; with 4 pins it keeps
    // its prefix.
    if (sym && VRK511 && sym->nPins) {
        const char letter = char(std::toupper(static_cast<unsigned char>(GetPrefix(sym)[0])));
        if (letter >= 'A' && letter <= 'Z' &&
            (letter == 'X' || int(sym->nPins) > PinLimit(letter)) &&
            HierarchicallyResolveSchematicPath(name, dir))
            SetSymbolAttribute(sym, ATTR_PREFIX, nullptr);
    }
    return sym;
}

// Returns 0 when every component has a symbol or the sheet is null, and 1 after reporting the
// missing ones. With netlistonly set, a missing symbol ends the process instead.
int LoadSymbols(sSchematic* sch, const char* dir, bool* missing) {
    if (!sch) return 0;
    DString message;
    message.Set("Couldn't find symbol(s):");
    bool anyMissing = false;
    if (AutoCapDioIndTypes && VRKsymbolPath[0]) {
        static const char* const kPreload[] = {"cap",     "polcap",   "diode", "zener",
                                               "Schottky", "varactor", "TVSdiode", "LED",
                                               "ind",     "ind2"};
        for (const char* n : kPreload) LookUpSymbol(JoinPath(VRKsymbolPath, n, nullptr).c_str(),
                                                    missing, dir);
    }
    // Components that name the same symbol resolve alike within one call: each name is
    // looked up once.
    struct Found {
        int32_t index;
        std::string name;
    };
    std::unordered_map<std::string, Found> resolved;
    for (uint32_t i = 0; i < sch->nComps; ++i) {
        sComp& c = sch->comp[i];
        sSymbol* sym = nullptr;
        const auto known = resolved.find(c.symbolName);
        if (known != resolved.end()) {
            if (known->second.index >= 0) {
                sym = &Symbol[known->second.index];
                std::strcpy(c.symbolName, known->second.name.c_str());
            }
        } else {
            // Saved before the lookup, since the fallback may rewrite symbolName, and later
            // components still carry the name as the sheet gave it.
            const std::string asNamed = c.symbolName;
            sym = LookUpSymbol(c.symbolName, missing, dir);
            if (!sym) {
                if (const char* last = LastSwitchChar(c.symbolName)) {
                    // A separate copy, because copying from the tail of symbolName onto its own
                    // start would overlap. The component keeps the short name once that is what
                    // resolved.
                    const std::string base = last + 1;
                    sym = LookUpSymbol(base.c_str(), missing, dir);
                    if (sym) std::strcpy(c.symbolName, base.c_str());
                }
            }
            // Failures are stored too, as index -1, so a missing symbol costs one search however
            // many components use it.
            resolved[asNamed] = {sym ? int32_t(sym - Symbol) : -1, c.symbolName};
        }
        if (!sym) {
            c.symIdx = -1;
            c.tmpSym = nullptr;
            DString line;
            line.Format("\n   %s ", c.symbolName);
            // The leading line break and the space at the end make this a whole-name test: "ind"
            // is still listed after "ind2", while a second "ind" is not.
            if (!std::strstr(message.str(), line.str())) message.Cat(line.str());
            anyMissing = true;
            continue;
        }
        c.symIdx = int32_t(sym - Symbol);
        // The symbol supplies defaults only. An attribute the component lacks takes the symbol's
        // value and window, one without a value takes just the value and keeps its window, and one
        // with a value is left alone. Negative ids are not passed on.
        for (uint32_t a = 0; a < sym->nAttributes; ++a) {
            const sAttribute& s = Symbol[c.symIdx].attribute[a];
            if (s.id < 0) continue;
            sAttribute* own = GetAttributeByID(&c, s.id);
            if (!own) {
                SetComponentAttribute(&c, s.id, s.value);
                SetComponentWindow(&c, s.id, &s.window);
            } else if (!own->value) {
                own->value = copy(s.value);
            }
        }
    }
    if (!anyMissing) return 0;
    vMessageBox1(message.str());
    if (netlistonly) std::exit(-1);
    return 1;
}
