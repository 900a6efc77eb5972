// Option variables: parsing the words of an options card, reading numbers, and turning
// variables back into words.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/miscutil.h"
#include "foundation/numlocale.h"
#include "spice/shared/cp/cpdefs.h"
#include "spice/shared/log/spicelog.h"

int (*cp_ExpectedDataType)(char* keyword) = nullptr;

namespace {

// Type bits of the option table.
constexpr int kFlag = 0x1;
constexpr int kString = 0x20;

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Until a lookup is installed this gives 0 for every name, and cp_setparse then rejects each
// option except a list, whose name it does not look up.
int OptionType(const char* name) {
    if (!cp_ExpectedDataType || !name || !*name) return 0;
    return cp_ExpectedDataType(const_cast<char*>(name));
}

// The value union is left for the caller to fill according to type, and va_next counts on zeroed
// memory from tmalloc.
variable* NewVar(const char* name, uint8_t type) {
    variable* v = static_cast<variable*>(tmalloc(sizeof(variable)));
    v->va_type = type;
    v->va_name = copy(name);
    return v;
}

// Reads one value word into v (real where it is a number, else string).
void SetListElement(variable* v, const char* word) {
    char* cursor = const_cast<char*>(word);
    // Since whole is false, a word that merely starts with a number becomes a real, and the text
    // after the number is ignored.
    if (double* d = ft_numparse(&cursor, false)) {
        v->va_type = CP_REAL;
        v->va_real = *d;
    } else {
        v->va_type = CP_STRING;
        v->va_string = copy(word);
    }
}

}  // namespace

// Collects sign and digits as text, finds a power of ten from an exponent or suffix, and converts
// both together: "2.5meg" becomes "2.5e6", which is 2500000. The result is overwritten by the next
// call on the same thread, so callers copy it at once. When null is returned the cursor has not
// moved.
double* ft_numparse(char** cursor, bool whole) {
    static thread_local double result;
    const char* s = *cursor;
    std::string mantissa;
    if (*s == '-' || *s == '+') mantissa += *s++;
    // At least one digit must follow the sign, directly or after a point: "-.5" and "5." are
    // numbers, while "+" and "." are not.
    if (!IsDigit(*s) && !(*s == '.' && IsDigit(s[1]))) return nullptr;
    while (IsDigit(*s)) mantissa += *s++;
    if (*s == '.') {
        mantissa += *s++;
        while (IsDigit(*s)) mantissa += *s++;
    }

    // Decimal exponent: from an 'e' or a suffix letter. A fractional exponent is applied
    // with pow; an integral one goes through strtod so that 1e-3 is the double 0.001.
    double exponent = 0.0;
    double factor = 1.0;
    // An 'e' counts as an exponent only when a number follows it. Otherwise it is a unit letter,
    // so "3eV" reads as 3.
    if ((*s == 'e' || *s == 'E') &&
        (IsDigit(s[1]) || ((s[1] == '-' || s[1] == '+') && (IsDigit(s[2]) || s[2] == '.')) ||
         (s[1] == '.' && IsDigit(s[2])))) {
        char* end;
        exponent = StrtodC(s + 1, &end);
        s = end;
    } else {
        // The suffix is taken before any unit name, so "10pF" is 1e-11, but "10F" is 1e-14 because
        // the F itself is read as the suffix.
        switch (*s) {
            case 'f': case 'F': exponent = -15; ++s; break;
            case 'p': case 'P': exponent = -12; ++s; break;
            case 'n': case 'N': exponent = -9; ++s; break;
            case 'u': case 'U': case '\xB5': exponent = -6; ++s; break;
            case 'k': case 'K': exponent = 3; ++s; break;
            case 'g': case 'G': exponent = 9; ++s; break;
            case 't': case 'T': exponent = 12; ++s; break;
            case 'm': case 'M':
                // The three-letter suffixes must be tested before the plain 'm', which would
                // otherwise match them. Case makes no difference, so "1M" is 0.001 and only "1meg"
                // is a million. A mil is 25.4 micrometres: "5mil" gives 5e-6 * 25.4 = 1.27e-4.
                if (ciprefix("meg", s)) {
                    exponent = 6;
                    s += 3;
                } else if (ciprefix("mil", s)) {
                    factor = 25.4;
                    exponent = -6;
                    s += 3;
                } else {
                    exponent = -3;
                    ++s;
                }
                break;
            default: break;
        }
    }
    // A unit name after the number.
    while (*s && IsAlpha(static_cast<unsigned char>(*s))) ++s;
    if (whole && *s) return nullptr;

    double value;
    // The bound keeps the cast to int in range; larger exponents go through pow.
    if (exponent == std::floor(exponent) && std::fabs(exponent) < 1000) {
        char text[400];
        snprintf(text, sizeof text, "%se%d", mantissa.c_str(), static_cast<int>(exponent));
        value = StrtodC(text, nullptr);
    } else {
        value = StrtodC(mantissa.c_str(), nullptr) * std::pow(10.0, exponent);
    }
    result = value * factor;
    *cursor = const_cast<char*>(s);
    return &result;
}

