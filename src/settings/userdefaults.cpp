/*
 * Ties named preferences in an INI file to the process's global variables. Keys() pairs each name
 * with the address of its global, and the three preference functions at the end loop over that
 * table, so a new preference needs one more entry there. Reading copies file values into the
 * globals; the other two functions copy globals into the file. UserDefaults keeps QSettings inside
 * Store, so the Qt types stay in this source file.
 */
#include "settings/userdefaults.h"

#include "settings/folders.h"
#include "settings/updateservers.h"
#include "spice/shared/run/runflags.h"
#include "spice/shared/run/settings.h"
#include "waveform/complex.h"

#include <QSettings>
#include <QString>
#include <QVariant>

#include <cstdlib>
#include <vector>

// These initial values double as the defaults of a new file: AssignMissingUserPreferences writes
// whatever the globals hold when it runs, so it records the built-in values only if nothing has
// changed them before.
double PlotLineThickness = 1.0;
bool ReverseMouseWheelScroll = false;
double SchPenWidth = 1.0;
int AutoDotRawDeletion = 1;
// Has no entry in the key table, so it is neither saved nor restored with the others.
int AbsMaxThreads = 1;

// Variables holding the table sizes. Changing one does not resize its array, and the loops in
// Keys() use the constants.
int Ncolors = kNcolors, NschColors = kNschColors, NnetColors = kNnetColors;

const uint32_t DefaultColor[kNcolors] = {0x000000, 0xAFAFAF, 0x00FF00, 0xFF0000, 0x0000FF,
                                         0xAFAF00, 0xFF00FF, 0x808080, 0x008000, 0xAF0000,
                                         0x0080AF, 0x800080, 0x000080, 0x00AFAF};
const uint32_t DefaultSchColor[kNschColors] = {0xFF0000, 0xFF0000, 0x7F0000, 0xFF0000, 0xC0FFFF,
                                               0x000000, 0x000000, 0x000000, 0xC80000, 0xFF0000,
                                               0x00FFFF, 0x000000, 0xC0C0C0};
const uint32_t DefaultNetColor[kNnetColors] = {0x000000, 0x007F00, 0xFF0000, 0x00009B, 0xFFFFFF};
const uint32_t DefaultGridColor = 0x646464;
const uint32_t DefaultInActiveAxisColor = 0x969696;

// The built-in values: the factory tables but for the component body (entry 2 of the
// schematic table) and the grid.
uint32_t Color[kNcolors] = {0x000000, 0xAFAFAF, 0x00FF00, 0xFF0000, 0x0000FF, 0xAFAF00, 0xFF00FF,
                            0x808080, 0x008000, 0xAF0000, 0x0080AF, 0x800080, 0x000080, 0x00AFAF};
uint32_t SchColor[kNschColors] = {0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000, 0xC0FFFF,
                                  0x000000, 0x000000, 0x000000, 0xC80000, 0xFF0000,
                                  0x00FFFF, 0x000000, 0xC0C0C0};
uint32_t NetColor[kNnetColors] = {0x000000, 0x007F00, 0xFF0000, 0x00009B, 0xFFFFFF};
uint32_t GridColor = 0x969696;
uint32_t InActiveAxisColor = 0x969696;

// ---- The store ------------------------------------------------------------------------------

struct UserDefaults::Store {
    // The path consists of bytes from the environment, so it is decoded with the locale's
    // encoding. Passing a file name with IniFormat binds the settings to exactly this file.
    explicit Store(const std::string& path)
        : settings(QString::fromLocal8Bit(path.c_str()), QSettings::IniFormat) {}
    QSettings settings;
};

std::string UserDefaultsPath() {
    // A relative value is ignored, as in XdgFolder, so the file's place does not depend on the
    // working directory.
    const char* config = getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config && config[0] == '/')
        base = config;
    else
        base = HomeDirectory() + "/.config";
    return base + "/corvena/corvena.ini";
}

UserDefaults::UserDefaults() : UserDefaults(UserDefaultsPath()) {}
UserDefaults::UserDefaults(const std::string& path)
    : m_store(std::make_unique<Store>(path)), m_path(path) {}
