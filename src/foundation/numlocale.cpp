#include "foundation/numlocale.h"

#include <clocale>
#include <cstdlib>

locale_t CNumericLocale() {
    // Created once, never freed: it outlives every thread that may use it.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

void ForceCNumericLocale() { setlocale(LC_NUMERIC, "C"); }

double StrtodC(const char* text, char** end) { return strtod_l(text, end, CNumericLocale()); }