// Accepts a bare flag name and the spellings "a=1", "a= 1", "a =1" and "a = 1". Quotes are
// stripped inside the caller's words, but names and strings are copied into the variables, so the
// word list stays the caller's to free.
variable* cp_setparse(sWordlist* words) {
    variable* chain = nullptr;
    // Frees what was built and reports; SpiceError unwinds while a run is armed.
    auto fail = [&chain](const char* format, const char* name) -> variable* {
        // The chain is freed before reporting because SpiceError may not return. The name passed
        // in belongs to the word list or a local string, never to the chain, so it is still valid.
        DestroyVars(chain);
        if (name)
            SpiceError(format, name);
        else
            SpiceError("%s", format);
        return nullptr;
    };

    for (sWordlist* wl = words; wl; wl = wl->wl_next) {
        if (!wl->wl_word) continue;
        char* word = cp_unquote(wl->wl_word);
        if (!*word) continue;
        sWordlist* next = wl->wl_next;
        char* eq = strchr(word, '=');
        bool nextIsEqual = next && next->wl_word && next->wl_word[0] == '=';

        if (!eq && !nextIsEqual) {
            // A name without a value is accepted only when its type has the flag bit; any other
            // option needs an assignment.
            if (!(OptionType(word) & kFlag))
                return fail(".option syntax error, unrecognized option: \"%s\"", word);
            variable* v = NewVar(word, CP_BOOL);
            v->va_bool = true;
            v->va_next = chain;
            chain = v;
            continue;
        }

        std::string name;
        char* value = nullptr;
        if (eq) {
            name.assign(word, eq);
            if (name.empty()) return fail(".option syntax error: bad assignment", nullptr);
            if (eq[1]) {
                value = eq + 1;
            } else {
                if (!next || !next->wl_word)
                    return fail(".option syntax error: \"%s\" = ???", name.c_str());
                wl = next;
                value = wl->wl_word;
            }
        } else {
            name = word;
            wl = next;
            // The next word starts with '='. It either carries the value itself, as in "=5", or
            // stands alone and the value is the word after it.
            if (wl->wl_word[1]) {
                value = wl->wl_word + 1;
            } else {
                if (!wl->wl_next || !wl->wl_next->wl_word)
                    return fail(".option syntax error: bad assignment", nullptr);
                wl = wl->wl_next;
                value = wl->wl_word;
            }
        }
        value = cp_unquote(value);

        variable* v;
        // The parenthesis must be a word of its own, so the list needs blanks inside it: "x=( 1 2k
        // abc )" gives the elements 1, 2000 and "abc".
        if (strcmp(value, "(") == 0) {
            // A list up to the matching ')'; inner parentheses stay as words.
            v = NewVar(name.c_str(), CP_LIST);
            // The list joins the chain before it has elements, so that an error while reading them
            // frees it too.
            v->va_next = chain;
            chain = v;
            // Appending through a pointer to the last link keeps the elements in written order,
            // unlike the chain of options, which grows at its front.
            variable** tail = &v->va_vlist;
            int depth = 1;
            for (;;) {
                wl = wl->wl_next;
                if (!wl) return fail(".option syntax error: bad assignment", nullptr);
                const char* w = wl->wl_word ? wl->wl_word : "";
                if (strcmp(w, "(") == 0) ++depth;
                if (strcmp(w, ")") == 0 && --depth == 0) break;
                variable* e = NewVar(nullptr, CP_STRING);
                SetListElement(e, w);
                *tail = e;
                tail = &e->va_next;
            }
            continue;
        }

        int type = OptionType(name.c_str());
        if (type == 0)
            return fail(".option syntax error, unrecognized option: \"%s\"", name.c_str());
        // The string bit is tested first, so a value made of digits stays text for such an option.
        if (type & kString) {
            v = NewVar(name.c_str(), CP_STRING);
            v->va_string = copy(value);
        } else {
            char* cursor = value;
            double* d = ft_numparse(&cursor, false);
            if (!d)
                return fail(".option syntax error: expected numeric value for \"%s\"",
                            name.c_str());
            // Integer and flag options with a value also end up as CP_REAL; this parser never
            // produces CP_NUM.
            v = NewVar(name.c_str(), CP_REAL);
            v->va_real = *d;
        }
        v->va_next = chain;
        chain = v;
    }
    return chain;
}

// The words returned are new and the caller frees them with wl_free. Null comes back for a null
// variable, an empty list or an unknown type.
sWordlist* cp_varwl(variable* v) {
    if (!v) return nullptr;
    char buffer[64];
    const char* text = nullptr;
    std::string s;
    switch (v->va_type) {
        case CP_BOOL:
            text = v->va_bool ? "true" : "false";
            break;
        case CP_NUM:
            snprintf(buffer, sizeof buffer, "%d", v->va_num);
            text = buffer;
            break;
        case CP_REAL: {
            // Forces a decimal point whatever the user's locale, so ft_numparse can read the text
            // again. With %g only six significant digits survive: 1234567 becomes "1.23457e+06".
            ScopedCNumericLocale c;
            snprintf(buffer, sizeof buffer, "%g", v->va_real);
            text = buffer;
            break;
        }
        case CP_STRING:
            // Drops every double quote, including those inside the text, whereas cp_unquote
            // removes only the outer pair.
            for (const char* p = v->va_string ? v->va_string : ""; *p; ++p)
                if (*p != '"') s += *p;
            text = s.c_str();
            break;
        case CP_LIST: {
            sWordlist* list = nullptr;
            // Nested lists are flattened, since each recursive call returns plain words that are
            // linked onto the end.
            for (variable* e = v->va_vlist; e; e = e->va_next) list = wl_append(list, cp_varwl(e));
            return list;
        }
        default:
            SpiceInternalError(6);
            return nullptr;
    }
    sWordlist* w = static_cast<sWordlist*>(tmalloc(sizeof(sWordlist)));
    w->wl_word = copy(text);
    return w;
}
