// The "C" numeric locale for number formatting and parsing.
//
// Files of the program (netlists, raw files, logs) always use '.' as the decimal point,
// whatever locale the user or a GUI toolkit selects. The foundation's own formatting and
// parsing (DString::Format, EngAtof, EngineeringFormat, the options lexer) switch the calling
// thread to the "C" locale around each conversion, so they are safe in any process.
//
// ForceCNumericLocale sets LC_NUMERIC to "C" for the whole process; the program calls it at
// start-up, and again after a toolkit has initialised (some call setlocale(LC_ALL, "")), so
// that plain printf and strtod calls elsewhere are safe as well.
#pragma once

#include <locale.h>

// The "C" locale object, created once.
locale_t CNumericLocale();

// Sets LC_NUMERIC to "C" for the process.
void ForceCNumericLocale();

// Switches the calling thread to the "C" locale for its lifetime.
class ScopedCNumericLocale {
public:
    ScopedCNumericLocale() : m_previous(uselocale(CNumericLocale())) {}
    ~ScopedCNumericLocale() { uselocale(m_previous); }
    ScopedCNumericLocale(const ScopedCNumericLocale&) = delete;
    ScopedCNumericLocale& operator=(const ScopedCNumericLocale&) = delete;

private:
    locale_t m_previous;
};

// strtod in the "C" locale.
double StrtodC(const char* text, char** end);
