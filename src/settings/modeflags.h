// Modes of the netlister set once at start-up from the command line (-KXRsim and its
// companions) and never changed afterwards; read by the schematic side. The micro-sign mode
// NoGreekMus lives with the number formatting (foundation/engineering.h).
#pragma once

#include <string>
#include <vector>

// Index of the first argument from 1 on that begins with '-' and whose remainder equals name
// (exactly when caseSensitive, ignoring ASCII case otherwise); 0 when there is none or when
// argc is below 2. A flag's value is the argument after the returned index.
int IsCmdLineFlag(int argc, const char* const* argv, const char* name, bool caseSensitive);

extern bool VRK511;              // the predecessor-compatible mode (-KXRsim)
extern bool AutoCapDioIndTypes;  // preload the capacitor, diode and inductor symbols (on)
extern bool netlistonly;         // the program only writes a netlist; missing symbols end it
extern bool LVS;                 // layout-versus-schematic netlists
extern bool ASSURA;
extern bool APT;

// Sets the modes from the command line: -KXRsim clears AutoCapDioIndTypes and sets VRK511;
// then -LVS, -ASSURA and -APT (all ignoring case) are read; any of the three sets NoGreekMus
// and netlistonly, and -ASSURA or -APT also sets LVS. Without -KXRsim nothing changes.
// Returns the alert start-up shows ("" for none).
std::string SetNetlistModes(int argc, const char* const* argv);

// Alerts of the start-up, shown by the windowed program once it runs (batch mode shows none).
extern std::vector<std::string> StartupAlerts;
