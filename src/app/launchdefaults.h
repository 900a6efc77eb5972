// The launch's and the quit's work on the user defaults, and the reminder of an old build.
#pragma once

#include "settings/userdefaults.h"

#include <ctime>
#include <string>

// What the windowed program does at the end of its launch.
struct LaunchOutcome {
    std::string reminder;      // the update reminder to show, or "" when none is due
    bool modelUpdate = false;  // after a software update or in the maintainer run: a new
                               // document, then the model-library update from it
    bool quitAfter = false;    // the maintainer run quits after that update
};

// The GUI-free part of the launch: the thread limits (available processors, at most 16),
// RelinearWindowPnts = 1024, the missing keys filled in and every key read. Without
// AuthorRelease and SoftwareUpdated the reminder is due for a build at least 16070401 seconds
// old at time now; with either the model update is wanted instead and SoftwareUpdated is
// cleared.
LaunchOutcome LaunchWithDefaults(UserDefaults& defaults, time_t now);
// The end of the launch: the globals written back unless AuthorRelease is set.
void TerminateWithDefaults(UserDefaults& defaults);

// The build stamp in seconds since 1970 from a build date ("Mmm dd yyyy") and time
// ("hh:mm:ss"), read as US Pacific daylight time.
long SecondsFromDawnOfTime(const char* date, const char* time);
// now minus the program's own build stamp.
long ExecutableAge(time_t now);
// The reminder for a build of the given age in seconds: "" below 16070401 seconds.
std::string UpdateReminderText(long age);
