// Save filters: vetoes, requests, default categories and the wildcard matcher.
#include "spice/precision.h"

#include "spice/fte/savefilt.h"

#include "spice/ckt/devdefs.h"
#include "spice/fte/devnames.h"
#include "spice/shared/run/settings.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace SPICE_NS {

namespace {

// ASCII case folding only: bytes from 128 are compared as they are.
inline int Upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

bool CiEqual(const char* a, const char* b) {
    for (; *a && *b; a++, b++)
        if (Upper(static_cast<unsigned char>(*a)) != Upper(static_cast<unsigned char>(*b)))
            return false;
    // The loop stops at the end of the shorter text, so the two are equal only if both have ended.
    return *a == *b;
}

bool CiPrefix(const char* text, const char* prefix) {
    for (; *prefix; text++, prefix++)
        if (!*text ||
            Upper(static_cast<unsigned char>(*text)) != Upper(static_cast<unsigned char>(*prefix)))
            return false;
    return true;
}

// First occurrence of the len bytes at lit in text, case ignored; null when none.
const char* CiFind(const char* text, const char* lit, size_t len) {
    for (; *text; text++) {
        size_t k = 0;
        while (k < len && text[k] &&
               Upper(static_cast<unsigned char>(text[k])) == Upper(static_cast<unsigned char>(lit[k])))
            k++;
        if (k == len) return text;
    }
    return len == 0 ? text : nullptr;
}

bool Empty(const char* s) { return !s || !*s; }

// The name without a leading "V(" and then without one trailing ')' when more than one
// character remains.
std::string StripVoltage(const char* s) {
    // "V(out)", "out)" and "out" all give "out". The two steps are independent, so a closing
    // bracket goes even when no "V(" was there.
    if (CiPrefix(s, "V(")) s += 2;
    std::string out(s);
    if (out.size() > 1 && out.back() == ')') out.pop_back();
    return out;
}

bool AllDigits(const char* s) {
    if (!*s) return false;
    for (; *s; s++)
        if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
    return true;
}

// Covers a request (or veto) r the current of terminal t of device d of kind k?
bool CoversDeviceCurrent(const char* r, const char* d, int k, int t) {
    // Works in two stages: the name inside the brackets must fit the device, then the part before
    // them must fit the terminal. "I(q1)" covers every terminal of q1, while "Ic(q1)" covers only
    // a terminal whose current label gives that same text.
    const char* e0 = ImbeddedName(r);
    if (!e0) return false;
    // Copied because the result of ImbeddedName lives in a static buffer that its next call
    // overwrites.
    const std::string e(e0);
    const bool all = CiPrefix(r, "I(");
    if (IsRegularExpression(e.c_str())) {
        if (!PatternMatch(e.c_str(), d)) return false;
        // The label is formatted with the pattern itself, not with the device name, so that only
        // the terminal is compared. For "Ic(q*)" and a label "Ic(%s)" the text becomes "Ic(q*)"
        // and equals the request.
        return all || ExactMatch(r, e.c_str(), k, t);
    }
    if (!CiEqual(e.c_str(), d)) return false;
    return all || ExactMatch(r, d, k, t);
}

bool CoversPort(const char* r, const char* path) {
    const char* e0 = ImbeddedName(r);
    if (!e0) return false;
    const std::string e(e0);
    if (CiEqual(e.c_str(), path)) return true;
    return IsRegularExpression(e.c_str()) && PatternMatch(e.c_str(), path);
}

bool IsTransistorLike(int kind) {
    static const char* const kNames[] = {"BJT",   "VBIC", "MEX504", "B1",   "B2",     "B3",
                                         "B4",    "B3SOI", "EKV",   "MOS1", "MOS2",   "MOS3",
                                         "MOS6",  "VDMOS1", "JFET", "MES"};
    const char* name = DeviceNameFromType(kind);
    for (const char* n : kNames)
        if (std::strcmp(n, name) == 0) return true;
    return false;
}

// Two-port name: the letter, two digits each 1 or 2, then '('.
bool IsTwoPort(const char* name, char letter) {
    if (Empty(name) || Upper(static_cast<unsigned char>(name[0])) != letter) return false;
    // Short names are not read past their end: each test fails on the terminator before the next
    // character is looked at.
    return (name[1] == '1' || name[1] == '2') && (name[2] == '1' || name[2] == '2') &&
           name[3] == '(';
}

}  // namespace

bool IsRegularExpression(const char* text) {
    return text && (std::strchr(text, '*') || std::strchr(text, '?'));
}

