// The settings file of an earlier release: every key it holds is read into its global and
// written back under the same key with the same value. The fixture was written by that release
// with a value off the built-in one for every key, so a key that is no longer read, or read
// into the wrong global, or written in another form, changes the file written back.
#include "settings/updateservers.h"
#include "settings/userdefaults.h"
#include "testpaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The lines "key=value" of an INI file, by key, with the section each stands in.
std::map<std::string, std::string> IniEntries(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::map<std::string, std::string> entries;
    std::string line, section;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line.front() == '[') {
            section = line;
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        entries[section + line.substr(0, eq)] = line.substr(eq + 1);
    }
    return entries;
}

class ScratchFolder {
public:
    ScratchFolder() {
        char pattern[] = "/tmp/corvena-settingsXXXXXX";
        if (mkdtemp(pattern)) path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

TEST(SettingsFile, AnEarlierReleasesFileIsReadAndWrittenBackWithTheSameKeysAndValues) {
    const fs::path fixture = fs::path(testpaths::Fixtures()) / "settings" / "corvena.ini";
    const auto stored = IniEntries(fixture);
    // Every key of the table and the three update settings, "Solver" among them.
    ASSERT_EQ(stored.size(), 53u);
    ASSERT_EQ(stored.count("[General]Solver"), 1u);
    ASSERT_EQ(stored.count("[General]NetlistEditorColor4"), 1u);
    ASSERT_EQ(stored.count("[General]FollowUpdateRedirectsToOtherHosts"), 1u);

    ScratchFolder tmp;
    ASSERT_FALSE(tmp.path().empty());
    // The process's own values are kept aside and put back at the end.
    const fs::path saved = tmp.path() / "saved.ini";
    {
        UserDefaults keep(saved.string());
        WriteGlobalUserPreferences(keep);
    }
    // Read from a copy: the fixture itself is never written.
    const fs::path copy = tmp.path() / "corvena.ini";
    fs::copy_file(fixture, copy);
    {
        UserDefaults earlier(copy.string());
        ReadUserPreferences(earlier);
    }
    const fs::path written = tmp.path() / "written.ini";
    {
        UserDefaults fresh(written.string());
        WriteGlobalUserPreferences(fresh);
        EXPECT_TRUE(fresh.Sync());
    }
    EXPECT_EQ(IniEntries(written), stored);
    // The values are those the earlier release stored, not the built-in ones.
    EXPECT_EQ(PlotLineThickness, 2.5);
    EXPECT_EQ(SchColor[12], 0x2C4864u);
    EXPECT_EQ(ModelUpdateServer, "https://mirror.example.net/models");
    {
        UserDefaults keep(saved.string());
        ReadUserPreferences(keep);
    }
}

}  // namespace
