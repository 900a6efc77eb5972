/*
 * Works on the entries of a browser: text paths with '/' between levels, a directory standing in
 * square brackets. They form one flat list and the tree is worked out from the paths. ChildEntries
 * and ClosestMatch return positions in that list, which hold only until it is sorted or changed
 * again.
 */
#include "dialogs/browserlogic.h"

#include "dialogs/compother.h"
#include "schematic/helpers.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace {

size_t Slashes(const std::string& s) { return size_t(std::count(s.begin(), s.end(), '/')); }

std::string BaseName(const std::string& path) {
    const size_t k = path.find_last_of("/\\");
    return k == std::string::npos ? path : path.substr(k + 1);
}

// The path an entry stands for: a directory without its brackets.
std::string Inner(const std::string& entry) {
    return IsDirectoryEntry(entry) ? entry.substr(1, entry.size() - 2) : entry;
}

bool Ieq(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

bool IprefixOf(const std::string& prefix, const std::string& s) {
    return prefix.size() <= s.size() && strncasecmp(prefix.c_str(), s.c_str(), prefix.size()) == 0;
}

}  // namespace

bool IsDirectoryEntry(const std::string& e) {
    // The size test keeps a lone "[" from counting as a directory; Inner subtracts 2 from the size
    // and would wrap below zero.
    return e.size() >= 2 && e.front() == '[' && e.back() == ']';
}

void SortEntries(std::vector<std::string>& entries) {
    // Depth comes first, so top-level entries precede nested ones; names that differ only in case
    // keep their order. The brackets take part in the comparison, and '[' falls after digits and
    // before letters: "10k", "[Opamps]", "res".
    std::stable_sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
        const size_t sa = Slashes(a), sb = Slashes(b);
        if (sa != sb) return sa < sb;
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    });
}

std::string DisplayName(const std::string& entry) {
    if (IsDirectoryEntry(entry)) {
        const std::string inner = Inner(entry);
        return inner.find('/') == std::string::npos ? entry : "[" + BaseName(inner) + "]";
    }
    return BaseName(entry);
}

std::vector<int> ChildEntries(const std::vector<std::string>& entries, int parent) {
    std::vector<int> out;
    std::string dir;
    if (parent >= 0) {
        if (!IsDirectoryEntry(entries[size_t(parent)])) return out;
        dir = Inner(entries[size_t(parent)]);
    }
    for (size_t i = 0; i < entries.size(); i++) {
        if (int(i) == parent) continue;
        const std::string p = Inner(entries[i]);
        if (parent < 0) {
            if (p.find('/') == std::string::npos) out.push_back(int(i));
            continue;
        }
        // The size test comes first so that p[dir.size()] exists. For dir "lib", "lib/a" is a
        // child, "library/a" fails at p[3] and "lib/x/b" at its second slash.
        if (p.size() > dir.size() + 1 && p[dir.size()] == '/' && IprefixOf(dir, p) &&
            p.find('/', dir.size() + 1) == std::string::npos)
            out.push_back(int(i));
    }
    return out;
}

std::string DirectoryDescription(size_t children) {
    if (!children) return "     <an empty directory>";
    const std::string n = std::to_string(children);
    std::string pad;
    // Two blanks stand in for each digit short of four: 12 gets four blanks.
    for (size_t k = n.size(); k < 4; k++) pad += "  ";
    return "     <directory with " + pad + n + " entries>";
}

int ClosestMatch(const std::vector<std::string>& entries, const std::string& text,
                 std::string* completion) {
    if (completion) completion->clear();
    if (text.empty()) return -1;
    // A full match anywhere in the list beats an earlier partial one: "res" picks "res" even when
    // "res2" stands before it.
    for (size_t i = 0; i < entries.size(); i++)
        if (!IsDirectoryEntry(entries[i]) && Ieq(BaseName(entries[i]), text)) return int(i);
    for (size_t i = 0; i < entries.size(); i++)
        if (!IsDirectoryEntry(entries[i]) && IprefixOf(text, BaseName(entries[i]))) return int(i);
    char number[1024] = {};
    if (text.size() < sizeof number && MightBeQZname(text.c_str(), number)) {
        const std::string candidates[3] = {std::string("QZ") + number, std::string("KXR") + number,
                                           std::string("KXM") + number};
        // The order of the entries decides, not that of the candidates. completion is filled only
        // in this pass and the next, so an index with an empty completion means the typed text
        // itself matched.
        for (size_t i = 0; i < entries.size(); i++) {
            if (IsDirectoryEntry(entries[i])) continue;
            for (const std::string& c : candidates)
                if (Ieq(BaseName(entries[i]), c)) {
                    if (completion) *completion = c;
                    return int(i);
                }
        }
        for (size_t i = 0; i < entries.size(); i++) {
            if (IsDirectoryEntry(entries[i])) continue;
            // Here the candidate need only begin the name, but unlike the pass above the case must
            // agree.
            const std::string base = BaseName(entries[i]);
            for (const std::string& c : candidates)
                if (base.compare(0, c.size(), c) == 0) {
                    if (completion) *completion = c;
                    return int(i);
                }
        }
    }
    return -1;
}

std::string JigForEntry(const std::string& documents, const std::string& entry) {
    if (IsDirectoryEntry(entry)) return "";
    // The loop strips leading characters that isKXRM accepts but leaves at least one, so a name is
    // never emptied.
    std::string part = BaseName(entry);
    while (part.size() >= 2 && isKXRM(part[0])) part.erase(0, 1);
    const std::string path = JigPath(documents, part);
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? path : "";
}
