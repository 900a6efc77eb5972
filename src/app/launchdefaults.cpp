/*
 * Prepares the settings at launch, writes them back at the end, and works out how old the build
 * is. LaunchWithDefaults fills in and reads the preferences first, because the flags tested
 * afterwards decide between a reminder and a model update. The reminder's age comes from the
 * compile date and time, which SecondsFromDawnOfTime turns into seconds.
 */
#include "app/launchdefaults.h"

#include "settings/folders.h"
#include "settings/machine.h"
#include "spice/shared/run/settings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

LaunchOutcome LaunchWithDefaults(UserDefaults& defaults, time_t now) {
    AbsMaxThreads = UI_Nthreads = std::min(AvailibleCPUs(), 16);
    RelinearWindowPnts = 1024;
    AssignMissingUserPreferences(defaults);
    ReadUserPreferences(defaults);
    defaults.Sync();
    LaunchOutcome outcome;
    if (!AuthorRelease && !SoftwareUpdated) {
        outcome.reminder = UpdateReminderText(ExecutableAge(now));
        return outcome;
    }
    SoftwareUpdated = false;
    outcome.modelUpdate = true;
    outcome.quitAfter = AuthorRelease;
    return outcome;
}

void TerminateWithDefaults(UserDefaults& defaults) {
    if (!AuthorRelease) WriteGlobalUserPreferences(defaults);
}

// ---- The age of the build -------------------------------------------------------------------

long SecondsFromDawnOfTime(const char* date, const char* time) {
    static const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const char* p = date ? date : "";
    const char* space = strchr(p, ' ');
    std::string word(p, space ? size_t(space - p) : strlen(p));
    // Expects c in upper case, as only the word's letters are converted.
    auto has = [&](char c) {
        for (char w : word)
            if (toupper(static_cast<unsigned char>(w)) == c) return true;
        return false;
    };
    int month = 0;
    switch (word.empty() ? 0 : toupper(static_cast<unsigned char>(word[0]))) {
        // Letters after the first settle the ambiguous months: "Jan" has an A, "Jul" an L, and
        // "Jun" neither, so it falls through to 5.
        case 'J': month = has('A') ? 0 : (has('L') || has('Y')) ? 6 : 5; break;
        case 'F': month = 1; break;
        case 'M': month = has('R') ? 2 : 4; break;
        case 'A': month = (has('P') || has('R') || has('I') || has('L')) ? 3 : 7; break;
        case 'S': month = 8; break;
        case 'O': month = 9; break;
        case 'N': month = 10; break;
        case 'D': month = 11; break;
        default: month = 0; break;
    }
    // The day: the next word that begins with a digit; the year: the next number after it.
    p += word.size();
    while (*p && !isdigit(static_cast<unsigned char>(*p))) p++;
    char dayText[61] = {};
    int n = 0;
    while (*p && *p != ' ' && n < 60) dayText[n++] = *p++;
    long day = atol(dayText);
    while (*p && !isdigit(static_cast<unsigned char>(*p))) p++;
    long year = atol(p);
    // A two-digit year is taken as 20yy: 24 becomes 2024.
    if (year >= 0 && year <= 99) year += 2000;

    long days = day - 1;
    for (int m = 0; m < month; m++) days += kMonthDays[m];
    // Adds February 29 once the date is past February. Taking every fourth year as a leap year
    // holds from 1970 through 2099.
    if (month > 1 && year % 4 == 0) days += 1;
    if (year >= 1971)
        for (long y = 1970; y < year; y++) days += 365 + (y % 4 == 0 ? 1 : 0);

    int hours = 0, minutes = 0, seconds = 0;
    if (time) sscanf(time, "%d:%d:%d", &hours, &minutes, &seconds);
    // 25200 is seven hours, the offset from Pacific daylight time to UTC. "Jan 1 1970" at
    // "00:00:00" therefore gives 25200, not 0.
    return days * 86400 + hours * 3600L + minutes * 60L + seconds + 25200;
}

// The compiler fills in both macros when it compiles this source file, so relinking alone does not
// renew the stamp.
long ExecutableAge(time_t now) { return long(now) - SecondsFromDawnOfTime(__DATE__, __TIME__); }

std::string UpdateReminderText(long age) {
    // The threshold is 186 days (186 * 86400 = 16070400) plus one second, so the smallest number
    // the text can show is 186.
    if (age < 16070401) return std::string();
    char text[256];
    snprintf(text, sizeof text,
             "You have not updated your Corvena software in %ld days.  Please open the settings "
             "panel (its button is on the toolbar of every netlist window), go to its Operation "
             "tab and press Software Update.",
             age / 86400);
    return text;
}
