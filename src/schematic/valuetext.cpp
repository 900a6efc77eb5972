/*
 * Marks which characters of a text carry an overbar and normalises the scale-suffix letter of a
 * component's Value. FindBarFlags walks the text once and asks IsBarable at a word-starting
 * underscore whether a bar opens there. BeautifyValue overwrites a single byte of the attribute's
 * own string, so its length never changes.
 */
#include "schematic/valuetext.h"

#include <cstring>
#include <ctime>

#include "foundation/engineering.h"
#include "foundation/miscutil.h"
#include "schematic/attrdefs.h"
#include "schematic/attributes.h"
#include "schematic/netinfo.h"

namespace {

bool IsSeparator(char c) {
    // The end of the text counts as a separator, so trailing underscores open no bar.
    return c == 0 || std::strchr(" \\/(){}<>[]=,:;'\t\n\f", c) != nullptr;
}

}  // namespace

bool IsBarable(const char* p) {
    while (*p == '_') ++p;
    return !IsSeparator(*p);
}

// "_RD/WR" gives 0 2 2 1 1 1: the separator ends the bar and is itself plain. "__A" gives 0 2 2,
// as only the first underscore is hidden.
void FindBarFlags(const char* text, char* flags) {
    if (!text || !*text) return;
    bool inBar = false, wordStart = true;
    for (size_t i = 0; text[i]; ++i) {
        const char c = text[i];
        if (!inBar && wordStart && c == '_' && IsBarable(text + i)) {
            flags[i] = 0;
            inBar = true;
            wordStart = false;
            continue;
        }
        if (inBar && IsSeparator(c)) inBar = false;
        flags[i] = inBar ? 2 : 1;
        wordStart = IsSeparator(c);
    }
}

void BeautifyValue(sComp* comp) {
    if (!comp || !ComponentSymbol(comp)) return;
    sAttribute* a = GetAttributeByID(comp, ATTR_VALUE);
    if (!a || !a->value || !*a->value) return;
    const char t = GetSpiceType(comp);
    if (t && !std::strchr("CEFGHILRV", t)) return;
    char* s = a->value;
    while (*s && std::strchr("+-.0123456789eE", *s)) ++s;
    if (s == a->value) return;
    if (*s == 'M') {
        // "4.7M" becomes "4.7m", while "10Meg" keeps its capital.
        if (!ciprefix("Meg", s)) {
            *s = 'm';
            return;
        }
    }
    if (*s == 'P') *s = 'p';
    else if (*s == 'N' && t) *s = 'n';
    else if (NoGreekMus && *s == '\xB5') *s = 'u';
    else if (!NoGreekMus && (*s == 'u' || *s == 'U')) *s = '\xB5';
}

int TheYear() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return 1900 + local.tm_year;
}
