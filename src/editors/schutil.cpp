/*
 * Gathers small helpers for naming components, finding names inside text, and turning or snapping
 * geometry. The prefix cache is the one state held here: CachePrefix records the latest number for
 * a prefix, LookUpPrefixCache reads it back, and CachePrefix with a null component empties it.
 * Both derive their key through NamingPrefix, so a change there affects storing and finding alike.
 */
#include "editors/schutil.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "foundation/miscutil.h"
#include "schematic/attrdefs.h"
#include "schematic/attributes.h"
#include "schematic/netinfo.h"
#include "schematic/orient.h"

namespace {

struct PrefixSlot {
    std::string prefix;
    int number = -1;
    bool used = false;
};
constexpr int kPrefixSlots = 24;
PrefixSlot PrefixCache[kPrefixSlots];

bool IsSearchDelimiter(char c) {
    // strchr also finds the terminator, so a zero byte has to be ruled out first.
    return c && std::strchr(" ={}(),;/*+-|&^<>\"", c) != nullptr;
}

unsigned char Fold(unsigned char c) {
    if (c == 181) return 'u';
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// Slots fill from the front and are emptied all at once, so the first unused one proves the prefix
// isn't stored; it is claimed only when take is set. Null means not found, or that all slots hold
// other prefixes.
PrefixSlot* SlotFor(const std::string& prefix, bool take) {
    for (PrefixSlot& slot : PrefixCache) {
        if (!slot.used) {
            if (!take) return nullptr;
            slot.used = true;
            slot.prefix = prefix;
            slot.number = -1;
            return &slot;
        }
        if (cieq(slot.prefix.c_str(), prefix.c_str())) return &slot;
    }
    return nullptr;
}

}  // namespace

// Takes the leading letters of the name, so R12 gives R. A name that starts otherwise falls back
// to the type letter, with X turned to U; a null component or no type gives X.
std::string NamingPrefix(const sComp* comp) {
    if (!comp) return "X";
    const char* name = GetComponentName(comp);
    size_t n = 0;
    while (name[n] && IsAlpha(static_cast<unsigned char>(name[n]))) ++n;
    if (n) return std::string(name, n);
    const char letter = char(std::toupper(static_cast<unsigned char>(GetSpiceType(comp))));
    if (letter == 'X') return "U";
    if (!letter) return "X";
    return std::string(1, letter);
}

void CachePrefix(const sComp* comp) {
    if (!comp) {
        for (PrefixSlot& slot : PrefixCache) slot = PrefixSlot{};
        return;
    }
    const std::string prefix = NamingPrefix(comp);
    if (prefix.empty()) return;
    const char* name = GetComponentName(comp);
    if (std::strlen(name) <= prefix.size()) return;
    const long number = std::strtol(name + prefix.size(), nullptr, 10);
    // A number that is negative or too large leaves the cache as it was; a valid one replaces the
    // last, even when smaller.
    if (number < 0 || number > INT32_MAX) return;
    if (PrefixSlot* slot = SlotFor(prefix, true)) slot->number = int(number);
}

int LookUpPrefixCache(const sComp* comp) {
    if (!comp) return -1;
    const std::string prefix = NamingPrefix(comp);
    if (prefix.empty()) return -1;
    const PrefixSlot* slot = SlotFor(prefix, false);
    return slot ? slot->number : -1;
}

bool NameConflicts(const sComp* comp, const char* name) {
    return comp && name && *name && cieq(GetComponentName(comp), name);
}

bool valuencmp(const char* a, const char* b, size_t n) {
    if (!a || !b || !*a || !*b || n == 0) return false;
    for (size_t i = 0; i < n; ++i) {
        if (!a[i] || !b[i]) return false;
        if (Fold(static_cast<unsigned char>(a[i])) != Fold(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool IsEmbeded(const char* text, const char* name) {
    if (!text || !name || !*text || !*name) return false;
    const size_t n = std::strlen(name), len = std::strlen(text);
    for (size_t i = 0; i + n <= len; ++i) {
        if (!valuencmp(text + i, name, n)) continue;
        // A delimiter at either edge of the name itself also counts as a boundary. R1 is found in
        // V(R1), but not in R12, where the digit 2 follows.
        const bool before = i == 0 || IsSearchDelimiter(text[i - 1]) || IsSearchDelimiter(text[i]);
        const char after = text[i + n];
        const bool behind = !after || IsSearchDelimiter(after) || IsSearchDelimiter(text[i + n - 1]);
        if (before && behind) return true;
    }
    return false;
}

bool IsEmbededAnywhere(const sComp* comp, const char* name) {
    if (!comp || !name || !*name) return false;
    // The name a is also an ordinary word in prose, so descriptions aren't searched for it.
    const bool skipDescription = cieq(name, "a");
    for (int32_t i = 0; i < comp->nAttributes; ++i) {
        const sAttribute& a = comp->attribute[i];
        if (skipDescription && a.id == ATTR_DESCRIPTION) continue;
        if (IsEmbeded(a.value, name)) return true;
    }
    return false;
}

void ExcapeNewLines(std::string& text) {
    if (text.find('\n') == std::string::npos) return;
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    text.swap(out);
}

bool UnsupportedPWL(const char* text) {
    const char* pwl = text ? stristr(text, "PWL") : nullptr;
    if (!pwl) return false;
    for (const char* word : {"REPEAT", "ENDREPEAT", "time_scale_factor", "value_scale_factor"})
        if (stristr(pwl, word)) return true;
    return false;
}

bool IsFerriteBead(const sComp* comp) {
    return comp && cieq(GetPrefix(comp), "L_Ferrite_Bead");
}

// Reads four elements of each, row by row, so a component's position in elements 4 and 5 plays no
// part. The result applies b first, then a.
SchMatrix MatMult(const int32_t* a, const int32_t* b) {
    return {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3], a[2] * b[0] + a[3] * b[2],
            a[2] * b[1] + a[3] * b[3]};
}

sPoint MatMult(const int32_t* a, sPoint p) {
    return {a[0] * p.x + a[1] * p.y, a[2] * p.x + a[3] * p.y};
}

int32_t LookUpJustificationToGetThis(int32_t code, const char* orientation) {
    // The same search as the orientation table's own inverse.
    return DeRotateJustification(code, orientation);
}

// Only the second point moves. The differences are taken in 64 bits so that far-apart coordinates
// can't overflow, and a tie goes plumb, as in DrawRats.
void OrthoSnapWire(sWire* wire) {
    if (!wire) return;
    const int64_t dx = std::llabs(int64_t(wire->pnt[1].x) - wire->pnt[0].x);
    const int64_t dy = std::llabs(int64_t(wire->pnt[1].y) - wire->pnt[0].y);
    if (dx <= dy)
        wire->pnt[1].x = wire->pnt[0].x;
    else
        wire->pnt[1].y = wire->pnt[0].y;
}
