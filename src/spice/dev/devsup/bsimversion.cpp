// The version comparison of the BSIM families' checks.
#include "spice/precision.h"

#include "spice/dev/devsup/bsimversion.h"

#include <cstdlib>

namespace SPICE_NS {

namespace {

bool IsDelimiter(char c) { return c == '.' || c == ' ' || c == '\t'; }

// The next field of a version text: delimiters skipped before and after, at most fifteen
// characters copied.
const char* ParseVersionDotField(const char** cursor, char* buffer) {
    const char* p = *cursor;
    while (*p && IsDelimiter(*p)) p++;
    int n = 0;
    while (*p && !IsDelimiter(*p) && n < 15) buffer[n++] = *p++;
    buffer[n] = '\0';
    if (n < 15 || !*p || IsDelimiter(*p))
        while (*p && IsDelimiter(*p)) p++;
    *cursor = p;
    return buffer;
}

}  // namespace

bool IsRecognizedBSIMversion(const char* implemented, const char* given) {
    if (!given || !*given) return true;
    char a[16], b[16];
    const char* pi = implemented;
    const char* pg = given;
    if (std::atoi(ParseVersionDotField(&pi, a)) != std::atoi(ParseVersionDotField(&pg, b)))
        return false;
    while (*pi) {
        const int ni = std::atoi(ParseVersionDotField(&pi, a));
        const int ng = std::atoi(ParseVersionDotField(&pg, b));
        if (ni > ng) return true;
        if (ni < ng) return false;
    }
    if (!*pg) return true;
    return std::atoi(pg) == 0;
}

}  // namespace SPICE_NS