// Walks pattern and name together. A '?' takes one character and a literal character must agree,
// while a star looks for the literal run after it and moves the name just past its first
// occurrence. That choice is final: "n*1" does not match "n11", because the run "1" binds to the
// first 1 and leaves another over.
bool PatternMatch(const char* pattern, const char* name) {
    if (Empty(pattern) || Empty(name)) return false;
    const char* p = pattern;
    const char* s = name;
    while (*p) {
        if (*p == '?') {
            if (!*s) return false;
            p++, s++;
            continue;
        }
        if (*p != '*') {
            if (Upper(static_cast<unsigned char>(*p)) != Upper(static_cast<unsigned char>(*s)))
                return false;
            p++, s++;
            continue;
        }
        while (*p == '*') p++;
        const char* colon = std::strchr(s, ':');
        if (!colon) {
            // Without a ':' ahead, each '?' after the star still demands one character: "n*?"
            // matches "n1" but not "n". If the pattern ends here, the star takes the rest of the
            // name.
            while (*p == '*' || *p == '?') {
                if (*p == '?') {
                    if (!*s) return false;
                    s++;
                }
                p++;
            }
            if (!*p) return true;
        } else if (!*p || *p == '?') {
            s = colon;  // a star never crosses a ':'
            continue;
        }
        size_t len = 0;
        while (p[len] && p[len] != '*' && p[len] != '?') len++;
        const char* found = CiFind(s, p, len);
        // The run may begin at the ':' but not after it. "x*:out" matches "x1:out", where ":out"
        // starts at the first colon, but not "x1:x2:out", where it starts at the second.
        if (!found || (colon && found > colon)) return false;
        s = found + len;
        p += len;
    }
    // The pattern is used up, so the name must be too; a star that stopped at a ':' with nothing
    // after it fails here.
    return *s == 0;
}

bool name_eq(const char* a, const char* b) {
    if (Empty(a) || Empty(b)) return false;
    return CiEqual(StripVoltage(a).c_str(), StripVoltage(b).c_str());
}

bool MatchVoltage(const char* pattern, const char* name) {
    if (Empty(pattern) || Empty(name)) return false;
    return PatternMatch(StripVoltage(pattern).c_str(), StripVoltage(name).c_str());
}

const char* ImbeddedName(const char* request) {
    static std::string buffer;
    if (Empty(request) || (request[0] != 'I' && request[0] != 'i')) return nullptr;
    const char* open = std::strchr(request, '(');
    // The last ')' is taken so that brackets within the name survive: "I(a(b))" gives "a(b)".
    // "I()" gives an empty text, not null.
    const char* close = std::strrchr(request, ')');
    if (!open || !close || close < open) return nullptr;
    buffer.assign(open + 1, close);
    return buffer.c_str();
}

bool ExactMatch(const char* request, const char* deviceName, int kind, int terminal) {
    if (Empty(request) || !deviceName || kind < 0 || kind >= DEVmaxnum || terminal < 0 ||
        terminal >= kDEVports || !DEVices[kind])
        return false;
    const char* label = DEVices[kind]->ports[terminal].currentLabel;
    if (!label) return false;
    // The labels hold exactly one %s; the name is bounded by the request it must equal.
    const size_t n = std::strlen(label) + std::strlen(deviceName) + 1;
    // The size counts the two characters of "%s" as well, so it is ample: "Ic(%s)" with "q1"
    // reserves 6 + 2 + 1 = 9 bytes for 7.
    std::string text(n, '\0');
    std::snprintf(text.data(), n, label, deviceName);
    // Compared through c_str because the string keeps its spare zero bytes after the formatted
    // text.
    return CiEqual(text.c_str(), request);
}

bool IsInternalNodeNameExtention(const char* suffix) {
    static const char* const kSuffixes[] = {
        "collector", "base",     "emitter", "quasi",  "drain", "gate", "source", "bulk",
        "body",      "i1",       "i2",      "int1",   "int2",  "internal", "charge", "b1",
        "b2",        "c1",       "c2",      "c3",     "c4",    "e1"};
    if (!suffix || suffix[0] != '#') return false;
    const char* rest = suffix + 1;
    for (const char* s : kSuffixes)
        if (CiEqual(rest, s)) return true;
    // A number must follow: "#hi3" is internal, "#hi" is not.
    if (CiPrefix(rest, "hi") || CiPrefix(rest, "lo")) return AllDigits(rest + 2);
    return false;
}

bool IsInternalURCcurrent(const char* name) {
    if (Empty(name)) return false;
    const char* hash = std::strchr(name, '#');
    if (!hash) return false;
    const char* rest = hash + 1;
    if (CiPrefix(rest, "rlo") || CiPrefix(rest, "rhi")) {
        const char* digits = rest + 3;
        if (!AllDigits(digits)) return false;
        while (*digits == '0' && digits[1]) digits++;
        return std::strcmp(digits, "1") != 0;
    }
    if (CiPrefix(rest, "clo") || CiPrefix(rest, "chi") || CiPrefix(rest, "dlo") ||
        CiPrefix(rest, "dhi"))
        return AllDigits(rest + 3);
    return false;
}

bool IsDefaultNodeSaveCategory(const char* name) {
    if (Empty(name)) return false;
    // The last '#' decides, since the suffix tested is the end of the name. Branch currents and
    // device-internal nodes are refused before the settings are looked at; a name without ':' is
    // then always accepted, and one with ':' depends on SaveSubcircuitNodeVoltages.
    const char* hash = std::strrchr(name, '#');
    if (hash && (CiEqual(hash, "#branch") || IsInternalNodeNameExtention(hash))) return false;
    if (!std::strchr(name, ':')) return true;
    return SaveSubcircuitNodeVoltages != 0;
}

