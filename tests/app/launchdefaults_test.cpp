// The user defaults: every key's built-in value on a first launch, a change kept by the file and
// read back by a new process, the factory twins, the maintainer run, and the build's age.
#include "app/launchdefaults.h"
#include "app/libupdate.h"
#include "app/softupdate.h"
#include "app_fixture.h"
#include "settings/folders.h"
#include "settings/userdefaults.h"
#include "spice/shared/run/runflags.h"
#include "spice/shared/run/settings.h"
#include "waveform/complex.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace apptest;

struct Expect {
    const char* key;
    double value;  // booleans 0/1, colours as numbers
};

TEST(UserDefaults, AFirstLaunchStoresEveryKeyWithItsBuiltInValue) {
    TempDir tmp;
    ScopedEnv config("XDG_CONFIG_HOME", tmp.path().string());
    EXPECT_EQ(UserDefaultsPath(), (tmp.path() / "corvena" / "corvena.ini").string());
    {
        UserDefaults defaults;
        LaunchWithDefaults(defaults, time(nullptr));
    }
    UserDefaults stored;
    const Expect expected[] = {
        {"RadianMeasure", 0}, {"PlotLineThickness", 1.0}, {"SaveDeviceCurrents", 1},
        {"SaveSubcircuitNodeVoltages", 0}, {"SaveSubcircuitDeviceCurrents", 0},
        {"SaveOneCurrentPerDevice", 0}, {"TSKtrtol", 2.0}, {"AllowShortedCompPins", 0},
        {"ReverseMouseWheelScroll", 0}, {"SchPenWidth", 1.0}, {"PrintListing", 0},
        {"AutoDotRawDeletion", 1}, {"NoJFETtempAdjIsr", 0}, {"DampInductors", 1},
        {"RandomizeSeed", 0}, {"WaveColor0", 0x000000}, {"WaveColor2", 0x00FF00},
        {"WaveColor13", 0x00AFAF}, {"GridColor", 9868950}, {"InActiveAxisColor", 0x969696},
        {"SchematicColor2", 0xFF0000}, {"SchematicColor4", 0xC0FFFF},
        {"SchematicColor12", 0xC0C0C0}, {"NetlistEditorColor1", 0x007F00},
        {"NetlistEditorColor4", 0xFFFFFF}, {"FollowUpdateRedirectsToOtherHosts", 0}};
    for (const Expect& e : expected) {
        ASSERT_TRUE(stored.Has(e.key)) << e.key;
        EXPECT_EQ(stored.GetDouble(e.key), e.value) << e.key;
    }
    for (int i = 0; i < Ncolors; i++) EXPECT_TRUE(stored.Has(("WaveColor" + std::to_string(i)).c_str()));
    for (int i = 0; i < NschColors; i++)
        EXPECT_TRUE(stored.Has(("SchematicColor" + std::to_string(i)).c_str()));
    for (int i = 0; i < NnetColors; i++)
        EXPECT_TRUE(stored.Has(("NetlistEditorColor" + std::to_string(i)).c_str()));
    EXPECT_EQ(stored.GetText("ModelUpdateServer"), ModelUpdateServer);
    EXPECT_EQ(stored.GetText("SoftwareUpdateServer"), SoftwareUpdateServer);
    // "Solver" only comes with the write-back at quitting.
    EXPECT_FALSE(stored.Has("Solver"));
    {
        UserDefaults defaults;
        TerminateWithDefaults(defaults);
    }
    UserDefaults after;
    EXPECT_TRUE(after.Has("Solver"));
    EXPECT_FALSE(after.GetBool("Solver"));
    // The launch's thread limit.
    EXPECT_EQ(UI_Nthreads, AbsMaxThreads);
    EXPECT_LE(AbsMaxThreads, 16);
    EXPECT_EQ(RelinearWindowPnts, 1024);
}

TEST(UserDefaults, AChangeIsReadBackByANewProcess) {
    TempDir tmp;
    ScopedEnv config("XDG_CONFIG_HOME", tmp.path().string());
    {
        UserDefaults defaults;
        LaunchWithDefaults(defaults, time(nullptr));
        SchColor[2] = 0x7F0000;
        PlotLineThickness = 2.5;
        Solver = 1;
        SaveDeviceCurrents = 0;
        TerminateWithDefaults(defaults);
    }
    // Back to the built-in values in this process; a new process reads the file.
    SchColor[2] = 0xFF0000;
    PlotLineThickness = 1.0;
    Solver = 0;
    SaveDeviceCurrents = 1;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        UserDefaults defaults;
        LaunchWithDefaults(defaults, time(nullptr));
        char text[128];
        int n = snprintf(text, sizeof text, "%X %.2f %d %d", SchColor[2], PlotLineThickness,
                         Solver, int(SaveDeviceCurrents));
        if (write(fds[1], text, size_t(n)) < 0) _exit(2);
        _exit(0);
    }
    close(fds[1]);
    char text[128] = {};
    ssize_t n = read(fds[0], text, sizeof text - 1);
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    ASSERT_GT(n, 0);
    EXPECT_STREQ(text, "7F0000 2.50 1 0");
    // The palette's factory value of that entry is the same; a first launch stores 0xFF0000.
    EXPECT_EQ(DefaultSchColor[2], 0x7F0000u);
    EXPECT_EQ(DefaultGridColor, 0x646464u);
}