// Writes pending changes but cannot report a failure; a caller that needs the outcome calls Sync
// first. The definition has to stand after Store, because unique_ptr can only destroy a complete
// type.
UserDefaults::~UserDefaults() { m_store->settings.sync(); }

bool UserDefaults::Has(const char* key) const { return m_store->settings.contains(key); }
// A missing key reads as false here and as 0 or an empty text in the other getters, so only Has
// can tell an absent value from a stored one.
bool UserDefaults::GetBool(const char* key) const { return m_store->settings.value(key).toBool(); }
double UserDefaults::GetDouble(const char* key) const {
    return m_store->settings.value(key).toDouble();
}
uint32_t UserDefaults::GetUnsigned(const char* key) const {
    return m_store->settings.value(key).toUInt();
}
// The setters change the settings in memory; Sync or the destructor makes sure they reach the
// file.
void UserDefaults::SetBool(const char* key, bool value) { m_store->settings.setValue(key, value); }
void UserDefaults::SetDouble(const char* key, double value) {
    m_store->settings.setValue(key, value);
}
void UserDefaults::SetUnsigned(const char* key, uint32_t value) {
    m_store->settings.setValue(key, value);
}
// The text passes through UTF-8 in both directions, so SetText followed by GetText preserves
// characters outside ASCII.
std::string UserDefaults::GetText(const char* key) const {
    return m_store->settings.value(key).toString().toStdString();
}
void UserDefaults::SetText(const char* key, const std::string& value) {
    m_store->settings.setValue(key, QString::fromStdString(value));
}
void UserDefaults::Remove(const char* key) { m_store->settings.remove(key); }
// The status is read after the sync, so it includes an error met while writing the file.
bool UserDefaults::Sync() {
    m_store->settings.sync();
    return m_store->settings.status() == QSettings::NoError;
}

// ---- The key table --------------------------------------------------------------------------

namespace {

// Selects how a value is stored in the file, not the type of its global: kBool serves bool,
// uint8_t and int globals alike.
enum class Kind { kBool, kDouble, kUnsigned, kText };

// One key and its global: exactly one of the pointers is set.
struct Key {
    // An owned string, because the names of the colour keys are put together at run time.
    std::string name;
    Kind kind;
    bool* flag = nullptr;
    uint8_t* byte = nullptr;
    int* integer = nullptr;
    double* real = nullptr;
    uint32_t* word = nullptr;
    std::string* text = nullptr;

