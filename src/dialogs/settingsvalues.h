// The values of the settings panel: every control's value read from the settings globals,
// the factory values of each tab, and OK's writes into the globals with their limits.
#pragma once

#include <string>

// Voltages of the devices' internal nodes are saved (not stored; off at every launch).
extern bool SaveInternalDeviceVoltages;

struct SettingsValues {
    // Wave tab.
    bool radianMeasure = false;
    double lineThickness = 1.0;
    int windowSize = 1024;
    double relTol = 0.0025, absVoltTol = 1e-5, absCurrentTol = 1e-9;
    int compression = 0;  // 0 quadratic, 1 linear, 2 none, 3 ASCII raw file
    // Save tab.
    bool saveDeviceCurrents = true, saveSubcktVoltages = false, saveSubcktCurrents = false,
         doNotSaveMinorCurrents = false, saveInternalDeviceVoltages = false;
    // SPICE tab.
    int solver = 0;   // 0 Normal, 1 Alternate
    int threads = 0;  // the pop-up's item (threads - 1)
    int compiler = 2;
    double gmin = 1e-12, abstol = 1e-12, reltol = 0.001, chgtol = 1e-14, voltTol = 1e-6,
           trtol = 2.0, sstol = 0.001, minDeltaGmin = 1e-4;
    bool accept3K4 = true, noOpIter = false, skipGminStepping = false;
    int integration = 1;  // 0 trapezoidal, 1 modified trapezoidal, 2 Gear
    // Drafting tab.
    bool allowDirectShorts = false, reverseMouseWheel = false;
    double penWidth = 1.0;
    // Operation tab.
    bool expandingListing = false, autoDeleteRawFiles = true;
    // Hacks tab.
    bool noTempScaleIsr = false, inductorMinimumDamping = true, inductorRserDefaultZero = false,
         reseedMC = false;
    double minCapRatio = 1e-6;

    bool operator==(const SettingsValues&) const = default;
};

enum class SettingsTab { Wave, Save, Spice, Drafting, Operation, Hacks };

// The number of items of the thread pop-up (AbsMaxThreads, at most 16).
int ThreadItems();
// The controls as the globals show them.
SettingsValues SettingsFromGlobals();
// One tab's controls put back to their factory values.
void ResetSettingsTab(SettingsValues& v, SettingsTab tab);
// OK: every value into its global (line widths and the thread count limited). What changed
// that needs the windows redrawn: bit 1 waveform line width, bit 2 schematic pen width.
int ApplySettings(const SettingsValues& v);
// The persistent settings written into the INI file (the user defaults at path, or the
// standard file for ""); false when it cannot be written.
bool PersistSettings(const std::string& path);