TEST(UserDefaults, AMaintainerRunStoresNothingAndShowsNoReminder) {
    TempDir tmp;
    ScopedEnv config("XDG_CONFIG_HOME", tmp.path().string());
    AuthorRelease = true;
    {
        UserDefaults defaults;
        LaunchOutcome outcome = LaunchWithDefaults(defaults, time(nullptr) + 400 * 86400L);
        EXPECT_EQ(outcome.reminder, "");
        EXPECT_TRUE(outcome.modelUpdate);
        EXPECT_TRUE(outcome.quitAfter);
        PlotLineThickness = 3.0;
        TerminateWithDefaults(defaults);
    }
    AuthorRelease = false;
    // After a software update: the model update, no reminder, and the flag is cleared.
    SoftwareUpdated = true;
    {
        UserDefaults defaults;
        LaunchOutcome outcome = LaunchWithDefaults(defaults, time(nullptr) + 400 * 86400L);
        EXPECT_EQ(outcome.reminder, "");
        EXPECT_TRUE(outcome.modelUpdate);
        EXPECT_FALSE(outcome.quitAfter);
        EXPECT_FALSE(SoftwareUpdated);
    }
    // An ordinary launch of an old build shows the reminder.
    {
        UserDefaults defaults;
        LaunchOutcome outcome = LaunchWithDefaults(defaults, time(nullptr) + 400 * 86400L);
        EXPECT_EQ(outcome.reminder.rfind("You have not updated your Corvena software in ", 0), 0u);
        EXPECT_FALSE(outcome.modelUpdate);
    }
    UserDefaults stored;
    EXPECT_EQ(stored.GetDouble("PlotLineThickness"), 1.0);
    PlotLineThickness = 1.0;
    // A key of another kind is read with its own conversion.
    stored.Remove("PlotLineThickness");
    stored.SetBool("PlotLineThickness", false);
    ReadUserPreferences(stored);
    EXPECT_EQ(PlotLineThickness, 0.0);  // the boolean NO reads as the number 0
    PlotLineThickness = 1.0;
}

TEST(UserDefaults, TheAgeOfTheBuild) {
    // 1 Jan 1970 at midnight Pacific daylight time is 25200 seconds after the epoch.
    EXPECT_EQ(SecondsFromDawnOfTime("Jan  1 1970", "00:00:00"), 25200);
    // Months by their letters; days and years after them.
    struct Case {
        const char* date;
        long days;  // since 1 Jan 1970
    };
    const Case cases[] = {
        {"Feb  1 1970", 31},  {"Mar  1 1972", 365 * 2 + 31 + 29}, {"Jun 15 2000", 11123},
        {"Jul  4 2001", 11507}, {"Aug 31 2010", 14852},          {"Dec 27 2026", 20814},
        {"Apr  1 26", 20544},  // a two-digit year is 20yy
    };
    for (const Case& c : cases)
        EXPECT_EQ(SecondsFromDawnOfTime(c.date, "00:00:00"), c.days * 86400 + 25200) << c.date;
    EXPECT_EQ(SecondsFromDawnOfTime("May  3 2024", "10:20:30"),
              SecondsFromDawnOfTime("May  3 2024", "00:00:00") + 37230);
    // 186 days to the second give no reminder; one second more does.
    EXPECT_EQ(UpdateReminderText(16070400), "");
    // The reminder points at the settings panel, where Software Update is (no "Control Panel"
    // window exists to go to).
    EXPECT_EQ(UpdateReminderText(16070401),
              "You have not updated your Corvena software in 186 days.  Please open the settings "
              "panel (its button is on the toolbar of every netlist window), go to its Operation "
              "tab and press Software Update.");
    EXPECT_EQ(UpdateReminderText(16070401).find("Control Panel"), std::string::npos);
    EXPECT_LT(ExecutableAge(time(nullptr)), 86400L * 2);
}

}  // namespace
