// The application's persistent settings (the user defaults) and the settings globals they
// fill.
//
// The defaults live in an INI file, $XDG_CONFIG_HOME/corvena/corvena.ini (default
// ~/.config/corvena/corvena.ini), kept through Qt Core's QSettings. Each key maps to one global;
// the global's value before the defaults are read is the built-in value that a first launch
// stores. Colour words are 0x00BBGGRR. After the keys of the settings table come the addresses
// of the two update servers and whether their redirects may lead to another host
// ("ModelUpdateServer", "SoftwareUpdateServer", "FollowUpdateRedirectsToOtherHosts", off).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// AllowShortedCompPins (false) belongs to the schematic side's connectivity.
#include "schematic/connectivity.h"

// Settings globals kept by the application itself (the simulator's own are in
// spice/shared/run/settings.h, RadianMeasure in waveform/complex.h).
extern double PlotLineThickness;       // 1.0
extern bool ReverseMouseWheelScroll;   // false
extern double SchPenWidth;             // 1.0
extern int AutoDotRawDeletion;         // 1
// Launch-time limits that are not stored.
extern int AbsMaxThreads;              // 1; at launch the available processors, at most 16

// Colour tables, their counts and their factory twins.
constexpr int kNcolors = 14, kNschColors = 13, kNnetColors = 5;
extern int Ncolors, NschColors, NnetColors;
extern uint32_t Color[kNcolors], SchColor[kNschColors], NetColor[kNnetColors];
extern uint32_t GridColor, InActiveAxisColor;
extern const uint32_t DefaultColor[kNcolors], DefaultSchColor[kNschColors],
    DefaultNetColor[kNnetColors];
extern const uint32_t DefaultGridColor, DefaultInActiveAxisColor;

// The store of the user defaults: one INI file.
class UserDefaults {
public:
    // The standard file (see above).
    UserDefaults();
    // A file of the caller's choice.
    explicit UserDefaults(const std::string& path);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    bool Has(const char* key) const;
    bool GetBool(const char* key) const;
    double GetDouble(const char* key) const;
    uint32_t GetUnsigned(const char* key) const;
    void SetBool(const char* key, bool value);
    void SetDouble(const char* key, double value);
    void SetUnsigned(const char* key, uint32_t value);
    std::string GetText(const char* key) const;
    void SetText(const char* key, const std::string& value);
    void Remove(const char* key);
    // Writes pending changes to the file; false when the file cannot be written.
    bool Sync();
    const std::string& Path() const { return m_path; }

private:
    struct Store;
    std::unique_ptr<Store> m_store;
    std::string m_path;
};

// The standard defaults file.
std::string UserDefaultsPath();

// Every key of the table, in order, that the defaults lack gets the global's current value
// ("Solver" is not among them).
void AssignMissingUserPreferences(UserDefaults& defaults);
// Every key present sets its global; a missing "Solver" sets Solver to 0.
void ReadUserPreferences(UserDefaults& defaults);
// Every key, "Solver" included, written from the globals.
void WriteGlobalUserPreferences(UserDefaults& defaults);
