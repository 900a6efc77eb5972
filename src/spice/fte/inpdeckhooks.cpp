// Weak stand-ins for the parts that deck assembly and the deck hand-over call (see
// inpdeckhooks.h). Each owner's definition replaces its stand-in at link time. Until then a
// deck passes through unchanged: no card is rewritten, no brace is added, the passes parse
// nothing and every model counts as used (so no .model card is dropped from a listing).
#include "spice/precision.h"

#include "spice/fte/inpdeckhooks.h"

#include <cstring>

#include "foundation/engineering.h"
#include "foundation/miscutil.h"

#define WEAK __attribute__((weak))

WEAK char* PreconditionASRCs(const char*) { return nullptr; }
WEAK char* PreconditionNLCs(const char*) { return nullptr; }
WEAK char* PreconditionRs(const char*) { return nullptr; }
WEAK char* ValueTranslate(const char*) { return nullptr; }
WEAK char* TableTranslate(const char*) { return nullptr; }
WEAK char* LaplaceTranslate(char*) { return nullptr; }
WEAK char* FreqLookupTblTranslate(char*) { return nullptr; }
WEAK char* PreconditionLaplace(char*) { return nullptr; }
WEAK void RemoveWhiteSpaceInsideCurlies(char*) {}
WEAK char* CurlyBraceOneSimpleton(const char*) { return nullptr; }

namespace SPICE_NS {

WEAK bool isModelName(const char* word) {
    static const char* const kModelNames[] = {
        "npn", "nmos", "nvdmos", "njf", "nmf", "vdmos", "csw", "urc", "vswitch",
        "res", "pnp", "pmos", "pvdmos", "pjf", "pmf", "ltra", "d", "sw", "iswitch",
        "cap", "ind", "lpnp", "lnpn", "nigbt", "pigbt"};
    if (!word) return false;
    for (const char* name : kModelNames)
        if (std::strcmp(name, word) == 0) return true;
    return false;
}

WEAK void INPpas1(sCKTcircuit*, sCard*, sINPtables*) {}
WEAK void INPpas2(sCKTcircuit*, sCard*, sINPtables*, sTSKtask*) {}
WEAK void INPkillMods() {}
WEAK bool IsUsedModel(const char*) { return true; }
WEAK void DumpComponentStatistics() {}
WEAK void CheckComponentStatistics() {}

WEAK double FindParameter(const char* text, const char* keyword, double fallback) {
    if (!text || !keyword || !*keyword) return fallback;
    auto before = [](char c) { return c == ' ' || c == '\t' || c == ',' || c == '(' || c == ')'; };
    auto after = [](char c) {
        return c == '\0' || c == ' ' || c == '\t' || c == '=' || c == ',' || c == '(' ||
               c == ')';
    };
    const size_t n = std::strlen(keyword);
    const char* found = nullptr;
    for (const char* p = std::strstr(text, keyword); p; p = std::strstr(p + 1, keyword))
        if ((p == text || before(p[-1])) && after(p[n])) found = p;
    if (!found) return fallback;
    const char* v = found + n;
    while (*v && std::strchr(" \t=,()+", *v)) ++v;
    return EngAtof(v);
}

}  // namespace SPICE_NS