    // The last branch dereferences integer without a test, so this may be called only for keys
    // made by Flag. Any nonzero number counts as true: an int global holding 2 is saved as true
    // and comes back as 1.
    bool BoolValue() const { return flag ? *flag : byte ? *byte != 0 : *integer != 0; }
    void SetBool(bool v) const {
        if (flag) *flag = v;
        else if (byte) *byte = v ? 1 : 0;
        else *integer = v ? 1 : 0;
    }
};

// The overloads pick the matching pointer from the global's type, so the entries in Keys() look
// the same for all three.
Key Flag(const char* name, bool* p) { Key k{name, Kind::kBool}; k.flag = p; return k; }
Key Flag(const char* name, uint8_t* p) { Key k{name, Kind::kBool}; k.byte = p; return k; }
Key Flag(const char* name, int* p) { Key k{name, Kind::kBool}; k.integer = p; return k; }
Key Number(const char* name, double* p) { Key k{name, Kind::kDouble}; k.real = p; return k; }
Key Text(const char* name, std::string* p) { Key k{name, Kind::kText}; k.text = p; return k; }
Key Word(const std::string& name, uint32_t* p) {
    Key k{name, Kind::kUnsigned};
    k.word = p;
    return k;
}

// Built once, on the first call. The entries hold addresses and not values, so each loop sees the
// globals as they are at that moment, and the variables must live as long as the process.
const std::vector<Key>& Keys() {
    static const std::vector<Key> keys = [] {
        std::vector<Key> k;
        k.push_back(Flag("RadianMeasure", &RadianMeasure));
        k.push_back(Number("PlotLineThickness", &PlotLineThickness));
        k.push_back(Flag("SaveDeviceCurrents", &SaveDeviceCurrents));
        k.push_back(Flag("SaveSubcircuitNodeVoltages", &SaveSubcircuitNodeVoltages));
        k.push_back(Flag("SaveSubcircuitDeviceCurrents", &SaveSubcircuitDeviceCurrents));
        k.push_back(Flag("SaveOneCurrentPerDevice", &SaveOneCurrentPerDevice));
        k.push_back(Number("TSKtrtol", &TSKtrtol));
        k.push_back(Flag("Solver", &Solver));
        k.push_back(Flag("AllowShortedCompPins", &AllowShortedCompPins));
        k.push_back(Flag("ReverseMouseWheelScroll", &ReverseMouseWheelScroll));
        k.push_back(Number("SchPenWidth", &SchPenWidth));
        k.push_back(Flag("PrintListing", &PrintListing));
        k.push_back(Flag("AutoDotRawDeletion", &AutoDotRawDeletion));
        k.push_back(Flag("NoJFETtempAdjIsr", &NoJFETtempAdjIsr));
        k.push_back(Flag("DampInductors", &DampInductors));
        k.push_back(Flag("RandomizeSeed", &RandomizeSeed));
        // The array index becomes part of the key, as in "WaveColor3" for Color[3]. Reordering the
        // colours would therefore give saved values to the wrong entries; the schematic and
        // netlist colours follow the same rule.
        for (int i = 0; i < kNcolors; i++) k.push_back(Word("WaveColor" + std::to_string(i), &Color[i]));
        k.push_back(Word("GridColor", &GridColor));
        k.push_back(Word("InActiveAxisColor", &InActiveAxisColor));
        for (int i = 0; i < kNschColors; i++)
            k.push_back(Word("SchematicColor" + std::to_string(i), &SchColor[i]));
        for (int i = 0; i < kNnetColors; i++)
            k.push_back(Word("NetlistEditorColor" + std::to_string(i), &NetColor[i]));
        // The update servers and whether their redirects may lead to other hosts.
        k.push_back(Text("ModelUpdateServer", &ModelUpdateServer));
        k.push_back(Text("SoftwareUpdateServer", &SoftwareUpdateServer));
        // The key differs from the name of its global. The key is what existing files contain, so
        // renaming it would leave their saved value unread.
        k.push_back(Flag("FollowUpdateRedirectsToOtherHosts", &UpdateFollowRedirectsToOtherHosts));
        return k;
    }();
    return keys;
}

void WriteKey(UserDefaults& defaults, const Key& k) {
    const char* name = k.name.c_str();
    // The kind must match the pointer that is set, since the matching pointer is dereferenced
    // without a null test.
    switch (k.kind) {
        case Kind::kBool: defaults.SetBool(name, k.BoolValue()); break;
        case Kind::kDouble: defaults.SetDouble(name, *k.real); break;
        case Kind::kUnsigned: defaults.SetUnsigned(name, *k.word); break;
        case Kind::kText: defaults.SetText(name, *k.text); break;
    }
}

}  // namespace

void AssignMissingUserPreferences(UserDefaults& defaults) {
    for (const Key& k : Keys()) {
        // Solver is left out so that its absence from the file stays visible to
        // ReadUserPreferences, which then sets it to 0.
        if (k.name == "Solver") continue;
        // A key that is present keeps its value, whatever the global holds.
        if (!defaults.Has(k.name.c_str())) WriteKey(defaults, k);
    }
}

void ReadUserPreferences(UserDefaults& defaults) {
    for (const Key& k : Keys()) {
        const char* name = k.name.c_str();
        if (!defaults.Has(name)) {
            // For other absent keys the global keeps its current value; Solver alone is forced
            // back to 0.
            if (k.name == "Solver") Solver = 0;
            continue;
        }
        switch (k.kind) {
            case Kind::kBool: k.SetBool(defaults.GetBool(name)); break;
            case Kind::kDouble: *k.real = defaults.GetDouble(name); break;
            case Kind::kUnsigned: *k.word = defaults.GetUnsigned(name); break;
            case Kind::kText: *k.text = defaults.GetText(name); break;
        }
    }
}

void WriteGlobalUserPreferences(UserDefaults& defaults) {
    // Writes the whole table, Solver included, and replaces what the file held. From then on
    // Solver is present, so the next read takes it from the file instead of resetting it.
    for (const Key& k : Keys()) WriteKey(defaults, k);
    defaults.Sync();
}
