/*
 * Holds the netlister's mode switches and sets them from the command line. SetNetlistModes looks
 * up each flag with IsCmdLineFlag, and -KXRsim is the gate: -LVS without it changes nothing.
 */
#include "settings/modeflags.h"

#include "foundation/engineering.h"
#include "foundation/miscutil.h"

bool VRK511 = false;
bool AutoCapDioIndTypes = true;
bool netlistonly = false;
bool LVS = false;
bool ASSURA = false;
bool APT = false;
std::vector<std::string> StartupAlerts;

#include <cstring>

int IsCmdLineFlag(int argc, const char* const* argv, const char* name, bool caseSensitive) {
    if (argc < 2) return 0;
    // The search skips argv[0], the program's name, which leaves 0 free to mean "not found".
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (arg && arg[0] == '-' &&
            (caseSensitive ? strcmp(arg + 1, name) == 0 : cieq(arg + 1, name)))
            return i;
    }
    return 0;
}

std::string SetNetlistModes(int argc, const char* const* argv) {
    if (!IsCmdLineFlag(argc, argv, "KXRsim", false)) return std::string();
    AutoCapDioIndTypes = false;
    VRK511 = true;
    LVS = IsCmdLineFlag(argc, argv, "LVS", false) != 0;
    ASSURA = IsCmdLineFlag(argc, argv, "ASSURA", false) != 0;
    APT = IsCmdLineFlag(argc, argv, "APT", false) != 0;
    if (LVS || ASSURA || APT) {
        NoGreekMus = true;
        netlistonly = true;
    }
    // With -KXRsim -APT, LVS becomes true as well, so code that tests LVS alone covers all three.
    if (ASSURA || APT) LVS = true;
    return "-KXRsim support is not yet implemented.";
}