bool IsDefaultCurrentSaveCategory(const char* name) {
    if (Empty(name) || IsInternalURCcurrent(name)) return false;
    if (std::strchr(name, ':')) return SaveSubcircuitDeviceCurrents != 0;
    return SaveDeviceCurrents != 0;
}

bool VetoedRHS(const char* name, char** vetoes, int nVetoes) {
    for (int i = 0; i < nVetoes; i++) {
        if (name_eq(vetoes[i], name)) return true;
        if (IsRegularExpression(vetoes[i]) && MatchVoltage(vetoes[i], name)) return true;
    }
    return false;
}

bool ShouldSaveThisRHS(const char* name, char** requests, int nRequests, bool saveAll) {
    // Either the default categories or the request list decides, never both. With saveAll the list
    // is not read, and without it a non-empty list shuts out every name it does not cover.
    if (saveAll || nRequests <= 0 || !requests) return IsDefaultNodeSaveCategory(name);
    for (int i = 0; i < nRequests; i++) {
        if (name_eq(requests[i], name)) return true;
        if (IsRegularExpression(requests[i]) && MatchVoltage(requests[i], name)) return true;
    }
    return false;
}

bool VetoedDeviceCurrent(const char* device, int kind, int terminal, char** vetoes,
                         int nVetoes) {
    if (Empty(device)) return false;
    for (int i = 0; i < nVetoes; i++)
        if (CoversDeviceCurrent(vetoes[i], device, kind, terminal)) return true;
    return false;
}

bool ShouldSaveThisDeviceCurrent(const char* device, int kind, int terminal, char** requests,
                                 int nRequests, bool saveAll, bool substrateImpossible) {
    if (Empty(device)) return false;
    bool requested = false;
    for (int i = 0; i < nRequests && requests; i++)
        if (CoversDeviceCurrent(requests[i], device, kind, terminal)) {
            requested = true;
            break;
        }
    // The order of these tests sets the precedence. A request list in force decides alone, even
    // against SaveOneCurrentPerDevice. Otherwise an impossible substrate current needs a request
    // that names it, which is why the list was searched even under saveAll. Only then do the
    // settings apply, with terminal 0 standing for the whole device when one current per device is
    // wanted.
    if (!saveAll && nRequests > 0 && requests) return requested;
    if (substrateImpossible) return requested;
    if (SaveOneCurrentPerDevice && IsTransistorLike(kind) && terminal != 0) return false;
    return IsDefaultCurrentSaveCategory(device);
}

bool VetoedPortCurrent(const char* path, char** vetoes, int nVetoes) {
    if (Empty(path)) return false;
    for (int i = 0; i < nVetoes; i++)
        if (CoversPort(vetoes[i], path)) return true;
    return false;
}

bool ShouldSaveThisPortCurrent(const char* path, char** requests, int nRequests,
                               bool saveAll) {
    if (Empty(path)) return false;
    if (saveAll || nRequests <= 0 || !requests) {
        // Under the default rules this setting drops every port current; a request list in force
        // is not affected by it.
        if (SaveOneCurrentPerDevice) return false;
        return IsDefaultCurrentSaveCategory(path);
    }
    for (int i = 0; i < nRequests; i++)
        if (CoversPort(requests[i], path)) return true;
    return false;
}

int NestDepth(const char* name) {
    int n = 0;
    if (name)
        for (; *name; name++)
            if (*name == ':') n++;
    return n;
}

void RemoveFromSaveList(int index, char** list, int* count) {
    if (!list || !count || index < 0 || index >= *count) return;
    // The text taken out is not freed, and the slot past the new count keeps its old pointer:
    // removing index 1 from a, b, c leaves a, c with a count of 2. A caller walking upwards must
    // look at the same index again, as the next entry has moved into it.
    for (int i = index; i + 1 < *count; i++) list[i] = list[i + 1];
    (*count)--;
}

bool IsSparam(const char* name) { return IsTwoPort(name, 'S'); }

bool IsZparam(const char* name) {
    if (IsTwoPort(name, 'Z')) return true;
    // The '(' is part of each form, so a plain node called "z11" or "zin" is not taken for a
    // parameter.
    return name && (CiPrefix(name, "Zin(") || CiPrefix(name, "Zout("));
}

bool IsYparam(const char* name) {
    if (IsTwoPort(name, 'Y')) return true;
    return name && (CiPrefix(name, "Yin(") || CiPrefix(name, "Yout("));
}

bool IsNetWorkParam(const char* name) {
    // H has only the two-digit forms, such as "H21(", with no in or out variants.
    return IsSparam(name) || IsZparam(name) || IsYparam(name) || IsTwoPort(name, 'H');
}

}  // namespace SPICE_NS
