// Number conversions keep '.' as the decimal point under a locale that writes ','.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "foundation/dstring.h"
#include "foundation/engineering.h"
#include "foundation/numlocale.h"

namespace {

// Builds a German locale into a scratch folder with localedef; "" when that is not possible.
std::string BuildCommaLocale() {
    if (access("/usr/bin/localedef", X_OK) != 0) return "";
    char pattern[] = "/tmp/cvlocaleXXXXXX";
    if (!mkdtemp(pattern)) return "";
    std::string dir = pattern;
    std::string cmd = "localedef -i de_DE -f UTF-8 '" + dir + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (system(cmd.c_str()) != 0) return "";
    return dir;
}

// Exits 0 when every conversion ignored the comma locale; 2 when the locale did not apply.
void ConvertUnderCommaLocale(const std::string& dir) {
    setenv("LOCPATH", dir.c_str(), 1);
    const bool loaded = setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    // The death test may run in a fresh copy of the program, which built a folder of its own:
    // the locale is loaded (or failed), so the folder goes now.
    std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) _exit(3);
    if (!loaded) _exit(2);
    char probe[16];
    snprintf(probe, sizeof probe, "%g", 1.5);
    if (strcmp(probe, "1,5") != 0) _exit(2);

    int bad = 0;
    DString s;
    s.Format("%g %.2f", 1.5, 2.25);
    bad |= strcmp(s.str(), "1.5 2.25") != 0;
    char out[kEngineeringFormatSize];
    bad |= strcmp(EngineeringFormat(0.0047, "F", out, 0, -1), "4.7mF") != 0;
    bad |= strcmp(EngineeringFormat(1.5, "V", out, 0, 3), "1.500V") != 0;
    bad |= EngAtof("1.5k") != 1500.0;
    bad |= CaseEngAtof("2.5M") != 2.5e6;
    bad |= StrtodC("0.25", nullptr) != 0.25;
    // The process-wide switch for code that calls printf directly.
    ForceCNumericLocale();
    snprintf(probe, sizeof probe, "%g", 1.5);
    bad |= strcmp(probe, "1.5") != 0;
    _exit(bad ? 1 : 0);
}

TEST(NumericLocale, CommaLocaleNeverReachesNumbers) {
    std::string dir = BuildCommaLocale();
    if (dir.empty()) GTEST_SKIP() << "no localedef or locale sources";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ConvertUnderCommaLocale(dir), testing::ExitedWithCode(0), "");
    std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
}

}  // namespace
